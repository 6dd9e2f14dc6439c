/*
 * Runs Exchange against a scripted DNS server on loopback and checks both sides: the result the
 * caller gets and the queries the server logged. One server is shared by the suite; each test
 * starts with an empty log, loads its answer with Serve, then sends a Request aimed at the
 * server's port. If the server cannot start, the tests are skipped with the reason. The cases
 * cover a good reply, stray packets, the failure kinds with their texts, and an abort from a
 * second thread.
 */
#include "platform/net/dns_exchange.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/testing/dns_peer.h"

using namespace platform::net::dns;
using namespace std::chrono_literals;
using platform::testing::DnsPeer;

namespace {

// The expected query logs and the time-out text below spell this address out, so they must change
// with it.
const char* const kServer = "127.0.0.2";

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned because a plain char may be signed: 0xC0 would then be
    // negative and index outside `digits`. Here it gives "c0".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class DnsExchangeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        peer_ = std::make_unique<DnsPeer>();
        // A null peer_ is the mark of a failed start; why_ keeps the reason for SetUp.
        if (!peer_->Start({kServer}, &why_)) peer_.reset();
    }
    static void TearDownTestSuite() { peer_.reset(); }
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the null peer_ is not touched and the test body does
        // not run.
        if (!peer_) GTEST_SKIP() << "no DNS server: " << why_;
        peer_->ClearQueries();
    }

    // Answers every name on kServer with `answer` (a JSON object).
    void Serve(const std::string& answer) { peer_->SetTable(std::string("{\"") + kServer + "\": {\"*\": " + answer + "}}"); }

    // A request that succeeds when the table holds a plain answer; tests change single fields. The
    // record type stays at its default, which the first test sees logged as MX.
    ExchangeRequest Request(std::string name = "example.test") const {
        ExchangeRequest r;
        r.server = kServer;
        r.port = peer_->Port();
        r.name = std::move(name);
        r.timeout = 5s;
        return r;
    }

    static std::unique_ptr<DnsPeer> peer_;
    static std::string why_;
};
std::unique_ptr<DnsPeer> DnsExchangeTest::peer_;
std::string DnsExchangeTest::why_;

const char* const kMxWithGlue =
    R"({"answer": [["MX", "example.test", 10, "mx.example.test"]],
        "additional": [["A", "mx.example.test", "192.0.2.25"]]})";

}  // namespace

TEST_F(DnsExchangeTest, AsksOnceWithRecursionDesiredAndReadsTheCompressedReply) {
    Serve(kMxWithGlue);
    // Asked in mixed case, while the log below is expected to hold the name in lower case.
    // Comparing with a one-element vector also proves that just one query was sent.
    const ExchangeResult r = Exchange(Request("Example.TEST"));
    ASSERT_TRUE(r.ok()) << r.text;
    ASSERT_EQ(r.reply.answers.size(), 1u);
    EXPECT_EQ(r.reply.answers[0].host, "mx.example.test");
    EXPECT_EQ(r.reply.answers[0].preference, 10);
    ASSERT_EQ(r.reply.additionals.size(), 1u);
    EXPECT_EQ(r.reply.additionals[0].address, "192.0.2.25");
    EXPECT_EQ(peer_->Queries(), std::vector<std::string>{"127.0.0.2 example.test MX rd=1"});

    ExchangeRequest noRecursion = Request();
    noRecursion.recursionDesired = false;
    noRecursion.type = kTypeA;
    (void)Exchange(noRecursion);  // the server's view of the query is what counts here
    EXPECT_EQ(peer_->Queries().back(), "127.0.0.2 example.test A rd=0");
}

