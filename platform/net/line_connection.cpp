/*
 * Drives one non-blocking TCP socket through blocking-style calls with deadlines. connect()
 * resolves the host, tries the addresses and optionally runs the handshake; after that, every
 * public read and write first asks usable(). Reads append to input_ through receiveSome() and hand
 * bytes out from inputStart_ on, while writes go through sendBytes(). Under TLS both directions
 * pass through OpenSSL's memory buffers before recvRaw() and sendRaw() touch the socket. Those two
 * try the system call first and enter waitFor() only when the socket is not ready, and waitFor()
 * also watches the eventfd that abort() writes.
 */
#include "platform/net/line_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/net/line_framing.h"

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Size of a stack buffer in both receiveSome() and recvRaw(). Under TLS the first calls the
// second, so a read needs 128 KiB of stack for the two together.
constexpr size_t kReceiveChunk = 64 * 1024;
// The chain may reach at most two levels above the server's certificate: one
// intermediate CA and the root. (OpenSSL counts only the intermediates.)
constexpr int kVerifyDepth = 1;
constexpr const char* kClosedGracefully = "Connection Closed Gracefully.";

// Also the answer to a second connect(), and the starting value of its result when there is no
// address to try.
Outcome notConnected() {
    return Outcome::failure(FailureKind::Other, winsock::NotSocket, "The connection is not open");
}

Outcome closedGracefully() {
    return Outcome::failure(FailureKind::ClosedGracefully, 0, kClosedGracefully);
}

// The oldest queued OpenSSL error as text, and the queue emptied.
std::string openSslError(const char* fallback) {
    // ERR_get_error() removes the entry it returns, and 0 means the queue was empty, which is when
    // the fallback text is used. Entries queued after the first are discarded.
    const unsigned long error = ERR_get_error();
    ERR_clear_error();
    if (error == 0) return fallback;
    char buf[256];
    ERR_error_string_n(error, buf, sizeof buf);
    return buf;
}

Outcome tlsFailure(const std::string& text) {
    return Outcome::failure(FailureKind::Tls, 0, text);
}

// Decides how the certificate is matched in setUp(). The buffer is sized for IPv6, so either parse
// fits into it.
bool isIpLiteral(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

// The TLS state of one connection. OpenSSL reads and writes memory buffers
// only; the connection moves the bytes over its socket, so every wait goes
// through the same abortable poll and no write can raise SIGPIPE.
class LineConnection::Tls {
  public:
    // Also cleans up after a setUp() that stopped halfway, which is why each pointer is tested and
    // starts as null.
    ~Tls() {
        if (ssl_) SSL_free(ssl_);  // frees both memory buffers too
        if (ctx_) SSL_CTX_free(ctx_);
    }

    // The order matters: SSL_new() copies the context's protocol, verification and depth settings,
    // so they must be in place before it. On an early return, whatever was created stays in the
    // members for the destructor.
    Outcome setUp(const ConnectionSettings& settings, const std::string& host) {
        ERR_clear_error();
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (!ctx_) return tlsFailure("TLS set-up failed: " + openSslError("no context"));
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        // With no callback to overrule it, a chain that fails verification ends the handshake.
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_verify_depth(ctx_, kVerifyDepth);
        const bool loaded =
            settings.caFile.empty()
                ? SSL_CTX_set_default_verify_paths(ctx_) == 1
                : SSL_CTX_load_verify_locations(ctx_, settings.caFile.c_str(), nullptr) == 1;
        if (!loaded)
            return tlsFailure("TLS trust store could not be loaded: " + openSslError("unknown"));
        ssl_ = SSL_new(ctx_);
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        // Until SSL_set_bio() the two buffers belong to this function and must be freed here;
        // BIO_free() accepts null, so it does not matter which allocation failed.
        if (!ssl_ || !in || !out) {
            BIO_free(in);
            BIO_free(out);
            return tlsFailure("TLS set-up failed: " + openSslError("out of memory"));
        }
        // Ownership of both buffers passes to ssl_ here. in_ and out_ are only borrowed and must
        // not be freed or used after SSL_free().
        SSL_set_bio(ssl_, in, out);
        in_ = in;
        out_ = out;
        // A wildcard must stand for a whole label: *.example.com can match, w*.example.com cannot.
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        bool named;
        // An address is compared with the certificate's IP entries, not its DNS names, and is not
        // sent as SNI, which carries host names only.
        if (isIpLiteral(host)) {
            named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1;
        } else {
            named = SSL_set1_host(ssl_, host.c_str()) == 1 &&
                    SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1;
        }
        if (!named)
            return tlsFailure("TLS set-up failed for " + host + ": " + openSslError("name"));
        SSL_set_connect_state(ssl_);
        return Outcome::success();
    }

    SSL* ssl() const { return ssl_; }
    // Encrypted bytes waiting to be sent.
    std::string takeOutgoing() {
        // Drains everything OpenSSL has produced so far. The result may be empty, which sendRaw()
        // accepts as nothing to do.
        std::string bytes(BIO_ctrl_pending(out_), '\0');
        if (!bytes.empty()) {
            const int n = BIO_read(out_, bytes.data(), int(bytes.size()));
            bytes.resize(n > 0 ? size_t(n) : 0);
        }
        return bytes;
    }
    // Fed from a single recvRaw() call, so at most 65,536 bytes arrive at once and the cast to int
    // cannot overflow.
    void putIncoming(const std::string& bytes) { BIO_write(in_, bytes.data(), int(bytes.size())); }

    // The failure of an OpenSSL call that did not ask for more input.
    Outcome failure(const char* during) {
        // Looked at first because it names the precise cause, such as an expired certificate,
        // where the error queue gives only a general verification failure. When it is X509_V_OK,
        // the queue's text is used.
        const long verify = SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK) {
            ERR_clear_error();
            return tlsFailure(std::string("certificate verify failed: ") +
                              X509_verify_cert_error_string(verify));
        }
        return tlsFailure(std::string(during) + ": " + openSslError("unexpected TLS state"));
    }

  private:
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
};

