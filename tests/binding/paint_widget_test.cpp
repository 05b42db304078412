/*
 * Feeds synthetic Qt events to a paint widget and checks which binding events its registered
 * callback receives. Each test builds a Recorder, which registers a handler under a fresh id,
 * creates the widget with that id and stores what arrives. Mouse, wheel, key, focus and
 * input-method events go in through sendEvent, which delivers them before it returns, so the
 * stored events can be read straight away. Paint events need a shown widget and a running event
 * loop, so those tests poll with a time limit.
 */
#include "binding/paint_widget.h"
#include "binding/widget_ops.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <vector>

using namespace vexabind;

namespace {

// A paint widget with a registered handler that keeps every event it gets.
// Paint events are kept as whether their painter was active on the widget.
struct Recorder {
    // The painter is examined while the handler runs and only the answer is kept, because the
    // stored event's pointer may outlive the painter it points to.
    struct Seen {
        PaintWidgetEvent event;
        bool painter_active = false;
    };

    // Initialised before the constructor body, which registers the handler under this id and then
    // creates the widget with it.
    CallbackId id = next_callback_id();
    std::vector<Seen> seen;
    std::function<void(const PaintWidgetEvent&)> also;  // extra reaction, run after recording
    std::unique_ptr<VexaPaintWidget> widget;

    explicit Recorder(QWidget* parent = nullptr) {
        // The handler captures this. The unique_ptr member and the declared destructor leave
        // Recorder neither copyable nor movable, so the pointer stays good until the destructor
        // unregisters the id.
        register_paint_widget_callback(id, [this](PaintWidgetEvent event) {
            Seen s{std::move(event)};
            if (auto* paint = std::get_if<PaintEvent>(&s.event)) {
                // An active painter is not enough: it must also draw on this very widget, so one
                // opened on some other paint device counts as inactive.
                s.painter_active = paint->painter != nullptr && paint->painter->isActive() &&
                                   paint->painter->device() == widget.get();
            }
            seen.push_back(std::move(s));
            // The reaction gets a reference into the vector. If it causes another event to be
            // recorded, the vector may grow and the reference must not be used afterwards.
            if (also) also(seen.back().event);
        });
        // Created after the registration, so an event sent during construction already finds a
        // handler; until this line finishes, the widget pointer is still null.
        widget.reset(paint_widget_new(id, parent));
    }
    // The widget goes first, while its handler is still registered and the vector still exists, so
    // events sent during its destruction can be recorded. Unregistering first would leave a live
    // widget with an id that has no handler.
    ~Recorder() {
        widget.reset();
        unregister_callback(id);
    }

    // Picks out one event type in arrival order. The results are copies, so they stay valid after
    // the record is cleared, but the painter pointer in a copied PaintEvent must not be followed.
    template <typename T>
    std::vector<T> all() const {
        std::vector<T> out;
        for (const Seen& s : seen) {
            if (auto* e = std::get_if<T>(&s.event)) out.push_back(*e);
        }
        return out;
    }
    std::size_t paints() const { return all<PaintEvent>().size(); }
};

// Tests the condition before each pass and gives up after the time limit instead of hanging. It
// does not report which of the two ended it, so callers check the condition again afterwards.
void run_event_loop_until(const std::function<bool()>& done, int timeout_ms = 2000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, held, modifiers);
    QCoreApplication::sendEvent(w, &event);
}

void send_key(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text = {},
              bool autorepeat = false) {
    QKeyEvent event(type, key, modifiers, text, autorepeat);
    QCoreApplication::sendEvent(w, &event);
}

// Written as plain numbers, so the tests pin the modifier bits that callbacks receive instead of
// comparing Qt's constants with themselves.
constexpr std::uint32_t kShift = 0x02000000u;
constexpr std::uint32_t kCtrl = 0x04000000u;

}  // namespace

