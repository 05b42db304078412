#pragma once
// Lines that scrolled off the top of the primary screen, kept as logical
// (unwrapped) lines in a packed form and unpacked only when a row is read.
// A change of width re-wraps them without loss. The limit counts rows at
// the current width; a resize never trims, only new rows do, one old row
// for each new one, so a transient tiny size does not throw the history
// away.
//
//   lines:  [ "long line ... wrapped" | "short" | "open line con-" ]
//   rows:        3                       1         2 (continues on screen)
//
// A line is its text, one unit per cell, then what its cells share,
// said once where it changes:
//
//   | units                 | runs                  | extras          |
//     'l' 's' ' ' 'a' ...     0:blue+bold  2:default  1:id 7 ...
//
//   unit:  a byte for a line of characters below 128; otherwise 4 bytes,
//          the character (21 bits) and the wide halves (bits 21, 22)
//   run:   14 bytes, the first cell, then foreground, background and flags
//          from there on; before the first run the attributes are the
//          defaults
//   extra: 8 bytes, a cell and the extra id it holds
//
// Plain text in the default colours is therefore its bytes. The open
// newest line keeps its runs and extras aside until it closes, so that
// rows join it at the end of its text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "term/cell.h"

namespace term {

// What the cells of a packed stream share until it says otherwise: the
// colours, and the flags other than the wide-character halves, as the two
// words of such a cell without its character and extra id.
struct PackedAttrs {
    std::uint64_t front = static_cast<std::uint64_t>(color_word(Color::named(NamedColor::Foreground))) << 32;
    std::uint64_t back = cell_back_word(Color::named(NamedColor::Background), 0, 0);
    bool operator==(const PackedAttrs&) const = default;
};

struct ByteStorageFree {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using ByteStorage = std::unique_ptr<std::uint8_t[], ByteStorageFree>;

// Lines keep their bytes in large chunks, one after another, so a line costs
// no allocation of its own; a chunk is freed when its last line is gone,
// which happens in order as the oldest lines drop.
struct HistoryChunk {
    ByteStorage bytes;
    std::uint32_t cap = 0;
    std::uint32_t used = 0;
    std::uint32_t lines = 0;  // lines whose bytes live here
};

// A change of attributes at a cell, and an extra id a cell holds, as the
// open line keeps them aside.
struct HistoryRun {
    std::uint32_t start = 0;
    PackedAttrs attrs;
};
// A run as cells are written: its first cell, foreground, background and
// flags; its first 14 bytes are a closed line's run.
struct HistoryRunOut {
    std::uint32_t start;
    std::uint32_t fg;
    std::uint32_t bg;
    std::uint32_t flags;
};
struct HistoryExtra {
    std::uint32_t cell = 0;
    std::uint32_t id = 0;
};

// Only for long lines with wide characters: where each row starts at the
// history's width, kept up to date so that no access steps through a long
// line's rows.
struct LineIndex {
    std::vector<std::uint32_t> starts;
};

// On a line of its own: the newest record is written and the oldest read
// for every line that scrolls in, and one that straddled two lines of the
// cache would cost both.
struct alignas(64) HistoryLine {
    std::uint64_t start = 0;         // running number of its first row
    std::uint8_t* bytes = nullptr;   // units, then (closed) runs and extras
    HistoryChunk* chunk = nullptr;   // none while it holds no bytes
    std::uint32_t len = 0;           // cells
    std::uint32_t off = 0;           // cells before off were dropped with the oldest rows
    // Closed lines: one past the last cell that holds text. Erased cells
    // after it (in any colour) fill its last row at most.
    std::uint32_t text = 0;
    std::uint32_t rows = 1;          // rows at the history's width
    std::uint32_t runs = 0;          // closed: bytes of runs after the units
    std::uint32_t extras = 0;        // closed: bytes of extras after the runs
    std::uint32_t size = 0;          // bytes it holds in its chunk
    std::uint8_t unit = 1;           // bytes per cell
    bool open = false;               // the last row continues on the next row (screen)
    bool has_wide = false;           // wide characters: rows cannot be found by division
    std::unique_ptr<LineIndex> index;
};
static_assert(sizeof(HistoryLine) == 64);

// The lines, oldest first, in a ring that grows by doubling and never
// shrinks while lines remain: at the limit every new line takes the slot of
// the one that dropped, so a line costs no allocation of its own.
class LineRing {
public:
    template <class Ring, class Line>
    struct Iter {
        Ring* ring;
        std::size_t i;
        Line& operator*() const { return (*ring)[i]; }
        Line* operator->() const { return &(*ring)[i]; }
        Iter& operator++() {
            ++i;
            return *this;
        }
        bool operator==(const Iter& o) const { return i == o.i; }
    };
    using iterator = Iter<LineRing, HistoryLine>;
    using const_iterator = Iter<const LineRing, const HistoryLine>;

