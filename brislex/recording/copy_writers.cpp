/*
 * Writes a copy of a disc to the current recorder, taken either straight from the reader drive or
 * from an image file. Both routes run alike: prepare the window, settle the first pre-gap and the
 * total, call CreateCD, then for each session fetch the start address, call CreateSession, copy
 * the tracks and close the session; finishCopy ends the run. Blocks are read into the first write
 * buffer, converted into the second when the sizes differ, and counted against the target
 * capacity. A nonzero status from a session or track step stops the steps after it.
 */
#include "brislex/recording/copy_writers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "brislex/document/app.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "brislex/recording/copy_cue_sheet.h"
#include "brislex/recording/record_progress.h"
#include "disclibs/brindle/session_log.h"
#include "disclibs/discimage/block_arithmetic.h"
#include "disclibs/discimage/image_file.h"
#include "disclibs/quillan/quillan.h"

namespace brislex {

namespace {

constexpr uint32_t kRawBlockSize = 2352;
constexpr uint8_t kCopyTrackControlData = 0x04;
constexpr uint8_t kSessionFormatCdI = 0x10;
constexpr uint8_t kSessionFormatXa = 0x20;
constexpr int kCreateSessionCdDa = 0;
constexpr int kCreateSessionCdRom = 1;
constexpr int kCreateSessionXa = 2;
constexpr int kCreateSessionCdI = 3;
constexpr int kCreateSessionDvd = 10;
constexpr int kModeCodeAudio = 0;
constexpr int kModeCodeMode1 = 1;
constexpr int kModeCodeMode2 = 2;
constexpr int kModeCodeMode2Form2 = 4;
constexpr int kModeCodeXaMode2 = 5;
constexpr int kMaximumReadSpeed = 255;
constexpr uint32_t kRunOutBlocksOnTheFly = 2;

// A disc's first track begins after a pre-gap of at least two seconds: a
// drive always reports it so. A source that gives less (an image read as a
// disc) gets it on the copy, in front of the track, so that no block of the
// source moves; the cue sheet, the pre-gap written and the total agree.
constexpr uint32_t kFirstTrackPregap = 150;

// Acts only when the table begins with track 1; a gap of 0 becomes 150, one of 182 stays. It
// changes the caller's own table, and must run before the total and the cue sheet are worked out,
// because both have to include the raised gap.
void giveFirstTrackItsPregap(DISC_SESSION_TRACK_INFO& source) {
    if (source.LastTrack() == 0 || source.TrackNumber(0) != 1) return;
    if (source.TrackPregap(0) < kFirstTrackPregap)
        source.setU32(DISC_SESSION_TRACK_INFO::TrackOffset(0) +
                          DISC_SESSION_TRACK_INFO::kTrackPregap,
                      kFirstTrackPregap);
}

bool discAtOnceMethod(uint8_t method) {
    return method == 3 || method == 4;
}

// The copy log's opening lines.
void logCopyStart(int log, const char* kind, CDriveEx& recorder, uint32_t freeBlocks, bool test,
                  uint32_t speed) {
    if (log == kNoLog) return;
    uint16_t status = 0;
    int rewritable = 0;
    (void)recorder.GetDiscStatus(&status, &rewritable);
    brindle::LogText(log, std::string("\r\nCopy CD: ") + kind + "\r\n");
    brindle::LogText(log, std::string("Disc Media: ") + (rewritable ? "CD-RW" : "CD-R") + "\r\n");
    brindle::LogText(log, "Free Disc Blocks: " + std::to_string(freeBlocks) + "\r\n");
    brindle::LogText(log, std::string("Test: ") + (test ? "Yes" : "No") + "\r\n");
    brindle::LogText(log, "Write Speed: " + std::to_string(speed) + "x\r\n");
}

// The window's common start of a driver: test flag, Cancel and Close,
// the test/write bitmap.
void prepareWindow(CDlgRecordProgress& dialog, bool test) {
    dialog.PumpWaitingMessages();
    dialog.m_test = test;
    if (DialogView* v = dialog.view()) {
        // Cancel and Close are enabled during a test and disabled during a real write; with the
        // image-file recorder they are left as they are.
        if (!dialog.IsImageRecorder()) {
            v->setEnabled(IDCANCEL, test);
            v->setEnabled(IDC_SYSTEM_CLOSE, test);
        }
        v->setBitmap(IDC_TEST_WRITE_BITMAP, test ? IDB_TEST : IDB_WRITE);
    }
}

// The copy's total and estimate; the progress starts at 0.
void startEstimate(CDlgRecordProgress& dialog, uint32_t total, uint32_t sessions) {
    CBrislexApp& app = dialog.App();
    dialog.Layout().m_sizeToWrite = total;
    dialog.m_remainingBase = static_cast<uint16_t>(sessions * kCopySecondsPerSession);
    const uint64_t speed = app.m_writeSpeed;
    // Single speed is 75 blocks a second, written here as 150 / 2: 333000 blocks at 10x give
    // 666000 / 1500 = 444 seconds on top of the fixed share per session. Speed 0 would divide by
    // zero, so it leaves the fixed share alone.
    dialog.m_estimatedSeconds =
        dialog.m_remainingBase +
        (speed ? static_cast<uint32_t>(uint64_t(total) * 2 / (speed * 150)) : 0);
    dialog.m_startTime = dialog.Now();
    dialog.m_writtenSectors = 0;
    (void)dialog.UpdateProgress(0, total);
}

// The capacity of a disc target with the overburn raise under
// disc-at-once.
uint32_t discCapacity(const CBrislexApp& app) {
    const BrislexSettings& s = app.Settings();
    uint32_t capacity = app.m_recorderDiscInfo.FreeBlocks();
    // Raises only, and only for method 3: 336000 free blocks with an overburn size of 342000 give
    // 342000, while a smaller overburn size changes nothing.
    if (s.OverburnEnable && app.m_writeMethod == 3)
        capacity = std::max(capacity, s.OverburnSectors());
    return capacity;
}

// The blocks the copy may write: the image-file recorder's own capacity,
// else the disc's.
uint32_t targetCapacity(CDlgRecordProgress& dialog, CDriveEx& recorder) {
    if (!dialog.IsImageRecorder()) return discCapacity(dialog.App());
    uint32_t blocks = 0;
    (void)recorder.GetWritableCapacity(&blocks);
    return blocks;
}

int sessionFormatOf(const DISC_SESSION_TRACK_INFO& source, size_t session, CDriveEx& recorder) {
    const uint8_t format = source.SessionFormat(session);
    const uint8_t first = source.SessionFirstTrack(session);
    // Track numbers count from 1 and table entries from 0. A session without a first track (0) is
    // taken as not data, which also keeps the index from wrapping to a huge value.
    const bool firstIsData = first && (source.TrackControl(first - 1u) & kCopyTrackControlData);
    int result = kCreateSessionCdRom;
    // Format 0 covers both sound and plain data, so the first track decides. A format other than
    // 0, 0x10 and 0x20 stays CD-ROM.
    if (format == 0)
        result = firstIsData ? kCreateSessionCdRom : kCreateSessionCdDa;
    else if (format == kSessionFormatCdI)
        result = kCreateSessionCdI;
    else if (format == kSessionFormatXa)
        result = kCreateSessionXa;
    // A CD Extra's audio session gets an XA table of contents on recorders
    // that ask for one.
    if (session == 0 && source.LastSession() == 2 && source.SessionFormat(1) == kSessionFormatXa &&
        !firstIsData && recorder.NeedXAMode2TocForCDExtra())
        result = kCreateSessionXa;
    return result;
}

int modeCodeOf(const DISC_SESSION_TRACK_INFO& source, size_t entry, int sessionFormat) {
    // The control bit comes first, so an audio track's mode is not looked at here. A mode 2 track
    // that is not Form 2 becomes 5 in an XA or CD-i session and 2 in others; a data track of
    // another mode is treated as mode 1.
    if ((source.TrackControl(entry) & kCopyTrackControlData) == 0) return kModeCodeAudio;
    // A Form 2 track (a Video CD's MPEG tracks) stays Form 2 on the copy.
    if (source.TrackMode(entry) == 2 && source.TrackForm(entry) == 2) return kModeCodeMode2Form2;
    if (source.TrackMode(entry) == 2)
        return sessionFormat == kCreateSessionXa || sessionFormat == kCreateSessionCdI
                   ? kModeCodeXaMode2
                   : kModeCodeMode2;
    return kModeCodeMode1;
}

// A track's pre-gap: written as silence where the recorder needs it
// written (session-at-once, or raw disc-at-once after a session's first
// track), else only counted.
uint32_t writePregap(CBrislexApp& app, CDriveEx& recorder, const DRIVE_INFO& info,
                     bool firstOfSession, uint32_t pregap, uint32_t writeBlockSize) {
    // Take three tracks with gaps of 150 in one session. A recorder that does only raw
    // disc-at-once has the first gap counted and the other two written; a session-at-once recorder
    // gets all three written; methods other than 3 and 4 have none written. The callers add the
    // gap to their own count when this gives 0.
    const bool writeGap = discAtOnceMethod(app.m_writeMethod) &&
                          (info.SessionAtOnce() || (info.RawDiscAtOnce() && !firstOfSession)) &&
                          pregap != 0;
    return writeGap ? recorder.WriteCDEmptySectors(app.m_writeBuffer2, app.m_bufferSize, pregap,
                                                   writeBlockSize)
                    : recorder.AddCurWrittenBlks(pregap);
}

// The end of every copy: an open track and session are closed and the
// recorder stopped after an error; CloseCD always.
uint32_t finishCopy(CDriveEx& recorder, uint32_t result, bool trackOpen, bool sessionOpen) {
    // The order matters: the track closes before its session, the session before the stop. The
    // first error is what the caller sees; CloseCD's own status counts only when nothing failed
    // before. After a success the flags are already clear, because the copy steps have closed each
    // track and session.
    if (result) {
        if (trackOpen) (void)recorder.CloseTrack();
        if (sessionOpen) (void)recorder.CloseSession();
        (void)recorder.StopCD();
    }
    const uint32_t closed = recorder.CloseCD();
    return result ? result : closed;
}

// One copy from a disc: the state the steps share.
class OnTheFlyCopy {
  public:
    OnTheFlyCopy(CDlgRecordProgress& dialog, DISC_SESSION_TRACK_INFO& source, bool test, int log)
        : dialog_(dialog),
          app_(dialog.App()),
          source_(source),
          test_(test),
          log_(log),
          recorder_(*app_.m_currentWriter),
          reader_(*app_.m_currentReader) {}

