#pragma once
// Reordering the rows of a track list by dragging them: the rule the audio,
// video and custom track lists share. The widget reports the pointer; this
// decides the drop row, the insertion mark, the cursor and the new order.
// Only one track-list drag runs in the whole program at a time.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace brislex {

// Cursors of a track-list drag: one row, several rows.
inline constexpr int IDC_DRAG_ONE = 166;
inline constexpr int IDC_DRAG_SEVERAL = 168;

// The program-wide drag flag: true while any track list drags.
bool TrackListDragging();

// The insertion mark: a one-pixel horizontal line from `left` to `right`
// at height `y`, in the list's coordinates.
struct InsertionMark {
    int left = 0;
    int right = 0;
    int y = 0;
    bool operator==(const InsertionMark&) const = default;
};

// The rectangle of a row, in the list's coordinates (height > 0).
struct RowBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The pointer in the upper half of the row inserts before it.
bool InsertsBefore(const RowBox& row, int pointerY);
// The mark over the row's width at its top edge (before) or its bottom
// edge, the row's last pixel line (after).
InsertionMark MarkFor(const RowBox& row, bool insertBefore);

// What the widget does after a pointer move or a drop: erase the old mark
// (draw it again in the background colour), draw the new one, show the
// cursor (0: the framework's no-drop cursor).
struct DragFeedback {
    std::optional<InsertionMark> erase;
    std::optional<InsertionMark> draw;
    int cursor = 0;
};

// The pointer over the list: the row under it (-1 none), whether that row
// is selected, its rectangle and the pointer's height.
struct RowUnderPointer {
    int row = -1;
    bool selected = false;
    RowBox box;
    int pointerY = 0;
};

// One list's drag: Begin on the begin-drag notification, Move for every
// pointer move, Drop on the left button's release. A second list cannot
// begin while one drags.
class ReorderDrag {
  public:
    ReorderDrag() = default;
    ReorderDrag(const ReorderDrag&) = delete;
    ReorderDrag& operator=(const ReorderDrag&) = delete;
    // Ends a running drag (the flag is released).
    ~ReorderDrag();

    // Starts a drag from `row` grabbed at (grabX, grabY) inside it; sets the
    // program-wide flag. False (nothing starts) while a drag runs.
    bool Begin(int row, int grabX, int grabY);
    bool Active() const { return active_; }

    // The pointer moved: over this list (`over` set) the row under it
    // becomes the drop row unless it is selected; `selectedCount` picks the
    // cursor. Outside the list (`over` empty) there is no drop row and the
    // no-drop cursor shows.
    DragFeedback Move(const std::optional<RowUnderPointer>& over, int selectedCount);

    // The button went up: the drag ends, the mark is erased. The drop row
    // and the side when there is one.
    struct Target {
        int dropRow = -1;
        bool insertBefore = false;
    };
    std::optional<Target> Drop(std::optional<InsertionMark>* erase = nullptr);

    int DragItem() const { return dragItem_; }
    int DropRow() const { return dropRow_; }
    bool InsertBefore() const { return insertBefore_; }
    int GrabX() const { return grabX_; }
    int GrabY() const { return grabY_; }
    const std::optional<InsertionMark>& Mark() const { return mark_; }

  private:
    bool active_ = false;
    int dragItem_ = -1;
    int dropRow_ = -1;
    bool insertBefore_ = false;
    int grabX_ = 0;
    int grabY_ = 0;
    std::optional<InsertionMark> mark_;
};

// Moves the selected items (top to bottom, as the rows show them) next to
// `target`: the first before or after it, each further one after the one
// moved before it. The target must not be selected. True when the order
// changed in any way (false also when `target` or a selected item is
// missing from `order`, which then stays as it was).
template <typename T>
bool MoveSelectionTo(std::vector<T>& order, const std::vector<T>& selected, const T& target,
                     bool insertBefore) {
    if (selected.empty() || std::find(selected.begin(), selected.end(), target) != selected.end())
        return false;
    if (std::find(order.begin(), order.end(), target) == order.end())
        return false;
    for (const T& item : selected)
        if (std::find(order.begin(), order.end(), item) == order.end())
            return false;
    const std::vector<T> before = order;
    const T* previous = nullptr;
    for (const T& item : selected) {
        order.erase(std::find(order.begin(), order.end(), item));
        auto at = order.end();
        if (!previous) {
            at = std::find(order.begin(), order.end(), target);
            if (!insertBefore)
                ++at;
        } else {
            at = std::find(order.begin(), order.end(), *previous);
            if (at != order.end())
                ++at;
        }
        order.insert(at, item);
        previous = &item;
    }
    return order != before;
}

}  // namespace brislex
