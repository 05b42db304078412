// Reproducers found by fuzzing, replayed with the steps that led to them.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "term_fixture.h"

using term_test::Screen;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A row that closed a wrapped line and trimmed its trailing blanks made
// the line shorter; the history's row count underflowed and a later copy
// read past the line's cells.
TEST(TermRegressions, CopyVisibleAfterResize) {
    const std::string bytes = read_file(std::string(BRISKO_RECORDINGS_DIR) + "/../regressions/fuzz-copy-visible-after-resize.bin");
    ASSERT_FALSE(bytes.empty());
    term::Config config;
    config.scrollback = 200;
    Screen s(120, 40, config);
    for (std::size_t at = 0; at < bytes.size(); at += 64) {
        s.feed(std::string_view(bytes).substr(at, 64));
        std::size_t done = std::min(at + 64, bytes.size());
        if (done == 128) s.term->scroll_display(40);
        if (done == 256) {
            EXPECT_FALSE(s.term->selection_exists());
        }
        if (done == 384) s.term->resize(3, 19);
        if (done == 512) s.term->scroll_to_bottom();
        if (done == 640) s.term->selection_clear();
    }
    s.term->scroll_display(11);
    std::vector<term::Cell> cells;
    s.term->copy_visible(cells);
    EXPECT_EQ(cells.size(), 3u * 19u);
}

// A scroll inside left and right margins cut a wide character in two and
// left half of it behind.
TEST(TermRegressions, MarginScrollSplitsWide) {
    const std::string bytes = read_file(std::string(BRISKO_RECORDINGS_DIR) + "/../regressions/fuzz-margin-scroll-splits-wide.bin");
    ASSERT_FALSE(bytes.empty());
    Screen s(12, 1);
    s.feed(bytes);
    std::vector<term::Cell> cells;
    s.term->copy_visible(cells);
    for (int x = 0; x < 12; ++x) {
        if (cells[x].flags & term::Cell::WIDE_CHAR) {
            ASSERT_LT(x + 1, 12);
            EXPECT_TRUE(cells[x + 1].flags & term::Cell::WIDE_CHAR_SPACER) << x;
        }
    }
}

// An OSC 4 colour index of many digits overflowed while it was read.
TEST(TermRegressions, Osc4IndexOverflow) {
    const std::string bytes = read_file(std::string(BRISKO_RECORDINGS_DIR) + "/../regressions/fuzz-osc4-index-overflow.bin");
    ASSERT_FALSE(bytes.empty());
    Screen s(80, 24);
    s.feed(bytes);
    for (const auto& e : s.events) EXPECT_NE(e.kind, term::EventKind::ColorRequest);
}

namespace {

// Every wide character in the history and on the screen is followed by its
// spacer, and every spacer follows one.
void expect_whole_wide_characters(const Screen& s, const std::string& context) {
    const term::Term& t = *s.term;
    std::vector<term::Cell> row(static_cast<std::size_t>(t.columns()));
    const auto history = static_cast<std::int64_t>(t.history_size());
    Screen& view = const_cast<Screen&>(s);
    for (std::int64_t line = -history; line < t.screen_lines(); ++line) {
        view.term->scroll_to_bottom();
        if (line < 0) view.term->scroll_display(-line);
        view.term->copy_visible_row(line < 0 ? 0 : static_cast<int>(line), row.data());
        for (int x = 0; x < t.columns(); ++x) {
            const std::uint16_t f = row[x].flags;
            if ((f & term::Cell::WIDE_CHAR) && t.columns() > 1) {
                EXPECT_TRUE(x + 1 < t.columns() && (row[x + 1].flags & term::Cell::WIDE_CHAR_SPACER))
                    << context << ": line " << line << " column " << x;
            }
            if (f & term::Cell::WIDE_CHAR_SPACER) {
                EXPECT_TRUE(x > 0 && (row[x - 1].flags & term::Cell::WIDE_CHAR))
                    << context << ": line " << line << " column " << x;
            }
        }
    }
    view.term->scroll_to_bottom();
}

}  // namespace

