// The history gives back the cells that went into it: every attribute,
// colour kind, wide character and combining mark, at any width, after
// rows are taken back to the screen and pushed again, and as its oldest
// rows drop at the limit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term_fixture.h"

using term::Cell;
using term_test::Screen;
using term_test::with_scrollback;

namespace {

struct Row {
    std::vector<Cell> cells;
    bool wraps = false;
};

// History rows, oldest first, each read where the view reads it.
std::vector<Row> history_rows(const Screen& s) {
    std::vector<Row> out;
    const auto hist = static_cast<std::int64_t>(s.term->history_size());
    const std::size_t saved = s.term->display_offset();
    for (std::int64_t r = 0; r < hist; ++r) {
        s.term->scroll_to_bottom();
        s.term->scroll_display(hist - r);
        Row row;
        row.cells.resize(static_cast<std::size_t>(s.term->columns()));
        row.wraps = s.term->copy_visible_row(0, row.cells.data());
        out.push_back(std::move(row));
    }
    s.term->scroll_to_bottom();
    s.term->scroll_display(static_cast<std::int64_t>(saved));
    return out;
}

std::vector<Row> screen_rows(const Screen& s) {
    std::vector<Row> out;
    for (int y = 0; y < s.term->screen_lines(); ++y) {
        Row row;
        row.cells.resize(static_cast<std::size_t>(s.term->columns()));
        row.wraps = s.term->copy_visible_row(y, row.cells.data());
        out.push_back(std::move(row));
    }
    return out;
}

// Rows joined into lines along their continuation marks. The blank a wide
// character left at the end of a row it did not fit in is not part of the
// line, and neither are the never-written cells after its end.
std::vector<std::vector<Cell>> lines_of(const std::vector<Row>& rows) {
    std::vector<std::vector<Cell>> out;
    bool open = false;
    for (const Row& row : rows) {
        if (!open) out.emplace_back();
        std::vector<Cell>& line = out.back();
        if (!line.empty() && !row.cells.empty() && (row.cells[0].flags & Cell::WIDE_CHAR) &&
            term::is_wrap_padding(line.back()))
            line.pop_back();
        line.insert(line.end(), row.cells.begin(), row.cells.end());
        open = row.wraps;
        if (!open) {
            while (!line.empty() && line.back() == Cell{}) line.pop_back();
        }
    }
    return out;
}

// Cells equal, and their out-of-line data too (an id could be reused).
// With `tail`, got may end early once the text of want is over: erased
// cells after a line's text fill its last row at most.
void expect_same_cells(const Screen& s, const std::vector<Cell>& got, const std::vector<Cell>& want,
                       const std::string& context, bool tail = false) {
    if (tail) {
        ASSERT_GE(got.size(), term::text_end(want.data(), 0, static_cast<std::uint32_t>(want.size()))) << context;
        ASSERT_LE(got.size(), want.size()) << context;
    } else {
        ASSERT_EQ(got.size(), want.size()) << context;
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], want[i]) << context << " cell " << i;
        const auto a = s.term->extra(got[i]);
        const auto b = s.term->extra(want[i]);
        ASSERT_EQ(a == nullptr, b == nullptr) << context << " cell " << i;
        if (a) {
            EXPECT_EQ(*a, *b) << context << " cell " << i;
        }
    }
}

