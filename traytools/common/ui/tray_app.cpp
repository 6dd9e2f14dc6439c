/*
 * Builds the application, host, desktop and tray in the order they depend on each other and
 * registers them with the global ports of the shared modules. The host asks for the main window
 * through a lambda, so setMainWindow can follow later. The destructor first takes the tray and
 * desktop out of their ports, then destroys the objects in reverse order, with the QApplication
 * last.
 */
#include "traytools/common/ui/tray_app.h"

#include <QIcon>

namespace traytools {

platform::qtui::QtMessageBoxSettings TrayBoxSettings(const std::string& productName,
                                                     std::function<QWidget*()> mainWindow) {
    return {.caption = productName,
            .mainWindow = std::move(mainWindow),
            .mainWindowOwnsEveryBox = true};
}

TrayApplication::TrayApplication(int& argc, char** argv, const std::string& productName,
                                 AppVersion version) {
    SetAppIdentity(productName, version);
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromStdString(productName));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/traytools/tray_icon.png")));
    host_ = std::make_unique<platform::qtui::QtProgramHost>(
        SetMessageBoxPort, TrayBoxSettings(productName, [this] { return mainWindow_.data(); }));
    desktop_ = std::make_unique<QtDesktop>(&host_->invoker());
    desktop_->install();
    tray_ = std::make_unique<QtTray>(TrayFallbackIcon());
    SetTrayPort(tray_.get());
}

TrayApplication::~TrayApplication() {
    SetTrayPort(nullptr);
    QtDesktop::uninstall();
    host_->shutdown();
    tray_.reset();
    desktop_.reset();
    host_.reset();
    app_.reset();
}

void TrayApplication::setMainWindow(QWidget* window) {
    // The QPointer turns null when the window is destroyed, so the lambda hands out no dangling
    // owner.
    mainWindow_ = window;
    desktop_->setOwner(window);
}

int TrayApplication::exec() {
    return QApplication::exec();
}

}  // namespace traytools
