#pragma once
// The disc a virtual recorder holds, and how it is kept in its folder.
//
// Rules of the model: the medium is a CD-R or a CD-RW of a capacity in
// blocks; the disc is blank, appendable or complete; its sessions follow
// one another (session 1 at 0, a later one 11,400 blocks after the first
// session's lead-out and 6,900 after a later one's); a session is
// incomplete until it is closed; at most 99 tracks, numbered from 1
// without gaps.
//
// Folder layout:
//   disc.ini         the model (sections Disc, Session N, Track N)
//   session-N.bin    raw 2,352-byte sectors of session N, from its first
//                    track's index 1 to its lead-out (later tracks with
//                    their pre-gaps)
//   session-N.cue    that BIN's sheet, a disc of its own for the tools that
//                    read it: its tracks numbered from 01, modes, INDEX 00
//                    and 01, FLAGS, ISRC, CATALOG
//   session-N.cdt    the session's CD-Text as raw 18-byte packs, if any
// A folder without disc.ini holds no disc.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "disclibs/ferrow/disc_toc.h"

namespace ferrowex {

inline constexpr const char* kDiscStateFile = "disc.ini";

enum class Medium { CdR, CdRw };
enum class DiscState { Blank, Appendable, Complete };

struct VirtualTrack {
    uint16_t number = 1;
    uint16_t session = 1;
    uint32_t start = 0;   // index 1
    uint32_t length = 0;  // blocks from index 1, run-out included
    uint32_t pregap = 0;  // blocks before index 1; in the BIN but for a session's first track
    uint8_t mode = 15;    // 15 audio, 1 Mode 1, 2 Mode 2
    uint8_t form = 1;     // Mode 2: 1 Form 1, 2 Form 2 or mixed
    uint8_t control = 0;  // bit 2 data
    uint32_t runOut = 0;  // unreadable blocks at the end
    std::string isrc;

    bool IsAudio() const { return mode == 15; }
    uint32_t End() const { return start + length; }
};

struct VirtualSession {
    uint16_t number = 1;
    uint8_t format = 0;  // 0 CD-DA, 1 CD-ROM, 2 CD-ROM XA, 3 CD-I
    uint16_t firstTrack = 0;
    uint16_t lastTrack = 0;
    uint32_t binStart = 0;  // address of the BIN's first block: the first track's index 1
    uint32_t leadOut = 0;
    bool complete = false;
    std::vector<uint8_t> cdText;  // 18-byte packs
};

struct VirtualDisc {
    Medium medium = Medium::CdR;
    uint32_t capacity = 0;
    DiscState state = DiscState::Blank;
    std::string catalogue;
    std::vector<VirtualSession> sessions;
    std::vector<VirtualTrack> tracks;

    bool LastSessionOpen() const { return !sessions.empty() && !sessions.back().complete; }
    // Where the next session starts (0 on a blank disc).
    uint32_t NextSessionStart() const;
    // Where the next track goes: the open session's end, else the next
    // session's start.
    uint32_t NextWritableAddress() const;
    uint32_t FreeBlocks() const;
    // The table of contents and status the drive reports.
    ferrow::DiscToc Toc() const;
};

std::filesystem::path SessionFile(const std::filesystem::path& folder, uint16_t session,
                                  const char* extension);

// Reads disc.ini and checks it against its limits and the BINs beside it:
// 0, kMediumNotPresent without a state file, or kMediumError (with the
// reason in `why`) for a damaged one.
uint32_t LoadVirtualDisc(const std::filesystem::path& folder, VirtualDisc* disc, std::string* why);
// Writes disc.ini for `disc` (a new file renamed over the old one).
[[nodiscard]] bool SaveVirtualDisc(const std::filesystem::path& folder, const VirtualDisc& disc);
// The CUE of one session of `disc`.
std::string SessionCueSheet(const VirtualDisc& disc, const VirtualSession& session);

// CD-Text packs back to texts: entry 0 the disc, entry t track t; five
// kinds (title, performer, songwriter, composer, arranger).
using CdTextTable = std::vector<std::array<std::string, 5>>;
CdTextTable DecodeCdTextPacks(const std::vector<uint8_t>& packs);

}  // namespace ferrowex
