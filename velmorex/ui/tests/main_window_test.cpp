// The main window offscreen, put together as the program does, with a
// scripted tray and hot key, the boxes recorded and no driver.
#include "velmorex/ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <set>

#include "platform/testing/testing.h"
#include "platform/threads/qt_ui_invoker.h"
#include "velmorex/ui/about_dialog.h"
#include "velmorex/ui/controls/backdrop_button.h"
#include "velmorex/ui/controls/icon_button.h"
#include "velmorex/ui/controller/file_commands.h"
#include "velmorex/ui/copy_move_dialog.h"
#include "velmorex/ui/controls/menu_xp.h"
#include "velmorex/ui/options_dialog.h"
#include "velmorex/ui/shell_views.h"
#include "velmorex/ui/tests/ui_test.h"
#include "velmorex/ui/tests/wizard_driving.h"

namespace velmorex::ui {
namespace {
namespace fs = std::filesystem;

// Keeps the set of icon numbers now shown. A test clears present before start() to take the tray
// away. Handlers given to hook are dropped, so no tray event ever arrives from here and tests send
// tray commands through OnCommand instead.
struct ScriptedTray : platform::ports::TrayPort {
    bool present = true;
    std::set<int> icons;
    bool available() const override { return present; }
    void add(int n, const std::string&, const std::string&) override { icons.insert(n); }
    void modify(int, const std::string&, const std::string&) override {}
    void remove(int n) override { icons.erase(n); }
    bool hasIcon(int n) const override { return icons.count(n) > 0; }
    void hook(platform::ports::TrayHandlers*) override {}
};

// Accepts each registration and appends it to a history that Unregister leaves alone, so a
// repeated registration shows up as a second entry.
struct ScriptedHotKey : HotKeyPort {
    std::vector<std::pair<uint32_t, uint32_t>> registered;
    bool Register(uint32_t modifiers, uint32_t key) override {
        registered.emplace_back(modifiers, key);
        return true;
    }
    void Unregister() override {}
};

// Keeps what must outlive a program object: the store, tray, hot key and boxes. A test can
// therefore end one program and start another on the same settings. SetUp does not start the
// program, which leaves room to write files and settings first.
class MainWindowTest : public testing::VelmorexUiTest {
  protected:
    platform::testing::TempDir dir{"main-window"};
    platform::testing::ScopedEnvironment env;
    ScriptedTray tray;
    ScriptedHotKey hotKey;
    platform::ports::RecordingMessageBoxes boxes;
    std::optional<int> exitCode;
    std::shared_ptr<platform::registry::Store> store;
    std::unique_ptr<platform::threads::QtUiInvoker> invoker;
    std::unique_ptr<CMainProgram> program;

