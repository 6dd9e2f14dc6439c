#pragma once
// What the controller needs from the program around it: the Qt program
// implements these, the tests fake them.
#include <exception>
#include <functional>
#include <string>

#include "quorvane/ui/controller/control_enable.h"

namespace quorvane {

class TAbstractQuorvaneUIForm;
class TMainForm;

// One of the controller's timers. The host runs OnTimer on the
// user-interface thread each time the interval passes while it is enabled;
// enabling a stopped timer starts the count (a running one goes on). A
// timer is also an enable target.
class TTimerPort : public TEnableTarget {
  public:
    virtual void SetInterval(int milliseconds) = 0;
    virtual int Interval() const = 0;
    virtual bool Enabled() const = 0;

    std::function<void()> OnTimer;
    // The owner's note on the next firing (the check timer: 1 asks for one
    // check that ignores the exclusion window).
    int Tag = 0;
};

class TMainFormHost {
  public:
    virtual ~TMainFormHost() = default;
    // Runs `fn` on the UI thread once the current event is done (a message
    // the controller or the window posts to itself).
    virtual void Post(std::function<void()> fn) = 0;
    // The close was granted: end the message loop.
    virtual void CloseGranted() = 0;
    // Shows and raises the application's windows.
    virtual void BringApplicationToFront() = 0;
    // Whether a window of the application is shown and not minimised.
    virtual bool ApplicationShown() const = 0;
    // The controller's timers; they live as long as the host.
    virtual TTimerPort& CheckMailTimer() = 0;
    virtual TTimerPort& CloseTimer() = 0;
    virtual TTimerPort& UpdateStatusBarTimer() = 0;

    // Creates the visible main window for the controller once, during its
    // creation; the host owns it. None: the controller runs without one.
    virtual TAbstractQuorvaneUIForm* CreateVisibleWindow(TMainForm& controller) {
        (void)controller;
        return nullptr;
    }
    // Shows the visible window at the end of start-up: minimised, or in the
    // state its placement gave it.
    virtual void ShowVisibleWindow(bool minimized) { (void)minimized; }

    // Lets the pending window events run once.
    virtual void ProcessPendingEvents() {}
    // Brings the application's window to the foreground and activates it.
    virtual void ForceForeground() {}
    virtual void RestoreApplication() {}
    virtual void MinimizeApplication() {}
    // The handler of an exception that reached the event loop, given the
    // class name of the object whose event raised it. Installing one returns
    // the handler it replaces (empty: the standard exception box).
    using TExceptionHandler =
        std::function<void(const std::string& senderClass, const std::exception& error)>;
    virtual TExceptionHandler SetExceptionHandler(TExceptionHandler handler) {
        (void)handler;
        return {};
    }
};

}  // namespace quorvane
