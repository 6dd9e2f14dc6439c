/*
 * Converts between Windows-1252 and UTF-8 through one table for bytes 0x80 to 0x9F; the other
 * bytes equal their code points. The functions that read UTF-8 share decodeUtf8 to step through
 * the text and toByte to look for a byte, so they agree on what fits. An invalid sequence moves
 * the position by one byte, which lets each loop reach the end of the text.
 */
#include "platform/text/cp1252.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace platform::text {
namespace {

// Code points of bytes 0x80..0x9F; the undefined ones keep their own value.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t toCodePoint(unsigned char b) {
    return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : static_cast<char32_t>(b);
}

// Searches the table backwards: U+20AC is at index 0 and gives 0x80. U+0080 is not in the table,
// so it gives -1.
int toByte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
    return -1;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Three bytes are enough here, as the largest code point in the table is U+2122.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `i`; returns -1 and advances one byte when
// the sequence is invalid.
long decodeUtf8(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The leading bits give the length; a continuation byte or 0xF8 and above gives 0.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return -1;
    }
    // The mask keeps the payload bits of the first byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms by the smallest value for each length: C0 AF decodes to 0x2F, below
    // the 0x80 that two bytes need.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += len;
    return static_cast<long>(cp);
}

}  // namespace

std::string cp1252ToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) appendUtf8(out, toCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string utf8ToCp1252(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        long cp = decodeUtf8(utf8, i);
        int b = cp < 0 ? -1 : toByte(static_cast<char32_t>(cp));
        out += b < 0 ? replacement : static_cast<char>(b);
    }
    return out;
}

bool fitsCp1252(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        long cp = decodeUtf8(utf8, i);
        if (cp < 0 || toByte(static_cast<char32_t>(cp)) < 0) return false;
    }
    return true;
}

std::vector<std::string> charactersOutsideCp1252(std::string_view utf8) {
    std::vector<std::string> found;
    for (size_t i = 0; i < utf8.size();) {
        const size_t start = i;
        const long cp = decodeUtf8(utf8, i);
        if (cp >= 0 && toByte(static_cast<char32_t>(cp)) >= 0) continue;
        // decodeUtf8 has moved `i`, so this slice is the whole character, or the one bad byte.
        std::string character(utf8.substr(start, i - start));
        if (std::find(found.begin(), found.end(), character) == found.end())
            found.push_back(std::move(character));
    }
    return found;
}

}  // namespace platform::text
