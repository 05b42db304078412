/*
 * Builds a context menu and opens it without blocking.
 */
#include "binding/menu_ops.h"

#include <QMenu>

namespace vexabind {

QMenu* menu_new(QWidget* parent) {
    return new QMenu(parent);
}

void menu_add_separator(QMenu* menu) {
    menu->addSeparator();
}

void menu_popup_at(QMenu* menu, QWidget* widget, std::int32_t x, std::int32_t y) {
    // Set before the popup, so that even an immediate close deletes the menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(widget->mapToGlobal(QPoint(x, y)), nullptr);
}

}  // namespace vexabind
