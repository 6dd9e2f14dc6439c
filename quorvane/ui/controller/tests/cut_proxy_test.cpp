// The cutting proxy between a raw POP3 client and dovecot on loopback.
#include "quorvane/ui/controller/tests/cut_proxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/line_connection.h"
#include "quorvane/sessions/tests/dovecot_peer.h"

using namespace std::chrono_literals;
using controller_peers::CutProxy;

namespace {

using Lines = std::vector<std::string>;

// A POP3 client that sends what the test says and reads whole replies.
class RawClient {
  public:
    explicit RawClient(uint16_t port) {
        ok_ = connection_.connect("127.0.0.1", port).ok();
        if (ok_) greeting_ = readLine(20s);
    }
    bool connected() const { return ok_; }
    const std::string& greeting() const { return greeting_; }
    // The lines of the reply to `command` (its end line "." included), and
    // "<closed>" after whatever came when the connection ends first.
    Lines command(const std::string& command, bool multiLine = false) {
        if (!send(command)) return {"<closed>"};
        return reply(multiLine);
    }
    bool send(const std::string& command) { return connection_.writeLine(command).ok(); }
    Lines reply(bool multiLine) {
        Lines lines;
        for (;;) {
            std::string line = readLine(20s);
            lines.push_back(line);
            if (line == "<closed>" || line == "<timed out>") return lines;
            if (lines.size() == 1 && !(multiLine && line.compare(0, 3, "+OK") == 0)) return lines;
            if (lines.size() > 1 && line == ".") return lines;
        }
    }
    std::string readLine(std::chrono::milliseconds limit) {
        auto line = connection_.readLine(limit);
        if (line.ok()) return line.value;
        return line.outcome.kind == platform::net::FailureKind::TimedOut ? "<timed out>"
                                                                         : "<closed>";
    }
    void close() { connection_.close(); }

  private:
    platform::net::LineConnection connection_;
    bool ok_ = false;
    std::string greeting_;
};

std::string Message(int n) {
    const std::string id = std::to_string(n);
    return "From: sender" + id + "@example.test\nTo: alice@example.test\nSubject: note " + id +
           "\nMessage-ID: <" + id + "@example.test>\n\nline one\nline two\n";
}

class CutProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!dovecot_.start({{"alice", "wonder land"}}, true, &why)) GTEST_SKIP() << why;
        for (int n = 1; n <= 3; ++n) dovecot_.addMessage("alice", name(n), Message(n));
        proxy_ = std::make_unique<CutProxy>(dovecot_.port());
    }
    static std::string name(int n) { return "100000000" + std::to_string(n) + ".M1.test"; }
    Lines left() const { return dovecot_.messages("alice"); }
    // Logs on through a fresh connection; false when the client could not.
    std::unique_ptr<RawClient> logOn() {
        auto client = std::make_unique<RawClient>(proxy_->port());
        EXPECT_TRUE(client->connected());
        EXPECT_EQ(client->greeting().compare(0, 3, "+OK"), 0) << client->greeting();
        EXPECT_EQ(client->command("USER alice")[0].compare(0, 3, "+OK"), 0);
        EXPECT_EQ(client->command("PASS wonder land")[0].compare(0, 3, "+OK"), 0) << dovecot_.log();
        return client;
    }

    session_peers::Dovecot dovecot_;
    std::unique_ptr<CutProxy> proxy_;
};

}  // namespace

