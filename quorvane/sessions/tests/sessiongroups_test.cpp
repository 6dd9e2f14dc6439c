// Session groups over a scripted session kind: which session gets which
// request, the order of the events, the error reports, and the end.
#include "quorvane/sessions/sessiongroups.h"

#include <gtest/gtest.h>

#include "quorvane/sessions/tests/fake_session.h"
#include "quorvane/sessions/tests/session_fixture.h"

using namespace quorvane;
using namespace session_peers;

namespace {

// Checks how incoming and outgoing groups hand out requests, using a fake session kind steered by
// its account: Hold keeps it running, ErrorCount makes it fail and Capacity limits how many
// requests it takes. Fake reaches the session behind an index so that a test can read the requests
// it received. Record turns the group's callbacks into lines in events_, and AllEnded looks there
// for the end of a round. Since events_ keeps its lines, a test that runs a second round has to
// clear it first.
class SessionGroups : public SessionTest {
  protected:
    void SetUp() override {
        // The shared environment is set up first; the fake class is then registered so that groups
        // can make sessions from the accounts below.
        SessionTest::SetUp();
        RegisterFakeSessionClass();
    }

    // Repeated calls with the default key name the same account, while tests that want separate
    // sessions pass different keys.
    static TFakeAccountInfo Account(const std::string& key = "acc-1") {
        TFakeAccountInfo a;
        a.Server = "mail.example.test";
        a.Port = 110;
        a.UserName = "user";
        a.Password = "secret";
        a.AccountKey = key;
        return a;
    }
    // Gives null when the session is of another class. The callers dereference the result
    // unchecked, so the index must belong to a fake session.
    static std::shared_ptr<TFakeSession> Fake(TMailSessionGroup& group, int index) {
        return std::dynamic_pointer_cast<TFakeSession>(group.GetSession(index));
    }
    // Records every group event as one line.
    template <class Group>
    void Record(Group& group) {
        // The receivers capture the fixture, which outlives the groups because those are locals of
        // the test bodies.
        group.OnSessionStart = [this](TMailSessionGroup&, TMailSession&) {
            events_.push_back("start");
        };
        group.OnSessionProgress = [this](TMailSession& s) {
            // Collapses repeats that directly follow each other: "working", "working" gives one
            // line, but an event in between lets the same status be recorded again.
            if (events_.empty() || events_.back() != "progress " + s.StatusText())
                events_.push_back("progress " + s.StatusText());
        };
        group.OnSessionAbort = [this](TMailSessionGroup&, TMailSession&) {
            events_.push_back("abort");
        };
        group.OnSessionEnd = [this](TMailSessionGroup&, TMailSession& s) {
            events_.push_back("end " + s.Account().AccountKey);
        };
        group.OnAllSessionsEnded = [this](TMailSessionGroup&) { events_.push_back("all ended"); };
    }
    bool AllEnded() const { return std::count(events_.begin(), events_.end(), "all ended") > 0; }

    std::vector<std::string> events_;
};

TEST_F(SessionGroups, EventsOfOneSessionComeInOrderAndTheLastEndIsAnnouncedOnce) {
    TOutgoingMailSessionGroup group;
    Record(group);
    group.OnMessageSent = [this](TMailSession* sender, TMailSessionAccountInfo& a,
                                 TMailSessionMessage& m) {
        EXPECT_NE(sender, nullptr);
        events_.push_back("sent " + std::to_string(m.MessageNumber) + " " + a.AccountKey);
    };
    TMailSessionMessage m;
    m.MessageNumber = 7;
    group.QueueMessage(Account(), m);
    // Queueing already creates the session, yet the group is not busy until it is started.
    EXPECT_EQ(group.SessionCount(), 1);
    EXPECT_FALSE(group.IsBusy());
    group.StartSessions();
    ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }));
    // The whole list is compared, so an additional or misplaced event fails as well; the sent
    // message has to fall between the two progress lines.
    EXPECT_EQ(events_, (std::vector<std::string>{"start", "progress working", "sent 7 acc-1",
                                                 "progress done", "end acc-1", "all ended"}));
    EXPECT_EQ(group.SessionCount(), 0);
    EXPECT_EQ(group.ErrorReportCount(), 0);

    // An aborted session: the abort comes before its end.
    events_.clear();
    auto held = Account("acc-2");
    // Without Hold the session could finish by itself before the abort reaches it.
    held.Hold = true;
    group.QueueMessage(held, m);
    group.StartSessions();
    // Waits until the session is really running, so that the abort meets work in progress.
    ASSERT_TRUE(PumpUntil([&] { return group.IsBusy(); }));
    group.AbortSessions();
    ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }));
    EXPECT_EQ(events_.front(), "start");
    const auto abort = std::find(events_.begin(), events_.end(), "abort");
    const auto end = std::find(events_.begin(), events_.end(), "end acc-2");
    EXPECT_TRUE(abort < end);
    EXPECT_EQ(events_.back(), "all ended");
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "all ended"), 1);
    // The abort is the session's error, so it leaves a report.
    EXPECT_EQ(group.ErrorReportCount(), 1);
}

