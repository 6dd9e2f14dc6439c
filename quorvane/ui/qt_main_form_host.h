#pragma once
// The Qt side of the hidden controller: posts its messages to the event
// loop, ends the loop when a close is granted, raises the windows, runs its
// timers.
#include <QTimer>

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
    void Post(std::function<void()> fn) override;
    void CloseGranted() override;
    void BringApplicationToFront() override;
    bool ApplicationShown() const override;
    TTimerPort& CheckMailTimer() override { return checkMailTimer_; }
    TTimerPort& CloseTimer() override { return closeTimer_; }
    TTimerPort& UpdateStatusBarTimer() override { return updateStatusBarTimer_; }

  private:
    TQtTimer checkMailTimer_{"CheckMailTimer"};
    TQtTimer closeTimer_{"CloseTimer"};
    TQtTimer updateStatusBarTimer_{"UpdateStatusBarTimer"};
};

// Turns SIGTERM, SIGINT and SIGHUP into a close request on the event
// loop. Install once, after the application object exists.
void InstallCloseOnSignals(std::function<void()> onSignal);

}  // namespace quorvane
