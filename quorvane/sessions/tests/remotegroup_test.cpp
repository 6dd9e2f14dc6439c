// The remote bounce group over lookups that the test answers and scripted
// SMTP servers: which servers are tried in which order, the events the
// controller sees, the per-account report, and the one end of a run.
#include "quorvane/sessions/remotegroup.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "quorvane/sessions/remotelocating.h"
#include "quorvane/sessions/tests/fake_session.h"
#include "quorvane/sessions/tests/line_server.h"
#include "quorvane/sessions/tests/smtp_test.h"

using namespace quorvane;
using namespace session_peers;

namespace {

// Two addresses become mx1.example.org with preference 10 and mx2.example.org with preference 20,
// so the order of the list is the order of preference. An empty list adds no host and leaves only
// FallBack and the error text to decide the outcome.
void FillResults(TMXResultsList& r, const std::vector<std::string>& addresses, bool fallBack,
                 const std::string& errorText) {
    uint16_t preference = 10;
    for (const auto& a : addresses) {
        r.AddHost({"", "mx" + std::to_string(preference / 10) + ".example.org", a, preference});
        preference += 10;
    }
    r.FallBack = fallBack;
    r.ErrorText = errorText;
}

// Lookups that wait until the test answers them, in any order.
class FakeLookup : public IMXLookupQueue {
  public:
    void SetOnLookupComplete(TCompleteEvent handler) override { handler_ = std::move(handler); }
    // Nothing is answered here. `asked` keeps the full history for the final check, while pending_
    // shrinks with each answer. The tests compare `asked` with whole sender addresses, so the
    // string passed in is the address and not just the part after the @.
    void Lookup(const std::string& domain) override {
        asked.push_back(domain);
        pending_.push_back(domain);
    }
    int QueueCount() const override { return int(pending_.size()); }
    bool IsBusy() const override { return busy_; }

    // Reports the oldest pending lookup of `domain` with these results, as
    // the worker does: busy while the receiver runs.
    void Answer(const std::string& domain, const std::vector<std::string>& hosts, bool fallBack,
                const std::string& errorText) {
        // With two lookups for the same address, one call answers only the first of them; the
        // other stays pending for a later call.
        const auto it = std::find(pending_.begin(), pending_.end(), domain);
        ASSERT_NE(it, pending_.end()) << domain;
        // Removed before the handler runs, so that QueueCount() no longer includes the lookup
        // being reported. The group may ask for it from inside the handler to decide whether more
        // answers are to come.
        pending_.erase(it);
        TMXResultsList results;
        FillResults(results, hosts, fallBack, errorText);
        busy_ = true;
        if (handler_) handler_(domain, false, results);
        busy_ = false;
    }

    std::vector<std::string> asked;

