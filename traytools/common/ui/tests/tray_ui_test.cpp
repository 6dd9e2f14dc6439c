// The tray adaptor on QSystemTrayIcon and the one hide function, offscreen.
#include <QWidget>
#include <atomic>
#include <thread>

#include "traytools/common/app.h"
#include "traytools/common/testing/scripted_desktop.h"
#include "traytools/common/ui/qt_tray.h"
#include "traytools/common/ui/tests/qt_test_app.h"
#include "traytools/common/ui/tray_app.h"

using namespace traytools;

namespace {

// Writes the event and the icon number into one string, so a comparison of the list checks the
// handler, the number and how often it was called.
struct RecordingHandlers : TrayHandlers {
    void TrayLeftButtonDown(int& n) override { calls.push_back("left down " + std::to_string(n)); }
    void TrayLeftDoubleClick(int& n) override {
        calls.push_back("left double " + std::to_string(n));
    }
    void TrayRightButtonDown(int& n) override {
        calls.push_back("right down " + std::to_string(n));
    }
    void TrayRightButtonUp(int& n) override { calls.push_back("right up " + std::to_string(n)); }
    std::vector<std::string> calls;
};

class QtTrayTest : public traytools::testing::QtWindowTest {
  protected:
    void SetUp() override {
        QtWindowTest::SetUp();
        // The tray needs the application that the base SetUp has just made, and the port can be
        // set once the tray exists.
        tray_ = std::make_unique<QtTray>(TrayFallbackIcon());
        SetTrayPort(tray_.get());
    }
    // Runs in the reverse order of SetUp: the port lets go of the tray before it is destroyed, and
    // the tray goes while the QApplication still lives.
    void TearDown() override {
        SetTrayPort(nullptr);
        tray_.reset();
        QtWindowTest::TearDown();
    }
    std::unique_ptr<QtTray> tray_;
};

}  // namespace

TEST_F(QtTrayTest, ActivationReasonsReachTheirHandlers) {
    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        std::vector<std::string> calls;
    } cases[] = {
        {QSystemTrayIcon::Trigger, {"left down 1"}},
        {QSystemTrayIcon::DoubleClick, {"left double 1"}},
        {QSystemTrayIcon::Context, {"right down 1"}},
        {QSystemTrayIcon::MiddleClick, {}},
        {QSystemTrayIcon::Unknown, {}},
    };
    RecordingHandlers handlers;
    HookTrayWindow(handlers);
    AddTrayIcon(1, ":/traytools/tray_icon.png", "Ambrel");
    QSystemTrayIcon* icon = tray_->icon(1);
    ASSERT_TRUE(icon);
    // The icon has no Qt menu of its own; a right click is passed on as a handler call instead.
    EXPECT_EQ(icon->contextMenu(), nullptr);
    for (const auto& c : cases) {
        handlers.calls.clear();
        // The signal is raised by hand, because offscreen there is no icon on a desktop to click.
        emit icon->activated(c.reason);
        EXPECT_EQ(handlers.calls, c.calls) << c.reason;
    }

    // The icon itself stays after this, so its signals still fire and have to end nowhere. The
    // handlers are a local object and must be unhooked before they go out of scope.
    UnhookTrayWindow();
    handlers.calls.clear();
    emit icon->activated(QSystemTrayIcon::Trigger);
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(handlers.calls.empty());
    DeleteTrayIcon(1);
    EXPECT_EQ(tray_->icon(1), nullptr);
}

TEST_F(QtTrayTest, TipIsCutAndModifyChangesIconAndTip) {
    const std::string tip = "Oskadel: " + std::string(61, 'x');  // 70 characters
    AddTrayIcon(0, ":/traytools/tray_icon.png", tip);
    ASSERT_TRUE(tray_->icon(0));
    // The tip is cut to 63 characters: the 9 of "Oskadel: " and 54 of the 61 x.
    EXPECT_EQ(tray_->icon(0)->toolTip().toStdString(), tip.substr(0, 63));
    ModifyTrayIcon(0, ":/traytools/maker_logo.png", "Oskadel: aktiv");
    EXPECT_EQ(tray_->icon(0)->toolTip(), "Oskadel: aktiv");
    EXPECT_FALSE(tray_->icon(0)->icon().isNull());
    // Offscreen there is no notification area, so nothing hides into it.
    EXPECT_FALSE(CanHideIntoTray(0));
}

TEST_F(QtTrayTest, HideIntoTrayHidesOnlyWhenTheIconIsReachable) {
    QWidget withTray, withoutTray, trayWithoutIcon;
    traytools::testing::ScriptedDesktop desktop;  // installs a tray that exists
    AddTrayIcon(0, "icon", "tip");
    // A widget that was not yet shown counts as hidden, so without this the checks of isHidden
    // would prove nothing.
    for (QWidget* w : {&withTray, &withoutTray, &trayWithoutIcon}) w->show();

    HideIntoTray(withTray, 0);
    EXPECT_TRUE(withTray.isHidden());
    EXPECT_FALSE(withTray.isMinimized());

    // Icon 1 was not added. Hiding the window would leave the user no way back to it, so it is
    // minimised instead.
    HideIntoTray(trayWithoutIcon, 1);
    EXPECT_FALSE(trayWithoutIcon.isHidden());
    EXPECT_TRUE(trayWithoutIcon.isMinimized());

    // Icon 0 is still there, but without a tray it cannot be seen, so this window is minimised
    // too.
    desktop.tray.hasTray = false;
    HideIntoTray(withoutTray, 0);
    EXPECT_FALSE(withoutTray.isHidden());
    EXPECT_TRUE(withoutTray.isMinimized());
}

// Uses no fixture, because TrayApplication makes the QApplication itself and a process may have
// just one at a time.
TEST(TrayApplicationStart, SetsUpIdentityApplicationInvokerBoxesAndTray) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "tarnwick";
    char* argv[] = {name, nullptr};
    TrayApplication start(argc, argv, "Tarnwick", {2, 1, 300});
    EXPECT_EQ(AppProductName(), "Tarnwick");
    EXPECT_EQ(AppVersionText(1), "2.1.300");
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    AddTrayIcon(0, "", "Tarnwick");
    EXPECT_TRUE(start.tray().hasIcon(0));
    EXPECT_FALSE(start.tray().icon(0)->icon().isNull());  // the shared picture stands in
    DeleteTrayIcon(0);

    // Declared after `start`, so the window is built once the application exists and is destroyed
    // before it ends.
    QWidget main;
    start.setMainWindow(&main);
    QString title;
    QWidget* owner = nullptr;
    // A worker's box reaches the UI thread through the invoker.
    std::atomic<bool> shown{false};
    // Armed on the UI thread before the worker starts, so the timer belongs to the thread that
    // will show the box.
    traytools::testing::AnswerNextModal(Qt::Key_Enter, [&](QWidget* box) {
        title = box->windowTitle();
        owner = box->parentWidget();
    });
    std::thread worker([&] {
        ShowInformation("Fertig");
        shown = true;
    });
    // The UI thread has to pump before it joins: joining first would block the very thread that
    // must show the worker's box. The deadline ends the pumping if no answer comes within 30
    // seconds.
    start.invoker().pumpUntil([&] { return shown.load(); },
                              std::chrono::steady_clock::now() + std::chrono::seconds(30));
    worker.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(title, "Tarnwick");
    EXPECT_EQ(owner, &main);
}
