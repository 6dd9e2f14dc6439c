/*
 * Checks the layout arithmetic of the message grid and the status bar against fakes that hold
 * plain numbers, so no real widget or font is needed. The functions read sizes through the layout
 * interfaces and write the results back, and the tests compare what the fakes then hold. In the
 * width entries a negative number is a share of the space left, a positive one a fixed width and 0
 * a hidden column.
 */
#include "quorvane/ui/controller/grid_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "quorvane/core/prefs.h"

using namespace quorvane;

namespace {

class FakeGrid : public IGridLayout {
  public:
    FakeGrid(std::vector<int> widths, int clientWidth)
        : widths_(std::move(widths)), clientWidth_(clientWidth) {}
    int FontHeight() const override { return fontHeight; }
    void SetHeaderFontHeight(int height) override { headerFontHeight = height; }
    void SetDefaultRowHeight(int height) override { defaultRowHeight = height; }
    void SetHeaderRowHeight(int height) override { headerRowHeight = height; }
    int ColumnCount() const override { return int(widths_.size()); }
    int ColumnWidth(int column) const override { return widths_[size_t(column)]; }
    // The hook runs after the new width is stored, as a resize event would, and may call the
    // layout code again.
    void SetColumnWidth(int column, int width) override {
        widths_[size_t(column)] = width;
        ++widthWrites;
        if (onWidthSet) onWidthSet();
    }
    int ClientWidth() const override { return clientWidth_; }
    const std::vector<int>& widths() const { return widths_; }

    int fontHeight = -12, headerFontHeight = 0, defaultRowHeight = 0, headerRowHeight = 0;
    int widthWrites = 0;
    std::function<void()> onWidthSet;

  private:
    std::vector<int> widths_;
    int clientWidth_;
};

class FakeBar : public IStatusBarLayout {
  public:
    int FontHeight() const override { return fontHeight; }
    void SetHeight(int h) override { height = h; }
    // Follows the height last set, so a fill placed before SetHeight would be measured against the
    // old bar.
    int ClientHeight() const override { return height - 2; }
    int PanelSize(int panel) const override { return panels[size_t(panel)]; }
    void SetPanelSize(int panel, int size) override { panels[size_t(panel)] = size; }
    // Panel 1 differs from the others, so asking for the wrong panel's bevel would give other fill
    // bounds.
    int BevelExtent(int panel) const override { return panel == 1 ? 2 : 1; }

    int fontHeight = -11, height = 0;
    std::vector<int> panels{80, 150, 300};
};

class FakeFill : public IProgressFillLayout {
  public:
    void SetBounds(const TLayoutRect& r) override { bounds = r; }
    TLayoutRect bounds;
};

}  // namespace

// 420 shared as 55:55:100 gives 110, 110 and 200. Three equal shares of 100 are 33.33 each: the
// first becomes 33, the remainder lifts the second to 34 and the third is 33 again. With 30 fixed
// out of 110, the other 80 split 1:3 into 20 and 60.
TEST(GridLayout, ProportionalWidthsFillTheClientWidth) {
    struct Case {
        const char* name;
        std::vector<int> gridWidths;  // current widths; also the column count
        std::vector<int> entries;
        int clientWidth;
        std::vector<int> expected;
    } cases[] = {
        {"hidden and stretchable columns",
         {1, 1, 1, 1},
         {0, -55, -55, -100},
         420,
         {0, 110, 110, 200}},
        {"the correction carries the rounding", {1, 1, 1}, {-10, -10, -10}, 100, {33, 34, 33}},
        {"fixed columns keep their width", {1, 1, 1}, {30, -10, -30}, 110, {30, 20, 60}},
        {"columns beyond the entries stretch from their width",
         {5, 40, 40},
         {20},
         100,
         {20, 40, 40}},
        {"a half goes to the even neighbour", {1, 1}, {-1, -1}, 5, {2, 3}},
    };
    for (const auto& c : cases) {
        FakeGrid grid(c.gridWidths, c.clientWidth);
        ProportionalColumnWidths(grid, c.entries, nullptr);
        EXPECT_EQ(grid.widths(), c.expected) << c.name;
    }
}

