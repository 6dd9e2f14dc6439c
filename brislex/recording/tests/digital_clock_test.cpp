// The digital clock: where its digits stand, how its time moves and
// carries, and which parts a full and a partial draw paint.
#include "brislex/recording/digital_clock.h"

#include <gtest/gtest.h>

#include <set>

#include "brislex/recording/testing/recording_surface.h"

namespace brislex {
namespace {

using testing::RecordingSurface;
using D = CDigitalClock::Digit;

// The digits whose rectangles, grown by 2, a draw erased.
std::vector<int> erasedDigits(const CDigitalClock& clock, const RecordingSurface& s) {
    std::vector<int> digits;
    // Only an exact match with the grown rectangle counts, so the fills for the background and the
    // colon are left out. The result keeps the order of the fills, which is the order of drawing.
    for (const auto& fill : s.fills) {
        for (int d = 0; d < CDigitalClock::kDigits; ++d) {
            const SurfaceRect r = clock.DigitAt(d).Rect();
            if (fill.rect == SurfaceRect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2}) digits.push_back(d);
        }
    }
    return digits;
}

TEST(DigitalClock, LayoutCentresWholeUnitsAndPlacesTheDigits) {
    // A digit is 2 units wide, with 1 unit between the digits of a pair and 2 units between pairs
    // for the colon. Six digits therefore need 12 + 3 + 4 = 19 units and four need 8 + 2 + 2 = 12.
    // The margin is twice the segment width plus 1.
    struct Case {
        SurfaceRect bounds;
        bool hours;
        int segmentWidth;  // 5 at creation (margin 11)
        SurfaceRect inner;
        int unit;
        std::vector<int> lefts;  // hours tens .. seconds units; -1: no rectangle
    };
    // In the first case the unit is 9, so the digits step 27 within a pair and 36 to the next
    // pair: 14, 41, 77, 104, 140, 167. The last ends at 167 + 18 = 185, the inner right edge.
    const Case cases[] = {
        // (178 - 19 x 9) = 7 left over: 3 on the left, 4 on the right.
        {{0, 0, 200, 60}, true, 5, {14, 11, 185, 49}, 9, {14, 41, 77, 104, 140, 167}},
        // (178 - 12 x 14) = 10 left over: 5 on either side.
        {{0, 0, 200, 60}, false, 5, {16, 11, 184, 49}, 14, {-1, -1, 16, 58, 114, 156}},
        // Width 3: margin 7; (190 - 12 x 15) = 10.
        {{10, 20, 214, 80}, false, 3, {22, 27, 202, 73}, 15, {-1, -1, 22, 67, 127, 172}},
    };
    for (const Case& c : cases) {
        CDigitalClock clock(c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom, c.hours);
        if (c.segmentWidth != 5) {
            // The setter returns the width it replaces and lays the digits out again.
            EXPECT_EQ(clock.SetSegmentWidth(c.segmentWidth), 5);
        }
        EXPECT_EQ(clock.Inner(), c.inner) << c.bounds.right << " hours " << c.hours;
        EXPECT_EQ(clock.Unit(), c.unit);
        for (int d = 0; d < CDigitalClock::kDigits; ++d) {
            const SurfaceRect r = clock.DigitAt(d).Rect();
            if (c.lefts[size_t(d)] < 0) {
                // A clock without hours still has all six digits; the two for hours have an empty
                // rectangle.
                EXPECT_EQ(r, SurfaceRect{}) << d;
                continue;
            }
            EXPECT_EQ(r, (SurfaceRect{c.lefts[size_t(d)], c.inner.top, c.lefts[size_t(d)] + 2 * c.unit,
                                      c.inner.bottom}))
                << "digit " << d;
            EXPECT_EQ(clock.DigitAt(d).Value(), 0);
        }
    }
}

TEST(DigitalClock, SegmentWidthOutsideOneToTenChangesNothing) {
    CDigitalClock clock(0, 0, 200, 60, true);
    const SurfaceRect inner = clock.Inner();
    // 0 and 11 are the first values outside the range on each side. A refused width returns the
    // current one, so the return value alone doesn't tell a refusal from a change.
    for (int width : {0, 11, -3}) {
        EXPECT_EQ(clock.SetSegmentWidth(width), 5);
        EXPECT_EQ(clock.SegmentWidth(), 5);
        EXPECT_EQ(clock.Margin(), 11);
        EXPECT_EQ(clock.Inner(), inner);
    }
    EXPECT_EQ(clock.SetSegmentWidth(1), 5);
    EXPECT_EQ(clock.Margin(), 3);
    EXPECT_EQ(clock.SetSegmentWidth(10), 1);
    EXPECT_EQ(clock.Margin(), 21);
}

TEST(DigitalClock, SetTimeDropsWholeDaysAndStartTimesGiveTheirTimeOfDay) {
    CDigitalClock clock(0, 0, 200, 60, true);
    // One day and 3,661 seconds: the day is dropped and 01:01:01 stays.
    clock.SetTime(86400 + 3600 + 60 + 1);
    EXPECT_EQ(clock.Hours(), 1);
    EXPECT_EQ(clock.Minutes(), 1);
    EXPECT_EQ(clock.Seconds(), 1);
    EXPECT_TRUE(clock.ColonOn());
    const int shown[] = {0, 1, 0, 1, 0, 1};
    for (int d = 0; d < CDigitalClock::kDigits; ++d) EXPECT_EQ(clock.DigitAt(d).Value(), shown[d]) << d;

    clock.SetTime(23 * 3600 + 59 * 60 + 58);
    SurfaceRect rect;
    clock.Tick(rect);
    clock.Tick(rect);
    EXPECT_EQ(clock.Hours() + clock.Minutes() + clock.Seconds(), 0);  // 24 hours wrap

    std::tm start{};
    start.tm_hour = 17;
    start.tm_min = 42;
    start.tm_sec = 9;
    CDigitalClock started(0, 0, 200, 60, true, &start);
    EXPECT_EQ(started.DigitAt(D::HourTens).Value(), 1);
    EXPECT_EQ(started.DigitAt(D::MinuteUnits).Value(), 2);
    EXPECT_EQ(started.DigitAt(D::SecondUnits).Value(), 9);
    // A clock built with a start time has its colon off, whereas SetTime() turned it on above.
    EXPECT_FALSE(started.ColonOn());
}

TEST(DigitalClock, TickGivesTheAreaOfWhatChanged) {
    struct Case {
        uint32_t from;
        int hours, minutes, seconds;
        int left;  // bounds 0..190 wide: a unit of 10
    };
    const Case cases[] = {
        {5, 0, 0, 6, 130},           // the seconds only
        {59, 0, 1, 0, 60},           // the minutes too
        {3599, 1, 0, 0, 0},          // the hours
        {86399, 0, 0, 0, 0},         // midnight
    };
    for (const Case& c : cases) {
        // The area is measured on the bounds in nineteenths, even for this clock without hours:
        // 190 / 19 = 10. A change of the seconds alone starts the area at unit 13, of the minutes
        // at unit 6 and of the hours at 0; in each case it runs to the right edge.
        CDigitalClock clock(0, 0, 190, 50, false);
        clock.SetTime(c.from);
        SurfaceRect rect;
        EXPECT_EQ(clock.Tick(rect), 0);
        EXPECT_EQ(clock.Hours(), c.hours) << c.from;
        EXPECT_EQ(clock.Minutes(), c.minutes) << c.from;
        EXPECT_EQ(clock.Seconds(), c.seconds) << c.from;
        EXPECT_EQ(rect, (SurfaceRect{c.left, 0, 190, 50})) << c.from;
    }
}

TEST(DigitalClock, HalfSecondsBlinkTheColonAndTickEverySecondCall) {
    CDigitalClock clock(0, 0, 200, 60, true);  // the colon is off at creation
    SurfaceRect rect{1, 2, 3, 4};
    EXPECT_FALSE(clock.OnHalfSecond(rect));
    EXPECT_TRUE(clock.ColonOn());
    // The first call only turns the colon on; without a tick there is no changed area and the
    // caller's rectangle stays as it was.
    EXPECT_EQ(rect, (SurfaceRect{1, 2, 3, 4}));
    EXPECT_EQ(clock.Seconds(), 0);
    EXPECT_TRUE(clock.OnHalfSecond(rect));
    EXPECT_FALSE(clock.ColonOn());
    EXPECT_EQ(clock.Seconds(), 1);
    EXPECT_EQ(rect, (SurfaceRect{130, 0, 200, 60}));

    // The dark colon is erased; the hours colon's dots and the 1 are drawn.
    RecordingSurface dark(200, 60);
    clock.Draw(dark, true);
    const int x = clock.SecondColonX(), y = clock.ColonY();
    // At 00:00:01 a partial draw makes one fill for the dark colon and one for the seconds units,
    // the only digit that changed.
    ASSERT_EQ(dark.fills.size(), 2u);
    EXPECT_EQ(dark.fills.front().rect, (SurfaceRect{x - 2, y - 2, x + 6, clock.Inner().bottom - 2}));
    EXPECT_EQ(dark.lines.size(), 2u + 2u);

    clock.OnHalfSecond(rect);
    RecordingSurface lit(200, 60);
    clock.Draw(lit, true);
    EXPECT_EQ(lit.fills.size(), 1u);  // the digit only
    EXPECT_EQ(lit.lines.size(), 4u + 2u);
    EXPECT_EQ(lit.lines[2].x1, x);
    EXPECT_EQ(lit.lines[2].y1, y);
    EXPECT_EQ(lit.lines[3].y1, y + clock.Inner().Height() / 3 - 1);

    // With the three calls above this makes 120 half seconds, so one minute.
    for (int i = 0; i < 117; ++i) clock.OnHalfSecond(rect);
    EXPECT_EQ(clock.Minutes(), 1);
    EXPECT_EQ(clock.Seconds(), 0);
}

TEST(DigitalClock, PartialDrawRedrawsTheDigitsThatRolledOver) {
    struct Case {
        bool hours;
        uint32_t time;
        std::vector<int> digits;  // erased and drawn again, right to left
    };
    // A partial draw goes by the digits of the current time, not by what was shown before: a digit
    // is redrawn when all those to its right are 0. So 17 redraws only the 7, 30 redraws both
    // seconds digits, and 01:00:00 goes as far as the hour units, whose 1 keeps the hour tens out.
    const Case cases[] = {
        {false, 9 * 60 + 59 + 1, {D::SecondUnits, D::SecondTens, D::MinuteUnits, D::MinuteTens}},  // 10:00
        {false, 17, {D::SecondUnits}},
        {false, 30, {D::SecondUnits, D::SecondTens}},
        {false, 0, {D::SecondUnits, D::SecondTens, D::MinuteUnits, D::MinuteTens}},
        {true, 0, {D::SecondUnits, D::SecondTens, D::MinuteUnits, D::MinuteTens, D::HourUnits, D::HourTens}},
        {true, 20 * 3600, {D::SecondUnits, D::SecondTens, D::MinuteUnits, D::MinuteTens, D::HourUnits, D::HourTens}},
        {true, 3600, {D::SecondUnits, D::SecondTens, D::MinuteUnits, D::MinuteTens, D::HourUnits}},
    };
    for (const Case& c : cases) {
        CDigitalClock clock(0, 0, 240, 60, c.hours);
        clock.SetTime(c.time);
        RecordingSurface s(240, 60);
        clock.Draw(s, true);
        EXPECT_EQ(erasedDigits(clock, s), c.digits) << c.time;
        EXPECT_TRUE(s.frames.empty());
    }
}

TEST(DigitalClock, FullDrawPaintsBackgroundFrameColonsAndEveryDigit) {
    for (bool hours : {true, false}) {
        CDigitalClock clock(0, 0, 240, 60, hours);
        clock.SetColor(ColorRef(0, 255, 255));
        clock.SetBackground(ColorRef(1, 2, 3));
        RecordingSurface s(240, 60);
        clock.Draw(s, false);  // 88:88:88 until a time is set ... here 00:00(:00)
        ASSERT_FALSE(s.fills.empty());
        EXPECT_EQ(s.fills.front().rect, (SurfaceRect{0, 0, 240, 60}));
        EXPECT_EQ(s.fills.front().colour, ColorRef(1, 2, 3));
        ASSERT_EQ(s.frames.size(), 1u);
        EXPECT_EQ(s.frames.front().colour, ColorRef(0, 0, 255));
        // The colon is off at creation: only the hours colon's two dots,
        // then six segments for each 0.
        const size_t digits = hours ? 6 : 4;
        // With hours this is 2 + 6 * 6 = 38 lines, without them 6 * 4 = 24.
        EXPECT_EQ(s.lines.size(), (hours ? 2 : 0) + 6 * digits) << hours;
        std::set<uint32_t> colours;
        std::set<int> widths;
        for (const auto& line : s.lines) {
            colours.insert(line.colour);
            widths.insert(line.width);
        }
        EXPECT_EQ(colours, std::set<uint32_t>{ColorRef(0, 255, 255)});
        EXPECT_EQ(widths, std::set<int>{5});
    }
}

TEST(DigitalClock, SegmentsFollowTheSevenSegmentShapes) {
    // Which segments each value lights: top, middle, bottom, upper left,
    // lower left, upper right, lower right.
    const char* shapes[] = {"1011111", "0000011", "1110110", "1110011", "0101011",
                            "1111001", "1111101", "1000011", "1111111", "1111011"};
    for (int value = 0; value < 10; ++value)
        for (int s = 0; s < 7; ++s)
            EXPECT_EQ(CSevenSegmentDigit::IsLit(value, s), shapes[value][s] == '1') << value << " " << s;
    // Ten is past the last digit and lights nothing, which leaves the place blank.
    for (int s = 0; s < 7; ++s) EXPECT_FALSE(CSevenSegmentDigit::IsLit(10, s));

    const CSevenSegmentDigit digit({10, 20, 30, 61}, 8);
    // The middle lies halfway down, rounded down: (20 + 61) / 2 = 40.
    EXPECT_EQ(digit.SegmentAt(CSevenSegmentDigit::Middle).y1, 40);
    EXPECT_EQ(digit.SegmentAt(CSevenSegmentDigit::LowerRight).x1, 30);
    EXPECT_EQ(digit.SegmentAt(CSevenSegmentDigit::LowerRight).y2, 61);
}

}  // namespace
}  // namespace brislex
