// The Write CD window offscreen, and the road from the main window onto a
// virtual recorder holding a blank CD-R: the window answered as a user
// would, the recording verified, and the disc's session cut out by bchunk
// and listed by isoinfo.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "brislex/document/layout_checks.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/project_form.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/ui/data_cd_form.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_harness.h"
#include "brislex/ui/write_cd_window.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "disclibs/quillanex/data_writer.h"
#include "platform/ports/testing/scripted_message_boxes.h"
#include "platform/qtui/program_host.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

// Each test gets its own temporary folder, a drive list holding one virtual recorder, a running
// program and a blank CD-R in that recorder. The tests then drive real windows, so the helpers
// here exist to answer windows that block the code which opened them.
class WriteCdRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once and the test body does not run, but TearDown still
        // does, with qt, host and program empty.
        for (const char* tool : {"isoinfo", "bchunk"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        testing_support::KeepSettingsIn(env, dir.path());
        // The drive list is a singleton shared by the tests of one process. It is emptied and
        // pointed at this test's file before Start, so that the program finds this recorder and no
        // drive left from an earlier test.
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        // The tests look the recorder up by Name, and Holds names the folder where the recorded
        // session files are read from later. CdrSpeeds=0x3F has six bits set, and the window test
        // expects six speeds.
        WriteFile(dir.path() / "drives.ini",
                  "[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Keeps\nDriveClass=1\nCdrSpeeds=0x3F\n"
                  "DiscAtOnce=1\nSessionAtOnce=1\nCdText=1\nWritesCdRw=1\nHolds=" +
                      (dir.path() / "burner").string() + "\n");
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.opener = &opener;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
        ASSERT_TRUE(program->Start({}));
        CBrislexApp& app = program->App();
        // Chosen by name, so its position among the writers does not matter.
        for (CDriveEx* w : app.m_writers)
            if (w->m_DriveInfo.Name() == "Keeps") app.m_currentWriter = w;
        ASSERT_NE(app.m_currentWriter, nullptr);
        ASSERT_NE(ferrowex::VirtualRecorderOf(app.m_currentWriter), nullptr);
        // A result of 0 means that the blank was accepted.
        ASSERT_EQ(ferrowex::VirtualRecorderOf(app.m_currentWriter)->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
    }
    // The reverse of SetUp: the program goes first, and only then is the drive list it was started
    // on emptied.
    void TearDown() override {
        testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
    }
    // Runs `act` on the Write CD window once it shows.
    void onWriteCd(std::function<void(WriteCdWindow&)> act) {
        // A modal window runs its own event loop inside the call that opens it, so nothing after
        // that call can answer it. A timer can, because it fires in that inner loop; call this
        // before the click that leads to the window. The application is the parent, so a timer
        // whose window never came is deleted with it.
        auto* timer = new QTimer(qt.get());
        timer->setInterval(10);
        // `act` is copied because this function has returned by the time the timer fires. Whatever
        // `act` itself captures by reference must still be alive then.
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            auto* w = dynamic_cast<WriteCdWindow*>(QApplication::activeModalWidget());
            // Other modal windows may come first, such as Insert Disc; the timer then keeps
            // polling until the active one is the Write CD window.
            if (!w || !w->QWidget::isVisible()) return;
            // Stopped before `act` runs, so that an event loop started from inside `act` cannot
            // answer the window twice. The timer is deleted later because this code runs in its
            // own signal.
            timer->stop();
            timer->deleteLater();
            act(*w);
        });
        timer->start();
    }
    void shot(QWidget& w, const std::string& name) { testing_support::SaveShot(w, name); }

    // Members are destroyed in reverse order, so the folder outlives everything that may still use
    // its files, and the fakes outlive the program that was given their addresses.
    platform::testing::TempDir dir{"brislex-write-cd"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    testing::FakeOpener opener;
    std::unique_ptr<BrislexProgram> program;
};

