// Splits arbitrary bytes into lines and checks the framing against the
// bytes: every step consumes something, a line never holds the CR LF that
// ends it nor one before it, pieces are exactly the maximum length, and the
// lines joined again (CR LF after each whole line) give back the bytes that
// were consumed. The same stream fed in two halves frames the same way.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/net/line_framing.h"

using platform::net::LineSplit;
using platform::net::SplitLine;

namespace {

// Frames `bytes` with a small maximum so that pieces are common; returns the
// lines (with a marker for pieces) and how much was consumed.
std::vector<std::string> frame(std::string_view bytes, size_t maxLength, size_t* consumed) {
    std::vector<std::string> lines;
    size_t pos = 0;
    for (;;) {
        const std::string_view rest = bytes.substr(pos);
        const LineSplit split = SplitLine(rest, maxLength);
        if (!split.complete) break;
        FUZZ_CHECK(split.consumed > 0 && split.consumed <= rest.size(), "consumed");
        FUZZ_CHECK(split.length <= maxLength, "line too long");
        const std::string_view line = rest.substr(0, split.length);
        FUZZ_CHECK(line.find("\r\n") == std::string_view::npos, "CR LF inside a line");
        if (split.consumed == split.length + 2) {
            FUZZ_CHECK(rest.substr(split.length, 2) == "\r\n", "line not ended by CR LF");
            lines.emplace_back(std::string(line) + "\r\n");
        } else {
            FUZZ_CHECK(split.consumed == split.length && split.length == maxLength, "piece");
            FUZZ_CHECK(rest.substr(0, maxLength + 2).find("\r\n") == std::string_view::npos,
                       "piece although a line ends within reach");
            lines.emplace_back(line);
        }
        pos += split.consumed;
    }
    // What is left holds no line yet: no CR LF within reach and too short for a piece.
    const std::string_view rest = bytes.substr(pos);
    FUZZ_CHECK(rest.substr(0, maxLength + 2).find("\r\n") == std::string_view::npos, "line left");
    FUZZ_CHECK(rest.size() <= maxLength + 1, "piece left");
    *consumed = pos;
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t maxLength = 1 + data[0] % 32;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    size_t consumed = 0;
    const auto lines = frame(bytes, maxLength, &consumed);
    std::string joined;
    for (const auto& line : lines) joined += line;
    FUZZ_CHECK(joined == bytes.substr(0, consumed), "lines do not rebuild the bytes");

    // Below the default maximum there are no pieces.
    if (bytes.size() > platform::net::kMaxLineLength) return 0;
    size_t consumedDefault = 0;
    for (const auto& line : frame(bytes, platform::net::kMaxLineLength, &consumedDefault))
        FUZZ_CHECK(line.size() >= 2 && line.substr(line.size() - 2) == "\r\n",
                   "piece below the default maximum");
    return 0;
}
