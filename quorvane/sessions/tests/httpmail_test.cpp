// The HTTPMail client: its request text, response framing, digest answer,
// XML tree and pool, as tables and against the fake HTTPMail service.
#include "quorvane/sessions/httpmail.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/inet/tests/http_peer.h"
#include "platform/ports/ports.h"
#include "quorvane/sessions/tests/httpmail_peer.h"
#include "quorvane/sessions/tests/session_fixture.h"

using namespace quorvane;
using namespace quorvane::httpmail;
using session_peers::HttpMailFake;

namespace {

// A reader over fixed bytes, handed out in small pieces.
ResponseReader readerOf(const std::string& bytes, size_t maxBody = 1 << 20) {
    // The position sits behind a shared pointer that the lambda captures by value, so a copy of
    // the lambda goes on from the same place instead of starting again at byte 0.
    auto at = std::make_shared<size_t>(0);
    return ResponseReader(
        [bytes, at](size_t max, bool) {
            // At most 7 bytes go out per call, so status lines, headers and CR LF pairs get cut
            // across pieces: "HTTP/1.1 207 M" arrives as "HTTP/1." and then "1 207 M". Once the
            // bytes are used up, n is 0 and the empty piece stands for the end of the stream.
            const size_t n = std::min<size_t>({max, 7, bytes.size() - *at});
            std::string piece = bytes.substr(*at, n);
            *at += n;
            return piece;
        },
        maxBody);
}

// The lines are numbered from 1, so a shorter message is an exact prefix of a longer one:
// messageOf(20) is what messageOf(500) has to look like when cut after 20 body lines.
std::string messageOf(int bodyLines) {
    std::string m = "From: a@b.test\r\nSubject: s\r\n\r\n";
    for (int i = 1; i <= bodyLines; ++i) m += "line " + std::to_string(i) + "\r\n";
    return m;
}

}  // namespace

TEST(HttpMailRequest, TheRequestTextIsWrittenPieceByPiece) {
    const std::string ua = "User-Agent: Outlook-Express/5.5 (MSIE 5.01; Windows NT 5.0; TmstmpExt)\r\n";
    struct Row {
        RequestText request;
        std::string text;
    } rows[] = {
        {{"PROPFIND", "mail.test:8080", "/svcs/h.asp?a=1", "<x/>", "", "text/xml", "A=1; B=2", false},
         "PROPFIND /svcs/h.asp?a=1 HTTP/1.1\r\nDepth: 0\r\nContent-Type: text/xml\r\nBrief: t\r\n" +
             ua +
             "Host: mail.test:8080\r\nContent-Length: 4\r\nConnection: Keep-Alive\r\n"
             "Cache-Control: no-cache\r\nCookie: A=1; B=2\r\n\r\n<x/>"},
        {{"GET", "mail.test", "/f/inbox/M1", "", "Accept: message/rfc822\r\n", "", "", true},
         "GET http://mail.test/f/inbox/M1 HTTP/1.1\r\nDepth: 0\r\nBrief: t\r\n" + ua +
             "Host: mail.test\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n"
             "Accept: message/rfc822\r\n\r\n"},
        {{"MOVE", "mail.test", "/f/inbox/M1", "", "Destination: http://mail.test/f/trash/M1\r\nAllow-Rename: t\r\n",
          "", "A=1", false},
         "MOVE /f/inbox/M1 HTTP/1.1\r\nDepth: 0\r\nContent-Type: \r\nBrief: t\r\n" + ua +
             "Host: mail.test\r\nContent-Length: 0\r\nConnection: Keep-Alive\r\n"
             "Cache-Control: no-cache\r\nCookie: A=1\r\n"
             "Destination: http://mail.test/f/trash/M1\r\nAllow-Rename: t\r\n\r\n"},
        {{"MOVE", "mail.test", "/f/inbox/M1", "", "", "", "", true},
         "MOVE http://mail.test/f/inbox/M1 HTTP/1.1\r\nDepth: 0\r\nContent-Type: \r\nBrief: t\r\n" +
             ua + "Host: mail.test\r\nContent-Length: 0\r\nConnection: Keep-Alive\r\n"
                  "Cache-Control: no-cache\r\n\r\n"},
    };
    // A GET without a body carries neither Content-Type nor Content-Length, while a MOVE without a
    // body still sends an empty Content-Type and a length of 0. For "<x/>" the length is 4.
    for (const auto& row : rows)
        EXPECT_EQ(BuildRequestText(row.request), row.text) << row.request.Method;
}

