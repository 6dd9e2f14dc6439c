/*
 * Resolves MX records by asking one DNS server after another, and runs the same lookup for queued
 * domains on a worker thread. ResolveMX sends a query and decides from the reply's first record
 * whether to collect hosts, go on to another server through nextServer, or stop. Execute takes a
 * domain from the queue, answers it from its cache or through ResolveMX, and hands the result to
 * the user-interface thread with invoke. The settings and the DNS server found are shared by the
 * process under unitLock, while the queue and the wake flag have locks of their own.
 */
#include "quorvane/sessions/mxlookup.h"

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/threads/ui_invoker.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"
#include "quorvane/core/utils.h"

namespace quorvane {

namespace dns = platform::net::dns;
using namespace std::chrono_literals;

namespace {

std::mutex unitLock;             // guards the two below
TMXSettings unitSettings;        //
std::string systemDnsServer;     // found once for the process, until the settings change

// All records of a reply in reply order: answers, authority, additional.
std::vector<const dns::Record*> allRecords(const dns::Message& reply) {
    // The pointers lead into `reply`, so the list must not outlive that message.
    std::vector<const dns::Record*> out;
    for (const auto* section : {&reply.answers, &reply.authorities, &reply.additionals})
        for (const dns::Record& r : *section) out.push_back(&r);
    return out;
}

// The address record for `host` in the reply, or empty.
std::string addressOf(const std::vector<const dns::Record*>& records, std::string_view host) {
    // Names are compared without regard to case or outer blanks, and the first matching address
    // record wins. A host without one keeps an empty address.
    const std::string wanted = TrimBlanks(host);
    for (const dns::Record* r : records)
        if (r->type == dns::kTypeA && SameTextAscii(TrimBlanks(r->name), wanted)) return r->address;
    return {};
}

// A reply without answers whose first record is no NS record (the usual
// "no such records" reply carries only an SOA) counts as one without records.
bool countsAsEmpty(const dns::Message& reply, const std::vector<const dns::Record*>& records) {
    if (records.empty()) return true;
    // With no answers, an SOA in front means "nothing here", while an NS in front is a referral
    // that ResolveMX must follow.
    return reply.answers.empty() && records.front()->type != dns::kTypeNS;
}

void logFailure(std::string_view domain, const dns::ExchangeResult& r) {
    // Server-failure and not-implemented replies stay out of the log; their text still reaches
    // ErrorText through ResolveMX.
    const bool quiet = r.failure == dns::ExchangeFailure::ErrorReply &&
                       (r.reply.header.rcode == dns::kRcodeServFail || r.reply.header.rcode == dns::kRcodeNotImp);
    if (quiet || !ExtendedLogging) return;
    ProgramLog.Add("[    Error    ] DNSResolver.Resolve of " + std::string(domain) + ": " + r.text + " (" +
                   dns::ExchangeFailureKind(r.failure) + ")");
}

void addHosts(const std::vector<const dns::Record*>& records, TMXList& results) {
    for (const dns::Record* r : records) {
        if (r->type != dns::kTypeMX) continue;
        TMXHost host;
        host.HostName = r->host;
        host.Preference = r->preference;
        // The address is searched in the whole reply, since servers usually send it in the
        // additional section and not beside the MX record.
        host.Address = addressOf(records, r->host);
        results.AddHost(host);
    }
    results.SortHosts();
}

// Puts the referral's name server addresses in front of `pending`, the last
// NS record's first, then takes the next server not yet asked. False when
// the lookup ends here.
bool nextServer(const std::vector<const dns::Record*>& records, std::deque<std::string>& pending,
                const std::vector<std::string>& asked, std::string& server) {
    for (const dns::Record* r : records)
        if (r->type == dns::kTypeNS) pending.push_front(addressOf(records, r->host));
    while (!pending.empty()) {
        const std::string entry = pending.front();
        pending.pop_front();
        // Entries are compared in lower case because ResolveMX stores the servers it has asked
        // that way. Without this test two servers referring to each other would be asked in turn
        // up to the hop limit.
        if (std::find(asked.begin(), asked.end(), LowerAscii(entry)) != asked.end()) continue;
        // An empty entry stands for a name server whose address the reply did not contain.
        // Reaching one ends the lookup, even with other entries behind it.
        if (entry.empty()) return false;
        server = entry;
        return true;
    }
    return false;
}

}  // namespace

TMXSettings MXSettings() {
    std::lock_guard lock(unitLock);
    return unitSettings;
}

void SetMXSettings(const TMXSettings& settings) {
    std::lock_guard lock(unitLock);
    unitSettings = settings;
    // The next worker to start searches again under the new settings; one already running keeps
    // the server it copied.
    systemDnsServer.clear();
}

bool ResolveMX(std::string_view address, const std::string& dnsServer, TMXList& results, int timeoutMs, int maxHops,
               const dns::AbortSignal* abort) {
    const std::string domain = TMXCache::KeyOf(address);
    // FallBack and ErrorText exist only in the derived list, so a caller passing a plain TMXList
    // gets the hosts and nothing more.
    auto* resultsList = dynamic_cast<TMXResultsList*>(&results);
    results.Clear();
    if (resultsList) {
        resultsList->FallBack = false;
        resultsList->ErrorText.clear();
    }
    const uint16_t port = MXSettings().DnsPort;
    std::string lastError;
    std::string server = dnsServer;
    std::vector<std::string> asked;
    std::deque<std::string> pending;
    bool hopLimit = false;
    for (;;) {
        dns::ExchangeRequest request;
        request.server = TrimBlanks(server);
        request.port = port;
        request.name = domain;
        request.type = dns::kTypeMX;
        // A resolver that recurses does the whole search itself and answers with MX records; a
        // root server does not recurse and answers with a referral, which the loop follows.
        request.recursionDesired = true;
        request.timeout = std::chrono::milliseconds(timeoutMs);
        request.abort = abort;
        const dns::ExchangeResult reply = dns::Exchange(request);
        if (reply.failure == dns::ExchangeFailure::Aborted) {
            results.Clear();
            return false;
        }
        if (!reply.ok()) {
            lastError = reply.text;
            logFailure(domain, reply);
        }
        // Noted before nextServer runs, so that a referral back to this same server is skipped.
        asked.push_back(LowerAscii(TrimBlanks(server)));

        const auto records = reply.ok() ? allRecords(reply.reply) : std::vector<const dns::Record*>{};
        if (!reply.ok() || countsAsEmpty(reply.reply, records)) {
            if (resultsList) resultsList->FallBack = true;
            break;
        }
        // The first record decides: MX collects the hosts, NS moves on to another server, and any
        // other type ends the lookup without hosts.
        const uint16_t first = records.front()->type;
        if (first == dns::kTypeMX) {
            addHosts(records, results);
            break;
        }
        if (first != dns::kTypeNS || !nextServer(records, pending, asked, server)) break;
        // The count is of servers already asked, the starting one included: with maxHops 20 the
        // loop stops after the 21st reply, with 0 after the first.
        if (static_cast<int>(asked.size()) > maxHops) {
            hopLimit = true;
            break;
        }
    }
    if (hopLimit) lastError = "Maximum hops (" + std::to_string(maxHops) + ") exceeded, gave up.";
    if (!lastError.empty() && resultsList) resultsList->ErrorText = lastError;
    return true;
}

namespace {

// Takes the root server as a parameter instead of calling MXSettings, because Execute calls this
// while holding unitLock, and locking that mutex twice in one thread would hang.
std::string findSystemDnsServer(const std::filesystem::path& resolverConfig, const std::string& rootServer) {
    std::ifstream in(resolverConfig);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string keyword, server;
        if (!(words >> keyword >> server) || keyword != "nameserver") continue;
        in_addr ignored{};
        if (::inet_pton(AF_INET, server.c_str(), &ignored) == 1) return server;
    }
    return rootServer;
}

}  // namespace

