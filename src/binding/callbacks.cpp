/*
 * Keeps handlers in a registry per thread, keyed by numeric id, and runs them when one of the
 * vexa_cb functions is called with that id. A dispatch takes the entry out of the registry for the
 * length of the call, so the handler may register or unregister callbacks, itself included, while
 * it runs. finish_dispatch then puts the entry back, or drops it when unregister_callback left a
 * pending mark. Paint widget events that arrive during a dispatch of the same id wait in a queue
 * and run in order afterwards. What a handler throws is caught and reported on stderr.
 */
#include "binding/callbacks.h"

#include <QCoreApplication>
#include "binding/timer_ops.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "binding/paint_widget.h"
#include "binding/relay.h"

namespace vexabind {

namespace {

std::atomic<CallbackId> g_next_id{1};

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "vexa-bind: %s\n", what);
    std::abort();
}

// Plain bool: trivially destructible, so it stays readable while the thread's
// other thread_local objects are being torn down.
thread_local bool t_callbacks_gone = false;

struct ThreadCallbacks {
    CallbackRegistry registry;
    PendingRemovals pending;
    DispatchQueues queues;

    ~ThreadCallbacks() {
        // One entry at a time, each destroyed after it left the map, so that
        // captures which unregister or register on their way out still find
        // a working registry.
        while (!registry.empty()) {
            auto node = registry.extract(registry.begin());
        }
        while (!queues.empty()) {
            auto node = queues.extract(queues.begin());
        }
        // Set last, so the destructors run by the loops above can still call thread_callbacks; a
        // later call ends in fatal.
        t_callbacks_gone = true;
    }
};

ThreadCallbacks& thread_callbacks() {
    if (t_callbacks_gone) fatal("callback registry used after its thread ended");
    thread_local ThreadCallbacks state;
    return state;
}

// The registry's node handle carries an entry out of the map and back in
// without copying or reallocating it.
using EntryNode = CallbackRegistry::node_type;

EntryNode take_entry(CallbackId id) { return callback_registry().extract(id); }

// Puts an entry back; whatever it displaces is destroyed once the registry
// access is over.
void reinsert_callback(EntryNode node) {
    EntryNode displaced;
    {
        auto& registry = callback_registry();
        auto result = registry.insert(std::move(node));
        // The id was registered anew while its entry was out. The swap puts the entry that just
        // ran back into the map and moves the newer one into displaced.
        if (!result.inserted) {
            std::swap(result.position->second, result.node.mapped());
            displaced = std::move(result.node);
        }
    }
}

void store_entry(CallbackId id, CallbackEntry entry) {
    CallbackEntry displaced;
    {
        auto& registry = callback_registry();
        auto [it, inserted] = registry.try_emplace(id, std::move(entry));
        // try_emplace leaves its argument unmoved when the key exists, so entry is still whole
        // here and can replace the old one.
        if (!inserted) {
            displaced = std::move(it->second);
            it->second = std::move(entry);
        }
    }
}

// End of a dispatch that held an entry: a pending mark means the handler
// was unregistered meanwhile.
void finish_dispatch(EntryNode node) {
    if (pending_removals().erase(node.key()) > 0) {
        node = EntryNode();
        return;
    }
    reinsert_callback(std::move(node));
}

void report_failure(CallbackId id) {
    std::fprintf(stderr, "vexa-bind: callback %" PRIu64 " panicked, swallowed at FFI boundary\n", id);
}

void report_paint_widget_failure(CallbackId id) {
    std::fprintf(stderr,
                 "vexa-bind: paint-widget callback %" PRIu64 " panicked, swallowed at FFI boundary\n",
                 id);
}

template <typename Handler, typename... Args>
void dispatch_plain(CallbackId id, Args... args) {
    // While the handler runs, its entry lives in this local node, so a handler that unregisters
    // itself is not destroyed in the middle of its call. A nested dispatch of the same id finds no
    // entry and does nothing; unlike paint widget events, it is not queued.
    EntryNode entry = take_entry(id);
    if (entry.empty()) return;
    Handler* handler = std::get_if<Handler>(&entry.mapped().handler);
    if (handler == nullptr) {
        // Wrong kind: the id is dropped, nothing runs.
        entry = EntryNode();
        return;
    }
    try {
        (*handler)(args...);
    } catch (...) {
        report_failure(id);
    }
    finish_dispatch(std::move(entry));
}

