#pragma once
// How a network call ended. Every failure carries a kind (what happened), the
// Winsock-style error number that callers test for, and a readable text.
// Callers decide on the kind or the number, never by searching the text.
#include <string>

namespace platform::net {

enum class FailureKind {
    None,              // success
    HostNotFound,      // the name does not exist
    NoAddress,         // the name exists but has no address of the kind asked
    DnsFailure,        // server failure, refusal or time-out; also network down
    TimedOut,          // connect or read time-out
    Refused,           // nothing listens at the address
    Unreachable,       // no route, network unreachable, address not available
    Reset,             // reset or aborted by the peer or on the way
    Aborted,           // abort() was called
    ClosedGracefully,  // the peer closed the connection cleanly
    Tls,               // handshake, certificate or record failure
    Other,             // anything else, including use after close()
};

// The Winsock-style numbers. A clean close by the peer has none (0).
namespace winsock {
inline constexpr int AddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
inline constexpr int NetworkDown = 10050;          // WSAENETDOWN
inline constexpr int ConnectionAborted = 10053;    // WSAECONNABORTED
inline constexpr int ConnectionReset = 10054;      // WSAECONNRESET
inline constexpr int TimedOut = 10060;             // WSAETIMEDOUT
inline constexpr int ConnectionRefused = 10061;    // WSAECONNREFUSED
inline constexpr int HostUnreachable = 10065;      // WSAEHOSTUNREACH
inline constexpr int NotSocket = 10038;            // WSAENOTSOCK
inline constexpr int HostNotFound = 11001;         // WSAHOST_NOT_FOUND
inline constexpr int NoData = 11004;               // WSANO_DATA
}  // namespace winsock

struct [[nodiscard]] Outcome {
    FailureKind kind = FailureKind::None;
    int code = 0;      // Winsock-style number, 0 when none applies
    std::string text;  // empty on success

    bool ok() const { return kind == FailureKind::None; }

    static Outcome success() { return {}; }
    static Outcome failure(FailureKind kind, int code, std::string text) {
        return {kind, code, std::move(text)};
    }
};

// A value together with how the call that made it ended; `value` is
// meaningful only when ok().
template <class T>
struct [[nodiscard]] Result {
    T value{};
    Outcome outcome;

    bool ok() const { return outcome.ok(); }
};

// The failure for a socket error number (errno) met while doing `what`
// ("connect", "read", ...): the kind and Winsock number of the table below,
// and a text made of `what` and the system's description.
//   ECONNREFUSED -> Refused 10061      ETIMEDOUT -> TimedOut 10060
//   EHOSTUNREACH -> Unreachable 10065  ENETDOWN, ENETUNREACH -> Unreachable 10050
//   EADDRNOTAVAIL -> Unreachable 10049 ECONNRESET -> Reset 10054
//   ECONNABORTED, EPIPE -> Reset 10053 EBADF, ENOTSOCK -> Other 10038
//   anything else -> Other 0
Outcome FailureFromErrno(int error, const std::string& what);

// The failure every call gives after abort(): kind Aborted, number 10038.
Outcome AbortedFailure();

// A readable name of a kind, for logs and test messages.
const char* KindName(FailureKind kind);

}  // namespace platform::net
