/*
 * Serves a FAT12 or FAT16 volume on a sector device, turning paths into folder slots, slots into
 * cluster chains and chains into sectors held by a cache. Changes are made in memory, to the
 * cached sectors and to fat_, while fatDisk_ mirrors the FAT as last written; flushLocked()
 * carries the difference to the device in a fixed order. Open files share one Node per folder
 * slot, and its entry and chain are the live copy that later calls must use. Calls that take a
 * path or a handle lock mutex_ and check ready() before using the unlocked helpers. Mounting has
 * to succeed first, since it fills the geometry the rest depends on.
 */
#include "velmorex/driver/fat/volume.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/bytes/byte_order.h"

namespace velmorex::fat {

using platform::bytes::GetLe16;
using platform::bytes::GetLe32;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

namespace {

// With 512-byte sectors and 32-byte entries this is 16, so slot 35 lies in the folder's third
// sector at position 3.
constexpr uint32_t kSlotsPerSector = kSectorBytes / 32;
constexpr uint32_t kMaxFolderSlots = 65536;  // 2 MiB of entries
// These caps are lower than the limits that choose the FAT type. A volume of 4086 clusters is read
// as FAT12, yet new clusters stop at number 4085, so chains may be read that this driver would not
// itself have allocated.
constexpr uint32_t kMaxFat12Allocated = 4084;
constexpr uint32_t kMaxFat16Allocated = 65524;
constexpr uint32_t kFat12FromClusters = 4087;
constexpr uint32_t kMaxFat16Clusters = 65534;  // cluster numbers fit 16 bits
constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kDirtyBit = 0x01;
constexpr size_t kMinCacheSectors = 64;

// The long-name attribute includes the volume-label bit, so this test has to come before any test
// for a label, or long-name slots would pass for labels.
bool IsLongNameSlot(const uint8_t* p) {
    return (p[11] & 0x3F) == kAttrLongName;
}

// One byte decides for both "." and "..", since no ordinary short name starts with a dot.
bool IsDotEntry(const uint8_t* name) {
    return name[0] == '.';
}

// True when a path component names `name`: the name as a path passes the
// long-name rules and turns back into the same units.
bool Reachable(const std::u16string& name) {
    if (!platform::text::ValidUtf16(name)) return false;
    std::u16string back;
    return ValidLongName(Utf16ToUtf8(name), back) && back == name;
}

// Empty parts are dropped: "/a//b/" gives "a" and "b", while "" and "/" give nothing, which
// resolve() takes as the root folder.
std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

}  // namespace

// A folder laid out as a list of sectors, so that slot i is found at sectors[i / kSlotsPerSector].
// It is a snapshot: when reserveSlots() grows a folder it extends the Dir it was given, and any
// other Dir of the same folder stays short. The root has no clusters, as it lies outside the FAT.
struct Volume::Dir {
    uint32_t first = 0;  // 0: the root folder
    std::vector<uint32_t> sectors;
    std::vector<uint32_t> clusters;
    uint32_t slotCount = 0;
};

// One decoded folder entry with its place. The slots firstSlot to slot hold the long-name parts
// followed by the short entry; the two numbers are equal when no valid long name belongs to it.
struct Volume::Entry {
    std::u16string name;
    uint8_t shortName[11] = {};
    uint8_t attr = 0;
    uint8_t lower = 0;
    uint8_t createTenths = 0;
    uint16_t createTime = 0;
    uint16_t createDate = 0;
    uint16_t accessDate = 0;
    uint16_t writeTime = 0;
    uint16_t writeDate = 0;
    uint32_t first = 0;
    uint32_t size = 0;
    uint32_t dirFirst = 0;  // the folder that holds the entry
    uint32_t firstSlot = 0;
    uint32_t slot = 0;
    bool isRoot = false;
    bool directory() const { return (attr & kAttrDirectory) != 0; }
    // Identity is the place of the short entry, not the first cluster, because empty files all
    // have first cluster 0. A move changes the key, so nodes_ has to be rekeyed then.
    std::pair<uint32_t, uint32_t> key() const { return {dirFirst, slot}; }
};

// The state that handles of one file share. While a node exists its entry is newer than a freshly
// read one may be, so changes go through it; entry.first and chain must change together.
struct Volume::Node {
    Entry entry;
    // Once set, the slot no longer belongs to this file and may hold another one, so the entry is
    // not written back; the clusters stay until the last handle goes.
    bool unlinked = false;
    int handles = 0;
    bool chainValid = false;
    // The chain was found to share no cluster with another entry.
    bool ownsChain = false;
    std::vector<uint32_t> chain;
};

// --- Opening and closing -----------------------------------------------------

Volume::Volume(SectorDevice& device, const VolumeOptions& options)
    : device_(device),
      options_(options),
      clock_(options.clock ? *options.clock : platform::ports::SystemClock::instance()),
      cache_(device, std::max(options.cacheSectors, kMinCacheSectors)) {}

// Returns null on failure, with the reason in `failure` when the caller passed one. A failed mount
// leaves open_ false, so the destructor's close() neither flushes nor clears the dirty flag.
std::unique_ptr<Volume> Volume::Open(SectorDevice& device, const VolumeOptions& options,
                                     OpenFailure* failure) {
    std::unique_ptr<Volume> volume(new Volume(device, options));
    const OpenFailure why = volume->mount();
    if (failure) *failure = why;
    if (why != OpenFailure::None) {
        // The destructor will not do this, because close() returns early on a volume that is not
        // open.
        volume->wipeCache();
        return nullptr;
    }
    return volume;
}

// Works out the layout from the boot sector. For example 1 reserved sector, 2 FATs of 9 sectors,
// 224 root entries, 2880 sectors and 1 sector per cluster give rootStart 19, rootSectors 14,
// dataStart 33 and 2847 clusters, hence FAT12. The FAT then holds 3072 entries and maxAllocatable
// is 2848. On failure `g` may be partly filled.
OpenFailure ReadBootSector(const uint8_t boot[kSectorBytes], uint32_t deviceSectors,
                           Geometry& g) {
    g = Geometry();
    if (boot[510] != 0x55 || boot[511] != 0xAA || GetLe16(boot + 11) != kSectorBytes)
        return OpenFailure::NotFat;
    g.sectorsPerCluster = boot[13];
    g.reservedSectors = GetLe16(boot + 14);
    g.fats = boot[16];
    g.rootEntries = GetLe16(boot + 17);
    g.fatSectors = GetLe16(boot + 22);
    // The 16-bit count is used when it is not 0; larger volumes store 0 there and keep the count
    // in the 32-bit field.
    g.totalSectors = GetLe16(boot + 19) ? GetLe16(boot + 19) : GetLe32(boot + 32);
    const uint32_t spc = g.sectorsPerCluster;
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4. Zero
    // has to be excluded separately, as it would pass.
    const bool powerOfTwo = spc != 0 && (spc & (spc - 1)) == 0;
    // FAT32 volumes record no root entries and no 16-bit FAT size, so they end here as
    // unsupported. The check against deviceSectors keeps later sector numbers within the device.
    if (!powerOfTwo || spc > 64 || g.reservedSectors == 0 || g.fats < 1 || g.fats > 2 ||
        g.rootEntries == 0 || g.fatSectors == 0 || g.totalSectors > deviceSectors)
        return OpenFailure::Unsupported;
    g.rootStart = g.reservedSectors + g.fats * g.fatSectors;
    g.rootSectors = (g.rootEntries + kSlotsPerSector - 1) / kSlotsPerSector;
    g.dataStart = g.rootStart + g.rootSectors;
    // Must come before the subtraction below, which is unsigned and would wrap to a huge cluster
    // count.
    if (g.totalSectors <= g.dataStart) return OpenFailure::Unsupported;
    g.clusterCount = (g.totalSectors - g.dataStart) / spc;
    if (g.clusterCount == 0 || g.clusterCount > kMaxFat16Clusters) return OpenFailure::Unsupported;
    g.fatBits = g.clusterCount < kFat12FromClusters ? 12 : 16;
    // A 12-bit entry takes a byte and a half, and rounding down leaves out a partial last one. One
    // sector holds 341 entries; entry 340 sits in bytes 510 and 511, so the two-byte access in
    // fatGet() stays inside the image.
    g.fatEntries = g.fatBits == 12 ? g.fatSectors * kSectorBytes * 2 / 3 : g.fatSectors * 256;
    if (g.fatEntries < 3) return OpenFailure::Unsupported;
    // This is the highest cluster number, not a count. Numbers start at 2, so 2847 clusters end at
    // 2848; a cluster without a FAT entry cannot be recorded, so the FAT's size limits it too.
    g.maxAllocatable =
        std::min({g.clusterCount + 1, g.fatEntries - 1,
                  (g.fatBits == 12 ? kMaxFat12Allocated : kMaxFat16Allocated) + 1});
    return OpenFailure::None;
}

// Reads the layout and the FAT, then, on a writable volume, marks it dirty before anything else
// may change. Each failure leaves open_ false.
OpenFailure Volume::mount() {
    if (device_.sectorCount() == 0) return OpenFailure::NotFat;
    uint8_t boot[kSectorBytes];
    if (!device_.read(0, 1, boot)) return OpenFailure::DeviceError;
    Geometry g;
    if (const OpenFailure why = ReadBootSector(boot, device_.sectorCount(), g);
        why != OpenFailure::None)
        return why;
    fatBits_ = g.fatBits;
    sectorsPerCluster_ = g.sectorsPerCluster;
    reserved_ = g.reservedSectors;
    fats_ = g.fats;
    rootEntries_ = g.rootEntries;
    fatSectors_ = g.fatSectors;
    clusterBytes_ = sectorsPerCluster_ * kSectorBytes;
    rootStart_ = g.rootStart;
    rootSectors_ = g.rootSectors;
    dataStart_ = g.dataStart;
    clusterCount_ = g.clusterCount;
    fatEntries_ = g.fatEntries;
    maxAllocatable_ = g.maxAllocatable;

    // The first FAT copy is the one served. fatDisk_ starts equal to it, so nothing counts as
    // changed yet.
    fat_.assign(size_t{fatSectors_} * kSectorBytes, 0);
    if (!device_.read(reserved_, fatSectors_, fat_.data())) return OpenFailure::DeviceError;
    fatDisk_ = fat_;

    // Taken from the boot sector as it was before setDirtyFlag(true) sets the same bit. close()
    // uses the value to decide whether the flag may be cleared.
    wasDirty_ = (boot[37] & kDirtyBit) != 0;
    if (wasDirty_ && options_.log)
        options_.log("The volume was not closed cleanly; it is served as it stands.");
    open_ = true;
    // The flag has to be on the device before the first change, so that a stop at any later point
    // is noticed at the next mount. A device that refuses this write is not served as writable.
    if (options_.writable && setDirtyFlag(true) != 0) {
        open_ = false;
        return OpenFailure::DeviceError;
    }
    // A volume that was closed cleanly skips this walk over the whole tree, and a read-only mount
    // leaves both names in place.
    if (options_.writable && wasDirty_ && settleInterruptedMoves() != 0) {
        open_ = false;
        return OpenFailure::DeviceError;
    }
    return OpenFailure::None;
}

// Suppose /a/x and /b/x, both of 5000 bytes, name the chain 10, 11, 12. Each cluster then counts
// two owners, so the entry met second is removed and the chain stays with the first. If a third
// entry also reached cluster 11 its count would be 3, and both names would stay.
int Volume::settleInterruptedMoves() {
    // A move writes the new name before it removes the old one; a stop in
    // between leaves two file entries of the same size on one chain that
    // no other entry touches. The first name met keeps the file; the other
    // goes, and nothing is freed.
    struct Named {
        Entry entry;
        std::string path;
        std::vector<uint32_t> clusters;
    };
    std::map<uint32_t, std::vector<Named>> byFirst;
    // Indexed by cluster number, and the highest number is clusterCount_ + 1, hence the size of
    // clusterCount_ + 2.
    std::vector<uint8_t> owners(size_t{clusterCount_} + 2, 0);
    // Remembers which entry last counted a cluster, so a looping chain that meets a cluster twice
    // counts it once. Owners are numbered from 1, which leaves 0 to mean nobody.
    std::vector<uint32_t> lastOwner(owners.size(), 0);
    uint32_t owner = 0;
    walkTree(
        [&](const Entry& e, const std::string& path, const std::vector<uint32_t>& clusters,
            bool whole) {
            ++owner;
            for (uint32_t c : clusters) {
                if (c >= owners.size() || lastOwner[c] == owner) continue;
                lastOwner[c] = owner;
                // Stopping at 3 is enough to tell two owners from more, and it keeps the byte from
                // wrapping back to a small count.
                if (owners[c] < 3) ++owners[c];
            }
            // Empty files are left out, since they all have first cluster 0 and would look like
            // one shared chain. The chain must also cover the size, so that a damaged file is not
            // taken for a moved one.
            if (whole && !e.directory() && e.first != 0 &&
                uint64_t{clusters.size()} * clusterBytes_ >= e.size)
                byFirst[e.first].push_back({e, path, clusters});
        },
        [](const std::string&) {});
    bool changed = false;
    for (const auto& [first, named] : byFirst) {
        if (named.size() != 2) continue;
        const Named& kept = named[0];
        const Named& gone = named[1];
        // Equal keys would mean one slot met twice, and removing it would take away the file's
        // only name.
        if (kept.entry.size != gone.entry.size || kept.entry.key() == gone.entry.key() ||
            kept.clusters != gone.clusters)
            continue;
        const bool onlyThese = std::all_of(kept.clusters.begin(), kept.clusters.end(),
                                           [&](uint32_t c) { return owners[c] == 2; });
        if (!onlyThese) continue;
        Dir holder;
        if (const int rc = openDir(gone.entry.dirFirst, holder); rc != 0) return rc;
        // The slots are marked deleted but the chain is not released, because the kept entry still
        // uses it.
        removeSlots(holder, gone.entry);
        changed = true;
        if (options_.log)
            options_.log("\"" + kept.path + "\" and \"" + gone.path +
                         "\" shared one file after an interrupted move; it is kept as \"" +
                         kept.path + "\".");
    }
    return changed ? flushLocked() : 0;
}

// Callers hold mutex_. A closed volume answers -EIO to everything; a change on a volume opened
// read-only answers -EROFS.
int Volume::ready(Access access) const {
    if (!open_) return -EIO;
    if (access == Access::Change && !options_.writable) return -EROFS;
    return 0;
}

// The result of close() is dropped here, so a caller that has to know whether the last writes
// arrived must call close() itself first.
Volume::~Volume() {
    close();
}

// Frees deleted files that were still open, flushes, and clears the dirty flag last. The volume
// ends up closed even when the flush fails; the error is returned and the flag stays set. A second
// call returns 0.
int Volume::close() {
    std::lock_guard lock(mutex_);
    if (!open_) return 0;
    for (auto& [handle, held] : handles_) {
        Node& node = *held.first;
        // Several handles may share the node, so its chain is freed at the last of them. This
        // comes before the flush so that the freed clusters reach the device.
        if (--node.handles == 0 && node.unlinked && nodeChain(node) == 0)
            releaseChain(node.chain);
    }
    handles_.clear();
    nodes_.clear();
    int result = 0;
    if (options_.writable) {
        result = flushLocked();
        // A volume found dirty, or found damaged while served, keeps the
        // flag so that a checker still looks at it.
        if (result == 0 && !wasDirty_ && !damaged_) result = setDirtyFlag(false);
    }
    wipeCache();
    open_ = false;
    return result;
}

// Writes the boot sector straight to the device instead of leaving it to flushLocked(), because
// the flag must arrive before the first change and after the last one. The other bits of the byte
// are kept.
int Volume::setDirtyFlag(bool dirty) {
    uint8_t* boot = cache_.get(0, true, SectorKind::Folder);
    if (!boot) return -EIO;
    boot[37] = static_cast<uint8_t>(dirty ? (boot[37] | kDirtyBit) : (boot[37] & ~kDirtyBit));
    if (!device_.write(0, 1, boot) || !device_.flush()) return -EIO;
    cache_.clean(0);
    return 0;
}

// Fills the buffers with zeros, so changes not yet flushed are lost. It belongs after the last
// flush, or where the mount has failed.
void Volume::wipeCache() {
    cache_.wipe();
    std::fill(fat_.begin(), fat_.end(), 0);
    std::fill(fatDisk_.begin(), fatDisk_.end(), 0);
}

// --- Sector cache --------------------------------------------------------------

void Volume::trimCache() {
    cache_.trim([this] { return flushLocked(); });
}

// Writes just the runs of sectors in which `image` differs from fatDisk_, to each FAT copy in
// turn. If sectors 3, 4 and 7 differ, each copy gets one write for 3 and 4 and another for 7.
int Volume::writeFatImage(const std::vector<uint8_t>& image) {
    for (uint32_t copy = 0; copy < fats_; ++copy) {
        uint32_t s = 0;
        while (s < fatSectors_) {
            if (std::memcmp(image.data() + size_t{s} * kSectorBytes,
                            fatDisk_.data() + size_t{s} * kSectorBytes, kSectorBytes) == 0) {
                ++s;
                continue;
            }
            uint32_t end = s + 1;
            while (end < fatSectors_ &&
                   std::memcmp(image.data() + size_t{end} * kSectorBytes,
                               fatDisk_.data() + size_t{end} * kSectorBytes, kSectorBytes) != 0)
                ++end;
            if (!device_.write(reserved_ + copy * fatSectors_ + s, end - s,
                               image.data() + size_t{s} * kSectorBytes))
                return -EIO;
            s = end;
        }
    }
    // Updated after all copies are written. If a write fails, fatDisk_ keeps the old bytes and the
    // next flush finds the same differences again.
    fatDisk_ = image;
    return 0;
}

// Callers hold mutex_, apart from the mount, when nobody else has the volume yet. The steps put
// contents before links, links before names, and names before freeing, so a stop between them may
// leave clusters in use that no file needs yet, rather than entries that lead to freed clusters.
int Volume::flushLocked() {
    SectorCache::Dirty dirty = cache_.dirty();
    // Sorts the sectors and joins neighbours into writes of at most 128 sectors: 5, 6, 7 and 9
    // become one write for 5 to 7 and one for 9.
    auto writeSectors = [&](std::vector<uint32_t>& numbers) {
        std::sort(numbers.begin(), numbers.end());
        std::vector<uint8_t> run;
        size_t i = 0;
        while (i < numbers.size()) {
            size_t j = i;
            run.clear();
            while (j < numbers.size() && (j == i || numbers[j] == numbers[j - 1] + 1) &&
                   j - i < 128) {
                const uint8_t* d = cache_.held(numbers[j]);
                run.insert(run.end(), d, d + kSectorBytes);
                ++j;
            }
            if (!device_.write(numbers[i], static_cast<uint32_t>(j - i), run.data())) {
                std::fill(run.begin(), run.end(), 0);
                return false;
            }
            // Marked run by run, so that when a later run fails only the sectors not yet written
            // remain pending.
            for (size_t k = i; k < j; ++k) cache_.written(numbers[k]);
            i = j;
        }
        std::fill(run.begin(), run.end(), 0);
        return true;
    };
    // 1. Data, new folders not yet named anywhere, and blank clusters that
    //    a folder grows by.
    if (!writeSectors(dirty.data)) return -EIO;
    {
        // A grown cluster is linked into its folder in step 2 but gets its entries in step 3.
        // Without the zeros, a stop in between would let its old bytes be read as folder entries.
        const std::vector<uint8_t> blank(kSectorBytes, 0);
        for (uint32_t number : dirty.grown) {
            if (!device_.write(number, 1, blank.data())) return -EIO;
            cache_.blankWritten(number);
        }
    }
    // 2. Both FATs with every new cluster and every link from a chain's
    //    old end, but nothing freed and no link on the device changed yet:
    //    the folder entries there may still count on the old chains.
    if (fat_ != fatDisk_) {
        std::vector<uint8_t> staged = fatDisk_;
        for (uint32_t c = 2; c < fatEntries_; ++c) {
            const uint32_t was = fatGet(fatDisk_, c);
            const uint32_t now = fatGet(fat_, c);
            if (was == now) continue;
            // Lets through a free entry that came into use and an old chain end that now links on.
            // If 5, 6 grows by 7, entry 6 (end to 7) and entry 7 (free to end) are staged. If 5, 6
            // is cut to 5, entry 5 (6 to end) and entry 6 (freed) wait for step 4.
            if (was != 0 && (now == 0 || !isEnd(was))) continue;
            fatSet(staged, c, now);
        }
        if (writeFatImage(staged) != 0) return -EIO;
    }
    // 3. Folders.
    if (!writeSectors(dirty.folders)) return -EIO;
    // 4. What was freed, once nothing on the device refers to it.
    if (fat_ != fatDisk_) {
        // Makes the device finish the folder writes before the freeing begins; otherwise its own
        // write cache could reorder the two.
        if (!device_.flush()) return -EIO;
        if (writeFatImage(fat_) != 0) return -EIO;
    }
    return device_.flush() ? 0 : -EIO;
}

int Volume::flush() {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Look); rc != 0) return rc;
    // A read-only volume has nothing to write, so asking for a flush is not an error.
    if (!options_.writable) return 0;
    return flushLocked();
}

