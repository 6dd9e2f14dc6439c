// The SMTP session against scripted servers: the exact bytes it writes and
// what it makes of odd replies.
#include <gtest/gtest.h>

#include <functional>

#include "quorvane/core/base64.h"
#include "quorvane/sessions/sessiongroups.h"
#include "quorvane/sessions/tests/line_server.h"
#include "quorvane/sessions/tests/smtp_test.h"

using namespace quorvane;
using namespace session_peers;

namespace {

// Plays written SMTP dialogues against the session and checks each line it sends, the events, the
// error codes and the error texts. In a script, E is a line the client must write, E* accepts
// whatever line comes, S is a server reply, H holds the server until the test releases it, and X
// resets the connection. The pieces below are joined into whole dialogues, which RunCase plays one
// per server; the SmtpReplies tests call the parsing and encoding helpers directly, without a
// connection. The last two tests build their own server because they need a broken connection or a
// held reply.
const std::string kHelo = "S 220 mx ready\nE HELO example.test\nS 250 ok\n";
const std::string kSmtpQuit = "E QUIT\nS 221 bye\nC\n";
// The session sends RSET after each transaction, accepted or refused, so a script needs this after
// both kinds.
const std::string kRset = "E RSET\nS 250 ok\n";

// The script lines of one accepted message: envelope, data and end reply.
std::string Accepted(const TMailSessionMessage& m, const std::vector<std::string>& wire) {
    // The envelope comes from ReturnPath and Recipient, not from the From and To header lines.
    std::string s = "E MAIL from:<" + m.ReturnPath + ">\nS 250 ok\nE RCPT to:<" + m.Recipient +
                    ">\nS 250 ok\nE DATA\nS 354 go ahead\n";
    // The wire lines are passed separately because stuffing and splitting can make them differ
    // from the queued Lines.
    for (const auto& line : wire) s += "E " + line + "\n";
    // The lone dot ends the data. The RSET exchange is already included, so a caller must not add
    // kRset after an accepted message.
    return s + "E .\nS 250 queued\n" + kRset;
}
// Fits only messages whose lines have no leading dot and no inner line break, such as "two" and
// "three"; others need their wire lines written out.
std::vector<std::string> Wire(const TMailSessionMessage& m) {
    return m.Lines;
}

using Check = std::function<void(TMailSessionSMTP&, const SmtpEvents&)>;
// One row of the dialogue table: what the server plays, what is queued, and what must come out.
struct Case {
    const char* name;
    std::string script;
    // 0 greets with HELO and does not log on; 1 and 2 greet with EHLO and authenticate.
    uint8_t authKind;
    std::string email;  // the account's address
    std::vector<TMailSessionMessage> messages;
    int bounces;         // bounces queued after the messages
    std::string events;  // joined with "|"
    std::string errors;
    // Extra checks on the finished session; nullptr when the common ones are enough.
    Check check;
    // Placed last with defaults so that rows can leave them out; only the CRAM-MD5 example row
    // sets its own.
    std::string user = "alice", password = "pw";
};

class SmtpScript : public SmtpTest {
  protected:
    // Everything is queued before the session runs, because a session that has ended takes no
    // more. The common checks come before the row's own, which may then index into the errors.
    void RunCase(const Case& c) {
        SCOPED_TRACE(c.name);
        LineServer server;
        std::string why;
        ASSERT_TRUE(server.start(c.script, &why)) << why;
        SmtpEvents events;
        auto account = Account(server.port(), c.authKind, c.email, c.user, c.password);
        auto s = MakeSmtp(account, events);
        for (const auto& m : c.messages) EXPECT_TRUE(s->QueueMessage(m));
        for (int i = 0; i < c.bounces; ++i)
            EXPECT_TRUE(s->QueueBounce(*Bounced("spammer" + std::to_string(i) + "@example.org"),
                                       "me@example.test", 100 + i));
        ASSERT_TRUE(RunToEnd(*s));
        // "ok" means that the dialogue went as scripted; on a mismatch the lines received are
        // printed.
        EXPECT_EQ(server.result(), "ok") << server.received();
        std::string joined;
        for (const auto& e : events.events) joined += (joined.empty() ? "" : "|") + e;
        EXPECT_EQ(joined, c.events);
        EXPECT_EQ(Codes(s->Errors()), c.errors);
        if (c.check) c.check(*s, events);
    }
};

// A code needs three digits followed by the end of the line, a space or a hyphen; otherwise the
// result is -1. Thus "25" and "2500 x" fail. The value is not limited to SMTP's usual range: 999
// and 199 are returned as they are.
TEST(SmtpReplies, ReplyCodes) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"", -1},          {"25", -1},     {"250", 250},     {"250 ok", 250},
        {"250-more", 250}, {"2500 x", -1}, {"25a ok", -1},   {" 250 ok", -1},
        {"334 VXNl", 334}, {"999x", 999},  {"199 odd", 199},
    };
    for (const auto& [line, code] : cases) EXPECT_EQ(smtp::ReplyCode(line), code) << line;
    EXPECT_TRUE(smtp::IsPositive("354 go"));
    // Codes from 400 up are negative, and a malformed line counts as negative too, so garbage
    // cannot pass for consent.
    EXPECT_FALSE(smtp::IsPositive("400 later"));
    EXPECT_FALSE(smtp::IsPositive("2500 x"));
}

