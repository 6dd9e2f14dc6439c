// The writers' three callbacks, the window's reaction to a status record,
// and status 35: the source disc of a disc track in the middle of a burn.
#include <filesystem>
#include <optional>

#include "brislex/document/app.h"
#include "brislex/document/layout_checks.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/layout_kinds.h"
#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/view_helpers.h"
#include "brislex/recording/record_progress.h"
#include "disclibs/ferrow/drive_list.h"

namespace brislex {

namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// The status codes the callbacks act on.
constexpr uint16_t kCodeInitializing = 1;
constexpr uint16_t kCodeFile = 2;
constexpr uint16_t kCodeTrack = 3;
constexpr uint16_t kCodeVideo = 4;
constexpr uint16_t kCodeWriteData = 5;
constexpr uint16_t kCodeWriteAudio = 6;
constexpr uint16_t kCodeWriteMore = 7;
constexpr uint16_t kCodeWriteToc = 8;
constexpr uint16_t kCodeClosingTrack = 9;
constexpr uint16_t kCodeTrackClosed = 10;
constexpr uint16_t kCodeReadingToCache = 21;
constexpr uint16_t kCodeCancelPoll = 22;
constexpr uint16_t kCodeNeedSourceDisc = 35;
constexpr uint16_t kCodeSpinSources = 40;
constexpr uint16_t kCodeSourceDiscFound = 41;

// Disc kinds the insert-disc callback asks for.
constexpr uint32_t kDiscKindBlank = 1;
constexpr uint32_t kDiscKindBlankOrAppendable = 2;
constexpr uint32_t kDiscKindById = 21;

// The closing-track wait: 120 passes of one second.
constexpr int kClosingTrackPasses = 120;
constexpr std::chrono::milliseconds kSecond{1000};
// The Retry button of Abort/Retry/Ignore.
constexpr int kRetryButton = 1;

// A missing window counts as no cancel, so the burn goes on without one.
uint32_t resultOf(const CDlgRecordProgress* dialog) {
    return dialog && dialog->m_cancel ? kResultCancelled : 0;
}

// The disc serial of a track file while its disc is in, else nothing.
std::optional<uint32_t> serialOfTrackFile(const std::string& path) {
    CCdaFile cda;
    cdaformat_tag info;
    if (cda.GetCdaInfo(path.c_str(), &info) != 0) return std::nullopt;
    return info.discSerial;
}

// Succeeds when a track record can be read at this path, whichever disc it is on. Whether it is
// the right disc is settled afterwards by the serial.
bool sourceFileFound(const std::string& path) {
    return Sonwick_ReadCdaRecord(path.c_str()).has_value();
}

// A tray that stays shut is only logged, since the user can still change the disc by hand; a null
// drive is ignored.
void openTray(CDrive* drive) {
    if (drive && drive->OpenTray(0) != 0) LogLine("recording: the source drive's tray did not open");
}

}  // namespace

// --- The callbacks ---------------------------------------------------------------