LineConnection::LineConnection(ConnectionSettings settings)
    : settings_(std::move(settings)), resolver_(settings_.resolver) {
    // Nothing reads this counter back, so after one abort() it stays readable and each later poll
    // returns at once. If creation failed it is -1, which poll() ignores; the socket shutdown then
    // does the waking.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

LineConnection::~LineConnection() {
    close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void LineConnection::abort() {
    // Set before the lock is taken: either this call finds the new socket below, or setSocket()
    // finds the flag. Reversing the order would open a gap in which a fresh socket is missed.
    aborted_.store(true);
    resolver_.abort();
    const uint64_t one = 1;
    if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
        // The flag and the shutdown below still stop every wait.
    }
    // Held across the test and the shutdown so the owner cannot close the descriptor in between
    // and have its number reused for something else. The socket is only shut down here; closing
    // stays with the owner.
    std::lock_guard lock(socketLock_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// The one place fd_ changes; -1 means no socket. The old descriptor leaves fd_ under the lock and
// is closed after it, when abort() can no longer reach it.
void LineConnection::setSocket(int fd) {
    int old;
    {
        std::lock_guard lock(socketLock_);
        old = fd_;
        fd_ = fd;
        // An abort() that came before this lock saw no socket to shut down.
        if (fd_ >= 0 && aborted()) ::shutdown(fd_, SHUT_RDWR);
    }
    if (old >= 0) ::close(old);
}

// The abort flag is tested first, so an aborted connection keeps reporting Aborted even after
// close() has cleared connected_.
Outcome LineConnection::usable() const {
    if (aborted()) return AbortedFailure();
    if (!connected_) return notConnected();
    return Outcome::success();
}

LineConnection::Wait LineConnection::waitFor(short events, Clock::time_point deadline) {
    for (;;) {
        if (aborted()) return Wait::Aborted;
        // Recomputed on each turn, so signals and early wake-ups do not extend the deadline.
        // Rounding up makes a remainder of 0.4 ms wait 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Wait::TimedOut;
        pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        // poll() takes an int, so one wait is capped at 1,073,741,824 ms, about 12 days; a longer
        // one goes round the loop again.
        const int ready = ::poll(fds, 2, int(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Wait::Failed;
        }
        // Tested before the socket, since the shutdown in abort() makes that ready too and would
        // otherwise pass for ordinary data or a close.
        if (fds[1].revents || aborted()) return Wait::Aborted;
        // Errors and hang-ups count as ready as well. Ready therefore means "try the call again",
        // and that call reports what happened.
        if (fds[0].revents) return Wait::Ready;
    }
}

Outcome LineConnection::connect(std::string_view host, uint16_t port) {
    if (aborted()) return AbortedFailure();
    if (used_) return notConnected();
    // Set before resolution, so an attempt that fails to resolve uses up the object too.
    used_ = true;
    auto addresses = resolver_.connectAddresses(host, port);
    if (!addresses.ok()) return std::move(addresses.outcome);

    // One deadline for all addresses: with the default 120 s, a first address refused after 20 s
    // leaves 100 s for the rest.
    const auto deadline = Clock::now() + settings_.connectTimeout;
    Outcome last = notConnected();
    for (const auto& address : addresses.value) {
        last = connectTo(address, deadline);
        // A time-out from waitFor() means the shared deadline has passed, so trying further
        // addresses would be pointless. Other failures move on to the next one.
        if (last.ok() || last.kind == FailureKind::Aborted || last.kind == FailureKind::TimedOut)
            break;
    }
    if (!last.ok()) {
        setSocket(-1);
        return last;
    }
    connected_ = true;
    if (!settings_.tls) return last;
    Outcome handshake = startTls(std::string(host));
    if (!handshake.ok()) {
        connected_ = false;
        tls_.reset();
        setSocket(-1);
    }
    return handshake;
}

// Each turn lets OpenSSL advance, sends what it produced, then feeds it the next bytes from the
// server. The deadline is set once and covers all rounds together.
Outcome LineConnection::startTls(const std::string& host) {
    tls_ = std::make_unique<Tls>();
    if (Outcome set = tls_->setUp(settings_, host); !set.ok()) return set;
    const auto deadline = Clock::now() + settings_.ioTimeout;
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_do_handshake(tls_->ssl());
        const int error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(tls_->ssl(), rc);
        if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ) {
            // A deadline of now makes sendRaw() try the socket without ever waiting on it.
            Outcome failed = tls_->failure("TLS handshake failed");
            // Let the server see our alert; a failure to send it changes nothing.
            (void)sendRaw(tls_->takeOutgoing(), Clock::now());
            return failed;
        }
        // Sent before success is reported, because the call that completes the handshake may also
        // produce our last message, as in TLS 1.3, and the server still needs it.
        if (Outcome sent = sendRaw(tls_->takeOutgoing(), deadline); !sent.ok()) return sent;
        if (error == SSL_ERROR_NONE) return Outcome::success();
        std::string bytes;
        Outcome got = recvRaw(bytes, settings_.ioTimeout, deadline);
        if (got.kind == FailureKind::TimedOut)
            got.text = "TLS handshake timed out after " +
                       std::to_string(settings_.ioTimeout.count()) + " ms";
        if (!got.ok()) return got;
        // recvRaw() reports an end of stream as success with this flag set, so it has to be
        // checked separately.
        if (peerClosed_)
            return tlsFailure("TLS handshake failed: the server closed the connection");
        tls_->putIncoming(bytes);
    }
}

Outcome LineConnection::connectTo(const SocketAddress& address, Clock::time_point deadline) {
    const int fd = ::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return FailureFromErrno(errno, "socket");
    // Stores the descriptor where abort() can reach it and closes the socket of the previous
    // address. The test that follows catches an abort that came earlier.
    setSocket(fd);
    if (aborted()) return AbortedFailure();
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // one write per command line
    const std::string what =
        "connect to " + address.text() + " port " + std::to_string(address.port());
    if (::connect(fd, address.raw(), address.length()) != 0 && errno != EINPROGRESS)
        return FailureFromErrno(errno, what);
    switch (waitFor(POLLOUT, deadline)) {
        case Wait::Aborted:
            return AbortedFailure();
        case Wait::TimedOut:
            return Outcome::failure(FailureKind::TimedOut, winsock::TimedOut,
                                    what + ": Connection timed out after " +
                                        std::to_string(settings_.connectTimeout.count()) + " ms");
        case Wait::Failed:
            return FailureFromErrno(errno, what);
        case Wait::Ready:
            break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    // Comes before the error test, since the shutdown done by abort() could otherwise be reported
    // as a connection error.
    if (aborted()) return AbortedFailure();
    if (error != 0) return FailureFromErrno(error, what);
    return Outcome::success();
}

// Returns after the first successful read, however small. `timeout` serves only the message text;
// `deadline` limits the wait.
Outcome LineConnection::recvRaw(std::string& into, milliseconds timeout,
                                Clock::time_point deadline) {
    char buf[kReceiveChunk];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // A shutdown by abort() makes recv() return 0, which would look like a clean close by the
        // peer if the flag were not tested first.
        if (aborted()) return AbortedFailure();
        if (n > 0) {
            into.append(buf, size_t(n));
            return Outcome::success();
        }
        if (n == 0) {
            peerClosed_ = true;
            return Outcome::success();
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return FailureFromErrno(errno, "read");
        switch (waitFor(POLLIN, deadline)) {
            case Wait::Aborted:
                return AbortedFailure();
            case Wait::TimedOut:
                return Outcome::failure(
                    FailureKind::TimedOut, winsock::TimedOut,
                    "Read timed out after " + std::to_string(timeout.count()) + " ms");
            case Wait::Failed:
                return FailureFromErrno(errno, "read");
            case Wait::Ready:
                break;
        }
    }
}

// Loops because send() may accept only part of the bytes. On failure an unknown part may already
// have gone out, so the caller cannot simply repeat the write.
Outcome LineConnection::sendRaw(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        if (aborted()) return AbortedFailure();
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return FailureFromErrno(errno, "write");
        switch (waitFor(POLLOUT, deadline)) {
            case Wait::Aborted:
                return AbortedFailure();
            case Wait::TimedOut:
                return Outcome::failure(
                    FailureKind::TimedOut, winsock::TimedOut,
                    "Write timed out after " + std::to_string(settings_.ioTimeout.count()) + " ms");
            case Wait::Failed:
                return FailureFromErrno(errno, "write");
            case Wait::Ready:
                break;
        }
    }
    return Outcome::success();
}

// Appends at least one byte of the peer's data to input_, or sets
// peerClosed_.
Outcome LineConnection::receiveSome(milliseconds timeout, Clock::time_point deadline) {
    if (!tls_) return recvRaw(input_, timeout, deadline);
    char buf[kReceiveChunk];
    for (;;) {
        ERR_clear_error();
        size_t got = 0;
        // Tried before the socket, because one recvRaw() may have delivered several records.
        // Waiting for the network first could stall on data already held in memory.
        const int rc = SSL_read_ex(tls_->ssl(), buf, sizeof buf, &got);
        if (rc == 1) {
            input_.append(buf, got);
            return Outcome::success();
        }
        const int error = SSL_get_error(tls_->ssl(), rc);
        if (error == SSL_ERROR_ZERO_RETURN) {
            peerClosed_ = true;
            return Outcome::success();
        }
        if (error != SSL_ERROR_WANT_READ) return tls_->failure("TLS read failed");
        // A key update or ticket may want an answer before more data comes.
        if (Outcome sent = sendRaw(tls_->takeOutgoing(), Clock::now() + settings_.ioTimeout);
            !sent.ok())
            return sent;
        std::string bytes;
        if (Outcome received = recvRaw(bytes, timeout, deadline); !received.ok()) return received;
        if (peerClosed_) return Outcome::success();  // closed without a close notice
        tls_->putIncoming(bytes);
    }
}

Result<std::string> LineConnection::readLine(milliseconds timeout) {
    Result<std::string> result;
    if (Outcome state = usable(); !state.ok()) return {{}, std::move(state)};
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Taken anew on each turn, since the erase and the append below invalidate views into
        // input_.
        const std::string_view buffered = std::string_view(input_).substr(inputStart_);
        const LineSplit split = SplitLine(buffered);
        if (split.complete) {
            result.value.assign(buffered.substr(0, split.length));
            // Equal counts mean no CR LF was removed. A two-character line consumes 4 bytes and
            // gives false; a 16,384-byte piece consumes exactly 16,384 and gives true.
            lastLineCut_ = split.consumed == split.length;
            inputStart_ += split.consumed;
            if (inputStart_ == input_.size()) {
                input_.clear();
                inputStart_ = 0;
            }
            return result;
        }
        // Comes after the split, so complete lines already buffered are still delivered once the
        // peer has closed.
        if (peerClosed_) return {{}, closedGracefully()};
        // Used bytes are dropped only when more input is needed. Many short lines from one chunk
        // thus advance inputStart_ without moving the remainder each time.
        if (inputStart_ > 0) {
            input_.erase(0, inputStart_);
            inputStart_ = 0;
        }
        if (Outcome got = receiveSome(timeout, deadline); !got.ok()) return {{}, std::move(got)};
    }
}

// Gives fewer bytes than asked when the buffer holds less: a count of 1,000 with 300 buffered
// returns 300. readSome() relies on this, while readExactly() makes sure of the amount beforehand.
std::string LineConnection::takeBuffered(size_t count) {
    count = std::min(count, buffered());
    std::string out = input_.substr(inputStart_, count);
    inputStart_ += count;
    if (inputStart_ == input_.size()) {
        input_.clear();
        inputStart_ = 0;
    }
    return out;
}

Result<std::string> LineConnection::readExactly(size_t count, milliseconds timeout) {
    if (Outcome state = usable(); !state.ok()) return {{}, std::move(state)};
    const auto deadline = Clock::now() + timeout;
    // Nothing is taken until all of it is there: a failure leaves the
    // buffer as it was.
    while (buffered() < count) {
        // Reached only while bytes are lacking, so a request the buffer can satisfy succeeds even
        // after the peer has closed.
        if (peerClosed_) return {{}, closedGracefully()};
        if (inputStart_ > 0) {
            input_.erase(0, inputStart_);
            inputStart_ = 0;
        }
        if (Outcome got = receiveSome(timeout, deadline); !got.ok()) return {{}, std::move(got)};
    }
    return {takeBuffered(count), Outcome::success()};
}

Result<std::string> LineConnection::readSome(size_t maxCount, milliseconds timeout) {
    if (Outcome state = usable(); !state.ok()) return {{}, std::move(state)};
    // Without this, a request for nothing would wait for data to arrive.
    if (maxCount == 0) return {};
    const auto deadline = Clock::now() + timeout;
    while (buffered() == 0) {
        if (peerClosed_) return {{}, closedGracefully()};
        if (Outcome got = receiveSome(timeout, deadline); !got.ok()) return {{}, std::move(got)};
    }
    return {takeBuffered(maxCount), Outcome::success()};
}

Outcome LineConnection::writeRaw(std::string_view bytes) {
    if (Outcome state = usable(); !state.ok()) return state;
    return sendBytes(bytes);
}

Outcome LineConnection::writeLine(std::string_view line) {
    if (Outcome state = usable(); !state.ok()) return state;
    // A line break inside the text would reach the server as the start of another command.
    if (line.find_first_of("\r\n") != std::string_view::npos)
        return Outcome::failure(FailureKind::Other, 0, "A line to send must not hold CR or LF");
    // Joined into one buffer because TCP_NODELAY is on: sending the line and its CR LF separately
    // could put them in two packets.
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line).append("\r\n");
    return sendBytes(bytes);
}

