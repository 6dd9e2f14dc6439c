// The errors digest without its window: which reports it lists and how,
// its general entries, and the logon failures it puts to the user through
// the controller's prompt.
#include "quorvane/ui/controller/errors_digest.h"

#include <gtest/gtest.h>

#include "quorvane/sessions/pop3.h"
#include "quorvane/sessions/remotegroup.h"
#include "quorvane/sessions/smtp.h"
#include "quorvane/ui/controller/tests/road_fakes.h"

using namespace quorvane;
using namespace controller_fakes;

namespace {

// The digest's window: shown or not, the caption it was given, and the
// after-show step it posted to itself.
class DigestWindowFake : public ISessionErrorWindow {
  public:
    explicit DigestWindowFake(TErrorsDigest& digest) : digest_(digest) {}
    bool IsShown() const override { return shown; }
    // FormShow runs at once, but AfterShow only when the test calls RunPosted, so a test can look
    // at the window between the two steps.
    void ShowWindow() override {
        ++shows;
        shown = true;
        digest_.FormShow();
        posted.push_back([this] { digest_.AfterShow(); });
    }
    void CloseWindow() override { shown = false; }
    void RowsChanged() override { ++rowChanges; }
    void SetCaption(const std::string& text) override { caption = text; }
    void ExpandFirstRow() override { ++expansions; }
    void RunPosted() {
        // Each step is copied and removed before it runs, because it may post another one and so
        // move the vector's elements. Steps posted on the way are run in the same call.
        while (!posted.empty()) {
            auto fn = posted.front();
            posted.erase(posted.begin());
            fn();
        }
    }
    bool shown = false;
    int shows = 0, rowChanges = 0, expansions = 0;
    std::string caption;
    std::vector<std::function<void()>> posted;

  private:
    TErrorsDigest& digest_;
};

// A logon prompt that keeps what it was asked and answers as told.
class DigestPromptFake : public ILogonPrompt {
  public:
    // The request is stored before onAsk runs and the answer is read after it, so the callback can
    // see its own request and still change the answer.
    bool AskPassword(int kind, TPrefs& folder, const std::string& message) override {
        asked.push_back({kind, folder.Name(), message});
        if (onAsk) onAsk();
        return answer;
    }
    struct Ask {
        int kind;
        std::string folder, message;
    };
    std::vector<Ask> asked;
    bool answer = false;
    std::function<void()> onAsk;
};

// Message boxes that note whether the check and process commands were off
// while each was up.
class EnablingBoxes : public platform::ports::MessageBoxPort {
  public:
    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest& r) override {
        shown.push_back(r);
        // True only if both actions are disabled and the state text names the notification, all at
        // the moment the box is up. By the time the test looks, the commands are enabled again.
        commandsOff.push_back(form && !form->CheckDefaultAccountsNoDialupAction.Enabled() &&
                              !form->ProcessMailAction.Enabled() &&
                              form->ControlEnable().GetStateText().find(
                                  "notifying user of error") != std::string::npos);
        return platform::ports::MsgResult::Ok;
    }
    TMainForm* form = nullptr;
    std::vector<platform::ports::MessageBoxRequest> shown;
    std::vector<bool> commandsOff;
};

struct DigestError {
    int code;
    const char* message;
    // Nonzero marks a follow-up error, zero a primary one.
    uint8_t secondary;
};

// The key supplies the other names: "home" gives the display name "home mail" and the server
// "pop.home.test". The account is a POP3 one whatever session class is passed.
std::unique_ptr<TMailSessionErrorReport> DigestReport(const std::string& key,
                                                      const std::vector<DigestError>& errors,
                                                      const char* sessionClass = kPOP3SessionClassName) {
    auto r = std::make_unique<TMailSessionErrorReport>();
    auto account = std::make_unique<TMailSessionPOP3AccountInfo>();
    account->AccountKey = key;
    account->DisplayName = key + " mail";
    account->Server = "pop." + key + ".test";
    for (const auto& e : errors) account->AddError(e.code, 0, e.message, e.secondary, 0, "");
    // The errors must be added before this line, as the move leaves the local pointer empty.
    r->Account = std::move(account);
    r->SessionClass = sessionClass;
    // Wrapped in a std::string so that the characters are compared, not the two pointers.
    r->SessionInterfaces = std::string(sessionClass) == kSMTPSessionClassName
                               ? unsigned(TMailSessionInterface::Sending) |
                                     unsigned(TMailSessionInterface::Bouncing)
                               : unsigned(TMailSessionInterface::Downloading) |
                                     unsigned(TMailSessionInterface::Deleting);
    r->SessionNumber = 3;
    return r;
}

