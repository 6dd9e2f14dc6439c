#pragma once
// UTF-8 and UTF-16 (as code units) converted into each other.
#include <string>
#include <string_view>

namespace platform::text {

// Strict UTF-8 to UTF-16: false for invalid or overlong sequences and for
// encoded surrogates.
bool Utf8ToUtf16(std::string_view in, std::u16string& out);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view in);
// True when every surrogate in `in` is part of a pair.
bool ValidUtf16(std::u16string_view in);

}  // namespace platform::text
