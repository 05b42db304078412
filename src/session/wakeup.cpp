/*
 * Sends one wake-up byte with flags picked by its value: MSG_DONTWAIT for kWakeOutput, a blocking
 * send for other bytes, repeated while signals interrupt it.
 */
#include "session/wakeup.h"

#include <cerrno>
#include <sys/socket.h>

namespace brisko {

bool send_wakeup(int fd, char byte) {
    const bool block = byte != kWakeOutput;
    const int flags = MSG_NOSIGNAL | (block ? 0 : MSG_DONTWAIT);
    for (;;) {
        ssize_t n = ::send(fd, &byte, 1, flags);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !block && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

}  // namespace brisko
