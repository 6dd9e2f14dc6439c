// The controller's host on Qt, offscreen: its timers, the exception hook and
// the windows' states.
#include "quorvane/ui/qt_main_form_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane;

// Runs the host against a real Qt event loop with no display. Each test builds an application
// object first, then the program host and the main form host, because timers, queued calls and
// widgets need an application that outlives them. Events are pumped by hand, so ticks and posted
// work arrive only while a test asks for them. One test drives the timers, one sends throwing
// events through the application to the host's handler, and one minimises and restores a window.
TEST(QtMainFormHost, TimersFireWhileEnabledAndStopWhenDisabled) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt keeps references to argc and argv, so both are locals that live as long as the
    // application.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    platform::qtui::QtProgramHost program({}, {});
    TQtMainFormHost host(program);
    TTimerPort& timer = host.CloseTimer();
    EXPECT_EQ(timer.Name(), "CloseTimer");
    EXPECT_EQ(host.CheckMailTimer().Name(), "CheckMailTimer");
    EXPECT_EQ(host.UpdateStatusBarTimer().Name(), "UpdateStatusBarTimer");
    int fired = 0;
    timer.OnTimer = [&] {
        // The handler may disable its own timer, as a close that is granted does.
        if (++fired == 2) timer.SetEnabled(false);
    };
    timer.SetInterval(5);
    EXPECT_EQ(timer.Interval(), 5);
    EXPECT_FALSE(timer.Enabled());
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    QElapsedTimer waited;
    waited.start();
    // The deadline turns a timer that never fires into a failed check instead of a hang.
    while (fired < 2 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(timer.Enabled());
    // Disabled: no further ticks however long the loop runs.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(fired, 2);

    // Enabling a running timer again (the settings do it after every
    // dialog) leaves its count alone.
    auto& check = static_cast<TQtTimer&>(host.CheckMailTimer());
    // Ten minutes is far too long to fire during the test. After the short sleep, a restarted
    // countdown would jump back up above the time noted in left.
    check.SetInterval(600000);
    check.SetEnabled(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int left = check.RemainingTime();
    ASSERT_GE(left, 0);
    check.SetEnabled(true);
    EXPECT_LE(check.RemainingTime(), left);
    check.SetEnabled(false);
    EXPECT_FALSE(check.Enabled());
}

TEST(QtMainFormHost, AnExceptionAnEventRaisesGoesToTheInstalledHandler) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    TQtApplication app(argc, argv);
    platform::qtui::QtProgramHost program({}, {});
    TQtMainFormHost host(program);
    app.SetHost(&host);
    std::vector<std::string> seen;
    EXPECT_FALSE(host.SetExceptionHandler([&](const std::string& sender, const std::exception& e) {
        seen.push_back(sender + ": " + e.what());
    }));
    // Never started: it only receives the calls, and its class name is what the handler gets as
    // sender.
    QTimer receiver;
    // Queued, so the throw happens while the event is delivered and not inside invokeMethod
    // itself.
    QMetaObject::invokeMethod(
        &receiver, [] { throw std::runtime_error("disk full"); }, Qt::QueuedConnection);
    // Not a std::exception, so there is no what() to pass on; the handler gets the text "unknown
    // exception" instead.
    QMetaObject::invokeMethod(
        &receiver, [] { throw 42; }, Qt::QueuedConnection);
    // A message the controller posts to itself, too.
    host.Post([] { throw std::runtime_error("posted"); });
    host.ProcessPendingEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"QTimer: disk full", "QTimer: unknown exception",
                                              "QObject: posted"}));
    // Installing another returns the one it replaces.
    auto previous = host.SetExceptionHandler({});
    ASSERT_TRUE(previous);
    previous("QWidget", std::runtime_error("again"));
    EXPECT_EQ(seen.back(), "QWidget: again");
    // Locals are destroyed in reverse order, so the host goes before the application, which must
    // not be left pointing at it.
    app.SetHost(nullptr);
}

TEST(QtMainFormHost, TheWindowsAreMinimisedAndRestored) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    platform::qtui::QtProgramHost program({}, {});
    TQtMainFormHost host(program);
    QWidget window;
    window.show();
    host.MinimizeApplication();
    EXPECT_TRUE(window.isMinimized());
    host.RestoreApplication();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}
