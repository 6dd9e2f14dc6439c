// The audio-disc writer: Init, the burn process per copy, Deinit, the
// session writer and the per-source track writers.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "disclibs/brindle/brindle.h"
#include "disclibs/brindle/session_log.h"
#include "disclibs/ferrow/drive_list.h"
#include "sonwick/audio_sources.h"
#include "sonwick/internal.h"

namespace sonwick {

namespace {

using brindle::LogAnsi;
using brindle::LogText;
using brindle::YesNo;

// One audio sector is 1/75 of a second: 44,100 samples of 4 bytes are 176,400 bytes a second, and
// a 75th of that is 2,352.
constexpr uint32_t kSector = 2352;
// Sixteen bytes more than an audio sector. It serves just to work out how many sectors fit in one
// write when the recorder takes raw blocks.
constexpr uint32_t kRawSector = 2368;
// Buffers passed in by the caller that hold less than this are not used; the writer then allocates
// its own.
constexpr uint32_t kMinBufferBytes = 27 * kSector;      // 63,504
constexpr uint32_t kOwnBufferBytes = 432 * kSector;     // 1,016,064
constexpr int kMaxRecorders = 27;

// The arguments of one burn process, copied once on entry.
struct BurnParams {
    int test = 0;
    int recorderIndex = 0;
    // Values 3 and 4 are treated as disc-at-once throughout; 0 makes a disc track wait for its
    // source disc.
    int writeMethod = 0;
    int speed = 0;
    int underrunProtection = 0;
    int discFormat = 0;
    int closeDisc = 0;
    int leaveSessionOpen = 0;
    int cdText = 0;
    uint8_t language = 0;
    std::string title, performer, songwriter, composer, arranger;
    // Borrowed from the caller, who must keep it alive during the burn or the measurement.
    CAudioNodeList* list = nullptr;
    std::string workFolder;
    CDWriterStatusProc status = nullptr;
    CDWriterNotifyProc notify = nullptr;
    uint8_t firstTrackNumber = 1;
    uint32_t startAddress = 0;
    uint32_t freeBlocks = 0;
    std::string imageFile;
};

// Everything that lives from Init to Deinit, together with the data of the current copy. The burn
// and the measurement share it.
struct WriterState {
    bool initialised = false;
    char* buffer1 = nullptr;
    char* buffer2 = nullptr;
    uint32_t bufferBytes = 0;
    // Tells Deinit whether the buffers are to be freed or merely unlocked and left to the caller.
    bool ownBuffers = false;
    BurnParams params;
    // Taken from the recorder table and not owned. The measurement later reads it to know which
    // drive is being written.
    CDriveEx* recorder = nullptr;
    // The sheet and the disc texts below are owned here, each kept with its size because releasing
    // them needs it. ReleaseBurnData clears both.
    char* cueSheet = nullptr;
    uint32_t cueSheetBytes = 0;
    uint8_t* cdText = nullptr;
    uint32_t cdTextBytes = 0;
    // The log's handle, where -1 means that there is no log.
    int log = -1;
    uint32_t totalSectors = 0;
    uint32_t writtenSectors = 0;
};

// Nothing locks this, so the exported entries that use it must not run at the same time.
WriterState gState;

std::string Str(const char* s) {
    return s ? s : "";
}

// Best-effort lock of a caller's buffer; a refusal is reported once.
void LockBuffer(void* p, size_t bytes) {
    static std::once_flag reported;
    if (p && bytes && mlock(p, bytes) != 0)
        std::call_once(reported, [] {
            std::fputs("sonwick: transfer buffers could not be locked in memory\n", stderr);
        });
}

// Does nothing for a null pointer or a size of 0, so Deinit can call it when Init never ran.
void UnlockBuffer(void* p, size_t bytes) {
    if (p && bytes) munlock(p, bytes);
}

// Clears each pointer after freeing it, so a second call does nothing. It runs before each copy
// and again in Deinit.
void ReleaseBurnData(WriterState& s) {
    if (s.cueSheet) FreeAudioCDCueSheet(s.cueSheet, s.cueSheetBytes);
    s.cueSheet = nullptr;
    s.cueSheetBytes = 0;
    if (s.cdText) FreeCDTextData(s.cdText, s.cdTextBytes);
    s.cdText = nullptr;
    s.cdTextBytes = 0;
}

// Without a status procedure the answer is 0, which every caller takes as permission to go on.
uint32_t Status(CDWriterStatusProc status, uint16_t code, void* item = nullptr,
                uint32_t value1 = 0, uint32_t value2 = 0) {
    return status ? status(code, item, value1, value2) : 0;
}

// The arguments that the burn process and the measurement share, copied
// once (the strings copied too).
BurnParams CommonParams(int test, int recorderIndex, int writeMethod, int speed,
                        int underrunProtection, int discFormat, int closeDisc, int leaveSessionOpen,
                        int cdText, uint8_t language, char* title, char* performer,
                        char* songwriter, char* composer, char* arranger, CAudioNodeList* list,
                        char* workFolder, uint8_t firstTrackNumber, uint32_t startAddress,
                        uint32_t freeBlocks) {
    BurnParams p;
    p.test = test;
    p.recorderIndex = recorderIndex;
    p.writeMethod = writeMethod;
    p.speed = speed;
    p.underrunProtection = underrunProtection;
    p.discFormat = discFormat;
    p.closeDisc = closeDisc;
    p.leaveSessionOpen = leaveSessionOpen;
    p.cdText = cdText;
    p.language = language;
    p.title = Str(title);
    p.performer = Str(performer);
    p.songwriter = Str(songwriter);
    p.composer = Str(composer);
    p.arranger = Str(arranger);
    // The strings are copied, but the list stays the caller's object.
    p.list = list;
    p.workFolder = Str(workFolder);
    // A track number of 0 means that none was chosen, and numbering then starts at 1.
    p.firstTrackNumber = firstTrackNumber ? firstTrackNumber : 1;
    p.startAddress = startAddress;
    p.freeBlocks = freeBlocks;
    return p;
}

// The recorder of a table index, or null (no drive is touched).
CDriveEx* SelectRecorder(int index) {
    // The index has to be within both the number of recorders found and the table's fixed limit.
    if (index < 0 || index >= gNumberOfCDWriters() || index >= kMaxRecorders) return nullptr;
    return gCDWriterArray(index);
}

// Summed in 64 bits: below 150 sectors (an empty layout), beyond 32 bits,
// or more than the free blocks + 150.
bool TooFewFreeBlocks(const CAudioNodeList& list, uint32_t freeBlocks) {
    // The first 150 sectors are not charged against the free space. Two tracks of 10,000 and
    // 20,000 sectors with pauses of 150 sum to 30,300 and need 30,150 free blocks. Testing for
    // less than 150 first keeps the subtraction from wrapping.
    uint64_t sum = 0;
    for (const CAudioNode* n : list.Nodes()) sum += uint64_t(n->GetPauseLength()) + n->GetSectors();
    return sum < 150 || sum > 0xFFFFFFFFull || uint64_t(freeBlocks) < sum - 150;
}

// The cast matters because toupper is undefined for negative values, which a plain char above 127
// can be.
char UpperLetter(char c) {
    return char(std::toupper((unsigned char)c));
}

// The source drive of a disc track: the drive of the source file's letter,
// looked for again after a fresh enumeration. On leaving, a read speed that
// was set goes back to the fastest and the drives of that enumeration are
// released.
class SourceDrive {
  public:
    // Looks in the drives already known first and enumerates only when the letter is not among
    // them. An empty path gives letter 0. The result can still be null, so callers check get
    // before anything else.
    explicit SourceDrive(const std::string& sourceFile)
        : letter_(sourceFile.empty() ? 0 : UpperLetter(sourceFile[0])) {
        drive_ = CDReader_GetDriveFromDriveLetter(letter_);
        if (!drive_) {
            InitCDDrives(0x80);
            enumerated_ = true;
            drive_ = CDReader_GetDriveFromDriveLetter(letter_);
        }
    }
    ~SourceDrive() {
        // speedSet_ is set in prepareAudioRead alone, which already uses the drive, so the pointer
        // is not null here. The speed goes back before the release, since the drive may belong to
        // that enumeration.
        if (speedSet_) drive_->SetReadSpeed(255);
        if (enumerated_) ReleaseCDDrives();
    }
    // A copy would reset the speed and release the drives a second time.
    SourceDrive(const SourceDrive&) = delete;
    SourceDrive& operator=(const SourceDrive&) = delete;

