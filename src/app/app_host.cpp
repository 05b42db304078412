/*
 * Answers what a pane reports or asks for by looking the pane up in the shared workspace list, and
 * builds the widgets a workspace consists of. Panes are found by session or id at the time of the
 * call, because a tab's position can change between calls. Handlers that go on to change the
 * workspaces first copy what they need inside a block, so that the access from read() has ended by
 * then. A container's events arrive through a callback registered under an id, which is given up
 * when the container is destroyed.
 */
#include "app/app_host.h"

#include <utility>

#include <QObject>

#include "app/context_menu.h"
#include "app/opener.h"
#include "app/pane_widgets.h"
#include "app/startup.h"
#include "app/workspaces.h"
#include "binding/vexabind.h"

namespace brisko {

using vexabind::VexaPaintWidget;

AppPaneHost::~AppPaneHost() = default;

// The result is true only for a pane of the current tab: output in tab 2 while tab 0 is current
// gives false. The title sync is scheduled in both cases.
bool AppPaneHost::pane_output(const std::shared_ptr<SessionShared>& session) {
    const std::optional<PaneLocation> where = find_pane_by_session(*app_.workspaces, session.get());
    if (!where)
        return false;
    const bool has_title = session->title && read_title(*session->title).has_value();
    // One sync pending per pane at most: whoever flips the flag schedules it.
    if (has_title && session->title_sync_pending && !session->title_sync_pending->exchange(true))
        vexabind::timer_single_shot(30, make_sync_tab_title(session, app_.workspaces, app_.tab_bar));

    // Panes of other tabs are painted when their tab is shown.
    const auto items = app_.workspaces->read();
    // The list is read afresh after the lookup and may be shorter by now, so the index is also
    // checked against the present size.
    return where->index == app_.current_tab->index && where->index < items->size();
}

// A session that is not in the list is ignored, so a report that comes after the pane's removal
// does nothing. The last pane takes its tab along: of two panes only the ended one is removed, a
// single one ends the whole workspace.
void AppPaneHost::pane_ended(const std::shared_ptr<SessionShared>& session) {
    const std::optional<PaneLocation> where = find_pane_by_session(*app_.workspaces, session.get());
    if (!where)
        return;
    bool last_pane = false;
    {
        const auto items = app_.workspaces->read();
        last_pane = (*items)[where->index].panes.size() == 1;
    }
    if (last_pane)
        remove_workspace(app_, where->index);
    else
        remove_pane(app_, where->index, where->pane_id);
}

// New tab, close tab and the pane actions start from pane_id, the pane that asks; next and
// previous tab count from the current tab instead.
void AppPaneHost::run_action(Action action, std::uint64_t pane_id) {
    switch (action) {
    case Action::new_tab: {
        std::uint32_t pid = 0;
        {
            const auto items = app_.workspaces->read();
            for (const Workspace& ws : *items)
                for (const PaneEntry& entry : ws.panes)
                    if (entry.pane_id == pane_id)
                        pid = entry.shell_pid;
        }
        new_workspace(app_, process_directory(pid));
        return;
    }
    case Action::close_tab:
        // Closes the workspace that holds the asking pane, which need not be the current tab.
        if (const std::optional<std::uint64_t> index =
                find_workspace_of_pane(*app_.workspaces, pane_id))
            close_workspace(*app_.workspaces, *index);
        return;
    case Action::next_tab:
        select_tab_modulo(app_, app_.current_tab->index + 1);
        return;
    case Action::prev_tab: {
        std::uint64_t count = 0;
        {
            const auto items = app_.workspaces->read();
            count = items->size();
        }
        // The count is added before 1 is taken off because the sum is unsigned: from tab 0 of 3
        // this gives 2, the last tab, where 0 - 1 would wrap to a huge number. From tab 2 it gives
        // 4, which is 1 modulo 3. An empty list has no tab to select.
        if (count != 0)
            select_tab_modulo(app_, app_.current_tab->index + count - 1);
        return;
    }
    case Action::split_horizontal:
    case Action::split_vertical:
    case Action::next_pane:
    case Action::prev_pane:
    case Action::focus_pane_up:
    case Action::focus_pane_down:
    case Action::focus_pane_left:
    case Action::focus_pane_right:
        run_pane_action(app_, action, pane_id);
        return;
    case Action::copy:
    case Action::paste:
        // The pane handles these itself.
        return;
    }
}

void AppPaneHost::pane_focus_in(std::uint64_t pane_id,
                                const std::shared_ptr<SessionShared>& session) {
    record_pane_focus(app_, pane_id, session);
}

// The zero delay puts the check off until the event loop runs again, after the focus change in
// progress. The widget may be deleted in between; the QPointer is then null instead of dangling.
void AppPaneHost::pane_focus_out(std::uint64_t pane_id, QPointer<VexaPaintWidget> widget) {
    vexabind::timer_single_shot(
        0, make_restore_pane_focus(app_.workspaces, app_.current_tab, std::move(widget), pane_id));
}

// The session passed in is not used: the one in the list counts, so a pane that has left the list
// gets no menu.
void AppPaneHost::show_context_menu(std::uint64_t pane_id,
                                    const std::shared_ptr<SessionShared>&,
                                    QPointer<VexaPaintWidget> widget, int x, int y) {
    std::shared_ptr<SessionShared> session;
    std::uint32_t pid = 0;
    {
        const auto items = app_.workspaces->read();
        for (const Workspace& ws : *items) {
            for (const PaneEntry& entry : ws.panes)
                if (entry.pane_id == pane_id) {
                    session = entry.session;
                    pid = entry.shell_pid;
                    break;
                }
            // The break above leaves only the inner loop; a found session ends the outer one.
            if (session)
                break;
        }
    }
    if (!session || !widget)
        return;
    // The lambdas below capture app by value, which copies the whole record although app is a
    // reference here. The menu's actions therefore do not depend on this host, which may go away
    // with its pane while the menu is open.
    const AppState& app = app_;
    const std::shared_ptr<WorkspaceList> list = app_.workspaces;
    ContextMenuActions actions;
    actions.copy = [session] { copy_selection(*session); };
    actions.paste = [session] { paste_clipboard(*session); };
    actions.open_in_file_manager = [pid] {
        if (is_signalable_pid(pid))
            on_menu_open_in_file_manager(static_cast<std::int32_t>(pid));
    };
    // The name describes the dividing line: a horizontal split puts the panes one above the other,
    // a vertical one side by side.
    actions.split_horizontal = [app, pane_id] { split_pane(app, pane_id, Orientation::stacked); };
    actions.split_vertical = [app, pane_id] {
        split_pane(app, pane_id, Orientation::side_by_side);
    };
    actions.new_tab = [app] { on_new_tab_requested(app); };
    // The index is looked up when the entry is chosen, not when the menu opens, since tabs may
    // move or close in the meantime.
    actions.close_workspace = [list, pane_id] {
        if (const std::optional<std::uint64_t> index = find_workspace_of_pane(*list, pane_id))
            close_workspace(*list, *index);
    };
    // The qualification is needed: inside this class the plain name finds the member function,
    // which takes other arguments.
    brisko::show_context_menu(widget.data(), x, y, std::move(actions));
}

std::optional<std::uint64_t> AppPaneHost::divider_press(std::uint64_t pane_id,
                                                        QPointer<VexaPaintWidget>, int x, int y) {
    return press_divider(app_, pane_id, x, y);
}

bool AppPaneHost::divider_drag(std::uint64_t pane_id, std::uint64_t split_id, int button, int x,
                               int y) {
    return drag_divider(app_, pane_id, split_id, button, x, y);
}

std::optional<int> AppPaneHost::divider_shape_at(std::uint64_t pane_id, int x, int y) {
    return divider_shape(app_, pane_id, x, y);
}

void AppPaneHost::open_url(const std::string& url) { open_with_xdg_open(url); }

// Compares with the focused pane of the pane's own workspace, so a pane in a tab that is not
// current can be reported as focused too. An unknown id gives false.
bool AppPaneHost::pane_is_focused(std::uint64_t pane_id) {
    const auto items = app_.workspaces->read();
    for (const Workspace& ws : *items)
        for (const PaneEntry& entry : ws.panes)
            if (entry.pane_id == pane_id)
                return ws.focused == pane_id;
    return false;
}

PaneEntry make_pane(const AppState& app, VexaPaintWidget* container, std::uint64_t pane_id,
                    Session session) {
    const ViewContext context{clone_config(app.config), app.metrics, app.colors,
                              std::make_shared<AppPaneHost>(clone_app_state(app))};
    return create_pane_view(context, container, pane_id, std::move(session));
}

VexaPaintWidget* create_workspace_container(const AppState& app, QWidget* central) {
    // The widget needs the callback id when it is made, so the handler is registered first and
    // learns of the container through this slot, which is null until then. As a QPointer it does
    // not keep the container alive.
    auto slot = std::make_shared<QPointer<VexaPaintWidget>>();
    // Shared with the handler so that a drag's state lasts from one event to the next; each
    // container has its own.
    auto drag = std::make_shared<std::optional<std::uint64_t>>();
    const vexabind::CallbackId id = vexabind::next_callback_id();
    vexabind::register_paint_widget_callback(id, [app, slot, drag](vexabind::PaintWidgetEvent event) {
        on_container_widget_event(app, slot, *drag, event);
    });
    VexaPaintWidget* container = vexabind::paint_widget_new(id, central);
    vexabind::expect_non_null(container);
    *slot = container;
    // The handler holds a copy of the application record: let it go with
    // the container instead of at process exit.
    QObject::connect(container, &QObject::destroyed, [id] { vexabind::unregister_callback(id); });
    return container;
}

void set_pane_rect(const PaneEntry& entry, const Rect& rect) {
    if (entry.rect)
        *entry.rect = PaneBounds{rect.x, rect.y, rect.width, rect.height};
}

// Starts from the current tab's focused pane, unlike Action::new_tab, which starts from the pane
// that asks.
void on_new_tab_requested(const AppState& app) {
    new_workspace(app, focused_pane_cwd(*app.workspaces, *app.current_tab));
}

}  // namespace brisko
