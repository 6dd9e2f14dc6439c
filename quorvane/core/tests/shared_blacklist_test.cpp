#include "quorvane/core/shared_blacklist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "quorvane/core/list_files.h"
#include "quorvane/core/tests/model_log_fixture.h"
#include "quorvane/core/utils.h"

using namespace quorvane;
using ::testing::ElementsAre;

namespace {

class RecordingCheckList : public TCheckListItems {
  public:
    void BeginUpdate() override { ++updates; }
    void EndUpdate() override { --updates; }
    void Clear() override { items.clear(); }
    void AddItem(const std::string& text, bool checked) override {
        EXPECT_EQ(updates, 1) << "items added outside the update bracket";
        items.push_back((checked ? "[x] " : "[ ] ") + text);
    }
    std::vector<std::string> items;
    int updates = 0;
};

class SharedBlacklistTest : public testing_support::ModelLogTest {
  protected:
    void SetUp() override {
        ModelLogTest::SetUp();
        shared = (GetDataFolder() / "office list.txt").string();
        ASSERT_TRUE(WriteFileAtomically(shared,
                                        "[Blacklisted emails]\r\n\r\n"
                                        "spam@junk.example 36000\r\n"
                                        "!quiet@junk.example 0\r\n"
                                        "*@spam.example 0\r\n"
                                        "\r\n\r\n"
                                        "[Whitelisted emails]\r\n\r\n"
                                        "boss@office.example 36100\r\n"
                                        "*@office.example 0\r\n"));
        list.SetClock(&clock);
    }
    TSharedBlacklistInfo* info(const char* address) {
        const int i = list.IndexOfAddress(address);
        EXPECT_GE(i, 0) << address;
        return i < 0 ? nullptr : list.GetSharedInfo(i);
    }
    std::string shared;
    TSharedBlacklist list;
};

TEST_F(SharedBlacklistTest, UnchangedSharedEntriesAreNotWritten) {
    list.LoadSharedFile(shared);
    ASSERT_EQ(list.Count(), 5);
    const TSharedBlacklistInfo* boss = info("boss@office.example");
    EXPECT_TRUE(boss->IsShared);
    EXPECT_EQ(boss->SourceFile, shared);
    EXPECT_TRUE(boss->Whitelisted);
    EXPECT_EQ(boss->LastMatched, 36100);
    ASSERT_TRUE(boss->SharedOriginal);
    EXPECT_TRUE(boss->SharedOriginal->Whitelisted);
    EXPECT_FALSE(info("quiet@junk.example")->Enabled);
    EXPECT_FALSE(info("quiet@junk.example")->SharedOriginal->Enabled);

    list.AddEntry("mine@home.example", true, true);
    EXPECT_EQ(list.SaveToText(), "[Whitelisted emails]\r\n\r\nmine@home.example 0\r\n");
}

TEST_F(SharedBlacklistTest, AmendmentsRoundTripThroughTheUserFile) {
    list.LoadSharedFile(shared);
    list.SetEnabled(list.IndexOfAddress("spam@junk.example"), false);  // disabled
    list.DeleteEntry(list.IndexOfAddress("*@spam.example"));           // deleted
    list.AddEntry("boss@office.example", true, false);                 // moved to blacklist
    list.AddEntry("*@office.example", false, true);                    // disabled friend
    list.AddEntry("quiet@junk.example", true, true);                   // enabled, moved
    list.AddEntry("mine@home.example", true, false);                   // local
    list.SetLastMatched(list.IndexOfAddress("mine@home.example"), 36500);
    const std::string userText = list.SaveToText();
    EXPECT_EQ(userText,
              "[Blacklisted emails]\r\n\r\n"
              "mine@home.example 36500\r\n"
              "\r\n\r\n"
              "[Shared whitelist amendments]\r\n\r\n"
              "quiet@junk.example\r\n"
              "!*@office.example\r\n"
              "\r\n\r\n"
              "[Shared blacklist amendments]\r\n\r\n"
              "!spam@junk.example\r\n"
              "boss@office.example\r\n"
              "~*@spam.example\r\n");

    // Start-up again: shared file, then the user's file on top.
    const auto userFile = GetDataFolder() / "Blacklist.txt";
    list.SaveToFile(userFile);
    TSharedBlacklist again;
    again.SetClock(&clock);
    again.LoadSharedFile(shared);
    again.LoadFromFile(userFile);
    EXPECT_EQ(again.SaveToText(), userText);
    struct Expect {
        const char* address;
        bool shared, enabled, whitelisted, removed;
    } expected[] = {
        {"spam@junk.example", true, false, false, false},
        {"*@spam.example", true, false, false, true},
        {"boss@office.example", true, true, false, false},
        {"*@office.example", true, false, true, false},
        {"quiet@junk.example", true, true, true, false},
        {"mine@home.example", false, true, false, false},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.address);
        const TSharedBlacklistInfo* i = again.GetSharedInfo(again.IndexOfAddress(e.address));
        EXPECT_EQ(i->IsShared, e.shared);
        EXPECT_EQ(i->Enabled, e.enabled);
        EXPECT_EQ(i->Whitelisted, e.whitelisted);
        EXPECT_EQ(i->RemovedFromShared, e.removed);
    }
    EXPECT_EQ(again.GetSharedInfo(again.IndexOfAddress("mine@home.example"))->LastMatched, 36500);
}

