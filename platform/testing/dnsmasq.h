#pragma once
// dnsmasq as an authoritative DNS server for tests: it answers for the given
// names only, on 127.0.0.1 on a free port, forwards nothing, and runs until
// the object goes. Names under `localDomain` that it does not know get "no
// such name"; any other name gets a refusal.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing/testing.h"

namespace platform::testing {

struct DnsRecords {
    std::string localDomain = "test";
    // "name,address[,address...]" as dnsmasq's --host-record takes them.
    std::vector<std::string> hosts;
    // Names that exist with a TXT record and no address.
    std::vector<std::string> textOnly;
};

class Dnsmasq {
  public:
    // False with `why` set when dnsmasq is missing or does not come up.
    bool start(const DnsRecords& records, std::string* why);
    uint16_t port() const { return port_; }
    // "127.0.0.1:port", the form a resolver's server list takes.
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return process_.log(); }

  private:
    TempDir dir_{"dnsmasq"};
    PeerProcess process_;
    uint16_t port_ = 0;
};

}  // namespace platform::testing
