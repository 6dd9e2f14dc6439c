// Oskadel's main window offscreen: the real engine with a fake FTP upload
// and the scripted transfer, boxes and tray through the scripted fakes,
// settings in temporary XDG folders.
#include "traytools/oskadel/ui/main_window.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>

#include "platform/inet/fake_http_transfer.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/testing/testing.h"
#include "platform/threads/single_instance.h"
#include "platform/threads/ui_invoker.h"
#include "traytools/common/app.h"
#include "traytools/common/settings.h"
#include "traytools/common/testing/damaged_store.h"
#include "traytools/common/testing/scripted_desktop.h"
#include "traytools/common/text.h"
#include "traytools/common/ui/logo_images.h"
#include "traytools/common/ui/status_label.h"
#include "traytools/common/ui/tests/qt_test_app.h"
#include "traytools/oskadel/ui/mail_invite_dlg.h"

using namespace traytools::oskadel;
namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::WriteFile;
using traytools::GetAppSetting;

namespace {

// Drives the main window through its widgets while everything outside it is scripted. A test first
// stores settings if it needs them, then calls start(), which builds a new window over a fresh
// model, puts a fixed address and a recording upload into its engine and runs Load(). Checks then
// read the widgets, model_, the settings store and the calls noted by the fake tray and boxes. The
// temporary folders keep the settings for the whole test, so a second start() sees what an earlier
// window saved.
class MainWindowTest : public traytools::testing::QtWindowTest {
  protected:
    void SetUp() override {
        QtWindowTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("SETTINGS_STORE_MACHINE", (dir_ / "machine.sqlite").c_str(), 1);
        // The XDG rules require a runtime folder that only its owner can access, hence mode 0700
        // right after its creation.
        fs::create_directories(dir_ / "run");
        ::chmod((dir_ / "run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        fs::create_directories(dir_ / "tmp");
        ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        traytools::SetAppIdentity("Oskadel", {1, 2, 0});
        WriteFile(dir_ / "ip.htm", "IP %IP%\r\n");
    }
    void TearDown() override {
        // The window goes first, while the environment and the base fixture it was running under
        // are still in place.
        main_.reset();
        ::unsetenv("TMPDIR");
        ::unsetenv("XDG_RUNTIME_DIR");
        QtWindowTest::TearDown();
    }

    // Stores settings that FtpSettingsComplete accepts.
    void saveCompleteSettings(int accessType = 0) {
        // A separate model is written, not model_: the values reach the window only through the
        // store, when start() runs Load().
        OskadelModel m;
        m.publisher.server = "ftp.example.org";
        m.publisher.user = "web";
        m.publisher.password = "geheim";
        m.publisher.templateFile = (dir_ / "ip.htm").string();
        m.publisher.remoteName = "ip.htm";
        m.publisher.intervalMinutes = 5;
        m.publisher.accessType = accessType;
        m.identifier = "OKABCDEFGHIJKLMNOPQRSTUV";
        LoadSaveSettings(Save, m);
    }
    Main& start(const std::string& commandLine = "") {
        // An earlier window refers to model_, so it has to be gone before the model is replaced.
        // The returned reference is valid only until the next start() or reset of main_. When
        // Load() refuses, the window object still exists and started_ is false.
        main_.reset();
        model_ = OskadelModel{};
        main_ = std::make_unique<Main>(model_, transfer_, clock_);
        // Both replacements are made before Load(), so nothing that Load() sets off can reach a
        // real address lookup or FTP server.
        main_->engine().setLocalAddresses([] { return std::vector<std::string>{"203.0.113.7"}; });
        main_->engine().setUploader([this](const std::string&, const std::string&,
                                           const std::string&, int16_t, int16_t, const std::string&,
                                           const std::string&, const std::string&,
                                           std::string& status) -> int16_t {
            // The upload runs inside the click that triggers it, so the busy display can only be
            // sampled from in here; it is over when the click returns. Status "OK" with return
            // value 0 counts as a successful upload.
            statesDuringUpload_.push_back(main_->shownState());
            tipsDuringUpload_.push_back(desktop_.tray.tipOf(TrayIconNumber));
            status = "OK";
            return 0;
        });
        started_ = main_->Load(commandLine);
        return *main_;
    }
    // Makes the window active so that focus moves between its boxes.
    void activate() {
        main_->showNormal();
        main_->activateWindow();
        // A failing ASSERT in a helper leaves only the helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    }
    // Plays a user who fills in a box and moves on: losing the focus is what triggers the box's
    // check. Focus events need an active window, so activate() has to come first. The focus goes
    // to Server, except from Server itself, where it goes to User because staying put would not
    // count as leaving.
    void leaveBox(int index, const QString& text) {
        main_->box(index)->setFocus();
        QApplication::processEvents();
        main_->box(index)->setText(text);
        main_->box(index == Main::Server ? Main::User : Main::Server)->setFocus();
        QApplication::processEvents();
        // A second round covers work that was queued while the first one ran, such as handing the
        // focus back to a refused box.
        QApplication::processEvents();
    }
    std::string status() const { return main_->statusBar()->text().toStdString(); }
    // Compares whole call strings, for example "add 0 :/oskadel/state_off.png Oskadel" with icon
    // number, image and tip.
    bool trayCalled(const std::string& call) const {
        const auto& calls = desktop_.tray.calls;
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    platform::testing::TempDir dir_{"oskadel-window"};
    traytools::testing::ScriptedDesktop desktop_;
    platform::threads::TestUiInvoker invoker_;
    platform::inet::FakeHttpTransfer transfer_{invoker_};
    // 36672 seconds into the day are 10 h, 11 min and 12 s, which is the [10:11:12] expected in
    // the status text.
    platform::ports::FakeClock clock_{
        std::chrono::system_clock::time_point(std::chrono::seconds(int64_t{20000} * 86400 + 36672)),
        0};
    OskadelModel model_;
    // Declared after the model, transfer and clock it refers to, so it would be destroyed before
    // them even without the reset in TearDown.
    std::unique_ptr<Main> main_;
    bool started_ = false;
    std::vector<PublisherState> statesDuringUpload_;
    std::vector<std::string> tipsDuringUpload_;
};

TEST_F(MainWindowTest, FirstStartShowsDefaultsAndTheExitSavesANewIdentifier) {
    Main& w = start();
    ASSERT_TRUE(started_);
    EXPECT_EQ(w.windowTitle(), "Oskadel");
    for (int i = Main::Server; i <= Main::RemoteName; ++i) EXPECT_EQ(w.box(i)->text(), "") << i;
    EXPECT_EQ(w.box(Main::Interval)->text(), "1");
    EXPECT_EQ(w.box(Main::Password)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.box(Main::Interval)->maxLength(), 4);
    EXPECT_TRUE(w.accessOption(0)->isChecked());
    EXPECT_TRUE(w.updateOption(0)->isChecked());
    EXPECT_FALSE(w.publisherSwitch()->isChecked());
    EXPECT_FALSE(w.inviteSettingsButton()->isEnabled());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.tickTimer()->isActive());
    EXPECT_TRUE(w.startupComplete());
    EXPECT_TRUE(trayCalled("hook"));
    EXPECT_TRUE(trayCalled("add 0 :/oskadel/state_off.png Oskadel"));
    // The identifier is kept under "Speed". Starting alone does not write it; the exit below does.
    EXPECT_EQ(GetAppSetting("Speed", "none"), "none");

    desktop_.boxes.expect(MsgIcon::Question, ExitQuestion(), MsgResult::Yes);
    QTest::mouseClick(w.endButton(), Qt::LeftButton);
    EXPECT_TRUE(w.exited());
    EXPECT_EQ(desktop_.boxes.shown().back().defaultButton, 1);  // No preselected
    // The value is stored scrambled; false asks for the readable form, which must be valid and
    // equal to the one in the model.
    const std::string identifier = traytools::ScrambleText(GetAppSetting("Speed", ""), false);
    EXPECT_TRUE(IdentifierValid(identifier)) << identifier;
    EXPECT_EQ(identifier, model_.identifier);
    EXPECT_NE(GetAppSetting("FTP", "none"), "none");
    EXPECT_NE(GetAppSetting("_Top", "none"), "none");
    EXPECT_FALSE(desktop_.tray.hasIcon(TrayIconNumber));
    // The icon is already gone and the unhook comes last, so the tray gets no further call after
    // it.
    EXPECT_EQ(desktop_.tray.calls.back(), "unhook");
    EXPECT_FALSE(w.tickTimer()->isActive());
}

// The switch is recognised in any case and with spaces around it, but takes effect only when the
// stored settings are complete. With a tray the window then starts hidden; without one it is
// minimised, since a hidden window could not be brought back from an icon. In the other cases it
// opens normally with the publisher off.
TEST_F(MainWindowTest, AutostartSwitchesThePublisherOnOnlyWithCompleteSettings) {
    struct Case {
        const char* name;
        bool complete, tray;
        const char* commandLine;
        bool on, hidden, minimised;
    } cases[] = {
        {"complete, tray", true, true, " /autostart ", true, true, false},
        {"complete, no tray", true, false, "/AUTOSTART", true, false, true},
        {"incomplete", false, true, "/autostart", false, false, false},
        {"no switch", true, true, "", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case stored; otherwise the "incomplete" case would find
        // complete settings.
        fs::remove_all(dir_ / "config");
        if (c.complete) saveCompleteSettings();
        desktop_.tray.hasTray = c.tray;
        Main& w = start(c.commandLine);
        ASSERT_TRUE(started_);
        EXPECT_EQ(w.publisherSwitch()->isChecked(), c.on);
        EXPECT_EQ(w.isHidden(), c.hidden);
        EXPECT_EQ(w.isMinimized(), c.minimised);
        // A publisher that has not been on yet leaves the plain program name as the tip.
        // "(deaktiviert)" appears only once the state has changed back to off.
        EXPECT_EQ(desktop_.tray.tipOf(TrayIconNumber), c.on ? "Oskadel (aktiviert)" : "Oskadel");
        // Ends this window before the next case deletes the store and changes the tray it relies
        // on.
        main_.reset();
    }
}

TEST_F(MainWindowTest, EditingABoxSwitchesThePublisherOff) {
    saveCompleteSettings();
    Main& w = start("/autostart");
    ASSERT_TRUE(w.publisherSwitch()->isChecked());
    EXPECT_EQ(w.shownState(), StateOn);
    // A single key is enough: the x is appended to the loaded server name, the model follows at
    // once, and the switch, the state display and the tray all go to off together.
    QTest::keyClicks(w.box(Main::Server), "x");
    EXPECT_FALSE(w.publisherSwitch()->isChecked());
    EXPECT_FALSE(model_.publisher.publisherOn);
    EXPECT_EQ(model_.publisher.server, "ftp.example.orgx");
    EXPECT_EQ(w.shownState(), StateOff);
    EXPECT_EQ(desktop_.tray.tipOf(TrayIconNumber), "Oskadel (deaktiviert)");
    EXPECT_EQ(desktop_.tray.iconOf(TrayIconNumber), ":/oskadel/state_off.png");
}

// The offered name is the file name without its folder and without one copy number before the
// extension: "ip(1).htm" becomes "ip.htm". Two numbers, as in "a(1)(2).htm", or a name without an
// extension, as in "seite(1)", are offered unchanged. Nothing is asked when the result equals the
// remote name already there, and No keeps the old remote name.
TEST_F(MainWindowTest, AChosenTemplateOffersItsNameAsTheRemoteName) {
    struct Case {
        const char* chosen;
        const char* remoteBefore;
        const char* offered;  // "" when nothing is asked
        MsgResult answer;
        const char* remoteAfter;
    } cases[] = {
        {"/home/u/Vorlagen/ip(1).htm", "", "ip.htm", MsgResult::Yes, "ip.htm"},
        {"/srv/index(2).html", "alt.htm", "index.html", MsgResult::Yes, "index.html"},
        {"/srv/a(1)(2).htm", "alt.htm", "a(1)(2).htm", MsgResult::Yes, "a(1)(2).htm"},
        {"/srv/seite(1)", "alt.htm", "seite(1)", MsgResult::No, "alt.htm"},
        {"/srv/ip.htm", "ip.htm", "", MsgResult::Yes, "ip.htm"},
    };
    Main& w = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        w.box(Main::RemoteName)->setText(c.remoteBefore);
        // The chooser stands in for running the dialog and returns the path as if it had been
        // picked. It refers to the current case, so it is set anew in each round.
        w.setFileChooser([&](QFileDialog&) { return std::string(c.chosen); });
        if (*c.offered)
            desktop_.boxes.expect(MsgIcon::Question, AdoptWrapperQuestion(c.offered), c.answer);
        QTest::mouseClick(w.chooseButton(), Qt::LeftButton);
        desktop_.boxes.verifyAllShown();
        EXPECT_EQ(w.box(Main::Template)->text().toStdString(), c.chosen);
        EXPECT_EQ(w.box(Main::RemoteName)->text().toStdString(), c.remoteAfter);
    }
    // The loop compares the box with the same function that builds the question, so the wording
    // itself is pinned here once.
    EXPECT_EQ(AdoptWrapperQuestion("ip.htm"),
              "Soll der Name der lokalen Wrapper-Datei (ip.htm)\rfür die hochzuladende Datei "
              "übernommen werden?\r\r(Achten Sie bitte auf Gross-/Kleinschreibung)");

    // Leaving the template box after typing offers the name too.
    activate();
    desktop_.boxes.expect(MsgIcon::Question, AdoptWrapperQuestion("seite.htm"), MsgResult::No);
    // "seite(3).htm" is offered as "seite.htm"; the answer No leaves the remote name at "ip.htm"
    // from the last case.
    leaveBox(Main::Template, "/srv/seite(3).htm");
    desktop_.boxes.verifyAllShown();
    // This template's name equals the remote name, so there is nothing to ask about and the text
    // is known for the cancel check.
    w.box(Main::Template)->setText("/srv/ip.htm");

    // Cancelling the dialog changes nothing.
    w.setFileChooser([](QFileDialog&) { return std::string(); });
    // An empty path from the chooser means cancelled: the template stays and no name is offered.
    QTest::mouseClick(w.chooseButton(), Qt::LeftButton);
    EXPECT_EQ(w.box(Main::Template)->text(), "/srv/ip.htm");
}

TEST_F(MainWindowTest, TheTemplateDialogStartsAtTheTemplateOrTheSamples) {
    auto samples = MakeWrapperFileDialog(nullptr, "");
    EXPECT_EQ(samples->windowTitle(), "IP-Wrapper-Datei auswählen");
    EXPECT_EQ(samples->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(samples->nameFilters().size(), 5);
    EXPECT_EQ(samples->selectedNameFilter(), "Alle (*)");
    EXPECT_EQ(samples->nameFilters().at(1), "HTML (.html, .htm) (*.htm*)");
    EXPECT_EQ(samples->nameFilters().at(3), "PHP (.php, .php3, .php4) (*.php*)");
    // The samples folder need not exist beside the test program. weakly_canonical resolves the
    // part of the path that exists and only tidies the rest, where canonical would fail.
    EXPECT_EQ(fs::path(samples->directory().absolutePath().toStdString()),
              fs::weakly_canonical(traytools::AppFolder() / "Musterdateien"));

    // An existing template makes the dialog open in that file's folder instead of the samples.
    auto current = MakeWrapperFileDialog(nullptr, (dir_ / "ip.htm").string());
    EXPECT_EQ(fs::path(current->directory().absolutePath().toStdString()), dir_.path());
}

TEST_F(MainWindowTest, TheIntervalBoxAcceptsOnly1To9999AfterStartUp) {
    // Before start-up, leaving a box only trims it.
    main_ = std::make_unique<Main>(model_, transfer_, clock_);
    activate();
    // Without Load() the start-up is not complete, so " 0 " is trimmed to "0" and neither
    // corrected nor reported.
    leaveBox(Main::Interval, " 0 ");
    EXPECT_EQ(main_->box(Main::Interval)->text(), "0");
    EXPECT_EQ(status(), "");
    main_.reset();

    Main& w = start();
    activate();
    // An old text is put in the status first, so the check below proves that it was replaced.
    w.SetStatusText("alt");
    // 0 is below the range: the focus returns to the box, the status explains the correction and
    // the model gets 1.
    leaveBox(Main::Interval, "0");
    EXPECT_TRUE(w.box(Main::Interval)->hasFocus());
    EXPECT_EQ(status(), IntervalCorrection);
    EXPECT_EQ(model_.publisher.intervalMinutes, 1);

    // The leading digits count, so "12x" becomes 12, and a valid value clears the earlier message.
    leaveBox(Main::Interval, "12x");
    EXPECT_EQ(w.box(Main::Interval)->text(), "12");
    EXPECT_EQ(status(), "");
    EXPECT_EQ(model_.publisher.intervalMinutes, 12);

    leaveBox(Main::Server, "  ftp.example.org ");
    EXPECT_EQ(w.box(Main::Server)->text(), "ftp.example.org");
    EXPECT_EQ(model_.publisher.server, "ftp.example.org");
}

TEST_F(MainWindowTest, OptionsClearTheStatusAndTheStatusBarShowsItsText) {
    Main& w = start();
    w.SetStatusText("FTP-Upload-Problem: <b>550</b>");
    // The box must get the text unchanged, with <b> as plain characters, because server replies
    // are not markup.
    desktop_.boxes.expect(MsgIcon::None, "FTP-Upload-Problem: <b>550</b>");
    QTest::mouseClick(w.statusBar(), Qt::LeftButton);
    desktop_.boxes.verifyAllShown();

    // Choosing an option does two things: its index goes to the model and the status, which
    // described the earlier settings, is cleared.
    QTest::mouseClick(w.accessOption(1), Qt::LeftButton);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(model_.publisher.accessType, 1);
    w.SetStatusText("x");
    QTest::mouseClick(w.updateOption(1), Qt::LeftButton);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(model_.publisher.updateType, 1);
    w.passiveBox()->click();
    EXPECT_TRUE(model_.publisher.passive);
}

TEST_F(MainWindowTest, TheInvitationButtonFollowsTheInvitationBox) {
    Main& w = start();
    w.inviteBox()->click();
    EXPECT_TRUE(w.inviteSettingsButton()->isEnabled());
    EXPECT_TRUE(model_.publisher.inviteByMail);

    QString caption;
    // Set up before the click, because the click opens the modal dialog and returns only when it
    // has been closed. The Escape answer does that after the caption has been noted.
    answerNextModal(Qt::Key_Escape, [&](QWidget* modal) { caption = modal->windowTitle(); });
    QTest::mouseClick(w.inviteSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(caption, "Oskadel - Einladungseinstellungen");

    w.inviteBox()->click();
    EXPECT_FALSE(w.inviteSettingsButton()->isEnabled());
}

TEST_F(MainWindowTest, TheStateDisplayIsBusyDuringAnUpload) {
    saveCompleteSettings();
    Main& w = start();
    // With access type 0 the address comes from the local list, so the whole update, upload
    // included, is finished when the click returns.
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    ASSERT_EQ(statesDuringUpload_.size(), 1u);
    EXPECT_EQ(statesDuringUpload_[0], StateBusy);
    EXPECT_EQ(tipsDuringUpload_[0], "Oskadel (IP im Update)");
    // After the upload the display falls back to the position of the switch: off here, on in the
    // second half of the test.
    EXPECT_EQ(w.shownState(), StateOff);
    EXPECT_EQ(desktop_.tray.tipOf(TrayIconNumber), "Oskadel (deaktiviert)");
    EXPECT_EQ(status(), "Die aktuelle IP lautet 203.0.113.7, IP-Daten hochgeladen [10:11:12]");

    w.publisherSwitch()->click();
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    // Only the latest entry is looked at, so an upload caused by the switch itself would not
    // matter.
    EXPECT_EQ(statesDuringUpload_.back(), StateBusy);
    EXPECT_EQ(w.shownState(), StateOn);
    EXPECT_EQ(desktop_.tray.iconOf(TrayIconNumber), ":/oskadel/state_on.png");
}

TEST_F(MainWindowTest, HelpAndInfoOpenTheSharedPages) {
    Main& w = start();
    // No help pages beside the test program.
    desktop_.boxes.expect(MsgIcon::Information,
                          "Die Online-Hilfe konnte leider nicht gefunden werden ...");
    QTest::mouseClick(w.helpButton(), Qt::LeftButton);
    desktop_.boxes.verifyAllShown();

    QString caption;
    answerNextModal(Qt::Key_Escape, [&](QWidget* modal) { caption = modal->windowTitle(); });
    QTest::mouseClick(w.infoButton(), Qt::LeftButton);
    EXPECT_EQ(caption, "Info über Oskadel");
}

TEST_F(MainWindowTest, TheCloseBoxAndTheTrayHideAndShowTheWindow) {
    Main& w = start();
    // The close box only hides: the timer keeps ticking and the program has not exited.
    w.close();
    EXPECT_TRUE(w.isHidden());
    EXPECT_FALSE(w.exited());
    EXPECT_TRUE(w.tickTimer()->isActive());
    using Click = traytools::testing::FakeTray::Click;
    // Each kind of click toggles the window. It starts hidden, so LeftDown shows it, LeftDouble
    // hides it again and so on.
    for (Click click : {Click::LeftDown, Click::LeftDouble, Click::RightDown, Click::RightUp}) {
        const bool hiddenBefore = w.isHidden();
        ASSERT_TRUE(desktop_.tray.click(click, TrayIconNumber));
        EXPECT_NE(w.isHidden(), hiddenBefore);
    }
    QTest::mouseClick(w.hideButton(), Qt::LeftButton);
    EXPECT_TRUE(w.isHidden());

    // "&Ende" answered No keeps everything running.
    desktop_.boxes.expect(MsgIcon::Question, ExitQuestion(), MsgResult::No);
    QTest::mouseClick(w.endButton(), Qt::LeftButton);
    EXPECT_FALSE(w.exited());
    EXPECT_TRUE(desktop_.tray.hasIcon(TrayIconNumber));
}

// With access type 1 the address is fetched over HTTP, so a request can still be running when the
// user wants to exit. The exit then asks twice: first whether to end, then whether to abort the
// request. No to the second question leaves both the program and the request running; Yes cancels
// the request, saves, closes the invitation dialog and removes the tray icon.
TEST_F(MainWindowTest, ExitWaitsForTheEchoRequestAndClosesTheDialog) {
    saveCompleteSettings(1);
    Main& w = start();
    transfer_.queueReply(200, "OK", "203.0.113.7", true);
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    ASSERT_TRUE(transfer_.executing());
    w.inviteDialog()->load();
    // Shown directly and not through its button, which would open it modally and hold up the test
    // until it is closed.
    w.inviteDialog()->show();

    desktop_.boxes.expect(MsgIcon::Question, ExitQuestion(), MsgResult::Yes);
    desktop_.boxes.expect(MsgIcon::Question, AbortQuestion, MsgResult::No);
    QTest::mouseClick(w.endButton(), Qt::LeftButton);
    EXPECT_FALSE(w.exited());
    EXPECT_TRUE(transfer_.executing());
    EXPECT_EQ(desktop_.boxes.shown().back().defaultButton, 1);

    // Changed after the refused exit, so the stored value proves that the exit saves the current
    // text of the boxes.
    w.box(Main::RemoteName)->setText("neu.htm");
    desktop_.boxes.expect(MsgIcon::Question, ExitQuestion(), MsgResult::Yes);
    desktop_.boxes.expect(MsgIcon::Question, AbortQuestion, MsgResult::Yes);
    QTest::mouseClick(w.endButton(), Qt::LeftButton);
    EXPECT_TRUE(w.exited());
    EXPECT_FALSE(transfer_.executing());
    EXPECT_FALSE(w.inviteDialog()->isVisible());
    EXPECT_FALSE(desktop_.tray.hasIcon(TrayIconNumber));
    // The tabs on both sides make sure that "neu.htm" is a whole field of the stored line and not
    // part of another one.
    EXPECT_NE(traytools::ScrambleText(GetAppSetting("FTP", ""), false).find("\tneu.htm\t"),
              std::string::npos);
    EXPECT_NE(GetAppSetting("_Left", "none"), "none");
    // The cancelled request ends without a status or an upload.
    invoker_.pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(statesDuringUpload_.empty());
}

TEST_F(MainWindowTest, ASecondCopyShowsAWarningAndEnds) {
    // Plays the first running copy inside the test process, by taking the same name in the same
    // runtime folder as the window does.
    platform::threads::SingleInstance first("oskadel", platform::shell::runtimeDir());
    ASSERT_EQ(first.acquire("x"), platform::threads::SingleInstance::Outcome::Primary);
    first.listen([](const std::string&) {});
    desktop_.boxes.expect(MsgIcon::Warning, "Oskadel wird bereits ausgeführt.");
    start();
    EXPECT_FALSE(started_);
    desktop_.boxes.verifyAllShown();
    EXPECT_FALSE(main_->isVisible());
    // The second copy gives up before it touches the tray, so no icon flashes up.
    EXPECT_TRUE(desktop_.tray.calls.empty());
    first.release();

    // Once the name is released, the same start succeeds.
    start();
    EXPECT_TRUE(started_);
}

}  // namespace

TEST_F(MainWindowTest, ADamagedSettingsStoreIsKeptAsideAndTheExitSaves) {
    // Where the window stands when the box about the store comes up.
    struct PlaceRecordingBoxes : platform::ports::RecordingMessageBoxes {
        std::function<void()> onShow;
        MsgResult show(const platform::ports::MessageBoxRequest& request) override {
            // The hook runs before the request is recorded and answered, so it sees the window as
            // it stands when the box comes up.
            if (onShow) onShow();
            return RecordingMessageBoxes::show(request);
        }
    };
    // Each kind of damage goes through a full round: store, damage, start, edit, exit, load. The
    // damaged file must survive unchanged under another name, the user is told where it is, and
    // the program goes on with empty settings that can be saved again.
    for (const auto& c : traytools::testing::StoreDamageCases) {
        SCOPED_TRACE(c.name);
        saveCompleteSettings();
        const std::string damaged = traytools::testing::DamageSettingsStore(c.damage);
        PlaceRecordingBoxes boxes;
        std::vector<QPoint> places;
        boxes.onShow = [&] {
            // start() assigns main_ before Load(), so the window can be found here. Places are
            // noted only while it is visible; the one entry expected below thus also proves that
            // it was shown before the box.
            if (main_ && main_->isVisible()) places.push_back(main_->pos());
        };
        traytools::SetMessageBoxPort(&boxes);
        Main& w = start();
        ASSERT_TRUE(started_);
        ASSERT_EQ(boxes.shown().size(), 1u);
        // Not in the screen's corner: where a start without settings puts it.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_EQ(places.size(), 1u);
        for (const QPoint& place : places) {
            EXPECT_GT(place.x(), 0);
            EXPECT_GT(place.y(), 0);
            EXPECT_LT(place.x() + w.width(), screen.width());
        }
        const auto kept = traytools::testing::SetAsideStore();
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(boxes.shown()[0].icon, MsgIcon::Warning);
        EXPECT_NE(boxes.shown()[0].text.find(kept.string()), std::string::npos);
        EXPECT_EQ(platform::testing::ReadFile(kept), damaged);
        EXPECT_EQ(w.box(Main::Server)->text(), "");
        w.box(Main::Server)->setText("ftp.neu.example");
        ASSERT_TRUE(w.exitProgram());
        // Still the one box from the start: saving into the new store raises no second message.
        EXPECT_EQ(boxes.shown().size(), 1u);
        // boxes ends with this round, so the port has to point back at the longer-lived fake
        // before that.
        traytools::SetMessageBoxPort(&desktop_.boxes);
        OskadelModel saved;
        LoadSaveSettings(Load, saved);
        EXPECT_EQ(saved.publisher.server, "ftp.neu.example");
        EXPECT_NE(GetAppSetting("_Top", "none"), "none");
        // The next round looks for its own set-aside file and must not find this one.
        fs::remove(kept);
    }
}

TEST_F(MainWindowTest, AStoreThatCannotBeWrittenIsReportedOnceAtExit) {
    Main& w = start();
    const fs::path file = platform::registry::currentUserFile();
    fs::remove(file);
    // A folder in the file's place makes every write fail whatever rights the test runs with,
    // which removed permissions would not do for root.
    fs::create_directories(file);
    platform::ports::RecordingMessageBoxes boxes;
    traytools::SetMessageBoxPort(&boxes);
    // The exit still succeeds: a store that cannot be written must not keep the program from
    // ending.
    ASSERT_TRUE(w.exitProgram());  // settings and window position both fail
    ASSERT_EQ(boxes.shown().size(), 1u);
    // In German, with the path; the library's reason goes to the log.
    EXPECT_EQ(boxes.shown()[0].text,
              "Die Einstellungen konnten nicht gespeichert werden: An Stelle der "
              "Einstellungsdatei " +
                  file.string() + " liegt ein Ordner.");
    EXPECT_TRUE(w.exited());
    traytools::SetMessageBoxPort(&desktop_.boxes);
    fs::remove(file);
}

TEST_F(MainWindowTest, ALongServerReplyNeverWidensTheWindow) {
    Main& w = start();
    QApplication::processEvents();
    // Measured only after pending layout events have run, so that later differences come from the
    // status text alone.
    const QSize before = w.size();
    // One reply has spaces where it could wrap; the other is 15000 characters without a break and
    // would stretch any label sized by its text.
    for (const std::string& reply :
         {std::string("550 Die Datei kann auf diesem Server leider nicht angelegt werden, da "
                      "das Verzeichnis schreibgeschützt ist"),
          "550 " + std::string(15000, 'x')}) {
        const std::string status =
            "FTP-Upload-Problem: FtpPutFile error code: 12003 Message: x\r\n" + reply;
        w.SetStatusText(status);
        QApplication::processEvents();
        // adjustSize goes by the size the contents ask for, so the window would grow here if the
        // label asked for the width of its text.
        w.adjustSize();
        EXPECT_EQ(w.size(), before);
        auto* label = dynamic_cast<traytools::StatusLabel*>(w.statusBar());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), status);  // the whole text stays
        // The \r\n splits the status into two lines. They are shortened only for display, while
        // text() keeps the whole reply for the box that opens on a click.
        const QStringList shown = label->shownLines(label->contentsRect().width());
        ASSERT_EQ(shown.size(), 2);  // both lines, each within the label
        for (const QString& line : shown)
            EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width());
        EXPECT_GE(label->height(), 2 * label->fontMetrics().lineSpacing());
    }
}
