/*
 * Builds small binary trees of panes by hand and checks the functions that measure, split,
 * rebalance and shrink them. Two helpers build the input, and describe turns a tree into one line
 * of text, so a test can compare shape, ids and ratios in one go. Splitting is tested as a
 * sequence: plan_pane_split predicts a rectangle without changing the tree,
 * replace_leaf_with_split and rebalance_splits then change it, and the layout must agree with the
 * plan. Tests share no mutable state, since they build their own trees.
 */
#include "app/pane_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace brisko {
namespace {

constexpr auto SIDE = Orientation::side_by_side;
constexpr auto STACKED = Orientation::stacked;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();

PaneNode leaf(std::uint64_t id) { return make_leaf_node(id); }

// Children are taken by value and moved in, so nested calls read like the tree they build:
// split(3, SIDE, 0.5, leaf(1), leaf(2)) is pane 1 beside pane 2 under split 3.
PaneNode split(std::uint64_t id, Orientation o, double ratio, PaneNode a, PaneNode b) {
    return make_split_node(id, o, ratio, std::move(a), std::move(b));
}

// "side#3:0.5(1,stacked#5:0.3(2,4))": shape, ids and ratios at a glance.
std::string describe(const PaneNode& node) {
    // Ratios go through the stream's default six significant digits, so a third prints as 0.333333
    // and the expected strings don't hang on the last bits of a double.
    std::ostringstream out;
    switch (node.kind) {
    case PaneNodeKind::empty:
        out << "empty";
        break;
    case PaneNodeKind::leaf:
        out << node.id;
        break;
    case PaneNodeKind::split:
        // A split must have both children here: they are dereferenced with no null check. The
        // recursion writes the first before the second, which is tree order.
        out << (node.orientation == SIDE ? "side#" : "stacked#") << node.id << ':' << node.ratio
            << '(' << describe(*node.first) << ',' << describe(*node.second) << ')';
        break;
    }
    return out.str();
}

// Converting a double outside the int32 range is undefined in C++, so the limits have to be tested
// before the cast. The rows sit on both sides of each limit: 2147483647.9 still truncates to the
// maximum, while 2147483648.0 is the first whole number above it. A double holds these whole
// numbers exactly, so rounding doesn't blur the border.
TEST(SaturateToI32, TruncatesSaturatesAndZeroesNaN) {
    struct Case {
        double in;
        std::int32_t out;
    } cases[] = {
        {0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {49.999, 49},
        {NaN, 0},
        {-NaN, 0},
        {INF, I32_MAX},
        {-INF, I32_MIN},
        {1e300, I32_MAX},
        {-1e300, I32_MIN},
        {2147483647.0, I32_MAX},
        {2147483647.9, I32_MAX},
        {2147483648.0, I32_MAX},
        {-2147483648.0, I32_MIN},
        {-2147483648.9, I32_MIN},
        {-2147483649.0, I32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturate_to_i32(c.in), c.out) << "input " << c.in;
    }
}

// A split of panes 1 and 2 laid out along its axis: the first child's size,
// where the second starts (relative to the split) and its size.
TEST(LayoutPaneTree, DividesAlongTheAxisWithATwoPixelGap) {
    // The rows fit one rule: take the 2-pixel gap off the size, stopping at 0, multiply by the
    // ratio, truncate, and keep the result between 0 and what was left. For 101 at 0.5 that is 99
    // * 0.5 = 49.5, so 49; the second starts at 51 and gets the remaining 50. NaN counts as 0.
    // Below 2 pixels both sizes are 0, yet the second still starts at 2.
    struct Case {
        double ratio;
        std::int32_t size;
        std::int32_t first;
        std::int32_t second_at;
        std::int32_t second;
    } cases[] = {
        {0.5, 100, 49, 51, 49},
        {0.5, 101, 49, 51, 50},
        {0.5, 3, 0, 2, 1},
        {0.5, 2, 0, 2, 0},
        {0.5, 1, 0, 2, 0},
        {0.5, 0, 0, 2, 0},
        {0.5, -5, 0, 2, 0},
        {1.0, 100, 98, 100, 0},
        {0.0, 100, 0, 2, 98},
        {NaN, 100, 0, 2, 98},
        {NaN, 3, 0, 2, 1},
        {1e300, 100, 98, 100, 0},
        {INF, 100, 98, 100, 0},
        {-1e300, 100, 0, 2, 98},
        {1e300, 0, 0, 2, 0},
    };
    // Running the same rows in both orientations exposes a mix-up of x with y or width with
    // height.
    for (Orientation o : {SIDE, STACKED}) {
        for (const Case& c : cases) {
            const std::string row = std::string(o == SIDE ? "side" : "stacked") + " ratio " +
                                    std::to_string(c.ratio) + " size " + std::to_string(c.size);
            const PaneNode tree = split(3, o, c.ratio, leaf(1), leaf(2));
            // The split sits at (10, 20); the cross dimension is 50.
            const Rect area = o == SIDE ? Rect{10, 20, c.size, 50} : Rect{10, 20, 50, c.size};
            // Turns an offset and size along the split axis into a full rectangle. along(51, 50)
            // is {61, 20, 50, 50} side by side and {10, 71, 50, 50} stacked.
            const auto along = [&](std::int32_t offset, std::int32_t size) {
                return o == SIDE ? Rect{10 + offset, 20, size, 50}
                                 : Rect{10, 20 + offset, 50, size};
            };
            const std::vector<PaneRect> expected = {{1, along(0, c.first)},
                                                    {2, along(c.second_at, c.second)}};
            EXPECT_EQ(compute_pane_layout(tree, area), expected) << row;
            // Looking up one pane must agree with the full layout, so callers may use either.
            EXPECT_EQ(find_pane_rect(tree, 1, area), expected[0].rect) << row;
            EXPECT_EQ(find_pane_rect(tree, 2, area), expected[1].rect) << row;
        }
    }
}

TEST(LayoutPaneTree, CoordinatesAtTheInt32EdgeDoNotWrap) {
    const PaneNode tree = split(3, SIDE, 0.5, leaf(1), leaf(2));
    // The left edge is 10 below the int32 maximum, so the second child's edge can't be
    // represented. The first width is (I32_MAX - 2) * 0.5 = 1073741822.5, truncated, which equals
    // I32_MAX / 2 - 1. The second x is held at I32_MAX instead of wrapping to a negative one.
    const auto rects = compute_pane_layout(tree, Rect{I32_MAX - 10, I32_MIN, I32_MAX, I32_MAX});
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].rect, (Rect{I32_MAX - 10, I32_MIN, I32_MAX / 2 - 1, I32_MAX}));
    EXPECT_EQ(rects[1].rect.x, I32_MAX);
}

