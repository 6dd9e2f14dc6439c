#pragma once
// The tray programs' tray (the platform's QtTray with their own picture)
// and the one way they hide their main window.
#include <QString>

#include "platform/qtui/qt_tray.h"
#include "traytools/common/tray.h"

class QWidget;

namespace traytools {

using platform::qtui::QtTray;

// The picture of an icon whose name names none.
inline QString TrayFallbackIcon() {
    return QStringLiteral(":/traytools/tray_icon.png");
}

// Hides the window into the tray when the desktop has one and the
// program's icon is in it; otherwise minimises it, so it stays reachable.
// Every hiding of the main window (close box, "Ausblenden", a start with
// "/AUTOSTART", tray clicks) goes through here.
void HideIntoTray(QWidget& window, int iconNumber);

}  // namespace traytools
