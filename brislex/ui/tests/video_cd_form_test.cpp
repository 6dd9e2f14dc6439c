// The Video CD form in the program, offscreen: a Video CD layout of two
// files made by ffmpeg, dropped onto the item list, recorded from the
// form's Step 2 onto a virtual recorder and read back by vcd-info; the
// type box, the Track menu and the Verifying file format window on the way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "brislex/document/string_table.h"
#include "brislex/recording/verify_file_format.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_harness.h"
#include "brislex/ui/video_cd_form.h"
#include "brislex/ui/write_cd_window.h"
#include "brislex/views/tests/mpeg_fixtures.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "disclibs/vantry/video_writer.h"
#include "platform/ports/testing/scripted_message_boxes.h"
#include "platform/qtui/program_host.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::testing::FindProgram;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

// Counts the Verifying file format windows and keeps the file each showed
// (its file line as last painted).
class VerifyWindowWatch : public QObject {
  public:
    // Installed on the QApplication, so it sees the events of all widgets. A window's Show counts
    // it and picks up its file label, paints of that label refresh last_, and the first event seen
    // after the label is gone stores last_ in files. The result is false throughout, so no event
    // is held back.
    bool eventFilter(QObject* watched, QEvent* e) override {
        // The label is compared as an object only: events still reach it
        // while it is being destroyed, when it is no longer a label.
        if (file_ && watched == file_.data() && e->type() == QEvent::Paint) {
            // The filter runs before the label handles its paint, so this is the text about to be
            // drawn. Later paints overwrite it, and the last one stands.
            if (auto* label = qobject_cast<QLabel*>(watched)) last_ = label->text().toStdString();
        } else if (!file_ && open_) {
            // Once the label is gone file_ stays null for all following events; open_ limits the
            // storing to one entry per window.
            files.push_back(last_);
            open_ = false;
        }
        // Tested after the branch above, so if a new window's Show is the first event since the
        // old label went, the old file is stored before the new label is taken.
        auto* dialog = dynamic_cast<ControlDialog*>(watched);
        if (dialog && dialog->objectName() == "dialog16999" && e->type() == QEvent::Show) {
            ++shown;
            file_ = dialog->findChild<QLabel*>("c1121");
            open_ = true;
        }
        return false;
    }
    int shown = 0;
    std::vector<std::string> files;

  private:
    // Turns null by itself when the label is destroyed, which is how the filter learns that the
    // window has closed.
    QPointer<QObject> file_;
    std::string last_;
    bool open_ = false;
};

