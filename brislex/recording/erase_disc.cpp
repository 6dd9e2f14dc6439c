/*
 * Erases a rewritable disc from a dialog: checks the disc, estimates the time, asks, starts the
 * erase and follows it to its end. OnStart hands the drive a callback and starts the spin keeper,
 * whose ticks reach OnTick for the countdown. The callback goes through the invoker to
 * OnEraseNotify, which ends the dialog on a failure and otherwise only sets a flag. OnTick then
 * waits for the drive to be ready and checks that the disc is really empty before reporting
 * success. The callback finds the dialog through a shared target that onInitDialog registers and
 * OnDestroy clears.
 */
#include "brislex/recording/erase_disc.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "brislex/document/view_helpers.h"
#include "disclibs/ferrow/drive.h"

namespace brislex {

// Link between the drive's callback, which has no dialog argument, and the open dialog. It is held
// by shared pointer, so a callback arriving late finds a null dialog here and not a destroyed one.
struct EraseCallbackTarget {
    std::atomic<CDlgEraseDisc*> dialog{nullptr};
    platform::threads::UiInvoker* invoker = nullptr;
};

namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

constexpr uint16_t kChipsetEstimatesQuickFirst = 105;
constexpr uint16_t kChipsetEstimatesQuickLast = 107;
constexpr uint32_t kEraseBlocksPerSecond = 75;
constexpr uint8_t kEstimateExtraMinutes = 2;
// The erase is given up once it has taken more than this many times its estimate.
constexpr uint32_t kTimeOutFactor = 4;
constexpr int kEraseMaxSpeedKind = 1;
constexpr size_t kRecordStatusByte = 1;

// The one erase's callback target (one erase at a time).
std::mutex gEraseTargetMutex;
std::shared_ptr<EraseCallbackTarget> gEraseTarget;

void setEraseTarget(std::shared_ptr<EraseCallbackTarget> target) {
    std::lock_guard<std::mutex> lock(gEraseTargetMutex);
    gEraseTarget = std::move(target);
}

// Returns a copy of the shared pointer, so the target lives through a callback even when another
// dialog registers its own meanwhile.
std::shared_ptr<EraseCallbackTarget> eraseTarget() {
    std::lock_guard<std::mutex> lock(gEraseTargetMutex);
    return gEraseTarget;
}

// Blocks at 75 per second and speed factor, in whole minutes plus two, capped before narrowing to
// a byte. 90000 blocks at 4x take 90000 / 300 = 300 seconds, so 5 + 2 = 7 minutes before the cap.
// A speed of 0 counts as 1, which also keeps the divisor from being zero.
uint8_t minutesForBlocks(uint32_t blocks, int speed) {
    const uint32_t seconds = blocks / (kEraseBlocksPerSecond * uint32_t(std::max(speed, 1)));
    return uint8_t(std::min<uint32_t>(seconds / 60 + kEstimateExtraMinutes, kMaxEraseMinutes));
}

}  // namespace

// A disc with at least the full-erase capacity gives 0, which leaves a block-based quick estimate
// at just the two extra minutes.
uint32_t QuickEraseBlocks(const MMC_DISC_TOC_INFO& toc) {
    return toc.CapacityBlocks() < kFullEraseBlocks ? toc.RecordedBlocks() : 0;
}

// A full erase is reckoned from the fixed full size, not from the disc's own. For a quick erase
// only chipsets 105 to 107 use the recorded blocks; the others get 4, 2 or 1 minutes by speed, and
// an unknown speed of 0 falls under the 4.
uint8_t EraseEstimateMinutes(uint8_t type, uint32_t quickBlocks, int speed, uint16_t chipset) {
    if (type == kEraseTypeFull) return minutesForBlocks(kFullEraseBlocks, speed);
    if (chipset >= kChipsetEstimatesQuickFirst && chipset <= kChipsetEstimatesQuickLast)
        return minutesForBlocks(quickBlocks, speed);
    if (speed <= 1) return 4;
    if (speed == 2) return 2;
    return 1;
}

