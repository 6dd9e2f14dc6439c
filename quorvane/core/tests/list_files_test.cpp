/*
 * Pins down the text helpers used on list files: splitting into lines, trimming, choosing between
 * UTF-8 and Windows-1252, and naming an exception's class. Each test passes literal bytes to free
 * functions, so no files, shared state or call order are involved.
 */
#include "quorvane/core/list_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorvane;
using ::testing::ElementsAre;

namespace {

TEST(ListFiles, SplitsAtEveryKindOfLineEnd) {
    EXPECT_THAT(SplitListLines("a\r\nb\nc\rd"), ElementsAre("a", "b", "c", "d"));
    // CR LF counts as one break, so the doubled pair gives one empty line, and the break at the
    // end adds no further one.
    EXPECT_THAT(SplitListLines("a\r\n\r\nb\r\n"), ElementsAre("a", "", "b"));
    EXPECT_THAT(SplitListLines("a\n\r"), ElementsAre("a", ""));  // LF, then a lone CR
    EXPECT_THAT(SplitListLines(""), ElementsAre());
    EXPECT_THAT(SplitListLines(std::string("x\0y", 3)), ElementsAre(std::string("x\0y", 3)));
}

TEST(ListFiles, TrimsControlCharactersAndBlanks) {
    EXPECT_EQ(TrimBlanks(std::string("\0 \t a b \r\x1f", 9)), "a b");
    EXPECT_EQ(TrimBlanks("   "), "");
}

TEST(ListFiles, Utf8IsKeptOtherBytesAreWindows1252) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain ascii", true},       {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"caf\xE9", false},          {"\xC0\xAF", false},  // overlong
        {"\xED\xA0\x80", false},                           // surrogate
        {"\xF4\x90\x80\x80", false},                       // beyond U+10FFFF
        {"\xE2\x82", false},                               // cut short
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(DecodeListFileBytes("caf\xC3\xA9"), "caf\xC3\xA9");
    // The lone E9 is not valid UTF-8, so the whole text is read as Windows-1252, where 80 is the
    // euro sign.
    EXPECT_EQ(DecodeListFileBytes("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(ListFiles, ClassNameWithoutNamespace) {
    EXPECT_EQ(ExceptionClassName(EListFileError("x")), "EListFileError");
    EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "runtime_error");
}

}  // namespace
