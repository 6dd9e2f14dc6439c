// The disc copy engine along its four roads over virtual readers, the
// virtual recorder and the image-file recorder, with the prompts, the
// Write CD dialog, the Source Speed choice and the questions scripted.
// Copies are read back by tools no one here wrote: cd-info lists the
// copied disc's tracks, bchunk cuts them out and cmp compares them with
// the source's files; the image format's TOC script describes an image
// for cdrdao read-test and cuts its tracks.
#include "brislex/recording/disc_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "brislex/document/layout_document.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/copy_writers.h"
#include "brislex/recording/tests/copy_fixture.h"
#include "brislex/recording/tests/scripted_record_ports.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/tests/disc_tool_output.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "platform/testing/testing.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;

// Insert Disc: runs `onAsk`, then puts a fresh blank into the recorder for
// the first `oks` prompts and cancels the next.
class BlankIntoRecorder : public InsertDiscPort {
  public:
    // The prompt is recorded before it is answered, so the count compared with `oks` includes the
    // current one. With `oks` at 1 the first call sees a size of 1 and goes on, and the second
    // sees 2 and returns IDCANCEL.
    int RunInsertDisc(CDrive*, uint32_t kind, uint32_t id) override {
        asked.push_back({kind, id});
        // Runs while the recorder still holds the old disc, so a test can look at the state at the
        // very moment of the prompt, such as whether the temporary image already exists.
        if (onAsk) onAsk();
        if (asked.size() > oks) return IDCANCEL;
        // The blank must be in the drive before IDOK goes back, because the engine takes IDOK as
        // leave to go on writing.
        EXPECT_EQ(
            ferrowex::VirtualRecorderOf(recorder)->InsertBlank(ferrowex::Medium::CdR, capacity),
            0u);
        return IDOK;
    }
    // Not owned. It must be set before the first prompt that is answered with IDOK, and SetUp
    // points it at the target recorder.
    CDriveEx* recorder = nullptr;
    size_t oks = 99;
    uint32_t capacity = 359849;
    std::function<void()> onAsk;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
};

// The fake host's dialogs, remembering the caption and the speed-line
// visibility of every measurement window as it goes.
class MeasureWatchingHost : public DialogHost {
  public:
    explicit MeasureWatchingHost(ScriptedDialogHost& inner) : inner_(inner) {}
    int runModal(DialogController& c) override { return inner_.runModal(c); }
    bool createModeless(DialogController& c) override { return inner_.createModeless(c); }
    // A measurement window can be read only while its view exists, so caption and visibility are
    // taken here, just before the inner host destroys it. Other dialogs pass through unrecorded.
    void destroy(DialogController& c) override {
        if (c.dialogId() == IDD_SOURCE_SPEED_MEASURE)
            if (FakeDialogView* v = inner_.modelessView(c))
                measured.push_back({v->caption(), v->isVisible(IDC_MEASURE_SPEED)});
        inner_.destroy(c);
    }
    // What one measurement window showed at its end. A pure source check has its own caption and
    // no speed line, which is how the tests tell it from a real measurement.
    struct Seen {
        std::string caption;
        bool speedShown = false;
    };
    // In the order the windows closed, so with a temporary image the source's window comes before
    // the image's.
    std::vector<Seen> measured;

  private:
    ScriptedDialogHost& inner_;
};

// The fixture for the copy engine: a two-track source in the reader, a blank in the target
// recorder, and every dialog and question answered by script. Its defaults give the plainest copy,
// on the fly, one disc-at-once copy at speed 8 with no test pass and no measuring, so that a test
// changes just the setting it is about. The helpers read the result back through outside tools,
// the drive journal or the copy log.
class DiscCopy : public CopyFixture {
  protected:
    void SetUp() override {
        // The tools are looked for before anything is built. GTEST_SKIP returns from this function
        // at once, so a derived SetUp has to ask IsSkipped() before it goes on.
        for (const char* tool : {"cd-info", "bchunk", "cdrdao", "cmp", "python3"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        CopyFixture::SetUp();
        BrislexSettings& s = app().m_settings;
        // Temporary images go below the test's own folder, which lets tempImage() find them and
        // keeps parallel tests apart.
        s.UseSystemTemp = 0;
        s.TempDir = (dir_ / "tmp").string();
        fs::create_directories(dir_ / "tmp");
        s.LogFileName = (dir_ / "copy.log").string();
        s.UseLogFile = 1;
        // Measuring, the temporary image and the retry at a lower speed are all off. Each adds
        // windows, questions or drive calls that the scripted answers of a plain copy do not
        // expect.
        s.MeasureSourceSpeed = 0;
        s.CDCopyToHDD = 0;
        s.BurnProof = 0;
        s.TryLowerSpeed = 0;
        // `ports` holds the addresses of members of this fixture, so it must not be used beyond
        // the fixture's life.
        ports.writeCd = &writeCd;
        ports.overburn = &overburn;
        ports.progress = ports_;
        ports.sourceSpeed = {&clock, &sleeper};
        writeCd.answer.result = IDOK;
        writeCd.answer.speed = 8;
        // The tests here show the modes by their effect: 1 makes a test pass and no write, 2 a
        // test pass followed by the write, and 3 the write alone.
        writeCd.answer.writeMode = 3;
        writeCd.answer.copies = 1;
        writeCd.answer.closeDisc = 1;
        // Disc-at-once keeps the source's track lengths, which is why most tests pass a run-out of
        // 0 to expectDiscCopy.
        writeCd.answer.writeMethod = kDiscAtOnce;
        blanks.recorder = target;
        app().m_checkPorts.insertDisc = &blanks;
        doc.m_layoutType = kLayoutCDCopy;
        // The installed ports are copied and put back with one change, the dialog host. `watch`
        // hands each call on to desktop.dialogs, so dialogs scripted there still work.
        Ports p = CurrentPorts();
        p.dialogs = &watch;
        InstallPorts(p);
        // Without the journal targetJournal() would have nothing to return, and the tests that
        // expect no CreateCD would prove nothing.
        ferrow::DriveTestControl::instance().setJournal(true);
        // The source as a pressed disc has it: two seconds before the
        // first track.
        pressedCue = dir_ / "pressed.cue";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before prepare() reads the sheet.
        std::ofstream(pressedCue)
            << "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2048\n    PREGAP 00:02:00\n"
               "    INDEX 01 00:00:00\nFILE \"audio.bin\" BINARY\n"
               "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
        source = prepare(pressedCue);
        // The engine takes the source disc from the application's record. A test that calls
        // prepare() for a different source therefore has to store the result here as well.
        app().m_readerDiscInfo = source;
    }

    // Runs an outside tool that must exit with 0. A failure is recorded with the tool's output but
    // does not stop the test, and the output is returned either way.
    std::string run(const std::vector<std::string>& argv) {
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
        return out;
    }
    // The first `bytes` of two files are equal (cmp).
    void expectSameStart(const fs::path& a, const fs::path& b, uint64_t bytes) {
        std::string out;
        EXPECT_EQ(RunProgram({"cmp", "-n", std::to_string(bytes), a.string(), b.string()}, &out), 0)
            << out;
    }
    // The copied disc in a virtual recorder's folder: cd-info lists the source's
    // tracks (the data track's length plus `runOut`), bchunk cuts them and
    // they begin with the source's blocks.
    void expectDiscCopy(const fs::path& folder, uint32_t runOut) {
        // Each session of a virtual recorder's disc has a sheet of its own, and a one-session copy
        // has just this one.
        const fs::path cue = folder / "session-1.cue";
        const std::string copied =
            run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue.string()});
        const auto tracks = ferrowex::testing::CdInfoTracks(copied);
        // An ASSERT leaves this helper only. The calling test goes on, but is already marked as
        // failed.
        ASSERT_EQ(tracks.size(), 2u) << copied;
        // The data track runs up to the audio track's pre-gap.
        EXPECT_EQ(tracks.at(1).length, int(kDataBlocks + runOut + source.TrackPregap(1))) << copied;
        // The same distance taken from the starts. Without run-out it is 600 + 0 + 150 = 750
        // blocks. The tracks from cd-info are keyed from 1 while TrackPregap counts from 0, so
        // TrackPregap(1) is the audio track's.
        EXPECT_EQ(tracks.at(2).start - tracks.at(1).start,
                  int(kDataBlocks + runOut + source.TrackPregap(1)));
        const std::string base = (dir_ / "cut-").string();
        // bchunk adds the track number and an extension to the base name, which gives cut-01.iso
        // and cut-02.cdr.
        run({"bchunk", (folder / "session-1.bin").string(), cue.string(), base});
        // Only the source's own 600 * 2048 = 1,228,800 bytes are compared, since the cut may run
        // on into the gap before the audio track.
        expectSameStart(base + "01.iso", dir_ / "data.bin", uint64_t(kDataBlocks) * 2048);
        expectSameStart(base + "02.cdr", dir_ / "audio.bin", uint64_t(kAudioBlocks) * 2352);
    }
    // The journal is shared by all drives, so the calls are filtered by the target's id. What is
    // left keeps the order in which the calls were made.
    std::vector<std::string> targetJournal(const std::string& operation) {
        std::vector<std::string> out;
        for (const auto& e : ferrow::DriveTestControl::instance().journal(operation))
            if (e.drive == target->Id()) out.push_back(e.arguments);
        return out;
    }
    // The test flag of every disc the target began.
    std::vector<std::string> begun() {
        std::vector<std::string> out;
        // The arguments are text such as "1, 8, ...", and the first character is the test flag:
        // "1" for a test pass and "0" for a real write.
        for (const std::string& c : targetJournal("CreateCD")) out.push_back(c.substr(0, 1));
        return out;
    }
    std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (const auto& r : boxes.shown()) out.push_back(r.text);
        return out;
    }
    // The engine puts the image into the private folder that PrivateTemp gives for the temp
    // folder, not straight into the temp folder. The path is worked out afresh on each call and
    // says nothing of whether the file exists.
    fs::path tempImage() {
        return app().PrivateTemp().Folder(dir_ / "tmp").value() / kTempCopyImageName;
    }
    std::string logText() { return ReadFile(dir_ / "copy.log"); }
    // The engine's lines of the copy log: from the source block to the
    // copy writer's first line.
    std::string engineLog() {
        // Both searches find the first match, so the log should hold one copy at a time. A test
        // that makes several copies removes the file in between.
        const std::string text = logText();
        const size_t from = text.find("\r\nSource CD Information:");
        const size_t to = text.find("\r\nCopy CD: ");
        // No source block gives an empty string. If the copy writer's line is absent, `to` is npos
        // and the text runs to the end of the log.
        return from == std::string::npos
                   ? ""
                   : text.substr(from, to == std::string::npos ? to : to - from);
    }
    // A source of one data track, `blocks` with its pre-gap, in the reader.
    void useBigSource(uint32_t blocks) {
        // The two-second pre-gap is 150 of the blocks asked for, so 5000 blocks need a file of
        // 4850. `blocks` must be above 150, or the unsigned subtraction wraps round.
        std::ofstream(dir_ / "big.bin", std::ios::binary) << patternBlocks(blocks - 150, 2048, 3);
        std::ofstream(dir_ / "big.cue") << "FILE \"big.bin\" BINARY\n  TRACK 01 MODE1/2048\n"
                                           "    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
        source = prepare(dir_ / "big.cue");
        app().m_readerDiscInfo = source;
        // Proves the total at once, because the tests built on it depend on falling just below or
        // exactly on the 5,000-block limit.
        ASSERT_EQ(source.UsedBlocks(), blocks);
    }
    // Appends to the drive file, so the sections already in it stay. The capacity is in blocks.
    void setImageCapacity(uint32_t blocks) {
        std::ofstream(dir_ / "drives.ini", std::ios::app)
            << "[ImageRecorder]\nCapacity=" << blocks << "\n";
    }

    ScriptedWriteCd writeCd;
    // Counts how often the Overburn dialog is asked and gives a preset answer.
    CountingOverburn overburn;
    BlankIntoRecorder blanks;
    // Refers to desktop.dialogs, which belongs to the base fixture and so is built before this
    // member and destroyed after it.
    MeasureWatchingHost watch{desktop.dialogs};
    RecordPorts ports;
    // The disc now in the reader, as prepare() described it. The checks compare copies with this
    // record, so it has to follow each change of source.
    DISC_SESSION_TRACK_INFO source;
    fs::path pressedCue;
};

