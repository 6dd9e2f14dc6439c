/*
 * Writes new container files and gives access to the sectors of existing ones. CreateVolumeFile
 * locks the target, builds the header and has WriteFatVolume send the volume through an
 * EncryptingSink into a temporary file, which replaces the target at the end. ContainerVolume
 * works on a finished file: openFile gets the descriptor, unlock turns the password into context_,
 * and only then do the sector calls accept a number. Both sides count sectors from 1, the first
 * one behind the header, and cipher each under its number, so their numbering must stay in step.
 */
#include "velmorex/engine/container_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "platform/files/full_io.h"
#include "platform/files/save_file.h"

namespace velmorex {

namespace {

// The most that one write is asked to take; a batch holds 16 times as much, 1,048,576 bytes.
constexpr size_t kWriteBufferSize = 65536;

// write may take fewer bytes than asked, so the loop goes on from where it stopped, and a call
// broken off by a signal is repeated. On failure errno is the one write left.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

// Encrypts each sector under the running sector counter and writes the
// volume in 65,536-byte pieces. Sectors are gathered into a batch of
// several pieces, which is enciphered on several threads while the pieces
// already done are written, in order.
class EncryptingSink : public VolumeSectorSink {
  public:
    static constexpr size_t kBatchSize = 16 * kWriteBufferSize;

    EncryptingSink(int fd, const CipherContext& context, uint8_t* batch)
        : fd_(fd), context_(context), batch_(batch) {}

    // The sector is copied, so the caller may reuse its buffer at once. There is room for it,
    // because the call that fills the batch also flushes it.
    bool writeSector(uint8_t sector[kSectorSize]) override {
        std::memcpy(batch_ + used_, sector, kSectorSize);
        used_ += kSectorSize;
        if (used_ == kBatchSize) return flush();
        return true;
    }
    // Enciphers and writes what has been gathered, be it a full batch, part of one or nothing. It
    // must be called once more after the last sector, or the tail stays unwritten. counter_ moves
    // on by the sectors of the batch: after a first batch of 3 it is 4, the number of the next
    // sector.
    bool flush() {
        const uint32_t count = static_cast<uint32_t>(used_ / kSectorSize);
        constexpr uint32_t kPiece = kWriteBufferSize / kSectorSize;
        const bool ok = workers_.encrypt(
            context_, batch_, counter_, count, kPiece, {}, [&](uint32_t at, uint32_t n) {
                // The range handed over may span several pieces; it is cut so that no single write
                // exceeds kWriteBufferSize.
                for (uint32_t k = at; k < at + n; k += kPiece) {
                    const uint32_t m = std::min(kPiece, at + n - k);
                    if (!WriteAll(fd_, batch_ + size_t{k} * kSectorSize, size_t{m} * kSectorSize))
                        return false;
                }
                return true;
            });
        counter_ += count;
        used_ = 0;
        return ok;
    }

  private:
    int fd_;
    const CipherContext& context_;
    uint8_t* batch_;
    size_t used_ = 0;
    // Starts at 1 because the reading side deciphers the first sector behind the header under that
    // number.
    uint32_t counter_ = 1;
    CipherWorkers workers_;
};

}  // namespace

// Returns 0 when all is written, otherwise 1. The writes are sequential, so fd must stand at the
// start of the file; the header goes out first and bypasses the sink.
int WriteFatVolume(const FormatRecord& record, int fd, const CipherContext& context,
                   const std::function<bool()>& step) {
    if (!WriteAll(fd, record.header, kHeaderSize)) return 1;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[EncryptingSink::kBatchSize]);
    if (!buffer) {
        // The nothrow form reports failure by a null pointer, so errno is set here for the callers
        // that pass it on.
        errno = ENOMEM;
        return 1;
    }
    EncryptingSink sink(fd, context, buffer.get());
    const bool ok = EmitFatVolume(record, sink, [&] {
        if (step && !step()) {
            // No system call failed here, so without this errno would hold some older value. An
            // empty step counts as consent to go on.
            errno = ECANCELED;
            return false;
        }
        return true;
    });
    if (!ok || !sink.flush()) return 1;
    return 0;
}

