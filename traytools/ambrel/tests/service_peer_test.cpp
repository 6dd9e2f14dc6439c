// Ambrel's core on the real HTTP layer against the address service's
// stand-in on loopback, directly and through tinyproxy.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/inet/http.h"
#include "platform/inet/tests/http_peer.h"
#include "platform/testing/testing.h"
#include "platform/text/cp1252.h"
#include "platform/threads/ui_invoker.h"
#include "traytools/ambrel/protocol.h"
#include "traytools/ambrel/tests/address_service_peer.h"
#include "traytools/ambrel/tests/core_fixture.h"
#include "traytools/common/text.h"

using namespace ambrel_testing;
using namespace std::chrono_literals;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

namespace {

using ambrel_testing::Main;
using ambrel_testing::Password;

// Drives the core over the real curl transfer. The two proxies and their start error belong to the
// whole suite, while the service, the invoker and both transfers are made anew for each test, so
// what the service recorded starts empty each time.
class ServicePeerTest : public CoreOn<platform::inet::HttpTransfer> {
  protected:
    // libcurl takes proxies and proxy exceptions from these environment variables. A no_proxy
    // entry for loopback on the build machine would let the proxy test go round its proxy.
    static void SetUpTestSuite() {
        for (const char* v : {"no_proxy", "NO_PROXY", "http_proxy", "https_proxy", "all_proxy",
                              "HTTPS_PROXY", "ALL_PROXY"})
            ::unsetenv(v);
        proxy_ = http_peer::Tinyproxy::start(&why_).release();
        // The second proxy is started only if the first one runs, so a non-null authProxy_ vouches
        // for both. SetUp relies on that and tests this one pointer.
        if (proxy_) authProxy_ = http_peer::Tinyproxy::start(&why_, "bob", "s3cret").release();
    }
    static void TearDownTestSuite() {
        delete authProxy_;
        delete proxy_;
        authProxy_ = proxy_ = nullptr;
    }
    platform::inet::HttpTransfer& transfer() override { return *curl_; }
    void SetUp() override {
        if (!authProxy_) GTEST_SKIP() << "peers did not start: " << why_;
        std::string why;
        if (!service_.start(&why)) GTEST_SKIP() << why;
        CoreOn::SetUp();
        // The core takes its base address from this setting, so the service has to be started
        // before its URL can be stored here.
        traytools::SaveAppSetting(keys::ServiceUrl, service_.url());
        view_.mainAddress = Main;
        view_.password = Password;
        view_.domain = ServiceDomains[0];
    }

    // Runs UI work until the requests started so far, and those their
    // replies start, have been handled.
    void settle() {
        // Both questions are needed: RequestRunning can already be false while the transfer is
        // still out, as the test with the held reply shows.
        ASSERT_TRUE(
            invoker_.pumpUntil([&] { return !curl_->executing() && !core_->RequestRunning(); },
                               platform::threads::UiInvoker::Clock::now() + 60s));
    }
    // What the service received: one line per request, tab-separated.
    std::vector<std::string> received() {
        // Uses control_, not curl_, so that asking works while the core's own request is held and
        // does not count as that transfer executing. Control requests are not listed themselves:
        // the proxy test asks repeatedly and the count stays at one.
        platform::inet::HttpRequest r;
        r.url = service_.url() + "/_control/requests";
        r.access = platform::inet::HttpAccess::Direct;
        const auto result = control_->get(r);
        EXPECT_TRUE(result.completed) << result.errorText;
        std::vector<std::string> lines;
        std::istringstream in(result.body);
        // getline yields no empty last entry for a trailing newline, and an empty body gives an
        // empty vector, so size() is the number of requests.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void control(const std::string& what) {
        platform::inet::HttpRequest r;
        r.url = service_.url() + "/_control/" + what;
        r.access = platform::inet::HttpAccess::Direct;
        const auto result = control_->get(r);
        ASSERT_TRUE(result.completed) << what << ": " << result.errorText;
    }
    // Only fills the boxes; the next request picks them up. With login false the name and password
    // still stand in the boxes, so it is the tick alone that decides whether they are used.
    void useProxy(const http_peer::Tinyproxy& proxy, bool login, const std::string& password) {
        view_.proxy = true;
        view_.proxyName = "127.0.0.1";
        view_.proxyPort = std::to_string(proxy.port());
        view_.login = login;
        view_.loginName = "bob";
        view_.loginPassword = password;
    }