TEST(PaintWidget, ConstructionSetsFocusInputMethodAndTracking) {
    Recorder r;
    EXPECT_EQ(r.widget->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(r.widget->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(r.widget->hasMouseTracking());
    // The widget class has no meta object of its own, so Qt's run-time type information reports it
    // as a plain QWidget.
    EXPECT_EQ(r.widget->metaObject(), &QWidget::staticMetaObject);

    QWidget parent;
    // The child shares the recorder's id and is deleted by its parent. As the parent is declared
    // after the recorder, both are gone before the id is unregistered.
    VexaPaintWidget* child = paint_widget_new(r.id, &parent);
    EXPECT_EQ(child->parentWidget(), &parent);
}

TEST(PaintWidget, MouseAndWheelCoordinates) {
    struct Case {
        const char* name;
        QEvent::Type type;  // QEvent::Wheel for wheel rows
        QPointF pos;
        int x, y;
        MouseEventKind kind;
    };
    // Mouse positions go to the nearest integer with halves away from zero, so 10.5 gives 11 and
    // -0.5 gives -1. Wheel positions drop the fraction, so the same 10.5 gives 10 and -2.7 gives
    // -2. The kind in the wheel rows is a filler that is not compared.
    const Case cases[] = {
        {"press rounds halves up", QEvent::MouseButtonPress, {10.5, 3.5}, 11, 4, MouseEventKind::Press},
        {"release rounds negative halves away from zero", QEvent::MouseButtonRelease, {-0.5, 2.49}, -1, 2,
         MouseEventKind::Release},
        {"double click", QEvent::MouseButtonDblClick, {7.6, 0.4}, 8, 0, MouseEventKind::DoubleClick},
        {"wheel truncates", QEvent::Wheel, {10.5, 3.5}, 10, 3, MouseEventKind::Press},
        {"wheel truncates toward zero", QEvent::Wheel, {-2.7, 0.9}, -2, 0, MouseEventKind::Press},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        if (c.type == QEvent::Wheel) {
            // The pixel delta is empty and the vertical angle delta is -240; the binding must hand
            // on that angle undivided, not as a number of wheel steps.
            QWheelEvent event(c.pos, r.widget->mapToGlobal(c.pos), QPoint(), QPoint(0, -240), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(r.widget.get(), &event);
            auto wheels = r.all<WheelEvent>();
            ASSERT_EQ(wheels.size(), 1u);
            EXPECT_EQ(wheels[0].delta, -240);
            EXPECT_EQ(wheels[0].x, c.x);
            EXPECT_EQ(wheels[0].y, c.y);
            EXPECT_EQ(wheels[0].modifiers, kCtrl);
        } else {
            send_mouse(r.widget.get(), c.type, c.pos, Qt::RightButton, Qt::RightButton, Qt::ShiftModifier);
            auto mice = r.all<MouseEvent>();
            ASSERT_EQ(mice.size(), 1u);
            EXPECT_EQ(mice[0].kind, c.kind);
            EXPECT_EQ(mice[0].button, 2);
            EXPECT_EQ(mice[0].x, c.x);
            EXPECT_EQ(mice[0].y, c.y);
            EXPECT_EQ(mice[0].modifiers, kShift);
        }
    }
}

TEST(PaintWidget, MoveButtonRule) {
    struct Case {
        const char* name;
        Qt::MouseButton button;
        Qt::MouseButtons held;
        int expected;
    };
    // A move reports its own button if it has one; otherwise the first one held in the order left,
    // middle, right. Middle and right held give 4, adding left gives 1, and an own right button
    // gives 2 even while left is held. A held back button falls through to 0.
    const Case cases[] = {
        {"no button held (tracking)", Qt::NoButton, Qt::NoButton, 0},
        {"middle before right", Qt::NoButton, Qt::MiddleButton | Qt::RightButton, 4},
        {"left before the others", Qt::NoButton, Qt::LeftButton | Qt::MiddleButton | Qt::RightButton, 1},
        {"right alone", Qt::NoButton, Qt::RightButton, 2},
        {"the event's own button wins", Qt::RightButton, Qt::LeftButton | Qt::RightButton, 2},
        {"buttons without a rule are not reported", Qt::NoButton, Qt::BackButton, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        send_mouse(r.widget.get(), QEvent::MouseMove, {4, 5}, c.button, c.held);
        auto mice = r.all<MouseEvent>();
        ASSERT_EQ(mice.size(), 1u);
        EXPECT_EQ(mice[0].kind, MouseEventKind::Move);
        EXPECT_EQ(mice[0].button, c.expected);
    }
}

TEST(PaintWidget, TabAndBacktabStayInTheWidget) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Declared after the window, so both recorders delete their widgets before the window is
    // destroyed and it finds no children left to delete a second time.
    Recorder first(&window), second(&window);
    layout->addWidget(first.widget.get());
    layout->addWidget(second.widget.get());
    window.show();
    first.widget->setFocus();
    // The window remembers which child last took focus even when it is not the active window, so
    // this check does not depend on the desktop activating it.
    ASSERT_EQ(window.focusWidget(), first.widget.get());
    first.seen.clear();

    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    // QWidget normally uses Tab and Backtab to move focus. The second widget gives focus somewhere
    // to go, so a key that escaped the first would show.
    const Case cases[] = {{Qt::Key_Tab, Qt::NoModifier},
                          {Qt::Key_Backtab, Qt::ShiftModifier},
                          {Qt::Key_Tab, Qt::ControlModifier}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Starting each row empty makes the count of one below also prove that a press is not
        // reported twice.
        first.seen.clear();
        send_key(first.widget.get(), QEvent::KeyPress, c.key, c.modifiers, "\t");
        auto keys = first.all<KeyEvent>();
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].key, c.key);
        EXPECT_TRUE(keys[0].pressed);
        EXPECT_EQ(keys[0].modifiers, static_cast<std::uint32_t>(c.modifiers.toInt()));
        EXPECT_EQ(window.focusWidget(), first.widget.get()) << "focus moved away";
    }
    first.seen.clear();
    send_key(first.widget.get(), QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier, "\t");
    auto keys = first.all<KeyEvent>();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_FALSE(keys[0].pressed);
    EXPECT_TRUE(second.all<KeyEvent>().empty());
}

TEST(PaintWidget, KeyTextModifiersAndAutorepeat) {
    Recorder r;
    // The text is compared as UTF-8 bytes: this one character arrives as the two bytes C3 89. The
    // release that follows carries no text and must give an empty string.
    send_key(r.widget.get(), QEvent::KeyPress, Qt::Key_Eacute, Qt::ShiftModifier, QString::fromUtf8("\xc3\x89"), true);
    send_key(r.widget.get(), QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    auto keys = r.all<KeyEvent>();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].text, "\xc3\x89");
    EXPECT_EQ(keys[0].key, Qt::Key_Eacute);
    EXPECT_EQ(keys[0].modifiers, kShift);
    EXPECT_TRUE(keys[0].pressed);
    EXPECT_TRUE(keys[0].autorepeat);
    EXPECT_EQ(keys[1].text, "");
    EXPECT_FALSE(keys[1].pressed);
    EXPECT_FALSE(keys[1].autorepeat);
}

