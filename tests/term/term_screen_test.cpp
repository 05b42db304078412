// Screen behaviour driven through the parser: tables of input bytes and the
// screen text and cursor they must leave.

#include <gtest/gtest.h>

#include "term_fixture.h"

using term_test::Screen;

namespace {

struct ScreenCase {
    const char* name;
    int cols;
    int rows;
    // A C string, so the first NUL byte would end it. Input that holds a NUL has to be fed as a
    // string_view with an explicit length instead.
    const char* input;
    // Rows joined by \n, without the blanks that end a row or the empty rows below the last text.
    // Leading blanks and empty rows above text stay, as in "\n  bb\ncccc". An empty string stands
    // for a blank screen.
    const char* expected;
    // Stays at cols - 1 while a wrap is pending: "abcde" on 5 columns gives 4, not 5. The column
    // alone therefore can't tell a pending wrap from a cursor merely standing on the last column;
    // cases that care print one more character and look at where it lands.
    int cx;
    int cy;
};

// Builds a new Screen for each case, so modes, margins and tab stops can't leak from one into the
// next. The checks are EXPECTs, so a failing case is reported by name and the remaining ones still
// run.
void run_cases(const std::vector<ScreenCase>& cases) {
    for (const ScreenCase& c : cases) {
        Screen s(c.cols, c.rows);
        s.feed(c.input);
        EXPECT_EQ(s.text(), c.expected) << c.name;
        EXPECT_EQ(static_cast<int>(s.term->cursor().column.value), c.cx) << c.name;
        EXPECT_EQ(s.term->cursor().line.value, c.cy) << c.name;
    }
}

// Cases that each start from the same screen: `rows` fed to a cols x lines
// screen, then the case's tail.
struct TailCase {
    const char* name;
    // Starts from whatever the shared rows left behind, cursor and modes included. A tail with no
    // cursor move of its own acts where the rows ended.
    std::string tail;
    const char* expected;
    int cx, cy;
};

// Like run_cases, with a common beginning for all cases. The size goes in as columns, then lines,
// both plain ints, so swapping them compiles and gives a different screen.
void run_cases_after(const std::string& rows, int cols, int lines, const std::vector<TailCase>& cases) {
    for (const TailCase& c : cases) {
        Screen s(cols, lines);
        // Rows and tail go in as one feed, so a wrap left pending by the last row is still pending
        // when the tail begins.
        s.feed(rows + c.tail);
        EXPECT_EQ(s.text(), c.expected) << c.name;
        EXPECT_EQ(static_cast<int>(s.term->cursor().column.value), c.cx) << c.name;
        EXPECT_EQ(s.term->cursor().line.value, c.cy) << c.name;
    }
}

}  // namespace

// A character written in the last column leaves the cursor there and the wrap waiting for the next
// character. A cursor move cancels the wait: after "abcde" on 5 columns, CUB goes from column 4 to
// 3, X replaces d, and the result is "abcXe" with the cursor at 4.
TEST(TermScreen, CursorMotionAndPendingWrap) {
    // Literals are split after \x1b when the next character is a hex digit, as in "\x1b" "Db" or
    // "\x1b" "7". A hex escape takes in every hex digit that follows, so joining the pieces would
    // change the byte. M or [ needs no split.
    run_cases({
        {"plain text", 10, 3, "abc", "abc", 3, 0},
        {"full row waits at the last column", 5, 3, "abcde", "abcde", 4, 0},
        {"next char wraps", 5, 3, "abcdef", "abcde\nf", 1, 1},
        {"CR in pending wrap stays on the row", 5, 3, "abcde\rX", "Xbcde", 1, 0},
        {"CUB from pending wrap", 5, 3, "abcde\x1b[DX", "abcXe", 4, 0},
        {"no autowrap overwrites last", 5, 3, "\x1b[?7labcdefg", "abcdg", 4, 0},
        {"CUP 1-based", 10, 5, "\x1b[3;4HX", "\n\n   X", 4, 2},
        {"CUP clamps huge values", 10, 5, "\x1b[999;999HX", "\n\n\n\n         X", 9, 4},
        {"CUU CUD CUF CUB", 10, 5, "\x1b[3;3H\x1b[2A\x1b[3C\x1b[1B\x1b[4DX", "\n X", 2, 1},
        {"CNL CPL", 10, 5, "ab\x1b[2Ecd\x1b[1Fe", "ab\ne\ncd", 1, 1},
        {"CHA HPA VPA", 10, 5, "\x1b[5GA\x1b[2`B\x1b[3dC", " B  A\n\n  C", 3, 2},
        {"HPR VPR", 10, 5, "\x1b[2a\x1b[2eX", "\n\n  X", 3, 2},
        {"BS stops at column 0", 10, 3, "\b\b\bX", "X", 1, 0},
        {"LF keeps column, CR returns", 10, 3, "ab\ncd\r\ne", "ab\n  cd\ne", 1, 2},
        {"LNM makes LF a newline", 10, 3, "\x1b[20hab\ncd", "ab\ncd", 2, 1},
        {"IND NEL RI", 10, 3, "a\x1b" "Db\x1b" "Ec\x1bMd", "a\n d\nc", 2, 1},
        {"scroll at the bottom", 5, 2, "1\r\n2\r\n3", "2\n3", 1, 1},
        {"RI at top scrolls down", 5, 2, "1\r\n2\x1b[H\x1bMx", "x\n1", 1, 0},
        {"origin mode homes in region", 10, 5, "\x1b[2;4r\x1b[?6h\x1b[HX\x1b[9;1HY", "\nX\n\nY", 1, 3},
        {"DECSC DECRC position", 10, 3, "ab\x1b" "7\x1b[3;5Hx\x1b" "8y", "aby\n\n    x", 3, 0},
        {"CSI s u", 10, 3, "ab\x1b[s\x1b[3;5Hx\x1b[uy", "aby\n\n    x", 3, 0},
        {"DECALN", 3, 2, "\x1b#8", "EEE\nEEE", 0, 0},
    });
}