// --- FAT ---------------------------------------------------------------------------

uint32_t Volume::fatGet(const std::vector<uint8_t>& image, uint32_t cluster) const {
    if (cluster >= fatEntries_) return 0;
    if (fatBits_ == 16) return GetLe16(image.data() + size_t{cluster} * 2);
    const uint16_t v = GetLe16(image.data() + size_t{cluster} * 3 / 2);
    return (cluster & 1) ? v >> 4 : v & 0xFFF;
}

// Changes the memory image alone; the device follows at a flush. Two FAT12 entries share a byte,
// so half of it has to be preserved: setting cluster 5 keeps the low four bits of byte 7, which
// belong to cluster 4.
void Volume::fatSet(std::vector<uint8_t>& image, uint32_t cluster, uint32_t value) const {
    if (cluster >= fatEntries_) return;
    if (fatBits_ == 16) {
        PutLe16(image.data() + size_t{cluster} * 2, static_cast<uint16_t>(value));
        return;
    }
    uint8_t* p = image.data() + size_t{cluster} * 3 / 2;
    uint16_t v = GetLe16(p);
    if (cluster & 1)
        v = static_cast<uint16_t>((v & 0x000F) | (value << 4));
    else
        v = static_cast<uint16_t>((v & 0xF000) | (value & 0xFFF));
    PutLe16(p, v);
}

