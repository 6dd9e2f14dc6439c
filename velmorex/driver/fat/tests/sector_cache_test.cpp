/*
 * Exercises the sector cache over a memory device that counts its reads. In the cache, get finds
 * or loads a sector and can mark it changed, fresh supplies zeros without a device read, and dirty
 * groups the changed sectors for a flush. The tests pin down which kind a sector keeps after
 * several touches, how a run is put together from held and device sectors, and what trim evicts.
 * Nothing here writes to the device, so changes live in the cache alone.
 */
#include "velmorex/driver/fat/sector_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace velmorex::fat {
namespace {

// A memory device that counts reads and fails on request.
class CountingDevice : public MemoryDevice {
  public:
    using MemoryDevice::MemoryDevice;
    // Counts before it tests failReads, so a refused call counts too. A refused call leaves the
    // buffer untouched.
    bool read(uint32_t first, uint32_t count, uint8_t* out) override {
        ++reads;
        readSectors += count;
        return !failReads && MemoryDevice::read(first, count, out);
    }
    int reads = 0;
    uint32_t readSectors = 0;
    bool failReads = false;
};

// Sector s starts with the byte s + 1, so device data differs from a fresh sector's zeros. The
// byte wraps at sector 255, which becomes 0, so contents identify sectors only in small images.
std::vector<uint8_t> Numbered(uint32_t sectors) {
    std::vector<uint8_t> image(size_t{sectors} * kSectorBytes);
    for (uint32_t s = 0; s < sectors; ++s) image[size_t{s} * kSectorBytes] = static_cast<uint8_t>(s + 1);
    return image;
}

TEST(SectorCache, ADirtySectorKeepsTheEarliestPlaceInTheFlushOrder) {
    using K = SectorKind;
    struct Touch {
        bool write;
        bool fresh;
        K kind;
    };
    struct Case {
        const char* what;
        std::vector<Touch> touches;
        bool dirty;
        K kind;
    };
    // Between two writes, Data wins over the folder kinds and GrownFolder over Folder. A read does
    // not bind the kind, and fresh sets it anew, even on a sector that was dirty as Data.
    const Case cases[] = {
        {"read only", {{false, false, K::Folder}}, false, K::Folder},
        {"folder, then data", {{true, false, K::Folder}, {true, false, K::Data}}, true, K::Data},
        {"data, then folder", {{true, false, K::Data}, {true, false, K::Folder}}, true, K::Data},
        {"read as data, written as folder", {{false, false, K::Data}, {true, false, K::Folder}},
         true, K::Folder},
        {"grown, then folder", {{true, true, K::GrownFolder}, {true, false, K::Folder}}, true,
         K::GrownFolder},
        {"grown, then data", {{true, true, K::GrownFolder}, {true, false, K::Data}}, true, K::Data},
        {"data, then fresh folder", {{true, false, K::Data}, {true, true, K::GrownFolder}}, true,
         K::GrownFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingDevice device(Numbered(8));
        SectorCache cache(device, 64);
        for (const Touch& t : c.touches)
            ASSERT_TRUE(t.fresh ? cache.fresh(3, t.kind) : cache.get(3, t.write, t.kind));
        EXPECT_EQ(cache.isDirty(3), c.dirty);
        EXPECT_EQ(cache.kind(3), c.kind);
        const SectorCache::Dirty dirty = cache.dirty();
        const bool asData = !dirty.data.empty();
        EXPECT_EQ(asData, c.dirty && c.kind == K::Data);
        // A grown sector is listed in folders as well as in grown, which is why this sum leaves
        // grown out.
        EXPECT_EQ(dirty.folders.size() + dirty.data.size(), c.dirty ? 1u : 0u);
        EXPECT_EQ(dirty.grown.size(), c.dirty && c.kind == K::GrownFolder ? 1u : 0u);
    }
}

TEST(SectorCache, ReadsServeHeldSectorsAndReadTheRestInRuns) {
    CountingDevice device(Numbered(16));
    SectorCache cache(device, 64);
    cache.get(5, true, SectorKind::Data)[0] = 0xAB;  // changed, not on the device
    ASSERT_TRUE(cache.fresh(9, SectorKind::Data));     // zeros, never read
    EXPECT_EQ(device.reads, 1);
    device.reads = 0;
    device.readSectors = 0;
    std::vector<uint8_t> out(12 * kSectorBytes);
    ASSERT_EQ(cache.read(2, 12, out.data()), 0);
    // 2-4, 6-8 and 10-13 from the device; 5 and 9 from the cache.
    EXPECT_EQ(device.reads, 3);
    // 3 + 3 + 4 sectors: a held sector splits the run and is not read again.
    EXPECT_EQ(device.readSectors, 10u);
    for (uint32_t s = 2; s < 14; ++s) {
        const uint8_t want = s == 5 ? 0xAB : s == 9 ? 0 : static_cast<uint8_t>(s + 1);
        EXPECT_EQ(out[size_t{s - 2} * kSectorBytes], want) << "sector " << s;
    }
    // Sectors 2-4 and 12 were read a moment ago, yet both calls need the device again: a run read
    // does not leave its sectors in the cache.
    device.failReads = true;
    EXPECT_EQ(cache.read(2, 3, out.data()), -EIO);
    EXPECT_EQ(cache.get(12, false, SectorKind::Data), nullptr);
}

TEST(SectorCache, TrimEvictsCleanSectorsOldestFirstAndFlushesOnceWhenOnlyDirtyRemain) {
    CountingDevice device(Numbered(400));
    // Gets can take the cache past its capacity of 64, as the 70 dirty sectors further down do;
    // trim is what brings the size down.
    SectorCache cache(device, 64);
    // Over the capacity with clean sectors only: down to half, the most
    // recent kept.
    for (uint32_t s = 0; s < 65; ++s) cache.get(s, false, SectorKind::Data);
    int flushes = 0;
    cache.trim([&] { return ++flushes, 0; });
    EXPECT_EQ(flushes, 0);
    EXPECT_EQ(cache.size(), 32u);
    device.reads = 0;
    cache.get(64, false, SectorKind::Data);
    cache.get(0, false, SectorKind::Data);
    EXPECT_EQ(device.reads, 1);  // 64 held, 0 evicted
    cache.wipe();

    // Only dirty sectors: the flush is called once and then evicts what it
    // cleaned.
    for (uint32_t s = 100; s < 170; ++s) cache.get(s, true, SectorKind::Folder);
    // Calling written marks a sector clean, which is what lets trim evict it. Trim must therefore
    // look at the sectors again after the callback returns.
    cache.trim([&] {
        ++flushes;
        for (uint32_t n : cache.dirty().folders) cache.written(n);
        return 0;
    });
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(cache.size(), 32u);
    cache.wipe();

    // A flush that fails or cleans nothing: tried once, nothing lost.
    for (const int result : {-EIO, 0}) {
        // Evicting a sector that is still dirty would lose its change, so the cache stays at 70,
        // above its capacity. The single call shows that trim does not retry in a loop.
        for (uint32_t s = 200; s < 270; ++s) cache.get(s, true, SectorKind::Data);
        flushes = 0;
        cache.trim([&] { return ++flushes, result; });
        EXPECT_EQ(flushes, 1);
        EXPECT_EQ(cache.size(), 70u);
        EXPECT_EQ(cache.dirty().data.size(), 70u);
        cache.wipe();
    }
}

}  // namespace
}  // namespace velmorex::fat
