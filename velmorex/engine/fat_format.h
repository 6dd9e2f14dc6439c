#pragma once
// Layout and sectors of the empty FAT12/FAT16 volume inside a new container.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "velmorex/engine/volume_header.h"

namespace velmorex {

// Largest cluster counts that readers take for FAT12 and FAT16. Counts of
// 4,085 and 4,086 are read differently by different systems and are avoided.
constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMinFat16Clusters = 4087;
constexpr uint32_t kMaxFat16Clusters = 65524;
constexpr uint32_t kRootDirSectors = 32;
// Every boot sector ends in 55 AA.
constexpr size_t kBootSignatureOffset = 510;
constexpr uint8_t kBootSignature0 = 0x55;
constexpr uint8_t kBootSignature1 = 0xAA;

struct FormatRecord {
    std::string volumeName;     // at most 11 characters
    uint32_t totalSectors = 0;  // N: sectors of the volume in the file
    uint32_t clusterCount = 0;
    uint32_t rootDirSize = 16384;
    uint32_t fatType = 12;  // 12 or 16
    uint32_t numberOfFats = 2;
    uint32_t serialNumber = 0;
    uint32_t mediaDescriptor = 0xF8;
    uint32_t sectorsPerCluster = 1;
    uint32_t sectorsPerFat = 0;  // F
    uint32_t rootEntries = 512;
    uint32_t bytesPerSector = 512;
    uint32_t totalSectors16 = 0;  // boot sector's 16-bit total (N < 65,536)
    uint32_t totalSectors32 = 0;  // boot sector's 32-bit total
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
    uint8_t header[kHeaderSize] = {};

    // The total the boot sector states; at most N.
    uint32_t bootTotalSectors() const { return totalSectors16 ? totalSectors16 : totalSectors32; }
    // D: the sectors after the boot sector, FATs and root directory up to N.
    uint32_t dataSectors() const {
        return totalSectors - 1 - kRootDirSectors - numberOfFats * sectorsPerFat;
    }
    // The clusters a reader derives from the boot sector.
    uint32_t readerClusters() const {
        return (bootTotalSectors() - 1 - kRootDirSectors - numberOfFats * sectorsPerFat) /
               sectorsPerCluster;
    }
};

// Fills the layout fields from N (which must be at least 37) and the serial
// number. Where the plain formulas would give a volume readers reject, the
// FAT grows until it holds every cluster, the boot sector's total shrinks
// (the file keeps its length) or the next cluster size is taken; the type is
// FAT12 for at most 4,084 clusters and FAT16 from 4,087 to 65,524.
void FormatComputeLayout(FormatRecord& record, uint32_t serialNumber);

// The characters of a short name and of a volume label: A-Z, 0-9 and
// $ % ' - _ @ ~ ` ! ( ) { } ^ # &. Lower-case letters are taken once upper-cased.
bool ShortNameCharacter(char16_t c);
// A character the new-container wizard's name may hold: the blank, a
// short-name character, or a lower-case letter (kept as typed).
bool VolumeNameCharacter(char c);

// The boot sector of the record.
void BuildBootSector(const FormatRecord& record, uint8_t sector[kSectorSize]);

// Receives the plain volume sectors in order, from sector 1 on; may change
// the buffer (it encrypts in place).
class VolumeSectorSink {
  public:
    virtual ~VolumeSectorSink() = default;
    virtual bool writeSector(uint8_t sector[kSectorSize]) = 0;
};

// Emits every sector of the empty volume: boot sector, two FATs, root
// directory (holding only the volume label) and D data sectors. `step` is called each time the
// count of data sectors still to write is a multiple of 100; returning false stops. Returns false
// when the sink or `step` failed.
bool EmitFatVolume(const FormatRecord& record, VolumeSectorSink& sink,
                   const std::function<bool()>& step);

}  // namespace velmorex
