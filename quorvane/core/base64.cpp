/*
 * Packs three bytes into one 24-bit number and cuts it into four 6-bit indexes into the alphabet;
 * decoding reverses this group by group. Decoding rejects a bad length only, and it finds padding
 * by looking at the text, since a sextet value cannot show it.
 */
#include "quorvane/core/base64.h"

namespace quorvane {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Has no failure result: "=" also ends up as 63, and the bits it adds are dropped by the padding
// tests in Base64Decode.
unsigned SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
    if (c == '+') return 62;
    return 63;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // A single byte 0x41 gives sextets 16 and 16, hence "QQ==".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    // This also keeps text[i + 3] in range below.
    if (text.size() % 4 != 0) throw EBase64Error();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const unsigned v = (SextetOf(text[i]) << 18) | (SextetOf(text[i + 1]) << 12) |
                           (SextetOf(text[i + 2]) << 6) | SextetOf(text[i + 3]);
        const bool last = i + 4 == text.size();
        out += static_cast<char>((v >> 16) & 0xFF);
        if (last && text[i + 2] == '=') continue;
        out += static_cast<char>((v >> 8) & 0xFF);
        if (last && text[i + 3] == '=') continue;
        out += static_cast<char>(v & 0xFF);
    }
    return out;
}

}  // namespace quorvane