uint32_t EraseProgressCallback(void* record) {
    const std::shared_ptr<EraseCallbackTarget> target = eraseTarget();
    if (!target || !target->invoker || target->dialog.load() == nullptr) {
        LogLine("erase: the end of an erase arrived after its window had gone; dropped");
        return 0;
    }
    // The dialog is looked up again inside the call, because it may close between the first test
    // and the moment this runs. The record is captured as a bare pointer, so it must stay valid
    // until then.
    const bool ran = target->invoker->invoke([target, record] {
        CDlgEraseDisc* dialog = target->dialog.load();
        if (dialog == nullptr) {
            LogLine("erase: the end of an erase arrived after its window had gone; dropped");
            return;
        }
        dialog->OnEraseNotify(static_cast<const uint8_t*>(record));
    });
    if (!ran) LogLine("erase: the user-interface thread has ended; the end of the erase was dropped");
    return 0;
}

CDlgEraseDisc::CDlgEraseDisc(CBrislexApp& app, const std::vector<CDrive*>& recorders, CDrive* drive,
                             const EraseDiscPorts& ports)
    : app_(app), ports_(ports), spin_(std::make_shared<SpinThreadParams>()),
      target_(std::make_shared<EraseCallbackTarget>()) {
    // Only recorders that write CD-RW are offered, so indexes here differ from those of the list
    // passed in. A given drive that is left out does not set the selection.
    for (CDrive* r : recorders) {
        if (r == nullptr || !r->m_DriveInfo.WritesCdRw()) continue;
        if (r == drive) selected_ = int(recorders_.size());
        recorders_.push_back(r);
        items_.push_back(
            DriveDescription(r->m_DriveInfo.Name(), r->m_DriveInfo.Firmware()) + " (" + r->DriveLetter() + ":)");
    }
}

CDlgEraseDisc::~CDlgEraseDisc() { OnDestroy(); }

CDrive* CDlgEraseDisc::SelectedRecorder() const {
    return selected_ >= 0 && size_t(selected_) < recorders_.size() ? recorders_[size_t(selected_)] : nullptr;
}

