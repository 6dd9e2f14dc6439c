/*
 * Checks a Resolver against DNS servers run by the test itself: a dnsmasq with known records for
 * answers and failure kinds, and a silent server for time-outs and aborts. The ResolverTest cases
 * share one dnsmasq, started before the first of them and removed after the last, and are skipped
 * when it cannot start. The plain Resolver cases each make their own silent server and so do not
 * depend on dnsmasq.
 */
#include "platform/net/resolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/net/tests/peers.h"
#include "platform/testing/dnsmasq.h"

using namespace platform::net;
using namespace std::chrono_literals;

namespace {

// Keeps the order given and drops the ports, so callers sort the result and check ports
// separately.
std::vector<std::string> texts(const std::vector<SocketAddress>& addresses) {
    std::vector<std::string> out;
    for (const auto& a : addresses) out.push_back(a.text());
    return out;
}

class ResolverTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite. A failed start leaves dns_ null and the reason in why_, which
    // SetUp turns into skipped tests instead of failures.
    static void SetUpTestSuite() {
        dns_ = new platform::testing::Dnsmasq;
        platform::testing::DnsRecords records;
        // multi.test is listed twice to get two IPv4 addresses; six.test has no IPv4 address,
        // which the NoAddress case below relies on.
        records.hosts = {"mail.test,127.0.0.1", "multi.test,127.0.0.2", "multi.test,127.0.0.3",
                         "six.test,::1", "both.test,127.0.0.1,::1"};
        records.textOnly = {"txtonly.test"};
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
        if (!dns_) GTEST_SKIP() << "no DNS server: " << why_;
    }
    // Dereferences dns_, so it may be called only from a test body, where SetUp has already ruled
    // out null.
    static ResolverSettings settings() {
        ResolverSettings s;
        s.servers = {dns_->server()};
        s.queryTimeout = 5s;
        return s;
    }

    static inline platform::testing::Dnsmasq* dns_ = nullptr;
    static inline std::string why_;
};

}  // namespace

TEST_F(ResolverTest, AnswersTheAddressesOfAName) {
    Resolver resolver(settings());
    auto v4 = resolver.ipv4Addresses("multi.test");
    ASSERT_TRUE(v4.ok()) << v4.outcome.text;
    auto found = texts(v4.value);
    // Sorted because the order of the addresses in an answer is not what is tested.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(v4.value[0].port(), 0);

    // One resolver serves several queries; connect addresses carry the port
    // and include IPv6.
    auto both = resolver.connectAddresses("both.test", 110);
    ASSERT_TRUE(both.ok()) << both.outcome.text;
    found = texts(both.value);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"127.0.0.1", "::1"}));
    for (const auto& a : both.value) EXPECT_EQ(a.port(), 110);
}

TEST_F(ResolverTest, FailuresCarryTheirKindAndNumber) {
    struct Case {
        const char* name;
        // Picks the method under test: ipv4Addresses when true, connectAddresses when false.
        bool ipv4Only;
        FailureKind kind;
        int code;
    } cases[] = {
        {"nosuch.test", false, FailureKind::HostNotFound, 11001},
        {"nosuch.test", true, FailureKind::HostNotFound, 11001},
        {"txtonly.test", false, FailureKind::NoAddress, 11004},
        {"six.test", true, FailureKind::NoAddress, 11004},
        {"::1", true, FailureKind::NoAddress, 11004},
        {"elsewhere.example", true, FailureKind::DnsFailure, 10050},  // the server refuses
        {"", false, FailureKind::HostNotFound, 11001},
    };
    // One resolver runs all cases, so a failure that spoiled the next query would show up here.
    Resolver resolver(settings());
    for (const auto& c : cases) {
        auto r =
            c.ipv4Only ? resolver.ipv4Addresses(c.name) : resolver.connectAddresses(c.name, 25);
        EXPECT_EQ(r.outcome.kind, c.kind) << c.name << ": " << r.outcome.text;
        EXPECT_EQ(r.outcome.code, c.code) << c.name;
        EXPECT_TRUE(r.value.empty());
    }
}

TEST(Resolver, SilentServerGivesDnsFailureAfterTheTimeOut) {
    net_peers::SilentDnsServer silent;
    ResolverSettings s;
    s.servers = {silent.server()};
    // Kept short because the test has to sit through the whole wait.
    s.queryTimeout = 300ms;
    Resolver resolver(s);
    auto r = resolver.ipv4Addresses("mail.test");
    EXPECT_EQ(r.outcome.kind, FailureKind::DnsFailure) << r.outcome.text;
    EXPECT_EQ(r.outcome.code, 10050);
    EXPECT_TRUE(silent.waitForQuery());

    // A literal address needs no server at all.
    auto literal = resolver.connectAddresses("127.0.0.1", 995);
    ASSERT_TRUE(literal.ok()) << literal.outcome.text;
    ASSERT_EQ(literal.value.size(), 1u);
    EXPECT_EQ(literal.value[0].text(), "127.0.0.1");
    EXPECT_EQ(literal.value[0].port(), 995);
    auto v6 = resolver.connectAddresses("::1", 25);
    ASSERT_TRUE(v6.ok());
    EXPECT_EQ(v6.value[0].family(), AF_INET6);
}

TEST(Resolver, AbortFromAnotherThreadEndsAResolutionAndEveryLaterOne) {
    net_peers::SilentDnsServer silent;
    ResolverSettings s;
    s.servers = {silent.server()};
    // Far longer than the test should take, so that a quick end can come only from the abort.
    s.queryTimeout = 60s;
    Resolver resolver(s);
    std::thread aborter([&] {
        // Waiting for the query makes the abort hit a resolution already under way, not one still
        // to start.
        silent.waitForQuery();
        resolver.abort();
    });
    auto r = resolver.ipv4Addresses("slow.test");
    aborter.join();
    EXPECT_EQ(r.outcome.kind, FailureKind::Aborted) << r.outcome.text;
    EXPECT_EQ(r.outcome.code, 10038);
    // A literal address would need no server, so a failure here shows that the abort itself
    // persists.
    EXPECT_EQ(resolver.ipv4Addresses("127.0.0.1").outcome.kind, FailureKind::Aborted);
}
