/*
 * Draws each combination of character, font, width and colours once into 32-bit pixels and finds
 * it again through a hash table. prepare_glyph_cache comes first, as it sets the metrics and glyph
 * tables, and begin_glyph_frame then fixes the pixel format. On a miss cell_image takes room from
 * a page and has draw_cell fill it, from box coverage or through a painter kept open on a scratch
 * image. Images are dropped only when fonts, format or size limits call for it, never by
 * cell_image, so its pointers hold until then.
 */
#include "view/glyph_cache.h"

#include <QColor>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "view/box_drawing.h"

namespace brisko {

namespace {

constexpr std::size_t kPagePixels = std::size_t{1} << 16;
// A power of two, which doubling preserves: slots are picked with size - 1 as a bit mask.
constexpr std::size_t kFirstSlots = 1024;

std::uint64_t slot_hash(std::uint64_t a, std::uint64_t b) {
    std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    // The mask keeps only low bits, while the text colour sits high in the key, so the high half
    // is folded down.
    return h ^ (h >> 32);
}

bool is_ascii_glyph(char32_t ch) { return ch > 32 && ch < 127; }

// Frees the pages, so every pixel pointer cell_image gave out before is dead afterwards.
void drop_cell_images(GlyphCache& cache) {
    cache.table.assign(kFirstSlots, CellSlot{});
    cache.images = 0;
    cache.pages.clear();
    cache.page_size = 0;
    cache.page_used = 0;
    cache.bytes = 0;
}

// Rehashes slots by copying pointers; the pixels stay where they are, so images already handed out
// survive growth.
void grow_slots(GlyphCache& cache) {
    std::vector<CellSlot> old = std::move(cache.table);
    cache.table.assign(old.size() * 2, CellSlot{});
    const std::size_t mask = cache.table.size() - 1;
    for (const CellSlot& s : old) {
        if (!s.pixels) continue;
        std::size_t i = slot_hash(s.key_a, s.key_b) & mask;
        while (cache.table[i].pixels) i = (i + 1) & mask;
        cache.table[i] = s;
    }
}

// Pages never move or shrink; what is left of a page too full for the request is abandoned. A 20 x
// 40 cell takes 800 pixels, so 81 fit in a page of 65536 and the 82nd opens a new one. A request
// larger than a page gets one of its own size.
std::uint32_t* allocate_pixels(GlyphCache& cache, std::size_t count) {
    if (cache.pages.empty() || cache.page_used + count > cache.page_size) {
        const std::size_t size = std::max(kPagePixels, count);
        cache.pages.push_back(std::make_unique<std::uint32_t[]>(size));
        cache.page_size = size;
        cache.page_used = 0;
        cache.bytes += size * sizeof(std::uint32_t);
    }
    std::uint32_t* out = cache.pages.back().get() + cache.page_used;
    cache.page_used += count;
    return out;
}

// Opened on first use and shared by the cells that follow until end_glyph_frame. The image is two
// cells wide to hold a wide character, and is replaced only while no painter is open on it.
QPainter& scratch_painter(GlyphCache& cache) {
    if (!cache.scratch_painter) {
        const int w = 2 * std::max(cache.metrics.cell_width, 1);
        const int h = std::max(cache.metrics.line_height, 1);
        if (cache.scratch.width() != w || cache.scratch.height() != h || cache.scratch.format() != cache.format)
            cache.scratch = QImage(w, h, cache.format);
        cache.scratch_painter = std::make_unique<QPainter>(&cache.scratch);
    }
    return *cache.scratch_painter;
}

// Text colour over background by coverage, for the shapes drawn here.
std::uint32_t mix(QRgb text, QRgb background, std::uint8_t coverage) {
    // Adding 127 rounds to the nearest value, and coverage 0 or 255 gives back exactly the
    // background or the text. Text 200 over 100 at coverage 128 gives 38427 / 255 = 150.
    auto channel = [coverage](int t, int b) { return (t * coverage + b * (255 - coverage) + 127) / 255; };
    return 0xff000000u | static_cast<std::uint32_t>(channel(qRed(text), qRed(background)) << 16) |
           static_cast<std::uint32_t>(channel(qGreen(text), qGreen(background)) << 8) |
           static_cast<std::uint32_t>(channel(qBlue(text), qBlue(background)));
}

void draw_cell(GlyphCache& cache, const PaneFonts& fonts, const CellLook& look, int width,
               std::uint32_t* out) {
    const int h = cache.metrics.line_height;
    if (is_box_character(look.ch)) {
        const std::size_t count = static_cast<std::size_t>(width) * h;
        cache.coverage.resize(count);
        box_character_coverage(look.ch, width, h, cache.coverage);
        for (std::size_t i = 0; i < count; ++i) out[i] = mix(look.text, look.background, cache.coverage[i]);
        return;
    }
    QPainter& painter = scratch_painter(cache);
    painter.fillRect(QRect(0, 0, width, h), QColor::fromRgb(look.background));
    painter.setPen(QColor::fromRgb(look.text));
    const FontGlyphs& glyphs = cache.fonts[look.font];
    const int baseline = cache.metrics.ascent;
    // Space and control characters leave just the background. A font that is not usable sends its
    // ASCII through the layout path below.
    if (look.ch < 128 && glyphs.usable) {
        if (is_ascii_glyph(look.ch)) painter.drawGlyphRun(QPointF(0, baseline), glyphs.single[look.ch]);
    } else if (fonts[look.font]) {
        // Beyond ASCII the cell is the clip, as it always was.
        painter.setClipRect(QRect(0, 0, width, h));
        draw_single_glyphs(&painter, single_glyphs(cache, fonts[look.font], look.font, look.ch), 0, baseline);
        painter.setClipping(false);
    }
    // The scratch rows are two cells wide, so they are copied one by one; ink to the right of
    // width is left behind.
    for (int y = 0; y < h; ++y)
        std::memcpy(out + static_cast<std::size_t>(y) * width, cache.scratch.constScanLine(y),
                    static_cast<std::size_t>(width) * sizeof(std::uint32_t));
}

}  // namespace

void prepare_glyph_cache(GlyphCache& cache, const PaneFonts& fonts, const vexabind::FontMetrics& metrics) {
    // The open painter belongs to a scratch image of the old size, so it ends before the metrics
    // change.
    end_glyph_frame(cache);
    cache.metrics = metrics;
    // The keys hold a font index, not the font, so old entries would answer for the new fonts.
    cache.singles.clear();
    drop_cell_images(cache);
    cache.selection_format = QImage::Format_Invalid;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        FontGlyphs& glyphs = cache.fonts[i];
        glyphs = FontGlyphs{};
        if (!fonts[i]) continue;
        glyphs.raw = QRawFont::fromFont(*fonts[i]);
        if (!glyphs.raw.isValid()) continue;
        QString printable;
        for (int c = 32; c < 127; ++c) printable += QChar(c);
        const QList<quint32> indexes = glyphs.raw.glyphIndexesForString(printable);
        // Glyphs are looked up below by position, c - 32, which needs exactly one index per
        // character.
        if (indexes.size() != printable.size()) continue;
        glyphs.usable = true;
        for (int c = 32; c < 127; ++c) {
            const auto byte = static_cast<std::size_t>(c);
            glyphs.ascii[byte] = indexes[c - 32];
            // Index 0 is the missing glyph. One gap takes the whole font off the direct path;
            // space is exempt because it is never drawn.
            if (c != ' ' && indexes[c - 32] == 0) glyphs.usable = false;
            glyphs.single[byte].setRawFont(glyphs.raw);
            glyphs.single[byte].setGlyphIndexes({indexes[c - 32]});
            glyphs.single[byte].setPositions({QPointF(0, 0)});
        }
    }
}

