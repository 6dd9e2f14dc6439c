#pragma once
// What the libburn recorder hands to libburn, as pure functions so that each
// translation can be checked without a drive: status codes of drive
// failures, write methods and options, an MMC cue sheet as track
// definitions, and libburn sessions built from those definitions.
//
// libburn builds its own disc-at-once cue sheet from track definitions; it
// cannot be given a raw sheet. A sheet passed to the recorder is therefore
// sent as the equivalent track definitions, and the recorder core checks
// what was written against the sheet itself.
#include <cstdint>
#include <string>
#include <vector>

#include <libburn/libburn.h>

#include "disclibs/ferrow/disc_toc.h"
#include "disclibs/ferrowex/recorder_core.h"

namespace ferrowex {

inline constexpr uint32_t kNoMedium = 1015;
inline constexpr uint32_t kFormatNotSupported = 405;

// The status of a drive failure from its SCSI sense key: 1 -> 1001 ...
// 0xE -> 1011; keys without a code of their own give 1014 (a failed write).
uint32_t SenseKeyStatus(uint8_t senseKey);
// A sense reply (key, additional sense code and qualifier) as a status:
// "medium not present" (ASC 0x3A) gives 1015, a buffer underrun (ASC/ASCQ
// 0C/09 or 3B/0F) 1012; everything else as SenseKeyStatus.
uint32_t SenseStatus(uint8_t senseKey, uint8_t asc, uint8_t ascq);

// The sense bytes of a libburn message about a failed command ("[5 21 02]",
// hexadecimal key, ASC and ASCQ); false when it names none.
bool SenseFromMessage(const std::string& text, uint8_t* key, uint8_t* asc, uint8_t* ascq);

// CreateCD's method and options as libburn write options.
struct BurnWriteSettings {
    burn::burn_write_types writeType = burn::BURN_WRITE_TAO;
    int blockType = burn::BURN_BLOCK_MODE1;
    bool simulate = false;
    bool underrunProof = false;
    bool multi = false;  // leave the session (or disc) open
    int speedKbs = 0;    // 0 = the drive's best
};
// Method 0 track-at-once, 3 disc-at-once and 4 session-at-once (libburn's
// session-at-once, the disc kept appendable unless it is closed); false for
// any other method. `speedFactor` is in CD speed (176.4 kB/s per 1x).
bool WriteSettingsFor(int method, bool test, int speedFactor, bool underrunProtection,
                      bool closeDisc, bool audio, BurnWriteSettings* settings);

// One track as libburn is to write it.
struct BurnTrackPlan {
    uint8_t number = 0;
    uint8_t control = 0;  // bit 0 pre-emphasis, 1 copy permitted, 2 data, 3 four channels
    bool audio = true;
    uint32_t pregap = 0;  // blocks between index 0 and index 1
    uint32_t blocks = 0;  // from index 1 up to the next track (or the lead-out)
    uint32_t blockSize = 2352;
    std::string isrc;
};
struct BurnSessionPlan {
    uint8_t firstTrack = 1;
    std::vector<BurnTrackPlan> tracks;
    // libburn writes no session that mixes data and audio tracks at once.
    bool MixesModes() const;
};
// A parsed cue sheet (ParseCueSheet) as track definitions. Mode 1 data and
// audio only; false (with the reason) for other data forms or a track
// without index 1.
bool PlanFromCueSheet(const std::vector<CueEntry>& cue, BurnSessionPlan* plan, std::string* why);

// libburn's mode flags of a planned track.
int BurnModeOf(const BurnTrackPlan& track);

// What libburn tells of the disc in a recorder, gathered by the recorder.
struct BurnDiscFacts {
    burn::burn_disc_status status = burn::BURN_DISC_BLANK;
    bool erasable = false;
    bool openSession = false;  // the last session is incomplete
    ferrow::DiscToc toc;       // complete sessions
    uint32_t capacityBlocks = 0;  // last possible lead-out start
    uint32_t nextWritable = 0;
};
// The start address of a libburn table-of-contents entry (its block
// address, or its MSF less the 150-block lead-in).
uint32_t BurnEntryStart(const burn::burn_toc_entry& entry);
// One track entry of libburn's table of contents added to `toc` (session
// `session`); lead-out and point entries above 99 are skipped.
void AddBurnTocEntry(const burn::burn_toc_entry& entry, uint8_t session, ferrow::DiscToc* toc);
// The MMC disc-information status byte: disc state (blank 0, appendable 1,
// complete 2), last-session state (empty 0, incomplete 1, complete 3) and
// the erasable bit.
uint8_t BurnStatusByte(const BurnDiscFacts& facts);
// The two disc records of the erase and disc tools from those facts.
void FillBurnDiscInfo(const BurnDiscFacts& facts, MMC_DISC_INFO* info);
void FillBurnDiscTocInfo(const BurnDiscFacts& facts, MMC_DISC_TOC_INFO* info);

// The description of a drive libburn found: its name ("vendor product"),
// vendor, product and firmware texts, CD-RW writing, disc-at-once and
// session-at-once, packet writing, CD-Text and buffer-underrun protection.
void DriveInfoFromBurn(const burn::burn_drive_info& found, DRIVE_INFO* info);
// Write speeds in kB/s as a write-speed mask: each sets the bit of the
// fastest listed speed factor that it reaches (1x = 176.4 kB/s).
uint32_t SpeedMaskOfKbs(const std::vector<int>& speedsKbs);

}  // namespace ferrowex
