// Fuzzes the parser and the terminal state together: random output, random
// chunking, resizes, viewport scrolls, selections and paint copies; after
// every step the rows reported changed must cover every row that did.
//
// The history is checked against what went into it. A second terminal is
// fed the same bytes and resized alike, with a history too large to fill:
//  - a row scrolled off the top (SU) reads back from the newest history
//    row as it was on the screen, but for the default blanks at the end of
//    a row that ends its line, which come back as never-written cells;
//  - the small history, joined into lines, is the end of the large one:
//    the same lines, but for the oldest, which may have lost its first
//    rows (and, re-wrapped from there, shows less or more of its erased
//    tail);
//  - a resize keeps every closed line of the history as it was, but for the
//    newest ones, which may move onto the screen, and the erased tails,
//    which fill their last row at most.
// Once the small history has dropped rows, a resize may pull different
// rows onto the two screens; from then on only the rows that leave are
// compared.
//
// Input layout: an 8-byte header, then the shell's output.
//   [0] columns - 1, [1] screen lines - 1 (both taken modulo a bound)
//   [2] chunk size - 1
//   [3] every how many chunks an operation runs (0: never; at most 64 run)
//   [4..7] seed of the generator that picks the operations; its top six
//          bits give the history limit, 1 to 64 rows
// A seed corpus file is therefore 8 header bytes followed by plain terminal
// output.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/parser.h"
#include "term/term.h"

