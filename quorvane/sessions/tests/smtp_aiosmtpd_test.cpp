// The SMTP session against aiosmtpd on loopback: what the server received
// and what reached the events.
#include <gtest/gtest.h>

#include "quorvane/sessions/tests/smtp_peer.h"
#include "quorvane/sessions/tests/smtp_test.h"

using namespace quorvane;
using namespace session_peers;

namespace {

// Runs the SMTP session against a live aiosmtpd process and compares three views of each run: the
// messages the server stored, the events raised, and the lines the session wrote. A test calls
// Start with the server's JSON options, then Send, which queues the mail, runs the session to its
// end and returns its error codes, with "" for none. Start comes first because the port and the CA
// file exist only once the server has been launched. The server keeps its messages across several
// Send calls in one test, so the received counts add up.
const std::string kUsers = R"("users": {"alice": "wonder land"})";

class SmtpAiosmtpd : public SmtpTest {
  protected:
    void Start(const std::string& config, bool tls = false) {
        std::string why;
        if (!peer_.start(config, &why, tls)) GTEST_SKIP() << why;
        // The CA file has a path only after start has created the test CA, and the environment
        // must hold it before Send builds the session.
        if (tls)
            Configure(
                [&](TMailSessionEnvironment& env) { env.Connection.caFile = peer_.caFile(); });
    }
    // Runs a session with these messages and bounces; answers its errors.
    std::string Send(TMailSessionSMTPAccountInfo account,
                     const std::vector<TMailSessionMessage>& messages,
                     const std::vector<std::string>& bounceSenders, SmtpEvents& events) {
        auto s = MakeSmtp(account, events);
        for (const auto& m : messages) EXPECT_TRUE(s->QueueMessage(m));
        // Bounces count from 100, which keeps them apart from the small message numbers in the
        // event strings: the first one shows up as "bounce-sent 100".
        int number = 100;
        for (const auto& from : bounceSenders)
            EXPECT_TRUE(s->QueueBounce(*Bounced(from), "me@example.test", number++));
        EXPECT_TRUE(RunToEnd(*s));
        // Keeps the finished session alive so that a test can read its socket log and counters;
        // the next Send replaces it.
        last_ = s;
        return Codes(s->Errors());
    }
    static std::string Body(const std::string& content) {
        const size_t blank = content.find("\r\n\r\n");
        return blank == std::string::npos ? "" : content.substr(blank + 4);
    }

    SmtpPeer peer_;
    std::shared_ptr<TMailSessionSMTP> last_;
};

// Two body lines start with dots. The session doubles a leading dot on the wire and the server
// removes it again, so only correct stuffing gives back the queued text.
TEST_F(SmtpAiosmtpd, HeloSendsTheMessageAsQueued) {
    Start("{}");
    SmtpEvents events;
    const auto m = Message(1, "plain", "you@example.test", {".starts with a dot", "..two", "end"});
    EXPECT_EQ(Send(Account(peer_.port()), {m}, {}, events), "") << peer_.log();
    EXPECT_EQ(events.events, std::vector<std::string>{"sent 1"});
    const auto got = peer_.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from, "me@example.test");
    EXPECT_EQ(got[0].to, "you@example.test");
    // Lines holds the headers, the blank line and the body, so joining them with CRLF gives the
    // whole stored content.
    std::string expected;
    for (const auto& line : m.Lines) expected += line + "\r\n";
    EXPECT_EQ(got[0].content, expected);
    EXPECT_EQ(got[0].facts, "type text/plain\ndefects 0\nsubject plain\n");
    EXPECT_TRUE(HasLine(Sent(*last_), "HELO example.test"));
}

