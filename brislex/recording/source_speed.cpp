/*
 * Decides whether the data source can feed the recorder fast enough at the planned write speed,
 * and what to do when it cannot. DecideSourceSpeed first asks whether a measurement applies, then
 * obtains a KB/s figure, either one already known or one taken through a progress window, and
 * compares it with the rate the speed requires. The window finds the writer family for the layout,
 * whose measure function calls the writer library. The library's callbacks carry no window
 * argument, so the running window is published in a file-wide pointer for the length of that call.
 * When the source is too slow, a countdown dialog offers an image or a lower speed.
 */
#include "brislex/recording/source_speed.h"

#include <algorithm>
#include <atomic>

#include "brislex/document/app.h"
#include "brislex/document/layout_checks.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/writer_families.h"
#include "disclibs/ferrow/drive.h"
#include "disclibs/vantry/video_writer.h"

namespace brislex {

namespace {

// The window whose measurement is running, or null between measurements. It doesn't own the
// window, so a window has to withdraw itself here before it goes away.
std::atomic<CDlgSourceSpeedMeasure*> gCurrentMeasure{nullptr};

// Progress codes that SourceSpeedCallback tells apart. A code outside these four is taken as a
// speed report, so adding a new kind of message needs its own case there.
constexpr uint16_t kMeasureStarting = 1;
constexpr uint16_t kMeasureFile = 2;
constexpr uint16_t kMeasureTrack = 3;
constexpr uint16_t kMeasureVideo = 4;

// Jobs below this count are not measured at all: 4999 sectors are skipped, 5000 are measured.
constexpr uint32_t kFewestMeasuredSectors = 5000;
// New data on a data CD below this count is measured in full instead of by the percentage from the
// settings.
constexpr uint32_t kWholeNewDataBelow = 10000;
constexpr uint32_t kWriteModeWrite = 3;
constexpr int kWholeShare = 100;
// The factors on the required rate, in tenths.
constexpr uint64_t kFactorLayoutTenths = 15;
// Tenths keep the comparison in whole numbers: 15 means the source must deliver 1.5 times the
// nominal rate, 12 means 1.2 times.
constexpr uint64_t kFactorCopyFromDriveTenths = 12;

}  // namespace

CDlgSourceSpeedMeasure* CurrentSourceSpeedWindow() {
    return gCurrentMeasure.load();
}

// --- The window --------------------------------------------------------------------

CDlgSourceSpeedMeasure::CDlgSourceSpeedMeasure(CBrislexApp& app, const SourceSpeedPorts& ports)
    : app_(app), ports_(ports) {}

// The host must release the dialog while the object still exists. Both calls can be repeated
// without effect, so an earlier explicit DestroyWindow does no harm here.
CDlgSourceSpeedMeasure::~CDlgSourceSpeedMeasure() {
    DestroyWindow();
    LeaveCurrent();
}

// Returns false when there is no dialog host or the host refuses. The object stays usable then:
// measuring goes on without a view, because the display code tests view() first.
bool CDlgSourceSpeedMeasure::Create() {
    DialogHost* host = CurrentPorts().dialogs;
    if (!host) return false;
    created_ = host->createModeless(*this);
    return created_;
}

// Withdraws from the callback pointer before the dialog is destroyed, so a late callback finds no
// window. Clearing created_ turns a second call into a no-op.
void CDlgSourceSpeedMeasure::DestroyWindow() {
    LeaveCurrent();
    if (!created_) return;
    if (DialogHost* host = CurrentPorts().dialogs) host->destroy(*this);
    created_ = false;
}

void CDlgSourceSpeedMeasure::onInitDialog(DialogView& /*view*/) {
    // The animation area holds no clip; the host centres the window.
    if (!app_.m_settings.MeasureSourceSpeed) showSpeedLines(false);
}

// Only records the wish to cancel. The measurement learns of it when its next progress callback
// reaches UpdateProgress and gets kResultCancelled back.
void CDlgSourceSpeedMeasure::onCancel() {
    if (ShowMessageId(IDS_CONFIRM_CANCEL, platform::ports::MsgButtons::YesNo,
                      platform::ports::MsgIcon::Question) == platform::ports::MsgResult::Yes)
        m_cancel = true;
}

void CDlgSourceSpeedMeasure::PumpWaitingMessages() {
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
}

// Gives the writer its answer to a progress callback: 0 to go on, kResultCancelled after a
// confirmed cancel. Events are pumped before the flag is read, so a cancel handled during this
// very call already counts.
uint32_t CDlgSourceSpeedMeasure::UpdateProgress(uint32_t done, uint32_t total) {
    PumpWaitingMessages();
    if (m_cancel) return kResultCancelled;
    // Without a total there is no share to compute, and the division below would fail. The cancel
    // test comes first so that it works in this phase too.
    if (total == 0) return 0;
    // The product is formed in 64 bits because done times the range can exceed 32. With a range of
    // 100, done 50 of 200 gives 25; a done value beyond total is clamped and gives the full range.
    const int percent = int(uint64_t(std::min(done, total)) * uint64_t(m_range) / total);
    m_percentage = percent;
    // The controls are touched only when the whole-number share changes, however often the writer
    // reports. A share of 0 sets up the bar's range instead of moving its position.
    if (percent != lastPercentage_) {
        if (DialogView* v = view()) {
            if (percent == 0)
                v->setProgressRange(IDC_MEASURE_PROGRESS, 0, m_range);
            else
                v->setProgressPos(IDC_MEASURE_PROGRESS, percent);
            v->setText(IDC_MEASURE_PERCENT, FormatPrintf("%d%%", percent));
        }
        lastPercentage_ = percent;
    }
    return 0;
}

void CDlgSourceSpeedMeasure::showSpeedLines(bool visible) {
    if (DialogView* v = view()) {
        v->setVisible(IDC_MEASURE_SPEED_LABEL, visible);
        v->setVisible(IDC_MEASURE_SPEED, visible);
    }
}

// The figure is stored even when there is no view, so m_kbs follows the latest report in a
// windowless run as well.
void CDlgSourceSpeedMeasure::ShowKBs(uint32_t kbs) {
    m_kbs = kbs;
    if (DialogView* v = view()) v->setText(IDC_MEASURE_SPEED, SourceSpeedText(kbs));
}

void CDlgSourceSpeedMeasure::BecomeCurrent() {
    gCurrentMeasure = this;
}

// Clears the pointer only if it still names this window; another window that has become current in
// the meantime stays registered. The local copy is needed because a failed exchange overwrites its
// expected value.
void CDlgSourceSpeedMeasure::LeaveCurrent() {
    CDlgSourceSpeedMeasure* self = this;
    gCurrentMeasure.compare_exchange_strong(self, nullptr);
}

int64_t CDlgSourceSpeedMeasure::nowSeconds() const {
    const auto now =
        ports_.clock ? ports_.clock->now() : platform::ports::SystemClock::instance().now();
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// Whole seconds, with a floor of 1. A start in the same second, or a clock set back since then,
// yields 1, so the result can serve as a divisor.
uint32_t CDlgSourceSpeedMeasure::secondsSince(int64_t start) const {
    const int64_t elapsed = nowSeconds() - start;
    return elapsed < 1 ? 1 : uint32_t(elapsed);
}

// --- Layouts ------------------------------------------------------------------------

uint32_t CDlgSourceSpeedMeasure::MeasureLayout(CBrislexDoc& doc, const DiscArgs& disc,
                                               uint32_t* outKBs, int percentage) {
    return measureAs(doc.m_layoutType, doc, disc, outKBs, percentage);
}

// Measures the document as the given layout type, whatever its own m_layoutType says. The named
// variants below do the same with a fixed type.
uint32_t CDlgSourceSpeedMeasure::MeasureLayoutAs(uint8_t layoutType, CBrislexDoc& doc,
                                                 const DiscArgs& disc, uint32_t* outKBs,
                                                 int percentage) {
    return measureAs(layoutType, doc, disc, outKBs, percentage);
}

uint32_t CDlgSourceSpeedMeasure::MeasureAudioCD(CBrislexDoc& doc, const DiscArgs& disc,
                                                uint32_t* outKBs, int percentage) {
    return measureAs(kLayoutAudio, doc, disc, outKBs, percentage);
}

uint32_t CDlgSourceSpeedMeasure::MeasureDataCD(CBrislexDoc& doc, const DiscArgs& disc,
                                               uint32_t* outKBs, int percentage) {
    return measureAs(kLayoutData, doc, disc, outKBs, percentage);
}

uint32_t CDlgSourceSpeedMeasure::MeasureMixedModeCD(CBrislexDoc& doc, const DiscArgs& disc,
                                                    uint32_t* outKBs, int percentage) {
    return measureAs(kLayoutMixedMode, doc, disc, outKBs, percentage);
}

uint32_t CDlgSourceSpeedMeasure::MeasureCDExtra(CBrislexDoc& doc, const DiscArgs& disc,
                                                uint32_t* outKBs, int percentage) {
    return measureAs(kLayoutCDExtra, doc, disc, outKBs, percentage);
}

uint32_t CDlgSourceSpeedMeasure::MeasureVideoCD(CBrislexDoc& doc, const DiscArgs& disc,
                                                uint32_t* outKBs, int percentage) {
    return measureAs(kLayoutVideo, doc, disc, outKBs, percentage);
}

uint32_t CDlgSourceSpeedMeasure::MeasureCustomCD(CBrislexDoc& doc, const DiscArgs& disc,
                                                 uint32_t* outKBs, int percentage) {
    return measureAs(kLayoutCustom, doc, disc, outKBs, percentage);
}

// Common path of the layout entry points. The output is zeroed first, so a layout type without a
// measure function returns kStatusInvalidMode with a speed of 0.
uint32_t CDlgSourceSpeedMeasure::measureAs(uint8_t layoutType, CBrislexDoc& doc,
                                           const DiscArgs& disc, uint32_t* outKBs,
                                           int percentage) {
    if (outKBs) *outKBs = 0;
    const WriterFamily* family = FindWriterFamily(layoutType);
    if (!family || !family->measure) {
        LogLine("recording: no source speed measurement for layout type " +
                std::to_string(layoutType));
        return kStatusInvalidMode;
    }
    // Must precede the measure call: SourceSpeedCallback finds its window through this
    // registration, and without it progress would be dropped and a cancel would go unnoticed.
    BecomeCurrent();
    const std::string tempDir = app_.GetTempDirString();
    // The speed lines may have been hidden in onInitDialog when the setting is off, yet a
    // measurement started here needs them.
    showSpeedLines(true);
    PumpWaitingMessages();
    uint32_t kbs = 0;
    const uint32_t result = family->measure(*this, doc, tempDir, disc, percentage, &kbs);
    LeaveCurrent();
    // The final figure replaces the last interim one from ShowKBs, and is handed out even when the
    // result is an error, so callers must check the result first.
    m_kbs = kbs;
    if (outKBs) *outKBs = kbs;
    return result;
}

uint32_t MeasureDataLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                           const std::string& tempDir, const DiscArgs& disc, int percentage,
                           uint32_t* outKBs) {
    // The marshalled arguments stay in this local for the whole call, since the writer receives
    // raw pointers into their strings.
    const DataBurnArgs a = MarshalDataBurn(window.App(), doc, tempDir, false, disc);
    return CDWriter_DataCDSourceSpeedMeasurement(
        a.test, a.recorderIndex, a.writeMethod, a.writeSpeed, a.burnProof, a.fileNameFormat,
        a.dataMode, a.closeDisc, a.root, a.list, a.tempDir.c_str(), a.insertDisc, a.bootKind,
        a.bootImage.c_str(), a.disc.firstAttempt, a.disc.discByte, a.disc.discValue,
        a.disc.freeBlocks, a.imagePath.c_str(), 0, nullptr, &SourceSpeedCallback, percentage,
        outKBs);
}

uint32_t MeasureAudioLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                            const std::string& tempDir, const DiscArgs& disc, int percentage,
                            uint32_t* outKBs) {
    const AudioBurnArgs a = MarshalAudioBurn(window.App(), doc, tempDir, false, disc);
    // The writer takes mutable C strings.
    std::array<std::string, 5> text = a.cdText;
    // Copied for the same reason as the texts: the marshalled arguments are const, so their own
    // data() would give a read-only pointer.
    std::string temp = a.tempDir;
    return CDWriter_AudioCDSourceSpeedMeasurement(
        a.test, a.recorderIndex, a.writeMethod, a.writeSpeed, a.burnProof, a.dataMode,
        a.closeDisc, a.leaveSessionOpen, a.writeCdText, a.cdTextByte, text[0].data(),
        text[1].data(), text[2].data(), text[3].data(), text[4].data(), a.list, temp.data(),
        a.disc.firstAttempt, a.disc.discByte, a.disc.discValue, a.disc.freeBlocks,
        &SourceSpeedAudioProgress, percentage, outKBs);
}