// A range of values ends a chain, since other systems may write a different one than endMark()
// gives.
bool Volume::isEnd(uint32_t value) const {
    return value >= (fatBits_ == 12 ? 0xFF8u : 0xFFF8u);
}

// Follows the links in fat_ from `first`. First cluster 0 is an empty file: success with no
// clusters. On -EIO `out` still holds the clusters met before the fault, which the visitors of
// walkTree() make use of.
int Volume::chain(uint32_t first, std::vector<uint32_t>& out) const {
    out.clear();
    if (first == 0) return 0;
    const uint32_t bad = fatBits_ == 12 ? 0xFF7 : 0xFFF7;
    uint32_t c = first;
    for (;;) {
        // Catches a link to a free entry as well: a chain that runs from 5 to 0 fails here instead
        // of ending quietly.
        if (c < 2 || c > clusterCount_ + 1 || c >= fatEntries_ || c >= bad) return -EIO;
        out.push_back(c);
        // A chain without a repeat cannot be longer than the volume. With 100 clusters, a loop
        // between 5 and 6 is stopped at the 101st step.
        if (out.size() > clusterCount_) return -EIO;  // a loop
        const uint32_t next = fatGet(fat_, c);
        if (isEnd(next)) return 0;
        c = next;
    }
}

// Returns a cluster already marked as a chain end in fat_, so the next call will not hand it out
// again; the caller links it or releases it. 0 means the volume is full. The search may flush, so
// whatever the caller has half changed must be fit to be written.
uint32_t Volume::allocateCluster() {
    const uint32_t span = maxAllocatable_ - 1;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < span; ++i) {
            // Starts at nextFree_ and wraps round. With maxAllocatable_ 2848 the span is 2847:
            // from nextFree_ 2848, i = 0 gives 2848 and i = 1 gives 2.
            const uint32_t c = 2 + (nextFree_ - 2 + i) % span;
            // A cluster freed since the last flush may still be named by a
            // folder entry on the device; it is handed out only after that.
            if (fatGet(fat_, c) == 0 && fatGet(fatDisk_, c) == 0) {
                fatSet(fat_, c, endMark());
                nextFree_ = c + 1 > maxAllocatable_ ? 2 : c + 1;
                return c;
            }
        }
        // A second pass helps only when freed clusters are waiting. The flush brings their 0 to
        // fatDisk_ too, which makes them usable; with no difference between the images the volume
        // really is full.
        if (fat_ == fatDisk_ || flushLocked() != 0) break;
    }
    return 0;
}

// Frees in fat_ alone; the device learns of it in the last step of a flush. Callers have to make
// sure first that no other entry uses these clusters.
void Volume::releaseChain(const std::vector<uint32_t>& clusters) {
    for (uint32_t c : clusters) fatSet(fat_, c, 0);
}

// The data area starts with cluster 2: with dataStart_ 33 and one sector per cluster, cluster 5 is
// sector 36. Numbers below 2 would wrap, so pass only numbers from chain() or allocateCluster().
uint32_t Volume::clusterSector(uint32_t cluster) const {
    return dataStart_ + (cluster - 2) * sectorsPerCluster_;
}

// --- Folders -----------------------------------------------------------------------

int Volume::openDir(uint32_t firstCluster, Dir& out) {
    out = Dir();
    out.first = firstCluster;
    if (firstCluster == 0) {
        for (uint32_t i = 0; i < rootSectors_; ++i) out.sectors.push_back(rootStart_ + i);
        out.slotCount = rootEntries_;
        return 0;
    }
    if (const int rc = chain(firstCluster, out.clusters); rc != 0) return rc;
    for (uint32_t c : out.clusters)
        for (uint32_t s = 0; s < sectorsPerCluster_; ++s) out.sectors.push_back(clusterSector(c) + s);
    // A longer chain is cut at the slot limit. For instance, a cluster of 64 sectors holds 1024
    // slots, so the first 64 clusters count.
    out.slotCount = std::min<uint32_t>(static_cast<uint32_t>(out.sectors.size()) * kSlotsPerSector,
                                       kMaxFolderSlots);
    return 0;
}

// The index must be below slotCount, and the result is null when the sector cannot be had. Ask
// with forWrite before changing bytes; callers that may not need to write look with false first
// and fetch the slot again.
uint8_t* Volume::slot(Dir& dir, uint32_t index, bool forWrite) {
    uint8_t* s = cache_.get(dir.sectors[index / kSlotsPerSector], forWrite, SectorKind::Folder);
    return s ? s + (index % kSlotsPerSector) * 32 : nullptr;
}

// Collects the folder's entries in slot order and joins long names to them. A 20-unit name is
// stored as part 2 (first byte 0x42), part 1 (0x01), then the short entry; the parts fill
// positions 13 to 25 and 0 to 12. Anything that breaks this sequence drops the collected parts,
// and the short name is used. Labels and dot entries are left out.
int Volume::readEntries(Dir& dir, std::vector<Entry>& out) {
    out.clear();
    std::u16string longName;
    uint32_t expect = 0;  // sequence number of the next long-name slot, 0: none
    uint8_t checksum = 0;
    uint32_t longStart = 0;
    bool longValid = false;
    const uint8_t* current = nullptr;  // the sector of slot i
    for (uint32_t i = 0; i < dir.slotCount; ++i) {
        if (i % kSlotsPerSector == 0 || !current) {
            current = cache_.get(dir.sectors[i / kSlotsPerSector], false, SectorKind::Folder);
            if (!current) return -EIO;
        }
        const uint8_t* p = current + (i % kSlotsPerSector) * 32;
        // A first byte of 0 ends the folder; the slots behind it may hold old bytes and must not
        // be read as entries.
        if (p[0] == 0) break;
        if (p[0] == kDeleted) {
            expect = 0;
            longValid = false;
            continue;
        }
        if (IsLongNameSlot(p)) {
            const uint32_t seq = p[0] & 0x1F;
            if (p[0] & 0x40) {
                // Twenty parts hold 260 units, enough for the longest name of 255. The bound also
                // limits the buffer allocated from a damaged slot.
                if (seq == 0 || seq > 20) {
                    expect = 0;
                    longValid = false;
                    continue;
                }
                longName.assign(seq * 13, 0xFFFF);
                checksum = p[13];
                longStart = i;
                expect = seq;
                longValid = false;
            } else if (expect == 0 || seq != expect || p[13] != checksum) {
                expect = 0;
                longValid = false;
                continue;
            }
            static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            for (int k = 0; k < 13; ++k)
                longName[(seq - 1) * 13 + k] = static_cast<char16_t>(GetLe16(p + kOffsets[k]));
            --expect;
            longValid = expect == 0;  // complete: the short entry comes next
            continue;
        }
        if (p[11] & kAttrVolumeLabel) {
            expect = 0;
            longValid = false;
            continue;
        }
        Entry e;
        std::memcpy(e.shortName, p, 11);
        e.attr = p[11];
        e.lower = p[12];
        e.createTenths = p[13];
        e.createTime = GetLe16(p + 14);
        e.createDate = GetLe16(p + 16);
        e.accessDate = GetLe16(p + 18);
        e.writeTime = GetLe16(p + 22);
        e.writeDate = GetLe16(p + 24);
        // The 16 bits at offset 20 are ignored, as cluster numbers on these volumes fit in this
        // field.
        e.first = GetLe16(p + 26);
        e.size = GetLe32(p + 28);
        e.dirFirst = dir.first;
        e.slot = i;
        e.firstSlot = i;
        // The checksum ties the parts to this short entry. It fails when software that knows no
        // long names has replaced the entry; the left-over parts are then ignored, and firstSlot
        // stays at i so that removal does not touch them.
        if (longValid && ShortNameChecksum(e.shortName) == checksum) {
            // A name that fills its last part exactly has no terminator; find() then returns npos
            // and substr() takes the whole string.
            const size_t end = longName.find(u'\0');
            e.name = longName.substr(0, end);
            // 0xFFFF is padding and belongs after the terminator. Found inside the name, it means
            // that the parts are damaged, so the short name takes over.
            if (e.name.find(u'\xFFFF') != std::u16string::npos || e.name.empty()) e.name.clear();
            else e.firstSlot = longStart;
        }
        longValid = false;
        expect = 0;
        // Skipping these here lets dirEmpty() take an empty list as an empty folder, and keeps
        // walkTree() from going back up.
        if (IsDotEntry(e.shortName)) continue;
        if (e.name.empty()) e.name = ShortNameToUtf16(e.shortName, e.lower, options_.shortNameCodePage);
        if (e.directory()) e.size = 0;
        out.push_back(std::move(e));
    }
    return 0;
}

// An exact match anywhere in the folder wins over an earlier one that differs in case. The pointer
// leads into `entries`, so it is void once that vector changes.
const Volume::Entry* Volume::findName(const std::vector<Entry>& entries,
                                      const std::u16string& name, Match match) {
    for (const Entry& e : entries)
        if (e.name == name) return &e;
    if (match == Match::IgnoreCase)
        for (const Entry& e : entries)
            if (EqualIgnoringCase(e.name, name)) return &e;
    return nullptr;
}

