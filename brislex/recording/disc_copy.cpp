/*
 * Copies a disc or an image file to a recorder, or a disc to a new image file. CopyCD settles
 * source and target and calls CopyCDFromDisc or CopyCDFromImageFile. Both carry a CopyRun through
 * their steps: a step that fails or is cancelled marks the run, later steps are skipped once
 * going() is false, and FinishCopyRun cleans up and reports. Write speed, method, mode, number of
 * copies and image path live in the application object, where one step sets them and later ones
 * read them, so the order of the steps matters.
 */
#include "brislex/recording/disc_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "brislex/document/app.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "brislex/document/ui_ports.h"
#include "brislex/document/view_helpers.h"
#include "brislex/recording/copy_to_image.h"
#include "brislex/recording/copy_writers.h"
#include "brislex/recording/source_speed.h"
#include "disclibs/brindle/brindle.h"
#include "disclibs/brindle/session_log.h"
#include "disclibs/discimage/block_arithmetic.h"
#include "disclibs/discimage/image_file.h"
#include "platform/files/save_file.h"

namespace brislex {

namespace {

namespace fs = std::filesystem;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

constexpr uint8_t kCopyDataTrackControl = 0x04;
constexpr uint8_t kCopySessionCdI = 0x10;
constexpr uint8_t kCopySessionXa = 0x20;
constexpr uint8_t kCopyDataMode2 = 2;
// Two cue entries of 8 bytes per track, and the lead-in and lead-out.
constexpr size_t kCueBytesPerTrack = 16;
constexpr uint32_t kCopyMethodTrackAtOnce = 0;
constexpr uint32_t kCopyMethodDiscAtOnce = 3;
constexpr uint32_t kCopyMethodSessionAtOnce = 4;
constexpr uint32_t kCopyWriteModeTest = 1;
constexpr uint32_t kCopyWriteModeTestAndWrite = 2;
constexpr uint32_t kCopyWriteModeWrite = 3;
constexpr uint32_t kImageRecorderSpeed = 255;
// The first button of a Yes/No box is Yes; the second, No.
constexpr int kDefaultNo = 1;

// One run of the engine: what its steps share.
struct CopyRun {
    CBrislexApp& app;
    CBrislexDoc& doc;
    const RecordPorts& ports;
    CDriveEx& recorder;
    bool imageRecorder = false;
    bool fromImage = false;
    std::string sourceImage;
    CD_IMAGE_HEADER header;
    // A copy of the reader's disc information, so that correcting the track ends for the run-out
    // leaves the application's own record as it was. A run from an image file leaves it unfilled
    // and uses the header instead.
    DISC_SESSION_TRACK_INFO working;
    uint32_t size = 0;
    bool sameDrive = false;
    bool measure = false;
    uint32_t measuredKBs = 0;
    // 0 means nothing has failed so far; another value makes going() false and is what the final
    // report shows.
    uint32_t status = 0;
    // False ends the run without a message, as after a cancelled dialog. The status stays 0 in
    // that case, so the two have to be looked at together.
    bool report = true;
    // Tells the final report whether the last pass was a test or a real write.
    bool tested = false;
    // Set once the copy loop is entered, even if the first copy then fails; without it the disc is
    // not ejected at the end.
    bool copied = false;
    bool overburnShown = false;
    // The run may change CDCopyToHDD in the application's settings to steer itself. FinishCopyRun
    // puts this value back, so a path that leaves without it would change the user's setting.
    uint32_t savedCopyToHdd = 0;
    int log = kNoLog;
    uint8_t* cue = nullptr;
    size_t cueBytes = 0;
    // Empty until the image really exists on disk; SettleTempImage does nothing while it is empty.
    fs::path tempImage;

