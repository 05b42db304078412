#pragma once
// The focus-move and divider arithmetic of pane_focus.h behind an interface
// that names none of its records, so that code which also sees the pane
// view's records (whose drag cell shares a name) can use it.

#include <cstdint>
#include <optional>
#include <vector>

#include "app/pane_tree.h"

namespace brisko {

std::optional<std::uint64_t> next_pane_in_cycle(const std::vector<std::uint64_t>& ids,
                                                std::uint64_t focused, std::int32_t step);
std::optional<std::uint64_t> nearest_pane_in_direction(const std::vector<PaneRect>& rects,
                                                       std::uint64_t focused, std::int32_t dx,
                                                       std::int32_t dy);

// The divider under (x, y) of a tree laid out at (0, 0, width, height), with
// the pointer shape that belongs over it.
struct DividerUnderPointer {
    std::uint64_t split_id = 0;
    std::int32_t pointer_shape = 0;
};
std::optional<DividerUnderPointer> divider_under_pointer(const PaneNode& tree,
                                                         std::int32_t width,
                                                         std::int32_t height, std::int32_t x,
                                                         std::int32_t y);
// Moves a split's divider to the pointer; false when the split is not there.
bool move_divider_to(PaneNode& tree, std::uint64_t split_id, std::int32_t width,
                     std::int32_t height, std::int32_t x, std::int32_t y);

enum class ContainerPointer : std::uint8_t { press, release, move, other };
struct ContainerMouseStep {
    std::optional<std::int32_t> pointer_shape;
    std::optional<std::uint64_t> drag_split;
    bool refocus = false;
};
// One mouse event of a workspace container on its dividers; drag_split is
// the container's drag state, kept between events.
ContainerMouseStep step_container_mouse(std::optional<std::uint64_t>& drag_split,
                                        const PaneNode& tree, std::int32_t width,
                                        std::int32_t height, ContainerPointer kind,
                                        std::int32_t button, std::int32_t x, std::int32_t y);

}  // namespace brisko
