// Every copy road from the CD Copy form, in the program offscreen, over a
// virtual reader holding a BIN/CUE disc of one data and two audio tracks
// and a virtual recorder with a blank CD-R: on the fly, through the
// temporary image, into an image file on the image-file recorder and back
// from that file. The Write CD window is answered as a user would; cd-info
// lists the copies' tracks and bchunk cuts them out, the image format's TOC
// script and cdrdao read the image file, cmp compares every track with the
// source's.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <memory>
#include <regex>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/recording/compare_tools.h"
#include "brislex/recording/copy_to_image.h"
#include "brislex/recording/disc_copy.h"
#include "brislex/recording/write_cd_dialog.h"
#include "brislex/ui/cd_copy_form.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_harness.h"
#include "brislex/ui/write_cd_window.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/tests/disc_tool_output.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "platform/ports/testing/scripted_message_boxes.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::FindProgram;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

// Track lengths in blocks of 1/75 second, so 600, 400 and 300 blocks last 8, 5.33 and 4 seconds.
// They size the pattern files, the expected track table and the byte limits given to cmp, so a
// change here carries through to all three.
constexpr uint32_t kDataBlocks = 600;
constexpr uint32_t kFirstAudioBlocks = 400;
constexpr uint32_t kSecondAudioBlocks = 300;
// Two seconds at 75 blocks each. The cue sheet in SetUp spells the same gap as 00:02:00 in its own
// text, so the two have to be changed together.
constexpr uint32_t kPregap = 150;

