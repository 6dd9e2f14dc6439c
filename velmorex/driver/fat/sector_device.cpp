/*
 * Reads and writes runs of whole sectors on three kinds of storage: a memory image, a regular file
 * and an engine container. Each read and write first checks its run against the sector count, then
 * turns sector numbers into byte offsets or container sectors. Failures come back as false.
 */
#include "velmorex/driver/fat/sector_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/full_io.h"
#include "velmorex/engine/container_file.h"

namespace velmorex::fat {

namespace {

// Subtracts rather than adds, since first + count can wrap: 0xFFFFFFFF + 2 would give 1 and seem
// to fit. An empty run just past the last sector is accepted.
bool RunFits(uint32_t first, uint32_t count, uint32_t sectors) {
    if (first > sectors || count > sectors - first) {
        errno = EINVAL;
        return false;
    }
    return true;
}

}  // namespace

bool MemoryDevice::read(uint32_t first, uint32_t count, uint8_t* out) {
    if (!RunFits(first, count, sectorCount())) return false;
    std::memcpy(out, image_.data() + size_t{first} * kSectorBytes, size_t{count} * kSectorBytes);
    return true;
}

bool MemoryDevice::write(uint32_t first, uint32_t count, const uint8_t* in) {
    if (!RunFits(first, count, sectorCount())) return false;
    std::memcpy(image_.data() + size_t{first} * kSectorBytes, in, size_t{count} * kSectorBytes);
    return true;
}

// Cannot report failure itself: it leaves `fd_` negative, and read, write and flush then return
// false. Only regular files are taken, with a sector count that fits 32 bits; a partial sector at
// the end is not counted.
ImageFileDevice::ImageFileDevice(const std::filesystem::path& path, bool writable) {
    fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size / kSectorBytes > 0xFFFFFFFFu) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    sectors_ = static_cast<uint32_t>(st.st_size / kSectorBytes);
}

ImageFileDevice::~ImageFileDevice() {
    if (fd_ >= 0) ::close(fd_);
}

bool ImageFileDevice::read(uint32_t first, uint32_t count, uint8_t* out) {
    if (fd_ < 0 || !RunFits(first, count, sectors_)) return false;
    // The cast comes before the multiplication so that the offset is computed in off_t, not in 32
    // bits.
    return platform::files::ReadFullAt(fd_, out, size_t{count} * kSectorBytes,
                                       static_cast<off_t>(first) * kSectorBytes);
}

bool ImageFileDevice::write(uint32_t first, uint32_t count, const uint8_t* in) {
    if (fd_ < 0 || !RunFits(first, count, sectors_)) return false;
    return platform::files::WriteFullAt(fd_, in, size_t{count} * kSectorBytes,
                                        static_cast<off_t>(first) * kSectorBytes);
}

bool ImageFileDevice::flush() {
    return fd_ >= 0 && ::fdatasync(fd_) == 0;
}

uint32_t ContainerDevice::sectorCount() const {
    return container_.sectorCount();
}

bool ContainerDevice::read(uint32_t first, uint32_t count, uint8_t* out) {
    if (!RunFits(first, count, sectorCount())) return false;
    // Sector 0 here is sector 1 of the container. An empty run returns before the call, and for
    // any other run `first` is below the sector count, so first + 1 cannot wrap.
    return count == 0 || container_.readSectors(first + 1, count, out);
}

bool ContainerDevice::write(uint32_t first, uint32_t count, const uint8_t* in) {
    if (!RunFits(first, count, sectorCount())) return false;
    return count == 0 || container_.writeSectors(first + 1, count, in);
}

bool ContainerDevice::flush() {
    return container_.flush();
}

}  // namespace velmorex::fat