    CopyRun(CBrislexApp& a, CBrislexDoc& d, const RecordPorts& p, CDriveEx& r)
        : app(a), doc(d), ports(p), recorder(r) {
        imageRecorder = r.m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
        savedCopyToHdd = a.m_settings.CDCopyToHDD;
    }
    // A single drive cannot hold the source and the blank at once, so copying within one drive
    // goes through an image whatever the setting says. The answer can change during the run, when
    // DecideDiscSpeed switches the setting on.
    bool throughImage() const { return app.m_settings.CDCopyToHDD || sameDrive; }
    void end(uint32_t s) { status = s; }
    void endQuietly() { report = false; }
    bool going() const { return status == 0 && report; }
};

// --- The capacity check ----------------------------------------------------------

// The target disc's free blocks against the size, with the Overburn
// dialog (once per run) and question 297. Ends the run with 201 or
// without a report; otherwise sets the application's capacity.
void CheckCopyCapacity(CopyRun& run) {
    const BrislexSettings& s = run.app.m_settings;
    uint32_t capacity = run.app.m_recorderDiscInfo.FreeBlocks();
    // Overburning is offered only for disc-at-once. With 333000 free blocks, a size of 340000 and
    // an overburn limit of 345000, the capacity becomes 345000 and the question below is not
    // asked; with a limit of 336000 it still is.
    if (s.OverburnEnable && run.app.m_writeMethod == kCopyMethodDiscAtOnce && capacity < run.size) {
        if (!run.overburnShown) {
            run.overburnShown = true;
            if (!run.ports.overburn || run.ports.overburn->RunOverburn() != IDOK) {
                run.end(kStatusCancelled);
                return;
            }
        }
        capacity = std::max(capacity, s.OverburnSectors());
    }
    run.app.m_targetCapacity = capacity;
    if (capacity < run.size && ShowMessage(LoadString(IDS_COPY_MAY_NOT_FIT), MsgButtons::YesNo,
                                           MsgIcon::Warning, kDefaultNo) != MsgResult::Yes)
        run.endQuietly();
}

// --- The copy log ------------------------------------------------------------------

const char* copySessionFormatText(const DISC_SESSION_TRACK_INFO& info, size_t session) {
    switch (info.SessionFormat(session)) {
        case kCopySessionCdI:
            return "CD-I\r\n";
        case kCopySessionXa:
            return "CD-ROM XA\r\n";
        case 0: {
            // Format 0 covers both audio and plain data sessions, so the control bits of the first
            // track decide. A first track of 0 is tested before 1 is subtracted, since there is
            // then no entry to look at.
            const uint8_t first = info.SessionFirstTrack(session);
            const bool data = first && (info.TrackControl(first - 1u) & kCopyDataTrackControl);
            return data ? "CD-ROM\r\n" : "CD-DA\r\n";
        }
        default:
            return "Unknown\r\n";
    }
}

const char* copyImageKindText(uint16_t kind) {
    switch (kind) {
        case CD_IMAGE_SESSION_ENTRY::kCdDa:
            return "CD-DA\r\n";
        case CD_IMAGE_SESSION_ENTRY::kCdRom:
            return "CD-ROM\r\n";
        case CD_IMAGE_SESSION_ENTRY::kCdRomXa:
            return "CD-ROM XA\r\n";
        case CD_IMAGE_SESSION_ENTRY::kCdI:
            return "CD-I\r\n";
        default:
            return "Unknown\r\n";
    }
}

const char* copyImageModeText(uint16_t mode) {
    switch (mode) {
        case CD_IMAGE_TRACK_RECORD::kAudio:
            return "Audio; ";
        case CD_IMAGE_TRACK_RECORD::kMode1:
            return "Mode 1; ";
        case CD_IMAGE_TRACK_RECORD::kMode2Form1:
            return "Mode 2 Form 1; ";
        case CD_IMAGE_TRACK_RECORD::kMode2Form2:
            return "Mode 2 Form 2; ";
        case CD_IMAGE_TRACK_RECORD::kMode2Mixed:
            return "Mode 2 Form 1 or Form 2; ";
        default:
            return "";
    }
}

std::string copyTrackLine(uint32_t lba, uint32_t pregap, uint32_t length, uint32_t blockSize) {
    return "LBA = " + std::to_string(lba) + "; PreGap = " + std::to_string(pregap) +
           "; Length = " + std::to_string(length) + "; Block Size = " + std::to_string(blockSize) +
           "\r\n";
}

void logDiscSource(int log, const DISC_SESSION_TRACK_INFO& info) {
    for (size_t s = 0; s < info.LastSession(); ++s) {
        brindle::LogText(log, "Session " + std::to_string(info.SessionNumber(s)) + ": ");
        brindle::LogText(log, copySessionFormatText(info, s));
        // Track numbers count from 1 and the entries from 0. A session whose first track is 0
        // lists nothing.
        for (uint32_t t = info.SessionFirstTrack(s); t && t <= info.SessionLastTrack(s); ++t) {
            const size_t e = t - 1;
            std::string line = "Track " + std::to_string(info.TrackNumber(e)) + ": ";
            if (info.TrackControl(e) & kCopyDataTrackControl)
                line += info.TrackMode(e) == kCopyDataMode2 ? "Mode 2; " : "Mode 1; ";
            else
                line += "Audio; ";
            brindle::LogText(log,
                             line + copyTrackLine(info.TrackStart(e), info.TrackPregap(e),
                                                  info.TrackLength(e), info.TrackBlockSize(e)));
        }
    }
}

void logImageSource(int log, const CD_IMAGE_HEADER& header) {
    using Session = CD_IMAGE_SESSION_ENTRY;
    using Track = CD_IMAGE_TRACK_RECORD;
    // The counts come out of a file, so both loops also stop at the size of the header's tables,
    // whatever the counts say.
    for (size_t s = 0; s < header.SessionCount() && s < CD_IMAGE_HEADER::kMaxSessions; ++s) {
        brindle::LogText(log, "Session " + std::to_string(s + 1) + ": ");
        brindle::LogText(log, copyImageKindText(header.SessionU16(s, Session::kKind)));
        const uint32_t first = header.SessionU16(s, Session::kFirstTrack);
        const uint32_t count = header.SessionU16(s, Session::kTrackCount);
        for (uint32_t t = first; t && t < first + count && t <= CD_IMAGE_HEADER::kMaxTracks; ++t) {
            const size_t r = t - 1;
            const uint32_t blockSize = header.TrackU32(r, Track::kBlockSize);
            // The length in blocks is derived from the byte count: 2352000 bytes in blocks of 2352
            // are 1000. A block size of 0 gives length 0 instead of a division by zero.
            const uint32_t length =
                blockSize ? header.TrackU32(r, Track::kByteCount) / blockSize : 0;
            brindle::LogText(
                log, "Track " + std::to_string(t) + ": " +
                         copyImageModeText(header.TrackU16(r, Track::kMode)) +
                         copyTrackLine(header.TrackU32(r, Track::kStart),
                                       header.TrackU16(r, Track::kPregap), length, blockSize));
        }
    }
}

std::string letterOf(const CDrive& drive) {
    const char letter = drive.DriveLetter();
    return std::string(1, letter ? letter : ' ');
}

// The copy log's lines before the copies (only with UseLogFile).
void OpenCopyLog(CopyRun& run) {
    const BrislexSettings& s = run.app.m_settings;
    if (!s.UseLogFile) return;
    run.log = CreateLogFile(s.LogFileName.c_str(), RecordLogTitle(run.app).c_str());
    // A log that cannot be opened does not stop the copy: run.log stays kNoLog, and the writers
    // are handed that value.
    if (run.log == kNoLog) {
        LogLine("disc copy: the copy log could not be opened");
        return;
    }
    const int log = run.log;
    brindle::LogText(log, "\r\nSource CD Information:\r\n");
    brindle::LogText(log, "Total Blocks (Disc Size) = " + std::to_string(run.size) + "\r\n");
    if (run.fromImage) {
        logImageSource(log, run.header);
    } else {
        logDiscSource(log, run.working);
        if (CDrive* reader = run.app.m_currentReader) {
            brindle::LogAnsi(log, "\r\nCD-Reader: " + reader->m_DriveInfo.Name() + " (" +
                                      letterOf(*reader) + ":)\r\n");
            brindle::LogAnsi(log, "Firmware Version: " + reader->m_DriveInfo.Firmware() + "\r\n");
            int maximum = 0, current = 0;
            (void)reader->GetReadSpeed(&maximum, &current);
            brindle::LogText(log, "Read Speed: Maximum = " + std::to_string(maximum) +
                                      "x, Current = " + std::to_string(current) + "x\r\n");
        }
    }
    // The rate stays 0 in this line when the setting is on but no measurement was taken in this
    // run.
    if (s.MeasureSourceSpeed)
        brindle::LogText(log,
                         FormatPrintf("\r\nSource Speed Measurement: %d%%, %lu KB/sec. (%.1fx)\r\n",
                                      int(s.MeasurePercentage), (unsigned long)run.measuredKBs,
                                      double(run.measuredKBs) / kKBsPerSpeedFactor));
    const DRIVE_INFO& info = run.recorder.m_DriveInfo;
    if (run.imageRecorder) {
        brindle::LogAnsi(log, "\r\nCD-Recorder: " + info.Name() + "\r\n");
        brindle::LogText(log, "CD Image File: " + run.app.m_imagePath + "\r\n");
        return;
    }
    brindle::LogAnsi(log,
                     "\r\nCD-Recorder: " + info.Name() + " (" + letterOf(run.recorder) + ":)\r\n");
    brindle::LogAnsi(log, "Firmware Version: " + info.Firmware() + "\r\n");
    brindle::LogText(log, brindle::WriteMethodLine(run.app.m_writeMethod));
    brindle::LogText(
        log, std::string("Close Disc: ") + brindle::YesNo(int(run.app.m_closeDisc)) + "\r\n");
    brindle::LogText(log, std::string("Leave Session Open: ") +
                              brindle::YesNo(int(run.app.m_leaveSessionOpen)) + "\r\n");
}

// --- The cue buffer ----------------------------------------------------------------

void AllocateCueBuffer(CopyRun& run, size_t tracks) {
    // Only disc-at-once and session-at-once get a cue sheet; for other methods run.cue stays null
    // and FreeCueBuffer has nothing to do.
    const uint8_t method = run.app.m_writeMethod;
    if (method != kCopyMethodDiscAtOnce && method != kCopyMethodSessionAtOnce) return;
    // The extra unit is for the lead-in and lead-out: 12 tracks take 13 x 16 = 208 bytes.
    run.cueBytes = (tracks + 1) * kCueBytesPerTrack;
    run.cue = static_cast<uint8_t*>(run.app.LockedMemory().Allocate(run.cueBytes));
    if (!run.cue) {
        run.cueBytes = 0;
        run.end(kStatusCueBufferMissing);
        return;
    }
    // The document only borrows the buffer. The run owns it and gives it back in FreeCueBuffer.
    run.doc.m_cueSheet = run.cue;
    run.doc.m_cueSheetLength = 0;
}

void FreeCueBuffer(CopyRun& run) {
    if (!run.cue) return;
    // The pointer must not stay behind in the document: the next run calls delete[] on it, while
    // this block came from LockedMemory and has already gone back there.
    if (run.doc.m_cueSheet == run.cue) run.doc.m_cueSheet = nullptr;
    run.doc.m_cueSheetLength = 0;
    run.app.LockedMemory().Free(run.cue, run.cueBytes);
    run.cue = nullptr;
}

// --- The copies ----------------------------------------------------------------------

uint32_t NextWritableResult(CDriveEx& recorder) {
    uint8_t discByte = 0;
    uint32_t address = 0;
    // Only the result code counts here; the address itself is dropped.
    return recorder.GetNextWritableAddress(&discByte, &address);
}

uint32_t RunCopyWriter(CopyRun& run, CDlgRecordProgress& dialog, bool test) {
    // Tested first because CDCopyToHDD may be on as well, and m_imagePath is not the source of
    // such a run.
    if (run.fromImage) return CopyCDFromImage(dialog, run.sourceImage, test, run.log);
    if (run.throughImage()) return CopyCDFromImage(dialog, run.app.m_imagePath, test, run.log);
    return CopyCDOnTheFly(dialog, &run.working, test, run.log);
}

// A test pass with its lower-speed retries. A full retry (a disc's first
// copy in test and write) also turns the test mode off and asks the next
// writable address again.
uint32_t RunCopyTestPass(CopyRun& run, CDlgRecordProgress& dialog, bool fullRetry) {
    uint32_t status = RunCopyWriter(run, dialog, true);
    while (status != 0 && run.app.CanRetryAtLowerSpeed(status)) {
        const int current = int(run.app.m_writeSpeed);
        const int lower = run.recorder.GetNextLowerWriteSpeed(current);
        // Gives up when the drive has no lower speed; a drive that answers with the same speed
        // would otherwise keep the loop going for ever.
        if (lower < 1 || lower == current) break;
        // The lower speed stays set after the test, so the real write and later copies use it too.
        run.app.m_writeSpeed = uint32_t(lower);
        if (DialogView* v = dialog.view()) v->setText(IDC_SPEED_TEXT, std::to_string(lower) + "x");
        (void)run.recorder.OpenCloseTrayToRefreshDiscTOC();
        if (fullRetry) {
            (void)run.recorder.ModeSelectTestMode(0);
            (void)NextWritableResult(run.recorder);
        }
        status = RunCopyWriter(run, dialog, true);
    }
    // Set after a failed test as well, so that its error is reported as that of a test.
    run.tested = true;
    return status;
}

// The passes of copy `i`; false ends the copies (the status says why).
bool RunOneCopy(CopyRun& run, CDlgRecordProgress& dialog, uint32_t i) {
    (void)run.recorder.ModeSelectTestMode(0);
    const uint32_t nextWritable = NextWritableResult(run.recorder);
    switch (run.app.m_writeMode) {
        case kCopyWriteModeTestAndWrite:
            // Only the first copy is tested; the later ones go straight to writing.
            if (i == 0) {
                const uint32_t s = RunCopyTestPass(run, dialog, !run.fromImage);
                run.status = s;
                // A test that ends with kStatusDiscFull does not stop the copy: the real write
                // below is still tried, and its result replaces this one.
                if (s == 0)
                    (void)run.recorder.OpenCloseTrayToRefreshDiscTOC();
                else if (s != kStatusDiscFull)
                    return false;
            } else if (nextWritable != 0 && nextWritable != kStatusDiscFull) {
                // Without a test, the answer about the next writable address is the check on the
                // new disc. Here too kStatusDiscFull is let through.
                run.status = nextWritable;
                return false;
            }
            run.status = RunCopyWriter(run, dialog, false);
            // From here the report speaks of a write. A failed test has returned above and keeps
            // the flag set.
            run.tested = false;
            return run.status == 0;
        case kCopyWriteModeTest:
            run.status = RunCopyTestPass(run, dialog, false);
            return run.status == 0;
        default:
            run.status = RunCopyWriter(run, dialog, false);
            return run.status == 0;
    }
}

void RunDiscCopies(CopyRun& run) {
    const uint32_t copies = run.app.m_copies;
    for (uint32_t i = 0; i < copies; ++i) {
        run.copied = true;
        CDlgRecordProgress dialog(run.app, run.doc, int(i) + 1, run.ports.progress);
        if (!dialog.Create()) {
            run.end(kStatusCueBufferMissing);
            return;
        }
        const bool goOn = RunOneCopy(run, dialog, i);
        // Closed before the next disc is asked for; each copy gets its own window with its own
        // number.
        dialog.DestroyWindow();
        if (!goOn) return;
        // Discs are changed between copies only: with three copies the tray opens here after the
        // first and the second.
        if (i + 1 < copies) {
            (void)run.recorder.OpenTray(1);
            InsertDiscPort* insert = run.app.m_checkPorts.insertDisc;
            // Cancelling here drops the remaining copies but is no failure. RunOneCopy returned
            // true, so the status is 0 and the run is reported as done.
            if (!insert ||
                insert->RunInsertDisc(&run.recorder, kDiscKindAnotherBlank, i + 1) != IDOK)
                return;
        }
    }
}

// --- Steps shared by both halves ------------------------------------------------------

// The Write CD dialog and its parameters; false on Cancel.
bool AskCopyParameters(CopyRun& run) {
    return AskWriteCd(run.app, run.doc, run.ports, run.sameDrive);
}

// The image file's read rate with factor 1.5 and without the image option.
void DecideImageSpeed(CopyRun& run, const std::string& path) {
    SourceSpeedPlan plan;
    plan.writeMode = run.app.m_writeMode;
    plan.sectors = run.size;
    plan.source = SourceKind::CopyFromImage;
    plan.speed = int(run.app.m_writeSpeed);
    const SourceSpeedOutcome out = DecideSourceSpeed(
        run.app, &run.recorder, plan,
        [&path](CDlgSourceSpeedMeasure& w, int percentage, uint32_t* kbs) {
            return w.MeasureImageFile(path, kbs, percentage);
        },
        run.ports.sourceSpeed);
    if (out.measured) run.measuredKBs = out.measuredKBs;
    // Both answers simply write at the chosen speed, since the source already is an image and
    // there is no other road to switch to.
    switch (out.next) {
        case SourceSpeedNext::Write:
        case SourceSpeedNext::ThroughImage:
            run.app.m_writeSpeed = uint32_t(out.speed);
            break;
        case SourceSpeedNext::EndWithoutReport:
            run.endQuietly();
            break;
        case SourceSpeedNext::EndWithResult:
            run.end(out.result);
            break;
    }
}

// --- Keeping the temporary image ----------------------------------------------------------

int renameFile(const DiscCopyFiles& files, const fs::path& from, const fs::path& to) {
    // A rename given by the caller takes the place of the system's; it too must return 0 or an
    // errno value, because the caller looks for EXDEV.
    if (files.rename) return files.rename(from, to);
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Copies `from` to `to` through a temporary file in the target folder:
// 0 or the errno of the failure.
int copyThroughSaveFile(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    // Falls back to EIO when errno is 0, so that a failure is never returned as success.
    if (!in) return errno ? errno : EIO;
    platform::files::SaveFile out(to, 0600);
    auto failed = [&out] { return out.error() ? out.error().value() : EIO; };
    if (!out.open()) return failed();
    std::vector<char> buffer(size_t(1) << 20);
    while (in) {
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes still count, so gcount decides what is written. An image of 2.5 MiB is written as
        // 1, 1 and 0.5 MiB.
        in.read(buffer.data(), std::streamsize(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0 && !out.write(buffer.data(), size_t(got))) return failed();
    }
    // Reaching the end also sets the fail bit, so only bad() tells a real read error. It has to be
    // checked before commit, or a truncated image would pass for a complete one.
    if (in.bad()) return EIO;
    return out.commit() ? 0 : failed();
}

void removeImage(const fs::path& image) {
    std::error_code ec;
    fs::remove(image, ec);
    if (ec) LogLine("disc copy: the temporary image " + image.string() + " stays: " + ec.message());
}

// Step 13: the temporary image after the run.
void SettleTempImage(const CopyRun& run, const DiscCopyFiles& files) {
    std::error_code ec;
    if (run.tempImage.empty() || !fs::exists(run.tempImage, ec)) return;
    // After an error the image goes without a question. A run ended quietly after the image was
    // made has status 0, so there the user is asked as after a finished copy.
    if (run.status != 0 ||
        ShowMessageId(IDS_SAVE_COPY_IMAGE, MsgButtons::YesNo) != MsgResult::Yes) {
        removeImage(run.tempImage);
        return;
    }
    FileChooser* chooser = CurrentPorts().chooser;
    FileChoice choice;
    choice.save = true;
    choice.defaultExtension = "qzd";
    // The name the image would have had in the temporary folder: the
    // private folder goes when the program ends.
    choice.fileName = (fs::path(run.app.GetTempDirString()) / kTempCopyImageName).string();
    choice.filterString = IDS_IMAGE_FILE_FILTER;
    choice.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    // Without a chooser the answer counts as a cancel, and the image is removed.
    const auto target = chooser ? chooser->chooseFile(choice) : std::nullopt;
    if (!target) {
        removeImage(run.tempImage);
        return;
    }
    int err = renameFile(files, run.tempImage, *target);
    // A rename cannot cross file systems, and EXDEV says so. The data is then copied, and the
    // temporary image is removed only once the copy has succeeded.
    if (err == EXDEV) {
        err = copyThroughSaveFile(run.tempImage, *target);
        if (err == 0) removeImage(run.tempImage);
    }
    if (err == 0) return;
    // On failure the temporary image is left in place, and the log names its path so that the user
    // can still fetch it.
    LogLine("disc copy: the image could not be saved as " + target->string() + " (" +
            std::error_code(err, std::generic_category()).message() + "); it is kept at " +
            run.tempImage.string());
    ShowStatusMessage(kStatusImageFileError, 0);
}

// Step 12 and 13: the end of every run.
RecordOutcome FinishCopyRun(CopyRun& run, const DiscCopyFiles& files, bool openTrayWait) {
    CBrislexApp& app = run.app;
    if (app.m_settings.EjectDiscAfterBurn && run.copied)
        (void)run.recorder.OpenTray(openTrayWait ? 1 : 0);
    // The document's pointer into the buffer is cleared here too, so no writer may still be at
    // work.
    FreeCueBuffer(run);
    if (run.log != kNoLog) (void)CloseLogFile(run.log);
    run.log = kNoLog;
    // Must come after the last use of throughImage(), which reads this setting.
    app.m_settings.CDCopyToHDD = run.savedCopyToHdd;
    app.EnableDiscPolling(true);
    if (run.report)
        ReportRecordingResult(run.status, run.tested ? kReportAfterTest : kReportAfterWrite);
    // The run is passed as const: a failure to save the image shows its own message but does not
    // change the result returned below.
    SettleTempImage(run, files);
    return {run.status, run.report};
}

// --- CopyCDFromDisc's steps ---------------------------------------------------------------

// Step 3: the image-file recorder's parameters and capacity.
void PrepareImageRecorder(CopyRun& run) {
    CBrislexApp& app = run.app;
    (void)run.recorder.SetCDImageFileName(app.m_imagePath.c_str());
    // These fixed parameters stand in for the Write CD dialog, which is not shown when the target
    // is an image file.
    app.m_writeSpeed = kImageRecorderSpeed;
    app.m_writeMode = kCopyWriteModeWrite;
    app.m_copies = 1;
    app.m_closeDisc = 1;
    app.m_leaveSessionOpen = 0;
    app.m_writeCdText = 1;
    app.m_writeMethod = kCopyMethodTrackAtOnce;
    uint32_t capacity = 0;
    if (uint32_t s = run.recorder.GetWritableCapacity(&capacity)) return run.end(s);
    app.m_targetCapacity = capacity;
    // Stricter than the check for a disc: room for exactly the size is refused here, while
    // CheckCopyCapacity accepts it.
    if (capacity <= run.size) return run.end(kStatusImageRecorderTooSmall);
    // The target is itself an image, so the copy is made directly and not through a second,
    // temporary one. FinishCopyRun restores the setting.
    app.m_settings.CDCopyToHDD = 0;
}

// Steps 4 and 5: the target disc of a recorder.
void PrepareRecorder(CopyRun& run) {
    CBrislexApp& app = run.app;
    run.sameDrive = run.recorder.IsTheSamePhysicalDrive(app.m_currentReader) != 0;
    app.m_sourceOnRecorder = run.sameDrive ? 1 : 0;
    if (!run.sameDrive && !app.PromptForDisc(&run.recorder, kDiscKindBlank, 1))
        return run.endQuietly();
    if (!AskCopyParameters(run)) return run.endQuietly();
    // The drive still holds the source disc. Asking for the blank and checking its capacity wait
    // until PrepareCopyRoad has made the image.
    if (run.sameDrive) return;
    // Asked again because the disc may have been changed while the dialog was open.
    if (!app.PromptForDisc(&run.recorder, kDiscKindBlank, 1)) return run.endQuietly();
    int changed = 0;
    // CheckCopyCapacity takes the free blocks from this record, so it has to be read from the
    // blank first.
    if (uint32_t s = run.recorder.GetDiscSessionTrackInfo(&app.m_recorderDiscInfo, nullptr, nullptr,
                                                          changed, 1))
        return run.end(s);
    if (run.working.DiscType() == kCopyDiscTypeDvd &&
        app.m_recorderDiscInfo.DiscType() != kCopyDiscTypeDvd)
        return run.end(kStatusIncompatibleMedia);
    CheckCopyCapacity(run);
}

// Step 6: the source check, measuring when the rule allows it.
void CheckSourceDisc(CopyRun& run) {
    CBrislexApp& app = run.app;
    const BrislexSettings& s = app.m_settings;
    // The reading rate matters only to a copy on the fly; a copy through an image is measured
    // later, from the image file.
    run.measure = ShouldMeasureSourceSpeed(s, &run.recorder, app.m_writeMode, run.size) &&
                  !s.CDCopyToHDD && !run.sameDrive;
    CDlgSourceSpeedMeasure window(app, run.ports.sourceSpeed);
    // A missing window is only logged; the check itself still runs.
    if (!window.Create()) LogLine("disc copy: no window for the source check");
    const uint32_t r = window.MeasureSourceDisc(app.m_currentReader, &run.working, true, false,
                                                run.measure, &run.measuredKBs);
    window.DestroyWindow();
    if (r != 0) run.end(r);
}

// Step 8b: the decision on the rate measured in step 6.
void DecideDiscSpeed(CopyRun& run) {
    CBrislexApp& app = run.app;
    SourceSpeedPlan plan;
    plan.writeMode = app.m_writeMode;
    plan.sectors = run.size;
    plan.source = SourceKind::CopyFromDrive;
    plan.speed = int(app.m_writeSpeed);
    plan.measuredKBs = run.measuredKBs;
    // No measuring function is passed, because CheckSourceDisc has already taken the rate while
    // reading the source.
    const SourceSpeedOutcome out =
        DecideSourceSpeed(app, &run.recorder, plan, {}, run.ports.sourceSpeed);
    switch (out.next) {
        case SourceSpeedNext::Write:
            app.m_writeSpeed = uint32_t(out.speed);
            break;
        case SourceSpeedNext::ThroughImage:
            // From here on throughImage() is true, so PrepareCopyRoad goes on to make the image
            // and RunCopyWriter reads from it.
            app.m_settings.CDCopyToHDD = 1;
            break;
        case SourceSpeedNext::EndWithoutReport:
            run.endQuietly();
            break;
        case SourceSpeedNext::EndWithResult:
            run.end(out.result);
            break;
    }
}

// Step 8c: the temporary image, in the process's private folder.
void MakeTempImage(CopyRun& run) {
    CBrislexApp& app = run.app;
    const auto folder = app.PrivateTemp().Folder(app.GetTempDirString());
    if (!folder) {
        LogLine("disc copy: no private temporary folder");
        return run.end(kStatusImageFileError);
    }
    const fs::path path = *folder / kTempCopyImageName;
    // RunCopyWriter and the speed measurement find the image through this path.
    app.m_imagePath = path.string();
    const uint32_t s = CopyCDToImageFile(app, &run.working, app.m_currentReader, path);
    std::error_code ec;
    // Recorded before the result is looked at, so that a partly written image is also removed at
    // the end of the run.
    if (fs::exists(path, ec)) run.tempImage = path;
    if (s) run.end(s);
}

// Step 8: everything between the source check and the copies.
void PrepareCopyRoad(CopyRun& run) {
    CBrislexApp& app = run.app;
    const BrislexSettings& s = app.m_settings;
    // b: the decision comes before the run-out correction of a copy on
    // the fly, since choosing the image leaves the copy without it.
    if (run.measure) DecideDiscSpeed(run);
    if (!run.going()) return;
    // a
    if (app.m_writeMethod == kCopyMethodTrackAtOnce && !run.throughImage())
        AdjustTrackEndsForRunOut(&run.working, run.recorder.m_DriveInfo.ChipsetId());
    // A copy on the fly is ready at this point; the steps below serve the road through an image.
    if (!run.throughImage()) return;
    // c
    MakeTempImage(run);
    if (!run.going()) return;
    // d
    if (run.sameDrive) {
        // The image is complete, so the source can leave the drive. The checks that
        // PrepareRecorder skipped for a single drive follow now.
        if (!app.PromptForDisc(&run.recorder, kDiscKindBlank, 1)) return run.endQuietly();
        int changed = 0;
        if (uint32_t r = run.recorder.GetDiscSessionTrackInfo(&app.m_recorderDiscInfo, nullptr,
                                                              nullptr, changed, 1))
            return run.end(r);
        CheckCopyCapacity(run);
        if (!run.going()) return;
    }
    // e
    if (s.MeasureSourceSpeed) DecideImageSpeed(run, app.m_imagePath);
}

}  // namespace

RecordOutcome CopyCDFromDisc(CBrislexApp& app, CBrislexDoc& doc, const RecordPorts& ports,
                             const DiscCopyFiles& files) {
    // 1-2
    if (!app.m_currentWriter) {
        ShowMessageId(IDS_NO_RECORDER);
        return {};
    }
    // Drops a sheet left by an earlier recording, which is expected to come from new[].
    // AllocateCueBuffer later sets the pointer again for the methods that need it.
    delete[] doc.m_cueSheet;
    doc.m_cueSheet = nullptr;
    doc.m_cueSheetLength = 0;
    if (!app.m_currentReader || app.m_readerDiscInfo.UsedBlocks() == 0) {
        ShowMessageId(IDS_INSERT_SOURCE_CD);
        // The early returns up to here have changed no setting and hold no buffer, so they need no
        // FinishCopyRun; after the run is set up, each path ends there.
        return {};
    }
    CopyRun run(app, doc, ports, *app.m_currentWriter);
    run.working = app.m_readerDiscInfo;
    run.size = run.working.UsedBlocks();
    doc.m_sizeToWrite = run.size;
    // 3-6
    if (run.imageRecorder) {
        PrepareImageRecorder(run);
    } else {
        PrepareRecorder(run);
        // An image-file recorder skips this check and the road below: its copy reads the source
        // directly.
        if (run.going()) CheckSourceDisc(run);
    }
    // 7
    app.EnableDiscPolling(false);
    // 8
    if (run.going() && !run.imageRecorder) PrepareCopyRoad(run);
    // 9-11
    if (run.going()) AllocateCueBuffer(run, run.working.LastTrack());
    if (run.going()) {
        // Opened this late so that the log can state the measured rate and the final write method.
        OpenCopyLog(run);
        RunDiscCopies(run);
    }
    // 12-13
    return FinishCopyRun(run, files, false);
}

RecordOutcome CopyCDFromImageFile(CBrislexApp& app, CBrislexDoc& doc, const std::string& imagePath,
                                  const RecordPorts& ports) {
    // 1
    if (!app.m_currentWriter) {
        ShowMessageId(IDS_NO_RECORDER);
        return {};
    }
    delete[] doc.m_cueSheet;
    doc.m_cueSheet = nullptr;
    doc.m_cueSheetLength = 0;
    CopyRun run(app, doc, ports, *app.m_currentWriter);
    run.fromImage = true;
    run.sourceImage = imagePath;
    // 2
    {
        // The block limits the life of the file object: only the header and the size are taken
        // here, and the writer later opens the image by its path.
        CCDImageFile image;
        CFileException error;
        if (!image.Open(imagePath, CCDImageFile::modeRead | CCDImageFile::typeBinary, nullptr,
                        &error)) {
            LogLine(std::string("disc copy: ") + error.what());
            run.end(kStatusImageFileError);
            return FinishCopyRun(run, {}, true);
        }
        if (!image.IsValid()) {
            ShowMessageId(IDS_INVALID_IMAGE_FILE);
            image.Abort();
            run.endQuietly();
            return FinishCopyRun(run, {}, true);
        }
        // A short read means that the header is incomplete, so none of its fields may be used.
        if (image.ReadHeader(&run.header) != CD_IMAGE_HEADER::kSize) {
            run.end(kStatusImageFileError);
            return FinishCopyRun(run, {}, true);
        }
        // Only the session count and the kind of the first session are carried over into the
        // reader's record; its other fields keep what they held.
        app.m_readerDiscInfo.setU8(DISC_SESSION_TRACK_INFO::kSessionCount,
                                   uint8_t(run.header.SessionCount()));
        app.m_readerDiscInfo.setU8(
            DISC_SESSION_TRACK_INFO::kDiscType,
            uint8_t(run.header.SessionU16(0, CD_IMAGE_SESSION_ENTRY::kKind)));
        run.size = image.GetTotalSectors();
        doc.m_sizeToWrite = run.size;
        image.Abort();
    }
    // 3
    if (!app.PromptForDisc(&run.recorder, kDiscKindBlank, 1) || !AskCopyParameters(run)) {
        run.endQuietly();
        return FinishCopyRun(run, {}, true);
    }
    CheckCopyCapacity(run);
    // 4
    if (run.going() && app.m_settings.MeasureSourceSpeed) DecideImageSpeed(run, imagePath);
    // 5
    app.EnableDiscPolling(false);
    // The track count comes from the image header here, since run.working is not filled in such a
    // run.
    if (run.going()) AllocateCueBuffer(run, run.header.TrackCount());
    if (run.going()) {
        OpenCopyLog(run);
        RunDiscCopies(run);
    }
    // The temporary image path is still empty in this run, so the settling step leaves the user's
    // source image alone. The true makes an ejection wait for the tray.
    return FinishCopyRun(run, {}, true);
}

RecordOutcome CopyCD(CBrislexApp& app, CBrislexDoc& doc, const RecordPorts& ports,
                     const DiscCopyFiles& files) {
    // 1
    if (IsCDPlayerRunning()) return {};
    // 2 and 6
    (void)SetRecordingActive(true);
    // Clears the recording flag on every return below, including the cancelled file choices.
    struct Inactive {
        ~Inactive() { (void)SetRecordingActive(false); }
    } inactive;
    CDriveEx* recorder = app.m_currentWriter;
    const bool imageRecorder =
        recorder && recorder->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
    FileChooser* chooser = CurrentPorts().chooser;
    FileChoice choice;
    choice.defaultExtension = "qzd";
    choice.filterString = IDS_IMAGE_FILE_FILTER;
    // 3
    if (!app.m_currentReader) {
        // With no reader the source would have to be an image file, and copying an image to an
        // image is refused.
        if (imageRecorder) {
            ShowMessageId(IDS_COPY_NOT_SUPPORTED);
            return {};
        }
        choice.flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        // A missing chooser is treated like a cancelled choice.
        const auto path = chooser ? chooser->chooseFile(choice) : std::nullopt;
        if (!path) return {};
        app.m_sourceImagePath = path->string();
        return CopyCDFromImageFile(app, doc, app.m_sourceImagePath, ports);
    }
    // 4
    if (imageRecorder) {
        choice.save = true;
        choice.fileName = kNewCopyImageName;
        choice.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        const auto path = chooser ? chooser->chooseFile(choice) : std::nullopt;
        if (!path) return {};
        // Set before CopyCDFromDisc runs, because PrepareImageRecorder hands this path to the
        // recorder.
        app.m_imagePath = path->string();
    }
    // 5
    return CopyCDFromDisc(app, doc, ports, files);
}

}  // namespace brislex
