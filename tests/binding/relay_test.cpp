/*
 * Checks how Qt signals reach callbacks that are registered under an id. A test takes an id,
 * registers a handler for it and connects a signal to it; the connection makes a relay, a child of
 * the sender listed in relay_table(), which calls the handler the id has when the signal comes.
 * Unregistering the id retires the relay through a deferred delete, while deleting the sender
 * removes the relay and leaves the handler registered. Registry and table outlive a single test,
 * so tests take new ids and unregister them before the variables their handlers capture go away.
 */
#include "binding/relay.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QPointer>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStringList>
#include <QTabBar>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace vexabind;

namespace {

// Global because a Qt message handler is a plain function and has no argument through which to
// pass a list.
QStringList g_warnings;

void record_message(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) g_warnings << message;
}

// Collects Qt warnings for the lifetime of the object.
struct WarningCapture {
    QtMessageHandler previous;
    WarningCapture() : previous(qInstallMessageHandler(record_message)) { g_warnings.clear(); }
    // Puts the earlier handler back but leaves g_warnings filled, so a test can read the messages
    // after the capture has ended.
    ~WarningCapture() { qInstallMessageHandler(previous); }
};

// The first tab added becomes current at once. That happens before a test connects anything, so it
// is not among the recorded calls.
std::unique_ptr<QTabBar> make_tab_bar(int tabs) {
    auto bar = std::make_unique<QTabBar>();
    for (int i = 0; i < tabs; ++i) bar->addTab(QString("tab %1").arg(i));
    return bar;
}

QList<VexaRelay*> relays_of(QObject* sender) {
    return sender->findChildren<VexaRelay*>(QString(), Qt::FindDirectChildrenOnly);
}

// Objects passed to deleteLater() wait for the event loop; a null receiver with this event type
// deletes all those pending in this thread now.
void run_deferred_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

using Calls = std::vector<std::pair<int, int>>;

}  // namespace

TEST(RelayConnect, RealSignalsReachTheirHandlers) {
    auto bar = make_tab_bar(3);
    Calls moved, current, closed;

    const CallbackId moved_id = next_callback_id();
    register_callback_i32_i32(moved_id, [&moved](std::int32_t a, std::int32_t b) { moved.emplace_back(a, b); });
    ASSERT_TRUE(relay_connect_i32_i32(bar.get(), "tabMoved(int,int)", moved_id));

    const CallbackId current_id = next_callback_id();
    register_callback_i32(current_id, [&current](std::int32_t v) { current.emplace_back(v, 0); });
    // Un-normalised text with blanks, and a view that is not NUL-terminated.
    const std::string padded = " currentChanged( int )XYZ";
    // Cutting three characters leaves the signature without XYZ. Code that read on to the
    // terminating NUL would take in those letters and find no such signal.
    ASSERT_TRUE(relay_connect_i32(bar.get(), std::string_view(padded).substr(0, padded.size() - 3), current_id));

    // A no-argument slot for a signal with an argument.
    const CallbackId closed_id = next_callback_id();
    register_callback0(closed_id, [&closed] { closed.emplace_back(0, 0); });
    ASSERT_TRUE(relay_connect0(bar.get(), "tabCloseRequested(int)", closed_id));

    bar->moveTab(2, 0);
    EXPECT_EQ(moved, (Calls{{2, 0}}));
    bar->setCurrentIndex(2);
    // Moving tab 2 in front of the current tab 0 made the current index 1.
    EXPECT_EQ(current, (Calls{{1, 0}, {2, 0}}));
    // Emitted by hand, as the tab bar itself sends this only when a close button is clicked.
    emit bar->tabCloseRequested(1);
    EXPECT_EQ(closed.size(), 1u);

    for (CallbackId id : {moved_id, current_id, closed_id}) {
        ASSERT_TRUE(relay_table().contains(id));
        auto* relay = qobject_cast<VexaRelay*>(relay_table().value(id));
        ASSERT_NE(relay, nullptr);
        EXPECT_EQ(relay->parent(), bar.get());
        EXPECT_EQ(relay->callback_id(), id);
    }
    EXPECT_STREQ(VexaRelay::staticMetaObject.className(), "vexabind::VexaRelay");

    // Unregistering retires the relays while the bar is still alive, and the next call then
    // deletes them.
    for (CallbackId id : {moved_id, current_id, closed_id}) unregister_callback(id);
    run_deferred_deletes();
}

