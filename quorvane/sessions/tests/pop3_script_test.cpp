// The POP3 session against scripted servers: what dovecot cannot show,
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "quorvane/core/base64.h"
#include "quorvane/sessions/tests/line_server.h"
#include "quorvane/sessions/tests/pop3_test.h"

using namespace quorvane;
using namespace session_peers;
using namespace std::chrono_literals;

namespace {

// Each "E" line here is a command the session has to send, so kSent below is the same two commands
// with CRLF ends. Change one string and the other must follow, or the comparison of received bytes
// fails.
const char* const kLogon = "S +OK ready\nE USER alice\nS +OK\nE PASS pw\nS +OK in\n";
const char* const kSent = "USER alice\r\nPASS pw\r\n";
// Two ways to end a session. After a logon in which the server accepted no DELE, the tests expect
// RSET before QUIT. After an accepted DELE, or when the logon failed, they expect QUIT alone. In
// POP3 a RSET takes back deletion marks and QUIT carries them out, so a RSET after a good DELE
// would lose the deletion.
const char* const kRsetQuit = "E RSET\nS +OK\nE QUIT\nS +OK bye\nC\n";
const char* const kPop3Quit = "E QUIT\nS +OK bye\nC\n";

// The header the double-check tests fetch with TOP n 0.
const std::vector<std::string> kJudgedHeader = {"From: a@example.test", "Subject: judged",
                                                "Message-ID: <judged@example.test>", ""};

// Turns header lines into the body of a scripted TOP reply, closed by the lone dot. The lines go
// out as they stand, with no dot-stuffing, so a line that starts with a dot would have to be
// stuffed by the caller. The empty last entry of kJudgedHeader becomes the blank line that ends a
// header.
std::string HeaderScript(const std::vector<std::string>& header) {
    std::string out;
    for (const auto& line : header) out += "S " + line + "\n";
    return out + "S .\n";
}

// A 48-byte challenge with an empty target name.
std::string StaticChallenge() {
    // The buffer starts as zeros, so fields not set below read as zero. Eight characters are
    // copied from a seven-letter literal to take its terminating NUL, which is part of the
    // signature. The name's offset, 48, is the end of the message, and its length stays zero.
    std::string m(48, '\0');
    std::copy_n("NTLMSSP", 8, m.begin());
    m[8] = 2;
    m[16] = 48;
    return "+ " + Base64Encode(m);
}

// One scripted session: what the server plays, what is asked of the client, and what both must
// show afterwards. The cases are filled in by position, so a new field belongs at the end with a
// default value; anywhere else it would shift the existing rows.
struct Case {
    const char* name;
    std::string script;
    // Runs before the session starts; null means that nothing is requested, so the session only
    // logs on and off.
    std::function<void(TMailSessionPOP3&)> requests;
    std::string received;
    // The session's error codes in order, joined by commas as in "2205,2206". An empty string
    // demands that there were no errors, so an unexpected one fails the case too.
    std::string errors;
    std::function<void(TMailSessionPOP3&, const Pop3Events&)> check;
    std::string user = "alice";
    std::string password = "pw";
    // The logon mode handed to Account: the cases use 0 for USER and PASS, 1 for APOP and 2 for
    // MSN SPA.
    uint8_t mode = 0;
    // The received bytes only begin with `received` (the rest is checked by
    // the server itself).
    bool receivedPrefix = false;
    // What the server must report about its own run. It differs from "ok" where the script itself
    // is meant to fail: in the case with another password, "step 5" is the N line, the fifth line
    // of that script.
    std::string serverResult = "ok";
};

// Adds a table-driven runner to the POP3 fixture. A test describes whole sessions as Case rows and
// hands them to Play, and writes the steps out itself only when it has to act in the middle of a
// session.
class Pop3Script : public Pop3Test {
  protected:
    // Plays one case from start to end on a server and a session of its own, so cases share no
    // connection. A failed ASSERT leaves only this function, so a loop over cases goes on with the
    // next one, and the trace names the case that failed.
    void Play(const Case& c) {
        SCOPED_TRACE(c.name);
        LineServer server;
        std::string why;
        ASSERT_TRUE(server.start(c.script, &why)) << why;
        Pop3Events events;
        // The account can be built only now, because the port comes from the server that was just
        // started.
        auto account = Account(server.port(), c.user, c.password, c.mode);
        auto s = MakePop3(account, events);
        if (c.requests) c.requests(*s);
        ASSERT_TRUE(RunToEnd(*s));
        EXPECT_EQ(Codes(s->Errors()), c.errors);
        // The check gets the live session, so it has to run before the reset below. The server's
        // result and received bytes are compared after the session is gone.
        if (c.check) c.check(*s, events);
        s.reset();
        EXPECT_EQ(server.result(), c.serverResult) << server.log();
        if (c.receivedPrefix)
            EXPECT_EQ(server.received().substr(0, c.received.size()), c.received);
        else
            EXPECT_EQ(server.received(), c.received);
    }
    // Returns an empty text when there is no error at that index. A missing error then shows up as
    // a failed comparison instead of a read past the end of the list.
    static std::string Message(const TMailSessionPOP3& s, size_t i) {
        const auto errors = s.Errors();
        return i < errors.size() ? errors[i].Message : "";
    }
};

}  // namespace

