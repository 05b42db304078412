// The pseudo-terminal layer against a real pair and real programs.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "pty/pty.h"
#include "pty/spawn.h"

namespace {

using namespace std::chrono_literals;

// Everything the program wrote until the terminal closed, without the
// carriage returns the line discipline adds.
std::string read_until_closed(pty::Reader& reader, std::chrono::milliseconds limit = 10s) {
    std::string out;
    // The limit keeps a program that never closes the terminal from hanging the test: what has
    // arrived by then is returned, and the caller's comparison of the output fails instead.
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint8_t buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{reader.fd(), POLLIN, 0};
        // Waking every 100 ms lets the loop look at the deadline again; a timeout and an
        // interrupted poll both just go round. A hangup is reported although only POLLIN is asked
        // for, so a closed terminal still reaches the read below.
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = reader.read(buffer);
        // Linux ends a master whose last secondary holder is gone with an error, not with a plain
        // zero, so both count as the end.
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != '\r') out.push_back(static_cast<char>(buffer[i]));
    }
    return out;
}

struct ProgramRun {
    std::string output;
    // A wait status as waitpid gives it, to be read with WIFEXITED and WEXITSTATUS; -1 until the
    // child has been reaped.
    int status = -1;
};

// Starts the command on a fresh 30x100 pair, keeps no secondary descriptor,
// collects the output and reaps the child.
ProgramRun run_on_pty(const pty::Command& command) {
    pty::Pair pair = pty::open_pair(pty::Size{30, 100, 0, 0});
    pty::Child child = pty::spawn(command, pair.secondary);
    // While this process holds a secondary descriptor the master sees no hangup, and the read
    // below would last until its time limit.
    pair.secondary.reset();
    pty::Reader reader = pair.master.clone_reader();
    ProgramRun run;
    // Output is drained before the wait: a child that writes more than the terminal buffers would
    // block, and waiting first would then never return.
    run.output = read_until_closed(reader);
    run.status = child.wait();
    return run;
}