// The window maps the controller's state to its widgets and forwards its
// clicks: the speeds, the radios, the cut and the Advanced toggle.
TEST_F(WriteCdRoad, TheWindowShowsAndForwards) {
    CBrislexApp& app = program->App();
    // Set before the controller is built on this document.
    app.Document()->m_layoutType = kLayoutData;
    // The controller is declared before the window that refers to it and outlives it; its fields
    // are still read after Run has returned.
    CDlgWriteCD dialog(app, app.Document());
    WriteCdWindow window(dialog, &program->Window());
    int result = 0;
    int cutHeight = 0, fullHeight = 0;
    // Queued now, run by the event loop that Run starts. Everything in the lambda therefore
    // happens while the window is open.
    QTimer::singleShot(0, [&] {
        // Widgets are named "c" plus their control id, so "c1" is the button with id 1, which is
        // IDOK.
        auto* speed = window.findChild<QComboBox*>("c1028");
        ASSERT_NE(speed, nullptr);
        EXPECT_EQ(speed->count(), 6);
        // One speed step is 150 KB/sec, so 10x reads 1500.
        EXPECT_EQ(speed->currentText(), "10x (1500 KB/sec)");
        EXPECT_TRUE(window.findChild<QRadioButton*>("c1025")->isChecked());
        EXPECT_TRUE(window.findChild<QRadioButton*>("c1161")->isChecked());
        // Not available while c1161 is chosen; the click on c1017 below makes it available and
        // checks it.
        EXPECT_FALSE(window.findChild<QRadioButton*>("c1163")->isEnabled());
        EXPECT_EQ(window.findChild<QSpinBox*>("c1029")->value(), 1);
        // The height is taken before and after the Advanced click, because the window starts cut
        // off below that button.
        cutHeight = window.height();
        shot(window, "write-cd");
        auto* advanced = window.findChild<QPushButton*>("c1160");
        advanced->click();
        fullHeight = window.height();
        EXPECT_EQ(advanced->text(), "<< Advanced");
        shot(window, "write-cd-advanced");
        // One click changes two groups: c1161 loses its mark to c1017, and c1163, disabled until
        // now, becomes the checked choice of its own group.
        window.findChild<QRadioButton*>("c1017")->click();
        EXPECT_TRUE(window.findChild<QRadioButton*>("c1017")->isChecked());
        EXPECT_FALSE(window.findChild<QRadioButton*>("c1161")->isChecked());
        EXPECT_TRUE(window.findChild<QRadioButton*>("c1163")->isChecked());
        EXPECT_FALSE(window.findChild<QRadioButton*>("c1164")->isEnabled());
        window.findChild<QRadioButton*>("c1165")->click();
        EXPECT_FALSE(window.findChild<QRadioButton*>("c1163")->isChecked());
        window.findChild<QRadioButton*>("c1024")->click();
        EXPECT_FALSE(window.findChild<QRadioButton*>("c1025")->isChecked());
        // The index is a position in the list, not a speed: entry 2 arrives in the controller as
        // m_speed 6.
        speed->setCurrentIndex(2);
        window.findChild<QSpinBox*>("c1029")->setValue(2);
        window.findChild<QPushButton*>("c1")->click();
    });
    result = window.Run();
    EXPECT_EQ(result, IDOK);
    // While cut, the window ends 40 pixels below the Advanced button: a button bottom at 300 gives
    // a height of 340.
    EXPECT_EQ(cutHeight, window.controlBottom(IDC_WCD_ADVANCED) + 40);
    EXPECT_GT(fullHeight, cutHeight + 100);
    // These are the controller's fields, not the widgets, so they show that each click and edit
    // was forwarded.
    EXPECT_EQ(dialog.m_speed, 6);
    EXPECT_EQ(dialog.m_copies, 2);
    EXPECT_EQ(dialog.m_testMode, 2);
    EXPECT_EQ(dialog.m_writeMethod, kTrackAtOnce);
    EXPECT_EQ(dialog.m_closeDisc, 1);
    EXPECT_EQ(dialog.m_smartDecision, 0);
}

