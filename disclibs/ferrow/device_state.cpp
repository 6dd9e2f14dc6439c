/*
 * Tells whether a drive is in use elsewhere, first by walking the open descriptors under the
 * process folder, then, for an unmounted block device, by a trial exclusive open. The walk
 * compares device identities, not path names, so a link to the node counts as the device.
 */
#include "disclibs/ferrow/device_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "disclibs/ferrow/cdio_drive.h"
#include "disclibs/ferrow/drive_backend.h"

namespace ferrow {

namespace fs = std::filesystem;

namespace {

bool isProcessFolder(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool HeldByAnotherProcess(const fs::path& device, const fs::path& procRoot) {
    const auto wanted = DeviceIdentityOf(device);
    if (!wanted) return false;
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    for (fs::directory_iterator p(procRoot, ec), end; !ec && p != end; p.increment(ec)) {
        const std::string pid = p->path().filename().string();
        if (!isProcessFolder(pid) || pid == self) continue;
        // Each process gets its own error code, so a descriptor folder that cannot be read, or
        // that vanishes meanwhile, is passed over without ending the outer walk.
        std::error_code fdError;
        for (fs::directory_iterator fd(p->path() / "fd", fdError); !fdError && fd != end;
             fd.increment(fdError)) {
            // The descriptor's file, links followed: a device node gives its
            // device number, a file its inode.
            if (DeviceIdentityOf(fd->path()) == wanted) return true;
        }
    }
    return false;
}

bool DeviceBusy(const std::string& device, const fs::path& mountTable, const fs::path& procRoot) {
    if (HeldByAnotherProcess(device, procRoot)) return true;
    struct stat st {};
    if (stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
    if (!MountPointOf(device, mountTable).empty()) return false;
    // On Linux O_EXCL without O_CREAT fails with EBUSY while a block device is in use, a mount
    // included, hence the mount test before it. O_NONBLOCK lets the open succeed without a disc.
    const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno == EBUSY;
}

}  // namespace ferrow
