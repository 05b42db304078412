#include "config/state.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "config/config.h"
#include "config/text.h"
#include "config/toml_read.h"

namespace brisko {
namespace {

// Both keys must be integers in range when present; any fault voids both.
std::optional<State> read_state(const toml::table& root) {
    State state;
    for (auto [key, field] : {std::pair{"window_width", &state.window_width},
                              std::pair{"window_height", &state.window_height}}) {
        const toml::node* node = root.get(key);
        if (!node) continue;
        if (!node->is_integer()) return std::nullopt;
        const std::int64_t v = node->ref<std::int64_t>();
        if (!std::in_range<std::int32_t>(v)) return std::nullopt;
        *field = static_cast<std::int32_t>(v);
    }
    return state;
}

// Written by hand: the TOML writer sorts keys, and the file's line order is
// fixed (width first).
std::string render_state(const State& state) {
    std::string text;
    if (state.window_width) text += "window_width = " + std::to_string(*state.window_width) + "\n";
    if (state.window_height) text += "window_height = " + std::to_string(*state.window_height) + "\n";
    return text;
}

// mkdir -p with mode 0777 (less the umask); true when `dir` ends up a directory.
bool make_directories(const std::string& dir) {
    if (dir.empty()) return true;
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        if (dir[pos - 1] == '/') continue;  // a run of slashes
        const std::string prefix = dir.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

State load_state() {
    const std::optional<std::string> text = read_text_file(join_path(config_dir(), "state.toml"));
    if (!text) return {};
    auto parsed = tomlread::parse_document(*text);
    const toml::table* root = std::get_if<toml::table>(&parsed);
    if (!root) return {};
    return read_state(*root).value_or(State{});
}

void save_state(const State& state) {
    const std::string dir = config_dir();
    if (!make_directories(dir)) return;
    const std::string target = join_path(dir, "state.toml");
    const std::string text = render_state(state);

    // A name of our own in the same directory, so that rename() is atomic.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp = join_path(dir, ".state.toml." + std::to_string(::getpid()) + "." +
                                                    std::to_string(counter.fetch_add(1)));
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return;
        }
        const bool written = write_all(fd, text);
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) ::unlink(temp.c_str());
        return;
    }
}

}  // namespace brisko
