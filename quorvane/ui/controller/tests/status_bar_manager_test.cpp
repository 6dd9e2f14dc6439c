/*
 * Feeds a status bar manager with accounts, counters, sessions and messages, then checks the line
 * of text and the percentage it composes. A table covers the wording: its cases fill a fresh
 * manager and group, one update follows, and the result is read from both the manager and a fake
 * window. Further tests follow the life of the per-account records, the count of pending lookups
 * and the log line. The last one connects a real POP3 session to a scripted server and compares
 * the bar with that session's own status.
 */
#include "quorvane/ui/controller/status_bar_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/sessions/pop3.h"
#include "quorvane/sessions/sessiongroups.h"
#include "quorvane/sessions/tests/line_server.h"
#include "quorvane/sessions/tests/session_fixture.h"
#include "quorvane/ui/controller/tests/fake_ports.h"

using namespace quorvane;
using controller_fakes::FakeHost;
using controller_fakes::FakeWindow;

namespace {

// A session that is never started: its status and progress are set by the
// test.
class StatusSession : public TMailSession {
  public:
    explicit StatusSession(const TAccountInfo* account) : TMailSession(account) {}

  protected:
    void Run() override {}
};

// The interface methods are stubs and the counts stay 0, so what sets this session apart from
// StatusSession is its type alone. That is enough for the manager to write "Sending from Home:" in
// place of "Home:".
class BouncingStatusSession : public StatusSession, public IBouncingMailSession {
  public:
    using StatusSession::StatusSession;
    TMessageSentEvent GetOnBounceMessageSent() const override { return {}; }
    void SetOnBounceMessageSent(TMessageSentEvent) override {}
    TMessageNotSentEvent GetOnBounceMessageNotSent() const override { return {}; }
    void SetOnBounceMessageNotSent(TMessageNotSentEvent) override {}
    int GetQueuedBounceCount() override { return 0; }
    int GetBouncedCount() override { return 0; }
    bool QueueBounce(const THeuristicEmail&, const std::string&, int) override { return false; }
};

// Puts sessions with a chosen state into a real group, so that the manager reads them through the
// same group calls as it would in the program.
class StatusGroup : public TMailSessionGroup {
  public:
    // Shutdown has to run here, while the object is still a StatusGroup. In the base destructor
    // virtual calls no longer reach the override below and bouncing_ is already gone.
    ~StatusGroup() override { Shutdown(); }
    // A listed session for the account key with that status and progress.
    void Add(const std::string& key, const std::string& status, float progress,
             bool bouncing = false) {
        TMailSessionPOP3AccountInfo account;
        account.AccountKey = key;
        account.Server = key + ".example.test";
        // CreateNewSession receives just the account, so the kind of session travels through this
        // member and must be set before AddAccount.
        bouncing_ = bouncing;
        const int index = AddAccount(account);
        // A fatal assertion leaves Add, not the test that called it. It keeps a negative index
        // from reaching GetSession; the case then goes on without the session and its text check
        // fails too.
        ASSERT_GE(index, 0);
        GetSession(index)->SetStatusAndProgress(status, progress);
    }

  protected:
    std::shared_ptr<TMailSession> CreateNewSession(
        const TMailSessionAccountInfo& account) override {
        if (bouncing_) return TMailSession::New<BouncingStatusSession>(&account);
        return TMailSession::New<StatusSession>(&account);
    }

  private:
    // Rewritten by each Add, so a plain Add after a bouncing one makes a plain session again.
    bool bouncing_ = false;
};

// The clock_ and invoker_ used by the tests come from the SessionTest base.
class StatusBar : public session_peers::SessionTest {
  protected:
    bool Logged(const std::string& line) const { return LogHas(line); }
};

// The text serves twice: as the manager's status text and as the second line of the window's
// description. The percent runs from 0 to 100, whereas Add takes a fraction, so 0.25f is expected
// as 25.
struct StatusCase {
    const char* name;
    std::function<void(TStatusBarManager2&, StatusGroup&)> feed;
    std::string text;
    double percent;
};

}  // namespace

