#pragma once
// The writing side every recorder of the library shares: the call sequence
// of a recording as a state machine, the accounting of each track, and the
// rules a real drive enforces. A concrete recorder (the image-file
// recorder, the virtual recorder) supplies the medium through the hooks at
// the end.
//
// A recording: CreateCD, then per session CreateSession, per track
// CreateTrack, the pre-gap (WriteCDEmptySectors or AddCurWrittenBlks before
// any data, or WriteCDPregap with the gap's content), WriteCD, silence after the data, CloseTrack; CloseSession; then
// CloseCD. StopCD abandons a recording at any point and is followed by
// CloseCD. Results:
//   0      success
//   16     a 100th track
//   52     under disc-at-once or session-at-once (methods 3 and 4): the cue
//          sheet does not describe what was written (track numbers, index 0
//          and index 1 addresses, lead-out), or the blocks written differ
//          from CreateCD's total when the last declared session is closed
//   200    an invalid argument: a cue sheet that is not whole 8-byte entries
//          from a lead-in to a lead-out, CD-Text that is not whole packs in
//          the 6-bit form or whose pack CRC is wrong, a null pointer
//   201    the status procedure answered 201 (the recording is stopped)
//   300    a track of fewer than 300 blocks, at its CloseTrack
//   404    a block size that does not fit the track mode
//   412    a call out of order
//   1010   a block past the capacity (nothing of that call is written)
//   1012, 1014  an underrun or write error injected by a test
// Status procedure codes: 5 (a Mode 1 track), 6 (an audio track) or 7 (a
// Mode 2 track) after each WriteCD with value1 the blocks written so far
// (pre-gaps included) and value2 CreateCD's total; 9 before and 10 after
// every CloseTrack (10 always follows 9); 8 when a session closes. No
// callback is made with the drive's lock held, and StopCD may be called
// from inside one.
//
// Addresses: a session's first track starts at the session's start (its
// pre-gap lies before it); later tracks follow the previous one after their
// pre-gap. Session 1 starts at 0, a later one 11,400 blocks after the
// previous lead-out when it follows the first session, 6,900 after a later
// one. Cue-sheet addresses are absolute: block address + 150.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive.h"
#include "disclibs/ferrow/drive_backend.h"

