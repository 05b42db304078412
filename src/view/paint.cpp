#include "view/paint.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cmath>
#include <numbers>

#include <QColor>
#include <QPainter>

#include "binding/painter_ops.h"
#include "term/utf8.h"
#include "view/links.h"

namespace brisko {

namespace {

using term::Cell;

constexpr std::uint16_t kDecorations = Cell::ANY_UNDERLINE | Cell::STRIKEOUT;
constexpr int kCursorAlpha = 110;
constexpr int kSelectionAlpha = 60;

bool in_selection(const term::SelectionRange& sel, term::Line line, std::uint32_t column) {
    if (line < sel.start.line || line > sel.end.line) return false;
    if ((sel.block || line == sel.start.line) && column < sel.start.column.value) return false;
    if ((sel.block || line == sel.end.line) && column > sel.end.column.value) return false;
    return true;
}

const term::CellExtra* extra_of(const ScreenSnapshot& snapshot, std::size_t index,
                                std::size_t& cursor) {
    // Extras are sorted by cell index and cells are visited in order.
    while (cursor < snapshot.extras.size() && snapshot.extras[cursor].first < index) ++cursor;
    if (cursor < snapshot.extras.size() && snapshot.extras[cursor].first == index)
        return snapshot.extras[cursor].second.get();
    return nullptr;
}

}  // namespace

ScreenSnapshot snapshot_visible_cells(const term::Term& term) {
    ScreenSnapshot snapshot;
    snapshot.columns = term.columns();
    snapshot.screen_lines = term.screen_lines();
    snapshot.cells.reserve(static_cast<std::size_t>(snapshot.columns) * snapshot.screen_lines);
    term.copy_visible(snapshot.cells);
    for (std::size_t i = 0; i < snapshot.cells.size(); ++i) {
        if (snapshot.cells[i].extra() == 0) continue;
        if (auto extra = term.extra(snapshot.cells[i])) snapshot.extras.emplace_back(i, std::move(extra));
    }
    snapshot.selection = term.selection_range();
    snapshot.cursor = term.cursor();
    snapshot.display_offset = term.display_offset();
    return snapshot;
}

CursorMetrics cursor_metrics(int line_height) {
    int u = std::max(line_height / 8, 1);
    return CursorMetrics{u, std::max(line_height - 2 * u, 0)};
}

std::vector<PixelRect> cursor_rects(term::CursorShape shape, bool focused, int w, int lh) {
    auto [u, side] = cursor_metrics(lh);
    std::vector<PixelRect> hollow = {{0, 0, w, u}, {0, lh - u, w, u}, {0, u, u, side}, {w - u, u, u, side}};
    if (!focused) return hollow;
    switch (shape) {
        case term::CursorShape::Block: return {{0, 0, w, lh}};
        case term::CursorShape::Underline: return {{0, lh - u, w, u}};
        case term::CursorShape::Beam: return {{0, 0, u, lh}};
        case term::CursorShape::HollowBlock: return hollow;
        case term::CursorShape::Hidden: return {};
    }
    return hollow;
}

term::Color brighten_for_bold(term::Color color) {
    if (color.kind == term::Color::Kind::Named && color.r < 8)
        return term::Color::named(static_cast<term::NamedColor>(color.r + 8));
    if (color.kind == term::Color::Kind::Indexed && color.r < 8)
        return term::Color::indexed(static_cast<std::uint8_t>(color.r + 8));
    return color;
}

Rgb dim_rgb(Rgb c) {
    auto two_thirds = [](std::uint8_t v) { return static_cast<std::uint8_t>(2 * v / 3); };
    return Rgb{two_thirds(c.r), two_thirds(c.g), two_thirds(c.b)};
}

int undercurl_offset(int thickness, int o, int cell_width) {
    double value = thickness * std::sin(2.0 * std::numbers::pi * o / cell_width);
    if (std::isnan(value)) return 0;
    return static_cast<int>(value);
}

namespace {

QRgb to_qrgb(Rgb c) { return qRgb(c.r, c.g, c.b); }

// Terminal colours resolved once per frame: a dense colour screen asks for
// the same few hundred palette entries thousands of times.
struct ColorTable {
    explicit ColorTable(const ColorScheme& scheme) : colors(scheme) {}