    // The environment is set before the store and invoker are made and long before start(), so
    // nothing reads the user's own folders.
    void SetUp() override {
        VelmorexUiTest::SetUp();
        env.set("XDG_CONFIG_HOME", (dir / "config").c_str());
        env.set("XDG_DATA_HOME", (dir / "data").c_str());
        env.set("HOME", dir.path().c_str());
        store = platform::registry::Store::open(dir / "user.sqlite",
                                                platform::registry::Store::Mode::ReadWrite);
        invoker = std::make_unique<platform::threads::QtUiInvoker>();
    }
    // The program holds a reference to the invoker, so it must go first; the base class cleans up
    // last.
    void TearDown() override {
        program.reset();
        invoker.reset();
        VelmorexUiTest::TearDown();
    }
    // Builds and starts a program on the fixture's store. For a second start in the same test,
    // reset program first, since make_unique would otherwise build the new one while the old one
    // still lives. References to the window are valid only until that reset.
    CMainProgram& start() {
        ProgramEnvironment e;
        e.store = store;
        // No service listens at this path, which is how the tests run without a driver.
        e.socketPath = dir / "no-driver";
        e.paths = {dir / "program", dir / "system"};
        e.serviceLogs = dir / "logs";
        e.pidFolder = dir / "run";
        e.runtimeFolder = dir / "run";
        e.tempRoot = dir / "tmp";
        e.secrets = PasswordSecretOptions();
        e.secrets.keyFile = dir / "passwords.key";
        e.secrets.useService = false;
        // Records the code in place of ending the process, so a test can look at the state after
        // the exit path.
        e.exit = [this](int code) { exitCode = code; };
        e.tray = &tray;
        e.hotKey = &hotKey;
        e.log = [](const std::string&) {};
        program = std::make_unique<CMainProgram>(*invoker, boxes, e);
        std::string name = "velmorex";
        char* argv[] = {name.data(), nullptr};
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(program->Start(1, argv));
        return *program;
    }
};

TEST_F(MainWindowTest, MenuButtonsAndTheirLookFollowTheTables) {
    // Written before start(), so that the buttons are built with the setting; the button loop
    // below then expects none of them to look flat.
    platform::profile::Profile(store, kProfileKey).WriteProfileInt("Settings", "bFlatButtons", 0);
    CMainDlgWindow& w = start().window();
    QStringList titles;
    for (QAction* a : w.menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&Container", "&File(s)", "&Options", "&Help"}));
    const struct {
        int id;
        const char* text;
        bool enabled;
    } entries[] = {{32815, "New container...", true},
                   {32816, "Mount...", true},
                   {32819, "Dismount...", true},
                   {34828, "AutoMount containers...", true},
                   {32821, "Exit", true},
                   {32822, "Copy to...", true},
                   {32823, "Move to...", true},
                   {32824, "Move to/Wipe...", true},
                   {32810, "Send via e-mail...", true},
                   {32773, "Dele&te", true},
                   {32774, "Wipe", true},
                   {32791, "Get file(s) size...", true},
                   {32796, "Options...", true},
                   {32775, "Contents", false},
                   {32776, "About...", true},
                   {32811, "Bug report...", true},
                   {32812, "Information request", true}};
    for (const auto& e : entries) {
        QAction* a = w.action(e.id);
        ASSERT_TRUE(a) << e.id;
        EXPECT_EQ(a->text(), e.text);
        EXPECT_EQ(a->isEnabled(), e.enabled) << e.id;
    }
    // The parent of the action is the menu that owns it, which gives the submenu without searching
    // the menu bar by title.
    auto* feedback = qobject_cast<QMenu*>(w.action(32811)->parent());
    ASSERT_TRUE(feedback);
    EXPECT_EQ(feedback->title(), "Feedback");

    QStringList captions;
    // Tooltips are compared with the table itself, while the captions are gathered and compared
    // with a literal list, which fixes their order too.
    for (const ButtonDef& def : MainButtons()) {
        controls::CIconButton* b = w.button(def.id);
        ASSERT_TRUE(b);
        captions << b->text();
        EXPECT_EQ(b->toolTip(), def.tooltip);
        EXPECT_FALSE(b->IconBox().isEmpty()) << def.caption;
        EXPECT_FALSE(b->IsFlatLook());
        EXPECT_EQ(b->size(), QSize(74, 60));
    }
    EXPECT_EQ(captions, (QStringList{"New", "Mount", "Dismount", "Up", "Refresh!", "Copy/Move",
                                     "Send e-mail", "Remove", "Wipe"}));
    EXPECT_TRUE(w.button(ID_REFRESH)->isEnabled());
    EXPECT_TRUE(w.button(ID_UP)->isEnabled());

    // Tree rows: a double click does nothing; a collapse deletes the children.
    CFolderTreeCtrl& tree = w.views().tree();
    QTreeWidgetItem* root = tree.topLevelItem(0);
    ASSERT_TRUE(root->isExpanded());
    ASSERT_GT(root->childCount(), 0);
    QTreeWidgetItem* computer = tree.FindChildByText(root, "Computer");
    ASSERT_TRUE(computer);
    // The state is kept and compared after both ways of double-clicking: the bare signal, then
    // real mouse events on the row.
    const bool expanded = computer->isExpanded();
    emit tree.itemDoubleClicked(computer, 0);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(computer).center());
    EXPECT_EQ(computer->isExpanded(), expanded);
    // The collapse deletes the rows below, so computer dangles from here on and must not be used.
    // The indicator policy keeps the expand sign on a row that now has no children.
    root->setExpanded(false);
    EXPECT_EQ(root->childCount(), 0);
    EXPECT_EQ(root->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

    // Clicking a button reaches the command: Refresh! refills the tree.
    w.views().tree().setCurrentItem(w.views().tree().topLevelItem(0));
    QTest::mouseClick(w.button(ID_REFRESH), Qt::LeftButton);
    // One top-level row means that the refresh replaced the old tree and did not add a second one.
    EXPECT_EQ(w.views().tree().topLevelItemCount(), 1);

    // Saves a picture only if the variable names a file. The window is shown first, and the wait
    // lets it be laid out and painted.
    if (const char* shot = std::getenv("VELMOREX_SCREENSHOT")) {
        w.Show();
        QTest::qWait(200);
        w.grab().save(shot);
    }
}

// The three commands and the drop must open the same dialog, with the selected folder as
// destination and differing only in the mode.
TEST_F(MainWindowTest, CopyAndMoveCommandsAndADropOpenTheCopyMoveDialog) {
    CMainDlgWindow& w = start().window();
    std::vector<std::pair<std::string, int>> opened;
    // Queues an answer for the next dialog and has to be called before each command. The callback
    // runs inside the dialog's own loop, notes its destination and mode, then rejects it, so
    // nothing is copied and the command can return.
    auto answerNext = [&] {
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<CCopyMoveDlg*>(top);
                if (!dialog || !dialog->isVisible()) continue;
                opened.emplace_back(dialog->destination(), dialog->mode());
                dialog->reject();
            }
        });
    };
    QTreeWidgetItem* root = w.views().tree().topLevelItem(0);
    w.views().tree().setCurrentItem(root);
    const std::string selected = w.SelectedFileSystemPath();
    ASSERT_FALSE(selected.empty());
    // The order of the ids gives the modes 0, 1 and 2 expected below.
    for (int id : {ID_COPY_TO, ID_MOVE_TO, ID_MOVE_WIPE}) {
        answerNext();
        program->dlg().OnCommand(id);
    }
    answerNext();
    // A drop on the root behaves like Copy to: mode 0, with the root's folder as destination.
    w.views().tree().DropOnItem(root);
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, int>>{
                          {selected, 0}, {selected, 1}, {selected, 2}, {selected, 0}}));
}

