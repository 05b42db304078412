// The reader loop and the listener, fed through a pipe so that every chunk
// boundary is the test's choice.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>

#include "pty/fd.h"
#include "session_support.h"

namespace {

using namespace session_test;
using Clock = std::chrono::steady_clock;

// A reader thread over a pipe, with a stand-in child that lives until the
// harness ends it.
struct Harness {
    std::shared_ptr<brisko::SessionShared> shared;
    // The only write end of the pipe: resetting it gives the reader end of file, and an empty one
    // marks the harness as finished.
    pty::Fd input;
    pty::Fd gui;
    Wakeups wake{-1};
    pid_t child = -1;

    explicit Harness(int cols = 40, int rows = 5) {
        // Forked first, so that it holds none of the descriptors below.
        child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test
            ::pause();
            ::_exit(0);
        }
        shared = brisko::make_session_shared(brisko::Config{}, cols, rows);
        int pipe_ends[2];
        int socket_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0 ||
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket_ends) != 0)
            throw std::runtime_error("harness");
        input = pty::Fd(pipe_ends[1]);
        gui = pty::Fd(socket_ends[1]);
        // pump() reads until read() has nothing more to give; on a blocking socket that last read
        // would hang the test.
        pty::set_nonblocking(gui.get());
        wake.fd = gui.get();
        // Ownership of the pipe's read end, the child and the other socket end moves into the
        // thread's context. Nobody can join a detached thread, so finish() waits for the 'q' byte
        // instead.
        std::thread(brisko::pty_reader_loop,
                    brisko::ReaderThreadContext{pty::Reader(pty::Fd(pipe_ends[0])), shared,
                                                pty::Child(child), pty::Fd(socket_ends[0])})
            .detach();
    }
    ~Harness() { finish(); }

    // Writes one chunk and waits until the reader has announced it.
    void feed(std::string_view bytes) {
        std::size_t seen = wake.bytes.size();
        write_raw(bytes);
        // A failed ASSERT leaves feed() only; the test that called it goes on.
        ASSERT_TRUE(wake.wait_for([&] { return wake.bytes.size() > seen; })) << "no 'x'";
    }
    // The write end blocks, so a text larger than the pipe's room goes out piece by piece while
    // the reader drains it.
    void write_raw(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(input.get(), bytes.data(), bytes.size());
            if (n <= 0) throw std::runtime_error("pipe write");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void finish() {
        // A test may call finish() itself before the destructor does; the second call ends here.
        if (!input) return;
        ::kill(child, SIGKILL);
        // With the child killed and the write end closed, the reader meets end of file and has no
        // running child left to wait for.
        input.reset();
        wake.wait_for([&] { return wake.ended(); });
    }
    std::string screen() { return screen_text(*shared); }
    std::optional<std::string> title() { return brisko::read_title(*shared->title); }
};

TEST(ReaderLoop, OutputIsParsedIntoTheScreen) {
    Harness h;
    // "\x1b[3;5H" moves to row 3, column 5, hence four blanks before the X; rows 4 and 5 stay
    // empty and give the last two line ends.
    h.feed("hello\r\n\x1b[1mworld\x1b[0m\r\n\x1b[3;5HX");
    EXPECT_EQ(h.screen(), "hello\nworld\n    X\n\n\n");
    h.finish();
    EXPECT_EQ(h.wake.bytes.back(), 'q');
}

TEST(ReaderLoop, KeepsTheLastNonEmptyTitle) {
    Harness h;
    const struct {
        const char* output;
        const char* title;  // kept afterwards; null for none
    } steps[] = {
        {"plain text", nullptr},
        {"\x1b]2;first\x07", "first"},
        {"\x1b]2;\x07", "first"},
        {"\x1b]0;second\x1b\\", "second"},
        {"\x1b]0;\x1b\\", "second"},
    };
    for (const auto& step : steps) {
        h.feed(step.output);
        EXPECT_EQ(h.title().value_or("<none>"), step.title ? step.title : "<none>")
            << testing::PrintToString(std::string(step.output));
    }
    // Resets and every other event leave the title alone.
    brisko::SessionListener listener(h.shared->title, h.shared->replies);
    // These events go straight into the listener from the test thread, over the same title slot
    // the reader used, so one that stored "other" would show up below.
    for (auto kind : {term::EventKind::ResetTitle, term::EventKind::Bell,
                      term::EventKind::ClipboardStore, term::EventKind::ColorRequest})
        brisko::listener_send_event(listener, term::Event{kind, "other", 0});
    EXPECT_EQ(h.title().value_or("<none>"), "second");
}

TEST(ReaderLoop, SequenceSplitAcrossReads) {
    const struct {
        const char* name;
        const char* first;
        const char* second;
        std::string screen;
        const char* title;
    } cases[] = {
        {"osc title", "\x1b]2;spl", "it\x07", "\n\n\n\n\n", "split"},
        {"cursor position", "\x1b[2;", "5HX", "\n    X\n\n\n\n", nullptr},
        {"utf-8 character", "a\xe2\x94", "\x82z", "a\xe2\x94\x82z\n\n\n\n\n", nullptr},
        {"escape alone", "\x1b", "[2JB", "B\n\n\n\n\n", nullptr},
    };
    for (const auto& c : cases) {
        Harness h;
        // Waiting for the first half's wake-up keeps the two writes from merging into one read. In
        // the UTF-8 row, E2 94 arrives without the 82 that completes U+2502.
        h.feed(c.first);
        h.feed(c.second);
        EXPECT_EQ(h.screen(), c.screen) << c.name;
        EXPECT_EQ(h.title().value_or("<none>"), c.title ? c.title : "<none>") << c.name;
    }
}

