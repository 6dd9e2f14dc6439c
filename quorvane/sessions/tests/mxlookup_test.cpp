/*
 * Tests the MX lookup from a single resolver call up to the background worker. A DNS server on
 * loopback addresses answers from a JSON table that each test loads, and it logs the queries, so
 * tests can check which servers were asked and in what order. The fixture points the global lookup
 * settings at that server before each test and restores them afterwards. The worker tests add a
 * pumped user-interface queue, because reports arrive only while the test thread runs that queue.
 * The last test repeats the basic questions against a real dnsmasq process.
 */
#include "quorvane/sessions/mxlookup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/testing/dns_peer.h"
#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/log.h"

using namespace quorvane;
using namespace std::chrono_literals;
using platform::testing::DnsPeer;
using platform::testing::TempDir;

namespace {

// "host/address/preference" for each host, in list order.
std::vector<std::string> Hosts(const TMXList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) {
        const TMXHost& h = list.Host(i);
        // A host without an address leaves two slashes together, as in "mx1.example.test//10".
        out.push_back(h.HostName + "/" + h.Address + "/" + std::to_string(h.Preference));
    }
    return out;
}

// The servers asked, in order, as the DNS server logged them; every query
// must have been for example.test's MX records with recursion desired.
std::vector<std::string> Asked(const DnsPeer& peer) {
    std::vector<std::string> out;
    for (const auto& q : peer.Queries()) {
        const auto blank = q.find(' ');
        EXPECT_EQ(q.substr(blank), " example.test MX rd=1") << q;
        out.push_back(q.substr(0, blank));
    }
    return out;
}

// A program log in a temporary data folder, a DNS server answering on
// 127.0.0.2 to 127.0.0.7, and the settings pointed at them.
class MXLookupTest : public ::testing::Test {
  protected:
    // Runs once for this suite and once more for the worker suite, which inherits it, so the
    // static members must be ready to be filled again after each teardown. The data folder is
    // redirected before the log is opened, so that the log lands in the temporary folder.
    static void SetUpTestSuite() {
        data_ = std::make_unique<TempDir>("mx-data");
        ::setenv("XDG_DATA_HOME", data_->path().c_str(), 1);
        ClearDataFolderCache();
        TLogEnvironment env;
        env.CommandLine = "quorvane";
        env.Clock = &clock_;
        env.InternetState = [] { return TInternetConnectionState{}; };
        InitializeProgramLog(env);
        // If the server can't start, the pointer is emptied and the reason kept in why_. SetUp
        // then skips each test with that reason instead of failing it.
        peer_ = std::make_unique<DnsPeer>();
        if (!peer_->Start({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"}, &why_))
            peer_.reset();
    }
    static void TearDownTestSuite() {
        peer_.reset();
        // The log is closed while its data folder still exists.
        FinalizeProgramLog();
        data_.reset();
    }
    void SetUp() override {
        if (!peer_) GTEST_SKIP() << "no DNS server: " << why_;
        peer_->ClearQueries();
        TMXSettings s;
        s.DnsPort = peer_->Port();
        s.TimeoutMs = 5000;
        // This address belongs to the test server too, so a lookup that falls back to the root
        // server still ends up in the query log.
        s.RootServer = "127.0.0.7";
        s.ResolverConfig = dir_ / "resolv.conf";  // no file: the root server is asked
        SetMXSettings(s);
        // The log is shared by the whole suite, so the lines already there are counted now and
        // left out by NewLogLines.
        logStart_ = ProgramLog.Lines().size();
    }
    void TearDown() override {
        // Both the settings and the logging switch are global and would otherwise leak into the
        // next test. GoogleTest calls this after a skipped SetUp as well, so nothing here may rely
        // on peer_.
        SetMXSettings(TMXSettings{});
        ExtendedLogging = false;
    }
    std::vector<std::string> NewLogLines() const {
        auto all = ProgramLog.Lines();
        return std::vector<std::string>(all.begin() + static_cast<long>(logStart_), all.end());
    }
    // The table maps a server address to question names, with "*" standing for any name, and each
    // name to the reply to give.
    void Serve(const std::string& json) { peer_->SetTable(json); }

    static std::unique_ptr<TempDir> data_;
    static std::unique_ptr<DnsPeer> peer_;
    static std::string why_;
    static platform::ports::FakeClock clock_;
    // Each test gets its own folder, so a resolv.conf written by one test is not seen by another.
    TempDir dir_{"mx-test"};
    size_t logStart_ = 0;
};
std::unique_ptr<TempDir> MXLookupTest::data_;
std::unique_ptr<DnsPeer> MXLookupTest::peer_;
std::string MXLookupTest::why_;
platform::ports::FakeClock MXLookupTest::clock_;

const char* const kMx = R"({"127.0.0.2": {"example.test": {
    "answer": [["MX", "example.test", 10, "mx1.example.test"]],
    "additional": [["A", "mx1.example.test", "192.0.2.1"]]}}})";

}  // namespace