// SetUp creates the program but does not start it. A test calls start() itself, so it can first
// make more MPEG files or set a dialog hook, and can pass command line arguments.
class VideoCdRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "vcd-info"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        // Makes one.mpg and two.mpg to ffmpeg's PAL Video CD target; the form shows the second as
        // two seconds long.
        for (const char* name : {"one", "two"}) {
            std::string log;
            ASSERT_TRUE(testing::MakeMpeg(dir.path(), {name, "pal-vcd", {}}, &log)) << log;
        }
        testing_support::KeepSettingsIn(env, dir.path());
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        // Describes one virtual recorder. start() finds it by the name Keeps, and Holds names the
        // folder where the recorded session is read back from. The file has to be there before the
        // program starts.
        WriteFile(dir.path() / "drives.ini",
                  "[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Keeps\nDriveClass=1\nCdrSpeeds=0x3F\n"
                  "DiscAtOnce=1\nSessionAtOnce=1\nCdText=1\nWritesCdRw=1\nHolds=" +
                      (dir.path() / "burner").string() + "\n");
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.opener = &opener;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
    }
    // Starts the program with `arguments` and the virtual recorder current.
    void start(const std::vector<std::string>& arguments = {}) {
        // Anything named in the arguments is opened inside this call, before the recorder is
        // chosen and before the watch is installed.
        ASSERT_TRUE(program->Start(arguments));
        CBrislexApp& app = program->App();
        // Picks the recorder by name rather than by position, since the list may hold others too.
        // If Keeps is absent and nothing else was current, the assertion below ends the helper
        // before the pointer is used.
        for (CDriveEx* w : app.m_writers)
            if (w->m_DriveInfo.Name() == "Keeps") app.m_currentWriter = w;
        ASSERT_NE(app.m_currentWriter, nullptr);
        // Recording needs a disc in the drive; 0 means the blank was accepted.
        ASSERT_EQ(ferrowex::VirtualRecorderOf(app.m_currentWriter)->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        // Keeps the recording's temporary files inside the test's own directory instead of the
        // system's.
        app.m_settings.UseSystemTemp = 0;
        app.m_settings.TempDir = (dir.path() / "tmp").string();
        fs::create_directories(dir.path() / "tmp");
        qt->installEventFilter(&watch);
    }
    void TearDown() override {
        // Taken off before the program is destroyed, so the watch does not see the events of the
        // windows being torn down.
        if (qt) qt->removeEventFilter(&watch);
        CDWriter_VideoCDDeinit();
        testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
        // The standard is a process-wide setting, and the /s test leaves it on Super Video CD.
        // Without this a later test would start from the wrong type.
        SetSuperVideo(false);
    }
    // Drops local files onto `target` as the desktop does.
    static void dropFiles(QWidget* target, const std::vector<fs::path>& paths) {
        // The mime data can live on the stack because sendEvent returns after the target has
        // handled the event. The enter event comes first, as in a real drag.
        QMimeData data;
        QList<QUrl> urls;
        for (const fs::path& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
        data.setUrls(urls);
        const QPointF at(20, 20);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
    // Arranges for act to run on the Write CD window once it is up. The click that opens the
    // window blocks in a nested event loop, so this must be called before it; a timer still fires
    // inside that loop and looks for the window every 10 ms. act is copied, but what it captures
    // by reference must stay alive until the click returns.
    void onWriteCd(std::function<void(WriteCdWindow&)> act) {
        auto* timer = new QTimer(qt.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            auto* w = dynamic_cast<WriteCdWindow*>(QApplication::activeModalWidget());
            if (!w || !w->QWidget::isVisible()) return;
            // Stopped before act, which may close the window or run another event loop where a
            // further tick would call act again. deleteLater is used because the timer is still
            // inside its own signal.
            timer->stop();
            timer->deleteLater();
            act(*w);
        });
        timer->start();
    }
    // The captions keep the ampersand that marks the access key, so callers compare with "&Track"
    // and not "Track".
    std::vector<std::string> menuCaptions() {
        std::vector<std::string> out;
        for (QAction* a : program->Window().menuBar()->actions()) out.push_back(a->text().toStdString());
        return out;
    }

    platform::testing::TempDir dir{"brislex-video-cd"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    testing::FakeOpener opener;
    std::unique_ptr<BrislexProgram> program;
    VerifyWindowWatch watch;
};

TEST_F(VideoCdRoad, AVideoCdLayoutBuiltInTheFormIsRecordedOntoTheVirtualRecorder) {
    start();
    BrislexMainWindow& window = program->Window();
    window.RunCommand(ID_PROJECT_VIDEO);
    VideoCdForm* form = window.CurrentVideoForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->TypeBox()->currentText(), "Video CD");
    // The form's type box and the writing library hold the standard separately; both must start on
    // Video CD.
    EXPECT_EQ(vantry::CurrentStandard(), vantry::kVideoCD);
    const std::vector<std::string> captions = menuCaptions();
    // While a video layout is open Track takes the place of Edit, so one must be present and the
    // other absent.
    EXPECT_NE(std::find(captions.begin(), captions.end(), "&Track"), captions.end());
    EXPECT_EQ(std::find(captions.begin(), captions.end(), "&Edit"), captions.end());

    // The two files dropped from the desktop.
    dropFiles(form->ListWidget()->viewport(), {dir.path() / "one.mpg", dir.path() / "two.mpg"});
    ASSERT_EQ(form->ListWidget()->topLevelItemCount(), 2);
    // The row text is a two-digit item number, two spaces, the file name and a trailing space; the
    // comparison is exact. Being second also shows that the drop kept its order.
    EXPECT_EQ(form->ListWidget()->topLevelItem(1)->text(0).toStdString(), "02  two.mpg ");
    EXPECT_EQ(form->ListWidget()->topLevelItem(1)->text(1).toStdString(), "MPEG-1");
    EXPECT_EQ(form->ListWidget()->topLevelItem(1)->text(2).toStdString(), "00:00:02");
    // Two items of two seconds each add up to 00:00:04.
    EXPECT_EQ(form->Summary()->text().toStdString(), "Item: 2   Play Time: 00:00:04");
    EXPECT_TRUE(program->App().Document()->IsModified());
    // Delete and Play follow the selection.
    window.RefreshStates();
    EXPECT_FALSE(window.ActionOf(ID_DELETE)->isEnabled());
    form->ListWidget()->topLevelItem(0)->setSelected(true);
    window.RefreshStates();
    EXPECT_TRUE(window.ActionOf(ID_PLAY)->isEnabled());
    EXPECT_TRUE(window.ActionOf(ID_PROPERTIES)->isEnabled());
    window.RunCommand(ID_PLAY);
    // Play hands the file to the opener, and the fake one keeps the path instead of starting a
    // player.
    EXPECT_EQ(opener.opened.back(), (dir.path() / "one.mpg").string());
    program->Window().resize(1000, 700);
    QApplication::processEvents();
    testing_support::SaveShot(program->Window(), "video-cd-form");

    // Step 2: Write CD answered OK, the result dialog closed.
    std::string result;
    // Modal dialogs are answered OK, but the text is taken from dialog275 alone, so another dialog
    // on the way cannot overwrite the result. The Write CD window is handled by the timer instead.
    program->Dialogs().onModalShown = [&](ControlDialog& dialog) {
        if (dialog.objectName() == "dialog275") result = dialog.text(1097);
        dialog.controller().onOk();
    };
    bool asked = false;
    onWriteCd([&](WriteCdWindow& w) {
        asked = true;
        w.findChild<QPushButton*>("c1")->click();
    });
    // Returns after the whole recording is over, so both the hook and the timer had to be in place
    // beforehand and the results can be checked straight away.
    form->Steps()->Button(1)->click();
    EXPECT_TRUE(asked);
    // rfind with position 0 matches at the start or not at all, so more text may follow the
    // sentence.
    EXPECT_EQ(result.rfind("The CD was recorded successfully", 0), 0u) << result;
    // The Record routine's check and the writer's parse each showed the
    // window once per item.
    const std::string one = (dir.path() / "one.mpg").string(), two = (dir.path() / "two.mpg").string();
    // The watch stores a file name at the first event after its window is gone. This gives it such
    // an event for the last window, whose entry could otherwise be lacking.
    QApplication::processEvents();
    // Two items in two passes make four windows. The order below shows that one pass goes through
    // both items before the next begins.
    EXPECT_EQ(watch.shown, 4);
    EXPECT_EQ(watch.files, (std::vector<std::string>{one, two, one, two}));

    std::string info;
    // The virtual recorder leaves the session as a cue sheet in its Holds folder, which vcd-info
    // can open like a disc image.
    ASSERT_EQ(RunProgram({"vcd-info", "--no-banner", "--cue-file", (dir.path() / "burner" / "session-1.cue").string(),
                          "-f", "-P", "-I", "-E"},
                         &info),
              0)
        << info;
    EXPECT_NE(info.find("VCD 2.0 detected"), std::string::npos) << info;
    // One entry point for each of the two items.
    EXPECT_NE(info.find("entries: 2"), std::string::npos) << info;
}

TEST_F(VideoCdRoad, TheTypeBoxRefusesSuperVideoCdForAnMpeg1Layout) {
    start();
    BrislexMainWindow& window = program->Window();
    window.RunCommand(ID_PROJECT_VIDEO);
    VideoCdForm* form = window.CurrentVideoForm();
    ASSERT_NE(form, nullptr);
    form->AddVideoFile((dir.path() / "one.mpg").string());
    ASSERT_EQ(form->ListWidget()->topLevelItemCount(), 1);
    platform::ports::testing::ScriptedMessageBoxes boxes;
    // Scripted before the type is changed, since the box appears, and must be answered, within
    // that call.
    boxes.expect(MsgIcon::None, "The CD layout has a MPEG-1 file.\nMPEG-1 format is not suitable for Super Video CD.");
    // Takes a copy of the ports in use and swaps the message boxes alone, so the other services
    // stay as the program set them up.
    Ports ports = CurrentPorts();
    ports.messageBoxes = &boxes;
    PortsGuard guard(ports);
    form->TypeBox()->setCurrentIndex(1);
    // In Qt, setCurrentIndex does not emit activated, which is kept for a choice made by the user,
    // so the test emits it by hand.
    emit form->TypeBox()->activated(1);
    boxes.verifyAllShown();
    // A refusal has to undo the choice in both places, the box and the standard itself.
    EXPECT_EQ(form->TypeBox()->currentIndex(), 0);
    EXPECT_FALSE(IsSuperVideo());
    // Help by region: the type box and the rest of the pane.
    EXPECT_EQ(form->HelpContextAt(form->TypeBox()), 151050u);
    EXPECT_EQ(form->HelpContextAt(form->ListWidget()), 152000u);
    EXPECT_EQ(form->HelpContextAt(form->Chooser()), 150200u);
    // Closing the layout puts "&Edit" back.
    boxes.expect(MsgIcon::Warning, "Save changes to " + program->App().Document()->GetTitle() + "?",
                 platform::ports::MsgResult::No);
    window.RunCommand(ID_FILE_CLOSE);
    boxes.verifyAllShown();
    EXPECT_EQ(window.CurrentVideoForm(), nullptr);
    const std::vector<std::string> captions = menuCaptions();
    EXPECT_NE(std::find(captions.begin(), captions.end(), "&Edit"), captions.end());
}

}  // namespace
}  // namespace brislex::ui

