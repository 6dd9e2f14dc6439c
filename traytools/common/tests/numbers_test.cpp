/*
 * Checks the number helpers with tables of inputs and expected results: halves rounded to the even
 * neighbour, conversion to 32 bits with a range check, a number read from the start of a text, and
 * the 16-bit truth value. The tests share no state, so their order does not matter.
 */
#include "traytools/common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace traytools;

TEST(Numbers, RoundHalfEven) {
    const std::pair<double, double> cases[] = {
        {0.5, 0},   {1.5, 2},    {2.5, 2},    {3.5, 4},   {-0.5, 0},  {-1.5, -2},
        {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {97.5, 98}, {98.5, 98}, {7, 7},
    };
    for (auto [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;

    // The same rule on integers, where halves are exact: 9750/100 is 97.5 and goes up to the even
    // 98, 9850/100 is 98.5 and goes down to it.
    struct Div {
        int64_t num, den, out;
    } divs[] = {{3, 2, 2},         {5, 2, 2},       {7, 2, 4},       {10, 4, 2},
                {6, 4, 2},         {3, 4, 1},       {1, 4, 0},       {2, 4, 0},
                {65535, 2, 32768}, {9725, 100, 97}, {9750, 100, 98}, {9850, 100, 98},
                {9851, 100, 99},   {-5, 2, -2},     {-7, 2, -4}};
    for (auto d : divs)
        EXPECT_EQ(DivideRoundHalfEven(d.num, d.den), d.out) << d.num << "/" << d.den;
}

TEST(Numbers, ToInt32ChecksTheRange) {
    EXPECT_EQ(ToInt32(2147483647.4), 2147483647);
    // A half at the lower edge goes to the even -2147483648 and still fits; the half at the upper
    // edge below goes to 2147483648 and does not.
    EXPECT_EQ(ToInt32(-2147483648.5), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ToInt32(2147483647.5), std::nullopt);
    EXPECT_EQ(ToInt32(-2147483649.0), std::nullopt);
    EXPECT_EQ(ToInt32(NAN), std::nullopt);
    EXPECT_EQ(ToInt32(INFINITY), std::nullopt);
}

TEST(Numbers, LeadingNumber) {
    struct Case {
        const char* text;
        double value;
        // The count includes leading blanks. An exponent without digits is not taken, so "1e+"
        // uses one character.
        size_t used;
    } cases[] = {
        {"8080", 8080, 4}, {" \t12abc", 12, 4}, {"-3.5e2x", -350, 6}, {"+7", 7, 2},
        {"1.2.3", 1.2, 3}, {".5", 0.5, 2},      {"1D2", 100, 3},      {"1e", 1, 1},
        {"1e+", 1, 1},     {"abc", 0, 0},       {"", 0, 0},           {"-", 0, 0},
        {"12 34", 12, 2},  {"\r\n42", 42, 4},   {"0x1F", 0, 1},       {"3.", 3, 2},
    };
    for (const auto& c : cases) {
        // Preset to a wrong count, so a call that leaves it unset fails even for "abc".
        size_t used = 99;
        EXPECT_DOUBLE_EQ(LeadingNumber(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    EXPECT_TRUE(std::isinf(LeadingNumber("1e999")));
}

TEST(Numbers, TextToInt32TakesWholeNumbersOnly) {
    EXPECT_EQ(TextToInt32(" 120 "), 120);
    EXPECT_EQ(TextToInt32("-1"), -1);
    EXPECT_EQ(TextToInt32("12.5"), 12);
    EXPECT_EQ(TextToInt32("13.5"), 14);
    EXPECT_EQ(TextToInt32("12px"), std::nullopt);
    EXPECT_EQ(TextToInt32(""), std::nullopt);
    EXPECT_EQ(TextToInt32("99999999999"), std::nullopt);
}

TEST(Numbers, Bool16) {
    EXPECT_EQ(ToBool16(true), -1);
    EXPECT_EQ(ToBool16(false), 0);
    // Any nonzero value is true, not just the -1 that ToBool16 gives.
    for (Bool16 v : {Bool16(-1), Bool16(1), Bool16(2), Bool16(-32768)}) EXPECT_TRUE(IsTrue(v)) << v;
    EXPECT_FALSE(IsTrue(0));
}