namespace {

struct NullListener : term::Listener {
    void send_event(term::Event) override {}
};

// Small and deterministic, so a finding replays exactly.
struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// With TERM_FUZZ_TRACE set, each operation is written to stderr, so that a
// finding can be turned into a plain test.
const bool kTrace = std::getenv("TERM_FUZZ_TRACE") != nullptr;

// ---- the history against what went into it --------------------------------

[[noreturn]] void fail(const char* what) {
    if (kTrace) std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A cell without its extra id, and the out-of-line data the id stands for:
// two terminals give the same data different ids.
struct Seen {
    term::Cell cell;
    std::shared_ptr<const term::CellExtra> extra;
};

bool same(const Seen& a, const Seen& b) {
    if (!(a.cell == b.cell) || !a.extra != !b.extra) return false;
    return !a.extra || *a.extra == *b.extra;
}

Seen seen(const term::Term& t, const term::Cell& c) {
    Seen s{c, t.extra(c)};
    s.cell.set_extra(0);
    return s;
}

struct ReadLine {
    std::vector<term::Cell> cells;  // with their ids, for text_end
    std::vector<Seen> seen;
    bool open = false;              // continues on the screen
};

// Buffer line `line` (negative: the history) as the view reads it. The
// display offset is left at the bottom; callers put it back.
bool read_line(term::Term& t, long line, term::Cell* out) {
    t.scroll_to_bottom();
    if (line < 0) {
        t.scroll_display(-line);
        return t.copy_visible_row(0, out);
    }
    return t.copy_visible_row(static_cast<int>(line), out);
}

struct KeepOffset {
    term::Term& t;
    std::size_t saved;
    explicit KeepOffset(term::Term& term) : t(term), saved(term.display_offset()) {}
    ~KeepOffset() {
        t.scroll_to_bottom();
        t.scroll_display(static_cast<std::int64_t>(saved));
    }
};

// The rows of a line joined. Where a wide character starts a row, the row
// before may end in a blank it did not fit in, and a blank written there
// reads the same; which rows those are depends on the width the line is
// read at, so the blanks right before a wide character are left out
// wherever they stand. Never-written cells at the end are not part of the
// line.
void finish_line(const term::Term& t, ReadLine& line) {
    std::vector<term::Cell> kept;
    for (const term::Cell& c : line.cells) {
        if (c.flags & term::Cell::WIDE_CHAR)
            while (!kept.empty() && term::is_wrap_padding(kept.back())) kept.pop_back();
        kept.push_back(c);
    }
    while (!kept.empty() && kept.back() == term::Cell{}) kept.pop_back();
    line.cells = std::move(kept);
    line.seen.clear();
    for (const term::Cell& cell : line.cells) line.seen.push_back(seen(t, cell));
}

// The newest `most` lines of the history (0: all of them), oldest first;
// nothing when that takes more than max_rows rows. The oldest line may be
// the end of a longer one whose first rows were dropped.
std::optional<std::vector<ReadLine>> history_lines(term::Term& t, std::size_t most, std::size_t max_rows) {
    KeepOffset keep(t);
    const auto rows = static_cast<long>(t.history_size());
    const auto cols = static_cast<std::size_t>(t.columns());
    std::vector<ReadLine> out;  // newest first while read
    std::vector<std::vector<term::Cell>> pending;  // rows of a line, newest first
    bool pending_open = false;
    std::vector<term::Cell> row(cols);
    auto take = [&] {
        ReadLine line;
        for (auto r = pending.rbegin(); r != pending.rend(); ++r) line.cells.insert(line.cells.end(), r->begin(), r->end());
        line.open = pending_open;
        finish_line(t, line);
        out.push_back(std::move(line));
        pending.clear();
    };
    for (long r = rows - 1; r >= 0; --r) {
        if (static_cast<std::size_t>(rows - r) > max_rows) return std::nullopt;
        const bool wraps = read_line(t, r - rows, row.data());
        if (!pending.empty() && !wraps) {
            take();
            if (most != 0 && out.size() == most) break;
        }
        if (pending.empty()) pending_open = wraps;
        pending.push_back(row);
    }
    if (!pending.empty()) take();
    std::reverse(out.begin(), out.end());
    return out;
}

// A line's characters, the cells without text as '.', its text end and
// length; for a trace.
void trace_line(const char* what, const ReadLine& line) {
    std::fprintf(stderr, "%s: %zu cells, text %u%s: ", what, line.cells.size(),
                 term::text_end(line.cells.data(), 0, static_cast<std::uint32_t>(line.cells.size())),
                 line.open ? ", open" : "");
    for (const term::Cell& c : line.cells)
        std::fputc(c.ch == 0 ? '.' : c.ch < 128 ? static_cast<int>(c.ch) : '*', stderr);
    std::fputc('\n', stderr);
}

bool same_run(const std::vector<Seen>& a, std::size_t ia, const std::vector<Seen>& b, std::size_t ib, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
        if (!same(a[ia + k], b[ib + k])) return false;
    return true;
}

std::size_t text_of(const ReadLine& line) {
    return term::text_end(line.cells.data(), 0, static_cast<std::uint32_t>(line.cells.size()));
}

// The same text, and of the erased tails after it the shorter one begins
// the longer: a line shows as much of its tail as fits its last row.
bool same_closed_line(const ReadLine& a, const ReadLine& b) {
    const std::size_t ta = text_of(a);
    if (ta != text_of(b) || !same_run(a.seen, 0, b.seen, 0, ta)) return false;
    const std::size_t tail = std::min(a.seen.size(), b.seen.size()) - ta;
    return same_run(a.seen, ta, b.seen, ta, tail);
}

// What the history of `small` holds must be the end of what `large`, fed
// the same, holds.
void check_history_is_the_end(term::Term& small, term::Term& large) {
    const auto mine = history_lines(small, 0, std::size_t{1} << 16);
    if (!mine || mine->empty()) return;
    const auto theirs = history_lines(large, mine->size(), std::size_t{1} << 16);
    if (!theirs) return;
    const std::size_t k = mine->size();
    if (theirs->size() < k) fail("the small history has more lines");
    const std::size_t base = theirs->size() - k;
    for (std::size_t i = 0; i < k; ++i) {
        const ReadLine& a = (*mine)[i];
        const ReadLine& b = (*theirs)[base + i];
        if (a.open != b.open) fail("a line continues in one history only");
        if (i > 0) {
            if (a.seen.size() != b.seen.size() || !same_run(a.seen, 0, b.seen, 0, a.seen.size()))
                fail("a history line differs from the large history's");
            continue;
        }
        // The oldest: the end of the other's line. Re-wrapped from where
        // its dropped rows ended, its last row holds another part of the tail.
        const std::size_t na = a.open ? a.seen.size() : text_of(a);
        const std::size_t nb = b.open ? b.seen.size() : text_of(b);
        if (na > nb || !same_run(a.seen, 0, b.seen, nb - na, na)) fail("the oldest line is not the end of the large history's");
    }
}

// Closed lines in the history before a resize are there after it, in the
// same places, but for the newest, which may have gone to the screen in
// part (then the history keeps their start) or whole.
void check_resize_keeps_lines(const std::vector<ReadLine>& before, const std::vector<ReadLine>& after) {
    std::size_t closed = before.size();
    if (closed > 0 && before.back().open) --closed;
    for (std::size_t i = 0; i < std::min(closed, after.size()); ++i) {
        const ReadLine& a = after[i];
        const ReadLine& b = before[i];
        if (a.open) {
            // It may end in blanks before a wide character now on the screen.
            std::size_t n = a.cells.size();
            while (n > 0 && term::is_wrap_padding(a.cells[n - 1])) --n;
            if (i + 1 != after.size() || n > b.seen.size() || !same_run(a.seen, 0, b.seen, 0, n))
                fail("a line partly on the screen is not the start of what it was");
        } else if (!same_closed_line(a, b)) {
            if (kTrace) {
                std::fprintf(stderr, "line %zu of %zu (was %zu of %zu)\n", i, after.size(), i, before.size());
                trace_line("before", b);
                trace_line("after", a);
            }
            fail("a resize changed a closed line");
        }
    }
}

// Whether the two screens, their continuation marks and cursors are alike.
bool same_screens(term::Term& a, term::Term& b) {
    if (a.columns() != b.columns() || a.screen_lines() != b.screen_lines()) return false;
    if (a.cursor().line.value != b.cursor().line.value || a.cursor().column.value != b.cursor().column.value)
        return false;
    KeepOffset keep_a(a);
    KeepOffset keep_b(b);
    std::vector<term::Cell> ra(static_cast<std::size_t>(a.columns()));
    std::vector<term::Cell> rb(ra.size());
    for (int y = 0; y < a.screen_lines(); ++y) {
        if (read_line(a, y, ra.data()) != read_line(b, y, rb.data())) return false;
        for (std::size_t x = 0; x < ra.size(); ++x)
            if (!same(seen(a, ra[x]), seen(b, rb[x]))) return false;
    }
    return true;
}

// The top screen row, as the view reads it.
struct TopRow {
    std::vector<term::Cell> cells;
    std::vector<Seen> seen;
    bool wraps = false;
};

TopRow top_row(term::Term& t) {
    KeepOffset keep(t);
    TopRow top;
    top.cells.resize(static_cast<std::size_t>(t.columns()));
    top.wraps = read_line(t, 0, top.cells.data());
    for (const term::Cell& c : top.cells) top.seen.push_back(seen(t, c));
    return top;
}

// The top row scrolled off, as the newest history row: a row that ends its
// line loses the default blanks at its end, which read back as
// never-written cells. One column holds no wide character whole, and the
// rows around one are mended there.
void check_pushed(term::Term& t, const TopRow& top) {
    if (t.columns() < 2) return;
    std::vector<term::Cell> back(top.cells.size());
    bool wraps;
    {
        KeepOffset keep(t);
        wraps = read_line(t, -1, back.data());
    }
    if (wraps != top.wraps) fail("the pushed row's mark changed");
    const std::size_t n =
        top.wraps ? top.cells.size() : term::trimmed_length(top.cells.data(), static_cast<std::uint32_t>(top.cells.size()));
    for (std::size_t x = 0; x < back.size(); ++x) {
        if (x < n ? !same(seen(t, back[x]), top.seen[x]) : !(back[x] == term::Cell{})) {
            if (kTrace) {
                auto show = [](const char* what, const term::Cell& c) {
                    std::fprintf(stderr, "%s: U+%04X flags %04x fg %08x bg %08x extra %u\n", what,
                                 static_cast<unsigned>(c.ch), c.flags, term::color_word(c.fg), term::color_word(c.bg),
                                 c.extra());
                };
                std::fprintf(stderr, "column %zu of %zu, row %s\n", x, back.size(), top.wraps ? "wraps" : "ends");
                show("was", top.cells[x]);
                show("now", back[x]);
                const auto lines = history_lines(t, 3, 1000);
                std::fprintf(stderr, "history %zu rows, %d columns\n", t.history_size(), t.columns());
                if (lines)
                    for (const ReadLine& l : *lines) trace_line("newest lines", l);
                std::string text;
                for (const term::Cell& c : top.cells) text.push_back(c.ch == 0 ? '.' : c.ch < 128 ? static_cast<char>(c.ch) : '*');
                std::fprintf(stderr, "top row: %s\n", text.c_str());
            }
            fail("the pushed row reads back otherwise");
        }
    }
}

// Both histories row for row alike: nothing has been dropped yet that the
// larger one keeps.
bool same_histories(term::Term& a, term::Term& b) {
    if (a.history_size() != b.history_size() || a.columns() != b.columns()) return false;
    KeepOffset keep_a(a);
    KeepOffset keep_b(b);
    std::vector<term::Cell> ra(static_cast<std::size_t>(a.columns()));
    std::vector<term::Cell> rb(ra.size());
    const auto rows = static_cast<long>(a.history_size());
    for (long l = -rows; l < 0; ++l) {
        if (read_line(a, l, ra.data()) != read_line(b, l, rb.data())) return false;
        for (std::size_t x = 0; x < ra.size(); ++x)
            if (!same(seen(a, ra[x]), seen(b, rb[x]))) return false;
    }
    return true;
}

// The terminal under test with its small history, and the one fed the
// same whose history never fills.
struct Pair {
    term::Term& t;
    term::Term& full;
    term::Parser& parser;
    term::Parser& full_parser;
    bool diverged = false;  // a resize pulled different rows onto the screens
    // Resized while the alternate screen showed, which hides the primary
    // screens and histories until it goes.
    bool unseen = false;

    bool alternate() const { return t.modes().has(term::Modes::ALT_SCREEN); }

    void feed(const std::uint8_t* data, std::size_t n, term::Parser::Clock::time_point now) {
        parser.advance(t, data, n, now);
        full_parser.advance(full, data, n, now);
        if (unseen && !alternate()) {
            unseen = false;
            if (!diverged && !same_screens(t, full)) diverged = true;
        }
    }

    void resize(int columns, int lines) {
        constexpr std::size_t kMaxRows = std::size_t{1} << 16;
        // Whether nothing was dropped yet: then both must stay alike.
        const bool alt = alternate();
        const bool alike = !diverged && !alt && same_histories(t, full);
        const auto before = history_lines(t, 0, kMaxRows);
        std::optional<std::vector<ReadLine>> full_before;
        if (full.history_size() <= 4096) full_before = history_lines(full, 0, kMaxRows);
        t.resize(columns, lines);
        full.resize(columns, lines);
        if (before)
            if (const auto after = history_lines(t, 0, kMaxRows)) check_resize_keeps_lines(*before, *after);
        if (full_before)
            if (const auto after = history_lines(full, 0, kMaxRows)) check_resize_keeps_lines(*full_before, *after);
        if (alt) {
            unseen = true;
        } else if (!diverged && !same_screens(t, full)) {
            if (alike) fail("a resize made alike terminals differ");
            diverged = true;
        }
    }

    // SU, after CAN has ended any sequence the output left open (a broken
    // character among them shows before the row is read).
    void push_top_row(term::Parser::Clock::time_point now) {
        parser.flush_sync(t);
        full_parser.flush_sync(full);
        static constexpr std::uint8_t kCancel[] = {0x18};
        feed(kCancel, sizeof kCancel, now);
        const TopRow mine = top_row(t);
        const TopRow theirs = top_row(full);
        const std::size_t rows = t.history_size();
        const std::size_t full_rows = full.history_size();
        static constexpr std::uint8_t kScrollUp[] = {0x1b, '[', 'S'};
        feed(kScrollUp, sizeof kScrollUp, now);
        // The row went in as a row of its own (not as the erased end of a
        // line, nor held back, nor inside a scroll region).
        const bool one = full.history_size() == full_rows + 1;
        if (one) check_pushed(full, theirs);
        if (diverged ? t.history_size() == rows + 1 : one) check_pushed(t, mine);
    }

    void check() {
        if (!diverged) check_history_is_the_end(t, full);
    }
};

void run_operation(Pair& pair, Random& rnd, std::vector<term::Cell>& cells, std::size_t offset,
                   term::Parser::Clock::time_point now) {
    term::Term& t = pair.t;
    const int lines = t.screen_lines();
    const int history = static_cast<int>(std::min<std::size_t>(t.history_size(), 1u << 20));
    auto point = [&] {
        return term::Point{term::Line{rnd.below(history + lines) - history},
                           term::Column{static_cast<std::uint32_t>(rnd.below(t.columns()))}};
    };
    auto side = [&] { return rnd.below(2) ? term::Side::Right : term::Side::Left; };
    auto trace = [&](const char* what, long a = 0, long b = 0, long c = 0, long d = 0) {
        if (kTrace) std::fprintf(stderr, "after byte %zu: %s %ld %ld %ld %ld\n", offset, what, a, b, c, d);
    };
    switch (rnd.below(9)) {
    case 0: {
        const int c = 1 + rnd.below(130);
        const int r = 1 + rnd.below(50);
        trace("resize", c, r);
        pair.resize(c, r);
        break;
    }
    case 1: {
        const int delta = rnd.below(2 * lines + 1) - lines;
        trace("scroll_display", delta);
        t.scroll_display(delta);
        break;
    }
    case 2: {
        const auto kind = static_cast<term::SelectionKind>(rnd.below(4));
        const term::Point a = point();
        const term::Side sa = side();
        const term::Point b = point();
        const term::Side sb = side();
        trace("selection kind/line/col/side", static_cast<long>(kind), a.line.value, a.column.value,
              static_cast<long>(sa));
        trace("selection_update line/col/side", b.line.value, b.column.value, static_cast<long>(sb));
        t.selection_start(kind, a, sa);
        t.selection_update(b, sb);
        break;
    }
    case 3:
        trace("selection queries");
        if (t.selection_exists()) {
            (void)t.selection_is_empty();
            (void)t.selection_range();
            (void)t.selection_text();
        }
        break;
    case 4:
        trace("copy_visible");
        t.copy_visible(cells);
        break;
    case 5:
        trace("selection_clear");
        t.selection_clear();
        break;
    case 6:
        trace("push the top row");
        pair.push_top_row(now);
        break;
    default:
        trace("scroll_to_bottom");
        t.scroll_to_bottom();
        break;
    }
}

// What must hold after any input: the cursor on the screen, the viewport
// inside the history, the paint copy exactly the screen's size, and wide
// characters followed by their spacers.
void check_invariants(const term::Term& t, std::vector<term::Cell>& cells) {
    const int cols = t.columns();
    const int lines = t.screen_lines();
    if (cols < 1 || lines < 1) std::abort();
    const term::Point cur = t.cursor();
    if (cur.line.value < 0 || cur.line.value >= lines) std::abort();
    if (cur.column.value >= static_cast<std::uint32_t>(cols)) std::abort();
    if (t.display_offset() > t.history_size()) std::abort();
    t.copy_visible(cells);
    if (cells.size() != static_cast<std::size_t>(cols) * static_cast<std::size_t>(lines)) std::abort();
    // A one-column screen has no room for a spacer; what it shows of a wide
    // character is the terminal's choice.
    for (int y = 0; y < lines && cols > 1; ++y) {
        const term::Cell* row = cells.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(cols);
        for (int x = 0; x < cols; ++x) {
            if ((row[x].flags & term::Cell::WIDE_CHAR) &&
                (x + 1 >= cols || !(row[x + 1].flags & term::Cell::WIDE_CHAR_SPACER))) {
                std::abort();
            }
        }
    }
}

// The copy a view keeps of the visible rows, brought up to date after every
// step from the rows the terminal reports changed: a row whose cells or
// out-of-line data differ from the copy must be among them.
struct ViewCopy {
    using Extras = std::vector<std::pair<std::size_t, std::shared_ptr<const term::CellExtra>>>;
    std::vector<term::Cell> cells;
    Extras extras;  // by cell index, in order
    std::vector<term::Cell> now;
    Extras now_extras;
    std::vector<int> changed;
    std::vector<std::uint8_t> listed;
};

void check_changed_rows(term::Term& t, ViewCopy& copy) {
    const bool all = t.take_changed_rows(copy.changed);
    t.copy_visible(copy.now);
    copy.now_extras.clear();
    for (std::size_t i = 0; i < copy.now.size(); ++i)
        if (copy.now[i].extra() != 0) copy.now_extras.emplace_back(i, t.extra(copy.now[i]));
    if (all) {
        if (!copy.changed.empty()) std::abort();
    } else {
        const int lines = t.screen_lines();
        const std::size_t cols = static_cast<std::size_t>(t.columns());
        // Sizes change only with everything.
        if (copy.now.size() != copy.cells.size()) std::abort();
        copy.listed.assign(static_cast<std::size_t>(lines), 0);
        int previous = -1;
        for (int row : copy.changed) {
            if (row <= previous || row >= lines) std::abort();
            copy.listed[static_cast<std::size_t>(row)] = 1;
            previous = row;
        }
        auto row_extras = [&](const ViewCopy::Extras& extras, std::size_t first) {
            auto by_index = [](const auto& e, std::size_t i) { return e.first < i; };
            auto lo = std::lower_bound(extras.begin(), extras.end(), first, by_index);
            auto hi = std::lower_bound(lo, extras.end(), first + cols, by_index);
            return std::pair{lo, hi};
        };
        for (int row = 0; row < lines; ++row) {
            if (copy.listed[static_cast<std::size_t>(row)]) continue;
            const std::size_t first = static_cast<std::size_t>(row) * cols;
            if (std::memcmp(copy.now.data() + first, copy.cells.data() + first, cols * sizeof(term::Cell)) != 0) {
                if (kTrace) std::fprintf(stderr, "row %d changed unreported\n", row);
                std::abort();
            }
            // An id may stand for other data after a sweep: compare what it holds.
            auto [a, a_end] = row_extras(copy.extras, first);
            auto [b, b_end] = row_extras(copy.now_extras, first);
            if (a_end - a != b_end - b) std::abort();
            for (; a != a_end; ++a, ++b) {
                if (a->first != b->first || !a->second != !b->second) std::abort();
                if (a->second && !(*a->second == *b->second)) std::abort();
            }
        }
    }
    copy.cells.swap(copy.now);
    copy.extras.swap(copy.now_extras);
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const int cols = 1 + data[0] % 160;
    const int lines = 1 + data[1] % 60;
    const std::size_t chunk = 1 + data[2];
    const int every = data[3];
    Random rnd{static_cast<std::uint32_t>(data[4] | data[5] << 8 | data[6] << 16 |
                                          static_cast<std::uint32_t>(data[7]) << 24)};
    data += 8;
    size -= 8;

    term::Config config;
    config.scrollback = 1 + (rnd.state >> 26);
    config.semantic_separators = U" ,│`|:\"'()[]{}<>\t";
    term::Term t(config, cols, lines, std::make_unique<NullListener>());
    term::Config full_config = config;
    full_config.scrollback = std::uint64_t{1} << 40;
    term::Term full(full_config, cols, lines, std::make_unique<NullListener>());
    if (kTrace) std::fprintf(stderr, "size %d x %d, chunks of %zu bytes\n", cols, lines, chunk);
    // One parser for the process, as a reader thread keeps one for its life
    // (and its 2 MiB hold buffer is costly to set up per input); CAN at the
    // end of every input brings it back to ground, so inputs stay independent.
    static term::Parser parser;
    static term::Parser full_parser;
    Pair pair{t, full, parser, full_parser};
    std::vector<term::Cell> cells;
    ViewCopy view;
    check_changed_rows(t, view);

    // Time moves 40 ms per chunk so held updates also end by timeout.
    auto now = term::Parser::Clock::time_point{};
    int chunks = 0;
    int operations = 0;
    for (std::size_t at = 0; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        pair.feed(data + at, n, now);
        check_changed_rows(t, view);
        now += std::chrono::milliseconds(40);
        // A bounded number of operations keeps each input fast.
        if (every != 0 && ++chunks % every == 0 && operations < 64) {
            run_operation(pair, rnd, cells, at + n, now);
            check_invariants(t, cells);
            pair.check();
            check_changed_rows(t, view);
            ++operations;
        }
    }
    parser.flush_sync(t);
    full_parser.flush_sync(full);
    check_changed_rows(t, view);
    pair.check();
    parser.advance(t, "\x18");
    full_parser.advance(full, "\x18");
    check_invariants(t, cells);
    return 0;
}
