#include "traytools/common/ui/tray_app.h"

#include <QIcon>

namespace traytools {

TrayApplication::TrayApplication(int& argc, char** argv, const std::string& productName,
                                 AppVersion version) {
    SetAppIdentity(productName, version);
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromStdString(productName));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/traytools/tray_icon.png")));
    invoker_ = std::make_unique<platform::threads::QtUiInvoker>();
    desktop_ = std::make_unique<QtDesktop>(invoker_.get());
    desktop_->install();
    tray_ = std::make_unique<QtTray>();
    SetTrayPort(tray_.get());
}

TrayApplication::~TrayApplication() {
    SetTrayPort(nullptr);
    QtDesktop::uninstall();
    invoker_->shutdown();
    tray_.reset();
    desktop_.reset();
    invoker_.reset();
    app_.reset();
}

void TrayApplication::setMainWindow(QWidget* window) {
    desktop_->setOwner(window);
}

int TrayApplication::exec() {
    return QApplication::exec();
}

}  // namespace traytools
