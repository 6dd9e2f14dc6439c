// The Copy/Move dialog, offscreen, with its real worker thread.
#include "velmorex/ui/copy_move_dialog.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/testing/testing.h"
#include "platform/threads/qt_ui_invoker.h"
#include "velmorex/ui/tests/ui_test.h"

namespace velmorex::ui {
namespace {
namespace fs = std::filesystem;
using platform::ports::MsgResult;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;
using Clock = platform::threads::UiInvoker::Clock;

// The folder flag is taken from the caller and not read from the disk, so it has to match what the
// test wrote at the path. The shown name is the last part of the path.
ShellItem Item(const fs::path& path, bool folder) {
    auto item = std::make_shared<ShellItemData>();
    item->kind = ItemKind::FileSystem;
    item->path = path;
    item->displayName = path.filename().string();
    item->isFolder = folder;
    return item;
}

// The context is built around members of this fixture, and its refresh callback captures the
// fixture, so a dialog must be gone before TearDown. The tests keep their dialogs as locals of the
// test body, which ends first.
class CopyMoveDialog : public testing::VelmorexUiTest {
  protected:
    void SetUp() override {
        VelmorexUiTest::SetUp();
        // The base SetUp runs before this and the base TearDown after the reset, so the invoker
        // lives wholly inside what the base class sets up.
        invoker = std::make_unique<platform::threads::QtUiInvoker>();
        shred.bShredPasses = 1;
        shred.bShredFlush = 0;
        shred.bShredZapPasses = 2;
    }
    void TearDown() override {
        invoker.reset();
        VelmorexUiTest::TearDown();
    }
    // The list is captured by value, so the getter gives the same items however late it is called,
    // even when the caller passed a temporary. The last callback just counts, which lets a test
    // check how often a refresh was asked for.
    CopyMoveContext context(std::vector<ShellItem> items) {
        return CopyMoveContext{boxes, *invoker, shred, [items] { return items; }, [this] { ++refreshes; }};
    }
    template <typename T>
    static T* control(QWidget& w, int id) {
        // Controls carry their id in decimal as object name. A wrong id or a wrong widget type
        // gives null, and the callers use the pointer at once, so such a slip crashes the test
        // instead of failing a check.
        return w.findChild<T*>(QString::number(id));
    }
    bool waitClosed(CCopyMoveDlg& dialog) {
        // The UI thread has to keep pumping here. A plain blocking wait would hold up what the
        // worker hands over to this thread, and the dialog could not close. The 60 seconds only
        // bound a hang; a normal run returns as soon as the dialog is hidden.
        return invoker->pumpUntil([&] { return !dialog.isVisible(); }, Clock::now() + std::chrono::seconds(60));
    }

    platform::ports::RecordingMessageBoxes boxes;
    std::unique_ptr<platform::threads::QtUiInvoker> invoker;
    ManagerSettings shred;
    int refreshes = 0;
};

TEST_F(CopyMoveDialog, TheQuestionNamesCountSizeModeAndDestination) {
    TempDir dir("copy-dlg");
    // 3 << 20 is 3,145,728 bytes, exactly 3 MB. With the one byte of b.txt the sum is 3,145,729,
    // and the question must still say "3 MB".
    WriteFile(dir / "src" / "a.txt", std::string(3 << 20, 'a'));
    WriteFile(dir / "src" / "b.txt", "b");
    const std::vector<ShellItem> items = {Item(dir / "src" / "a.txt", false), Item(dir / "src" / "b.txt", false)};
    // Indexed by the mode number: 0 copies, 1 moves, 2 moves and wipes the source. The wiping mode
    // differs from a plain move just by the added warning.
    const char* tails[] = {"copied to \"%1\". Are you sure? ", "moved to \"%1\". Are you sure? ",
                           "moved to \"%1\". Are you sure? (Source files will be WIPED)"};
    for (int mode = 0; mode < 3; ++mode) {
        // Emptied every round, so that the count of one below speaks of this mode's question
        // alone.
        boxes.clear();
        // The answer must be waiting before OK is pressed, because the question is asked and
        // answered within that click.
        boxes.queueAnswer(MsgResult::Cancel);
        auto ctx = context(items);
        CCopyMoveDlg dialog(ctx, (dir / "dest").string(), mode);
        dialog.show();
        // The command's mode is preselected.
        const int ids[] = {CCopyMoveDlg::kCopy, CCopyMoveDlg::kMove, CCopyMoveDlg::kMoveWipe};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(control<QRadioButton>(dialog, ids[i])->isChecked(), i == mode) << mode;
        EXPECT_EQ(control<QLineEdit>(dialog, CCopyMoveDlg::kDestination)->text().toStdString(), (dir / "dest").string());
        QTest::mouseClick(control<QPushButton>(dialog, CCopyMoveDlg::kOk), Qt::LeftButton);
        const auto shown = boxes.shown();
        // This has to be an ASSERT, since the next lines index the first box.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, ("2 files (3 MB) will be " +
                                  QString(tails[mode]).arg(QString::fromStdString((dir / "dest").string())))
                                     .toStdString());
        EXPECT_EQ(shown[0].buttons, platform::ports::MsgButtons::OkCancel);
        // Cancel on the question leaves the dialog open and nothing copied.
        EXPECT_TRUE(dialog.isVisible());
        // The destination folder must not be made before the question is answered, not even as an
        // empty folder.
        EXPECT_FALSE(fs::exists(dir / "dest"));
    }
}

