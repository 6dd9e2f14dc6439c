// Name comparison, upper-casing and the short-name generator.
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "disclibs/quillan/name_index.h"
#include "disclibs/quillan/quillan.h"

namespace quillan {

namespace {

// The locale is made once, on first use, and kept for the life of the process. Having its own
// locale keeps upper-casing independent of the program's setlocale.
locale_t caseLocale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return loc;
}

// A plain tally that orders no other memory, so relaxed access is enough.
std::atomic<uint64_t> shortNameSteps{0};

}  // namespace

void CountShortNameSteps(uint64_t steps) { shortNameSteps.fetch_add(steps, std::memory_order_relaxed); }

uint64_t ShortNameSteps() { return shortNameSteps.load(std::memory_order_relaxed); }

// One step of UTF-8: the code point at `i` and its length; a byte that
// starts no valid sequence stands for itself (marked above the Unicode
// range, so it never equals a real character).
char32_t decodeAt(std::string_view s, size_t i, size_t& length) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto at = [&](size_t k) { return char32_t(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b < 0x80) {
        length = 1;
        return b;
    }
    // Lead bytes C0 and C1 could only spell values below 0x80 in two bytes, so they are left to
    // stand for themselves.
    if (b >= 0xC2 && b < 0xE0 && cont(1)) {
        length = 2;
        return (char32_t(b & 0x1F) << 6) | at(1);
    }
    if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
        const char32_t c = (char32_t(b & 0x0F) << 12) | (at(1) << 6) | at(2);
        // Refuses overlong forms and surrogates. Only the lead byte is then consumed, and the
        // bytes after it are decoded by later calls.
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
            length = 3;
            return c;
        }
    }
    if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
        const char32_t c = (char32_t(b & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            length = 4;
            return c;
        }
    }
    length = 1;
    // Byte 0xFF becomes 0x1100FF, which encode turns back into the single byte 0xFF.
    return 0x110000 + b;
}


void encode(char32_t c, std::string& out) {
    if (c >= 0x110000) {
        out += static_cast<char>(c - 0x110000);
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}


// Marked bytes pass through unchanged, since they are no characters the locale could map; ASCII is
// handled without the locale.
char32_t upper(char32_t c) {
    if (c >= 0x110000) return c;
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), caseLocale()));
}


bool dosChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the string's terminator, so NUL is ruled out separately. Lower case is
    // refused: callers upper-case first.
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

bool isoChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Each name has its own position because two characters that match in upper case may take
// different numbers of bytes. Both names must end together: "ab" and "abc" differ.
bool SameName(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        size_t la, lb;
        if (upper(decodeAt(a, i, la)) != upper(decodeAt(b, j, lb))) return false;
        i += la;
        j += lb;
    }
    return i == a.size() && j == b.size();
}

std::string UpperName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        size_t l;
        encode(upper(decodeAt(name, i, l)), out);
        i += l;
    }
    return out;
}

// Splits at the first dot, so a second one falls into the extension and is refused there: "a.b.c"
// gives "A" and "B.C" and fails. "readme.txt" fits, because case is ignored; "name." fails for its
// empty extension.
bool FitsShortName(std::string_view name) {
    const std::string up = UpperName(name);
    const size_t dot = up.find('.');
    const std::string_view base = std::string_view(up).substr(0, dot);
    const std::string_view ext =
        dot == std::string::npos ? std::string_view() : std::string_view(up).substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (char c : base)
        if (!dosChar(c)) return false;
    for (char c : ext)
        if (!dosChar(c)) return false;
    return true;
}

}  // namespace quillan

namespace {

// One part of a name (base or extension) reduced to a character set.
// `lossy` is set when anything other than case had to change.
std::string cleanPart(std::string_view part, bool iso, bool& lossy) {
    std::string out;
    for (size_t i = 0; i < part.size();) {
        size_t l;
        const char32_t c = quillan::decodeAt(part, i, l);
        i += l;
        // Spaces and dots are dropped, not replaced: "MY FILE" becomes "MYFILE".
        if (c == ' ' || c == '.') {
            lossy = true;
            continue;
        }
        // A character outside ASCII becomes one '_' however many bytes it takes.
        const char a = c < 0x80 ? static_cast<char>(c) : '\0';
        if (a && (iso ? quillan::isoChar(a) : quillan::dosChar(a))) {
            out += a;
        } else {
            out += '_';
            lossy = true;
        }
    }
    return out;
}

}  // namespace

// Builds an 8.3 name and adds a number when characters were lost or the plain result is taken. "My
// Long File.text" is cut to "MYLONGFI" and "TEX" and becomes "MYLONG~1.TEX", or "MYLONG_1.TEX"
// with a non-zero flag. Without a parent nothing counts as taken.
size_t GenShortFileName(std::string_view name, char* output, size_t size, const CFileNode* parent,
                        const CFileNode* node, int flag) {
    if (!output || size == 0) return 0;
    const bool iso = flag != 0;
    std::string up = quillan::UpperName(name);
    bool lossy = false;
    // Leading dots go first, or the search for the last dot would take ".profile" for a bare
    // extension; it becomes "PROFIL~1". A name of dots alone ends up with the base "_".
    size_t first = up.find_first_not_of('.');
    if (first == std::string::npos) first = up.size();
    if (first > 0) lossy = true;
    up.erase(0, first);
    const size_t dot = up.rfind('.');
    std::string base = cleanPart(std::string_view(up).substr(0, dot), iso, lossy);
    std::string ext =
        dot == std::string::npos ? std::string() : cleanPart(std::string_view(up).substr(dot + 1), iso, lossy);
    if (base.empty()) {
        base.assign(1, '_');
        lossy = true;
    }
    if (base.size() > 8) {
        base.resize(8);
        lossy = true;
    }
    if (ext.size() > 3) {
        ext.resize(3);
        lossy = true;
    }
    const std::string dotExt = ext.empty() ? std::string() : "." + ext;
    auto taken = [&](const std::string& candidate) {
        return parent && parent->IsShortFileNameExist(candidate, node, 1);
    };
    std::string result = base + dotExt;
    if (lossy || taken(result)) {
        const char mark = iso ? '_' : '~';
        // Numbers known to be taken are skipped; that memory holds only
        // while `node` has no name of its own in the folder's index.
        unsigned* untried = nullptr;
        // The clash test ignores the node's own names, but the memory counts them as taken, so an
        // indexed node would be made to skip a number it may keep.
        if (parent && !(node && node->indexedIn_ == parent)) {
            std::string stem(1, mark);
            stem += base;
            stem += '\0';
            stem += dotExt;
            // The pointer stays good through the loop: the look-ups leave the child list alone, so
            // the index is not rebuilt.
            untried = &parent->nameIndex().firstUntried.try_emplace(stem, 1u).first->second;
        }
        for (unsigned n = untried ? *untried : 1;; ++n) {
            std::string suffix(1, mark);
            suffix += std::to_string(n);
            // The base gives way as the number grows: "MYLONG~9" is followed by "MYLON~10".
            result = base.substr(0, 8 - std::min<size_t>(8, suffix.size())) + suffix + dotExt;
            if (!taken(result)) {
                // Stores n and not n + 1, because the name is not taken until a node carrying it
                // enters the index.
                if (untried) *untried = n;
                break;
            }
        }
    }
    // The longest result is 12 characters; a smaller buffer gets it cut, and the returned length
    // is that of the cut text.
    const size_t length = std::min(result.size(), size - 1);
    std::memcpy(output, result.data(), length);
    output[length] = '\0';
    return length;
}
