// The main window offscreen, with the real engine, fake transfers, sounds,
// dialogs and boxes, and the settings in temporary XDG folders.
#include "traytools/tarnwick/ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "platform/testing/testing.h"
#include "platform/text/cp1252.h"
#include "traytools/common/app.h"
#include "traytools/common/settings.h"
#include "traytools/common/ui/tests/qt_test_app.h"
#include "traytools/tarnwick/tests/fakes.h"

using namespace traytools::tarnwick;
using namespace traytools::tarnwick::ui;
using traytools::tarnwick::testing::FakeFtp;
using traytools::tarnwick::testing::FakeSound;
namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::ReadFile;
using platform::testing::WriteFile;
using Switch = MirrorView::Switch;
using Strings = std::vector<std::string>;

namespace {

// Ticks until one lands on the interval ("sofort": a multiple of 3), as
// the window's own timer may tick in between.
void runPass(MainWindow& w) {
    // At least one tick happens even if the counter already stands on a multiple of 3. The loop
    // may tick more than once, so a test should count transfers and not ticks.
    do w.engine().tick();
    while (w.engine().secondCounter() % 3 != 0);
}

// Stands in for the load and save dialog: requests are recorded in asked, and answers are handed
// out from the front, one per call.
class FakeDialog : public FileDialogPort {
  public:
    std::string askFileName(const FileDialogRequest& r) override {
        asked.push_back(r);
        // An empty queue acts as Cancel, so a test that sets no answer gets a cancelled dialog.
        // The request has been recorded by then and can still be checked.
        if (answers.empty()) return "";
        auto a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<FileDialogRequest> asked;
    Strings answers;
};

// Fixture that owns the fakes and at most one finished window in window_. Tests drive the window
// through its boxes, switches and toolbar, then check the engine's settings, the protocol file and
// what the fakes recorded.
class MainWindowTest : public traytools::testing::QtWindowTest {
  protected:
    void SetUp() override {
        QtWindowTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        ::setenv("SETTINGS_STORE_MACHINE", (dir_ / "machine.sqlite").c_str(), 1);
        traytools::SetAppIdentity("Tarnwick", {2, 1, 0});
        traytools::ResetLogPath();
        fs::create_directories(site_);
        desktop_ = std::make_unique<traytools::testing::ScriptedDesktop>();
    }
    void TearDown() override {
        // The window goes first, while the desktop with its tray and message boxes still exists;
        // the other way round it could reach for a tray that is gone.
        window_.reset();
        desktop_.reset();
        traytools::ResetLogPath();
        QtWindowTest::TearDown();
    }