// Walks down from the root and leaves `parent` as the folder that holds `entry`. An empty path
// gives the root itself, with isRoot set. `ancestors` receives 0 and then the first cluster of
// each folder opened on the way, but not that of the final entry. The outputs may be partly
// changed on failure.
int Volume::resolve(std::string_view path, Match match, Dir& parent, Entry& entry,
                    std::u16string* lastName, std::vector<uint32_t>* ancestors) {
    const std::vector<std::string> parts = SplitPath(path);
    if (ancestors) ancestors->assign(1, 0);
    if (const int rc = openDir(0, parent); rc != 0) return rc;
    entry = Entry();
    entry.isRoot = true;
    entry.attr = kAttrDirectory;
    std::vector<Entry> entries;
    std::vector<uint32_t> walked{0};  // the folders opened on the way
    for (size_t i = 0; i < parts.size(); ++i) {
        std::u16string name;
        // A component that could not be a file name cannot exist either, so the answer is "not
        // found" rather than "invalid".
        if (!ValidLongName(parts[i], name)) return -ENOENT;
        if (i > 0) {
            if (!entry.directory()) return -ENOTDIR;
            if (entry.first == 0) return -EIO;
            if (const int rc = openDir(entry.first, parent); rc != 0) return rc;
            if (ancestors) ancestors->push_back(entry.first);
            walked.push_back(entry.first);
        }
        if (const int rc = readEntries(parent, entries); rc != 0) return rc;
        const Entry* found = findName(entries, name, match);
        if (!found) return -ENOENT;
        entry = *found;
        // A folder that starts where one of its ancestors starts loops.
        if (entry.directory() &&
            std::find(walked.begin(), walked.end(), entry.first) != walked.end())
            return -EIO;
        if (lastName) *lastName = name;
    }
    return 0;
}

// Finds the folder for a name that need not exist yet. A bad last name is -EINVAL here, unlike in
// resolve(), because the caller is about to create it. The root gives -EEXIST, which rename()
// turns into -EBUSY.
int Volume::resolveParent(std::string_view path, Dir& parent, std::u16string& name,
                          std::vector<uint32_t>* ancestors) {
    std::vector<std::string> parts = SplitPath(path);
    if (parts.empty()) return -EEXIST;  // the root
    const std::string last = parts.back();
    if (!ValidLongName(last, name)) return -EINVAL;
    parts.pop_back();
    std::string parentPath;
    for (const std::string& p : parts) parentPath += "/" + p;
    Dir holder;
    Entry folder;
    if (const int rc = resolve(parentPath, Match::Exact, holder, folder, nullptr, ancestors);
        rc != 0)
        return rc;
    if (!folder.directory()) return -ENOTDIR;
    if (!folder.isRoot && folder.first == 0) return -EIO;
    // resolve() leaves out the folder it ends at. Adding it lets rename() refuse to move a folder
    // directly into itself.
    if (ancestors && !folder.isRoot) ancestors->push_back(folder.first);
    return openDir(folder.isRoot ? 0 : folder.first, parent);
}

// Finds `count` free slots in a row and gives the first in `start`; nothing is marked, so the
// caller must fill them before another search. With slots used, deleted, deleted, used, deleted,
// end, a count of 3 is reached at i = 6, giving start 4. A subfolder without room grows by one
// cluster and is searched again.
int Volume::reserveSlots(Dir& dir, const std::vector<Entry>& entries, uint32_t count,
                         uint32_t& start) {
    (void)entries;
    for (;;) {
        uint32_t run = 0;
        bool pastEnd = false;
        const uint8_t* current = nullptr;
        for (uint32_t i = 0; i < dir.slotCount; ++i) {
            if (i % kSlotsPerSector == 0 || !current) {
                current = cache_.get(dir.sectors[i / kSlotsPerSector], false, SectorKind::Folder);
                if (!current) return -EIO;
            }
            const uint8_t* p = current + (i % kSlotsPerSector) * 32;
            // From the end mark on each slot counts as free, whatever bytes it holds.
            if (p[0] == 0) pastEnd = true;
            if (pastEnd || p[0] == kDeleted) {
                if (++run == count) {
                    start = i + 1 - count;
                    // Slots after the end mark may hold old bytes; keep the
                    // end marked right after the new entries.
                    if (pastEnd && i + 1 < dir.slotCount) {
                        uint8_t* next = slot(dir, i + 1, false);
                        if (!next) return -EIO;
                        if (next[0] != 0) {
                            next = slot(dir, i + 1, true);
                            next[0] = 0;
                        }
                    }
                    return 0;
                }
            } else {
                run = 0;
            }
        }
        // The root has a fixed number of sectors and no chain, so it cannot grow.
        if (dir.first == 0) return -ENOSPC;
        if (dir.slotCount + clusterBytes_ / 32 > kMaxFolderSlots) return -ENOSPC;
        const uint32_t c = allocateCluster();
        if (c == 0) return -ENOSPC;
        // The new cluster already carries an end mark, so linking the old last cluster to it
        // completes the chain.
        fatSet(fat_, dir.clusters.back(), c);
        // This kind sends the sectors through the blank write in step 1 of flushLocked(), ahead of
        // the link that makes them part of the folder.
        for (uint32_t s = 0; s < sectorsPerCluster_; ++s)
            cache_.fresh(clusterSector(c) + s, SectorKind::GrownFolder);
        // The caller's Dir grows along with the folder, so `start` can be used with it directly.
        // Free slots at the old end join up with the new ones on the next search.
        dir.clusters.push_back(c);
        for (uint32_t s = 0; s < sectorsPerCluster_; ++s) dir.sectors.push_back(clusterSector(c) + s);
        dir.slotCount = std::min<uint32_t>(static_cast<uint32_t>(dir.sectors.size()) * kSlotsPerSector,
                                           kMaxFolderSlots);
    }
}

namespace {

// Fills all 32 bytes of the slot, so nothing of its former contents stays. Offset 20 is set to 0
// because it holds the upper half of a cluster number, which these volumes do not use.
void EncodeEntry(uint8_t* p, const uint8_t shortName[11], uint8_t attr, uint8_t lower,
                 uint8_t tenths, uint16_t ctime, uint16_t cdate, uint16_t adate, uint16_t wtime,
                 uint16_t wdate, uint32_t first, uint32_t size) {
    std::memcpy(p, shortName, 11);
    p[11] = attr;
    p[12] = lower;
    p[13] = tenths;
    PutLe16(p + 14, ctime);
    PutLe16(p + 16, cdate);
    PutLe16(p + 18, adate);
    PutLe16(p + 20, 0);
    PutLe16(p + 22, wtime);
    PutLe16(p + 24, wdate);
    PutLe16(p + 26, static_cast<uint16_t>(first));
    PutLe32(p + 28, size);
}

}  // namespace

