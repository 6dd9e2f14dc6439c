#pragma once
// A FAT12 or FAT16 volume on a sector device: folders, long names, files
// through handles, the volume label, free space and a check walk.
//
// Contract:
// - Paths are "/"-separated from the root ("" and "/" are the root); names
//   are UTF-8. Every call that can fail returns 0 (or a byte count) on
//   success and a negative errno value on failure:
//     ENOENT a component is missing; ENOTDIR a component is not a folder;
//     EISDIR / ENOTDIR the wrong kind of entry for the call; EEXIST the name
//     (or one equal to it without regard to case) is taken; ENOTEMPTY a
//     folder still holds entries; EINVAL a name FAT cannot hold, a folder
//     moved into itself, or a label with characters a label may not hold;
//     ENOSPC no free cluster or no room in the root folder (512 entries);
//     EFBIG beyond 4 GiB - 1 bytes; EROFS the volume was opened read-only;
//     EACCES a read-only file opened for writing; EBADF an unknown handle
//     or a write through a handle opened for reading; EIO a device failure
//     or a damaged file or folder (a bad chain, a size beyond its chain, a
//     folder that loops or starts where one of its ancestors does, a chain
//     that shares clusters with another entry's when it would be freed or
//     written). Damage stays where it is: it is never written to.
// - Every call is safe from several threads (one lock per volume).
// - Changes live in a bounded sector cache until flush() (or a full cache,
//   or close()). A flush writes data sectors first, then both FATs, then
//   folder sectors, and frees clusters only after the folder entries that
//   used them are gone. A file's size in its entry keeps up with its chain
//   whenever a flush can happen, and a rename writes the new name before it
//   removes the old one, so a completed flush leaves at most lost clusters
//   (for a moved entry whose two names lie in different sectors, also the
//   moment the two names share its chain), and a stop between two writes
//   of a flush at most a chain longer than its size besides. The library writes to nothing but its device and wipes
//   its cache when the volume closes.
// - While a volume is open for writing its boot sector carries the dirty
//   flag; a clean close clears it, unless the volume was dirty when it was
//   opened (lost clusters may remain) or damage was found while it was
//   served: then the flag stays for a checker to see.
// - Opened for writing with the dirty flag set, a volume settles what a
//   stopped move leaves: two file entries of the same size on one whole
//   chain that no other entry names keep only the first name met (a
//   notice names both); nothing is freed. Any other shared chain stays as
//   it is, refused as above.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/ports/ports.h"
#include "velmorex/driver/fat/names.h"
#include "velmorex/driver/fat/sector_cache.h"
#include "velmorex/driver/fat/sector_device.h"

namespace velmorex::fat {

// Why a device could not be opened as a volume.
enum class OpenFailure {
    None,
    // No FAT boot sector at all: no 55 AA ending or a sector size other
    // than 512 (what a container opened with a wrong password whose check
    // word happens to match decrypts to).
    NotFat,
    // A FAT boot sector this library cannot serve (see ReadBootSector).
    Unsupported,
    // The device failed to read the boot sector or the FAT, or to take the
    // dirty flag.
    DeviceError,
};

// The layout a boot sector describes, as this library serves it.
struct Geometry {
    int fatBits = 12;  // FAT12 below 4,087 clusters, else FAT16
    uint32_t sectorsPerCluster = 1;
    uint32_t reservedSectors = 1;
    uint32_t fats = 2;
    uint32_t fatSectors = 0;
    uint32_t rootEntries = 0;
    uint32_t totalSectors = 0;  // from the 16- or 32-bit field
    uint32_t rootStart = 0;
    uint32_t rootSectors = 0;
    uint32_t dataStart = 0;
    // (total - reserved - FATs - root) / sectors per cluster, as readers
    // derive it.
    uint32_t clusterCount = 0;
    uint32_t fatEntries = 0;  // entries the FAT sectors hold
    // Highest cluster number ever allocated: capped by the cluster count,
    // by what the FAT numbers and by 4,084 (FAT12) or 65,524 (FAT16).
    uint32_t maxAllocatable = 0;
};

// Checks a boot sector against a device of `deviceSectors` sectors: NotFat
// without 55 AA or with a sector size other than 512; Unsupported for
// sectors per cluster not a power of two up to 64, no reserved sector, other
// than one or two FATs, no root entries, no 16-bit FAT size (FAT32), a total
// beyond the device, or no cluster.
OpenFailure ReadBootSector(const uint8_t boot[kSectorBytes], uint32_t deviceSectors,
                           Geometry& out);

// Entry attributes.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrLongName = 0x0F;

// Largest file: 4 GiB - 1 bytes.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;

struct VolumeOptions {
    // Time stamps come from here (local time from its UTC offset); null
    // takes the system clock.
    const platform::ports::Clock* clock = nullptr;
    // Sectors the cache holds before it flushes (at least 64).
    size_t cacheSectors = 2048;
    bool writable = true;
    // How bytes above 0x7F in short names are read.
    CodePageHigh shortNameCodePage = kCodePage850;
    // Notices (a volume found dirty); may be empty.
    std::function<void(const std::string&)> log;
};

struct NodeInfo {
    std::string name;
    bool directory = false;
    uint32_t size = 0;
    uint8_t attributes = 0;
    std::chrono::system_clock::time_point modified;
    std::chrono::system_clock::time_point created;
    std::chrono::system_clock::time_point accessed;  // the day only
};

struct SpaceInfo {
    uint32_t clusterBytes = 0;
    uint32_t totalClusters = 0;  // the clusters this library allocates
    uint32_t freeClusters = 0;
};

struct CheckReport {
    // Cross-linked clusters, sizes that do not fit their chains, broken
    // chains, folders that loop, FAT copies that differ.
    std::vector<std::string> problems;
    // Clusters in use that no file or folder owns.
    uint32_t lostClusters = 0;
    // Clusters chained to a file beyond what its size needs (what a stop
    // between linking new clusters and writing the new size leaves).
    uint32_t clustersBeyondSize = 0;
};

enum class Match { Exact, IgnoreCase };

using Handle = uint64_t;

class Volume {
  public:
    // Opens the volume on `device` (which must outlive it); null with
    // `failure` set when the boot sector is refused or unreadable.
    static std::unique_ptr<Volume> Open(SectorDevice& device, const VolumeOptions& options,
                                        OpenFailure* failure = nullptr);
    ~Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // Flushes, clears the dirty flag (see above) and wipes the cache;
    // handles still open are closed. Later calls fail with EIO. Also done by
    // the destructor.
    int close();

