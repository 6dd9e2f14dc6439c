/*
 * Checks a long file name, compares names without regard to case, and turns them into the 11
 * padded bytes of a short entry and back. A UTF-8 name becomes UTF-16 first, and the other
 * functions work on that form. A name that fits 8.3 needs just its bytes and two case flags, which
 * ShortNameToUtf16 can turn back into the same spelling. Otherwise AliasBasis gives a basis and
 * AliasWithTail makes numbered variants of it. The functions share no state, and results go to the
 * caller's buffers.
 */
#include "velmorex/driver/fat/names.h"

#include <cstring>

namespace velmorex::fat {

// Indexed by the byte minus 0x80, so byte 0x80 reads the first entry, 0x00C7.
const CodePageHigh kCodePage850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2,
    0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4,
    0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD,
    0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0,
    0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// The limit counts UTF-16 units, so a character outside the Basic Multilingual Plane uses two of
// the 255. `out` can already hold the converted name when a later check returns false.
bool ValidLongName(std::string_view utf8, std::u16string& out) {
    if (!Utf8ToUtf16(utf8, out)) return false;
    if (out.empty() || out.size() > 255 || out == u"." || out == u"..") return false;
    for (char16_t c : out) {
        if (c < 0x20 || c == 0x7F) return false;
        if (std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos) return false;
    }
    return out.back() != u'.' && out.back() != u' ';
}

// Maps one unit to one unit, which lets EqualIgnoringCase compare lengths first. Letters whose
// upper case needs two characters, such as 0xDF, stay as they are, and so do surrogates.
char16_t FoldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c < 0xE0) return c;
    // 0xF7 is the division sign; subtracting 0x20 would make it equal to the multiplication sign
    // 0xD7.
    if (c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        // Upper case is odd in these two ranges and even in the rest of the block: 0x13A folds to
        // 0x139, while 0x101 folds to 0x100.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? c : static_cast<char16_t>(c - 1);
        return (c & 1) ? static_cast<char16_t>(c - 1) : c;
    }
    // Final sigma 0x3C2 is left alone because 0x3A2, the value 0x20 below it, is not a letter.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    return c;
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

namespace {

// One part of an 8.3 name in one case: 0 none, 1 upper, 2 lower, 3 mixed.
int PartCase(std::u16string_view part) {
    // The two cases are separate bits, so a part with both gives 3 and one without letters, such
    // as "123", gives 0.
    int seen = 0;
    for (char16_t c : part) {
        if (c >= u'a' && c <= u'z') seen |= 2;
        if (c >= u'A' && c <= u'Z') seen |= 1;
    }
    return seen;
}

// ASCII only, unlike FoldCase, to match ShortNameToUtf16, which lowers just A to Z.
char16_t Upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
}

}  // namespace

// Writes `shortName` and `lowerFlags` only after every check has passed. For "readme.TXT" the
// bytes are "README  TXT" and the flags kLowerBase alone.
bool FitsShortName(std::u16string_view name, uint8_t shortName[11], uint8_t& lowerFlags) {
    const size_t dot = name.find(u'.');
    if (dot != std::u16string_view::npos && name.find(u'.', dot + 1) != std::u16string_view::npos)
        return false;
    const std::u16string_view base = name.substr(0, dot);
    const std::u16string_view ext =
        dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::u16string_view::npos && ext.empty()) return false;
    for (char16_t c : name)
        if (c != u'.' && !ShortNameCharacter(Upper(c))) return false;
    const int baseCase = PartCase(base);
    const int extCase = PartCase(ext);
    // One flag covers a whole part, so a mixed-case part such as "ReadMe" could not be shown again
    // as it was written.
    if (baseCase == 3 || extCase == 3) return false;
    std::memset(shortName, ' ', 11);
    for (size_t i = 0; i < base.size(); ++i) shortName[i] = static_cast<uint8_t>(Upper(base[i]));
    for (size_t i = 0; i < ext.size(); ++i) shortName[8 + i] = static_cast<uint8_t>(Upper(ext[i]));
    lowerFlags = static_cast<uint8_t>((baseCase == 2 ? kLowerBase : 0) |
                                      (extCase == 2 ? kLowerExtension : 0));
    return true;
}

