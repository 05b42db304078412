#include "app/context_menu.h"

#include "app/translation.h"
#include "binding/menu_ops.h"
#include "binding/widget_ops.h"

#include <QMenu>

#include <array>
#include <string_view>
#include <utility>

namespace brisko {
namespace {

struct MenuEntry {
    std::string_view key;
    vexabind::Handler0 ContextMenuActions::*handler;
    bool separator_after;
};

constexpr std::array<MenuEntry, 7> menu_entries{{
    {"menu.copy", &ContextMenuActions::copy, false},
    {"menu.paste", &ContextMenuActions::paste, false},
    {"menu.open_in_file_manager", &ContextMenuActions::open_in_file_manager, true},
    {"menu.split_horizontal", &ContextMenuActions::split_horizontal, false},
    {"menu.split_vertical", &ContextMenuActions::split_vertical, true},
    {"menu.new_tab", &ContextMenuActions::new_tab, false},
    {"menu.close_workspace", &ContextMenuActions::close_workspace, false},
}};

}  // namespace

QMenu* build_context_menu(QWidget* parent, ContextMenuActions actions) {
    QMenu* menu = vexabind::menu_new(parent);
    std::array<vexabind::CallbackId, menu_entries.size()> ids{};
    for (std::size_t i = 0; i < menu_entries.size(); ++i) {
        const MenuEntry& entry = menu_entries[i];
        // Read anew for every label, as the locale may be swapped meanwhile.
        const LocaleHandle locale = current_ui_locale();
        const std::string_view label =
            translate_with_fallback(locale ? locale->text : "en", entry.key).value_or(entry.key);

        vexabind::Handler0 handler = std::move(actions.*entry.handler);
        // The dispatcher would report an empty one as a failed handler.
        if (!handler) handler = [] {};
        ids[i] = vexabind::next_callback_id();
        vexabind::register_callback0(ids[i], std::move(handler));
        vexabind::widget_add_action(menu, label, ids[i]);
        if (entry.separator_after) vexabind::menu_add_separator(menu);
    }
    // A handler running when the menu goes is dropped by the registry once it
    // returns; until then what it holds stays valid.
    QObject::connect(menu, &QObject::destroyed, [ids] {
        for (vexabind::CallbackId id : ids) vexabind::unregister_callback(id);
    });
    return menu;
}

void show_context_menu(QWidget* pane_widget, std::int32_t x, std::int32_t y, ContextMenuActions actions) {
    // The pane's widget may be gone by the time its right press is handled.
    if (!pane_widget) return;
    QMenu* menu = build_context_menu(pane_widget, std::move(actions));
    vexabind::menu_popup_at(menu, pane_widget, x, y);
}

}  // namespace brisko
