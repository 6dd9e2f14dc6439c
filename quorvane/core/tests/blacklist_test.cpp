/*
 * Exercises an address list that keeps blacklist and friends entries together, each with an
 * enabled flag, a wildcard flag and the day it last matched. Text goes in through the load calls
 * or AddEntry, is lower-cased and sorted, and is then read back by index, by address, by Match or
 * as saved text. Because the list sorts itself, positions move with every addition, so the tests
 * look an index up by address right before they use it. The fixture ties its list to a settable
 * clock, and a test that checks days or expiry relies on that clock and not on the real date.
 */
#include "quorvane/core/blacklist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>

#include "quorvane/core/list_files.h"
#include "quorvane/core/tests/model_log_fixture.h"
#include "quorvane/core/utils.h"

using namespace quorvane;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using namespace std::chrono;

// Days are counted from 30 December 1899 as day 0, which puts 1 January 1970 at 25569. Day 0 in an
// entry stands for "no match so far".
constexpr int kDay2000 = 36526;  // 1 January 2000

// Returns the addresses in list order, so a comparison with ElementsAre checks the sorting as well
// as the contents.
std::vector<std::string> texts(const TBlacklist& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Get(i));
    return out;
}

// Stands in for the check list control and writes each item down as one string, so order, text and
// tick are compared in one go.
class RecordingCheckList : public TCheckListItems {
  public:
    void Clear() override { items.clear(); }
    void AddItem(const std::string& text, bool checked) override {
        items.push_back((checked ? "[x] " : "[ ] ") + text);
    }
    // Starts with an item in it, so a fill that did not call Clear first would show up as an extra
    // element.
    std::vector<std::string> items{"stale item"};
};

class BlacklistTest : public testing_support::ModelLogTest {
  protected:
    void SetUp() override {
        // GoogleTest calls just the most derived SetUp, so the base class has to be set up by
        // hand, and before its clock is used.
        ModelLogTest::SetUp();
        // Noon keeps the date well away from midnight; a test that wants to cross a day boundary
        // sets the time itself.
        clock.set(system_clock::time_point(sys_days(year(2000) / January / 1)) + hours(12));
        // The list gets a pointer to the fixture's clock, so later changes to the clock are seen
        // without another SetClock call.
        list.SetClock(&clock);
    }
    TBlacklist list;
};

TEST_F(BlacklistTest, DayNumberIsTheLocalDate) {
    EXPECT_EQ(list.TodayDayNumber(), kDay2000);
    clock.set(system_clock::time_point(sys_days(year(1999) / December / 31)) +
              minutes(23 * 60 + 30));
    // 23:30 on 31 December is still day 36525 with no offset. The offset is in minutes: 60 of them
    // make it 00:30 on 1 January, day 36526, although the time point itself has not moved.
    EXPECT_EQ(list.TodayDayNumber(), kDay2000 - 1);
    clock.setUtcOffset(60);  // already the next day in local time
    EXPECT_EQ(list.TodayDayNumber(), kDay2000);
}

