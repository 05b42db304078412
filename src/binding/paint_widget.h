#pragma once
// The one drawing surface of the program: a widget that does nothing itself
// and hands every paint, key, mouse, wheel, input-method, resize and focus
// event, with its callback id, to the paint-widget entry functions.

#include <QRect>
#include <QWidget>

#include <cstdint>

#include "binding/callbacks.h"

namespace vexabind {

// Deliberately without a meta-object of its own: it reports QWidget's.
class VexaPaintWidget : public QWidget {
public:
    VexaPaintWidget(quint64 id, QWidget* parent);
    ~VexaPaintWidget() override;

    quint64 callback_id() const { return id_; }

    bool event(QEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    friend void paint_widget_set_ime_rect(QWidget*, std::int32_t, std::int32_t, std::int32_t,
                                          std::int32_t);

    QRect ime_rect_;  // null until first set
    const quint64 id_;
};

// The handler for id must be registered first, so the first events find it.
VexaPaintWidget* paint_widget_new(quint64 id, QWidget* parent);

// Sets the text-cursor rectangle told to the input method; ignores widgets
// that are not paint widgets.
void paint_widget_set_ime_rect(QWidget* widget, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height);

// Asks every live paint widget of id for a later repaint (used when a Paint
// raised during the id's own dispatch had to be dropped).
void paint_widget_request_update(quint64 id);

// The button a Move event reports: the event's own button, else the first
// held of Left, Middle, Right, else 0.
std::int32_t move_event_button(Qt::MouseButton button, Qt::MouseButtons held);

}  // namespace vexabind
