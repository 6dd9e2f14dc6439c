/*
 * Checks how a controller window gathers changes into redraws, raises mark and account events, and
 * keeps its message, account and column lists. A FakeWindow records the flags of each redraw in
 * views, while FakeHost holds posted work until RunPosted, so a test can look at the state between
 * a change and its drawing. The fixture sets up the data folder, program log and message boxes
 * around each test, which lets the column cases count the boxes a bad preference raises. Those
 * cases pass preferences through ReadColumnOrder, compare the resulting list and write it to a
 * second set of preferences.
 */
#include "quorvane/ui/controller/abstract_ui_form.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "quorvane/core/account_info.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/ui/controller/tests/fake_ports.h"

using namespace quorvane;
using controller_fakes::FakeHost;
using controller_fakes::FakeWindow;

namespace {

class WindowContract : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        // The cache is cleared after the variable is set and before the log starts, so that a
        // folder remembered from an earlier test is not used again.
        ClearDataFolderCache();
        TLogEnvironment env;
        env.CommandLine = "quorvane";
        env.InternetState = [] { return TInternetConnectionState{}; };
        InitializeProgramLog(env);
        SetMessageBoxPort(&boxes);
    }
    void TearDown() override {
        // The port was given a pointer to a fixture member, so it has to be detached before that
        // member is destroyed.
        SetMessageBoxPort(nullptr);
        FinalizeProgramLog();
        ClearDataFolderCache();
    }
    // The subject doubles as the Message-ID, so messages with different subjects also differ in
    // their ID. The empty last line ends the header block.
    static std::shared_ptr<THeuristicEmail> Message(const std::string& subject) {
        auto m = std::make_shared<THeuristicEmail>();
        TMailSessionPOP3AccountInfo account;
        account.AccountKey = "home";
        m->SetMessage(account, 1, 100,
                      {"Subject: " + subject, "Message-ID: <" + subject + ">", ""});
        return m;
    }

    platform::testing::TempDir data{"contract-data"};
    platform::ports::RecordingMessageBoxes boxes;
    // The windows are locals of the test bodies and are therefore destroyed before this host.
    FakeHost host;
};

// One raised mark event reduced to plain values, with the subject standing for the message. The
// defaulted comparison lets a test compare whole vectors, so the order of the events counts too.
struct Mark {
    std::string subject;
    TMessageAction action;
    bool state, verbose;
    bool operator==(const Mark&) const = default;
};

}  // namespace

TEST_F(WindowContract, DeferredChangesCostOneRedrawWithTheUnionOfTheirFlags) {
    FakeWindow window(host);
    // Even numbers give Blacklist and odd ones Marks, so together with Filters eleven calls leave
    // just three different flags pending.
    for (int i = 0; i < 10; ++i)
        window.NotifyChange(i % 2 ? change::Marks : change::Blacklist, false);
    window.NotifyChange(change::Filters, false);
    EXPECT_TRUE(window.views.empty());
    // The first change posts the redraw and the other ten only add their flags to it.
    ASSERT_EQ(host.posted.size(), 1u);
    host.RunPosted();
    EXPECT_EQ(window.views,
              (std::vector<uint8_t>{change::Blacklist | change::Marks | change::Filters}));
    // The flags must be back at zero after drawing, or a later redraw would repeat them.
    EXPECT_EQ(window.PendingChanges, 0);
    // The next deferred change posts again.
    window.NotifyChange(change::Marks, false);
    // RunPosted has emptied the queue, so the one entry here is new; a window that still believed
    // a redraw was posted would leave the queue empty.
    EXPECT_EQ(host.posted.size(), 1u);
}

TEST_F(WindowContract, AnImmediateChangeFlushesThePendingFlagsBeforeItReturns) {
    FakeWindow window(host);
    window.NotifyChange(change::Blacklist, false);
    window.NotifyChange(change::Settings, true);
    // The pending Blacklist flag travels with the immediate Settings change in one redraw instead
    // of causing a second one.
    EXPECT_EQ(window.views, (std::vector<uint8_t>{change::Blacklist | change::Settings}));
    // The posted redraw finds nothing left to do.
    host.RunPosted();
    EXPECT_EQ(window.views.size(), 1u);
}

TEST_F(WindowContract, TheWindowsMessageListRedrawsAtOnceAndSharesTheMessages) {
    FakeWindow window(host);
    THeuristicEmailList main(true, "MainList");
    {
        // The batch ends with this scope, so the ten additions are finished before the window
        // receives the list.
        THeuristicEmailList::ChangeBatch batch(main);
        for (int i = 0; i < 10; ++i) main.Add(Message("m" + std::to_string(i)));
    }
    window.SetMessageList(main);
    EXPECT_EQ(window.views, (std::vector<uint8_t>{change::MessageList}));
    ASSERT_EQ(window.MessageList().Count(), 10);
    EXPECT_EQ(window.MessageList().GetEmail(3), main.GetEmail(3));
    // The list in the test was created as the owner; the window's list refers to the same messages
    // without owning them.
    EXPECT_FALSE(window.MessageList().OwnsObjects());
}

