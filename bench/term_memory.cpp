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

void BM_history_bytes_per_line(benchmark::State& state) {
    const std::string input = lines_of_66(100000);
    double per_line = 0;
    for (auto _ : state) {
        auto t = make_term(120, 40, 100000);
        term::Parser parser;
        parser.advance(*t, input);
        per_line = static_cast<double>(t->history_memory()) / static_cast<double>(t->history_size());
        benchmark::DoNotOptimize(per_line);
    }
    state.counters["bytes_per_line"] = per_line;
}
BENCHMARK(BM_history_bytes_per_line)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same for lines of mixed scripts with many combining marks, and what
// the table of out-of-line data (the marks) adds to each line.
void BM_history_bytes_per_line_unicode_mix(benchmark::State& state) {
    std::string input;
    for (int i = 0; i < 100000; ++i) input += unicode_mix_line(i);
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
BENCHMARK(BM_history_bytes_per_line_unicode_mix)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_reflow_full_history(benchmark::State& state) {
    const std::string input = lines_of_66(10040);
    for (auto _ : state) {
        state.PauseTiming();
        auto t = make_term(120, 40, 10000);
        term::Parser parser;
        parser.advance(*t, input);
        state.ResumeTiming();
        t->resize(80, 40);
        benchmark::DoNotOptimize(t->history_size());
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_reflow_full_history)->Unit(benchmark::kMillisecond);

void BM_copy_visible_200x60(benchmark::State& state) {
    auto t = make_term(200, 60, 10000);
    term::Parser parser;
    parser.advance(*t, lines_of_66(500));
    t->scroll_display(30);  // half history, half screen
    std::vector<term::Cell> cells;
    for (auto _ : state) {
        t->copy_visible(cells);
        benchmark::DoNotOptimize(cells.data());
    }
}
BENCHMARK(BM_copy_visible_200x60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
