// Widget, menu, scroll bar, timer and clipboard operations.
#include "binding/vexabind.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace vexabind;

TEST(TimerOps, CoarseFromTwoSecondsUpPreciseBelow) {
    struct Row {
        std::int32_t msec;
        Qt::TimerType type;
    };
    // Tests both sides of the limit, 1999 and 2000, and the largest value. A coarse timer may be
    // off by about 5 percent, some 100 ms at 2000. A negative delay counts as short.
    const Row rows[] = {{0, Qt::PreciseTimer},    {30, Qt::PreciseTimer},
                        {1999, Qt::PreciseTimer}, {2000, Qt::CoarseTimer},
                        {std::numeric_limits<std::int32_t>::max(), Qt::CoarseTimer},
                        {-5, Qt::PreciseTimer}};
    for (const Row& row : rows)
        EXPECT_EQ(timer_type_for(row.msec), row.type) << row.msec << " ms";
}

TEST(TimerOps, ZeroMsTimerSetInsideACallbackRunsAfterItReturns) {
    std::vector<std::string> log;
    const CallbackId fired = next_callback_id();
    register_callback0(fired, [&] { log.push_back("timer"); });
    const CallbackId outer = next_callback_id();
    register_callback0(outer, [&] {
        timer_single_shot(0, fired);
        log.push_back("outer done");
    });
    // Runs the outer handler directly, with no event loop turning, so the timer it sets cannot
    // have fired yet even at 0 ms.
    vexa_cb0(outer);
    EXPECT_EQ(log, std::vector<std::string>{"outer done"});
    QTest::qWait(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"outer done", "timer"}));

    // A negative delay still fires, so its handler is not stranded.
    log.clear();
    timer_single_shot(-1, fired);
    // Runs the event loop until the entry arrives, for at most 1000 ms. The log was cleared first,
    // so a size of 1 can only come from the negative delay.
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), std::size_t{1}, 1000);
    // Firing does not remove a handler registered by id: this one has run twice. It captures the
    // log by reference, so it must be gone before the log is.
    unregister_callback(fired);
    unregister_callback(outer);
}

TEST(TimerOps, RegisteredSingleShotRunsOnceAfterTheLoopTurns) {
    int runs = 0;
    // This overload takes the handler itself, so the test has no id to register or release.
    vexabind::timer_single_shot(0, Handler0([&] { ++runs; }));
    EXPECT_EQ(runs, 0);
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 1000);
    // Gives a timer that repeats the time to fire again and push the count above 1.
    QTest::qWait(5);
    EXPECT_EQ(runs, 1);
}

TEST(MenuOps, ChoosingAnEntryRunsOnlyItsHandlerAndTheMenuGoes) {
    QWidget host;
    host.resize(300, 200);
    // Away from the screen origin, local and global positions differ, so a pop-up placed at plain
    // (10, 20) would be noticed.
    host.move(50, 40);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    std::vector<std::string> ran;
    QMenu* menu = menu_new(&host);
    const std::vector<std::string> texts{"Copy", "Paste", "New Tab"};
    std::vector<CallbackId> ids;
    for (const std::string& text : texts) {
        const CallbackId id = next_callback_id();
        // The text is copied into the handler because the handler runs long after the loop has
        // ended.
        register_callback0(id, [&ran, text] { ran.push_back(text); });
        widget_add_action(menu, text, id);
        ids.push_back(id);
        // The separator takes index 2, after Copy at 0 and Paste at 1, and New Tab moves to 3,
        // which makes four actions.
        if (text == "Paste")
            menu_add_separator(menu);
    }
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_TRUE(menu->actions().at(2)->isSeparator());

    QPointer<QMenu> alive = menu;
    // Must return with the menu still open; a call that waited for a choice would never let the
    // test reach its click.
    menu_popup_at(menu, &host, 10, 20);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_EQ(menu->geometry().topLeft(), host.mapToGlobal(QPoint(10, 20)));
    EXPECT_TRUE(menu->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(app_has_modal_or_popup());

    QAction* paste = menu->actions().at(1);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
    EXPECT_EQ(ran, std::vector<std::string>{"Paste"});
    // Closing the menu only posts its deletion, so the pending event has to be run before the
    // pointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "a closed pop-up deletes itself";
    for (CallbackId id : ids)
        unregister_callback(id);
}

TEST(ScrollBarOps, ValueChangesReachTheHandlerInsideTheCall) {
    QWidget parent;
    QScrollBar* bar = scroll_bar_new(&parent);
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    EXPECT_EQ(bar->parentWidget(), &parent);
    std::vector<int> values;
    const CallbackId id = next_callback_id();
    register_callback_i32(id, [&](int v) { values.push_back(v); });
    ASSERT_TRUE(relay_connect_i32(bar, "valueChanged(int)", id));
    // The value stays 0 inside the new range, so no change is reported. Setting 60 reports 60, the
    // range up to 40 pulls the value down and reports 40, and the page step reports nothing.
    scroll_bar_set_range(bar, 0, 100);
    scroll_bar_set_value(bar, 60);
    scroll_bar_set_range(bar, 0, 40);  // clamps the value
    scroll_bar_set_page_step(bar, 24);
    EXPECT_EQ(values, (std::vector<int>{60, 40}));
    EXPECT_EQ(bar->pageStep(), 24);
    unregister_callback(id);
}

TEST(WidgetOps, GeometryFocusAndCursor) {
    QWidget top;
    auto* w = new QWidget(&top);
    widget_resize(w, 120, 80);
    widget_move(w, 7, 9);
    EXPECT_EQ(widget_width(w), 120);
    EXPECT_EQ(widget_height(w), 80);
    EXPECT_EQ(w->pos(), QPoint(7, 9));
    // Shapes and focus policies are passed as plain integers with Qt's enum values: 4 is the
    // I-beam, and 0 below is no focus.
    widget_set_cursor(w, 4);
    EXPECT_EQ(w->cursor().shape(), Qt::IBeamCursor);
    widget_set_focus_policy(w, 0);
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    widget_hide(w);
    // isHidden() reflects the widget's own state. isVisible() would be false even after
    // widget_show(), because the parent is never shown.
    EXPECT_TRUE(w->isHidden());
    widget_show(w);
    EXPECT_FALSE(w->isHidden());
    EXPECT_EQ(widget_ptr_or_null(std::nullopt), nullptr);
    EXPECT_EQ(widget_ptr_or_null(w), w);

    QPointer<QWidget> alive = w;
    widget_delete_later(w);
    EXPECT_FALSE(alive.isNull()) << "deleted only back in the event loop";
    // The widget leaves its parent's child list as it dies, so the parent does not delete it again
    // at the end of the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST(ClipboardOps, RoundTripOfTheClipboardProperOnly) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Not every platform has a separate selection; where there is none, these checks are skipped.
    if (clipboard->supportsSelection())
        clipboard->setText(QStringLiteral("selection"), QClipboard::Selection);
    // Holds a two-byte and a four-byte UTF-8 sequence and a line break. The four-byte one becomes
    // a surrogate pair in a QString and must come back as the same bytes.
    const std::string text = "caf\xc3\xa9 \xf0\x9f\x90\x9a\nline two";
    clipboard_set_text(text);
    EXPECT_EQ(clipboard_text(), text);
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("selection"));
    }
    clipboard->clear();
    EXPECT_EQ(clipboard_text(), "");
}
