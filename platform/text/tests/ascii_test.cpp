/*
 * Runs the same texts through four trims, one expected result per column, so a trim that starts to
 * remove another's characters fails on its own column.
 */
#include "platform/text/ascii.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

// The row with the bytes 0 and 1 gives its length explicitly, because a view made from the plain
// literal would end at the leading zero byte.
TEST(Trim, EachTrimRemovesOnlyItsOwnCharactersAndOnlyAtTheEnds) {
    struct Case {
        std::string_view text, spaces, blanks, blanksAndTabs, rightTabs;
    };
    // TrimSpaces, TrimBlanks, TrimView(" \t"), TrimRightView("\t").
    const Case cases[] = {
        {"  a b  ", "a b", "a b", "a b", "  a b  "},
        {"   ", "", "", "", "   "},
        {"", "", "", "", ""},
        {"\ta\r\n ", "\ta\r\n", "a", "a\r\n", "\ta\r\n "},
        {" \t x \t", "\t x \t", "x", "x", " \t x "},
        {std::string_view("\0a\x01", 3), std::string_view("\0a\x01", 3), "a",
         std::string_view("\0a\x01", 3), std::string_view("\0a\x01", 3)},
        {"\xC3\xA4 ", "\xC3\xA4", "\xC3\xA4", "\xC3\xA4", "\xC3\xA4 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(TrimSpaces(c.text), c.spaces);
        EXPECT_EQ(TrimBlanks(c.text), c.blanks);
        EXPECT_EQ(TrimView(c.text, " \t"), c.blanksAndTabs);
        EXPECT_EQ(TrimRightView(c.text, "\t"), c.rightTabs);
    }
    // The leading space stays, while the space and line feed at the end both go.
    EXPECT_EQ(TrimBlanksRight(" a \n"), " a");
}

}  // namespace
}  // namespace platform::text
