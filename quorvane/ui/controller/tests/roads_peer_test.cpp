// The mail roads end to end: dovecot serves the mailboxes, aiosmtpd takes
// the bounce reports, and the window, tray, digest, prompt and mail program
// are fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/testing/dns_peer.h"
#include "platform/testing/testing.h"
#include "quorvane/sessions/mxlookup.h"
#include "quorvane/sessions/tests/dovecot_peer.h"
#include "quorvane/sessions/tests/smtp_peer.h"
#include "quorvane/ui/controller/tests/road_fakes.h"

using namespace quorvane;
using namespace controller_fakes;
using session_peers::Dovecot;
using session_peers::SmtpPeer;

namespace {

std::string Mail(const std::string& from, const std::string& subject, const std::string& id) {
    return "From: " + from + "\nTo: alice@home.test\nSubject: " + subject +
           "\nDate: Mon, 1 Dec 2025 10:00:00 +0000\nMessage-ID: <" + id +
           "@mail.test>\n\nHello,\nsee you at noon.\n";
}

// Three accounts on one dovecot cover three ways to log on: "home" in the plain way, "work" with
// secure authentication and "secure" over TLS. Alice has four messages, bob and carol one each.
class RoadsPeer : public RoadFixture {
  protected:
    void SetUp() override {
        RoadFixture::SetUp();
        std::string why;
        // A skip returns from SetUp at once, so the test body does not run and form is still null
        // when TearDown comes.
        if (!dovecot.start({{"alice", "wonder land"}, {"bob", "builder"}, {"carol", "tls pw"}},
                           false, &why))
            GTEST_SKIP() << why;
        if (!smtp.start("{}", &why)) GTEST_SKIP() << why;
        // The second argument is the name under which dovecot.messages lists the message later,
        // and the tests compare these names to see what was deleted.
        dovecot.addMessage("alice", "1000000001.M1.test",
                           Mail("Ann <ann@friends.test>", "Lunch", "m1"));
        dovecot.addMessage("alice", "1000000002.M2.test",
                           Mail("Ben <ben@friends.test>", "Report", "m2"));
        dovecot.addMessage("alice", "1000000003.M3.test",
                           Mail("Sam <sam@spammer.test>", "Cheap watches", "m3"));
        dovecot.addMessage("alice", "1000000004.M4.test",
                           Mail("Cat <cat@friends.test>", "Meeting", "m4"));
        dovecot.addMessage("bob", "1000000005.M5.test",
                           Mail("Dan <dan@friends.test>", "Plans", "m5"));
        dovecot.addMessage("carol", "1000000006.M6.test",
                           Mail("Eve <eve@friends.test>", "Secret", "m6"));
        Start();
        // Has to follow Start, which sets the timeouts. Reading the environment first keeps them
        // while the certificate file is added.
        auto env = MailSessionEnvironment();
        env.Connection.caFile = dovecot.caFile().string();
        SetMailSessionEnvironment(env);
        form->SetWindow(&window);

        AddAccount("home", "alice", "wonder land", dovecot.port(), false, false);
        AddAccount("work", "bob", "builder", dovecot.port(), true, false);
        AddAccount("secure", "carol", "tls pw", dovecot.tlsPort(), false, true);
        // Called once all three folders are filled, so the controller takes over complete
        // accounts.
        form->ApplyAccounts();
    }
    void TearDown() override {
        // The window is a member of this class and is destroyed before the base fixture's members,
        // so the controller must let go of it here. The check for null covers a SetUp that skipped
        // before Start.
        if (form) form->SetWindow(nullptr);
        RoadFixture::TearDown();
    }
    void AddAccount(const std::string& key, const std::string& login, const std::string& password,
                    uint16_t port, bool apop, bool tls) {
        TPrefs& f = Account(key);
        // The TLS account connects by host name, which gives the certificate check a name to
        // compare. The others use the plain address.
        f.SetOrAddPref("popserver", tls ? "localhost" : "127.0.0.1");
        // The cast selects the integer kind of preference explicitly for the uint16_t port.
        f.SetOrAddPref("pop port", int32_t(port));
        f.SetOrAddPref("pop uses ssl", tls);
        f.SetOrAddPref("username", login);
        f.SetOrAddPref("password", password);
        f.SetOrAddPref("name", key + " mail");
        f.SetOrAddPref("secure authentication", apop);
        f.SetOrAddPref("smtpserver", "127.0.0.1");
        f.SetOrAddPref("smtp port", int32_t(smtp.port()));
        f.SetOrAddPref("bounce send method", "local");
        f.SetOrAddPref("emailaddress", login + "@home.test");
    }
    void AutoDelete(bool bounceAutoDeleted, bool allowBouncing);
    // Runs the timed check and waits for its end.
    void TimedCheck() {
        // Fires the timer by hand, so no test waits for a real interval. A failed assertion leaves
        // only this helper, and the calling test goes on.
        host.checkMail.OnTimer();
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60)) << dovecot.log();
    }
    // Also true before any work has begun, so it marks the end of a check only once OnTimer or
    // Execute has started one. The sessions of both groups must be gone and no side may be
    // pending.
    bool Idle() {
        return form->IncomingGroup().SessionCount() == 0 &&
               form->OutgoingRemoteGroup().SessionCount() == 0 && form->PendingSides() == 0;
    }
    // Returns the first match or null. The shared pointer keeps the message alive after it has
    // left the list, so its flags can still be read then.
    std::shared_ptr<THeuristicEmail> BySubject(const std::string& subject) {
        for (int i = 0; i < form->MessageList().Count(); ++i)
            if (auto m = form->MessageList().GetEmail(i); m && m->Subject == subject) return m;
        return nullptr;
    }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        // Goes on one character after each hit, so overlapping hits count too: "aa" is found twice
        // in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    Dovecot dovecot;
    SmtpPeer smtp;
    FakeWindow window{host};
};