std::string GetSystemDNSServer(const std::filesystem::path& resolverConfig) {
    return findSystemDnsServer(resolverConfig, MXSettings().RootServer);
}

std::string GetSystemDNSServer() { return GetSystemDNSServer(MXSettings().ResolverConfig); }

bool ISPAllowsRemoteMX(std::string_view smtpServer, std::string_view popServer, std::string_view emailAddress) {
    const std::string isp = LowerAscii(MXSettings().ISPDomain);
    const auto belongs = [&](std::string_view text) {
        // Every text ends with the empty string, so without the first test an unset ISP domain
        // would match everything.
        return !isp.empty() && LowerAscii(TrimBlanks(text)).ends_with(isp);
    };
    // An SMTP server, when given, decides alone; the POP server and the address count only without
    // one.
    if (smtpServer.empty()) return !(belongs(popServer) || belongs(emailAddress));
    return !belongs(smtpServer);
}

// --- TMXLookup -----------------------------------------------------------------

TMXLookup::TMXLookup(platform::threads::UiInvoker& ui, const platform::ports::Clock& clock)
    : ui_(ui),
      maxHops_(MXSettings().MaxHops),
      timeoutMs_(MXSettings().TimeoutMs),
      cache_(clock),
      worker_([this] { Execute(); }) {}