namespace brislex::ui {
namespace {

TEST_F(VideoCdRoad, TheVerifyingWindowShowsTheFileAndTheCounts) {
    start();
    CDlgVerifyFileFormat dialog;
    ASSERT_TRUE(program->Dialogs().createModeless(dialog));
    ControlDialog* window = program->Dialogs().modeless(dialog);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "Verifying file format...");
    const std::string file = (dir.path() / "one.mpg").string();
    dialog.SetFileText(file);
    // The range comes before the position, because the percentage is the position's share of it.
    // 2,500,999 of 5,000,000 is 50.02 percent and is shown as 50%, while the byte counts keep all
    // their digits.
    dialog.SetProgressRange(0, 5000000);
    dialog.SetProgress(2500999);
    EXPECT_EQ(window->text(1121), file);
    EXPECT_EQ(window->text(1061), "5,000,000 bytes");
    EXPECT_EQ(window->text(1060), "2,500,999 bytes");
    EXPECT_EQ(window->text(1102), "50%");
    QApplication::processEvents();
    testing_support::SaveShot(*window, "verifying-file-format");
    // The window was made for a dialog object on this stack, so it is destroyed before that object
    // goes out of scope.
    program->Dialogs().destroy(dialog);
}

}  // namespace
}  // namespace brislex::ui