TEST_F(MainWindowTest, OptionsWritesItsFiveValuesAndRegistersTheHotKeyAgain) {
    CMainDlgWindow& w = start().window();
    // Whatever start() registered or showed is dropped, so the checks at the end see only what the
    // Options dialog caused.
    hotKey.registered.clear();
    boxes.clear();
    // A failed ASSERT in the callback leaves only the callback, so seen tells the test body that
    // the dialog was really found.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<COptionsDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        seen = true;
        EXPECT_EQ(dialog->parentWidget(), nullptr);
        auto check = [dialog](int id) { dialog->findChild<QCheckBox*>(QString::number(id))->setChecked(true); };
        // Alt counts 1 and Shift 4, which gives the 5 expected in nDismountHotModifiers.
        for (int id : {CHotKeyOptionsPage::kEnable, CHotKeyOptionsPage::kAlt, CHotKeyOptionsPage::kShift,
                       CAutoDismountOptionsPage::kEnable})
            check(id);
        // Index 4 is the fifth key, F5, stored as 116.
        dialog->findChild<QComboBox*>(QString::number(CHotKeyOptionsPage::kKey))->setCurrentIndex(4);
        dialog->findChild<QLineEdit*>(QString::number(CAutoDismountOptionsPage::kMinutes))->setText("7");
        QTest::mouseClick(dialog->findChild<QPushButton*>("1"), Qt::LeftButton);
    });
    w.action(ID_OPTIONS)->trigger();
    EXPECT_TRUE(seen);
    platform::profile::Profile profile(store, kProfileKey);
    const std::pair<const char*, uint32_t> written[] = {{"nDismountHotModifiers", 5},
                                                   {"nDismountHotKey", 116},
                                                   {"bEnableDismountHotKey", 1},
                                                   {"iAutoDismountTime", 7},
                                                   {"bAutoDismount", 1}};
    // The default 99 is none of the expected values, so a value that was never written fails the
    // comparison.
    for (const auto& [name, value] : written) EXPECT_EQ(profile.GetProfileInt("Settings", name, 99), value) << name;
    // Exactly one new registration, with the same modifiers and key as were stored.
    EXPECT_EQ(hotKey.registered, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 116}}));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(MainWindowTest, AboutOpensFromTheHelpMenuAndClosesWithOk) {
    CMainDlgWindow& w = start().window();
    bool seen = false;
    // Queued before the action is triggered, because trigger() returns only once the dialog has
    // closed.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        seen = true;
        EXPECT_EQ(dialog->windowTitle(), "About Velmora");
        QTest::mouseClick(&dialog->okButton(), Qt::LeftButton);
    });
    w.action(ID_ABOUT)->trigger();
    EXPECT_TRUE(seen);
    // No modal widget is left, so the OK click really ended the dialog.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindowTest, TheCloseBoxHidesIntoTheTrayOrMinimisesWithoutOne) {
    {
        CMainDlgWindow& w = start().window();
        EXPECT_FALSE(w.isVisible());  // a first start stays in the tray
        program->dlg().OnCommand(ID_TRAY_SHOW);
        EXPECT_TRUE(w.isVisible());
        // close() gives false because the window refuses the close event; it hides itself and the
        // program runs on, so exitCode stays empty.
        EXPECT_FALSE(w.close());
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(exitCode);
    }
    // The reference to the old window ended with the block above. The tray is switched off between
    // the two programs, so that the second start finds none.
    program.reset();
    tray.present = false;
    CMainDlgWindow& w = start().window();
    EXPECT_TRUE(w.isVisible());  // nothing hides into a missing tray
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isMinimized());
    EXPECT_FALSE(exitCode);
    // Still empty although one whole program has already been destroyed on this store: neither
    // closing the window nor destroying the program saves the position.
    EXPECT_TRUE(platform::profile::Profile(store, kProfileKey)
                    .GetProfileString("Settings", "WindowPos")
                    .empty());  // nothing saved before the exit path
    // This is the exit path: it saves the position and hands code 0 to the recorded exit function.
    program->dlg().OnOK();
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(platform::profile::Profile(store, kProfileKey)
                     .GetProfileString("Settings", "WindowPos")
                     .empty());
}

