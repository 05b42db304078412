#pragma once
// Keyboard side of a pane: the key and modifier texts of the configured
// bindings, and the bytes a key press sends to the shell. Pure functions over
// Qt's key codes and modifier mask, so they can be tested without a display.

#include "config/config.h"

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisko {

// The only modifier bits bindings and encodings look at. Meta and the keypad
// flag never take part.
inline constexpr std::uint32_t kShiftMask = Qt::ShiftModifier;
inline constexpr std::uint32_t kCtrlMask = Qt::ControlModifier;
inline constexpr std::uint32_t kAltMask = Qt::AltModifier;
inline constexpr std::uint32_t kBindingModifierMask = kShiftMask | kCtrlMask | kAltMask;

// What the encoder needs of a key event: the text the platform reports for
// it (UTF-8, may be empty), the Qt key code and the Qt modifier mask.
struct KeyPress {
    std::string_view text;
    std::int32_t key = 0;
    std::uint32_t modifiers = 0;
};

// Key code named by a binding's key text: one character gives its code point
// (a-z folded to Qt's A-Z codes), a few key names (any case) give their Qt
// codes, anything else (empty, unknown name, invalid UTF-8) gives none.
std::optional<std::int32_t> parse_binding_key(std::string_view key_text);

// Modifier mask named by a binding's "+"-separated modifier text; unknown
// parts are ignored, an empty text gives 0.
std::uint32_t parse_binding_mods(std::string_view mods_text);

// True when a binding with these texts matches a pressed key. Only Shift,
// Ctrl and Alt of the event take part in the comparison.
bool binding_matches(std::string_view key_text, std::string_view mods_text, std::int32_t key,
                     std::uint32_t modifiers);

std::optional<std::int32_t> parse_binding_key(const KeyBinding& binding);
std::uint32_t parse_binding_mods(const KeyBinding& binding);

// Action of the first binding, in list order, that matches a pressed key;
// none when the key is not bound and goes to the shell.
std::optional<Action> find_key_binding(const std::vector<KeyBinding>& bindings, std::int32_t key,
                                       std::uint32_t modifiers);

// xterm's modifier parameter: 1 + Shift + 2 Alt + 4 Ctrl, from 1 to 8.
int modifier_number(std::uint32_t modifiers);

// Cursor-style key: base ("\e[A") unchanged for mod 1, else "\e[1;{mod}{letter}".
std::string format_cursor_key(int mod, std::string_view base, char letter);

// Bytes for a key press, or none when the key sends nothing. app_cursor is
// the terminal's application-cursor-keys mode (DECCKM).
std::optional<std::string> key_to_bytes(const KeyPress& press, bool app_cursor);

// Bytes a paste of text writes to the shell. In bracketed-paste mode the text
// is framed by "\e[200~" and "\e[201~" with every ESC byte left out, so the
// pasted text cannot end the paste early; otherwise the text goes unchanged.
// An empty text gives no bytes at all.
std::string paste_bytes(std::string_view text, bool bracketed);

}  // namespace brisko