// Writes a new entry for `name` with the data of `model`. `known` spares a second read but has to
// be the folder's current list, or a clash of short names would go unseen. Callers have already
// made sure that `name` itself is free. `placed` is set on success and carries the new slots and
// so the new key.
int Volume::addEntry(Dir& dir, const std::u16string& name, const Entry& model, Entry* placed,
                     const std::vector<Entry>* known) {
    std::vector<Entry> read;
    if (!known) {
        if (const int rc = readEntries(dir, read); rc != 0) return rc;
        known = &read;
    }
    const std::vector<Entry>& entries = *known;
    // Sorted copies make each test a binary search, as the search for an alias may try many names.
    std::vector<std::array<uint8_t, 11>> taken(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        std::memcpy(taken[i].data(), entries[i].shortName, 11);
    std::sort(taken.begin(), taken.end());
    auto isTaken = [&](const uint8_t* sn) {
        std::array<uint8_t, 11> key;
        std::memcpy(key.data(), sn, 11);
        return std::binary_search(taken.begin(), taken.end(), key);
    };
    // Short entry alone when the name is an 8.3 name (case kept by the
    // lower-case flags); otherwise long-name entries and a unique alias.
    uint8_t shortName[11];
    uint8_t lower = 0;
    // A name that fits 8.3 can still need long-name slots: if a new file is called LONGFI~1.TXT
    // and that is already another file's alias, it gets its own long name and a different alias.
    bool needLong = !FitsShortName(name, shortName, lower) || isTaken(shortName);
    if (needLong) {
        lower = 0;
        uint8_t basis[11];
        bool lossy = false;
        AliasBasis(name, basis, lossy);
        bool found = false;
        // An alias without a number is used when nothing was lost in deriving it and no other
        // entry has it.
        if (!lossy && !isTaken(basis)) {
            std::memcpy(shortName, basis, 11);
            found = true;
        }
        // ~1 to ~4 first; then numbers above the folder's entry count, which
        // are almost always free, so a folder of many similar names does not
        // try every number below.
        for (uint32_t n = 1; !found && n <= 4; ++n) {
            AliasWithTail(basis, n, shortName);
            found = !isTaken(shortName);
        }
        // In a folder of 40 entries the numbers start at 45. Forty entries can block at most 40
        // numbers, so one of the next 41 is free unless the upper limit comes first.
        for (uint32_t n = static_cast<uint32_t>(entries.size()) + 5; !found && n < 1000000; ++n) {
            AliasWithTail(basis, n, shortName);
            found = !isTaken(shortName);
        }
        if (!found) return -ENOSPC;
    }
    // Rounds up to parts of 13 units: 13 units take one slot, 14 take two.
    const uint32_t longSlots = needLong ? static_cast<uint32_t>((name.size() + 12) / 13) : 0;
    uint32_t start = 0;
    if (const int rc = reserveSlots(dir, entries, longSlots + 1, start); rc != 0) return rc;
    const uint8_t sum = ShortNameChecksum(shortName);
    static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (uint32_t k = 0; k < longSlots; ++k) {
        // For a 20-unit name, k = 0 writes part 2 with first byte 0x42: units 13 to 19, a 0, then
        // 0xFFFF as padding. k = 1 writes part 1 with units 0 to 12.
        const uint32_t seq = longSlots - k;  // written last part first
        uint8_t* p = slot(dir, start + k, true);
        if (!p) return -EIO;
        std::memset(p, 0, 32);
        p[0] = static_cast<uint8_t>(seq | (k == 0 ? 0x40 : 0));
        p[11] = kAttrLongName;
        p[13] = sum;
        for (int u = 0; u < 13; ++u) {
            const size_t at = (seq - 1) * 13 + u;
            // A name whose length is a multiple of 13 gets no terminator, because no position
            // equal to its size is written; readEntries() allows for that.
            const uint16_t unit = at < name.size() ? name[at] : (at == name.size() ? 0 : 0xFFFF);
            PutLe16(p + kOffsets[u], unit);
        }
    }
    uint8_t* p = slot(dir, start + longSlots, true);
    if (!p) return -EIO;
    EncodeEntry(p, shortName, model.attr, lower, model.createTenths, model.createTime,
                model.createDate, model.accessDate, model.writeTime, model.writeDate, model.first,
                model.size);
    // Position and short name come from this call and not from `model`, which during a move still
    // describes the old place.
    if (placed) {
        *placed = model;
        placed->name = name;
        std::memcpy(placed->shortName, shortName, 11);
        placed->lower = lower;
        placed->dirFirst = dir.first;
        placed->firstSlot = start;
        placed->slot = start + longSlots;
        placed->isRoot = false;
    }
    return 0;
}

// Overwrites the first byte of the long-name slots and of the short entry. The chain is not
// touched; freeing it is up to the caller.
void Volume::removeSlots(Dir& dir, const Entry& entry) {
    for (uint32_t i = entry.firstSlot; i <= entry.slot; ++i)
        if (uint8_t* p = slot(dir, i, true)) p[0] = kDeleted;
}

// Rewrites the short entry in its own slot, so entry.slot must still belong to it. The long-name
// slots stay valid because the short name, and with it their checksum, does not change here.
int Volume::writeEntryFields(const Entry& entry) {
    Dir dir;
    if (const int rc = openDir(entry.dirFirst, dir); rc != 0) return rc;
    if (entry.slot >= dir.slotCount) return -EIO;
    uint8_t* p = slot(dir, entry.slot, true);
    if (!p) return -EIO;
    EncodeEntry(p, entry.shortName, entry.attr, entry.lower, entry.createTenths, entry.createTime,
                entry.createDate, entry.accessDate, entry.writeTime, entry.writeDate, entry.first,
                entry.directory() ? 0 : entry.size);
    return 0;
}

// Only entries that readEntries() reports count, so dot entries, deleted slots and labels do not
// keep a folder from being empty.
int Volume::dirEmpty(uint32_t firstCluster, bool& empty) {
    Dir dir;
    if (const int rc = openDir(firstCluster, dir); rc != 0) return rc;
    std::vector<Entry> entries;
    if (const int rc = readEntries(dir, entries); rc != 0) return rc;
    empty = entries.empty();
    return 0;
}

// --- Time stamps ------------------------------------------------------------------

void Volume::stampNow(uint16_t& date, uint16_t& time, uint8_t* tenths) const {
    stampAt(clock_.now(), date, time, tenths);
}

// Encodes a moment as local time, as FAT keeps it. The time word counts in steps of two seconds;
// the extra byte holds the odd second and hundredths. 14:37:23.450 gives (14 << 11) | (37 << 5) |
// 11 = 29867 and 100 + 45 = 145. Without `tenths` that part is lost.
void Volume::stampAt(std::chrono::system_clock::time_point now, uint16_t& date, uint16_t& time,
                     uint8_t* tenths) const {
    using namespace std::chrono;
    const auto local = time_point_cast<milliseconds>(now) + minutes(clock_.utcOffsetMinutes(now));
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss hms{local - day};
    int y = static_cast<int>(ymd.year());
    unsigned m = static_cast<unsigned>(ymd.month());
    unsigned d = static_cast<unsigned>(ymd.day());
    unsigned h = static_cast<unsigned>(hms.hours().count());
    unsigned mi = static_cast<unsigned>(hms.minutes().count());
    unsigned s = static_cast<unsigned>(hms.seconds().count());
    unsigned ms = static_cast<unsigned>(hms.subseconds().count());
    // The year has seven bits counted from 1980, so 2107 is the last that fits. Moments outside
    // are moved to the nearest end instead of wrapping.
    if (y < 1980) {
        y = 1980, m = 1, d = 1, h = 0, mi = 0, s = 0, ms = 0;
    } else if (y > 2107) {
        y = 2107, m = 12, d = 31, h = 23, mi = 59, s = 59, ms = 990;
    }
    date = static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
    time = static_cast<uint16_t>((h << 11) | (mi << 5) | (s / 2));
    if (tenths) *tenths = static_cast<uint8_t>((s % 2) * 100 + ms / 10);
}

// Takes any bit pattern: month 0 becomes 1, hour 31 becomes 23, and day 31 in a month of 30 days
// becomes the 30th.
std::chrono::system_clock::time_point Volume::decodeTime(uint16_t date, uint16_t time) const {
    using namespace std::chrono;
    const unsigned m = std::clamp((date >> 5) & 15, 1, 12);
    const unsigned d = std::clamp(date & 31, 1, 31);
    const year_month_day ymd{year(1980 + (date >> 9)), month(m), day(d)};
    const sys_days day = sys_days(ymd.year() / ymd.month() / std::chrono::last) < sys_days(ymd)
                             ? sys_days(ymd.year() / ymd.month() / std::chrono::last)
                             : sys_days(ymd);
    const auto local = day + hours(std::min(time >> 11, 23)) + minutes(std::min((time >> 5) & 63, 59)) +
                       seconds(std::min((time & 31) * 2, 59));
    const system_clock::time_point asUtc = local;
    // The offset is looked up with the local reading taken as if it were UTC, since the true
    // moment is not known until the offset has been applied.
    return asUtc - minutes(clock_.utcOffsetMinutes(asUtc));
}

NodeInfo Volume::info(const Entry& entry) const {
    NodeInfo out;
    out.name = Utf16ToUtf8(entry.name);
    out.directory = entry.directory();
    out.size = entry.directory() ? 0 : entry.size;
    out.attributes = entry.attr;
    // The root has no entry on the volume and so no stamps; decoding its zero fields would invent
    // a time in 1980.
    if (entry.isRoot) return out;
    out.modified = decodeTime(entry.writeDate, entry.writeTime);
    // The extra byte counts steps of 10 ms up to 199, that is 1.99 seconds, and anything higher is
    // damage and is cut to that.
    out.created = decodeTime(entry.createDate, entry.createTime) +
                  std::chrono::milliseconds(10 * std::min<int>(entry.createTenths, 199));
    out.accessed = decodeTime(entry.accessDate, 0);
    return out;
}

// --- Public folder calls ------------------------------------------------------------

int Volume::stat(std::string_view path, NodeInfo& out, Match match) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Look); rc != 0) return rc;
    Dir parent;
    Entry entry;
    if (const int rc = resolve(path, match, parent, entry, nullptr); rc != 0) return rc;
    // Matches list(), which cannot open such a folder either.
    if (!entry.isRoot && entry.directory() && entry.first == 0) return -EIO;
    out = info(entry);
    return 0;
}

int Volume::list(std::string_view path, std::vector<NodeInfo>& out) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Look); rc != 0) return rc;
    out.clear();
    Dir parent;
    Entry entry;
    if (const int rc = resolve(path, Match::Exact, parent, entry, nullptr); rc != 0) return rc;
    if (!entry.directory()) return -ENOTDIR;
    if (!entry.isRoot && entry.first == 0) return -EIO;
    Dir dir;
    if (const int rc = openDir(entry.isRoot ? 0 : entry.first, dir); rc != 0) return rc;
    std::vector<Entry> entries;
    if (const int rc = readEntries(dir, entries); rc != 0) return rc;
    for (const Entry& e : entries) {
        if (Reachable(e.name)) {
            out.push_back(info(e));
        } else if (!loggedUnreachable_) {
            // A damaged or hostile entry ("a/b", an unpaired surrogate)
            // would end the listing in the kernel, and no path reaches it.
            loggedUnreachable_ = true;
            if (options_.log)
                options_.log("An entry in \"" + std::string(path) +
                             "\" has a name no path can hold; it is left out of listings.");
        }
    }
    trimCache();
    return 0;
}

// Builds the folder's contents before its name exists. The first sector holds "." with the new
// cluster and ".." with the parent's, which is 0 when the parent is the root.
int Volume::makeDirectory(std::string_view path) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Change); rc != 0) return rc;
    Dir parent;
    std::u16string name;
    if (const int rc = resolveParent(path, parent, name); rc != 0) return rc;
    std::vector<Entry> entries;
    if (const int rc = readEntries(parent, entries); rc != 0) return rc;
    // Names that differ only in case count as the same, so both cannot stand in one folder.
    if (findName(entries, name, Match::IgnoreCase)) return -EEXIST;
    const uint32_t c = allocateCluster();
    if (c == 0) return -ENOSPC;
    Entry model;
    model.attr = kAttrDirectory;
    stampNow(model.writeDate, model.writeTime, nullptr);
    stampNow(model.createDate, model.createTime, &model.createTenths);
    model.accessDate = model.writeDate;
    model.first = c;
    for (uint32_t s = 0; s < sectorsPerCluster_; ++s) {
        // Kind Data puts these sectors in the first step of a flush, while the parent's entry goes
        // out in the third; the name thus never leads to unwritten contents.
        uint8_t* p = cache_.fresh(clusterSector(c) + s, SectorKind::Data);
        if (!p) return -EIO;
        if (s != 0) continue;
        uint8_t dot[11];
        std::memset(dot, ' ', 11);
        dot[0] = '.';
        EncodeEntry(p, dot, kAttrDirectory, 0, model.createTenths, model.createTime,
                    model.createDate, model.accessDate, model.writeTime, model.writeDate, c, 0);
        dot[1] = '.';
        EncodeEntry(p + 32, dot, kAttrDirectory, 0, model.createTenths, model.createTime,
                    model.createDate, model.accessDate, model.writeTime, model.writeDate,
                    parent.first, 0);
    }
    if (const int rc = addEntry(parent, name, model, nullptr, &entries); rc != 0) {
        // No entry names the cluster, so without this it would stay marked as used and belong to
        // nothing.
        releaseChain({c});
        return rc;
    }
    trimCache();
    return 0;
}

int Volume::removeDirectory(std::string_view path) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Change); rc != 0) return rc;
    Dir parent;
    Entry entry;
    if (const int rc = resolve(path, Match::Exact, parent, entry, nullptr); rc != 0) return rc;
    if (entry.isRoot) return -EBUSY;
    if (!entry.directory()) return -ENOTDIR;
    if (entry.first == 0) return -EIO;
    bool empty = false;
    if (const int rc = dirEmpty(entry.first, empty); rc != 0) return rc;
    if (!empty) return -ENOTEMPTY;
    // Has to come before the entry is removed: a refusal must leave the volume as it was, and
    // afterwards the clusters would be freed under the other entry that uses them.
    if (const int rc = checkOwnership(entry); rc != 0) return rc;
    std::vector<uint32_t> clusters;
    const int chained = chain(entry.first, clusters);
    removeSlots(parent, entry);
    if (chained == 0) releaseChain(clusters);
    trimCache();
    return 0;
}

void Volume::forget(const Entry& entry) {
    auto it = nodes_.find(entry.key());
    if (it == nodes_.end()) return;
    it->second->unlinked = true;
    nodes_.erase(it);
}

