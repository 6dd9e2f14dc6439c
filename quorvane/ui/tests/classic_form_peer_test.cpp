// The main window end to end: dovecot serves the account's mailbox, aiosmtpd
// takes the bounce report, and the user checks, marks and processes mail
// through the window's buttons and check boxes, and previews a message that
// the check fetched only in part. The digest, logon prompt and mail program
// are fakes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "quorvane/sessions/smtp.h"
#include "quorvane/sessions/tests/dovecot_peer.h"
#include "quorvane/sessions/tests/smtp_peer.h"
#include "quorvane/core/filters.h"
#include "quorvane/ui/controller/tests/road_fakes.h"
#include "quorvane/ui/highlighted_memo.h"
#include "quorvane/ui/preview_form.h"
#include "quorvane/ui/tests/window_fixture.h"

using namespace quorvane;
using session_peers::Dovecot;
using session_peers::SmtpPeer;

namespace {

// Builds a plain message; the empty line before the body ends the headers. The default body is two
// lines, short enough for the check to fetch whole.
std::string Mail(const std::string& from, const std::string& subject, const std::string& id,
                 const std::string& body = "Hello,\nsee you at noon.\n") {
    return "From: " + from + "\nTo: alice@home.test\nSubject: " + subject +
           "\nDate: Mon, 1 Dec 2025 10:00:00 +0000\nMessage-ID: <" + id + "@mail.test>\n\n" +
           body;
}

// A newsletter of 60 body lines (over the size the check fetches whole)
// whose word "WINTERSALE" stands far below the lines the check fetches.
std::string LongNewsletterBody() {
    std::string body;
    for (int line = 1; line <= 60; ++line) {
        body += "Line " + std::to_string(line) + (line == 45 ? " WINTERSALE" : "") + ": " +
                std::string(90, 'x') + "\n";
    }
    return body;
}

// Runs the window against live local mail servers, with fakes only for the services around it.
// AddServices hands out plain pointers to the members, so these must stay members, which last from
// before SetUp until after TearDown.
class ClassicFormPeer : public window_testing::WindowFixture {
  protected:
    void SetUp() override {
        std::string why;
        // If a server cannot be started, the test is skipped with the reason instead of failing.
        // The skip returns from SetUp at once, and the test body does not run.
        if (!dovecot.start({{"alice", "wonder land"}}, false, &why)) GTEST_SKIP() << why;
        if (!smtp.start("{}", &why)) GTEST_SKIP() << why;
        dovecot.addMessage("alice", "1000000001.M1.test",
                           Mail("Ann <ann@friends.test>", "Lunch", "m1"));
        dovecot.addMessage("alice", "1000000002.M2.test",
                           Mail("Ben <ben@elsewhere.test>", "Offer", "m2"));
        RegisterPOP3SessionClass();
        RegisterSMTPSessionClass();
        connection.connected = true;
        WindowFixture::SetUp();
        // The current settings are fetched, two timeouts changed and the whole put back, so the
        // rest stays as it was. Both limits, 5 and 10 seconds, are far below the 60 seconds Pump
        // waits, so a hanging server can end in a session error first.
        auto env = MailSessionEnvironment();
        env.Connection.connectTimeout = std::chrono::milliseconds(5000);
        env.ReadTimeout = std::chrono::milliseconds(10000);
        SetMailSessionEnvironment(env);

        TPrefs& account = *form->Prefs().ForceFolder("account\\home");
        // The ports come from the running servers, so this part has to follow both start calls.
        // User name and password must match the pair given to dovecot above.
        account.SetOrAddPref("popserver", "127.0.0.1");
        account.SetOrAddPref("pop port", int32_t(dovecot.port()));
        account.SetOrAddPref("username", "alice");
        account.SetOrAddPref("password", "wonder land");
        account.SetOrAddPref("name", "home mail");
        account.SetOrAddPref("smtpserver", "127.0.0.1");
        account.SetOrAddPref("smtp port", int32_t(smtp.port()));
        account.SetOrAddPref("bounce send method", "local");
        account.SetOrAddPref("emailaddress", "alice@home.test");
        // Comes after the last account preference, so that the form takes up a complete account.
        form->ApplyAccounts();
        window->resize(900, 360);
        window->show();
        Settle();
    }
    void AddServices(TMainFormServices& s) override {
        s.Connection = &connection;
        s.Digest = &digest;
        s.LogonPrompt = &prompt;
        s.Accounts = &accounts;
        // One fake fills both roles, the accounts and the mail client.
        s.MailClient = &accounts;
        s.CreateHeuristicRBL = [] { return std::make_unique<controller_fakes::NullRBL>(); };
        // The preview window is the real one, since the second test drives its dialog.
        s.Preview = &preview;
    }
    bool Idle() {
        // All three counts must be zero: a finished check may still leave an outgoing session or a
        // pending side behind.
        return form->IncomingGroup().SessionCount() == 0 &&
               form->OutgoingRemoteGroup().SessionCount() == 0 && form->PendingSides() == 0;
    }
    // Runs the work queued for the UI thread until the condition holds, and gives false if that
    // takes over a minute. The deadline has to come from the invoker's own clock.
    bool Pump(const std::function<bool()>& done) {
        return program_->invoker().pumpUntil(
            done, platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(60));
    }
    QToolButton* Button(const char* name) { return window->findChild<QToolButton*>(name); }
    // Gives the first row with this subject, or -1. Rows move when mail is added or deleted, so
    // the tests look the number up again instead of keeping it.
    int RowOf(const std::string& subject) {
        const auto& rows = window->Model().Rows();
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r]->Subject == subject) return static_cast<int>(r);
        return -1;
    }
    void Click(int row, uint8_t kind) {
        // An item view takes its mouse events on the viewport, so the click goes there and not to
        // the grid itself.
        QTest::mouseClick(window->Grid()->viewport(), Qt::LeftButton, {},
                          CellRect(row, ColumnOf(kind)).center());
        Settle();
    }

    Dovecot dovecot;
    SmtpPeer smtp;
    controller_fakes::FakeConnection connection;
    controller_fakes::FakeDigest digest;
    controller_fakes::FakePrompt prompt;
    controller_fakes::FakeAccounts accounts;
    TQtPreviewWindow preview;
};

