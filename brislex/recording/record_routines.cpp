#include "brislex/recording/record_routines.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include <sys/stat.h>

#include "brislex/document/app.h"
#include "brislex/document/layout_checks.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "brislex/document/ui_ports.h"
#include "brislex/document/view_helpers.h"
#include "brislex/recording/audio_conversion.h"
#include "brislex/recording/image_commands.h"
#include "brislex/recording/mpeg_parse_callback.h"
#include "brislex/recording/verify_data.h"
#include "brislex/recording/writer_families.h"
#include "disclibs/vantry/video_writer.h"
#include "disclibs/quillan/quillan.h"
#include "disclibs/quillanex/data_writer.h"
#include "sonwick/sonwick.h"

namespace brislex {

uint32_t QueryRecorderDisc(CDriveEx& recorder, DiscArgs& disc) {
    (void)recorder.ModeSelectTestMode(0);
    disc.discByte = 0;
    if (uint32_t s = recorder.GetNextWritableAddress(&disc.discByte, &disc.discValue)) return s;
    if (uint32_t s = recorder.GetWritableCapacity(&disc.freeBlocks)) return s;
    if (recorder.m_DriveInfo.DriveType() != DRIVE_INFO::kImageFileRecorder) {
        DISC_SESSION_TRACK_INFO info;
        int changed = 0;
        if (uint32_t s = recorder.GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 0))
            return s;
        disc.freeBlocks = info.FreeBlocks();
    }
    return 0;
}

std::string RecordLogTitle(const CBrislexApp& app) {
    return LoadString(IDS_PRODUCT_TITLE) + " " + LoadString(IDS_VERSION) + "  (SKU-" +
           app.m_skuNumber + ")";
}

namespace {

constexpr uint8_t kDataModeMode1 = 1;

// One run of a Record routine from SetRecordingActive(TRUE) on: the state
// the copies loop and the closing steps share.
struct RecordRun {
    CBrislexApp& app;
    CBrislexDoc& doc;
    const RecordPorts& ports;
    CDriveEx& recorder;
    bool imageRecorder = false;
    uint32_t status = 0;
    int firstAttempt = 1;
    bool lastPassTest = true;
    bool report = true;
    bool burnAttempted = false;
    bool overburnAccepted = false;
    DiscArgs disc{1, 1, 0, 0};
    // The writer family that burns and measures; 0: the layout's own.
    uint8_t familyType = 0;
};

// One pass of the run's writer family in the progress window.
uint32_t BurnPass(RecordRun& run, CDlgRecordProgress& dialog, bool test, const DiscArgs& disc) {
    if (run.familyType == 0) return dialog.Burn(test, disc);
    const WriterFamily* family = FindWriterFamily(run.familyType);
    return family ? dialog.RunDriver(*family, test, disc) : kStatusInvalidMode;
}

// Overburn before a copy: asked while not yet accepted in this run; once
// accepted the free blocks are raised for every copy. 0 or 201.
uint32_t CheckOverburn(RecordRun& run) {
    const BrislexSettings& s = run.app.m_settings;
    if (run.imageRecorder || !s.OverburnEnable || run.app.m_writeMethod != kDiscAtOnce) return 0;
    if (run.disc.freeBlocks < run.doc.m_sizeToWrite && !run.overburnAccepted) {
        if (!run.ports.overburn || run.ports.overburn->RunOverburn() != IDOK) return kStatusCancelled;
        run.overburnAccepted = true;
    }
    if (run.overburnAccepted && s.OverburnSectors() > run.disc.freeBlocks)
        run.disc.freeBlocks = s.OverburnSectors();
    return 0;
}

// One pass in the progress window; a failing test pass is retried at the
// next lower speed while the application allows it.
uint32_t RunPass(RecordRun& run, CDlgRecordProgress& dialog, bool test, int firstAttempt) {
    run.lastPassTest = test;
    DiscArgs disc = run.disc;
    disc.firstAttempt = firstAttempt;
    uint32_t status = BurnPass(run, dialog, test, disc);
    while (test && status != 0 && run.app.CanRetryAtLowerSpeed(status)) {
        const int current = int(run.app.m_writeSpeed);
        const int lower = run.recorder.GetNextLowerWriteSpeed(current);
        if (lower < 1 || lower == current) break;
        run.app.m_writeSpeed = uint32_t(lower);
        run.firstAttempt = 0;
        disc.firstAttempt = 0;
        if (DialogView* view = dialog.view()) view->setText(IDC_SPEED_TEXT, std::to_string(lower) + "x");
        (void)run.recorder.OpenCloseTrayToRefreshDiscTOC();
        status = BurnPass(run, dialog, test, disc);
    }
    return status;
}

// The passes of one copy by test mode.
uint32_t RunPasses(RecordRun& run, CDlgRecordProgress& dialog, uint32_t copy) {
    switch (run.app.m_writeMode) {
        case 2:
            if (copy == 0) {
                if (uint32_t s = RunPass(run, dialog, true, run.firstAttempt)) return s;
                (void)run.recorder.OpenCloseTrayToRefreshDiscTOC();
                return RunPass(run, dialog, false, 0);
            }
            return RunPass(run, dialog, false, run.firstAttempt);
        case 3:
            return RunPass(run, dialog, false, run.firstAttempt);
        default:
            return RunPass(run, dialog, true, run.firstAttempt);
    }
}

// What a form adds to the copies loop.
struct CopyHooks {
    bool verify = false;  // verification after each copy
    // Audio: every copy starts as a first attempt.
    bool firstAttemptPerCopy = false;
    // The Insert Disc prompt's kind and identifier before copy `next`.
    // The identifier is the number of the next copy from 0 unless fixed.
    uint32_t nextKind = kDiscKindAnotherCopy;
    std::optional<uint32_t> nextFixedId;
};

void Verify(RecordRun& run) {
    CDlgVerifyData verify(run.doc, run.app);
    DialogHost* host = CurrentPorts().dialogs;
    const bool shown = host && host->createModeless(verify);
    int changed = 0;
    if (run.recorder.GetDiscSessionTrackInfo(&run.app.m_recorderDiscInfo, nullptr, nullptr, changed,
                                             1) == 0) {
        verify.SetDiscInfo(run.app.m_recorderDiscInfo);
        (void)verify.RunVerification();
    }
    if (shown) host->destroy(verify);
}

void RunCopies(RecordRun& run, const CopyHooks& hooks) {
    const uint32_t copies = run.app.m_copies;
    for (uint32_t i = 0; i < copies; ++i) {
        if (hooks.firstAttemptPerCopy)
            run.firstAttempt = i == 0 ? 1 : 0;
        else
            run.firstAttempt = run.firstAttempt && i == 0 ? 1 : 0;
        if ((run.status = QueryRecorderDisc(run.recorder, run.disc)) != 0) return;
        if ((run.status = CheckOverburn(run)) != 0) return;
        CDlgRecordProgress dialog(run.app, run.doc, int(i) + 1, run.ports.progress);
        if (!dialog.Create()) {
            run.status = 1;
            return;
        }
        run.burnAttempted = true;
        run.status = RunPasses(run, dialog, i);
        dialog.DestroyWindow();
        if (run.status != 0) return;
        if (hooks.verify) Verify(run);
        if (copies >= 2 && i < copies - 1) {
            (void)run.recorder.OpenTray(1);
            InsertDiscPort* insert = run.app.m_checkPorts.insertDisc;
            if (!insert || insert->RunInsertDisc(&run.recorder, hooks.nextKind,
                                                 hooks.nextFixedId.value_or(i + 1)) != IDOK)
                return;
        }
    }
}


// The disc a data layout wants: kind and identifier.
std::pair<uint32_t, uint32_t> DataDiscWanted(const CBrislexDoc& doc) {
    if (doc.m_bootable) return {kDiscKindBlank, 1};
    if (doc.m_sessionImported) return {kDiscKindThatDisc, doc.m_importedDiscId};
    return {kDiscKindBlankOrAppendable, 1};
}

// The save-file dialog of an image file and the image recorder's fixed
// parameters; false on cancel.
bool ChooseImageFile(CBrislexApp& app, CDriveEx& recorder, const char* fileName) {
    FileChooser* chooser = CurrentPorts().chooser;
    if (!chooser) return false;
    FileChoice choice;
    choice.save = true;
    choice.defaultExtension = "qzd";
    choice.fileName = fileName;
    choice.filterString = IDS_IMAGE_FILE_FILTER;
    choice.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    const auto path = chooser->chooseFile(choice);
    if (!path) return false;
    app.m_imagePath = path->string();
    (void)recorder.SetCDImageFileName(app.m_imagePath.c_str());
    app.m_writeSpeed = 255;
    app.m_writeMode = 3;
    app.m_copies = 1;
    app.m_closeDisc = 1;
    app.m_leaveSessionOpen = 0;
    app.m_writeCdText = 1;
    app.m_writeMethod = kDiscAtOnce;
    return true;
}

}  // namespace

