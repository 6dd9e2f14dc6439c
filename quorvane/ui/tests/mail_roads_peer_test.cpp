// The mail roads with the program's own windows at their ends, against
// dovecot on loopback: the logon prompt asks for a password that is not
// saved, the errors digest turns a refused password into the prompt and a
// new check, and processing ends by starting the user's mail program (a
// small program that writes down its arguments).
#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "platform/qtui/program_host.h"
#include "platform/registry/registry.h"
#include "quorvane/sessions/mailsession.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/sessions/tests/dovecot_peer.h"
#include "quorvane/ui/controller/errors_digest.h"
#include "quorvane/ui/controller/mail_client.h"
#include "quorvane/ui/controller/main_form.h"
#include "quorvane/ui/password_form.h"
#include "quorvane/ui/qt_main_form_host.h"
#include "quorvane/ui/session_error_form.h"
#include "quorvane/ui/tests/dialog_test_support.h"

using namespace quorvane;

namespace {

// The connection is up.
class UpConnection : public IConnectionState {
  public:
    // Fixed answers, so that a check does not depend on the state of the machine's own network.
    bool Connected() override { return true; }
    bool HasModem() override { return false; }
    bool ModemBusy() override { return false; }
    bool Autodial() override { return true; }
};

std::string RoadMail(const std::string& subject, const std::string& id) {
    return "From: Ann <ann@friends.test>\nTo: alice@home.test\nSubject: " + subject +
           "\nDate: Mon, 1 Dec 2025 10:00:00 +0000\nMessage-ID: <" + id +
           "@mail.test>\n\nHello,\nsee you at noon.\n";
}

// Joins a real main form, its Qt host, the errors digest, the logon prompt and the mail launcher
// to a dovecot server that holds two mails for alice. A test fills in the account with Account,
// arms AnswerPrompt if a password will be asked for, starts a check, and then waits with the event
// loop running until the result is there.
class MailRoadsPeer : public quorvane_dialog_tests::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        std::string why;
        // Without a usable server the test is skipped with the reason. SetUp ends here in that
        // case but TearDown still runs, which is why it tests form and program for null.
        if (!dovecot.start({{"alice", "wonder land"}}, false, &why)) GTEST_SKIP() << why;
        // These names are what dovecot.messages() lists later, so a test can tell which of the two
        // mails is left.
        dovecot.addMessage("alice", "1000000001.M1.test", RoadMail("Lunch", "m1"));
        dovecot.addMessage("alice", "1000000002.M2.test", RoadMail("Report", "m2"));
        RegisterPOP3SessionClass();
        // Comes before the host and the form, which are both given parts of it, and is taken down
        // after them.
        program = std::make_unique<platform::qtui::QtProgramHost>(
            platform::qtui::QtProgramHost::BoxInstaller{}, platform::qtui::QtMessageBoxSettings{});
        SetMessageBoxPort(&boxes);
        host = std::make_unique<TQtMainFormHost>(*program);
        // Made with empty windows first, because QtDigestWindows needs a reference to the finished
        // digest.
        digest = std::make_unique<TErrorsDigest>(TDigestWindows{});
        digest->SetWindows(QtDigestWindows(*digest, {}, {}));
        TMainFormServices s;
        s.Host = host.get();
        s.CurrentUser = platform::registry::Store::open(tmp.path() / "user.sqlite",
                                                        platform::registry::Store::Mode::ReadWrite);
        std::filesystem::create_directories(tmp.path() / "program");
        s.ProgramFolder = tmp.path() / "program";
        s.Invoker = &program->invoker();
        s.Connection = &connection;
        s.Digest = digest.get();
        s.LogonPrompt = &prompt;
        s.MailClient = &launcher;
        form = std::make_unique<TMainForm>(s);
        // The form got the digest through its services; the way back can only be set once the form
        // exists.
        digest->SetController(form.get());
    }
    void TearDown() override {
        if (form) {
            // The links between form, window and digest are cut before either end is destroyed, so
            // none of them keeps a pointer to an object that is gone.
            form->SetWindow(nullptr);
            host->DestroyVisibleWindow();
            digest->SetController(nullptr);
            form.reset();
        }
        digest.reset();
        host.reset();
        if (program) {
            // Sessions can outlast the form, so they get up to 30 seconds to end before the
            // program host shuts down. The callback keeps events moving meanwhile, so that work
            // handed to this thread can still run.
            EXPECT_TRUE(WaitForMailSessionsToEnd(std::chrono::seconds(30),
                                                 [] { QApplication::processEvents(); }));
            program->shutdown();
            program.reset();
        }
        SetMailSessionEnvironment({});
        DialogTest::TearDown();
    }
    // Writes the account's prefs, enters its key "home" in the list of accounts and only then
    // applies them, so the form sees a complete account. The returned folder lets a test read the
    // password pref after the session.
    TPrefs& Account(const std::string& password) {
        TPrefs& f = *form->Prefs().ForceFolder("account\\home");
        f.SetOrAddPref("name", "Home");
        f.SetOrAddPref("popserver", "127.0.0.1");
        f.SetOrAddPref("pop port", int32_t(dovecot.port()));
        f.SetOrAddPref("username", "alice");
        f.SetOrAddPref("password", password);
        f.SetOrAddPref("emailaddress", "alice@home.test");
        form->Prefs().SetOrAddPref("account\\accounts", "home");
        form->ApplyAccounts();
        return f;
    }
    // Runs the event loop until done holds or 60 seconds have passed, and returns false in the
    // second case.
    bool Wait(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, 60000);
    }
    // Also true before a check has begun, so the tests pair it with a result such as the number of
    // messages.
    bool Idle() { return form->IncomingGroup().SessionCount() == 0 && form->PendingSides() == 0; }
    // Answers the next logon prompt with `password`.
    void AnswerPrompt(const std::string& password, std::string* shownUser = nullptr) {
        WhenModal(
            [this, password, shownUser](QWidget* dialog) {
                // A modal dialog of another kind is left alone and not counted.
                auto* logon = dynamic_cast<TPasswordForm*>(dialog);
                if (!logon) return;
                ++prompts;
                if (shownUser) *shownUser = logon->UsernameEdit->text().toStdString();
                logon->PasswordEdit->setText(QString::fromStdString(password));
                logon->OKButton->click();
            },
            6000);
    }

    session_peers::Dovecot dovecot;
    UpConnection connection;
    TQtLogonPrompt prompt;
    TMailClientLauncher launcher;
    // Declared before host, digest and form, so that it would also be destroyed after them if the
    // resets in TearDown did not run.
    std::unique_ptr<platform::qtui::QtProgramHost> program;
    std::unique_ptr<TQtMainFormHost> host;
    std::unique_ptr<TErrorsDigest> digest;
    std::unique_ptr<TMainForm> form;
    int prompts = 0;
};

