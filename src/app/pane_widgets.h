#pragma once
// The widget side of the pane tree: splitting a pane with a new shell,
// moving the focus between panes, and dragging the dividers, on top of the
// pure tree arithmetic of pane_tree.h and pane_focus.h.

#include <cstdint>
#include <memory>
#include <optional>

#include "app/pane_tree.h"
#include "app/workspace.h"
#include "binding/callbacks.h"

namespace brisko {

// Splits the pane in two with a new shell started in the pane's directory,
// the new pane after (right of or below) the old one and focused. Nothing
// happens when a half could not hold one cell or no workspace has the pane.
std::shared_ptr<SessionShared> split_pane(const AppState& app, std::uint64_t pane_id,
                                          Orientation orientation);

// Focus to the pane step places further in tree order, wrapping.
void focus_pane_cycle(const AppState& app, std::int32_t step);
// Focus to the nearest pane in the direction (dx, dy).
void focus_pane_direction(const AppState& app, std::int32_t dx, std::int32_t dy);

// The pane actions of the key bindings (splits and focus moves).
void run_pane_action(const AppState& app, Action action, std::uint64_t pane_id);

// Dividers of the workspace holding the pane, at (x, y) in its container.
// A press on one moves it to the pointer and returns its split.
std::optional<std::uint64_t> press_divider(const AppState& app, std::uint64_t pane_id,
                                           std::int32_t x, std::int32_t y);
// A move of a drag that started in the pane, with the held button: follows
// the pointer, or ends the drag (false) as a container's drag ends.
bool drag_divider(const AppState& app, std::uint64_t pane_id, std::uint64_t split_id,
                  std::int32_t button, std::int32_t x, std::int32_t y);
std::optional<int> divider_shape(const AppState& app, std::uint64_t pane_id, std::int32_t x,
                                 std::int32_t y);

// The container's own mouse events: divider presses, drags and the pointer
// shape over the gaps between panes.
void on_container_widget_event(const AppState& app,
                               const std::shared_ptr<QPointer<vexabind::VexaPaintWidget>>& slot,
                               std::optional<std::uint64_t>& drag, const vexabind::PaintWidgetEvent& event);

}  // namespace brisko
