#pragma once
// Painting one pane from a copy of its visible cells. The copy is taken under
// the terminal lock; everything else here runs without it, so the reader
// thread keeps parsing while a frame is drawn.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding/font_ops.h"
#include "binding/handles.h"
#include "term/cell.h"
#include "term/config.h"
#include "term/point.h"
#include "term/term.h"
#include "view/color_scheme.h"
#include "view/glyph_cache.h"

class QPainter;

namespace brisko {

// What is visible, copied under the lock. Cell i lies at viewport row
// i / columns and column i % columns; its grid line is row - display_offset.
struct ScreenSnapshot {
    int columns = 0;
    int screen_lines = 0;
    std::vector<term::Cell> cells;
    // Out-of-line data of the cells that have some (underline colour), by
    // cell index; holding them keeps them alive after the lock is released.
    std::vector<std::pair<std::size_t, std::shared_ptr<const term::CellExtra>>> extras;
    std::optional<term::SelectionRange> selection;
    term::Point cursor;
    std::size_t display_offset = 0;
};

// Caller holds the terminal lock.
ScreenSnapshot snapshot_visible_cells(const term::Term& term);

// Regular, bold, italic, bold italic: index 2 * italic + bold.
using PaneFonts = std::array<vexabind::FontHandle, 4>;

inline std::size_t font_index(bool bold, bool italic) { return (italic ? 2u : 0u) + (bold ? 1u : 0u); }

// Style of a run of ASCII cells drawn with one text call.
struct RunStyle {
    term::Color fg;
    std::optional<term::Color> underline_color;
    std::uint16_t decorations = 0;  // underline kinds and strikeout
    bool bold = false;
    bool italic = false;
    bool dim = false;
    bool operator==(const RunStyle&) const = default;
};

struct TextRun {
    int row = 0;
    int first_column = 0;
    int next_column = 0;
    std::string text;
    RunStyle style;
};

// Cursor thickness U and hollow side length for a line height.
struct CursorMetrics {
    int thickness = 1;
    int side = 0;
};
CursorMetrics cursor_metrics(int line_height);

// Pixel rectangle, relative to the cursor cell's top left for cursor_rects.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The rectangles the cursor fills for a cell w pixels wide; an unfocused
// pane always shows the hollow block.
std::vector<PixelRect> cursor_rects(term::CursorShape shape, bool focused, int w, int line_height);

// Bold brightening of the normal colours 0-7, named or indexed.
term::Color brighten_for_bold(term::Color color);
// Dimmed text keeps two thirds of each component.
Rgb dim_rgb(Rgb color);

// One undercurl point: T * sin(2 pi o / cw), truncated, NaN as 0.
int undercurl_offset(int thickness, int o, int cell_width);

// With a glyph cache the glyphs are placed cell by cell from it; without
// one the text goes through the painter's text call.
void draw_text_run(QPainter* painter, const vexabind::FontMetrics& metrics, TextRun& run,
                   const ColorScheme& colors, const PaneFonts& fonts, GlyphCache* glyphs = nullptr);

void paint_pane(const ScreenSnapshot& snapshot, QPainter* painter,
                const vexabind::FontMetrics& metrics, const PaneFonts& fonts, int width, int height,
                bool focused, term::CursorShape shape, const ColorScheme& colors,
                GlyphCache* glyphs = nullptr);

// The address under the hovered cell, for the link underline: character
// positions [start, end) of viewport row `row`, if any. Hidden text and the
// spacer after a wide character read as blanks.
struct HoveredCell {
    std::int32_t row = 0;
    std::uint32_t column = 0;
    bool operator==(const HoveredCell&) const = default;
};
std::optional<std::pair<std::size_t, std::size_t>> hovered_link_span(const ScreenSnapshot& snapshot,
                                                                      HoveredCell cell);
void paint_link_underline(const ScreenSnapshot& snapshot, QPainter* painter,
                          const vexabind::FontMetrics& metrics, const ColorScheme& colors,
                          HoveredCell cell);

// Scroll bar figures from the terminal: range 0..history (clamped to the
// largest int), page step the screen lines, value history - offset.
struct ScrollBarFigures {
    int maximum = 0;
    int page_step = 0;
    int value = 0;
    bool operator==(const ScrollBarFigures&) const = default;
};
ScrollBarFigures scroll_bar_figures(std::size_t total_lines, std::size_t screen_lines,
                                    std::size_t display_offset);

}  // namespace brisko
