#pragma once
// Shared pieces of our own reading of parsed TOML: value descriptions for the
// "invalid type" reasons, positions, and the document parse itself. Only the
// config library's sources include this (it pulls in toml++).

#include <string>
#include <string_view>
#include <variant>

#include <toml++/toml.h>

namespace brisko::tomlread {

// "integer `5`", "string \"x\"", "sequence", "map", ...
std::string describe_value(const toml::node& node);

// "invalid type: <description>, expected <expected>", without the position.
std::string invalid_type_reason(const toml::node& node, std::string_view expected);

// "line 3, column 7: " for messages, empty when the node has no position.
std::string position_prefix(const toml::node& node);

// A parsed document, or the syntax error text (with a "cannot redefine"
// error reported as "duplicate key").
std::variant<toml::table, std::string> parse_document(std::string_view text);

}  // namespace brisko::tomlread