    CDrive* get() const { return drive_; }
    char letter() const { return letter_; }
    // 2,352-byte blocks at the drive's audio read speed, when it has one.
    void prepareAudioRead() {
        // Needs a drive that was found. A drive that reports a speed of 0 is left at its current
        // speed, and the destructor then leaves it alone too.
        DRIVE_INFO info;
        drive_->GetDriveInfo(&info);
        drive_->SetBlockSize(kSector, 0);
        if (info.AudioReadSpeed() != 0) {
            drive_->SetReadSpeed(info.AudioReadSpeed());
            speedSet_ = true;
        }
    }

  private:
    char letter_;
    CDrive* drive_ = nullptr;
    bool enumerated_ = false;
    bool speedSet_ = false;
};

// --- Disc waits ---------------------------------------------------------------
std::mutex gWaitMutex;
// Guarded by gWaitMutex, as the settings can be changed while a wait is running.
DiscWaitSettings gWait;

// Returns a copy, so a wait keeps the same limits and hooks from start to end and holds no lock
// while it sleeps.
DiscWaitSettings WaitSettings() {
    std::lock_guard<std::mutex> lock(gWaitMutex);
    return gWait;
}

// A sleep function in the settings replaces the real one, which together with the clock lets a
// wait run without real time passing.
void Pause(const DiscWaitSettings& w, std::chrono::milliseconds d) {
    if (w.sleep)
        w.sleep(d);
    else
        std::this_thread::sleep_for(d);
}

// Uses a monotonic clock, so changing the system time neither shortens nor lengthens a wait.
std::chrono::steady_clock::time_point Now(const DiscWaitSettings& w) {
    return w.clock ? w.clock->monotonic() : std::chrono::steady_clock::now();
}

// --- Session log --------------------------------------------------------------
// Numbers are formatted here, never through the process locale.
std::string Num(uint64_t v) {
    return std::to_string(v);
}

// Expects the recorder, the parameters and the total to be set in the state already, and an open
// log. It writes one line per track and then the recorder's settings.
void WriteSessionLog(const WriterState& s, const DRIVE_INFO& info) {
    const int log = s.log;
    const BurnParams& p = s.params;
    const auto nodes = p.list->Nodes();
    LogText(log, "\r\nCD Layout: Audio CD\r\nDisc Format: CD-DA\r\n");
    LogText(log, "Number of Tracks: " + Num(nodes.size()) + "\r\n");
    LogText(log, "Total Blocks: " + Num(s.totalSectors) + "\r\n");
    for (const CAudioNode* n : nodes) {
        const char* type = "Unknown; ";
        switch (n->GetType()) {
            case audiotype::Raw: type = "Raw; "; break;
            case audiotype::CdaTrack:
            case audiotype::DiscTrack: type = "CDDA; "; break;
            case audiotype::Wave: type = "Wave; "; break;
            case audiotype::Mp3: type = "MP3; "; break;
            default: break;
        }
        LogText(log, "Track " + Num(n->GetNodeNum()) + ": " + type + "LBA = " + Num(n->GetLBA()) +
                         "; PreGap = " + Num(n->GetPauseLength()) + "; Length = " +
                         Num(n->GetSectors()) + "; Block Size = 2352; Source: " +
                         n->GetSourceFileName() + "\r\n");
    }
    brindle::RecorderLogSettings recorder;
    recorder.test = p.test;
    recorder.speed = p.speed;
    recorder.writeMethod = p.writeMethod;
    recorder.closeDisc = p.closeDisc;
    recorder.freeBlocks = p.freeBlocks;
    recorder.imageFile = p.imageFile;
    // When the recorder's part is not completed, the line about the open session is left out.
    if (!brindle::LogRecorder(log, s.recorder, info, recorder)) return;
    LogText(log, std::string("Leave Session Open: ") + YesNo(p.leaveSessionOpen) + "\r\n");
}

// --- Track writing ------------------------------------------------------------
// What every track writer is given.
struct TrackJob {
    CAudioNode* node;
    char* buffer;
    uint32_t bufferBytes;  // whole sectors of it
    // The most that WritePiece hands to the recorder in one call, which may be less than the
    // buffer holds.
    uint32_t sectorsPerWrite;
    CDriveEx* recorder;
    int writeMethod;
    int discFormat;
    // Refers to the counter of the whole burn, so progress adds up across tracks. The job must not
    // outlive that counter.
    uint32_t& written;
    CDWriterStatusProc status;

