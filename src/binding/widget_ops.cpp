#include "binding/widget_ops.h"

#include "binding/relay.h"
#include "binding/text.h"

#include <QAction>
#include <QCursor>
#include <QWidget>

namespace vexabind {

void widget_show(QWidget* widget) {
    widget->show();
}

void widget_hide(QWidget* widget) {
    widget->hide();
}

void widget_resize(QWidget* widget, std::int32_t width, std::int32_t height) {
    widget->resize(QSize(width, height));
}

void widget_move(QWidget* widget, std::int32_t x, std::int32_t y) {
    widget->move(QPoint(x, y));
}

std::int32_t widget_width(QWidget* widget) {
    return widget->width();
}

std::int32_t widget_height(QWidget* widget) {
    return widget->height();
}

void widget_update(QWidget* widget) {
    widget->update();
}

void widget_update_rect(QWidget* widget, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) {
    widget->update(x, y, width, height);
}

void widget_set_focus(QWidget* widget) {
    widget->setFocus(Qt::OtherFocusReason);
}

void widget_set_focus_policy(QWidget* widget, std::int32_t policy) {
    // The number is Qt's own enum value and is cast without a range check.
    widget->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy));
}

void widget_set_cursor(QWidget* widget, std::int32_t shape) {
    widget->setCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
}

void widget_delete_later(QObject* object) {
    // Deletion waits for the event loop, so an object may be retired from inside its own signal
    // handler.
    object->deleteLater();
}

void widget_add_action(QWidget* widget, std::string_view text, CallbackId id) {
    QAction* action = widget->addAction(qstring_from_utf8(text));
    // The widget is the connection's context, so destroying it ends the connection. The id is
    // copied into the functor.
    QObject::connect(action, &QAction::triggered, widget, action_triggered_functor{id},
                     Qt::AutoConnection);
}

QWidget* widget_ptr_or_null(std::optional<QWidget*> widget) {
    return widget.value_or(nullptr);
}

}  // namespace vexabind
