/*
 * Draws pane text as ready glyph runs, so painting needs no text shaping. prepare_glyph_cache has
 * to run first, and again when the fonts or the cell width change, because it fills the per-font
 * tables that draw_ascii_glyphs reads. Other characters go through single_glyphs, which lays a
 * character out once and keeps the result for draw_single_glyphs to paint.
 */
#include "view/glyph_cache.h"

#include <QPainter>
#include <QTextLayout>

namespace brisko {

void prepare_glyph_cache(GlyphCache& cache, const std::array<vexabind::FontHandle, 4>& fonts, int cell_width) {
    cache.cell_width = cell_width;
    // The keys hold a font index, not the font, so layouts from the previous fonts would be found
    // under the new ones if they stayed.
    cache.singles.clear();
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        FontGlyphs& glyphs = cache.fonts[i];
        // Resetting first leaves a slot skipped below with usable false, so its callers fall back
        // to drawing text.
        glyphs = FontGlyphs{};
        if (!fonts[i]) continue;
        glyphs.raw = QRawFont::fromFont(*fonts[i]);
        if (!glyphs.raw.isValid()) continue;
        QString printable;
        for (int c = 32; c < 127; ++c) printable += QChar(c);
        const QList<quint32> indexes = glyphs.raw.glyphIndexesForString(printable);
        if (indexes.size() != printable.size()) continue;
        glyphs.usable = true;
        for (int c = 32; c < 127; ++c) {
            const auto byte = static_cast<std::size_t>(c);
            glyphs.ascii[byte] = indexes[c - 32];
            // Glyph index 0 means the font lacks the character. One such character rules out the
            // whole font; the space is exempt since it is never drawn.
            if (c != ' ' && indexes[c - 32] == 0) glyphs.usable = false;
            glyphs.single[byte].setRawFont(glyphs.raw);
            glyphs.single[byte].setGlyphIndexes({indexes[c - 32]});
            glyphs.single[byte].setPositions({QPointF(0, 0)});
        }
        glyphs.scratch.setRawFont(glyphs.raw);
    }
}

bool draw_ascii_glyphs(QPainter* painter, GlyphCache& cache, std::size_t font, int x, int baseline,
                       std::string_view text) {
    FontGlyphs& glyphs = cache.fonts[font];
    if (!glyphs.usable) return false;
    if (text.size() == 1) {
        const auto c = static_cast<unsigned char>(text[0]);
        if (c > ' ' && c < 127) painter->drawGlyphRun(QPointF(x, baseline), glyphs.single[c]);
        return true;
    }
    cache.indexes.clear();
    cache.positions.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c >= 127 || c < 32) continue;  // blanks and controls draw nothing
        cache.indexes.push_back(glyphs.ascii[c]);
        // The offset counts skipped bytes too, so blanks keep their cell: with 9-pixel cells, the
        // b of "a b" lands at 18.
        cache.positions.emplace_back(static_cast<double>(i) * cache.cell_width, 0.0);
    }
    if (cache.indexes.empty()) return true;
    // The run only points at the buffers; it is drawn before they change.
    glyphs.scratch.setRawData(cache.indexes.data(), cache.positions.data(),
                              static_cast<int>(cache.indexes.size()));
    painter->drawGlyphRun(QPointF(x, baseline), glyphs.scratch);
    return true;
}

const SingleGlyphs& single_glyphs(GlyphCache& cache, const vexabind::FontHandle& font,
                                  std::size_t font_index, char32_t ch) {
    // The font index fills the high half, so U+00E9 in font 1 has the key 0x1000000E9.
    const std::uint64_t key = (static_cast<std::uint64_t>(font_index) << 32) | ch;
    auto it = cache.singles.find(key);
    if (it != cache.singles.end()) return it->second;
    // A full cache is emptied whole, which ends references returned earlier; use each one before
    // the next call.
    if (cache.singles.size() >= kMaxCachedSingles) cache.singles.clear();
    QTextLayout layout(QString::fromUcs4(&ch, 1), *font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    SingleGlyphs glyphs;
    if (line.isValid()) {
        // Positions relative to the baseline, as the runs are drawn.
        glyphs.runs = layout.glyphRuns();
        for (QGlyphRun& run : glyphs.runs) {
            QList<QPointF> positions = run.positions();
            // Layout positions count from the top of the line. Taking off the ascent puts the
            // baseline at 0, where the draw call places it.
            for (QPointF& p : positions) p -= QPointF(0, line.ascent());
            run.setPositions(positions);
            // The run's own box is the line's, not the ink's: take each glyph's.
            const QList<quint32> indexes = run.glyphIndexes();
            const QRawFont raw = run.rawFont();
            for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
                glyphs.bounds |= raw.boundingRect(indexes[i]).translated(positions[i]);
        }
    }
    return cache.singles.emplace(key, std::move(glyphs)).first->second;
}

void draw_single_glyphs(QPainter* painter, const SingleGlyphs& glyphs, int x, int baseline) {
    for (const QGlyphRun& run : glyphs.runs) painter->drawGlyphRun(QPointF(x, baseline), run);
}

}  // namespace brisko
