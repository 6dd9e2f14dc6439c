/*
 * Draws a label's text itself, within a fixed number of lines. The size hint reserves height for
 * exactly those lines, and painting uses the same line spacing, so the two must change together.
 */
#include "traytools/common/ui/status_label.h"

#include <QPainter>
#include <QStyle>

namespace traytools {
namespace {

// Room for a few characters: the layout, not the text, sets the width.
constexpr int kMinimumCharacters = 10;

}  // namespace

StatusLabel::StatusLabel(int lines, QWidget* parent) : ClickableImage(parent), lines_(lines) {
    setTextFormat(Qt::PlainText);
    // Ignored lets the layout set any width regardless of the hint; Fixed holds the height to the
    // hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize StatusLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return {fontMetrics().averageCharWidth() * kMinimumCharacters + m.left() + m.right(),
            fontMetrics().lineSpacing() * lines_ + m.top() + m.bottom() + 2 * margin()};
}

QSize StatusLabel::minimumSizeHint() const {
    return sizeHint();
}

// With lines_ 2, "a\r\nb\r\nc" gives "a" and "b …". It needs lines_ of at least 1, so that a last
// line is left to mark.
QStringList StatusLabel::shownLines(int width) const {
    QString all = text();
    all.remove(QLatin1Char('\r'));
    QStringList lines = all.split(QLatin1Char('\n'));
    // More lines than there is room for: the last one shown says so.
    const bool more = lines.size() > lines_;
    while (lines.size() > lines_) lines.removeLast();
    // Added before eliding, so the marked line is still cut to the width.
    if (more) lines.last() += QStringLiteral(" …");
    for (QString& line : lines) line = fontMetrics().elidedText(line, Qt::ElideRight, width);
    return lines;
}

// Replaces QLabel's own painting, so the frame and text colour are handled here.
void StatusLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area =
        contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    const QStringList lines = shownLines(area.width());
    painter.setPen(palette().color(foregroundRole()));
    int y = area.top();
    for (const QString& line : lines) {
        painter.drawText(QRect(area.left(), y, area.width(), fontMetrics().lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += fontMetrics().lineSpacing();
    }
}

}  // namespace traytools