TEST_F(WindowContract, NothingIsDrawnOnceTheWindowIsGone) {
    auto window = std::make_unique<FakeWindow>(host);
    // Leaves a redraw in the host's queue that outlives the window destroyed on the next line.
    window->NotifyChange(change::Marks, false);
    window.reset();
    // The posted redraw finds no window (AddressSanitizer watches this).
    host.RunPosted();
    // There is no value left to compare: the test passes by getting here after the posted work has
    // run.
    SUCCEED();
}

TEST_F(WindowContract, MarkActionsAreVerboseOnlyForASingleSelectedMessage) {
    FakeWindow window(host);
    std::vector<Mark> marks;
    window.OnUserMarkedEmail = [&](TAbstractQuorvaneUIForm* sender, THeuristicEmail& email,
                                   TMessageAction action, bool state, bool verbose, void* control) {
        // These two checks run inside the handler, so they hold for each mark raised in this test,
        // including those of the mark-all calls below.
        EXPECT_EQ(sender, &window);
        EXPECT_EQ(control, nullptr);
        marks.push_back({email.Subject, action, state, verbose});
    };
    window.selected = {Message("one")};
    window.MarkMessageActionExecute(maBounce);
    window.selected = {Message("a"), Message("b")};
    window.MarkMessageActionExecute(maFriendsList);
    window.selected.clear();
    window.MarkMessageActionExecute(maDelete);
    // One selected message gives a verbose mark and two give quiet ones. The delete with an empty
    // selection raises nothing, which is why three calls end in three marks from the first two.
    EXPECT_EQ(marks, (std::vector<Mark>{{"one", maBounce, true, true},
                                        {"a", maFriendsList, true, false},
                                        {"b", maFriendsList, true, false}}));

    marks.clear();
    THeuristicEmailList main(true, "MainList");
    main.Add(Message("x"));
    main.Add(Message("y"));
    window.SetMessageList(main);
    // The selection is still empty here, so these marks come from the window's whole message list.
    // They are quiet, and the first action runs through x and y before the second one starts.
    window.MarkAllActionExecute(TMarkAll::MarkAllForBouncing);
    window.MarkAllActionExecute(TMarkAll::UnmarkDeletion);
    // Unmarking reuses the action maDelete with state false; there is no separate action value for
    // it.
    EXPECT_EQ(marks, (std::vector<Mark>{{"x", maBounce, true, false},
                                        {"y", maBounce, true, false},
                                        {"x", maDelete, false, false},
                                        {"y", maDelete, false, false}}));
}

TEST_F(WindowContract, EventsAreRaisedOnlyWhenBound) {
    FakeWindow window(host);
    // No handler is bound yet, so both calls must simply return; seen later holds just the two
    // events fired after binding.
    window.FireColumnOrderChange();
    window.FireCheckIndividualAccount("home");
    std::vector<std::string> seen;
    window.OnCheckIndividualAccount = [&](const std::string& key) { seen.push_back(key); };
    window.OnColumnOrderChange = [&](TAbstractQuorvaneUIForm&) { seen.push_back("columns"); };
    window.FireCheckIndividualAccount("home");
    window.FireColumnOrderChange();
    EXPECT_EQ(seen, (std::vector<std::string>{"home", "columns"}));
}

TEST_F(WindowContract, AccountsAreCopiedAndRebuildTheAccountMenu) {
    FakeWindow window(host);
    TAccountMonikerList accounts;
    accounts.Add({"Home mail", "home"});
    accounts.Add({"Work", "work"});
    window.SetAccounts(accounts);
    // One rebuild for the whole list, not one for each of its two accounts.
    EXPECT_EQ(window.accountMenuUpdates, 1);
    // Added to the caller's list after the hand-over, so the window must still count two accounts.
    accounts.Add({"Other", "other"});
    ASSERT_EQ(window.Accounts().Count(), 2);
    EXPECT_EQ(window.Accounts().GetItem(1).Name, "Work");
    EXPECT_EQ(window.Accounts().GetItem(1).Moniker, "work");
}

// --- columns ---------------------------------------------------------------------------

