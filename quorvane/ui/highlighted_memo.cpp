/*
 * Shows the span model's text in a read-only QPlainTextEdit and paints its spans as extra
 * selections. The model and the document must hold the same text, because spans are kept as byte
 * offsets and converted to document positions on each paint. When the model wants a repaint, it
 * calls back through OnPaint into ApplySpans. Mouse events go the other way: a viewport point
 * becomes a character position, then a byte offset, then a span that is handed to the model.
 */
#include "quorvane/ui/highlighted_memo.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

namespace quorvane {

namespace {

QColor memoColour(TColor c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

Qt::CursorShape cursorShape(TSpanCursor cursor) {
    switch (cursor) {
        case TSpanCursor::crHandPoint:
            return Qt::PointingHandCursor;
        case TSpanCursor::crHourGlass:
            return Qt::WaitCursor;
        case TSpanCursor::crDefault:
            break;
    }
    return Qt::IBeamCursor;
}

}  // namespace

THighlightedMemo::THighlightedMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    viewport()->setMouseTracking(true);
    // The lambda is called on the spot, so the model gets the palette's text colour as it is at
    // construction.
    spans_.DefaultFontColor = [this] {
        const QColor c = palette().color(QPalette::Text);
        return RGBColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                        static_cast<uint8_t>(c.blue()));
    }();
    spans_.OnPaint = [this] { ApplySpans(); };
    SetTabAmount(tabAmount_);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        // The slider position already holds the step's result, the value not
        // yet: equal means the line scroll went nowhere.
        if (action != QAbstractSlider::SliderSingleStepAdd &&
            action != QAbstractSlider::SliderSingleStepSub)
            return;
        // At the top, with value 0, a step up leaves the slider position at 0 too, so the handler
        // is called with true.
        QScrollBar* bar = verticalScrollBar();
        if (bar->sliderPosition() == bar->value() && OnScrollBeyondBounds)
            OnScrollBeyondBounds(action == QAbstractSlider::SliderSingleStepSub);
    });
}

bool THighlightedMemo::SetText(std::string_view utf8) {
    // The hold stays in scope until both the model and the document have the new text. A paint
    // between the two steps would map offsets of the new text onto the old document.
    TPaintHold hold(spans_);
    // A refusal returns before the document is touched, so the widget goes on showing what it had.
    if (!spans_.SetText(utf8)) return false;
    const std::u16string& display = spans_.DisplayText();
    // The document gets the model's display text, not the raw UTF-8, so that DisplayPosition and
    // ByteOffset count the same characters as the text cursors do.
    setPlainText(QString::fromUtf16(display.data(), static_cast<qsizetype>(display.size())));
    spans_.Paint();
    return true;
}

// Rebuilds the whole list on every call. setExtraSelections replaces the previous list, so a
// removed span loses its look without any separate clean-up.
void THighlightedMemo::ApplySpans() {
    QList<QTextEdit::ExtraSelection> selections;
    const int size = document()->characterCount() - 1;  // without the closing separator
    const TColorSpanList& list = spans_.Spans();
    for (int i = 0; i < list.Count(); ++i) {
        const tColorSpan& span = list[i];
        // With the text "abc", characterCount is 4 and size is 3, so a span over positions 1 to 9
        // is cut to 1 to 3. setPosition thus never gets a position outside the document.
        const int from = std::clamp(spans_.DisplayPosition(span.Start), 0, size);
        const int to = std::clamp(spans_.DisplayPosition(span.Finish), 0, size);
        // Drops empty and reversed spans, and also spans wholly past the end, whose two ends both
        // clamp to size.
        if (to <= from) continue;
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(document());
        s.cursor.setPosition(from);
        s.cursor.setPosition(to, QTextCursor::KeepAnchor);
        s.format.setForeground(memoColour(span.Style.FontColor));
        s.format.setFontUnderline((span.Style.FontStyle & fsUnderline) != 0);
        s.format.setFontItalic((span.Style.FontStyle & fsItalic) != 0);
        s.format.setFontStrikeOut((span.Style.FontStyle & fsStrikeOut) != 0);
        // Weight and background are set only when the span asks for them; otherwise the text keeps
        // what it already has.
        if (span.Style.FontStyle & fsBold) s.format.setFontWeight(QFont::Bold);
        if (span.Style.BrushStyle == TBrushStyle::bsSolid)
            s.format.setBackground(memoColour(span.Style.BackgroundColor));
        selections.append(s);
    }
    setExtraSelections(selections);
}

