// Reads arbitrary bytes as a reply's status line: a line taken has a
// status of three digits and a reason that is the rest of the line, and
// the same line written back reads the same.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/inet/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    platform::inet::StatusLine parsed;
    if (!platform::inet::parseStatusLine(line, parsed)) return 0;
    FUZZ_CHECK(parsed.status >= 0 && parsed.status <= 999, "status of three digits");
    FUZZ_CHECK(line.find(parsed.reason) != std::string::npos, "reason from the line");
    FUZZ_CHECK(
        parsed.reason.empty() || (parsed.reason.back() != '\n' && parsed.reason.back() != '\r'),
        "line end kept out of the reason");
    const std::string again = line.substr(0, line.find(' ')) + " " +
                              std::to_string(1000 + parsed.status).substr(1) +
                              (parsed.reason.empty() ? "" : " " + parsed.reason) + "\r\n";
    platform::inet::StatusLine reparsed;
    FUZZ_CHECK(platform::inet::parseStatusLine(again, reparsed), "written back reads");
    FUZZ_CHECK(reparsed.status == parsed.status && reparsed.reason == parsed.reason,
               "written back reads the same");
    return 0;
}
