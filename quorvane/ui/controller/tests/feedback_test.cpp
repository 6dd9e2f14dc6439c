// The controller's feedback: the Internet connection a check needs, the
// new-mail notice, the Kivo answers, the status text of the last check, the
// exception handler and the lookups-cancelled state.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/ui/controller/main_form.h"
#include "quorvane/ui/controller/tests/controller_fixture.h"
#include "quorvane/ui/controller/tests/fake_ports.h"
#include "quorvane/ui/controller/tests/feedback_fakes.h"
#include "quorvane/ui/controller/tests/settings_fakes.h"

using namespace quorvane;
using platform::registry::Store;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The fakes are members handed to the controller by pointer. A test may therefore assign a fresh
// value to one between steps, but must not replace the object itself.
class FeedbackTest : public controller_fakes::ControllerFixture {
  public:
    // Builds the controller over the fakes. Whatever the controller has to find at construction,
    // such as a stored preference, an earlier exception handler or the clock's time, must be set
    // before this call. Passing false leaves the digest pointer null.
    void Start(bool withDigest = true) {
        StartProgramLog();
        TMainFormServices s = Services();
        s.Clock = &clock;
        s.KivoClient = &kivo;
        s.TrayNotice = &tray;
        s.Digest = withDigest ? &digest : nullptr;
        s.Connection = &connection;
        s.CreateHeuristicRBL = [] { return std::make_unique<controller_fakes::FakeRBL>(); };
        form = std::make_unique<TMainForm>(s);
        // Work posted during construction runs now, and the boxes it may have shown are dropped,
        // so a test sees only the boxes it causes itself.
        host.RunPosted();
        boxes.clear();
    }
    void ShowWindow() {
        form->SetWindow(&window);
        host.RunPosted();
    }
    // A listed message on the server; shown when the window's list is rebuilt.
    std::shared_ptr<THeuristicEmail> List(const std::string& subject) {
        TMailSessionPOP3AccountInfo account;
        account.AccountKey = "home";
        auto m = std::make_shared<THeuristicEmail>();
        ++msgNum;
        // The counter gives each message its own number and Message-ID. Three messages with the
        // subject "hide me" thus stay distinct, as m1, m2 and m3 when they are the first ones
        // listed.
        m->SetMessage(account, msgNum, 100,
                      {"From: someone@example.org", "Subject: " + subject,
                       "Message-ID: <m" + std::to_string(msgNum) + "@example.org>", "", "body"});
        m->SetStateFlags(msOnServer);
        // The filters are applied once, as they stand at this moment. A filter must be added
        // before the messages it is meant to hide, which is the order ListThreeHidden keeps.
        m->ApplyFilters(form->FilterList());
        form->MessageList().Add(m);
        return m;
    }
    // Three messages the filters hide.
    void ListThreeHidden() {
        auto hide = std::make_unique<TMessageFilter>();
        hide->AddRule(ffSubject, foContains, "hide me");
        hide->Actions = faHidden;
        form->FilterList().Add(std::move(hide));
        for (int i = 0; i < 3; ++i) List("hide me");
    }
    bool Logged(const std::string& line) const {
        // The whole line has to match, including any time and address in it; part of a line is not
        // enough.
        const auto lines = ProgramLog.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    controller_fakes::FakeWindow window{host};
    controller_fakes::FakeTrayNotice tray;
    controller_fakes::FakeSessionDigest digest;
    controller_fakes::FakeConnection connection;
    controller_fakes::FakeKivoClient kivo;
    platform::ports::FakeClock clock;
    int msgNum = 0;
};

// --- the Internet connection ------------------------------------------------------------

constexpr const char* kNoConnection =
    "The computer currently has no connection to the internet and Quorvane is unable to "
    "create one.";
constexpr const char* kModemBusy =
    "Quorvane could not connect to the internet as the computer is currently not connected to "
    "the internet and the modem is already in use.";
constexpr const char* kDialFailed =
    "Quorvane was unable to bring up the dialup Internet connection.";

// One situation and its outcome. The flags from connected to dialWorks go into the fake
// connection, dialUp into the preference and showMessages into the call; dials is the number of
// dial attempts expected.
struct ConnectRow {
    const char* name;
    bool connected, modem, busy, dialWorks, dialUp, showMessages;
    bool expected;
    const char* message;  // "" for none
    int dials;
};

// The rows fix which condition wins. An existing connection succeeds at once, and with dial up off
// the call succeeds too, without dialling, even when nothing is connected. Only with dial up on do
// the modem's absence, a busy modem and a failed dial count, and the first two fail before any
// attempt. The quiet rows return the same result as their twins but show no box.
TEST_F(FeedbackTest, ConnectToInternetFollowsTheConnectionTheModemAndDialUp) {
    const ConnectRow rows[] = {
        {"connected", true, false, false, false, true, true, true, "", 0},
        {"no modem, dial up", false, false, false, false, true, true, false, kNoConnection, 0},
        {"no modem, dial up, quiet", false, false, false, false, true, false, false, "", 0},
        {"no modem, no dial up", false, false, false, false, false, true, true, "", 0},
        {"modem, no dial up", false, true, false, true, false, true, true, "", 0},
        {"modem busy", false, true, true, true, true, true, false, kModemBusy, 0},
        {"modem busy, quiet", false, true, true, true, true, false, false, "", 0},
        {"autodial works", false, true, false, true, true, true, true, "", 1},
        {"autodial fails", false, true, false, false, true, true, false, kDialFailed, 1},
        {"autodial fails, quiet", false, true, false, false, true, false, false, "", 1},
    };
    Start();
    for (const ConnectRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Resets the dial count as well, so each row's expected number stands for that row alone.
        // The controller keeps pointing at this same object.
        connection = controller_fakes::FakeConnection{};
        connection.connected = row.connected;
        connection.modem = row.modem;
        connection.busy = row.busy;
        connection.dialWorks = row.dialWorks;
        // Changed on the running controller, so the preference has to be read at each call and not
        // once at construction.
        form->Prefs().SetOrAddPref("Dial up", row.dialUp);
        boxes.clear();
        EXPECT_EQ(form->ConnectToInternet(row.showMessages), row.expected);
        EXPECT_EQ(connection.dials, row.dials);
        // An empty message becomes an empty list, which makes the comparison below also prove that
        // no box was shown.
        const std::vector<std::string> expected =
            *row.message ? std::vector<std::string>{row.message} : std::vector<std::string>{};
        EXPECT_EQ(BoxTexts(), expected);
        for (const auto& box : boxes.shown()) {
            EXPECT_EQ(box.caption, "Quorvane");
            EXPECT_EQ(box.buttons, platform::ports::MsgButtons::Ok);
        }
    }
}

// --- the new-mail notice ----------------------------------------------------------------

struct NotifyRow {
    const char* name;
    bool otherProgramInFront, inTray, iconShown, sound;
    // The state expected after the call. In these rows the icon and the animation exclude each
    // other: a window in the tray gets the animation, a shown window gets the icon.
    bool iconAfter, animating;
    std::vector<std::string> sounds;
};

// With this program in front nothing happens, although sound is on. The last row has sound on as
// well but stays silent, because the icon is already up: a further batch of mail does not beep
// again until the notice has been stopped.
TEST_F(FeedbackTest, NewMailIsAnnouncedOnlyWhileAnotherProgramIsInFront) {
    const NotifyRow rows[] = {
        {"this program in front", false, false, false, true, false, false, {}},
        {"window shown, sound", true, false, false, true, true, false, {"MailBeep"}},
        {"window shown, no sound", true, false, false, false, true, false, {}},
        {"window in the tray", true, true, false, true, false, true, {"MailBeep"}},
        {"icon already shown", true, false, true, true, true, false, {}},
    };
    Start();
    for (const NotifyRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the sounds and the animation left by the row before; without this the sounds
        // would add up from row to row.
        tray = controller_fakes::FakeTrayNotice{};
        tray.otherProgramInFront = row.otherProgramInFront;
        tray.inTray = row.inTray;
        tray.iconShown = row.iconShown;
        form->Prefs().SetOrAddPref("Enable sound", row.sound);
        form->NewMailNotify();
        EXPECT_EQ(tray.iconShown, row.iconAfter);
        EXPECT_EQ(tray.animating, row.animating);
        if (row.animating) {
            EXPECT_EQ(tray.frameMs, 500);
        }
        EXPECT_EQ(tray.sounds, row.sounds);
    }
}

TEST_F(FeedbackTest, TheNoticeStopsOnStopActivationAndDestruction) {
    Start();
    // Each way of ending the notice starts from one that is really running, or the checks that it
    // is gone would pass for nothing. A failed ASSERT inside a lambda leaves only the lambda, so
    // the test itself would go on.
    const auto notify = [&](bool inTray) {
        tray.inTray = inTray;
        form->NewMailNotify();
        ASSERT_TRUE(tray.iconShown || tray.animating);
    };
    notify(false);
    form->StopNewMailNotify();
    EXPECT_FALSE(tray.iconShown);
    EXPECT_FALSE(tray.animating);

    notify(true);
    form->ApplicationActivated();
    EXPECT_FALSE(tray.animating);

    notify(false);
    // The tray fake outlives the controller, so its flags can still be read to see that the
    // destructor took the notice down.
    form.reset();
    EXPECT_FALSE(tray.iconShown);
    EXPECT_FALSE(tray.animating);
}

// The double click both restores the application and forces it to the foreground. The click on the
// minimized icon only restores it, which is why the second count stays at 1.
TEST_F(FeedbackTest, TheTrayIconsClicksBringTheApplicationBack) {
    Start();
    form->NewMailTrayBarIconLDblClk();
    EXPECT_EQ(host.restores, 1);
    EXPECT_EQ(host.foregroundForced, 1);
    form->MinimizedTrayBarIconLMouseUp();
    EXPECT_EQ(host.restores, 2);
    EXPECT_EQ(host.foregroundForced, 1);
}

// --- the Kivo answers -------------------------------------------------------------------

TEST_F(FeedbackTest, AKivoHitHidesAVisibleMessageAndRaisesTheHiddenCount) {
    Start();
    ShowWindow();
    const auto spam = List("cheap pills");
    const auto other = List("lunch");
    kivo.checkQueue = 1;  // more answers to come: no rebuild yet
    form->RebuildVisibleList(false);
    ASSERT_EQ(window.MessageList().Count(), 2);
    ASSERT_EQ(window.HiddenCount, 0);

    // No posted work is run between this answer and the checks, so the flag, the shortened list
    // and the new count must all be in place when the callback returns. The queue still holds an
    // answer, so this is not the work of the final rebuild.
    kivo.OnCheckResult(spam->ID, 0, {"pharmacy"});
    EXPECT_TRUE(spam->GetHeuristicFlags() & hfKnownSpam);
    EXPECT_EQ(window.MessageList().Count(), 1);
    EXPECT_EQ(window.MessageList().GetEmail(0), other);
    EXPECT_EQ(window.HiddenCount, 1);

    // No categories: nothing changes and nothing is redrawn.
    window.views.clear();
    kivo.OnCheckResult(other->ID, 0, {});
    host.RunPosted();
    EXPECT_FALSE(other->GetHeuristicFlags() & hfKnownSpam);
    EXPECT_TRUE(window.views.empty());

    // The last answer rebuilds the list from the controller's.
    kivo.checkQueue = 0;
    // Even an answer without categories triggers the rebuild once the queue is empty. The
    // controller's own hidden count is then 1 and agrees with what the window was told earlier.
    kivo.OnCheckResult(other->ID, 0, {});
    EXPECT_EQ(form->HiddenCount(), 1);
    EXPECT_EQ(window.MessageList().Count(), 1);
    // Detaches the window while both it and the controller still exist.
    form->SetWindow(nullptr);
}

TEST_F(FeedbackTest, AKivoHitOnAMessageThatStaysVisibleRedrawsTheMarks) {
    // Written to the user's store before Start(), so that it is there when the controller is
    // built. With this preference on, known spam stays in the list, and a hit has only the marks
    // to redraw.
    user->write(kPrefsKey, "Display known spam", platform::registry::Value::string("true"));
    Start();
    ShowWindow();
    const auto spam = List("cheap pills");
    kivo.checkQueue = 1;
    form->RebuildVisibleList(false);
    window.views.clear();
    kivo.OnCheckResult(spam->ID, 0, {"pharmacy"});
    // Posted work is run before the views are counted, so a second or wider redraw waiting in the
    // queue would be noticed too.
    host.RunPosted();
    EXPECT_EQ(window.MessageList().Count(), 1);
    EXPECT_EQ(window.HiddenCount, 0);
    ASSERT_EQ(window.views.size(), 1u);
    EXPECT_EQ(window.views[0], change::Marks);
    form->SetWindow(nullptr);
}

TEST_F(FeedbackTest, AnyKivoAnswerEndsThePendingCheck) {
    Start();
    struct Case {
        const char* subject;
        int code;
        std::vector<std::string> categories;
    };
    const Case cases[] = {
        {"spam", 0, {"pharmacy"}},
        {"clean", 0, {}},
        {"no connection", 1, {}},
        {"server error", 3, {}},
    };
    for (const Case& c : cases) {
        const auto message = List(c.subject);
        // The check below compares the whole flag word, so the answer must clear the pending bit,
        // keep msOnServer and add nothing else, whatever its code or categories.
        message->SetStateFlags(msOnServer | msKivoPending);
        kivo.checkQueue = 1;
        kivo.OnCheckResult(message->ID, c.code, c.categories);
        EXPECT_EQ(message->StateFlags, msOnServer) << c.subject;
    }
}

// An error is put into the digest when its answer arrives, but the digest is shown only when the
// check queue has run empty. Two messages with code 1 therefore give one entry and one showing.
TEST_F(FeedbackTest, TheSameKivoErrorTwiceGivesOneDigestEntry) {
    Start();
    const auto first = List("one");
    const auto second = List("two");
    first->SetStateFlags(msOnServer | msKivoPending);
    second->SetStateFlags(msOnServer | msKivoPending);
    kivo.checkQueue = 1;
    kivo.OnCheckResult(first->ID, 1, {});
    EXPECT_EQ(first->StateFlags, msOnServer);
    EXPECT_EQ(digest.shown, 0);  // answers still to come
    kivo.checkQueue = 0;
    kivo.OnCheckResult(second->ID, 1, {});
    EXPECT_EQ(second->StateFlags, msOnServer);
    using Entry = controller_fakes::FakeSessionDigest::Entry;
    // The fake drops a repeat only if duplicates are not allowed and all four fields are equal. A
    // single entry thus proves that the controller asks for no duplicates and that the text names
    // no particular message.
    EXPECT_EQ(digest.entries,
              (std::vector<Entry>{{"No connection could be made to the spam database",
                                   "Spam database", "Checking email against spam database", 3}}));
    EXPECT_EQ(digest.shown, 1);

    // A refused report is another entry, under its own details.
    kivo.OnSubmitResult(first->ID, 4);
    ASSERT_EQ(digest.entries.size(), 2u);
    EXPECT_EQ(digest.entries[1],
              (Entry{"The username or password for the spam database is incorrect", "Spam database",
                     "Reporting email to spam database", 3}));
}

TEST_F(FeedbackTest, AKivoAnswerForAnUnknownMessageIsOnlyLogged) {
    Start();
    List("one");
    // The code reports an error, yet with no listed message to match the ID the digest must stay
    // empty and only the log tells of it.
    kivo.OnCheckResult("<gone@example.org>", 3, {});
    EXPECT_TRUE(
        Logged("[    Kivo     ] Recieved message-check result, but could not find the message the "
               "result was for - it may have already been deleted by the user. Message: "
               "<gone@example.org> Result: Server Error"));
    EXPECT_TRUE(digest.entries.empty());
}

TEST_F(FeedbackTest, WithoutADigestAKivoErrorIsLogged) {
    Start(false);
    const auto m = List("one");
    kivo.OnCheckResult(m->ID, 2, {});
    const auto lines = ProgramLog.Lines();
    // Exactly one such line is expected. The rfind with position 0 matches only at the start of
    // the line, while the error text may stand anywhere after the prefix.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.rfind("[    Kivo     ] ", 0) == 0 &&
                                       l.find(
                                           "Invalid response, spam database might be "
                                           "offline") != std::string::npos;
                            }),
              1);
}

