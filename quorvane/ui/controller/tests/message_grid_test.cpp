// The message grid's cell texts, comparisons, insert positions and column
// arithmetic, without a window.
#include "quorvane/ui/controller/message_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "quorvane/core/heuristics.h"
#include "quorvane/sessions/pop3.h"

using namespace quorvane;

namespace {

// Reduces a comparison result to -1, 0 or 1, so that a test depends on its sign and not on its
// size.
int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Makes a message as a POP3 session would hand it over, with a size of 2048 bytes, the identifier
// "u" plus the number, and an account name that differs from the account key.
std::shared_ptr<THeuristicEmail> Message(int number, const std::string& account,
                                         std::vector<std::string> headers) {
    auto m = std::make_shared<THeuristicEmail>();
    TMailSessionPOP3AccountInfo info;
    info.AccountKey = account;
    // The empty line ends the header block.
    headers.push_back("");
    m->SetUIDL("u" + std::to_string(number));
    m->SetMessage(info, number, 2048, headers);
    m->AccountName = account + " mail";
    return m;
}

// Each pair is checked in both directions. Plain text order would fail on the first one, where "9"
// sorts after "10". Texts that are no date count as 0 and so come before any real date in the
// table.
TEST(MessageGridTest, SentTextsSortByTheirDatesWithUnparsedTextsFirst) {
    struct Case {
        const char* earlier;
        const char* later;
    };
    const Case cases[] = {
        {"9 Jan 2004, 1:05am", "10 Jan 2004, 12:00am"},  // one-digit day and hour padded
        {"10 Jan 2004, 12:00am", "10 Jan 2004, 1:00am"},  // 12am is midnight
        {"10 Jan 2004, 11:59am", "10 Jan 2004, 12:00pm"},  // 12pm is noon
        {"10 Jan 2004, 1:00pm", "10 Jan 2004, 2:00pm"},
        {"-", "1 Jan 1990, 1:00am"},
        {"\"Someday soon, really\"", "1 Jan 1990, 1:00am"},
        {"31 December 2003, 11:00pm", "1 January 2004, 1:00am"},  // long month names
        {"5 June 2004, 9:00am", "5 July 2004, 9:00am"},           // guessed Jun and Jul
        {"5 Mar 2004, 9:00am", "5 May 2004, 9:00am"},
        {"5 Apr 2004, 9:00am", "5 Aug 2004, 9:00am"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.earlier) + " < " + c.later);
        EXPECT_LT(CompareCellTexts(column::Sent, c.earlier, c.later), 0);
        EXPECT_GT(CompareCellTexts(column::Sent, c.later, c.earlier), 0);
    }
    // Two outcomes are kept apart: 0 for a text not taken as a date, even a quoted one with a date
    // inside, and an empty result when the year cannot be read as a number.
    EXPECT_EQ(*ParseSentText("-"), 0);
    EXPECT_EQ(*ParseSentText("\"Mon, 5 Jan 2004 10:00\""), 0);
    EXPECT_EQ(*ParseSentText("5 Xyz 2004, 9:00am"), 0);  // no month: 0
    EXPECT_FALSE(ParseSentText("5 Jan 20x4, 9:00am"));    // no date can be built
}

TEST(MessageGridTest, FormattedDatesReadBackAsTheSameDate) {
    // The seconds are 0 because the text shows none; other seconds would be lost on the way back.
    const TDateTime date = EncodeDateTimeValue(2004, 1, 9, 13, 5, 0);
    EXPECT_EQ(FormatSentDate(date), "9 Jan 2004, 1:05pm");
    EXPECT_EQ(FormatSentDate(EncodeDateTimeValue(2004, 11, 19, 0, 30, 0)), "19 Nov 2004, 12:30am");
    EXPECT_DOUBLE_EQ(*ParseSentText(FormatSentDate(date)), date);
}

TEST(MessageGridTest, PrioritiesRankInAnyCase) {
    // Listed from highest to lowest, with mixed case. The unknown word ranks 0 and so falls below
    // "lowest".
    const std::vector<std::string> order = {"HIGHEST", "high", "Normal", "low", "LoWeSt", "urgent"};
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_GT(CompareCellTexts(column::Priority, order[i], order[i + 1]), 0) << order[i];
        EXPECT_LT(CompareCellTexts(column::Priority, order[i + 1], order[i]), 0) << order[i];
    }
    EXPECT_EQ(PriorityRank("urgent"), 0);
}

// The unit counts, not the text: "900KB" is less than "1.0MB", and "10.0KB" is more than "9.5KB".
// The trailing space is part of the cell text.
TEST(MessageGridTest, SizesCompareAsByteCounts) {
    EXPECT_LT(CompareCellTexts(column::Size, "900KB ", "1.0MB "), 0);
    EXPECT_GT(CompareCellTexts(column::Size, "10.0KB ", "9.5KB "), 0);
    EXPECT_EQ(CompareCellTexts(column::Size, "1KB ", "1KB "), 0);
}

