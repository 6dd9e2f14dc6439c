#pragma once
// Dragging inside a data layout and out of the Explorer list: the internal
// drag type of the layout panes (the transfer set itself stays with the
// panes' controllers) and the drag image of several list rows.
#include <QPixmap>

class QMimeData;
class QTreeWidget;

namespace brislex::ui {

// The internal drag type of the layout panes; its data names the pane the
// drag came from ("tree" or "list").
inline constexpr const char* kLayoutNodesType = "application/x-brislex-layout-nodes";
QMimeData* LayoutNodesData(const char* pane);
bool HasLayoutNodes(const QMimeData* data);

// The drag colour of the row outlines.
inline constexpr QRgb kDragOutline = 0xFF5A5A5A;  // RGB(90, 90, 90)

// The drag image of the selected rows of `list`: as wide as column 0, from
// the top of the first selected row to the bottom of the last one's label
// plus 2, in the list's background colour (transparent), each label drawn
// as a dashed outline with a dashed double line from its right edge to the
// edge of column 0, in RGB(90, 90, 90). `hotSpot` gets the pointer's
// offset `pointer` (viewport coordinates) from the first selected row's
// top-left corner. An empty pixmap when no row is selected.
QPixmap CreateMultiDragImage(const QTreeWidget& list, QPoint pointer = {}, QPoint* hotSpot = nullptr);

}  // namespace brislex::ui
