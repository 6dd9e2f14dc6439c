/*
 * Runs TKivoSOAPVer1Transport over real HTTP against a fake Kivo service started as a separate
 * process. Each test starts the service with switches for the behaviour it needs, points a
 * transport at its address, sets credentials and makes calls. It then compares the returned codes
 * and categories with what the service logged to files. The logged requests show what the codes
 * cannot: when a call was challenged, when Authorization went out at once, and which requests were
 * never made.
 */
#include "quorvane/core/kivo_transport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/inet/tests/http_peer.h"
#include "platform/ports/ports.h"
#include "platform/testing/testing.h"

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kAccount = 12345674;

// The fake Kivo service on a free loopback port.
class FakeKivoService {
  public:
    // The extra arguments come after the fixed ones, which lets a test add its own switches. A
    // failed start does not throw: started stays false, so a test has to check it before it uses
    // the address.
    explicit FakeKivoService(const std::vector<std::string>& extra = {}) {
        port = platform::testing::FreeTcpPort();
        std::vector<std::string> argv = {"python3", std::string(TEST_DATA_DIR) + "/kivo_fake.py",
                                         "--port", std::to_string(port), "--user",
                                         std::to_string(kAccount), "--password", "pw",
                                         "--log", (dir.path() / "requests.log").string(),
                                         "--uploads", (dir.path() / "uploads.txt").string(),
                                         "--nc-log", (dir.path() / "nc.log").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The port is waited for only once the process has started, for at most 20 seconds, so
        // that the first call does not come before the service listens.
        started = process.start(argv, dir.path(), dir.path() / "fake.log", &why) &&
                  platform::testing::WaitForTcpPort(port, 20s);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    std::vector<std::string> requests() const { return lines("requests.log"); }
    // "<nonce> <nc> <taken|replay|stale>" per request with an Authorization.
    std::vector<std::string> nonceCounts() const { return lines("nc.log"); }
    // Gives an empty string when the file does not exist, so a test can compare with that to show
    // that nothing was uploaded.
    std::string uploads() const {
        std::ifstream in(dir.path() / "uploads.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Members are destroyed in reverse order, so process goes first and the directory holding the
    // service's logs is still there at that moment.
    platform::testing::TempDir dir;
    platform::testing::PeerProcess process;
    uint16_t port = 0;
    bool started = false;
    std::string why;

  private:
    // A log that was never written reads as an empty list, since getline fails at once on a file
    // that did not open.
    std::vector<std::string> lines(const char* name) const {
        std::ifstream in(dir.path() / name);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

// Each body gets the same Subject and blank line as the text hashed for --known in the tests. If
// only one of the two places changed, the digests would differ and the known message would no
// longer be found.
std::vector<TKivoSignatureList> signaturesOf(const std::vector<std::string>& bodies) {
    std::vector<TKivoSignatureList> lists;
    for (const auto& body : bodies) {
        auto text = AnonymizeMessage({"Subject: s", "", body});
        TKivoSignatureList list;
        list.push_back(std::make_unique<TKivoSignatureChecksum>(text));
        list.push_back(std::make_unique<TKivoSignatureDigest>(text));
        lists.push_back(std::move(list));
    }
    return lists;
}

}  // namespace

TEST(KivoTransport, ChecksMarkTheKnownMessageAndLaterCallsAuthenticateAtOnce) {
    const auto known = TKivoSignatureDigest(AnonymizeMessage({"Subject: s", "", "spam"})).Value;
    FakeKivoService service({"--known", known});
    ASSERT_TRUE(service.started) << service.why;
    platform::ports::FakeRandom random;
    TKivoSOAPVer1Transport transport(random);
    transport.SetServiceURL(service.url());
    transport.SetCredentials(kAccount, "pw");

    std::vector<std::vector<int32_t>> categories;
    EXPECT_EQ(transport.ContentCheck(signaturesOf({"ham", "spam", "more ham"}), 0, categories),
              kKivoSuccess);
    EXPECT_EQ(categories, (std::vector<std::vector<int32_t>>{{}, {4}, {}}));
    EXPECT_TRUE(transport.HasDigestContext());
    EXPECT_EQ(transport.ContentCheck(signaturesOf({"spam"}), 0, categories), kKivoSuccess);
    EXPECT_EQ(categories, (std::vector<std::vector<int32_t>>{{4}}));
    // Two calls make three requests: the first is answered with a challenge and sent again with
    // Authorization, the second carries it from the start.
    EXPECT_EQ(service.requests(), (std::vector<std::string>{
                                      "/Content 401 noauth", "/Content 200 auth", "/Content 200 auth"}));

    EXPECT_EQ(transport.UploadContent({"From: x@y.example", "Subject: report", "", "body"}),
              kKivoSuccess);
    // The service's XML reader turns the text's CR LF into LF, as XML asks.
    EXPECT_EQ(service.uploads(), "Subject: report\n\nbody\n\n--\n");
    EXPECT_EQ(transport.GetTime(), kKivoSuccess);

    // New credentials drop the context: the next call is challenged again.
    transport.SetCredentials(kAccount, "pw");
    EXPECT_FALSE(transport.HasDigestContext());
    EXPECT_EQ(transport.GetTime(), kKivoSuccess);
    auto log = service.requests();
    // The checks made three requests, the upload and the first GetTime one each, and the last
    // GetTime two: 3 + 1 + 1 + 2 = 7. Neither call in the middle was challenged, although /Time is
    // not the path that gave the challenge, so one digest context serves the different paths.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[5], "/Time 401 noauth");
    EXPECT_EQ(log[6], "/Time 200 auth");
}

TEST(KivoTransport, FailuresMapToTheirCodes) {
    platform::ports::FakeRandom random;
    {
        FakeKivoService service;
        ASSERT_TRUE(service.started) << service.why;
        TKivoSOAPVer1Transport transport(random);
        transport.SetServiceURL(service.url());
        transport.SetCredentials(kAccount, "wrong");
        std::vector<std::vector<int32_t>> categories;
        EXPECT_EQ(transport.ContentCheck(signaturesOf({"a"}), 0, categories),
                  kKivoAuthenticationFailed);
        // The list is sized to the messages even when the call fails, so a caller can still index
        // it by message.
        EXPECT_EQ(categories.size(), 1u);
        // After the challenge the transport tries twice with credentials, then gives up with
        // kKivoAuthenticationFailed.
        EXPECT_EQ(service.requests(), (std::vector<std::string>{
                                          "/Content 401 noauth", "/Content 401 auth", "/Content 401 auth"}));
    }
    {
        FakeKivoService service({"--fail-status", "500"});
        ASSERT_TRUE(service.started) << service.why;
        TKivoSOAPVer1Transport transport(random);
        transport.SetServiceURL(service.url());
        transport.SetCredentials(kAccount, "pw");
        EXPECT_EQ(transport.GetTime(), kKivoServerError);
    }
    {
        FakeKivoService service({"--fail-status", "404"});
        ASSERT_TRUE(service.started) << service.why;
        TKivoSOAPVer1Transport transport(random);
        transport.SetServiceURL(service.url());
        transport.SetCredentials(kAccount, "pw");
        EXPECT_EQ(transport.GetTime(), kKivoInvalidResponse);
    }
    {
        // A report whose addresses cannot all be removed is not uploaded.
        FakeKivoService service;
        ASSERT_TRUE(service.started) << service.why;
        TKivoSOAPVer1Transport transport(random);
        transport.SetServiceURL(service.url());
        transport.SetCredentials(kAccount, "pw");
        std::string run = "someone@";
        for (int i = 0; i < 60000; ++i) run += "a.";
        EXPECT_EQ(transport.UploadContent({"Subject: s", "", run}), kKivoNotAttempted);
        // The refusal comes before anything is sent: not even the request that would fetch a
        // challenge is made.
        EXPECT_TRUE(service.requests().empty());
        EXPECT_EQ(service.uploads(), "");
    }
    TKivoSOAPVer1Transport closed(random);
    // Nothing is started on this port, so there is no server to connect to.
    closed.SetServiceURL("http://127.0.0.1:" + std::to_string(platform::testing::FreeTcpPort()) + "/");
    EXPECT_EQ(closed.GetTime(), kKivoNoConnection);
}

// Under one nonce every request carries a higher nc than any before it,
// whatever became of that one: answered with an error, taken by the server
// with no answer reaching the client, or refused for a nonce gone stale. A
// new nonce, once met, serves the calls that follow.
TEST(KivoTransport, EveryRequestUnderANonceCarriesANewHigherCount) {
    FakeKivoService service(
        {"--strict-nc", "--fail-at", "3", "--drop-at", "5", "--new-nonce-at", "7"});
    ASSERT_TRUE(service.started) << service.why;
    platform::ports::FakeRandom random;
    TKivoSOAPVer1Transport transport(random);
    transport.SetServiceURL(service.url());
    transport.SetCredentials(kAccount, "pw");
    // Seven calls make nine requests, and the switches count requests from 1. The first call takes
    // 1 and 2; request 3 gets a 500 and request 5 no answer, logged as status 0, and neither is
    // sent again. Request 7, in the sixth call, is refused for its nonce; that call repeats it as
    // request 8 under the new nonce and still succeeds.
    const int expected[] = {kKivoSuccess, kKivoServerError, kKivoSuccess, kKivoNoConnection,
                            kKivoSuccess, kKivoSuccess,     kKivoSuccess};
    for (int code : expected) EXPECT_EQ(transport.GetTime(), code);

    EXPECT_EQ(service.requests(),
              (std::vector<std::string>{"/Time 401 noauth", "/Time 200 auth", "/Time 500 auth",
                                        "/Time 200 auth", "/Time 0 auth", "/Time 200 auth",
                                        "/Time 401 auth", "/Time 200 auth", "/Time 200 auth"}));
    std::map<std::string, long> highest;
    int stale = 0;
    for (const auto& line : service.nonceCounts()) {
        std::istringstream in(line);
        std::string nonce, nc, what;
        in >> nonce >> nc >> what;
        EXPECT_NE(what, "replay") << line;
        // A stale line belongs to the nonce the server has given up, so it is counted but left out
        // of the comparison.
        if (what == "stale") {
            ++stale;
            continue;
        }
        // The count is written in hexadecimal, hence base 16: 0000000a is 10. An unseen nonce
        // starts at 0 in the map, so its first count has to be at least 1.
        const long count = std::stol(nc, nullptr, 16);
        EXPECT_GT(count, highest[nonce]) << line;
        highest[nonce] = count;
    }
    EXPECT_EQ(stale, 1);
    // One nonce serves up to request 7 and one after it. A third would mean that the new one was
    // not kept for the last call.
    EXPECT_EQ(highest.size(), 2u);
}

// The service answers with more items than messages, past what is read of
// an answer: the items the check needs come first and are read.
TEST(KivoTransport, AnAnswerLongerThanIsReadStillGivesItsFirstItems) {
    const auto known = TKivoSignatureDigest(AnonymizeMessage({"Subject: s", "", "spam"})).Value;
    FakeKivoService service({"--known", known, "--pad-answer", std::to_string(5 << 20)});
    ASSERT_TRUE(service.started) << service.why;
    platform::ports::FakeRandom random;
    TKivoSOAPVer1Transport transport(random);
    transport.SetServiceURL(service.url());
    transport.SetCredentials(kAccount, "pw");
    std::vector<std::vector<int32_t>> categories;
    // The outcome is the same as for an unpadded answer. Had the cut been treated as a failure,
    // the call would return kKivoInvalidResponse.
    EXPECT_EQ(transport.ContentCheck(signaturesOf({"ham", "spam", "more ham"}), 0, categories),
              kKivoSuccess);
    EXPECT_EQ(categories, (std::vector<std::vector<int32_t>>{{}, {4}, {}}));
}

// Whatever a message holds (the escapes of ISO-2022-JP, a form feed, a NUL
// byte), the upload is well-formed XML: the service's own XML reader takes
// it, and what it reads is the text the signatures are computed on.
TEST(KivoTransport, AnUploadIsXmlWhateverTheMessageHolds) {
    FakeKivoService service;
    ASSERT_TRUE(service.started) << service.why;
    platform::ports::FakeRandom random;
    TKivoSOAPVer1Transport transport(random);
    transport.SetServiceURL(service.url());
    transport.SetCredentials(kAccount, "pw");
    // The length 8 is given because a string made from the literal alone would end at the NUL and
    // hold just three characters.
    const std::vector<std::string> lines = {
        "Subject: \x1b$B$3$s$K$A$O\x1b(B", "", "page one", "\f", std::string("nul\0byte", 8),
        "bell\a, tab\t and \x1f"};
    EXPECT_EQ(transport.UploadContent(lines), kKivoSuccess) << service.requests().size();
    std::string sent = AnonymizeMessage(lines);
    // Below 0x20, XML 1.0 admits only tab, CR and LF. The unsigned type keeps bytes from 0x80 up
    // from comparing as negative numbers.
    for (unsigned char c : sent) EXPECT_TRUE(c >= 0x20 || c == '\t' || c == '\r' || c == '\n') << int(c);
    // Each escape byte becomes one question mark and the printable rest of the sequence stays.
    // This has to come before the loop below, which removes the CR searched for here.
    EXPECT_NE(sent.find("Subject: ?$B$3$s$K$A$O?(B\r\n"), std::string::npos) << sent;
    // The service's reader turns CR LF into LF, as XML asks.
    for (size_t at; (at = sent.find("\r\n")) != std::string::npos;) sent.erase(at, 1);
    EXPECT_EQ(service.uploads(), sent + "\n--\n");
}

TEST(KivoTransport, CallsGoThroughTheNamedProxy) {
    std::string why;
    auto proxy = http_peer::Tinyproxy::start(&why);
    ASSERT_TRUE(proxy) << why;
    FakeKivoService service;
    ASSERT_TRUE(service.started) << service.why;
    platform::ports::FakeRandom random;
    TKivoSOAPVer1Transport transport(random);
    transport.SetServiceURL(service.url());
    transport.SetCredentials(kAccount, "pw");
    transport.SetProxy(true, "127.0.0.1", proxy->port(), "", "");
    EXPECT_EQ(transport.GetTime(), kKivoSuccess);
    // The word via marks a request that came through the proxy. Both the unauthenticated request
    // and its repeat must have it, even though the service is on the loopback address.
    EXPECT_EQ(service.requests(), (std::vector<std::string>{"/Time 401 noauth via", "/Time 200 auth via"}));
}

TEST(KivoTransport, LighttpdDigestInFrontOfTheService) {
    const auto known = TKivoSignatureDigest(AnonymizeMessage({"Subject: s", "", "spam"})).Value;
    // The service itself asks for no credentials here, so the 401 answers come from lighttpd.
    FakeKivoService service({"--no-auth", "--known", known});
    ASSERT_TRUE(service.started) << service.why;
    std::string why;
    // The front is given the MD5 of user, realm and password, as digest authentication uses it,
    // here over 12345674:kivo:pw. The client hashes the realm it is sent, so both sides have to
    // agree on kivo.
    auto front = http_peer::LighttpdDigest::start(&why, service.port, std::to_string(kAccount),
                                                  MD5Hex(std::to_string(kAccount) + ":kivo:pw"));
    ASSERT_TRUE(front) << why;
    platform::ports::FakeRandom random;
    TKivoSOAPVer1Transport transport(random);
    transport.SetServiceURL("http://127.0.0.1:" + std::to_string(front->port()) + "/");
    transport.SetCredentials(kAccount, "pw");
    std::vector<std::vector<int32_t>> categories;
    EXPECT_EQ(transport.ContentCheck(signaturesOf({"ham", "spam", "x"}), 0, categories), kKivoSuccess);
    EXPECT_EQ(categories, (std::vector<std::vector<int32_t>>{{}, {4}, {}}));
    EXPECT_EQ(transport.GetTime(), kKivoSuccess);
    // Setting credentials drops the digest context, so the first of the three refusals that follow
    // answers a request without Authorization.
    transport.SetCredentials(kAccount, "wrong");
    EXPECT_EQ(transport.GetTime(), kKivoAuthenticationFailed);
    front->stop();
    // The second call carried its Authorization at once (no 401 for it);
    // the wrong password ended after three requests.
    EXPECT_EQ(front->statuses(), (std::vector<int>{401, 200, 200, 401, 401, 401}));
}