TEST(PaintWidget, InputMethodQueriesAndRectangle) {
    Recorder r;
    // Sends a fresh query each time. A query the widget leaves unanswered comes back as an invalid
    // QVariant, which is how the surrounding-text and hints checks recognise it.
    auto query = [&r](Qt::InputMethodQuery q) {
        QInputMethodQueryEvent event(q);
        QCoreApplication::sendEvent(r.widget.get(), &event);
        return event.value(q);
    };
    EXPECT_TRUE(query(Qt::ImCursorRectangle).toRect().isNull());
    EXPECT_EQ(query(Qt::ImCursorRectangle).toRect(), QRect());
    EXPECT_EQ(query(Qt::ImAnchorRectangle).toRect(), QRect());
    EXPECT_EQ(query(Qt::ImFont).value<QFont>(), r.widget->font());
    EXPECT_FALSE(query(Qt::ImSurroundingText).isValid());
    EXPECT_FALSE(query(Qt::ImHints).isValid());

    int notified = 0;
    // The input method object is shared by the application, so the widget is given as context: the
    // connection ends with it and cannot call this lambda after the test.
    QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged,
                     r.widget.get(), [&notified] { ++notified; });

    QWidget plain;
    paint_widget_set_ime_rect(&plain, 1, 2, 3, 4);
    paint_widget_set_ime_rect(nullptr, 1, 2, 3, 4);
    EXPECT_EQ(notified, 0) << "a widget that is not a paint widget must not notify";

    paint_widget_set_ime_rect(r.widget.get(), 5, 6, 7, 8);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(query(Qt::ImCursorRectangle).toRect(), QRect(5, 6, 7, 8));
    EXPECT_EQ(query(Qt::ImAnchorRectangle).toRect(), QRect(5, 6, 7, 8));
}

