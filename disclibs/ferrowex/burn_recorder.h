#pragma once
// A recorder on libburn: a real drive ("/dev/sr0") or libburn's file-backed
// pseudo-drive ("stdio:/path"), on the shared recorder core, so the call
// sequence, rules and callbacks are those of every recorder.
//
// libburn pulls its data on its own writer thread; WriteCD pushes. Each
// track is fed through a bounded BlockQueue: WriteCD blocks while the queue
// is full (with the drive's lock released, so that StopCD from another
// thread reaches the recorder and releases it) and returns the drive's
// failure once the writer has failed. The writer starts when the first
// track's data begins:
//   method 0 (track-at-once): a data session is one track of open size,
//     written as it comes; a second data track in the same session gives
//     1005 (libburn cannot add a track to a run that has begun). An audio
//     session is spooled to disk (TrackSpool) and written whole, every
//     track with its ISRC, when it closes: CloseSession then waits for the
//     drive;
//   methods 3 and 4: the session's tracks from its cue sheet (sizes,
//     pre-gaps, control), the disc's CD-Text as lead-in packs; what was
//     written is checked against the sheet by the core.
// The ISRC of CreateTrack reaches libburn for the session's first track
// only: the others are given after the writer has started.
// Failures: 1002 the drive cannot be opened or is busy, 1015 no medium,
// 405 a sheet libburn cannot write (Mode 2 data, data and audio in one
// session), the sense key of a failed command as SenseStatus gives it.
//
// Blank starts libburn's erase (type 1 fast, else full) and returns; the
// erase is followed on a thread of the recorder (EraseWatch), which calls
// the callback once with the erase record when libburn is idle again.
// Meanwhile every operation that needs the drive answers 1002. A disc that
// libburn does not call erasable gives 1005 and no callback (libburn's
// file-backed pseudo-drives are never erasable).
//
// The disc records (GetDiscSessionTrackInfo, ReadDiscInfo, GetDiscTocInfo)
// come from libburn's table of contents and disc queries; the free blocks
// are libburn's available space. A query grabs the drive only for its
// length; OpenDevice holds it until CloseDevice, a recording until CloseCD.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/block_queue.h"
#include "disclibs/ferrowex/burn_translation.h"
#include "disclibs/ferrowex/erase_watch.h"
#include "disclibs/ferrowex/recorder_core.h"
#include "disclibs/ferrowex/track_spool.h"

namespace ferrowex {

// Bytes each track's queue holds at most.
inline constexpr size_t kBurnQueueBytes = 64 * 2352;

class BurnRecorder : public RecorderCore {
  public:
    explicit BurnRecorder(std::string address);
    ~BurnRecorder() override;

    uint32_t CreateCD(int test, int speed, int method, int sessions, uint32_t totalBlocks,
                      int closeDisc, int underrunProtection, CDWriterStatusProc status,
                      CDWriterNotifyProc notify, void* context, const void* cueSheet,
                      uint32_t cueSheetBytes, int flag) override;
    uint32_t CreateSession(int format, int trackMode, uint32_t blockSize, int, int, int, int, int,
                           const char*, const char*, const char*, uint32_t start,
                           const void* cueSheet, uint32_t cueSheetBytes, const void* cdText,
                           uint32_t cdTextBytes, int closeSession) override;
    uint32_t CreateTrack(int, int trackMode, uint32_t blockSize, int, int, int, int,
                         uint32_t pregap, const char* catalogue, const char* isrc,
                         const void*) override;
    uint32_t GetDiscStatus(uint16_t* status, int* rewritable) override;
    uint32_t TestUnitReady(int) override;
    uint32_t Blank(uint8_t type, uint32_t start, int speed, uint8_t minutes,
                   BlankProgressProc progress) override;
    uint32_t OpenDevice() override;
    uint32_t CloseDevice() override;
    // CD-Text as the description says; a rewritable disc as libburn says.
    int CDTextSupport() override;
    int IsCdrwDiscPresent() override;
    uint32_t GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*, void*, int& changed,
                                     int) override;
    uint32_t ReadDiscInfo(MMC_DISC_INFO* info) override;
    uint32_t GetDiscTocInfo(MMC_DISC_TOC_INFO* info) override;
    uint32_t OpenTray(int) override;
    uint32_t CloseTray(int) override;
    // Out and in again: the new grab reads the disc afresh, and the reader
    // opens the device again on its next operation.
    uint32_t OpenCloseTrayToRefreshDiscTOC() override;
    // Another process holds the device (our own grab is not counted).
    bool IsDeviceBusy() override;

    // Reading, playing, CD-Text, the mode page and read speeds go to
    // `reader` (libcdio on the same device); without one they answer 1005.
    void SetReader(std::unique_ptr<DriveBackend> reader);
    uint32_t GetDiscID(uint32_t* id) override;
    uint32_t SetBlockSize(uint32_t bytes, int data) override;
    uint32_t Read(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize, void* reserved,
                  int log) override;
    uint32_t ReadCDDA(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize,
                      int subchannel, void* reserved, int log) override;
    uint32_t Seek(uint32_t address, int log) override;
    uint32_t LockUnit() override;
    uint32_t UnlockUnit() override;
    uint32_t ReadCDTextInfo(CD_TEXT_INFO* info) override;
    uint32_t ModeSensePage(uint8_t page, uint8_t* buffer, uint32_t length) override;
    uint32_t GetReadSpeed(int* maximum, int* current) override;
    uint32_t SetReadSpeed(int factor) override;
    uint32_t PlayAudio12(uint32_t start, uint32_t length) override;
    uint32_t PauseResume(int resume) override;
    uint32_t StopPlay() override;
    // The device (or the pseudo-drive's file).
    std::optional<ferrow::DeviceIdentity> PhysicalDevice() const override;

