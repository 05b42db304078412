#pragma once
// The user's config.toml, read once at start-up. Every problem with the file
// ends in the built-in defaults for every key: there is no partial config.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisko {

// What a key binding does. The order is part of the file format's error
// texts ("expected one of ..."), so keep it.
enum class Action : std::uint8_t {
    copy,
    paste,
    new_tab,
    close_tab,
    next_tab,
    prev_tab,
    split_horizontal,
    split_vertical,
    next_pane,
    prev_pane,
    focus_pane_up,
    focus_pane_down,
    focus_pane_left,
    focus_pane_right,
};

enum class CursorShape : std::uint8_t { block, beam, underline };

// Key and modifier texts are kept as written; turning them into key codes is
// the key dispatch's business, and a text it does not know simply never matches.
struct KeyBinding {
    std::string key;
    std::string mods;
    Action action = Action::copy;

    friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

// A value-initialised Config has no key bindings; config_default() is the
// configuration of a user without a file.
struct Config {
    std::int32_t font_size = 12;
    std::uint64_t scrollback = 10000;
    std::optional<std::string> shell;        // absent: $SHELL, else /bin/bash
    std::optional<std::string> font_family;  // absent: the system monospace font
    std::vector<KeyBinding> key_bindings;    // tried in order on every key press
    CursorShape cursor_shape = CursorShape::block;
    std::optional<std::string> theme;        // name or path, see load_theme

    friend bool operator==(const Config&, const Config&) = default;
};

// Canonical names as they appear in config.toml.
std::string_view action_name(Action action);
std::string_view cursor_shape_name(CursorShape shape);

// Joins a path component: one "/" between, none added after "" or a "/".
std::string join_path(std::string_view base, std::string_view component);

// $XDG_CONFIG_HOME/brisko (even when empty), else $HOME/.config/brisko, else
// the password database's home, else the relative "~/.config/brisko".
// Reads the environment on every call; creates nothing.
std::string config_dir();

// Every field at its default, with the 14 default key bindings.
Config config_default();

// Reads config_dir()/config.toml. Missing, unreadable or non-UTF-8 files give
// the defaults silently; a file that does not parse or fit gives the defaults
// and one "brisko: bad config ..." line on standard error.
Config load_config();

// The reading rules alone, for a document already in memory: the reason text
// on failure (no "bad config" framing).
struct ConfigParseResult {
    std::optional<Config> config;
    std::string error;
};
ConfigParseResult parse_config_toml(std::string_view text);

Config clone_config(const Config& config);

}  // namespace brisko
