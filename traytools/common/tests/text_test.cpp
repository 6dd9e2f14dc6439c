/*
 * Covers the text helpers: placeholders and escapes, the scrambled form of short texts, reading
 * and writing files in Windows-1252, file lookup with wildcards, and the small formatting
 * functions. Where a result depends on chance, a scripted random source supplies known numbers, so
 * exact outputs can be compared; other tests use the system's source and check only properties
 * that hold for every draw. The file tests work in a temporary folder of their own.
 */
#include "traytools/common/text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/testing/testing.h"
#include "platform/text/cp1252.h"

using namespace traytools;
namespace fs = std::filesystem;

namespace {

// Hands out the values it was given, in order.
class ScriptedRandom : public platform::ports::RandomSource {
  public:
    explicit ScriptedRandom(std::deque<uint32_t> values) : values_(std::move(values)) {}
    uint32_t below(uint32_t bound) override {
        EXPECT_FALSE(values_.empty());
        // The failure above does not stop the test, and front() on an empty deque is undefined, so
        // a value is returned here.
        if (values_.empty()) return 0;
        uint32_t v = values_.front();
        values_.pop_front();
        // Catches a script whose value the real source could never give for this bound.
        EXPECT_LT(v, bound);
        return v;
    }
    void fill(void*, size_t) override { ADD_FAILURE() << "not used"; }

  private:
    std::deque<uint32_t> values_;
};

class TempDir : public ::testing::Test {
  protected:
    const platform::testing::TempDir tempDir_{"traytext"};
    const fs::path dir_ = tempDir_.path();
};

}  // namespace

TEST(FormatText, PlaceholdersAndEscapes) {
    const std::initializer_list<std::string_view> ten = {"A", "B", "C", "D", "E",
                                                         "F", "G", "H", "I", "J"};
    // "%10" must be handled before "%1", or it would come out as "A0".
    EXPECT_EQ(FormatText("a %1 b %10 c %1 %9", ten), "a A b J c A I");
    EXPECT_EQ(FormatText("plain text, 100% sure", {}), "plain text, 100% sure");
    // A value holding a later placeholder is filled in a later step.
    EXPECT_EQ(ReplacePlaceholders("%1", {"<%2>", "two"}), "<two>");
    EXPECT_EQ(ReplacePlaceholders("%2 then %1", {"<%2>", "two"}), "two then <two>");
    // ... but one naming a placeholder already handled stays as it is.
    EXPECT_EQ(ReplacePlaceholders("%2", {"one", "<%1>"}), "<%1>");
    // "%3" has no value and vanishes; "%11" is read as "%1" followed by a plain "1".
    EXPECT_EQ(ReplacePlaceholders("[%3][%11]", {"a"}), "[][a1]");

    // The letters work in either case, any other character just loses its backslash, and a lone
    // backslash at the end is dropped. A path therefore needs doubled backslashes: in "C:\Temp"
    // the "\T" becomes a tab.
    struct Case {
        const char* in;
        const char* out;
    } escapes[] = {
        {"a\\tb", "a\tb"},  {"\\T\\N\\L\\H", "\t\r\n\""}, {"\\n\\l", "\r\n"},
        {"\\\\x", "\\x"},   {"C:\\Temp", "C:\temp"},      {"end\\", "end"},
        {"\\q\\%1", "q%1"}, {"\\\xC3\xA4", "\xC3\xA4"},
    };
    for (const auto& c : escapes) EXPECT_EQ(UnescapeText(c.in), c.out) << c.in;
    EXPECT_EQ(FormatText("Zeile 1\\n\\lZeile %1", {"2"}), "Zeile 1\r\nZeile 2");
}

TEST(ScrambleText, FixedVectors) {
    // Computed by tests/scramble_vectors.py from the written rule.
    struct Case {
        uint32_t key;
        std::string text;
        std::string scrambled;
    } cases[] = {
        {3, "Geheim!", "3458664F9686C65DF69426DB52120003"},
        {5, "abcdefghij", "3638663F9626C64DF654266B567286D9B6B0E6B70005"},
        {6, "xy", "37B867BF0006"},
        {65535, "Passwort 9455", "35FA256753D1EA487ACA6729EF1CDF0BCB4C487D454CE4D341BA3EBE"},
        {40000, "\u00e4\u20ac\u00fc", "3C48690F97469C40"},
        {0, "", "0000"},
    };
    for (const auto& c : cases) {
        // The order in which ScrambleText draws: the key first, then two digits for each
        // character. For "Geheim!" with key 3 the first pair is 3 and 8, and "G" (hex 47) with
        // mask 2 gives 45, so the first group is "3458". Sixteen pairs are enough for the longest
        // text, which has 13 characters.
        std::deque<uint32_t> script = {c.key};
        for (uint32_t i = 1; i <= 16; ++i) {
            script.push_back(3 * i % 16);
            script.push_back((7 * i + 1) % 16);
        }
        ScriptedRandom random(script);
        EXPECT_EQ(ScrambleText(c.text, true, random), c.scrambled) << c.text;
        EXPECT_EQ(ScrambleText(c.scrambled, false), c.text) << c.scrambled;
    }
}

