/*
 * Takes and gives back two independent D-Bus inhibitions: a screen-saver cookie from the session
 * bus and a sleep-lock descriptor from the system bus. The stored cookie and descriptor are
 * themselves the state, so asking again for what already holds makes no call. A failed request
 * leaves them empty, and a later request tries again.
 */
#include "brislex/ui/inhibitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include "brislex/document/log.h"

namespace brislex::ui {

DBusInhibitor::~DBusInhibitor() {
    keepAwake(false);
    setScreenSaverActive(true);
}

void DBusInhibitor::logOnce(const std::string& what) {
    // One flag serves both buses, so after the first failure of either kind later ones are not
    // logged.
    if (!logged_) LogLine("inhibitor: " + what);
    logged_ = true;
}

void DBusInhibitor::setScreenSaverActive(bool active) {
    // A held cookie means the saver is off: with cookie 7 stored, false returns here and true goes
    // on to release it.
    if (active == !cookie_) return;  // already as asked
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logOnce("no session bus; the screen saver stays as it is");
        return;
    }
    QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                         bus);
    if (!active && !cookie_) {
        QDBusReply<uint> reply = saver.call("Inhibit", QString("Brisling"), QString("Writing a disc"));
        if (reply.isValid())
            cookie_ = reply.value();
        else
            logOnce("the screen saver cannot be held off: " + reply.error().message().toStdString());
    } else if (active && cookie_) {
        saver.call("UnInhibit", uint(*cookie_));
        cookie_.reset();
    }
}

void DBusInhibitor::keepAwake(bool awake) {
    if (!awake) {
        sleepLock_ = QDBusUnixFileDescriptor();  // closing the descriptor releases the lock
        return;
    }
    // One lock is enough; asking again while it is held makes no second call.
    if (sleepLock_.isValid()) return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        logOnce("no system bus; the system may sleep while a disc is written");
        return;
    }
    QDBusInterface login("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", bus);
    QDBusReply<QDBusUnixFileDescriptor> reply =
        login.call("Inhibit", QString("sleep"), QString("Brisling"), QString("Writing a disc"), QString("block"));
    if (reply.isValid())
        sleepLock_ = reply.value();
    else
        logOnce("the system cannot be kept awake: " + reply.error().message().toStdString());
}

}  // namespace brislex::ui
