/*
 * Finds, parses and interprets colour themes. load_theme resolves a name to a file or to the
 * built-in text and passes the content to parse_theme_toml, where a ThemeReader checks types and
 * copies strings into a Theme. Colours stay text at that stage: the theme_*_rgb functions decode
 * them on request through parse_color, so a theme with a malformed colour still loads and that
 * colour gives nullopt when asked for. Nothing is cached, so each load_theme call goes back to the
 * file system.
 */
#include "config/theme.h"

#include <sys/stat.h>

#include "config/config.h"
#include "config/text.h"
#include "config/toml_read.h"

namespace brisko {

// Goes through the same parser as a theme file, so it must stay valid TOML with 16 palette
// entries, the number theme_palette_rgb16 requires. load_theme uses it only when no breeze.toml is
// found in either directory.
const std::string_view builtin_breeze_toml = R"(# breeze: the built-in theme
background = "#232627"
foreground = "#fcfcfc"
cursor-color = "#eff0f1"
palette = [
    "#232627", "#ed1515", "#11d116", "#f67400", "#1d99f3", "#9b59b6", "#1abc9c", "#fcfcfc",
    "#7f8c8d", "#c0392b", "#1cdc9a", "#fdbc4b", "#3daee9", "#8e44ad", "#16a085", "#ffffff",
]
)";

namespace {

// toml++'s is_homogeneous() is false for an empty container; an empty
// palette is still a palette (one with too few colours).
bool all_strings(const toml::array& list) {
    for (const toml::node& entry : list) {
        if (!entry.is_string()) return false;
    }
    return true;
}

// Only the values are checked; the keys are left for theme_palette_rgb16 to look up.
bool all_strings(const toml::table& table) {
    for (const auto& [key, value] : table) {
        if (!value.is_string()) return false;
    }
    return true;
}

// As in the config reader, false means `error` holds the reason, and reading stops at the first
// one.
struct ThemeReader {
    std::string error;

    bool invalid_type(const toml::node& node, std::string_view expected) {
        error = tomlread::position_prefix(node) + tomlread::invalid_type_reason(node, expected);
        return false;
    }

    // An absent key is no error and leaves `out` unset; only a value of another type fails.
    bool read_text(const toml::table& root, std::string_view key, std::optional<std::string>& out) {
        const toml::node* node = root.get(key);
        if (!node) return true;
        if (!node->is_string()) return invalid_type(*node, "a string");
        out = node->ref<std::string>();
        return true;
    }

    // The list form is tried first, then the table form.
    bool read_palette(const toml::node& node, std::optional<Palette>& out) {
        // A list with one non-string entry fails this test and the table test too, so it ends in
        // the error at the bottom, which points at the palette as a whole. The number of entries
        // is not checked here.
        if (const toml::array* list = node.as_array(); list && all_strings(*list)) {
            PaletteList entries;
            for (const toml::node& entry : *list) entries.push_back(entry.ref<std::string>());
            out = std::move(entries);
            return true;
        }
        if (const toml::table* table = node.as_table();
            table && all_strings(*table)) {
            // Keys are kept as written, so a table with missing or extra entries is still accepted
            // at this point.
            PaletteTable entries;
            for (const auto& [key, value] : *table) entries.emplace(std::string(key.str()), value.ref<std::string>());
            out = std::move(entries);
            return true;
        }
        return invalid_type(node, "a list or table of colour strings");
    }