TEST(ScrambleText, RoundTripsAndVaries) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    // Takes in all 256 byte values, so the round trip also covers control characters and NUL.
    const std::string everyAnsi = platform::text::cp1252ToUtf8(everyByte);
    for (const std::string& text : {everyAnsi, std::string("s3cret pass"), std::string("a")}) {
        const std::string once = ScrambleText(text, true);
        const size_t characters = platform::text::utf8ToCp1252(text).size();
        // Four digits for each character and four for the key, counted in Windows-1252 characters
        // rather than UTF-8 bytes.
        EXPECT_EQ(once.size(), 4 * (characters + 1));
        EXPECT_EQ(ScrambleText(once, false), text);
    }
    // The Chinese character has no place in Windows-1252 and is already lost when encoding, so "?"
    // comes back.
    EXPECT_EQ(ScrambleText(ScrambleText("\u4e2d x", true), false), "? x");
    const std::string empty = ScrambleText("", true);
    EXPECT_EQ(empty.size(), 4u);
    EXPECT_EQ(ScrambleText(empty, false), "");
    EXPECT_EQ(ScrambleText("", false), "");
    // Too short to hold the four digits of a key, so the result is empty.
    EXPECT_EQ(ScrambleText("AB", false), "");
    // New key every time: 20 scrambles of one password are not all equal.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) seen.insert(ScrambleText("passwort", true));
    EXPECT_GT(seen.size(), 1u);
    for (const auto& s : seen) {
        EXPECT_EQ(ScrambleText(s, false), "passwort");
        EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF"), std::string::npos) << s;
    }
}

