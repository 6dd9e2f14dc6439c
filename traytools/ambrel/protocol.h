#pragma once
// The plain rules of Ambrel's conversation with the address service: the
// request URL, result code texts, the address check, the list field of a
// reply, the masking of protocol lines and the progress strip's width.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "traytools/ambrel/view.h"

namespace traytools::ambrel {

// The text split at every `sep`; with maxParts, the last part keeps the
// rest.
std::vector<std::string> SplitText(std::string_view text, char sep, size_t maxParts = 0);
// Every occurrence replaced, left to right (an empty needle changes nothing).
void ReplaceAll(std::string& text, std::string_view needle, std::string_view with);

// One request value for the query: letters, digits, "-", ".", "_", "~" and
// "@" stay; every other character becomes %XX of its Windows-1252 byte (a
// character outside that code page counts as "?").
std::string EncodeRequestValue(std::string_view value);

// The command word followed by "&" and each non-empty value, encoded, in
// order (an empty value adds nothing).
std::string ServiceQuery(std::string_view command, std::initializer_list<std::string_view> values);
// base URL + "/?" + RequestMarker + "&" + query.
std::string ServiceUrl(std::string_view baseUrl, std::string_view query);

// style 0: the text of the code; style 1: the text in "»" and "«".
std::string ResultCodeText(int32_t code, int style);

// The first "@" stands neither first nor last, and every character is one of
// a-z (any case), 0-9, "-", ".", "_" or "@".
bool IsMailAddress(std::string_view address);

// A reply field's leading number as a 32-bit integer; 0 when there is none
// or it does not fit.
int32_t FieldNumber(std::string_view field);

// The entries of a reply's list field: one per non-empty LF-separated line,
// its first ";"-item as the address and its second as the date ("(kein)"
// when that is one character or less).
std::vector<AddressEntry> ParseAddressList(std::string_view listText);
// The first ";"-item of every non-empty line, joined with single blanks.
std::string TrayCacheText(std::string_view listText);

// The protocol log's form of a text: every given secret (non-empty ones
// only) replaced by PasswordMask, then the markers by "<QSIG>" and
// "<RSIG>", CR by "[cr]" and LF by "[lf]".
inline constexpr const char* PasswordMask = "<password not logged>";
std::string MaskProtocolText(std::string_view text, const std::vector<std::string>& secrets);

// The progress strip is this many pixels wide.
inline constexpr int ProgressStripWidth = 30;
// Filled pixels for s seconds: 0 for s < 0, 2 for 0 to 2, else s (at most
// the strip's width).
int ProgressWidth(int seconds);

// The end of the sentence on page "Neu": "an und leite alle Mails an " and
// the main address, cut to 23 characters and " ..." when longer than 25.
std::string TargetLabelText(const std::string& mainAddress);

// The texts of the log-on problems (before FormatText).
extern const char* const LoginTextUnknownAccount;
extern const char* const LoginTextWrongPassword;

}  // namespace traytools::ambrel
