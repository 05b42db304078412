// Which rows continue on the next: the mark kept through edits of a wrapped
// line, dropped where a row is separated from its continuation, and what
// reflow and selection make of both.

#include <gtest/gtest.h>

#include "term_fixture.h"

using term::Line;
using term::Point;
using term::SelectionKind;
using term::Side;
using term_test::Screen;
using term_test::with_scrollback;

namespace {

// Rows' text joined with '|', each row followed by '+' when it continues.
std::string rows_and_marks(const Screen& s) {
    std::string out;
    int last = s.term->screen_lines() - 1;
    while (last > 0 && s.row(last).empty() && !s.wraps(last)) --last;
    for (int y = 0; y <= last; ++y) {
        if (y) out += '|';
        out += s.row(y);
        if (s.wraps(y)) out += '+';
    }
    return out;
}

Point at(int line, unsigned column) { return Point{Line{line}, term::Column{column}}; }

std::string cursor_of(const Screen& s) {
    return std::to_string(s.term->cursor().column.value) + "," + std::to_string(s.term->cursor().line.value);
}

// A command line of 30 characters typed at 20 columns: two rows, the first
// continuing, the cursor after the last character.
constexpr const char* kTyped = "$ abcdefghijklmnopqrABCDEFGHIJ";

}  // namespace

// A shell edits its wrapped line in place: the line still continues, so the
// first row stays marked, and a resize to 30 columns and back re-wraps the
// edited line as one.
TEST(TermWrap, ShellEditsKeepTheMark) {
    struct Case {
        const char* name;
        const char* edit;    // sent after kTyped
        const char* at20;    // rows after the edit
        const char* cursor;  // after the edit, and again after 30 and back
        const char* at30;
        const char* cursor_back = nullptr;  // when it differs after the round trip
    } cases[] = {
        {"CR, CUF, DCH", "\x1b[A\r\x1b[4C\x1b[2P", "$ abefghijklmnopqr+|ABCDEFGHIJ", "4,0",
         "$ abefghijklmnopqr  ABCDEFGHIJ"},
        {"ICH", "\x1b[A\r\x1b[4C\x1b[2@", "$ ab  cdefghijklmnop+|ABCDEFGHIJ", "4,0",
         "$ ab  cdefghijklmnopABCDEFGHIJ"},
        {"EL 0", "\x1b[A\r\x1b[12C\x1b[K", "$ abcdefghij+|ABCDEFGHIJ", "12,0",
         "$ abcdefghij        ABCDEFGHIJ"},
        {"CR, EL 0", "\x1b[A\r\x1b[K", "+|ABCDEFGHIJ", "0,0", "                    ABCDEFGHIJ"},
        {"ECH", "\x1b[A\r\x1b[2C\x1b[3X", "$    defghijklmnopqr+|ABCDEFGHIJ", "2,0",
         "$    defghijklmnopqrABCDEFGHIJ"},
        // The wrap that was pending is done at 30 columns, where the cursor
        // is inside the line: the next character lands in the same cell.
        {"overwrite the last cell", "\x1b[A\x1b[20GZ", "$ abcdefghijklmnopqZ+|ABCDEFGHIJ", "19,0",
         "$ abcdefghijklmnopqZABCDEFGHIJ", "0,1"},
        {"insert mode", "\x1b[A\r\x1b[2C\x1b[4hXY\x1b[4l", "$ XYabcdefghijklmnop+|ABCDEFGHIJ", "4,0",
         "$ XYabcdefghijklmnopABCDEFGHIJ"},
        {"backspace and EL 0 on the last row", "\b\b\x1b[K", "$ abcdefghijklmnopqr+|ABCDEFGH", "8,1",
         "$ abcdefghijklmnopqrABCDEFGH"},
        {"DCH on the last row", "\r\x1b[P", "$ abcdefghijklmnopqr+|BCDEFGHIJ", "0,1",
         "$ abcdefghijklmnopqrBCDEFGHIJ"},
        // At 30 columns the cursor after the full row keeps its offset on
        // the row below, which continues the line.
        {"down over its own rows with LF", "\x1b[A\n", "$ abcdefghijklmnopqr+|ABCDEFGHIJ", "10,1",
         "$ abcdefghijklmnopqrABCDEFGHIJ+"},
    };
    for (const auto& c : cases) {
        Screen s(20, 5);
        s.feed(kTyped);
        s.feed(c.edit);
        EXPECT_EQ(rows_and_marks(s), c.at20) << c.name;
        EXPECT_EQ(cursor_of(s), c.cursor) << c.name;
        s.term->resize(30, 5);
        EXPECT_EQ(rows_and_marks(s), c.at30) << c.name;
        s.term->resize(20, 5);
        EXPECT_EQ(rows_and_marks(s), c.at20) << c.name;
        EXPECT_EQ(cursor_of(s), c.cursor_back ? c.cursor_back : c.cursor) << c.name;
    }
}

