/*
 * Merges two sources of drive letters, the settings store and the volume service, into one sorted
 * list. The list is rebuilt on each logicalDrives() call, so folderOf(), label() and space(),
 * which all search it, see the current state. A system letter hides the service's drive of the
 * same letter.
 */
#include "velmorex/engine/drive_table.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>

#include "velmorex/engine/driver_requests.h"

namespace velmorex {
namespace fs = std::filesystem;

// Both references are kept, so the store and the client must outlive the table.
DriveTable::DriveTable(const platform::registry::Store& settings, DriverClient& client)
    : settings_(settings), client_(client) {}

std::vector<DriveEntry> DriveTable::logicalDrives() {
    std::vector<DriveEntry> drives;
    for (const auto& name : settings_.valueNames(kSystemDrivesKey)) {
        std::string drive = name;
        for (char& c : drive) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!DriveOfLetter(drive)) continue;
        const auto value = settings_.read(kSystemDrivesKey, name);
        const auto folder = value ? value->asString() : std::nullopt;
        if (!folder || folder->empty()) continue;
        drives.push_back({drive, *folder, true});
    }
    // Added before the service's letters are merged, so a service "C:" counts as taken and "/"
    // stays the folder.
    if (drives.empty()) drives.push_back({"C:", "/", true});
    std::vector<std::pair<std::string, fs::path>> letters;
    if (client_.rootOpen() && client_.ListDriveLetters(letters) == 0) {
        for (const auto& letter : letters) {
            const std::string& drive = letter.first;
            const bool taken = std::any_of(drives.begin(), drives.end(),
                                           [&](const DriveEntry& d) { return d.drive == drive; });
            if (!taken) drives.push_back({drive, letter.second, false});
        }
    }
    std::sort(drives.begin(), drives.end(),
              [](const DriveEntry& a, const DriveEntry& b) { return a.drive < b.drive; });
    return drives;
}

std::optional<fs::path> DriveTable::folderOf(const std::string& drive) {
    // "e:\docs" becomes "E:"; an empty string matches no entry.
    std::string wanted = drive.substr(0, 2);
    for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& entry : logicalDrives())
        if (entry.drive == wanted) return entry.folder;
    return std::nullopt;
}

std::string DriveTable::label(const std::string& drive) {
    // Compared as given, without folderOf()'s upper-casing: pass "E:", not "e:".
    for (const auto& entry : logicalDrives())
        if (entry.drive == drive && !entry.system) return client_.GetVolumeLabel(drive);
    return {};
}

std::optional<DriveSpace> DriveTable::space(const std::string& drive) {
    const auto folder = folderOf(drive);
    if (!folder) return std::nullopt;
    struct statvfs st {};
    if (::statvfs(folder->c_str(), &st) != 0) return std::nullopt;
    // Both counts are in f_frsize units: 1,000 blocks of 4,096 bytes give 4,096,000.
    return DriveSpace{uint64_t{st.f_bavail} * st.f_frsize, uint64_t{st.f_blocks} * st.f_frsize};
}

}  // namespace velmorex