bool AskWriteCd(CBrislexApp& app, CBrislexDoc& doc, const RecordPorts& ports, bool sameDrive,
                bool takeCdText) {
    WriteCdRequest request{app.m_writeSpeed, app.m_writeMode, app.m_copies, sameDrive};
    const WriteCdChoice choice =
        ports.writeCd ? ports.writeCd->RunWriteCd(request) : WriteCdChoice{};
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
    if (choice.result != IDOK) return false;
    app.EnableDiscPolling(false);
    app.m_writeSpeed = choice.speed;
    app.m_writeMode = choice.writeMode;
    app.m_copies = choice.copies;
    app.m_closeDisc = choice.closeDisc;
    app.m_leaveSessionOpen = choice.leaveSessionOpen;
    if (takeCdText) app.m_writeCdText = choice.writeCdText;
    if (choice.smartDecision) {
        int close = int(app.m_closeDisc);
        doc.SelectWriteMethod(&app.m_writeMethod, &close);
        app.m_closeDisc = uint32_t(close);
    } else {
        app.m_writeMethod = choice.writeMethod;
    }
    return true;
}

namespace {

// The first steps both routines share: a layout, a recorder, and no CD
// player holding the drives.
// The Video CD form checks the recorder first. The conversion of tracks
// read from a CD is plugged in for the layout check and the writers.
enum class CheckOrder { DocumentFirst, RecorderFirst };
bool ReadyToRecord(CBrislexApp& app, const CBrislexDoc* doc,
                   CheckOrder order = CheckOrder::DocumentFirst) {
    if (order == CheckOrder::RecorderFirst && !app.m_currentWriter) {
        ShowMessageId(IDS_NO_RECORDER);
        return false;
    }
    if (!doc) {
        ShowMessageId(IDS_NO_LAYOUT_OPEN);
        return false;
    }
    if (!app.m_currentWriter) {
        ShowMessageId(IDS_NO_RECORDER);
        return false;
    }
    if (IsCDPlayerRunning()) return false;
    PlugInAudioConversion(app);
    return true;
}

// The source-speed check over the whole size to write, before the copies
// of every form but the Data CD form: the layout's own measurement with
// MeasurePercentage. A lower speed chosen clears the first-attempt flag
// where the form says so.
void CheckSourceSpeed(RecordRun& run, bool clearFirstAttempt) {
    CBrislexApp& app = run.app;
    if (run.imageRecorder ||
        !ShouldMeasureSourceSpeed(app.m_settings, &run.recorder, app.m_writeMode,
                                  run.doc.m_sizeToWrite))
        return;
    if ((run.status = QueryRecorderDisc(run.recorder, run.disc)) != 0) return;
    if ((run.status = CheckOverburn(run)) != 0) return;
    SourceSpeedPlan plan;
    plan.writeMode = app.m_writeMode;
    plan.sectors = run.doc.m_sizeToWrite;
    plan.speed = int(app.m_writeSpeed);
    const DiscArgs disc = run.disc;
    CBrislexDoc& doc = run.doc;
    const uint8_t type = run.familyType ? run.familyType : doc.m_layoutType;
    const SourceSpeedOutcome out = DecideSourceSpeed(
        app, &run.recorder, plan,
        [&doc, disc, type](CDlgSourceSpeedMeasure& w, int percentage, uint32_t* kbs) {
            return w.MeasureLayoutAs(type, doc, disc, kbs, percentage);
        },
        run.ports.sourceSpeed);
    switch (out.next) {
        case SourceSpeedNext::Write:
        case SourceSpeedNext::ThroughImage:
            app.m_writeSpeed = uint32_t(out.speed);
            if (clearFirstAttempt) run.firstAttempt = 0;
            break;
        case SourceSpeedNext::EndWithoutReport:
            run.report = false;
            break;
        case SourceSpeedNext::EndWithResult:
            run.status = out.result;
            break;
    }
}

}  // namespace

