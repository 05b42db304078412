#include "app/opener.h"

#include "session/session.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace brisko {
namespace {

// Owns the attributes and file actions of one spawn.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool attr_ready = false;
    bool actions_ready = false;

    SpawnSetup() {
        attr_ready = posix_spawnattr_init(&attr) == 0;
        actions_ready = posix_spawn_file_actions_init(&actions) == 0;
    }
    ~SpawnSetup() {
        if (attr_ready) posix_spawnattr_destroy(&attr);
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The program ignores SIGPIPE and threads may block signals; the child must
// start from the defaults. Its standard streams go to the null device and
// every other descriptor is closed, close-on-exec or not.
bool prepare_spawn(SpawnSetup& setup) {
    if (!setup.attr_ready || !setup.actions_ready) return false;
    sigset_t defaults;
    sigset_t mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    const short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (posix_spawnattr_setsigdefault(&setup.attr, &defaults) != 0) return false;
    if (posix_spawnattr_setsigmask(&setup.attr, &mask) != 0) return false;
    if (posix_spawnattr_setflags(&setup.attr, flags) != 0) return false;
    posix_spawn_file_actions_t* actions = &setup.actions;
    if (posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0) != 0) return false;
    if (posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0) != 0) return false;
    if (posix_spawn_file_actions_adddup2(actions, 1, 2) != 0) return false;
    return posix_spawn_file_actions_addclosefrom_np(actions, 3) == 0;
}

// Collects the exit status of that child only: waiting for any child would
// take the shells' statuses away from their reader threads.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::exception&) {
        // No thread to spare: the finished child stays a zombie until we end.
    }
}

}  // namespace

void open_with_xdg_open(std::string_view path) {
    // A NUL would cut the argument short and open something else.
    if (path.find('\0') != std::string_view::npos) return;
    std::string program = "xdg-open";
    std::string argument(path);
    char* argv[] = {program.data(), argument.data(), nullptr};

    SpawnSetup setup;
    if (!prepare_spawn(setup)) return;
    pid_t pid = 0;
    // Not fork: the other threads may hold locks (malloc's among them) that
    // a forked child would inherit held. posix_spawnp does only exec-safe
    // work between its clone and the exec.
    if (posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv, environ) != 0) return;
    reap_in_background(pid);
}

void on_menu_open_in_file_manager(std::int32_t pid) {
    if (pid <= 0) return;
    std::optional<std::string> cwd = cwd_of_pid(static_cast<std::uint32_t>(pid));
    if (cwd) open_with_xdg_open(*cwd);
}

}  // namespace brisko
