#pragma once
// A DNS server of our own for tests (dns_server.py on python3-dnslib): it
// listens on one free UDP port at several loopback addresses, answers from a
// JSON table that the test writes (crafted replies included) and logs every
// query it gets.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing/testing.h"

namespace platform::testing {

class DnsPeer {
  public:
    // The address the server sends its wrong-sender replies from.
    static constexpr const char* kOtherAddress = "127.0.0.99";

    DnsPeer() : dir_("dns-peer") {}

    // Starts the server on `addresses`, sharing one port. False with `why`
    // set when it cannot start (python3-dnslib missing, no free port).
    bool Start(const std::vector<std::string>& addresses, std::string* why);
    uint16_t Port() const { return port_; }

    // Replaces the answer table (JSON, see dns_server.py); queries after the
    // call are answered from it.
    void SetTable(const std::string& json);
    // Every query so far, "server name type rd=0|1", oldest first.
    std::vector<std::string> Queries() const;
    void ClearQueries();

  private:
    TempDir dir_;
    PeerProcess process_;
    uint16_t port_ = 0;
};

}  // namespace platform::testing
