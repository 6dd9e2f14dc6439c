// The HTTPMail session against the fake HTTPMail service: the check, the
// requested work, the error tables, a hostile service and shutdown.
#include "quorvane/sessions/hotmail.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/inet/tests/http_peer.h"
#include "platform/net/tests/peers.h"
#include "platform/testing/dnsmasq.h"
#include "quorvane/sessions/tests/httpmail_peer.h"
#include "quorvane/sessions/tests/session_fixture.h"

using namespace quorvane;
using session_peers::HttpMailFake;

namespace {

constexpr const char* kUser = "alice@hotmail.com";

// Filled by the handlers that Make sets. A test that runs several sessions assigns {} before each
// one, which also clears ended; otherwise the next RunToEnd would return without waiting.
struct Events {
    std::vector<TMailSessionMessageInfoArray> lists;
    std::map<std::string, std::vector<std::string>> downloaded;  // UIDL: lines
    std::vector<std::string> deleted;
    std::vector<TMailSessionErrorInfo> errors;
    bool ended = false;
};

// Writes three header lines, the empty one included, then the numbered body lines, so a whole
// message has 3 + bodyLines lines. mail("small", 10) is 48 bytes of header and 81 of body, 129 in
// all.
std::string mail(const std::string& subject, int bodyLines) {
    std::string m = "From: Ann <ann@friends.test>\r\nSubject: " + subject + "\r\n\r\n";
    for (int i = 1; i <= bodyLines; ++i) m += "line " + std::to_string(i) + "\r\n";
    return m;
}

// A message entry of the fake's configuration.
std::string entry(const std::string& id, const std::string& text) {
    // Only CR and LF are escaped for the JSON string; text with a quote or a backslash would break
    // the configuration.
    std::string escaped;
    for (char c : text) {
        if (c == '\r')
            escaped += "\\r";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return R"({"id": ")" + id + R"(", "text": ")" + escaped + R"("})";
}

class HotmailSession : public session_peers::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        RegisterHotmailSessionClass();
        std::string why;
        if (!fake.start(kUser, "pw", &why)) GTEST_SKIP() << why;
        SetEndpoint(fake.url());
    }
    // The order matters: the sessions must be gone before the settings are reset and the fixture
    // dies, since the settings point at random and the handlers write to events.
    void TearDown() override {
        fake.release();
        // Sessions free themselves through this test's invoker.
        EXPECT_TRUE(WaitForMailSessionsToEnd(
            std::chrono::seconds(30), [this] { invoker_->pumpFor(std::chrono::milliseconds(1)); }));
        SetHTTPMailSettings({});
        SessionTest::TearDown();
    }
    // Both endpoints get the same address, so an account with MSNHotmail set reaches the same
    // fake. The settings hold a pointer to this fixture's random until TearDown replaces them.
    void SetEndpoint(const std::string& url) {
        THTTPMailSettings s;
        s.HotmailEndpoint = s.MSNHotmailEndpoint = url;
        s.Random = &random;
        SetHTTPMailSettings(s);
    }
    TMailSessionHotmailAccountInfo Account(const std::string& password = "pw") {
        TMailSessionHotmailAccountInfo a;
        a.UserName = kUser;
        a.Password = password;
        a.AccountKey = "web";
        a.DisplayName = "web mail";
        return a;
    }
    // The handlers capture the fixture and write to events without a lock, so they have to run on
    // the thread that pumps and reads.
    std::shared_ptr<TMailSessionHotmail> Make(const TMailSessionHotmailAccountInfo& account) {
        auto s = TMailSession::New<TMailSessionHotmail>(&account);
        s->SetOnMessageList([this](TMailSession&, TMailSessionAccountInfo&,
                                   const TMailSessionMessageInfoArray& list) {
            events.lists.push_back(list);
        });
        s->SetOnMessageDownloaded([this](TMailSession&, TMailSessionAccountInfo&,
                                         const std::vector<std::string>& lines,
                                         const TMailSessionMessageInfo& info) {
            // Downloads carry message number 1 whatever their place in the listing; the UIDL tells
            // them apart.
            EXPECT_EQ(info.MsgNum, 1);
            events.downloaded[info.UIDL] = lines;
        });
        s->SetOnMessageDeleted([this](TMailSession&, TMailSessionAccountInfo&,
                                      const std::string& uidl, const std::string&, int) {
            events.deleted.push_back(uidl);
        });
        s->OnError = [this](TMailSession&, TMailSessionAccountInfo&, const TMailSessionErrorInfo& e) {
            events.errors.push_back(e);
        };
        s->OnTerminate = [this](TMailSession&) { events.ended = true; };
        return s;
    }
    // Starts the session and waits for its end.
    void RunToEnd(const std::shared_ptr<TMailSessionHotmail>& s) {
        // Work must be queued before this. A failed assertion below leaves only this helper, and
        // the calling test goes on.
        s->Start();
        ASSERT_TRUE(PumpUntil([&] { return events.ended; })) << fake.log();
    }
    std::vector<int> ErrorCodes() const {
        std::vector<int> codes;
        for (const auto& e : events.errors) codes.push_back(e.Code);
        return codes;
    }

