/*
 * Builds the main form controller on a fake host, fake timers and temporary stores, drives it by
 * hand and checks what it leaves in the settings, the log, the process-wide judging ports and the
 * window. A test prepares the stores, calls Start, runs the posted start-up message if it needs
 * it, acts, and often destroys the form to see what is undone. Since the host, the ports and the
 * user store outlive the form, leftovers can be checked after form.reset(). The last tests cover
 * the minimize switch and the guard that makes a second copy hand its request to the first and
 * end.
 */
#include "quorvane/ui/controller/main_form.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "platform/threads/single_instance.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/sessions/tests/line_server.h"
#include "quorvane/ui/controller/single_instance_guard.h"
#include "quorvane/ui/controller/tests/controller_fixture.h"
#include "quorvane/ui/controller/tests/fake_ports.h"

using namespace quorvane;
using platform::registry::Store;
using platform::registry::Value;
namespace fs = std::filesystem;

using controller_fakes::FakeHost;

namespace {

// The members below are read when Start runs, so a test that wants a machine store or another
// invoker has to set them before that call.
class MainFormTest : public controller_fakes::ControllerFixture {
  protected:
    // Opens the program log before the form is made, so that lines written during construction can
    // be read through LogText. A test that starts again after a successful start first resets the
    // form and finalizes the log.
    void Start(const std::string& commandLine = "quorvane") {
        StartProgramLog(commandLine);
        TMainFormServices s = Services();
        s.LocalMachine = machine;
        s.Invoker = invoker;
        form = std::make_unique<TMainForm>(s);
    }
    std::string LogText() const { return ProgramLog.Text(); }

    // Null unless a test opens one, so a plain Start runs without machine-wide settings.
    std::shared_ptr<Store> machine;
    // A pointer beside the fixture's ui object, so that a test can also hand the form a null
    // invoker.
    platform::threads::UiInvoker* invoker = &ui;
    const std::string key = kPrefsKey;
};

}  // namespace

// Three layers are read in order, a later one overriding an earlier one. The end time goes from
// the default 28800 to the machine's 7200 to the user's 9000, while the start time stops at the
// machine's 3600 because the user has none.
TEST_F(MainFormTest, StartLoadsDefaultsThenMachineThenUser) {
    {
        // The inner block ends the read-write handle before the same file is opened read-only for
        // the form.
        auto rw = Store::open(tmp / "machine.sqlite", Store::Mode::ReadWrite);
        rw->write(key, "Exclusion time start", Value::dword(3600));
        rw->write(key, "Exclusion time end", Value::dword(7200));
    }
    machine = Store::open(tmp / "machine.sqlite", Store::Mode::ReadOnly);
    // Written in lower case on purpose: it must still override "Exclusion time end", so setting
    // names match without regard to case.
    user->write(key, "exclusion time end", Value::dword(9000));
    Start();
    EXPECT_EQ(form->Prefs().GetPrefInteger("Exclusion time start", 0), 3600);
    EXPECT_EQ(form->Prefs().GetPrefInteger("Exclusion time end", 0), 9000);
    EXPECT_TRUE(form->Prefs().FolderExists("account"));
    // The after-start-up message is posted, not run at once: "sessions"
    // still holds its default.
    EXPECT_EQ(form->Prefs().GetPrefInteger("sessions", -1), 0);
    // Exactly one message is waiting after construction; running it moves the count from 0 to 1.
    ASSERT_EQ(host.posted.size(), 1u);
    host.RunPosted();
    EXPECT_EQ(form->Prefs().GetPrefInteger("sessions", -1), 1);
}

// The port that creates the blacklist object is process-wide, so it must be empty after a failed
// construction and again after the form has gone.
TEST_F(MainFormTest, TheDnsBlacklistObjectIsMadeOnTheProgramsInvokerAndEndsWithIt) {
    invoker = nullptr;
    // The constructor throws, so form is still null here and the next Start begins afresh.
    EXPECT_THROW(Start(), std::invalid_argument);
    EXPECT_FALSE(HeuristicPorts().CreateHeuristicRBL);

    // Made when the settings are applied at start, and freed with the form.
    invoker = &ui;
    Start();
    EXPECT_TRUE(HeuristicPorts().CreateHeuristicRBL);
    form.reset();
    EXPECT_FALSE(HeuristicPorts().CreateHeuristicRBL);
    EXPECT_EQ(GetHeuristicRBL(), nullptr);
}

