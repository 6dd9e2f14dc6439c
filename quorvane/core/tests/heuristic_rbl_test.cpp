// DNS blacklist lookups against a real DNS server on loopback (dnsmasq
// serving host names and blacklist zones), a server that never answers, and
// the lookup thread's answers on the test's own user-interface thread.
#include "quorvane/core/heuristic_rbl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/net/tests/peers.h"
#include "platform/testing/dnsmasq.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/tests/judging_fixture.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing_support::JudgingTest;
using TEmailPtr = THeuristicEmailList::TEmailPtr;

// An invoker that tells when a worker has queued work for it.
class WatchedInvoker : public platform::threads::TestUiInvoker {
  public:
    // Atomic because the lookup's worker thread raises it through wake() while the test thread
    // polls it.
    std::atomic<int> queued{0};

  protected:
    // Counts the wake-up and serves nothing, so queued work stays queued until some thread pumps
    // this invoker.
    void wake() override { ++queued; }
};

// The defaulted comparison goes member by member, so whole vectors of answers can be compared,
// order included.
struct Answer {
    std::string id;
    std::string zone;  // the zone's description, "" when none
    int result;
    bool operator==(const Answer&) const = default;
};

// Lets a failed EXPECT_EQ print the id, zone and result instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "{" << a.id << ", " << a.zone << ", " << a.result << "}";
}

// Runs queued work on the calling thread until the condition holds. The 60 s limit turns a lost
// answer into a failed ASSERT_TRUE instead of a hang.
bool pump(platform::threads::UiInvoker& invoker, const std::function<bool()>& until) {
    return invoker.pumpUntil(until, platform::threads::UiInvoker::Clock::now() + 60s);
}

