#pragma once
// The "CD Recording in progress" window's behaviour (dialog 164) without
// its widgets: CDlgRecordProgress exists for exactly one written copy. It
// runs the layout through the writer family of its type (writer_families.h)
// on the user-interface thread, shows the writer's status, animation,
// progress, elapsed time, buffer fill, speed and copy number, and collects
// the user's Cancel. The writers report through the burn callbacks below,
// which reach the one current progress window; the spin keeper ticks its
// clocks from a worker thread.
//
// Controls of dialog 164 as the core addresses them:
//   2 Cancel           1033 status text        1034 progress bar
//   1035 cache gauge   1077 animation          1102 percentage
//   1127 remaining time (hidden)               1139 speed text
//   1140 copy text     1284 test/write bitmap  1285 elapsed time
//   61536 (SC_CLOSE) the system menu's Close, enabled like Cancel
// Pictures: bitmaps 292 (write) and 293 (test); clips 208, 241, 242, 243.
//
// Pumping: wherever the window lets events through while a writer runs, it
// calls the host's "run pending events once" (UiHost::runPendingEvents)
// and then handles the burn notifications the callbacks have posted to it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "brislex/document/ui_ports.h"
#include "brislex/recording/spin_keeper.h"
#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"
#include "sonwick/sonwick.h"

class CDriveEx;

namespace brislex {

class CBrislexApp;
class CBrislexDoc;
struct WriterFamily;

// --- Numbers of the window -----------------------------------------------------
inline constexpr int IDD_RECORD_PROGRESS = 164;
inline constexpr int IDC_PROGRESS_STATUS = 1033;
inline constexpr int IDC_PROGRESS_BAR = 1034;
inline constexpr int IDC_CACHE_GAUGE = 1035;
inline constexpr int IDC_PROGRESS_ANIMATION = 1077;
inline constexpr int IDC_PROGRESS_PERCENT = 1102;
inline constexpr int IDC_REMAINING_TIME = 1127;
inline constexpr int IDC_SPEED_TEXT = 1139;
inline constexpr int IDC_COPY_TEXT = 1140;
inline constexpr int IDC_TEST_WRITE_BITMAP = 1284;
inline constexpr int IDC_ELAPSED_TIME = 1285;
inline constexpr int IDC_SYSTEM_CLOSE = 0xF060;  // SC_CLOSE

inline constexpr int IDB_WRITE = 292;
inline constexpr int IDB_TEST = 293;
inline constexpr int IDR_CLIP_DATA = 208;
inline constexpr int IDR_CLIP_AUDIO = 241;
inline constexpr int IDR_CLIP_COPY_AUDIO = 242;
inline constexpr int IDR_CLIP_COPY_DATA = 243;

// Strings of the window and the callbacks.
inline constexpr uint32_t IDS_PROCESSING = 230;
inline constexpr uint32_t IDS_WRITING_TOC = 231;
inline constexpr uint32_t IDS_PREPARING_DATA = 232;
inline constexpr uint32_t IDS_WRITING_DATA = 233;
inline constexpr uint32_t IDS_TOTAL_MB = 287;
inline constexpr uint32_t IDS_WRITTEN_MB = 288;
inline constexpr uint32_t IDS_TESTED_MB = 289;
inline constexpr uint32_t IDS_COPY_OF = 290;
inline constexpr uint32_t IDS_INITIALIZING = 369;
inline constexpr uint32_t IDS_READING_TO_CACHE = 372;
inline constexpr uint32_t IDS_TARGET_CD_BACK = 456;
inline constexpr uint32_t IDS_NOT_SOURCE_CD = 457;
inline constexpr uint32_t IDS_TRACK_SKIPPED = 462;
inline constexpr const char* kClosingTrackTimeOut = "Waiting for closing track was time-outed";

// The remaining-time bases: 120 s, 240 s for CD Extra.
inline constexpr uint16_t kRemainingBase = 120;
inline constexpr uint16_t kRemainingBaseCDExtra = 240;

// Statuses of the window and the callbacks.
inline constexpr uint32_t kStatusNoProgressDialog = 51;
inline constexpr uint32_t kStatusClosingTrackTimeOut = 23;
inline constexpr uint32_t kStatusTrackSkipped = 206;
inline constexpr uint32_t kStatusStopRest = 205;

// --- The burn notification -------------------------------------------------------
// WM_BURNNOTIFY: wParam 102 a stop request (lParam the writer's context),
// 103 a status record. The erase window sends its own status with wParam 0.
inline constexpr uint32_t WM_BURNNOTIFY = 0x4D42;
inline constexpr uint32_t kBurnNotifyStop = 102;
inline constexpr uint32_t kBurnNotifyStatus = 103;

// One status report of a writer.
struct BurnStatusRecord {
    uint32_t owned = 0;  // 1: allocated for posting, released by its receiver
    uint16_t code = 0;
    void* item = nullptr;  // the CFileNode or CAudioNode the code is about
    uint32_t done = 0;     // value1: work done, in sectors
    uint32_t total = 0;    // value2: total work, in sectors
};
// A zero-filled record for posting (owned 1), or null when none can be
// had; and its release. The count of records allocated and not yet
// released is kept for the diagnostics.
BurnStatusRecord* AllocateBurnStatusRecord();
void FreeBurnStatusRecord(BurnStatusRecord* record);
int64_t LiveBurnStatusRecords();

// --- The disc arguments ------------------------------------------------------------
// What the Record routine's disc query gives every driver, passed on to
// the writer unchanged.
struct DiscArgs {
    int firstAttempt = 1;
    uint8_t discByte = 0;
    uint32_t discValue = 0;
    uint32_t freeBlocks = 0;
};

// What the window needs besides the application and the layout.
struct RecordProgressPorts {
    const platform::ports::Clock* clock = nullptr;  // null: the system's
    // The waits on the user-interface thread (status 35); null: the
    // system's.
    platform::ports::Sleeper* sleeper = nullptr;
    // How ticks reach the user-interface thread; null: no spin keeper.
    platform::threads::UiInvoker* invoker = nullptr;
    // The keeper's half-second cycles; null: the system's.
    platform::ports::Sleeper* spinSleeper = nullptr;
    // How long status 35's Retry waits for the source file before the
    // prompt comes again.
    std::chrono::seconds sourceDiscWait{60};
    // How long the window's end waits for the spin keeper.
    std::chrono::milliseconds spinKeeperStop{10000};
    // How long a disc copy waits for the recorder to report a session
    // closed (status 23 after it), and how often it asks.
    std::chrono::milliseconds closedSessionWait{std::chrono::minutes(30)};
    std::chrono::milliseconds closedSessionPoll{100};
};

class CDlgRecordProgress : public DialogController, public SpinKeeperWindow {
  public:
    // The window for copy `copyNumber` (1-based) of `doc`; Create makes it.
    CDlgRecordProgress(CBrislexApp& app, CBrislexDoc& doc, int copyNumber,
                       const RecordProgressPorts& ports = {});
    // Destroys the window when the caller did not.
    ~CDlgRecordProgress() override;
    CDlgRecordProgress(const CDlgRecordProgress&) = delete;
    CDlgRecordProgress& operator=(const CDlgRecordProgress&) = delete;

