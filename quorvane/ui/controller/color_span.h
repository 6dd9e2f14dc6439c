#pragma once
// Coloured stretches of a text (tColorSpan) and the list that owns them in
// painting order, plus the colours, font styles and cursors they use. Plain
// C++: the highlighted memo paints them, the HTML converter makes them.
//
// Offsets are byte offsets into the UTF-8 text the spans belong to; Start is
// inclusive, Finish exclusive.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

// A colour laid out $00BBGGRR.
using TColor = uint32_t;
constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr uint8_t RedOf(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

// Font style bits.
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
enum class TBrushStyle : uint8_t { bsSolid, bsClear };
enum class TSpanCursor : uint8_t { crDefault, crHandPoint, crHourGlass };

// The five fields of a span's look.
struct TSpanStyle {
    uint8_t Run = 0;  // internal to the painting
    TColor FontColor = 0;
    uint8_t FontStyle = 0;
    TColor BackgroundColor = 255;  // not painted while the brush is clear
    TBrushStyle BrushStyle = TBrushStyle::bsClear;
};

// The span colours and priorities the converter and the detection use.
inline constexpr TColor kLinkColor = RGBColor(0x00, 0x00, 0xFF);
inline constexpr TColor kLinkTargetColor = RGBColor(0x75, 0x75, 0xC0);
inline constexpr TColor kRemarkColor = RGBColor(0x80, 0x80, 0x80);
inline constexpr TColor kImageRemarkColor = RGBColor(0xFF, 0x00, 0x00);
inline constexpr int kLinkPriority = 10;
inline constexpr int kRemarkPriority = 3;
inline constexpr int kDetectedPriority = 5;
inline constexpr int kDefaultSpanPriority = 1;

// The Kind of a span that names a link target: "Link: " + the target.
inline constexpr const char* kLinkKindPrefix = "Link: ";

class tColorSpan;
class TColorSpanList;

// A click on a span, with the span's text.
using tSpanClickEvent = std::function<void(tColorSpan& sender, const std::string& selectedText)>;

// One coloured stretch. Changing its priority re-sorts its owner list.
class tColorSpan {
  public:
    TColorSpanList* OwnerList = nullptr;
    int Priority() const { return priority_; }
    void SetPriority(int priority);
    tSpanClickEvent OnClick;
    // "URL", "Address", "ViewSource", "Link: " + a target, or empty.
    std::string Kind;
    int Start = 0;
    int Finish = 0;
    TSpanStyle Style;
    TSpanCursor Cursor = TSpanCursor::crDefault;

  private:
    friend class TColorSpanList;
    int priority_ = kDefaultSpanPriority;
    uint64_t order_ = 0;  // when it joined its list: equal priorities keep it
};

// Owns its spans, kept in ascending priority; spans of equal priority stay
// in the order they were added, so a later one paints over an earlier one.
// The order is restored when the list is next read, so adding many spans
// out of order (or changing their priorities) costs one sort, not a move of
// the spans behind each one.
class TColorSpanList {
  public:
    TColorSpanList() = default;
    TColorSpanList(const TColorSpanList&) = delete;
    TColorSpanList& operator=(const TColorSpanList&) = delete;

    // A new span with `priority`, placed by it.
    tColorSpan& Add(int priority = kDefaultSpanPriority);
    int Count() const { return static_cast<int>(items_.size()); }
    tColorSpan& operator[](int i) { return *ordered()[static_cast<size_t>(i)]; }
    const tColorSpan& operator[](int i) const { return *ordered()[static_cast<size_t>(i)]; }
    bool Contains(const tColorSpan* span) const;
    void Clear() {
        items_.clear();
        inOrder_ = true;
    }
    // Deletes every span for which `remove` is true.
    void RemoveIf(const std::function<bool(const tColorSpan&)>& remove);
    // Restores the order after a priority changed.
    void Sort() { inOrder_ = false; }
    // The spans placed and compared to keep the order, since the list was
    // made: a measure of the work for tests.
    uint64_t OrderingWork() const { return work_; }

  private:
    const std::vector<std::unique_ptr<tColorSpan>>& ordered() const;

    // Each read restores the order first; the spans themselves never move.
    mutable std::vector<std::unique_ptr<tColorSpan>> items_;
    mutable bool inOrder_ = true;
    mutable uint64_t work_ = 0;
    uint64_t nextOrder_ = 0;
};

}  // namespace quorvane