TEST_F(CutProxyTest, PassesTheDialogueOnAndCountsEveryCommand) {
    auto client = logOn();
    EXPECT_EQ(client->command("STAT")[0].compare(0, 6, "+OK 3 "), 0);
    const Lines list = client->command("LIST", true);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1].compare(0, 2, "1 "), 0);
    EXPECT_EQ(list[4], ".");
    const Lines uidl = client->command("UIDL", true);
    EXPECT_EQ(uidl, (Lines{uidl[0], "1 " + name(1), "2 " + name(2), "3 " + name(3), "."}));
    // A one-line answer to LIST with an argument (the proxy does not wait
    // for more), a top with its header.
    EXPECT_EQ(client->command("LIST 2")[0].compare(0, 6, "+OK 2 "), 0);
    const Lines top = client->command("TOP 2 0", true);
    ASSERT_EQ(top.size(), 7u);
    EXPECT_EQ(top[3], "Subject: note 2");
    EXPECT_EQ(client->command("DELE 2")[0].compare(0, 3, "+OK"), 0);
    EXPECT_EQ(client->command("QUIT")[0].compare(0, 3, "+OK"), 0);
    EXPECT_EQ(client->readLine(20s), "<closed>");

    const Lines sent = {"USER alice", "PASS wonder land", "STAT",   "LIST", "UIDL",
                        "LIST 2",     "TOP 2 0",          "DELE 2", "QUIT"};
    EXPECT_EQ(proxy_->CommandCount(), 9);
    EXPECT_EQ(proxy_->Commands(), sent);
    EXPECT_EQ(proxy_->ReachedServer(), sent);
    EXPECT_TRUE(proxy_->Reached("quit"));
    EXPECT_FALSE(proxy_->CutDone());
    EXPECT_TRUE(proxy_->WaitAllClosed(20s));
    EXPECT_EQ(left(), (Lines{name(1), name(3)}));

    // A second connection goes on counting.
    auto again = logOn();
    EXPECT_EQ(proxy_->CommandCount(), 11);
    EXPECT_EQ(proxy_->Accepted(), 2);
}

TEST_F(CutProxyTest, CutsBothWaysAtTheChosenPoint) {
    // The dialogue: USER, PASS, LIST, DELE 1, QUIT (commands 1 to 5).
    struct Case {
        const char* name;
        CutProxy::Cut where;
        int at;
        Lines lastReply;  // what the client got for the cut command
        int reached;      // commands that reached the server
        bool firstGone;   // message 1 deleted on the server
    } cases[] = {
        {"before USER", CutProxy::Cut::BeforeCommand, 1, {"<closed>"}, 0, false},
        {"before the reply to PASS", CutProxy::Cut::BeforeReply, 2, {"<closed>"}, 2, false},
        {"after the first line of LIST",
         CutProxy::Cut::AfterFirstReplyLine,
         3,
         {"+OK 3 messages:", "<closed>"},
         3,
         false},
        {"before the reply to DELE", CutProxy::Cut::BeforeReply, 4, {"<closed>"}, 4, false},
        {"before QUIT", CutProxy::Cut::BeforeCommand, 5, {"<closed>"}, 4, false},
        // The server has committed the deletion and said so.
        {"before the reply to QUIT", CutProxy::Cut::BeforeReply, 5, {"<closed>"}, 5, true},
    };
    const Lines script = {"USER alice", "PASS wonder land", "LIST", "DELE 1", "QUIT"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy_ = std::make_unique<CutProxy>(dovecot_.port());
        proxy_->CutAt(c.at, c.where);
        RawClient client(proxy_->port());
        ASSERT_TRUE(client.connected());
        Lines reply;
        for (int i = 0; i < c.at; ++i) {
            reply = client.command(script[i], script[i] == "LIST");
            if (i + 1 < c.at) {
                ASSERT_EQ(reply[0].compare(0, 3, "+OK"), 0) << reply[0];
            }
        }
        EXPECT_EQ(reply, c.lastReply);
        EXPECT_TRUE(proxy_->CutDone());
        EXPECT_EQ(proxy_->CommandCount(), c.at);
        EXPECT_EQ(proxy_->ReachedServer(), Lines(script.begin(), script.begin() + c.reached));
        EXPECT_EQ(proxy_->Reached("QUIT"), c.reached == 5);
        ASSERT_TRUE(proxy_->WaitAllClosed(20s));
        // The server has let go of the mailbox: a fresh logon through the
        // proxy (the cut is spent) sees what it kept.
        auto after = logOn();
        EXPECT_EQ(after->command("STAT")[0].compare(0, 6, c.firstGone ? "+OK 2 " : "+OK 3 "), 0);
        EXPECT_EQ(after->command("QUIT")[0].compare(0, 3, "+OK"), 0);
        EXPECT_EQ(left().size(), c.firstGone ? 2u : 3u);
        if (c.firstGone) dovecot_.addMessage("alice", name(1), Message(1));
    }
}

