/*
 * Records the sound input at 1x, onto a disc or into a wave file. RecordLiveAudio checks the
 * recorder, settles the capacity and runs the recording dialog modally, with disc polling off
 * meanwhile. In the dialog, OnStart hands LiveRecordCallback to the wave recorder, the callback
 * stores progress and errors in atomics, OnRefresh shows them from a timer, and OnStop ends the
 * take and runs the end display. The callback finds its dialog only through gOpenRecording, so
 * that pointer must stay set until the capture has stopped.
 */
#include "brislex/recording/live_audio.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "brislex/document/view_helpers.h"
#include "brislex/recording/record_routines.h"
#include "platform/shell/shell.h"
#include "sonwick/sonwick.h"

namespace brislex {

namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

constexpr uint32_t IDS_NO_RECORDER_FOUND = 291;
constexpr uint32_t IDS_TRACKS_EXCEEDED = 234;
constexpr uint32_t IDS_CLOSING_SESSION = 226;
constexpr uint32_t kDiscKindNotRewritable = 3;
constexpr uint8_t kRewritableDiscStatus = 0x10;
constexpr uint32_t kImageCapacityLimit = 333000;  // 74 minutes
constexpr uint32_t kOneTimesSpeed = 1;             // bit 0 of the CD-R speeds
constexpr uint32_t kWriteOnly = 3;
// 60 seconds of 75 blocks; the image limit above is 333000 / 4500 = 74 of these.
constexpr uint32_t kBlocksPerMinute = 4500;
constexpr int kNoStatusContext = 0;
// The Please wait window that titles itself "Closing session...".
constexpr int kPleaseWaitDialog = 119;

// The open recording dialog: set and cleared on the user-interface thread,
// read by the capture thread while a recording of it runs.
std::atomic<CDlgRecordLiveAudio*> gOpenRecording{nullptr};

uint32_t answerNothing(void*) {
    return 0;
}

// The first match in PATH order wins. Empty entries are skipped, so they do not stand for the
// current folder as they do in a shell.
std::optional<std::filesystem::path> programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string entries = path;
    size_t start = 0;
    // After the last entry start is size + 1, which ends the loop: "/a:/b" (size 5) gives entries
    // at 0 and 3, then start is 6.
    while (start <= entries.size()) {
        size_t end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        const std::string folder = entries.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code ec;
        // The error_code form makes an unreadable folder count as no match instead of throwing.
        // Both tests are needed: a folder can pass X_OK, and a regular file need not be
        // executable.
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Whole seconds only, the rest is dropped: 10000 blocks give 10000 / 4500 = 2 minutes and 133 % 60
// = 13 seconds, "02:13".
std::string minutesSecondsOf(uint32_t blocks) {
    return FormatPrintf("%02u:%02u", blocks / kBlocksPerMinute,
                        (blocks / CDlgRecordLiveAudio::kBlocksPerSecond) % 60);
}

// The Please wait window shown while the session closes.
class ClosingSessionWindow : public DialogController {
  public:
    int dialogId() const override { return kPleaseWaitDialog; }
    void onInitDialog(DialogView& view) override { view.setCaption(LoadString(IDS_CLOSING_SESSION)); }
};

}  // namespace

// --- The sound recorder -----------------------------------------------------------------------

bool LaunchSoundRecorder(const std::string& setting) {
    std::optional<std::filesystem::path> program;
    // A program that is set is the only one tried; when it fails there is no fallback to
    // kSoundRecorders.
    if (!setting.empty()) {
        if (setting.find('/') != std::string::npos) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(setting, ec) && ::access(setting.c_str(), X_OK) == 0)
                program = setting;
        } else {
            program = programOnPath(setting);
        }
        // A program that was not found and one that would not start end in the same box; the test
        // for a missing program comes first, so *program is never read empty.
        if (!program || platform::shell::launchDetached(*program, {}) < 0) {
            ShowMessage(FormatText(LoadString(IDS_SOUND_RECORDER_FAILED), {setting}), MsgButtons::Ok,
                        MsgIcon::Warning);
            return false;
        }
        return true;
    }
    // Names that are not installed are passed over, but the first one found decides: if its launch
    // fails, the later names are not tried.
    for (const char* name : kSoundRecorders) {
        program = programOnPath(name);
        if (!program) continue;
        if (platform::shell::launchDetached(*program, {}) < 0) {
            ShowMessage(FormatText(LoadString(IDS_SOUND_RECORDER_FAILED), {name}), MsgButtons::Ok,
                        MsgIcon::Warning);
            return false;
        }
        return true;
    }
    ShowMessageId(IDS_NO_SOUND_RECORDER, MsgButtons::Ok, MsgIcon::Warning);
    return false;
}