TEST_F(TempDir, WriteFileTextKeepsOrReplaces) {
    const fs::path page = dir_ / "page.html";
    EXPECT_EQ(WriteFileText(page, "one \u20ac\n", 0), page);
    // The euro sign is three bytes in UTF-8 but the single byte 80 (hex) in the file.
    EXPECT_EQ(platform::testing::ReadFile(page), "one \x80\n");
    // Mode 1 keeps the existing file and returns the name really used, which callers need in order
    // to find their text again.
    EXPECT_EQ(WriteFileText(page, "two", 1), dir_ / "page(1).html");
    EXPECT_EQ(WriteFileText(page, "three", 1), dir_ / "page(2).html");
    EXPECT_EQ(platform::testing::ReadFile(page), "one \x80\n");
    EXPECT_EQ(platform::testing::ReadFile(dir_ / "page(2).html"), "three");
    EXPECT_EQ(WriteFileText(page, "four", 0), page);
    EXPECT_EQ(platform::testing::ReadFile(page), "four");

    const fs::path readme = dir_ / "README";
    WriteFileText(readme, "x", 1);
    // Without an extension the number is followed by a bare dot.
    EXPECT_EQ(WriteFileText(readme, "y", 1), dir_ / "README(1).");
    // The dot in the folder's name must not be mistaken for the start of an extension.
    fs::create_directory(dir_ / "v.1");
    WriteFileText(dir_ / "v.1" / "notes", "x", 0);
    EXPECT_EQ(WriteFileText(dir_ / "v.1" / "notes", "y", 1), dir_ / "v.1" / "notes(1).");

    // A planted link is replaced, never written through.
    const fs::path victim = dir_ / "victim";
    WriteFileText(victim, "precious", 0);
    fs::create_symlink(victim, dir_ / "link.html");
    WriteFileText(dir_ / "link.html", "page", 0);
    EXPECT_EQ(platform::testing::ReadFile(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(dir_ / "link.html"));

    EXPECT_THROW(WriteFileText(dir_ / "missing" / "x", "y", 0), std::system_error);
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(TempDir, ReadFileTextIsBytewise) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    { std::ofstream(dir_ / "all.bin", std::ios::binary) << all; }
    int32_t err = 0;
    const std::string text = ReadFileText(dir_ / "all.bin", err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(text.substr(0, 3), std::string("\0\1\2", 3));
    WriteFileText(dir_ / "copy.bin", text, 0);
    EXPECT_EQ(platform::testing::ReadFile(dir_ / "copy.bin"), all);

    // An arbitrary start value shows that a missing file leaves the error number untouched; it is
    // not reset to 0.
    err = 4711;
    EXPECT_EQ(ReadFileText(dir_ / "missing", err), "");
    EXPECT_EQ(err, 4711);
    // Root may read the file whatever its mode, so the check would fail there.
    if (::geteuid() != 0) {
        { std::ofstream(dir_ / "locked") << "x"; }
        ::chmod((dir_ / "locked").c_str(), 0);
        EXPECT_EQ(ReadFileText(dir_ / "locked", err), "");
        EXPECT_EQ(err, 70);
    }
}

TEST_F(TempDir, FileExists) {
    { std::ofstream(dir_ / "a.txt") << "x"; }
    { std::ofstream(dir_ / ".hidden") << "x"; }
    fs::create_directory(dir_ / "folder");
    const std::string d = dir_.string() + "/";
    // Only visible files count. "fold*" matches just a folder and ".h*" just a hidden file, so
    // both give false, while "*" finds a.txt.
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {
        {"", false},           {d + "a.txt", true},
        {d + "b.txt", false},  {d + ".hidden", false},
        {d + "folder", false}, {d + "*.txt", true},
        {d + "?.txt", true},   {d + "*.htm", false},
        {d + "*", true},       {d + ".h*", false},
        {d + "fold*", false},  {d + "nowhere/a.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
}

TEST(TextHelpers, SmallOnes) {
    EXPECT_EQ(HexDigits(255, 4), "00FF");
    // The width is a minimum: five digits are not cut to four.
    EXPECT_EQ(HexDigits(65536, 4), "10000");
    EXPECT_EQ(HexDigits(0, 0), "0");
    EXPECT_EQ(HexDigits(0xFFFFFFFF, 2), "FFFFFFFF");
    // A value outside the limits gives the default, not the nearer limit; the limits themselves
    // are allowed.
    EXPECT_EQ(LimitOrDefault(0, 1, 32767, 8080), 8080);
    EXPECT_EQ(LimitOrDefault(32767, 1, 32767, 8080), 32767);
    EXPECT_EQ(LimitOrDefault(32768, 1, 32767, 8080), 8080);
    EXPECT_EQ(LimitOrDefault(1, 1, 32767, 8080), 1);
    const std::pair<const char*, const char*> enclose[] = {{"(", "(x)"}, {"[", "[x]"}, {"{", "{x}"},
                                                           {"<", "<x>"}, {"'", "'x'"}, {"", "x"}};
    for (auto [opener, out] : enclose) EXPECT_EQ(Enclose("x", opener), out);
    EXPECT_EQ(PickText(1, {"a", "b"}), "b");
    EXPECT_EQ(PickText(2, {"a", "b"}), "");
    EXPECT_EQ(PickText(-1, {"a", "b"}), "");
    // Index 10 gives nothing although the list has an eleventh entry.
    EXPECT_EQ(PickText(10, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}), "");
    EXPECT_EQ(IfText("ja", true, "nein"), "ja");
    EXPECT_EQ(IfText("ja", false, "nein"), "nein");
    EXPECT_EQ(CutAtNul(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(CutAtNul("abc"), "abc");
}

TEST(TextHelpers, RandomLettersRoundToTheNearestCapital) {
    // Rnd = value / 2^24; code = Rnd * 25 + 65 rounded with halves to even.
    const uint32_t half = 1u << 23;    // Rnd 0.5 -> 77.5 -> 78 "N"
    const uint32_t fiftieth = 335544;  // just under Rnd 0.02 -> 65.49... -> "A"
    // In turn: 65 is "A", just under 65.5 is still "A", just over it is "B", the tie 77.5 goes to
    // the even 78 "N", and the largest draw comes just short of 90 and rounds to "Z".
    ScriptedRandom random({0, fiftieth, fiftieth + 1, half, (1u << 24) - 1});
    EXPECT_EQ(RandomLetters(5, random), "AABNZ");
    const std::string many = RandomLetters(200);
    EXPECT_EQ(many.size(), 200u);
    EXPECT_EQ(many.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
}