TEST_F(MXLookupTest, ResolvesRepliesAndReferralsIntoHostsFallBackAndErrorText) {
    struct Case {
        const char* what;
        std::string table;
        std::vector<std::string> hosts;
        // True where the reply was an error, timed out, was truncated, or held neither an MX
        // record nor a way onward. Referrals that lead nowhere, the hop limit and a leading CNAME
        // leave it false.
        bool fallBack;
        std::string errorText;
        std::vector<std::string> asked;
        // An error text does not imply a log line: rcodes 2 and 4 and the hop limit set a text and
        // log nothing, while rcodes 3 and 5, a time-out and a truncated reply do both.
        std::string logged;  // with extended logging; empty: nothing
        // Counts referrals and not servers. With a limit of 2, the servers ending in .2, .3 and .4
        // are all asked, and the third referral, to .5, is refused.
        int maxHops = 20;
        // The silent server's row lowers this to 300, which keeps the test short and shows up in
        // the expected error text.
        int timeoutMs = 5000;
    } cases[] = {
        {"MX with glue", kMx, {"mx1.example.test/192.0.2.1/10"}, false, "", {"127.0.0.2"}, ""},
        {"MX without glue",
         R"({"127.0.0.2": {"example.test": {"answer": [["MX", "example.test", 10, "mx1.example.test"]]}}})",
         {"mx1.example.test//10"}, false, "", {"127.0.0.2"}, ""},
        {"preferences 20, 10 and 10, the second host without an address",
         R"({"127.0.0.2": {"example.test": {
             "answer": [["MX", "example.test", 20, "a.example.test"], ["MX", "example.test", 10, "b.example.test"],
                        ["MX", "example.test", 10, "c.example.test"]],
             "additional": [["A", "a.example.test", "192.0.2.1"], ["A", "C.Example.Test", "192.0.2.3"]]}}})",
         {"c.example.test/192.0.2.3/10", "b.example.test//10", "a.example.test/192.0.2.1/20"}, false, "",
         {"127.0.0.2"}, ""},
        {"a referral chain from the root",
         R"({"127.0.0.2": {"*": {"authority": [["NS", "test", "ns.tld"]], "additional": [["A", "ns.tld", "127.0.0.3"]]}},
             "127.0.0.3": {"*": {"authority": [["NS", "example.test", "ns.example.test"]],
                                 "additional": [["A", "ns.example.test", "127.0.0.4"]]}},
             "127.0.0.4": {"example.test": {"answer": [["MX", "example.test", 5, "mx.example.test"]]}}})",
         {"mx.example.test//5"}, false, "", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, ""},
        {"the last NS record has no address while others have",
         R"({"127.0.0.2": {"*": {"authority": [["NS", "test", "a.tld"], ["NS", "test", "b.tld"]],
                                 "additional": [["A", "a.tld", "127.0.0.3"]]}},
             "127.0.0.3": {"*": {"answer": [["MX", "example.test", 5, "mx.example.test"]]}}})",
         {}, false, "", {"127.0.0.2"}, ""},
        {"referrals back to servers already asked, then one not asked",
         R"({"127.0.0.2": {"*": {"authority": [["NS", "test", "x.tld"], ["NS", "test", "y.tld"]],
                                 "additional": [["A", "x.tld", "127.0.0.4"], ["A", "y.tld", "127.0.0.3"]]}},
             "127.0.0.3": {"*": {"authority": [["NS", "test", "z.tld"]], "additional": [["A", "z.tld", "127.0.0.2"]]}},
             "127.0.0.4": {"*": {"answer": [["MX", "example.test", 1, "mx.example.test"]]}}})",
         {"mx.example.test//1"}, false, "", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, ""},
        {"referrals only back to servers already asked",
         R"({"127.0.0.2": {"*": {"authority": [["NS", "test", "y.tld"]], "additional": [["A", "y.tld", "127.0.0.3"]]}},
             "127.0.0.3": {"*": {"authority": [["NS", "test", "z.tld"]], "additional": [["A", "z.tld", "127.0.0.2"]]}}})",
         {}, false, "", {"127.0.0.2", "127.0.0.3"}, ""},
        {"more referrals than the hop limit",
         R"({"127.0.0.2": {"*": {"authority": [["NS", "t", "n3"]], "additional": [["A", "n3", "127.0.0.3"]]}},
             "127.0.0.3": {"*": {"authority": [["NS", "t", "n4"]], "additional": [["A", "n4", "127.0.0.4"]]}},
             "127.0.0.4": {"*": {"authority": [["NS", "t", "n5"]], "additional": [["A", "n5", "127.0.0.5"]]}},
             "127.0.0.5": {"*": {"answer": [["MX", "example.test", 1, "mx.example.test"]]}}})",
         {}, false, "Maximum hops (2) exceeded, gave up.", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, "", 2},
        {"server failure", R"({"127.0.0.2": {"*": {"rcode": 2}}})", {}, true, "server failure", {"127.0.0.2"}, ""},
        {"not implemented", R"({"127.0.0.2": {"*": {"rcode": 4}}})", {}, true, "not implemented", {"127.0.0.2"}, ""},
        {"refused", R"({"127.0.0.2": {"*": {"rcode": 5}}})", {}, true, "refused", {"127.0.0.2"},
         "[    Error    ] DNSResolver.Resolve of example.test: refused (error reply)"},
        {"no such domain", R"({"127.0.0.2": {"*": {"rcode": 3}}})", {}, true, "no such domain", {"127.0.0.2"},
         "[    Error    ] DNSResolver.Resolve of example.test: no such domain (error reply)"},
        {"no MX records: only an SOA",
         R"({"127.0.0.2": {"*": {"authority": [["SOA", "example.test", "ns.example.test", "hostmaster.example.test"]]}}})",
         {}, true, "", {"127.0.0.2"}, ""},
        {"an empty reply", R"({"127.0.0.2": {"*": {}}})", {}, true, "", {"127.0.0.2"}, ""},
        {"a CNAME first", R"({"127.0.0.2": {"*": {"answer": [["CNAME", "example.test", "other.test"]]}}})", {},
         false, "", {"127.0.0.2"}, ""},
        {"a silent server", R"({"127.0.0.2": {"*": {"silent": true}}})", {}, true,
         "no reply from 127.0.0.2 within 300 ms", {"127.0.0.2"},
         "[    Error    ] DNSResolver.Resolve of example.test: no reply from 127.0.0.2 within 300 ms (time-out)", 20,
         300},
        {"a wrong ID and another sender before the reply",
         R"({"127.0.0.2": {"*": {"before": ["wrong_id", "other_sender"],
                                 "answer": [["MX", "example.test", 10, "mx1.example.test"]]}}})",
         {"mx1.example.test//10"}, false, "", {"127.0.0.2"}, ""},
        {"a truncated reply",
         R"({"127.0.0.2": {"*": {"tc": true, "answer": [["MX", "example.test", 10, "mx1.example.test"]]}}})", {},
         true, "truncated reply", {"127.0.0.2"},
         "[    Error    ] DNSResolver.Resolve of example.test: truncated reply (truncated reply)"},
    };
    ExtendedLogging = true;
    for (const auto& c : cases) {
        Serve(c.table);
        peer_->ClearQueries();
        // All rows run inside one test, so the log position is taken per row here and not from
        // SetUp.
        const size_t logBefore = ProgramLog.Lines().size();
        TMXResultsList results;
        // A planted host and error text prove that the call clears old results before it fills in
        // new ones.
        results.AddHost(TMXHost{"", "left.over", "", 1});
        results.ErrorText = "left over";
        // True even for refusals and time-outs: the return value does not tell whether hosts were
        // found, only the results do.
        ASSERT_TRUE(ResolveMX("someone@example.test", "127.0.0.2", results, c.timeoutMs, c.maxHops)) << c.what;
        EXPECT_EQ(Hosts(results), c.hosts) << c.what;
        EXPECT_EQ(results.FallBack, c.fallBack) << c.what;
        EXPECT_EQ(results.ErrorText, c.errorText) << c.what;
        EXPECT_EQ(Asked(*peer_), c.asked) << c.what;
        const auto lines = ProgramLog.Lines();
        const std::vector<std::string> logged(lines.begin() + static_cast<long>(logBefore), lines.end());
        EXPECT_EQ(logged, c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged})
            << c.what;
    }
}