void CDlgLiveAudioNotice::onCommand(int control, int) {
    // Without a setting function the empty string is passed, which selects the search through
    // kSoundRecorders. The result can be dropped because a failure has already been shown in a
    // box.
    if (control == kTest) (void)LaunchSoundRecorder(setting_ ? setting_() : std::string());
}

// --- The Record Live Audio dialog ------------------------------------------------------------

CDlgRecordLiveAudio::CDlgRecordLiveAudio(CBrislexApp& app, uint32_t capacity)
    : app_(app), capacity_(capacity), recorder_(std::make_unique<CWaveRecorder>()) {}

// Covers a dialog destroyed without an earlier OnDestroy; after one, the destroyed_ flag makes
// this call do nothing.
CDlgRecordLiveAudio::~CDlgRecordLiveAudio() {
    OnDestroy();
}

CDlgRecordLiveAudio* CDlgRecordLiveAudio::OpenDialog() {
    return gOpenRecording.load();
}

// Also false when there is no current recorder.
bool CDlgRecordLiveAudio::imageRecorder() const {
    return app_.m_currentWriter &&
           app_.m_currentWriter->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
}

void CDlgRecordLiveAudio::OnInitDialog(DialogView& view) {
    gOpenRecording.store(this);
    SurfaceRect place;
    // Without a surface the clock is still created, on the default rectangle, because OnStart
    // refuses to run without a clock.
    if (const DrawSurface* surface = view.surface(kClockPlace)) place = {0, 0, surface->width(), surface->height()};
    clock_ = std::make_unique<CDigitalClock>(place.left, place.top, place.right, place.bottom, true);
    clock_->SetColor(kClockColour);
    (void)clock_->SetSegmentWidth(kClockSegmentWidth);
    clock_->SetColon(true);
    RedrawClock(true);
    view.setEnabled(kStop, false);
}

void CDlgRecordLiveAudio::onCommand(int control, int) {
    if (control == kStart) OnStart();
    if (control == kStop) OnStop();
}

void CDlgRecordLiveAudio::onTimer(int timer) {
    if (timer == kRefreshTimer) OnRefresh();
}

uint32_t CDlgRecordLiveAudio::HelpContextOf(int control) {
    switch (control) {
        case kStart: return kStartHelp;
        case kStop: return kStopHelp;
        case IDOK: return kCloseHelp;
        default: return 0;
    }
}

