/*
 * Turns a binary tree of splits into pixel rectangles and edits that tree in place. An area enters
 * at the root and is cut at each split by divide_split_area, which both the full layout and the
 * search for one pane go through, so the two agree on every rectangle. Edits find a leaf by id and
 * overwrite the node that holds it, leaving rectangles to be computed again afterwards. Planning a
 * split runs the same edit, rebalance and lookup on a copy and leaves the live tree untouched. The
 * id counter is the one piece of state kept outside the trees passed in.
 */
#include "app/pane_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace brisko {

namespace {

constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();

// Positions are summed in 64 bits; a container at the edge of the int32
// range must not wrap a child's coordinate around.
std::int32_t clamp_to_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, I32_MIN, I32_MAX));
}

// The kind must be tested along with the id, because a split keeps its own id in the same field.
bool is_leaf_with(const std::unique_ptr<PaneNode>& child, std::uint64_t pane_id) {
    return child && child->kind == PaneNodeKind::leaf && child->id == pane_id;
}

// A node marked as a split counts as one only with both children present. Callers rely on this
// before they dereference first and second, and treat an incomplete split as having no panes.
bool is_split(const PaneNode& node) {
    return node.kind == PaneNodeKind::split && node.first && node.second;
}

// Moves a node's contents out, leaving an empty node behind.
PaneNode take_node(PaneNode& node) {
    PaneNode out = std::move(node);
    // Moving empties the two child pointers but merely copies kind and id, so without this reset
    // the source would still claim to be a leaf or a split.
    node = PaneNode{};
    return out;
}

void layout_into(const PaneNode& node, const Rect& area, std::vector<PaneRect>& out) {
    if (node.kind == PaneNodeKind::leaf) {
        out.push_back({node.id, area});
        return;
    }
    if (!is_split(node)) return;
    const SplitAreas parts = divide_split_area(node.orientation, node.ratio, area);
    layout_into(*node.first, parts.first, out);
    layout_into(*node.second, parts.second, out);
}

// PaneNode can be moved but not copied, so a deep copy is spelled out field by field. A field
// added to PaneNode has to be added here too, or plan_pane_split will work on an incomplete copy.
PaneNode clone_node(const PaneNode& node) {
    PaneNode out;
    out.kind = node.kind;
    out.orientation = node.orientation;
    out.id = node.id;
    out.ratio = node.ratio;
    if (node.first) out.first = std::make_unique<PaneNode>(clone_node(*node.first));
    if (node.second) out.second = std::make_unique<PaneNode>(clone_node(*node.second));
    return out;
}

// The result points into the tree itself, so it holds only until the node is moved or its parent
// split is replaced.
PaneNode* find_leaf(PaneNode& node, std::uint64_t pane_id) {
    if (node.kind == PaneNodeKind::leaf) return node.id == pane_id ? &node : nullptr;
    if (!is_split(node)) return nullptr;
    if (PaneNode* hit = find_leaf(*node.first, pane_id)) return hit;
    return find_leaf(*node.second, pane_id);
}

}  // namespace

std::uint64_t take_pane_id() {
    // fetch_add returns the value before the increment: the first id is 1, and threads calling at
    // once get different ids.
    return NEXT_PANE_ID.fetch_add(1);
}

