#pragma once
// The MMC cue sheets of a disc copy: one per session, for a copy written
// disc-at-once or session-at-once (write methods 3 and 4). Each sheet
// holds the lead-in, the index 0 (pre-gap) and index 1 entries of every
// track that fits the target, and the lead-out; addresses are absolute
// times counted from the start of the first track's 150-block pre-gap.
//
// Results: false for a null cue pointer, a negative session number, a
// session or first track that cannot be found and a session without
// tracks (or when the wait for the recorder's closed session fails, see
// CopyCueContext); true otherwise, also for a recorder whose drive class is
// neither 1 nor 2, for which nothing is written and the length is left as
// it was. Both builders round the pre-gaps of the session's audio tracks
// down to whole seconds in the source, and set the application's capacity
// (target blocks that may be written, raised to the overburn size under
// disc-at-once).
#include <chrono>
#include <cstdint>

#include "disclibs/discimage/image_records.h"
#include "disclibs/ferrow/drive.h"

namespace brislex {

class CBrislexApp;
class CDlgRecordProgress;

// The DATA FORM byte of the cue entries.
inline constexpr uint8_t kCueFormAudio = 0x00;
inline constexpr uint8_t kCueFormLeadInOther = 0x01;
inline constexpr uint8_t kCueFormMode1 = 0x10;
inline constexpr uint8_t kCueFormMode1Raw = 0x11;
inline constexpr uint8_t kCueFormMode1LeadIn = 0x14;
inline constexpr uint8_t kCueFormMode2 = 0x20;
inline constexpr uint8_t kCueFormMode2Raw = 0x21;
inline constexpr uint8_t kCueFormMode2LeadIn = 0x24;
// CTL/ADR bytes and the lead-out's track number.
inline constexpr uint8_t kCueControlData = 0x41;
inline constexpr uint8_t kCueControlAudio = 0x01;
inline constexpr uint8_t kCueLeadOutTrack = 0xAA;
inline constexpr uint32_t kCueEntryBytes = 8;
// A track that would leave fewer blocks than this before the capacity is
// not started.
inline constexpr uint32_t kCueMinTrackBlocks = 300;
// The chipsets with a data form of their own.
inline constexpr uint16_t kChipsetOwnFormFirst = 54;
inline constexpr uint16_t kChipsetOwnFormLast = 55;
// The data mode of an audio track in the drive library's track table.
inline constexpr uint8_t kDiscModeAudio = 15;

// Status of a wait for the recorder's closed session that ran out.
inline constexpr uint32_t kStatusCloseSessionTimeOut = 23;

// What the builders use besides their arguments: the application (the
// current recorder, its disc's free blocks, the write method, the
// overburn settings, the capacity it sets) and the progress window whose
// events are pumped while the recorder closes a session (none: the wait
// asks once). When the wait fails, its status (23, 201) is left here and
// the builder gives false.
struct CopyCueContext {
    CBrislexApp& app;
    CDlgRecordProgress* dialog = nullptr;
    uint32_t waitStatus = 0;
};

// Waits until the recorder reports its current session closed, pumping the
// window's events: 0; 201 when the window's Cancel is set; 23 when the
// window's bound (RecordProgressPorts::closedSessionWait) passes first.
// Without a window a recorder that is not closed gives 23 at once.
[[nodiscard]] uint32_t AwaitClosedSession(CDriveEx& recorder, CDlgRecordProgress* dialog);

[[nodiscard]] bool BuildCopyCueSheetFromDisc(const DRIVE_INFO* recorder, uint8_t* cue,
                                             uint32_t* length, DISC_SESSION_TRACK_INFO* source,
                                             int session, CopyCueContext& context);
[[nodiscard]] bool BuildCopyCueSheetFromImage(const DRIVE_INFO* recorder, uint8_t* cue,
                                              uint32_t* length, CD_IMAGE_HEADER* header,
                                              int session, CopyCueContext& context);

}  // namespace brislex
