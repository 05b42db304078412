/*
 * Exercises the registry that ties numeric ids to handlers, and the vexa_cb entry points that
 * dispatch signals and widget events to them. A typical test takes a fresh id, registers a handler
 * of one kind, fires an entry point, then inspects what the handler recorded along with the
 * registry, the removal marks and the dispatch queues. While a handler runs, removing its own id
 * is deferred, a nested plain signal is dropped, and its widget events other than paint wait in a
 * queue for that id. These tables outlive a single test, so fresh ids and unregistering at the end
 * keep the tests apart. The timer cases also need the Qt event loop to turn.
 */
#include "binding/callbacks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vexabind;

namespace {

// Something a handler captures; the watcher tells whether the handler (and
// so its entry) has been destroyed.
struct Capture {
    // Must be declared before watch, since members are initialised in declaration order and watch
    // is made from this pointer.
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // Moves the one strong reference into the handler's capture. From then on the watcher expires
    // exactly when the last copy of that handler goes; without this call the token stays here and
    // destroyed() remains false.
    std::shared_ptr<int> release() { return std::move(token); }
    bool destroyed() const { return watch.expired(); }
};

bool is_registered(CallbackId id) { return callback_registry().contains(id); }

// Turns an event into a short text so that a whole sequence can be compared in one expectation.
// Modifiers, autorepeat and wheel position are left out, so tests built on this text do not check
// them. std::visit needs an overload for each alternative, so a new event type will not compile
// until it gets one here.
std::string describe(const PaintWidgetEvent& event) {
    struct Describe {
        std::string operator()(const PaintEvent& e) const {
            return "paint " + std::to_string(e.width) + "x" + std::to_string(e.height);
        }
        std::string operator()(const KeyEvent& e) const {
            return "key " + std::to_string(e.key) + " '" + e.text + "'" + (e.pressed ? " down" : " up");
        }
        std::string operator()(const MouseEvent& e) const {
            return "mouse " + std::to_string(static_cast<int>(e.kind)) + " " + std::to_string(e.button) +
                   " " + std::to_string(e.x) + "," + std::to_string(e.y);
        }
        std::string operator()(const WheelEvent& e) const { return "wheel " + std::to_string(e.delta); }
        std::string operator()(const ImeEvent& e) const { return "ime '" + e.commit + "' '" + e.preedit + "'"; }
        std::string operator()(const ResizeEvent& e) const {
            return "resize " + std::to_string(e.width) + "x" + std::to_string(e.height);
        }
        std::string operator()(const FocusEvent& e) const { return e.focused ? "focus in" : "focus out"; }
    };
    return std::visit(Describe{}, event);
}

// The complete line with its newline. Tests compare the captured stderr for equality, so a
// repeated report or extra output fails as well as a missing one.
std::string failure_line(CallbackId id) {
    return "vexa-bind: callback " + std::to_string(id) + " panicked, swallowed at FFI boundary\n";
}

std::string paint_widget_failure_line(CallbackId id) {
    return "vexa-bind: paint-widget callback " + std::to_string(id) +
           " panicked, swallowed at FFI boundary\n";
}

}  // namespace

// --- ids ---------------------------------------------------------------------