// Two lines, each wrapped over two rows of 10 columns, then a change that
// separates rows: nothing joins rows that no longer belong together.
TEST(TermWrap, SeparatedRowsAreUnmarked) {
    struct Case {
        const char* name;
        const char* change;
        const char* rows;
        const char* reflowed = nullptr;  // when a reflow changes more than the width
    } cases[] = {
        {"nothing", "", "AAAAAAAAAA+|aa|BBBBBBBBBB+|bb"},
        {"DL of the continuation", "\x1b[2H\x1b[M", "AAAAAAAAAA|BBBBBBBBBB+|bb"},
        {"DL of the first row", "\x1b[1H\x1b[M", "aa|BBBBBBBBBB+|bb"},
        {"IL between", "\x1b[2H\x1b[L", "AAAAAAAAAA||aa|BBBBBBBBBB+|bb"},
        {"IL pushes a continuation off", "\x1b[1;4r\x1b[1H\x1b[L", "|AAAAAAAAAA+|aa|BBBBBBBBBB"},
        {"region scroll up from below a row", "\x1b[2;5r\x1b[S", "AAAAAAAAAA|BBBBBBBBBB+|bb"},
        // The first row went into the history with its continuation; the
        // reflow brings the line back on to the screen, where there is room.
        {"region scroll up away from a continuation", "\x1b[1;3r\x1b[S", "aa|BBBBBBBBBB||bb",
         "AAAAAAAAAA+|aa|BBBBBBBBBB||bb"},
        {"region scroll down", "\x1b[2;5r\x1b[T", "AAAAAAAAAA||aa|BBBBBBBBBB+|bb"},
        {"RI at the region top", "\x1b[3;5r\x1b[3H\x1bM", "AAAAAAAAAA+|aa||BBBBBBBBBB+|bb"},
        {"EL 2 of a continuation", "\x1b[2H\x1b[2K", "AAAAAAAAAA||BBBBBBBBBB+|bb"},
        {"EL 2 of a first row", "\x1b[3H\x1b[2K", "AAAAAAAAAA+|aa||bb"},
        {"ED 0", "\x1b[3;4H\x1b[J", "AAAAAAAAAA+|aa|BBB"},
        {"ED 1", "\x1b[3;4H\x1b[1J", "||    BBBBBB+|bb"},
        {"ED 2", "\x1b[2J", ""},
        {"EL 0 and EL 1 keep it", "\x1b[1;4H\x1b[K\x1b[3;4H\x1b[1K", "AAA+|aa|    BBBBBB+|bb"},
    };
    for (const auto& c : cases) {
        Screen s(10, 5);
        s.feed("AAAAAAAAAAaa\r\nBBBBBBBBBBbb");
        s.feed(c.change);
        EXPECT_EQ(rows_and_marks(s), c.rows) << c.name;
        // Reflow joins only what is still marked.
        s.term->resize(12, 5);
        s.term->resize(10, 5);
        EXPECT_EQ(rows_and_marks(s), c.reflowed ? c.reflowed : c.rows) << c.name << " after a reflow";
    }
}

// A wrap at the last row outside the scroll region stays on that row: the
// row does not continue anywhere.
TEST(TermWrap, WrapThatCannotMoveDoesNotMark) {
    Screen s(5, 3);
    s.feed("\x1b[1;2r\x1b[3Habcdefg");
    EXPECT_EQ(rows_and_marks(s), "||fgcde");
}

// A shell that shortened its wrapped line to one row leaves the first row
// marked; the Enter that follows goes on to an empty row and ends the line,
// so the command and its output stay two lines.
TEST(TermWrap, LineFeedIntoAnEmptyRowEndsTheLine) {
    Screen s(10, 5);
    s.feed("$ abcdefghi");                  // wraps: "i" on the second row
    s.feed("\b\x1b[K\x1b[A\x1b[10G\x1b[K");  // backspace over the wrap, as readline does
    EXPECT_EQ(rows_and_marks(s), "$ abcdefg+");
    s.feed("\r\nout\r\n");
    EXPECT_EQ(rows_and_marks(s), "$ abcdefg|out");
    s.term->resize(20, 5);
    EXPECT_EQ(rows_and_marks(s), "$ abcdefg|out");
}

// The history's newest line continues on the screen's first row until that
// row is separated from it; text written there afterwards is a line of its
// own.
TEST(TermWrap, HistoryOpenLineClosesWhenSeparated) {
    struct Case {
        const char* name;
        const char* change;
        const char* joined;  // the line at 40 columns, after "zz" at the top
    } cases[] = {
        {"nothing", "", "0123456789abcdefghijzzMNOPQRSTuvwxy"},
        {"DL of the first row", "\x1b[H\x1b[M", "0123456789abcdefghij"},
        {"RI at the top", "\x1b[H\x1bM", "0123456789abcdefghij"},
        {"ED 2", "\x1b[2J", "0123456789abcdefghij"},
        {"RIS", "\x1b" "c", "0123456789abcdefghij"},
    };
    for (const auto& c : cases) {
        Screen s(10, 2, with_scrollback(100));
        s.feed("0123456789abcdefghijKLMNOPQRSTuvwxy");
        ASSERT_EQ(s.term->history_size(), 2u);
        s.feed(c.change);
        s.feed("\x1b[Hzz");
        s.term->resize(40, 2);
        EXPECT_EQ(s.all_lines().front(), c.joined) << c.name;
    }
}

