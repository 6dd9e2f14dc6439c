/*
 * Keeps one heap-allocated QSystemTrayIcon per number in a map and routes its activations to the
 * hooked handlers. An icon is connected when it is added while handlers are present, or later by
 * hook, so adding and hooking may come in either order. The stored connection lets hook and remove
 * undo exactly that link.
 */
#include "platform/qtui/qt_tray.h"

#include <QIcon>

namespace platform::qtui {

QtTray::QtTray(QString fallbackIcon) : fallbackIcon_(std::move(fallbackIcon)) {}

QIcon QtTray::iconOf(const std::string& name) const {
    QIcon icon(QString::fromStdString(name));
    return icon.isNull() ? QIcon(fallbackIcon_) : icon;
}

QtTray::~QtTray() {
    // The icons are made without a parent, so no other QObject deletes them.
    for (auto& [number, shown] : icons_) delete shown.icon;
}

bool QtTray::available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTray::add(int iconNumber, const std::string& icon, const std::string& tip) {
    // A number already in use is replaced; without this its old icon would leak and stay on show.
    remove(iconNumber);
    Shown& shown = icons_[iconNumber];
    shown.icon = new QSystemTrayIcon(iconOf(icon));
    shown.icon->setToolTip(QString::fromStdString(tip));
    if (handlers_) connectIcon(iconNumber, shown);
    shown.icon->show();
}

void QtTray::modify(int iconNumber, const std::string& icon, const std::string& tip) {
    auto it = icons_.find(iconNumber);
    if (it == icons_.end()) return;  // as the shell ignores a modify of no icon
    it->second.icon->setIcon(iconOf(icon));
    it->second.icon->setToolTip(QString::fromStdString(tip));
}

void QtTray::remove(int iconNumber) {
    auto it = icons_.find(iconNumber);
    if (it == icons_.end()) return;
    QObject::disconnect(it->second.connection);
    it->second.icon->hide();
    // The entry is erased last because `it` still supplies the pointer here.
    delete it->second.icon;
    icons_.erase(it);
}

bool QtTray::hasIcon(int iconNumber) const {
    return icons_.count(iconNumber) > 0;
}

void QtTray::hook(platform::ports::TrayHandlers* handlers) {
    // Old links go first, or hooking twice would deliver each click twice. Disconnecting an icon
    // that was never connected does nothing.
    for (auto& [number, shown] : icons_) QObject::disconnect(shown.connection);
    handlers_ = handlers;
    if (handlers_)
        for (auto& [number, shown] : icons_) connectIcon(number, shown);
}

QSystemTrayIcon* QtTray::icon(int iconNumber) const {
    auto it = icons_.find(iconNumber);
    return it == icons_.end() ? nullptr : it->second.icon;
}

void QtTray::connectIcon(int iconNumber, Shown& shown) {
    shown.connection =
        QObject::connect(shown.icon, &QSystemTrayIcon::activated, this,
                         [this, iconNumber](QSystemTrayIcon::ActivationReason reason) {
                             activated(iconNumber, reason);
                         });
}

void QtTray::activated(int iconNumber, QSystemTrayIcon::ActivationReason reason) {
    if (!handlers_) return;
    // The handlers take a non-const reference; a copy keeps whatever they assign from reaching
    // beyond this call.
    int number = iconNumber;
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            handlers_->TrayLeftButtonDown(number);
            break;
        case QSystemTrayIcon::DoubleClick:
            handlers_->TrayLeftDoubleClick(number);
            break;
        case QSystemTrayIcon::Context:
            handlers_->TrayRightButtonDown(number);
            break;
        default:
            break;  // middle button and the like change nothing
    }
}

}  // namespace platform::qtui
