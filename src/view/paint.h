#pragma once
// Painting one pane from a copy of its visible cells. The copy is taken under
// the terminal lock; everything else here runs without it, so the reader
// thread keeps parsing while a frame is drawn.
//
// A frame is painted row by row, each row on its own and inside its own
// band, so that painting any set of areas gives the same pixels there as
// painting them all. That is what lets a repaint be limited to the parts of
// rows that look different from the frame the widget shows, which is kept
// up to date from the rows the terminal reports changed (update_shown_frame).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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

// Out-of-line data of cells (underline colour, combining marks) by cell
// index, in order; holding them keeps them alive after the lock is released.
using CellExtras = std::vector<std::pair<std::size_t, std::shared_ptr<const term::CellExtra>>>;

// What is visible, copied under the lock. Cell i lies at viewport row
// i / columns and column i % columns; its grid line is row - display_offset.
struct ScreenSnapshot {
    int columns = 0;
    int screen_lines = 0;
    std::vector<term::Cell> cells;
    // Per row, the extras of its cells that have some.
    std::vector<CellExtras> extras;
    std::optional<term::SelectionRange> selection;
    term::Point cursor;
    std::size_t display_offset = 0;
};

// Caller holds the terminal lock. The second form reuses out's buffers.
ScreenSnapshot snapshot_visible_cells(const term::Term& term);
void snapshot_visible_cells(const term::Term& term, ScreenSnapshot& out);

inline std::size_t font_index(bool bold, bool italic) { return (italic ? 2u : 0u) + (bold ? 1u : 0u); }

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

// Line thickness T of underlines and strikeout: max(lh / 12, 1).
int decoration_thickness(int line_height);
// The undercurl: its amplitude A (at least 2 pixels where the cell has
// room) and centre line, for a cell row whose top is at row_top.
struct Undercurl {
    int amplitude = 1;
    int middle = 0;
};
Undercurl undercurl_geometry(const vexabind::FontMetrics& metrics, int row_top);
// One undercurl point: A * sin(2 pi o / cw), rounded, NaN as 0.
int undercurl_offset(int amplitude, int o, int cell_width);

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

// The link underline as painted: viewport row and columns [start, end).
struct LinkSpan {
    int row = 0;
    int start = 0;
    int end = 0;
    bool operator==(const LinkSpan&) const = default;
};
std::optional<LinkSpan> link_under(const ScreenSnapshot& snapshot, std::optional<HoveredCell> hovered);

// Everything besides the cells that decides what a frame shows.
struct FrameLook {
    int width = 0;
    int height = 0;
    bool focused = false;
    term::CursorShape shape = term::CursorShape::Block;
    std::optional<LinkSpan> link;
    bool operator==(const FrameLook&) const = default;
};

// What a pane paints with.
struct PaneStyle {
    const vexabind::FontMetrics& metrics;
    const PaneFonts& fonts;
    const ColorScheme& colors;
    GlyphCache& glyphs;
};

// Paints every pixel of `areas` (widget pixels; none: the whole widget)
// and nothing outside them.
void paint_pane(const ScreenSnapshot& snapshot, const FrameLook& look, QPainter* painter, const PaneStyle& style,
                std::span<const PixelRect> areas = {});

// The frame a widget shows, kept from one paint to the next: a copy of the
// visible cells brought up to date row by row from what the terminal
// reports changed, and the look it was last asked to be painted with.
struct ShownFrame {
    bool valid = false;  // the widget has painted it
    ScreenSnapshot snapshot;
    FrameLook look;
    // Buffers reused from one update to the next.
    std::vector<int> taken;
    std::vector<term::Cell> row;
    CellExtras row_extras;
    ScreenSnapshot spare;
};

// The widget's side of a frame's look.
struct WidgetState {
    int width = 0;
    int height = 0;
    bool focused = false;
    std::optional<HoveredCell> hovered;
};

// The cells [first, last) of a viewport row to paint again; none when
// first >= last. A span that reaches the last column takes the widget's
// margin after it too.
struct RowSpan {
    int first = 0;
    int last = 0;
    bool empty() const { return first >= last; }
    bool operator==(const RowSpan&) const = default;
};

// Caller holds the terminal lock. Brings `frame` up to date with the
// terminal and the widget, copying only the rows the terminal reports
// changed (all of them before the frame was painted, or after a change of
// the whole view), and returns per viewport row what now looks different
// from before: the cells that changed (out-of-line data compared by value,
// as an id may mean other data once its cells are gone) and what they can
// show in, the cursor's old and new cells, and the whole of rows whose
// selection or hovered link changed; every row whole when the size, the
// display offset or the widget's size changed.
std::vector<RowSpan> update_shown_frame(term::Term& term, ShownFrame& frame, const WidgetState& widget);
// The widget areas of those spans for a grid of `columns`, neighbouring
// rows of the same span joined, the widget's bottom margin included when
// every row changed whole.
std::vector<PixelRect> repaint_areas(const std::vector<RowSpan>& rows, int columns, const FrameLook& look,
                                     const vexabind::FontMetrics& metrics);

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
