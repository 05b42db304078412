/*
 * Draws a copy of the terminal's visible cells with a QPainter and works out which cells need
 * drawing again after a change. update_shown_frame brings a ShownFrame up to date from the Term
 * and returns one span of columns per row, repaint_areas turns the spans into pixel rectangles,
 * and paint_pane draws such rectangles from the copy without reading the Term. A row is drawn in
 * two layers: opaque pixels of cells and margin first, copied straight into the target image where
 * possible, then cursor, glyphs and lines through the painter. Glyphs may reach past their cells,
 * and both sides allow for it: changed spans are widened, and cells beside a repainted band are
 * planned with it.
 */
#include "view/paint.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include <QColor>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include "term/utf8.h"
#include "view/box_drawing.h"
#include "view/links.h"

namespace brisko {

namespace {

using term::Cell;

constexpr std::uint16_t kDecorations = Cell::ANY_UNDERLINE | Cell::STRIKEOUT;
constexpr int kCursorAlpha = 110;
constexpr int kSelectionAlpha = 60;

// Selected columns of one grid line, both ends included; none when the
// line lies outside the selection.
std::optional<std::pair<std::uint32_t, std::uint32_t>> selected_columns(
    const std::optional<term::SelectionRange>& selection, term::Line line) {
    if (!selection || line < selection->start.line || line > selection->end.line) return std::nullopt;
    const bool first = selection->block || line == selection->start.line;
    const bool last = selection->block || line == selection->end.line;
    return std::pair{first ? selection->start.column.value : 0u, last ? selection->end.column.value : UINT32_MAX};
}

}  // namespace

ScreenSnapshot snapshot_visible_cells(const term::Term& term) {
    ScreenSnapshot snapshot;
    snapshot_visible_cells(term, snapshot);
    return snapshot;
}

namespace {

// Appends the extras of cells[0, count), which start at cell index `first`.
// Cells with extras are rare: they are looked for a block at a time.
void collect_extras(const term::Term& term, const Cell* cells, std::size_t count, std::size_t first,
                    CellExtras& out) {
    constexpr std::size_t kBlock = 16;
    for (std::size_t block = 0; block < count; block += kBlock) {
        const std::size_t end = std::min(block + kBlock, count);
        // Or-ing the ids settles a block without extras with one test; a row of 80 columns has 5
        // blocks. Entries are appended by rising cell index, and both extras_in and
        // differing_cells depend on that order.
        unsigned any = 0;
        for (std::size_t i = block; i < end; ++i) any |= cells[i].extra();
        if (any == 0) continue;
        for (std::size_t i = block; i < end; ++i) {
            if (cells[i].extra() == 0) continue;
            if (auto extra = term.extra(cells[i])) out.emplace_back(first + i, std::move(extra));
        }
    }
}

}  // namespace

void snapshot_visible_cells(const term::Term& term, ScreenSnapshot& out) {
    out.columns = term.columns();
    out.screen_lines = term.screen_lines();
    const auto columns = static_cast<std::size_t>(out.columns);
    out.cells.reserve(columns * out.screen_lines);
    term.copy_visible(out.cells);
    out.extras.resize(static_cast<std::size_t>(out.screen_lines));
    for (std::size_t row = 0; row < out.extras.size(); ++row) {
        // Clearing, not replacing, the row lists keeps their storage for the next snapshot.
        // Entries carry the index in the whole snapshot, not the column: row 2, column 3 of an
        // 80-column screen is 163.
        out.extras[row].clear();
        collect_extras(term, out.cells.data() + row * columns, columns, row * columns, out.extras[row]);
    }
    out.selection = term.selection_range();
    out.cursor = term.cursor();
    out.display_offset = term.display_offset();
}

CursorMetrics cursor_metrics(int line_height) {
    // A line of 20 pixels gives bars of 2 and sides of 16; the lower bounds keep a bar visible in
    // lines under 8 pixels and the sides from going negative at height 1.
    int u = std::max(line_height / 8, 1);
    return CursorMetrics{u, std::max(line_height - 2 * u, 0)};
}

std::vector<PixelRect> cursor_rects(term::CursorShape shape, bool focused, int w, int lh) {
    auto [u, side] = cursor_metrics(lh);
    // The sides run between the top and bottom bars instead of over the full height: the cursor
    // colour is translucent, and corners painted twice would come out denser.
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
    // For named and indexed colours r holds the colour's number, so 1 becomes 9. Numbers from 8 up
    // and direct RGB colours stay as they are.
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

int decoration_thickness(int line_height) { return std::max(line_height / 12, 1); }

Undercurl undercurl_geometry(const vexabind::FontMetrics& metrics, int row_top) {
    const int lh = metrics.line_height;
    // A wave of one pixel either side reads as a straight line: at least
    // two, as far as the cell has room, and lifted to stay inside it.
    const int amplitude = std::clamp(std::max(decoration_thickness(lh), 2), 0, std::max((lh - 1) / 2, 0));
    // With a line of 20 and an ascent of 15 in the top row the amplitude is 2; the wave would sit
    // at 18, but 17 is the lowest middle whose trough still fits pixel row 19. The outer max stops
    // the crest from rising above the row's top.
    const int middle = std::max(std::min(row_top + metrics.ascent + 1 + amplitude, row_top + lh - 1 - amplitude),
                                row_top + amplitude);
    return Undercurl{amplitude, middle};
}

int undercurl_offset(int amplitude, int o, int cell_width) {
    // One full wave per cell: with amplitude 2 and a cell of 8 pixels, offsets 0, 2, 4 and 6 give
    // 0, 2, 0 and -2. A cell width of 0 ends in NaN, which is answered with 0 because lround has
    // no meaningful result for it.
    double value = amplitude * std::sin(2.0 * std::numbers::pi * o / cell_width);
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::lround(value));
}

std::optional<std::pair<std::size_t, std::size_t>> hovered_link_span(const ScreenSnapshot& snapshot,
                                                                      HoveredCell cell) {
    if (cell.row < 0 || cell.row >= snapshot.screen_lines || snapshot.columns <= 0) return std::nullopt;
    const std::size_t first = static_cast<std::size_t>(cell.row) * static_cast<std::size_t>(snapshot.columns);
    // The row is read through a raw pointer, so a snapshot with fewer cells than its columns and
    // rows promise yields no link. Just this row is searched: an address that goes on in the next
    // row ends here at the last column.
    if (first + static_cast<std::size_t>(snapshot.columns) > snapshot.cells.size()) return std::nullopt;
    std::span<const term::Cell> row(snapshot.cells.data() + first, static_cast<std::size_t>(snapshot.columns));
    std::u32string text = link_row_text(row);
    auto span = find_url_at(text, cell.column);
    if (!span) return std::nullopt;
    return std::pair{span->start, span->end};
}

std::optional<LinkSpan> link_under(const ScreenSnapshot& snapshot, std::optional<HoveredCell> hovered) {
    if (!hovered) return std::nullopt;
    auto span = hovered_link_span(snapshot, *hovered);
    if (!span) return std::nullopt;
    return LinkSpan{hovered->row, static_cast<int>(span->first), static_cast<int>(span->second)};
}

namespace {

QRgb to_qrgb(Rgb c) { return qRgb(c.r, c.g, c.b); }

// Terminal colours resolved once per frame: a dense colour screen asks for
// the same few hundred palette entries thousands of times.
struct ColorTable {
    // Keeps a reference, so the scheme must outlive the table. Each FramePainter builds its own
    // table, so a changed palette shows from the next frame on.
    explicit ColorTable(const ColorScheme& scheme) : colors(scheme) {}

