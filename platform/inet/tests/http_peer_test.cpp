// HTTP transfers against nginx, tinyproxy and TLS on loopback.
#include "platform/inet/tests/http_peer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/inet/http.h"
#include "platform/inet/http_call.h"
#include "platform/threads/ui_invoker.h"

using namespace platform::inet;
using namespace std::chrono_literals;

namespace {

// Starts nginx and two tinyproxy instances on loopback once per suite, then lets each test fetch
// from them through its own invoker and transfer. The peers sit in static members, so the tests
// share them and must leave them as they found them; SetUp skips a test when the peers are not
// there.
class HttpPeerTest : public ::testing::Test {
  protected:
    // The proxy variables go first because libcurl reads them from the environment, and one left
    // set on the host would change the route of requests that expect to be direct. GoogleTest runs
    // this again for the derived suite, which fills the same static pointers with its own peers.
    static void SetUpTestSuite() {
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
        ::unsetenv("http_proxy");
        ::unsetenv("https_proxy");
        ::unsetenv("all_proxy");
        ::unsetenv("HTTPS_PROXY");
        ::unsetenv("ALL_PROXY");
        certDir_ = new http_peer::TempDir("http-certs");
        // The chain runs from certificates to nginx, the open proxy and the proxy with a logon.
        // Each step tests the pointer of the step before it, and why_ takes the reason of a failed
        // start for SetUp to print.
        certs_ = http_peer::TestCertificates::make(certDir_->path(), &why_).release();
        if (certs_) nginx_ = http_peer::Nginx::start(&why_, certs_).release();
        if (nginx_) proxy_ = http_peer::Tinyproxy::start(&why_).release();
        if (proxy_) authProxy_ = http_peer::Tinyproxy::start(&why_, "alice", "pa55word").release();
        if (nginx_) {
            std::string big(300 * 1024, '\0');
            // Multiplying by 7 alone would repeat every 256 bytes, so i / 251 shifts the pattern
            // as it goes: byte 0 is 0, while byte 256 is 1792 + 1 = 1793, cut to 1. A lost,
            // doubled or swapped block therefore shows up when the body is compared.
            for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
            http_peer::writeText(nginx_->docs() / "big.bin", big);
            bigBody_ = big;
        }
    }
    static void TearDownTestSuite() {
        // Reverse order of creation, so nginx goes before the certificates it was started with,
        // and those before the directory that holds them. Deleting a null pointer does nothing, so
        // a chain that stopped early needs no extra checks.
        delete authProxy_;
        delete proxy_;
        delete nginx_;
        delete certs_;
        delete certDir_;
    }
    void SetUp() override {
        // authProxy_ is the last link of the start chain, so testing it alone covers the others. A
        // machine without the peers skips these tests instead of failing them.
        if (!authProxy_) GTEST_SKIP() << "peers did not start: " << why_;
    }

    // Direct is the default, so a test that wants a proxy has to say so. The limits are wide
    // enough that a slow machine does not turn a loopback transfer into a time-out.
    HttpRequest request(const std::string& url, HttpAccess access = HttpAccess::Direct) {
        HttpRequest r;
        r.url = url;
        r.access = access;
        r.connectTimeout = 10s;
        r.transferTimeout = 30s;
        return r;
    }
    std::string tlsUrl(const std::string& host, const std::string& path) {
        return "https://" + host + ":" + std::to_string(nginx_->tlsPort()) + path;
    }

    platform::threads::TestUiInvoker invoker_;
    // Declared after invoker_, so it is built after it and destroyed before it; the transfer is
    // handed that invoker and must not outlive it.
    std::unique_ptr<HttpTransfer> http_ = makeCurlHttpTransfer(invoker_);