    uint32_t bufferSectors() const { return bufferBytes / kSector; }
    // With these methods the layout is laid down beforehand in the cue sheet, so each track has to
    // come out at exactly its planned length.
    bool discAtOnce() const { return writeMethod == 3 || writeMethod == 4; }
};

TrackJob MakeJob(CAudioNode* node, char* buffer, uint32_t bufferBytes, uint32_t sectorsPerWrite,
                 CDriveEx* recorder, int writeMethod, int discFormat, uint32_t& written,
                 CDWriterStatusProc status) {
    // Rounds down to whole sectors, so 10,000 bytes become 9,408, or 4 sectors. When no write size
    // is given the whole buffer goes in one write, and at least 1 is used to keep the write loop
    // moving.
    const uint32_t whole = bufferBytes - bufferBytes % kSector;
    const uint32_t perWrite = sectorsPerWrite ? sectorsPerWrite : std::max(1u, whole / kSector);
    return TrackJob{node,       buffer,     whole,   perWrite, recorder,
                    writeMethod, discFormat, written, status};
}

// Declares the pause along with the track; WritePause then writes or counts it. On a nonzero
// result the callers return without closing the track.
uint32_t CreateTrack(const TrackJob& j) {
    // The node's 16-byte texts, ended for the writing library.
    char text1[17] = {}, text2[17] = {};
    std::memcpy(text1, j.node->m_trackText1, 16);
    std::memcpy(text2, j.node->m_trackText2, 16);
    return j.recorder->CreateTrack(0, 0, kSector, 0, 0, 0, 0, j.node->GetPauseLength(), text1,
                                   text2, nullptr);
}

// Written as silence, or only counted (the drive or the image fills it).
bool PauseWrittenAsSilence(const TrackJob& j, const DRIVE_INFO& info) {
    // Outside disc-at-once, or without a pause, there is nothing to write as silence.
    if (j.node->GetPauseLength() == 0 || !j.discAtOnce()) return false;
    if (info.DriveType() == DRIVE_INFO::kImageFileRecorder) return false;
    // Covers the first track of a raw disc-at-once burn. A number below 2 takes in both 1 and a
    // node that was never numbered.
    if (info.RawDiscAtOnce() && !info.FlagAfterRawDiscAtOnce() && j.node->GetNodeNum() < 2 &&
        j.discFormat == 0)
        return false;
    return true;
}

// The pause is added to the written count whether it was sent or just counted, so progress covers
// the whole layout.
uint32_t WritePause(const TrackJob& j) {
    DRIVE_INFO info;
    j.recorder->GetDriveInfo(&info);
    const uint32_t pause = j.node->GetPauseLength();
    uint32_t r = PauseWrittenAsSilence(j, info)
                     ? j.recorder->WriteCDEmptySectors(j.buffer, j.bufferBytes, pause, kSector)
                     : j.recorder->AddCurWrittenBlks(pause);
    j.written += pause;
    return r;
}

// Writes `bytes` of the buffer as whole sectors (the last one zero-filled),
// in runs of at most sectors-per-write, then reports the buffer. Sets
// `answer` to the status procedure's answer.
uint32_t WritePiece(const TrackJob& j, uint32_t bytes, uint32_t& answer) {
    // A piece of 5,000 bytes needs 3 sectors, or 7,056 bytes, so 2,056 zeros follow it. This stays
    // inside the buffer because the job's buffer size is a whole number of sectors.
    const uint32_t sectors = SectorsForBytes(bytes);
    if (sectors * kSector > bytes) std::memset(j.buffer + bytes, 0, sectors * kSector - bytes);
    for (uint32_t at = 0; at < sectors;) {
        // With 27 sectors in the buffer and 26 allowed per write, the runs are 26 and 1.
        const uint32_t n = std::min(j.sectorsPerWrite, sectors - at);
        const uint32_t r = j.recorder->WriteCD(j.buffer + size_t(at) * kSector, n, kSector);
        if (r) return r;
        at += n;
    }
    // Counted once the whole piece is written; after a failed run nothing of the piece is added.
    j.written += sectors;
    answer = Status(j.status, cdwr::StatusBufferWritten);
    // Cancelled alone stops the writing. Any other answer is left in answer for the caller, which
    // returns it at the end if nothing failed.
    return answer == cdwr::Cancelled ? cdwr::Cancelled : 0;
}

// Zeroes the buffer first, because it still holds audio from the last piece. A count of 0 succeeds
// without touching the recorder.
uint32_t WriteSilence(const TrackJob& j, uint32_t sectors) {
    if (sectors == 0) return 0;
    std::memset(j.buffer, 0, j.bufferBytes);
    const uint32_t r = j.recorder->WriteCDEmptySectors(j.buffer, j.bufferBytes, sectors, kSector);
    if (r == 0) j.written += sectors;
    return r;
}

// The track is closed even after an error. The error from the data is reported first, as a failed
// close is often just its consequence.
uint32_t Finish(const TrackJob& j, uint32_t dataResult) {
    const uint32_t closed = j.recorder->CloseTrack();
    return dataResult ? dataResult : closed;
}

// The file readers with a byte stream (wave, raw): pieces until a read gives
// nothing; under disc-at-once cut at the node's length and padded with
// silence up to it.
template <typename Source>
uint32_t WriteStreamTrack(const TrackJob& j, Source& source) {
    uint32_t r = CreateTrack(j);
    if (r) return r;
    r = WritePause(j);
    uint32_t answer = 0;
    // Held in 64 bits, since sectors times 2,352 passes 32 bits at about 1.8 million sectors.
    const uint64_t due = uint64_t(j.node->GetSectors()) * kSector;
    uint64_t sent = 0;  // bytes, rounded up to sectors
    while (r == 0) {
        uint32_t want = j.bufferBytes;
        // With 100 sectors due and a 27-sector buffer the pieces are 27, 27, 27 and 19. The inner
        // minimum keeps the difference from going below zero. Outside disc-at-once the file's own
        // end decides the length.
        if (j.discAtOnce()) want = uint32_t(std::min<uint64_t>(want, due - std::min(due, sent)));
        if (want == 0) break;
        const uint32_t got = source.Read(j.buffer, want);
        if (got == 0) break;
        r = WritePiece(j, got, answer);
        // Counts the padded size, because the recorder received whole sectors.
        sent += uint64_t(SectorsForBytes(got)) * kSector;
    }
    // A source that ends after 90 of 100 sectors gets 10 silent ones. Both numbers are multiples
    // of a sector, so the division leaves no remainder.
    if (r == 0 && j.discAtOnce() && sent < due) r = WriteSilence(j, uint32_t((due - sent) / kSector));
    return Finish(j, r ? r : answer);
}

// The decoders: rounds of whole sectors up to the node's length, the rest
// as silence when the audio ends early.
template <typename Source>
uint32_t WriteDecodedTrack(const TrackJob& j, Source& source) {
    uint32_t r = CreateTrack(j);
    if (r) return r;
    r = WritePause(j);
    uint32_t answer = 0;
    // Here the node's length decides under every write method, not the amount of audio that the
    // decoder delivers.
    const uint32_t target = j.node->GetSectors();
    uint32_t done = 0;
    while (r == 0 && done < target) {
        const uint32_t n = std::min(target - done, j.bufferSectors());
        // A buffer smaller than one sector would otherwise keep the loop going without progress.
        if (n == 0) break;
        const uint32_t got = source.Read(j.buffer, n * kSector);
        if (got == 0) break;
        // This source answers 1 when it had nothing ready. The round is repeated without counting,
        // so the byte is not mistaken for audio.
        if (Source::kOneMeansNoData && got == 1) continue;
        const uint32_t bytes = n * kSector;
        // A round that comes back short is filled with silence and still counts in full, so the
        // track keeps its planned length.
        if (got < bytes) std::memset(j.buffer + got, 0, bytes - got);
        r = WritePiece(j, bytes, answer);
        done += n;
    }
    // Makes up the sectors that are missing when the decoder runs out of audio early.
    if (r == 0 && done < target) r = WriteSilence(j, target - done);
    return Finish(j, r ? r : answer);
}

// Opens the source (the track is still closed when that fails, its result
// ignored) and writes the track from it.
template <typename Source>
uint32_t WriteFromSource(const TrackJob& j, const std::string& path,
                         uint32_t (*write)(const TrackJob&, Source&)) {
    // The file is opened before the track is created, so an unreadable source starts no track. The
    // source is closed on return, after the writer has closed the track.
    Source source;
    if (const uint32_t r = source.Open(path)) {
        j.recorder->CloseTrack();
        return r;
    }
    return write(j, source);
}

}  // namespace

}  // namespace sonwick