// Covers the three logon modes without any request, so a good logon is followed directly by RSET
// and QUIT. The failing cases show that each kind of refusal has its own code and that the session
// still says QUIT.
TEST_F(Pop3Script, Logons) {
    // The client's first SPA message. The cases with different users and passwords expect the same
    // text, so it may not depend on the credentials.
    const std::string negotiate = "TlRMTVNTUAABAAAAAoIAANL8mzkZEjFJhkhIcseu+nk=";
    const Case cases[] = {
        {"user and password", std::string(kLogon) + kRsetQuit, nullptr,
         std::string(kSent) + "RSET\r\nQUIT\r\n", "", nullptr},
        {"APOP",
         "S +OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\n"
         "E APOP mrose c4c9334bac560ecc979e58001b3e22fb\nS +OK\n" +
             std::string(kRsetQuit),
         nullptr, "APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\nRSET\r\nQUIT\r\n", "",
         [](TMailSessionPOP3& s, const Pop3Events&) {
             // The user name may be logged, but the digest that follows it must be masked.
             EXPECT_TRUE(SessionTest::HasLine(s.SocketLogLines(),
                                              "[ Wrote ] APOP mrose <password not logged>"));
         },
         "mrose", "tanstaaf", 1},
        {"APOP without a closing bracket",
         "S +OK ready <1896.697170952@dbc\n" + std::string(kPop3Quit), nullptr, "QUIT\r\n", "2200",
         [](TMailSessionPOP3& s, const Pop3Events&) {
             // The greeting has an opening bracket but no closing one, so there is no complete
             // timestamp to build the digest from. The session must give up with 2200 and send
             // only QUIT; it must not fall back to USER and PASS, which would send the password in
             // the clear.
             EXPECT_EQ(Message(s, 0), "The POP3 server does not support APOP authentication");
         },
         "alice", "pw", 1},
        {"APOP without an opening bracket",
         "S +OK ready 1896.697170952@dbc>\n" + std::string(kPop3Quit), nullptr, "QUIT\r\n", "2200",
         nullptr, "alice", "pw", 1},
        {"MSN SPA, domain from the challenge",
         "S +OK ready\nE AUTH MSN\nS +\nE " + negotiate + "\nN alice secret01\n" + kRsetQuit,
         nullptr, "AUTH MSN\r\n" + negotiate + "\r\n", "",
         [](TMailSessionPOP3& s, const Pop3Events&) {
             // In SPA the answers are bare base64 lines with no command word in front, so the
             // whole line is masked in the log.
             EXPECT_TRUE(
                 SessionTest::HasLine(s.SocketLogLines(), "[ Wrote ] <password not logged>"));
         },
         "alice", "SecREt01", 2, true},
        {"MSN SPA, domain from the user name",
         "S +OK ready\nE AUTH MSN\nS +\nE " + negotiate + "\nN alice@mail.test pass\n" + kRsetQuit,
         nullptr, "AUTH MSN\r\n" + negotiate + "\r\n", "", nullptr, "alice@mail.test", "pass", 2,
         true},
        {"MSN SPA, the server holds another password",
         "S +OK ready\nE AUTH MSN\nS +\nE " + negotiate + "\nN alice other\n" + kPop3Quit, nullptr,
         "AUTH MSN\r\n" + negotiate + "\r\n", "2201", nullptr, "alice", "secret01", 2, true,
         "step 5: LM response does not match"},
        {"MSN SPA, no inbox",
         "S +OK ready\nE AUTH MSN\nS +\nE " + negotiate + "\nS " + StaticChallenge() +
             "\nE*\nS -ERR Couldn't open inbox for alice\n" + kPop3Quit,
         nullptr, "AUTH MSN\r\n" + negotiate + "\r\n", "2204",
         [](TMailSessionPOP3& s, const Pop3Events&) {
             // The refusal comes at the same point as one for a bad password, but its text about
             // the inbox turns the error into 2204 instead of 2201.
             EXPECT_EQ(Message(s, 0), "The account is not set up to provide POP3 access to mail");
         },
         "alice", "pw", 2, true},
        {"refused greeting", "S -ERR go away\n" + std::string(kPop3Quit), nullptr, "QUIT\r\n",
         "2101",
         [](TMailSessionPOP3& s, const Pop3Events&) {
             // A greeting of -ERR gives 2101 before any logon command is sent. The connection is
             // still closed politely with QUIT.
             EXPECT_EQ(Message(s, 0),
                       "The POP server is not responding appropriately, ensure that you have "
                       "specified the "
                       "address of a POP server");
         }},
        {"wrong password",
         "S +OK ready\nE USER alice\nS +OK\nE PASS pw\nS -ERR no such luck\n" +
             std::string(kPop3Quit),
         nullptr, std::string(kSent) + "QUIT\r\n", "2201",
         [](TMailSessionPOP3& s, const Pop3Events&) {
             // The code depends on where the refusal comes and what it says: -ERR to PASS is 2201,
             // the same with an in-use or locked text is 2202, and -ERR to USER is 2200. The
             // message is a fixed one, without the server's "no such luck".
             EXPECT_EQ(Message(s, 0), "Bad username or password.");
         }},
        {"locked",
         "S +OK ready\nE USER alice\nS +OK\nE PASS pw\nS -ERR [IN-USE] Mailbox LOCKED\n" +
             std::string(kPop3Quit),
         nullptr, std::string(kSent) + "QUIT\r\n", "2202", nullptr},
        {"no plain logon", "S +OK ready\nE USER alice\nS -ERR no\n" + std::string(kPop3Quit),
         nullptr, "USER alice\r\nQUIT\r\n", "2200", nullptr},
    };
    for (const auto& c : cases) Play(c);
}