    CDWriterResult Run();

  private:
    uint32_t copySession(size_t session, uint32_t sessionCount);
    uint32_t copyTrack(size_t entry, bool firstOfSession, int sessionFormat);
    // `count` blocks from `from` on: the track's own (up to `trackEnd`),
    // or with `gap` the content of its pre-gap.
    uint32_t copyChunks(size_t entry, uint32_t from, uint32_t count, uint32_t trackEnd,
                        uint32_t sourceBlockSize, uint32_t writeBlockSize, bool gap);
    uint32_t readChunk(bool audio, uint32_t address, uint32_t count, uint32_t blockSize,
                       uint32_t trackEnd);
    void keepSpinning(uint32_t address, uint32_t writeBlockSize);

    CDlgRecordProgress& dialog_;
    // Must stay declared before recorder_ and reader_: members are initialised in declaration
    // order, and both references are taken through app_.
    CBrislexApp& app_;
    DISC_SESSION_TRACK_INFO& source_;
    bool test_;
    int log_;
    CDriveEx& recorder_;
    CDrive& reader_;
    DRIVE_INFO recorderInfo_;
    // Blocks charged against the capacity over the whole disc, pre-gaps included, whether those
    // were written or only counted.
    uint32_t written_ = 0;
    bool speedChanged_ = false;
    bool sessionOpen_ = false;
    bool trackOpen_ = false;
    // Blocks written to the current track. While it is 0, an error does not make finishCopy close
    // the track.
    uint32_t trackCopied_ = 0;
};

// The refusal of a wrong medium returns before the reader is locked and CreateCD called, so it
// only has to stop and close the recorder. After that, errors stay in result and the run falls
// through to finishCopy, so that the end time, the reader's speed and its lock are settled on
// failure too.
CDWriterResult OnTheFlyCopy::Run() {
    const uint8_t method = app_.m_writeMethod;
    const uint32_t sessions = source_.LastSession();
    // 1 and 2
    prepareWindow(dialog_, test_);
    giveFirstTrackItsPregap(source_);
    const uint32_t total = GetDiscTotalSectors(&source_, true);
    startEstimate(dialog_, total, sessions);
    // 3
    const bool imageRecorder = dialog_.IsImageRecorder();
    if (!imageRecorder && source_.DiscType() == kCopyDiscTypeDvd &&
        app_.m_recorderDiscInfo.DiscType() != kCopyDiscTypeDvd) {
        (void)recorder_.StopCD();
        (void)recorder_.CloseCD();
        return kStatusIncompatibleMedia;
    }
    app_.m_targetCapacity = targetCapacity(dialog_, recorder_);
    // 4
    if (!imageRecorder)
        logCopyStart(log_, "on-the-fly", recorder_, app_.m_recorderDiscInfo.FreeBlocks(), test_,
                     app_.m_writeSpeed);
    (void)reader_.LockUnit();
    app_.m_recordStartTime = dialog_.Now();
    // 5
    uint32_t result = recorder_.CreateCD(
        test_, static_cast<int>(app_.m_writeSpeed), method, static_cast<int>(sessions), total,
        static_cast<int>(app_.m_closeDisc), static_cast<int>(app_.Settings().BurnProof),
        BurnStatusCallback, BurnNotifyCallback,
        reinterpret_cast<void*>(static_cast<intptr_t>(log_)), nullptr, 0, 1);
    if (result == 0) {
        (void)recorder_.GetDriveInfo(&recorderInfo_);
        // 6
        for (size_t i = 0; i < sessions && i < source_.LastSession() && result == 0; ++i)
            result = copySession(i, sessions);
    }
    // 7 and 8
    result = finishCopy(recorder_, result, trackOpen_ && trackCopied_, sessionOpen_);
    app_.m_recordEndTime = dialog_.Now();
    if (result == 0) dialog_.ShowAllWritten();
    if (speedChanged_) (void)reader_.SetReadSpeed(kMaximumReadSpeed);
    (void)reader_.UnlockUnit();
    return result;
}

uint32_t OnTheFlyCopy::copySession(size_t i, uint32_t sessionCount) {
    const uint8_t method = app_.m_writeMethod;
    const bool imageRecorder = dialog_.IsImageRecorder();
    // a
    if (i > 0 && !imageRecorder)
        if (uint32_t r = AwaitClosedSession(recorder_, &dialog_)) return r;
    // b
    CBrislexDoc& doc = dialog_.Layout();
    if (discAtOnceMethod(method)) {
        CopyCueContext context{app_, &dialog_};
        // A false result alone does not end the copy here, only a wait status does; a session
        // without a first track is turned away by the check further down.
        if (!BuildCopyCueSheetFromDisc(&recorderInfo_, doc.m_cueSheet, &doc.m_cueSheetLength,
                                       &source_, source_.SessionNumber(i), context) &&
            context.waitStatus)
            return context.waitStatus;
    }
    // c
    uint8_t discByte = 0;
    uint32_t start = 0;
    if (uint32_t r = recorder_.GetNextWritableAddress(&discByte, &start)) return r;
    // A later session goes where the source had it, since a file system in it holds absolute block
    // addresses. With a source start of 221000 and a reported 221150, 221000 is used. A test
    // leaves nothing on the disc, so a reported 0 is kept then. The first session takes the
    // recorder's address.
    if (i > 0 && (!test_ || start != 0) && start != source_.SessionStart(i))
        start = source_.SessionStart(i);
    // d
    int format = sessionFormatOf(source_, i, recorder_);
    if (source_.DiscType() == kCopyDiscTypeDvd) {
        if (app_.m_recorderDiscInfo.DiscType() != kCopyDiscTypeDvd && !imageRecorder)
            return kStatusIncompatibleMedia;
        format = kCreateSessionDvd;
    }
    // e
    const uint8_t first = source_.SessionFirstTrack(i);
    const uint8_t last = source_.SessionLastTrack(i);
    if (first == 0) return kInvalidParameterStatus;
    const int mode = modeCodeOf(source_, first - 1u, format);
    const uint32_t writeBlockSize =
        static_cast<uint32_t>(recorder_.GetWriteBlockSize(method, mode));
    // The spin parameters learn where reading will start before CreateSession is called. The
    // source is kept turning only under methods 3 and 4, and then only if the recorder asks for
    // it.
    dialog_.SpinParams().seekBlock = source_.TrackStart(first - 1u);
    dialog_.SpinParams().spinSources =
        discAtOnceMethod(method) ? static_cast<uint32_t>(recorder_.NeedToSpinSourceCDInDAO()) : 0;
    // f
    const bool lastSession = i + 1 == sessionCount;
    // Only the last session can stay open, and only by the application's setting; an earlier one
    // must be closed, because on a real recorder the next waits for that in AwaitClosedSession.
    const int closeSession = lastSession ? (app_.m_leaveSessionOpen ? 0 : 1) : 1;
    const bool cue = discAtOnceMethod(method);
    if (uint32_t r =
            recorder_.CreateSession(format, mode, writeBlockSize, 0, 0, 0, 0, 0, nullptr, nullptr,
                                    nullptr, start, cue ? doc.m_cueSheet : nullptr,
                                    cue ? doc.m_cueSheetLength : 0, nullptr, 0, closeSession))
        return r;
    // Set only after CreateSession succeeds, and cleared before CloseSession is called: a close
    // that fails is then not repeated by finishCopy. trackOpen_ follows the same rule.
    sessionOpen_ = true;
    // g
    for (uint32_t t = first; t <= last; ++t) {
        const size_t entry = t - 1u;
        // A lead-out inside the range is no track to copy.
        if (source_.TrackNumber(entry) == DISC_SESSION_TRACK_INFO::kLeadOut) continue;
        if (uint32_t r = copyTrack(entry, t == first, format)) return r;
    }
    // h
    sessionOpen_ = false;
    return recorder_.CloseSession();
}

uint32_t OnTheFlyCopy::copyTrack(size_t entry, bool firstOfSession, int sessionFormat) {
    const uint8_t method = app_.m_writeMethod;
    const int mode = modeCodeOf(source_, entry, sessionFormat);
    const bool audio = mode == kModeCodeAudio;
    dialog_.PlayAnimation(audio ? IDR_CLIP_COPY_AUDIO : IDR_CLIP_COPY_DATA);
    const uint32_t sourceBlockSize = source_.TrackBlockSize(entry);
    // The image-file recorder takes the blocks as the source has them, so both sizes match and
    // copyChunks converts nothing.
    const uint32_t writeBlockSize =
        dialog_.IsImageRecorder()
            ? sourceBlockSize
            : static_cast<uint32_t>(recorder_.GetWriteBlockSize(method, mode));
    (void)reader_.SetBlockSize(sourceBlockSize, mode);
    // An audio speed of 0 leaves the drive's speed alone. speedChanged_ is not cleared again, so
    // later data tracks and the end of Run set the full speed once more.
    const uint8_t audioSpeed = reader_.m_DriveInfo.AudioReadSpeed();
    if (audio && audioSpeed) {
        (void)reader_.SetReadSpeed(audioSpeed);
        speedChanged_ = true;
    } else if (!audio && speedChanged_) {
        (void)reader_.SetReadSpeed(kMaximumReadSpeed);
    }
    const uint32_t pregap = source_.TrackPregap(entry);
    const std::string catalogue = source_.Catalogue();
    const std::string isrc = source_.TrackIsrc(entry);
    if (uint32_t r = recorder_.CreateTrack(0, mode, writeBlockSize, 0, 0, 0, 0, pregap,
                                           catalogue.c_str(), isrc.c_str(), nullptr))
        return r;
    trackOpen_ = true;
    trackCopied_ = 0;
    // A pre-gap inside the session is part of the disc (sound running
    // through the gap, a hidden track): its blocks are copied like the
    // track's. The session's first pre-gap lies before its start and holds
    // nothing to read.
    const uint32_t start = source_.TrackStart(entry);
    const uint32_t length = source_.TrackLength(entry);
    // With a start of 20000 and a gap of 150 the blocks 19850 to 19999 are copied. A gap larger
    // than the start has no valid address to read from and takes the other branch. UINT32_MAX as
    // the end keeps the run-out rule away from the gap: a read error there ends the copy.
    if (!firstOfSession && pregap != 0 && pregap <= start) {
        if (uint32_t r = copyChunks(entry, start - pregap, pregap, UINT32_MAX, sourceBlockSize,
                                    writeBlockSize, true))
            return r;
    } else {
        const uint32_t gap =
            writePregap(app_, recorder_, recorderInfo_, firstOfSession, pregap, writeBlockSize);
        if (gap) return gap;
        // Added only in this branch, since copyChunks itself counts the blocks it writes.
        written_ += pregap;
    }
    if (uint32_t r = copyChunks(entry, start, length, start + length, sourceBlockSize,
                                writeBlockSize, false))
        return r;
    trackOpen_ = false;
    return recorder_.CloseTrack();
}

uint32_t OnTheFlyCopy::readChunk(bool audio, uint32_t address, uint32_t count, uint32_t blockSize,
                                 uint32_t trackEnd) {
    uint8_t* buffer = app_.m_writeBuffer1;
    auto read = [&](uint32_t n) {
        return audio ? reader_.ReadCDDA(address, buffer, n, blockSize, 0, nullptr, log_)
                     : reader_.Read(address, buffer, n, blockSize, nullptr, log_);
    };
    const uint32_t r = read(count);
    if (r == 0) return 0;
    // The run-out at a track's end: its last blocks read as zeros.
    if (address + count < trackEnd - 1) return r;
    // Failures further inside the track have been returned above. For a track ending at 12000 and
    // a chunk of 20 from 11980, 18 blocks are read again and the last 2 become zeros; a final
    // chunk of 2 blocks is given as zeros without a second read.
    std::memset(buffer, 0, size_t(count) * blockSize);
    const uint32_t runOut = std::min(kRunOutBlocksOnTheFly, count);
    if (count == runOut) return 0;
    const uint32_t again = read(count - runOut);
    if (again) return again;
    std::memset(buffer + size_t(count - runOut) * blockSize, 0, size_t(runOut) * blockSize);
    return 0;
}

void OnTheFlyCopy::keepSpinning(uint32_t address, uint32_t writeBlockSize) {
    SpinThreadParams& spin = dialog_.SpinParams();
    spin.seekBlock = address;
    uint32_t on = discAtOnceMethod(app_.m_writeMethod)
                      ? static_cast<uint32_t>(recorder_.NeedToSpinSourceCDInDAO())
                      : 0;
    // Rounded up: 4194304 bytes of buffer at 2352 bytes a block make 1784 blocks, so the source is
    // no longer kept turning once more than 3568 blocks are charged. The count covers the whole
    // disc, so in a later session that is already past the limit the first chunk turns off what
    // copySession set.
    const uint64_t bufferBlocks =
        writeBlockSize ? (uint64_t(dialog_.m_bufferTotal) + writeBlockSize - 1) / writeBlockSize
                       : 0;
    if (written_ > 2 * bufferBlocks) on = 0;
    spin.spinSources = on;
}

uint32_t OnTheFlyCopy::copyChunks(size_t entry, uint32_t from, uint32_t count, uint32_t trackEnd,
                                  uint32_t sourceBlockSize, uint32_t writeBlockSize, bool gap) {
    const bool audio = (source_.TrackControl(entry) & kCopyTrackControlData) == 0;
    // Chunks are sized as if blocks had at least 2352 bytes: a 65536-byte buffer gives 27, also
    // for 2048-byte blocks.
    const uint32_t perChunk = app_.m_bufferSize / std::max(sourceBlockSize, kRawBlockSize);
    // Fetched anew for each call, because the cue sheet builders set the capacity after Run has.
    const uint32_t capacity = app_.m_targetCapacity;
    uint32_t address = from;
    uint32_t left = count;
    while (left) {
        uint32_t chunk = std::min(perChunk, left);
        // With a capacity of 300000 and 299990 charged, a chunk of 27 is cut to 10 and the next
        // round gives disc full. A track that ends exactly at the capacity succeeds, as the loop
        // is left before this check.
        if (written_ >= capacity) return kStatusDiscFull;
        chunk = std::min(chunk, capacity - written_);
        if (chunk == 0) break;
        if (uint32_t r = readChunk(audio, address, chunk, sourceBlockSize, trackEnd)) return r;
        const uint8_t* data = app_.m_writeBuffer1;
        if (sourceBlockSize != writeBlockSize) {
            // Only raw 2352-byte blocks can be turned into another size. The track's mode goes
            // along because the layout of a raw data block depends on it.
            if (sourceBlockSize != kRawBlockSize) return kStatusUnsupportedConversion;
            if (uint32_t r = FilterSectors(app_.m_writeBuffer1, app_.m_writeBuffer2, writeBlockSize,
                                           source_.TrackMode(entry), chunk))
                return r;
            data = app_.m_writeBuffer2;
        }
        written_ += chunk;
        if (uint32_t r = gap ? recorder_.WriteCDPregap(data, chunk, writeBlockSize)
                             : recorder_.WriteCD(data, chunk, writeBlockSize))
            return r;
        address += chunk;
        left -= chunk;
        trackCopied_ += chunk;
        // Checked after the write, so a cancelled copy ends on a whole chunk; Run then closes
        // track and session through finishCopy.
        if (dialog_.m_cancel) return kStatusCopyCancelled;
        keepSpinning(address, writeBlockSize);
    }
    return 0;
}

constexpr uint32_t kRawDaoBlockSize = 2368;
constexpr uint16_t kStatusReadingToCache = 21;

int imageSessionFormatOf(uint16_t kind) {
    switch (kind) {
        case CD_IMAGE_SESSION_ENTRY::kCdDa:
            return kCreateSessionCdDa;
        case CD_IMAGE_SESSION_ENTRY::kCdRomXa:
            return kCreateSessionXa;
        case CD_IMAGE_SESSION_ENTRY::kCdI:
            return kCreateSessionCdI;
        default:
            return kCreateSessionCdRom;
    }
}

// One copy from an image file: the state the steps share.
class ImageFileCopy {
  public:
    ImageFileCopy(CDlgRecordProgress& dialog, bool test, int log)
        : dialog_(dialog),
          app_(dialog.App()),
          test_(test),
          log_(log),
          recorder_(*app_.m_currentWriter) {}

