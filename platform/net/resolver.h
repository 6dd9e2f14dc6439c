#pragma once
// Host-name resolution on c-ares, abortable from any thread.
//
// By default the system's resolver configuration (/etc/resolv.conf) and
// hosts file are used; a list of servers in the settings replaces the
// configured servers (tests point it at a DNS server on loopback). A literal
// IPv4 or IPv6 address is answered without any lookup.
//
// Failures (kind, Winsock number):
//   the name does not exist (or is not a valid name)  HostNotFound 11001
//   the name has no address of the kind asked          NoAddress 11004
//   server failure or refusal, no answer within the
//   query time-out, or no server to ask                DnsFailure 10050
//   abort() was called (before or during)              Aborted 10038
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/outcome.h"

struct ares_channeldata;

namespace platform::net {

// One IPv4 or IPv6 socket address (address and port).
class SocketAddress {
  public:
    SocketAddress() = default;
    // Copies an AF_INET or AF_INET6 address; anything else gives an empty one.
    SocketAddress(const sockaddr* address, socklen_t length);

    bool empty() const { return length_ == 0; }
    int family() const { return storage_.ss_family; }
    uint16_t port() const;
    void setPort(uint16_t port);
    // The numeric address without the port: "127.0.0.1", "::1".
    std::string text() const;

    const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t length() const { return length_; }

    friend bool operator==(const SocketAddress& a, const SocketAddress& b);

  private:
    sockaddr_storage storage_{};
    socklen_t length_ = 0;
};

struct ResolverSettings {
    // DNS servers as "address" or "address:port" ("[v6]:port" for IPv6);
    // empty: the servers of the system's configuration.
    std::vector<std::string> servers;
    // The longest one resolution may take, retries included.
    std::chrono::milliseconds queryTimeout{10000};
};

// Resolves names for one owning thread at a time; only abort() may be called
// from another thread. After abort() every resolution fails at once.
class Resolver {
  public:
    explicit Resolver(ResolverSettings settings = {});
    ~Resolver();
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    // The IPv4 addresses of a name, in the order the resolver gives them
    // (port 0). An IPv6 literal gives NoAddress.
    Result<std::vector<SocketAddress>> ipv4Addresses(std::string_view name);

    // The IPv4 and IPv6 addresses to connect to, with `port` set.
    Result<std::vector<SocketAddress>> connectAddresses(std::string_view name, uint16_t port);

    // Wakes a resolution in progress and makes every later one fail with
    // Aborted. Safe from any thread.
    void abort();
    bool aborted() const { return aborted_.load(); }

  private:
    Result<std::vector<SocketAddress>> resolve(std::string_view name, int family, uint16_t port);
    Outcome ensureChannel();

    ResolverSettings settings_;
    ares_channeldata* channel_ = nullptr;
    std::atomic<bool> aborted_{false};
    int wakeFd_ = -1;
};

}  // namespace platform::net