void CDlgRecordLiveAudio::OnStart() {
    DialogView* v = view();
    CDriveEx* recorder = app_.m_currentWriter;
    // One recording at a time, and one take per chosen wave file.
    if (!clock_ || !v || !recorder || recording_) return;
    const bool image = imageRecorder();
    if (image) {
        if (imageTakeDone_) return;
        recorder_->SetWaveFileName(app_.m_imagePath.c_str());
    } else {
        int changed = 0;
        // The disc is read again at each Start, so the free blocks and the track count include the
        // takes made before this one.
        if (recorder->GetDiscSessionTrackInfo(&app_.m_recorderDiscInfo, nullptr, nullptr, changed, 1) != 0) {
            ShowMessageId(IDS_INSERT_RECORDABLE_CD);
            return;
        }
        const DISC_SESSION_TRACK_INFO& disc = app_.m_recorderDiscInfo;
        capacity_ = disc.FreeBlocks();
        // The rewritable bit counts only when the status is valid. A full disc and a rewritable
        // one are treated alike: the tray opens and another disc is asked for.
        if (capacity_ == 0 || (disc.StatusValid() && (disc.Status() & kRewritableDiscStatus))) {
            (void)recorder->OpenTray(1);
            ShowMessageId(IDS_INSERT_RECORDABLE_CD);
            return;
        }
        // An audio CD holds at most 99 tracks, so 98 still leave room for this take and 99 do not.
        if (disc.TrackCount() > kMaxTracksBeforeStart) {
            ShowMessageId(IDS_TRACKS_EXCEEDED);
            return;
        }
    }
    // The counters and flags are reset before StartRecord, since the callback may write them as
    // soon as the capture runs; a later reset could wipe out its first progress or error.
    recorded_ = 0;
    v->setEnabled(kStart, false);
    v->setEnabled(kStop, true);
    v->setEnabled(IDOK, false);
    started_ = false;
    error_ = 0;
    endShown_ = false;
    ++startCount_;
    uint32_t status = 0;
    try {
        status = recorder_->StartRecord(recorder, &LiveRecordCallback, &answerNothing,
                                        reinterpret_cast<void*>(intptr_t{-1}), nullptr);
    } catch (const CUserException&) {
        // The recorder has said why in its own box.
        endShown_ = true;
        v->endDialog(IDCANCEL);
        return;
    }
    if (status != 0) {
        // Set before StopRecord: a stopped status arriving during that call finds inStop_ false
        // and would otherwise run the end display.
        endShown_ = true;  // no end display for a start that failed
        (void)recorder_->StopRecord();
        ShowStatusMessage(status, kStatusContextStart);
        v->endDialog(IDCANCEL);
        return;
    }
    // Set only once the start has worked, so OnStop, OnOK and OnDestroy have nothing to stop after
    // a failed one.
    recording_ = true;
    ++generation_;
    // An image take blocks any further Start in this dialog; a disc take makes OnOK offer to close
    // the session.
    if (image)
        imageTakeDone_ = true;
    else
        recordedOnDisc_ = true;
    started_ = true;
    clock_->SetColon(true);
    clock_->Layout();
    // No real time equals -1, so the first refresh writes the text even at 00:00.
    lastMinutes_ = lastSeconds_ = -1;
    startTick_ = std::chrono::steady_clock::now();
    // 1000 / 20 gives a refresh every 50 ms.
    v->setTimer(kRefreshTimer, 1000 / kRefreshesPerSecond);
}

void CDlgRecordLiveAudio::OnRefresh() {
    DialogView* v = view();
    if (!v || stopped_.load() || !clock_) return;
    const uint32_t recorded = recorded_.load();
    const int minutes = int(recorded / kBlocksPerMinute);
    const int seconds = int((recorded / kBlocksPerSecond) % 60);
    // The timer fires many times a second, but the text is rewritten only when the displayed
    // second changes.
    if (minutes != lastMinutes_ || seconds != lastSeconds_) {
        lastMinutes_ = minutes;
        lastSeconds_ = seconds;
        v->setText(kStatusText, FormatText(LoadString(IDS_RECORDED_OF), {minutesSecondsOf(recorded), minutesSecondsOf(capacity_)}));
    }
    const uint32_t recordedSeconds = recorded / kBlocksPerSecond;
    // The clock follows the recorded blocks, not the wall time, and advances a second as two
    // half-second steps. If refreshes were late it catches up: with 3 seconds shown and 5
    // recorded, the loop runs twice.
    while (shownSeconds_ < recordedSeconds) {
        SurfaceRect area;
        clock_->OnHalfSecond(area);
        clock_->OnHalfSecond(area);
        RedrawClock(false);
        ++shownSeconds_;
    }
    shownSeconds_ = std::max(shownSeconds_, recordedSeconds);
}

void CDlgRecordLiveAudio::OnStop() {
    if (!recording_) return;  // a Stop posted after this one ran, or nothing runs
    // Cleared before StopRecord, so a Stop that arrives during or after it returns at the check
    // above.
    recording_ = false;
    // While this is set the callback leaves the end display alone. It has to wait until the result
    // of StopRecord is in error_, or a take that failed at its end would be reported as finished.
    inStop_ = true;
    const uint32_t result = recorder_->StopRecord();
    inStop_ = false;
    stopped_ = true;
    // A wave that could not be finished, or a track that could not be
    // closed, is the recording's error when it had none.
    uint32_t none = 0;
    if (result != 0) (void)error_.compare_exchange_strong(none, result);
    endDisplay();
    if (DialogView* v = view()) v->killTimer(kRefreshTimer);
}

