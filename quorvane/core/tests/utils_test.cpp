/*
 * Checks the general helpers: dates and sizes as text, string handling, files, child processes,
 * waiting, registry trees, the random generator, Base64 and comma-separated lists. Most tests feed
 * fixed inputs to a function and compare exact results, often from a table that also fixes what
 * bad input gives. The tests that touch the disk work inside a temporary folder of their own. The
 * generator keeps its state between calls, so its test holds the lock while it seeds and draws.
 */
#include "quorvane/core/utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "quorvane/core/base64.h"
#include "quorvane/core/comma_text.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& p) {
    // The stream is a temporary, so the file is written and closed by the end of the statement and
    // is complete when the caller goes on. The folder must exist already.
    std::ofstream(p) << "x";
}

}  // namespace

// The time passed in is already local; the offset in minutes is only printed, not added. So -330
// becomes -0530, five hours and thirty minutes. The weekday is not part of the input and has to be
// worked out from the date.
TEST(UtilityDates, DateHeaderTextUsesEnglishNamesAndSignedOffset) {
    struct Case {
        TLocalDateTime local;
        int offset;
        const char* expected;
    } cases[] = {
        {{2003, 1, 5, 14, 3, 9}, 13 * 60, "Sun, 5 Jan 2003 14:03:09 +1300"},
        {{2002, 7, 1, 9, 0, 0}, 120, "Mon, 1 Jul 2002 09:00:00 +0200"},
        {{1999, 12, 31, 23, 59, 59}, -330, "Fri, 31 Dec 1999 23:59:59 -0530"},
        {{2024, 2, 29, 0, 0, 0}, 0, "Thu, 29 Feb 2024 00:00:00 +0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(RFC822DateTime(c.local, c.offset), c.expected);
}

TEST(UtilityDates, LocalDateTimeAppliesTheOffset) {
    using namespace std::chrono;
    // 2003-01-05 01:03:09 UTC is 14:03:09 in a zone 13 hours ahead.
    const auto when = sys_days(year(2003) / 1 / 5) + hours(1) + minutes(3) + seconds(9);
    const auto local = LocalDateTimeOf(when, 13 * 60);
    EXPECT_EQ(RFC822DateTime(local, 13 * 60), "Sun, 5 Jan 2003 14:03:09 +1300");
    platform::ports::FakeClock clock(when, 13 * 60);
    EXPECT_EQ(RFC822DateTime(clock), "Sun, 5 Jan 2003 14:03:09 +1300");
    // Two hours before 01:03:09 is 23:03:09 on the day before, so the offset has to carry into the
    // date and not just the hour.
    const auto west = LocalDateTimeOf(when, -120);
    EXPECT_EQ(west.Day, 4);
    EXPECT_EQ(west.Hour, 23);
}

TEST(UtilitySizes, FormatAndParseByteSizes) {
    // Sizes below one kilobyte, even 0, show as 1KB. From there on one decimal is kept: 1536 /
    // 1024 gives 1.5.
    EXPECT_EQ(FormatByteSize(0), "1KB");
    EXPECT_EQ(FormatByteSize(1023), "1KB");
    EXPECT_EQ(FormatByteSize(1536), "1.5KB");
    EXPECT_EQ(FormatByteSize(1048576), "1.0MB");
    EXPECT_EQ(FormatByteSize(5 * 1048576 + 524288), "5.5MB");

    // A result of 0 marks text that can't be read. The number needs a unit directly behind it, in
    // either case, and blanks are accepted only around the whole. 1.5MB is 1.5 * 1048576 =
    // 1572864, while "1.5 MB", a bare "7" and the unit GB give 0.
    struct Case {
        const char* text;
        int64_t bytes;
    } cases[] = {
        {"1.5MB", 1572864}, {"1.5 MB", 0},  {"100bytes", 100}, {"100Bytes", 100},
        {" 2kb ", 2048},    {"7", 0},       {"KB", 0},         {"1.2.3KB", 0},
        {"3GB", 0},         {"0.5kb", 512}, {".5KB", 512},     {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseByteSize(c.text), c.bytes) << c.text;
}

// 3725 splits into 3600 + 2 * 60 + 5. Parts that are zero are left out, "and" stands before the
// last part, and a part of one takes the singular. Zero and negative durations give the caller's
// own text.
TEST(UtilityTexts, DurationsJoinTheirParts) {
    struct Case {
        int64_t seconds;
        const char* expected;
    } cases[] = {
        {3725, "1 hour, 2 minutes and 5 seconds"},
        {3660, "1 hour and 1 minute"},
        {3605, "1 hour and 5 seconds"},
        {7200, "2 hours"},
        {61, "1 minute and 1 second"},
        {59, "59 seconds"},
        {0, "never"},
        {-5, "never"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds, "never"), c.expected);
}

TEST(UtilityTexts, SplittingTrimmingAndSuffixes) {
    auto r = SplitAtSeparator("::", "a::b::c", true);
    EXPECT_TRUE(r.Found);
    EXPECT_EQ(r.Head, "a");
    EXPECT_EQ(r.Tail, "b::c");
    // The flag picks the separator to cut at: true takes the first, false the last. Without a
    // separator the whole text lands in Head and Tail is empty.
    r = SplitAtSeparator("::", "a::b::c", false);
    EXPECT_EQ(r.Head, "a::b");
    EXPECT_EQ(r.Tail, "c");
    r = SplitAtSeparator("@", "nobody", true);
    EXPECT_FALSE(r.Found);
    EXPECT_EQ(r.Head, "nobody");
    EXPECT_EQ(r.Tail, "");

    // An empty character set stands for white space and line ends; a set that is given replaces
    // these rather than adding to them.
    EXPECT_EQ(TrimRightChars("abc\r\n \t", ""), "abc");
    EXPECT_EQ(TrimRightChars("a.b..", "."), "a.b");
    EXPECT_EQ(TrimRightChars("...", "."), "");

    // The suffix comes first and the text second. An empty suffix fits, and one longer than the
    // text does not.
    EXPECT_TRUE(EndsWith("", "abc"));
    EXPECT_TRUE(EndsWith("bc", "abc"));
    EXPECT_FALSE(EndsWith("BC", "abc"));
    EXPECT_FALSE(EndsWith("xabc", "abc"));
}

TEST(UtilityTexts, XorAndDigest) {
    // The shorter text counts as if padded with zero bytes, so the tail "XY" passes unchanged.
    // 0x61 ^ 1, 0x62 ^ 2 and 0x63 ^ 3 each give 0x60, the backquote.
    const std::string x = XorStrings("abc", std::string("\x01\x02\x03XY", 5));
    ASSERT_EQ(x.size(), 5u);
    EXPECT_EQ(x, "```XY");
    EXPECT_EQ(XorStrings("", "q"), "q");

    std::string out = "prefix";
    // The digest is appended to what out already holds, as 16 raw bytes and not as hex digits.
    MD5DigestBytes("abc", out);
    ASSERT_EQ(out.size(), 6u + 16u);
    // RFC 1321 test vector for "abc".
    static const unsigned char expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                               0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(out.substr(6), std::string(reinterpret_cast<const char*>(expected), 16));
}

TEST(UtilityTexts, EnvironmentExpansionAndClamp) {
    ::setenv("QUTILS_NAME", "value", 1);
    ::unsetenv("QUTILS_UNSET");
    // An unset name stays in the text with its percent signs, and so does a percent sign without a
    // partner.
    EXPECT_EQ(ExpandEnvironment("a%QUTILS_NAME%b%QUTILS_UNSET%c%"), "avalueb%QUTILS_UNSET%c%");
    EXPECT_EQ(ExpandEnvironment("100%% sure"), "100%% sure");
    int32_t v = 50;
    // The argument is changed in place and the new value is returned as well, so both are checked.
    EXPECT_EQ(ClampInteger(v, 1, 10), 10);
    EXPECT_EQ(v, 10);
    v = -3;
    EXPECT_EQ(ClampInteger(v, 1, 10), 1);
}

TEST(UtilityFiles, DeleteByMaskIgnoresCaseAndFolders) {
    platform::testing::TempDir tmp("qutils");
    Touch(tmp.path() / "socketlog1.txt");
    Touch(tmp.path() / "SocketLog22.TXT");
    Touch(tmp.path() / "socketlog.doc");
    Touch(tmp.path() / "other.txt");
    // The folder's name fits the mask, so it shows that only files are deleted and counted.
    fs::create_directory(tmp.path() / "socketlogdir.txt");
    EXPECT_EQ(DeleteFilesByMask(tmp.path() / "socketlog*.txt"), 2);
    EXPECT_FALSE(fs::exists(tmp.path() / "SocketLog22.TXT"));
    EXPECT_TRUE(fs::exists(tmp.path() / "socketlog.doc"));
    EXPECT_TRUE(fs::exists(tmp.path() / "other.txt"));
    EXPECT_TRUE(fs::exists(tmp.path() / "socketlogdir.txt"));
    // A folder that does not exist counts as nothing to delete and raises no error.
    EXPECT_EQ(DeleteFilesByMask(tmp.path() / "missing" / "*.txt"), 0);
}

TEST(UtilityFiles, MaskMatching) {
    EXPECT_TRUE(MatchesMask("abc", "a?c"));
    EXPECT_TRUE(MatchesMask("abc", "*"));
    EXPECT_TRUE(MatchesMask("a.b.c", "*.c"));
    EXPECT_FALSE(MatchesMask("abc", "a?"));
    // The text holds no "b", so there is no match. Trying the ways to share 200 characters among
    // 50 stars one by one would not finish in useful time.
    EXPECT_TRUE(MatchesMask(std::string(200, 'a'), std::string(50, '*') + "b*") == false);
}

TEST(UtilityFiles, AtomicWriteIsPrivateAndReplaces) {
    platform::testing::TempDir tmp("qutils");
    const auto file = tmp.path() / "data.txt";
    ASSERT_TRUE(WriteFileAtomically(file, "one"));
    ASSERT_TRUE(WriteFileAtomically(file, "two"));
    std::string content;
    ASSERT_TRUE(ReadWholeFile(file, content));
    EXPECT_EQ(content, "two");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    int files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(tmp.path())) ++files;
    // One file in the folder means that the two writes left no helper file beside the target.
    EXPECT_EQ(files, 1);
}

TEST(UtilityPrograms, RunProgramAndWaitTakesAnArgumentVector) {
    platform::testing::TempDir tmp("qutils");
    // The blanks and the semicolon are part of the file name. A shell would cut it into several
    // words and commands, and the file with this exact name would not appear.
    const auto marker = tmp.path() / "it ran; rm -rf x";
    // The argument reaches the program as one word, never through a shell.
    EXPECT_TRUE(RunProgramAndWait("touch", {marker.string()}));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(RunProgramAndWait(tmp.path() / "no-such-program", {}));
}

TEST(UtilityWaits, WaitWithMessagesWakesOnInputOrTimesOut) {
    TThreadInputSignal input;
    EXPECT_TRUE(WaitWithMessages(input, std::chrono::milliseconds(10)));
    // True means the time ran out, false that input came. The post may happen before the wait
    // starts; since it stays pending, the wait still sees it and the 20 seconds are only an upper
    // limit.
    std::thread poster([&] { input.post(); });
    EXPECT_FALSE(WaitWithMessages(input, std::chrono::seconds(20)));
    poster.join();
    // Waiting does not consume the input.
    EXPECT_TRUE(input.pending());
}

TEST(UtilityRegistry, DeleteKeyCompletelyRemovesTheTree) {
    platform::testing::TempDir tmp("qutils");
    auto store = platform::registry::Store::open(tmp.path() / "s.sqlite",
                                                 platform::registry::Store::Mode::ReadWrite);
    ASSERT_TRUE(store);
    store->write("software\\a\\b\\c", "v", platform::registry::Value::dword(1));
    store->write("software\\a", "w", platform::registry::Value::string("x"));
    store->write("software\\keep", "k", platform::registry::Value::string("y"));
    // An empty subkey would mean the root itself, so it is refused with an exception before
    // anything is removed.
    EXPECT_THROW(DeleteKeyCompletely(*store, "software", ""), std::logic_error);
    // "A" reaches the key written as "a", because key names ignore case. The second call further
    // down returns false as the key is gone by then.
    EXPECT_TRUE(DeleteKeyCompletely(*store, "software", "A"));
    EXPECT_FALSE(store->keyExists("software\\a"));
    EXPECT_TRUE(store->keyExists("software\\keep"));
    EXPECT_FALSE(DeleteKeyCompletely(*store, "software", "a"));
}

TEST(UtilityScrambler, MinimalStandardGenerator) {
    // The seed is shared state, so another user drawing between the seeding and the last draw
    // would shift the sequence.
    std::lock_guard lock(ScramblerLock());
    // Park and Miller: from seed 1 the 10000th state is 1043618065.
    ScramblerSetSeed(1);
    int32_t last = 0;
    // The states stay below 2147483647, so with that range the draw returns the state itself and
    // the last one can be compared directly.
    for (int i = 0; i < 10000; ++i) last = ScramblerNext(2147483647);
    EXPECT_EQ(last, 1043618065);
    ScramblerSetSeed(-1);
    // The first state from seed 1 is 16807, and 16807 % 100 is 7. Seed -1 and range -100 thus act
    // here like 1 and 100.
    EXPECT_EQ(ScramblerNext(-100), 16807 % 100);
}

TEST(Base64Codec, EncodeDecodeAndMalformedLengths) {
    EXPECT_EQ(Base64Encode("abc"), "YWJj");
    EXPECT_EQ(Base64Encode("ab"), "YWI=");
    EXPECT_EQ(Base64Encode("a"), "YQ==");
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Decode("YWJj"), "abc");
    EXPECT_EQ(Base64Decode("YWI="), "ab");
    EXPECT_EQ(Base64Decode("YQ=="), "a");
    EXPECT_EQ(Base64Decode(""), "");
    try {
        // Three characters are not a whole group of four, and the missing padding is not filled
        // in.
        Base64Decode("YWJ");
        FAIL() << "no exception";
    } catch (const EBase64Error& e) {
        EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
    }
    // Characters outside the alphabet count as "/".
    EXPECT_EQ(Base64Decode("////"), Base64Decode("!!!!"));
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // The lengths cover the three possible remainders by 3, and so none, one and two padding
    // signs: 255 is 85 * 3, 256 leaves one byte over and 254 leaves two.
    for (size_t len : {0u, 1u, 2u, 3u, 254u, 255u, 256u})
        EXPECT_EQ(Base64Decode(Base64Encode(all.substr(0, len))), all.substr(0, len));
}

TEST(CommaTextHelpers, WritesQuotingOnlyWhereNeeded) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ListToCommaText(V{"a", "b c", "d\"e", "f,g", ""}), "a,\"b c\",\"d\"\"e\",\"f,g\",");
    // A single empty item is written as a pair of quotes, because an empty text already means a
    // list with no items.
    EXPECT_EQ(ListToCommaText(V{""}), "\"\"");
    EXPECT_EQ(ListToCommaText(V{}), "");
    EXPECT_EQ(ListToCommaText(V{"tab\there"}), "\"tab\there\"");
}

