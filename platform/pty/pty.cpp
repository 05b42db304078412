/*
 * Opens a terminal pair and moves bytes through its master side. open_pair yields a Master, which
 * hands out a single Writer and any number of Readers, each on its own duplicate descriptor. The
 * duplicates share their status flags, so reads and writes that find the master non-blocking wait
 * in poll and try again.
 */
#include "pty/pty.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace pty {

// The end of file must go out before the move, because assigning to fd_ closes the old descriptor.
Writer& Writer::operator=(Writer&& other) noexcept {
    if (this != &other) {
        send_end_of_file();
        fd_ = std::move(other.fd_);
    }
    return *this;
}

Writer::~Writer() { send_end_of_file(); }

// The newline comes first because a terminal in line mode takes the character as end of file only
// at the start of a line; after a partial line it would merely deliver that text. Failures are
// ignored, as this also runs from the destructor.
void Writer::send_end_of_file() {
    if (!fd_.valid()) return;
    termios attributes{};
    if (::tcgetattr(fd_.get(), &attributes) != 0) return;
    cc_t eof = attributes.c_cc[VEOF];
    if (eof == _POSIX_VDISABLE) return;
    const char bytes[2] = {'\n', static_cast<char>(eof)};
    write_all(std::string_view(bytes, 2));
}

namespace {

// The master's descriptors share one open file description, which turns
// non-blocking once the GUI side writes to it without blocking; calls here
// still wait as blocking ones would.
bool wait_until_ready(int fd, short events) {
    pollfd ready{fd, events, 0};
    for (;;) {
        int n = ::poll(&ready, 1, -1);
        // Hang-ups and errors count as ready too; the caller's next read or write then reports
        // them.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

bool Writer::write_all(std::string_view bytes) {
    if (!fd_.valid()) return true;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_until_ready(fd_.get(), POLLOUT)) return false;
            continue;
        }
        // Zero bytes written also counts as failure, or the loop might never end.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

ssize_t Reader::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_until_ready(fd_.get(), POLLIN)) return -1;
            continue;
        }
        return n;
    }
}

Writer Master::take_writer() {
    if (writer_taken_) throw_error(EBUSY);
    Writer writer(duplicate(fd_.get()));
    // Set only after the duplicate exists, so a failed attempt can be repeated.
    writer_taken_ = true;
    return writer;
}

Reader Master::clone_reader() const { return Reader(duplicate(fd_.get())); }

void Master::resize(Size size) const {
    winsize ws{size.rows, size.cols, size.pixel_width, size.pixel_height};
    if (::ioctl(fd_.get(), TIOCSWINSZ, &ws) != 0) throw_errno();
}

Size Master::size() const {
    winsize ws{};
    if (::ioctl(fd_.get(), TIOCGWINSZ, &ws) != 0) throw_errno();
    return Size{ws.ws_row, ws.ws_col, ws.ws_xpixel, ws.ws_ypixel};
}

Pair open_pair(Size size) {
    // posix_openpt and open take O_CLOEXEC, so no child forked by another
    // thread meanwhile ever inherits either end (openpty cannot promise that).
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) throw_errno();
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) throw_errno();
    char name[128];
    if (int error = ::ptsname_r(master.get(), name, sizeof name); error != 0) throw_error(error);
    Fd secondary(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!secondary) throw_errno();
    // Low numbers turn up when the process runs with standard streams closed. The assignment
    // closes the low one.
    if (master.get() < 3) master = duplicate(master.get());
    if (secondary.get() < 3) secondary = duplicate(secondary.get());
    Master result(std::move(master));
    result.resize(size);
    return Pair{std::move(result), std::move(secondary)};
}

}  // namespace pty