TMXLookup::~TMXLookup() {
    Stop();
    // A report may be waiting for this thread: run it (it sees the stop and
    // reports nothing) until the worker is done.
    const auto bound = std::chrono::milliseconds(timeoutMs_) + 30s;
    // With the default timeout of 10000 ms the pumping lasts up to 40 seconds. Joining at once
    // could hang, as the worker may be waiting in invoke for this very thread.
    if (!ui_.pumpUntil([this] { return finished_.load(); },
                       platform::threads::UiInvoker::Clock::now() + bound))
        ProgramLog.Add("[    Error    ] MX lookup thread did not finish in time");
    if (worker_.joinable()) worker_.join();
}

void TMXLookup::Lookup(const std::string& domain) {
    if (terminated_) return;
    {
        std::lock_guard lock(queueLock_);
        queue_.push_back(domain);
    }
    {
        std::lock_guard lock(wakeLock_);
        wakeSignalled_ = true;
    }
    wakeEvent_.notify_all();
}

int TMXLookup::QueueCount() const {
    std::lock_guard lock(queueLock_);
    return static_cast<int>(queue_.size());
}

bool TMXLookup::IsBusy() const {
    std::lock_guard lock(queueLock_);
    return busy_;
}

std::string TMXLookup::DNSServer() const {
    std::lock_guard lock(queueLock_);
    return dnsServer_;
}

void TMXLookup::Stop() {
    // The flag is set before the abort, so a worker whose query is cut short already finds it when
    // it comes back.
    terminated_ = true;
    abort_.Abort();
    {
        std::lock_guard lock(queueLock_);
        queue_.clear();
    }
    {
        std::lock_guard lock(wakeLock_);
        wakeSignalled_ = true;
    }
    wakeEvent_.notify_all();
}

void TMXLookup::waitForWake() {
    std::unique_lock lock(wakeLock_);
    // The flag keeps a signal that came before the wait began, and sends a spurious wake-up back
    // to sleep.
    wakeEvent_.wait(lock, [this] { return wakeSignalled_; });
}

void TMXLookup::Execute() {
    std::string server;
    {
        std::lock_guard lock(unitLock);
        if (systemDnsServer.empty())
            systemDnsServer = findSystemDnsServer(unitSettings.ResolverConfig, unitSettings.RootServer);
        server = systemDnsServer;
    }
    {
        std::lock_guard lock(queueLock_);
        dnsServer_ = server;
    }
    TMXResultsList results;
    while (!terminated_) {
        {
            std::lock_guard lock(wakeLock_);
            // Cleared before the queue is looked at. Cleared afterwards, it could wipe out the
            // signal for a domain queued in between, and the worker would sleep with work waiting.
            wakeSignalled_ = false;
        }
        if (terminated_) break;
        std::string domain;
        bool have = false;
        {
            std::lock_guard lock(queueLock_);
            if (!queue_.empty()) {
                domain = queue_.front();
                queue_.pop_front();
                // Set under the same lock as the removal, so no caller can see an empty queue and
                // an idle worker while this domain is in hand.
                busy_ = have = true;
            }
        }
        if (!have) {
            waitForWake();
            continue;
        }
        bool completed = true;
        if (const TMXList* cached = cache_.Find(domain)) {
            results.CopyFrom(*cached);
        } else {
            completed = ResolveMX(domain, server, results, timeoutMs_, maxHops_, &abort_);
            // Failed lookups are asked again next time.
            if (completed && results.ErrorText.empty()) cache_.Add(domain, results, kMXCacheSeconds);
        }
        if (completed && !terminated_) {
            // Stop is called on the user-interface thread, so checking there
            // makes sure that no report arrives after it.
            ui_.invoke([&] {
                if (terminated_ || !OnLookupComplete) return;
                OnLookupComplete(*this, domain, false, results);
            });
        }
        // busy_ falls only after the report, so IsBusy is still true inside the receiver's call.
        std::lock_guard lock(queueLock_);
        busy_ = false;
    }
    // Set last, after the final use of invoke; the destructor pumps the user-interface thread
    // until it sees this.
    finished_ = true;
}

}  // namespace quorvane