RecordOutcome RecordDataCD(CBrislexApp& app, CBrislexDoc* docPtr, const RecordPorts& ports) {
    // 1-3: the document, the recorder, the player, the title.
    if (!ReadyToRecord(app, docPtr)) return {};
    CBrislexDoc& doc = *docPtr;
    CDriveEx& recorder = *app.m_currentWriter;
    const std::string title = RecordLogTitle(app);
    // 4: the emptiness check.
    if (doc.m_root.GetChildListPtr()->IsEmpty()) {
        ShowMessageId(IDS_LAYOUT_EMPTY);
        return {};
    }
    doc.m_sizeToWrite = doc.m_dataSize;
    const bool image = recorder.m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
    const auto wanted = DataDiscWanted(doc);
    if (image) {
        // 5: the image file.
        if (doc.m_sessionImported) {
            ShowMessageId(IDS_NO_IMAGE_MULTISESSION);
            return {};
        }
        if (!ChooseImageFile(app, recorder, "MyDataCD.qzd")) return {};
    } else {
        // 6-7: the disc and its data mode.
        app.m_sourceOnRecorder = doc.HasSourcesOnRecorder() ? 1 : 0;
        if (!app.m_sourceOnRecorder && !app.PromptForDisc(&recorder, wanted.first, wanted.second))
            return {};
        if (!doc.CheckDataModeAgainstDisc()) return {};
    }
    RecordRun run{app, doc, ports, recorder, image};
    // 8: the boot image, or the offer to continue the disc's session.
    bool prepared = true;
    if (doc.m_bootable) {
        if ((run.status = doc.PrepareBootFloppyImage()) != 0) prepared = false;
    } else if (!image) {
        doc.ImportPreviousSession();
    }
    bool active = false;
    if (prepared) {
        // 9: the Write CD dialog.
        if (!image) {
            if (!AskWriteCd(app, doc, ports)) return {};
            const auto again = DataDiscWanted(doc);
            if (!app.m_sourceOnRecorder && !app.PromptForDisc(&recorder, again.first, again.second))
                return {};
        }
        // 10-13.
        (void)SetRecordingActive(true);
        active = true;
        run.status = doc.ValidateLayout();
        if (run.status == 0 && doc.m_root.GetChildListPtr()->IsEmpty()) {
            ShowMessageId(IDS_LAYOUT_EMPTY);
            run.report = false;
        }
        const BrislexSettings& s = app.m_settings;
        if (run.status == 0 && run.report)
            run.status = CDWriter_DataCDInit(
                &doc.m_volume, s.SmallFileSizeKB * 1024, int(s.CopyFromRemovable),
                s.UseLogFile ? s.LogFileName.c_str() : nullptr, s.UseLogFile ? title.c_str() : nullptr,
                reinterpret_cast<char*>(app.m_writeBuffer1), reinterpret_cast<char*>(app.m_writeBuffer2),
                app.m_bufferSize);
        // 14: the source speed.
        if (run.status == 0 && run.report && !image) {
            const uint32_t newData = doc.m_sizeToWrite >= doc.m_previousSessionsSize
                                         ? doc.m_sizeToWrite - doc.m_previousSessionsSize
                                         : doc.m_sizeToWrite;
            if (ShouldMeasureSourceSpeed(s, &recorder, app.m_writeMode, newData)) {
                run.status = QueryRecorderDisc(recorder, run.disc);
                if (run.status == 0) run.status = CheckOverburn(run);
                if (run.status == 0) {
                    SourceSpeedPlan plan;
                    plan.writeMode = app.m_writeMode;
                    plan.sectors = newData;
                    plan.dataCdNewData = true;
                    plan.speed = int(app.m_writeSpeed);
                    const DiscArgs disc = run.disc;
                    const SourceSpeedOutcome out = DecideSourceSpeed(
                        app, &recorder, plan,
                        [&doc, disc](CDlgSourceSpeedMeasure& w, int percentage, uint32_t* kbs) {
                            return w.MeasureLayout(doc, disc, kbs, percentage);
                        },
                        ports.sourceSpeed);
                    switch (out.next) {
                        case SourceSpeedNext::Write:
                        case SourceSpeedNext::ThroughImage:
                            app.m_writeSpeed = uint32_t(out.speed);
                            run.firstAttempt = 0;
                            break;
                        case SourceSpeedNext::EndWithoutReport:
                            run.report = false;
                            break;
                        case SourceSpeedNext::EndWithResult:
                            run.status = out.result;
                            break;
                    }
                }
            }
        }
        // 15: the copies.
        if (run.status == 0 && run.report) {
            CopyHooks hooks;
            hooks.verify = !image && s.VerifyDataAfterBurn && app.m_writeMode != 1 &&
                           !app.m_sourceOnRecorder;
            if (doc.m_bootable) {
                hooks.nextKind = kDiscKindBlank;
            } else if (doc.m_sessionImported) {
                hooks.nextKind = kDiscKindThatDisc;
                hooks.nextFixedId = doc.m_importedDiscId;
            }
            RunCopies(run, hooks);
        }
    }
    // 16: the closing steps.
    if (app.m_settings.EjectDiscAfterBurn && run.burnAttempted) (void)recorder.OpenTray(1);
    (void)CDWriter_DataCDDeinit();
    if (doc.m_bootable && !doc.m_bootImagePath.empty()) {
        std::error_code ec;
        std::filesystem::remove(doc.m_bootImagePath, ec);
        doc.m_bootImagePath.clear();
    }
    if (active) (void)SetRecordingActive(false);
    app.EnableDiscPolling(true);
    if (run.report)
        ReportRecordingResult(run.status, run.lastPassTest ? kReportAfterTest : kReportAfterWrite);
    return {run.status, run.report};
}