uint32_t MeasureMixedModeLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                                const std::string& tempDir, const DiscArgs& disc, int percentage,
                                uint32_t* outKBs) {
    const MixedModeBurnArgs a = MarshalMixedModeBurn(window.App(), doc, tempDir, false, disc);
    // Mixed mode shares the data CD entry point. This flag and the audio list take the places
    // where MeasureDataLayout passes 0 and null, while the disc insertion and boot arguments are
    // left empty.
    constexpr int kMixed = 1;
    return CDWriter_DataCDSourceSpeedMeasurement(
        a.test, a.recorderIndex, a.writeMethod, a.writeSpeed, a.burnProof, a.fileNameFormat,
        a.dataMode, a.closeDisc, a.root, a.list, a.tempDir.c_str(), nullptr, 0, nullptr,
        a.disc.firstAttempt, a.disc.discByte, a.disc.discValue, a.disc.freeBlocks,
        a.imagePath.c_str(), kMixed, a.audio, &SourceSpeedCallback, percentage, outKBs);
}

uint32_t MeasureCDExtraLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                              const std::string& tempDir, const DiscArgs& disc, int percentage,
                              uint32_t* outKBs) {
    const CDExtraBurnArgs a = MarshalCDExtraBurn(window.App(), doc, tempDir, false, disc);
    return CDWriter_CDExtraSourceSpeedMeasurement(
        a.test, a.recorderIndex, a.writeMethod, a.writeSpeed, a.burnProof, a.fileNameFormat,
        a.dataMode, a.closeDisc, a.writeCdText, a.cdTextByte, a.cdText[0].c_str(),
        a.cdText[1].c_str(), a.cdText[2].c_str(), a.cdText[3].c_str(), a.cdText[4].c_str(),
        a.audio, a.root, a.list, a.tempDir.c_str(), a.disc.firstAttempt, a.disc.discByte,
        a.disc.discValue, a.disc.freeBlocks, a.imagePath.c_str(), &SourceSpeedCallback,
        percentage, outKBs);
}