// Takes the check through its replies in order: STAT, LIST, UIDL, then a TOP for each message. A
// refused STAT or LIST step or an unreadable line gives 2203 and ends the work with RSET and QUIT,
// while a refused UIDL or TOP is tolerated, since both commands are optional in POP3.
TEST_F(Pop3Script, ListingReplies) {
    // The first argument is the number of body lines asked for with TOP, so these checks send "TOP
    // n 0".
    const auto check = [](TMailSessionPOP3& s) { s.CheckMail(0, 0); };
    const std::string notConforming =
        "The POP server does not appear to conform to the POP3 protocol";
    const Case cases[] = {
        {"empty mailbox", std::string(kLogon) + "E STAT\nS +OK 0 0\n" + kRsetQuit, check,
         std::string(kSent) + "STAT\r\nRSET\r\nQUIT\r\n", "",
         [](TMailSessionPOP3& s, const Pop3Events& e) {
             // With "0 0" from STAT there is nothing to list, so LIST and UIDL are not sent. The
             // listener still gets one list, an empty one, and the check counts as done.
             ASSERT_EQ(e.lists.size(), 1u);
             EXPECT_TRUE(e.lists[0].empty());
             EXPECT_TRUE(s.GetCheckDone());
         }},
        {"STAT without a size", std::string(kLogon) + "E STAT\nS +OK 2\n" + kRsetQuit, check,
         std::string(kSent) + "STAT\r\nRSET\r\nQUIT\r\n", "2203",
         [=](TMailSessionPOP3& s, const Pop3Events&) { EXPECT_EQ(Message(s, 0), notConforming); }},
        {"LIST refused", std::string(kLogon) + "E STAT\nS +OK 1 10\nE LIST\nS -ERR\n" + kRsetQuit,
         check, std::string(kSent) + "STAT\r\nLIST\r\nRSET\r\nQUIT\r\n", "2203", nullptr},
        {"scan line unreadable",
         std::string(kLogon) + "E STAT\nS +OK 1 10\nE LIST\nS +OK\nS x 10\nS .\n" + kRsetQuit,
         check, std::string(kSent) + "STAT\r\nLIST\r\nRSET\r\nQUIT\r\n", "2203",
         [=](TMailSessionPOP3& s, const Pop3Events&) {
             // The text in brackets is the only thing that tells the unreadable replies apart, as
             // they share the code 2203.
             EXPECT_EQ(Message(s, 0), notConforming + " (I couldn't parse the scan listing)");
         }},
        {"unique-id line unreadable",
         std::string(kLogon) +
             "E STAT\nS +OK 1 10\nE LIST\nS +OK\nS 1 10\nS .\nE UIDL\nS +OK\nS 1\nS .\n" +
             kRsetQuit,
         check, std::string(kSent) + "STAT\r\nLIST\r\nUIDL\r\nRSET\r\nQUIT\r\n", "2203",
         [=](TMailSessionPOP3& s, const Pop3Events&) {
             // The line "1" has a message number but no unique id after it. That is an error,
             // unlike a UIDL command refused as a whole.
             EXPECT_EQ(Message(s, 0), notConforming + " (I couldn't parse the unique-id listing)");
         }},
        {"UIDL refused",
         std::string(kLogon) +
             "E STAT\nS +OK 2 20\nE LIST\nS +OK\nS 1 10\nS 2 10\nS .\nE UIDL\nS -ERR no\n"
             "E TOP 1 0\nS +OK\nS .\nE TOP 2 0\nS +OK\nS .\n" +
             kRsetQuit,
         [](TMailSessionPOP3& s) {
             // The check succeeds without unique ids, but a deletion by UIDL then has nothing to
             // match. The single error, 2205, belongs to that deletion and names "gone" in its
             // detail.
             s.CheckMail(0, 0);
             s.QueueDeleteByUIDL("gone");
         },
         std::string(kSent) + "STAT\r\nLIST\r\nUIDL\r\nTOP 1 0\r\nTOP 2 0\r\nRSET\r\nQUIT\r\n",
         "2205",
         [](TMailSessionPOP3& s, const Pop3Events& e) {
             ASSERT_EQ(e.lists.size(), 1u);
             // Number and size come from LIST; the id stays empty because UIDL was refused.
             EXPECT_EQ(e.lists[0], (TMailSessionMessageInfoArray{{1, 10, ""}, {2, 10, ""}}));
             EXPECT_EQ(e.downloaded.size(), 2u);
             EXPECT_EQ(s.Errors()[0].Detail, "gone");
         }},
        {"TOP refused, then RETR for every message",
         std::string(kLogon) +
             "E STAT\nS +OK 2 20\nE LIST\nS +OK\nS 1 10\nS 2 10\nS .\nE UIDL\nS +OK\nS 1 a\nS 2 "
             "b\nS .\n"
             "E TOP 1 5\nS -ERR no TOP\nE RETR 1\nS +OK\nS one\nS .\nE RETR 2\nS +OK\nS two\nS "
             ".\n" +
             kRsetQuit,
         [](TMailSessionPOP3& s) { s.CheckMail(5, 0); },
         std::string(kSent) +
             "STAT\r\nLIST\r\nUIDL\r\nTOP 1 5\r\nRETR 1\r\nRETR 2\r\nRSET\r\nQUIT\r\n",
         "", nullptr},
        {"TOP reply unreadable",
         std::string(kLogon) +
             "E STAT\nS +OK 1 10\nE LIST\nS +OK\nS 1 10\nS .\nE UIDL\nS +OK\nS 1 a\nS .\n"
             "E TOP 1 0\nS what\n" +
             kRsetQuit,
         check, std::string(kSent) + "STAT\r\nLIST\r\nUIDL\r\nTOP 1 0\r\nRSET\r\nQUIT\r\n", "2203",
         [=](TMailSessionPOP3& s, const Pop3Events&) {
             // "what" is neither +OK nor -ERR, so it is an error. A plain -ERR to TOP instead
             // makes the session fetch with RETR, and it does not try TOP again for the next
             // message.
             EXPECT_EQ(Message(s, 0), notConforming + " (I couldn't parse the TOP listing)");
         }},
        {"RETR reply unreadable", std::string(kLogon) + "E RETR 4\nS what\n" + kRsetQuit,
         [](TMailSessionPOP3& s) { s.QueueDownload(4, -1); },
         std::string(kSent) + "RETR 4\r\nRSET\r\nQUIT\r\n", "2203",
         [=](TMailSessionPOP3& s, const Pop3Events&) {
             // A download by number with -1 lines sends RETR at once, without a listing before it.
             EXPECT_EQ(Message(s, 0), notConforming + " (I couldn't parse the RETR listing)");
         }},
    };
    for (const auto& c : cases) Play(c);
}

