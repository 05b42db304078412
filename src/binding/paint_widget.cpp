/*
 * Unpacks Qt widget events into plain integers, flags and UTF-8 strings and passes them, under the
 * widget's callback id, to the paint-widget entry functions. Control also comes back the other
 * way: the free functions at the end move the input-method rectangle and request repaints by id.
 * Those repaints rely on a table of live widgets that the constructor fills and the destructor
 * trims; it has no lock, so widgets must be created, destroyed and looked up on the GUI thread.
 */
#include "binding/paint_widget.h"

#include "binding/text.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

namespace vexabind {

namespace {

// Live widgets by callback id, so that the dispatcher can ask for a repaint
// by id. Widgets may outlive the static map at process exit; the flag stays
// readable after it.
bool g_widgets_gone = false;

// A multimap, because nothing stops two widgets from sharing an id. The destructor body runs
// before the map member is destroyed, so the flag is already set when the map goes.
struct WidgetsById {
    std::unordered_multimap<quint64, VexaPaintWidget*> map;
    ~WidgetsById() { g_widgets_gone = true; }
};

WidgetsById& widgets_by_id() {
    static WidgetsById widgets;
    return widgets;
}

// Clamped so an absurd position cannot overflow the conversion.
double clamp_to_i32_range(double v) {
    // NaN fails both comparisons below and would reach the integer cast, which is undefined for
    // it.
    if (std::isnan(v)) return 0.0;
    // A double holds both limits exactly, so 3e9 becomes 2147483647 and still converts. As they
    // are whole numbers, later rounding cannot leave the range.
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return v < lo ? lo : (v > hi ? hi : v);
}

// Halves away from zero, as qRound does.
std::int32_t round_coordinate(double v) {
    return static_cast<std::int32_t>(std::round(clamp_to_i32_range(v)));
}

// Differs from rounding for fractions: 12.9 gives 12, not 13, and -0.7 gives 0, not -1.
std::int32_t truncate_coordinate(double v) {
    return static_cast<std::int32_t>(std::trunc(clamp_to_i32_range(v)));
}

std::uint32_t modifier_bits(Qt::KeyboardModifiers modifiers) {
    return static_cast<std::uint32_t>(modifiers.toInt());
}

void send_mouse(quint64 id, MouseEventKind kind, std::int32_t button, const QMouseEvent* event) {
    const QPointF pos = event->position();
    vexa_cb_pw_mouse(id, static_cast<std::int32_t>(kind), button, round_coordinate(pos.x()),
                     round_coordinate(pos.y()), modifier_bits(event->modifiers()));
}

void send_key(quint64 id, const QKeyEvent* event, bool pressed) {
    vexa_cb_pw_key(id, event->key(), modifier_bits(event->modifiers()),
                   qstring_to_utf8(event->text()), pressed, event->isAutoRepeat());
}

}  // namespace

std::int32_t move_event_button(Qt::MouseButton button, Qt::MouseButtons held) {
    if (button != Qt::NoButton) return static_cast<std::int32_t>(button);
    // List order decides, not bit value: Middle and Right held together give 4, Middle. Other
    // buttons, such as Back alone, fall through to 0.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
        if (held.testFlag(b)) return static_cast<std::int32_t>(b);
    }
    return 0;
}

VexaPaintWidget::VexaPaintWidget(quint64 id, QWidget* parent) : QWidget(parent), id_(id) {
    // Without these three settings the widget would get no keyboard focus by click, no composed
    // input, and no moves while no button is held.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_MouseTracking);
    widgets_by_id().map.emplace(id_, this);
}

VexaPaintWidget::~VexaPaintWidget() {
    if (g_widgets_gone) return;
    auto& map = widgets_by_id().map;
    // Other widgets may be listed under the same id, so only the entry pointing here goes. The
    // loop must stop there, since erasing invalidates the iterator.
    auto [first, last] = map.equal_range(id_);
    for (auto it = first; it != last; ++it) {
        if (it->second == this) {
            map.erase(it);
            break;
        }
    }
}