class RBLTest : public JudgingTest {
  protected:
    static void SetUpTestSuite() {
        dns_ = new platform::testing::Dnsmasq;
        platform::testing::DnsRecords records;
        records.hosts = {
            "relay.listed.test,192.0.2.10",
            "10.2.0.192.one.bl.test,127.0.0.2",    // 192.0.2.10 in zone one
            "7.100.51.198.two.bl.test,127.0.0.4",  // 198.51.100.7 in zone two
            "5.113.0.203.off.bl.test,127.0.0.2",   // 203.0.113.5 only in the disabled zone
            "9.113.0.203.wild.bl.test,192.0.2.1",  // a lapsed zone's answer
        };
        // A failed start is not a test failure here: the reason stays in why_, and the null dns_
        // makes SetUp skip each test.
        if (!dns_->start(records, &why_)) {
            delete dns_;
            dns_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete dns_;
        dns_ = nullptr;
    }
    void SetUp() override {
        JudgingTest::SetUp();
        // GTEST_SKIP returns from this function only, so a derived SetUp carries on after it and
        // has to check IsSkipped() itself.
        if (!dns_) GTEST_SKIP() << "no DNS server: " << why_;
    }
    void TearDown() override {
        // Done while the fixture's invoker still exists, since the shared object made by
        // SharedRBLTest holds on to that invoker.
        FreeHeuristicRBL();
        // DebugMode and extended logging are global, so a test that turns them on would otherwise
        // change the log of the tests after it.
        DebugMode = false;
        SetExtendedLogging(false);
        JudgingTest::TearDown();
    }

    // The time-out decides how long an unanswered query holds the lookup thread, so tests against
    // the silent server choose their own value.
    static platform::net::ResolverSettings Settings(const std::string& server,
                                                    std::chrono::milliseconds timeout = 10s) {
        platform::net::ResolverSettings s;
        s.servers = {server};
        s.queryTimeout = timeout;
        return s;
    }
    // Dereferences dns_, so call it only once SetUp has got past its skip.
    static platform::net::ResolverSettings LoopbackDns() { return Settings(dns_->server()); }

    // Zones from their string forms, separated by ",".
    static std::unique_ptr<TDNSList> ZoneList(std::string_view forms) {
        auto zones = std::make_unique<TDNSList>();
        // The bound is <= so that the last form, which has no comma after it, ends the loop
        // cleanly: for "x,y" start goes 0, 2, 4 and stops. An empty string or a trailing comma
        // still adds a zone, made from an empty form.
        for (size_t start = 0; start <= forms.size();) {
            size_t end = forms.find(',', start);
            if (end == std::string_view::npos) end = forms.size();
            auto zone = std::make_unique<TDNSBlacklist>();
            zone->SetString(forms.substr(start, end - start));
            zones->Add(std::move(zone));
            start = end + 1;
        }
        return zones;
    }

    // Builds a message whose UIDL and subject come from msgNum, so messages in one test need
    // different numbers. The Received lines keep the order given, which is the order the lookup
    // numbers them in; the empty line ends the headers.
    TEmailPtr Message(int msgNum, const std::vector<std::string>& received) {
        std::vector<std::string> lines;
        for (const auto& r : received) lines.push_back("Received: " + r);
        lines.insert(lines.end(), {"From: sender@example.com",
                                   "Subject: message " + std::to_string(msgNum), "", "body"});
        auto m = std::make_shared<THeuristicEmail>();
        m->SetUIDL("u" + std::to_string(msgNum));
        m->SetMessage(account, msgNum, 100, lines);
        m->SetAccountPrefs(accountFolder);
        return m;
    }

    // A lookup thread whose answers are recorded in order.
    std::unique_ptr<TRBL2> Thread(platform::threads::UiInvoker& ui,
                                  platform::net::ResolverSettings settings) {
        // The callback writes to the fixture's answers without a lock. That holds because it runs
        // on the test's thread, either inside pump() or inside CancelAll(). A null zone, meaning
        // no zone listed the host, is recorded as "".
        auto t = std::make_unique<TRBL2>(ui, std::move(settings));
        t->OnLookupDone = [this](TRBL2&, const std::string& id, const TDNSBlacklist* zone,
                                 int result) {
            answers.push_back({id, zone ? zone->Description() : "", result});
        };
        return t;
    }

    // The names the DNS server was asked for, in order, since `from`.
    static std::vector<std::string> QueriedSince(size_t from) {
        std::vector<std::string> names;
        // The caller passes the log's size from before its lookup, which cuts off the queries of
        // earlier cases.
        const std::string log = dns_->log().substr(from);
        const std::string mark = "query[A] ";
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
            const size_t start = at + mark.size();
            names.push_back(log.substr(start, log.find(' ', start) - start));
        }
        return names;
    }

    // One server serves the whole suite; null means it could not be started.
    static inline platform::testing::Dnsmasq* dns_ = nullptr;
    static inline std::string why_;
    platform::threads::TestUiInvoker invoker;
    std::vector<Answer> answers;
};

