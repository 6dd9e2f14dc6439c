#pragma once
// A status line: shows its text in at most a fixed number of lines, each
// elided with "…" at the label's width, and never asks its window for more
// room than those lines need, however long the text (server replies reach
// it). text() keeps the whole text; a click is reported like a picture's.
#include "traytools/common/ui/logo_images.h"

namespace traytools {

class StatusLabel : public ClickableImage {
  public:
    explicit StatusLabel(int lines, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as drawn: its first lines, each elided to `width` pixels.
    QStringList shownLines(int width) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int lines_;
};

}  // namespace traytools