bool VexaPaintWidget::event(QEvent* event) {
    // Tab and Backtab are keys for the terminal, not focus moves.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // QWidget::event would use these keys to change focus. Returning true marks the press
            // as handled; releases take the normal route.
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

QVariant VexaPaintWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: return ime_rect_;
    case Qt::ImFont: return font();
    // An invalid variant means no answer, so the input method learns nothing about surrounding
    // text or selection.
    default: return QVariant();
    }
}

void VexaPaintWidget::mousePressEvent(QMouseEvent* event) {
    send_mouse(id_, MouseEventKind::Press, static_cast<std::int32_t>(event->button()), event);
}

void VexaPaintWidget::mouseReleaseEvent(QMouseEvent* event) {
    send_mouse(id_, MouseEventKind::Release, static_cast<std::int32_t>(event->button()), event);
}

// Qt sends this in place of the second press, so a double click reaches the handler as Press,
// Release, DoubleClick, Release.
void VexaPaintWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    send_mouse(id_, MouseEventKind::DoubleClick, static_cast<std::int32_t>(event->button()),
               event);
}

void VexaPaintWidget::mouseMoveEvent(QMouseEvent* event) {
    send_mouse(id_, MouseEventKind::Move, move_event_button(event->button(), event->buttons()),
               event);
}

void VexaPaintWidget::wheelEvent(QWheelEvent* event) {
    const QPointF pos = event->position();
    // Only the vertical angle is passed; a purely horizontal scroll still calls through, with
    // delta 0.
    vexa_cb_pw_wheel(id_, event->angleDelta().y(), truncate_coordinate(pos.x()),
                     truncate_coordinate(pos.y()), modifier_bits(event->modifiers()));
}

void VexaPaintWidget::keyPressEvent(QKeyEvent* event) { send_key(id_, event, true); }

void VexaPaintWidget::keyReleaseEvent(QKeyEvent* event) { send_key(id_, event, false); }

void VexaPaintWidget::focusInEvent(QFocusEvent*) { vexa_cb_pw_focus(id_, true); }

void VexaPaintWidget::focusOutEvent(QFocusEvent*) { vexa_cb_pw_focus(id_, false); }

void VexaPaintWidget::paintEvent(QPaintEvent* event) {
    std::vector<PaintArea> areas;
    for (const QRect& r : event->region()) areas.push_back(PaintArea{r.x(), r.y(), r.width(), r.height()});
    // Lives on the stack across the call below and ends on return. The width and height passed are
    // the whole widget's, not those of the exposed areas.
    QPainter painter(this);
    vexa_cb_pw_paint(id_, &painter, width(), height(), std::move(areas));
}

void VexaPaintWidget::resizeEvent(QResizeEvent* event) {
    vexa_cb_pw_resize(id_, event->size().width(), event->size().height());
}

void VexaPaintWidget::inputMethodEvent(QInputMethodEvent* event) {
    vexa_cb_pw_ime(id_, qstring_to_utf8(event->commitString()),
                   qstring_to_utf8(event->preeditString()));
    event->accept();
}

VexaPaintWidget* paint_widget_new(quint64 id, QWidget* parent) {
    return new VexaPaintWidget(id, parent);
}

void paint_widget_set_ime_rect(QWidget* widget, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height) {
    // Null also ends here, as the cast of a null pointer gives null.
    auto* paint_widget = dynamic_cast<VexaPaintWidget*>(widget);
    if (paint_widget == nullptr) return;
    paint_widget->ime_rect_ = QRect(x, y, width, height);
    // Must follow the store: the input method reads the new rectangle back through
    // inputMethodQuery.
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

void paint_widget_request_update(quint64 id) {
    if (g_widgets_gone) return;
    auto [first, last] = widgets_by_id().map.equal_range(id);
    // update() only schedules a paint, so no handler runs inside this loop and the map cannot
    // change under it.
    for (auto it = first; it != last; ++it) it->second->update();
}

}  // namespace vexabind
