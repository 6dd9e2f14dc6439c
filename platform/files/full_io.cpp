/*
 * Both calls run one loop over pread or pwrite, moving the pointer and the offset on by what each
 * pass transferred; a size of zero succeeds without a call.
 */
#include "platform/files/full_io.h"

#include <unistd.h>

#include <cerrno>

namespace platform::files {

namespace {

template <typename Byte, typename Call>
bool Full(Call call, int fd, Byte* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t done = call(fd, data, size, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A return of zero sets no errno, so the caller would otherwise see a stale one.
            if (done == 0) errno = EIO;
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
        offset += done;
    }
    return true;
}

}  // namespace

bool ReadFullAt(int fd, uint8_t* data, size_t size, off_t offset) { return Full(::pread, fd, data, size, offset); }

bool WriteFullAt(int fd, const uint8_t* data, size_t size, off_t offset) {
    return Full(::pwrite, fd, data, size, offset);
}

}  // namespace platform::files
