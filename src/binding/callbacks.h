#pragma once
// The callback registry: every reaction to a Qt object (relay signal, menu
// action, timer, paint-widget event) arrives as an entry-function call with a
// callback id, and the dispatcher runs the handler registered under that id.
//
// Everything here belongs to the GUI thread. The three containers are
// per-thread and unlocked; each is touched only for one lookup, insertion or
// removal at a time and never while a handler runs or an entry is destroyed,
// so handlers may register, unregister and dispatch freely.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

class QPainter;

namespace vexabind {

using CallbackId = std::uint64_t;

// Takes a fresh id from the process-wide counter: 1, 2, 3, ... never reused,
// never 0.
CallbackId next_callback_id();

// Signature of a handler. 4 and 5 are unassigned.
enum class CallbackKind : std::int32_t {
    Void = 0,
    I32 = 1,
    I32I32 = 2,
    Bool = 3,
    PaintWidget = 6,
};

enum class MouseEventKind : std::int32_t {
    Press = 0,
    Release = 1,
    Move = 2,
    DoubleClick = 3,
};

// A part of a widget, in its pixels.
struct PaintArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PaintArea&) const = default;
};

// The painter is active on the widget and valid only during the handler call.
struct PaintEvent {
    QPainter* painter = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // What the platform asks to be painted; nothing painted outside it
    // shows. Empty: the whole widget.
    std::vector<PaintArea> areas;
};

struct KeyEvent {
    std::string text;  // UTF-8, possibly empty
    std::int32_t key = 0;        // Qt::Key
    std::uint32_t modifiers = 0;  // Qt::KeyboardModifiers bits
    bool pressed = false;
    bool autorepeat = false;
};

struct MouseEvent {
    MouseEventKind kind = MouseEventKind::Press;
    std::int32_t button = 0;  // Qt::MouseButton: 1 left, 2 right, 4 middle
    std::int32_t x = 0;       // widget coordinates, rounded
    std::int32_t y = 0;
    std::uint32_t modifiers = 0;
};

struct WheelEvent {
    std::int32_t delta = 0;  // eighths of a degree, 120 a notch, + away from the user
    std::int32_t x = 0;      // widget coordinates, truncated toward zero
    std::int32_t y = 0;
    std::uint32_t modifiers = 0;
};

struct ImeEvent {
    std::string commit;   // UTF-8
    std::string preedit;  // UTF-8
};

struct ResizeEvent {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct FocusEvent {
    bool focused = false;
};

// Alternative index = event tag: Paint 0, Key 1, Mouse 2, Wheel 3, Ime 4,
// Resize 5, Focus 6.
using PaintWidgetEvent =
    std::variant<PaintEvent, KeyEvent, MouseEvent, WheelEvent, ImeEvent, ResizeEvent, FocusEvent>;

using Handler0 = std::function<void()>;
using HandlerI32 = std::function<void(std::int32_t)>;
using HandlerI32I32 = std::function<void(std::int32_t, std::int32_t)>;
using HandlerBool = std::function<void(bool)>;
using PaintWidgetHandler = std::function<void(PaintWidgetEvent)>;

// One registered handler; destroying the entry releases what it captured.
struct CallbackEntry {
    std::variant<Handler0, HandlerI32, HandlerI32I32, HandlerBool, PaintWidgetHandler> handler;

    CallbackKind kind() const;
};

// Events that arrive for an id while its paint-widget dispatch runs. A Paint
// event is never kept (its painter ends with the paintEvent that made it);
// it is remembered as a repaint to ask for once the dispatch is over.
struct DispatchQueue {
    std::deque<PaintWidgetEvent> events;
    bool paint_dropped = false;
};

using CallbackRegistry = std::unordered_map<CallbackId, CallbackEntry>;
// Ids unregistered while not in the registry: the next dispatch of such an
// id to end destroys the entry instead of putting it back.
using PendingRemovals = std::unordered_set<CallbackId>;
// Present for an id exactly while a paint-widget dispatch of it runs.
using DispatchQueues = std::unordered_map<CallbackId, DispatchQueue>;

// The calling thread's instances, created empty on first use. Use after the
// thread's instances are gone is fatal.
CallbackRegistry& callback_registry();
PendingRemovals& pending_removals();
DispatchQueues& dispatch_queues();

// Registration replaces (and destroys) any entry already under the id.
void register_callback0(CallbackId id, Handler0 handler);
void register_callback_i32(CallbackId id, HandlerI32 handler);
void register_callback_i32_i32(CallbackId id, HandlerI32I32 handler);
void register_paint_widget_callback(CallbackId id, PaintWidgetHandler handler);
// A fresh id whose handler ignores every event (placeholder widgets).
CallbackId register_noop_paint_widget_callback();

// True when the id had an entry. Otherwise (running, never registered or
// already gone) the id is marked pending. Always retires the id's relay.
bool unregister_callback(CallbackId id);

// Runs handler once after delay_ms on the GUI thread's event loop, then
// forgets it.
void timer_single_shot(std::int32_t delay_ms, Handler0 handler);

// Dispatchers. A handler's exception is caught and reported on stderr; the
// handler stays registered. Plain dispatchers destroy an entry of the wrong
// kind; the paint-widget dispatcher puts it back.
void dispatch_callback0(CallbackId id) noexcept;
void dispatch_callback_i32(CallbackId id, std::int32_t value) noexcept;
void dispatch_callback_i32_i32(CallbackId id, std::int32_t a, std::int32_t b) noexcept;
void dispatch_callback_bool(CallbackId id, bool value) noexcept;
void dispatch_paint_widget_event(CallbackId id, PaintWidgetEvent event) noexcept;

// Entry functions, called by the relay, the paint widget, menu actions and
// timers. The texts are moved into the event.
void vexa_cb0(CallbackId id) noexcept;
void vexa_cb_i32(CallbackId id, std::int32_t value) noexcept;
void vexa_cb_i32_i32(CallbackId id, std::int32_t a, std::int32_t b) noexcept;
void vexa_cb_bool(CallbackId id, bool value) noexcept;
void vexa_cb_pw_paint(CallbackId id, QPainter* painter, std::int32_t width, std::int32_t height,
                      std::vector<PaintArea> areas = {}) noexcept;
void vexa_cb_pw_key(CallbackId id, std::int32_t key, std::uint32_t modifiers, std::string&& text,
                    bool pressed, bool autorepeat) noexcept;
void vexa_cb_pw_mouse(CallbackId id, std::int32_t kind, std::int32_t button, std::int32_t x,
                      std::int32_t y, std::uint32_t modifiers) noexcept;
void vexa_cb_pw_wheel(CallbackId id, std::int32_t delta, std::int32_t x, std::int32_t y,
                      std::uint32_t modifiers) noexcept;
void vexa_cb_pw_ime(CallbackId id, std::string&& commit, std::string&& preedit) noexcept;
void vexa_cb_pw_resize(CallbackId id, std::int32_t width, std::int32_t height) noexcept;
void vexa_cb_pw_focus(CallbackId id, bool focused) noexcept;

}  // namespace vexabind