// The keyword matches in either case, names come back in lower case, and repeated or trailing
// spaces yield no empty entries. AUTH must be the whole word followed by a space, which rules out
// "AUTH=LOGIN" and "XAUTH LOGIN".
TEST(SmtpReplies, MechanismsOfAnEhloLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"250-AUTH LOGIN PLAIN", "login,plain"},
        {"250 auth  CRAM-MD5   Login ", "cram-md5,login"},
        {"250-AUTH=LOGIN PLAIN", ""},
        {"250-AUTH ", ""},
        {"250-SIZE 1000", ""},
        {"250-XAUTH LOGIN", ""},
    };
    for (const auto& [line, expected] : cases) {
        std::vector<std::string> got;
        smtp::CollectMechanisms(line, got);
        std::string joined;
        for (const auto& g : got) joined += (joined.empty() ? "" : ",") + g;
        EXPECT_EQ(joined, expected) << line;
    }
}

// One queued string may become several wire lines, since LF, CR and CRLF each end a line.
TEST(SmtpReplies, MessageLinesOnTheWire) {
    EXPECT_EQ(smtp::WireLines("."), std::vector<std::string>{".."});
    EXPECT_EQ(smtp::WireLines(".x"), std::vector<std::string>{"..x"});
    EXPECT_EQ(smtp::WireLines(""), std::vector<std::string>{""});
    EXPECT_EQ(smtp::WireLines("a\n.\nb"), (std::vector<std::string>{"a", "..", "b"}));
    // Stuffing has to follow the splitting: ".b" starts a line only because of the bare CR before
    // it, and would lose its dot at the server if it were not doubled.
    EXPECT_EQ(smtp::WireLines("a\r.b\r\nc"), (std::vector<std::string>{"a", "..b", "c"}));
    // A break at the end leaves an empty last line, just as an empty string remains one empty
    // line.
    EXPECT_EQ(smtp::WireLines("a\r\n"), (std::vector<std::string>{"a", ""}));
}