TEST_F(RoadsPeer, CheckThenProcessDeletesAndBouncesExactlyWhatWasMarked) {
    TimedCheck();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Cheap watches", "Lunch", "Meeting", "Plans",
                                                    "Report", "Secret"}));
    int visible = 0;
    for (int i = 0; i < form->MessageList().Count(); ++i) {
        auto m = form->MessageList().GetEmail(i);
        EXPECT_TRUE(m->StateFlags & msOnServer) << m->Subject;
        EXPECT_FALSE(m->GetStatusText().empty()) << m->Subject;
        if (m->IsVisible()) ++visible;
    }
    // The window lists only the visible messages, while the controller's list holds all six.
    EXPECT_EQ(window.MessageList().Count(), visible);
    // Accounts that were checked without errors add no report.
    EXPECT_EQ(digest.reports, std::vector<std::string>{});
    EXPECT_TRUE(form->ProcessMailAction.Enabled());

    BySubject("Lunch")->SetUserMark(maDelete);
    BySubject("Report")->SetUserMark(maDelete);
    // Held in a variable because its flags are read again after processing.
    auto bounced = BySubject("Cheap watches");
    bounced->SetUserMark(maBounce);
    // Its suggested deletion is taken back: only marked messages go.
    bounced->ClearUserMark(maDelete);
    // UpdateSuggestedActions returns a set of bits, one for each action. Checking them before
    // Execute separates a wrong mark from a fault in the processing.
    ASSERT_TRUE(bounced->UpdateSuggestedActions() & ActionBit(maBounce));
    ASSERT_FALSE(bounced->UpdateSuggestedActions() & ActionBit(maDelete));
    for (const char* subject : {"Meeting", "Plans", "Secret"})
        ASSERT_FALSE(BySubject(subject)->UpdateSuggestedActions() & ActionBit(maDelete)) << subject;
    ASSERT_TRUE(form->ProcessMailAction.Execute());
    // The action is off while processing runs, so it has to be looked at before the queue is
    // pumped. It must be on again at the end.
    EXPECT_FALSE(form->ProcessMailAction.Enabled());
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60)) << dovecot.log() << smtp.log();

    auto left = dovecot.messages("alice");
    std::sort(left.begin(), left.end());
    // Of alice's four messages M1 and M2 were marked for deletion. M3 was only bounced and M4 was
    // not marked, so both stay.
    EXPECT_EQ(left, (std::vector<std::string>{"1000000003.M3.test", "1000000004.M4.test"}));
    EXPECT_EQ(dovecot.messages("bob").size(), 1u);
    const auto received = smtp.received();
    ASSERT_EQ(received.size(), 1u);
    // A bounce report has an empty envelope sender, as SMTP requires, so that a report that fails
    // cannot cause another one.
    EXPECT_EQ(received[0].from, "<>");
    EXPECT_NE(received[0].to.find("sam@spammer.test"), std::string::npos);
    EXPECT_TRUE(bounced->StateFlags & msBounced);
    // A bounce that is done is no longer suggested, so processing again would not send a second
    // report.
    EXPECT_FALSE(bounced->UpdateSuggestedActions() & ActionBit(maBounce));
    EXPECT_EQ(Subjects(),
              (std::vector<std::string>{"Cheap watches", "Meeting", "Plans", "Secret"}));
    EXPECT_TRUE(form->ProcessMailAction.Enabled());
    EXPECT_TRUE(form->CheckDefaultAccountsAction.Enabled());
    EXPECT_TRUE(form->CheckDefaultAccountsNoDialupAction.Enabled());
    // One launch for the check and the processing together, although three accounts took part.
    EXPECT_EQ(accounts.launches, 1);

    // The next check fetches nothing and removes nothing.
    const int fetched = Count(ProgramLog.Text(), "[  Received   ]");
    TimedCheck();
    // Compared with the earlier count and not with zero, because the log still holds the lines of
    // the first check.
    EXPECT_EQ(Count(ProgramLog.Text(), "[  Received   ]"), fetched);
    EXPECT_EQ(Subjects(),
              (std::vector<std::string>{"Cheap watches", "Meeting", "Plans", "Secret"}));
}