// The host keeps its port, and the path runs from the first slash after the host to the end, so a
// slash inside the query stays in it.
TEST(HttpMailRequest, UrlsAndMessageIds) {
    const urlParser a("http://mail.test:81/a/b?c=/d");
    EXPECT_EQ(a.Host, "mail.test:81");
    EXPECT_EQ(a.Path, "/a/b?c=/d");
    EXPECT_EQ(a.BuildURL(), "http://mail.test:81/a/b?c=/d");
    for (const char* other : {"HTTP://mail.test/a", "https://mail.test/a", "http://mail.test", ""}) {
        EXPECT_EQ(urlParser(other).Host, "") << other;
        EXPECT_EQ(urlParser(other).Path, "") << other;
    }
    // The folder address may come with or without its final slash; both forms must give the same
    // message address, with one slash between the parts.
    EXPECT_EQ(MessageURL("M1", "http://h/f/"), "http://h/f/M1");
    EXPECT_EQ(MessageURL("M1", "http://h/f"), "http://h/f/M1");
    // The id is whatever follows the last slash. Nothing after the slash, or no slash at all,
    // gives an empty id, which callers have to expect.
    EXPECT_EQ(MessageIDFromHref("http://h/f/inbox/MSG123.0001"), "MSG123.0001");
    EXPECT_EQ(MessageIDFromHref("http://h/f/"), "");
    EXPECT_EQ(MessageIDFromHref("no-slash"), "");
}

TEST(HttpMailResponse, StatusHeadersAndCookiesAreRead) {
    // The status line ends in a bare LF and the headers in CR LF, so both line ends must be
    // accepted. Six body bytes follow although the length says 3.
    auto reader = readerOf(
        "HTTP/1.1 207 Multi-Status\nSet-Cookie: A=1; path=/; domain=x\r\nX-Odd:no-blank\r\n"
        "Set-Cookie: Lonely\r\nSet-Cookie: B=x=y\r\nContent-Length: 3\r\n\r\nabcdef");
    HttpResponse response;
    std::vector<std::string> cookies;
    // The callback gets a cookie's name and value without the attributes after the semicolon.
    // "Lonely" has no equals sign and is not reported, and "B=x=y" keeps its second equals sign.
    const size_t length = reader.ReadHead(
        response, [&](const std::string& n, const std::string& v) { cookies.push_back(n + "=" + v); },
        {});
    EXPECT_EQ(response.StatusCode, 207);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(cookies, (std::vector<std::string>{"A=1", "B=x=y"}));
    EXPECT_EQ(response.Headers.Count(), 4);  // the line without ": " is skipped
    // Of several headers with the same name, ValueOf gives the first, although all three
    // Set-Cookie lines are kept and counted.
    EXPECT_EQ(response.Headers.ValueOf("Set-Cookie"), "A=1; path=/; domain=x");
    // With -1 there is no line limit, so the length alone decides: 3 of the 6 bytes are returned.
    EXPECT_EQ(reader.ReadBody(length, -1, {}), "abc");

    // The status code has to be a plain number: a letter inside it, a missing code and a minus
    // sign each make ReadHead throw.
    for (const char* bad : {"HTTP/1.1 2x0 OK\r\n\r\n", "garbage\r\n\r\n", "HTTP/1.1 -12 x\r\n\r\n"}) {
        HttpResponse r;
        auto garbage = readerOf(bad);
        EXPECT_THROW((void)garbage.ReadHead(r, {}, {}), EHTTPMailProtocol) << bad;
    }
    // A body above the largest fails before anything is read or allocated.
    auto huge = readerOf("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\nabc", 1 << 20);
    HttpResponse r;
    // The declared 1073741824 bytes are 1024 times the limit of 1 << 20, and ReadHead itself
    // throws, so a caller never gets that length to pass on to ReadBody.
    EXPECT_THROW((void)huge.ReadHead(r, {}, {}), EHTTPMailProtocol);
}