using namespace sonwick;

// --- Exported entries -----------------------------------------------------------

uint32_t CDWriter_AudioCDInit(char* logPath, char* programTitle, char* buffer1, char* buffer2,
                              uint32_t bufferBytes) {
    WriterState& s = gState;
    // A second Init first gives back the earlier buffers and log, so that they are not lost.
    if (s.initialised) CDWriter_AudioCDDeinit();
    const uint32_t whole = bufferBytes - bufferBytes % kSector;
    // Both buffers have to be given and large enough; otherwise neither is used.
    if (buffer1 && buffer2 && whole >= kMinBufferBytes) {
        s.buffer1 = buffer1;
        s.buffer2 = buffer2;
        s.bufferBytes = whole;
        s.ownBuffers = false;
        LockBuffer(buffer1, whole);
        LockBuffer(buffer2, whole);
    } else {
        s.buffer1 = static_cast<char*>(AllocLocked(kOwnBufferBytes));
        s.buffer2 = static_cast<char*>(AllocLocked(kOwnBufferBytes));
        // If just one allocation worked, it is released as well and the state stays uninitialised.
        if (!s.buffer1 || !s.buffer2) {
            FreeLocked(s.buffer1, kOwnBufferBytes);
            FreeLocked(s.buffer2, kOwnBufferBytes);
            s.buffer1 = s.buffer2 = nullptr;
            return cdwr::NoMemory;
        }
        // Kept in step with the allocation, because Deinit frees with this size.
        s.bufferBytes = kOwnBufferBytes;
        s.ownBuffers = true;
    }
    s.initialised = true;
    // The handle is stored as it comes, and Init succeeds whatever it is. Later steps test it
    // against -1 before writing.
    s.log = CreateLogFile(logPath, programTitle);
    return 0;
}

// Can be called without a matching Init: the buffers are then null and the log is -1. Returns 0 in
// every case.
uint32_t CDWriter_AudioCDDeinit() {
    WriterState& s = gState;
    if (s.ownBuffers) {
        FreeLocked(s.buffer1, s.bufferBytes);
        FreeLocked(s.buffer2, s.bufferBytes);
    } else {
        UnlockBuffer(s.buffer1, s.bufferBytes);
        UnlockBuffer(s.buffer2, s.bufferBytes);
    }
    s.buffer1 = s.buffer2 = nullptr;
    // Reset after the buffers are released, since both ways of releasing them need the size.
    s.bufferBytes = 0;
    s.ownBuffers = false;
    ReleaseBurnData(s);
    s.initialised = false;
    if (s.log != -1) CloseLogFile(s.log);
    s.log = -1;
    s.recorder = nullptr;
    // Drops the borrowed list and the two procedures, so no pointer of the caller's is kept.
    s.params = BurnParams{};
    return 0;
}

uint32_t CDWriter_AudioCDBurnProcess(int test, int recorderIndex, int writeMethod, int speed,
                                     int underrunProtection, int discFormat, int closeDisc,
                                     int leaveSessionOpen, int cdText, uint8_t language,
                                     char* title, char* performer, char* songwriter,
                                     char* composer, char* arranger, CAudioNodeList* list,
                                     char* workFolder, CDWriterStatusProc status,
                                     CDWriterNotifyProc notify, int /*unused*/,
                                     uint8_t firstTrackNumber, uint32_t startAddress,
                                     uint32_t freeBlocks, char* imageFile) {
    // Burns one copy per call, using the buffers and log from Init. Once a recorder is chosen, the
    // failure paths stop and close it, and whatever CloseCD reports matters only when nothing
    // failed before.
    WriterState& s = gState;
    if (!s.initialised) return cdwr::NotInitialised;

    BurnParams& p = s.params;
    // The strings are copied at once, so the caller's text buffers are not needed after this.
    p = CommonParams(test, recorderIndex, writeMethod, speed, underrunProtection, discFormat,
                     closeDisc, leaveSessionOpen, cdText, language, title, performer, songwriter,
                     composer, arranger, list, workFolder, firstTrackNumber, startAddress,
                     freeBlocks);
    p.status = status;
    p.notify = notify;
    p.imageFile = Str(imageFile);

    // Until a recorder is found no drive has been used, so this failure has nothing to close.
    CDriveEx* recorder = SelectRecorder(recorderIndex);
    if (!recorder) return cdwr::NoRecorder;
    s.recorder = recorder;
    if (!list) {
        recorder->StopCD();
        recorder->CloseCD();
        return cdwr::InvalidParameter;
    }

    // The previous copy's sheet and texts go before new ones are made.
    ReleaseBurnData(s);
    // For failures before CreateCD has been called: stops and closes the recorder and passes the
    // result through.
    auto fail = [&](uint32_t result) {
        recorder->StopCD();
        recorder->CloseCD();
        return result;
    };
    if (writeMethod == 3 || writeMethod == 4) {
        // The pauses have to be set before the cue sheet is made from the list, and before the
        // total is summed further down.
        SetAudioCDPauseLength(list, 150, 0);
        const uint32_t r = PrepareAudioCDCueSheet(recorder, list, p.firstTrackNumber,
                                                  startAddress, cdText, s.cueSheet,
                                                  s.cueSheetBytes);
        if (r) return fail(r);
    }
    if (cdText) {
        uint32_t r = 0;
        s.cdText = CreateCDTextData(language, list, p.title, p.performer, p.songwriter,
                                    p.composer, p.arranger, s.cdTextBytes, &r);
        // No data and no error means that the disc is written without texts; with an error the
        // burn ends.
        if (!s.cdText) {
            s.cdTextBytes = 0;
            if (r) return fail(r);
        }
    }

    // The answer is ignored here and after the log is written. The user can stop the burn once
    // buffers are reported.
    Status(status, cdwr::StatusStart);

    // Taken after the pauses are final, because each pause is part of the total.
    s.totalSectors = list->GetTotalSectors();
    s.writtenSectors = 0;
    // Checked before CreateCD, so a layout that is too large fails before anything is written.
    if (TooFewFreeBlocks(*list, freeBlocks)) return fail(cdwr::TooFewFreeBlocks);

    DRIVE_INFO info;
    recorder->GetDriveInfo(&info);
    if (s.log != -1) WriteSessionLog(s, info);

    Status(status, cdwr::StatusLogWritten);

    // An image recorder has to know its file before CreateCD starts.
    if (info.DriveType() == DRIVE_INFO::kImageFileRecorder)
        recorder->SetCDImageFileName(p.imageFile.c_str());

    // The log handle is a small integer carried in a pointer argument; it is not an address.
    uint32_t result = recorder->CreateCD(test, speed, writeMethod, 1, s.totalSectors, closeDisc,
                                         underrunProtection, status, notify,
                                         reinterpret_cast<void*>(intptr_t(s.log)), nullptr, 0, 1);
    if (result) {
        recorder->StopCD();
    } else {
        result = BurnAudioTracks(recorder, list, s.buffer1, s.bufferBytes, s.totalSectors,
                                 s.writtenSectors, test, speed, underrunProtection, writeMethod,
                                 discFormat, closeDisc, leaveSessionOpen, startAddress, s.cueSheet,
                                 s.cueSheetBytes, s.cdText, s.cdTextBytes, status, notify,
                                 reinterpret_cast<void*>(intptr_t(s.log)));
        // A failure in the middle stops the recorder before it is closed. After success it is just
        // closed.
        if (result) recorder->StopCD();
    }
    const uint32_t closed = recorder->CloseCD();
    return result ? result : closed;
}