uint32_t MeasureVideoLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                            const std::string& tempDir, const DiscArgs& disc, int percentage,
                            uint32_t* outKBs) {
    const VideoBurnArgs a = MarshalVideoBurn(window.App(), doc, tempDir, false, disc);
    return CDWriter_VideoCDSourceSpeedMeasurement(
        a.test, a.recorderIndex, a.writeMethod, a.writeSpeed, a.burnProof, a.closeDisc, a.items,
        a.tempDir.c_str(), a.parse, a.disc.firstAttempt, a.disc.discByte, a.disc.discValue,
        a.disc.freeBlocks, a.imagePath.c_str(), &SourceSpeedCallback, percentage, outKBs);
}

uint32_t MeasureCustomLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                             const std::string& tempDir, const DiscArgs& disc, int percentage,
                             uint32_t* outKBs) {
    const CustomBurnArgs a = MarshalCustomBurn(window.App(), doc, tempDir, false, disc);
    return CDWriter_CustomCDSourceSpeedMeasurement(
        a.test, a.recorderIndex, a.writeMethod, a.writeSpeed, a.burnProof, a.dataMode,
        a.closeDisc, a.tracks, a.tempDir.c_str(), a.disc.firstAttempt, a.disc.discByte,
        a.disc.discValue, a.disc.freeBlocks, a.imagePath.c_str(), &SourceSpeedCallback,
        percentage, outKBs);
}