// A bad line must not stop the reading of a multi-line reply. In the first row "3 10" and the dot
// still follow "2 -5"; if RSET went out and the next line were taken as its answer, every later
// reply would be off by some lines.
TEST_F(Pop3Script, ARefusedListingIsReadToItsEndBeforeTheNextCommand) {
    struct Row {
        const char* name;
        std::string listings;  // after "E LIST", up to the refused listing's end
        std::string sent;      // after STAT
        std::string error;
    };
    const std::string scan = " (I couldn't parse the scan listing)";
    const std::string unique = " (I couldn't parse the unique-id listing)";
    // The rows put the bad line in the middle or at the end of a listing. 12345678901234567890 is
    // above 9223372036854775807, the largest signed 64-bit number. In the last row a "+OK" stands
    // inside the line after the bad one, where it must not pass for the reply to RSET.
    const Row rows[] = {
        {"negative size", "S +OK\nS 1 10\nS 2 -5\nS 3 10\nS .\n", "LIST", scan},
        {"twenty-digit size", "S +OK\nS 1 10\nS 2 12345678901234567890\nS 3 10\nS .\n", "LIST",
         scan},
        {"refused as the last line", "S +OK\nS 1 10\nS 2 -5\nS .\n", "LIST", scan},
        {"empty unique-id",
         "S +OK\nS 1 10\nS 2 10\nS .\nE UIDL\nS +OK\nS 1 a\nS 2\nS 3 +OK c\nS .\n", "LIST\r\nUIDL",
         unique},
    };
    for (const auto& row : rows) {
        Play({row.name,
              std::string(kLogon) + "E STAT\nS +OK 3 30\nE LIST\n" + row.listings +
                  "E RSET\nS +OK reset\nE QUIT\nS +OK bye\nC\n",
              [](TMailSessionPOP3& s) { s.CheckMail(0, 0); },
              std::string(kSent) + "STAT\r\n" + row.sent + "\r\nRSET\r\nQUIT\r\n", "2203",
              [&](TMailSessionPOP3& s, const Pop3Events& e) {
                  EXPECT_EQ(
                      Message(s, 0),
                      "The POP server does not appear to conform to the POP3 protocol" + row.error);
                  // The lines read before the bad one are not handed out as a partial list.
                  EXPECT_TRUE(e.lists.empty());
                  // Each reply read belongs to the command before it.
                  std::vector<std::string> dialogue;
                  // Keeps only the traffic lines of the log, since notes and errors may stand
                  // between them.
                  for (const auto& line : s.SocketLogLines())
                      if (line.rfind("[ Read  ] ", 0) == 0 || line.rfind("[ Wrote ] ", 0) == 0)
                          dialogue.push_back(line);
                  // Guards the next line, where end() - 5 would point before the start of a
                  // shorter log.
                  ASSERT_GE(dialogue.size(), 5u);
                  // The listing's dot has to be read before RSET is written. The two replies have
                  // different texts, "reset" and "bye", so a shift by one line would show. Each
                  // traffic line compared here ends with the byte 0xB6.
                  EXPECT_EQ(std::vector<std::string>(dialogue.end() - 5, dialogue.end()),
                            (std::vector<std::string>{
                                "[ Read  ] .\xB6", "[ Wrote ] RSET\xB6", "[ Read  ] +OK reset\xB6",
                                "[ Wrote ] QUIT\xB6", "[ Read  ] +OK bye\xB6"}));
              }});
    }
}

// A line over the limit leaves no point from which the dialogue could go on, so the session ends
// with 2103 and sends neither RSET nor QUIT. The flood of 1048576 bytes is 64 times the limit of
// 16384 and hits a greeting, a logon reply and a listing.
TEST_F(Pop3Script, ARepliesLineTooLongEndsTheSessionAsAConnectionError) {
    const std::string text = "The server sent a line longer than 16384 bytes";
    // A megabyte without a line break, where a reply was due.
    const Case cases[] = {
        {"greeting", "B +OK \nF 1048576 x\n", nullptr, "", "2103",
         [&](TMailSessionPOP3& s, const Pop3Events&) { EXPECT_EQ(Message(s, 0), text); }},
        {"reply to PASS", "S +OK ready\nE USER alice\nS +OK\nE PASS pw\nB +OK \nF 1048576 x\n",
         nullptr, std::string(kSent), "2103",
         [&](TMailSessionPOP3& s, const Pop3Events&) { EXPECT_EQ(Message(s, 0), text); }},
        {"scan listing", std::string(kLogon) + "E STAT\nS +OK 1 10\nE LIST\nS +OK\nF 1048576 1\n",
         [](TMailSessionPOP3& s) { s.CheckMail(0, 0); }, std::string(kSent) + "STAT\r\nLIST\r\n",
         "2103", nullptr},
    };
    for (const auto& c : cases) Play(c);
}