  private:
    TCompleteEvent handler_;
    std::deque<std::string> pending_;
    bool busy_ = false;
};

// Counts the two notifications separately. Run compares begun with the lookups asked for and ended
// with the answers given, so a missing or doubled call shows up.
struct Locating : IRemoteServerLocating {
    void BeginLocatingRemoteServers() override { ++begun; }
    void EndLocatingRemoteServers() override { ++ended; }
    int begun = 0, ended = 0;
};

// The exchangers differ by loopback address because the group uses one ExchangerPort for all of
// them.
const char* const kMx1 = "127.0.0.2";
const char* const kMx2 = "127.0.0.3";
const char* const kUnreachable = "127.0.0.4";  // nothing listens there

// Script pieces of the servers: greeting, one accepted or refused bounce, the end.
const std::string kGreet = "S 220 mx ready\nE HELO example.net\nS 250 ok\n";
// In the scripts an E line is what the client has to send, an S line is the server's reply, and C
// closes the connection.
const std::string kQuit = "E QUIT\nS 221 bye\nC\n";
// Covers one bounce up to the RSET after it, without greeting or QUIT, so pieces can be strung
// together: kGreet + Accept(kA) + Accept(kA) + kQuit is one connection that takes two bounces.
std::string Accept(const std::string& to) {
    return "E MAIL from:<>\nS 250 ok\nE RCPT to:<" + to +
           ">\nS 250 ok\nE DATA\nS 354 go\nD\nS 250 queued\nE RSET\nS 250 ok\n";
}
// The refusal comes at RCPT, so no DATA follows, but the client still has to send RSET before it
// quits or goes on.
std::string Refuse(const std::string& to, const std::string& reply) {
    return "E MAIL from:<>\nS 250 ok\nE RCPT to:<" + to + ">\nS " + reply + "\nE RSET\nS 250 ok\n";
}
// A server that must not be contacted: it would answer and end its script.
const std::string kUntouched = "S 554 not expected here\nC\n";
// Held until that many sessions of the group have ended, so that the order
// of the ends, and with it the report, does not depend on timing.
std::string AfterEnds(int n) {
    // AfterEnds(1) gives the line "H end1"; Run releases "end1" once the first session has ended.
    // A number higher than the sessions that can end before this server is needed would hold it
    // until the wait gives up.
    return "H end" + std::to_string(n) + "\n";
}

// What the fake lookup is to report for one address. The constructor's defaults let most scenarios
// name only the address and the hosts.
struct Answer {
    Answer(std::string d, std::vector<std::string> h, bool f = false, std::string e = "",
           bool after = false)
        : domain(std::move(d)),
          hosts(std::move(h)),
          fallBack(f),
          errorText(std::move(e)),
          afterSessions(after) {}
    std::string domain;
    std::vector<std::string> hosts;
    bool fallBack;
    std::string errorText;
    bool afterSessions;  // released only once no session is left
};

// One run from queueing to report. The last three fields have defaults, so a scenario lists them
// only when it checks them.
struct Scenario {
    const char* name;
    uint8_t method;
    // The message at index i gets the subject "Spam i+1" and the number 101+i, so the second
    // sender belongs to "Spam 2", #2 and event number 102.
    std::vector<std::string> senders;  // From of each message; "" gives none
    std::vector<Answer> answers;       // released in this order, after StartSessions
    std::string mx1, mx2, local;       // scripts; "" starts no server
    std::string events;                // "sent 101|not-sent 102 2214/553"
    // "code extended secondary first line[ (bounce n)]", with #1, #2 ... for
    // the bounce numbers of the first, second ... message.
    std::vector<std::string> entries;
    // An empty list skips this check. Otherwise entry i is the total of sessions started so far,
    // not the number started by answer i.
    std::vector<int> startsAfterAnswer = {};  // sessions started after each answer
    // With 0, Run does not wait for an end and checks that none has been reported.
    int allEnded = 1;
    // An empty list skips this check; otherwise it needs one entry for each session that starts.
    std::vector<int> bouncesAtStart = {};  // queued on each session as it starts
};

class RemoteGroup : public SmtpTest {
  protected:
    // The first line of an entry and the bounce numbers it ends with.
    static std::string Entry(const TMailSessionErrorInfo& e) {
        // Only the first line is compared, but a bounce suffix at the end of a longer message is
        // put back. "Refused\r\nmore (bounce 5)" becomes "Refused (bounce 5)".
        std::string text = e.Message.substr(0, e.Message.find("\r\n"));
        const size_t suffix = e.Message.rfind(" (bounce");
        // A suffix that begins inside the first line is already in `text`; without the position
        // check a one-line message would show it twice.
        if (suffix != std::string::npos && suffix >= text.size() && e.Message.back() == ')')
            text += e.Message.substr(suffix);
        return std::to_string(e.Code) + " " + std::to_string(e.ExtendedCode) + " " +
               std::to_string(e.Secondary) + " " + text;
    }
    // Bounce numbers count up through the whole process, so a scenario can only name them relative
    // to its own run. If the run's first number is 41, "#1" becomes 41 and "#2" becomes 42. Marks
    // go up to #9.
    static std::string Numbered(std::string text, int first) {
        for (int n = 9; n >= 1; --n) {
            const std::string mark = "#" + std::to_string(n);
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), std::to_string(first + n - 1));
        }
        return text;
    }
    // An empty `from` gives a message with a Subject header but no From, which leaves the group no
    // address to bounce to.
    std::unique_ptr<THeuristicEmail> Marked(const std::string& from, int n) {
        if (!from.empty()) return Bounced(from, "Spam " + std::to_string(n));
        auto email = std::make_unique<THeuristicEmail>();
        email->SetMessage(Account(25), n, -1, {"Subject: Spam " + std::to_string(n), "", "x"});
        return email;
    }

    // Starts the servers, queues all messages, gives the answers in the listed order and waits for
    // the end. Only then does it compare events, report, lookups and scripts, because all of these
    // still change while sessions run.
    void Run(const Scenario& c) {
        SCOPED_TRACE(c.name);
        // The servers: both exchangers on one port, the local one anywhere.
        std::unique_ptr<LineServer> mx1, mx2, local;
        std::string why;
        uint16_t port = 0;
        auto start = [&](std::unique_ptr<LineServer>& server, const std::string& script,
                         const char* host, uint16_t onPort) {
            // No script means no server: the pointer stays null, and the later steps test for
            // that.
            if (script.empty()) return true;
            server = std::make_unique<LineServer>();
            return server->start(script, &why, nullptr, host, onPort);
        };
        // Port 0 leaves the choice of a port to the server. mx2 is then asked to take mx1's port
        // on its own address, or a free one if there is no mx1.
        ASSERT_TRUE(start(mx1, c.mx1, kMx1, 0)) << why;
        if (mx1) port = mx1->port();
        ASSERT_TRUE(start(mx2, c.mx2, kMx2, port)) << why;
        if (mx2) port = mx2->port();
        ASSERT_TRUE(start(local, c.local, "127.0.0.1", 0)) << why;

        // Without a local server the account still needs a port; such scenarios do not expect a
        // connection to it.
        auto account = Account(local ? local->port() : 1);
        account.AccountKey = "acc";
        account.EmailAddress = "me@example.net";
        account.BounceSendMethod = c.method;

        auto owned = std::make_unique<FakeLookup>();
        // Taken before the pointer is moved into the group, which then owns the lookup. The
        // reference is good only while the group lives.
        FakeLookup& lookup = *owned;
        // Declared before the group, which is given its address, and so destroyed after it.
        Locating locating;
        TOutgoingRemoteMailSessionGroup group(std::move(owned), &locating);
        group.ExchangerPort = port ? port : 1;
        std::vector<std::string> events;
        int allEnded = 0, starts = 0, ends = 0;
        std::vector<int> bouncesAtStart;
        auto check = [&](TMailSessionAccountInfo& a) {
            // The controller's own account, never an exchanger's.
            EXPECT_EQ(a.AccountKey, "acc");
            EXPECT_EQ(a.Server, account.Server);
            EXPECT_EQ(a.Port, account.Port);
            EXPECT_FALSE(IsRemoteBounceAccount(a));
        };
        group.OnBounceMessageSent = [&](TMailSession*, TMailSessionAccountInfo& a,
                                        TMailSessionMessage& m) {
            check(a);
            events.push_back("sent " + std::to_string(m.MessageNumber));
        };
        group.OnBounceMessageNotSent = [&](TMailSession*, TMailSessionAccountInfo& a, bool,
                                           const TMailSessionErrorInfo& e, TMailSessionMessage& m) {
            check(a);
            events.push_back("not-sent " + std::to_string(m.MessageNumber) + " " +
                             std::to_string(e.Code) + "/" + std::to_string(e.ExtendedCode));
        };
        group.OnSessionStart = [&](TMailSessionGroup&, TMailSession& s) {
            ++starts;
            // Not yet running: what it has been handed cannot change under us.
            auto* bouncing = QueryInterface<IBouncingMailSession>(s);
            // The -1 keeps a session without the bouncing interface apart from one that has an
            // empty queue.
            bouncesAtStart.push_back(bouncing ? bouncing->GetQueuedBounceCount() : -1);
        };
        group.OnSessionEnd = [&](TMailSessionGroup&, TMailSession&) { ++ends; };
        group.OnAllSessionsEnded = [&](TMailSessionGroup&) { ++allEnded; };

        // The bounce numbers this run gets come after this one.
        const int first = TRemoteBounceInfo(account, THeuristicEmail(), 0, "").BounceNumber + 1;
        std::vector<std::unique_ptr<THeuristicEmail>> emails;
        for (size_t i = 0; i < c.senders.size(); ++i) {
            emails.push_back(Marked(c.senders[i], int(i) + 1));
            // The numbers 101, 102 and so on differ from the bounce numbers and from the places in
            // the list, so an event that carried the wrong one would be noticed.
            group.QueueBounce(account, *emails.back(), 101 + int(i), "me@example.net");
        }
        group.StartSessions();

        // Lets held servers go on once enough sessions have ended.
        int released = 0;
        // Called from inside the wait conditions, because sessions end only while events are
        // pumped. It catches up one by one: if two sessions ended since the last call, it releases
        // both "end1" and "end2". Each server is told, including those that hold on no such mark.
        auto progress = [&] {
            for (; released < ends; ++released)
                for (auto* s : {mx1.get(), mx2.get(), local.get()})
                    if (s) s->release("end" + std::to_string(released + 1));
        };
        for (size_t i = 0; i < c.answers.size(); ++i) {
            const auto& a = c.answers[i];
            // For an answer that has to come late. In the scenario with two bounces to one
            // recipient, the first answer serves both, and the second arrives when no session and
            // no waiting bounce is left.
            if (a.afterSessions) {
                ASSERT_TRUE(PumpUntil([&] {
                    progress();
                    return group.SessionCount() == 0;
                }));
            }
            lookup.Answer(a.domain, a.hosts, a.fallBack, a.errorText);
            // Nothing is pumped between the answer and this check, so the session must have been
            // started inside the lookup's handler.
            if (i < c.startsAfterAnswer.size()) {
                EXPECT_EQ(starts, c.startsAfterAnswer[i]);
            }
        }
        // When no end is expected, waiting for one could only fail, so the checks follow at once.
        if (c.allEnded > 0) {
            ASSERT_TRUE(PumpUntil([&] {
                progress();
                return allEnded > 0 && group.SessionCount() == 0;
            })) << events.size();
        }
        EXPECT_EQ(allEnded, c.allEnded);
        if (!c.bouncesAtStart.empty()) {
            EXPECT_EQ(bouncesAtStart, c.bouncesAtStart);
        }
        // Each bounce must have been sent or given up by now; one left behind would never get an
        // event.
        EXPECT_EQ(group.WaitingBounceCount(), 0);
        EXPECT_FALSE(group.StartPending());

        std::string joined;
        for (const auto& e : events) joined += (joined.empty() ? "" : "|") + e;
        EXPECT_EQ(joined, c.events);

        std::vector<std::string> entries;
        ASSERT_LE(group.ErrorReportCount(), 1);
        if (group.ErrorReportCount() == 1) {
            auto report = group.GetErrorReport(0);
            ASSERT_NE(dynamic_cast<TRemoteMailSessionErrorReport*>(report.get()), nullptr);
            EXPECT_EQ(report->Account->AccountKey, "acc");
            // The report holds a copy of the account without its password, though the queued
            // account may have had one.
            EXPECT_EQ(report->Account->Password, "");
            // A report has to be stamped before the run ends, or it would keep its initial number
            // and times.
            EXPECT_NE(report->SessionNumber, kUnstampedSessionNumber);
            EXPECT_LE(report->StartTime, report->FinishTime);
            for (const auto& e : report->Account->Errors) entries.push_back(Entry(e));
        }
        // `first` is one more than the number of a TRemoteBounceInfo made just before queueing, so
        // the marks #1, #2 fit this run whatever ran earlier.
        std::vector<std::string> expected;
        for (const auto& e : c.entries) expected.push_back(Numbered(e, first));
        EXPECT_EQ(entries, expected);

        // Every lookup that was started has ended.
        std::vector<std::string> remote;
        for (const auto& s : c.senders)
            if (!s.empty() && c.method != TMailSessionSMTPAccountInfo::BounceLocal)
                remote.push_back(s);
        // One lookup per message with a sender, in the order of queueing and without merging: two
        // messages to the same address ask twice. A local account and a message without a sender
        // ask for nothing.
        EXPECT_EQ(lookup.asked, remote);
        EXPECT_EQ(locating.begun, int(remote.size()));
        // A scenario therefore needs one answer for each lookup, even where an earlier answer has
        // already served the bounce.
        EXPECT_EQ(locating.ended, int(c.answers.size()));

        // Each server either played its whole script or was never contacted.
        const std::pair<LineServer*, const std::string*> servers[] = {
            {mx1.get(), &c.mx1}, {mx2.get(), &c.mx2}, {local.get(), &c.local}};
        for (const auto& [server, script] : servers) {
            if (!server) continue;
            // Recognised by the script's whole text. With an AfterEnds line in front, it would be
            // taken for a script that has to be played to its end.
            if (*script == kUntouched) {
                EXPECT_EQ(server->received(), "");
            } else {
                EXPECT_EQ(server->result(), "ok") << server->received();
            }
        }
    }
};