TEST_F(StatusBar, ComposesOneLineFromWhatTheAccountsAreDoing) {
    const StatusCase cases[] = {
        {"one account shows its session's own line, capitalised",
         [](TStatusBarManager2& m, StatusGroup& g) {
             g.Add("home", "checking for new mail", 0.25f);
             m.RegisterSession("home mail", "home", &g);
             // With one account the live session's line is shown, and this total of 5 must leave
             // no trace in it.
             m.AddDownloadTotal("home", 5);
         },
         "Home mail: checking for new mail", 25},
        {"one account without a live session says nothing of its counters",
         [](TStatusBarManager2& m, StatusGroup& g) {
             // The group is given but holds no session for the key, so there is no line to show,
             // and the counters do not step in for it.
             m.RegisterSession("home mail", "home", &g);
             m.AddDownloadTotal("home", 5);
         },
         "", 0},
        {"a bouncing session is sending",
         [](TStatusBarManager2& m, StatusGroup& g) {
             g.Add("home", "sending bounce 1 of 2", 0.5f, true);
             m.RegisterSession("Home", "home", &g);
         },
         "Sending from Home: sending bounce 1 of 2", 50},
        {"two accounts with an open-ended download total",
         [](TStatusBarManager2& m, StatusGroup& g) {
             m.RegisterSession("Home", "home", &g);
             m.RegisterSession("Work", "work", &g);
             m.SetMessageListRequested("home");
             m.SetMessageListCount("home", 10);
             // Work's list is asked for but its size is not reported, so Home's 10 is a lower
             // bound and is written as "10+". Both accounts take part in the download, hence "from
             // 2 accounts".
             m.SetMessageListRequested("work");
             for (int i = 0; i < 3; ++i) m.CountDownloaded("home");
         },
         "Downloaded 3 of 10+ (from 2 accounts)", 0},
        {"progress is the mean of the live sessions; one account names itself",
         [](TStatusBarManager2& m, StatusGroup& g) {
             // The mean of 0.2 and 0.6 is 0.4, expected as 40. The counters set below have no
             // influence on the percentage.
             g.Add("home", "a", 0.2f);
             g.Add("work", "b", 0.6f);
             m.RegisterSession("Home", "home", &g);
             m.RegisterSession("Work", "work", &g);
             m.AddDownloadTotal("home", 4);
             m.CountDownloaded("home");
             m.AddDeleteTotal("work", 2);
             m.CountDeleted("work");
             // Automatic deletions join the ordinary total, 2 + 1 = 3, while the single
             // CountDeleted gives the 1 in "deleted 1 of 3".
             m.AddAutoDeleteTotal("work", 1);
         },
         "Downloaded 1 of 4 (from Home), deleted 1 of 3 (from Work)", 40},
        {"a list asked for and not yet known, with no download total: initiating",
         [](TStatusBarManager2& m, StatusGroup& g) {
             m.RegisterSession("Home", "home", &g);
             // A null group is accepted. Work has asked for no list, so the suffix names Home
             // although two accounts are registered.
             m.RegisterSession("Work", "work", nullptr);
             m.SetMessageListRequested("home");
         },
         "Initiating mail download (from Home)", 0},
        {"three kinds of work at once carry no suffixes",
         [](TStatusBarManager2& m, StatusGroup& g) {
             m.RegisterSession("Home", "home", &g);
             m.RegisterSession("Work", "work", &g);
             m.RegisterSession("Club", "club", &g);
             m.AddDownloadTotal("home", 2);
             m.AddDeleteTotal("work", 2);
             // FindInfo points at the manager's own record, so this write changes what is
             // composed. The account must be registered first, or there is no record to write to.
             m.FindInfo("club")->BounceTotal = 3;
             m.CountBounced("club");
         },
         "Downloaded 0 of 2, deleted 0 of 2, bounced 1 of 3", 0},
        {"one blacklisted message deleted automatically",
         [](TStatusBarManager2& m, StatusGroup& g) {
             m.RegisterSession("Home", "home", &g);
             // Counted without a total, so there is no "of" part; a count of one takes the
             // singular "piece".
             m.CountAutoDeleted("home");
         },
         "1 piece of blacklisted mail automatically deleted.", 0},
        {"seven blacklisted messages deleted automatically",
         [](TStatusBarManager2& m, StatusGroup& g) {
             m.RegisterSession("Home", "home", &g);
             for (int i = 0; i < 7; ++i) m.CountAutoDeleted("home");
         },
         "7 pieces of blacklisted mail automatically deleted.", 0},
        {"mail exchangers being looked up",
         [](TStatusBarManager2& m, StatusGroup&) { m.BeginLocatingRemoteServers(); },
         "Locating remote servers to bounce to...", 0},
        {"the idle text, before any pushed message",
         [](TStatusBarManager2& m, StatusGroup&) {
             m.SetIdleText("Skipped automatic mail check as there is no Internet connection");
             // The idle text ranks above pushed messages, so this one stays hidden.
             m.PushMessage("Double click to preview message,\r\nright click for more options");
         },
         "Skipped automatic mail check as there is no Internet connection", 0},
        {"a pushed message once the idle text is empty, line breaks as blanks",
         [](TStatusBarManager2& m, StatusGroup&) {
             m.SetIdleText("");
             m.PushMessage("older");
             // The latest message is the one shown. CR and LF each turn into a blank, which gives
             // two blanks after the comma.
             m.PushMessage("Double click to preview message,\r\nright click");
         },
         "Double click to preview message,  right click", 0},
        {"a removed message uncovers the one below",
         [](TStatusBarManager2& m, StatusGroup&) {
             m.PushMessage("older");
             m.PushMessage("hover\n");
             // The two texts differ in their line break but are the same once it is a blank, so
             // this removes the hover message.
             m.RemoveMessage("hover\r");
         },
         "older", 0},
        {"after Reset",
         [](TStatusBarManager2& m, StatusGroup& g) {
             g.Add("home", "busy", 0.5f);
             m.RegisterSession("Home", "home", &g);
             m.RegisterSession("Home", "home", &g);
             m.PushMessage("hover");
             // One Reset clears an account that was registered twice. Its "Done." then outlasts
             // both the message pushed afterwards and the update in the loop below, and the
             // session still listed at 0.5 no longer counts towards the progress.
             m.Reset();
             m.PushMessage("hover again");
         },
         "Done.", 0},
    };
    // Fresh objects keep counters and messages from leaking between cases. The window is declared
    // before the manager that is given its address, so it is destroyed after it.
    for (const auto& c : cases) {
        FakeHost host;
        FakeWindow window(host);
        TStatusBarManager2 manager(&clock_);
        manager.SetWindow(&window);
        StatusGroup group;
        c.feed(manager, group);
        // No group event is connected to the manager here, so this call makes it read the sessions
        // as the case left them.
        manager.UpdateStatus();
        EXPECT_EQ(manager.GetStatusText(), c.text) << c.name;
        // Fractions such as 0.2f are not exact in binary, so the percentage is compared with a
        // small tolerance.
        EXPECT_NEAR(manager.ProgressPercent(), c.percent, 1e-4) << c.name;
        EXPECT_EQ(window.ProgressDescription(), manager.GetCaptionText() + "\r\n" + c.text)
            << c.name;
        EXPECT_NEAR(window.ProgressPercent(), c.percent, 1e-4) << c.name;
        // Every lock taken to read a session was given back.
        for (int i = 0; i < group.SessionCount(); ++i)
            EXPECT_EQ(group.GetSession(i)->LockCount(), 0) << c.name;
    }
}

