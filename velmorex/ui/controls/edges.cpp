/*
 * Paints the edges and the disabled look of controls straight onto a caller's painter, with no
 * state kept between calls. DrawEdge looks the system colours up afresh and builds an edge from
 * one or two one-pixel rings, the second on a rectangle stepped in from the first. Draw3dRect is
 * one such ring in the caller's own colours. Disabled text and pixmaps are painted twice, a light
 * copy one pixel right and down and then the darker one over it.
 */
#include "velmorex/ui/controls/edges.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>

#include "velmorex/ui/controls/system_colours.h"

namespace velmorex::controls {
namespace {

// One ring of an edge: top and left in one colour, bottom and right in the
// other, on the sides asked.
void ring(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight, int sides) {
    // Stepping in can use up a small rectangle: one 2 pixels wide leaves 0 for the second ring,
    // which then paints nothing.
    if (r.width() <= 0 || r.height() <= 0) return;
    p.save();
    p.setPen(Qt::NoPen);
    if (sides & EdgeTop) p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    if (sides & EdgeLeft) p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    // Painted after the top and left strips, so the corners at top right and bottom left, which
    // both colours claim, end in bottomRight.
    if (sides & EdgeBottom) p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    if (sides & EdgeRight) p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    p.restore();
}

QRect inner(const QRect& r, int sides) {
    // Only a drawn side moves in, so with EdgeTop alone the second ring still spans the full
    // width, one row lower.
    return r.adjusted(sides & EdgeLeft ? 1 : 0, sides & EdgeTop ? 1 : 0, sides & EdgeRight ? -1 : 0,
                      sides & EdgeBottom ? -1 : 0);
}

}  // namespace

void DrawEdge(QPainter& p, const QRect& r, Edge edge, int sides) {
    const QColor light = SystemColour(SysColour::BtnHighlight);
    const QColor light3d = SystemColour(SysColour::Light3D);
    const QColor shadow = SystemColour(SysColour::BtnShadow);
    const QColor dark = SystemColour(SysColour::DkShadow3D);
    switch (edge) {
        case Edge::Raised:
            ring(p, r, light3d, dark, sides);
            ring(p, inner(r, sides), light, shadow, sides);
            break;
        case Edge::Sunken:
            ring(p, r, shadow, light, sides);
            ring(p, inner(r, sides), dark, light3d, sides);
            break;
        case Edge::Etched:
            ring(p, r, shadow, light, sides);
            ring(p, inner(r, sides), light, shadow, sides);
            break;
        case Edge::RaisedInner: ring(p, r, light, shadow, sides); break;
        case Edge::SunkenOuter: ring(p, r, shadow, light, sides); break;
    }
}

void Draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    ring(p, r, topLeft, bottomRight, EdgeAll);
}

void DrawDisabledText(QPainter& p, const QRect& r, int flags, const QString& text) {
    p.save();
    p.setPen(SystemColour(SysColour::BtnHighlight));
    p.drawText(r.translated(1, 1), flags, text);
    p.setPen(SystemColour(SysColour::GrayText));
    p.drawText(r, flags, text);
    p.restore();
}

void DrawDisabledPixmap(QPainter& p, const QRect& r, const QPixmap& pixmap) {
    if (pixmap.isNull() || r.isEmpty()) return;
    // Scaled to device pixels: a 16 by 16 rectangle and a ratio of 2 give a 32 by 32 image.
    const QImage scaled = pixmap.toImage().scaled(r.size() * pixmap.devicePixelRatio(), Qt::IgnoreAspectRatio,
                                                  Qt::SmoothTransformation);
    // The silhouette: every pixel that is more than half opaque.
    auto silhouette = [&scaled](const QColor& colour) {
        QImage s(scaled.size(), QImage::Format_ARGB32_Premultiplied);
        s.fill(Qt::transparent);
        for (int y = 0; y < scaled.height(); ++y)
            for (int x = 0; x < scaled.width(); ++x)
                if (qAlpha(scaled.pixel(x, y)) > 127) s.setPixelColor(x, y, colour);
        s.setDevicePixelRatio(scaled.devicePixelRatio());
        return s;
    };
    p.drawImage(r.translated(1, 1), silhouette(SystemColour(SysColour::BtnHighlight)));
    p.drawImage(r, silhouette(SystemColour(SysColour::BtnShadow)));
}

}  // namespace velmorex::controls