TEST_F(MainWindowTest, TheTrayMenuShowsItsEntriesAndGivesTheChosenCommand) {
    QtTrayMenu menus;
    // Two.vx is both recently used and mounted at E:. So its Mount entry must be disabled and a
    // Dismount entry must appear, while One.vx can still be mounted.
    const TrayMenu menu = BuildTrayMenu({"/a/One.vx", "/a/Two.vx"}, {"/a/Two.vx"}, {"E:"});
    QStringList texts;
    QStringList disabled;
    QString bold;
    // Gets the live menu, collects its entries, and queues the choice that ends it. Without that
    // queued key the call to Track would wait for a user.
    menus.inspect = [&](QMenu& shown) {
        auto& xp = dynamic_cast<controls::CMenuXP&>(shown);
        for (QAction* a : shown.actions()) {
            const auto* entry = xp.EntryOf(a);
            // Separators and the side bar are actions of the menu too, but have no place in the
            // list of texts.
            if (!entry || entry->m_bSeparator || entry->m_bSideBar) continue;
            texts << entry->m_strText;
            if (!a->isEnabled()) disabled << entry->m_strText;
        }
        if (QAction* d = shown.defaultAction()) bold = xp.EntryOf(d)->m_strText;
        // The menu is the timer's context object, so the callback is dropped if the menu is
        // destroyed first. The delay gives the menu time to open before the key is sent.
        QTimer::singleShot(100, &shown, [&shown, &xp] {
            if (const char* shot = std::getenv("VELMOREX_TRAY_SCREENSHOT")) shown.grab().save(shot);
            shown.setActiveAction(xp.ActionOf(115));
            QTest::keyClick(&shown, Qt::Key_Return);
        });
    };
    // Track returns the command id of the entry that Return activated, the same 115 that was made
    // active in the callback.
    EXPECT_EQ(menus.Track(menu, {100, 100}), 115);
    EXPECT_EQ(texts,
              (QStringList{"1 Mount /a/One.vx", "2 Mount /a/Two.vx", "Dismount /a/Two.vx (E:)",
                           "Empty recently mounted list", "Velmora Main Program",
                           "Dismount all Velmora containers", "Help", "Exit"}));
    EXPECT_EQ(disabled, QStringList{"2 Mount /a/Two.vx"});
    EXPECT_EQ(bold, "Velmora Main Program");
}

