#pragma once
// The pop-up context menu. Once popped up, Qt deletes the menu (and its
// actions) when it closes.

#include <cstdint>

class QMenu;
class QWidget;

namespace vexabind {

QMenu* menu_new(QWidget* parent);
void menu_add_separator(QMenu* menu);
// Opens the menu with its corner at widget's pixel (x, y) and returns at
// once; the menu runs in the event loop.
void menu_popup_at(QMenu* menu, QWidget* widget, std::int32_t x, std::int32_t y);

}  // namespace vexabind
