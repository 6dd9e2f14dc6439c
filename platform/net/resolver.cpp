/*
 * Resolves host names by driving c-ares from a poll loop on the calling thread. A request first
 * passes the abort check and the test for a literal address; only then is the channel created, on
 * first use, and a query started whose callback fills a Query on the caller's stack. The loop
 * waits on the c-ares sockets plus an eventfd, which abort() writes from another thread. Because
 * c-ares holds a pointer to that Query, the loop may not be left while the query is pending
 * without cancelling it first.
 */
#include "platform/net/resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// c-ares retries a silent server; each try gets a share of the whole
// time-out, and our own deadline bounds the total.
constexpr int kTries = 3;
// Floor for the share of one try: a time-out of 10000 ms gives 3333 ms per try, while 90 ms would
// give 30 and is raised to 50.
constexpr int kMinTryMs = 50;

// ares_library_init is not thread-safe, and resolvers may live in several threads, so the call
// goes through one process-wide flag.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

// Also serves statuses that resolve() picks itself, so its own checks and c-ares' answers give the
// same failures. Cancellation and channel destruction count as a local abort; whatever has no case
// of its own, time-outs included, becomes DnsFailure.
Outcome aresFailure(int status, std::string_view name) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    switch (status) {
        case ARES_ENOTFOUND:
        case ARES_EBADNAME:
            return Outcome::failure(FailureKind::HostNotFound, winsock::HostNotFound,
                                    "Host not found: " + quoted);
        case ARES_ENODATA:
            return Outcome::failure(FailureKind::NoAddress, winsock::NoData,
                                    "No address for " + quoted);
        case ARES_ECANCELLED:
        case ARES_EDESTRUCTION:
            return AbortedFailure();
        default:
            return Outcome::failure(
                FailureKind::DnsFailure, winsock::NetworkDown,
                "DNS lookup of " + quoted + " failed: " + ares_strerror(status));
    }
}

// What onAnswer hands back to resolve(). It lives on the stack of resolve(), so it must outlast
// the pending query.
struct Query {
    bool done = false;
    int status = ARES_SUCCESS;
    std::vector<SocketAddress> addresses;
};

// Runs inside a c-ares call on the resolving thread: ares_getaddrinfo, ares_process_fd or
// ares_cancel. It therefore needs no lock. `done` is set on failure too, since it is what ends the
// loop.
void onAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* info) {
    auto* query = static_cast<Query*>(arg);
    query->done = true;
    query->status = status;
    if (info) {
        for (const ares_addrinfo_node* node = info->nodes; node; node = node->ai_next) {
            SocketAddress address(node->ai_addr, node->ai_addrlen);
            // Drops empty addresses and repeats. The linear search keeps the first occurrence, so
            // the order given by c-ares survives.
            if (!address.empty() && std::find(query->addresses.begin(), query->addresses.end(),
                                              address) == query->addresses.end())
                query->addresses.push_back(address);
        }
        // The list belongs to the callback, which must free it; the addresses were copied out
        // above.
        ares_freeaddrinfo(info);
    }
}

// A literal address of the family asked (AF_UNSPEC: either), or empty.
SocketAddress literalAddress(const std::string& name, int family, bool* isLiteral) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    *isLiteral = false;
    // inet_pton takes just the full dotted form for IPv4, so "127.1" is not a literal and goes on
    // to a lookup. A literal of the wrong family sets *isLiteral but returns an empty address:
    // "::1" asked as AF_INET ends as NoAddress, without a query.
    if (::inet_pton(AF_INET, name.c_str(), &v4.sin_addr) == 1) {
        *isLiteral = true;
        v4.sin_family = AF_INET;
        if (family == AF_INET || family == AF_UNSPEC)
            return SocketAddress(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    } else if (::inet_pton(AF_INET6, name.c_str(), &v6.sin6_addr) == 1) {
        *isLiteral = true;
        v6.sin6_family = AF_INET6;
        if (family == AF_INET6 || family == AF_UNSPEC)
            return SocketAddress(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
    }
    return {};
}

}  // namespace

SocketAddress::SocketAddress(const sockaddr* address, socklen_t length) {
    if (!address) return;
    // The length is checked before the copy, so a short buffer is not read past its end. A longer
    // one is accepted, but just the size of the family's structure is kept.
    if ((address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) ||
        (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6)))) {
        length_ = address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        std::memcpy(&storage_, address, length_);
    }
}