// Covers the line format: leading "!" and ";" marks disable an entry and are stripped however many
// there are, section names are matched in any case, and comment and empty lines add nothing. Lines
// ahead of the first section count as blacklist entries, and so does the line after the unknown
// section.
TEST_F(BlacklistTest, ReadsEntryLinesOfEachSection) {
    list.LoadFromText(
        "early@Before.Section 7\r\n"
        "// a comment line\r\n"
        "[Whitelisted emails]\r\n"
        "\r\n"
        "!!;Friend@Example.COM 12\r\n"
        "digits@example.com12\r\n"
        "[blacklisted emails]\r\n"
        ";spammer@junk.example\r\n"
        "*@junk.example 0\r\n"
        "[ Junk ]\r\n"
        "plain@other.example\r\n");
    // One expected entry: its address as stored, without marks or day, and the fields parsed from
    // the rest of the line.
    struct Expect {
        const char* text;
        bool enabled, whitelisted, wildcard;
        int lastMatched;
    };
    const Expect expected[] = {
        {"early@before.section", true, false, false, 7},
        {"friend@example.com", false, true, false, 12},
        {"digits@example.com12", true, true, false, 0},
        {"spammer@junk.example", false, false, false, 0},
        {"*@junk.example", true, false, true, 0},
        {"plain@other.example", true, false, false, 0},
    };
    // Six address lines give six entries, which also shows that section lines and the comment were
    // not taken for addresses.
    ASSERT_EQ(list.Count(), 6);
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.text);
        const int i = list.IndexOfAddress(e.text);
        ASSERT_GE(i, 0);
        const TBlacklistInfo* info = list.GetBlacklistInfo(i);
        EXPECT_EQ(info->Enabled, e.enabled);
        EXPECT_EQ(info->Whitelisted, e.whitelisted);
        EXPECT_EQ(info->IsWildcard, e.wildcard);
        EXPECT_EQ(info->LastMatched, e.lastMatched);
    }
    // Stored lower-cased, found in capitals.
    EXPECT_EQ(list.IndexOfAddress("  FRIEND@EXAMPLE.COM "),
              list.IndexOfAddress("friend@example.com"));
    // An address that is blank after trimming is not looked for and gives the same -1 as an
    // unknown one.
    EXPECT_EQ(list.IndexOfAddress("   "), -1);
}

// A line that opens with a bracket but does not close it is neither a section nor an address. It
// is dropped with a log line, and the section in force before it stays in force, so the friend
// below is still a friend. The logged text is in lower case because the line is lower-cased before
// it is parsed.
TEST_F(BlacklistTest, MalformedSectionLineIsLoggedAndKeepsTheSection) {
    list.LoadFromText("[Whitelisted emails]\r\n[Broken section\r\nfriend@example.com\r\n");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.IsWhitelistEntry(0));
    EXPECT_THAT(NewLogLines(),
                ElementsAre("[    Error    ] Invalid line in blacklist file: [broken section"));
}

// Both lines name the same address once case is ignored, so the second updates the entry of the
// first: the kind changes from blacklist to friends and "!" disables it.
TEST_F(BlacklistTest, LaterLineForTheSameAddressWins) {
    list.LoadFromText(
        "[Blacklisted emails]\r\nbob@example.com 40000\r\n"
        "[Whitelisted emails]\r\n!BOB@example.com\r\n");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.IsWhitelistEntry(0));
    EXPECT_FALSE(list.GetEnabled(0));
    EXPECT_EQ(list.GetBlacklistInfo(0)->LastMatched, 40000);  // kept: no day on the second line
}

// The number has twenty digits and does not fit even 64 bits. It must still be recognised as a day
// and cut from the address, otherwise the entry would be stored under a text that no sender can
// match. The day falls back to 0 and the following line is parsed as usual.
TEST_F(BlacklistTest, DayNumberTooLargeIsCutOffAsNeverMatched) {
    list.LoadFromText("huge@example.com 99999999999999999999\r\nnext@example.com 5\r\n");
    ASSERT_EQ(list.Count(), 2);
    const int i = list.IndexOfAddress("huge@example.com");
    ASSERT_GE(i, 0);
    EXPECT_EQ(list.GetBlacklistInfo(i)->LastMatched, 0);
    EXPECT_EQ(list.GetBlacklistInfo(list.IndexOfAddress("next@example.com"))->LastMatched, 5);
}

