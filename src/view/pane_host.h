#pragma once
// What a pane asks of the window around it. The application layer owns the
// workspaces, tabs and pane trees and implements this; the view never sees
// them, so it stays below the application in the layering. Every call comes
// on the GUI thread, from inside one of the pane's own callbacks, with no
// lock of the pane held.

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "binding/paint_widget.h"
#include "config/config.h"

namespace brisko {

struct SessionShared;

class PaneHost {
public:
    virtual ~PaneHost() = default;

    // The reader announced new output ('x'): schedule a tab-title sync when
    // the shell has set a title. True when the pane's tab is current, so
    // that the pane repaints what the output changed.
    virtual bool pane_output(const std::shared_ptr<SessionShared>& session) = 0;
    // The shell ended ('q'): remove the pane, or its workspace with its last pane.
    virtual void pane_ended(const std::shared_ptr<SessionShared>& session) = 0;

    // A key binding's action other than copy and paste, for the pane with this id.
    virtual void run_action(Action action, std::uint64_t pane_id) = 0;

    // The pane gained the keyboard focus: record it as its workspace's
    // focused pane, show its title in the tab, repaint the workspace's panes.
    virtual void pane_focus_in(std::uint64_t pane_id,
                               const std::shared_ptr<SessionShared>& session) = 0;
    // The pane lost the focus: win it back after the pending events unless a
    // popup, another tab or another pane has taken it.
    virtual void pane_focus_out(std::uint64_t pane_id,
                                QPointer<vexabind::VexaPaintWidget> widget) = 0;

    // Right press outside mouse reporting: the context menu at widget point (x, y).
    virtual void show_context_menu(std::uint64_t pane_id,
                                   const std::shared_ptr<SessionShared>& session,
                                   QPointer<vexabind::VexaPaintWidget> widget, int x, int y) = 0;

    // Dividers between the panes of the pane's workspace, with (x, y) in
    // container coordinates. A left press on a divider starts a drag:
    // returns its split id (the pane keeps it until the release).
    virtual std::optional<std::uint64_t> divider_press(std::uint64_t pane_id,
                                                       QPointer<vexabind::VexaPaintWidget> widget,
                                                       int x, int y) = 0;
    // A move during the drag; button is the held one (left first). False
    // when the move ends the drag, by the rule the container's own drags
    // follow, so the pane lets its drag go.
    virtual bool divider_drag(std::uint64_t pane_id, std::uint64_t split_id, int button, int x,
                              int y) = 0;
    // The pointer shape over a divider (5 stacked, 6 side by side), or none.
    virtual std::optional<int> divider_shape_at(std::uint64_t pane_id, int x, int y) = 0;

    // Ctrl and a click on a web address.
    virtual void open_url(const std::string& url) = 0;

    // Whether the pane is its workspace's focused pane (not the keyboard
    // focus): painting draws its cursor solid, every other pane's hollow.
    virtual bool pane_is_focused(std::uint64_t pane_id) {
        (void)pane_id;
        return false;
    }
};

}  // namespace brisko