// Rows come back from the history on a grow with their marks.
TEST(TermWrap, RowsPulledFromHistoryKeepTheirMarks) {
    Screen s(10, 2, with_scrollback(100));
    s.feed("0123456789abcdefghijKLMN");
    s.term->resize(10, 5);
    EXPECT_EQ(rows_and_marks(s), "0123456789+|abcdefghij+|KLMN");
    s.term->resize(30, 5);
    EXPECT_EQ(rows_and_marks(s), "0123456789abcdefghijKLMN");
}

// Erased cells in a colour show the colour but hold no text: reflow does not
// make rows of them, and selection text has no blanks for them.
TEST(TermWrap, ColouredErasedCellsAreBlanks) {
    struct Case {
        const char* name;
        const char* bytes;
        int blue_row;
    } cases[] = {
        {"EL", "\x1b[44m\x1b[K\x1b[m\r\ntext", 0},
        {"ED", "\x1b[44m\x1b[J\x1b[m\r\ntext", 2},
        {"ECH", "\x1b[44m\x1b[80X\x1b[m\r\ntext", 0},
        {"scrolled-in rows", "\x1b[44m\r\n\r\n\r\n\r\n\r\n\x1b[m\x1b[4Htext", 4},
    };
    for (const auto& c : cases) {
        Screen s(80, 5, with_scrollback(100));
        s.feed(c.bytes);
        const std::vector<std::string> before = s.all_lines();
        s.term->resize(20, 5);
        EXPECT_EQ(s.all_lines(), before) << c.name;  // one row each, as before
        EXPECT_EQ(s.cell(19, c.blue_row).bg, term::Color::named(term::NamedColor::Blue)) << c.name;
        s.term->resize(80, 5);
        EXPECT_EQ(s.all_lines(), before) << c.name;
        s.term->selection_start(SelectionKind::Lines, at(0, 0), Side::Left);
        EXPECT_EQ(s.term->selection_text(), "") << c.name;
    }
    // In the history the colour comes back in full at the old width.
    Screen s(80, 2, with_scrollback(100));
    s.feed("\x1b[44m\x1b[K\x1b[m\r\none\r\ntwo");
    ASSERT_EQ(s.term->history_size(), 1u);
    s.term->resize(20, 2);
    EXPECT_EQ(s.term->history_size(), 1u);
    s.term->resize(80, 2);
    s.term->scroll_display(1);
    EXPECT_EQ(s.cell(79, 0).bg, term::Color::named(term::NamedColor::Blue));
}

// Selection text across a wrapped line that was edited: the rows join with
// no newline, on the screen and in the history, and the blanks the edit left
// inside the line stay where they are.
TEST(TermWrap, SelectionAcrossAnEditedWrappedLine) {
    Screen s(20, 3, with_scrollback(100));
    s.feed(kTyped);
    s.feed("\x1b[A\r\x1b[4C\x1b[2P\x1b[B\r\x1b[3C\x1b[2X");  // DCH on the first row, ECH on the second
    s.term->selection_start(SelectionKind::Lines, at(1, 2), Side::Left);
    EXPECT_EQ(s.term->selection_text(), "$ abefghijklmnopqr  ABC  FGHIJ");
    s.term->selection_start(SelectionKind::Simple, at(0, 16), Side::Left);
    s.term->selection_update(at(1, 1), Side::Right);
    EXPECT_EQ(s.term->selection_text(), "qr  AB");
    // Into the history and back out through a selection there.
    s.feed("\r\n\r\n\r\n");
    ASSERT_EQ(s.term->history_size(), 2u);
    s.term->selection_start(SelectionKind::Lines, at(-2, 0), Side::Left);
    EXPECT_EQ(s.term->selection_text(), "$ abefghijklmnopqr  ABC  FGHIJ");
}

// The alternate screen keeps marks for selection; a change of width there
// cuts rows, so it drops them.
TEST(TermWrap, AlternateScreen) {
    Screen s(10, 3);
    s.feed("\x1b[?1049h0123456789abc");
    EXPECT_EQ(rows_and_marks(s), "0123456789+|abc");
    s.term->selection_start(SelectionKind::Lines, at(0, 0), Side::Left);
    EXPECT_EQ(s.term->selection_text(), "0123456789abc");
    s.term->resize(10, 4);
    EXPECT_EQ(rows_and_marks(s), "0123456789+|abc");
    s.term->resize(12, 4);
    EXPECT_EQ(rows_and_marks(s), "0123456789|abc");
    s.feed("\x1b[?1049l");
    EXPECT_EQ(rows_and_marks(s), "");
}
