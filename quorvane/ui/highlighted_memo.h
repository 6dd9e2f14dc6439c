#pragma once
// THighlightedMemo: a read-only text view that paints coloured, underlined
// and clickable spans over its text, detects web and e-mail addresses, and
// reports clicks, hovering and attempts to scroll past either end. Its span
// model (quorvane/ui/controller/highlight_spans.h) holds the text, the spans
// and the events; this widget shows them and feeds it the mouse.
//
// Span offsets are byte offsets into the UTF-8 text; the memo maps them to
// its own character positions.
#include <QPlainTextEdit>
#include <functional>
#include <string>
#include <string_view>

#include "quorvane/ui/controller/highlight_spans.h"

namespace quorvane {

class THighlightedMemo : public QPlainTextEdit {
  public:
    explicit THighlightedMemo(QWidget* parent = nullptr);

    // The text, the spans and the span events (OnColorSpanClick,
    // OnSpanMouseover, the URL and address handlers, the paint hold).
    THighlightSpans& Spans() { return spans_; }

    // Takes the text (UTF-8). A text longer than MaxTextLength characters
    // is refused whole: false, and the memo keeps its text.
    [[nodiscard]] bool SetText(std::string_view utf8);
    int MaxTextLength() const { return spans_.MaxTextLength; }
    void SetMaxTextLength(int length) { spans_.MaxTextLength = length; }

    tColorSpan& AddSpan() { return spans_.AddSpan(); }
    tColorSpan* SpanAt(int index) { return spans_.SpanAt(index); }
    // The span under a point of the viewport, or null.
    tColorSpan* SpanAtPoint(const QPoint& point);
    std::string SpanText(const tColorSpan& span) const { return spans_.SpanText(span); }
    void ClearSpans() { spans_.ClearSpans(); }
    void RemoveSpansOfKind(std::string_view kind) { spans_.RemoveSpansOfKind(kind); }
    void DetectURLs() { spans_.DetectURLs(); }
    void DetectAddresses() { spans_.DetectAddresses(); }
    void HoldPaint() { spans_.HoldPaint(); }
    void ReleasePaint() { spans_.ReleasePaint(); }
    // Paints the spans again (call after changing a span's fields).
    void RepaintSpans() { spans_.Paint(); }

    // A line scroll, or Up, Down, Page Up or Page Down, that left the view
    // or the caret where it was (true at the upper end).
    std::function<void(bool onUpperBound)> OnScrollBeyondBounds;

    // A turn of the mouse wheel down or up; a handler that returns true has
    // handled it and the memo does not scroll.
    std::function<bool()> OnMouseWheelDown;
    std::function<bool()> OnMouseWheelUp;

    // Tab stops every n average character widths (default 8).
    int TabAmount() const { return tabAmount_; }
    void SetTabAmount(int amount);
    // The first visible line; setting it scrolls by the difference.
    int TopLine() const;
    void SetTopLine(int line);
    bool CaretVisible() const { return caretVisible_; }
    void SetCaretVisible(bool visible);

    // The display position of the character under a viewport point, or -1.
    int CharacterAt(const QPoint& point) const;

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void ApplySpans();
    void ShowCursorFor(const tColorSpan* span, bool buttonHeld);
    int CaretLine() const;

    THighlightSpans spans_;
    int tabAmount_ = 8;
    bool caretVisible_ = true;
};

}  // namespace quorvane
