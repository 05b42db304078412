#include "binding/font_ops.h"

#include "binding/checks.h"
#include "binding/text.h"

#include <QFontMetrics>
#include <algorithm>

namespace vexabind {

void font_free(QFont* font) {
    delete font;
}

void color_free(QColor* color) {
    delete color;
}

void size_free(QSize* size) {
    delete size;
}

void icon_free(QIcon* icon) {
    delete icon;
}

FontHandle font_new() {
    return FontHandle(check_non_null(new QFont()));
}

void font_set_family(const FontHandle& font, std::string_view family) {
    font->setFamily(qstring_from_utf8(family));
}

void font_set_point_size(const FontHandle& font, std::int32_t points) {
    // QFont warns and ignores sizes below 1; so do we, without the warning.
    if (points > 0)
        font->setPointSize(points);
}

void font_set_bold(const FontHandle& font, bool bold) {
    font->setWeight(bold ? QFont::Bold : QFont::Normal);
}

void font_set_italic(const FontHandle& font, bool italic) {
    font->setStyle(italic ? QFont::StyleItalic : QFont::StyleNormal);
}

void font_set_monospace(const FontHandle& font) {
    font->setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    font->setFamily(QStringLiteral("monospace"));
}

void font_set_full_hinting(const FontHandle& font) {
    font->setHintingPreference(QFont::PreferFullHinting);
}

FontMetrics font_metrics(const FontHandle& font) {
    const QFontMetrics metrics(*font);
    FontMetrics m;
    // A font without glyphs (or a broken fallback) can measure 0; the grid
    // arithmetic of every caller divides by these two.
    m.cell_width = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    m.line_height = std::max(1, metrics.height());
    m.ascent = std::max(0, metrics.ascent());
    return m;
}

ColorHandle color_new_rgb(std::int32_t r, std::int32_t g, std::int32_t b) {
    return color_new_rgba(r, g, b, 255);
}

ColorHandle color_new_rgba(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
    const auto in_range = [](std::int32_t v) { return v >= 0 && v <= 255; };
    // QColor(r, g, b, a) warns on bad components; check first and build the
    // invalid colour quietly.
    auto* color = (in_range(r) && in_range(g) && in_range(b) && in_range(a))
                      ? new QColor(r, g, b, a)
                      : new QColor();
    return ColorHandle(check_non_null(color));
}

SizeHandle size_new(std::int32_t width, std::int32_t height) {
    return SizeHandle(check_non_null(new QSize(width, height)));
}

IconHandle icon_from_theme(std::string_view name) {
    return IconHandle(check_non_null(new QIcon(QIcon::fromTheme(qstring_from_utf8(name)))));
}

}  // namespace vexabind