// The same rcode 3 writes a log line in the test above, where extended logging is on. With the
// switch off the error text must still arrive.
TEST_F(MXLookupTest, FailuresAreLoggedOnlyWithExtendedLogging) {
    Serve(R"({"127.0.0.2": {"*": {"rcode": 3}}})");
    TMXResultsList results;
    ASSERT_TRUE(ResolveMX("example.test", "127.0.0.2", results, 5000, 20));
    EXPECT_EQ(results.ErrorText, "no such domain");
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(MXLookupTest, SystemServerIsTheFirstIPv4NameserverElseTheRootSetting) {
    struct Case {
        const char* file;  // null: no file at all
        std::string server;
    } cases[] = {
        {"nameserver 10.0.0.1\nnameserver 10.0.0.2\n", "10.0.0.1"},
        {"# nameserver 10.9.9.9\nsearch example\n  nameserver\t::1\nnameserver 10.1.1.1  # ours\n", "10.1.1.1"},
        {"nameserver fe80::1%eth0\nnameserver 10.0.0.300\n", "127.0.0.7"},
        {"domain example\n", "127.0.0.7"},
        {"", "127.0.0.7"},
        {nullptr, "127.0.0.7"},
    };
    for (const auto& c : cases) {
        const auto file = dir_ / "resolv.conf";
        // Removing the file left by the previous row is what makes the null row run without any
        // file.
        std::filesystem::remove(file);
        if (c.file) platform::testing::WriteFile(file, c.file);
        EXPECT_EQ(GetSystemDNSServer(file), c.server) << (c.file ? c.file : "(no file)");
    }
}

TEST_F(MXLookupTest, IspTestLooksAtTheSmtpServerElseAtPopServerAndAddress) {
    // A non-empty SMTP server decides alone: "smtp.other.example" is allowed although the POP
    // server and the address both belong to the blocking domain. Without one, a match of either of
    // those two is enough to refuse. Case and a trailing blank don't matter, and the domain must
    // end the name, so "smtp.blocking.example.org" is allowed.
    struct Case {
        std::string isp, smtp, pop, email;
        bool allowed;
    } cases[] = {
        {"", "smtp.example.net", "pop.example.net", "me@example.net", true},
        {"", "", "", "", true},
        {"blocking.example", "mail.Blocking.Example ", "pop.other.example", "me@other.example", false},
        {"blocking.example", "smtp.other.example", "pop.blocking.example", "me@blocking.example", true},
        {"blocking.example", "", "pop.blocking.example", "me@other.example", false},
        {"blocking.example", "", "pop.other.example", "me@BLOCKING.example", false},
        {"blocking.example", "", "pop.other.example", "me@other.example", true},
        {"Blocking.Example", "smtp.blocking.example", "", "", false},
        {"blocking.example", "smtp.blocking.example.org", "", "", true},
    };
    for (const auto& c : cases) {
        // Starts from the current settings so that only the ISP domain changes and the values from
        // SetUp stay.
        TMXSettings s = MXSettings();
        s.ISPDomain = c.isp;
        SetMXSettings(s);
        EXPECT_EQ(ISPAllowsRemoteMX(c.smtp, c.pop, c.email), c.allowed)
            << "isp '" << c.isp << "' smtp '" << c.smtp << "' pop '" << c.pop << "' email '" << c.email << "'";
    }
}

namespace {

// Notes when a worker has queued work for the user-interface thread.
class WatchedInvoker : public platform::threads::TestUiInvoker {
  public:
    // Atomic because the worker's thread raises it while the test's thread polls it.
    std::atomic<int> queued{0};

  protected:
    void wake() override { ++queued; }
};

// A copy of what one report carried. The handler gets the results by reference, so they are turned
// into plain values before it returns.
struct Report {
    std::string domain;
    bool cancelled;
    std::vector<std::string> hosts;
    bool fallBack;
    std::string errorText;
    // Lets a test check that the handler ran on the thread that pumps the queue and not on the
    // worker's.
    std::thread::id thread;
};

}  // namespace

class MXWorkerTest : public MXLookupTest {
  protected:
    // The handler writes to reports while the queue is being pumped on the test's own thread, so
    // no lock is needed. It captures the fixture, which outlives the lookup because tests hold the
    // lookup in a local variable.
    std::unique_ptr<TMXLookup> Start() {
        auto lookup = std::make_unique<TMXLookup>(ui);
        lookup->OnLookupComplete = [this](TMXLookup&, const std::string& domain, bool cancelled,
                                          TMXResultsList& results) {
            reports.push_back({domain, cancelled, Hosts(results), results.FallBack, results.ErrorText,
                               std::this_thread::get_id()});
        };
        return lookup;
    }
    // The 60 s are only a guard against hanging; the wait ends as soon as enough reports are in.
    bool PumpUntilReports(size_t n) {
        return ui.pumpUntil([&] { return reports.size() >= n; },
                            platform::threads::UiInvoker::Clock::now() + 60s);
    }
    // A logged query proves that the worker has sent its question and is now waiting for the
    // reply.
    bool PumpUntilAsked(size_t n) {
        return ui.pumpUntil([&] { return peer_->Queries().size() >= n; },
                            platform::threads::UiInvoker::Clock::now() + 60s);
    }

    // Outlives each lookup built on it, since a fixture member is destroyed after the test body's
    // locals.
    WatchedInvoker ui;
    std::vector<Report> reports;
};

TEST_F(MXWorkerTest, WithoutASystemServerTheRootIsAskedAndReportsArriveOnTheUiThreadInOrder) {
    // With only an IPv6 server in the file, the worker has to fall back to the root setting,
    // 127.0.0.7.
    platform::testing::WriteFile(dir_ / "resolv.conf", "# no servers here\nnameserver ::1\n");
    Serve(R"({"127.0.0.7": {
        "example.test": {"answer": [["MX", "example.test", 10, "mx1.example.test"]],
                         "additional": [["A", "mx1.example.test", "192.0.2.1"]]},
        "empty.test": {},
        "refused.test": {"rcode": 5}}})");
    auto lookup = Start();
    for (const char* d : {"one@example.test", "EXAMPLE.test", "empty.test", "x@empty.test", "refused.test",
                          "refused.test"})
        lookup->Lookup(d);
    ASSERT_TRUE(PumpUntilReports(6));
    EXPECT_EQ(lookup->DNSServer(), "127.0.0.7");
    // The reported domain is spelled as it was passed to Lookup, address part and case included,
    // even when the answer comes from the cache under another spelling.
    struct Expected {
        std::string domain;
        std::vector<std::string> hosts;
        bool fallBack;
        std::string errorText;
    } expected[] = {
        {"one@example.test", {"mx1.example.test/192.0.2.1/10"}, false, ""},
        {"EXAMPLE.test", {"mx1.example.test/192.0.2.1/10"}, false, ""},  // from the cache
        {"empty.test", {}, true, ""},
        {"x@empty.test", {}, true, ""},  // from the cache, FallBack kept
        {"refused.test", {}, true, "refused"},
        {"refused.test", {}, true, "refused"},  // a failure is asked again
    };
    ASSERT_EQ(reports.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(reports[i].domain, expected[i].domain);
        EXPECT_FALSE(reports[i].cancelled);
        EXPECT_EQ(reports[i].hosts, expected[i].hosts) << expected[i].domain;
        EXPECT_EQ(reports[i].fallBack, expected[i].fallBack) << expected[i].domain;
        EXPECT_EQ(reports[i].errorText, expected[i].errorText) << expected[i].domain;
        EXPECT_EQ(reports[i].thread, std::this_thread::get_id());
    }
    // Six lookups make four queries: the second and the fourth are served from the cache. An empty
    // answer is cached like a found one, but an error is not, so refused.test is asked twice.
    EXPECT_EQ(peer_->Queries(),
              (std::vector<std::string>{"127.0.0.7 example.test MX rd=1", "127.0.0.7 empty.test MX rd=1",
                                        "127.0.0.7 refused.test MX rd=1", "127.0.0.7 refused.test MX rd=1"}));
    EXPECT_EQ(lookup->QueueCount(), 0);
    EXPECT_EQ(lookup->MaxHops(), 20);
    EXPECT_EQ(lookup->TimeoutMs(), 5000);
}

