#pragma once
// General helpers of the screening core: date texts for outgoing mail, file
// and settings clean-up, environment expansion, starting other programs,
// size and duration texts, digests, string splitting and the scrambler's
// random generator.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.h"

namespace platform::ports {
class Clock;
}  // namespace platform::ports
namespace platform::registry {
class Store;
}

namespace quorvane {

// A calendar date and time of day in local time.
struct TLocalDateTime {
    int Year = 1970, Month = 1, Day = 1;
    int Hour = 0, Minute = 0, Second = 0;
};

// The local date and time of a moment, given the local offset from UTC.
TLocalDateTime LocalDateTimeOf(std::chrono::system_clock::time_point when, int utcOffsetMinutes);

// "Sun, 5 Jan 2003 14:03:09 +1300": the text of a Date header. The offset
// is the local zone's offset from UTC in minutes (east positive) now.
std::string RFC822DateTime(const TLocalDateTime& local, int utcOffsetMinutes);
// The same for the clock's current moment and local offset.
std::string RFC822DateTime(const platform::ports::Clock& clock);

// Deletes every file in the mask's folder whose name matches the mask's
// last component ("*" and "?" wildcards, ASCII letters compared without
// regard to case); returns how many deletions succeeded.
int DeleteFilesByMask(const std::filesystem::path& mask);

// Expands every %NAME% reference to an environment variable; references to
// unset variables stay as written.
std::string ExpandEnvironment(std::string_view text);

// Starts `program` with `arguments` (never through a shell) and waits until
// it ends; false when it could not be started.
bool RunProgramAndWait(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments);

// "1KB" below 1024 bytes, else KB or MB with one decimal.
std::string FormatByteSize(int64_t bytes);
// "1.5MB" -> 1572864; units BYTES, KB, MB in any case, no blank before them.
int64_t ParseByteSize(std::string_view text);
// "1 hour, 2 minutes and 5 seconds"; `zeroText` for zero or fewer seconds.
std::string FormatDuration(int64_t seconds, const std::string& zeroText);

// Appends the 16 raw bytes of the MD5 digest of `text` to `out`.
void MD5DigestBytes(std::string_view text, std::string& out);
// Byte-wise XOR; the longer input's extra bytes are copied.
std::string XorStrings(std::string_view a, std::string_view b);

// The user's application-data folder (XDG data home), or empty.
std::filesystem::path GetAppDataFolder();

struct TSplitResult {
    bool Found = false;
    std::string Head;
    std::string Tail;
};
// Splits at the first (fromFirst) or last occurrence of `separator`.
TSplitResult SplitAtSeparator(std::string_view separator, std::string_view text, bool fromFirst);

// Removes trailing characters found in `characters`; with an empty set,
// trailing characters of code 0 to 32.
std::string TrimRightChars(std::string_view text, std::string_view characters);
// Case-sensitive; an empty suffix gives true.
bool EndsWith(std::string_view suffix, std::string_view text);

// The input queue of a thread, as far as waiting for it goes: post() marks
// that input arrived; WaitWithMessages waits for it without consuming it.
class TThreadInputSignal {
  public:
    void post();
    void clear();
    bool pending() const;

  private:
    friend bool WaitWithMessages(TThreadInputSignal&, std::chrono::milliseconds);
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;
};
// Waits until input is pending or the time runs out; true when it ran out.
bool WaitWithMessages(TThreadInputSignal& input, std::chrono::milliseconds timeout);

// Deletes `keyName` (below `currentKey`) with every sub-key and value.
// Throws std::logic_error on an empty key name; false when the key is
// missing or could not be deleted.
bool DeleteKeyCompletely(platform::registry::Store& store, std::string_view currentKey,
                         std::string_view keyName);

// value := min(high, max(low, value)); returns it.
int32_t ClampInteger(int32_t& value, int32_t low, int32_t high);

// The scrambler's generator (minimal standard, multiplier 16807 modulo
// 2^31 - 1). Its state is process-wide; the preference scrambler holds
// ScramblerLock() around every use.
void ScramblerRandomize();
void ScramblerSetSeed(int64_t value);
int32_t ScramblerNext(int32_t n);
std::mutex& ScramblerLock();

// Writes the object-leak report of a run ("ObjectTracker report.txt").
[[nodiscard]] bool WriteObjectTrackerReport(const std::filesystem::path& dataFolder);

// Our own helpers for files that hold user data: written to a temporary
// file in the same folder, flushed and renamed over the old one; created
// with mode 0600.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& file, std::string_view content);
// Whole file as bytes; false when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& file, std::string& content);
// ASCII case folding, comparison and trimming, shared with every module.
using platform::text::LowerAscii;
using platform::text::TrimBlanks;
inline bool SameTextAscii(std::string_view a, std::string_view b) {
    return platform::text::EqualsIgnoringAsciiCase(a, b);
}
// "*" and "?" wildcard match, ASCII letters without regard to case.
bool MatchesMask(std::string_view name, std::string_view mask);

}  // namespace quorvane