// Gives the position of the first match, or names.size() when the name is absent, so a result
// below size() means "was asked".
size_t indexIn(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

TEST_F(RBLTest, ReceivedHostsAreAskedOfEveryEnabledZoneInOrder) {
    // A leading "!" disables a zone, and the text in parentheses is the description that an answer
    // reports.
    const std::string zones =
        "one.bl.test (One),two.bl.test (Two),!off.bl.test (Off),wild.bl.test (Wild)";
    struct Case {
        const char* name;
        std::vector<std::string> received;
        std::string zones;
        int result;
        std::string zone;
        // Need not be complete: the test checks that these names were asked and in this order, and
        // other queries may come between them.
        std::vector<std::string> askedInOrder;
        std::vector<std::string> neverAsked;
    } cases[] = {
        {"an address in the header, listed by the second zone",
         {"from pc ([198.51.100.7]) by mx.example.test"},
         zones,
         rblFail,
         "Two",
         {"7.100.51.198.one.bl.test", "7.100.51.198.two.bl.test"},
         {"7.100.51.198.wild.bl.test"}},
        {"a host name, resolved first, then reversed and asked",
         {"from relay.listed.test by mx.example.test"},
         zones,
         rblFail,
         "One",
         {"relay.listed.test", "10.2.0.192.one.bl.test"},
         {"10.2.0.192.two.bl.test"}},
        {"headers in order: a clean hop, then a listed one",
         {"from [203.0.113.77] by mx.example.test", "from [198.51.100.7] by relay.example.test"},
         zones,
         rblFail,
         "Two",
         {"77.113.0.203.wild.bl.test", "7.100.51.198.one.bl.test"},
         {}},
        {"a disabled zone is never asked",
         {"from [203.0.113.5] by mx.example.test"},
         zones,
         rblPass,
         "",
         {"5.113.0.203.one.bl.test", "5.113.0.203.two.bl.test", "5.113.0.203.wild.bl.test"},
         {"5.113.0.203.off.bl.test"}},
        {"only disabled zones: a host with an address passes",
         {"from [198.51.100.7] by mx.example.test"},
         "!two.bl.test (Two)",
         rblPass,
         "",
         {},
         {"7.100.51.198.two.bl.test"}},
        {"no Received header", {}, zones, rblNotFound, "", {}, {}},
        {"a host name that does not resolve",
         {"from nowhere.unknown.test by mx.example.test"},
         zones,
         rblNotFound,
         "",
         {"nowhere.unknown.test"},
         {}},
        {"an answer outside 127.0.0.0/8 is no listing",
         {"from [203.0.113.9] by mx.example.test"},
         "wild.bl.test (Wild)",
         rblPass,
         "",
         {"9.113.0.203.wild.bl.test"},
         {}},
    };
    auto lookup = Thread(invoker, LoopbackDns());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        // The list is a temporary that is gone after this statement, before the lookup is queued.
        lookup->SetDNSList(*ZoneList(c.zones));
        const size_t logAt = dns_->log().size();
        TEmailPtr m = Message(++n, c.received);
        lookup->QueueEmail(*m);
        // Because answers was cleared above, the first entry to arrive belongs to this case.
        ASSERT_TRUE(pump(invoker, [&] { return !answers.empty(); }));
        EXPECT_EQ(answers, (std::vector<Answer>{{m->ID, c.zone, c.result}}));
        const auto asked = QueriedSince(logAt);
        for (size_t i = 0; i < c.askedInOrder.size(); ++i) {
            EXPECT_LT(indexIn(asked, c.askedInOrder[i]), asked.size()) << c.askedInOrder[i];
            if (i > 0) {
                EXPECT_LT(indexIn(asked, c.askedInOrder[i - 1]), indexIn(asked, c.askedInOrder[i]));
            }
        }
        for (const auto& name : c.neverAsked)
            EXPECT_EQ(indexIn(asked, name), asked.size()) << name << " was asked";
    }
}

TEST_F(RBLTest, TheLookupsAreLogged) {
    DebugMode = true;
    SetExtendedLogging(true);
    auto lookup = Thread(invoker, LoopbackDns());
    lookup->SetDNSList(*ZoneList("one.bl.test (One),two.bl.test (Two)"));
    TEmailPtr m = Message(1, {"from relay.listed.test by mx.example.test",
                              "from nowhere.unknown.test by relay.listed.test",
                              "from [198.51.100.7] by relay.listed.test"});
    lookup->QueueEmail(*m);
    ASSERT_TRUE(pump(invoker, [&] { return !answers.empty(); }));
    EXPECT_EQ(answers[0].result, rblFail);
    std::vector<std::string> lines;
    // rfind with position 0 can match only at the start, so this keeps just the lines that begin
    // with the tag.
    for (const std::string& line : ProgramLog.Lines())  // extended logging began a new log
        if (line.rfind("[DNS Blacklist]", 0) == 0) lines.push_back(line);
    const std::string id = m->ID;
    // Only two lines, because the listing in zone one ends the lookup: zone two and received
    // fields 2 and 3 are never reached.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[DNS Blacklist] received field 1 of message " + id +
                             " contains host name of relay.listed.test which resolves to "
                             "192.0.2.10",
                         "[DNS Blacklist] lookup of 10.2.0.192.one.bl.test result: Fail",
                     }));
    answers.clear();
    TEmailPtr other = Message(2, {"from nowhere.unknown.test by mx.example.test",
                                  "from [198.51.100.7] by relay.listed.test"});
    lookup->QueueEmail(*other);
    ASSERT_TRUE(pump(invoker, [&] { return !answers.empty(); }));
    lines.clear();
    // The log was not emptied in between, so it still begins with the first message's two lines.
    // The second message adds four, which gives six, with its own at indexes 2 to 5.
    for (const std::string& line : ProgramLog.Lines())  // extended logging began a new log
        if (line.rfind("[DNS Blacklist]", 0) == 0) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "[DNS Blacklist] received field 1 of message " + other->ID +
                            " contains host name of nowhere.unknown.test which resolves to "
                            "0.0.0.0");
    EXPECT_EQ(lines[3], "[DNS Blacklist] received field 2 of message " + other->ID +
                            " contains IP of 198.51.100.7");
    EXPECT_EQ(lines[4], "[DNS Blacklist] lookup of 7.100.51.198.one.bl.test result: Pass");
    EXPECT_EQ(lines[5], "[DNS Blacklist] lookup of 7.100.51.198.two.bl.test result: Fail");
}

