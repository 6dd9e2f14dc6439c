// The rows of the messages' debug table.
#include "quorvane/ui/controller/debug_table.h"

#include <gtest/gtest.h>

#include <memory>

#include "quorvane/core/heuristic_list.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/sessions/pop3.h"

using namespace quorvane;

namespace {

// The percentages stay unset here: a message that Judge has not touched still has SpamPercent at
// -1, which the last test relies on.
std::shared_ptr<THeuristicEmail> DebugMessage(int number, const std::string& subject) {
    auto m = std::make_shared<THeuristicEmail>();
    TMailSessionPOP3AccountInfo info;
    info.AccountKey = "acc";
    m->SetUIDL("u" + std::to_string(number));
    m->SetMessage(info, number, 100,
                  {"From: Ann <ann@example.org>", "To: bob@example.org", "Subject: " + subject, "",
                   "Hello Bob,", "see you tomorrow."});
    return m;
}

// Judged by hand: the rule tests do not run again.
void Judge(THeuristicEmail& m, uint32_t flags, int spam, int chain, int virus) {
    // Set together with the percentages, so that building a row takes the numbers below as current
    // instead of replacing them.
    m.Computed = true;
    m.HeuristicFlags = flags;
    m.SpamPercent = spam;
    m.ChainLetterPercent = chain;
    m.VirusPercent = virus;
}

}  // namespace

TEST(DebugTableTest, MessageWithoutFlagsShowsBlanksOfTheFullLabelWidths) {
    auto m = DebugMessage(7, "Lunch");
    Judge(*m, 0, 0, 0, 0);
    const auto row = DebugRowTexts(*m);
    EXPECT_EQ(row[0], "Lunch");
    // "Del Bounce BList WList Conf Loaded " and the 17 heuristic labels.
    EXPECT_EQ(row[1], std::string(35, ' '));
    // Each label counts with its trailing blank: 3+3+5+4+3+4+4+4+4+5+6+6+4+4+5+3+5 = 72. An unset
    // label leaves its full width in blanks, so later labels keep their column.
    EXPECT_EQ(row[2], std::string(72, ' '));
    EXPECT_EQ(row[3], "0%S 0%C 0%V");
    EXPECT_EQ(row[4], "7");
}

TEST(DebugTableTest, EveryFlagGivesTheLabelsInTheTableOrder) {
    auto m = DebugMessage(12, "Offer");
    // One bit for each of the 17 labels. The percentages are independent of them: hfKnownVirus is
    // set, yet the row below still shows 0%V.
    Judge(*m,
          hfJavaScript | hfVBScript | hfHtml | hfRemoteImage | hfSubjectTrailingNumber |
              hfRemoveInstructions | hfNoValidRecipient | hfManyRecipients | hfForwarded | 0x4000 |
              hfVirusHoax | hfKnownVirus | hfDNSBlacklisted | hfExecutableAttachment | hfKnownSpam |
              hfEntitySubject | hfMailingList,
          87, 0, 0);
    m->UserMarks[maDelete] = 1;
    m->StateFlags = msOnServer | msComplete;
    const auto row = DebugRowTexts(*m);
    EXPECT_EQ(row[2],
              "JS VB HTML Img ID Leg To: CC: FWD Spam Chain Virus RBL Exe Kivo &# List ");
    EXPECT_EQ(row[1].substr(0, 4), "Del ");
    // Offset 23 is the width of "Del Bounce BList WList " (4+7+6+6); the two state flags fill the
    // last 12 characters.
    EXPECT_EQ(row[1].substr(23), "Conf Loaded ");
    EXPECT_EQ(row[3], "87%S 0%C 0%V");
    EXPECT_EQ(row[4], "12");

    // Bits the table does not name show nothing.
    auto other = DebugMessage(13, "Other");
    Judge(*other, hfAdvSubject | hfNoSubject | hfHighestPriority | hfFiltered | hfFriend, 0, 0, 0);
    EXPECT_EQ(DebugRowTexts(*other)[2], std::string(72, ' '));
}

TEST(DebugTableTest, PercentagesAreComputedFirstWhenNotCurrent) {
    THeuristicEmailList list(true);
    auto fresh = DebugMessage(1, "Fresh");
    auto judged = DebugMessage(2, "Judged");
    Judge(*judged, 0, 87, 3, 1);
    list.Add(fresh);
    list.Add(judged);
    // Adding to the list must not compute anything, or the check after DebugTableRows would prove
    // nothing.
    ASSERT_EQ(fresh->SpamPercent, -1);
    const auto rows = DebugTableRows(list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(fresh->SpamPercent, -1);
    // The computed values are stored in the message itself, so the expected text is read back from
    // it after the rows are built, without fixing the rules' exact scores.
    EXPECT_EQ(rows[0][3], std::to_string(fresh->SpamPercent) + "%S " +
                              std::to_string(fresh->ChainLetterPercent) + "%C " +
                              std::to_string(fresh->VirusPercent) + "%V");
    EXPECT_EQ(rows[0][0], "Fresh");
    // The judged message keeps its hand-set 87, 3 and 1, and the rows follow the order of adding.
    EXPECT_EQ(rows[1][3], "87%S 3%C 1%V");
}