TEST(HttpMailResponse, TheBodyIsReadByTheLineRules) {
    const std::string message = messageOf(500);
    // Each call builds a new reader, because a reader's source moves forward and cannot be
    // rewound. The message follows every head, even the one that declares no length.
    const auto bodyOf = [&](const std::string& head, size_t length, int maxLines) {
        auto reader = readerOf(head + message);
        HttpResponse r;
        const size_t got = reader.ReadHead(r, {}, {});
        EXPECT_EQ(got, length);
        return reader.ReadBody(got, maxLines, {});
    };
    const std::string withLength =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(message.size()) + "\r\n\r\n";
    // A maxLines of -1 reads by bytes alone and 0 reads nothing. A positive count gives the
    // header, the blank line and that many body lines, so 9999 returns all 500. Without a
    // Content-Length the length is 0 and the waiting bytes are not taken as a body.
    struct Row {
        const char* name;
        std::string head;
        size_t length;
        int maxLines;
        std::string body;
    } rows[] = {
        {"no Content-Length", "HTTP/1.1 200 OK\r\n\r\n", 0, 20, ""},
        {"exact bytes", withLength, message.size(), -1, message},
        {"the header and 20 body lines", withLength, message.size(), 20, messageOf(20)},
        {"the whole message", withLength, message.size(), 9999, message},
        {"no line at all", withLength, message.size(), 0, ""},
    };
    for (const auto& row : rows) EXPECT_EQ(bodyOf(row.head, row.length, row.maxLines), row.body) << row.name;

    // The head and the body arriving apart: the body's lines are found from
    // its first byte on.
    const std::vector<std::string> pieces = {withLength, message};
    auto apart = ResponseReader(
        [pieces, next = std::make_shared<size_t>(0)](size_t, bool) {
            // The source ignores the size asked for and hands over one whole piece per call, so
            // the head's last byte and the body's first never share a piece. After the second
            // piece it returns an empty string, the end of the stream.
            return *next < pieces.size() ? pieces[(*next)++] : std::string();
        },
        1 << 20);
    HttpResponse split;
    EXPECT_EQ(apart.ReadBody(apart.ReadHead(split, {}, {}), 20, {}), messageOf(20));

    // A server that closes early ends the body; an unfinished line is dropped.
    auto early = readerOf("HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\nA: b\r\n\r\none\r\ntw");
    HttpResponse r;
    // 900 bytes are promised and 15 arrive. The 13 bytes that form complete lines are returned,
    // the last two are dropped, and no exception is raised.
    EXPECT_EQ(early.ReadBody(early.ReadHead(r, {}, {}), 20, {}), "A: b\r\n\r\none\r\n");
}