TEST_F(SharedBlacklistTest, AmendmentLinesAndSections) {
    list.LoadSharedFile(shared);
    const int spam = list.IndexOfAddress("spam@junk.example");
    list.SetEnabled(spam, false);
    std::string section, line;
    list.FormatEntry(*list.GetSharedInfo(spam), section, line);
    EXPECT_EQ(section, "Shared blacklist amendments");
    EXPECT_EQ(line, "!spam@junk.example");
    list.DeleteEntry(spam);
    list.FormatEntry(*list.GetSharedInfo(spam), section, line);
    EXPECT_EQ(line, "~spam@junk.example");
    const int boss = list.IndexOfAddress("boss@office.example");
    list.SetEnabled(boss, false);
    list.FormatEntry(*list.GetSharedInfo(boss), section, line);
    EXPECT_EQ(section, "Shared whitelist amendments");
    EXPECT_EQ(line, "!boss@office.example");
    list.SetEnabled(boss, true);
    list.FormatEntry(*list.GetSharedInfo(boss), section, line);
    EXPECT_EQ(line, "");
}

TEST_F(SharedBlacklistTest, DeletedSharedEntryStaysButIsHiddenAndDoesNotMatch) {
    list.LoadSharedFile(shared);
    list.AddEntry("local@home.example", true, false);
    list.DeleteEntry(list.IndexOfAddress("spam@junk.example"));
    list.DeleteEntry(list.IndexOfAddress("local@home.example"));
    EXPECT_EQ(list.IndexOfAddress("local@home.example"), -1);  // a local entry goes
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.Match("spam@junk.example", false), bmNone);

    RecordingCheckList black, friends;
    black.items = {"stale"};
    list.FillCheckListBox(black, false);
    list.FillCheckListBox(friends, true);
    EXPECT_EQ(black.updates, 0);
    EXPECT_THAT(black.items,
                ElementsAre("[ ] quiet@junk.example (shared)", "[x] *@spam.example (shared)"));
    EXPECT_THAT(friends.items,
                ElementsAre("[x] boss@office.example (shared)", "[x] *@office.example (shared)"));
    // The check-list text finds its entry.
    EXPECT_EQ(list.IndexOfAddress("boss@office.example (shared)"),
              list.IndexOfAddress("boss@office.example"));
    EXPECT_EQ(list.IndexOfAddress(" (shared)"), -1);
    // A text with that ending is still its own entry, listed once.
    list.AddEntry("odd (shared)", true, false);
    list.AddEntry("odd (shared)", false, false);
    EXPECT_EQ(list.Count(), 6);

    // Adding the address again brings it back.
    list.AddEntry("spam@junk.example", true, false);
    EXPECT_FALSE(info("spam@junk.example")->RemovedFromShared);
    EXPECT_EQ(list.Match("spam@junk.example", false), bmBlacklist);

    EXPECT_THROW(list.DeleteEntry(list.Count()), EStringListError);
}