TEST_F(MainWindowTest, TheExitPathCancelsARunningCreationWhichLeavesNoFile) {
    CMainProgram& p = start();
    const fs::path location = dir / "big.vx";
    bool wasRunning = false;
    // Set before the command, which runs the wizard modally and returns only after the callback
    // has closed it.
    test::OnModal([&](QWidget* w) {
        auto* wizard = dynamic_cast<CCreateContainerDlg*>(w);
        ASSERT_TRUE(wizard);
        test::FillPages(*wizard, w, location, 0, CEncryptionPage::kHashFirst, "Big", false,
                        "2000000");
        test::Press(w, ID_WIZFINISH);
        // Proves that the exit path met a creation still at work; with one already finished, the
        // rest of the test would show nothing.
        wasRunning = wizard->creator().isRunning();
        p.dlg().OnOK();  // as a signal would
        // Checked directly after OnOK, with no waiting between: the creation must have stopped by
        // the time the exit path returns.
        EXPECT_FALSE(wizard->creator().isRunning());
        test::Press(w, kWizardCancel);
    });
    p.dlg().OnCommand(ID_NEW_CONTAINER);
    EXPECT_TRUE(wasRunning);
    EXPECT_EQ(exitCode, 0);
    std::vector<std::string> left;
    // Searches the folder for any name containing "big", so a leftover under a longer or altered
    // name is found as well as the container itself.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().find("big") != std::string::npos)
            left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(MainWindowTest, TheExitPathStopsARunningCopyBeforeTheProcessEnds) {
    const fs::path from = dir / "from", to = dir / "to";
    fs::create_directories(to);
    // 40 files of 256 KiB make 10 MiB, enough work for the copy to be still running when the exit
    // path is called.
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i)
        platform::testing::WriteFile(from / ("f" + std::to_string(i)), std::string(256 * 1024, 'x'));
    CMainProgram& p = start();
    CFolderTreeCtrl& tree = p.window().views().tree();
    // The temporary folder is HOME, so "from" is a direct child of the tree's root; selecting it
    // fills the list that selectAll then marks.
    tree.setCurrentItem(tree.FindChildByText(tree.topLevelItem(0), "from"));
    p.window().views().list().selectAll();
    // What runs when the process ends: no copy may still be writing.
    bool copyRunningAtExit = true;
    // Tested only for null after the command returns, never followed, as the dialog may be gone by
    // then.
    CCopyMoveDlg* seen = nullptr;
    test::OnModal([&](QWidget* w) {
        auto* dialog = dynamic_cast<CCopyMoveDlg*>(w);
        ASSERT_TRUE(dialog);
        seen = dialog;
        dialog->findChild<QLineEdit*>(QString::number(CCopyMoveDlg::kDestination))->setText(QString::fromStdString(to.string()));
        dialog->accept();
        // Without a running worker at this point the test could not tell a stopped copy from one
        // that had never begun.
        ASSERT_TRUE(dialog->workerRunning());
        p.dlg().OnOK();  // as a signal would
        // Taken as soon as OnOK returns, the moment at which the process would end. The flag
        // starts as true, so it also fails the test if this line is never reached.
        copyRunningAtExit = dialog->workerRunning();
        dialog->reject();
    });
    p.dlg().OnCommand(ID_COPY_TO);
    ASSERT_TRUE(seen);
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(copyRunningAtExit);
    // Cancel's remains at most: every copied file but the last is whole.
    size_t whole = 0, partial = 0;
    // The conditional yields one of the two counters itself, and that one is raised: exactly
    // 262144 bytes counts as whole, any other size as partial.
    for (const auto& entry : fs::directory_iterator(to))
        (fs::file_size(entry.path()) == 256 * 1024 ? whole : partial) += 1;
    EXPECT_LE(partial, 1u);
    // Fewer than 40 whole files shows that the copy was cut short and did not simply finish before
    // the exit.
    EXPECT_LT(whole, size_t{kFiles});
}

