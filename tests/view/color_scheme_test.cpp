/*
 * Checks how a theme and the desktop's window colour become a ColorScheme, and how terminal
 * colours are then looked up in it. build_color_scheme starts from one of two default sets and
 * lets usable theme values replace parts of it; resolve_color and named_color_slot read the
 * finished scheme. Most expected schemes are a default set with a few fields changed, so comparing
 * whole schemes also proves that the other fields stayed as they were.
 */
#include "view/color_scheme.h"

#include <gtest/gtest.h>

namespace brisko {
namespace {

using term::Color;
using term::NamedColor;

// Packed as 0xRRGGBB, so 0x102030 gives red 16, green 32 and blue 48.
constexpr Rgb hex(std::uint32_t packed) { return vexabind::rgb_from_packed(packed); }
constexpr Rgb dark_window = hex(0x303030);
constexpr Rgb light_window = hex(0xefefef);

TEST(BuildColorScheme, WindowColourPicksTheDefaultSet) {
    // The sums in the rows fit weights that add up to 1000, with green counting 587: 218 * 587 =
    // 127966 is dark and 219 * 587 = 128553 is light. The limit of 128000 itself counts as light.
    struct Case {
        Rgb window;
        bool dark;
    } cases[] = {
        {Rgb{128, 128, 128}, false},  // exactly 128000
        {Rgb{127, 127, 127}, true},
        {Rgb{0, 0, 0}, true},
        {Rgb{255, 255, 255}, false},
        {Rgb{0, 218, 0}, true},   // 127966
        {Rgb{0, 219, 0}, false},  // 128553
    };
    for (const Case& c : cases) {
        const ColorScheme s = build_color_scheme(nullptr, c.window);
        EXPECT_EQ(s, c.dark ? dark_default_scheme : light_default_scheme)
            << int(c.window.r) << "," << int(c.window.g) << "," << int(c.window.b);
    }
    EXPECT_EQ(dark_default_scheme.foreground, hex(0x00cd00));
    EXPECT_EQ(dark_default_scheme.background, hex(0x252525));
    EXPECT_EQ(light_default_scheme.background, hex(0xf8f8f8));
    // The two sets differ only in these palette entries.
    for (std::size_t i = 0; i < 16; ++i) {
        // The check works both ways: these four entries must differ and the other twelve must be
        // equal, so an edit to one set alone fails here.
        const bool differs = i == 4 || i == 11 || i == 14 || i == 15;
        EXPECT_EQ(dark_default_scheme.palette[i] != light_default_scheme.palette[i], differs) << i;
    }
    EXPECT_EQ(light_default_scheme.palette[14], light_default_scheme.palette[6]);
    EXPECT_EQ(light_default_scheme.palette[15], light_default_scheme.palette[7]);
}

TEST(BuildColorScheme, ThemeOverrides) {
    // An argument given as {} leaves that value unset in the theme.
    const auto theme = [](std::optional<std::string> bg, std::optional<std::string> fg,
                          std::optional<std::string> cursor, std::optional<Palette> palette = std::nullopt) {
        Theme t;
        t.background = std::move(bg);
        t.foreground = std::move(fg);
        t.cursor_color = std::move(cursor);
        t.palette = std::move(palette);
        return t;
    };
    PaletteList sixteen(16, "#010101");
    // One colour short of a full list: none of the fifteen may be used, not even for the first
    // fifteen entries.
    PaletteList fifteen(15, "#010101");

    // The window picks the default set, but the dark flag follows the theme's background when that
    // can be read. "#fffff" has five digits, so it counts as absent and the light set comes out
    // whole.
    struct Case {
        const char* name;
        Theme theme;
        Rgb window;
        ColorScheme expected;
    } cases[] = {
        {"white background on a dark desktop", theme("#ffffff", {}, {}), dark_window,
         [] {
             ColorScheme s = dark_default_scheme;
             s.dark = false;
             s.background = hex(0xffffff);
             // With a background but no cursor colour, the cursor takes the opposite end: black on
             // this light background, white on the dark one two cases below.
             s.cursor = hex(0x000000);
             return s;
         }()},
        {"unusable background keeps the desktop's darkness", theme("#fffff", {}, {}), light_window,
         light_default_scheme},
        {"no cursor colour on a dark theme gives white", theme("#000000", {}, {}), light_window,
         [] {
             ColorScheme s = light_default_scheme;
             s.dark = true;
             s.background = hex(0);
             s.cursor = hex(0xffffff);
             return s;
         }()},
        {"every value", theme("#102030", "#405060", "#708090", sixteen), light_window,
         [] {
             // Starts from an empty scheme instead of a default set, since the theme supplies each
             // colour and nothing of the light set may remain.
             ColorScheme s;
             s.dark = true;
             s.background = hex(0x102030);
             s.foreground = hex(0x405060);
             s.cursor = hex(0x708090);
             s.palette.fill(hex(0x010101));
             return s;
         }()},
        {"fifteen colours keep the default palette", theme({}, "#405060", {}, fifteen), dark_window,
         [] {
             ColorScheme s = dark_default_scheme;
             s.foreground = hex(0x405060);
             return s;
         }()},
    };
    for (const Case& c : cases) EXPECT_EQ(build_color_scheme(&c.theme, c.window), c.expected) << c.name;

    // Breeze as loaded from its built-in text.
    const Theme breeze = *parse_theme_toml(builtin_breeze_toml).theme;
    const ColorScheme s = build_color_scheme(&breeze, light_window);
    // The theme's dark background decides this, although the window passed in is light.
    EXPECT_TRUE(s.dark);
    EXPECT_EQ(s.background, hex(0x232627));
    EXPECT_EQ(s.cursor, hex(0xeff0f1));
    EXPECT_EQ(s.palette[9], hex(0xc0392b));
}

TEST(ResolveColor, IndexedCubeAndGreyRamp) {
    // From 16 on, the index is 16 + 36r + 6g + b with steps 0 to 5, where step 1 is 0x5f: 52 = 16
    // + 36 gives 0x5f0000. From 232 on, the grey level is 8 + 10 * (index - 232), so 244 gives
    // 128, which is 0x80.
    struct Case {
        int index;
        std::uint32_t rgb;
    } cases[] = {
        {16, 0x000000}, {17, 0x00005f}, {21, 0x0000ff}, {22, 0x005f00}, {52, 0x5f0000},
        {196, 0xff0000}, {231, 0xffffff}, {232, 0x080808}, {244, 0x808080}, {255, 0xeeeeee},
        {0, 0x000000}, {4, 0x3465a4}, {15, 0xffffff},  // the palette, dark set
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_color(Color::indexed(static_cast<std::uint8_t>(c.index)), dark_default_scheme), hex(c.rgb))
            << c.index;
    }
    EXPECT_EQ(resolve_color(Color::rgb(1, 2, 3), dark_default_scheme), (Rgb{1, 2, 3}));
}

TEST(ResolveColor, NamedSlots) {
    ColorScheme s = dark_default_scheme;
    // Each entry carries its own index as red, so a failure shows which slot was read.
    for (std::size_t i = 0; i < 16; ++i) s.palette[i] = Rgb{static_cast<std::uint8_t>(i), 0, 0};
    s.foreground = hex(0xf0f0f0);
    s.background = hex(0x0b0b0b);
    // Differs from the foreground on purpose: NamedColor::Cursor must give the foreground, and
    // equal colours would hide a mix-up.
    s.cursor = hex(0xc0c0c0);
    // Dim names share the slot of the normal colour, while bright ones sit eight higher: DimRed
    // reads entry 1 and BrightRed entry 9.
    struct Case {
        NamedColor name;
        Rgb expected;
    } cases[] = {
        {NamedColor::Red, s.palette[1]},          {NamedColor::DimRed, s.palette[1]},
        {NamedColor::BrightRed, s.palette[9]},    {NamedColor::DimWhite, s.palette[7]},
        {NamedColor::DimBlack, s.palette[0]},     {NamedColor::BrightWhite, s.palette[15]},
        {NamedColor::Foreground, s.foreground},   {NamedColor::BrightForeground, s.foreground},
        {NamedColor::DimForeground, s.foreground}, {NamedColor::Cursor, s.foreground},
        {NamedColor::Background, s.background},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_color(Color::named(c.name), s), c.expected) << int(c.name);
        EXPECT_EQ(named_color_slot(c.name, s), c.expected) << int(c.name);
    }
    // A damaged name never reads outside the scheme.
    EXPECT_EQ(named_color_slot(static_cast<NamedColor>(250), s), s.foreground);
}

}  // namespace
}  // namespace brisko
