/*
 * Rounds with exact halves going to the even neighbour and reads numbers from text. TextToInt32
 * chains the pieces: LeadingNumber parses, the rest must be blank, and ToInt32 rounds and checks
 * the range.
 */
#include "traytools/common/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace traytools {

double RoundHalfEven(double v) {
    if (!std::isfinite(v)) return v;
    double floor = std::floor(v);
    double diff = v - floor;
    if (diff > 0.5) return floor + 1;
    if (diff < 0.5) return floor;
    // Only an exact half gets here: 2.5 stays at 2, 3.5 goes up to 4, and -2.5 has the odd floor
    // -3 and so gives -2.
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

int64_t DivideRoundHalfEven(int64_t num, int64_t den) {
    int64_t q = num / den;
    int64_t rem = num % den;
    // C++ division truncates toward zero, so a negative remainder is moved to the floor first. For
    // -150 / 100, -1 with remainder -50 becomes -2 with remainder 50, an exact half at an even
    // quotient, so the result is -2.
    if (rem < 0) {  // floor division
        q -= 1;
        rem += den;
    }
    if (2 * rem > den || (2 * rem == den && (q & 1) != 0)) ++q;
    return q;
}

std::optional<int32_t> ToInt32(double v) {
    if (std::isnan(v)) return std::nullopt;
    double r = RoundHalfEven(v);
    // The range is checked after rounding: 2147483647.4 fits, 2147483647.5 does not. Infinities
    // are refused here too.
    if (r < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        r > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int32_t>(r);
}

double LeadingNumber(std::string_view text, size_t* consumed) {
    if (consumed) *consumed = 0;
    size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string number;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) number += text[i++], ++digits;
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && isDigit(text[i])) number += text[i++], ++digits;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
        // The exponent counts only if a digit follows; otherwise "12e" is read as 12 with two
        // characters used. A "D" is rewritten as "e" because from_chars does not know it, so "1d3"
        // gives 1000.
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) exponent += text[j++];
            number += exponent;
            i = j;
        }
    }
    if (number.front() == '.') number.insert(number.begin(), '0');
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Far too large or too small: keep the order of magnitude's sense.
        bool tiny = number.find("e-") != std::string::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (consumed) *consumed = i;
    return negative ? -value : value;
}

std::optional<int32_t> TextToInt32(std::string_view text) {
    size_t used = 0;
    double v = LeadingNumber(text, &used);
    if (used == 0) return std::nullopt;
    for (size_t i = used; i < text.size(); ++i)
        if (text[i] != ' ' && text[i] != '\t') return std::nullopt;
    return ToInt32(v);
}

}  // namespace traytools