class ErrorsDigest : public RoadFixture {
  protected:
    void SetUp() override {
        RoadFixture::SetUp();
        Start();
        // Has to follow Start, as the digest is given the form's bare pointer. The message box
        // port comes last and replaces any that was set earlier.
        digestCore.SetController(form.get());
        boxes2.form = form.get();
        quorvane::SetMessageBoxPort(&boxes2);
    }
    void TearDown() override {
        // Takes the form away from the digest first, so the digest holds no pointer to it while
        // the base class tears down.
        digestCore.SetController(nullptr);
        RoadFixture::TearDown();
    }
    void AddServices(TMainFormServices& s) override {
        // These are bare pointers to members of this fixture, so the services never own the digest
        // or the prompt.
        s.Digest = &digestCore;
        s.LogonPrompt = &prompt2;
    }
    // The cast holds because the factory passed to digestCore makes no other kind of window.
    DigestWindowFake& Window() { return *static_cast<DigestWindowFake*>(digestCore.Window()); }
    void SetOption(const char* name, bool value) {
        form->Prefs().SetOrAddPref(name, value);
        // Writing the preference is not enough: the digest is told to take over its options, and
        // its rows follow from that.
        digestCore.TakeOptions();
    }
    // Adds the reports in one batch, as the roads do, and shows the digest.
    void Deliver(const std::vector<const TMailSessionErrorReport*>& reports) {
        // The batch holds the logon prompts back until EndUpdate. RunPosted at the end runs
        // AfterShow, so once Deliver returns the prompts have been asked and PendingAuthCount is 0
        // again.
        digestCore.BeginUpdate();
        for (const auto* r : reports) digestCore.AddSessionReport(*r);
        digestCore.EndUpdate();
        digestCore.ShowIfAny();
        Window().RunPosted();
    }
    std::vector<std::string> ErrorCells() const {
        std::vector<std::string> out;
        for (const auto& row : digestCore.Rows()) out.push_back(row.Error);
        return out;
    }

    // An offset of 60 minutes puts local time an hour ahead of UTC. Declared before digestCore,
    // the clock is destroyed after it and outlives the pointer the digest holds.
    platform::ports::FakeClock digestClock{std::chrono::system_clock::time_point{}, 60};
    TErrorsDigest digestCore{
        {[this]() -> std::unique_ptr<ISessionErrorWindow> {
             // The window keeps a reference to the digest for its FormShow and AfterShow calls,
             // while the digest owns the window, so the reference stays valid for the window's
             // whole life.
             return std::make_unique<DigestWindowFake>(digestCore);
         },
         nullptr},
        &digestClock};
    DigestPromptFake prompt2;
    EnablingBoxes boxes2;
};

TEST_F(ErrorsDigest, TheErrorColumnIsCompactUnlessVerbose) {
    // The compact text drops B, a follow-up to the primary A, and also D, which is primary but
    // comes after the abort 2000. The verbose text keeps all five and puts a line of dashes
    // between them.
    const auto report = DigestReport("home", {{2201, "A", 0},
                                              {2104, "B", 1},
                                              {2103, "C", 0},
                                              {2000, "Aborted by the user", 0},
                                              {2101, "D", 0}});
    const struct {
        bool verbose;
        const char* expected;
    } cases[] = {
        {false, "A\r\nC\r\nAborted by the user"},
        {true, "A\r\n---\r\nB\r\n---\r\nC\r\n---\r\nAborted by the user\r\n---\r\nD"},
    };
    for (const auto& c : cases) {
        SetOption("show verbose errors", c.verbose);
        EXPECT_EQ(digestCore.ErrorColumnText(*report), c.expected) << c.verbose;
    }
    // A secondary error before any primary one is taken, and the ones
    // after it too, until a primary one.
    SetOption("show verbose errors", false);
    // X and Y come before any primary error and stay; W follows the primary Z and goes.
    const auto followUps =
        DigestReport("home", {{2104, "X", 1}, {2104, "Y", 1}, {2103, "Z", 0}, {2104, "W", 1}});
    EXPECT_EQ(digestCore.ErrorColumnText(*followUps), "X\r\nY\r\nZ");
}

