#pragma once
// The live screen: rows of exactly `cols` cells in one buffer, reached
// through a row map so that scrolling rotates indices instead of moving rows:
//
//   map: [2, 0, 1]      screen row 0 shows storage row 2, and so on
//   cells: | row 0 | row 1 | row 2 |

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "term/cell.h"

namespace term {

struct Grid {
    int cols = 0;
    int lines = 0;
    std::vector<Cell> cells;
    std::vector<std::uint32_t> map;
    // Per storage row: every cell at or past this column is Cell{}. Kept as
    // an upper bound by every write, so that a row scrolling into the
    // history is trimmed, and a recycled row cleared, without a full pass.
    std::vector<std::uint16_t> used;
    // Per storage row: 1 when the row's line continues on the row below.
    // Kept with the row, so scrolls that move a row and its continuation
    // together keep it; the cells know nothing of it.
    std::vector<std::uint8_t> wraps;
    // Per screen row, not storage row: 1 when its cells may have changed
    // since the view last took the changes (Term::take_changed_rows). Set
    // by the functions below that every write goes through; what a row
    // continues on does not show, so wraps leave it alone.
    std::vector<std::uint8_t> changed;

    Cell* row(int y) { return cells.data() + static_cast<std::size_t>(map[y]) * cols; }
    const Cell* row(int y) const { return cells.data() + static_cast<std::size_t>(map[y]) * cols; }
};

// Fresh grid of default cells.
inline void grid_init(Grid& g, int cols, int lines) {
    g.cols = cols;
    g.lines = lines;
    g.cells.assign(static_cast<std::size_t>(cols) * lines, Cell{});
    g.map.resize(lines);
    for (int i = 0; i < lines; ++i) g.map[i] = static_cast<std::uint32_t>(i);
    g.used.assign(lines, 0);
    g.wraps.assign(lines, 0);
    g.changed.assign(lines, 1);
}

inline int grid_used(const Grid& g, int y) { return g.used[g.map[y]]; }

inline bool grid_wraps(const Grid& g, int y) { return g.wraps[g.map[y]] != 0; }
inline void grid_set_wraps(Grid& g, int y, bool on) { g.wraps[g.map[y]] = on ? 1 : 0; }

// Cells of row y changed without reaching further than before.
inline void grid_touch(Grid& g, int y) { g.changed[y] = 1; }

// Cells of row y changed; content may now reach column end - 1.
inline void grid_mark(Grid& g, int y, int end) {
    std::uint16_t& u = g.used[g.map[y]];
    if (end > u) u = static_cast<std::uint16_t>(end);
    grid_touch(g, y);
}


// Rows top..bottom (inclusive) move up by n; the n rows that come in at the
// bottom are the ones that left at the top, still holding their old cells.
inline void grid_rotate_up(Grid& g, int top, int bottom, int n) {
    if (n == 1) {
        // A line feed at the bottom, the common case: one move of the rest.
        const std::uint32_t first = g.map[top];
        std::memmove(g.map.data() + top, g.map.data() + top + 1, sizeof(std::uint32_t) * (bottom - top));
        g.map[bottom] = first;
    } else {
        std::rotate(g.map.begin() + top, g.map.begin() + top + n, g.map.begin() + bottom + 1);
    }
    std::fill(g.changed.begin() + top, g.changed.begin() + bottom + 1, 1);
}

// Rows top..bottom move down by n; the n rows at the top are recycled.
inline void grid_rotate_down(Grid& g, int top, int bottom, int n) {
    std::rotate(g.map.begin() + top, g.map.begin() + (bottom + 1 - n), g.map.begin() + bottom + 1);
    std::fill(g.changed.begin() + top, g.changed.begin() + bottom + 1, 1);
}

// Fills with one cell value, a whole cell per store; every scrolled-in
// row and every row that leaves for the history goes through here.
inline void fill_cells(Cell* first, int count, const Cell& value) {
    static_assert(sizeof(Cell) == 16);
    auto* out = reinterpret_cast<unsigned char*>(first);
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&value));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i + 16), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i + 32), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i + 48), v);
    }
    for (; i < count; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), v);
#else
    for (int i = 0; i < count; ++i) std::memcpy(out + 16 * i, &value, sizeof(Cell));
#endif
}

// Blanks a whole row; with the default cell only its used part is written.
inline void grid_blank_row(Grid& g, int y, const Cell& fill) {
    grid_touch(g, y);
    g.wraps[g.map[y]] = 0;
    std::uint16_t& u = g.used[g.map[y]];
    if (fill == Cell{}) {
        fill_cells(g.row(y), u, fill);
        u = 0;
    } else {
        fill_cells(g.row(y), g.cols, fill);
        u = static_cast<std::uint16_t>(g.cols);
    }
}

}  // namespace term
