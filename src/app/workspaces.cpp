/*
 * Keeps the list of workspaces, the tab bar and the child widgets in step: a workspace's place in
 * the list is also its tab index. Tab bar signals arrive in the on_ functions, which present a
 * workspace, lay its panes out and then focus one. Closing goes in two stages: close_workspace
 * signals the shells, while remove_pane and remove_workspace take the records and widgets away.
 * List access through read() or write() is given up before the focus or the current tab changes,
 * because both can lead back into this code.
 */
#include "app/workspaces.h"

#include <signal.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/app_host.h"
#include "app/startup.h"
#include "binding/vexabind.h"
#include "config/state.h"

namespace brisko {

using vexabind::VexaPaintWidget;

namespace {

constexpr const char* pane_id_in_tree = "pane id in tree";

// The bound is checked before the element is touched, and the error carries both numbers: index 3
// in a list of three gives "workspace index 3 out of range (3 workspaces)". The reference holds
// only while the caller keeps its list access.
const Workspace& workspace_at(const std::vector<Workspace>& items, std::uint64_t index) {
    if (index >= items.size())
        throw std::out_of_range("workspace index " + std::to_string(index) + " out of range (" +
                                std::to_string(items.size()) + " workspaces)");
    return items[index];
}

// The paint widget of a pane that a tree or a focused field names.
VexaPaintWidget* widget_of_named_pane(const Workspace& ws, std::uint64_t pane_id) {
    const PaneEntry* entry = find_pane_entry(ws.panes, pane_id);
    // A tree or focused field without a matching entry breaks an invariant of the workspace, hence
    // the throw. A null return means something else: the entry exists but its widget is gone,
    // which give_focus accepts.
    if (entry == nullptr)
        throw std::logic_error(pane_id_in_tree);
    return entry->paint_widget.data();
}

void lay_out_in_container(const Workspace& ws) {
    if (!ws.container)
        return;
    layout_pane_tree(ws.panes, ws.tree, 0, 0, vexabind::widget_width(ws.container),
                     vexabind::widget_height(ws.container));
}

// Hide the others, show this one at the central widget's size, lay it out.
void present_workspace(const std::vector<Workspace>& items, QWidget* central,
                       std::uint64_t index) {
    for (std::uint64_t i = 0; i < items.size(); ++i)
        if (i != index && items[i].container)
            vexabind::widget_hide(items[i].container);
    const Workspace& ws = items[index];
    if (!ws.container)
        return;
    // Sized and laid out while still hidden: the panes are shown at their
    // places, and a shell never sees the size a pane had before its layout.
    if (central != nullptr)
        vexabind::widget_resize(ws.container, vexabind::widget_width(central),
                                vexabind::widget_height(central));
    lay_out_in_container(ws);
    vexabind::widget_show(ws.container);
}

void give_focus(VexaPaintWidget* widget) {
    if (widget != nullptr)
        vexabind::widget_set_focus(widget);
}

}  // namespace

// The body empties the tree and then the panes, so this order holds whatever the order in which
// the members are declared.
Workspace::~Workspace() {
    tree = PaneNode{};
    panes.clear();
}

// The result points into the vector, so it goes stale once an entry is added or erased. With a
// duplicate id the first entry wins.
const PaneEntry* find_pane_entry(const std::vector<PaneEntry>& panes, std::uint64_t pane_id) {
    for (const PaneEntry& entry : panes)
        if (entry.pane_id == pane_id)
            return &entry;
    return nullptr;
}

// Only addresses are compared; session is not dereferenced. The result holds copies and outlives
// the list access, but its index is right only until a workspace is moved or removed.
std::optional<PaneLocation> find_pane_by_session(const WorkspaceList& list,
                                                 const SessionShared* session) {
    const auto items = list.read();
    for (std::uint64_t i = 0; i < items->size(); ++i)
        for (const PaneEntry& entry : (*items)[i].panes)
            if (entry.session.get() == session)
                return PaneLocation{i, entry.pane_id};
    return std::nullopt;
}

std::optional<std::uint64_t> find_workspace_of_pane(const WorkspaceList& list,
                                                    std::uint64_t pane_id) {
    const auto items = list.read();
    for (std::uint64_t i = 0; i < items->size(); ++i)
        if (find_pane_entry((*items)[i].panes, pane_id) != nullptr)
            return i;
    return std::nullopt;
}

void layout_pane_tree(const std::vector<PaneEntry>& panes, const PaneNode& node, std::int32_t x,
                      std::int32_t y, std::int32_t w, std::int32_t h) {
    for (const PaneRect& placed : compute_pane_layout(node, Rect{x, y, w, h})) {
        const PaneEntry* entry = find_pane_entry(panes, placed.pane_id);
        if (entry == nullptr)
            throw std::logic_error(pane_id_in_tree);
        // The record gets the computed rectangle, while the widget gets at least 1 x 1: a width of
        // 0 is passed on here as 0, but the widget is resized to 1. This happens even when the
        // widget is gone.
        set_pane_rect(*entry, placed.rect);
        if (VexaPaintWidget* widget = entry->paint_widget.data()) {
            vexabind::widget_move(widget, placed.rect.x, placed.rect.y);
            vexabind::widget_resize(widget, std::max(placed.rect.width, 1),
                                    std::max(placed.rect.height, 1));
            // A pane added to a container already on screen stays hidden
            // until shown; inside a hidden container this shows nothing yet.
            vexabind::widget_show(widget);
        }
    }
}

void new_workspace(const AppState& app, std::optional<std::string> cwd) {
    QWidget* central = app.central_widget.data();
    const std::int32_t w = central ? vexabind::widget_width(central) : 0;
    const std::int32_t h = central ? vexabind::widget_height(central) : 0;
    // The lone pane fills the container, which is never smaller than 1 x 1.
    Session session = spawn_pane_session(app.config, std::max(w, 1), std::max(h, 1), *app.metrics,
                                         std::move(cwd));
    // Copied out now because session is moved into make_pane; the handler below needs the pid even
    // when the throw comes after that move.
    const std::uint32_t pid = session.pid;
    PaneEntry entry;
    VexaPaintWidget* container = nullptr;
    try {
        container = create_workspace_container(app, central);
        vexabind::widget_set_focus_policy(container, 0);
        vexabind::widget_resize(container, std::max(w, 1), std::max(h, 1));
        entry = make_pane(app, container, take_pane_id(), std::move(session));
    } catch (...) {
        // Nobody holds the new shell yet: ask it to end rather than leave it
        // running without a window.
        if (is_signalable_pid(pid))
            ::kill(static_cast<pid_t>(pid), SIGHUP);
        if (container != nullptr)
            vexabind::widget_delete_later(container);
        throw;
    }

    const std::string title = shell_base_name(app.config);
    const std::uint64_t pane_id = entry.pane_id;
    {
        // The workspace joins the list before its tab exists, and write access ends with this
        // block. Selecting the tab can call on_current_changed, which reads the list and ignores a
        // row that has no workspace yet.
        auto items = app.workspaces->write();
        Workspace ws;
        ws.panes.push_back(std::move(entry));
        ws.tree = make_leaf_node(pane_id);
        ws.container = container;
        ws.focused = pane_id;
        items->push_back(std::move(ws));
    }

    Vexa::Widget::VTabBar* bar = app.tab_bar.data();
    if (bar == nullptr)
        return;
    const std::int32_t i = vexabind::tab_bar_add_tab(bar, title);
    vexabind::tab_bar_set_tab_minimum_size(bar, i, vexabind::size_new(110, 0));
    vexabind::tab_bar_set_tab_maximum_size(bar, i, vexabind::size_new(450, 16777215));
    vexabind::tab_bar_set_current_index(bar, i);
    vexabind::widget_relayout(bar);
}

void close_workspace(const WorkspaceList& list, std::uint64_t index) {
    std::vector<std::uint32_t> pids;
    {
        const auto items = list.read();
        for (const PaneEntry& entry : workspace_at(*items, index).panes)
            pids.push_back(entry.shell_pid);
    }
    // kill takes 0 and negative numbers as groups of processes, and the cast turns 4294967295 into
    // -1, which addresses every process the user may signal. Each pid therefore has to pass
    // is_signalable_pid first.
    for (std::uint32_t pid : pids)
        if (is_signalable_pid(pid))
            ::kill(static_cast<pid_t>(pid), SIGHUP);
}

void remove_workspace(const AppState& app, std::uint64_t index) {
    // Declared outside the block so that the panes are destroyed after write access ends, not
    // under it.
    Workspace removed;
    {
        auto items = app.workspaces->write();
        // Called for its bounds check alone: it throws before anything is moved or erased.
        workspace_at(*items, index);
        removed = std::move((*items)[index]);
        items->erase(items->begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (removed.container)
        vexabind::widget_delete_later(removed.container);
    // Ends the panes here rather than at the end of the function, so they are gone before the tab
    // bar reports a change or the application quits.
    removed = Workspace{};

    Vexa::Widget::VTabBar* bar = app.tab_bar.data();
    if (bar != nullptr)
        vexabind::tab_bar_remove_tab(bar, static_cast<std::int32_t>(index));

    std::uint64_t count = 0;
    {
        const auto items = app.workspaces->read();
        count = items->size();
    }
    // The subtraction below relies on this return: with 0 workspaces, count - 1 would wrap to the
    // largest std::uint64_t.
    if (count == 0) {
        vexabind::app_quit();
        return;
    }
    // The bar may already have picked and reported a new current tab.
    const std::uint64_t current = std::min(app.current_tab->index, count - 1);
    // The stored index is capped at the last workspace: with index 2 and two workspaces left it
    // becomes min(2, 1) = 1. It is stored before the bar is told, so a handler the bar runs sees
    // the new value.
    app.current_tab->index = current;
    if (bar != nullptr) {
        vexabind::tab_bar_set_current_index(bar, static_cast<std::int32_t>(current));
        vexabind::widget_relayout(bar);
    }
}

void remove_pane(const AppState& app, std::uint64_t index, std::uint64_t pane_id) {
    VexaPaintWidget* successor_widget = nullptr;
    bool refocus = false;
    {
        auto items = app.workspaces->write();
        workspace_at(*items, index);
        Workspace& ws = (*items)[index];
        // Successor and split orientation are read from the tree while the pane's leaf is still in
        // it; after remove_leaf there would be no leaf to start from.
        const std::optional<std::uint64_t> successor = focus_after_remove(ws.tree, pane_id);
        const Orientation orientation = parent_split_orientation(ws.tree, pane_id);
        remove_leaf(ws.tree, pane_id);
        if (orientation != Orientation::none)
            rebalance_splits(ws.tree, orientation);

        const auto it = std::find_if(ws.panes.begin(), ws.panes.end(),
                                     [&](const PaneEntry& e) { return e.pane_id == pane_id; });
        if (it != ws.panes.end()) {
            if (it->paint_widget)
                vexabind::widget_delete_later(it->paint_widget.data());
            ws.panes.erase(it);
        }
        if (ws.focused == pane_id && successor) {
            ws.focused = *successor;
            successor_widget = widget_of_named_pane(ws, *successor);
            refocus = true;
        }
        lay_out_in_container(ws);
    }
    if (refocus)
        give_focus(successor_widget);
}

void show_workspace(const WorkspaceList& list, QWidget* central, std::uint64_t index) {
    VexaPaintWidget* focus = nullptr;
    {
        const auto items = list.read();
        if (index >= items->size())
            return;
        present_workspace(*items, central, index);
        const Workspace& ws = (*items)[index];
        focus = widget_of_named_pane(ws, ws.focused);
    }
    give_focus(focus);
}

void on_current_changed(const WorkspaceList& list, CurrentTab& current, QWidget* central,
                        std::int32_t row) {
    // Checked before the cast, which would turn -1 into 18446744073709551615.
    if (row < 0)
        return;
    const auto index = static_cast<std::uint64_t>(row);
    {
        const auto items = list.read();
        if (index >= items->size())
            return;
        present_workspace(*items, central, index);
    }
    // Stored after the workspace is presented and before the focus is given, so whatever the focus
    // change triggers already sees the new current index. A row without a workspace leaves the old
    // index in place.
    current.index = index;
    VexaPaintWidget* focus = nullptr;
    {
        // A second, separate access: the first one ended before current.index was written, so the
        // index is checked against the list again.
        const auto items = list.read();
        if (index >= items->size())
            return;
        const Workspace& ws = (*items)[index];
        focus = widget_of_named_pane(ws, ws.focused);
    }
    give_focus(focus);
}

void on_tab_moved(WorkspaceList& list, CurrentTab& current, QWidget* central, std::int32_t from,
                  std::int32_t to) {
    {
        auto items = list.write();
        const auto count = static_cast<std::int64_t>(items->size());
        if (from < 0 || to < 0 || from >= count || to >= count || from == to)
            return;
        // Taking the item out first makes to its final position: moving 1 to 3 in A B C D leaves A
        // C D, and inserting at 3 gives A C D B.
        Workspace moved = std::move((*items)[static_cast<std::size_t>(from)]);
        items->erase(items->begin() + from);
        items->insert(items->begin() + to, std::move(moved));
        current.index = current_index_after_move(current.index, static_cast<std::uint64_t>(from),
                                                 static_cast<std::uint64_t>(to));
    }
    show_workspace(list, central, current.index);
}

void on_tab_close_requested(const WorkspaceList& list, std::int32_t index) {
    if (index < 0)
        return;
    {
        // close_workspace throws for an index past the end, so a late or wrong signal is filtered
        // here. This access ends first, as close_workspace reads the list again.
        const auto items = list.read();
        if (static_cast<std::uint64_t>(index) >= items->size())
            return;
    }
    close_workspace(list, static_cast<std::uint64_t>(index));
}

void select_tab_modulo(const AppState& app, std::uint64_t index) {
    std::uint64_t count = 0;
    {
        const auto items = app.workspaces->read();
        count = items->size();
    }
    const std::optional<std::uint64_t> tab = tab_index_modulo(index, count);
    if (!tab || !app.tab_bar)
        return;
    vexabind::tab_bar_set_current_index(app.tab_bar.data(), static_cast<std::int32_t>(*tab));
}

std::string pane_tab_title(const TitleSlot& title, const Config& config) {
    if (std::optional<std::string> text = read_title(title))
        return *text;
    return shell_base_name(config);
}

void set_tab_text_if_changed(Vexa::Widget::VTabBar* bar, std::uint64_t index,
                             const std::string& text) {
    if (bar == nullptr)
        return;
    const auto i = static_cast<std::int32_t>(index);
    if (vexabind::tab_bar_tab_text(bar, i) == text)
        return;
    vexabind::tab_bar_set_tab_text(bar, i, text);
    vexabind::widget_relayout(bar);
}

vexabind::Handler0 make_sync_tab_title(std::shared_ptr<SessionShared> session,
                                       std::shared_ptr<WorkspaceList> list,
                                       QPointer<Vexa::Widget::VTabBar> tab_bar) {
    // Shared, so that copies of the handler still run the work only once.
    struct Captures {
        std::shared_ptr<SessionShared> session;
        std::shared_ptr<WorkspaceList> list;
        QPointer<Vexa::Widget::VTabBar> tab_bar;
    };
    auto captures = std::make_shared<Captures>(
        Captures{std::move(session), std::move(list), std::move(tab_bar)});
    return [captures] {
        // Taking both pointers out marks the work as done: a second call finds them null and
        // returns. It also lets go of the session and the list when this call ends, even if the
        // handler itself lives on.
        std::shared_ptr<SessionShared> s = std::exchange(captures->session, nullptr);
        std::shared_ptr<WorkspaceList> l = std::exchange(captures->list, nullptr);
        if (!s || !l)
            return;
        // Cleared before the title is read. Cleared afterwards, a title stored between the two
        // steps could still find the flag set.
        if (s->title_sync_pending)
            s->title_sync_pending->exchange(false);
        const std::optional<std::string> title = s->title ? read_title(*s->title) : std::nullopt;
        if (!title)
            return;
        const auto items = l->read();
        for (std::uint64_t i = 0; i < items->size(); ++i) {
            const Workspace& ws = (*items)[i];
            for (const PaneEntry& entry : ws.panes) {
                if (entry.session != s)
                    continue;
                if (entry.pane_id == ws.focused)
                    set_tab_text_if_changed(captures->tab_bar.data(), i, *title);
                return;
            }
        }
    };
}

vexabind::Handler0 make_restore_pane_focus(std::shared_ptr<WorkspaceList> list,
                                           std::shared_ptr<CurrentTab> current,
                                           QPointer<VexaPaintWidget> widget,
                                           std::uint64_t pane_id) {
    struct Captures {
        std::shared_ptr<WorkspaceList> list;
        std::shared_ptr<CurrentTab> current;
        QPointer<VexaPaintWidget> widget;
    };
    auto captures = std::make_shared<Captures>(
        Captures{std::move(list), std::move(current), std::move(widget)});
    return [captures, pane_id] {
        // The list pointer doubles as the run-once mark: once it is taken, a further call does
        // nothing, even when the first one ended at the popup check.
        std::shared_ptr<WorkspaceList> l = std::exchange(captures->list, nullptr);
        if (!l)
            return;
        if (vexabind::app_has_modal_or_popup())
            return;
        bool refocus = false;
        {
            const auto items = l->read();
            for (std::uint64_t i = 0; i < items->size(); ++i) {
                const Workspace& ws = (*items)[i];
                if (find_pane_entry(ws.panes, pane_id) == nullptr)
                    continue;
                // Both must hold at the time this runs, not when it was made: the pane's workspace
                // is the current tab and the pane is still its focused one.
                refocus = i == captures->current->index && ws.focused == pane_id;
                break;
            }
        }
        if (refocus)
            give_focus(captures->widget.data());
    };
}

void record_pane_focus(const AppState& app, std::uint64_t pane_id,
                       const std::shared_ptr<SessionShared>& session) {
    // Guarded pointers are collected so that repaints are requested after the list access ends; a
    // widget deleted by then reads as null and is skipped.
    std::vector<QPointer<VexaPaintWidget>> widgets;
    {
        const auto items = app.workspaces->read();
        for (std::uint64_t i = 0; i < items->size(); ++i) {
            const Workspace& ws = (*items)[i];
            if (find_pane_entry(ws.panes, pane_id) == nullptr)
                continue;
            // focused accepts this assignment through a const Workspace, so read access is enough
            // here.
            ws.focused = pane_id;
            if (session && session->title)
                set_tab_text_if_changed(app.tab_bar.data(), i,
                                        pane_tab_title(*session->title, app.config));
            for (const PaneEntry& entry : ws.panes)
                widgets.push_back(entry.paint_widget);
            break;
        }
    }
    for (const QPointer<VexaPaintWidget>& widget : widgets)
        if (widget)
            vexabind::widget_update(widget.data());
}

void on_central_widget_event(const WorkspaceList& list, QWidget* main_window,
                             const vexabind::PaintWidgetEvent& event) {
    if (const auto* paint = std::get_if<vexabind::PaintEvent>(&event)) {
        const Rgb c = vexabind::app_highlight_color();
        vexabind::painter_fill_rect(paint->painter, 0, 0, paint->width, paint->height,
                                    vexabind::color_new_rgb(c.r, c.g, c.b));
        return;
    }
    const auto* resize = std::get_if<vexabind::ResizeEvent>(&event);
    if (resize == nullptr)
        return;
    if (main_window != nullptr)
        save_state(State{vexabind::widget_width(main_window), vexabind::widget_height(main_window)});
    const auto items = list.read();
    // Hidden containers follow the new size too, so the panes of other tabs are already laid out
    // for it before their tab is selected.
    for (const Workspace& ws : *items) {
        if (!ws.container)
            continue;
        vexabind::widget_resize(ws.container, resize->width, resize->height);
        lay_out_in_container(ws);
    }
}

std::optional<std::string> focused_pane_cwd(const WorkspaceList& list, const CurrentTab& current) {
    std::uint32_t pid = 0;
    {
        const auto items = list.read();
        // Unlike the tab signal handlers, this throws when the current index has no workspace.
        const Workspace& ws = workspace_at(*items, current.index);
        const PaneEntry* entry = find_pane_entry(ws.panes, ws.focused);
        if (entry == nullptr)
            throw std::logic_error(pane_id_in_tree);
        pid = entry->shell_pid;
    }
    return process_directory(pid);
}

}  // namespace brisko