namespace {

// The advisory lock of an existing target, held for the object's life.
class TargetLock {
  public:
    explicit TargetLock(const std::filesystem::path& path) {
        // A read-only descriptor is enough for flock. Without O_CLOEXEC a program started
        // meanwhile would inherit the descriptor and keep the lock alive with it.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return;  // no file to protect (or none we may read)
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            // Any failure other than an interrupting signal counts as busy, so in doubt the target
            // is left alone.
            busy_ = true;
            break;
        }
    }
    ~TargetLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;
    bool busy() const { return busy_; }

  private:
    int fd_ = -1;
    bool busy_ = false;
};

}  // namespace

int CreateVolumeFile(const std::filesystem::path& path, int deviceFlag, uint64_t sizeBytes,
                     uint32_t volumeType, const std::string& password, uint16_t cipherId,
                     uint16_t hashId, FormatRecord& record, const CreationProgress& progress) {
    // The request is checked before the target is touched, so a refused one leaves an existing
    // file as it was.
    if (deviceFlag != 0 || volumeType != kVolumeTypeContainer || sizeBytes < kMinContainerSize ||
        sizeBytes > kMaxContainerSize || password.size() > kMaxPasswordLength ||
        record.volumeName.size() > kMaxVolumeNameLength || CipherKeyLength(cipherId) == 0) {
        errno = EINVAL;
        return kCreateRefused;
    }

    // A container that exists may be mounted: the volume service holds the
    // advisory lock of every mounted container. The creation takes it without
    // waiting and keeps it until the new file has been renamed over the old
    // one, so a mounted volume never goes on writing into a nameless file.
    const TargetLock lock(path);
    if (lock.busy()) {
        errno = EBUSY;
        return kCreateFileError;
    }

    // A temporary file beside the target, renamed over it when complete.
    platform::files::SaveFile out(path);
    if (!out.open()) {
        errno = out.error().value();
        return kCreateFileError;
    }
    // Discarding the temporary file may change errno, so the cause is kept aside and put back for
    // the caller.
    auto fail = [&](int result) {
        const int saved = errno;
        out.discard();
        errno = saved;
        return result;
    };

    // One sector is taken off for the header and a partial one at the end is dropped: a size of
    // 1,000 and a half sectors gives 999.
    record.totalSectors = static_cast<uint32_t>((sizeBytes - kSectorSize) / kSectorSize);
    FormatComputeLayout(record, static_cast<uint32_t>(std::time(nullptr)));
    if (progress.setRange) progress.setRange(record.dataSectors(), 100);

    CipherContextPtr context;
    // Fills record.header and context together; WriteFatVolume needs both, so this has to come
    // first.
    if (BuildVolumeHeader(record.volumeName, record.header, volumeType, cipherId,
                          reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                          hashId, context) != kHeaderOk) {
        errno = ENOMEM;
        return fail(kCreateOutOfMemory);
    }
    const int written = WriteFatVolume(record, out.handle(), *context, progress.step);
    context.reset();
    if (written != 0) return fail(kCreateFileError);
    // Only the commit puts the new file in the place of the old one; a failure before it leaves
    // the old container standing.
    if (!out.commit()) {
        errno = out.error().value();
        return kCreateFileError;
    }
    return kCreateOk;
}

// --- Reading -----------------------------------------------------------------

ContainerVolume::~ContainerVolume() {
    close();
}

// Returns to the state before openFile and may be called repeatedly. With fd_ at -1 and
// sectorCount_ at 0 the sector calls refuse every number. Closing the descriptor also gives up a
// lock taken by lockExclusive.
void ContainerVolume::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    sectorCount_ = 0;
    readOnly_ = false;
    fileId_ = {};
    context_.reset();
    OPENSSL_cleanse(header_.encryptedKeyBlock, sizeof header_.encryptedKeyBlock);
}

// Takes no lock. A caller that wants one calls openFile, lockExclusive and unlock itself, in that
// order.
ContainerVolume::OpenResult ContainerVolume::open(const std::filesystem::path& path,
                                                  const std::string& password, bool writable) {
    const OpenResult opened = openFile(path, writable ? Access::ReadWrite : Access::ReadOnly);
    return opened == OpenResult::Ok ? unlock(password) : opened;
}

