/*
 * Covers the way from a theme name or TOML text to usable colours. load_theme picks a file or the
 * built-in text, parse_theme_toml turns text into a Theme that keeps colours as strings, and the
 * theme_*_rgb functions convert those strings on request. Failures therefore come at two stages: a
 * value of the wrong TOML type loses the whole theme, while a string that is no colour loses just
 * that colour or palette. The file tests give each candidate its own background, so the colour
 * that comes back tells which file was read.
 */
#include "config/theme.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace brisko {
namespace {

// Lets expected colours be written with the same hex digits as in the TOML text, so "#010203" is
// compared with rgb(0x010203).
constexpr Rgb rgb(std::uint32_t packed) { return vexabind::rgb_from_packed(packed); }

// Adds separate user and system theme directories below root_, passed explicitly to load_theme so
// that a test decides what each one holds.
class LoadTheme : public testing::ConfigHome {
protected:
    void SetUp() override {
        // Must come first, because the two paths are built from root_ as the base class leaves it.
        ConfigHome::SetUp();
        user_ = (root_ / "user").string();
        system_ = (root_ / "system").string();
    }

    static std::string background(std::uint32_t packed) {
        char buf[40];
        // Zero padding gives the six digits a colour needs: 0x1 becomes "#000001". The line then
        // takes 23 characters and a terminator, well within buf.
        std::snprintf(buf, sizeof buf, "background = \"#%06x\"\n", packed);
        return buf;
    }

