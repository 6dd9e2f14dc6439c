#pragma once
// MS-DOS date and time packers and the date and time texts of the file
// lists and volume descriptors. Local time follows the time-zone setting;
// day and month names are English and numbers are written in the C locale,
// whatever locale the process runs in. The forms with a buffer take its
// size and cut the text to fit; the others return it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/findfile/findfile.h"

namespace brislex {

// ((yearsSince1900 + 48) << 9) | (month << 5) | day, kept to 16 bits.
uint16_t ToDosFileDate(uint16_t yearsSince1900, uint16_t month, uint16_t day);
// (hour << 11) | (minute << 5) | (second / 2); nothing is masked.
uint16_t ToDosFileTime(uint16_t hour, uint16_t minute, uint16_t second);
// The instant of an MS-DOS date and time read as local time, as a file time
// in UTC (the old DosDateTimeToFileTime then LocalFileTimeToFileTime). A
// month, day, hour, minute or second out of its range gives the zero time.
FILETIME LocalDosTimeToFileTime(uint16_t dosDate, uint16_t dosTime);

// 1 <= day <= 31, 1 <= month <= 12, year >= 1900, and mktime accepts the
// local time.
bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second);
// The time as a UTC calendar time checked by IsValidDateTime; a time that
// cannot be converted counts as valid.
bool IsValidFileTime(FILETIME t);

// "MM/DD/YY" of the local time (the year less 1900, less 100 more from
// 2000 on); empty for a time that is not valid.
void FormatFileDate(char* out, size_t size, FILETIME t);
std::string FormatFileDate(FILETIME t);
// "H:MM:SS AM" / "H:MM:SS PM" on the 12-hour clock (0 shows as 12); empty
// for a time that is not valid.
void FormatFileTime(char* out, size_t size, FILETIME t);
std::string FormatFileTime(FILETIME t);
// "Monday, January 02, 2006, 03:04:05 PM"; empty for a time that is not
// valid.
std::string FormatFileDateTimeLong(FILETIME t);

// "YYYY-MM-DD" from the first eight digits of an ISO 9660 volume date;
// missing digits are left out.
void FormatVolumeDate(char* out, size_t size, const std::string& digits);
std::string FormatVolumeDate(const std::string& digits);
// "HH:MM:SS" from six digits.
void FormatVolumeTime(char* out, size_t size, const char* digits);
std::string FormatVolumeTime(const char* digits);

}  // namespace brislex
