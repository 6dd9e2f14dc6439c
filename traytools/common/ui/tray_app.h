#pragma once
// The start-up the three tray programs share: the product name and version
// for the shared modules, the Qt application (which does not quit when its
// last window closes: the programs live in the tray), the program host with
// the UI invoker and the message boxes (captioned with the product name and
// owned by the main window), the input box, beep, clipboard and the tray.
// No Part asks the tray programs to close on a signal: the host is not
// asked to.
#include <QApplication>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "platform/qtui/program_host.h"
#include "traytools/common/app.h"
#include "traytools/common/ui/qt_desktop.h"
#include "traytools/common/ui/qt_tray.h"

// Each program's build target names its version once (traytools_program in
// CMake); this is it.
#if defined(TRAYTOOLS_VERSION_MAJOR)
#define TRAYTOOLS_BUILD_VERSION                                              \
    (traytools::AppVersion{TRAYTOOLS_VERSION_MAJOR, TRAYTOOLS_VERSION_MINOR, \
                           TRAYTOOLS_VERSION_REVISION})
#endif

namespace traytools {

// The tray programs' boxes: captioned with the product name unless the
// request names a caption, and owned by the main window (`mainWindow`),
// whatever the request asks.
platform::qtui::QtMessageBoxSettings TrayBoxSettings(const std::string& productName,
                                                     std::function<QWidget*()> mainWindow);

class TrayApplication {
  public:
    TrayApplication(int& argc, char** argv, const std::string& productName, AppVersion version);
    ~TrayApplication();
    TrayApplication(const TrayApplication&) = delete;
    TrayApplication& operator=(const TrayApplication&) = delete;

    QApplication& app() { return *app_; }
    platform::threads::QtUiInvoker& invoker() { return host_->invoker(); }
    QtDesktop& desktop() { return *desktop_; }
    QtTray& tray() { return *tray_; }

    // The owner of every box and input box from now on.
    void setMainWindow(QWidget* window);
    int exec();

  private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<platform::qtui::QtProgramHost> host_;
    std::unique_ptr<QtDesktop> desktop_;
    std::unique_ptr<QtTray> tray_;
    QPointer<QWidget> mainWindow_;
};

}  // namespace traytools
