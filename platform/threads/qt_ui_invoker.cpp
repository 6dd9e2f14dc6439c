/*
 * Posts drain() as a queued call to an object that lives in the creating thread, so work runs from
 * that thread's event loop and not inside wake().
 */
#include "platform/threads/qt_ui_invoker.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace platform::threads {

QtUiInvoker::QtUiInvoker() : receiver_(new QObject) {}

QtUiInvoker::~QtUiInvoker() {
    // Comes first, while the receiver that wake() posts to still exists.
    shutdown();
    delete receiver_;
}

void QtUiInvoker::wake() {
    QMetaObject::invokeMethod(receiver_, [this] { drain(); }, Qt::QueuedConnection);
}

void QtUiInvoker::idle(Clock::time_point until) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // A deadline already past gives a negative count, which is raised to 0.
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(std::max<long>(ms, 0)));
}

}  // namespace platform::threads
