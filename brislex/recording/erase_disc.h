#pragma once
// The Erase CD-RW Disc dialog's behaviour without its widgets
// (CDlgEraseDisc, dialog 239): the recorders that write CD-RW, the checks
// and the estimate before the erase, the erase through the drive library
// with its end callback, the spin keeper's ticks that show the remaining
// time, the time-out at four times the estimate and the blank-disc check
// at the end.
//
// Threads: the drive library calls EraseProgressCallback on a thread of
// its own. The callback reaches the dialog through a shared target that
// the dialog clears when it goes, and hands the record to the
// user-interface thread with UiInvoker::invoke (the caller waits, as for a
// synchronous window message); a call that finds no dialog is dropped with
// a log line. Only one erase runs at a time.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brislex/document/ui_ports.h"
#include "brislex/recording/spin_keeper.h"
#include "disclibs/ferrow/records.h"
#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"

class CDrive;

namespace brislex {

class CBrislexApp;
// What the library's callback reaches (erase_disc.cpp).
struct EraseCallbackTarget;

// Controls of dialog 239.
inline constexpr int kEraseStart = 1;  // IDOK
inline constexpr int kEraseClose = 2;  // IDCANCEL
inline constexpr int kEraseRecorderBox = 1006;
inline constexpr int kEraseEject = 1007;
inline constexpr int kEraseQuick = 1091;
inline constexpr int kEraseFull = 1092;
inline constexpr int kEraseRemainingLabel = 1093;
inline constexpr int kEraseRemaining = 1094;
inline constexpr int kEraseProgress = 1101;
inline constexpr int kErasePercent = 1102;

// Erase types of CDrive::Blank.
inline constexpr uint8_t kEraseTypeFull = 0;
inline constexpr uint8_t kEraseTypeQuick = 1;

// A full erase covers 74 minutes of blocks.
inline constexpr uint32_t kFullEraseBlocks = 333000;
// The longest estimate, in minutes.
inline constexpr uint8_t kMaxEraseMinutes = 76;
// The status byte of the library's end record that means failure.
inline constexpr uint8_t kEraseRecordFailed = 4;

// The blocks a quick erase covers: the table-of-contents record's value at
// 77 when its value at 69 is below a full disc, else 0.
uint32_t QuickEraseBlocks(const MMC_DISC_TOC_INFO& toc);
// The estimate in minutes: full erases and quick erases on recorders of
// chipsets 105 to 107 by the blocks at `speed` plus 2 (at most 76); other
// quick erases 4 minutes at 1x, 2 at 2x, 1 above.
uint8_t EraseEstimateMinutes(uint8_t type, uint32_t quickBlocks, int speed, uint16_t chipset);

struct EraseDiscPorts {
    const platform::ports::Clock* clock = nullptr;  // null: the system's
    // How the library's callback and the keeper's ticks reach the
    // user-interface thread; null: the erase cannot start (logged).
    platform::threads::UiInvoker* invoker = nullptr;
    // The keeper's half-second cycles; null: the system's.
    platform::ports::Sleeper* spinSleeper = nullptr;
    // How long the dialog's end waits for the spin keeper.
    std::chrono::milliseconds spinKeeperStop{10000};
};

class CDlgEraseDisc : public DialogController, public SpinKeeperWindow {
  public:
    // `recorders`: the application's recorder list; `drive` the caller's.
    CDlgEraseDisc(CBrislexApp& app, const std::vector<CDrive*>& recorders, CDrive* drive,
                  const EraseDiscPorts& ports = {});
    ~CDlgEraseDisc() override;
    CDlgEraseDisc(const CDlgEraseDisc&) = delete;
    CDlgEraseDisc& operator=(const CDlgEraseDisc&) = delete;

    int dialogId() const override { return 239; }
    void onInitDialog(DialogView& view) override;
    void onCommand(int control, int notification) override;
    void onOk() override { OnStart(); }

    // The box's items ("%s (%s) (%c:)") and the selection (a new selection
    // resets the type to quick).
    const std::vector<std::string>& RecorderItems() const { return items_; }
    void SelectRecorder(int index);
    CDrive* SelectedRecorder() const;
    int SelectedIndex() const { return selected_; }

    void OnStart();
    // WM_USER+5 from the spin keeper.
    void OnTick(uint32_t wParam, uint32_t lParam) override;
    void OnBufferTick(uint32_t, uint32_t) override {}
    // The library's end record (its second byte the status), on the
    // user-interface thread.
    void OnEraseNotify(const uint8_t* record);
    // When the window goes (also run by the destructor): the keeper and the
    // callback's target let go of this dialog.
    void OnDestroy();

    uint8_t m_eraseType = kEraseTypeQuick;
    bool m_notified = false;
    bool m_failed = false;
    bool m_closed = false;
    uint32_t m_startTime = 0;        // seconds
    uint32_t m_estimatedSeconds = 0;
    uint8_t m_estimatedMinutes = 0;

  private:
    uint32_t nowSeconds() const;
    void setType(uint8_t type);
    void finish();

    CBrislexApp& app_;
    EraseDiscPorts ports_;
    std::vector<CDrive*> recorders_;
    std::vector<std::string> items_;
    int selected_ = -1;
    uint32_t shownRemaining_ = UINT32_MAX;
    bool destroyed_ = false;
    std::shared_ptr<SpinThreadParams> spin_;
    SpinKeeper keeper_;
    std::shared_ptr<EraseCallbackTarget> target_;
};

// The callback given to CDrive::Blank (any thread): the record reaches the
// dialog's OnEraseNotify on the user-interface thread; 0.
uint32_t EraseProgressCallback(void* record);

}  // namespace brislex
