// The pane tree of a workspace and its layout arithmetic.
//
// Everything here is plain data and pure functions over rectangles, so the
// whole geometry can be tested without widgets; the step that moves pane
// widgets and spawns shells calls these and applies the result.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace brisko {

// Pane ids and split ids come from this one counter, so a split id never
// equals a pane id. Separate from the callback-id counter.
inline std::atomic<std::uint64_t> NEXT_PANE_ID{1};

// Takes the next pane or split id.
std::uint64_t take_pane_id();

// Float to int32 conversion that truncates toward zero, saturates at the
// limits and gives 0 for NaN. A plain cast is undefined for those values, and
// ratios and pointer arithmetic can produce them.
std::int32_t saturate_to_i32(double value);

// Pixels inside a workspace's container. Width and height may be 0.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class PaneNodeKind : std::uint8_t { empty = 0, leaf = 1, split = 2 };

// stacked: first child above, horizontal divider ("Split Horizontally").
// side_by_side: first child left, vertical divider ("Split Vertically").
// none is never stored in a node; it answers "no parent split".
enum class Orientation : std::uint8_t { stacked = 0, side_by_side = 1, none = 2 };

// Width of the gap left between the two children of a split.
inline constexpr std::int32_t DIVIDER_SIZE = 2;

// One node of a workspace's binary tree of splits. The panes 1 | (2 over 4):
//
//   split #3 side_by_side, ratio 0.5
//   +-- leaf 1
//   +-- split #5 stacked, ratio 0.5
//       +-- leaf 2
//       +-- leaf 4
//
// A live tree never holds an empty node: empty is what a node is while its
// contents are moved, and it lays out as nothing.
struct PaneNode {
    PaneNodeKind kind = PaneNodeKind::empty;
    Orientation orientation = Orientation::stacked;  // split only
    std::uint64_t id = 0;                             // pane id or split id
    double ratio = 0.5;  // split only: first child's share after the divider
    std::unique_ptr<PaneNode> first;
    std::unique_ptr<PaneNode> second;

    PaneNode() = default;
    PaneNode(PaneNode&&) noexcept = default;
    PaneNode& operator=(PaneNode&&) noexcept = default;
    // A split drops its first child, then its second.
    ~PaneNode();
};

PaneNode make_leaf_node(std::uint64_t pane_id);
PaneNode make_split_node(std::uint64_t split_id, Orientation orientation, double ratio,
                         PaneNode first, PaneNode second);

// A pane id with the rectangle the layout gives it.
struct PaneRect {
    std::uint64_t pane_id = 0;
    Rect rect;

    friend bool operator==(const PaneRect&, const PaneRect&) = default;
};

// How a split divides its area: the two children and the divider between.
struct SplitAreas {
    Rect first;
    Rect second;
    Rect divider;
};

// The one place that divides a split's area. Along the split's axis the
// first child gets (size - 2) * ratio, truncated and kept inside
// [0, size - 2], the divider the next 2 pixels and the second the rest.
SplitAreas divide_split_area(Orientation orientation, double ratio, const Rect& area);

// Every leaf with its rectangle, in tree order, for a tree laid out in area.
// The widget step writes these into the panes' rect cells and moves widgets.
std::vector<PaneRect> compute_pane_layout(const PaneNode& node, const Rect& area);

// The rectangle of the first leaf with pane_id; none when it is not a leaf of
// the tree.
std::optional<Rect> find_pane_rect(const PaneNode& node, std::uint64_t pane_id,
                                   const Rect& area);

// For each id in the given order, its rectangle in a tree laid out at
// (0, 0, width, height); ids that are not leaves are left out.
std::vector<PaneRect> collect_pane_rects(const std::vector<std::uint64_t>& ids,
                                         const PaneNode& tree, std::int32_t width,
                                         std::int32_t height);

// Appends every leaf's pane id in tree order.
void collect_leaf_ids(const PaneNode& node, std::vector<std::uint64_t>& out);

// The leftmost leaf: the first child of each split down to a leaf.
std::optional<std::uint64_t> first_leaf(const PaneNode& node);

// Leaves in the run of nested splits of one orientation below node; a split
// of the other orientation counts as one.
std::uint64_t count_chain_leaves(const PaneNode& node, Orientation orientation);

// Gives the panes of every run of nested splits of this orientation equal
// shares, anywhere in the subtree (also below splits of the other one).
void rebalance_splits(PaneNode& node, Orientation orientation);

// What a split of a pane needs to start the new shell: the rectangle the
// new pane gets once the split is made, the shares evened out and the tree
// laid out again, so that its shell starts at the size it will have.
struct SplitPlan {
    Rect new_pane;
};

// Checks that pane_id, laid out at (0, 0, width, height), can be halved along
// orientation with each half holding one cell of cell_width x line_height;
// none when it cannot or the pane is not in the tree.
std::optional<SplitPlan> plan_pane_split(const PaneNode& tree, std::uint64_t pane_id,
                                         Orientation orientation, std::int32_t width,
                                         std::int32_t height, std::int32_t cell_width,
                                         std::int32_t line_height);

// Replaces the first leaf with pane_id, in place, by a split of ratio 0.5
// whose first child is that leaf and whose second is a leaf of new_pane_id.
// False when no leaf has the id.
bool replace_leaf_with_split(PaneNode& tree, std::uint64_t pane_id, Orientation orientation,
                             std::uint64_t split_id, std::uint64_t new_pane_id);

// Removes the leaf with pane_id, its sibling subtree taking the parent
// split's place with its own ratios. A root that is itself the leaf stays
// (false): a workspace's last pane goes with the workspace.
bool remove_leaf(PaneNode& node, std::uint64_t pane_id);

// The pane that takes focus when pane_id goes: the first leaf of its
// sibling subtree.
std::optional<std::uint64_t> focus_after_remove(const PaneNode& node, std::uint64_t pane_id);

// The orientation of the split of which the leaf is a direct child;
// Orientation::none for a root leaf or an absent id.
Orientation parent_split_orientation(const PaneNode& node, std::uint64_t pane_id);

}  // namespace brisko