// Each byte depends on its offset, its block and the salt. With 2048-byte blocks i * 7 alone
// repeats in every block, so the i / size term is what tells blocks apart: with salt 1, block 0
// starts with 1 and block 1 with 2. Different salts keep the two audio tracks from matching each
// other, so a swapped or shifted block shows up in cmp.
std::string patternBlocks(uint32_t count, uint32_t size, uint8_t salt) {
    std::string out(size_t(count) * size, '\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 7 + i / size + salt) & 0xFF);
    return out;
}

// cd-info's track table: each track's start, length and kind ("data",
// "audio").
struct ListedTrack {
    ferrowex::testing::Shown blocks;
    std::string kind;
    bool operator==(const ListedTrack&) const = default;
};
// GoogleTest finds this by argument-dependent lookup when a comparison of track maps fails, so it
// has to stay in the namespace of ListedTrack. Without it the failure would print raw bytes.
void PrintTo(const ListedTrack& t, std::ostream* os) {
    *os << "{" << t.blocks.start << ", " << t.blocks.length << ", " << t.kind << "}";
}
// Builds the table in two passes over the same text: CdInfoTracks supplies the numbers, starts and
// lengths, then the row pattern adds the kind.
std::map<int, ListedTrack> listedTracks(const std::string& cdInfo) {
    std::map<int, ListedTrack> out;
    for (const auto& [number, shown] : ferrowex::testing::CdInfoTracks(cdInfo)) out[number].blocks = shown;
    // Matches a track number with its colon, a minute:second:frame time, a block number and then
    // the kind. In a row such as "2: 00:12:00 000750 audio" group 1 is 2 and group 2 is audio.
    static const std::regex row(R"(^\s*(\d+):\s+\d+:\d+:\d+\s+\d+\s+(\w+))");
    std::istringstream in(cdInfo);
    std::string line;
    std::smatch m;
    // A row whose number the first pass did not report is passed over, so this loop adds kinds but
    // no tracks.
    while (std::getline(in, line))
        if (std::regex_search(line, m, row) && out.count(std::stoi(m[1]))) out[std::stoi(m[1])].kind = m[2];
    return out;
}

// Runs the real program over files in a temporary folder. SetUp writes the source disc and drive
// list, starts the program and opens the CD Copy form; a test then calls choose() and copy() and
// reads the outcome from result, writeCdShown and the burner's folder. The form is driven through
// its own widgets, so the tests depend on list captions and control names.
class CDCopyRoads : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip returns from SetUp at once, but TearDown still runs, with host, program and
        // boxesGuard still null.
        for (const char* tool : {"cd-info", "bchunk", "cdrdao", "cmp", "python3"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        testing_support::KeepSettingsIn(env, dir.path());
        // The drive list is one object for the whole process, so it is reset here and again in
        // TearDown to keep one test's drives out of the next. The path is set first; drives.ini
        // itself is written below, before the program is created.
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        std::ofstream(dir.path() / "data.bin", std::ios::binary) << patternBlocks(kDataBlocks, 2048, 1);
        std::ofstream(dir.path() / "audio1.bin", std::ios::binary) << patternBlocks(kFirstAudioBlocks, 2352, 2);
        std::ofstream(dir.path() / "audio2.bin", std::ios::binary) << patternBlocks(kSecondAudioBlocks, 2352, 3);
        source = dir.path() / "pressed.cue";
        // Only tracks 1 and 2 have a pre-gap; track 3 follows track 2 directly. The start blocks
        // in expectCopyOfSource rest on this layout.
        WriteFile(source,
                  "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2048\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"
                  "FILE \"audio1.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"
                  "FILE \"audio2.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
        // Name, Firmware and Letter make up the captions that choose() looks for: Reader, 2.00 and
        // X become "Reader (2.00) (X:)". Changing one here means changing the tests' captions too.
        WriteFile(dir.path() / "drives.ini",
                  "[Reader]\nKind=ImageReader\nLetter=X\nName=Reader\nFirmware=2.00\nHolds=" + source.string() +
                      "\n[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Keeps\nFirmware=1.02\nDriveClass=1\n"
                      "CdrSpeeds=0x3F\nDiscAtOnce=1\nSessionAtOnce=1\nCdText=1\nHolds=" +
                      (dir.path() / "burner").string() + "\n");
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.opener = &opener;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
        ASSERT_TRUE(program->Start({}));
        // These go straight into the running program's settings, before the CD Copy form is opened
        // below. CDCopyToHDD at 0 goes with the unchecked temporary image box; clicking that box
        // turns it to 1.
        BrislexSettings& s = program->App().m_settings;
        s.UseSystemTemp = 0;
        s.TempDir = (dir.path() / "tmp").string();
        fs::create_directories(dir.path() / "tmp");
        s.MeasureSourceSpeed = 0;
        s.CDCopyToHDD = 0;
        s.UseLogFile = 0;
        // Starts from the ports in force and swaps only the message boxes, so the rest of the
        // program's ports stay as CreateProgram left them.
        Ports ports = CurrentPorts();
        ports.messageBoxes = &boxes;
        boxesGuard = std::make_unique<PortsGuard>(ports);
        // Answers a modal dialog as soon as it is shown, since its event loop would otherwise wait
        // for a user. The result text is taken before onOk, while the dialog still stands.
        program->Dialogs().onModalShown = [this](ControlDialog& dialog) {
            if (dialog.objectName() == "dialog275") result = dialog.text(1097);
            dialog.controller().onOk();
        };
        program->Window().RunCommand(ID_PROJECT_CD_COPY);
        form = program->Window().CurrentCDCopyForm();
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override {
        // The guard goes first, while the program and the scripted boxes its ports refer to still
        // exist.
        boxesGuard.reset();
        testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
    }

    CDriveEx* burner() {
        for (CDriveEx* w : program->App().m_writers)
            if (w->m_DriveInfo.Name() == "Keeps") return w;
        return nullptr;
    }
    // A return of 0 from InsertBlank means success. The ASSERT leaves only this helper, not the
    // calling test, and needs the helper to return void.
    void blankInBurner() {
        auto* disc = ferrowex::VirtualRecorderOf(burner());
        disc->Eject();
        ASSERT_EQ(disc->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
    }
    // A caption that is not in the list gives index -1, which empties the selection, so the text
    // checks below report it. Both texts are read after both choices, which also catches a target
    // choice that disturbs the source.
    void choose(const char* sourceItem, const char* targetItem) {
        QComboBox* s = form->Child()->SourceList();
        QComboBox* t = form->Child()->TargetList();
        s->setCurrentIndex(s->findText(sourceItem));
        t->setCurrentIndex(t->findText(targetItem));
        ASSERT_EQ(s->currentText(), sourceItem);
        ASSERT_EQ(t->currentText(), targetItem);
    }
    // The polling tick that reads the discs, then Step 2 with the Write CD
    // window answered Disc-At-Once (when it shows).
    void copy() {
        form->Child()->Controller().OnTimer(kPollTimer);
        writeCdShown = false;
        // The timer has to be running before Step 2 is clicked, because that click returns only
        // when the copy is over. A tick that finds no visible Write CD window does nothing and
        // leaves the next one to look again.
        auto* timer = new QTimer(qt.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            auto* w = dynamic_cast<WriteCdWindow*>(QApplication::activeModalWidget());
            if (!w || !w->QWidget::isVisible()) return;
            // Stopped before the clicks below, which may run events themselves; another tick would
            // then answer the same window twice.
            timer->stop();
            timer->deleteLater();
            writeCdShown = true;
            // Control names are "c" followed by the control id, so "c1" is the button with id 1,
            // IDOK. It is clicked last, after the recording mode has been chosen.
            w->findChild<QPushButton*>("c1160")->click();
            auto* dao = w->findChild<QRadioButton*>("c1018");
            EXPECT_TRUE(dao->isEnabled());
            dao->click();
            w->findChild<QPushButton*>("c1")->click();
        });
        timer->start();
        // Cleared before the click so that the message of an earlier copy in the same test cannot
        // satisfy expectSuccess.
        result.clear();
        form->Steps()->Button(1)->click();
        // Without a Write CD window the timer is still ticking; left alone, it would answer the
        // window of a later copy.
        if (!writeCdShown) {
            timer->stop();
            timer->deleteLater();
        }
    }
    // A non-zero exit code fails the test but does not stop it. Since cmp exits with 1 on a
    // difference, a bare run({"cmp", ...}) is a complete check.
    std::string run(const std::vector<std::string>& argv) {
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
        return out;
    }
    std::string cdInfo(const fs::path& cue) {
        return run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue.string()});
    }
    // The disc in the burner holds the source's tracks where the source
    // has them (cd-info's list), and their blocks (cut out by bchunk).
    void expectCopyOfSource() {
        const fs::path burnt = dir.path() / "burner";
        const std::string copied = cdInfo(burnt / "session-1.cue");
        // The data track runs up to the first audio track's pre-gap.
        const std::map<int, ListedTrack> expected = {
            {1, {{0, int(kDataBlocks + kPregap)}, "data"}},
            {2, {{int(kDataBlocks + kPregap), int(kFirstAudioBlocks)}, "audio"}},
            {3, {{int(kDataBlocks + kPregap + kFirstAudioBlocks), int(kSecondAudioBlocks)}, "audio"}}};
        EXPECT_EQ(listedTracks(copied), expected) << copied;
        // bchunk appends the track number and an extension to this base, giving cut-01.iso,
        // cut-02.cdr and cut-03.cdr.
        const std::string base = (dir.path() / "cut-").string();
        run({"bchunk", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(), base});
        // The limit of 600 * 2048 = 1228800 bytes leaves out the gap, which counts towards track 1
        // on the copy but is not in data.bin.
        run({"cmp", "-n", std::to_string(kDataBlocks * 2048), base + "01.iso", (dir.path() / "data.bin").string()});
        run({"cmp", "-n", std::to_string(kFirstAudioBlocks * 2352), base + "02.cdr",
             (dir.path() / "audio1.bin").string()});
        run({"cmp", "-n", std::to_string(kSecondAudioBlocks * 2352), base + "03.cdr",
             (dir.path() / "audio2.bin").string()});
    }
    // rfind from position 0 can match only at the start, so text after the sentence is allowed,
    // while an empty result, left when no result dialog came up, fails.
    void expectSuccess() { EXPECT_EQ(result.rfind("The CD was recorded successfully", 0), 0u) << result; }

    platform::testing::TempDir dir{"brislex-cd-copy-road"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    brislex::testing::FakeFileChooser chooser;
    brislex::testing::FakeOpener opener;
    std::unique_ptr<BrislexProgram> program;
    platform::ports::testing::ScriptedMessageBoxes boxes;
    // Declared after boxes and therefore destroyed before it, so the ports never outlive the
    // object they point to.
    std::unique_ptr<PortsGuard> boxesGuard;
    CDCopyForm* form = nullptr;
    fs::path source;
    std::string result;
    bool writeCdShown = false;
};

TEST_F(CDCopyRoads, ADiscCopiedOnTheFlyHoldsTheSourcesTracksAndComparesFromTheMenu) {
    blankInBurner();
    choose("Reader (2.00) (X:)", "Keeps (1.02) (R:)");
    ASSERT_FALSE(form->Child()->TempImageBox()->isChecked());
    copy();
    EXPECT_TRUE(writeCdShown);
    expectSuccess();
    expectCopyOfSource();
    EXPECT_EQ(program->App().m_discPolling, 1u);

    // Compare CDs from the Tools menu reads both chosen drives block by
    // block: the copy against itself passes.
    choose("Keeps (1.02) (R:)", "Keeps (1.02) (R:)");
    BrislexMainWindow& window = program->Window();
    // Brings the menu actions up to date with the new choice of drives before the state of Compare
    // CDs is read.
    window.RefreshStates();
    ASSERT_TRUE(window.ActionOf(ID_COMPARE_CDS)->isEnabled());
    boxes.expect(MsgIcon::None, LoadString(352));
    window.ActionOf(ID_COMPARE_CDS)->trigger();
    boxes.verifyAllShown();
}

TEST_F(CDCopyRoads, ACopyThroughTheTemporaryImageShowsItsWindowAndLeavesNoImage) {
    blankInBurner();
    choose("Reader (2.00) (X:)", "Keeps (1.02) (R:)");
    QCheckBox* box = form->Child()->TempImageBox();
    ASSERT_TRUE(box->isEnabled());
    box->click();
    ASSERT_EQ(program->App().m_settings.CDCopyToHDD, 1u);
    // The image window, watched while the copy pumps the events.
    std::vector<std::string> statuses;
    QWidget* owner = nullptr;
    QTimer watch;
    // An interval of 0 fires once per turn of the event loop, so a status that is set and replaced
    // between two turns goes unseen.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = dynamic_cast<ControlDialog*>(w);
            // ControlDialog has an isVisible that takes a control id, so the widget's own has to
            // be named in full.
            if (!d || d->objectName() != "dialog268" || !d->QWidget::isVisible()) continue;
            owner = d->parentWidget();
            const std::string status = d->text(IDC_COPY_STATUS);
            // Only changes are stored. The picture is taken when the second distinct status
            // arrives, with the copy under way.
            if (statuses.empty() || statuses.back() != status) {
                if (statuses.size() == 1) testing_support::SaveShot(*d, "copy-to-image-running");
                statuses.push_back(status);
            }
        }
    });
    watch.start();
    // Answering No to keeping the image is what the last check of this test relies on: the
    // temporary file must be gone.
    boxes.expect(MsgIcon::None, LoadString(IDS_SAVE_COPY_IMAGE), MsgResult::No);
    copy();
    watch.stop();
    EXPECT_TRUE(writeCdShown);
    expectSuccess();
    boxes.verifyAllShown();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Copying track 1..."), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Copying track 3..."), statuses.end());
    EXPECT_EQ(owner, &program->Window());
    expectCopyOfSource();
    const fs::path temp = program->App().PrivateTemp().Folder(dir.path() / "tmp").value() / kTempCopyImageName;
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(CDCopyRoads, ADiscGoesIntoAnImageFileAndFromThereOntoABlank) {
    const fs::path image = dir.path() / "copy.qzd";
    choose("Reader (2.00) (X:)", "CD Image Writer");
    EXPECT_FALSE(form->Child()->TempImageBox()->isVisible());
    // Queued before copy(), because Step 2 asks for the file name while it runs.
    chooser.fileAnswers.push_back(image);
    copy();
    EXPECT_FALSE(writeCdShown);
    expectSuccess();
    ASSERT_EQ(chooser.fileRequests.size(), 1u);
    EXPECT_TRUE(chooser.fileRequests[0].save);
    EXPECT_EQ(chooser.fileRequests[0].fileName, "MyNewCD.qzd");
    EXPECT_EQ(chooser.fileRequests[0].filterString, IDS_IMAGE_FILE_FILTER);

    // The image as outside tools read it: cdrdao reads every block of the
    // TOC the script writes over it, and its tracks are the source's.
    const fs::path toc = dir.path() / "copy.toc";
    run({"python3", IMAGE_TOC_SCRIPT, "toc", image.string(), toc.string()});
    run({"cdrdao", "read-test", toc.string()});
    struct Track {
        int number;
        const char* file;
        uint64_t bytes;
    };
    // The byte counts are those of the source files, for example 400 * 2352 = 940800 for
    // audio1.bin, and serve as the limit for cmp.
    const Track tracks[] = {{1, "data.bin", uint64_t(kDataBlocks) * 2048},
                            {2, "audio1.bin", uint64_t(kFirstAudioBlocks) * 2352},
                            {3, "audio2.bin", uint64_t(kSecondAudioBlocks) * 2352}};
    for (const Track& t : tracks) {
        const fs::path cut = dir.path() / ("track" + std::to_string(t.number));
        run({"python3", IMAGE_TOC_SCRIPT, "cut", image.string(), std::to_string(t.number), cut.string()});
        run({"cmp", "-n", std::to_string(t.bytes), cut.string(), (dir.path() / t.file).string()});
    }

    // The image reader's item: the file chosen, then written onto a blank.
    blankInBurner();
    choose("Karsk CD Image Reader", "Keeps (1.02) (R:)");
    EXPECT_FALSE(form->Child()->SourceEject()->isVisible());
    chooser.fileAnswers.push_back(image);
    copy();
    EXPECT_TRUE(writeCdShown);
    expectSuccess();
    // The requests add up over the test: entry 0 was the save request of the first copy, entry 1
    // is the open request of this one.
    ASSERT_EQ(chooser.fileRequests.size(), 2u);
    EXPECT_FALSE(chooser.fileRequests[1].save);
    EXPECT_EQ(program->App().m_sourceImagePath, image.string());
    expectCopyOfSource();
}

}  // namespace
}  // namespace brislex::ui
