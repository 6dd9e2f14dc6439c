/*
 * Converts between MS-DOS dates, file times and calendar times and turns them into text. File
 * times go through toUnix to Unix seconds; the formatters first ask IsValidFileTime, then
 * localTime, and return an empty text if either fails. The volume formatters only cut digit
 * strings and check nothing.
 */
#include "brislex/document/dates.h"

#include <locale.h>

#include <ctime>
#include <optional>

#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"

namespace brislex {
namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11'644'473'600;
// The old conversion refuses times with the top bit set.
constexpr uint64_t kLastConvertibleTick = 0x7FFF'FFFF'FFFF'FFFFULL;

std::optional<time_t> toUnix(FILETIME t) {
    uint64_t ticks = platform::findfile::FileTimeTicks(t);
    if (ticks > kLastConvertibleTick) return std::nullopt;
    // The fraction of a second is dropped before the epochs are shifted. Times before 1970 come
    // out negative: zero ticks give -11644473600.
    return static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
}

std::optional<std::tm> localTime(FILETIME t) {
    auto seconds = toUnix(t);
    std::tm tm{};
    if (!seconds || !localtime_r(&*seconds, &tm)) return std::nullopt;
    return tm;
}

locale_t cLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// substr throws when its start lies past the end, hence the test; a count that runs over the end
// is simply cut.
std::string pick(const std::string& digits, size_t at, size_t count) {
    return at < digits.size() ? digits.substr(at, count) : std::string();
}

}  // namespace

uint16_t ToDosFileDate(uint16_t yearsSince1900, uint16_t month, uint16_t day) {
    // DOS years count from 1980. For 2006, 106 + 48 is 154, and the cast to 16 bits drops 128 of
    // it, leaving 26.
    return static_cast<uint16_t>(((yearsSince1900 + 48u) << 9) | (unsigned{month} << 5) | day);
}

uint16_t ToDosFileTime(uint16_t hour, uint16_t minute, uint16_t second) {
    // Seconds are kept in steps of two, so 31 is stored as 15 and reads back as 30.
    return static_cast<uint16_t>((unsigned{hour} << 11) | (unsigned{minute} << 5) | (second / 2u));
}

FILETIME LocalDosTimeToFileTime(uint16_t dosDate, uint16_t dosTime) {
    std::tm tm{};
    tm.tm_year = 80 + (dosDate >> 9);
    tm.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    tm.tm_mday = dosDate & 0x1F;
    tm.tm_hour = dosTime >> 11;
    tm.tm_min = (dosTime >> 5) & 0x3F;
    tm.tm_sec = (dosTime & 0x1F) * 2;
    // A negative value lets mktime work out whether daylight saving applies.
    tm.tm_isdst = -1;
    FILETIME out;
    // mktime would quietly carry an out-of-range field into the next one, so the fields are
    // checked first. A seconds field of 30 or 31 means 60 or 62 and is refused here.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return out;
    const time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<time_t>(-1)) return out;
    const uint64_t ticks = uint64_t(int64_t(seconds) + kEpochDifference) * kTicksPerSecond;
    out.dwLowDateTime = uint32_t(ticks);
    out.dwHighDateTime = uint32_t(ticks >> 32);
    return out;
}

bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1900) return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm) != static_cast<time_t>(-1);
}

bool IsValidFileTime(FILETIME t) {
    auto seconds = toUnix(t);
    std::tm tm{};
    // A time that cannot be converted passes here, but localTime then fails on it and the
    // formatters still return an empty text. The zero file time falls in 1601 and is refused for
    // its year.
    if (!seconds || !gmtime_r(&*seconds, &tm)) return true;
    return IsValidDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                           tm.tm_sec);
}

std::string FormatFileDate(FILETIME t) {
    auto tm = IsValidFileTime(t) ? localTime(t) : std::nullopt;
    if (!tm) return {};
    // 1999 has tm_year 99 and prints 99; 2006 has 106 and prints 06.
    int year = tm->tm_year >= 100 ? tm->tm_year - 100 : tm->tm_year;
    return FormatPrintf("%02d/%02d/%02d", tm->tm_mon + 1, tm->tm_mday, year);
}

void FormatFileDate(char* out, size_t size, FILETIME t) {
    CopyToBuffer(out, size, FormatFileDate(t));
}

std::string FormatFileTime(FILETIME t) {
    auto tm = IsValidFileTime(t) ? localTime(t) : std::nullopt;
    if (!tm) return {};
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int hour = tm->tm_hour % 12 == 0 ? 12 : tm->tm_hour % 12;
    return FormatPrintf(tm->tm_hour < 12 ? "%d:%02d:%02d AM" : "%d:%02d:%02d PM", hour, tm->tm_min,
                        tm->tm_sec);
}

void FormatFileTime(char* out, size_t size, FILETIME t) {
    CopyToBuffer(out, size, FormatFileTime(t));
}

std::string FormatFileDateTimeLong(FILETIME t) {
    auto tm = IsValidFileTime(t) ? localTime(t) : std::nullopt;
    if (!tm || !cLocale()) return {};
    char text[128];
    size_t n = strftime_l(text, sizeof text, "%A, %B %d, %Y, %I:%M:%S %p", &*tm, cLocale());
    return std::string(text, n);
}

std::string FormatVolumeDate(const std::string& digits) {
    // The dashes stay when digits are missing: "2006" gives "2006--".
    return pick(digits, 0, 4) + '-' + pick(digits, 4, 2) + '-' + pick(digits, 6, 2);
}

void FormatVolumeDate(char* out, size_t size, const std::string& digits) {
    CopyToBuffer(out, size, FormatVolumeDate(digits));
}

std::string FormatVolumeTime(const char* digits) {
    std::string d = digits ? std::string(digits) : std::string();
    return pick(d, 0, 2) + ':' + pick(d, 2, 2) + ':' + pick(d, 4, 2);
}

void FormatVolumeTime(char* out, size_t size, const char* digits) {
    CopyToBuffer(out, size, FormatVolumeTime(digits));
}

}  // namespace brislex