    const std::string& Address() const { return address_; }
    // Where spools of track-at-once audio sessions are made (the system's
    // temporary folder by default).
    void SetSpoolFolder(std::filesystem::path parent);
    // Waits until a running erase has ended and its callback returned.
    void WaitForBlank() { erase_.Join(); }

    // Idle: libburn's free blocks and next writable address; during a
    // recording, the core's accounting.
    uint32_t GetWritableCapacity(uint32_t* blocks) override;
    uint32_t GetNextWritableAddress(uint8_t* discByte, uint32_t* address) override;

  protected:
    // The disc's last possible lead-out (its next writable address and
    // free blocks where libburn gives no lead-out).
    uint32_t CapacityBlocks() override;
    Origin RecordingOrigin() override;
    uint32_t BeginDisc(bool test) override;
    uint32_t BeginTrack(const Track& track) override;
    uint32_t StoreBlocks(const Track& track, const uint8_t* data, uint32_t count) override;
    uint32_t EndTrack(const Track& track) override;
    uint32_t EndSession(const Session& session) override;
    uint32_t FinishDisc(const std::vector<Session>& sessions, uint16_t tracks,
                        const std::vector<uint8_t>& cdTextPacks) override;
    void AbandonDisc() override;

  private:
    // Grabs the drive for one query and lets it go again unless it was
    // held before (a recording, an open device), so that the system can
    // mount the disc between queries.
    class QueryGrab {
      public:
        explicit QueryGrab(BurnRecorder& recorder);
        ~QueryGrab();
        QueryGrab(const QueryGrab&) = delete;
        QueryGrab& operator=(const QueryGrab&) = delete;
        uint32_t Status() const { return status_; }

      private:
        BurnRecorder& recorder_;
        bool held_;
        uint32_t status_;
    };

    uint32_t grab(bool load = false);
    void release(bool eject = false);
    uint32_t discFacts(BurnDiscFacts* facts);
    uint32_t availableBlocks();
    // The reader, attached to this drive; null without one.
    DriveBackend* reader();
    uint32_t startWrite(const Track& first);
    // Checks and starts libburn's writer on `disc` (taken over either way).
    uint32_t launchWriter(burn::burn_disc* disc, const BurnWriteSettings& settings);
    uint32_t writeSpool();
    // Waits for libburn's writer to end; its result.
    uint32_t waitWriter();
    void failQueues(uint32_t status);

    std::string address_;
    burn::burn_drive_info* driveInfo_ = nullptr;
    burn::burn_drive* drive_ = nullptr;

    int method_ = 0;
    bool test_ = false;
    int speed_ = 0;
    bool closeDisc_ = true;
    bool underrun_ = false;
    bool closeSession_ = true;
    int sessionTracks_ = 0;
    BurnSessionPlan plan_;
    bool havePlan_ = false;
    std::vector<uint8_t> cdText_;
    std::vector<std::string> isrcs_;

    burn::burn_disc* disc_ = nullptr;
    burn::burn_write_opts* opts_ = nullptr;
    std::mutex queuesMutex_;
    std::vector<std::shared_ptr<BlockQueue>> queues_;
    size_t current_ = 0;
    std::atomic<bool> writing_{false};
    bool abandoning_ = false;  // under the drive's lock
    std::mutex writerMutex_;  // guards monitor_, disc_ and opts_ while the writer ends
    std::thread monitor_;
    std::atomic<uint32_t> writerResult_{0};
    std::vector<uint8_t> zeros_;
    EraseWatch erase_;
    std::unique_ptr<DriveBackend> reader_;
    std::filesystem::path spoolParent_;
    TrackSpool spool_;
};

// Makes libburn ready once per process; false when it cannot start.
bool BurnLibraryReady();
// A burn::burn_source that reads from `queue` (libburn takes one reference).
burn::burn_source* QueueSource(std::shared_ptr<BlockQueue> queue, off_t fixedSize);

// A recorder libburn found: its address and its description (the write
// speeds from libburn's speed list where the drive gave one).
struct BurnDevice {
    std::string address;
    DRIVE_INFO info;
};
// The file or device path of a libburn address ("stdio:/x" gives "/x").
std::string BurnAddressPath(const std::string& address);
// The description of a recorder at `address` before libburn is asked:
// class 1, disc-at-once, session-at-once, CD-Text, underrun protection.
DRIVE_INFO PlainRecorderInfo(const std::string& address);
// The recorders libburn finds (none on a machine without a drive).
std::vector<BurnDevice> BurnDevices();
std::vector<std::string> BurnDeviceAddresses();
// Each found recorder is listed as "burn:<address>" without a letter of
// its own.
std::shared_ptr<ferrow::DriveSource> BurnRecorderSource(
    std::function<std::vector<BurnDevice>()> listDevices = BurnDevices);
// The same for a list of addresses (pseudo-drives in tests).
std::shared_ptr<ferrow::DriveSource> BurnRecorderSource(
    std::function<std::vector<std::string>()> listAddresses);

// A disc of one session as `plan` describes it, each track read from its
// file (every ISRC of twelve characters given); null when a file cannot be
// opened or the counts differ. Free it with burn_disc_free.
burn::burn_disc* BuildSpooledDisc(const BurnSessionPlan& plan,
                                  const std::vector<std::filesystem::path>& files);
// A disc of one session as `plan` describes it, each track fed by its own
// queue of `queueBytes` (returned in track order); the first track carries
// `firstIsrc` when it is twelve characters. Free it with burn_disc_free.
burn::burn_disc* BuildBurnDisc(const BurnSessionPlan& plan, size_t queueBytes,
                              const std::string& firstIsrc,
                              std::vector<std::shared_ptr<BlockQueue>>* queues);

}  // namespace ferrowex