// --- The roads ------------------------------------------------------------------------

TEST_F(DiscCopy, AnImageSourceOntoTheImageRecorderOnlyShowsMessage134) {
    // A null reader means that the source is an image file, which would have to be chosen first.
    app().m_currentReader = nullptr;
    app().m_currentWriter = imageRecorder();
    boxes.expect(MsgIcon::None, LoadString(IDS_COPY_NOT_SUPPORTED));
    const RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_FALSE(outcome.reported);
    // The refusal comes before anything is asked or prepared: no file dialog, no Write CD dialog,
    // no report and no disc begun.
    EXPECT_TRUE(desktop.chooser.fileRequests.empty());
    EXPECT_TRUE(writeCd.requests.empty());
    EXPECT_TRUE(desktop.report.shown.empty());
    EXPECT_TRUE(targetJournal("CreateCD").empty());
    EXPECT_FALSE(desktop.inhibitor.awake);
}

// The road from a disc into an image file. The result is checked without the program's own reader:
// the TOC script describes the image, cdrdao reads it through that description, and the cut tracks
// are compared with the files the source was made from.
TEST_F(DiscCopy, ADiscGoesIntoAnImageFileThatCdrdaoReads) {
    app().m_currentWriter = imageRecorder();
    const fs::path image = dir_ / "copy.qzd";
    // The answer to the save dialog has to be queued before the copy starts, since CopyCD runs
    // through to its end in one call.
    desktop.chooser.fileAnswers.push_back(image);
    const RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    ASSERT_EQ(desktop.chooser.fileRequests.size(), 1u);
    const FileChoice& asked = desktop.chooser.fileRequests[0];
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.fileName, kNewCopyImageName);
    EXPECT_EQ(asked.defaultExtension, "qzd");
    EXPECT_EQ(asked.filterString, IDS_IMAGE_FILE_FILTER);
    EXPECT_EQ(asked.flags, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
    // The image recorder takes no Write CD dialog and is never measured.
    EXPECT_TRUE(writeCd.requests.empty());
    EXPECT_TRUE(watch.measured.empty());
    // The image is the target here, not a stopover, so the setting for copying through the hard
    // disk must stay as it was.
    EXPECT_EQ(app().m_settings.CDCopyToHDD, 0u);

    const fs::path toc = dir_ / "copy.toc";
    run({"python3", IMAGE_TOC_SCRIPT, "toc", image.string(), toc.string()});
    // read-test makes cdrdao go through all the data the TOC names, so a description that does not
    // fit the image fails here.
    run({"cdrdao", "read-test", toc.string()});
    for (int track : {1, 2}) {
        const fs::path cut = dir_ / ("track" + std::to_string(track));
        run({"python3", IMAGE_TOC_SCRIPT, "cut", image.string(), std::to_string(track),
             cut.string()});
        // The tracks differ in block size: 600 blocks of 2048 bytes for the data and 500 of 2352
        // for the audio.
        if (track == 1)
            expectSameStart(cut, dir_ / "data.bin", uint64_t(kDataBlocks) * 2048);
        else
            expectSameStart(cut, dir_ / "audio.bin", uint64_t(kAudioBlocks) * 2352);
    }
}

// The default road. The source is read while the target is written, so no temporary image may be
// left and the drive is not taken for the source drive.
TEST_F(DiscCopy, ADiscIsCopiedOnTheFlyOntoTheVirtualRecorder) {
    const RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    ASSERT_EQ(writeCd.requests.size(), 1u);
    EXPECT_FALSE(writeCd.requests[0].sameDrive);
    // Without measuring, the source is only checked.
    ASSERT_EQ(watch.measured.size(), 1u);
    EXPECT_EQ(watch.measured[0].caption, LoadString(IDS_CHECKING_SOURCE_CD));
    EXPECT_FALSE(fs::exists(tempImage()));
    expectDiscCopy(dir_ / "burner", 0);
    // A copy holds off the computer's sleep and stops disc polling, and both must be back to
    // normal once it has returned.
    EXPECT_FALSE(desktop.inhibitor.awake);
    EXPECT_EQ(app().m_discPolling, 1u);
}

// With one drive as reader and recorder the source has to be taken out before the blank can go in.
// The engine must therefore make the image by itself, although CDCopyToHDD is 0.
TEST_F(DiscCopy, ADiscInTheRecorderIsCopiedOntoItselfThroughTheTemporaryImage) {
    // A first copy puts the source into the recorder.
    ASSERT_EQ(CopyCD(app(), doc, ports).status, 0u);
    app().m_currentReader = target;
    // The record is read from the disc just written. `source` still describes the original, so the
    // final check compares the second copy with the first source.
    app().m_readerDiscInfo = discOf(*target);
    // The first copy left its own report, dialog request and window behind, and the counts below
    // are meant for the second copy alone.
    desktop.report.shown.clear();
    writeCd.requests.clear();
    watch.measured.clear();
    bool imageFirst = false;
    // Looks for the image at the moment of the prompt. Afterwards it is too late, because the
    // answer No deletes the image.
    blanks.onAsk = [&] { imageFirst = fs::exists(tempImage()); };
    boxes.expect(MsgIcon::None, LoadString(IDS_SAVE_COPY_IMAGE), MsgResult::No);

    const RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    ASSERT_EQ(writeCd.requests.size(), 1u);
    EXPECT_TRUE(writeCd.requests[0].sameDrive);
    EXPECT_EQ(app().m_sourceOnRecorder, 1u);
    // The image is made before the target disc is asked for; the blank
    // the answer puts in receives the copy, read from the image.
    EXPECT_EQ(blanks.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{kDiscKindBlank, 1}}));
    EXPECT_TRUE(imageFirst);
    ASSERT_EQ(watch.measured.size(), 1u);
    EXPECT_EQ(watch.measured[0].caption, LoadString(IDS_CHECKING_SOURCE_CD));
    EXPECT_FALSE(fs::exists(tempImage()));
    // The detour through the image belongs to this one copy and must not turn the user's setting
    // on.
    EXPECT_EQ(app().m_settings.CDCopyToHDD, 0u);
    expectDiscCopy(dir_ / "burner", 0);
}

