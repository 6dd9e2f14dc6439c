/*
 * Turns dates, sizes and durations into text and back, deletes files and registry keys, expands
 * environment references, and supplies digests, a wait signal and a seeded number generator. Some
 * helpers feed others: the clock version of RFC822DateTime passes through LocalDateTimeOf to the
 * formatting version, DeleteFilesByMask picks names with MatchesMask, and the tracker report goes
 * out through WriteFileAtomically. The generator's state is shared by the whole process and
 * callers guard it with ScramblerLock(), while a TThreadInputSignal guards its flag with its own
 * mutex. Failures are mostly reported by return value; MD5DigestBytes and DeleteKeyCompletely also
 * throw.
 */
#include "quorvane/core/utils.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/files/save_file.h"
#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/text/ascii.h"

namespace fs = std::filesystem;

namespace quorvane {

TLocalDateTime LocalDateTimeOf(std::chrono::system_clock::time_point when, int utcOffsetMinutes) {
    using namespace std::chrono;
    // The offset is added before the day is split off, so the date rolls over too: 23:30 UTC with
    // offset 60 becomes 00:30 of the next day. floor, unlike a plain cast, rounds moments before
    // 1970 down as well, which keeps the time of day from going negative.
    const auto local = floor<seconds>(when) + minutes(utcOffsetMinutes);
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> tod{local - day};
    TLocalDateTime out;
    out.Year = static_cast<int>(ymd.year());
    out.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    out.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    out.Hour = static_cast<int>(tod.hours().count());
    out.Minute = static_cast<int>(tod.minutes().count());
    out.Second = static_cast<int>(tod.seconds().count());
    return out;
}

std::string RFC822DateTime(const TLocalDateTime& local, int utcOffsetMinutes) {
    using namespace std::chrono;
    // The order matters: c_encoding() below gives 0 for Sunday. Fixed English names keep the
    // header independent of the locale.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const year_month_day ymd{year(local.Year), month(static_cast<unsigned>(local.Month)),
                             day(static_cast<unsigned>(local.Day))};
    const weekday wd{sys_days(ymd)};
    // Clamping keeps the index inside kMonths even if Month is outside 1 to 12.
    const int month0 = std::clamp(local.Month, 1, 12) - 1;
    // The bias is minus the offset; a zero bias is written with "+".
    const char sign = utcOffsetMinutes >= 0 ? '+' : '-';
    // The sign is written separately, so the division needs the magnitude: -210 gives "-", 210 /
    // 60 = 3 and 210 % 60 = 30, hence "-0330".
    const int absOffset = std::abs(utcOffsetMinutes);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d",
                  kDays[wd.c_encoding()], local.Day, kMonths[month0], local.Year, local.Hour,
                  local.Minute, local.Second, sign, absOffset / 60, absOffset % 60);
    return buf;
}

