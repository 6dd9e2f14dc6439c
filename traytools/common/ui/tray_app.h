#pragma once
// The start-up the three tray programs share: the product name and version
// for the shared modules, the Qt application (which does not quit when its
// last window closes: the programs live in the tray), the UI invoker, the
// Qt boxes and the tray.
#include <QApplication>
#include <memory>
#include <string>

#include "platform/threads/qt_ui_invoker.h"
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

class TrayApplication {
  public:
    TrayApplication(int& argc, char** argv, const std::string& productName, AppVersion version);
    ~TrayApplication();
    TrayApplication(const TrayApplication&) = delete;
    TrayApplication& operator=(const TrayApplication&) = delete;

    QApplication& app() { return *app_; }
    platform::threads::QtUiInvoker& invoker() { return *invoker_; }
    QtDesktop& desktop() { return *desktop_; }
    QtTray& tray() { return *tray_; }

    // The owner of every box from now on.
    void setMainWindow(QWidget* window);
    int exec();

  private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<platform::threads::QtUiInvoker> invoker_;
    std::unique_ptr<QtDesktop> desktop_;
    std::unique_ptr<QtTray> tray_;
};

}  // namespace traytools
