// Base64 decoding and the password unscrambler on arbitrary text.
// - Decoding refuses exactly the lengths that are not a multiple of four.
// - A canonical text (alphabet only, padding only at the end, unused bits
//   zero) decodes to bytes that encode back to the same text.
// - Any bytes encode to a text that decodes back to them.
// - Unscramble never fails; it gives one byte per decoded byte after the
//   four-byte header, and undoes Scramble for any text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "quorvane/core/base64.h"
#include "quorvane/core/prefs.h"

using namespace quorvane;

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Whether `t` is what an encoder would have written; sets the byte count.
bool canonical(std::string_view t, size_t& bytes) {
    if (t.size() % 4) return false;
    size_t pad = 0;
    if (!t.empty() && t.back() == '=') pad = t[t.size() - 2] == '=' ? 2 : 1;
    for (size_t i = 0; i < t.size() - pad; ++i)
        if (sextet(t[i]) < 0) return false;
    if (pad) {
        const int last = sextet(t[t.size() - pad - 1]);
        if (last & (pad == 2 ? 0x0F : 0x03)) return false;  // bits beyond the last byte
    }
    bytes = t.size() / 4 * 3 - pad;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string decoded;
    bool refused = false;
    try {
        decoded = Base64Decode(text);
    } catch (const EBase64Error&) {
        refused = true;
    }
    FUZZ_CHECK(refused == (size % 4 != 0), "length check");
    if (!refused) {
        const size_t groups = size / 4;
        FUZZ_CHECK(decoded.size() <= groups * 3 && decoded.size() + 2 >= groups * 3,
                   "decoded length");
        size_t bytes = 0;
        if (canonical(text, bytes)) {
            FUZZ_CHECK(decoded.size() == bytes, "canonical decoded length");
            FUZZ_CHECK(Base64Encode(decoded) == text, "canonical text does not round-trip");
        }
    }

    const std::string encoded = Base64Encode(text);
    size_t bytes = 0;
    FUZZ_CHECK(canonical(encoded, bytes) && bytes == size, "encoder output not canonical");
    FUZZ_CHECK(Base64Decode(encoded) == text, "bytes do not round-trip");

    const std::string plain = Unscramble(text);
    if (refused || decoded.size() <= 4)
        FUZZ_CHECK(plain.empty(), "unscrambled a text without payload");
    else
        FUZZ_CHECK(plain.size() == decoded.size() - 4, "unscrambled length");
    FUZZ_CHECK(Unscramble(Scramble(text)) == text, "scramble does not round-trip");
    return 0;
}