    // The order of the reads decides which fault is reported first. A missing name becomes an
    // empty string; load_theme later replaces the name in either case.
    bool read_theme(const toml::table& root, Theme& theme) {
        std::optional<std::string> name;
        if (!read_text(root, "name", name)) return false;
        theme.name = name.value_or(std::string());
        if (!read_text(root, "background", theme.background)) return false;
        if (!read_text(root, "foreground", theme.foreground)) return false;
        if (!read_text(root, "cursor-color", theme.cursor_color)) return false;
        if (const toml::node* node = root.get("palette"); node && !read_palette(*node, theme.palette)) return false;
        if (!read_text(root, "selection-background", theme.selection_background)) return false;
        if (!read_text(root, "selection-foreground", theme.selection_foreground)) return false;
        return read_text(root, "cursor-text", theme.cursor_text);
    }
};

// Decodes one code point of valid UTF-8 starting at `i`; sets `len`.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = b(i);
    if (b0 < 0x80) return len = 1, b0;
    // Example: the bytes C2 A0 give 0x02 << 6 | 0x20 = 0xA0, the no-break space.
    if (b0 < 0xe0 && i + 1 < s.size()) return len = 2, char32_t((b0 & 0x1f) << 6 | (b(i + 1) & 0x3f));
    if (b0 < 0xf0 && i + 2 < s.size())
        return len = 3, char32_t((b0 & 0x0f) << 12 | (b(i + 1) & 0x3f) << 6 | (b(i + 2) & 0x3f));
    if (i + 3 < s.size())
        return len = 4, char32_t((b0 & 0x07) << 18 | (b(i + 1) & 0x3f) << 12 | (b(i + 2) & 0x3f) << 6 |
                                 (b(i + 3) & 0x3f));
    // Reached when the string ends inside a sequence. A length of 1 keeps the caller within the
    // string, and U+FFFD is not a space, so trimming stops there.
    return len = 1, 0xfffd;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
    while (!s.empty()) {
        std::size_t len = 0;
        if (!is_unicode_space(decode_at(s, 0, len))) break;
        s.remove_prefix(len);
    }
    while (!s.empty()) {
        // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character.
        // For "a" followed by C2 A0, start goes from 2 to 1 and both bytes are removed together.
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
        std::size_t len = 0;
        if (!is_unicode_space(decode_at(s, start, len))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An absent colour and a malformed one look the same to the caller: both give nullopt.
std::optional<Rgb> parse_optional(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parse_color(*text);
}

// stat() follows symbolic links, so a link to a regular file is accepted.
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Position of the extension's '.', or npos. A leading '.' with no other '.'
// does not start an extension (".hidden" has none).
std::size_t extension_dot(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    return dot;
}

// Trailing slashes are dropped first: "themes/dark/" gives "dark", and "/" gives an empty view.
std::string_view last_component(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view file_stem(std::string_view path) {
    const std::string_view file = last_component(path);
    if (file == "." || file == "..") return {};
    // When there is no extension the count is npos, and substr then takes the whole name.
    // "x/dark.toml" gives "dark".
    return file.substr(0, extension_dot(file));
}

// Decides how load_theme treats a name: "dark" is searched for in the theme directories, while
// "./dark" and "dark.toml" are opened as given, relative to the working directory.
bool names_a_path(std::string_view name) {
    return name.find('/') != std::string_view::npos || (name.size() >= 5 && name.ends_with(".toml"));
}

}  // namespace

ThemeParseResult parse_theme_toml(std::string_view text) {
    auto parsed = tomlread::parse_document(text);
    if (auto* error = std::get_if<std::string>(&parsed)) return {std::nullopt, std::move(*error)};
    Theme theme;
    ThemeReader reader;
    // Only TOML syntax and value types can fail here; the text of a colour is not examined.
    if (!reader.read_theme(std::get<toml::table>(parsed), theme)) return {std::nullopt, std::move(reader.error)};
    return {std::move(theme), {}};
}

std::optional<Theme> load_theme(std::string_view name) {
    return load_theme(name, join_path(config_dir(), "themes"), std::string(system_themes_dir));
}

std::optional<Theme> load_theme(std::string_view name, const std::string& user_dir, const std::string& system_dir) {
    // A NUL cannot pass through a file-system call intact: such a name
    // names no file (and is never "breeze").
    if (name.find('\0') != std::string_view::npos) return std::nullopt;

    std::optional<std::string> file;
    if (names_a_path(name)) {
        // A path that is not a regular file leaves `file` unset, with no search of the theme
        // directories, and the call ends in nullopt.
        if (is_regular_file(std::string(name))) file = std::string(name);
    } else {
        const std::string file_name = std::string(name.substr(0, extension_dot(name))) + ".toml";
        // The user's directory comes first, so a theme there hides a system theme of the same
        // name.
        for (const std::string* dir : {&user_dir, &system_dir}) {
            const std::string candidate = join_path(*dir, file_name);
            if (is_regular_file(candidate)) {
                file = candidate;
                break;
            }
        }
    }

    std::optional<std::string> text;
    // A file that was found is final: if it cannot be read or is not UTF-8, the result is nullopt,
    // with no fallback to the next directory or to the built-in theme.
    if (file) {
        text = read_text_file(*file);
    } else if (name == "breeze") {
        text = std::string(builtin_breeze_toml);
    }
    if (!text) return std::nullopt;

    ThemeParseResult result = parse_theme_toml(*text);
    // The parser's reason is dropped; callers learn only that no theme was loaded.
    if (!result.theme) return std::nullopt;
    // The name comes from the request, not from the file's own "name" key: "/x/dark.toml" is
    // called "dark". A request without a stem, such as "..", keeps its full text.
    const std::string_view stem = file_stem(name);
    result.theme->name = std::string(stem.empty() ? name : stem);
    return std::move(result.theme);
}

// Accepts six hex digits in either case, with surrounding white space and any number of leading
// '#': " #1d99f3 " and "1d99f3" both give 0x1d99f3.
std::optional<Rgb> parse_color(std::string_view text) {
    text = trim_unicode_space(text);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Short forms such as "#fff" are refused. Exactly six digits also means the value below fits
    // in 24 bits.
    if (text.size() != 6) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = hex_value(c);
        if (digit < 0) return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: "1d" gives 1, then 1 << 4 | 13 = 29.
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return vexabind::rgb_from_packed(value);
}

std::optional<Rgb> theme_background_rgb(const Theme& theme) { return parse_optional(theme.background); }
std::optional<Rgb> theme_foreground_rgb(const Theme& theme) { return parse_optional(theme.foreground); }
std::optional<Rgb> theme_cursor_rgb(const Theme& theme) { return parse_optional(theme.cursor_color); }

// All or nothing: one missing or malformed colour among the first 16 voids the whole palette, so a
// caller never gets a partly filled array.
std::optional<std::array<Rgb, 16>> theme_palette_rgb16(const Theme& theme) {
    if (!theme.palette) return std::nullopt;
    std::array<Rgb, 16> out{};
    if (const auto* list = std::get_if<PaletteList>(&*theme.palette)) {
        // Longer lists are fine; entries after the sixteenth are not even parsed.
        if (list->size() < out.size()) return std::nullopt;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto rgb = parse_color((*list)[i]);
            if (!rgb) return std::nullopt;
            out[i] = *rgb;
        }
        return out;
    }
    const auto& table = std::get<PaletteTable>(*theme.palette);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Keys must be plain decimal, "0" to "15": an entry written as "07" is not found when "7"
        // is looked up. Other keys are ignored.
        const auto entry = table.find(std::to_string(i));
        if (entry == table.end()) return std::nullopt;
        const auto rgb = parse_color(entry->second);
        if (!rgb) return std::nullopt;
        out[i] = *rgb;
    }
    return out;
}

}  // namespace brisko
