/*
 * Builds the cue sheet for copying one session, either from a source disc's track table or from an
 * image header. Both builders find the session's tracks, settle the start address, store the
 * target capacity in the application, and turn each track into a CueTrack that a shared writer
 * lays out as lead-in, track and lead-out entries. The start address comes first because finding
 * it may wait for the recorder and read its disc info again, which the capacity is then taken
 * from. Both builders also change their input: audio pregaps are rounded down to whole seconds in
 * place.
 */
#include "brislex/recording/copy_cue_sheet.h"

#include <vector>

#include "brislex/document/app.h"
#include "brislex/recording/record_progress.h"

namespace brislex {

namespace {

constexpr uint32_t kCueBlocksPerSecond = 75;
constexpr uint32_t kCueBlocksPerMinute = 4500;
constexpr uint32_t kCueLeadInPregap = 150;
constexpr uint8_t kTrackControlData = 0x04;

// A track of the session as both builders see it.
enum class CueTrackKind { Audio, Mode1, Mode2 };
// Two block sizes are kept because the forms differ in what they follow: the lead-in form looks at
// the source's blockSize, the track form at writeBlockSize.
struct CueTrack {
    uint8_t number = 0;
    CueTrackKind kind = CueTrackKind::Audio;
    uint32_t blockSize = 0;
    uint32_t pregap = 0;
    uint32_t length = 0;
    uint32_t writeBlockSize = 0;
};

// Which column of the DATA FORM tables the recorder uses.
enum class CueColumn { Raw, OwnChipset, Other };

// Raw disc-at-once support is tested first, so a recorder that has it gets the Raw column even
// when its chipset lies in the own-form range.
CueColumn cueColumnOf(const DRIVE_INFO& recorder) {
    if (recorder.RawDiscAtOnce()) return CueColumn::Raw;
    const uint16_t chip = recorder.ChipsetId();
    if (chip >= kChipsetOwnFormFirst && chip <= kChipsetOwnFormLast) return CueColumn::OwnChipset;
    return CueColumn::Other;
}

uint8_t cueControlOf(const CueTrack& t) {
    return t.kind == CueTrackKind::Audio ? kCueControlAudio : kCueControlData;
}

// The OwnChipset column ignores the track kind. Otherwise the source block size matters only for
// Mode 1 in the Raw column: 2048 gives kCueFormMode1, any other size kCueFormMode1Raw.
uint8_t leadInFormOf(const CueTrack& t, CueColumn column) {
    if (column == CueColumn::OwnChipset) return kCueFormLeadInOther;
    switch (t.kind) {
        case CueTrackKind::Audio:
            return column == CueColumn::Raw ? kCueFormAudio : kCueFormLeadInOther;
        case CueTrackKind::Mode1:
            if (column == CueColumn::Other) return kCueFormMode1LeadIn;
            return t.blockSize == 2048 ? kCueFormMode1 : kCueFormMode1Raw;
        case CueTrackKind::Mode2:
            return column == CueColumn::Raw ? kCueFormMode2Raw : kCueFormMode2LeadIn;
    }
    return kCueFormLeadInOther;
}

uint8_t trackFormOf(const CueTrack& t) {
    switch (t.kind) {
        case CueTrackKind::Audio:
            return kCueFormAudio;
        case CueTrackKind::Mode1:
            return t.writeBlockSize == 2048 ? kCueFormMode1 : kCueFormMode1Raw;
        case CueTrackKind::Mode2:
            return t.writeBlockSize == 2336 ? kCueFormMode2 : kCueFormMode2Raw;
    }
    return kCueFormAudio;
}

// The Raw column repeats the last form. The Other column maps it by range, so this relies on the
// numeric order of the kCueForm constants: a form from kCueFormMode1 to kCueFormMode1LeadIn
// becomes kCueFormMode1LeadIn, likewise for Mode 2.
uint8_t leadOutFormOf(uint8_t lastForm, CueColumn column) {
    if (column == CueColumn::Raw) return lastForm;
    if (column == CueColumn::OwnChipset) return kCueFormLeadInOther;
    if (lastForm >= kCueFormMode1 && lastForm <= kCueFormMode1LeadIn) return kCueFormMode1LeadIn;
    if (lastForm >= kCueFormMode2 && lastForm <= kCueFormMode2LeadIn) return kCueFormMode2LeadIn;
    return kCueFormLeadInOther;
}

// Appends one entry at byte offset *length and advances it. The address is split into minutes,
// seconds and blocks: 4650 gives 1 minute, 2 seconds (150 / 75) and 0 blocks.
void putCueEntry(uint8_t* cue, uint32_t* length, uint8_t control, uint8_t track, uint8_t index,
                 uint8_t form, uint32_t address) {
    uint8_t* e = cue + *length;
    e[0] = control;
    e[1] = track;
    e[2] = index;
    e[3] = form;
    e[4] = 0;
    e[5] = static_cast<uint8_t>(address / kCueBlocksPerMinute);
    e[6] = static_cast<uint8_t>(address % kCueBlocksPerMinute / kCueBlocksPerSecond);
    e[7] = static_cast<uint8_t>(address % kCueBlocksPerSecond);
    *length += kCueEntryBytes;
}

// Step 2: where the session's sheet starts. False when the wait for the
// recorder's closed session failed.
bool cueStartAddress(uint8_t firstTrack, uint32_t sessionStart, int session,
                     CopyCueContext& context, uint32_t* start) {
    *start = 0;
    // A session that begins with track 1 starts at address 0 and never waits for the recorder.
    if (firstTrack <= 1) return true;
    *start = sessionStart;
    CDriveEx* recorder = context.app.m_currentWriter;
    if (!recorder || recorder->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder)
        return true;
    // The status is kept in the context because the builders return false for bad arguments too; a
    // nonzero waitStatus tells the caller that the wait was what failed.
    context.waitStatus = AwaitClosedSession(*recorder, context.dialog);
    if (context.waitStatus) return false;
    uint8_t discByte = 0;
    uint32_t address = 0;
    // Results are ignored in this block; only the query after it decides the start. The block's
    // lasting effect is that the application's recorder disc info is read again between two
    // address queries.
    if (!recorder->IsLiteOnMediaTekChipsetDrive() &&
        recorder->m_DriveInfo.RefreshAddressBeforeSession() && session > 1) {
        (void)recorder->GetNextWritableAddress(&discByte, &address);
        int changed = 0;
        (void)recorder->GetDiscSessionTrackInfo(&context.app.m_recorderDiscInfo, nullptr, nullptr,
                                                changed, 1);
        (void)recorder->GetNextWritableAddress(&discByte, &address);
    }
    // The reported address is used only as a test: a successful answer of 0 resets the start to 0,
    // while any other answer or a failure keeps sessionStart.
    if (recorder->GetNextWritableAddress(&discByte, &address) == 0 && address == 0) *start = 0;
    return true;
}

// Step 3: the blocks that may be written on the target.
void computeCapacity(CBrislexApp& app) {
    const BrislexSettings& s = app.Settings();
    uint32_t capacity = app.m_recorderDiscInfo.FreeBlocks();
    // Overburning can only raise the limit, and only with write method 3: 359000 free blocks and a
    // setting of 360000 give 360000, but a setting of 350000 changes nothing.
    if (s.OverburnEnable && app.m_writeMethod == 3 && s.OverburnSectors() > capacity)
        capacity = s.OverburnSectors();
    app.m_targetCapacity = capacity;
}

// Steps 6 to 8 over the session's tracks.
void writeCueSheet(const DRIVE_INFO& recorder, uint8_t* cue, uint32_t* length, uint32_t start,
                   uint32_t capacity, std::vector<CueTrack>& tracks) {
    const CueColumn column = cueColumnOf(recorder);
    *length = 0;
    // Needs at least one track, which the builders ensure by rejecting n <= 0 and an unknown first
    // track. The buffer must hold up to two entries per track plus the lead-in and lead-out.
    const CueTrack& first = tracks.front();
    putCueEntry(cue, length, cueControlOf(first), 0, 0, leadInFormOf(first, column), 0);
    // Signed: the first session's addresses start below the 150-block offset.
    const int64_t cap = capacity;
    const int64_t pre = kCueLeadInPregap;
    // d runs 150 blocks ahead of the capacity count. From start 0, a track with pregap 150 and
    // length 1000 gets index 0 at 0, index 1 at 150 and the lead-out at 1150, which is 1000 blocks
    // against cap.
    int64_t d = start;
    // These start values serve the lead-out when the loop stops before entering any track.
    uint8_t lastControl = cueControlOf(first);
    uint8_t lastForm = leadInFormOf(first, column);
    for (const CueTrack& t : tracks) {
        // With cap 1000 and a 500-block track without pregap, d = 900 leaves 100 blocks and ends
        // the sheet; d = 700 leaves 300, so the track is entered and cut short below.
        const int64_t pregap = t.pregap;
        // a: a track that does not fit and of which fewer than 300 blocks would.
        if (d + pregap + t.length - pre >= cap && cap - pregap - d < kCueMinTrackBlocks) break;
        const uint8_t control = cueControlOf(t);
        const uint8_t form = trackFormOf(t);
        if (pregap > 0) {
            // Stops before any entry of this track is written, so the lead-out follows the
            // previous track and takes its control and form.
            if (d + pregap - pre >= cap) break;
            putCueEntry(cue, length, control, t.number, 0, form, static_cast<uint32_t>(d));
            d += pregap;
        }
        putCueEntry(cue, length, control, t.number, 1, form, static_cast<uint32_t>(d));
        lastControl = control;
        lastForm = form;
        d += t.length;
        // A track that reaches the capacity is the last one entered; the lead-out goes to cap and
        // later tracks get no entries.
        if (d - pre >= cap) {
            d = cap;
            break;
        }
    }
    putCueEntry(cue, length, lastControl, kCueLeadOutTrack, 1, leadOutFormOf(lastForm, column),
                static_cast<uint32_t>(d));
}

// For other drive types the builders return true without touching cue or length, so success alone
// does not mean that a sheet was written.
bool driveClassWritesCue(const DRIVE_INFO& recorder) {
    return recorder.DriveType() == 1 || recorder.DriveType() == 2;
}

}  // namespace

// Returns 0 once the session is closed, 201 on cancel, or the time-out status. Without a dialog
// there is no waiting, just a single check.
uint32_t AwaitClosedSession(CDriveEx& recorder, CDlgRecordProgress* dialog) {
    if (!dialog) return recorder.IsCurrentSessionClosed() ? 0 : kStatusCloseSessionTimeOut;
    const RecordProgressPorts& ports = dialog->Ports();
    const platform::ports::Clock& clock =
        ports.clock ? *ports.clock : platform::ports::SystemClock::instance();
    const auto until = clock.monotonic() + ports.closedSessionWait;
    // The recorder is asked before the deadline is tested, so a session found closed on the last
    // pass still counts. Messages are pumped on each pass to keep the dialog responsive.
    while (!recorder.IsCurrentSessionClosed()) {
        if (dialog->m_cancel) return 201;
        if (clock.monotonic() >= until) return kStatusCloseSessionTimeOut;
        dialog->PumpWaitingMessages();
        dialog->Sleeper().sleepFor(ports.closedSessionPoll);
    }
    return 0;
}

bool BuildCopyCueSheetFromDisc(const DRIVE_INFO* recorder, uint8_t* cue, uint32_t* length,
                               DISC_SESSION_TRACK_INFO* source, int session,
                               CopyCueContext& context) {
    if (!cue || !length || !source || !recorder || session < 0) return false;
    // 1
    size_t entry = DISC_SESSION_TRACK_INFO::kMaxSessions;
    for (size_t e = 0; e < DISC_SESSION_TRACK_INFO::kMaxSessions; ++e)
        if (source->SessionNumber(e) == session) {
            entry = e;
            break;
        }
    if (entry == DISC_SESSION_TRACK_INFO::kMaxSessions) return false;
    const uint8_t first = source->SessionFirstTrack(entry);
    // The track count comes from the first and last track numbers; the loop below then takes that
    // many consecutive table entries starting at j.
    const int n = source->SessionLastTrack(entry) - first + 1;
    size_t j = DISC_SESSION_TRACK_INFO::kMaxEntries;
    for (size_t e = 0; e < DISC_SESSION_TRACK_INFO::kMaxEntries; ++e)
        if (source->TrackNumber(e) == first) {
            j = e;
            break;
        }
    if (j == DISC_SESSION_TRACK_INFO::kMaxEntries || n <= 0) return false;
    // 2 and 3
    uint32_t d = 0;
    if (!cueStartAddress(first, source->SessionStart(entry), session, context, &d)) return false;
    // Must follow cueStartAddress, which may refresh the disc info that the free blocks are read
    // from.
    computeCapacity(context.app);
    // 4
    if (!driveClassWritesCue(*recorder)) return true;
    // 5: audio pre-gaps in whole seconds, in the source.
    std::vector<CueTrack> tracks;
    for (size_t e = j; e < j + static_cast<size_t>(n) && e < DISC_SESSION_TRACK_INFO::kMaxEntries;
         ++e) {
        const size_t at = DISC_SESSION_TRACK_INFO::TrackOffset(e);
        if (source->TrackMode(e) == kDiscModeAudio) {
            // A pregap of 190 becomes 150. It is stored before t.pregap is read back below, so the
            // sheet and the source table agree.
            const uint32_t pregap = source->TrackPregap(e);
            source->setU32(at + DISC_SESSION_TRACK_INFO::kTrackPregap,
                           pregap - pregap % kCueBlocksPerSecond);
        }
        CueTrack t;
        t.number = source->TrackNumber(e);
        const uint8_t control = source->TrackControl(e);
        const uint8_t mode = source->TrackMode(e);
        // The control bit decides between audio and data; the mode only separates Mode 1 from the
        // rest, so a data track with any mode other than 1 counts as Mode 2.
        if ((control & kTrackControlData) == 0)
            t.kind = CueTrackKind::Audio;
        else
            t.kind = mode == 1 ? CueTrackKind::Mode1 : CueTrackKind::Mode2;
        t.blockSize = source->TrackBlockSize(e);
        t.pregap = source->TrackPregap(e);
        t.length = source->TrackLength(e);
        CDriveEx* writer = context.app.m_currentWriter;
        // Without a current writer the source block size stands in, so the track form follows the
        // source.
        t.writeBlockSize =
            writer ? static_cast<uint32_t>(writer->GetWriteBlockSize(
                         context.app.m_writeMethod, control, mode, source->TrackForm(e)))
                   : t.blockSize;
        tracks.push_back(t);
    }
    // 6 to 8
    writeCueSheet(*recorder, cue, length, d, context.app.m_targetCapacity, tracks);
    return true;
}

bool BuildCopyCueSheetFromImage(const DRIVE_INFO* recorder, uint8_t* cue, uint32_t* length,
                                CD_IMAGE_HEADER* header, int session, CopyCueContext& context) {
    if (!cue || !length || !header || !recorder || session < 1 ||
        static_cast<size_t>(session) > CD_IMAGE_HEADER::kMaxSessions)
        return false;
    // Sessions are numbered from 1 here, while the header's table is indexed from 0.
    const CD_IMAGE_SESSION_ENTRY s = header->Session(static_cast<size_t>(session) - 1);
    const uint16_t first = s.FirstTrack();
    const int n = s.TrackCount();
    size_t j = CD_IMAGE_HEADER::kMaxTracks;
    for (size_t i = 0; i < CD_IMAGE_HEADER::kMaxTracks; ++i)
        if (first != 0 && header->TrackU16(i, CD_IMAGE_TRACK_RECORD::kNumber) == first) {
            j = i;
            break;
        }
    if (j == CD_IMAGE_HEADER::kMaxTracks || n <= 0) return false;
    uint32_t d = 0;
    if (!cueStartAddress(static_cast<uint8_t>(first), s.Start(), session, context, &d))
        return false;
    computeCapacity(context.app);
    if (!driveClassWritesCue(*recorder)) return true;
    std::vector<CueTrack> tracks;
    for (size_t i = j; i < j + static_cast<size_t>(n) && i < CD_IMAGE_HEADER::kMaxTracks; ++i) {
        CD_IMAGE_TRACK_RECORD r = header->Track(i);
        if (r.Mode() == CD_IMAGE_TRACK_RECORD::kAudio) {
            r.SetPregap(static_cast<uint16_t>(r.Pregap() - r.Pregap() % kCueBlocksPerSecond));
            // The rounded pregap has to be stored back, since r is a local record; the header then
            // matches the sheet.
            header->SetTrack(i, r);
        }
        CueTrack t;
        t.number = static_cast<uint8_t>(r.Number());
        t.kind = r.Mode() == CD_IMAGE_TRACK_RECORD::kAudio   ? CueTrackKind::Audio
                 : r.Mode() == CD_IMAGE_TRACK_RECORD::kMode1 ? CueTrackKind::Mode1
                                                             : CueTrackKind::Mode2;
        t.blockSize = r.BlockSize();
        t.pregap = r.Pregap();
        // Rounds a partial last block up: 5000 bytes in 2048-byte blocks give 3. A block size of 0
        // gives length 0 and avoids the division.
        t.length = t.blockSize ? (r.ByteCount() + t.blockSize - 1) / t.blockSize : 0;
        CDriveEx* writer = context.app.m_currentWriter;
        t.writeBlockSize = writer ? static_cast<uint32_t>(writer->GetWriteBlockSize(
                                        context.app.m_writeMethod, r.Mode()))
                                  : t.blockSize;
        tracks.push_back(t);
    }
    writeCueSheet(*recorder, cue, length, d, context.app.m_targetCapacity, tracks);
    // Also returned when the capacity cut the sheet short, so true does not promise that every
    // track of the session was entered.
    return true;
}

}  // namespace brislex