void begin_glyph_frame(GlyphCache& cache, QImage::Format format) {
    if (format == cache.format) return;
    // Ending the painter first lets the next scratch_painter call rebuild the image in the new
    // format.
    end_glyph_frame(cache);
    cache.format = format;
    drop_cell_images(cache);
}

void end_glyph_frame(GlyphCache& cache) { cache.scratch_painter.reset(); }

// Makes room before a batch of count cells is fetched, because dropping images midway would kill
// pointers already fetched for it.
void reserve_cell_images(GlyphCache& cache, std::size_t count) {
    const std::size_t w = static_cast<std::size_t>(std::max(cache.metrics.cell_width, 1));
    const std::size_t h = static_cast<std::size_t>(std::max(cache.metrics.line_height, 1));
    // Assumes that every cell is new and double width: 100 cells of 10 x 20 pixels count as 160000
    // bytes.
    const std::size_t worst = count * 2 * w * h * sizeof(std::uint32_t);
    if (cache.images + count > kMaxCellImages || cache.bytes + worst > kMaxCellImageBytes) drop_cell_images(cache);
    // At most half full, so that probes stay short.
    while ((cache.images + count) * 2 > cache.table.size()) grow_slots(cache);
}

CellPixels cell_image(GlyphCache& cache, const PaneFonts& fonts, const CellLook& look) {
    const int width = std::max(cache.metrics.cell_width, 1) * (look.wide ? 2 : 1);
    // Drawn shapes are the same in every font.
    const std::uint8_t font = is_box_character(look.ch) ? 0 : look.font;
    // Character in bits 0-20, font in 21-22, width in 23, text colour from 24, so the font index
    // must stay below 4. A narrow 'A' in font 1 with text 0x102030 gives 0x102030200041. Alpha is
    // masked off since cells are painted opaque.
    const std::uint64_t a = static_cast<std::uint64_t>(look.ch) | (static_cast<std::uint64_t>(font) << 21) |
                            (static_cast<std::uint64_t>(look.wide) << 23) |
                            (static_cast<std::uint64_t>(look.text & 0xffffffu) << 24);
    const std::uint64_t b = look.background & 0xffffffu;
    if (cache.table.empty()) cache.table.assign(kFirstSlots, CellSlot{});
    // Growth comes before the probe because it would move the slot that i names; half the table
    // staying free also ensures the probe ends.
    if ((cache.images + 1) * 2 > cache.table.size()) grow_slots(cache);
    const std::size_t mask = cache.table.size() - 1;
    std::size_t i = slot_hash(a, b) & mask;
    while (cache.table[i].pixels) {
        if (cache.table[i].key_a == a && cache.table[i].key_b == b) return CellPixels{cache.table[i].pixels, width};
        i = (i + 1) & mask;
    }
    std::uint32_t* pixels =
        allocate_pixels(cache, static_cast<std::size_t>(width) * std::max(cache.metrics.line_height, 1));
    draw_cell(cache, fonts, CellLook{look.ch, font, look.wide, look.text, look.background}, width, pixels);
    // The slot is filled after drawing, and i still holds since draw_cell leaves the table alone.
    cache.table[i] = CellSlot{a, b, pixels};
    ++cache.images;
    return CellPixels{pixels, width};
}