std::int32_t saturate_to_i32(double value) {
    // NaN must be caught first: both comparisons below are false for it, and it would reach the
    // cast.
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    // Down to just above -2^31 - 1 truncation still lands on INT32_MIN.
    if (value <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

PaneNode::~PaneNode() {
    // Without the explicit resets the members would go in reverse order of declaration, second
    // before first.
    first.reset();
    second.reset();
}

PaneNode make_leaf_node(std::uint64_t pane_id) {
    PaneNode node;
    node.kind = PaneNodeKind::leaf;
    node.id = pane_id;
    return node;
}

PaneNode make_split_node(std::uint64_t split_id, Orientation orientation, double ratio,
                         PaneNode first, PaneNode second) {
    PaneNode node;
    node.kind = PaneNodeKind::split;
    node.orientation = orientation;
    node.id = split_id;
    node.ratio = ratio;
    node.first = std::make_unique<PaneNode>(std::move(first));
    node.second = std::make_unique<PaneNode>(std::move(second));
    return node;
}

SplitAreas divide_split_area(Orientation orientation, double ratio, const Rect& area) {
    const bool across = orientation == Orientation::side_by_side;
    const std::int64_t size = across ? area.width : area.height;
    // Example along the axis: size 101 at ratio 0.5 leaves 99, and 49.5 truncates to 49. The
    // divider starts at offset 49, and the second child at 51 with the remaining 50, so the odd
    // pixel goes to the second. With a size of 2 or less both children get 0.
    const std::int64_t available = std::max<std::int64_t>(size - DIVIDER_SIZE, 0);
    // Kept inside the split: a ratio outside [0, 1] would otherwise push a
    // child past the split's area.
    const std::int64_t f =
        std::clamp<std::int64_t>(saturate_to_i32(static_cast<double>(available) * ratio), 0,
                                 available);
    const std::int64_t s = std::max<std::int64_t>(size - DIVIDER_SIZE - f, 0);
    const std::int32_t first_size = clamp_to_i32(f);
    const std::int32_t second_size = clamp_to_i32(s);
    SplitAreas out;
    if (across) {
        out.first = {area.x, area.y, first_size, area.height};
        out.divider = {clamp_to_i32(std::int64_t{area.x} + f), area.y, DIVIDER_SIZE, area.height};
        out.second = {clamp_to_i32(std::int64_t{area.x} + f + DIVIDER_SIZE), area.y, second_size,
                      area.height};
    } else {
        out.first = {area.x, area.y, area.width, first_size};
        out.divider = {area.x, clamp_to_i32(std::int64_t{area.y} + f), area.width, DIVIDER_SIZE};
        out.second = {area.x, clamp_to_i32(std::int64_t{area.y} + f + DIVIDER_SIZE), area.width,
                      second_size};
    }
    return out;
}

std::vector<PaneRect> compute_pane_layout(const PaneNode& node, const Rect& area) {
    std::vector<PaneRect> out;
    layout_into(node, area, out);
    return out;
}

std::optional<Rect> find_pane_rect(const PaneNode& node, std::uint64_t pane_id,
                                   const Rect& area) {
    if (node.kind == PaneNodeKind::leaf) {
        if (node.id == pane_id) return area;
        return std::nullopt;
    }
    if (!is_split(node)) return std::nullopt;
    const SplitAreas parts = divide_split_area(node.orientation, node.ratio, area);
    if (auto hit = find_pane_rect(*node.first, pane_id, parts.first)) return hit;
    return find_pane_rect(*node.second, pane_id, parts.second);
}

std::vector<PaneRect> collect_pane_rects(const std::vector<std::uint64_t>& ids,
                                         const PaneNode& tree, std::int32_t width,
                                         std::int32_t height) {
    std::vector<PaneRect> out;
    const Rect area{0, 0, width, height};
    for (std::uint64_t id : ids) {
        // Each id is searched for from the root, so the output follows the order of ids rather
        // than the tree, and a repeated id gives a repeated entry.
        if (auto rect = find_pane_rect(tree, id, area)) out.push_back({id, *rect});
    }
    return out;
}

void collect_leaf_ids(const PaneNode& node, std::vector<std::uint64_t>& out) {
    if (node.kind == PaneNodeKind::leaf) {
        out.push_back(node.id);
        return;
    }
    if (!is_split(node)) return;
    collect_leaf_ids(*node.first, out);
    collect_leaf_ids(*node.second, out);
}

std::optional<std::uint64_t> first_leaf(const PaneNode& node) {
    const PaneNode* at = &node;
    while (is_split(*at)) at = at->first.get();
    // The descent can also stop at an empty node or an incomplete split, which has no pane to
    // name.
    if (at->kind == PaneNodeKind::leaf) return at->id;
    return std::nullopt;
}

std::uint64_t count_chain_leaves(const PaneNode& node, Orientation orientation) {
    switch (node.kind) {
    case PaneNodeKind::empty:
        return 0;
    case PaneNodeKind::leaf:
        return 1;
    case PaneNodeKind::split:
        // A split across the run takes one share however many panes it holds. For side_by_side, 1
        // | (2 over 4) counts 2, while 1 | (2 | 4) counts 3.
        if (node.orientation != orientation) return 1;
        if (!is_split(node)) return 0;
        return count_chain_leaves(*node.first, orientation) +
               count_chain_leaves(*node.second, orientation);
    }
    return 0;
}

void rebalance_splits(PaneNode& node, Orientation orientation) {
    if (!is_split(node)) return;
    if (node.orientation == orientation) {
        const std::uint64_t a = count_chain_leaves(*node.first, orientation);
        const std::uint64_t b = count_chain_leaves(*node.second, orientation);
        // When neither side holds a pane the old ratio stays, since 0 / 0 would store NaN.
        if (a + b != 0) {
            node.ratio = static_cast<double>(a) / static_cast<double>(a + b);
        }
    }
    // The descent continues whatever this node's orientation, so runs below a crossing split are
    // evened out as well.
    rebalance_splits(*node.first, orientation);
    rebalance_splits(*node.second, orientation);
}

std::optional<SplitPlan> plan_pane_split(const PaneNode& tree, std::uint64_t pane_id,
                                         Orientation orientation, std::int32_t width,
                                         std::int32_t height, std::int32_t cell_width,
                                         std::int32_t line_height) {
    const auto rect = find_pane_rect(tree, pane_id, Rect{0, 0, width, height});
    if (!rect) return std::nullopt;
    std::int32_t half_width = rect->width;
    std::int32_t half_height = rect->height;
    // Only the axis being split is halved; the other must still hold a whole cell. A width of 15
    // halves to 7, so a cell 8 wide refuses the split.
    if (orientation == Orientation::side_by_side) {
        half_width /= 2;
    } else {
        half_height /= 2;
    }
    // Font metrics are positive; a zero one must not divide by zero.
    const std::int32_t cw = std::max(cell_width, 1);
    const std::int32_t lh = std::max(line_height, 1);
    if (half_width < cw || half_height < lh) return std::nullopt;

    // The split made on a copy: the new pane is what the layout makes of it,
    // the divider taken off and every share of the orientation evened out.
    std::vector<std::uint64_t> ids;
    collect_leaf_ids(tree, ids);
    // A provisional id that no leaf of the copy has, so the lookup below can't hit another pane.
    // The list is not empty, as pane_id was found above. Nothing is drawn from the id counter, so
    // a refused plan uses up no id.
    const std::uint64_t new_id = *std::max_element(ids.begin(), ids.end()) + 1;
    PaneNode after = clone_node(tree);
    replace_leaf_with_split(after, pane_id, orientation, 0, new_id);
    // This changes the answer: in 1 | 2 at width 200, splitting pane 2 side by side would leave
    // the new pane 49 wide. With the outer ratio now 1/3, the panes get 66, 65 and 65.
    rebalance_splits(after, orientation);
    const auto placed = find_pane_rect(after, new_id, Rect{0, 0, width, height});
    if (!placed) return std::nullopt;
    return SplitPlan{*placed};
}

bool replace_leaf_with_split(PaneNode& tree, std::uint64_t pane_id, Orientation orientation,
                             std::uint64_t split_id, std::uint64_t new_pane_id) {
    // The split is written into the leaf's own node, so the parent's pointer, or the caller's
    // root, stays as it is.
    PaneNode* leaf = find_leaf(tree, pane_id);
    if (!leaf) return false;
    *leaf = make_split_node(split_id, orientation, 0.5, make_leaf_node(pane_id),
                            make_leaf_node(new_pane_id));
    return true;
}

bool remove_leaf(PaneNode& node, std::uint64_t pane_id) {
    if (!is_split(node)) return false;
    if (is_leaf_with(node.first, pane_id)) {
        // The sibling is moved to a local first, because assigning to node destroys its old
        // children, the sibling's node among them. Ratios further up are not touched: removing 2
        // from 1 | (2 over 4) turns the inner split into leaf 4, and the outer one keeps its
        // ratio.
        PaneNode up = take_node(*node.second);
        node = std::move(up);
        return true;
    }
    if (is_leaf_with(node.second, pane_id)) {
        PaneNode up = take_node(*node.first);
        node = std::move(up);
        return true;
    }
    // The second side is tried only if the first removed nothing, so one call takes out at most
    // one leaf.
    return remove_leaf(*node.first, pane_id) || remove_leaf(*node.second, pane_id);
}

// Must be asked while pane_id is still in the tree, as the answer comes from its parent split;
// after remove_leaf it finds nothing. In 1 | (2 over 4), removing 1 gives 2, and so does removing
// 4. A root leaf has no sibling and gives none.
std::optional<std::uint64_t> focus_after_remove(const PaneNode& node, std::uint64_t pane_id) {
    if (!is_split(node)) return std::nullopt;
    if (is_leaf_with(node.first, pane_id)) return first_leaf(*node.second);
    if (is_leaf_with(node.second, pane_id)) return first_leaf(*node.first);
    if (auto hit = focus_after_remove(*node.first, pane_id)) return hit;
    return focus_after_remove(*node.second, pane_id);
}

Orientation parent_split_orientation(const PaneNode& node, std::uint64_t pane_id) {
    if (!is_split(node)) return Orientation::none;
    if (is_leaf_with(node.first, pane_id) || is_leaf_with(node.second, pane_id)) {
        return node.orientation;
    }
    const Orientation in_first = parent_split_orientation(*node.first, pane_id);
    // Here none means the pane is not below the first child, so the search goes on in the second.
    if (in_first != Orientation::none) return in_first;
    return parent_split_orientation(*node.second, pane_id);
}

}  // namespace brisko