    HttpMailFake fake;
    platform::ports::FakeRandom random;
    Events events;
};

}  // namespace

TEST_F(HotmailSession, AnEmptyInboxGivesCheckDoneAndAnEmptyListing) {
    auto s = Make(Account());
    ASSERT_TRUE(s->CheckMail(20, 4000));
    RunToEnd(s);
    EXPECT_TRUE(s->GetCheckDone());
    ASSERT_EQ(events.lists.size(), 1u);
    EXPECT_TRUE(events.lists[0].empty());
    EXPECT_TRUE(events.errors.empty());
    EXPECT_FALSE(s->CheckMail(20, 4000));  // too late now
    EXPECT_FALSE(s->QueueDownloadByUIDL("x", 1));
    EXPECT_FALSE(s->QueueDeleteByUIDL("x"));
}

// A message within the limit comes whole, a larger one as its header and the first 3 body lines.
// With 4000, small (129 bytes) gives 13 lines and large (5940 bytes) gives 6; with -1 both give 6.
TEST_F(HotmailSession, TheSizeLimitChoosesTheWholeMessageOrItsTop) {
    const std::string small = mail("small", 10), large = mail("large", 600);
    fake.setConfig(R"({"messages": [)" + entry("M1", small) + ", " + entry("M2", large) + ", " +
                   entry("M3", small) + "]}");
    struct Row {
        int limit;
        size_t smallLines, largeLines;  // header lines included
    } rows[] = {{4000, 3 + 10, 3 + 3}, {-1, 3 + 3, 3 + 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.limit);
        events = {};
        auto s = Make(Account());
        ASSERT_TRUE(s->CheckMailExcept(3, row.limit, {"m3"}));  // known, in another case
        RunToEnd(s);
        ASSERT_EQ(events.lists.size(), 1u);
        // M3 is known and so not fetched, but the listing still names it. Each entry has message
        // number 1.
        EXPECT_EQ(events.lists[0],
                  (TMailSessionMessageInfoArray{{1, int(small.size()), "M1"},
                                                {1, int(large.size()), "M2"},
                                                {1, int(small.size()), "M3"}}));
        EXPECT_EQ(events.downloaded.size(), 2u);
        EXPECT_EQ(events.downloaded["M1"].size(), row.smallLines);
        EXPECT_EQ(events.downloaded["M2"].size(), row.largeLines);
        EXPECT_TRUE(s->GetCheckDone());
        EXPECT_TRUE(events.errors.empty());
    }
}

