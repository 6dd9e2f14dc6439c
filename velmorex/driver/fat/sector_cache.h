#pragma once
// The bounded sector cache a FAT volume works in.
//
// Contract:
// - get() serves a sector from the cache, reading it from the device on a
//   miss (null when the device fails). Asked for writing, the sector turns
//   dirty and takes its place in the flush order (SectorKind): a dirty
//   sector keeps the earliest place it needs, Data before the others.
// - fresh() holds a sector of zeros, dirty, without reading the device.
// - The cache never writes to the device itself: whoever flushes takes the
//   dirty sectors (dirty()) and marks each one written. trim(), past the
//   capacity, evicts clean sectors from the least recently used end down to
//   half the capacity; when only dirty ones are left it calls `flush` once
//   and stops where that fails or still nothing clean remains.
// - Evicted sectors and wipe() zero the bytes they held.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "velmorex/driver/fat/sector_device.h"

namespace velmorex::fat {

// Where a changed sector goes in a flush. Data: first (file contents and
// new folders no entry names yet). Folder: after the FATs. GrownFolder: a
// cluster a folder grows by, written blank first and with its entries
// after the FATs.
enum class SectorKind : uint8_t { Data, Folder, GrownFolder };

class SectorCache {
  public:
    SectorCache(SectorDevice& device, size_t capacity);
    ~SectorCache();
    SectorCache(const SectorCache&) = delete;
    SectorCache& operator=(const SectorCache&) = delete;

    uint8_t* get(uint32_t number, bool forWrite, SectorKind kind);
    uint8_t* fresh(uint32_t number, SectorKind kind);
    // `count` sectors from `first`, held ones from the cache, the rest read
    // from the device in runs; 0 or -EIO.
    int read(uint32_t first, uint32_t count, uint8_t* out);
    void trim(const std::function<int()>& flush);

    struct Dirty {
        std::vector<uint32_t> data;     // kind Data
        std::vector<uint32_t> folders;  // Folder and GrownFolder
        std::vector<uint32_t> grown;    // GrownFolder (also in `folders`)
    };
    Dirty dirty() const;
    // The bytes of a held sector (it must be held).
    uint8_t* held(uint32_t number);
    // A held sector that reached the device: clean, and a plain folder
    // sector should it change again.
    void written(uint32_t number);
    // A grown folder sector whose blank reached the device: its entries are
    // still to go, as a folder sector's.
    void blankWritten(uint32_t number);
    // A held sector written to the device outside a flush: clean.
    void clean(uint32_t number);
    bool isDirty(uint32_t number) const;
    SectorKind kind(uint32_t number) const;
    size_t size() const { return sectors_.size(); }
    void wipe();

  private:
    struct Sector;
    SectorDevice& device_;
    size_t capacity_;
    std::unordered_map<uint32_t, std::unique_ptr<Sector>> sectors_;
    std::list<uint32_t> lru_;  // front: most recent
};

}  // namespace velmorex::fat
