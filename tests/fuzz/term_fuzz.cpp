// Fuzzes the parser and the terminal state together: random output, random
// chunking, resizes, viewport scrolls, selections and paint copies; after
// every step the rows reported changed must cover every row that did.
//
// Input layout: an 8-byte header, then the shell's output.
//   [0] columns - 1, [1] screen lines - 1 (both taken modulo a bound)
//   [2] chunk size - 1
//   [3] every how many chunks an operation runs (0: never; at most 64 run)
//   [4..7] seed of the generator that picks the operations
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

void run_operation(term::Term& t, Random& rnd, std::vector<term::Cell>& cells, std::size_t offset) {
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
    switch (rnd.below(8)) {
    case 0: {
        const int c = 1 + rnd.below(130);
        const int r = 1 + rnd.below(50);
        trace("resize", c, r);
        t.resize(c, r);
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
    config.scrollback = 200;
    config.semantic_separators = U" ,│`|:\"'()[]{}<>\t";
    term::Term t(config, cols, lines, std::make_unique<NullListener>());
    if (kTrace) std::fprintf(stderr, "size %d x %d, chunks of %zu bytes\n", cols, lines, chunk);
    // One parser for the process, as a reader thread keeps one for its life
    // (and its 2 MiB hold buffer is costly to set up per input); CAN at the
    // end of every input brings it back to ground, so inputs stay independent.
    static term::Parser parser;
    std::vector<term::Cell> cells;
    ViewCopy view;
    check_changed_rows(t, view);

    // Time moves 40 ms per chunk so held updates also end by timeout.
    auto now = term::Parser::Clock::time_point{};
    int chunks = 0;
    int operations = 0;
    for (std::size_t at = 0; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        parser.advance(t, data + at, n, now);
        check_changed_rows(t, view);
        now += std::chrono::milliseconds(40);
        // A bounded number of operations keeps each input fast.
        if (every != 0 && ++chunks % every == 0 && operations < 64) {
            run_operation(t, rnd, cells, at + n);
            check_invariants(t, cells);
            check_changed_rows(t, view);
            ++operations;
        }
    }
    parser.flush_sync(t);
    check_changed_rows(t, view);
    parser.advance(t, "\x18");
    check_invariants(t, cells);
    return 0;
}
