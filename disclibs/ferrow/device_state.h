#pragma once
// What the system tells of a real drive's device: whether another process
// holds it open.
#include <filesystem>
#include <string>

namespace ferrow {

// Whether a process other than this one holds `device` (a device node or a
// file standing in for one) open, from the open descriptors under
// `procRoot`. Processes whose descriptors we may not read (another user's)
// are not counted.
bool HeldByAnotherProcess(const std::filesystem::path& device,
                          const std::filesystem::path& procRoot = "/proc");

// Whether a real drive is busy: held by another process, or, for a block
// device whose disc is not mounted (a mount is not a program holding the
// drive), an exclusive open fails with EBUSY.
bool DeviceBusy(const std::string& device, const std::filesystem::path& mountTable,
                const std::filesystem::path& procRoot = "/proc");

}  // namespace ferrow
