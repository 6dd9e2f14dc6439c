/*
 * Keeps a time of day and paints it as seven-segment digits with colons. Layout turns the bounds
 * and the margin into a unit width and builds the digits from it; the methods that step or set the
 * time end in SetDigits, which copies it into the digits that Draw reads. Nothing here repaints by
 * itself: the caller steps the clock, then calls Draw. A partial Draw suits only a picture one
 * step old; after SetTime, Reset or a new segment width a full one is needed.
 */
#include "brislex/recording/digital_clock.h"

namespace brislex {

namespace {

// The lit segments of each value, one bit per segment.
constexpr std::array<uint8_t, 10> kLitSegments = {
    0b1111101,  // 0: top, bottom, both left, both right
    0b1100000,  // 1
    0b0110111,  // 2: top, middle, bottom, lower left, upper right
    0b1100111,  // 3
    0b1101010,  // 4: middle, upper left, both right
    0b1001111,  // 5: top, middle, bottom, upper left, lower right
    0b1011111,  // 6
    0b1100001,  // 7
    0b1111111,  // 8
    0b1101111,  // 9
};

constexpr int kEraseGrowth = 2;   // pixels around a digit erased before it is drawn again
constexpr int kColonEraseSlack = 2;
constexpr int kSecondsPerDay = 86400;

SurfaceRect grownRect(const SurfaceRect& r, int by) {
    return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}

}  // namespace

// --- One digit ----------------------------------------------------------------------------

CSevenSegmentDigit::CSevenSegmentDigit(const SurfaceRect& rect, int value) : rect_(rect), value_(value) {
    const int middle = rect.top + (rect.bottom - rect.top) / 2;
    const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    segments_[Top] = {l, t, r, t};
    segments_[Middle] = {l, middle, r, middle};
    segments_[Bottom] = {l, b, r, b};
    segments_[UpperLeft] = {l, t, l, middle};
    segments_[LowerLeft] = {l, middle, l, b};
    segments_[UpperRight] = {r, t, r, middle};
    segments_[LowerRight] = {r, middle, r, b};
}

bool CSevenSegmentDigit::IsLit(int value, int segment) {
    if (value < 0 || value > 9 || segment < 0 || segment >= kSegments) return false;
    // Bit n of a pattern stands for segment n of the enum, Top being bit 0. The pattern of 1,
    // 0b1100000, has bits 5 and 6 set: UpperRight and LowerRight.
    return (kLitSegments[size_t(value)] >> segment) & 1;
}

void CSevenSegmentDigit::Draw(DrawSurface& surface, int penWidth, uint32_t colour) const {
    for (int s = 0; s < kSegments; ++s) {
        if (!IsLit(value_, s)) continue;
        const CDigitSegment& seg = segments_[size_t(s)];
        surface.drawLine(seg.x1, seg.y1, seg.x2, seg.y2, penWidth, colour);
    }
}

// --- The clock ----------------------------------------------------------------------------

CDigitalClock::CDigitalClock(int left, int top, int right, int bottom, bool showHours, const std::tm* start)
    : bounds_{left, top, right, bottom}, showHours_(showHours) {
    if (start) {
        hours_ = start->tm_hour;
        minutes_ = start->tm_min;
        seconds_ = start->tm_sec;
    }
    Layout();
    SetDigits();
}

// A digit is two units wide with one unit after it, and a colon group adds one more. With hours,
// bounds 0 to 220 and margin 11, the 198 pixels inside give a unit of 10 and an excess of 8, so
// the inner rectangle runs from 15 to 205 and the digits start at 15, 45, 85, 115, 155 and 185.
void CDigitalClock::Layout() {
    const int units = showHours_ ? kUnitsWithHours : kUnitsWithoutHours;
    const int l = bounds_.left + margin_, t = bounds_.top + margin_;
    const int r = bounds_.right - margin_, b = bounds_.bottom - margin_;
    unit_ = (r - l) / units;
    // The excess is split with its larger half on the right.
    const int excess = r - (l + unit_ * units);
    inner_.left = l + excess / 2;
    inner_.right = inner_.left + unit_ * units;
    inner_.top = t;
    inner_.bottom = b;
    const int x0 = inner_.left, d = unit_;
    auto place = [&](int digit, int x) {
        digits_[size_t(digit)] = CSevenSegmentDigit({x, inner_.top, x + 2 * d, inner_.bottom}, 8);
    };
    if (showHours_) {
        place(HourTens, x0);
        place(HourUnits, x0 + 3 * d);
        place(MinuteTens, x0 + 7 * d);
        place(MinuteUnits, x0 + 10 * d);
        place(SecondTens, x0 + 14 * d);
        place(SecondUnits, x0 + 17 * d);
    } else {
        // Without hours these two get an empty rectangle; SetDigits still writes their values, but
        // Draw starts at the minutes.
        digits_[HourTens] = CSevenSegmentDigit(SurfaceRect{}, 8);
        digits_[HourUnits] = CSevenSegmentDigit(SurfaceRect{}, 8);
        place(MinuteTens, x0);
        place(MinuteUnits, x0 + 3 * d);
        place(SecondTens, x0 + 7 * d);
        place(SecondUnits, x0 + 10 * d);
    }
    // The digits were just rebuilt showing 8, so the time has to be put back into them.
    SetDigits();
}

void CDigitalClock::SetDigits() {
    digits_[HourTens].SetValue(hours_ / 10);
    digits_[HourUnits].SetValue(hours_ % 10);
    digits_[MinuteTens].SetValue(minutes_ / 10);
    digits_[MinuteUnits].SetValue(minutes_ % 10);
    digits_[SecondTens].SetValue(seconds_ / 10);
    digits_[SecondUnits].SetValue(seconds_ % 10);
}

void CDigitalClock::drawColon(DrawSurface& surface, int x) const {
    const int y = ColonY();
    const int y2 = y + inner_.Height() / 3 - 1;
    surface.drawLine(x, y, x + 1, y, segmentWidth_, colour_);
    surface.drawLine(x, y2, x + 1, y2, segmentWidth_, colour_);
}

void CDigitalClock::redrawDigit(DrawSurface& surface, int digit) const {
    const CSevenSegmentDigit& d = digits_[size_t(digit)];
    surface.fillRect(grownRect(d.Rect(), kEraseGrowth), background_);
    d.Draw(surface, segmentWidth_, colour_);
}

void CDigitalClock::Draw(DrawSurface& surface, bool partial) const {
    if (!partial) {
        surface.fillRect(bounds_, background_);
        surface.frameRect(bounds_, kFrameColour);
    }
    if (showHours_) drawColon(surface, HourColonX());
    const int x = SecondColonX();
    if (colonOn_) {
        drawColon(surface, x);
    } else {
        const int y = ColonY();
        surface.fillRect({x - kColonEraseSlack, y - kColonEraseSlack, x + segmentWidth_ + 1,
                          inner_.bottom - kColonEraseSlack},
                         background_);
    }
    if (!partial) {
        for (int digit = showHours_ ? HourTens : MinuteTens; digit < kDigits; ++digit)
            digits_[size_t(digit)].Draw(surface, segmentWidth_, colour_);
        return;
    }
    const int leftmost = showHours_ ? HourTens : MinuteTens;
    // Works from right to left because a digit changes only when the one to its right rolls over
    // to 0. From 10:59:59 to 11:00:00 the four zeros and the hour's units digit are redrawn, and
    // that 1 ends the loop.
    for (int digit = SecondUnits; digit >= leftmost; --digit) {
        redrawDigit(surface, digit);
        if (digits_[size_t(digit)].Value() != 0) break;
    }
}

int CDigitalClock::Tick(SurfaceRect& rect) {
    int changedFrom = 13;  // units of 19 left of the seconds
    if (++seconds_ == 60) {
        seconds_ = 0;
        changedFrom = 6;
        if (++minutes_ == 60) {
            minutes_ = 0;
            changedFrom = 0;
            if (++hours_ == 24) hours_ = 0;
        }
    }
    SetDigits();
    rect = bounds_;
    rect.left += (bounds_.Width() / kUnitsWithHours) * changedFrom;
    return 0;
}

// Two calls make one second. From an unlit colon the first call only lights it and the second
// ticks; after Reset or SetTime the colon is lit, so the very next call ticks.
bool CDigitalClock::OnHalfSecond(SurfaceRect& rect) {
    const bool wasOn = colonOn_;
    colonOn_ = !colonOn_;
    if (wasOn) Tick(rect);
    return wasOn;
}

int CDigitalClock::SetSegmentWidth(int width) {
    const int old = segmentWidth_;
    if (width < 1 || width > 10) return old;
    segmentWidth_ = width;
    // Width 5 gives the initial margin of 11. The digits depend on the margin, hence the new
    // layout.
    margin_ = 2 * width + 1;
    Layout();
    return old;
}

void CDigitalClock::Reset() {
    hours_ = minutes_ = seconds_ = 0;
    colonOn_ = true;
    SetDigits();
}

void CDigitalClock::SetTime(uint32_t seconds) {
    // Each line takes off the whole larger units: 90061 seconds are 25 hours less 24, 1501 minutes
    // less 1500, and 1 second, so 01:01:01.
    hours_ = int(seconds / 3600 - (seconds / kSecondsPerDay) * 24);
    minutes_ = int(seconds / 60 - (seconds / 3600) * 60);
    seconds_ = int(seconds % 60);
    colonOn_ = true;
    SetDigits();
}

}  // namespace brislex
