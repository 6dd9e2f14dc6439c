// Brislex from its main window, in process and offscreen: the Data CD form
// from the File menu, a tree dropped on the folder tree, Save As, Close and
// the recent-file item, Step 2 into an image file with the result dialog,
// and the image's data track read by isoinfo. The program itself, out of
// process, ends on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QImage>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <chrono>
#include <memory>
#include <thread>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/ui/data_cd_form.h"
#include "brislex/ui/main_view_page.h"
#include "brislex/ui/startup_windows.h"
#include "platform/ports/ports.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_harness.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/quillanex/data_writer.h"
#include "platform/qtui/program_host.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"

extern char** environ;

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::testing::FindProgram;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

// Keeps every help request in order, so a test can compare the newest one, mode and context
// together, after each action.
class RecordingHelp : public HelpPort {
  public:
    void ShowHelp(Mode mode, uint32_t context) override { shown.push_back({mode, context}); }
    std::vector<std::pair<Mode, uint32_t>> shown;
};

// Builds a program of its own for each test in a temporary folder. The tests call Start
// themselves, so they can read or change state around it.
class MainWindowRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip returns from SetUp at once. GoogleTest still calls TearDown, which then hands
        // over pointers that are still null.
        for (const char* tool : {"isoinfo", "python3"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        testing_support::KeepSettingsIn(env, dir.path());
        // The drive list is a singleton that outlives a test, so it is reset here and again in
        // TearDown. With an empty drives.ini the image writer is the one recorder the form offers.
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        WriteFile(dir.path() / "drives.ini", "");
        fs::create_directories(dir.path() / "res");
        // The pictures are copied next to the program's other data, because the background test
        // loads them by file name from there.
        for (const auto& e : fs::directory_iterator(BRISLEX_RESOURCES))
            if (e.path().extension() == ".bmp") fs::copy_file(e.path(), dir.path() / "res" / e.path().filename());
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.help = &help;
        options.opener = &opener;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
    }
    void TearDown() override {
        testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
    }
    void shot(const std::string& name) { testing_support::SaveShot(program->Window(), name); }
    // Writes a tree as text, two spaces deeper for each level, so that a Docs item right below the
    // root becomes "  Docs". Comparing two such strings checks names, nesting and order at once.
    std::string outline(QTreeWidgetItem* item, int level = 0) {
        std::string out = std::string(size_t(level) * 2, ' ') + item->text(0).toStdString() + "\n";
        for (int i = 0; i < item->childCount(); ++i) out += outline(item->child(i), level + 1);
        return out;
    }

    platform::testing::TempDir dir{"brislex-ui"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    // The options hold pointers to the chooser, the help and the opener. They are declared before
    // the program so that they are destroyed after it.
    testing::FakeFileChooser chooser;
    RecordingHelp help;
    testing::FakeOpener opener;
    std::unique_ptr<BrislexProgram> program;
};

TEST_F(MainWindowRoad, ADataLayoutFromTheWindowBecomesAnImage) {
    ASSERT_TRUE(program->Start({}));
    BrislexMainWindow& window = program->Window();
    ASSERT_TRUE(window.isVisible());
    shot("chooser");

    // The toolbar's order and the New button's five kinds.
    std::vector<uint32_t> order;
    // Each action carries its command number as its data. Separators are left out, so the
    // comparison covers the commands and their order alone.
    for (QAction* a : window.MainToolBar()->actions())
        if (!a->isSeparator()) order.push_back(a->data().toUInt());
    EXPECT_EQ(order, (std::vector<uint32_t>{57600, 57601, 57603, 57602, 32795, 32798, 32797, 32806, 32786, 32794,
                                            32813, 32819, 32825, 57664, 57669}));
    // Without a project: Close and the pane commands are off; the disc
    // tools work on the drives and stay on.
    for (QAction* a : window.MainToolBar()->actions()) {
        const uint32_t c = a->data().toUInt();
        if (c == ID_FILE_CLOSE || c == ID_UP_ONE_LEVEL || c == ID_DELETE || c == ID_WRITE_CD) {
            EXPECT_FALSE(a->isEnabled()) << c;
        }
        if (c == ID_FILE_NEW || c == ID_FILE_OPEN || c == ID_APP_ABOUT || c == ID_ERASE || c == ID_DISC_INFO) {
            EXPECT_TRUE(a->isEnabled()) << c;
        }
    }
    QAction* newAction = window.MainToolBar()->actions().front();
    ASSERT_NE(newAction, nullptr);
    ASSERT_NE(newAction->menu(), nullptr);
    EXPECT_EQ(newAction->menu()->actions().size(), 5);

    // The minimum size with the chooser: its size and the logo's height.
    const QSize chooserSize = window.ChooserPage()->Chooser()->size();
    // The window may not shrink below what the chooser needs plus 48 pixels of height for the
    // logo.
    EXPECT_EQ(window.minimumSize(), QSize(chooserSize.width(), chooserSize.height() + 48));
    window.RunCommand(ID_PROJECT_DATA);
    DataCdForm* form = window.CurrentDataForm();
    ASSERT_NE(form, nullptr);
    // A data form: 700 x 450 and the information bar's height.
    EXPECT_EQ(window.minimumSize().width(), 700);
    EXPECT_GT(window.minimumSize().height(), 450);
    EXPECT_TRUE(window.windowTitle().startsWith("Untitled - "));
    EXPECT_EQ(window.DiscTypePane()->text(), "CD-ROM");
    EXPECT_EQ(window.FileFormatPane()->text(), "Joliet");
    ASSERT_EQ(form->Chooser()->count(), 1);
    EXPECT_EQ(form->Chooser()->itemText(0), "CD Image Writer");
    EXPECT_FALSE(form->EjectButton()->isVisibleTo(form));
    EXPECT_FALSE(form->StatusLine()->isVisibleTo(form));
    EXPECT_EQ(form->Steps()->Button(1)->toolTip(), "Step 2 - Start CD recording.");
    // The recording hint belongs to the last step of each kind of project: step 2 for the data
    // view, step 3 for the mixed one. Other pairs, including an unknown view name, get the bare
    // step number.
    EXPECT_EQ(StepToolBar::ToolTipFor("CCDROMView", ID_STEP3), "Step 3");
    EXPECT_EQ(StepToolBar::ToolTipFor("CMixedCDView", ID_STEP3), "Step 3 - Start CD recording.");
    EXPECT_EQ(StepToolBar::ToolTipFor("COther", ID_STEP2), "Step 2");
    EXPECT_TRUE(form->Steps()->Button(0)->isChecked());

    // A tree dropped on the folder tree from the desktop.
    const fs::path src = dir.path() / "src";
    fs::create_directories(src / "Docs");
    WriteFile(src / "b.bin", std::string(2048, 'b'));
    WriteFile(src / "a.txt", "a");
    WriteFile(src / "Docs" / "inner.txt", "inner");
    QMimeData mime;
    QList<QUrl> urls;
    for (const char* name : {"b.bin", "a.txt", "Docs"})
        urls << QUrl::fromLocalFile(QString::fromStdString((src / name).string()));
    // A web address among the dropped items must be passed over: the drop is still accepted, and
    // the root ends up with three entries, not four.
    urls << QUrl("https://karsk.example/not-a-file");
    mime.setUrls(urls);
    DirTreeWidget* tree = form->TreeWidget();
    // Item views take drag and drop events on their viewport, so both events go there and not to
    // the tree itself. The enter event comes first, as in a real drag.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    FileListWidget* list = form->ListWidget();
    EXPECT_TRUE(drop.isAccepted());
    // Docs counts as one child here; inner.txt lies one level deeper.
    EXPECT_EQ(program->App().Document()->m_root.GetChildListPtr()->GetCount(), 3u);
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // The list puts the folder first and then the files by name, whatever the order of the drop,
    // which was b.bin, a.txt, Docs.
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Docs");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "a.txt");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "b.bin");
    EXPECT_EQ(list->topLevelItem(2)->text(1), "2,048");
    shot("data-cd");

    // Save As through the chooser, Close, and the recent-file item.
    const std::string before = outline(tree->topLevelItem(0));
    // The answer has to be queued before the command runs, because Save As asks the chooser while
    // RunCommand is still at work.
    chooser.fileAnswers.push_back(dir.path() / "road.brl");
    window.RunCommand(ID_FILE_SAVE_AS);
    ASSERT_TRUE(fs::exists(dir.path() / "road.brl"));
    // The title is brought up to date here, so the test refreshes before it reads it.
    window.RefreshStates();
    EXPECT_EQ(window.windowTitle(), "road.brl - " + QString::fromStdString(LoadString(IDS_PRODUCT_TITLE)));
    window.RunCommand(ID_FILE_CLOSE);
    EXPECT_EQ(window.CurrentDataForm(), nullptr);
    // The title no longer names the closed layout.
    window.RefreshStates();
    EXPECT_EQ(window.windowTitle(), "Untitled - " + QString::fromStdString(LoadString(IDS_PRODUCT_TITLE)));
    QAction* recent = window.ActionOf(ID_FILE_MRU_FIRST);
    ASSERT_NE(recent, nullptr);
    EXPECT_TRUE(recent->isVisible());
    recent->trigger();
    // Opening the recent file makes a new form, so the pointer is fetched again before use.
    form = window.CurrentDataForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(outline(form->TreeWidget()->topLevelItem(0)), before);

    // Step 2 records into the image file the chooser names; the result
    // dialog says so.
    std::string result;
    bool menuWasOff = false;
    // The handler must be in place before the click on step 2, since the whole recording, with its
    // result dialog, runs inside that click. Ending the dialog with onOk lets the click return.
    program->Dialogs().onModalShown = [&](ControlDialog& dialog) {
        result = dialog.text(1097);
        menuWasOff = !window.MainToolBar()->isEnabled();
        if (const char* folder = std::getenv("BRISLEX_SCREENSHOTS"))
            dialog.grab().save(QString::fromStdString((fs::path(folder) / "result.png").string()));
        EXPECT_FALSE(dialog.isVisible(1247));
        dialog.controller().onOk();
    };
    // Dialog 164 while it exists: its copy and speed lines, the frame off.
    std::string copyLine, speedLine;
    bool frameOffWhileRecording = false;
    QTimer watch;
    // A zero interval fires whenever the event loop has nothing else to do, which is how the timer
    // meets a dialog that exists only during the recording.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* progress = dynamic_cast<ControlDialog*>(top);
            // The visibility test names QWidget because ControlDialog has its own isVisible,
            // taking a control number, which hides the inherited one.
            if (!progress || progress->objectName() != "dialog164" || !progress->QWidget::isVisible()) continue;
            // The two lines are overwritten on each tick, so the checks see the last text shown.
            // The flag below instead stays true once the toolbar has been seen disabled.
            copyLine = progress->text(1140);
            speedLine = progress->text(1139);
            frameOffWhileRecording = frameOffWhileRecording || !window.MainToolBar()->isEnabled();
            if (const char* folder = std::getenv("BRISLEX_SCREENSHOTS"))
                progress->grab().save(QString::fromStdString((fs::path(folder) / "progress.png").string()));
        }
    });
    watch.start();
    chooser.fileAnswers.push_back(dir.path() / "out.qzd");
    form->Steps()->Button(1)->click();
    watch.stop();
    EXPECT_NE(copyLine.find("1 of 1"), std::string::npos) << copyLine;
    EXPECT_EQ(speedLine, "max");
    EXPECT_TRUE(frameOffWhileRecording);
    EXPECT_EQ(result, "The CD was recorded successfully!");
    EXPECT_TRUE(window.MainToolBar()->isEnabled());
    (void)menuWasOff;

    const fs::path iso = dir.path() / "track1.iso";
    std::string out;
    // Cuts track 1 out of the image as a plain ISO file, the form isoinfo can read.
    ASSERT_EQ(RunProgram({"python3", IMAGE_TOC_SCRIPT, "cut", (dir.path() / "out.qzd").string(), "1", iso.string()},
                         &out),
              0)
        << out;
    // With -J isoinfo lists the Joliet names, which keep the lower case and mixed case the loop
    // below looks for.
    ASSERT_EQ(RunProgram({"isoinfo", "-l", "-J", "-i", iso.string()}, &out), 0) << out;
    for (const char* name : {"a.txt", "b.bin", "inner.txt", "Docs"})
        EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
}