TEST_F(ClassicFormPeer, CheckMarkAndProcessThroughTheWindow) {
    QToolButton* check = Button("CheckMailButton");
    QToolButton* process = Button("ProcessMailNow");
    ASSERT_NE(check, nullptr);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    // Idle also holds while nothing has started, so the row count is what shows that the check has
    // run.
    ASSERT_TRUE(Pump([&] { return Idle() && window->Model().rowCount() == 2; })) << dovecot.log();
    EXPECT_TRUE(digest.reports.empty());

    // Two rows, each with its status text in its status colour.
    const int status = ColumnOf(column::Status);
    ASSERT_GE(status, 0);
    for (int row = 0; row < 2; ++row) {
        const auto& message = window->Model().Rows()[row];
        const QModelIndex cell = window->Model().index(row, status);
        EXPECT_EQ(cell.data(Qt::DisplayRole).toString().toStdString(), message->GetStatusText());
        EXPECT_FALSE(message->GetStatusText().empty());
        const uint32_t bgr = message->GetStatusColor();
        // The colour has red in its lowest byte, while QColor takes red first: 0x0000FF becomes
        // QColor(255, 0, 0).
        EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(),
                  QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
        // The test can only go on from messages without suggested actions, because the ticks
        // expected below are to come from the clicks.
        ASSERT_EQ(message->UpdateSuggestedActions(), 0) << message->Subject;
    }
    EXPECT_TRUE(process->isEnabled());
    Screenshot("checked");

    Click(RowOf("Lunch"), column::Delete);
    Click(RowOf("Offer"), column::Bounce);
    // Looks the row up on every call, so it still finds "Offer" after "Lunch" has left the grid.
    const auto checked = [&](const char* subject, uint8_t kind) {
        return window->Model().index(RowOf(subject), ColumnOf(kind)).data(Qt::CheckStateRole);
    };
    EXPECT_EQ(checked("Lunch", column::Delete), Qt::Checked);
    EXPECT_EQ(checked("Offer", column::Bounce), Qt::Checked);
    // The judging ticks a bounced message's Delete box too; the user keeps
    // this one on the server.
    EXPECT_EQ(checked("Offer", column::Delete), Qt::Checked);
    Click(RowOf("Offer"), column::Delete);
    EXPECT_EQ(checked("Offer", column::Delete), Qt::Unchecked);
    EXPECT_EQ(checked("Offer", column::Bounce), Qt::Checked);
    EXPECT_TRUE(boxes.shown().empty());

    QTest::mouseClick(process, Qt::LeftButton);
    // Both parts are needed: the report may arrive while the mailbox session is still deleting,
    // and Idle alone may hold before the work begins.
    ASSERT_TRUE(Pump([&] { return Idle() && !smtp.received().empty(); }))
        << dovecot.log() << smtp.log();
    Settle();

    // The deleted message left the grid and the Maildir; the other one was
    // answered with a report to its sender and stays.
    EXPECT_EQ(RowOf("Lunch"), -1);
    ASSERT_NE(RowOf("Offer"), -1);
    EXPECT_EQ(window->Model().rowCount(), 1);
    EXPECT_EQ(dovecot.messages("alice"), std::vector<std::string>{"1000000002.M2.test"});
    // The tick is gone once the report is sent, so the message that stays is no longer marked for
    // bouncing.
    EXPECT_EQ(checked("Offer", column::Bounce), Qt::Unchecked);
    const auto received = smtp.received();
    ASSERT_EQ(received.size(), 1u);
    // The empty sender is what SMTP prescribes for delivery reports; it keeps a failed report from
    // causing another one.
    EXPECT_EQ(received[0].from, "<>");
    EXPECT_NE(received[0].to.find("ben@elsewhere.test"), std::string::npos);
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(process->isEnabled());
    Screenshot("processed");
}