    const ColorScheme& colors;
    std::array<QRgb, 256> indexed{};
    std::bitset<256> known;

    QRgb resolve(term::Color c) {
        if (c.kind == term::Color::Kind::Rgb) return qRgb(c.r, c.g, c.b);
        if (c.kind != term::Color::Kind::Indexed) return to_qrgb(resolve_color(c, colors));
        if (!known[c.index()]) {
            indexed[c.index()] = to_qrgb(resolve_color(c, colors));
            known[c.index()] = true;
        }
        return indexed[c.index()];
    }
};

QRgb dimmed(QRgb c) { return to_qrgb(dim_rgb(Rgb{static_cast<std::uint8_t>(qRed(c)),
                                                 static_cast<std::uint8_t>(qGreen(c)),
                                                 static_cast<std::uint8_t>(qBlue(c))})); }

enum class CellFill { None, Cursor, Selection, Background };

CellFill fill_of(const ScreenSnapshot& snapshot, const Cell& cell, int row, int column) {
    const term::Line line = term::viewport_to_line(row, snapshot.display_offset);
    const bool wide = (cell.flags & Cell::WIDE_CHAR) != 0;
    const auto cursor_col = static_cast<int>(snapshot.cursor.column.value);
    // Cursor comes before selection and selection before background. A scrolled-back view shows no
    // cursor. When the cursor stands on the second half of a wide character, the first half
    // answers for it, since plan_cells skips the spacer.
    if (snapshot.display_offset == 0 && line == snapshot.cursor.line &&
        (column == cursor_col || (wide && column + 1 == cursor_col)))
        return CellFill::Cursor;
    if (auto selected = selected_columns(snapshot.selection, line)) {
        const auto c = static_cast<std::uint32_t>(column);
        if (c >= selected->first && c <= selected->second) return CellFill::Selection;
    }
    // Inverse swaps which colour counts as the background: default colours inverted need a real
    // fill, while inverse text whose foreground is the default background needs none.
    const term::Color bg = (cell.flags & Cell::INVERSE) ? cell.fg : cell.bg;
    return bg == term::Color::named(term::NamedColor::Background) ? CellFill::None : CellFill::Background;
}

// A cell's colours: text after inverse and bold brightening (undimmed, as
// decorations use it), and the colour term of its background.
struct CellColors {
    term::Color text;
    term::Color background;
};

CellColors colors_of(const Cell& cell) {
    const bool inverse = (cell.flags & Cell::INVERSE) != 0;
    term::Color fg = inverse ? cell.bg : cell.fg;
    if (cell.flags & Cell::BOLD) fg = brighten_for_bold(fg);
    return CellColors{fg, inverse ? cell.fg : cell.bg};
}

bool draws_nothing(char32_t ch) { return ch <= U' ' || ch == 127; }

// The extras of cells [first, last) of one row, in order.
std::span<const CellExtras::value_type> extras_in(const CellExtras& extras, std::size_t first, std::size_t last) {
    auto by_index = [](const auto& e, std::size_t i) { return e.first < i; };
    auto lo = std::lower_bound(extras.begin(), extras.end(), first, by_index);
    auto hi = std::lower_bound(lo, extras.end(), last, by_index);
    return {lo, hi};
}

std::span<const CellExtras::value_type> extras_in(const ScreenSnapshot& snapshot, std::size_t first,
                                                   std::size_t last) {
    if (snapshot.columns <= 0) return {};
    const std::size_t row = first / static_cast<std::size_t>(snapshot.columns);
    if (row >= snapshot.extras.size()) return {};
    return extras_in(snapshot.extras[row], first, last);
}

// The extras of a run of cells, looked up as the cells are visited in order.
class ExtrasWalk {
public:
    ExtrasWalk(const ScreenSnapshot& snapshot, std::size_t first, std::size_t last)
        : extras_(extras_in(snapshot, first, last)) {}