TEST_F(WriteCdRoad, ADataLayoutFromTheWindowIsWrittenOntoTheVirtualRecorder) {
    BrislexMainWindow& window = program->Window();
    window.RunCommand(ID_PROJECT_DATA);
    DataCdForm* form = window.CurrentDataForm();
    ASSERT_NE(form, nullptr);
    CBrislexApp& app = program->App();
    // Picked again after the project command, so that the virtual recorder is the current one
    // whatever that command left selected.
    for (CDriveEx* w : app.m_writers)
        if (w->m_DriveInfo.Name() == "Keeps") app.m_currentWriter = w;
    // Verification writes its report, VerifyCD.txt, into the temporary folder. With UseSystemTemp
    // off that is the folder set here, where the test reads the report back.
    app.m_settings.VerifyDataAfterBurn = 1;
    app.m_settings.UseSystemTemp = 0;
    app.m_settings.TempDir = (dir.path() / "tmp").string();
    fs::create_directories(dir.path() / "tmp");

    const fs::path src = dir.path() / "src";
    fs::create_directories(src / "Docs");
    // 2048 bytes fill exactly one data sector, while inner.txt with its 5 bytes leaves most of one
    // unused.
    WriteFile(src / "b.bin", std::string(2048, 'b'));
    WriteFile(src / "Docs" / "inner.txt", "inner");
    CBrislexDoc& doc = *app.Document();
    for (const char* name : {"b.bin", "Docs"}) {
        const fs::path path = src / name;
        WIN32_FIND_DATAA data;
        ASSERT_TRUE(platform::findfile::FillFindData(path.c_str(), &data));
        CFileNode* node = doc.AddFileNode(&data, path.c_str(), &doc.m_root, 0);
        ASSERT_NE(node, nullptr);
        // One level is walked: inner.txt is added under the node of Docs, not under the root.
        if (fs::is_directory(path))
            for (const auto& e : fs::directory_iterator(path)) {
                ASSERT_TRUE(platform::findfile::FillFindData(e.path().c_str(), &data));
                ASSERT_NE(doc.AddFileNode(&data, e.path().c_str(), node, 0), nullptr);
            }
    }

    bool asked = false;
    bool daoEnabled = false;
    // Armed before the click on the form's button, since that click does not return until the
    // whole recording road has been walked.
    onWriteCd([&](WriteCdWindow& w) {
        asked = true;
        daoEnabled = w.isEnabled(IDC_WCD_DAO);
        EXPECT_TRUE(w.findChild<QRadioButton*>("c1161")->isChecked());
        EXPECT_TRUE(w.findChild<QRadioButton*>("c1025")->isChecked());
        w.findChild<QSpinBox*>("c1029")->setValue(1);
        w.findChild<QPushButton*>("c1")->click();
    });
    // No disc at first: Insert Disc asks, a blank goes in and OK finds it.
    ferrowex::VirtualRecorderOf(app.m_currentWriter)->Eject();
    std::string result, insertText;
    // Called for each control dialog as it shows. Texts are copied out before onOk, which may
    // close the dialog, and dialogs not named here are simply answered with OK so that the road
    // goes on.
    program->Dialogs().onModalShown = [&](ControlDialog& dialog) {
        if (dialog.objectName() == "dialog275") result = dialog.text(1097);
        if (dialog.objectName() == "dialog222") {
            insertText = dialog.text(1097);
            shot(dialog, "insert-disc");
            EXPECT_EQ(ferrowex::VirtualRecorderOf(app.m_currentWriter)->InsertBlank(ferrowex::Medium::CdR, 359849),
                      0u);
        }
        dialog.controller().onOk();
    };
    form->Steps()->Button(1)->click();
    EXPECT_TRUE(asked);
    EXPECT_EQ(insertText, "Please insert a recordable CD-R or CD-RW disc into the CD-Recorder.");
    EXPECT_TRUE(daoEnabled);  // a blank disc
    // rfind with position 0 matches only at the start, so this is a prefix test and the message
    // may go on after it. 10x is the speed the window offered, which the answer above left alone.
    EXPECT_EQ(result.rfind("The CD was recorded successfully at 10x!", 0), 0u) << result;
    const std::string verify = ReadFile(dir.path() / "tmp" / "VerifyCD.txt");
    // The whole text is compared: nothing between the result line and the end line means that no
    // file differed.
    EXPECT_EQ(verify,
              "\r\n==== BEGIN OF VERIFICATION ====\r\n"
              "\r\nResult: (only differences, if any, are listed)\r\n\r\n"
              "\r\n\r\n==== END OF VERIFICATION ====\r\n");

    const fs::path burnt = dir.path() / "burner";
    const std::string base = (dir.path() / "s1-").string();
    std::string out;
    // bchunk appends a two-digit track number and the extension to the base name, so "s1-" becomes
    // "s1-01.iso".
    ASSERT_EQ(RunProgram({"bchunk", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(), base},
                         &out),
              0)
        << out;
    // -J lists the Joliet names, which keep their lower case.
    ASSERT_EQ(RunProgram({"isoinfo", "-l", "-J", "-i", base + "01.iso"}, &out), 0) << out;
    for (const char* name : {"b.bin", "inner.txt", "Docs"}) EXPECT_NE(out.find(name), std::string::npos) << out;

    // A second layout continues the disc's session: Yes to the offer, the
    // Loading session window reads it, Disc-At-Once is not offered for a
    // disc holding tracks, and the new session lists old and new files.
    ferrowex::VirtualRecorderOf(app.m_currentWriter)->Insert();
    // Queued first, because Save As asks for the file name before RunCommand returns.
    chooser.fileAnswers.push_back(dir.path() / "first.brl");
    window.RunCommand(ID_FILE_SAVE_AS);
    window.RunCommand(ID_FILE_CLOSE);
    window.RunCommand(ID_PROJECT_DATA);
    // Fetched again: the earlier pointer belongs to the project that was closed.
    form = window.CurrentDataForm();
    ASSERT_NE(form, nullptr);
    for (CDriveEx* w : app.m_writers)
        if (w->m_DriveInfo.Name() == "Keeps") app.m_currentWriter = w;
    // Called directly instead of waiting for the timer; the session count checked next comes from
    // this poll.
    form->Controller().OnTimer(kPollTimer);  // the form's disc polling
    ASSERT_EQ(app.m_recorderDiscInfo.SessionCount(), 1);
    WriteFile(src / "later.txt", "second session\n");
    {
        CBrislexDoc& second = *app.Document();
        WIN32_FIND_DATAA data;
        ASSERT_TRUE(platform::findfile::FillFindData((src / "later.txt").c_str(), &data));
        ASSERT_NE(second.AddFileNode(&data, (src / "later.txt").c_str(), &second.m_root, 0), nullptr);
    }
    platform::ports::testing::ScriptedMessageBoxes boxes;
    boxes.expect(platform::ports::MsgIcon::Question, LoadString(IDS_IMPORT_SESSION), platform::ports::MsgResult::Yes);
    // A copy of the current ports with only the message boxes replaced. The guard is declared
    // last, so it is destroyed before the boxes and the copy it was built on.
    Ports ports = CurrentPorts();
    ports.messageBoxes = &boxes;
    PortsGuard guard(ports);
    bool loadingShown = false;
    result.clear();
    // Replaces the first handler, which would have put in a fresh blank.
    program->Dialogs().onModalShown = [&](ControlDialog& dialog) {
        if (dialog.objectName() == "dialog234") {
            loadingShown = true;
            shot(dialog, "loading-session");
            return;  // it ends by itself once the session is read
        }
        if (dialog.objectName() == "dialog275") result = dialog.text(1097);
        dialog.controller().onOk();
    };
    asked = false;
    onWriteCd([&](WriteCdWindow& w) {
        asked = true;
        daoEnabled = w.isEnabled(IDC_WCD_DAO);
        w.findChild<QPushButton*>("c1")->click();
    });
    form->Steps()->Button(1)->click();
    boxes.verifyAllShown();
    EXPECT_TRUE(loadingShown);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(daoEnabled);
    EXPECT_EQ(result.rfind("The CD was recorded successfully", 0), 0u) << result;
    EXPECT_EQ(app.Document()->m_sessionImported, 1);
    ASSERT_EQ(app.m_recorderDiscInfo.SessionCount(), 2);
    // Sessions are counted from 0, so 1 is the second one.
    const uint32_t start = app.m_recorderDiscInfo.SessionStart(1);
    ASSERT_GT(start, 0u);
    const std::string base2 = (dir.path() / "s2-").string();
    ASSERT_EQ(RunProgram({"bchunk", (burnt / "session-2.bin").string(), (burnt / "session-2.cue").string(), base2},
                         &out),
              0)
        << out;
    // Both sessions where the disc holds them; isoinfo reads the last.
    const fs::path whole = dir.path() / "whole.iso";
    {
        std::string disc = ReadFile(base + "01.iso");
        // resize would cut a longer image short without a word, so the first session must end at
        // or before the start of the second.
        ASSERT_LE(disc.size(), size_t(start) * 2048);
        // Zeros fill the gap between the sessions, so the second image lands at its true sector.
        // With a start of 12000 it begins at byte 24576000.
        disc.resize(size_t(start) * 2048, '\0');
        WriteFile(whole, disc + ReadFile(base2 + "01.iso"));
    }
    // -T names the sector where the wanted session starts. Directory entries hold sector numbers
    // counted from the start of the disc, which is why the second image cannot be listed alone.
    // Without -J the plain ISO 9660 names appear, in capitals.
    ASSERT_EQ(RunProgram({"isoinfo", "-l", "-T", std::to_string(start), "-i", whole.string()}, &out), 0) << out;
    for (const char* name : {"B.BIN", "INNER.TXT", "DOCS", "LATER.TXT"})
        EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
}

}  // namespace
}  // namespace brislex::ui
