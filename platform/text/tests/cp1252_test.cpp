/*
 * Checks the Windows-1252 conversions in both directions, the replacement of what does not fit,
 * and the two functions that report whether and which characters fall outside the page.
 */
#include <gtest/gtest.h>

#include "platform/text/cp1252.h"

using namespace platform::text;

TEST(Cp1252, KnownCharactersBothWays) {
    struct Case {
        std::string ansi, utf8;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"\x80", "\xE2\x82\xAC"},          // euro sign
        {"\xE4\xF6\xFC\xDF", "äöüß"},      // German letters
        {"\x93quoted\x94", "“quoted”"},    // typographic quotes
        {"\x9F", "Ÿ"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1252ToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(utf8ToCp1252(c.utf8), c.ansi);
    }
}

// Includes the five undefined bytes, which return unchanged because the table maps them to their
// own values.
TEST(Cp1252, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
}

TEST(Cp1252, UnmappableAndBrokenInputBecomeReplacement) {
    // A valid character of three bytes gives one replacement, while the two bytes of the overlong
    // form below give one each.
    EXPECT_EQ(utf8ToCp1252("x\xE4\xB8\xAD" "y"), "x?y");   // CJK character
    EXPECT_EQ(utf8ToCp1252("\xC3"), "?");                    // truncated sequence
    EXPECT_EQ(utf8ToCp1252("\xC0\xAF", '_'), "__");          // overlong form
    EXPECT_EQ(utf8ToCp1252("\xF0\x9F\x98\x80"), "?");        // outside the BMP
    EXPECT_TRUE(fitsCp1252("Grüße €"));
    EXPECT_FALSE(fitsCp1252("Ω"));
    using Chars = std::vector<std::string>;
    EXPECT_EQ(charactersOutsideCp1252("Grüße €"), Chars{});
    // The second "ż" is not listed again, and "ó" is missing because it has a byte.
    EXPECT_EQ(charactersOutsideCp1252("zażółć ż"), (Chars{"ż", "ł", "ć"}));
    // The literal is split because "b" is a hex digit and would join the escape.
    EXPECT_EQ(charactersOutsideCp1252("a\xFF" "b"), Chars{"\xFF"});
}
