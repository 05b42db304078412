#pragma once
// Fonts, colours, sizes and icons: creation and the font setters. The values
// live in the owning handles of handles.h.

#include "binding/handles.h"

#include <cstdint>
#include <string_view>

namespace vexabind {

// The cell grid of a terminal font, in pixels. cell_width and line_height
// are at least 1: callers divide by them.
struct FontMetrics {
    std::int32_t cell_width = 1;   // advance of "M"
    std::int32_t line_height = 1;  // ascent + descent
    std::int32_t ascent = 0;

    friend bool operator==(const FontMetrics&, const FontMetrics&) = default;
};

FontHandle font_new();
void font_set_family(const FontHandle& font, std::string_view family);
void font_set_point_size(const FontHandle& font, std::int32_t points);
void font_set_bold(const FontHandle& font, bool bold);
void font_set_italic(const FontHandle& font, bool italic);
// Style hint first, family second: the family "monospace" is then resolved
// with the typewriter hint.
void font_set_monospace(const FontHandle& font);
void font_set_full_hinting(const FontHandle& font);
FontMetrics font_metrics(const FontHandle& font);

// A component outside 0..255 gives an invalid colour, not a failure.
ColorHandle color_new_rgb(std::int32_t r, std::int32_t g, std::int32_t b);
ColorHandle color_new_rgba(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a);

SizeHandle size_new(std::int32_t width, std::int32_t height);

// An icon without images when the theme has no icon of that name.
IconHandle icon_from_theme(std::string_view name);

}  // namespace vexabind
