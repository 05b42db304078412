/*
 * Turns pane splits, focus moves and divider mouse events into changes of a workspace's pane tree
 * and of the widgets that show it. A handler finds its workspace, takes access to the list in
 * AppState, lets the tree functions work out the result from the container's current size, and
 * then lays the panes out again or picks a widget. Write access is taken only to insert a new
 * pane; divider drags change the mutable tree under read access. Focus is given after the access
 * has ended, so the handlers it raises can use the list themselves.
 */
#include "app/pane_widgets.h"

#include <signal.h>

#include <stdexcept>

#include "app/app_host.h"
#include "app/pane_focus.h"
#include "app/startup.h"
#include "app/workspaces.h"
#include "binding/vexabind.h"
#include "session/session.h"

namespace brisko {

using vexabind::VexaPaintWidget;

namespace {

// Every leaf must have an entry in panes, so a missing one throws instead of being passed over.
// The pointer returned can still be null when the widget has been destroyed.
QPointer<VexaPaintWidget> widget_of(const Workspace& ws, std::uint64_t pane_id) {
    const PaneEntry* entry = find_pane_entry(ws.panes, pane_id);
    if (entry == nullptr)
        throw std::logic_error("pane id in tree");
    return entry->paint_widget;
}

struct ContainerSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A container that is already gone counts as 0 x 0.
ContainerSize container_size(const Workspace& ws) {
    if (!ws.container)
        return {};
    return {vexabind::widget_width(ws.container), vexabind::widget_height(ws.container)};
}

void relayout(const Workspace& ws) {
    const ContainerSize size = container_size(ws);
    layout_pane_tree(ws.panes, ws.tree, 0, 0, size.width, size.height);
}

void give_focus(const QPointer<VexaPaintWidget>& widget) {
    if (widget)
        vexabind::widget_set_focus(widget.data());
}

}  // namespace

// Plans under read access, starts the shell with no access held, then inserts under write access.
// The list can change between the two accesses, so the pane is looked up again before the insert.
// A null result means that no pane was added; an exception from make_pane is passed on after the
// new shell has been sent SIGHUP.
std::shared_ptr<SessionShared> split_pane(const AppState& app, std::uint64_t pane_id,
                                          Orientation orientation) {
    const std::optional<std::uint64_t> index = find_workspace_of_pane(*app.workspaces, pane_id);
    if (!index)
        return nullptr;
    Rect new_pane;
    std::optional<std::string> cwd;
    QPointer<VexaPaintWidget> container;
    {
        const auto items = app.workspaces->read();
        const Workspace& ws = (*items)[*index];
        const ContainerSize size = container_size(ws);
        const std::optional<SplitPlan> plan =
            plan_pane_split(ws.tree, pane_id, orientation, size.width, size.height,
                            app.metrics->cell_width, app.metrics->line_height);
        if (!plan)
            return nullptr;
        new_pane = plan->new_pane;
        // Read from the old pane's shell as it is now, so a cd typed there carries over. When the
        // link cannot be read the split goes on without a directory.
        cwd = process_directory(find_pane_entry(ws.panes, pane_id)->shell_pid);
        container = ws.container;
    }
    if (!container)
        return nullptr;

    // The widget is never smaller than 1 x 1.
    Session session = spawn_pane_session(app.config, std::max(new_pane.width, 1),
                                         std::max(new_pane.height, 1), *app.metrics, std::move(cwd));
    // The handle and the pid are copied out first, because session is moved into make_pane and the
    // error paths still need the pid.
    std::shared_ptr<SessionShared> shared = session.session;
    const std::uint32_t pid = session.pid;
    const std::uint64_t new_id = take_pane_id();
    PaneEntry entry;
    try {
        entry = make_pane(app, container.data(), new_id, std::move(session));
    } catch (...) {
        if (is_signalable_pid(pid))
            ::kill(static_cast<pid_t>(pid), SIGHUP);
        throw;
    }

    // Kept apart because entry is moved into the list before the widget is shown.
    QPointer<VexaPaintWidget> widget = entry.paint_widget;
    {
        auto items = app.workspaces->write();
        // The list may have changed shape while the shell started.
        std::optional<std::uint64_t> at;
        for (std::uint64_t i = 0; i < items->size(); ++i)
            if (find_pane_entry((*items)[i].panes, pane_id) != nullptr)
                at = i;
        // The old pane has gone, so the new one has no place in a tree: its widget and its shell
        // are given up.
        if (!at) {
            if (widget)
                vexabind::widget_delete_later(widget.data());
            if (is_signalable_pid(pid))
                ::kill(static_cast<pid_t>(pid), SIGHUP);
            return nullptr;
        }
        Workspace& ws = (*items)[*at];
        // Tree and panes change under one write access, so the new leaf has its entry before
        // relayout uses both. The split node takes an id of its own from the same source as pane
        // ids. Rebalancing comes before the layout so that the new ratios are the ones shown.
        replace_leaf_with_split(ws.tree, pane_id, orientation, take_pane_id(), new_id);
        ws.panes.push_back(std::move(entry));
        ws.focused = new_id;
        rebalance_splits(ws.tree, orientation);
        relayout(ws);
    }
    // This waits until the write access is released: focus handlers read the list, and a read
    // during a write is a conflicting access.
    if (widget) {
        vexabind::widget_show(widget.data());
        vexabind::widget_set_focus(widget.data());
    }
    return shared;
}

// The ids come from the leaves of the tree, not from panes, whose order is that of creation.
void focus_pane_cycle(const AppState& app, std::int32_t step) {
    QPointer<VexaPaintWidget> target;
    {
        const auto items = app.workspaces->read();
        if (app.current_tab->index >= items->size())
            return;
        const Workspace& ws = (*items)[app.current_tab->index];
        std::vector<std::uint64_t> ids;
        collect_leaf_ids(ws.tree, ids);
        const std::optional<std::uint64_t> next = choose_cycle_focus(ids, ws.focused, step);
        if (!next)
            return;
        target = widget_of(ws, *next);
    }
    give_focus(target);
}

void focus_pane_direction(const AppState& app, std::int32_t dx, std::int32_t dy) {
    QPointer<VexaPaintWidget> target;
    {
        const auto items = app.workspaces->read();
        if (app.current_tab->index >= items->size())
            return;
        const Workspace& ws = (*items)[app.current_tab->index];
        const ContainerSize size = container_size(ws);
        std::vector<std::uint64_t> ids;
        collect_leaf_ids(ws.tree, ids);
        const std::vector<PaneRect> rects =
            collect_pane_rects(ids, ws.tree, size.width, size.height);
        // The choice is made on rectangles worked out from the tree and the container's size, not
        // on the widgets' own positions. When no pane is chosen the focus stays where it is.
        const std::optional<std::uint64_t> next =
            choose_direction_focus(rects, ws.focused, dx, dy);
        if (!next)
            return;
        target = widget_of(ws, *next);
    }
    give_focus(target);
}

// Only the splits use pane_id; the focus moves start from the focused pane of the current tab.
// Here y grows downwards, so up is -1. Actions not listed are ignored.
void run_pane_action(const AppState& app, Action action, std::uint64_t pane_id) {
    switch (action) {
    // The action is named after the dividing line: a horizontal one leaves the panes stacked.
    case Action::split_horizontal:
        split_pane(app, pane_id, Orientation::stacked);
        return;
    case Action::split_vertical:
        split_pane(app, pane_id, Orientation::side_by_side);
        return;
    case Action::next_pane:
        focus_pane_cycle(app, 1);
        return;
    case Action::prev_pane:
        focus_pane_cycle(app, -1);
        return;
    case Action::focus_pane_up:
        focus_pane_direction(app, 0, -1);
        return;
    case Action::focus_pane_down:
        focus_pane_direction(app, 0, 1);
        return;
    case Action::focus_pane_left:
        focus_pane_direction(app, -1, 0);
        return;
    case Action::focus_pane_right:
        focus_pane_direction(app, 1, 0);
        return;
    default:
        return;
    }
}

// The pane id only selects the workspace; x and y are tested against the whole container. The
// split's id is returned even when the divider did not move, so the caller can go on with
// drag_divider.
std::optional<std::uint64_t> press_divider(const AppState& app, std::uint64_t pane_id,
                                           std::int32_t x, std::int32_t y) {
    const std::optional<std::uint64_t> index = find_workspace_of_pane(*app.workspaces, pane_id);
    if (!index)
        return std::nullopt;
    const auto items = app.workspaces->read();
    const Workspace& ws = (*items)[*index];
    const ContainerSize size = container_size(ws);
    const std::optional<DividerHit> hit = find_divider_at(ws.tree, size.width, size.height, x, y);
    if (!hit)
        return std::nullopt;
    // The divider jumps to the pointer at once.
    if (drag_split_divider(ws.tree, hit->split_id, size.width, size.height, x, y))
        relayout(ws);
    return hit->split_id;
}

// Keeps no state between calls: split_id seeds a fresh DividerDragState, and if the step leaves
// that empty the drag is over and false is returned.
bool drag_divider(const AppState& app, std::uint64_t pane_id, std::uint64_t split_id,
                  std::int32_t button, std::int32_t x, std::int32_t y) {
    const std::optional<std::uint64_t> index = find_workspace_of_pane(*app.workspaces, pane_id);
    if (!index)
        return false;
    const auto items = app.workspaces->read();
    const Workspace& ws = (*items)[*index];
    const ContainerSize size = container_size(ws);
    DividerDragState state{split_id};
    const DividerMouseStep step = step_divider_mouse(state, ws.tree, size.width, size.height,
                                                     DividerPointer::move, button, x, y);
    if (step.drag_split &&
        drag_split_divider(ws.tree, *step.drag_split, size.width, size.height, x, y))
        relayout(ws);
    return state.split_id.has_value();
}

std::optional<int> divider_shape(const AppState& app, std::uint64_t pane_id, std::int32_t x,
                                 std::int32_t y) {
    const std::optional<std::uint64_t> index = find_workspace_of_pane(*app.workspaces, pane_id);
    if (!index)
        return std::nullopt;
    const auto items = app.workspaces->read();
    const Workspace& ws = (*items)[*index];
    const ContainerSize size = container_size(ws);
    const std::optional<DividerHit> hit = find_divider_at(ws.tree, size.width, size.height, x, y);
    if (!hit)
        return std::nullopt;
    return divider_pointer_shape(hit);
}

// The caller's drag variable is the memory between events: it is copied into the state, stepped
// and written back, so a press, its moves and its release must all be given the same one. Events
// that are not from the mouse leave it untouched.
void on_container_widget_event(const AppState& app,
                               const std::shared_ptr<QPointer<VexaPaintWidget>>& slot,
                               std::optional<std::uint64_t>& drag,
                               const vexabind::PaintWidgetEvent& event) {
    const auto* mouse = std::get_if<vexabind::MouseEvent>(&event);
    if (mouse == nullptr || !slot || !*slot)
        return;
    VexaPaintWidget* container = slot->data();
    DividerPointer kind = DividerPointer::other;
    switch (mouse->kind) {
    case vexabind::MouseEventKind::Press:
        kind = DividerPointer::press;
        break;
    case vexabind::MouseEventKind::Release:
        kind = DividerPointer::release;
        break;
    case vexabind::MouseEventKind::Move:
        kind = DividerPointer::move;
        break;
    // kind stays other, so a double click is not handled as a second press.
    case vexabind::MouseEventKind::DoubleClick:
        break;
    }
    QPointer<VexaPaintWidget> refocus;
    {
        const auto items = app.workspaces->read();
        const Workspace* ws = nullptr;
        for (const Workspace& candidate : *items)
            if (candidate.container == container)
                ws = &candidate;
        if (ws == nullptr)
            return;
        const ContainerSize size = container_size(*ws);
        DividerDragState state{drag};
        const DividerMouseStep step = step_divider_mouse(state, ws->tree, size.width, size.height,
                                                         kind, mouse->button, mouse->x, mouse->y);
        drag = state.split_id;
        std::optional<std::int32_t> shape = step.pointer_shape;
        // Over the gaps the shape follows the pointer even with no drag.
        if (!step.taken && kind == DividerPointer::move)
            shape = divider_pointer_shape(
                find_divider_at(ws->tree, size.width, size.height, mouse->x, mouse->y));
        if (shape)
            vexabind::widget_set_cursor(container, *shape);
        if (step.drag_split &&
            drag_split_divider(ws->tree, *step.drag_split, size.width, size.height, mouse->x,
                               mouse->y))
            relayout(*ws);
        // Only noted here; the focus moves once the read access has ended.
        if (step.refocus)
            refocus = widget_of(*ws, ws->focused);
    }
    give_focus(refocus);
}

}  // namespace brisko
