/*
 * Runs a Python DNS server as a child process and talks to it through files in a temporary folder:
 * the table it answers from, the log of queries and a ready marker. Start must come first, as it
 * writes an empty table and picks the port.
 */
#include "platform/testing/dns_peer.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace platform::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool DnsPeer::Start(const std::vector<std::string>& addresses, std::string* why) {
    std::string joined;
    for (const auto& a : addresses) joined += (joined.empty() ? "" : ",") + a;
    SetTable("{}");
    // Another program may take the port between the probe and the bind.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeUdpPort();
        const fs::path ready = dir_ / "ready";
        // A marker left by an earlier attempt would pass for this server's own.
        fs::remove(ready);
        if (!process_.start({"/usr/bin/python3", DNS_SERVER_SCRIPT, std::to_string(port_), joined, kOtherAddress,
                             (dir_ / "table.json").string(), (dir_ / "queries.log").string(), ready.string()},
                            dir_.path(), dir_ / "server.log", why))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline && process_.running() && !fs::exists(ready))
            std::this_thread::sleep_for(20ms);
        // The wait also ends on the deadline or when the process dies, so the marker is checked
        // again.
        if (fs::exists(ready)) return true;
        process_.stop();
    }
    if (why) *why = "the DNS server did not start: " + process_.log();
    return false;
}

void DnsPeer::SetTable(const std::string& json) {
    // The rename within one folder replaces the table in a single step, so a reader never meets a
    // half-written one.
    const fs::path temp = dir_ / "table.json.new";
    WriteFile(temp, json);
    fs::rename(temp, dir_ / "table.json");
}

std::vector<std::string> DnsPeer::Queries() const {
    std::vector<std::string> lines;
    const fs::path log = dir_ / "queries.log";
    // No log yet means no queries, not an error.
    if (!fs::exists(log)) return lines;
    std::istringstream in(ReadFile(log));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

void DnsPeer::ClearQueries() {
    std::error_code ec;
    fs::remove(dir_ / "queries.log", ec);
}

}  // namespace platform::testing
