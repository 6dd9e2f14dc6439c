// The remote bounce group end to end: our DNS server answers the MX queries
// and the host lookups, aiosmtpd plays both mail exchangers (127.0.0.2 and
// 127.0.0.3 on one port) and the account's own server.
#include <gtest/gtest.h>

#include "platform/testing/dns_peer.h"
#include "quorvane/sessions/mxlookup.h"
#include "quorvane/sessions/remotegroup.h"
#include "quorvane/sessions/tests/smtp_peer.h"
#include "quorvane/sessions/tests/smtp_test.h"

using namespace quorvane;
using namespace session_peers;

namespace {

// The zone's key and the expected query strings spell this address out again, so they have to
// change together with it.
const char* const kDnsAddress = "127.0.0.10";

// example.test has two exchangers; fallback.test has none but an address of
// its own, which is the second exchanger's.
const char* const kZone = R"({"127.0.0.10": {
    "example.test/MX": {
        "answer": [["MX", "example.test", 20, "mx2.example.test"],
                   ["MX", "example.test", 10, "mx1.example.test"]],
        "additional": [["A", "mx1.example.test", "127.0.0.2"],
                       ["A", "mx2.example.test", "127.0.0.3"]]},
    "fallback.test/MX": {},
    "fallback.test/A": {"answer": [["A", "fallback.test", "127.0.0.3"]]},
    "fallback.test/AAAA": {},
    "silent.test/MX": {"silent": true}}})";

// Points both kinds of lookup at one DNS peer: the MX queries through the MX settings, the host
// lookups through the resolver of the session environment. A test that changed only one of them
// would send the other kind elsewhere.
class RemoteGroupPeers : public SmtpTest {
  protected:
    void SetUp() override {
        SmtpTest::SetUp();
        std::string why;
        if (!dns_.Start({kDnsAddress}, &why)) GTEST_SKIP() << why;
        // The zone lists the exchanger with preference 20 before the one with 10. The 4xx case
        // therefore also checks the sorting: it passes only if mx1, with the lower number, is
        // tried first.
        dns_.SetTable(kZone);
        // The MX settings are shared by the whole program, so they are kept here and put back in
        // TearDown; later tests would otherwise ask this peer.
        saved_ = MXSettings();
        TMXSettings s;
        s.DnsPort = dns_.Port();
        s.RootServer = kDnsAddress;
        s.ResolverConfig = dir_ / "resolv.conf";  // none: the root setting is asked
        // Long enough that the query for silent.test is still waiting when the second test
        // destroys its group.
        s.TimeoutMs = 5000;
        SetMXSettings(s);
        // The fallback case needs this: fallback.test has no MX record, and its A record is asked
        // for through the environment's resolver.
        Configure([&](TMailSessionEnvironment& env) {
            env.Connection.resolver.servers = {std::string(kDnsAddress) + ":" +
                                               std::to_string(dns_.Port())};
        });
    }
    void TearDown() override {
        SetMXSettings(saved_);
        SmtpTest::TearDown();
    }

    platform::testing::DnsPeer dns_;
    platform::testing::TempDir dir_{"remote-peers"};
    TMXSettings saved_;
};

