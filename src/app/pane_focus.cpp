/*
 * Chooses which pane takes focus next and turns mouse events into divider drags, working from
 * rectangles derived afresh from the tree's ratios. Divider lookups descend with the same
 * divide_split_area that places the panes, so a hit test agrees with the layout as long as both
 * use the same width and height. A drag has two stages: step_divider_mouse decides from the event
 * and the caller's DividerDragState which split should move, then drag_split_divider finds that
 * split and writes its ratio. The step takes the tree as const, so the second stage is left to the
 * caller.
 */
#include "app/pane_focus.h"

#include <algorithm>
#include <cstdlib>

namespace brisko {

namespace {

struct Centre {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

// Widened before adding, since x plus half the width can pass the int32 range. Odd sizes round
// down: a width of 5 at x = 10 has its centre at 12.
Centre centre_of(const Rect& r) {
    return {std::int64_t{r.x} + r.width / 2, std::int64_t{r.y} + r.height / 2};
}

// Strict on both sides, so a centre exactly on a diagonal belongs to neither
// neighbouring direction.
bool inside_cone(std::int64_t ex, std::int64_t ey, std::int32_t dx, std::int32_t dy) {
    // With ex = 10, an ey of 9 is inside and an ey of 10 is on the diagonal and out. A zero offset
    // fails all four tests, so a pane with the same centre is not a neighbour.
    if (dx == 1 && dy == 0) return ex > 0 && std::llabs(ey) < ex;
    if (dx == -1 && dy == 0) return ex < 0 && std::llabs(ey) < -ex;
    if (dx == 0 && dy == 1) return ey > 0 && std::llabs(ex) < ey;
    if (dx == 0 && dy == -1) return ey < 0 && std::llabs(ex) < -ey;
    return false;
}

// Callers dereference both children right after this test, so a split lacking one is passed over
// like an empty node.
bool is_split(const PaneNode& node) {
    return node.kind == PaneNodeKind::split && node.first && node.second;
}

bool holds_point(const Rect& divider, std::int32_t px, std::int32_t py) {
    const std::int64_t t = DIVIDER_HIT_TOLERANCE;
    const std::int64_t x = px;
    const std::int64_t y = py;
    // The far edges are exclusive: a divider at x = 100, 2 pixels wide, accepts x from 97 to 104.
    // The 64-bit terms keep the tolerance from overflowing at the edge of the int32 range.
    return divider.x - t <= x && x < std::int64_t{divider.x} + divider.width + t &&
           divider.y - t <= y && y < std::int64_t{divider.y} + divider.height + t;
}

}  // namespace

std::optional<std::uint64_t> choose_cycle_focus(const std::vector<std::uint64_t>& ids,
                                                std::uint64_t focused, std::int32_t step) {
    if (ids.size() < 2) return std::nullopt;
    const auto at = std::find(ids.begin(), ids.end(), focused);
    const std::int64_t p = at == ids.end() ? 0 : at - ids.begin();
    const auto count = static_cast<std::int64_t>(ids.size());
    // The remainder keeps the sign of the dividend, so stepping back needs the correction below:
    // from place 0 of 3 with step -1, t is -1 and becomes 2. A step that is a multiple of the
    // count returns the starting pane.
    std::int64_t t = (p + step) % count;
    if (t < 0) t += count;
    return ids[static_cast<std::size_t>(t)];
}

std::optional<std::uint64_t> choose_direction_focus(const std::vector<PaneRect>& rects,
                                                    std::uint64_t focused, std::int32_t dx,
                                                    std::int32_t dy) {
    const auto from = std::find_if(rects.begin(), rects.end(),
                                   [&](const PaneRect& r) { return r.pane_id == focused; });
    if (from == rects.end()) return std::nullopt;
    const Centre origin = centre_of(from->rect);
    std::optional<std::uint64_t> best;
    // Offsets reach about 2^33 for rectangles anywhere in the int32 plane,
    // so their squares need more than 64 bits.
    unsigned __int128 best_distance = 0;
    for (const PaneRect& candidate : rects) {
        if (candidate.pane_id == focused) continue;
        const Centre c = centre_of(candidate.rect);
        const std::int64_t ex = c.x - origin.x;
        const std::int64_t ey = c.y - origin.y;
        if (!inside_cone(ex, ey, dx, dy)) continue;
        const auto ax = static_cast<unsigned __int128>(std::llabs(ex));
        const auto ay = static_cast<unsigned __int128>(std::llabs(ey));
        const unsigned __int128 distance = ax * ax + ay * ay;
        // Strictly less, so on a tie the earlier candidate stays. Squared distances order the same
        // way as real ones, which avoids a root and its rounding.
        if (!best || distance < best_distance) {
            best = candidate.pane_id;
            best_distance = distance;
        }
    }
    return best;
}

void collect_divider_rects(const PaneNode& node, const Rect& area,
                           std::vector<DividerInfo>& out) {
    // Leaves and empty nodes end the recursion here; they have no divider.
    if (!is_split(node)) return;
    const SplitAreas parts = divide_split_area(node.orientation, node.ratio, area);
    // Pushed before the recursion: find_divider_at takes the first match and relies on outer
    // splits coming first.
    out.push_back({node.id, area, node.orientation, parts.divider});
    collect_divider_rects(*node.first, parts.first, out);
    collect_divider_rects(*node.second, parts.second, out);
}

std::optional<DividerHit> find_divider_at(const PaneNode& tree, std::int32_t width,
                                          std::int32_t height, std::int32_t px,
                                          std::int32_t py) {
    std::vector<DividerInfo> dividers;
    collect_divider_rects(tree, Rect{0, 0, width, height}, dividers);
    for (const DividerInfo& d : dividers) {
        if (holds_point(d.divider, px, py)) return DividerHit{d.split_id, d.orientation};
    }
    return std::nullopt;
}

// The descent carries the area along because nodes store ratios, not rectangles. The returned
// pointer leads into the caller's tree and is good only until that node is replaced or destroyed.
std::optional<SplitLocation> find_split_rect(PaneNode& node, std::uint64_t split_id,
                                             const Rect& area) {
    if (!is_split(node)) return std::nullopt;
    if (node.id == split_id) return SplitLocation{&node, node.orientation, area};
    const SplitAreas parts = divide_split_area(node.orientation, node.ratio, area);
    if (auto hit = find_split_rect(*node.first, split_id, parts.first)) return hit;
    return find_split_rect(*node.second, split_id, parts.second);
}

double divider_drag_ratio(Orientation orientation, const Rect& area, std::int32_t px,
                          std::int32_t py) {
    const bool across = orientation == Orientation::side_by_side;
    const std::int64_t size = across ? area.width : area.height;
    // Inverts divide_split_area: in an area 202 wide at x = 0, the span is 200, so px = 50 gives
    // 0.25 and the divider is laid out at 50 again. The floor of 1 prevents division by zero or by
    // a negative span.
    const std::int64_t span = size - DIVIDER_SIZE < 2 ? 1 : size - DIVIDER_SIZE;
    const double offset = across ? static_cast<double>(px) - area.x
                                 : static_cast<double>(py) - area.y;
    const double ratio = offset / static_cast<double>(span);
    return std::min(MAX_DRAG_RATIO, std::max(MIN_DRAG_RATIO, ratio));
}

bool drag_split_divider(PaneNode& tree, std::uint64_t split_id, std::int32_t width,
                        std::int32_t height, std::int32_t px, std::int32_t py) {
    const auto split = find_split_rect(tree, split_id, Rect{0, 0, width, height});
    if (!split) return false;
    // Only the ratio changes here; rectangles computed earlier still show the old position.
    split->node->ratio = divider_drag_ratio(split->orientation, split->area, px, py);
    return true;
}

std::int32_t divider_pointer_shape(const std::optional<DividerHit>& hit) {
    if (!hit) return ARROW_POINTER_SHAPE;
    return hit->orientation == Orientation::side_by_side ? COLUMN_RESIZE_POINTER_SHAPE
                                                         : ROW_RESIZE_POINTER_SHAPE;
}

DividerMouseStep step_divider_mouse(DividerDragState& drag, const PaneNode& tree,
                                    std::int32_t width, std::int32_t height,
                                    DividerPointer kind, std::int32_t button, std::int32_t x,
                                    std::int32_t y) {
    DividerMouseStep step;
    // Shared by a release and by a move that finds the left button up, so both leave the same
    // state and ask for the same arrow shape and refocus.
    const auto end_drag = [&] {
        drag.split_id.reset();
        step.taken = true;
        step.pointer_shape = ARROW_POINTER_SHAPE;
        step.refocus = true;
    };
    switch (kind) {
    case DividerPointer::press: {
        // Breaking out returns the default step, with taken false, which tells the caller that the
        // dividers have no use for the event.
        if (button != LEFT_MOUSE_BUTTON) break;
        const auto hit = find_divider_at(tree, width, height, x, y);
        if (!hit) break;
        drag.split_id = hit->split_id;
        step.taken = true;
        step.pointer_shape = divider_pointer_shape(hit);
        step.drag_split = hit->split_id;  // the divider jumps to the pointer at once
        break;
    }
    case DividerPointer::move:
        if (!drag.split_id) break;
        if (button != LEFT_MOUSE_BUTTON) {
            end_drag();
            break;
        }
        // No pointer shape is set, so the one chosen at the press stays even when the pointer gets
        // ahead of a divider held at its limit.
        step.taken = true;
        step.drag_split = drag.split_id;
        break;
    case DividerPointer::release:
        // The button is not checked: releasing any button ends a running drag.
        if (drag.split_id) end_drag();
        break;
    case DividerPointer::other:
        break;
    }
    return step;
}

}  // namespace brisko
