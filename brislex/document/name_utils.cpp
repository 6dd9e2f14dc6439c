/*
 * Splits, shortens, compares and matches names and paths purely as text, without asking the file
 * system. The layout and native forms of a function share one body, splitAt or compact, and differ
 * only in the separator they pass. extensionOf serves the audio and video tests, while
 * PatternMatch cuts pattern and name alike with splitPath and gives bases and extensions
 * separately to matchPart.
 */
#include "brislex/document/name_utils.h"

#include <algorithm>
#include <cstring>

#include "brislex/document/log.h"
#include "platform/text/ascii.h"

namespace brislex {
namespace {

using platform::text::AsciiUpper;
using platform::text::EqualsIgnoringAsciiCase;

constexpr char kLayoutSeparator = '\\';
constexpr char kNativeSeparator = '/';

// folder is written before the name is cut from path, so folder must not be the same string as
// path. The separator itself goes to neither part, and a path ending in one gives an empty name.
void splitAt(const std::string& path, char separator, std::string& folder, std::string& name) {
    size_t p = path.rfind(separator);
    if (p == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        folder = path.substr(0, p);
        name = path.substr(p + 1);
    }
}

// Drops folders from the front of the tail until the result is short enough or only the last name
// is left. With "C:\music\rock\song.mp3" (22 characters) and maxLength 20, "music\" goes first;
// head 3, dots 3 and tail 13 then make 19, so "C:\..\rock\song.mp3" is returned. A negative
// maxLength or a path without a separator gives the path unchanged.
std::string compact(const std::string& path, int maxLength, char separator) {
    size_t first = path.find(separator);
    if (maxLength < 0 || static_cast<size_t>(maxLength) >= path.size() ||
        first == std::string::npos)
        return path;
    std::string head = path.substr(0, first + 1);
    std::string tail = path.substr(first + 1);
    // The shortened path stays below maxLength, room for its terminator in
    // a buffer of that size.
    const std::string dots = std::string("..") + separator;
    for (;;) {
        size_t p = tail.find(separator);
        if (static_cast<size_t>(maxLength) > head.size() + tail.size() + dots.size() ||
            p == std::string::npos)
            break;
        tail.erase(0, p + 1);
    }
    return head + dots + tail;
}

std::string extensionOf(const char* path) {
    std::string_view s(path ? path : "");
    size_t dot = s.rfind('.');
    size_t sep = s.find_last_of("\\/");
    // A dot before the last separator belongs to a folder name, so "a.b\c" has no extension.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && sep > dot)) return {};
    return std::string(s.substr(dot));
}

bool hasExtension(const char* path, std::initializer_list<const char*> extensions) {
    std::string ext = extensionOf(path);
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const char* e) { return EqualsIgnoringAsciiCase(ext, e); });
}

// The parts of a file name as the C library's _splitpath gives them.
struct PathParts {
    std::string drive, folder, base, extension;
};
// The four parts joined in order give the path back: "C:\dir\a.tar.gz" becomes "C:", "\dir\",
// "a.tar" and ".gz". The folder keeps its last separator and the extension its dot.
PathParts splitPath(const std::string& path) {
    PathParts parts;
    size_t at = 0;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        at = 2;
    }
    size_t sep = path.find_last_of("\\/");
    if (sep != std::string::npos && sep >= at) {
        parts.folder = path.substr(at, sep + 1 - at);
        at = sep + 1;
    }
    std::string rest = path.substr(at);
    size_t dot = rest.rfind('.');
    if (dot == std::string::npos) {
        parts.base = rest;
    } else {
        parts.base = rest.substr(0, dot);
        parts.extension = rest.substr(dot);
    }
    return parts;
}

// One pass of the wildcard loop over the longer of the two texts; a
// position past a text's end holds the end-of-text character.
bool matchPart(const std::string& pattern, const std::string& name, bool caseSensitive) {
    // Running to the longer length makes leftovers count: "ab" against "abc" compares the end
    // character with 'c' and fails, while "ab?" against "ab" passes because '?' is not compared.
    size_t n = std::max(pattern.size(), name.size());
    size_t cursor = 0;
    for (size_t i = 0; i < n; ++i) {
        char p = cursor < pattern.size() ? pattern[cursor] : '\0';
        char c = i < name.size() ? name[i] : '\0';
        // The cursor stays on the '*', so whatever is left of the name is accepted and pattern
        // text after the '*' is not looked at.
        if (p == '*') continue;
        if (p != '?') {
            if (!caseSensitive) {
                p = AsciiUpper(p);
                c = AsciiUpper(c);
            }
            if (p != c) return false;
        }
        ++cursor;
    }
    return true;
}

}  // namespace