TEST(LayoutPaneTree, NestedTreeInTreeOrder) {
    // 1 | (2 over 4), at 202 x 100.
    const PaneNode tree = split(3, SIDE, 0.5, leaf(1), split(5, STACKED, 0.5, leaf(2), leaf(4)));
    // Across, (202 - 2) * 0.5 = 100, so panes 2 and 4 start at 102. Down, (100 - 2) * 0.5 = 49, so
    // pane 4 starts at 51.
    const std::vector<PaneRect> expected = {
        {1, {0, 0, 100, 100}},
        {2, {102, 0, 100, 49}},
        {4, {102, 51, 100, 49}},
    };
    EXPECT_EQ(compute_pane_layout(tree, {0, 0, 202, 100}), expected);

    std::vector<std::uint64_t> ids;
    collect_leaf_ids(tree, ids);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 4}));
    EXPECT_EQ(first_leaf(tree), 1u);
    EXPECT_EQ(first_leaf(*tree.second), 2u);
    EXPECT_EQ(first_leaf(PaneNode{}), std::nullopt);

    // Given order is kept; split ids and unknown ids have no rectangle.
    const std::vector<PaneRect> picked = {expected[2], expected[0]};
    // Id 3 is a split and 9 is absent, so both are dropped without leaving a gap. 4 comes before
    // 1, the reverse of tree order, which shows that the request sets the order.
    EXPECT_EQ(collect_pane_rects({4, 3, 9, 1}, tree, 202, 100), picked);
    EXPECT_EQ(find_pane_rect(tree, 5, {0, 0, 202, 100}), std::nullopt);
    EXPECT_TRUE(compute_pane_layout(PaneNode{}, {0, 0, 202, 100}).empty());
}