TEST_F(BlacklistTest, OrderByDomainThenLocalPartWithWildcardsLast) {
    for (const char* a : {"*@aaa.example", "zed@aaa.example", "amy@zzz.example", "bob@aaa.example",
                          "a?c@bbb.example", "aaa.example", "+@zzz.example"})
        list.AddEntry(a, true, false);
    EXPECT_THAT(texts(list),
                ElementsAre("aaa.example", "bob@aaa.example", "zed@aaa.example", "amy@zzz.example",
                            "*@aaa.example", "+@zzz.example", "a?c@bbb.example"));
    list.SetSortByDomain(false);
    EXPECT_THAT(texts(list),
                ElementsAre("aaa.example", "amy@zzz.example", "bob@aaa.example", "zed@aaa.example",
                            "*@aaa.example", "+@zzz.example", "a?c@bbb.example"));
    // Entries stay reachable after the re-sort.
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.IndexOfAddress(list.Get(i)), i);
}

TEST_F(BlacklistTest, TextsOfEqualOrderAreSeparateEntries) {
    // "example.com" and "@example.com" have the same domain and an empty
    // local part: equal in the order, but different addresses.
    list.AddEntry("example.com", true, false);
    // The insertion has to compare whole texts and not just the sort key, or this call would turn
    // the first entry into a friend instead of adding a second one.
    list.AddEntry("@example.com", true, true);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.IsBlacklistEntry(list.IndexOfAddress("example.com")));
    EXPECT_TRUE(list.IsWhitelistEntry(list.IndexOfAddress("@example.com")));
    // Saved and read again, they keep their order.
    TBlacklist reread;
    // The two entries are written in list order, one in each section. They come back in that order
    // only if loading puts a later line behind an earlier one of equal order.
    reread.LoadFromText(list.SaveToText());
    EXPECT_EQ(texts(reread), texts(list));
}

// Every entry's text and fields, in list order; also checks that each entry
// is found at its own index.
std::vector<std::string> entries(const TBlacklist& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) {
        const TBlacklistInfo* e = list.GetBlacklistInfo(i);
        // An address index that was not rebuilt after a bulk load or re-sort would fail here even
        // when the entries themselves are right.
        EXPECT_EQ(list.IndexOfAddress(e->Text), i) << e->Text;
        out.push_back(e->Text + (e->Enabled ? " on" : " off") + (e->Whitelisted ? " w " : " b ") +
                      (e->IsWildcard ? "* " : "") + std::to_string(e->LastMatched));
    }
    return out;
}

// Compares two ways to the same result: LoadFromText, which takes the whole text at once, and
// ParseLine, called for one line after another.
TEST_F(BlacklistTest, FileInAnyOrderLoadsLikeLinesAddedOneByOne) {
    // Lines in random order with repeated addresses (the later line wins),
    // texts of equal order ("x.example" and "@x.example"), wildcards,
    // disabled entries, days, both sections; read on top of entries already
    // held. The reference adds each line at its place as it comes.
    std::mt19937 rng(7);
    // Four domains and eight local parts make 32 addresses, so 150 lines are bound to repeat some
    // of them. "Mail.example" has a capital to bring lower-casing into play.
    const char* const domains[] = {"a.example", "b.example", "Mail.example", "x.example"};
    const char* const locals[] = {"", "@", "bob@", "ann@", "*@", "b?b@", "+@", "zoe@"};
    for (const bool byDomain : {true, false}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> lines;
            for (int i = 0; i < 150; ++i) {
                // About one line in five is disabled. About half carry a day from 36000 to 36099;
                // the others have none, so a repeated address must keep the day it got earlier.
                std::string line = rng() % 5 == 0 ? "!" : "";
                line += std::string(locals[rng() % 8]) + domains[rng() % 4];
                if (rng() % 2) line += " " + std::to_string(36000 + rng() % 100);
                lines.push_back(line);
            }
            // The split lies between 0 and 149, so the section line is always written. At 0 every
            // line belongs to the friends; otherwise the lines before it count as blacklist
            // entries without a heading.
            const size_t split = rng() % lines.size();
            TBlacklist bulk, reference;
            // Both lists start from the same two entries. "x.example" is among the addresses the
            // lines can produce, so loading may have to update an entry that was there before.
            for (TBlacklist* l : {&bulk, &reference}) {
                l->SetSortByDomain(byDomain);
                l->AddEntry("held@b.example", true, true);
                l->AddEntry("x.example", false, false);
            }
            std::string text;
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i == split) text += "[Whitelisted emails]\r\n";
                text += lines[i] + "\r\n";
                // ParseLine is called directly here, without the lower-casing that LoadFromText
                // does, so the line and the section name are passed in lower case.
                reference.ParseLine(LowerAscii(lines[i]),
                                    i < split ? "blacklisted emails" : "whitelisted emails");
            }
            bulk.LoadFromText(text);
            // Stops at the first difference, since later rounds would add nothing but noise. The
            // generator's seed is fixed, so the same round can be run again.
            ASSERT_EQ(entries(bulk), entries(reference)) << "round " << round;
            // The list stays usable for single additions afterwards.
            bulk.AddEntry("new@a.example", true, false);
            reference.AddEntry("new@a.example", true, false);
            ASSERT_EQ(entries(bulk), entries(reference));
        }
    }
}