// The answer comes from the folder passed in, not from the form's own settings, and a refusal also
// fills in the reason. The pointer is cleared at destroy because the port outlives the object that
// answers.
TEST_F(MainFormTest, TheJudgingAsksTheAccountsFolderWhetherItCanBounce) {
    Start();
    ASSERT_NE(HeuristicPorts().BounceCheck, nullptr);
    TPrefs folder;
    folder.SetOrAddPref("allow bouncing", false);
    std::string reason;
    EXPECT_FALSE(HeuristicPorts().BounceCheck->AccountCanBounce(folder, reason));
    EXPECT_EQ(reason, "Bouncing has been disabled in the options for this account");
    form.reset();
    EXPECT_EQ(HeuristicPorts().BounceCheck, nullptr);
}

TEST_F(MainFormTest, DefaultsWithoutAnyStoredSetting) {
    Start();
    // The fallback argument is 0, so 64800 can only come from the defaults loaded at start.
    EXPECT_EQ(form->Prefs().GetPrefInteger("Exclusion time start", 0), 64800);
    EXPECT_EQ(form->Prefs().GetPrefInteger("Exclusion time end", 0), 28800);
}

// The first Close writes the settings and sets Closing; later calls still grant the close but
// write nothing.
TEST_F(MainFormTest, CloseSavesOnceAndScramblesPasswords) {
    Start();
    // Runs the start-up message so that the session count is 1, the value looked for in the store
    // after Close.
    host.RunPosted();
    // The path names nested folders that do not exist yet. In the store they become subkeys, which
    // is why the password is read from key plus "\account\home".
    form->Prefs().SetDefault("account\\home\\password", "pw");
    form->Prefs().SetDefault("account\\home\\savepassword", true);
    EXPECT_TRUE(form->Close());
    EXPECT_TRUE(form->Closing());
    EXPECT_EQ(host.closesGranted, 1);
    EXPECT_EQ(user->read(key, "sessions"), Value::dword(1));
    const auto pw = user->read(key + "\\account\\home", "password");
    ASSERT_TRUE(pw);
    // The stored data is not compared directly; it has to pass through Unscramble to give back
    // "pw".
    EXPECT_EQ(Unscramble(pw->data), "pw");
    // A second close request saves nothing more.
    user->deleteValue(key, "sessions");
    // With the stored value deleted and 99 in memory, a second save would show up as a new
    // "sessions" value in the store.
    form->Prefs().SetPref("sessions", 99);
    EXPECT_TRUE(form->Close());
    EXPECT_FALSE(user->read(key, "sessions"));
    // Nothing starts once closing has begun.
    form->AfterStartup();
    // A start-up that ran would have counted one more session and left 100 here.
    EXPECT_EQ(form->Prefs().GetPrefInteger("sessions", 0), 99);
}

// Three rounds check three sources in turn: the stored setting, the -log switch and debug mode.
TEST_F(MainFormTest, ExtendedLoggingFromTheSettingOrTheSwitch) {
    Start();
    EXPECT_FALSE(ExtendedLogging);
    form.reset();
    // The log has to be finalized between rounds, as the next Start opens it again.
    FinalizeProgramLog();

    user->write(key, "extended logging", Value::string("true"));
    Start();
    EXPECT_TRUE(ExtendedLogging);
    form.reset();
    FinalizeProgramLog();
    // The flag is global and survives the form. Without this reset the next round would pass on
    // the value left by the last one.
    ExtendedLogging = false;

    // The stored "false" makes sure that the switch alone turns logging on, overriding the
    // setting.
    user->write(key, "extended logging", Value::string("false"));
    Start("quorvane -log");
    EXPECT_TRUE(ExtendedLogging);
    form.reset();
    FinalizeProgramLog();
    ExtendedLogging = false;

    // "extended logging" is still stored as "false" and no switch is given, so debug mode must
    // bring extended logging with it.
    user->write(key, "DebugMode", Value::string("true"));
    Start();
    EXPECT_TRUE(DebugMode);
    EXPECT_TRUE(ExtendedLogging);
}