// Drops whatever was open before. Afterwards there is a descriptor but no key yet: sectorCount_
// stays 0, so sectors cannot be read until unlock has succeeded.
ContainerVolume::OpenResult ContainerVolume::openFile(const std::filesystem::path& path,
                                                      Access access) {
    close();
    // O_NONBLOCK: opening a FIFO or a device must not wait for a peer.
    constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), (access == Access::ReadOnly ? O_RDONLY : O_RDWR) | kFlags);
    bool readOnly = access == Access::ReadOnly;
    // Only errors that speak against writing lead to a second try; a missing file, for instance,
    // fails at once. readOnly changes along with fd, so readOnly_ tells what was obtained rather
    // than what was asked for.
    if (fd < 0 && access == Access::WriteIfAllowed &&
        (errno == EACCES || errno == EROFS || errno == ETXTBSY || errno == EPERM)) {
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
        readOnly = true;
    }
    if (fd < 0) return OpenResult::FileNotOpened;
    struct stat st {};
    // Only regular files are taken, since unlockFile works out the sector count from st_size.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        errno = S_ISREG(st.st_mode) ? error : EINVAL;
        return OpenResult::FileNotOpened;
    }
    fd_ = fd;
    readOnly_ = readOnly;
    // Device and inode identify the file whatever path led to it.
    fileId_ = FileId{st.st_dev, st.st_ino};
    return OpenResult::Ok;
}

