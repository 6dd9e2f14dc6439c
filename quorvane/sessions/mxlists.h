#pragma once
// The mail hosts of a domain and the one-day cache of them.
//
// TMXHost: one mail exchanger (host name, address from the same reply,
//   preference).
// TMXList: a record list of hosts, sorted lowest preference first and, among
//   equal preferences, hosts with an address first.
// TMXResultsList: the hosts of one lookup with why it found none (ErrorText)
//   and whether the domain itself may stand in for its mail host (FallBack).
// TMXCacheEntry, TMXCache: lookups kept by domain, sorted without regard to
//   case and searched by binary search, each for its time to live.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/core/record_lists.h"

namespace platform::ports {
class Clock;
}  // namespace platform::ports

namespace quorvane {

struct TMXHost {
    std::string Domain;    // set only where the domain stands in for its mail host
    std::string HostName;  // the exchanger's name from the MX record
    std::string Address;   // its IPv4 address from the same reply, or empty
    uint16_t Preference = 0;
};

// Records are TMXHost objects built in their blocks: the list constructs,
// copies and destroys them itself.
class TMXList : public TRecordList {
  public:
    TMXList() = default;
    ~TMXList() override;

    int RecordSize() const override { return static_cast<int>(sizeof(TMXHost)); }
    void CopyRecord(const void* source, void* destination) const override;
    // Preference difference; at equal preference the host with an address first.
    int CompareRecords(const void* a, const void* b) const override;
    // Domain, HostName and Address without regard to case, and Preference.
    bool RecordsEqual(const void* a, const void* b) const override;
    std::unique_ptr<uint8_t[]> NewRecord() const override;
    void Delete(int index) override;
    // The source's records (TRecordList::Assign).
    virtual void CopyFrom(const TMXList& source);

    int AddHost(const TMXHost& host) { return Add(&host); }
    const TMXHost& Host(int index) const { return *static_cast<const TMXHost*>(Item(index)); }
    TMXHost& Host(int index) { return *static_cast<TMXHost*>(Item(index)); }
    // Ascending by CompareRecords; hosts that compare equal keep their order.
    // Fires no change notification.
    void SortHosts();
};

class TMXResultsList : public TMXList {
  public:
    // The records, and ErrorText and FallBack when the source is a results list.
    void CopyFrom(const TMXList& source) override;

    std::string ErrorText;
    bool FallBack = false;
};

class TMXCacheEntry {
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Sets the key, copies the hosts (with FallBack and ErrorText when
    // `results` carries them) and stamps the entry with `now`.
    void Store(std::string_view domain, const TMXList& results, int ttlSeconds, TimePoint now);
    // Never when TTLSeconds is -1; else once `now` is past StoredAt + TTLSeconds.
    bool Expired(TimePoint now) const;

    std::string Domain;
    TimePoint StoredAt{};
    int TTLSeconds = 0;
    TMXResultsList Hosts;
};

class TMXCache {
  public:
    explicit TMXCache(const platform::ports::Clock& clock);

    // The key is the part of `domain` after its first "@", or all of it.
    // TTL 0 removes the entry; any other TTL stores or updates it.
    void Add(std::string_view domain, const TMXList& results, int ttlSeconds);
    // The entry's own list, or null (an expired entry is removed). The
    // caller copies it.
    const TMXList* Find(std::string_view domain);
    int Count() const { return static_cast<int>(entries_.size()); }

    static std::string KeyOf(std::string_view domain);

  private:
    // Where the key stands or would stand in the sorted list.
    std::vector<std::unique_ptr<TMXCacheEntry>>::iterator locate(std::string_view key, bool& found);

    const platform::ports::Clock& clock_;
    std::vector<std::unique_ptr<TMXCacheEntry>> entries_;
};

}  // namespace quorvane
