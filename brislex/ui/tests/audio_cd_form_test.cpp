// The Audio CD form in the program, offscreen: files named on the command
// line, the Track menu, the pane's summary, a wave dropped from the desktop
// and rows of the Explorer list, reordering by dragging rows with the
// insertion mark, Delete through its dialog, Properties through the track
// sheet, and Step 2 into an image file
// whose tracks cdrdao lists (through the image format's TOC script).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/ui/audio_cd_form.h"
#include "brislex/ui/data_cd_form.h"
#include "brislex/ui/explorer_pane.h"
#include "brislex/ui/tests/program_harness.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/tests/disc_tool_output.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::testing::FindProgram;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

class AudioCdWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"sox", "lame", "cdrdao", "python3"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        testing_support::KeepSettingsIn(env, dir.path());
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        WriteFile(dir.path() / "drives.ini", "");
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.opener = &opener;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
        src = dir.path() / "src";
        fs::create_directories(src);
    }
    void TearDown() override {
        testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
    }
    void run(const std::vector<std::string>& argv, std::string* out = nullptr) {
        std::string text;
        ASSERT_EQ(RunProgram(argv, &text), 0) << argv[0] << ": " << text;
        if (out) *out = text;
    }
    // A sine of `seconds` in CD format, and the same as an MP3.
    fs::path wave(const std::string& name, int seconds) {
        const fs::path p = src / name;
        run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", p.string(), "synth", std::to_string(seconds),
             "sine", "440"});
        return p;
    }
    fs::path mp3(const std::string& name, int seconds) {
        const fs::path w = wave(name + ".source.wav", seconds);
        const fs::path p = src / name;
        run({"lame", "--quiet", w.string(), p.string()});
        return p;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (CAudioNode* n : program->App().Document()->m_audioList.Nodes()) out.push_back(n->GetTrackName());
        return out;
    }
    void drop(QWidget* target, QMimeData& mime, QPoint at = QPoint(20, 20)) {
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        EXPECT_TRUE(event.isAccepted());
    }

    platform::testing::TempDir dir{"brislex-audio"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    testing::FakeOpener opener;
    std::unique_ptr<BrislexProgram> program;
    fs::path src;
};