TEST_F(RBLTest, ASilentServerCostsOneTimeOutAndTheNextLookupStillRuns) {
    net_peers::SilentDnsServer silent;
    auto lookup = Thread(invoker, Settings(silent.server(), 300ms));
    lookup->SetDNSList(*ZoneList("one.bl.test (One)"));
    TEmailPtr named = Message(1, {"from relay.listed.test by mx.example.test"});
    TEmailPtr literal = Message(2, {"from [198.51.100.7] by mx.example.test"});
    lookup->QueueEmail(*named);
    lookup->QueueEmail(*literal);
    ASSERT_TRUE(pump(invoker, [&] { return answers.size() == 2; }));
    // Both queries time out, yet the results differ. The name never gave an address, so nothing
    // could be checked: rblNotFound. The literal address was there to check and no zone listed it:
    // rblPass.
    EXPECT_EQ(answers,
              (std::vector<Answer>{{named->ID, "", rblNotFound}, {literal->ID, "", rblPass}}));
    // Shows that a query really reached the server, so the results above come from its silence.
    EXPECT_TRUE(silent.waitForQuery());
}

TEST_F(RBLTest, CancelAllAnswersQueuedLookupsAtOnceAndTheOneInProgressWhenItStops) {
    net_peers::SilentDnsServer silent;
    // Long enough for the first lookup to be still waiting when CancelAll runs, and short enough
    // for the test to see it end.
    auto lookup = Thread(invoker, Settings(silent.server(), 1500ms));
    lookup->SetDNSList(*ZoneList("one.bl.test (One)"));
    std::vector<TEmailPtr> m;
    for (int i = 1; i <= 5; ++i)
        m.push_back(Message(i, {"from [198.51.100.7] by mx.example.test"}));
    for (int i = 0; i < 4; ++i) lookup->QueueEmail(*m[i]);
    // Without this wait the first message might still be in the queue, and CancelAll would answer
    // it at once along with the other three.
    ASSERT_TRUE(silent.waitForQuery());  // the first lookup is held by the server

    lookup->CancelAll();
    // Checked without pumping: the queued lookups are answered inside CancelAll itself, in queue
    // order, while m[0] has no answer yet.
    EXPECT_EQ(answers, (std::vector<Answer>{{m[1]->ID, "", rblCancelled},
                                            {m[2]->ID, "", rblCancelled},
                                            {m[3]->ID, "", rblCancelled}}));
    // Queued after the cancel, so it must run normally: its query times out and it ends as
    // rblPass, not rblCancelled.
    lookup->QueueEmail(*m[4]);
    ASSERT_TRUE(pump(invoker, [&] { return answers.size() == 5; }));
    // The lookup in progress reports only once it stops, so it comes fourth, after the three that
    // were queued behind it.
    EXPECT_EQ(answers[3], (Answer{m[0]->ID, "", rblCancelled}));
    EXPECT_EQ(answers[4], (Answer{m[4]->ID, "", rblPass}));
}

