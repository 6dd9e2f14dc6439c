#pragma once
// Finding the mail exchangers of a domain: our own MX queries (following
// referrals from a root server when the system names no DNS server), the
// worker that takes domains from a queue and reports each result to the
// user-interface thread, and the test for the ISP that blocks direct
// connections to remote mail hosts.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/dns_exchange.h"
#include "platform/ports/ports.h"
#include "quorvane/sessions/mxlists.h"

namespace platform::threads {
class UiInvoker;
}  // namespace platform::threads

namespace quorvane {

// What the lookups depend on; tests point them at servers of their own.
struct TMXSettings {
    uint16_t DnsPort = 53;
    std::string RootServer = "198.41.0.4";  // a.root-servers.net
    std::string ISPDomain;                  // empty: no account belongs to the ISP
    int TimeoutMs = 10000;                  // wait for each reply
    int MaxHops = 20;
    std::filesystem::path ResolverConfig = "/etc/resolv.conf";
};
TMXSettings MXSettings();
// Also forgets the system DNS server found so far.
void SetMXSettings(const TMXSettings& settings);

inline constexpr int kMXCacheSeconds = 86400;

// Asks for the MX records of the domain of `address` (the part after its
// first "@", or all of it), starting at `dnsServer` and following referrals,
// and fills `results` with the hosts sorted in the order to try them. See
// TMXResultsList for FallBack and ErrorText. Returns false only when
// `abort` ended the lookup (the results are then empty).
[[nodiscard]] bool ResolveMX(std::string_view address, const std::string& dnsServer, TMXList& results, int timeoutMs,
                             int maxHops, const platform::net::dns::AbortSignal* abort = nullptr);

// The first IPv4 "nameserver" of the resolver configuration file named in
// the settings, else the root server setting.
std::string GetSystemDNSServer();
std::string GetSystemDNSServer(const std::filesystem::path& resolverConfig);

// False when the account's servers or address belong to the ISP that blocks
// direct connections to remote mail hosts.
bool ISPAllowsRemoteMX(std::string_view smtpServer, std::string_view popServer, std::string_view emailAddress);

// The worker that looks up queued domains one after the other.
class TMXLookup {
  public:
    // Fired on the user-interface thread once per lookup; the receiver
    // copies the results during the call. Cancelled is always false.
    using TLookupCompleteEvent =
        std::function<void(TMXLookup& sender, const std::string& domain, bool cancelled, TMXResultsList& results)>;

    // Starts the worker; `ui` is the user-interface thread's invoker. MaxHops
    // and TimeoutMs come from the settings.
    explicit TMXLookup(
        platform::threads::UiInvoker& ui,
        const platform::ports::Clock& clock = platform::ports::SystemClock::instance());
    // On the user-interface thread: stops the worker, aborts the query in
    // flight and, running that thread's queued work meanwhile, waits for the
    // worker.
    ~TMXLookup();
    TMXLookup(const TMXLookup&) = delete;
    TMXLookup& operator=(const TMXLookup&) = delete;

    // Queues a domain (or an address); ignored after Stop.
    void Lookup(const std::string& domain);
    int QueueCount() const;
    bool IsBusy() const;
    // Drops the queue; a lookup under way ends without a report.
    void Stop();

    // Set on the user-interface thread before the first Lookup.
    TLookupCompleteEvent OnLookupComplete;

    // The server asked first; empty until the worker has found it.
    std::string DNSServer() const;
    int MaxHops() const { return maxHops_; }
    int TimeoutMs() const { return timeoutMs_; }

  private:
    void Execute();
    // Waits until Lookup or Stop signals.
    void waitForWake();

    platform::threads::UiInvoker& ui_;
    const int maxHops_;
    const int timeoutMs_;
    TMXCache cache_;  // the worker's alone

    mutable std::mutex queueLock_;
    std::deque<std::string> queue_;
    bool busy_ = false;
    std::string dnsServer_;  // under queueLock_

    std::mutex wakeLock_;
    std::condition_variable wakeEvent_;
    bool wakeSignalled_ = false;

    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    platform::net::dns::AbortSignal abort_;
    std::thread worker_;  // last: starts once everything above is built
};

}  // namespace quorvane
