#pragma once
// The Mount and Dismount commands: every way of mounting a container or
// dismounting a drive ends in one of them. They run on the user-interface
// thread and reach the user and the views only through ports.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ports/ports.h"
#include "velmorex/engine/command_line.h"
#include "velmorex/engine/drive_table.h"
#include "velmorex/engine/driver_client.h"
#include "velmorex/engine/mount_settings.h"

namespace velmorex {

// The program's process-wide values, owned by the program and handed to the
// commands: the command line's values and flags, the presets through which
// callers hand a container or a drive to the next command (each emptied when
// taken), the recent containers (oldest first), the Enter/Escape filter and
// the "bExploreDrive" setting.
struct ManagerState : CommandLineValues {
    std::string g_strMountPath;
    std::string g_strDismountDrive;
    std::vector<std::string> g_recentContainers;
    bool g_bFilterDialogKeys = true;
    uint32_t bExploreDrive = 0;
};

constexpr size_t kMaxRecentContainers = 10;
constexpr size_t kContainerLabelBytes = 24;  // the header bytes the label is read from
constexpr uint32_t OFN_EXPLORER = 0x00080000;

struct FileDialogFilter {
    std::string name;
    std::string pattern;
};

struct FileDialogRequest {
    bool open = true;
    uint32_t flags = 0;
    std::vector<FileDialogFilter> filters;
    std::string title;
};

// The windows the commands run.
class MountCommandsUi {
  public:
    virtual ~MountCommandsUi() = default;
    // The file dialog: the chosen path on OK, nullopt otherwise.
    virtual std::optional<std::string> OpenFileDialog(const FileDialogRequest& request) = 0;
    // The password dialog for a container's file name and folder: the
    // password on OK, nullopt otherwise. Its Properties button may change the
    // container's mount settings.
    virtual std::optional<std::string> PasswordDialog(const std::string& fileName,
                                                      const std::string& folder) = 0;
    // The dismount choice: the chosen text (it begins with the drive letter)
    // on OK; nullopt when cancelled or ended without a choice.
    virtual std::optional<std::string> DismountDialog() = 0;
    // The main dialog's Refresh.
    virtual void Refresh() = 0;
    // Opens a folder with the desktop's handler, shown normally.
    virtual void OpenFolder(const std::filesystem::path& folder) = 0;
};

// Start-up's preparation of the command line: the letter upper-cased. The
// container's path keeps its case (it names a file).
void PrepareCommandLineValues(CommandLineValues& values);

// The label of a container from the first bytes of its file: the volume
// name's length from offsets 10 and 11 (big-endian), its characters from
// offset 12, at most 11 of them and none beyond `size`, up to the first that
// is not an ASCII letter or digit.
std::string ContainerLabel(const uint8_t* data, size_t size);

// A container path split at its last "/": the file name after it and the
// folder up to and with it (empty without a "/").
std::pair<std::string, std::string> SplitPath(const std::string& path);

// The drives "X:" in use: the logical drives and the driver's mounted
// drives, those listed before and after a fresh list request.
std::set<std::string> UsedDriveLetters(DriverClient& client, DriveTable& drives);
// The letters from D: to Z:, as "X:", that are not in use.
std::vector<std::string> FreeDriveLetters(DriverClient& client, DriveTable& drives);

class MountCommands {
  public:
    MountCommands(ManagerState& state, ContainerMountSettings& settings, DriverClient& client,
                  DriveTable& drives, platform::ports::MessageBoxPort& boxes, MountCommandsUi& ui);

    // Mount...: a container from g_strMountPath or the file dialog, its
    // password remembered or asked for, on its fixed drive or the first free
    // one; then the remembered password, the label, the recent list and the
    // views.
    void OnMount();
    // Dismount...: the drive from the command line, g_strDismountDrive or the
    // dismount choice; the views are refreshed afterwards.
    void OnDismount();
    // Dismounts every mounted drive, one Dismount each.
    void DismountAll();

    // The one-shot MOUNT switch of start-up: the container's AutoMount,
    // remember flag and fixed drive from AUTOMOUNT, REMEMBER and LETTER, then
    // Mount. The AutoMount entry is named by the path as given (start-up
    // mounts it by that name); a letter of another form is not stored (Mount
    // refuses it).
    void CommandLineMount();
    // The one-shot UNMOUNT switch of start-up: every drive, the drive of
    // LETTER, or the drive of the given container. What is not mounted is
    // told in a box without owner.
    void CommandLineUnmount();
    // Start in the tray: Mount for each AutoMount container, in the order of
    // the list, that is not mounted yet: neither its name nor the file it
    // names (device and inode) is among the mounted paths. Names differing
    // only in case name different files.
    void MountAutoMountContainers();

  private:
    std::optional<std::string> chooseContainer();
    std::optional<std::string> chooseDrive(const std::string& fixedDrive);

    ManagerState& state_;
    ContainerMountSettings& settings_;
    DriverClient& client_;
    DriveTable& drives_;
    platform::ports::MessageBoxPort& boxes_;
    MountCommandsUi& ui_;
};

}  // namespace velmorex
