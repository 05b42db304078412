/*
 * Turns TOML text into a toml::table or an error text, and words the type errors for callers that
 * read values from such a table. parse_document measures the nesting first and hands the text to
 * toml++ only when the depth is within the limit. Both of its failures and position_prefix take
 * their place from position_text, so positions read the same whichever check refused the text.
 */
#include "config/toml_read.h"

#include <charconv>
#include <sstream>

#include "config/text.h"
#include "config/toml_depth.h"

namespace brisko::tomlread {
namespace {

std::string position_text(const toml::source_position& pos) {
    if (!pos) return {};
    return "line " + std::to_string(pos.line) + ", column " + std::to_string(pos.column) + ": ";
}

// The reader's way of naming a place: lines and columns from 1, a column
// counting characters.
std::string offset_position_text(std::string_view text, std::size_t offset) {
    toml::source_index line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xc0) != 0x80) {
            ++column;
        }
    }
    return position_text(toml::source_position{line, column});
}

// to_chars gives the shortest digits that read back as the same double, so 12.0 arrives as "12"
// and needs the suffix. 0.5, 1e+100, inf and nan already hold one of the searched characters and
// stay as they are.
std::string float_text(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc{}) return "?";
    std::string s(buf, end);
    // Show 12.0 as 12.0, not as an integer.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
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
            return "string " + escape_control_chars(node.ref<std::string>(), true);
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
    // Refused before the reader sees it: the reader would recurse once per
    // level and overflow the stack.
    if (const auto past = find_toml_nesting_past(text)) {
        return offset_position_text(text, *past) + "nested more than " + std::to_string(kMaxTomlDepth) +
               " levels deep";
    }
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& err) {
        std::string description(err.description());
        // toml++ words it "... cannot redefine existing integer 'x'" and the like.
        if (description.find("cannot redefine existing") != std::string::npos) description = "duplicate key";
        // The description can quote characters from the file, so it is escaped before it reaches a
        // message.
        return position_text(err.source().begin) + escape_control_chars(description, false);
    }
}

}  // namespace brisko::tomlread
