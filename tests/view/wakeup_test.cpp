// The wake-up handler over a real socket pair: what the drained bytes make
// it ask of the host, and the notifier switched off for good at the end.

#include <gtest/gtest.h>

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "view_fixture.h"

namespace brisko {
namespace {

TEST(WakeupHandler, DrainedBytesDecideBetweenOutputAndEnd) {
    // A q outranks the other bytes of the same drain: "xxq" expects 0 outputs and 1 end, so the
    // host hears of the end alone. An empty read with the peer still open counts as output (1, 0),
    // while end of stream counts as an end even though no q came.
    struct Case {
        const char* name;
        std::string bytes;
        bool close_thread_end;
        int outputs, ended;
    } cases[] = {
        {"output", "xxx", false, 1, 0},
        {"output and end in one drain", "xxq", false, 0, 1},
        {"end alone", "q", false, 0, 1},
        {"end of stream without q", "", true, 0, 1},
        {"nothing waiting", "", false, 1, 0},
    };
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        if (!c.bytes.empty()) {
            ASSERT_EQ(::write(ends[0], c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
        }
        // Closing the peer turns an empty read into end of stream; left open, the same read on the
        // non-blocking socket fails at once instead.
        if (c.close_thread_end) ::close(ends[0]);

        // A fresh host for each case starts its counters at zero, so the expected values are
        // totals for one activation.
        auto host = std::make_shared<test::RecordingHost>();
        auto session = make_session_shared(config_default(), 10, 3);
        QSocketNotifier notifier(ends[1], QSocketNotifier::Read);
        NotifierCaptures captures{host, std::make_unique<pty::Fd>(ends[1]), session, &notifier, nullptr};
        on_notifier_activated(captures);
        EXPECT_EQ(host->outputs, c.outputs) << c.name;
        EXPECT_EQ(host->ended, c.ended) << c.name;
        EXPECT_EQ(notifier.isEnabled(), c.ended == 0) << c.name;
        if (c.ended) {
            EXPECT_EQ(host->ended_session, session.get()) << c.name;
        }
        // Drained: a second activation reads nothing new.
        char byte;
        // Both results below 1 pass: -1 when the socket is empty and the peer open, 0 when the
        // peer has closed.
        EXPECT_LT(::recv(ends[1], &byte, 1, MSG_DONTWAIT), 1) << c.name;
        if (!c.close_thread_end) ::close(ends[0]);
    }
}

TEST(WakeupHandler, QueuedAnswersAreWrittenOnOutput) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    ASSERT_EQ(::write(ends[0], "x", 1), 1);
    auto host = std::make_shared<test::RecordingHost>();
    auto session = make_session_shared(config_default(), 10, 3);
    // ESC[6n asks for the cursor position, so parsing it leaves an answer in the session's reply
    // queue. The feed releases the terminal lock before the handler runs.
    test::feed(*session, "\x1b[6n");
    ASSERT_FALSE(session->replies->bytes.empty());
    NotifierCaptures captures{host, std::make_unique<pty::Fd>(ends[1]), session, nullptr, nullptr};
    on_notifier_activated(captures);
    EXPECT_TRUE(session->replies->bytes.empty());  // taken (the placeholder writer discards them)
    EXPECT_EQ(host->outputs, 1);
    ::close(ends[0]);
}

}  // namespace
}  // namespace brisko
