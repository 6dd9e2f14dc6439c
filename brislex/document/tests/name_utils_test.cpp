/*
 * Checks the helpers for names and bytes: comparing, splitting and shortening paths, sorting names
 * into classes, grouping digits, wildcard matching and storing integers in a fixed byte order.
 * Path helpers come in pairs, one for backslash paths and one for native paths, and some text
 * helpers exist both for a caller's char buffer and for std::string, so both forms are held to the
 * same results. Where a test loops over a table, a new case is just a new row, and a failure
 * prints the row's input. The tests share no state and can run in any order.
 */
#include "brislex/document/name_utils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "brislex/document/byte_order.h"

namespace brislex {
namespace {

TEST(NameUtilsTest, StringUpperCmpComparesAsciiUpperCaseAsUnsignedBytes) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Results are exactly -1, 0 or 1. Folding to upper case matters for '_': against 'A' (0x41) it
    // sorts later, while against 'a' (0x61) it would sort earlier.
    const Case cases[] = {
        {"readme.txt", "README.TXT", 0},
        {"abc", "abd", -1},
        {"b", "A", 1},
        {"ab", "abc", -1},
        {"_", "a", 1},                // '_' (0x5F) sorts after 'A'
        {"\xc3\xa9", "z", 1},         // bytes above 0x7F sort last, unchanged
        {"\xc3\xa9", "\xc3\x89", 1},  // UTF-8 letters keep their case
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUpperCmp(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(NameUtilsTest, RemoveLeadingCharsDropsUpToTheWholeText) {
    char text[16] = "abcdef";
    RemoveLeadingChars(text, 2);
    EXPECT_STREQ(text, "cdef");
    // Only four characters are left, so a count of 10 empties the text instead of running past its
    // end.
    RemoveLeadingChars(text, 10);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(RemoveLeadingChars(std::string("abc"), 0), "abc");
    EXPECT_EQ(RemoveLeadingChars(std::string("abc"), 3), "");
}

TEST(NameUtilsTest, SplitPathNameSplitsAtTheLastSeparatorOfItsKind) {
    struct Case {
        const char* path;
        bool native;
        const char* folder;
        const char* name;
    };
    // SplitPathName knows only the backslash, so a slash path comes back whole as the name.
    // Without a separator the folder is empty.
    const Case cases[] = {
        {"file.txt", false, "", "file.txt"},
        {"C:\\dir\\sub\\file.txt", false, "C:\\dir\\sub", "file.txt"},
        {"/home/u/file.txt", false, "", "/home/u/file.txt"},
        {"/home/u/file.txt", true, "/home/u", "file.txt"},
        {"file.txt", true, "", "file.txt"},
    };
    for (const auto& c : cases) {
        // The old contents show that both results are overwritten, even when the folder comes out
        // empty.
        std::string folder = "old", name = "old";
        (c.native ? SplitNativePathName : SplitPathName)(c.path, folder, name);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(NameUtilsTest, ExtractFirstFolderNameHandlesFoldersNamesAndNetworkPaths) {
    struct Case {
        const char* path;
        const char* first;
        const char* rest;
    };
    // The two backslashes of a network path stay with the server name as long as a separator
    // follows it; without one, the first of them is split off alone. If there is no separator, or
    // the path starts with a single backslash, the first name is left untouched and the whole path
    // is the rest.
    const Case cases[] = {
        {"dir\\sub\\file", "dir", "sub\\file"},
        {"file", "unchanged", "file"},
        {"\\\\server\\share\\x", "\\\\server", "share\\x"},
        {"\\\\server", "\\", "server"},
        {"\\dir\\file", "unchanged", "\\dir\\file"},
    };
    for (const auto& c : cases) {
        std::string first = "unchanged", rest;
        ExtractFirstFolderName(c.path, first, rest);
        EXPECT_EQ(first, c.first) << c.path;
        EXPECT_EQ(rest, c.rest) << c.path;
    }
}

TEST(NameUtilsTest, CompactPathKeepsTheHeadAndAsMuchOfTheTailAsFits) {
    // The full path has 31 characters and passes unchanged at a limit of 31. The form that keeps
    // Tools has 20 characters and is refused at 20 but taken at 21, so a shortened path must stay
    // below the limit.
    EXPECT_EQ(CompactPath("C:\\Program Files\\Tools\\file.txt", 20), "C:\\..\\file.txt");
    EXPECT_EQ(CompactNativePath("C:/Program Files/Tools/file.txt", 20), "C:/../file.txt");
    EXPECT_EQ(CompactPath("C:\\Program Files\\Tools\\file.txt", 21), "C:\\..\\Tools\\file.txt");
    EXPECT_EQ(CompactPath("C:\\Program Files\\Tools\\file.txt", 31),
              "C:\\Program Files\\Tools\\file.txt");
    // The last name alone can be longer than asked.
    EXPECT_EQ(CompactPath("C:\\a\\a-very-long-file-name.txt", 10),
              "C:\\..\\a-very-long-file-name.txt");
    // Native paths are not split at backslashes.
    EXPECT_EQ(CompactNativePath("C:\\Program Files\\Tools\\file.txt", 20),
              "C:\\Program Files\\Tools\\file.txt");
}

TEST(NameUtilsTest, NameClassesFollowTheirCharactersAndExtensions) {
    // Only the three characters of letter, colon and backslash count as a bare drive.
    EXPECT_TRUE(IsDriveOnlyPath("E:\\"));
    EXPECT_FALSE(IsDriveOnlyPath("E:"));
    EXPECT_FALSE(IsDriveOnlyPath("E:\\x"));
    EXPECT_FALSE(IsDriveOnlyPath("E:/"));
    for (char c : std::string("09AZ_")) EXPECT_TRUE(IsDCharacter(c)) << c;
    for (char c : std::string("az.- ")) EXPECT_FALSE(IsDCharacter(c)) << c;

    EXPECT_TRUE(IsAudioFileName("a/b/Song.MP3", false));
    EXPECT_TRUE(IsAudioFileName("t.cda", false));
    EXPECT_TRUE(IsAudioFileName("t.Wav", false));
    // The second argument decides whether WMA files count as audio; the other extensions do not
    // depend on it.
    EXPECT_TRUE(IsAudioFileName("t.wma", true));
    EXPECT_FALSE(IsAudioFileName("t.wma", false));
    // A name without a dot has no extension, and a dot in a folder name does not supply one.
    EXPECT_FALSE(IsAudioFileName("mp3", true));
    EXPECT_FALSE(IsAudioFileName("dir.mp3/file", true));
    EXPECT_TRUE(IsVideoFileName("MOVIE.MPG"));
    EXPECT_TRUE(IsVideoFileName("avseq01.dat"));
    EXPECT_FALSE(IsVideoFileName("movie.mpeg"));
}

TEST(NameUtilsTest, ThousandsSeparatorsGroupDigitsFromTheRight) {
    struct Case {
        const char* digits;
        const char* expected;
    };
    const Case cases[] = {{"409", "409"}, {"4096", "4,096"}, {"1234567", "1,234,567"}, {"", ""}};
    for (const auto& c : cases) {
        char buffer[32];
        std::strcpy(buffer, c.digits);
        // The buffer form returns the caller's own buffer, so the address is compared here and the
        // text on the next line.
        EXPECT_EQ(InsertThousandsSeparators(buffer, sizeof buffer), buffer);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(InsertThousandsSeparators(std::string(c.digits)), c.expected);
    }
    // A buffer without room for the commas is left as it was.
    char tight[8] = "1234567";
    // 1,234,567 needs nine characters and the terminator, ten bytes in all, but the buffer has
    // eight.
    InsertThousandsSeparators(tight, sizeof tight);
    EXPECT_STREQ(tight, "1234567");
}

TEST(NameUtilsTest, ReplaceEndCharsWalksBackWhileTheCharacterMatches) {
    char text[8] = "ABCD   ";
    // The last argument is the position just behind the text to look at. At 0 there is nothing
    // before it, so nothing changes; at 7 the walk covers places 6, 5 and 4 and stops at the D.
    ReplaceEndChars(text, ' ', '\0', 0);
    EXPECT_EQ(std::memcmp(text, "ABCD   ", 8), 0);
    ReplaceEndChars(text, ' ', '\0', 7);
    // All eight bytes are compared because a string comparison would stop at the first null and
    // miss the ones after it.
    EXPECT_EQ(std::memcmp(text, "ABCD\0\0\0", 8), 0);
    EXPECT_STREQ(text, "ABCD");
    // Bytes above 0x7F compare as the signed value the callers pass.
    char high[4] = {'a', static_cast<char>(0xE9), static_cast<char>(0xE9), 0};
    // As a signed char, 0xE9 is 233 - 256 = -23, so both end bytes match and the 'a' stops the
    // walk.
    ReplaceEndChars(high, -23, '_', 3);
    EXPECT_STREQ(high, "a__");
    EXPECT_EQ(ReplaceEndChars("x  y  ", ' ', '_'), "x  y__");
}

TEST(NameUtilsTest, PatternMatchFollowsTheDosWildcardRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool caseSensitive;
        bool expected;
    };
    // A star takes the rest of the name part, whatever follows it in the pattern, which is why a*b
    // matches axyz. A drive or folder in the pattern must match that of the path. A question mark
    // may stand for nothing only at the end: file.t?t fails on file.tx because its last t finds no
    // character.
    const Case cases[] = {
        {"*.TXT", "readme.txt", false, true},
        {"*.TXT", "readme.txt", true, false},
        {"C:*.*", "D:\\dir\\file.txt", false, false},
        {"C:*.*", "c:\\dir\\file.txt", false, true},
        {"\\DIR\\*.*", "C:\\dir\\file.txt", false, true},
        {"\\other\\*.*", "C:\\dir\\file.txt", false, false},
        {"*.*", "anything.at.all", false, true},
        {"*.*", "noext", false, true},
        {"ab?", "abc", false, true},
        {"ab?", "abcd", false, false},
        {"a*b", "axyz", false, true},
        {"a*b", "bxyz", false, false},
        {"ab???", "ab", false, true},
        {"ab", "abc", false, false},
        {"*", "file.txt", false, true},  // no extension in the pattern: any
        {"file.t?t", "FILE.TXT", false, true},
        {"file.t?t", "file.tx", false, false},
        {"file.tx?", "file.tx", false, true},  // a trailing ? matches nothing
        {"*.txt", "", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PatternMatch(c.pattern, c.name, c.caseSensitive), c.expected)
            << c.pattern << " / " << c.name << " case " << c.caseSensitive;
}

TEST(ByteOrderTest, LsbAndMsbFormsRoundTripAtOddAddresses) {
    alignas(4) uint8_t buffer[16] = {};
    // One byte past a 4-aligned address no 16-bit or 32-bit field in this test is aligned, so a
    // helper that needs alignment would show up here.
    uint8_t* odd = buffer + 1;
    SetLSB(odd, uint32_t{0x12345678});
    SetMSB(odd + 4, uint32_t{0x12345678});
    SetLSB(odd + 8, uint16_t{0xABCD});
    SetMSB(odd + 10, uint16_t{0xABCD});
    // The fields lie at offsets 0, 4, 8 and 10. Comparing bytes checks the stored order itself,
    // which a round trip alone would not do.
    const uint8_t expected[] = {0x78, 0x56, 0x34, 0x12, 0x12, 0x34,
                                0x56, 0x78, 0xCD, 0xAB, 0xAB, 0xCD};
    EXPECT_EQ(std::memcmp(odd, expected, sizeof expected), 0);
    EXPECT_EQ(GetLSB(reinterpret_cast<const uint32_t*>(odd)), 0x12345678u);
    EXPECT_EQ(GetMSB(reinterpret_cast<const uint32_t*>(odd + 4)), 0x12345678u);
    EXPECT_EQ(GetLSB(reinterpret_cast<const uint16_t*>(odd + 8)), 0xABCD);
    EXPECT_EQ(GetMSB(reinterpret_cast<const uint16_t*>(odd + 10)), 0xABCD);
    // The both-endian field of ISO 9660: one value, both orders.
    EXPECT_EQ(GetMSB(reinterpret_cast<const uint32_t*>(odd)), 0x78563412u);
}

}  // namespace
}  // namespace brislex