TEST(RebalanceSplits, EqualSharesForChainsOfTheOrientation) {
    // A chain is a run of directly nested splits of one orientation. Each split in it gets the
    // ratio of leaves under its first child to leaves under both, so the panes end up with equal
    // shares.
    struct Case {
        const char* name;
        // The lambdas capture nothing and so convert to a plain function pointer. Each call
        // returns a new tree that the test can modify in place.
        PaneNode (*build)();
        Orientation orientation;
        const char* expected;
    } cases[] = {
        {"a lone split", [] { return split(3, SIDE, 0.8, leaf(1), leaf(2)); }, SIDE,
         "side#3:0.5(1,2)"},
        {"a chain of three",
         [] { return split(3, SIDE, 0.5, leaf(1), split(5, SIDE, 0.9, leaf(2), leaf(4))); }, SIDE,
         "side#3:0.333333(1,side#5:0.5(2,4))"},
        {"a chain of four, nested first",
         [] {
             // The root has three leaves first and one second, so 3/4 = 0.75. Split 5 has one
             // against two, so 1/3, and split 7 has one each, so 0.5.
             return split(3, SIDE, 0.5, split(5, SIDE, 0.5, leaf(1), split(7, SIDE, 0.5, leaf(2), leaf(6))),
                          leaf(4));
         },
         SIDE, "side#3:0.75(side#5:0.333333(1,side#7:0.5(2,6)),4)"},
        {"a chain under a stacked split",
         [] {
             return split(9, STACKED, 0.3, leaf(1),
                          split(3, SIDE, 0.5, leaf(2), split(5, SIDE, 0.5, leaf(4), leaf(6))));
         },
         SIDE, "stacked#9:0.3(1,side#3:0.333333(2,side#5:0.5(4,6)))"},
        {"a stacked split counts as one",
         [] {
             // At the root the stacked split is a single unit beside pane 1, hence 0.5. Split 5
             // below it starts a chain of its own and is still evened out, while the stacked split
             // keeps 0.3.
             return split(3, SIDE, 0.1, leaf(1),
                          split(9, STACKED, 0.3, leaf(2), split(5, SIDE, 0.8, leaf(4), leaf(6))));
         },
         SIDE, "side#3:0.5(1,stacked#9:0.3(2,side#5:0.5(4,6)))"},
        {"other orientation untouched",
         [] { return split(3, SIDE, 0.8, leaf(1), split(5, STACKED, 0.9, leaf(2), leaf(4))); },
         STACKED, "side#3:0.8(1,stacked#5:0.5(2,4))"},
    };
    for (const Case& c : cases) {
        PaneNode tree = c.build();
        rebalance_splits(tree, c.orientation);
        EXPECT_EQ(describe(tree), c.expected) << c.name;
    }
}

TEST(RebalanceSplits, CountChainLeaves) {
    const PaneNode tree =
        split(3, SIDE, 0.5, leaf(1), split(5, SIDE, 0.5, split(7, STACKED, 0.5, leaf(2), leaf(4)), leaf(6)));
    // Stacked split 7 counts as one unit beside panes 1 and 6, giving 3. Asked about STACKED, the
    // side-by-side root is itself a single unit, giving 1.
    EXPECT_EQ(count_chain_leaves(tree, SIDE), 3u);
    EXPECT_EQ(count_chain_leaves(tree, STACKED), 1u);
    EXPECT_EQ(count_chain_leaves(*tree.second->first, STACKED), 2u);
    EXPECT_EQ(count_chain_leaves(leaf(1), SIDE), 1u);
    EXPECT_EQ(count_chain_leaves(PaneNode{}, SIDE), 0u);
}

// The tree-side steps of splitting: a leaf becomes a split with the new pane
// second, then the shares even out. Splitting A, then the new B, side by
// side gives three equal columns.
TEST(SplitPane, SplittingTwiceGivesThirds) {
    PaneNode tree = leaf(1);
    // The fourth argument is the id for the new split and the last one the id for the new pane.
    // The old pane stays as first child, and the ratio starts at 0.5.
    ASSERT_TRUE(replace_leaf_with_split(tree, 1, SIDE, 2, 3));
    EXPECT_EQ(describe(tree), "side#2:0.5(1,3)");
    ASSERT_TRUE(replace_leaf_with_split(tree, 3, SIDE, 5, 4));
    // Without this step pane 1 would keep half the width and panes 3 and 4 would share the other
    // half.
    rebalance_splits(tree, SIDE);
    EXPECT_EQ(describe(tree), "side#2:0.333333(1,side#5:0.5(3,4))");
    // The root gives pane 1 (302 - 2) / 3 = 100. The other 200 pixels start at 102 and lose 2 more
    // to the inner divider, leaving 99 each, so equal shares can differ by a pixel.
    const std::vector<PaneRect> columns = {
        {1, {0, 0, 100, 50}}, {3, {102, 0, 99, 50}}, {4, {203, 0, 99, 50}}};
    EXPECT_EQ(compute_pane_layout(tree, {0, 0, 302, 50}), columns);

    EXPECT_FALSE(replace_leaf_with_split(tree, 9, SIDE, 10, 11));
    EXPECT_FALSE(replace_leaf_with_split(tree, 5, SIDE, 10, 11)) << "a split id is no pane";
    EXPECT_EQ(describe(tree), "side#2:0.333333(1,side#5:0.5(3,4))");
}