// Counts larger than the row or region stop at its edge. ICH, DCH and ECH leave the cursor in
// place, whereas IL and DL also move it to column 0: IL from column 2 expects cx 0. EL 1 erases
// the cell under the cursor too, so "abcdef" with the cursor at column 2 becomes "   def".
TEST(TermScreen, InsertDeleteErase) {
    run_cases({
        {"ICH", 8, 2, "abcdef\x1b[3G\x1b[2@", "ab  cdef", 2, 0},
        {"ICH past the margin drops text", 6, 2, "abcdef\x1b[2G\x1b[9@", "a", 1, 0},
        {"DCH", 8, 2, "abcdef\x1b[2G\x1b[2P", "adef", 1, 0},
        {"DCH huge count", 8, 2, "abcdef\x1b[2G\x1b[65535P", "a", 1, 0},
        {"ECH", 8, 2, "abcdef\x1b[2G\x1b[3X", "a   ef", 1, 0},
        {"EL 0 1 2", 6, 3, "abcdef\r\nabcdef\r\nabcdef\x1b[1;3H\x1b[K\x1b[2;3H\x1b[1K\x1b[3;3H\x1b[2K",
         "ab\n   def", 2, 2},
        {"ED 0", 4, 3, "aaaa\r\nbbbb\r\ncccc\x1b[2;2H\x1b[J", "aaaa\nb", 1, 1},
        {"ED 1", 4, 3, "aaaa\r\nbbbb\r\ncccc\x1b[2;2H\x1b[1J", "\n  bb\ncccc", 1, 1},
        {"ED 2 keeps the cursor", 4, 3, "aaaa\r\nbb\x1b[2J", "", 2, 1},
        {"IL", 4, 4, "a\r\nb\r\nc\r\nd\x1b[2;3H\x1b[L", "a\n\nb\nc", 0, 1},
        {"DL", 4, 4, "a\r\nb\r\nc\r\nd\x1b[2H\x1b[2M", "a\nd", 0, 1},
        {"IL outside region ignored", 4, 4, "a\r\nb\r\nc\r\nd\x1b[1;2r\x1b[4H\x1b[L", "a\nb\nc\nd", 0, 3},
        {"insert mode", 8, 2, "abcd\x1b[2G\x1b[4hXY\x1b[4lZ", "aXYZcd", 4, 0},
        {"REP", 10, 2, "ab\x1b[3b", "abbbb", 5, 0},
        {"REP bounded by the screen", 3, 2, "x\x1b[65535b", "xxx\nx", 1, 1},
    });
}