    const term::CellExtra* of(const Cell& cell, std::size_t index) {
        // next_ moves forward only, so indices must be asked for in rising order; skipping some is
        // fine. The pointer returned belongs to the snapshot's extras.
        if (cell.extra() == 0) return nullptr;
        while (next_ < extras_.size() && extras_[next_].first < index) ++next_;
        return next_ < extras_.size() && extras_[next_].first == index ? extras_[next_].second.get() : nullptr;
    }

private:
    std::span<const CellExtras::value_type> extras_;
    std::size_t next_ = 0;
};

// Where pixels go: straight into the image the painter paints on, when it
// is a plain 32-bit image seen without scaling. Otherwise (a scaled
// painter on a high-density screen, another kind of device) the painter
// draws every cell, so that glyphs are drawn at the device's resolution.
struct PixelTarget {
    std::uint32_t* bits = nullptr;
    qsizetype stride = 0;  // pixels per line
    int dx = 0;            // widget origin in the image
    int dy = 0;
    QImage::Format format = QImage::Format_RGB32;
    QRegion clip;  // widget coordinates the image may be written in
};

bool is_plain_32bit(QImage::Format format) {
    // In all three formats an opaque pixel is 0xffRRGGBB, so fills and cell images can be written
    // unconverted.
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

PixelTarget pixel_target(QPainter* painter) {
    PixelTarget target;
    QPaintEngine* engine = painter->paintEngine();
    // Each early return leaves bits null, which sends all drawing through the painter. The engine
    // and device checks are also what makes the cast to QImage below valid.
    if (!engine || engine->type() != QPaintEngine::Raster) return target;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return target;
    auto* image = static_cast<QImage*>(device);
    const QTransform transform = painter->deviceTransform();
    // Direct writes bypass the painter, so scaling, fractional offsets, a clip, opacity or another
    // blend mode would be lost; any of them rules the image out.
    if (!is_plain_32bit(image->format()) || transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::floor(transform.dx()) || transform.dy() != std::floor(transform.dy()) ||
        painter->hasClipping() || painter->opacity() != 1.0 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return target;
    target.dx = static_cast<int>(transform.dx());
    target.dy = static_cast<int>(transform.dy());
    QRegion allowed(image->rect());
    // A widget's paint may write only where Qt lets it: its own area,
    // outside the children it does not cover.
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) allowed &= system;
    // From image to widget coordinates: with the widget at x 100 of an image 800 wide, the clip
    // runs from -100 to 700.
    target.clip = allowed.translated(-target.dx, -target.dy);
    // Not bits(): the painter already holds the image's only copy.
    target.bits = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(image->constBits()));
    target.stride = image->bytesPerLine() / static_cast<qsizetype>(sizeof(std::uint32_t));
    target.format = image->format();
    return target;
}

// Pixels of one cell or margin in a row: a copy of a cell image or a fill.
struct CellSpan {
    int x = 0;
    int width = 0;
    const std::uint32_t* pixels = nullptr;  // rows of `width`; null: fill
    std::uint32_t color = 0;
};

// What the painter draws over the pixels of a row.
struct Ink {
    int x = 0;
    int width = 0;
    char32_t ch = 0;
    std::size_t font = 0;
    QRgb text = 0;
    const term::CellExtra* marks = nullptr;  // combining marks after ch
    bool cursor = false;
};

struct DecorationSpan {
    int x = 0;
    int width = 0;
    std::uint16_t decorations = 0;
    QRgb color = 0;
};

// One object paints one frame. It holds references to the snapshot, look and style, so they must
// outlive it, and it brackets the frame: the constructor begins the glyph frame and the destructor
// ends it, which is why it cannot be copied. paint cuts the areas into row bands; each band is
// planned into spans_ and ink_, written as pixels and then drawn over.
class FramePainter {
public:
    FramePainter(const ScreenSnapshot& snapshot, const FrameLook& look, QPainter* painter, const PaneStyle& style)
        : s_(snapshot), look_(look), painter_(painter), style_(style), m_(style.metrics), table_(style.colors),
          target_(pixel_target(painter)) {
        // The format has to be set before selection_color is called, which blends in the frame's
        // format.
        if (target_.bits) begin_glyph_frame(style_.glyphs, target_.format);
        pane_bg_ = 0xff000000u | to_qrgb(style.colors.background);
        // A dark scheme lightens selected cells with white, a light one darkens them with black,
        // at an alpha of 60 out of 255.
        const int grey = style.colors.dark ? 255 : 0;
        selection_bg_ = selection_color(style_.glyphs, pane_bg_, qRgba(grey, grey, grey, kSelectionAlpha));
        const Rgb c = style.colors.cursor;
        cursor_color_ = QColor(c.r, c.g, c.b, kCursorAlpha);
    }
    ~FramePainter() {
        if (target_.bits) end_glyph_frame(style_.glyphs);
    }
    FramePainter(const FramePainter&) = delete;
    FramePainter& operator=(const FramePainter&) = delete;

    void paint(std::span<const PixelRect> areas) {
        if (m_.cell_width <= 0 || m_.line_height <= 0 || look_.width <= 0 || look_.height <= 0) return;
        QRegion region;
        if (areas.empty()) region = QRect(0, 0, look_.width, look_.height);
        for (const PixelRect& a : areas) region += QRect(a.x, a.y, a.width, a.height);
        // Clipping to the widget also makes every top non-negative, which the rounding below
        // needs. A region holds no overlapping rectangles, so areas that overlap are painted once.
        region &= QRect(0, 0, look_.width, look_.height);
        if (target_.bits) region &= target_.clip;
        const int lh = m_.line_height;
        for (const QRect& r : region) {
            // Rounds down to the top of the row: with rows of 20, an area from 47 to 85 gives the
            // bands 47-59, 60-79 and 80-85 in rows 2, 3 and 4.
            for (int top = r.top() - r.top() % lh; top <= r.bottom(); top += lh) {
                const QRect band = r & QRect(0, top, look_.width, lh);
                if (!band.isEmpty()) paint_band(top / lh, band);
            }
        }
    }

private:
    const Cell& cell(int row, int column) const {
        // No bounds check: has_row must have held for the row.
        return s_.cells[static_cast<std::size_t>(row) * s_.columns + static_cast<std::size_t>(column)];
    }
    bool has_row(int row) const {
        return row < s_.screen_lines && s_.columns > 0 &&
               static_cast<std::size_t>(row + 1) * static_cast<std::size_t>(s_.columns) <= s_.cells.size();
    }

