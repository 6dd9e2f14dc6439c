#pragma once
// The tray of the desktop's notification area on QSystemTrayIcon, for every
// program's window library.
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <map>

#include "platform/ports/tray.h"

namespace platform::qtui {

// One QSystemTrayIcon per icon number. While hooked, Trigger reaches
// TrayLeftButtonDown, DoubleClick TrayLeftDoubleClick and Context
// TrayRightButtonDown; other reasons change nothing. Qt reports no release,
// so TrayRightButtonUp is never called. No context menu is set on an icon
// (some tray hosts would then keep the right click to themselves).
class QtTray : public QObject, public platform::ports::TrayPort {
  public:
    // `fallbackIcon`: the picture shown for an icon name that names none.
    explicit QtTray(QString fallbackIcon);
    ~QtTray() override;

    bool available() const override;
    void add(int iconNumber, const std::string& icon, const std::string& tip) override;
    void modify(int iconNumber, const std::string& icon, const std::string& tip) override;
    void remove(int iconNumber) override;
    bool hasIcon(int iconNumber) const override;
    void hook(platform::ports::TrayHandlers* handlers) override;

    // The icon behind a number (null when there is none), for tests.
    QSystemTrayIcon* icon(int iconNumber) const;

  private:
    struct Shown {
        QSystemTrayIcon* icon = nullptr;
        QMetaObject::Connection connection;
    };
    QIcon iconOf(const std::string& name) const;
    void connectIcon(int iconNumber, Shown& shown);
    void activated(int iconNumber, QSystemTrayIcon::ActivationReason reason);

    QString fallbackIcon_;
    std::map<int, Shown> icons_;
    platform::ports::TrayHandlers* handlers_ = nullptr;
};

}  // namespace platform::qtui