    static inline http_peer::Tinyproxy* proxy_ = nullptr;
    static inline http_peer::Tinyproxy* authProxy_ = nullptr;
    static inline std::string why_;
    ambrel_testing::AddressService service_;
    // Declared before the two transfers that are built on it, so it is destroyed after them.
    platform::threads::TestUiInvoker invoker_;
    std::unique_ptr<platform::inet::HttpTransfer> curl_ =
        platform::inet::makeCurlHttpTransfer(invoker_);
    std::unique_ptr<platform::inet::HttpTransfer> control_ =
        platform::inet::makeCurlHttpTransfer(invoker_);
};

}  // namespace

// The steps build on one another at the service: the address added first is listed, dated and then
// refused deletion, so their order cannot be changed freely.
TEST_F(ServicePeerTest, TheWholeRoadWithTheProtocolLogOn) {
    // Switched on before the first request, so that the log examined at the end covers the whole
    // session.
    core_->ProtocolLogOn = true;
    const std::string fresh = std::string("einkauf@") + ServiceDomains[0];
    const std::string old = std::string("alt@") + ServiceDomains[0];

    // Log on and read the report.
    core_->WantedPage = 5;
    core_->RequestAuth();
    settle();
    ASSERT_TRUE(core_->Account().LoggedIn) << view_.accountReport;
    EXPECT_NE(view_.accountReport.find("Test-Account mit 1 aktiven und 5 freien Adressen"),
              std::string::npos);
    EXPECT_NE(view_.accountReport.find("News und Anwender-Infos:\r\nNeue Domain!\r\nMehr bald."),
              std::string::npos);

    // Add an address.
    view_.localPart = "einkauf";
    core_->RequestAddAddress();
    settle();
    EXPECT_EQ(view_.lastStatus(), "Neue Adresse angelegt.");
    EXPECT_EQ(desktop_.clipboard.text, fresh);
    EXPECT_EQ(hint_.shown.size(), 1u);

    // List it and re-date it.
    core_->RequestChangeList();
    settle();
    // The new address was created without an expiry date and therefore shows "(kein)"; the other
    // one was at the service from the start.
    EXPECT_EQ(view_.changeList, (std::vector<AddressEntry>{{old, "01.01.30"}, {fresh, "(kein)"}}));
    view_.selectedChange = fresh;
    view_.changeCalendar = "24.12.27";
    core_->RequestSetExpiry(true);
    settle();
    // The test asks only for the new date. The changed list shows that the core fetched it again
    // by itself, which settle() waits for as a follow-up request.
    EXPECT_EQ(view_.changeList,
              (std::vector<AddressEntry>{{old, "01.01.30"}, {fresh, "24.12.27"}}));
    EXPECT_EQ(view_.lastStatus(), "Liste erneuert.");

    // Delete both: the one created a moment ago is refused and reported.
    view_.checkedDeletes = {old, fresh};
    // A box is announced before the call that raises it, and verifyAllShown then proves that it
    // came.
    desktop_.boxes.expect(MsgIcon::Information,
                          "Die folgenden Adressen konnten noch nicht gelöscht werden,\rda sie "
                          "gerade eben erst angelegt wurden. Bitte warten Sie\rein paar Sekunden "
                          "und versuchen Sie es dann erneut.\r\r" +
                              fresh + "\r");
    // One call works through both ticked addresses, since each reply starts the next request.
    core_->DeleteNextCheckedAddress();
    settle();
    desktop_.boxes.verifyAllShown();
    EXPECT_EQ(view_.deleteList, (std::vector<AddressEntry>{{fresh, "24.12.27"}}));

    // A test account cannot move: the question, answered No.
    core_->Account().NewMainAddress = "neu@example.net";
    desktop_.boxes.expect(MsgIcon::Question, ResultCodeText(700, 0), MsgResult::No);
    core_->RequestMoveAccount();
    settle();
    desktop_.boxes.verifyAllShown();

    // Request a new password (the box is emptied).
    core_->RequestPassword();
    settle();
    EXPECT_EQ(view_.lastStatus(), "Passwort wurde angefordert.");
    EXPECT_EQ(view_.password, "");

    // The password arrived intact at every request that carries one.
    const auto lines = received();
    // Only the first two lines and the last are pinned. What lies between has just a lower bound,
    // so one more list request would not break the test.
    ASSERT_GE(lines.size(), 9u);
    // An empty "via=" means the request came directly; through a proxy the line contains
    // "suite-proxy".
    EXPECT_EQ(lines[0], "auth\t" + Main + "\t" + Password + "\tvia=");
    EXPECT_EQ(lines[1], "add\t" + Main + "\t" + Password + "\teinkauf\t" + ServiceDomains[0] +
                            "\t" + Main + "\tvia=");
    EXPECT_EQ(lines.back(), "reqpw\t" + Main + "\tvia=");

    // The log holds neither marker nor the password in any form.
    const std::string log =
        platform::testing::ReadFile(traytools::AppDataFolder() / "Application.log");
    // These finds prove that traffic was logged and that tags stand where the markers were.
    // Without them an empty log would pass the search for secrets below.
    EXPECT_NE(log.find("\tOUT\t"), std::string::npos);
    EXPECT_NE(log.find("<QSIG>"), std::string::npos);
    EXPECT_NE(log.find("<RSIG>"), std::string::npos);
    for (const std::string& secret :
         {std::string(RequestMarker), std::string(ResponseMarker), std::string("p&ss"),
          EncodeRequestValue(Password), platform::text::utf8ToCp1252(Password)})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// The proxy was started with the password "s3cret" but the box holds it with a blank on either
// side, so the first logon succeeds only if the request drops the blanks.
TEST_F(ServicePeerTest, LogOnThroughAProxy) {
    // With the proxy's logon.
    useProxy(*authProxy_, true, " s3cret ");
    core_->WantedPage = 5;
    core_->RequestAuth();
    settle();
    EXPECT_TRUE(core_->Account().LoggedIn);
    auto lines = received();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("suite-proxy"), std::string::npos) << lines[0];

    // A wrong proxy password: the proxy's refusal in the communication box
    // (tinyproxy answers a wrong logon with 401 and a missing one with 407).
    view_.loginPassword = "falsch";
    desktop_.boxes.expect(MsgIcon::Error, communication("401: Unauthorized"));
    core_->RequestAuth();
    settle();
    desktop_.boxes.verifyAllShown();
    // Still the one request from before: the proxy refused the second attempt itself, and the
    // service did not see it.
    EXPECT_EQ(received().size(), 1u);

    // The login box unticked: no credentials go to the proxy.
    view_.login = false;
    desktop_.boxes.expect(MsgIcon::Error, communication("407: Proxy Authentication Required"));
    core_->RequestAuth();
    settle();
    desktop_.boxes.verifyAllShown();
    useProxy(*proxy_, false, "");
    core_->RequestAuth();
    settle();
    lines = received();
    // Four attempts, two arrivals: the 401 and the 407 ended at the proxy, so the second line
    // belongs to the proxy without a logon.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("suite-proxy"), std::string::npos) << lines[1];
}

