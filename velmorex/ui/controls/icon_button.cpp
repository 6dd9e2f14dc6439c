/*
 * Builds a push button's faces as 256-colour bitmaps and paints them by state on top of Qt's own
 * button behaviour. SetShade fills one noise bitmap and derives the disabled, hover and pressed
 * faces from copies of it; paintEvent then picks a face and lays icon, edge and caption over it.
 * The mouse handlers keep hover_ and pressed_ for the look, while Qt's isDown() decides when the
 * button shows pushed. SetIcon and SetShade measure the button as it is, so they belong after it
 * has its size.
 */
#include "velmorex/ui/controls/icon_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "velmorex/ui/controls/edges.h"
#include "velmorex/ui/controls/resources.h"
#include "velmorex/ui/controls/system_colours.h"

namespace velmorex::controls {
namespace {

constexpr int kRampEntries = 256;
constexpr int kNoiseRange = 32768;  // the values 0 to 32767 the noise formula was made for
constexpr int kFaceBits = 8;

uint32_t rgbOf(const QColor& c) { return (uint32_t(c.red()) << 16) | (uint32_t(c.green()) << 8) | uint32_t(c.blue()); }

int channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

void setRamp(CPackedDib& dib, uint32_t lo, uint32_t face, uint32_t hi) {
    for (int k = 0; k < kRampEntries; ++k) {
        const uint32_t e = CIconButton::RampEntry(k, lo, face, hi);
        dib.SetPaletteEntry(k, uint8_t(e >> 16), uint8_t(e >> 8), uint8_t(e));
    }
}

}  // namespace

CIconButton::CIconButton(QWidget* parent) : CIconButton(QString(), parent) {}

CIconButton::CIconButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    textColour_ = SystemColour(SysColour::BtnText);
    // Lets mouseMoveEvent run with no button held, which is how hover returns after a press has
    // ended it.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

uint32_t CIconButton::RampEntry(int k, uint32_t lo, uint32_t face, uint32_t hi) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        int c;
        // Two straight runs meet near the face colour. With lo 128 and face 192, k = 64 gives (64
        // * 128 + 64 * 192) / 128 = 160; k = 0 is exactly lo and k = 255 exactly hi, since its
        // weights are 0 and 128.
        if (k < 128)
            c = ((128 - k) * channel(lo, shift) + k * channel(face, shift)) / 128;
        else
            c = ((255 - k) * channel(face, shift) + (k - 127) * channel(hi, shift)) / 128;
        out |= uint32_t(c & 0xFF) << shift;
    }
    return out;
}

int CIconButton::NoiseStep(int granularity) {
    const int g = granularity & 0xFF;
    // For g = 8 the step is 32767 / 16 = 2047, so a random value up to 32767 divides to 0 to 16
    // and the pixels in SetShade run from 120 to 136, around the face colour near 128. The max
    // keeps g = 0 from dividing by zero.
    return 32767 / std::max(1, 2 * g);
}

void CIconButton::SetIcon(int iconId, int alignment) {
    const QPixmap pixmap = ResourcePixmap(iconId);
    if (pixmap.isNull()) return;
    SetIcon(pixmap, alignment);
}

void CIconButton::SetIcon(const QPixmap& icon, int alignment) {
    if (icon.isNull()) return;
    icon_ = icon;
    iconAlign_ = (alignment == kIconLeft || alignment == kIconRight) ? alignment : kIconAbove;
    placeIcon(iconAlign_);
    update();
}

void CIconButton::placeIcon(int alignment) {
    const int w = width(), h = height();
    const QSize size = (icon_.deviceIndependentSize()).toSize();
    const int iw = size.width(), ih = size.height();
    int left, top;
    if (alignment == kIconLeft) {
        left = kFocusMargin;
        top = std::max(0, h / 2 - ih / 2);
    } else if (alignment == kIconRight) {
        left = w - iw - kFocusMargin;
        top = std::max(0, h / 2 - ih / 2);
    } else {
        left = std::max(0, w / 2 - iw / 2);
        // The icon's foot stands on the middle line, leaving the lower half to the caption: height
        // 60 and icon 20 give top 10, and paintEvent starts the caption at 30.
        top = std::max(0, h / 2 - ih);
    }
    iconBox_ = QRect(left, top, iw, ih);
}