TEST_F(RBLTest, StoppingEndsAResolutionOrACompletionInFlight) {
    net_peers::SilentDnsServer silent;
    for (const bool completionInFlight : {false, true}) {
        SCOPED_TRACE(completionInFlight ? "a completion in flight" : "a resolution in flight");
        // Declared before the lookup object, so it is destroyed after it; the lookup's thread may
        // use it until then.
        WatchedInvoker watched;
        // With a 600 s time-out, a destructor that waited for the query to run out would stall the
        // test for ten minutes.
        auto stopping = std::make_unique<THeuristicRBL>(
            watched, completionInFlight ? LoopbackDns() : Settings(silent.server(), 600s));
        stopping->SetDNSList(*ZoneList("one.bl.test (One)"));
        TEmailPtr m = Message(1, {"from [192.0.2.10] by mx.example.test"});
        int changes = 0;
        stopping->OnChange = [&](THeuristicRBL&) { ++changes; };
        stopping->Queue(*m);
        if (completionInFlight) {
            // The answer waits for this thread, which does not serve it yet.
            for (int i = 0; i < 6000 && watched.queued == 0; ++i) std::this_thread::sleep_for(10ms);
            ASSERT_EQ(watched.queued, 1);
        } else {
            ASSERT_TRUE(silent.waitForQuery());
        }
        // Destroys the object with its work unfinished: a query without a reply in one round, a
        // completion not yet served in the other.
        stopping.reset();
        EXPECT_EQ(changes, 1);  // the queueing only: no answer was delivered
        // Still 0 because the message went in through Queue directly; RequestRBLLookup would have
        // set rblRequested and rblQueued.
        EXPECT_EQ(m->RBLState, 0);
        EXPECT_FALSE(m->HeuristicFlags & hfDNSBlacklisted);
    }
}

// --- the shared object with judged messages ---------------------------------------------

class SharedRBLTest : public RBLTest {
  protected:
    void SetUp() override {
        RBLTest::SetUp();
        // The base SetUp may have skipped the test with dns_ null, and LoopbackDns() would then
        // dereference it.
        if (IsSkipped()) return;
        // Starts from the current ports and replaces one factory, so the others stay as the base
        // fixture left them.
        THeuristicPorts p = HeuristicPorts();
        p.CreateHeuristicRBL = [this] {
            return std::make_unique<THeuristicRBL>(invoker, LoopbackDns());
        };
        // Has to come before GetHeuristicRBL is called, so that the shared object is made by this
        // factory and answers on this test's invoker.
        SetHeuristicPorts(p);
        GetHeuristicRBL()->SetDNSList(*ZoneList("one.bl.test (One),two.bl.test (Two)"));
        shared = dynamic_cast<THeuristicRBL*>(GetHeuristicRBL());
        ASSERT_NE(shared, nullptr);
        shared->OnChange = [this](THeuristicRBL&) { ++changes; };
        shared->OnAllDone = [this](THeuristicRBL& r) { allDone.push_back(r.AnswerCount()); };
    }
    // Not owned here; RBLTest::TearDown frees the shared object.
    THeuristicRBL* shared = nullptr;
    int changes = 0;
    std::vector<int> allDone;  // the answer count at each all-done
};