    // One row's band, or a part of it.
    void paint_band(int row, const QRect& band) {
        spans_.clear();
        ink_.clear();
        const int cw = m_.cell_width;
        const int x0 = band.left();
        const int x1 = band.right() + 1;
        int grid_end = 0;
        if (has_row(row)) {
            grid_end = s_.columns * cw;
            plan_cells(row, x0, x1);
        }
        // A row without cells leaves grid_end at 0, so the margin fills its whole band. With 80
        // columns of 10 in a widget 806 wide the margin is 800 to 806.
        if (x1 > grid_end) {
            const int margin = std::max(grid_end, x0);
            spans_.push_back(CellSpan{margin, x1 - margin, nullptr, pane_bg_});
        }
        write_pixels(row, band);
        // Glyph edges and the cursor tint blend with what lies below them, so the pixels must be
        // there first.
        if (has_row(row)) draw_over(row, band);
    }

    void plan_cells(int row, int x0, int x1) {
        const int cw = m_.cell_width;
        // One cell more either side: a glyph may reach into its neighbours.
        int first = std::clamp(x0 / cw - 1, 0, s_.columns);
        // With cells of 10, a band over pixels 35 to 51 touches columns 3 to 5; planned are 2 to
        // 6, as last is (52 + 9) / 10 + 1 = 7, exclusive.
        const int last = std::clamp((x1 + cw - 1) / cw + 1, 0, s_.columns);
        // Spacers are skipped in the loop, so a range that starts on one steps back to the wide
        // character that owns it.
        if (first > 0 && first < s_.columns && (cell(row, first).flags & Cell::WIDE_CHAR_SPACER)) --first;
        GlyphCache& glyphs = style_.glyphs;
        const bool images = target_.bits != nullptr;
        // Room for the whole range is made once, before the loop: reserving may drop all images,
        // and the spans keep pointers into them until write_pixels is done. A cell takes at most
        // one image, so the cell count is enough.
        if (images) reserve_cell_images(glyphs, static_cast<std::size_t>(std::max(last - first, 0)));
        const std::size_t row_start = static_cast<std::size_t>(row) * s_.columns;
        ExtrasWalk extras(s_, row_start + first, row_start + last);
        for (int column = first; column < last; ++column) {
            const Cell& c = cell(row, column);
            if (c.flags & Cell::WIDE_CHAR_SPACER) continue;
            const term::CellExtra* extra = extras.of(c, row_start + column);
            const bool wide = (c.flags & Cell::WIDE_CHAR) != 0;
            const int x = column * cw;
            const int width = wide ? 2 * cw : cw;
            const CellColors colors = colors_of(c);
            const CellFill fill = fill_of(s_, c, row, column);
            QRgb background = pane_bg_;
            if (fill == CellFill::Selection) background = selection_bg_;
            else if (fill == CellFill::Background) background = 0xff000000u | table_.resolve(colors.background);
            QRgb text = 0xff000000u | table_.resolve(colors.text);
            if (c.flags & Cell::DIM) text = 0xff000000u | dimmed(text);
            const bool hidden = (c.flags & Cell::HIDDEN) != 0;
            // Hidden text is planned as a blank, which keeps its background and drops its glyph
            // and, below, its marks. Decorations go by the flags and are unaffected.
            const char32_t ch = hidden ? U' ' : c.ch;
            const std::size_t font = font_index((c.flags & Cell::BOLD) != 0, (c.flags & Cell::ITALIC) != 0);
            const term::CellExtra* marks = (!hidden && extra && !extra->zerowidth.empty()) ? extra : nullptr;
            // Cells that no single image can show get a plain fill, plus ink for the painter.
            // draws_nothing stands before ascii_glyph_fits so that the latter is asked about
            // characters 33 to 126, its valid range.
            if (!images || fill == CellFill::Cursor || draws_nothing(ch) || marks ||
                (ch < 128 && glyphs.fonts[font].usable &&
                 !ascii_glyph_fits(glyphs, font, static_cast<unsigned char>(ch)))) {
                spans_.push_back(CellSpan{x, width, nullptr, background});
                // A blank cell leaves no ink unless the cursor is on it or it carries marks.
                if (fill == CellFill::Cursor || !draws_nothing(ch) || marks)
                    ink_.push_back(Ink{x, width, ch, font, text, marks, fill == CellFill::Cursor});
                continue;
            }
            const CellPixels image =
                cell_image(glyphs, style_.fonts, CellLook{ch, static_cast<std::uint8_t>(font), wide, text, background});
            // The image's own width is taken because write_pixels uses it to step from one pixel
            // row to the next.
            spans_.push_back(CellSpan{x, image.width, image.pixels, 0});
        }
    }

