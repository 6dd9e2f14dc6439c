/*
 * Checks how list rows are reordered by dragging, from the pointer to the new order. A drag starts
 * with Begin, takes the row under the pointer through Move, which answers with the mark to erase,
 * the mark to draw and the cursor, and ends with Drop, which gives the target row and side. That
 * target is what MoveSelectionTo needs to rearrange the items, and the two halves are tested
 * apart. Drags share one flag, so one drag must end before the next can begin.
 */
#include "brislex/views/list_reorder.h"

#include <gtest/gtest.h>

#include <string>

namespace brislex {
namespace {

// The target and the selection hold item values from the list, not positions; before chooses the
// side of the target.
struct MoveCase {
    const char* name;
    std::vector<int> selected;  // top to bottom as the rows show them
    int target;
    bool before;
    std::vector<int> expected;  // the list order afterwards
};

class MoveSelection : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveSelection, GivesTheNewOrder) {
    const MoveCase& c = GetParam();
    std::vector<int> order{1, 2, 3, 4, 5};
    const bool moved = MoveSelectionTo(order, c.selected, c.target, c.before);
    EXPECT_EQ(order, c.expected);
    // The return value must be true just when the order changed, so the expectation is derived
    // from the expected list instead of being stated per case.
    EXPECT_EQ(moved, c.expected != std::vector<int>({1, 2, 3, 4, 5}));
}

// In the first case 1 is taken out, leaving 2 3 4 5, and put back after 3, which gives 2 3 1 4 5.
// The last four cases must leave the list as it was: a drop in place, on a selected row, with
// nothing selected, or on an unknown target.
INSTANTIATE_TEST_SUITE_P(
    Reorder, MoveSelection,
    ::testing::Values(
        MoveCase{"OneRowAfterALaterRow", {1}, 3, false, {2, 3, 1, 4, 5}},
        MoveCase{"OneRowBeforeALaterRow", {1}, 3, true, {2, 1, 3, 4, 5}},
        MoveCase{"TwoRowsToTheFront", {4, 5}, 1, true, {4, 5, 1, 2, 3}},
        MoveCase{"TwoRowsAfterTheLast", {2, 4}, 5, false, {1, 3, 5, 2, 4}},
        MoveCase{"ScatteredRowsBeforeOneBetween", {2, 4}, 3, true, {1, 2, 4, 3, 5}},
        // Rows shown sorted descending: the selection is taken as shown.
        MoveCase{"RowsSortedDescendingKeepTheirShownOrder", {5, 3}, 1, false,
                 {1, 5, 3, 2, 4}},
        MoveCase{"ARowDroppedWhereItIs", {3}, 2, false, {1, 2, 3, 4, 5}},
        MoveCase{"ADropOnASelectedRow", {2, 3}, 3, true, {1, 2, 3, 4, 5}},
        MoveCase{"NothingSelected", {}, 3, true, {1, 2, 3, 4, 5}},
        MoveCase{"ATargetNotInTheList", {1}, 9, true, {1, 2, 3, 4, 5}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(InsertionMark, LiesOnTheDropRowsTopOrBottomEdgeByThePointersHalf) {
    // Left 4, top 40, 100 wide and 20 high, so the last pixel across is 103 and the last one down
    // is 59. The middle falls at 50: 49 still counts as the upper half.
    const RowBox row{4, 40, 100, 20};
    struct {
        int pointerY;
        bool before;
        int markY;
    } cases[] = {{40, true, 40}, {49, true, 40}, {50, false, 59}, {59, false, 59}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointerY);
        EXPECT_EQ(InsertsBefore(row, c.pointerY), c.before);
        EXPECT_EQ(MarkFor(row, c.before), (InsertionMark{4, 103, c.markY}));
    }
}

TEST(ReorderDrag, OnlyOneListDragsAtATime) {
    EXPECT_FALSE(TrackListDragging());
    {
        ReorderDrag first;
        ReorderDrag second;
        EXPECT_TRUE(first.Begin(2, 5, 6));
        EXPECT_TRUE(TrackListDragging());
        EXPECT_FALSE(second.Begin(0, 0, 0));
        EXPECT_FALSE(second.Active());
        EXPECT_EQ(first.DragItem(), 2);
        EXPECT_EQ(first.GrabX(), 5);
        EXPECT_EQ(first.GrabY(), 6);
        // Ending the first drag frees the flag, and the second can start. That one is still
        // running at the closing brace, where its destructor has to free the flag.
        first.Drop();
        EXPECT_FALSE(TrackListDragging());
        EXPECT_TRUE(second.Begin(0, 0, 0));
    }
    // A list that goes away while dragging lets the flag go.
    EXPECT_FALSE(TrackListDragging());
}

TEST(ReorderDrag, FollowsThePointerWithMarkAndCursor) {
    ReorderDrag drag;
    ASSERT_TRUE(drag.Begin(0, 0, 0));
    const RowBox row3{0, 60, 200, 20};
    const RowBox row4{0, 80, 200, 20};

    // Lower half of an unselected row: mark at its bottom, one-row cursor.
    DragFeedback f = drag.Move(RowUnderPointer{3, false, row3, 75}, 1);
    EXPECT_EQ(drag.DropRow(), 3);
    EXPECT_FALSE(drag.InsertBefore());
    EXPECT_FALSE(f.erase);
    EXPECT_EQ(f.draw, (InsertionMark{0, 199, 79}));
    EXPECT_EQ(f.cursor, IDC_DRAG_ONE);

    // The same place again redraws nothing.
    f = drag.Move(RowUnderPointer{3, false, row3, 76}, 1);
    EXPECT_FALSE(f.erase);
    EXPECT_FALSE(f.draw);

    // Upper half of the next row with two rows selected: the old mark is
    // erased, the new one drawn, the several-rows cursor.
    f = drag.Move(RowUnderPointer{4, false, row4, 82}, 2);
    EXPECT_EQ(f.erase, (InsertionMark{0, 199, 79}));
    EXPECT_EQ(f.draw, (InsertionMark{0, 199, 80}));
    EXPECT_EQ(f.cursor, IDC_DRAG_SEVERAL);
    EXPECT_TRUE(drag.InsertBefore());

    // A selected row is no drop row.
    f = drag.Move(RowUnderPointer{3, true, row3, 62}, 2);
    // -1 means no drop row. The cursor still shows the drag here, since the pointer is over the
    // list; outside it the cursor becomes 0.
    EXPECT_EQ(drag.DropRow(), -1);
    EXPECT_EQ(f.erase, (InsertionMark{0, 199, 80}));
    EXPECT_FALSE(f.draw);
    EXPECT_EQ(f.cursor, IDC_DRAG_SEVERAL);

    // Another window: the no-drop cursor.
    drag.Move(RowUnderPointer{4, false, row4, 82}, 2);
    f = drag.Move(std::nullopt, 2);
    EXPECT_EQ(f.cursor, 0);
    EXPECT_EQ(f.erase, (InsertionMark{0, 199, 80}));
    EXPECT_EQ(drag.DropRow(), -1);
}

TEST(ReorderDrag, DropGivesTheTargetAndErasesTheMark) {
    const RowBox row1{0, 20, 200, 20};
    struct {
        const char* name;
        std::optional<RowUnderPointer> last;
        std::optional<ReorderDrag::Target> expected;
    } cases[] = {
        {"upper half", RowUnderPointer{1, false, row1, 22}, ReorderDrag::Target{1, true}},
        {"lower half", RowUnderPointer{1, false, row1, 38}, ReorderDrag::Target{1, false}},
        {"selected row", RowUnderPointer{1, true, row1, 22}, std::nullopt},
        {"below the rows", RowUnderPointer{-1, false, {}, 300}, std::nullopt},
        {"outside", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReorderDrag drag;
        ASSERT_TRUE(drag.Begin(0, 0, 0));
        drag.Move(c.last, 1);
        // Read before Drop, which clears it. Where no mark was shown, both sides are empty and the
        // comparison still holds.
        const std::optional<InsertionMark> shown = drag.Mark();
        std::optional<InsertionMark> erase;
        const auto target = drag.Drop(&erase);
        EXPECT_EQ(erase, shown);
        EXPECT_FALSE(drag.Mark());
        EXPECT_FALSE(TrackListDragging());
        ASSERT_EQ(target.has_value(), c.expected.has_value());
        if (target) {
            EXPECT_EQ(target->dropRow, c.expected->dropRow);
            EXPECT_EQ(target->insertBefore, c.expected->insertBefore);
        }
    }
}

}  // namespace
}  // namespace brislex
