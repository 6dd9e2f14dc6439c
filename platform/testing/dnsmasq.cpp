#include "platform/testing/dnsmasq.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace platform::testing {

bool Dnsmasq::start(const DnsRecords& records, std::string* why) {
    const std::filesystem::path log = dir_ / "dnsmasq.log";
    std::string said;
    // Another program may take the port between its choice and dnsmasq's
    // bind: dnsmasq then ends at once saying so, and another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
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
        std::error_code ec;
        std::filesystem::remove(log, ec);
        if (!process_.start(argv, dir_.path(), log, why)) return false;
        // dnsmasq says it has started once it holds its sockets (another
        // program answering on the port would prove nothing).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (process_.running() && process_.log().find("started, version") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        said = process_.log();
        if (process_.running() && said.find("started, version") != std::string::npos) return true;
        process_.stop();
        if (!PortWasTaken(said)) break;
    }
    if (why) *why = "dnsmasq did not come up on port " + std::to_string(port_) + ": " + said;
    return false;
}

}  // namespace platform::testing
