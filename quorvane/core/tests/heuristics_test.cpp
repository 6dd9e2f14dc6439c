/*
 * Each test judges a fixture message, changes the result by hand and checks what follows from it.
 * The rules run first; the flags, filter fields, state bits or user marks a list, zone, filter or
 * user would have set are then written straight into the message, so each source can be tried
 * alone or combined. Tables drive the checks of status text, visibility and suggested actions,
 * where the order in which sources beat each other matters. The remaining tests follow one message
 * through marks, account changes, a zone lookup or copying. Options, ports and serial numbers are
 * global, so these tests rely on the fixture's SetUp and TearDown.
 */
#include "quorvane/core/heuristics.h"

#include <gtest/gtest.h>

#include "quorvane/core/log.h"
#include "quorvane/core/tests/judging_fixture.h"

using namespace quorvane;
using namespace quorvane::testing_support;

namespace {

// Bits of the suggested-action mask, written as plain numbers so that expected values stand apart
// from the fa constants the filters use. D | B | BL is 1 + 2 + 4 = 7.
constexpr uint8_t D = 1, B = 2, BL = 4, FL = 8, R = 0x10;

// Takes the "host (description)" form. For "bl.example.net (SpamCop)" the description is
// "SpamCop", the part that the status text quotes.
std::unique_ptr<TDNSBlacklist> zone(const char* text) {
    auto z = std::make_unique<TDNSBlacklist>();
    z->SetString(text);
    return z;
}

// Status text and colour from what the lists, zones, filters and the
// content check added on top of the rule results.
struct StatusCase {
    const char* name;
    const char* file;
    // ORed into the flags the rules gave; nothing is taken away.
    uint32_t addFlags;
    // Empty leaves the message's own filter text and colour alone.
    const char* filterText;
    uint8_t filterActions;
    // False with hfDNSBlacklisted set is the case of a listing whose zone is unknown; the text
    // then names a general "DNS blacklist server".
    bool withZone;
    const char* status;
    uint32_t colour;
};

// Rows come in pairs that fix who wins. A virus beats a friend, and a friend beats known spam and
// even a filter with precedence. Without precedence a filter's text still replaces the spam text
// and a zone listing, but gives way to the blacklist: hfFiltered with hfBlacklisted shows
// "Blacklisted" in 0x0054FF, not "Mine" in 0x123456.
const StatusCase kStatusCases[] = {
    {"friend", "normal.eml", hfFriend, "", 0, false, "Friend", 0x006600},
    {"friend_with_virus", "worm_flash.eml", hfFriend, "", 0, false, "Virus", 0x0000FF},
    {"known_spam", "normal.eml", hfKnownSpam, "", 0, false, "Known spam", 0x0054FF},
    {"friend_before_known_spam", "normal.eml", hfFriend | hfKnownSpam, "", 0, false, "Friend",
     0x006600},
    {"filter_precedence_over_spam", "adv_subject.eml", hfFiltered, "Mine", faTakesPrecedence, false,
     "Mine", 0x123456},
    {"filter_precedence_after_friend", "normal.eml", hfFiltered | hfFriend, "Mine",
     faTakesPrecedence, false, "Friend", 0x006600},
    {"filter_text_over_spam", "adv_subject.eml", hfFiltered, "Mine", 0, false, "Mine", 0x123456},
    {"blacklisted_over_filter", "normal.eml", hfFiltered | hfBlacklisted, "Mine", 0, false,
     "Blacklisted", 0x0054FF},
    {"zone_listed", "normal.eml", hfDNSBlacklisted, "", 0, true, "Origin blacklisted by SpamCop",
     0x0054FF},
    {"zone_listed_without_zone", "adv_subject.eml", hfDNSBlacklisted, "", 0, false,
     "Origin blacklisted by DNS blacklist server", 0x0054FF},
    {"filter_over_zone", "normal.eml", hfDNSBlacklisted | hfFiltered, "Mine", 0, true, "Mine",
     0x123456},
};

// WithParamInterface rather than TestWithParam, because JudgingTest already brings in the gtest
// base class and a second one would be ambiguous.
class StatusTable : public JudgingTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTable, StatusTextAndColour) {
    const StatusCase& c = GetParam();
    auto m = Judge(c.file);
    // Completes the computation first, so that the added flags go on top of the rule result.
    m->GetHeuristicFlags();
    m->HeuristicFlags |= c.addFlags;
    if (*c.filterText) {
        m->FilterStatusText = c.filterText;
        m->FilterColour = 0x123456;
    }
    m->FilterActions = c.filterActions;
    if (c.withZone) m->RBLMatchedBySite = zone("bl.example.net (SpamCop)");
    EXPECT_EQ(m->GetStatusText(), c.status);
    // The field is read directly, so GetStatusText() has to come first and leave the colour there;
    // a new message starts with 0xFF0000. The getter must agree with it.
    EXPECT_EQ(m->StatusColour, c.colour);
    EXPECT_EQ(m->GetStatusColor(), c.colour);
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite. A new row has to keep to that.
INSTANTIATE_TEST_SUITE_P(Judging, StatusTable, ::testing::ValuesIn(kStatusCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The text itself is covered by the table; here GetStatusText() is called only for the log line it
// writes on finding the flag without a zone.
TEST_F(JudgingTest, ListedWithoutZoneIsLogged) {
    auto m = Judge("normal.eml");
    m->GetHeuristicFlags();
    m->HeuristicFlags |= hfDNSBlacklisted;
    m->GetStatusText();
    auto lines = NewLogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[    Error    ] email is blackholed, but has no RBLMatchedBySite set"),
              lines.end());
}

// Ranks are found from the text alone. "  normal " gives 2 like "", so surrounding blanks and case
// don't count. A text that is no built-in status, such as the filter's "Mine", lands at 7, between
// zone listings at 6 and "Blacklisted" at 8.
TEST(StatusSortOrderTest, Ranks) {
    struct {
        const char* text;
        int rank;
    } cases[] = {
        {"Friend", 1},
        {"  normal ", 2},
        {"", 2},
        {"Possible Spam", 3},
        {"Chain letter", 4},
        {"Probably Spam", 5},
        {"MAPS RBL", 6},
        {"Origin blacklisted by SpamCop", 6},
        {"Mine", 7},
        {"Blacklisted", 8},
        {"Known spam", 9},
        {"Possible Virus", 10},
        {"Probable Virus", 11},
        {"Virus", 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(THeuristicEmail::StatusSortOrder(c.text), c.rank) << c.text;
    }
}

// Visibility under the options, the filter and the seen mark.
struct VisibleCase {
    const char* name;
    const char* file;
    uint32_t addFlags;
    uint8_t filterActions;
    bool displayFriends;
    bool displayKnownSpam;
    // Sets msSeen, which hides the message only when displayOld is false as well.
    bool seen;
    bool displayOld;
    bool showAll;
    bool visible;
};

// A filter's faHidden works on ordinary messages, but on a friend only together with
// faTakesPrecedence. Precedence also works the other way: without faHidden it shows a friend
// although friends are switched off. The virus row is both hidden by a filter and old, and stays
// visible; showAll overrides the same two reasons for a plain message.
const VisibleCase kVisibleCases[] = {
    {"plain", "normal.eml", 0, 0, true, false, false, true, false, true},
    {"hidden_by_filter", "normal.eml", hfFiltered, faHidden, true, false, false, true, false,
     false},
    {"virus_never_hidden", "exe_attachment.eml", hfFiltered, faHidden, true, false, true, false,
     false, true},
    {"known_spam_hidden", "normal.eml", hfKnownSpam, 0, true, false, false, true, false, false},
    {"known_spam_shown", "normal.eml", hfKnownSpam, 0, true, true, false, true, false, true},
    {"friend_beats_hidden", "normal.eml", hfFriend | hfFiltered, faHidden, true, false, false, true,
     false, true},
    {"precedence_hides_friend", "normal.eml", hfFriend | hfFiltered, faHidden | faTakesPrecedence,
     true, false, false, true, false, false},
    {"friends_not_displayed", "normal.eml", hfFriend, 0, false, false, false, true, false, false},
    {"precedence_shows_friend", "normal.eml", hfFriend | hfFiltered, faTakesPrecedence, false,
     false, false, true, false, true},
    {"old_hidden", "normal.eml", 0, 0, true, false, true, false, false, false},
    {"old_shown", "normal.eml", 0, 0, true, false, true, true, false, true},
    {"show_all", "normal.eml", hfFiltered, faHidden, true, false, true, false, true, true},
};

class VisibleTable : public JudgingTest, public ::testing::WithParamInterface<VisibleCase> {};

TEST_P(VisibleTable, Visibility) {
    const VisibleCase& c = GetParam();
    SetHeuristicOptions(hsCareful, true, false, c.displayKnownSpam, c.displayFriends);
    // A toggle, not a setter: it turns showing all on only if it was off before.
    if (c.showAll) ToggleShowAllEmails();
    preferences.OldEmails = c.displayOld;
    auto m = Judge(c.file);
    m->GetHeuristicFlags();
    m->HeuristicFlags |= c.addFlags;
    m->FilterActions = c.filterActions;
    if (c.seen) m->SetStateFlags(msSeen);
    EXPECT_EQ(m->IsVisible(), c.visible);
}

INSTANTIATE_TEST_SUITE_P(Judging, VisibleTable, ::testing::ValuesIn(kVisibleCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Uses the real preferences class instead of the fake. The value is changed after fromTree was
// built, so the class has to look in the tree at each call and not keep a copy.
TEST_F(JudgingTest, OldEmailsPreferenceFromTheTree) {
    TPrefs root;
    TPrefsJudgingPreferences fromTree(root);
    EXPECT_TRUE(fromTree.DisplayOldEmails());  // default
    root.SetOrAddPref("Display old emails", false);
    EXPECT_FALSE(fromTree.DisplayOldEmails());
}

// Precedence changes the outcome in two ways. A precedence filter that only deletes ends a
// friend's legitimacy, while delete with bounce or blacklist leaves it. faLegitimate alone doesn't
// outweigh hfBlacklisted, but with faTakesPrecedence it does.
TEST_F(JudgingTest, LegitimateFriendAndFilterPrecedence) {
    struct {
        uint32_t flags;
        uint8_t actions;
        bool legit;
    } cases[] = {
        {hfFriend, 0, true},
        {hfFriend | hfFiltered, faTakesPrecedence | faDelete, false},
        {hfFriend | hfFiltered, faTakesPrecedence | faDelete | faBounce, true},
        {hfFriend | hfFiltered, faTakesPrecedence | faDelete | faBlacklist, true},
        {hfBlacklisted | hfFiltered, faLegitimate, false},
        {hfBlacklisted | hfFiltered, faLegitimate | faTakesPrecedence, true},
        {hfFiltered, faLegitimate, true},
    };
    for (const auto& c : cases) {
        auto m = Judge("normal.eml");
        m->GetHeuristicFlags();
        m->HeuristicFlags |= c.flags;
        m->FilterActions = c.actions;
        EXPECT_EQ(m->IsLegitimate(), c.legit) << std::hex << c.flags << " " << int(c.actions);
    }
}

// Both messages are friends, so only the virus percentage can make the difference: 69 lies above
// the limit and 20 below it.
TEST_F(JudgingTest, LegitimateNeedsVirusBelowFifty) {
    auto m = Judge("exe_attachment.eml");  // virus 69
    m->HeuristicFlags |= hfFriend;
    EXPECT_FALSE(m->IsLegitimate());
    auto n = Judge("html_javascript.eml");  // virus 20
    n->HeuristicFlags |= hfFriend;
    EXPECT_TRUE(n->IsLegitimate());
}

// Suggestions for what the lists and zones said.
struct SuggestCase {
    const char* name;
    uint32_t addFlags;
    uint8_t filterActions;
    // The answer of the fake bounce check, which becomes msCanBounce when the account is set.
    bool canBounce;
    bool bounceBlacklisted;
    // Extra state bits, added to those the account set.
    uint16_t state;
    uint8_t actions;
};

// A bounce for a listed sender needs three things: the option, an account that can bounce, and no
// earlier bounce, whether done or failed. If one is missing, 7 drops to 5, which is D | BL. A
// filter's own faBounce skips the account check but still isn't repeated after msBounced. Known
// spam suggests deletion only, and a legitimate filter with precedence empties the mask.
const SuggestCase kSuggestCases[] = {
    {"blacklisted", hfBlacklisted, 0, true, true, 0, D | B | BL},
    {"blacklisted_no_bounce_option", hfBlacklisted, 0, true, false, 0, D | BL},
    {"blacklisted_account_cannot_bounce", hfBlacklisted, 0, false, true, 0, D | BL},
    {"blacklisted_already_bounced", hfBlacklisted, 0, true, true, msBounced, D | BL},
    {"blacklisted_bounce_failed", hfBlacklisted, 0, true, true, msBounceFailed, D | BL},
    {"zone_listed", hfDNSBlacklisted, 0, true, true, 0, D | B | BL},
    {"known_spam", hfKnownSpam, 0, true, true, 0, D},
    {"friend", hfFriend, 0, true, true, 0, FL},
    {"friend_ignores_filter", hfFriend | hfFiltered, faDelete | faBlacklist, true, true, 0, FL},
    {"friend_precedence_filter", hfFriend | hfFiltered, faDelete | faTakesPrecedence, true, true, 0,
     D | FL},
    {"filter_actions", hfFiltered, faDelete | faBounce | faBlacklist, true, true, 0, D | B | BL},
    {"filter_bounce_even_without_account", hfFiltered, faBounce, false, true, 0, B},
    {"filter_bounce_not_twice", hfFiltered, faBounce, true, true, msBounced, 0},
    {"legitimate_filter_over_blacklist", hfBlacklisted | hfFiltered,
     faLegitimate | faTakesPrecedence, true, true, 0, 0},
};

class SuggestTable : public JudgingTest, public ::testing::WithParamInterface<SuggestCase> {};

TEST_P(SuggestTable, SuggestedActions) {
    const SuggestCase& c = GetParam();
    SetHeuristicOptions(hsCareful, c.bounceBlacklisted, false, false, true);
    // Must be set before Judge(), since the account check runs inside it through
    // SetAccountPrefs(); a later change would go unnoticed.
    bounce.Allow = c.canBounce;
    auto m = Judge("normal.eml");
    m->GetHeuristicFlags();
    m->HeuristicFlags |= c.addFlags;
    m->FilterActions = c.filterActions;
    // The old bits are passed along because the call takes the whole set. Without them msCanBounce
    // would be lost, and the rows expecting B for a listed sender would fail.
    m->SetStateFlags(static_cast<uint16_t>(m->StateFlags | c.state));
    EXPECT_EQ(m->UpdateSuggestedActions(), c.actions);
    EXPECT_EQ(m->SuggestedActions, c.actions);
}

INSTANTIATE_TEST_SUITE_P(Judging, SuggestTable, ::testing::ValuesIn(kSuggestCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// With a sender, hfBlacklisted would suggest D | B | BL. Here there is neither a From nor a
// Reply-To line, so there is no address to bounce to or to blacklist.
TEST_F(JudgingTest, NoSenderNoListSuggestions) {
    auto m = JudgeLines({"To: b@example.com", "Subject: ADV: x", "", "body"});
    EXPECT_EQ(m->SpamProbability(), 99);
    m->HeuristicFlags |= hfBlacklisted;
    // No sender address and no reply address: only deletion.
    EXPECT_EQ(m->UpdateSuggestedActions(), D);
    // The fake allows bouncing, so the reason given comes from the missing address and not from
    // the account.
    EXPECT_EQ(m->GetBounceProblem(), "The address this email has come from is forged or missing");
}

// One OnMarkChange call, with the arguments in their order. The defaulted comparison lets whole
// vectors be compared, so a missing, extra or misplaced call fails too.
struct Announcement {
    bool on, byUser, friendsList;
    bool operator==(const Announcement&) const = default;
};

// A mark has three values: 0 when the user has said nothing, 1 when set and 2 when cleared by the
// user. Setting the blacklist mark returns the friends-list mark to 0, not 2, and that isn't
// announced. Announcements with byUser false come from the suggestion and not from the mark
// itself.
TEST_F(JudgingTest, UserMarksAndAnnouncements) {
    auto m = Judge("normal.eml");
    std::vector<Announcement> said;
    m->OnMarkChange = [&](THeuristicEmail&, bool on, bool byUser, bool friendsList) {
        said.push_back({on, byUser, friendsList});
    };
    m->SetUserMark(maFriendsList);
    EXPECT_EQ(m->SuggestedActions, FL);
    m->SetUserMark(maBlacklist);  // clears the friends-list mark, suggestions untouched
    EXPECT_EQ(m->UserMarks[maFriendsList], 0);
    EXPECT_EQ(m->UserMarks[maBlacklist], 1);
    EXPECT_EQ(m->SuggestedActions, FL);
    // The user's mark counts like a blacklisted sender, so deletion and bounce come with it. This
    // update is also what adds the {true, false, false} entry.
    EXPECT_EQ(m->UpdateSuggestedActions(), D | B | BL);
    m->SetUserMark(maBlacklist);  // already set: no second announcement
    m->ClearUserMark(maBlacklist);
    m->ClearUserMark(maBlacklist);
    // Stays 2 after the second clearing, which is no change and so isn't announced.
    EXPECT_EQ(m->UserMarks[maBlacklist], 2);
    m->SetUserMark(maReport);
    EXPECT_EQ(m->SuggestedActions, D | R);
    m->ClearUserMark(maDelete);
    // Reporting brought deletion along: D | R is 0x11. Clearing the delete mark takes out that one
    // bit and leaves 0x10.
    EXPECT_EQ(m->SuggestedActions, R);
    // The user's blacklist mark made a bounce, so the heuristic suggestion
    // went on; clearing the mark withdrew it at the next update.
    EXPECT_EQ(said, (std::vector<Announcement>{{true, true, true},
                                               {true, true, false},
                                               {true, false, false},
                                               {false, true, false},
                                               {false, false, false}}));
    EXPECT_FALSE(m->BlacklistSuggested);
}

TEST_F(JudgingTest, HeuristicBlacklistSuggestionIsAnnouncedOnChange) {
    auto m = Judge("normal.eml");
    std::vector<Announcement> said;
    m->OnMarkChange = [&](THeuristicEmail&, bool on, bool byUser, bool friendsList) {
        said.push_back({on, byUser, friendsList});
    };
    m->HeuristicFlags |= hfBlacklisted;
    m->UpdateSuggestedActions();
    // The second update finds the suggestion already made and must stay silent; only a change from
    // or to suggested is announced.
    m->UpdateSuggestedActions();
    EXPECT_TRUE(m->BlacklistSuggested);
    m->HeuristicFlags &= ~hfBlacklisted;
    m->UpdateSuggestedActions();
    EXPECT_FALSE(m->BlacklistSuggested);
    EXPECT_EQ(said, (std::vector<Announcement>{{true, false, false}, {false, false, false}}));

    // Another message of the same sender was suggested: this one is too.
    m->SameSenderSuggested = true;
    // Only the blacklist suggestion carries over from the other message. Deletion and bounce would
    // need a reason in this message itself.
    EXPECT_EQ(m->UpdateSuggestedActions(), BL);
}

// The mark is a request that is used up when the bounce happens. What counts is msBounced going
// from unset to set: the first SetStateFlags() resets the mark to 0, while the second finds the
// bit already there and keeps the new mark.
TEST_F(JudgingTest, BounceMarkReturnsWhenBounced) {
    auto m = Judge("normal.eml");
    m->SetUserMark(maBounce);
    EXPECT_EQ(m->SuggestedActions, D | B | BL);
    m->SetStateFlags(msCanBounce | msBounced);
    EXPECT_EQ(m->UserMarks[maBounce], 0);
    m->SetUserMark(maBounce);
    m->SetStateFlags(msCanBounce | msBounced | msSeen);  // not newly bounced
    EXPECT_EQ(m->UserMarks[maBounce], 1);
}

TEST_F(JudgingTest, AccountPreferences) {
    auto m = Judge("normal.eml");
    EXPECT_EQ(m->AccountFolder, "acc1");
    EXPECT_EQ(m->AccountName, "Home");
    EXPECT_TRUE(m->StateFlags & msCanBounce);
    EXPECT_EQ(m->GetBounceProblem(), "");

    bounce.Allow = false;
    // A number where the name should be text. The message keeps the name it had, and the user gets
    // one box with the warning W352.
    accountFolder->SetPref("name", 7);
    // Changing the fake or the folder has no effect on the message until the account is set again.
    m->SetAccountPrefs(accountFolder);
    EXPECT_EQ(m->AccountName, "Home");  // not a string: kept
    EXPECT_FALSE(m->StateFlags & msCanBounce);
    EXPECT_EQ(m->GetBounceProblem(), "no SMTP server");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].text.find("W352"), std::string::npos);

    // No folder means no account: key and name are both emptied, unlike the wrong type above,
    // which kept the name.
    m->SetAccountPrefs(nullptr);
    EXPECT_EQ(m->AccountFolder, "");
    EXPECT_EQ(m->AccountName, "");
}

TEST_F(JudgingTest, DnsBlacklistLookupRoundTrip) {
    // Global, so it is switched off again below once the results are in.
    ExtendedLogging = true;
    auto m = Judge("normal.eml");
    int changes = 0;
    m->OnChange = [&](THeuristicEmail&) { ++changes; };
    EXPECT_FALSE(m->RBLLookupStarted());
    m->RequestRBLLookup();
    // The fixture's port fills rbl when it creates the queue. An ASSERT, because the next line
    // dereferences it.
    ASSERT_NE(rbl, nullptr);
    EXPECT_EQ(rbl->Waiting, std::vector<THeuristicEmail*>{m.get()});
    EXPECT_EQ(m->RBLState, rblRequested | rblQueued);
    EXPECT_TRUE(m->RBLLookupStarted());

    // A copy made while the lookup is pending asks again at its next computation.
    THeuristicEmail copy;
    copy.Assign(*m);
    // The queued bit isn't copied, since the queue holds the address of m and not of the copy. The
    // requested bit is, and makes the copy queue itself when it is computed.
    EXPECT_EQ(copy.RBLState, rblRequested);
    copy.Computed = false;
    copy.GetHeuristicFlags();
    EXPECT_EQ(rbl->Waiting.size(), 2u);

    m->SetRBLResult(rblFail);
    EXPECT_TRUE(m->HeuristicFlags & hfDNSBlacklisted);
    // The answer replaces the queued bit; the requested bit stays.
    EXPECT_EQ(m->RBLState, rblRequested | rblAnswered);
    EXPECT_EQ(changes, 1);
    m->SetRBLResult(rblPass);  // no result clears it
    EXPECT_TRUE(m->HeuristicFlags & hfDNSBlacklisted);
    m->SetKivoResult(true);
    // Both answers are given before the flag is read, so the mark has to outlast the second one.
    m->SetKivoResult(false);
    EXPECT_TRUE(m->HeuristicFlags & hfKnownSpam);
    ExtendedLogging = false;

    auto lines = NewLogLines();
    for (const char* expected :
         {"[DNS Blacklist] received RBL result for 'Lunch on Friday': Fail",
          "[DNS Blacklist] received RBL result for 'Lunch on Friday': Pass",
          "[Kivo database] received Kivo result for 'Lunch on Friday': Pass",
          "[Kivo database] received Kivo result for 'Lunch on Friday': Fail"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    // The queue holds bare pointers, so a message has to withdraw itself when it is destroyed. The
    // copy queued separately and must remain.
    m.reset();  // a freed message leaves the waiting list
    EXPECT_EQ(rbl->Waiting, std::vector<THeuristicEmail*>{&copy});
}

TEST_F(JudgingTest, AssignCopiesTheJudgement) {
    auto m = Judge("adv_subject.eml");
    // Forces the judgement, so that there is a computed result to copy.
    m->GetStatusText();
    m->RBLMatchedBySite = zone("bl.example.net (SpamCop)");
    m->FilterStatusText = "Mine";
    m->UserMarks[maDelete] = 2;
    // Gives the source a bounce problem; otherwise the empty one in the copy would prove nothing.
    bounce.Allow = false;
    m->SetAccountPrefs(accountFolder);
    ASSERT_EQ(m->BounceProblem, "no SMTP server");

    auto copy = m->Clone();
    auto* c = dynamic_cast<THeuristicEmail*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Serial, m->Serial);
    EXPECT_TRUE(c->Computed);
    EXPECT_EQ(c->SpamPercent, 99);
    EXPECT_EQ(c->FilterStatusText, "Mine");
    EXPECT_EQ(c->UserMarks[maDelete], 2);
    EXPECT_EQ(c->AccountName, "Home");
    EXPECT_EQ(c->BounceProblem, "");  // not copied
    ASSERT_NE(c->RBLMatchedBySite, nullptr);
    // Each message owns its zone, so the copy needs an object of its own with the same content.
    EXPECT_NE(c->RBLMatchedBySite.get(), m->RBLMatchedBySite.get());
    EXPECT_EQ(c->RBLMatchedBySite->Description(), "SpamCop");

    // From a plain parsed message only the parse and "not computed".
    TPOPMsg plain;
    plain.Assign(*m);
    // The kind of the source decides how much is taken over. A plain message has no judgement, so
    // the old one is marked as outdated, while the filter text from the earlier copy stays.
    c->Assign(plain);
    EXPECT_FALSE(c->Computed);
    EXPECT_EQ(c->FilterStatusText, "Mine");
}

// The counter is kept in the global options, which SetUp() resets; without that the numbers would
// depend on the tests run before.
TEST_F(JudgingTest, SerialsRunFromOne) {
    THeuristicEmail a, b;
    EXPECT_EQ(a.Serial, 1);
    EXPECT_EQ(b.Serial, 2);
    EXPECT_EQ(HeuristicOptions().NextSerial, 3);
    // -1 stands for "not known yet", to be told apart from a real 0.
    EXPECT_EQ(a.Size, -1);
    EXPECT_EQ(a.SpamPercent, -1);
    EXPECT_EQ(a.StatusColour, 0xFF0000u);
}

}  // namespace
