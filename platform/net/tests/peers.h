#pragma once
// Peers for the connection tests: a scripted TCP server on a thread of the
// test (it plays one side of a dialogue byte for byte), stunnel in front of
// it for TLS, and a UDP port that swallows DNS queries without answering.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/net/outcome.h"
#include "platform/testing/test_ca.h"
#include "platform/testing/testing.h"

namespace platform::net {
// Kinds print by name in test messages.
inline void PrintTo(FailureKind kind, std::ostream* os) {
    *os << KindName(kind);
}
}  // namespace platform::net

namespace net_peers {

using namespace std::chrono_literals;

inline int listenOn(uint16_t* port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// Reads until `delimiter` has arrived (or the peer closed, or 10 s passed);
// everything read, delimiter included.
inline std::string readUntil(int fd, const std::string& delimiter) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got.find(delimiter) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    return got;
}

inline void sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += size_t(n);
    }
}

// Accepts one connection on 127.0.0.1 and runs `script` on it in a thread of
// its own; the socket is closed when the script returns. The destructor asks
// a waiting script to end (stopping()) and joins the thread.
class ScriptedPeer {
  public:
    using Script = std::function<void(int fd, ScriptedPeer& peer)>;

    explicit ScriptedPeer(Script script, int backlog = 8) {
        listenFd_ = listenOn(&port_, backlog);
        if (listenFd_ < 0) return;
        thread_ = std::thread([this, script = std::move(script)] {
            while (!stop_.load()) {
                pollfd p{listenFd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                accepted_.store(true);
                script(fd, *this);
                ::close(fd);
                return;
            }
        });
    }
    ~ScriptedPeer() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (listenFd_ >= 0) ::close(listenFd_);
    }

    // Waits until the script has ended by itself.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    bool ok() const { return listenFd_ >= 0; }
    uint16_t port() const { return port_; }
    bool accepted() const { return accepted_.load(); }
    bool stopping() const { return stop_.load(); }
    // Lets a script wait for the test's end.
    void waitForStop() const {
        while (!stopping()) std::this_thread::sleep_for(5ms);
    }

  private:
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepted_{false};
    std::thread thread_;
};

// stunnel taking TLS on a free port and passing the plain bytes on to
// 127.0.0.1:backendPort.
class Stunnel {
  public:
    bool start(const platform::testing::ServerCertificate& cert, uint16_t backendPort,
               std::string* why) {
        port_ = platform::testing::FreeTcpPort();
        const auto config = dir_ / "stunnel.conf";
        platform::testing::WriteFile(
            config,
            "foreground = yes\npid =\n[lines]\naccept = 127.0.0.1:" + std::to_string(port_) +
                "\nconnect = 127.0.0.1:" + std::to_string(backendPort) +
                "\ncert = " + cert.chain.string() + "\nkey = " + cert.key.string() + "\n");
        if (!process_.start({"stunnel4", config.string()}, dir_.path(), dir_ / "stunnel.log", why))
            return false;
        if (!platform::testing::WaitForTcpPort(port_, 10s)) {
            if (why) *why = "stunnel did not come up: " + process_.log();
            return false;
        }
        return true;
    }
    uint16_t port() const { return port_; }

  private:
    platform::testing::TempDir dir_{"stunnel"};
    platform::testing::PeerProcess process_;
    uint16_t port_ = 0;
};

// A UDP socket on 127.0.0.1 that takes DNS queries and never answers.
class SilentDnsServer {
  public:
    SilentDnsServer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentDnsServer() { ::close(fd_); }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    // Waits (at most 10 s) until a query has arrived.
    bool waitForQuery() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 10000) == 1;
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace net_peers