// Covers what becomes of the temporary image after the copy: the answer to the question, the save
// dialog, the rename and its fallback, and a copy that failed. Each row runs a full copy and then
// looks at the files left.
TEST_F(DiscCopy, TheTemporaryImageIsDeletedKeptOrLeftWhereItIs) {
    // Keep and Cancel both answer Yes to the question. They part in the save dialog, where Keep
    // gives a name and Cancel gives none.
    enum class Answer { No, Keep, Cancel };
    // One outcome per row. The fields that matter depend on `answer` and `copyFails`: a failed
    // copy asks no question, so its answer is not used.
    struct Row {
        const char* name;
        Answer answer;
        int renameError;     // injected; 0: the real rename
        const char* keptAs;  // below the test folder
        bool copyFails;      // the target disc is too small
        bool tempStays;
    };
    // EXDEV is the error of a rename across file systems, and injecting it makes the engine copy
    // the file instead. In the fifth row the folder "missing" does not exist, so that copy fails
    // too and the temporary image has to survive as the only one.
    const Row rows[] = {
        {"No deletes it", Answer::No, 0, nullptr, false, false},
        {"Yes and a name renames it", Answer::Keep, 0, "kept.qzd", false, false},
        {"Cancel in the save dialog deletes it", Answer::Cancel, 0, nullptr, false, false},
        {"across file systems it is copied and removed", Answer::Keep, EXDEV, "other.qzd", false,
         false},
        {"a failing copy keeps it where it is", Answer::Keep, EXDEV, "missing/folder.qzd", false,
         true},
        {"a failed disc copy deletes it unasked", Answer::No, 0, nullptr, true, false},
    };
    // Sends the copy through the temporary image even though reader and recorder are two drives.
    app().m_settings.CDCopyToHDD = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The source uses 1400 blocks, so a blank of 1000 is too small and the write ends with a
        // full disc. prepare() also gives each row a fresh blank.
        source = prepare(pressedCue, r.copyFails ? 1000 : 359849);
        boxes.clear();
        log.clear();
        desktop.report.shown.clear();
        desktop.chooser.fileRequests.clear();
        if (r.copyFails) {
            // The warning about the size comes first and the report of the full disc second. With
            // no save question scripted, a row that still asked one would not match.
            boxes.expect(MsgIcon::Warning, LoadString(IDS_COPY_MAY_NOT_FIT), MsgResult::Yes);
            boxes.expect(MsgIcon::None, GetStatusMessage(kStatusDiscFull, kReportAfterWrite));
        } else {
            boxes.expect(MsgIcon::None, LoadString(IDS_SAVE_COPY_IMAGE),
                         r.answer == Answer::No ? MsgResult::No : MsgResult::Yes);
        }
        // An empty answer stands for Cancel in the save dialog.
        if (r.answer == Answer::Cancel) desktop.chooser.fileAnswers.push_back(std::nullopt);
        const fs::path kept = r.keptAs ? dir_ / r.keptAs : fs::path();
        if (r.keptAs) desktop.chooser.fileAnswers.push_back(kept);
        // The failed move brings a message of its own, while the disc copy itself still counts as
        // a success with status 0.
        if (r.tempStays) boxes.expect(MsgIcon::None, GetStatusMessage(kStatusImageFileError, 0));
        DiscCopyFiles files;
        int renames = 0;
        // With no error to inject, `files.rename` is left alone and the real rename runs.
        if (r.renameError)
            files.rename = [&](const fs::path&, const fs::path&) {
                ++renames;
                return r.renameError;
            };

        const RecordOutcome outcome = CopyCD(app(), doc, ports, files);
        EXPECT_EQ(outcome.status, r.copyFails ? kStatusDiscFull : 0u);
        boxes.verifyAllShown();
        EXPECT_EQ(fs::exists(tempImage()), r.tempStays);
        // A single attempt: after the injected error the engine must turn to copying and not try
        // the rename again.
        EXPECT_EQ(renames, r.renameError ? 1 : 0);
        // The save dialog appears only after a successful copy whose question was answered with
        // Yes, which leaves out the No rows.
        if (r.answer != Answer::No && !r.copyFails) {
            ASSERT_EQ(desktop.chooser.fileRequests.size(), 1u);
            const FileChoice& asked = desktop.chooser.fileRequests[0];
            EXPECT_TRUE(asked.save);
            // The proposed name is built from the temp folder itself, not from the folder
            // PrivateTemp gives, where the file lies.
            EXPECT_EQ(asked.fileName, (dir_ / "tmp" / kTempCopyImageName).string());
            EXPECT_EQ(asked.filterString, IDS_IMAGE_FILE_FILTER);
            EXPECT_EQ(asked.flags, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
        }
        // A kept image has to be whole, whether it was renamed or copied, so cdrdao reads it
        // through.
        if (r.keptAs && !r.tempStays) {
            const fs::path toc = dir_ / "kept.toc";
            run({"python3", IMAGE_TOC_SCRIPT, "toc", kept.string(), toc.string()});
            run({"cdrdao", "read-test", toc.string()});
        }
        if (r.tempStays) {
            EXPECT_FALSE(fs::exists(kept));
            bool named = false;
            // The user must be able to find the image that could not be moved, so some line of the
            // log has to give its full path.
            for (const std::string& line : log)
                named |= line.find(tempImage().string()) != std::string::npos;
            EXPECT_TRUE(named);
            // Clears away the image this row leaves on purpose, so that no later row finds it.
            fs::remove(tempImage());
        }
        EXPECT_EQ(app().m_settings.CDCopyToHDD, 1u);
    }
}

TEST_F(DiscCopy, ATrackAtOnceCopyOnTheFlyLowersTheTrackEndsByTheRunOut) {
    // 0 is track-at-once, as the copy log test shows by the text it expects for it.
    writeCd.answer.writeMethod = 0;
    ASSERT_EQ(CopyCD(app(), doc, ports).status, 0u);
    // The data track followed by the audio track's pre-gap loses 2 blocks;
    // the disc's last track keeps its length.
    const auto created = targetJournal("CreateCD");
    ASSERT_EQ(created.size(), 1u);
    // The 17 characters are "0, 8, 0, 1, " (12) and "1398," (5). The source's 150 + 600 + 150 +
    // 500 = 1400 blocks lose 2 because the recorder adds run-out blocks of its own after the data
    // track.
    EXPECT_EQ(created[0].substr(0, 17), "0, 8, 0, 1, " + std::to_string(1400 - 2) + ",");
    const DISC_SESSION_TRACK_INFO copy = discOf(*target);
    // The recorder puts its run-out behind the shortened track, so the length on the disc is 600 -
    // 2 plus kRunOutBlocks.
    EXPECT_EQ(copy.TrackLength(0), kDataBlocks - 2 + ferrowex::kRunOutBlocks);
    EXPECT_EQ(copy.TrackLength(1), kAudioBlocks);
}

// --- Every road keeps every block -------------------------------------------------------

// The sources, made here by outside tools: an ISO of genisoimage, audio of
// sox that is never silent (pre-gaps included), both on one disc, a Video
// CD and a Super Video CD of vcdimager over MPEG of ffmpeg (Form 2 tracks
// after a Form 1 one), and the audio then the ISO as two sessions.
enum class Source { Iso, Audio, Mixed, VideoCd, SuperVideoCd, TwoSessions };
// The roads: on the fly, through the temporary image, into an image file,
// and from that image file onto a blank.
enum class Road { OnTheFly, TemporaryImage, IntoImage, FromImage };

// One copy to make: what is copied, along which road and by which write method.
struct RoadCase {
    Source source;
    Road road;
    uint8_t method;
};

// Names a case for SCOPED_TRACE. The tables are indexed by the enum values, so a new source or
// road needs its text at the same position.
std::string Describe(const RoadCase& c) {
    static const char* sources[] = {"iso", "audio", "mixed", "video cd", "super video cd",
                                    "two sessions"};
    static const char* roads[] = {"on the fly", "temporary image", "into image", "from image"};
    return std::string(sources[int(c.source)]) + ", " + roads[int(c.road)] +
           (c.method == kDiscAtOnce ? ", disc-at-once" : ", track-at-once");
}

