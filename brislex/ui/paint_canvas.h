#pragma once
// A picture control that a core draws into: the drawing goes into an image
// the widget keeps, so it survives being covered; flush() shows it. A paint
// the widget did not cause itself (shown, uncovered) is reported through
// `onPainted`, as a window's paint message would be.
#include <QImage>
#include <QWidget>
#include <functional>

#include "brislex/document/ui_ports.h"

namespace brislex::ui {

class PaintCanvas : public QWidget, public DrawSurface {
  public:
    PaintCanvas(int width, int height, QWidget* parent);

    // DrawSurface.
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    void fillRect(const SurfaceRect& rect, uint32_t colour) override;
    void frameRect(const SurfaceRect& rect, uint32_t colour) override;
    void drawLine(int x1, int y1, int x2, int y2, int penWidth, uint32_t colour) override;
    void flush() override;

    const QImage& Image() const { return image_; }
    std::function<void()> onPainted;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    bool selfUpdate_ = false;
};

// The Qt colour of a 0x00BBGGRR value.
QColor QColorOfColorRef(uint32_t colorRef);

}  // namespace brislex::ui