TEST_F(MainWindowRoad, WhatsThisOnEjectAndTheHelpButtonReachTheHelpPort) {
    ASSERT_TRUE(program->Start({}));
    BrislexMainWindow& window = program->Window();
    // Must be set before the form opens, which is when the splitter takes its share from the
    // setting.
    program->App().m_settings.TopWindowSize = 40;
    window.RunCommand(ID_PROJECT_DATA);
    DataCdForm* form = window.CurrentDataForm();
    ASSERT_NE(form, nullptr);
    QApplication::processEvents();
    // TopWindowSize 40: the upper pane takes 37.5 % of the pane height.
    const QList<int> sizes = form->Splitter()->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // The handle is part of the pane height, so it counts in the total. The tolerance admits 0.355
    // to 0.395, so a plain 40 % would fail.
    const double share = double(sizes[0]) / (sizes[0] + sizes[1] + form->Splitter()->handleWidth());
    EXPECT_NEAR(share, 0.375, 0.02);
    QHelpEvent whatsThis(QEvent::WhatsThis, QPoint(2, 2), form->EjectButton()->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(form->EjectButton(), &whatsThis);
    ASSERT_FALSE(help.shown.empty());
    EXPECT_EQ(help.shown.back(), (std::pair<HelpPort::Mode, uint32_t>{HelpPort::Mode::Popup, 120300}));
    form->findChild<QPushButton*>("formHelp")->click();
    EXPECT_EQ(help.shown.back(), (std::pair<HelpPort::Mode, uint32_t>{HelpPort::Mode::Context, 129050}));
    // A right click on a step button: the step toolbar's help.
    emit form->Steps()->Button(0)->customContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(help.shown.back(), (std::pair<HelpPort::Mode, uint32_t>{HelpPort::Mode::Popup, 139000}));

    // Closing the form stores the upper pane's share.
    form->Splitter()->setSizes({300, 100});
    window.RunCommand(ID_FILE_CLOSE);
    EXPECT_EQ(program->App().m_settings.TopWindowSize, 75u);

    // The background by the hour: 07:59 the morning picture, 08:00 the day's.
    using std::chrono::hours;
    using std::chrono::minutes;
    // A whole number of days after the epoch is midnight UTC, so the hours added below are the
    // hour of the day in UTC.
    const auto day = std::chrono::system_clock::time_point(hours(24 * 20000));
    for (auto [at, picture] : {std::pair{day + hours(7) + minutes(59), "sunrise.bmp"}, {day + hours(8), "daytime.bmp"}}) {
        platform::ports::FakeClock clock(at);
        // Only the hour is passed on: 07:59 gives 7 and 08:00 gives 8, the two sides of the change
        // of picture.
        program->App().View()->ReloadBackground(LocalHourAt(clock));
        EXPECT_EQ(fs::path(window.ChooserPage()->BackgroundPath()).filename(), picture);
        const QImage shot = window.ChooserPage()->grab().toImage();
        const QImage source(QString::fromStdString(window.ChooserPage()->BackgroundPath()));
        ASSERT_FALSE(source.isNull());
        // A pixel of the band above the chooser comes from the picture's top.
        EXPECT_EQ(shot.pixel(shot.width() / 2, 2), source.pixel(source.width() / 2, 0)) << picture;
    }
}

// Paints the page alone, without the program. It makes its own QApplication, and as only one may
// exist at a time, the fixture's must be gone by then.
TEST(MainViewPageTest, BandsCornersAndTheLogoPaintAroundTheChooser) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "brislex_ui_peer_tests";
    static char* argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    platform::testing::TempDir dir("brislex-view");
    // One flat colour makes every background pixel predictable however the picture is fitted, and
    // BMP stores it without loss.
    QImage red(80, 60, QImage::Format_RGB32);
    red.fill(qRgb(200, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString((dir.path() / "bg.bmp").string())));
    MainViewPage page;
    page.resize(1000, 700);
    page.SetBackground((dir.path() / "bg.bmp").string());
    page.show();
    int clicks = 0;
    page.onLogoClicked = [&clicks] { ++clicks; };
    const QImage shot = page.grab().toImage();
    EXPECT_EQ(shot.pixel(500, 5), qRgb(200, 0, 0));     // the band above the chooser
    EXPECT_NE(shot.pixel(500, 350), qRgb(200, 0, 0));   // the chooser is not painted over
    EXPECT_EQ(shot.pixel(1, 1), qRgb(200, 0, 0));       // a corner picture's mask colour shows the band
    EXPECT_NE(shot.pixel(12, 12), qRgb(200, 0, 0));     // its drawing does not
    const QRect logo = page.LogoRect();
    EXPECT_EQ(logo.left(), 1000 - 120);
    EXPECT_EQ(logo.top(), 10);
    QTest::mouseClick(&page, Qt::LeftButton, Qt::NoModifier, logo.center());
    EXPECT_EQ(clicks, 1);
    // With the chooser hidden the same click must do nothing, so the count stays at 1.
    page.Chooser()->hide();  // a form is shown: the logo is no link
    QTest::mouseClick(&page, Qt::LeftButton, Qt::NoModifier, logo.center());
    EXPECT_EQ(clicks, 1);
}

