#include "platform/net/line_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/net/tests/peers.h"
#include "platform/testing/dnsmasq.h"
#include "platform/testing/test_ca.h"

using namespace platform::net;
using namespace std::chrono_literals;
using net_peers::ScriptedPeer;

namespace {

// Short limits so that a wrong wait shows as a wrong kind, not a hang.
ConnectionSettings quick() {
    ConnectionSettings s;
    s.connectTimeout = 10s;
    s.ioTimeout = 10s;
    s.resolver.queryTimeout = 5s;
    return s;
}

// Reads lines until the connection fails; the failure ends the list.
std::vector<std::string> readAll(LineConnection& c, Outcome* end) {
    std::vector<std::string> lines;
    for (;;) {
        auto r = c.readLine(10s);
        if (!r.ok()) {
            *end = r.outcome;
            return lines;
        }
        lines.push_back(r.value);
    }
}

// Sends each segment on its own, with a pause so that they arrive apart.
ScriptedPeer::Script sendSegments(std::vector<std::string> segments) {
    return [segments](int fd, ScriptedPeer&) {
        for (const auto& s : segments) {
            net_peers::sendAll(fd, s);
            std::this_thread::sleep_for(2ms);
        }
    };
}

struct FramingCase {
    const char* name;
    std::vector<std::string> segments;
    std::vector<std::string> lines;
};

std::vector<FramingCase> framingCases() {
    std::string allBytes;
    for (int b = 0; b < 256; ++b) allBytes += char(b);
    std::vector<std::string> bytewise;
    for (char ch : std::string("+OK hello world\r\nnext\r\n")) bytewise.emplace_back(1, ch);
    std::string many;
    std::vector<std::string> manyLines;
    for (int i = 0; i < 500; ++i) {
        manyLines.push_back(std::to_string(i) + " 4711");
        many += manyLines.back() + "\r\n";
    }
    return {
        {"CR LF ends a line, bare CR and LF stay", {"a\rb\nc\r\n\r\nlast\n\r\r\n"},
         {"a\rb\nc", "", "last\n\r"}},
        {"a 20,000-byte line comes as 16,384 + 3,616", {std::string(20000, 'x') + "\r\n"},
         {std::string(16384, 'x'), std::string(3616, 'x')}},
        {"a line split into one-byte segments", bytewise, {"+OK hello world", "next"}},
        {"CR and LF in different segments", {"one\r", "\ntwo\r", "\r", "\n"}, {"one", "two\r"}},
        {"many lines in one segment", {many}, manyLines},
        {"all byte values pass unchanged", {allBytes + "\r\n"}, {allBytes}},
    };
}

}  // namespace

// --- Plain connections ------------------------------------------------------

TEST(LineConnection, FramesWhatThePeerSends) {
    for (const auto& c : framingCases()) {
        ScriptedPeer peer(sendSegments(c.segments));
        ASSERT_TRUE(peer.ok());
        LineConnection conn(quick());
        ASSERT_TRUE(conn.connect("127.0.0.1", peer.port()).ok()) << c.name;
        Outcome end;
        EXPECT_EQ(readAll(conn, &end), c.lines) << c.name;
        EXPECT_EQ(end.kind, FailureKind::ClosedGracefully) << c.name << ": " << end.text;
    }
}

TEST(LineConnection, WritesLinesUnchangedAndRefusesEmbeddedLineBreaks) {
    std::string received;
    ScriptedPeer peer([&](int fd, ScriptedPeer&) { received = net_peers::readUntil(fd, "QUIT\r\n"); });
    LineConnection conn(quick());
    ASSERT_TRUE(conn.connect("127.0.0.1", peer.port()).ok());
    const std::string binary("USER \0\x80\xff name", 13);
    EXPECT_TRUE(conn.writeLine(binary).ok());
    for (const char* bad : {"DELE 1\r\nQUIT", "a\rb", "a\nb", "\r\n"}) {
        const Outcome o = conn.writeLine(bad);
        EXPECT_EQ(o.kind, FailureKind::Other) << bad;
        EXPECT_EQ(o.code, 0);
    }
    EXPECT_TRUE(conn.writeLine("").ok());
    EXPECT_TRUE(conn.writeLine("QUIT").ok());
    conn.close();
    peer.join();
    EXPECT_EQ(received, binary + "\r\n\r\nQUIT\r\n");
}

TEST(LineConnection, LocalAddressIsTheSocketsOwn) {
    std::string seen;
    ScriptedPeer peer([&](int fd, ScriptedPeer&) {
        sockaddr_in addr{};
        socklen_t length = sizeof addr;
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        seen = SocketAddress(reinterpret_cast<sockaddr*>(&addr), length).text() + ":" +
               std::to_string(ntohs(addr.sin_port));
    });
    LineConnection conn(quick());
    EXPECT_EQ(conn.localAddress().outcome.code, 10038);  // not connected yet
    ASSERT_TRUE(conn.connect("127.0.0.1", peer.port()).ok());
    auto local = conn.localAddress();
    ASSERT_TRUE(local.ok()) << local.outcome.text;
    peer.join();
    EXPECT_EQ(local.value.text() + ":" + std::to_string(local.value.port()), seen);
    conn.close();
    EXPECT_EQ(conn.localAddress().outcome.code, 10038);
    EXPECT_EQ(conn.readLine(1s).outcome.code, 10038);
    EXPECT_EQ(conn.connect("127.0.0.1", peer.port()).code, 10038);
}

