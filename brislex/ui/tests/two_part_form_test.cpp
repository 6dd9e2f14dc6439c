// The Mixed-Mode and CD Extra forms from the main window, in process and
// offscreen: a file dropped into the data part, a wave (sox) into the
// audio part, Step 3 onto the image-file recorder, and the image read back
// by cdrdao (through the image format's own TOC script) and isoinfo; the
// CD Extra form's steps show the audio part first, each part with its own
// menu and help.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "brislex/document/app.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/ui/explorer_pane.h"
#include "brislex/ui/main_window.h"
#include "brislex/ui/program.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/ui/tests/program_harness.h"
#include "brislex/ui/two_part_form.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/tests/disc_tool_output.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::testing::FindProgram;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

// Stands in for the help viewer: nothing opens, and the context numbers are kept in the order
// asked for. The tests read the newest one with back() after a Help click or command; the Mode
// argument is dropped.
class TwoPartHelp : public HelpPort {
  public:
    void ShowHelp(Mode, uint32_t context) override { shown.push_back(context); }
    std::vector<uint32_t> shown;
};

class TwoPartRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip returns from SetUp before the program exists, but googletest still runs TearDown,
        // which is why TearDown tests program before destroying it.
        for (const char* tool : {"sox", "cdrdao", "isoinfo", "python3"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        testing_support::KeepSettingsIn(env, dir.path());
        // The drive list is one instance for the whole process, so it is emptied here and again in
        // TearDown; otherwise drives from one test would still be listed in the next. Its path is
        // set before the program starts, and the file it names is empty, so no drive is configured
        // there.
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        WriteFile(dir.path() / "drives.ini", "");
        BrislexProgram::Options options;
        // The options carry plain addresses of fixture members. Both are declared before program
        // and so are destroyed after it.
        options.chooser = &chooser;
        options.help = &help;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
        ASSERT_TRUE(program->Start({}));
    }
    void TearDown() override {
        if (program) testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
    }
    // Runs an outside tool, expects exit code 0 and shows its output on failure. ASSERT_EQ needs a
    // void function, hence the out pointer. A failure leaves this helper alone: out stays
    // untouched and the calling test goes on.
    void run(const std::vector<std::string>& args, std::string* out = nullptr) {
        std::string text;
        ASSERT_EQ(RunProgram(args, &text), 0) << text;
        if (out) *out = text;
    }
    // Plays both halves of a desktop drop, the enter and then the drop itself, and requires the
    // target to accept the enter. sendEvent delivers before it returns, so the mime data on the
    // stack outlives both events. Callers pass a view's viewport, because that is the widget where
    // Qt item views receive drags.
    void drop(QWidget* target, const std::vector<fs::path>& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const fs::path& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
    }
    // The commands of the menu bar's second popup (Edit or Track).
    std::vector<uint32_t> secondMenu() {
        // With fewer than two entries in the bar, or no popup under the second, the result is
        // empty, so has() answers false instead of the test crashing. An action without a number
        // in its data would appear as 0.
        std::vector<uint32_t> out;
        const QList<QAction*> bar = program->Window().menuBar()->actions();
        if (bar.size() < 2 || !bar[1]->menu()) return out;
        for (QAction* a : bar[1]->menu()->actions())
            if (!a->isSeparator()) out.push_back(a->data().toUInt());
        return out;
    }
    static bool has(const std::vector<uint32_t>& commands, uint32_t command) {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    // Declared first and so destroyed last, after the objects below that use files in it.
    platform::testing::TempDir dir{"brislex-two-part"};
    platform::testing::ScopedEnvironment env;
    // The order matters: members are destroyed from the bottom up, so the program goes before the
    // host, and the host before the QApplication.
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    TwoPartHelp help;
    std::unique_ptr<BrislexProgram> program;
};

TEST_F(TwoPartRoad, AMixedModeLayoutFromTheWindowBecomesADataTrackThenAnAudioTrack) {
    const fs::path src = dir.path() / "src";
    fs::create_directories(src);
    WriteFile(src / "notes.txt", "mixed mode disc\n");
    const fs::path wave = dir.path() / "tone.wav";
    // Five seconds of 16-bit stereo at 44100 Hz, the CD audio format: 220500 samples at 588 a
    // sector make exactly 375 sectors, so the track length checked below needs no rounding.
    run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wave.string(), "synth", "5", "sine", "440"});

    BrislexMainWindow& window = program->Window();
    window.RunCommand(ID_PROJECT_MIXED);
    TwoPartForm* form = window.CurrentTwoPartForm();
    ASSERT_NE(form, nullptr);
    CBrislexDoc& doc = *program->App().Document();

    // Step 1: the data part, with the data layout's Edit menu.
    EXPECT_EQ(form->CurrentPart(), kDataPart);
    EXPECT_EQ(doc.m_activePart, kActiveData);
    EXPECT_TRUE(form->DataSplitter()->isVisible());
    EXPECT_FALSE(form->AudioSplitter()->isVisible());
    EXPECT_TRUE(has(secondMenu(), ID_NEW_FOLDER));
    // The file is dropped on the folder tree, yet its row is looked for in the list beside it, so
    // this also covers the list following the tree's folder.
    drop(form->TreeWidget()->viewport(), {src / "notes.txt"});
    ASSERT_EQ(form->ListWidget()->topLevelItemCount(), 1);
    EXPECT_EQ(form->ListWidget()->topLevelItem(0)->text(0), "notes.txt");
    testing_support::SaveShot(window, "mixed-mode-data");

    // Step 2: the audio part, with the Track menu; the data part keeps its
    // rows while hidden.
    form->Steps()->Button(1)->click();
    EXPECT_EQ(form->CurrentPart(), kAudioPart);
    EXPECT_EQ(doc.m_activePart, kActiveAudio);
    EXPECT_FALSE(form->DataSplitter()->isVisible());
    EXPECT_FALSE(form->DataSplitter()->isEnabled());
    EXPECT_TRUE(form->AudioSplitter()->isVisible());
    EXPECT_TRUE(has(secondMenu(), ID_TRACK_PLAY));
    EXPECT_FALSE(has(secondMenu(), ID_NEW_FOLDER));
    drop(form->AudioPane()->List()->viewport(), {wave});
    ASSERT_EQ(form->AudioPane()->List()->topLevelItemCount(), 1);
    EXPECT_EQ(form->ListWidget()->topLevelItemCount(), 1);
    form->findChild<QPushButton*>("formHelp")->click();
    // Asserted first because back() on an empty vector is undefined.
    ASSERT_FALSE(help.shown.empty());
    EXPECT_EQ(help.shown.back(), 160150u);
    testing_support::SaveShot(window, "mixed-mode-audio");

    // Step 3 onto the image-file recorder.
    ASSERT_EQ(form->Chooser()->count(), 1);
    std::string result;
    // Set before the Step 3 click, because the dialogs run inside that click and the test gets no
    // turn until it returns. Any modal dialog shown is answered OK, and result ends up with
    // control 1097 of the last one.
    program->Dialogs().onModalShown = [&](ControlDialog& dialog) {
        result = dialog.text(1097);
        dialog.controller().onOk();
    };
    const fs::path image = dir.path() / "mixed.qzd";
    // Queued ahead of the click: the recorder writes to a file, and this is the path the chooser
    // hands back when asked for it.
    chooser.fileAnswers.push_back(image);
    form->Steps()->Button(2)->click();
    EXPECT_EQ(result, "The CD was recorded successfully!");

    // One session: a Mode 1 data track holding the file, then five seconds
    // of audio.
    const fs::path toc = dir.path() / "mixed.toc";
    // cdrdao cannot be pointed at the image directly, so the script first writes a TOC file
    // describing it.
    run({"python3", IMAGE_TOC_SCRIPT, "toc", image.string(), toc.string()});
    std::string shown;
    run({"cdrdao", "show-toc", toc.string()}, &shown);
    EXPECT_NE(shown.find("TRACK  1  Mode MODE1:"), std::string::npos) << shown;
    EXPECT_NE(shown.find("TRACK  2  Mode AUDIO:"), std::string::npos) << shown;
    const auto tracks = ferrowex::testing::CdrdaoTracks(shown);
    ASSERT_EQ(tracks.size(), 2u) << shown;
    // CD audio runs at 75 sectors a second, so five seconds make 375. The map is keyed by track
    // number, so at(2) is the audio track.
    EXPECT_EQ(tracks.at(2).length, 5 * 75) << shown;
    const fs::path data = dir.path() / "track1.iso";
    // Cuts track 1 out into a file of its own, which isoinfo can list as a plain ISO image.
    run({"python3", IMAGE_TOC_SCRIPT, "cut", image.string(), "1", data.string()});
    std::string listing;
    run({"isoinfo", "-l", "-i", data.string()}, &listing);
    // The name was dropped in lower case; the ISO 9660 listing has it in capitals.
    EXPECT_NE(listing.find("NOTES.TXT"), std::string::npos) << listing;

    // Closing the form gives Edit back and stores the audio splitter's
    // share.
    form->AudioSplitter()->setSizes({300, 100});
    // With the modified mark cleared, the close has no changes to ask about saving.
    doc.SetModifiedFlag(false);
    window.RunCommand(ID_FILE_CLOSE);
    EXPECT_EQ(window.CurrentTwoPartForm(), nullptr);
    EXPECT_EQ(program->Window().MenuCaptions().at(1), "&Edit");
    EXPECT_EQ(program->App().m_settings.TopWindowSize, 75u);
}