// The check fetches the first 20 lines of a long message; the preview
// fetches the rest through its own session, and the message is judged again
// on its whole text: a filter on a word far down the body now holds.
TEST_F(ClassicFormPeer, ThePreviewFetchesTheWholeMessageAndItIsJudgedAgain) {
    dovecot.addMessage("alice", "1000000003.M3.test",
                       Mail("Shop <news@shop.test>", "Winter news", "m3", LongNewsletterBody()));
    auto filter = std::make_unique<TMessageFilter>();
    filter->Name = "Sales";
    filter->StatusText = "Sale letter";
    filter->Actions = faDelete;
    filter->AddRule(ffBody, foContains, "WINTERSALE");
    // The list takes over the filter, so the local pointer is empty from here on. The filter is in
    // place before the check, so the first judging already uses it and finds no match in the part
    // fetched.
    form->FilterList().Add(std::move(filter));

    QTest::mouseClick(Button("CheckMailButton"), Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return Idle() && window->Model().rowCount() == 3; })) << dovecot.log();
    const int row = RowOf("Winter news");
    ASSERT_GE(row, 0);
    // A shared pointer to the grid's own message, so the checks at the end see what the preview
    // did to this same object.
    const std::shared_ptr<THeuristicEmail> message = window->Model().Rows()[row];
    // These two are the starting point of the test: with the message complete or the word already
    // there, the later judging would prove nothing.
    ASSERT_FALSE(message->StateFlags & msComplete);
    ASSERT_EQ(message->BodyText.find("WINTERSALE"), std::string::npos);
    const auto status = [&] {
        return window->Model()
            .index(RowOf("Winter news"), ColumnOf(column::Status))
            .data(Qt::DisplayRole)
            .toString()
            .toStdString();
    };
    const auto deleteBox = [&] {
        return window->Model()
            .index(RowOf("Winter news"), ColumnOf(column::Delete))
            .data(Qt::CheckStateRole);
    };
    EXPECT_NE(status(), "Sale letter");
    EXPECT_EQ(deleteBox(), Qt::Unchecked);
    EXPECT_FALSE(message->StateFlags & msSeen);

    window->Grid()->setFocus();
    // Space acts on the grid's current row, so the long message has to be selected first.
    window->Grid()->selectRow(row);
    Settle();

    // Polled from the preview's modal loop until the download has ended.
    std::string endStatus;
    bool busyStopped = false, waitCursorGone = false;
    int polls = 0;
    // The function sets its own timer again until the download has ended, and it holds the locals
    // by reference. When the tries run out with the dialog still open, it goes on to close it, so
    // the test fails on the status text instead of hanging.
    std::function<void()> poll = [&] {
        auto* dialog = dynamic_cast<TPreviewForm*>(QApplication::activeModalWidget());
        const bool ended = dialog && !dialog->Core().Retrieving &&
                           dialog->StatusText().rfind("Retrieved full email", 0) == 0 &&
                           dialog->ProgressBar->value() == dialog->ProgressBar->minimum();
        if (!ended && ++polls < 6000) {  // 20 ms apart: two minutes at most
            QTimer::singleShot(20, poll);
            return;
        }
        if (!dialog) return;
        // The values are copied while the dialog is open, because the checks run only after it has
        // closed.
        endStatus = dialog->StatusText();
        busyStopped = dialog->ProgressBar->value() == dialog->ProgressBar->minimum();
        // Qt sets this attribute while a widget has a cursor of its own, so its absence means the
        // wait cursor was taken off.
        waitCursorGone = !dialog->BodyMemo->viewport()->testAttribute(Qt::WA_SetCursor);
        Screenshot("preview", dialog);
        // Escape closes the dialog, which ends the modal loop and lets the Space key call below
        // return.
        QTest::keyClick(static_cast<QWidget*>(dialog->BodyMemo), Qt::Key_Escape);
    };
    // The timer must be set before the key is sent: keyClick does not return while the modal
    // dialog is open, so nothing after it could close the dialog.
    QTimer::singleShot(20, poll);
    QTest::keyClick(window->Grid(), Qt::Key_Space);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // If the poll never saw the dialog, the text is empty and the test stops here, before back()
    // is called on an empty string.
    ASSERT_EQ(endStatus.rfind("Retrieved full email  (", 0), 0u) << endStatus << dovecot.log();
    EXPECT_EQ(endStatus.back(), ')');
    EXPECT_TRUE(busyStopped);
    EXPECT_TRUE(waitCursorGone);

    // Judged again on the whole text: the filter's status and its Delete mark.
    ASSERT_TRUE(Pump([&] {
        // Events are handled inside the condition, so a judging that comes after the preview has
        // closed still reaches the grid.
        Settle();
        return status() == "Sale letter";
    })) << status();
    EXPECT_EQ(deleteBox(), Qt::Checked);
    EXPECT_TRUE(message->StateFlags & msSeen);
    EXPECT_TRUE(message->StateFlags & msComplete);
    EXPECT_NE(message->BodyText.find("WINTERSALE"), std::string::npos);
    // The preview's own session must leave checking available again, both as an action and as a
    // button.
    EXPECT_TRUE(form->CheckDefaultAccountsAction.Enabled());
    EXPECT_TRUE(Button("CheckMailButton")->isEnabled());
    Screenshot("judged again");
}

}  // namespace
