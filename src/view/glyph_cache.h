#pragma once
// Glyphs of the pane fonts, looked up once and drawn at their cells.
//
// A text call makes Qt itemize, pick fonts and shape the text every time;
// with a colour change on every cell that is most of a frame. A terminal
// needs none of it: every character sits in its own cell. So ASCII runs are
// drawn as glyph runs from the regular/bold/italic font's own glyphs, placed
// cell by cell, and each other character keeps the glyph runs (with any
// fallback font) that one layout gave it.

#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRectF>

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binding/handles.h"

class QPainter;

namespace brisko {

struct FontGlyphs {
    QRawFont raw;
    std::array<quint32, 128> ascii{};  // glyph index by byte; 0 where the font has none
    // One-character runs ready to draw: with a colour change on every cell
    // most runs are one character long.
    std::array<QGlyphRun, 128> single;
    bool usable = false;               // every printable ASCII character has a glyph
    // Longer runs are laid out in the cache's buffers and handed over as
    // raw data, so a frame allocates nothing for them.
    QGlyphRun scratch;
};

// One non-ASCII character as its layout gave it, with the box its glyphs
// cover relative to the left end of the baseline.
struct SingleGlyphs {
    QList<QGlyphRun> runs;
    QRectF bounds;
};

struct GlyphCache {
    int cell_width = 0;
    std::array<FontGlyphs, 4> fonts;
    // Layouts of single non-ASCII characters, by font index and code point.
    std::unordered_map<std::uint64_t, SingleGlyphs> singles;
    std::vector<quint32> indexes;
    std::vector<QPointF> positions;
};

inline constexpr std::size_t kMaxCachedSingles = 8192;

// Looks the four fonts up; cell_width places the glyphs.
void prepare_glyph_cache(GlyphCache& cache, const std::array<vexabind::FontHandle, 4>& fonts, int cell_width);

// False when the font cannot draw this way; the caller then draws text.
bool draw_ascii_glyphs(QPainter* painter, GlyphCache& cache, std::size_t font, int x, int baseline,
                       std::string_view text);
// The layout of one non-ASCII character, made on first use.
const SingleGlyphs& single_glyphs(GlyphCache& cache, const vexabind::FontHandle& font,
                                  std::size_t font_index, char32_t ch);
void draw_single_glyphs(QPainter* painter, const SingleGlyphs& glyphs, int x, int baseline);

}  // namespace brisko