    LineRing() = default;
    LineRing(LineRing&&) = default;
    LineRing& operator=(LineRing&&) = default;

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t capacity() const { return cap_; }
    HistoryLine& operator[](std::size_t i) { return slots_[slot(i)]; }
    const HistoryLine& operator[](std::size_t i) const { return slots_[slot(i)]; }
    HistoryLine& front() { return slots_[head_]; }
    const HistoryLine& front() const { return slots_[head_]; }
    HistoryLine& back() { return (*this)[count_ - 1]; }
    const HistoryLine& back() const { return (*this)[count_ - 1]; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, count_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

    // A fresh line at the end; references to others stay valid unless the
    // ring grows.
    HistoryLine& emplace_back() {
        if (count_ == cap_) grow();
        HistoryLine* line = &slots_[slot(count_)];
        line->~HistoryLine();
        line = new (line) HistoryLine;
        ++count_;
        return *line;
    }
    void pop_front() {
        slots_[head_].index.reset();
        head_ = head_ + 1 == cap_ ? 0 : head_ + 1;
        --count_;
    }
    void pop_back() {
        back().index.reset();
        --count_;
    }
    void clear() {
        slots_.reset();
        cap_ = count_ = head_ = 0;
    }

private:
    std::size_t slot(std::size_t i) const {
        const std::size_t s = head_ + i;
        return s >= cap_ ? s - cap_ : s;
    }
    void grow() {
        const std::size_t cap = cap_ ? cap_ * 2 : 64;
        auto fresh = std::make_unique<HistoryLine[]>(cap);
        for (std::size_t i = 0; i < count_; ++i) fresh[i] = std::move((*this)[i]);
        slots_ = std::move(fresh);
        cap_ = cap;
        head_ = 0;
    }

    std::unique_ptr<HistoryLine[]> slots_;
    std::size_t cap_ = 0;
    std::size_t count_ = 0;
    std::size_t head_ = 0;
};

struct History {
    LineRing lines;
    std::deque<HistoryChunk> chunks;  // a deque: lines point into it
    std::size_t chunk_bytes = 0;      // capacity of all chunks
    std::uint64_t rows = 0;           // total rows at width
    int width = 1;
    // The open newest line's runs and extras, in order.
    std::vector<HistoryRun> open_runs;
    std::vector<HistoryExtra> open_extras;
    // Room for a row's runs and extras while it is written.
    std::vector<HistoryRunOut> scratch_runs;
    std::vector<HistoryExtra> scratch;
    // The line of the row read last: reads go in order, the next is found
    // from it.
    mutable std::size_t last_read = 0;
};

inline std::uint64_t history_rows(const History& h) { return h.rows; }

// Appends one screen row of h.width cells; `wraps` when it continues on the
// next row. Joins it onto an open last line. Cells from `used` on are known
// to be default blanks.
void history_push_row(History& h, const Cell* row, int used, bool wraps);
// The same, for a row that leaves the screen: its cells [0, used) are left
// default blanks.
void history_move_row(History& h, Cell* row, int used, bool wraps);
// history_move_row for the commonest row, tried first: a line of its own
// that starts with plain text in the default attributes. Returns false,
// having changed nothing, for other rows.
bool history_move_plain_row(History& h, Cell* row, int used, bool wraps);
// Drops the oldest row.
void history_drop_front_row(History& h);
// Removes the newest row and writes it to out (h.width cells); returns
// whether it continued. The line it came from stays open when rows remain.
bool history_pop_row(History& h, Cell* out);
// The newest line no longer continues on the screen: the row that did
// continue it went away.
void history_close_open(History& h);
// Row r (0 = oldest) as `cols` cells; cols may exceed the width (padded).
// Returns whether the row continues on the next.
bool history_row(const History& h, std::uint64_t r, Cell* out, int cols);
// New width: row counts of every line recomputed.
void history_rewrap(History& h, int width);
void history_clear(History& h);
// Bytes held, for the memory bench.
std::size_t history_bytes(const History& h);
// Calls f(id) for every extra id the stored cells hold (extra sweep);
// returns how many cells it read to find them.
std::size_t history_for_each_extra(const History& h, void (*f)(void*, std::uint32_t), void* context);
template <class F>
std::size_t history_for_each_extra(const History& h, F&& f) {
    using Fn = std::remove_reference_t<F>;
    return history_for_each_extra(
        h, [](void* c, std::uint32_t id) { (*static_cast<Fn*>(c))(id); }, const_cast<void*>(static_cast<const void*>(&f)));
}

// Where the row that starts at `from` ends when cells are wrapped at width:
// a wide character that would be split starts the next row instead.
std::uint32_t wrap_row_end(const Cell* cells, std::uint32_t from, std::uint32_t len, int width);
// Blank with default attributes: not stored at the end of a line. The
// foreground does not show on a blank.
inline bool is_default_blank(const Cell& c) {
    return (c.ch == 0 || c.ch == U' ') && c.flags == 0 && c.extra() == 0 &&
           c.bg == Color::named(NamedColor::Background);
}

// A cell erased (or never written), in any background: it shows a colour
// but holds no text, so it never makes a line longer when it is re-wrapped.
inline bool is_erased(const Cell& c) { return c.ch == 0 && c.flags == 0 && c.extra() == 0; }

// One past the last cell of cells[from, len) that holds text: where a line
// that ends there really ends when it is wrapped.
inline std::uint32_t text_end(const Cell* cells, std::uint32_t from, std::uint32_t len) {
    while (len > from && (is_erased(cells[len - 1]) || is_default_blank(cells[len - 1]))) --len;
    return len;
}

// The blank left in the last column when a wide character did not fit
// there and wrapped (a spacer also holds character 0, but is not one).
inline bool is_wrap_padding(const Cell& c) {
    return c.ch == 0 && (c.flags & (Cell::WIDE_CHAR | Cell::WIDE_CHAR_SPACER)) == 0;
}

// The second half of wide character c, as printing leaves it.
inline Cell wide_spacer_for(const Cell& c) {
    Cell spacer = c;
    spacer.ch = 0;
    spacer.set_extra(0);
    spacer.flags = static_cast<std::uint16_t>((c.flags & ~Cell::WIDE_CHAR) | Cell::WIDE_CHAR_SPACER);
    return spacer;
}

// Length of a row without its trailing default blanks. Compares a cell as
// two words against constants, so that no mask is built in memory per call:
// this scan runs for every line that scrolls into the history.
inline std::uint32_t trimmed_length(const Cell* row, std::uint32_t n) {
    static_assert(sizeof(Cell) == 16 && offsetof(Cell, bg) == 8);
    constexpr Cell fresh{};
    constexpr std::uint64_t want = cell_back_word(fresh.bg, fresh.flags, fresh.extra_lo);
    while (n > 0) {
        const auto* c = reinterpret_cast<const unsigned char*>(row + n - 1);
        std::uint32_t front;  // character and high extra bits
        std::uint64_t back;
        std::memcpy(&front, c, 4);
        std::memcpy(&back, c + 8, 8);
        if (back != want || (front | 0x20) != 0x20) break;
        --n;
    }
    return n;
}

}  // namespace term