namespace ferrowex {

inline constexpr uint32_t kTooManyTracks = 16;
inline constexpr uint32_t kTocMismatch = 52;
inline constexpr uint32_t kInvalidParameter = 200;
inline constexpr uint32_t kCancelled = 201;
inline constexpr uint32_t kTrackTooSmall = 300;
inline constexpr uint32_t kInvalidBlockSize = 404;
inline constexpr uint32_t kOutOfSequence = 412;
inline constexpr uint32_t kVolumeOverflow = 1010;
inline constexpr uint32_t kBufferUnderrun = 1012;
inline constexpr uint32_t kWriteError = 1014;
inline constexpr uint32_t kFailedToOpenFile = 9;
inline constexpr uint32_t kFileIoError = 12;

inline constexpr uint16_t kStatusWritingMode1 = 5;
inline constexpr uint16_t kStatusWritingAudio = 6;
inline constexpr uint16_t kStatusWritingMode2 = 7;
inline constexpr uint16_t kStatusSessionClosed = 8;
inline constexpr uint16_t kStatusClosingTrack = 9;
inline constexpr uint16_t kStatusTrackClosed = 10;

inline constexpr uint32_t kMinTrackBlocks = 300;
inline constexpr uint32_t kMaxDiscTracks = 99;
inline constexpr uint32_t kFirstSessionGap = 11400;
inline constexpr uint32_t kLaterSessionGap = 6900;
inline constexpr uint32_t kCueAddressOffset = 150;

// Track modes of CreateTrack: 0 audio, 1 Mode 1, 2 Mode 2, 3 Mode 2 Form 1,
// 4 Mode 2 Form 2, 5 Mode 2 inside an XA or CD-I session.
bool BlockSizeFitsMode(int trackMode, uint32_t blockSize);

// One 8-byte entry of an MMC cue sheet.
struct CueEntry {
    uint8_t control = 0;
    uint8_t track = 0;
    uint8_t index = 0;
    uint8_t dataForm = 0;
    uint32_t address = 0;  // absolute: minutes x 4500 + seconds x 75 + frames
};
// Entries from a lead-in (track 0) to a lead-out (0xAA); false when the
// sheet is not that.
bool ParseCueSheet(const void* sheet, uint32_t bytes, std::vector<CueEntry>* entries);

// CD-Text in the 6-bit lead-in form back to 18-byte packs; false when the
// length is not whole packs, a byte uses its top two bits or a pack's CRC is
// wrong.
bool DecodeCdText(const void* data, uint32_t bytes, std::vector<uint8_t>* packs);

class RecorderCore : public RecorderBackend {
  public:
    // What the core knows of a track while it is written.
    struct Track {
        uint16_t number = 0;  // on the disc
        int mode = 0;         // track mode of CreateTrack
        uint32_t blockSize = 0;
        uint32_t declaredPregap = 0;
        uint32_t pregapFilled = 0;  // before any data
        // The pre-gap's content, pregapFilled blocks of blockSize bytes,
        // when WriteCDPregap gave any (else empty: the gap is silence).
        // Handed to BeginTrack, then dropped.
        std::vector<uint8_t> pregapData;
        uint32_t dataBlocks = 0;    // data and the silence after it
        uint32_t trailingSilence = 0;
        uint32_t start = 0;  // block address of index 1, fixed when the data begins
        bool dataBegun = false;
        std::string isrc;
    };
    struct Session {
        uint16_t number = 0;
        int format = 0;  // 0 CD-DA, 1 CD-ROM, 2 CD-ROM XA, 3 CD-I, 10 DVD
        uint32_t start = 0;
        uint16_t firstTrack = 0;
        uint16_t lastTrack = 0;  // 0 while it has none
        uint32_t leadOut = 0;    // block address after its last track
        bool closeSession = true;
        bool continued = false;  // appends to the disc's open session
        std::vector<CueEntry> cue;
        std::vector<Track> tracks;  // closed ones
    };

    RecorderCore() = default;

    // --- the recorder side of CDrive
    uint32_t SetWriteSpeed(int factor) override;
    uint32_t GetWriteSpeed(int* first, int* current) override;
    uint32_t GetMaxWriteSpeed(int kind, int* speed) override;
    uint32_t GetCLVRecSpeed(int* lowest, int* highest) override;
    int GetNextLowerWriteSpeed(int factor) override;
    int GetWriteBlockSize(int method, int trackMode) override;
    int GetWriteBlockSize(int method, int control, int mode, int form) override;
    uint32_t ModeSelectTestMode(int test) override;
    int SessionAtOnceValid(const DISC_SESSION_TRACK_INFO* info, int kind) override;
    uint32_t ReadCacheBufferCapacity(uint32_t* total, uint32_t* free) override;

    // --- writing
    uint32_t CreateCD(int test, int speed, int method, int sessions, uint32_t totalBlocks,
                      int closeDisc, int underrunProtection, CDWriterStatusProc status,
                      CDWriterNotifyProc notify, void* context, const void* cueSheet,
                      uint32_t cueSheetBytes, int flag) override;
    int IsCurrentSessionClosed() override;
    uint32_t CreateSession(int format, int trackMode, uint32_t blockSize, int, int, int, int, int,
                           const char*, const char*, const char*, uint32_t start,
                           const void* cueSheet, uint32_t cueSheetBytes, const void* cdText,
                           uint32_t cdTextBytes, int closeSession) override;
    uint32_t CreateTrack(int, int trackMode, uint32_t blockSize, int, int, int, int,
                         uint32_t pregap, const char* catalogue, const char* isrc,
                         const void*) override;
    uint32_t WriteCDEmptySectors(void* buffer, uint32_t bufferBytes, uint32_t count,
                                 uint32_t blockSize) override;
    uint32_t AddCurWrittenBlks(uint32_t count) override;
    uint32_t WriteCDPregap(const void* data, uint32_t count, uint32_t blockSize) override;
    uint32_t WriteCD(const void* data, uint32_t count, uint32_t blockSize) override;
    uint32_t CloseTrack() override;
    using RecorderBackend::CloseSession;
    uint32_t CloseSession() override;
    uint32_t CloseCD() override;
    uint32_t StopCD(uint32_t reason) override;
    uint32_t StartWriteCD() override;
    uint32_t GetWritableCapacity(uint32_t* blocks) override;
    uint32_t GetNextWritableAddress(uint8_t* discByte, uint32_t* address) override;
    uint32_t WriteState() override;