uint32_t BurnStatusCallback(uint16_t code, void* item, uint32_t value1, uint32_t value2) {
    // Codes 2, 3 and 4 are handled at once and their result goes back to the writer. Codes 9, 10,
    // 22, 35, 40 and 41 have cases of their own, and the rest are handed to the window as
    // allocated records.
    CDlgRecordProgress* dialog = CurrentProgressDialog();
    switch (code) {
        case kCodeFile:
        case kCodeTrack:
        case kCodeVideo: {
            // A local record is enough because ProcessBurnStatus is done with it before this call
            // returns.
            BurnStatusRecord record{0, code, item, value1, value2};
            if (const uint32_t r = ProcessBurnStatus(&record)) return r;
            break;
        }
        case kCodeClosingTrack:
            // 1 means a track is being closed and 2 that it is closed. awaitClosedTrack watches
            // this field before the source disc is asked for.
            if (dialog) dialog->m_closingTrack = 1;
            break;
        case kCodeTrackClosed:
            if (dialog) dialog->m_closingTrack = 2;
            break;
        case kCodeNeedSourceDisc:
            if (!dialog) return kStatusNoProgressDialog;
            return NeedSourceDisc(*dialog, static_cast<CAudioNode*>(item), value1);
        case kCodeSpinSources:
            if (dialog) dialog->SpinParams().spinSources = value1 != 0 ? 1 : 0;
            break;
        case kCodeSourceDiscFound:
            (void)IsCDPlayerRunning();  // the message is the check's; the answer changes nothing
            break;
        case kCodeCancelPoll:
            if (dialog && dialog->m_cancel) {
                // The recorder is told to stop before the writer learns of the cancel; the outcome
                // of the stop does not alter the answer.
                if (CDriveEx* recorder = dialog->Recorder()) (void)recorder->StopCD(kResultCancelled);
                return kResultCancelled;
            }
            if (dialog) break;
            [[fallthrough]];  // with no window it is posted like any other
        default: {
            if (!dialog) {
                LogLine("recording: status " + std::to_string(code) + " without a progress window");
                break;
            }
            // Allocated because the record is handed on by pointer and must not depend on this
            // call's stack. If that fails, only the display loses a status and the burn goes on.
            BurnStatusRecord* record = AllocateBurnStatusRecord();
            if (!record) {
                LogLine("recording: no memory for status " + std::to_string(code) + "; not shown");
                break;
            }
            record->code = code;
            record->item = item;
            record->done = value1;
            record->total = value2;
            dialog->PostBurnNotify(kBurnNotifyStatus, record);
            break;
        }
    }
    // Looked up again instead of using the pointer from the top, since messages may have been
    // pumped in between and the window may have changed.
    return resultOf(CurrentProgressDialog());
}

// Only passes the request on to the window; the answer is 0 whether or not there was one.
uint32_t BurnNotifyCallback(void* context) {
    if (CDlgRecordProgress* dialog = CurrentProgressDialog())
        dialog->PostBurnNotify(kBurnNotifyStop, context);
    else
        LogLine("recording: a stop request without a progress window");
    return 0;
}

uint32_t InsertDiscCallback() {
    CDlgRecordProgress* dialog = CurrentProgressDialog();
    if (!dialog) return kStatusNoProgressDialog;
    CBrislexDoc& doc = dialog->Layout();
    // The bootable test comes first, so a bootable layout asks for a blank disc even if a session
    // was imported. Otherwise an imported session needs the very disc it came from, found by its
    // id, and any other layout takes a blank or appendable disc.
    uint32_t kind = kDiscKindBlankOrAppendable, id = 1;
    if (doc.m_bootable)
        kind = kDiscKindBlank;
    else if (doc.m_sessionImported)
        kind = kDiscKindById, id = doc.m_importedDiscId;
    return dialog->App().PromptForDisc(dialog->Recorder(), kind, id) ? 0 : kResultCancelled;
}

// --- One status record ---------------------------------------------------------------