TEST(SplitPane, EachHalfMustHoldOneCell) {
    // Cells are 10 x 20 pixels; the tree is the lone pane 1. The new pane
    // is the second half after the 2-pixel divider.
    struct Case {
        Orientation orientation;
        std::int32_t width;
        std::int32_t height;
        std::optional<Rect> new_pane;
    } cases[] = {
        {SIDE, 150, 100, Rect{76, 0, 74, 100}},  // 15 cells wide: 7.5 each
        {SIDE, 20, 20, Rect{11, 0, 9, 20}},
        {SIDE, 19, 100, std::nullopt},  // under 2 cells wide
        {SIDE, 100, 19, std::nullopt},  // under one line high
        {STACKED, 100, 40, Rect{0, 21, 100, 19}},
        {STACKED, 100, 39, std::nullopt},  // under 2 lines high
        {STACKED, 9, 100, std::nullopt},   // under one cell wide
        {STACKED, 0, 0, std::nullopt},
        {SIDE, -40, 100, std::nullopt},
    };
    const PaneNode tree = leaf(1);
    for (const Case& c : cases) {
        // The minimum is measured on the pane before the divider is taken out. With 10-pixel cells
        // a width of 20 is accepted, although the new pane then gets (20 - 2) / 2 = 9 pixels.
        const auto plan = plan_pane_split(tree, 1, c.orientation, c.width, c.height, 10, 20);
        const std::string row = std::string(c.orientation == SIDE ? "side " : "stacked ") +
                                std::to_string(c.width) + "x" + std::to_string(c.height);
        // This has to be an ASSERT: once presence matches, a plan implies that c.new_pane has a
        // value, so dereferencing it below is valid.
        ASSERT_EQ(plan.has_value(), c.new_pane.has_value()) << row;
        if (plan) {
            EXPECT_EQ(plan->new_pane, *c.new_pane) << row;
        }
    }
}

TEST(SplitPane, PlanUsesThePaneRectangleInTheTree) {
    // 1 | 2 at 202 x 100: pane 2 is 100 wide, but splitting it side by side
    // makes three equal columns, so the new pane gets a third, not a half.
    const PaneNode tree = split(3, SIDE, 0.5, leaf(1), leaf(2));
    // The chain would hold three leaves. Pane 1 gets (202 - 2) / 3 = 66, the rest starts at 68 and
    // is 134 wide, and its halves are (134 - 2) / 2 = 66, so the new pane starts at 68 + 66 + 2 =
    // 136.
    const auto plan = plan_pane_split(tree, 2, SIDE, 202, 100, 10, 20);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->new_pane, (Rect{136, 0, 66, 100}));
    EXPECT_EQ(describe(tree), "side#3:0.5(1,2)") << "the tree itself is left alone";
    EXPECT_FALSE(plan_pane_split(tree, 9, SIDE, 202, 100, 10, 20)) << "unknown pane";
    EXPECT_FALSE(plan_pane_split(tree, 3, SIDE, 202, 100, 10, 20)) << "a split id";
    // Degenerate metrics must not divide by zero.
    const auto zero = plan_pane_split(tree, 2, STACKED, 202, 100, 0, 0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->new_pane, (Rect{102, 51, 100, 49}));
}

