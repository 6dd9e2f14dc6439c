// The mail roads when the mailbox or the connection does not hold still:
// dovecot behind the cutting proxy, which can also hide UIDL so that the
// sessions go by message number.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/testing/testing.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/tests/dovecot_peer.h"
#include "quorvane/ui/controller/tests/cut_proxy.h"
#include "quorvane/ui/controller/tests/road_fakes.h"

using namespace quorvane;
using namespace controller_fakes;
using controller_peers::CutProxy;
using session_peers::Dovecot;

namespace {

// The subject "Note 3" is what ties a message to its number later: MarkForDeletion matches on it
// and Listed cuts the digits out of it.
std::string Note(int n) {
    return "From: Pal " + std::to_string(n) + " <pal" + std::to_string(n) +
           "@friends.test>\nTo: alice@home.test\nSubject: Note " + std::to_string(n) +
           "\nDate: Mon, 1 Dec 2025 10:00:00 +0000\nMessage-ID: <note" + std::to_string(n) +
           "@mail.test>\n\nHello,\nsee you at noon.\n";
}
// Name(3) gives "1000000003.M3.test". The number stands at index 9, where Maildir() reads one
// character, so n must stay a single digit.
std::string Name(int n) {
    return "100000000" + std::to_string(n) + ".M" + std::to_string(n) + ".test";
}

class RoadsProxy : public RoadFixture {
  protected:
    // Shared body of the six cut tests. It returns void because gtest's ASSERT macros and
    // GTEST_SKIP leave the function with a plain return.
    void CutEverywhere(bool hideUidl, CutProxy::Cut where);