    MainWindow& makeWindow() {
        // The new window is built before the assignment destroys the old one, so for a moment both
        // can exist. Where that matters, call window_.reset() first. The clock is left at its
        // default, the system clock, so the window's timer runs in real time.
        window_ = std::make_unique<MainWindow>(MainWindow::Ports{
            ftp_, sound_, &dialog_,
            [this](QWidget*, const std::string& prompt, const std::string& startFolder) {
                prompts_.push_back(prompt);
                startFolders_.push_back(startFolder);
                // Read when the folder button is pressed, not when the window is made, so a test
                // can change the answer between two clicks. An empty string stands for Cancel.
                return browseAnswer_;
            }});
        return *window_;
    }
    // A definition file with complete settings for the site folder.
    std::string completeDefinition(const std::string& name, bool watch) {
        // Runs a complete window of its own and destroys it again, so references to an earlier
        // window are invalid after this call; tests make their window afterwards.
        MainWindow& w = makeWindow();
        w.startUp({});
        type(BoxServer, "ftp.example.org");
        type(BoxLocalFolder, site_.string());
        type(BoxExcluded, "\\backups");
        // Comes after the boxes are filled, because the switch refuses to go on while the server
        // or the local folder is not settled.
        if (watch) w.switchBox(Switch::Watch)->setChecked(true);
        const std::string def = (dir_ / name).string();
        // The name is set before the save, so the settings go to def and not to the default
        // definition that this window started with.
        w.engine().setDefinitionFile(def);
        w.engine().LoadSaveFtpDefinitions(0);
        window_.reset();
        traytools::ResetLogPath();
        // Removes the protocol this helper window wrote, so that a test counting or indexing
        // protocol lines sees only those of its own programs. The window is destroyed first, as it
        // could otherwise still write.
        fs::remove(traytools::AppDataFolder() / "Tarnwick-Protokoll.txt");
        return def;
    }
    // Types into a box and leaves it with Return.
    void type(int box, const std::string& text) {
        QLineEdit* edit = window_->box(box);
        edit->setFocus();
        // With the old text selected, the first key replaces it; without this the typed text would
        // be added to the default.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Returns the protocol as UTF-8 without the 20 characters that precede the message in each
    // line. A protocol that does not exist gives an empty list, so calling back() needs a line to
    // be there.
    std::vector<std::string> protocolLines() const {
        const fs::path path = traytools::AppDataFolder() / "Tarnwick-Protokoll.txt";
        std::vector<std::string> lines;
        if (!fs::exists(path)) return lines;
        const std::string text = ReadFile(path);
        size_t start = 0;
        // Only lines closed by CR LF count; a tail still being written is left out. With a line
        // from 0 to 37, the text is the 17 characters from 20 on, such as "Tarnwick beendet.", and
        // the next line starts at 39. A line shorter than the prefix would break the arithmetic.
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(
                platform::text::cp1252ToUtf8(text.substr(start + 20, end - start - 20)));
        return lines;
    }

    // Must stay ahead of site_, whose initialiser uses it: members are initialised in the order of
    // their declaration.
    platform::testing::TempDir dir_{"tarnwick-window"};
    fs::path site_ = dir_ / "site";
    std::unique_ptr<traytools::testing::ScriptedDesktop> desktop_;
    FakeFtp ftp_;
    FakeSound sound_;
    FakeDialog dialog_;
    std::string browseAnswer_;
    Strings prompts_;
    Strings startFolders_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace

TEST_F(MainWindowTest, LeavingTheBoxes) {
    MainWindow& w = makeWindow();
    w.startUp({});
    // Pairs of what is typed and what stands in the box after leaving it. Server, remote folder
    // and text types are tidied; the user, password, excluded and binary boxes keep even leading
    // and trailing blanks, since these may be meant.
    struct Case {
        int box;
        const char* typed;
        const char* left;
    } cases[] = {
        {BoxServer, "ftp://host/", "host"},
        {BoxServer, " ftp://127.0.0.1:2121/ ", "127.0.0.1:2121"},
        {BoxRemoteFolder, "\\www\\htdocs\\", "/www/htdocs"},
        {BoxTextTypes, "a   b  c", "a b c"},
        {BoxUser, " me ", " me "},
        {BoxPassword, " pw/ ", " pw/ "},
        {BoxExcluded, "\\x  \\y", "\\x  \\y"},
        {BoxBinaryTypes, " .gif", " .gif"},
    };
    for (const auto& c : cases) {
        type(c.box, c.typed);
        EXPECT_EQ(w.box(c.box)->text().toStdString(), c.left) << c.typed;
        // The engine must hold the tidied text as well, otherwise the display and the saved
        // definition would differ.
        EXPECT_EQ(w.engine().settings().boxes[c.box], c.left) << c.typed;
    }
    EXPECT_EQ(w.box(BoxPassword)->echoMode(), QLineEdit::Password);

    // Box 4: an existing folder gets its "/", a missing one the box and
    // the focus back.
    type(BoxLocalFolder, site_.string());
    EXPECT_EQ(w.box(BoxLocalFolder)->text().toStdString(), site_.string() + "/");
    // The answer is scripted before the typing, because the box comes up while type() is still
    // sending Return.
    desktop_->boxes.expect(MsgIcon::Error,
                           "Das lokale Verzeichnis wurde nicht gefunden, bitte korrigieren");
    type(BoxLocalFolder, (dir_ / "missing").string());
    desktop_->boxes.verifyAllShown();
    EXPECT_EQ(w.focusWidget(), w.box(BoxLocalFolder));
    // Left without an edit: not checked again.
    w.box(BoxLocalFolder)->setFocus();
    // Return without a change must not bring the error again; no further box is scripted for this
    // step.
    QTest::keyClick(w.box(BoxLocalFolder), Qt::Key_Return);
    desktop_->boxes.verifyAllShown();
}

TEST_F(MainWindowTest, CaptionTipAndIconsFollowTheState) {
    MainWindow& w = makeWindow();
    // Before startUp no definition is chosen, so the caption is the bare program name; afterwards
    // the definition's name stands in front of it.
    EXPECT_EQ(w.windowTitle(), "Tarnwick");
    w.startUp({});
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Tarnwick - [Tarnwick]");
    EXPECT_EQ(desktop_->tray.tipOf(0), "Tarnwick - [Tarnwick] - gestoppt");
    EXPECT_EQ(desktop_->tray.iconOf(0), WatchStateIcon(3));
    // The server box keeps its default, so only the local folder and the exclusions are filled in
    // before the watch goes on.
    type(BoxLocalFolder, site_.string());
    type(BoxExcluded, "\\backups");
    w.switchBox(Switch::Watch)->setChecked(true);
    EXPECT_EQ(desktop_->tray.tipOf(0), "Tarnwick - [Tarnwick] - aktiv");
    EXPECT_EQ(desktop_->tray.iconOf(0), WatchStateIcon(2));
    EXPECT_TRUE(w.tickTimer()->isActive());

    // The watch is already on, so this file is new against the baseline and causes an upload.
    WriteFile(site_ / "a.htm", "a");
    std::string busyTip;
    // The busy state lasts only as long as the pass, and runPass returns after it. The tip is
    // therefore read from the hook in the fake transfer.
    ftp_.before = [&] { busyTip = desktop_->tray.tipOf(0); };
    runPass(w);
    EXPECT_EQ(busyTip, "Tarnwick - [Tarnwick] - greift auf den Server zu");
    EXPECT_TRUE(w.statusText().starts_with("Upload von ftp://" + DefaultBox(BoxServer) + "/"))
        << w.statusText();

    // Saving under another name renames the job in caption and tip, while the watch stays active.
    dialog_.answers = {(dir_ / "job.Tarnw").string()};
    w.toolbarAction(3)->trigger();
    EXPECT_EQ(w.windowTitle(), "job - [Tarnwick]");
    EXPECT_EQ(desktop_->tray.tipOf(0), "job - [Tarnwick] - aktiv");
}

TEST_F(MainWindowTest, ToolbarCommands) {
    MainWindow& w = makeWindow();
    w.startUp({});
    // Separators take up places in the numbering, which is why commands skip 4, 7 and 11.
    // Triggering one must have no effect.
    for (int n : {4, 7, 11}) {
        EXPECT_TRUE(w.toolbarAction(n)->isSeparator()) << n;
        w.toolbarAction(n)->trigger();
    }
    EXPECT_EQ(w.toolbarAction(10)->toolTip(), "Programm beenden");

    // New: the defaults, then the save dialog suggesting the server name
    // (with the ending, so that its dots pass); Cancel puts the boxes back.
    type(BoxServer, "mine.example");
    type(BoxUser, "ich");
    // No answer is queued, so the dialog is cancelled. The defaults were shown in the meantime,
    // and the typed server and user must come back.
    w.toolbarAction(1)->trigger();
    ASSERT_EQ(dialog_.asked.size(), 1u);
    EXPECT_EQ(dialog_.asked[0].suggestedName, DefaultBox(BoxServer) + ".Tarnw");
    EXPECT_EQ(w.box(BoxServer)->text().toStdString(), "mine.example");
    EXPECT_EQ(w.box(BoxUser)->text().toStdString(), "ich");
    // Chosen, the defaults go into the new file.
    dialog_.answers = {(dir_ / "neu.Tarnw").string()};
    w.toolbarAction(1)->trigger();
    EXPECT_EQ(w.box(BoxServer)->text().toStdString(), DefaultBox(BoxServer));
    EXPECT_EQ(w.windowTitle(), "neu - [Tarnwick]");

    // Save as, then load it back.
    type(BoxServer, "saved.example");
    dialog_.answers = {(dir_ / "saved.Tarnw").string()};
    w.toolbarAction(3)->trigger();
    // Changes the box after the save, so that the load has something to undo; otherwise the check
    // below would pass without any loading.
    type(BoxServer, "other.example");
    dialog_.answers = {(dir_ / "saved.Tarnw").string()};
    w.toolbarAction(2)->trigger();
    EXPECT_FALSE(dialog_.asked.back().save);
    EXPECT_EQ(w.box(BoxServer)->text().toStdString(), "saved.example");
    EXPECT_EQ(w.windowTitle(), "saved - [Tarnwick]");

    // The protocol shown and deleted.
    w.toolbarAction(5)->trigger();
    // Place 5 hands the protocol's path to the desktop to open. The file exists at this point
    // because the start has written its line.
    ASSERT_EQ(desktop_->opened.size(), 1u);
    EXPECT_EQ(desktop_->opened[0],
              (traytools::AppDataFolder() / "Tarnwick-Protokoll.txt").string());
    desktop_->boxes.expect(MsgIcon::Question, "Soll die Protokolldatei wirklich gelöscht werden?",
                           MsgResult::Yes);
    w.toolbarAction(6)->trigger();
    const std::string none = "Zur Zeit liegen noch keine Protokolldaten vor.";
    // Two boxes are queued because, once the protocol is deleted, both showing and deleting end in
    // the same message. In particular, the delete command no longer asks its question.
    desktop_->boxes.expect(MsgIcon::Information, none);
    desktop_->boxes.expect(MsgIcon::Information, none);
    w.toolbarAction(5)->trigger();
    w.toolbarAction(6)->trigger();
    desktop_->boxes.verifyAllShown();

    // Help without a help page, information, hiding.
    desktop_->boxes.expect(MsgIcon::Information,
                           "Die Online-Hilfe konnte leider nicht gefunden werden ...");
    w.toolbarAction(8)->trigger();
    bool infoSeen = false;
    // Set up before the trigger, since the information box is modal and trigger() returns only
    // after it has been closed.
    answerNextModal(Qt::Key_Escape,
                    [&](QWidget* box) { infoSeen = box->windowTitle() == "Info über Tarnwick"; });
    w.toolbarAction(9)->trigger();
    EXPECT_TRUE(infoSeen);
    w.toolbarAction(12)->trigger();
    EXPECT_FALSE(w.isVisible());  // the fake tray has the icon
    // A press of the left button alone brings the window back; no release or double click is
    // needed.
    desktop_->tray.click(traytools::testing::FakeTray::Click::LeftDown, 0);
    EXPECT_TRUE(w.isVisible());

    // Exit: No keeps the program, Yes ends it.
    const std::string question =
        "Wenn Sie Tarnwick jetzt beenden, können Ihre Dateiänderungen\rnicht mehr überwacht "
        "werden!\r\rSoll Tarnwick wirklich beendet werden?";
    // Both runs ask the same question. After No the program must go on unchanged, so that the
    // second trigger can ask again.
    desktop_->boxes.expect(MsgIcon::Question, question, MsgResult::No);
    w.toolbarAction(10)->trigger();
    EXPECT_FALSE(w.exited());
    desktop_->boxes.expect(MsgIcon::Question, question, MsgResult::Yes);
    w.toolbarAction(10)->trigger();
    EXPECT_TRUE(w.exited());
    EXPECT_FALSE(desktop_->tray.hasIcon(0));
    // The exit line has to be the last one: whatever the exit saves or removes must not write to
    // the protocol after it.
    EXPECT_EQ(protocolLines().back(), "Tarnwick beendet.");
    desktop_->boxes.verifyAllShown();
}

TEST_F(MainWindowTest, StartUpRoads) {
    // The default definition: the window shows, start and exit leave two
    // lines, and the exit saves the definition.
    {
        MainWindow& w = makeWindow();
        // False means the window stayed visible, which is what a start without arguments gives.
        EXPECT_FALSE(w.startUp({}));
        EXPECT_TRUE(w.isVisible());
        w.close();  // not the close box: no question, no hiding
        w.exitProgram();
        const std::string def = DefaultDefinitionFile();
        EXPECT_EQ(protocolLines(),
                  (Strings{"Tarnwick gestartet und verwendet Einstellungen aus " + def + ".",
                           "Tarnwick beendet."}));
        EXPECT_TRUE(fs::exists(def));
    }
    // A named definition with complete settings and the watch on starts
    // hidden and watching; without a tray it starts minimised.
    const std::string def = completeDefinition("site.Tarnw", true);
    for (bool tray : {true, false}) {
        // Set before the window is made, as startUp decides by it whether hiding is possible.
        // Without a tray icon a hidden window could not be called back, so it is minimised;
        // startUp returns true in both cases.
        desktop_->tray.hasTray = tray;
        MainWindow& w = makeWindow();
        EXPECT_TRUE(w.startUp({def}));
        EXPECT_TRUE(w.engine().settings().watchOn);
        EXPECT_TRUE(w.tickTimer()->isActive());
        if (tray)
            EXPECT_FALSE(w.isVisible());
        else
            EXPECT_TRUE(w.isMinimized());
        EXPECT_EQ(w.windowTitle(), "site - [Tarnwick]");
        // Destroys the window before the next round builds one, so that two windows never share
        // the tray and the definition.
        window_.reset();
    }
}

TEST_F(MainWindowTest, WatchSwitchNeedsCompleteSettings) {
    MainWindow& w = makeWindow();
    w.startUp({});
    desktop_->boxes.expect(MsgIcon::Information,
                           "Vor einer Aktivierung müssen Sie zunächst \r(a) Angaben über den "
                           "FTP-Server machen und \r(b) das zu überwachende lokale Verzeichnis "
                           "festlegen.");
    // A click and not setChecked, to go the way of a user. The refused switch must fall back to
    // off, keep the focus and leave the timer stopped.
    w.switchBox(Switch::Watch)->click();
    desktop_->boxes.verifyAllShown();
    EXPECT_FALSE(w.switchBox(Switch::Watch)->isChecked());
    EXPECT_EQ(w.focusWidget(), w.switchBox(Switch::Watch));
    EXPECT_FALSE(w.tickTimer()->isActive());
}

TEST_F(MainWindowTest, FolderChoiceWithTheWatchOn) {
    const std::string def = completeDefinition("site.Tarnw", true);
    MainWindow& w = makeWindow();
    w.startUp({def});
    const fs::path other = dir_ / "other";
    // Lies in the folder before it is chosen. Were the old baseline kept, this file would look new
    // and be uploaded.
    WriteFile(other / "old.htm", "old");

    // Cancel must not touch the watch either: the folder stays, and the switch is still on after
    // the browser closes.
    browseAnswer_ = "";  // cancelled: all stays
    QTest::mouseClick(w.folderButton(), Qt::LeftButton);
    EXPECT_EQ(w.box(BoxLocalFolder)->text().toStdString(), site_.string() + "/");
    EXPECT_TRUE(w.switchBox(Switch::Watch)->isChecked());
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(startFolders_, Strings{site_.string() + "/"});  // opens at box 4's folder
    EXPECT_EQ(prompts_[0],
              "Bitte geben Sie hier den Ordner an, der fortan auf Änderungen hin "
              "überwacht werden soll.");

    // A real choice swaps the folder by switching the watch off and on again, which the last two
    // protocol lines show and which takes a new baseline.
    browseAnswer_ = other.string();
    QTest::mouseClick(w.folderButton(), Qt::LeftButton);
    EXPECT_EQ(w.box(BoxLocalFolder)->text().toStdString(), other.string() + "/");
    EXPECT_TRUE(w.switchBox(Switch::Watch)->isChecked());
    const auto lines = protocolLines();
    // Guards the index below: with fewer than two lines, size() - 2 would wrap round to a huge
    // unsigned number.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Tarnwick wieder DE-aktiviert.");
    EXPECT_EQ(lines.back(), "Tarnwick aktiviert.");
    runPass(w);
    EXPECT_TRUE(ftp_.calls.empty());  // the new baseline holds old.htm
}

TEST_F(MainWindowTest, SoundsThatCannotPlayLeaveOneLine) {
    const std::string def = completeDefinition("site.Tarnw", true);
    MainWindow& w = makeWindow();
    w.startUp({def});
    w.switchBox(Switch::PlaySounds)->setChecked(true);
    // The player fails from here on. Two files give two uploads and so two failed sounds, but only
    // one protocol line, and no message box may hold up the unattended pass.
    sound_.working = false;
    WriteFile(site_ / "a.htm", "a");
    WriteFile(site_ / "b.htm", "b");
    runPass(w);
    // Both uploads go through: a sound that fails must not cost a transfer.
    EXPECT_EQ(ftp_.calls.size(), 2u) << w.statusText();
    const auto lines = protocolLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[Sounds können nicht abgespielt werden: kein Gerät]"),
              1);
    EXPECT_TRUE(desktop_->boxes.shown().empty());
}

// Two programs with two definitions at once, each with its start line.
TEST_F(MainWindowTest, TwoProgramsRunSideBySide) {
    // Both definitions are made before either program starts, because completeDefinition deletes
    // the protocol and would take a start line with it.
    const std::string first = completeDefinition("first.Tarnw", false);
    const std::string second = completeDefinition("second.Tarnw", false);
    platform::testing::PeerProcess a, b;
    std::string why;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(a.start({TARNWICK_PROGRAM, first}, dir_.path(), dir_ / "a.out", &why)) << why;
    ASSERT_TRUE(b.start({TARNWICK_PROGRAM, second}, dir_.path(), dir_ / "b.out", &why)) << why;
    const std::string lineA = "Tarnwick gestartet und verwendet Einstellungen aus " + first + ".";
    const std::string lineB = "Tarnwick gestartet und verwendet Einstellungen aus " + second + ".";
    bool both = false;
    // Waits at most 600 times 50 ms, about 30 seconds of pauses, and ends as soon as both lines
    // are there. Each must occur exactly once in the one protocol both programs write to, so a
    // lost or doubled line fails.
    for (int i = 0; i < 600 && !both; ++i) {
        const auto lines = protocolLines();
        both = std::count(lines.begin(), lines.end(), lineA) == 1 &&
               std::count(lines.begin(), lines.end(), lineB) == 1;
        if (!both) QTest::qWait(50);
    }
    EXPECT_TRUE(both) << a.log() << b.log();
    // The start lines alone are not enough: neither program may have ended because the other was
    // already running.
    EXPECT_TRUE(a.running());
    EXPECT_TRUE(b.running());
}

// An exit asked for during a transfer stops the pass at its next yield,
// then saves and ends.
TEST_F(MainWindowTest, ExitDuringAPassWaitsForIt) {
    const std::string def = completeDefinition("site.Tarnw", true);
    MainWindow& w = makeWindow();
    w.startUp({def});
    w.switchBox(Switch::PlaySounds)->setChecked(true);  // the pass yields after each sound
    // Far more files than the two transfers expected, so a pass that ignored the exit would be
    // noticed by the count.
    for (int i = 0; i < 20; ++i) WriteFile(site_ / ("f" + std::to_string(i) + ".htm"), "x");
    desktop_->boxes.expect(MsgIcon::Question,
                           "Wenn Sie Tarnwick jetzt beenden, können Ihre Dateiänderungen\rnicht "
                           "mehr überwacht werden!\r\rSoll Tarnwick wirklich beendet werden?",
                           MsgResult::Yes);
    ftp_.before = [&] {
        // Acts only when the count stands at 2, so the exit is asked for once, in the middle of
        // the pass. Asking at every transfer would need a scripted answer for each.
        if (ftp_.calls.size() != 2) return;
        w.toolbarAction(10)->trigger();
        EXPECT_FALSE(w.exited());  // not inside the pass
    };
    runPass(w);
    desktop_->boxes.verifyAllShown();
    EXPECT_TRUE(w.exited());
    // The transfer under way is finished, but none of the other 18 files is begun.
    EXPECT_EQ(ftp_.calls.size(), 2u);
    EXPECT_EQ(protocolLines().back(), "Tarnwick beendet.");
    EXPECT_FALSE(desktop_->tray.hasIcon(0));
}

TEST_F(MainWindowTest, CharactersTheDefinitionCannotHoldAreRefusedAtEntry) {
    MainWindow& w = makeWindow();
    w.startUp({});
    // Records the boxes instead of checking them against a script, so their number and order can
    // be compared at the end.
    platform::ports::RecordingMessageBoxes boxes;
    traytools::SetMessageBoxPort(&boxes);
    w.box(BoxPassword)->clear();
    // One character per call, like typing: z, a and ó stay, while ż, ł and ć are refused one by
    // one with a box each. ó passes because Windows-1252 has it.
    for (QChar c : QString::fromUtf8("zażółć")) w.box(BoxPassword)->insert(c);  // typed
    w.box(BoxLocalFolder)->clear();
    // Inserted in one piece, the text is refused as a whole: the box stays empty and is not left
    // with "/srv/wtek", which would name another folder.
    w.box(BoxLocalFolder)->insert(QString::fromUtf8("/srv/wątek"));  // a paste
    QCoreApplication::processEvents();
    EXPECT_EQ(w.box(BoxPassword)->text(), QString::fromUtf8("zaó"));
    EXPECT_EQ(w.engine().settings().password(), "zaó");
    EXPECT_EQ(w.box(BoxLocalFolder)->text(), "");
    const std::string tail = "\r\n\r\nBitte verwenden Sie andere Zeichen.";
    std::vector<std::string> texts;
    for (const auto& b : boxes.shown()) texts.push_back(b.text);
    EXPECT_EQ(texts, (Strings{"Diese Zeichen können nicht gespeichert werden: ż" + tail,
                              "Diese Zeichen können nicht gespeichert werden: ł" + tail,
                              "Diese Zeichen können nicht gespeichert werden: ć" + tail,
                              "Diese Zeichen können nicht gespeichert werden: ą" + tail}));

    // A folder chosen in the browser is refused the same way.
    const std::string before = w.box(BoxLocalFolder)->text().toStdString();
    browseAnswer_ = (dir_ / "wątek").string();
    QTest::mouseClick(w.folderButton(), Qt::LeftButton);
    EXPECT_EQ(w.box(BoxLocalFolder)->text().toStdString(), before);
    // The four boxes from above and one for the browser's folder.
    EXPECT_EQ(boxes.shown().size(), 5u);
    // The local recorder is destroyed at the end of this test, but the window lives until
    // TearDown, so the fixture's boxes must be back in place by then.
    traytools::SetMessageBoxPort(&desktop_->boxes);
}

TEST_F(MainWindowTest, TheWindowOpensCentredWithRoomForEveryDefault) {
    MainWindow& w = makeWindow();
    w.startUp({});
    QApplication::processEvents();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Two pixels of tolerance leave room for rounding when an odd size is halved.
    EXPECT_NEAR(w.frameGeometry().center().x(), screen.center().x(), 2);
    EXPECT_NEAR(w.frameGeometry().center().y(), screen.center().y(), 2);
    for (int i = 0; i < BoxCount; ++i) {
        QLineEdit* box = w.box(i);
        // The password is drawn as substitute characters, so the width of its plain text says
        // nothing about the room it needs.
        if (i == BoxPassword) continue;
        EXPECT_GE(box->contentsRect().width(), box->fontMetrics().horizontalAdvance(box->text()))
            << i;
    }
}

TEST_F(MainWindowTest, ADamagedDefinitionIsShownAsReadAndLeftAsItIsAtExit) {
    const std::string def = completeDefinition("site.Tarnw", false);
    std::string bytes = ReadFile(def);
    // The search for the line end starts at "FTP=", so it finds the end of that entry and not of
    // an earlier line. The character taken out is the ninth from the end; if the line ended at 60,
    // that would be position 51.
    const size_t ftpEnd = bytes.find("\r\n", bytes.find("FTP="));
    bytes.erase(ftpEnd - 9, 1);  // one hex digit cut
    WriteFile(def, bytes);
    platform::ports::RecordingMessageBoxes boxes;
    traytools::SetMessageBoxPort(&boxes);
    MainWindow& w = makeWindow();
    w.startUp({def});
    // One box for the whole file, and it names the path, so the user knows which definition is
    // affected.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].text.find(def), std::string::npos);
    EXPECT_EQ(w.box(BoxServer)->text(), "ftp.example.org");  // what could be read
    // An edit that a normal exit would save. It makes the comparison at the end meaningful: the
    // damaged file must stay byte for byte as it was, even though the settings have changed.
    type(BoxUser, "neu");
    w.exitProgram();
    traytools::SetMessageBoxPort(&desktop_->boxes);
    EXPECT_TRUE(ReadFile(def) == bytes);
}