// "activate" brings the form forward even when hidden, "minimize" does so only when the host is
// already shown, and an unknown message is ignored. The count therefore runs 1, 1, 2, 2.
TEST_F(MainFormTest, SecondStartsBringToFrontUnlessAskedToStayHidden) {
    Start();
    form->SecondInstanceStarted("activate");
    EXPECT_EQ(host.broughtToFront, 1);
    form->SecondInstanceStarted("minimize");  // hidden: stays hidden
    EXPECT_EQ(host.broughtToFront, 1);
    host.shown = true;
    form->SecondInstanceStarted("minimize");
    EXPECT_EQ(host.broughtToFront, 2);
    form->SecondInstanceStarted("something else");
    EXPECT_EQ(host.broughtToFront, 2);
    EXPECT_NE(
        LogText().find("[    Note     ] A second start of Quorvane brought this copy to the front"),
        std::string::npos);
}

// Known log files move to the data folder, a file that already exists there is left alone in both
// places, and a name the program does not know is not touched. For the registry file the test asks
// only that it leaves the program folder.
TEST_F(MainFormTest, OldFilesMoveFromTheProgramFolderOnlyWhenNew) {
    const fs::path program = tmp / "program";
    const fs::path data = tmp / "data" / "Quorvane";
    fs::create_directories(data);
    for (const char* name :
         {"SocketLog7.txt", "spamlog.txt", "filters.txt", "Quorvane_registry.reg", "other.txt"})
        std::ofstream(program / name) << "old " << name;
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before Start looks at the folder.
    std::ofstream(data / "filters.txt") << "current";
    Start();
    EXPECT_FALSE(fs::exists(program / "Quorvane_registry.reg"));
    EXPECT_FALSE(fs::exists(program / "SocketLog7.txt"));
    EXPECT_TRUE(fs::exists(data / "SocketLog7.txt"));
    EXPECT_FALSE(fs::exists(program / "spamlog.txt"));
    EXPECT_TRUE(fs::exists(program / "filters.txt"));
    EXPECT_TRUE(fs::exists(program / "other.txt"));
    std::string filters;
    ReadWholeFile(data / "filters.txt", filters);
    EXPECT_EQ(filters, "current");
    // Both folders are logged with a trailing slash, and the spelling of "transfering" is part of
    // the expected text.
    EXPECT_NE(LogText().find("[ Prestartup  ] transfering file spamlog.txt from " +
                             program.string() + "/ to " + data.string() + "/"),
              std::string::npos);
    EXPECT_EQ(LogText().find("transfering file filters.txt"), std::string::npos);
}

