// The errors digest's windows offscreen: captions, the grid's rows and
// heights, the log lines of extended logging, OK, Hide and the title-bar
// close, and the options dialog.
#include "quorvane/ui/session_error_form.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "quorvane/core/prefs.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/sessions/sessiongroups.h"
#include "quorvane/ui/tests/dialog_test_support.h"

using namespace quorvane;

namespace {

// Drives an errors digest together with its Qt windows, under a fake clock. Reports and general
// errors are added to the digest, ShowIfAny brings up the window, and Form gives the tests access
// to its widgets. Clicks in the window lead back to the digest, which then drops or keeps its
// entries. The options take another path: the dialog writes them to a TPrefs, and the digest reads
// them from there.
class SessionErrorFormTest : public quorvane_dialog_tests::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        digest = std::make_unique<TErrorsDigest>(TDigestWindows{}, &clock);
        // Attached in a second step because the windows need a reference to the digest, which must
        // exist first. The last argument replaces the options dialog with a counter.
        digest->SetWindows(QtDigestWindows(*digest, {}, [this] { ++optionsRuns; }));
    }
    void TearDown() override {
        // Goes before the base class tears down, the reverse of the order in SetUp.
        digest.reset();
        DialogTest::TearDown();
    }
    // The cast is unchecked, and the tests use this only after Show or ShowIfAny has brought up
    // the window.
    TSessionErrorForm& Form() { return *static_cast<TSessionErrorForm*>(digest->Window()); }
    // Builds a finished POP3 download session for one account with two errors. Both belong to the
    // same report, so they make one row in the grid and not two.
    std::unique_ptr<TMailSessionErrorReport> Report(int number) {
        using namespace std::chrono;
        auto r = std::make_unique<TMailSessionErrorReport>();
        auto account = std::make_unique<TMailSessionPOP3AccountInfo>();
        account->DisplayName = "Home";
        account->AccountKey = "home";
        account->AddError(2201, 0, "-ERR [AUTH] Authentication failed.", 0, 1004, "");
        account->AddError(2104, 0, "The server closed the connection", 1, 1004, "");
        r->Account = std::move(account);
        r->SessionClass = kPOP3SessionClassName;
        r->SessionInterfaces = unsigned(TMailSessionInterface::Downloading);
        r->SessionNumber = number;
        // 09:58:07 in UTC. The fake clock is 60 minutes ahead of that, so the grid shows 10:58:07,
        // and 10:58:09 for the finish two seconds later.
        r->StartTime = sys_days{year{2025} / December / 1} + hours(9) + minutes(58) + seconds(7);
        r->FinishTime = r->StartTime + seconds(2);
        return r;
    }

    // Declared before the digest, which is given its address and so must not outlive it.
    platform::ports::FakeClock clock{std::chrono::system_clock::time_point{}, 60};
    std::unique_ptr<TErrorsDigest> digest;
    int optionsRuns = 0;
};

TEST_F(SessionErrorFormTest, TheCaptionCountsTheEntries) {
    // Show opens the window even with no entries, which is the case this first caption is for.
    digest->Show();
    Settle();
    EXPECT_EQ(Form().windowTitle(), "No errors have been encountered");
    EXPECT_EQ(Form().ErrorListGrid->columnCount(), 3);
    EXPECT_EQ(Form().ErrorListGrid->horizontalHeaderItem(2)->text(), "Error");
    EXPECT_EQ(Form().ErrorListGrid->horizontalHeader()->height(), TSessionErrorForm::kHeaderHeight);
    EXPECT_EQ(Form().OptionsButton->text(), "Options...");
    digest->HideButtonClick();
    const struct {
        int entries;
        const char* caption;
    } cases[] = {{1, "Session encountered errors"}, {2, "Sessions encountered errors"}};
    for (const auto& c : cases) {
        // Empties the digest between rounds. Without it the second round would have three rows,
        // one left over and two new, instead of two.
        digest->OKButtonClick();
        digest->AddSessionReport(*Report(7));
        if (c.entries == 2) digest->AddGeneralError("Kivo is down", "Spam database", "", 3, false);
        digest->ShowIfAny();
        Settle();
        EXPECT_TRUE(Form().isVisible());
        EXPECT_EQ(Form().windowTitle(), c.caption);
        EXPECT_EQ(Form().ErrorListGrid->rowCount(), c.entries);
    }
    // Newest first; the first row selected and grown to its text, the
    // other at the default height.
    QTableWidget& grid = *Form().ErrorListGrid;
    EXPECT_EQ(grid.item(0, 2)->text(), "Kivo is down");
    EXPECT_FALSE(grid.item(0, 0)->icon().isNull());
    // Line breaks stay in the cell, so a session takes three lines of text, more than the default
    // row height holds.
    EXPECT_EQ(grid.item(1, 1)->text(),
              "Session 7    2025-12-01\r\nStarted: 10:58:07\r\nFinished: 10:58:09");
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(grid.rowHeight(1), TSessionErrorForm::kDefaultRowHeight);
    // Moving the selection moves the growth with it: row 1 expands to its text and row 0 drops
    // back to the default height.
    grid.setCurrentCell(1, 0);
    EXPECT_GT(grid.rowHeight(1), TSessionErrorForm::kDefaultRowHeight);
    EXPECT_EQ(grid.rowHeight(0), TSessionErrorForm::kDefaultRowHeight);
    Form().OptionsButton->click();
    EXPECT_EQ(optionsRuns, 1);
    Screenshot(Form(), "errors_digest");
}