TEST(ReaderLoop, SynchronizedUpdateHeldThenApplied) {
    {
        SCOPED_TRACE("closing sequence");
        Harness h;
        auto opened = Clock::now();
        h.feed("before\r\n\x1b[?2026hHELD");
        // The held text is applied by itself once the time limit passes, so on a slow machine
        // "HELD" may rightly be visible already; the check runs only well inside that limit.
        if (Clock::now() - opened < std::chrono::milliseconds(100)) {
            EXPECT_EQ(h.screen().find("HELD"), std::string::npos) << "applied while open";
        }
        h.feed("\x1b[?2026l");
        EXPECT_EQ(h.screen(), "before\nHELD\n\n\n\n");
    }
    {
        SCOPED_TRACE("time limit with nothing more to read");
        Harness h;
        auto opened = Clock::now();
        h.feed("\x1b[?2026hLATE");
        std::size_t announced = h.wake.bytes.size();
        ASSERT_TRUE(h.wake.wait_for([&] { return h.screen().find("LATE") != std::string::npos; }, 3s));
        EXPECT_GE(Clock::now() - opened, std::chrono::milliseconds(140));
        EXPECT_GT(h.wake.bytes.size(), announced) << "the late apply is announced";
    }
    {
        SCOPED_TRACE("size limit");
        Harness h(80, 3);
        std::string big = "\x1b[?2026h";
        // 79 dots stay short of the 80 columns, so no row wraps, and with CR LF a row takes 81
        // bytes. 25,942 rows carry the text just past 2 MiB + 4096 bytes, and no closing sequence
        // follows.
        for (int line = 0; big.size() < 2 * 1024 * 1024 + 4096; ++line) big += std::string(79, '.') + "\r\n";
        big += "END";
        std::thread writer([&] { h.write_raw(big); });
        writer.join();
        EXPECT_TRUE(h.wake.wait_for([&] { return h.screen().find("END") != std::string::npos; }, 30s))
            << h.screen();
    }
}

TEST(ReaderLoop, QueryAnswersQueuedAndNothingElse) {
    Harness h;
    // CPR, DA1, DA2, DSR, DECRQM; then queries that must stay unanswered:
    // window size, title report, colour, clipboard read, and a bell.
    h.feed("\x1b[6n\x1b[c\x1b[>c\x1b[5n\x1b[?2004$p"
           "\x1b[18t\x1b[21t\x1b]11;?\x07\x1b]52;c;?\x07\x07");
    std::string replies = brisko::take_replies(*h.shared->replies);
    std::vector<std::string> answers;
    // Each answer starts with ESC, so the text is cut at the next ESC after the current one. For
    // the last answer `next` is npos and substr() runs to the end.
    for (std::size_t at = 0; at < replies.size();) {
        std::size_t next = replies.find('\x1b', at + 1);
        answers.push_back(replies.substr(at, next - at));
        at = next == std::string::npos ? replies.size() : next;
    }
    ASSERT_EQ(answers.size(), 5u) << testing::PrintToString(replies);
    EXPECT_EQ(answers[0], "\x1b[1;1R");
    EXPECT_EQ(answers[1].substr(0, 3), "\x1b[?");
    EXPECT_EQ(answers[1].back(), 'c');
    EXPECT_EQ(answers[2].substr(0, 3), "\x1b[>");
    EXPECT_EQ(answers[2].back(), 'c');
    EXPECT_EQ(answers[3], "\x1b[0n");
    EXPECT_EQ(answers[4].substr(0, 8), "\x1b[?2004;");
    EXPECT_EQ(answers[4].substr(answers[4].size() - 2), "$y");
    EXPECT_EQ(brisko::take_replies(*h.shared->replies), "");
    EXPECT_EQ(h.title(), std::nullopt);

    // A flood of queries nobody drains stays bounded.
    std::string flood;
    // Each answer would be the six bytes of "\x1b[1;1R", 120,000 in all. feed() returns at the
    // first wake-up, so it is finish() that has the whole flood parsed before the size is checked.
    for (int i = 0; i < 20000; ++i) flood += "\x1b[6n";
    h.feed(flood);
    h.finish();
    EXPECT_LE(brisko::take_replies(*h.shared->replies).size(), brisko::ReplyQueue::kLimit);
}

TEST(ReaderLoop, ReaderEndsWhenTheGuiEndIsGone) {
    Harness h;
    h.gui.reset();  // the pane was removed
    h.write_raw("output nobody will see");
    // The thread notices at its next 'x', waits for the child and lets go
    // of the session: ours becomes the only reference.
    ::kill(h.child, SIGKILL);
    auto deadline = Clock::now() + 10s;
    while (h.shared.use_count() > 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(h.shared.use_count(), 1);
    // An empty input makes the destructor's finish() return at once; it would otherwise signal a
    // child already waited for and listen on a closed socket.
    h.input.reset();
}

}  // namespace