// Opens one session, writes every track into it and closes it. The same buffer serves all the
// tracks in turn, and writtenSectors grows across them.
uint32_t BurnAudioTracks(CDriveEx* recorder, CAudioNodeList* list, char* buffer,
                         uint32_t bufferBytes, uint32_t /*totalSectors*/, uint32_t& writtenSectors,
                         int /*test*/, int /*speed*/, int underrunProtection, int writeMethod,
                         int discFormat, int /*closeDisc*/, int leaveSessionOpen,
                         uint32_t startAddress, char* cueSheet, uint32_t cueSheetBytes,
                         uint8_t* cdText, uint32_t cdTextBytes, CDWriterStatusProc status,
                         CDWriterNotifyProc notify, void* /*logHandle*/) {
    if (!recorder || !list || !buffer) return cdwr::InvalidParameter;
    DRIVE_INFO info;
    recorder->GetDriveInfo(&info);
    const bool rawBlocks = (writeMethod == 3 || writeMethod == 4) && info.RawDiscAtOnce();
    // Raw blocks are larger, so fewer fit: 63,504 bytes hold 27 audio sectors but just 26 raw
    // ones.
    const uint32_t sectorsPerWrite = bufferBytes / (rawBlocks ? kRawSector : kSector);

    // The last argument asks to close the session, so it is the reverse of leaveSessionOpen.
    // Outside disc-at-once no cue sheet was made, and null and 0 are passed.
    uint32_t result = recorder->CreateSession(0, 0, kSector, 0, 0, 0, 0, 0, nullptr, nullptr,
                                              nullptr, startAddress, cueSheet, cueSheetBytes,
                                              cdText, cdTextBytes, leaveSessionOpen ? 0 : 1);
    if (result == 0) {
        for (platform::archive::CObject* entry : *list) {
            auto* node = static_cast<CAudioNode*>(entry);
            if (!node) break;  // a null entry ends the walk
            // The node's type selects the writer; a type without one ends the burn with
            // InvalidForCdda.
            const AudioTrackWriter write = AudioTrackWriterFor(node->GetType());
            const uint32_t r = write ? write(node, buffer, bufferBytes, sectorsPerWrite, recorder,
                                             writeMethod, discFormat, underrunProtection,
                                             writtenSectors, 0, status, notify)
                                     : cdwr::InvalidForCdda;
            result = r;
            // TrackSkipped lets the walk go on to the next track, while every other nonzero result
            // ends it.
            if (r != 0 && r != cdwr::TrackSkipped) break;
        }
    }
    // Runs even when CreateSession failed, and its result is used when there was no earlier error.
    const uint32_t closed = recorder->CloseSession();
    return result ? result : closed;
}

// All track writers share one signature so they can be picked from a table by type; the unnamed
// parameters are not needed here. WaveNodePath may direct this one to the filtered copy of the
// file.
uint32_t WriteWaveFile(CAudioNode* node, char* buffer, uint32_t bufferBytes,
                       uint32_t sectorsPerWrite, CDriveEx* recorder, int writeMethod,
                       int discFormat, int, uint32_t& writtenSectors, uint32_t,
                       CDWriterStatusProc status, CDWriterNotifyProc) {
    if (!node || !buffer || !recorder) return cdwr::InvalidParameter;
    const TrackJob j = MakeJob(node, buffer, bufferBytes, sectorsPerWrite, recorder, writeMethod,
                               discFormat, writtenSectors, status);
    return WriteFromSource<WaveSource>(j, WaveNodePath(*node), &WriteStreamTrack<WaveSource>);
}

// The file is taken as plain audio with no header, so it is sent from its first byte.
uint32_t WriteRawFile(CAudioNode* node, char* buffer, uint32_t bufferBytes,
                      uint32_t sectorsPerWrite, CDriveEx* recorder, int writeMethod,
                      int discFormat, int, uint32_t& writtenSectors, uint32_t,
                      CDWriterStatusProc status, CDWriterNotifyProc) {
    if (!node || !buffer || !recorder) return cdwr::InvalidParameter;
    const TrackJob j = MakeJob(node, buffer, bufferBytes, sectorsPerWrite, recorder, writeMethod,
                               discFormat, writtenSectors, status);
    return WriteFromSource<RawSource>(j, node->m_sourceFileName, &WriteStreamTrack<RawSource>);
}

