/*
 * Fits an empty FAT12 or FAT16 volume into a given number of sectors and then produces those
 * sectors in order. FormatComputeLayout has to run first, because BuildBootSector and
 * EmitFatVolume take the geometry, FAT size and type from the FormatRecord it fills. It starts
 * from closed formulas and corrects them against the cluster count a reader would derive from the
 * boot sector. EmitFatVolume writes up to N even where the boot sector states a smaller total, and
 * stops at the first failure of the sink or the step callback.
 */
#include "velmorex/engine/fat_format.h"

#include <cstring>

#include "platform/bytes/byte_order.h"

using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

namespace velmorex {

namespace {

constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr size_t kLabelBytes = 11;
constexpr size_t kDirEntryBytes = 32;
constexpr size_t kDirEntryAttributes = 11;

// The layout's fixed values: a hard disk's media descriptor and a
// 512-entry root directory.
constexpr uint32_t kFirstHeads = 2;
constexpr uint32_t kSectorsPerTrackLimit = 65536;  // more heads until the count fits 16 bits
constexpr uint32_t kHardDiskMedia = 0xF8;
constexpr uint32_t kRootEntries = 512;
constexpr uint32_t kNumberOfFats = 2;

// Boot sector fields (offsets in bytes).
constexpr uint8_t kJump[3] = {0xEB, 0x3C, 0x90};
constexpr size_t kOemName = 3;
constexpr size_t kBytesPerSectorField = 11;
constexpr size_t kSectorsPerClusterField = 13;
constexpr size_t kReservedSectorsField = 14;
constexpr size_t kNumberOfFatsField = 16;
constexpr size_t kRootEntriesField = 17;
constexpr size_t kTotalSectors16Field = 19;
constexpr size_t kMediaField = 21;
constexpr size_t kSectorsPerFatField = 22;
constexpr size_t kSectorsPerTrackField = 24;
constexpr size_t kHeadsField = 26;
constexpr size_t kHiddenSectorsField = 28;
constexpr size_t kTotalSectors32Field = 32;
constexpr size_t kDriveNumberField = 36;
constexpr size_t kExtendedSignatureField = 38;
constexpr uint8_t kExtendedSignature = 0x29;
constexpr size_t kSerialNumberField = 39;
constexpr size_t kLabelField = 43;
constexpr size_t kFileSystemTypeField = 54;
constexpr size_t kFileSystemTypeBytes = 8;
// The largest sector count that the 16-bit total holds.
constexpr uint32_t kMaxTotalSectors16 = 65535;

// Gives only a starting size. FormatComputeLayout doubles it when FAT16 would overflow: N = 67,999
// starts at 1 but yields 67,438 clusters, above 65,524, and so ends at 2.
uint32_t SectorsPerClusterFor(uint32_t n) {
    if (n >= 2098000) return 64;
    if (n >= 1050000) return 32;
    if (n >= 526000) return 16;
    if (n >= 264000) return 8;
    if (n >= 132000) return 4;
    if (n >= 68000) return 2;
    return 1;
}

constexpr uint32_t kMaxSectorsPerCluster = 64;

// Two entries are added because cluster numbers start at 2. A FAT12 entry takes one and a half
// bytes, so 4,084 clusters need 4,086 entries, 6,129 bytes and 12 sectors.
uint32_t FatSectorsNeeded(uint32_t fatType, uint32_t clusters) {
    const uint64_t entries = uint64_t{clusters} + 2;
    const uint64_t bytes = fatType == 12 ? (entries * 3 + 1) / 2 : entries * 2;
    return static_cast<uint32_t>((bytes + kSectorSize - 1) / kSectorSize);
}

// The 11-byte label: the volume name padded with blanks, or "NO NAME" for
// an empty name (readers take eleven blanks for a damaged label).
void VolumeLabel(const FormatRecord& r, uint8_t* label) {
    const std::string& name = r.volumeName.empty() ? std::string("NO NAME") : r.volumeName;
    std::memset(label, ' ', kLabelBytes);
    std::memcpy(label, name.data(), name.size() < kLabelBytes ? name.size() : kLabelBytes);
}

}  // namespace

void FormatComputeLayout(FormatRecord& r, uint32_t serialNumber) {
    const uint32_t n = r.totalSectors;
    // N = 200,000 passes over 2 heads, since 100,000 does not fit 16 bits, and settles on 4 heads
    // with 50,000 sectors per track.
    r.heads = kFirstHeads;
    while (n / r.heads >= kSectorsPerTrackLimit) r.heads *= 2;
    r.sectorsPerTrack = n / r.heads;
    r.bytesPerSector = kSectorSize;
    r.numberOfFats = kNumberOfFats;
    r.serialNumber = serialNumber;
    r.mediaDescriptor = kHardDiskMedia;
    r.rootEntries = kRootEntries;
    r.rootDirSize = r.rootEntries * kDirEntryBytes;

    const uint64_t a = n - (r.rootDirSize + 513) / 512 - 1;  // N - 34
    const uint32_t fixedSectors = 1 + kRootDirSectors;
    uint32_t spc = SectorsPerClusterFor(n);
    for (;;) {
        // A cluster costs its data plus 3 bytes for its two FAT12 entries, or 4 bytes for the two
        // FAT16 entries below.
        uint32_t clusters = static_cast<uint32_t>(a * 512 / (spc * 512 + 3));
        uint32_t fat = static_cast<uint32_t>(((3 * uint64_t{clusters} + 1) / 2 + 513) / 512);
        uint32_t type = 12;
        if (clusters > 4086) {
            type = 16;
            clusters = static_cast<uint32_t>(a * 512 / (spc * 512 + 4));
            fat = static_cast<uint32_t>((2 * uint64_t{clusters} + 513) / 512);
        }
        // Check the result as a reader sees it and mend what it would reject.
        uint32_t bootTotal = n;
        bool mended = false;
        bool nextClusterSize = false;
        for (;;) {
            // A reader knows only the total, the FAT size and the cluster size, so its count comes
            // from this division. N = 4,160 shows the mending: the formulas give FAT16 with 16 FAT
            // sectors, the reader finds 4,095 clusters, these need 17 sectors, and with 17 the
            // count drops to 4,093.
            const uint32_t implied = (bootTotal - fixedSectors - 2 * fat) / spc;
            if (type == 16 && implied > kMaxFat16Clusters) {
                if (spc < kMaxSectorsPerCluster) {
                    nextClusterSize = true;
                    break;
                }
                // The largest total that still divides to 65,524 clusters; one more sector would
                // make 65,525.
                bootTotal = fixedSectors + 2 * fat + (kMaxFat16Clusters + 1) * spc - 1;
            } else if (type == 16 && implied < kMinFat16Clusters) {
                type = 12;
            } else if (type == 12 && implied > kMaxFat12Clusters) {
                // N = 4,150 arrives here from FAT16 with 4,085 clusters; the total becomes 4,149,
                // which leaves 4,084. The FAT keeps its 16 sectors although FAT12 needs only 12.
                bootTotal = fixedSectors + 2 * fat + (kMaxFat12Clusters + 1) * spc - 1;
            } else if (fat < FatSectorsNeeded(type, implied)) {
                fat = FatSectorsNeeded(type, implied);
            } else {
                // After mending, the formula's count may no longer fit, so the reader's count is
                // recorded.
                if (mended) clusters = implied;
                break;
            }
            mended = true;
        }
        if (nextClusterSize) {
            // Starting over discards the FAT size and total of this round, which belonged to the
            // smaller clusters.
            spc *= 2;
            continue;
        }
        r.sectorsPerCluster = spc;
        r.clusterCount = clusters;
        r.fatType = type;
        r.sectorsPerFat = fat;
        // One of the two totals is zero, which bootTotalSectors() relies on to pick the other.
        if (bootTotal <= kMaxTotalSectors16) {
            r.totalSectors16 = bootTotal;
            r.totalSectors32 = 0;
        } else {
            r.totalSectors16 = 0;
            r.totalSectors32 = bootTotal;
        }
        return;
    }
}

bool ShortNameCharacter(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
    // The zero test is needed because strchr also finds the terminating null, and the range test
    // because the cast drops high bits: U+0124 would pass as '$'.
    return c < 0x80 && c != 0 && std::strchr("$%'-_@~`!(){}^#&", static_cast<char>(c)) != nullptr;
}

bool VolumeNameCharacter(char c) {
    if (c >= 'a' && c <= 'z') return true;
    return c == ' ' || ShortNameCharacter(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

void BuildBootSector(const FormatRecord& r, uint8_t s[kSectorSize]) {
    std::memset(s, 0, kSectorSize);
    std::memcpy(s, kJump, sizeof kJump);
    std::memcpy(s + kOemName, "vx  ", 4);  // then four zero bytes
    PutLe16(s + kBytesPerSectorField, static_cast<uint16_t>(r.bytesPerSector));
    s[kSectorsPerClusterField] = static_cast<uint8_t>(r.sectorsPerCluster);
    PutLe16(s + kReservedSectorsField, 1);  // the boot sector
    s[kNumberOfFatsField] = static_cast<uint8_t>(r.numberOfFats);
    PutLe16(s + kRootEntriesField, static_cast<uint16_t>(r.rootEntries));
    PutLe16(s + kTotalSectors16Field, static_cast<uint16_t>(r.totalSectors16));
    s[kMediaField] = static_cast<uint8_t>(r.mediaDescriptor);
    PutLe16(s + kSectorsPerFatField, static_cast<uint16_t>(r.sectorsPerFat));
    PutLe16(s + kSectorsPerTrackField, static_cast<uint16_t>(r.sectorsPerTrack));
    PutLe16(s + kHeadsField, static_cast<uint16_t>(r.heads));
    PutLe32(s + kHiddenSectorsField, 0);
    PutLe32(s + kTotalSectors32Field, r.totalSectors32);
    s[kDriveNumberField] = 0;
    s[kDriveNumberField + 1] = 0;  // reserved
    s[kExtendedSignatureField] = kExtendedSignature;
    PutLe32(s + kSerialNumberField, r.serialNumber);
    VolumeLabel(r, s + kLabelField);
    std::memcpy(s + kFileSystemTypeField, r.fatType == 16 ? "FAT16   " : "FAT12   ",
                kFileSystemTypeBytes);
    s[kBootSignatureOffset] = kBootSignature0;
    s[kBootSignatureOffset + 1] = kBootSignature1;
}

bool EmitFatVolume(const FormatRecord& r, VolumeSectorSink& sink,
                   const std::function<bool()>& step) {
    uint8_t sector[kSectorSize];
    BuildBootSector(r, sector);
    if (!sink.writeSector(sector)) return false;
    for (uint32_t copy = 0; copy < r.numberOfFats; ++copy) {
        for (uint32_t i = 0; i < r.sectorsPerFat; ++i) {
            // The buffer is rebuilt for each sector because the sink may have encrypted it in
            // place.
            std::memset(sector, 0, sizeof sector);
            if (i == 0) {
                sector[0] = static_cast<uint8_t>(r.mediaDescriptor);
                // The rest of the first two entries: all bits set.
                sector[1] = 0xFF;
                sector[2] = 0xFF;
                // Two FAT12 entries fill three bytes, two FAT16 entries four.
                if (r.fatType == 16) sector[3] = 0xFF;
            }
            if (!sink.writeSector(sector)) return false;
        }
    }
    for (uint32_t i = 0; i < kRootDirSectors; ++i) {
        std::memset(sector, 0, sizeof sector);
        // An empty name leaves the root directory without an entry, while the boot sector still
        // says NO NAME.
        if (i == 0 && !r.volumeName.empty()) {
            // The label again as the root directory's volume-label entry,
            // where readers look for it.
            VolumeLabel(r, sector);
            sector[kDirEntryAttributes] = kAttrVolumeLabel;
        }
        if (!sink.writeSector(sector)) return false;
    }
    for (uint32_t left = r.dataSectors(); left > 0;) {
        --left;
        std::memset(sector, 0, sizeof sector);
        if (!sink.writeSector(sector)) return false;
        // The test follows the decrement, so D = 250 calls step after 50, 150 and 250 sectors, the
        // last one included.
        if (left % 100 == 0 && step && !step()) return false;
    }
    return true;
}

}  // namespace velmorex