// The three servers live through all cases while each case gets a group of its own. What a server
// received is therefore measured as a difference, not as a total.
TEST_F(RemoteGroupPeers, BouncesReachTheExchangersTheDomainItselfOrTheLocalServer) {
    // Only mx1 is given these refusals. The other two servers accept the same recipients, so where
    // a bounce arrives shows which way the group went after the reply.
    const std::string refusals = R"({"refuse": {
        "RCPT:temp@example.test": "451 4.7.1 try again later",
        "RCPT:perm@example.test": "550 5.1.1 no such user",
        "RCPT:forged@example.test": "553 5.1.8 sender address forged"}})";
    SmtpPeer mx1, mx2, local;
    std::string why;
    // The group has a single ExchangerPort for all exchangers, so both must listen on the same
    // port and differ by address alone.
    const uint16_t port = platform::testing::FreeTcpPort();
    // If the first peer cannot start, the test is skipped with the reason. Once it has started, a
    // failure of the other two fails the test.
    if (!mx1.start(refusals, &why, false, "127.0.0.2", port)) GTEST_SKIP() << why;
    ASSERT_TRUE(mx2.start("{}", &why, false, "127.0.0.3", port)) << why;
    ASSERT_TRUE(local.start("{}", &why)) << why;

    struct Case {
        const char* name;
        uint8_t method;
        std::string recipient;
        // Messages each server received for the recipient: mx1, mx2, local.
        std::array<size_t, 3> received;
        // The single event expected for the bounce; a second event in the same case would fail the
        // comparison.
        std::string event;
        std::vector<std::string> entries;  // codes "code/extended" of the report
    };
    // A refusal stays in the report even when a later server takes the bounce, so the 4xx case is
    // "sent" and still has the entry 2214/451. A bounce that fails for good has an entry with code
    // -1 before the server's own error, as in the 553 case.
    const std::vector<Case> cases = {
        {"a 4xx reply: the second exchanger takes it",
         TMailSessionSMTPAccountInfo::BounceRemote,
         "temp@example.test",
         {0, 1, 0},
         "sent 7",
         {"2214/451"}},
        {"a 5xx reply: the local server takes it",
         TMailSessionSMTPAccountInfo::BounceBoth,
         "perm@example.test",
         {0, 0, 1},
         "sent 7",
         {"2214/550"}},
        {"553: forged, nothing further",
         TMailSessionSMTPAccountInfo::BounceBoth,
         "forged@example.test",
         {0, 0, 0},
         "not-sent 7 2214/553",
         {"-1/0", "2214/553"}},
        {"no exchanger: the domain's own host",
         TMailSessionSMTPAccountInfo::BounceRemote,
         "someone@fallback.test",
         {0, 1, 0},
         "sent 7",
         {}},
        {"local: the account's server alone",
         TMailSessionSMTPAccountInfo::BounceLocal,
         "perm@example.test",
         {0, 0, 1},
         "sent 7",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto account = Account(local.port());
        account.AccountKey = "acc";
        account.EmailAddress = "me@example.net";
        account.BounceSendMethod = c.method;
        // Bounces have the empty sender "<>", so other mail to the same recipient would not be
        // counted.
        auto forRecipient = [&](const SmtpPeer& peer) {
            size_t n = 0;
            for (const auto& m : peer.received())
                if (m.to == c.recipient && m.from == "<>") ++n;
            return n;
        };
        const std::array<size_t, 3> before = {forRecipient(mx1), forRecipient(mx2),
                                              forRecipient(local)};

        TOutgoingRemoteMailSessionGroup group;
        group.ExchangerPort = port;
        std::vector<std::string> events;
        int allEnded = 0;
        // A session to an exchanger runs under a derived account, yet the events must name the
        // account that was queued, with the local server's address and port.
        auto caller = [&](const TMailSessionAccountInfo& a) {
            EXPECT_EQ(a.AccountKey, "acc");
            EXPECT_EQ(a.Server, "127.0.0.1");
            EXPECT_EQ(a.Port, local.port());
            EXPECT_FALSE(IsRemoteBounceAccount(a));
        };
        group.OnBounceMessageSent = [&](TMailSession*, TMailSessionAccountInfo& a,
                                        TMailSessionMessage& m) {
            caller(a);
            events.push_back("sent " + std::to_string(m.MessageNumber));
        };
        group.OnBounceMessageNotSent = [&](TMailSession*, TMailSessionAccountInfo& a, bool,
                                           const TMailSessionErrorInfo& e, TMailSessionMessage& m) {
            caller(a);
            events.push_back("not-sent " + std::to_string(m.MessageNumber) + " " +
                             std::to_string(e.Code) + "/" + std::to_string(e.ExtendedCode));
        };
        group.OnAllSessionsEnded = [&](TMailSessionGroup&) { ++allEnded; };

        auto email = Bounced(c.recipient);
        // The 7 is the caller's message number, and it comes back as MessageNumber in the events.
        group.QueueBounce(account, *email, 7, "me@example.net");
        group.StartSessions();
        // Waits for the end event and for the last session to be gone, since the checks below read
        // counts and reports that must no longer change.
        ASSERT_TRUE(PumpUntil([&] { return allEnded > 0 && group.SessionCount() == 0; }))
            << mx1.log() << mx2.log() << local.log();
        EXPECT_EQ(allEnded, 1);
        EXPECT_EQ(events, std::vector<std::string>{c.event});

        const std::array<size_t, 3> after = {forRecipient(mx1), forRecipient(mx2),
                                             forRecipient(local)};
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(after[i] - before[i], c.received[i]) << i;

        std::vector<std::string> codes;
        // A bounce without any error leaves no report, so `codes` stays empty and matches a case
        // with no entries.
        ASSERT_LE(group.ErrorReportCount(), 1);
        if (group.ErrorReportCount() == 1) {
            auto report = group.GetErrorReport(0);
            EXPECT_NE(dynamic_cast<TRemoteMailSessionErrorReport*>(report.get()), nullptr);
            for (const auto& e : report->Account->Errors)
                codes.push_back(std::to_string(e.Code) + "/" + std::to_string(e.ExtendedCode));
        }
        EXPECT_EQ(codes, c.entries);
    }
    // The second exchanger was never asked for what the first refused for good.
    EXPECT_EQ(mx2.rcptLog().find("perm@example.test"), std::string::npos);
    EXPECT_EQ(mx2.rcptLog().find("forged@example.test"), std::string::npos);
    // Shows that mx1 was asked and answered 451 before mx2 took the message; the received counts
    // alone cannot show a refused attempt.
    EXPECT_NE(mx1.rcptLog().find("temp@example.test 451"), std::string::npos);
    // The exchangers came from MX queries, the domain's own host from the resolver.
    const auto queries = dns_.Queries();
    // Looks for the exact text of a query: server address, name, type and the rd flag.
    auto asked = [&](const std::string& q) {
        return std::find(queries.begin(), queries.end(), q) != queries.end();
    };
    EXPECT_TRUE(asked("127.0.0.10 example.test MX rd=1"));
    EXPECT_TRUE(asked("127.0.0.10 fallback.test MX rd=1"));
    EXPECT_TRUE(asked("127.0.0.10 fallback.test A rd=1"));
}