// Reads the original file whatever the filter settings, and writes exactly the number of sectors
// held in the node.
uint32_t WriteMP3File(CAudioNode* node, char* buffer, uint32_t bufferBytes,
                      uint32_t sectorsPerWrite, CDriveEx* recorder, int writeMethod,
                      int discFormat, int, uint32_t& writtenSectors, uint32_t,
                      CDWriterStatusProc status, CDWriterNotifyProc) {
    if (!node || !buffer || !recorder) return cdwr::InvalidParameter;
    const TrackJob j = MakeJob(node, buffer, bufferBytes, sectorsPerWrite, recorder, writeMethod,
                               discFormat, writtenSectors, status);
    return WriteFromSource<Mp3Source>(j, node->m_sourceFileName, &WriteDecodedTrack<Mp3Source>);
}

// Like the MP3 writer, except that a read can report that nothing was ready yet, which
// WriteDecodedTrack handles by reading again.
uint32_t WriteWmaFile(CAudioNode* node, char* buffer, uint32_t bufferBytes,
                      uint32_t sectorsPerWrite, CDriveEx* recorder, int writeMethod,
                      int discFormat, int, uint32_t& writtenSectors, uint32_t,
                      CDWriterStatusProc status, CDWriterNotifyProc) {
    if (!node || !buffer || !recorder) return cdwr::InvalidParameter;
    const TrackJob j = MakeJob(node, buffer, bufferBytes, sectorsPerWrite, recorder, writeMethod,
                               discFormat, writtenSectors, status);
    return WriteFromSource<WmaSource>(j, node->m_sourceFileName, &WriteDecodedTrack<WmaSource>);
}

namespace {

// The extracted copy of a disc track, written as a wave track and removed.
uint32_t WriteTempWave(const TrackJob& j, uint32_t bufferBytes, int underrun) {
    // A copy of the path, which is still needed for the removal after the write.
    const std::string path = j.node->m_tempWavePath;
    WIN32_FIND_DATAA entry;
    if (!Sonwick_FindFileData(path.c_str(), &entry)) return cdwr::NoTempWave;
    // Creating it as a wave node gives it the length of the extracted data, which may differ from
    // the disc track's.
    CAudioNode* wave = new (std::nothrow) CAudioNode(&entry, 0, path.c_str(), audiotype::Wave);
    if (!wave) return cdwr::NoMemory;
    // Pause and number come from the original track, since they decide whether its pause is
    // written as silence.
    wave->SetPauseLength(j.node->GetPauseLength());
    wave->SetNodeNum(j.node->GetNodeNum());
    const uint32_t r = WriteWaveFile(wave, j.buffer, bufferBytes, j.sectorsPerWrite, j.recorder,
                                     j.writeMethod, j.discFormat, underrun, j.written, 0,
                                     j.status, nullptr);
    delete wave;
    std::error_code ec;
    std::filesystem::remove(path, ec);  // already gone is fine
    // The file is removed and the path cleared even after a failed write, so a retry needs a new
    // extraction.
    j.node->m_tempWavePath.clear();
    return r;
}

// Waits for the right source disc in another drive: 0 when it is there, or
// the status procedure's answer, or 23 when no one can be asked and the
// wait runs out.
uint32_t AwaitSourceDisc(const TrackJob& j) {
    // One copy of the settings serves the whole wait, even if they are replaced meanwhile.
    const DiscWaitSettings w = WaitSettings();
    const auto start = Now(w);
    bool asked = false;
    CCdaFile cda;
    for (;;) {
        cdaformat_tag rec;
        const int r = cda.GetCdaInfo(j.node->m_sourceFileName.c_str(), &rec);
        // The track file has to be readable and the serial has to match; the same track number on
        // another disc is not enough. The procedure can still stop the burn by answering with a
        // nonzero value.
        if (r == 0 && rec.discSerial == j.node->m_discSerial)
            return Status(j.status, cdwr::StatusSourceDiscFound);
        // The host is asked once. After an answer of 0 the loop keeps looking without asking
        // again.
        if (!asked && j.status) {
            asked = true;
            const uint32_t answer = Status(j.status, cdwr::StatusNeedSourceDisc, j.node, 0);
            if (answer) return answer;
        }
        // Whoever was asked said to go on; without anyone to ask the wait
        // is bounded.
        if (!j.status && Now(w) - start >= w.limit) return cdwr::TimeOut;
        // A readable disc with the wrong serial uses the retry interval, and a track file that
        // cannot be read uses the look interval.
        Pause(w, r == 0 ? w.retry : w.look);
    }
}

}  // namespace

// Copies a disc track from its source drive, unless an extracted wave exists, in which case that
// is written and no source drive is looked for.
uint32_t WriteAudioTrack(CAudioNode* node, char* buffer, uint32_t bufferBytes,
                         uint32_t sectorsPerWrite, CDriveEx* recorder, int writeMethod,
                         int discFormat, int underrunProtection, uint32_t& writtenSectors,
                         uint32_t, CDWriterStatusProc status, CDWriterNotifyProc) {
    if (!node || !buffer || !recorder) return cdwr::InvalidParameter;
    const TrackJob j = MakeJob(node, buffer, bufferBytes, sectorsPerWrite, recorder, writeMethod,
                               discFormat, writtenSectors, status);
    if (!node->m_tempWavePath.empty()) return WriteTempWave(j, bufferBytes, underrunProtection);

    SourceDrive source(node->m_sourceFileName);
    CDrive* drive = source.get();
    if (!drive) return cdwr::SourceDriveMissing;

    // With this write method the source disc of a CdaTrack may have to be inserted first. Other
    // methods and DiscTrack nodes go straight to reading.
    if (writeMethod == 0 && node->GetType() == audiotype::CdaTrack) {
        if (UpperLetter(recorder->DriveLetter()) != source.letter()) {
            if (const uint32_t r = AwaitSourceDisc(j)) return r;
        } else {
            // Source and recorder are the same drive, so the track cannot be read while it is
            // written. The value 1 tells the host so, and it has to extract the track and set
            // m_tempWavePath before it answers 0.
            if (const uint32_t r = Status(status, cdwr::StatusNeedSourceDisc, node, 1)) return r;
            // The host has copied the track into a temporary wave: the
            // recorder now holds the disc being written.
            if (node->m_tempWavePath.empty()) return cdwr::NoTempWave;
            return WriteTempWave(j, bufferBytes, underrunProtection);
        }
    }

    const uint32_t startSector = node->m_startSector;
    // The drive is sent back to the track's start around each preparing step. The results are not
    // checked, because every read below names its own address.
    drive->Seek(startSector);
    if (const uint32_t r = CreateTrack(j)) return r;
    drive->Seek(startSector);
    // An error here skips the read loop but still goes through Finish, so the open track is
    // closed.
    uint32_t result = WritePause(j);
    drive->Seek(startSector);
    source.prepareAudioRead();
    drive->Seek(startSector);

    uint32_t answer = 0;
    const uint32_t length = node->GetSectors();
    uint32_t lba = startSector;
    for (uint32_t done = 0; result == 0 && done < length;) {
        const uint32_t n = std::min(length - done, j.bufferSectors());
        if (n == 0) break;
        // Audio is read and written from one buffer, whole sectors at a time, so no padding is
        // needed. A read error ends the track before that piece is sent.
        result = drive->ReadCDDA(lba, buffer, n, kSector, 0, nullptr, -1);
        if (result) break;
        result = recorder->WriteCD(buffer, n, kSector);
        if (result) break;
        writtenSectors += n;
        answer = Status(status, cdwr::StatusBufferWritten);
        // Cancelled becomes an error and ends the loop; any other answer is kept and returned
        // after the track is closed.
        if (answer == cdwr::Cancelled) result = cdwr::Cancelled;
        lba += n;
        done += n;
    }
    return Finish(j, result ? result : answer);
}