TEST(CallbackIds, IssuedInOrderAndUniqueAcrossThreads) {
    const CallbackId first = next_callback_id();
    EXPECT_GE(first, 1u);
    // Consecutive values can be expected here because nothing else takes ids between these calls;
    // the threads start later.
    EXPECT_EQ(next_callback_id(), first + 1);
    EXPECT_EQ(next_callback_id(), first + 2);

    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<CallbackId>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&taken, t] {
            // Each thread appends to its own inner vector, and the outer one was sized beforehand
            // and does not move. The id counter is thus the one thing the threads contend for.
            for (int i = 0; i < kPerThread; ++i) taken[t].push_back(next_callback_id());
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<CallbackId> all;
    for (const auto& ids : taken) all.insert(all.end(), ids.begin(), ids.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id was issued twice";
    EXPECT_GT(all.front(), first + 2);
    // Together with the uniqueness check this rules out gaps: 4 threads times 2000 ids gives 8000
    // values, so the highest minus the lowest plus one must be 8000 too.
    EXPECT_EQ(all.back() - all.front() + 1, all.size()) << "ids were skipped";
}

// --- registration and removal ------------------------------------------------

TEST(CallbackRegistration, ReplacingAnEntryDestroysTheOldHandler) {
    const CallbackId id = next_callback_id();
    Capture old_capture;
    int calls_old = 0, calls_new = 0;
    // The handler holds the sole strong reference to the token, so the watcher reports the
    // handler's own lifetime.
    register_callback0(id, [&calls_old, keep = old_capture.release()] { ++calls_old; });
    register_callback0(id, [&calls_new] { ++calls_new; });
    // Checked before any dispatch: replacing an idle entry frees the old handler immediately, not
    // at the next signal.
    EXPECT_TRUE(old_capture.destroyed());
    vexa_cb0(id);
    EXPECT_EQ(calls_old, 0);
    EXPECT_EQ(calls_new, 1);
    EXPECT_TRUE(unregister_callback(id));
}

TEST(CallbackRegistration, UnregisterIdleEntryAndUnknownId) {
    const CallbackId id = next_callback_id();
    Capture capture;
    int calls = 0;
    register_callback_i32(id, [&calls, keep = capture.release()](std::int32_t) { ++calls; });
    // An idle entry can go at once. That is reported as true, and no removal mark is needed.
    EXPECT_TRUE(unregister_callback(id));
    EXPECT_TRUE(capture.destroyed());
    EXPECT_FALSE(pending_removals().contains(id));
    vexa_cb_i32(id, 5);
    EXPECT_EQ(calls, 0);

    const CallbackId never = next_callback_id();
    EXPECT_FALSE(unregister_callback(never));
    // An id without an entry gets the same answer as one whose handler is running: false, plus a
    // mark in pending_removals(). The caller cannot tell the two cases apart by the result.
    EXPECT_TRUE(pending_removals().contains(never));
    // A dispatch of an id without an entry leaves the mark alone.
    vexa_cb0(never);
    EXPECT_TRUE(pending_removals().contains(never));
}

TEST(CallbackRegistration, NoopPaintWidgetCallbackTakesFreshId) {
    const CallbackId before = next_callback_id();
    const CallbackId id = register_noop_paint_widget_callback();
    // The helper takes its id from the same counter and takes exactly one.
    EXPECT_EQ(id, before + 1);
    ASSERT_TRUE(is_registered(id));
    EXPECT_EQ(callback_registry().at(id).kind(), CallbackKind::PaintWidget);
    // A matching event must pass through the empty handler without costing it its entry.
    vexa_cb_pw_focus(id, true);
    EXPECT_TRUE(is_registered(id));
    EXPECT_TRUE(unregister_callback(id));
}

// --- re-entrancy ---------------------------------------------------------------

TEST(CallbackReentrancy, HandlerUnregistersItself) {
    // Removal from inside the running handler is deferred: the call returns false and leaves a
    // mark, the handler finishes with its captures intact, and the end of the dispatch destroys
    // the entry and clears the mark. A removal on the spot would free the captures that the rest
    // of the handler still uses.
    const CallbackId id = next_callback_id();
    Capture capture;
    int calls = 0;
    // Starts as true so that the later EXPECT_FALSE also fails if the handler never ran.
    bool unregister_result = true;
    bool finished = false;
    register_callback0(id, [&, id, keep = capture.release()] {
        ++calls;
        unregister_result = unregister_callback(id);
        EXPECT_FALSE(capture.destroyed()) << "handler destroyed while it runs";
        finished = true;
    });
    vexa_cb0(id);
    EXPECT_FALSE(unregister_result);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(capture.destroyed());
    EXPECT_FALSE(is_registered(id));
    EXPECT_FALSE(pending_removals().contains(id)) << "mark outlived the dispatch";
    // The entry is gone, so this signal reaches nobody and the count stays at 1.
    vexa_cb0(id);
    EXPECT_EQ(calls, 1);
}

TEST(CallbackReentrancy, HandlerUnregistersAnotherIdleId) {
    const CallbackId self = next_callback_id();
    const CallbackId other = next_callback_id();
    Capture other_capture;
    int other_calls = 0;
    register_callback0(other, [&other_calls, keep = other_capture.release()] { ++other_calls; });
    bool result = false;
    bool destroyed_inside = false;
    register_callback0(self, [&, other] {
        result = unregister_callback(other);
        // Sampled inside the running handler, because a check after vexa_cb0 returns could not
        // tell immediate removal from deferred removal.
        destroyed_inside = other_capture.destroyed();
    });
    vexa_cb0(self);
    EXPECT_TRUE(result);
    EXPECT_TRUE(destroyed_inside) << "the other entry must go at once";
    // Removing another id must not disturb the entry that is being dispatched.
    EXPECT_TRUE(is_registered(self));
    vexa_cb0(other);
    EXPECT_EQ(other_calls, 0);
    unregister_callback(self);
}

TEST(CallbackReentrancy, NestedDispatchOfSameIdDoesNothing) {
    const CallbackId id = next_callback_id();
    int depth = 0, calls = 0, max_depth = 0;
    register_callback_i32_i32(id, [&, id](std::int32_t a, std::int32_t b) {
        ++calls;
        ++depth;
        max_depth = std::max(max_depth, depth);
        // Without protection this call would recurse without end, since the handler emits each
        // time it runs. The nested signal is dropped, not queued: one outer dispatch leaves calls
        // at 1, and the second outer dispatch brings it to 2.
        vexa_cb_i32_i32(id, a + 1, b + 1);  // the signal emitted again, synchronously
        --depth;
    });
    vexa_cb_i32_i32(id, 1, 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(max_depth, 1);
    EXPECT_TRUE(is_registered(id)) << "nested dispatch must not lose the entry";
    vexa_cb_i32_i32(id, 1, 2);
    EXPECT_EQ(calls, 2);
    unregister_callback(id);
}

// What remains after a handler registers a replacement for itself depends on the removal mark.
// Without one, the running handler is kept when it returns and the replacement is lost. With
// unregister_callback() called first, the running handler is let go and the replacement stays.
TEST(CallbackReentrancy, HandlerRegisteringUnderItsOwnId) {
    struct Case {
        const char* name;
        bool unregister_first;  // unregister own id before registering the new handler
        const char* expected_after;  // which handler answers the next dispatch
    };
    const Case cases[] = {
        {"plain re-register keeps the running handler", false, "old"},
        {"unregister then register keeps the new one", true, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallbackId id = next_callback_id();
        std::string answered;
        bool swapped = false;
        register_callback0(id, [&, id, c] {
            answered = "old";
            // In the first case the old handler also answers the second dispatch. Without this
            // guard it would try to replace itself again.
            if (swapped) return;
            swapped = true;
            if (c.unregister_first) unregister_callback(id);
            register_callback0(id, [&answered] { answered = "new"; });
        });
        vexa_cb0(id);
        // Forgets the answer of the first dispatch, which is "old" in both cases, so that the
        // comparison below rests on the second one alone.
        answered.clear();
        vexa_cb0(id);
        EXPECT_EQ(answered, c.expected_after);
        unregister_callback(id);
    }
}

// --- failures ------------------------------------------------------------------

TEST(CallbackFailure, ReportedOncePerFailureAndKept) {
    // An exception must not cross the entry point into its caller. Values 1 and 2 throw and 0 does
    // not, so three calls give two identical report lines, and the handler stays registered
    // throughout.
    const CallbackId id = next_callback_id();
    int calls = 0;
    register_callback_i32(id, [&calls](std::int32_t v) {
        ++calls;
        if (v == 1) throw std::runtime_error("boom");
        // Catching std::exception alone would let this one through, so the boundary has to handle
        // any thrown type.
        if (v == 2) throw 42;  // not derived from std::exception
    });
    testing::internal::CaptureStderr();
    vexa_cb_i32(id, 1);
    vexa_cb_i32(id, 0);
    vexa_cb_i32(id, 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, failure_line(id) + failure_line(id));
    EXPECT_EQ(calls, 3) << "a failing handler must be called again";
    EXPECT_TRUE(is_registered(id));
    unregister_callback(id);
}

TEST(CallbackFailure, PaintWidgetHandlerFailingOnFirstOfThreeEvents) {
    const CallbackId id = next_callback_id();
    std::vector<std::string> seen;
    register_paint_widget_callback(id, [&, id](PaintWidgetEvent event) {
        seen.push_back(describe(event));
        // Restricts raising and throwing to the first event; otherwise the queued events would add
        // more events and failures of their own.
        if (seen.size() == 1) {
            vexa_cb_pw_resize(id, 3, 4);
            vexa_cb_pw_focus(id, false);
            throw std::runtime_error("first fails");
        }
    });
    testing::internal::CaptureStderr();
    vexa_cb_pw_focus(id, true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, paint_widget_failure_line(id));
    // The two events queued before the throw are still delivered, in order, although the handler
    // that queued them failed. The single report above belongs to the first event.
    EXPECT_EQ(seen, (std::vector<std::string>{"focus in", "resize 3x4", "focus out"}));
    EXPECT_TRUE(is_registered(id));
    unregister_callback(id);
}

// --- wrong kind ------------------------------------------------------------------

TEST(CallbackKinds, WrongKindDispatch) {
    enum class Registered { Void, I32, PaintWidget };
    struct Case {
        const char* name;
        Registered registered;
        // Lambdas without captures convert to plain function pointers, so each row can carry the
        // signal it fires.
        void (*fire)(CallbackId);
        bool stays_registered;
    };
    // A plain signal that meets an entry of another kind removes that entry, while a widget event
    // that meets a plain entry leaves it alone. Neither calls the handler or prints anything.
    const Case cases[] = {
        {"i32 signal on a Void entry drops it", Registered::Void, [](CallbackId id) { vexa_cb_i32(id, 1); }, false},
        {"pair signal on an I32 entry drops it", Registered::I32, [](CallbackId id) { vexa_cb_i32_i32(id, 1, 2); }, false},
        {"bool signal on an I32 entry drops it", Registered::I32, [](CallbackId id) { vexa_cb_bool(id, true); }, false},
        {"plain signal on a paint-widget entry drops it", Registered::PaintWidget, [](CallbackId id) { vexa_cb0(id); }, false},
        {"widget event on a Void entry keeps it", Registered::Void, [](CallbackId id) { vexa_cb_pw_focus(id, true); }, true},
        {"widget event on an I32 entry keeps it", Registered::I32, [](CallbackId id) { vexa_cb_pw_resize(id, 1, 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallbackId id = next_callback_id();
        int calls = 0;
        switch (c.registered) {
        // Every handler only counts, so a call through the wrong kind would show up in calls
        // whatever was registered.
        case Registered::Void: register_callback0(id, [&calls] { ++calls; }); break;
        case Registered::I32: register_callback_i32(id, [&calls](std::int32_t) { ++calls; }); break;
        case Registered::PaintWidget:
            register_paint_widget_callback(id, [&calls](PaintWidgetEvent) { ++calls; });
            break;
        }
        testing::internal::CaptureStderr();
        c.fire(id);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "wrong kind is silent";
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(is_registered(id), c.stays_registered);
        EXPECT_FALSE(pending_removals().contains(id));
        // A rejected widget event must not leave a queue behind, or later events for this id could
        // be taken for nested ones.
        EXPECT_TRUE(dispatch_queues().empty());
        unregister_callback(id);
        // For the rows whose entry was dropped, the unregister just above meets an unknown id and
        // leaves a mark. It is erased here so that it does not remain in the shared table.
        pending_removals().erase(id);
    }
}

// --- paint-widget queue ------------------------------------------------------------

TEST(PaintWidgetQueue, EventsRaisedDuringHandlerArriveAfterInOrder) {
    // Follows the queue through three levels. "focus in" queues resize and key; handling resize
    // appends wheel behind the waiting key; handling wheel appends focus out. The outermost call
    // drains all of it before it returns, so the whole list can be checked straight afterwards.
    const CallbackId id = next_callback_id();
    std::vector<std::string> seen;
    int depth = 0;
    register_paint_widget_callback(id, [&, id](PaintWidgetEvent event) {
        // Delivery is flat: each event starts after the handler has returned from the one before,
        // so depth is back at 0 every time.
        EXPECT_EQ(depth, 0) << "handler re-entered";
        ++depth;
        const std::string what = describe(event);
        seen.push_back(what);
        if (what == "focus in") {
            vexa_cb_pw_resize(id, 10, 20);
            vexa_cb_pw_key(id, 65, 0, std::string("a"), true, false);
            // Both calls above have returned, yet the record still holds just "focus in": raising
            // an event from inside the handler only stores it.
            EXPECT_EQ(seen.size(), 1u) << "queued events delivered too early";
        } else if (what == "resize 10x20") {
            // Raised while a queued event is handled: after the rest of the queue.
            vexa_cb_pw_wheel(id, 120, 1, 2, 0);
        } else if (what == "wheel 120") {
            vexa_cb_pw_focus(id, false);
        }
        --depth;
    });
    vexa_cb_pw_focus(id, true);
    EXPECT_EQ(seen, (std::vector<std::string>{"focus in", "resize 10x20", "key 65 'a' down",
                                              "wheel 120", "focus out"}));
    // A drained queue must be removed, not kept empty, because the table itself is expected to
    // have no entries.
    EXPECT_TRUE(dispatch_queues().empty());
    EXPECT_TRUE(is_registered(id));
    unregister_callback(id);
}

TEST(PaintWidgetQueue, QueuesAreKeptPerId) {
    const CallbackId outer = next_callback_id();
    const CallbackId inner = next_callback_id();
    std::vector<std::string> seen;
    register_paint_widget_callback(inner, [&](PaintWidgetEvent event) { seen.push_back("inner " + describe(event)); });
    register_paint_widget_callback(outer, [&, inner](PaintWidgetEvent event) {
        seen.push_back("outer " + describe(event));
        // A running handler holds back events for its own id alone. The inner id is idle, so its
        // dispatch is a separate one nested in the outer handler.
        if (seen.size() == 1) vexa_cb_pw_focus(inner, true);  // another widget: delivered at once
    });
    vexa_cb_pw_focus(outer, true);
    EXPECT_EQ(seen, (std::vector<std::string>{"outer focus in", "inner focus in"}));
    unregister_callback(outer);
    unregister_callback(inner);
}

TEST(PaintWidgetQueue, SelfUnregisterStillDeliversQueuedEvents) {
    const CallbackId id = next_callback_id();
    Capture capture;
    std::vector<std::string> seen;
    register_paint_widget_callback(id, [&, id, keep = capture.release()](PaintWidgetEvent event) {
        seen.push_back(describe(event));
        if (seen.size() == 1) {
            vexa_cb_pw_focus(id, false);
            // The removal waits until the queue is drained as well as until the handler returns,
            // so the focus event raised one line earlier still finds this handler.
            EXPECT_FALSE(unregister_callback(id));
        }
    });
    vexa_cb_pw_focus(id, true);
    EXPECT_EQ(seen, (std::vector<std::string>{"focus in", "focus out"}));
    EXPECT_TRUE(capture.destroyed());
    EXPECT_FALSE(is_registered(id));
    EXPECT_FALSE(pending_removals().contains(id));
    // With entry and queue both gone, a later event adds nothing to the two already seen.
    vexa_cb_pw_focus(id, true);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(PaintWidgetQueue, PaintRaisedDuringOwnHandlerIsNotQueued) {
    const CallbackId id = next_callback_id();
    std::vector<std::string> seen;
    register_paint_widget_callback(id, [&, id](PaintWidgetEvent event) {
        seen.push_back(describe(event));
        if (seen.size() == 1) {
            // A null painter is enough here, since describe() reads only the width and height of a
            // paint event.
            vexa_cb_pw_paint(id, nullptr, 5, 6);  // its painter would be gone later
            vexa_cb_pw_focus(id, false);
        }
    });
    vexa_cb_pw_focus(id, true);
    // The paint raised first is missing while the focus event raised after it arrives, so paint is
    // the exception and the queue itself still works.
    EXPECT_EQ(seen, (std::vector<std::string>{"focus in", "focus out"}));
    vexa_cb_pw_paint(id, nullptr, 5, 6);  // outside a dispatch it is delivered
    EXPECT_EQ(seen.back(), "paint 5x6");
    unregister_callback(id);
}

TEST(PaintWidgetQueue, EntryTextsAreMovedIntoTheEvent) {
    const CallbackId id = next_callback_id();
    std::vector<std::string> seen;
    register_paint_widget_callback(id, [&](PaintWidgetEvent event) { seen.push_back(describe(event)); });
    std::string text = "\xc3\xa9";
    vexa_cb_pw_key(id, 0xc9, 0x02000000u, std::move(text), false, true);
    std::string commit = "commit", preedit = "pre";
    vexa_cb_pw_ime(id, std::move(commit), std::move(preedit));
    // std::move merely permits the transfer. The emptied strings show that the text was really
    // taken over instead of copied.
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(commit.empty());
    EXPECT_TRUE(preedit.empty());
    // 0xc9 is printed in decimal as 201, and the text keeps its two UTF-8 bytes unchanged.
    EXPECT_EQ(seen, (std::vector<std::string>{"key 201 '\xc3\xa9' up", "ime 'commit' 'pre'"}));
    unregister_callback(id);
}

// --- single-shot timer -------------------------------------------------------------

namespace {

// Turns the event loop until done() holds or the time is up. A timeout is not reported, so callers
// must check their condition again. The 10 ms limit keeps one pass from handling events for long
// before the clock is looked at.
void run_event_loop_until(const std::function<bool()>& done, int timeout_ms = 2000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

}  // namespace

TEST(SingleShotTimer, RunsOnceThenForgetsItsEntry) {
    struct Case {
        const char* name;
        bool fails;
    };
    const Case cases[] = {{"ordinary handler", false}, {"failing handler", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sizes are compared relative to this value, so entries that already exist do not matter.
        const std::size_t entries_before = callback_registry().size();
        Capture capture;
        int runs = 0;
        timer_single_shot(0, [&runs, fails = c.fails, keep = capture.release()] {
            ++runs;
            if (fails) throw std::runtime_error("timer body failed");
        });
        EXPECT_EQ(callback_registry().size(), entries_before + 1);
        // Even with a delay of 0 the body has to wait for the event loop, so the caller can finish
        // its own work first.
        EXPECT_EQ(runs, 0) << "ran inside timer_single_shot";
        testing::internal::CaptureStderr();
        run_event_loop_until([&] { return runs > 0; });
        // One more pass after the first run: a timer that fired repeatedly would get the chance to
        // raise runs to 2.
        QCoreApplication::processEvents();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(runs, 1);
        // One expectation serves both cases: the report must be present when the body throws and
        // absent when it does not.
        EXPECT_EQ(err.find("panicked") != std::string::npos, c.fails);
        EXPECT_EQ(callback_registry().size(), entries_before) << "timer entry left behind";
        // The captures have to be released after a throwing body too, so clean-up cannot depend on
        // the handler returning normally.
        EXPECT_TRUE(capture.destroyed());
    }
}