TEST_F(RemoteGroupPeers, AGroupDestroyedWhileItsLookupWaitsHearsNothingMore) {
    // Declared outside the block so that the handlers still have a valid counter while the group
    // is being destroyed.
    int heard = 0;
    {
        TOutgoingRemoteMailSessionGroup group;
        group.OnBounceMessageSent = [&](TMailSession*, TMailSessionAccountInfo&,
                                        TMailSessionMessage&) { ++heard; };
        group.OnBounceMessageNotSent = [&](TMailSession*, TMailSessionAccountInfo&, bool,
                                           const TMailSessionErrorInfo&,
                                           TMailSessionMessage&) { ++heard; };
        group.OnAllSessionsEnded = [&](TMailSessionGroup&) { ++heard; };
        // Port 1 is only a placeholder: the lookup gets no answer, so no session is started to
        // connect to it.
        auto account = Account(1);
        group.QueueBounce(account, *Bounced("someone@silent.test"), 7, "me@example.net");
        group.StartSessions();
        EXPECT_TRUE(group.StartPending());
        // The query must have reached the DNS server before the block ends; otherwise the group
        // could be destroyed before its lookup was under way.
        ASSERT_TRUE(PumpUntil([&] { return !dns_.Queries().empty(); }));
    }
    // The destructor must not raise OnAllSessionsEnded either, although the bounce was still
    // waiting.
    EXPECT_EQ(heard, 0);
}

}  // namespace
