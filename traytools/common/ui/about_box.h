#pragma once
// The About box of the tray programs ("&Info"): program, version and
// description with the maker's notices, a support mail, an update search
// and closing. Ambrel's variant differs only in the update button's text.
#include <QDialog>
#include <map>

#include "traytools/common/about.h"

class QLabel;
class QPushButton;

namespace traytools {

class ClickableImage;

class AboutBox : public QDialog {
  public:
    // Loads the box (caption, text, buttons, position) for the product that
    // SetAppIdentity named, owned by `owner`.
    explicit AboutBox(QWidget* owner);

    // The box moved by the position rule for a screen of this size (pixels).
    void placeOn(ScreenArea screen);

    QLabel* textLabel() const { return text_; }
    // Buttons 0 (mail), 1 (update search) and 3 (close); null otherwise.
    QPushButton* button(int index) const;
    ClickableImage* logo() const { return logo_; }

  private:
    void buttonClicked(int index);

    QLabel* text_;
    ClickableImage* logo_;
    std::map<int, QPushButton*> buttons_;
};

// Shows the box modally.
void ShowAboutBox(QWidget* owner);

}  // namespace traytools
