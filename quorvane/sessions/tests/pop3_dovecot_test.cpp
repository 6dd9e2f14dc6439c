// The POP3 session against dovecot on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quorvane/sessions/tests/dovecot_peer.h"
#include "quorvane/sessions/tests/pop3_test.h"

using namespace quorvane;
using namespace session_peers;
using namespace std::chrono_literals;

namespace {

// Each test gets a fixture object of its own, and with it a fresh server and empty mailboxes, so a
// deletion in one test can't affect another.
class Pop3Dovecot : public Pop3Test {
  protected:
    void SetUp() override {
        // The base class goes first because Configure below changes the environment that the base
        // tests run with.
        Pop3Test::SetUp();
        std::string why;
        if (!dovecot_.start({{"alice", "wonder land"}, {"bob", "builder"}}, true, &why))
            GTEST_SKIP() << why;
        Configure([&](TMailSessionEnvironment& env) {
            // Makes the server's own certificate authority known to the session, without which the
            // TLS test could not accept any certificate.
            env.Connection.caFile = dovecot_.caFile().string();
        });
    }
    // Three messages: 4,000 and 4,001 octets and a short one.
    void FillMailbox() {
        // The file name doubles as the message's UIDL, so tests can use the same string to queue a
        // deletion and to look into the mailbox. The first two sizes sit on either side of the
        // 4,000 octet limit that the checks pass.
        dovecot_.addMessage("alice", "1000000001.M1.test", MakeMessage("first", 4000));
        dovecot_.addMessage("alice", "1000000002.M2.test", MakeMessage("second", 4001));
        dovecot_.addMessage("alice", "1000000003.M3.test", MakeMessage("third", 300));
    }
    Dovecot dovecot_;
};

}  // namespace

TEST_F(Pop3Dovecot, CheckListsTheMailboxAndFetchesTopsBySize) {
    FillMailbox();
    Pop3Events events;
    auto account = Account(dovecot_.port());
    auto s = MakePop3(account, events);
    // Messages up to 4,000 octets are fetched whole and larger ones with 20 body lines. So 4,000
    // gives "TOP 1 9999", while 4,001 gives "TOP 2 20".
    EXPECT_TRUE(s->CheckMail(20, 4000));
    EXPECT_TRUE(s->GetCheckPending());
    ASSERT_TRUE(RunToEnd(*s));
    EXPECT_EQ(Codes(s->Errors()), "") << dovecot_.log();

    ASSERT_EQ(events.lists.size(), 1u);
    const TMailSessionMessageInfoArray expected = {{1, 4000, "1000000001.M1.test"},
                                                   {2, 4001, "1000000002.M2.test"},
                                                   {3, 300, "1000000003.M3.test"}};
    EXPECT_EQ(events.lists[0], expected);
    // With nothing to delete, the session sends RSET before QUIT, so that no deletion mark can
    // take effect when it ends.
    EXPECT_EQ(Sent(*s), (std::vector<std::string>{"USER alice", "PASS <password not logged>",
                                                  "STAT", "LIST", "UIDL", "TOP 1 9999", "TOP 2 20",
                                                  "TOP 3 9999", "RSET", "QUIT"}));
    ASSERT_EQ(events.downloaded.size(), 3u);
    EXPECT_EQ(events.downloaded[1], expected[1]);
    // The whole first message; the header and 20 body lines of the second.
    const std::string whole = MakeMessage("first", 4000);
    EXPECT_EQ(events.lines[0].size(), size_t(std::count(whole.begin(), whole.end(), '\n')));
    // TOP sends the header, the blank line after it and the body lines asked for: 5 + 20 = 25.
    EXPECT_EQ(events.lines[1].size(), 5u + 20);
    EXPECT_EQ(events.lines[1][2], "Subject: second");
    EXPECT_TRUE(s->GetCheckDone());
    EXPECT_FALSE(s->GetCheckPending());
    EXPECT_EQ(s->StatusText(), "done");
    // Nothing was deleted.
    EXPECT_EQ(dovecot_.messages("alice").size(), 3u);
}

