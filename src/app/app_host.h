#pragma once
// What a pane asks of the window, answered from the workspaces, and the
// creation of the widgets a workspace is made of.

#include <memory>

#include "app/workspace.h"
#include "session/session.h"
#include "view/pane_host.h"

namespace brisko {

// One per pane, holding its own copy of the application record.
class AppPaneHost final : public PaneHost {
public:
    explicit AppPaneHost(AppState app) : app_(std::move(app)) {}
    ~AppPaneHost() override;

    bool pane_output(const std::shared_ptr<SessionShared>& session) override;
    void pane_ended(const std::shared_ptr<SessionShared>& session) override;
    void run_action(Action action, std::uint64_t pane_id) override;
    void pane_focus_in(std::uint64_t pane_id,
                       const std::shared_ptr<SessionShared>& session) override;
    void pane_focus_out(std::uint64_t pane_id,
                        QPointer<vexabind::VexaPaintWidget> widget) override;
    void show_context_menu(std::uint64_t pane_id, const std::shared_ptr<SessionShared>& session,
                           QPointer<vexabind::VexaPaintWidget> widget, int x, int y) override;
    std::optional<std::uint64_t> divider_press(std::uint64_t pane_id,
                                               QPointer<vexabind::VexaPaintWidget> widget, int x,
                                               int y) override;
    bool divider_drag(std::uint64_t pane_id, std::uint64_t split_id, int button, int x,
                      int y) override;
    std::optional<int> divider_shape_at(std::uint64_t pane_id, int x, int y) override;
    void open_url(const std::string& url) override;
    bool pane_is_focused(std::uint64_t pane_id) override;

private:
    AppState app_;
};

// A workspace's container: a paint widget inside the central widget whose
// handler holds a copy of the application record.
vexabind::VexaPaintWidget* create_workspace_container(const AppState& app, QWidget* central);

// The pane view for a spawned session inside container.
PaneEntry make_pane(const AppState& app, vexabind::VexaPaintWidget* container,
                    std::uint64_t pane_id, Session session);

// Writes the layout's rectangle into the pane's shared cell.
void set_pane_rect(const PaneEntry& entry, const Rect& rect);

// The tab-bar add button and New Tab: a new tab in the directory of the
// current tab's focused shell.
void on_new_tab_requested(const AppState& app);

}  // namespace brisko