    // A fresh mailbox of messages 1..count behind a fresh proxy, and a
    // fresh controller with the account "home" going through the proxy.
    bool Begin(int count, bool hideUidl, std::string& why) {
        // The controller goes before the proxy it talks to, and the proxy before the server behind
        // it is replaced.
        form.reset();
        proxy.reset();
        dovecot = std::make_unique<Dovecot>();
        // On failure the reason is left in why, and the tests skip with it instead of failing.
        if (!dovecot->start({{"alice", "wonder land"}}, false, &why)) return false;
        Again(count, hideUidl);
        return true;
    }
    // The same mailbox server with messages 1..count again.
    void Again(int count, bool hideUidl) {
        // Repeated here because CutEverywhere calls Again directly, with the controller and proxy
        // of the previous case still alive.
        form.reset();
        proxy.reset();
        for (const auto& name : dovecot->messages("alice")) dovecot->removeMessage("alice", name);
        for (int n = 1; n <= count; ++n) dovecot->addMessage("alice", Name(n), Note(n));
        // A new proxy starts with a fresh command count and no cut set. Its port is stored in the
        // account below, so the proxy must exist before the account is filled in.
        proxy = std::make_unique<CutProxy>(dovecot->port());
        proxy->HideUidl(hideUidl);
        FinalizeProgramLog();
        // The digest outlives the controller, and the tests compare its whole list of reports, so
        // those of an earlier case must go.
        digest.reports.clear();
        Start();
        TPrefs& f = Account("home");
        f.SetOrAddPref("popserver", "127.0.0.1");
        f.SetOrAddPref("pop port", int32_t(proxy->port()));
        f.SetOrAddPref("username", "alice");
        f.SetOrAddPref("password", "wonder land");
        form->ApplyAccounts();
    }
    // A failed ASSERT leaves just this helper. A caller that must stop as well wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    void Check() {
        ASSERT_TRUE(form->CheckDefaultAccountsNoDialupAction.Enabled());
        ASSERT_TRUE(form->CheckDefaultAccountsNoDialupAction.Execute());
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60)) << dovecot->log();
    }
    void Process() {
        ASSERT_TRUE(form->ProcessMailAction.Execute());
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60)) << dovecot->log();
    }
    // Waiting for the session count alone would not do: processing may still have a side open, or
    // the command may not be enabled again yet.
    bool Idle() {
        return form->IncomingGroup().SessionCount() == 0 && form->PendingSides() == 0 &&
               form->ProcessMailAction.Enabled();
    }
    // Marks exactly these notes for deletion; the others carry no mark.
    void MarkForDeletion(const std::vector<int>& notes) {
        for (int i = 0; i < form->MessageList().Count(); ++i) {
            auto m = form->MessageList().GetEmail(i);
            const bool marked = std::any_of(notes.begin(), notes.end(), [&](int n) {
                return m->Subject == "Note " + std::to_string(n);
            });
            if (marked)
                m->SetUserMark(maDelete);
            else
                m->ClearUserMark(maDelete);
            // With bounce marks cleared as well, processing has deletions as its one kind of work.
            m->ClearUserMark(maBounce);
        }
    }
    // The notes left in the Maildir, by number ("n" for a new one).
    std::vector<std::string> Maildir() {
        std::vector<std::string> out;
        // Takes the digit that Name() put at index 9: "1000000003.M3.test" gives "3".
        for (const auto& name : dovecot->messages("alice")) out.push_back(name.substr(9, 1));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The listed notes as "number@MsgNum".
    std::vector<std::string> Listed() {
        std::vector<std::string> out;
        for (int i = 0; i < form->MessageList().Count(); ++i) {
            auto m = form->MessageList().GetEmail(i);
            // Dropping the five characters of "Note " leaves the number, so note 4 listed as
            // message 3 reads "4@3".
            out.push_back(m->Subject.substr(5) + "@" + std::to_string(m->MsgNum));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Kept across calls of Again, which just refills the mailbox. Declared before the proxy, so it
    // is destroyed after it.
    std::unique_ptr<Dovecot> dovecot;
    std::unique_ptr<CutProxy> proxy;
};

// What another program did to the mailbox between check and process.
enum class Change { DeleteBelow, DeleteMarked, Add, ReplaceAll };

// One change to the mailbox and the three results wanted after processing: files left on the
// server, errors reported, and the controller's list.
struct ChangedRow {
    const char* name;
    Change change;
    bool hideUidl;
    std::vector<std::string> maildir;  // notes left; "9" for the one added
    std::vector<std::string> errors;   // the digest's session reports
    std::vector<std::string> listed;   // "note@number"
};

TEST_F(RoadsProxy, AMailboxChangedBetweenCheckAndProcessLosesNoUnmarkedMessage) {
    // By UIDL, note 3 is still found after note 1 went, so it is deleted, and 4@4 becomes 4@3.
    // Note 1 stays listed because processing does not list the box again. By number, message 3
    // would by then be note 4, so nothing is deleted, the list stays whole and 2207 is reported.
    // An added message comes last and shifts no number, so there the deletion goes through on both
    // roads.
    const ChangedRow rows[] = {
        {"uidl: an unmarked message below the marked one went",
         Change::DeleteBelow,
         false,
         {"2", "4", "5"},
         {},
         {"1@1", "2@2", "4@3", "5@4"}},
        {"uidl: the marked message itself went",
         Change::DeleteMarked,
         false,
         {"1", "2", "4", "5"},
         {"home:2205"},
         {"1@1", "2@2", "4@4", "5@5"}},
        {"uidl: a message came",
         Change::Add,
         false,
         {"1", "2", "4", "5", "9"},
         {},
         {"1@1", "2@2", "4@3", "5@4"}},
        {"uidl: every message replaced",
         Change::ReplaceAll,
         false,
         {"6", "7", "8"},
         {"home:2205"},
         {"1@1", "2@2", "4@4", "5@5"}},
        {"numbers: an unmarked message below the marked one went",
         Change::DeleteBelow,
         true,
         {"2", "3", "4", "5"},
         {"home:2207"},
         {"1@1", "2@2", "3@3", "4@4", "5@5"}},
        {"numbers: the marked message itself went",
         Change::DeleteMarked,
         true,
         {"1", "2", "4", "5"},
         {"home:2207"},
         {"1@1", "2@2", "3@3", "4@4", "5@5"}},
        {"numbers: a message came",
         Change::Add,
         true,
         {"1", "2", "4", "5", "9"},
         {},
         {"1@1", "2@2", "4@3", "5@4"}},
        {"numbers: every message replaced",
         Change::ReplaceAll,
         true,
         {"6", "7", "8"},
         {"home:2207"},
         {"1@1", "2@2", "3@3", "4@4", "5@5"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string why;
        if (!Begin(5, row.hideUidl, why)) GTEST_SKIP() << why;
        Check();
        ASSERT_EQ(form->MessageList().Count(), 5);
        // Note 3 has neighbours on both sides: a loss below shifts its number, and its own
        // deletion shifts 4 and 5.
        MarkForDeletion({3});
        // The changes go straight to the server, past the proxy and the controller, after the
        // check's session has ended.
        switch (row.change) {
            case Change::DeleteBelow:
                dovecot->removeMessage("alice", Name(1));
                break;
            case Change::DeleteMarked:
                dovecot->removeMessage("alice", Name(3));
                break;
            case Change::Add:
                dovecot->addMessage("alice", Name(9), Note(9));
                break;
            case Change::ReplaceAll:
                for (int n = 1; n <= 5; ++n) dovecot->removeMessage("alice", Name(n));
                // Three new messages keep number 3 in use, now by note 8. A DELE 3 sent without a
                // look at the mailbox would remove an unmarked message.
                for (int n = 6; n <= 8; ++n) dovecot->addMessage("alice", Name(n), Note(n));
                break;
        }
        Process();
        EXPECT_EQ(Maildir(), row.maildir);
        EXPECT_EQ(digest.reports, row.errors);
        EXPECT_EQ(Listed(), row.listed);
    }
}

TEST_F(RoadsProxy, DeletingByNumberRenumbersTheMessagesLeft) {
    std::string why;
    if (!Begin(7, true, why)) GTEST_SKIP() << why;
    Check();
    ASSERT_EQ(form->MessageList().Count(), 7);
    // Two gaps test the running shift: 3 and 4 move down by one, 6 and 7 by two, which gives 6@4
    // and 7@5.
    MarkForDeletion({2, 5});
    Process();
    EXPECT_EQ(Maildir(), (std::vector<std::string>{"1", "3", "4", "6", "7"}));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"1@1", "3@2", "4@3", "6@4", "7@5"}));
    // Without UIDLs the next check fetches all again; nothing doubles.
    Check();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"1@1", "3@2", "4@3", "6@4", "7@5"}));
}