// Removes the name at once and the data when nobody uses it any more. Ownership is settled before
// the first change; the node is preferred for that because it remembers an earlier answer.
int Volume::unlink(std::string_view path) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Change); rc != 0) return rc;
    Dir parent;
    Entry entry;
    if (const int rc = resolve(path, Match::Exact, parent, entry, nullptr); rc != 0) return rc;
    if (entry.isRoot || entry.directory()) return -EISDIR;
    auto it = nodes_.find(entry.key());
    if (const int rc = it != nodes_.end() ? checkOwnership(*it->second) : checkOwnership(entry);
        rc != 0)
        return rc;
    removeSlots(parent, entry);
    if (it != nodes_.end()) {
        // Open: the name goes now, the clusters when the last handle does.
        it->second->unlinked = true;
        // Takes the key out of nodes_ because the slot is free for a new file, which must get a
        // node of its own. The handles keep this node alive.
        nodes_.erase(it);
    } else {
        // A damaged chain loses its entry but frees nothing it may share.
        std::vector<uint32_t> clusters;
        if (chain(entry.first, clusters) == 0) releaseChain(clusters);
    }
    trimCache();
    return 0;
}

// Moves an entry by writing it at its new place and then removing the old slots; the data stays
// where it is. An existing target is replaced only when `replace` is set, the kinds match and, for
// a folder, it is empty. All refusals come before the first change.
int Volume::rename(std::string_view from, std::string_view to, bool replace) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Change); rc != 0) return rc;
    Dir sourceDir;
    Entry source;
    if (const int rc = resolve(from, Match::Exact, sourceDir, source, nullptr); rc != 0) return rc;
    if (source.isRoot) return -EBUSY;
    Dir targetDir;
    std::u16string name;
    std::vector<uint32_t> ancestors;
    if (const int rc = resolveParent(to, targetDir, name, &ancestors); rc != 0)
        return rc == -EEXIST ? -EBUSY : rc;
    // The ancestors include the target folder itself. Allowing the move would cut the subtree off
    // from the root and close it into a loop.
    if (source.directory() &&
        std::find(ancestors.begin(), ancestors.end(), source.first) != ancestors.end())
        return -EINVAL;  // a folder into its own subtree
    std::vector<Entry> entries;
    if (const int rc = readEntries(targetDir, entries); rc != 0) return rc;
    auto same = [&](const Entry& e) { return e.key() == source.key(); };
    const Entry* target = nullptr;
    for (const Entry& e : entries)
        if (e.name == name) target = &e;
    // The old and new names lead to the same slot, so going on would overwrite the entry and then
    // delete it.
    if (target && same(*target)) return 0;
    // Leaving out the source lets a file change just the case of its name, from a.txt to A.txt;
    // any other entry that differs only in case blocks the move.
    for (const Entry& e : entries)
        if (EqualIgnoringCase(e.name, name) && !same(e) && &e != target) return -EEXIST;
    if (target) {
        if (!replace) return -EEXIST;
        if (source.directory() && !target->directory()) return -ENOTDIR;
        if (!source.directory() && target->directory()) return -EISDIR;
        if (target->directory()) {
            if (target->first == 0) return -EIO;
            bool empty = false;
            if (const int rc = dirEmpty(target->first, empty); rc != 0) return rc;
            if (!empty) return -ENOTEMPTY;
        }
    }
    // Only the target is checked, since its clusters are about to be freed. The source's chain
    // merely changes its name.
    if (target) {
        auto it = nodes_.find(target->key());
        const int rc =
            it != nodes_.end() ? checkOwnership(*it->second) : checkOwnership(*target);
        if (rc != 0) return rc;
    }
    Entry placed;
    if (target) {
        // The moved entry takes over the target's slots (its name is the
        // new name): one entry rewritten in place, so the name never leaves
        // the folder. The target's clusters are freed after that write.
        const Entry gone = *target;
        // Starting from the target keeps its name, short name, case flags and slots, so its
        // long-name slots still fit and need no rewriting.
        placed = gone;
        placed.attr = source.attr;
        placed.createTenths = source.createTenths;
        placed.createTime = source.createTime;
        placed.createDate = source.createDate;
        placed.accessDate = source.accessDate;
        placed.writeTime = source.writeTime;
        placed.writeDate = source.writeDate;
        placed.first = source.first;
        placed.size = source.size;
        auto it = nodes_.find(gone.key());
        // An open target lives on without a name, as after unlink(), and its last handle frees the
        // clusters.
        if (it != nodes_.end()) {
            it->second->unlinked = true;
            nodes_.erase(it);
        } else {
            std::vector<uint32_t> clusters;
            if (chain(gone.first, clusters) == 0) releaseChain(clusters);
        }
        if (const int rc = writeEntryFields(placed); rc != 0) return rc;
    } else {
        // The source still holds its slots: its short name stays taken, so
        // the new entry never shares it.
        if (const int rc = addEntry(targetDir, name, source, &placed, &entries); rc != 0)
            return rc;
    }
    if (source.directory() && sourceDir.first != targetDir.first) {
        // The moved folder's ".." names its new parent.
        Dir moved;
        if (openDir(source.first, moved) == 0 && moved.slotCount > 1) {
            uint8_t* p = slot(moved, 1, false);
            if (p && p[0] == '.' && p[1] == '.') {
                p = slot(moved, 1, true);
                PutLe16(p + 26, static_cast<uint16_t>(targetDir.first));
            }
        }
    }
    // The new name reaches the device before the old one leaves it, so a
    // stop in between leaves the file under one of its names (for a moment
    // under both), never under none. Within one sector both go at once.
    if (sourceDir.first == targetDir.first) sourceDir = targetDir;
    int flushed = 0;
    if (!slotsInOneSector(targetDir, placed, sourceDir, source)) flushed = flushLocked();
    removeSlots(sourceDir, source);
    // Handles on the moved file go on working: the node takes the new place and is filed under the
    // new key. Size, first cluster and stamps stay as the node has them.
    auto it = nodes_.find(source.key());
    if (it != nodes_.end()) {
        std::shared_ptr<Node> node = it->second;
        nodes_.erase(it);
        node->entry.name = placed.name;
        std::memcpy(node->entry.shortName, placed.shortName, 11);
        node->entry.lower = placed.lower;
        node->entry.dirFirst = placed.dirFirst;
        node->entry.firstSlot = placed.firstSlot;
        node->entry.slot = placed.slot;
        nodes_[node->entry.key()] = node;
    }
    const int removed = flushLocked();
    trimCache();
    return flushed != 0 ? flushed : removed;
}

// Looking at the first and last slot of each entry is enough, as the slots between them are
// consecutive. A name of 255 units takes 21 slots and so can never pass with 16 to a sector.
bool Volume::slotsInOneSector(const Dir& a, const Entry& first, const Dir& b,
                              const Entry& second) const {
    const uint32_t sector = a.sectors[first.firstSlot / kSlotsPerSector];
    return a.sectors[first.slot / kSlotsPerSector] == sector &&
           b.sectors[second.firstSlot / kSlotsPerSector] == sector &&
           b.sectors[second.slot / kSlotsPerSector] == sector;
}

int Volume::setReadOnly(std::string_view path, bool readOnly) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Change); rc != 0) return rc;
    Dir parent;
    Entry entry;
    if (const int rc = resolve(path, Match::Exact, parent, entry, nullptr); rc != 0) return rc;
    if (entry.isRoot) return -EINVAL;
    auto it = nodes_.find(entry.key());
    // When the file is open its node has to be changed, or the next write through a handle would
    // put the old attributes back.
    Entry& target = it != nodes_.end() ? it->second->entry : entry;
    target.attr = static_cast<uint8_t>(readOnly ? (target.attr | kAttrReadOnly)
                                                : (target.attr & ~kAttrReadOnly));
    return writeEntryFields(target);
}

// A value that is not given leaves its field alone. Modification times are kept to two seconds,
// and of the access time only the date is stored.
int Volume::setTimes(std::string_view path,
                     std::optional<std::chrono::system_clock::time_point> modified,
                     std::optional<std::chrono::system_clock::time_point> accessed) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Change); rc != 0) return rc;
    Dir parent;
    Entry entry;
    if (const int rc = resolve(path, Match::Exact, parent, entry, nullptr); rc != 0) return rc;
    // The root has no entry to hold times, so the request succeeds without effect.
    if (entry.isRoot) return 0;
    auto it = nodes_.find(entry.key());
    Entry& target = it != nodes_.end() ? it->second->entry : entry;
    if (modified) stampAt(*modified, target.writeDate, target.writeTime, nullptr);
    if (accessed) {
        uint16_t unused = 0;
        stampAt(*accessed, target.accessDate, unused, nullptr);
    }
    return writeEntryFields(target);
}

// --- Files ----------------------------------------------------------------------

std::shared_ptr<Volume::Node> Volume::nodeFor(const Entry& entry) {
    auto it = nodes_.find(entry.key());
    if (it != nodes_.end()) return it->second;
    auto node = std::make_shared<Node>();
    node->entry = entry;
    nodes_[entry.key()] = node;
    return node;
}

// Reads the chain on first use; afterwards writeNode() and truncateNode() keep it in step with
// fat_. A chain shorter than the size is refused: two clusters of 512 bytes cannot hold 1500. That
// check is what lets read() index the chain without testing bounds.
int Volume::nodeChain(Node& node) {
    if (node.chainValid) return 0;
    if (const int rc = chain(node.entry.first, node.chain); rc != 0) return rc;
    if (uint64_t{node.chain.size()} * clusterBytes_ < node.entry.size) return -EIO;
    node.chainValid = true;
    return 0;
}

// An unlinked node has no slot left to write, so this does nothing for it. Changed contents also
// set the archive bit, which tells backup tools to take the file.
int Volume::updateNodeEntry(Node& node, bool modified) {
    if (node.unlinked) return 0;
    if (modified) {
        stampNow(node.entry.writeDate, node.entry.writeTime, nullptr);
        node.entry.accessDate = node.entry.writeDate;
        node.entry.attr |= kAttrArchive;
    }
    return writeEntryFields(node.entry);
}

