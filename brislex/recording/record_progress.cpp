/*
 * Drives the progress window of one recording. A family's writer runs inside RunDriver and reports
 * back; a progress report repaints the window, lets waiting events run and returns the cancel code
 * when m_cancel is set. Burn notifications wait in a queue, handled one per progress report or all
 * at once by PumpWaitingMessages. The remaining time comes from the layout size and the speed
 * settled with the recorder. A global pointer names the current window. Polling, the frame menu
 * and drag and drop are switched off when the window opens, and OnDestroy puts them back.
 */
#include "brislex/recording/record_progress.h"

#include <algorithm>
#include <atomic>

#include "brislex/document/app.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/layout_kinds.h"
#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "brislex/recording/writer_families.h"

namespace brislex {

namespace {

// Cleared by compare-and-swap in OnDestroy and the destructor, so an older window that goes late
// does not wipe out a newer one's entry.
std::atomic<CDlgRecordProgress*> gCurrentProgress{nullptr};
std::atomic<int64_t> gLiveRecords{0};

// Chipsets whose recorders answer 8 for a wanted 10 and still write at 10.
constexpr uint16_t kChipsetKeepsTen1 = 121;
constexpr uint16_t kChipsetKeepsTen2 = 68;
constexpr int kSpeedTen = 10;
constexpr int kSpeedEight = 8;
constexpr int kMaxSpeedKindCd = 1;
constexpr int kPercentRange = 100;
constexpr int kBufferGaugeFloor = 15;
constexpr double kBytesPerMB = 1048576.0;
constexpr uint32_t kSectorBytes = 2048;
// Seconds per sector at 1x: a sector is 2/150 s of audio time.
constexpr uint64_t kSectorsPerSecondAt1x = 150;

std::string clockText(uint32_t seconds) {
    return FormatPrintf("%02u:%02u:%02u", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

// The product is 64-bit because in 32 bits it would wrap from 2097152 sectors on; 512 sectors give
// 1.00.
std::string mbText(uint64_t sectors) {
    return FormatPrintf("%.2f", double(sectors * kSectorBytes) / kBytesPerMB);
}

}  // namespace

// --- Status records -------------------------------------------------------------

BurnStatusRecord* AllocateBurnStatusRecord() {
    auto* record = new (std::nothrow) BurnStatusRecord{};
    if (record) {
        record->owned = 1;
        ++gLiveRecords;
    }
    return record;
}

// Takes only records from AllocateBurnStatusRecord: it uses delete and lowers the live count,
// whatever `owned` says.
void FreeBurnStatusRecord(BurnStatusRecord* record) {
    if (!record) return;
    --gLiveRecords;
    delete record;
}

int64_t LiveBurnStatusRecords() {
    return gLiveRecords.load();
}

CDlgRecordProgress* CurrentProgressDialog() {
    return gCurrentProgress.load();
}

// --- Life ------------------------------------------------------------------------

CDlgRecordProgress::CDlgRecordProgress(CBrislexApp& app, CBrislexDoc& doc, int copyNumber,
                                       const RecordProgressPorts& ports)
    : m_copyNumber(copyNumber),
      app_(app),
      doc_(doc),
      ports_(ports),
      spin_(std::make_shared<SpinThreadParams>()) {
    gCurrentProgress = nullptr;
    m_startTime = Now();
}

CDlgRecordProgress::~CDlgRecordProgress() {
    // Covers a window its owner never closed. The two steps after it repeat part of OnDestroy
    // because DestroyWindow returns at once when Create failed or was never called, while messages
    // may still be queued.
    DestroyWindow();
    CDlgRecordProgress* self = this;
    gCurrentProgress.compare_exchange_strong(self, nullptr);
    releaseQueued();
}

bool CDlgRecordProgress::Create() {
    DialogHost* host = CurrentPorts().dialogs;
    if (!host) {
        LogLine("recording: no window host for the progress window");
        return false;
    }
    created_ = host->createModeless(*this);
    return created_;
}

void CDlgRecordProgress::DestroyWindow() {
    if (!created_) return;
    OnDestroy();
    if (DialogHost* host = CurrentPorts().dialogs) host->destroy(*this);
    created_ = false;
}

void CDlgRecordProgress::becomeCurrent() {
    gCurrentProgress = this;
    spin_->window = this;
}

void CDlgRecordProgress::onInitDialog(DialogView& view) {
    // Read before polling is turned off, because OnDestroy puts back this value and not simply on.
    m_savedPolling = app_.m_discPolling;
    app_.EnableDiscPolling(false);
    becomeCurrent();
    view.setBitmap(IDC_TEST_WRITE_BITMAP, IDB_TEST);
    const uint8_t type = doc_.m_layoutType;
    if (type == kLayoutAudio || type == kLayoutCDExtra)
        PlayAnimation(IDR_CLIP_AUDIO);
    else if (type != kLayoutCDCopy)
        PlayAnimation(IDR_CLIP_DATA);
    startSpinKeeper();
    // Must come before UpdateProgress: it settles m_writeSpeed, and the first report computes the
    // estimate from it.
    showSpeed();
    view.setText(IDC_COPY_TEXT, FormatString(IDS_COPY_OF, {std::to_string(m_copyNumber),
                                                           std::to_string(app_.m_copies)}));
    (void)UpdateProgress(0, kPercentRange);  // nothing can have cancelled yet
    OnTick(kSpinTickParam, kSpinTickParam);
    if (MainFramePort* frame = CurrentPorts().frame) {
        frame->enableFrameMenu(false);
        frame->enableDragDrop(false);
    }
    if (!OpenRecorderLockDevice()) LogLine("recording: the recorder lock device did not open");
}

void CDlgRecordProgress::startSpinKeeper() {
    // Without an invoker no keeper runs, and OnDestroy then skips the stop and the wait.
    if (!ports_.invoker) return;
    SpinDrives drives;
    drives.readers = app_.m_readers;
    drives.recorder = app_.m_currentWriter;
    if (!keeper_.Start(spin_, std::move(drives), *ports_.invoker, ports_.spinSleeper))
        LogLine("recording: the spin keeper did not start");
}

void CDlgRecordProgress::showSpeed() {
    CDriveEx* recorder = Recorder();
    DialogView* v = view();
    if (!recorder || !v) return;
    if (IsImageRecorder()) {
        v->setText(IDC_SPEED_TEXT, "max");
        return;
    }
    const int wanted = int(app_.m_writeSpeed);
    if (recorder->SetWriteSpeed(wanted) != 0) LogLine("recording: the recorder refused the speed");
    int first = 0, current = 0;
    if (recorder->GetWriteSpeed(&first, &current) != 0) current = 0;
    int speed = wanted;
    if (current != 0) {
        const uint16_t chipset = recorder->m_DriveInfo.ChipsetId();
        // Wanted 10 and answer 8 stay 10 on the two listed chipsets and become 8 on others; wanted
        // 16 and answer 12 become 12.
        const bool keepsTen = (chipset == kChipsetKeepsTen1 || chipset == kChipsetKeepsTen2) &&
                              wanted == kSpeedTen && current == kSpeedEight;
        if (current != wanted && !keepsTen) speed = current;
    } else {
        // The recorder gave no speed, so its maximum is taken; if that fails too, the wanted speed
        // stands.
        int maximum = 0;
        if (recorder->GetMaxWriteSpeed(kMaxSpeedKindCd, &maximum) == 0) speed = maximum;
    }
    app_.m_writeSpeed = uint32_t(speed);
    v->setText(IDC_SPEED_TEXT, FormatPrintf("%dx", speed));
}

void CDlgRecordProgress::OnDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // Ticks run on this thread, so none is in its middle now (the busy
    // flag the Part waits for cannot be set here).
    CDlgRecordProgress* self = this;
    gCurrentProgress.compare_exchange_strong(self, nullptr);
    // Withdrawn before the keeper is stopped: the wait is bounded, so the keeper may outlast it
    // and must then find no window.
    spin_->window = nullptr;
    if (keeper_.Started()) {
        keeper_.RequestStop();
        if (!keeper_.WaitForEnd(ports_.spinKeeperStop))
            LogLine("recording: the spin keeper did not end within its bound");
    }
    releaseQueued();
    app_.EnableDiscPolling(m_savedPolling != 0);
    if (MainFramePort* frame = CurrentPorts().frame) {
        frame->enableFrameMenu(true);
        frame->enableDragDrop(true);
    }
    if (!CloseRecorderLockDevice()) LogLine("recording: the recorder lock device did not close");
}

// --- Progress ------------------------------------------------------------------

void CDlgRecordProgress::computeEstimate(uint32_t extraSeconds) {
    const uint64_t speed = app_.m_writeSpeed;
    // With no speed there is nothing to estimate from: the remaining time
    // then shows 00:00:00.
    if (speed == 0) {
        m_estimatedSeconds = 0;
        return;
    }
    // A sector lasts 1/75 s at 1x, hence twice the sectors over 150 times the speed: 333000
    // sectors at 10x give 666000 / 1500 = 444 seconds, plus the family's base and the extra
    // seconds. The 64-bit types keep total * 2 from wrapping.
    const uint64_t total = doc_.m_sizeToWrite;
    m_estimatedSeconds =
        uint32_t(total * 2 / (speed * kSectorsPerSecondAt1x) + m_remainingBase + extraSeconds);
}

uint32_t CDlgRecordProgress::UpdateProgress(uint32_t done, uint32_t total) {
    // With total 0 no percentage exists, so no events run and a pending cancel waits for a later
    // report.
    if (!showProgress(done, total)) return 0;
    // Events and one queued notification run before m_cancel is read, so a cancel pressed
    // meanwhile is returned by this same call.
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
    handleOnePosted();
    spin_->bufferGauge = 1;
    return m_cancel ? kResultCancelled : 0;
}

void CDlgRecordProgress::ShowAllWritten() {
    // Uses showProgress and not UpdateProgress, so no events or notifications run once the writer
    // has finished.
    m_writtenSectors = doc_.m_sizeToWrite;
    (void)showProgress(m_writtenSectors, m_writtenSectors);
}

bool CDlgRecordProgress::showProgress(uint32_t done, uint32_t total) {
    // Zero counts as not yet computed; with no speed, or a result under one second, it is tried
    // again at the next report.
    if (m_estimatedSeconds == 0) computeEstimate(0);
    DialogView* v = view();
    const uint32_t layoutTotal = doc_.m_sizeToWrite;
    const uint32_t shown = std::min(m_writtenSectors, layoutTotal);
    if (v)
        v->setText(IDC_PROGRESS_STATUS,
                   FormatString(IDS_TOTAL_MB, {mbText(layoutTotal), std::to_string(layoutTotal)}) +
                       "   " +
                       FormatString(m_test ? IDS_TESTED_MB : IDS_WRITTEN_MB,
                                    {mbText(shown), std::to_string(shown)}));
    if (total == 0) return false;
    // done 150 of total 400 gives 37, rounded down; a done above total gives 100. In 32 bits the
    // product would wrap from 42949673 on.
    const int percent = int(uint64_t(std::min(done, total)) * kPercentRange / total);
    if (v) {
        if (percent != m_lastPercentage)
            v->setText(IDC_PROGRESS_PERCENT, FormatPrintf("%d%%", percent));
        // A report of 0 percent sets the range again, so a new pass starts on a fresh bar.
        if (percent == 0) v->setProgressRange(IDC_PROGRESS_BAR, 0, m_percentageRange);
        v->setProgressPos(IDC_PROGRESS_BAR, percent);
    }
    m_lastPercentage = percent;
    m_percentage = percent;
    return true;
}

void CDlgRecordProgress::PlayAnimation(int clip) {
    if (DialogView* v = view()) {
        v->setAnimation(IDC_PROGRESS_ANIMATION, 0);
        v->setAnimation(IDC_PROGRESS_ANIMATION, clip);
    }
    m_currentClip = clip;
    PumpWaitingMessages();
}

uint32_t CDlgRecordProgress::SetStatusByCode(uint16_t code) {
    DialogView* v = view();
    if (!v) return kStatusNoProgressDialog;
    uint32_t id = 0;
    switch (code) {
        case 1: id = IDS_INITIALIZING; break;
        case 2:
        case 3:
        case 4: id = IDS_PREPARING_DATA; break;
        case 5:
        case 6:
        case 7: id = IDS_WRITING_DATA; break;
        case 8: id = IDS_WRITING_TOC; break;
        case 21: id = IDS_READING_TO_CACHE; break;
        default: break;
    }
    // Codes without a text blank the line, 9 and 10 among them. The next progress report
    // overwrites it, since showProgress writes to the same control.
    v->setText(IDC_PROGRESS_STATUS, id ? LoadString(id) : std::string());
    if (code == 9) m_closingTrack = 1;
    if (code == 10) m_closingTrack = 2;
    return m_cancel ? kResultCancelled : 0;
}

// --- Notifications -------------------------------------------------------------

void CDlgRecordProgress::PostBurnNotify(uint32_t wParam, void* lParam) {
    // The queue holds a status record until it is delivered, and releaseQueued frees what is left,
    // so lParam must then come from AllocateBurnStatusRecord.
    queue_.push_back({wParam, lParam});
}

void CDlgRecordProgress::handleOnePosted() {
    if (queue_.empty()) return;
    const Posted p = queue_.front();
    // Taken off before it is handled, because a handler that pumps messages would otherwise meet
    // the same one again.
    queue_.pop_front();
    (void)OnBurnNotify(p.wParam, p.lParam);  // a posted message's result goes nowhere
}

void CDlgRecordProgress::PumpWaitingMessages() {
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
    while (!queue_.empty()) handleOnePosted();
}

void CDlgRecordProgress::releaseQueued() {
    size_t dropped = 0;
    for (const Posted& p : queue_)
        if (p.wParam == kBurnNotifyStatus) {
            // Only status messages are taken to carry a record; a stop request is dropped without
            // being counted.
            FreeBurnStatusRecord(static_cast<BurnStatusRecord*>(p.lParam));
            ++dropped;
        }
    queue_.clear();
    if (dropped) LogLine("recording: " + std::to_string(dropped) + " status reports came too late");
}

uint32_t CDlgRecordProgress::OnBurnNotify(uint32_t wParam, void* lParam) {
    CDriveEx* recorder = Recorder();
    if (wParam == kBurnNotifyStop) {
        if (recorder && recorder->WriteState() != 0) (void)recorder->StopCD();
        return 0;
    }
    if (wParam == kBurnNotifyStatus) {
        const uint32_t r = ProcessBurnStatus(static_cast<BurnStatusRecord*>(lParam));
        if (r == kResultCancelled && recorder) (void)recorder->StopCD(kResultCancelled);
        return r;
    }
    return 0;
}

// --- Ticks ---------------------------------------------------------------------

void CDlgRecordProgress::OnTick(uint32_t wParam, uint32_t lParam) {
    if (wParam != kSpinTickParam || lParam != kSpinTickParam) return;
    m_busy = true;
    const auto now = Now();
    // The clock can be set back, and a negative difference would turn into a huge unsigned number;
    // elapsed shows 0 then.
    const uint32_t elapsed =
        now > m_startTime
            ? uint32_t(std::chrono::duration_cast<std::chrono::seconds>(now - m_startTime).count())
            : 0;
    // Stays at 0 once the estimate is used up instead of wrapping below zero: 444 estimated and 60
    // elapsed leave 384, shown as 00:06:24.
    const uint32_t remaining = m_estimatedSeconds > elapsed ? m_estimatedSeconds - elapsed : 0;
    const int h = int(remaining / 3600), m = int((remaining / 60) % 60), s = int(remaining % 60);
    DialogView* v = view();
    if (v && (h != m_remainingH || m != m_remainingM || s != m_remainingS))
        v->setText(IDC_REMAINING_TIME, clockText(remaining));
    m_remainingH = h, m_remainingM = m, m_remainingS = s;
    if (v) v->setText(IDC_ELAPSED_TIME, clockText(elapsed));
    m_busy = false;
}

void CDlgRecordProgress::OnBufferTick(uint32_t wParam, uint32_t lParam) {
    if (wParam != kSpinTickParam || lParam != kSpinTickParam) return;
    m_busy = true;
    CDriveEx* recorder = Recorder();
    uint32_t total = 0, free = 0;
    if (recorder && recorder->ReadCacheBufferCapacity(&total, &free) == 0 && total != 0) {
        free = std::min(free, total);
        m_bufferTotal = total;
        m_bufferFree = free;
        DialogView* v = view();
        // The gauge's range is set once, at the first usable reading; failed readings leave the
        // gauge as it was.
        if (m_bufferRange == 0) {
            m_bufferRange = kPercentRange;
            if (v) v->setProgressRange(IDC_CACHE_GAUGE, 0, m_bufferRange);
        }
        const uint32_t used = total - free;
        int fill = int(uint64_t(used) * kPercentRange / total);
        // 50 used of 1000 is 5 percent and shows as 15, so only an empty buffer shows 0.
        if (used > 0 && fill < kBufferGaugeFloor) fill = kBufferGaugeFloor;
        m_bufferPercentage = fill;
        if (v) v->setProgressPos(IDC_CACHE_GAUGE, fill);
    }
    m_busy = false;
}

// --- Drivers -------------------------------------------------------------------

CDWriterResult CDlgRecordProgress::Burn(bool test, const DiscArgs& disc) {
    const WriterFamily* family = FindWriterFamily(doc_.m_layoutType);
    // RunDriver calls burn directly, so a family without a routine has to stop here.
    if (!family || !family->burn) {
        LogLine("recording: no writer for layout type " + std::to_string(doc_.m_layoutType));
        return kStatusInvalidMode;
    }
    return RunDriver(*family, test, disc);
}

CDWriterResult CDlgRecordProgress::RunDriver(const WriterFamily& family, bool test,
                                             const DiscArgs& disc) {
    // 1
    becomeCurrent();
    tempDir_ = app_.GetTempDirString();
    m_test = test;
    DialogView* v = view();
    // 2: a real write on a real recorder cannot be cancelled from here.
    if (v && !IsImageRecorder()) {
        v->setEnabled(IDCANCEL, test);
        v->setEnabled(IDC_SYSTEM_CLOSE, test);
    }
    // 3
    if (v) v->setBitmap(IDC_TEST_WRITE_BITMAP, test ? IDB_TEST : IDB_WRITE);
    // 4
    m_remainingBase = family.remainingBase;
    const uint32_t total = doc_.m_sizeToWrite;
    // Replaces an estimate an earlier report made without the family's extra seconds;
    // m_remainingBase must already be set. A zero sectorsPerExtraSecond means no extra and avoids
    // the division.
    computeEstimate(family.sectorsPerExtraSecond ? total / family.sectorsPerExtraSecond : 0);
    // 5: a cancel before the writer starts is the writer's first callback's
    // to report.
    m_startTime = Now();
    (void)UpdateProgress(0, total);
    // ShowAllWritten leaves the full size here after a successful pass, so the next pass has to
    // start from 0.
    m_writtenSectors = 0;
    (void)SetStatusByCode(family.preparingCode);
    // 6 and 7
    app_.m_recordStartTime = Now();
    const CDWriterResult result = family.burn(*this, test, disc);
    app_.m_recordEndTime = Now();
    if (result == 0) ShowAllWritten();
    return result;
}

CDWriterResult CDlgRecordProgress::BurnDataCD(bool test, int firstAttempt, uint8_t discByte,
                                              uint32_t discValue, uint32_t freeBlocks) {
    // The family is fixed here, whatever the document's layout type is; Burn picks by that type
    // instead.
    const WriterFamily* family = FindWriterFamily(kLayoutData);
    if (!family) return kStatusInvalidMode;
    return RunDriver(*family, test, DiscArgs{firstAttempt, discByte, discValue, freeBlocks});
}

CDWriterResult CDlgRecordProgress::BurnAudioCD(bool test, int firstAttempt, uint8_t discByte,
                                               uint32_t discValue, uint32_t freeBlocks) {
    const WriterFamily* family = FindWriterFamily(kLayoutAudio);
    if (!family) return kStatusInvalidMode;
    return RunDriver(*family, test, DiscArgs{firstAttempt, discByte, discValue, freeBlocks});
}

// --- Helpers -------------------------------------------------------------------

CDriveEx* CDlgRecordProgress::Recorder() const {
    return app_.m_currentWriter;
}

bool CDlgRecordProgress::IsImageRecorder() const {
    const CDriveEx* recorder = Recorder();
    return recorder && recorder->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
}

platform::ports::Sleeper& CDlgRecordProgress::Sleeper() {
    return ports_.sleeper ? *ports_.sleeper : platform::ports::SystemSleeper::instance();
}

// m_startTime and the ticks both read this clock, so an installed one controls elapsed and
// remaining time alike.
std::chrono::system_clock::time_point CDlgRecordProgress::Now() const {
    return ports_.clock ? ports_.clock->now() : std::chrono::system_clock::now();
}

}  // namespace brislex