pty::Command shell_script(std::string script) {
    // The arguments leave out the program's own name. The two empty members are the environment
    // additions and the working directory, which tests fill in afterwards.
    return pty::Command{"/bin/sh", {"-c", std::move(script)}, {}, std::nullopt};
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// With WNOHANG, waitpid returns 0 for a child still running and a pid for a zombie, so only -1
// with ECHILD means there is none. It asks about every child of the process, so a child left
// unreaped by an earlier test would show here too.
bool no_children_left() {
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Changes one environment variable for a scope; a null value removes it. The destructor puts back
// the old value, or the absence of one. Guards on the same name may nest, since they are undone in
// reverse order. The name is kept as a pointer and must outlive the guard.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PtyEnvironment, AdditionsReplaceAndShellIsAddedOnlyWhenAbsent) {
    struct Case {
        const char* name;
        std::vector<std::string> base;
        std::vector<std::pair<std::string, std::string>> additions;
        std::vector<std::string> expected_present;
        std::vector<std::string> expected_absent;
    };
    // In the last case TERMINAL begins with TERM and SHELLY with SHELL: a comparison that ignored
    // where the name ends would drop or replace the wrong entries.
    const Case cases[] = {
        {"term replaces inherited", {"TERM=dumb", "SHELL=/bin/zsh", "A=1"},
         {{"TERM", "xterm-256color"}}, {"TERM=xterm-256color", "SHELL=/bin/zsh", "A=1"},
         {"TERM=dumb"}},
        {"term added", {"SHELL=/bin/fish"}, {{"TERM", "xterm-256color"}},
         {"TERM=xterm-256color", "SHELL=/bin/fish"}, {}},
        {"empty shell counts as present", {"SHELL="}, {}, {"SHELL="}, {}},
        {"name prefix is not a match", {"TERMINAL=x", "SHELLY=y", "SHELL=/bin/sh"},
         {{"TERM", "t"}}, {"TERMINAL=x", "SHELLY=y", "TERM=t"}, {}},
    };
    for (const auto& c : cases) {
        auto env = pty::child_environment(c.base, c.additions);
        std::set<std::string> got(env.begin(), env.end());
        for (const auto& want : c.expected_present) EXPECT_TRUE(got.count(want)) << c.name << ": " << want;
        for (const auto& unwanted : c.expected_absent) EXPECT_FALSE(got.count(unwanted)) << c.name << ": " << unwanted;
        // The set folds equal entries into one, so the sizes agree only if no entry occurs twice.
        EXPECT_EQ(env.size(), got.size()) << c.name << ": duplicate entries";
    }

    // Without SHELL one is added: an executable login shell, else /bin/sh.
    auto env = pty::child_environment({"A=1"}, {});
    int shells = 0;
    for (const auto& entry : env) {
        // Position 0 is the only one tried, so the name must start the entry; the path then begins
        // after the six characters of "SHELL=".
        if (entry.rfind("SHELL=", 0) != 0) continue;
        ++shells;
        std::string path = entry.substr(6);
        EXPECT_EQ(::access(path.c_str(), X_OK), 0) << path;
    }
    EXPECT_EQ(shells, 1);
}

TEST(PtyEnvironment, ChildSeesTermAndInheritedShell) {
    // The parent gets values unlike the expected ones: TERM must come from the command's
    // additions, while SHELL must pass through even though it names no real program.
    ScopedEnv term("TERM", "vt100");
    ScopedEnv shell("SHELL", "/bin/inherited");
    auto command = shell_script("echo \"[$TERM][$SHELL]\"");
    command.env = {{"TERM", "xterm-256color"}};
    EXPECT_EQ(run_on_pty(command).output, "[xterm-256color][/bin/inherited]\n");

    ScopedEnv unset_shell("SHELL", nullptr);
    ProgramRun run = run_on_pty(shell_script("echo \"[$SHELL]\""));
    EXPECT_NE(run.output, "[]\n");
}

TEST(PtyWorkingDirectory, GivenDirectoryElseHome) {
    // The path is made canonical because the child's pwd may print the directory with symbolic
    // links resolved, and the strings are compared exactly.
    auto temp = std::filesystem::canonical(std::filesystem::temp_directory_path()).string();
    ScopedEnv home("HOME", temp.c_str());
    struct Case {
        const char* name;
        std::optional<std::string> cwd;
        std::string expected;
    };
    const Case cases[] = {
        {"existing directory", "/usr", "/usr"},
        {"missing directory", "/no/such/dir", temp},
        {"a file", "/etc/passwd", temp},
        {"none", std::nullopt, temp},
        {"empty", "", temp},
    };
    for (const auto& c : cases) {
        // The choice is checked twice, as the function's answer and as the directory a real child
        // reports, so a right answer that spawn failed to apply would still be caught.
        EXPECT_EQ(pty::choose_working_directory(c.cwd), c.expected) << c.name;
        auto command = shell_script("pwd");
        command.cwd = c.cwd;
        EXPECT_EQ(run_on_pty(command).output, c.expected + "\n") << c.name;
    }
    ScopedEnv empty_home("HOME", "");
    EXPECT_FALSE(pty::choose_working_directory(std::nullopt).empty());
}

// A directory without search permission cannot be entered: the shell starts
// at home rather than wherever this process happens to be. Root enters any
// directory, so the check runs in a child as nobody then.
TEST(PtyWorkingDirectory, ADirectoryThatCannotBeEnteredGivesHome) {
    const auto locked = std::filesystem::temp_directory_path() /
                        ("brisko-locked-" + std::to_string(::getpid()));
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0);
    // Giving up root cannot be undone, so it happens in a forked child and the remaining tests
    // keep their rights. The child leaves through _exit, which runs none of the test program's
    // exit handlers.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The group goes first, since after setuid the process may no longer change it. Exit code
        // 2 tells a failed switch of user from a wrong directory, which gives 1.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        ::setenv("HOME", "/", 1);
        ::_exit(pty::choose_working_directory(locked.string()) == "/" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Removed before the status is judged, so a failed check leaves no directory behind. Deleting
    // an empty directory needs rights on its parent, not on itself.
    std::filesystem::remove(locked);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PtySpawn, ChildLeadsNewSessionWithPtyAsControllingTerminal) {
    pty::Pair pair = pty::open_pair(pty::Size{30, 100, 0, 0});
    // The device number is taken while the secondary is still open here; it is compared below with
    // the terminal the kernel names for the child.
    struct stat st{};
    ASSERT_EQ(::fstat(pair.secondary.get(), &st), 0);
    pty::Child child = pty::spawn(shell_script("cat /proc/$$/stat; echo \"$$\"; stty size"), pair.secondary);
    pair.secondary.reset();
    pty::Reader reader = pair.master.clone_reader();
    std::string out = read_until_closed(reader);
    child.wait();

    // pid (comm) state ppid pgrp session tty_nr tpgid ...
    auto after_comm = out.substr(out.find(')') + 2);
    // The words start at the state, so index 2 is the process group, 3 the session, 4 the terminal
    // and 5 the foreground group.
    auto fields = words_of(after_comm);
    // Behind the first newline come the shell's pid and the two numbers from stty, three words in
    // all.
    auto lines = words_of(out.substr(out.find('\n') + 1));
    ASSERT_GE(fields.size(), 6u) << out;
    ASSERT_EQ(lines.size(), 3u) << out;
    std::string pid = std::to_string(*child.process_id());
    EXPECT_EQ(lines[0], pid);
    EXPECT_EQ(fields[2], pid) << "process group";
    EXPECT_EQ(fields[3], pid) << "session";
    // Both sides encode major and minor number alike: for major 136 and minor 3 each is 136 * 256
    // + 3 = 34819.
    EXPECT_EQ(fields[4], std::to_string(st.st_rdev)) << "controlling terminal";
    EXPECT_EQ(fields[5], pid) << "foreground group";
    EXPECT_EQ(lines[1] + " " + lines[2], "30 100") << "size given at open";
}

TEST(PtySpawn, EmptySignalMaskDefaultDispositionsNoInheritedDescriptors) {
    // Dirty the parent the way a GUI process might.
    sigset_t blocked, previous;
    // A blocked mask and ignored signals both survive exec, unlike handlers, so the child has
    // clean ones only if spawn resets them.
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    struct sigaction ignore{}, old_actions[4];
    ignore.sa_handler = SIG_IGN;
    const int ignored[] = {SIGPIPE, SIGHUP, SIGINT, SIGQUIT};
    for (int i = 0; i < 4; ++i) ::sigaction(ignored[i], &ignore, &old_actions[i]);
    int leaked_file = ::open("/etc/passwd", O_RDONLY);  // no close-on-exec
    int leaked_pipe[2];
    ASSERT_EQ(::pipe(leaked_pipe), 0);

    ProgramRun status = run_on_pty(pty::Command{"cat", {"/proc/self/status"}, {}, std::nullopt});
    ProgramRun fds = run_on_pty(pty::Command{"ls", {"/proc/self/fd"}, {}, std::nullopt});

    ::close(leaked_file);
    ::close(leaked_pipe[0]);
    ::close(leaked_pipe[1]);
    // The parent's signal state is restored before any of the checks on the output, so their
    // outcome cannot affect later tests.
    for (int i = 0; i < 4; ++i) ::sigaction(ignored[i], &old_actions[i], nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    auto field = [&](const std::string& name) {
        auto at = status.output.find("\n" + name + ":");
        if (at == std::string::npos) return std::string("missing");
        // Skips the newline, the name and the colon: 8 characters for SigBlk. The next 40 hold the
        // tab and the 16 hex digits, and the first word of them is the mask.
        return words_of(status.output.substr(at + name.size() + 2, 40)).at(0);
    };
    EXPECT_EQ(field("SigBlk"), "0000000000000000");
    EXPECT_EQ(field("SigIgn"), "0000000000000000");

    // ls itself holds one descriptor for the directory it lists.
    auto listed = words_of(fds.output);
    std::set<std::string> got(listed.begin(), listed.end());
    EXPECT_TRUE(got.count("0") && got.count("1") && got.count("2")) << fds.output;
    EXPECT_LE(got.size(), 4u) << fds.output;
    // Number 3 proves nothing, as ls may have opened its own directory there; for that one only
    // the bound of four descriptors above counts.
    for (int fd : {leaked_file, leaked_pipe[0], leaked_pipe[1]})
        if (fd > 3) {
            EXPECT_FALSE(got.count(std::to_string(fd))) << "inherited " << fd;
        }
}

TEST(PtySpawn, FailedExecThrowsItsReasonAndLeavesNoZombie) {
    auto dir = std::filesystem::temp_directory_path().string();
    struct Case {
        const char* name;
        std::string program;
        std::errc expected;
    };
    const Case cases[] = {
        {"empty program", "", std::errc::no_such_file_or_directory},
        {"missing path", "/no/such/shell", std::errc::no_such_file_or_directory},
        {"not on search path", "no-such-shell-brisko", std::errc::no_such_file_or_directory},
        {"a directory", dir, std::errc::permission_denied},
    };
    for (const auto& c : cases) {
        pty::Pair pair = pty::open_pair(pty::Size{});
        try {
            pty::spawn(pty::Command{c.program, {}, {}, std::nullopt}, pair.secondary);
            ADD_FAILURE() << c.name << ": spawned";
        } catch (const std::system_error& e) {
            // Equal error codes need equal categories as well as values, so the exception must
            // carry the generic category.
            EXPECT_EQ(e.code(), std::make_error_code(c.expected)) << c.name;
            // The text must be the bare reason: a system_error built with an extra message would
            // put that in front of it.
            EXPECT_EQ(std::string(e.what()), std::make_error_code(c.expected).message()) << c.name;
        }
        EXPECT_TRUE(no_children_left()) << c.name;
    }
}

TEST(PtySpawn, SearchPathCandidates) {
    struct Case {
        std::string_view program;
        std::string_view path;
        std::vector<std::string> expected;
    };
    // A name with a slash is taken as it stands. An empty part of the path means the current
    // directory, also after a trailing colon, so "/a::/b:" gives four candidates.
    const Case cases[] = {
        {"", "/bin", {}},
        {"/bin/zsh", "/usr/bin", {"/bin/zsh"}},
        {"bin/zsh", "/usr/bin", {"bin/zsh"}},
        {"zsh", "/usr/bin:/bin", {"/usr/bin/zsh", "/bin/zsh"}},
        {"zsh", "/a::/b:", {"/a/zsh", "./zsh", "/b/zsh", "./zsh"}},
        {"fish -l", "/x", {"/x/fish -l"}},  // never split into words
    };
    for (const auto& c : cases)
        EXPECT_EQ(pty::exec_candidates(c.program, c.path), c.expected) << c.program << " in " << c.path;
}

TEST(PtyHandles, ReleasingChildNeitherWaitsNorSignals) {
    pty::Pair pair = pty::open_pair(pty::Size{});
    pid_t pid = 0;
    {
        pty::Child child = pty::spawn(shell_script("read line; echo \"got $line\""), pair.secondary);
        pid = static_cast<pid_t>(*child.process_id());
    }
    pair.secondary.reset();
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie would pass as
    // well, so the waitpid after it, returning 0, shows that the child has not ended.
    EXPECT_EQ(::kill(pid, 0), 0) << "still running";
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "not reaped";
    pty::Writer writer = pair.master.take_writer();
    // The terminal hands over input by lines, so the newline is what lets the shell's read finish.
    ASSERT_TRUE(writer.write_all("hello\n"));
    pty::Reader reader = pair.master.clone_reader();
    EXPECT_NE(read_until_closed(reader).find("got hello"), std::string::npos);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PtyHandles, ReleasingWriterEndsInputWithNewlineAndEof) {
    pty::Pair pair = pty::open_pair(pty::Size{});
    // cat reads "partial" and then, at the added newline, the line; the end-of-file
    // character then ends its input and it exits on its own.
    pty::Child child = pty::spawn(pty::Command{"/bin/cat", {}, {}, std::nullopt}, pair.secondary);
    pair.secondary.reset();
    pty::Reader reader = pair.master.clone_reader();
    {
        // The writer's scope ends the input. The newline has to come before the end-of-file
        // character, which in the middle of a line would only pass on the pending text and not end
        // cat's input.
        pty::Writer writer = pair.master.take_writer();
        EXPECT_THROW(pair.master.take_writer(), std::system_error) << "only one writer";
        // The refused second take must leave the first writer working.
        ASSERT_TRUE(writer.write_all("partial"));
    }
    std::string out = read_until_closed(reader);
    int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out, "partial\npartial\n");  // the echo, then cat's copy

    // A default-made writer has no terminal behind it: it reports success and drops what it is
    // given.
    pty::Writer placeholder;
    EXPECT_TRUE(placeholder.discards());
    EXPECT_TRUE(placeholder.write_all("dropped"));
}

TEST(PtyHandles, ResizeReachesTheTerminal) {
    pty::Pair pair = pty::open_pair(pty::Size{10, 20, 0, 0});
    pair.master.resize(pty::Size{40, 132, 800, 600});
    pty::Size size = pair.master.size();
    EXPECT_EQ(size.rows, 40);
    EXPECT_EQ(size.cols, 132);
    EXPECT_EQ(size.pixel_width, 800);
    EXPECT_EQ(size.pixel_height, 600);
    pty::Child child = pty::spawn(shell_script("stty size"), pair.secondary);
    pair.secondary.reset();
    pty::Reader reader = pair.master.clone_reader();
    EXPECT_EQ(read_until_closed(reader), "40 132\n");
    child.wait();
}

// Another holder of the master (a non-blocking write queue on the GUI side)
// may set O_NONBLOCK on the shared file description; reads and writes here
// must still wait instead of failing.
TEST(PtyHandles, ReaderAndWriterWaitOnANonBlockingMaster) {
    pty::Pair pair = pty::open_pair(pty::Size{});
    // Raw mode lifts the limit on line length, which 200000 bytes without a newline would exceed,
    // and stops the echo from filling the output. "ready" comes after the switch, so nothing is
    // written too early; the sleep lets the buffer fill while nobody reads.
    pty::Child child = pty::spawn(
        shell_script("stty raw -echo; echo ready; sleep 0.3; head -c 200000 >/dev/null; echo done"),
        pair.secondary);
    pair.secondary.reset();
    pty::Reader reader = pair.master.clone_reader();
    pty::Writer writer = pair.master.take_writer();
    pty::set_nonblocking(pair.master.fd());

    std::string out;
    std::uint8_t buffer[256];
    // The word may arrive in pieces, so the output is gathered until it is complete.
    while (out.find("ready") == std::string::npos) {
        ssize_t n = reader.read(buffer);
        ASSERT_GT(n, 0) << "read gave up before any output";
        out.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(writer.write_all(std::string(200000, 'p'))) << "more than the terminal buffers";
    std::string rest = read_until_closed(reader);
    // head ends only after all 200000 bytes, so "done" shows that none were lost.
    EXPECT_NE(rest.find("done"), std::string::npos) << rest;
    child.wait();
}

TEST(PtyHandles, BothEndsCloseOnExecAboveStandardDescriptors) {
    pty::Pair pair = pty::open_pair(pty::Size{});
    pty::Reader reader = pair.master.clone_reader();
    // Close-on-exec belongs to the single descriptor and a plain dup does not copy it, so the
    // cloned reader is checked on its own.
    for (int fd : {pair.master.fd(), pair.secondary.get(), reader.fd()}) {
        EXPECT_GE(fd, 3);
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
    }
}

}  // namespace
