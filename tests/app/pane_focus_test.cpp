/*
 * Builds small pane trees and rectangle lists and checks focus moves, divider hits and divider
 * drags against tables worked out by hand. Focus is chosen in two ways: by cycling through a list
 * of ids, and by direction over rectangles, which are first made up and then taken from a laid-out
 * tree. The divider tests follow the path of a drag: the rectangles of the gaps, the gap under a
 * point, the area of the split that owns it, the ratio a pointer position gives, and the step
 * function that turns button events into a drag. Trees are laid out at 202 x 100, so a
 * side-by-side half is 100 wide after the 2 pixel divider.
 */
#include "app/pane_focus.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace brisko {
namespace {

constexpr auto SIDE = Orientation::side_by_side;
constexpr auto STACKED = Orientation::stacked;
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();

PaneNode leaf(std::uint64_t id) { return make_leaf_node(id); }

// Takes the children by value and moves them on, so the new split owns both subtrees and calls can
// be nested in one expression.
PaneNode split(std::uint64_t id, Orientation o, double ratio, PaneNode a, PaneNode b) {
    return make_split_node(id, o, ratio, std::move(a), std::move(b));
}

// 1 | (2 over 4) at 202 x 100: the outer divider covers x 100..101, the
// inner one y 49..50 right of it.
PaneNode nested_tree() {
    // The outer split shares 202 - 2 = 200 pixels, 100 each, so its second child starts at x 102.
    // The inner split shares 100 - 2 = 98 rows, 49 each. The tests below rely on these numbers.
    return split(3, SIDE, 0.5, leaf(1), split(5, STACKED, 0.5, leaf(2), leaf(4)));
}

// A 20 x 20 pane centred on (cx, cy).
PaneRect pane_at(std::uint64_t id, std::int32_t cx, std::int32_t cy) {
    // The corner lies 10 pixels up and left of the centre. The even size means that halving it
    // gives the centre back without rounding, so the distances in the tables are exact.
    return {id, {cx - 10, cy - 10, 20, 20}};
}

// The target is the focused index plus the step, wrapped into the list for either sign. From pane
// 1 a step of 4 gives 4 mod 3 = 1, which is pane 2. I32_MIN is congruent to 1 modulo 3, so it also
// lands on pane 2. I32_MAX is congruent to 1 as well, so pane 3 moves on to pane 1, although index
// 2 plus I32_MAX does not fit in 32 bits. With fewer than two panes there is no target, not even
// the focused pane itself.
TEST(FocusPaneCycle, WrapsBothWays) {
    const std::vector<std::uint64_t> three = {1, 2, 3};
    struct Case {
        std::vector<std::uint64_t> ids;
        std::uint64_t focused;
        std::int32_t step;
        std::optional<std::uint64_t> target;
    } cases[] = {
        {three, 1, 1, 2},
        {three, 3, 1, 1},   // next from the last
        {three, 1, -1, 3},  // previous from the first
        {three, 2, -1, 1},
        {three, 9, 1, 2},   // an unknown focus counts as the first
        {three, 9, -1, 3},
        {three, 1, 4, 2},
        {three, 1, I32_MIN, 2},
        {three, 3, I32_MAX, 1},
        {{1}, 1, 1, std::nullopt},
        {{}, 1, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_cycle_focus(c.ids, c.focused, c.step), c.target)
            << "from " << c.focused << " step " << c.step << " of " << c.ids.size();
    }
}

// A candidate must be further away along the asked direction than across it, measured between
// centres. An offset of (50, 49) is to the right, while (50, 50) belongs to neither right nor
// down. An offset of (0, 0) lies in no cone, so a pane with the same centre cannot be reached.
TEST(FocusPaneDirection, StrictConesNearestAndTreeOrderTies) {
    // Among the candidates the shortest distance wins. At equal distance the order of the list
    // decides: offsets (50, -10) and (50, 10) are equally far, so pane 2 is chosen when it is
    // listed first and pane 3 when the list is reversed. A change that accepts an equal distance
    // as better would flip both cases.
    struct Case {
        const char* name;
        std::vector<PaneRect> rects;  // pane 1, focused, is centred on (100, 100)
        std::int32_t dx;
        std::int32_t dy;
        std::optional<std::uint64_t> target;
    } cases[] = {
        {"right", {pane_at(1, 100, 100), pane_at(2, 150, 100)}, 1, 0, 2},
        {"left", {pane_at(1, 100, 100), pane_at(2, 50, 120)}, -1, 0, 2},
        {"down", {pane_at(1, 100, 100), pane_at(2, 130, 150)}, 0, 1, 2},
        {"up", {pane_at(1, 100, 100), pane_at(2, 70, 50)}, 0, -1, 2},
        {"behind is not ahead", {pane_at(1, 100, 100), pane_at(2, 150, 100)}, -1, 0, std::nullopt},
        {"diagonal is not right", {pane_at(1, 100, 100), pane_at(2, 150, 150)}, 1, 0, std::nullopt},
        {"diagonal is not down", {pane_at(1, 100, 100), pane_at(2, 150, 150)}, 0, 1, std::nullopt},
        {"up-left diagonal", {pane_at(1, 100, 100), pane_at(2, 50, 50)}, 0, -1, std::nullopt},
        {"just inside the cone", {pane_at(1, 100, 100), pane_at(2, 150, 149)}, 1, 0, 2},
        {"same centre", {pane_at(1, 100, 100), pane_at(2, 100, 100)}, 1, 0, std::nullopt},
        {"nearest wins",
         {pane_at(1, 100, 100), pane_at(2, 200, 100), pane_at(3, 150, 100)}, 1, 0, 3},
        {"tie goes to tree order",
         {pane_at(1, 100, 100), pane_at(2, 150, 90), pane_at(3, 150, 110)}, 1, 0, 2},
        {"tie goes to tree order, reversed",
         {pane_at(3, 150, 110), pane_at(1, 100, 100), pane_at(2, 150, 90)}, 1, 0, 3},
        {"not a direction", {pane_at(1, 100, 100), pane_at(2, 150, 150)}, 1, 1, std::nullopt},
        {"not a unit direction", {pane_at(1, 100, 100), pane_at(2, 150, 100)}, 2, 0, std::nullopt},
        {"no other pane", {pane_at(1, 100, 100)}, 1, 0, std::nullopt},
        {"focus not laid out", {pane_at(2, 150, 100)}, 1, 0, std::nullopt},
        {"far corners",
         {{1, {I32_MIN, I32_MIN, 0, I32_MAX}}, {2, {I32_MAX, I32_MIN, I32_MAX, I32_MAX}}}, 1, 0, 2},
    };
    // Pane 1 is the focus in each case, including the one whose list does not contain it. In the
    // far corners case the centres are about 5.4e9 pixels apart, which no 32-bit difference can
    // hold, and the square of that does not fit in 64 bits either.
    for (const Case& c : cases) {
        EXPECT_EQ(choose_direction_focus(c.rects, 1, c.dx, c.dy), c.target) << c.name;
    }
}

TEST(FocusPaneDirection, OnRealLayouts) {
    // Both panes are 100 high, so their centres share y 50 and neither is above or below the
    // other. That is why up and down find nothing here, while left and right cross the divider.
    const PaneNode side = split(3, SIDE, 0.5, leaf(1), leaf(2));
    const auto pair = collect_pane_rects({1, 2}, side, 202, 100);
    EXPECT_EQ(choose_direction_focus(pair, 1, 0, -1), std::nullopt) << "A | B: up from A";
    EXPECT_EQ(choose_direction_focus(pair, 1, 0, 1), std::nullopt) << "A | B: down from A";
    EXPECT_EQ(choose_direction_focus(pair, 1, 1, 0), 2u);
    EXPECT_EQ(choose_direction_focus(pair, 2, -1, 0), 1u);

    // Pane 1 has its centre at (50, 50), pane 2 at (152, 24) and pane 4 at (152, 75), with odd
    // heights halved as integers. Between 2 and 4 the offset is purely vertical, 51 rows.
    const PaneNode tree = nested_tree();
    const auto three = collect_pane_rects({1, 2, 4}, tree, 202, 100);
    EXPECT_EQ(choose_direction_focus(three, 4, 0, -1), 2u);
    EXPECT_EQ(choose_direction_focus(three, 2, 0, 1), 4u);
    // From 1 both panes on the right are candidates; 4's centre is a pixel
    // nearer (the odd height rounds 2's centre up).
    EXPECT_EQ(choose_direction_focus(three, 1, 1, 0), 4u);
    // The offset from 4 to 1 is (-102, -25), well inside the left cone, so a pane need not line up
    // with the focused one to be reached.
    EXPECT_EQ(choose_direction_focus(three, 4, -1, 0), 1u);
}

// A split is listed before the dividers inside its children, which is the order that lets an outer
// divider win a hit test. Each entry holds the split's whole area as well as the gap. For split 5
// the gap starts at 0 + 49 rows and spans the full 100 pixels of its area, not the window's width.
TEST(DividerRects, PreOrderWithLayoutArithmetic) {
    std::vector<DividerInfo> dividers;
    collect_divider_rects(nested_tree(), {0, 0, 202, 100}, dividers);
    const std::vector<DividerInfo> expected = {
        {3, {0, 0, 202, 100}, SIDE, {100, 0, 2, 100}},
        {5, {102, 0, 100, 100}, STACKED, {102, 49, 100, 2}},
    };
    EXPECT_EQ(dividers, expected);

    // Cleared first, so the final check shows what a lone leaf and a default node contribute:
    // nothing.
    dividers.clear();
    collect_divider_rects(leaf(1), {0, 0, 202, 100}, dividers);
    collect_divider_rects(PaneNode{}, {0, 0, 202, 100}, dividers);
    EXPECT_TRUE(dividers.empty());
}

// The hit zone is the divider grown by 3 pixels on all four sides. The outer one at x 100..101, y
// 0..99 therefore takes x 97..104 and y -3..102, which reaches outside the window. The inner one
// at x 102..201, y 49..50 takes x 99..204 and y 46..53. The cases probe the last point inside and
// the first point outside. The zones overlap at x 99..104, where the outer split has to be chosen.
TEST(DividerHitTest, ThreePixelToleranceAndOuterWins) {
    const PaneNode tree = nested_tree();
    struct Case {
        std::int32_t x;
        std::int32_t y;
        std::optional<DividerHit> hit;
    } cases[] = {
        {100, 20, DividerHit{3, SIDE}},
        {97, 20, DividerHit{3, SIDE}},
        {96, 20, std::nullopt},
        {104, 20, DividerHit{3, SIDE}},
        {105, 20, std::nullopt},
        {100, -3, DividerHit{3, SIDE}},
        {100, -4, std::nullopt},
        {100, 102, DividerHit{3, SIDE}},
        {100, 103, std::nullopt},
        // Inner stacked divider at y 49..50 over x 102..201.
        {150, 46, DividerHit{5, STACKED}},
        {150, 45, std::nullopt},
        {150, 53, DividerHit{5, STACKED}},
        {150, 54, std::nullopt},
        {204, 50, DividerHit{5, STACKED}},
        {205, 50, std::nullopt},
        // Both zones hold the point: the outer split is taken.
        {103, 50, DividerHit{3, SIDE}},
        {104, 50, DividerHit{3, SIDE}},
        {105, 50, DividerHit{5, STACKED}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_divider_at(tree, 202, 100, c.x, c.y), c.hit)
            << "at (" << c.x << ", " << c.y << ")";
    }
}

TEST(DividerHitTest, GrabbingAtXHundred) {
    // A lone side-by-side split whose divider sits at x 100..101.
    const PaneNode tree = split(3, SIDE, 0.5, leaf(1), leaf(2));
    // The same zone of x 97..104 without a second divider nearby, so an edge that moves here
    // cannot be blamed on the overlap rule.
    struct Case {
        std::int32_t x;
        bool hit;
    } cases[] = {{96, false}, {97, true}, {101, true}, {104, true}, {105, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(find_divider_at(tree, 202, 100, c.x, 50).has_value(), c.hit) << "x " << c.x;
    }
    // A lone pane has no divider, so even the window's middle misses.
    EXPECT_EQ(find_divider_at(leaf(1), 202, 100, 100, 50), std::nullopt);
}

// The result points at the node inside the tree, not at a copy, as the pointer comparisons show.
// It must not be used after that node is moved or destroyed. The area is the split's own, which a
// drag needs to turn a pointer position into a share. An id that belongs to a pane finds nothing,
// so split and pane ids cannot be mixed up.
TEST(FindSplitRect, LocatesSplitsOnly) {
    PaneNode tree = nested_tree();
    const auto inner = find_split_rect(tree, 5, {0, 0, 202, 100});
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->node, tree.second.get());
    EXPECT_EQ(inner->orientation, STACKED);
    EXPECT_EQ(inner->area, (Rect{102, 0, 100, 100}));
    const auto outer = find_split_rect(tree, 3, {0, 0, 202, 100});
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->node, &tree);
    EXPECT_FALSE(find_split_rect(tree, 2, {0, 0, 202, 100})) << "a pane id";
    EXPECT_FALSE(find_split_rect(tree, 9, {0, 0, 202, 100}));
}

