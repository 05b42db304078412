// Painting one pane into an image on the offscreen platform: the copy of
// the visible cells (as under the terminal lock) and the paint from it.
// Full frames of a 200x60 pane for plain text, dense SGR colour, CJK and
// box drawing; and a keystroke's worth, one row changed, at three pane
// sizes: finding what changed (as the wake-up does) and painting it (as
// the paint that follows does).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>

#include "binding/font_ops.h"
#include "config/config.h"
#include "term/parser.h"
#include "term/term.h"
#include "term/utf8.h"
#include "view/color_scheme.h"
#include "view/paint.h"
#include "view/pane_view.h"

namespace {

constexpr int kCols = 200;
constexpr int kLines = 60;

// Term takes ownership of a listener at construction. This one drops the events, so the benchmark
// needs no window or clipboard behind the terminal.
struct NullListener : term::Listener {
    void send_event(term::Event) override {}
};

std::unique_ptr<term::Term> filled_term(const std::string& bytes, int cols = kCols, int lines = kLines) {
    term::Config config;
    auto term = std::make_unique<term::Term>(config, cols, lines, std::make_unique<NullListener>());
    term::Parser parser;
    parser.advance(*term, bytes);
    return term;
}

std::string plain_screen(int cols = kCols, int lines = kLines) {
    std::string out;
    for (int row = 0; row < lines; ++row) {
        for (int col = 0; col < cols; ++col) out += static_cast<char>('!' + (row * 7 + col) % 90);
        if (row + 1 < lines) out += "\r\n";
    }
    return out;
}

// A colour change on every cell: foreground and background from the
// 256-colour table, bold and underline now and then.
std::string dense_sgr_screen() {
    std::string out;
    for (int row = 0; row < kLines; ++row) {
        for (int col = 0; col < kCols; ++col) {
            // Numbers the cells across the whole screen. Cell 300 gets foreground 300 % 256 = 44
            // and background 2100 % 256 = 52.
            const int n = row * kCols + col;
            out += "\x1b[38;5;" + std::to_string(n % 256) + ";48;5;" + std::to_string((n * 7) % 256) + "m";
            if (n % 5 == 0) out += "\x1b[1m";
            if (n % 7 == 0) out += "\x1b[4m";
            out += static_cast<char>('a' + n % 26);
            // The reset keeps bold and underline from running on into the next cells.
            out += "\x1b[0m";
        }
        if (row + 1 < kLines) out += "\r\n";
    }
    return out;
}

std::string cjk_screen() {
    std::string out;
    for (int row = 0; row < kLines; ++row) {
        for (int col = 0; col < kCols / 2; ++col)
            term::append_utf8(out, 0x4E00 + static_cast<char32_t>((row * 31 + col) % 2000));
        if (row + 1 < kLines) out += "\r\n";
    }
    return out;
}

// Dialog frames: lines, corners and shades in every row.
std::string box_screen() {
    std::string out;
    const char32_t pieces[] = {U'─', U'│', U'┌', U'┐', U'└', U'┘', U'┼', U'═', U'║', U'╔', U'╝', U'░', U'▒', U'█'};
    for (int row = 0; row < kLines; ++row) {
        for (int col = 0; col < kCols; ++col) term::append_utf8(out, pieces[(row * 3 + col / 4) % 14]);
        if (row + 1 < kLines) out += "\r\n";
    }
    return out;
}

struct Pane {
    brisko::PaneFonts fonts;
    vexabind::FontMetrics metrics;
    brisko::GlyphCache glyphs;
    QImage image;

    Pane(int cols, int lines) {
        const brisko::Config config = brisko::config_default();
        for (std::size_t i = 0; i < fonts.size(); ++i) {
            fonts[i] = brisko::build_font(config);
            if (i & 1) vexabind::font_set_bold(fonts[i], true);
            if (i & 2) vexabind::font_set_italic(fonts[i], true);
        }
        metrics = vexabind::font_metrics(fonts[0]);
        brisko::prepare_glyph_cache(glyphs, fonts, metrics);
        image = QImage(cols * metrics.cell_width, lines * metrics.line_height, QImage::Format_ARGB32_Premultiplied);
    }
    brisko::PaneStyle style() { return brisko::PaneStyle{metrics, fonts, brisko::dark_default_scheme, glyphs}; }
    brisko::FrameLook look() const {
        return brisko::FrameLook{image.width(), image.height(), true, term::CursorShape::Block, std::nullopt};
    }
};

void paint_case(benchmark::State& state, const std::string& bytes) {
    auto term = filled_term(bytes);
    Pane pane(kCols, kLines);
    for (auto _ : state) {
        brisko::ScreenSnapshot snapshot = brisko::snapshot_visible_cells(*term);
        QPainter painter(&pane.image);
        brisko::paint_pane(snapshot, pane.look(), &painter, pane.style());
        painter.end();
        benchmark::DoNotOptimize(pane.image.constBits());
    }
}

void BM_PaintPlain(benchmark::State& state) { paint_case(state, plain_screen()); }
void BM_PaintDenseSgr(benchmark::State& state) { paint_case(state, dense_sgr_screen()); }
void BM_PaintCjk(benchmark::State& state) { paint_case(state, cjk_screen()); }
void BM_PaintBoxDrawing(benchmark::State& state) { paint_case(state, box_screen()); }

// One row of a full screen of text rewritten between frames, as a
// keystroke's echo does; arguments: columns, lines.
void BM_PaintOneRowChanged(benchmark::State& state) {
    const int cols = static_cast<int>(state.range(0));
    const int lines = static_cast<int>(state.range(1));
    auto term = filled_term(plain_screen(cols, lines), cols, lines);
    Pane pane(cols, lines);
    const brisko::WidgetState widget{pane.image.width(), pane.image.height(), true, std::nullopt};
    brisko::ShownFrame shown;
    auto paint = [&](std::span<const brisko::PixelRect> areas) {
        (void)brisko::update_shown_frame(*term, shown, widget);
        QPainter painter(&pane.image);
        brisko::paint_pane(shown.snapshot, shown.look, &painter, pane.style(), areas);
        painter.end();
        shown.valid = true;
    };
    paint({});
    term::Parser parser;
    int round = 0;
    std::size_t cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = (++round % 2) ? "echo one two three" : "ECHO ONE TWO THREE";
        parser.advance(*term, "\x1b[" + std::to_string(lines / 2) + ";3H" + text);
        state.ResumeTiming();
        // The wake-up: what changed; then the paint of it.
        const std::vector<brisko::RowSpan> changed = brisko::update_shown_frame(*term, shown, widget);
        for (const brisko::RowSpan& span : changed)
            if (!span.empty()) cells += static_cast<std::size_t>(span.last - span.first);
        paint(brisko::repaint_areas(changed, cols, shown.look, pane.metrics));
        benchmark::DoNotOptimize(pane.image.constBits());
    }
    state.counters["cells"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PaintPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintDenseSgr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintCjk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintBoxDrawing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintOneRowChanged)->Args({80, 24})->Args({200, 60})->Args({300, 90})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, which is when Qt chooses its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