    CDWriterResult Run(const std::string& path);

  private:
    uint32_t copySession(size_t session, uint32_t sessionCount);
    uint32_t copyTrack(uint16_t track, bool firstOfSession);
    // The track's blocks, or with `gap` the last `gapBlocks` blocks of its
    // stored pre-gap.
    uint32_t copyBlocks(const CD_IMAGE_TRACK_RECORD& record, int mode, uint32_t writeBlockSize,
                        uint32_t gapBlocks = 0);

    CDlgRecordProgress& dialog_;
    CBrislexApp& app_;
    bool test_;
    int log_;
    CDriveEx& recorder_;
    CCDImageFile image_;
    // The header as kept in memory. Run raises track 1's gap in it, while the records that
    // OpenTrack gives come without the raise.
    CD_IMAGE_HEADER header_;
    DRIVE_INFO recorderInfo_;
    uint32_t written_ = 0;
    bool sessionOpen_ = false;
    bool trackOpen_ = false;
    uint32_t trackCopied_ = 0;
    uint32_t firstGapRaise_ = 0;  // blocks added in front of track 1
};

CDWriterResult ImageFileCopy::Run(const std::string& path) {
    const uint8_t method = app_.m_writeMethod;
    // 1
    prepareWindow(dialog_, test_);
    if (!image_.Open(path, CCDImageFile::modeRead | CCDImageFile::typeBinary, nullptr, nullptr) ||
        !image_.IsValid() || image_.ReadHeader(&header_) != CD_IMAGE_HEADER::kSize)
        return kStatusImageFileError;
    // 2
    if (method == 0) {
        // Done before GetTotalSectors and OpenTrack are called, so that the total and the copied
        // lengths are both taken after the adjustment.
        const CDriveEx* current = app_.m_currentWriter;
        image_.AdjustTrackEndsForRunOut(current ? current->m_DriveInfo.ChipsetId()
                                                : kNoRecorderChipset);
    }
    CD_IMAGE_TRACK_RECORD first = header_.Track(0);
    if (header_.TrackCount() && first.Number() == 1 && first.Pregap() < kFirstTrackPregap) {
        // A stored gap of 0 gives a raise of 150, one of 100 a raise of 50. The header in memory
        // holds the full 150 for the cue sheet, while the total and copyTrack add the raise
        // themselves, because their figures come from the image and not from this header.
        firstGapRaise_ = kFirstTrackPregap - first.Pregap();
        first.SetPregap(kFirstTrackPregap);
        header_.SetTrack(0, first);
    }
    // 3
    const uint32_t sessions = header_.SessionCount();
    const uint32_t total = image_.GetTotalSectors() + firstGapRaise_;
    startEstimate(dialog_, total, sessions);
    app_.m_targetCapacity = targetCapacity(dialog_, recorder_);
    if (!dialog_.IsImageRecorder())
        logCopyStart(log_, "from image file", recorder_, app_.m_recorderDiscInfo.FreeBlocks(),
                     test_, app_.m_writeSpeed);
    app_.m_recordStartTime = dialog_.Now();
    // 4
    (void)dialog_.SetStatusByCode(kStatusReadingToCache);
    uint32_t result = recorder_.CreateCD(
        test_, static_cast<int>(app_.m_writeSpeed), method, static_cast<int>(sessions), total,
        static_cast<int>(app_.m_closeDisc), static_cast<int>(app_.Settings().BurnProof),
        BurnStatusCallback, BurnNotifyCallback,
        reinterpret_cast<void*>(static_cast<intptr_t>(log_)), nullptr, 0, 1);
    // A file exception while the image is read ends up in result, so finishCopy still closes what
    // is open on the recorder.
    try {
        if (result == 0) {
            (void)recorder_.GetDriveInfo(&recorderInfo_);
            for (size_t i = 0; i < sessions && result == 0; ++i) result = copySession(i, sessions);
        }
    } catch (const CFileException& e) {
        LogLine(std::string("copy from image: ") + e.what());
        result = kStatusImageFileError;
    }
    result = finishCopy(recorder_, result, trackOpen_ && trackCopied_, sessionOpen_);
    app_.m_recordEndTime = dialog_.Now();
    if (result == 0) dialog_.ShowAllWritten();
    image_.Close();
    return result;
}

uint32_t ImageFileCopy::copySession(size_t i, uint32_t sessionCount) {
    const uint8_t method = app_.m_writeMethod;
    const bool imageRecorder = dialog_.IsImageRecorder();
    if (i > 0 && !imageRecorder)
        if (uint32_t r = AwaitClosedSession(recorder_, &dialog_)) return r;
    const CD_IMAGE_SESSION_ENTRY session = header_.Session(i);
    CBrislexDoc& doc = dialog_.Layout();
    if (discAtOnceMethod(method)) {
        CopyCueContext context{app_, &dialog_};
        if (!BuildCopyCueSheetFromImage(&recorderInfo_, doc.m_cueSheet, &doc.m_cueSheetLength,
                                        &header_, static_cast<int>(i + 1), context) &&
            context.waitStatus)
            return context.waitStatus;
    }
    uint8_t discByte = 0;
    uint32_t start = 0;
    if (uint32_t r = recorder_.GetNextWritableAddress(&discByte, &start)) return r;
    // The first session starts at 0, whatever the recorder reports. A later one takes its start
    // from the image, except in a test for which the recorder reports 0.
    if (!test_ || start != 0) start = i == 0 ? 0 : session.Start();
    int format = imageSessionFormatOf(session.Kind());
    // Here the recorder's disc decides, not the source: on a DVD only sessions of the CD-ROM kind
    // are accepted.
    if (app_.m_recorderDiscInfo.DiscType() == kCopyDiscTypeDvd && !imageRecorder) {
        if (session.Kind() != CD_IMAGE_SESSION_ENTRY::kCdRom) return kStatusIncompatibleMedia;
        format = kCreateSessionDvd;
    }
    const uint16_t first = session.FirstTrack();
    const uint16_t count = session.TrackCount();
    if (first == 0 || count == 0) return kInvalidParameterStatus;
    const CD_IMAGE_TRACK_RECORD firstRecord = header_.Track(first - 1u);
    if (i == 0 && sessionCount == 2 &&
        header_.Session(1).Kind() == CD_IMAGE_SESSION_ENTRY::kCdRomXa &&
        firstRecord.Mode() == CD_IMAGE_TRACK_RECORD::kAudio && recorder_.NeedXAMode2TocForCDExtra())
        format = kCreateSessionXa;
    const int mode = firstRecord.Mode();
    const uint32_t writeBlockSize =
        imageRecorder ? firstRecord.BlockSize()
                      : static_cast<uint32_t>(recorder_.GetWriteBlockSize(method, mode));
    const bool lastSession = i + 1 == sessionCount;
    const int closeSession = lastSession ? (app_.m_leaveSessionOpen ? 0 : 1) : 1;
    const bool cue = discAtOnceMethod(method);
    if (uint32_t r =
            recorder_.CreateSession(format, mode, writeBlockSize, 0, 0, 0, 0, 0, nullptr, nullptr,
                                    nullptr, start, cue ? doc.m_cueSheet : nullptr,
                                    cue ? doc.m_cueSheetLength : 0, nullptr, 0, closeSession))
        return r;
    sessionOpen_ = true;
    for (uint32_t t = first; t < uint32_t(first) + count; ++t)
        if (uint32_t r = copyTrack(static_cast<uint16_t>(t), t == first)) return r;
    sessionOpen_ = false;
    return recorder_.CloseSession();
}

uint32_t ImageFileCopy::copyTrack(uint16_t track, bool firstOfSession) {
    CD_IMAGE_TRACK_RECORD record;
    if (uint32_t r = image_.OpenTrack(track, &record)) return r;
    const int mode = record.Mode();
    dialog_.PlayAnimation(mode == 0 ? IDR_CLIP_COPY_AUDIO : IDR_CLIP_COPY_DATA);
    const uint32_t writeBlockSize =
        dialog_.IsImageRecorder()
            ? record.BlockSize()
            : static_cast<uint32_t>(recorder_.GetWriteBlockSize(app_.m_writeMethod, mode));
    const std::string catalogue = header_.Catalogue();
    const std::string isrc = record.Isrc();
    // This record comes from the image without the raise, so track 1 gets it added here; the same
    // track taken from header_ already has it.
    const uint32_t declaredGap = record.Pregap() + (track == 1 ? firstGapRaise_ : 0);
    if (uint32_t r = recorder_.CreateTrack(0, mode, writeBlockSize, 0, 0, 0, 0, declaredGap,
                                           catalogue.c_str(), isrc.c_str(), nullptr))
        return r;
    trackOpen_ = true;
    trackCopied_ = 0;
    // A pre-gap whose content the image holds is copied with it; images
    // without it (all those written before it was stored) give silence.
    const uint32_t pregap = record.Pregap() + (track == 1 ? firstGapRaise_ : 0);
    // 352800 bytes in 2352-byte blocks are 150 blocks; a record without a block size counts as
    // holding none.
    const uint32_t storedGap = record.BlockSize() ? record.PregapBytes() / record.BlockSize() : 0;
    // A stored gap shorter than the declared one is not used at all; the whole gap is then silence
    // or only counted. The session's first gap is not taken from the image either.
    if (!firstOfSession && pregap != 0 && storedGap >= pregap) {
        if (uint32_t r = copyBlocks(record, mode, writeBlockSize, pregap)) return r;
    } else {
        if (uint32_t r = writePregap(app_, recorder_, recorderInfo_, firstOfSession, pregap,
                                     writeBlockSize))
            return r;
        written_ += pregap;
    }
    if (uint32_t r = copyBlocks(record, mode, writeBlockSize)) return r;
    trackOpen_ = false;
    return recorder_.CloseTrack();
}

uint32_t ImageFileCopy::copyBlocks(const CD_IMAGE_TRACK_RECORD& record, int mode,
                                   uint32_t writeBlockSize, uint32_t gapBlocks) {
    const uint32_t blockSize = record.BlockSize();
    if (blockSize == 0 || writeBlockSize == 0) return kStatusUnsupportedConversion;
    const bool gap = gapBlocks != 0;
    // Rounded up, so that 4705 bytes in 2352-byte blocks count as 3 and a partial last block is
    // not dropped from the length.
    const uint32_t length = gap ? gapBlocks : (record.ByteCount() + blockSize - 1) / blockSize;
    const uint32_t bufferSize = app_.m_bufferSize;
    const bool rawDao = discAtOnceMethod(app_.m_writeMethod) && recorderInfo_.RawDiscAtOnce();
    // A chunk read in one go may need several writes: a buffer of 119952 bytes holds 51 raw
    // blocks, but only 50 at the 2368 bytes counted for raw disc-at-once, so they go out as 50 and
    // 1. The minimum of 1 keeps the inner loop advancing.
    const uint32_t perWrite =
        std::max(1u, bufferSize / (rawDao ? kRawDaoBlockSize : writeBlockSize));
    const uint32_t perChunk = bufferSize / std::max(blockSize, kRawBlockSize);
    const uint32_t capacity = app_.m_targetCapacity;
    uint32_t left = length;
    while (left) {
        uint32_t chunk = std::min(perChunk, left);
        if (written_ >= capacity) return kStatusDiscFull;
        chunk = std::min(chunk, capacity - written_);
        if (chunk == 0) break;
        // In a gap of 150 with chunks of 27 the reads begin 150, then 123 blocks before its end,
        // so the blocks still reach the disc in ascending order. A stored gap that is longer loses
        // its front part.
        const uint32_t want = chunk * blockSize;
        // The gap's blocks are read back to front: the last `left` of it.
        const uint32_t got =
            gap ? image_.ReadPregapSectors(record.Number(), app_.m_writeBuffer1, left,
                                           static_cast<uint16_t>(chunk),
                                           static_cast<uint16_t>(blockSize))
                : image_.ReadSectors(record.Number(), app_.m_writeBuffer1,
                                     static_cast<uint16_t>(chunk), static_cast<uint16_t>(blockSize));
        if (got != want) return kStatusImageReadShort;
        const uint8_t* data = nullptr;
        if (uint32_t r = ConvertImageSectors(app_.m_writeBuffer1, app_.m_writeBuffer2, blockSize,
                                             writeBlockSize, mode, chunk, &data))
            return r;
        for (uint32_t at = 0; at < chunk;) {
            const uint32_t n = std::min(perWrite, chunk - at);
            written_ += n;
            const uint8_t* piece = data + size_t(at) * writeBlockSize;
            if (uint32_t r = gap ? recorder_.WriteCDPregap(piece, n, writeBlockSize)
                                 : recorder_.WriteCD(piece, n, writeBlockSize))
                return r;
            at += n;
            trackCopied_ += n;
            if (dialog_.m_cancel) return kStatusCopyCancelled;
        }
        left -= chunk;
    }
    return 0;
}

}  // namespace

CDWriterResult CopyCDOnTheFly(CDlgRecordProgress& dialog, DISC_SESSION_TRACK_INFO* source,
                              bool test, int log) {
    // The copy's constructor dereferences both drives, so they are checked first. The caller's
    // table may come back changed, see giveFirstTrackItsPregap.
    if (!source || !dialog.App().m_currentWriter || !dialog.App().m_currentReader)
        return kInvalidParameterStatus;
    OnTheFlyCopy copy(dialog, *source, test, log);
    return copy.Run();
}

}  // namespace brislex