namespace {

// Whether `path` lies in `folder` (both made absolute, without . and ..).
bool LiesUnder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical(path, ec);
    const auto f = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

// A recorder takes no track shorter than 300 blocks: such a track is named
// when Step 2 starts, before an image file or a disc is asked for. True
// when one was named.
bool ShortTrackNamed(const CBrislexDoc& doc) {
    constexpr uint32_t kShortestTrack = 300;
    constexpr uint32_t kTrackTooSmall = 300;
    for (const CAudioNode* track : doc.m_audioList.Nodes()) {
        if (!track || track->GetSectors() >= kShortestTrack) continue;
        ShowMessage(LoadString(IDS_TRACK) + " " + std::to_string(track->GetNodeNum()) + ": " +
                    std::string(track->GetTrackName()) + "\n" + GetStatusMessage(kTrackTooSmall, kContextNone));
        return true;
    }
    return false;
}

}  // namespace

uint64_t AudioTempSpaceNeeded(const CBrislexApp& app, const CBrislexDoc& doc) {
    const CDrive* recorder = app.m_currentWriter;
    if (!recorder) return 0;
    uint32_t largest = 0;
    bool any = false;
    for (const CAudioNode* track : doc.m_audioList.Nodes()) {
        const std::string source = track->GetSourceFileName();
        if (!LiesUnder(source, recorder->Folder()) &&
            !SourceNamesDrive(source, recorder->DriveLetter()))
            continue;
        any = true;
        largest = std::max(largest, track->GetSectors());
    }
    if (!any) return 0;
    uint64_t needed = uint64_t(largest) * 2352 + 1048576;
    struct stat temp {}, root {};
    if (::stat(app.GetTempDirString().c_str(), &temp) == 0 && ::stat("/", &root) == 0 &&
        temp.st_dev == root.st_dev)
        needed += 10485760;
    return needed;
}

