#pragma once
// Plain widget operations: show, place, size, repaint, focus, cursor, focus
// policy, deferred deletion and context-menu actions. Cursor shapes and
// focus policies are Qt's numbers.

#include "binding/callbacks.h"

#include <cstdint>
#include <optional>
#include <string_view>

class QObject;
class QWidget;

namespace vexabind {

void widget_show(QWidget* widget);
void widget_hide(QWidget* widget);
void widget_resize(QWidget* widget, std::int32_t width, std::int32_t height);
void widget_move(QWidget* widget, std::int32_t x, std::int32_t y);
std::int32_t widget_width(QWidget* widget);
std::int32_t widget_height(QWidget* widget);
// Schedules a repaint on the event loop, of all of the widget or of a
// rectangle of it.
void widget_update(QWidget* widget);
void widget_update_rect(QWidget* widget, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height);
void widget_set_focus(QWidget* widget);
void widget_set_focus_policy(QWidget* widget, std::int32_t policy);
void widget_set_cursor(QWidget* widget, std::int32_t shape);
// Qt deletes the object, with its children, back in the event loop.
void widget_delete_later(QObject* object);
// Adds an action with text to widget; choosing it runs the Void handler
// registered under id. The connection ends with the action or the widget.
void widget_add_action(QWidget* widget, std::string_view text, CallbackId id);
QWidget* widget_ptr_or_null(std::optional<QWidget*> widget);

}  // namespace vexabind
