/*
 * Thin wrappers that let a paint callback draw with plain integers, UTF-8 text and handles. Pen,
 * font and clip are state kept in the painter, so set them before the drawing that relies on them.
 * Color and font handles are dereferenced without a check and must not be empty.
 */
#include "binding/painter_ops.h"

#include "binding/text.h"

#include <QLine>
#include <QPainter>
#include <QPointF>
#include <QRect>

namespace vexabind {

// Pushes pen, font and clip, among other state; pair each call with one painter_restore.
void painter_save(QPainter* painter) {
    painter->save();
}

void painter_restore(QPainter* painter) {
    painter->restore();
}

void painter_set_pen_color(QPainter* painter, const ColorHandle& color) {
    painter->setPen(*color);
}

void painter_set_font(QPainter* painter, const FontHandle& font) {
    painter->setFont(*font);
}

void painter_fill_rect(QPainter* painter, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, const ColorHandle& color) {
    painter->fillRect(QRect(x, y, width, height), *color);
}

void painter_set_clip_rect(QPainter* painter, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height) {
    // Also turns clipping on if it was off.
    painter->setClipRect(QRect(x, y, width, height), Qt::ReplaceClip);
}

void painter_draw_line(QPainter* painter, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                       std::int32_t y2) {
    const QLine line(x1, y1, x2, y2);
    painter->drawLines(&line, 1);
}

void painter_draw_text(QPainter* painter, std::int32_t x, std::int32_t y, std::string_view text) {
    painter->drawText(QPointF(x, y), qstring_from_utf8(text));
}

}  // namespace vexabind