// At one column a wide character and its spacer sit on two rows. An edit of
// one of those rows, or a row between them going away, left the other half
// alone, and the next resize joined a wide character to the text after it
// with no spacer, so painting drew it over its neighbour. Joined again, a
// lone half is a blank, and a wide character that ends its line gets its
// spacer back.
TEST(TermRegressions, WideCharacterSplitAtOneColumn) {
    struct Step {
        const char* bytes;  // fed first
        int cols, rows;     // then the resize, 0 for none
    };
    struct Case {
        const char* name;
        int cols, rows;
        std::vector<Step> steps;
        const char* text;  // the lines at the end, history first
    } cases[] = {
        {"spacer's row erased, then text", 5, 1, {{"bab\xe4\xb8\xad", 1, 4}, {"\x1b[K" "ab", 9, 1}}, "bab ab"},
        // The row that continued the character's row is gone: the line ends
        // with the character, which gets its spacer back.
        {"spacer's row deleted", 6, 3, {{"a\xe4\xb8\xad" "b", 1, 6}, {"\x1b[3H\x1b[M", 6, 3}},
         "a\xe4\xb8\xad|b"},
        {"character's row erased", 6, 3, {{"a\xe4\xb8\xad" "b", 1, 6}, {"\x1b[2H\x1b[K", 6, 3}}, "a  b"},
        {"spacer's row cut off below the cursor", 10, 1, {{"x\xe8\xaa\x9e" "y\x1b[2G", 1, 1}, {"", 10, 1}},
         "x\xe8\xaa\x9e"},
        {"spacer's row in the history, character's row erased", 4, 1,
         {{"a\xe4\xb8\xad", 1, 2}, {"\x1b[1;1H\x1b[K", 8, 2}}, "a"},
    };
    for (const auto& c : cases) {
        Screen s(c.cols, c.rows, term_test::with_scrollback(100));
        for (const Step& step : c.steps) {
            s.feed(step.bytes);
            if (step.cols) s.term->resize(step.cols, step.rows);
        }
        expect_whole_wide_characters(s, c.name);
        std::string text;
        for (const std::string& line : s.all_lines())
            if (!line.empty()) text += (text.empty() ? "" : "|") + line;
        EXPECT_EQ(text, c.text) << c.name;
    }
}
// A row that starts with a wide character which did not fit on the row
// above, taken back to the screen as it grows, left that row without its
// blank at the end; written over there and scrolled off again, its first
// character went up into that blank. The rows come back as the screen
// showed them, in the history and in a selection.
TEST(TermRegressions, RowBackFromTheHistoryAfterAWideCharacter) {
    struct Case {
        const char* name;
        const char* over;  // written over the row taken back
        const char* row;   // that row as it reads in the history
        const char* text;  // the line, selected
    } cases[] = {
        {"written over", "line", "line", "0123456789A line"},
        {"another wide character", "\xe6\x96\x87", "\xe6\x96\x87" "BC", "0123456789A\xe6\x96\x87" "BC"},
        {"left alone", "", "\xe4\xb8\xad" "BC", "0123456789A\xe4\xb8\xad" "BC"},
    };
    for (const auto& c : cases) {
        Screen s(12, 2, term_test::with_scrollback(100));
        s.feed("0123456789A\xe4\xb8\xad" "BC\r\nx\r\ny");  // 中 does not fit after A
        ASSERT_EQ(s.term->history_size(), 2u) << c.name;
        s.term->resize(12, 3);  // its row comes back
        ASSERT_EQ(s.term->history_size(), 1u) << c.name;
        s.feed(std::string("\x1b[1;1H") + c.over + "\x1b[3;1H\r\n");
        ASSERT_EQ(s.term->history_size(), 2u) << c.name;
        s.term->scroll_display(2);
        EXPECT_EQ(s.row(0), "0123456789A") << c.name;
        EXPECT_EQ(s.row(1), c.row) << c.name;
        s.term->selection_start(term::SelectionKind::Lines, term::Point{term::Line{-2}, term::Column{0}},
                                term::Side::Left);
        EXPECT_EQ(s.term->selection_text(), c.text) << c.name;
    }
}
