#pragma once
// The digital clock of the CD player and the live recording dialog: six
// seven-segment digits (hours, minutes, seconds) with colons, drawn with
// lines of a chosen width and colour onto a drawing surface. Without hours
// it is a minutes:seconds display. The owner advances it by Tick, or every
// half second by OnHalfSecond, which also blinks the minutes:seconds colon.
#include <array>
#include <cstdint>
#include <ctime>

#include "brislex/document/ui_ports.h"

namespace brislex {

// CDigitSegment: one segment, from (x1, y1) to (x2, y2).
struct CDigitSegment {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int unused = 8;
};

// CSevenSegmentDigit: one digit's rectangle, its seven segments and the
// value it shows (0-9; other values draw nothing).
class CSevenSegmentDigit {
  public:
    static constexpr int kSegments = 7;
    enum Segment { Top, Middle, Bottom, UpperLeft, LowerLeft, UpperRight, LowerRight };

    CSevenSegmentDigit() = default;
    CSevenSegmentDigit(const SurfaceRect& rect, int value);

    // Whether `segment` is lit for `value`.
    static bool IsLit(int value, int segment);

    const SurfaceRect& Rect() const { return rect_; }
    const CDigitSegment& SegmentAt(int segment) const { return segments_[size_t(segment)]; }
    int Value() const { return value_; }
    void SetValue(int value) { value_ = value; }
    // The lit segments as lines of the pen.
    void Draw(DrawSurface& surface, int penWidth, uint32_t colour) const;

  private:
    SurfaceRect rect_;
    std::array<CDigitSegment, kSegments> segments_{};
    int value_ = 8;
};

class CDigitalClock {
  public:
    // The digits, left to right.
    enum Digit { HourTens, HourUnits, MinuteTens, MinuteUnits, SecondTens, SecondUnits };
    static constexpr int kDigits = 6;
    static constexpr int kUnitsWithHours = 19;
    static constexpr int kUnitsWithoutHours = 12;
    static constexpr int kInitialMargin = 11;
    static constexpr int kInitialSegmentWidth = 5;
    static constexpr uint32_t kInitialColour = ColorRef(150, 255, 100);
    static constexpr uint32_t kFrameColour = ColorRef(0, 0, 255);

    // The clock on the bounding rectangle; the time is `start`'s hour,
    // minute and second (a local time), or 00:00:00 without one.
    CDigitalClock(int left, int top, int right, int bottom, bool showHours,
                  const std::tm* start = nullptr);

    // Places the inner rectangle and the digits (rebuilt with 8, then the
    // time's values).
    void Layout();
    // Full: background, blue frame, colons, every digit. Partial: the
    // colons, the seconds' units digit, and each digit to its left while
    // the one drawn before it shows 0.
    void Draw(DrawSurface& surface, bool partial) const;
    // One second on (24 hours wrap to 0); `rect` receives the area to
    // repaint. Returns 0.
    int Tick(SurfaceRect& rect);
    // Toggles the colon; a colon that was lit ticks the clock on (`rect`
    // as Tick gives it, else left unchanged). True when it ticked.
    bool OnHalfSecond(SurfaceRect& rect);
    void SetDigits();
    void SetColor(uint32_t colour) { colour_ = colour; }
    // Only 1-10 are taken (the margin becomes 2 x width + 1 and the clock
    // is laid out again); returns the width before.
    int SetSegmentWidth(int width);
    // 00:00:00 with the colon lit.
    void Reset();
    // The time of day of `seconds` (whole days dropped), the colon lit.
    void SetTime(uint32_t seconds);
    void SetBackground(uint32_t colour) { background_ = colour; }
    void SetColon(bool on) { colonOn_ = on; }

    // --- What it shows ------------------------------------------------------
    int Hours() const { return hours_; }
    int Minutes() const { return minutes_; }
    int Seconds() const { return seconds_; }
    bool ColonOn() const { return colonOn_; }
    bool ShowHours() const { return showHours_; }
    int Margin() const { return margin_; }
    int SegmentWidth() const { return segmentWidth_; }
    uint32_t Colour() const { return colour_; }
    const SurfaceRect& Bounds() const { return bounds_; }
    const SurfaceRect& Inner() const { return inner_; }
    int Unit() const { return unit_; }
    const CSevenSegmentDigit& DigitAt(int digit) const { return digits_[size_t(digit)]; }
    // The x of the hours:minutes colon and of the minutes:seconds colon
    // (the first only with hours shown), and the y of their upper dots.
    int HourColonX() const { return inner_.left + 6 * unit_; }
    int SecondColonX() const { return inner_.left + (showHours_ ? 13 : 6) * unit_; }
    int ColonY() const { return inner_.top + inner_.Height() / 3; }

  private:
    void drawColon(DrawSurface& surface, int x) const;
    void redrawDigit(DrawSurface& surface, int digit) const;

    SurfaceRect bounds_, inner_;
    int margin_ = kInitialMargin;
    bool showHours_;
    int hours_ = 0, minutes_ = 0, seconds_ = 0;
    std::array<CSevenSegmentDigit, kDigits> digits_{};
    bool colonOn_ = false;
    uint32_t background_ = 0;
    uint32_t colour_ = kInitialColour;
    int segmentWidth_ = kInitialSegmentWidth;
    int unit_ = 0;
};

}  // namespace brislex