// Every flag, every kind of colour in front and behind, underline colours,
// wide characters (one at the end of the first row, where it wraps), and
// combining marks, on ASCII and on wide characters; then an erased tail in
// colour.
std::string everything_line() {
    std::string s = "plain ";
    s += "\x1b[1mbold\x1b[22m \x1b[2mdim\x1b[22m \x1b[3mitalic\x1b[23m ";
    s += "\x1b[4mu\x1b[4:2mdouble\x1b[21mdbl\x1b[4:3mcurl\x1b[4:4mdot\x1b[4:5mdash\x1b[24m ";
    s += "\x1b[7minv\x1b[27m \x1b[8mhid\x1b[28m \x1b[9mstrike\x1b[29m ";
    s += "\x1b[31mred\x1b[91mbright\x1b[38;5;208midx\x1b[38;2;1;2;3mrgb\x1b[39m ";
    s += "\x1b[44mbg\x1b[104mbri\x1b[48;5;17mbidx\x1b[48;2;4;5;6mbrgb\x1b[49m ";
    s += "\x1b[4;58;2;7;8;9mul\x1b[58;5;99mul\x1b[59;24m ";
    s += "\xe4\xb8\xad\xe6\x96\x87";                                      // 中文
    s += "\x1b[4;58:5:3m\xe5\xae\xbd\x1b[0m ";                          // 宽 with an underline colour
    s += "e\xcc\x81 \xe4\xb8\xad\xcc\x81 \x1b[4;58;5;9ma\xcc\x88\x1b[0m ";  // é, 中́, ä underlined in colour
    s += "\xf0\x9f\x98\x80 ";                                            // 😀
    s += "\x1b[1;2;3;4;7;8;9;38;2;9;8;7;48;5;22mall\x1b[0m";
    s += "\x1b[45m\x1b[K\x1b[m";
    return s;
}

}  // namespace

// The line wraps, at a width where the wide 宽 does not fit at the end of
// its first row. In the history it is the same cells at every width it is
// re-wrapped to, and the same rows once the width is back.
TEST(TermHistoryCells, EverythingComesBackAtEveryWidth) {
    int at = -1;  // where 宽 lands on a row wide enough for all of it
    {
        Screen probe(400, 2);
        probe.feed(everything_line());
        for (int x = 0; x < 400 && at < 0; ++x)
            if (probe.cell(x, 0).ch == U'\u5BBD') at = x;
    }
    ASSERT_GT(at, 10);
    const int width = at + 1;
    Screen s(width, 4, with_scrollback(100));
    s.feed(everything_line());
    const std::vector<Row> written = screen_rows(s);
    ASSERT_TRUE(written[0].wraps);
    ASSERT_TRUE(term::is_wrap_padding(written[0].cells.back()));
    const std::vector<Cell> line = lines_of(written).front();
    int rows = 1;
    while (written[static_cast<std::size_t>(rows - 1)].wraps) ++rows;
    // Into the history, with short lines after it that keep the screen full.
    s.feed("\r\na\r\nb\r\nc\r\nd");
    ASSERT_EQ(s.term->history_size(), static_cast<std::size_t>(rows));
    const std::vector<Row> stored = history_rows(s);
    for (int r = 0; r < rows; ++r) {
        expect_same_cells(s, stored[r].cells, written[r].cells, "row " + std::to_string(r));
        EXPECT_EQ(stored[r].wraps, written[r].wraps) << r;
    }
    for (int w : {1, 2, 3, 4, 5, 7, 13, 29, width - 1, width + 1, 200, 1000}) {
        s.term->resize(w, 4);
        const std::vector<std::vector<Cell>> now = lines_of(history_rows(s));
        ASSERT_FALSE(now.empty()) << w;
        // Its erased tail comes back whole where all of it fits one row.
        const bool one_row = static_cast<std::size_t>(w) >= line.size();
        expect_same_cells(s, now.front(), line, "width " + std::to_string(w), !one_row);
        s.term->resize(width, 4);
        const std::vector<Row> back = history_rows(s);
        ASSERT_GE(back.size(), static_cast<std::size_t>(rows)) << w;
        for (int r = 0; r < rows; ++r) {
            expect_same_cells(s, back[r].cells, written[r].cells,
                              "back from " + std::to_string(w) + " row " + std::to_string(r));
            EXPECT_EQ(back[r].wraps, written[r].wraps) << w << " row " << r;
        }
    }
}

