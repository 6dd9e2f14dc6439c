#pragma once
// The two logo pictures of every main window: the maker's and the partner
// magazine's, each opening its web site when clicked.
#include <QLabel>

#include "platform/ports/ports.h"

namespace traytools {

// A picture that reports a click of the left button.
class ClickableImage : public QLabel {
    Q_OBJECT
  public:
    explicit ClickableImage(QWidget* parent = nullptr);

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The maker's logo (Image1) opens the maker's site, the second (Image2)
// the partner's; both get their pictures.
void LinkLogoImages(ClickableImage& image1, ClickableImage& image2);
// Shows the maker's logo once the program file is more than 60 days old;
// otherwise the second logo in its place (same place and size).
void ArrangeLogoImages(
    ClickableImage& image1, ClickableImage& image2,
    const platform::ports::Clock& clock = platform::ports::SystemClock::instance());

}  // namespace traytools