const uint8_t kRemote = TMailSessionSMTPAccountInfo::BounceRemote;
const uint8_t kLocal = TMailSessionSMTPAccountInfo::BounceLocal;
const uint8_t kBoth = TMailSessionSMTPAccountInfo::BounceBoth;

// The two addresses are in different domains, so their bounces go through separate lookups and
// sessions.
const std::string kA = "a@one.example.org";
const std::string kB = "b@two.example.org";

// The SMTP reply code becomes the extended code: Refused(kA, 451) begins with "2214 451 1". A
// scenario adds " (bounce #1)" when another server is tried after the refusal. The last refusal of
// a failed bounce has no suffix, because the Failed entry before it already names the bounce.
std::string Refused(const std::string& to, int code) {
    return "2214 " + std::to_string(code) +
           " 1 The SMTP server can not or will not send messages to <" + to + ">";
}
// `n` stands both for the subject and for the bounce mark. That holds because Run gives the
// message at index i the subject number i+1 and queues the messages in the same order.
std::string Failed(int n, const std::string& from, const std::string& text) {
    return "-1 0 0 Failed to bounce message \"Spam " + std::to_string(n) + "\" from \"" + from +
           "\" (bounce #" + std::to_string(n) + "): " + text;
}

// The scenarios show the rule for each kind of reply. 4xx or no connection leads to the next
// exchanger. Another 5xx skips the remaining exchangers and, for a "both" account, goes to the
// local server. 553 ends the bounce at once, with neither a further exchanger nor the local
// server.
TEST_F(RemoteGroup, TriesTheServersInOrderAndKeepsOneReportPerAccount) {
    // Take the case where the local server fails last: mx1 answers 451 and mx2 452, each leaving
    // an entry with the bounce number, then the local 550 adds the Failed entry and its own. The
    // number of servers in a Failed text is that of the exchangers found, not of those tried: in
    // the remote 5xx case it says 2 although the second is never contacted.
    const std::vector<Scenario> scenarios = {
        {"a local account never looks up",
         kLocal,
         {kA},
         {},
         "",
         "",
         kGreet + Accept(kA) + kQuit,
         "sent 101",
         {}},
        {"4xx from the first exchanger moves on to the second",
         kRemote,
         {kA},
         {{kA, {kMx1, kMx2}}},
         kGreet + Refuse(kA, "451 4.7.1 try later") + kQuit,
         AfterEnds(1) + kGreet + Accept(kA) + kQuit,
         "",
         "sent 101",
         {Refused(kA, 451) + " (bounce #1)"}},
        {"an exchanger that cannot be reached is passed over",
         kRemote,
         {kA},
         {{kA, {kUnreachable, kMx1}}},
         AfterEnds(1) + kGreet + Accept(kA) + kQuit,
         "",
         "",
         "sent 101",
         {"2101 10061 1 Connection was refused. Ensure that the SMTP server is correct. "
          "(bounce #1)"}},
        {"5xx stops the exchangers and both tries the local server",
         kBoth,
         {kA},
         {{kA, {kMx1, kMx2}}},
         kGreet + Refuse(kA, "550 5.1.1 no such user") + kQuit,
         kUntouched,
         AfterEnds(1) + kGreet + Accept(kA) + kQuit,
         "sent 101",
         {Refused(kA, 550) + " (bounce #1)"}},
        {"5xx for a remote account reports every exchanger",
         kRemote,
         {kA},
         {{kA, {kMx1, kMx2}}},
         kGreet + Refuse(kA, "550 5.1.1 no such user") + kQuit,
         kUntouched,
         "",
         "not-sent 101 2214/550",
         {Failed(1, kA, "Our attempts to use the 2 remote MX servers for this bounce failed."),
          Refused(kA, 550)}},
        {"the local server fails after both exchangers",
         kBoth,
         {kA},
         {{kA, {kMx1, kMx2}}},
         kGreet + Refuse(kA, "451 later") + kQuit,
         AfterEnds(1) + kGreet + Refuse(kA, "452 later") + kQuit,
         AfterEnds(2) + kGreet + Refuse(kA, "550 no") + kQuit,
         "not-sent 101 2214/550",
         {Refused(kA, 451) + " (bounce #1)", Refused(kA, 452) + " (bounce #1)",
          Failed(1, kA, "Attempts via both the local SMTP server and 2 remote MX server(s) failed"),
          Refused(kA, 550)}},
        {"553 ends the bounce as forged",
         kBoth,
         {kA},
         {{kA, {kMx1, kMx2}}},
         kGreet + Refuse(kA, "553 5.1.8 forged") + kQuit,
         kUntouched,
         kUntouched,
         "not-sent 101 2214/553",
         {Failed(1, kA, "The return email address was forged"), Refused(kA, 553)}},
        {"FallBack sends to the domain's own host",
         kRemote,
         {"x@127.0.0.3"},
         {{"x@127.0.0.3", {}, true}},
         "",
         kGreet + Accept("x@127.0.0.3") + kQuit,
         "",
         "sent 101",
         {}},
        {"no exchanger and no FallBack, with error text",
         kBoth,
         {kA},
         {{kA, {}, false, "Server failure"}},
         "",
         "",
         kUntouched,
         "not-sent 101 2214/553",
         {Failed(1, kA, "failed to resolve remote MX servers: Server failure")}},
        {"two messages without exchangers: one report naming both bounces",
         kRemote,
         {kA, kB},
         {{kB, {}}, {kA, {}}},
         "",
         "",
         "",
         "not-sent 102 2214/553|not-sent 101 2214/553",
         {Failed(2, kB,
                 "Forged return address - no MX servers to receive the bounce could be resolved."),
          Failed(1, kA,
                 "Forged return address - no MX servers to receive the bounce could be "
                 "resolved.")}},
        {"a message without a reply address",
         kRemote,
         {""},
         {},
         "",
         "",
         "",
         "",
         {"-1 0 0 Failed to bounce message \"Spam 1\" from \"\": The email doesn't contain "
          "enough sender information"},
         {},
         0},
        {"two bounces to one recipient are served by the first answer",
         kRemote,
         {kA, kA},
         {{kA, {kMx1}}, {kA, {kMx2}, false, "", true}},
         kGreet + Accept(kA) + Accept(kA) + kQuit,
         kUntouched,
         "",
         "sent 101|sent 102",
         {},
         {1},
         1,
         {2}},
        {"each session starts as its lookup answers",
         kRemote,
         {kA, kB},
         {{kA, {kMx1}}, {kB, {kMx2}}},
         kGreet + Accept(kA) + kQuit,
         AfterEnds(1) + kGreet + Accept(kB) + kQuit,
         "",
         "sent 101|sent 102",
         {},
         {1, 2}},
    };
    // Each scenario gets new servers, lookup and group; only the bounce counter goes on from one
    // to the next.
    for (const auto& s : scenarios) Run(s);
}

