/*
 * Turns mount data into the texts and values the dialogs work with, and the user's choices back
 * into settings. Dismount texts make a round trip: DismountEntries pairs the client's two lists,
 * DismountEntry builds each text, and DismountEntryPath cuts the name out again, so a change of
 * the text's layout has to be made in both. Mount options make a similar trip through the settings
 * store, read and written under the container's path.
 */
#include "velmorex/ui/controller/mount_dialogs.h"

#include "platform/text/ascii.h"
#include "velmorex/engine/mount_commands.h"

namespace velmorex::ui {

namespace {
constexpr char kRawDevicePrefix[] = "\\Device";
constexpr size_t kRawDevicePrefixLength = sizeof kRawDevicePrefix - 1;
constexpr size_t kListedPrefixLength = 4;  // "\??\"
}  // namespace

SplitPathLabels SplitPathLabelsOf(const std::string& path) {
    auto [fileName, folder] = velmorex::SplitPath(path);
    return {std::move(fileName), std::move(folder)};
}

std::string DismountEntry(const std::string& drive, const std::string& driverName) {
    const bool raw = driverName.compare(0, kRawDevicePrefixLength, kRawDevicePrefix) == 0;
    const std::string name = raw ? driverName
                             : driverName.size() > kListedPrefixLength
                                 ? driverName.substr(kListedPrefixLength)
                                 : std::string();
    return drive + " [Container: " + name + "]";
}

std::vector<std::string> DismountEntries(const DriverClient& client) {
    std::vector<std::string> entries;
    const auto& drives = client.mountedDrives();
    const auto& names = client.mountedNames();
    // Drive and name belong together by index; the shorter list ends the walk, so a drive without
    // a name gets no entry.
    for (size_t i = 0; i < drives.size() && i < names.size(); ++i)
        entries.push_back(DismountEntry(drives[i], names[i]));
    return entries;
}

std::string DismountEntryPath(const std::string& entry) {
    const size_t bracket = entry.find('[');
    if (bracket == std::string::npos) return {};
    std::string rest = entry.substr(bracket + 1);
    const size_t blank = rest.find(' ');
    if (blank == std::string::npos) return {};
    rest = rest.substr(blank + 1);
    // Searching from the end keeps brackets that belong to the name: "X: [Container: /a[1].vx]" is
    // down to "/a[1].vx]" here and gives "/a[1].vx".
    const size_t close = rest.rfind(']');
    if (close == std::string::npos) return {};
    return rest.substr(0, close);
}

std::string ShownInCapitals(const std::string& text) {
    return platform::text::UpperAscii(text);
}

std::vector<std::string> AutoMountList(ContainerMountSettings& settings) {
    std::vector<std::string> list;
    for (const auto& name : settings.profile().valueNames(kSectionAutoMount))
        if (settings.autoMount(name) != 0) list.push_back(name);
    return list;
}

MountOptions ReadMountOptions(const ContainerMountSettings& settings, const std::string& path) {
    MountOptions options;
    options.autoMount = settings.autoMount(path) != 0;
    options.remember = settings.rememberPassword(path) != 0;
    options.storedDrive = settings.fixedDrive(path);
    options.fixed = !options.storedDrive.empty();
    return options;
}

bool WriteMountOptions(ContainerMountSettings& settings, const std::string& path,
                       const MountOptions& options,
                       const std::optional<std::string>& selectedDrive) {
    // Each later write stands before "&& ok", so it still runs after an earlier one has failed,
    // and one failure is enough to make the result false.
    bool ok = settings.setAutoMount(path, options.autoMount ? 1 : 0);
    if (options.remember) {
        ok = settings.setRememberPassword(path, 1) && ok;
    } else {
        ok = settings.setRememberPassword(path, 0) && ok;
        // The Mount command remembers under the container's key.
        ok = settings.forgetPassword(ContainerKey(path)) && ok;
    }
    // The empty drive is what ReadMountOptions reads back as not fixed.
    if (!options.fixed)
        ok = settings.setFixedDrive(path, "") && ok;
    else if (selectedDrive)
        ok = settings.setFixedDrive(path, *selectedDrive) && ok;
    return ok;
}

}  // namespace velmorex::ui
