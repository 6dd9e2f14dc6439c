// A first start end to end: no account in the settings, the accounts dialog
// adds one for a real POP3 server (dovecot), and Check Mail lists its mail.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "quorvane/sessions/tests/dovecot_peer.h"
#include "quorvane/ui/accounts_form.h"
#include "quorvane/ui/controller/tests/road_fakes.h"
#include "quorvane/ui/tests/window_fixture.h"

namespace {

// Runs the start with a real mail server and fakes for the connection, digest and logon prompt.
// The dialogs are answered by handlers set up in advance, because a modal dialog blocks the code
// that opens it.
class AccountsFirstStart : public quorvane::window_testing::WindowFixture {
  protected:
    void SetUp() override {
        std::string why;
        // Without a usable server the test is skipped with the reason, and the rest of SetUp does
        // not run. The blank in the password has to survive the dialog and the logon.
        if (!dovecot.start({{"alice", "wonder land"}}, false, &why)) GTEST_SKIP() << why;
        dovecot.addMessage("alice", "1000000001.M1.test",
                           "From: Ann <ann@friends.test>\nTo: alice@home.test\nSubject: Welcome\n"
                           "Date: Mon, 1 Dec 2025 10:00:00 +0000\nMessage-ID: <w1@mail.test>\n\nHello.\n");
        quorvane::RegisterPOP3SessionClass();
        // Set before the base SetUp, so the start already sees a connection.
        connection.connected = true;
        WindowFixture::SetUp();
        // Reads, changes and sets back the whole environment, so only the two time limits differ:
        // 5 seconds to connect and 10 to read.
        auto env = quorvane::MailSessionEnvironment();
        env.Connection.connectTimeout = std::chrono::milliseconds(5000);
        env.ReadTimeout = std::chrono::milliseconds(10000);
        quorvane::SetMailSessionEnvironment(env);
        window->show();
        Settle();
    }
    void AddServices(quorvane::TMainFormServices& s) override {
        s.Connection = &connection;
        s.Digest = &digest;
        s.LogonPrompt = &prompt;
        s.Accounts = &accounts;
        s.CreateHeuristicRBL = [] { return std::make_unique<controller_fakes::NullRBL>(); };
        // The application runs now; the controller's start comes next.
        // The start opens the accounts dialog: the user adds the account.
        const uint16_t port = dovecot.port();
        // Each handler is armed before the click that opens its dialog, as that click returns only
        // when the dialog has closed. The order is list, type chooser, editor, advanced options.
        OnModal<quorvane::TAccountsForm>([this, port](quorvane::TAccountsForm& list) {
            sawList = true;
            OnModal<quorvane::TAccountEditTypeForm>([port](quorvane::TAccountEditTypeForm& chooser) {
                OnModal<quorvane::TAccountEditForm>([port](quorvane::TAccountEditForm& editor) {
                    OnModal<quorvane::TAccountEditAdvancedForm>([port](quorvane::TAccountEditAdvancedForm& adv) {
                        // The server listens on a port of its own, so the editor's default would
                        // not reach it.
                        adv.POP3PortEdit->setText(QString::number(port));
                        adv.OKButton->click();
                    });
                    editor.AdvancedPOP3Button->click();
                    editor.NameEdit->setText("home mail");
                    editor.POP3AddressEdit->setText("127.0.0.1");
                    editor.POP3UserNameEdit->setText("alice");
                    editor.POP3PasswordEdit->setText("wonder land");
                    editor.SMTPEmailEdit->setText("alice@home.test");
                    editor.OKButton->click();
                });
                chooser.OKButton->click();
            });
            list.AddButton->click();
            // The click has returned, so the chooser and the editor are done and the new account
            // must be listed.
            EXPECT_EQ(list.AccountGrid->rowCount(), 1);
            list.OKButton->click();
        });
    }
    // Runs `fn` on the next modal dialog of type D.
    template <class D>
    static void OnModal(std::function<void(D&)> fn) {
        // A dialog of another type fails the test, and fn is not run on it.
        quorvane_first_start_when([fn](QWidget* w) {
            auto* d = dynamic_cast<D*>(w);
            ASSERT_NE(d, nullptr);
            fn(*d);
        });
    }
    // Looks for a visible modal dialog every 10 ms and tries again up to 500 times, about 5
    // seconds in all. The timer also fires inside the dialog's own event loop, which is how fn
    // gets to run. When the tries run out it stops silently, and sawList shows that nothing came.
    static void quorvane_first_start_when(std::function<void(QWidget*)> fn, int polls = 500) {
        QTimer::singleShot(10, [fn = std::move(fn), polls]() mutable {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog && dialog->isVisible()) {
                // Lets pending events finish before fn works on the dialog.
                QApplication::processEvents();
                fn(dialog);
            } else if (polls > 0) {
                quorvane_first_start_when(std::move(fn), polls - 1);
            }
        });
    }

    session_peers::Dovecot dovecot;
    controller_fakes::FakeConnection connection;
    controller_fakes::FakeDigest digest;
    controller_fakes::FakePrompt prompt;
    quorvane::TQtAccountsPort accounts;
    bool sawList = false;
};

TEST_F(AccountsFirstStart, AnAccountAddedInTheDialogIsChecked) {
    // The start found no account and opened the dialog, filled in above.
    EXPECT_TRUE(sawList);
    EXPECT_EQ(form->Prefs().FindFolder("account")->FolderCount(), 1);

    auto* check = window->findChild<QToolButton*>("CheckMailButton");
    ASSERT_NE(check, nullptr);
    // A click on a disabled button would do nothing and only show up as a time-out below.
    ASSERT_TRUE(check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    // Waits up to 60 seconds for both conditions: the session has left the group and its one
    // message is listed. On a time-out the server's log is printed.
    ASSERT_TRUE(program_->invoker().pumpUntil(
        [&] { return form->IncomingGroup().SessionCount() == 0 && window->Model().rowCount() == 1; },
        platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(60)))
        << dovecot.log();
    EXPECT_EQ(window->Model().Rows()[0]->Subject, "Welcome");
}

}  // namespace