// Answers from fits, where 0 is not yet known, 1 fits and 2 reaches outside. The box can only
// settle a yes; a box that is too large may still hold ink that fits, so the glyph is then drawn
// and its pixels checked. prepare_glyph_cache resets the answers.
bool ascii_glyph_fits(GlyphCache& cache, std::size_t font, unsigned char c) {
    FontGlyphs& glyphs = cache.fonts[font];
    if (!is_ascii_glyph(c)) return true;
    const int cw = std::max(cache.metrics.cell_width, 1);
    const int lh = std::max(cache.metrics.line_height, 1);
    if (glyphs.fits[c] == 0) {
        // The hinted box holds the ink: inside the cell it settles it.
        const QRectF box = glyphs.raw.boundingRect(glyphs.ascii[c]);
        if (box.isEmpty() || (std::floor(box.left()) >= 0 && std::ceil(box.right()) <= cw &&
                              std::floor(box.top()) >= -cache.metrics.ascent &&
                              std::ceil(box.bottom()) <= lh - cache.metrics.ascent))
            glyphs.fits[c] = 1;
    }
    if (glyphs.fits[c] == 0) {
        // Drawn into a margin of one cell all round, the ink shows where it reaches.
        QImage probe(3 * cw, 3 * lh, QImage::Format_ARGB32_Premultiplied);
        probe.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&probe);
            painter.setPen(Qt::white);
            painter.drawGlyphRun(QPointF(cw, lh + cache.metrics.ascent), glyphs.single[c]);
        }
        bool inside = true;
        for (int y = 0; y < probe.height() && inside; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
            for (int x = 0; x < probe.width(); ++x) {
                if (qAlpha(line[x]) == 0) continue;
                // With a 10 x 20 cell the middle covers x 10-19 and y 20-39, so any ink at x = 20
                // means the glyph does not fit.
                if (x < cw || x >= 2 * cw || y < lh || y >= 2 * lh) {
                    inside = false;
                    break;
                }
            }
        }
        glyphs.fits[c] = inside ? 1 : 2;
    }
    return glyphs.fits[c] == 1;
}