TEST_F(RoadsProxy, ProcessMailDuringACheckDeletesOnAFreshSessionAndRemovesNothingElse) {
    std::string why;
    if (!Begin(4, false, why)) GTEST_SKIP() << why;
    Check();
    ASSERT_EQ(form->MessageList().Count(), 4);
    MarkForDeletion({2});
    // Note 9 is new since the first check. It must survive on the server, and it is missing from
    // the list expected at the end because the second check is interrupted.
    dovecot->addMessage("alice", Name(9), Note(9));
    // Holding the reply to TOP stops the second check in the middle of its session, so that
    // processing can be asked for at a known point.
    proxy->HoldReplyOf("TOP");
    ASSERT_TRUE(form->CheckDefaultAccountsNoDialupAction.Execute());
    ASSERT_TRUE(Pump([&] { return proxy->Held(); }, 30));
    // Counted while the check is held. A higher count at the end shows that the deletion went over
    // another connection.
    const int accepted = proxy->Accepted();
    // The command is off while the session runs; a caller that does not
    // follow the enabling still reaches it.
    auto running = form->IncomingGroup().GetSession(0);
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(form->ProcessMailAction.Enabled());
    // The text names the running session as the reason for the disabling, so its number has to be
    // read from the session first.
    form->ControlEnable().EnableComponent(
        form->ProcessMailAction,
        "pop " + std::to_string(running->SessionNumber()) + " in progress");
    // The test gives up its own reference, so that it does not keep the session alive while
    // processing replaces it.
    running.reset();
    ASSERT_TRUE(form->ProcessMailAction.Execute());
    // Released after processing was asked for; sooner, the check could have ended by itself and
    // the case would not arise.
    proxy->Release();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60)) << dovecot->log();
    EXPECT_GT(proxy->Accepted(), accepted);
    EXPECT_EQ(Maildir(), (std::vector<std::string>{"1", "3", "4", "9"}));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"1@1", "3@2", "4@3"}));
    EXPECT_EQ(accounts.launches, 1);
}