TEST_F(FeedbackTest, AnAcceptedReportMarksTheMessageReportedAndClearsItsReportMark) {
    Start();
    const auto m = List("one");
    m->SuggestedActions |= ActionBit(maReport);
    // One submit answer is still to come, so the reporting side must not end yet; the check that
    // the closing line is absent depends on this.
    kivo.submitQueue = 1;
    kivo.OnSubmitResult(m->ID, 0);
    EXPECT_TRUE(m->StateFlags & msReported);
    EXPECT_EQ(m->UserMarks[maReport], 2);
    EXPECT_TRUE(digest.entries.empty());
    // The last answer ends the reporting side; no report was sent by the
    // processing, so that side says so.
    const std::string ended =
        "[    Error    ] An internal error has occured: Cryptic error message A776";
    EXPECT_FALSE(Logged(ended));
    kivo.submitQueue = 0;
    // The last answer belongs to a message that is not in the list. It must still end the
    // reporting side, so that ending cannot depend on finding the message.
    kivo.OnSubmitResult("<gone@example.org>", 0);
    EXPECT_TRUE(Logged(ended));
}

TEST_F(FeedbackTest, NoKivoAnswerReachesADestroyedController) {
    Start();
    const auto m = List("one");
    form.reset();
    // The client outlives the controller here. A callback left bound would call into a destroyed
    // object, so both must be empty after destruction.
    EXPECT_FALSE(kivo.OnCheckResult);
    EXPECT_FALSE(kivo.OnSubmitResult);
}

