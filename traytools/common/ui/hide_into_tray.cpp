/*
 * Chooses between hiding and minimising afresh at each call, from the tray's current state.
 */
#include <QWidget>

#include "traytools/common/ui/qt_tray.h"

namespace traytools {

void HideIntoTray(QWidget& window, int iconNumber) {
    if (CanHideIntoTray(iconNumber))
        window.hide();
    else
        window.showMinimized();
}

}  // namespace traytools