// An address that trims to nothing is refused with -1. Adding a known address in another case
// updates the flags and returns its index, but leaves the day alone, so editing an entry does not
// restart its expiry.
TEST_F(BlacklistTest, AddEntryUpdatesAndKeepsTheDay) {
    EXPECT_EQ(list.AddEntry(" \t", true, false), -1);
    int i = list.AddEntry(" Bob@Example.com ", true, false);
    list.SetLastMatched(i, 40000);
    i = list.AddEntry("bob@example.com", false, true);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_FALSE(list.GetEnabled(i));
    EXPECT_TRUE(list.IsWhitelistEntry(i));
    EXPECT_EQ(list.GetBlacklistInfo(i)->LastMatched, 40000);
}

// The result is a set of bits: 1 for a blacklist hit, 2 for a friends hit, 3 for both and 0 for
// none. An enabled exact entry settles the matter alone; otherwise the enabled wildcards are tried
// and their kinds are combined.
TEST_F(BlacklistTest, MatchTable) {
    list.LoadFromText(
        "[Blacklisted emails]\r\n"
        "spam@both.example\r\n"
        "!off@plain.example\r\n"
        "*@both.example\r\n"
        "*@black.example\r\n"
        "!*@disabled.example\r\n"
        "*@plain.example\r\n"
        "[Whitelisted emails]\r\n"
        "pal@friends.example\r\n"
        "*@both.example\r\n"
        "+@friends.example\r\n");
    // "*@both.example" appears in both sections: one entry, the later section wins.
    list.AddEntry("*@both.example", true, false);
    // The call above has turned "*@both.example" back into a blacklist entry. This friends
    // wildcard overlaps it for names that begin with "b": "bill" meets both and gives 1 + 2 = 3,
    // while "ham" meets just the first and gives 1.
    list.AddEntry("b*@both.example", true, true);
    struct Case {
        const char* address;
        int expected;
    } cases[] = {
        {"spam@both.example", 1},    // exact blacklist entry beats both wildcards
        {"ham@both.example", 1},     // only the blacklist wildcard
        {"bill@both.example", 3},    // wildcards of both lists
        {"pal@friends.example", 2},  // exact friend
        {"x@friends.example", 2},
        {"@friends.example", 0},    // "+" needs one character
        {"off@plain.example", 1},   // disabled exact entry: the wildcard walk goes on
        {"a@disabled.example", 0},  // disabled wildcard
        {"someone@else.example", 0},
        {"  SPAM@Both.Example ", 1},  // exact lookup trims and lower-cases
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // With false as the second argument the entries stay as they are, so the cases cannot
        // influence each other.
        EXPECT_EQ(list.Match(c.address, false), c.expected);
    }
    TBlacklist empty;
    EXPECT_EQ(empty.Match("a@b.example", true), bmNone);
}

