#pragma once
// Comma text: how list-valued settings and several files hold a list of
// strings in one line. Items are joined by ","; an item holding a character
// of code 0 to 32, a double quote or a comma is quoted with inner quotes
// doubled; a list of exactly one empty item is written as two quotes.
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

std::string ListToCommaText(const std::vector<std::string>& items);

// Blanks (codes 1 to 32) before an item are skipped; a quoted item runs to
// its closing quote (or the end); an unquoted one to the first blank or
// comma. After an item its blanks and one comma with the blanks after it
// are skipped, so an empty item after a final comma is not returned. A
// character of code 0 ends the text.
std::vector<std::string> CommaTextToList(std::string_view text);

}  // namespace quorvane