RecordOutcome RecordAudioCD(CBrislexApp& app, CBrislexDoc* docPtr, const RecordPorts& ports) {
    // 1: the document, the recorder, the player, the title.
    if (!ReadyToRecord(app, docPtr)) return {};
    CBrislexDoc& doc = *docPtr;
    CDriveEx& recorder = *app.m_currentWriter;
    const std::string title = RecordLogTitle(app);
    // 2: the emptiness check.
    doc.m_sizeToWrite = doc.m_audioList.GetTotalSectors();
    if (doc.m_sizeToWrite == 0) {
        ShowMessageId(IDS_AUDIO_LAYOUT_EMPTY);
        return {};
    }
    if (ShortTrackNamed(doc)) return {};
    const bool image = recorder.m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
    RecordRun run{app, doc, ports, recorder, image};
    // 3: recording from here; the refusals below end without a report.
    (void)SetRecordingActive(true);
    auto endQuietly = [&app]() -> RecordOutcome {
        (void)SetRecordingActive(false);
        app.EnableDiscPolling(true);
        return {};
    };
    run.status = doc.ValidateLayout();
    bool writerStarted = false;
    if (run.status == 0) {
        if (image) {
            // 4: the image file.
            if (!ChooseImageFile(app, recorder, "MyAudioCD.qzd")) return endQuietly();
        } else {
            // 5: the disc.
            if (!app.PromptForDisc(&recorder, kDiscKindBlankOrAppendable, 1)) return endQuietly();
            if (app.m_recorderDiscInfo.DiscType() == kDiscTypeDvd) {
                ShowMessageId(IDS_INCOMPATIBLE_DISC);
                return endQuietly();
            }
            if (recorder.IsCdrwDiscPresent() &&
                ShowMessageId(IDS_CDRW_FOR_AUDIO, platform::ports::MsgButtons::YesNo) !=
                    platform::ports::MsgResult::Yes)
                return endQuietly();
            if (!doc.CheckDiscForAudioSession()) return endQuietly();
            if (!AskWriteCd(app, doc, ports)) return endQuietly();
            if (!app.PromptForDisc(&recorder,
                                   app.m_writeCdText ? kDiscKindBlank : kDiscKindBlankOrAppendable, 1))
                return endQuietly();
        }
        // 6: the size again, after the check.
        doc.m_sizeToWrite = doc.m_audioList.GetTotalSectors();
        if (doc.m_sizeToWrite == 0) {
            ShowMessageId(IDS_AUDIO_LAYOUT_EMPTY);
            run.report = false;
        }
        // 7: room for the waves of tracks read from the recorder.
        if (run.report) {
            if (const uint64_t needed = AudioTempSpaceNeeded(app, doc)) {
                const std::filesystem::path temp = app.GetTempDirString();
                const auto& free = app.m_checkPorts.freeSpace;
                const uint64_t room = free ? free(temp) : MyGetDiskFreeSpace(temp.c_str());
                if (room < needed) {
                    ShowMessageId(IDS_NO_TEMP_SPACE, platform::ports::MsgButtons::Ok,
                                  platform::ports::MsgIcon::Error);
                    return endQuietly();
                }
            }
        }
        // 8: the writer.
        const BrislexSettings& s = app.m_settings;
        if (run.report) {
            std::string log = s.LogFileName;
            std::string logTitle = title;
            run.status = CDWriter_AudioCDInit(s.UseLogFile ? log.data() : nullptr,
                                              s.UseLogFile ? logTitle.data() : nullptr,
                                              reinterpret_cast<char*>(app.m_writeBuffer1),
                                              reinterpret_cast<char*>(app.m_writeBuffer2),
                                              app.m_bufferSize);
            writerStarted = true;
        }
        // 9: the source speed over the whole size.
        if (run.status == 0 && run.report) CheckSourceSpeed(run, false);
        // 10: the copies.
        if (run.status == 0 && run.report) {
            CopyHooks hooks;
            hooks.firstAttemptPerCopy = true;
            hooks.nextKind = app.m_writeCdText ? kDiscKindAnotherBlank : kDiscKindAnotherCopy;
            RunCopies(run, hooks);
        }
    }
    // 11: the closing steps.
    if (app.m_settings.EjectDiscAfterBurn && run.burnAttempted) (void)recorder.OpenTray(1);
    for (CAudioNode* track : doc.m_audioList.Nodes()) {
        if (!track) break;
        if (track->m_tempWavePath.empty()) continue;
        std::error_code ec;
        std::filesystem::remove(std::string(track->m_tempWavePath), ec);
        track->m_tempWavePath.clear();
    }
    if (writerStarted) (void)CDWriter_AudioCDDeinit();
    (void)SetRecordingActive(false);
    app.EnableDiscPolling(true);
    if (run.report)
        ReportRecordingResult(run.status, run.lastPassTest ? kReportAfterTest : kReportAfterWrite);
    return {run.status, run.report};
}

// --- The forms after the Audio CD form ------------------------------------------------

