#pragma once
// Disc arrivals on real drives: the kernel's media-change events of the
// drives' devices (libudev's monitor) and their discs being mounted and
// unmounted (the mount table), turned into the drive list's disc changes.
// A mount change also gives the drive its new folder.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "disclibs/ferrow/drive_list.h"

namespace ferrow {

// The device behind a real drive's id ("cdio:<device>"), or none.
std::optional<std::string> DeviceOfDriveId(const std::string& id);

// Brings the folders of the device drives in line with `table`; each drive
// whose folder changed reports that its disc arrived (a folder now) or
// left. Gives the number of drives that changed.
int ApplyMountTable(DriveList& list, const std::filesystem::path& table);

// A kernel event of a block device as libudev's monitor gives it.
struct UdevEvent {
    std::string action;   // "change", "add", "remove"
    std::string devnode;  // "/dev/sr0"
    std::map<std::string, std::string> properties;
};

// The disc change an event stands for: a "change" with
// DISK_MEDIA_CHANGE=1 or an ID_CDROM_MEDIA property; the disc is in when
// ID_CDROM_MEDIA is 1. None for any other event.
struct MediaChange {
    std::string device;
    bool discPresent = false;
};
std::optional<MediaChange> MediaChangeOf(const UdevEvent& event);

// Reports the change for the drive of that device (the same device node,
// links followed); false when no drive has it.
bool ApplyMediaChange(DriveList& list, const MediaChange& change);

// The watcher thread: waits in poll() on the mount table and the udev
// monitor (when the system offers one) and applies what they report.
class DeviceWatcher {
  public:
    explicit DeviceWatcher(DriveList& list,
                           std::filesystem::path mountTable = "/proc/self/mounts");
    ~DeviceWatcher();
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // False when neither source can be watched.
    [[nodiscard]] bool Start();
    void Stop();

  private:
    void run(int mounts, void* monitor);

    DriveList& list_;
    std::filesystem::path mountTable_;
    int stopPipe_[2] = {-1, -1};
    void* udev_ = nullptr;
    std::thread thread_;
};

// Starts the process's one watcher over the drive list (once; the
// reading library's device discovery does so).
void StartDeviceWatch(DriveList& list = DriveList::instance());

}  // namespace ferrow