// One test per source (each its own ctest entry, so a slow machine times
// each source, not the whole table); each makes only the sources it needs.
class CopyRoads : public DiscCopy, public ::testing::WithParamInterface<Source> {
  protected:
    void SetUp() override {
        DiscCopy::SetUp();
        // A skip in the base SetUp returns from that function only. Without this check the set-up
        // would go on with a fixture that was never built.
        if (IsSkipped()) return;
        for (const char* tool : {"sox", "genisoimage", "ffmpeg", "vcdimager"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        fs::create_directories(dir_ / "tree");
        // 320 blocks of 2048 bytes keep the ISO's track above the 300 blocks a track has to hold.
        std::ofstream(dir_ / "tree" / "file.bin", std::ios::binary)
            << patternBlocks(320, 2048, 9);
        run({"genisoimage", "-quiet", "-o", (dir_ / "data.iso").string(),
             (dir_ / "tree").string()});
        // Tracks of 600, 450 and 500 blocks, each of the last two after a
        // 150-block pre-gap that holds sound of its own.
        tone("t1.raw", 600, 440);
        // Sound in the pre-gaps makes a lost or shifted gap visible in the comparison, where
        // silence could pass unnoticed.
        tone("g2.raw", 150, 520);
        tone("t2.raw", 450, 660);
        tone("g3.raw", 150, 770);
        tone("t3.raw", 500, 880);
        std::ofstream audio(dir_ / "audio.raw", std::ios::binary);
        // The order has to match the sheet below. At 75 blocks a second track 2's gap starts at
        // block 600 (00:08:00) and its music at 750 (00:10:00), and track 3's at 1200 (00:16:00)
        // and 1350 (00:18:00).
        for (const char* part : {"t1.raw", "g2.raw", "t2.raw", "g3.raw", "t3.raw"})
            audio << ReadFile(dir_ / part);
        // Closing flushes the file, which the recorder and the outside tools open by name.
        audio.close();
        std::ofstream(dir_ / "audio.cue")
            << "FILE \"audio.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n    INDEX 00 00:08:00\n    INDEX 01 00:10:00\n"
               "  TRACK 03 AUDIO\n    INDEX 00 00:16:00\n    INDEX 01 00:18:00\n";
        // The gap's 150 blocks stand first in this file, so the sheet puts INDEX 00 at its start
        // and INDEX 01 at 00:02:00.
        std::ofstream mixedAudio(dir_ / "mixed.raw", std::ios::binary);
        mixedAudio << ReadFile(dir_ / "g2.raw") << ReadFile(dir_ / "t2.raw");
        mixedAudio.close();
        std::ofstream(dir_ / "mixed.cue")
            << "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
               "FILE \"mixed.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
               "    INDEX 01 00:02:00\n";
        // cdrdao reads an ISO through a sheet of its one track.
        std::ofstream(dir_ / "iso.cue")
            << "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
        // Encoding video is slow, so the Video CDs are made only for the tests that copy them. Two
        // movies give the Video CD three tracks, the first being its Form 1 track.
        if (GetParam() == Source::VideoCd) videoCd("vcd", "pal-vcd", "352x288", "vcd2", 2);
        if (GetParam() == Source::SuperVideoCd) videoCd("svcd", "pal-svcd", "480x576", "svcd", 1);
    }
    // A Video CD of `type` with `movies` MPEG tracks of four seconds each
    // (a track holds at least 300 blocks).
    void videoCd(const std::string& name, const char* ffmpegTarget, const char* size, const char* type,
                 int movies) {
        const std::string mpeg = (dir_ / (name + ".mpg")).string();
        // A test picture and a sine tone, both generated, so that no media file has to be
        // supplied.
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             std::string("testsrc=duration=4:rate=25:size=") + size, "-f", "lavfi", "-i",
             "sine=frequency=440:duration=4", "-target", ffmpegTarget, mpeg});
        const fs::path folder = dir_.path();
        // vcdimager is run from within the test folder, so that the sheet and the data file are
        // given by bare names and the sheet finds its data file next to it.
        std::vector<std::string> argv = {"env",        "-C",        folder.string(),
                                         "vcdimager",  "-t",        type,
                                         "-c",         name + ".cue", "-b",
                                         name + ".bin"};
        // The same MPEG file serves for each movie track.
        for (int i = 0; i < movies; ++i) argv.push_back(mpeg);
        run(argv);
    }
    // `blocks` of a sine at `hz` (588 samples a block): no block is silent.
    void tone(const char* name, uint32_t blocks, int hz) {
        // 600 blocks come to 600 * 588 = 352,800 samples, at 4 bytes each exactly 600 * 2352
        // bytes. The second channel is 3 Hz higher than the first, so swapped channels would show
        // as a difference.
        run({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", "-e", "signed", "-L", "-t", "raw",
             (dir_ / name).string(), "synth", std::to_string(blocks * 588) + "s", "sine",
             std::to_string(hz), "sine", std::to_string(hz + 3)});
    }
    // What is put into the reader and also what a copy is compared with. The ISO is given as it
    // is, and iso.cue exists for cdrdao alone.
    fs::path sheetOf(Source s) {
        switch (s) {
            case Source::Iso:
                return dir_ / "data.iso";
            case Source::Audio:
                return dir_ / "audio.cue";
            case Source::Mixed:
                return dir_ / "mixed.cue";
            case Source::VideoCd:
                return dir_ / "vcd.cue";
            case Source::SuperVideoCd:
                return dir_ / "svcd.cue";
            // This source has no sheet made in SetUp. Its first session lies in the folder of the
            // other recorder, and the test adds the second session itself.
            case Source::TwoSessions:
                break;
        }
        return dir_ / "other" / "session-1.cue";
    }
    // The audio, then the ISO, each as a session of its own written
    // track-at-once onto the recorder S, which then reads as the source.
    DISC_SESSION_TRACK_INFO twoSessions() {
        CDriveEx* other = recorderNamed("Other");
        // The disc is written once per test and read again by the later cases. The target,
        // however, gets a new blank on every call, below.
        if (!twoSessionsMade_) {
            twoSessionsMade_ = true;
            // The cast is to a reference, so a recorder with another backend throws std::bad_cast
            // instead of going on.
            auto& backend = dynamic_cast<ferrowex::VirtualRecorderBackend&>(other->Backend());
            EXPECT_EQ(backend.InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
            // These settings are for writing the source. copy() sets the writer back to the target
            // before the copy under test starts.
            app().m_currentWriter = other;
            app().m_writeMethod = kTrackAtOnce;
            // The disc is left open, since a closed one could not take the second session.
            app().m_closeDisc = 0;
            for (const fs::path& sheet : {dir_ / "audio.cue", dir_ / "data.iso"}) {
                EXPECT_EQ(readerBackend().Insert(sheet), 0u);
                DISC_SESSION_TRACK_INFO s = discOf(*reader());
                // Read again for each session, because after the first one the disc is no longer
                // blank and the second has to be placed behind it.
                app().m_recorderDiscInfo = discOf(*other);
                open();
                EXPECT_EQ(CopyCDOnTheFly(*dialog, &s, false, kNoLog), 0u);
                // The progress dialog belongs to one copy, and open() makes a new one for the next
                // session.
                dialog.reset();
            }
        }
        EXPECT_EQ(targetBackend().InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        app().m_recorderDiscInfo = discOf(*target);
        return discOf(*other);
    }
    bool twoSessionsMade_ = false;
    // What cdrdao reads of a sheet or an image's TOC: per track its mode
    // class, pre-gap, start and length.
    std::vector<std::string> cdrdaoToc(const fs::path& sheet) {
        // Takes cdrdao's listing apart line by line. TRACK begins a track, PREGAP and START fill
        // it in, and END completes it and adds one line of text to the result.
        std::string out;
        // cdrdao finds a sheet's files from its working folder.
        EXPECT_EQ(RunProgram({"env", "-C", sheet.parent_path().string(), "cdrdao", "show-toc",
                              sheet.filename().string()},
                             &out),
                  0)
            << out;
        std::vector<std::string> tracks;
        std::string mode;
        long pregap = 0, start = 0;
        // Reads the block count in the last pair of brackets, after the time. stol skips leading
        // spaces and stops at the closing bracket.
        auto number = [](const std::string& line) {
            return std::stol(line.substr(line.rfind('(') + 1));
        };
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const size_t m = line.find("Mode ");
            if (line.rfind("TRACK", 0) == 0 && m != std::string::npos) {
                // Five characters give the mode's class, as in "AUDIO", and drop what may follow
                // it.
                mode = line.substr(m + 5, 5);
                // A track without a PREGAP line must not take over the gap of the track before it.
                pregap = 0;
            } else if (line.find("PREGAP") != std::string::npos) {
                pregap = number(line);
            } else if (line.find("START") != std::string::npos) {
                start = number(line);
            } else if (line.find("END") != std::string::npos) {
                // The end less the start is the length: a start of 750 and an end of 1200 give
                // 450.
                tracks.push_back(mode + " pregap " + std::to_string(pregap) + " start " +
                                 std::to_string(start) + " length " +
                                 std::to_string(number(line) - start));
            }
        }
        return tracks;
    }
    // The tracks' content as the outside reader sees it, each track's up to
    // its length in `lengths` when given.
    std::vector<std::string> contentOf(const fs::path& disc,
                                       const std::vector<std::string>& lengths = {}) {
        // Each output line stands for one track. The lengths follow the disc's path as arguments
        // in track order, and with none given each track is read in full.
        std::vector<std::string> argv = {"python3", READBACK_SCRIPT, disc.string()};
        argv.insert(argv.end(), lengths.begin(), lengths.end());
        std::istringstream lines(run(argv));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) out.push_back(line);
        return out;
    }