namespace brislex::ui {
namespace {

TEST_F(VideoCdRoad, SlashSOpensASuperVideoCdLayoutWithItsFiles) {
    std::string log;
    // Made before start(), because the file named after /s is opened during start-up.
    ASSERT_TRUE(testing::MakeMpeg(dir.path(), {"svcd", "ntsc-svcd", {"-aspect", "4:3"}}, &log)) << log;
    start({"/s", (dir.path() / "svcd.mpg").string()});
    VideoCdForm* form = program->Window().CurrentVideoForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->TypeBox()->currentText(), "Super Video CD");
    // The switch has to reach the writing library too, not just the form's type box.
    EXPECT_EQ(vantry::CurrentStandard(), vantry::kSuperVideoCD);
    ASSERT_EQ(form->ListWidget()->topLevelItemCount(), 1);
    EXPECT_EQ(form->ListWidget()->topLevelItem(0)->text(1).toStdString(), "MPEG-2");
    // The document's own list must agree with the single row on the form.
    EXPECT_EQ(program->App().Document()->m_videoList.GetCount(), 1u);
}

}  // namespace
}  // namespace brislex::ui

namespace brislex::ui {
namespace {

TEST_F(VideoCdRoad, AFileBesideTheStandardIsAddedOnlyAfterYesInTheInvalidSourceWindow) {
    std::string log;
    // Equal target, minimum and maximum rates force a constant 1200 kbit/s, above the 1150 kbit/s
    // of Video CD video, while the rest still follows the PAL target.
    ASSERT_TRUE(testing::MakeMpeg(dir.path(),
                                  {"fast", "pal-vcd", {"-b:v", "1200k", "-maxrate:v", "1200k", "-minrate:v", "1200k"}},
                                  &log))
        << log;
    start();
    program->Window().RunCommand(ID_PROJECT_VIDEO);
    VideoCdForm* form = program->Window().CurrentVideoForm();
    ASSERT_NE(form, nullptr);
    std::vector<std::string> sources, prompts;
    // 7 is the Windows number for No and 6 for Yes. The hook captures the variable by reference,
    // so changing it later changes the next reply.
    int answer = 7;
    program->Dialogs().onModalShown = [&](ControlDialog& dialog) {
        // Any other dialog is cancelled and leaves no trace in sources or prompts.
        if (dialog.objectName() != "dialog325") return dialog.controller().onCancel();
        sources.push_back(dialog.text(1310));
        prompts.push_back(dialog.text(1312));
        // The expected line is 22 characters long, counting the line break at its end.
        EXPECT_EQ(dialog.text(1309).substr(0, 22), "Required source (PAL)\n");
        testing_support::SaveShot(dialog, "invalid-source");
        dialog.controller().onCommand(answer, 0);
    };
    const std::string fast = (dir.path() / "fast.mpg").string();
    form->AddVideoFile(fast);
    EXPECT_EQ(form->ListWidget()->topLevelItemCount(), 0);
    answer = 6;
    form->AddVideoFile(fast);
    EXPECT_EQ(form->ListWidget()->topLevelItemCount(), 1);
    // Two entries show that the question came up again for the same file: the first No was not
    // remembered.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_NE(sources[0].find("Bit rate: 1200000.00 (bits/sec)"), std::string::npos) << sources[0];
    EXPECT_EQ(prompts[0], LoadString(443));
}

}  // namespace
}  // namespace brislex::ui

