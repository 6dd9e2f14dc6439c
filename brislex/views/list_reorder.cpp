/*
 * Runs a row drag as a small state machine: Begin claims a program-wide flag, Move tracks the drop
 * row and the insertion mark, and Drop or the destructor gives the flag back. The stored mark is
 * the one the widget was last told to draw, so a later call can name what to erase. No items are
 * reordered here; the caller applies the target that Drop returns.
 */
#include "brislex/views/list_reorder.h"

namespace brislex {

namespace {
bool g_trackListDragging = false;
}  // namespace

bool TrackListDragging() { return g_trackListDragging; }

// The half is an integer division: with top 20 and height 17 the limit is 28, so 27 inserts before
// and 28 after.
bool InsertsBefore(const RowBox& row, int pointerY) { return pointerY < row.top + row.height / 2; }

InsertionMark MarkFor(const RowBox& row, bool insertBefore) {
    const int y = insertBefore ? row.top : row.top + row.height - 1;
    return {row.left, row.left + row.width - 1, y};
}

ReorderDrag::~ReorderDrag() {
    // An idle object must leave the flag alone, since another list may be dragging.
    if (active_)
        g_trackListDragging = false;
}

bool ReorderDrag::Begin(int row, int grabX, int grabY) {
    if (g_trackListDragging)
        return false;
    g_trackListDragging = true;
    active_ = true;
    dragItem_ = row;
    grabX_ = grabX;
    grabY_ = grabY;
    dropRow_ = -1;
    mark_.reset();
    return true;
}

DragFeedback ReorderDrag::Move(const std::optional<RowUnderPointer>& over, int selectedCount) {
    DragFeedback out;
    if (!active_)
        return out;
    if (!over) {
        // Over another window: no drop there.
        dropRow_ = -1;
        out.erase = mark_;
        mark_.reset();
        return out;
    }
    out.cursor = selectedCount > 1 ? IDC_DRAG_SEVERAL : IDC_DRAG_ONE;
    std::optional<InsertionMark> next;
    if (over->row >= 0 && !over->selected && over->box.height > 0) {
        dropRow_ = over->row;
        insertBefore_ = InsertsBefore(over->box, over->pointerY);
        next = MarkFor(over->box, insertBefore_);
    } else {
        dropRow_ = -1;
    }
    // Moving within the same half of a row gives an equal mark, so nothing is erased or redrawn.
    if (next != mark_) {
        out.erase = mark_;
        out.draw = next;
        mark_ = next;
    }
    return out;
}

std::optional<ReorderDrag::Target> ReorderDrag::Drop(std::optional<InsertionMark>* erase) {
    if (erase)
        *erase = mark_;
    if (!active_)
        return std::nullopt;
    active_ = false;
    g_trackListDragging = false;
    mark_.reset();
    const int row = dropRow_;
    dropRow_ = -1;
    if (row < 0)
        return std::nullopt;
    return Target{row, insertBefore_};
}

}  // namespace brislex