// The helper takes the challenge already decoded and returns the finished Base64 line: the user
// name, a space and the HMAC-MD5 of the challenge in hex, keyed with the password.
TEST(SmtpReplies, CramMd5ResponseOfTheStandardsExample) {
    EXPECT_EQ(smtp::CramMd5Response("tim", "tanstaaftanstaaf",
                                    "<1896.697170952@postoffice.reston.mci.net>"),
              "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

TEST_F(SmtpScript, Dialogues) {
    // Six queued body strings, three of them with an inner break of a different kind. They become
    // nine wire lines, thirteen with the three headers and the blank line.
    const auto one =
        Message(1, "one", "you@example.test", {".", ".x", "a\nb", "c\rd", "e\r\nf", "g"});
    const std::vector<std::string> oneWire = {"From: me@example.test",
                                              "To: you@example.test",
                                              "Subject: one",
                                              "",
                                              "..",
                                              "..x",
                                              "a",
                                              "b",
                                              "c",
                                              "d",
                                              "e",
                                              "f",
                                              "g"};
    const auto two = Message(2, "two");
    const auto three = Message(3, "three");
    const std::string user = Base64Encode("alice"), pass = Base64Encode("pw");
    // AUTH stands on the second line of the reply on purpose, because the session does not examine
    // the first.
    const std::string ehloLogin =
        "S 220 mx ready\nE EHLO example.test\nS 250-mx says hi\nS 250-AUTH LOGIN PLAIN\n"
        "S 250 SIZE 1000\n";
    const std::string noMechanisms =
        "SMTP authentication could not be negotiated. The SMTP server does not support any "
        "authentication mechanisms.";
    // On the wire the server sends the challenge in Base64, unlike in the direct test of the
    // helper.
    const std::string cramChallenge = Base64Encode("<1896.697170952@postoffice.reston.mci.net>");

    const std::vector<Case> cases = {
        {"HELO, the envelope, dot-stuffing and bare line breaks",
         kHelo + Accepted(one, oneWire) + kSmtpQuit,
         0,
         "me@example.test",
         {one},
         0,
         "sent 1",
         "",
         [](TMailSessionSMTP& s, const SmtpEvents& e) {
             EXPECT_EQ(s.GetSentCount(), 1);
             // Logon 2 of 2*1+2+16, the message 16 (10 lines + 6).
             const auto shares = s.ProgressShares();
             // The weight of a message uses its 10 queued lines, not the 13 lines that are
             // written, so splitting does not change the shares.
             EXPECT_FLOAT_EQ(shares.Logon, 2.f / 20);
             EXPECT_FLOAT_EQ(shares.Message, 16.f / 20);
             EXPECT_FLOAT_EQ(shares.Bounce, 0);
             EXPECT_EQ(e.status.front(), "connecting to 127.0.0.1");
             EXPECT_TRUE(SessionTest::HasLine(e.status, "sending email 1 of 1"));
         }},
        {"AUTH LOGIN after EHLO",
         ehloLogin + "E AUTH LOGIN\nS 334 VXNlcm5hbWU6\nE " + user + "\nS 334 UGFzc3dvcmQ6\nE " +
             pass + "\nS 235 ok\n" + Accepted(two, Wire(two)) + kSmtpQuit,
         1,
         "me@example.test",
         {two},
         0,
         "sent 2",
         "",
         [&](TMailSessionSMTP& s, const SmtpEvents&) {
             // Names keep the order in which the server lists them.
             EXPECT_EQ(s.AuthMechanisms(), (std::vector<std::string>{"login", "plain"}));
             EXPECT_TRUE(
                 SessionTest::HasLine(s.SocketLogLines(), "[ Wrote ] <password not logged>"));
             for (const auto& line : s.SocketLogLines())
                 EXPECT_EQ(line.find(pass + "\xB6"), std::string::npos);
             const auto shares = s.ProgressShares();
             // Logging on raises the Logon weight from 2 to 12. The message has five lines plus 6,
             // so the total is 2 + 12 + 11 = 25.
             EXPECT_FLOAT_EQ(shares.Logon, 12.f / (14 + 11));
         }},
        {"CRAM-MD5 of the standards example",
         "S 220 mx ready\nE EHLO example.test\nS 250-mx\nS 250 AUTH LOGIN CRAM-MD5\n"
         "E AUTH CRAM-MD5\nS 334 " +
             cramChallenge + "\nE dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\nS 235 ok\n" +
             Accepted(two, Wire(two)) + kSmtpQuit,
         2,
         "me@example.test",
         {two},
         0,
         "sent 2",
         "",
         [](TMailSessionSMTP& s, const SmtpEvents&) {
             // The response is derived from the password, so it has to stay out of the log as
             // well.
             for (const auto& line : s.SocketLogLines())
                 EXPECT_EQ(line.find("dGltIGI5"), std::string::npos) << line;
         },
         "tim",
         "tanstaaftanstaaf"},
        {"AuthKind 2 without CRAM-MD5",
         ehloLogin + kSmtpQuit,
         2,
         "me@example.test",
         {two},
         0,
         "not-sent 2 flag=0 code=2212",
         "2212",
         [](TMailSessionSMTP& s, const SmtpEvents& e) {
             // The error names what the server did offer, and the failed message's event carries
             // the same text as the session's own list.
             EXPECT_TRUE(EndsWith(s.Errors()[0].Message, "(not all are secure): login,plain"));
             EXPECT_EQ(e.errors[0].Message, s.Errors()[0].Message);
         }},
        {"a single-line EHLO reply",
         "S 220 mx\nE EHLO example.test\nS 250 ok\n" + kSmtpQuit,
         1,
         "me@example.test",
         {two},
         0,
         "not-sent 2 flag=0 code=2211",
         "2211",
         [&](TMailSessionSMTP& s, const SmtpEvents&) {
             // A one-line reply has no line after the first, so no mechanism is found and the
             // session quits before any AUTH.
             EXPECT_EQ(s.Errors()[0].Message, noMechanisms);
         }},
        {"the first EHLO line is not examined, and AUTH= is not recognised",
         "S 220 mx\nE EHLO example.test\nS 250-AUTH LOGIN\nS 250 AUTH=LOGIN\n" + kSmtpQuit,
         1,
         "me@example.test",
         {two},
         0,
         "not-sent 2 flag=0 code=2211",
         "2211",
         nullptr},
        {"a LOGIN user prompt that is not one",
         ehloLogin + "E AUTH LOGIN\nS 334 UGFzc3dvcmQ6\n" + kSmtpQuit,
         1,
         "me@example.test",
         {two},
         0,
         "not-sent 2 flag=0 code=2213",
         "2213",
         [](TMailSessionSMTP& s, const SmtpEvents&) {
             // This reply is the one a working LOGIN gets second. Coming first, it stops the logon
             // before the user name is written, and the error quotes the server's line in full.
             EXPECT_EQ(s.Errors()[0].Message,
                       "The SMTP server does not appear to conform to the SMTP protocol: LOGIN "
                       "challenge of 334 UGFzc3dvcmQ6");
         }},
        {"a LOGIN password prompt that is not one",
         ehloLogin + "E AUTH LOGIN\nS 334 VXNlcm5hbWU6\nE " + user + "\nS 334 VXNlcm5hbWU6\n" +
             kSmtpQuit,
         1,
         "me@example.test",
         {two},
         0,
         "not-sent 2 flag=0 code=2213",
         "2213",
         nullptr},
        {"a CRAM-MD5 challenge that cannot be decoded",
         "S 220 mx\nE EHLO example.test\nS 250-mx\nS 250 AUTH CRAM-MD5\nE AUTH CRAM-MD5\nS 334 "
         "abc\n" +
             kSmtpQuit,
         1,
         "me@example.test",
         {two},
         0,
         "not-sent 2 flag=0 code=2213",
         "2213",
         [](TMailSessionSMTP& s, const SmtpEvents&) {
             // Three characters are no complete Base64 group, so the challenge cannot be decoded
             // and the session quits without answering it.
             EXPECT_EQ(s.Errors()[0].Message,
                       "The SMTP server does not appear to conform to the SMTP protocol: CRAM-MD5 "
                       "challenge of 334 abc");
         }},
        {"a refused password",
         ehloLogin + "E AUTH LOGIN\nS 334 VXNlcm5hbWU6\nE " + user + "\nS 334 UGFzc3dvcmQ6\nE " +
             pass + "\nS 535 no\n" + kSmtpQuit,
         1,
         "me@example.test",
         {two},
         0,
         "not-sent 2 flag=0 code=2210",
         "2210",
         nullptr},
        {"a refused RCPT with more queued: the next message still goes",
         kHelo +
             "E MAIL from:<me@example.test>\nS 250 ok\nE RCPT to:<you@example.test>\n"
             "S 550 no such user\n" +
             kRset + Accepted(two, Wire(two)) + Accepted(three, Wire(three)) +
             "E MAIL from:<>\nS 550 not from you\n" + kRset + kSmtpQuit,
         0,
         "me@example.test",
         {Message(1, "one"), two, three},
         1,
         "not-sent 1 flag=1 code=2214|sent 2|sent 3|bounce-not-sent 100 flag=1 code=2214",
         "2214,2214",
         [](TMailSessionSMTP& s, const SmtpEvents& e) {
             // A local copy of the list, which keeps the reference to its first entry valid for
             // the checks below.
             const auto errors = s.Errors();
             const auto& first = errors[0];
             EXPECT_EQ(first.ExtendedCode, 550);
             EXPECT_EQ(first.Secondary, 1);
             // The closing sentence counts what was still waiting at that moment: "two", "three"
             // and the bounce. The refused message itself is not counted.
             EXPECT_EQ(first.Message,
                       "The SMTP server can not or will not send messages to <you@example.test>"
                       "\r\n--\r\n\r\nThe problem occurred while trying to send the email \"one\" "
                       "to you@example.test\r\n\r\n2 emails and 1 bounce were also queued when "
                       "the problem occurred.");
             EXPECT_EQ(e.errors[0].Message, first.Message);
             // The state tells which reply the session was waiting for when the refusal came.
             EXPECT_EQ(e.errors[0].State, smtp::RcptReply);
             // The status line announces an attempt, so it appears even though the server then
             // refuses the bounce.
             EXPECT_TRUE(SessionTest::HasLine(e.status, "bouncing email 1 of 1"));
             // For a bounce the text names the subject and sender of the original mail, since the
             // bounce is addressed to that sender.
             EXPECT_NE(s.Errors()[1].Message.find(
                           "The problem occurred while trying to bounce the email \"Spam\" sent "
                           "from spammer0@example.org"),
                       std::string::npos);
         }},
        {"a refused MAIL with two bounces queued, and a relay refusal",
         kHelo + "E MAIL from:<me@example.test>\nS 550 Relaying denied\n" + kRset +
             "E MAIL from:<>\nS 451 later\n" + kRset + "E MAIL from:<>\nS 554 no\n" + kRset +
             kSmtpQuit,
         0,
         "me@example.test",
         {two},
         2,
         "not-sent 2 flag=1 code=2214|bounce-not-sent 100 flag=1 code=2214|bounce-not-sent 101 "
         "flag=1 code=2214",
         "2214,2214,2214",
         [](TMailSessionSMTP& s, const SmtpEvents&) {
             const auto errors = s.Errors();
             const auto& first = errors[0];
             // Here 550 counts as a relay refusal, while "550 5.1.8 sender refused" to the same
             // command in the aiosmtpd tests does not: the reply's wording decides, not its code.
             EXPECT_EQ(first.Secondary, 0);
             // With no emails waiting, that half of the sentence is dropped and the plural follows
             // the bounces alone.
             EXPECT_NE(first.Message.find("\r\n\r\n2 bounces were also queued when the problem "
                                          "occurred."),
                       std::string::npos);
             EXPECT_NE(first.Message.find("some SMTP servers don't like that."), std::string::npos);
             // The first bounce's temporary 451 is treated like a permanent refusal: it fails at
             // once, is not retried, and the second bounce still gets its turn.
             EXPECT_EQ(s.Errors()[1].ExtendedCode, 451);
         }},
        {"DATA and end-of-data refusals",
         kHelo +
             "E MAIL from:<me@example.test>\nS 250 ok\nE RCPT to:<you@example.test>\nS 250 ok\n"
             "E DATA\nS 503 bad sequence\n" +
             kRset +
             "E MAIL from:<me@example.test>\nS 250 ok\nE RCPT to:<you@example.test>\nS 250 ok\n"
             "E DATA\nS 354 go\nE*\nE*\nE*\nE*\nE*\nE .\nS 552 too big\n" +
             kRset + kSmtpQuit,
         0,
         "me@example.test",
         {two, three},
         0,
         "not-sent 2 flag=1 code=2214|not-sent 3 flag=1 code=2214",
         "2214,2214",
         [](TMailSessionSMTP& s, const SmtpEvents&) {
             // A refusal of the DATA command is worded differently from one after the final dot.
             // The comparison stops at a fixed length, before the queue summary. The five E* lines
             // in the script stand for the second message's four header lines and one body line.
             EXPECT_EQ(s.Errors()[0].Message.substr(0, 61),
                       "The SMTP server returned an unexpected error: 503 bad sequenc");
             EXPECT_EQ(s.Errors()[1].Message.substr(0, 62),
                       "The SMTP server can not or will not send the message: 552 too ");
         }},
        {"an envelope address with a line break is never written",
         kHelo + "E MAIL from:<me@example.test>\nS 250 ok\n" + kRset + Accepted(two, Wire(two)) +
             kSmtpQuit,
         0,
         "me@example.test",
         {Message(1, "one", "you@example.test>\r\nRCPT to:<other@example.test"), two},
         0,
         "not-sent 1 flag=1 code=2214|sent 2",
         "2214",
         [](TMailSessionSMTP& s, const SmtpEvents&) {
             // The address is rejected after MAIL was accepted but before RCPT is written, so no
             // server reply exists and the extended code stays 0. RSET then drops the open
             // envelope and the next message goes out normally.
             EXPECT_EQ(s.Errors()[0].ExtendedCode, 0);
             EXPECT_FALSE(SessionTest::LogHas("[    Error    ] Invalid SMTP error string: "));
         }},
        {"empty queues: the warning line and QUIT",
         "S 220 mx\n" + kSmtpQuit,
         0,
         "me@example.test",
         {},
         0,
         "",
         "",
         [](TMailSessionSMTP&, const SmtpEvents&) {
             // The script has no HELO: with nothing to send, the session answers the greeting with
             // QUIT. This is no error, so both expected strings are empty.
             EXPECT_TRUE(SessionTest::LogHas(
                 "[   WARNING   ] SMTP mail session started, but not messages were queued for "
                 "sending, or bouncing"));
         }},
        {"a reset after QUIT is only noted",
         kHelo +
             "E MAIL from:<me@example.test>\nS 250 ok\nE RCPT to:<you@example.test>\n"
             "S 550 no\n" +
             kRset + "E QUIT\nX\n",
         0,
         "me@example.test",
         {two},
         0,
         "not-sent 2 flag=1 code=2214",
         "2214",
         [](TMailSessionSMTP& s, const SmtpEvents&) {
             // By then each item has its result, so the reset adds a log line but no second error;
             // the only code left is the 2214 of the refused recipient.
             EXPECT_TRUE(SessionTest::HasLine(
                 s.SocketLogLines(),
                 "[  Log  ] Connection dropped prematurely, but session was finished."))
                 << ::testing::PrintToString(s.SocketLogLines());
         }},
        {"a greeting name from the connection when the address has no domain",
         "S 220 mx\nE HELO [127.0.0.1]\nS 250 ok\n" + Accepted(two, Wire(two)) + kSmtpQuit,
         0,
         "nodomain",
         {two},
         0,
         "sent 2",
         "",
         nullptr},
        {"a negative greeting",
         "S 554 go away\n" + kSmtpQuit,
         0,
         "me@example.test",
         {two},
         0,
         "not-sent 2 flag=0 code=2101",
         "2101",
         nullptr},
    };
    // An ASSERT that fails inside RunCase leaves only that row, and the remaining rows still run.
    for (const auto& c : cases) RunCase(c);
}

// The reset arrives while the HELO reply is awaited, before a transaction has begun, so the
// message and both bounces fail together with flag=0.
TEST_F(SmtpScript, AConnectionFailureFailsEverythingQueuedWithTheLastError) {
    LineServer server;
    std::string why;
    ASSERT_TRUE(server.start("S 220 mx\nE HELO example.test\nX\n", &why)) << why;
    SmtpEvents events;
    auto s = MakeSmtp(Account(server.port()), events);
    s->QueueMessage(Message(1, "one"));
    s->QueueBounce(*Bounced("a@example.org"), "me@example.test", 7);
    s->QueueBounce(*Bounced("b@example.org"), "me@example.test", 8);
    ASSERT_TRUE(RunToEnd(*s));
    EXPECT_EQ(events.events, (std::vector<std::string>{"not-sent 1 flag=0 code=2104",
                                                       "bounce-not-sent 7 flag=0 code=2104",
                                                       "bounce-not-sent 8 flag=0 code=2104"}));
    // One error is recorded for the connection and shared by the three events, instead of one per
    // item as with refusals.
    ASSERT_EQ(s->Errors().size(), 1u);
    for (const auto& e : events.errors) EXPECT_EQ(e.Message, s->Errors()[0].Message);
    // The text has no queue summary, since the other items fail with this one and are not left
    // waiting.
    EXPECT_EQ(s->Errors()[0].Message.find("queued"), std::string::npos);
    // A session that has ended refuses new mail, so the caller must turn to another one.
    EXPECT_FALSE(s->QueueMessage(Message(2, "late")));
}

// The server is held between DATA and its reply, which fixes the moment when the first session is
// busy with its last item.
TEST_F(SmtpScript, AGroupSendsABounceOnAFreshSessionOnceTheFirstStopsAccepting) {
    LineServer server;
    std::string why;
    // This script has room for a single message. A bounce sent on the same connection would break
    // the dialogue and show up in the server's result.
    ASSERT_TRUE(server.start(kHelo +
                                 "E MAIL from:<me@example.test>\nS 250 ok\n"
                                 "E RCPT to:<you@example.test>\nS 250 ok\nE DATA\nH data\n"
                                 "S 354 go\nE*\nE*\nE*\nE*\nE*\nE .\nS 250 ok\n" +
                                 kRset + kSmtpQuit,
                             &why))
        << why;
    TOutgoingMailSessionGroup group;
    std::vector<std::string> sent;
    group.OnMessageSent = [&](TMailSession*, TMailSessionAccountInfo&, TMailSessionMessage& m) {
        sent.push_back("sent " + std::to_string(m.MessageNumber));
    };
    const auto account = Account(server.port());
    group.QueueMessage(account, Message(1, "one"));
    group.StartSessions();
    // From here the session has written DATA and cannot go on until the reply is released, so the
    // checks that follow do not depend on timing.
    ASSERT_TRUE(PumpUntil([&] { return server.held("data"); }));
    auto first = std::dynamic_pointer_cast<TMailSessionSMTP>(group.GetSession(0));
    // The last queued item is in transfer: the session takes no more.
    EXPECT_FALSE(first->QueueMessage(Message(9, "late")));
    // The first session declines, so the group has to open a second one for the same account
    // rather than lose the bounce.
    group.QueueBounce(account, *Bounced("spammer@example.org"), 5, "me@example.test");
    ASSERT_EQ(group.SessionCount(), 2);
    auto second = std::dynamic_pointer_cast<TMailSessionSMTP>(group.GetSession(1));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetQueuedBounceCount(), 1);
    // The new session only holds the bounce; StartSessions ran before it existed.
    EXPECT_FALSE(second->IsActive());
    // Lets the 354 reply go out, after which the first session can finish its message and quit.
    server.release("data");
    ASSERT_TRUE(PumpUntil([&] { return first->TerminateDelivered(); }));
    EXPECT_EQ(server.result(), "ok");
    // Just the message was delivered; the bounce is still waiting in the second session.
    EXPECT_EQ(sent, std::vector<std::string>{"sent 1"});
}

}  // namespace