TEST_F(MainFormTest, CreationBuildsTheListsTheGroupAndTheTimersAndInstallsTheJudgingPorts) {
    user->write(key, "Display old emails", Value::string("false"));
    Start();
    EXPECT_EQ(form->MessageList().ListName(), "MainList");
    EXPECT_TRUE(form->MessageList().OwnsObjects());
    EXPECT_TRUE(form->DNSList().OwnsObjects());
    EXPECT_TRUE(form->AccountNames().empty());
    EXPECT_EQ(form->StatusBarManager().InfoCount(), 0);
    TIncomingMailSessionGroup& in = form->IncomingGroup();
    // An event left unset would make the group drop that news silently or fail on an empty
    // function, so the whole set is checked at once.
    EXPECT_TRUE(in.OnMessageDownloaded && in.OnMessageDeleted && in.OnMessageList &&
                in.OnSessionStateChange && in.OnSessionProgress && in.OnSessionStart &&
                in.OnSessionEnd && in.OnSessionAbort && in.OnAllSessionsEnded);
    EXPECT_EQ(in.SessionCount(), 0);
    TOutgoingRemoteMailSessionGroup& out = form->OutgoingRemoteGroup();
    EXPECT_TRUE(out.OnMessageSent && out.OnBounceMessageSent && out.OnBounceMessageNotSent &&
                out.OnSessionStateChange && out.OnSessionProgress && out.OnSessionStart &&
                out.OnSessionEnd && out.OnSessionAbort && out.OnAllSessionsEnded);
    EXPECT_EQ(out.SessionCount(), 0);
    // The judging reads "Display old emails" from the controller's settings.
    ASSERT_NE(HeuristicPorts().Preferences, nullptr);
    EXPECT_FALSE(HeuristicPorts().Preferences->DisplayOldEmails());
    // The port reads the live settings on each question, so a change made after creation is seen
    // without installing the port again.
    form->Prefs().SetOrAddPref("Display old emails", true);
    EXPECT_TRUE(HeuristicPorts().Preferences->DisplayOldEmails());
    // The timers of the form: the check timer as the settings say.
    EXPECT_TRUE(host.checkMail.Enabled());
    EXPECT_EQ(host.checkMail.Interval(), 10 * 60000);
    EXPECT_FALSE(host.close.Enabled());
    EXPECT_EQ(host.close.Interval(), 3000);
    EXPECT_TRUE(host.updateStatusBar.Enabled());
    EXPECT_EQ(host.updateStatusBar.Interval(), 60000);

    // The timers belong to the host and outlive the form. A handler left on one of them would call
    // into a destroyed controller.
    form.reset();
    EXPECT_EQ(HeuristicPorts().Preferences, nullptr);
    EXPECT_FALSE(host.updateStatusBar.Enabled());
    EXPECT_FALSE(host.updateStatusBar.OnTimer);
    EXPECT_FALSE(host.close.OnTimer);
    EXPECT_FALSE(host.checkMail.OnTimer);
}

TEST_F(MainFormTest, NothingPostedRunsOnceTheControllerIsGone) {
    Start();
    ASSERT_EQ(host.posted.size(), 1u);
    form.reset();
    // The after-start-up message finds no controller (AddressSanitizer
    // watches this); the settings it would count are not touched.
    host.RunPosted();
    // Also shows that destroying the form without a Close stores no session count.
    EXPECT_FALSE(user->read(key, "sessions"));
}

// The file is written by the destructor, with no Close before it. A seen message gives one line:
// its identifier, a semicolon, the account and a CR LF.
TEST_F(MainFormTest, TheSeenMessageFileIsWrittenAtDestroy) {
    Start();
    auto message = std::make_shared<THeuristicEmail>();
    TMailSessionPOP3AccountInfo account;
    account.AccountKey = "home";
    message->SetMessage(account, 1, 100, {"Subject: seen", ""});
    message->UIDL = "uid-7";
    message->AccountFolder = "home";
    message->SetStateFlags(msSeen);
    form->MessageList().Add(message);
    form.reset();
    const fs::path seen = tmp / "data" / "Quorvane" / "seenEmail.txt";
    ASSERT_TRUE(fs::exists(seen));
    std::string text;
    ReadWholeFile(seen, text);
    EXPECT_EQ(text, "uid-7;home\r\n");
}