// Setting a scroll region or side margins homes the cursor, which is why most cases position it
// again afterwards and the SU case ends at 0, 0. CSI s has two meanings: with mode 69 on it sets
// the side margins, otherwise it saves the cursor.
TEST(TermScreen, ScrollRegionsAndMargins) {
    run_cases({
        {"LF at region bottom", 4, 4, "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[3H\nX", "a\nc\nX\nd", 1, 2},
        {"RI at region top", 4, 4, "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[2H\x1bMX", "a\nX\nb\nd", 1, 1},
        {"SU SD in region", 4, 4, "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[S", "a\nc\n\nd", 0, 0},
        {"SD", 4, 3, "a\r\nb\r\nc\x1b[2T", "\n\na", 1, 2},
        {"invalid region ignored", 4, 3, "\x1b[3;2r\x1b[3Ha\nb", "\na\n b", 2, 2},
        {"DECSLRM with ?69", 6, 3, "abcdef\r\nghijkl\x1b[?69h\x1b[2;4s\x1b[1;2H\x1b[@",
         "a bcef\nghijkl", 1, 0},
        {"DECSLRM scroll", 6, 3, "abcdef\r\nghijkl\r\nmnopqr\x1b[?69h\x1b[2;4s\x1b[S",
         "ahijef\ngnopkl\nm   qr", 0, 0},
        {"wrap at the right margin", 6, 3, "\x1b[?69h\x1b[2;4s\x1b[1;2Habcd", " abc\n d", 2, 1},
        {"ICH outside the margins does nothing", 6, 3, "abcdef\x1b[?69h\x1b[2;4s\x1b[1;6H\x1b[@",
         "abcdef", 5, 0},
        {"IL inside the margins", 6, 3, "abcdef\r\nghijkl\x1b[?69h\x1b[2;4s\x1b[1;2H\x1b[L",
         "a   ef\ngbcdkl\n hij", 1, 0},
        {"CSI s without ?69 saves", 6, 3, "ab\x1b[s\x1b[2;4Hx\x1b[uy", "aby\n   x", 3, 0},
    });
}

// REP repeats a character only when nothing but text stands between them.
TEST(TermScreen, Repeat) {
    run_cases({
        {"after text", 10, 2, "ab\x1b[3b", "abbbb", 5, 0},
        {"default count", 10, 2, "a\x1b[b", "aa", 2, 0},
        {"nothing printed yet", 10, 2, "\x1b[3b", "", 0, 0},
        {"after CR", 10, 2, "ab\r\x1b[3b", "ab", 0, 0},
        {"after BS", 10, 2, "ab\b\x1b[3b", "ab", 1, 0},
        {"after SGR", 10, 2, "ab\x1b[1m\x1b[3b", "ab", 2, 0},
        {"after a cursor move", 10, 2, "ab\x1b[1C\x1b[3b", "ab", 3, 0},
        {"after ESC 7", 10, 2, "ab\x1b" "7\x1b[3b", "ab", 2, 0},
        {"after OSC", 10, 2, "ab\x1b]2;t\x07\x1b[3b", "ab", 2, 0},
        {"after DCS", 10, 2, "ab\x1bPq#0\x1b\\\x1b[3b", "ab", 2, 0},
        {"after APC", 10, 2, "ab\x1b_x\x1b\\\x1b[3b", "ab", 2, 0},
        {"after an ignored CSI", 10, 2, "ab\x1b[1?m\x1b[3b", "ab", 2, 0},
        {"after REP", 10, 2, "ab\x1b[2b\x1b[2b", "abbb", 4, 0},
        {"not a combined character", 10, 2, "e\xcc\x81\x1b[2b", "e\xcc\x81", 1, 0},
        {"wide", 10, 2, "\xe4\xb8\xad\x1b[2b", "中中中", 6, 0},
        {"wraps as text does", 5, 2, "abc\x1b[4b", "abccc\ncc", 2, 1},
        {"DEC graphics", 10, 2, "\x1b(0q\x1b[2b", "───", 3, 0},
        {"insert mode", 10, 2, "xy\x1b[1G\x1b[4ha\x1b[2b", "aaaxy", 3, 0},
        {"fills the screen from the second column", 3, 2, "yx\x1b[7b", "xxx\nxxx", 2, 1},
        {"bounded count", 3, 2, "x\x1b[65535b", "xxx\nx", 1, 1},
    });
    Screen s(10, 2);
    // The length must be given, since a view made from the bare literal would stop at the NUL
    // after "ab". The seven bytes are a, b, NUL, ESC, [, 2 and b.
    s.feed(std::string_view("ab\0\x1b[2b", 7));  // NUL is only fill
    EXPECT_EQ(s.text(), "abbb");
}

