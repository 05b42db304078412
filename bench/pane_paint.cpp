// Painting one 200x60 pane into an image on the offscreen platform: the
// copy of the visible cells (as under the terminal lock) and the paint from
// it, for plain text, dense SGR colour and CJK.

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

// The parser is needed only while the bytes go in, so it ends with this call. The returned Term
// keeps the resulting cells and owns its listener.
std::unique_ptr<term::Term> filled_term(const std::string& bytes) {
    term::Config config;
    auto term = std::make_unique<term::Term>(config, kCols, kLines, std::make_unique<NullListener>());
    term::Parser parser;
    parser.advance(*term, bytes);
    return term;
}

std::string plain_screen() {
    std::string out;
    for (int row = 0; row < kLines; ++row) {
        // The range is '!' (33) to 'z' (122), so no cell is blank. Each row starts 7 characters
        // further on than the one before: row 0 starts with '!', row 1 with '('.
        for (int col = 0; col < kCols; ++col) out += static_cast<char>('!' + (row * 7 + col) % 90);
        // No line break follows the last row, since it would scroll the first one off the screen.
        if (row + 1 < kLines) out += "\r\n";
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
        // These ideographs are two columns wide, so half as many fill the row.
        for (int col = 0; col < kCols / 2; ++col) {
            // Gives code points 0x4E00 to 0x55CF, which all take exactly three bytes in UTF-8. The
            // first one, 0x4E00, becomes E4 B8 80 in the lines below.
            const char32_t cp = 0x4E00 + static_cast<char32_t>((row * 31 + col) % 2000);
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        if (row + 1 < kLines) out += "\r\n";
    }
    return out;
}

void paint_case(benchmark::State& state, const std::string& bytes) {
    auto term = filled_term(bytes);
    const brisko::Config config = brisko::config_default();
    brisko::PaneFonts fonts;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        fonts[i] = brisko::build_font(config);
        // The index is a pair of style bits: 0 regular, 1 bold, 2 italic, 3 both.
        if (i & 1) vexabind::font_set_bold(fonts[i], true);
        if (i & 2) vexabind::font_set_italic(fonts[i], true);
    }
    const vexabind::FontMetrics metrics = vexabind::font_metrics(fonts[0]);
    // The image holds exactly the grid at the regular font's cell size, so it depends on the
    // configured font.
    QImage image(kCols * metrics.cell_width, kLines * metrics.line_height, QImage::Format_ARGB32_Premultiplied);
    brisko::GlyphCache glyphs;
    // Done before the loop, so that this call's cost stays out of the measured time.
    if (state.range(0)) brisko::prepare_glyph_cache(glyphs, fonts, metrics.cell_width);
    for (auto _ : state) {
        // A new snapshot on every pass, so the figure covers both the copy and the paint.
        brisko::ScreenSnapshot snapshot = brisko::snapshot_visible_cells(*term);
        QPainter painter(&image);
        brisko::paint_pane(snapshot, &painter, metrics, fonts, image.width(), image.height(), true,
                           term::CursorShape::Block, brisko::dark_default_scheme,
                           state.range(0) ? &glyphs : nullptr);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PaintPlain(benchmark::State& state) { paint_case(state, plain_screen()); }
void BM_PaintDenseSgr(benchmark::State& state) { paint_case(state, dense_sgr_screen()); }
void BM_PaintCjk(benchmark::State& state) { paint_case(state, cjk_screen()); }

// Argument: 1 with the glyph cache the panes use, 0 through text calls.
BENCHMARK(BM_PaintPlain)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintDenseSgr)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintCjk)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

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
