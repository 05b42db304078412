#pragma once
// Painter operations for paint callbacks. The painter is valid only while
// the callback that received it runs. Rectangles are (x, y, width, height):
// the right edge is x + width - 1, and a width or height of 0 is empty.

#include "binding/handles.h"

#include <cstdint>
#include <string_view>

class QPainter;

namespace vexabind {

void painter_save(QPainter* painter);
void painter_restore(QPainter* painter);
void painter_set_pen_color(QPainter* painter, const ColorHandle& color);
void painter_set_font(QPainter* painter, const FontHandle& font);
void painter_fill_rect(QPainter* painter, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, const ColorHandle& color);
// Replaces any earlier clip.
void painter_set_clip_rect(QPainter* painter, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height);
void painter_draw_line(QPainter* painter, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                       std::int32_t y2);
// (x, y) is the left end of the baseline.
void painter_draw_text(QPainter* painter, std::int32_t x, std::int32_t y, std::string_view text);

}  // namespace vexabind