// Rows taken back to the screen when it grows, and pushed again when it
// shrinks, are the same cells: the line in the history is opened again and
// closed again.
TEST(TermHistoryCells, RowsBackToTheScreenAndAgain) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"everything", everything_line()},
        {"wide at every row end", [] {
             std::string t = "ab";  // then the 21st column never fits one
             for (int i = 0; i < 30; ++i) t += "\xe4\xb8\xad";
             return t;
         }()},
        {"colours over rows", "\x1b[41m" + std::string(70, 'r') + "\x1b[42m" + std::string(30, 'g') + "\x1b[m"},
        {"marks over rows", [] {
             std::string t;
             for (int i = 0; i < 50; ++i) t += "o\xcc\x82";
             return t;
         }()},
    };
    for (const auto& c : cases) {
        Screen s(21, 3, with_scrollback(100));
        s.feed(c.text);
        s.feed("\r\nx\r\ny\r\nz\r\nw");
        const std::vector<Row> before = history_rows(s);
        ASSERT_GE(before.size(), 3u) << c.name;
        const auto want = lines_of(before).front();
        for (int grow : {1, 2, 5, 50}) {
            s.term->resize(21, 3 + grow);
            std::vector<Row> all = history_rows(s);
            const std::vector<Row> screen = screen_rows(s);
            all.insert(all.end(), screen.begin(), screen.end());
            expect_same_cells(s, lines_of(all).front(), want, std::string(c.name) + " on the screen", true);
            s.term->resize(21, 3);
            const std::vector<Row> after = history_rows(s);
            ASSERT_EQ(after.size(), before.size()) << c.name << " " << grow;
            for (std::size_t r = 0; r < before.size(); ++r) {
                expect_same_cells(s, after[r].cells, before[r].cells, std::string(c.name) + " row " + std::to_string(r));
                EXPECT_EQ(after[r].wraps, before[r].wraps) << c.name << " row " << r;
            }
        }
    }
}

// At the limit the oldest rows go one by one, also from the middle of a
// long line, and what stays reads as it was written.
TEST(TermHistoryCells, OldestRowsDropAtTheLimit) {
    struct Case {
        const char* name;
        std::string chunk;  // fed again and again
    } cases[] = {
        {"coloured lines", "\x1b[31mred \x1b[1;44mbold on blue\x1b[m plain\r\n"},
        {"one long wrapped line", "\x1b[32m0123456789\x1b[m\xe4\xb8\xad" "abcde\xcc\x81"},
        {"wide and marks", "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \xf0\x9f\x98\x80\r\n"},
        {"erased colour", "\x1b[45m\x1b[K\x1b[m\r\ntext\r\n"},
    };
    for (const auto& c : cases) {
        // The same output with a history large enough to keep all of it is
        // what the newest rows must equal.
        Screen full(17, 4, with_scrollback(100000));
        Screen capped(17, 4, with_scrollback(50));
        std::string input;
        for (int i = 0; i < 300; ++i) input += c.chunk;
        full.feed(input);
        capped.feed(input);
        EXPECT_EQ(capped.term->history_size(), 50u) << c.name;
        const std::vector<Row> all = history_rows(full);
        const std::vector<Row> kept = history_rows(capped);
        ASSERT_EQ(kept.size(), 50u) << c.name;
        for (std::size_t r = 0; r < kept.size(); ++r) {
            const Row& want = all[all.size() - kept.size() + r];
            ASSERT_EQ(kept[r].cells, want.cells) << c.name << " row " << r;
            EXPECT_EQ(kept[r].wraps, want.wraps) << c.name << " row " << r;
        }
    }
}