// Writes up to `size` bytes and reports in `placed` how many were stored. If an error comes after
// some bytes, those are kept and recorded, so callers must look at `placed` before the result.
int Volume::writeNode(Node& node, uint64_t offset, const uint8_t* data, size_t size,
                      size_t& placed) {
    placed = 0;
    if (const int rc = nodeChain(node); rc != 0) return rc;
    if (const int rc = checkOwnership(node); rc != 0) return rc;
    if (offset >= kMaxFileSize) return -EFBIG;
    // A write that crosses the size limit is shortened, not refused.
    if (size > kMaxFileSize - offset) size = static_cast<size_t>(kMaxFileSize - offset);
    if (size == 0) return 0;
    // Fills the gap with zeros so that old cluster contents do not show. The inner call starts
    // exactly at the current size and so goes no deeper. From size 100 to offset 200000 it writes
    // three blocks of 65536 and one of 3292.
    if (offset > node.entry.size) {
        static const uint8_t zeros[65536] = {};
        while (offset > node.entry.size) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(offset - node.entry.size,
                                                                    sizeof zeros));
            size_t done = 0;
            if (const int rc = writeNode(node, node.entry.size, zeros, n, done); rc != 0)
                return rc;
            if (done < n) return -ENOSPC;
        }
    }
    // Clusters are linked one at a time as the bytes reach them, and the
    // size in the entry catches up before anything can flush (a full cache,
    // a search for free clusters), so a flush never writes a chain longer
    // than its file's size.
    uint64_t pos = offset;
    size_t left = size;
    uint32_t sinceTrim = 0;
    int rc = 0;
    while (left > 0) {
        // True when the position has just passed the last cluster: with clusters of 2048 bytes and
        // two in the chain, position 4096 has index 2 and needs a third.
        if (pos / clusterBytes_ >= node.chain.size()) {
            if (rc = recordSize(node, pos); rc != 0) break;
            const uint32_t c = allocateCluster();
            if (c == 0) {
                rc = -ENOSPC;
                break;
            }
            if (node.chain.empty())
                node.entry.first = c;
            else
                fatSet(fat_, node.chain.back(), c);
            node.chain.push_back(c);
        }
        const uint32_t cluster = node.chain[pos / clusterBytes_];
        const uint32_t within = static_cast<uint32_t>(pos % clusterBytes_);
        const uint32_t number = clusterSector(cluster) + within / kSectorBytes;
        const uint32_t at = within % kSectorBytes;
        const size_t n = std::min<size_t>(kSectorBytes - at, left);
        // A sector that is overwritten completely need not be read first. For a part of one the
        // old contents are needed, because the bytes around the new ones must survive.
        uint8_t* s = at == 0 && n == kSectorBytes ? cache_.fresh(number, SectorKind::Data)
                                                   : cache_.get(number, true, SectorKind::Data);
        if (!s) {
            rc = -EIO;
            break;
        }
        std::memcpy(s + at, data + placed, n);
        placed += n;
        pos += n;
        left -= n;
        // Gives the cache a chance to shrink every 64 pieces, so one long write does not pile up
        // all its sectors in memory.
        if (++sinceTrim == 64) {
            sinceTrim = 0;
            if (rc = recordSize(node, pos); rc != 0) break;
            trimCache();
        }
    }
    if (placed == 0 && rc != 0) return rc;
    // Writing inside the file leaves its size alone; only passing the end moves it.
    if (pos > node.entry.size) node.entry.size = static_cast<uint32_t>(pos);
    return updateNodeEntry(node, true);
}

// Raises the size, never lowers it, and puts it in the folder slot right away so that a flush
// started by the next step finds size and chain in agreement.
int Volume::recordSize(Node& node, uint64_t size) {
    if (size <= node.entry.size) return 0;
    node.entry.size = static_cast<uint32_t>(size);
    return node.unlinked ? 0 : writeEntryFields(node.entry);
}

// Growing writes real zeros through writeNode(); shrinking cuts the chain. From 5000 to 2049 bytes
// with clusters of 2048, two of three clusters are kept. Setting the same size still renews the
// stamps.
int Volume::truncateNode(Node& node, uint64_t size) {
    if (size > kMaxFileSize) return -EFBIG;
    if (const int rc = nodeChain(node); rc != 0) return rc;
    if (const int rc = checkOwnership(node); rc != 0) return rc;
    const uint32_t oldSize = node.entry.size;
    if (size > oldSize) {
        static const uint8_t zeros[65536] = {};
        while (node.entry.size < size) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(size - node.entry.size, sizeof zeros));
            size_t done = 0;
            const int rc = writeNode(node, node.entry.size, zeros, n, done);
            if (rc != 0 || done < n) {
                // Takes back what was added, so a full volume leaves the file at its former size
                // instead of somewhere in between.
                truncateNode(node, oldSize);
                return rc != 0 ? rc : -ENOSPC;
            }
        }
        return 0;
    }
    const size_t keep = static_cast<size_t>((size + clusterBytes_ - 1) / clusterBytes_);
    if (keep < node.chain.size()) {
        std::vector<uint32_t> released(node.chain.begin() + static_cast<ptrdiff_t>(keep),
                                       node.chain.end());
        // The place that led to the first released cluster must stop doing so: the entry when
        // nothing is kept, otherwise the last kept cluster, which becomes the end.
        if (keep == 0)
            node.entry.first = 0;
        else
            fatSet(fat_, node.chain[keep - 1], endMark());
        node.chain.resize(keep);
        releaseChain(released);
    }
    // Old bytes may remain behind the new end in the last kept cluster. They do not come back into
    // view, since growing again writes zeros from this size on.
    node.entry.size = static_cast<uint32_t>(size);
    return updateNodeEntry(node, true);
}

int Volume::truncate(std::string_view path, uint64_t size) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Change); rc != 0) return rc;
    Dir parent;
    Entry entry;
    if (const int rc = resolve(path, Match::Exact, parent, entry, nullptr); rc != 0) return rc;
    if (entry.isRoot || entry.directory()) return -EISDIR;
    std::shared_ptr<Node> node = nodeFor(entry);
    const int rc = truncateNode(*node, size);
    // No handle refers to the node, so it was made just for this call.
    if (node->handles == 0) nodes_.erase(entry.key());
    trimCache();
    return rc;
}

// The new entry has size 0 and no cluster; the first write allocates one. The handle is writable,
// and the name is checked without regard to case as in makeDirectory().
int Volume::create(std::string_view path, Handle& out) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Change); rc != 0) return rc;
    Dir parent;
    std::u16string name;
    if (const int rc = resolveParent(path, parent, name); rc != 0) return rc;
    std::vector<Entry> entries;
    if (const int rc = readEntries(parent, entries); rc != 0) return rc;
    if (findName(entries, name, Match::IgnoreCase)) return -EEXIST;
    Entry model;
    model.attr = kAttrArchive;
    stampNow(model.writeDate, model.writeTime, nullptr);
    stampNow(model.createDate, model.createTime, &model.createTenths);
    model.accessDate = model.writeDate;
    Entry placed;
    if (const int rc = addEntry(parent, name, model, &placed, &entries); rc != 0) return rc;
    std::shared_ptr<Node> node = nodeFor(placed);
    // There is nothing to read and nothing to share: the chain is empty, and later clusters come
    // from allocateCluster(), which hands out free ones.
    node->chainValid = true;
    node->ownsChain = true;
    node->chain.clear();
    ++node->handles;
    out = nextHandle_++;
    handles_[out] = {node, true};
    trimCache();
    return 0;
}

int Volume::open(std::string_view path, bool writable, Handle& out, Match match) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(writable ? Access::Change : Access::Look); rc != 0) return rc;
    Dir parent;
    Entry entry;
    if (const int rc = resolve(path, match, parent, entry, nullptr); rc != 0) return rc;
    if (entry.isRoot || entry.directory()) return -EISDIR;
    if (writable && (entry.attr & kAttrReadOnly)) return -EACCES;
    std::shared_ptr<Node> node = nodeFor(entry);
    // Reading the chain now makes a damaged file fail at open instead of in the middle of reading.
    if (const int rc = nodeChain(*node); rc != 0) {
        // Other handles may hold the same node, so it is dropped only if this call made it for
        // itself.
        if (node->handles == 0) nodes_.erase(entry.key());
        return rc;
    }
    ++node->handles;
    out = nextHandle_++;
    handles_[out] = {node, writable};
    return 0;
}

// Copies up to the end of the file, whole sectors straight into the buffer and partial ones
// through `partial`. With 2048-byte clusters, 3000 bytes from offset 100 are read as 412 bytes, 3
// sectors, then 2 sectors of the next cluster and 28 bytes.
ssize_t Volume::read(Handle handle, uint64_t offset, void* buffer, size_t size) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Look); rc != 0) return rc;
    auto it = handles_.find(handle);
    if (it == handles_.end()) return -EBADF;
    Node& node = *it->second.first;
    if (const int rc = nodeChain(node); rc != 0) return rc;
    if (offset >= node.entry.size) return 0;
    // Ends the read at the file's size, which also keeps every index into the chain within it.
    size = static_cast<size_t>(std::min<uint64_t>(size, node.entry.size - offset));
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    uint8_t partial[kSectorBytes];
    while (done < size) {
        const uint64_t pos = offset + done;
        const uint32_t cluster = node.chain[pos / clusterBytes_];
        const uint32_t within = static_cast<uint32_t>(pos % clusterBytes_);
        const uint32_t number = clusterSector(cluster) + within / kSectorBytes;
        const uint32_t at = within % kSectorBytes;
        if (at == 0 && size - done >= kSectorBytes) {
            // Whole sectors up to the end of the cluster in one run.
            const uint32_t sectors = static_cast<uint32_t>(
                std::min<uint64_t>((clusterBytes_ - within) / kSectorBytes,
                                   (size - done) / kSectorBytes));
            // Bytes already copied count as a short read; the error is returned when there are
            // none.
            if (cache_.read(number, sectors, out + done) != 0) return done ? ssize_t(done) : -EIO;
            done += size_t{sectors} * kSectorBytes;
            continue;
        }
        if (cache_.read(number, 1, partial) != 0) return done ? ssize_t(done) : -EIO;
        const size_t n = std::min<size_t>(kSectorBytes - at, size - done);
        std::memcpy(out + done, partial + at, n);
        done += n;
    }
    std::memset(partial, 0, sizeof partial);
    return static_cast<ssize_t>(done);
}

ssize_t Volume::write(Handle handle, uint64_t offset, const void* data, size_t size) {
    std::lock_guard lock(mutex_);
    // Asking for Look is enough, because a writable handle could only be obtained on a writable
    // volume; the flag stored with the handle is checked below.
    if (const int rc = ready(Access::Look); rc != 0) return rc;
    auto it = handles_.find(handle);
    if (it == handles_.end() || !it->second.second) return -EBADF;
    size_t placed = 0;
    const int rc = writeNode(*it->second.first, offset, static_cast<const uint8_t*>(data), size,
                             placed);
    trimCache();
    // A partial write reports its bytes and not the error that ended it.
    if (placed > 0) return static_cast<ssize_t>(placed);
    return rc;
}

int Volume::truncate(Handle handle, uint64_t size) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Look); rc != 0) return rc;
    auto it = handles_.find(handle);
    if (it == handles_.end() || !it->second.second) return -EBADF;
    const int rc = truncateNode(*it->second.first, size);
    trimCache();
    return rc;
}

int Volume::stat(Handle handle, NodeInfo& out) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Look); rc != 0) return rc;
    auto it = handles_.find(handle);
    if (it == handles_.end()) return -EBADF;
    // The node's entry is current even before a flush, and it still answers after the file was
    // unlinked.
    out = info(it->second.first->entry);
    return 0;
}

