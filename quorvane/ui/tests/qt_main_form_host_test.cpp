// The controller's timers on QTimer, offscreen.
#include "quorvane/ui/qt_main_form_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace quorvane;

TEST(QtMainFormHost, TimersFireWhileEnabledAndStopWhenDisabled) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TQtMainFormHost host;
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