Outcome LineConnection::sendBytes(std::string_view bytes) {
    if (bytes.empty()) return Outcome::success();
    // Covers the whole write, not each partial send.
    const auto deadline = Clock::now() + settings_.ioTimeout;
    if (!tls_) return sendRaw(bytes, deadline);
    ERR_clear_error();
    size_t written = 0;
    // Memory buffers take every record at once, so one call writes it all.
    if (SSL_write_ex(tls_->ssl(), bytes.data(), bytes.size(), &written) != 1 ||
        written != bytes.size())
        return tls_->failure("TLS write failed");
    return sendRaw(tls_->takeOutgoing(), deadline);
}

Result<SocketAddress> LineConnection::localAddress() const {
    if (Outcome state = usable(); !state.ok()) return {{}, std::move(state)};
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return {{}, FailureFromErrno(errno, "local address")};
    return {SocketAddress(reinterpret_cast<sockaddr*>(&storage), length), Outcome::success()};
}

void LineConnection::close() {
    // A close notice makes sense only on a finished handshake with a peer still there. A return of
    // 0 from SSL_shutdown() means ours was produced but the peer's has not arrived; it is not
    // waited for.
    if (tls_ && connected_ && !aborted() && !peerClosed_) {
        ERR_clear_error();
        if (SSL_shutdown(tls_->ssl()) >= 0) {
            // Best effort: the close notice goes out only if the socket takes it now.
            (void)sendRaw(tls_->takeOutgoing(), Clock::now());
        }
    }
    // Keeps connect() from being called on an object closed before its first use. Repeated calls
    // to close() change nothing further.
    used_ = true;
    connected_ = false;
    tls_.reset();
    setSocket(-1);
}

}  // namespace platform::net
