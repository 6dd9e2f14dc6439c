#include "platform/testing/dnsmasq.h"

#include <unistd.h>

namespace platform::testing {

bool Dnsmasq::start(const DnsRecords& records, std::string* why) {
    port_ = FreeTcpPort();
    std::vector<std::string> argv = {"dnsmasq",
                                     "--keep-in-foreground",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--no-poll",
                                     "--conf-file=/dev/null",
                                     "--pid-file=",
                                     "--bind-interfaces",
                                     "--listen-address=127.0.0.1",
                                     "--port=" + std::to_string(port_),
                                     "--local=/" + records.localDomain + "/",
                                     "--log-queries",
                                     "--log-facility=-"};
    if (::getuid() == 0) argv.push_back("--user=root");  // no switch to "nobody"
    for (const auto& host : records.hosts) argv.push_back("--host-record=" + host);
    for (const auto& name : records.textOnly) argv.push_back("--txt-record=" + name + ",text");
    if (!process_.start(argv, dir_.path(), dir_ / "dnsmasq.log", why)) return false;
    // dnsmasq answers on TCP too, on the same port, once it is ready.
    if (!WaitForTcpPort(port_, std::chrono::seconds(10))) {
        if (why) *why = "dnsmasq did not come up: " + process_.log();
        return false;
    }
    return true;
}

}  // namespace platform::testing
