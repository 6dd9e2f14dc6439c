#pragma once
// UTF-8 and UTF-16 (as code units) converted into each other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::text {

// The character that starts at byte `i`: its length in bytes (1 to 4) with
// `cp` set, or 0 for an invalid, overlong or cut-off sequence, an encoded
// surrogate, or `i` at the end.
size_t NextUtf8Char(std::string_view in, size_t i, uint32_t& cp);
// Appends the UTF-8 bytes of the code point `cp` (at most U+10FFFF).
void AppendUtf8(std::string& out, uint32_t cp);
// Strict UTF-8 to UTF-16: false for invalid or overlong sequences and for
// encoded surrogates.
bool Utf8ToUtf16(std::string_view in, std::u16string& out);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view in);
// True when every surrogate in `in` is part of a pair.
bool ValidUtf16(std::u16string_view in);

}  // namespace platform::text