// The new shell starts at the size its pane has once the split is made: the
// plan's rectangle is the layout's after the real split, whatever the tree.
TEST(SplitPane, PlanMatchesTheLayoutAfterTheSplit) {
    auto tree_of = [](int which) {
        switch (which) {
        case 0: return leaf(1);
        case 1: return split(3, SIDE, 0.5, leaf(1), leaf(2));
        case 2: return split(3, SIDE, 0.3, leaf(1), leaf(2));  // a dragged divider
        default: return split(3, SIDE, 0.5, leaf(1), split(5, STACKED, 0.5, leaf(2), leaf(4)));
        }
    };
    struct Case {
        int tree;
        std::uint64_t pane;
        Orientation orientation;
    } cases[] = {
        {0, 1, SIDE}, {0, 1, STACKED}, {1, 2, SIDE}, {1, 1, SIDE}, {1, 1, STACKED},
        {2, 2, SIDE}, {2, 2, STACKED}, {3, 4, STACKED}, {3, 2, SIDE}, {3, 1, STACKED},
    };
    for (const Case& c : cases) {
        // 97x83 is the tight size: pane 4 of the last tree is then 41 pixels high, just above the
        // 34 that two 17-pixel lines need, so a plan is still expected for each case.
        for (const auto& [w, h] : {std::pair{801, 601}, std::pair{1280, 777}, std::pair{97, 83}}) {
            const std::string row = std::to_string(c.tree) + " pane " + std::to_string(c.pane) +
                                    (c.orientation == SIDE ? " side " : " stacked ") +
                                    std::to_string(w) + "x" + std::to_string(h);
            PaneNode tree = tree_of(c.tree);
            // The plan must be made before the real split, because afterwards the pane has already
            // been divided. Ids 100 and 101 below don't occur in the trees, so 101 can only be the
            // new pane.
            const auto plan = plan_pane_split(tree, c.pane, c.orientation, w, h, 9, 17);
            ASSERT_TRUE(plan) << row;
            ASSERT_TRUE(replace_leaf_with_split(tree, c.pane, c.orientation, 100, 101));
            rebalance_splits(tree, c.orientation);
            EXPECT_EQ(find_pane_rect(tree, 101, {0, 0, w, h}), plan->new_pane) << row;
        }
    }
}

TEST(RemoveLeaf, SiblingMovesUpAndTakesFocus) {
    struct Case {
        std::uint64_t pane;
        bool removed;
        const char* after;
        std::optional<std::uint64_t> focus;
        Orientation parent;
    } cases[] = {
        // The first child goes: the stacked split moves up with its own ratio
        // and its first leaf takes the focus.
        {1, true, "stacked#5:0.3(2,4)", 2, SIDE},
        {2, true, "side#3:0.7(1,4)", 4, STACKED},
        {4, true, "side#3:0.7(1,2)", 2, STACKED},
        {5, false, "side#3:0.7(1,stacked#5:0.3(2,4))", std::nullopt, Orientation::none},
        {9, false, "side#3:0.7(1,stacked#5:0.3(2,4))", std::nullopt, Orientation::none},
    };
    for (const Case& c : cases) {
        // The two ratios differ, so the text after removal shows which split survived and that it
        // kept its own ratio.
        PaneNode tree = split(3, SIDE, 0.7, leaf(1), split(5, STACKED, 0.3, leaf(2), leaf(4)));
        const std::string row = "remove " + std::to_string(c.pane);
        // Both queries run before remove_leaf, since they look the pane up in the tree and removal
        // takes it out. Split ids and unknown ids give no focus and no orientation.
        EXPECT_EQ(focus_after_remove(tree, c.pane), c.focus) << row;
        EXPECT_EQ(parent_split_orientation(tree, c.pane), c.parent) << row;
        EXPECT_EQ(remove_leaf(tree, c.pane), c.removed) << row;
        EXPECT_EQ(describe(tree), c.after) << row;
    }
}

TEST(RemoveLeaf, SecondChildGoingLeavesFirstSubtree) {
    PaneNode tree =
        split(3, STACKED, 0.5, split(5, SIDE, 0.2, leaf(1), leaf(2)), leaf(4));
    // The sibling is split 5, so focus goes to its first leaf, pane 1, and not to the split's id.
    EXPECT_EQ(focus_after_remove(tree, 4), 1u);
    ASSERT_TRUE(remove_leaf(tree, 4));
    EXPECT_EQ(describe(tree), "side#5:0.2(1,2)");
    // Split 5 is the root by now, so removing one of its panes leaves the other as a lone root
    // leaf.
    ASSERT_TRUE(remove_leaf(tree, 1));
    EXPECT_EQ(describe(tree), "2");
}

TEST(RemoveLeaf, RootLeafIsRefused) {
    PaneNode tree = leaf(1);
    // A root leaf has no sibling to move up, so removal is refused and the tree stays as it was
    // rather than becoming empty.
    EXPECT_FALSE(remove_leaf(tree, 1));
    EXPECT_EQ(describe(tree), "1");
    EXPECT_EQ(focus_after_remove(tree, 1), std::nullopt);
    EXPECT_EQ(parent_split_orientation(tree, 1), Orientation::none);
}

}  // namespace
}  // namespace brisko