TEST_F(CopyMoveDialog, NothingSelectedSaysNoFilesAndCloses) {
    auto ctx = context({});
    CCopyMoveDlg dialog(ctx, "/tmp", 0);
    dialog.show();
    // An empty list gets one notice in place of the usual question, and the dialog is already
    // hidden when accept() returns, with no pumping needed.
    dialog.accept();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "No files!");
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(CopyMoveDialog, BrowseSetsTheDestinationFromTheFolderPicker) {
    TempDir dir("copy-browse");
    fs::create_directories(dir / "start");
    fs::create_directories(dir / "chosen");
    auto ctx = context({});
    CCopyMoveDlg dialog(ctx, (dir / "start").string(), 1);
    dialog.show();
    QString title, startedAt;
    bool foldersOnly = false;
    // The click on Browse blocks in the picker's own event loop until the picker closes. The timer
    // is therefore set first and fires inside that loop; code placed after the click would run too
    // late to drive the picker.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* picker = qobject_cast<QFileDialog*>(w);
            // The cast gives null for widgets that are not file dialogs, such as the Copy/Move
            // dialog itself, and hidden pickers are passed over.
            if (!picker || !picker->isVisible()) continue;
            title = picker->windowTitle();
            startedAt = picker->directory().absolutePath();
            foldersOnly = picker->fileMode() == QFileDialog::Directory && picker->testOption(QFileDialog::ShowDirsOnly);
            picker->selectFile(QString::fromStdString((dir / "chosen").string()));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object. The direct connection runs it at once, on this thread.
            QMetaObject::invokeMethod(picker, "accept", Qt::DirectConnection);
        }
    });
    QTest::mouseClick(control<QPushButton>(dialog, CCopyMoveDlg::kBrowse), Qt::LeftButton);
    EXPECT_EQ(title, "Path...");
    EXPECT_EQ(startedAt.toStdString(), (dir / "start").string());
    EXPECT_TRUE(foldersOnly);
    EXPECT_EQ(dialog.destination(), (dir / "chosen").string());
    EXPECT_EQ(control<QLineEdit>(dialog, CCopyMoveDlg::kDestination)->text().toStdString(),
              (dir / "chosen").string());
    // Picking a folder changes the destination alone; the mode given at construction stays.
    EXPECT_EQ(dialog.mode(), 1);
}

