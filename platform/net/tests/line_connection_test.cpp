/*
 * Drives LineConnection over loopback sockets and checks the bytes, lines, failure kinds and
 * Winsock-style numbers that come back. Typically a ScriptedPeer plays the server on its own
 * thread and closes its socket when the script returns, which the client sees as a graceful close.
 * The TLS fixture puts stunnel between the two and reuses the same framing cases, and the last
 * test aborts a connection from a second thread. Strings that a script fills are written on the
 * peer's thread, so tests call peer.join() before reading them, and declare them ahead of the peer
 * so that they outlive it.
 */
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
    // Lines that arrived before the failure are kept, so a caller can check both the list and why
    // it ended.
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
    // The segments are captured by value because the script runs on the peer's thread after this
    // function's argument is gone. When the last one is sent the script returns and the peer
    // closes the socket, and that close is what ends readAll().
    return [segments](int fd, ScriptedPeer&) {
        for (const auto& s : segments) {
            net_peers::sendAll(fd, s);
            std::this_thread::sleep_for(2ms);
        }
    };
}

// One byte stream and the lines it must yield: segments go out one send at a time, lines are what
// readLine() returns before the close. The cut points between segments must not influence the
// result. The plain and the TLS framing tests run the same cases.
struct FramingCase {
    const char* name;
    std::vector<std::string> segments;
    std::vector<std::string> lines;
};