// --- The callback ----------------------------------------------------------------------

std::string SourceSpeedText(uint32_t kbs) {
    return FormatString(IDS_SOURCE_KBS, {InsertThousandsSeparators(std::to_string(kbs)),
                                         FormatPrintf("%.1f", double(kbs) / kKBsPerSpeedFactor)});
}

// The meaning of value depends on code: an audio node for a track, a file node for a file or
// video, and otherwise a plain KB/s number carried in the pointer. Without a current window it
// returns 0, which lets the measurement continue.
uint32_t SourceSpeedCallback(uint16_t code, void* value, uint32_t done, uint32_t total) {
    CDlgSourceSpeedMeasure* window = CurrentSourceSpeedWindow();
    if (!window) return 0;
    DialogView* v = window->view();
    switch (code) {
        case kMeasureStarting:
            if (v) {
                v->setText(IDC_MEASURE_TEXT, LoadString(IDS_CHECKING_SOURCE_SPEED));
                v->setText(IDC_MEASURE_SPEED, LoadString(IDS_INITIALIZING));
            }
            break;
        case kMeasureFile:
        case kMeasureVideo:
        case kMeasureTrack:
            if (!v) break;
            // A null node means no item is being processed yet, so the speed line shows the
            // preparing text and the item line is left as it was.
            if (!value)
                v->setText(IDC_MEASURE_SPEED, LoadString(IDS_PREPARING_DATA));
            else if (code == kMeasureTrack)
                v->setText(IDC_MEASURE_TEXT,
                           FormatString(IDS_PROCESSING,
                                        {static_cast<CAudioNode*>(value)->GetTrackName()}));
            else
                v->setText(IDC_MEASURE_TEXT,
                           FormatString(IDS_PROCESSING,
                                        {static_cast<CFileNode*>(value)->GetFileName()}));
            break;
        default:
            if (v) v->setText(IDC_MEASURE_TEXT, LoadString(IDS_CHECKING_SOURCE_SPEED));
            // Unpacks the number from the pointer bits; it must not be dereferenced.
            window->ShowKBs(uint32_t(reinterpret_cast<uintptr_t>(value)));
            break;
    }
    return window->UpdateProgress(done, total);
}

