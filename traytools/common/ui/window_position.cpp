/*
 * Connects widgets measured in pixels with the settings' placement functions, which work in twips.
 * Restoring and centring measure the frame and the primary screen, let those functions choose a
 * place and move the window there. The size is measured but not applied.
 */
#include "traytools/common/ui/window_position.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace traytools {

int32_t PixelsToTwips(int pixels) {
    return static_cast<int32_t>(int64_t{pixels} * TwipsPerPixel);
}

int TwipsToPixels(int32_t twips) {
    // lround goes to the nearest pixel on both sides of zero: 8 twips give 1 and -8 give -1.
    return static_cast<int>(std::lround(static_cast<double>(twips) / TwipsPerPixel));
}

FormPlacement PlacementInTwips(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    return {PixelsToTwips(frame.x()), PixelsToTwips(frame.y()), PixelsToTwips(frame.width()),
            PixelsToTwips(frame.height())};
}

ScreenArea ScreenInTwips() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the area is 0 by 0 instead of a null access.
    const QSize size = screen ? screen->size() : QSize(0, 0);
    return {PixelsToTwips(size.width()), PixelsToTwips(size.height())};
}

void SaveWindowPosition(const QWidget& window) {
    SaveFormPosition(PlacementInTwips(window));
}

namespace {

void moveTo(QWidget& window, const FormPlacement& placement) {
    window.move(TwipsToPixels(placement.left), TwipsToPixels(placement.top));
}

}  // namespace

void RestoreWindowPosition(QWidget& window) {
    moveTo(window, RestoreFormPosition(PlacementInTwips(window), ScreenInTwips()));
}

void CenterWindow(QWidget& window) {
    moveTo(window, CenterForm(PlacementInTwips(window), ScreenInTwips()));
}

QtAutostartCheckBox::QtAutostartCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent) {
    // toggled also fires when code calls setChecked, not just on a click, so the handler has to
    // tell the two apart by the tag.
    connect(this, &QCheckBox::toggled, this, [this] { AutostartCheckBoxClick(*this); });
}

}  // namespace traytools
