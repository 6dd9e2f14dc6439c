#pragma once
// Windows-1252 ("ANSI") text at the boundaries of files and records that
// hold it. Everything inside the programs is UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Each byte becomes its Unicode character; the five bytes that Windows-1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of
// the same value, so the conversion round-trips every byte string.
std::string cp1252ToUtf8(std::string_view ansi);

// Characters outside Windows-1252 become `replacement`; invalid UTF-8
// sequences become one `replacement` per bad byte.
std::string utf8ToCp1252(std::string_view utf8, char replacement = '?');

// True when every character of `utf8` has a Windows-1252 byte.
bool fitsCp1252(std::string_view utf8);
// The characters of `utf8` without a Windows-1252 byte, each once, in the
// order they first occur (an invalid byte counts as one character).
std::vector<std::string> charactersOutsideCp1252(std::string_view utf8);

}  // namespace platform::text
