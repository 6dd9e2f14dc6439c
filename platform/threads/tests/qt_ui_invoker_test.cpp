/*
 * Checks that a plain Qt event loop on the invoker's own thread serves work from a worker, without
 * anyone calling pumpUntil().
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/threads/qt_ui_invoker.h"

TEST(QtUiInvoker, WorkerWorkRunsFromTheEventLoop) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    platform::threads::QtUiInvoker ui;
    const auto uiId = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread worker([&] {
        ui.invoke([&] { ranOn = std::this_thread::get_id(); });
        // Sent only after invoke() has returned, so exit code 0 proves the worker was let go.
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(app.exec(), 0);
    worker.join();
    EXPECT_EQ(ranOn, uiId);
}