// Here the lines are short but the message has no end, so the limit on line length does not help
// and the byte caps must stop it.
TEST_F(Pop3Script, AMessageThatNeverEndsEndsTheSessionWithBoundedMemory) {
    struct Row {
        const char* name;
        std::function<void(TMailSessionPOP3&)> request;
        std::string command;
        // The limit that must stop this row; the error message has to quote the same number.
        size_t cap;
    };
    // The caps differ so that the number in the message shows which one was applied: 262144 bytes
    // for a TOP and 1048576 for a RETR.
    constexpr size_t kTop = 256 * 1024, kWhole = 1024 * 1024, kTrace = 64 * 1024;
    Configure([&](TMailSessionEnvironment& env) {
        env.MaxTopBytes = kTop;
        env.MaxMessageBytes = kWhole;
        env.MaxTraceBytes = kTrace;
    });
    // Both rows go through the listing. The check needs it anyway, and for the download by number
    // it is the deletion by UIDL queued below that calls for it.
    const std::string listing =
        "E STAT\nS +OK 1 10\nE LIST\nS +OK\nS 1 10\nS .\nE UIDL\nS +OK\nS 1 a\nS .\n";
    const Row rows[] = {
        {"the check's top", [](TMailSessionPOP3& s) { s.CheckMail(0, 0); },
         "STAT\r\nLIST\r\nUIDL\r\nTOP 1 0", kTop},
        {"a whole message", [](TMailSessionPOP3& s) { s.QueueDownload(1, -1); },
         "STAT\r\nLIST\r\nUIDL\r\nRETR 1", kWhole},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LineServer server;
        std::string why;
        // One string serves twice. The part after the last line break, such as "TOP 1 0", is the
        // command the script waits for; the whole string is compared with the received bytes at
        // the end. The flood is 256 MiB, far above both caps, and its line break is written as an
        // escape so that it does not end the script line.
        const std::string script =
            std::string(kLogon) + listing + "E " + row.command.substr(row.command.rfind('\n') + 1) +
            "\nS +OK\nF 268435456 Received: from a relay that never stops\\r\\n\n";
        ASSERT_TRUE(server.start(script, &why)) << why;
        Pop3Events events;
        auto account = Account(server.port(), "alice", "pw");
        auto s = MakePop3(account, events);
        row.request(*s);
        // Gives the session work that it must drop: after the failure no DELE may follow.
        s->QueueDeleteByUIDL("a");
        ASSERT_TRUE(RunToEnd(*s));
        ASSERT_EQ(Codes(s->Errors()), "2203") << Message(*s, 0) << server.result();
        EXPECT_EQ(Message(*s, 0), "Message too large: the POP server sent more than " +
                                      std::to_string(row.cap) + " bytes for message 1");
        EXPECT_TRUE(events.downloaded.empty());
        // What it kept stayed under the cap, and it closed the connection
        // without another command: no DELE, no RSET, no QUIT.
        EXPECT_LE(s->MessageBytesPeak(), row.cap);
        // Shows that the session read right up to the cap and did not stop early. A flooded line
        // is 39 characters and its line break, so 100 bytes leave room for about two lines.
        EXPECT_GT(s->MessageBytesPeak(), row.cap - 100);
        EXPECT_EQ(server.result(), "ok") << server.log();
        // The server did not get rid of its whole flood, because the client closed the connection
        // in the middle of it.
        EXPECT_LT(server.flooded(), 268435456);
        EXPECT_EQ(server.received(), std::string(kSent) + row.command + "\r\n");
        // The trace is bounded too, and says what it left out.
        const auto trace = s->SocketLogLines();
        // The limit is checked on the sum of all lines, as many short lines could use as much
        // memory as a few long ones.
        size_t bytes = 0;
        for (const auto& line : trace) bytes += line.size();
        EXPECT_LE(bytes, kTrace + 400);  // with its heading and the closing note
        ASSERT_FALSE(trace.empty());
        const auto note = std::find_if(trace.begin(), trace.end(), [](const std::string& l) {
            return l.find("were left out of this trace") != std::string::npos;
        });
        // Has to come before the note is used, since the next lines read it and step past it.
        ASSERT_NE(note, trace.end());
        EXPECT_NE(note->find("lines ("), std::string::npos) << *note;
        EXPECT_NE(note + 1, trace.end());  // the session's last lines follow it
    }
}

// The cap must cut the middle out of the trace. The start shows how the session was set up and the
// end shows how it finished, so both have to survive a long answer.
TEST_F(Pop3Script, ATraceOverItsCapKeepsTheSessionsStartAndEnd) {
    constexpr size_t kTrace = 4096;
    Configure([&](TMailSessionEnvironment& env) { env.MaxTraceBytes = kTrace; });
    auto account = Account(1);
    // The digest is of the short header, while the server sends the long one. The deletion
    // therefore fails its check with 2207, and the session ends with RSET after a long TOP reply.
    const std::string digest = Digest(kJudgedHeader, account, 3);
    std::vector<std::string> changed = kJudgedHeader;
    // Each line goes in at index 1, so the numbers run backwards: 399 comes right after From and 0
    // just before Subject. The filler alone is 5090 characters, which is already more than the
    // 4096 bytes allowed.
    for (int i = 0; i < 400; ++i)
        changed.insert(changed.begin() + 1, "X-Filler: " + std::to_string(i));
    // A long answer between the logon and the session's last commands.
    Play({"a long header",
          std::string(kLogon) + "E TOP 3 0\nS +OK\n" + HeaderScript(changed) + kRsetQuit,
          [digest](TMailSessionPOP3& s) { s.QueueDelete(3, digest); },
          std::string(kSent) + "TOP 3 0\r\nRSET\r\nQUIT\r\n", "2207",
          [](TMailSessionPOP3& s, const Pop3Events&) {
              const auto trace = s.SocketLogLines();
              size_t bytes = 0;
              for (const auto& line : trace) bytes += line.size();
              EXPECT_LE(bytes, kTrace + 600);  // with its heading and the note
              // Counts the lines that contain the text. Expecting exactly 1 also catches a line
              // that was kept twice, once in each half of the trace.
              const auto has = [&](std::string_view text) {
                  return std::count_if(trace.begin(), trace.end(), [&](const std::string& l) {
                      return l.find(text) != std::string::npos;
                  });
              };
              EXPECT_EQ(has("[ Wrote ] USER alice"), 1);
              EXPECT_EQ(has("were left out of this trace here"), 1);
              EXPECT_EQ(has("[ Wrote ] RSET"), 1);
              EXPECT_EQ(has("[ Wrote ] QUIT"), 1);
              EXPECT_EQ(has("X-Filler: 0"), 1);    // the end of the header, after the note
              EXPECT_EQ(has("X-Filler: 399"), 1);  // its start, before it
              EXPECT_EQ(has("X-Filler: 200"), 0);  // its middle, left out
          }});
}