    // Copies `c.source` along its road; the copy (a sheet or an image), or
    // nothing when the copy failed.
    fs::path copy(const RoadCase& c, int row) {
        // The source with two sessions is read from the other recorder, while all the others are
        // read from the virtual reader.
        const bool twoSessionSource = c.source == Source::TwoSessions;
        source = twoSessionSource ? twoSessions() : prepare(sheetOf(c.source));
        app().m_readerDiscInfo = source;
        app().m_currentReader = twoSessionSource ? recorderNamed("Other") : reader();
        app().m_currentWriter = target;
        // A row before this one may have turned the setting on, so it is cleared and set again for
        // the temporary image alone.
        app().m_settings.CDCopyToHDD = 0;
        writeCd.answer.writeMethod = c.method;
        // The row number keeps the images of one test apart, and the test uses the same number for
        // the TOC it makes of an image.
        const fs::path image = dir_ / ("copy-" + std::to_string(row) + ".qzd");
        if (c.road == Road::IntoImage || c.road == Road::FromImage) {
            app().m_currentWriter = imageRecorder();
            desktop.chooser.fileAnswers.push_back(image);
            const uint32_t status = CopyCD(app(), doc, ports).status;
            EXPECT_EQ(status, 0u);
            // An empty path tells the test to leave out the comparison. The failure itself is
            // already recorded by the EXPECT above.
            if (status != 0) return {};
            if (c.road == Road::IntoImage) return image;
            app().m_currentWriter = target;
            // With no reader the second copy asks for an image file, so the same path is queued
            // again, this time as the answer to the open dialog.
            app().m_currentReader = nullptr;
            desktop.chooser.fileAnswers.push_back(image);
        } else if (c.road == Road::TemporaryImage) {
            app().m_settings.CDCopyToHDD = 1;
            // The answer No deletes the temporary image, so that the next row starts without it.
            boxes.expect(MsgIcon::None, LoadString(IDS_SAVE_COPY_IMAGE), MsgResult::No);
        }
        const RecordOutcome outcome = CopyCD(app(), doc, ports);
        EXPECT_EQ(outcome.status, 0u);
        if (outcome.status != 0) return {};
        return dir_ / "burner" / "session-1.cue";
    }
};