TEST(HttpMailDigest, TheHeaderLineFollowsTheChallengeInTheClientsOrder) {
    // The client nonce goes into the response hash, so a fixed one is needed for the expected line
    // to be the same on each run.
    const std::string cnonce = "0123456789abcdef0123456789abcdef";
    const std::string url = "http://127.0.0.1:8080/svcs/httpmail.asp?x=1";
    // The comma inside the quoted opaque value must not split the challenge. The uri is the path
    // without its query. Opaque takes no part in the hash, which is why both expectations carry
    // the same response value.
    EXPECT_EQ(DigestHeaderLine(R"(Digest realm="hotmail", nonce="abc", qop="auth", opaque="op,aque")",
                               url, "alice@hotmail.com", "pw", cnonce),
              "Authorization: Digest username=\"alice@hotmail.com\", realm=\"hotmail\", "
              "qop=\"auth\", algorithm=\"MD5\", uri=\"/svcs/httpmail.asp\", nonce=\"abc\", "
              "nc=00000001, cnonce=\"" + cnonce + "\", opaque=\"op,aque\", "
              "response=\"f9849569e65c306d0a9f9b6ee90ed09d\"\r\n");
    // Several schemes and a list of qop values: "auth" of the digest one;
    // no opaque, none sent.
    EXPECT_EQ(DigestHeaderLine(R"(Basic realm="x", Digest realm="hotmail",nonce="abc",qop="auth-int,auth")",
                               url, "alice@hotmail.com", "pw", cnonce),
              "Authorization: Digest username=\"alice@hotmail.com\", realm=\"hotmail\", "
              "qop=\"auth\", algorithm=\"MD5\", uri=\"/svcs/httpmail.asp\", nonce=\"abc\", "
              "nc=00000001, cnonce=\"" + cnonce + "\", response=\"f9849569e65c306d0a9f9b6ee90ed09d\"\r\n");
}

TEST(HttpMailXml, TheTreeTakesNamespacesAndDecodesCharacterData) {
    // The prefix D is bound a second time on the inner element and a default namespace is
    // declared; the lookups below show that neither changes the names in the tree.
    auto root = ParseHTTPMailXML(
        R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:" xmlns="urn:default" xmlns:hm="urn:schemas:httpmail:">)"
        R"(<D:prop xmlns:D="urn:other"><hm:inbox>a&amp;lt;b &apos;c&apos; &#65;&#256;&#1234;&#x41;&#</hm:inbox>)"
        R"(<plain>x<![CDATA[<y>]]></plain><D:isfolder/></D:prop></D:multistatus>)");
    ASSERT_NE(root, nullptr);
    // The returned root is a nameless holder, and the document's own element is its child, so each
    // lookup starts one level above the outermost tag.
    EXPECT_EQ(root->Name, "");
    const THTTPMailTag* multistatus = root->Child("DAV:multistatus");
    ASSERT_NE(multistatus, nullptr);
    const THTTPMailTag* prop = multistatus->Child("DAV:prop");  // the first binding wins
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(prop->Child("urn:schemas:httpmail:inbox"), nullptr);
    // Decoding makes a single pass: "&amp;lt;" becomes "&lt;" and not "<". The text &#65; turns
    // into A, while &apos;, the hexadecimal form, the numbers 256 and 1234 and the unfinished "&#"
    // stay as written.
    EXPECT_EQ(prop->Child("urn:schemas:httpmail:inbox")->Text,
              "a&lt;b &apos;c&apos; A&#256;&#1234;&#x41;&#");
    ASSERT_NE(prop->Child("plain"), nullptr);  // no default namespace
    EXPECT_EQ(prop->Child("plain")->Text, "x<y>");
    EXPECT_NE(prop->Child("DAV:isfolder"), nullptr);
    EXPECT_EQ(prop->Child("DAV:isfolder")->Parent, prop);

    EXPECT_EQ(ParseHTTPMailXML("<a></a></b>"), nullptr);
    // Among the decimal forms, 9 and 99 are decoded but 0 is left as text, so no NUL character
    // enters the result.
    EXPECT_EQ(DecodeEntities("&quot;&gt;&#0;&#9;&#99;"), "\">&#0;\tc");
}

