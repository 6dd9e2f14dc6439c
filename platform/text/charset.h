#pragma once
// Text in a named character set (a MIME "charset") turned into UTF-8.
#include <string>
#include <string_view>

namespace platform::text {

// The bytes with every invalid UTF-8 sequence replaced: each byte that does
// not start a valid character becomes U+FFFD, so nothing is dropped.
std::string SanitizeUtf8(std::string_view bytes);

// `bytes` in the character set `charset` (a MIME name, any letter case) as
// UTF-8:
//  - "utf-8" / "utf8": the bytes, sanitised as above;
//  - empty, "us-ascii", "iso-8859-1" and "windows-1252": the Windows-1252
//    table (cp1252ToUtf8);
//  - any other name: iconv; a name that iconv does not know, or that holds a
//    character other than a letter, digit or one of "-_.:+", is read as
//    Windows-1252.
// A sequence that is invalid in the character set gives U+FFFD and the
// conversion goes on after it; a sequence cut off at the end gives one U+FFFD.
std::string CharsetToUtf8(std::string_view charset, std::string_view bytes);

}  // namespace platform::text
