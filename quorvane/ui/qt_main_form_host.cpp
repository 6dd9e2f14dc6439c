/*
 * Carries out the controller's requests on the Qt application: timers, posted calls, raising,
 * restoring and minimising windows, and quitting. The window methods walk the application's
 * top-level widgets, so dialogs are affected along with the main window, which is created and
 * owned here. Exceptions thrown while an event is delivered are caught in the application object's
 * notify and passed to ReportException, which picks the installed handler or else logs and shows a
 * box.
 */
#include "quorvane/ui/qt_main_form_host.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "platform/ports/ports.h"
#include "quorvane/core/log.h"

namespace quorvane {

TQtTimer::TQtTimer(std::string name) : name_(std::move(name)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // A copy: the handler may replace itself.
        if (auto fn = OnTimer) fn();
    });
}

void TQtTimer::SetEnabled(bool enabled) {
    // Enabling a running timer leaves its count alone.
    if (enabled) {
        if (!timer_.isActive()) timer_.start();
    } else {
        timer_.stop();
    }
}

void TQtTimer::SetInterval(int milliseconds) {
    // On a running timer this starts the count again with the new interval, unlike
    // SetEnabled(true).
    timer_.setInterval(milliseconds);
}

void TQtMainFormHost::Post(std::function<void()> fn) {
    program_.post(std::move(fn));
}

void TQtMainFormHost::CloseGranted() {
    // Leave the loop once the current event is done.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void TQtMainFormHost::BringApplicationToFront() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A window that is neither visible nor minimised was hidden on purpose or not shown yet,
        // so it must not be raised.
        if (!w->isVisible() && !w->isMinimized()) continue;
        if (w->isMinimized()) w->showNormal();
        w->raise();
        w->activateWindow();
    }
}

bool TQtMainFormHost::ApplicationShown() const {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized()) return true;
    return false;
}

void TQtMainFormHost::ProcessPendingEvents() {
    program_.processPendingEvents();
}

void TQtMainFormHost::ForceForeground() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        w->raise();
        w->activateWindow();
    }
}

void TQtMainFormHost::RestoreApplication() {
    // The main window comes out of the tray.
    if (window_ && window_->InTray()) window_->RestoreFromTray();
    // Hidden windows stay hidden here. showNormal also takes a maximised window back to its normal
    // size.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() || w->isMinimized()) w->showNormal();
}

void TQtMainFormHost::MinimizeApplication() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->showMinimized();
}

TAbstractQuorvaneUIForm* TQtMainFormHost::CreateVisibleWindow(TMainForm& controller) {
    window_ = std::make_unique<TQuorvaneClassicForm>(*this, controller);
    // The tray is handed over only at creation, so SetTrayNotice has to be called before this
    // method.
    if (tray_) window_->SetTray(*tray_);
    return window_.get();
}

void TQtMainFormHost::ShowVisibleWindow(bool minimized) {
    if (!window_) return;
    // The caller's wish to start minimised wins over the window's own placement state.
    if (minimized) {
        window_->showMinimized();
    } else if (window_->PlacementState() == TWindowState::Maximized) {
        window_->showMaximized();
    } else if (window_->PlacementState() == TWindowState::Minimized) {
        window_->showMinimized();
    } else {
        window_->showNormal();
    }
}

TMainFormHost::TExceptionHandler TQtMainFormHost::SetExceptionHandler(TExceptionHandler handler) {
    // After the swap the parameter holds the previous handler, which is returned so that the
    // caller can put it back later.
    std::swap(handler, exceptionHandler_);
    return handler;
}

void TQtMainFormHost::ReportException(const std::string& senderClass, const std::exception& error) {
    // A copy: the handler may install another one.
    if (TExceptionHandler handler = exceptionHandler_) {
        handler(senderClass, error);
        return;
    }
    ProgramLog.Add("[  Exception  ] Unhandled exception \"" + std::string(error.what()) +
                   "\" from " + senderClass);
    if (platform::ports::MessageBoxPort* port = MessageBoxPortInUse())
        port->show({error.what(), "Quorvane", platform::ports::MsgButtons::Ok,
                    platform::ports::MsgIcon::Error});
}

bool TQtApplication::notify(QObject* receiver, QEvent* event) {
    const auto senderClass = [receiver] {
        return std::string(receiver ? receiver->metaObject()->className() : "QObject");
    };
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        // Without a host there is nobody to report to, so the exception travels on as in a plain
        // QApplication.
        if (!host_) throw;
        host_->ReportException(senderClass(), error);
    } catch (...) {
        if (!host_) throw;
        host_->ReportException(senderClass(), std::runtime_error("unknown exception"));
    }
    // Reached only after a reported exception: the event counts as not handled.
    return false;
}

}  // namespace quorvane
