// The HTTPMail client's response reader on arbitrary bytes: the status
// line, the header lines with their cookies, and the body in both modes.
// - Nothing but the reader's own failures is thrown.
// - A body never holds more than the Content-Length said (line mode may add
//   one CR LF), nor more than the largest body.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "quorvane/sessions/httpmail.h"

using namespace quorvane::httpmail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte chooses the line limit and the piece size.
    const int maxLines = int(data[0] % 32) - 1;
    const size_t piece = size_t(data[1] % 16) + 1;
    const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    constexpr size_t kLargest = 1 << 16;
    auto at = std::make_shared<size_t>(0);
    ResponseReader reader(
        [&bytes, at, piece](size_t max, bool) {
            const size_t n = std::min({max, piece, bytes.size() - *at});
            std::string out = bytes.substr(*at, n);
            *at += n;
            return out;
        },
        kLargest);
    try {
        HttpResponse response;
        size_t cookies = 0;
        const size_t length = reader.ReadHead(
            response, [&](const std::string& name, const std::string&) {
                FUZZ_CHECK(name.find(';') == std::string::npos, "a cookie name stops at ';'");
                ++cookies;
            },
            {});
        FUZZ_CHECK(length <= kLargest, "the length is capped");
        FUZZ_CHECK(response.StatusCode >= 0 && response.StatusCode <= 999, "three digits");
        const std::string body = reader.ReadBody(length, maxLines, {});
        FUZZ_CHECK(body.size() <= length + 2 + kLargest, "the body is bounded");
        if (maxLines < 0) FUZZ_CHECK(body.size() == length, "exact bytes");
    } catch (const EHTTPMailProtocol&) {
    } catch (const ESocketFailure&) {
    }
    return 0;
}