// Without autowrap nothing passes the right margin.
TEST(TermScreen, NoAutowrapAtTheMargin) {
    // The cursor stays on the last column and each narrow character replaces the one before, so
    // "abcdefg" on 5 columns ends as "abcdg". A wide character needs two cells before the margin,
    // or it is dropped together with its marks, even when free columns lie beyond a side margin. A
    // narrow one written over its second half blanks the first half: "abc x".
    run_cases({
        {"text lands on the last column", 5, 2, "\x1b[?7labcdefg", "abcdg", 4, 0},
        {"a wide character that does not fit is dropped", 5, 2, "\x1b[?7labcd\xe4\xb8\xad", "abcd", 4, 0},
        {"the last column keeps what it had", 5, 2, "\x1b[?7labcde\xe4\xb8\xad", "abcde", 4, 0},
        {"or takes the next narrow one", 5, 2, "\x1b[?7labcde\xe4\xb8\xadx", "abcdx", 4, 0},
        {"a wide character in the last two columns", 5, 2, "\x1b[?7labc\xe4\xb8\xad", "abc中", 4, 0},
        {"narrow over its second half", 5, 2, "\x1b[?7labc\xe4\xb8\xadx", "abc x", 4, 0},
        {"inside side margins", 6, 2, "\x1b[?69h\x1b[2;4s\x1b[?7l\x1b[1;4H\xe4\xb8\xadx", "   x", 3, 0},
        {"REP stops at the margin", 5, 2, "\x1b[?7lab\x1b[9b", "abbbb", 4, 0},
        {"mark on the last column", 5, 2, "\x1b[?7labcde\xcc\x81", "abcde\xcc\x81", 4, 0},
        {"mark after text past the margin", 5, 2, "\x1b[?7labcdefg\xcc\x81", "abcdg\xcc\x81", 4, 0},
        {"two marks", 5, 2, "\x1b[?7labcde\xcc\x81\xcc\xa3", "abcde\xcc\x81\xcc\xa3", 4, 0},
        {"mark before the last column", 5, 2, "\x1b[?7labcd\xcc\x81", "abcd\xcc\x81", 4, 0},
        {"mark on a wide character at the end", 5, 2, "\x1b[?7labc\xe4\xb8\xad\xcc\x81", "abc中\xcc\x81", 4, 0},
        {"mark of a dropped character", 5, 2, "\x1b[?7labcde\xe4\xb8\xad\xcc\x81", "abcde", 4, 0},
        {"with autowrap: mark before the wrap", 5, 2, "abcde\xcc\x81", "abcde\xcc\x81", 4, 0},
    });
}

// HPR and VPR clamp as CUP does, not at the margins.
TEST(TermScreen, RelativePositions) {
    run_cases({
        {"VPR past the scroll region", 10, 5, "\x1b[2;4r\x1b[3;1H\x1b[5eX", "\n\n\n\nX", 1, 4},
        {"VPR in origin mode stays in the region", 10, 5, "\x1b[2;4r\x1b[?6h\x1b[9eX", "\n\n\nX", 1, 3},
        {"VPR in origin mode is relative", 10, 5, "\x1b[2;4r\x1b[?6h\x1b[1eX", "\n\nX", 1, 2},
        {"HPR past the right margin", 10, 2, "\x1b[?69h\x1b[2;5s\x1b[1;3H\x1b[20aX", "         X", 9, 0},
        {"HPR in origin mode stays in the margins", 10, 2, "\x1b[?69h\x1b[3;6s\x1b[?6h\x1b[9aX", "     X", 5, 0},
        {"HPR in origin mode is relative", 10, 2, "\x1b[?69h\x1b[3;6s\x1b[?6h\x1b[2aX", "    X", 5, 0},
        {"VPR ends a pending wrap", 10, 3, "abcdefghij\x1b[eX", "abcdefghij\n         X", 9, 1},
        {"HPR ends a pending wrap", 5, 2, "abcde\x1b[aX", "abcdX", 4, 0},
        {"CUD still stops at the region", 10, 5, "\x1b[2;4r\x1b[3;1H\x1b[5BX", "\n\n\nX", 1, 3},
        {"CUF still stops at the margin", 10, 2, "\x1b[?69h\x1b[2;5s\x1b[1;3H\x1b[20CX", "    X", 4, 0},
    });
}

