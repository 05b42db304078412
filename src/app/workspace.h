#pragma once
// Workspaces (one per tab), the list that keeps them in tab order, and the
// application record every handler reaches the window through.
//
// The list index of a workspace is its tab index at every moment: a
// workspace is appended when its tab is added at the end, moved when its tab
// moves, removed with its tab.

#include <QPointer>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/pane_tree.h"
#include "binding/font_ops.h"
#include "binding/paint_widget.h"
#include "config/config.h"
#include "view/color_scheme.h"
#include "view/pane_view.h"
#include "vexa/vmainwindow.h"
#include "vexa/vtabbar.h"

namespace brisko {

// One tab: its panes in creation order, their split tree and the container
// widget that holds their widgets. Every leaf of tree names one entry of
// panes, focused names one of them, and panes is never empty while the
// workspace is listed.
struct Workspace {
    std::vector<PaneEntry> panes;
    // Split ratios change under read access (a divider drag).
    mutable PaneNode tree;
    QPointer<vexabind::VexaPaintWidget> container;
    // The pane that has, or last had, the keyboard focus; changes under read
    // access (a focus-in).
    mutable std::uint64_t focused = 0;

    Workspace() = default;
    Workspace(Workspace&&) noexcept = default;
    Workspace& operator=(Workspace&&) noexcept = default;
    // The tree goes before the panes.
    ~Workspace();
};

// A conflicting access to the list: a bug, reported like any fatal error
// inside a handler. It is never waited out: everything runs on one thread,
// so a wait would never end.
class WorkspaceAccessError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The workspaces in tab order behind a borrow counter: any number of
// readers, nested ones included, or one writer. Write access is taken only
// to change the shape (add, move or remove a workspace, a pane or a split)
// and is never held across a call that gives focus or adds, removes or
// selects a tab, since the handlers those raise read the list themselves.
class WorkspaceList {
public:
    class ReadAccess {
    public:
        explicit ReadAccess(const WorkspaceList& list);
        ~ReadAccess();
        ReadAccess(const ReadAccess&) = delete;
        ReadAccess& operator=(const ReadAccess&) = delete;
        const std::vector<Workspace>& operator*() const { return list_->items_; }
        const std::vector<Workspace>* operator->() const { return &list_->items_; }

    private:
        const WorkspaceList* list_;
    };
    class WriteAccess {
    public:
        explicit WriteAccess(WorkspaceList& list);
        ~WriteAccess();
        WriteAccess(const WriteAccess&) = delete;
        WriteAccess& operator=(const WriteAccess&) = delete;
        std::vector<Workspace>& operator*() const { return list_->items_; }
        std::vector<Workspace>* operator->() const { return &list_->items_; }

    private:
        WorkspaceList* list_;
    };

    ReadAccess read() const { return ReadAccess(*this); }
    WriteAccess write() { return WriteAccess(*this); }

    WorkspaceList() = default;
    WorkspaceList(const WorkspaceList&) = delete;
    WorkspaceList& operator=(const WorkspaceList&) = delete;
    // Drops every workspace in list order.
    ~WorkspaceList();

private:
    std::vector<Workspace> items_;
    mutable std::int64_t readers_ = 0;
    mutable bool writing_ = false;
};

// The index of the current tab; written when the tab bar reports a change, a
// move or a removal.
struct CurrentTab {
    std::uint64_t index = 0;
};

// What the application builder returns. Copies share the workspace list,
// the current-tab cell and the font metrics; the configuration and the
// colours are their own. The widget pointers never own.
struct AppState {
    Config config;
    std::shared_ptr<WorkspaceList> workspaces;
    std::shared_ptr<CurrentTab> current_tab;
    std::shared_ptr<const vexabind::FontMetrics> metrics;
    QPointer<Vexa::Widget::VTabBar> tab_bar;
    QPointer<vexabind::VexaPaintWidget> central_widget;
    QPointer<Vexa::Widget::VMainWindow> main_window;
    ColorScheme colors;
};

AppState clone_app_state(const AppState& app);
// Releases one copy; the last release of the list drops every workspace.
void drop_app_state(AppState app);

}  // namespace brisko