// A check and a process (notes 2 and 5 marked) of a box of six, cut once
// at every command, before every reply or after the first line of every
// multi-line reply.
void RoadsProxy::CutEverywhere(bool hideUidl, CutProxy::Cut where) {
    std::string why;
    if (!Begin(6, hideUidl, why)) GTEST_SKIP() << why;
    // The commands of a check of a listed box and of its processing.
    ASSERT_NO_FATAL_FAILURE(Check());
    // Commands used by the first check of a box not yet listed. Each case below repeats that check
    // uncut, so the same offset separates it from the part under test.
    const int listedAt = proxy->CommandCount();
    ASSERT_NO_FATAL_FAILURE(Check());
    MarkForDeletion({2, 5});
    ASSERT_NO_FATAL_FAILURE(Process());
    ASSERT_EQ(Maildir(), (std::vector<std::string>{"1", "3", "4", "6"}));
    const auto all = proxy->Commands();
    const std::vector<std::string> commands(all.begin() + listedAt, all.end());
    // Guards against a recording so short that the loop below would prove next to nothing.
    ASSERT_GT(commands.size(), 10u);

    // LIST and UIDL answer with many lines only when sent without a message number: "LIST" counts
    // here, "LIST 3" does not.
    auto multiLine = [](const std::string& command) {
        const std::string verb = LowerAscii(command.substr(0, command.find(' ')));
        const bool argument = command.find(' ') != std::string::npos;
        return verb == "capa" || verb == "top" || verb == "retr" ||
               ((verb == "list" || verb == "uidl") && !argument);
    };
    using Cut = CutProxy::Cut;
    int cases = 0, multiLineReplies = 0;
    for (size_t k = 1; k <= commands.size(); ++k) {
        if (multiLine(commands[k - 1])) ++multiLineReplies;
        if (where == Cut::AfterFirstReplyLine && !multiLine(commands[k - 1])) continue;
        SCOPED_TRACE("cut at " + std::to_string(k) + " (" + commands[k - 1] + "), kind " +
                     std::to_string(int(where)));
        ++cases;
        Again(6, hideUidl);
        ASSERT_NO_FATAL_FAILURE(Check());
        ASSERT_EQ(form->MessageList().Count(), 6);
        // Set after the uncut first check, so k = 1 is the first command of the second check.
        // Larger values reach into the processing.
        proxy->CutAt(proxy->CommandCount() + int(k), where);
        ASSERT_NO_FATAL_FAILURE(Check());
        MarkForDeletion({2, 5});
        if (form->ProcessMailAction.Enabled()) {
            ASSERT_NO_FATAL_FAILURE(Process());
        }

        const auto left = Maildir();
        auto has = [&](const std::string& n) {
            return std::find(left.begin(), left.end(), n) != left.end();
        };
        for (const char* unmarked : {"1", "3", "4", "6"}) EXPECT_TRUE(has(unmarked)) << unmarked;
        // A marked message goes only with a QUIT after its DELE.
        auto reached = proxy->ReachedServer();
        // Drops the commands of the uncut first check, all of which got through, and leaves those
        // of the part under test.
        reached.erase(reached.begin(), reached.begin() + listedAt);
        // A POP3 server removes messages marked by DELE when it gets QUIT. Without a QUIT after a
        // DELE all six must still be there; with one, the marked messages may be gone but need not
        // be.
        bool committed = false, deleSeen = false;
        for (const auto& c : reached) {
            const std::string verb = LowerAscii(c.substr(0, 4));
            if (verb == "dele") deleSeen = true;
            if (verb == "quit" && deleSeen) committed = true;
        }
        if (!committed) {
            EXPECT_EQ(left.size(), 6u);
        }
        // Nothing still on the server left the list, unless its DELE went.
        const auto listed = Listed();
        for (const auto& n : left) {
            const bool isListed =
                std::any_of(listed.begin(), listed.end(),
                            [&](const std::string& l) { return l.rfind(n + "@", 0) == 0; });
            // After a DELE was sent, the list may have dropped the message although the cut kept
            // the server from removing it.
            if (n == "2" || n == "5")
                EXPECT_TRUE(isListed || deleSeen) << n;
            else
                EXPECT_TRUE(isListed) << n;
        }
        EXPECT_EQ(form->PendingSides(), 0);
        EXPECT_TRUE(form->ProcessMailAction.Enabled());
        EXPECT_TRUE(form->CheckDefaultAccountsAction.Enabled());

        // A clean check and process leave exactly the unmarked messages.
        ASSERT_NO_FATAL_FAILURE(Check());
        // Marks are set by subject, so this works whether or not notes 2 and 5 survived the cut.
        MarkForDeletion({2, 5});
        ASSERT_NO_FATAL_FAILURE(Process());
        EXPECT_EQ(Maildir(), (std::vector<std::string>{"1", "3", "4", "6"}));
        // Message numbers are left out of this comparison; it looks at which notes are listed.
        std::vector<std::string> subjects;
        for (const auto& l : Listed()) subjects.push_back(l.substr(0, 1));
        EXPECT_EQ(subjects, (std::vector<std::string>{"1", "3", "4", "6"}));
        // Ends at the first failing cut, whose position the trace names, before later cases can
        // repeat the same failure.
        if (::testing::Test::HasFailure()) return;
    }
    // Shows that no case was passed over silently: each recorded command was cut, or each one with
    // a multi-line reply.
    EXPECT_EQ(cases, where == Cut::AfterFirstReplyLine ? multiLineReplies : int(commands.size()));
    EXPECT_GT(multiLineReplies, 0);
}