// Ends one handle. The last one frees the chain of an unlinked file or drops the node of a named
// one. It does not promise that the data is on the device; flush() and close() do that.
int Volume::release(Handle handle) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Look); rc != 0) return rc;
    auto it = handles_.find(handle);
    if (it == handles_.end()) return -EBADF;
    std::shared_ptr<Node> node = it->second.first;
    handles_.erase(it);
    if (--node->handles > 0) return 0;
    if (node->unlinked) {
        if (nodeChain(*node) == 0) releaseChain(node->chain);
    } else {
        nodes_.erase(node->entry.key());
    }
    trimCache();
    return 0;
}

// --- Label and space --------------------------------------------------------------

std::string Volume::label() {
    std::lock_guard lock(mutex_);
    if (!open_) return {};
    Dir root;
    openDir(0, root);
    for (uint32_t i = 0; i < root.slotCount; ++i) {
        const uint8_t* p = slot(root, i, false);
        if (!p || p[0] == 0) break;
        if (p[0] == kDeleted || IsLongNameSlot(p) || !(p[11] & kAttrVolumeLabel)) continue;
        size_t length = 11;
        while (length > 0 && p[length - 1] == ' ') --length;
        std::u16string text;
        // Bytes from 0x80 up go through the configured code page, whose table starts at 0x80, so
        // byte 0x85 uses index 5.
        for (size_t k = 0; k < length; ++k)
            text.push_back(p[k] >= 0x80 ? options_.shortNameCodePage[p[k] - 0x80] : p[k]);
        return Utf16ToUtf8(text);
    }
    return {};
}

// The value 0x29 in byte 38 says that the boot sector has a label field; without it the bytes at
// 43 may be something else. The first look is read-only so that such a sector is not marked for
// writing.
void Volume::writeBootLabel(const uint8_t label[11]) {
    uint8_t* boot = cache_.get(0, false, SectorKind::Folder);
    if (!boot || boot[38] != 0x29) return;
    boot = cache_.get(0, true, SectorKind::Folder);
    std::memcpy(boot + 43, label, 11);
}

// Keeps the label in two places, the root folder and the boot sector. Letters a to z become
// capitals, trailing spaces are dropped, and more than 11 characters or one not allowed in short
// names is refused before anything changes.
int Volume::setLabel(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (const int rc = ready(Access::Change); rc != 0) return rc;
    std::u16string wide;
    if (!Utf8ToUtf16(text, wide)) return -EINVAL;
    while (!wide.empty() && wide.back() == u' ') wide.pop_back();
    if (wide.size() > 11) return -EINVAL;
    uint8_t label[11];
    std::memset(label, ' ', 11);
    for (size_t i = 0; i < wide.size(); ++i) {
        char16_t c = wide[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
        if (c != u' ' && !ShortNameCharacter(c)) return -EINVAL;
        label[i] = static_cast<uint8_t>(c);
    }
    Dir root;
    if (const int rc = openDir(0, root); rc != 0) return rc;
    int found = -1;
    for (uint32_t i = 0; i < root.slotCount; ++i) {
        const uint8_t* p = slot(root, i, false);
        if (!p) return -EIO;
        if (p[0] == 0) break;
        if (p[0] == kDeleted || IsLongNameSlot(p) || !(p[11] & kAttrVolumeLabel)) continue;
        found = static_cast<int>(i);
        break;
    }
    if (wide.empty()) {
        // An empty text removes the label: its slot becomes free, and the boot sector gets the
        // customary filler, padded to the same 11 bytes.
        if (found >= 0) slot(root, static_cast<uint32_t>(found), true)[0] = kDeleted;
        writeBootLabel(reinterpret_cast<const uint8_t*>("NO NAME    "));
        return 0;
    }
    uint32_t at = 0;
    if (found >= 0) {
        at = static_cast<uint32_t>(found);
    } else {
        std::vector<Entry> none;
        // With no label entry yet the root needs a free slot, and as it cannot grow a full root
        // gives -ENOSPC.
        if (const int rc = reserveSlots(root, none, 1, at); rc != 0) return rc;
    }
    uint16_t date = 0, time = 0;
    stampNow(date, time, nullptr);
    uint8_t* p = slot(root, at, true);
    if (!p) return -EIO;
    EncodeEntry(p, label, kAttrVolumeLabel, 0, 0, 0, 0, 0, time, date, 0, 0);
    writeBootLabel(label);
    return 0;
}

// Counts in fat_, so clusters freed since the last flush already show as free. Clusters from 2 to
// maxAllocatable_ make a total of maxAllocatable_ - 1.
SpaceInfo Volume::space() {
    std::lock_guard lock(mutex_);
    SpaceInfo out;
    out.clusterBytes = clusterBytes_;
    if (!open_) return out;
    out.totalClusters = maxAllocatable_ - 1;
    for (uint32_t c = 2; c <= maxAllocatable_; ++c)
        if (fatGet(fat_, c) == 0) ++out.freeClusters;
    return out;
}

// --- Check walk ---------------------------------------------------------------------

void Volume::walkTree(const TreeVisit& visit,
                      const std::function<void(const std::string&)>& problem) {
    std::set<uint32_t> seenFolders;
    std::vector<std::pair<uint32_t, std::string>> pending{{0, "/"}};
    std::vector<uint32_t> clusters;
    while (!pending.empty()) {
        auto [first, path] = pending.back();
        pending.pop_back();
        Dir dir;
        std::vector<Entry> entries;
        if (openDir(first, dir) != 0 || readEntries(dir, entries) != 0) {
            problem("folder " + path + " unreadable");
            continue;
        }
        for (const Entry& e : entries) {
            const std::string child = (path == "/" ? "/" : path + "/") + Utf16ToUtf8(e.name);
            const bool whole = chain(e.first, clusters) == 0;
            visit(e, child, clusters, whole);
            if (!whole || !e.directory()) continue;
            if (e.first == 0)
                problem("folder without cluster: " + child);
            else if (!seenFolders.insert(e.first).second)
                problem("folder loop: " + child);
            else
                pending.emplace_back(e.first, child);
        }
    }
}

// The first call pays for a walk over the whole tree, later ones only look up the counts. The
// caller passes a whole chain, and a single shared cluster is enough for true.
bool Volume::sharesClusters(const std::vector<uint32_t>& clusters) {
    if (shared_.empty()) {
        // Once per mount: how many entries name each cluster. The library
        // never makes a cluster shared and never frees a shared one, so the
        // map stays true for the rest of the mount.
        shared_.assign(size_t{clusterCount_} + 2, 0);
        std::vector<uint32_t> lastOwner(shared_.size(), 0);
        uint32_t owner = 0;
        walkTree(
            [&](const Entry&, const std::string&, const std::vector<uint32_t>& chained, bool) {
                ++owner;
                for (uint32_t c : chained) {
                    if (c >= shared_.size() || lastOwner[c] == owner) continue;
                    lastOwner[c] = owner;
                    // Two already means shared, so counting further would add nothing and could
                    // overflow the byte.
                    if (shared_[c] < 2) ++shared_[c];
                }
            },
            [](const std::string&) {});
    }
    for (uint32_t c : clusters)
        if (c < shared_.size() && shared_[c] > 1) return true;
    return false;
}

// Besides giving the error, this sets damaged_, which makes close() leave the dirty flag on.
// Callers return the result at once, before changing anything.
int Volume::refuseShared(const std::u16string& name) {
    damaged_ = true;
    if (options_.log)
        options_.log("\"" + Utf16ToUtf8(name) +
                     "\" shares clusters with another entry: it is left as it is, and the volume "
                     "stays marked for a check.");
    return -EIO;
}

// The answer is kept in the node, so repeated writes do not test the chain again. It stays true as
// the file grows, because new clusters come from allocateCluster().
int Volume::checkOwnership(Node& node) {
    if (node.ownsChain) return 0;
    // A chain that cannot be followed is never freed or written.
    if (nodeChain(node) != 0) return 0;
    if (sharesClusters(node.chain)) return refuseShared(node.entry.name);
    node.ownsChain = true;
    return 0;
}

// For entries without a node; there is nowhere to keep the answer, so the chain is followed each
// time.
int Volume::checkOwnership(const Entry& entry) {
    std::vector<uint32_t> clusters;
    if (chain(entry.first, clusters) != 0) return 0;
    return sharesClusters(clusters) ? refuseShared(entry.name) : 0;
}

// Gathers findings and repairs nothing. Folders and chains are judged by the state in memory,
// including changes not yet flushed, while the two FAT copies are read from the device and
// compared with each other.
CheckReport Volume::check() {
    std::lock_guard lock(mutex_);
    CheckReport report;
    if (!open_) {
        report.problems.push_back("volume closed");
        return report;
    }
    if (fats_ == 2) {
        std::vector<uint8_t> first(fat_.size()), second(fat_.size());
        if (!device_.read(reserved_, fatSectors_, first.data()) ||
            !device_.read(reserved_ + fatSectors_, fatSectors_, second.data()))
            report.problems.push_back("FAT unreadable");
        else if (first != second)
            report.problems.push_back("the two FATs differ");
    }
    std::vector<std::string> owner(size_t{clusterCount_} + 2);
    walkTree(
        [&](const Entry& e, const std::string& path, const std::vector<uint32_t>& clusters,
            bool whole) {
            if (!whole) {
                report.problems.push_back("broken chain: " + path);
                return;
            }
            // The first path keeps the cluster, so if /a, /b and /c share cluster 9 the report
            // names /a with /b, and then /a with /c.
            for (uint32_t c : clusters) {
                if (!owner[c].empty())
                    report.problems.push_back("cluster " + std::to_string(c) + " in " +
                                              owner[c] + " and " + path);
                else
                    owner[c] = path;
            }
            if (e.directory()) return;
            // Rounds up to whole clusters: 5000 bytes in clusters of 2048 need 3. A file with 2 is
            // reported as a problem, while one with 4 adds 1 to clustersBeyondSize.
            const uint64_t need = (uint64_t{e.size} + clusterBytes_ - 1) / clusterBytes_;
            if (clusters.size() < need)
                report.problems.push_back("size " + std::to_string(e.size) + " beyond its " +
                                          std::to_string(clusters.size()) + " clusters: " + path);
            else
                report.clustersBeyondSize += static_cast<uint32_t>(clusters.size() - need);
        },
        [&](const std::string& problem) { report.problems.push_back(problem); });
    const uint32_t bad = fatBits_ == 12 ? 0xFF7 : 0xFFF7;
    for (uint32_t c = 2; c <= clusterCount_ + 1 && c < fatEntries_; ++c) {
        const uint32_t v = fatGet(fat_, c);
        // Counts clusters that are in use but were reached from no name. This takes in the chains
        // of files unlinked while still open, and also those of broken chains, which the visitor
        // leaves before claiming them.
        if (v != 0 && v != bad && owner[c].empty()) ++report.lostClusters;
    }
    return report;
}

}  // namespace velmorex::fat