    const ColorScheme& colors;
    std::array<Rgb, 256> indexed{};
    std::bitset<256> known;

    Rgb resolve(term::Color c) {
        if (c.kind == term::Color::Kind::Rgb) return Rgb{c.r, c.g, c.b};
        if (c.kind != term::Color::Kind::Indexed) return resolve_color(c, colors);
        if (!known[c.index()]) {
            indexed[c.index()] = resolve_color(c, colors);
            known[c.index()] = true;
        }
        return indexed[c.index()];
    }
};

// The frame is painted with QColor values straight on the painter rather
// than through the binding's colour handles: a handle is a heap object,
// and with a colour change on every cell making one per fill and per pen
// was a large part of a frame. Pen keeps the colour last set, because
// QPainter::setPen(QColor) builds a fresh pen even for an unchanged one.
struct Pen {
    Pen(QPainter* target, const ColorScheme& colors) : painter(target), table(colors) {}

    QPainter* painter = nullptr;
    ColorTable table;
    QRgb current = 0;
    bool known = false;

    void set(QRgb color) {
        if (known && color == current) return;
        painter->setPen(QColor(color));
        current = color;
        known = true;
    }
};

void fill(QPainter* painter, int x, int y, int width, int height, const QColor& color) {
    painter->fillRect(QRect(x, y, width, height), color);
}

void draw_decorations(QPainter* painter, Pen& pen, const vexabind::FontMetrics& metrics, int x0, int row,
                      int width, std::uint16_t decorations, const QColor& color) {
    const int cw = metrics.cell_width;
    const int lh = metrics.line_height;
    const int baseline = row * lh + metrics.ascent;
    const int t = std::max(lh / 12, 1);
    const int y = baseline + 1;
    if (decorations & Cell::UNDERLINE) fill(painter, x0, y, width, t, color);
    if (decorations & Cell::DOUBLE_UNDERLINE) {
        fill(painter, x0, y, width, 1, color);
        fill(painter, x0, baseline + 3, width, 1, color);
    }
    if (decorations & Cell::DOTTED_UNDERLINE)
        for (int x = x0; x < x0 + width; x += 3 * t) fill(painter, x, y, t, t, color);
    if (decorations & Cell::DASHED_UNDERLINE)
        for (int x = x0; x < x0 + width; x += 5 * t) fill(painter, x, y, 3 * t, t, color);
    if (decorations & Cell::UNDERCURL) {
        pen.set(color.rgb());
        const int middle = y + t;
        for (int o = 0; o < width; o += 2)
            vexabind::painter_draw_line(painter, x0 + o, middle + undercurl_offset(t, o, cw), x0 + o + 2,
                                        middle + undercurl_offset(t, o + 2, cw));
    }
    if (decorations & Cell::STRIKEOUT) fill(painter, x0, row * lh + lh / 2, width, t, color);
}

void draw_run(QPainter* painter, Pen& pen, const vexabind::FontMetrics& metrics, TextRun& run,
              const ColorScheme& colors, const PaneFonts& fonts, GlyphCache* glyphs) {
    if (run.text.empty()) return;
    const RunStyle& style = run.style;
    const std::size_t font = font_index(style.bold, style.italic);
    Rgb text = pen.table.resolve(style.fg);
    pen.set(to_qrgb(style.dim ? dim_rgb(text) : text));
    const int x0 = run.first_column * metrics.cell_width;
    const int baseline = run.row * metrics.line_height + metrics.ascent;
    if (!glyphs || !draw_ascii_glyphs(painter, *glyphs, font, x0, baseline, run.text)) {
        vexabind::painter_set_font(painter, fonts[font]);
        vexabind::painter_draw_text(painter, x0, baseline, run.text);
    }
    if ((style.decorations & kDecorations) != 0) {
        const QColor color(to_qrgb(style.underline_color ? resolve_color(*style.underline_color, colors) : text));
        draw_decorations(painter, pen, metrics, x0, run.row, static_cast<int>(run.text.size()) * metrics.cell_width,
                         style.decorations, color);
    }
    run.text.clear();
}

// Whether glyphs whose box (from the baseline's left end) is `bounds` stay
// inside a cell cell_w wide. The boxes come from the font's hinted glyph
// metrics, and glyphs are drawn at whole pixels, so the box's pixels are
// the ones its ink can touch.
bool inside_cell(const QRectF& bounds, int cell_w, const vexabind::FontMetrics& metrics) {
    if (bounds.isEmpty()) return true;
    return std::floor(bounds.left()) >= 0 && std::ceil(bounds.right()) <= cell_w &&
           std::floor(bounds.top()) >= -metrics.ascent &&
           std::ceil(bounds.bottom()) <= metrics.line_height - metrics.ascent;
}

enum class CellFill { None, Cursor, Selection, Background };

struct FillRules {
    const ScreenSnapshot& snapshot;
    int offset;
    term::Color default_bg = term::Color::named(term::NamedColor::Background);

