// The incoming group over real POP3: dovecot with a good and a failing
// account, and a scripted server that holds a session in its logout.
#include <gtest/gtest.h>

#include "quorvane/core/heuristics.h"
#include "quorvane/sessions/sessiongroups.h"
#include "quorvane/sessions/tests/dovecot_peer.h"
#include "quorvane/sessions/tests/line_server.h"
#include "quorvane/sessions/tests/pop3_test.h"

using namespace quorvane;
using namespace session_peers;

namespace {

// Runs the incoming group over real sockets, where timing and server replies decide what a session
// can still accept. One test follows the callbacks of two accounts on one server to the end, one
// freezes a scripted server in mid-conversation, and one aborts a session that was never started.
// Requests only queue work. The tests start the group and pump the user-interface thread before
// they check what arrived.
class IncomingGroupPop3 : public Pop3Test {};

TEST_F(IncomingGroupPop3, ChecksTwoAccountsAndReportsOnlyTheFailingOne) {
    Dovecot dovecot;
    std::string why;
    if (!dovecot.start({{"alice", "wonder land"}, {"bob", "builder"}}, false, &why))
        GTEST_SKIP() << why;
    // These names come back as the UIDLs in the expected downloads, so both places must change
    // together.
    dovecot.addMessage("alice", "1000000001.M1.test", MakeMessage("first", 500));
    dovecot.addMessage("alice", "1000000002.M2.test", MakeMessage("second", 600));

    TIncomingMailSessionGroup group;
    std::vector<std::string> lists, downloads;
    int allEnded = 0;
    group.OnMessageList = [&](TMailSession&, TMailSessionAccountInfo& a,
                              const TMailSessionMessageInfoArray& list) {
        lists.push_back(a.AccountKey + " " + std::to_string(list.size()));
    };
    group.OnMessageDownloaded =
        [&](TMailSession&, TMailSessionAccountInfo& a, const std::vector<std::string>&,
            const TMailSessionMessageInfo& m) { downloads.push_back(a.AccountKey + " " + m.UIDL); };
    group.OnAllSessionsEnded = [&](TMailSessionGroup&) { ++allEnded; };

    auto good = Account(dovecot.port());
    good.AccountKey = "good";
    auto bad = Account(dovecot.port(), "bob", "not the password");
    bad.AccountKey = "bad";
    // The null pointer passes no list of known messages, so both of alice's messages are expected
    // as downloads.
    group.CheckAccount(good, 20, 4000, nullptr);
    group.CheckAccount(bad, 20, 4000, nullptr);
    ASSERT_EQ(group.SessionCount(), 2);
    group.StartSessions();
    ASSERT_TRUE(PumpUntil([&] { return allEnded > 0; })) << dovecot.log();
    // Nothing more arrives once both have ended.
    invoker_->pumpFor(std::chrono::milliseconds(100));

    // The wait stops at the first announcement; a second one could only show up during the extra
    // 100 ms of pumping.
    EXPECT_EQ(allEnded, 1);
    EXPECT_EQ(lists, std::vector<std::string>{"good 2"});
    EXPECT_EQ(downloads,
              (std::vector<std::string>{"good 1000000001.M1.test", "good 1000000002.M2.test"}));
    ASSERT_EQ(group.ErrorReportCount(), 1);
    auto report = group.GetErrorReport(0);
    EXPECT_EQ(report->Account->AccountKey, "bad");
    EXPECT_EQ(report->SessionTypeName, "POP3");
    // The account went in with a password, but the report's copy must come out without it.
    EXPECT_EQ(report->Account->Password, "");
    ASSERT_FALSE(report->Account->Errors.empty());
    EXPECT_EQ(report->Account->Errors[0].Code, pop3::BadLogon);
    // The report still answers for the session's abilities after the session itself has ended.
    EXPECT_TRUE(report->SessionSupports(TMailSessionInterface::Deleting));
    EXPECT_FALSE(report->SessionSupports(TMailSessionInterface::Sending));
}

TEST_F(IncomingGroupPop3, ADeletionRefusedByALoggingOutSessionGoesToAFreshOne) {
    LineServer server;
    std::string why;
    // The script stops at "late" once RSET has come in and before its +OK goes out, so the session
    // stays in that exchange until the test releases it.
    ASSERT_TRUE(server.start(
        "S +OK ready\nE USER alice\nS +OK\nE PASS pw\nS +OK in\nE RSET\nH late\nS +OK\n"
        "E QUIT\nS +OK\nC\n",
        &why))
        << why;
    TIncomingMailSessionGroup group;
    int allEnded = 0;
    group.OnAllSessionsEnded = [&](TMailSessionGroup&) { ++allEnded; };
    const auto account = Account(server.port(), "alice", "pw");
    // No request is queued for the account, so this session has nothing to do but log in and
    // leave.
    ASSERT_EQ(group.AddAccount(account), 0);
    auto first = group.GetSession(0);
    group.StartSessions();
    ASSERT_TRUE(PumpUntil([&] { return server.held("late"); }));

    THeuristicEmail email;
    email.SetMessage(account, 1, -1, {"Subject: judged", ""});
    email.UIDL = "uid-1";
    group.DeleteMessage(account, email);
    // The first session is still listed while the server holds it, so the refused deletion makes
    // the count 2 rather than replacing it.
    ASSERT_EQ(group.SessionCount(), 2);
    auto fresh = group.GetSession(1);
    EXPECT_NE(fresh, first);
    auto* deleting = QueryInterface<IDeletingMailSession>(*fresh);
    ASSERT_NE(deleting, nullptr);
    EXPECT_EQ(deleting->GetQueuedDeleteCount(), 1);
    EXPECT_FALSE(fresh->IsActive());
    // Locks must be given back on both paths, by the session that refused and by the one that
    // accepted.
    EXPECT_EQ(first->LockCount(), 0);
    EXPECT_EQ(fresh->LockCount(), 0);

    server.release("late");
    ASSERT_TRUE(PumpUntil([&] { return first->TerminateDelivered(); }));
    EXPECT_EQ(server.result(), "ok");
    // The fresh session still waits for the next start; the group is not done.
    EXPECT_EQ(group.SessionCount(), 1);
    EXPECT_EQ(allEnded, 0);
}

TEST_F(IncomingGroupPop3, AnAbortedSessionRefusesRequestsAndTheGroupMakesAFreshOne) {
    TIncomingMailSessionGroup group;
    // Nothing has to listen on this port, because the session is never started.
    const auto account = Account(platform::testing::FreeTcpPort());
    group.CheckAccount(account, 20, 4000, nullptr);
    ASSERT_EQ(group.SessionCount(), 1);
    auto first = group.GetSession(0);
    auto* deleting = QueryInterface<IDeletingMailSession>(*first);
    ASSERT_NE(deleting, nullptr);
    EXPECT_TRUE(deleting->QueueDeleteByUIDL("kept"));

    group.AbortSessions();
    EXPECT_FALSE(deleting->QueueDeleteByUIDL("lost"));
    EXPECT_FALSE(QueryInterface<IDownloadingMailSession>(*first)->CheckMail(20, 4000));

    THeuristicEmail message;
    message.UIDL = "wanted";
    group.DeleteMessage(account, message);
    // The aborted session stays in the group but is passed over, so the new one gets index 1.
    ASSERT_EQ(group.SessionCount(), 2);
    auto fresh = group.GetSession(1);
    EXPECT_EQ(QueryInterface<IDeletingMailSession>(*fresh)->GetQueuedDeleteCount(), 1);
    // Only "kept" is in the old queue: neither the refused "lost" nor the group's "wanted" was
    // added to it.
    EXPECT_EQ(deleting->GetQueuedDeleteCount(), 1);
}

}  // namespace