TEST(GridLayout, ProportionalWidthsAreStoredFromTheSecondColumnOn) {
    FakeGrid grid({1, 1, 1, 1}, 420);
    TPrefs prefs;
    ProportionalColumnWidths(grid, {0, -55, -55, -100}, &prefs);
    EXPECT_EQ(prefs.GetPrefString("column widths", ""), "110,110,200");
}

// The fixed entries 30 and 40 are not applied either: without a negative entry the grid keeps its
// 7 and 8, and no preference is written.
TEST(GridLayout, NoStretchableColumnChangesAndStoresNothing) {
    FakeGrid grid({7, 8}, 420);
    TPrefs prefs;
    ProportionalColumnWidths(grid, {30, 40}, &prefs);
    EXPECT_EQ(grid.widths(), (std::vector<int>{7, 8}));
    EXPECT_EQ(grid.widthWrites, 0);
    EXPECT_FALSE(prefs.GetPref("column widths").IsString());
}

TEST(GridLayout, ACallFromInsideACallChangesNothing) {
    FakeGrid grid({1, 1}, 100);
    int innerCalls = 0;
    grid.onWidthSet = [&] {
        // A resize event raised by the first call.
        ++innerCalls;
        // These shares would give 1 and 99, so an inner call that got through would show in the
        // widths. It would also set off the hook again and recurse without end.
        ProportionalColumnWidths(grid, {-1, -99}, nullptr);
    };
    ProportionalColumnWidths(grid, {-1, -1}, nullptr);
    EXPECT_EQ(innerCalls, 2);
    EXPECT_EQ(grid.widths(), (std::vector<int>{50, 50}));
    // Both writes come from the outer call, one for each column.
    EXPECT_EQ(grid.widthWrites, 2);
    // The guard is released afterwards.
    grid.onWidthSet = nullptr;
    ProportionalColumnWidths(grid, {-1, -3}, nullptr);
    EXPECT_EQ(grid.widths(), (std::vector<int>{25, 75}));
}

// Rows are one and a half times the size of the font, with halves going to the even number. The
// header takes the font's height unchanged, sign included.
TEST(GridLayout, RowsAndStatusBarFollowTheFont) {
    struct Case {
        int font, rows;
    } rows[] = {{-12, 18}, {-13, 20}, {-15, 22}, {-11, 16}};  // 19.5 -> 20, 22.5 -> 22, 16.5 -> 16
    for (const auto& c : rows) {
        FakeGrid grid({1}, 10);
        grid.fontHeight = c.font;
        FitGridRowsToFont(grid);
        EXPECT_EQ(grid.headerFontHeight, c.font);
        EXPECT_EQ(grid.defaultRowHeight, c.rows) << c.font;
        EXPECT_EQ(grid.headerRowHeight, c.rows) << c.font;
    }

    FakeBar bar;
    FakeFill fill;
    FitStatusBarToFont(bar, &fill);
    EXPECT_EQ(bar.height, 19);
    EXPECT_EQ(bar.panels[0], 0);
    // e = 2: left 2 + 0, right left + 150 - 4, top 2, bottom (19 - 2) - 4.
    EXPECT_EQ(fill.bounds, (TLayoutRect{2, 2, 148, 13}));
    // The sign is dropped before scaling: 11 gave a height of 19, and 13 in the same proportion
    // gives 22.45, rounded to 22.
    bar.fontHeight = 13;  // a positive (cell) height counts by its size
    FitStatusBarToFont(bar, nullptr);
    EXPECT_EQ(bar.height, 22);  // 22.45
}

TEST(GridLayout, RoundingIsHalfToEven) {
    // Only exact halves go to the even neighbour; 2.4999 and 2.5001 lie on either side of one and
    // round to the nearest number as usual.
    const std::pair<double, int> cases[] = {{0.5, 0},   {1.5, 2},    {2.5, 2},   {-0.5, 0},
                                            {-1.5, -2}, {2.4999, 2}, {2.5001, 3}};
    for (const auto& [value, rounded] : cases) EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}
