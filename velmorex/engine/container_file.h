#pragma once
// Writing a new container file and opening an existing one for its sectors.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "velmorex/engine/cipher_workers.h"
#include "velmorex/engine/fat_format.h"
#include "velmorex/engine/sector_cipher.h"
#include "velmorex/engine/volume_header.h"

namespace velmorex {

constexpr uint64_t kMinContainerSize = 19456;        // 19 KB: N = 37, one cluster at least
constexpr uint64_t kMaxContainerSize = 2147483648u;  // 2 GB

// Results of CreateVolumeFile.
constexpr int kCreateOk = 0;
constexpr int kCreateFileError = 1;  // errno tells why
constexpr int kCreateOutOfMemory = 2;
constexpr int kCreateRefused = 3;  // size, name, password or cipher out of range (EINVAL)

struct CreationProgress {
    // Range of the progress bar (0 to upper) and the amount of one step.
    std::function<void(uint32_t upper, uint32_t step)> setRange;
    // One step; returning false stops the creation (it is being cancelled).
    std::function<bool()> step;
};

// Writes a new container of `sizeBytes` bytes at `path`: header, then the
// empty encrypted FAT volume. The record arrives with its volume name. The
// file is written under a temporary name in the same folder and renamed over
// `path` only when complete, so a failed or cancelled creation leaves no file
// behind (and an existing file untouched). errno describes a failure.
int CreateVolumeFile(const std::filesystem::path& path, int deviceFlag, uint64_t sizeBytes,
                     uint32_t volumeType, const std::string& password, uint16_t cipherId,
                     uint16_t hashId, FormatRecord& record, const CreationProgress& progress);

// Writes header and volume to an open file in 65,536-byte pieces,
// each sector encrypted under its number. 0 on success, 1 on failure.
int WriteFatVolume(const FormatRecord& record, int fd, const CipherContext& context,
                   const std::function<bool()>& step);

// An existing container opened with its password; sectors are read and
// written decrypted, numbered as in the file (1 = the volume's boot sector).
class ContainerVolume {
  public:
    // Open results, numbered like the driver's status codes.
    enum class OpenResult {
        Ok = 0,
        WrongPassword = 3,  // the check word differs
        NotContainer = 4,   // "Container corrupted or not container file"
        ReadError = 15,     // the file failed to read (errno tells why)
        FileNotOpened = 35,  // missing, not allowed, or not a regular file
        NotFatVolume = 36,  // the check word fits, the boot sector does not
    };
    enum class Access { ReadOnly, ReadWrite, WriteIfAllowed };
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileId&) const = default;
    };

    ContainerVolume() = default;
    ~ContainerVolume();
    ContainerVolume(const ContainerVolume&) = delete;
    ContainerVolume& operator=(const ContainerVolume&) = delete;

    // openFile() and then unlock(). A password is right when its check word
    // matches (else WrongPassword) and the boot sector it decrypts ends in
    // 55 AA (else NotFatVolume).
    OpenResult open(const std::filesystem::path& path, const std::string& password,
                    bool writable = false);
    // Step one: opens the file without blocking (a FIFO or a device never
    // waits for a peer); only a regular file is accepted, else
    // FileNotOpened with errno set. WriteIfAllowed falls back to reading
    // when the file may not be written (readOnly() tells).
    OpenResult openFile(const std::filesystem::path& path, Access access);
    // Step two, on the file of step one: header, key derivation, check word
    // and boot sector. Any failure closes the file.
    OpenResult unlock(const std::string& password);
    // Closes the file and wipes the key schedule.
    void close();

    bool readOnly() const { return readOnly_; }
    // Device and inode of the open file.
    FileId fileId() const { return fileId_; }
    // An exclusive advisory lock on the open file, taken without waiting;
    // false when another open file holds one. It lasts until close().
    bool lockExclusive();

    const VolumeHeader& header() const { return header_; }
    // N: the volume sectors behind the header.
    uint32_t sectorCount() const { return sectorCount_; }
    bool readSector(uint32_t number, uint8_t out[kSectorSize]) const;
    bool writeSector(uint32_t number, const uint8_t in[kSectorSize]);
    // Runs of `count` sectors from `first`; false when the run does not lie
    // within sectors 1 to N or the file fails (errno tells why).
    bool readSectors(uint32_t first, uint32_t count, uint8_t* out) const;
    bool writeSectors(uint32_t first, uint32_t count, const uint8_t* in);
    // Makes the completed writes durable (fdatasync).
    bool flush();

  private:
    OpenResult unlockFile(const std::string& password);

    int fd_ = -1;
    bool readOnly_ = false;
    FileId fileId_;
    uint32_t sectorCount_ = 0;
    VolumeHeader header_;
    CipherContextPtr context_;
    // Share the ciphering of long runs (reads are const).
    mutable CipherWorkers workers_;
};

}  // namespace velmorex