// Finds the first row whose text matches exactly, case included, or gives null. The list owns the
// item, so look it up again after the list has been refilled.
QListWidgetItem* ListItemNamed(CFileListCtrl& list, const QString& text) {
    for (int row = 0; row < list.count(); ++row)
        if (list.item(row)->text() == text) return list.item(row);
    return nullptr;
}

TEST_F(MainWindowTest, TheRemoveButtonDeletesTheSelectionOnItsWorker) {
    platform::testing::WriteFile(dir / "del-a.txt", "a");
    platform::testing::WriteFile(dir / "del-b.txt", "b");
    CMainDlgWindow& w = start().window();
    w.views().tree().setCurrentItem(w.views().tree().topLevelItem(0));  // the home folder
    CFileListCtrl& list = w.views().list();
    for (const char* name : {"del-a.txt", "del-b.txt"}) {
        QListWidgetItem* item = ListItemNamed(list, name);
        ASSERT_TRUE(item) << name;
        item->setSelected(true);
    }
    // Cleared so that the count below holds only the question asked by the delete command.
    boxes.clear();
    QTest::mouseClick(w.button(ID_DELETE), Qt::LeftButton);
    // The click returns while the worker is still busy, so the deletion does not hold up the
    // window.
    EXPECT_TRUE(program->dlg().workerBusy());
    // Pumps the invoker while it waits, so that calls the worker hands to the UI thread can run; a
    // plain sleep would leave them undone. The 60 seconds are only a limit for a worker that
    // hangs.
    ASSERT_TRUE(invoker->pumpUntil([&] { return !program->dlg().workerBusy(); },
                                   platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(60)));
    EXPECT_FALSE(fs::exists(dir / "del-a.txt"));
    EXPECT_FALSE(fs::exists(dir / "del-b.txt"));
    // Two files bring one question, not one each, and no further box reports an error.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "2 files will be deleted. Are you sure?");
    EXPECT_FALSE(ListItemNamed(list, "del-a.txt"));  // the list was filled again
    EXPECT_FALSE(w.findChild<QDialog*>("144"));      // the progress window has gone
}

// Unlike the test above, this one works below the root, where a refill could lose the current
// folder.
TEST_F(MainWindowTest, RemoveAndWipeInASubfolderKeepThatFolderShownWithItsListRefilled) {
    const fs::path folder = dir / "dir1";
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        platform::testing::WriteFile(folder / name, name);
    CMainDlgWindow& w = start().window();
    CFolderTreeCtrl& tree = w.views().tree();
    tree.setCurrentItem(tree.FindChildByText(tree.topLevelItem(0), "dir1"));
    ASSERT_TRUE(tree.currentItem());
    CFileListCtrl& list = w.views().list();
    // The steps build on each other: from a, b and c the delete leaves b and c, then the wipe of b
    // leaves c alone.
    const struct {
        int command;
        const char* file;
        QStringList left;
    } steps[] = {{ID_DELETE, "a.txt", {"b.txt", "c.txt"}}, {ID_WIPE, "b.txt", {"c.txt"}}};
    for (const auto& step : steps) {
        // Leaves only this step's file selected, whatever the refill after the previous step
        // marked.
        list.clearSelection();
        QListWidgetItem* item = ListItemNamed(list, step.file);
        ASSERT_TRUE(item) << step.file;
        item->setSelected(true);
        QTest::mouseClick(w.button(step.command), Qt::LeftButton);
        ASSERT_TRUE(invoker->pumpUntil([&] { return !program->dlg().workerBusy(); },
                                       platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(60)));
        EXPECT_FALSE(fs::exists(folder / step.file));
        // Four views of the same folder must agree after the refill: the current row, its caption,
        // its path and the path label.
        ASSERT_TRUE(tree.currentItem()) << step.file;
        EXPECT_EQ(tree.currentItem()->text(0), "dir1") << step.file;
        EXPECT_EQ(tree.currentPath(), folder) << step.file;
        EXPECT_EQ(w.views().pathLabel().text().toStdString(), folder.string()) << step.file;
        QStringList texts;
        for (int row = 0; row < list.count(); ++row) texts << list.item(row)->text();
        // Compares the whole list in order, so a stale, missing or doubled row fails as well.
        EXPECT_EQ(texts, step.left) << step.file;
    }
}