// Left and right margins: at the bottom (top) of the region LF, IND, NEL,
// autowrap (RI) scroll the margin area only from inside the margins.
TEST(TermScreen, SideMarginScrolling) {
    // Three full rows, then margins around columns 1 to 3 counted from 0. No scroll region is set,
    // so top and bottom are those of the screen. Setting the margins homes the cursor, and each
    // tail moves it to its own starting point.
    const std::string rows = "abcdef\r\nghijkl\r\nmnopqr\x1b[?69h\x1b[2;4s";
    // For LF inside, the cursor is at column 2 of the bottom line. Columns 1 to 3 move up, so hij
    // and nop land one row higher, and X goes into the blanked part: "m X qr". Autowrap returns to
    // the left margin even from right of the margins, but doesn't scroll from there: XY at column
    // 5 leaves "mYopqX".
    run_cases_after(rows, 6, 3, {
        {"LF inside scrolls the margin area", "\x1b[3;3H\nX", "ahijef\ngnopkl\nm X qr", 3, 2},
        {"LF right of the margins stays", "\x1b[3;6H\nX", "abcdef\nghijkl\nmnopqX", 5, 2},
        {"LF left of the margins stays", "\x1b[3;1H\nX", "abcdef\nghijkl\nXnopqr", 1, 2},
        {"IND right of the margins stays", "\x1b[3;6H\x1b" "DX", "abcdef\nghijkl\nmnopqX", 5, 2},
        {"NEL right of the margins stays", "\x1b[3;6H\x1b" "EX", "abcdef\nghijkl\nmXopqr", 2, 2},
        {"RI inside scrolls the margin area", "\x1b[1;3H\x1bMX", "a X ef\ngbcdkl\nmhijqr", 3, 0},
        {"RI right of the margins stays", "\x1b[1;6H\x1bMX", "abcdeX\nghijkl\nmnopqr", 5, 0},
        {"autowrap inside scrolls", "\x1b[3;4HXY", "ahijef\ngnoXkl\nmY  qr", 2, 2},
        {"autowrap right of the margins stays", "\x1b[3;6HXY", "abcdef\nghijkl\nmYopqX", 2, 2},
        {"insert mode inside shifts", "\x1b[1;2H\x1b[4hX", "aXbcef\nghijkl\nmnopqr", 2, 0},
        {"insert mode right of the margins overwrites", "\x1b[1;6H\x1b[4hX", "abcdeX\nghijkl\nmnopqr", 5, 0},
        {"insert mode left of the margins overwrites", "\x1b[1;1H\x1b[4hX", "Xbcdef\nghijkl\nmnopqr", 1, 0},
    });
}

TEST(TermScreen, PendingWrapAndAlignment) {
    run_cases({
        {"ED 3 ends a pending wrap", 5, 3, "abcde\x1b[3JX", "abcdX", 4, 0},
        {"DECSET 1049 ends it", 5, 3, "abcde\x1b[?1049hX", "    X", 4, 0},
        {"leaving 1047 clears and ends it", 5, 3, "\x1b[?1047habcde\x1b[?1047lX", "    X", 4, 0},
        {"DECSET 47 keeps it", 5, 3, "abcde\x1b[?47hX", "\nX", 1, 1},
        {"DECALN homes from a pending wrap", 3, 2, "abc\x1b#8X", "XEE\nEEE", 1, 0},
        {"DECALN resets origin mode", 5, 3, "\x1b[2;3r\x1b[?6h\x1b#8\x1b[2;3rX", "XEEEE\nEEEEE\nEEEEE", 1, 0},
        {"DECALN resets the margins", 5, 3, "\x1b[1;2r\x1b#8\x1b[2;1H\nX", "EEEEE\nEEEEE\nXEEEE", 1, 2},
    });
}