TEST_F(ErrorsDigest, TheSessionColumnWithAndWithoutANumber) {
    using namespace std::chrono;
    auto report = DigestReport("home", {{2201, "A", 0}});
    // The times are set in UTC: 09:58:07 is shown as 10:58:07, and three minutes later as
    // 11:01:07.
    report->StartTime = sys_days{year{2025} / December / 1} + hours(9) + minutes(58) + seconds(7);
    report->FinishTime = report->StartTime + minutes(3);
    report->SessionNumber = 7;
    // Local time is an hour ahead (the clock's offset).
    EXPECT_EQ(digestCore.SessionDetailsText(*report),
              "Session 7    2025-12-01\r\nStarted: 10:58:07\r\nFinished: 11:01:07");
    // Number 0 stands for no session number: the cell shrinks to one line with the start time and
    // leaves out the finish.
    report->SessionNumber = 0;
    EXPECT_EQ(digestCore.SessionDetailsText(*report), "2025-12-01 10:58:07");
    // A remote report that was never stamped keeps its far-off times.
    TRemoteMailSessionErrorReport unstamped;
    // The number is the largest 32-bit signed integer. Both times are midnight UTC on that far-off
    // day, which the clock's offset turns into 01:00:00.
    EXPECT_EQ(digestCore.SessionDetailsText(unstamped),
              "Session 2147483647    9999-12-30\r\nStarted: 01:00:00\r\nFinished: 01:00:00");
}

TEST_F(ErrorsDigest, RemoteReportsAndAbortsAreListedOnlyWhenTheOptionsSaySo) {
    TRemoteMailSessionErrorReport remote;
    remote.Account = std::make_unique<TMailSessionSMTPAccountInfo>();
    remote.Account->DisplayName = "home mail";
    remote.Account->AddError(-1, 0, "Failed to bounce message", 0, 0, "");
    const auto aborted = DigestReport("home", {{2000, "Aborted", 0}, {2201, "A", 0}});
    const auto plain = DigestReport("work", {{2104, "Closed", 0}});
    const struct {
        bool bounces, aborts;
        std::vector<std::string> errors;  // newest first
    } cases[] = {
        {false, false, {"Closed"}},
        {true, false, {"Closed", "Failed to bounce message"}},
        {false, true, {"Closed", "Aborted"}},
        {true, true, {"Closed", "Aborted", "Failed to bounce message"}},
    };
    // Delivered once, before the loop. The digest keeps all three reports, and each pass only
    // changes which of them become rows, so nothing has to be sent again.
    Deliver({&remote, aborted.get(), plain.get()});
    for (const auto& c : cases) {
        // Written straight to the preferences, because the SetOption call on the next line makes
        // the digest take over both options together.
        form->Prefs().SetOrAddPref("show bounce failures", c.bounces);
        SetOption("show user aborts", c.aborts);
        EXPECT_EQ(ErrorCells(), c.errors) << c.bounces << c.aborts;
    }
    // The images by the kind's interfaces: sending, then receiving.
    EXPECT_EQ(digestCore.Rows().back().ImageIndex, diSending);
    EXPECT_EQ(digestCore.Rows().front().ImageIndex, diReceiving);
    // An abort recorded before the logon failure: no prompt.
    EXPECT_TRUE(prompt2.asked.empty());
}

