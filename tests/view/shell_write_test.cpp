// A pane's write queue over a pseudo-terminal whose program does not read:
// answers to its queries wait only up to the reply bound, what the user
// sends always waits, and everything kept arrives in order once the program
// reads.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "view/shell_write.h"
#include "view_fixture.h"

namespace brisko {
namespace {

TEST(ShellWrite, RepliesWaitWithinTheBoundAndInputIsNeverDropped) {
    std::shared_ptr<SessionShared> session = make_session_shared(config_default(), 80, 24);
    pty::Pair pair = pty::open_pair(pty::Size{24, 80, 0, 0});
    // Raw, so that the line discipline keeps only what fits its buffer and
    // the master then refuses more.
    termios mode{};
    ASSERT_EQ(::tcgetattr(pair.secondary.get(), &mode), 0);
    ::cfmakeraw(&mode);
    ASSERT_EQ(::tcsetattr(pair.secondary.get(), TCSANOW, &mode), 0);
    {
        std::lock_guard<std::mutex> lock(session->master.mutex);
        session->master.value = std::move(pair.master);
    }
    std::shared_ptr<ShellWriteQueue> queue = make_shell_write_queue(session);

    // What the terminal prepares while the program floods queries, moved to
    // the pane on each wake-up, with keys typed in between.
    const std::string da1 = "\x1b[?62;22c";
    std::string expected;
    std::size_t dropped = 0;
    for (int i = 1; i <= 400000; ++i) {
        if (queue_reply(*session->replies, da1)) expected += da1;
        else ++dropped;
        if (i % 100 == 0) write_replies_to_pane(*session);
        if (i % 100000 == 0) {
            write_to_pane(*session, "typed");
            expected += "typed";
        }
        ASSERT_LE(replies_waiting(*session->replies), ReplyQueue::kLimit);
    }
    write_to_pane(*session, "END");
    expected += "END";
    EXPECT_GT(dropped, 0u);
    EXPECT_LE(queue->pending.size() - queue->sent, ReplyQueue::kLimit + 4 * 5 + 3);

    // The program reads at last: every byte kept arrives, in order, and the
    // bound is free again.
    ASSERT_EQ(::fcntl(pair.secondary.get(), F_SETFL, O_NONBLOCK), 0);
    std::string got;
    ASSERT_TRUE(test::wait_until([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(pair.secondary.get(), buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        return got.size() >= expected.size();
    }));
    EXPECT_TRUE(got == expected) << got.size() << " bytes, " << expected.size() << " expected";
    EXPECT_EQ(replies_waiting(*session->replies), 0u);
    EXPECT_TRUE(queue_reply(*session->replies, da1));
}

}  // namespace
}  // namespace brisko
