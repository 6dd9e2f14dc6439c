/*
 * Paints a push button over a stored picture of its parent's background. The first paint takes
 * that picture and later paints reuse it, so the parent isn't rendered again. Each paint works
 * from the back forwards: focus frame, backdrop, border, dotted rectangle, icon, caption. Focus
 * shrinks the face by a pixel on each side, while icon and caption are placed from the full button
 * rectangle and so don't move with focus.
 */
#include "velmorex/ui/controls/backdrop_button.h"

#include <QPainter>

#include "velmorex/ui/controls/edges.h"
#include "velmorex/ui/controls/resources.h"
#include "velmorex/ui/controls/system_colours.h"

namespace velmorex::controls {

CBackdropButton::CBackdropButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    captionColour_ = SystemColour(SysColour::BtnText);
}

void CBackdropButton::SetIcons(int pushedId, int normalId, int width, int height) {
    const QPixmap pushed = ResourcePixmap(pushedId);
    // The two-pixmap overload stores the icons and requests the repaint.
    SetIcons(pushed, normalId == 0 ? pushed : ResourcePixmap(normalId));
    iconWidth_ = width;
    iconHeight_ = height;
}

void CBackdropButton::SetIcons(const QPixmap& pushed, const QPixmap& normal) {
    pushedIcon_ = pushed;
    normalIcon_ = normal;
    update();
}

void CBackdropButton::captureBackdrop() {
    backdrop_ = QPixmap(kBackdropSize);
    // A new QPixmap has undefined content. The fill also covers what the parent doesn't draw: for
    // a 120 x 30 button, everything outside the top-left 120 x 30 pixels keeps the face colour.
    backdrop_.fill(SystemColour(SysColour::BtnFace));
    if (QWidget* parent = parentWidget()) {
        // The parent's own background under the button, without its children.
        const QRect under(pos(), size().boundedTo(kBackdropSize));
        // Leaving out DrawChildren keeps this button and its siblings out of the picture. The
        // region's top-left corner lands at the pixmap's origin.
        parent->render(&backdrop_, QPoint(), QRegion(under), QWidget::DrawWindowBackground);
    }
    captured_ = true;
}

void CBackdropButton::paintEvent(QPaintEvent*) {
    if (!captured_) captureBackdrop();
    const bool pushed = isDown();
    const bool focused = hasFocus();
    const bool disabled = !isEnabled();
    const QRect item = rect();
    QRect r = item;

    QPainter p(this);
    if (focused) {
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        // Qt draws a one-pixel outline one pixel beyond the rectangle's width and height, so both
        // are reduced to stay inside the button.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    p.drawPixmap(r.topLeft(), backdrop_, QRect(QPoint(0, 0), r.size()));
    drawBorder(p, r, pushed);
    if (focused) {
        // The dotted focus rectangle: every other pixel along its edges.
        const QRect f = r.adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
        p.setPen(captionColour_);
        // For an 80 x 24 button, r is 78 x 22 at (1, 1) and f is 72 x 16 at (4, 4), so x runs 4,
        // 6, up to 74.
        for (int x = f.left(); x <= f.right(); x += 2) {
            p.drawPoint(x, f.top());
            p.drawPoint(x, f.bottom());
        }
        for (int y = f.top(); y <= f.bottom(); y += 2) {
            p.drawPoint(f.left(), y);
            p.drawPoint(f.right(), y);
        }
    }

    const QPoint shift = pushed ? QPoint(1, 1) : QPoint(0, 0);
    const QPixmap& icon = pushed ? pushedIcon_ : normalIcon_;
    if (!icon.isNull()) {
        // The device-independent size keeps a high-density pixmap at its logical size.
        const QRect box(item.topLeft() + shift, icon.deviceIndependentSize().toSize());
        if (disabled)
            DrawDisabledPixmap(p, box, icon);
        else
            p.drawPixmap(box, icon);
    }
    if (!text().isEmpty()) {
        const QRect captionRect = item.translated(shift);
        const int flags = Qt::TextSingleLine | Qt::TextShowMnemonic;
        p.setFont(font());
        // Measured with the flags used for drawing, so a mnemonic's '&' is handled alike in both.
        // A 41-pixel caption in an 80-pixel button starts at (80 - 41) / 2 = 19, or 20 while
        // pushed.
        const QRect measured = p.fontMetrics().boundingRect(QRect(), flags, text());
        const QRect at(captionRect.left() + (captionRect.width() - measured.width()) / 2,
                       captionRect.top() + (captionRect.height() - measured.height()) / 2, measured.width(),
                       measured.height());
        if (disabled) {
            DrawDisabledText(p, at, flags, text());
        } else {
            p.setPen(captionColour_);
            p.drawText(at, flags, text());
        }
    }
}

void CBackdropButton::drawBorder(QPainter& p, const QRect& r, bool pushed) const {
    // Edges as right and bottom beyond the face; each polyline ends one pixel
    // before its last point.
    const int L = r.left(), T = r.top(), R = r.left() + r.width(), B = r.top() + r.height();
    // The pushed look is one frame in the shadow colour, without the raised edges below.
    if (pushed) {
        p.setPen(SystemColour(SysColour::BtnShadow));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        return;
    }
    auto polyline = [&p](SysColour colour, std::initializer_list<QPoint> points) {
        p.setPen(SystemColour(colour));
        const QPoint* prev = nullptr;
        for (const QPoint& pt : points) {
            if (prev) p.drawLine(*prev, pt);
            prev = &pt;
        }
    };
    // The order matters where lines share a corner, since drawLine paints both end points and the
    // later colour stays. At (R - 1, T) the dark shadow replaces the highlight, and at (R - 2, T +
    // 1) the shadow replaces the light line.
    polyline(SysColour::BtnHighlight, {{L, B - 1}, {L, T}, {R - 1, T}});
    polyline(SysColour::Light3D, {{L + 1, B - 1}, {L + 1, T + 1}, {R - 1, T + 1}});
    polyline(SysColour::DkShadow3D, {{L, B - 1}, {R - 1, B - 1}, {R - 1, T}});
    polyline(SysColour::BtnShadow, {{L + 1, B - 2}, {R - 2, B - 2}, {R - 2, T + 1}});
}

}  // namespace velmorex::controls