    CellFill of(const Cell& cell, int row, int column) const {
        const term::Line line = term::viewport_to_line(row, snapshot.display_offset);
        const bool wide = (cell.flags & Cell::WIDE_CHAR) != 0;
        const auto cursor_col = static_cast<int>(snapshot.cursor.column.value);
        if (offset == 0 && line == snapshot.cursor.line &&
            (column == cursor_col || (wide && column + 1 == cursor_col)))
            return CellFill::Cursor;
        if (snapshot.selection && in_selection(*snapshot.selection, line, static_cast<std::uint32_t>(column)))
            return CellFill::Selection;
        const term::Color bg = (cell.flags & Cell::INVERSE) ? cell.fg : cell.bg;
        return bg == default_bg ? CellFill::None : CellFill::Background;
    }
};

// The pane background everywhere no cell paints its own opaque background
// over it: the same picture as filling the whole pane first, without
// filling most pixels twice on a coloured screen. Full rows are joined.
void fill_pane_background(QPainter* painter, const ScreenSnapshot& snapshot, const FillRules& rules,
                          const vexabind::FontMetrics& metrics, int width, int height, const QColor& color) {
    const int cw = metrics.cell_width;
    const int lh = metrics.line_height;
    const int columns = std::max(snapshot.columns, 1);
    auto span = [&](int x0, int x1, int y0, int y1) {
        x0 = std::max(x0, 0);
        x1 = std::min(x1, width);
        y0 = std::max(y0, 0);
        y1 = std::min(y1, height);
        if (x0 < x1 && y0 < y1) fill(painter, x0, y0, x1 - x0, y1 - y0, color);
    };
    int band_top = 0;  // top of full-width rows not filled yet
    int top = 0;
    const std::size_t count = snapshot.cells.size();
    for (std::size_t start = 0; start < count && top < height; start += columns, top += lh) {
        const int row = static_cast<int>(start / columns);
        bool whole = true;
        int gap = 0;
        for (std::size_t i = start; i < std::min(start + columns, count); ++i) {
            const Cell& cell = snapshot.cells[i];
            if (cell.flags & Cell::WIDE_CHAR_SPACER) continue;
            const int column = static_cast<int>(i - start);
            if (rules.of(cell, row, column) != CellFill::Background) continue;
            if (whole) {
                span(0, width, band_top, top);
                whole = false;
            }
            const int x = column * cw;
            span(gap, x, top, top + lh);
            gap = std::max(gap, x + ((cell.flags & Cell::WIDE_CHAR) ? 2 * cw : cw));
        }
        if (!whole) {
            span(gap, width, top, top + lh);
            band_top = top + lh;
        }
    }
    span(0, width, band_top, height);
}

}  // namespace

void draw_text_run(QPainter* painter, const vexabind::FontMetrics& metrics, TextRun& run,
                   const ColorScheme& colors, const PaneFonts& fonts, GlyphCache* glyphs) {
    Pen pen(painter, colors);
    draw_run(painter, pen, metrics, run, colors, fonts, glyphs);
}

void paint_pane(const ScreenSnapshot& snapshot, QPainter* painter,
                const vexabind::FontMetrics& metrics, const PaneFonts& fonts, int width, int height,
                bool focused, term::CursorShape shape, const ColorScheme& colors, GlyphCache* glyphs) {
    vexabind::painter_set_font(painter, fonts[0]);

    const int cw = metrics.cell_width;
    const int lh = metrics.line_height;
    const int columns = std::max(snapshot.columns, 1);
    const int offset = static_cast<int>(std::min<std::size_t>(snapshot.display_offset, INT_MAX));
    const FillRules rules{snapshot, offset};
    fill_pane_background(painter, snapshot, rules, metrics, width, height, QColor(to_qrgb(colors.background)));

    const std::uint8_t grey = colors.dark ? 255 : 0;
    const QColor selection_color(grey, grey, grey, kSelectionAlpha);
    const QColor cursor_color(colors.cursor.r, colors.cursor.g, colors.cursor.b, kCursorAlpha);

    Pen pen(painter, colors);
    TextRun run;
    run.text.reserve(static_cast<std::size_t>(columns));
    std::size_t extra_cursor = 0;
    std::string single;
    for (std::size_t i = 0; i < snapshot.cells.size(); ++i) {
        const Cell& cell = snapshot.cells[i];
        if (cell.flags & Cell::WIDE_CHAR_SPACER) continue;
        const int row = static_cast<int>(i / columns);
        const int column = static_cast<int>(i % columns);
        const bool wide = (cell.flags & Cell::WIDE_CHAR) != 0;
        const int cell_w = wide ? 2 * cw : cw;
        const int x = column * cw;
        const int y = row * lh;

        const bool inverse = (cell.flags & Cell::INVERSE) != 0;
        term::Color fg = inverse ? cell.bg : cell.fg;
        const term::Color bg = inverse ? cell.fg : cell.bg;
        const bool bold = (cell.flags & Cell::BOLD) != 0;
        if (bold) fg = brighten_for_bold(fg);
        const term::CellExtra* extra = cell.extra() ? extra_of(snapshot, i, extra_cursor) : nullptr;

        switch (rules.of(cell, row, column)) {
            case CellFill::Cursor:
                for (const PixelRect& r : cursor_rects(shape, focused, cell_w, lh))
                    fill(painter, x + r.x, y + r.y, r.width, r.height, cursor_color);
                break;
            case CellFill::Selection: fill(painter, x, y, cell_w, lh, selection_color); break;
            case CellFill::Background: fill(painter, x, y, cell_w, lh, QColor(to_qrgb(pen.table.resolve(bg)))); break;
            case CellFill::None: break;
        }

        if (cell.ch == 0) continue;
        const char32_t ch = (cell.flags & Cell::HIDDEN) ? U' ' : cell.ch;
        const bool italic = (cell.flags & Cell::ITALIC) != 0;
        if (extra && !extra->zerowidth.empty() && !(cell.flags & Cell::HIDDEN)) {
            // Combining marks are shaped together with their base character,
            // or "e" + U+0301 would show as a plain "e".
            draw_run(painter, pen, metrics, run, colors, fonts, glyphs);
            const std::size_t font = font_index(bold, italic);
            pen.set(to_qrgb(pen.table.resolve(fg)));
            single.clear();
            term::append_utf8(single, ch);
            for (char32_t mark : extra->zerowidth) term::append_utf8(single, mark);
            vexabind::painter_save(painter);
            vexabind::painter_set_clip_rect(painter, x, y, cell_w, lh);
            vexabind::painter_set_font(painter, fonts[font]);
            vexabind::painter_draw_text(painter, x, y + metrics.ascent, single);
            vexabind::painter_restore(painter);
            continue;
        }
        if (ch >= 128) {
            draw_run(painter, pen, metrics, run, colors, fonts, glyphs);
            const std::size_t font = font_index(bold, italic);
            pen.set(to_qrgb(pen.table.resolve(fg)));
            const SingleGlyphs* laid_out = glyphs ? &single_glyphs(*glyphs, fonts[font], font, ch) : nullptr;
            if (laid_out && inside_cell(laid_out->bounds, cell_w, metrics)) {
                draw_single_glyphs(painter, *laid_out, x, y + metrics.ascent);
                continue;
            }
            vexabind::painter_save(painter);
            vexabind::painter_set_clip_rect(painter, x, y, cell_w, lh);
            if (laid_out) {
                draw_single_glyphs(painter, *laid_out, x, y + metrics.ascent);
            } else {
                vexabind::painter_set_font(painter, fonts[font]);
                single.clear();
                term::append_utf8(single, ch);
                vexabind::painter_draw_text(painter, x, y + metrics.ascent, single);
            }
            vexabind::painter_restore(painter);
            continue;
        }
        RunStyle style{fg, extra ? extra->underline_color : std::nullopt,
                       static_cast<std::uint16_t>(cell.flags & kDecorations), bold, italic,
                       (cell.flags & Cell::DIM) != 0};
        if (run.text.empty() || run.row != row || run.next_column != column || !(run.style == style)) {
            draw_run(painter, pen, metrics, run, colors, fonts, glyphs);
            run.row = row;
            run.first_column = column;
            run.style = style;
        }
        run.text += static_cast<char>(ch);
        run.next_column = column + 1;
    }
    draw_run(painter, pen, metrics, run, colors, fonts, glyphs);
}

std::optional<std::pair<std::size_t, std::size_t>> hovered_link_span(const ScreenSnapshot& snapshot,
                                                                      HoveredCell cell) {
    if (cell.row < 0 || cell.row >= snapshot.screen_lines || snapshot.columns <= 0) return std::nullopt;
    auto begin = snapshot.cells.begin() + static_cast<std::ptrdiff_t>(cell.row) * snapshot.columns;
    std::span<const term::Cell> row(&*begin, static_cast<std::size_t>(snapshot.columns));
    std::u32string text = link_row_text(row);
    auto span = find_url_at(text, cell.column);
    if (!span) return std::nullopt;
    return std::pair{span->start, span->end};
}

void paint_link_underline(const ScreenSnapshot& snapshot, QPainter* painter,
                          const vexabind::FontMetrics& metrics, const ColorScheme& colors,
                          HoveredCell cell) {
    auto span = hovered_link_span(snapshot, cell);
    if (!span) return;
    const int cw = metrics.cell_width;
    const int lh = metrics.line_height;
    vexabind::painter_fill_rect(painter, static_cast<int>(span->first) * cw,
                                cell.row * lh + metrics.ascent + 1,
                                static_cast<int>(span->second - span->first) * cw,
                                std::max(lh / 12, 1),
                                vexabind::color_new_rgb(colors.foreground.r, colors.foreground.g,
                                                        colors.foreground.b));
}

ScrollBarFigures scroll_bar_figures(std::size_t total_lines, std::size_t screen_lines,
                                    std::size_t display_offset) {
    const std::size_t history = total_lines > screen_lines ? total_lines - screen_lines : 0;
    const std::size_t offset = std::min(display_offset, history);
    auto clamp_int = [](std::size_t v) { return static_cast<int>(std::min<std::size_t>(v, INT_MAX)); };
    return ScrollBarFigures{clamp_int(history), clamp_int(screen_lines), clamp_int(history - offset)};
}

}  // namespace brisko
