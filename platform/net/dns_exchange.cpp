/*
 * Sends one DNS question to an IPv4 server as a UDP datagram and waits for the matching answer.
 * Exchange checks the request, encodes and sends the query, then alternates between poll and
 * draining the socket, while judgePacket decides which datagram ends the wait. Failures come back
 * as a result with a kind and a text. An abort signal pairs a flag with an eventfd, so it can stop
 * an exchange before it starts and also wake one blocked in poll.
 */
#include "platform/net/dns_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/bytes/byte_order.h"

namespace platform::net::dns {

namespace {

using Clock = std::chrono::steady_clock;
// The UDP length field has 16 bits, so no datagram is larger than this and recvfrom cannot cut one
// short.
constexpr size_t kMaxUdpReply = 65535;

// Closes the descriptor when it goes.
class Socket {
  public:
    // Takes ownership of the descriptor; a negative one is accepted and not closed.
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

ExchangeResult failed(ExchangeFailure failure, std::string text) {
    ExchangeResult r;
    r.failure = failure;
    r.text = std::move(text);
    return r;
}

// Builds the ID from two random bytes; returns false and leaves it unchanged when the generator
// fails.
bool randomId(uint16_t& id) {
    unsigned char b[2];
    if (RAND_bytes(b, sizeof b) != 1) return false;
    id = platform::bytes::GetBe16(b);
    return true;
}

// Requires exactly one question, with the requested name and type in class IN. An ID has only
// 65536 values, so the echoed question is a second test that the packet belongs to this query.
bool sameQuestion(const Message& reply, const ExchangeRequest& request) {
    return reply.questions.size() == 1 && SameName(reply.questions[0].name, request.name) &&
           reply.questions[0].type == request.type && reply.questions[0].klass == kClassIN;
}

// Accept ends the exchange, even when the reply is then reported as a failure.
enum class Verdict { Ignore, Accept };

// Looks at one packet from the right sender: the reply to our query, or
// something to ignore. Fills `result` when it is the reply.
Verdict judgePacket(std::string_view packet, uint16_t id, const ExchangeRequest& request,
                    ExchangeResult& result) {
    Header h;
    // These tests need only the fixed header, so unrelated packets are dropped before any name is
    // decoded.
    if (!DecodeHeader(packet, h) || !h.qr || h.id != id || h.opcode != 0) return Verdict::Ignore;
    const DecodeResult head = DecodeHeaderAndQuestions(packet);
    if (!head.ok() || !sameQuestion(head.message, request)) return Verdict::Ignore;
    // Tested before the full decode: a truncated message may lack records that its header counts,
    // and would then be reported as Malformed.
    if (h.tc) {
        result = failed(ExchangeFailure::Truncated, "truncated reply");
        return Verdict::Accept;
    }
    DecodeResult full = Decode(packet);
    if (!full.ok()) {
        result = failed(ExchangeFailure::Malformed,
                        std::string("malformed reply: ") + DecodeErrorText(full.error));
        return Verdict::Accept;
    }
    result = ExchangeResult{};
    result.reply = std::move(full.message);
    // The decoded reply stays in the result, unlike in the two failures above, so the caller can
    // still read its sections.
    if (h.rcode != kRcodeNoError) {
        result.failure = ExchangeFailure::ErrorReply;
        result.text = RcodeText(h.rcode);
    }
    return Verdict::Accept;
}

}  // namespace

AbortSignal::AbortSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

AbortSignal::~AbortSignal() {
    if (fd_ >= 0) ::close(fd_);
}

// Nothing here reads the eventfd back, so it stays readable and also wakes exchanges that poll it
// later.
void AbortSignal::Abort() {
    // The flag is set before the write because Exchange tests it after poll returns; a waiter
    // woken first could find it unset and poll again.
    aborted_ = true;
    const uint64_t one = 1;
    // The counter only grows; a full counter is readable all the same.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

ExchangeResult Exchange(const ExchangeRequest& request) {
    if (request.abort && request.abort->Aborted()) return failed(ExchangeFailure::Aborted, "aborted");
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(request.port);
    if (::inet_pton(AF_INET, request.server.c_str(), &server.sin_addr) != 1)
        return failed(ExchangeFailure::BadServer, "invalid DNS server address \"" + request.server + "\"");

    uint16_t id = 0;
    if (!randomId(id)) return failed(ExchangeFailure::Network, "no random query ID");
    std::string query;
    // A name that cannot be encoded is turned into BadName before any socket is opened.
    try {
        query = EncodeQuery(id, request.name, request.type, request.recursionDesired);
    } catch (const std::invalid_argument& e) {
        return failed(ExchangeFailure::BadName, e.what());
    }

    Socket sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.fd() < 0) return failed(ExchangeFailure::Network, std::string("socket: ") + std::strerror(errno));
    if (::sendto(sock.fd(), query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&server),
                 sizeof server) != static_cast<ssize_t>(query.size()))
        return failed(ExchangeFailure::Network, std::string("sending the query: ") + std::strerror(errno));