uint32_t CDlgEraseDisc::nowSeconds() const {
    const auto now = ports_.clock ? ports_.clock->now() : std::chrono::system_clock::now();
    return uint32_t(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

void CDlgEraseDisc::setType(uint8_t type) {
    m_eraseType = type;
    if (DialogView* v = view()) {
        v->setCheck(kEraseQuick, type == kEraseTypeQuick ? 1 : 0);
        v->setCheck(kEraseFull, type == kEraseTypeFull ? 1 : 0);
    }
}

void CDlgEraseDisc::onInitDialog(DialogView& view) {
    view.setVisible(kEraseRemainingLabel, false);
    view.setVisible(kEraseRemaining, false);
    setType(kEraseTypeQuick);
    m_notified = m_failed = m_closed = false;
    // The invoker and the dialog are filled in before the target is registered, so a callback
    // never sees it half set.
    target_->invoker = ports_.invoker;
    target_->dialog = this;
    setEraseTarget(target_);
}

void CDlgEraseDisc::SelectRecorder(int index) {
    if (index < 0 || size_t(index) >= recorders_.size()) return;
    selected_ = index;
    // Another recorder starts again from a quick erase.
    setType(kEraseTypeQuick);
}

void CDlgEraseDisc::onCommand(int control, int /*notification*/) {
    switch (control) {
        case kEraseQuick: m_eraseType = kEraseTypeQuick; break;
        case kEraseFull: m_eraseType = kEraseTypeFull; break;
        case kEraseEject:
            if (CDrive* drive = SelectedRecorder()) {
                if (drive->OpenTray(1) != 0) LogLine("erase: the tray did not open");
            }
            break;
        default: break;
    }
}

void CDlgEraseDisc::OnStart() {
    CDrive* drive = SelectedRecorder();
    DialogView* v = view();
    if (drive == nullptr || v == nullptr) return;
    // a. Not ready.
    if (drive->ModeSelectTestMode(0) != 0) LogLine("erase: the recorder refused to leave test mode");
    uint32_t status = drive->TestUnitReady(0);
    if (status != 0) {
        ShowStatusMessage(status, kContextErase);
        return;
    }
    // b. The disc.
    MMC_DISC_TOC_INFO toc{};
    status = drive->GetDiscTocInfo(&toc);
    if (status == kDriveNotReady || status == kMediumNotPresent) {
        ShowStatusMessage(status, kContextErase);
        return;
    }
    // Other read errors come through to here. The structure began zeroed, and the status picks the
    // message: 293 after a failed read, 282 for a disc that was read but cannot be erased.
    if (!toc.Erasable()) {
        ShowMessageId(status != 0 ? 293 : 282, MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    // c. to f. Sizes, speed, estimate.
    const uint32_t quickBlocks = QuickEraseBlocks(toc);
    // Starts as a copy of the stored description, since a failed read is only logged and the
    // chipset is taken from it in either case.
    DRIVE_INFO info = drive->m_DriveInfo;
    if (drive->GetDriveInfo(&info) != 0) LogLine("erase: the drive description could not be read");
    int speed = 0;
    if (drive->GetMaxWriteSpeed(kEraseMaxSpeedKind, &speed) != 0) LogLine("erase: no maximum write speed");
    m_estimatedMinutes = EraseEstimateMinutes(m_eraseType, quickBlocks, speed, info.ChipsetId());
    m_startTime = nowSeconds();
    m_estimatedSeconds = uint32_t(m_estimatedMinutes) * 60;
    // g. The question.
    if (ShowMessageId(283, MsgButtons::YesNo) != MsgResult::Yes) return;
    // h. The controls.
    v->setVisible(kEraseRemainingLabel, true);
    v->setVisible(kEraseRemaining, true);
    // Locked while the erase runs; from here the dialog is ended by OnTick or OnEraseNotify.
    for (int control : {kEraseStart, kEraseClose, kEraseEject, kEraseRecorderBox})
        v->setEnabled(control, false);
    v->setEnabled(m_eraseType == kEraseTypeQuick ? kEraseFull : kEraseQuick, false);
    // i. The erase.
    if (!ports_.invoker) LogLine("erase: no way to the user-interface thread; the end will not be seen");
    if (drive->OpenDevice() != 0) LogLine("erase: the device did not open");
    status = drive->Blank(m_eraseType, 0, speed, m_estimatedMinutes, &EraseProgressCallback);
    if (status != 0) LogLine("erase: Blank answered with status " + std::to_string(status));
    // j. The spin keeper: ticks only.
    spin_->window = this;
    spin_->spinSources = 0;
    spin_->bufferGauge = 0;
    // The invoker is tested first because it is dereferenced in the call.
    if (!ports_.invoker || !keeper_.Start(spin_, SpinDrives{}, *ports_.invoker, ports_.spinSleeper))
        LogLine("erase: the spin keeper did not start");
}

void CDlgEraseDisc::OnTick(uint32_t /*wParam*/, uint32_t /*lParam*/) {
    DialogView* v = view();
    if (v == nullptr || m_closed) return;
    const uint32_t elapsed = nowSeconds() - m_startTime;
    if (elapsed <= m_estimatedSeconds) {
        const uint32_t remaining = m_estimatedSeconds - elapsed;
        // The text is set only when the second has changed, not on every tick.
        if (remaining != shownRemaining_) {
            shownRemaining_ = remaining;
            v->setText(kEraseRemaining,
                       FormatPrintf("%02u:%02u:%02u", remaining / 3600, (remaining % 3600) / 60, remaining % 60));
        }
        // With an estimate of 240 seconds and 90 elapsed, 150 remain, shown as "00:02:30" and 37%.
        // The product is widened to 64 bits against overflow, and an estimate of zero shows 100.
        const int percent = m_estimatedSeconds ? int(uint64_t(elapsed) * 100 / m_estimatedSeconds) : 100;
        v->setProgressPos(kEraseProgress, percent);
        // Past the estimate the display simply stays. A 240 second estimate times out only after
        // 960 seconds, and m_failed is set before the message so that a tick handled meanwhile
        // does not enter this branch as well.
        v->setText(kErasePercent, FormatPrintf("%d%%", percent));
    } else if (!m_failed && uint64_t(elapsed) > uint64_t(kTimeOutFactor) * m_estimatedSeconds) {
        m_failed = true;
        ShowMessageId(281, MsgButtons::Ok, MsgIcon::Error);
        if (CDrive* drive = SelectedRecorder()) (void)drive->CloseDevice();  // nothing more to do with it
        v->endDialog(IDOK);
        m_closed = true;
        return;
    }
    CDrive* drive = SelectedRecorder();
    if (!m_notified || drive == nullptr) return;
    // A drive that is still busy or cannot be read yet leaves m_notified set, so the next tick
    // tries again.
    if (drive->TestUnitReady(0) != 0) return;
    MMC_DISC_INFO disc{};
    if (drive->ReadDiscInfo(&disc) != 0) return;
    // Cleared before any message, so that one notification is reported once.
    m_notified = false;
    // A state other than 0 means the disc is not empty, and the erase counts as failed although
    // the drive reported no failure.
    if (disc.DiscState() != 0) {
        ShowMessageId(281, MsgButtons::Ok, MsgIcon::Error);
    } else if (!m_failed) {
        v->setText(kEraseRemaining, "00:00:00");
        v->setProgressPos(kEraseProgress, 100);
        v->setText(kErasePercent, "100%");
        if (app_.Settings().EjectDiscAfterBurn && drive->OpenTray(1) != 0) LogLine("erase: the tray did not open");
        BroadcastMediaArrival(drive->DriveLetter());
        ShowMessageId(280, MsgButtons::Ok, MsgIcon::Information);
    }
    finish();
}

void CDlgEraseDisc::finish() {
    if (CDrive* drive = SelectedRecorder()) (void)drive->CloseDevice();  // the erase is over either way
    if (DialogView* v = view()) v->endDialog(IDOK);
    m_closed = true;
}

// A null record, or one without the failure mark in its status byte, only sets m_notified and
// leaves the finish to OnTick.
void CDlgEraseDisc::OnEraseNotify(const uint8_t* record) {
    m_notified = true;
    m_failed = false;
    if (record == nullptr || record[kRecordStatusByte] != kEraseRecordFailed) return;
    m_failed = true;
    keeper_.RequestStop();
    if (CDrive* drive = SelectedRecorder()) (void)drive->CloseDevice();  // the erase is over
    ShowMessageId(281, MsgButtons::Ok, MsgIcon::Error);
    // Without the keeper no tick ends the dialog, and its Close button is
    // off: the failed erase ends it here.
    if (DialogView* v = view()) v->endDialog(IDOK);
    m_closed = true;
}

// Runs once, whether called directly or by the destructor. The dialog pointer is cleared before
// the wait for the keeper, so a callback arriving meanwhile is dropped. The keeper is waited for
// only if it was started, and running over the time limit is only logged.
void CDlgEraseDisc::OnDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    spin_->window = nullptr;
    CDlgEraseDisc* self = this;
    target_->dialog.compare_exchange_strong(self, nullptr);
    if (keeper_.Started()) {
        keeper_.RequestStop();
        if (!keeper_.WaitForEnd(ports_.spinKeeperStop)) LogLine("erase: the spin keeper did not end in time");
    }
    m_closed = true;
}

}  // namespace brislex
