// The Custom CD form from the main window, in process and offscreen: the
// pane's Track menu, an ISO image (genisoimage) and raw audio (sox) dropped
// on the track list, Properties renumbering a track, Help, and Step 2 onto
// the image-file recorder; cdrdao reads the image's TOC (made by the image
// format's own script) as a data track and an audio track.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/ui/custom_cd_form.h"
#include "brislex/ui/main_window.h"
#include "brislex/ui/program.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/ui/tests/program_harness.h"
#include "brislex/ui/track_sheets.h"
#include "disclibs/ferrow/drive_list.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::testing::FindProgram;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

// Records help requests instead of opening anything, so a test can check which context id a button
// asked for.
class CustomHelp : public HelpPort {
  public:
    void ShowHelp(Mode mode, uint32_t context) override { shown.push_back({mode, context}); }
    std::vector<std::pair<Mode, uint32_t>> shown;
};

// Runs the program with an empty drive list. The test itself calls Start, after its input files
// are made.
class CustomCdRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"genisoimage", "sox", "cdrdao", "python3"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        testing_support::KeepSettingsIn(env, dir.path());
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        // No drives are configured, which leaves the image-file recorder as the single entry in
        // the form's recorder list; the test asserts that count before Step 2.
        WriteFile(dir.path() / "drives.ini", "");
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.help = &help;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
    }
    void TearDown() override {
        testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
    }
    std::vector<std::string> menuBar() {
        std::vector<std::string> out;
        for (const std::string& caption : program->Window().MenuCaptions()) out.push_back(caption);
        return out;
    }
    // Plays a file drop as Qt delivers it: the drag has to be accepted on entering before the drop
    // is sent. Both events only point to the mime data, which therefore lives on this function's
    // stack until the second has been handled. A refused drag ends the helper here and leaves the
    // list unchanged.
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

    platform::testing::TempDir dir{"brislex-custom"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    CustomHelp help;
    std::unique_ptr<BrislexProgram> program;
};

