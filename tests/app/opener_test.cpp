/*
 * Runs the opener against a shell script named xdg-open and judges it by the files that script
 * leaves in a temporary directory. The fixture puts the script's directory first on PATH, and each
 * test writes the script itself, so that it can also be absent or not executable. The opener
 * returns without waiting, so the tests poll the files until a run has logged its "end" line. PATH
 * and the working directory belong to the whole process and are put back afterwards.
 */
#include "app/opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app_fixture.h"

// POSIX leaves this declaration to the program; posix_spawnp below needs it to pass on the
// environment.
extern char** environ;

namespace brisko {
namespace {

namespace fs = std::filesystem;

using test::read_text;

// The condition is checked before the deadline, so one that already holds succeeds even with no
// time left. The steady clock keeps the limit independent of changes to the system time.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A stand-in "xdg-open" first on PATH. Each run appends its arguments to
// "log" and leaves its pid, its descriptors (as the kernel lists them, seen
// from outside the shell) and its ignored signals; with "hold" present it stays
// until "go" appears.
class StubOpener : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/brisko-opener-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directory(dir / "bin");
        stub = dir / "bin" / "xdg-open";
        const char* path = std::getenv("PATH");
        old_path = path ? path : "/usr/bin:/bin";
        ::setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        // The overload with an error code does not throw, so a failed cleanup cannot end the test
        // with an exception.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The order of the script's steps matters: pid, descriptors and signals are written before the
    // log is opened, so a log that exists means those are complete. The hold loop gives up after
    // 1000 sleeps of 0.01 s, about ten seconds, so a failed test does not leave the script waiting
    // forever.
    void write_stub(fs::perms mode = fs::perms::owner_all) {
        std::ofstream out(stub);
        out << "#!/bin/sh\n"
               "d='" << dir.string() << "'\n"
               "echo $$ > \"$d/pid\"\n"
               // The inner shell redirects its own output; ours stays as it came.
               "sh -c 'ls -l /proc/$1/fd > \"$2\"' sh $$ \"$d/fds\"\n"
               // grep keeps the ignored set the shell was started with.
               "grep '^SigIgn:' /proc/self/status > \"$d/signals\"\n"
               "{ echo \"argc $#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >> \"$d/log\"\n"
               "n=0\n"
               "while [ -e \"$d/hold\" ] && [ ! -e \"$d/go\" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n"
               "echo end >> \"$d/log\"\n";
        // Closing flushes the script and ends the write access; Linux refuses to execute a file
        // that is still open for writing.
        out.close();
        fs::permissions(stub, mode);
    }

    // Arguments are logged in brackets, so an argument "end" appears as "[end]" and is not
    // counted. A log that does not exist yet reads as empty and gives 0.
    int finished_runs() const {
        std::istringstream log(read_text(dir / "log"));
        int runs = 0;
        for (std::string line; std::getline(log, line);) runs += line == "end";
        return runs;
    }

    // fd -> what it refers to, from the stub's "ls -l" listing.
    std::map<int, std::string> stub_descriptors() const {
        std::map<int, std::string> fds;
        std::istringstream listing(read_text(dir / "fds"));
        for (std::string line; std::getline(listing, line);) {
            const auto arrow = line.find(" -> ");
            if (arrow == std::string::npos) continue;
            // For a line ending in "x 10 -> /dev/null" the last space before the arrow is the one
            // after x, so the key is 10 and the target is what follows the four characters of the
            // arrow. The "total" line has no arrow and was skipped above.
            const auto space = line.rfind(' ', arrow - 1);
            fds[std::stoi(line.substr(space + 1, arrow - space - 1))] = line.substr(arrow + 4);
        }
        return fds;
    }

    // The hex mask of a "SigIgn:" line.
    unsigned long long stub_signal_mask(const std::string& name) const {
        std::istringstream lines(read_text(dir / "signals"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1), nullptr, 16);
        ADD_FAILURE() << "no " << name << " line";
        // All bits set makes a check for a clear bit fail too, instead of passing on a missing
        // line.
        return ~0ull;
    }