// With Kivo and the DNS blacklist on, each fetched message is handed to the
// Kivo checker with its lines and, unless its sender is blacklisted, to the
// DNS blacklist.
TEST_F(RoadsPeer, FetchedMessagesGoToKivoAndTheDnsBlacklist) {
    form->Blacklist().AddEntry("sam@spammer.test", true, false);
    form->Prefs().SetOrAddPref("Use Kivo", true);
    form->Prefs().SetOrAddPref("Use MAPS RBL", true);
    // The preferences changed above are applied before the check, so the first fetched message
    // already falls under them.
    form->ApplySettings();
    TimedCheck();
    std::vector<std::string> checked;
    for (const auto& [id, lines] : kivo.checks) {
        // Kivo is given an id and not a position, so the message is looked up again by its id.
        auto m = form->MessageList().GetEmail(form->MessageList().IndexOfID(id));
        ASSERT_NE(m, nullptr) << id;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Subject: " + m->Subject), lines.end());
        // The flag is still set after the check has ended, which shows that the end of a check
        // does not depend on Kivo's verdict.
        EXPECT_TRUE(m->StateFlags & msKivoPending) << m->Subject;
        checked.push_back(m->Subject);
    }
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked, (std::vector<std::string>{"Cheap watches", "Lunch", "Meeting", "Plans",
                                                 "Report", "Secret"}));
    // Set only by the factory in Start, so null means that the controller never asked for a lookup
    // object.
    ASSERT_NE(rbl, nullptr);
    std::vector<std::string> looked = rbl->queued;
    std::sort(looked.begin(), looked.end());
    // Five of the six messages: "Cheap watches" is missing because its sender was blacklisted
    // before the check.
    EXPECT_EQ(looked, (std::vector<std::string>{"Lunch", "Meeting", "Plans", "Report", "Secret"}));
}

