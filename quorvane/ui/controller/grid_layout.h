#pragma once
// Sizing the message grid and the status bar to the user's font: row
// heights, the status bar's height with the place of its progress fill, and
// column widths that fill the grid's width in proportion. Pure arithmetic
// over small views of the widgets; the window supplies adapters.
//
// Rounding is to the nearest integer, halves to the even neighbour.
#include <vector>

namespace quorvane {

class TPrefs;

// The grid as the routines see it. Font heights are negative for a
// character height, as the window reports them.
class IGridLayout {
  public:
    virtual ~IGridLayout() = default;
    virtual int FontHeight() const = 0;
    virtual void SetHeaderFontHeight(int height) = 0;
    virtual void SetDefaultRowHeight(int height) = 0;
    virtual void SetHeaderRowHeight(int height) = 0;
    virtual int ColumnCount() const = 0;
    virtual int ColumnWidth(int column) const = 0;
    virtual void SetColumnWidth(int column, int width) = 0;
    virtual int ClientWidth() const = 0;
};

// The status bar: its font, height and panels.
class IStatusBarLayout {
  public:
    virtual ~IStatusBarLayout() = default;
    virtual int FontHeight() const = 0;
    virtual void SetHeight(int height) = 0;
    // Read after SetHeight.
    virtual int ClientHeight() const = 0;
    virtual int PanelSize(int panel) const = 0;
    virtual void SetPanelSize(int panel, int size) = 0;
    // The extent of a panel's bevel.
    virtual int BevelExtent(int panel) const = 0;
};

// Where the progress fill's container goes.
struct TLayoutRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TLayoutRect&) const = default;
};
class IProgressFillLayout {
  public:
    virtual ~IProgressFillLayout() = default;
    virtual void SetBounds(const TLayoutRect& bounds) = 0;
};

// The header takes the grid font's height; the default and the header row
// height become round(-1.5 x the font height).
void FitGridRowsToFont(IGridLayout& grid);

// The bar's height becomes round(19 / 11 x |font height|); the first panel's
// size 0; a progress fill is placed over the second panel, inside its bevel.
void FitStatusBarToFont(IStatusBarLayout& bar, IProgressFillLayout* progressFill);

// Sets the column widths from `widths` (entry i for grid column i): an
// entry >= 0 is a fixed width, a negative one a stretchable column of its
// absolute width, and columns beyond the entries are stretchable with their
// current width. Stretchable columns share what the fixed ones leave of the
// client width in proportion, the rounding carried from column to column so
// that together they fill it. With `prefs` the widths of columns 1 to the
// last are stored as a comma list in "column widths". When no column is
// stretchable, or while a call is already running (a resize event raised
// by it), nothing changes and nothing is stored.
void ProportionalColumnWidths(IGridLayout& grid, const std::vector<int>& widths, TPrefs* prefs);

// Half to even, as the layout routines round.
int RoundHalfEven(double value);

}  // namespace quorvane