TEST_F(SharedBlacklistTest, AddressAlreadyListedKeepsItsOwnDay) {
    list.AddEntry("boss@office.example", false, true);
    list.SetLastMatched(0, 35000);
    list.LoadSharedFile(shared);
    const TSharedBlacklistInfo* boss = info("boss@office.example");
    EXPECT_TRUE(boss->IsShared);
    EXPECT_TRUE(boss->Enabled);
    EXPECT_FALSE(boss->Whitelisted);  // through the string-list Add: an enabled blacklist entry
    EXPECT_EQ(boss->LastMatched, 35000);
    EXPECT_TRUE(boss->SharedOriginal->Whitelisted);
    EXPECT_EQ(boss->SharedOriginal->LastMatched, 36100);
}

TEST_F(SharedBlacklistTest, AddressListedTwiceInTheSharedFileIsOneEntry) {
    ASSERT_TRUE(WriteFileAtomically(shared,
                                    "twice@junk.example 3\r\n[Whitelisted emails]\r\n"
                                    "twice@junk.example\r\n"));
    list.LoadSharedFile(shared);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.IsWhitelistEntry(0));
    EXPECT_EQ(list.GetSharedInfo(0)->LastMatched, 3);
}

TEST_F(SharedBlacklistTest, AmendmentOfAnAddressNoLongerSharedBecomesLocal) {
    list.LoadSharedFile(shared);
    list.LoadFromText(
        "[Shared blacklist amendments]\r\n~gone@junk.example\r\n!!old@junk.example\r\n"
        "[Shared whitelist amendments]\r\nnewpal@office.example\r\n");
    const TSharedBlacklistInfo* gone = info("gone@junk.example");
    EXPECT_FALSE(gone->IsShared);
    EXPECT_FALSE(gone->Enabled);
    EXPECT_FALSE(gone->RemovedFromShared);
    EXPECT_TRUE(info("newpal@office.example")->Whitelisted);
    EXPECT_FALSE(info("old@junk.example")->Enabled);

    RecordingCheckList black;
    list.FillCheckListBox(black, false);
    EXPECT_THAT(black.items, ::testing::Contains("[ ] gone@junk.example"));
    EXPECT_EQ(list.SaveToText(),
              "[Blacklisted emails]\r\n\r\n!gone@junk.example 0\r\n!old@junk.example 0\r\n"
              "\r\n\r\n"
              "[Whitelisted emails]\r\n\r\nnewpal@office.example 0\r\n");
}

TEST_F(SharedBlacklistTest, UnreadableSharedFileIsLogged) {
    const std::string missing = (GetDataFolder() / "absent.txt").string();
    list.AddEntry("mine@home.example", true, false);
    list.LoadSharedFile(missing);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_THAT(NewLogLines(),
                ElementsAre("[    Error    ] Failed to load shared blacklist file \"" + missing +
                            "\", Cannot open file \"" + missing + "\" (EListFileError)"));
}

TEST_F(SharedBlacklistTest, AssignCopiesTheSharedState) {
    list.LoadSharedFile(shared);
    list.DeleteEntry(list.IndexOfAddress("*@spam.example"));
    TSharedBlacklist copy;
    copy.Assign(list);
    EXPECT_EQ(copy.SaveToText(), list.SaveToText());
    const TSharedBlacklistInfo* c = copy.GetSharedInfo(copy.IndexOfAddress("*@spam.example"));
    EXPECT_TRUE(c->IsShared);
    EXPECT_TRUE(c->RemovedFromShared);
    EXPECT_EQ(c->SourceFile, shared);
    ASSERT_TRUE(c->SharedOriginal);
    EXPECT_NE(c->SharedOriginal.get(), info("*@spam.example")->SharedOriginal.get());
    EXPECT_TRUE(c->SharedOriginal->Enabled);

    // Switching the shared mark off drops the shared state.
    TSharedBlacklistInfo* mine = copy.GetSharedInfo(copy.IndexOfAddress("*@spam.example"));
    mine->SetShared(false);
    EXPECT_TRUE(mine->SourceFile.empty());
    EXPECT_FALSE(mine->RemovedFromShared);
    EXPECT_FALSE(mine->SharedOriginal);
}

}  // namespace