// Registrations are counted per account key: two of them share one record, the first
// unregistration leaves it in place and the second removes it.
TEST_F(StatusBar, InfosLiveFromTheFirstRegistrationToTheLastUnregistration) {
    TStatusBarManager2 manager(&clock_);
    StatusGroup group;
    manager.RegisterSession("Old name", "home", &group);
    // The second registration replaces the name, but its null group does not overwrite the one
    // already stored.
    manager.RegisterSession("New name", "home", nullptr);
    ASSERT_NE(manager.FindInfo("home"), nullptr);
    EXPECT_EQ(manager.FindInfo("home")->AccountName, "New name");
    EXPECT_EQ(manager.FindInfo("home")->Group, &group);  // the group stays
    EXPECT_EQ(manager.FindInfo("home")->RegisterCount, 2);
    manager.UnregisterSession("home");
    EXPECT_EQ(manager.InfoCount(), 1);
    manager.UnregisterSession("home");
    EXPECT_EQ(manager.InfoCount(), 0);
    // A bounce for an account no longer registered counts nowhere.
    manager.CountBounced("home");
    EXPECT_EQ(manager.InfoCount(), 0);
    // CountBounced drops an unknown key silently, whereas CountDownloaded logs an error and
    // creates a record for it, as the next test shows.
    EXPECT_FALSE(Logged("[    Error    ] 56H"));
}

TEST_F(StatusBar, AnUnknownKeyIsLoggedAndResetStillEnds) {
    TStatusBarManager2 manager(&clock_);
    // Counting for a key without a record creates a placeholder, so the work is not lost, but it
    // leaves the registration count at 0.
    manager.CountDownloaded("nobody");
    EXPECT_TRUE(Logged("[    Error    ] 56H"));
    ASSERT_NE(manager.FindInfo("nobody"), nullptr);
    EXPECT_EQ(manager.FindInfo("nobody")->AccountName, "<unknown>");
    EXPECT_EQ(manager.FindInfo("nobody")->RegisterCount, 0);
    // Never registered, so never unregistered: only Reset takes it away.
    manager.UnregisterSession("nobody");
    EXPECT_EQ(manager.InfoCount(), 1);
    // The placeholder has no registration to take back, and UnregisterSession has just left it
    // alone. A Reset that merely unregistered until the list was empty would not end here.
    manager.Reset();
    EXPECT_EQ(manager.InfoCount(), 0);
    EXPECT_EQ(manager.GetStatusText(), "Done.");
}