    int fatBits() const { return fatBits_; }  // 12 or 16
    // The cluster count derived from the boot sector.
    uint32_t clusterCount() const { return clusterCount_; }
    // How many of them the library will allocate (capped by what the FAT
    // numbers and by 4,084 or 65,524).
    uint32_t allocatableClusters() const { return maxAllocatable_ - 1; }
    uint32_t clusterBytes() const { return clusterBytes_; }
    bool wasDirty() const { return wasDirty_; }

    int stat(std::string_view path, NodeInfo& out, Match match = Match::Exact);
    // The entries of a folder without "." and "..", in folder order; an
    // entry whose name no path can name (a damaged name holding "/", an
    // unpaired surrogate) is left out, as lookups cannot find it either.
    int list(std::string_view path, std::vector<NodeInfo>& out);
    int makeDirectory(std::string_view path);
    int removeDirectory(std::string_view path);
    int unlink(std::string_view path);
    // Moves an entry; an existing target file or empty folder is replaced
    // unless `replace` is false (EEXIST). A change of case only is allowed.
    int rename(std::string_view from, std::string_view to, bool replace = true);
    // The read-only attribute, the one writable mode bit.
    int setReadOnly(std::string_view path, bool readOnly);
    int truncate(std::string_view path, uint64_t size);
    // Sets the time of the last change and the day of the last access where
    // given (FAT keeps the change time to two seconds and the access day
    // alone). The root folder has no entry that keeps times: accepted and
    // kept nowhere.
    int setTimes(std::string_view path,
                 std::optional<std::chrono::system_clock::time_point> modified,
                 std::optional<std::chrono::system_clock::time_point> accessed);

    // A new empty file, opened for writing (EEXIST when the name is taken).
    int create(std::string_view path, Handle& out);
    int open(std::string_view path, bool writable, Handle& out, Match match = Match::Exact);
    // Bytes read, 0 at the end, or a negative errno.
    ssize_t read(Handle handle, uint64_t offset, void* buffer, size_t size);
    // Bytes placed (fewer when the volume runs full), or a negative errno.
    // A write beyond the end fills the gap with zeros.
    ssize_t write(Handle handle, uint64_t offset, const void* data, size_t size);
    int truncate(Handle handle, uint64_t size);
    int stat(Handle handle, NodeInfo& out);
    // A handle follows its file through renames; a file removed while open
    // keeps its clusters until its last handle is released.
    int release(Handle handle);

    // Writes every change to the device and flushes it.
    int flush();

    // The root folder's volume-label entry; empty without one.
    std::string label();
    // Upper-cased, at most 11 bytes, A-Z, 0-9, blank and ! # $ % & ' ( ) -
    // @ ^ _ ` { } ~; written to the root entry and the boot sector. Empty
    // removes the entry and writes "NO NAME".
    int setLabel(std::string_view label);

    SpaceInfo space();
    // A read-only walk of the whole volume as it stands on the device.
    CheckReport check();

  private:
    struct Entry;
    struct Dir;
    struct Node;

    // What a call does to the volume.
    enum class Access { Look, Change };

    Volume(SectorDevice& device, const VolumeOptions& options);
    OpenFailure mount();
    // The guard of every public call: EIO once the volume is closed, EROFS
    // for a change to a volume opened read-only.
    int ready(Access access) const;
    // On a volume found dirty: the two names an interrupted move left on
    // one file become one (see the contract).
    int settleInterruptedMoves();

    // Sectors.
    void trimCache();
    int flushLocked();
    int writeFatImage(const std::vector<uint8_t>& image);
    void wipeCache();

