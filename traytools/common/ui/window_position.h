#pragma once
// The main window's position kept in twips (as the settings hold it) for a
// window measured in pixels, and the autostart check box as a real box.
#include <QCheckBox>

#include "traytools/common/settings.h"

class QWidget;

namespace traytools {

int32_t PixelsToTwips(int pixels);
// Rounded to the nearest pixel.
int TwipsToPixels(int32_t twips);

// The window's place and size, and the primary screen's size, in twips.
FormPlacement PlacementInTwips(const QWidget& window);
ScreenArea ScreenInTwips();

// Stores the window's top and left ("_Top", "_Left").
void SaveWindowPosition(const QWidget& window);
// Moves the window to its stored place when that lies on the screen, else
// centres it.
void RestoreWindowPosition(QWidget& window);
void CenterWindow(QWidget& window);

// The autostart box: its tag arms it, and each change of its state runs
// AutostartCheckBoxClick. Call InitAutostartCheckBox once while the window
// loads.
class QtAutostartCheckBox : public QCheckBox, public AutostartCheckBox {
  public:
    explicit QtAutostartCheckBox(const QString& text, QWidget* parent = nullptr);
    bool isChecked() const override { return QCheckBox::isChecked(); }
    void setChecked(bool checked) override { QCheckBox::setChecked(checked); }
    std::string tag() const override { return tag_; }
    void setTag(const std::string& tag) override { tag_ = tag; }

  private:
    std::string tag_;
};

}  // namespace traytools