TEST(CommaTextHelpers, ReadsQuotedUnquotedAndBlankSeparatedItems) {
    using V = std::vector<std::string>;
    // Blanks separate items as commas do, but two commas in a row give an empty item, while a
    // comma at the end adds none. A doubled quote inside quotes is one quote, an unclosed quote
    // runs to the end, and a zero byte ends the text.
    struct Case {
        std::string text;
        V items;
    } cases[] = {
        {"a,b", V{"a", "b"}},
        {"  a , b ", V{"a", "b"}},
        {"a b", V{"a", "b"}},
        {"a,", V{"a"}},
        {"a,,b", V{"a", "", "b"}},
        {",a", V{"", "a"}},
        {"\"x, y\",z", V{"x, y", "z"}},
        {"\"say \"\"hi\"\"\"", V{"say \"hi\""}},
        {"\"open", V{"open"}},
        {"\"\"", V{""}},
        {"", V{}},
        {std::string("a,b\0c", 5), V{"a", "b"}},
        {"\"Delete\", \"Bounce\", \"Blacklist\"", V{"Delete", "Bounce", "Blacklist"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CommaTextToList(c.text), c.items) << c.text;
    // The empty item comes first here and not last, since a comma at the end of the text yields no
    // item when read.
    const V round{"", "x y", "\"", ",", "plain", "\t"};
    EXPECT_EQ(CommaTextToList(ListToCommaText(round)), round);
}
