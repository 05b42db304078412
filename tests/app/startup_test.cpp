// Start-up decisions: UI locale, start directory, window size, tab indices
// and which process ids may be signalled.
#include "app/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <map>
#include <set>

namespace brisko {
namespace {

using Env = std::map<std::string, std::string>;

// The lambda holds its own copy of the map, so the lookup stays valid after the argument is gone.
// It keeps an unset variable (nullopt) apart from one set to an empty string, a difference the
// locale rules depend on.
EnvLookup env_of(const Env& env) {
    return [env](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end())
            return std::nullopt;
        return it->second;
    };
}

TEST(UiLocale, FirstPresentValidVariableDecides) {
    // Starts with "zh" but is not valid UTF-8. Getting "en" from LANG in that row proves the whole
    // value was skipped and not matched by its prefix.
    const std::string invalid = "zh\xff\xfe";
    // The rows give the order LC_ALL, LC_MESSAGES, LANG. The first one that is set and valid
    // decides, even when empty or "C", and a value beginning with lower-case "zh" selects zh-CN
    // whatever the region.
    struct Case {
        const char* name;
        Env env;
        const char* expected;
    } cases[] = {
        {"LANG zh_CN alone", {{"LANG", "zh_CN.UTF-8"}}, "zh-CN"},
        {"empty LC_ALL is taken", {{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}}, "en"},
        {"LC_MESSAGES C before LANG", {{"LC_MESSAGES", "C"}, {"LANG", "zh_CN.UTF-8"}}, "en"},
        {"invalid LC_ALL passed over", {{"LC_ALL", "\xff\xfe"}, {"LANG", "zh_TW"}}, "zh-CN"},
        {"invalid zh value passed over", {{"LC_ALL", invalid}, {"LANG", "en_US"}}, "en"},
        {"case matters", {{"LC_ALL", "ZH_CN"}}, "en"},
        {"one byte is too short", {{"LC_ALL", "z"}}, "en"},
        {"bare zh", {{"LC_MESSAGES", "zh"}}, "zh-CN"},
        {"LC_ALL wins over LC_MESSAGES", {{"LC_ALL", "zh_HK"}, {"LC_MESSAGES", "en"}}, "zh-CN"},
        {"nothing set", {}, "en"},
        {"unrelated variables only", {{"LANGUAGE", "zh_CN"}}, "en"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_ui_locale(env_of(c.env)), c.expected) << c.name;
}

TEST(StartDirectory, ScanRules) {
    // The last literal is cut in two because a hex escape takes in as many hex digits as follow,
    // and the "d" of "dir" is one. The "%20" entry is a literal name: if the scan decoded it, the
    // lookup would miss.
    const std::set<std::string> dirs = {"/tmp", "/home", "/a%20b", "rel/dir",
                                        "/odd\xff"
                                        "dir"};
    const DirectoryTest is_dir = [&](const std::string& p) { return dirs.count(p) != 0; };
    using Args = std::vector<std::string>;
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        Args args;
        // nullopt means that no directory was given, while an empty string is a value the user
        // passed, as in "--work-directory=". A value given by option is returned unchecked; a bare
        // argument has to pass is_dir.
        std::optional<std::string> expected;
    } cases[] = {
        {"no arguments", {}, none},
        {"-w", {"-w", "/tmp"}, "/tmp"},
        {"--work-directory", {"--work-directory", "/tmp"}, "/tmp"},
        {"--work-directory=", {"--work-directory=/tmp"}, "/tmp"},
        {"--work-directory= empty", {"--work-directory="}, ""},
        {"-w last", {"-w"}, none},
        {"-w takes an option-like value", {"-w", "-x"}, "-x"},
        {"-w value unchecked", {"-w", "/no/such"}, "/no/such"},
        {"-w value keeps file://", {"-w", "file:///tmp"}, "file:///tmp"},
        {"-w empty value", {"-w", ""}, ""},
        {"file:// cut", {"file:///tmp"}, "/tmp"},
        {"file:// alone passed over", {"file://"}, none},
        {"no decoding", {"file:///a%20b"}, "/a%20b"},
        {"other long option passed over", {"--other", "/tmp"}, "/tmp"},
        {"-W passed over", {"-W", "/tmp"}, "/tmp"},
        {"-wfoo passed over", {"-wfoo", "/tmp"}, "/tmp"},
        {"--work-directory/tmp passed over", {"--work-directory/tmp", "/tmp"}, "/tmp"},
        {"non-directory passed over", {"/no/such/dir", "/tmp"}, "/tmp"},
        {"first match ends the scan", {"/tmp", "-w", "/home"}, "/tmp"},
        {"relative stays relative", {"rel/dir"}, "rel/dir"},
        {"option after a miss", {"nothing", "-w", "/home"}, "/home"},
        {"invalid UTF-8 is a path", {"/odd\xff" "dir"}, "/odd\xff" "dir"},
        {"only misses", {"/no", "-x", "file://x"}, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan_start_directory(c.args, is_dir), c.expected) << c.name;
}

TEST(StartDirectory, RealDirectoriesAndCurrentDirectory) {
    EXPECT_TRUE(names_directory("/"));
    // An existing path that isn't a directory, so mere existence must not be enough.
    EXPECT_FALSE(names_directory("/proc/self/status"));
    EXPECT_FALSE(names_directory(""));
    EXPECT_EQ(scan_start_directory({"file:///"}, names_directory), "/");
    const std::optional<std::string> cwd = current_directory();
    ASSERT_TRUE(cwd);
    EXPECT_TRUE(names_directory(*cwd));
}

TEST(StartDirectory, ProcessDirectoryKeepsItsBytes) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal. The two bytes before them are not valid UTF-8.
    char tmpl[] = "/tmp/brisko-app-\xff\xfe-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string odd = tmpl;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::chdir(odd.c_str()) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // The child writes this byte after its chdir. Without the wait, the parent could read the
    // directory the child inherited from it.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(process_directory(static_cast<std::uint32_t>(child)), odd);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // waitpid has reaped the child by now, so the process no longer exists and there is no
    // directory to report.
    EXPECT_EQ(process_directory(static_cast<std::uint32_t>(child)), std::nullopt) << "gone";
    EXPECT_EQ(process_directory(0), std::nullopt);
    ::close(ready[0]);
    ::close(ready[1]);
    ::rmdir(odd.c_str());
}

// A fallback dimension is 80 cells or 24 lines and what the window puts
// around them (here a 14-pixel scroll bar and a 32-pixel title bar).
TEST(WindowSize, EachDimensionFallsBackAlone) {
    // With these numbers the fallback width is 80 * 9 + 14 = 734 and the fallback height 24 * 18 +
    // 32 = 464. A saved dimension replaces its own fallback and leaves the other one alone.
    const vexabind::FontMetrics metrics{9, 18, 14};
    const WindowSize around{14, 32};
    struct Case {
        State state;
        WindowSize expected;
    } cases[] = {
        {{1000, std::nullopt}, {1000, 464}},
        {{std::nullopt, std::nullopt}, {734, 464}},
        {{std::nullopt, 300}, {734, 300}},
        {{1, 2}, {1, 2}},
        {{-5, 0}, {-5, 0}},  // a saved value is used as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(initial_window_size(c.state, metrics, around), c.expected)
            << c.state.window_width.value_or(-1) << "x" << c.state.window_height.value_or(-1);
    EXPECT_EQ(initial_window_size({}, metrics), (WindowSize{720, 432})) << "nothing around";
    // Negative surroundings count as 0, so the result is the bare 80 * 9 by 24 * 18.
    EXPECT_EQ(initial_window_size({}, metrics, {-50, -9}), (WindowSize{720, 432}))
        << "a window smaller than its central widget adds nothing";
    // 80 * 2^30 is far beyond 32 bits, so the product needs care; the sizes must still come out
    // positive.
    const vexabind::FontMetrics huge{1 << 30, 1 << 30, 0};
    const WindowSize big = initial_window_size({}, huge, {1 << 30, 1 << 30});
    EXPECT_GT(big.width, 0);
    EXPECT_GT(big.height, 0);
}

TEST(WindowSize, ClampedToTheScreens) {
    const WindowSize screens{1920, 1080};
    // Each dimension is limited on its own to the range from 1 to the screen's: 1920x1081 loses
    // one line and keeps its width. Zero or negative saved sizes, which initial_window_size passes
    // through, become 1 here.
    struct Case {
        WindowSize size, expected;
    } cases[] = {
        {{800, 600}, {800, 600}},
        {{16777215, 2000000000}, {1920, 1080}},  // a damaged state file
        {{0, -40}, {1, 1}},
        {{1920, 1081}, {1920, 1080}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clamp_window_size(c.size, screens), c.expected)
            << c.size.width << "x" << c.size.height;
    // With a screen of 0 the two limits contradict each other, and the lower limit of 1 wins.
    EXPECT_EQ(clamp_window_size({50, 50}, {0, 0}), (WindowSize{1, 1})) << "no screen area";
}

TEST(TabMove, CurrentIndexFollowsTheMove) {
    // The moved tab takes its new index. A tab in from < current <= to slides one left, one in to
    // <= current < from slides one right, and others stay. For example, moving 3 to 1 pushes tab 2
    // to 3.
    struct Case {
        std::uint64_t current, from, to, expected;
    } cases[] = {
        {0, 0, 2, 2},  // the current tab itself moves
        {1, 0, 2, 0},  // a tab moves over it to the right
        {2, 3, 1, 3},  // a tab moves over it to the left
        {2, 0, 2, 1},  // lands on it from the left
        {1, 3, 1, 2},  // lands on it from the right
        {3, 0, 2, 3},  // beyond the move
        {0, 1, 3, 0},  // before the move
        {4, 1, 0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(current_index_after_move(c.current, c.from, c.to), c.expected)
            << "current " << c.current << " move " << c.from << "->" << c.to;
}

TEST(TabMove, ModuloSelection) {
    // A count of 0 has to be caught first, since a remainder by zero is undefined. The index may
    // be the full 64-bit maximum, which is odd and so gives 1 for two tabs.
    struct Case {
        std::uint64_t index, count;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {7, 3, 1}, {3, 3, 0}, {2, 3, 2}, {0, 1, 0}, {5, 0, std::nullopt},
        {UINT64_MAX, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tab_index_modulo(c.index, c.count), c.expected) << c.index << " % " << c.count;
}

TEST(Signals, OnlySingleProcessIdsAreSignalled) {
    // pid_t is signed, and kill treats 0 and negative values as groups or broadcasts. The valid
    // range is therefore 1 to 0x7fffffff.
    struct Case {
        std::uint32_t pid;
        bool expected;
    } cases[] = {
        {0, false},           // the caller's process group
        {1, true},            // a real (if unlikely) process
        {4242, true},
        {0x7fffffffu, true},  // the largest pid_t
        {0x80000000u, false}, // wraps to a negative group id
        {0xffffffffu, false}, // wraps to -1: every process
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_signalable_pid(c.pid), c.expected) << c.pid;
}

// In a child, so the test program keeps its own descriptors. The child
// uses only calls that are safe after fork in a threaded program.
TEST(Process, ClosedStandardDescriptorsGoToDevNullAndSigpipeIsIgnored) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Duplicated before the closes, so that descriptor 1 can later be compared with what it
        // referred to at the start.
        const int keep = ::dup(1);
        ::close(0);
        ::close(2);
        prepare_process();
        char target[64];
        // Descriptor 1 is left out because it stayed open and must not be redirected.
        for (int fd : {0, 2}) {
            char link[32] = "/proc/self/fd/";
            // The prefix is 14 characters long, so the digit goes to index 14. The rest of the
            // array is zero-filled, which ends the string.
            link[14] = static_cast<char>('0' + fd);
            // readlink adds no terminator, so one byte is kept back for the zero written below.
            const ssize_t n = ::readlink(link, target, sizeof target - 1);
            // Each check has its own exit code, which the parent prints as the failed step: 12
            // means that descriptor 2 had no link, 22 that it pointed somewhere else.
            if (n <= 0)
                ::_exit(10 + fd);
            target[n] = '\0';
            if (std::strcmp(target, "/dev/null") != 0)
                ::_exit(20 + fd);
        }
        // An open descriptor is left as it was.
        struct stat kept {}, one {};
        // Equal inode numbers are taken as a sign that descriptor 1 still refers to the same file
        // as its early duplicate.
        if (::fstat(keep, &kept) != 0 || ::fstat(1, &one) != 0 || kept.st_ino != one.st_ino)
            ::_exit(31);
        // A new descriptor cannot take a standard number any more.
        const int fresh = ::open("/dev/null", O_RDONLY);
        // open returns the lowest free descriptor, so a result above 2 shows that 0 to 2 are
        // taken. A failed open, -1, ends up here too.
        if (fresh <= 2)
            ::_exit(32);
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0)
            ::_exit(40);
        ::close(pipe_fds[0]);
        // Without SIG_IGN this write would kill the child with SIGPIPE.
        if (::write(pipe_fds[1], "x", 1) != -1 || errno != EPIPE)
            ::_exit(41);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so a death by signal is ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(status)) << "child killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step " << WEXITSTATUS(status);
}

}  // namespace
}  // namespace brisko