TEST_F(CutProxyTest, AnswersUidlItselfWhenAskedTo) {
    proxy_->HideUidl(true);
    auto client = logOn();
    for (const char* command : {"UIDL", "uidl 2"}) {
        const Lines reply = client->command(command, true);
        ASSERT_EQ(reply.size(), 1u) << command;
        EXPECT_EQ(reply[0].compare(0, 5, "-ERR "), 0) << command;
    }
    // The dialogue goes on by number.
    EXPECT_EQ(client->command("LIST", true).size(), 5u);
    EXPECT_EQ(proxy_->Commands(),
              (Lines{"USER alice", "PASS wonder land", "UIDL", "uidl 2", "LIST"}));
    EXPECT_EQ(proxy_->ReachedServer(), (Lines{"USER alice", "PASS wonder land", "LIST"}));
    EXPECT_FALSE(proxy_->Reached("UIDL"));

    proxy_->HideUidl(false);
    EXPECT_EQ(client->command("UIDL", true).size(), 5u);
    EXPECT_TRUE(proxy_->Reached("UIDL"));
}

TEST_F(CutProxyTest, HoldsAReplyUntilReleased) {
    // By verb, and by number (command 4 is the second TOP).
    for (bool byVerb : {true, false}) {
        SCOPED_TRACE(byVerb ? "TOP" : "command 4");
        proxy_ = std::make_unique<CutProxy>(dovecot_.port());
        if (byVerb) {
            proxy_->HoldReplyOf("top");
        } else {
            proxy_->HoldReply(4);
        }
        auto client = logOn();
        if (!byVerb) {
            EXPECT_EQ(client->command("TOP 1 0", true).size(), 7u);
        }
        EXPECT_FALSE(proxy_->Held());

        // The command reaches the server; its reply waits in the proxy.
        ASSERT_TRUE(client->send("TOP 3 1"));
        ASSERT_TRUE(proxy_->WaitHeld(20s));
        EXPECT_EQ(proxy_->ReachedServer().back(), "TOP 3 1");
        EXPECT_EQ(client->readLine(300ms), "<timed out>");
        proxy_->Release();
        const Lines top = client->reply(true);
        ASSERT_EQ(top.size(), 8u);
        EXPECT_EQ(top[6], "line one");
        EXPECT_FALSE(proxy_->Held());
        // Later replies pass at once.
        EXPECT_EQ(client->command("TOP 2 0", true).size(), 7u);
    }
}

TEST_F(CutProxyTest, AClientGoneDuringAHoldEndsItsConnectionAtTheRelease) {
    proxy_->HoldReplyOf("DELE");
    auto client = logOn();
    ASSERT_TRUE(client->send("DELE 1"));
    ASSERT_TRUE(proxy_->WaitHeld(20s));
    client->close();
    // The server's answer comes in behind the hold; the connection stays
    // until the test lets go.
    EXPECT_EQ(proxy_->Open(), 1);
    proxy_->Release();
    ASSERT_TRUE(proxy_->WaitAllClosed(20s));
    // No QUIT came: the deletion was never committed.
    EXPECT_FALSE(proxy_->Reached("QUIT"));
    EXPECT_EQ(left().size(), 3u);
}

TEST_F(CutProxyTest, StopsWhileAReplyIsHeld) {
    proxy_->HoldReplyOf("STAT");
    auto client = logOn();
    ASSERT_TRUE(client->send("STAT"));
    ASSERT_TRUE(proxy_->WaitHeld(20s));
    proxy_.reset();
    EXPECT_EQ(client->readLine(20s), "<closed>");
}