// SL and SR shift the scroll region's columns from the left margin, DECIC
// and DECDC from the cursor; only with the cursor inside the region and
// margins, and the cursor stays.
TEST(TermScreen, ColumnShifts) {
    const std::string rows = "abcdef\r\nghijkl\r\nmnopqr";
    // The space before @ or A, and the ' before ~ or }, is part of the sequence; without it
    // "\x1b[@" is ICH. With region and margins, DECDC 2 at column 2 turns ghijkl into "ghk  l": i
    // and j go, k moves left, two blanks enter at the margin, and l beyond it stays.
    run_cases_after(rows, 6, 3, {
        {"SL", "\x1b[ @", "bcdef\nhijkl\nnopqr", 5, 2},
        {"SL 2 from the middle", "\x1b[2;3H\x1b[2 @", "cdef\nijkl\nopqr", 2, 1},
        {"SL huge count", "\x1b[2;3H\x1b[65535 @", "", 2, 1},
        {"SR", "\x1b[1;1H\x1b[ A", " abcde\n ghijk\n mnopq", 0, 0},
        {"SL in a scroll region", "\x1b[2;3r\x1b[2;2H\x1b[ @", "abcdef\nhijkl\nnopqr", 1, 1},
        {"SL with the cursor above the region", "\x1b[2;3r\x1b[ @", "abcdef\nghijkl\nmnopqr", 0, 0},
        {"SL in side margins", "\x1b[?69h\x1b[2;4s\x1b[1;3H\x1b[ @", "acd ef\ngij kl\nmop qr", 2, 0},
        {"SR in side margins", "\x1b[?69h\x1b[2;4s\x1b[1;3H\x1b[ A", "a bcef\ng hikl\nm noqr", 2, 0},
        {"SL with the cursor outside the margins", "\x1b[?69h\x1b[2;4s\x1b[1;6H\x1b[ @",
         "abcdef\nghijkl\nmnopqr", 5, 0},
        {"DECDC", "\x1b[1;3H\x1b['~", "abdef\nghjkl\nmnpqr", 2, 0},
        {"DECIC", "\x1b[1;3H\x1b['}", "ab cde\ngh ijk\nmn opq", 2, 0},
        {"DECIC huge count", "\x1b[1;5H\x1b[999'}", "abcd\nghij\nmnop", 4, 0},
        {"DECDC in region and margins", "\x1b[?69h\x1b[2;5s\x1b[2;3r\x1b[2;3H\x1b[2'~",
         "abcdef\nghk  l\nmnq  r", 2, 1},
        {"DECIC with the cursor outside the margins", "\x1b[?69h\x1b[2;4s\x1b[1;1H\x1b['}",
         "abcdef\nghijkl\nmnopqr", 0, 0},
        {"SL ends a pending wrap", "\x1b[ @X", "bcdef\nhijkl\nnopqrX", 5, 2},
        {"DECDC across a wide character", "\x1b[H\xe4\xb8\xad\x1b[1;2H\x1b['~", " cdef\ngijkl\nmopqr", 1, 0},
    });
}

// Default stops are at columns 8, 16, 24 counted from 0, and with no stop left a tab goes to the
// last column. In the CHT CBT case two tabs reach 16, x moves the cursor to 17, and the back tab
// returns to 16, so y replaces x.
TEST(TermScreen, Tabs) {
    run_cases({
        {"default stops every 8", 20, 2, "\tx\ty", "        x       y", 17, 0},
        {"tab stops at the last column", 10, 2, "\t\t\tx", "         x", 9, 0},
        {"HTS after TBC 3", 20, 2, "\x1b[3g\x1b[4G\x1bH\r\tx\ty", "   x               y", 19, 0},
        {"TBC 0", 20, 2, "\x1b[9G\x1b[0g\r\tx", "                x", 17, 0},
        {"CHT CBT", 30, 2, "\x1b[2Ix\x1b[Zy", "                y", 17, 0},
        {"huge CHT", 30, 2, "\x1b[65535Ix", "                             x", 29, 0},
    });
}

// The set in use is saved and restored with the cursor: DECRC brings back the graphics set after
// ASCII was chosen, so q draws a line. A full reset returns to ASCII.
TEST(TermScreen, Charsets) {
    run_cases({
        {"DEC graphics in G0", 10, 2, "\x1b(0lqk\x1b(Bq", "┌─┐q", 4, 0},
        {"SO SI with G1", 10, 2, "\x1b)0a\x0eq\x0fq", "a─q", 3, 0},
        {"UK set", 10, 2, "\x1b(A#\x1b(B#", "£#", 2, 0},
        {"charset saved with the cursor", 10, 2, "\x1b(0\x1b" "7\x1b(B\x1b" "8q", "─", 1, 0},
        {"RIS resets charsets", 10, 2, "\x1b(0\x1b" "cq", "q", 1, 0},
    });
}

// The cursor counts cells, not characters, so "a中b" ends at 4 and a combining mark adds nothing.
// Overwriting or deleting either half of a wide character blanks the other, so no lone half
// remains: DCH on the second half in "a中b" leaves "a b". Edits to the left of it move both halves
// together.
TEST(TermScreen, WideAndCombining) {
    run_cases({
        {"wide takes two cells", 10, 2, "a\xe4\xb8\xad" "b", "a中b", 4, 0},
        {"wide does not fit: wraps first", 5, 2, "abcd\xe4\xb8\xad", "abcd\n中", 2, 1},
        {"combining attaches", 10, 2, "e\xcc\x81x", "e\xcc\x81x", 2, 0},
        {"combining on a wide char", 10, 2, "\xe4\xb8\xad\xcc\x81", "中\xcc\x81", 2, 0},
        {"overwriting half a wide char", 10, 2, "\xe4\xb8\xad\x1b[2Gx", " x", 2, 0},
        {"overwriting the first half", 10, 2, "\xe4\xb8\xad\x1b[1Gx", "x", 1, 0},
        {"DCH inside a wide char", 10, 2, "a\xe4\xb8\xad" "b\x1b[3G\x1b[P", "a b", 2, 0},
        {"ICH before a wide char moves it whole", 10, 2, "a\xe4\xb8\xad" "b\x1b[2G\x1b[2@", "a  中b", 1, 0},
        {"DCH before a wide char moves it whole", 10, 2, "ab\xe4\xb8\xad" "c\x1b[2G\x1b[P", "a中c", 1, 0},
        {"insert mode before a wide char", 10, 2, "\xe4\xb8\xad\x1b[1G\x1b[4hx", "x中", 1, 0},
        {"wide in one column", 1, 2, "\xe4\xb8\xad", "", 0, 0},
        {"invalid UTF-8 is U+FFFD", 10, 2, "a\xff" "b", "a\xef\xbf\xbd" "b", 3, 0},
    });
}

