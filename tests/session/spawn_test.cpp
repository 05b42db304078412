// spawn_session with a real shell on a real pseudo-terminal, and the
// helpers that name and locate a session's shell.

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>

#include "session_support.h"
#include "term/parser.h"

namespace {

using namespace session_test;

// The wake-up end and the session are kept together because `wake` only borrows a descriptor
// number: it neither owns nor closes it, so it can be read only while `session` keeps that
// descriptor open.
struct Live {
    brisko::Session session;
    Wakeups wake;
};

Live start(brisko::Config config, std::optional<std::string> cwd = std::nullopt,
           std::size_t cols = 160, std::size_t rows = 40) {
    brisko::Session session = brisko::spawn_session(config, cols, rows, std::move(cwd));
    // The number is taken before the move. The braces below are evaluated left to right, so
    // `session` has already been moved from when `Wakeups` is built.
    int fd = session.wakeup_fd->get();
    return Live{std::move(session), Wakeups{fd}};
}

brisko::Config shell_config(const char* shell = "/bin/sh") {
    brisko::Config config;
    config.shell = shell;
    return config;
}

// The bytes go out exactly as given, so a command needs its own "\n" to run, and a control
// character such as "\x04" can be sent the same way.
void type(Live& live, std::string_view text) { brisko::write_to_shell(*live.session.session, text); }

// A whole line, or one behind the shell's prompt ("# ", "$ "): typed input
// is echoed before the shell gets to print its prompt.
bool screen_has_line(Live& live, const std::string& line) {
    // screen_text ends each row with "\n" but puts nothing before the first, so the added "\n"
    // lets row one match too. With both ends anchored, "0" matches the rows "0" and "$ 0" but not
    // "10".
    std::string screen = "\n" + screen_text(*live.session.session);
    for (const char* before : {"\n", "\n# ", "\n$ "})
        if (screen.find(before + line + "\n") != std::string::npos) return true;
    return false;
}

// The listing also contains the descriptor the iteration itself holds, which takes the lowest free
// number. With 0 to 2 open, the first snapshot is {0,1,2,3}. If 3 then leaks, the next iteration
// gets 4, and that 4 is what shows up as new. Without a leak the iteration's number is already in
// `before`.
std::set<std::string> open_descriptors() {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        out.insert(entry.path().filename().string());
    return out;
}

// Reader threads of earlier tests may close theirs meanwhile, so only new
// descriptors count.
std::set<std::string> new_descriptors(const std::set<std::string>& before) {
    std::set<std::string> out;
    for (const auto& fd : open_descriptors())
        if (!before.count(fd)) out.insert(fd);
    return out;
}

// waitpid gives 0 for a child still running and its pid for one that has exited, so -1 with ECHILD
// means there is none of either kind. This covers the whole test process, including children
// started by earlier tests.
bool no_children_left() {
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(SessionSpawn, ShellEnvironmentDirectoryAndPid) {
    // The directories are compared as text, so links in the temporary path are resolved first. As
    // HOME, this path is also the expected fallback when the requested directory is missing or not
    // given.
    auto home = std::filesystem::canonical(std::filesystem::temp_directory_path()).string();
    ScopedEnv home_env("HOME", home.c_str());
    ScopedEnv term_env("TERM", "dumb");
    // This value differs from the configured /bin/sh on purpose: an inherited SHELL has to reach
    // the child unchanged, while the inherited TERM is replaced.
    ScopedEnv shell_env("SHELL", "/bin/inherited-shell");
    const struct {
        const char* name;
        std::optional<std::string> cwd;
        std::string expected_dir;
    } cases[] = {
        {"existing cwd", "/usr", "/usr"},
        {"missing cwd", "/no/such/directory", home},
        {"no cwd", std::nullopt, home},
    };
    for (const auto& c : cases) {
        Live live = start(shell_config(), c.cwd);
        ASSERT_NE(live.session.pid, 0u);
        // The directory has to be looked up before `exit` is typed, while the process still
        // exists.
        EXPECT_EQ(brisko::cwd_of_pid(live.session.pid).value_or("<none>"), c.expected_dir) << c.name;
        // `$$` expands to the shell's own pid, which ties the output to session.pid. `ls -l` shows
        // what each descriptor points to, and grep prints a count of 0 when no socket or ptmx is
        // among them. `stty size` prints rows before columns, so the 160 by 40 default of start()
        // reads "40 160".
        type(live, "echo \"[$TERM][$SHELL][$$]\"; pwd; ls -l /proc/$$/fd | grep -c -e socket: -e ptmx; "
                   "stty size; exit\n");
        ASSERT_TRUE(live.wake.wait_for([&] { return live.wake.ended(); })) << c.name;
        std::string pid = std::to_string(live.session.pid);
        EXPECT_TRUE(screen_has_line(live, "[xterm-256color][/bin/inherited-shell][" + pid + "]"))
            << c.name << "\n" << screen_text(*live.session.session);
        EXPECT_TRUE(screen_has_line(live, c.expected_dir)) << c.name;
        EXPECT_TRUE(screen_has_line(live, "0")) << c.name << ": our sockets or master leaked";
        EXPECT_TRUE(screen_has_line(live, "40 160")) << c.name << ": pty size";
    }
}

// The shell's terminal is told the pane's pixels too, so that the pane's
// first resize to the same size changes nothing and signals nothing.
TEST(SessionSpawn, PseudoTerminalStartsWithCellsAndPixels) {
    for (const brisko::PixelSize pixels : {brisko::PixelSize{803, 402}, brisko::PixelSize{}}) {
        brisko::Session session =
            brisko::spawn_session(shell_config(), 100, 25, std::nullopt, pixels);
        winsize ws{};
        {
            // The lock covers just the query and is released before the wait for 'q' below. The
            // value is tested first because it may be empty.
            std::lock_guard<std::mutex> lock(session.session->master.mutex);
            ASSERT_TRUE(session.session->master.value);
            ASSERT_EQ(::ioctl(session.session->master.value->fd(), TIOCGWINSZ, &ws), 0);
        }
        EXPECT_EQ(ws.ws_row, 25);
        EXPECT_EQ(ws.ws_col, 100);
        EXPECT_EQ(ws.ws_xpixel, pixels.width);
        EXPECT_EQ(ws.ws_ypixel, pixels.height);
        ::kill(static_cast<pid_t>(session.pid), SIGKILL);
        // This shell was never told to exit, so it is killed, and waiting for 'q' makes sure it
        // has ended before the next round.
        Wakeups wake{session.wakeup_fd->get()};
        ASSERT_TRUE(wake.wait_for([&] { return wake.ended(); }));
    }
}

TEST(SessionSpawn, AddsShellVariableOnlyWhenAbsent) {
    ScopedEnv shell_env("SHELL", nullptr);
    Live live = start(shell_config());
    type(live, "echo \"<$SHELL>\"; exit\n");
    ASSERT_TRUE(live.wake.wait_for([&] { return live.wake.ended(); }));
    std::string screen = screen_text(*live.session.session);
    auto at = screen.find("</");  // the typed line shows "<$SHELL>"
    ASSERT_NE(at, std::string::npos) << screen;
    // For "</bin/bash>" the 9 characters between the brackets are cut out. If the closing bracket
    // were not found, substr would run to the end of the screen text and the access check would
    // fail on it.
    std::string shell = screen.substr(at + 1, screen.find(">\n", at) - at - 1);
    EXPECT_EQ(::access(shell.c_str(), X_OK), 0) << "'" << shell << "'";
}

TEST(SessionSpawn, FailuresCarryTheStepMessageAndLeakNothing) {
    // An empty string set in the config still counts as a choice: it has to fail even though SHELL
    // names a usable shell, rather than fall back to it.
    const struct {
        const char* name;
        std::optional<std::string> configured;
        const char* shell_env;
    } cases[] = {
        {"empty SHELL", std::nullopt, ""},
        {"configured empty", std::string(""), "/bin/sh"},
        {"configured missing", std::string("/no/such/shell"), "/bin/sh"},
        {"missing on search path", std::string("no-such-shell-brisko"), "/bin/sh"},
    };
    for (const auto& c : cases) {
        ScopedEnv shell_env("SHELL", c.shell_env);
        brisko::Config config;
        config.shell = c.configured;
        auto before = open_descriptors();
        try {
            brisko::spawn_session(config, 80, 24, "/tmp");
            ADD_FAILURE() << c.name << ": spawned";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "spawn shell failed: No such file or directory") << c.name;
        }
        // The exception has unwound everything spawn_session held by now, so a descriptor that is
        // new at this point has outlived the failed call. The next check does the same for a
        // forked child that was not reaped.
        EXPECT_EQ(new_descriptors(before).size(), 0u) << c.name;
        EXPECT_TRUE(no_children_left()) << c.name;
    }
}

TEST(SessionSpawn, TerminalSettingsFromTheConfig) {
    const struct {
        brisko::CursorShape shape;
        term::CursorShape expected;
    } shapes[] = {
        {brisko::CursorShape::block, term::CursorShape::Block},
        {brisko::CursorShape::beam, term::CursorShape::Beam},
        {brisko::CursorShape::underline, term::CursorShape::Underline},
    };
    for (const auto& row : shapes) {
        brisko::Config config;
        config.cursor_shape = row.shape;
        config.scrollback = 1234;
        term::Config got = brisko::terminal_config(config);
        EXPECT_EQ(got.cursor_shape, row.expected) << brisko::cursor_shape_name(row.shape);
        EXPECT_EQ(got.scrollback, 1234u);
        EXPECT_FALSE(got.cursor_blinking);
        EXPECT_TRUE(got.osc52_copy);
        EXPECT_FALSE(got.osc52_read);
        EXPECT_FALSE(got.keyboard_enhancement);
        EXPECT_EQ(got.semantic_separators, U",\u2502`|:\"' ()[]{}<>\t");
        // The size is counted in code points: U+2502 is one char32_t here, though it takes three
        // bytes in UTF-8.
        EXPECT_EQ(got.semantic_separators.size(), 17u);

        // A program that sets a shape and resets it on exit leaves the
        // configured one.
        auto shared = brisko::make_session_shared(config, 10, 2);
        // The guard is declared after `shared`, so it is destroyed first and the lock is released
        // while the session state still exists. The parser works on the locked terminal directly,
        // with no shell involved.
        auto term = shared->terminal.lock();
        term::Parser parser;
        // Two different shapes are tried because one alone proves nothing for its own row: 5
        // selects a beam, so with a beam configured a reset that did nothing would go unnoticed.
        // The second pair uses 4, an underline, and also covers a reset with its parameter left
        // out.
        parser.advance(*term, "\x1b[5 q\x1b[0 q");
        EXPECT_EQ(term->cursor_shape(), row.expected) << brisko::cursor_shape_name(row.shape);
        parser.advance(*term, "\x1b[4 q\x1b[ q");
        EXPECT_EQ(term->cursor_shape(), row.expected) << brisko::cursor_shape_name(row.shape);
    }
    // Sizes reach the terminal state; none is ever 0.
    const struct {
        std::size_t cols, rows;
        int expected_cols, expected_rows;
    } sizes[] = {{80, 24, 80, 24}, {0, 0, 1, 1}};
    for (const auto& row : sizes) {
        auto shared = brisko::make_session_shared(brisko::Config{}, row.cols, row.rows);
        auto term = shared->terminal.lock();
        EXPECT_EQ(term->columns(), row.expected_cols) << row.cols << "x" << row.rows;
        EXPECT_EQ(term->screen_lines(), row.expected_rows) << row.cols << "x" << row.rows;
    }
}

TEST(SessionSpawn, ShellChoiceAndBaseName) {
    // A configured shell wins over SHELL and is taken as one string, so "fish -l" is not split
    // into program and argument. The base name is what follows the last slash, which leaves
    // nothing for "/opt/shells/". An empty SHELL is kept as empty, while an unset one or one that
    // is not valid UTF-8 gives /bin/bash.
    const struct {
        std::optional<std::string> configured;
        const char* shell_env;
        const char* shell;
        const char* base;
    } cases[] = {
        {"/bin/zsh", "/usr/bin/fish", "/bin/zsh", "zsh"},
        {"zsh", nullptr, "zsh", "zsh"},
        {"/opt/shells/", nullptr, "/opt/shells/", ""},
        {"fish -l", nullptr, "fish -l", "fish -l"},
        {std::nullopt, "/usr/bin/fish", "/usr/bin/fish", "fish"},
        {std::nullopt, "", "", ""},
        {std::nullopt, nullptr, "/bin/bash", "bash"},
        {std::nullopt, "/bin/\xff", "/bin/bash", "bash"},
    };
    for (const auto& c : cases) {
        ScopedEnv shell_env("SHELL", c.shell_env);
        brisko::Config config;
        config.shell = c.configured;
        std::string row = c.configured.value_or("<none>") + " / " + (c.shell_env ? c.shell_env : "<unset>");
        EXPECT_EQ(brisko::choose_shell(config), c.shell) << row;
        EXPECT_EQ(brisko::shell_base_name(config), c.base) << row;
    }
}

TEST(SessionSpawn, CwdOfPid) {
    EXPECT_EQ(brisko::cwd_of_pid(0), std::nullopt);

    pid_t gone = ::fork();
    // _exit skips the exit handlers and buffered output the child inherited from the test program.
    // The parent then reaps it before asking, since an unreaped child would still have its /proc
    // entry.
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    EXPECT_EQ(brisko::cwd_of_pid(static_cast<std::uint32_t>(gone)), std::nullopt);

    auto original = std::filesystem::current_path();
    auto base = std::filesystem::canonical(std::filesystem::temp_directory_path()).string();
    // Directory names may hold any bytes, but the result has to be valid UTF-8: the lone \xff
    // becomes U+FFFD (EF BF BD), while the complete sequence e2 94 82 passes through unchanged.
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"brisko-plain", "brisko-plain"},
        {"brisko-\xff-x", "brisko-\xEF\xBF\xBD-x"},
        {"brisko-\xe2\x82-cut", "brisko-\xEF\xBF\xBD-cut"},  // one replacement per broken sequence
        {"brisko-\xe2\x94\x82-ok", "brisko-\xe2\x94\x82-ok"},
    };
    for (const auto& c : cases) {
        std::string dir = base + "/" + c.name;
        ::mkdir(dir.c_str(), 0700);
        // The working directory belongs to the whole process. It is restored right after the
        // lookup, before the directory is removed and before the result is checked, so a failed
        // expectation cannot affect later cases.
        ASSERT_EQ(::chdir(dir.c_str()), 0);
        auto got = brisko::cwd_of_pid(static_cast<std::uint32_t>(::getpid()));
        std::filesystem::current_path(original);
        ::rmdir(dir.c_str());
        EXPECT_EQ(got.value_or("<none>"), base + "/" + c.expected) << testing::PrintToString(c.name);
    }
}