// --- the status text of the last check --------------------------------------------------

TEST_F(FeedbackTest, BeforeAnyCheckTheStatusSaysSoWithTheHiddenCount) {
    Start();
    // Time passing must not matter as long as no check has been started.
    clock.advance(10min);
    host.updateStatusBar.Fire();
    EXPECT_EQ(form->StatusBarManager().PushedMessages(),
              std::vector<std::string>{"Mail has not yet been checked"});

    ListThreeHidden();
    form->RebuildVisibleList(false);
    host.updateStatusBar.Fire();
    EXPECT_EQ(
        form->StatusBarManager().PushedMessages(),
        std::vector<std::string>{"Mail has not yet been checked (3 emails hidden from list)"});
    // A rebuild pushes its own hidden-count text once, however often it runs.
    form->RebuildVisibleList(false);
    form->RebuildVisibleList(true);
    // The rebuild's text comes first and the status text pushed earlier stays behind it. Two
    // rebuilds leave one copy, since the comparison covers the whole list.
    EXPECT_EQ(
        form->StatusBarManager().PushedMessages(),
        (std::vector<std::string>{"3 emails hidden from list",
                                  "Mail has not yet been checked (3 emails hidden from list)"}));
}

// The minutes are rounded, not cut off. 30 s is 0.5 and rounds to 0, which reads "within the
// minute"; 90 s is 1.5 and gives 2; 150 s is 2.5 and gives 2 again; 210 s is 3.5 and gives 4.
TEST_F(FeedbackTest, TheStatusTellsHowLongAgoTheLastCheckStartedInWholeMinutes) {
    struct Row {
        std::chrono::seconds after;
        const char* text;
    } rows[] = {
        {30s, "Mail was last checked within the minute (3 emails hidden from list)"},
        {90s, "Mail was last checked 2 minutes ago (3 emails hidden from list)"},
        {150s,
         "Mail was last checked 2 minutes ago (3 emails hidden from list)"},  // halves to even
        {210s, "Mail was last checked 4 minutes ago (3 emails hidden from list)"},
    };
    Start();
    // With a connection in place ConnectToInternet succeeds without dialling and without a box, so
    // the checks started below can go ahead.
    connection.connected = true;
    ListThreeHidden();
    clock.advance(1h);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Pushes the separate hidden-count text again for each row. Only then does its absence at
        // the end of the row show that the status text has taken it over.
        form->RebuildVisibleList(false);
        ASSERT_TRUE(form->CheckAllAccountsAction.Execute());
        host.RunPosted();
        // The clock moves only after the check has been started, so each row measures from its own
        // start and not from the one before.
        clock.advance(row.after);
        host.updateStatusBar.Fire();
        const auto& pushed = form->StatusBarManager().PushedMessages();
        ASSERT_FALSE(pushed.empty());
        EXPECT_EQ(pushed.front(), row.text);
        // The text replaces the one before it, and takes the hidden count in.
        EXPECT_EQ(std::count_if(pushed.begin(), pushed.end(),
                                [](const std::string& t) { return t.rfind("Mail ", 0) == 0; }),
                  1);
        EXPECT_EQ(std::count(pushed.begin(), pushed.end(), "3 emails hidden from list"), 0);
    }
}