TEST(TermScreen, WideCharCells) {
    Screen s(4, 2);
    s.feed("abc\xe4\xb8\xad");  // no room at column 3: padding, then wrap
    // The padding is an empty cell with ch 0, not a space character.
    EXPECT_EQ(s.cell(3, 0).ch, 0u);
    // The row counts as continued although its last cell holds no text.
    EXPECT_TRUE(s.wraps(0));
    EXPECT_TRUE(s.cell(0, 1).flags & term::Cell::WIDE_CHAR);
    EXPECT_TRUE(s.cell(1, 1).flags & term::Cell::WIDE_CHAR_SPACER);
    // Every row is exactly `columns` cells.
    std::vector<term::Cell> all;
    s.term->copy_visible(all);
    EXPECT_EQ(all.size(), 8u);
}

TEST(TermScreen, EraseUsesBackground) {
    struct Case {
        const char* name;
        const char* input;
        int x, y;
        // The false cases check the opposite: SGR 0 before the erase gives the default background
        // back, and setting a colour alone paints nothing.
        bool red;
    } cases[] = {
        {"EL", "abc\x1b[41m\x1b[1G\x1b[K", 2, 0, true},
        {"ED", "\x1b[41m\x1b[2J", 5, 2, true},
        {"ECH", "\x1b[41m\x1b[2X", 1, 0, true},
        {"scrolled-in line", "\x1b[41m\n\n\n", 3, 2, true},
        {"IL", "\x1b[41m\x1b[L", 0, 0, true},
        {"ICH", "abc\x1b[41m\x1b[1G\x1b[@", 0, 0, true},
        {"DCH fills at the end", "abc\x1b[41m\x1b[1G\x1b[P", 5, 0, true},
        {"SL fills at the right", "abc\x1b[41m\x1b[ @", 5, 1, true},
        {"SR fills at the left", "abc\x1b[41m\x1b[ A", 0, 2, true},
        {"DECIC fills at the cursor", "abc\x1b[41m\x1b[1;2H\x1b['}", 1, 2, true},
        {"DECDC fills at the right", "abc\x1b[41m\x1b['~", 5, 0, true},
        {"reset bg", "\x1b[41m\x1b[0m\x1b[2J", 0, 0, false},
        {"untouched cell", "\x1b[41m", 1, 1, false},
    };
    for (const Case& c : cases) {
        Screen s(6, 3);
        s.feed(c.input);
        term::Cell cell = s.cell(c.x, c.y);
        EXPECT_EQ(cell.bg == term::Color::named(term::NamedColor::Red), c.red) << c.name;
        // Holds for the red cells too: erasing leaves a cell with a background and no character,
        // not a coloured space.
        EXPECT_EQ(cell.ch, 0u) << c.name;
    }
}