TEST_F(MXWorkerTest, StopDuringALookupGivesNoReportAndLaterLookupsAreIgnored) {
    TMXSettings s = MXSettings();
    s.TimeoutMs = 120000;  // only the stop can end the wait
    SetMXSettings(s);
    Serve(R"({"127.0.0.7": {"*": {"silent": true}}})");
    auto lookup = Start();
    lookup->Lookup("example.test");
    lookup->Lookup("queued.test");
    // Stopping before the query is out would test an idle worker and not one caught in its wait.
    ASSERT_TRUE(PumpUntilAsked(1));
    EXPECT_TRUE(lookup->IsBusy());
    // The domain being looked up has already left the queue, so only queued.test is counted.
    EXPECT_EQ(lookup->QueueCount(), 1);
    lookup->Stop();
    EXPECT_EQ(lookup->QueueCount(), 0);  // queued domains are dropped
    lookup->Lookup("after.test");
    EXPECT_EQ(lookup->QueueCount(), 0);
    // With a time-out of 120 s, this would block for about that long if Stop did not break the
    // wait.
    lookup.reset();  // waits for the worker
    // Gives a report that was queued by mistake the chance to arrive before the check that there
    // is none.
    ui.pumpFor(20ms);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(peer_->Queries(), std::vector<std::string>{"127.0.0.7 example.test MX rd=1"});
}