TEST_F(DnsExchangeTest, PacketsThatAreNotTheReplyAreIgnored) {
    // One decoy per round, placed ahead of the real reply, so a failure names the kind that got
    // through. The host "right.example.test" shows that the real reply was read.
    for (const char* decoy : {"wrong_id", "wrong_question", "other_sender", "other_port", "not_response"}) {
        Serve(std::string(R"({"before": [")") + decoy + R"("], "answer": [["MX", "example.test", 5, "right.example.test"]]})");
        const ExchangeResult r = Exchange(Request());
        ASSERT_TRUE(r.ok()) << decoy << ": " << r.text;
        ASSERT_EQ(r.reply.answers.size(), 1u) << decoy;
        EXPECT_EQ(r.reply.answers[0].host, "right.example.test") << decoy;
    }
    // Every decoy at once, ahead of an error reply: the error reply is the answer.
    Serve(R"({"rcode": 2, "before": ["wrong_id", "other_sender", "wrong_question"]})");
    const ExchangeResult r = Exchange(Request());
    EXPECT_EQ(r.failure, ExchangeFailure::ErrorReply);
    EXPECT_EQ(r.text, "server failure");
}

TEST_F(DnsExchangeTest, FailuresCarryTheirKindAndText) {
    // A reply whose only answer names itself through a compression pointer.
    Message head;
    head.header.qr = true;
    head.questions.push_back({"example.test", kTypeMX, kClassIN});
    // Encode gives a 12-byte header, 14 bytes of name and 4 of type and class, so the answer
    // appended below starts at offset 30.
    std::string looped = Encode(head);
    looped[7] = 1;  // one answer
    const int at = static_cast<int>(looped.size());
    // The two top bits mark a compression pointer and the other 14 hold the offset. With `at`
    // equal to 30 the bytes are C0 1E, which point at themselves.
    looped += std::string{static_cast<char>(0xC0 | (at >> 8)), static_cast<char>(at & 0xFF)};
    looped += std::string("\0\x0f\0\x01\0\0\0\0\0\0", 10);

    struct Case {
        std::string answer;
        ExchangeFailure failure;
        std::string text;
    } cases[] = {
        {R"({"tc": true, "answer": [["MX", "example.test", 5, "mx.example.test"]]})", ExchangeFailure::Truncated,
         "truncated reply"},
        {R"({"rcode": 3})", ExchangeFailure::ErrorReply, "no such domain"},
        {R"({"rcode": 4})", ExchangeFailure::ErrorReply, "not implemented"},
        {R"({"raw": ")" + hex(looped) + R"("})", ExchangeFailure::Malformed,
         "malformed reply: compression pointer does not point backwards"},
    };
    for (const auto& c : cases) {
        Serve(c.answer);
        const ExchangeResult r = Exchange(Request());
        EXPECT_EQ(r.failure, c.failure) << c.answer << ": " << r.text;
        EXPECT_EQ(r.text, c.text) << c.answer;
    }

    Serve(R"({"silent": true})");
    ExchangeRequest quick = Request();
    // Short to keep the test quick, and the expected text repeats the number.
    quick.timeout = 200ms;
    const ExchangeResult silent = Exchange(quick);
    EXPECT_EQ(silent.failure, ExchangeFailure::Timeout);
    EXPECT_EQ(silent.text, "no reply from 127.0.0.2 within 200 ms");

    ExchangeRequest named = Request();
    // A host name instead of a numeric address gives BadServer; the exchange does not look it up.
    named.server = "a.root-servers.example";
    EXPECT_EQ(Exchange(named).failure, ExchangeFailure::BadServer);
    // The empty label between the dots makes the name impossible to encode.
    EXPECT_EQ(Exchange(Request("a..b")).failure, ExchangeFailure::BadName);
}

TEST_F(DnsExchangeTest, AnAbortEndsTheWaitFromAnotherThread) {
    Serve(R"({"silent": true})");
    // Declared in the test body because the request holds a pointer to it, and both threads use it
    // until the join.
    AbortSignal abort;
    ExchangeRequest r = Request();
    r.timeout = 120s;  // far beyond the test's own time-out: only the abort can end it
    r.abort = &abort;
    std::thread aborter([&] {
        // Abort once the query has reached the server, so the wait is under way.
        while (peer_->Queries().empty()) std::this_thread::sleep_for(5ms);
        abort.Abort();
    });
    const ExchangeResult result = Exchange(r);
    aborter.join();
    EXPECT_EQ(result.failure, ExchangeFailure::Aborted);
    // An aborted signal stops later exchanges before they send.
    peer_->ClearQueries();
    // The signal stays set, so the same request fails again; the empty log proves that nothing was
    // sent.
    EXPECT_EQ(Exchange(r).failure, ExchangeFailure::Aborted);
    EXPECT_TRUE(peer_->Queries().empty());
}
