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
#include <QRawFont>

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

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
};

struct GlyphCache {
    int cell_width = 0;
    std::array<FontGlyphs, 4> fonts;
    // Layouts of single non-ASCII characters, by font index and code point.
    std::unordered_map<std::uint64_t, QList<QGlyphRun>> singles;
};

inline constexpr std::size_t kMaxCachedSingles = 8192;

// Looks the four fonts up; cell_width places the glyphs.
void prepare_glyph_cache(GlyphCache& cache, const std::array<vexabind::FontHandle, 4>& fonts, int cell_width);

// False when the font cannot draw this way; the caller then draws text.
bool draw_ascii_glyphs(QPainter* painter, GlyphCache& cache, std::size_t font, int x, int baseline,
                       std::string_view text);
void draw_single_glyph(QPainter* painter, GlyphCache& cache, const vexabind::FontHandle& font,
                       std::size_t font_index, char32_t ch, int x, int baseline);

}  // namespace brisko
