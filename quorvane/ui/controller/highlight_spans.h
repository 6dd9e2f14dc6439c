#pragma once
// What the highlighted memo knows without a window: its text, its spans,
// the detection of web and e-mail addresses, hovering and clicking over
// spans, and the paint hold. The Qt memo (quorvane/ui/highlighted_memo.h)
// feeds it the mouse and paints what it holds.
//
// The text is UTF-8 and span offsets are byte offsets into it; the display
// text is the same text in UTF-16 with each CR LF (and a lone CR) as one
// line break, and the two offset maps translate between them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane/ui/controller/color_span.h"

namespace platform::regex {
class Regex;
}

namespace quorvane {

// Entering (true) or leaving (false) a span, with the span's text.
using tSpanMouseoverEvent =
    std::function<void(tColorSpan& sender, const std::string& selectedText, bool entered)>;

// The detection patterns. The web address pattern's path is written
// "((/[.../]*)?)": a "/" and then any run of path characters and slashes,
// which is every text a repeated group of "/" and path characters matches,
// with the same greedy extent, but without a repeated group: the regular
// expression engine needs no backtracking frame per segment, so a crafted
// run of thousands of segments neither backtracks without end nor hits the
// engine's limits (which would lose the address).
inline constexpr const char* kURLPattern =
    "(?i)((FTP|HTTP|HTTPS)://|www\\.)([\\w\\d\\-]+(\\.[\\w\\d\\-]+)+)(:\\d\\d?\\d?\\d?\\d?)?"
    "((/[;,!\\(\\)\\^\\*:&$'=@~%+\\w\\d\\-\\\\\\./]*)?)(\\?[^\\s]+)?(#[\\w\\d\\-%+]+)?";
inline constexpr const char* kAddressPattern =
    "[_a-zA-Z\\d\\-\\.]+@[_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)+"
    "(\\?[^\\s=&]+=[^\\s=&]+(&[^\\s=&]+=[^\\s=&]+)*)?";

// Every match of kAddressPattern in `text` as (start, end) byte offsets, each
// searched after the one before, found in one pass: the local part is a
// whole run of its characters (it cannot end inside one, as "@" is not one
// of them), so a run either ends in "@" and a domain and gives the match that
// starts at the run's start (or where the search resumed), or gives none
// from any of its positions and is passed whole. `visits`, when given, is
// increased by the number of characters looked at (each a few times at most).
void FindMailAddresses(std::string_view text, std::vector<std::pair<size_t, size_t>>& found,
                       uint64_t* visits = nullptr);

inline constexpr const char* kURLKind = "URL";
inline constexpr const char* kAddressKind = "Address";

class THighlightSpans {
  public:
    // The largest text, in display characters (UTF-16 code units).
    static constexpr int kDefaultMaxTextLength = 4 * 1024 * 1024;

    THighlightSpans() = default;
    THighlightSpans(const THighlightSpans&) = delete;
    THighlightSpans& operator=(const THighlightSpans&) = delete;

    int MaxTextLength = kDefaultMaxTextLength;

    // Takes a new text as it is; each byte that starts no valid UTF-8
    // character is shown as U+FFFD, so byte offsets stay. A text longer than
    // MaxTextLength is refused whole: false, and nothing changes. The spans
    // stay; detection runs again for each address handler that is set.
    [[nodiscard]] bool SetText(std::string_view utf8);
    const std::string& Text() const { return text_; }
    const std::u16string& DisplayText() const { return display_; }
    // Byte offset (0..size) to display position and back; out-of-range
    // values are clamped.
    int DisplayPosition(int byteOffset) const;
    int ByteOffset(int displayPosition) const;

    // A new span: priority 1, the default font colour, clear background.
    tColorSpan& AddSpan();
    const TColorSpanList& Spans() const { return spans_; }
    TColorSpanList& Spans() { return spans_; }
    // The last span in list order with Start <= index < Finish, or null.
    tColorSpan* SpanAt(int index);
    std::string SpanText(const tColorSpan& span) const;
    // Ends the hover (a leave event) and empties the list.
    void ClearSpans();
    // Ends the hover and deletes every span of that Kind (any letter case).
    void RemoveSpansOfKind(std::string_view kind);
    // One span per match: "URL" / "Address", priority 5, blue, hand cursor,
    // its click going to OnURLClick / OnAddressClick. Earlier spans of the
    // kind are removed first.
    void DetectURLs();
    void DetectAddresses();

    // Setting a handler detects at once; clearing it removes those spans.
    void SetOnURLClick(tSpanClickEvent handler);
    void SetOnAddressClick(tSpanClickEvent handler);
    const tSpanClickEvent& OnURLClick() const { return onURLClick_; }
    const tSpanClickEvent& OnAddressClick() const { return onAddressClick_; }
    tSpanClickEvent OnColorSpanClick;
    tSpanMouseoverEvent OnSpanMouseover;

    // --- the mouse, as the memo reports it (span under the pointer or null) ---
    // A move: leave and enter events when the span under the pointer changed.
    void MouseMove(tColorSpan* span);
    void LeftButtonDown(tColorSpan* span);
    // A click when the same span is under the release as under the press
    // and it has a click handler or OnColorSpanClick is set: the span's own
    // handler first, then OnColorSpanClick.
    void LeftButtonUp(tColorSpan* span);
    // The cursor to show over `span`, with the button held or not.
    TSpanCursor CursorFor(const tColorSpan* span, bool buttonHeld) const;
    tColorSpan* HoveredSpan() const { return hovered_; }

    // --- painting ---
    // Asks for a paint: deferred while held, else OnPaint at once.
    void Paint();
    void HoldPaint();
    // Releasing the last hold paints once when a paint was asked meanwhile.
    void ReleasePaint();
    int PaintHoldDepth() const { return holdDepth_; }
    std::function<void()> OnPaint;
    // The default look of a new span (the memo's font colour).
    TColor DefaultFontColor = 0;

  private:
    void EndHover();
    void Detect(const char* kind, const std::vector<std::pair<size_t, size_t>>& matches,
                const tSpanClickEvent* handler);
    void Changed() { Paint(); }

    std::string text_;
    std::u16string display_;
    std::vector<int> byteToDisplay_{0};
    std::vector<int> displayToByte_{0};
    TColorSpanList spans_;
    tColorSpan* hovered_ = nullptr;
    tColorSpan* pressed_ = nullptr;
    tSpanClickEvent onURLClick_;
    tSpanClickEvent onAddressClick_;
    int holdDepth_ = 0;
    bool paintPending_ = false;
};

// Holds the paint of a span model for its lifetime.
class TPaintHold {
  public:
    explicit TPaintHold(THighlightSpans& spans) : spans_(spans) { spans_.HoldPaint(); }
    ~TPaintHold() { spans_.ReleasePaint(); }
    TPaintHold(const TPaintHold&) = delete;
    TPaintHold& operator=(const TPaintHold&) = delete;

  private:
    THighlightSpans& spans_;
};

}  // namespace quorvane
