#pragma once
// A pane's right-click menu: Copy, Paste, Open in File Manager | Split
// Horizontally, Split Vertically | New Tab, Close Workspace. What each entry
// does is handed in by the caller, so this file knows nothing of workspaces
// or sessions; it only labels, registers and releases.

#include "binding/callbacks.h"

#include <cstdint>

class QMenu;
class QWidget;

namespace brisko {

// What the seven entries run. Each callable owns what it captured (a session
// reference, an application-state copy, ...) until its menu is destroyed. An
// empty callable makes an entry that does nothing.
struct ContextMenuActions {
    vexabind::Handler0 copy;
    vexabind::Handler0 paste;
    vexabind::Handler0 open_in_file_manager;
    vexabind::Handler0 split_horizontal;
    vexabind::Handler0 split_vertical;
    vexabind::Handler0 new_tab;
    vexabind::Handler0 close_workspace;
};

// Builds the menu as a child of parent without showing it: labels in the UI
// locale current at the call, each callable registered under a fresh callback
// id, and all seven ids unregistered when the menu is destroyed (also when
// that happens while one of them runs).
QMenu* build_context_menu(QWidget* parent, ContextMenuActions actions);

// Builds the menu on the pane's widget and pops it up at the widget's pixel
// (x, y); returns at once. The menu deletes itself when it closes, chosen or
// not. The caller has already made sure the pane exists; without a widget
// nothing is built and the actions are released at once.
void show_context_menu(QWidget* pane_widget, std::int32_t x, std::int32_t y, ContextMenuActions actions);

}  // namespace brisko