// The ratio is the pointer's distance from the start of the area divided by the area's extent less
// the 2 pixel divider, then held within 0.05..0.95 so neither side vanishes. For the area at x 50
// with width 102, pointer 100 gives (100 - 50) / 100 = 0.5. The divisor is at least 1, so a width
// of 0 still gives a ratio. The last two rows need a difference wider than 32 bits: I32_MAX -
// I32_MIN would wrap and land on the wrong side.
TEST(DividerDrag, RatioClampsToFivePercent) {
    struct Case {
        Orientation orientation;
        Rect area;
        std::int32_t pointer;  // along the split's axis
        double ratio;
    } cases[] = {
        {SIDE, {0, 0, 202, 100}, 100, 0.5},
        {SIDE, {0, 0, 202, 100}, 20, 0.1},
        {SIDE, {0, 0, 202, 100}, 10, 0.05},
        {SIDE, {0, 0, 202, 100}, 0, 0.05},
        {SIDE, {0, 0, 202, 100}, -500, 0.05},
        {SIDE, {0, 0, 202, 100}, 190, 0.95},
        {SIDE, {0, 0, 202, 100}, 5000, 0.95},
        {SIDE, {50, 0, 102, 100}, 100, 0.5},  // relative to the area
        {STACKED, {0, 40, 100, 202}, 140, 0.5},
        {STACKED, {0, 40, 100, 202}, 0, 0.05},
        {STACKED, {0, 40, 100, 202}, 400, 0.95},
        // Under 4 pixels the share is divided by 1.
        {SIDE, {10, 0, 3, 100}, 10, 0.05},
        {SIDE, {10, 0, 3, 100}, 11, 0.95},
        {SIDE, {10, 0, 0, 100}, 11, 0.95},
        {SIDE, {I32_MIN, 0, 100, 100}, I32_MAX, 0.95},
        {SIDE, {I32_MAX, 0, I32_MAX, 100}, I32_MIN, 0.05},
    };
    for (const Case& c : cases) {
        // The other coordinate is fixed at 7, so reading the wrong axis shows up: in the first row
        // it would give 7 / 200, clamped to 0.05, instead of 0.5.
        const std::int32_t px = c.orientation == SIDE ? c.pointer : 7;
        const std::int32_t py = c.orientation == SIDE ? 7 : c.pointer;
        EXPECT_DOUBLE_EQ(divider_drag_ratio(c.orientation, c.area, px, py), c.ratio)
            << (c.orientation == SIDE ? "side" : "stacked") << " area x " << c.area.x << " w "
            << c.area.width << " pointer " << c.pointer;
    }
}

