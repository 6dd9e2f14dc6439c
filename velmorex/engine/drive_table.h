#pragma once
// The program's view of drives: the system's logical drives (the letters
// configured as system drives, and the letters the volume service has
// defined), each letter's folder, its label and its space.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "velmorex/engine/driver_client.h"

namespace velmorex {

// Settings key of the system drives: value name the letter ("C:"), data the
// folder. Without any, "C:" is "/".
constexpr char kSystemDrivesKey[] = "Software\\Orvendale\\Velmora\\Drives";

struct DriveEntry {
    std::string drive;  // "X:"
    std::filesystem::path folder;
    bool system = false;  // configured, not the service's
};

struct DriveSpace {
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
};

class DriveTable {
  public:
    DriveTable(const platform::registry::Store& settings, DriverClient& client);

    // Every logical drive in letter order. A letter that is both a system
    // drive and the service's is the system's.
    std::vector<DriveEntry> logicalDrives();
    // The folder of a drive "X:" (any case), or nullopt.
    std::optional<std::filesystem::path> folderOf(const std::string& drive);
    int define(const std::string& drive) { return client_.DefineDriveLetter(drive); }
    int remove(const std::string& drive) { return client_.RemoveDriveLetter(drive); }
    // The volume label of one of the service's drives; empty otherwise.
    std::string label(const std::string& drive);
    // Free and total space of the drive's folder (statvfs), or nullopt.
    std::optional<DriveSpace> space(const std::string& drive);

  private:
    const platform::registry::Store& settings_;
    DriverClient& client_;
};

}  // namespace velmorex