uint32_t ProcessBurnStatus(BurnStatusRecord* record) {
    CDlgRecordProgress* dialog = CurrentProgressDialog();
    DialogView* view = dialog ? dialog->view() : nullptr;
    if (!dialog || !record || !view) {
        // An owned record is freed on this path too; otherwise each status that arrives after the
        // window has gone would leak.
        if (record && record->owned) FreeBurnStatusRecord(record);
        return kStatusNoProgressDialog;
    }
    const bool copy = dialog->Layout().m_layoutType == kLayoutCDCopy;
    // Starts a clip only when it differs from the one showing, so that the stream of write
    // statuses does not restart the animation each time.
    auto play = [dialog](int clip) {
        if (dialog->m_currentClip != clip) dialog->PlayAnimation(clip);
    };
    auto text = [view](const std::string& t) { view->setText(IDC_PROGRESS_STATUS, t); };
    switch (record->code) {
        case kCodeInitializing: text(LoadString(IDS_INITIALIZING)); break;
        case kCodeFile:
        case kCodeVideo:
            // The item is read as a file node here and as an audio node for code 3, so the sender
            // must pair code and item correctly.
            if (record->item)
                text(FormatString(IDS_PROCESSING,
                                  {static_cast<CFileNode*>(record->item)->GetFileName()}));
            else
                text(LoadString(IDS_PREPARING_DATA));
            break;
        case kCodeTrack:
            if (record->item)
                text(FormatString(IDS_PROCESSING,
                                  {static_cast<CAudioNode*>(record->item)->GetTrackName()}));
            else
                text(LoadString(IDS_PREPARING_DATA));
            break;
        case kCodeWriteData:
        case kCodeWriteMore:
            play(copy ? IDR_CLIP_COPY_DATA : IDR_CLIP_DATA);
            // The text is set only at the start of a run, when nothing is done yet; later records
            // just move the progress.
            if (record->done == 0) text(LoadString(IDS_WRITING_DATA));
            break;
        case kCodeWriteAudio:
            play(copy ? IDR_CLIP_COPY_AUDIO : IDR_CLIP_AUDIO);
            if (record->done == 0) text(LoadString(IDS_WRITING_DATA));
            break;
        case kCodeWriteToc: text(LoadString(IDS_WRITING_TOC)); break;
        case kCodeReadingToCache: text(LoadString(IDS_READING_TO_CACHE)); break;
        default: break;
    }
    uint32_t result;
    // A record with both numbers 0 carries no progress, so it only lets the window handle its
    // messages and reports a cancel. With 0 done of 5000, the second number is enough to update
    // the display.
    if (record->done != 0 || record->total != 0) {
        dialog->m_writtenSectors = record->done;
        // The layout's size is replaced by the total the writer reports.
        dialog->Layout().m_sizeToWrite = record->total;
        result = dialog->UpdateProgress(record->done, record->total);
    } else {
        dialog->PumpWaitingMessages();
        result = resultOf(dialog);
    }
    // Freed last, after its fields have been read; the item it points to is not freed.
    if (record->owned) FreeBurnStatusRecord(record);
    return result;
}

// --- Status 35 -----------------------------------------------------------------------

