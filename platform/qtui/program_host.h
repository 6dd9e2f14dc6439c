#pragma once
// The Qt side that every program's `main` shares, made once after its
// QApplication:
//
//     QApplication app(argc, argv);
//     platform::qtui::QtProgramHost host(prog::SetMessageBoxPort, {"Prog"});
//     if (!host.closeOnSignals([&] { window.close(); })) ...;   // when asked
//     ... app.exec() ...
//     host.shutdown();
//
// It owns the user-interface invoker and the program's message boxes, and
// installs the boxes through the program's installer; it posts work to the
// event loop and runs pending events; on request it turns SIGTERM, SIGINT
// and SIGHUP into a call on the event loop.
#include <functional>
#include <memory>

#include "platform/qtui/qt_message_boxes.h"
#include "platform/threads/qt_ui_invoker.h"

class QObject;
class QSocketNotifier;

namespace platform::qtui {

class QtProgramHost {
  public:
    // Puts a box port in place for the program's cores (null: none).
    using BoxInstaller = std::function<void(platform::ports::MessageBoxPort*)>;

    // On the user-interface thread, after the QApplication exists: makes
    // the invoker and the boxes and installs the boxes.
    QtProgramHost(BoxInstaller installBoxes, QtMessageBoxSettings boxSettings);
    // Shuts down (when not yet done) and gives the signals back to what
    // handled them before closeOnSignals.
    ~QtProgramHost();
    QtProgramHost(const QtProgramHost&) = delete;
    QtProgramHost& operator=(const QtProgramHost&) = delete;

    platform::threads::QtUiInvoker& invoker() { return *invoker_; }
    QtMessageBoxes& boxes() { return *boxes_; }

    // Runs `fn` on the user-interface thread once the current event is done.
    // Work still queued when the host goes is dropped.
    void post(std::function<void()> fn);
    // Runs the events waiting now once, the invoker's queued work included.
    void processPendingEvents();

    // From now on SIGTERM, SIGINT and SIGHUP lead to a call of `onSignal` on
    // the event loop (signals that arrive before the loop runs again make
    // one call), until the host goes: after shutdown() they still do, so a
    // signal never cuts short what the program does after its loop. One
    // host of the process at a time; false (nothing changed) when another
    // host has them or the signal pipe cannot be made.
    [[nodiscard]] bool closeOnSignals(std::function<void()> onSignal);

    // Shuts the invoker down, releasing every waiting worker (its box or
    // work answers at once), then uninstalls the boxes. Later calls do
    // nothing.
    void shutdown();

  private:
    void releaseSignals();

    BoxInstaller installBoxes_;
    std::unique_ptr<platform::threads::QtUiInvoker> invoker_;
    std::unique_ptr<QtMessageBoxes> boxes_;
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    bool shutDown_ = false;
};

}  // namespace platform::qtui