// Adapts the audio writer's callback, which passes three numbers, to the common one. The first is
// widened into a pointer, and a speed comes back unchanged from the reverse cast there.
uint32_t SourceSpeedAudioProgress(uint16_t code, uint32_t value1, uint32_t value2,
                                  uint32_t value3) {
    return SourceSpeedCallback(code, reinterpret_cast<void*>(uintptr_t(value1)), value2, value3);
}

// --- The choice ----------------------------------------------------------------------------

void CDlgSourceSpeed::onInitDialog(DialogView& view) {
    if (m_imageDisabled) {
        view.setEnabled(IDC_CHOICE_IMAGE, false);
        view.setCheck(IDC_CHOICE_IMAGE, 0);
    }
    // Lowering the speed is preselected, and the fields are set to match, so a countdown that runs
    // out with no input picks it.
    view.setCheck(IDC_CHOICE_LOWER, 1);
    m_useImage = false;
    m_lowerSpeed = true;
    m_secondsLeft = kChoiceSeconds;
    showSeconds();
    view.setTimer(kChoiceTimer, 1000);
}

void CDlgSourceSpeed::onCommand(int control, int /*notification*/) {
    if (control == IDC_CHOICE_IMAGE && !m_imageDisabled) {
        m_useImage = true;
        m_lowerSpeed = false;
    } else if (control == IDC_CHOICE_LOWER) {
        m_useImage = false;
        m_lowerSpeed = true;
    }
}

// Counts down one per tick and accepts the current selection at zero, so an unattended recording
// isn't held up by the question.
void CDlgSourceSpeed::onTimer(int timer) {
    if (timer != kChoiceTimer) return;
    if (m_secondsLeft > 0) --m_secondsLeft;
    showSeconds();
    if (m_secondsLeft == 0) end(IDOK);
}

void CDlgSourceSpeed::showSeconds() {
    if (DialogView* v = view())
        v->setText(IDC_CHOICE_SECONDS, FormatPrintf(LoadString(IDS_SECONDS_LEFT), m_secondsLeft));
}

// The timer is stopped before the dialog closes so that no further tick can end it a second time.
void CDlgSourceSpeed::end(int result) {
    if (DialogView* v = view()) {
        v->killTimer(kChoiceTimer);
        v->endDialog(result);
    }
}

// --- The rule ------------------------------------------------------------------------------

