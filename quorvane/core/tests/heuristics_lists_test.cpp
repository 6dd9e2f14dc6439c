// Judging with the user's real lists: the shared blacklist with local
// amendments, "Blacklist.txt" and "filters.txt" from tests/data/judging.
#include <gtest/gtest.h>

#include <chrono>

#include "quorvane/core/filters.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/shared_blacklist.h"
#include "quorvane/core/tests/judging_fixture.h"

using namespace quorvane;
using namespace quorvane::testing_support;

namespace {

constexpr uint8_t D = 1, B = 2, BL = 4, FL = 8;

class ListsJudgingTest : public JudgingTest {
  protected:
    void SetUp() override {
        JudgingTest::SetUp();
        // 10 January 2003 (day 37631); expiry after 200 days.
        clock.set(std::chrono::system_clock::from_time_t(1042200000));
        lists.SetClock(&clock);
        const std::string dir = std::string(TEST_DATA_DIR) + "/judging/";
        lists.LoadSharedFile(dir + "shared_blacklist.txt");
        lists.LoadFromFile(dir + "Blacklist.txt");
        lists.ExpireEntries(200, 200, 200, 200);
        filters.LoadFromFile(dir + "filters.txt");
        ASSERT_EQ(filters.Count(), 5);
    }
    // As the controller judges a fetched top.
    std::unique_ptr<THeuristicEmail> JudgeWithLists(const std::string& file) {
        auto m = std::make_unique<THeuristicEmail>();
        m->SetUIDL("uidl-" + file);
        m->SetMessage(account, 1, 100, ReadMessageLines(file));
        m->ApplyFilters(filters);
        m->CheckBlacklist(lists);
        m->SetAccountPrefs(accountFolder);
        return m;
    }

    TSharedBlacklist lists;
    TMessageFilterList filters;
};

struct ListCase {
    const char* file;
    const char* status;
    uint32_t colour;
    int spam;
    uint8_t carefulActions;
    uint8_t strongActions;
    bool visible;
};

std::ostream& operator<<(std::ostream& os, const ListCase& c) {
    return os << c.file;
}

const ListCase kListCases[] = {
    // An exact friends-list entry wins over a blacklist wildcard.
    {"list_friend.eml", "Friend", 0x006600, 0, FL, FL, true},
    {"list_wildcard_black.eml", "Blacklisted", 0x0054FF, 0, D | B | BL, D | B | BL, true},
    // Wildcards of both lists: treated as in neither.
    {"list_both_wildcards.eml", "Normal", 0x006600, 0, 0, 0, true},
    // Not matched for more than 200 days: expired at load.
    {"list_expired.eml", "Normal", 0x006600, 0, 0, 0, true},
    // A shared entry the user disabled, and one left as shared.
    {"list_shared_disabled.eml", "Normal", 0x006600, 0, 0, 0, true},
    {"list_shared.eml", "Blacklisted", 0x0054FF, 0, D | B | BL, D | B | BL, true},
    // AND: "is" (any case), "contains", "doesn't contain"; legitimate beats spam.
    {"filter_invoice.eml", "Invoice", 0x008000, 70, 0, 0, true},
    {"filter_invoice_unsub.eml", "Possible Spam", 0x007676, 70, 0, D | B | BL, true},
    // OR: a regular expression on the body, or "contains" on the return path.
    {"filter_lottery.eml", "Lottery scam", 0x0000FF, 0, D, D, false},
    {"filter_lottery_rp.eml", "Lottery scam", 0x0000FF, 0, D, D, false},
    // AND: "doesn't contain" an expression on To, an expression over the header.
    {"filter_not_for_me.eml", "Not for me", 0x808080, 0, B | BL, B | BL, true},
    // A friend matched by a filter that takes precedence and only deletes.
    {"filter_partner.eml", "Friend", 0x006600, 0, D | FL, D | FL, true},
};

class ListTable : public ListsJudgingTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListTable, JudgedWithLists) {
    const ListCase& c = GetParam();
    auto m = JudgeWithLists(c.file);
    EXPECT_EQ(m->GetStatusText(), c.status);
    EXPECT_EQ(m->StatusColour, c.colour) << std::hex << m->StatusColour;
    EXPECT_EQ(m->SpamProbability(), c.spam);
    EXPECT_EQ(m->VirusProbability(), 0);
    EXPECT_EQ(m->UpdateSuggestedActions(), c.carefulActions);
    EXPECT_EQ(m->IsVisible(), c.visible);
    SetHeuristicOptions(hsStrong, true, false, false, true);
    EXPECT_EQ(m->UpdateSuggestedActions(), c.strongActions);
}

INSTANTIATE_TEST_SUITE_P(Judging, ListTable, ::testing::ValuesIn(kListCases));

TEST_F(ListsJudgingTest, BothListsNoticeGivenOncePerMessage) {
    auto m = JudgeWithLists("list_both_wildcards.eml");
    m->CheckBlacklist(lists);
    ASSERT_EQ(digest.Entries.size(), 1u);
    EXPECT_EQ(digest.Entries[0].Error,
              "An email from joe@mixed.example has been matched by both a wildcard address in "
              "the blacklist, and a wildcard address in the friends list. Consequently this "
              "email is being treated as though it is in neither list. If you wish to give "
              "priority to one of the wildcards then create a filter for it and tick the "
              "precedence checkbox.\r\n\r\n(Note that regular expressions are not the same "
              "format as wildcard email addresses).");
    EXPECT_EQ(digest.Entries[0].Account, "Home");
    EXPECT_EQ(digest.Entries[0].Details, "");
    EXPECT_EQ(digest.Entries[0].Kind, 3);
    EXPECT_EQ(digest.Shown, 1);
    EXPECT_TRUE(m->StateFlags & msBothListsReported);

    // Another message of the sender: the digest refuses the duplicate, nothing shown.
    auto n = JudgeWithLists("list_both_wildcards.eml");
    EXPECT_EQ(digest.Entries.size(), 1u);
    EXPECT_EQ(digest.Shown, 1);
    EXPECT_TRUE(n->StateFlags & msBothListsReported);
}

TEST_F(ListsJudgingTest, MatchUpdatesTheDayAndListChangesApplyAgain) {
    auto m = JudgeWithLists("list_wildcard_black.eml");
    int i = lists.IndexOfAddress("*@spammy.example");
    ASSERT_GE(i, 0);
    EXPECT_EQ(lists.GetBlacklistInfo(i)->LastMatched, 37631);

    // The user moves the sender to the friends list; judging again follows.
    lists.AddEntry("sales@spammy.example", true, true);
    m->CheckBlacklist(lists);
    EXPECT_EQ(m->GetStatusText(), "Friend");
    EXPECT_EQ(m->SuggestedActions, FL);

    // The first enabled filter that matches wins; a change of filters clears the old result.
    auto f = JudgeWithLists("filter_lottery.eml");
    EXPECT_TRUE(f->HeuristicFlags & hfFiltered);
    filters.GetFilter(1)->Enabled = false;
    f->ApplyFilters(filters);
    EXPECT_FALSE(f->HeuristicFlags & hfFiltered);
    EXPECT_EQ(f->FilterStatusText, "");
    EXPECT_EQ(f->FilterColour, 0xFF0000u);
    EXPECT_EQ(f->FilterActions, 0);
    filters.GetFilter(3)->Enabled = true;  // no rules, AND: matches everything
    f->ApplyFilters(filters);
    EXPECT_EQ(f->FilterStatusText, "All");
}

}  // namespace