TEST_F(SessionGroups, RequestsForOneAccountGoToOneSessionUntilItHasEnded) {
    TIncomingMailSessionGroup group;
    Record(group);
    const auto account = Account();
    group.CheckAccount(account, 20, 4000, nullptr);
    const std::vector<std::string> known = {"a", "b"};
    // The second check joins the waiting session instead of making another. Its two known entries
    // appear as "except 2" in the recorded request.
    group.CheckAccount(account, 200, 20000, &known);
    ASSERT_EQ(group.SessionCount(), 1);
    // Holding this pointer keeps the ended session's object alive, so the later comparison with
    // the second session can't be misled by a reused address.
    auto first = Fake(group, 0);
    // The session keeps the second call's limits.
    EXPECT_EQ(first->Requests(),
              (std::vector<std::string>{"check 20/4000", "check 200/20000 except 2"}));
    EXPECT_EQ(first->LockCount(), 0);

    group.StartSessions();
    ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }));
    // Without this the old "all ended" line would satisfy the next wait at once.
    events_.clear();

    // The check session has gone: the deletion makes a new one, which waits
    // for the next start.
    THeuristicEmail byUidl, byNumber;
    // One mail is known by its UIDL and the other only by number and header digest, which leads to
    // the two kinds of request: "delete-uidl uid-1" and "delete 3 digest".
    byUidl.UIDL = "uid-1";
    byNumber.MsgNum = 3;
    byNumber.HeaderDigest = "digest";
    group.DeleteMessage(account, byUidl);
    group.DeleteMessage(account, byNumber);
    ASSERT_EQ(group.SessionCount(), 1);
    auto second = Fake(group, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->Requests(),
              (std::vector<std::string>{"delete-uidl uid-1", "delete 3 digest"}));
    EXPECT_FALSE(second->IsActive());
    // Queueing a deletion announces nothing; the events begin with the next start.
    EXPECT_TRUE(events_.empty());
    group.StartSessions();
    ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }));
    EXPECT_EQ(events_.front(), "start");
}

TEST_F(SessionGroups, OnlyASessionWithErrorsLeavesAReportAndOnlyOne) {
    TIncomingMailSessionGroup group;
    Record(group);
    auto clean = Account("clean");
    auto failing = Account("failing");
    failing.ErrorCount = 3;
    group.CheckAccount(clean, 1, 1, nullptr);
    group.CheckAccount(failing, 1, 1, nullptr);
    // Read before the start, because an ended session leaves the group and could no longer be
    // looked up by index.
    const int number = Fake(group, 1)->SessionNumber();
    group.StartSessions();
    ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }));
    ASSERT_EQ(group.ErrorReportCount(), 1);
    auto report = group.GetErrorReport(0);
    ASSERT_TRUE(report->Account);
    EXPECT_EQ(report->Account->AccountKey, "failing");
    // Three errors of one session share a single report. Messages count from one, so index 2 holds
    // "failure 3".
    ASSERT_EQ(report->Account->Errors.size(), 3u);
    EXPECT_EQ(report->Account->Errors[2].Message, "failure 3");
    EXPECT_EQ(report->Account->Password, "");
    EXPECT_EQ(report->SessionNumber, number);
    EXPECT_EQ(report->SessionTypeName, "Fake");
    EXPECT_EQ(report->SessionClass, kFakeSessionClassName);
    EXPECT_LE(report->StartTime, report->FinishTime);
    EXPECT_TRUE(report->SessionSupports(TMailSessionInterface::Bouncing));
    // A clone is a deep copy.
    auto clone = report->Clone();
    // Emptying the original's errors shows that the clone has its own list: it must still hold 3.
    report->Account->Errors.clear();
    EXPECT_EQ(clone->Account->Errors.size(), 3u);
    group.ClearErrorReports();
    EXPECT_EQ(group.ErrorReportCount(), 0);
}

