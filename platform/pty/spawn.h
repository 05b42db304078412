#pragma once
// Starting a program on the secondary side of a pseudo-terminal as the leader
// of a new session, with that terminal as its controlling terminal.
//
// The process is multi-threaded, so everything the child needs (argument
// vector, environment, working directory, the search-path candidates) is
// built before fork; between fork and exec the child only makes
// async-signal-safe calls. A failed exec comes back to the parent through a
// close-on-exec pipe, so spawn() throws its errno text and reaps the child.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "pty/fd.h"

namespace pty {

struct Command {
    std::string program;            // argv[0]; resolved through PATH when it has no "/"
    std::vector<std::string> args;  // after argv[0]
    // Added to the program's own environment, replacing inherited values.
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> cwd;  // used when it names a directory, else the home directory
};

// The started process. Releasing the handle neither waits for nor signals it.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&&) noexcept = default;
    Child& operator=(Child&&) noexcept = default;

    std::optional<std::uint32_t> process_id() const;
    // Blocks until the process has exited; its wait status, or -1 on error.
    int wait();
    // The wait status once the process has exited, without blocking.
    std::optional<int> try_wait();

private:
    pid_t pid_;
    std::optional<int> status_;
};

Child spawn(const Command& command, const Fd& secondary);

// The pieces spawn() builds before fork, exposed for tests.

// `base` entries ("NAME=value") with `additions` replacing or appended, and
// SHELL added when neither has it: the login shell of the password database
// when that is executable, else "/bin/sh".
std::vector<std::string> child_environment(
    const std::vector<std::string>& base,
    const std::vector<std::pair<std::string, std::string>>& additions);

// `cwd` when it names a directory that can be entered; else HOME (when set
// and not empty), the password database's home directory, or "/".
std::string choose_working_directory(const std::optional<std::string>& cwd);

// The paths exec tries for `program`, in order: the program itself when it
// holds a "/", else each entry of `search_path` ("" meaning "."). An empty
// program gives none.
std::vector<std::string> exec_candidates(std::string_view program, std::string_view search_path);

// The process's environment as "NAME=value" entries.
std::vector<std::string> current_environment();

}  // namespace pty