namespace {

// One round trip: the preferences as stored, the list expected from reading them, the message
// boxes expected on the way, and the text expected when that list is written back.
struct StoredOrder {
    const char* name;
    const char* order;   // null: not stored
    const char* widths;  // null: not stored
    // The marker is -1000 because -1 is itself a stored value under test.
    int sortColumn;      // -1000: not stored
    std::vector<std::string> names;
    std::vector<int> kinds;
    std::vector<int> columnWidths;
    int resultSort;
    bool warned, internalError;
    // The written form puts quotes around each entry and no blanks after the commas, however the
    // stored text was spelled.
    const char* savedOrder;
    const char* savedWidths;
};

const char* const kDefaultSavedOrder =
    "\"Delete\",\"Bounce\",\"Blacklist\",\"Status\",\"Size\",\"From\",\"Subject\",\"Sent\","
    "\"Account\"";
const char* const kDefaultSavedWidths =
    "\"55\",\"55\",\"55\",\"64\",\"37\",\"109\",\"181\",\"59\",\"63\"";
const std::vector<std::string> kDefaultNames = {"Delete", "Bounce",  "Blacklist", "Status", "Size",
                                                "From",   "Subject", "Sent",      "Account"};
// Kinds belong to the names and not to the positions: Sent is the eighth column but has kind 9,
// and Account is the ninth with kind 12.
const std::vector<int> kDefaultKinds = {0, 1, 2, 4, 8, 6, 7, 9, 12};
const std::vector<int> kDefaultWidths = {55, 55, 55, 64, 37, 109, 181, 59, 63};

}  // namespace

TEST_F(WindowContract, StoredColumnOrdersReadAndSaveBack) {
    // The sort column is judged apart from the names and widths: the two rows that fall back to
    // the default columns still end with their stored 3 and 0, while 7 in a list of three columns
    // leaves 0. The blank fourth name in the "Spam score" row is dropped, so its three widths
    // match the three remaining names.
    const StoredOrder cases[] = {
        {"the defaults", nullptr, nullptr, -1000, kDefaultNames, kDefaultKinds, kDefaultWidths, 5,
         false, false, kDefaultSavedOrder, kDefaultSavedWidths},
        {"Received becomes a Sent column",
         "Delete, Bounce, received, Subject",
         "10,20,30,40",
         2,
         {"Delete", "Bounce", "Sent", "Subject"},
         {0, 1, 9, 7},
         {10, 20, 30, 40},
         2,
         false,
         false,
         "\"Delete\",\"Bounce\",\"Sent\",\"Subject\"",
         "\"10\",\"20\",\"30\",\"40\""},
        {"nine names with eight widths fall back to the defaults",
         "Delete,Bounce,Blacklist,Status,Size,From,Subject,Sent,Account", "1,2,3,4,5,6,7,8", 3,
         kDefaultNames, kDefaultKinds, kDefaultWidths, 3, true, false, kDefaultSavedOrder,
         kDefaultSavedWidths},
        {"an order not starting with Delete, Bounce falls back", "Bounce,Delete", "1,2", 0,
         kDefaultNames, kDefaultKinds, kDefaultWidths, 0, true, false, kDefaultSavedOrder,
         kDefaultSavedWidths},
        {"an unknown name gets kind 14 and a width that is no number 64",
         "Delete,Bounce,\"Spam score\",\" \"",
         "55,55,wide",
         1,
         {"Delete", "Bounce", "Spam score"},
         {0, 1, 14},
         {55, 55, 64},
         1,
         false,
         false,
         "\"Delete\",\"Bounce\",\"Spam score\"",
         "\"55\",\"55\",\"64\""},
        {"a sort column beyond the list stays where it was",
         "Delete,Bounce,From",
         "1,2,3",
         7,
         {"Delete", "Bounce", "From"},
         {0, 1, 6},
         {1, 2, 3},
         0,
         false,
         false,
         "\"Delete\",\"Bounce\",\"From\"",
         "\"1\",\"2\",\"3\""},
        {"a negative sort column is an internal error",
         "Delete,Bounce,From",
         "1,2,3",
         -1,
         {"Delete", "Bounce", "From"},
         {0, 1, 6},
         {1, 2, 3},
         0,
         false,
         true,
         "\"Delete\",\"Bounce\",\"From\"",
         "\"1\",\"2\",\"3\""},
    };
    for (const auto& c : cases) {
        // Boxes recorded for the previous row would otherwise be counted for this one.
        boxes.clear();
        TPrefs prefs;
        // The defaults go in first, so a row with null or -1000 reads the default for that
        // preference.
        SetPrefDefaults(prefs);
        if (c.order) prefs.SetOrAddPref("column order", c.order);
        if (c.widths) prefs.SetOrAddPref("column widths", c.widths);
        if (c.sortColumn != -1000) prefs.SetOrAddPref("sort column", int32_t(c.sortColumn));
        const auto list = ReadColumnOrder(prefs);
        std::vector<std::string> names;
        std::vector<int> kinds, widths;
        for (int i = 0; i < list->Count(); ++i) {
            names.push_back(list->GetColumn(i).Name);
            kinds.push_back(list->GetColumn(i).Kind);
            widths.push_back(list->GetColumn(i).Width);
        }
        EXPECT_EQ(names, c.names) << c.name;
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(widths, c.columnWidths) << c.name;
        EXPECT_EQ(list->SortColumn(), c.resultSort) << c.name;
        int warnings = 0, errors = 0;
        for (const auto& box : boxes.shown()) {
            if (box.text ==
                "An error occurred while trying to read the column order from the registry, the "
                "column order will resort to default settings.")
                ++warnings;
            // The error text carries the rejected number, so the row with -1 must show "X523
            // (non-fatal): -1".
            if (box.text.find("X523 (non-fatal): " + std::to_string(c.sortColumn)) !=
                std::string::npos)
                ++errors;
        }
        EXPECT_EQ(warnings, c.warned ? 1 : 0) << c.name;
        EXPECT_EQ(errors, c.internalError ? 1 : 0) << c.name;

        // Starts without the defaults, so the values read back below come from WriteColumnOrder.
        TPrefs saved;
        WriteColumnOrder(saved, *list);
        EXPECT_EQ(saved.GetPrefString("column order", ""), c.savedOrder) << c.name;
        EXPECT_EQ(saved.GetPrefString("column widths", ""), c.savedWidths) << c.name;
        // The fallback -9 is no row's expected result, and the fallback true below is the opposite
        // of what is expected, so a preference that was not written fails the check.
        EXPECT_EQ(saved.GetPrefInteger("sort column", -9), c.resultSort) << c.name;
        EXPECT_FALSE(saved.GetPrefBoolean("sort ascending", true)) << c.name;
    }
}

