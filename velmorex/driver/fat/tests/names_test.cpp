/*
 * Checks the FAT driver's name functions on tables of cases, without a volume or a device. Long
 * names come in as UTF-8 and are handled as UTF-16, while short names are raw 11-byte fields:
 * eight bytes of base and three of extension, padded with blanks and without a dot. The tests
 * share no state and can run in any order.
 */
#include "velmorex/driver/fat/names.h"

#include <gtest/gtest.h>

#include <string>

namespace velmorex::fat {
namespace {

// The field has no terminating zero, so the length is passed. Padding blanks stay in the result,
// and the expected strings must carry them.
std::string Short(const uint8_t name[11]) {
    return std::string(reinterpret_cast<const char*>(name), 11);
}

TEST(FatNames, LongNamesFatCannotHoldAreRefused) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The plain names of 255 and 256 letters sit on either side of the length limit. The explicit
    // length 5 keeps the zero byte and the x after it, which construction from a bare literal
    // would drop.
    const Case cases[] = {
        {"plain.txt", true},
        {"with blanks and.dots.txt", true},
        {"Grüße €.txt", true},
        {" leading blank", true},
        {"", false},
        {".", false},
        {"..", false},
        {"trailing dot.", false},
        {"trailing blank ", false},
        {"a*b", false},
        {"a?b", false},
        {"a:b", false},
        {"a\\b", false},
        {"a/b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"a\"b", false},
        {"tab\there", false},
        {std::string("nul\0x", 5), false},
        {"\xC3\x28", false},          // broken sequence
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // encoded surrogate
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {"\xF0\x9F\x98\x80", true},  // one character, two UTF-16 units
    };
    for (const Case& c : cases) {
        std::u16string out;
        EXPECT_EQ(ValidLongName(c.name, out), c.valid) << "name: " << c.name;
    }
    // 128 four-byte characters are 256 UTF-16 units.
    std::string emoji;
    // A limit on characters would accept this string, as 128 is below 255, so the refusal shows
    // that UTF-16 units are counted.
    for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x98\x80";
    std::u16string out;
    EXPECT_FALSE(ValidLongName(emoji, out));
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600 Grüße"), "\xF0\x9F\x98\x80 Grüße");
}

TEST(FatNames, ShortFormOnlyWhereItKeepsTheNameExactly) {
    struct Case {
        std::u16string name;
        bool fits;
        std::string shortName;
        uint8_t flags;
    };
    // A part wholly in lower case is stored in capitals with its flag set, so field and flags
    // together give back the exact spelling. A part that mixes cases has no such flag and does not
    // fit.
    const Case cases[] = {
        {u"README.TXT", true, "README  TXT", 0},
        {u"readme.txt", true, "README  TXT", kLowerBase | kLowerExtension},
        {u"README.txt", true, "README  TXT", kLowerExtension},
        {u"readme", true, "README     ", kLowerBase},
        {u"A1$%-_@~.{}", true, "A1$%-_@~{} ", 0},
        {u"ReadMe.txt", false, "", 0},  // mixed case in one part
        {u"TOOLONGNAME", false, "", 0},
        {u"a.b.c", false, "", 0},
        {u"with space", false, "", 0},
        {u"plus+.txt", false, "", 0},
        {u"ümlaut", false, "", 0},
        {u".hidden", false, "", 0},
        {u"ext.toolong", false, "", 0},
    };
    for (const Case& c : cases) {
        uint8_t sn[11];
        // Starts non-zero, so a case that expects 0 fails if the function never sets the flags.
        uint8_t flags = 0xFF;
        ASSERT_EQ(FitsShortName(c.name, sn, flags), c.fits) << Utf16ToUtf8(c.name);
        if (!c.fits) continue;
        EXPECT_EQ(Short(sn), c.shortName);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(FatNames, AliasesAreUpperCaseEightThreeWithTails) {
    struct Case {
        std::u16string name;
        std::string basis;
        bool lossy;
        std::string tail1;
        std::string tail12345;
    };
    // The tail counts towards the eight base characters: ~1 leaves room for six of them and ~12345
    // for two. A shorter base gets the tail directly behind it, as in XTAR~1. Upper-casing alone
    // is not lossy; dropping a dot or replacing a character is.
    const Case cases[] = {
        {u"ReadMe.txt", "README  TXT", false, "README~1TXT", "RE~12345TXT"},
        {u"Long File Name.html", "LONGFILEHTM", true, "LONGFI~1HTM", "LO~12345HTM"},
        {u".bashrc", "BASHRC     ", true, "BASHRC~1   ", "BA~12345   "},
        {u"a+b;c=d[e].x", "A_B_C_D_X  ", true, "A_B_C_~1X  ", "A_~12345X  "},
        {u"Grüße", "GR__E      ", true, "GR__E~1    ", "GR~12345   "},
        {u"x.tar.gz", "XTAR    GZ ", true, "XTAR~1  GZ ", "XT~12345GZ "},
        {u"+++", "___        ", true, "___~1      ", "__~12345   "},
    };
    for (const Case& c : cases) {
        uint8_t basis[11];
        bool lossy = false;
        AliasBasis(c.name, basis, lossy);
        EXPECT_EQ(Short(basis), c.basis) << Utf16ToUtf8(c.name);
        EXPECT_EQ(lossy, c.lossy) << Utf16ToUtf8(c.name);
        uint8_t alias[11];
        AliasWithTail(basis, 1, alias);
        EXPECT_EQ(Short(alias), c.tail1);
        AliasWithTail(basis, 12345, alias);
        EXPECT_EQ(Short(alias), c.tail12345);
    }
}

TEST(FatNames, ShortNamesReadWithFlagsAndCodePage) {
    const auto read = [](const char* raw, uint8_t flags) {
        return Utf16ToUtf8(
            ShortNameToUtf16(reinterpret_cast<const uint8_t*>(raw), flags, kCodePage850));
    };
    EXPECT_EQ(read("README  TXT", 0), "README.TXT");
    EXPECT_EQ(read("README  TXT", kLowerBase), "readme.TXT");
    EXPECT_EQ(read("README  TXT", kLowerExtension), "README.txt");
    EXPECT_EQ(read("MAKEFILE   ", kLowerBase | kLowerExtension), "makefile");
    // The lower-case flag leaves Ä, Ö and Ü as the code page gives them; ü is lower case in the
    // raw bytes already.
    EXPECT_EQ(read("\x8E\x99\x9A     \x81  ", kLowerBase), "ÄÖÜ.ü");
    // The literal is split because B and C are hex digits and would otherwise be taken into the
    // \x05 escape.
    EXPECT_EQ(read("\x05" "BC     TXT", 0), "ÕBC.TXT");  // 0x05 stands for 0xE5
}

TEST(FatNames, CaseFoldingCoversLatinGreekAndCyrillic) {
    EXPECT_TRUE(EqualIgnoringCase(u"Straße Ä ÿ", u"STRAßE ä Ÿ"));
    EXPECT_TRUE(EqualIgnoringCase(u"Łódź", u"ŁÓDŹ"));
    EXPECT_TRUE(EqualIgnoringCase(u"αβγ", u"ΑΒΓ"));
    EXPECT_TRUE(EqualIgnoringCase(u"привет ё", u"ПРИВЕТ Ё"));
    EXPECT_FALSE(EqualIgnoringCase(u"a", u"b"));
    // These two signs are 0x20 apart, like the Latin-1 letter pairs around them, so folding by
    // that offset alone would wrongly make them equal.
    EXPECT_FALSE(EqualIgnoringCase(u"÷", u"×"));
    EXPECT_FALSE(EqualIgnoringCase(u"ab", u"abc"));
}

}  // namespace
}  // namespace velmorex::fat
