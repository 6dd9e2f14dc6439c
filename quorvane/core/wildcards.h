#pragma once
// E-mail address wildcards: the syntax of the blacklist and friends-list
// expressions, their validation with fixed messages, the matching rule and the
// address-list helpers.
//
// Syntax: ASCII letters, digits and "*", "+", "-", ".", "?", "@", "_".
// "?" is one character, "*" any run (also none), "+" one or more ("?*");
// every other character matches itself exactly (callers lower-case both sides).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The plain-address expression, anchored.
extern const char* const kPlainAddressExpression;

// The work is one table cell per pair of positions; `steps`, when given, is
// increased by the number of cells filled.
bool MatchesEmailWildcard(std::string_view address, std::string_view pattern,
                          uint64_t* steps = nullptr);
// Empty when valid, else the first message that applies.
std::string ValidateEmailExpression(std::string_view expression);
bool IsValidEmailExpression(std::string_view expression);
// The whole text is one plain address.
bool IsValidEmailAddress(std::string_view text);
bool HasWildcard(std::string_view text);
// Every plain address in the text, in order, lower-cased, joined by ", ".
std::string ExtractAddressList(std::string_view text);
// The text before the first ",", trimmed and lower-cased.
std::string FirstListItem(std::string_view text);
// Splits at the first "@"; without one, localPart and domain are left as they were.
void SplitEmailAddress(std::string_view address, std::string& localPart, std::string& domain);

// The address tokens of a header value, in order (duplicates kept), lower-cased:
// each is the leftmost match of the plain-address expression without its
// anchors, searched again after the previous token and the blanks and commas
// that follow it. The work is linear in the text's length; `visits`, when
// given, is increased by the number of characters looked at (each at most
// four times).
void ScanAddressTokens(std::string_view text, std::vector<std::string>& out,
                       uint64_t* visits = nullptr);

}  // namespace quorvane