TEST(PaintWidget, InputMethodEventIsDeliveredAndAccepted) {
    Recorder r;
    QInputMethodEvent preedit(QString::fromUtf8("n\xc7\x90"), {});
    // Qt events start out accepted, so without this the check after delivery would pass even if
    // the widget never accepted the event.
    preedit.ignore();
    QCoreApplication::sendEvent(r.widget.get(), &preedit);
    EXPECT_TRUE(preedit.isAccepted());
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xe4\xbd\xa0"));
    QCoreApplication::sendEvent(r.widget.get(), &commit);

    auto imes = r.all<ImeEvent>();
    ASSERT_EQ(imes.size(), 2u);
    EXPECT_EQ(imes[0].commit, "");
    EXPECT_EQ(imes[0].preedit, "n\xc7\x90");
    EXPECT_EQ(imes[1].commit, "\xe4\xbd\xa0");
    EXPECT_EQ(imes[1].preedit, "");
}

TEST(PaintWidget, ResizeFocusAndPaint) {
    Recorder r;
    r.widget->resize(120, 45);
    r.widget->show();
    // A resize made while hidden may only be delivered on showing, so the sizes are read after the
    // first paint, and the last one counts.
    run_event_loop_until([&r] { return r.paints() > 0; });
    auto sizes = r.all<ResizeEvent>();
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back().width, 120);
    EXPECT_EQ(sizes.back().height, 45);

    ASSERT_GT(r.paints(), 0u);
    const auto paint = r.all<PaintEvent>().back();
    EXPECT_EQ(paint.width, 120);
    EXPECT_EQ(paint.height, 45);
    for (const auto& s : r.seen) {
        if (std::holds_alternative<PaintEvent>(s.event)) {
            EXPECT_TRUE(s.painter_active);
        }
    }

    // A repaint of a rectangle asks for that rectangle only.
    r.seen.clear();
    widget_update_rect(r.widget.get(), 10, 15, 30, 16);
    run_event_loop_until([&r] { return r.paints() > 0; });
    ASSERT_EQ(r.paints(), 1u);
    // The rectangle lies inside the 120 by 45 widget (10 + 30 = 40, 15 + 16 = 31), so nothing is
    // clipped and it must come back unchanged as a single area.
    EXPECT_EQ(r.all<PaintEvent>().back().areas, (std::vector<PaintArea>{{10, 15, 30, 16}}));

    r.seen.clear();
    // Sent by hand, so the result does not depend on the desktop giving the window focus.
    QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
    QCoreApplication::sendEvent(r.widget.get(), &in);
    QCoreApplication::sendEvent(r.widget.get(), &out);
    auto focus = r.all<FocusEvent>();
    ASSERT_EQ(focus.size(), 2u);
    EXPECT_TRUE(focus[0].focused);
    EXPECT_FALSE(focus[1].focused);
}

TEST(PaintWidget, PaintDuringOwnHandlerIsDroppedAndRequestedAgain) {
    Recorder r;
    r.widget->resize(60, 30);
    r.widget->show();
    // The first paint must be over before the record is cleared, or it could be mistaken for the
    // nested one.
    run_event_loop_until([&r] { return r.paints() > 0; });
    ASSERT_GT(r.paints(), 0u);

    // A key handler that forces a synchronous repaint of its own widget.
    r.also = [&r](const PaintWidgetEvent& event) {
        // repaint() paints before it returns, so its paint event reaches the widget while the key
        // handler is still running.
        if (std::holds_alternative<KeyEvent>(event)) r.widget->repaint();
    };
    r.seen.clear();
    send_key(r.widget.get(), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // No event loop has run since the key was sent, so a paint found here could only be the nested
    // one.
    EXPECT_EQ(r.paints(), 0u) << "a nested Paint was delivered with a dead painter";
    ASSERT_EQ(r.all<KeyEvent>().size(), 1u);

    r.also = nullptr;
    run_event_loop_until([&r] { return r.paints() > 0; });
    // Exactly one: the dropped paint has to come back through the event loop, this time with a
    // working painter.
    ASSERT_EQ(r.paints(), 1u) << "the dropped Paint was not requested again";
    EXPECT_TRUE(r.seen.back().painter_active);
}
