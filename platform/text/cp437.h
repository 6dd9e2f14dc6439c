#pragma once
// The OEM code page 437 that primary ISO 9660 names outside ASCII are
// written in, and read back by the session reader.
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// Each byte becomes its Unicode character (bytes below 0x80 stay ASCII).
std::string cp437ToUtf8(std::string_view oem);
// Nothing when a character has no byte in the page or the UTF-8 is invalid.
std::optional<std::string> utf8ToCp437(std::string_view utf8);

}  // namespace platform::text
