/*
 * Works out the colours a terminal is drawn with. build_color_scheme copies the dark or light
 * default that suits the window and lays the theme's usable colours over it. resolve_color then
 * turns a cell's colour into RGB against that scheme, leaving named colours to named_color_slot.
 */
#include "view/color_scheme.h"

namespace brisko {
namespace {

constexpr Rgb hex(std::uint32_t packed) { return vexabind::rgb_from_packed(packed); }

// A 6-level colour-cube step: 0, 95, 135, 175, 215, 255.
constexpr std::uint8_t cube_level(int level) { return level == 0 ? 0 : static_cast<std::uint8_t>(55 + 40 * level); }

}  // namespace

const ColorScheme dark_default_scheme = {
    true, hex(0x00cd00), hex(0x252525), hex(0xffffff),
    {hex(0x000000), hex(0xb21818), hex(0x18b218), hex(0xb26818), hex(0x3465a4), hex(0xe11ee1),
     hex(0x18b2b2), hex(0xeee8d5), hex(0x686868), hex(0xff5454), hex(0x859900), hex(0xffff54),
     hex(0x3465a4), hex(0x1e90ff), hex(0xfdf6e3), hex(0xffffff)},
};

const ColorScheme light_default_scheme = {
    false, hex(0x000000), hex(0xf8f8f8), hex(0x000000),
    {hex(0x000000), hex(0xb21818), hex(0x18b218), hex(0xb26818), hex(0x1818b2), hex(0xe11ee1),
     hex(0x18b2b2), hex(0xeee8d5), hex(0x686868), hex(0xff5454), hex(0x859900), hex(0xe9e94f),
     hex(0x3465a4), hex(0x1e90ff), hex(0x18b2b2), hex(0xeee8d5)},
};

ColorScheme build_color_scheme(const Theme* theme, Rgb window_color) {
    ColorScheme scheme = is_dark_color(window_color) ? dark_default_scheme : light_default_scheme;
    // Without a theme the default's own cursor colour stays; with one it is replaced below, even
    // if the theme names no cursor.
    if (!theme) return scheme;
    // This has to come before the cursor, whose fallback reads scheme.dark. A theme without a
    // usable background keeps the darkness of the window's default.
    if (const auto background = theme_background_rgb(*theme)) {
        scheme.background = *background;
        scheme.dark = is_dark_color(*background);
    }
    if (const auto foreground = theme_foreground_rgb(*theme)) scheme.foreground = *foreground;
    // Without a cursor colour the theme's own darkness decides, so a light
    // theme on a dark desktop still gets a visible cursor.
    scheme.cursor = theme_cursor_rgb(*theme).value_or(scheme.dark ? hex(0xffffff) : hex(0x000000));
    if (const auto palette = theme_palette_rgb16(*theme)) scheme.palette = *palette;
    return scheme;
}

Rgb named_color_slot(term::NamedColor name, const ColorScheme& scheme) {
    using N = term::NamedColor;
    const auto n = static_cast<unsigned>(name);
    // The value is the palette index, so the names up to BrightWhite must stay numbered 0 to 15.
    if (n <= static_cast<unsigned>(N::BrightWhite)) return scheme.palette[n];
    if (n >= static_cast<unsigned>(N::DimBlack) && n <= static_cast<unsigned>(N::DimWhite)) {
        // Dim names share the normal entries and are not darkened here: DimBlack gives palette[0],
        // the next value palette[1].
        return scheme.palette[n - static_cast<unsigned>(N::DimBlack)];
    }
    if (name == N::Background) return scheme.background;
    // Foreground, BrightForeground, DimForeground and Cursor; anything out of
    // range from a damaged cell too.
    return scheme.foreground;
}

Rgb resolve_color(term::Color color, const ColorScheme& scheme) {
    switch (color.kind) {
        case term::Color::Kind::Rgb:
            // Direct colours bypass the scheme, so no theme alters them.
            return Rgb{color.r, color.g, color.b};
        case term::Color::Kind::Indexed: {
            const int index = color.index();
            if (index < 16) return scheme.palette[static_cast<std::size_t>(index)];
            if (index < 232) {
                // The cube index is a base-6 number with red as the highest digit. Index 208 gives
                // c = 192 and digits 5, 2, 0, which is 255, 135, 0.
                const int c = index - 16;
                return Rgb{cube_level(c / 36), cube_level(c / 6 % 6), cube_level(c % 6)};
            }
            // The grey ramp runs from 8 at index 232 to 238 at index 255, so it fits a byte.
            const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
            return Rgb{grey, grey, grey};
        }
        case term::Color::Kind::Named:
            break;
    }
    return named_color_slot(color.name(), scheme);
}

}  // namespace brisko
