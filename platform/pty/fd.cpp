#include "pty/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace pty {

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);  // close is never retried on Linux: the fd is gone either way
    fd_ = fd;
}

void throw_error(int error) { throw std::system_error(error, std::generic_category()); }

void throw_errno() { throw_error(errno); }

Fd duplicate(int fd) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) throw_errno();
    return Fd(copy);
}

void set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno();
}

}  // namespace pty
