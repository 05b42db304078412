#include "term/history.h"

#include "term/grid.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace term {

namespace {

constexpr std::uint32_t kFirstChunkCells = 4096;
constexpr std::uint32_t kMaxChunkCells = 65536;

CellStorage allocate_cells(std::uint32_t n) {
    void* p = std::malloc(static_cast<std::size_t>(n) * sizeof(Cell));
    if (!p) throw std::bad_alloc();
    return CellStorage(static_cast<Cell*>(p));
}

HistoryChunk& chunk_of(History& h, const HistoryLine& line) { return h.chunks[line.chunk - h.first_chunk]; }

// n cells at the end of the newest chunk, or of a new one.
Cell* take_cells(History& h, std::uint32_t n, std::uint64_t& chunk) {
    if (h.chunks.empty() || h.chunks.back().cap - h.chunks.back().used < n) {
        std::uint32_t cap = h.chunks.empty() ? kFirstChunkCells
                                             : std::min(kMaxChunkCells, h.chunks.back().cap * 2);
        HistoryChunk fresh;
        fresh.cap = std::max(cap, n);
        fresh.cells = allocate_cells(fresh.cap);
        h.chunks.push_back(std::move(fresh));
    }
    HistoryChunk& c = h.chunks.back();
    Cell* p = c.cells.get() + c.used;
    c.used += n;
    ++c.lines;
    chunk = h.first_chunk + h.chunks.size() - 1;
    return p;
}

bool at_chunk_tail(const HistoryChunk& c, const HistoryLine& line) {
    return line.cells + line.len == c.cells.get() + c.used;
}

// The line no longer needs its cells: space at a chunk's end is reused, and
// chunks without lines at the front are freed.
void release_cells(History& h, HistoryLine& line) {
    if (line.chunk == kNoChunk) return;
    HistoryChunk& c = chunk_of(h, line);
    if (at_chunk_tail(c, line)) c.used = static_cast<std::uint32_t>(line.cells - c.cells.get());
    --c.lines;
    line.chunk = kNoChunk;
    line.cells = nullptr;
    while (!h.chunks.empty() && h.chunks.front().lines == 0) {
        if (h.chunks.size() == 1) {
            h.chunks.front().used = 0;
            break;
        }
        h.chunks.pop_front();
        ++h.first_chunk;
    }
}

// Room for `need` cells (counted from the line's start) in the open line,
// which is the newest. It grows in place at its chunk's end; otherwise it
// moves to space with room to double, so a very long line is not copied
// row by row.
void reserve_cells(History& h, HistoryLine& line, std::uint32_t need) {
    if (line.chunk != kNoChunk) {
        HistoryChunk& c = chunk_of(h, line);
        if (at_chunk_tail(c, line) && line.cells + need <= c.cells.get() + c.cap) {
            c.used = static_cast<std::uint32_t>(line.cells - c.cells.get()) + need;
            return;
        }
    }
    const std::uint32_t live = line.len - line.off;
    const std::uint32_t new_need = need - line.off;
    std::uint64_t chunk;
    Cell* fresh = take_cells(h, std::max(new_need, live * 2), chunk);
    if (live) std::memcpy(static_cast<void*>(fresh), line.cells + line.off, live * sizeof(Cell));
    HistoryLine old;
    old.cells = line.cells;
    old.chunk = line.chunk;
    old.off = line.off;
    old.len = line.len;
    line.cells = fresh;
    line.chunk = chunk;
    line.len = live;
    if (line.starts)
        for (std::uint32_t& s : *line.starts) s -= line.off;
    line.off = 0;
    release_cells(h, old);
    HistoryChunk& c = chunk_of(h, line);
    c.used = static_cast<std::uint32_t>(line.cells - c.cells.get()) + new_need;
}

// Trailing default blanks of a closed line are not kept, and the space they
// took at the chunk's end is given back.
void close_line(History& h, HistoryLine& line) {
    const bool tail = line.chunk != kNoChunk && at_chunk_tail(chunk_of(h, line), line);
    while (line.len > line.off && is_default_blank(line.cells[line.len - 1])) --line.len;
    if (tail) {
        HistoryChunk& c = chunk_of(h, line);
        c.used = static_cast<std::uint32_t>(line.cells - c.cells.get()) + line.len;
    }
}

// Brings `rows` (and, with wide characters, the row starts) in line with
// the cells after cells were added or cut at the end. Only the last row is
// walked again: earlier rows do not change. A closed line ends at its last
// text: erased cells after it fill its last row at most. `changed`: the
// cells at the line's end are new, so where its text ends is found again.
void update_rows(HistoryLine& line, int width, bool changed = true) {
    if (changed || line.tail == 0xFFFF) {
        const std::uint32_t text = line.open ? line.len : text_end(line.cells, line.off, line.len);
        line.tail = static_cast<std::uint16_t>(std::min<std::uint32_t>(line.len - text, 0xFFFF));
    }
    const std::uint32_t end = std::max(line.off, line.len - line.tail);
    const std::uint32_t live = end - line.off;
    if (!line.has_wide || (!line.starts && live <= static_cast<std::uint32_t>(width))) {
        // A line of one row needs no row starts, wide characters or not.
        line.rows = live == 0 ? 1 : (live + width - 1) / width;
        return;
    }
    if (!line.starts) line.starts = std::make_unique<std::vector<std::uint32_t>>();
    std::vector<std::uint32_t>& starts = *line.starts;
    if (starts.empty() || starts.front() != line.off) starts.assign(1, line.off);
    while (starts.size() > 1 && starts.back() >= end) starts.pop_back();
    for (std::uint32_t at = starts.back();;) {
        std::uint32_t next = wrap_row_end(line.cells, at, line.len, width);
        if (next >= end) break;
        starts.push_back(next);
        at = next;
    }
    line.rows = static_cast<std::uint32_t>(starts.size());
}

// First cell of row k of a line.
std::uint32_t row_begin(const HistoryLine& line, std::uint32_t k, int width) {
    if (!line.starts) return line.off + k * static_cast<std::uint32_t>(width);
    return k < line.starts->size() ? (*line.starts)[k] : line.len;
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

// Copies n cells and returns the union of their flags, in one pass: a row
// that scrolls into the history is read once, not once for the copy and
// again for the flags. With `clear` (the source itself, writable) the copied
// cells are left default blanks in the same pass, while still in cache.
template <bool Clear>
std::uint16_t copy_cells_flags(Cell* dst, const Cell* src, std::uint32_t n, Cell* clear) {
    static_assert(sizeof(Cell) == 16 && offsetof(Cell, flags) >= 8);
    // A cell as one 16-byte vector: one load, one store and one OR each.
    using Word = std::uint64_t __attribute__((vector_size(16)));
    auto* out = reinterpret_cast<unsigned char*>(dst);
    const auto* in = reinterpret_cast<const unsigned char*>(src);
    Word all = {0, 0};
    Word blank;
    {
        const Cell fresh{};
        std::memcpy(&blank, &fresh, 16);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        Word w;
        std::memcpy(&w, in + 16 * i, 16);
        std::memcpy(out + 16 * i, &w, 16);
        all |= w;
        if constexpr (Clear) std::memcpy(reinterpret_cast<unsigned char*>(clear) + 16 * i, &blank, 16);
    }
    const std::uint64_t seen = all[1];
    std::uint16_t flags;
    std::memcpy(&flags, reinterpret_cast<const unsigned char*>(&seen) + (offsetof(Cell, flags) - 8), 2);
    return flags;
}

}  // namespace

std::uint32_t wrap_row_end(const Cell* cells, std::uint32_t from, std::uint32_t len, int width) {
    std::uint32_t end = std::min<std::uint32_t>(len, from + static_cast<std::uint32_t>(width));
    if (end < len && end - from >= 2 && (cells[end - 1].flags & Cell::WIDE_CHAR)) --end;
    return end;
}

namespace {

// The half of a wide character whose other half is not beside it any more
// (at width 1 the two sit on different rows, and an edit or a separation
// took one of them) becomes a blank.
void blank_wide_half(Cell& c) {
    if (c.flags & Cell::WIDE_CHAR) c.ch = 0;
    c.flags &= ~(Cell::WIDE_CHAR | Cell::WIDE_CHAR_SPACER);
}

// A closed line that ends in a wide character lost the spacer that was on
// the next row (at width 1): it gets it back.
void mend_line_end(History& h, HistoryLine& line) {
    if (line.open || line.len == line.off || !(line.cells[line.len - 1].flags & Cell::WIDE_CHAR)) return;
    reserve_cells(h, line, line.len + 1);
    line.cells[line.len] = wide_spacer_for(line.cells[line.len - 1]);
    ++line.len;
}

// Appends a row; with Clear, cells [0, used) of it are left default blanks
// (the row is `clear`, the same memory as `row`).
template <bool Clear>
void push_row(History& h, const Cell* row, int used, bool wraps, Cell* clear) {
    const int width = h.width;
    if (h.lines.empty() || !h.lines.back().open) {
        // A row that starts a line: stored trimmed, exactly its size.
        std::uint32_t count = static_cast<std::uint32_t>(width);
        if (!wraps) count = trimmed_length(row, std::min<std::uint32_t>(count, static_cast<std::uint32_t>(std::max(used, 0))));
        HistoryLine line;
        line.start = h.lines.empty() ? 0 : h.lines.back().start + h.lines.back().rows;
        std::uint16_t flags = 0;
        if (count) {
            line.cells = take_cells(h, count, line.chunk);
            flags = copy_cells_flags<Clear>(line.cells, row, count, clear);
            if (line.cells[0].flags & Cell::WIDE_CHAR_SPACER) blank_wide_half(line.cells[0]);
        }
        line.len = count;
        line.has_wide = (flags & Cell::WIDE_CHAR) != 0;
        if constexpr (Clear)
            if (static_cast<int>(count) < used) fill_cells(clear + count, used - static_cast<int>(count), Cell{});
        line.open = wraps;
        mend_line_end(h, line);
        update_rows(line, width);
        h.rows += line.rows;
        h.lines.push_back(std::move(line));
        return;
    }
    HistoryLine& line = h.lines.back();
    const std::uint32_t count = static_cast<std::uint32_t>(width);
    // A wide character that did not fit left a padding blank before it.
    if (line.len > line.off && (row[0].flags & Cell::WIDE_CHAR) && is_wrap_padding(line.cells[line.len - 1])) {
        HistoryChunk& c = chunk_of(h, line);
        if (at_chunk_tail(c, line)) --c.used;
        --line.len;
    }
    reserve_cells(h, line, line.len + count);
    const std::uint16_t flags = copy_cells_flags<Clear>(line.cells + line.len, row, count, clear);
    if constexpr (Clear)
        if (static_cast<int>(count) < used) fill_cells(clear + count, used - static_cast<int>(count), Cell{});
    if (flags & Cell::WIDE_CHAR) line.has_wide = true;
    // The two halves of a wide character split between rows must still meet.
    Cell& first = line.cells[line.len];
    const bool after_wide = line.len > line.off && (line.cells[line.len - 1].flags & Cell::WIDE_CHAR);
    if (after_wide && !(first.flags & Cell::WIDE_CHAR_SPACER)) blank_wide_half(line.cells[line.len - 1]);
    if (!after_wide && (first.flags & Cell::WIDE_CHAR_SPACER)) blank_wide_half(first);
    line.len += count;
    line.open = wraps;
    if (!wraps) close_line(h, line);
    mend_line_end(h, line);
    // Trimming may leave the line with fewer rows than before.
    h.rows -= line.rows;
    update_rows(line, width);
    h.rows += line.rows;
}

}  // namespace

void history_push_row(History& h, const Cell* row, int used, bool wraps) {
    push_row<false>(h, row, used, wraps, nullptr);
}

void history_move_row(History& h, Cell* row, int used, bool wraps) { push_row<true>(h, row, used, wraps, row); }

void history_drop_front_row(History& h) {
    if (h.lines.empty()) return;
    HistoryLine& line = h.lines.front();
    if (line.rows <= 1) {
        h.rows -= line.rows;
        release_cells(h, line);
        h.lines.pop_front();
        return;
    }
    line.off = row_begin(line, 1, h.width);
    if (line.starts) line.starts->erase(line.starts->begin());
    --line.rows;
    ++line.start;
    --h.rows;
}

bool history_pop_row(History& h, Cell* out) {
    const int width = h.width;
    std::fill(out, out + width, Cell{});
    if (h.lines.empty()) return false;
    HistoryLine& line = h.lines.back();
    const bool wraps = line.open;
    std::uint32_t k = line.rows - 1;
    std::uint32_t b = row_begin(line, k, width);
    // A closed line's last row may hold more erased cells than fit.
    std::uint32_t n = wrap_row_end(line.cells, b, line.len, width) - b;
    if (n) std::memcpy(static_cast<void*>(out), line.cells + b, n * sizeof(Cell));
    if (line.rows <= 1) {
        h.rows -= line.rows;
        release_cells(h, line);
        h.lines.pop_back();
        return wraps;
    }
    // The row above ended one early when the wide character that starts
    // this one did not fit there. It keeps the blank the screen shows at its
    // end as a cell, so that the row that joins it again starts where this
    // one did, whatever is written over it meanwhile.
    const bool short_above = (line.cells[b].flags & Cell::WIDE_CHAR) &&
                             b - row_begin(line, k - 1, width) + 1 == static_cast<std::uint32_t>(width);
    const std::uint32_t keep = short_above ? b + 1 : b;
    if (line.chunk != kNoChunk) {
        HistoryChunk& c = chunk_of(h, line);
        if (at_chunk_tail(c, line)) c.used -= line.len - keep;
    }
    if (short_above) line.cells[b] = Cell{};
    line.len = keep;
    if (line.starts) line.starts->pop_back();
    --line.rows;
    --h.rows;
    line.open = true;
    line.tail = 0;
    return wraps;
}

void history_close_open(History& h) {
    if (h.lines.empty() || !h.lines.back().open) return;
    HistoryLine& line = h.lines.back();
    line.open = false;
    close_line(h, line);
    mend_line_end(h, line);
    h.rows -= line.rows;
    update_rows(line, h.width);
    h.rows += line.rows;
}

bool history_row(const History& h, std::uint64_t r, Cell* out, int cols) {
    std::fill(out, out + cols, Cell{});
    if (h.lines.empty() || r >= h.rows) return false;
    std::uint64_t abs = h.lines.front().start + r;
    auto it = std::upper_bound(h.lines.begin(), h.lines.end(), abs,
                               [](std::uint64_t v, const HistoryLine& l) { return v < l.start; });
    const HistoryLine& line = *(it - 1);
    std::uint32_t k = static_cast<std::uint32_t>(abs - line.start);
    std::uint32_t b = row_begin(line, k, h.width);
    std::uint32_t e = wrap_row_end(line.cells, b, line.len, h.width);
    std::uint32_t n = std::min<std::uint32_t>(e - b, static_cast<std::uint32_t>(cols));
    if (n) std::memcpy(static_cast<void*>(out), line.cells + b, n * sizeof(Cell));
    return k + 1 < line.rows || line.open;
}

void history_rewrap(History& h, int width) {
    if (width == h.width) return;
    h.width = width;
    for (HistoryLine& line : h.lines) {
        if (line.starts) line.starts->clear();
        update_rows(line, width, false);
    }
    renumber(h);
}

void history_clear(History& h) {
    h.lines.clear();
    h.first_chunk += h.chunks.size();
    h.chunks.clear();
    h.rows = 0;
}

std::size_t history_bytes(const History& h) {
    std::size_t bytes = sizeof(History) + h.lines.size() * sizeof(HistoryLine);
    for (const HistoryChunk& c : h.chunks) bytes += sizeof(HistoryChunk) + c.cap * sizeof(Cell);
    return bytes;
}

}  // namespace term
