#pragma once
// How deeply a TOML text nests, found before the TOML reader sees it: the
// reader recurses once per level of tables and arrays, so a file with one
// dotted key or table header thousands of levels deep overflows the stack.
//
// A level is a key segment (a.b.c = 1 nests three deep, "a.b" = 1 one), a
// table header's segments ([a.b] then c = 1: three), the array of an array
// of tables ([[a.b]] then c = 1: four) and each array or inline table value
// (a = [[1]]: three; a = { b.c = 1 }: three). A header that runs through an
// earlier array of tables ([[a]] then [a.b]) is counted as written, so the
// tree the reader builds is at most twice as deep as the count.

#include <cstddef>
#include <optional>
#include <string_view>

namespace brisko {

// Deeper than any real configuration, theme or state file nests.
inline constexpr std::size_t kMaxTomlDepth = 128;

// The byte offset at which the text first nests deeper than `limit`, or none.
// Text that is not TOML is scanned as far as it reads like TOML; its errors
// are the reader's to report.
std::optional<std::size_t> find_toml_nesting_past(std::string_view text, std::size_t limit = kMaxTomlDepth);

}  // namespace brisko
