#pragma once
// Optical devices read through libcdio.
//
// CdioDriveSource lists the devices libcdio finds (none on a machine
// without a drive: the list is then as before), in device-node order, each
// with the next free letter, its device path as its id ("cdio:<path>") and
// the mount point of its disc (from the system's mount table) as its
// folder. A device that cannot be opened stays in the list with a log line;
// its operations answer 1002. The source can be pointed at libcdio's image
// drivers, so that the same paths run without a device. Once the machine's
// own list finds a device, the device watcher (device_watch.h) reports its
// disc arrivals and keeps its folder up to date.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"

namespace ferrow {

// Which libcdio driver opens the sources (a libcdio driver_id_t).
inline constexpr int kCdioDeviceDriver = -1;  // the system's device driver

class CdioDriveSource : public DriveSource {
  public:
    // `listDevices` gives the sources to open; by default libcdio's list of
    // devices. `driver` is a libcdio driver id, or kCdioDeviceDriver.
    explicit CdioDriveSource(std::function<std::vector<std::string>()> listDevices = {},
                             int driver = kCdioDeviceDriver,
                             std::filesystem::path mountTable = "/proc/self/mounts");
    std::vector<FoundDrive> Discover() override;

  private:
    std::function<std::vector<std::string>()> listDevices_;
    int driver_;
    std::filesystem::path mountTable_;
};

// One line of the system's mount table, its escapes ("\040" for a space)
// undone.
struct MountEntry {
    std::string source;
    std::filesystem::path target;
    std::string type;
};
std::vector<MountEntry> ReadMountTable(const std::filesystem::path& table);

// The folder where `device` is mounted in the table (the first entry), or
// empty. Octal escapes of the table ("\040" for a space) are undone.
std::filesystem::path MountPointOf(const std::string& device, const std::filesystem::path& table);

// The page of a MODE SENSE (10) reply without its header and block
// descriptors, copied into `out` (`length` bytes, the rest zero-filled);
// false when the reply does not hold page `page`.
bool ModePageFromSense10(const uint8_t* reply, size_t replyBytes, uint8_t page, uint8_t* out,
                         size_t length);

// The name of the list's source of optical devices.
inline constexpr const char* kDeviceSourceName = "devices";

// Adds the device source to `list` (real drives) unless it has one; the
// reading library's enumeration does so while device discovery is on.
void RegisterCdioDrives(DriveList& list = DriveList::instance());

}  // namespace ferrow