void dispatch_queue_push(CallbackId id, PaintWidgetEvent event) {
    auto& queue = dispatch_queues().at(id);
    // A paint event is not kept, as its painter pointer belongs to the paint call that delivers
    // it. One flag stands for any number of them: three nested paints lead to one update request.
    if (std::holds_alternative<PaintEvent>(event)) {
        queue.paint_dropped = true;
        return;
    }
    queue.events.push_back(std::move(event));
}

std::optional<PaintWidgetEvent> dispatch_queue_pop(CallbackId id) {
    auto& events = dispatch_queues().at(id).events;
    if (events.empty()) return std::nullopt;
    // Moved out and popped before the handler sees it, because the handler may cause more events
    // that grow this deque.
    PaintWidgetEvent event = std::move(events.front());
    events.pop_front();
    return event;
}

void call_paint_widget_handler(CallbackId id, PaintWidgetHandler& handler, PaintWidgetEvent event) {
    try {
        handler(std::move(event));
    } catch (...) {
        report_paint_widget_failure(id);
    }
}

}  // namespace

CallbackId next_callback_id() { return g_next_id.fetch_add(1, std::memory_order_seq_cst); }

CallbackKind CallbackEntry::kind() const {
    // The numbers are positions in the handler variant and must follow its order. Any further
    // alternative would land in the default and count as PaintWidget.
    switch (handler.index()) {
    case 0: return CallbackKind::Void;
    case 1: return CallbackKind::I32;
    case 2: return CallbackKind::I32I32;
    case 3: return CallbackKind::Bool;
    default: return CallbackKind::PaintWidget;
    }
}

CallbackRegistry& callback_registry() { return thread_callbacks().registry; }
PendingRemovals& pending_removals() { return thread_callbacks().pending; }
DispatchQueues& dispatch_queues() { return thread_callbacks().queues; }

void register_callback0(CallbackId id, Handler0 handler) {
    store_entry(id, CallbackEntry{std::move(handler)});
}

void register_callback_i32(CallbackId id, HandlerI32 handler) {
    store_entry(id, CallbackEntry{std::move(handler)});
}

void register_callback_i32_i32(CallbackId id, HandlerI32I32 handler) {
    store_entry(id, CallbackEntry{std::move(handler)});
}

void register_paint_widget_callback(CallbackId id, PaintWidgetHandler handler) {
    store_entry(id, CallbackEntry{std::move(handler)});
}

CallbackId register_noop_paint_widget_callback() {
    CallbackId id = next_callback_id();
    register_paint_widget_callback(id, [](PaintWidgetEvent) {});
    return id;
}

bool unregister_callback(CallbackId id) {
    EntryNode entry = take_entry(id);
    const bool found = !entry.empty();
    if (found) {
        entry = EntryNode();
    } else {
        // No entry may mean that it is out for a dispatch, as when a handler unregisters itself.
        // The mark makes finish_dispatch drop it, and the result is false even though the handler
        // goes away.
        pending_removals().insert(id);
    }
    relay_disconnect(id);
    return found;
}

void timer_single_shot(std::int32_t delay_ms, Handler0 handler) {
    const CallbackId id = next_callback_id();
    // The slot is shared because the lambda is not mutable: it can empty what the pointer refers
    // to, but not a captured handler.
    auto slot = std::make_shared<Handler0>(std::move(handler));
    register_callback0(id, [id, slot] {
        // Emptied before the call, so a second firing during or after the run finds nothing.
        Handler0 run = std::exchange(*slot, nullptr);
        if (run) {
            try {
                run();
            } catch (...) {
                // Forget the timer even when its handler fails; the
                // dispatcher reports the failure.
                unregister_callback(id);
                throw;
            }
        }
        // Runs inside the dispatch of this very id, so it leaves a pending mark and
        // finish_dispatch then drops the entry.
        unregister_callback(id);
    });
    timer_single_shot(delay_ms, id);  // the timer operation: chooses the timer type
}

void dispatch_callback0(CallbackId id) noexcept { dispatch_plain<Handler0>(id); }

void dispatch_callback_i32(CallbackId id, std::int32_t value) noexcept {
    dispatch_plain<HandlerI32>(id, value);
}

void dispatch_callback_i32_i32(CallbackId id, std::int32_t a, std::int32_t b) noexcept {
    dispatch_plain<HandlerI32I32>(id, a, b);
}