TEST_F(WindowContract, ColumnKindsPointAtTheirColumnsAndHintsComeWithTheKind) {
    FakeWindow window(host);
    TColumnList columns;
    // "FROM" shows that names are matched without regard to case, and "Mystery" is a name without
    // a kind of its own.
    for (const char* name : {"Delete", "Bounce", "Mystery", "FROM", "Report"})
        columns.AddColumn(MakeColumnDetails(name, 50));
    window.SetColumnOrder(columns);
    // The table leads from a kind to a position in the current order: From has kind 6 and stands
    // at index 3. A kind with no column, such as 9 for Sent, holds -1.
    EXPECT_EQ(window.ColumnIndexByKind[0], 0);
    EXPECT_EQ(window.ColumnIndexByKind[6], 3);
    EXPECT_EQ(window.ColumnIndexByKind[13], 4);
    EXPECT_EQ(window.ColumnIndexByKind[9], -1);
    // Unknown columns are left out of the table even though "Mystery" is in the list; the loop
    // below confirms that its index 2 appears under no kind.
    EXPECT_EQ(window.ColumnIndexByKind[kColumnOther], -1);
    for (int k = 0; k < kColumnKindCount; ++k) EXPECT_NE(window.ColumnIndexByKind[k], 2);
    EXPECT_EQ(window.ColumnOrder().GetColumn(2).Hint, "");
    EXPECT_EQ(window.ColumnOrder().GetColumn(3).Hint, "Who the email claims to be from");
    EXPECT_EQ(window.ColumnOrder().GetColumn(4).Hint,
              "Mark as a spam email to report to internet spam database");
    // The column order change redraws at once.
    ASSERT_FALSE(window.views.empty());
    // Only the ColumnOrder bit is tested, so the same redraw may carry other flags.
    EXPECT_EQ(window.views.back() & change::ColumnOrder, change::ColumnOrder);
}

TEST_F(WindowContract, ColumnListsCompareNamesWidthsKindsAndSorting) {
    TColumnList a, b;
    for (auto* l : {&a, &b}) {
        l->AddColumn(MakeColumnDetails("Delete", 55));
        l->AddColumn(MakeColumnDetails("Bounce", 55));
    }
    EXPECT_TRUE(a.Equals(b));
    // From here each setting is changed on one list first, which must break equality, and then on
    // the other, which must restore it.
    b.SetSortColumn(1);
    EXPECT_FALSE(a.Equals(b));
    a.SetSortColumn(1);
    a.SetSortAscending(true);
    EXPECT_FALSE(a.Equals(b));
    b.SetSortAscending(true);
    EXPECT_TRUE(a.Equals(b));
    TColumnDetails wider = a.GetColumn(0);
    // A difference of one, 56 against 55, is enough to make the lists unequal.
    wider.Width = 56;
    a.SetColumn(0, wider);
    EXPECT_FALSE(a.Equals(b));
    TColumnList c;
    c.CopyFrom(a);
    // The copy has to bring the sort column and direction along with the columns, since Equals
    // compares them all.
    EXPECT_TRUE(c.Equals(a));
    EXPECT_EQ(c.SortColumn(), 1);
    EXPECT_TRUE(c.SortAscending());
    TIntegerList other;
    // Both lists are empty, so the difference in type alone must make them unequal.
    EXPECT_FALSE(TColumnList().Equals(other));
}
