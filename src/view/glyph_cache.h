#pragma once
// Cells as images. A character in one font, text colour and background is
// drawn once, by Qt's own text drawing, into an image of its cell; every
// cell that looks the same is then a copy of those pixels. A frame is
// mostly copies: no text layout, no glyph lookup, no blending.
//
// What cannot be a copy is drawn over the copies by the painter: an ASCII
// glyph whose ink reaches past its cell (its cell image would cut it), the
// cursor cell (its background is not one colour) and characters with
// combining marks.

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QList>
#include <QRawFont>
#include <QRgb>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "binding/font_ops.h"
#include "binding/handles.h"


namespace brisko {

using PaneFonts = std::array<vexabind::FontHandle, 4>;

struct FontGlyphs {
    QRawFont raw;
    std::array<quint32, 128> ascii{};  // glyph index by byte; 0 where the font has none
    std::array<QGlyphRun, 128> single;  // one-glyph runs at the origin
    bool usable = false;                // every printable ASCII character has a glyph
    // Whether the glyph's ink stays inside its cell: 0 not known yet, 1 it
    // does, 2 it does not.
    std::array<std::uint8_t, 128> fits{};
};

// The glyph runs, with any fallback font, that one layout gave a character
// beyond ASCII; positions relative to the left end of the baseline.
struct SingleGlyphs {
    QList<QGlyphRun> runs;
};

// What a cell image shows. The font index is 2 * italic + bold.
struct CellLook {
    char32_t ch = 0;
    std::uint8_t font = 0;
    bool wide = false;
    QRgb text = 0;
    QRgb background = 0;
};

// line_height rows of `width` opaque pixels (0xffRRGGBB).
struct CellPixels {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
};

struct CellSlot {
    std::uint64_t key_a = 0;
    std::uint64_t key_b = 0;
    const std::uint32_t* pixels = nullptr;  // null: empty slot
};

struct GlyphCache {
    vexabind::FontMetrics metrics;
    std::array<FontGlyphs, 4> fonts;
    std::unordered_map<std::uint64_t, SingleGlyphs> singles;

    // Cell images, in the pixel format they were drawn for, found through
    // an open-addressing table and kept in pages.
    QImage::Format format = QImage::Format_RGB32;
    std::vector<CellSlot> table;
    std::size_t images = 0;
    std::vector<std::unique_ptr<std::uint32_t[]>> pages;
    std::size_t page_size = 0;  // of the last page, in pixels
    std::size_t page_used = 0;  // pixels of the last page handed out
    std::size_t bytes = 0;

    // Drawing of missing images, open during a frame only.
    QImage scratch;
    std::unique_ptr<QPainter> scratch_painter;
    std::vector<std::uint8_t> coverage;

    // The selection tint over the pane background, as Qt blends it.
    QRgb selection_under = 0;
    QRgb selection_over = 0;
    QImage::Format selection_format = QImage::Format_Invalid;
    QRgb selection_pixel = 0;
};

inline constexpr std::size_t kMaxCachedSingles = 8192;
inline constexpr std::size_t kMaxCellImages = std::size_t{1} << 15;
inline constexpr std::size_t kMaxCellImageBytes = std::size_t{32} << 20;

// Looks the four fonts up for cells of `metrics`; drops every image.
void prepare_glyph_cache(GlyphCache& cache, const PaneFonts& fonts, const vexabind::FontMetrics& metrics);

// A frame's images are drawn in the target's pixel format; a new format
// drops the old images. end_glyph_frame closes the drawing of misses.
void begin_glyph_frame(GlyphCache& cache, QImage::Format format);
void end_glyph_frame(GlyphCache& cache);
// Makes room for `count` new images, dropping all when the cache is full:
// the pixels of images taken before stay valid only until the next call.
void reserve_cell_images(GlyphCache& cache, std::size_t count);
CellPixels cell_image(GlyphCache& cache, const PaneFonts& fonts, const CellLook& look);

// Whether the glyph of ASCII character c (33-126) in a font stays inside its cell.
bool ascii_glyph_fits(GlyphCache& cache, std::size_t font, unsigned char c);
// The layout of one character beyond ASCII, made on first use.
const SingleGlyphs& single_glyphs(GlyphCache& cache, const vexabind::FontHandle& font,
                                  std::size_t font_index, char32_t ch);
void draw_single_glyphs(QPainter* painter, const SingleGlyphs& glyphs, int x, int baseline);

// The selection's cell colour: tint over pane background, blended by Qt
// in the frame's pixel format.
QRgb selection_color(GlyphCache& cache, QRgb pane_background, QRgb tint);

}  // namespace brisko