    static inline http_peer::TempDir* certDir_ = nullptr;
    static inline http_peer::TestCertificates* certs_ = nullptr;
    static inline http_peer::Nginx* nginx_ = nullptr;
    static inline http_peer::Tinyproxy* proxy_ = nullptr;
    static inline http_peer::Tinyproxy* authProxy_ = nullptr;
    static inline std::string why_;
    static inline std::string bigBody_;
};

TEST_F(HttpPeerTest, RepliesArriveWholeWithStatusAndReason) {
    HttpResult ip = http_->get(request(nginx_->url("/ip")));
    ASSERT_TRUE(ip.completed) << ip.errorText;
    EXPECT_EQ(ip.status, 200);
    EXPECT_EQ(ip.reason, "OK");
    EXPECT_EQ(ip.body, "127.0.0.1");

    HttpResult big = http_->get(request(nginx_->url("/big")));
    ASSERT_TRUE(big.completed) << big.errorText;
    // The size is compared first so that a short body reports its length. The contents go through
    // EXPECT_TRUE, because EXPECT_EQ would print 300 KB of binary on a mismatch.
    EXPECT_EQ(big.body.size(), bigBody_.size());
    EXPECT_TRUE(big.body == bigBody_);

    // The final body is the one /ip gives, so the transfer followed the redirect by itself,
    // without being asked to.
    HttpResult redirected = http_->get(request(nginx_->url("/redirect")));
    ASSERT_TRUE(redirected.completed) << redirected.errorText;
    EXPECT_EQ(redirected.body, "127.0.0.1");
}

TEST_F(HttpPeerTest, ErrorStatusesFailWithStatusAndReason) {
    struct Case {
        std::string path;
        uint32_t error;
        std::string text;
    } cases[] = {
        {"/missing", 404, "Not Found"},
        {"/error500", 500, "Internal Server Error"},
        // More than five redirects.
        {"/redirect-loop", inet_error::InvalidServerResponse, ""},
    };
    // For this transfer an HTTP error status is a failure: the status becomes the error code and
    // the reason phrase its text, so /missing gives 404 and "Not Found". The redirect loop has no
    // such status to report and ends with an inet_error value.
    for (const auto& c : cases) {
        HttpResult r = http_->get(request(nginx_->url(c.path)));
        EXPECT_FALSE(r.completed) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
        // An empty text in the table means that the message is not checked, not that it must be
        // empty.
        if (!c.text.empty()) {
            EXPECT_EQ(r.errorText, c.text) << c.path;
        }
        // The page a server sends along with an error status is not passed on to the caller.
        EXPECT_TRUE(r.body.empty()) << c.path;
    }
}

TEST_F(HttpPeerTest, LargestBodyIsEnforced) {
    HttpRequest r = request(nginx_->url("/big"));
    // The file has 307200 bytes and the limit is 102400, so the transfer must fail as a whole.
    // HttpCall treats the same case differently: it hands over the first part and marks it as cut.
    r.maxBodyBytes = 100 * 1024;
    HttpResult result = http_->get(r);
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.error, inet_error::InvalidServerResponse);
}

TEST_F(HttpPeerTest, NamedProxyCarriesTheRequestAndItsLogon) {
    // The body of /via shows the route taken: it contains "suite-proxy" when the request came
    // through a proxy and is empty when it came directly.
    const std::string via = nginx_->url("/via");
    HttpRequest plain = request(via, HttpAccess::NamedProxy);
    plain.proxy = proxy_->hostPort();
    HttpResult r = http_->get(plain);
    ASSERT_TRUE(r.completed) << r.errorText;
    EXPECT_NE(r.body.find("suite-proxy"), std::string::npos) << r.body;

    HttpRequest logon = request(via, HttpAccess::NamedProxy);
    logon.proxy = authProxy_->hostPort();
    logon.proxyUser = "alice";
    logon.proxyPassword = "pa55word";
    r = http_->get(logon);
    ASSERT_TRUE(r.completed) << r.error << " " << r.errorText;
    EXPECT_NE(r.body.find("suite-proxy"), std::string::npos) << r.body;

    // The first round sends a known user with a bad password. The second clears the user as well,
    // so it covers a request without any logon.
    for (const std::string password : {"wrong", ""}) {
        logon.proxyPassword = password;
        logon.proxyUser = password.empty() ? "" : "alice";
        r = http_->get(logon);
        EXPECT_FALSE(r.completed);
        // tinyproxy refuses a plain request's logon with 401, others use 407.
        EXPECT_TRUE(r.error == 407u || r.error == 401u) << r.error;
        // The expected text follows whichever status came back, so code and reason must belong
        // together.
        EXPECT_EQ(r.errorText, r.error == 407u ? "Proxy Authentication Required" : "Unauthorized");
    }
}

