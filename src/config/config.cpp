#include "config/config.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <pwd.h>
#include <unistd.h>
#include <utility>

#include "config/text.h"
#include "config/toml_read.h"

namespace brisko {
namespace {

using tomlread::position_prefix;

// Entry i is the text of the Action with value i: read_action casts a found index to the enum and
// action_name indexes the other way. Any reordering must be made in both places;
// "split_horizontal", for example, sits at index 6 in each.
constexpr std::array<std::string_view, 14> action_names = {
    "copy",           "paste",          "new_tab",         "close_tab",        "next_tab",
    "prev_tab",       "split_horizontal", "split_vertical", "next_pane",        "prev_pane",
    "focus_pane_up",  "focus_pane_down", "focus_pane_left", "focus_pane_right",
};

// Indexed by CursorShape in the same way: block is 0, beam 1, underline 2.
constexpr std::array<std::string_view, 3> cursor_shape_names = {"block", "beam", "underline"};

// Words that name the integer types in "invalid type/value" reasons.
constexpr std::string_view font_size_type = "i32";
// Wording only: read_integer takes the accepted range from the type of the field it fills, so a
// change to Config::scrollback's type needs a matching change here.
constexpr std::string_view scrollback_type = "u64";

// For the cursor shapes this gives "one of `block`, `beam`, `underline`".
template <std::size_t N>
std::string expected_list(const std::array<std::string_view, N>& names) {
    std::string out = "one of ";
    for (std::size_t i = 0; i < N; ++i) {
        if (i) out += ", ";
        out += "`";
        out += names[i];
        out += "`";
    }
    return out;
}

// Reads one record from the parsed document; the first violation stops it
// and leaves its reason in `error`.
struct ConfigReader {
    // Meaningful only after a method has returned false; parse_config_toml then moves it out.
    std::string error;

    // Returns false in every case, so a caller can record the reason and stop with a single return
    // statement.
    bool fail(const toml::node& at, std::string reason) {
        error = position_prefix(at) + std::move(reason);
        return false;
    }

    bool invalid_type(const toml::node& node, std::string_view expected) {
        return fail(node, tomlread::invalid_type_reason(node, expected));
    }

    bool read_text(const toml::node& node, std::string& out) {
        if (!node.is_string()) return invalid_type(node, "a string");
        out = node.ref<std::string>();
        return true;
    }

    // An absent key counts as success and leaves `out` as it was, which is how a default survives.
    // `out` is also untouched when the type is wrong.
    bool read_optional_text(const toml::table& root, std::string_view key, std::optional<std::string>& out) {
        const toml::node* node = root.get(key);
        if (!node) return true;
        std::string text;
        if (!read_text(*node, text)) return false;
        out = std::move(text);
        return true;
    }

    // An enum value is its name as a string, or a one-key table naming it
    // with an empty table or empty array as the value.
    template <std::size_t N>
    bool read_enum(const toml::node& node, const std::array<std::string_view, N>& names, std::size_t& out) {
        // A view into text the parsed document owns, either the string node or the table's key, so
        // it outlives the iterator entry below.
        std::string_view name;
        if (node.is_string()) {
            name = node.ref<std::string>();
        } else if (const toml::table* table = node.as_table()) {
            // Checked before begin() is dereferenced: an empty table has no entry to read and is
            // refused here as "found 0 elements".
            if (table->size() != 1) {
                return fail(node, "wanted exactly 1 element, found " + std::to_string(table->size()) +
                                      " elements");
            }
            // toml++'s iterator owns the pair it hands out: keep it alive.
            const auto entry = table->begin();
            const auto& [key, value] = *entry;
            const bool empty_table = value.is_table() && value.as_table()->empty();
            const bool empty_array = value.is_array() && value.as_array()->empty();
            name = key.str();
            // The name is judged before its payload: { blob = 1 } reports an unknown variant,
            // while { beam = 1 } names a real one and reports the type of the value.
            if (!empty_table && !empty_array) {
                if (!lookup(names, name)) return unknown_variant(node, name, names);
                return invalid_type(value, "unit variant");
            }
        } else {
            return fail(node, "wanted string or table");
        }
        // Both spellings meet here: "beam" and { beam = {} } each give index 1 for the cursor
        // shapes.
        const auto index = lookup(names, name);
        if (!index) return unknown_variant(node, name, names);
        out = *index;
        return true;
    }