// An end tag is matched by its name as written, prefix included, and only against the innermost
// open element. A blank before the closing bracket is allowed. Any mismatch rejects the whole
// document with a null result instead of a partial tree.
TEST(HttpMailXml, EachEndTagClosesTheInnermostElementByItsName) {
    struct Case {
        const char* answer;
        bool read;
    };
    const Case cases[] = {
        {"<D:multistatus xmlns:D=\"DAV:\"><D:response/></D:multistatus>", true},
        {"<D:multistatus xmlns:D=\"DAV:\"><D:href>x</D:href ></D:multistatus>", true},
        {"<a></a></b>", false},                                     // stray at the top
        {"<D:multistatus xmlns:D=\"DAV:\"></D:response>", false},   // another element
        {"<D:multistatus xmlns:D=\"DAV:\"></multistatus>", false},  // the prefix left out
        {"<a><b></a></b>", false},                                  // elements crossed
        {"<D:multistatus xmlns:D=\"DAV:\"><D:href>x</D:multistatus>", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseHTTPMailXML(c.answer) != nullptr, c.read) << c.answer;
}

// Only ParseXML and MakeMessageList are used here, on fixed texts, so the test needs no running
// service.
TEST(HttpMailXml, TheListingNeedsEveryElement) {
    THotMail client("http://127.0.0.1/", 1, nullptr);
    const std::string head =
        R"(<D:multistatus xmlns:D="DAV:" xmlns:hm="urn:schemas:httpmail:">)";
    auto good = client.ParseXML(
        head +
        R"(<D:response><D:href>http://h/f/inbox/M1</D:href><D:propstat><D:prop><hm:read>1</hm:read>)"
        R"(<D:getcontentlength>120</D:getcontentlength></D:prop></D:propstat></D:response>)"
        R"(<D:other/></D:multistatus>)");
    ASSERT_NE(good, nullptr);
    const auto list = client.MakeMessageList(*good);
    // The D:other element beside the response is passed over and does not become a message.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Href, "http://h/f/inbox/M1");
    EXPECT_TRUE(list[0].Read);
    EXPECT_EQ(list[0].Size, 120);
    EXPECT_EQ(THotMail::MessageID(list[0]), "M1");
    // The first entry lacks its content length, and the second has "12k", which is not wholly a
    // number. Either one makes the whole listing throw, so a caller never sees a message with a
    // made-up size.
    for (const std::string entry :
         {R"(<D:href>x</D:href><D:propstat><D:prop><hm:read>1</hm:read></D:prop></D:propstat>)",
          R"(<D:href>x</D:href><D:propstat><D:prop><hm:read>1</hm:read><D:getcontentlength>12k</D:getcontentlength></D:prop></D:propstat>)"}) {
        auto tree = client.ParseXML(head + "<D:response>" + entry + "</D:response></D:multistatus>");
        ASSERT_NE(tree, nullptr);
        EXPECT_THROW((void)client.MakeMessageList(*tree), EHTTPMailProtocol) << entry;
    }
}

TEST(HttpMailPool, TheThreadCountStaysBetweenOneAndFifteen) {
    THotMail client("http://127.0.0.1/", 15, nullptr);
    EXPECT_EQ(client.ThreadCount(), 15);
    // 16 and 0 are the nearest values outside the allowed range of 1 to 15, so a bound moved by
    // one would show up here.
    for (int bad : {16, 0}) {
        try {
            client.SetThreadCount(bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Illegal threadcount: " + std::to_string(bad));
        }
    }
    // Going from 15 to 5 and then to 7 covers both shrinking and growing an existing pool.
    client.SetThreadCount(5);
    EXPECT_EQ(client.ThreadCount(), 5);
    client.SetThreadCount(7);
    EXPECT_EQ(client.ThreadCount(), 7);
}

TEST(HttpMailPool, RetrievalErrorsHaveTheirTexts) {
    // An exception_ptr keeps the thrown object's real class. A table of std::exception values
    // would slice it away, and the text depends on that class as well as on the code.
    struct Row {
        std::exception_ptr error;
        std::string text;
    } rows[] = {
        {std::make_exception_ptr(THTTPException(404)),
         "The message was not found, it is unknown whether this is permanent (404)"},
        {std::make_exception_ptr(THTTPException(403)), "Access to this message was forbidden (403)"},
        {std::make_exception_ptr(THTTPException(500)), "Hotmail internal server error (500)"},
        {std::make_exception_ptr(THTTPException(502)),
         "HTTP call failed with error code 502. (THTTPException)"},
        {std::make_exception_ptr(ESocketFailure(10060, "Read timed out after 5 ms")),
         "Could not connect to Hotmail, the connection timed out (10060)"},
        {std::make_exception_ptr(ESocketFailure(10061, "refused")),
         "An unexpected error occurred while connecting to Hotmail to retrieve the message: "
         "Socket Error # 10061 refused (ESocketFailure)"},
    };
    for (const auto& row : rows) {
        try {
            std::rethrow_exception(row.error);
        } catch (const std::exception& e) {
            // 404, 403 and 500 have texts of their own, and 502 falls back to the general one with
            // the class name. Of the socket errors only the time-out, 10060, has a special text.
            EXPECT_EQ(THotMail::RetrieveErrorText(e), row.text);
        }
    }
}

// --- against the fake service -------------------------------------------------------------

namespace {

class HttpMailClient : public session_peers::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        std::string why;
        // A machine on which the service cannot be started skips the test instead of failing it;
        // TearDown still runs after a skip.
        if (!fake.start("alice@hotmail.com", "pw", &why)) GTEST_SKIP() << why;
        THTTPMailSettings s;
        // The settings hold the address of a member of this fixture, so they must not outlive the
        // test.
        s.Random = &random;
        SetHTTPMailSettings(s);
    }
    void TearDown() override {
        // Puts default settings back while the random source still exists; otherwise later code
        // would reach a destroyed object through the old pointer.
        SetHTTPMailSettings({});
        SessionTest::TearDown();
    }
    std::unique_ptr<THotMail> client(int threads = 1) {
        auto c = std::make_unique<THotMail>(fake.url(), threads, invoker_);
        c->LineTimeoutMs = 20000;
        return c;
    }

    HttpMailFake fake;
    platform::ports::FakeRandom random;
};

}  // namespace

