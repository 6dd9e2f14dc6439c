/*
 * Draws into an off-screen image and copies that image to the widget when Qt asks for a repaint.
 * The drawing calls change only the image; flush requests a repaint and marks it as the canvas's
 * own, so that onPainted runs only for unmarked ones.
 */
#include "brislex/ui/paint_canvas.h"

#include <QPainter>

namespace brislex::ui {

// Red sits in the low byte: 0x0080FF gives red 255, green 128, blue 0.
QColor QColorOfColorRef(uint32_t colorRef) {
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

namespace {

QRect qRectOf(const SurfaceRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

PaintCanvas::PaintCanvas(int width, int height, QWidget* parent)
    : QWidget(parent), image_(width, height, QImage::Format_RGB32) {
    image_.fill(Qt::black);
    setFixedSize(width, height);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintCanvas::fillRect(const SurfaceRect& rect, uint32_t colour) {
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    QPainter p(&image_);
    p.fillRect(qRectOf(rect), QColorOfColorRef(colour));
}

void PaintCanvas::frameRect(const SurfaceRect& r, uint32_t colour) {
    if (r.Width() <= 0 || r.Height() <= 0) return;
    QPainter p(&image_);
    const QColor c = QColorOfColorRef(colour);
    p.fillRect(QRect(r.left, r.top, r.Width(), 1), c);
    p.fillRect(QRect(r.left, r.bottom - 1, r.Width(), 1), c);
    p.fillRect(QRect(r.left, r.top, 1, r.Height()), c);
    // Right and bottom are exclusive: with left 10 and right 20 this column is x = 19.
    p.fillRect(QRect(r.right - 1, r.top, 1, r.Height()), c);
}

void PaintCanvas::drawLine(int x1, int y1, int x2, int y2, int penWidth, uint32_t colour) {
    QPainter p(&image_);
    p.setPen(QPen(QColorOfColorRef(colour), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(x1, y1, x2, y2);
}

void PaintCanvas::flush() {
    selfUpdate_ = true;
    update();
}

void PaintCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
    const bool reported = !selfUpdate_;
    // Cleared before the callback, so a flush made inside it keeps its mark.
    selfUpdate_ = false;
    if (reported && onPainted) onPainted();
}

}  // namespace brislex::ui