TEST_F(HotmailSession, KnownIdsFetchNothingAndTheDeletionsMoveTheMessages) {
    fake.setConfig(R"({"messages": [)" + entry("M1", mail("one", 2)) + ", " +
                   entry("M2", mail("two", 2)) + "]}");
    auto s = Make(Account());
    ASSERT_TRUE(s->CheckMailExcept(20, 4000, {"M1", "M2"}));
    ASSERT_TRUE(s->QueueDeleteByUIDL("M2"));
    ASSERT_TRUE(s->QueueDeleteByUIDL(""));  // skipped, counted
    RunToEnd(s);
    EXPECT_TRUE(events.downloaded.empty());
    // Known ids are weeded out before any GET is sent, not after.
    EXPECT_TRUE(fake.requestsWith({"\"method\": \"GET\""}).empty());
    EXPECT_EQ(events.deleted, std::vector<std::string>{"M2"});
    // Both queued deletions count, though only M2 raised an event and was moved.
    EXPECT_EQ(s->GetDeletedCount(), 2);
    EXPECT_NE(fake.config().find("\"moved\": [\"M2\"]"), std::string::npos) << fake.config();
}

// An explicit download needs no check: the session fetches by UIDL, and 5 lines asked of 50 give 3
// header lines and 5 body lines.
TEST_F(HotmailSession, ARequestedDownloadIsFetchedWithItsLines) {
    fake.setConfig(R"({"messages": [)" + entry("M1", mail("one", 50)) + "]}");
    auto s = Make(Account());
    ASSERT_TRUE(s->QueueDownloadByUIDL("M1", 5));
    RunToEnd(s);
    EXPECT_TRUE(events.lists.empty());  // no check asked
    ASSERT_EQ(events.downloaded.count("M1"), 1u);
    EXPECT_EQ(events.downloaded["M1"].size(), 3u + 5u);
    EXPECT_EQ(s->GetDownloadedCount(), 1);
    EXPECT_EQ(s->GetQueuedDownloadCount(), 0);
}