TEST_F(ErrorsDigest, AnEqualGeneralEntryIsListedOnceUnlessDuplicatesAreAllowed) {
    // The return value says whether an entry was added; the last argument allows duplicates.
    EXPECT_TRUE(digestCore.AddGeneralError("down", "Spam database", "", 3, false));
    EXPECT_FALSE(digestCore.AddGeneralError("down", "Spam database", "", 3, false));
    EXPECT_EQ(digestCore.Rows().size(), 1u);
    // Another kind is another image, so another entry.
    EXPECT_TRUE(digestCore.AddGeneralError("down", "Spam database", "", 1, false));
    EXPECT_TRUE(digestCore.AddGeneralError("down", "Spam database", "", 3, true));
    ASSERT_EQ(digestCore.Rows().size(), 3u);
    // New entries go on top: kind 3, added last, is row 0 and kind 1 is row 1. Kind 9 below has no
    // image and gets -1, but is listed all the same.
    EXPECT_EQ(digestCore.Rows()[0].ImageIndex, diService);
    EXPECT_EQ(digestCore.Rows()[1].ImageIndex, diSending);
    EXPECT_EQ(digestCore.AddGeneralError("x", "", "", 9, false), true);
    EXPECT_EQ(digestCore.Rows()[0].ImageIndex, -1);
}

TEST_F(ErrorsDigest, TwoSessionsOfOneKindFailingWithOneCodePromptOnce) {
    Account("home").SetOrAddPref("name", "home mail");
    Account("work").SetOrAddPref("name", "work mail");
    const auto first = DigestReport("home", {{2201, "-ERR bad pass", 0}});
    const auto second = DigestReport("work", {{2201, "-ERR bad pass", 0}});
    // The second report repeats the class and the code 2201 of the first and brings no prompt of
    // its own. This one has code 2200, so the second prompt, for "work", comes from here. All
    // three still get their rows.
    const auto otherCode = DigestReport("work", {{2200, "-ERR no APOP", 0}});
    Deliver({first.get(), second.get(), otherCode.get()});
    ASSERT_EQ(prompt2.asked.size(), 2u);
    EXPECT_EQ(prompt2.asked[0].folder, "home");
    EXPECT_EQ(prompt2.asked[1].folder, "work");
    EXPECT_EQ(digestCore.Rows().size(), 3u);
    EXPECT_EQ(digestCore.PendingAuthCount(), 0);
    EXPECT_EQ(Window().expansions, 1);
}

