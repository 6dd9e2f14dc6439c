#pragma once
// Block counts of a disc and its image, the run-out correction applied
// before a Track-At-Once copy, and the sector comparison of the compare
// tools. Pure functions over the drive library's records; CD addresses in
// minutes, seconds and frames come from platform/bytes/byte_order.h.
#include <cstdint>
#include <vector>

#include "disclibs/ferrow/records.h"

// The recorder chipset codes the run-out correction tells apart. Callers
// with no current recorder pass kNoRecorderChipset.
inline constexpr uint16_t kNoRecorderChipset = 0;
inline constexpr uint16_t kChipsetLongRunOut = 182;
inline constexpr uint16_t kChipsetMediumRunOutFirst = 200;
inline constexpr uint16_t kChipsetMediumRunOutLast = 205;

// Bytes of an image of the disc: the 93,774-byte header plus, for every
// track-table entry that is not a lead-out, block size x (length + pre-gap).
[[nodiscard]] uint64_t GetCopyImageSize(const DISC_SESSION_TRACK_INFO* info);

// Sum of the lengths of the track-table entries that are not lead-outs.
[[nodiscard]] uint32_t GetDiscTrackSectors(const DISC_SESSION_TRACK_INFO* info);

// Sum of the lengths of all track-table entries, with their pre-gaps when
// `withPregaps`; 0 for a null pointer. A 32-bit count, as callers store it.
[[nodiscard]] uint32_t GetDiscTotalSectors(const DISC_SESSION_TRACK_INFO* info, bool withPregaps);

// Shortens every data track but the disc's last by the run-out blocks that
// a Track-At-Once recorder left at its end and that cannot be read back (a
// recorder writes run-out blocks after a data track, never after audio, so
// audio tracks keep every block): a track followed directly by the next track's pre-gap loses 152 blocks
// (chipset 182), 7 (chipsets 200 to 205) or 2; the last track of a session
// whose next track starts the next session loses 152 (chipset 182) or 2.
// A length never goes below 0.
void AdjustTrackEndsForRunOut(DISC_SESSION_TRACK_INFO* info, uint16_t recorderChipset);

// Compares `count` blocks of `blockSize` bytes. Mode 2 chunks of raw
// 2,352-byte blocks are compared block by block (sub-header and user data
// by each block's form); every other chunk is compared whole and counts as
// one differing block when it differs. Returns 1 when the chunks differ,
// else 0; `differing` (when not null) receives the count of differing blocks.
[[nodiscard]] int CompareSectorData(const uint8_t* source, const uint8_t* target,
                                    uint16_t blockSize, uint16_t count, uint8_t mode,
                                    uint16_t* differing);

namespace discimage {

// The run-out rule over a plain table, shared by the disc and the image
// variants. tracks[t - 1] is track t; the last entry is the disc's last
// track. Sessions name their first and last track numbers.
struct RunOutTrack {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t pregap = 0;
    bool data = false;  // audio tracks end without run-out blocks
};
struct RunOutSession {
    uint32_t firstTrack = 0;
    uint32_t lastTrack = 0;
    uint32_t start = 0;
};
// Blocks to take off each track's end, indexed like `tracks`.
[[nodiscard]] std::vector<uint32_t> RunOutBlocks(const std::vector<RunOutTrack>& tracks,
                                                 const std::vector<RunOutSession>& sessions,
                                                 uint16_t recorderChipset);

}  // namespace discimage