uint16_t SocketAddress::port() const {
    if (family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
    if (family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    return 0;
}

// An empty address has family AF_UNSPEC, matches neither test and stays unchanged.
void SocketAddress::setPort(uint16_t port) {
    if (family() == AF_INET) reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = htons(port);
    if (family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = htons(port);
}

std::string SocketAddress::text() const {
    // Zeroed, so an empty address yields an empty string.
    char buf[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, buf,
                    sizeof buf);
    else if (family() == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, buf,
                    sizeof buf);
    return buf;
}

// Compares the stored bytes, so the port counts, and for IPv6 the scope and flow fields too. Two
// empty addresses are equal.
bool operator==(const SocketAddress& a, const SocketAddress& b) {
    return a.length_ == b.length_ && std::memcmp(&a.storage_, &b.storage_, a.length_) == 0;
}

Resolver::Resolver(ResolverSettings settings) : settings_(std::move(settings)) {
    // Non-blocking, so that the write in abort() cannot stall its caller.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Resolver::~Resolver() {
    if (channel_) ares_destroy(channel_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void Resolver::abort() {
    // The flag is set before the write, so a poll woken by the eventfd finds it at the top of the
    // loop. The counter is not read back, which leaves the descriptor readable from then on.
    aborted_.store(true);
    const uint64_t one = 1;
    if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
        // The counter cannot overflow from one write per abort; the flag is set anyway.
    }
}

Outcome Resolver::ensureChannel() {
    // The channel is kept for later lookups. After a failed set-up channel_ is null again, so the
    // next call starts afresh.
    if (channel_) return Outcome::success();
    if (wakeFd_ < 0) return FailureFromErrno(errno, "DNS lookup");
    initLibrary();
    ares_options options{};
    int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
    options.timeout = std::max<int>(kMinTryMs, int(settings_.queryTimeout.count() / kTries));
    options.tries = kTries;
    int status = ares_init_options(&channel_, &options, mask);
    if (status == ARES_SUCCESS && !settings_.servers.empty()) {
        std::string csv;
        for (const auto& server : settings_.servers) csv += (csv.empty() ? "" : ",") + server;
        status = ares_set_servers_ports_csv(channel_, csv.c_str());
    }
    if (status != ARES_SUCCESS) {
        // A channel exists here when initialisation worked but the server list was refused.
        if (channel_) ares_destroy(channel_);
        channel_ = nullptr;
        return Outcome::failure(
            FailureKind::DnsFailure, winsock::NetworkDown,
            std::string("DNS resolver set-up failed: ") + ares_strerror(status));
    }
    return Outcome::success();
}

Result<std::vector<SocketAddress>> Resolver::ipv4Addresses(std::string_view name) {
    return resolve(name, AF_INET, 0);
}

Result<std::vector<SocketAddress>> Resolver::connectAddresses(std::string_view name,
                                                              uint16_t port) {
    return resolve(name, AF_UNSPEC, port);
}

Result<std::vector<SocketAddress>> Resolver::resolve(std::string_view name, int family,
                                                     uint16_t port) {
    Result<std::vector<SocketAddress>> result;
    if (aborted()) return {{}, AbortedFailure()};
    const std::string host(name);
    // c_str() would end at an embedded NUL, so "a\0b" would be looked up as "a"; such names are
    // refused as not existing.
    if (host.empty() || host.find('\0') != std::string::npos)
        return {{}, aresFailure(ARES_EBADNAME, name)};

    bool isLiteral = false;
    SocketAddress literal = literalAddress(host, family, &isLiteral);
    if (isLiteral) {
        if (literal.empty()) return {{}, aresFailure(ARES_ENODATA, name)};
        literal.setPort(port);
        result.value.push_back(literal);
        return result;
    }

    if (Outcome set = ensureChannel(); !set.ok()) return {{}, std::move(set)};
    Query query;
    ares_addrinfo_hints hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    // The callback may run before this returns, for instance on a hosts file entry; the loop below
    // is then skipped.
    ares_getaddrinfo(channel_, host.c_str(), nullptr, &hints, onAnswer, &query);

    const auto deadline = Clock::now() + settings_.queryTimeout;
    while (!query.done) {
        if (aborted()) {
            // Cancelling runs onAnswer with ARES_ECANCELLED while `query` still exists. Returning
            // without it would leave c-ares a pointer to a dead stack frame.
            ares_cancel(channel_);
            return {{}, AbortedFailure()};
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ares_cancel(channel_);
            return {{}, aresFailure(ARES_ETIMEOUT, name)};
        }
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int bits = ares_getsock(channel_, sockets, ARES_GETSOCK_MAXNUM);
        // Rebuilt on each pass, because c-ares may open or close sockets while it processes. Slot
        // 0 is the eventfd.
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
            if (events) fds.push_back({sockets[i], events, 0});
        }
        // Splits the remaining time: 2500 ms becomes 2 s and 500000 microseconds.
        timeval maxWait{long(left.count() / 1000), long(left.count() % 1000) * 1000};
        timeval wait{};
        ares_timeout(channel_, &maxWait, &wait);
        // Microseconds are rounded up, so 1 s and 200 microseconds give 1001 ms; rounding down
        // could wake poll just before a try expires.
        const int ms = int(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000);
        const int ready = ::poll(fds.data(), fds.size(), ms);
        // An interrupted poll is no failure: revents are still 0, so the pass just handles
        // time-outs and loops.
        if (ready < 0 && errno != EINTR) {
            ares_cancel(channel_);
            return {{}, FailureFromErrno(errno, "DNS lookup")};
        }
        bool any = false;
        // Starts after the eventfd, whose wake-up is handled by the abort check at the top of the
        // loop.
        for (size_t i = 1; i < fds.size(); ++i) {
            const short ev = fds[i].revents;
            if (!ev) continue;
            any = true;
            // Errors and hang-ups are passed as readable, so that c-ares meets the error when it
            // reads. ARES_SOCKET_BAD marks a direction that is not ready.
            ares_process_fd(channel_,
                            ev & (POLLIN | POLLERR | POLLHUP) ? fds[i].fd : ARES_SOCKET_BAD,
                            ev & POLLOUT ? fds[i].fd : ARES_SOCKET_BAD);
        }
        // Without this call a silent server would bring no event, and c-ares would not get to send
        // its next try.
        if (!any) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs
    }
    if (query.status != ARES_SUCCESS) return {{}, aresFailure(query.status, name)};
    if (query.addresses.empty()) return {{}, aresFailure(ARES_ENODATA, name)};
    // The query named no service, so the port is filled in here, after repeats were dropped.
    for (auto& address : query.addresses) address.setPort(port);
    result.value = std::move(query.addresses);
    return result;
}

}  // namespace platform::net
