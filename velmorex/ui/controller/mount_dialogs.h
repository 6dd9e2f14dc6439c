#pragma once
// What the mount road's dialogs show and write, without Qt: the dismount
// choice's entries and how an entry names its container, the AutoMount
// list, and the per-container mount options.
#include <optional>
#include <string>
#include <vector>

#include "velmorex/engine/driver_client.h"
#include "velmorex/engine/mount_settings.h"

namespace velmorex::ui {

// A path split at its last "/": the file name after it, the folder up to
// and including it. A path without "/" is all file name.
struct SplitPathLabels {
    std::string fileName;
    std::string folder;
};
SplitPathLabels SplitPathLabelsOf(const std::string& path);

// One entry of the dismount choice: "X: [Container: name]" with a raw
// "\Device..." name whole and any other driver name without its first four
// characters ("\??\").
std::string DismountEntry(const std::string& drive, const std::string& driverName);
// The entries of every mounted drive, in drive order, from the client's
// last list (each name uncut).
std::vector<std::string> DismountEntries(const DriverClient& client);
// The container an entry names: after the first "[", after the first blank
// of that, before the last "]" of that. Empty when the entry has no such
// parts.
std::string DismountEntryPath(const std::string& entry);
// Upper-case ASCII, as the dialogs' lists show their entries.
std::string ShownInCapitals(const std::string& text);

// The AutoMount list: the section's value names in first-written order,
// those whose integer is not 0.
std::vector<std::string> AutoMountList(ContainerMountSettings& settings);

// The options of one container as the options dialog shows them.
struct MountOptions {
    bool autoMount = false;
    bool remember = false;
    bool fixed = false;       // drive mode 1
    std::string storedDrive;  // "X:" or empty
};
MountOptions ReadMountOptions(const ContainerMountSettings& settings, const std::string& path);

// What OK writes for the container `path` (named as given): the AutoMount
// integer, the remember flag (off: 0, and the remembered password
// forgotten), and the fixed drive: `selectedDrive` with "Fixed:", empty with
// "Automatically". With "Fixed:" and no drive selected the stored drive is
// kept. False when the store refused a write.
bool WriteMountOptions(ContainerMountSettings& settings, const std::string& path,
                       const MountOptions& options,
                       const std::optional<std::string>& selectedDrive);

}  // namespace velmorex::ui
