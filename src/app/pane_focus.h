// Focus moves between panes and divider dragging, as pure functions over the
// pane tree and its rectangles. The widget step gives focus, sets pointer
// shapes and lays the widgets out again from what these return.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/pane_tree.h"

namespace brisko {

// The pane `step` places away from the focused one in tree order, wrapping
// both ways; a focused id not among ids counts as the first. None with fewer
// than two panes.
std::optional<std::uint64_t> choose_cycle_focus(const std::vector<std::uint64_t>& ids,
                                                std::uint64_t focused, std::int32_t step);

// The nearest pane, centre to centre, whose centre lies strictly inside the
// 90-degree cone of direction (dx, dy), one of (1, 0), (-1, 0), (0, 1),
// (0, -1); any other pair finds nothing. Equal distances go to the pane
// earlier in rects, which callers give in tree order.
std::optional<std::uint64_t> choose_direction_focus(const std::vector<PaneRect>& rects,
                                                    std::uint64_t focused, std::int32_t dx,
                                                    std::int32_t dy);

// One divider as the layout leaves it: the split, the area it divides and
// the 2-pixel gap itself.
struct DividerInfo {
    std::uint64_t split_id = 0;
    Rect area;
    Orientation orientation = Orientation::stacked;
    Rect divider;

    friend bool operator==(const DividerInfo&, const DividerInfo&) = default;
};

// Appends the dividers of the subtree laid out in area, in pre-order: a
// split before the splits inside it.
void collect_divider_rects(const PaneNode& node, const Rect& area,
                           std::vector<DividerInfo>& out);

// The divider is thin; the pointer may miss it by this much on every side.
inline constexpr std::int32_t DIVIDER_HIT_TOLERANCE = 3;

struct DividerHit {
    std::uint64_t split_id = 0;
    Orientation orientation = Orientation::stacked;

    friend bool operator==(const DividerHit&, const DividerHit&) = default;
};

// The divider under (px, py) in a tree laid out at (0, 0, width, height).
// Where tolerance zones overlap the outer split wins, being first in
// pre-order.
std::optional<DividerHit> find_divider_at(const PaneNode& tree, std::int32_t width,
                                          std::int32_t height, std::int32_t px,
                                          std::int32_t py);

// A split found by id: its ratio is written through node.
struct SplitLocation {
    PaneNode* node = nullptr;
    Orientation orientation = Orientation::stacked;
    Rect area;
};

std::optional<SplitLocation> find_split_rect(PaneNode& node, std::uint64_t split_id,
                                             const Rect& area);

// A divider never gets closer than this share to either end of its split,
// so neither pane can be dragged shut.
inline constexpr double MIN_DRAG_RATIO = 0.05;
inline constexpr double MAX_DRAG_RATIO = 0.95;

// The first child's share when the divider of a split over area is dragged
// to (px, py), clamped to [0.05, 0.95]. An area under 4 pixels divides by 1.
double divider_drag_ratio(Orientation orientation, const Rect& area, std::int32_t px,
                          std::int32_t py);

// Moves the divider of split_id, in a tree laid out at (0, 0, width,
// height), to (px, py). False when the split is not in the tree; the caller
// lays the panes out again otherwise.
bool drag_split_divider(PaneNode& tree, std::uint64_t split_id, std::int32_t width,
                        std::int32_t height, std::int32_t px, std::int32_t py);

// Which split's divider is being dragged, if any. One belongs to each
// workspace container and one to each pane view.
struct DividerDragState {
    std::optional<std::uint64_t> split_id;
};

// Pointer shapes and the button, in Qt's numbering at the widget boundary.
inline constexpr std::int32_t ARROW_POINTER_SHAPE = 0;
inline constexpr std::int32_t ROW_RESIZE_POINTER_SHAPE = 5;     // over a stacked divider
inline constexpr std::int32_t COLUMN_RESIZE_POINTER_SHAPE = 6;  // over a side-by-side one
inline constexpr std::int32_t LEFT_MOUSE_BUTTON = 1;

// The pointer shape over a divider hit, or the arrow over none.
std::int32_t divider_pointer_shape(const std::optional<DividerHit>& hit);

enum class DividerPointer : std::uint8_t { press, release, move, other };

// What the widget step does for one mouse event on the dividers.
struct DividerMouseStep {
    bool taken = false;
    std::optional<std::int32_t> pointer_shape;  // set on the widget
    std::optional<std::uint64_t> drag_split;    // move this divider to the pointer
    bool refocus = false;  // give focus back to the workspace's focused pane
};

// Starts, follows and ends a divider drag in drag. button is the event's
// button; for a move, the held button (left first). A move without the left
// button held ends the drag as a release would, since a release lost to a
// popup or a tab switch must not leave the divider following the pointer.
DividerMouseStep step_divider_mouse(DividerDragState& drag, const PaneNode& tree,
                                    std::int32_t width, std::int32_t height,
                                    DividerPointer kind, std::int32_t button, std::int32_t x,
                                    std::int32_t y);

}  // namespace brisko