// One test per kind of cut and road, so that they run side by side.
TEST_F(RoadsProxy, ACutBeforeEveryCommandLosesNothingByUidl) {
    CutEverywhere(false, CutProxy::Cut::BeforeCommand);
}
// Here the server has the command but the controller gets no answer. After a QUIT the deletions
// may be done without the controller having been told.
TEST_F(RoadsProxy, ACutBeforeEveryReplyLosesNothingByUidl) {
    CutEverywhere(false, CutProxy::Cut::BeforeReply);
}
// The reply starts well and then breaks off, so a partial listing or message must not be taken for
// a complete one.
TEST_F(RoadsProxy, ACutInsideEveryMultiLineReplyLosesNothingByUidl) {
    CutEverywhere(false, CutProxy::Cut::AfterFirstReplyLine);
}
// With UIDL hidden, a number is all that names a message in the later session, so the unmarked
// ones depend on the numbers still being right.
TEST_F(RoadsProxy, ACutBeforeEveryCommandLosesNothingByNumber) {
    CutEverywhere(true, CutProxy::Cut::BeforeCommand);
}
TEST_F(RoadsProxy, ACutBeforeEveryReplyLosesNothingByNumber) {
    CutEverywhere(true, CutProxy::Cut::BeforeReply);
}
TEST_F(RoadsProxy, ACutInsideEveryMultiLineReplyLosesNothingByNumber) {
    CutEverywhere(true, CutProxy::Cut::AfterFirstReplyLine);
}

}  // namespace