void CDlgRecordLiveAudio::endDisplay() {
    // Runs once for each take, whichever of OnStop and the callback gets here first.
    if (endShown_) return;
    endShown_ = true;
    DialogView* v = view();
    if (!v) return;
    v->setEnabled(kStop, false);
    v->setEnabled(IDOK, false);
    v->setText(kStatusText, LoadString(IDS_RECORDING_STOPPED));
    RedrawClock(true);
    v->setEnabled(IDOK, true);
    // A disc can take another recording, a chosen wave file cannot.
    v->setEnabled(kStart, !imageTakeDone_);
    // With an error the text stays at the stopped message and a box gives the reason; the finished
    // text appears only without one.
    if (const uint32_t error = error_.load())
        ShowStatusMessage(error, kNoStatusContext);
    else
        v->setText(kStatusText, LoadString(IDS_RECORDING_FINISHED));
}

void CDlgRecordLiveAudio::closeSession() {
    DialogView* v = view();
    ClosingSessionWindow window;
    // Without a dialog host, or if the window cannot be created, the session is closed all the
    // same, just with no window shown.
    const bool shown = CurrentPorts().dialogs && CurrentPorts().dialogs->createModeless(window);
    if (v) v->setEnabled(IDOK, false);
    // The caller has checked that there is a current recorder. A failure is only logged, and the
    // dialog still closes afterwards.
    if (const uint32_t r = app_.m_currentWriter->CloseSession(0, 0, nullptr))
        LogLine("live audio: closing the session gave " + std::to_string(r));
    if (v) v->setEnabled(IDOK, true);
    if (shown) CurrentPorts().dialogs->destroy(window);
}

