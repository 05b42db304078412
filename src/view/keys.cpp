/*
 * Turns key presses into shell bytes and matches them against configured bindings. On the binding
 * side, find_key_binding parses the texts of each binding in turn and compares the resulting key
 * code and mask with the pressed key. On the shell side, key_to_bytes tries Ctrl characters, then
 * a table of special keys, then the platform's text, and the first that applies wins. Nothing here
 * keeps state between calls, so the binding texts are parsed again for each lookup.
 */
#include "view/keys.h"

#include <array>
#include <cstddef>

namespace brisko {
namespace {

constexpr char kEsc = '\x1b';

// Decodes text that holds exactly one Unicode scalar value in UTF-8.
// Overlong forms, surrogates and anything past U+10FFFF are refused.
std::optional<char32_t> decode_single_scalar(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The lead byte fixes the length, the payload bits it carries and the smallest value that
    // length may encode. ASCII leaves minimum at 0, as a single byte cannot be overlong.
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // The exact length test also turns away longer ASCII words: "up" starts with a one-byte lead
    // but holds two bytes, so parse_binding_key goes on to the key names.
    if (text.size() != length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six low bits: C3 A9 starts as 0x03 and becomes 0x03 << 6 |
        // 0x29 = 0xE9.
        value = (value << 6) | (byte & 0x3F);
    }
    // The bytes C0 80 decode to 0, which is below the two-byte minimum of 0x80 and therefore
    // refused.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return value;
}

// Folds ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// The result is a view into text and lives no longer than it does. Text made only of blanks gives
// an empty view.
std::string_view trim_spaces(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

struct KeyName {
    std::string_view name;
    std::int32_t key;
};

// Names a binding may use for keys that have no single character. Function
// keys and "space" are deliberately absent: such bindings never match.
constexpr std::array<KeyName, 17> kKeyNames{{
    {"up", Qt::Key_Up},
    {"down", Qt::Key_Down},
    {"left", Qt::Key_Left},
    {"right", Qt::Key_Right},
    {"home", Qt::Key_Home},
    {"end", Qt::Key_End},
    {"pageup", Qt::Key_PageUp},
    {"pagedown", Qt::Key_PageDown},
    {"insert", Qt::Key_Insert},
    {"delete", Qt::Key_Delete},
    {"backspace", Qt::Key_Backspace},
    {"tab", Qt::Key_Tab},
    {"backtab", Qt::Key_Backtab},
    {"enter", Qt::Key_Return},
    {"return", Qt::Key_Return},
    {"esc", Qt::Key_Escape},
    {"escape", Qt::Key_Escape},
}};

enum class KeyForm {
    Fixed,      // the same bytes whatever the modifiers
    AltFixed,   // the same bytes, ESC first when Alt is held
    Backspace,  // DEL, BS with Ctrl, ESC DEL with Alt
    Tilde,      // "\e[{n}~", "\e[{n};{mod}~" with modifiers
    Cursor,     // "\e[{x}" / "\eO{x}", "\e[1;{mod}{x}" with modifiers
};

struct KeyRow {
    std::int32_t key;
    KeyForm form;
    std::string_view bytes;  // Fixed/AltFixed: the bytes; Cursor: the plain sequence
    char final;              // Tilde: the number; Cursor: the final letter
};

// Keys with a fixed encoding. They are looked up before the key's text,
// since the platform's text for some of them is not what the shell expects
// (on X, Qt reports 0x7F as the text of Delete).
constexpr std::array<KeyRow, 16> kKeyRows{{
    {Qt::Key_Escape, KeyForm::AltFixed, "\x1b", 0},
    {Qt::Key_Tab, KeyForm::AltFixed, "\t", 0},
    {Qt::Key_Backtab, KeyForm::Fixed, "\x1b[Z", 0},
    {Qt::Key_Backspace, KeyForm::Backspace, {}, 0},
    {Qt::Key_Return, KeyForm::AltFixed, "\r", 0},
    {Qt::Key_Enter, KeyForm::AltFixed, "\r", 0},
    {Qt::Key_Insert, KeyForm::Tilde, {}, '2'},
    {Qt::Key_Delete, KeyForm::Tilde, {}, '3'},
    {Qt::Key_Home, KeyForm::Cursor, "\x1b[H", 'H'},
    {Qt::Key_End, KeyForm::Cursor, "\x1b[F", 'F'},
    {Qt::Key_Left, KeyForm::Cursor, "\x1b[D", 'D'},
    {Qt::Key_Up, KeyForm::Cursor, "\x1b[A", 'A'},
    {Qt::Key_Right, KeyForm::Cursor, "\x1b[C", 'C'},
    {Qt::Key_Down, KeyForm::Cursor, "\x1b[B", 'B'},
    {Qt::Key_PageUp, KeyForm::Tilde, {}, '5'},
    {Qt::Key_PageDown, KeyForm::Tilde, {}, '6'},
}};

// Returns a pointer into the constant table, or null when the key has no fixed encoding and its
// text decides.
const KeyRow* find_key_row(std::int32_t key) {
    for (const KeyRow& row : kKeyRows) {
        if (row.key == key) return &row;
    }
    return nullptr;
}

// Each form treats modifiers in its own way: some put ESC in front for Alt, others write the
// number from modifier_number into the sequence.
std::string encode_key_row(const KeyRow& row, std::uint32_t modifiers, bool app_cursor) {
    const int mod = modifier_number(modifiers);
    const bool alt = (modifiers & kAltMask) != 0;
    switch (row.form) {
        case KeyForm::Fixed:
            return std::string(row.bytes);
        case KeyForm::AltFixed:
            return alt ? std::string(1, kEsc) + std::string(row.bytes) : std::string(row.bytes);
        case KeyForm::Backspace:
            // Ctrl is tested before Alt, so Ctrl+Alt+Backspace sends the single byte 0x08 with no
            // ESC.
            if (modifiers & kCtrlMask) return "\x08";
            if (alt) return "\x1b\x7f";
            return "\x7f";
        case KeyForm::Tilde: {
            std::string out = "\x1b[";
            out += row.final;
            // The parameter is left out when no modifier is held: Delete gives "\e[3~", while
            // Ctrl+Delete has mod 5 and gives "\e[3;5~".
            if (mod != 1) out += ";" + std::to_string(mod);
            out += '~';
            return out;
        }
        case KeyForm::Cursor:
            // DECCKM changes only the unmodified cursor keys (SS3 form).
            if (app_cursor && mod == 1) return std::string("\x1bO") + row.final;
            // With a modifier the CSI form is used even in application mode: Shift+Up gives
            // "\e[1;2A".
            return format_cursor_key(mod, row.bytes, row.final);
    }
    return {};
}

}  // namespace

std::optional<std::int32_t> parse_binding_key(std::string_view key_text) {
    if (key_text.empty()) return std::nullopt;
    if (const auto scalar = decode_single_scalar(key_text)) {
        char32_t cp = *scalar;
        // Qt's letter key codes are the upper-case code points, so a binding for "c" has to become
        // 0x43 to equal the pressed key.
        if (cp >= U'a' && cp <= U'z') cp = cp - U'a' + U'A';
        return static_cast<std::int32_t>(cp);
    }
    const std::string lowered = ascii_lower(key_text);
    for (const KeyName& entry : kKeyNames) {
        if (entry.name == lowered) return entry.key;
    }
    return std::nullopt;
}

std::uint32_t parse_binding_mods(std::string_view mods_text) {
    std::uint32_t mask = 0;
    while (true) {
        const auto plus = mods_text.find('+');
        // When no plus is left, the count is npos and substr takes the whole rest, so the last
        // part goes through the same path. "Ctrl + Shift" sets both bits, as blanks and case are
        // dropped here.
        const std::string part = ascii_lower(trim_spaces(mods_text.substr(0, plus)));
        if (part == "shift") {
            mask |= kShiftMask;
        } else if (part == "ctrl" || part == "control") {
            mask |= kCtrlMask;
        } else if (part == "alt") {
            mask |= kAltMask;
        }
        if (plus == std::string_view::npos) break;
        mods_text.remove_prefix(plus + 1);
    }
    return mask;
}

bool binding_matches(std::string_view key_text, std::string_view mods_text, std::int32_t key,
                     std::uint32_t modifiers) {
    const auto bound = parse_binding_key(key_text);
    // The masks must be equal, not just overlap: a binding for Ctrl+C does not match while Shift
    // is also held. A key text that does not parse never matches.
    return bound && *bound == key && parse_binding_mods(mods_text) == (modifiers & kBindingModifierMask);
}

std::optional<std::int32_t> parse_binding_key(const KeyBinding& binding) {
    return parse_binding_key(binding.key);
}

std::uint32_t parse_binding_mods(const KeyBinding& binding) { return parse_binding_mods(binding.mods); }

std::optional<Action> find_key_binding(const std::vector<KeyBinding>& bindings, std::int32_t key,
                                       std::uint32_t modifiers) {
    for (const KeyBinding& binding : bindings) {
        if (binding_matches(binding.key, binding.mods, key, modifiers)) return binding.action;
    }
    return std::nullopt;
}

int modifier_number(std::uint32_t modifiers) {
    // The weights keep each combination distinct: Ctrl+Shift gives 1 + 1 + 4 = 6.
    return 1 + ((modifiers & kShiftMask) ? 1 : 0) + ((modifiers & kAltMask) ? 2 : 0) +
           ((modifiers & kCtrlMask) ? 4 : 0);
}

std::string format_cursor_key(int mod, std::string_view base, char letter) {
    if (mod == 1) return std::string(base);
    return "\x1b[1;" + std::to_string(mod) + letter;
}

// The order of the three stages matters, because a key can have both a table row and a text. A
// result of none means that no stage had bytes for the key.
std::optional<std::string> key_to_bytes(const KeyPress& press, bool app_cursor) {
    const bool ctrl = (press.modifiers & kCtrlMask) != 0;
    const bool alt = (press.modifiers & kAltMask) != 0;

    // Ctrl with a text: the control character itself, whatever the key is.
    if (ctrl && !press.text.empty()) {
        const auto c = static_cast<unsigned char>(press.text[0]);
        // The platform has already made the control character, so it is sent as it stands, with
        // ESC first for Alt.
        if (c < 0x20) {
            std::string out;
            if (alt) out += kEsc;
            out += static_cast<char>(c);
            return out;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            // Keeping the low five bits maps a letter of either case to its control character: 'c'
            // is 0x63 and gives 0x03.
            return std::string(1, static_cast<char>(c & 0x1F));
        }
    }

    // Ctrl with a text that is neither a control character nor a letter also gets here, so
    // Ctrl+Backspace reported as 0x7F still takes its bytes from the table.
    if (const KeyRow* row = find_key_row(press.key)) {
        return encode_key_row(*row, press.modifiers, app_cursor);
    }

    // With Ctrl held, text that the first stage did not convert is dropped, so Ctrl+1 with the
    // text "1" sends nothing.
    if (!ctrl && !press.text.empty()) {
        std::string out;
        if (alt) out += kEsc;
        out += press.text;
        return out;
    }
    return std::nullopt;
}

std::string paste_bytes(std::string_view text, bool bracketed) {
    // Tested before the framing, so an empty paste does not send a bare pair of markers in
    // bracketed mode.
    if (text.empty()) return {};
    if (!bracketed) return std::string(text);
    std::string out = "\x1b[200~";
    // The 12 extra bytes are the two markers of six bytes each.
    out.reserve(text.size() + 12);
    for (char c : text) {
        // Only the ESC byte goes and the rest of a sequence stays as text: a pasted "\e[201~"
        // arrives as "[201~".
        if (c != kEsc) out += c;
    }
    out += "\x1b[201~";
    return out;
}

}  // namespace brisko