namespace brislex::ui {
namespace {

// A file named on the command line that needs the Invalid Source question:
// the question opens over the main window, which is already shown.
TEST_F(VideoCdRoad, TheInvalidSourceWindowAtStartUpOpensOverTheShownMainWindow) {
    std::string log;
    ASSERT_TRUE(testing::MakeMpeg(dir.path(),
                                  {"fast", "pal-vcd", {"-b:v", "1200k", "-maxrate:v", "1200k", "-minrate:v", "1200k"}},
                                  &log))
        << log;
    int asked = 0;
    bool windowShown = false;
    // Must be in place before start(), because the question is asked during start-up and the call
    // does not return until it is answered.
    program->Dialogs().onModalShown = [&](ControlDialog& dialog) {
        if (dialog.objectName() != "dialog325") return dialog.controller().onCancel();
        ++asked;
        // Noted at the moment of the question; looking after start() could not tell whether the
        // window had been shown first.
        windowShown = program->Window().isVisible();
        EXPECT_EQ(dialog.parentWidget(), &program->Window());
        dialog.controller().onCommand(IDYES, 0);
    };
    start({"/v", (dir.path() / "fast.mpg").string()});
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(windowShown);
    ASSERT_NE(program->Window().CurrentVideoForm(), nullptr);
    // The Yes given during start-up must have let the file into the layout.
    EXPECT_EQ(program->Window().CurrentVideoForm()->ListWidget()->topLevelItemCount(), 1);
}

}  // namespace
}  // namespace brislex::ui