void CIconButton::SetShade(int granularity, int highlightPercent, int colouringPercent, uint32_t colouringRgb,
                           platform::ports::RandomSource& random) {
    const int w = width(), h = height(), m = kFocusMargin;
    // The length fits between the two vertical lines: at width 80 they stand at columns 4 and 76,
    // and 71 pixels fill 5 to 75. The lower bound of 1 keeps a tiny button from asking for an
    // empty bitmap.
    hLine_.Create(std::max(1, w - 2 * m - 1), 1, kFaceBits);
    vLine_.Create(1, std::max(1, h - 2 * m), kFaceBits);
    normalFace_.Create(w, h, kFaceBits);

    const uint32_t hi = rgbOf(SystemColour(SysColour::BtnHighlight));
    const uint32_t face = rgbOf(SystemColour(SysColour::BtnFace));
    const uint32_t lo = rgbOf(SystemColour(SysColour::BtnShadow));
    for (CPackedDib* dib : {&normalFace_, &hLine_, &vLine_}) setRamp(*dib, lo, face, hi);
    // Tints the face only; the focus lines keep the plain ramp, where index 0 is shadow and 255
    // highlight.
    normalFace_.BlendPalette(colouringRgb, colouringPercent);

    // Dotted focus lines of shadow and highlight; the vertical one counted
    // from the bottom row, which is stored first.
    if (uint8_t* bits = hLine_.GetBits())
        for (int i = 0; i < hLine_.GetWidth(); ++i) bits[i] = (i % 2) ? 255 : 0;
    if (uint8_t* bits = vLine_.GetBits())
        for (int i = 0; i < vLine_.GetHeight(); ++i) bits[size_t(i) * vLine_.GetLineWidth()] = (i % 2) ? 255 : 0;

    if (uint8_t* bits = normalFace_.GetBits()) {
        const int g = granularity & 0xFF;
        const int step = NoiseStep(granularity);
        for (int row = 0; row < h; ++row) {
            uint8_t* line = bits + size_t(row) * normalFace_.GetLineWidth();
            for (int col = 0; col < w; ++col)
                line[col] = uint8_t(128 - g + int(random.below(kNoiseRange)) / step);
        }
    }
    // The order matters: the disabled face is taken before the highlight is blended in, the
    // pressed face after it, so a pushed button keeps the lighter hover colours. All four share
    // one noise pattern.
    disabledFace_.CopyFrom(normalFace_);
    hoverFace_.CopyFrom(normalFace_);
    hoverFace_.BlendPalette(hi, highlightPercent);
    pressedFace_.CopyFrom(hoverFace_);
    update();
}

void CIconButton::SetTooltipText(const QString& text) { setToolTip(text); }

void CIconButton::SetTextAlign(int alignment) {
    textAlign_ = alignment == kIconLeft ? Qt::AlignLeft : alignment == kIconRight ? Qt::AlignRight : Qt::AlignHCenter;
    update();
}

void CIconButton::SetFlat(int flat) {
    flat_ = flat != 0;
    update();
}

void CIconButton::drawFace(QPainter& p, const CPackedDib& face, int x, int y) {
    if (!face.Draw(&p, x, y)) p.fillRect(rect(), SystemColour(SysColour::BtnFace));
}

void CIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int m = kFocusMargin;
    QRect r = rect();
    // The caption's rectangle, in edges (right and bottom exclusive).
    int tLeft = r.left() + m + 2, tRight = r.left() + r.width() - m - 2, tTop = r.top(),
        tBottom = r.top() + r.height();
    // A left icon 32 wide in a button 100 wide moves the caption's left edge from 6 to 38, with
    // the right one at 94.
    if (!icon_.isNull()) {
        if (iconAlign_ == kIconLeft)
            tLeft += iconBox_.width();
        else if (iconAlign_ == kIconRight)
            tRight -= iconBox_.width();
        else {
            tTop = r.top() + iconBox_.top() + iconBox_.height();
            tBottom -= m + 1;
        }
    }
    QRect t(tLeft, tTop, std::max(0, tRight - tLeft), std::max(0, tBottom - tTop));
    const int flags = int(textAlign_) | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    p.setFont(font());

    // A disabled button ends here, with no hover, default ring or focus lines. Its grey caption
    // sits one pixel up and left of the highlight copy, which keeps the plain place.
    if (!isEnabled()) {
        drawFace(p, disabledFace_, 0, 0);
        if (!icon_.isNull()) DrawDisabledPixmap(p, iconBox_, icon_);
        if (!flat_) DrawEdge(p, r, Edge::Raised);
        p.setPen(SystemColour(SysColour::BtnHighlight));
        p.drawText(t, flags, text());
        p.setPen(SystemColour(SysColour::GrayText));
        p.drawText(t.translated(-1, -1), flags, text());
        return;
    }

    if (isDown()) {
        // Shifted one pixel like the icon and caption, to look pushed in; the edge drawn
        // afterwards covers the row and column this leaves open.
        drawFace(p, pressedFace_, 1, 1);
        if (!icon_.isNull()) p.drawPixmap(iconBox_.translated(1, 1), icon_);
        t.translate(1, 1);
        if (flat_)
            Draw3dRect(p, r, SystemColour(SysColour::BtnShadow), SystemColour(SysColour::BtnHighlight));
        else
            DrawEdge(p, r, Edge::Sunken);
    } else {
        if (hover_ && hoverFace_.IsValid())
            drawFace(p, hoverFace_, 0, 0);
        else
            drawFace(p, normalFace_, 0, 0);
        if (!icon_.isNull()) p.drawPixmap(iconBox_, icon_);
        if (hover_ || !flat_) {
            if (isDefault()) {
                DrawEdge(p, r, Edge::Sunken);
                r.adjust(1, 1, -1, -1);
                DrawEdge(p, r, Edge::Raised);
            } else if (flat_) {
                Draw3dRect(p, r, SystemColour(SysColour::BtnHighlight), SystemColour(SysColour::BtnShadow));
            } else {
                DrawEdge(p, r, Edge::Raised);
            }
        }
    }

    if (hasFocus()) {
        // The focus lines along the rectangle shrunk by the margin.
        const int left = r.left() + m, top = r.top() + m;
        const int right = r.left() + r.width() - m, bottom = r.top() + r.height() - m;
        if (hLine_.IsValid()) {
            hLine_.Draw(&p, left + 1, top);
            hLine_.Draw(&p, left + 1, bottom);
        }
        if (vLine_.IsValid()) {
            vLine_.Draw(&p, left, top + 1);
            vLine_.Draw(&p, right, top + 1);
        }
    }
    p.setPen(textColour_);
    p.drawText(t, flags, text());
}

void CIconButton::enterEvent(QEnterEvent* event) {
    if (!pressed_ && !hover_) {
        hover_ = true;
        update();
    }
    QPushButton::enterEvent(event);
}

void CIconButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void CIconButton::mouseMoveEvent(QMouseEvent* event) {
    // Moves keep coming from outside while a button is held, so the position is tested before
    // hover is turned on.
    if (!pressed_ && !hover_ && rect().contains(event->position().toPoint())) {
        hover_ = true;
        update();
    }
    QPushButton::mouseMoveEvent(event);
}

void CIconButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        hover_ = false;
        pressed_ = true;
    }
    QPushButton::mousePressEvent(event);
}

void CIconButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = false;
    QPushButton::mouseReleaseEvent(event);
}

void CIconButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click acts as a second press.
    mousePressEvent(event);
}

void CIconButton::focusOutEvent(QFocusEvent* event) {
    // Qt clicks on release only if the button is still down, so lifting it here also cancels the
    // click.
    if (pressed_) {
        pressed_ = false;
        setDown(false);
    }
    QPushButton::focusOutEvent(event);
}

}  // namespace velmorex::controls