    void write_pixels(int row, const QRect& band) {
        const int x0 = band.left();
        const int x1 = band.right() + 1;
        if (!target_.bits) {
            // Neighbouring fills of one colour in one call.
            int run_start = 0, run_end = 0;
            std::uint32_t run_color = 0;
            // Eighty neighbouring cells of one colour become one fillRect. The first flush does
            // nothing, since the run starts empty.
            auto flush = [&] {
                if (run_start < run_end)
                    painter_->fillRect(QRect(run_start, band.top(), run_end - run_start, band.height()),
                                       QColor::fromRgb(run_color));
            };
            for (const CellSpan& span : spans_) {
                const int a = std::max(span.x, x0);
                const int b = std::min(span.x + span.width, x1);
                if (a >= b) continue;
                if (a == run_end && span.color == run_color) {
                    run_end = b;
                    continue;
                }
                flush();
                run_start = a;
                run_end = b;
                run_color = span.color;
            }
            flush();
            return;
        }
        const int top = row * m_.line_height;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            // line points at the widget's x 0, not the band's, so spans index it with their own x.
            // Writes stay inside the image because the band was cut to the target's clip.
            std::uint32_t* line = target_.bits + static_cast<qsizetype>(y + target_.dy) * target_.stride + target_.dx;
            const int in_cell = y - top;
            for (const CellSpan& span : spans_) {
                const int a = std::max(span.x, x0);
                const int b = std::min(span.x + span.width, x1);
                if (a >= b) continue;
                // For a cell at x 40, 10 wide, cut at 43, pixel row 5 is read from offset 5 * 10 +
                // 3 = 53.
                if (span.pixels)
                    std::memcpy(line + a, span.pixels + static_cast<std::size_t>(in_cell) * span.width + (a - span.x),
                                static_cast<std::size_t>(b - a) * sizeof(std::uint32_t));
                else
                    std::fill_n(line + a, b - a, span.color);
            }
        }
    }

    // Decorations of the whole row, so that a part of it gets the same
    // dots, dashes and waves as the whole.
    void find_decorations(int row) {
        decorations_.clear();
        const int cw = m_.cell_width;
        const std::size_t row_start = static_cast<std::size_t>(row) * s_.columns;
        ExtrasWalk extras(s_, row_start, row_start + s_.columns);
        for (int column = 0; column < s_.columns; ++column) {
            const Cell& c = cell(row, column);
            if ((c.flags & kDecorations) == 0 || c.ch == 0 || (c.flags & Cell::WIDE_CHAR_SPACER)) continue;
            const term::CellExtra* extra = extras.of(c, row_start + column);
            const QRgb color = extra && extra->underline_color ? table_.resolve(*extra->underline_color)
                                                               : table_.resolve(colors_of(c).text);
            const auto flags = static_cast<std::uint16_t>(c.flags & kDecorations);
            const int x = column * cw;
            const int width = (c.flags & Cell::WIDE_CHAR) ? 2 * cw : cw;
            if (!decorations_.empty()) {
                DecorationSpan& last = decorations_.back();
                // Touching cells with equal flags and colour become one span: three underlined
                // cells of 10 give one of 30, and its pattern runs on without a break at the cell
                // borders.
                if (last.x + last.width == x && last.decorations == flags && last.color == color) {
                    last.width += width;
                    continue;
                }
            }
            decorations_.push_back(DecorationSpan{x, width, flags, color});
        }
    }

    void set_pen(QRgb color) {
        painter_->setPen(QColor::fromRgb(color));
    }