TEST_F(SmtpAiosmtpd, LogsOnWithLoginOrCramMd5) {
    Start(R"({)" + kUsers + R"(, "mechanisms": ["LOGIN", "CRAM-MD5"], "auth_required": true})");
    struct Case {
        uint8_t authKind;
        std::string password, errors, command;
    };
    // With both mechanisms on offer, kinds 1 and 2 alike pick CRAM-MD5. The wrong password ends in
    // 2210 after the AUTH command was written, so the command is expected in that row too.
    const std::vector<Case> cases = {
        {1, "wonder land", "", "AUTH CRAM-MD5"},
        {2, "wonder land", "", "AUTH CRAM-MD5"},
        {2, "wrong", "2210", "AUTH CRAM-MD5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.authKind) + " " + c.password);
        SmtpEvents events;
        auto account = Account(peer_.port(), c.authKind, "me@example.test", "alice", c.password);
        EXPECT_EQ(Send(account, {Message(1, "auth")}, {}, events), c.errors) << peer_.log();
        EXPECT_TRUE(HasLine(Sent(*last_), c.command));
        EXPECT_EQ(events.events.size(), 1u);
    }
    // Two of the three logons succeed; the refused one must not leave a message behind.
    EXPECT_EQ(peer_.received().size(), 2u);
}

// Kind 1 falls back to LOGIN when CRAM-MD5 is not offered, while kind 2 fails with 2212 rather
// than use it.
TEST_F(SmtpAiosmtpd, LoginAloneServesAuthKindOneAndFailsAuthKindTwo) {
    Start(R"({)" + kUsers + R"(, "mechanisms": ["LOGIN"], "auth_required": true})");
    SmtpEvents events;
    EXPECT_EQ(Send(Account(peer_.port(), 1), {Message(1, "login")}, {}, events), "") << peer_.log();
    EXPECT_TRUE(HasLine(Sent(*last_), "AUTH LOGIN"));
    EXPECT_TRUE(HasLine(Sent(*last_), "<password not logged>"));
    // LOGIN sends the password as Base64, so the log is searched for that form and not for the
    // plain text.
    for (const auto& line : last_->SocketLogLines())
        EXPECT_EQ(line.find("d25gDODrFTbyafL="), std::string::npos);  // the password in Base64
    EXPECT_EQ(Send(Account(peer_.port(), 1, "me@example.test", "alice", "wrong"),
                   {Message(2, "login")}, {}, events),
              "2210");
    EXPECT_EQ(Send(Account(peer_.port(), 2), {Message(3, "secure")}, {}, events), "2212");
    // One SmtpEvents collects all three runs. A failed logon reports flag=0, unlike the refusal of
    // a single message, which reports flag=1.
    EXPECT_EQ(events.events, (std::vector<std::string>{"sent 1", "not-sent 2 flag=0 code=2210",
                                                       "not-sent 3 flag=0 code=2212"}));
    EXPECT_EQ(peer_.received().size(), 1u);
}

// Each rule refuses one command for one address, so the first message fails at a chosen step while
// the second meets no rule.
TEST_F(SmtpAiosmtpd, RefusalsFailOneMessageAndTheNextStillGoes) {
    Start(R"({"refuse": {"MAIL:bad-from@example.test": "550 5.1.8 sender refused",
                         "RCPT:temp@example.test": "451 4.3.0 try later",
                         "RCPT:denied@example.test": "554 5.7.1 Relaying denied",
                         "DATA:after@example.test": "552 5.3.4 too much"}})");
    struct Case {
        const char* name;
        TMailSessionMessage refused;
        int replyCode;
        // 0 for a relay refusal, 1 for the others.
        uint8_t secondary;
    };
    auto badFrom = Message(1, "one");
    badFrom.ReturnPath = "bad-from@example.test";
    const std::vector<Case> cases = {
        {"MAIL 5xx", badFrom, 550, 1},
        {"RCPT 4xx", Message(1, "one", "temp@example.test"), 451, 1},
        {"RCPT relay", Message(1, "one", "denied@example.test"), 554, 0},
        {"after the data", Message(1, "one", "after@example.test"), 552, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpEvents events;
        // The peer is shared by the rows, so each row measures only what it adds.
        const size_t before = peer_.received().size();
        EXPECT_EQ(Send(Account(peer_.port()), {c.refused, Message(2, "two")}, {}, events), "2214");
        EXPECT_EQ(events.events,
                  (std::vector<std::string>{"not-sent 1 flag=1 code=2214", "sent 2"}));
        ASSERT_EQ(events.errors.size(), 1u);
        EXPECT_EQ(events.errors[0].ExtendedCode, c.replyCode);
        EXPECT_EQ(events.errors[0].Secondary, c.secondary);
        // The hint about relaying stands just before the "--" separator. It must be there when
        // Secondary is 0 and absent otherwise, hence the comparison of two booleans.
        EXPECT_EQ(EndsWith(events.errors[0].Message.substr(
                               0, events.errors[0].Message.find("\r\n--\r\n\r\nThe problem")),
                           "don't like that."),
                  c.secondary == 0);
        const auto sent = Sent(*last_);
        // RSET clears the refused transaction, so that the next MAIL starts a new one on the same
        // connection.
        EXPECT_TRUE(HasLine(sent, "RSET"));
        const auto got = peer_.received();
        ASSERT_EQ(got.size(), before + 1);
        EXPECT_NE(got.back().content.find("Subject: two"), std::string::npos);
    }
}

TEST_F(SmtpAiosmtpd, PlainMessagesGoFirstAndABounceGoesWithAnEmptySender) {
    Start("{}");
    SmtpEvents events;
    EXPECT_EQ(Send(Account(peer_.port()), {Message(1, "one"), Message(2, "two")},
                   {"Spammer <spammer@example.org>"}, events),
              "");
    EXPECT_EQ(events.events, (std::vector<std::string>{"sent 1", "sent 2", "bounce-sent 100"}));
    // Keeps only the per-item status lines. Messages and bounces are counted separately, so the
    // bounce is "1 of 1" and not "3 of 3".
    std::vector<std::string> sending;
    for (const auto& s : events.status)
        if (s.find("email") != std::string::npos) sending.push_back(s);
    EXPECT_EQ(sending, (std::vector<std::string>{"sending email 1 of 2", "sending email 2 of 2",
                                                 "bouncing email 1 of 1"}));
    EXPECT_EQ(last_->GetSentCount(), 2);
    EXPECT_EQ(last_->GetBouncedCount(), 1);
    const auto got = peer_.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].from, "<>");
    EXPECT_EQ(got[2].to, "spammer@example.org");
    EXPECT_EQ(got[2].facts,
              "type multipart/report\ndefects 0\nreport-type delivery-status\n"
              "parts text/plain message/delivery-status message/rfc822\n"
              "Action failed\nStatus 5.1.1\n");
    EXPECT_TRUE(HasLine(Sent(*last_), "MAIL from:<>"));
}

TEST_F(SmtpAiosmtpd, ImplicitTlsWithTheTestCa) {
    Start("{}", true);
    SmtpEvents events;
    auto account = Account(peer_.port());
    // The server speaks TLS from the first byte, so the account has to ask for it before
    // connecting. The test certificate covers 127.0.0.1.
    account.UsesSSL = true;
    EXPECT_EQ(Send(account, {Message(1, "secret")}, {}, events), "") << peer_.log();
    EXPECT_EQ(events.events, std::vector<std::string>{"sent 1"});
    ASSERT_EQ(peer_.received().size(), 1u);
}

}  // namespace