TEST_F(SessionGroups, AnAccountWithoutASessionKindRaisesAndAddsNothing) {
    auto account = Account();
    account.KindName = "no such kind";
    TIncomingMailSessionGroup incoming;
    TOutgoingMailSessionGroup outgoing;
    // Caught by hand because the text is checked too, which EXPECT_THROW alone would not do.
    try {
        incoming.AddAccount(account);
        ADD_FAILURE() << "no exception";
    } catch (const EMailSessionError& e) {
        EXPECT_STREQ(e.what(),
                     "TIncomingMailSessionGroup.CreateNewSession could not create a session from "
                     "the account passed to it");
    }
    EXPECT_THROW(outgoing.AddAccount(account), EMailSessionError);
    // The exception must leave no half-made session in either group.
    EXPECT_EQ(incoming.SessionCount(), 0);
    EXPECT_EQ(outgoing.SessionCount(), 0);
}

TEST_F(SessionGroups, ARefusedBounceGoesToAFreshSessionAndAFailedOneGivesThePlaceholder) {
    TOutgoingMailSessionGroup group;
    std::vector<std::string> notSent;
    group.OnBounceMessageNotSent = [&](TMailSession* sender, TMailSessionAccountInfo& a, bool flag,
                                       const TMailSessionErrorInfo& e, TMailSessionMessage& m) {
        // No session took the bounce, so the receiver gets a null sender and must not dereference
        // it.
        EXPECT_EQ(sender, nullptr);
        notSent.push_back(a.AccountKey + "|" + std::to_string(flag) + "|" + std::to_string(e.Code) +
                          "|" + std::to_string(e.ExtendedCode) + "|" + e.Message + "|" +
                          std::to_string(e.Secondary) + "|" + std::to_string(e.State) + "|" +
                          std::to_string(m.MessageNumber) + "|" + m.ReturnPath + "|" + m.Recipient +
                          "|" + m.Lines.at(0) + "|" + std::to_string(m.Lines.size()));
    };
    THeuristicEmail email;
    email.SetMessage(Account(), 1, -1, {"From: Sender <sender@example.test>", "Subject: s", ""});

    auto one = Account();
    // Room for one request: the first session takes bounce 11 and refuses 12, which the group then
    // offers to a new session with its own room for one.
    one.Capacity = 1;
    group.QueueBounce(one, email, 11, "me@example.test");
    group.QueueBounce(one, email, 12, "me@example.test");
    ASSERT_EQ(group.SessionCount(), 2);
    EXPECT_EQ(Fake(group, 0)->Requests(), std::vector<std::string>{"bounce 11 me@example.test"});
    EXPECT_EQ(Fake(group, 1)->Requests(), std::vector<std::string>{"bounce 12 me@example.test"});
    EXPECT_EQ(Fake(group, 0)->LockCount(), 0);
    EXPECT_EQ(Fake(group, 1)->LockCount(), 0);
    EXPECT_TRUE(notSent.empty());

    auto none = Account("refusing");
    // With no room at all even a fresh session refuses, so the group gives up and reports the
    // bounce as not sent instead of trying on.
    none.Capacity = 0;
    group.QueueBounce(none, email, 42, "me@example.test");
    // In order: account key, flag 1, code 2103, extended code 0, the message, secondary 1, state 0
    // and number 42. The return path is empty, the recipient is the address from the mail's From
    // line, and the placeholder body has one line.
    EXPECT_EQ(notSent, std::vector<std::string>{
                           "refusing|1|2103|0|Could not queue bounce|1|0|42||sender@example.test|"
                           "dummy message|1"});
    // LogHas compares whole lines, so this must be the complete text of the log entry.
    EXPECT_TRUE(LogHas("could not queueMessage"));
}