// The group's inner steps, for the cases no server produces.
class ExposedGroup : public TOutgoingRemoteMailSessionGroup {
  public:
    using TOutgoingRemoteMailSessionGroup::AddBounceFailure;
    using TOutgoingRemoteMailSessionGroup::AllSessionsEnded;
    using TOutgoingRemoteMailSessionGroup::LockedReports;
    using TOutgoingRemoteMailSessionGroup::SessionBounceMessageNotSent;
    using TOutgoingRemoteMailSessionGroup::SessionBounceMessageSent;
    using TOutgoingRemoteMailSessionGroup::StampReport;
    using TOutgoingRemoteMailSessionGroup::TOutgoingRemoteMailSessionGroup;
};

TEST(RemoteBounceNumbers, TheFirstBounceOfARunIsOneAndEachBounceCountsUp) {
    // In this style the child process runs the program anew instead of continuing from a fork, so
    // the counter starts from its initial value. A fork would inherit the count of the tests that
    // ran before. The child reports through its exit code, 0 if the two numbers were 1 and 2.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A process of its own, so that no earlier bounce has been counted.
    EXPECT_EXIT(
        {
            THeuristicEmail email;
            TRemoteBounceInfo first(TMailSessionSMTPAccountInfo(), email, 0, "");
            TRemoteBounceInfo second(TMailSessionSMTPAccountInfo(), email, 0, "");
            std::_Exit(first.BounceNumber == 1 && second.BounceNumber == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RemoteGroup, AReportStartsUnstampedAndIsStampedOnce) {
    using namespace std::chrono;
    TRemoteMailSessionErrorReport fresh;
    // The start lies far in the future and the finish far in the past, so neither can be mistaken
    // for the time of a real run.
    EXPECT_EQ(fresh.StartTime, TReportTime(sys_days{year{9999} / 12 / 30}));
    EXPECT_EQ(fresh.FinishTime, TReportTime(sys_days{year{1} / 1 / 1}));
    EXPECT_EQ(fresh.SessionNumber, 2147483647);
    EXPECT_EQ(fresh.SessionClass, "TMailSessionSMTP");
    EXPECT_EQ(fresh.SessionTypeName, "SMTP");
    EXPECT_TRUE(fresh.SessionSupports(TMailSessionInterface::Bouncing));
    // A clone must keep the derived type, because the group tells its own reports from others by
    // that type.
    EXPECT_NE(dynamic_cast<TRemoteMailSessionErrorReport*>(fresh.Clone().get()), nullptr);

    ExposedGroup group(std::make_unique<FakeLookup>(), nullptr);
    auto account = Account(25);
    account.AccountKey = "Acc";
    account.Password = "secret";
    auto email = Bounced("a@one.example.org", "Hello");
    group.AddBounceFailure(account, *email, "first");
    auto other = account;
    // Keys that differ only in case have to find the same report; otherwise the count below would
    // be 2.
    other.AccountKey = "ACC";  // the same account
    // Cut to microseconds so that a stamp of the same precision, taken within the same
    // microsecond, does not compare as earlier than `before`.
    const auto before = time_point_cast<microseconds>(system_clock::now());
    group.StampReport(other);
    const auto after = time_point_cast<microseconds>(system_clock::now());
    // Added after the stamp on purpose: the failure must join the existing report as its second
    // entry and not open a new one.
    group.AddBounceFailure(other, *email, "second");
    ASSERT_EQ(group.ErrorReportCount(), 1);
    auto report = group.GetErrorReport(0);
    EXPECT_EQ(report->SessionNumber, 0);
    EXPECT_GE(report->StartTime, before);
    EXPECT_LE(report->FinishTime, after);
    EXPECT_EQ(report->StartTime, report->FinishTime);
    EXPECT_EQ(report->Account->Password, "");
    ASSERT_EQ(report->Account->Errors.size(), 2u);
    // The group was given no queued bounce for this failure, so the text has no "(bounce n)" part,
    // unlike the entries in the scenarios.
    EXPECT_EQ(Entry(report->Account->Errors[1]),
              "-1 0 0 Failed to bounce message \"Hello\" from \"a@one.example.org\": second");
    // A stamped report keeps its stamp.
    group.StampReport(account);
    EXPECT_EQ(group.GetErrorReport(0)->StartTime, report->StartTime);
    EXPECT_EQ(group.GetErrorReport(0)->SessionNumber, 0);
}

// An event from an exchanger's session is matched to a waiting bounce by its message number.
// Nothing is queued in this group, so no number can match: a "sent" is dropped, a "not sent" is
// logged, and neither reaches the controller.
TEST_F(RemoteGroup, EventsOfNoWaitingBounceAreIgnoredOrReportedAsW146) {
    ExposedGroup group(std::make_unique<FakeLookup>(), nullptr);
    std::vector<int> seen;
    group.OnBounceMessageSent = [&](TMailSession*, TMailSessionAccountInfo&,
                                    TMailSessionMessage& m) { seen.push_back(m.MessageNumber); };
    group.OnBounceMessageNotSent = [&](TMailSession*, TMailSessionAccountInfo&, bool,
                                       const TMailSessionErrorInfo&,
                                       TMailSessionMessage& m) { seen.push_back(m.MessageNumber); };
    RegisterFakeSessionClass();
    // Any session will do as the sender here; the account passed with the event decides how the
    // group treats it.
    TFakeAccountInfo fakeAccount;
    auto sender = TMailSession::New<TFakeSession>(&fakeAccount);
    TMailSessionOutgoingRemoteAccountInfo remote(Account(25));
    TMailSessionMessage message;
    message.MessageNumber = 987654;
    group.SessionBounceMessageSent(*sender, remote, message);
    group.SessionBounceMessageNotSent(*sender, remote, true, TMailSessionErrorInfo{}, message);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(LogHas(
        "[    Error    ] An internal error has occured: Cryptic error message W146 - 987654"));
    // The events of a plain SMTP account pass as they are.
    auto plain = Account(25);
    group.SessionBounceMessageSent(*sender, plain, message);
    group.SessionBounceMessageNotSent(*sender, plain, true, TMailSessionErrorInfo{}, message);
    // Both handlers write to the same list, so two entries mean that the sent and the not-sent
    // event each came through once.
    EXPECT_EQ(seen, (std::vector<int>{987654, 987654}));
}

TEST_F(RemoteGroup, OnlyRemoteReportsSurviveTheEndWhichWaitsForTheLookups) {
    auto owned = std::make_unique<FakeLookup>();
    FakeLookup& lookup = *owned;
    ExposedGroup group(std::move(owned), nullptr);
    int allEnded = 0;
    group.OnAllSessionsEnded = [&](TMailSessionGroup&) { ++allEnded; };
    auto account = Account(25);
    group.QueueBounce(account, *Bounced("a@one.example.org"), 1, "me@example.test");
    // Makes a report of the remote kind directly, without a server or an answered lookup.
    group.AddBounceFailure(account, *Bounced("b@two.example.org"), "kept");
    // An ordinary session report is put in beside it, so that the end has one report to keep and
    // one to drop.
    group.LockedReports(
        [](auto& reports) { reports.push_back(std::make_unique<TMailSessionErrorReport>()); });
    ASSERT_EQ(group.ErrorReportCount(), 2);
    // Called by hand while the lookup is still open. The ordinary report goes at once, but the
    // event has to wait, since the answer could still start a session.
    group.AllSessionsEnded();
    EXPECT_EQ(group.ErrorReportCount(), 1);
    EXPECT_NE(dynamic_cast<TRemoteMailSessionErrorReport*>(group.GetErrorReport(0).get()), nullptr);
    EXPECT_EQ(allEnded, 0);  // the lookup has not answered
    lookup.Answer("a@one.example.org", {}, false, "");
    // The lookup has now been answered without hosts, so nothing is left to wait for and the end
    // is reported, once in all.
    group.AllSessionsEnded();
    EXPECT_EQ(allEnded, 1);
}

// Here no session ever runs, so the end of the run has to come from the failed lookup itself.
TEST_F(RemoteGroup, AnEndAfterAFailedLookupIsLoggedInDebugModeOnly) {
    const std::string line =
        "[Remote Bounce] Doing AllSessionsEnded - Lookup failed on last bounce, "
        "fRemoteBounceInfoList.Count: 0";
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        DebugMode = debug;
        // The program log keeps its lines across both rounds, so only those added after this point
        // are counted.
        const size_t logged = ProgramLog.Lines().size();
        auto owned = std::make_unique<FakeLookup>();
        FakeLookup& lookup = *owned;
        TOutgoingRemoteMailSessionGroup group(std::move(owned), nullptr);
        int allEnded = 0;
        group.OnAllSessionsEnded = [&](TMailSessionGroup&) { ++allEnded; };
        group.QueueBounce(Account(25), *Bounced("a@one.example.org"), 1, "me@example.test");
        group.StartSessions();
        // The open lookup alone keeps the start pending, as there is no session yet.
        EXPECT_TRUE(group.StartPending());
        lookup.Answer("a@one.example.org", {}, false, "");
        // No events are pumped after the answer, so the end must have been raised within the
        // lookup's handler.
        EXPECT_EQ(allEnded, 1);
        EXPECT_FALSE(group.StartPending());
        const auto lines = ProgramLog.Lines();
        // Exactly one line in debug mode: a second would mean that the end was handled twice.
        EXPECT_EQ(std::count(lines.begin() + long(logged), lines.end(), line), debug ? 1 : 0);
    }
}

}  // namespace