// Each copy is compared with its source in three ways: the content block by block, the table of
// contents as cdrdao reads it, and, for discs, the mode and form of each track. The differences
// allowed are the run-out blocks a recorder adds.
TEST_P(CopyRoads, EveryRoadCopiesEveryBlockAndKeepsTheSourcesTableOfContents) {
    const RoadCase cases[] = {
        {Source::Iso, Road::OnTheFly, kDiscAtOnce},
        {Source::Iso, Road::OnTheFly, kTrackAtOnce},
        {Source::Iso, Road::TemporaryImage, kDiscAtOnce},
        {Source::Iso, Road::IntoImage, kDiscAtOnce},
        {Source::Iso, Road::FromImage, kDiscAtOnce},
        {Source::Audio, Road::OnTheFly, kDiscAtOnce},
        {Source::Audio, Road::OnTheFly, kTrackAtOnce},
        {Source::Audio, Road::TemporaryImage, kDiscAtOnce},
        {Source::Audio, Road::TemporaryImage, kTrackAtOnce},
        {Source::Audio, Road::IntoImage, kDiscAtOnce},
        {Source::Audio, Road::FromImage, kDiscAtOnce},
        {Source::Audio, Road::FromImage, kTrackAtOnce},
        {Source::Mixed, Road::OnTheFly, kDiscAtOnce},
        {Source::Mixed, Road::OnTheFly, kTrackAtOnce},
        {Source::Mixed, Road::TemporaryImage, kDiscAtOnce},
        {Source::Mixed, Road::FromImage, kTrackAtOnce},
        {Source::VideoCd, Road::OnTheFly, kDiscAtOnce},
        {Source::VideoCd, Road::IntoImage, kDiscAtOnce},
        {Source::VideoCd, Road::FromImage, kDiscAtOnce},
        {Source::SuperVideoCd, Road::OnTheFly, kDiscAtOnce},
        {Source::SuperVideoCd, Road::TemporaryImage, kDiscAtOnce},
        {Source::TwoSessions, Road::OnTheFly, kDiscAtOnce},
        {Source::TwoSessions, Road::TemporaryImage, kDiscAtOnce},
        {Source::TwoSessions, Road::FromImage, kDiscAtOnce},
    };
    // Counts the cases of this source only, and serves to give the files of each copy their own
    // names.
    int row = 0;
    for (const RoadCase& c : cases) {
        if (c.source != GetParam()) continue;
        SCOPED_TRACE(Describe(c));
        const fs::path copied = copy(c, ++row);
        // The failed copy has been recorded within copy(), so the remaining cases still run.
        if (copied.empty()) continue;
        // A recorder ends a track-at-once data track with 2 run-out blocks,
        // counted in its length; before another track they take the place
        // of the 2 the copy leaves out for the source's own run-out.
        const bool runOut = c.method == kTrackAtOnce && c.road != Road::IntoImage &&
                            c.source == Source::Iso;
        // Adds 2 to the last number of the last line, which is that track's length: "length 500"
        // becomes "length 502". This is needed for the ISO alone, whose data track is the disc's
        // last track; the mixed disc ends with audio.
        auto withRunOut = [&](std::vector<std::string> tracks) {
            if (runOut && !tracks.empty()) {
                std::string& last = tracks.back();
                const size_t at = last.rfind(' ') + 1;
                last = last.substr(0, at) + std::to_string(std::stoul(last.substr(at)) + 2);
            }
            return tracks;
        };
        // Session by session: a copy on a disc keeps the source's sessions
        // in sheets of their own.
        std::vector<std::pair<fs::path, fs::path>> sheets = {{sheetOf(c.source), copied}};
        if (c.source == Source::TwoSessions && copied.extension() == ".cue")
            sheets.push_back({dir_ / "other" / "session-2.cue", dir_ / "burner" / "session-2.cue"});
        for (const auto& [sheet, copiedSheet] : sheets) {
            SCOPED_TRACE(copiedSheet.filename().string());
            ASSERT_TRUE(fs::exists(copiedSheet));
            // Block for block, sample for sample, pre-gaps included, up to
            // the source's lengths.
            const std::vector<std::string> expected = contentOf(sheet);
            std::vector<std::string> lengths;
            for (const std::string& t : expected) {
                std::istringstream fields(t);
                std::string mode, pregap, length;
                fields >> mode >> pregap >> length;
                // The third field of a line is the length, after the mode and the pre-gap. What
                // follows it is compared as it stands.
                lengths.push_back(length);
            }
            // The limits keep run-out blocks behind a track out of the content compared, although
            // the length reported for the copy still counts them.
            std::vector<std::string> got = contentOf(copiedSheet, lengths);
            if (runOut && !got.empty()) {
                // The run-out's 2 blocks beyond the source's length.
                std::istringstream fields(got.back());
                std::string mode, pregap, length, rest;
                fields >> mode >> pregap >> length;
                // getline keeps the space in front of the rest, so the line is put together again
                // without adding one.
                std::getline(fields, rest);
                got.back() =
                    mode + " " + pregap + " " + std::to_string(std::stoul(length) - 2) + rest;
            }
            EXPECT_EQ(got, expected);
            // Starts, lengths and pre-gaps as cdrdao reads the source.
            fs::path toc = copiedSheet;
            // cdrdao cannot open the image format itself, so the script first writes a TOC for it.
            if (copiedSheet.extension() == ".qzd") {
                toc = dir_ / ("copy-" + std::to_string(row) + ".toc");
                run({"python3", IMAGE_TOC_SCRIPT, "toc", copiedSheet.string(), toc.string()});
            }
            // The ISO has no sheet of its own for cdrdao to read, so iso.cue takes its place. Both
            // sides then go through the same parser.
            EXPECT_EQ(cdrdaoToc(toc),
                      withRunOut(cdrdaoToc(c.source == Source::Iso ? dir_ / "iso.cue" : sheet)));
        }
        // Each track keeps its form: a Video CD's MPEG tracks stay Form 2.
        if (copied.extension() == ".cue") {
            const DISC_SESSION_TRACK_INFO copy = discOf(*target);
            // The loop below reads both records at the same indexes, so the track counts have to
            // agree first.
            ASSERT_EQ(copy.LastTrack(), source.LastTrack());
            std::vector<int> copyForms, sourceForms;
            for (size_t e = 0; e < source.LastTrack(); ++e) {
                // Mode and form in one number, so that a mismatch can be read from the message: 21
                // is Mode 2 Form 1 and 22 is Mode 2 Form 2.
                copyForms.push_back(copy.TrackMode(e) * 10 + copy.TrackForm(e));
                sourceForms.push_back(source.TrackMode(e) * 10 + source.TrackForm(e));
            }
            EXPECT_EQ(copyForms, sourceForms);
            if (c.source == Source::VideoCd) {
                // Checks the source itself. If it held no Form 2 tracks, the comparison above
                // would pass without showing that the form is kept.
                EXPECT_EQ(sourceForms, (std::vector<int>{21, 22, 22}));
            }
            EXPECT_EQ(copy.LastSession(), source.LastSession());
        }
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, so the texts of
// Describe, with their spaces, cannot be used. The table follows the order of the enum.
std::string SourceName(const ::testing::TestParamInfo<Source>& param) {
    static const char* const kNames[] = {"Iso", "Audio", "Mixed", "VideoCd", "SuperVideoCd", "TwoSessions"};
    return kNames[int(param.param)];
}

INSTANTIATE_TEST_SUITE_P(Sources, CopyRoads,
                         ::testing::Values(Source::Iso, Source::Audio, Source::Mixed, Source::VideoCd,
                                           Source::SuperVideoCd, Source::TwoSessions),
                         SourceName);

// --- Capacity ---------------------------------------------------------------------------

TEST_F(DiscCopy, ATargetTooSmallAsksBeforeItOverburns) {
    // `overburn` turns the Overburn setting on, and then `overburnAnswer` counts. Otherwise the
    // message box is shown and `answer` counts.
    struct Row {
        const char* name;
        bool overburn;
        MsgResult answer;
        int overburnAnswer;
        uint32_t status;
        bool reported;
        bool written;
    };
    const Row rows[] = {
        {"No ends without a report", false, MsgResult::No, IDOK, 0, false, false},
        {"Yes copies up to the capacity", false, MsgResult::Yes, IDOK, kStatusDiscFull, true, true},
        {"a cancelled Overburn dialog", true, MsgResult::No, IDCANCEL, kStatusCancelled, true,
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // 1400 blocks onto a disc of 1000, which raises the question in each row.
        source = prepare(pressedCue, 1000);
        // Clears the calls of the row before, so that CreateCD is counted for this row alone. The
        // journal is then turned on again.
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
        app().m_settings.OverburnEnable = r.overburn ? 1 : 0;
        overburn.answer = r.overburnAnswer;
        overburn.asked = 0;
        boxes.clear();
        desktop.report.shown.clear();
        // The warning belongs to the road without overburning. With the setting on, the Overburn
        // dialog is asked instead, and an unexpected box would show up.
        if (!r.overburn) boxes.expect(MsgIcon::Warning, LoadString(IDS_COPY_MAY_NOT_FIT), r.answer);
        if (r.reported) boxes.expect(MsgIcon::None, GetStatusMessage(r.status, kReportAfterWrite));
        const RecordOutcome outcome = CopyCD(app(), doc, ports);
        boxes.verifyAllShown();
        // No in the box ends quietly with status 0, while Cancel in the Overburn dialog is
        // reported as a cancelled copy.
        EXPECT_EQ(outcome.status, r.status);
        EXPECT_EQ(outcome.reported, r.reported);
        EXPECT_EQ(overburn.asked, r.overburn ? 1 : 0);
        // Answering Yes does begin a disc, and the copy then fails when the capacity is used up.
        EXPECT_EQ(targetJournal("CreateCD").size(), r.written ? 1u : 0u);
        if (!r.overburn) {
            const auto shown = boxes.shown();
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown[0].defaultButton, 1);  // No
        }
    }
}

// A virtual target has no question to ask: the capacity in drives.ini is below the source's 1400
// blocks, so the copy ends with an error and leaves no file behind.
TEST_F(DiscCopy, TheImageRecorderBelowTheSourceSizeGives1018) {
    app().m_currentWriter = imageRecorder();
    setImageCapacity(1000);
    desktop.chooser.fileAnswers.push_back(dir_ / "small.qzd");
    boxes.expect(MsgIcon::None, GetStatusMessage(kStatusImageRecorderTooSmall, kReportAfterWrite));
    const RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_EQ(outcome.status, kStatusImageRecorderTooSmall);
    EXPECT_TRUE(outcome.reported);
    EXPECT_FALSE(fs::exists(dir_ / "small.qzd"));
}

// --- Copies -----------------------------------------------------------------------------

TEST_F(DiscCopy, ThreeCopiesTestTheFirstOnlyAndAskForEachNextBlank) {
    // Mode 2 asks for a test pass before the write.
    writeCd.answer.writeMode = 2;
    writeCd.answer.copies = 3;
    RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    // Four discs begun: the test pass and then three writes. Testing again before the second and
    // third copy would show as further "1" entries.
    EXPECT_EQ(begun(), (std::vector<std::string>{"1", "0", "0", "0"}));
    // Two prompts for three copies, since the first blank is already in the recorder.
    EXPECT_EQ(blanks.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 1}, {10, 2}}));
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    expectDiscCopy(dir_ / "burner", 0);

    // Cancel at the second prompt reports the copies so far.
    source = prepare(pressedCue);
    ferrow::DriveTestControl::instance().reset();
    ferrow::DriveTestControl::instance().setJournal(true);
    blanks.asked.clear();
    // The prompt for the second copy is answered with OK and the one for the third is cancelled,
    // so two copies are written after the test pass.
    blanks.oks = 1;
    desktop.report.shown.clear();
    outcome = CopyCD(app(), doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(begun(), (std::vector<std::string>{"1", "0", "0"}));
    EXPECT_EQ(blanks.asked.size(), 2u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
}

// A test pass that ends with a full disc would otherwise stop the copy, although the user has
// already agreed to a copy that may not fit.
TEST_F(DiscCopy, ATestThatFindsTheDiscFullStillGoesOnToTheWrite) {
    source = prepare(pressedCue, 1000);
    writeCd.answer.writeMode = 2;
    boxes.expect(MsgIcon::Warning, LoadString(IDS_COPY_MAY_NOT_FIT), MsgResult::Yes);
    // One report only, after the write. A second one for the test pass would find no box scripted
    // for it.
    boxes.expect(MsgIcon::None, GetStatusMessage(kStatusDiscFull, kReportAfterWrite));
    const RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_EQ(outcome.status, kStatusDiscFull);
    // The test pass and then the write, both onto the disc of 1000 blocks.
    EXPECT_EQ(begun(), (std::vector<std::string>{"1", "0"}));
}

// Each row is run twice, once undisturbed and once with a single injected failure, and the numbers
// of drive calls are compared. What the retry adds is thus checked without fixing how many calls a
// copy makes in all.
TEST_F(DiscCopy, AFailingTestPassIsRetriedAtALowerSpeed) {
    // An image of the source for the rows that copy from one.
    app().m_currentWriter = imageRecorder();
    const fs::path image = dir_ / "retry.qzd";
    desktop.chooser.fileAnswers.push_back(image);
    ASSERT_EQ(CopyCD(app(), doc, ports).status, 0u);
    app().m_currentWriter = target;
    app().m_settings.TryLowerSpeed = 1;
    // The status injected into CreateCD, one that the engine answers with another try at a
    // different speed.
    constexpr uint32_t kRetryable = 1010;
    // `extraQueries` differs between the rows because the road and the write mode decide how much
    // is set up again before the retry.
    struct Row {
        const char* name;
        bool fromImage;
        uint32_t writeMode;
        int extraQueries;  // test-mode and next-address queries before the retry
        const char* report;
    };
    const Row rows[] = {
        {"test only from a disc", false, 1, 0, "result 102"},
        {"test and write from a disc", false, 2, 1, "result 101"},
        {"test and write from an image", true, 2, 0, "result 101"},
    };
    auto& control = ferrow::DriveTestControl::instance();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        writeCd.answer.writeMode = r.writeMode;
        // Calls by operation: the first map for the undisturbed run, the second for the run with
        // the failure.
        std::map<std::string, size_t> calls[2];
        for (int failing = 0; failing < 2; ++failing) {
            // Both runs need the same starting point, a blank target and the source in the reader.
            source = prepare(pressedCue);
            app().m_readerDiscInfo = source;
            app().m_currentReader = r.fromImage ? nullptr : reader();
            if (r.fromImage) desktop.chooser.fileAnswers.push_back(image);
            control.reset();
            control.setJournal(true);
            // Only the next CreateCD of the target fails. The one after it goes through, so a
            // single retry is enough.
            if (failing) control.failNext(target->Id(), "CreateCD", kRetryable, 1);
            desktop.report.shown.clear();
            ASSERT_EQ(CopyCD(app(), doc, ports).status, 0u);
            EXPECT_EQ(desktop.report.shown, std::vector<std::string>{r.report});
            for (const char* op : {"ModeSelectTestMode", "GetNextWritableAddress",
                                   "OpenCloseTrayToRefreshDiscTOC", "CreateCD"})
                calls[failing][op] = targetJournal(op).size();
            if (failing) {
                const auto created = targetJournal("CreateCD");
                ASSERT_GE(created.size(), 2u);
                // The first try is a test pass at the chosen speed 8. The second must still be a
                // test pass but with another speed, so a retry that fell through to a real write
                // would be caught.
                EXPECT_EQ(created[0].substr(0, 5), "1, 8,");
                EXPECT_NE(created[1].substr(0, 5), "1, 8,");
                EXPECT_EQ(created[1].substr(0, 2), "1,");
            }
        }
        // One more CreateCD and one more tray refresh than in the undisturbed run, which is
        // exactly one retry.
        EXPECT_EQ(calls[1]["CreateCD"], calls[0]["CreateCD"] + 1);
        EXPECT_EQ(calls[1]["OpenCloseTrayToRefreshDiscTOC"],
                  calls[0]["OpenCloseTrayToRefreshDiscTOC"] + 1);
        EXPECT_EQ(calls[1]["ModeSelectTestMode"], calls[0]["ModeSelectTestMode"] + r.extraQueries);
        EXPECT_EQ(calls[1]["GetNextWritableAddress"],
                  calls[0]["GetNextWritableAddress"] + r.extraQueries);
    }
}

