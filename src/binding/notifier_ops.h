#pragma once
// The socket notifier that wakes the GUI thread for a pane. Its
// "activated(QSocketDescriptor)" signal is connected through the relay.
// Notifiers have no parent; nothing deletes them.

#include <cstdint>

class QSocketNotifier;

namespace vexabind {

QSocketNotifier* socket_notifier_new(std::int32_t fd);
void socket_notifier_set_enabled(QSocketNotifier* notifier, bool enabled);

}  // namespace vexabind