// The flag changes what is recorded and not what is returned: the same address gives 1 both times,
// and its day goes from 0 to today just in the second call.
TEST_F(BlacklistTest, MatchUpdatesLastMatchedOnlyWhenAsked) {
    list.AddEntry("bob@example.com", true, false);
    list.AddEntry("*@example.com", true, true);
    list.AddEntry("*@*", true, true);  // a second friends wildcard: not needed, not touched
    list.AddEntry("??@example.com", true, false);
    const auto day = [&](const char* a) {
        return list.GetBlacklistInfo(list.IndexOfAddress(a))->LastMatched;
    };
    EXPECT_EQ(list.Match("bob@example.com", false), 1);
    EXPECT_EQ(day("bob@example.com"), 0);
    EXPECT_EQ(list.Match("bob@example.com", true), 1);
    EXPECT_EQ(day("bob@example.com"), kDay2000);
    EXPECT_EQ(day("*@example.com"), 0);  // the exact match stops there

    EXPECT_EQ(list.Match("al@example.com", true), 3);
    EXPECT_EQ(day("??@example.com"), kDay2000);
    // The walk goes from the end: of the two friends wildcards only the
    // first one met counts.
    const bool starStarFirst = list.IndexOfAddress("*@*") > list.IndexOfAddress("*@example.com");
    EXPECT_EQ(day("*@*"), starStarFirst ? kDay2000 : 0);
    EXPECT_EQ(day("*@example.com"), starStarFirst ? 0 : kDay2000);
}

TEST_F(BlacklistTest, ExpireEntriesByKindAndAge) {
    const int today = kDay2000;
    list.AddEntry("oldfriend@example.com", true, true);
    list.AddEntry("newfriend@example.com", true, true);
    list.AddEntry("*@oldfriend.example", true, true);
    list.AddEntry("oldblack@example.com", true, false);
    list.AddEntry("*@oldblack.example", true, false);
    list.AddEntry("never@example.com", true, false);
    list.AddEntry("ancient@example.com", true, false);
    const auto set = [&](const char* a, int d) { list.SetLastMatched(list.IndexOfAddress(a), d); };
    set("oldfriend@example.com", today - 31);
    set("newfriend@example.com", today - 29);
    set("*@oldfriend.example", today - 31);
    set("oldblack@example.com", today - 31);
    set("*@oldblack.example", today - 31);
    set("ancient@example.com", 12);  // before 1970: never expires

    // Uses a copy because expiry removes entries, and the list itself is needed untouched for the
    // second part.
    TBlacklist copy;
    copy.Assign(list);
    copy.SetClock(&clock);
    copy.ExpireEntries(-1, -1, -1, -1);
    EXPECT_EQ(copy.Count(), list.Count());

    // Friends after 30 days, friend wildcards never, blacklist after 30 days,
    // black wildcards after 40.
    list.ExpireEntries(30, -1, 30, 40);
    EXPECT_THAT(texts(list),
                ElementsAre("ancient@example.com", "never@example.com", "newfriend@example.com",
                            "*@oldblack.example", "*@oldfriend.example"));
}

// The list order is amy, pal, zed and then the wildcard. As amy is a blacklist entry, that section
// is written first and collects the wildcard from the end of the list; pal and zed follow under
// the other heading.
TEST_F(BlacklistTest, SavesSectionsInOrderOfFirstOccurrence) {
    list.AddEntry("zed@zzz.example", true, true);
    list.AddEntry("amy@aaa.example", false, false);
    list.SetLastMatched(list.IndexOfAddress("amy@aaa.example"), 36000);
    list.AddEntry("*@spam.example", true, false);
    list.AddEntry("pal@mmm.example", true, true);
    // The day is written even when it is 0, and "!" marks a disabled entry. One empty line follows
    // a heading and two separate the sections.
    EXPECT_EQ(list.SaveToText(),
              "[Blacklisted emails]\r\n\r\n"
              "!amy@aaa.example 36000\r\n"
              "*@spam.example 0\r\n"
              "\r\n\r\n"
              "[Whitelisted emails]\r\n\r\n"
              "pal@mmm.example 0\r\n"
              "zed@zzz.example 0\r\n");

    // A section without entries gets no heading, and an empty list gives an empty text.
    TBlacklist friendsOnly;
    friendsOnly.AddEntry("pal@mmm.example", true, true);
    EXPECT_EQ(friendsOnly.SaveToText(), "[Whitelisted emails]\r\n\r\npal@mmm.example 0\r\n");
    EXPECT_EQ(TBlacklist().SaveToText(), "");

    // Streams carry the same text.
    std::stringstream stream;
    list.SaveToStream(stream);
    TBlacklist reread;
    reread.LoadFromStream(stream);
    EXPECT_EQ(reread.SaveToText(), list.SaveToText());
}

