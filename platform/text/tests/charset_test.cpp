/*
 * Checks CharsetToUtf8 on its routes and fallbacks, and SanitizeUtf8 on valid text with characters
 * of one to four bytes.
 */
#include "platform/text/charset.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

struct CharsetCase {
    const char* charset;
    // A std::string can hold the zero byte that the UTF-16 row needs.
    std::string bytes;
    std::string utf8;
};

// The iso-8859-15 row shows that iconv did the work: its 0xA4 is the euro sign, while the
// Windows-1252 table would give U+00A4.
TEST(CharsetToUtf8, ConvertsEachDeclaredCharsetToTheSameUtf8) {
    const CharsetCase cases[] = {
        {"utf-8", "gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
        {"UTF8", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"iso-8859-1", "gr\xFC\xDF", "gr\xC3\xBC\xC3\x9F"},
        {"windows-1252", "\x80", "\xE2\x82\xAC"},
        {"", "\xFC", "\xC3\xBC"},
        {"US-ASCII", "plain", "plain"},
        {"iso-8859-15", "\xA4", "\xE2\x82\xAC"},
        {"koi8-r", "\xC1", "\xD0\xB0"},
        {"no-such-charset", "\xFC", "\xC3\xBC"},
        {"../../tmp/evil", "\xFC", "\xC3\xBC"},
        {"utf-16le", std::string("A\0", 2), "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(CharsetToUtf8(c.charset, c.bytes), c.utf8) << c.charset;
}

TEST(CharsetToUtf8, InvalidSequencesShowReplacementCharactersAndNothingIsDropped) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(CharsetToUtf8("utf-8", "a\xFF" "b\xC3"), "a" + fffd + "b" + fffd);
    // The first byte is refused and skipped alone, then the two continuation bytes are refused in
    // turn, hence three marks.
    EXPECT_EQ(CharsetToUtf8("utf-8", "\xED\xA0\x80"), fffd + fffd + fffd);  // a surrogate
    EXPECT_EQ(CharsetToUtf8("utf-8", "\xC0\xAF"), fffd + fffd);             // overlong
    // Shift_JIS: a lead byte followed by a byte that cannot trail it, and a
    // lead byte cut off at the end.
    const std::string sjis = CharsetToUtf8("shift_jis", "a\x81\x20z\x82");
    // These checks leave open how many marks the bad pair gives, but the text after it must
    // survive.
    EXPECT_EQ(sjis.substr(0, 1), "a");
    EXPECT_NE(sjis.find(fffd), std::string::npos);
    EXPECT_NE(sjis.find('z'), std::string::npos);
    // U+FFFD takes three bytes in UTF-8, so this compares the last character.
    EXPECT_EQ(sjis.substr(sjis.size() - 3), fffd);
}

TEST(SanitizeUtf8, KeepsValidTextByteForByte) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    EXPECT_EQ(SanitizeUtf8(text), text);
}

}  // namespace
}  // namespace platform::text
