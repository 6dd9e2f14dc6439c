#pragma once
// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks).
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane {

// Raised by Base64Decode for a text whose length is not a multiple of four.
class EBase64Error : public std::runtime_error {
  public:
    EBase64Error() : std::runtime_error("Base64: Incorrect string format") {}
};

std::string Base64Encode(std::string_view bytes);

// Each group of four characters gives three bytes; a "=" in the third place
// of the last group leaves one byte, in the fourth place two. Characters
// outside the alphabet count as "/" (63). Throws EBase64Error when the
// length is not a multiple of four.
std::string Base64Decode(std::string_view text);

}  // namespace quorvane