    void draw_ink(const Ink& ink, int top) {
        if (draws_nothing(ink.ch) && !ink.marks) return;
        const int baseline = top + m_.ascent;
        GlyphCache& glyphs = style_.glyphs;
        if (is_box_character(ink.ch) && !ink.marks) {
            // Over a background of more than one colour (under the cursor,
            // or drawn by the painter) the shape goes on as an image with its
            // coverage as alpha, at the device's resolution.
            const int scale = std::max(1, static_cast<int>(std::lround(painter_->device()->devicePixelRatioF())));
            const int w = ink.width * scale;
            const int h = m_.line_height * scale;
            glyphs.coverage.resize(static_cast<std::size_t>(w) * h);
            box_character_coverage(ink.ch, w, h, glyphs.coverage);
            QImage shape(w, h, QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < h; ++y) {
                auto* line = reinterpret_cast<QRgb*>(shape.scanLine(y));
                for (int x = 0; x < w; ++x) {
                    const int a = glyphs.coverage[static_cast<std::size_t>(y) * w + x];
                    // The image format stores colours multiplied by alpha: red 200 at coverage 51
                    // is stored as 40.
                    line[x] = qPremultiply(qRgba(qRed(ink.text), qGreen(ink.text), qBlue(ink.text), a));
                }
            }
            // Makes the enlarged image cover the cell's own size: a 10 by 20 cell at ratio 2 is 20
            // by 40 pixels here.
            shape.setDevicePixelRatio(scale);
            painter_->drawImage(QPoint(ink.x, top), shape);
            return;
        }
        set_pen(ink.text);
        // No cell clip on this path: ink that leaves the cell is the reason some of these glyphs
        // are drawn here, and the band's clip from draw_over still bounds it.
        if (ink.ch < 128 && !ink.marks && glyphs.fonts[ink.font].usable) {
            painter_->drawGlyphRun(QPointF(ink.x, baseline), glyphs.fonts[ink.font].single[ink.ch]);
            return;
        }
        painter_->save();
        // Other glyphs are held to their cell; save and restore undo the clip and the font change.
        painter_->setClipRect(QRect(ink.x, top, ink.width, m_.line_height), Qt::IntersectClip);
        if (ink.marks) {
            // Combining marks are shaped together with their base character,
            // or "e" + U+0301 would show as a plain "e".
            text_.clear();
            term::append_utf8(text_, ink.ch);
            for (char32_t mark : ink.marks->zerowidth) term::append_utf8(text_, mark);
            painter_->setFont(*style_.fonts[ink.font]);
            painter_->drawText(QPointF(ink.x, baseline),
                               QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size())));
        } else if (style_.fonts[ink.font]) {
            draw_single_glyphs(painter_, single_glyphs(glyphs, style_.fonts[ink.font], ink.font, ink.ch), ink.x,
                               baseline);
        }
        painter_->restore();
    }

    void draw_decoration(const DecorationSpan& d, int top) {
        const int cw = m_.cell_width;
        const int lh = m_.line_height;
        const int baseline = top + m_.ascent;
        const int t = decoration_thickness(lh);
        const int y = baseline + 1;
        const QColor color = QColor::fromRgb(d.color);
        auto fill = [&](int x, int yy, int w, int h) { painter_->fillRect(QRect(x, yy, w, h), color); };
        const int x0 = d.x;
        const int width = d.width;
        if (d.decorations & Cell::UNDERLINE) fill(x0, y, width, t);
        if (d.decorations & Cell::DOUBLE_UNDERLINE) {
            fill(x0, y, width, 1);
            fill(x0, baseline + 3, width, 1);
        }
        // Dots are one thickness wide with a gap of two; dashes are three wide with a gap of two.
        // Both count from the span's start, so repainting a part meets the same pattern.
        if (d.decorations & Cell::DOTTED_UNDERLINE)
            for (int x = x0; x < x0 + width; x += 3 * t) fill(x, y, t, t);
        if (d.decorations & Cell::DASHED_UNDERLINE)
            for (int x = x0; x < x0 + width; x += 5 * t) fill(x, y, 3 * t, t);
        if (d.decorations & Cell::UNDERCURL) {
            set_pen(d.color);
            const Undercurl curl = undercurl_geometry(m_, top);
            lines_.clear();
            // The wave is a chain of two-pixel segments, each starting where the last one ended; o
            // counts from the span's start, so the phase carries over cell borders.
            for (int o = 0; o < width; o += 2)
                lines_.emplace_back(x0 + o, curl.middle + undercurl_offset(curl.amplitude, o, cw), x0 + o + 2,
                                    curl.middle + undercurl_offset(curl.amplitude, o + 2, cw));
            // The last segment ends one pixel past the text.
            painter_->save();
            painter_->setClipRect(QRect(x0, top, width, lh), Qt::IntersectClip);
            painter_->drawLines(lines_.data(), static_cast<int>(lines_.size()));
            painter_->restore();
        }
        if (d.decorations & Cell::STRIKEOUT) fill(x0, top + lh / 2, width, t);
    }

    // Everything the painter draws over the row's pixels, kept inside the band.
    void draw_over(int row, const QRect& band) {
        const int top = row * m_.line_height;
        find_decorations(row);
        auto meets = [&](int x, int width) { return x < band.right() + 1 && x + width > band.left(); };
        const bool decorated = std::any_of(decorations_.begin(), decorations_.end(),
                                           [&](const DecorationSpan& d) { return meets(d.x, d.width); });
        const bool link = look_.link && look_.link->row == row;
        if (ink_.empty() && !decorated && !link) return;
        painter_->save();
        // Outside the band the earlier pixels are still in place, and blending ink over them a
        // second time would thicken the glyph edges.
        painter_->setClipRect(band, Qt::IntersectClip);
        // The order matters: the cursor tint lies below, then come glyphs, then decorations, with
        // the link's line on top.
        for (const Ink& ink : ink_) {
            if (!ink.cursor) continue;
            for (const PixelRect& r : cursor_rects(look_.shape, look_.focused, ink.width, m_.line_height))
                painter_->fillRect(QRect(ink.x + r.x, top + r.y, r.width, r.height), cursor_color_);
        }
        for (const Ink& ink : ink_) draw_ink(ink, top);
        for (const DecorationSpan& d : decorations_)
            if (meets(d.x, d.width)) draw_decoration(d, top);
        if (link) {
            const Rgb fg = style_.colors.foreground;
            painter_->fillRect(QRect(look_.link->start * m_.cell_width, top + m_.ascent + 1,
                                     (look_.link->end - look_.link->start) * m_.cell_width,
                                     decoration_thickness(m_.line_height)),
                               QColor(fg.r, fg.g, fg.b));
        }
        painter_->restore();
    }

    const ScreenSnapshot& s_;
    const FrameLook& look_;
    QPainter* painter_;
    const PaneStyle& style_;
    const vexabind::FontMetrics& m_;
    ColorTable table_;
    PixelTarget target_;
    QRgb pane_bg_ = 0;
    QRgb selection_bg_ = 0;
    QColor cursor_color_;
    // Members rather than locals so that storage is reused from band to band; spans_ and ink_ are
    // cleared for each one.
    std::vector<CellSpan> spans_;
    std::vector<Ink> ink_;
    std::vector<DecorationSpan> decorations_;
    std::vector<QLine> lines_;
    std::string text_;
};

// What decides a frame's look beyond its cells and the widget.
struct FrameMarks {
    std::optional<term::SelectionRange> selection;
    term::Point cursor;
    std::size_t display_offset = 0;
};

FrameMarks marks_of(const ScreenSnapshot& s) { return FrameMarks{s.selection, s.cursor, s.display_offset}; }

bool same_selection(const std::optional<term::SelectionRange>& a, const std::optional<term::SelectionRange>& b) {
    if (!a || !b) return !a == !b;
    return a->start == b->start && a->end == b->end && a->block == b->block;
}

// What decides a row's look beyond its cells.
struct RowMarks {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> selected;
    // -1 when the row shows no cursor. shape and focused then keep their defaults, so a new cursor
    // shape or focus does not mark such rows as different.
    int cursor_column = -1;
    term::CursorShape shape = term::CursorShape::Block;
    bool focused = false;
    std::optional<LinkSpan> link;
    bool operator==(const RowMarks&) const = default;
};

RowMarks row_marks(const FrameMarks& s, const FrameLook& look, int row) {
    RowMarks marks;
    marks.selected = selected_columns(s.selection, term::viewport_to_line(row, s.display_offset));
    if (s.display_offset == 0 && s.cursor.line.value == row) {
        marks.cursor_column = static_cast<int>(s.cursor.column.value);
        marks.shape = look.shape;
        marks.focused = look.focused;
    }
    if (look.link && look.link->row == row) marks.link = look.link;
    return marks;
}

bool same_extra(const std::shared_ptr<const term::CellExtra>& a, const std::shared_ptr<const term::CellExtra>& b) {
    return a == b || (a && b && *a == *b);
}

