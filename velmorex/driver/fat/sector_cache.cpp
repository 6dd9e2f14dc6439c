/*
 * Keeps sectors in a map by number and their order of use in a list, with the same numbers in
 * both. get() and fresh() add sectors or move them to the front and hand out pointers into them;
 * neither evicts, so the cache can grow past its capacity until trim() is called. A flush reads
 * dirty() and held(), writes the bytes itself and reports back through blankWritten() and
 * written(). Pointers stay good until trim() or wipe() removes their sector.
 */
#include "velmorex/driver/fat/sector_cache.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace velmorex::fat {

// Allocated on its own, so its bytes do not move when the map rehashes. `lru` is its place in the
// list, which splice keeps valid, so a hit moves to the front without a search.
struct SectorCache::Sector {
    uint8_t data[kSectorBytes];
    bool dirty = false;
    SectorKind kind = SectorKind::Data;
    std::list<uint32_t>::iterator lru;
};

SectorCache::SectorCache(SectorDevice& device, size_t capacity)
    : device_(device), capacity_(capacity) {}

// Defined here because destroying the map's unique_ptrs needs the complete Sector type.
SectorCache::~SectorCache() = default;

uint8_t* SectorCache::get(uint32_t number, bool forWrite, SectorKind kind) {
    auto it = sectors_.find(number);
    if (it != sectors_.end()) {
        Sector& s = *it->second;
        lru_.splice(lru_.begin(), lru_, s.lru);
        // A hit for reading ignores `kind`. For writing, a dirty Data sector asked for as Folder
        // stays Data, while a dirty Folder one asked for as Data becomes Data.
        if (forWrite) {
            // A sector keeps the earliest place in the flush order it needs.
            if (!s.dirty || kind == SectorKind::Data) s.kind = kind;
            s.dirty = true;
        }
        return s.data;
    }
    auto s = std::make_unique<Sector>();
    // Read before anything is inserted, so a failure leaves map and list as they were.
    if (!device_.read(number, 1, s->data)) return nullptr;
    s->kind = kind;
    s->dirty = forWrite;
    lru_.push_front(number);
    s->lru = lru_.begin();
    uint8_t* data = s->data;
    sectors_.emplace(number, std::move(s));
    return data;
}

uint8_t* SectorCache::fresh(uint32_t number, SectorKind kind) {
    auto it = sectors_.find(number);
    if (it == sectors_.end()) {
        auto s = std::make_unique<Sector>();
        lru_.push_front(number);
        s->lru = lru_.begin();
        it = sectors_.emplace(number, std::move(s)).first;
    } else {
        lru_.splice(lru_.begin(), lru_, it->second->lru);
    }
    Sector& s = *it->second;
    std::memset(s.data, 0, kSectorBytes);
    // Replaces the kind even of a dirty sector, unlike get(), since the old contents are gone.
    s.kind = kind;
    s.dirty = true;
    return s.data;
}

// With five sectors asked for and only the third held, this reads two, copies one, then reads two.
// Held bytes must win because they may be newer than the device's. Misses are not added to the
// cache, and `out` may be partly filled on failure.
int SectorCache::read(uint32_t first, uint32_t count, uint8_t* out) {
    uint32_t runStart = 0;
    uint32_t runLength = 0;
    auto flushRun = [&]() {
        if (runLength == 0) return true;
        const bool ok = device_.read(first + runStart, runLength,
                                     out + size_t{runStart} * kSectorBytes);
        runLength = 0;
        return ok;
    };
    for (uint32_t i = 0; i < count; ++i) {
        auto it = sectors_.find(first + i);
        if (it == sectors_.end()) {
            if (runLength == 0) runStart = i;
            ++runLength;
            continue;
        }
        if (!flushRun()) return -EIO;
        std::memcpy(out + size_t{i} * kSectorBytes, it->second->data, kSectorBytes);
    }
    return flushRun() ? 0 : -EIO;
}

// With a capacity of 100, nothing happens until 101 sectors are held, and then it goes down to 50,
// so the next calls have room.
void SectorCache::trim(const std::function<int()>& flush) {
    if (sectors_.size() <= capacity_) return;
    bool flushed = false;
    while (sectors_.size() > capacity_ / 2 && !lru_.empty()) {
        // Evict clean sectors from the least recently used end; a dirty one
        // makes the whole cache flush once, in order.
        auto it = std::prev(lru_.end());
        bool evicted = false;
        // The second try is for the scan after a flush, which may have turned sectors clean.
        for (int tries = 0; tries < 2 && !evicted; ++tries) {
            for (auto pos = it;; --pos) {
                Sector& s = *sectors_[*pos];
                if (!s.dirty) {
                    std::memset(s.data, 0, kSectorBytes);
                    // Copied first, because erasing the list node destroys the number `pos` refers
                    // to.
                    const uint32_t number = *pos;
                    lru_.erase(pos);
                    sectors_.erase(number);
                    evicted = true;
                    break;
                }
                if (pos == lru_.begin()) break;
            }
            if (!evicted) {
                if (flushed || flush() != 0) return;
                flushed = true;
                it = std::prev(lru_.end());
            }
        }
        if (!evicted) return;
    }
}

// The numbers come in the map's order, which is unspecified; a caller that wants runs has to sort
// them.
SectorCache::Dirty SectorCache::dirty() const {
    Dirty out;
    for (const auto& [number, s] : sectors_) {
        if (!s->dirty) continue;
        if (s->kind == SectorKind::Data) out.data.push_back(number);
        else out.folders.push_back(number);
        if (s->kind == SectorKind::GrownFolder) out.grown.push_back(number);
    }
    return out;
}

// Throws std::out_of_range when the sector is not held, and does not count as a use.
uint8_t* SectorCache::held(uint32_t number) {
    return sectors_.at(number)->data;
}

void SectorCache::written(uint32_t number) {
    Sector& s = *sectors_.at(number);
    s.dirty = false;
    // Keeps a grown sector from being listed in `grown` again, which would have it blanked a
    // second time.
    s.kind = SectorKind::Folder;
}

// Leaves the sector dirty, so dirty() still lists it under `folders` but no longer under `grown`.
void SectorCache::blankWritten(uint32_t number) {
    sectors_.at(number)->kind = SectorKind::Folder;
}

void SectorCache::clean(uint32_t number) {
    sectors_.at(number)->dirty = false;
}

bool SectorCache::isDirty(uint32_t number) const {
    auto it = sectors_.find(number);
    return it != sectors_.end() && it->second->dirty;
}

SectorKind SectorCache::kind(uint32_t number) const {
    return sectors_.at(number)->kind;
}

// Drops dirty sectors too, so changes not yet flushed are lost.
void SectorCache::wipe() {
    for (auto& [number, s] : sectors_) std::memset(s->data, 0, kSectorBytes);
    sectors_.clear();
    lru_.clear();
}

}  // namespace velmorex::fat
