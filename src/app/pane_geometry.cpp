/*
 * Passes focus and divider questions on to the pane_focus functions and repacks their answers into
 * the plain records of its own header. For mouse events it loads the container's drag state, runs
 * step_divider_mouse, stores the state back and adds the pointer shape for hovering. Moving the
 * divider named in the result is a separate call, move_divider_to.
 */
#include "app/pane_geometry.h"

#include "app/pane_focus.h"

namespace brisko {

std::optional<std::uint64_t> next_pane_in_cycle(const std::vector<std::uint64_t>& ids,
                                                std::uint64_t focused, std::int32_t step) {
    return choose_cycle_focus(ids, focused, step);
}

std::optional<std::uint64_t> nearest_pane_in_direction(const std::vector<PaneRect>& rects,
                                                       std::uint64_t focused, std::int32_t dx,
                                                       std::int32_t dy) {
    return choose_direction_focus(rects, focused, dx, dy);
}

std::optional<DividerUnderPointer> divider_under_pointer(const PaneNode& tree,
                                                         std::int32_t width,
                                                         std::int32_t height, std::int32_t x,
                                                         std::int32_t y) {
    const std::optional<DividerHit> hit = find_divider_at(tree, width, height, x, y);
    if (!hit)
        return std::nullopt;
    // Shape and id come from the same hit, so they always describe the same split.
    return DividerUnderPointer{hit->split_id, divider_pointer_shape(hit)};
}

bool move_divider_to(PaneNode& tree, std::uint64_t split_id, std::int32_t width,
                     std::int32_t height, std::int32_t x, std::int32_t y) {
    return drag_split_divider(tree, split_id, width, height, x, y);
}

ContainerMouseStep step_container_mouse(std::optional<std::uint64_t>& drag_split,
                                        const PaneNode& tree, std::int32_t width,
                                        std::int32_t height, ContainerPointer kind,
                                        std::int32_t button, std::int32_t x, std::int32_t y) {
    DividerDrag drag{drag_split};
    DividerPointer pointer = DividerPointer::other;
    // Mapped name by name instead of by a cast, so the two enums need not keep the same order. An
    // event of kind other keeps the initial value above.
    switch (kind) {
    case ContainerPointer::press:
        pointer = DividerPointer::press;
        break;
    case ContainerPointer::release:
        pointer = DividerPointer::release;
        break;
    case ContainerPointer::move:
        pointer = DividerPointer::move;
        break;
    case ContainerPointer::other:
        break;
    }
    const DividerMouseStep step =
        step_divider_mouse(drag, tree, width, height, pointer, button, x, y);
    // Stores the state back so that the next event knows whether this one began or ended a drag.
    drag_split = drag.split_id;
    ContainerMouseStep out;
    out.pointer_shape = step.pointer_shape;
    out.drag_split = step.drag_split;
    out.refocus = step.refocus;
    // Over the gaps the shape follows the pointer even with no drag.
    if (!step.taken && kind == ContainerPointer::move) {
        // Without a hit this yields the arrow, which resets the shape once the pointer leaves a
        // gap. Moves that belong to a drag do not get here, so the resize shape does not flicker
        // when the pointer strays off the divider.
        const std::optional<DividerHit> hit = find_divider_at(tree, width, height, x, y);
        out.pointer_shape = divider_pointer_shape(hit);
    }
    return out;
}

}  // namespace brisko