// Tells the four modes apart. 47 only switches screens, 1047 also clears the alternate on leaving,
// 1048 only saves or restores the cursor, and 1049 saves it, switches and clears. In the last case
// each screen saves a cursor; b lands at column 1 beside a, not at the position saved on the
// alternate.
TEST(TermScreen, AlternateScreenAndSavedCursor) {
    struct Case {
        const char* name;
        const char* input;
        const char* expected;
        int cx, cy;
        bool alt;
    } cases[] = {
        {"1049 keeps the primary", "abc\x1b[?1049hxyz\x1b[?1049l", "abc", 3, 0, false},
        {"1049 clears the alternate", "\x1b[?1049hx\x1b[?1049l\x1b[?1049h", "", 0, 0, true},
        {"47 keeps the cursor", "ab\x1b[?47hx", "  x", 3, 0, true},
        {"47 keeps alternate text", "\x1b[?47hx\x1b[?47l\x1b[?47h", "x", 1, 0, true},
        {"1047 clears on leave", "\x1b[?1047hx\x1b[?1047l\x1b[?1047h", "", 1, 0, true},
        {"1048 saves the cursor", "ab\x1b[?1048h\x1b[2;2H\x1b[?1048lc", "abc", 3, 0, false},
        {"DECRC without save homes", "ab\x1b" "8c", "cb", 1, 0, false},
        {"alt screen has its own saved cursor", "a\x1b" "7\x1b[?1049h\x1b[2;2H\x1b" "7\x1b[?1049l\x1b" "8b",
         "ab", 2, 0, false},
    };
    for (const Case& c : cases) {
        Screen s(10, 3);
        s.feed(c.input);
        EXPECT_EQ(s.text(), c.expected) << c.name;
        EXPECT_EQ(static_cast<int>(s.term->cursor().column.value), c.cx) << c.name;
        EXPECT_EQ(s.term->cursor().line.value, c.cy) << c.name;
        // Text and cursor can't settle which screen is showing, since a cleared alternate reads
        // the same as an empty primary.
        EXPECT_EQ(s.term->modes().has(term::Modes::ALT_SCREEN), c.alt) << c.name;
    }
}

// Bold red is set, saved, reset and then restored, so x can only be bold and red if DECRC brings
// back the attributes along with the position.
TEST(TermScreen, SavedCursorKeepsAttributes) {
    Screen s(10, 2);
    s.feed("\x1b[1;31m\x1b" "7\x1b[0m\x1b" "8x");
    term::Cell c = s.cell(0, 0);
    EXPECT_TRUE(c.flags & term::Cell::BOLD);
    EXPECT_EQ(c.fg, term::Color::named(term::NamedColor::Red));
}

// Text that is not ASCII goes to the terminal a line at a time; fed a byte
// at a time it goes a character at a time. Both must leave the same cells,
// cursor and pending wrap, at every width, in every mode that changes how
// text lands.
TEST(TermScreen, TextAtATimeMatchesCharacterAtATime) {
    // These mix ASCII, wide characters and combining marks. Most characters outside ASCII take two
    // to four bytes, so the byte feed splits each of them across calls.
    const std::string texts[] = {
        "ab\xe4\xb8\xad" "cd\xe6\x96\x87" "e\xcc\x81\xcc\x82" "f \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" "g",
        "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xcc\x81\xe4\xb8\xad" "x\xe2\x80\x8d" "y",
        "\xcc\x81" "a\r\n\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80 ok",
    };
    // In order: no change, insert mode, no autowrap, the graphics set, side margins, and colours
    // with an underline style.
    const char* modes[] = {"", "\x1b[4h", "\x1b[?7l", "\x1b(0", "\x1b[?69h\x1b[2;4s", "\x1b[31;4:3;58;5;2m"};
    for (int cols : {1, 3, 4, 7}) {
        for (const char* mode : modes) {
            for (const std::string& text : texts) {
                // Each prefix of the text, then a backspace and a character,
                // which show where the cursor was left.
                for (std::size_t cut = 1; cut <= text.size(); ++cut) {
                    // The cut counts bytes, not characters, so a prefix may end inside a
                    // character. In the first text a cut of 3 keeps one byte of the wide
                    // character, and the backspace that follows meets an unfinished sequence; both
                    // screens must treat it alike.
                    const std::string input = std::string(mode) + "12" + text + text.substr(0, cut);
                    Screen whole(cols, 4);
                    whole.feed(input);
                    Screen bytes(cols, 4);
                    for (char c : input) bytes.feed(std::string_view(&c, 1));
                    const std::string context =
                        std::to_string(cols) + " columns, mode " + mode + ", " + text + ", " + std::to_string(cut);
                    // Compared before the backspace and Z below, which move the cursor.
                    EXPECT_EQ(whole.term->cursor(), bytes.term->cursor()) << context;
                    whole.feed("\bZ");
                    bytes.feed("\bZ");
                    std::vector<term::Cell> a, b;
                    whole.term->copy_visible(a);
                    bytes.term->copy_visible(b);
                    EXPECT_EQ(whole.all_lines(), bytes.all_lines()) << context;
                    // A plain comparison inside EXPECT_TRUE, so a failure prints the context
                    // rather than the cells.
                    EXPECT_TRUE(a == b) << context;
                    for (int y = 0; y < 4; ++y) EXPECT_EQ(whole.wraps(y), bytes.wraps(y)) << context << " row " << y;
                }
            }
        }
    }
}
