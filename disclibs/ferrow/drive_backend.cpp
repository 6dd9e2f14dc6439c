/*
 * Reduces a path to a comparable device identity and passes a backend's disc changes to the drive
 * list.
 */
#include "disclibs/ferrow/drive_backend.h"

#include <sys/stat.h>

#include "disclibs/ferrow/drive_list.h"

namespace ferrow {

std::optional<DeviceIdentity> DeviceIdentityOf(const std::filesystem::path& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
    // st_rdev is the number a node refers to, so two nodes for one device compare equal.
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
        return DeviceIdentity{static_cast<uint64_t>(st.st_rdev), 0};
    return DeviceIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace ferrow

void DriveBackend::ReportDiscChange(bool discPresent) const {
    // Before Attach there is no drive to name, so nothing is reported.
    if (!drive_) return;
    ferrow::DriveList::instance().DiscChanges().Report(drive_->Id(), drive_->DriveLetter(),
                                                       discPresent);
}