std::string RFC822DateTime(const platform::ports::Clock& clock) {
    // One reading of the clock serves both the offset and the date, so the two agree even when the
    // local offset is just changing.
    const auto now = clock.now();
    const int offset = clock.utcOffsetMinutes(now);
    return RFC822DateTime(LocalDateTimeOf(now, offset), offset);
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    // Iterative wildcard match with one back-tracking point: linear enough
    // for file names and free of exponential cases.
    const std::string n = LowerAscii(name), m = LowerAscii(mask);
    // starM is the position of the latest "*" in the mask, and starN is where the name text after
    // the part taken by that "*" begins.
    size_t ni = 0, mi = 0, starM = std::string::npos, starN = 0;
    while (ni < n.size()) {
        if (mi < m.size() && (m[mi] == '?' || m[mi] == n[ni])) {
            ++ni;
            ++mi;
        } else if (mi < m.size() && m[mi] == '*') {
            starM = mi++;
            starN = ni;
        } else if (starM != std::string::npos) {
            // On a mismatch the latest "*" takes one more character and the rest of the mask is
            // tried again from there. Earlier stars need no second try, as the latest one can
            // absorb whatever they would have.
            mi = starM + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (mi < m.size() && m[mi] == '*') ++mi;
    // Leftover mask characters other than "*" mean no match, so "*.*" does not match "readme",
    // which has no dot.
    return mi == m.size();
}

int DeleteFilesByMask(const fs::path& mask) {
    // Wildcards count only in the last component; the folder part is taken literally, and a bare
    // mask such as "*.tmp" means the current directory.
    const fs::path folder = mask.has_parent_path() ? mask.parent_path() : fs::path(".");
    const std::string pattern = mask.filename().string();
    std::error_code ec;
    // Matches are collected first and removed afterwards, because it is unspecified whether a
    // running directory_iterator notices changes to its folder. If the folder cannot be opened the
    // list stays empty and the result is 0.
    std::vector<fs::path> victims;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        // is_directory follows symbolic links, so a link to a folder is skipped as well.
        if (it->is_directory(sec)) continue;
        if (MatchesMask(it->path().filename().string(), pattern)) victims.push_back(it->path());
    }
    int deleted = 0;
    for (const auto& p : victims) {
        std::error_code rec;
        if (fs::remove(p, rec)) ++deleted;
    }
    return deleted;
}

std::string ExpandEnvironment(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%') {
            const size_t close = text.find('%', i + 1);
            // "%%" encloses no name: its first "%" is copied as plain text and the second may
            // still open a reference, so "%%HOME%" becomes "%" followed by the value of HOME.
            if (close != std::string_view::npos && close > i + 1) {
                const std::string name(text.substr(i + 1, close - i - 1));
                if (const char* value = std::getenv(name.c_str())) {
                    // The value goes straight to the output and is not scanned again, so
                    // references inside a value stay unexpanded.
                    out += value;
                    i = close + 1;
                    continue;
                }
                // Unset: copy the reference and go on after it.
                out.append(text.substr(i, close - i + 1));
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

bool RunProgramAndWait(const fs::path& program, const std::vector<std::string>& arguments) {
    // Only the presence of a result is passed on; the value it carries is dropped.
    return platform::shell::runAndWait(program, arguments).has_value();
}

std::string FormatByteSize(int64_t bytes) {
    char buf[64];
    // This also covers zero and negative sizes.
    if (bytes < 1024) return "1KB";
    if (bytes < 1048576) {
        std::snprintf(buf, sizeof buf, "%.1fKB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(buf, sizeof buf, "%.1fMB", static_cast<double>(bytes) / 1048576.0);
    }
    return buf;
}

namespace {

// A decimal number of digits with at most one ".", read without regard to
// the locale; false when it cannot be read.
bool ReadDecimal(std::string_view s, double& out) {
    // digit makes sure that at least one digit was seen, so "" and "." are refused while "5." and
    // ".5" are accepted. `out` is written only on success.
    bool dot = false, digit = false;
    double whole = 0, frac = 0, scale = 1;
    for (char c : s) {
        if (c == '.') {
            if (dot) return false;
            dot = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            if (dot) {
                scale /= 10;
                frac += (c - '0') * scale;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return false;
        }
    }
    if (!digit) return false;
    out = whole + frac;
    return true;
}

}  // namespace

int64_t ParseByteSize(std::string_view text) {
    std::string t = TrimBlanks(text);
    for (auto& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    size_t i = 0;
    while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.')) ++i;
    // A number without a unit gives 0, as does empty text.
    if (i == t.size()) return 0;
    const std::string unit = t.substr(i);
    // An unknown unit leaves the factor at 0 and so makes the result 0. That includes " KB" with
    // its blank, as in "1 KB". Callers cannot tell such input from a real size of zero.
    double factor = 0;
    if (unit == "BYTES")
        factor = 1;
    else if (unit == "KB")
        factor = 1024;
    else if (unit == "MB")
        factor = 1048576;
    double number = 0;
    if (!ReadDecimal(std::string_view(t).substr(0, i), number)) return 0;
    // Fractions of a byte are rounded to the nearest: "0.3KB" is 307.2 and gives 307.
    return std::llround(number * factor);
}

std::string FormatDuration(int64_t seconds, const std::string& zeroText) {
    if (seconds <= 0) return zeroText;
    // Hours are not reduced to days, so 90000 seconds read "25 hours". 3725 seconds split into 1,
    // 2 and 5.
    const int64_t h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    auto part = [](int64_t n, const char* unit) {
        if (n == 0) return std::string();
        return n == 1 ? "1 " + std::string(unit) : std::to_string(n) + " " + unit + "s";
    };
    std::string out = part(h, "hour");
    // The separator after the hours depends on how many parts follow: ", " before two, " and "
    // before one, nothing before none. 3725 gives "1 hour, 2 minutes and 5 seconds", 3605 gives "1
    // hour and 5 seconds".
    if (h > 0) {
        if (m != 0 && s != 0)
            out += ", ";
        else if (m != 0 || s != 0)
            out += " and ";
    }
    out += part(m, "minute");
    if (m != 0 && s != 0) out += " and ";
    out += part(s, "second");
    return out;
}

void MD5DigestBytes(std::string_view text, std::string& out) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 digest failed");
    // Existing content of `out` is kept, and a throw above leaves it untouched. The bytes are raw
    // and may include zeros.
    out.append(reinterpret_cast<const char*>(digest), len);
}

std::string XorStrings(std::string_view a, std::string_view b) {
    // Starting from a copy of the longer input leaves only the common prefix to combine: "abc"
    // with two blanks gives "ABc". Applying the same `b` again restores `a` as long as `b` is not
    // longer than `a`.
    std::string out(a.size() > b.size() ? a : b);
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
    return out;
}

fs::path GetAppDataFolder() {
    auto dir = platform::shell::dataHome();
    return fs::path(TrimBlanks(dir.string()));
}

TSplitResult SplitAtSeparator(std::string_view separator, std::string_view text, bool fromFirst) {
    TSplitResult r;
    // An empty separator counts as not found; find() would otherwise report a match at position 0.
    // For "a.b.c" and ".", the first occurrence gives "a" and "b.c", the last gives "a.b" and "c".
    const size_t pos = separator.empty() ? std::string_view::npos
                       : fromFirst       ? text.find(separator)
                                         : text.rfind(separator);
    if (pos == std::string_view::npos) {
        // Without a match the whole text is the head; Found is what tells "a" from "a=" when
        // splitting at "=", since both have an empty tail.
        r.Head = std::string(text);
        return r;
    }
    r.Found = true;
    r.Head = std::string(text.substr(0, pos));
    r.Tail = std::string(text.substr(pos + separator.size()));
    return r;
}

std::string TrimRightChars(std::string_view text, std::string_view characters) {
    if (characters.empty()) return platform::text::TrimBlanksRight(text);
    return std::string(platform::text::TrimRightView(text, characters));
}

bool EndsWith(std::string_view suffix, std::string_view text) {
    // The length test must come first, because the unsigned subtraction would wrap for a suffix
    // longer than the text.
    return suffix.size() <= text.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void TThreadInputSignal::post() {
    {
        // The flag changes under the mutex so that a waiter cannot miss it between testing the
        // flag and going to sleep. The lock is released before the notification, so a woken thread
        // need not wait for this one.
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    cv_.notify_all();
}

void TThreadInputSignal::clear() {
    std::lock_guard lock(mutex_);
    pending_ = false;
}

bool TThreadInputSignal::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

bool WaitWithMessages(TThreadInputSignal& input, std::chrono::milliseconds timeout) {
    std::unique_lock lock(input.mutex_);
    // wait_for returns the flag's final value, hence the negation. Input already pending returns
    // false at once, and spurious wake-ups go back to waiting. The flag stays set, so later waits
    // also return at once until clear() is called.
    return !input.cv_.wait_for(lock, timeout, [&] { return input.pending_; });
}

bool DeleteKeyCompletely(platform::registry::Store& store, std::string_view currentKey,
                         std::string_view keyName) {
    if (keyName.empty()) throw std::logic_error("DeleteKeyCompletely() called on root key");
    std::string full(currentKey);
    if (!full.empty()) full += '\\';
    full += keyName;
    // A non-empty text may still contain no key component; this check keeps such a path from
    // reaching deleteTree().
    if (platform::registry::splitKeyPath(full).empty())
        throw std::logic_error("DeleteKeyCompletely() called on root key");
    if (!store.keyExists(full)) return false;
    // The store removes the whole tree in one transaction: all or nothing.
    return store.deleteTree(full);
}

int32_t ClampInteger(int32_t& value, int32_t low, int32_t high) {
    // The upper bound is applied last and wins if the bounds cross: value 5 with low 10 and high 3
    // becomes 3.
    value = std::min(high, std::max(low, value));
    return value;
}

namespace {
// Read and written without locking here, so the caller must hold ScramblerLock() across seeding
// and the draws that depend on it.
uint32_t g_scramblerState = 1;
}

std::mutex& ScramblerLock() {
    // A function-local static is constructed thread-safely on first use, whatever the order of
    // static initialisation elsewhere.
    static std::mutex m;
    return m;
}

void ScramblerRandomize() {
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    g_scramblerState = static_cast<uint32_t>(ticks) & 0x7FFFFFFFu;
}

void ScramblerSetSeed(int64_t value) {
    // The sign is dropped and only the low 32 bits are kept, so 5 and -5 start the same sequence.
    g_scramblerState = static_cast<uint32_t>(value < 0 ? -value : value);
}

int32_t ScramblerNext(int32_t n) {
    // The state advances before `n` is looked at, so a call with 0 still uses up one step. The
    // product needs 64 bits. From state 1 the next states are 16807 and 282475249, so two calls
    // with 100 return 7 and 49.
    g_scramblerState =
        static_cast<uint32_t>((static_cast<uint64_t>(g_scramblerState) * 16807u) % 2147483647u);
    // Widening before the negation lets the smallest int32_t be negated without overflow. The
    // result lies between 0 and the magnitude of `n` minus 1, for negative `n` too.
    const int64_t bound = n < 0 ? -static_cast<int64_t>(n) : n;
    if (bound == 0) return 0;
    return static_cast<int32_t>(g_scramblerState % static_cast<uint64_t>(bound));
}

bool WriteObjectTrackerReport(const fs::path& dataFolder) {
    // Object tracking is never switched on in this program.
    return WriteFileAtomically(dataFolder / "ObjectTracker report.txt",
                               "no objects were tracked\r\n");
}

bool WriteFileAtomically(const fs::path& file, std::string_view content) {
    return platform::files::SaveFileContents(file, content);
}

bool ReadWholeFile(const fs::path& file, std::string& content) {
    // Clearing first means a file that cannot be opened leaves `content` empty rather than with
    // old data.
    content.clear();
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    // fread returns 0 both at the end and on an error, so ferror decides, and it must be asked
    // before the stream is closed. After a read error `content` holds the bytes read so far.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace quorvane