TEST_F(MXWorkerTest, DestroyingWhileAReportWaitsForTheUiThreadEndsWithoutAReport) {
    Serve(R"({"127.0.0.7": {"*": {"answer": [["MX", "example.test", 10, "mx1.example.test"]]}}})");
    auto lookup = Start();
    lookup->Lookup("example.test");
    // Wait, without running the queue, until the worker hands its report over.
    while (ui.queued == 0) std::this_thread::sleep_for(2ms);
    // The worker waits for the very thread that is destroying it, and nobody pumps the queue any
    // more. The destructor must release that wait, or both threads would block each other for
    // good.
    lookup.reset();
    EXPECT_TRUE(reports.empty());
}

TEST_F(MXWorkerTest, AReceiverThatThrowsDoesNotStopTheWorker) {
    Serve(R"({"127.0.0.7": {"*": {"answer": [["MX", "example.test", 10, "mx1.example.test"]]}}})");
    std::vector<std::string> errors;
    ui.setErrorSink([&](const std::string& e) { errors.push_back(e); });
    auto lookup = Start();
    int calls = 0;
    // Replaces the handler set by Start. This happens before the first Lookup, so no report can be
    // under way.
    lookup->OnLookupComplete = [&](TMXLookup&, const std::string&, bool, TMXResultsList&) {
        if (++calls == 1) throw std::runtime_error("receiver failed");
    };
    lookup->Lookup("a.test");
    // The second report can only arrive if the worker outlived the exception from the first.
    lookup->Lookup("b.test");
    ASSERT_TRUE(
        ui.pumpUntil([&] { return calls == 2; }, platform::threads::UiInvoker::Clock::now() + 60s));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("receiver failed"), std::string::npos);
}