// A refused move is treated as handled: it goes to the log and the deleted count, not to the
// deleted event, and is not tried again.
TEST_F(HotmailSession, AMoveAnswered403FiresNoEventButCounts) {
    fake.setConfig(R"({"messages": [)" + entry("M1", mail("one", 2)) +
                   R"(], "status": {"move": 403}})");
    auto s = Make(Account());
    ASSERT_TRUE(s->QueueDeleteByUIDL("M1"));
    RunToEnd(s);
    EXPECT_TRUE(events.deleted.empty());
    EXPECT_EQ(s->GetDeletedCount(), 1);
    EXPECT_EQ(fake.requestsWith({"\"method\": \"MOVE\"", "\"status\": 403"}).size(), 1u);
    bool logged = false;
    for (const auto& line : ProgramLog.Lines())
        logged = logged || line.find("MOVE of M1 refused with status 403") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A 304 to the listing means nothing to report: there is neither a list event nor an error, and
// the queued deletion still runs.
TEST_F(HotmailSession, AListingAnswered304StillDeletes) {
    fake.setConfig(R"({"messages": [)" + entry("M1", mail("one", 2)) +
                   R"(], "status": {"list": 304}})");
    auto s = Make(Account());
    ASSERT_TRUE(s->CheckMail(20, 4000));
    ASSERT_TRUE(s->QueueDeleteByUIDL("M1"));
    RunToEnd(s);
    EXPECT_TRUE(events.lists.empty());
    EXPECT_TRUE(events.errors.empty());
    EXPECT_EQ(events.deleted, std::vector<std::string>{"M1"});
}

// The configured folder list names only the inbox. The session then ends with 2302 as its single
// error and raises no list event.
TEST_F(HotmailSession, AFolderListWithoutDeletedItemsGivesX341) {
    fake.setConfig(R"({"folders": {"inbox": ")" + fake.url("/folders/inbox/") + R"("}})");
    auto s = Make(Account());
    ASSERT_TRUE(s->CheckMail(20, 4000));
    RunToEnd(s);
    ASSERT_EQ(ErrorCodes(), std::vector<int>{2302});
    EXPECT_EQ(events.errors[0].Message, "X341");
    EXPECT_TRUE(events.lists.empty());
}

// Each row is one failed logon: a wrong password gives 2301, a forced HTTP status gives 2300 with
// that status as the reply. The flag is 1 in the rows whose text ends with the HTTP error code.
TEST_F(HotmailSession, TheLogonTable) {
    struct Row {
        const char* name;
        std::string password;
        int status;  // 0: none forced
        std::string user;
        bool msn;
        int code;
        std::string text;
        int reply;
        uint8_t flag;
    } rows[] = {
        {"refused", "wrong", 0, kUser, false, 2301, "Bad username or password.", 0, 0},
        {"403", "pw", 403, kUser, false, 2300,
         "Could not log into hotmail, access was forbidden: HTTP call failed with error code 403.",
         403, 1},
        {"500", "pw", 500, kUser, false, 2300,
         "Could not log into hotmail due to an unexpected internal server error, check that the "
         "proxy settings for this account are correct.",
         500, 0},
        {"503", "pw", 503, "bob@example.test", false, 2300,
         "Could not log into hotmail (server replied 'service unavailable')", 503, 0},
        {"503, MSN account with a Hotmail address", "pw", 503, "Bob@HotMail.com", true, 2300,
         "Could not log into Hotmail (service unavailable), try changing the account server from "
         "'MSN Hotmail' to 'Hotmail'.",
         503, 0},
        {"503, Hotmail account with an MSN address", "pw", 503, "bob@msn.com", false, 2300,
         "Could not log into Hotmail (service unavailable), try changing the account server from "
         "'Hotmail' to 'MSN Hotmail'.",
         503, 0},
        {"another status", "pw", 418, kUser, false, 2300,
         "Could not log into Hotmail: HTTP call failed with error code 418.", 418, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events = {};
        // Status 0 configures nothing, so the wrong password itself brings the refusal.
        fake.setConfig(row.status ? R"({"status": {"login": )" + std::to_string(row.status) + "}}"
                                  : std::string("{}"));
        auto account = Account(row.password);
        // With a forced status the logon fails whatever the account name is, so a row may use an
        // address the fake wasn't started with.
        if (row.status) account.UserName = row.user;
        account.MSNHotmail = row.msn;
        auto s = Make(account);
        ASSERT_TRUE(s->CheckMail(20, 4000));
        RunToEnd(s);
        // One error only: a failed logon is not followed by the 2000 that ends the failing rows of
        // TheConnectTable.
        ASSERT_EQ(events.errors.size(), 1u) << ::testing::PrintToString(ErrorCodes());
        EXPECT_EQ(events.errors[0].Code, row.code);
        EXPECT_EQ(events.errors[0].Message, row.text);
        EXPECT_EQ(events.errors[0].ExtendedCode, row.reply);
        EXPECT_EQ(events.errors[0].Secondary, row.flag);
    }
}

// The logon takes 0.2 and the rest share 0.8 by weight: 40 for the listing, 7 per queued download,
// 2 per deletion, and for the check's own downloads what the queued ones leave of 280. For 2
// downloads and 3 deletions that is 40 + 14 + 6 + 266 = 326. With 50 downloads, 350 exceeds 280,
// so the check's downloads get 0 and the sum is 390. With nothing to do, the listing takes the
// whole 0.8.
TEST_F(HotmailSession, TheProgressShares) {
    struct Row {
        int q, d;
        bool check;
        float list, download, checkDownload, del;
    } rows[] = {
        {0, 0, false, 0.8f, 0, 0, 0},
        {0, 0, true, 0.8f * 40 / 320, 0, 0.8f * 280 / 320, 0},
        {2, 3, true, 0.8f * 40 / 326, 0.8f * 14 / 326, 0.8f * 266 / 326, 0.8f * 6 / 326},
        {50, 0, true, 0.8f * 40 / 390, 0.8f * 350 / 390, 0, 0},
    };
    for (const auto& r : rows) {
        const auto s = TMailSessionHotmail::ComputeShares(r.q, r.d, r.check);
        EXPECT_FLOAT_EQ(s.Logon, 0.2f);
        EXPECT_FLOAT_EQ(s.List, r.list) << r.q;
        EXPECT_FLOAT_EQ(s.Download, r.download) << r.q;
        EXPECT_FLOAT_EQ(s.CheckDownload, r.checkDownload) << r.q;
        EXPECT_FLOAT_EQ(s.Delete, r.del) << r.q;
    }
}

// Each row is one way to the service, direct or through a proxy, with the wording and codes of its
// failure: 2305 for time-outs, 2300 for the others. Where the reply is not 0 it is the Winsock
// number of the outcome: 10061 refused, 10060 timed out, 11001 no such host.
TEST_F(HotmailSession, TheConnectTable) {
    platform::testing::Dnsmasq dns;
    std::string why;
    if (!dns.start({}, &why)) GTEST_SKIP() << why;
    auto proxy = http_peer::Tinyproxy::start(&why);
    if (!proxy) GTEST_SKIP() << why;
    // A port whose backlog is full: connecting to it times out.
    uint16_t fullPort = 0;
    const int full = net_peers::listenOn(&fullPort, 0);
    ASSERT_GE(full, 0);
    // Nothing accepts on the listener, so this one connection takes up its queue and later
    // attempts go unanswered until they time out. It must stay open until the loop is over.
    platform::net::LineConnection filler;
    ASSERT_TRUE(filler.connect("127.0.0.1", fullPort).ok());
    Configure([&](TMailSessionEnvironment& env) {
        // Kept short because the time-out rows wait it out in full. Names go to the dnsmasq
        // started above, so the nohost.test rows don't depend on the machine's own resolver.
        env.Connection.connectTimeout = std::chrono::milliseconds(300);
        env.Connection.resolver.servers = {dns.server()};
    });
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(platform::testing::FreeTcpPort()) + "/svcs/h.asp";
    struct Row {
        const char* name;
        std::string endpoint;
        std::string proxyHost;
        int proxyPort;
        int code;
        std::string text;
        int reply;
        uint8_t flag;
    } rows[] = {
        {"refused", closed, "", 0, 2300,
         "Could not connect to Hotmail, the connection was refused (possibly due to a firewall)",
         10061, 0},
        {"proxy refused", fake.url(), "127.0.0.1", platform::testing::FreeTcpPort(), 2300,
         "Could not connect to proxy, the connection was refused", 10061, 0},
        {"time-out", "http://127.0.0.1:" + std::to_string(fullPort) + "/svcs/h.asp", "", 0, 2305,
         "Could not connect to Hotmail, the connection timed out (possibly caused by a firewall, "
         "or Hotmail being overloaded at this time)",
         10060, 0},
        {"proxy time-out", fake.url(), "127.0.0.1", fullPort, 2305,
         "Could not connect to proxy, the connection timed out", 10060, 0},
        {"proxy without such a host", fake.url(), "nohost.test", 8080, 2300,
         "No such host. Ensure that the proxy server address is correct.", 11001, 0},
        {"service without such a host", "http://nohost.test/svcs/h.asp", "", 0, 2300, "", 0, 1},
        {"through tinyproxy", fake.url(), "127.0.0.1", proxy->port(), 0, "", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events = {};
        SetEndpoint(row.endpoint);
        auto account = Account();
        account.UseProxy = !row.proxyHost.empty();
        account.ProxyHost = row.proxyHost;
        account.ProxyPort = row.proxyPort;
        auto s = Make(account);
        ASSERT_TRUE(s->CheckMail(20, 4000));
        RunToEnd(s);
        if (row.code == 0) {
            EXPECT_TRUE(events.errors.empty()) << events.errors[0].Message;
            EXPECT_EQ(events.lists.size(), 1u);
            continue;
        }
        ASSERT_FALSE(events.errors.empty());
        EXPECT_EQ(events.errors[0].Code, row.code);
        // The row for an unknown service host leaves its text empty: only the fixed start of that
        // message is checked. The tinyproxy row, also without text, has already moved on with
        // continue.
        if (row.text.empty())
            EXPECT_EQ(events.errors[0].Message.rfind("Could not connect to Hotmail: ", 0), 0u)
                << events.errors[0].Message;
        else
            EXPECT_EQ(events.errors[0].Message, row.text);
        EXPECT_EQ(events.errors[0].ExtendedCode, row.reply);
        EXPECT_EQ(events.errors[0].Secondary, row.flag);
        EXPECT_EQ(events.errors.back().Code, 2000);  // and then aborted
    }
    ::close(full);
}

// --- a hostile service and shutdown ---------------------------------------------------------

TEST_F(HotmailSession, AHostileServiceCannotAddRequestsAndBadAnswersStillReport) {
    const std::string inbox = fake.url("/folders/inbox/");
    // Lists two entries for the same message. The first href holds character references for CR and
    // LF, which an XML parser turns into a real line break; copied unchanged into a request, the
    // rest would become a header line of its own. The second href is well formed, and its fetch
    // meets the length "garbage".
    fake.setConfig(
        R"({"messages": [)" + entry("M1", mail("one", 2)) + R"(],
            "length": {"get": "garbage"},
            "listing": "<D:multistatus xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\">)"
        R"(<D:response><D:href>)" + inbox + R"(M1 HTTP/1.1&#13;&#10;X-Injected: 1</D:href><D:propstat><D:prop>)"
        R"(<hm:read>0</hm:read><D:getcontentlength>12</D:getcontentlength></D:prop></D:propstat></D:response>)"
        R"(<D:response><D:href>)" + inbox + R"(M1</D:href><D:propstat><D:prop>)"
        R"(<hm:read>0</hm:read><D:getcontentlength>12</D:getcontentlength></D:prop></D:propstat></D:response>)"
        R"(</D:multistatus>"})");
    auto s = Make(Account());
    ASSERT_TRUE(s->CheckMail(20, 4000));
    RunToEnd(s);
    EXPECT_TRUE(fake.requestsWith({"X-Injected"}).empty());
    // Both fetches failed and were reported; the session ended.
    EXPECT_EQ(ErrorCodes(), (std::vector<int>{2304, 2304}));
    EXPECT_TRUE(events.downloaded.empty());
    // The check counts as done although neither message arrived.
    EXPECT_TRUE(s->GetCheckDone());
}

// The held GET keeps the session in its download step, so the abort meets a running fetch. The
// fetches cut short report nothing of their own; 2000 is the only error.
TEST_F(HotmailSession, AnAbortWhileFetchesAreHeldEndsTheSessionWith2000) {
    fake.setConfig(R"({"messages": [)" + entry("M1", mail("one", 2)) + ", " +
                   entry("M2", mail("two", 2)) + R"(], "hold": ["get"]})");
    auto s = Make(Account());
    ASSERT_TRUE(s->CheckMail(20, 4000));
    s->Start();
    // The plural is the text for two messages; the next test has one and waits for "downloading
    // message".
    ASSERT_TRUE(PumpUntil([&] { return s->StatusText() == "downloading messages"; }));
    s->Abort();
    ASSERT_TRUE(PumpUntil([&] { return events.ended; }));
    EXPECT_EQ(ErrorCodes(), std::vector<int>{2000});
    EXPECT_TRUE(events.downloaded.empty());
}

// This thread both stops the session and serves the invoker. If the session needed an event
// handled here before it could finish, each would wait for the other.
TEST_F(HotmailSession, DestroyingASessionWhoseFetchIsHeldEndsWithoutDeadlock) {
    fake.setConfig(R"({"messages": [)" + entry("M1", mail("one", 2)) + R"(], "hold": ["get"]})");
    {
        auto s = Make(Account());
        ASSERT_TRUE(s->CheckMail(20, 4000));
        s->Start();
        ASSERT_TRUE(PumpUntil([&] { return s->StatusText() == "downloading message"; }));
        // What the group does when it lets a session go: stop it, here on
        // the user-interface thread, and drop it.
        s->FinishOrSuspend(30000);
        EXPECT_TRUE(s->Finished());
    }
    // The test's own reference ended with the block above, so this wait covers the freeing of the
    // session, which needs the invoker pumped here.
    EXPECT_TRUE(WaitForMailSessionsToEnd(std::chrono::seconds(30),
                                         [this] { invoker_->pumpFor(std::chrono::milliseconds(1)); }));
    EXPECT_TRUE(events.downloaded.empty());
}
