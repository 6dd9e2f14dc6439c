/*
 * Brings outside work onto the Qt event loop by queued calls on a receiver object, by the invoker,
 * and by a pipe for signals. A signal's handler writes one byte, the loop's notifier wakes on it,
 * empties the pipe and makes the callback. The pipe, the saved actions and the owner pointer
 * belong to the whole process, so one host holds them at a time and only that host gives them
 * back.
 */
#include "platform/qtui/program_host.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <iterator>

namespace platform::qtui {
namespace {

constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The signal hook of the process: the handler only writes a byte into the
// pipe, whose reading end the owning host watches on its event loop.
int g_signalPipe[2] = {-1, -1};
struct sigaction g_previousActions[std::size(kCloseSignals)];
const QtProgramHost* g_signalOwner = nullptr;

// Runs in signal context, where only async-signal-safe calls such as write are allowed. The
// interrupted code may be about to read errno, so it is put back.
void onCloseSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void closeSignalPipe() {
    for (int& fd : g_signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace

QtProgramHost::QtProgramHost(BoxInstaller installBoxes, QtMessageBoxSettings boxSettings)
    : installBoxes_(std::move(installBoxes)),
      invoker_(std::make_unique<platform::threads::QtUiInvoker>()),
      boxes_(std::make_unique<QtMessageBoxes>(*invoker_, std::move(boxSettings))),
      receiver_(std::make_unique<QObject>()) {
    // Comes last because the installer is handed the finished boxes.
    if (installBoxes_) installBoxes_(boxes_.get());
}

QtProgramHost::~QtProgramHost() {
    shutdown();
    releaseSignals();
}

void QtProgramHost::post(std::function<void()> fn) {
    // Queued even when called on the user-interface thread, so `fn` never runs inside post;
    // destroying the receiver discards what is still pending for it.
    QMetaObject::invokeMethod(receiver_.get(), std::move(fn), Qt::QueuedConnection);
}

void QtProgramHost::processPendingEvents() {
    QCoreApplication::processEvents();
}

bool QtProgramHost::closeOnSignals(std::function<void()> onSignal) {
    if (g_signalOwner) return false;
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the draining loop
    // ends when the pipe is empty.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    signalNotifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, signalNotifier_.get(),
                     [onSignal = std::move(onSignal)] {
                         char buf[16];
                         // Emptied before the callback, so three signals in a row make one call,
                         // while one arriving during the callback wakes the notifier again.
                         while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
                         }
                         onSignal();
                     });
    struct sigaction action {};
    action.sa_handler = onCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed only now that the pipe and notifier exist, so the first signal already has
    // somewhere to write.
    for (size_t i = 0; i < std::size(kCloseSignals); ++i)
        ::sigaction(kCloseSignals[i], &action, &g_previousActions[i]);
    g_signalOwner = this;
    return true;
}

void QtProgramHost::releaseSignals() {
    if (g_signalOwner != this) return;
    // The old actions return before the pipe closes; otherwise a signal in between would write to
    // a closed descriptor.
    for (size_t i = 0; i < std::size(kCloseSignals); ++i)
        ::sigaction(kCloseSignals[i], &g_previousActions[i], nullptr);
    signalNotifier_.reset();
    closeSignalPipe();
    g_signalOwner = nullptr;
}

void QtProgramHost::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    invoker_->shutdown();
    if (installBoxes_) installBoxes_(nullptr);
}

}  // namespace platform::qtui