TEST_F(AudioCdWindow, AnAudioLayoutIsBuiltInTheWindowAndRecorded) {
    const fs::path t1 = wave("t1.wav", 5), t2 = mp3("t2.mp3", 4);
    ASSERT_TRUE(program->Start({"/a", t1.string(), t2.string()}));
    BrislexMainWindow& window = program->Window();
    AudioCdForm* form = window.CurrentAudioForm();
    ASSERT_NE(form, nullptr);
    form->resize(1000, 640);
    QApplication::processEvents();
    EXPECT_EQ(names(), (std::vector<std::string>{"t1.wav", "t2.mp3"}));

    // The pane: its heading, the summary, the list under the heading; the
    // Track menu in place of Edit.
    AudioTrackPane* pane = form->PaneWidget();
    EXPECT_EQ(pane->Heading()->text(), "Audio Track Layout:");
    EXPECT_EQ(pane->Summary()->text().toStdString(), "Track: 2   Play Time: 00:09");
    EXPECT_GT(form->ListWidget()->y(), pane->Heading()->geometry().bottom());
    const std::vector<std::string> captions = window.MenuCaptions();
    EXPECT_NE(std::find(captions.begin(), captions.end(), "&Track"), captions.end());
    EXPECT_EQ(std::find(captions.begin(), captions.end(), "&Edit"), captions.end());
    AudioTrackListWidget* list = form->ListWidget();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "02  t2.mp3");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "MP3");
    EXPECT_EQ(list->headerItem()->text(2), "Length");
    // The Explorer tree gives no folders to an audio layout.
    EXPECT_EQ(form->Explorer()->TreeWidget()->DragData(), nullptr);

    // A wave from the desktop, and one row of the Explorer list.
    const fs::path t3 = wave("t3.wav", 4), t4 = wave("t4.wav", 4);
    QMimeData desktopFiles;
    desktopFiles.setUrls({QUrl::fromLocalFile(QString::fromStdString(t3.string()))});
    drop(list->viewport(), desktopFiles);
    QMimeData* explorerRows = ExplorerPathsData({t4.string()});
    drop(list->viewport(), *explorerRows);
    delete explorerRows;
    EXPECT_EQ(names(), (std::vector<std::string>{"t1.wav", "t2.mp3", "t3.wav", "t4.wav"}));
    EXPECT_EQ(pane->Summary()->text().toStdString(), "Track: 4   Play Time: 00:17");
    testing_support::SaveShot(window, "audio-cd");

    // Rows 3 and 4 dragged onto the upper half of the first row: the mark
    // at its top edge, then the two rows in front.
    list->topLevelItem(2)->setSelected(true);
    list->topLevelItem(3)->setSelected(true);
    list->setCurrentItem(list->topLevelItem(2), 0, QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(form->List().OnBeginDrag(2, 4, 4));
    const QRect first = list->visualItemRect(list->topLevelItem(0));
    QMimeData rows;
    rows.setData(kTrackRowsType, "2");
    const QPoint upper(30, first.top() + 1);
    QDragEnterEvent enter(upper, Qt::MoveAction, &rows, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(upper, Qt::MoveAction, &rows, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    ASSERT_TRUE(list->Mark());
    EXPECT_EQ(list->Mark()->y, first.top());
    QDropEvent dropRows(QPointF(upper), Qt::MoveAction, &rows, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &dropRows);
    EXPECT_FALSE(list->Mark());
    EXPECT_EQ(names(), (std::vector<std::string>{"t3.wav", "t4.wav", "t1.wav", "t2.mp3"}));
    EXPECT_EQ(list->topLevelItem(0)->text(0), "01  t3.wav");

    // Delete, confirmed in its dialog: only the selected row goes.
    list->clearSelection();
    list->topLevelItem(1)->setSelected(true);
    list->setFocus();
    std::string question;
    program->Dialogs().onModalShown = [&](ControlDialog& dialog) {
        question = dialog.windowTitle().toStdString();
        dialog.controller().onCommand(int(kAnswerYes), 0);
    };
    window.RefreshStates();
    ASSERT_TRUE(window.ActionOf(ID_DELETE)->isEnabled());
    window.RunCommand(ID_DELETE);
    EXPECT_EQ(question, "Confirm Track Delete");
    EXPECT_EQ(names(), (std::vector<std::string>{"t3.wav", "t1.wav", "t2.mp3"}));

    // Properties: the track sheet, its number 1 changed to 3 moves it last.
    list->clearSelection();
    list->setCurrentItem(list->topLevelItem(0));
    std::string caption;
    QTimer::singleShot(0, [&] {
        QWidget* sheet = QApplication::activeModalWidget();
        ASSERT_NE(sheet, nullptr);
        caption = sheet->windowTitle().toStdString();
        auto* number = sheet->findChild<QLineEdit*>("1041");
        ASSERT_NE(number, nullptr);
        number->setText("3");
        QMetaObject::invokeMethod(sheet, "accept");
    });
    window.RunCommand(ID_PROPERTIES);
    EXPECT_EQ(caption, "Track Properties");
    EXPECT_EQ(names(), (std::vector<std::string>{"t1.wav", "t2.mp3", "t3.wav"}));

    // Step 2 onto the image recorder; cdrdao lists three audio tracks of
    // the tracks' lengths (the writer takes tracks of 4 seconds or more).
    std::string result;
    program->Dialogs().onModalShown = [&](ControlDialog& dialog) {
        result = dialog.text(1097);
        dialog.controller().onOk();
    };
    const fs::path image = dir.path() / "audio.qzd";
    chooser.fileAnswers.push_back(image);
    form->Steps()->Button(1)->click();
    EXPECT_EQ(result, "The CD was recorded successfully!");
    ASSERT_EQ(chooser.fileRequests.size(), 1u);
    EXPECT_EQ(chooser.fileRequests[0].fileName, "MyAudioCD.qzd");
    const fs::path toc = dir.path() / "audio.toc";
    run({"python3", IMAGE_TOC_SCRIPT, "toc", image.string(), toc.string()});
    std::string shown;
    run({"cdrdao", "show-toc", toc.string()}, &shown);
    const auto tracks = ferrowex::testing::CdrdaoTracks(shown);
    ASSERT_EQ(tracks.size(), 3u) << shown;
    EXPECT_EQ(tracks.at(1).length, 5 * 75);
    EXPECT_GE(tracks.at(2).length, 4 * 75);
    EXPECT_EQ(tracks.at(3).length, 4 * 75);
    EXPECT_EQ(shown.find("TRACK MODE1"), std::string::npos) << shown;
}

}  // namespace
}  // namespace brislex::ui