namespace brislex {

CDWriterResult CopyCDFromImage(CDlgRecordProgress& dialog, const std::string& path, bool test,
                               int log) {
    if (!dialog.App().m_currentWriter) return kInvalidParameterStatus;
    ImageFileCopy copy(dialog, test, log);
    return copy.Run(path);
}

// On success the result points at the input itself when the sizes match, and nothing is copied;
// otherwise it points at the output buffer. The caller must take the data through it, before
// either buffer is filled again, and only after a status of 0.
uint32_t ConvertImageSectors(const uint8_t* input, uint8_t* output, uint32_t sourceBlockSize,
                             uint32_t writeBlockSize, int modeCode, uint32_t count,
                             const uint8_t** result) {
    *result = input;
    if (sourceBlockSize == writeBlockSize) return 0;
    *result = output;
    // FilterSectors cuts raw blocks to the write size; a mode code other than 1 is passed to it as
    // mode 2.
    if (sourceBlockSize == kRawBlockSize)
        return FilterSectors(input, output, writeBlockSize, modeCode == kModeCodeMode1 ? 1 : 2,
                             count);
    // Blocks of 2048 bytes can only be rebuilt for Mode 2 Form 1; other pairings are refused with
    // a null result.
    if (sourceBlockSize == 2048 && modeCode == CD_IMAGE_TRACK_RECORD::kMode2Form1)
        return ConvertDataMode2Form1(input, 2048, output, writeBlockSize, count);
    *result = nullptr;
    return kStatusUnsupportedConversion;
}

}  // namespace brislex