// Only a doubled dot at the start of a line loses one: ".." becomes "." and "..x" becomes ".x".
// The line ".y", which the server did not stuff, is kept whole, and only a dot alone ends the
// message.
TEST_F(Pop3Script, DownloadsUnstuffDots) {
    Play({"dot-unstuffing",
          std::string(kLogon) + "E RETR 1\nS +OK\nS ..\nS ..x\nS .y\nS plain\nS .\n" + kRsetQuit,
          [](TMailSessionPOP3& s) { s.QueueDownload(1, -1); },
          std::string(kSent) + "RETR 1\r\nRSET\r\nQUIT\r\n", "",
          [](TMailSessionPOP3& s, const Pop3Events& e) {
              ASSERT_EQ(e.lines.size(), 1u);
              EXPECT_EQ(e.lines[0], (std::vector<std::string>{".", ".x", ".y", "plain"}));
              // The lines reported one by one must be the same as those of the finished message,
              // so unstuffing has to happen before either is handed out.
              EXPECT_EQ(e.lineEvents, e.lines[0]);
              // Without a listing the session knows only the number, so size and unique id stay
              // empty.
              EXPECT_EQ(e.downloaded[0], (TMailSessionMessageInfo{1, 0, ""}));
              EXPECT_EQ(s.GetDownloadedCount(), 1);
          }});
}

// Message numbers can point to another message in a later session. A deletion by number therefore
// brings the digest of the expected header; the session fetches the header again with TOP n 0 and
// sends DELE only if the digests match.
TEST_F(Pop3Script, DeletionsByNumberAreDoubleChecked) {
    auto account = Account(1);
    // This account has port 1, while Play uses the server's port. The matching case passes only if
    // the digest does not depend on the port.
    const std::string digest = Digest(kJudgedHeader, account, 3);
    ASSERT_FALSE(digest.empty());
    std::vector<std::string> changed = kJudgedHeader;
    changed[1] = "Subject: something else";
    const auto queue = [digest](TMailSessionPOP3& s) { s.QueueDelete(3, digest); };
    const Case cases[] = {
        {"matching header",
         std::string(kLogon) + "E TOP 3 0\nS +OK\n" + HeaderScript(kJudgedHeader) +
             "E DELE 3\nS +OK gone\n" + kPop3Quit,
         queue, std::string(kSent) + "TOP 3 0\r\nDELE 3\r\nQUIT\r\n", "",
         [digest](TMailSessionPOP3& s, const Pop3Events& e) {
             EXPECT_EQ(e.deleted, (std::vector<std::string>{"|" + digest + "|3"}));
             EXPECT_EQ(s.GetDeletedCount(), 1);
             // The header fetched for the comparison is not reported as a download.
             EXPECT_TRUE(e.downloaded.empty());
         }},
        {"changed header",
         std::string(kLogon) + "E TOP 3 0\nS +OK\n" + HeaderScript(changed) + kRsetQuit, queue,
         std::string(kSent) + "TOP 3 0\r\nRSET\r\nQUIT\r\n", "2207",
         [](TMailSessionPOP3& s, const Pop3Events& e) {
             EXPECT_TRUE(e.deleted.empty());
             // The extended code carries the number of the message, here 3.
             EXPECT_EQ(s.Errors()[0].ExtendedCode, 3);
         }},
        {"message gone",
         std::string(kLogon) + "E TOP 3 0\nS -ERR no TOP\nE RETR 3\nS -ERR no such message\n" +
             kRsetQuit,
         queue, std::string(kSent) + "TOP 3 0\r\nRETR 3\r\nRSET\r\nQUIT\r\n", "2205,2206",
         [](TMailSessionPOP3& s, const Pop3Events&) {
             // TOP is refused first, so the header is tried with RETR. The message quotes the
             // second refusal, "no such message", and not "no TOP". A second error, 2206, then
             // reports the failed deletion with its number.
             EXPECT_EQ(Message(s, 0),
                       "An attempt was made to delete an email that no longer exists - the pop "
                       "server replied \"no such message\"");
             EXPECT_EQ(s.Errors()[1].ExtendedCode, 3);
         }},
        {"DELE refused",
         std::string(kLogon) + "E TOP 3 0\nS +OK\n" + HeaderScript(kJudgedHeader) +
             "E DELE 3\nS -ERR not today\n" + kRsetQuit,
         queue, std::string(kSent) + "TOP 3 0\r\nDELE 3\r\nRSET\r\nQUIT\r\n", "2206",
         [](TMailSessionPOP3& s, const Pop3Events& e) {
             // The header matched, but the server said no. The message quotes the text after -ERR,
             // the deletion is not reported, and RSET is sent because nothing was deleted.
             EXPECT_EQ(Message(s, 0), "Delete of message 3 failed: not today");
             EXPECT_EQ(s.Errors()[0].Secondary, 1);
             EXPECT_TRUE(e.deleted.empty());
         }},
    };
    for (const auto& c : cases) Play(c);
}

// Once the logout has begun, the work is finished: a connection lost after QUIT is only logged and
// is no error, and new requests are turned down.
TEST_F(Pop3Script, LogoutEndsQuietlyAndRefusesLateRequests) {
    Play({"reset while logging out", std::string(kLogon) + "E RSET\nS +OK\nE QUIT\nX\n", nullptr,
          std::string(kSent) + "RSET\r\nQUIT\r\n", "", [](TMailSessionPOP3& s, const Pop3Events&) {
              EXPECT_TRUE(SessionTest::HasLine(
                  s.SocketLogLines(),
                  "[  Log  ] Connection dropped prematurely, but session was finished."));
          }});

    LineServer server;
    std::string why;
    ASSERT_TRUE(
        server.start(std::string(kLogon) + "E RSET\nH late\nS +OK\nE QUIT\nS +OK\nC\n", &why))
        << why;
    Pop3Events events;
    auto account = Account(server.port(), "alice", "pw");
    auto s = MakePop3(account, events);
    // Started by hand and not with RunToEnd, because the test has to act while the session waits
    // for the reply to RSET.
    s->Start();
    // When the server holds at "late" it has already read RSET, so the session is surely logging
    // out at this point.
    ASSERT_TRUE(PumpUntil([&] { return server.held("late"); }));
    // Each kind of request must report its refusal by returning false, so that a caller does not
    // wait for work that will not be done.
    EXPECT_FALSE(s->QueueDownload(1, -1));
    EXPECT_FALSE(s->QueueDeleteByUIDL("x"));
    EXPECT_FALSE(s->CheckMail(1, 1));
    server.release("late");
    ASSERT_TRUE(PumpUntil([&] { return s->TerminateDelivered(); }));
    EXPECT_EQ(Codes(s->Errors()), "");
    s.reset();
    // The refused requests left no trace on the wire.
    EXPECT_EQ(server.received(), std::string(kSent) + "RSET\r\nQUIT\r\n");
}