// The font must not be null. Use the returned reference before asking for another character, since
// a full cache is cleared whole.
const SingleGlyphs& single_glyphs(GlyphCache& cache, const vexabind::FontHandle& font,
                                  std::size_t font_index, char32_t ch) {
    const std::uint64_t key = (static_cast<std::uint64_t>(font_index) << 32) | ch;
    auto it = cache.singles.find(key);
    if (it != cache.singles.end()) return it->second;
    if (cache.singles.size() >= kMaxCachedSingles) cache.singles.clear();
    QTextLayout layout(QString::fromUcs4(&ch, 1), *font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    SingleGlyphs glyphs;
    if (line.isValid()) {
        glyphs.runs = layout.glyphRuns();
        for (QGlyphRun& run : glyphs.runs) {
            QList<QPointF> positions = run.positions();
            // The layout measures from the top of the line; taking off the ascent puts the
            // baseline at 0, as draw_single_glyphs expects. With an ascent of 12, a glyph at y 12
            // moves to 0.
            for (QPointF& p : positions) p -= QPointF(0, line.ascent());
            run.setPositions(positions);
        }
    }
    // An invalid line is stored too, with no runs, so it draws nothing and is not laid out again.
    return cache.singles.emplace(key, std::move(glyphs)).first->second;
}

void draw_single_glyphs(QPainter* painter, const SingleGlyphs& glyphs, int x, int baseline) {
    for (const QGlyphRun& run : glyphs.runs) painter->drawGlyphRun(QPointF(x, baseline), run);
}

// Blends by painting one pixel in the frame's format, so it needs begin_glyph_frame to have set
// one. Only the last combination is remembered; a change of format, background or tint paints it
// again.
QRgb selection_color(GlyphCache& cache, QRgb pane_background, QRgb tint) {
    if (cache.selection_format != cache.format || cache.selection_under != pane_background ||
        cache.selection_over != tint) {
        QImage pixel(1, 1, cache.format);
        pixel.fill(QColor::fromRgb(pane_background));
        {
            QPainter painter(&pixel);
            // fromRgba keeps the tint's alpha, which fromRgb would drop, covering the background
            // completely.
            painter.fillRect(QRect(0, 0, 1, 1), QColor::fromRgba(tint));
        }
        cache.selection_format = cache.format;
        cache.selection_under = pane_background;
        cache.selection_over = tint;
        cache.selection_pixel = pixel.pixel(0, 0) | 0xff000000u;
    }
    return cache.selection_pixel;
}

}  // namespace brisko