namespace {

// Step 2: while a track is being closed, wait up to 120 s; 23 after that.
uint32_t awaitClosedTrack(CDlgRecordProgress& dialog) {
    // Ends as soon as the field leaves 1, and at once when no track is being closed. Messages are
    // pumped on each pass so that the window stays alive.
    for (int pass = 0; pass < kClosingTrackPasses && dialog.m_closingTrack == 1; ++pass) {
        dialog.PumpWaitingMessages();
        dialog.Sleeper().sleepFor(kSecond);
    }
    // Tests the field and not the pass count, so a track closed during the very last second still
    // counts as closed.
    if (dialog.m_closingTrack != 1) return 0;
    ShowMessage(kClosingTrackTimeOut, MsgButtons::Ok, MsgIcon::Error);
    return kStatusClosingTrackTimeOut;
}

// Retry: waits, a second at a time and pumping, until the source file is
// there or the bound has passed; whether it is there.
bool awaitSourceFile(CDlgRecordProgress& dialog, const std::string& source) {
    const auto bound = dialog.Ports().sourceDiscWait;
    std::chrono::milliseconds waited{0};
    while (!sourceFileFound(source)) {
        // Tested after the look for the file, so even a bound of 0 gives one look. With a bound of
        // 2500 ms it looks at 0, 1000, 2000 and 3000 ms and then gives up. Only the sleeps are
        // counted, not the time spent pumping.
        if (waited >= bound) return false;
        dialog.PumpWaitingMessages();
        dialog.Sleeper().sleepFor(kSecond);
        waited += kSecond;
    }
    return true;
}

// Step 4 with value1 1: the track copied into a temporary wave that the
// writer then writes (and removes); the node's source stays.
uint32_t copyTrackToWave(CDlgRecordProgress& dialog, CAudioNode& node, CDrive* drive) {
    CBrislexApp& app = dialog.App();
    // Track 7 gets the name part "T07".
    const std::optional<std::filesystem::path> target = app.PrivateTemp().CreateFile(
        app.GetTempDirString(), FormatPrintf("T%02u", unsigned(node.GetNodeNum())), ".wav");
    if (!target) {
        LogLine("recording: no temporary wave file for track " + std::to_string(node.GetNodeNum()));
        return kStatusNoTempFile;
    }
    const uint32_t status = app.Conversion().ConvertToWave(node, *target);
    if (status != 0) {
        // The partial wave is removed after any failure, and an error in doing so is ignored
        // because the conversion's status matters more.
        std::error_code ec;
        std::filesystem::remove(*target, ec);
        // After a cancel the user chooses: Yes skips this track, anything else stops the rest.
        // Other failures go back unchanged.
        if (status == kResultCancelled)
            return ShowMessage(FormatString(IDS_TRACK_SKIPPED, {node.GetTrackName()}),
                               MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes
                       ? kStatusTrackSkipped
                       : kStatusStopRest;
        return status;
    }
    // Stored only after a successful conversion, so the node never names a file that was just
    // removed.
    node.m_tempWavePath = target->string();
    // The wave now holds the track, so the source disc can come out and the target disc go back
    // before writing goes on.
    openTray(drive);
    ShowMessageId(IDS_TARGET_CD_BACK, MsgButtons::Ok, MsgIcon::Information);
    dialog.Sleeper().sleepFor(kSecond);
    return resultOf(&dialog);
}

}  // namespace

// Waits for a track still being closed before any tray opens, then asks until the right disc is in
// or the user gives up. The track is then read from the disc itself or, when value1 is 1, from a
// temporary wave.
uint32_t NeedSourceDisc(CDlgRecordProgress& dialog, CAudioNode* node, uint32_t value1) {
    if (!node) return kResultCancelled;
    const std::string source = node->GetSourceFileName();
    const char letter = source.empty() ? '\0' : source[0];
    CDrive* drive = CDReader_GetDriveFromDriveLetter(letter);
    if (const uint32_t r = awaitClosedTrack(dialog)) return r;

    const std::string root = std::string(1, letter) + ":\\";
    std::string prefix;
    // Left by the right disc or by an answer other than Retry; each new round opens the tray
    // again.
    for (;;) {
        openTray(drive);
        const MsgResult answer = ShowMessage(
            prefix + FormatString(IDS_INSERT_SOURCE_DISC, {node->GetTrackName(), root}),
            MsgButtons::AbortRetryIgnore, MsgIcon::Information, kRetryButton);
        if (answer == MsgResult::Retry) {
            if (!awaitSourceFile(dialog, source)) {
                prefix.clear();  // asked again, as the first time
                continue;
            }
            const std::optional<uint32_t> serial = serialOfTrackFile(source);
            // The serial read from the track file must equal the one kept in the node. A serial
            // that cannot be read counts as the wrong disc, and the next question then begins by
            // saying so.
            if (serial && *serial == node->m_discSerial) break;
            prefix = LoadString(IDS_NOT_SOURCE_CD);
            continue;
        }
        // Both ways of giving up first ask for the target disc back, because the tray was opened
        // for the source. Ignore skips only this track; any other answer cancels.
        ShowMessageId(IDS_TARGET_CD_BACK, MsgButtons::Ok, MsgIcon::Information);
        return answer == MsgResult::Ignore ? kStatusTrackSkipped : kResultCancelled;
    }
    // Without the copy the source disc stays in the drive, and 0 tells the writer to go on unless
    // a cancel came meanwhile.
    if (value1 != 1) return resultOf(&dialog);
    return copyTrackToWave(dialog, *node, drive);
}

}  // namespace brislex