// A key is number, identifier and account joined by "~". In the first case "home" comes before
// "work", so the result is -1 although 2 is greater than 1.
TEST(MessageGridTest, KeysCompareByAccountThenByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"002~u2~home", "001~u1~work", -1},  // account first
        {"002~u2~HOME", "010~u9~home", -1},  // then the number, account without case
        {"010~u~home", "002~u~home", 1},
        {"x~u~home", "001~u~home", -1},  // a non-number counts 0
        {"plain", "001~u~home", 0},      // no "~"
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sign(CompareMessageKeys(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
}

TEST(MessageGridTest, CellTextsOfEveryShownKind) {
    auto m = Message(3, "home",
                     {"From: Ann Smith <ann@example.test>", "To: bob@example.test",
                      "Subject: Lunch", "Date: Fri, 09 Jan 2004 13:05:00 +0000"});
    // Set directly, so that the expected cell does not depend on how the date header is read.
    m->Date = EncodeDateTimeValue(2004, 1, 9, 13, 5, 0);
    EXPECT_EQ(GridCellText(*m, column::From), "Ann Smith (ann@example.test)");
    EXPECT_EQ(GridCellText(*m, column::To), "bob@example.test");
    EXPECT_EQ(GridCellText(*m, column::Subject), "Lunch");
    EXPECT_EQ(GridCellText(*m, column::Size), "2.0KB ");
    EXPECT_EQ(GridCellText(*m, column::Sent), "9 Jan 2004, 1:05pm");
    EXPECT_EQ(GridCellText(*m, column::Priority), "Normal");
    EXPECT_EQ(GridCellText(*m, column::Attachments), "none");
    EXPECT_EQ(GridCellText(*m, column::Account), "home mail");
    // Without a date the cell falls back to the raw text in quotes, and to "-" when that is empty
    // too.
    m->Date = 0;
    m->DateText = "sometime";
    EXPECT_EQ(GridCellText(*m, column::Sent), "\"sometime\"");
    m->DateText.clear();
    EXPECT_EQ(GridCellText(*m, column::Sent), "-");
    m->Priority = "High";
    m->IsMultipart = true;
    EXPECT_EQ(GridCellText(*m, column::Priority), "High");
    EXPECT_EQ(GridCellText(*m, column::Attachments), "yes");
}

// The subjects are equal without regard to case. Of b and a, both in "home", number 1 comes before
// 2; a comes before c because "home" precedes "work", although its number is higher.
TEST(MessageGridTest, TiesFallBackToTheAccountThenTheNumber) {
    auto a = Message(2, "home", {"Subject: same"});
    auto b = Message(1, "home", {"Subject: Same"});
    auto c = Message(1, "work", {"Subject: same"});
    EXPECT_EQ(CompareGridRows(column::Subject, *b, *a), -1);
    EXPECT_EQ(CompareGridRows(column::Subject, *a, *c), -1);
    EXPECT_EQ(CompareGridRows(column::Subject, *a, *a), 0);
}

TEST(MessageGridTest, InsertPositionsMatchAFullSort) {
    const std::vector<int> sorted = {1, 3, 3, 5, 8, 13};
    for (int value : {0, 1, 2, 3, 4, 8, 9, 14}) {
        // The callback compares the new value with an existing row: negative means that it belongs
        // before that row.
        const int pos = GridInsertPosition(static_cast<int>(sorted.size()), [&](int row) {
            return value < sorted[row] ? -1 : value > sorted[row] ? 1 : 0;
        });
        std::vector<int> after = sorted;
        after.insert(after.begin() + pos, value);
        // Only the order is required. For 3, which is there twice, positions 1, 2 and 3 all pass.
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end())) << value << " at " << pos;
    }
    // With no rows the position is 0, whatever the callback would say.
    EXPECT_EQ(GridInsertPosition(0, [](int) { return 1; }), 0);
}

// The right neighbour takes up what is left: 300 - 50 - 120 - 50 = 80.
TEST(MessageGridTest, ColumnResizeFillsTheClientWidthWithTheNeighbourAtFiveOrMore) {
    // Widths after the drag of column 1; client width 300.
    EXPECT_EQ(SettleColumnResize({50, 120, 100, 50}, 1, 300), (std::vector<int>{50, 120, 80, 50}));
    // The neighbour would need -60 here, so it stops at 5 and the dragged column is cut back to
    // 300 - 50 - 5 - 50 = 195.
    EXPECT_EQ(SettleColumnResize({50, 260, 100, 50}, 1, 300), (std::vector<int>{50, 195, 5, 50}));
    // The last column has no border to drag.
    EXPECT_EQ(SettleColumnResize({50, 260, 100}, 2, 300), (std::vector<int>{50, 260, 100}));
}

}  // namespace