// --- exceptions that reach the event loop -----------------------------------------------

std::string AddressOf(const std::exception& e) {
    char text[16];
    // Keeps the low 32 bits of the address as eight upper-case hex digits with leading zeros:
    // 0x7FFC12345678 becomes "12345678". With the terminating null that takes 9 of the 16 bytes.
    std::snprintf(text, sizeof text, "%08" PRIX32,
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&e)));
    return text;
}

TEST_F(FeedbackTest, AnExceptionIsLoggedThenHandedToTheEarlierHandler) {
    std::vector<std::string> earlier;
    // Installed before Start(), so the controller finds it on the hook, passes exceptions on to it
    // and puts it back when destroyed.
    host.exceptionHandler = [&](const std::string& sender, const std::exception& e) {
        earlier.push_back(sender + ": " + e.what());
    };
    // The clock stands at 12:34:56.789 UTC and the offset is 60 minutes, so the log line has to
    // show the local time 13:34:56.789.
    clock.set(std::chrono::system_clock::time_point{} + 12h + 34min + 56s + 789ms);
    clock.setUtcOffset(60);
    Start();
    // A named object, because the log line holds the exception's address and the same object is
    // needed again to work out the expected text.
    const std::runtime_error error("disk full");
    host.RaiseInLoop("TQtMessageGrid", error);
    EXPECT_TRUE(
        Logged("[  Exception  ] 13:34:56.789 Unhandled exception \"disk full\" "
               "(runtime_error) from TQtMessageGrid at " +
               AddressOf(error)));
    EXPECT_EQ(earlier, std::vector<std::string>{"TQtMessageGrid: disk full"});
    EXPECT_TRUE(boxes.shown().empty());

    // Destroyed: the earlier handler is back on the hook.
    form.reset();
    const std::logic_error later("bad state");
    host.RaiseInLoop("QTimer", later);
    EXPECT_EQ(earlier.back(), "QTimer: bad state");
    // The clock has not moved, so this is the very line the controller would have written; its
    // absence shows that the destroyed controller no longer takes part.
    EXPECT_FALSE(
        Logged("[  Exception  ] 13:34:56.789 Unhandled exception \"bad state\" "
               "(logic_error) from QTimer at " +
               AddressOf(later)));
}