TEST_F(RoadsPeer, AFailedCheckRemovesNothingFromTheList) {
    TimedCheck();
    ASSERT_EQ(form->MessageList().Count(), 6);
    BySubject("Meeting")->SetUserMark(maDelete);
    // The server refuses alice's logon now: her messages stay, marks kept.
    Account("home").SetOrAddPref("password", "wrong");
    TimedCheck();
    EXPECT_EQ(form->MessageList().Count(), 6);
    // The list still holds six messages, and the mark set before the failed check must have
    // survived with them.
    EXPECT_TRUE(BySubject("Meeting")->UpdateSuggestedActions() & ActionBit(maDelete));
    ASSERT_FALSE(digest.reports.empty());
    // Compares only the start of the last report, so the error codes after the colon are left
    // open.
    EXPECT_EQ(digest.reports.back().rfind("home:", 0), 0u);
}

TEST_F(RoadsPeer, AMissingPasswordIsAskedForAndCancellingAbortsOnlyThatAccount) {
    Account("work").SetOrAddPref("password", "");
    TimedCheck();
    // prompt.answer is still empty, which the fake treats as a cancelled prompt. Only "work" is
    // asked about, as the other two accounts have their passwords.
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"work:1"});
    EXPECT_EQ(BySubject("Plans"), nullptr);
    EXPECT_NE(BySubject("Lunch"), nullptr);
    EXPECT_TRUE(form->CheckDefaultAccountsNoDialupAction.Enabled());

    prompt.answer = "builder";
    TimedCheck();
    // Cancelling stored no password, so the second check asks again. This time the fake writes
    // "builder" into the folder and bob's only message arrives.
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"work:1", "work:1"}));
    EXPECT_NE(BySubject("Plans"), nullptr);
}

// "delete blacklisted" on: the message leaves the Maildir at the check and
// never shows; it is bounced afterwards only when asked and allowed.
void RoadsPeer::AutoDelete(bool bounceAutoDeleted, bool allowBouncing) {
    form->Blacklist().AddEntry("sam@spammer.test", true, false);
    form->Prefs().SetOrAddPref("delete blacklisted", true);
    form->Prefs().SetOrAddPref("bounce auto-deleted", bounceAutoDeleted);
    // This setting belongs to the account's folder, while the two above are global.
    Account("home").SetOrAddPref("allow bouncing", allowBouncing);
    form->ApplySettings();
    TimedCheck();
    // A report is expected only when both settings are on: true and true give one, while true and
    // false or false and true give none.
    const bool bounced = bounceAutoDeleted && allowBouncing;
    if (bounced) {
        // TimedCheck may return before the bounce session has begun, when Idle holds already.
        // Waiting for the received report as well closes that gap.
        ASSERT_TRUE(Pump([&] { return !smtp.received().empty() && Idle(); }, 60)) << smtp.log();
    }
    auto left = dovecot.messages("alice");
    EXPECT_EQ(std::count(left.begin(), left.end(), "1000000003.M3.test"), 0);
    EXPECT_EQ(left.size(), 3u);
    EXPECT_EQ(BySubject("Cheap watches"), nullptr);
    EXPECT_EQ(Subjects(),
              (std::vector<std::string>{"Lunch", "Meeting", "Plans", "Report", "Secret"}));
    for (int i = 0; i < window.MessageList().Count(); ++i)
        EXPECT_NE(window.MessageList().GetEmail(i)->Subject, "Cheap watches");
    // A second check brings nothing back.
    TimedCheck();
    EXPECT_EQ(BySubject("Cheap watches"), nullptr);
    // The server's list covers both checks, so exactly one report also shows that the second check
    // did not bounce the message again.
    ASSERT_EQ(smtp.received().size(), bounced ? 1u : 0u);
    if (bounced) {
        EXPECT_NE(smtp.received()[0].to.find("sam@spammer.test"), std::string::npos);
    }
}