TEST_F(ErrorsDigest, EachLogonFailureIsExplainedAndPromptedOrTold) {
    TPrefs& home = Account("home");
    const std::string lead =
        "The authentication failed for account home mail (pop.home.test):\r\n\r\n";
    // The reports all carry the POP3 session class, yet 2210 and 2212 ask with kind 0, so the
    // error code decides the kind of prompt, not the class. Code 2211 alone depends on the "smtp
    // authentication" preference, which picks one of two texts, and it is told in a box because a
    // new password would not help.
    const struct {
        int code;
        bool smtpAuthentication;
        int kind;  // -1: a box instead of the prompt; -2: nothing
        std::string text;
    } cases[] = {
        {2200, false, 1, lead + "The POP server does not appear to support the authentication method selected"},
        {2201, false, 1, lead + "Possibly an incorrect username or password"},
        {2210, false, 0, lead + "Possibly an incorrect username or password"},
        {2211, true, -1, lead + "The SMTP server does not support authentication."},
        {2211, false, -1,
         lead + "The SMTP server requires authentication (available in the advanced bouncing options)."},
        {2212, false, 0, lead + "The SMTP server does not appear to support the authentication method selected"},
        {2301, false, 1,
         "The authentication failed for Hotmail account home mail (pop.home.test):\r\n\r\n"
         "Possibly an incorrect username or password"},
        {2104, false, -2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        home.SetOrAddPref("smtp authentication", c.smtpAuthentication);
        prompt2.asked.clear();
        boxes2.shown.clear();
        boxes2.commandsOff.clear();
        // A follow-up error: the table's text.
        const auto report = DigestReport("home", {{c.code, "server said no", 1}});
        // Empties the list, so each case starts without the report of the case before.
        digestCore.OKButtonClick();
        digestCore.AddSessionReport(*report);
        EXPECT_EQ(digestCore.PendingAuthCount(), c.kind == -2 ? 0 : 1);
        // Called directly, with no window shown, so the explanation is tested apart from the
        // after-show step. Code 2104 is no logon failure: nothing is pending and neither a prompt
        // nor a box appears.
        digestCore.HandlePendingAuthFailures();
        if (c.kind >= 0) {
            ASSERT_EQ(prompt2.asked.size(), 1u);
            EXPECT_EQ(prompt2.asked[0].kind, c.kind);
            EXPECT_EQ(prompt2.asked[0].message, c.text);
            EXPECT_TRUE(boxes2.shown.empty());
        } else if (c.kind == -1) {
            EXPECT_TRUE(prompt2.asked.empty());
            ASSERT_EQ(boxes2.shown.size(), 1u);
            EXPECT_EQ(boxes2.shown[0].text, c.text);
            EXPECT_EQ(boxes2.shown[0].caption, "Quorvane");
            EXPECT_EQ(boxes2.shown[0].icon, platform::ports::MsgIcon::Information);
            // The commands were off only while the box was up; the next two checks show that they
            // are on again afterwards.
            EXPECT_TRUE(boxes2.commandsOff[0]);
            EXPECT_TRUE(form->ProcessMailAction.Enabled());
            EXPECT_TRUE(form->CheckDefaultAccountsNoDialupAction.Enabled());
        } else {
            EXPECT_TRUE(prompt2.asked.empty());
            EXPECT_TRUE(boxes2.shown.empty());
        }
    }
    // A primary error gives its own message after the lead.
    prompt2.asked.clear();
    digestCore.OKButtonClick();
    // The report is destroyed at the end of this statement, before the failures are handled, so
    // the digest has to keep for itself whatever it needs from it.
    digestCore.AddSessionReport(*DigestReport("home", {{2201, "-ERR [AUTH] wrong", 0}}));
    digestCore.HandlePendingAuthFailures();
    ASSERT_EQ(prompt2.asked.size(), 1u);
    EXPECT_EQ(prompt2.asked[0].message, lead + "-ERR [AUTH] wrong");
}

TEST_F(ErrorsDigest, AMissingAccountFolderIsAnInternalError) {
    // No test step creates a folder "gone", so there is nothing to prompt for, and a box with an
    // internal error code takes the prompt's place.
    digestCore.AddSessionReport(*DigestReport("gone", {{2201, "-ERR", 0}}));
    digestCore.HandlePendingAuthFailures();
    EXPECT_TRUE(prompt2.asked.empty());
    ASSERT_EQ(boxes2.shown.size(), 1u);
    EXPECT_NE(boxes2.shown[0].text.find("A221.3"), std::string::npos);
}

TEST_F(ErrorsDigest, AConfirmedPromptChecksThatAccountAgain) {
    TPrefs& home = Account("home");
    home.SetOrAddPref("popserver", "127.0.0.1");
    home.SetOrAddPref("pop port", int32_t(platform::testing::FreeTcpPort()));
    home.SetOrAddPref("username", "alice");
    home.SetOrAddPref("password", "old");
    // Brings the changed preferences into effect before a confirmed prompt starts a check with
    // them.
    form->ApplyAccounts();
    bool heldWhileAsked = false;
    prompt2.onAsk = [&] {
        heldWhileAsked = !form->CheckDefaultAccountsNoDialupAction.Enabled();
    };
    // The refusal comes first, so that a session count of 0 is known to be its result; the
    // confirmed round then leaves one session running.
    for (bool confirm : {false, true}) {
        prompt2.answer = confirm;
        // The temporary report lives until the end of the full expression, so the bare pointer
        // stays valid throughout Deliver.
        Deliver({DigestReport("home", {{2201, "-ERR", 0}}).get()});
        EXPECT_TRUE(heldWhileAsked);
        EXPECT_EQ(form->IncomingGroup().SessionCount(), confirm ? 1 : 0) << confirm;
    }
    // The check fails (nothing listens there) and its report comes back.
    ASSERT_TRUE(Pump([&] { return form->IncomingGroup().SessionCount() == 0; }));
    // Two reports were delivered by the loop, and the third came from the failed check itself.
    EXPECT_EQ(digestCore.EntryCount(), 3);
}

TEST_F(ErrorsDigest, HideKeepsTheEntriesAndTheNextShowPutsNewOnesOnTop) {
    digestCore.AddGeneralError("first", "", "", 3, false);
    digestCore.ShowIfAny();
    Window().RunPosted();
    EXPECT_EQ(Window().caption, "Session encountered errors");
    digestCore.HideButtonClick();
    EXPECT_FALSE(Window().shown);
    digestCore.AddGeneralError("second", "", "", 3, false);
    digestCore.ShowIfAny();
    // The hidden entry is still there, and the new one stands above it. With two entries the
    // caption changes to the plural "Sessions".
    EXPECT_EQ(ErrorCells(), (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(Window().caption, "Sessions encountered errors");
    // OK empties the list.
    digestCore.OKButtonClick();
    EXPECT_EQ(digestCore.EntryCount(), 0);
    // Show opens the window even for an empty list, which has its own caption; ShowIfAny would do
    // nothing here.
    digestCore.Show();
    EXPECT_EQ(Window().caption, "No errors have been encountered");
}

TEST_F(ErrorsDigest, ShowIfAnyWithoutRowsDoesNothing) {
    // An abort is held back by the options: no row to show.
    Deliver({DigestReport("home", {{2000, "Aborted", 0}}).get()});
    // EntryCount counts what the digest keeps, Rows what the options let through: here one entry
    // and no row.
    EXPECT_EQ(digestCore.EntryCount(), 1);
    EXPECT_EQ(Window().shows, 0);
    EXPECT_FALSE(Window().shown);
}

TEST_F(ErrorsDigest, TheJudgingsNoticeReachesTheDigest) {
    ASSERT_EQ(HeuristicPorts().ErrorsDigest, &digestCore);
    EXPECT_TRUE(HeuristicPorts().ErrorsDigest->AddGeneralError("both lists", "home", "", 3, false));
    EXPECT_EQ(digestCore.Rows().size(), 1u);
    // Destroying the form must also take the digest out of the heuristic ports, or a later notice
    // would go through a stale pointer.
    form.reset();
    EXPECT_EQ(HeuristicPorts().ErrorsDigest, nullptr);
}

TEST_F(ErrorsDigest, ExtendedLoggingListsTheRowsWithTheirLineBreaksMarked) {
    ExtendedLogging = true;
    auto report = DigestReport("home", {{2104, "Closed", 0}, {2103, "Failed", 0}});
    // Without a number the session details fit on one line, so only the error cell has a break to
    // mark.
    report->SessionNumber = 0;
    Deliver({report.get()});
    const auto lines = ProgramLog.Lines();
    auto at = std::find(lines.begin(), lines.end(), "[Errors dialog] Session encountered errors");
    ASSERT_NE(at, lines.end());
    // Guards the indexing below: the caption and the four lines after it must all be there.
    ASSERT_GE(lines.end() - at, 5);
    EXPECT_EQ(at[1], "          Account: home mail");
    EXPECT_EQ(at[2], "  Session details: 1970-01-01 01:00:00");
    // The CR LF between the two errors is logged as a mark around the byte B6, which keeps the
    // entry on one log line.
    EXPECT_EQ(at[3], "            Error: Closed -\xB6- Failed");
    EXPECT_EQ(at[4], "");
}

}  // namespace

namespace {

TEST_F(ErrorsDigest, InDebugModeClosingWithLogonFailuresPendingSaysSo) {
    DebugMode = true;
    // Hide reports J653 and keeps the entry; OK reports J654 and empties the list. Either way the
    // pending logon failure is dropped.
    const struct {
        bool ok;
        const char* code;
        int entriesLeft;
    } cases[] = {{false, "J653", 1}, {true, "J654", 0}};
    for (const auto& c : cases) {
        boxes2.shown.clear();
        // Held back: the report stays pending while the window is closed.
        digestCore.OKButtonClick();
        // Without the open batch the failure could be prompted for before the window is closed.
        digestCore.BeginUpdate();
        digestCore.AddSessionReport(*DigestReport("home", {{2201, "-ERR", 0}}));
        ASSERT_EQ(digestCore.PendingAuthCount(), 1);
        if (c.ok)
            digestCore.OKButtonClick();
        else
            digestCore.HideButtonClick();
        // Ending the batch after the close must not bring the prompt back, so exactly one box and
        // no question are expected.
        digestCore.EndUpdate();
        ASSERT_EQ(boxes2.shown.size(), 1u) << c.code;
        EXPECT_EQ(boxes2.shown[0].text, c.code);
        EXPECT_EQ(digestCore.PendingAuthCount(), 0);
        EXPECT_EQ(digestCore.EntryCount(), c.entriesLeft);
        EXPECT_TRUE(prompt2.asked.empty());
    }
}

}  // namespace
