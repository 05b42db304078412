#pragma once
// Opening, closing, removing, showing and moving workspaces, and keeping the
// tab bar's texts and the keyboard focus in step with them. GUI thread only;
// every function here runs inside a callback or the application builder.

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/workspace.h"
#include "binding/callbacks.h"
#include "session/session.h"

namespace brisko {

// Where a pane lives: its workspace's (tab) index and its id.
struct PaneLocation {
    std::uint64_t index = 0;
    std::uint64_t pane_id = 0;
};
// The entry of the pane id among panes; null when none has it.
const PaneEntry* find_pane_entry(const std::vector<PaneEntry>& panes, std::uint64_t pane_id);
// The first pane, in tab order then pane order, whose session is this very
// record; none when no workspace holds it any more.
std::optional<PaneLocation> find_pane_by_session(const WorkspaceList& list,
                                                 const SessionShared* session);
// The index of the first workspace holding the pane id.
std::optional<std::uint64_t> find_workspace_of_pane(const WorkspaceList& list,
                                                    std::uint64_t pane_id);

// A new tab with one shell, started in cwd when given, made current.
void new_workspace(const AppState& app, std::optional<std::string> cwd);
// Asks every shell of the workspace to end (SIGHUP); the panes go as their
// shells end. An index past the end is a fatal error.
void close_workspace(const WorkspaceList& list, std::uint64_t index);
// Takes the workspace and its tab away; quits with the last one.
void remove_workspace(const AppState& app, std::uint64_t index);
// Takes one pane of a workspace with several away; the focus moves on when
// the pane had it.
void remove_pane(const AppState& app, std::uint64_t index, std::uint64_t pane_id);
// Hides the other containers, shows, sizes and lays out this one and gives
// its focused pane the focus.
void show_workspace(const WorkspaceList& list, QWidget* central, std::uint64_t index);

// Places the pane widgets of a tree laid out in (x, y, w, h) of the container.
void layout_pane_tree(const std::vector<PaneEntry>& panes, const PaneNode& node, std::int32_t x,
                      std::int32_t y, std::int32_t w, std::int32_t h);

// Tab bar signals; out-of-range indices are ignored.
void on_current_changed(const WorkspaceList& list, CurrentTab& current, QWidget* central,
                        std::int32_t row);
void on_tab_moved(WorkspaceList& list, CurrentTab& current, QWidget* central, std::int32_t from,
                  std::int32_t to);
void on_tab_close_requested(const WorkspaceList& list, std::int32_t index);

// Selects tab index modulo the number of tabs; nothing without tabs.
void select_tab_modulo(const AppState& app, std::uint64_t index);

// The shell's last title, else the shell's name.
std::string pane_tab_title(const TitleSlot& title, const Config& config);
// Writes text into tab i only when it differs, relaying the bar out then.
void set_tab_text_if_changed(Vexa::Widget::VTabBar* bar, std::uint64_t index,
                             const std::string& text);

// A single-shot body that copies the pane's title into its tab when the
// pane is its workspace's focused one. Runs its work once.
vexabind::Handler0 make_sync_tab_title(std::shared_ptr<SessionShared> session,
                                       std::shared_ptr<WorkspaceList> list,
                                       QPointer<Vexa::Widget::VTabBar> tab_bar);
// A single-shot body that gives the focus back to the pane after a loss,
// unless a popup holds the input, its tab is no longer current or another
// pane of its workspace took the focus. Runs its work once.
vexabind::Handler0 make_restore_pane_focus(std::shared_ptr<WorkspaceList> list,
                                           std::shared_ptr<CurrentTab> current,
                                           QPointer<vexabind::VexaPaintWidget> widget,
                                           std::uint64_t pane_id);

// Focus in on a pane: it becomes its workspace's focused pane, its title
// goes into the tab and every pane of the workspace repaints.
void record_pane_focus(const AppState& app, std::uint64_t pane_id,
                       const std::shared_ptr<SessionShared>& session);

// The central widget: the highlight colour behind the panes (it shows in
// the gaps between them); on resize, the window size saved and every
// container resized and laid out.
void on_central_widget_event(const WorkspaceList& list, QWidget* main_window,
                             const vexabind::PaintWidgetEvent& event);

// The working directory of the current tab's focused shell.
std::optional<std::string> focused_pane_cwd(const WorkspaceList& list, const CurrentTab& current);

}  // namespace brisko