TEST_F(HttpMailClient, LogonAnswersTheDigestAndKeepsTheCookiesForThatHost) {
    // Inside the raw string, \r\n are JSON escapes, so the service decodes them to real line ends
    // and the fetched text can be compared with a C++ literal.
    fake.setConfig(R"({"messages": [{"id": "M1", "text": "Subject: one\r\n\r\nbody\r\n"}]})");
    auto c = client();
    std::vector<std::string> statuses;
    c->OnStatus = [&](const std::string& s) { statuses.push_back(s); };
    auto root = c->Login("alice@hotmail.com", "pw");
    ASSERT_NE(root, nullptr);
    const PairList folders = c->GetFolderList(*root);
    EXPECT_EQ(folders.ValueOf("inbox"), fake.url("/folders/inbox/"));
    EXPECT_EQ(folders.ValueOf("deleteditems"), fake.url("/folders/trash/"));
    EXPECT_EQ(fake.requestsWith({"\"logon\": true", "\"status\": 207"}).size(), 1u) << fake.log();
    EXPECT_EQ(statuses.front(), "Connecting to " + fake.url() + "...");
    // The cookies are kept under host and port together and joined with "; ". Another host gets an
    // empty value, so the logon cookies do not travel to it.
    EXPECT_EQ(c->CookieValueFor("127.0.0.1:" + std::to_string(fake.port())), "MSPAuth=t0k3n; MSPProf=p1");
    EXPECT_EQ(c->CookieValueFor("other.test"), "");

    auto listing = c->getBriefMessageList(folders.ValueOf("inbox"));
    ASSERT_NE(listing, nullptr);
    const auto messages = c->MakeMessageList(*listing);
    ASSERT_EQ(messages.size(), 1u);
    std::string text;
    c->GetMessage(THotMail::MessageID(messages[0]), folders.ValueOf("inbox"), text, -1);
    EXPECT_EQ(text, "Subject: one\r\n\r\nbody\r\n");
    // The newer MSPProf replaced the older; both went in one Cookie line.
    const auto gets = fake.requestsWith({"\"method\": \"GET\""});
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_NE(gets[0].find("[\"Cookie\", \"MSPAuth=t0k3n; MSPProf=p2\"]"), std::string::npos) << gets[0];
    EXPECT_NE(gets[0].find("[\"Accept\", \"message/rfc822\"]"), std::string::npos) << gets[0];

    EXPECT_TRUE(c->MoveMessage("M1", folders.ValueOf("inbox"), folders.ValueOf("deleteditems")));
    const auto moves = fake.requestsWith({"\"method\": \"MOVE\""});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NE(moves[0].find("[\"Destination\", \"" + fake.url("/folders/trash/M1") + "\"]"),
              std::string::npos);
    // The first move took M1 out of the inbox, so the same move now fails. The failure comes back
    // as false with the status in LastMoveStatus, not as an exception.
    EXPECT_FALSE(c->MoveMessage("M1", folders.ValueOf("inbox"), folders.ValueOf("deleteditems")));
    EXPECT_EQ(c->LastMoveStatus(), 404);
}

