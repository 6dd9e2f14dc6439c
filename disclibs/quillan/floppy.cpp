/*
 * Copies a whole diskette device byte for byte into an image file. The device is opened read-only
 * and sized by seeking to its end; the chunks are then read by absolute position, so that seek
 * needs no rewind. Each chunk goes to the SaveFile, and only the commit after the last one
 * completes the image. Progress is reported before the first chunk and after each one, and a
 * non-zero answer returns at once, without that commit.
 */
#include "disclibs/quillan/floppy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "platform/files/save_file.h"

namespace {

// Closes a descriptor on every way out.
struct Descriptor {
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor a second time.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// Reads `size` bytes at `offset`, retrying short reads and EINTR; false on
// an error or an early end.
bool readAt(int fd, char* out, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= size_t(got);
        offset += got;
    }
    return true;
}

}  // namespace

uint32_t CFloppy::CopyFloppyImage(int drive, const char* imagePath, FloppyProgressProc progress) {
    if (!imagePath) return quillan::kFloppyCannotOpen;
    const std::filesystem::path device = ferrow::DriveList::instance().FloppyPath(drive);
    if (device.empty()) return quillan::kFloppyCannotOpen;
    Descriptor in(::open(device.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return quillan::kFloppyCannotOpen;
    // A block device and a file both tell their size this way.
    const off_t end = ::lseek(in.fd, 0, SEEK_END);
    // Progress counts in int, so sizes above 2,147,483,647 are turned away, as are an empty device
    // and a failed seek (-1).
    if (end <= 0 || end > off_t(INT32_MAX)) return quillan::kFloppyIoError;
    const int total = int(end);

    platform::files::SaveFile image{std::filesystem::path(imagePath)};
    if (!image.open()) return quillan::kFloppyIoError;
    std::vector<char> chunk(kChunkBytes);
    if (progress)
        if (const uint32_t answer = progress(0, total)) return answer;
    for (int done = 0; done < total;) {
        // Only the last chunk can be short: 10,000 bytes are read as 9,216 and then 784.
        const size_t size = std::min<size_t>(kChunkBytes, size_t(total - done));
        if (!readAt(in.fd, chunk.data(), size, off_t(done)) || !image.write(chunk.data(), size))
            return quillan::kFloppyIoError;
        done += int(size);
        if (progress)
            if (const uint32_t answer = progress(done, total)) return answer;
    }
    return image.commit() ? 0 : quillan::kFloppyIoError;
}