TEST_F(BlacklistTest, FileRoundTripIsPrivateAndAtomic) {
    const std::filesystem::path dir = GetDataFolder();
    const auto file = dir / "Blacklist.txt";
    list.LoadFromText(
        "[Whitelisted emails]\r\n!pal@example.com 36000\r\n*@friends.example 0\r\n"
        "[Blacklisted emails]\r\nspam@junk.example 35000\r\n");
    list.SaveToFile(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Read and write for the owner and nothing for group or others, because the file shows whom
    // the user corresponds with.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The new text must not leave a temporary file beside the target, so the folder may contain
    // nothing but the list file.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), file.filename()) << "left over: " << entry.path();

    TBlacklist reread;
    reread.LoadFromFile(file);
    EXPECT_EQ(reread.SaveToText(), list.SaveToText());
    // The fields are compared one by one as well, because the wildcard flag is not part of the
    // saved text and has to be worked out again from the address on loading.
    for (int i = 0; i < list.Count(); ++i) {
        const TBlacklistInfo* a = list.GetBlacklistInfo(i);
        const TBlacklistInfo* b = reread.GetBlacklistInfo(i);
        EXPECT_EQ(a->Text, b->Text);
        EXPECT_EQ(a->Enabled, b->Enabled);
        EXPECT_EQ(a->Whitelisted, b->Whitelisted);
        EXPECT_EQ(a->IsWildcard, b->IsWildcard);
        EXPECT_EQ(a->LastMatched, b->LastMatched);
    }

    // A missing file and a missing parent folder are both reported by EListFileError, so a caller
    // can handle reading and writing with one catch.
    EXPECT_THROW(reread.LoadFromFile(dir / "missing.txt"), EListFileError);
    EXPECT_THROW(list.SaveToFile(dir / "no such folder" / "x" / "\0bad"), EListFileError);
}

TEST_F(BlacklistTest, GarbledFileLoadsWhatItCan) {
    // Truncated in the middle of a line, with NUL bytes, stray bytes of an
    // older single-byte encoding and lone CR and LF line ends.
    const std::string garbled = std::string("[Whitelisted emails]\nfriend@example.com 36000\r") +
                                std::string("\0\0\x01junk\x02", 7) + "\r\n" +
                                "[Blacklisted emails\n"
                                "caf\xE9@example.com 3\r\n"
                                "spam@junk.example 35";
    list.LoadFromText(std::string(garbled));
    ASSERT_GE(list.IndexOfAddress("friend@example.com"), 0);
    EXPECT_TRUE(list.IsWhitelistEntry(list.IndexOfAddress("friend@example.com")));
    const int spam = list.IndexOfAddress("spam@junk.example");
    ASSERT_GE(spam, 0);
    // The last line has no line end and is still read, with its day.
    EXPECT_EQ(list.GetBlacklistInfo(spam)->LastMatched, 35);
    EXPECT_TRUE(list.IsWhitelistEntry(spam));  // the broken section line changed nothing

    // Read from a file, bytes that are not UTF-8 are taken as Windows-1252.
    const auto file = GetDataFolder() / "old.txt";
    ASSERT_TRUE(WriteFileAtomically(file, garbled));
    TBlacklist fromFile;
    fromFile.LoadFromFile(file);
    // The single byte E9 becomes the two UTF-8 bytes C3 A9. The conversion changes the text of an
    // address but not how the lines are split, so the count stays the same as for the direct load.
    EXPECT_GE(fromFile.IndexOfAddress("caf\xC3\xA9@example.com"), 0);
    EXPECT_EQ(fromFile.Count(), list.Count());
}

TEST_F(BlacklistTest, SetTextStrParsesEveryLineAsABlacklistEntry) {
    list.AddEntry("old@example.com", true, true);
    // The old friend is replaced and not merged with. Marks and days are still parsed, the empty
    // line is skipped, and the section line ends up as an address of its own, which makes two
    // entries.
    list.SetTextStr("!Bob@Example.com 40000\r\n[Whitelisted emails]\r\n\r\n");
    ASSERT_EQ(list.Count(), 2);
    const TBlacklistInfo* bob = list.GetBlacklistInfo(list.IndexOfAddress("bob@example.com"));
    EXPECT_FALSE(bob->Enabled);
    EXPECT_FALSE(bob->Whitelisted);
    EXPECT_EQ(bob->LastMatched, 40000);
    EXPECT_GE(list.IndexOfAddress("[whitelisted emails]"), 0);  // no sections here
}

TEST_F(BlacklistTest, IndexErrorsAndRefusedPut) {
    list.AddEntry("bob@example.com", true, false);
    // Checks the exact message. An exception of another type is not caught here and fails the test
    // by itself.
    const auto expectIndexError = [](auto&& call, const char* message) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const EStringListError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    };
    // The list has one entry, so 1 is the first index past the end.
    expectIndexError([&] { list.GetEnabled(1); }, "List index out of bounds (1)");
    expectIndexError([&] { list.SetEnabled(-1, true); }, "List index out of bounds (-1)");
    expectIndexError([&] { list.IsWhitelistEntry(5); }, "List index out of bounds (5)");
    expectIndexError([&] { list.SetLastMatched(1, 3); }, "List index out of bounds (1)");
    // Index 0 exists, yet Put is refused: the position follows from the text, so overwriting a
    // text in place could break the order.
    expectIndexError([&] { list.Put(0, "x@y.example"); },
                     "Operation not allowed on sorted string list");
}

