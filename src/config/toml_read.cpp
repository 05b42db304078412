/*
 * Turns toml++ nodes and syntax errors into single message texts and wraps the document parse so
 * that a syntax error comes back as a string, not as an exception. Node descriptions feed
 * invalid_type_reason, while parse errors and nodes share position_text for their prefix. String
 * values and parser descriptions go through escape_text before they enter a message. No state is
 * kept between calls.
 */
#include "config/toml_read.h"

#include <charconv>
#include <sstream>

namespace brisko::tomlread {
namespace {

std::string position_text(const toml::source_position& pos) {
    if (!pos) return {};
    return "line " + std::to_string(pos.line) + ", column " + std::to_string(pos.column) + ": ";
}

std::string float_text(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc{}) return "?";
    // to_chars writes no terminator, so its end pointer bounds the text. The set below holds 'n'
    // to keep "inf" and "nan" from gaining ".0"; "1e+30" is spared by its 'e'.
    std::string s(buf, end);
    // Show 12.0 as 12.0, not as an integer.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Control characters (C0, DEL, C1) as \u{..}, so that a hostile file cannot
// send escape sequences to the terminal that shows the message. In quoted
// form also '"', '\' and the common escapes.
std::string escape_text(std::string_view text, bool quoted) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto code = [](unsigned c) {
        std::string esc = "\\u{";
        if (c >= 0x10) esc += digits[c >> 4];
        esc += digits[c & 0xf];
        return esc + "}";
    };
    std::string out = quoted ? "\"" : "";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        // UTF-8 encodes C1 as 0xc2 followed by the code itself, so U+009B is c2 9b and the second
        // byte can be printed directly. At the end of the text next is 0, which makes a lone 0xc2
        // an ordinary byte.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (quoted && ch == '"') out += "\\\"";
        else if (quoted && ch == '\\') out += "\\\\";
        else if (quoted && ch == '\n') out += "\\n";
        else if (quoted && ch == '\t') out += "\\t";
        else if (quoted && ch == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7f) out += code(c);
        else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) out += code(next), ++i;
        else out += ch;
    }
    return quoted ? out + "\"" : out;
}

}  // namespace

std::string describe_value(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::integer:
            return "integer `" + std::to_string(node.ref<std::int64_t>()) + "`";
        case toml::node_type::floating_point:
            return "floating point `" + float_text(node.ref<double>()) + "`";
        case toml::node_type::boolean:
            return std::string("boolean `") + (node.ref<bool>() ? "true" : "false") + "`";
        case toml::node_type::string:
            return "string " + escape_text(node.ref<std::string>(), true);
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time:
            return "date-time";
        case toml::node_type::array:
            return "sequence";
        case toml::node_type::table:
            return "map";
        case toml::node_type::none:
            break;
    }
    return "nothing";
}

std::string invalid_type_reason(const toml::node& node, std::string_view expected) {
    return "invalid type: " + describe_value(node) + ", expected " + std::string(expected);
}

std::string position_prefix(const toml::node& node) { return position_text(node.source().begin); }

std::variant<toml::table, std::string> parse_document(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& err) {
        std::string description(err.description());
        // toml++ words it "... cannot redefine existing integer 'x'" and the like.
        if (description.find("cannot redefine existing") != std::string::npos) description = "duplicate key";
        // Unquoted, because this is a sentence and its own quotes should stay readable.
        return position_text(err.source().begin) + escape_text(description, false);
    }
}

}  // namespace brisko::tomlread
