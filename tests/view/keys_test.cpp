/*
 * Checks the two ways a key press can go: to an action through the configured bindings, or to the
 * terminal as bytes. Bindings are kept as text, so key and modifier texts are parsed first, then
 * matched against a press, and a list is searched in order. For bytes, the press's text, key code
 * and modifiers are weighed together with the cursor mode, and the result may be nothing at all.
 * Pasted text has its own path with optional markers around it.
 */
#include "view/keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace brisko {
namespace {

// Bytes made readable in failure messages: ESC as \e, other controls in hex.
std::string show(const std::optional<std::string>& bytes) {
    // Printed without quotes, so that no answer stays distinct from an empty string, which prints
    // as a pair of quotes.
    if (!bytes) return "(none)";
    std::string out = "\"";
    // Taken as unsigned, because a plain char may be negative from 0x80 up: it would pass for a
    // control below 0x20 and print as \xFFFFFFC3 instead of \xC3.
    for (unsigned char c : *bytes) {
        // Comes before the general test, which would also catch ESC since 0x1b is below 0x20.
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Plain integers, so that rows can join them with | and compare them directly with parsed masks.
constexpr std::uint32_t S = Qt::ShiftModifier;
constexpr std::uint32_t C = Qt::ControlModifier;
constexpr std::uint32_t A = Qt::AltModifier;
constexpr std::uint32_t kMeta = Qt::MetaModifier;
constexpr std::uint32_t kKeypad = Qt::KeypadModifier;

TEST(KeyBindingText, KeyTexts) {
    struct Row {
        const char* text;
        std::optional<std::int32_t> key;
    };
    // A single character stands for its code point, with ASCII letters raised to upper case
    // because Qt's letter keys use those codes: "a" gives 0x41. Longer texts must be a known name
    // in any letter case and are not trimmed, so " up" fails. Bytes that are not valid UTF-8 give
    // no key.
    const Row rows[] = {
        {"", std::nullopt},
        {"a", 0x41},
        {"A", 0x41},
        {"t", 0x54},
        {"T", 0x54},
        {"z", 0x5A},
        {"(", 0x28},
        {")", 0x29},
        {"1", 0x31},
        {"`", 0x60},
        {"\xC3\xA9", 0xE9},          // e acute stays itself: only ASCII letters fold
        {"\xE2\x82\xAC", 0x20AC},    // euro sign
        {"\xF0\x9F\x98\x80", 0x1F600},
        {"up", Qt::Key_Up},
        {"down", Qt::Key_Down},
        {"left", Qt::Key_Left},
        {"right", Qt::Key_Right},
        {"home", Qt::Key_Home},
        {"end", Qt::Key_End},
        {"pageup", Qt::Key_PageUp},
        {"PageUp", Qt::Key_PageUp},
        {"PAGEUP", Qt::Key_PageUp},
        {"pAgEuP", Qt::Key_PageUp},
        {"pagedown", Qt::Key_PageDown},
        {"insert", Qt::Key_Insert},
        {"delete", Qt::Key_Delete},
        {"backspace", Qt::Key_Backspace},
        {"tab", Qt::Key_Tab},
        {"Tab", Qt::Key_Tab},
        {"backtab", Qt::Key_Backtab},
        {"enter", Qt::Key_Return},
        {"return", Qt::Key_Return},
        {"esc", Qt::Key_Escape},
        {"Escape", Qt::Key_Escape},
        {"F1", std::nullopt},
        {"f12", std::nullopt},
        {"space", std::nullopt},
        {" up", std::nullopt},
        {"ab", std::nullopt},
        {"\xFF", std::nullopt},          // not UTF-8
        {"\xC3", std::nullopt},          // cut short
        {"\xC0\xA8", std::nullopt},      // overlong "("
        {"\xED\xA0\x80", std::nullopt},  // surrogate
    };
    for (const Row& row : rows) {
        EXPECT_EQ(parse_binding_key(row.text), row.key) << "key text \"" << row.text << "\"";
    }
}

TEST(KeyBindingText, ModifierTexts) {
    struct Row {
        const char* text;
        std::uint32_t mask;
    };
    // The text is split at each plus sign, blanks are trimmed and letter case is ignored. Unknown
    // or empty parts add nothing, so "ctrl+meta" equals "ctrl" and "meta" alone gives 0. Repeated
    // names set the same bit again. Without a plus sign "ctrlshift" is one unknown word.
    const Row rows[] = {
        {"", 0},
        {"   ", 0},
        {"shift", S},
        {"ctrl", C},
        {"control", C},
        {"alt", A},
        {"Ctrl+Shift", C | S},
        {"Ctrl + Shift", C | S},
        {"  CTRL\t+\tSHIFT  ", C | S},
        {"ctrl+meta", C},
        {"meta", 0},
        {"super+alt", A},
        {"shift+shift", S},
        {"ctrl+control", C},
        {"+ctrl++", C},
        {"ctrl+shift+alt", C | S | A},
        {"ctrlshift", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(parse_binding_mods(row.text), row.mask) << "mods text \"" << row.text << "\"";
    }
}

TEST(KeyBindingText, MatchingAPress) {
    struct Row {
        const char* key_text;
        const char* mods_text;
        std::int32_t key;
        std::uint32_t modifiers;
        bool matches;
    };
    // Shift, Ctrl and Alt must agree exactly, so an extra Alt stops "ctrl+shift" from matching. An
    // unknown modifier in the binding is dropped: "ctrl+meta" matches plain Ctrl. A text that
    // names no key matches nothing, and the last row shows that this includes key code 0.
    const Row rows[] = {
        {"C", "ctrl+shift", 0x43, C | S, true},
        {"c", "ctrl+shift", 0x43, C | S, true},
        {"c", "ctrl+shift", 0x43, C, false},
        {"c", "ctrl+shift", 0x43, C | S | A, false},
        {"t", "ctrl+shift", 0x54, C | S | kMeta | kKeypad, true},  // Meta and keypad never count
        {"t", "ctrl+meta", 0x54, C, true},
        {"t", "", 0x54, 0, true},
        {"t", "", 0x54, S, false},
        {"tab", "ctrl", Qt::Key_Tab, C, true},
        {"PageUp", "shift", Qt::Key_PageUp, S, true},
        {"enter", "", Qt::Key_Enter, 0, false},  // the keypad Enter cannot be named
        {"F1", "", Qt::Key_F1, 0, false},
        {"space", "ctrl", Qt::Key_Space, C, false},
        {"", "", 0, 0, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(binding_matches(row.key_text, row.mods_text, row.key, row.modifiers), row.matches)
            << "binding \"" << row.mods_text << "\" + \"" << row.key_text << "\" against key 0x"
            << std::hex << row.key << " mods 0x" << row.modifiers;
    }
}

TEST(KeyBindingText, DefaultBindings) {
    // Read from the default configuration itself, so a changed default binding shows up here.
    const std::vector<KeyBinding> defaults = config_default().key_bindings;
    struct Row {
        const char* name;
        std::int32_t key;
        std::uint32_t modifiers;
        std::optional<Action> action;
    };
    // Exact modifiers keep neighbours apart: Shift+Right changes the tab, while Ctrl+Shift+Right
    // moves between panes. Qt reports Tab pressed with Shift as Key_Backtab, so the way back
    // through the panes is tested with that key.
    const Row rows[] = {
        {"Ctrl+Shift+C", 0x43, C | S, Action::copy},
        {"Ctrl+C goes to the shell", 0x43, C, std::nullopt},
        {"Ctrl+Shift+Alt+C", 0x43, C | S | A, std::nullopt},
        {"Ctrl+Shift+V", 0x56, C | S, Action::paste},
        {"Ctrl+Shift+T", 0x54, C | S, Action::new_tab},
        {"Ctrl+Shift+W", 0x57, C | S, Action::close_tab},
        {"Shift+Right", Qt::Key_Right, S, Action::next_tab},
        {"Shift+Right with Meta", Qt::Key_Right, S | kMeta, Action::next_tab},
        {"Shift+Left", Qt::Key_Left, S, Action::prev_tab},
        {"Right alone", Qt::Key_Right, 0, std::nullopt},
        {"Ctrl+Shift+(", Qt::Key_ParenLeft, C | S, Action::split_vertical},
        {"Ctrl+Shift+)", Qt::Key_ParenRight, C | S, Action::split_horizontal},
        {"Ctrl+Tab", Qt::Key_Tab, C, Action::next_pane},
        {"Ctrl+Shift+Backtab", Qt::Key_Backtab, C | S, Action::prev_pane},
        {"Ctrl+Shift+Up", Qt::Key_Up, C | S, Action::focus_pane_up},
        {"Ctrl+Shift+Down", Qt::Key_Down, C | S, Action::focus_pane_down},
        {"Ctrl+Shift+Left", Qt::Key_Left, C | S, Action::focus_pane_left},
        {"Ctrl+Shift+Right", Qt::Key_Right, C | S, Action::focus_pane_right},
        {"Ctrl+Shift+Right on the keypad", Qt::Key_Right, C | S | kKeypad, Action::focus_pane_right},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(find_key_binding(defaults, row.key, row.modifiers), row.action) << row.name;
    }

    // List order decides between bindings of one key; unknown texts never match.
    const std::vector<KeyBinding> custom = {
        {"F5", "", Action::new_tab},
        {"x", "ctrl", Action::copy},
        {"X", "Control", Action::paste},
        {"", "ctrl", Action::close_tab},
    };
    // "x" and "X" both parse to 0x58, and "ctrl" and "Control" to the same mask, so two entries
    // fit this press and the earlier one wins.
    EXPECT_EQ(find_key_binding(custom, 0x58, C), Action::copy);
    // "F5" names no key for the parser, so its entry is passed over even when F5 itself is
    // pressed.
    EXPECT_EQ(find_key_binding(custom, Qt::Key_F5, 0), std::nullopt);
    EXPECT_EQ(find_key_binding({}, 0x58, C), std::nullopt);
}

// The seven modified forms in xterm's order of the modifier parameter.
struct Combination {
    const char* name;
    std::uint32_t modifiers;
    // One plus 1 for Shift, 2 for Alt and 4 for Ctrl: Ctrl+Alt is 1 + 4 + 2 = 7.
    int number;
};
// The order matters beyond the numbers: the fixed-key test reads its expected bytes by position in
// this array.
constexpr std::array<Combination, 8> kCombinations{{
    {"none", 0, 1},
    {"Shift", S, 2},
    {"Alt", A, 3},
    {"Shift+Alt", S | A, 4},
    {"Ctrl", C, 5},
    {"Ctrl+Shift", C | S, 6},
    {"Ctrl+Alt", C | A, 7},
    {"Ctrl+Shift+Alt", C | S | A, 8},
}};

TEST(KeyToBytes, CursorAndEditingKeysInEveryModifierCombination) {
    // plain: no modifier, normal mode; app: no modifier, application-cursor
    // mode; modified: the form with the modifier number, in both modes.
    struct Row {
        const char* name;
        std::int32_t key;
        const char* plain;
        const char* app;
        // The modifier number goes between prefix and final: Ctrl+Up is ESC [1; then 5 then A, and
        // Shift+Delete is ESC [3; then 2 then ~.
        const char* modified_prefix;
        const char* modified_final;
    };
    // Application-cursor mode changes the plain form of the arrows, Home and End, from ESC [ to
    // ESC O. The four editing keys send the same bytes in both modes.
    const Row rows[] = {
        {"Up", Qt::Key_Up, "\x1b[A", "\x1bOA", "\x1b[1;", "A"},
        {"Down", Qt::Key_Down, "\x1b[B", "\x1bOB", "\x1b[1;", "B"},
        {"Right", Qt::Key_Right, "\x1b[C", "\x1bOC", "\x1b[1;", "C"},
        {"Left", Qt::Key_Left, "\x1b[D", "\x1bOD", "\x1b[1;", "D"},
        {"Home", Qt::Key_Home, "\x1b[H", "\x1bOH", "\x1b[1;", "H"},
        {"End", Qt::Key_End, "\x1b[F", "\x1bOF", "\x1b[1;", "F"},
        {"Insert", Qt::Key_Insert, "\x1b[2~", "\x1b[2~", "\x1b[2;", "~"},
        {"Delete", Qt::Key_Delete, "\x1b[3~", "\x1b[3~", "\x1b[3;", "~"},
        {"PageUp", Qt::Key_PageUp, "\x1b[5~", "\x1b[5~", "\x1b[5;", "~"},
        {"PageDown", Qt::Key_PageDown, "\x1b[6~", "\x1b[6~", "\x1b[6;", "~"},
    };
    for (const Row& row : rows) {
        for (const bool app_cursor : {false, true}) {
            for (const Combination& combo : kCombinations) {
                // Number 1 means no modifier and is the one case where the cursor mode counts.
                const std::string expected =
                    combo.number == 1 ? (app_cursor ? row.app : row.plain)
                                      : row.modified_prefix + std::to_string(combo.number) + row.modified_final;
                // The text is left empty, so the key code alone has to lead to the bytes.
                const auto got = key_to_bytes({"", row.key, combo.modifiers}, app_cursor);
                EXPECT_EQ(show(got), show(expected))
                    << row.name << " with " << combo.name << (app_cursor ? ", application cursor" : "");
            }
        }
    }
}

TEST(KeyToBytes, FixedKeysInEveryModifierCombination) {
    // One expected value per entry of kCombinations; the same in both modes.
    struct Row {
        const char* name;
        std::int32_t key;
        std::array<const char*, 8> bytes;
    };
    // Alt puts ESC in front of Escape, Tab, Return and Enter, while Shift and Ctrl change nothing
    // there. Backtab ignores all modifiers. Backspace sends 0x7f, with ESC first for Alt, but any
    // combination with Ctrl sends a bare 0x08, so Ctrl+Alt+Backspace gets no ESC.
    const Row rows[] = {
        {"Escape", Qt::Key_Escape,
         {"\x1b", "\x1b", "\x1b\x1b", "\x1b\x1b", "\x1b", "\x1b", "\x1b\x1b", "\x1b\x1b"}},
        {"Tab", Qt::Key_Tab, {"\t", "\t", "\x1b\t", "\x1b\t", "\t", "\t", "\x1b\t", "\x1b\t"}},
        {"Backtab", Qt::Key_Backtab,
         {"\x1b[Z", "\x1b[Z", "\x1b[Z", "\x1b[Z", "\x1b[Z", "\x1b[Z", "\x1b[Z", "\x1b[Z"}},
        {"Return", Qt::Key_Return, {"\r", "\r", "\x1b\r", "\x1b\r", "\r", "\r", "\x1b\r", "\x1b\r"}},
        {"Enter", Qt::Key_Enter, {"\r", "\r", "\x1b\r", "\x1b\r", "\r", "\r", "\x1b\r", "\x1b\r"}},
        {"Backspace", Qt::Key_Backspace,
         {"\x7f", "\x7f", "\x1b\x7f", "\x1b\x7f", "\x08", "\x08", "\x08", "\x08"}},
    };
    for (const Row& row : rows) {
        for (const bool app_cursor : {false, true}) {
            for (std::size_t i = 0; i < kCombinations.size(); ++i) {
                const auto got = key_to_bytes({"", row.key, kCombinations[i].modifiers}, app_cursor);
                EXPECT_EQ(show(got), show(std::string(row.bytes[i])))
                    << row.name << " with " << kCombinations[i].name
                    << (app_cursor ? ", application cursor" : "");
            }
        }
    }
}

TEST(KeyToBytes, TextsAndTheRulesAroundThem) {
    struct Row {
        const char* name;
        KeyPress press;
        bool app_cursor;
        std::optional<std::string> bytes;
    };
    // Without Ctrl, named keys use the key table and other keys send their text. With Ctrl, a text
    // below 0x20 is sent as it is, and a letter is cut to its low five bits: "z" is 0x7a and gives
    // 0x1a. DEL is not below 0x20, so Ctrl+Delete still reaches the table. Digits, a space and
    // non-ASCII letters have no control form and give nothing. The NUL row needs an explicit
    // length, as a plain literal would read as empty.
    const Row rows[] = {
        // Plain text goes as it is, with ESC first for Alt.
        {"letter", {"x", 0x58, 0}, false, "x"},
        {"capital", {"X", 0x58, S}, false, "X"},
        {"Alt+x", {"x", 0x58, A}, false, "\x1bx"},
        {"e acute", {"\xC3\xA9", 0xC9, 0}, false, "\xC3\xA9"},
        {"Alt+e acute", {"\xC3\xA9", 0xC9, A}, false, "\x1b\xC3\xA9"},
        {"keypad digit", {"7", 0x37, kKeypad}, false, "7"},
        {"Meta is ignored", {"q", 0x51, kMeta}, false, "q"},
        {"text of several characters", {"ab", 0, 0}, false, "ab"},
        // Named keys follow the key table whatever text X gives them.
        {"Backspace with X's text BS", {"\x08", Qt::Key_Backspace, 0}, false, "\x7f"},
        {"Delete with X's text DEL", {"\x7f", Qt::Key_Delete, 0}, false, "\x1b[3~"},
        {"Return with its text", {"\r", Qt::Key_Return, 0}, false, "\r"},
        {"Alt+Return with its text", {"\r", Qt::Key_Return, A}, false, "\x1b\r"},
        {"Escape with its text", {"\x1b", Qt::Key_Escape, 0}, false, "\x1b"},
        {"Tab with its text", {"\t", Qt::Key_Tab, 0}, false, "\t"},
        {"Up with a stray text", {"A", Qt::Key_Up, 0}, true, "\x1bOA"},
        {"Shift+Up in application mode", {"", Qt::Key_Up, S}, true, "\x1b[1;2A"},
        {"Ctrl+Alt+Left", {"", Qt::Key_Left, C | A}, false, "\x1b[1;7D"},
        // Ctrl with a text: the control character decides before the table.
        {"Ctrl+a as control text", {"\x01", 0x41, C}, false, "\x01"},
        {"Ctrl+a as letter text", {"a", 0x41, C}, false, "\x01"},
        {"Ctrl+Shift+A", {"A", 0x41, C | S}, false, "\x01"},
        {"Ctrl+z", {"z", 0x5A, C}, false, "\x1a"},
        {"Ctrl+Alt+a: Alt adds nothing to a letter", {"a", 0x41, C | A}, false, "\x01"},
        {"Ctrl+Alt with control text", {"\x01", 0x41, C | A}, false, "\x1b\x01"},
        {"Ctrl+[", {"\x1b", 0x5B, C}, false, "\x1b"},
        {"Ctrl+Backspace with text BS", {"\x08", Qt::Key_Backspace, C}, false, "\x08"},
        {"Ctrl+Return with its text", {"\r", Qt::Key_Return, C}, false, "\r"},
        {"Ctrl+Delete with text DEL", {"\x7f", Qt::Key_Delete, C}, false, "\x1b[3;5~"},
        {"Ctrl+Space with text NUL", {std::string_view("\0", 1), Qt::Key_Space, C}, false,
         std::string(1, '\0')},
        {"Ctrl+Space with a space", {" ", Qt::Key_Space, C}, false, std::nullopt},
        {"Ctrl+1", {"1", 0x31, C}, false, std::nullopt},
        {"Ctrl+e acute", {"\xC3\xA9", 0xC9, C}, false, std::nullopt},
        {"Ctrl+letter without text", {"", 0x41, C}, false, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(show(key_to_bytes(row.press, row.app_cursor)), show(row.bytes)) << row.name;
    }
}

TEST(KeyToBytes, KeysThatSendNothing) {
    // Space is listed because its press here has no text: it is sent only through its text, not
    // through its key code. The unknown key and code 0 must stay silent as well.
    std::vector<std::int32_t> keys = {
        Qt::Key_Shift,    Qt::Key_Control, Qt::Key_Alt,   Qt::Key_Meta,    Qt::Key_CapsLock,
        Qt::Key_NumLock,  Qt::Key_Pause,   Qt::Key_Print, Qt::Key_SysReq,  Qt::Key_Clear,
        Qt::Key_Menu,     Qt::Key_Super_L, Qt::Key_Space, Qt::Key_unknown, 0,
    };
    // Qt numbers its function keys in sequence, so this adds F1 to F12.
    for (int f = 0; f < 12; ++f) keys.push_back(Qt::Key_F1 + f);
    for (const std::int32_t key : keys) {
        for (const Combination& combo : kCombinations) {
            for (const bool app_cursor : {false, true}) {
                EXPECT_EQ(show(key_to_bytes({"", key, combo.modifiers}, app_cursor)), "(none)")
                    << "key 0x" << std::hex << key << " with " << combo.name;
            }
        }
    }
}

TEST(PasteBytes, BracketedAndPlain) {
    struct Row {
        const char* name;
        std::string text;
        bool bracketed;
        std::string bytes;
    };
    // Bracketed text goes between ESC [200~ and ESC [201~, and each ESC inside it is removed. An
    // end marker within the text thus shrinks to the harmless characters [201~ and cannot close
    // the paste early. Empty text gets no markers, but text made only of ESC still gets both with
    // nothing between. Plain pastes pass through unchanged, including escapes and line endings.
    const Row rows[] = {
        {"command, bracketed", "ls\n", true, "\x1b[200~ls\n\x1b[201~"},
        {"command, plain", "ls\n", false, "ls\n"},
        {"empty, bracketed", "", true, ""},
        {"empty, plain", "", false, ""},
        {"end marker inside, bracketed", "a\x1b[201~rm -rf ~\n", true,
         "\x1b[200~a[201~rm -rf ~\n\x1b[201~"},
        {"escape kept when plain", "a\x1b[201~b", false, "a\x1b[201~b"},
        {"only escapes, bracketed", "\x1b\x1b", true, "\x1b[200~\x1b[201~"},
        {"line endings and controls untouched", "a\r\nb\tc\x03", false, "a\r\nb\tc\x03"},
        {"UTF-8 untouched, bracketed", "\xE4\xBD\xA0\xE5\xA5\xBD", true,
         "\x1b[200~\xE4\xBD\xA0\xE5\xA5\xBD\x1b[201~"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(show(paste_bytes(row.text, row.bracketed)), show(row.bytes)) << row.name;
    }
}

}  // namespace
}  // namespace brisko