// The order of service is fixed: listing, the check's tops, downloads, then deletions. The script
// accepts only that order, while the requests are made in reverse. Deleting last means that a
// message can still be fetched first.
TEST_F(Pop3Script, TheDispatcherServesWorkInItsOrder) {
    LineServer server;
    std::string why;
    ASSERT_TRUE(server.start(std::string(kLogon) +
                                 "E STAT\nS +OK 2 20\nE LIST\nS +OK\nS 1 10\nS 2 10\nS .\nE "
                                 "UIDL\nS +OK\nS 1 a\nS 2 b\nS .\n"
                                 "E TOP 1 7\nS +OK\nS .\nE TOP 2 7\nS +OK\nS .\n"
                                 "E RETR 2\nS +OK\nS .\nE TOP 7 3\nS +OK\nS .\nE DELE 1\nS +OK\n" +
                                 kPop3Quit,
                             &why))
        << why;
    Pop3Events events;
    auto account = Account(server.port(), "alice", "pw");
    auto s = MakePop3(account, events);
    // The callback below needs the session, and a plain pointer leaves the ownership with s. It
    // stays valid because the callback runs only while s is alive.
    TMailSessionPOP3* raw = s.get();
    // Requested before the start, in the opposite order of service.
    EXPECT_TRUE(s->QueueDeleteByUIDL("a"));
    EXPECT_TRUE(s->QueueDownload(2, -1));
    EXPECT_TRUE(s->CheckMail(5, 100));
    // Both calls succeed, but only the last one counts: the script expects "TOP 1 7" and not "TOP
    // 1 5".
    EXPECT_TRUE(s->CheckMail(7, 5));  // replaces the first pair
    // Requested while it runs.
    s->SetOnMessageList(
        [&](TMailSession&, TMailSessionAccountInfo&, const TMailSessionMessageInfoArray& list) {
            // Records the list here as well, then adds work from inside the callback. It is served
            // after RETR 2 and before the deletion. Message 7 is not in the list of two, yet TOP 7
            // 3 is sent, so a download by number is not checked against the listing.
            events.lists.push_back(list);
            EXPECT_TRUE(raw->QueueDownload(7, 3));
        });
    ASSERT_TRUE(RunToEnd(*s));
    EXPECT_EQ(Codes(s->Errors()), "");
    s.reset();
    EXPECT_EQ(server.result(), "ok");

    // Progress entries have the form "status@share". Comparing up to the "@" ignores the share but
    // still demands the full status text.
    auto has = [&](const std::string& text) {
        return std::any_of(events.progress.begin(), events.progress.end(),
                           [&](const std::string& p) { return p.rfind(text + "@", 0) == 0; });
    };
    // Each status must have appeared at least once; their order is not checked here.
    for (const char* status :
         {"connecting to 127.0.0.1", "logging in", "logged in", "checking mail",
          "downloading 1 of 4", "downloading 2 of 4", "downloading 1 of 2", "downloading 2 of 2",
          "deleting 1 of 1", "logging out", "done"})
        EXPECT_TRUE(has(status)) << status;
    EXPECT_TRUE(has("logged in@" + std::to_string(0.2f).substr(0, 3)) || has("logged in"));
    EXPECT_EQ(events.progress.back(), "done@" + std::to_string(1.0f));
}

// A UIDL has to be turned into a message number, which takes STAT, LIST and UIDL first. Requests
// by number can do without these three commands.
TEST_F(Pop3Script, RequestsMadeBeforeTheStartChooseWhatIsListed) {
    auto account = Account(1);
    const std::string digest = Digest(kJudgedHeader, account, 1);
    const Case cases[] = {
        {"downloads by UIDL list the mailbox first",
         std::string(kLogon) +
             "E STAT\nS +OK 2 20\nE LIST\nS +OK\nS 1 10\nS 2 10\nS .\nE UIDL\nS +OK\nS 1 a\nS 2 "
             "b\nS .\n"
             "E TOP 2 2\nS +OK\nS x\nS .\n" +
             kRsetQuit,
         [](TMailSessionPOP3& s) {
             // The listing maps "b" to message 2, hence TOP 2 2. "zz" is not in the mailbox and
             // gives 2205 with the id as detail, without holding up the other download.
             s.QueueDownloadByUIDL("b", 2);
             s.QueueDownloadByUIDL("zz", 1);
         },
         std::string(kSent) + "STAT\r\nLIST\r\nUIDL\r\nTOP 2 2\r\nRSET\r\nQUIT\r\n", "2205",
         [](TMailSessionPOP3& s, const Pop3Events& e) {
             EXPECT_EQ(e.downloaded, (TMailSessionMessageInfoArray{{2, 10, "b"}}));
             EXPECT_EQ(s.Errors()[0].Detail, "zz");
             // A listing made only to look up ids does not count as a mail check, so message 1
             // gets no TOP either.
             EXPECT_FALSE(s.GetCheckPending());
             EXPECT_FALSE(s.GetCheckDone());
         }},
        {"work by number needs no listing",
         std::string(kLogon) + "E TOP 2 0\nS +OK\nS .\nE TOP 1 0\nS +OK\n" +
             HeaderScript(kJudgedHeader) + "E DELE 1\nS +OK\n" + kPop3Quit,
         [digest](TMailSessionPOP3& s) {
             // The deletion is queued first but served last: TOP 2 0 is the download, and TOP 1 0
             // is the header check before DELE 1.
             s.QueueDelete(1, digest);
             s.QueueDownload(2, 0);
         },
         std::string(kSent) + "TOP 2 0\r\nTOP 1 0\r\nDELE 1\r\nQUIT\r\n", "",
         [](TMailSessionPOP3& s, const Pop3Events& e) {
             EXPECT_TRUE(e.lists.empty());
             EXPECT_EQ(e.downloaded.size(), 1u);
             EXPECT_EQ(s.GetDeletedCount(), 1);
             EXPECT_EQ(s.GetDownloadedCount(), 1);
         }},
    };
    for (const auto& c : cases) Play(c);
}

