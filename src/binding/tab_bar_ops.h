#pragma once
// The window's tab bar, one tab per workspace. Indexes count from 0 in the
// bar's current order and are handed to the bar unchecked. The bar emits
// "currentChanged(int)" inside the operation that changes the current tab.

#include "binding/handles.h"

#include <cstdint>
#include <string>
#include <string_view>

class QWidget;

namespace Vexa::Widget {
class VTabBar;
}

namespace vexabind {

using Vexa::Widget::VTabBar;

VTabBar* tab_bar_new();
std::int32_t tab_bar_add_tab(VTabBar* bar, std::string_view text);
std::string tab_bar_tab_text(VTabBar* bar, std::int32_t index);
void tab_bar_set_tab_text(VTabBar* bar, std::int32_t index, std::string_view text);
void tab_bar_remove_tab(VTabBar* bar, std::int32_t index);
void tab_bar_set_current_index(VTabBar* bar, std::int32_t index);
void tab_bar_set_tabs_closable(VTabBar* bar, bool closable);
void tab_bar_set_visible_add_button(VTabBar* bar, bool visible);
void tab_bar_set_expanding(VTabBar* bar, bool expanding);
void tab_bar_set_document_mode(VTabBar* bar, bool document_mode);
void tab_bar_set_movable(VTabBar* bar, bool movable);
void tab_bar_set_dragable(VTabBar* bar, bool dragable);
// The bar copies the size; the handle stays the caller's.
void tab_bar_set_tab_minimum_size(VTabBar* bar, std::int32_t index, const SizeHandle& size);
void tab_bar_set_tab_maximum_size(VTabBar* bar, std::int32_t index, const SizeHandle& size);
// The style lives until the process exits: a widget does not own its style.
void tab_bar_install_label_style(QWidget* widget);

// Recomputes the geometry of widget, its descendants and its parents after
// tabs changed, then repairs the scroll buttons.
void widget_relayout(QWidget* widget);
// A scroll button left hidden while its partner shows is shown and hidden
// once, which makes the bar place it again.
void tab_bar_fix_scroll_buttons(QWidget* widget);

}  // namespace vexabind