    std::string user_, system_;
};

// A name without a '/' or a .toml ending is looked up in the directories; anything else is opened
// as a path. In a lookup .toml takes the place of an extension, so "solarized.dark" finds
// solarized.toml, but the leading dot of ".hidden" does not start an extension.
TEST_F(LoadTheme, FindsNamesInUserThenSystemDirectoryAndPathsDirectly) {
    put(root_ / "user" / "dark.toml", background(0x1) + "name = \"ignored\"\n");
    put(root_ / "system" / "dark.toml", background(0x2));
    put(root_ / "system" / "solo.toml", background(0x3));
    put(root_ / "user" / "solarized.toml", background(0x4));
    put(root_ / "user" / ".hidden.toml", background(0x5));
    put(root_ / "cwd" / "dark.toml", background(0x6));
    put(root_ / "cwd" / "my.theme.toml", background(0x7));
    put(root_ / "user" / "plain", background(0x8));
    // Carries the right ending but is a directory, so opening it by path must give no theme.
    std::filesystem::create_directories(root_ / "cwd" / "dir.toml");
    const std::string abs = (root_ / "cwd" / "my.theme.toml").string();

    struct Case {
        std::string name;
        std::optional<std::uint32_t> background;  // none: no theme
        std::string theme_name;
    } cases[] = {
        {"dark", 0x1, "dark"},  // user before system; the file's name is replaced
        {"solo", 0x3, "solo"},
        {"solarized.dark", 0x4, "solarized"},  // the extension is replaced
        {".hidden", 0x5, ".hidden"},
        {"dark.toml", 0x6, "dark"},  // a path, relative to the current directory
        {"./dark.toml", 0x6, "dark"},
        {abs, 0x7, "my.theme"},
        {"dir.toml", std::nullopt, ""},     // a directory is no file
        {"gone.toml", std::nullopt, ""},
        {"../user/plain", 0x8, "plain"},    // a '/' makes a path, even without .toml
        {"plain", std::nullopt, ""},        // looks for plain.toml
        {"missing", std::nullopt, ""},
        {"Dark", std::nullopt, ""},         // case matters
        {"breeze", 0x232627, "breeze"},     // built in
        {"./breeze", std::nullopt, ""},     // a path is never the built-in name
        {"breeze.toml", std::nullopt, ""},
        {std::string("dark\0x", 6), std::nullopt, ""},  // NUL names no file
        {std::string("breeze\0", 7), std::nullopt, ""},
    };
    const auto cwd = std::filesystem::current_path();
    // The relative paths in the table resolve from here: "../user/plain" reaches root_/user/plain.
    // The setting is shared by the whole process, hence the saved cwd.
    std::filesystem::current_path(root_ / "cwd");
    for (const Case& c : cases) {
        const std::optional<Theme> theme = load_theme(c.name, user_, system_);
        // Once both sides agree on whether there is a theme, a theme in hand means that
        // c.background may be dereferenced below.
        ASSERT_EQ(theme.has_value(), c.background.has_value()) << c.name;
        if (!theme) continue;
        EXPECT_EQ(theme->name, c.theme_name) << c.name;
        EXPECT_EQ(theme_background_rgb(*theme), rgb(*c.background)) << c.name;
    }
    std::filesystem::current_path(cwd);
}

// The files are added from lowest to highest precedence and stay in place, so each step shows the
// new one winning over those before it: built-in, then system 0x9, then user 0xa.
TEST_F(LoadTheme, BuiltInBreezeAndUserOverride) {
    const std::optional<Theme> breeze = load_theme("breeze", user_, system_);
    ASSERT_TRUE(breeze);
    EXPECT_EQ(theme_background_rgb(*breeze), rgb(0x232627));
    EXPECT_EQ(theme_foreground_rgb(*breeze), rgb(0xfcfcfc));
    EXPECT_EQ(theme_cursor_rgb(*breeze), rgb(0xeff0f1));
    const auto palette = theme_palette_rgb16(*breeze);
    ASSERT_TRUE(palette);
    EXPECT_EQ((*palette)[0], rgb(0x232627));
    EXPECT_EQ((*palette)[1], rgb(0xed1515));
    EXPECT_EQ((*palette)[8], rgb(0x7f8c8d));
    EXPECT_EQ((*palette)[15], rgb(0xffffff));
    // The built-in text leaves these three unset, which differs from setting them to some default
    // colour.
    EXPECT_FALSE(breeze->selection_background || breeze->selection_foreground || breeze->cursor_text);

    put(root_ / "system" / "breeze.toml", background(0x9));
    EXPECT_EQ(theme_background_rgb(*load_theme("breeze", user_, system_)), rgb(0x9));
    put(root_ / "user" / "breeze.toml", background(0xa));
    EXPECT_EQ(theme_background_rgb(*load_theme("breeze", user_, system_)), rgb(0xa));
    // A broken file of that name hides the built-in text rather than falling back.
    put(root_ / "user" / "breeze.toml", "background = 1\n");
    // The valid system file with 0x9 is still there too, so a broken user file also stops the
    // search from reaching the next directory.
    EXPECT_FALSE(load_theme("breeze", user_, system_));
}

// With the name alone, load_theme takes user themes from the themes directory beside the other
// config files.
TEST_F(LoadTheme, UsesTheConfigDirectoryForUserThemes) {
    write("themes/mine.toml", background(0xb));
    const std::optional<Theme> theme = load_theme("mine");
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme_background_rgb(*theme), rgb(0xb));
}

// The texts fail either by type, such as a number or boolean where a string belongs, or by syntax:
// a repeated key, an unclosed string, a byte that is not UTF-8. Either kind refuses the file as a
// whole.
TEST_F(LoadTheme, UnreadableFilesGiveNothing) {
    for (const std::string& text : {
             std::string("palette = [1, 2]\n"),
             std::string("palette = { 0 = 1 }\n"),
             std::string("palette = \"#000000\"\n"),
             std::string("background = 0x000000\n"),
             std::string("name = 5\n"),
             std::string("cursor-text = true\n"),
             std::string("background = \"#000000\"\nbackground = \"#000000\"\n"),
             std::string("background = \"#000000\n"),
             std::string("background = \"\xff\"\n"),
         }) {
        put(root_ / "user" / "t.toml", text);
        EXPECT_FALSE(load_theme("t", user_, system_)) << text;
    }
}