TEST_F(CopyMoveDialog, ARunMovesTheFilesAsksOnTheUiThreadAndCloses) {
    TempDir dir("copy-run");
    WriteFile(dir / "src" / "a.txt", "alpha");
    WriteFile(dir / "src" / "dir" / "b.txt", "beta");
    // This file forces one overwrite question. b.txt has no counterpart at the destination, so
    // exactly one path is expected in the list of questions.
    WriteFile(dir / "dest" / "a.txt", "old");
    auto ctx = context({Item(dir / "src" / "a.txt", false), Item(dir / "src" / "dir", true)});
    const auto uiThread = std::this_thread::get_id();
    std::vector<std::string> asked;
    bool askedOnUi = true;
    ctx.askOverwrite = [&](const std::string& target) {
        // The flag latches: a single call from another thread turns it false for good, whatever
        // later calls do.
        askedOnUi = askedOnUi && std::this_thread::get_id() == uiThread;
        asked.push_back(target);
        return kOverwriteYes;
    };
    CCopyMoveDlg dialog(ctx, (dir / "dest").string(), kModeMove);
    dialog.show();
    dialog.accept();
    ASSERT_TRUE(waitClosed(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(asked, std::vector<std::string>{(dir / "dest" / "a.txt").string()});
    EXPECT_TRUE(askedOnUi);
    EXPECT_EQ(ReadFile(dir / "dest" / "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(dir / "dest" / "dir" / "b.txt"), "beta");
    // The moved folder itself must be gone from the source, not merely the file in it.
    EXPECT_FALSE(fs::exists(dir / "src" / "dir"));
    // Two items are moved, yet the refresh comes once for the whole run.
    EXPECT_EQ(refreshes, 1);
}

TEST_F(CopyMoveDialog, AStopOnErrorClosesOneSecondLater) {
    TempDir dir("copy-stop");
    WriteFile(dir / "src" / "gone.txt", "g");
    auto ctx = context({Item(dir / "src" / "gone.txt", false)});
    CCopyMoveDlg dialog(ctx, (dir / "dest").string(), kModeCopy);
    dialog.show();
    // The question, the system text, "Unable to read ", then No.
    boxes.queueAnswer(MsgResult::Ok);
    // Answers are used up in the order they were queued, so the No meant for the fourth box needs
    // an Ok queued for each of the three before it.
    boxes.queueAnswer(MsgResult::Ok);
    boxes.queueAnswer(MsgResult::Ok);
    boxes.queueAnswer(MsgResult::No);
    // The item list still names this file, so the run starts with a path that no longer exists and
    // fails on reading it.
    fs::remove(dir / "src" / "gone.txt");
    dialog.accept();
    // Both conditions are needed: the run has noted the error and the worker has ended. From then
    // on just the pause keeps the dialog open.
    ASSERT_TRUE(invoker->pumpUntil([&] { return dialog.run()->stopAfterError.load() && !dialog.workerRunning(); },
                                   Clock::now() + std::chrono::seconds(60)));
    // This check must follow the pump directly. Slow work put in between could outlast the pause
    // and make it fail.
    EXPECT_TRUE(dialog.isVisible()) << "the close waits a second";
    ASSERT_TRUE(waitClosed(dialog));
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[2].text, "Unable to read " + (dir / "src" / "gone.txt").string());
    EXPECT_EQ(shown[2].caption, "File error");
    EXPECT_EQ(shown[3].caption, "Question");
}

TEST_F(CopyMoveDialog, CancelDuringARunClosesOnlyAfterTheWorkerStopped) {
    TempDir dir("copy-cancel");
    WriteFile(dir / "src" / "a.txt", "a");
    WriteFile(dir / "src" / "b.txt", "b");
    WriteFile(dir / "dest" / "a.txt", "old");
    auto ctx = context({Item(dir / "src" / "a.txt", false), Item(dir / "src" / "b.txt", false)});
    // The worker waits in the overwrite question while Cancel is pressed.
    CCopyMoveDlg* dlg = nullptr;
    bool closedBeforeAnswer = false, cancelDisabled = false;
    // While this callback runs on the UI thread the worker is held up waiting for its answer.
    // Pressing Cancel and then pumping 300 ms beyond the closing pause gives an early close every
    // chance to happen.
    ctx.askOverwrite = [&](const std::string&) {
        QTest::mouseClick(control<QPushButton>(*dlg, CCopyMoveDlg::kCancel), Qt::LeftButton);
        cancelDisabled = !control<QPushButton>(*dlg, CCopyMoveDlg::kCancel)->isEnabled();
        // Past the pause, the worker is still inside this question.
        invoker->pumpFor(std::chrono::milliseconds(CCopyMoveDlg::kCancelCloseMs + 300));
        // The state is only noted here and checked after the run, once the worker has had its
        // answer and can finish.
        closedBeforeAnswer = !dlg->isVisible();
        return kOverwriteYes;
    };
    CCopyMoveDlg dialog(ctx, (dir / "dest").string(), kModeMove);
    // The callback needs the dialog, but the dialog is built from the context that holds the
    // callback. The pointer closes that circle and must be set before accept() starts the worker.
    dlg = &dialog;
    dialog.show();
    dialog.accept();
    ASSERT_TRUE(waitClosed(dialog));
    EXPECT_TRUE(cancelDisabled);
    EXPECT_FALSE(closedBeforeAnswer);
    EXPECT_FALSE(dialog.workerRunning());
    // A cancelled run ends as Rejected, where a finished one ends as Accepted, although both close
    // the dialog.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The run ended after the record in hand: b was never touched.
    EXPECT_TRUE(fs::exists(dir / "src" / "b.txt"));
    EXPECT_FALSE(fs::exists(dir / "dest" / "b.txt"));
}

TEST_F(CopyMoveDialog, LooksWhole) {
    const char* folder = std::getenv("VELMOREX_SCREENSHOT_DIR");
    // getenv gives null when the variable is unset, so the test must leave here before the folder
    // is used in a file name.
    if (!folder) GTEST_SKIP() << "VELMOREX_SCREENSHOT_DIR names where the pictures go";
    auto ctx = context({});
    CCopyMoveDlg dialog(ctx, "/media/velmorex/F/Documents", kModeMoveWipe);
    dialog.show();
    // No run is started in this test. The wipe controls, the bars and the status text are set by
    // hand to look like a run under way.
    control<QLabel>(dialog, CCopyMoveDlg::kWipeLabel)->show();
    control<QProgressBar>(dialog, CCopyMoveDlg::kWipeBar)->show();
    control<QProgressBar>(dialog, CCopyMoveDlg::kFileBar)->setValue(40);
    control<QProgressBar>(dialog, CCopyMoveDlg::kTotalBar)->setValue(70);
    control<QLabel>(dialog, CCopyMoveDlg::kStatus)->setText("/home/user/Documents/report.odt");
    // The wait lets Qt handle its layout and paint events, so the grabbed picture shows the values
    // just set.
    QTest::qWait(100);
    dialog.grab().save(QString(folder) + "/copy_move.png");
    COverwriteDlg question("/media/velmorex/F/Documents/report.odt");
    question.show();
    QTest::qWait(100);
    question.grab().save(QString(folder) + "/overwrite.png");
}

TEST_F(CopyMoveDialog, CancelWithoutAWorkerClosesAtOnceAndTheOverwriteQuestionAnswers) {
    auto ctx = context({});
    CCopyMoveDlg dialog(ctx, "/tmp", 0);
    dialog.show();
    QTest::mouseClick(control<QPushButton>(dialog, CCopyMoveDlg::kCancel), Qt::LeftButton);
    // Checked straight after the click without pumping, so a closing pause would be noticed here.
    EXPECT_FALSE(dialog.isVisible());

    // Pairs a button id with the answer it must give. The two numbers are not the same thing:
    // button 2 answers 3, and kYesToAll answers 2.
    const struct {
        int id, answer;
    } buttons[] = {{1, 1}, {COverwriteDlg::kYesToAll, 2}, {2, 3}, {COverwriteDlg::kNoToAll, 4}};
    for (const auto& b : buttons) {
        // Each button gets a new dialog, because a click closes the one it belongs to.
        COverwriteDlg question("/media/F/a.txt");
        EXPECT_EQ(question.windowTitle(), "File Is Already Existing...");
        EXPECT_EQ(control<QLabel>(question, COverwriteDlg::kMessage)->text(),
                  "File /media/F/a.txt is already existing on your media!\n\nDo you want to overwrite this?");
        question.show();
        QTest::mouseClick(control<QPushButton>(question, b.id), Qt::LeftButton);
        EXPECT_EQ(question.answer(), b.answer);
        EXPECT_FALSE(question.isVisible());
    }
}

}  // namespace
}  // namespace velmorex::ui
