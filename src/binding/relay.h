#pragma once
// The relay turns a Qt signal, connected by its text, into an entry-function
// call with the callback id the relay was made for. One relay per connected
// signal, a child of the signal's sender.

#include <QHash>
#include <QObject>

#include <string_view>

#include "binding/callbacks.h"

namespace vexabind {

class VexaRelay : public QObject {
    Q_OBJECT

public:
    VexaRelay(quint64 id, QObject* parent);
    ~VexaRelay() override;

    quint64 callback_id() const { return id_; }

public Q_SLOTS:
    // Meta-method indices 0 to 3, in this order.
    void fire0();
    void fireI32(int v);
    void fireBool(bool b);
    void fireI32I32(int a, int b);

private:
    const quint64 id_;
};

// Live relays by callback id, at most one per id. Destroying the table
// deletes no relay.
using RelayTable = QHash<quint64, QObject*>;
RelayTable& relay_table();

// Connect the sender's signal (its text, e.g. "tabMoved(int,int)") to a new
// relay for id. False, with a Qt warning, when Qt cannot connect it; the
// caller then unregisters the id.
bool relay_connect0(QObject* sender, std::string_view signal, CallbackId id);
bool relay_connect_i32(QObject* sender, std::string_view signal, CallbackId id);
bool relay_connect_i32_i32(QObject* sender, std::string_view signal, CallbackId id);
// Retires the id's relay (deferred deletion); no effect for an id without one.
void relay_disconnect(CallbackId id);

// Functor slot for a menu action's triggered(bool); the flag is ignored.
struct action_triggered_functor {
    CallbackId id = 0;
    void operator()() const noexcept { vexa_cb0(id); }
    void operator()(bool) const noexcept { vexa_cb0(id); }
};

// Functor slot for a single-shot timer.
struct single_shot_functor {
    CallbackId id = 0;
    void operator()() const noexcept { vexa_cb0(id); }
};

}  // namespace vexabind