// Starts the program offscreen in `dir` with `arguments`, lets it run a
// while (or, with `opened`, until it has read that file: a signal during
// start-up ends it before), ends it with SIGTERM and returns its exit
// status (-1: it ended by itself or was killed).
int RunAndTerminate(const fs::path& dir, std::vector<std::string> arguments, const fs::path& opened = {}) {
    // The watch is set up before the program starts; otherwise a quick program could read the file
    // before anyone listens. IN_CLOSE_NOWRITE reports the closing of a file that was opened for
    // reading only.
    const int watch = opened.empty() ? -1 : inotify_init1(IN_CLOEXEC);
    if (watch != -1 && inotify_add_watch(watch, opened.c_str(), IN_CLOSE_NOWRITE) < 0) return -1;
    // The child gets this environment and not the caller's, so its settings land under dir, where
    // the tests look for them afterwards. PATH alone is carried over.
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + (dir / "c").string(),
                                    "XDG_DATA_HOME=" + (dir / "d").string(), "XDG_RUNTIME_DIR=" + dir.string(),
                                    "HOME=" + dir.string()};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    // The arrays hold pointers into the strings of env, program and arguments, so none of these
    // may change before the spawn. Both arrays must end with a null pointer.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = BRISLEX_PROGRAM;
    std::vector<char*> argv{program.data()};
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    if (watch != -1) {
        pollfd p{watch, POLLIN, 0};
        // Waits up to two minutes for the file to be read. Zero means the time ran out and a
        // negative value an error; both count as failure.
        const int ready = poll(&p, 1, 120000);
        close(watch);
        if (ready != 1) return -1;
    } else {
        // The splash shows for three seconds before the main window.
        std::this_thread::sleep_for(std::chrono::seconds(6));
    }
    int status = 0;
    // WNOHANG returns 0 while the child still runs. Any other value means it ended early, which
    // must not pass for an orderly end on SIGTERM, even with status 0.
    if (waitpid(pid, &status, WNOHANG) != 0) return -1;
    kill(pid, SIGTERM);
    // WIFEXITED is false for a process killed by the signal itself, so a status of 0 proves that
    // the program handled SIGTERM and left normally.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(BrislexProgram, StartsOffscreenAndEndsOnSigterm) {
    platform::testing::TempDir dir("brislex-program");
    EXPECT_EQ(RunAndTerminate(dir.path(), {}), 0);
    // The window's placement was stored at the end.
    auto store = platform::registry::Store::open(dir.path() / "c" / "settings-store" / "user.sqlite",
                                                 platform::registry::Store::Mode::ReadOnly);
    // The store is opened only after the program has ended, and read-only, so the check sees what
    // the program wrote and adds nothing.
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->read(kSettingsKey, "WindowSize").has_value());
}

TEST(BrislexProgram, OpensTheLayoutNamedAfterO) {
    platform::testing::TempDir dir("brislex-program");
    const fs::path saved = dir.path() / "saved.brl";
    {
        // The layout must be on disk before the program starts: it is the argument to open and
        // also the file the watch is set on, which needs an existing path.
        CBrislexDoc doc;
        doc.InitNewLayout(kLayoutData);
        ASSERT_TRUE(doc.OnSaveDocument(saved));
    }
    EXPECT_EQ(RunAndTerminate(dir.path(), {"/o", saved.string()}, saved), 0);
    auto store = platform::registry::Store::open(dir.path() / "c" / "settings-store" / "user.sqlite",
                                                 platform::registry::Store::Mode::ReadOnly);
    ASSERT_TRUE(store);
    // The list is kept under the framework's key and the product title. File1 is its first entry
    // and must hold the path exactly as it was passed.
    const std::string key = std::string(kFrameworkKey) + "\\" + LoadString(IDS_PRODUCT_TITLE) + "\\Recent File List";
    const auto first = store->read(key, "File1");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->asString(), saved.string());
}

}  // namespace
}  // namespace brislex::ui