    // FAT.
    uint32_t fatGet(const std::vector<uint8_t>& image, uint32_t cluster) const;
    void fatSet(std::vector<uint8_t>& image, uint32_t cluster, uint32_t value) const;
    bool isEnd(uint32_t value) const;
    uint32_t endMark() const { return fatBits_ == 12 ? 0xFFF : 0xFFFF; }
    int chain(uint32_t first, std::vector<uint32_t>& out) const;
    uint32_t allocateCluster();
    void releaseChain(const std::vector<uint32_t>& clusters);
    uint32_t clusterSector(uint32_t cluster) const;

    // Folders.
    int openDir(uint32_t firstCluster, Dir& out);
    uint8_t* slot(Dir& dir, uint32_t index, bool forWrite);
    int readEntries(Dir& dir, std::vector<Entry>& out);
    // The entry named `name`: the first of that very name, else with
    // IgnoreCase the first equal to it without regard to case; null if none.
    static const Entry* findName(const std::vector<Entry>& entries, const std::u16string& name,
                                 Match match);
    int resolve(std::string_view path, Match match, Dir& parent, Entry& entry,
                std::u16string* lastName, std::vector<uint32_t>* ancestors = nullptr);
    int resolveParent(std::string_view path, Dir& parent, std::u16string& name,
                      std::vector<uint32_t>* ancestors = nullptr);
    int reserveSlots(Dir& dir, const std::vector<Entry>& entries, uint32_t count,
                     uint32_t& start);
    // `known`: the folder's entries when the caller has just read them.
    int addEntry(Dir& dir, const std::u16string& name, const Entry& model, Entry* placed,
                 const std::vector<Entry>* known = nullptr);
    void removeSlots(Dir& dir, const Entry& entry);
    // True when both entries' slots all lie in one and the same sector.
    bool slotsInOneSector(const Dir& a, const Entry& first, const Dir& b,
                          const Entry& second) const;
    int writeEntryFields(const Entry& entry);
    int dirEmpty(uint32_t firstCluster, bool& empty);

    // Files.
    std::shared_ptr<Node> nodeFor(const Entry& entry);
    int nodeChain(Node& node);
    int writeNode(Node& node, uint64_t offset, const uint8_t* data, size_t size, size_t& placed);
    int truncateNode(Node& node, uint64_t size);
    // Raises the size in the file's entry to `size` (bytes already placed).
    int recordSize(Node& node, uint64_t size);
    int updateNodeEntry(Node& node, bool modified);
    void forget(const Entry& entry);

    // Cross-linked chains: before a chain is freed or written, no other
    // entry may name one of its clusters; otherwise EIO, a log line, and
    // the volume keeps its dirty flag.
    using TreeVisit = std::function<void(const Entry&, const std::string& path,
                                         const std::vector<uint32_t>& clusters, bool whole)>;
    // Every entry of the folder tree with its chain (`whole` false: the
    // part before the chain broke); each folder once.
    void walkTree(const TreeVisit& visit, const std::function<void(const std::string&)>& problem);
    bool sharesClusters(const std::vector<uint32_t>& clusters);
    int refuseShared(const std::u16string& name);
    int checkOwnership(Node& node);
    int checkOwnership(const Entry& entry);

    NodeInfo info(const Entry& entry) const;
    void stampNow(uint16_t& date, uint16_t& time, uint8_t* tenths) const;
    void stampAt(std::chrono::system_clock::time_point when, uint16_t& date, uint16_t& time,
                 uint8_t* tenths) const;
    std::chrono::system_clock::time_point decodeTime(uint16_t date, uint16_t time) const;
    void writeBootLabel(const uint8_t label[11]);
    int setDirtyFlag(bool dirty);

    SectorDevice& device_;
    VolumeOptions options_;
    const platform::ports::Clock& clock_;
    std::mutex mutex_;
    bool open_ = false;

    int fatBits_ = 12;
    uint32_t reserved_ = 1;
    uint32_t fats_ = 2;
    uint32_t fatSectors_ = 0;
    uint32_t rootEntries_ = 0;
    uint32_t rootStart_ = 0;
    uint32_t rootSectors_ = 0;
    uint32_t dataStart_ = 0;
    uint32_t sectorsPerCluster_ = 1;
    uint32_t clusterBytes_ = 512;
    uint32_t clusterCount_ = 0;
    uint32_t fatEntries_ = 0;
    uint32_t maxAllocatable_ = 0;  // highest cluster number handed out
    bool wasDirty_ = false;
    bool damaged_ = false;  // found while served: the dirty flag stays
    bool loggedUnreachable_ = false;
    // Per cluster, how many entries name it (2: two or more); built on the
    // first need.
    std::vector<uint8_t> shared_;
    uint32_t nextFree_ = 2;

    std::vector<uint8_t> fat_;      // as it is now
    std::vector<uint8_t> fatDisk_;  // as the device holds it

    SectorCache cache_;

    std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<Node>> nodes_;
    std::map<Handle, std::pair<std::shared_ptr<Node>, bool>> handles_;
    Handle nextHandle_ = 1;
};

}  // namespace velmorex::fat