    // The match is exact, so case matters: "Beam" is not found.
    template <std::size_t N>
    static std::optional<std::size_t> lookup(const std::array<std::string_view, N>& names, std::string_view name) {
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] == name) return i;
        }
        return std::nullopt;
    }

    template <std::size_t N>
    bool unknown_variant(const toml::node& node, std::string_view name, const std::array<std::string_view, N>& names) {
        return fail(node, "unknown variant `" + std::string(name) + "`, expected " + expected_list(names));
    }

    // The cast needs no range check, because read_enum succeeds only with an index into
    // action_names.
    bool read_action(const toml::node& node, Action& out) {
        std::size_t index = 0;
        if (!read_enum(node, action_names, index)) return false;
        out = static_cast<Action>(index);
        return true;
    }

    // Accepts a binding by position, as in ["C", "Ctrl+Shift", "copy"], or as a table with the
    // fields key, mods and action. On failure `out` may be partly filled, and read_config discards
    // it.
    bool read_binding(const toml::node& node, KeyBinding& out) {
        if (const toml::array* fields = node.as_array()) {
            // Guards the three get() calls below, which are dereferenced unchecked. Elements after
            // the third are ignored.
            if (fields->size() < 3) {
                return fail(node, "invalid length " + std::to_string(fields->size()) +
                                      ", expected struct KeyBinding with 3 elements");
            }
            return read_text(*fields->get(0), out.key) && read_text(*fields->get(1), out.mods) &&
                   read_action(*fields->get(2), out.action);
        }
        const toml::table* table = node.as_table();
        const bool is_date_time = node.is_date() || node.is_time() || node.is_date_time();
        if (!table && !is_date_time) return invalid_type(node, "struct KeyBinding");
        // Lets a date-time run through the same field check as a table, where it fails with
        // "missing field `key`" instead of a type error.
        static const toml::table no_fields;
        if (!table) table = &no_fields;  // a date-time has none of the fields
        static constexpr std::array<std::string_view, 3> fields = {"key", "mods", "action"};
        // Presence of all three fields is settled before any type is looked at, so the get()
        // results below are never null. A table lacking both mods and action reports mods, the
        // earlier one.
        for (std::string_view field : fields) {
            if (!table->contains(field)) return fail(node, "missing field `" + std::string(field) + "`");
        }
        return read_text(*table->get("key"), out.key) && read_text(*table->get("mods"), out.mods) &&
               read_action(*table->get("action"), out.action);
    }

    template <typename Int>
    bool read_integer(const toml::table& root, std::string_view key, std::string_view type_name, Int& out) {
        const toml::node* node = root.get(key);
        if (!node) return true;
        if (!node->is_integer()) return invalid_type(*node, type_name);
        const std::int64_t v = node->ref<std::int64_t>();
        // std::in_range compares the mathematical values, whatever the signedness: -1 for
        // scrollback is refused instead of wrapping to a huge number, and 3000000000 is too large
        // for font_size.
        const bool fits = std::in_range<Int>(v);
        if (!fits) {
            return fail(*node, "invalid value: integer `" + std::to_string(v) + "`, expected " +
                                   std::string(type_name));
        }
        out = static_cast<Int>(v);
        return true;
    }

    // The order of the reads decides which problem is reported when a file has several. Fields
    // read before a failure stay written in `config`, so the caller must not use it after false.
    // Keys not asked for here are ignored.
    bool read_config(const toml::table& root, Config& config) {
        if (!read_integer(root, "font_size", font_size_type, config.font_size)) return false;
        if (!read_integer(root, "scrollback", scrollback_type, config.scrollback)) return false;
        if (!read_optional_text(root, "shell", config.shell)) return false;
        if (!read_optional_text(root, "font_family", config.font_family)) return false;
        if (const toml::node* node = root.get("key_bindings")) {
            const toml::array* list = node->as_array();
            if (!list) return invalid_type(*node, "a sequence");
            // A list in the file replaces the default bindings and does not extend them; an empty
            // array therefore leaves no bindings at all.
            std::vector<KeyBinding> bindings;
            bindings.reserve(list->size());
            for (const toml::node& element : *list) {
                KeyBinding binding;
                if (!read_binding(element, binding)) return false;
                bindings.push_back(std::move(binding));
            }
            config.key_bindings = std::move(bindings);
        }
        if (const toml::node* node = root.get("cursor_shape")) {
            std::size_t index = 0;
            if (!read_enum(*node, cursor_shape_names, index)) return false;
            config.cursor_shape = static_cast<CursorShape>(index);
        }
        return read_optional_text(root, "theme", config.theme);
    }
};

