// History cost: bytes per stored line, the time of a reflow of a full
// history, and the paint copy of a large screen.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "term/parser.h"
#include "term/term.h"
#include "unicode_mix.h"

namespace {

struct NullListener : term::Listener {
    void send_event(term::Event) override {}
};

std::unique_ptr<term::Term> make_term(int cols, int lines, std::uint64_t scrollback) {
    term::Config config;
    config.scrollback = scrollback;
    return std::make_unique<term::Term>(config, cols, lines, std::make_unique<NullListener>());
}

// Lines of about 66 characters, like source code or logs.
std::string lines_of_66(int count) {
    const std::string words = "int value = compute(alpha, beta) + offset; // adjust the total ";
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string line = std::to_string(i) + ": " + words;
        line.resize(66, '.');
        out += line;
        out += "\r\n";
    }
    return out;
}

// Bytes per history line after `input`, and what the table of out-of-line
// data (underline colours, combining marks) adds to each.
void measure_history_bytes(benchmark::State& state, const std::string& input) {
    double per_line = 0;
    double extras_per_line = 0;
    for (auto _ : state) {
        auto t = make_term(120, 40, 100000);
        term::Parser parser;
        parser.advance(*t, input);
        const auto lines = static_cast<double>(t->history_size());
        per_line = static_cast<double>(t->history_memory()) / lines;
        extras_per_line = static_cast<double>(t->extras_memory()) / lines;
        benchmark::DoNotOptimize(per_line);
    }
    state.counters["bytes_per_line"] = per_line;
    state.counters["extras_bytes_per_line"] = extras_per_line;
}

void BM_history_bytes_per_line(benchmark::State& state) { measure_history_bytes(state, lines_of_66(100000)); }
BENCHMARK(BM_history_bytes_per_line)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same for lines of mixed scripts with many combining marks.
void BM_history_bytes_per_line_unicode_mix(benchmark::State& state) {
    std::string input;
    for (int i = 0; i < 100000; ++i) input += unicode_mix_line(i);
    measure_history_bytes(state, input);
}
BENCHMARK(BM_history_bytes_per_line_unicode_mix)->Unit(benchmark::kMillisecond)->Iterations(1);

// Lines as `ls --color -l` and compiler logs colour them: a few SGR runs
// each: bold, the 16, 256 and direct colours, an underline style with an
// underline colour, and resets, including the erase GCC puts after each.
std::string coloured_line(int i) {
    const std::string n = std::to_string(i);
    switch (i % 6) {
        case 0:
            return "drwxr-xr-x  2 user staff     4096 Mar  3 12:04 \x1b[01;34msrc_" + n + "\x1b[0m\r\n";
        case 1:
            return "-rwxr-xr-x  1 user staff    18342 Mar  3 12:04 \x1b[01;32mbuild_" + n +
                   ".sh\x1b[0m\r\n";
        case 2:
            return "lrwxrwxrwx  1 user staff       17 Mar  3 12:04 \x1b[01;36mcurrent_" + n +
                   "\x1b[0m -> \x1b[01;34mrelease\x1b[0m\r\n";
        case 3:
            return "\x1b[01m\x1b[Ksrc/module_" + n +
                   ".cpp:12:5:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror: \x1b[m\x1b[Kno matching function for call to "
                   "'\x1b[01m\x1b[Kcompute(int)\x1b[m\x1b[K'\r\n";
        case 4:
            return "   12 |     \x1b[01;31m\x1b[Kcompute\x1b[m\x1b[K(value_" + n + ");\r\n";
        default:
            return "\x1b[38;5;244m[ " + std::to_string(i % 100) +
                   "%]\x1b[0m \x1b[1;38;2;255;175;0mwarning:\x1b[0m unused variable "
                   "\x1b[4:3;58;5;208mitem_" +
                   n + "\x1b[4:0;59m in \x1b[1mlib/part.c\x1b[0m\r\n";
    }
}

void BM_history_bytes_per_line_coloured(benchmark::State& state) {
    std::string input;
    for (int i = 0; i < 100000; ++i) input += coloured_line(i);
    measure_history_bytes(state, input);
}
BENCHMARK(BM_history_bytes_per_line_coloured)->Unit(benchmark::kMillisecond)->Iterations(1);

// A full history re-wrapped by one resize. Lines of 66 characters keep one
// row each at 80 columns; at 50 they take two, so every row count changes.
// Arguments: lines, then the width to re-wrap to.
void BM_reflow_full_history(benchmark::State& state) {
    const auto lines = static_cast<int>(state.range(0));
    const auto width = static_cast<int>(state.range(1));
    const std::string input = lines_of_66(lines + 40);
    for (auto _ : state) {
        state.PauseTiming();
        auto t = make_term(120, 40, static_cast<std::uint64_t>(lines));
        term::Parser parser;
        parser.advance(*t, input);
        state.ResumeTiming();
        t->resize(width, 40);
        benchmark::DoNotOptimize(t->history_size());
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
}
// Set up outside the timing is most of the run: counts keep it short.
BENCHMARK(BM_reflow_full_history)->Unit(benchmark::kMillisecond)->Args({10000, 80})->Args({10000, 50})->Iterations(100);
BENCHMARK(BM_reflow_full_history)->Unit(benchmark::kMillisecond)->Args({100000, 50})->Iterations(20);

// The way back: a full history written at 120 columns and re-wrapped to
// 50, then timed as it is re-wrapped to 120 again.
void BM_reflow_full_history_back(benchmark::State& state) {
    const auto lines = static_cast<int>(state.range(0));
    const std::string input = lines_of_66(lines + 40);
    for (auto _ : state) {
        state.PauseTiming();
        auto t = make_term(120, 40, static_cast<std::uint64_t>(lines));
        term::Parser parser;
        parser.advance(*t, input);
        t->resize(50, 40);
        state.ResumeTiming();
        t->resize(120, 40);
        benchmark::DoNotOptimize(t->history_size());
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_reflow_full_history_back)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(100);
BENCHMARK(BM_reflow_full_history_back)->Unit(benchmark::kMillisecond)->Arg(100000)->Iterations(20);

void BM_copy_visible_200x60(benchmark::State& state) {
    auto t = make_term(200, 60, 10000);
    term::Parser parser;
    parser.advance(*t, lines_of_66(500));
    t->scroll_display(30);  // half history, half screen
    // Declared outside the loop so that passes can reuse the vector's storage.
    std::vector<term::Cell> cells;
    for (auto _ : state) {
        t->copy_visible(cells);
        benchmark::DoNotOptimize(cells.data());
    }
}
BENCHMARK(BM_copy_visible_200x60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