    // What is on the disc before a recording: sessions and tracks already
    // written and where the next session starts. With `openSession` a
    // track-at-once recording appends its first session's tracks to the
    // disc's last session, from `openSessionNext` on.
    struct Origin {
        uint16_t sessions = 0;
        uint16_t tracks = 0;
        uint32_t nextSessionStart = 0;
        bool openSession = false;
        uint32_t openSessionNext = 0;
    };

  protected:
    // --- the medium
    // Asked once per recording, after BeginDisc; a blank disc by default.
    virtual Origin RecordingOrigin() { return {}; }
    // Blocks the drive adds after a track's data at its CloseTrack (counted
    // in the track's length, stored by EndTrack); none by default.
    virtual uint32_t RunOutBlocks(const Track&) { return 0; }
    // Blocks the blank disc holds.
    virtual uint32_t CapacityBlocks() = 0;
    // A recording starts (CreateCD's checks passed).
    virtual uint32_t BeginDisc(bool test) = 0;
    // The first stored block of a track follows (or the track closes
    // without any): its pre-gap and start are final; the pre-gap's content,
    // when given, is in track.pregapData.
    virtual uint32_t BeginTrack(const Track& track) = 0;
    // Stores `count` blocks of the open track; null data means silence.
    virtual uint32_t StoreBlocks(const Track& track, const uint8_t* data, uint32_t count) = 0;
    virtual uint32_t EndTrack(const Track& track) = 0;
    virtual uint32_t EndSession(const Session& session) = 0;
    // Every session closed; `cdTextPacks` are 18-byte packs, or empty.
    virtual uint32_t FinishDisc(const std::vector<Session>& sessions, uint16_t tracks,
                                const std::vector<uint8_t>& cdTextPacks) = 0;
    // The recording is abandoned: nothing of it may remain.
    virtual void AbandonDisc() = 0;

    bool Recording() const { return state_ != State::Idle; }
    bool TestWrite() const { return test_; }
    int Method() const { return method_; }
    const DRIVE_INFO* Info() const;

  private:
    enum class State { Idle, Disc, Session, Track, Stopped };

    uint32_t statusCallback(uint16_t code, uint32_t value1, uint32_t value2);
    void notifyCallback();
    // Blocks of the open track: pre-gap (before data) or data.
    uint32_t addBlocks(const uint8_t* data, uint32_t count, bool store, bool pregapContent = false);
    uint32_t beginData();
    uint32_t stopFor(uint32_t result);
    uint32_t checkSession(const Session& session) const;
    uint32_t nextSessionStart() const;
    uint32_t speedMask(int kind) const;
    void reset();

    State state_ = State::Idle;
    bool test_ = false;
    int method_ = 0;
    int declaredSessions_ = 0;
    uint32_t totalBlocks_ = 0;
    CDWriterStatusProc status_ = nullptr;
    CDWriterNotifyProc notify_ = nullptr;
    void* context_ = nullptr;
    std::vector<CueEntry> discCue_;
    std::vector<uint8_t> cdTextPacks_;

    std::vector<Session> sessions_;  // closed ones, then the open one
    Track track_;
    uint16_t tracksOnDisc_ = 0;
    uint32_t address_ = 0;  // where the next block goes
    uint32_t written_ = 0;  // blocks written or counted, pre-gaps included
    uint32_t capacity_ = 0;

    Origin origin_;
    int writeSpeed_ = 0;
    int testMode_ = 0;
};

}  // namespace ferrowex