TEST_F(SharedRBLTest, AListedOriginShowsInTheMessagesStatus) {
    THeuristicEmailList mainList(true, "MainList");
    TEmailPtr listed = Message(1, {"from pc ([198.51.100.7]) by mx.example.test"});
    TEmailPtr clean = Message(2, {"from [203.0.113.77] by mx.example.test"});
    int redraws = 0;
    listed->OnChange = [&](THeuristicEmail&) { ++redraws; };
    // While held, the all-done call is put off even when nothing is waiting, and the answer count
    // keeps growing.
    shared->SetHoldCompletion(true);
    for (TEmailPtr m : {listed, clean}) {
        m->RequestRBLLookup();
        mainList.AddOrMerge(m, true);
    }
    EXPECT_EQ(shared->Waiting().Count(), 2);
    EXPECT_EQ(changes, 2);

    ASSERT_TRUE(pump(invoker, [&] { return shared->Waiting().Count() == 0; }));
    EXPECT_EQ(listed->GetStatusText(), "Origin blacklisted by Two");
    EXPECT_TRUE(listed->GetHeuristicFlags() & hfDNSBlacklisted);
    EXPECT_EQ(listed->RBLState, rblRequested | rblAnswered);
    // Only the listed message's redraws are counted, and queueing plus answer together cause just
    // one.
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(clean->GetStatusText(), "Normal");
    EXPECT_EQ(clean->RBLState, rblRequested | rblAnswered);
    EXPECT_TRUE(allDone.empty());  // held
    EXPECT_EQ(shared->AnswerCount(), 2);

    shared->SetHoldCompletion(false);
    // Releasing the hold makes the overdue call at once, without pumping. It sees both answers,
    // and the count is back at zero afterwards.
    EXPECT_EQ(allDone, std::vector<int>{2});
    EXPECT_EQ(shared->AnswerCount(), 0);
    EXPECT_EQ(changes, 5);  // two queued, two answers, one all-done
    // With no answers since the last all-done, a second release reports nothing.
    shared->SetHoldCompletion(false);
    EXPECT_EQ(allDone.size(), 1u);

    // Looked up again, the zone copy is dropped at queueing and given anew.
    listed->RequestRBLLookup();
    EXPECT_EQ(listed->RBLMatchedBySite, nullptr);
    ASSERT_TRUE(pump(invoker, [&] { return shared->Waiting().Count() == 0; }));
    ASSERT_NE(listed->RBLMatchedBySite, nullptr);
    EXPECT_EQ(listed->RBLMatchedBySite->Description(), "Two");
    // The second all-done reports 1, not 3, because counting began again after the first.
    EXPECT_EQ(allDone, (std::vector<int>{2, 1}));
}

TEST_F(SharedRBLTest, AnAnswerForAFreedMessageIsOnlyLogged) {
    THeuristicEmailList mainList(true, "MainList");
    TEmailPtr m = Message(1, {"from pc ([198.51.100.7]) by mx.example.test"});
    mainList.Add(m);
    m->RequestRBLLookup();
    m->RequestRBLLookup();  // queued twice: both leave with the message
    EXPECT_EQ(shared->Waiting().Count(), 2);
    // Deleting from the list takes both entries out of the queue although m still keeps the object
    // alive, which lets the test inspect its state below.
    mainList.Delete(0);  // freed as far as the program is concerned
    EXPECT_EQ(shared->Waiting().Count(), 0);
    const std::string line = "email free'd before UDP returned";
    // Waiting() is already empty, so the log is what shows that both lookups have come back: one
    // line for each.
    ASSERT_TRUE(pump(invoker, [&] { return NewLogLines().size() == 2; }));
    EXPECT_EQ(NewLogLines(), (std::vector<std::string>{line, line}));
    // Still marked as queued: a late answer changes nothing on a message that has left the
    // program.
    EXPECT_EQ(m->RBLState, rblRequested | rblQueued);
    EXPECT_FALSE(m->HeuristicFlags & hfDNSBlacklisted);
    // Answers for freed messages do not lead to an all-done call, even though the queue is empty.
    EXPECT_TRUE(allDone.empty());
    EXPECT_TRUE(boxes.shown().empty());
}

// The message is in no list and no shared pointer owns it, so its own destruction has to take it
// out of the queue. The lookup already under way then finds no message and only logs.
TEST_F(SharedRBLTest, AMessageNotHeldBySharedPointerLeavesTheQueueAtItsEnd) {
    auto m = std::make_unique<THeuristicEmail>();
    m->SetMessage(account, 1, 100, {"Received: from [198.51.100.7] by mx", "Subject: x", ""});
    m->RequestRBLLookup();
    EXPECT_EQ(shared->Waiting().Count(), 1);
    m.reset();
    EXPECT_EQ(shared->Waiting().Count(), 0);
    ASSERT_TRUE(pump(invoker, [&] { return !NewLogLines().empty(); }));
    EXPECT_EQ(NewLogLines(), std::vector<std::string>{"email free'd before UDP returned"});
}

}  // namespace
}  // namespace quorvane