TEST_F(MainWindowTest, DoubleClickEntersAFolderAndUpComesBack) {
    // Created before start(), so that the first fill of the list already shows it.
    fs::create_directories(dir / "Letters");
    CMainDlgWindow& w = start().window();
    CFolderTreeCtrl& tree = w.views().tree();
    QTreeWidgetItem* root = tree.topLevelItem(0);
    tree.setCurrentItem(root);
    const QString rootLabel = w.views().pathLabel().text();
    CFileListCtrl& list = w.views().list();
    QListWidgetItem* folder = ListItemNamed(list, "Letters");
    ASSERT_TRUE(folder);
    list.setCurrentItem(folder);
    // The signal is emitted directly, so the window needs no layout and no real mouse position.
    emit list.itemDoubleClicked(folder);
    ASSERT_TRUE(tree.currentItem());
    EXPECT_EQ(tree.currentItem()->text(0), "Letters");
    EXPECT_EQ(w.views().pathLabel().text().toStdString(), (dir / "Letters").string());
    QTest::mouseClick(w.button(ID_UP), Qt::LeftButton);
    // The same item pointer, not merely the same caption: going up selects the existing parent
    // row.
    EXPECT_EQ(tree.currentItem(), root);
    EXPECT_EQ(w.views().pathLabel().text(), rootLabel);
    QTest::mouseClick(w.button(ID_UP), Qt::LeftButton);  // at the top: nothing
    EXPECT_EQ(tree.currentItem(), root);
}

TEST_F(MainWindowTest, ARightClickFindsTheItemUnderThePointerAndTheMenuHasItsColour) {
    platform::testing::WriteFile(dir / "box.VX", "x");
    CMainDlgWindow& w = start().window();
    // A first start stays in the tray, so the window is shown here to give the list a real layout
    // and screen position.
    w.Show();
    w.views().tree().setCurrentItem(w.views().tree().topLevelItem(0));
    CFileListCtrl& list = w.views().list();
    QListWidgetItem* box = ListItemNamed(list, "box.VX");
    ASSERT_TRUE(box);
    // The row's rectangle is in viewport coordinates while ItemAt takes screen coordinates, hence
    // the mapping.
    const QPoint on = list.viewport()->mapToGlobal(list.visualItemRect(box).center());
    const ShellItem hit = w.ItemAt({on.x(), on.y()});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->parsingName(), (dir / "box.VX").string());
    // Two pixels inside the bottom right corner, far from the few rows at the top, so there is no
    // item to find and the result is null.
    const QPoint beside = list.viewport()->mapToGlobal(list.viewport()->rect().bottomRight() - QPoint(2, 2));
    EXPECT_FALSE(w.ItemAt({beside.x(), beside.y()}));

    QtTrayMenu menus;
    QColor selected;
    // Starts as true, so the check for false also fails if inspect was never called.
    bool hasDefault = true;
    menus.inspect = [&](QMenu& shown) {
        auto& xp = dynamic_cast<controls::CMenuXP&>(shown);
        hasDefault = shown.defaultAction() != nullptr;
        QTimer::singleShot(100, &shown, [&shown, &xp, &selected] {
            QAction* mount = xp.ActionOf(ID_CONTEXT_MOUNT);
            shown.setActiveAction(mount);
            const QRect r = shown.actionGeometry(mount);
            // Read near the right edge at half the row's height, away from the start of the
            // caption, so that the pixel shows the highlight and not a letter. The entry must be
            // active before the grab.
            selected = shown.grab().toImage().pixelColor(r.right() - 3, r.center().y());
            if (const char* shot = std::getenv("VELMOREX_CONTEXT_SCREENSHOT")) shown.grab().save(shot);
            QTest::keyClick(&shown, Qt::Key_Return);
        });
    };
    // The menu is built for the path of the item that was hit, and Return on the active entry must
    // give back its command id.
    EXPECT_EQ(menus.Track(BuildFileListContextMenu(hit->parsingName(), false), {on.x(), on.y()}),
              ID_CONTEXT_MOUNT);
    EXPECT_FALSE(hasDefault);
    EXPECT_EQ(selected, QColor(102, 153, 255));
}

}  // namespace
}  // namespace velmorex::ui