TEST_F(ServicePeerTest, AReplyAfterTheStatusGaveUpIsStillHandled) {
    control("hold");
    core_->WantedPage = 5;
    core_->RequestAuth();
    // The ticks may start only when the request has reached the service, so that the status gives
    // up on a request that is really out.
    ASSERT_TRUE(invoker_.pumpUntil([&] { return received().size() == 1; },
                                   platform::threads::UiInvoker::Clock::now() + 30s));
    // The form ticks once a second, so thirty calls stand for half a minute without waiting for
    // it.
    for (int i = 0; i < 30; ++i) core_->Tick();
    EXPECT_EQ(view_.lastStatus(), "Keine Verbindung ...");
    // The two questions part here: the status no longer waits, yet the transfer still occupies the
    // core until its reply comes.
    EXPECT_FALSE(core_->RequestRunning());
    EXPECT_TRUE(core_->RequestBusy());
    control("release");
    ASSERT_TRUE(invoker_.pumpUntil([&] { return core_->Account().LoggedIn; },
                                   platform::threads::UiInvoker::Clock::now() + 30s));
    EXPECT_EQ(view_.pages.back(), 5);
}

// The marker is compared letter by letter with its case, so the upper-case form counts as a
// missing marker although a code and a text follow it.
TEST_F(ServicePeerTest, ARawReplyWithTheMarkerInOtherLettersIsIncomplete) {
    std::string marker = ResponseMarker;
    for (char& c : marker) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    control("raw?" + marker + ":0:x");
    desktop_.boxes.expect(
        MsgIcon::Error,
        communication("Unvollständige Daten auf Anfrage an den Ambrel-Server erhalten."));
    core_->RequestAuth();
    settle();
    desktop_.boxes.verifyAllShown();
}
