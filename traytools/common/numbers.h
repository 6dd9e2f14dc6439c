#pragma once
// The number rules the tray programs rely on: 16-bit Booleans with
// true = -1, rounding to the nearest integer with halves to the even
// neighbour, and the number at the start of a text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace traytools {

// A 16-bit Boolean: 0 is false, any other value true; true is written -1.
using Bool16 = int16_t;
inline constexpr Bool16 True16 = -1;
inline constexpr Bool16 False16 = 0;
constexpr Bool16 ToBool16(bool b) {
    return b ? True16 : False16;
}
constexpr bool IsTrue(Bool16 v) {
    return v != 0;
}

// Nearest integer; an exact half goes to the even neighbour (2.5 -> 2).
double RoundHalfEven(double v);
// num / den (den > 0) rounded the same way, in integers.
int64_t DivideRoundHalfEven(int64_t num, int64_t den);
// RoundHalfEven into 32 bits; nullopt when the result does not fit (the
// overflow error of a conversion to a 32-bit integer) or v is not a number.
std::optional<int32_t> ToInt32(double v);

// The number at the start of a text: blanks, tabs and line breaks before
// it are skipped; an optional sign, digits with an optional decimal point
// ("." only) and an optional exponent ("E" or "D", optional sign, digits).
// A text without a leading number gives 0. `consumed` (optional) receives
// the number of characters used, 0 when there was no number.
double LeadingNumber(std::string_view text, size_t* consumed = nullptr);

// The whole text (blanks around it allowed) as a 32-bit integer, rounded
// as above; nullopt when it is not a number or does not fit.
std::optional<int32_t> TextToInt32(std::string_view text);

}  // namespace traytools