    // Creates the modeless window through the dialog host (OnInitDialog
    // runs inside); false when there is no host or it could not.
    [[nodiscard]] bool Create();
    // OnDestroy, then the host destroys the window. Nothing when there is
    // no window.
    void DestroyWindow();

    // --- DialogController ------------------------------------------------------
    int dialogId() const override { return IDD_RECORD_PROGRESS; }
    void onInitDialog(DialogView& view) override;
    // OnCancel: sets the cancel flag only; the window stays.
    void onCancel() override { m_cancel = true; }
    void onOk() override {}

    // --- The Part's operations -------------------------------------------------
    void OnDestroy();
    // 0, or 201 when the cancel flag is set.
    uint32_t UpdateProgress(uint32_t done, uint32_t total);
    // A pass that ended well: the whole size, 100 %. The writer's last
    // report comes before the blocks a recorder adds itself (run-out,
    // padding, closing), so the reports alone can end below it.
    void ShowAllWritten();
    void PlayAnimation(int clip);
    // 51 without a window, 201 when cancelled, else 0.
    uint32_t SetStatusByCode(uint16_t code);
    // WM_BURNNOTIFY: 102 stops a writing recorder, 103 handles a record
    // (released here); the result of the record, else 0.
    uint32_t OnBurnNotify(uint32_t wParam, void* lParam);
    void OnTick(uint32_t wParam, uint32_t lParam) override;
    void OnBufferTick(uint32_t wParam, uint32_t lParam) override;

