#include "term/history.h"

#include <algorithm>
#include <cstring>

namespace term {

namespace {

void reserve_cells(HistoryLine& line, std::uint32_t need) {
    if (need <= line.cap) return;
    // Compact away dropped cells before growing.
    std::uint32_t live = line.len - line.off;
    std::uint32_t cap = std::max<std::uint32_t>(need - line.off, live * 2);
    cap = std::max<std::uint32_t>(cap, 16);
    std::unique_ptr<Cell[]> fresh(new Cell[cap]);
    if (live) std::memcpy(static_cast<void*>(fresh.get()), line.cells.get() + line.off, live * sizeof(Cell));
    line.cells = std::move(fresh);
    line.cap = cap;
    line.len = live;
    line.off = 0;
}

// Trailing default blanks of a closed line are not kept; the buffer is cut
// to its size so that a short line costs little.
void close_line(HistoryLine& line) {
    while (line.len > line.off && is_default_blank(line.cells[line.len - 1])) --line.len;
    std::uint32_t live = line.len - line.off;
    if (live == line.cap) return;
    std::unique_ptr<Cell[]> fresh(live ? new Cell[live] : nullptr);
    if (live) std::memcpy(static_cast<void*>(fresh.get()), line.cells.get() + line.off, live * sizeof(Cell));
    line.cells = std::move(fresh);
    line.cap = live;
    line.len = live;
    line.off = 0;
}

std::uint32_t count_rows(const HistoryLine& line, int width) {
    std::uint32_t live = line.len - line.off;
    if (live == 0) return 1;
    if (!line.has_wide) return (live + width - 1) / width;
    std::uint32_t rows = 0;
    for (std::uint32_t at = line.off; at < line.len; ++rows)
        at = wrap_row_end(line.cells.get(), at, line.len, width);
    return rows;
}

// First cell of row k of a line.
std::uint32_t row_begin(const HistoryLine& line, std::uint32_t k, int width) {
    if (!line.has_wide) return line.off + k * static_cast<std::uint32_t>(width);
    std::uint32_t at = line.off;
    for (std::uint32_t i = 0; i < k && at < line.len; ++i)
        at = wrap_row_end(line.cells.get(), at, line.len, width);
    return at;
}

void renumber(History& h) {
    std::uint64_t start = h.lines.empty() ? 0 : h.lines.front().start;
    h.rows = 0;
    for (HistoryLine& line : h.lines) {
        line.start = start;
        start += line.rows;
        h.rows += line.rows;
    }
}

}  // namespace

std::uint32_t wrap_row_end(const Cell* cells, std::uint32_t from, std::uint32_t len, int width) {
    std::uint32_t end = std::min<std::uint32_t>(len, from + static_cast<std::uint32_t>(width));
    if (end < len && end - from >= 2 && (cells[end - 1].flags & Cell::WIDE_CHAR)) --end;
    return end;
}

void history_push_row(History& h, const Cell* row) {
    const int width = h.width;
    bool wraps = (row[width - 1].flags & Cell::WRAPLINE) != 0;
    if (h.lines.empty() || !h.lines.back().open) {
        HistoryLine line;
        line.start = h.lines.empty() ? 0 : h.lines.back().start + h.lines.back().rows;
        line.rows = 0;
        h.lines.push_back(std::move(line));
    }
    HistoryLine& line = h.lines.back();
    const Cell* from = row;
    int count = width;
    // A wide character that did not fit left a padding blank before it.
    if (line.len > line.off && (row[0].flags & Cell::WIDE_CHAR) && line.cells[line.len - 1].ch == 0)
        --line.len;
    reserve_cells(line, line.len + count);
    std::memcpy(static_cast<void*>(line.cells.get() + line.len), from, count * sizeof(Cell));
    for (int i = 0; i < count; ++i) {
        Cell& c = line.cells[line.len + i];
        c.flags &= ~Cell::WRAPLINE;
        if (c.flags & Cell::WIDE_CHAR) line.has_wide = true;
    }
    line.len += count;
    line.open = wraps;
    if (!wraps) close_line(line);
    // Trimming may leave the line with fewer rows than before.
    std::uint32_t rows = count_rows(line, width);
    h.rows -= line.rows;
    h.rows += rows;
    line.rows = rows;
}

void history_drop_front_row(History& h) {
    if (h.lines.empty()) return;
    HistoryLine& line = h.lines.front();
    if (line.rows <= 1) {
        h.rows -= line.rows;
        h.lines.pop_front();
        return;
    }
    line.off = row_begin(line, 1, h.width);
    --line.rows;
    ++line.start;
    --h.rows;
}

void history_pop_row(History& h, Cell* out) {
    const int width = h.width;
    std::fill(out, out + width, Cell{});
    if (h.lines.empty()) return;
    HistoryLine& line = h.lines.back();
    std::uint32_t k = line.rows - 1;
    std::uint32_t b = row_begin(line, k, width);
    std::uint32_t n = line.len - b;
    if (n) std::memcpy(static_cast<void*>(out), line.cells.get() + b, n * sizeof(Cell));
    if (line.open) out[width - 1].flags |= Cell::WRAPLINE;
    if (line.rows <= 1) {
        h.rows -= line.rows;
        h.lines.pop_back();
        return;
    }
    line.len = b;
    --line.rows;
    --h.rows;
    line.open = true;
}

void history_row(const History& h, std::uint64_t r, Cell* out, int cols) {
    std::fill(out, out + cols, Cell{});
    if (h.lines.empty() || r >= h.rows) return;
    std::uint64_t abs = h.lines.front().start + r;
    auto it = std::upper_bound(h.lines.begin(), h.lines.end(), abs,
                               [](std::uint64_t v, const HistoryLine& l) { return v < l.start; });
    const HistoryLine& line = *(it - 1);
    std::uint32_t k = static_cast<std::uint32_t>(abs - line.start);
    std::uint32_t b = row_begin(line, k, h.width);
    std::uint32_t e = wrap_row_end(line.cells.get(), b, line.len, h.width);
    std::uint32_t n = std::min<std::uint32_t>(e - b, static_cast<std::uint32_t>(cols));
    if (n) std::memcpy(static_cast<void*>(out), line.cells.get() + b, n * sizeof(Cell));
    bool last = k + 1 == line.rows;
    if ((!last || line.open) && h.width <= cols) out[h.width - 1].flags |= Cell::WRAPLINE;
}

void history_rewrap(History& h, int width) {
    if (width == h.width) return;
    h.width = width;
    for (HistoryLine& line : h.lines) line.rows = count_rows(line, width);
    renumber(h);
}

void history_clear(History& h) {
    h.lines.clear();
    h.rows = 0;
}

std::size_t history_bytes(const History& h) {
    std::size_t bytes = sizeof(History);
    for (const HistoryLine& line : h.lines) bytes += sizeof(HistoryLine) + line.cap * sizeof(Cell);
    return bytes;
}

}  // namespace term