// Turns "Long name.text" into "LONGNAMETEX" with `lossy` set, for the dropped blank and the cut
// extension. A change of case alone does not set `lossy`.
void AliasBasis(std::u16string_view name, uint8_t basis[11], bool& lossy) {
    lossy = false;
    size_t start = 0;
    // Leading dots go before the extension is looked for; otherwise ".profile" would have an empty
    // base and "profile" as its extension.
    while (start < name.size() && (name[start] == u'.' || name[start] == u' ')) {
        ++start;
        lossy = true;
    }
    std::u16string_view rest = name.substr(start);
    // The last dot splits the name, and `fill` drops earlier ones: "a.b.txt" gives base "AB" and
    // extension "TXT".
    const size_t dot = rest.rfind(u'.');
    std::u16string_view base = rest.substr(0, dot);
    std::u16string_view ext =
        dot == std::u16string_view::npos ? std::u16string_view() : rest.substr(dot + 1);
    std::memset(basis, ' ', 11);
    auto fill = [&](std::u16string_view part, uint8_t* out, size_t room) {
        size_t used = 0;
        for (char16_t c : part) {
            if (c == u' ' || c == u'.') {
                lossy = true;
                continue;
            }
            // Tested only when another character is to be stored, so a part that fills its room
            // exactly is not lossy.
            if (used == room) {
                lossy = true;
                break;
            }
            char16_t u = Upper(c);
            if (!ShortNameCharacter(u)) {
                u = u'_';
                lossy = true;
            }
            out[used++] = static_cast<uint8_t>(u);
        }
        return used;
    };
    // A base without a storable character still needs a first byte that is not blank.
    if (fill(base, basis, 8) == 0) {
        basis[0] = '_';
        lossy = true;
    }
    fill(ext, basis + 8, 3);
}

// Only the first eight bytes change; the extension is copied from the basis. "LONGNAME" becomes
// "LONGNA~1" for 1 and "LONGN~10" for 10, while "AB" becomes "AB~1". Up to n = 9999999 the tail
// fits the eight bytes.
void AliasWithTail(const uint8_t basis[11], uint32_t n, uint8_t alias[11]) {
    std::memcpy(alias, basis, 11);
    const std::string tail = "~" + std::to_string(n);
    size_t baseLength = 8;
    while (baseLength > 0 && basis[baseLength - 1] == ' ') --baseLength;
    size_t keep = baseLength;
    if (keep + tail.size() > 8) keep = 8 - tail.size();
    std::memcpy(alias + keep, tail.data(), tail.size());
    for (size_t i = keep + tail.size(); i < 8; ++i) alias[i] = ' ';
}

std::u16string ShortNameToUtf16(const uint8_t name[11], uint8_t lowerFlags,
                                const CodePageHigh& codePage) {
    auto convert = [&](uint8_t b, bool lower) -> char16_t {
        if (b >= 0x80) return codePage[b - 0x80];
        if (lower && b >= 'A' && b <= 'Z') return static_cast<char16_t>(b + 0x20);
        return b;
    };
    std::u16string out;
    // Only padding at the end is cut; a blank inside the base is kept.
    size_t baseLength = 8;
    while (baseLength > 0 && name[baseLength - 1] == ' ') --baseLength;
    for (size_t i = 0; i < baseLength; ++i) {
        // 0xE5 as the first byte of a directory entry marks it deleted, so a name that really
        // begins with it is stored with 0x05. The swap applies to byte 0 alone and comes before
        // the code page lookup.
        const uint8_t b = (i == 0 && name[0] == 0x05) ? 0xE5 : name[i];
        out.push_back(convert(b, lowerFlags & kLowerBase));
    }
    size_t extLength = 3;
    while (extLength > 0 && name[8 + extLength - 1] == ' ') --extLength;
    if (extLength > 0) {
        out.push_back(u'.');
        for (size_t i = 0; i < extLength; ++i)
            out.push_back(convert(name[8 + i], lowerFlags & kLowerExtension));
    }
    return out;
}

uint8_t ShortNameChecksum(const uint8_t name[11]) {
    uint8_t sum = 0;
    // Rotates the sum right by one bit, then adds the next byte modulo 256. For "A" and a blank:
    // 0x41, then 0xA0 + 0x20 = 0xC0. The padding blanks count, so all 11 stored bytes must be
    // passed.
    for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

}  // namespace velmorex::fat