// Does not wait: false when another holder has the lock. It is the same kind of lock that
// TargetLock tries, so a creation over this file is turned away as long as it is held.
bool ContainerVolume::lockExclusive() {
    if (fd_ < 0) return false;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Any failure closes the file as well, so another try with a different password has to begin with
// openFile.
ContainerVolume::OpenResult ContainerVolume::unlock(const std::string& password) {
    const OpenResult result = unlockFile(password);
    if (result != OpenResult::Ok) close();
    return result;
}

// The cheap checks of lengths and header come before the costly key derivation, then the check
// word and the boot sector judge the password. header_ and sectorCount_ are set only at the end,
// so the sector calls keep refusing until every check has passed.
ContainerVolume::OpenResult ContainerVolume::unlockFile(const std::string& password) {
    if (fd_ < 0) return OpenResult::FileNotOpened;
    if (password.size() > kMaxPasswordLength) return OpenResult::WrongPassword;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return OpenResult::ReadError;
    uint8_t raw[kHeaderSize];
    // The header and at least one sector behind it must be there, which makes sectorCount_ at
    // least 1 below.
    if (st.st_size < static_cast<off_t>(2 * kSectorSize)) return OpenResult::NotContainer;
    if (!platform::files::ReadFullAt(fd_, raw, kHeaderSize, 0)) return OpenResult::ReadError;
    auto parsed = ParseVolumeHeader(raw, sizeof raw);
    if (!parsed) return OpenResult::NotContainer;

    uint8_t derived[kDerivedKeyLength];
    DeriveKeyBytes(parsed->hashId, reinterpret_cast<const uint8_t*>(password.data()),
                   password.size(), parsed->salt, parsed->iterations, derived);
    if (CheckWordOf(derived) != parsed->checkWord) {
        OPENSSL_cleanse(derived, sizeof derived);
        return OpenResult::WrongPassword;
    }
    uint8_t keyBlock[kKeyBlockLength];
    DecryptKeyBlock(parsed->cipherId, derived, parsed->encryptedKeyBlock, keyBlock);
    OPENSSL_cleanse(derived, sizeof derived);
    context_ = SectorCipherFromKeyBlock(parsed->cipherId, keyBlock);
    OPENSSL_cleanse(keyBlock, sizeof keyBlock);
    if (!context_) return OpenResult::NotContainer;
    // The check word lets about one wrong password in 65,536 through; the
    // boot sector every container starts with tells the rest apart.
    uint8_t boot[kSectorSize];
    if (!platform::files::ReadFullAt(fd_, boot, kSectorSize, kSectorSize)) return OpenResult::ReadError;
    // Deciphered under number 1, the one EncryptingSink gave to the first sector it wrote.
    context_->DecryptSectors(boot, 1, 1);
    const bool bootSigned = boot[kBootSignatureOffset] == kBootSignature0 &&
                            boot[kBootSignatureOffset + 1] == kBootSignature1;
    OPENSSL_cleanse(boot, sizeof boot);
    if (!bootSigned) return OpenResult::NotFatVolume;
    header_ = *parsed;
    // Counts the sectors behind the header, like totalSectors at creation: a file of 1,000 sectors
    // gives 999, and a partial sector at the end is left out.
    sectorCount_ = static_cast<uint32_t>(st.st_size / kSectorSize - 1);
    return OpenResult::Ok;
}

bool ContainerVolume::readSector(uint32_t number, uint8_t out[kSectorSize]) const {
    // Number 0 is the header's place and is refused; sector n lies n sectors from the start of the
    // file.
    if (fd_ < 0 || number < 1 || number > sectorCount_) return false;
    if (!platform::files::ReadFullAt(fd_, out, kSectorSize, static_cast<off_t>(number) * kSectorSize)) return false;
    context_->DecryptSectors(out, number, 1);
    return true;
}

bool ContainerVolume::writeSector(uint32_t number, const uint8_t in[kSectorSize]) {
    if (fd_ < 0 || number < 1 || number > sectorCount_) return false;
    uint8_t sector[kSectorSize];
    // EncryptSectors works in place and the caller's bytes must stay plain, hence the copy.
    std::memcpy(sector, in, kSectorSize);
    context_->EncryptSectors(sector, number, 1);
    const uint8_t* p = sector;
    size_t left = kSectorSize;
    off_t offset = static_cast<off_t>(number) * kSectorSize;
    while (left > 0) {
        const ssize_t done = ::pwrite(fd_, p, left, offset);
        if (done < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure too, since repeating such a call might never end.
        if (done <= 0) return false;
        p += done;
        left -= static_cast<size_t>(done);
        offset += done;
    }
    return true;
}

// Runs are ciphered in pieces of this many sectors, spread over the helper
// threads.
constexpr uint32_t kCipherPiece = 16;

bool ContainerVolume::readSectors(uint32_t first, uint32_t count, uint8_t* out) const {
    // Compares with what is left from first on, because first + count could overflow 32 bits. With
    // sectorCount_ 100 and first 91, count may be at most 10.
    if (fd_ < 0 || first < 1 || first > sectorCount_ || count > sectorCount_ - first + 1) {
        errno = EINVAL;
        return false;
    }
    if (!platform::files::ReadFullAt(fd_, out, size_t{count} * kSectorSize, static_cast<off_t>(first) * kSectorSize))
        return false;
    workers_.decrypt(*context_, out, first, count, kCipherPiece);
    return true;
}

// A failure partway leaves the pieces already written in the file; nothing is rolled back.
bool ContainerVolume::writeSectors(uint32_t first, uint32_t count, const uint8_t* in) {
    if (fd_ < 0 || first < 1 || first > sectorCount_ || count > sectorCount_ - first + 1) {
        errno = EINVAL;
        return false;
    }
    // Encrypted through a bounded buffer so a long run needs no large copy.
    // The pieces of a chunk are enciphered on several threads, and each is
    // written as soon as it and those before it are done; the call returns
    // once the whole run is written (or has failed).
    constexpr uint32_t kChunk = 128;
    uint8_t buffer[kChunk * kSectorSize];
    bool ok = true;
    while (ok && count > 0) {
        // A run of 300 sectors goes out in chunks of 128, 128 and 44, the last one in pieces of
        // 16, 16 and 12.
        const uint32_t n = count < kChunk ? count : kChunk;
        const off_t base = static_cast<off_t>(first) * kSectorSize;
        // encrypt returns only after every thread has left the buffer. The callbacks refer to
        // buffer and in directly, so only then may the loop refill the one and move the other on.
        ok = workers_.encrypt(
            *context_, buffer, first, n, kCipherPiece,
            [&](uint32_t at, uint32_t k) {
                std::memcpy(buffer + size_t{at} * kSectorSize, in + size_t{at} * kSectorSize,
                            size_t{k} * kSectorSize);
            },
            [&](uint32_t at, uint32_t k) {
                // at counts from the start of the chunk, and base is the chunk's own place in the
                // file.
                return platform::files::WriteFullAt(fd_, buffer + size_t{at} * kSectorSize, size_t{k} * kSectorSize,
                                 base + static_cast<off_t>(at) * kSectorSize);
            });
        in += size_t{n} * kSectorSize;
        first += n;
        count -= n;
    }
    // The buffer held copies of the caller's plain sectors, so it is cleared after a failure as
    // well.
    OPENSSL_cleanse(buffer, sizeof buffer);
    return ok;
}

// A successful pwrite may leave the data in the system's cache; only after this returns true has
// the system been made to pass it on to the storage device.
bool ContainerVolume::flush() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return ::fdatasync(fd_) == 0;
}

}  // namespace velmorex
