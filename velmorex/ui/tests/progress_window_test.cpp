// The progress window and the wait window offscreen.
#include "velmorex/ui/progress_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <cstdlib>

#include "velmorex/ui/tests/ui_test.h"
#include "velmorex/ui/tests/ui_test_support.h"

namespace velmorex::ui {
namespace {

using test::Control;

class ProgressWindowTest : public testing::VelmorexUiTest {};

TEST_F(ProgressWindowTest, EscapeLeavesItOpenEnterHidesItAndItsLinesStartEmpty) {
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    // The factory makes windows as children of the given widget and returns ports to them. The
    // test drives the port, as a worker would, and inspects the real window found under the parent
    // by its object name.
    QtStatusWindows windows(&parent);
    std::unique_ptr<ProgressWindowPort> port = windows.CreateProgressWindow();
    auto* window = parent.findChild<ProgressWindowDlg*>("144");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());  // created hidden
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), "Progress window");
    EXPECT_TRUE(Control<QLabel>(window, 1046)->text().isEmpty());
    EXPECT_TRUE(Control<QLabel>(window, 1047)->text().isEmpty());
    // The bars run from 0 to 99, not 100, which is why a full 100 percent is later read back as
    // 99.
    for (int id : {1044, 1045}) {
        EXPECT_EQ(Control<QProgressBar>(window, id)->minimum(), 0);
        EXPECT_EQ(Control<QProgressBar>(window, id)->maximum(), 99);
    }

    port->Show();
    port->SetCaption("Shredding /home/user/a.txt (1 of 3)");
    port->SetLowerBar(100);  // held at the top of the range
    port->SetSecondLine("All - 100%");
    port->SetUpperBar(42);
    EXPECT_EQ(window->windowTitle(), "Shredding /home/user/a.txt (1 of 3)");
    EXPECT_EQ(Control<QProgressBar>(window, 1044)->value(), 99);
    EXPECT_EQ(Control<QProgressBar>(window, 1045)->value(), 42);
    EXPECT_EQ(Control<QLabel>(window, 1047)->text(), "All - 100%");
    EXPECT_TRUE(Control<QLabel>(window, 1046)->text().isEmpty());  // until a worker writes it
    if (const char* shot = std::getenv("VELMOREX_PROGRESS_SCREENSHOT")) window->grab().save(shot);

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    // Enter only hides the window; the object stays alive, so the port calls that follow still
    // reach its labels and its result.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    // The worker goes on writing to it and closes it.
    port->SetFirstLine("Pass 2");
    EXPECT_EQ(Control<QLabel>(window, 1046)->text(), "Pass 2");
    // Closing records the code as the dialog result but doesn't destroy the window, which goes
    // only when the port is released.
    port->Close(2);
    EXPECT_EQ(window->result(), 2);
    port.reset();
    EXPECT_FALSE(parent.findChild<ProgressWindowDlg*>("144"));
}

// Deleting the parent deletes both windows while their ports live on. There is nothing to expect
// afterwards: the test passes if the late calls and the release of the ports neither crash nor
// delete a window twice.
TEST_F(ProgressWindowTest, AWindowThatWentWithItsParentIsNotTouchedAgain) {
    auto parent = std::make_unique<QWidget>();
    QtStatusWindows windows(parent.get());
    std::unique_ptr<ProgressWindowPort> port = windows.CreateProgressWindow();
    std::unique_ptr<WaitWindowPort> wait = windows.CreateWaitWindow();
    parent.reset();
    port->SetCaption("late");
    port->Close(2);
    wait->SetText("late");
    port.reset();
    wait.reset();
}

TEST_F(ProgressWindowTest, TheWaitWindowShowsItsTextAtOnceCentredWithoutAFrame) {
    QWidget parent;
    parent.setGeometry(100, 100, 700, 500);
    parent.show();
    QtStatusWindows windows(&parent);
    std::unique_ptr<WaitWindowPort> wait = windows.CreateWaitWindow();
    auto* window = parent.findChild<CWaitDlg*>("131");
    ASSERT_TRUE(window);
    // Unlike the progress window, the wait window needs no Show call; creating it is enough.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    wait->SetText("Calculating size.. Plese wait..");
    EXPECT_EQ(Control<QLabel>(window, 32778)->text(), "Calculating size.. Plese wait..");
    EXPECT_FALSE(Control<QLabel>(window, 137)->pixmap().isNull());
    // Two pixels are allowed because halving odd widths and heights rounds the centres.
    EXPECT_LE(std::abs(window->frameGeometry().center().x() - parent.frameGeometry().center().x()), 2);
    EXPECT_LE(std::abs(window->frameGeometry().center().y() - parent.frameGeometry().center().y()), 2);
    if (const char* shot = std::getenv("VELMOREX_WAIT_SCREENSHOT")) window->grab().save(shot);
    // Releasing the port removes the window at once, without an event loop having to run.
    wait.reset();
    EXPECT_FALSE(parent.findChild<CWaitDlg*>("131"));
}

}  // namespace
}  // namespace velmorex::ui
