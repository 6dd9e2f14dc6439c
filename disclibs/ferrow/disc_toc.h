#pragma once
// A disc's table of contents as the backends know it, the disc identifier
// computed from it, and the DISC_SESSION_TRACK_INFO record made of it.
#include <cstdint>
#include <string>
#include <vector>

#include "disclibs/ferrow/records.h"

namespace ferrow {

struct TocTrack {
    uint8_t number = 1;
    uint8_t session = 1;
    uint32_t start = 0;   // address of index 1
    uint32_t length = 0;  // blocks
    uint8_t control = 0;  // bit 2 data
    uint8_t mode = 15;    // 1, 2 data; 15 audio
    uint8_t form = 1;     // 1 Form 1
    uint8_t status = 0;   // 0 complete
    uint32_t pregap = 0;
    uint16_t blockSize = 2352;
    std::string isrc;
};

struct TocSession {
    uint8_t number = 1;
    uint8_t format = 0;  // 0, 0x10 CD-I, 0x20 XA
};

struct DiscToc {
    uint8_t discType = 0;  // 0 audio, 1 CD-ROM, 2 XA, 3 CD-I, 10 DVD
    std::vector<TocSession> sessions;
    std::vector<TocTrack> tracks;  // in track order, at most 99
    uint32_t leadOutStart = 0;     // start of the last lead-out
    uint32_t freeBlocks = 0;
    uint32_t nextSessionStart = 0;
    std::string catalogue;
    uint8_t status = 0;  // MMC disc-information status byte
};

// The disc identifier: equal tables of contents (session starts, track
// numbers, starts, lengths and modes, the lead-out) give equal identifiers,
// and it is never 0 or 0xFFFFFFFF (the callers' "none" and "unknown").
uint32_t ComputeDiscId(const DiscToc& toc);

// Fills the record from the table: counts, blocks, one session entry per
// session (its start is its first track's start), one track entry per track
// at entry number - 1, the one lead-out entry right after the last track,
// the status byte (marked valid) and the identifier at byte 0. Tracks past
// the 99th are not listed. Returns false (the record cleared) when a track
// number is outside 1 to 99 or the tracks are not in ascending order.
bool FillDiscSessionTrackInfo(const DiscToc& toc, DISC_SESSION_TRACK_INFO* info);

// The MMC disc information of a disc that takes no further session (a
// pressed disc or an image): the table's status byte, its first and last
// tracks as the last session's, the identifier, no lead-in or lead-out
// addresses. The table must hold at least one track.
void FillCompleteDiscInfo(const DiscToc& toc, MMC_DISC_INFO* info);

}  // namespace ferrow