// Lines kept grow in number after the oldest went: first long lines at the
// limit, so that rows drop, then short ones, many more lines in the same
// rows. After each piece the rows read as the same output in a history
// that kept all.
TEST(TermHistoryCells, MoreLinesAfterTheOldestWent) {
    std::string input;
    for (int i = 0; i < 40; ++i)
        input += "\x1b[3" + std::to_string(i % 8) + "m" + std::string(170, 'a' + i % 26) + "\x1b[m\r\n";
    Screen full(17, 4, with_scrollback(100000));
    Screen capped(17, 4, with_scrollback(300));
    for (int piece = 0; piece < 16; ++piece) {
        full.feed(input);
        capped.feed(input);
        const std::vector<Row> all = history_rows(full);
        const std::vector<Row> kept = history_rows(capped);
        ASSERT_EQ(kept.size(), 300u) << "piece " << piece;
        for (std::size_t r = 0; r < kept.size(); ++r) {
            const Row& want = all[all.size() - kept.size() + r];
            ASSERT_EQ(kept[r].cells, want.cells) << "piece " << piece << " row " << r;
            EXPECT_EQ(kept[r].wraps, want.wraps) << "piece " << piece << " row " << r;
        }
        input.clear();
        for (int i = 0; i < 40; ++i) input += std::to_string(piece * 100 + i) + (i % 3 ? " plain\r\n" : "\r\n");
    }
}

namespace {

// The history of a 3-row screen that `input` scrolled through holds, row
// for row, what a screen of `tall` rows that never scrolled shows; there
// are more than `min_rows` of them.
void expect_history_as_screen(int width, const std::string& input, int tall, std::size_t min_rows) {
    Screen all(width, tall);
    Screen pushed(width, 3, with_scrollback(1000));
    all.feed(input);
    pushed.feed(input);
    const std::vector<Row> rows = history_rows(pushed);
    const std::vector<Row> want = screen_rows(all);
    ASSERT_LT(rows.size(), want.size());
    ASSERT_GT(rows.size(), min_rows);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].cells, want[r].cells) << "row " << r;
        EXPECT_EQ(rows[r].wraps, want[r].wraps) << "row " << r;
    }
}

}  // namespace

// Rows that start in ASCII and need more than a byte a cell from some cell
// on: the switch falls at every place of a group of eight cells, after
// marks and a change of colour, and the longer rows fill the width or wrap.
// Colours are foreground only: a row scrolled in takes the background.
TEST(TermHistoryCells, RowsThatTurnWideComeBack) {
    const int width = 40;
    std::string input;
    for (int k = 0; k <= 38; ++k) {
        for (const char* wider : {"\xc3\xa9", "\xe4\xb8\xad"}) {  // é, 中
            std::string t;
            for (int i = 0; i < k; ++i) {
                if (i == 9) t += "\x1b[32m";
                t += static_cast<char>('a' + i % 26);
                if (i % 3 == 1) t += "\xcc\x81";
            }
            t += wider;
            t += "x\xcc\x88\x1b[1;35my\x1b[mz";
            t += std::string(static_cast<std::size_t>(k * 7 % 12), 'q');
            input += t + "\r\n";
        }
    }
    expect_history_as_screen(width, input, 200, 76);
}

// A line longer than the history closes after its oldest rows went, with
// more marks than its chunk has room for: the line moves as it closes, and
// the marks of the rows that went are not kept.
TEST(TermHistoryCells, LongMarkedLineClosesAfterItsOldestRowsWent) {
    for (int width : {15, 60, 200}) {
        for (std::size_t limit : {3u, 10u}) {
            for (int marked : {1000, 4000}) {
                const std::string name =
                    std::to_string(width) + " columns, " + std::to_string(limit) + " rows, " + std::to_string(marked);
                std::string input = "\x1b[4;58;5;3m";
                // é with a second accent: 4-byte units, and an extra each.
                for (int i = 0; i < marked; ++i) input += (i % 3 == 2) ? "\xc3\xa9" : "\xc3\xa9\xcc\x81";
                input += "\x1b[0;45m\x1b[K\x1b[m\r\na\r\nb\r\nc\r\n";
                Screen full(width, 3, with_scrollback(100000));
                Screen capped(width, 3, with_scrollback(limit));
                full.feed(input);
                capped.feed(input);
                const std::vector<Row> all = history_rows(full);
                const std::vector<Row> kept = history_rows(capped);
                ASSERT_LE(kept.size(), all.size()) << name;
                for (std::size_t r = 0; r < kept.size(); ++r) {
                    const Row& want = all[all.size() - kept.size() + r];
                    ASSERT_EQ(kept[r].cells, want.cells) << name << " row " << r;
                }
            }
        }
    }
}

