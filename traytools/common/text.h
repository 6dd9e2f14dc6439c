#pragma once
// Texts of the tray programs: the formatter with the placeholders %1 to %10
// and backslash escapes, the scrambled form of stored settings, whole-file
// reading and writing (one byte per character, Windows-1252) and small
// helpers. Texts are UTF-8 inside the programs.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/ports/ports.h"

namespace traytools {

// UnescapeText(ReplacePlaceholders(template, values)).
std::string FormatText(std::string_view text, std::initializer_list<std::string_view> values = {});
// Replaces %10 first, then %1 to %9, every occurrence in the whole current
// text; a missing value counts as empty. Values past the tenth are ignored.
std::string ReplacePlaceholders(std::string_view text,
                                std::initializer_list<std::string_view> values = {});
// Backslash escapes: \T tab, \N carriage return, \L line feed, \H double
// quote (any case); a backslash before any other character gives that
// character; a backslash at the end is dropped.
std::string UnescapeText(std::string_view text);

// encode: the scrambled setting text of `text` (a new random key each
// time); else the clear text read back from a scrambled one. Characters
// outside Windows-1252 come back as "?".
std::string ScrambleText(std::string_view text, bool encode);
std::string ScrambleText(std::string_view text, bool encode, platform::ports::RandomSource& random);
// True when the text has the scrambled form as written: groups of four
// hexadecimal digits, the key group at least. Anything else reads back
// only in part.
bool IsScrambledText(std::string_view text);

// The whole file, one character per byte (Windows-1252). A missing file
// gives "" and leaves errorNumber alone; a failure on the way stores the
// run time's error number (70 no permission, 75 path/file access error,
// 57 device I/O error) and gives what was read.
std::string ReadFileText(const std::filesystem::path& path, int32_t& errorNumber);
// Writes the text (one byte per character, Windows-1252) in place of the
// file through a new file in the same folder. Mode 1 keeps an existing
// file and writes name(1).ext, name(2).ext, ... instead. Returns the path
// written; throws std::system_error when it cannot be written.
std::filesystem::path WriteFileText(const std::filesystem::path& path, std::string_view data,
                                    int32_t mode);
// True for an existing entry that is not a folder and not hidden (a name
// starting with "."); wildcards ("*", "?") in the last part match any such
// entry. False for "".
bool FileExists(const std::string& path);

int32_t LimitOrDefault(int32_t value, int32_t minimum, int32_t maximum, int32_t def);
// The text with that index (0 to 9); "" for any other index.
std::string PickText(int32_t index, std::initializer_list<std::string_view> texts);
std::string IfText(std::string_view whenTrue, bool condition, std::string_view whenFalse);
// opener + text + closer: ")" for "(", "]" for "[", "}" for "{", ">" for "<",
// else the opener itself.
std::string Enclose(std::string_view text, std::string_view opener);
// Upper-case hexadecimal, padded with "0" to the width, never cut.
std::string HexDigits(uint32_t value, int width);
std::string CutAtNul(std::string_view text);
// count random capitals: code Rnd * 25 + 65 rounded (A and Z half as often).
std::string RandomLetters(int count);
std::string RandomLetters(int count, platform::ports::RandomSource& random);

}  // namespace traytools