namespace {

using WriterInit = uint32_t (*)(const _CDVolumeInfo*, uint32_t, int, const char*, const char*,
                                char*, char*, uint32_t);
using WriterDeinit = uint32_t (*)();

// The writer's log and its title: both null unless UseLogFile is on.
struct WriterLog {
    WriterLog(const CBrislexApp& app, std::string productTitle)
        : on(app.m_settings.UseLogFile != 0),
          file(app.m_settings.LogFileName),
          title(std::move(productTitle)) {}
    const char* File() const { return on ? file.c_str() : nullptr; }
    const char* Title() const { return on ? title.c_str() : nullptr; }
    bool on;
    std::string file;
    std::string title;
};

// The Write CD dialog between two prompts for a blank disc; a DVD is
// refused (844) unless the layout may go onto one. False on a refusal or
// a cancel.
bool PromptBlankAndWriteCd(RecordRun& run, bool takeCdText, bool dvdAccepted) {
    CBrislexApp& app = run.app;
    if (!app.PromptForDisc(&run.recorder, kDiscKindBlank, 1)) return false;
    if (app.m_recorderDiscInfo.DiscType() == kDiscTypeDvd && !dvdAccepted) {
        ShowMessageId(IDS_INCOMPATIBLE_DISC);
        return false;
    }
    if (!AskWriteCd(app, run.doc, run.ports, false, takeCdText)) return false;
    return app.PromptForDisc(&run.recorder, kDiscKindBlank, 1);
}

// The save-file dialog of an image file and the waiting events after it.
bool ChooseImageFileAndPump(RecordRun& run, const char* fileName, uint8_t writeMethod) {
    if (!ChooseImageFile(run.app, run.recorder, fileName)) return false;
    run.app.m_writeMethod = writeMethod;
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
    return true;
}

// The closing steps: eject after a burn, the writer's Deinit once its Init
// ran, recording inactive, polling on, and the report unless switched off.
RecordOutcome CloseRecord(RecordRun& run, bool active, bool writerStarted, WriterDeinit deinit) {
    if (run.app.m_settings.EjectDiscAfterBurn && run.burnAttempted) (void)run.recorder.OpenTray(1);
    if (writerStarted) (void)deinit();
    if (active) (void)SetRecordingActive(false);
    run.app.EnableDiscPolling(true);
    if (run.report)
        ReportRecordingResult(run.status, run.lastPassTest ? kReportAfterTest : kReportAfterWrite);
    return {run.status, run.report};
}

// A refusal or cancel after recording was marked active: no report.
RecordOutcome EndQuietly(CBrislexApp& app) {
    (void)SetRecordingActive(false);
    app.EnableDiscPolling(true);
    return {};
}

// What the Mixed-Mode and CD Extra forms differ in.
struct TwoPartForm {
    const char* imageName;
    uint8_t imageWriteMethod;
    bool refuseImportedOnImage;
    bool takeCdText;
    WriterInit init;
    WriterDeinit deinit;
    bool clearFirstAttemptAfterMeasure;
    bool firstAttemptPerCopy;
};

// Whether a part of a two-part layout is empty (212 or 211 shown).
bool PartEmpty(CBrislexDoc& doc) {
    if (doc.m_root.GetChildListPtr()->IsEmpty()) {
        ShowMessageId(IDS_LAYOUT_EMPTY);
        return true;
    }
    if (doc.m_audioList.GetTotalSectors() == 0) {
        ShowMessageId(IDS_AUDIO_LAYOUT_EMPTY);
        return true;
    }
    return false;
}

RecordOutcome RecordTwoParts(CBrislexApp& app, CBrislexDoc* docPtr, const RecordPorts& ports,
                             const TwoPartForm& form) {
    // 1: the document, the recorder, the player, the title.
    if (!ReadyToRecord(app, docPtr)) return {};
    CBrislexDoc& doc = *docPtr;
    CDriveEx& recorder = *app.m_currentWriter;
    const WriterLog log(app, RecordLogTitle(app));
    // 2-3: the size and both parts.
    doc.m_sizeToWrite = doc.m_audioList.GetTotalSectors() + doc.m_dataSize;
    if (PartEmpty(doc) || ShortTrackNamed(doc)) return {};
    const bool image = recorder.m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
    RecordRun run{app, doc, ports, recorder, image};
    // 4: recording from here; the layout check.
    (void)SetRecordingActive(true);
    run.status = doc.ValidateLayout();
    bool writerStarted = false;
    if (run.status == 0) {
        // 5-7: the image file or the disc; refusals end without a report.
        if (image) {
            if (form.refuseImportedOnImage && doc.m_sessionImported) {
                ShowMessageId(IDS_NO_IMAGE_MULTISESSION);
                return EndQuietly(app);
            }
            if (!ChooseImageFileAndPump(run, form.imageName, form.imageWriteMethod))
                return EndQuietly(app);
        } else if (!PromptBlankAndWriteCd(run, form.takeCdText, false)) {
            return EndQuietly(app);
        }
        // 8: both parts again, after the check.
        doc.m_sizeToWrite = doc.m_audioList.GetTotalSectors() + doc.m_dataSize;
        if (PartEmpty(doc)) run.report = false;
        // 9: the writer.
        const BrislexSettings& s = app.m_settings;
        if (run.report) {
            run.status = form.init(&doc.m_volume, s.SmallFileSizeKB * 1024,
                                   int(s.CopyFromRemovable), log.File(), log.Title(),
                                   reinterpret_cast<char*>(app.m_writeBuffer1),
                                   reinterpret_cast<char*>(app.m_writeBuffer2), app.m_bufferSize);
            writerStarted = true;
        }
        // 10: the source speed.
        if (run.status == 0 && run.report) CheckSourceSpeed(run, form.clearFirstAttemptAfterMeasure);
        // 11: the copies, verified on a real recorder.
        if (run.status == 0 && run.report) {
            CopyHooks hooks;
            hooks.verify = !image && s.VerifyDataAfterBurn && app.m_writeMode != 1;
            hooks.firstAttemptPerCopy = form.firstAttemptPerCopy;
            hooks.nextKind = kDiscKindAnotherBlank;
            RunCopies(run, hooks);
        }
    }
    // 12
    return CloseRecord(run, true, writerStarted, form.deinit);
}

}  // namespace

RecordOutcome RecordMixedModeCD(CBrislexApp& app, CBrislexDoc* doc, const RecordPorts& ports) {
    const TwoPartForm form{"MyMixedMode.qzd", kDiscAtOnce,          true, false,
                           &CDWriter_MixedModeCDInit, &CDWriter_MixedModeCDDeinit, true, false};
    return RecordTwoParts(app, doc, ports, form);
}

RecordOutcome RecordCDExtra(CBrislexApp& app, CBrislexDoc* doc, const RecordPorts& ports) {
    const TwoPartForm form{"MyCDExtra.qzd",       kSessionAtOnce,         false, true,
                           &CDWriter_CDExtraInit, &CDWriter_CDExtraDeinit, false, true};
    return RecordTwoParts(app, doc, ports, form);
}