TEST_F(HttpMailClient, AWrongPasswordIsAnAuthorisationError) {
    auto c = client();
    EXPECT_THROW((void)c->Login("alice@hotmail.com", "wrong"), TAuthorisationException);
    // Exactly two requests show that a refused answer is not sent again.
    EXPECT_EQ(fake.requests().size(), 2u);  // the challenge, one answer
}

TEST_F(HttpMailClient, RedirectsAreFollowedUpToTheLimit) {
    const std::string port = std::to_string(fake.port());
    // The address needs the port of this run, so it is spliced between two raw strings. The chain
    // is /a to /b by a full address with an upper-case scheme, then /b to the service by a bare
    // path.
    fake.setConfig(R"({"redirects": {"/a": "HTTP://127.0.0.1:)" + port +
                   R"(/b", "/b": "/svcs/httpmail.asp", "/c": "ftp://127.0.0.1/x", "/loop": "/loop"}})");
    auto c = client();
    HttpResponse response;
    c->Propfind(fake.url("/a"), "", response, "pw", "alice@hotmail.com");
    EXPECT_EQ(response.StatusCode, 207);
    // The response describes the last request of the chain, not the address that was passed in.
    EXPECT_EQ(response.Path, "/svcs/httpmail.asp");

    c->Propfind(fake.url("/c"), "", response, "pw", "alice@hotmail.com");
    EXPECT_EQ(response.StatusCode, 302);  // anything else ends the loop

    const size_t before = fake.requests().size();
    c->Propfind(fake.url("/loop"), "", response, "pw", "alice@hotmail.com");
    EXPECT_EQ(response.StatusCode, 302);
    // The first request is not a redirect, so a limit of n allows n + 1 requests. The last 302 is
    // then handed back as the result instead of an exception.
    EXPECT_EQ(fake.requests().size() - before, size_t(THTTPMailSettings().RedirectLimit + 1));
}

TEST_F(HttpMailClient, TheProxyFormGoesThroughTinyproxy) {
    std::string why;
    auto proxy = http_peer::Tinyproxy::start(&why);
    if (!proxy) GTEST_SKIP() << why;
    auto c = client();
    c->UseProxy = true;
    c->ProxyHost = "127.0.0.1";
    c->ProxyPort = proxy->port();
    std::vector<std::string> statuses;
    c->OnStatus = [&](const std::string& s) { statuses.push_back(s); };
    ASSERT_NE(c->Login("alice@hotmail.com", "pw"), nullptr);
    EXPECT_EQ(statuses.front(), "Connecting to " + fake.url() + " by way of 127.0.0.1:" +
                                    std::to_string(proxy->port()) + "...");
    // The test never gives the text "suite-proxy" to the client, so finding it in the logged logon
    // request shows that the request came by way of the proxy.
    const auto via = fake.requestsWith({"\"logon\": true", "suite-proxy"});
    EXPECT_EQ(via.size(), 1u) << ::testing::PrintToString(fake.requests());
}