TEST_F(RoadsPeer, AutoDeleteBouncesAfterTheCheckWhenAskedAndAllowed) {
    AutoDelete(true, true);
}

TEST_F(RoadsPeer, AutoDeleteWithoutBounceAutoDeletedOnlyDeletes) {
    AutoDelete(false, true);
}

// The account's own setting has the last word: the global wish to bounce is on, yet no report goes
// out.
TEST_F(RoadsPeer, AutoDeleteOfAnAccountThatMayNotBounceOnlyDeletes) {
    AutoDelete(true, false);
}

TEST_F(RoadsPeer, WithoutAnSmtpServerBouncesGoToTheSendersExchangers) {
    const char* const dnsAddress = "127.0.0.10";
    platform::testing::DnsPeer dns;
    std::string why;
    if (!dns.Start({dnsAddress}, &why)) GTEST_SKIP() << why;
    dns.SetTable(R"({"127.0.0.10": {
        "spammer.test/MX": {"answer": [["MX", "spammer.test", 10, "mx.spammer.test"]],
                            "additional": [["A", "mx.spammer.test", "127.0.0.2"]]},
        "friends.test/MX": {"answer": [["MX", "friends.test", 10, "mx.friends.test"]],
                            "additional": [["A", "mx.friends.test", "127.0.0.2"]]}}})");
    // The MX settings outlive the test, so they are saved before the change. The destructor puts
    // them back on every way out, including a failed assertion or a skip.
    struct Restore {
        TMXSettings saved = MXSettings();
        ~Restore() { SetMXSettings(saved); }
    } restore;
    TMXSettings mx;
    mx.DnsPort = dns.Port();
    mx.RootServer = dnsAddress;
    mx.ResolverConfig = tmp / "resolv.conf";
    mx.TimeoutMs = 5000;
    SetMXSettings(mx);
    // A controller made with these settings.
    form->SetWindow(nullptr);
    // The old controller has to be gone and its log finalized before Start opens the log again and
    // makes the next one. The window is detached first, so the old controller no longer refers to
    // it.
    form.reset();
    FinalizeProgramLog();
    Start();
    form->SetWindow(&window);
    AddAccount("home", "alice", "wonder land", dovecot.port(), false, false);
    form->ApplyAccounts();
    auto env = MailSessionEnvironment();
    // Written as address and port, because the test's DNS server listens on a port of its own.
    env.Connection.resolver.servers = {std::string(dnsAddress) + ":" + std::to_string(dns.Port())};
    SetMailSessionEnvironment(env);
    SmtpPeer exchanger;
    const uint16_t port = platform::testing::FreeTcpPort();
    // The exchanger refuses ben alone, so a single run covers both a delivered and a refused
    // report.
    if (!exchanger.start(R"({"refuse": {"RCPT:ben@friends.test": "550 5.1.1 no such user"}})", &why,
                         false, "127.0.0.2", port))
        GTEST_SKIP() << why;
    // An MX record names a host but no port, so the group is told which port the test's exchanger
    // uses.
    form->OutgoingRemoteGroup().ExchangerPort = port;
    // An empty server together with the method "remote" sends the reports straight to the
    // exchangers of the senders' domains.
    Account("home").SetOrAddPref("smtpserver", "");
    Account("home").SetOrAddPref("bounce send method", "remote");

    TimedCheck();
    auto accepted = BySubject("Cheap watches");
    auto refused = BySubject("Report");
    // Both pointers are used below, so a message missing from the list has to end the test here.
    ASSERT_TRUE(accepted && refused);
    for (auto& m : {accepted, refused}) {
        m->SetUserMark(maBounce);
        // Only the bounce is left to do, which is why all four messages must still be in the
        // mailbox at the end.
        m->ClearUserMark(maDelete);
        ASSERT_TRUE(m->UpdateSuggestedActions() & ActionBit(maBounce)) << m->Subject;
    }
    // Clears both marks on the remaining messages, so any action already suggested for them cannot
    // add a report or a deletion.
    for (const char* subject : {"Lunch", "Meeting"}) {
        BySubject(subject)->ClearUserMark(maDelete);
        BySubject(subject)->ClearUserMark(maBounce);
    }
    ASSERT_TRUE(form->ProcessMailAction.Execute());
    ASSERT_TRUE(Pump([&] { return Idle() && form->ProcessMailAction.Enabled(); }, 60))
        << exchanger.log();

    const auto received = exchanger.received();
    // Ben was refused as a recipient, so only the report to sam was taken.
    ASSERT_EQ(received.size(), 1u) << exchanger.log() << ::testing::PrintToString(digest.reports);
    EXPECT_NE(received[0].to.find("sam@spammer.test"), std::string::npos);
    EXPECT_TRUE(accepted->StateFlags & msBounced);
    // A refusal sets msBounceFailed and leaves msBounced clear, and the account's report reaches
    // the digest.
    EXPECT_TRUE(refused->StateFlags & msBounceFailed);
    EXPECT_FALSE(refused->StateFlags & msBounced);
    ASSERT_FALSE(digest.reports.empty());
    EXPECT_EQ(digest.reports.back().rfind("home:", 0), 0u) << digest.reports.back();
    // The mail program is launched even though one of the two bounces failed.
    EXPECT_EQ(accounts.launches, 1);
    // Nothing was deleted.
    EXPECT_EQ(dovecot.messages("alice").size(), 4u);
}

