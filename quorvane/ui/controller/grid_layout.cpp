/*
 * Sizes grid rows, a status bar and grid columns from the font height and the space available. The
 * fitting functions read measurements through the layout interfaces and write the results back,
 * with RoundHalfEven turning fractions into pixels. ProportionalColumnWidths can also store its
 * result in the preferences.
 */
#include "quorvane/ui/controller/grid_layout.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "quorvane/core/comma_text.h"
#include "quorvane/core/prefs.h"

namespace quorvane {

namespace {

// Set while ProportionalColumnWidths runs (user-interface thread only).
bool g_proportioning = false;

class ProportioningGuard {
  public:
    ProportioningGuard() { g_proportioning = true; }
    ~ProportioningGuard() { g_proportioning = false; }
    ProportioningGuard(const ProportioningGuard&) = delete;
    ProportioningGuard& operator=(const ProportioningGuard&) = delete;
};

}  // namespace

int RoundHalfEven(double value) {
    const double lower = std::floor(value);
    const double diff = value - lower;
    double result = lower;
    // Ties go to the even neighbour: 16.5 gives 16 and 19.5 gives 20.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0)) result = lower + 1;
    return static_cast<int>(result);
}

void FitGridRowsToFont(IGridLayout& grid) {
    const int font = grid.FontHeight();
    grid.SetHeaderFontHeight(font);
    // The factor is negative because rows come out positive for a negative font height: -13 gives
    // 19.5, so 20.
    const int rows = RoundHalfEven(-1.5 * font);
    grid.SetDefaultRowHeight(rows);
    grid.SetHeaderRowHeight(rows);
}

void FitStatusBarToFont(IStatusBarLayout& bar, IProgressFillLayout* progressFill) {
    bar.SetHeight(RoundHalfEven(19.0 / 11.0 * std::abs(bar.FontHeight())));
    // Panel 0 is emptied before its size is read for the fill's left edge below.
    bar.SetPanelSize(0, 0);
    if (!progressFill) return;
    const int e = bar.BevelExtent(1);
    TLayoutRect r;
    r.Left = e + bar.PanelSize(0);
    r.Right = r.Left + bar.PanelSize(1) - 2 * e;
    r.Top = e;
    r.Bottom = bar.ClientHeight() - 2 * e;
    progressFill->SetBounds(r);
}

void ProportionalColumnWidths(IGridLayout& grid, const std::vector<int>& widths, TPrefs* prefs) {
    // Stops a nested call made while widths are being set; the guard clears the flag on every
    // return.
    if (g_proportioning) return;
    ProportioningGuard guard;
    const int columns = grid.ColumnCount();
    std::vector<double> base(size_t(std::max(columns, 0)));
    std::vector<bool> fixedColumn(base.size());
    double fixed = 0, total = 0;
    for (int i = 0; i < columns; ++i) {
        const bool known = size_t(i) < widths.size();
        // Entries of zero or more are fixed pixels, negative ones are weights. A column without an
        // entry is weighted by its current width.
        const int entry = known ? widths[size_t(i)] : -grid.ColumnWidth(i);
        fixedColumn[size_t(i)] = known && entry >= 0;
        base[size_t(i)] = std::abs(double(entry));
        if (fixedColumn[size_t(i)]) fixed += entry;
        total += base[size_t(i)];
    }
    const double stretch = total - fixed;
    if (stretch == 0) return;
    const double scale = (grid.ClientWidth() - fixed) / stretch;
    std::vector<int> result(base.size());
    double c = 0;
    for (size_t i = 0; i < base.size(); ++i) {
        if (fixedColumn[i]) {
            result[i] = int(base[i]);
            continue;
        }
        // The rounding error is carried into the next column. Three equal weights in 100 pixels
        // give 33, 34 and 33, which fill the width exactly.
        const double want = base[i] * scale - c;
        const int n = RoundHalfEven(want);
        c = n - want;
        result[i] = n;
    }
    for (int i = 0; i < columns; ++i) grid.SetColumnWidth(i, result[size_t(i)]);
    if (!prefs) return;
    std::vector<std::string> saved;
    // Column 0 is left out of the saved list.
    for (int i = 1; i < columns; ++i) saved.push_back(std::to_string(result[size_t(i)]));
    prefs->SetOrAddPref("column widths", ListToCommaText(saved));
}

}  // namespace quorvane
