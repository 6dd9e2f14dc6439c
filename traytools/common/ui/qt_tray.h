#pragma once
// The tray of the desktop's notification area on QSystemTrayIcon, and the
// one way the tray programs hide their main window.
#include <QObject>
#include <QSystemTrayIcon>
#include <map>

#include "traytools/common/tray.h"

class QWidget;

namespace traytools {

// One QSystemTrayIcon per icon number. While hooked, Trigger reaches
// TrayLeftButtonDown, DoubleClick TrayLeftDoubleClick and Context
// TrayRightButtonDown; other reasons change nothing. Qt reports no release,
// so TrayRightButtonUp is never called. No context menu is set on an icon
// (some tray hosts would then keep the right click to themselves).
class QtTray : public QObject, public TrayPort {
  public:
    QtTray();
    ~QtTray() override;

    bool available() const override;
    void add(int iconNumber, const std::string& icon, const std::string& tip) override;
    void modify(int iconNumber, const std::string& icon, const std::string& tip) override;
    void remove(int iconNumber) override;
    bool hasIcon(int iconNumber) const override;
    void hook(TrayHandlers* handlers) override;

    // The icon behind a number (null when there is none), for tests.
    QSystemTrayIcon* icon(int iconNumber) const;

  private:
    struct Shown {
        QSystemTrayIcon* icon = nullptr;
        QMetaObject::Connection connection;
    };
    void connectIcon(int iconNumber, Shown& shown);
    void activated(int iconNumber, QSystemTrayIcon::ActivationReason reason);

    std::map<int, Shown> icons_;
    TrayHandlers* handlers_ = nullptr;
};

// Hides the window into the tray when the desktop has one and the
// program's icon is in it; otherwise minimises it, so it stays reachable.
// Every hiding of the main window (close box, "Ausblenden", a start with
// "/AUTOSTART", tray clicks) goes through here.
void HideIntoTray(QWidget& window, int iconNumber);

}  // namespace traytools