std::string MpegCheckWarning(uint32_t status, const std::string& path) {
    auto withPath = [&path](uint32_t id) {
        return FormatPrintf("%s: %s", path.c_str(), LoadString(id).c_str());
    };
    switch (status) {
        case kMpegCannotOpen:
            return FormatPrintf(LoadString(IDS_CANNOT_OPEN_FILE).c_str(), path.c_str());
        case kMpegInvalidFormat:
            return withPath(IDS_INVALID_MPEG);
        case kMpegBadStartCode:
            return withPath(IDS_BAD_START_CODE);
        case kMpegBadPackHeader:
            return withPath(IDS_BAD_PACK_HEADER);
        default:
            return LoadString(IDS_UNKNOWN_ERROR);
    }
}

namespace {

// Step 7 of the Video CD routine: every item parsed again in list order
// with the Verifying file format window; 0 or the first item's status
// (warned of unless cancelled).
uint32_t CheckMpegItems(CBrislexDoc& doc) {
    for (size_t i = 0; i < doc.m_videoList.GetCount(); ++i) {
        const CVideoNode* item = doc.m_videoList.NodeAt(i);
        if (!item) continue;
        const std::string path = item->GetSourceFileName();
        tagVIDEO_FILE_INFO info;
        const uint32_t status = ParseMpegFile(path.c_str(), &MpegValidateCallback, &info);
        EndMpegParseWindow();
        if (status == 0) continue;
        if (status != kStatusCancelled)
            ShowMessage(MpegCheckWarning(status, path), platform::ports::MsgButtons::Ok,
                        platform::ports::MsgIcon::Warning);
        return status;
    }
    return 0;
}

}  // namespace

RecordOutcome RecordVideoCD(CBrislexApp& app, CBrislexDoc* docPtr, const RecordPorts& ports) {
    // 1: the recorder before the document, the player, the title.
    if (!ReadyToRecord(app, docPtr, CheckOrder::RecorderFirst)) return {};
    CBrislexDoc& doc = *docPtr;
    CDriveEx& recorder = *app.m_currentWriter;
    const WriterLog log(app, RecordLogTitle(app));
    // 2: the size.
    doc.m_sizeToWrite = uint32_t(doc.m_videoList.GetTotalSectors());
    if (doc.m_sizeToWrite == 0) {
        ShowMessageId(IDS_VIDEO_LAYOUT_EMPTY);
        return {};
    }
    const bool image = recorder.m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
    RecordRun run{app, doc, ports, recorder, image};
    // 3-5: the image file or the disc; refusals end without a report.
    if (image) {
        if (doc.m_sessionImported) {
            ShowMessageId(IDS_NO_IMAGE_MULTISESSION);
            return {};
        }
        if (!ChooseImageFileAndPump(run, "MyVCD.qzd", kDiscAtOnce)) return {};
    } else if (!PromptBlankAndWriteCd(run, true, false)) {
        app.EnableDiscPolling(true);
        return {};
    }
    // 6: recording from here; the layout check.
    (void)SetRecordingActive(true);
    run.status = doc.ValidateLayout();
    // 7: every item's MPEG check.
    if (run.status == 0) run.status = CheckMpegItems(doc);
    // 8: the size again.
    if (run.status == 0) {
        doc.m_sizeToWrite = uint32_t(doc.m_videoList.GetTotalSectors());
        if (doc.m_sizeToWrite == 0) {
            ShowMessageId(IDS_VIDEO_LAYOUT_EMPTY);
            run.report = false;
        }
    }
    // 9: the writer.
    bool writerStarted = false;
    if (run.status == 0 && run.report) {
        run.status = CDWriter_VideoCDInit(&doc.m_album, &doc.m_volume, log.File(), log.Title(),
                                          reinterpret_cast<char*>(app.m_writeBuffer1),
                                          reinterpret_cast<char*>(app.m_writeBuffer2),
                                          app.m_bufferSize);
        writerStarted = true;
    }
    // 10-11: the source speed and the copies, not verified.
    if (run.status == 0 && run.report) CheckSourceSpeed(run, true);
    if (run.status == 0 && run.report) {
        CopyHooks hooks;
        hooks.nextKind = kDiscKindAnotherBlank;
        RunCopies(run, hooks);
    }
    // 12
    return CloseRecord(run, true, writerStarted, &CDWriter_VideoCDDeinit);
}

