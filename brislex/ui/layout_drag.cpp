/*
 * Marks drags between layout panes with a private MIME type and draws the picture for dragging
 * several list rows. CreateMultiDragImage gathers the selected top-level rows, sizes a transparent
 * image from the first row's top to the last row's label, and has labelRectOf and dashed draw the
 * outlines. Coordinates start in the list's viewport and are shifted up so that the first selected
 * row lies at zero.
 */
#include "brislex/ui/layout_drag.h"

#include <QMimeData>
#include <QPainter>
#include <QTreeWidget>

#include "brislex/document/system_utils.h"

namespace brislex::ui {

QMimeData* LayoutNodesData(const char* pane) {
    // Created without a parent, so it belongs to the caller until it is handed on.
    auto* data = new QMimeData;
    data->setData(kLayoutNodesType, QByteArray(pane));
    return data;
}

bool HasLayoutNodes(const QMimeData* data) {
    return data && data->hasFormat(kLayoutNodesType);
}

namespace {

// The label of a row: the text of column 0 beside its icon.
QRect labelRectOf(const QTreeWidget& list, QTreeWidgetItem* item) {
    const QRect cell = list.visualItemRect(item);
    const int iconWidth = item->icon(0).isNull() ? 0 : list.iconSize().width() + 4;
    const int textWidth = list.fontMetrics().horizontalAdvance(item->text(0)) + 4;
    const int left = cell.left() + iconWidth;
    const int right = std::min(left + textWidth, list.columnWidth(0) - 1);
    // QRect takes both corners as inclusive, and the maximum keeps at least one pixel of width:
    // left 20 with right 15 gives a box from 20 to 20.
    return QRect(QPoint(left, cell.top()), QPoint(std::max(left, right), cell.bottom()));
}

// Dashes of one pixel, as the system's pen draws them: each dash from its
// start up to (not including) its end.
void dashed(QPainter& painter, int x1, int y1, int x2, int y2) {
    DrawDashedLine(
        [&painter](int ax, int ay, int bx, int by) {
            if (ax == bx && ay == by) return;
            // drawLine paints both end points, so the end is pulled back by one: a dash from 3 to
            // 6 covers pixels 3, 4 and 5.
            if (std::abs(bx - ax) + std::abs(by - ay) <= 1)
                painter.drawPoint(ax, ay);
            else
                painter.drawLine(ax, ay, bx - (bx > ax ? 1 : 0), by - (by > ay ? 1 : 0));
        },
        x1, y1, x2, y2, 1);
}

}  // namespace

QPixmap CreateMultiDragImage(const QTreeWidget& list, QPoint pointer, QPoint* hotSpot) {
    std::vector<QTreeWidgetItem*> rows;
    for (int r = 0; r < list.topLevelItemCount(); ++r)
        if (list.topLevelItem(r)->isSelected()) rows.push_back(list.topLevelItem(r));
    if (rows.empty()) return {};
    const int top = list.visualItemRect(rows.front()).top();
    const QRect last = labelRectOf(list, rows.back());
    const int width = std::max(1, list.columnWidth(0));
    // The bottom is inclusive, hence the 1; the 2 is spare room below: top 40 and bottom 59 give a
    // height of 22.
    const int height = std::max(1, last.bottom() - top + 1 + 2);
    // The background is the mask: it stays transparent.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is converted to a pixmap.
        QPainter painter(&image);
        painter.setPen(QPen(QColor::fromRgb(kDragOutline), 1));
        for (QTreeWidgetItem* row : rows) {
            const QRect label = labelRectOf(list, row).translated(0, -top);
            const int l = label.left(), t = label.top(), r = label.right(), b = label.bottom();
            dashed(painter, l, t, r, t);
            dashed(painter, r, t, r, b);
            dashed(painter, l, b, r, b);
            dashed(painter, l, t, l, b);
            const int mid = (t + b) / 2;
            dashed(painter, r, mid - 1, width - 1, mid - 1);
            dashed(painter, r, mid + 1, width - 1, mid + 1);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    if (hotSpot) *hotSpot = pointer - QPoint(list.visualItemRect(rows.front()).left(), top);
    return pixmap;
}

}  // namespace brislex::ui
