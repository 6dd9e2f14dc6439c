#pragma once
// A disc held in an image file: a CUE sheet, a cdrdao TOC file or a plain
// ISO file, read by our own parsers. Loading checks everything a sheet
// says before it is used: every data file it names must lie in the
// sheet's folder (no absolute names, nothing that leaves the folder, also
// through links), exist and hold the data the sheet places in it; at most
// 99 tracks; an ISO must be a whole number of 2,048-byte blocks.
//
// Addresses count from 0 at the start of track 1's pre-gap.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "disclibs/ferrow/disc_toc.h"
#include "disclibs/ferrow/records.h"

namespace ferrow {

// Results of loading besides 0.
inline constexpr uint32_t kInvalidBlockSize = 404;
inline constexpr uint32_t kFormatNotSupported = 405;
inline constexpr uint32_t kReadError = 1016;

// Where a run of a track's bytes comes from. A track's runs follow each
// other byte for byte (pieces of audio join sample by sample); only the
// track's end is rounded up to a whole block, with zeros.
struct ImageRun {
    uint64_t bytes = 0;
    int file = -1;        // index into ImageDisc::files; -1 = zeros
    uint64_t offset = 0;  // byte offset of the run's first byte in the file's data
    bool swap = false;    // 16-bit audio samples stored big-endian
};

struct ImageFile {
    std::filesystem::path path;  // resolved, inside the sheet's folder
    uint64_t dataOffset = 0;     // a wave file's data chunk, or 0
    uint64_t dataSize = 0;       // bytes of data
};

struct ImageTrack {
    uint8_t number = 1;
    uint8_t mode = 15;          // 1, 2 data; 15 audio
    uint8_t form = 1;           // Mode 2: 1 Form 1, 2 Form 2
    bool subHeaders = false;    // Mode 2 blocks stored with their sub-headers
    uint16_t blockSize = 2352;  // bytes per stored block
    uint8_t control = 0;        // bit 0 pre-emphasis, 1 copy permitted, 2 data, 3 four channels
    std::string isrc;
    uint32_t start = 0;   // address of index 0 (the pre-gap)
    uint32_t pregap = 0;  // blocks before index 1
    uint32_t blocks = 0;  // all blocks of the track, pre-gap included
    std::vector<ImageRun> runs;
    std::array<std::string, 5> texts;  // CD-Text: title, performer, songwriter, composer, arranger

    uint32_t IndexOne() const { return start + pregap; }
    bool IsAudio() const { return mode == 15; }
};

struct ImageDisc {
    uint8_t discType = 0;  // 0 audio, 1 CD-ROM, 2 XA, 3 CD-I
    std::string catalogue;
    std::array<std::string, 5> texts;  // the disc's CD-Text
    std::vector<ImageFile> files;
    std::vector<ImageTrack> tracks;
    uint32_t leadOut = 0;

    bool HasCdText() const;
    // The table of contents the drive reports: complete, no free blocks,
    // not rewritable; each track starts at its index 1 and its length runs
    // up to where the next track's pre-gap begins (the lead-out for the
    // last), as cdrdao counts them: start + length + the next track's
    // pre-gap = the next track's start.
    DiscToc Toc() const;
    // The track that holds `address`, or null past the lead-out.
    const ImageTrack* TrackAt(uint32_t address) const;
};

// Loads the image at `path` by its extension (".cue", ".toc", else a plain
// ISO): 0, kFormatNotSupported (a file type or track mode outside the set
// we read), or kMediumError (a sheet that cannot be read or is refused,
// with the reason in `why`).
uint32_t LoadImageDisc(const std::filesystem::path& path, ImageDisc* disc, std::string* why);
// The same for a sheet held in memory whose data files lie in `folder`.
uint32_t LoadCueSheet(std::string_view text, const std::filesystem::path& folder, ImageDisc* disc,
                      std::string* why);
uint32_t LoadTocFile(std::string_view text, const std::filesystem::path& folder, ImageDisc* disc,
                     std::string* why);

// Reads `count` blocks of `blockSize` bytes from `address` on: a data
// track's user data (2,048), Mode 2 without sync and header (2,336) or
// the stored 2,352 bytes; audio only as 2,352 bytes, as little-endian
// samples. 0, kInvalidBlockSize for a size the track cannot give,
// kIllegalRequest past the lead-out, kReadError when a file cannot be read.
uint32_t ReadImageBlocks(const ImageDisc& disc, uint32_t address, uint32_t count,
                         uint32_t blockSize, uint8_t* out);

}  // namespace ferrow
