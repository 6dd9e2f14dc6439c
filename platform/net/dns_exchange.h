#pragma once
// One DNS query over UDP and the wait for its reply.
//
// Each exchange opens a fresh socket (so the kernel picks a random source
// port), takes its query ID from the cryptographic generator and asks with
// "recursion desired" when told to. While it waits it ignores every packet
// that is not the reply: one from another address or port, with another ID,
// not marked as a response, or about another question. The wait ends at the
// time-out, or at once when the exchange is aborted from another thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/net/dns_message.h"

namespace platform::net::dns {

// Aborts the exchanges that wait on it, now and later; safe from any thread.
class AbortSignal {
  public:
    AbortSignal();
    ~AbortSignal();
    AbortSignal(const AbortSignal&) = delete;
    AbortSignal& operator=(const AbortSignal&) = delete;

    void Abort();
    bool Aborted() const { return aborted_.load(); }
    // A descriptor that becomes readable once Abort was called.
    int WaitHandle() const { return fd_; }

  private:
    std::atomic<bool> aborted_{false};
    int fd_ = -1;
};

enum class ExchangeFailure {
    None,
    Timeout,      // no reply in time
    ErrorReply,   // the reply's response code is not 0; the reply is kept
    Truncated,    // the reply has TC set
    Malformed,    // the reply could not be decoded
    Network,      // the socket could not be made or the query not sent
    BadServer,    // the server is not a dotted IPv4 address
    BadName,      // the name cannot be asked for
    Aborted,
};

struct ExchangeResult {
    ExchangeFailure failure = ExchangeFailure::None;
    std::string text;  // why it failed, for the user and the log; empty on success
    Message reply;     // the accepted reply (also for ErrorReply)
    bool ok() const { return failure == ExchangeFailure::None; }
};

struct ExchangeRequest {
    std::string server;  // dotted IPv4
    uint16_t port = 53;
    std::string name;
    uint16_t type = kTypeMX;
    bool recursionDesired = true;
    std::chrono::milliseconds timeout{10000};
    const AbortSignal* abort = nullptr;
};

[[nodiscard]] ExchangeResult Exchange(const ExchangeRequest& request);

// A short name for the kind of failure ("time-out", "error reply" ...).
const char* ExchangeFailureKind(ExchangeFailure failure);
// The text for a response code ("server failure", "no such domain" ...).
std::string RcodeText(uint8_t rcode);

}  // namespace platform::net::dns