void dispatch_callback_bool(CallbackId id, bool value) noexcept {
    dispatch_plain<HandlerBool>(id, value);
}

void dispatch_paint_widget_event(CallbackId id, PaintWidgetEvent event) noexcept {
    // A dispatch of this id is running further up the stack: it delivers
    // the event once the current call returns.
    if (dispatch_queues().contains(id)) {
        dispatch_queue_push(id, std::move(event));
        return;
    }
    // The queue's existence is the mark of a running dispatch, so it must be there before the
    // handler is called.
    dispatch_queues().try_emplace(id);

    EntryNode entry = take_entry(id);
    PaintWidgetHandler* handler =
        entry.empty() ? nullptr : std::get_if<PaintWidgetHandler>(&entry.mapped().handler);
    if (handler != nullptr) {
        call_paint_widget_handler(id, *handler, std::move(event));
        // When handling event A causes B and C, both are queued; A returns, then B and C run in
        // that order, and events they cause join the end.
        while (std::optional<PaintWidgetEvent> next = dispatch_queue_pop(id)) {
            call_paint_widget_handler(id, *handler, std::move(*next));
        }
    } else {
        PaintWidgetEvent unhandled = std::move(event);
    }

    bool repaint = false;
    {
        // Removed before the entry goes back and the update is requested, so an event raised from
        // then on starts a dispatch of its own.
        auto node = dispatch_queues().extract(id);
        repaint = node.mapped().paint_dropped;
        // Leftovers (only when no handler ran) are destroyed with the node,
        // after the map access.
    }

    // An entry of another kind is put back too, whereas dispatch_plain drops it.
    if (!entry.empty()) finish_dispatch(std::move(entry));
    if (repaint) paint_widget_request_update(id);
}

void vexa_cb0(CallbackId id) noexcept { dispatch_callback0(id); }

void vexa_cb_i32(CallbackId id, std::int32_t value) noexcept { dispatch_callback_i32(id, value); }

void vexa_cb_i32_i32(CallbackId id, std::int32_t a, std::int32_t b) noexcept {
    dispatch_callback_i32_i32(id, a, b);
}

void vexa_cb_bool(CallbackId id, bool value) noexcept { dispatch_callback_bool(id, value); }

void vexa_cb_pw_paint(CallbackId id, QPainter* painter, std::int32_t width, std::int32_t height,
                      std::vector<PaintArea> areas) noexcept {
    dispatch_paint_widget_event(id, PaintEvent{painter, width, height, std::move(areas)});
}

void vexa_cb_pw_key(CallbackId id, std::int32_t key, std::uint32_t modifiers, std::string&& text,
                    bool pressed, bool autorepeat) noexcept {
    KeyEvent event;
    // std::exchange leaves the caller's string empty; a plain move would leave its contents
    // unspecified.
    event.text = std::exchange(text, std::string());
    event.key = key;
    event.modifiers = modifiers;
    event.pressed = pressed;
    event.autorepeat = autorepeat;
    dispatch_paint_widget_event(id, std::move(event));
}

void vexa_cb_pw_mouse(CallbackId id, std::int32_t kind, std::int32_t button, std::int32_t x,
                      std::int32_t y, std::uint32_t modifiers) noexcept {
    dispatch_paint_widget_event(
        id, MouseEvent{static_cast<MouseEventKind>(kind), button, x, y, modifiers});
}

void vexa_cb_pw_wheel(CallbackId id, std::int32_t delta, std::int32_t x, std::int32_t y,
                      std::uint32_t modifiers) noexcept {
    dispatch_paint_widget_event(id, WheelEvent{delta, x, y, modifiers});
}

void vexa_cb_pw_ime(CallbackId id, std::string&& commit, std::string&& preedit) noexcept {
    ImeEvent event;
    event.commit = std::exchange(commit, std::string());
    event.preedit = std::exchange(preedit, std::string());
    dispatch_paint_widget_event(id, std::move(event));
}

void vexa_cb_pw_resize(CallbackId id, std::int32_t width, std::int32_t height) noexcept {
    dispatch_paint_widget_event(id, ResizeEvent{width, height});
}

void vexa_cb_pw_focus(CallbackId id, bool focused) noexcept {
    dispatch_paint_widget_event(id, FocusEvent{focused});
}

}  // namespace vexabind