// Follows the column order from the store to the window and back, then checks what the window
// still receives while the form is destroyed.
TEST_F(MainFormTest, TheWindowGetsTheListsAndTheStoredColumnOrderAndItsChangesAreSaved) {
    // The two settings are parallel lists, so the third width, 30, belongs to the third column.
    // The stored name "Received" is read as "Sent".
    user->write(key, "column order", Value::string("Delete,Bounce,Received"));
    user->write(key, "column widths", Value::string("10,20,30"));
    Start();
    // The window has to be alive when the form is reset below, because the destroy step still
    // hands it an emptied list.
    controller_fakes::FakeWindow window(host);
    form->SetWindow(&window);
    EXPECT_EQ(window.FilterList(), &form->FilterList());
    EXPECT_EQ(window.Blacklist(), &form->Blacklist());
    EXPECT_EQ(window.Prefs(), &form->Prefs());
    ASSERT_EQ(window.ColumnOrder().Count(), 3);
    EXPECT_EQ(window.ColumnOrder().GetColumn(2).Name, "Sent");
    // A refresh with nothing changed leaves the window's list alone.
    const size_t views = window.views.size();
    form->LoadColumnOrder();
    EXPECT_EQ(window.views.size(), views);
    // The window's change of the column order is saved at once.
    TColumnDetails wider = window.ColumnOrder().GetColumn(2);
    // Changing the window's copy alone does not reach the form; the fired event makes it read the
    // order back and save it.
    wider.Width = 99;
    window.ColumnOrder().SetColumn(2, wider);
    window.FireColumnOrderChange();
    // The saved form quotes each entry and uses the new name, so "Delete,Bounce,Received" comes
    // back with "Sent" as its last entry, and only the third width differs, 99 instead of 30.
    EXPECT_EQ(form->Prefs().GetPrefString("column order", ""), "\"Delete\",\"Bounce\",\"Sent\"");
    EXPECT_EQ(form->Prefs().GetPrefString("column widths", ""), "\"10\",\"20\",\"99\"");
    // The status bar shows through the window.
    form->StatusBarManager().SetIdleText("Done.");
    EXPECT_EQ(window.ProgressDescription(), "\r\nDone.");
    // At destroy the window's list follows the emptied one.
    form->MessageList().Add(std::make_shared<THeuristicEmail>());
    EXPECT_EQ(window.MessageList().Count(), 0);  // the controller rebuilds it, not the list
    window.SetMessageList(form->MessageList());
    ASSERT_EQ(window.MessageList().Count(), 1);
    form.reset();
    EXPECT_EQ(window.MessageList().Count(), 0);
}

// Close with a running session returns false, saves, shows "Closing down" and starts the close
// timer. When that timer fires, the close is granted even though the server has still not
// answered.
TEST_F(MainFormTest, ACloseWhileASessionRunsIsRefusedUntilTheCloseTimerFires) {
    RegisterPOP3SessionClass();
    session_peers::LineServer server;
    std::string why;
    // The script stops at the hold named "logon" after the password line, so the session is sure
    // to be waiting for a reply when Close is called.
    ASSERT_TRUE(server.start("S +OK ready\nE USER alice\nS +OK\nE PASS pw\nH logon\nC\n", &why))
        << why;
    Start();
    host.RunPosted();
    const auto account = controller_fakes::ScriptedAccount(server.port());
    form->IncomingGroup().CheckAccount(account, 20, 4000, nullptr);
    form->IncomingGroup().StartSessions();
    // A weak pointer, so that the test does not keep the session alive itself; it must have
    // expired at the end.
    std::weak_ptr<TMailSession> session = form->IncomingGroup().GetSession(0);
    // The session's work is delivered through the invoker, so the test has to pump it while
    // waiting, for 30 seconds at most.
    ASSERT_TRUE(
        ui.pumpUntil([&] { return server.held("logon"); },
                     platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(30)));

    SetExtendedLogging(true);
    EXPECT_FALSE(form->Close());
    EXPECT_EQ(host.closesGranted, 0);
    EXPECT_TRUE(form->Closing());
    EXPECT_EQ(form->StatusText(), "Closing down");
    EXPECT_TRUE(host.close.Enabled());
    const auto lines = ProgramLog.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[  StatusBar  ]  - 0% - Closing down"),
              lines.end());
    // Saved once, at the first request.
    EXPECT_EQ(user->read(key, "sessions"), Value::dword(1));
    // Removed so that a second save by the timer's close would be noticed.
    user->deleteValue(key, "sessions");

    host.close.Fire();
    EXPECT_EQ(host.closesGranted, 1);
    EXPECT_FALSE(user->read(key, "sessions"));

    // The session was aborted; destroying ends it and frees it, and nothing
    // it still delivers reaches the controller afterwards.
    server.release("logon");
    form.reset();
    // Gives late deliveries time to arrive after the form has gone.
    ui.pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(session.expired());
}

