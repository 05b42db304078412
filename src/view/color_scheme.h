#pragma once
// The colours every pane is painted with: built once at start-up from the
// desktop's window colour and the optional theme, then copied by value.
// No widgets here: the window colour comes in as an argument.

#include <array>

#include "binding/rgb.h"
#include "config/theme.h"
#include "term/cell.h"

namespace brisko {

struct ColorScheme {
    bool dark = true;  // picks the cursor default and the selection overlay
    Rgb foreground;
    Rgb background;
    Rgb cursor;
    std::array<Rgb, 16> palette{};  // normal 0-7, then bright 8-15

    friend constexpr bool operator==(const ColorScheme&, const ColorScheme&) = default;
};

// 299 R + 587 G + 114 B < 128000, in integers.
constexpr bool is_dark_color(Rgb c) { return 299 * c.r + 587 * c.g + 114 * c.b < 128000; }

extern const ColorScheme dark_default_scheme;
extern const ColorScheme light_default_scheme;

// Starts from the dark or light set by the window colour, then applies the
// theme's usable values; an unusable value counts as absent.
ColorScheme build_color_scheme(const Theme* theme, Rgb window_color);

// The named colour "cursor" gives the foreground: painting uses
// ColorScheme::cursor for the cursor itself. Dim names give the normal
// colours (painting dims them).
Rgb named_color_slot(term::NamedColor name, const ColorScheme& scheme);

// Pure arithmetic, run for every painted run: no table, no allocation.
Rgb resolve_color(term::Color color, const ColorScheme& scheme);

}  // namespace brisko
