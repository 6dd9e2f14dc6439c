// Runs the POP3 reply parsers (STAT, scan and unique-id listings, the APOP
// stamp) on arbitrary lines and checks what they accept.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "quorvane/sessions/pop3.h"

// Hands the whole input, line breaks and NULs included, to four parsers as one line; a refusal is
// a normal outcome, and accepted values must be in range or occur in the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const int count = quorvane::pop3::ParseStatCount(line);
    // A count of -1 passes for any line, but -5 needs a '-' somewhere in it.
    FUZZ_CHECK(count >= -1 || line.find('-') != std::string_view::npos,
               "negative count without a sign");
    int number = 0, octets = 0;
    if (quorvane::pop3::ParseScanLine(line, number, octets)) {
        FUZZ_CHECK(number > 0 && octets >= 0, "scan line accepted with bad values");
    }
    std::string uidl;
    if (quorvane::pop3::ParseUidlLine(line, number, uidl)) {
        FUZZ_CHECK(number > 0 && !uidl.empty(), "unique-id line accepted with bad values");
        // An empty text is found in any line, so this relies on the check above.
        FUZZ_CHECK(line.find(uidl) != std::string_view::npos, "UIDL not from the line");
    }
    const std::string stamp = quorvane::pop3::FindApopStamp(line);
    // An empty stamp has no front or back to look at.
    if (!stamp.empty()) {
        FUZZ_CHECK(stamp.front() == '<' && stamp.back() == '>', "stamp brackets");
        FUZZ_CHECK(line.find(stamp) != std::string_view::npos, "stamp not from the line");
    }
    return 0;
}
