#pragma once
// The virtual recorder: a drive that holds a writable disc kept as files in
// a folder (layout and rules in virtual_disc.h). It records through the
// shared recorder core and answers every reading operation from its disc,
// so a disc can be written, appended to, closed, erased and read back.
//
// The drive configuration declares one with Kind=VirtualRecorder and
// Holds=<folder of its disc> (relative: from the configuration's folder),
// besides the usual description keys (DriveClass, Chipset, speeds, flags).
//
// Recording rules besides the core's:
//   418   disc-at-once (3) without the drive's disc-at-once flag or on a disc
//         that is not blank; session-at-once (4) without its flag or while
//         the disc's last session is open
//   1013  any recording on a complete disc
//   1015  no disc; 1003 a damaged disc folder
//   200   under methods 3 and 4 a CreateSession start that is not the
//         next session's start (under track-at-once the drive writes at
//         its own next writable address and ignores it)
// A track-at-once data track ends with 2 run-out blocks, counted in its
// length, that read with 1016. A session written with its close flag clear
// stays open, and later track-at-once recordings add tracks to it. The
// folder changes only at a successful CloseCD; a stopped or failed
// recording leaves the disc as it was.
//
// Blank (CD-RW only, else 1005) runs on a thread of its own, takes the
// erase time on the drive's sleeper, then calls the callback once with a
// record whose second byte is 0 (done) or 4 (failed).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/image_disc.h"
#include "disclibs/ferrowex/erase_watch.h"
#include "disclibs/ferrowex/recorder_core.h"
#include "disclibs/ferrowex/virtual_disc.h"

namespace ferrowex {

inline constexpr const char* kVirtualRecorderKind = "VirtualRecorder";
inline constexpr uint32_t kMethodNotSupported = 418;
inline constexpr uint32_t kDiscClosed = 1013;
inline constexpr uint32_t kRunOutBlocks = 2;

class VirtualRecorderBackend : public RecorderCore {
  public:
    explicit VirtualRecorderBackend(std::filesystem::path folder);
    ~VirtualRecorderBackend() override;

    // --- test interface (safe from any thread)
    // A fresh blank disc goes into the drive's own folder (the one it was
    // made with), replacing whatever that held; a disc inserted from
    // another folder is left as it is.
    uint32_t InsertBlank(Medium medium, uint32_t capacity);
    // No disc in the drive; the folder is kept.
    void Eject();
    // The disc of `folder` (the drive's own when empty) goes in.
    uint32_t Insert(const std::filesystem::path& folder = {});
    // The disc becomes the one of `folder` after `polls` more status polls
    // (GetDiscStatus, GetDiscID, TestUnitReady, GetDiscSessionTrackInfo),
    // or when the tray is next opened.
    void SwapAfterPolls(uint32_t polls, const std::filesystem::path& folder);
    void SwapWhenTrayOpens(const std::filesystem::path& folder);
    // Time an erase takes; whether the next erase fails.
    void SetBlankTime(std::chrono::milliseconds time);
    void FailNextBlank();
    // Time after a session's close before IsCurrentSessionClosed is TRUE.
    void SetSessionCloseDelay(std::chrono::milliseconds delay);
    // Waits for a running erase to end.
    void WaitForBlank();
    std::filesystem::path Folder();

    // --- disc state
    uint32_t GetDiscStatus(uint16_t* status, int* rewritable) override;
    uint32_t GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*, void*, int& discChanged,
                                     int) override;
    uint32_t GetDiscID(uint32_t* id) override;
    uint32_t TestUnitReady(int) override;
    int CDTextSupport() override;
    int IsCdrwDiscPresent() override;
    uint32_t ReadDiscInfo(MMC_DISC_INFO* info) override;
    uint32_t GetDiscTocInfo(MMC_DISC_TOC_INFO* info) override;
    uint32_t ReadCDTextInfo(CD_TEXT_INFO* info) override;

    // --- reading
    uint32_t GetReadSpeed(int* maximum, int* current) override;
    uint32_t SetReadSpeed(int factor) override;
    uint32_t SetBlockSize(uint32_t bytes, int data) override;
    uint32_t Read(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize, void*,
                  int) override;
    uint32_t ReadCDDA(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize, int,
                      void*, int) override;
    uint32_t Seek(uint32_t address, int) override;
    uint32_t LockUnit() override { return 0; }
    uint32_t UnlockUnit() override { return 0; }
    // The disc stays in (the tray closes on it again), unless a swap waits
    // for the tray.
    uint32_t OpenTray(int) override;
    uint32_t CloseTray(int) override { return 0; }
    uint32_t OpenCloseTrayToRefreshDiscTOC() override { return 0; }
    uint32_t OpenDevice() override { return 0; }
    uint32_t CloseDevice() override { return 0; }