// The cells that differ between two rows, their extras (by cell index,
// the row's first cell at `first_index`) compared by value: an id may be
// given to other data once its cells are gone.
RowSpan differing_cells(const Cell* a, std::span<const CellExtras::value_type> ea, const Cell* b,
                        std::span<const CellExtras::value_type> eb, int columns, std::size_t first_index) {
    // Compared as bytes, so a change of any field counts, including the id of the extras. Cells
    // between the first and last difference belong to the span: changes at columns 3 and 70 give 3
    // to 71, end excluded.
    auto same = [&](int x) { return std::memcmp(a + x, b + x, sizeof(Cell)) == 0; };
    RowSpan span{0, columns};
    while (span.first < columns && same(span.first)) ++span.first;
    while (span.last > span.first && same(span.last - 1)) --span.last;
    auto include = [&](std::size_t index) {
        const int x = static_cast<int>(index - first_index);
        // For equal cells the span ended up as columns to columns, and widening that with min and
        // max would mark the rest of the row; so the first hit replaces it.
        if (span.empty()) span = RowSpan{x, x + 1};
        else span = RowSpan{std::min(span.first, x), std::max(span.last, x + 1)};
    };
    std::size_t i = 0, j = 0;
    // Both lists are sorted by index, so one pass merges them. SIZE_MAX marks a list that is used
    // up and lets the other run out; an entry on one side alone is a change. Index 163 in row 2 of
    // 80 columns is column 3.
    while (i < ea.size() || j < eb.size()) {
        const std::size_t at = i < ea.size() ? ea[i].first : SIZE_MAX;
        const std::size_t bt = j < eb.size() ? eb[j].first : SIZE_MAX;
        if (at == bt) {
            if (!same_extra(ea[i].second, eb[j].second)) include(at);
            ++i;
            ++j;
        } else if (at < bt) {
            include(at);
            ++i;
        } else {
            include(bt);
            ++j;
        }
    }
    return span;
}

// What a change of cells `changed` can show in, old and now being the
// row before and after: a glyph may reach one cell past its own (two for
// a wide one), and a run of decorated cells lays out its dots, dashes and
// waves from its start, so the run after the change goes with it.
RowSpan reach_of(RowSpan changed, const Cell* old, const Cell* now, int columns) {
    if (changed.empty()) return changed;
    int last = changed.last;
    // A wide character in either row counts, since its old ink must go too. last may pass columns
    // by one here; the min below brings it back. A change of 5 to 6 becomes 4 to 7 for a narrow
    // character and 4 to 8 for a wide one, if no decorated cells follow.
    if ((old[last - 1].flags | now[last - 1].flags) & Cell::WIDE_CHAR) ++last;
    while (last < columns && ((old[last].flags | now[last].flags) & kDecorations)) ++last;
    return RowSpan{std::max(changed.first - 1, 0), std::min(last + 1, columns)};
}

RowSpan row_change(const ScreenSnapshot& old, const Cell* now, std::span<const CellExtras::value_type> now_extras,
                   int row) {
    const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(old.columns);
    const Cell* before = old.cells.data() + first;
    return reach_of(differing_cells(before, old.extras[static_cast<std::size_t>(row)], now, now_extras, old.columns,
                                    first),
                    before, now, old.columns);
}

// The whole view copied afresh into frame.spare and swapped in; rows are
// compared when they show the same lines as before.
void copy_whole(const term::Term& term, ShownFrame& frame, std::vector<RowSpan>& changed) {
    ScreenSnapshot& old = frame.snapshot;
    ScreenSnapshot& next = frame.spare;
    snapshot_visible_cells(term, next);
    // At another offset or size the same row number can show another line, so nothing is compared
    // and all rows count as changed.
    const bool comparable = frame.valid && old.columns == next.columns && old.screen_lines == next.screen_lines &&
                            old.display_offset == next.display_offset && old.cells.size() == next.cells.size();
    const auto columns = static_cast<std::size_t>(std::max(next.columns, 0));
    for (std::size_t row = 0; row < changed.size(); ++row) {
        changed[row] = comparable ? row_change(old, next.cells.data() + row * columns, next.extras[row],
                                               static_cast<int>(row))
                                  : RowSpan{0, next.columns};
    }
    // The swap follows the comparison and hands the old buffers to spare, where the next full copy
    // can fill them again.
    std::swap(old, next);
}

// Only the rows in frame.taken copied, each into frame.row first and kept
// when it differs.
void copy_taken_rows(const term::Term& term, ShownFrame& frame, std::vector<RowSpan>& changed) {
    ScreenSnapshot& s = frame.snapshot;
    const auto columns = static_cast<std::size_t>(s.columns);
    frame.row.resize(columns);
    for (int row : frame.taken) {
        const std::size_t first = static_cast<std::size_t>(row) * columns;
        term.copy_visible_row(row, frame.row.data());
        frame.row_extras.clear();
        collect_extras(term, frame.row.data(), columns, first, frame.row_extras);
        const RowSpan span = row_change(s, frame.row.data(), frame.row_extras, row);
        // A row can be reported as changed and still hold the same cells; it then adds nothing to
        // repaint.
        if (span.empty()) continue;
        changed[static_cast<std::size_t>(row)] = span;
        // Cells and extras must change together, since the extras of these cells are looked up in
        // that row's list. row_extras gets the old list as storage.
        std::memcpy(static_cast<void*>(s.cells.data() + first), frame.row.data(), columns * sizeof(Cell));
        std::swap(s.extras[static_cast<std::size_t>(row)], frame.row_extras);
    }
    // Taken even when no row differed, as both can move while the cells stay. The display offset
    // needs no update here because the caller compared it.
    s.selection = term.selection_range();
    s.cursor = term.cursor();
}

}  // namespace