// Stores a copy, so the caller's object may go away afterwards. Null brings back the defaults, and
// a wait already under way keeps the settings it started with.
void Sonwick_SetDiscWait(const DiscWaitSettings* settings) {
    std::lock_guard<std::mutex> lock(sonwick::gWaitMutex);
    sonwick::gWait = settings ? *settings : DiscWaitSettings{};
}

CSonwick::CSonwick() = default;
CSonwick::~CSonwick() = default;

// --- Source speed measurement ---------------------------------------------------

namespace sonwick {
namespace {

// Null stands for the system clock. The clock is borrowed, so it has to exist as long as it is set
// here.
std::atomic<const platform::ports::Clock*> gMeasureClock{nullptr};

// Whole seconds since the epoch. The start time passed to the measurement has to be in the same
// form.
int64_t NowSeconds() {
    const platform::ports::Clock* c = gMeasureClock.load();
    const auto now = c ? c->now() : std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// One measurement walk: the counting and the progress reports shared by
// every source routine.
struct Measure {
    int64_t start;
    // Handed on to the progress procedure as the expected total. It does not end the measurement;
    // the percentage does that.
    uint32_t budget;
    // Runs on from node to node and is not reset, as start is not, so the speed is an average over
    // the whole walk.
    uint32_t& sectorsRead;
    SourceSpeedProc progress;
    int percentage;
    CDriveEx* recorder;  // disc tracks in its drive are skipped
    uint32_t speed = 0;  // of the current node
    uint32_t round = 0;
    // The last answer of the progress procedure, which becomes the node's result when reading it
    // gave no error.
    uint32_t answer = 0;

    // Counts a piece; false when the host's answer stops the node.
    bool count(uint32_t bytes) {
        sectorsRead += SectorsForBytes(bytes);
        const int64_t now = NowSeconds();
        int64_t elapsed = now - start;
        // Also avoids a division by zero when the first pieces arrive within the same second.
        if (elapsed < 2) elapsed = 1;  // a clock gone backwards counts as 1 too
        // A sector counts as 2 KB. For example, 2,700 sectors in 6 seconds give 900 KB a second,
        // which is 6 times the playing speed of 150.
        speed = uint32_t(uint64_t(sectorsRead) * 2 / uint64_t(elapsed));
        // Reports the first piece and then every fourth one. Cancelled stops the node at once;
        // another nonzero answer lets it finish but then ends the walk, unless a later report
        // replaces it.
        if (round++ % 4 == 0 && progress) {
            answer = progress(cdwr::StatusMeasuring, speed, sectorsRead, budget);
            if (answer == cdwr::Cancelled) return false;
        }
        return true;
    }
    // The stop rule on a byte stream: counted x 100 / not yet counted above
    // the percentage (nothing left counts as infinite).
    bool streamDone(uint64_t counted, uint64_t total) const {
        // Also keeps the division from having a zero divisor. The ratio is to the remainder, not
        // the total: at 10 percent, 100 of 1,100 bytes give exactly 10 and go on, so reading stops
        // just past an eleventh of the file.
        if (counted >= total) return true;
        return double(counted) * 100.0 / double(total - counted) > double(percentage);
    }
    bool sectorsDone(uint32_t done, uint32_t length) const {
        // Here the share is of the full length, so 10 percent of 1,000 sectors is passed at 101.
        if (length == 0) return true;
        return double(done) * 100.0 / double(length) > double(percentage);
    }
};

template <typename Source>
uint32_t MeasureStream(Measure& m, Source& source, uint64_t total, char* buffer,
                       uint32_t bufferBytes) {
    uint64_t counted = 0;
    for (;;) {
        const uint32_t want = uint32_t(std::min<uint64_t>(total ? total : bufferBytes, bufferBytes));
        const uint32_t got = want ? source.Read(buffer, want) : 0;
        if (got == 0) break;
        // Tested after the read and before the count, so the piece that finds the limit passed is
        // read but not included. With a total of 0 the first piece ends the loop and the speed
        // stays 0.
        if (m.streamDone(counted, total)) break;
        counted += got;
        if (!m.count(got)) break;
    }
    return m.answer;
}

template <typename Source>
uint32_t MeasureDecoded(Measure& m, Source& source, uint32_t length, char* buffer,
                        uint32_t bufferBytes) {
    // Follows the same rounds as the track writer, but writes nothing and stops at the percentage.
    uint32_t done = 0;
    const uint32_t perRound = bufferBytes / kSector;
    while (done < length && perRound) {
        const uint32_t n = std::min(length - done, perRound);
        const uint32_t got = source.Read(buffer, n * kSector);
        if (got == 0) break;
        if (Source::kOneMeansNoData && got == 1) continue;
        if (m.sectorsDone(done, length)) break;
        // A short round counts as full, just as the writer fills it with silence.
        done += n;
        if (!m.count(n * kSector)) break;
    }
    return m.answer;
}

// Reads the same data chunk that the wave writer would send. A file that cannot be opened gives
// its result code, which ends the walk.
uint32_t MeasureWave(Measure& m, const std::string& path, char* buffer, uint32_t bufferBytes) {
    WaveSource source;
    if (const uint32_t r = source.Open(path)) return r;
    return MeasureStream(m, source, source.DataBytes(), buffer, bufferBytes);
}

// Sets the node's speed unless it was skipped; the node's result.
uint32_t MeasureNode(Measure& m, CAudioNode* node, char* buffer, uint32_t bufferBytes,
                     uint32_t* speed) {
    // Speed, report round and answer start again for each node; the sectors and the start time
    // carry on.
    m.speed = 0;
    m.round = 0;
    m.answer = 0;
    uint32_t r = 0;
    switch (node->GetType()) {
        case audiotype::Wave:
            r = MeasureWave(m, WaveNodePath(*node), buffer, bufferBytes);
            break;
        case audiotype::Raw: {
            RawSource source;
            r = source.Open(node->m_sourceFileName);
            if (r == 0) {
                std::error_code ec;
                const uint64_t size = std::filesystem::file_size(node->m_sourceFileName, ec);
                // If the size cannot be found, 0 is passed, and the stream is then given up after
                // one read.
                r = MeasureStream(m, source, ec ? 0 : size, buffer, bufferBytes);
            }
            break;
        }
        case audiotype::Mp3: {
            Mp3Source source;
            r = source.Open(node->m_sourceFileName);
            if (r == 0) r = MeasureDecoded(m, source, node->GetSectors(), buffer, bufferBytes);
            break;
        }
        case audiotype::Wma: {
            WmaSource source;
            r = source.Open(node->m_sourceFileName);
            if (r == 0) r = MeasureDecoded(m, source, node->GetSectors(), buffer, bufferBytes);
            break;
        }
        case audiotype::CdaTrack:
        case audiotype::DiscTrack: {
            // An extracted copy is measured in place of the disc, since that copy is what will be
            // written.
            if (!node->m_tempWavePath.empty()) {
                std::error_code ec;
                // Returning from here leaves *speed as the previous node set it.
                if (!std::filesystem::exists(node->m_tempWavePath, ec)) return 0;  // skipped
                r = MeasureWave(m, node->m_tempWavePath, buffer, bufferBytes);
                break;
            }
            const std::string& src = node->m_sourceFileName;
            CDriveEx* recorder = m.recorder;
            if (recorder && recorder->DriveLetter() && !src.empty() &&
                UpperLetter(recorder->DriveLetter()) == UpperLetter(src[0]))
                return 0;  // skipped: the disc is read while it is written
            SourceDrive source(src);
            CDrive* drive = source.get();
            if (!drive) return cdwr::SourceDriveMissing;
            source.prepareAudioRead();
            const uint32_t length = node->GetSectors();
            const uint32_t perRound = bufferBytes / kSector;
            uint32_t done = 0;
            while (done < length && perRound) {
                const uint32_t n = std::min(length - done, perRound);
                // The address is worked out from the sectors counted so far, so the reads follow
                // each other without gaps.
                r = drive->ReadCDDA(node->m_startSector + done, buffer, n, kSector, 0, nullptr, -1);
                if (r) break;
                if (m.sectorsDone(done, length)) break;
                done += n;
                if (!m.count(n * kSector)) break;
            }
            // A read error takes precedence over the host's answer.
            if (!r) r = m.answer;
            break;
        }
        default:
            return cdwr::InvalidForCdda;
    }
    *speed = m.speed;
    return r;
}

}  // namespace
}  // namespace sonwick

uint32_t MeasureSourceSpeedAudioTracks(int64_t start, CAudioNodeList* list, char* buffer,
                                       uint32_t bufferBytes, uint32_t budget,
                                       uint32_t& sectorsRead, SourceSpeedProc progress,
                                       int percentage, uint32_t* speed) {
    // Uses the recorder chosen by the last burn or measurement call, so that tracks in its drive
    // can be skipped.
    return MeasureSourceSpeedAudioTracksFor(sonwick::gState.recorder, start, list, buffer,
                                            bufferBytes, budget, sectorsRead, progress, percentage,
                                            speed);
}

uint32_t MeasureSourceSpeedAudioTracksFor(CDriveEx* recorder, int64_t start, CAudioNodeList* list,
                                          char* buffer, uint32_t bufferBytes, uint32_t budget,
                                          uint32_t& sectorsRead, SourceSpeedProc progress,
                                          int percentage, uint32_t* speed) {
    if (!list || !buffer || !speed) return cdwr::InvalidParameter;
    sonwick::Measure m{start, budget, sectorsRead, progress, percentage, recorder};
    // The first nonzero result ends the walk. Each measured node overwrites *speed, so the value
    // of the last one remains.
    for (CAudioNode* node : list->Nodes())
        if (const uint32_t r = sonwick::MeasureNode(m, node, buffer, bufferBytes, speed)) return r;
    return 0;
}

uint32_t CDWriter_AudioCDSourceSpeedMeasurement(
    int test, int recorderIndex, int writeMethod, int speed, int underrunProtection,
    int discFormat, int closeDisc, int leaveSessionOpen, int cdText, uint8_t language,
    char* title, char* performer, char* songwriter, char* composer, char* arranger,
    CAudioNodeList* list, char* workFolder, int, uint8_t firstTrackNumber, uint32_t startAddress,
    uint32_t freeBlocks, SourceSpeedProc progress, int percentage, uint32_t* measuredSpeed) {
    WriterState& s = gState;
    if (!s.initialised) return cdwr::NotInitialised;
    if (!measuredSpeed) return cdwr::InvalidParameter;
    // Replaces the parameters of an earlier burn in the shared state, including its procedures and
    // image file name, which are not set here.
    s.params = CommonParams(test, recorderIndex, writeMethod, speed, underrunProtection, discFormat,
                            closeDisc, leaveSessionOpen, cdText, language, title, performer,
                            songwriter, composer, arranger, list, workFolder, firstTrackNumber,
                            startAddress, freeBlocks);
    CDriveEx* recorder = SelectRecorder(recorderIndex);
    if (!recorder) return cdwr::NoRecorder;
    s.recorder = recorder;
    if (!list) return cdwr::InvalidParameter;
    // Sets the same pauses as the burn does, so the total and the space check agree with what will
    // be written.
    if (writeMethod == 3 || writeMethod == 4) SetAudioCDPauseLength(list, 150, 0);

    if (progress) progress(cdwr::StatusStart, 0, 0, 0);
    s.totalSectors = list->GetTotalSectors();
    uint32_t sectorsRead = 0;
    // The share of the disc to be read, as a sector count for progress: 10 percent of 300,000
    // sectors is 30,000.
    const uint32_t budget = uint32_t(percentage) * s.totalSectors / 100u;
    if (TooFewFreeBlocks(*list, freeBlocks)) return cdwr::TooFewFreeBlocks;

    // Taken after the checks, so that just the reading is timed.
    const int64_t start = NowSeconds();
    const uint32_t r = MeasureSourceSpeedAudioTracks(start, list, s.buffer1, s.bufferBytes, budget,
                                                     sectorsRead, progress, percentage,
                                                     measuredSpeed);
    if (s.log != -1) {
        // Dividing by 150 KB a second gives the multiple of playing speed, rounded down: 1,000 KB
        // is logged as 6x.
        const uint32_t v = *measuredSpeed;
        LogText(s.log, "\r\nSource Speed Measurement: " + std::to_string(percentage) + "%, " +
                           Num(v) + " KB/sec. (" + Num(v / 150) + "x)\r\n");
    }
    return r;
}

// The pointer is kept and not copied. Null returns the measurement to the system clock.
void Sonwick_SetMeasurementClock(const platform::ports::Clock* clock) {
    sonwick::gMeasureClock = clock;
}
