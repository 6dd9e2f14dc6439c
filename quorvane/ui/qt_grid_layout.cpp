/*
 * Gives the grid layout routines the font, header sizes and column widths of one table view, which
 * it holds by reference and which must therefore outlive it.
 */
#include "quorvane/ui/qt_grid_layout.h"

#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <cstdlib>

namespace quorvane {

// The sign is flipped: a 12 pixel font gives -12. SetHeaderFontHeight takes either sign.
int QtGridLayout::FontHeight() const { return -QFontInfo(grid_.font()).pixelSize(); }

void QtGridLayout::SetHeaderFontHeight(int height) {
    QFont f = grid_.horizontalHeader()->font();
    f.setPixelSize(std::abs(height));
    grid_.horizontalHeader()->setFont(f);
}

void QtGridLayout::SetDefaultRowHeight(int height) {
    // Any positive height sets a minimum of 1, so the header's own minimum cannot hold small rows
    // up.
    grid_.verticalHeader()->setMinimumSectionSize(std::min(height, 1));
    grid_.verticalHeader()->setDefaultSectionSize(height);
}

void QtGridLayout::SetHeaderRowHeight(int height) { grid_.horizontalHeader()->setFixedHeight(height); }

int QtGridLayout::ColumnCount() const { return grid_.model()->columnCount(); }

int QtGridLayout::ColumnWidth(int column) const { return grid_.columnWidth(column); }

void QtGridLayout::SetColumnWidth(int column, int width) { grid_.setColumnWidth(column, width); }

int QtGridLayout::ClientWidth() const { return grid_.viewport()->width(); }

}  // namespace quorvane