// Every failure kind that loopback can produce, for real.
class FailureKinds : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dns_ = new platform::testing::Dnsmasq;
        platform::testing::DnsRecords records;
        records.hosts = {"mail.test,127.0.0.1"};
        records.textOnly = {"txtonly.test"};
        if (!dns_->start(records, &why_)) {
            delete dns_;
            dns_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete dns_;
        dns_ = nullptr;
    }
    static inline platform::testing::Dnsmasq* dns_ = nullptr;
    static inline std::string why_;
};

TEST_F(FailureKinds, ConnectAndReadFailuresCarryKindAndNumber) {
    if (!dns_) GTEST_SKIP() << "no DNS server: " << why_;
    net_peers::SilentDnsServer silentDns;
    // A listener whose backlog is full: one connection waits unaccepted, so
    // the next handshake never completes.
    uint16_t fullPort = 0;
    const int full = net_peers::listenOn(&fullPort, 0);
    ASSERT_GE(full, 0);
    LineConnection filler(quick());
    ASSERT_TRUE(filler.connect("127.0.0.1", fullPort).ok());

    enum class Peer { None, Closes, Resets, Silent, Full };
    struct Case {
        const char* name;
        Peer peer;
        std::string host;
        bool silentDns;
        FailureKind kind;
        int code;
        bool atConnect;
    } cases[] = {
        {"refused", Peer::None, "127.0.0.1", false, FailureKind::Refused, 10061, true},
        {"connect time-out", Peer::Full, "127.0.0.1", false, FailureKind::TimedOut, 10060, true},
        {"no such name", Peer::None, "nosuch.test", false, FailureKind::HostNotFound, 11001, true},
        {"no address", Peer::None, "txtonly.test", false, FailureKind::NoAddress, 11004, true},
        {"DNS server silent", Peer::None, "mail.test", true, FailureKind::DnsFailure, 10050, true},
        {"closed gracefully", Peer::Closes, "mail.test", false, FailureKind::ClosedGracefully, 0,
         false},
        {"reset", Peer::Resets, "127.0.0.1", false, FailureKind::Reset, 10054, false},
        {"read time-out", Peer::Silent, "127.0.0.1", false, FailureKind::TimedOut, 10060, false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ScriptedPeer> peer;
        uint16_t port = platform::testing::FreeTcpPort();  // nothing listens there
        if (c.peer == Peer::Full) port = fullPort;
        if (c.peer == Peer::Closes)
            peer = std::make_unique<ScriptedPeer>(sendSegments({"+OK\r\nunfinished"}));
        if (c.peer == Peer::Resets)
            peer = std::make_unique<ScriptedPeer>([](int fd, ScriptedPeer&) {
                net_peers::readUntil(fd, "\r\n");
                const linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            });
        if (c.peer == Peer::Silent)
            peer = std::make_unique<ScriptedPeer>([](int, ScriptedPeer& p) { p.waitForStop(); });
        if (peer) port = peer->port();

        ConnectionSettings s = quick();
        s.resolver.servers = {c.silentDns ? silentDns.server() : dns_->server()};
        if (c.silentDns) s.resolver.queryTimeout = 300ms;
        if (c.peer == Peer::Full) s.connectTimeout = 300ms;
        LineConnection conn(s);
        Outcome o = conn.connect(c.host, port);
        if (!c.atConnect) {
            ASSERT_TRUE(o.ok()) << c.name << ": " << o.text;
            if (c.peer == Peer::Closes) {
                ASSERT_EQ(conn.readLine(10s).value, "+OK");
            }
            if (c.peer == Peer::Resets) {
                ASSERT_TRUE(conn.writeLine("STAT").ok());
            }
            o = conn.readLine(c.peer == Peer::Silent ? 200ms : 10s).outcome;
        }
        EXPECT_EQ(o.kind, c.kind) << c.name << ": " << o.text;
        EXPECT_EQ(o.code, c.code) << c.name << ": " << o.text;
        EXPECT_FALSE(o.text.empty()) << c.name;
    }
    ::close(full);
}

TEST(LineConnection, ClosedGracefullyHasItsOwnText) {
    ScriptedPeer peer(sendSegments({}));
    LineConnection conn(quick());
    ASSERT_TRUE(conn.connect("127.0.0.1", peer.port()).ok());
    for (int i = 0; i < 2; ++i) {  // and stays so
        const Outcome o = conn.readLine(10s).outcome;
        EXPECT_EQ(o.kind, FailureKind::ClosedGracefully);
        EXPECT_EQ(o.text, "Connection Closed Gracefully.");
    }
}
