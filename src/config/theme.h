#pragma once
// Colour themes: small TOML files that override the terminal colours, found
// by name in the user's or the system's themes directory, or by path. One
// theme, "breeze", is built in.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "binding/rgb.h"

namespace brisko {

using Rgb = vexabind::Rgb;

// As the file gives it: an array of colour texts in palette order, or a table
// whose keys "0" to "15" name the entries.
using PaletteList = std::vector<std::string>;
using PaletteTable = std::map<std::string, std::string>;
using Palette = std::variant<PaletteList, PaletteTable>;

// Colour texts are kept as written; they are only turned into colours by the
// theme_*_rgb readers, so a bad one loses that colour and nothing else.
struct Theme {
    std::string name;
    std::optional<std::string> background;
    std::optional<std::string> foreground;
    std::optional<std::string> cursor_color;  // key "cursor-color"
    std::optional<Palette> palette;
    // Read and kept, but no colour of the program uses them.
    std::optional<std::string> selection_background;
    std::optional<std::string> selection_foreground;
    std::optional<std::string> cursor_text;

    friend bool operator==(const Theme&, const Theme&) = default;
};

inline constexpr std::string_view system_themes_dir = "/usr/share/brisko/themes";

// The text of the built-in "breeze" theme.
extern const std::string_view builtin_breeze_toml;

struct ThemeParseResult {
    std::optional<Theme> theme;
    std::string error;
};
ThemeParseResult parse_theme_toml(std::string_view text);

// Finds and reads a theme; nothing when it is missing, unreadable or
// malformed (the caller reports it). The name of the result is the file stem
// of `name`. The three-argument form takes the directories explicitly.
std::optional<Theme> load_theme(std::string_view name);
std::optional<Theme> load_theme(std::string_view name, const std::string& user_dir,
                                const std::string& system_dir);

// "#rrggbb" (any case) with white space around it and any number of leading
// '#'; anything else is no colour.
std::optional<Rgb> parse_color(std::string_view text);

std::optional<Rgb> theme_background_rgb(const Theme& theme);
std::optional<Rgb> theme_foreground_rgb(const Theme& theme);
std::optional<Rgb> theme_cursor_rgb(const Theme& theme);
// All 16 entries usable, or nothing.
std::optional<std::array<Rgb, 16>> theme_palette_rgb16(const Theme& theme);

}  // namespace brisko