TEST_F(Pop3Dovecot, KnownMessagesAreSkippedAndAWholeDownloadUsesRetr) {
    FillMailbox();
    Pop3Events events;
    auto account = Account(dovecot_.port());
    auto s = MakePop3(account, events);
    // The first known UIDL is written in another case and must still match, so only message 2 is
    // fetched by the check.
    EXPECT_TRUE(s->CheckMailExcept(20, 4000, {"1000000001.m1.TEST", "1000000003.M3.test"}));
    // Message 3 is known to the check, yet an explicit request still fetches it. The -1 asks for
    // the whole message and leads to RETR instead of TOP.
    EXPECT_TRUE(s->QueueDownload(3, -1));
    EXPECT_EQ(s->GetQueuedDownloadCount(), 1);
    ASSERT_TRUE(RunToEnd(*s));
    EXPECT_EQ(Codes(s->Errors()), "");
    EXPECT_EQ(Sent(*s),
              (std::vector<std::string>{"USER alice", "PASS <password not logged>", "STAT", "LIST",
                                        "UIDL", "TOP 2 20", "RETR 3", "RSET", "QUIT"}));
    ASSERT_EQ(events.downloaded.size(), 2u);
    EXPECT_EQ(events.downloaded[1].MsgNum, 3);
    const std::string whole = MakeMessage("third", 300);
    EXPECT_EQ(events.lines[1].size(), size_t(std::count(whole.begin(), whole.end(), '\n')));
    // Two messages arrived, but this counts only the one queued by number and not the one that the
    // check fetched.
    EXPECT_EQ(s->GetDownloadedCount(), 1);
    EXPECT_EQ(s->GetQueuedDownloadCount(), 0);
}

TEST_F(Pop3Dovecot, DeletionByUidlRemovesTheFileAndEndsWithQuit) {
    FillMailbox();
    Pop3Events events;
    auto account = Account(dovecot_.port());
    auto s = MakePop3(account, events);
    // No check is queued, yet the session still needs LIST and UIDL to turn this UIDL into message
    // number 2 for DELE.
    EXPECT_TRUE(s->QueueDeleteByUIDL("1000000002.M2.test"));
    EXPECT_FALSE(s->GetCheckPending());
    ASSERT_TRUE(RunToEnd(*s));
    EXPECT_EQ(Codes(s->Errors()), "");
    // No RSET here: it would take back the mark set by DELE, which the server carries out only at
    // QUIT.
    EXPECT_EQ(Sent(*s), (std::vector<std::string>{"USER alice", "PASS <password not logged>",
                                                  "STAT", "LIST", "UIDL", "DELE 2", "QUIT"}));
    EXPECT_EQ(events.deleted, (std::vector<std::string>{"1000000002.M2.test||2"}));
    EXPECT_EQ(s->GetDeletedCount(), 1);
    EXPECT_EQ(dovecot_.messages("alice"),
              (std::vector<std::string>{"1000000001.M1.test", "1000000003.M3.test"}));
}

TEST_F(Pop3Dovecot, AReceiverCanQueueTheDeletionOfWhatItJustGot) {
    FillMailbox();
    Pop3Events events;
    auto account = Account(dovecot_.port());
    auto s = MakePop3(account, events);
    // The handler needs the session while the unique_ptr keeps owning it. The pointer stays valid
    // because the handler runs only while s is alive.
    TMailSessionPOP3* raw = s.get();
    s->SetOnMessageDownloaded([&](TMailSession&, TMailSessionAccountInfo&,
                                  const std::vector<std::string>&,
                                  const TMailSessionMessageInfo& info) {
        events.downloaded.push_back(info);
        // Message 3 is the last one to be fetched, so the deletion is queued when the session
        // would otherwise be about to finish. It must look for new work before QUIT.
        if (info.MsgNum == 3) {
            EXPECT_TRUE(raw->QueueDeleteByUIDL(info.UIDL));
        }
    });
    // Zero lines and a zero size limit fetch headers only, as "TOP n 0".
    s->CheckMail(0, 0);
    ASSERT_TRUE(RunToEnd(*s));
    EXPECT_EQ(Codes(s->Errors()), "");
    EXPECT_EQ(Sent(*s), (std::vector<std::string>{"USER alice", "PASS <password not logged>",
                                                  "STAT", "LIST", "UIDL", "TOP 1 0", "TOP 2 0",
                                                  "TOP 3 0", "DELE 3", "QUIT"}));
    EXPECT_EQ(dovecot_.messages("alice").size(), 2u);
    // Once the session has ended it takes no more work.
    EXPECT_FALSE(s->QueueDeleteByUIDL("1000000001.M1.test"));
    EXPECT_FALSE(s->CheckMail(1, 1));
}