// --- Source speed -------------------------------------------------------------------------

TEST_F(DiscCopy, ASlowSourceChoosingTheImageGoesThroughATemporaryImage) {
    // 5000 blocks is the least for which the source is measured at all.
    useBigSource(5000);
    app().m_settings.MeasureSourceSpeed = 1;
    // Faster than the virtual source is measured at, so the Source Speed dialog comes up. Scripted
    // dialogs are answered in the order in which they are queued.
    writeCd.answer.speed = 24;
    int choices = 0;
    // From the drive: the image is offered and taken. From the image: it
    // is not offered; the speed goes down.
    desktop.dialogs.expect(IDD_SOURCE_SPEED, [&](DialogController& c, FakeDialogView&) {
        ++choices;
        // The first dialog is about the drive, where going through an image can still help.
        EXPECT_FALSE(dynamic_cast<CDlgSourceSpeed&>(c).m_imageDisabled);
        c.onCommand(IDC_CHOICE_IMAGE, 0);
        c.onOk();
    });
    desktop.dialogs.expect(IDD_SOURCE_SPEED, [&](DialogController& c, FakeDialogView&) {
        ++choices;
        // The second is about the temporary image itself, so another image would gain nothing and
        // the choice is disabled. OK alone accepts the lower speed.
        EXPECT_TRUE(dynamic_cast<CDlgSourceSpeed&>(c).m_imageDisabled);
        c.onOk();
    });
    bool imageMade = false;
    // The image is looked for when the save question appears, because it is deleted once that has
    // been answered with No.
    boxes.onShow = [&](int) { imageMade = fs::exists(tempImage()); };
    boxes.expect(MsgIcon::None, LoadString(IDS_SAVE_COPY_IMAGE), MsgResult::No);
    const RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(choices, 2);
    EXPECT_TRUE(imageMade);
    // The lower speed from the second dialog is what the copy was written with, and not the 24
    // first chosen.
    EXPECT_LT(app().m_writeSpeed, 24u);
    // Choosing the image in the dialog holds for this copy only, just as with a single drive.
    EXPECT_EQ(app().m_settings.CDCopyToHDD, 0u);
    // The source measured, then the image.
    ASSERT_EQ(watch.measured.size(), 2u);
    EXPECT_TRUE(watch.measured[0].speedShown);
    EXPECT_TRUE(watch.measured[1].speedShown);
    const DISC_SESSION_TRACK_INFO copy = discOf(*target);
    EXPECT_EQ(copy.TrackLength(0), source.TrackLength(0));
}

// Fixes the limit from both sides, and shows that with a temporary image the measuring moves from
// the source to the image.
TEST_F(DiscCopy, TheSourceIsMeasuredOnlyFrom5000BlocksAndOnlyChecksThroughAnImage) {
    // `measured` is about the source's window alone. The image's window has a check of its own at
    // the end of the loop.
    struct Row {
        const char* name;
        uint32_t blocks;  // used blocks of the source, its pre-gap counted
        uint32_t copyToHdd;
        bool measured;
    };
    const Row rows[] = {
        {"4,999 blocks", 4999, 0, false},
        {"5,000 blocks", 5000, 0, true},
        {"5,000 blocks through an image", 5000, 1, false},
    };
    app().m_settings.MeasureSourceSpeed = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        useBigSource(r.blocks);
        app().m_settings.CDCopyToHDD = r.copyToHdd;
        // A speed of 1 asks so little of the source that no Source Speed dialog comes up, and none
        // is scripted here.
        writeCd.answer.speed = 1;
        watch.measured.clear();
        boxes.clear();
        if (r.copyToHdd)
            boxes.expect(MsgIcon::None, LoadString(IDS_SAVE_COPY_IMAGE), MsgResult::No);
        EXPECT_EQ(CopyCD(app(), doc, ports).status, 0u);
        boxes.verifyAllShown();
        // The source check; through an image, the image's measurement.
        ASSERT_EQ(watch.measured.size(), r.copyToHdd ? 2u : 1u);
        EXPECT_EQ(watch.measured[0].speedShown, r.measured);
        // Compares two truth values: the caption is that of the plain check exactly when the
        // source is not measured.
        EXPECT_EQ(watch.measured[0].caption == LoadString(IDS_CHECKING_SOURCE_CD), !r.measured);
        if (r.copyToHdd) {
            EXPECT_TRUE(watch.measured[1].speedShown);
        }
    }
}

// --- From an image file -------------------------------------------------------------------

