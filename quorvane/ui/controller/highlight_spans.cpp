/*
 * Keeps a UTF-8 text beside its UTF-16 display form, with maps between the two, and marks ranges
 * of it as spans that react to the mouse. SetText rebuilds text and maps together and then runs
 * the detections that have a handler; both go through Detect, which replaces the spans of one
 * kind. The hovered and the pressed span are plain pointers into the span list, so the removing
 * methods deal with both. Changes ask for a paint through Paint, which a hold can defer and merge.
 */
#include "quorvane/ui/controller/highlight_spans.h"

#include <algorithm>
#include <climits>

#include "platform/regex/regex.h"
#include "platform/text/ascii.h"
#include "platform/text/utf16.h"

namespace quorvane {

namespace {

constexpr uint32_t kFirstSupplementary = 0x10000;
constexpr uint32_t kReplacementChar = 0xFFFD;

const platform::regex::Regex& urlRegex() {
    static const platform::regex::Regex r(kURLPattern);
    return r;
}
// The classes of kAddressPattern: the local part, the domain labels, and
// the names and values of the query ("[^\s=&]").
bool isLocalPartChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}
// Leaving out the dot makes each run one label, so that FindMailAddresses can count the dots
// between labels itself.
bool isDomainChar(char c) {
    return c != '.' && isLocalPartChar(c);
}
// Bytes above 127 pass too, so a query with accented letters in UTF-8 is taken whole.
bool isQueryChar(char c) {
    return c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != '=' &&
           c != '&';
}

int clampInt(size_t n) {
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

}  // namespace

void FindMailAddresses(std::string_view text, std::vector<std::pair<size_t, size_t>>& found,
                       uint64_t* visits) {
    constexpr size_t none = std::string_view::npos;
    const size_t n = text.size();
    uint64_t seen = 0;
    const auto runEnd = [&](size_t at, bool (*inRun)(char)) {
        size_t i = at;
        while (i < n && (++seen, inRun(text[i]))) ++i;
        return i;
    };
    // "[^\s=&]+=[^\s=&]+" from `at`: its end, or none.
    const auto pairEnd = [&](size_t at) {
        const size_t name = runEnd(at, isQueryChar);
        if (name == at || name == n || text[name] != '=') return none;
        // A name without "=" or without a value is no pair: in "?a=b&c" the match ends after "b".
        const size_t value = runEnd(name + 1, isQueryChar);
        return value == name + 1 ? none : value;
    };
    size_t i = 0;
    while (i < n) {
        ++seen;
        if (!isLocalPartChar(text[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        i = runEnd(i, isLocalPartChar);
        // The whole run has been passed, so the next round starts at the character that ended it.
        if (i == n || text[i] != '@') continue;
        // The longest "label(.label)+".
        size_t end = runEnd(i + 1, isDomainChar);
        if (end == i + 1) continue;
        bool dotted = false;
        while (end + 1 < n && (++seen, text[end] == '.') && isDomainChar(text[end + 1])) {
            end = runEnd(end + 1, isDomainChar);
            dotted = true;
        }
        if (!dotted) continue;
        // An optional "?name=value" with more "&name=value" pairs.
        if (end < n && text[end] == '?') {
            size_t query = pairEnd(end + 1);
            while (query != none) {
                end = query;
                query = end < n && text[end] == '&' ? pairEnd(end + 1) : none;
            }
        }
        found.emplace_back(start, end);
        i = end;
    }
    if (visits) *visits += seen;
}

// Everything is built in locals and moved into the members at the end, so a refused text leaves
// the old state whole. For "a", CR LF and one four-byte character, the byte map is 0,1,1,2,2,2,2,4
// and the display map 0,1,3,3,7; the last entry of each stands for the end of the text.
bool THighlightSpans::SetText(std::string_view utf8) {
    std::string text(utf8);
    std::u16string display;
    std::vector<int> toDisplay(text.size() + 1, 0);
    std::vector<int> toByte;
    toByte.reserve(text.size() + 1);
    size_t i = 0;
    while (i < text.size()) {
        const int at = clampInt(display.size());
        if (text[i] == '\r' || text[i] == '\n') {
            // CR LF, a lone CR and a lone LF are one line break each.
            const size_t n = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            for (size_t k = 0; k < n; ++k) toDisplay[i + k] = at;
            display.push_back(u'\n');
            toByte.push_back(clampInt(i));
            i += n;
            continue;
        }
        uint32_t cp = 0;
        size_t n = platform::text::NextUtf8Char(text, i, cp);
        if (n == 0) {
            // A byte that starts no valid character shows as U+FFFD.
            n = 1;
            cp = kReplacementChar;
        }
        for (size_t k = 0; k < n; ++k) toDisplay[i + k] = at;
        if (cp >= kFirstSupplementary) {
            // U+1F600 leaves 0xF600, which gives the pair D83D DE00. Both halves map back to the
            // same byte, hence one entry here and one after the branch.
            const uint32_t v = cp - kFirstSupplementary;
            display.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            display.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
            toByte.push_back(clampInt(i));
        } else {
            display.push_back(static_cast<char16_t>(cp));
        }
        toByte.push_back(clampInt(i));
        i += n;
    }
    // The limit counts display units, so it can be tested only after the conversion. A negative
    // MaxTextLength acts as 0; cast directly it would become a huge limit.
    if (display.size() > static_cast<size_t>(std::max(MaxTextLength, 0)))
        return false;  // longer than the memo takes
    toDisplay[text.size()] = clampInt(display.size());
    toByte.push_back(clampInt(text.size()));
    text_ = std::move(text);
    display_ = std::move(display);
    byteToDisplay_ = std::move(toDisplay);
    displayToByte_ = std::move(toByte);
    if (onURLClick_) DetectURLs();
    if (onAddressClick_) DetectAddresses();
    Changed();
    return true;
}

// An offset inside a character gives that character's position. The maps start with one entry and
// keep an end entry, so the clamp has a valid range even for an empty text.
int THighlightSpans::DisplayPosition(int byteOffset) const {
    const int last = static_cast<int>(byteToDisplay_.size()) - 1;
    return byteToDisplay_[static_cast<size_t>(std::clamp(byteOffset, 0, last))];
}

int THighlightSpans::ByteOffset(int displayPosition) const {
    const int last = static_cast<int>(displayToByte_.size()) - 1;
    return displayToByte_[static_cast<size_t>(std::clamp(displayPosition, 0, last))];
}

// The paint is asked before the caller has filled in the range of the new span.
tColorSpan& THighlightSpans::AddSpan() {
    tColorSpan& span = spans_.Add(kDefaultSpanPriority);
    span.Style.FontColor = DefaultFontColor;
    Changed();
    return span;
}

tColorSpan* THighlightSpans::SpanAt(int index) {
    for (int k = spans_.Count(); k-- > 0;) {
        tColorSpan& s = spans_[k];
        if (s.Start <= index && index < s.Finish) return &s;
    }
    return nullptr;
}

// Spans survive a change of text, so their offsets may lie beyond a shorter one. They are clamped,
// and an empty or reversed range gives an empty string.
std::string THighlightSpans::SpanText(const tColorSpan& span) const {
    const size_t size = text_.size();
    const size_t start = static_cast<size_t>(std::clamp(span.Start, 0, clampInt(size)));
    const size_t finish = static_cast<size_t>(std::clamp(span.Finish, 0, clampInt(size)));
    return finish > start ? text_.substr(start, finish - start) : std::string();
}

// The pointer is cleared before the event goes out, so a handler that clears spans or moves the
// hover causes no second leave event.
void THighlightSpans::EndHover() {
    tColorSpan* was = hovered_;
    hovered_ = nullptr;
    if (was && OnSpanMouseover) OnSpanMouseover(*was, SpanText(*was), false);
}

void THighlightSpans::ClearSpans() {
    // The leave event hands on the span and its text, so it must come while the list still holds
    // the span.
    EndHover();
    pressed_ = nullptr;
    spans_.Clear();
    Changed();
}

void THighlightSpans::RemoveSpansOfKind(std::string_view kind) {
    EndHover();
    spans_.RemoveIf([kind](const tColorSpan& s) {
        return platform::text::EqualsIgnoringAsciiCase(s.Kind, kind);
    });
    // A press survives when its own span was not removed; otherwise the pointer would refer to a
    // deleted span.
    if (!spans_.Contains(pressed_)) pressed_ = nullptr;
    Changed();
}

// The removal and the final change each ask for a paint; the hold merges them into one when it
// ends.
void THighlightSpans::Detect(const char* kind,
                             const std::vector<std::pair<size_t, size_t>>& matches,
                             const tSpanClickEvent* handler) {
    TPaintHold hold(*this);
    RemoveSpansOfKind(kind);
    for (const auto& [start, end] : matches) {
        if (end == start) continue;
        tColorSpan& s = spans_.Add(kDetectedPriority);
        s.Kind = kind;
        s.Start = clampInt(start);
        s.Finish = clampInt(end);
        s.Style.FontColor = kLinkColor;
        s.Cursor = TSpanCursor::crHandPoint;
        // The span keeps the address of the handler member, not a copy, so a click uses whatever
        // handler is set by then. The address stays good because the model cannot be copied.
        s.OnClick = [handler](tColorSpan& span, const std::string& text) {
            if (*handler) (*handler)(span, text);
        };
    }
    Changed();
}

void THighlightSpans::DetectURLs() {
    std::vector<std::pair<size_t, size_t>> matches;
    for (const auto& m : urlRegex().searchAll(text_)) matches.emplace_back(m.position(), m.end());
    Detect(kURLKind, matches, &onURLClick_);
}

void THighlightSpans::DetectAddresses() {
    std::vector<std::pair<size_t, size_t>> matches;
    FindMailAddresses(text_, matches);
    Detect(kAddressKind, matches, &onAddressClick_);
}

// The handler is stored before detecting, and SetText detects for a stored handler, so text and
// handler may be set in either order.
void THighlightSpans::SetOnURLClick(tSpanClickEvent handler) {
    onURLClick_ = std::move(handler);
    if (onURLClick_)
        DetectURLs();
    else
        RemoveSpansOfKind(kURLKind);
}

void THighlightSpans::SetOnAddressClick(tSpanClickEvent handler) {
    onAddressClick_ = std::move(handler);
    if (onAddressClick_)
        DetectAddresses();
    else
        RemoveSpansOfKind(kAddressKind);
}

// The old span's leave event comes before the new one's enter event; moves within one span raise
// nothing.
void THighlightSpans::MouseMove(tColorSpan* span) {
    if (span == hovered_) return;
    EndHover();
    hovered_ = span;
    if (span && OnSpanMouseover) OnSpanMouseover(*span, SpanText(*span), true);
}

void THighlightSpans::LeftButtonDown(tColorSpan* span) {
    pressed_ = span;
}

// The press is forgotten first, so one press gives at most one click. Text and handler are copied
// before the call, because the handler may delete the span that owns them.
void THighlightSpans::LeftButtonUp(tColorSpan* span) {
    tColorSpan* pressed = pressed_;
    pressed_ = nullptr;
    if (!pressed || span != pressed) return;
    if (!pressed->OnClick && !OnColorSpanClick) return;
    const std::string text = SpanText(*pressed);
    // A handler may change the spans: the span is only handed on while the
    // list still holds it.
    if (const tSpanClickEvent own = pressed->OnClick) own(*pressed, text);
    if (OnColorSpanClick && spans_.Contains(pressed)) OnColorSpanClick(*pressed, text);
}

// While the button is held only the pressed span shows its own cursor, since a release over
// another span is no click.
TSpanCursor THighlightSpans::CursorFor(const tColorSpan* span, bool buttonHeld) const {
    if (!span || (buttonHeld && span != pressed_)) return TSpanCursor::crDefault;
    return span->Cursor;
}

void THighlightSpans::Paint() {
    if (holdDepth_ > 0) {
        paintPending_ = true;
        return;
    }
    if (OnPaint) OnPaint();
}

void THighlightSpans::HoldPaint() {
    ++holdDepth_;
}

// Holds nest: after two holds, three Paint calls and two releases OnPaint runs once. A release
// without a hold is ignored, and the flag is cleared before OnPaint so that a hold taken there
// does not repeat the old request.
void THighlightSpans::ReleasePaint() {
    if (holdDepth_ == 0) return;
    if (--holdDepth_ > 0 || !paintPending_) return;
    paintPending_ = false;
    if (OnPaint) OnPaint();
}

}  // namespace quorvane