TEST_F(CustomCdRoad, ACustomLayoutFromTheWindowBecomesAnImageOfItsTracks) {
    const fs::path src = dir.path() / "iso-src";
    fs::create_directories(src);
    WriteFile(src / "readme.txt", "custom disc\n");
    // Tracks of at least 300 blocks: the writer refuses smaller ones.
    WriteFile(src / "fill.bin", std::string(800 * 1024, 'f'));
    const fs::path iso = dir.path() / "data.iso";
    const fs::path raw = dir.path() / "tone.raw";
    std::string out;
    ASSERT_EQ(RunProgram({"genisoimage", "-quiet", "-o", iso.string(), src.string()}, &out), 0) << out;
    // Five seconds at 44100 samples of 4 bytes are 882000 bytes, or 375 blocks of 2352, which is
    // above the 300 the writer asks for.
    ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-t", "raw",
                          raw.string(), "synth", "5", "sine", "440"},
                         &out),
              0)
        << out;

    ASSERT_TRUE(program->Start({}));
    BrislexMainWindow& window = program->Window();
    window.RunCommand(ID_PROJECT_CUSTOM);
    CustomCdForm* form = window.CurrentCustomForm();
    ASSERT_NE(form, nullptr);
    // The pane's Track menu stands in for Edit while the form lives.
    EXPECT_EQ(menuBar().at(1), "&Track");
    EXPECT_EQ(form->Steps()->Button(1)->toolTip().toStdString(), LoadString(411));

    CustomTrackListWidget* list = form->ListWidget();
    // The audio file comes first on purpose of the later step: the ISO lands in row 1, so giving
    // it number 1 has to move it.
    drop(list->viewport(), {raw, iso});
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "01  tone.raw");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Audio");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "Mode 1");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "2048");
    EXPECT_TRUE(program->App().Document()->IsModified());
    testing_support::SaveShot(window, "custom-cd");

    // Properties on the ISO's row: number 1 puts it first.
    list->setCurrentItem(list->topLevelItem(1));
    list->topLevelItem(1)->setSelected(true);
    bool sheetSeen = false;
    // Queued before the command, because ID_PROPERTIES does not return while the sheet is open;
    // the callback runs inside the sheet's event loop.
    QTimer::singleShot(0, [&] {
        auto* sheet = dynamic_cast<CPropSheetAdvancedTrack*>(QApplication::activeModalWidget());
        // Some other modal window is closed so that the command can return and the test fails at
        // sheetSeen instead of hanging.
        if (!sheet) {
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
            return;
        }
        sheetSeen = true;
        testing_support::SaveShot(*sheet, "custom-track-sheet");
        // accept() takes over the number typed here, and the list is renumbered: data.iso becomes
        // 01 and tone.raw 02.
        sheet->findChild<QLineEdit*>("1041")->setText("1");
        sheet->accept();
    });
    window.RunCommand(ID_PROPERTIES);
    ASSERT_TRUE(sheetSeen);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "01  data.iso");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "02  tone.raw");

    form->findChild<QPushButton*>("formHelp")->click();
    ASSERT_FALSE(help.shown.empty());
    EXPECT_EQ(help.shown.back(), (std::pair<HelpPort::Mode, uint32_t>{HelpPort::Mode::Context, 189050}));

    // Step 2 onto the image-file recorder; the result dialog says so.
    ASSERT_EQ(form->Chooser()->count(), 1);
    std::string result;
    // Set only now, so the dialog hook covers just the recording. The text is read before onOk
    // ends the dialog.
    program->Dialogs().onModalShown = [&](ControlDialog& dialog) {
        result = dialog.text(1097);
        dialog.controller().onOk();
    };
    // The image name has to be waiting before Step 2 is clicked, since the recording asks for it
    // during the click.
    chooser.fileAnswers.push_back(dir.path() / "custom.qzd");
    form->Steps()->Button(1)->click();
    EXPECT_EQ(result, "The CD was recorded successfully!");

    const fs::path toc = dir.path() / "custom.toc";
    ASSERT_EQ(RunProgram({"python3", IMAGE_TOC_SCRIPT, "toc", (dir.path() / "custom.qzd").string(), toc.string()},
                         &out),
              0)
        << out;
    ASSERT_EQ(RunProgram({"cdrdao", "show-toc", toc.string()}, &out), 0) << out;
    // Both positions are kept, because they also bound the text of track 1 in the search for its
    // end block below.
    const size_t data = out.find("TRACK  1  Mode MODE1:");
    const size_t audio = out.find("TRACK  2  Mode AUDIO:");
    ASSERT_NE(data, std::string::npos) << out;
    ASSERT_NE(audio, std::string::npos) << out;
    EXPECT_EQ(out.find("TRACK  3"), std::string::npos) << out;
    // The data track ends after the ISO's blocks; the audio track holds
    // five seconds behind its two-second pregap.
    char dataEnd[32];
    // Block numbers are padded to six places inside the brackets, so an ISO of 580 blocks is
    // looked for as "(   580)". The block count is the file size divided by 2048.
    std::snprintf(dataEnd, sizeof dataEnd, "(%6llu)", static_cast<unsigned long long>(fs::file_size(iso) / 2048));
    EXPECT_NE(out.substr(data, audio - data).find(dataEnd), std::string::npos) << dataEnd << "\n" << out;
    // Searching from the audio track's position keeps a pre-gap printed for track 1 from
    // satisfying this.
    EXPECT_NE(out.find("PREGAP 00:02:00", audio), std::string::npos) << out;

    // Closing the form gives Edit back (the layout is left unsaved: no
    // question).
    program->App().Document()->SetModifiedFlag(false);
    window.RunCommand(ID_FILE_CLOSE);
    EXPECT_EQ(window.CurrentCustomForm(), nullptr);
    EXPECT_EQ(menuBar().at(1), "&Edit");
}

}  // namespace
}  // namespace brislex::ui