TEST(RelayConnect, SocketNotifierActivationReachesVoidHandler) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int calls = 0;
    {
        // The inner scope destroys the notifier before the descriptor it watches is closed.
        QSocketNotifier notifier(fds[0], QSocketNotifier::Read);
        const CallbackId id = next_callback_id();
        // The byte has to be read: the notifier fires for as long as data is waiting, so leaving
        // it there could raise the count above 1.
        register_callback0(id, [&calls, fd = fds[0]] {
            ++calls;
            char byte;
            ASSERT_EQ(::read(fd, &byte, 1), 1);
        });
        // The signal carries more arguments than the slot takes.
        ASSERT_TRUE(relay_connect0(&notifier, "activated(QSocketDescriptor)", id));
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        // Waits in steps of up to 10 ms and stops at the first call. After 2000 ms it gives up,
        // and the count of 0 fails the check below.
        QElapsedTimer clock;
        clock.start();
        while (calls == 0 && clock.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        unregister_callback(id);
    }
    EXPECT_EQ(calls, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(RelayConnect, FailureWarnsAndLeavesNoRelay) {
    struct Case {
        const char* name;
        // The connect functions share this signature whatever number of arguments their slot
        // takes, so one table can drive them all.
        bool (*connect)(QObject*, std::string_view, CallbackId);
        const char* signal;
    };
    const Case cases[] = {
        {"no such signal", relay_connect0, "noSuchSignal(int)"},
        {"slot needs more arguments than the signal has", relay_connect_i32_i32, "currentChanged(int)"},
        {"argument types do not fit", relay_connect_i32, "objectNameChanged(QString)"},
    };
    auto bar = make_tab_bar(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallbackId id = next_callback_id();
        // A handler without arguments will do for every case, since the connection fails before a
        // signal could reach it.
        register_callback0(id, [] {});
        bool connected = true;
        {
            WarningCapture capture;
            connected = c.connect(bar.get(), c.signal, id);
        }
        EXPECT_FALSE(connected);
        // The warning quotes the signal as the caller wrote it. count() compares whole messages,
        // so other warnings in the list do not disturb the expected 1.
        const QString expected = QString("vexabind: connect signal %1 on QTabBar failed").arg(c.signal);
        EXPECT_EQ(g_warnings.count(expected), 1) << g_warnings.join("\n").toStdString();
        // No deferred deletes are run before this, so a relay merely passed to deleteLater() would
        // still be found.
        EXPECT_TRUE(relays_of(bar.get()).isEmpty()) << "failed relay must be deleted at once";
        EXPECT_FALSE(relay_table().contains(id));
        unregister_callback(id);
    }
}

TEST(RelayLifetime, DisconnectRetiresRelayOnReturnToEventLoop) {
    auto bar = make_tab_bar(2);
    int calls = 0;
    const CallbackId id = next_callback_id();
    register_callback_i32(id, [&calls](std::int32_t) { ++calls; });
    ASSERT_TRUE(relay_connect_i32(bar.get(), "currentChanged(int)", id));
    // Fetched before unregistering, which drops the table entry. QPointer turns null when the
    // relay dies, so the deletion can be observed without touching freed memory.
    QPointer<QObject> relay = relay_table().value(id);

    // Deferring the deletion lets a handler unregister its own id: the relay that is calling it
    // stays alive until the call has returned.
    EXPECT_TRUE(unregister_callback(id));  // retires the relay as well
    EXPECT_FALSE(relay_table().contains(id));
    ASSERT_FALSE(relay.isNull()) << "deletion must be deferred";
    bar->setCurrentIndex(1);  // still connected, but the id has no handler
    EXPECT_EQ(calls, 0);
    run_deferred_deletes();
    EXPECT_TRUE(relay.isNull());

    relay_disconnect(id);  // nothing left to retire
    // An id that was never connected must be accepted as well.
    relay_disconnect(next_callback_id());
}

TEST(RelayLifetime, DeletingSenderClearsTableButKeepsHandlers) {
    auto bar = make_tab_bar(2);
    const CallbackId a = next_callback_id();
    const CallbackId b = next_callback_id();
    register_callback_i32(a, [](std::int32_t) {});
    register_callback_i32_i32(b, [](std::int32_t, std::int32_t) {});
    ASSERT_TRUE(relay_connect_i32(bar.get(), "currentChanged(int)", a));
    ASSERT_TRUE(relay_connect_i32_i32(bar.get(), "tabMoved(int,int)", b));
    // The relays die as children of the bar. Their table entries must go with them, or the table
    // would hold dangling pointers.
    bar.reset();
    EXPECT_FALSE(relay_table().contains(a));
    EXPECT_FALSE(relay_table().contains(b));
    EXPECT_TRUE(callback_registry().contains(a));
    EXPECT_TRUE(callback_registry().contains(b));
    unregister_callback(a);
    unregister_callback(b);
}

TEST(RelayLifetime, SecondConnectionUnderSameIdKeepsBothConnected) {
    QScrollBar first, second;
    first.setRange(0, 10);
    second.setRange(0, 10);
    std::vector<int> values;
    const CallbackId id = next_callback_id();
    register_callback_i32(id, [&values](std::int32_t v) { values.push_back(v); });
    ASSERT_TRUE(relay_connect_i32(&first, "valueChanged(int)", id));
    ASSERT_TRUE(relay_connect_i32(&second, "valueChanged(int)", id));
    // The table holds one relay for an id, so the second connection overwrites the first entry,
    // though both relays still deliver.
    EXPECT_EQ(relay_table().value(id)->parent(), &second);
    first.setValue(3);
    second.setValue(7);
    EXPECT_EQ(values, (std::vector<int>{3, 7}));
    unregister_callback(id);
    run_deferred_deletes();
    // Unregistering finds only the relay in the table. The first one stays connected, with no
    // handler to call, until its scroll bar is destroyed.
    EXPECT_EQ(relays_of(&first).size(), 1) << "the replaced relay is not retired";
    EXPECT_TRUE(relays_of(&second).isEmpty());
}

TEST(RelayFunctors, ActionAndTimerFunctorsCallTheirId) {
    QObject context;
    QAction action;
    int action_calls = 0;
    const CallbackId action_id = next_callback_id();
    register_callback0(action_id, [&action_calls] { ++action_calls; });
    // The functor carries nothing but the id, which is looked up at each trigger. That is why the
    // trigger after unregistering leaves the count at 2.
    QObject::connect(&action, &QAction::triggered, &context, action_triggered_functor{action_id});
    action.trigger();
    action.trigger();
    EXPECT_EQ(action_calls, 2);

    int timer_calls = 0;
    const CallbackId timer_id = next_callback_id();
    register_callback0(timer_id, [&timer_calls] { ++timer_calls; });
    // Called directly, so neither a timer nor the event loop is involved.
    single_shot_functor{timer_id}();
    EXPECT_EQ(timer_calls, 1);

    unregister_callback(action_id);
    unregister_callback(timer_id);
    action.trigger();
    EXPECT_EQ(action_calls, 2);
}
