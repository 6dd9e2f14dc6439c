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

#include "brislex/document/layout_document.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/copy_cue_sheet.h"
#include "brislex/recording/tests/copy_fixture.h"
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

class CopyWriteCd : public WriteCdDialogPort {
  public:
    WriteCdChoice RunWriteCd(const WriteCdRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    WriteCdChoice answer;
    std::vector<WriteCdRequest> requests;
};

class CopyOverburn : public OverburnPort {
  public:
    int RunOverburn() override {
        ++asked;
        return answer;
    }
    int answer = IDOK;
    int asked = 0;
};

// Insert Disc: runs `onAsk`, then puts a fresh blank into the recorder for
// the first `oks` prompts and cancels the next.
class BlankIntoRecorder : public InsertDiscPort {
  public:
    int RunInsertDisc(CDrive*, uint32_t kind, uint32_t id) override {
        asked.push_back({kind, id});
        if (onAsk) onAsk();
        if (asked.size() > oks) return IDCANCEL;
        EXPECT_EQ(ferrowex::VirtualRecorderOf(recorder)->InsertBlank(ferrowex::Medium::CdR, capacity),
                  0u);
        return IDOK;
    }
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
    void destroy(DialogController& c) override {
        if (c.dialogId() == IDD_SOURCE_SPEED_MEASURE)
            if (FakeDialogView* v = inner_.modelessView(c))
                measured.push_back({v->caption(), v->isVisible(IDC_MEASURE_SPEED)});
        inner_.destroy(c);
    }
    struct Seen {
        std::string caption;
        bool speedShown = false;
    };
    std::vector<Seen> measured;

  private:
    ScriptedDialogHost& inner_;
};

class DiscCopy : public CopyFixture {
  protected:
    void SetUp() override {
        for (const char* tool : {"cd-info", "bchunk", "cdrdao", "cmp", "python3"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        CopyFixture::SetUp();
        BrislexSettings& s = app().m_settings;
        s.UseSystemTemp = 0;
        s.TempDir = (dir_ / "tmp").string();
        fs::create_directories(dir_ / "tmp");
        s.LogFileName = (dir_ / "copy.log").string();
        s.UseLogFile = 1;
        s.MeasureSourceSpeed = 0;
        s.CDCopyToHDD = 0;
        s.BurnProof = 0;
        s.TryLowerSpeed = 0;
        ports.writeCd = &writeCd;
        ports.overburn = &overburn;
        ports.progress = ports_;
        ports.sourceSpeed = {&clock, &sleeper};
        writeCd.answer.result = IDOK;
        writeCd.answer.speed = 8;
        writeCd.answer.writeMode = 3;
        writeCd.answer.copies = 1;
        writeCd.answer.closeDisc = 1;
        writeCd.answer.writeMethod = kDiscAtOnce;
        blanks.recorder = target;
        app().m_checkPorts.insertDisc = &blanks;
        doc.m_layoutType = kLayoutCDCopy;
        Ports p = CurrentPorts();
        p.dialogs = &watch;
        InstallPorts(p);
        ferrow::DriveTestControl::instance().setJournal(true);
        // The source as a pressed disc has it: two seconds before the
        // first track.
        pressedCue = dir_ / "pressed.cue";
        std::ofstream(pressedCue) << "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2048\n    PREGAP 00:02:00\n"
                                     "    INDEX 01 00:00:00\nFILE \"audio.bin\" BINARY\n"
                                     "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
        source = prepare(pressedCue);
        app().m_readerDiscInfo = source;
    }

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
        const fs::path cue = folder / "session-1.cue";
        const std::string copied = run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue.string()});
        const auto tracks = ferrowex::testing::CdInfoTracks(copied);
        ASSERT_EQ(tracks.size(), 2u) << copied;
        // The data track runs up to the audio track's pre-gap.
        EXPECT_EQ(tracks.at(1).length, int(kDataBlocks + runOut + source.TrackPregap(1))) << copied;
        EXPECT_EQ(tracks.at(2).start - tracks.at(1).start, int(kDataBlocks + runOut + source.TrackPregap(1)));
        const std::string base = (dir_ / "cut-").string();
        run({"bchunk", (folder / "session-1.bin").string(), cue.string(), base});
        expectSameStart(base + "01.iso", dir_ / "data.bin", uint64_t(kDataBlocks) * 2048);
        expectSameStart(base + "02.cdr", dir_ / "audio.bin", uint64_t(kAudioBlocks) * 2352);
    }
    std::vector<std::string> targetJournal(const std::string& operation) {
        std::vector<std::string> out;
        for (const auto& e : ferrow::DriveTestControl::instance().journal(operation))
            if (e.drive == target->Id()) out.push_back(e.arguments);
        return out;
    }
    // The test flag of every disc the target began.
    std::vector<std::string> begun() {
        std::vector<std::string> out;
        for (const std::string& c : targetJournal("CreateCD")) out.push_back(c.substr(0, 1));
        return out;
    }
    std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (const auto& r : boxes.shown()) out.push_back(r.text);
        return out;
    }
    fs::path tempImage() { return app().PrivateTemp().Folder(dir_ / "tmp").value() / kTempCopyImageName; }
    std::string logText() { return ReadFile(dir_ / "copy.log"); }
    // The engine's lines of the copy log: from the source block to the
    // copy writer's first line.
    std::string engineLog() {
        const std::string text = logText();
        const size_t from = text.find("\r\nSource CD Information:");
        const size_t to = text.find("\r\nCopy CD: ");
        return from == std::string::npos ? "" : text.substr(from, to == std::string::npos ? to : to - from);
    }
    void setImageCapacity(uint32_t blocks) {
        std::ofstream(dir_ / "drives.ini", std::ios::app) << "[ImageRecorder]\nCapacity=" << blocks << "\n";
    }

    CopyWriteCd writeCd;
    CopyOverburn overburn;
    BlankIntoRecorder blanks;
    MeasureWatchingHost watch{desktop.dialogs};
    RecordPorts ports;
    DISC_SESSION_TRACK_INFO source;
    fs::path pressedCue;
};

