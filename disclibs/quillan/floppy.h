#pragma once
// CFloppy: the image of a whole floppy diskette. The drive library names
// the diskette's device (ferrow::DriveList::FloppyPath: 1 A:, 2 B:); the
// copy reads it from start to end in chunks and writes the bytes, as they
// are, into an image file.
#include <cstdint>

// The copy's progress: bytes done and in all; a non-zero answer stops the
// copy with that answer.
using FloppyProgressProc = uint32_t (*)(int done, int total);

namespace quillan {
// Results of the floppy copy besides 0 and the progress procedure's answer.
inline constexpr uint32_t kFloppyCannotOpen = 9;  // no such drive, or its device does not open
inline constexpr uint32_t kFloppyIoError = 12;    // a read or the image's write failed
}  // namespace quillan

class CFloppy {
  public:
    // Bytes read at a time: one track of a 1.44 MB diskette.
    static constexpr uint32_t kChunkBytes = 18 * 512;

    // Copies the diskette of `drive` into `imagePath` (its folder exists;
    // an existing file there is replaced at the end). Reports (0, total)
    // first, then after every chunk. A failed or stopped copy leaves the file at `imagePath` as it
    // was and no partial image.
    uint32_t CopyFloppyImage(int drive, const char* imagePath, FloppyProgressProc progress);
};
