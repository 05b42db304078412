/*
 * Gathers what the program needs from its surroundings (environment, arguments, directories,
 * descriptors) and holds small rules for window sizes, tab indexes and process ids. The functions
 * share no state, and those that can find nothing return an empty optional instead of throwing.
 * prepare_process has to run before other code opens descriptors, or one of those could land on 0,
 * 1 or 2.
 */
#include "app/startup.h"

#include "config/text.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <cstdlib>
#include <limits>
#include <sys/types.h>

namespace brisko {

std::optional<std::string> lookup_process_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// The first usable variable decides alone: with LC_ALL "C" and LANG "zh_CN.UTF-8" the result is
// "en". Any value starting with "zh" gives "zh-CN", "zh_TW" included.
std::string choose_ui_locale(const EnvLookup& env) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::optional<std::string> value = env(name);
        if (!value || !is_valid_utf8(*value))
            continue;
        return value->starts_with("zh") ? "zh-CN" : "en";
    }
    return "en";
}

bool names_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> scan_start_directory(const std::vector<std::string>& args,
                                                const DirectoryTest& is_directory) {
    constexpr std::string_view long_option = "--work-directory";
    constexpr std::string_view file_scheme = "file://";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-w" || arg == long_option) {
            // A trailing option with no value ends the scan with none, even though earlier
            // arguments were passed over.
            if (i + 1 < args.size())
                return args[i + 1];
            return std::nullopt;
        }
        if (arg.size() > long_option.size() && arg.starts_with(long_option) &&
            arg[long_option.size()] == '=')
            return arg.substr(long_option.size() + 1);
        if (arg.starts_with("-"))
            continue;
        std::string path = arg;
        if (path.size() >= file_scheme.size() && path.starts_with(file_scheme))
            path.erase(0, file_scheme.size());
        if (!path.empty() && is_directory(path))
            return path;
    }
    return std::nullopt;
}

std::optional<std::string> current_directory() {
    std::string buffer(PATH_MAX, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer was too small, so it is doubled and tried again; other errors,
        // or a buffer already past 1 MiB, give up.
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

std::optional<std::string> process_directory(std::uint32_t pid) {
    if (pid == 0)
        return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        // readlink cuts a long target without an error and adds no terminator, so a full buffer
        // may hold only part of the path. A target of exactly 256 bytes is therefore read again
        // with 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (buffer.size() >= (1u << 20))
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

WindowSize initial_window_size(const State& state, const vexabind::FontMetrics& metrics,
                               WindowSize around) {
    // Saturating sums: absurd metrics must not overflow into a negative size.
    auto cells = [](std::int64_t count, std::int32_t cell, std::int32_t extra) {
        // The 64-bit count keeps the product from wrapping. With cells 9 wide and 20 extra pixels,
        // 80 * 9 + 20 gives 740.
        const std::int64_t v = count * cell + std::max(extra, 0);
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
    };
    return {state.window_width.value_or(cells(80, metrics.cell_width, around.width)),
            state.window_height.value_or(cells(24, metrics.line_height, around.height))};
}

// The limit is raised to at least 1 first, because std::clamp needs its lower bound not to exceed
// the upper.
WindowSize clamp_window_size(WindowSize size, WindowSize limit) {
    return {std::clamp(size.width, 1, std::max(limit.width, 1)),
            std::clamp(size.height, 1, std::max(limit.height, 1))};
}

// Tabs between the two places shift by one towards the gap. Moving 1 to 3 takes current 2 to 1;
// moving 3 to 1 takes current 1 to 2.
std::uint64_t current_index_after_move(std::uint64_t current, std::uint64_t from,
                                       std::uint64_t to) {
    if (current == from)
        return to;
    if (from < current && current <= to)
        return current - 1;
    if (to <= current && current < from)
        return current + 1;
    return current;
}

std::optional<std::uint64_t> tab_index_modulo(std::uint64_t index, std::uint64_t count) {
    // A remainder by zero is undefined. Otherwise index 7 among 3 tabs gives 1.
    if (count == 0)
        return std::nullopt;
    return index % count;
}

bool is_signalable_pid(std::uint32_t pid) {
    return pid > 0 && pid <= static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max());
}

void prepare_process() {
    ::signal(SIGPIPE, SIG_IGN);
    // Ascending order matters: the lower descriptors are filled first, so open() lands on fd
    // itself. If it lands elsewhere, dup2 puts it in place and the spare is closed.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() returns the lowest free descriptor: this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace brisko