// The text is read without a call to UpdateStatus, so Begin and End have to recompose it
// themselves. The pending count goes 2, 1, 0: at 1 the text stays, at 0 it is cleared.
TEST_F(StatusBar, LookupsRecomposeOnlyWhenTheLastEnds) {
    TStatusBarManager2 manager(&clock_);
    manager.BeginLocatingRemoteServers();
    manager.BeginLocatingRemoteServers();
    manager.EndLocatingRemoteServers();
    EXPECT_EQ(manager.GetStatusText(), "Locating remote servers to bounce to...");
    manager.EndLocatingRemoteServers();
    EXPECT_EQ(manager.GetStatusText(), "");
    manager.EndLocatingRemoteServers();  // never below none
    EXPECT_EQ(manager.PendingLookupCount(), 0);
}

TEST_F(StatusBar, ExtendedLoggingWritesTheLineWithTheTimeOfDayAndAWholePercentage) {
    // 03:25:07.500 local time, one hour east of UTC.
    platform::ports::FakeClock clock(
        std::chrono::system_clock::time_point(
            std::chrono::milliseconds(86400000LL * 3 + 2 * 3600000 + 25 * 60000 + 7500)),
        60);
    // Uses the local clock, not the fixture's, so the time in the log line is known. Whole days
    // drop out, and 3 h 25 min 7.5 s is 10800000 + 1500000 + 7500 = 12307500 milliseconds since
    // local midnight.
    TStatusBarManager2 manager(&clock);
    StatusGroup group;
    // Both fractions are exact in binary, so their mean is exactly 0.1875 and rounding does not
    // depend on float error.
    group.Add("home", "a", 0.125f);
    group.Add("work", "b", 0.25f);
    manager.RegisterSession("Home", "home", &group);
    manager.RegisterSession("Work", "work", &group);
    manager.SetCaptionText("Checking");
    SetExtendedLogging(true);
    manager.UpdateStatus();
    // 18.75 % shows as 19.
    EXPECT_TRUE(Logged("[  Statusbar  ] 12307500: Checking - 19% - ")) << ProgramLog.Text();
    // The check above is not fatal, so the logging is switched off again even when it fails.
    SetExtendedLogging(false);
}

TEST_F(StatusBar, ARealIncomingSessionShowsItsOwnStatusText) {
    RegisterPOP3SessionClass();
    session_peers::LineServer server;
    std::string why;
    ASSERT_TRUE(server.start("S +OK ready\nE USER alice\nS +OK\nE PASS pw\nH logon\nC\n", &why))
        << why;
    TIncomingMailSessionGroup group;
    const auto account = controller_fakes::ScriptedAccount(server.port());
    FakeHost host;
    FakeWindow window(host);
    TStatusBarManager2 manager(&clock_);
    manager.SetWindow(&window);
    int ended = 0;
    group.OnAllSessionsEnded = [&](TMailSessionGroup&) { ++ended; };
    group.OnSessionProgress = [&](TMailSession&) { manager.UpdateStatus(); };
    group.CheckAccount(account, 20, 4000, nullptr);
    // Registered before the sessions start, so that progress events arriving during the logon
    // already find the account.
    manager.RegisterSession(account.DisplayName, account.AccountKey, &group);
    manager.SetMessageListRequested(account.AccountKey);
    group.StartSessions();
    // The script stops after the password until "logon" is released. The session waits for its
    // reply meanwhile, which gives a steady status to compare.
    ASSERT_TRUE(PumpUntil([&] { return server.held("logon"); })) << server.log();
    // Let the session's last status change arrive.
    invoker_->pumpFor(std::chrono::milliseconds(50));
    const auto session = group.GetSession(0);
    ASSERT_NE(session, nullptr);
    manager.UpdateStatus();
    const std::string own = session->StatusText();
    // Shows that the session has moved on; otherwise the comparison below could pass on the
    // initial text.
    EXPECT_NE(own, "Not yet started");
    // The list was requested above, yet the session's own line is shown and not "Initiating mail
    // download".
    EXPECT_EQ(manager.GetStatusText(), "Home mail: " + own);
    // With one session the mean is its own progress, so an exact comparison is possible.
    EXPECT_DOUBLE_EQ(manager.ProgressPercent(), 100.0 * session->Progress());
    EXPECT_EQ(window.ProgressDescription(), "\r\nHome mail: " + own);
    server.release("logon");
    // The handlers refer to local variables, so the test waits for the sessions to end before it
    // finishes.
    ASSERT_TRUE(PumpUntil([&] { return ended > 0; }));
    manager.UnregisterSession(account.AccountKey);
    EXPECT_EQ(manager.InfoCount(), 0);
}