    fs::path dir;
    fs::path stub;
    std::string old_path;
};

TEST_F(StubOpener, StartsDetachedWithCleanDescriptorsAndSignalsAndIsReaped) {
    write_stub();
    // This must exist before the opener starts, or the script could run to its end before the
    // checks that need it alive.
    std::ofstream(dir / "hold").close();
    // What the program does to itself, which the child must not inherit.
    const int probe = ::open((dir / "probe").c_str(), O_CREAT | O_WRONLY, 0600);  // no close-on-exec
    ASSERT_GE(probe, 3);
    struct sigaction ignore {}, previous {};
    // An ignored signal stays ignored across exec, unlike one with a handler, so the child would
    // inherit this setting unless it is reset.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);

    open_with_xdg_open("/home/user/projects");

    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(probe);

    ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "signals") && fs::exists(dir / "log"); }));
    // It is still running: nobody waited for it.
    EXPECT_EQ(finished_runs(), 0);

    const std::map<int, std::string> fds = stub_descriptors();
    for (int fd : {0, 1, 2}) EXPECT_EQ(fds.count(fd) ? fds.at(fd) : "", "/dev/null") << "fd " << fd;
    for (const auto& [fd, target] : fds) {
        if (fd <= 2) continue;
        // The shell keeps the script it is reading open, so that one extra descriptor is expected;
        // the probe file showing up here would be a leak.
        EXPECT_EQ(target, stub.string()) << "fd " << fd << " is not the shell's own script";
    }
    // Signal n is bit n - 1 of the mask: SIGPIPE is 13 on Linux, so bit 12, or 0x1000, must be
    // clear.
    EXPECT_EQ(stub_signal_mask("SigIgn") & (1ull << (SIGPIPE - 1)), 0u);

    std::ofstream(dir / "go").close();
    ASSERT_TRUE(wait_until([&] { return finished_runs() == 1; }));
    EXPECT_EQ(read_text(dir / "log"), "argc 1\n[/home/user/projects]\nend\n");
    const std::string pid = read_text(dir / "pid").substr(0, read_text(dir / "pid").find('\n'));
    // A process that has ended but was not waited for keeps its /proc entry, so only its
    // disappearance proves the reaping.
    EXPECT_TRUE(wait_until([&] { return !fs::exists("/proc/" + pid); })) << "xdg-open " << pid << " was not reaped";
}

TEST_F(StubOpener, HostileTextArrivesAsOneArgumentUnexpanded) {
    write_stub();
    const std::string marker = (dir / "ran").string();
    // The marker file appears only if a shell evaluates the text. The empty string must still
    // arrive as an argument, logged as "argc 1" and "[]".
    const std::string cases[] = {
        "/tmp/a dir/with  spaces",
        "it's \"quoted\" 'twice'",
        "$(touch " + marker + ")`touch " + marker + "`;touch " + marker + " && echo $HOME",
        "https://example.com/?q=a|b&c=>d<e",
        "/home/用户/目录\tx",
        "-x",
        "",
    };
    std::string expected;
    int runs = 0;
    for (const std::string& path : cases) {
        open_with_xdg_open(path);
        ++runs;
        // Each run has to finish before the next starts, or their log lines could mix and the
        // exact comparison below would fail.
        ASSERT_TRUE(wait_until([&] { return finished_runs() == runs; })) << path;
        expected += "argc 1\n[" + path + "]\nend\n";
    }
    EXPECT_EQ(read_text(dir / "log"), expected);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(StubOpener, MissingOrUnstartableOpenerDoesNothingQuietly) {
    struct Case {
        const char* name;
        bool present;
        fs::perms mode;
    } cases[] = {
        {"missing", false, fs::perms::none},
        {"not executable", true, fs::perms::owner_read | fs::perms::owner_write},
    };
    for (const Case& c : cases) {
        fs::remove(stub);
        if (c.present) write_stub(c.mode);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        open_with_xdg_open("/tmp");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    }
    // That nothing happens cannot be polled for, so a late start gets a fixed time to show itself
    // in the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(dir / "log"));
}

TEST_F(StubOpener, OpenInFileManagerTakesTheProcessDirectoryAtTriggerTime) {
    write_stub();
    // A process that has already ended, reaped by its own pid.
    pid_t ended = 0;
    char true_name[] = "true";
    char* true_argv[] = {true_name, nullptr};
    ASSERT_EQ(::posix_spawnp(&ended, "true", nullptr, nullptr, true_argv, environ), 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // None of these may start a run: the final comparison of the whole log has room for just the
    // two runs below.
    for (std::int32_t pid : {0, -1, static_cast<std::int32_t>(ended)}) on_menu_open_in_file_manager(pid);

    const fs::path before = fs::current_path();
    fs::create_directories(dir / "first");
    fs::create_directories(dir / "second dir");
    int runs = 0;
    std::string expected;
    for (const fs::path& where : {dir / "first", dir / "second dir"}) {
        // The test moves its own working directory and passes its own pid, so the second run shows
        // that the directory is read anew at each call.
        fs::current_path(where);
        on_menu_open_in_file_manager(static_cast<std::int32_t>(::getpid()));
        ++runs;
        ASSERT_TRUE(wait_until([&] { return finished_runs() == runs; })) << where;
        expected += "argc 1\n[" + where.string() + "]\nend\n";
    }
    // The directory must be left before TearDown removes it, and later tests expect the old one.
    fs::current_path(before);
    EXPECT_EQ(read_text(dir / "log"), expected);
}

}  // namespace
}  // namespace brisko
