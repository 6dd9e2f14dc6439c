#pragma once
// Reading the desktop's key files (desktop entries, "mimeapps.list"): the
// keys of one group, the escapes of a string value, the field codes of an
// Exec line, and ";"-separated lists. Files from the system are outside
// input: every reader takes any bytes.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The keys of `group` (its header line, such as "[Desktop Entry]"), names
// and values trimmed; the first of a name wins. Comment lines ("#") and
// lines without "=" are passed over; CR LF line ends are taken.
std::map<std::string, std::string> DesktopFileGroup(std::string_view text, std::string_view group);
// A string value with its escapes (\s \n \t \r \\) undone; any other
// backslash stays.
std::string UnescapeDesktopValue(std::string_view value);
// An Exec line without its field codes (%f %F %u %U %d %D %n %N %i %c %k
// %v %m); "%%" stays for the argument split, which makes it "%". Trimmed.
std::string RemoveExecFieldCodes(std::string_view exec);
// The non-empty items of a ";"-separated list.
std::vector<std::string> DesktopList(std::string_view text);

}  // namespace quorvane