// The same rule for the outgoing group: a bounce in progress refuses the first Close, and the
// timer then grants it.
TEST_F(MainFormTest, ABounceStillBeingSentHoldsTheCloseToo) {
    session_peers::LineServer server;
    std::string why;
    // The server holds back its greeting, so the session is connected but cannot go on until the
    // test releases it.
    ASSERT_TRUE(server.start("H greeting\nS 220 ready\nC\n", &why)) << why;
    Start();
    host.RunPosted();
    TMailSessionSMTPAccountInfo account;
    account.Server = "127.0.0.1";
    account.Port = server.port();
    account.AccountKey = "home";
    account.EmailAddress = "me@example.test";
    account.BounceSendMethod = TMailSessionSMTPAccountInfo::BounceLocal;
    THeuristicEmail email;
    email.SetMessage(account, 1, -1, {"From: spammer@example.org", "Subject: Spam", "", "x"});
    form->OutgoingRemoteGroup().QueueBounce(account, email, 1, "me@example.test");
    form->OutgoingRemoteGroup().StartSessions();
    ASSERT_TRUE(
        ui.pumpUntil([&] { return server.held("greeting"); },
                     platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(30)));
    EXPECT_FALSE(form->Close());
    EXPECT_EQ(form->StatusText(), "Closing down");
    host.close.Fire();
    EXPECT_EQ(host.closesGranted, 1);
    server.release("greeting");
    form.reset();
    // Ending the session during destroy must not grant the close a second time.
    EXPECT_EQ(host.closesGranted, 1);
}

// One "-" or "/" must come before the word, which has to match in full but in any case and at any
// position among the arguments.
TEST(MinimizeSwitch, NeedsItsIntroducerAndTheWholeWord) {
    struct Case {
        std::vector<std::string> args;
        bool on;
    } cases[] = {
        {{"-minimize"}, true}, {{"/MINIMIZE"}, true},   {{"x", "-Minimize"}, true},
        {{"minimize"}, false}, {{"--minimize"}, false}, {{"-minimized"}, false},
        {{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasMinimizeSwitch(c.args), c.on);
}

// The message box port is a process-wide pointer to a member of this fixture, so TearDown clears
// it before that member is destroyed.
class GuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = folderDir_.path();
        SetMessageBoxPort(&boxes);
    }
    void TearDown() override { SetMessageBoxPort(nullptr); }
    platform::testing::TempDir folderDir_{"qguard"};
    fs::path folder;
    platform::ports::RecordingMessageBoxes boxes;
};

// The first copy gets Run and listens. Each later one forwards one word, "minimize" if it was
// given the switch and "activate" otherwise, and gets Exit without a message box.
TEST_F(GuardTest, SecondCopyForwardsActivateOrMinimizeAndEndsSilently) {
    platform::threads::SingleInstance first("quorvane", folder);
    ASSERT_EQ(CheckSingleInstance(first, {}), TGuardResult::Run);
    // Guards the vector because the listener may be called on another thread.
    std::mutex m;
    std::vector<std::string> received;
    first.listen([&](const std::string& msg) {
        std::lock_guard lock(m);
        received.push_back(msg);
    });
    {
        platform::threads::SingleInstance second("quorvane", folder);
        EXPECT_EQ(CheckSingleInstance(second, {}), TGuardResult::Exit);
    }
    {
        platform::threads::SingleInstance third("quorvane", folder);
        EXPECT_EQ(CheckSingleInstance(third, {"/Minimize"}), TGuardResult::Exit);
    }
    // Ends the listening before the vector is read below without the mutex.
    first.release();
    EXPECT_EQ(received, (std::vector<std::string>{"activate", "minimize"}));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(GuardTest, HeldLockWithoutAnAnswerSaysAlreadyRunning) {
    // A copy that holds the lock but never listens.
    const int fd = ::open((folder / "quorvane.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    platform::threads::SingleInstance second("quorvane", folder);
    // The result is Exit again, but as nobody answers, the user is told with a box instead of the
    // copy ending silently.
    EXPECT_EQ(CheckSingleInstance(second, {}), TGuardResult::Exit);
    ::close(fd);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Quorvane is already running");
    EXPECT_EQ(boxes.shown()[0].caption, "Quorvane");
    EXPECT_EQ(boxes.shown()[0].icon, platform::ports::MsgIcon::Information);
}