TEST_F(SessionErrorFormTest, ExtendedLoggingWritesTheRowsByteForByte) {
    ExtendedLogging = true;
    digest->AddSessionReport(*Report(7));
    digest->AddGeneralError("line one\r\nline two", "Spam database", "details", 3, false);
    // The log may already hold lines, so only those written from here on are compared.
    const size_t before = ProgramLog.Lines().size();
    digest->ShowIfAny();
    Settle();
    const auto lines = ProgramLog.Lines();
    // Eight lines are one caption, three for each of the two entries and a closing blank one. The
    // assertion keeps the iterators below from running past the end.
    ASSERT_GE(lines.size(), before + 8);
    // Each CRLF in a cell is written as a blank, a dash, the single byte B6, a dash and a blank,
    // so every field stays on one log line. The order follows the grid, newest entry first.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.begin() + before + 8),
              (std::vector<std::string>{
                  "[Errors dialog] Sessions encountered errors",
                  "          Account: Spam database",
                  "  Session details: details",
                  "            Error: line one -\xB6- line two",
                  "          Account: Home",
                  "  Session details: Session 7    2025-12-01 -\xB6- Started: 10:58:07 -\xB6- "
                  "Finished: 10:58:09",
                  "            Error: -ERR [AUTH] Authentication failed.",
                  "",
              }));
}

TEST_F(SessionErrorFormTest, OKAndTheTitleBarCloseEmptyItAndHideKeepsIt) {
    // OK and the title bar's close discard the entries, while Hide and Escape only put the window
    // away.
    const struct {
        const char* how;
        bool keeps;
    } cases[] = {{"ok", false}, {"close", false}, {"hide", true}, {"escape", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Clears what a keeping round left behind. After "hide" one entry remains, and "escape"
        // would otherwise end with two.
        digest->OKButtonClick();
        digest->AddGeneralError("down", "Spam database", "", 3, false);
        digest->ShowIfAny();
        Settle();
        // Without this, a window that never opened would pass the check that it is gone
        // afterwards.
        ASSERT_TRUE(Form().isVisible());
        const std::string how = c.how;
        if (how == "ok") Form().OKButton->click();
        if (how == "close") Form().close();
        if (how == "hide") Form().HideButton->click();
        if (how == "escape") QTest::keyClick(&Form(), Qt::Key_Escape);
        Settle();
        EXPECT_FALSE(Form().isVisible());
        EXPECT_EQ(digest->EntryCount(), c.keeps ? 1 : 0);
    }
}

TEST_F(SessionErrorFormTest, TheOptionsDialogWritesTheFourOptionsAndTheDigestReadsThem) {
    TPrefs prefs;
    // Set to true so that the state loaded into the hidden Kivo box can be told from an unticked
    // default.
    prefs.SetOrAddPref("show Kivo errors", true);
    bool kivoHidden = false;
    // Armed before RunOptionsDialog, which does not return until this callback has closed the
    // dialog.
    WhenModal([&](QWidget* dialog) {
        auto& form = *static_cast<TErrorDigestOptionsForm*>(dialog);
        EXPECT_EQ(form.windowTitle(), "Options for the Errors Digest");
        EXPECT_FALSE(form.ShowBounceCheckBox->isChecked());
        EXPECT_TRUE(form.ShowKivoCheckBox->isChecked());
        // Noted here and checked later, because visibility has to be read while the dialog is
        // open.
        kivoHidden = !form.ShowKivoCheckBox->isVisible();
        Screenshot(form, "errors_digest_options");
        form.ShowBounceCheckBox->click();
        form.ShowAbortCheckBox->click();
        form.VerboseCheckBox->click();
        // Although hidden, the box still carries its option: it was loaded as true and must be
        // saved as false.
        form.ShowKivoCheckBox->setChecked(false);
        form.OKButton->click();
    });
    ASSERT_TRUE(digest->RunOptionsDialog(prefs));
    EXPECT_TRUE(kivoHidden);
    // Each fallback is the opposite of the expected value, so a missing entry would fail the
    // check.
    EXPECT_TRUE(prefs.GetPrefBoolean("show bounce failures", false));
    EXPECT_TRUE(prefs.GetPrefBoolean("show user aborts", false));
    EXPECT_TRUE(prefs.GetPrefBoolean("show verbose errors", false));
    EXPECT_FALSE(prefs.GetPrefBoolean("show Kivo errors", true));
    // Handing over the prefs makes the digest take up the options, which its four getters then
    // report.
    digest->SessionErrorFormInstance(&prefs);
    EXPECT_TRUE(digest->ShowBounceFailures());
    EXPECT_TRUE(digest->ShowUserAborts());
    EXPECT_TRUE(digest->VerboseErrors());
    EXPECT_FALSE(digest->ShowKivoErrors());
    // Cancel writes nothing.
    WhenModal([](QWidget* dialog) {
        auto& form = *static_cast<TErrorDigestOptionsForm*>(dialog);
        // Unticks the box that the first run stored as true, so a Cancel that saved anyway would
        // leave false.
        form.VerboseCheckBox->click();
        form.CancelButton->click();
    });
    EXPECT_FALSE(digest->RunOptionsDialog(prefs));
    EXPECT_TRUE(prefs.GetPrefBoolean("show verbose errors", false));
}

}  // namespace
