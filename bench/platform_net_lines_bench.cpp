// Reads lines over a loopback connection as a mail download does: a server
// thread streams 80-byte lines (a message body) as fast as the socket takes
// them, and the benchmark reads them one by one, plain and through stunnel
// with TLS. Reports lines per second.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/net/line_connection.h"
#include "platform/testing/test_ca.h"
#include "platform/testing/testing.h"

namespace {

using namespace std::chrono_literals;
using platform::net::ConnectionSettings;
using platform::net::LineConnection;

// Streams lines to the one connection it accepts until that goes away.
class LineSource {
  public:
    // Listens before the thread starts, so a client can connect as soon as the constructor
    // returns, even ahead of accept. The port in addr stays 0, so the system picks a free one,
    // which getsockname reads back.
    LineSource() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listenFd_, 4);
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            // Reached when the destructor shuts the listener down before a client came.
            if (fd < 0) return;
            std::string block;
            // A line is 78 equal letters plus CRLF, so the block of 1,000 lines is 80,000 bytes.
            for (int i = 0; i < 1000; ++i) block += std::string(78, char('a' + i % 26)) + "\r\n";
            // Blocks while the socket is full, so the reader sets the pace. MSG_NOSIGNAL turns a
            // closed peer into an error that ends the loop, where SIGPIPE would end the process.
            while (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
            }
            ::close(fd);
        });
    }
    // The shutdown wakes a thread still waiting in accept, and the descriptor is closed only after
    // the join because the thread uses it. Once a client is connected, the join waits until that
    // connection is gone.
    ~LineSource() {
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
    }
    uint16_t port() const { return port_; }

  private:
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

void readLines(benchmark::State& state, LineConnection& conn) {
    size_t bytes = 0;
    for (auto _ : state) {
        auto line = conn.readLine();
        if (!line.ok()) {
            state.SkipWithError(line.outcome.text.c_str());
            break;
        }
        // Adds the CRLF back, so a line of 78 letters counts as 80 bytes.
        bytes += line.value.size() + 2;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
}

void BM_ReadLinesPlain(benchmark::State& state) {
    // Declared before the connection so that it is destroyed after it, on the early return too.
    LineSource source;
    LineConnection conn;
    if (auto o = conn.connect("127.0.0.1", source.port()); !o.ok()) {
        state.SkipWithError(o.text.c_str());
        return;
    }
    readLines(state, conn);
    conn.close();
}
BENCHMARK(BM_ReadLinesPlain);

void BM_ReadLinesTls(benchmark::State& state) {
    platform::testing::TempDir dir("net-bench");
    LineSource source;
    platform::testing::PeerProcess stunnel;
    ConnectionSettings settings;
    settings.tls = true;
    uint16_t port = 0;
    try {
        platform::testing::TestCa ca(dir.path(), "bench");
        const auto cert = ca.issue("server", {"IP:127.0.0.1"});
        settings.caFile = ca.certificate().string();
        port = platform::testing::FreeTcpPort();
        // With foreground set, stunnel stays the process that was started, and the empty pid means
        // no pid file. It takes TLS on port and talks plain TCP to the source.
        platform::testing::WriteFile(
            dir / "stunnel.conf",
            "foreground = yes\npid =\n[lines]\naccept = 127.0.0.1:" + std::to_string(port) +
                "\nconnect = 127.0.0.1:" + std::to_string(source.port()) +
                "\ncert = " + cert.chain.string() + "\nkey = " + cert.key.string() + "\n");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::string why;
    if (!stunnel.start({"stunnel4", (dir / "stunnel.conf").string()}, dir.path(),
                       dir / "stunnel.log", &why) ||
        !platform::testing::WaitForTcpPort(port, 10s)) {
        state.SkipWithError(("stunnel: " + why + stunnel.log()).c_str());
        return;
    }
    LineConnection conn(settings);
    if (auto o = conn.connect("127.0.0.1", port); !o.ok()) {
        state.SkipWithError(o.text.c_str());
        return;
    }
    readLines(state, conn);
    conn.close();
}
BENCHMARK(BM_ReadLinesTls);

}  // namespace

BENCHMARK_MAIN();
