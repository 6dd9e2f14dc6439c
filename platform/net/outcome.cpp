#include "platform/net/outcome.h"

#include <cerrno>
#include <cstring>

namespace platform::net {

Outcome FailureFromErrno(int error, const std::string& what) {
    FailureKind kind = FailureKind::Other;
    int code = 0;
    switch (error) {
        case ECONNREFUSED: kind = FailureKind::Refused, code = winsock::ConnectionRefused; break;
        case ETIMEDOUT: kind = FailureKind::TimedOut, code = winsock::TimedOut; break;
        case EHOSTUNREACH: kind = FailureKind::Unreachable, code = winsock::HostUnreachable; break;
        case ENETDOWN:
        case ENETUNREACH: kind = FailureKind::Unreachable, code = winsock::NetworkDown; break;
        case EADDRNOTAVAIL:
            kind = FailureKind::Unreachable, code = winsock::AddressNotAvailable;
            break;
        case ECONNRESET: kind = FailureKind::Reset, code = winsock::ConnectionReset; break;
        case ECONNABORTED:
        case EPIPE: kind = FailureKind::Reset, code = winsock::ConnectionAborted; break;
        case EBADF:
        case ENOTSOCK: kind = FailureKind::Other, code = winsock::NotSocket; break;
        default: break;
    }
    std::string text = what + ": " + std::strerror(error);
    if (code != 0) text += " (" + std::to_string(code) + ")";
    return Outcome::failure(kind, code, std::move(text));
}

Outcome AbortedFailure() {
    return Outcome::failure(FailureKind::Aborted, winsock::NotSocket,
                            "The connection was aborted locally");
}

const char* KindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::None: return "none";
        case FailureKind::HostNotFound: return "host not found";
        case FailureKind::NoAddress: return "no address";
        case FailureKind::DnsFailure: return "DNS failure";
        case FailureKind::TimedOut: return "timed out";
        case FailureKind::Refused: return "refused";
        case FailureKind::Unreachable: return "unreachable";
        case FailureKind::Reset: return "reset";
        case FailureKind::Aborted: return "aborted";
        case FailureKind::ClosedGracefully: return "closed gracefully";
        case FailureKind::Tls: return "TLS";
        case FailureKind::Other: return "other";
    }
    return "?";
}

}  // namespace platform::net
