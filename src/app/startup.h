#pragma once
// The decisions made once at start-up, as pure functions of what the process
// was given (environment values, arguments, the saved window size), so each
// rule can be checked without a window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding/font_ops.h"
#include "config/state.h"

namespace brisko {

// The value of an environment variable as bytes; none when it is absent.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> lookup_process_env(const char* name);

// "zh-CN" or "en", from the first of LC_ALL, LC_MESSAGES and LANG that is
// present with a valid UTF-8 value (an empty value counts and gives "en").
std::string choose_ui_locale(const EnvLookup& env);

// Whether a path names an existing directory, links followed.
using DirectoryTest = std::function<bool(const std::string& path)>;
bool names_directory(const std::string& path);

// The start directory named by the arguments after the program name, or
// none. The first matching argument ends the scan: "-w"/"--work-directory"
// take the next argument as it is, "--work-directory=" its rest, other
// options are passed over, and anything else counts when it names a
// directory after a leading "file://" is cut. Arguments are bytes: one that
// is not valid UTF-8 is still a path.
std::optional<std::string> scan_start_directory(const std::vector<std::string>& args,
                                                const DirectoryTest& is_directory);

// The process's working directory as the bytes the kernel gives, so that
// a name that is not UTF-8 still names it; none when it cannot be read.
std::optional<std::string> current_directory();

// The working directory of a process as the bytes the kernel gives, for
// starting another shell there: a name that is not UTF-8 made into text would
// name a directory that does not exist. None for pid 0 or an unreadable link.
std::optional<std::string> process_directory(std::uint32_t pid);

struct WindowSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
// The saved size, each dimension falling back on its own to a window whose
// terminal is 80 cells by 24 lines of the terminal font: those cells and
// around, the pixels the window adds to them (title bar, scroll bar).
WindowSize initial_window_size(const State& state, const vexabind::FontMetrics& metrics,
                               WindowSize around = {});

// A size kept inside 1..limit in each dimension. A damaged state.toml can
// ask for a window of millions of pixels, which no screen shows and whose
// backing store and terminal grid cannot be allocated; the size saved on the
// next resize would then repeat the failure at every start.
WindowSize clamp_window_size(WindowSize size, WindowSize limit);

// Where the current tab index goes when the tab bar moves a tab from `from`
// to `to`; from and to are inside the list and differ.
std::uint64_t current_index_after_move(std::uint64_t current, std::uint64_t from,
                                       std::uint64_t to);

// The tab that index names counted round the tabs; none without tabs.
std::optional<std::uint64_t> tab_index_modulo(std::uint64_t index, std::uint64_t count);

// Only 0 < pid <= the largest pid_t names a single process: kill() with 0
// or a value that wraps to a negative pid_t would signal a whole process
// group or every process the user owns.
bool is_signalable_pid(std::uint32_t pid);

// Ignores SIGPIPE (a write to a shell that has gone must fail, not kill
// the window) and opens each closed standard descriptor on /dev/null, so a
// later open() cannot land on 0, 1 or 2 and have stray output written into it.
void prepare_process();

}  // namespace brisko
