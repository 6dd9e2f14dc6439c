/*
 * Draws a one-line caption, shortened to the label's width when an ellipsis type is set, and
 * tracks whether the full caption fits. A caption change, a resize and a paint all lead to
 * UpdateTruncation, which reports only changes of state. The link label adds two looks that it
 * swaps as the mouse enters and leaves, and its click goes through the virtual Click. A flag
 * separates its own font swaps from fonts set by callers, and changeEvent depends on it.
 */
#include "quorvane/ui/link_label.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "quorvane/ui/controller/help_links.h"

namespace quorvane {

namespace {

// The link colours: normal and under the mouse.
const QColor kLinkNormalColor(0x00, 0x00, 0xEE);
const QColor kLinkHoverColor(0x55, 0x55, 0xFF);

Qt::TextElideMode elideMode(TEllipsisType type) {
    switch (type) {
        case TEllipsisType::etEndEllipsis:
            return Qt::ElideRight;
        case TEllipsisType::etPathEllipsis:
            return Qt::ElideMiddle;
        case TEllipsisType::etNone:
            break;
    }
    // With no eliding, the full caption is drawn and whatever passes the label's edge is cut off.
    return Qt::ElideNone;
}

// Holds the swap flag while the link label changes its own font.
class TSwapGuard {
  public:
    // setFont delivers the font change before it returns, so the flag is still set when
    // changeEvent runs. The destructor clears the flag instead of restoring it, so guards on the
    // same flag must not be nested.
    explicit TSwapGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TSwapGuard() { flag_ = false; }
    TSwapGuard(const TSwapGuard&) = delete;
    TSwapGuard& operator=(const TSwapGuard&) = delete;

  private:
    bool& flag_;
};

}  // namespace

TEllipsisLabel::TEllipsisLabel(QWidget* parent) : QWidget(parent) {
    fontColor_ = palette().color(QPalette::WindowText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TEllipsisLabel::SetCaption(const QString& caption) {
    caption_ = caption;
    updateGeometry();
    // This tests the caption against the present width; if the layout then resizes the label,
    // resizeEvent tests it again.
    UpdateTruncation();
    update();
}

void TEllipsisLabel::SetEllipsis(TEllipsisType type) {
    ellipsis_ = type;
    update();
}

void TEllipsisLabel::SetFontColor(const QColor& color) {
    fontColor_ = color;
    update();
}

QSize TEllipsisLabel::sizeHint() const {
    const QFontMetrics fm(font());
    // An 80-pixel caption asks for 81 pixels, while truncation is reported only when the width
    // falls below 80.
    return {fm.horizontalAdvance(caption_) + 1, fm.height()};
}

QSize TEllipsisLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    // Without an ellipsis the caption cannot be shortened, so the minimum is the full size;
    // otherwise the label may shrink to three dots.
    if (ellipsis_ == TEllipsisType::etNone) return sizeHint();
    return {fm.horizontalAdvance(QStringLiteral("...")), fm.height()};
}

void TEllipsisLabel::UpdateTruncation() {
    const bool truncated = QFontMetrics(font()).horizontalAdvance(caption_) > width();
    if (truncated == truncated_) return;
    // Stored before the call, so a handler reading CaptionTruncated sees the new state. A
    // 120-pixel caption reports once when the width drops to 100, not again at 90, and once more
    // when it is back at 120.
    truncated_ = truncated;
    if (OnCaptionTruncatedChange) OnCaptionTruncatedChange();
}

void TEllipsisLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(fontColor_);
    const QFontMetrics fm(font());
    const QString shown = fm.elidedText(caption_, elideMode(ellipsis_), width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // Catches a font change, which can alter the caption's width without a new caption or a
    // resize.
    UpdateTruncation();
}

void TEllipsisLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateTruncation();
}

void TEllipsisLabel::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Qt sends the release to the widget that was pressed, even when the mouse has moved off it,
    // so the position is tested and dragging away cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
}

void TEllipsisLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget::mouseDoubleClickEvent(event);
    if (OnDblClick) OnDblClick();
}

void TEllipsisLabel::Click() {
    if (OnClick) OnClick();
}

TLinkLabel::TLinkLabel(QWidget* parent) : TEllipsisLabel(parent) {
    // These setup changes count as the label's own, so changeEvent leaves both looks as they are
    // assigned here.
    TSwapGuard guard(swapping_);
    QFont f = font();
    f.setUnderline(true);
    normalFont_ = {f, kLinkNormalColor};
    MouseOverFont = {f, kLinkHoverColor};
    setFont(f);
    SetFontColor(kLinkNormalColor);
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::ShowFont(const TLabelFont& look) {
    TSwapGuard guard(swapping_);
    setFont(look.Font);
    SetFontColor(look.Color);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
    TEllipsisLabel::enterEvent(event);
    ShowFont(MouseOverFont);
}

void TLinkLabel::leaveEvent(QEvent* event) {
    TEllipsisLabel::leaveEvent(event);
    ShowFont(normalFont_);
}

void TLinkLabel::changeEvent(QEvent* event) {
    TEllipsisLabel::changeEvent(event);
    if (event->type() != QEvent::FontChange || swapping_) return;
    // A font set from outside becomes the normal font; the mouse-over font
    // takes its size.
    normalFont_.Font = font();
    // QFont holds its size in pixels or in points, and pixelSize is -1 for a font set in points. A
    // 9-point font therefore takes the second branch.
    if (font().pixelSize() > 0)
        MouseOverFont.Font.setPixelSize(font().pixelSize());
    else
        MouseOverFont.Font.setPointSizeF(font().pointSizeF());
    updateGeometry();
}

void TLinkLabel::Click() {
    TEllipsisLabel::Click();
    // URL is read after OnClick has run, so an address set by the handler is the one opened by
    // this same click.
    if (!URL.empty()) (void)OpenUrl(URL);  // a failure is logged
}

}  // namespace quorvane
