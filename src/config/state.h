#pragma once
// The window size remembered between runs in config_dir()/state.toml. The
// file belongs to the program: every problem reading or writing it is silent.

#include <cstdint>
#include <optional>

namespace brisko {

struct State {
    std::optional<std::int32_t> window_width;
    std::optional<std::int32_t> window_height;

    friend bool operator==(const State&, const State&) = default;
};

// Any problem (no file, not UTF-8, not TOML, a value of the wrong type or
// out of range) gives both fields absent, the valid one included.
State load_state();

// Creates config_dir() with its parents and replaces state.toml with
// "window_width = W\nwindow_height = H\n" (absent fields left out). The new
// text goes to a temporary file in the same directory first and is renamed
// over the old one, so an interrupted write never leaves a truncated file.
void save_state(const State& state);

}  // namespace brisko