void CDlgRecordLiveAudio::OnOK() {
    // The take must end before the session can be closed, and OnStop also brings up its error, if
    // any, before the question below.
    if (recording_) OnStop();
    if (recordedOnDisc_ && app_.m_currentWriter &&
        ShowMessageId(IDS_CLOSE_SESSION_NOW, MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes)
        closeSession();
    started_ = false;
    recordedOnDisc_ = false;
    app_.m_recorderDiscId = -1;
    if (DialogView* v = view()) v->endDialog(IDOK);
}

void CDlgRecordLiveAudio::OnDestroy() {
    // RecordLiveAudio calls this and the destructor calls it again; only the first call does the
    // work.
    if (destroyed_) return;
    destroyed_ = true;
    // The capture thread is joined before this stops being the open dialog.
    if (recording_) OnStop();
    if (DialogView* v = view()) v->killTimer(kRefreshTimer);
    // Clears the pointer only if it still names this dialog, so another dialog that has since
    // registered itself stays registered.
    CDlgRecordLiveAudio* self = this;
    (void)gOpenRecording.compare_exchange_strong(self, nullptr);
    clock_.reset();
}

void CDlgRecordLiveAudio::RedrawClock(bool full) {
    DialogView* v = view();
    DrawSurface* surface = v ? v->surface(kClockPlace) : nullptr;
    // Makes the call harmless before OnInitDialog has created the clock and after OnDestroy has
    // released it.
    if (!surface || !clock_) return;
    // Draw receives the opposite of full.
    clock_->Draw(*surface, !full);
    surface->flush();
}

uint32_t CDlgRecordLiveAudio::LiveRecordCallback(uint16_t code, void*, uint32_t value1, uint32_t) {
    CDlgRecordLiveAudio* d = gOpenRecording.load();
    // With no open dialog there is nowhere to store a status, so 0 is returned.
    if (!d) return 0;
    switch (code) {
        case cdwr::StatusRecordStarted:  // on the user-interface thread
            d->started_ = true;
            d->stopped_ = false;
            break;
        case cdwr::StatusRecordProgress:
            d->recorded_ = value1;
            break;
        case cdwr::StatusRecordStopped:  // on the user-interface thread, within StopRecord
            // Stops OnRefresh from updating the text and the clock. Within OnStop the end display
            // is left to OnStop itself.
            d->stopped_ = true;
            if (!d->inStop_) d->endDisplay();
            break;
        case cdwr::StatusRecordError:
            d->error_ = value1;
            break;
        case cdwr::StatusRecordEnded:
            if (UiHost* ui = CurrentPorts().ui) {
                // Copied now, so the posted Stop belongs to this take: if take 1 ends by itself
                // but the user has stopped it and started take 2 before the post runs, 1 no longer
                // matches 2 and the post is dropped. The pointer is compared first because d may
                // already be destroyed by then.
                const uint32_t generation = d->generation_;
                ui->postToUi([d, generation] {
                    // Dropped when the dialog is gone or another recording runs.
                    if (gOpenRecording.load() == d && d->generation_ == generation) d->OnStop();
                });
            }
            break;
        default:
            break;
    }
    // The recorder gets the stored error back with each status, 0 while there is none.
    return d->error_.load();
}

// --- The Record step ------------------------------------------------------------------------------

void RecordLiveAudio(CBrislexApp& app, const LiveAudioPorts& ports) {
    CDlgLiveAudioNotice notice(ports.soundRecorderSetting);
    if (IsCDPlayerRunning()) return;
    CDriveEx* recorder = app.m_currentWriter;
    if (!recorder) {
        ShowMessageId(IDS_NO_RECORDER_FOUND);
        return;
    }
    const DRIVE_INFO& info = recorder->m_DriveInfo;
    // Either is enough: a recorder without the 1x speed is still accepted if it has underrun
    // protection.
    if (!(info.CdrSpeedMask() & kOneTimesSpeed) && !info.UnderrunProtection()) {
        ShowMessageId(IDS_NO_1X_WRITING);
        return;
    }
    if (RunModal(notice) != IDOK) return;
    const bool image = info.DriveType() == DRIVE_INFO::kImageFileRecorder;
    uint32_t capacity = 0;
    if (image) {
        FileChooser* chooser = CurrentPorts().chooser;
        FileChoice choice;
        choice.save = true;
        choice.defaultExtension = "wav";
        choice.fileName = "MyLiveAudio.wav";
        choice.filterString = IDS_LIVE_WAVE_FILTER;
        choice.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
        const auto path = chooser ? chooser->chooseFile(choice) : std::nullopt;
        // A cancelled choice, or no file chooser at all, ends the step before any application
        // state is changed.
        if (!path) return;
        // Kept in the application because OnStart gives this path to the wave recorder and the end
        // of this function looks for the file there.
        app.m_imagePath = path->string();
        (void)recorder->SetCDImageFileName(app.m_imagePath.c_str());
        if (const uint32_t status = recorder->GetWritableCapacity(&capacity)) {
            ShowStatusMessage(status, kNoStatusContext);
            return;
        }
        // A capacity of 400000 blocks becomes 333000, one of 200000 stays as it is.
        capacity = std::min(capacity, kImageCapacityLimit);
    } else {
        const DISC_SESSION_TRACK_INFO& disc = app.m_recorderDiscInfo;
        if (disc.DiscType() == kDiscTypeDvd) {
            ShowMessageId(IDS_INCOMPATIBLE_DISC);
            return;
        }
        const bool rewritable = disc.StatusValid() && (disc.Status() & kRewritableDiscStatus);
        // A disc already known to have space and not to be rewritable is used without asking;
        // otherwise the user is prompted, and declining ends the step.
        if (disc.FreeBlocks() != 0 && !rewritable) {
            capacity = disc.FreeBlocks();
        } else {
            if (!app.PromptForDisc(recorder, kDiscKindNotRewritable, 1)) return;
            capacity = app.m_recorderDiscInfo.FreeBlocks();
        }
    }
    app.m_writeSpeed = 1;
    app.m_writeMode = kWriteOnly;
    // From here to the end there is no early return, so polling and the recording state are always
    // put back when the dialog returns normally.
    app.EnableDiscPolling(false);
    (void)SetRecordingActive(true);
    {
        CDlgRecordLiveAudio dialog(app, capacity);
        (void)RunModal(dialog);
        // However the modal run ended, a recording still going is stopped here, before the wave
        // file is looked at below.
        dialog.OnDestroy();
    }
    // A dialog closed before anything was recorded leaves no wave to add.
    std::error_code ec;
    if (image && ports.addAudioFile && std::filesystem::is_regular_file(app.m_imagePath, ec))
        ports.addAudioFile(app.m_imagePath);
    (void)SetRecordingActive(false);
    app.EnableDiscPolling(true);
}

}  // namespace brislex