TEST_F(HttpPeerTest, SystemAccessHonoursTheProxyVariableAndDirectIgnoresIt) {
    const std::string proxyVar = "http://" + proxy_->hostPort();
    ::setenv("http_proxy", proxyVar.c_str(), 1);
    // Both requests use the same URL while the variable is set, so the access mode is the only
    // thing that can make their routes differ.
    HttpResult direct = http_->get(request(nginx_->url("/via"), HttpAccess::Direct));
    HttpResult system = http_->get(request(nginx_->url("/via"), HttpAccess::System));
    ::unsetenv("http_proxy");
    // The results are checked only after the variable is removed. A failing ASSERT leaves the test
    // at once and would otherwise leave the proxy set for the tests that follow.
    ASSERT_TRUE(direct.completed) << direct.errorText;
    ASSERT_TRUE(system.completed) << system.errorText;
    EXPECT_EQ(direct.body, "");
    EXPECT_NE(system.body.find("suite-proxy"), std::string::npos) << system.body;
}

TEST_F(HttpPeerTest, TlsIsVerifiedAgainstTheGivenAuthority) {
    HttpRequest trusted = request(tlsUrl("localhost", "/ip"));
    trusted.caFile = certs_->caFile.string();
    HttpResult ok = http_->get(trusted);
    ASSERT_TRUE(ok.completed) << ok.errorText;
    EXPECT_EQ(ok.body, "127.0.0.1");

    // Same server and same name, but without caFile: the suite's own authority is then unknown and
    // the certificate has to be refused.
    HttpResult unknownAuthority = http_->get(request(tlsUrl("localhost", "/ip")));
    EXPECT_EQ(unknownAuthority.error, inet_error::InvalidCertificateAuthority);

    HttpRequest wrongName = request(tlsUrl("127.0.0.1", "/ip"));
    wrongName.caFile = certs_->caFile.string();
    // Here the authority is known but the certificate does not cover 127.0.0.1. A wrong name is
    // reported with the same code as an unknown authority, so callers cannot tell the two apart by
    // the code.
    EXPECT_EQ(http_->get(wrongName).error, inet_error::InvalidCertificateAuthority);
}

TEST_F(HttpPeerTest, RedirectFromHttpsDownToHttpIsRefused) {
    HttpRequest r = request(tlsUrl("localhost", "/down"));
    // With the authority given, the TLS part succeeds and the redirect is what fails. The expected
    // code confirms this, since a certificate problem would give InvalidCertificateAuthority.
    r.caFile = certs_->caFile.string();
    HttpResult result = http_->get(r);
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.error, inet_error::InvalidServerResponse);
}

// --- the blocking call any thread may make -------------------------------------------------

class HttpCallPeerTest : public HttpPeerTest {
  protected:
    // Uses the same limits as request(), but builds the request type of HttpCall, which blocks its
    // caller and needs no invoker.
    static HttpCallRequest call(const std::string& url) {
        HttpCallRequest r;
        r.url = url;
        r.connectTimeout = 10s;
        r.transferTimeout = 30s;
        return r;
    }
    HttpCall http;
};

TEST_F(HttpCallPeerTest, MethodHeadersAndBodyGoOutAndTheAnswerComesBackWhole) {
    HttpCallRequest post = call(nginx_->url("/echo"));
    post.method = "POST";
    post.headers = {{"X-Probe", "probe-value"}, {"Content-Type", "text/xml"}};
    post.body = "hello";
    HttpCallResult r = http.perform(post);
    ASSERT_TRUE(r.transported) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.reason, "OK");
    // The answer is built from what the server received: the method, the value of X-Probe and the
    // body length, 5 for "hello". One comparison thus proves that all three went out.
    EXPECT_EQ(r.body, "POST probe-value 5");
    EXPECT_EQ(r.headerValues("x-answer"), std::vector<std::string>{"two"});

    HttpCallResult big = http.perform(call(nginx_->url("/big")));
    ASSERT_TRUE(big.transported) << big.error;
    EXPECT_TRUE(big.body == bigBody_);

    // An error status is an answer like any other.
    HttpCallResult missing = http.perform(call(nginx_->url("/error500")));
    ASSERT_TRUE(missing.transported) << missing.error;
    EXPECT_EQ(missing.status, 500);
}