TEST_F(MXLookupTest, DnsmasqAnswersAreSortedAndNamesWithoutMxFallBack) {
    TempDir dir("dnsmasq");
    std::unique_ptr<platform::testing::PeerProcess> dnsmasq;
    TMXResultsList results;
    // A free port can be taken by another test before dnsmasq binds it; then
    // dnsmasq ends at once and another port is tried.
    for (int tries = 0; tries < 20 && results.Count() == 0; ++tries) {
        // The port is only known to be free at this moment, hence the outer loop, which picks a
        // new one on every try.
        const uint16_t port = platform::testing::FreeUdpPort();
        dnsmasq = std::make_unique<platform::testing::PeerProcess>();
        std::string why;
        ASSERT_TRUE(dnsmasq->start(
            {"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
             "--listen-address=127.0.0.1", "--bind-interfaces", "--port=" + std::to_string(port),
             "--pid-file=", "--log-facility=-", "--local=/example.test/",
             "--mx-host=example.test,mx2.example.test,20", "--mx-host=example.test,mx1.example.test,10",
             "--host-record=mx1.example.test,192.0.2.11",
             "--host-record=plain.example.test,192.0.2.12"},
            dir.path(), dir / "dnsmasq.log", &why))
            << why;
        // Moves the lookups from the table-driven server to dnsmasq's port; TearDown undoes it.
        TMXSettings s = MXSettings();
        s.DnsPort = port;
        SetMXSettings(s);
        // dnsmasq answers once it has bound its socket; ask until it does.
        for (int attempt = 0; attempt < 50 && results.Count() == 0 && dnsmasq->running(); ++attempt)
            ASSERT_TRUE(ResolveMX("postmaster@example.test", "127.0.0.1", results, 200, 20));
        // No hosts by now means that this port didn't work out, so the process is ended before the
        // next try.
        if (results.Count() == 0) dnsmasq->stop();
    }
    ASSERT_GT(results.Count(), 0) << dnsmasq->log();
    // Then the question itself, with time enough for every follow-up query on
    // a busy machine (a short wait can cut off the hosts' addresses).
    ASSERT_TRUE(ResolveMX("postmaster@example.test", "127.0.0.1", results, 5000, 20));
    // The hosts were configured with preference 20 first, so this order shows the sorting. Only
    // mx1 has a host record, which is why mx2 comes without an address.
    EXPECT_EQ(Hosts(results),
              (std::vector<std::string>{"mx1.example.test/192.0.2.11/10", "mx2.example.test//20"}))
        << dnsmasq->log();
    EXPECT_FALSE(results.FallBack);
    EXPECT_EQ(results.ErrorText, "");

    // This name exists but has no MX record: fall back, and no error text. The unknown name below
    // also falls back, but with the server's error as text.
    ASSERT_TRUE(ResolveMX("plain.example.test", "127.0.0.1", results, 5000, 20));
    EXPECT_EQ(results.Count(), 0);
    EXPECT_TRUE(results.FallBack);
    EXPECT_EQ(results.ErrorText, "");

    ASSERT_TRUE(ResolveMX("unknown.example.test", "127.0.0.1", results, 5000, 20));
    EXPECT_EQ(results.Count(), 0);
    EXPECT_TRUE(results.FallBack);
    EXPECT_EQ(results.ErrorText, "no such domain");
}