TEST_F(DiscCopy, AFileThatIsNoImageGives385WithoutAReport) {
    // Sends the engine to the open dialog, where it is given a file with the right extension and
    // the wrong content.
    app().m_currentReader = nullptr;
    const fs::path notImage = dir_ / "not.qzd";
    std::ofstream(notImage) << std::string(100000, 'x');
    desktop.chooser.fileAnswers.push_back(notImage);
    boxes.expect(MsgIcon::None, LoadString(IDS_INVALID_IMAGE_FILE));
    const RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_FALSE(outcome.reported);
    EXPECT_TRUE(desktop.report.shown.empty());
    ASSERT_EQ(desktop.chooser.fileRequests.size(), 1u);
    const FileChoice& asked = desktop.chooser.fileRequests[0];
    // An open dialog this time. Its flags ask for an existing file where the save dialogs ask
    // before overwriting.
    EXPECT_FALSE(asked.save);
    EXPECT_EQ(asked.defaultExtension, "qzd");
    EXPECT_EQ(asked.filterString, IDS_IMAGE_FILE_FILTER);
    EXPECT_EQ(asked.flags, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    // The file is checked before the Write CD dialog appears, so the user is not asked for
    // settings that can serve no purpose.
    EXPECT_TRUE(writeCd.requests.empty());
    EXPECT_FALSE(desktop.inhibitor.awake);
}

TEST_F(DiscCopy, AnImageFileIsCopiedOntoTheVirtualRecorder) {
    // The image, made by the road into an image file.
    app().m_currentWriter = imageRecorder();
    const fs::path image = dir_ / "source.qzd";
    desktop.chooser.fileAnswers.push_back(image);
    ASSERT_EQ(CopyCD(app(), doc, ports).status, 0u);

    app().m_currentWriter = target;
    app().m_currentReader = nullptr;
    desktop.chooser.fileAnswers.push_back(image);
    desktop.report.shown.clear();
    watch.measured.clear();
    const RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    // The chosen file is kept in the application's record of the source.
    EXPECT_EQ(app().m_sourceImagePath, image.string());
    ASSERT_EQ(writeCd.requests.size(), 1u);
    EXPECT_FALSE(writeCd.requests[0].sameDrive);
    // With measuring off an image brings up no window at all, unlike a disc, which is still
    // checked.
    EXPECT_TRUE(watch.measured.empty());
    expectDiscCopy(dir_ / "burner", 0);
}

TEST_F(DiscCopy, AnImageOf5000BlocksIsMeasuredWithoutTheImageOption) {
    // The image is made with measuring still off, so the window counted further down can come only
    // from the copy made from it.
    useBigSource(5000);
    app().m_currentWriter = imageRecorder();
    const fs::path image = dir_ / "big.qzd";
    desktop.chooser.fileAnswers.push_back(image);
    ASSERT_EQ(CopyCD(app(), doc, ports).status, 0u);

    app().m_settings.MeasureSourceSpeed = 1;
    app().m_currentWriter = target;
    app().m_currentReader = nullptr;
    // The record of the blank is read again, since the copy before went to the image recorder.
    app().m_recorderDiscInfo = discOf(*target);
    desktop.chooser.fileAnswers.push_back(image);
    writeCd.answer.speed = 48;
    // Starts as true, so that the test also fails when the dialog never appears.
    bool offered = true;
    desktop.dialogs.expect(IDD_SOURCE_SPEED, [&](DialogController& c, FakeDialogView&) {
        offered = !dynamic_cast<CDlgSourceSpeed&>(c).m_imageDisabled;
        // Cancel ends the copy before a disc is begun and without a report.
        c.onCancel();
    });
    const RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_FALSE(outcome.reported);
    EXPECT_FALSE(offered);
    ASSERT_EQ(watch.measured.size(), 1u);
    EXPECT_TRUE(watch.measured[0].speedShown);
    EXPECT_TRUE(targetJournal("CreateCD").empty());
}

// --- Other ends ---------------------------------------------------------------------------

TEST_F(DiscCopy, OtherEndsReportOrStaySilentAsTheyShould) {
    // One way for a copy to end before it writes. Status 0 with `reported` false is a quiet end,
    // and any other status here is reported in a box.
    struct Row {
        const char* name;
        std::function<void()> arrange;
        uint32_t status;
        bool reported;
    };
    // Each `arrange` changes one thing in an otherwise good copy. For the cue buffer the next
    // allocation counted is made to fail, which the engine has to report as a missing buffer.
    const Row rows[] = {
        {"a DVD source onto a CD",
         [this] {
             app().m_readerDiscInfo.setU8(DISC_SESSION_TRACK_INFO::kDiscType, kCopyDiscTypeDvd);
         },
         kStatusIncompatibleMedia, true},
        {"the cue buffer cannot be had", [this] { memory.failAt = memory.allocations + 1; },
         kStatusCueBufferMissing, true},
        {"Cancel in the Write CD dialog", [this] { writeCd.answer.result = IDCANCEL; }, 0, false},
        {"Cancel in the save dialog of the target image",
         [this] {
             app().m_currentWriter = imageRecorder();
             desktop.chooser.fileAnswers.push_back(std::nullopt);
         },
         0, false},
        {"no source disc",
         [this] {
             app().m_readerDiscInfo = DISC_SESSION_TRACK_INFO();
             boxes.expect(MsgIcon::None, LoadString(IDS_INSERT_SOURCE_CD));
         },
         0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        source = prepare(pressedCue);
        // Undoes what the row before changed: the disc record, the writer and the answer of the
        // Write CD dialog.
        app().m_readerDiscInfo = source;
        app().m_currentWriter = target;
        writeCd.answer.result = IDOK;
        boxes.clear();
        desktop.inhibitor.calls.clear();
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
        // Has to come after boxes.clear(), since the row without a source disc scripts a box of
        // its own.
        r.arrange();
        if (r.reported) boxes.expect(MsgIcon::None, GetStatusMessage(r.status, kReportAfterWrite));
        const RecordOutcome outcome = CopyCD(app(), doc, ports);
        boxes.verifyAllShown();
        EXPECT_EQ(outcome.status, r.status);
        EXPECT_EQ(outcome.reported, r.reported);
        EXPECT_TRUE(targetJournal("CreateCD").empty());
        // Recording was active and is no more; polling is back on.
        EXPECT_FALSE(desktop.inhibitor.calls.empty());
        EXPECT_FALSE(desktop.inhibitor.awake);
        EXPECT_EQ(app().m_discPolling, 1u);
        // Each early end must also have given up the cue sheet, or the document would be left with
        // a pointer from a copy that is over.
        EXPECT_EQ(doc.m_cueSheet, nullptr);
    }
}

// --- The copy log -------------------------------------------------------------------------

TEST_F(DiscCopy, TheCopyLogDescribesSourceReaderMeasurementAndRecorder) {
    // Drive names are Windows-1252 bytes and reach the log as UTF-8.
    reader()->m_DriveInfo.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, "Lecteur \xE9t\xE9");
    reader()->m_DriveInfo.setText(DRIVE_INFO::kFirmware, DRIVE_INFO::kFirmwareWidth, "1.0B");
    app().m_settings.MeasureSourceSpeed = 1;
    ASSERT_EQ(CopyCD(app(), doc, ports).status, 0u);
    // The positions on the disc count the first pre-gap: track 1 starts at 150 and track 2 at 150
    // + 600 + 150 = 900. Together with its 500 blocks that makes the total of 1400.
    const std::string sourceLines =
        "\r\nSource CD Information:\r\n"
        "Total Blocks (Disc Size) = 1400\r\n"
        "Session 1: CD-ROM\r\n"
        "Track 1: Mode 1; LBA = 150; PreGap = 150; Length = 600; Block Size = 2048\r\n"
        "Track 2: Audio; LBA = 900; PreGap = 150; Length = 500; Block Size = 2352\r\n"
        "\r\nCD-Reader: Lecteur \u00e9t\u00e9 (X:)\r\n"
        "Firmware Version: 1.0B\r\n"
        "Read Speed: Maximum = 40x, Current = 40x\r\n";
    // Below 5,000 blocks the source is only checked: the rate is that of
    // the check's reads.
    EXPECT_EQ(engineLog(), sourceLines +
                               "\r\nSource Speed Measurement: 25%, 2348 KB/sec. (15.7x)\r\n"
                               "\r\nCD-Recorder: Keeps (R:)\r\n"
                               "Firmware Version: \r\n"
                               "Write Method: Disc-At-Once\r\n"
                               "Close Disc: Yes\r\n"
                               "Leave Session Open: No\r\n");

    // Into an image file: the recorder's name and the image, nothing more.
    fs::remove(dir_ / "copy.log");
    // With measuring off the block on the source's speed must disappear from the log altogether.
    app().m_settings.MeasureSourceSpeed = 0;
    app().m_currentWriter = imageRecorder();
    const fs::path image = dir_ / "logged.qzd";
    desktop.chooser.fileAnswers.push_back(image);
    ASSERT_EQ(CopyCD(app(), doc, ports).status, 0u);
    // The reader is the same, so the source's lines are repeated unchanged. Firmware, write method
    // and closing are left out, as they mean nothing for a file.
    EXPECT_EQ(engineLog(), sourceLines +
                               "\r\nCD-Recorder: CD Image Writer\r\n"
                               "CD Image File: " +
                               image.string() + "\r\n");

    // From that image: its sessions and tracks as the image records them,
    // no reader.
    fs::remove(dir_ / "copy.log");
    app().m_currentWriter = target;
    app().m_currentReader = nullptr;
    // Both answers differ from those of the first copy, so the log must follow the dialog and
    // cannot pass with fixed texts.
    writeCd.answer.writeMethod = 0;
    writeCd.answer.closeDisc = 0;
    desktop.chooser.fileAnswers.push_back(image);
    ASSERT_EQ(CopyCD(app(), doc, ports).status, 0u);
    // The image counts from the start of track 1, so each position is 150 lower than on the disc:
    // 0 and 600 + 150 = 750. The lengths and the total stay the same.
    EXPECT_EQ(engineLog(),
              "\r\nSource CD Information:\r\n"
              "Total Blocks (Disc Size) = 1400\r\n"
              "Session 1: CD-ROM\r\n"
              "Track 1: Mode 1; LBA = 0; PreGap = 150; Length = 600; Block Size = 2048\r\n"
              "Track 2: Audio; LBA = 750; PreGap = 150; Length = 500; Block Size = 2352\r\n"
              "\r\nCD-Recorder: Keeps (R:)\r\n"
              "Firmware Version: \r\n"
              "Write Method: Track-At-Once\r\n"
              "Close Disc: No\r\n"
              "Leave Session Open: No\r\n");
    // The writer's lines follow.
    EXPECT_NE(logText().find("\r\nCopy CD: from image file\r\n"), std::string::npos);
}
}  // namespace
}  // namespace brislex::testing
