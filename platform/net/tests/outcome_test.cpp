/*
 * Checks row by row how FailureFromErrno() turns Linux errno values into a FailureKind and a
 * Winsock number.
 */
#include "platform/net/outcome.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace platform::net;

// Conditions that loopback cannot produce are checked on the mapping itself;
// the others also come for real in the connection tests.
TEST(SocketErrorMapping, LinuxErrorsGiveTheWinsockNumbersCallersTestFor) {
    // Different errors may share a number: EPIPE and ECONNABORTED both give 10053. EACCES shows an
    // error without a number: it falls to Other with code 0.
    struct Case {
        int error;
        FailureKind kind;
        int code;
    } cases[] = {
        {ECONNREFUSED, FailureKind::Refused, 10061},
        {ETIMEDOUT, FailureKind::TimedOut, 10060},
        {EHOSTUNREACH, FailureKind::Unreachable, 10065},
        {ENETUNREACH, FailureKind::Unreachable, 10050},
        {ENETDOWN, FailureKind::Unreachable, 10050},
        {EADDRNOTAVAIL, FailureKind::Unreachable, 10049},
        {ECONNRESET, FailureKind::Reset, 10054},
        {ECONNABORTED, FailureKind::Reset, 10053},
        {EPIPE, FailureKind::Reset, 10053},
        {EBADF, FailureKind::Other, 10038},
        {ENOTSOCK, FailureKind::Other, 10038},
        {EACCES, FailureKind::Other, 0},
    };
    for (const auto& c : cases) {
        const Outcome o = FailureFromErrno(c.error, "connect");
        EXPECT_EQ(o.kind, c.kind) << c.error;
        EXPECT_EQ(o.code, c.code) << c.error;
        EXPECT_FALSE(o.ok());
        // rfind() with position 0 matches only at the start, so the text must begin with the
        // operation's name.
        EXPECT_EQ(o.text.rfind("connect: ", 0), 0u) << o.text;
    }
}