TEST_F(RoadsPeer, ClosingDuringACheckWaitsForItsEndAndSavesOnce) {
    host.checkMail.OnTimer();
    // Closing is expected to wait only while sessions run, so the test first makes sure that there
    // is one.
    ASSERT_GT(form->IncomingGroup().SessionCount(), 0);
    EXPECT_FALSE(form->Close());
    EXPECT_EQ(host.closesGranted, 0);
    // Saved at the first request only: a change made afterwards never
    // reaches the store.
    ASSERT_TRUE(user->read(std::string(kPrefsKey) + "\\account\\home", "name"));
    // The full path leads to the same folder as Account("home"), whose name was stored as "home
    // mail".
    form->Prefs().SetOrAddPref("account\\home\\name", "changed after the first close");
    ASSERT_TRUE(Pump([&] { return host.closesGranted > 0; }, 60));
    // Read only after the close was granted, so a second save at the end of the check would show
    // up here as the changed name.
    const auto stored = user->read(std::string(kPrefsKey) + "\\account\\home", "name");
    EXPECT_EQ(host.closesGranted, 1);
    EXPECT_TRUE(form->Closing());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data, "home mail");
}

// A small box checked at start-up with "delete blacklisted" on: the
// message loop that runs after each fetched message (as the program's
// does) must not let the session log out while a blacklisted message is
// still on its way to the controller. Each run has a fresh box and a fresh
// controller; every other run the user-interface thread is busy (it takes
// its queue only when a session waits for it), as a window's drawing keeps
// it in the program.
class SmallBoxPeer : public RoadFixture {
  protected:
    // Twenty runs give ten with each way of pumping, since even and odd runs differ. Repeating
    // matters because the order of events between the threads can change from run to run.
    static constexpr int kRuns = 20;
    void SetUp() override {
        RoadFixture::SetUp();
        std::vector<Dovecot::User> users;
        // Every run deletes from its mailbox, so each gets its own user, from "box0" to "box19".
        for (int run = 0; run < kRuns; ++run) users.push_back({Box(run), "small box"});
        std::string why;
        if (!dovecot.start(users, false, &why)) GTEST_SKIP() << why;
        for (int run = 0; run < kRuns; ++run) {
            dovecot.addMessage(Box(run), "1000000001.S1.test",
                               Mail("Ann <ann@friends.test>", "small 1", "s1"));
            // The blacklisted message lies between two that must stay, so the session still has
            // one to fetch after it.
            dovecot.addMessage(Box(run), "1000000002.S2.test",
                               Mail("Spammer <spam1@black.example>", "small 2", "s2"));
            dovecot.addMessage(Box(run), "1000000003.S3.test",
                               Mail("Nell <nell@neutral.test>", "small 3", "s3"));
        }
    }
    static std::string Box(int run) { return "box" + std::to_string(run); }
    // A fresh controller whose one account is the run's box, checked at start.
    void StartOn(int run) {
        // The first run has no controller to remove. Later runs finalize the log after the
        // controller is gone and before Start opens it again.
        if (form) {
            form.reset();
            FinalizeProgramLog();
        }
        Start();
        TPrefs& f = Account("small");
        f.SetOrAddPref("popserver", "127.0.0.1");
        f.SetOrAddPref("pop port", int32_t(dovecot.port()));
        f.SetOrAddPref("username", Box(run));
        f.SetOrAddPref("password", "small box");
        f.SetOrAddPref("name", "small mail");
        form->Prefs().SetOrAddPref("delete blacklisted", true);
        form->Prefs().SetOrAddPref("Check mail on start up", true);
        form->ApplyAccounts();
        form->ApplySettings();
        // The two entries differ in the last flag: the message from the sender entered with false
        // is deleted, and the one from the sender entered with true stays.
        form->Blacklist().AddEntry("spam1@black.example", true, false);
        form->Blacklist().AddEntry("ann@friends.test", true, true);
    }
    // Leaves out the outgoing group, as this fixture runs no SMTP peer and does not turn on
    // bouncing.
    bool Idle() {
        return form->IncomingGroup().SessionCount() == 0 && form->PendingSides() == 0;
    }
    // Runs the queue only when a session waits for it, until the check ends.
    bool PumpWhenWaitedFor() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Idle()) {
            // Leaves the queue alone until something is in it, so a session thread has to wait for
            // the user interface. The sleep of 1 ms lets the session threads run meanwhile.
            while (ui.queuedInvokes() == 0) {
                // One deadline of 60 seconds covers the whole check, and it is looked at only
                // while the queue is empty.
                if (std::chrono::steady_clock::now() > deadline) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ui.pumpUntil([] { return true; }, platform::threads::UiInvoker::Clock::now());
        }
        return true;
    }

    Dovecot dovecot;
};

