#pragma once
// A line-oriented TCP connection, plain or TLS from the first byte, for the
// mail dialogues (POP3, SMTP) and the hand-written HTTP of the web-mail
// client.
//
// Lines: readLine() gives one line without its CR LF (see line_framing.h:
// only CR LF ends a line, over-long lines come in pieces of 16,384 bytes);
// writeLine() appends CR LF and refuses a line holding CR or LF, writing
// nothing. Bytes pass unchanged in both directions. readExactly(),
// readSome() and writeRaw() move bytes without framing.
//
// TLS: the best version the system allows, never below TLS 1.2; the server's
// chain is verified against the system trust store or the CA file of the
// settings, at most two levels deep (the server's certificate, one
// intermediate CA, the root), and the server's name (or IP address,
// when connecting by address) is checked against its certificate; the name is
// also sent as SNI. Verification cannot be switched off; a failed check fails
// connect() with kind Tls and the verifier's text ("certificate verify
// failed: ...").
//
// Threads: one owning thread makes every call except abort(). abort() may
// come from any thread: it shuts the socket down and wakes whatever the owner
// waits for (resolution, connect, handshake, read, write); that call and
// every later one fail at once with kind Aborted (10038). Only the owner
// touches the TLS state. The object must outlive every abort() call.
//
// Failures carry a kind and a Winsock-style number (outcome.h):
//   name resolution                     see resolver.h (11001, 11004, 10050)
//   connect time-out                    TimedOut 10060
//   refused / unreachable               Refused 10061 / Unreachable 10065, 10050, 10049
//   reset, aborted by the peer          Reset 10054 / 10053
//   read time-out                       TimedOut 10060 ("Read timed out after N ms")
//   TLS handshake or write time-out     TimedOut 10060
//   the peer closed cleanly             ClosedGracefully, no number, text
//                                       "Connection Closed Gracefully."
//   TLS set-up, handshake or record     Tls 0
//   a call before connect() succeeded,
//   after close() or a second connect()  Other 10038
//   a line holding CR or LF             Other 0
// A line that the peer left unfinished when it closed is dropped.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/net/outcome.h"
#include "platform/net/resolver.h"

namespace platform::net {

inline constexpr std::chrono::milliseconds kDefaultReadTimeout{60000};

struct ConnectionSettings {
    ResolverSettings resolver;
    // The longest connect() may spend on the TCP connects to all addresses
    // (resolution has its own limit, the TLS handshake the ioTimeout).
    std::chrono::milliseconds connectTimeout{120000};
    // The longest the TLS handshake and each write may wait for the peer.
    std::chrono::milliseconds ioTimeout{60000};
    bool tls = false;
    // PEM file of the CAs to trust; empty: the system trust store.
    std::string caFile;
};

class LineConnection {
  public:
    explicit LineConnection(ConnectionSettings settings = {});
    ~LineConnection();
    LineConnection(const LineConnection&) = delete;
    LineConnection& operator=(const LineConnection&) = delete;

    // Resolves `host` and connects to its addresses in order until one
    // answers, then runs the TLS handshake when the settings ask for TLS.
    // One connection per object: a second call fails (10038).
    Outcome connect(std::string_view host, uint16_t port);

    // The next line, waiting at most `timeout` for it.
    Result<std::string> readLine(std::chrono::milliseconds timeout = kDefaultReadTimeout);
    // Whether the line readLine gave last was a piece of an over-long line
    // (kMaxLineLength bytes, no CR LF), so that a dialogue whose replies
    // are never that long can refuse it.
    bool lastLineCut() const { return lastLineCut_; }

    // Sends `line` followed by CR LF.
    Outcome writeLine(std::string_view line);

    // Reads not framed at CR LF, over the buffer readLine uses, so that the
    // two may be mixed. readExactly gives `count` bytes, waiting at most
    // `timeout` for all of them; a peer that closes first fails it with
    // ClosedGracefully, and a failure takes nothing from the buffer. readSome gives
    // what is there, at least one byte and at most `maxCount`, waiting at
    // most `timeout` for the first; ClosedGracefully once the peer has
    // closed and nothing is left.
    Result<std::string> readExactly(size_t count,
                                    std::chrono::milliseconds timeout = kDefaultReadTimeout);
    Result<std::string> readSome(size_t maxCount,
                                 std::chrono::milliseconds timeout = kDefaultReadTimeout);
    // Sends the bytes as given (line ends included), nothing added.
    Outcome writeRaw(std::string_view bytes);

    // The local address of the open connection.
    Result<SocketAddress> localAddress() const;

    // Sends a TLS close notice when possible and closes the socket. Later
    // calls fail with 10038. Also done by the destructor.
    void close();

    // From any thread; see above.
    void abort();
    bool aborted() const { return aborted_.load(); }

  private:
    class Tls;
    enum class Wait { Ready, TimedOut, Aborted, Failed };

    Outcome usable() const;
    Outcome startTls(const std::string& host);
    Outcome connectTo(const SocketAddress& address, std::chrono::steady_clock::time_point deadline);
    void setSocket(int fd);
    Wait waitFor(short events, std::chrono::steady_clock::time_point deadline);
    Outcome receiveSome(std::chrono::milliseconds timeout,
                        std::chrono::steady_clock::time_point deadline);
    Outcome recvRaw(std::string& into, std::chrono::milliseconds timeout,
                    std::chrono::steady_clock::time_point deadline);
    Outcome sendRaw(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
    Outcome sendBytes(std::string_view bytes);
    // Bytes buffered and not yet handed out.
    size_t buffered() const { return input_.size() - inputStart_; }
    std::string takeBuffered(size_t count);

    ConnectionSettings settings_;
    Resolver resolver_;
    std::atomic<bool> aborted_{false};
    int wakeFd_ = -1;
    mutable std::mutex socketLock_;  // guards fd_ against abort() from other threads
    int fd_ = -1;
    bool used_ = false;       // connect() was called
    bool connected_ = false;  // connect() succeeded and close() was not called
    bool peerClosed_ = false;
    bool lastLineCut_ = false;
    std::string input_;
    size_t inputStart_ = 0;
    std::unique_ptr<Tls> tls_;
};

}  // namespace platform::net