TEST_F(SessionGroups, ARefusedMessageGoesToAFreshSession) {
    TOutgoingMailSessionGroup group;
    auto one = Account();
    one.Capacity = 1;
    TMailSessionMessage m;
    m.MessageNumber = 1;
    group.QueueMessage(one, m);
    // The second message no longer fits into the first session's capacity of 1, so it has to turn
    // up in session 1.
    m.MessageNumber = 2;
    group.QueueMessage(one, m);
    ASSERT_EQ(group.SessionCount(), 2);
    EXPECT_EQ(Fake(group, 1)->Requests(), std::vector<std::string>{"message 2"});
}

TEST_F(SessionGroups, ReceiversMayCallBackIntoTheGroup) {
    TIncomingMailSessionGroup group;
    int ended = 0, allEnded = 0;
    const auto account = Account();
    group.OnSessionEnd = [&](TMailSessionGroup& g, TMailSession& s) {
        ++ended;
        // The ending session is still listed, and refuses new work.
        EXPECT_EQ(g.SessionCount(), 1);
        // A null result tells a receiver that it can't add work to the session that is just
        // ending.
        EXPECT_EQ(g.LockSessionByAccountName(s.Account().AccountKey), nullptr);
        EXPECT_EQ(g.ErrorReportCount(), 0);
    };
    group.OnAllSessionsEnded = [&](TMailSessionGroup& g) {
        ++allEnded;
        // Only the first round starts another; without this condition each end would begin a new
        // round for ever. The cast holds because the receiver is set on an incoming group.
        if (allEnded == 1) {
            // A new round from the receiver itself.
            static_cast<TIncomingMailSessionGroup&>(g).CheckAccount(account, 1, 1, nullptr);
            g.StartSessions();
        }
    };
    group.CheckAccount(account, 1, 1, nullptr);
    group.StartSessions();
    // Waits for both rounds: the second announcement can only come from the check queued inside
    // the receiver.
    ASSERT_TRUE(PumpUntil([&] { return allEnded == 2; }));
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(group.SessionCount(), 0);
}

TEST_F(SessionGroups, AGroupDestroyedWhileItsSessionsRunEndsThemAndHearsNothingMore) {
    // Weak pointers let the test see the sessions go without keeping them alive itself.
    std::weak_ptr<TMailSession> running, waiting;
    int events = 0;
    {
        TOutgoingMailSessionGroup group;
        group.OnSessionEnd = [&](TMailSessionGroup&, TMailSession&) { ++events; };
        group.OnAllSessionsEnded = [&](TMailSessionGroup&) { ++events; };
        group.OnSessionProgress = [&](TMailSession& s) {
            // Counts only "done", since other progress may rightly arrive while the group still
            // exists.
            if (s.StatusText() == "done") ++events;
        };
        auto held = Account("held");
        held.Hold = true;
        TMailSessionMessage m;
        group.QueueMessage(held, m);
        group.StartSessions();
        // Queued after the start, so this session is still waiting when the group is destroyed at
        // the end of the block.
        group.QueueMessage(Account("never started"), m);
        running = group.GetSession(0);
        waiting = group.GetSession(1);
        // The group must not go before the held session is active, or the test would not cover the
        // destruction of a running one.
        ASSERT_TRUE(PumpUntil([&] { return running.lock() && running.lock()->IsActive(); }));
    }
    EXPECT_EQ(events, 0);
    // Both are gone: the running one has ended and freed itself.
    ASSERT_TRUE(PumpUntil([&] { return running.expired() && waiting.expired(); }));
    // Checked again after the pumping, because the running session's end is only worked off there
    // and must not reach the receivers of the destroyed group.
    EXPECT_EQ(events, 0);
}

}  // namespace