TEST_F(HttpCallPeerTest, RedirectsAreFollowedOnlyWhenAsked) {
    // followRedirects keeps its default here, so the 302 itself is the answer and its Location
    // header can be read.
    HttpCallRequest r = call(nginx_->url("/redirect"));
    HttpCallResult first = http.perform(r);
    ASSERT_TRUE(first.transported) << first.error;
    EXPECT_EQ(first.status, 302);
    // This must be an ASSERT, because the next line reads element 0 and would go out of bounds on
    // an empty list.
    ASSERT_EQ(first.headerValues("Location").size(), 1u);
    EXPECT_NE(first.headerValues("Location")[0].find("/ip"), std::string::npos);
    r.followRedirects = true;
    HttpCallResult followed = http.perform(r);
    ASSERT_TRUE(followed.transported) << followed.error;
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "127.0.0.1");
}

// The server answered: its status counts, and the body is read up to the
// largest the caller takes.
TEST_F(HttpCallPeerTest, ABodyPastTheLargestIsCutAndTheAnswerStillCounts) {
    HttpCallRequest r = call(nginx_->url("/big"));
    r.maxBodyBytes = 100 * 1024;
    HttpCallResult result = http.perform(r);
    EXPECT_TRUE(result.transported) << result.error;
    EXPECT_TRUE(result.bodyCut);
    EXPECT_EQ(result.status, 200);
    // What is kept must be exactly the first 102400 of the 307200 bytes, neither fewer nor a few
    // more from the last chunk received.
    EXPECT_EQ(result.body, bigBody_.substr(0, r.maxBodyBytes));
    r.maxBodyBytes = bigBody_.size();  // exactly the largest is whole
    result = http.perform(r);
    EXPECT_TRUE(result.transported);
    EXPECT_FALSE(result.bodyCut);
    EXPECT_EQ(result.body, bigBody_);
}

TEST_F(HttpCallPeerTest, TheNamedProxyCarriesTheCallAndNoProxyIgnoresTheEnvironment) {
    HttpCallRequest viaProxy = call(nginx_->url("/via"));
    viaProxy.proxyHost = "127.0.0.1";
    viaProxy.proxyPort = authProxy_->port();
    viaProxy.proxyUser = "alice";
    viaProxy.proxyPassword = "pa55word";
    HttpCallResult r = http.perform(viaProxy);
    ASSERT_TRUE(r.transported) << r.error;
    EXPECT_NE(r.body.find("suite-proxy"), std::string::npos) << r.body;

    viaProxy.proxyPassword = "wrong";
    r = http.perform(viaProxy);
    // A refused logon still counts as transported, because the proxy did answer; the refusal is
    // found in status. HttpTransfer reports the same case as a failure.
    ASSERT_TRUE(r.transported) << r.error;
    EXPECT_TRUE(r.status == 407 || r.status == 401) << r.status;

    const std::string proxyVar = "http://" + proxy_->hostPort();
    ::setenv("http_proxy", proxyVar.c_str(), 1);
    // This request names no proxy. An empty body from /via shows that HttpCall did not pick one up
    // from the variable set above.
    HttpCallResult direct = http.perform(call(nginx_->url("/via")));
    ::unsetenv("http_proxy");
    ASSERT_TRUE(direct.transported) << direct.error;
    EXPECT_EQ(direct.body, "");
}

TEST_F(HttpCallPeerTest, TlsIsVerifiedAndABadCertificateIsRefused) {
    HttpCallRequest trusted = call(tlsUrl("localhost", "/ip"));
    trusted.caFile = certs_->caFile.string();
    HttpCallResult ok = http.perform(trusted);
    ASSERT_TRUE(ok.transported) << ok.error;
    EXPECT_EQ(ok.body, "127.0.0.1");

    HttpCallRequest unknownAuthority = call(tlsUrl("localhost", "/ip"));
    HttpCallRequest wrongName = call(tlsUrl("127.0.0.1", "/ip"));
    wrongName.caFile = certs_->caFile.string();
    // Both calls fail before any HTTP answer exists, so status stays 0 and the body empty, and
    // only error says what happened.
    for (const auto& r : {unknownAuthority, wrongName}) {
        HttpCallResult refused = http.perform(r);
        EXPECT_FALSE(refused.transported) << r.url;
        EXPECT_EQ(refused.status, 0) << r.url;
        EXPECT_TRUE(refused.body.empty()) << r.url;
        EXPECT_FALSE(refused.error.empty()) << r.url;
    }
}

}  // namespace