TEST_F(BlacklistTest, AssignCopiesOrderAndEntryData) {
    list.SetSortByDomain(false);
    list.LoadFromText(
        "[Whitelisted emails]\r\n!pal@zzz.example 36000\r\nzed@aaa.example\r\n"
        "[Blacklisted emails]\r\n*@spam.example 35000\r\n");
    TBlacklist copy;
    copy.AddEntry("old@example.com", true, false);
    copy.Assign(list);
    EXPECT_FALSE(copy.SortByDomain());
    EXPECT_EQ(texts(copy), texts(list));
    EXPECT_EQ(copy.SaveToText(), list.SaveToText());
    EXPECT_EQ(copy.IndexOfAddress("old@example.com"), -1);
    // The copy sorts new entries by its own order.
    copy.AddEntry("bob@aaa.example", true, false);
    EXPECT_EQ(copy.Get(0), "bob@aaa.example");
}

// Each call picks one kind, wildcards included, in list order, and the tick shows the enabled
// flag. "zed" comes before "pal" because the default order looks at the domain first.
TEST_F(BlacklistTest, FillsCheckListsByKind) {
    list.LoadFromText(
        "[Whitelisted emails]\r\n!pal@zzz.example\r\nzed@aaa.example\r\n"
        "[Blacklisted emails]\r\n*@spam.example\r\n");
    RecordingCheckList friends, black;
    list.FillCheckListBox(friends, true);
    list.FillCheckListBox(black, false);
    EXPECT_THAT(friends.items, ElementsAre("[x] zed@aaa.example", "[ ] pal@zzz.example"));
    EXPECT_THAT(black.items, ElementsAre("[x] *@spam.example"));
}

}  // namespace
