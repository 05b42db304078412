#pragma once
// Typed coordinates. A Line is a buffer line: 0 is the top row of the screen,
// negative lines lie in the history. A viewport row is what the user sees
// (0 at the top of the pane, whatever the display offset); the two meet only
// in viewport_to_line and line_to_viewport.

#include <compare>
#include <cstddef>
#include <cstdint>

namespace term {

struct Line {
    std::int32_t value = 0;
    auto operator<=>(const Line&) const = default;
};

struct Column {
    std::uint32_t value = 0;
    auto operator<=>(const Column&) const = default;
};

struct Point {
    Line line;
    Column column;
    auto operator<=>(const Point&) const = default;
};

inline Line viewport_to_line(int viewport_row, std::size_t display_offset) {
    return Line{static_cast<std::int32_t>(viewport_row - static_cast<std::int64_t>(display_offset))};
}

inline int line_to_viewport(Line line, std::size_t display_offset) {
    return static_cast<int>(line.value + static_cast<std::int64_t>(display_offset));
}

}  // namespace term