std::vector<FramingCase> framingCases() {
    std::string allBytes;
    // The result holds no line end: CR is byte 13 and is followed by 14, so no CR LF pair occurs
    // among the 256 values. The counter is an int because a char could not reach 256.
    for (int b = 0; b < 256; ++b) allBytes += char(b);
    std::vector<std::string> bytewise;
    for (char ch : std::string("+OK hello world\r\nnext\r\n")) bytewise.emplace_back(1, ch);
    std::string many;
    std::vector<std::string> manyLines;
    for (int i = 0; i < 500; ++i) {
        manyLines.push_back(std::to_string(i) + " 4711");
        many += manyLines.back() + "\r\n";
    }
    // In the first case "last\n\r\r\n" ends at its final two bytes and keeps the LF and CR before
    // them. The four-segment case joins to "one\r\ntwo\r\r\n", where the first CR after "two" is
    // followed by another CR and so stays in the line.
    return {
        {"CR LF ends a line, bare CR and LF stay",
         {"a\rb\nc\r\n\r\nlast\n\r\r\n"},
         {"a\rb\nc", "", "last\n\r"}},
        {"a 20,000-byte line comes as 16,384 + 3,616",
         {std::string(20000, 'x') + "\r\n"},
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

// The mark tells a caller whether a line goes on. The 20,000 bytes come as 16,384 marked cut and
// 3,616 unmarked, because the second piece ends at a real CR LF. A line of exactly 16,384 bytes is
// complete and unmarked, and the CR LF pair after it gives an empty line of its own.
TEST(LineConnection, OnlyAPieceOfAnOverlongLineIsMarkedCut) {
    ScriptedPeer peer(sendSegments(
        {std::string(20000, 'x') + "\r\nnext\r\n" + std::string(16384, 'y') + "\r\n\r\n"}));
    ASSERT_TRUE(peer.ok());
    LineConnection conn(quick());
    ASSERT_TRUE(conn.connect("127.0.0.1", peer.port()).ok());
    std::vector<size_t> lengths;
    std::vector<bool> cut;
    for (int i = 0; i < 5; ++i) {
        auto line = conn.readLine(5s);
        ASSERT_TRUE(line.ok()) << line.outcome.text;
        lengths.push_back(line.value.size());
        cut.push_back(conn.lastLineCut());
    }
    EXPECT_EQ(lengths, (std::vector<size_t>{16384, 3616, 4, 16384, 0}));
    EXPECT_EQ(cut, (std::vector<bool>{true, false, false, false, false}));
}

TEST(LineConnection, WritesLinesUnchangedAndRefusesEmbeddedLineBreaks) {
    std::string received;
    ScriptedPeer peer(
        [&](int fd, ScriptedPeer&) { received = net_peers::readUntil(fd, "QUIT\r\n"); });
    LineConnection conn(quick());
    ASSERT_TRUE(conn.connect("127.0.0.1", peer.port()).ok());
    const std::string binary("USER \0\x80\xff name", 13);
    EXPECT_TRUE(conn.writeLine(binary).ok());
    // A refused line must leave no byte behind: had any of these gone out, it would show in
    // received between the binary line and the empty one. Code 0 means that the refusal carries no
    // socket error number.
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

// Reads by byte count share the buffer with the line reads: a status line
// read as a line, a body read by count, the rest as it comes.
TEST(LineConnection, RawReadsShareTheLineBufferAndStopAtTheirCount) {
    // The literal is split after \xff because "89" would otherwise be read as more hex digits of
    // the same escape. The body holds a CR LF and a zero byte, neither of which may end a counted
    // read.
    const std::string body("0123\r\n\0\xff" "89", 10);
    ScriptedPeer peer(sendSegments({"HTTP/1.1 200 OK\r\n", body.substr(0, 3), body.substr(3),
                                    "tail", "-end"}));
    ASSERT_TRUE(peer.ok());
    LineConnection conn(quick());
    ASSERT_TRUE(conn.connect("127.0.0.1", peer.port()).ok());
    auto status = conn.readLine(5s);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value, "HTTP/1.1 200 OK");
    auto exact = conn.readExactly(body.size(), 5s);
    ASSERT_TRUE(exact.ok()) << exact.outcome.text;
    EXPECT_EQ(exact.value, body);
    std::string rest;
    for (;;) {
        // readSome() returns what there is, up to the count, so how the eight bytes are divided
        // depends on timing; the test checks only the bounds of 1 to 3 and the joined text. The
        // end of the stream comes as a failure and not as an empty success.
        auto some = conn.readSome(3, 5s);
        if (!some.ok()) {
            EXPECT_EQ(some.outcome.kind, FailureKind::ClosedGracefully);
            break;
        }
        ASSERT_GE(some.value.size(), 1u);
        ASSERT_LE(some.value.size(), 3u);
        rest += some.value;
    }
    EXPECT_EQ(rest, "tail-end");
}

TEST(LineConnection, ReadExactlyFailsWhenThePeerClosesOrTimesOutFirst) {
    {
        ScriptedPeer peer(sendSegments({"short"}));
        LineConnection conn(quick());
        ASSERT_TRUE(conn.connect("127.0.0.1", peer.port()).ok());
        // Five of 100 bytes arrive before the close. The result carries the failure and no partial
        // value, so a caller cannot take a truncated body for a whole one.
        auto r = conn.readExactly(100, 5s);
        EXPECT_EQ(r.outcome.kind, FailureKind::ClosedGracefully);
        EXPECT_TRUE(r.value.empty());
    }
    {
        ScriptedPeer peer([](int fd, ScriptedPeer& p) {
            net_peers::sendAll(fd, "ab");
            p.waitForStop();
        });
        LineConnection conn(quick());
        ASSERT_TRUE(conn.connect("127.0.0.1", peer.port()).ok());
        // Two of three bytes arrive and the peer stays connected, so the limit passes. The
        // time-out consumes nothing: the next read gets "ab", and the one after that finds nothing
        // left and times out again.
        auto r = conn.readExactly(3, 200ms);
        EXPECT_EQ(r.outcome.kind, FailureKind::TimedOut);
        EXPECT_EQ(r.outcome.code, winsock::TimedOut);
        auto some = conn.readSome(10, 200ms);  // the two bytes are still there
        ASSERT_TRUE(some.ok());
        EXPECT_EQ(some.value, "ab");
        EXPECT_EQ(conn.readSome(10, 200ms).outcome.kind, FailureKind::TimedOut);
    }
}

TEST(LineConnection, WriteRawSendsBytesAsGiven) {
    std::string received;
    ScriptedPeer peer([&](int fd, ScriptedPeer&) { received = net_peers::readUntil(fd, "END"); });
    LineConnection conn(quick());
    ASSERT_TRUE(conn.connect("127.0.0.1", peer.port()).ok());
    // The explicit length of 32 keeps the zero byte and what follows it. Unlike writeLine(),
    // writeRaw() takes CR and LF anywhere, and an empty string is a valid write.
    const std::string bytes("MOVE /a HTTP/1.1\r\nX: 1\r\n\r\n\0\n\rEND", 32);
    EXPECT_TRUE(conn.writeRaw(bytes).ok());
    EXPECT_TRUE(conn.writeRaw("").ok());
    conn.close();
    peer.join();
    EXPECT_EQ(received, bytes);
    EXPECT_EQ(conn.writeRaw("x").code, winsock::NotSocket);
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
    // A closed connection cannot be connected again. The peer object still holds its listening
    // socket, so 10038 comes from the connection's state and not from a refused port, which would
    // give 10061.
    EXPECT_EQ(conn.connect("127.0.0.1", peer.port()).code, 10038);
}

// Every failure kind that loopback can produce, for real.
class FailureKinds : public ::testing::Test {
  protected:
    // One DNS server serves the suite. A failed start leaves dns_ null and the reason in why_, and
    // the test body turns that into a skip.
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

    // What stands at the port: None leaves it without a listener, Closes ends the stream after an
    // unfinished line, Resets ends it with a TCP reset, Silent accepts and sends nothing, and Full
    // is the listener above.
    enum class Peer { None, Closes, Resets, Silent, Full };
    // atConnect tells which call must fail: connect() itself, or the read after a successful
    // connect. The two time-out rows share their kind and 10060 and differ in this flag.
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
                // The script waits for the client's line so that the reset meets the read and not
                // the write. Linger switched on with zero seconds makes the close() that follows
                // the script drop the connection with a reset instead of an orderly end.
                net_peers::readUntil(fd, "\r\n");
                const linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            });
        if (c.peer == Peer::Silent)
            peer = std::make_unique<ScriptedPeer>([](int, ScriptedPeer& p) { p.waitForStop(); });
        if (peer) port = peer->port();

        ConnectionSettings s = quick();
        s.resolver.servers = {c.silentDns ? silentDns.server() : dns_->server()};
        // Each limit is cut to 300 ms only in the case that has to wait it out. In the silent DNS
        // case the connect limit stays at 10 s, so the query limit runs out first and the kind is
        // DnsFailure.
        if (c.silentDns) s.resolver.queryTimeout = 300ms;
        if (c.peer == Peer::Full) s.connectTimeout = 300ms;
        LineConnection conn(s);
        Outcome o = conn.connect(c.host, port);
        if (!c.atConnect) {
            ASSERT_TRUE(o.ok()) << c.name << ": " << o.text;
            // The "+OK" line is taken first; the next read finds "unfinished" with no CR LF before
            // the close and has to report the close, not hand the fragment out as a line.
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

// An empty segment list makes the script return at once, so the peer closes without sending. The
// second read shows that the end of the stream is a lasting state of the connection.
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

// --- TLS ----------------------------------------------------------------------

namespace {

// stunnel with certificates from a CA made for the suite, in front of a
// scripted peer.
class TlsConnection : public ::testing::Test {
  protected:
    // The certificates are made once for the suite. A standard exception from any step leaves its
    // text in why_, and SetUp() then skips each test, so no test runs with half of them made.
    static void SetUpTestSuite() {
        try {
            dir_ = new platform::testing::TempDir("net-tls");
            ca_ = new platform::testing::TestCa(dir_->path(), "suite");
            other_ = new platform::testing::TestCa(dir_->path(), "stranger");
            good_ = ca_->issue("good", {"DNS:localhost", "IP:127.0.0.1"});
            wrongName_ = ca_->issue("wrong-name", {"DNS:mail.example.org"});
            stranger_ = other_->issue("stranger", {"DNS:localhost", "IP:127.0.0.1"});
            // The last argument sets how many intermediates stand between the CA and the server
            // certificate. This one also has no IP entry, which the address mismatch case relies
            // on.
            oneIntermediate_ = ca_->issue("one-int", {"DNS:localhost"}, 1);
            twoIntermediates_ = ca_->issue("two-int", {"DNS:localhost"}, 2);
        } catch (const std::exception& e) {
            why_ = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete ca_;
        delete other_;
        delete dir_;
        ca_ = other_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!why_.empty()) GTEST_SKIP() << "no test CA: " << why_;
    }

    // A connection that trusts the suite's CA and resolves only from the
    // hosts file (the DNS server it would ask never answers).
    ConnectionSettings settings() const {
        ConnectionSettings s = quick();
        s.tls = true;
        s.caFile = ca_->certificate().string();
        s.resolver.servers = {silentDns_.server()};
        return s;
    }
    // Starts stunnel with `cert` in front of `peer`.
    ::testing::AssertionResult front(const platform::testing::ServerCertificate& cert,
                                     const ScriptedPeer& peer) {
        std::string why;
        stunnel_ = std::make_unique<net_peers::Stunnel>();
        if (!stunnel_->start(cert, peer.port(), &why)) return ::testing::AssertionFailure() << why;
        return ::testing::AssertionSuccess();
    }

    static inline platform::testing::TempDir* dir_ = nullptr;
    static inline platform::testing::TestCa* ca_ = nullptr;
    static inline platform::testing::TestCa* other_ = nullptr;
    static inline platform::testing::ServerCertificate good_, wrongName_, stranger_,
        oneIntermediate_, twoIntermediates_;
    static inline std::string why_;
    net_peers::SilentDnsServer silentDns_;
    std::unique_ptr<net_peers::Stunnel> stunnel_;
};

}  // namespace

TEST_F(TlsConnection, VerifiedServerByNameOrAddressTalksInLines) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        std::string received;
        // The dialogue runs in lockstep: the client sends QUIT only after the reply to STAT, so
        // the first readUntil() returns the binary line and STAT, and the second adds QUIT.
        ScriptedPeer peer([&](int fd, ScriptedPeer&) {
            net_peers::sendAll(fd, "+OK ready\r\n");
            received = net_peers::readUntil(fd, "STAT\r\n");
            net_peers::sendAll(fd, "+OK 2 320\r\n");
            received += net_peers::readUntil(fd, "QUIT\r\n");
        });
        ASSERT_TRUE(front(good_, peer));
        LineConnection conn(settings());
        const Outcome connected = conn.connect(host, stunnel_->port());
        ASSERT_TRUE(connected.ok()) << host << ": " << connected.text;
        EXPECT_EQ(conn.readLine(10s).value, "+OK ready");
        const std::string binary("USER \0\x80\xff", 8);
        ASSERT_TRUE(conn.writeLine(binary).ok());
        ASSERT_TRUE(conn.writeLine("STAT").ok());
        EXPECT_EQ(conn.readLine(10s).value, "+OK 2 320");
        ASSERT_TRUE(conn.writeLine("QUIT").ok());
        peer.join();
        EXPECT_EQ(received, binary + "\r\nSTAT\r\nQUIT\r\n") << host;
        conn.close();
    }
}

TEST_F(TlsConnection, FramesWhatThePeerSends) {
    for (const auto& c : framingCases()) {
        ScriptedPeer peer(sendSegments(c.segments));
        ASSERT_TRUE(front(good_, peer));
        LineConnection conn(settings());
        const Outcome connected = conn.connect("localhost", stunnel_->port());
        ASSERT_TRUE(connected.ok()) << connected.text;
        Outcome end;
        EXPECT_EQ(readAll(conn, &end), c.lines) << c.name;
        EXPECT_EQ(end.kind, FailureKind::ClosedGracefully) << c.name << ": " << end.text;
    }
}

TEST_F(TlsConnection, CertificatesThatDoNotProveTheServerAreRefused) {
    struct Case {
        const char* name;
        const platform::testing::ServerCertificate* cert;
        const char* host;
        bool systemStore;
        const char* text;  // "" when the connection must succeed
    } cases[] = {
        {"another host name", &wrongName_, "localhost", false,
         "certificate verify failed: hostname mismatch"},
        {"name only, reached by address", &oneIntermediate_, "127.0.0.1", false,
         "certificate verify failed: IP address mismatch"},
        {"a CA that is not trusted", &stranger_, "localhost", false,
         "certificate verify failed: unable to get local issuer certificate"},
        {"the test CA is not in the system store", &good_, "localhost", true,
         "certificate verify failed: unable to get local issuer certificate"},
        {"one intermediate is within the limit", &oneIntermediate_, "localhost", false, ""},
        {"two intermediates are too deep", &twoIntermediates_, "localhost", false,
         "certificate verify failed: certificate chain too long"},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer([](int, ScriptedPeer& p) { p.waitForStop(); });
        ASSERT_TRUE(front(*c.cert, peer));
        ConnectionSettings s = settings();
        // Without a CA file the system store decides. The good certificate then fails with the
        // same text as one from the other CA, which shows that its acceptance elsewhere rests on
        // caFile.
        if (c.systemStore) s.caFile.clear();
        LineConnection conn(s);
        const Outcome o = conn.connect(c.host, stunnel_->port());
        if (*c.text == '\0') {
            EXPECT_TRUE(o.ok()) << c.name << ": " << o.text;
            continue;
        }
        EXPECT_EQ(o.kind, FailureKind::Tls) << c.name << ": " << o.text;
        EXPECT_EQ(o.code, 0) << c.name;
        EXPECT_EQ(o.text, c.text) << c.name;
        // A refused connection is closed: nothing can be written over it.
        EXPECT_EQ(conn.writeLine("USER x").code, 10038) << c.name;
    }
}

// openssl s_server gives its default certificate (for another name) unless
// the client names "localhost" in its hello.
TEST_F(TlsConnection, SendsTheServerNameSoTheRightCertificateComes) {
    platform::testing::PeerProcess server;
    const uint16_t port = platform::testing::FreeTcpPort();
    std::string why;
    ASSERT_TRUE(server.start(
        {"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
         wrongName_.certificate.string(), "-key", wrongName_.key.string(), "-servername",
         "localhost", "-cert2", good_.certificate.string(), "-key2", good_.key.string()},
        dir_->path(), *dir_ / "s_server.log", &why))
        << why;
    ASSERT_TRUE(platform::testing::WaitForTcpPort(port, 10s)) << server.log();
    // Success proves that the name was sent: the default certificate is only for mail.example.org,
    // and connecting to "localhost" with it would fail the host name check.
    LineConnection conn(settings());
    const Outcome o = conn.connect("localhost", port);
    EXPECT_TRUE(o.ok()) << o.text;
}

// --- Abort ----------------------------------------------------------------------

// abort() from another thread while the owner waits in each phase; the
// aborter acts once the peer shows that the owner is waiting there.
TEST(LineConnectionAbort, WakesEveryWaitAndFailsEveryLaterCall) {
    enum class Phase { Resolution, Connect, Handshake, Read, Write };
    for (Phase phase :
         {Phase::Resolution, Phase::Connect, Phase::Handshake, Phase::Read, Phase::Write}) {
        SCOPED_TRACE(int(phase));
        net_peers::SilentDnsServer silentDns;
        std::atomic<bool> reached{false};
        // The byte 0x16 opens a TLS handshake record, so seeing it means that the hello has begun
        // to arrive. After that the script holds the socket open without answering, which keeps
        // the client waiting.
        ScriptedPeer peer([&](int fd, ScriptedPeer& p) {
            // The handshake phase waits for the client's hello, the read and
            // write phases for its first command; then the peer reads no more.
            net_peers::readUntil(fd, phase == Phase::Handshake ? "\x16" : "\r\n");
            reached.store(true);
            p.waitForStop();
        });
        uint16_t fullPort = 0;
        const int full = net_peers::listenOn(&fullPort, 0);
        ASSERT_GE(full, 0);
        LineConnection filler(quick());
        ASSERT_TRUE(filler.connect("127.0.0.1", fullPort).ok());

        ConnectionSettings s;  // the default, long limits
        s.resolver.servers = {silentDns.server()};
        s.tls = phase == Phase::Handshake;
        LineConnection conn(s);
        std::thread aborter([&] {
            if (phase == Phase::Resolution) silentDns.waitForQuery();
            // A pending TCP connect gives the test nothing to observe, since the full listener
            // never accepts, so a pause of set length takes the place of a signal.
            if (phase == Phase::Connect) std::this_thread::sleep_for(100ms);
            while (phase >= Phase::Handshake && !reached.load() && !peer.stopping())
                std::this_thread::sleep_for(2ms);
            // The writer needs a moment to fill the socket's buffers.
            if (phase == Phase::Write) std::this_thread::sleep_for(100ms);
            conn.abort();
        });
        Outcome o;
        switch (phase) {
            case Phase::Resolution:
                o = conn.connect("slow.test", peer.port());
                break;
            case Phase::Connect:
                o = conn.connect("127.0.0.1", fullPort);
                break;
            case Phase::Handshake:
                o = conn.connect("127.0.0.1", peer.port());
                break;
            case Phase::Read:
                o = conn.connect("127.0.0.1", peer.port());
                if (o.ok()) o = conn.writeLine("STAT");
                if (o.ok()) o = conn.readLine().outcome;
                break;
            case Phase::Write: {
                o = conn.connect("127.0.0.1", peer.port());
                // Lines until the buffers are full and a write waits; bounded
                // far beyond what loopback buffers hold.
                const std::string line(16000, 'w');
                // 100,000 lines of 16,002 bytes each, line ends included, are about 1.6 GB. The
                // loop is meant to end much earlier, when abort() makes the waiting writeLine()
                // fail.
                for (int i = 0; o.ok() && i < 100000; ++i) o = conn.writeLine(line);
                break;
            }
        }
        // The join comes before the checks so that abort() has surely been called, even when the
        // owner's call failed for another reason, and because destroying a joinable thread ends
        // the program.
        aborter.join();
        EXPECT_EQ(o.kind, FailureKind::Aborted) << o.text;
        // 10038 is also the number after a plain close(), so only the kind tells the two apart.
        // The calls after it must report Aborted too: the state outlasts the call that was
        // interrupted.
        EXPECT_EQ(o.code, 10038);
        EXPECT_TRUE(conn.aborted());
        EXPECT_EQ(conn.readLine().outcome.kind, FailureKind::Aborted);
        EXPECT_EQ(conn.writeLine("QUIT").kind, FailureKind::Aborted);
        EXPECT_EQ(conn.readSome(1).outcome.kind, FailureKind::Aborted);
        EXPECT_EQ(conn.readExactly(1).outcome.kind, FailureKind::Aborted);
        EXPECT_EQ(conn.writeRaw("QUIT\r\n").kind, FailureKind::Aborted);
        EXPECT_EQ(conn.localAddress().outcome.kind, FailureKind::Aborted);
        ::close(full);
    }
}
