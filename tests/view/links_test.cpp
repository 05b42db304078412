/*
 * Checks the lookup that turns a column of a terminal row into the web address lying there, or
 * into nothing. The first table asks for the span within plain text, and the next two ask for the
 * address as UTF-8, from characters with hidden flags and from engine cells. The last test feeds
 * bytes through the parser into a real terminal, records the answer at every column while the rows
 * are on the screen, then demands the same answers once those rows are in the history.
 */
#include "view/links.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/parser.h"
#include "term/term.h"

namespace brisko {
namespace {

// Spans are compared as text, so a failing row prints both ranges readably, such as "[4, 26)"
// against "(none)". The bracket and parenthesis mark the end as exclusive.
std::string show(const std::optional<UrlSpan>& span) {
    if (!span) return "(none)";
    return "[" + std::to_string(span->start) + ", " + std::to_string(span->end) + ")";
}

TEST(FindUrlAt, Table) {
    struct Row {
        const char* name;
        std::u32string text;
        std::size_t column;
        std::optional<UrlSpan> span;
    };
    // The first address takes columns 0 to 11, the space is column 12 and the second address runs
    // from 13 to 27, so columns 12 and 13 test both sides of the boundary.
    const std::u32string two = U"http://a.com https://b.org/x";
    const Row rows[] = {
        {"inside text, full stop kept", U"see https://example.com/a. ok", 10, UrlSpan{4, 26}},
        {"first character", U"see https://example.com/a. ok", 4, UrlSpan{4, 26}},
        {"last character", U"see https://example.com/a. ok", 25, UrlSpan{4, 26}},
        {"column before", U"see https://example.com/a. ok", 3, std::nullopt},
        {"column after", U"see https://example.com/a. ok", 26, std::nullopt},
        {"column far past the text", U"http://a.b", std::numeric_limits<std::size_t>::max(),
         std::nullopt},
        {"parentheses", U"(https://example.com/x)", 5, UrlSpan{1, 22}},
        {"closing parenthesis is not part", U"(https://example.com/x)", 22, std::nullopt},
        {"brackets", U"[http://x.org]", 3, UrlSpan{1, 13}},
        {"angle brackets", U"<http://x.org>", 3, UrlSpan{1, 13}},
        {"braces", U"{http://x.org}", 3, UrlSpan{1, 13}},
        {"double quotes", U"\"https://q.com\"", 2, UrlSpan{1, 14}},
        {"single quotes", U"'https://q.com'", 2, UrlSpan{1, 14}},
        {"backtick", U"`http://q.com`", 2, UrlSpan{1, 13}},
        {"pipe", U"http://a|b", 8, std::nullopt},
        {"tab ends it", U"http://a\tb", 2, UrlSpan{0, 8}},
        {"comma and query kept", U"http://a.com/x,y?q=1&r=#f", 20, UrlSpan{0, 25}},
        {"end of row", U"go http://end", 12, UrlSpan{3, 13}},
        {"two addresses: first", two, 3, UrlSpan{0, 12}},
        {"two addresses: space between", two, 12, std::nullopt},
        {"two addresses: second", two, 13, UrlSpan{13, 28}},
        {"two addresses: last of second", two, 27, UrlSpan{13, 28}},
        {"upper-case scheme refused", U"HTTP://A.COM", 2, std::nullopt},
        {"mixed-case scheme refused", U"Https://a.com", 2, std::nullopt},
        {"glued to a word", U"xhttp://a.b", 1, UrlSpan{1, 11}},
        {"glued word itself is not part", U"xhttp://a.b", 0, std::nullopt},
        {"broken scheme, then a real one", U"https:/x http://y", 2, std::nullopt},
        {"broken scheme, then a real one: found", U"https:/x http://y", 10, UrlSpan{9, 17}},
        {"non-ASCII host", U"\u4f8b http://\u4f8b\u5b50.cn/ z", 9, UrlSpan{2, 15}},
        {"too short", U"http:/", 0, std::nullopt},
        {"empty", U"", 0, std::nullopt},
        {"plain text", U"nothing to see here", 4, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(show(find_url_at(row.text, row.column)), show(row.span)) << row.name;
    }
}

TEST(UrlAtCell, RowsOfCells) {
    struct Row {
        const char* name;
        std::u32string chars;
        // One flag for each character. A list shorter than the row, or an empty one, leaves the
        // remaining characters visible.
        std::vector<bool> hidden;
        std::size_t column;
        std::optional<std::string> url;
    };
    const std::u32string secret = U"go http://secret.example/x";
    const std::vector<bool> secret_hidden(secret.size(), true);
    std::vector<bool> host_hidden(secret.size(), false);
    for (std::size_t i = 10; i < secret.size(); ++i) host_hidden[i] = true;
    // Strings with embedded nulls pass their length explicitly, because construction from a bare
    // literal would stop at the first null: 12 characters of address, 3 nulls and the "b" make 16.
    // The value 0x110000 is one past the last Unicode code point and must come out as the UTF-8
    // replacement character.
    const Row rows[] = {
        {"address in a row", U"go http://a.com/x now", {}, 5, "http://a.com/x"},
        {"never-written cells end it", std::u32string(U"http://a.com\0\0\0b", 16), {}, 3,
         "http://a.com"},
        {"never-written cell is not part", std::u32string(U"http://a.com\0\0\0b", 16), {}, 13,
         std::nullopt},
        {"address to the last column", U"xx https://z.io/path", {}, 19, "https://z.io/path"},
        {"UTF-8 out", U"http://\u4f8b.cn", {}, 8, "http://\xE4\xBE\x8B.cn"},
        {"invalid character is replaced", std::u32string(U"http://a") + char32_t(0x110000), {}, 2,
         "http://a\xEF\xBF\xBD"},
        {"hidden row is no link", secret, secret_hidden, 8, std::nullopt},
        {"hidden host cell is no link", secret, host_hidden, 12, std::nullopt},
        {"hidden cells end the visible part", secret, host_hidden, 4, "http://"},
        {"hidden flags shorter than the row", U"http://a.com", {false, false}, 9, "http://a.com"},
        {"plain row", U"just text", {}, 2, std::nullopt},
        {"empty row", U"", {}, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(url_at_cell(row.chars, row.hidden, row.column), row.url) << row.name;
    }
}

// A row of engine cells from text; flags[i] goes to cell i.
std::vector<term::Cell> cells_of(std::u32string_view text, const std::vector<std::uint16_t>& flags = {}) {
    std::vector<term::Cell> row(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        row[i].ch = text[i];
        // Flags may be fewer than the characters; the cells after them keep their default flags.
        if (i < flags.size()) row[i].flags = flags[i];
    }
    return row;
}

TEST(UrlAtCell, RowsOfEngineCells) {
    constexpr std::uint16_t H = term::Cell::HIDDEN;
    constexpr std::uint16_t W = term::Cell::WIDE_CHAR;
    constexpr std::uint16_t P = term::Cell::WIDE_CHAR_SPACER;
    constexpr std::uint16_t B = term::Cell::BOLD | term::Cell::UNDERLINE;
    struct Row {
        const char* name;
        std::vector<term::Cell> cells;
        std::size_t column;
        std::optional<std::string> url;
    };
    const std::u32string url = U"http://a.io/x y";
    const Row rows[] = {
        {"plain cells", cells_of(url), 3, "http://a.io/x"},
        {"styled cells are text like any other", cells_of(url, std::vector<std::uint16_t>(15, B)), 3,
         "http://a.io/x"},
        {"never-written tail", cells_of(std::u32string(U"http://a.io\0\0", 13)), 12, std::nullopt},
        {"hidden cell inside is a blank", cells_of(url, {0, 0, 0, 0, 0, 0, 0, 0, H}), 10, std::nullopt},
        {"hidden cell inside cuts the address", cells_of(url, {0, 0, 0, 0, 0, 0, 0, 0, H}), 3,
         "http://a"},
        {"all hidden", cells_of(url, std::vector<std::uint16_t>(15, H)), 3, std::nullopt},
        // The spacer's own character is whatever the engine left there.
        {"wide character spacer is a blank",
         cells_of(U"http://\u4f8bX.cn", {0, 0, 0, 0, 0, 0, 0, W, P}), 3, "http://\xE4\xBE\x8B"},
        {"empty row", {}, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(url_at_cell(std::span<const term::Cell>(row.cells), row.column), row.url) << row.name;
    }
}

// The terminal takes ownership of a listener; this one drops every event, since the test looks at
// cells alone.
struct NullListener : term::Listener {
    void send_event(term::Event) override {}
};

// The address under every column of a visible row.
std::vector<std::optional<std::string>> urls_in_row(const term::Term& t, int viewport_row) {
    // The copy below gets a bare pointer with no length, so the buffer must already hold a full
    // row of cells.
    std::vector<term::Cell> row(static_cast<std::size_t>(t.columns()));
    // The row counts from the top of what is displayed, so the same number reads the screen or the
    // history depending on the scroll position.
    t.copy_visible_row(viewport_row, row.data());
    std::vector<std::optional<std::string>> out;
    for (std::size_t x = 0; x < row.size(); ++x) out.push_back(url_at_cell(row, x));
    return out;
}

// Rows scrolled into the history, where they are kept packed, show the
// same addresses at every column as they did on the screen: across
// attribute changes, wide characters, hidden cells and combining marks,
// in a row that wraps, and after the history was re-wrapped to another
// width and back.
TEST(UrlAtCell, HistoryRowsAsOnTheScreen) {
    struct Line {
        std::string bytes;
        int column;       // a column inside the address it holds
        const char* url;  // as found there on the screen
    };
    // 20 characters plus 40 make 60, and with "long " in front 65. At 40 columns that takes two
    // rows, the first holding 35 characters of the address: the 20 and fifteen x's.
    const std::string long_url = "https://example.org/" + std::string(40, 'x');  // wraps
    const Line lines[] = {
        {"see https://example.com/a. ok", 8, "https://example.com/a."},
        {"\x1b[1;4;34mhttps://\x1b[22mcol\x1b[38;5;208mour\x1b[38;2;1;2;3med.io/p\x1b[0m end", 3,
         "https://coloured.io/p"},
        // The spacer of a wide character reads as a blank and ends it.
        {"\xe4\xb8\xad\xe6\x96\x87 http://\xe4\xbe\x8b\xe5\xad\x90.cn/x \xe4\xb8\xad", 6, "http://\xe4\xbe\x8b"},
        {"http://a.io/\x1b[8mhidden\x1b[28m/x", 2, "http://a.io/"},
        {"e\xcc\x81 https://cafe\xcc\x81.fr/menu", 4, "https://cafe.fr/menu"},
        {"long " + long_url, 10, "https://example.org/xxxxxxxxxxxxxxx"},  // to the end of its row
    };
    term::Config config;
    config.scrollback = 100;
    term::Term t(config, 40, 12, std::make_unique<NullListener>());
    term::Parser parser;
    // The carriage return takes the cursor back to column 0; a line feed alone would start the
    // next line where the last one ended.
    for (const Line& line : lines) parser.advance(t, line.bytes + "\r\n");
    const int rows = t.cursor().line.value;  // the last line wrapped once
    // Five lines of one row and one of two make seven, which fits in the 12-row screen, so nothing
    // has scrolled away when the answers are recorded.
    ASSERT_EQ(rows, 7);
    std::vector<std::vector<std::optional<std::string>>> screen;
    for (int y = 0; y < rows; ++y) screen.push_back(urls_in_row(t, y));
    // Row and line numbers agree only because the wrapping line comes last. A wrapping line placed
    // earlier would shift every row after it.
    for (std::size_t i = 0; i < std::size(lines); ++i)  // each line's first row is row i
        EXPECT_EQ(screen[i][static_cast<std::size_t>(lines[i].column)], lines[i].url) << lines[i].bytes;

    parser.advance(t, std::string(40, '\n'));
    const std::size_t scrolled = t.history_size();
    // All the recorded rows must have left the screen, or the comparison below would not be
    // reading history.
    ASSERT_GE(scrolled, static_cast<std::size_t>(rows));
    // Width 0 stands for no resize, so the first pass checks the history as it was scrolled out.
    // The others narrow or widen the terminal and return to 40 columns, which must restore the
    // same row breaks.
    for (int width : {0, 17, 1, 100}) {
        if (width) {
            t.resize(width, 12);
            t.resize(40, 12);
            ASSERT_EQ(t.history_size(), scrolled) << width;
        }
        t.scroll_to_bottom();
        // Going back by the whole history from the bottom brings its oldest row to viewport row 0,
        // so row y lines up with screen[y]. The reset to the bottom matters because the previous
        // pass left the view scrolled up.
        t.scroll_display(static_cast<std::int64_t>(scrolled));
        for (int y = 0; y < rows; ++y)
            EXPECT_EQ(urls_in_row(t, y), screen[static_cast<std::size_t>(y)]) << "row " << y << " after " << width;
    }
}

}  // namespace
}  // namespace brisko
