/*
 * Checks ReplaceAll for its results on short texts and for the amount it writes on a long one.
 */
#include "platform/text/replace.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(ReplaceAll, ReplacesFromLeftToRightWithoutSearchingTheReplacementAgain) {
    struct Case {
        std::string_view text, what, with, result;
    };
    // In "aaa" the match at 0 uses up two letters, so only one "a" is left and the result is "ba".
    const Case cases[] = {
        {"a&b&c", "&", "&amp;", "a&amp;b&amp;c"},
        {"&amp;lt;", "&amp;", "&", "&lt;"},  // the result's "&lt;" is not looked at
        {"aaaa", "aa", "a", "aa"},           // occurrences do not overlap
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},  // nothing to look for
        {"abc", "abcd", "x", "abc"},
        {"", "a", "b", ""},
        {"xyx", "x", "", "y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.what, c.with), c.result) << c.text << " " << c.what;
}

// Shrinks 400000 bytes to 80000 and grows them back. Building the text anew for each match would
// push the count far above the size of the result.
TEST(ReplaceAll, WritesEachByteOfTheResultOnce) {
    std::string text;
    for (int i = 0; i < 80000; ++i) text += "&amp;";
    uint64_t written = 0;
    const std::string out = ReplaceAll(text, "&amp;", "&", &written);
    EXPECT_EQ(out, std::string(80000, '&'));
    EXPECT_LE(written, out.size());
    // ReplaceAll adds to the counter, so it starts again from zero.
    written = 0;
    const std::string back = ReplaceAll(out, "&", "&amp;", &written);
    EXPECT_EQ(back, text);
    EXPECT_LE(written, back.size());
}

}  // namespace
}  // namespace platform::text