TEST_F(Pop3Dovecot, DeletionByNumberChecksTheHeaderFirst) {
    FillMailbox();
    auto account = Account(dovecot_.port());
    // The header of message 1 as a check would have seen it.
    Pop3Events seen;
    auto first = MakePop3(account, seen);
    first->QueueDownload(1, 0);
    ASSERT_TRUE(RunToEnd(*first));
    ASSERT_EQ(seen.lines.size(), 1u);
    // The digest stands for the header as it was seen, and QueueDelete later compares it with what
    // the number holds then.
    const std::string digest = Digest(seen.lines[0], account, 1);
    ASSERT_FALSE(digest.empty());

    // Someone else removes message 1: number 1 now names another message.
    dovecot_.removeMessage("alice", "1000000001.M1.test");
    Pop3Events changed;
    auto second = MakePop3(account, changed);
    second->QueueDelete(1, digest);
    ASSERT_TRUE(RunToEnd(*second));
    // The header is fetched again and no longer matches the digest, so the session ends with RSET
    // and without DELE.
    EXPECT_EQ(Sent(*second), (std::vector<std::string>{"USER alice", "PASS <password not logged>",
                                                       "TOP 1 0", "RSET", "QUIT"}));
    const auto errors = second->Errors();
    ASSERT_EQ(Codes(errors), "2207");
    EXPECT_EQ(errors[0].ExtendedCode, 1);
    // Two are left because of the removal above; the session itself deleted nothing.
    EXPECT_EQ(dovecot_.messages("alice").size(), 2u);

    // With the digest of what number 1 now holds, it goes.
    Pop3Events again;
    // After the removal, number 1 is the message that used to be number 2, so a new digest is
    // taken from its header.
    auto look = MakePop3(account, again);
    look->QueueDownload(1, 0);
    ASSERT_TRUE(RunToEnd(*look));
    Pop3Events deleting;
    auto third = MakePop3(account, deleting);
    third->QueueDelete(1, Digest(again.lines[0], account, 1));
    ASSERT_TRUE(RunToEnd(*third));
    EXPECT_EQ(Codes(third->Errors()), "");
    // Deleting by number skips STAT, LIST and UIDL, since no UIDL has to be looked up.
    EXPECT_EQ(Sent(*third), (std::vector<std::string>{"USER alice", "PASS <password not logged>",
                                                      "TOP 1 0", "DELE 1", "QUIT"}));
    EXPECT_EQ(dovecot_.messages("alice"), (std::vector<std::string>{"1000000003.M3.test"}));
}

TEST_F(Pop3Dovecot, LogonFailuresAndApop) {
    FillMailbox();
    struct Case {
        const char* name;
        std::string user, password;
        // As the expected first commands show, 0 logs on with USER and PASS and 1 with APOP.
        uint8_t mode;
        std::string codes;
        std::string firstCommand;
    } cases[] = {
        {"wrong password", "alice", "wrong", 0, "2201", "USER alice"},
        {"APOP", "alice", "wonder land", 1, "", "APOP alice <password not logged>"},
        {"APOP, wrong password", "alice", "wrong", 1, "2201", "APOP alice <password not logged>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pop3Events events;
        auto account = Account(dovecot_.port(), c.user, c.password, c.mode);
        auto s = MakePop3(account, events);
        s->CheckMail(0, 0);
        ASSERT_TRUE(RunToEnd(*s));
        EXPECT_EQ(Codes(s->Errors()), c.codes);
        // The first command also shows that the password is replaced before the command is
        // recorded, for APOP as well.
        const auto sent = Sent(*s);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0], c.firstCommand);
        // A failed logon must not lead to a list event, not even an empty one.
        EXPECT_EQ(events.lists.size(), c.codes.empty() ? 1u : 0u);
    }
}