// A variable that is set but empty gives an empty string, not nullopt; config_dir depends on the
// difference.
std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> password_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no figure to offer, hence the fallback size.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    for (;;) {
        const int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result);
        // ERANGE means the buffer was too small. Doubling from 16384 reaches 1 MiB after six
        // rounds; if that is still too small, the lookup gives up.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // A return code of 0 with a null result means the user has no entry. The copy below is
        // needed because pw_dir points into `buf`, which dies with this function.
        if (rc != 0 || !result || !result->pw_dir || !*result->pw_dir) return std::nullopt;
        return std::string(result->pw_dir);
    }
}

}  // namespace

// at() throws std::out_of_range for a value cast from outside the enum.
std::string_view action_name(Action action) { return action_names.at(static_cast<std::size_t>(action)); }

std::string_view cursor_shape_name(CursorShape shape) {
    return cursor_shape_names.at(static_cast<std::size_t>(shape));
}

std::string join_path(std::string_view base, std::string_view component) {
    std::string out(base);
    if (!out.empty() && out.back() != '/') out += '/';
    out += component;
    return out;
}

std::string config_dir() {
    // An empty XDG_CONFIG_HOME still wins and yields the relative path "brisko".
    if (auto xdg = env_value("XDG_CONFIG_HOME")) return join_path(*xdg, "brisko");
    std::optional<std::string> home = env_value("HOME");
    // HOME, unlike XDG_CONFIG_HOME, counts as missing when it is empty.
    if (!home || home->empty()) home = password_home();
    const std::string base = home ? join_path(*home, ".config") : std::string("~/.config");
    return join_path(base, "brisko");
}

Config config_default() {
    using A = Action;
    Config config;
    // Bindings are tried in this order. The remaining fields take their defaults from the member
    // initialisers in Config.
    config.key_bindings = {
        {"C", "Ctrl+Shift", A::copy},
        {"V", "Ctrl+Shift", A::paste},
        {"T", "Ctrl+Shift", A::new_tab},
        {"W", "Ctrl+Shift", A::close_tab},
        {"Right", "Shift", A::next_tab},
        {"Left", "Shift", A::prev_tab},
        // The vertical split comes first here, against the Action order.
        {"(", "Ctrl+Shift", A::split_vertical},
        {")", "Ctrl+Shift", A::split_horizontal},
        {"Tab", "Ctrl", A::next_pane},
        {"Backtab", "Ctrl+Shift", A::prev_pane},
        {"Up", "Ctrl+Shift", A::focus_pane_up},
        {"Down", "Ctrl+Shift", A::focus_pane_down},
        {"Left", "Ctrl+Shift", A::focus_pane_left},
        {"Right", "Ctrl+Shift", A::focus_pane_right},
    };
    return config;
}

ConfigParseResult parse_config_toml(std::string_view text) {
    auto parsed = tomlread::parse_document(text);
    if (auto* error = std::get_if<std::string>(&parsed)) return {std::nullopt, std::move(*error)};
    // Starting from the defaults lets a file with a single key be complete.
    Config config = config_default();
    ConfigReader reader;
    if (!reader.read_config(std::get<toml::table>(parsed), config)) return {std::nullopt, std::move(reader.error)};
    return {std::move(config), {}};
}

Config load_config() {
    const std::string path = join_path(config_dir(), "config.toml");
    const std::optional<std::string> text = read_text_file(path);
    if (!text) return config_default();
    ConfigParseResult result = parse_config_toml(*text);
    if (!result.config) {
        const std::string message =
            "brisko: bad config " + escape_control_chars(utf8_lossy(path)) + ": " + result.error + ", using defaults\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
        return config_default();
    }
    return std::move(*result.config);
}

Config clone_config(const Config& config) { return config; }

}  // namespace brisko
