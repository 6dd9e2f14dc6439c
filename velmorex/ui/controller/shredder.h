#pragma once
// The shredder: overwrites a file in place several times with pseudo-random
// bytes, optionally flushing, truncating and resetting its dates after each
// pass, then renames it to random names and deletes it, as the "Shred"
// settings say.
//
// Files are opened with write-through and an exclusive advisory lock taken
// without waiting: a file locked elsewhere (a mounted container under its
// volume) is left untouched. Programs that take no lock cannot be kept out.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/ports/ports.h"
#include "velmorex/ui/controller/main_dialog.h"

namespace velmorex {

// Per buffer written: pass (from 1), bytes written so far in this pass, the
// file's size when the pass began.
using WipeProgress = std::function<void(uint32_t pass, uint64_t written, uint64_t fileSize)>;

// The whole buffers one pass writes over a file of `size` bytes: always past
// the end of the old data, up to the next multiple of the buffer.
constexpr uint64_t WipeBufferCount(uint64_t size, uint64_t bufferSize) {
    return size / bufferSize + 1;
}

// Shreds one file. True when every pass was written over all the old data
// (whatever the renames and the delete gave); false when the file could not
// be opened or locked, or a write failed before the old data was covered.
bool WipeFile(const std::filesystem::path& path, const ManagerSettings& settings,
              platform::ports::RandomSource& random, const WipeProgress& progress = {});

// The Copy/Move dialog's wipe bar and its cancel flag.
class WipeBarPort {
  public:
    virtual ~WipeBarPort() = default;
    // Bar 1144: bytes written x 100 / file size, 0 to 99.
    virtual void SetWipeBar(int percent) = 0;
    virtual bool WipeCancelled() const = 0;
};

// WipeFile for the copy engine's Move/Wipe mode: the bar follows every
// buffer, and a cancel seen after a buffer closes and deletes the file and
// gives false.
bool WipeFileWithProgress(WipeBarPort& dialog, const std::filesystem::path& path,
                          const ManagerSettings& settings, platform::ports::RandomSource& random);

// Access and modification times of the open file set to 1980-01-01 00:00
// local time. (Linux keeps no creation time a program can set.)
bool ResetFileDate(int fd);

// Percent of `part` in `whole` for a bar of range 0 to 99; 0 for an empty
// whole.
int BarPercent(uint64_t part, uint64_t whole);

// The generator of the copy and wipe workers (values below 32,768 as the C
// library's), seeded once per process from the system's; one worker at a
// time.
platform::ports::RandomSource& ShredRandom();

}  // namespace velmorex