TEST_F(MailRoadsPeer, APasswordThatIsNotSavedIsAskedForAndTheSessionLogsOn) {
    TPrefs& account = Account("");
    std::string shownUser;
    // Armed before the check starts, because a modal prompt holds up its caller until it is
    // answered.
    AnswerPrompt("wonder land", &shownUser);
    form->CheckIndividualAccount("home");
    ASSERT_TRUE(Wait([&] { return Idle() && form->MessageList().Count() == 2; }))
        << dovecot.log() << ProgramLog.Text();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(shownUser, "alice");
    // The password typed into the prompt has been put into the account's prefs.
    EXPECT_EQ(account.GetPrefString("password", ""), "wonder land");
    EXPECT_EQ(digest->EntryCount(), 0);
    // The session used the password, but the log must not contain it.
    EXPECT_EQ(ProgramLog.Text().find("wonder land"), std::string::npos);
}

TEST_F(MailRoadsPeer, ARefusedPasswordIsListedPromptedAndCheckedAgain) {
    TPrefs& account = Account("wrong");
    AnswerPrompt("wonder land");
    form->CheckIndividualAccount("home");
    // The refused session could leave an idle moment before the second check, so the wait also
    // asks for the answered prompt and both messages.
    ASSERT_TRUE(Wait([&] { return prompts == 1 && Idle() && form->MessageList().Count() == 2; }))
        << dovecot.log() << ProgramLog.Text();
    EXPECT_EQ(account.GetPrefString("password", ""), "wonder land");
    // The digest lists the refusal; the prompt showed the explanation.
    ASSERT_NE(digest->Window(), nullptr);
    // The cast relies on SetUp having given the digest its Qt windows.
    auto& window = *static_cast<TSessionErrorForm*>(digest->Window());
    EXPECT_TRUE(window.isVisible());
    ASSERT_GE(window.ErrorListGrid->rowCount(), 1);
    EXPECT_EQ(window.ErrorListGrid->item(0, 0)->text(), "Home");
    bool explained = false;
    // rfind from position 0 is a test for a prefix, so whatever follows the empty line in the
    // message is left open.
    for (const auto& text : BoxTexts())
        explained = explained ||
                    text.rfind("The authentication failed for account Home (127.0.0.1):\r\n\r\n", 0) == 0;
    EXPECT_TRUE(explained);
    Screenshot(window, "errors_digest_logon_failure");
    window.OKButton->click();
    // Closing the window with OK also empties the list of errors.
    EXPECT_EQ(digest->EntryCount(), 0);
}

TEST_F(MailRoadsPeer, ProcessingEndsByStartingTheMailProgram) {
    Account("wonder land");
    // The folder name has a space in it, so the command works only if its quoted path is kept
    // together.
    const auto recorder = tmp.path() / "mail program" / "recorder";
    // The script writes to a temporary name and renames it at the end, so the wait below cannot
    // find a marker that is only half written.
    platform::testing::WriteFile(
        recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/marker.tmp\"\n"
                  "mv \"$(dirname \"$0\")/marker.tmp\" \"$(dirname \"$0\")/marker\"\n");
    ::chmod(recorder.c_str(), 0755);
    // Off, so that the command set in the next pref is the one started.
    form->Prefs().SetOrAddPref("Use configured mail client", false);
    form->Prefs().SetOrAddPref("User mail client command",
                               "\"" + recorder.string() + "\" -compose");
    form->CheckIndividualAccount("home");
    ASSERT_TRUE(Wait([&] { return Idle() && form->MessageList().Count() == 2; })) << dovecot.log();
    for (int i = 0; i < form->MessageList().Count(); ++i) {
        auto m = form->MessageList().GetEmail(i);
        // Only "Lunch" is marked, so "Report" shows that processing leaves other mail on the
        // server.
        if (m->Subject == "Lunch") m->SetUserMark(maDelete);
    }
    ASSERT_TRUE(form->ProcessMailAction.Execute());
    ASSERT_TRUE(Wait([&] { return Idle() && form->ProcessMailAction.Enabled(); })) << dovecot.log();
    EXPECT_EQ(dovecot.messages("alice"), std::vector<std::string>{"1000000002.M2.test"});
    const auto marker = recorder.parent_path() / "marker";
    // The mail program is a process of its own and may write its file after the processing is
    // over.
    ASSERT_TRUE(Wait([&] { return std::filesystem::exists(marker); }));
    // The script prints one argument per line, so this means exactly one argument, without the
    // program's path.
    EXPECT_EQ(platform::testing::ReadFile(marker), "-compose\n");
    // A check 70 seconds later is set up.
    EXPECT_EQ(host->CheckMailTimer().Interval(), 70000);
}

}  // namespace