bool ShouldMeasureSourceSpeed(const BrislexSettings& settings, const CDrive* recorder,
                              uint32_t writeMode, uint32_t sectors) {
    if (!settings.MeasureSourceSpeed || writeMode != kWriteModeWrite) return false;
    if (sectors < kFewestMeasuredSectors) return false;
    // An absent recorder counts as unprotected. Measuring is skipped only when burn-proof is
    // switched on and the drive offers underrun protection; either one alone is not enough.
    const bool protectedRecorder = recorder && recorder->m_DriveInfo.UnderrunProtection();
    return !settings.BurnProof || !protectedRecorder;
}

int SourceSpeedPercentage(const BrislexSettings& settings, const SourceSpeedPlan& plan) {
    if (plan.dataCdNewData && plan.sectors < kWholeNewDataBelow) return kWholeShare;
    return int(settings.MeasurePercentage);
}

// The rate the source must reach for a speed, in tenths of KB/s. For speed 10 a layout needs 150
// times kKBsPerSpeedFactor, a copy from a drive 120 times. A negative speed counts as 0 and
// requires nothing.
uint64_t RequiredKBsTenths(int speed, SourceKind source) {
    const uint64_t factor =
        source == SourceKind::CopyFromDrive ? kFactorCopyFromDriveTenths : kFactorLayoutTenths;
    return uint64_t(std::max(speed, 0)) * kKBsPerSpeedFactor * factor;
}

SourceSpeedOutcome DecideSourceSpeed(CBrislexApp& app, CDriveEx* recorder,
                                     const SourceSpeedPlan& plan,
                                     const SourceSpeedMeasurement& measure,
                                     const SourceSpeedPorts& ports) {
    SourceSpeedOutcome out;
    out.speed = plan.speed;
    if (!ShouldMeasureSourceSpeed(app.m_settings, recorder, plan.writeMode, plan.sectors))
        return out;
    out.measured = true;
    out.percentage = SourceSpeedPercentage(app.m_settings, plan);
    uint32_t kbs = 0;
    // A figure the caller already has is reused, and no window is opened.
    if (plan.measuredKBs) {
        kbs = *plan.measuredKBs;
    } else {
        CDlgSourceSpeedMeasure window(app, ports);
        // A missing window is logged but doesn't stop the measurement; it then runs without
        // display.
        if (!window.Create()) LogLine("recording: no window for the source speed measurement");
        out.result = measure ? measure(window, out.percentage, &kbs) : kStatusInvalidMode;
        window.DestroyWindow();
    }
    out.measuredKBs = kbs;
    // A failed or cancelled measurement ends here with its result, before its speed figure could
    // be compared with anything.
    if (out.result != 0) {
        out.next = SourceSpeedNext::EndWithResult;
        return out;
    }
    const uint64_t measuredTenths = uint64_t(kbs) * 10;
    // Both sides are in tenths, and a source that exactly meets the requirement passes. At 12
    // times kKBsPerSpeedFactor a layout gives 120 against 150 at speed 10, too fast, but 120
    // against 120 at speed 8, accepted.
    auto tooFast = [&](int speed) { return RequiredKBsTenths(speed, plan.source) > measuredTenths; };
    if (!tooFast(plan.speed)) return out;

    CDlgSourceSpeed choice(plan.source != SourceKind::CopyFromDrive);
    if (RunModal(choice) != IDOK) {
        out.next = SourceSpeedNext::EndWithoutReport;
        return out;
    }
    if (choice.m_useImage && !choice.m_imageDisabled) {
        out.next = SourceSpeedNext::ThroughImage;
        return out;
    }
    int speed = plan.speed;
    // Walks down the recorder's own speeds until one fits. It stops when the recorder returns the
    // same speed, meaning there is nothing lower, which would otherwise loop forever. Without a
    // recorder the speed stays as planned and the warning below follows.
    while (recorder && tooFast(speed) && speed >= 2) {
        const int lower = recorder->GetNextLowerWriteSpeed(speed);
        if (lower == speed) break;
        speed = lower;
    }
    // The test for a speed below 1 is needed separately: a speed of 0 requires no data rate, so
    // tooFast would let it pass.
    if (speed < 1 || tooFast(speed) || speed == plan.speed) {
        ShowMessageId(IDS_SOURCE_TOO_SLOW, platform::ports::MsgButtons::Ok,
                      platform::ports::MsgIcon::Warning);
        out.next = SourceSpeedNext::EndWithoutReport;
        return out;
    }
    out.speed = speed;
    out.lowered = true;
    return out;
}

}  // namespace brislex