// Nested too deeply for the TOML reader: not a usable theme, whether found
// by name or by path; the built-in breeze is not consulted for a file.
TEST_F(LoadTheme, ADeeplyNestedFileGivesNothing) {
    std::string dotted;
    for (int i = 0; i < 50000; ++i) dotted += "a.";
    for (const std::string& deep : {dotted + "b = 1\n", "[" + dotted + "b]\n", "[[" + dotted + "b]]\n"}) {
        // The valid background ahead of the deep part must not survive as a partial theme.
        const std::string text = background(0x102030) + deep;
        put(root_ / "user" / "breeze.toml", text);
        put(root_ / "deep.toml", text);
        EXPECT_FALSE(load_theme("breeze", user_, system_));
        EXPECT_FALSE(load_theme((root_ / "deep.toml").string(), user_, system_));
    }
}

// Parsing checks that known keys hold strings but not that the strings are colours, so "x" and "a"
// are stored unchanged. An unknown key may have any type, as other = 5 shows.
TEST(ParseTheme, ReadsEveryKeyAndIgnoresOthers) {
    const ThemeParseResult r = parse_theme_toml(
        "name = \"n\"\nbackground = \"#000000\"\nforeground = \"x\"\ncursor-color = \"#010203\"\n"
        "selection-background = \"a\"\nselection-foreground = \"b\"\ncursor-text = \"c\"\nother = 5\n");
    ASSERT_TRUE(r.theme) << r.error;
    const Theme& t = *r.theme;
    EXPECT_EQ(t.name, "n");
    EXPECT_EQ(theme_background_rgb(t), rgb(0));
    EXPECT_EQ(theme_foreground_rgb(t), std::nullopt);  // kept as text, but no colour
    EXPECT_EQ(t.foreground, "x");
    EXPECT_EQ(theme_cursor_rgb(t), rgb(0x010203));
    EXPECT_EQ(t.selection_background, "a");
    EXPECT_EQ(t.selection_foreground, "b");
    EXPECT_EQ(t.cursor_text, "c");
    EXPECT_FALSE(t.palette);

    const ThemeParseResult only = parse_theme_toml("background = \"#000000\"\n");
    ASSERT_TRUE(only.theme);
    // Without a name key the name is empty; load_theme is what fills it in from the file's name.
    EXPECT_EQ(only.theme->name, "");
    EXPECT_FALSE(only.theme->foreground || only.theme->cursor_color || only.theme->palette);

    EXPECT_FALSE(parse_theme_toml("palette = [1]\n").theme);
    // A refused text has no theme and says why in error.
    EXPECT_NE(parse_theme_toml("foreground = 1\n").error, "");
}

// White space, Unicode kinds included, is trimmed from both ends, then leading '#' signs are
// dropped, and exactly six hex digits must remain. Signs and 0x prefixes are refused even where
// the length fits: "+abcde" has six characters, which a general number parser would accept.
TEST(ParseColor, AcceptsOnlySixHexDigits) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> rgb;
    } cases[] = {
        {"#abcdef", 0xabcdef},
        {"#AbCdEf", 0xabcdef},
        {"  #AbCdEf\t\n", 0xabcdef},
        {"\xe3\x80\x80#123456\xc2\xa0", 0x123456},  // ideographic space, no-break space
        {"\xe2\x80\xa8#123456\xe2\x80\x89", 0x123456},  // line separator, thin space
        {"##abcdef", 0xabcdef},
        {"abcdef", 0xabcdef},
        {"000000", 0x000000},
        {"# abcdef", std::nullopt},  // the blank after '#' stays
        {"#abcdefa", std::nullopt},
        {"#abcde", std::nullopt},
        {"#abc", std::nullopt},
        {"0xabcdef", std::nullopt},
        {"#0xabcdef", std::nullopt},
        {"+abcde", std::nullopt},
        {"-abcde", std::nullopt},
        {"#abcdeg", std::nullopt},
        {"#ab cdef", std::nullopt},
        {"\xe2\x80\x8b#abcdef", std::nullopt},  // zero-width space is not white space
        {"#abcdef#", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {std::string("#abcde\0", 7), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_color(c.text), c.rgb ? std::optional(rgb(*c.rgb)) : std::nullopt) << c.text;
    }
}