    // --- Drivers -----------------------------------------------------------------
    // Runs the layout through the writer family of its type: 402 when no
    // family is registered for it (no writer is called).
    CDWriterResult Burn(bool test, const DiscArgs& disc);
    CDWriterResult BurnDataCD(bool test, int firstAttempt, uint8_t discByte, uint32_t discValue,
                              uint32_t freeBlocks);
    CDWriterResult BurnAudioCD(bool test, int firstAttempt, uint8_t discByte, uint32_t discValue,
                               uint32_t freeBlocks);
    // The common steps of every driver around the family's own part.
    CDWriterResult RunDriver(const WriterFamily& family, bool test, const DiscArgs& disc);

    // --- Posting --------------------------------------------------------------------
    // Queues a notification for the window (PostMessage of WM_BURNNOTIFY);
    // an owned record is released when it is handled or when the window
    // goes.
    void PostBurnNotify(uint32_t wParam, void* lParam);
    // Runs the host's pending events once, then every queued notification.
    void PumpWaitingMessages();
    size_t QueuedNotifications() const { return queue_.size(); }

    // --- Reached by the drivers and callbacks ----------------------------------------
    CBrislexApp& App() { return app_; }
    CBrislexDoc& Layout() { return doc_; }
    CDriveEx* Recorder() const;
    bool IsImageRecorder() const;
    const std::string& TempDir() const { return tempDir_; }
    SpinThreadParams& SpinParams() { return *spin_; }
    const RecordProgressPorts& Ports() const { return ports_; }
    platform::ports::Sleeper& Sleeper();
    std::chrono::system_clock::time_point Now() const;

    // The Part's members.
    int m_closingTrack = 0;  // 0 none, 1 closing a track, 2 closed
    int m_percentage = 0;
    int m_percentageRange = 100;
    int m_lastPercentage = 0;
    bool m_cancel = false;
    int m_remainingH = 0, m_remainingM = 0, m_remainingS = 0;
    std::chrono::system_clock::time_point m_startTime;
    uint32_t m_estimatedSeconds = 0;
    bool m_busy = false;
    uint32_t m_bufferTotal = 0, m_bufferFree = 0;
    int m_bufferPercentage = 0;
    int m_bufferRange = 0;  // 100 once the gauge was set up
    uint32_t m_writtenSectors = 0;
    uint16_t m_remainingBase = kRemainingBase;
    bool m_test = false;
    int m_copyNumber = 1;
    int m_currentClip = 0;
    uint32_t m_savedPolling = 0;

  private:
    // The status line, the percentage and the bar; false when the total is
    // 0 (then only the status line).
    bool showProgress(uint32_t done, uint32_t total);
    struct Posted {
        uint32_t wParam;
        void* lParam;
    };
    void becomeCurrent();
    void startSpinKeeper();
    void showSpeed();
    void handleOnePosted();
    void releaseQueued();
    void computeEstimate(uint32_t extraSeconds);

    CBrislexApp& app_;
    CBrislexDoc& doc_;
    RecordProgressPorts ports_;
    std::shared_ptr<SpinThreadParams> spin_;
    SpinKeeper keeper_;
    std::deque<Posted> queue_;
    std::string tempDir_;
    bool created_ = false;
    bool destroyed_ = false;
};

// --- The process-wide current progress window ----------------------------------
// Set by the window when it initialises and runs a driver, cleared when it
// goes; the callbacks reach the window only through it.
CDlgRecordProgress* CurrentProgressDialog();

// --- The writers' callbacks -------------------------------------------------------
// The status procedure of every writer (the code table of the recording
// progress): 0, 201 after Cancel, or a code's own result.
uint32_t BurnStatusCallback(uint16_t code, void* item, uint32_t value1, uint32_t value2);
// Posts a stop request (102, context) to the window; 0.
uint32_t BurnNotifyCallback(void* context);
// The data writer's insert-disc procedure: 51 without a window; else the
// disc prompt for the layout's kind of target disc: 0 when it is in, 201.
uint32_t InsertDiscCallback();
// The window's reaction to one record (released here when owned): 51
// without a window or record, else 0, 201 after Cancel.
uint32_t ProcessBurnStatus(BurnStatusRecord* record);
// Status 35: the source disc of a disc track, while the writer waits.
uint32_t NeedSourceDisc(CDlgRecordProgress& dialog, CAudioNode* node, uint32_t value1);

}  // namespace brislex