TEST(SessionSpawn, QueryAnswersReachTheShell) {
    Live live = start(shell_config());
    auto& shared = *live.session.session;
    // The shell asks for the device status with ESC[5n and is due the four bytes ESC[0n, shown by
    // od as 1b 5b 30 6e. The answer has no newline, so -icanon is needed for head to receive it,
    // and -echo keeps it from being printed by the terminal itself.
    type(live, "stty -echo -icanon min 1; printf '\\033[5n'; head -c 4 | od -An -tx1; exit\n");
    // The GUI side's share: write queued answers on every wake-up.
    ASSERT_TRUE(live.wake.wait_for([&] {
        // wait_for calls this before its first pump and again after each one, including pumps that
        // time out, so a queued answer does not depend on catching one particular wake-up.
        brisko::write_queued_replies(shared);
        return live.wake.ended();
    }));
    EXPECT_TRUE(screen_has_line(live, " 1b 5b 30 6e")) << screen_text(shared);
}

// The inputs compute their number, so the echo of the typed line shows "$((6*7))" and a line with
// "42" can only be real output. The background job ignores HUP to survive the shell's exit and
// print its line a second later.
TEST(SessionSpawn, ShellEndsWithQThenEndOfStream) {
    const struct {
        const char* name;
        const char* input;
        const char* last_output;
    } cases[] = {
        {"exit", "echo bye-$((6*7)); exit\n", "bye-42"},
        // The job keeps the terminal open after the shell has gone: 'q' waits for it.
        {"background job", "(trap '' HUP; sleep 1; echo late-$((6*7))) & exit\n", "late-42"},
    };
    for (const auto& c : cases) {
        Live live = start(shell_config());
        type(live, c.input);
        ASSERT_TRUE(live.wake.wait_for([&] { return live.wake.ended(); })) << c.name;
        EXPECT_TRUE(screen_has_line(live, c.last_output)) << c.name << " at 'q':\n"
                                                          << screen_text(*live.session.session);
        // Reading on to the end of the stream catches any byte sent after 'q'. The first byte
        // other than 'x' must then also be the last, as in "xxxq".
        EXPECT_TRUE(live.wake.wait_for([&] { return live.wake.closed; })) << c.name;
        EXPECT_EQ(live.wake.bytes.find_first_not_of('x'), live.wake.bytes.size() - 1) << c.name;
        EXPECT_EQ(live.wake.bytes.back(), 'q') << c.name;
    }
}

