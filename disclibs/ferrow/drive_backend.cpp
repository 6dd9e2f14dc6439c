#include "disclibs/ferrow/drive_backend.h"

#include <sys/stat.h>

#include <thread>

namespace ferrow {

void SystemSleeper::sleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

std::optional<DeviceIdentity> DeviceIdentityOf(const std::filesystem::path& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
        return DeviceIdentity{static_cast<uint64_t>(st.st_rdev), 0};
    return DeviceIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

SystemSleeper& SystemSleeper::instance() {
    static SystemSleeper s;
    return s;
}

}  // namespace ferrow