RecordOutcome RecordCustomCD(CBrislexApp& app, CBrislexDoc* docPtr, const RecordPorts& ports) {
    // 1: the document before the recorder, the player, the title.
    if (!ReadyToRecord(app, docPtr)) return {};
    CBrislexDoc& doc = *docPtr;
    CDriveEx& recorder = *app.m_currentWriter;
    const WriterLog log(app, RecordLogTitle(app));
    // 2: the tracks.
    if (doc.m_customList.IsEmpty()) {
        ShowMessageId(IDS_TRACK_LAYOUT_EMPTY);
        return {};
    }
    const bool image = recorder.m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
    RecordRun run{app, doc, ports, recorder, image};
    // 3-4: the image file or the disc (a DVD only for a DVD layout).
    if (image) {
        if (!ChooseImageFileAndPump(run, "MyCustomCD.qzd", kDiscAtOnce)) return {};
    } else if (!PromptBlankAndWriteCd(run, true, doc.m_dataMode == kDataModeDvdLayout)) {
        app.EnableDiscPolling(true);
        return {};
    }
    // 5: recording from here; the layout check.
    (void)SetRecordingActive(true);
    run.status = doc.ValidateLayout();
    // 6: the tracks again and the size.
    if (run.status == 0) {
        if (doc.m_customList.IsEmpty()) {
            ShowMessageId(IDS_TRACK_LAYOUT_EMPTY);
            run.report = false;
        } else {
            doc.m_sizeToWrite = uint32_t(doc.m_customList.GetTotalSectors());
        }
    }
    // 7: the writer.
    bool writerStarted = false;
    if (run.status == 0 && run.report) {
        run.status = CDWriter_CustomCDInit(int(app.m_settings.CopyFromRemovable), log.File(),
                                           log.Title(), reinterpret_cast<char*>(app.m_writeBuffer1),
                                           reinterpret_cast<char*>(app.m_writeBuffer2),
                                           app.m_bufferSize);
        writerStarted = true;
    }
    // 8-9: the source speed and the copies, each on a blank disc.
    if (run.status == 0 && run.report) CheckSourceSpeed(run, true);
    if (run.status == 0 && run.report) {
        CopyHooks hooks;
        hooks.nextKind = kDiscKindBlank;
        RunCopies(run, hooks);
    }
    // 10
    return CloseRecord(run, true, writerStarted, &CDWriter_CustomCDDeinit);
}

// --- Create CD from an image file ----------------------------------------------------

namespace {

// Empties the custom track list when the command ends, and gives the
// layout its data mode back.
class CustomTrackScope {
  public:
    explicit CustomTrackScope(CBrislexDoc& doc) : doc_(doc), dataMode_(doc.m_dataMode) {}
    ~CustomTrackScope() {
        if (tracksUsed_) {
            while (!doc_.m_customList.IsEmpty())
                doc_.RemoveCustomTrack(doc_.m_customList.NodeAt(0));
            doc_.m_customList.RemoveFreeAll();
        }
        doc_.m_dataMode = dataMode_;
    }
    CustomTrackScope(const CustomTrackScope&) = delete;
    CustomTrackScope& operator=(const CustomTrackScope&) = delete;
    void TracksUsed() { tracksUsed_ = true; }

  private:
    CBrislexDoc& doc_;
    uint8_t dataMode_;
    bool tracksUsed_ = false;
};

// The open chooser of an image file; nullopt on cancel or when the file
// is gone.
std::optional<std::filesystem::path> ChooseImageToRecord() {
    FileChooser* chooser = CurrentPorts().chooser;
    if (!chooser) return std::nullopt;
    FileChoice choice;
    choice.defaultExtension = "iso";
    choice.filterString = IDS_ISO_FILE_FILTER;
    choice.flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    const auto path = chooser->chooseFile(choice);
    std::error_code ec;
    if (!path || !std::filesystem::exists(*path, ec)) return std::nullopt;
    return path;
}

}  // namespace

RecordOutcome CreateCDFromImage(CBrislexApp& app, CBrislexDoc& doc, const RecordPorts& ports) {
    // 1-3: the data mode kept, the player, the image file.
    CustomTrackScope scope(doc);
    if (IsCDPlayerRunning()) return {};
    const auto path = ChooseImageToRecord();
    if (!path) return {};
    // 4: the image as the only custom track.
    scope.TracksUsed();
    doc.m_customList.RemoveFreeAll();
    WIN32_FIND_DATAA data;
    if (!platform::findfile::FillFindData(path->c_str(), &data) ||
        !doc.AddCustomTrack(&data, path->c_str()))
        return {};
    // 5-6: the title and the recorder.
    const WriterLog log(app, RecordLogTitle(app));
    if (!app.m_currentWriter) {
        ShowMessageId(IDS_NO_RECORDER);
        return {};
    }
    CDriveEx& recorder = *app.m_currentWriter;
    // 7-10: a blank disc, the Write CD dialog, the blank disc again.
    if (!app.PromptForDisc(&recorder, kDiscKindBlank, 1)) return {};
    if (!AskWriteCd(app, doc, ports)) return {};
    if (!app.PromptForDisc(&recorder, kDiscKindBlank, 1)) {
        app.EnableDiscPolling(true);
        return {};
    }
    // 11-12: the size, data mode 1, the writer.
    const bool image = recorder.m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
    RecordRun run{app, doc, ports, recorder, image};
    run.familyType = kLayoutCustom;
    doc.m_sizeToWrite = uint32_t(doc.m_customList.GetTotalSectors());
    doc.m_dataMode = kDataModeMode1;
    run.status = CDWriter_CustomCDInit(int(app.m_settings.CopyFromRemovable), log.File(),
                                       log.Title(), reinterpret_cast<char*>(app.m_writeBuffer1),
                                       reinterpret_cast<char*>(app.m_writeBuffer2),
                                       app.m_bufferSize);
    bool active = false;
    if (run.status == 0) {
        // 13: recording from here; the source speed.
        (void)SetRecordingActive(true);
        active = true;
        CheckSourceSpeed(run, true);
        // 14: the copies, each on a blank disc.
        if (run.status == 0 && run.report) {
            CopyHooks hooks;
            hooks.nextKind = kDiscKindBlank;
            RunCopies(run, hooks);
        }
    }
    // 15-16 (the track list and the data mode when the scope ends).
    return CloseRecord(run, active, true, &CDWriter_CustomCDDeinit);
}

}  // namespace brislex
