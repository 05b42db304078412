#pragma once
// Helpers for the session tests: a screen as text, waiting on the wake-up
// socket like the GUI thread does, environment overrides.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "session/session.h"

namespace session_test {

using namespace std::chrono_literals;

// The visible rows, trailing blanks cut, joined with "\n".
inline std::string screen_text(brisko::SessionShared& session) {
    auto term = session.terminal.lock();
    std::vector<term::Cell> cells;
    term->copy_visible(cells);
    std::string out;
    const int cols = term->columns();
    for (int row = 0; row < term->screen_lines(); ++row) {
        std::u32string line;
        for (int col = 0; col < cols; ++col) {
            const term::Cell& cell = cells[static_cast<std::size_t>(row * cols + col)];
            if (cell.flags & term::Cell::WIDE_CHAR_SPACER) continue;
            line.push_back(cell.ch == 0 ? U' ' : cell.ch);
        }
        while (!line.empty() && line.back() == U' ') line.pop_back();
        for (char32_t c : line) {
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xE0 | (c >> 12)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        out.push_back('\n');
    }
    return out;
}

// What the GUI end of one session has delivered so far.
struct Wakeups {
    explicit Wakeups(int fd) : fd(fd) {}
    int fd;
    std::string bytes;  // every wake-up byte in order
    bool closed = false;

    bool ended() const { return bytes.find('q') != std::string::npos; }

    // Drains whatever is waiting, for at most `wait`.
    void pump(std::chrono::milliseconds wait = 20ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
        char buffer[256];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) closed = true;
            return;
        }
    }

    // Pumps until `done` holds (checked after every wake-up) or time runs out.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump();
        }
        return true;
    }
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace session_test