TEST_F(SmallBoxPeer, TheStartUpCheckDeletesTheBlacklistedMessageEveryTime) {
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        StartOn(run);
        host.RunPosted();  // the end of start-up: the check begins
        // Without a session Idle would hold at once, and the pumping below would prove nothing.
        ASSERT_GT(form->IncomingGroup().SessionCount(), 0);
        // Odd runs serve the queue only on demand and even runs pump it steadily, so both timings
        // are tried on fresh boxes.
        if (run % 2)
            ASSERT_TRUE(PumpWhenWaitedFor()) << dovecot.log();
        else
            ASSERT_TRUE(Pump([&] { return Idle(); }, 60)) << dovecot.log();
        EXPECT_EQ(dovecot.messages(Box(run)),
                  (std::vector<std::string>{"1000000001.S1.test", "1000000003.S3.test"}))
            << ProgramLog.Text();
        EXPECT_EQ(Subjects(), (std::vector<std::string>{"small 1", "small 3"}));
        const std::string log = ProgramLog.Text();
        // The mailbox alone does not tell how the message went. The log must show it deleted as
        // "small 2" by the automatic deletion, with no line saying that something could not be
        // queued.
        EXPECT_EQ(log.find("could not queue"), std::string::npos) << log;
        EXPECT_NE(log.find("[ Auto Delete ] deleted \"small 2\""), std::string::npos) << log;
    }
}

}  // namespace