// A row that leaves the screen comes back at the bottom as blank cells,
// whatever it held: plain text, colours, marks, wide characters from any
// place in a group of eight cells on, a full row, a wrapped line.
TEST(TermHistoryCells, RowsLeavingTheScreenComeBackBlank) {
    const int width = 40;
    std::vector<std::string> rows = {"", "plain text", std::string(width, 'x'), std::string(width + 7, 'w'),
                                     "\x1b[1;31mred\x1b[m plain \x1b[44mblue back\x1b[m tail",
                                     "\x1b[4:3;58;5;2mcurly\x1b[59m and \x1b[7minverse\x1b[m",
                                     "e\xcc\x81 marks a\xcc\x88 o\xcc\x83"};
    for (int k = 0; k <= 34; ++k) {
        for (const char* wider : {"\xc3\xa9", "\xe4\xb8\xad"}) {  // é, 中
            std::string t(static_cast<std::size_t>(k), 'a');
            if (k > 10) t.insert(9, "\x1b[32m");
            rows.push_back(t + wider + "\x1b[m" + std::string(static_cast<std::size_t>(k % 5), 'q'));
        }
    }
    Screen s(width, 3, with_scrollback(100));
    std::vector<Cell> cells(static_cast<std::size_t>(width));
    for (const std::string& row : rows) {
        // The row goes up and off the screen; all three rows are new then.
        s.feed(row + "\x1b[m\r\n\r\n\r\n");
        for (int y = 0; y < 3; ++y) {
            s.term->copy_visible_row(y, cells.data());
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(cells[static_cast<std::size_t>(x)], Cell{}) << "after \"" << row << "\", row " << y << " column " << x;
        }
    }
}

// Rows that start as plain text in the default attributes and go on in
// something else from any cell on: the plain start is taken as bytes, the
// rest as other cells are, and the row comes back whole. No backgrounds:
// a row scrolled in takes the background.
TEST(TermHistoryCells, PlainStartThenOtherCells) {
    const int width = 40;
    const char* const others[] = {"\x1b[31mred\x1b[m", "\x1b[1mbold\x1b[22m", "e\xcc\x81", "\xe4\xb8\xad",
                                  "\x1b[4;58;5;3mline\x1b[m", "\x1b[7m \x1b[27m", "\xc3\xa9"};
    std::string input;
    for (int k = 0; k <= 41; ++k) {
        for (const char* other : others) {
            std::string t;
            for (int i = 0; i < k; ++i) t += static_cast<char>('a' + i % 26);
            input += t + other + "tail\r\n";
        }
    }
    expect_history_as_screen(width, input, 400, 290);
}

// Plain rows of every length at widths that groups of eight or sixteen
// cells do not divide, full rows among them, with spaces inside.
TEST(TermHistoryCells, PlainRowsOfEveryLength) {
    for (int width : {7, 17, 23, 33, 80}) {
        std::string input;
        for (int k = 1; k <= width + 3; ++k) {
            std::string t;
            for (int i = 0; i < k; ++i) t += (i % 5 == 4) ? ' ' : static_cast<char>('!' + (i * 7 + k) % 94);
            if (t.back() == ' ') t.back() = '.';
            input += t + "\r\n";
        }
        SCOPED_TRACE(width);
        expect_history_as_screen(width, input, 2 * width + 10, static_cast<std::size_t>(width) / 2);
    }
}