TEST(DividerDrag, MovesTheNamedSplit) {
    PaneNode tree = nested_tree();
    // The inner split's area starts at y 0 and spans 98 pixels.
    ASSERT_TRUE(drag_split_divider(tree, 5, 202, 100, 150, 49));
    // 49 / 98 is 0.5, the ratio the split already had. The call still returns true, so the result
    // tells that the split was found, not that something changed.
    EXPECT_DOUBLE_EQ(tree.second->ratio, 0.5);
    ASSERT_TRUE(drag_split_divider(tree, 5, 202, 100, 150, 99));
    EXPECT_DOUBLE_EQ(tree.second->ratio, 0.95);
    // Dragging the inner split must leave its parent alone.
    EXPECT_DOUBLE_EQ(tree.ratio, 0.5);
    // Only x counts for a side-by-side split: 50 / 200 = 0.25, and y 90 is ignored.
    ASSERT_TRUE(drag_split_divider(tree, 3, 202, 100, 50, 90));
    EXPECT_DOUBLE_EQ(tree.ratio, 0.25);
    // The new ratio gives back the pointer position: 200 * 0.25 = 50, so the divider starts at x
    // 50, where it was dropped.
    EXPECT_EQ(compute_pane_layout(tree, {0, 0, 202, 100})[0].rect, (Rect{0, 0, 50, 100}));
    EXPECT_FALSE(drag_split_divider(tree, 9, 202, 100, 50, 50));
    EXPECT_FALSE(drag_split_divider(tree, 1, 202, 100, 50, 50));
}