// --- The roads ------------------------------------------------------------------------

TEST_F(DiscCopy, AnImageSourceOntoTheImageRecorderOnlyShowsMessage134) {
    app().m_currentReader = nullptr;
    app().m_currentWriter = imageRecorder();
    boxes.expect(MsgIcon::None, LoadString(IDS_COPY_NOT_SUPPORTED));
    const RecordOutcome outcome = CopyCD(app(), doc, ports);
    EXPECT_FALSE(outcome.reported);
    EXPECT_TRUE(desktop.chooser.fileRequests.empty());
    EXPECT_TRUE(writeCd.requests.empty());
    EXPECT_TRUE(desktop.report.shown.empty());
    EXPECT_TRUE(targetJournal("CreateCD").empty());
    EXPECT_FALSE(desktop.inhibitor.awake);
}

TEST_F(DiscCopy, ADiscGoesIntoAnImageFileThatCdrdaoReads) {
    app().m_currentWriter = imageRecorder();
    const fs::path image = dir_ / "copy.qzd";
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
    EXPECT_EQ(app().m_settings.CDCopyToHDD, 0u);

    const fs::path toc = dir_ / "copy.toc";
    run({"python3", IMAGE_TOC_SCRIPT, "toc", image.string(), toc.string()});
    run({"cdrdao", "read-test", toc.string()});
    for (int track : {1, 2}) {
        const fs::path cut = dir_ / ("track" + std::to_string(track));
        run({"python3", IMAGE_TOC_SCRIPT, "cut", image.string(), std::to_string(track), cut.string()});
        if (track == 1)
            expectSameStart(cut, dir_ / "data.bin", uint64_t(kDataBlocks) * 2048);
        else
            expectSameStart(cut, dir_ / "audio.bin", uint64_t(kAudioBlocks) * 2352);
    }
}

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
    EXPECT_FALSE(desktop.inhibitor.awake);
    EXPECT_EQ(app().m_discPolling, 1u);
}

}  // namespace
}  // namespace brislex::testing