TEST_F(Pop3Dovecot, ALockedMailboxIsReported) {
    FillMailbox();
    // Another client holds the mailbox.
    platform::net::LineConnection other;
    ASSERT_TRUE(other.connect("127.0.0.1", dovecot_.port()).ok());
    ASSERT_TRUE(other.readLine(10s).ok());
    ASSERT_TRUE(other.writeLine("USER alice").ok());
    ASSERT_TRUE(other.readLine(10s).ok());
    ASSERT_TRUE(other.writeLine("PASS wonder land").ok());
    auto logged = other.readLine(10s);
    ASSERT_TRUE(logged.ok());
    // The lock is in place only once this logon has succeeded; without it the session below would
    // simply get in.
    ASSERT_EQ(logged.value.substr(0, 3), "+OK");

    Pop3Events events;
    auto account = Account(dovecot_.port());
    auto s = MakePop3(account, events);
    s->CheckMail(0, 0);
    ASSERT_TRUE(RunToEnd(*s));
    // A different code from the 2201 for a wrong password, so callers can tell a busy mailbox from
    // bad credentials.
    EXPECT_EQ(Codes(s->Errors()), "2202");
}

TEST_F(Pop3Dovecot, TlsIsVerifiedBeforeAnythingIsSent) {
    FillMailbox();
    struct Case {
        const char* name;
        std::string server;
        std::string codes;
    } cases[] = {
        {"name in the certificate", "localhost", ""},
        {"address not in the certificate", "127.0.0.1", "2101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pop3Events events;
        auto account = Account(dovecot_.tlsPort());
        // Both names lead to the same server on loopback, so only the certificate check can make
        // the two cases differ.
        account.Server = c.server;
        account.UsesSSL = true;
        auto s = MakePop3(account, events);
        s->CheckMail(0, 0);
        ASSERT_TRUE(RunToEnd(*s));
        EXPECT_EQ(Codes(s->Errors()), c.codes);
        if (c.codes.empty()) {
            EXPECT_EQ(events.lists.size(), 1u);
        } else {
            // The session must give up before the first command, so neither user name nor password
            // leaves the machine.
            EXPECT_TRUE(Sent(*s).empty());
            EXPECT_EQ(s->Errors()[0].Secondary, 2);
        }
    }
}

TEST_F(Pop3Dovecot, AbortInTheMiddleOfADownload) {
    // Three million octets make it practically certain that the transfer is still running when the
    // first line calls Abort.
    std::string big = MakeMessage("big", 3000000);
    dovecot_.addMessage("alice", "1000000009.M9.test", big);
    Pop3Events events;
    auto account = Account(dovecot_.port());
    auto s = MakePop3(account, events);
    TMailSessionPOP3* raw = s.get();
    s->SetOnMessageLine([&](TMailSession&, TMailSessionAccountInfo&, const std::string&,
                            const TMailSessionMessageInfo&) {
        // The list is empty only for the first line, so Abort is called once even if further lines
        // are still delivered.
        if (events.lineEvents.empty()) raw->Abort();
        events.lineEvents.push_back("line");
    });
    s->QueueDownload(1, -1);
    ASSERT_TRUE(RunToEnd(*s));
    EXPECT_EQ(Codes(s->Errors()), "2000");
    // A message cut short must not be reported as downloaded, and it must still be on the server
    // afterwards.
    EXPECT_TRUE(events.downloaded.empty());
    EXPECT_EQ(dovecot_.messages("alice").size(), 1u);
}
