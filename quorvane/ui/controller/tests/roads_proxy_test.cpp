// The mail roads when the mailbox or the connection does not hold still:
// dovecot behind the cutting proxy, which can also hide UIDL so that the
// sessions go by message number.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/testing/testing.h"
#include "quorvane/sessions/tests/dovecot_peer.h"
#include "quorvane/ui/controller/tests/cut_proxy.h"
#include "quorvane/ui/controller/tests/road_fakes.h"

using namespace quorvane;
using namespace controller_fakes;
using controller_peers::CutProxy;
using session_peers::Dovecot;

namespace {

std::string Note(int n) {
    return "From: Pal " + std::to_string(n) + " <pal" + std::to_string(n) +
           "@friends.test>\nTo: alice@home.test\nSubject: Note " + std::to_string(n) +
           "\nDate: Mon, 1 Dec 2025 10:00:00 +0000\nMessage-ID: <note" + std::to_string(n) +
           "@mail.test>\n\nHello,\nsee you at noon.\n";
}
std::string Name(int n) {
    return "100000000" + std::to_string(n) + ".M" + std::to_string(n) + ".test";
}

class RoadsProxy : public RoadFixture {
  protected:
    // A fresh mailbox of messages 1..count behind a fresh proxy, and a
    // fresh controller with the account "home" going through the proxy.
    bool Begin(int count, bool hideUidl, std::string& why) {
        form.reset();
        proxy.reset();
        dovecot = std::make_unique<Dovecot>();
        if (!dovecot->start({{"alice", "wonder land"}}, false, &why)) return false;
        for (int n = 1; n <= count; ++n) dovecot->addMessage("alice", Name(n), Note(n));
        proxy = std::make_unique<CutProxy>(dovecot->port());
        proxy->HideUidl(hideUidl);
        FinalizeProgramLog();
        digest.reports.clear();
        Start();
        TPrefs& f = Account("home");
        f.SetOrAddPref("popserver", "127.0.0.1");
        f.SetOrAddPref("pop port", int32_t(proxy->port()));
        f.SetOrAddPref("username", "alice");
        f.SetOrAddPref("password", "wonder land");
        form->ApplyAccounts();
        return true;
    }
    void Check() {
        ASSERT_TRUE(form->CheckDefaultAccountsNoDialupAction.Execute());
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60)) << dovecot->log();
    }
    void Process() {
        ASSERT_TRUE(form->ProcessMailAction.Execute());
        ASSERT_TRUE(Pump([&] { return Idle(); }, 60)) << dovecot->log();
    }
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
            m->ClearUserMark(maBounce);
        }
    }
    // The notes left in the Maildir, by number ("n" for a new one).
    std::vector<std::string> Maildir() {
        std::vector<std::string> out;
        for (const auto& name : dovecot->messages("alice")) out.push_back(name.substr(9, 1));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The listed notes as "number@MsgNum".
    std::vector<std::string> Listed() {
        std::vector<std::string> out;
        for (int i = 0; i < form->MessageList().Count(); ++i) {
            auto m = form->MessageList().GetEmail(i);
            out.push_back(m->Subject.substr(5) + "@" + std::to_string(m->MsgNum));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::unique_ptr<Dovecot> dovecot;
    std::unique_ptr<CutProxy> proxy;
};

// What another program did to the mailbox between check and process.
enum class Change { DeleteBelow, DeleteMarked, Add, ReplaceAll };

struct ChangedRow {
    const char* name;
    Change change;
    bool hideUidl;
    std::vector<std::string> maildir;  // notes left; "9" for the one added
    std::vector<std::string> errors;   // the digest's session reports
    std::vector<std::string> listed;   // "note@number"
};

TEST_F(RoadsProxy, AMailboxChangedBetweenCheckAndProcessLosesNoUnmarkedMessage) {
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
        MarkForDeletion({3});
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
    dovecot->addMessage("alice", Name(9), Note(9));
    proxy->HoldReplyOf("TOP");
    ASSERT_TRUE(form->CheckDefaultAccountsNoDialupAction.Execute());
    ASSERT_TRUE(Pump([&] { return proxy->Held(); }, 30));
    const int accepted = proxy->Accepted();
    // The command is off while the session runs; a caller that does not
    // follow the enabling still reaches it.
    auto running = form->IncomingGroup().GetSession(0);
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(form->ProcessMailAction.Enabled());
    form->ControlEnable().EnableComponent(
        form->ProcessMailAction,
        "pop " + std::to_string(running->SessionNumber()) + " in progress");
    running.reset();
    ASSERT_TRUE(form->ProcessMailAction.Execute());
    proxy->Release();
    ASSERT_TRUE(Pump([&] { return Idle(); }, 60)) << dovecot->log();
    EXPECT_GT(proxy->Accepted(), accepted);
    EXPECT_EQ(Maildir(), (std::vector<std::string>{"1", "3", "4", "9"}));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"1@1", "3@2", "4@3"}));
    EXPECT_EQ(accounts.launches, 1);
}

}  // namespace