TEST_F(FeedbackTest, WithoutAnEarlierHandlerTheStandardBoxShowsTheException) {
    Start();
    host.RaiseInLoop("QWidget", std::invalid_argument("no such account"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "no such account");
    EXPECT_EQ(boxes.shown()[0].icon, platform::ports::MsgIcon::Error);
    form.reset();
    // There was no handler before Start(), so destruction has to leave the hook empty and not
    // pointing at the controller.
    EXPECT_FALSE(host.exceptionHandler);
}

TEST_F(FeedbackTest, AHandlerInstalledAfterTheControllersStaysAtDestruction) {
    Start();
    int later = 0;
    // Setting a handler returns the one it replaces, here the controller's. The assertion below
    // makes sure there was one, or the test would prove nothing about destruction.
    const auto ours =
        host.SetExceptionHandler([&](const std::string&, const std::exception&) { ++later; });
    ASSERT_TRUE(ours);
    // The hook no longer holds the controller's handler, so the destructor must leave it alone.
    // Restoring the earlier state here would remove the later handler, and the count below would
    // stay 0.
    form.reset();
    host.RaiseInLoop("QWidget", std::runtime_error("x"));
    EXPECT_EQ(later, 1);
}

// --- lookups cancelled ------------------------------------------------------------------

TEST_F(FeedbackTest, LookupsAreCancelledOnlyWhileTheIncomingGroupHoldsASession) {
    RegisterPOP3SessionClass();
    Start();
    // The reason is held, and only that one.
    const auto held = [&] {
        const std::string text = form->ControlEnable().GetStateText();
        return text.find("CancelAllRBLLookupsAction: \"lookups already cancelled\"") !=
               std::string::npos;
    };
    // The incoming group has no session yet, so the request is ignored: neither the state nor the
    // reason on the action changes.
    form->SetLookupsCancelled(true);
    EXPECT_FALSE(form->LookupsCancelled());
    EXPECT_FALSE(held());

    TMailSessionPOP3AccountInfo account;
    account.AccountKey = "home";
    account.Server = "127.0.0.1";
    // After this call the group holds a session for the account, which is the only thing that
    // differs from the ignored request above.
    ASSERT_GE(form->IncomingGroup().FindSession(account, true, false), 0);
    form->SetLookupsCancelled(true);
    EXPECT_TRUE(form->LookupsCancelled());
    EXPECT_TRUE(held());
    EXPECT_FALSE(form->CancelAllRBLLookupsAction.Enabled());

    // Cancelling can be undone: the reason is released and the action can be used again, with the
    // session still in the group.
    form->SetLookupsCancelled(false);
    EXPECT_FALSE(form->LookupsCancelled());
    EXPECT_FALSE(held());
    EXPECT_TRUE(form->CancelAllRBLLookupsAction.Enabled());
}

}  // namespace

TEST_F(FeedbackTest, KivoClientStartsWithTheServiceURLAndStopsUnboundOnClose) {
    Start();
    EXPECT_EQ(kivo.serviceURL, "http://localhost:4050/");
    EXPECT_EQ(kivo.gatewayNamespace, "http://kivo.example.org/gateway");
    EXPECT_EQ(kivo.libraryPath, "");
    EXPECT_EQ(kivo.starts, 1);
    EXPECT_TRUE(kivo.OnCheckResult);
    EXPECT_EQ(kivo.stops, 0);
    // Closing stops the client once and unbinds both callbacks while the controller object still
    // exists, so no answer can arrive between closing and destruction.
    EXPECT_TRUE(form->Close());
    EXPECT_EQ(kivo.stops, 1);
    EXPECT_FALSE(kivo.OnCheckResult);
    EXPECT_FALSE(kivo.OnSubmitResult);
}
