/*
 * Turns mount table changes and udev events into folder updates and disc reports for the drives
 * whose id names a device. One thread polls both sources and a stop pipe; a mount change goes
 * through ApplyMountTable, a udev event through MediaChangeOf and then ApplyMediaChange, and both
 * end in the list's disc change notifier. Start opens the sources and hands them to the thread,
 * which closes them when it ends; the pipe and the udev context stay with the object until Stop
 * has joined the thread.
 */
#include "disclibs/ferrow/device_watch.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include "disclibs/ferrow/cdio_drive.h"

namespace ferrow {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCdioPrefix = "cdio:";

}  // namespace

// The prefix must stand at the very start: "cdio:/dev/sr0" gives "/dev/sr0", while an id of
// another kind gives none and so keeps its drive out of both Apply functions.
std::optional<std::string> DeviceOfDriveId(const std::string& id) {
    if (id.rfind(kCdioPrefix, 0) != 0) return std::nullopt;
    return id.substr(kCdioPrefix.size());
}

int ApplyMountTable(DriveList& list, const fs::path& table) {
    int changed = 0;
    list.VisitDrives([&](CDrive& drive) {
        const auto device = DeviceOfDriveId(drive.Id());
        if (!device) return;
        const fs::path folder = MountPointOf(*device, table);
        const fs::path before = drive.Folder();
        list.SetDriveFolder(&drive, folder);
        // The folder is read back after the set and compared with the old one, so a table change
        // that concerns other mounts reports nothing, and neither does a folder the list did not
        // take over.
        if (drive.Folder() == before) return;
        ++changed;
        list.DiscChanges().Report(drive.Id(), drive.DriveLetter(), !folder.empty());
    });
    return changed;
}

std::optional<MediaChange> MediaChangeOf(const UdevEvent& event) {
    if (event.action != "change" || event.devnode.empty()) return std::nullopt;
    const auto property = [&](const char* name) -> std::optional<std::string> {
        const auto it = event.properties.find(name);
        if (it == event.properties.end()) return std::nullopt;
        return it->second;
    };
    const auto media = property("ID_CDROM_MEDIA");
    // An absent property compares unequal to "1". So DISK_MEDIA_CHANGE=1 without ID_CDROM_MEDIA
    // still counts as a change and gives discPresent false, the disc having left; ID_CDROM_MEDIA=1
    // alone gives true.
    if (property("DISK_MEDIA_CHANGE") != "1" && !media) return std::nullopt;
    return MediaChange{event.devnode, media == "1"};
}

bool ApplyMediaChange(DriveList& list, const MediaChange& change) {
    const auto device = DeviceIdentityOf(change.device);
    if (!device) return false;
    bool found = false;
    list.VisitDrives([&](CDrive& drive) {
        const auto id = DeviceOfDriveId(drive.Id());
        // The visit cannot be cut short, so once a drive has matched, `found` makes the remaining
        // ones return at once and a single drive reports the change.
        if (found || !id || DeviceIdentityOf(*id) != device) return;
        found = true;
        list.DiscChanges().Report(drive.Id(), drive.DriveLetter(), change.discPresent);
    });
    return found;
}

DeviceWatcher::DeviceWatcher(DriveList& list, fs::path mountTable)
    : list_(list), mountTable_(std::move(mountTable)) {}

DeviceWatcher::~DeviceWatcher() {
    Stop();
}

bool DeviceWatcher::Start() {
    // A second Start while the thread has not been joined changes nothing; opening again would
    // overwrite the pipe the thread is polling.
    if (thread_.joinable()) return true;
    const int mounts = open(mountTable_.c_str(), O_RDONLY | O_CLOEXEC);
    udev_monitor* monitor = nullptr;
    udev* u = udev_new();
    if (u) {
        monitor = udev_monitor_new_from_netlink(u, "udev");
        if (monitor && (udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", "disk") < 0 ||
                        udev_monitor_enable_receiving(monitor) < 0)) {
            udev_monitor_unref(monitor);
            monitor = nullptr;
        }
    }
    if (!monitor) LogLine("device watch: no kernel device events; mounts only");
    // One source is enough to go on: the missing one is passed to the thread as -1 or null. Only
    // when both are missing does Start give up, releasing what it had obtained.
    if (mounts < 0 && !monitor) {
        if (u) udev_unref(u);
        LogLine("device watch: neither the mount table nor device events can be watched");
        return false;
    }
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
        if (mounts >= 0) close(mounts);
        if (monitor) udev_monitor_unref(monitor);
        if (u) udev_unref(u);
        return false;
    }
    udev_ = u;
    thread_ = std::thread([this, mounts, monitor] { run(mounts, monitor); });
    return true;
}

void DeviceWatcher::Stop() {
    if (!thread_.joinable()) return;
    const char stop = 1;
    (void)!write(stopPipe_[1], &stop, 1);  // the thread ends on any byte or a closed pipe
    // The join comes before the closes because the thread still polls the read end and its monitor
    // belongs to the udev context. With the pipe reset to -1 and the thread joined, Start may be
    // called again.
    thread_.join();
    close(stopPipe_[0]);
    close(stopPipe_[1]);
    stopPipe_[0] = stopPipe_[1] = -1;
    if (udev_) udev_unref(static_cast<udev*>(udev_));
    udev_ = nullptr;
}

void DeviceWatcher::run(int mounts, void* monitorHandle) {
    auto* monitor = static_cast<udev_monitor*>(monitorHandle);
    for (;;) {
        // poll() ignores an entry with a negative descriptor, so a source that could not be opened
        // just stays silent. The timeout of -1 waits without limit, and the pipe is what wakes the
        // thread for Stop.
        pollfd fds[3] = {{stopPipe_[0], POLLIN, 0},
                         {mounts, POLLPRI, 0},
                         {monitor ? udev_monitor_get_fd(monitor) : -1, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            LogLine("device watch: poll failed; stopped");
            break;
        }
        if (fds[0].revents) break;
        // The mount table signals a change with POLLPRI (and POLLERR).
        if (fds[1].revents & (POLLPRI | POLLERR)) ApplyMountTable(list_, mountTable_);
        if (fds[2].revents & POLLIN) {
            if (udev_device* device = udev_monitor_receive_device(monitor)) {
                UdevEvent event;
                if (const char* a = udev_device_get_action(device)) event.action = a;
                if (const char* n = udev_device_get_devnode(device)) event.devnode = n;
                for (udev_list_entry* p = udev_device_get_properties_list_entry(device); p;
                     p = udev_list_entry_get_next(p)) {
                    const char* value = udev_list_entry_get_value(p);
                    event.properties[udev_list_entry_get_name(p)] = value ? value : "";
                }
                // The event holds copies of the strings by now; the pointers from libudev are not
                // valid after the unref.
                udev_device_unref(device);
                if (const auto change = MediaChangeOf(event)) (void)ApplyMediaChange(list_, *change);
            }
        }
    }
    if (mounts >= 0) close(mounts);
    if (monitor) udev_monitor_unref(monitor);
}

void StartDeviceWatch(DriveList& list) {
    // Both statics are set up by the first call alone: a later call with another list does not
    // change the one watched, and a failed Start is not tried again.
    static DeviceWatcher watcher(list);
    static const bool started = watcher.Start();
    (void)started;
}

}  // namespace ferrow