// A left press on a divider starts a drag, left moves report the split to resize, and a release
// ends it and asks for the focus to be set again. The tree is const, so the step only names the
// split; changing the ratio is a separate call. A move without the left button also ends the drag,
// and is still taken.
TEST(DividerMouse, PressFollowRelease) {
    const PaneNode tree = nested_tree();
    constexpr std::int32_t RIGHT = 2;
    constexpr std::int32_t NO_BUTTON = 0;
    constexpr std::int32_t L = LEFT_MOUSE_BUTTON;
    using P = DividerPointer;
    struct Event {
        const char* name;
        P kind;
        std::int32_t button;
        std::int32_t x;
        std::int32_t y;
        bool taken;
        std::optional<std::int32_t> shape;
        std::optional<std::uint64_t> drag_split;
        bool refocus;
        std::optional<std::uint64_t> dragging_after;
    };
    // One script, run in order against one drag cell.
    const Event script[] = {
        {"hover move", P::move, NO_BUTTON, 100, 50, false, {}, {}, false, {}},
        {"release, no drag", P::release, L, 100, 50, false, {}, {}, false, {}},
        {"right press on divider", P::press, RIGHT, 100, 50, false, {}, {}, false, {}},
        {"left press off dividers", P::press, L, 50, 50, false, {}, {}, false, {}},
        {"left press on outer", P::press, L, 99, 50, true, COLUMN_RESIZE_POINTER_SHAPE, 3, false, 3},
        {"drag", P::move, L, 120, 10, true, {}, 3, false, 3},
        {"double-click", P::other, L, 120, 10, false, {}, {}, false, 3},
        {"release", P::release, L, 120, 10, true, ARROW_POINTER_SHAPE, {}, true, {}},
        {"move after release", P::move, L, 130, 10, false, {}, {}, false, {}},
        {"left press on inner", P::press, L, 150, 48, true, ROW_RESIZE_POINTER_SHAPE, 5, false, 5},
        // The release went to a popup: the bare pointer must not drag.
        {"move without left", P::move, NO_BUTTON, 150, 70, true, ARROW_POINTER_SHAPE, {}, true, {}},
        {"next bare move", P::move, NO_BUTTON, 150, 80, false, {}, {}, false, {}},
        {"press again", P::press, L, 150, 48, true, ROW_RESIZE_POINTER_SHAPE, 5, false, 5},
        {"move with right only", P::move, RIGHT, 150, 70, true, ARROW_POINTER_SHAPE, {}, true, {}},
    };
    // The state lives outside the step function and carries over from event to event, so the rows
    // depend on their order, and one wrong row can make later ones fail too. A double-click in the
    // middle is not taken, yet it leaves the drag running.
    DividerDragState drag;
    for (const Event& e : script) {
        const DividerMouseStep step =
            step_divider_mouse(drag, tree, 202, 100, e.kind, e.button, e.x, e.y);
        EXPECT_EQ(step.taken, e.taken) << e.name;
        EXPECT_EQ(step.pointer_shape, e.shape) << e.name;
        EXPECT_EQ(step.drag_split, e.drag_split) << e.name;
        EXPECT_EQ(step.refocus, e.refocus) << e.name;
        EXPECT_EQ(drag.split_id, e.dragging_after) << e.name;
    }
}

// The shape follows the hit: at (100, 50) both zones match and the outer split gives the column
// shape. A miss is passed on as an empty optional and yields the arrow, so the caller needs no
// branch.
TEST(DividerMouse, PointerShapeOverDividers) {
    const PaneNode tree = nested_tree();
    EXPECT_EQ(divider_pointer_shape(find_divider_at(tree, 202, 100, 100, 50)),
              COLUMN_RESIZE_POINTER_SHAPE);
    EXPECT_EQ(divider_pointer_shape(find_divider_at(tree, 202, 100, 150, 50)),
              ROW_RESIZE_POINTER_SHAPE);
    EXPECT_EQ(divider_pointer_shape(find_divider_at(tree, 202, 100, 50, 50)),
              ARROW_POINTER_SHAPE);
}

}  // namespace
}  // namespace brisko