// cursorForPosition returns the nearest gap between characters, not a character. If gap 5 lies at
// x = 40, a point at x = 37 belongs to character 4 and one at x = 42 to character 5. The tests
// that follow reject points outside that character's own cell, such as the blank area after a
// line.
int THighlightedMemo::CharacterAt(const QPoint& point) const {
    const QTextCursor near = cursorForPosition(point);
    const int p = near.position();
    const int candidate = point.x() < cursorRect(near).left() ? p - 1 : p;
    const int last = document()->characterCount() - 1;
    // For "abc" last is 3: candidate 2 passes, while candidate 3 has no right-hand edge to measure
    // and is refused.
    if (candidate < 0 || candidate + 1 > last) return -1;
    QTextCursor a(document());
    a.setPosition(candidate);
    QTextCursor b(document());
    b.setPosition(candidate + 1);
    const QRect ra = cursorRect(a);
    const QRect rb = cursorRect(b);
    if (ra.top() != rb.top()) return -1;  // the line break at a line's end
    // The left edge counts and the right edge does not, so neighbouring characters never both
    // claim a point. In the vertical test the bottom counts, because QRect::bottom is the last row
    // inside the rectangle.
    if (point.x() < ra.left() || point.x() >= rb.left()) return -1;
    if (point.y() < ra.top() || point.y() > ra.bottom()) return -1;
    return candidate;
}

// The -1 of CharacterAt must be caught here, before it is converted to a byte offset.
tColorSpan* THighlightedMemo::SpanAtPoint(const QPoint& point) {
    const int at = CharacterAt(point);
    return at < 0 ? nullptr : spans_.SpanAt(spans_.ByteOffset(at));
}

void THighlightedMemo::ShowCursorFor(const tColorSpan* span, bool buttonHeld) {
    viewport()->setCursor(cursorShape(spans_.CursorFor(span, buttonHeld)));
}

void THighlightedMemo::mouseMoveEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseMoveEvent(event);
    tColorSpan* span = SpanAtPoint(event->position().toPoint());
    spans_.MouseMove(span);
    // The shape follows the span the model holds as hovered after MouseMove, not the local lookup,
    // so the model has the last word.
    ShowCursorFor(spans_.HoveredSpan(), event->buttons() != Qt::NoButton);
}

void THighlightedMemo::mousePressEvent(QMouseEvent* event) {
    // The span is looked up and reported before the base class handles the press, which can move
    // the caret and start a selection. On release the order is reversed, so the model hears of it
    // once the base class has finished.
    if (event->button() == Qt::LeftButton)
        spans_.LeftButtonDown(SpanAtPoint(event->position().toPoint()));
    QPlainTextEdit::mousePressEvent(event);
    spans_.Paint();
}

void THighlightedMemo::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        spans_.LeftButtonUp(SpanAtPoint(event->position().toPoint()));
}

void THighlightedMemo::leaveEvent(QEvent* event) {
    QPlainTextEdit::leaveEvent(event);
    // Null is the same report as a move over plain text, so the model is told when the mouse
    // leaves the widget altogether.
    spans_.MouseMove(nullptr);
}

int THighlightedMemo::CaretLine() const {
    const QTextCursor c = textCursor();
    const QTextLayout* layout = c.block().layout();
    const int inBlock =
        layout ? layout->lineForTextPosition(c.positionInBlock()).lineNumber() : 0;
    return c.block().firstLineNumber() + std::max(inBlock, 0);
}

void THighlightedMemo::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool up = key == Qt::Key_Up || key == Qt::Key_PageUp;
    const bool down = key == Qt::Key_Down || key == Qt::Key_PageDown;
    const int lineBefore = CaretLine();
    QPlainTextEdit::keyPressEvent(event);
    spans_.Paint();
    if ((up || down) && CaretLine() == lineBefore && OnScrollBeyondBounds) OnScrollBeyondBounds(up);
}

void THighlightedMemo::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    // A delta of 0, as in a purely horizontal turn, picks the Up handler here, but the next test
    // keeps it from being called.
    const std::function<bool()>& handler = dy < 0 ? OnMouseWheelDown : OnMouseWheelUp;
    if (dy != 0 && handler && handler()) {
        event->accept();
        return;
    }
    QPlainTextEdit::wheelEvent(event);
}

void THighlightedMemo::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    spans_.Paint();
}

void THighlightedMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    spans_.Paint();
}

void THighlightedMemo::SetTabAmount(int amount) {
    tabAmount_ = amount;
    // The distance comes from the font in use at the call: 8 characters averaging 7 pixels give
    // 56. A negative amount counts as 0 here, though TabAmount still returns it as given.
    setTabStopDistance(std::max(amount, 0) * fontMetrics().averageCharWidth());
}

int THighlightedMemo::TopLine() const {
    // QPlainTextEdit scrolls vertically by lines, not pixels, so the bar's value serves directly
    // as a line number. On setting, the bar limits the value to its range.
    return verticalScrollBar()->value();
}

void THighlightedMemo::SetTopLine(int line) {
    verticalScrollBar()->setValue(line);
}

void THighlightedMemo::SetCaretVisible(bool visible) {
    caretVisible_ = visible;
    setCursorWidth(visible ? 1 : 0);
}

}  // namespace quorvane
