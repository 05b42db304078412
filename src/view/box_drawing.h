#pragma once
// Box drawing (U+2500-U+257F) and block elements (U+2580-U+259F), drawn
// from the cell size rather than taken from the font. A font's glyphs for
// these are rarely as wide and as tall as the cell, so a row of them shows
// seams; drawn here, every line reaches the cell's edges at the same place
// as its neighbours' lines, and blocks fill exactly their share of the cell.

#include <cstdint>
#include <span>

namespace brisko {

bool is_box_character(char32_t ch);

// Line thicknesses in pixels for a line height; heavy is twice light.
struct BoxLineWidths {
    int light = 1;
    int heavy = 2;
};
BoxLineWidths box_line_widths(int line_height);

// Coverage of the character over a width x height cell, 0 (none) to 255
// (full), row by row into coverage (at least width * height entries).
// Characters outside the two blocks leave it empty.
void box_character_coverage(char32_t ch, int width, int height, std::span<std::uint8_t> coverage);

}  // namespace brisko