    const auto deadline = Clock::now() + request.timeout;
    std::string buffer(kMaxUdpReply, '\0');
    for (;;) {
        // Rounded up: with 0.4 ms left poll waits 1 ms, while rounding down would give 0 and end
        // the wait before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        // poll skips an entry with a negative descriptor, so -1 stands for having no abort signal.
        pollfd fds[2] = {{sock.fd(), POLLIN, 0}, {request.abort ? request.abort->WaitHandle() : -1, POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR) return failed(ExchangeFailure::Network, std::string("poll: ") + std::strerror(errno));
        if (request.abort && request.abort->Aborted()) return failed(ExchangeFailure::Aborted, "aborted");
        // A time-out or an interrupted call goes back to the top, where the remaining time is
        // worked out again from the fixed deadline.
        if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
        // Read every packet waiting; only one from the server can be the reply.
        for (;;) {
            sockaddr_in from{};
            // recvfrom overwrites the length, so it must be set again for each packet.
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(sock.fd(), buffer.data(), buffer.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) break;  // nothing more (or an ICMP error, which anyone can send)
            // Both sides hold address and port in network byte order, so they compare without
            // conversion.
            if (fromLength != sizeof from || from.sin_family != AF_INET ||
                from.sin_addr.s_addr != server.sin_addr.s_addr || from.sin_port != server.sin_port)
                continue;
            ExchangeResult result;
            if (judgePacket(std::string_view(buffer.data(), static_cast<size_t>(got)), id, request, result) ==
                Verdict::Accept)
                return result;
        }
    }
    return failed(ExchangeFailure::Timeout,
                  "no reply from " + request.server + " within " + std::to_string(request.timeout.count()) + " ms");
}

const char* ExchangeFailureKind(ExchangeFailure failure) {
    // Without a default label compilers can warn about an enumerator that has no case; the final
    // return serves values outside the enumeration.
    switch (failure) {
        case ExchangeFailure::None: return "none";
        case ExchangeFailure::Timeout: return "time-out";
        case ExchangeFailure::ErrorReply: return "error reply";
        case ExchangeFailure::Truncated: return "truncated reply";
        case ExchangeFailure::Malformed: return "malformed reply";
        case ExchangeFailure::Network: return "network error";
        case ExchangeFailure::BadServer: return "bad server address";
        case ExchangeFailure::BadName: return "bad name";
        case ExchangeFailure::Aborted: return "aborted";
    }
    return "unknown";
}

std::string RcodeText(uint8_t rcode) {
    switch (rcode) {
        case kRcodeNoError: return "no error";
        case kRcodeFormErr: return "format error";
        case kRcodeServFail: return "server failure";
        case kRcodeNXDomain: return "no such domain";
        case kRcodeNotImp: return "not implemented";
        case kRcodeRefused: return "refused";
        // to_string sees the code as an integer, so 9 gives "error reply (code 9)".
        default: return "error reply (code " + std::to_string(rcode) + ")";
    }
}

}  // namespace platform::net::dns
