/*
 * Turns socket error numbers into the Outcome values that network calls return, and failure kinds
 * into readable names. One table maps errno to a kind and a Winsock-style number; an error without
 * a row still becomes a failure, with kind Other and number 0. No state is kept between calls.
 */
#include "platform/net/outcome.h"

#include <cerrno>
#include <cstring>

namespace platform::net {

namespace {

struct ErrnoMapping {
    int error;
    FailureKind kind;
    int code;
};

constexpr ErrnoMapping kErrnoMappings[] = {
    {ECONNREFUSED, FailureKind::Refused, winsock::ConnectionRefused},
    {ETIMEDOUT, FailureKind::TimedOut, winsock::TimedOut},
    {EHOSTUNREACH, FailureKind::Unreachable, winsock::HostUnreachable},
    {ENETDOWN, FailureKind::Unreachable, winsock::NetworkDown},
    {ENETUNREACH, FailureKind::Unreachable, winsock::NetworkDown},
    {EADDRNOTAVAIL, FailureKind::Unreachable, winsock::AddressNotAvailable},
    {ECONNRESET, FailureKind::Reset, winsock::ConnectionReset},
    {ECONNABORTED, FailureKind::Reset, winsock::ConnectionAborted},
    {EPIPE, FailureKind::Reset, winsock::ConnectionAborted},
    {EBADF, FailureKind::Other, winsock::NotSocket},
    {ENOTSOCK, FailureKind::Other, winsock::NotSocket},
};

}  // namespace

Outcome FailureFromErrno(int error, const std::string& what) {
    FailureKind kind = FailureKind::Other;
    int code = 0;
    // The first matching row wins, and kind and code are taken together. Without a match both keep
    // their starting values, so ENOMEM, for example, ends as Other with 0.
    for (const auto& m : kErrnoMappings) {
        if (m.error == error) {
            kind = m.kind;
            code = m.code;
            break;
        }
    }
    std::string text = what + ": " + std::strerror(error);
    // The suffix appears just when a row supplied a number: ECONNREFUSED ends in "(10061)", an
    // unlisted error in the system's description.
    if (code != 0) text += " (" + std::to_string(code) + ")";
    return Outcome::failure(kind, code, std::move(text));
}

Outcome AbortedFailure() {
    return Outcome::failure(FailureKind::Aborted, winsock::NotSocket,
                            "The connection was aborted locally");
}

const char* KindName(FailureKind kind) {
    // There is no default label, so a compiler that checks enum switches can report a kind added
    // without a name. The return after the switch serves values outside the enum.
    switch (kind) {
        case FailureKind::None:
            return "none";
        case FailureKind::HostNotFound:
            return "host not found";
        case FailureKind::NoAddress:
            return "no address";
        case FailureKind::DnsFailure:
            return "DNS failure";
        case FailureKind::TimedOut:
            return "timed out";
        case FailureKind::Refused:
            return "refused";
        case FailureKind::Unreachable:
            return "unreachable";
        case FailureKind::Reset:
            return "reset";
        case FailureKind::Aborted:
            return "aborted";
        case FailureKind::ClosedGracefully:
            return "closed gracefully";
        case FailureKind::Tls:
            return "TLS";
        case FailureKind::Other:
            return "other";
    }
    return "?";
}

}  // namespace platform::net
