/*
 * Tests the depth check that runs ahead of the TOML reader. find_toml_nesting_past scans raw text
 * and returns the byte offset where nesting first exceeds a limit, or nothing; parse_document
 * returns a table, or an error string when the text is refused. One test pins the depth counted
 * for each kind of syntax, the other the offset and message for very deep input.
 */
#include "config/toml_depth.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "config/toml_read.h"

namespace brisko {
namespace {

// Reserves the full size up front, since callers ask for tens of thousands of copies.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Each text is TOML the reader takes, and nests exactly `depth` levels: it
// passes a limit of depth and not one of depth - 1.
TEST(TomlDepth, CountsKeysHeadersArraysAndInlineTables) {
    const struct {
        const char* text;
        // Each part of a dotted key is a level, a header's levels carry over to the keys below it,
        // and [[ ]] adds one for the array: "[[a.b]]" then "c = 1" is 2 + 1 + 1 = 4. An array adds
        // a level for its contents, so "a = [1, [2, [3]]]" is 4 but "a = []" stays at 1. Braces
        // add nothing beyond the keys inside them.
        std::size_t depth;
    } rows[] = {
        {"a = 1", 1},
        {"a.b.c = 1", 3},
        {"a . b\t.c = 1", 3},
        {"\"a.b.c\" = 1", 1},
        {"'a.b' . \"c.d\" = 1", 2},
        {"\"a\\\".b\" = 1", 1},
        {"[a.b.c]", 3},
        {"[ a . \"b.c]\" ]\nd = 1", 3},
        {"[a.b]\nc.d = 1", 4},
        {"[[a.b]]", 3},
        {"[[a.b]]\nc = 1", 4},
        {"[[ 'a.b' ]]\nc = 1", 3},
        {"[a.b.c]\n[d]\ne = 1", 3},
        {"a.b = 1\n[c]\nd.e.f = 1", 4},
        {"a = [1, [2, [3]]]", 4},
        {"a = []", 1},
        {"a = {}", 1},
        {"a = { b.c = 1 }", 3},
        {"a = { b = { c = 1 } }", 3},
        {"a = { 'b.c' = { \"d.e\" = 1 } }", 3},
        {"a = [{ b = [{ c = 1 }] }]", 5},
        {"[x]\na = [\n  # [p.q.r]\n  1, # {p.q}\n  [2],\n]", 4},
        {"s = \"[a.b.c] {x.y} # \\\" ]\"", 1},
        {"s = 'a.b.c = { [ '", 1},
        {"s = \"\"\"\n[a.b.c.d]\nx.y.z = 1\n\"\"\"", 1},
        {"s = '''\n[a.b.c.d]\n'''", 1},
        {"s = \"\"\"x\"\"\"\"\"\n[a.b]", 2},
        {"s = '''x'''''\n[a.b]", 2},
        {"s = \"\"\"a\\\"\"\"b\"\"\"\n[c.d]", 2},
        {"s = \"\"\"\"\"\"\nt.u = 1", 2},
        {"# [a.b.c.d]\na = 1 # x.y.z = {", 1},
        {"t = 1979-05-27 07:32:00.999\nf = 3.14\nv = [1.5, 2.5]", 2},
        {"\xef\xbb\xbf[a.b]", 2},
        {"[a]\r\nb.c = 1\r\n", 3},
    };
    for (const auto& row : rows) {
        const auto parsed = tomlread::parse_document(row.text);
        EXPECT_TRUE(std::holds_alternative<toml::table>(parsed))
            << row.text << ": " << (std::holds_alternative<std::string>(parsed) ? std::get<std::string>(parsed) : "");
        EXPECT_EQ(find_toml_nesting_past(row.text, row.depth), std::nullopt) << row.text;
        // Depths start at 1, so the subtraction cannot wrap; a limit of 0 refuses even a single
        // key.
        EXPECT_NE(find_toml_nesting_past(row.text, row.depth - 1), std::nullopt) << row.text;
    }
}

// Files thousands of levels deep, of the size that overflowed the reader's
// stack, are refused where they pass the limit; the reader never sees them.
TEST(TomlDepth, RefusesDeepFilesBeforeTheReader) {
    constexpr std::size_t kDeep = 50000;
    // One more closing brace than kDeep, for the table opened by x.
    const std::string brace_keys = "x = { " + repeat("a = { ", kDeep) + "b = 1" + repeat(" }", kDeep + 1);
    const std::string header = "[" + repeat("a.", 100) + "b]\n";  // 101 levels
    const struct {
        std::string name;
        std::string text;
        // For the header row, "x = 1\n" takes 6 bytes and the header 204. Its 101 levels leave 27
        // of 128 for the key, so the offset is 6 + 204 + 2 * 27 = 264.
        std::size_t offset;  // where the first level past the limit starts
    } rows[] = {
        {"dotted key", repeat("a.", kDeep) + "b = 1\n", 2 * kMaxTomlDepth},
        {"quoted dotted key", repeat("\"a\".", kDeep) + "b = 1\n", 4 * kMaxTomlDepth},
        {"table header", "[" + repeat("a.", kDeep) + "b]\n", 1 + 2 * kMaxTomlDepth},
        {"array of tables", "[[" + repeat("a.", kDeep) + "b]]\n", 2 + 2 * kMaxTomlDepth},
        {"header then key", "x = 1\n" + header + repeat("c.", 100) + "d = 1\n",
         6 + header.size() + 2 * (kMaxTomlDepth - 101)},
        {"key in an inline table", "x = { " + repeat("a.", kDeep) + "b = 1 }\n", 6 + 2 * (kMaxTomlDepth - 1)},
        {"inline tables", brace_keys, 6 + 6 * (kMaxTomlDepth - 1)},
        {"arrays", "x = " + repeat("[", kDeep) + repeat("]", kDeep), 4 + kMaxTomlDepth},
        {"tables in arrays", "x = " + repeat("[{a=", kDeep) + "1" + repeat("}]", kDeep),
         6 + 4 * (kMaxTomlDepth / 2 - 1)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(find_toml_nesting_past(row.text), row.offset) << row.name;
        const auto parsed = tomlread::parse_document(row.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << row.name;
        // Only the ending is compared, because the message opens with a position that differs from
        // row to row.
        EXPECT_TRUE(std::get<std::string>(parsed).ends_with("nested more than 128 levels deep"))
            << row.name << ": " << std::get<std::string>(parsed);
    }
    // Right at the limit the reader gets the file.
    const std::string at_limit = repeat("a.", kMaxTomlDepth - 1) + "b = 1\n";
    EXPECT_TRUE(std::holds_alternative<toml::table>(tomlread::parse_document(at_limit)));
    // Depth starts afresh for each top-level key, so the full-depth second line does not count
    // against the third. There, 128 pieces of two bytes precede the first level too many, which
    // puts it at column 257, counted from 1.
    EXPECT_EQ(std::get<std::string>(tomlread::parse_document("\n" + at_limit + repeat("a.", kMaxTomlDepth) + "b = 1")),
              "line 3, column " + std::to_string(2 * kMaxTomlDepth + 1) + ": nested more than 128 levels deep");
}

}  // namespace
}  // namespace brisko