void paint_pane(const ScreenSnapshot& snapshot, const FrameLook& look, QPainter* painter, const PaneStyle& style,
                std::span<const PixelRect> areas) {
    FramePainter frame(snapshot, look, painter, style);
    frame.paint(areas);
}

std::vector<RowSpan> update_shown_frame(term::Term& term, ShownFrame& frame, const WidgetState& widget) {
    ScreenSnapshot& s = frame.snapshot;
    // Copied before the snapshot is overwritten below; row_marks later sets this state against the
    // new one.
    const FrameMarks before = marks_of(s);
    const FrameLook before_look = frame.look;
    const bool all = term.take_changed_rows(frame.taken);
    std::vector<RowSpan> changed(static_cast<std::size_t>(std::max(term.screen_lines(), 0)));
    // copy_taken_rows writes into the snapshot in place, so it needs a valid one of the terminal's
    // size and offset; everything else goes through the full copy.
    if (all || !frame.valid || s.columns != term.columns() || s.screen_lines != term.screen_lines() ||
        s.display_offset != term.display_offset() ||
        s.cells.size() != static_cast<std::size_t>(s.columns) * static_cast<std::size_t>(s.screen_lines))
        copy_whole(term, frame, changed);
    else
        copy_taken_rows(term, frame, changed);
    // Built after the copy because the link is looked up in the new cells.
    frame.look = FrameLook{widget.width, widget.height, widget.focused, term.cursor_shape(),
                           link_under(s, widget.hovered)};
    const int columns = s.columns;
    if (frame.look.width != before_look.width || frame.look.height != before_look.height) {
        std::fill(changed.begin(), changed.end(), RowSpan{0, columns});
        return changed;
    }
    auto add = [&](int row, RowSpan span) {
        // A cursor at column 0 asks for -2 to 3 and gets 0 to 3. Empty entries are replaced below,
        // not widened, since their bounds mean nothing.
        span = RowSpan{std::max(span.first, 0), std::min(span.last, columns)};
        RowSpan& at = changed[static_cast<std::size_t>(row)];
        if (span.empty()) return;
        at = at.empty() ? span : RowSpan{std::min(at.first, span.first), std::max(at.last, span.last)};
    };
    // The cursor's cell, a wide character either side of it, and one more
    // for a glyph that reaches out of them.
    auto around_cursor = [](int column) { return RowSpan{column - 2, column + 3}; };
    const FrameMarks now = marks_of(s);
    auto compare = [&](int row) {
        // The earlier cursor or link may lie on a row that a smaller screen no longer has.
        if (row < 0 || static_cast<std::size_t>(row) >= changed.size()) return;
        const RowMarks a = row_marks(before, before_look, row);
        const RowMarks b = row_marks(now, frame.look, row);
        if (a.selected != b.selected || a.link != b.link) {
            changed[static_cast<std::size_t>(row)] = RowSpan{0, columns};
        } else if (!(a == b)) {
            // Both places are repainted, the one the cursor left and the one it reached: moving
            // from column 4 to 9 in a row gives 2 to 7 and 7 to 12, together 2 to 12.
            if (a.cursor_column >= 0) add(row, around_cursor(a.cursor_column));
            if (b.cursor_column >= 0) add(row, around_cursor(b.cursor_column));
        }
    };
    // With the selection as it was, only the rows of the cursor and of the
    // link can look different beyond their cells.
    if (!same_selection(before.selection, now.selection) || before.display_offset != now.display_offset) {
        for (std::size_t row = 0; row < changed.size(); ++row) compare(static_cast<int>(row));
    } else {
        compare(before.cursor.line.value);
        compare(now.cursor.line.value);
        if (before_look.link) compare(before_look.link->row);
        if (frame.look.link) compare(frame.look.link->row);
    }
    return changed;
}

std::vector<PixelRect> repaint_areas(const std::vector<RowSpan>& rows, int columns, const FrameLook& look,
                                     const vexabind::FontMetrics& metrics) {
    std::vector<PixelRect> areas;
    // True for an empty list as well, which then repaints the whole widget.
    if (std::all_of(rows.begin(), rows.end(), [&](const RowSpan& r) { return r.first <= 0 && r.last >= columns; })) {
        areas.push_back(PixelRect{0, 0, look.width, look.height});
        return areas;
    }
    const int lh = metrics.line_height;
    const int cw = metrics.cell_width;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const RowSpan& span = rows[row];
        if (span.empty()) continue;
        const int x0 = std::clamp(span.first * cw, 0, look.width);
        // A span that reaches the last column also takes the strip right of the grid: 80 columns
        // of 10 in a width of 806 repaint up to 806.
        const int x1 = span.last >= columns ? look.width : std::clamp(span.last * cw, 0, look.width);
        if (x1 <= x0) continue;
        const int top = static_cast<int>(row) * lh;
        // Touching rows with the same horizontal extent are joined: rows 3 and 4, both 0 to 806 at
        // a height of 20, give one rectangle from 60, 40 high.
        PixelRect* last = areas.empty() ? nullptr : &areas.back();
        if (last && last->y + last->height == top && last->x == x0 && last->width == x1 - x0) last->height += lh;
        else areas.push_back(PixelRect{x0, top, x1 - x0, lh});
    }
    return areas;
}

ScrollBarFigures scroll_bar_figures(std::size_t total_lines, std::size_t screen_lines,
                                    std::size_t display_offset) {
    const std::size_t history = total_lines > screen_lines ? total_lines - screen_lines : 0;
    const std::size_t offset = std::min(display_offset, history);
    auto clamp_int = [](std::size_t v) { return static_cast<int>(std::min<std::size_t>(v, INT_MAX)); };
    // The position counts from the oldest line: with 1000 lines of history, offset 0 gives 1000,
    // the bottom, and offset 1000 gives 0.
    return ScrollBarFigures{clamp_int(history), clamp_int(screen_lines), clamp_int(history - offset)};
}

}  // namespace brisko