bool CopyToBuffer(char* out, size_t size, std::string_view text) {
    if (!out || size == 0) return false;
    size_t n = std::min(size - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n == text.size();
}

int StringUpperCmp(const char* a, const char* b) {
    // Unsigned bytes make the non-ASCII bytes of UTF-8 sort after ASCII. A null pointer counts as
    // an empty string.
    const auto* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++x, ++y) {
        auto cx = static_cast<unsigned char>(AsciiUpper(static_cast<char>(*x)));
        auto cy = static_cast<unsigned char>(AsciiUpper(static_cast<char>(*y)));
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx == 0) return 0;
    }
}

void RemoveLeadingChars(char* text, int n) {
    if (!text || n <= 0) return;
    size_t length = std::strlen(text);
    size_t drop = std::min(length, static_cast<size_t>(n));
    // The ranges overlap, hence memmove; the extra byte carries the terminator along.
    std::memmove(text, text + drop, length - drop + 1);
}

std::string RemoveLeadingChars(std::string_view text, int n) {
    if (n <= 0) return std::string(text);
    return std::string(text.substr(std::min(text.size(), static_cast<size_t>(n))));
}

void SplitPathName(const std::string& path, std::string& folder, std::string& name) {
    splitAt(path, kLayoutSeparator, folder, name);
}

void SplitNativePathName(const std::string& path, std::string& folder, std::string& name) {
    splitAt(path, kNativeSeparator, folder, name);
}

// path may be the same string as rest but not as first, which is assigned before rest is cut from
// path.
void ExtractFirstFolderName(const std::string& path, std::string& first, std::string& rest) {
    size_t p = path.find(kLayoutSeparator);
    if (p == std::string::npos) {
        rest = path;
    } else if (p > 0) {
        first = path.substr(0, p);
        rest = path.substr(p + 1);
    } else if (path.size() > 1 && path[1] == kLayoutSeparator) {
        // A network path: the two backslashes and the server name, then the
        // share and the rest.
        size_t q = path.find(kLayoutSeparator, 2);
        // A server name without a share, "\\server", gives "\" and "server".
        if (q == std::string::npos) {
            first = std::string(1, kLayoutSeparator);
            rest = path.substr(2);
        } else {
            first = path.substr(0, q);
            rest = path.substr(q + 1);
        }
    } else {
        rest = path;
    }
}

std::string CompactPath(const std::string& path, int maxLength) {
    return compact(path, maxLength, kLayoutSeparator);
}

std::string CompactNativePath(const std::string& path, int maxLength) {
    return compact(path, maxLength, kNativeSeparator);
}

bool IsDriveOnlyPath(const char* path) {
    return path && std::strlen(path) == 3 && path[1] == ':' && path[2] == kLayoutSeparator;
}

bool IsDCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsAudioFileName(const char* path, bool wmaSupported) {
    if (hasExtension(path, {".cda", ".mp3", ".wav"})) return true;
    return wmaSupported && hasExtension(path, {".wma"});
}

bool IsVideoFileName(const char* path) {
    return hasExtension(path, {".mpg", ".dat"});
}

std::string InsertThousandsSeparators(std::string_view digits) {
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // For "1234567" the commas go in at i = 1 (6 digits left) and i = 4 (3 left), giving
        // "1,234,567". The test i > 0 keeps "123456" from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

char* InsertThousandsSeparators(char* digits, size_t size) {
    if (!digits) return digits;
    std::string out = InsertThousandsSeparators(std::string_view(digits, strnlen(digits, size)));
    // Equal sizes are refused too, since the terminator needs a byte: "1234" becomes five
    // characters and takes a buffer of six.
    if (out.size() >= size) {
        LogLine("no room for the separators of " + std::string(digits, strnlen(digits, size)));
        return digits;
    }
    std::memcpy(digits, out.c_str(), out.size() + 1);
    return digits;
}

void ReplaceEndChars(char* text, int from, int to, int length) {
    if (!text) return;
    for (int i = length - 1; i >= 0; --i) {
        // The byte is read as signed, so 0xFF is matched by a from of -1, not 255.
        if (static_cast<signed char>(text[i]) != from) break;
        text[i] = static_cast<char>(to);
    }
}

std::string ReplaceEndChars(std::string text, int from, int to) {
    ReplaceEndChars(text.data(), from, to, static_cast<int>(text.size()));
    return text;
}

bool PatternMatch(const std::string& pattern, const std::string& name, bool caseSensitive) {
    if (name.empty()) return false;
    PathParts p = splitPath(pattern);
    PathParts n = splitPath(name);
    if (!p.drive.empty() && !EqualsIgnoringAsciiCase(p.drive, n.drive)) return false;
    if (!p.folder.empty() && !EqualsIgnoringAsciiCase(p.folder, n.folder)) return false;
    if (p.extension.empty()) p.extension = ".";
    // The lone dot lets "*.*" match a name without an extension, because the pattern's own dot
    // then has something to equal.
    if (n.extension.empty()) n.extension = ".";
    if (!matchPart(p.base, n.base, caseSensitive)) return false;
    // A pattern without an extension accepts whatever extension the name has.
    if (p.extension.size() == 1) return true;
    return matchPart(p.extension, n.extension, caseSensitive);
}

}  // namespace brislex