// The logon has a fixed share of 0.2 and the queued work divides the other 0.8. In these rows a
// listing weighs 7 and each deletion 4. In the first row that makes 7 + 25 + 4 = 36, so the
// listing gets 0.8 * 7 / 36, about 0.156.
TEST_F(Pop3Script, ProgressSharesFollowTheQueuedWork) {
    struct WeightCase {
        const char* name;
        std::function<void(TMailSessionPOP3&)> requests;
        float list, download, remove;
    } cases[] = {
        {"a check, a download, a deletion by UIDL",
         [](TMailSessionPOP3& s) {
             s.CheckMail(1, 1);
             s.QueueDownload(1, 1);
             s.QueueDeleteByUIDL("u");
         },
         0.8f * 7 / 36, 0.8f * 25 / 36, 0.8f * 4 / 36},
        {"two downloads by number",
         [](TMailSessionPOP3& s) { s.QueueDownload(1, 1), s.QueueDownload(2, 1); }, 0, 0.8f, 0},
        {"deletions, one by UIDL",
         [](TMailSessionPOP3& s) {
             // Two deletions weigh 8, and the one by UIDL adds the listing's 7, so the total is
             // 15. With deletions by number alone no listing would be needed.
             s.QueueDelete(1, "d");
             s.QueueDeleteByUIDL("u");
         },
         0.8f * 7 / 15, 0, 0.8f * 8 / 15},
        {"nothing", nullptr, 0.2f, 0.3f, 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineServer server;
        std::string why;
        // The server turns the session away at the greeting. The shares follow from the requests
        // alone, so no work has to be done to read them.
        ASSERT_TRUE(server.start("S -ERR not now\n" + std::string(kPop3Quit), &why)) << why;
        Pop3Events events;
        auto account = Account(server.port(), "alice", "pw");
        auto s = MakePop3(account, events);
        if (c.requests) c.requests(*s);
        ASSERT_TRUE(RunToEnd(*s));
        const auto w = s->ProgressWeights();
        EXPECT_FLOAT_EQ(w.Login, 0.2f);
        EXPECT_FLOAT_EQ(w.List, c.list);
        EXPECT_FLOAT_EQ(w.Download, c.download);
        EXPECT_FLOAT_EQ(w.Delete, c.remove);
        // Works in both directions: the message must be logged for the row without requests, which
        // gets the fixed shares 0.2, 0.3 and 0.3, and must be absent for the others.
        EXPECT_EQ(
            LogHas("[    Error    ] An internal error has occured: Cryptic error message 654J"),
            c.requests == nullptr);
    }
}

// Goes through the account, its class record and the session made from it, without a server: the
// session is created but not started.
TEST_F(Pop3Test, TheAccountKindMakesPop3Sessions) {
    auto account = Account(110, "alice", "pw", TMailSessionPOP3AccountInfo::AuthAPOP);
    account.DeletedMessageNumbers.Add(4);
    auto clone = account.CloneAs<TMailSessionPOP3AccountInfo>();
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->Equals(account));
    EXPECT_EQ(clone->AuthMode, TMailSessionPOP3AccountInfo::AuthAPOP);
    EXPECT_EQ(clone->DeletedMessageNumbers.Count(), 1);
    // The number list is not compared; the logon mode is.
    clone->DeletedMessageNumbers.Add(5);
    EXPECT_TRUE(clone->Equals(account));
    clone->AuthMode = TMailSessionPOP3AccountInfo::AuthMSNSPA;
    EXPECT_FALSE(clone->Equals(account));
    TAccountInfo base;
    base.Assign(account);
    // A base object filled from the same account is still not equal, because it has no POP3 part
    // to compare.
    EXPECT_FALSE(account.Equals(base));

    const TMailSessionClass* kind = account.GetSessionClass();
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->Name, kPOP3SessionClassName);
    EXPECT_TRUE(SessionClassSupports(kind, TMailSessionInterface::Downloading));
    EXPECT_TRUE(SessionClassSupports(kind, TMailSessionInterface::Deleting));
    EXPECT_FALSE(SessionClassSupports(kind, TMailSessionInterface::Sending));
    // The session is made through the class record, as by code that knows only the general account
    // type. The checks on the record and those on the session must agree about what is supported.
    auto session = kind->Create(account);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetSessionTypeName(), "POP3");
    EXPECT_TRUE(SessionSupports(*session, TMailSessionInterface::Deleting));
    EXPECT_FALSE(SessionSupports(*session, TMailSessionInterface::Bouncing));
    // The pointer is a view of the session and does not own it, so the session has to outlive it.
    auto* downloading = QueryInterface<IDownloadingMailSession>(*session);
    ASSERT_NE(downloading, nullptr);
    EXPECT_FALSE(downloading->GetCheckPending());
    EXPECT_TRUE(downloading->CheckMail(20, 4000));
    // A second check before the start is accepted too and replaces the first, so one check stays
    // pending.
    EXPECT_TRUE(downloading->CheckMail(30, 5000));
    EXPECT_TRUE(downloading->GetCheckPending());
}
