#include "view/glyph_cache.h"

#include <QPainter>
#include <QPointF>
#include <QTextLayout>
#include <QVector>

namespace brisko {

void prepare_glyph_cache(GlyphCache& cache, const std::array<vexabind::FontHandle, 4>& fonts, int cell_width) {
    cache.cell_width = cell_width;
    cache.singles.clear();
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        FontGlyphs& glyphs = cache.fonts[i];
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
            if (c != ' ' && indexes[c - 32] == 0) glyphs.usable = false;
            glyphs.single[byte].setRawFont(glyphs.raw);
            glyphs.single[byte].setGlyphIndexes({indexes[c - 32]});
            glyphs.single[byte].setPositions({QPointF(0, 0)});
        }
    }
}

bool draw_ascii_glyphs(QPainter* painter, GlyphCache& cache, std::size_t font, int x, int baseline,
                       std::string_view text) {
    const FontGlyphs& glyphs = cache.fonts[font];
    if (!glyphs.usable) return false;
    if (text.size() == 1) {
        const auto c = static_cast<unsigned char>(text[0]);
        if (c > ' ' && c < 127) painter->drawGlyphRun(QPointF(x, baseline), glyphs.single[c]);
        return true;
    }
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(static_cast<qsizetype>(text.size()));
    positions.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c >= 127 || c < 32) continue;  // blanks and controls draw nothing
        indexes.append(glyphs.ascii[c]);
        positions.append(QPointF(static_cast<double>(i) * cache.cell_width, 0.0));
    }
    if (indexes.isEmpty()) return true;
    QGlyphRun run;
    run.setRawFont(glyphs.raw);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    painter->drawGlyphRun(QPointF(x, baseline), run);
    return true;
}

void draw_single_glyph(QPainter* painter, GlyphCache& cache, const vexabind::FontHandle& font,
                       std::size_t font_index, char32_t ch, int x, int baseline) {
    const std::uint64_t key = (static_cast<std::uint64_t>(font_index) << 32) | ch;
    auto it = cache.singles.find(key);
    if (it == cache.singles.end()) {
        if (cache.singles.size() >= kMaxCachedSingles) cache.singles.clear();
        QTextLayout layout(QString::fromUcs4(&ch, 1), *font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        QList<QGlyphRun> runs;
        if (line.isValid()) {
            // Positions relative to the baseline, as the runs are drawn.
            runs = layout.glyphRuns();
            for (QGlyphRun& run : runs) {
                QList<QPointF> positions = run.positions();
                for (QPointF& p : positions) p -= QPointF(0, line.ascent());
                run.setPositions(positions);
            }
        }
        it = cache.singles.emplace(key, std::move(runs)).first;
    }
    for (const QGlyphRun& run : it->second) painter->drawGlyphRun(QPointF(x, baseline), run);
}

}  // namespace brisko
