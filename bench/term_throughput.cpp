// Throughput of terminal output: bytes from memory through Parser::advance
// into a 120x40 Term with 10,000 lines of scrollback, fed in reader-sized
// chunks. Reported as bytes per second.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "term/parser.h"
#include "term/term.h"
#include "unicode_mix.h"

namespace {

// The screen size is shared by the terminals built here and the redraw text. The scroll-region
// text writes rows 38 and 40 as literals, so a change of kLines has to be carried over there by
// hand.
constexpr int kCols = 120;
constexpr int kLines = 40;
constexpr std::size_t kTarget = 4u << 20;  // bytes of output per case
constexpr std::size_t kChunk = 65536;      // what one read gives the reader thread

struct NullListener : term::Listener {
    void send_event(term::Event) override {}
};

// Joins piece(0), piece(1) and so on until the text holds at least kTarget bytes. Pieces are never
// cut, so the result ends on a piece boundary and overshoots by less than one piece. A piece that
// stayed empty would keep the loop running forever.
std::string until_size(const std::function<std::string(int)>& piece) {
    std::string out;
    for (int i = 0; out.size() < kTarget; ++i) out += piece(i);
    return out;
}

std::string esc(const std::string& s) { return "\x1b" + s; }

// CUP, built by appending (GCC 12 warns falsely on "[" + std::to_string()).
std::string cup(int row, int col) {
    std::string s = "\x1b[";
    s += std::to_string(row);
    s += ';';
    s += std::to_string(col);
    s += 'H';
    return s;
}

// Lines of plain text, as from cat or a build without colours.
std::string ascii_lines() {
    const std::string words = "the quick brown fox jumps over the lazy dog 0123456789 ";
    return until_size([&](int i) {
        const std::size_t len = 40 + static_cast<std::size_t>(i * 7 % 60);
        std::string line;
        while (line.size() < len) line += words;
        // The loop adds whole copies of the phrase and so may overshoot; this cuts the line to its
        // exact length.
        line.resize(len);
        return line + "\r\n";
    });
}

// Coloured ls listings and compiler diagnostics.
std::string sgr_dense() {
    return until_size([](int i) {
        std::string s;
        s += esc("[01;34m") + "directory" + std::to_string(i) + esc("[0m") + "  ";
        s += esc("[01;32m") + "run.sh" + esc("[0m") + "  ";
        s += esc("[38;5;208m") + "notes.txt" + esc("[0m") + "  ";
        s += esc("[01;36m") + "link" + esc("[0m") + "\r\n";
        s += esc("[1m") + "src/file.cpp:" + std::to_string(i % 900) + ":5: " + esc("[1;31m") + "error: " +
             esc("[0m") + esc("[1m") + "no member named 'size'" + esc("[0m") + "\r\n";
        // Each attribute is ended by its own code here, 39 for the foreground, 49 for the
        // background and 4:0 for the underline, so partial resets are exercised as well as the
        // full reset used above.
        s += esc("[38;2;200;120;40m") + "  warning" + esc("[39m") + esc("[48;5;236m") + " note " +
             esc("[49m") + esc("[4:3m") + "squiggle" + esc("[4:0m") + "\r\n";
        return s;
    });
}

// CJK, emoji and combining marks.
std::string unicode_text() {
    return until_size([](int i) {
        std::string s = "中文字符的显示测试，宽字符换行。日本語のテキスト 한국어 텍스트 ";
        s += "😀🎉👍🏽 ";
        // The accents are separate code points after their base letters, so the terminal has to
        // attach each mark to a cell already written.
        s += "e\u0301a\u0308o\u0303 cafe\u0301 ";
        s += std::to_string(i) + "\r\n";
        return s;
    });
}

// A realistic mix of combining marks, from unicode_mix.h.
std::string unicode_mix() {
    return until_size([](int i) { return unicode_mix_line(i); });
}

// Full-screen cursor-addressed redraws, like htop.
std::string screen_redraws() {
    return until_size([](int frame) {
        // The bare home sequence occurs once per frame, at its start, and synchronized_redraws
        // finds the frames by it. The sequences from cup() carry a row and a column, so they never
        // match it.
        std::string s = esc("[H");
        for (int row = 1; row <= kLines; ++row) {
            s += cup(row, 1);
            s += esc("[30;42m") + std::to_string(1000 + row + frame) + esc("[m") + " ";
            // The bar is 0 to 39 characters long and changes with both row and frame: row 5 of
            // frame 38 gives 43 % 40 = 3. Even the longest ends before column 70, where the next
            // field starts.
            s += esc("[1;34m") + "cpu [" + std::string(static_cast<std::size_t>((row + frame) % 40), '|') +
                 esc("[m") + "]";
            // The percentage has one or two digits before its point, so the erase to the end of
            // the line removes what a longer one left in the previous frame.
            s += cup(row, 70) + esc("[33m") + "user  20   0  1.2G  S  " +
                 std::to_string(frame % 100) + ".0" + esc("[m") + esc("[K");
        }
        return s;
    });
}

// The same redraws, each frame wrapped in a synchronized update as newer
// programs send them: the bytes pass through the hold buffer.
std::string synchronized_redraws() {
    std::string out;
    const std::string frames = screen_redraws();
    const std::string home = esc("[H");
    std::size_t at = 0;
    while (at < frames.size()) {
        // The search starts one byte on so that it passes the home sequence of the current frame.
        // With no further match the frame runs to the end of the text, which also ends the loop.
        std::size_t next = frames.find(home, at + 1);
        if (next == std::string::npos) next = frames.size();
        out += esc("[?2026h") + frames.substr(at, next - at) + esc("[?2026l");
        at = next;
    }
    return out;
}

// Scrolling inside a region, like vim: region set, lines added at its
// bottom, the status line redrawn.
std::string region_scrolls() {
    // The region covers rows 2 to 38 and is set once, ahead of the repeated pieces. Row 40 lies
    // outside it, so the status line stays put while the text scrolls.
    std::string s = esc("[2;38r");
    s += until_size([](int i) {
        // A line feed on the region's bottom row scrolls the region up by one; the cursor is then
        // put back at the start of the emptied row.
        std::string t = esc("[38;1H") + "\n" + esc("[38;1H") + esc("[33m") + std::to_string(i) + esc("[m") +
                        "    int value = compute(" + std::to_string(i) + "); // scrolled line" + esc("[K");
        // Every eighth step inserts three lines at the top of the region, which pushes its rows
        // down, and then scrolls the region up by two, so movement in both directions is covered.
        if (i % 8 == 0) t += esc("[2;1H") + esc("[3L") + esc("[38;1H") + esc("[2S");
        t += esc("[40;1H") + esc("[7m") + "-- INSERT -- line " + std::to_string(i) + esc("[27m") + esc("[K");
        return t;
    });
    return s;
}

// The terminal and parser outlive the iterations, so each pass starts from the screen, history and
// modes the last one left, and building them is not timed.
void feed(benchmark::State& state, const std::string& bytes) {
    term::Config config;
    config.scrollback = 10000;
    term::Term t(config, kCols, kLines, std::make_unique<NullListener>());
    term::Parser parser;
    const std::string_view all(bytes);
    for (auto _ : state) {
        // A chunk may end inside an escape sequence or a UTF-8 character, so one parser must see
        // all the chunks in order. substr shortens the last chunk to what is left.
        for (std::size_t at = 0; at < all.size(); at += kChunk) parser.advance(t, all.substr(at, kChunk));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}

void BM_ascii(benchmark::State& state) {
    // The library may call a benchmark function several times while it settles on an iteration
    // count; the static text is built on the first call only.
    static const std::string bytes = ascii_lines();
    feed(state, bytes);
}
void BM_sgr(benchmark::State& state) {
    static const std::string bytes = sgr_dense();
    feed(state, bytes);
}
void BM_unicode(benchmark::State& state) {
    static const std::string bytes = unicode_text();
    feed(state, bytes);
}
void BM_unicode_mix(benchmark::State& state) {
    static const std::string bytes = unicode_mix();
    feed(state, bytes);
}
void BM_redraw(benchmark::State& state) {
    static const std::string bytes = screen_redraws();
    feed(state, bytes);
}
void BM_redraw_synchronized(benchmark::State& state) {
    static const std::string bytes = synchronized_redraws();
    feed(state, bytes);
}
void BM_scroll_region(benchmark::State& state) {
    static const std::string bytes = region_scrolls();
    feed(state, bytes);
}

// The parser alone, into a handler that does nothing: how much of each
// figure above is the parser's.
struct NullHandler : term::Handler {
    // Printed characters count one each, whether they come singly or as an ASCII run, and every
    // other callback adds one. The sum gives the calls a result that parser_only can keep alive.
    std::size_t n = 0;
    void print(char32_t) override { ++n; }
    void print_ascii(const char*, std::size_t len) override { n += len; }
    void execute(std::uint8_t) override { ++n; }
    void csi_dispatch(const term::Params&, char, std::string_view, char) override { ++n; }
    void sgr_dispatch(const term::Params&) override { ++n; }
    void esc_dispatch(std::string_view, char) override { ++n; }
    void osc_dispatch(std::string_view, bool) override { ++n; }
};

void parser_only(benchmark::State& state, const std::string& bytes) {
    NullHandler h;
    term::Parser parser;
    for (auto _ : state) {
        // The whole text goes in as one call here, not in kChunk pieces as in feed.
        parser.advance(h, bytes);
        benchmark::DoNotOptimize(h.n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}

void BM_parser_only_ascii(benchmark::State& state) {
    static const std::string bytes = ascii_lines();
    parser_only(state, bytes);
}
void BM_parser_only_sgr(benchmark::State& state) {
    static const std::string bytes = sgr_dense();
    parser_only(state, bytes);
}
void BM_parser_only_unicode(benchmark::State& state) {
    static const std::string bytes = unicode_text();
    parser_only(state, bytes);
}
void BM_parser_only_unicode_mix(benchmark::State& state) {
    static const std::string bytes = unicode_mix();
    parser_only(state, bytes);
}

// The user scrolling back through a full history a line at a time, the
// visible rows copied for painting at every step. Reported as lines/s.
void BM_scroll_history(benchmark::State& state) {
    term::Config config;
    config.scrollback = 10000;
    term::Term t(config, kCols, kLines, std::make_unique<NullListener>());
    term::Parser parser;
    std::string fill;
    // The 40 extra lines fill the screen, so the history reaches its limit of 10,000. The longest
    // line is 19 + 89 = 108 characters, so none wraps and adds rows.
    for (int i = 0; i < 10000 + kLines; ++i) {
        fill += "history line " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 90), 'x') + "\r\n";
    }
    parser.advance(t, fill);
    std::vector<term::Cell> cells;
    const auto history = static_cast<std::int64_t>(t.history_size());
    std::int64_t steps = 0;
    for (auto _ : state) {
        // Each pass starts at the bottom again; without this the second would begin at the oldest
        // line, with nothing left to scroll through.
        t.scroll_to_bottom();
        for (std::int64_t i = 0; i < history; ++i) {
            t.scroll_display(1);
            t.copy_visible(cells);
        }
        benchmark::DoNotOptimize(cells.data());
        steps += history;
    }
    state.counters["history"] = static_cast<double>(history);
    // kIsRate divides the total steps of all passes by the elapsed time.
    state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sgr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unicode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unicode_mix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_redraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_redraw_synchronized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scroll_region)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scroll_history)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parser_only_ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parser_only_sgr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parser_only_unicode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parser_only_unicode_mix)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