TEST_F(TwoPartRoad, ACDExtraLayoutShowsTheAudioPartFirst) {
    BrislexMainWindow& window = program->Window();
    window.RunCommand(ID_PROJECT_CD_EXTRA);
    TwoPartForm* form = window.CurrentTwoPartForm();
    ASSERT_NE(form, nullptr);
    CBrislexDoc& doc = *program->App().Document();

    // One stop on the walk through the form: the button to click and what must hold afterwards. A
    // button of -1 means no click, which checks the form as it opened.
    struct StepCase {
        int button;
        int part;
        uint8_t active;
        uint32_t menuCommand;
        uint32_t helpContext;
    };
    // Step 1 gives 170050 though its part value is 1, as the table says.
    const StepCase cases[] = {
        {-1, kAudioPart, kActiveAudio, ID_TRACK_PLAY, 170050},
        {1, kDataPart, kActiveData, ID_NEW_FOLDER, 170150},
        {0, kAudioPart, kActiveAudio, ID_TRACK_PLAY, 170050},
    };
    // The rows build on one another: as opened, over to the data part, and back, so both
    // directions of the switch are tested. Here Button(0) is the audio part and Button(1) the data
    // part, the reverse of the Mixed-Mode form.
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.button);
        if (c.button >= 0) form->Steps()->Button(c.button)->click();
        EXPECT_EQ(form->CurrentPart(), c.part);
        EXPECT_EQ(doc.m_activePart, c.active);
        QSplitter* shown = c.part == kDataPart ? form->DataSplitter() : form->AudioSplitter();
        QSplitter* hidden = c.part == kDataPart ? form->AudioSplitter() : form->DataSplitter();
        EXPECT_TRUE(shown->isVisible());
        EXPECT_TRUE(shown->isEnabled());
        EXPECT_FALSE(hidden->isVisible());
        EXPECT_FALSE(hidden->isEnabled());
        EXPECT_TRUE(has(secondMenu(), c.menuCommand));
        // Help is reached through the command here, where the Mixed-Mode test clicks the form's
        // own button.
        window.RunCommand(ID_HELP);
        ASSERT_FALSE(help.shown.empty());
        EXPECT_EQ(help.shown.back(), c.helpContext);
        // What's This: only the shown part's panes answer.
        ExplorerPane* explorer = c.part == kDataPart ? form->DataExplorer() : form->AudioExplorer();
        EXPECT_EQ(form->HelpContextAt(explorer), c.part == kDataPart ? 121000u : 131000u);
        // The two panes are pointers to different classes, so one is cast to QWidget to give the
        // conditional a common type.
        QWidget* pane = c.part == kDataPart ? static_cast<QWidget*>(form->ListWidget()) : form->AudioPane();
        EXPECT_EQ(form->HelpContextAt(pane), c.part == kDataPart ? 121500u : 132000u);
    }
    // The last row went back to Step 1, so the picture shows the audio part.
    testing_support::SaveShot(window, "cd-extra-audio");
}

}  // namespace
}  // namespace brislex::ui
