#include <array>
#include <cerrno>
#include <chrono>
#include <poll.h>

#include "session/session.h"
#include "session/wakeup.h"
#include "term/parser.h"

namespace brisko {

namespace {

// How long poll may wait before a held synchronized update is due.
int milliseconds_until(term::Parser::Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - term::Parser::Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

void pty_reader_loop(ReaderThreadContext context) {
    std::array<std::uint8_t, 65536> buffer;
    auto parser = std::make_unique<term::Parser>();
    SessionShared& session = *context.session;

    for (;;) {
        // A shell that opens a synchronized update and then goes quiet must
        // not freeze its pane: once the update is due, show it.
        if (parser->sync_pending()) {
            pollfd ready{context.reader.fd(), POLLIN, 0};
            int polled = ::poll(&ready, 1, milliseconds_until(parser->sync_deadline()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled == 0) {
                {
                    auto term = session.terminal.lock();
                    parser->flush_sync(*term);
                }
                if (!send_wakeup(context.socket.get(), kWakeOutput)) break;
                continue;
            }
        }
        ssize_t got = context.reader.read(buffer);
        if (got <= 0) break;
        {
            auto term = session.terminal.lock();
            parser->advance(*term, buffer.data(), static_cast<std::size_t>(got));
        }
        if (!send_wakeup(context.socket.get(), kWakeOutput)) break;
    }

    context.child.wait();
    send_wakeup(context.socket.get(), kWakeEnded);  // nothing to do when it fails

    parser.reset();
    { pty::Reader reader = std::move(context.reader); }
    context.session.reset();
    context.socket.reset();
}

}  // namespace brisko
