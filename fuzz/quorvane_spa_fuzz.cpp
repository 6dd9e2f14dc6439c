// Builds the MSN SPA authenticate message from arbitrary challenge lines
// (and names taken from the input) and checks that an answer, when there is
// one, decodes to a well-formed message whose buffers lie inside it.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/bytes/byte_order.h"
#include "quorvane/core/base64.h"
#include "quorvane/sessions/msnspa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // "user\npassword\nchallenge line"
    const size_t first = input.find('\n');
    const size_t second = first == std::string_view::npos ? first : input.find('\n', first + 1);
    std::string_view user = "alice", password = "pw", line = input;
    if (second != std::string_view::npos) {
        user = input.substr(0, first);
        password = input.substr(first + 1, second - first - 1);
        line = input.substr(second + 1);
    }
    const std::string answer = quorvane::SPAGetAuthenticateMessage(line, user, password);
    if (answer.empty()) return 0;
    const std::string m = quorvane::Base64Decode(answer);
    FUZZ_CHECK(m.size() >= 56 + 24, "message too short");
    FUZZ_CHECK(m.size() - 56 <= quorvane::kSPAMaxPayload, "payload too long");
    FUZZ_CHECK(m.compare(0, 8, std::string("NTLMSSP\0", 8)) == 0, "signature");
    const auto* p = reinterpret_cast<const uint8_t*>(m.data());
    for (size_t at = 12; at <= 44; at += 8) {
        const size_t length = platform::bytes::GetLe16(p + at);
        const size_t offset = platform::bytes::GetLe32(p + at + 4);
        FUZZ_CHECK(platform::bytes::GetLe16(p + at + 2) == length, "allocated length");
        FUZZ_CHECK(offset >= 56 && offset + length <= m.size(), "buffer outside the message");
    }
    FUZZ_CHECK(platform::bytes::GetLe16(p + 12) == 24, "LM response length");
    return 0;
}
