// Runs the SMTP reply-code rule, the collection of AUTH mechanisms and the
// wire form of message lines on arbitrary lines, and checks what they give.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "quorvane/sessions/smtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const int code = quorvane::smtp::ReplyCode(line);
    FUZZ_CHECK(code == -1 || (code >= 0 && code <= 999), "reply code out of range");
    if (code >= 0)
        FUZZ_CHECK(std::to_string(1000 + code).substr(1) == line.substr(0, 3),
                   "code not from the line");
    std::vector<std::string> mechanisms;
    quorvane::smtp::CollectMechanisms(line, mechanisms);
    for (const auto& m : mechanisms) {
        FUZZ_CHECK(!m.empty() && m.find(' ') == std::string::npos, "mechanism with a blank");
        for (const char c : m) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'), "mechanism not lower case");
    }
    for (const auto& wire : quorvane::smtp::WireLines(line)) {
        FUZZ_CHECK(wire.find_first_of("\r\n") == std::string::npos, "line break on the wire");
        FUZZ_CHECK(wire != ".", "a lone dot would end the data");
    }
    return 0;
}