// A list needs at least 16 entries and a table needs the keys "0" to "15" spelled without extra
// zeros. Whatever lies beyond the first 16 is not examined, but one bad colour among them makes
// the whole palette unusable.
TEST(ThemePalette, ListAndTableForms) {
    const auto list = [](std::size_t n) {
        PaletteList entries;
        for (std::size_t i = 0; i < n; ++i) {
            // Exactly '#', six digits and the terminator; i = 10 gives "#00000a".
            char buf[8];
            std::snprintf(buf, sizeof buf, "#%06zx", i);
            entries.push_back(buf);
        }
        return entries;
    };
    const auto table = [](std::size_t n) {
        PaletteTable entries;
        for (std::size_t i = 0; i < n; ++i) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "#%06zx", i);
            // The key is decimal while the colour is hex, so entry 10 is stored as "10" with
            // "#00000a".
            entries[std::to_string(i)] = buf;
        }
        return entries;
    };
    struct Case {
        const char* name;
        Palette palette;
        bool usable;
    } cases[] = {
        {"list of 16", list(16), true},
        {"list of 15", list(15), false},
        {"empty list", PaletteList{}, false},
        {"list of 17, 17th no colour", [&] { auto l = list(16); l.push_back("nope"); return l; }(), true},
        {"list, 10th has five digits", [&] { auto l = list(16); l[9] = "#12345"; return l; }(), false},
        {"table 0-15", table(16), true},
        {"table 0-15 and 16", [&] { auto t = table(16); t["16"] = "bad"; return t; }(), true},
        {"table with 00 for 0", [&] { auto t = table(16); t.erase("0"); t["00"] = "#000000"; return t; }(), false},
        {"table 0-14", table(15), false},
        {"table, bad entry", [&] { auto t = table(16); t["3"] = "#zzzzzz"; return t; }(), false},
    };
    for (const Case& c : cases) {
        Theme theme;
        theme.palette = c.palette;
        const auto got = theme_palette_rgb16(theme);
        ASSERT_EQ(got.has_value(), c.usable) << c.name;
        if (!got) continue;
        // Entry i has colour i, which also proves the order. Table keys taken in text order would
        // put "10" before "2", and entry 2 would then read 0x00000a.
        for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ((*got)[i], rgb(i)) << c.name << " entry " << i;
    }
    EXPECT_FALSE(theme_palette_rgb16(Theme{}));
}

// Parsing keeps the form and size found in the file, even an empty list or a table with just two
// keys. Whether that makes 16 colours is decided later by theme_palette_rgb16.
TEST(ThemePalette, FileFormsReadLikeRecords) {
    const ThemeParseResult l = parse_theme_toml("palette = []\n");
    ASSERT_TRUE(l.theme);
    EXPECT_TRUE(std::holds_alternative<PaletteList>(*l.theme->palette));
    const ThemeParseResult t = parse_theme_toml("[palette]\n0 = \"#000000\"\n16 = \"x\"\n");
    ASSERT_TRUE(t.theme);
    EXPECT_EQ(std::get<PaletteTable>(*t.theme->palette).size(), 2u);
    // A bad 10th entry loses the palette but keeps the rest of the file.
    std::string text = "background = \"#ffffff\"\npalette = [";
    // Index 9 is the 10th entry and gets five digits. The comma after the last entry is valid in a
    // TOML array.
    for (int i = 0; i < 16; ++i) text += i == 9 ? "\"#12345\"," : "\"#000000\",";
    const ThemeParseResult bad = parse_theme_toml(text + "]\n");
    ASSERT_TRUE(bad.theme);
    EXPECT_FALSE(theme_palette_rgb16(*bad.theme));
    EXPECT_EQ(theme_background_rgb(*bad.theme), rgb(0xffffff));
}

}  // namespace
}  // namespace brisko
