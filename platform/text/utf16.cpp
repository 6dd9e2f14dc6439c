/*
 * Converts between UTF-8 and UTF-16 one code point at a time. NextUtf8Char is the strict decoder
 * and AppendUtf8 the encoder. Utf8ToUtf16 stops at the first bad sequence, while Utf16ToUtf8 puts
 * U+FFFD in place of a lone surrogate and goes on.
 */
#include "platform/text/utf16.h"

#include <cstdint>

namespace platform::text {

// `cp` may hold a partial value when the result is 0, so callers must look at the length first.
size_t NextUtf8Char(std::string_view in, size_t i, uint32_t& cp) {
    if (i >= in.size()) return 0;
    const auto b0 = static_cast<uint8_t>(in[i]);
    size_t extra = 0;
    uint32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1F;
        extra = 1;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0F;
        extra = 2;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07;
        extra = 3;
        min = 0x10000;
    } else {
        return 0;
    }
    // Cannot wrap around, because `i` is below the size here.
    if (in.size() - i - 1 < extra) return 0;
    for (size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<uint8_t>(in[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` is the smallest value that needs this length, so E0 80 80, which decodes to 0, is
    // refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return extra + 1;
}

bool Utf8ToUtf16(std::string_view in, std::u16string& out) {
    out.clear();
    size_t i = 0;
    while (i < in.size()) {
        uint32_t cp = 0;
        const size_t n = NextUtf8Char(in, i, cp);
        // `out` keeps the characters converted so far, so it is complete only when the result is
        // true.
        if (n == 0) return false;
        // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower ten bits
        // 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return true;
}

// Encodes what it is given without a check: a surrogate would become three bytes that NextUtf8Char
// refuses, so callers must replace it first.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            // The reverse of the split in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200,
            // which is U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

bool ValidUtf16(std::u16string_view in) {
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] >= 0xD800 && in[i] <= 0xDBFF) {
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
            // Skips the low half, which would otherwise be taken for an unpaired one.
            ++i;
        } else if (in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace platform::text
