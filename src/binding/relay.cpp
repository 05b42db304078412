#include "binding/relay.h"

#include <QByteArray>
#include <QMetaObject>
#include <QtGlobal>

#include <string>

namespace vexabind {

namespace {

// Relays may be destroyed with their senders during process exit, after
// static objects are gone; the flag (trivially destructible) tells them the
// table no longer exists.
bool g_relay_table_gone = false;

struct RelayTableHolder {
    RelayTable table;
    ~RelayTableHolder() { g_relay_table_gone = true; }
};

RelayTableHolder& relay_table_holder() {
    static RelayTableHolder holder;
    return holder;
}

// slot is Qt's slot text ("1fire0()"); signal is plain ("tabMoved(int,int)").
bool connect_relay(QObject* sender, std::string_view signal, CallbackId id, const char* slot) {
    const std::string text(signal);  // NUL-terminated copy
    auto* relay = new VexaRelay(id, sender);
    const QByteArray signal_code = "2" + QMetaObject::normalizedSignature(text.c_str());
    const QMetaObject::Connection connection =
        QObject::connect(sender, signal_code.constData(), relay, slot, Qt::AutoConnection);
    if (connection) {
        // A relay already under this id stays connected; only the table
        // forgets it.
        relay_table().insert(id, relay);
        return true;
    }
    qWarning("vexabind: connect signal %s on %s failed", text.c_str(),
             sender != nullptr ? sender->metaObject()->className() : "(null)");
    delete relay;
    return false;
}

}  // namespace

VexaRelay::VexaRelay(quint64 id, QObject* parent) : QObject(parent), id_(id) {}

VexaRelay::~VexaRelay() {
    // By id alone, whichever relay the entry names.
    if (!g_relay_table_gone) relay_table().remove(id_);
}

void VexaRelay::fire0() { vexa_cb0(id_); }
void VexaRelay::fireI32(int v) { vexa_cb_i32(id_, v); }
void VexaRelay::fireBool(bool b) { vexa_cb_bool(id_, b); }
void VexaRelay::fireI32I32(int a, int b) { vexa_cb_i32_i32(id_, a, b); }

RelayTable& relay_table() { return relay_table_holder().table; }

bool relay_connect0(QObject* sender, std::string_view signal, CallbackId id) {
    return connect_relay(sender, signal, id, "1fire0()");
}

bool relay_connect_i32(QObject* sender, std::string_view signal, CallbackId id) {
    return connect_relay(sender, signal, id, "1fireI32(int)");
}

bool relay_connect_i32_i32(QObject* sender, std::string_view signal, CallbackId id) {
    return connect_relay(sender, signal, id, "1fireI32I32(int, int)");
}

void relay_disconnect(CallbackId id) {
    if (g_relay_table_gone) return;
    RelayTable& table = relay_table();
    auto it = table.find(id);
    if (it == table.end()) return;
    QObject* relay = it.value();
    table.erase(it);
    relay->deleteLater();
}

}  // namespace vexabind
