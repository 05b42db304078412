/*
 * Watches a file descriptor for readable data; the notifier starts enabled and can be paused.
 */
#include "binding/notifier_ops.h"

#include <QSocketNotifier>

namespace vexabind {

QSocketNotifier* socket_notifier_new(std::int32_t fd) {
    return new QSocketNotifier(fd, QSocketNotifier::Read);
}

void socket_notifier_set_enabled(QSocketNotifier* notifier, bool enabled) {
    notifier->setEnabled(enabled);
}

}  // namespace vexabind
