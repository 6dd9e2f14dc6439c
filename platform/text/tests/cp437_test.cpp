/*
 * Checks code page 437 on known names, on input it must refuse, and on its upper half.
 */
#include <gtest/gtest.h>

#include "platform/text/cp437.h"

namespace {

TEST(Cp437, OemNamesRoundTripAndRefuseWhatThePageLacks) {
    EXPECT_EQ(platform::text::cp437ToUtf8("\x84\x94\x81\xE1 \xE4\x9B"), "äöüß Σ¢");
    EXPECT_EQ(platform::text::utf8ToCp437("Grüße Σ"), std::optional<std::string>("Gr\x81\xE1" "e \xE4"));
    EXPECT_EQ(platform::text::utf8ToCp437("plain"), std::optional<std::string>("plain"));
    EXPECT_EQ(platform::text::utf8ToCp437("€uro"), std::nullopt);  // not in the page
    EXPECT_EQ(platform::text::utf8ToCp437("\xFF"), std::nullopt);
    // The bytes 0x80 to 0xFF can only come back unchanged if each maps to a character of its own.
    std::string all;
    for (int c = 0x80; c < 0x100; ++c) all += char(c);
    EXPECT_EQ(platform::text::utf8ToCp437(platform::text::cp437ToUtf8(all)), std::optional<std::string>(all));
}

}  // namespace
