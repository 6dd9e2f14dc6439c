/*
 * Text helpers for the programs: filling and unescaping message texts, scrambling short texts into
 * hex digits and back, reading and writing whole files, finding files by pattern, and small
 * formatting functions. Texts are UTF-8 in memory, while files and scrambled texts hold
 * Windows-1252, so those functions convert on the way in and out. Functions that need chance come
 * in pairs: one takes a random source, the other passes it the system's. Nothing is kept between
 * calls.
 */
#include "traytools/common/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/files/save_file.h"
#include "platform/text/cp1252.h"
#include "traytools/common/numbers.h"

namespace fs = std::filesystem;

namespace traytools {
namespace {

// Goes through the text once and copies to a new string. Inserted text is not searched again, so a
// value that contains its own placeholder cannot cause an endless loop.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    // An empty search text would be found at every position without moving on, and the loop would
    // never end.
    if (what.empty()) return;
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(what, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out.append(with);
        pos = hit + what.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

// The mask of the character at position i (1, 2, ...): the key divided by
// 2^(i mod 8), rounded with halves to even, low 8 bits.
uint32_t scrambleMask(uint32_t key, size_t position) {
    // The divisor runs from 2 up to 128 at positions 1 to 7 and is 1 at position 8, where the mask
    // is the key's own low byte. With key 3, position 1 gives 1.5, rounded to 2.
    const int64_t divisor = int64_t{1} << (position % 8);
    return static_cast<uint32_t>(DivideRoundHalfEven(key, divisor)) & 255;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of the hex digits at the start of the text (stops at the first
// other character).
uint32_t leadingHex(std::string_view digits) {
    // Callers pass at most four digits, so the value stays below 65536. No digit at the start
    // gives 0.
    uint32_t v = 0;
    for (char c : digits) {
        int d = hexDigit(c);
        if (d < 0) break;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

int32_t runTimeError(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return 70;  // Permission denied
        case EIO:
            return 57;  // Device I/O error
        default:
            return 75;  // Path/File access error
    }
}

// Splits a path so that a number fits in between: "page.html" gives "page" and ".html". A dot
// before the last slash belongs to a folder and does not count; without an extension a dot is
// added, so "README" gives "README" and ".".
std::string uniqueSuffixBase(const std::string& path, std::string& extension) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    std::string p = path;
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) {
        p += '.';
        dot = p.size() - 1;
    }
    extension = p.substr(dot);
    return p.substr(0, dot);
}

// Being marked as not returning, it lets WriteFileText end on a call to it without a return value.
[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

}  // namespace

std::string ReplacePlaceholders(std::string_view text,
                                std::initializer_list<std::string_view> values) {
    std::vector<std::string_view> v(values.begin(), values.end());
    // Missing values become empty, so their placeholders vanish; values after the tenth are
    // dropped.
    v.resize(10);
    std::string out(text);
    replaceAll(out, "%10", v[9]);
    // Goes upwards, so a value may bring in a placeholder with a higher number and have it filled,
    // but not one already done.
    for (int n = 1; n <= 9; ++n) replaceAll(out, "%" + std::to_string(n), v[n - 1]);
    return out;
}

std::string UnescapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps on to the escaped character; if the text ends here, the backslash is dropped.
        if (++i >= text.size()) break;
        switch (text[i]) {
            case 'T':
            case 't':
                out += '\t';
                break;
            case 'N':
            case 'n':
                // "\n" is the carriage return alone and "\l" the line feed, so a full line break
                // is written "\n\l".
                out += '\r';
                break;
            case 'L':
            case 'l':
                out += '\n';
                break;
            case 'H':
            case 'h':
                out += '"';
                break;
            default:
                out += text[i];
        }
    }
    return out;
}

std::string FormatText(std::string_view text, std::initializer_list<std::string_view> values) {
    // Values go in first and are then unescaped with the rest, so a backslash inside a value is
    // read as an escape too.
    return UnescapeText(ReplacePlaceholders(text, values));
}

std::string ScrambleText(std::string_view text, bool encode) {
    return ScrambleText(text, encode, platform::ports::SystemRandom::instance());
}

std::string ScrambleText(std::string_view text, bool encode,
                         platform::ports::RandomSource& random) {
    if (encode) {
        const std::string ansi = platform::text::utf8ToCp1252(text);
        // Drawn before anything else, then two digits for each character; a scripted source
        // depends on this order.
        const uint32_t key = random.below(65536);
        std::string out;
        for (size_t i = 1; i <= ansi.size(); ++i) {
            const uint32_t c = static_cast<unsigned char>(ansi[i - 1]);
            const uint32_t r1 = random.below(16);
            const uint32_t r2 = random.below(16);
            // One group is a random digit, two digits of the masked character and another random
            // digit. For "G" (hex 47) with mask 2 and the digits 3 and 8 this is hex 3458.
            out += HexDigits(r1 * 4096 + (c ^ scrambleMask(key, i)) * 16 + r2, 4);
        }
        // The key goes last, where decoding looks for it before it reads the groups.
        return out + HexDigits(key, 4);
    }
    if (text.size() < 4) return "";
    // A key of 32768 or more reads back 65536 lower; the masks agree.
    const uint32_t key = leadingHex(text.substr(text.size() - 4));
    std::string ansi;
    // Every group whose first digit stands at least four characters before
    // the end: all but the key group of a well-formed text.
    for (size_t p = 0; p + 5 <= text.size(); p += 4) {
        const uint32_t v = leadingHex(text.substr(p, 4));
        // 4080 is hex FF0: it keeps the two middle digits and drops the random ones, so 3458 gives
        // 45.
        const uint32_t c = (v & 4080) / 16;
        // XOR with the same mask undoes the encoding. Positions count from 1, hence the size
        // before appending plus one.
        ansi += static_cast<char>(c ^ scrambleMask(key, ansi.size() + 1));
    }
    return platform::text::cp1252ToUtf8(ansi);
}

// Checks the form only: whole groups of hex digits with at least the key. An ordinary word such as
// "BEEF" passes as well.
bool IsScrambledText(std::string_view text) {
    if (text.size() < 4 || text.size() % 4 != 0) return false;
    for (char c : text)
        if (hexDigit(c) < 0) return false;
    return true;
}

std::string ReadFileText(const fs::path& path, int32_t& errorNumber) {
    struct stat st {};
    // A missing path or one that is not a regular file returns empty without touching errorNumber,
    // so the caller has to set it to 0 beforehand.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errorNumber = runTimeError(errno);
        return "";
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read before any data came; that is no error, so it is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // What was read so far is still returned, so the error number, not the text, tells
            // whether the file is complete.
            errorNumber = runTimeError(errno);
            break;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return platform::text::cp1252ToUtf8(bytes);
}

// The text is written in full to a SaveFile first and gets its final name only on commit, so a
// failed write throws before the existing file is replaced. The return value is the path really
// used.
fs::path WriteFileText(const fs::path& path, std::string_view data, int32_t mode) {
    const std::string bytes = platform::text::utf8ToCp1252(data);
    platform::files::SaveFile out(path);
    if (!out.open() || !out.write(bytes)) fail(out.error().value(), path.string());

    struct stat st {};
    // Numbering is needed only in mode 1 with something already there. lstat looks at the name
    // itself, so a link counts as present even if its target is gone.
    if (mode != 1 || ::lstat(path.c_str(), &st) != 0) {
        if (!out.commit()) fail(out.error().value(), path.string());
        return path;
    }
    // Keep the existing file: the first free name(n).ext, claimed without
    // ever replacing a name that appeared meanwhile.
    std::string extension;
    const std::string base = uniqueSuffixBase(path.string(), extension);
    for (int n = 1; n < 1000000; ++n) {
        fs::path candidate = base + Enclose(std::to_string(n), "(") + extension;
        if (out.commitNoReplace(candidate)) return candidate;
        // The name is taken, so the next number is tried; any other error would recur and ends the
        // search.
        if (out.error() == std::errc::file_exists) continue;
        fail(out.error().value(), candidate.string());
    }
    fail(EEXIST, path.string());
}

// True for a visible file that is not a folder. Wildcards are understood only in the last part of
// the path; a "*" in a folder name is taken literally.
bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // stat follows links, so a link to a file counts and a link to a folder does not.
    auto visibleFile = [](const std::string& full, const std::string& name) {
        struct stat st {};
        return !name.empty() && name[0] != '.' && ::stat(full.c_str(), &st) == 0 &&
               !S_ISDIR(st.st_mode);
    };
    if (last.find_first_of("*?") == std::string::npos) return visibleFile(path, last);
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // With FNM_PERIOD a leading dot must be matched by a dot. A pattern like ".h*" does match
        // ".hidden", but visibleFile then turns it down.
        if (::fnmatch(last.c_str(), name.c_str(), FNM_PERIOD) == 0 &&
            visibleFile((fs::path(folder) / name).string(), name)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

int32_t LimitOrDefault(int32_t value, int32_t minimum, int32_t maximum, int32_t def) {
    return (minimum <= value && value <= maximum) ? value : def;
}

std::string PickText(int32_t index, std::initializer_list<std::string_view> texts) {
    // At most ten texts can be chosen; any index beyond them or beyond the list gives an empty
    // text.
    if (index < 0 || index > 9 || static_cast<size_t>(index) >= texts.size()) return "";
    return std::string(*(texts.begin() + index));
}

std::string IfText(std::string_view whenTrue, bool condition, std::string_view whenFalse) {
    return std::string(condition ? whenTrue : whenFalse);
}

std::string Enclose(std::string_view text, std::string_view opener) {
    // An opener without a partner closes itself, as a quote does, and an empty one adds nothing.
    std::string_view closer = opener;
    if (opener == "(") closer = ")";
    if (opener == "[") closer = "]";
    if (opener == "{") closer = "}";
    if (opener == "<") closer = ">";
    return std::string(opener) + std::string(text) + std::string(closer);
}

std::string HexDigits(uint32_t value, int width) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The body runs at least once, so 0 gives "0". Digits come lowest first and are therefore put
    // in at the front.
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    // Compared as int, so a negative width means no padding; as an unsigned number it would be
    // huge.
    if (static_cast<int>(out.size()) < width)
        out.insert(0, static_cast<size_t>(width) - out.size(), '0');
    return out;
}

std::string CutAtNul(std::string_view text) {
    // Without a NUL, find gives npos and substr then takes the whole text.
    return std::string(text.substr(0, text.find('\0')));
}

std::string RandomLetters(int count) {
    return RandomLetters(count, platform::ports::SystemRandom::instance());
}

std::string RandomLetters(int count, platform::ports::RandomSource& random) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        // Rnd has 24 bits, as the old generator's.
        const double rnd = random.below(1u << 24) / 16777216.0;
        // rnd stays below 1, so the sum lies from 65 to just under 90 and rounds to "A" to "Z".
        // The two end letters cover half a step each, so they come up half as often as the others.
        out += static_cast<char>(RoundHalfEven(rnd * 25 + 65));
    }
    return out;
}

}  // namespace traytools
