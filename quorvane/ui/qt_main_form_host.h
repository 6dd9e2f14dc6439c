#pragma once
// The Qt side of the hidden controller: posts its messages to the event
// loop (through the program's host), ends the loop when a close is granted,
// raises, restores and minimises the windows, runs its timers and hands
// exceptions that reach the event loop to the installed handler.
#include <QApplication>
#include <QTimer>

#include "platform/qtui/program_host.h"
#include <memory>

#include "quorvane/ui/classic_form.h"
#include "quorvane/ui/qt_tray.h"
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

// A controller timer on a QTimer.
class TQtTimer : public TTimerPort {
  public:
    explicit TQtTimer(std::string name);
    std::string Name() const override { return name_; }
    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return timer_.isActive(); }
    void SetInterval(int milliseconds) override;
    int Interval() const override { return timer_.interval(); }
    // Milliseconds to the next tick (-1 when stopped).
    int RemainingTime() const { return timer_.remainingTime(); }

  private:
    std::string name_;
    QTimer timer_;
};

class TQtMainFormHost : public TMainFormHost {
  public:
    // Posting and pending events go through the program's host.
    explicit TQtMainFormHost(platform::qtui::QtProgramHost& program) : program_(program) {}
    void Post(std::function<void()> fn) override;
    void CloseGranted() override;
    void BringApplicationToFront() override;
    bool ApplicationShown() const override;
    TTimerPort& CheckMailTimer() override { return checkMailTimer_; }
    TTimerPort& CloseTimer() override { return closeTimer_; }
    TTimerPort& UpdateStatusBarTimer() override { return updateStatusBarTimer_; }
    // Runs the events waiting now, once.
    void ProcessPendingEvents() override;
    // Raises and activates the shown top-level windows.
    void ForceForeground() override;
    // Every top-level window that is shown or minimised comes back in its
    // normal state.
    void RestoreApplication() override;
    void MinimizeApplication() override;
    TExceptionHandler SetExceptionHandler(TExceptionHandler handler) override;
    // The tray the main window goes into (not owned; none: no tray).
    void SetTrayNotice(TQtTrayNotice* tray) { tray_ = tray; }
    // The main window, owned here.
    TAbstractQuorvaneUIForm* CreateVisibleWindow(TMainForm& controller) override;
    void ShowVisibleWindow(bool minimized) override;
    TQuorvaneClassicForm* MainWindow() const { return window_.get(); }
    // Frees the main window; the controller must have let it go first.
    void DestroyVisibleWindow() { window_.reset(); }
    // An exception reached the event loop from an event of an object of the
    // class named: the installed handler gets it, or (none) the standard
    // box shows its message.
    void ReportException(const std::string& senderClass, const std::exception& error);

  private:
    platform::qtui::QtProgramHost& program_;
    TExceptionHandler exceptionHandler_;
    TQtTimer checkMailTimer_{"CheckMailTimer"};
    TQtTimer closeTimer_{"CloseTimer"};
    TQtTimer updateStatusBarTimer_{"UpdateStatusBarTimer"};
    std::unique_ptr<TQuorvaneClassicForm> window_;
    TQtTrayNotice* tray_ = nullptr;
};

// The program's application object: an exception that an event raises is
// caught where the event is delivered and reported to the host (when one is
// set) instead of ending the program.
class TQtApplication : public QApplication {
  public:
    TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    void SetHost(TQtMainFormHost* host) { host_ = host; }
    bool notify(QObject* receiver, QEvent* event) override;

  private:
    TQtMainFormHost* host_ = nullptr;
};

}  // namespace quorvane