// A signal handler may write this type, and it sits at namespace scope because the handler is a
// lambda without captures. It is only compared with 0, not used as an exact count.
volatile std::sig_atomic_t stray_signals = 0;

TEST(SessionSpawn, StraySignalsDoNotEndTheSession) {
    struct sigaction action{}, previous{};
    action.sa_handler = [](int) { stray_signals = stray_signals + 1; };
    sigemptyset(&action.sa_mask);  // no SA_RESTART: reads would fail with EINTR
    ::sigaction(SIGUSR1, &action, &previous);

    Live live = start(shell_config());
    type(live, "echo ready-$((1+1))\n");
    // Seeing this output first shows that the shell is running and its output is being read before
    // the signals start.
    ASSERT_TRUE(live.wake.wait_for([&] { return screen_has_line(live, "ready-2"); }));
    for (int round = 0; round < 20; ++round) {
        // A signal sent to the process would be handled by just one of its threads. Listing the
        // tasks and using tgkill aims one at each thread, whichever of them is reading for the
        // session. The short sleep between rounds gives them time to block again.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            pid_t tid = std::stoi(task.path().filename().string());
            ::syscall(SYS_tgkill, ::getpid(), tid, SIGUSR1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    type(live, "echo alive-$((2+2)); exit\n");
    ASSERT_TRUE(live.wake.wait_for([&] { return live.wake.ended(); }));
    EXPECT_TRUE(screen_has_line(live, "alive-4")) << screen_text(*live.session.session);
    EXPECT_GT(stray_signals, 0);
    ::sigaction(SIGUSR1, &previous, nullptr);
}

// A paste larger than every buffer on the way, into a program that echoes
// it, while the GUI end is drained only now and then: the writer must finish.
TEST(SessionSpawn, LargePasteIntoCatCompletesWhileWakeupsPileUp) {
    Live live = start(shell_config("cat"), std::nullopt, 120, 30);
    auto shared = live.session.session;
    std::string paste;
    // This makes about 2,700 lines of under 100 characters, so none wraps at 120 columns. The
    // changing number and letter tell the lines apart in a failure message.
    for (int line = 0; paste.size() < 256 * 1024; ++line)
        paste += "paste line " + std::to_string(line) + " " + std::string(80, 'a' + line % 26) + "\n";
    paste += "END-OF-PASTE\n";

    std::atomic<bool> written{false};
    std::thread writer([&] {
        brisko::write_to_shell(*shared, paste);
        written = true;
    });
    // One byte a second: a reader that blocked on a full socket would need
    // minutes for what the paste makes it announce.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int tick = 0; !written && std::chrono::steady_clock::now() < deadline; ++tick) {
        char byte;
        // With 10 ms per tick, this reads at ticks 99, 199 and so on, which is at most about 20
        // bytes before the deadline.
        if (tick % 100 == 99) (void)!::read(live.wake.fd, &byte, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The result is copied before the kill, because a writer released by it sets `written` as well
    // and a stall would then look like success. The join has to come before the assertion:
    // ASSERT_TRUE returns on failure, and destroying a joinable thread ends the program.
    bool finished = written;
    if (!finished) ::kill(static_cast<pid_t>(live.session.pid), SIGKILL);  // unblock the writer
    writer.join();
    ASSERT_TRUE(finished) << "paste stalled";

    // The line discipline drops echoes it has no room for, so only cat's own
    // copy of the last line is certain.
    ASSERT_TRUE(live.wake.wait_for([&] {
        return screen_text(*shared).find("END-OF-PASTE\n") != std::string::npos;
    })) << screen_text(*shared);
    // The paste ended with a newline, so this end-of-file character arrives on an empty line: cat
    // reads zero bytes and exits.
    type(live, "\x04");
    EXPECT_TRUE(live.wake.wait_for([&] { return live.wake.ended(); }));
}

}  // namespace
