/*
 * Keeps mail hosts as C++ objects inside the raw blocks of a record list, and caches such lists by
 * domain. TMXList overrides the base's making, copying and deleting of records so that the strings
 * in a block are constructed and destroyed properly. TMXCache finds entries through locate, which
 * relies on the vector staying sorted by lower-cased domain; expired entries go when Find meets
 * them.
 */
#include "quorvane/sessions/mxlists.h"

#include <algorithm>
#include <new>

#include "platform/ports/ports.h"
#include "quorvane/core/utils.h"

namespace quorvane {

namespace {

const TMXHost& host(const void* record) { return *static_cast<const TMXHost*>(record); }

}  // namespace

// --- TMXList -----------------------------------------------------------------

TMXList::~TMXList() {
    // The base frees the blocks without asking the subclass; the hosts in
    // them are destroyed here first.
    for (int i = 0; i < Count(); ++i) Host(i).~TMXHost();
}

// The host is constructed here because CopyRecord assigns to it, which needs a live object.
std::unique_ptr<uint8_t[]> TMXList::NewRecord() const {
    auto block = TRecordList::NewRecord();
    new (block.get()) TMXHost();
    return block;
}

// Destroys the host while its index still refers to it; the base then drops the block without
// running a destructor.
void TMXList::Delete(int index) {
    Host(index).~TMXHost();
    TRecordList::Delete(index);
}

void TMXList::CopyRecord(const void* source, void* destination) const {
    *static_cast<TMXHost*>(destination) = host(source);
}

int TMXList::CompareRecords(const void* a, const void* b) const {
    const TMXHost& x = host(a);
    const TMXHost& y = host(b);
    // Widened to int, so 5 against 10 gives -5 and does not wrap.
    const int difference = int{x.Preference} - int{y.Preference};
    if (difference != 0) return difference;
    const bool xHas = !x.Address.empty(), yHas = !y.Address.empty();
    if (xHas && !yHas) return -1;
    if (yHas && !xHas) return 1;
    return 0;
}

// Stricter than CompareRecords, which returns 0 for two different names of equal preference that
// both have an address.
bool TMXList::RecordsEqual(const void* a, const void* b) const {
    const TMXHost& x = host(a);
    const TMXHost& y = host(b);
    return SameTextAscii(x.Domain, y.Domain) && SameTextAscii(x.HostName, y.HostName) &&
           SameTextAscii(x.Address, y.Address) && x.Preference == y.Preference;
}

void TMXList::CopyFrom(const TMXList& source) { Assign(source); }

void TMXList::SortHosts() {
    // Insertion sort: stable, and a reply holds a handful of hosts.
    for (int i = 1; i < Count(); ++i) {
        // The strict comparison stops at an equal host, which keeps the order stable. The contents
        // are swapped and the blocks stay in place.
        for (int j = i; j > 0 && CompareRecords(Item(j - 1), Item(j)) > 0; --j) std::swap(Host(j - 1), Host(j));
    }
}

void TMXResultsList::CopyFrom(const TMXList& source) {
    TMXList::CopyFrom(source);
    // A source that is a plain TMXList leaves ErrorText and FallBack as they were.
    if (const auto* results = dynamic_cast<const TMXResultsList*>(&source); results && results != this) {
        ErrorText = results->ErrorText;
        FallBack = results->FallBack;
    }
}

// --- TMXCacheEntry -------------------------------------------------------------

void TMXCacheEntry::Store(std::string_view domain, const TMXList& results, int ttlSeconds, TimePoint now) {
    Domain = std::string(domain);
    Hosts.CopyFrom(results);
    StoredAt = now;
    TTLSeconds = ttlSeconds;
}

bool TMXCacheEntry::Expired(TimePoint now) const {
    if (TTLSeconds == -1) return false;
    // An entry stored at 12:00:00 with TTL 60 still counts at 12:01:00 exactly and expires after
    // it.
    return now > StoredAt + std::chrono::seconds(TTLSeconds);
}

// --- TMXCache ------------------------------------------------------------------

TMXCache::TMXCache(const platform::ports::Clock& clock) : clock_(clock) {}

std::string TMXCache::KeyOf(std::string_view domain) {
    const size_t at = domain.find('@');
    return std::string(at == std::string_view::npos ? domain : domain.substr(at + 1));
}

std::vector<std::unique_ptr<TMXCacheEntry>>::iterator TMXCache::locate(std::string_view key, bool& found) {
    const std::string lowered = LowerAscii(key);
    // The search lowers both sides, so it agrees with the sort order whatever case Domain was
    // stored in.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), lowered,
                               [](const std::unique_ptr<TMXCacheEntry>& entry, const std::string& k) {
                                   return LowerAscii(entry->Domain) < k;
                               });
    found = it != entries_.end() && LowerAscii((*it)->Domain) == lowered;
    return it;
}

void TMXCache::Add(std::string_view domain, const TMXList& results, int ttlSeconds) {
    const std::string key = KeyOf(domain);
    bool found = false;
    auto it = locate(key, found);
    if (ttlSeconds == 0) {
        if (found) entries_.erase(it);
        return;
    }
    // Inserting at the place locate found keeps the order. The new entry has an empty Domain until
    // Store fills it, so no lookup may come between.
    if (!found) it = entries_.insert(it, std::make_unique<TMXCacheEntry>());
    (*it)->Store(key, results, ttlSeconds, clock_.now());
}

const TMXList* TMXCache::Find(std::string_view domain) {
    bool found = false;
    auto it = locate(KeyOf(domain), found);
    if (!found) return nullptr;
    if ((*it)->Expired(clock_.now())) {
        entries_.erase(it);
        return nullptr;
    }
    // Points into the cache: a later Add for this domain can overwrite or free the list, and a
    // later Find can free it on expiry.
    return &(*it)->Hosts;
}

}  // namespace quorvane