TEST_F(HttpMailClient, ABodyAboveTheLargestFailsTheRequest) {
    fake.setConfig(R"({"messages": [{"id": "M1", "text": "short"}], "length": {"get": 1073741824}})");
    auto c = client();
    ASSERT_NE(c->Login("alice@hotmail.com", "pw"), nullptr);
    std::string text;
    EXPECT_THROW(c->GetMessage("M1", fake.url("/folders/inbox/"), text, -1), EHTTPMailProtocol);
    // The service declares 1073741824 bytes for a five-letter text. The request fails on the
    // declared length, and the caller's string is left untouched.
    EXPECT_TRUE(text.empty());
}

TEST_F(HttpMailClient, IdsWithControlCharactersNeverReachARequest) {
    auto c = client();
    ASSERT_NE(c->Login("alice@hotmail.com", "pw"), nullptr);
    const size_t before = fake.requests().size();
    std::string text;
    // A line break in the id would end the request line early and turn the rest into a header of
    // its own, so the id is refused by an exception.
    EXPECT_THROW(c->GetMessage("M1 HTTP/1.1\r\nX-Injected: 1", fake.url("/folders/inbox/"), text, -1),
                 EHTTPMailProtocol);
    EXPECT_THROW((void)c->MoveMessage("M1", fake.url("/folders/inbox/"), fake.url("/t/\r\nX-Injected: 1")),
                 EHTTPMailProtocol);
    // The count is the same as before both calls, so the checks act before anything is sent, for
    // the message id and for the target folder alike.
    EXPECT_EQ(fake.requests().size(), before);
}

TEST_F(HttpMailClient, ThePoolFetchesQueuedMessagesAndReportsFailures) {
    fake.setConfig(R"({"messages": [{"id": "M1", "text": "Subject: one\r\n\r\nbody\r\n"},
                                    {"id": "M2", "text": "Subject: two\r\n\r\nbody\r\n"}]})");
    auto c = client(2);
    ASSERT_NE(c->Login("alice@hotmail.com", "pw"), nullptr);
    // The receivers fill these maps without a lock. That works because they run on the thread that
    // pumps the queue, which is also the one that reads the maps.
    std::map<std::string, std::string> got, failed;
    c->SetOnMessageRetrieved([&](const std::string& id, const std::string&, const std::string& t) {
        EXPECT_TRUE(invoker_->onUiThread());
        got[id] = t;
    });
    c->SetOnRetrieveError([&](const std::string& id, const std::string&, const std::string& t) {
        failed[id] = t;
    });
    // M3 is not in the configuration, so two fetches succeed and one fails. QueueMessage still
    // accepts it, since the failure is only found when a pool thread asks for the message.
    for (const char* id : {"M1", "M2", "M3"})
        EXPECT_TRUE(c->QueueMessage(id, fake.url("/folders/inbox/"), 9999));
    // Successes and failures are counted together, so the wait ends after three outcomes whatever
    // their kind and order.
    ASSERT_TRUE(PumpUntil([&] { return got.size() + failed.size() == 3; }));
    EXPECT_EQ(got["M1"], "Subject: one\r\n\r\nbody\r\n");
    EXPECT_EQ(got["M2"], "Subject: two\r\n\r\nbody\r\n");
    EXPECT_EQ(failed["M3"], "The message was not found, it is unknown whether this is permanent (404)");
}