    // --- tools
    uint32_t Blank(uint8_t type, uint32_t start, int speed, uint8_t minutes,
                   BlankProgressProc progress) override;
    using RecorderCore::CloseSession;
    uint32_t CloseSession(int kind, int closeDisc, BlankProgressProc progress) override;

    // --- writing
    uint32_t CreateCD(int test, int speed, int method, int sessions, uint32_t totalBlocks,
                      int closeDisc, int underrunProtection, CDWriterStatusProc status,
                      CDWriterNotifyProc notify, void* context, const void* cueSheet,
                      uint32_t cueSheetBytes, int flag) override;
    int IsCurrentSessionClosed() override;
    uint32_t CreateSession(int format, int trackMode, uint32_t blockSize, int v1, int v2, int v3,
                           int v4, int v5, const char* t1, const char* t2, const char* t3,
                           uint32_t start, const void* cueSheet, uint32_t cueSheetBytes,
                           const void* cdText, uint32_t cdTextBytes, int closeSession) override;
    uint32_t CreateTrack(int v1, int trackMode, uint32_t blockSize, int v2, int v3, int v4, int v5,
                         uint32_t pregap, const char* catalogue, const char* isrc,
                         const void* reserved) override;
    uint32_t GetWritableCapacity(uint32_t* blocks) override;
    uint32_t GetNextWritableAddress(uint8_t* discByte, uint32_t* address) override;

  protected:
    uint32_t CapacityBlocks() override;
    uint32_t BeginDisc(bool test) override;
    Origin RecordingOrigin() override;
    uint32_t RunOutBlocks(const Track& track) override;
    uint32_t BeginTrack(const Track& track) override;
    uint32_t StoreBlocks(const Track& track, const uint8_t* data, uint32_t count) override;
    uint32_t EndTrack(const Track& track) override;
    uint32_t EndSession(const Session& session) override;
    uint32_t FinishDisc(const std::vector<Session>& sessions, uint16_t tracks,
                        const std::vector<uint8_t>& cdTextPacks) override;
    void AbandonDisc() override;

  private:
    using Lock = std::lock_guard<std::mutex>;
    // Called with mutex_ held.
    uint32_t discReady() const;
    uint32_t poll();  // a status poll: counts toward a scripted swap
    uint32_t insertLocked(const std::filesystem::path& folder);
    void loadLocked();
    void rebuildReader();
    uint32_t readBlocks(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize);
    uint32_t writeRaw(const Track& track, const uint8_t* data, uint32_t count, uint32_t address);
    void closeBin();
    uint32_t commit(VirtualDisc next);
    void blankThread(uint8_t type, BlankProgressProc progress, bool fail);

    std::mutex mutex_;
    const std::filesystem::path home_;  // the drive's own folder
    std::filesystem::path folder_;
    bool inserted_ = true;
    uint32_t loadStatus_ = 0;
    VirtualDisc disc_;
    ferrow::ImageDisc reader_;  // the disc as readable blocks
    bool changed_ = false;
    std::optional<std::filesystem::path> swapFolder_;
    uint32_t swapPolls_ = 0;
    bool swapOnTray_ = false;
    uint32_t blockSize_ = 2048;
    int readSpeed_ = 40;

    // The recording under way.
    int closeDisc_ = 0;
    std::string catalogue_;
    std::FILE* bin_ = nullptr;
    uint16_t binSession_ = 0;
    std::vector<uint16_t> binSessions_;  // sessions with a new BIN
    struct Current {
        uint16_t number = 0;
        bool continued = false;
        bool firstPending = false;  // its first track has not begun
    } current_;
    int sessionsInRecording_ = 0;
    bool firstContinued_ = false;
    std::map<uint16_t, uint32_t> binStart_;  // by session
    std::chrono::steady_clock::time_point sessionClosedAt_{};

    std::chrono::milliseconds blankTime_{0};
    std::chrono::milliseconds closeDelay_{0};
    bool failBlank_ = false;
    std::thread blank_;
    std::atomic<bool> blanking_{false};
};

// Whether a recorder takes the second cue-sheet form (32-bit block
// addresses, one 20- or 24-byte entry per track): chipsets 51 to 53 on
// drive classes 1, 2 and 10, and drive classes 101 and 102.
bool UsesSecondCueForm(const DRIVE_INFO* info);
// A sheet of the second form as an MMC sheet of 8-byte entries for tracks
// from `firstTrack` on; false when it is not whole entries that follow one
// another.
bool SecondFormToFirst(const void* sheet, uint32_t bytes, uint16_t firstTrack,
                       std::vector<uint8_t>* out);

// The virtual recorder behind a drive, or null for another kind of drive.
VirtualRecorderBackend* VirtualRecorderOf(CDrive* drive);
// Registers Kind=VirtualRecorder with the list.
void RegisterVirtualRecorderKind(ferrow::DriveList& list = ferrow::DriveList::instance());

}  // namespace ferrowex
