// History, viewport, reflow on resize and selection.

#include <gtest/gtest.h>

#include <limits>

#include "term_fixture.h"

using term::Line;
using term::Point;
using term::SelectionKind;
using term::Side;
using term_test::Screen;
using term_test::with_scrollback;

namespace {

// Covers from up to but not including to. Each line ends in CR LF, so the cursor is left on a
// fresh blank row, and that row counts too: n lines on an empty screen of r rows push n + 1 - r
// rows out, for example 10 lines on 3 rows give 8.
std::string numbered_lines(int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += "line" + std::to_string(i) + "\r\n";
    return out;
}

Point at(int line, unsigned column) { return Point{Line{line}, term::Column{column}}; }

// A selection from one point to another and the text it gives.
struct SelectionCase {
    const char* name;
    SelectionKind kind;
    Point from;
    Side from_side;
    Point to;
    Side to_side;
    std::string text;
};

}  // namespace

// The expected values follow from 5 screen rows and the blank row after the last line. 20 lines
// push out 16 rows, so limit 0 leaves line16 on top of the screen and limit 1 still holds line15.
// 20000 lines push out 19996 rows, of which the newest 10000 stay, starting at line9996.
TEST(TermHistory, GrowthAtTheLimit) {
    struct Case {
        std::uint64_t limit;
        int lines_fed;
        std::size_t history;
        const char* oldest;
    } cases[] = {
        {0, 20, 0, "line16"},
        {1, 20, 1, "line15"},
        {10, 5, 1, "line0"},
        {10000, 20000, 10000, "line9996"},
        {std::numeric_limits<std::uint64_t>::max(), 50, 46, "line0"},
    };
    for (const auto& c : cases) {
        Screen s(10, 5, with_scrollback(c.limit));
        s.feed(numbered_lines(0, c.lines_fed));
        EXPECT_EQ(s.term->history_size(), c.history) << c.limit;
        // With no history the front entry is the top row of the screen, so this check also works
        // for limit 0.
        EXPECT_EQ(s.all_lines().front(), c.oldest) << c.limit;
        EXPECT_EQ(s.term->total_lines(), c.history + 5) << c.limit;
    }
    // A huge limit costs only the lines in use.
    Screen s(120, 5, with_scrollback(std::numeric_limits<std::uint64_t>::max()));
    s.feed(numbered_lines(0, 1005));
    EXPECT_EQ(s.term->history_size(), 1001u);
    // A row of 120 cells at 16 bytes each would take 1920 bytes. The bound of 300 bytes per row
    // therefore holds only if short lines are stored in less than the full width.
    EXPECT_LT(s.term->history_memory(), 1001u * 300u);
}

// Each case forces six line feeds at the bottom of its scrolling area, or deletes lines instead.
// Rows count as history when they leave through the top row of the primary screen, even if the
// region ends above the last row. A region that starts at row 2 discards them.
TEST(TermHistory, OnlyPrimaryScrollsFromTheTopFeedIt) {
    struct Case {
        const char* name;
        const char* setup;
        std::size_t history;
    } cases[] = {
        {"full screen", "", 6},
        {"region from the top", "\x1b[1;3r", 6},
        {"region below the top", "\x1b[2;5r", 0},
        {"alternate screen", "\x1b[?1049h", 0},
        {"delete lines", "\x1b[H\x1b[5M\x1b[5M", 0},
    };
    for (const auto& c : cases) {
        Screen s(10, 5);
        s.feed(c.setup);
        // The names are C strings, so one side is turned into a std::string to compare the text
        // and not the pointers.
        if (std::string(c.name) != "delete lines") {
            s.feed("\x1b[5;1H");
            // A line feed on row 5 lies below a region that ends at row 3 and would not scroll it.
            // The cursor has to stand on the region's last row for the six line feeds to count.
            if (std::string(c.name) == "region from the top") s.feed("\x1b[3;1H");
            s.feed("\n\n\n\n\n\n");
        }
        EXPECT_EQ(s.term->history_size(), c.history) << c.name;
    }
    Screen s(10, 3);
    s.feed(numbered_lines(0, 10));
    // CSI 3 J erases the scrollback, which held 8 rows at this point.
    s.feed("\x1b[3J");
    EXPECT_EQ(s.term->history_size(), 0u);
}

TEST(TermHistory, ViewportHoldsItsTextUnderOutput) {
    Screen s(10, 3, with_scrollback(20));
    s.feed(numbered_lines(0, 10));
    EXPECT_EQ(s.term->history_size(), 8u);
    // Positive amounts move the view towards older rows. With line0 to line7 in the history, an
    // offset of 3 puts line5 on the top row.
    s.term->scroll_display(3);
    EXPECT_EQ(s.term->display_offset(), 3u);
    const std::string top = s.row(0);
    EXPECT_EQ(top, "line5");
    s.feed(numbered_lines(10, 14));
    EXPECT_EQ(s.row(0), top);
    // Four new lines push four rows out, so the offset grows from 3 to 7 to keep the same text in
    // view.
    EXPECT_EQ(s.term->display_offset(), 7u);
    // At the limit the offset stops growing; the view stays inside the history.
    s.feed(numbered_lines(14, 60));
    EXPECT_EQ(s.term->display_offset(), 20u);
    // all_lines() scrolls this same terminal while it reads, then restores the offset, so the
    // checks that follow still start from 20.
    EXPECT_EQ(s.row(0), s.all_lines().front());
    s.term->scroll_display(-1000);
    EXPECT_EQ(s.term->display_offset(), 0u);
    // Requests beyond either end are clamped: to 0 at the bottom and to the history size at the
    // top.
    s.term->scroll_display(1000);
    EXPECT_EQ(s.term->display_offset(), 20u);
    // Entering the alternate screen shows its bottom.
    s.feed("\x1b[?1049h");
    EXPECT_EQ(s.term->display_offset(), 0u);
    EXPECT_EQ(s.term->history_size(), 0u);
    // The alternate screen has no history, so there is nothing to scroll into and the offset stays
    // 0.
    s.term->scroll_display(5);
    EXPECT_EQ(s.term->display_offset(), 0u);
}

TEST(TermReflow, WidthChangesGiveBackTheLines) {
    Screen s(20, 6, with_scrollback(100));
    const std::string long_line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";  // 46 chars
    s.feed("first\r\n" + long_line + "\r\nshort\r\n$ cmd");
    // After "$ cmd" the cursor is at column 5, and three steps back put it at column 2. Following
    // a character instead of a fixed position lets the test find the cursor again after each
    // reflow.
    s.feed("\x1b[3D");  // cursor on 'c'
    const auto original = s.all_lines();
    const char32_t under = s.cell(s.term->cursor().column.value, s.term->cursor().line.value).ch;
    ASSERT_EQ(under, U'c');
    // The 46 characters take five rows at width 10, two at 30, seven at 7 and one at 47. The list
    // ends at the starting width because all_lines() returns rows as wrapped, which can be
    // compared only at equal widths.
    for (int cols : {10, 30, 7, 47, 20}) {
        s.term->resize(cols, 6);
        const term::Point cur = s.term->cursor();
        EXPECT_EQ(s.cell(cur.column.value, cur.line.value).ch, U'c') << cols;
    }
    EXPECT_EQ(s.all_lines(), original);
    // At 50 columns the line fits in one row. Finding it whole shows that its pieces were joined
    // again as one line and not kept as separate rows.
    s.term->resize(50, 6);
    auto lines = s.all_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), long_line), lines.end());
}

// At width 5 "abcd" leaves one column free, too few for a character of two columns, so it wraps
// and the last column is padding. Reflow must drop that padding when the parts meet again: at
// width 7 the row is 4 + 2 + 1 columns with no blank in between.
TEST(TermReflow, WideCharactersAtTheWrapPoint) {
    Screen s(5, 3);
    s.feed("abcd\xe4\xb8\xad" "e");
    EXPECT_EQ(s.text(), "abcd\n中e");
    s.term->resize(6, 3);
    EXPECT_EQ(s.text(), "abcd中\ne");
    s.term->resize(7, 3);
    EXPECT_EQ(s.text(), "abcd中e");
    // Three columns split the text after "abc". The "d" and the wide character then fill the
    // second row exactly.
    s.term->resize(3, 3);
    EXPECT_EQ(s.text(), "abc\nd中\ne");
    s.term->resize(5, 3);
    EXPECT_EQ(s.text(), "abcd\n中e");
}

TEST(TermReflow, TinyResizeKeepsTheHistory) {
    Screen s(10, 5, with_scrollback(100));
    s.feed(numbered_lines(0, 60));
    s.feed("$ ");
    const auto before = s.all_lines();
    ASSERT_EQ(s.term->history_size(), 56u);
    // At one column the 60 numbered lines alone would need 350 rows, far above the limit of 100.
    // The text must still come back complete, so the limit must not cut lines merely because they
    // are narrow for a moment.
    s.term->resize(1, 1);
    EXPECT_EQ(s.term->columns(), 1);
    s.term->resize(10, 5);
    EXPECT_EQ(s.all_lines(), before);
    // row_text() trims trailing blanks, so the comparison above can't see the space after "$". The
    // cursor at column 2 shows that its place behind that space survived.
    EXPECT_EQ(s.term->cursor(), at(4, 2));
}

TEST(TermReflow, HeightChangesMoveRowsThroughTheHistory) {
    Screen s(10, 5, with_scrollback(100));
    s.feed("a\r\nb\r\nc\r\nd\r\ne");
    // The cursor is on the last row, so there are no blank rows below it to give up. Three rows
    // move into the history and the cursor line drops from 4 to 1.
    s.term->resize(10, 2);
    EXPECT_EQ(s.text(), "d\ne");
    EXPECT_EQ(s.term->history_size(), 3u);
    EXPECT_EQ(s.term->cursor(), at(1, 1));
    s.term->resize(10, 5);
    EXPECT_EQ(s.text(), "a\nb\nc\nd\ne");
    EXPECT_EQ(s.term->history_size(), 0u);
    EXPECT_EQ(s.term->cursor(), at(4, 1));
    // Blank rows below the cursor go first.
    Screen t(10, 5);
    t.feed("x");
    t.term->resize(10, 2);
    EXPECT_EQ(t.term->history_size(), 0u);
    EXPECT_EQ(t.text(), "x");
}

TEST(TermReflow, AlternateScreenIsCutNotReflowed) {
    Screen s(6, 3, with_scrollback(100));
    s.feed("abcdefgh");
    // The primary screen still holds "abcdef" and "gh" while the alternate one is written. The
    // resize has to handle both, since the hidden one is shown again later.
    s.feed("\x1b[?1049h\x1b[Hxyzuvw\r\nsecond");
    s.term->resize(3, 3);
    EXPECT_EQ(s.text(), "xyz\nsec");
    s.feed("\x1b[?1049l");
    // The primary screen was reflowed to 3 columns while it was hidden, so none of its text is
    // cut.
    EXPECT_EQ(s.text(), "abc\ndef\ngh");
    s.term->resize(10, 3);
    EXPECT_EQ(s.text(), "abcdefgh");
}

TEST(TermSelection, KindsAndText) {
    term::Config config;
    config.semantic_separators = U",│`|:\"' ()[]{}<>\t";
    const SelectionCase cases[] = {
        {"simple within a row", SelectionKind::Simple, at(0, 1), Side::Left, at(0, 3), Side::Right, "ne,"},
        {"simple backwards", SelectionKind::Simple, at(0, 3), Side::Right, at(0, 1), Side::Left, "ne,"},
        {"simple sides", SelectionKind::Simple, at(0, 0), Side::Right, at(0, 3), Side::Left, "ne"},
        {"simple over rows trims blanks", SelectionKind::Simple, at(0, 4), Side::Left, at(1, 1), Side::Right,
         "two(x)\nwr"},
        {"simple across a wrap", SelectionKind::Simple, at(1, 0), Side::Left, at(2, 3), Side::Right,
         "wrapped line goes on"},
        {"semantic word", SelectionKind::Semantic, at(0, 5), Side::Left, at(0, 5), Side::Left, "two"},
        {"semantic stops at brackets", SelectionKind::Semantic, at(0, 8), Side::Left, at(0, 8), Side::Left, "x"},
        {"semantic on a separator", SelectionKind::Semantic, at(0, 3), Side::Left, at(0, 3), Side::Left, ","},
        {"semantic across a wrap", SelectionKind::Semantic, at(2, 0), Side::Left, at(2, 0), Side::Left, "goes"},
        {"lines", SelectionKind::Lines, at(0, 5), Side::Left, at(0, 5), Side::Left, "one,two(x)"},
        {"lines of a wrapped line", SelectionKind::Lines, at(2, 0), Side::Left, at(2, 0), Side::Left,
         "wrapped line goes on"},
        {"block", SelectionKind::Block, at(0, 1), Side::Left, at(1, 2), Side::Right, "ne\nra"},
        {"wide characters", SelectionKind::Simple, at(3, 0), Side::Left, at(3, 5), Side::Right, "中文x"},
    };
    for (const auto& c : cases) {
        Screen s(16, 5, config);
        // Row 1 wraps into row 2: "wrapped line goes on" at 16 columns.
        s.feed("one,two(x)\r\nwrapped line goes on\r\n\xe4\xb8\xad\xe6\x96\x87x");
        // "wrapped line goes on" -> row 1 "wrapped line goe", row 2 "s on"
        s.term->selection_start(c.kind, c.from, c.from_side);
        s.term->selection_update(c.to, c.to_side);
        auto text = s.term->selection_text();
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(*text, c.text) << c.name;
    }
}

TEST(TermSelection, EmptinessRule) {
    Screen s(10, 3);
    s.feed("hello");
    EXPECT_FALSE(s.term->selection_exists());
    EXPECT_FALSE(s.term->selection_text());
    // A simple selection is empty when both ends fall on the same boundary between cells. The
    // right half of column 2 and the left half of column 3 are one such boundary. A block is also
    // empty when it has no width, however many rows it spans, while semantic and line selections
    // cover text from a single point.
    struct Case {
        SelectionKind kind;
        Point a;
        Side sa;
        Point b;
        Side sb;
        bool empty;
    } cases[] = {
        {SelectionKind::Simple, at(0, 2), Side::Left, at(0, 2), Side::Left, true},
        {SelectionKind::Simple, at(0, 2), Side::Right, at(0, 3), Side::Left, true},
        {SelectionKind::Simple, at(0, 2), Side::Left, at(0, 2), Side::Right, false},
        {SelectionKind::Semantic, at(0, 2), Side::Left, at(0, 2), Side::Left, false},
        {SelectionKind::Lines, at(0, 2), Side::Left, at(0, 2), Side::Left, false},
        {SelectionKind::Block, at(0, 2), Side::Left, at(1, 2), Side::Left, true},
    };
    for (const auto& c : cases) {
        s.term->selection_start(c.kind, c.a, c.sa);
        s.term->selection_update(c.b, c.sb);
        // An empty selection still exists until it is cleared, so the two questions need separate
        // checks.
        EXPECT_TRUE(s.term->selection_exists());
        EXPECT_EQ(s.term->selection_is_empty(), c.empty) << static_cast<int>(c.kind);
    }
    s.term->selection_clear();
    EXPECT_FALSE(s.term->selection_exists());
}

TEST(TermSelection, FollowsTextAndDropsWhenItChanges) {
    Screen s(10, 3, with_scrollback(100));
    s.feed("aaa\r\nbbb\r\nccc");
    s.term->selection_start(SelectionKind::Simple, at(1, 0), Side::Left);
    s.term->selection_update(at(1, 2), Side::Right);
    s.feed("\r\nddd\r\neee");  // two lines scroll into the history
    auto range = s.term->selection_range();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, at(-1, 0));
    EXPECT_EQ(*s.term->selection_text(), "bbb");
    // Across the history boundary.
    s.term->selection_start(SelectionKind::Lines, at(-2, 0), Side::Left);
    s.term->selection_update(at(0, 0), Side::Left);
    EXPECT_EQ(*s.term->selection_text(), "aaa\nbbb\nccc");
    // Text that leaves the history takes its selection along.
    {
        Screen t(10, 3, with_scrollback(3));
        t.feed("aaa\r\nbbb\r\nccc");
        t.term->selection_start(SelectionKind::Simple, at(0, 0), Side::Left);
        t.term->selection_update(at(0, 2), Side::Right);
        // The first line is appended to "ccc", as the cursor still stands behind it. This makes
        // five rows in all, so two are in the history and "aaa" is still within the limit of 3.
        t.feed(numbered_lines(0, 2));
        EXPECT_TRUE(t.term->selection_exists());
        EXPECT_EQ(*t.term->selection_text(), "aaa");
        // Four more lines bring the rows pushed out to six. The history holds the newest three,
        // and "aaa" is gone.
        t.feed(numbered_lines(4, 8));
        EXPECT_FALSE(t.term->selection_exists());
    }
    s.term->selection_start(SelectionKind::Lines, at(-2, 0), Side::Left);
    s.term->selection_update(at(0, 0), Side::Left);
    EXPECT_EQ(*s.term->selection_text(), "aaa\nbbb\nccc");

    struct Case {
        const char* name;
        const char* input;
        bool kept;
    } cases[] = {
        {"text elsewhere", "\x1b[3;5Hxyz", true},
        {"overwritten", "\x1b[2;2Hx", false},
        {"erased", "\x1b[2;1H\x1b[K", false},
        {"screen switch", "\x1b[?1049h", false},
    };
    for (const auto& c : cases) {
        Screen t(10, 3);
        t.feed("aaa\r\nbbb\r\nccc");
        t.term->selection_start(SelectionKind::Simple, at(1, 0), Side::Left);
        t.term->selection_update(at(1, 2), Side::Right);
        t.feed(c.input);
        EXPECT_EQ(t.term->selection_exists(), c.kept) << c.name;
    }
    Screen t(10, 3);
    t.feed("abc");
    t.term->selection_start(SelectionKind::Simple, at(0, 0), Side::Left);
    // A resize drops the selection even though "abc" still fits in 5 columns.
    t.term->resize(5, 3);
    EXPECT_FALSE(t.term->selection_exists());
}

TEST(TermHistory, MemoryStaysBoundedAtTheLimit) {
    struct Case {
        const char* name;
        std::string chunk;  // fed again and again
    } cases[] = {
        {"short lines", "some text\r\n"},
        {"one endless line", "0123456789abcdefghij"},
        {"wide characters", "\xe4\xb8\xad\xe6\x96\x87 \xe4\xb8\xad\r\n"},
    };
    for (const auto& c : cases) {
        Screen s(40, 5, with_scrollback(100));
        std::string input;
        while (input.size() < 100000) input += c.chunk;
        s.feed(input);
        // The first input already pushes out far more than 100 rows, so this reading is taken with
        // the history full. What the next two feeds add can then come only from the amount of
        // output.
        const std::size_t after_first = s.term->history_memory();
        s.feed(input);
        s.feed(input);
        EXPECT_LE(s.term->history_size(), 102u) << c.name;
        // 100 rows of 40 cells are 64 KB of cells; chunks and records on top
        // must not grow with the amount of output.
        EXPECT_LE(s.term->history_memory(), std::max<std::size_t>(after_first, 64 * 1024) * 2) << c.name;
        // The bound above scales with the first reading, so a fixed ceiling of 2 MiB is needed to
        // catch a first reading that is itself too large.
        EXPECT_LT(s.term->history_memory(), 2u << 20) << c.name;
        // The newest history row is intact.
        s.term->scroll_display(1);
        EXPECT_FALSE(s.row(0).empty()) << c.name;
    }
}

// Whatever wrote a row, the row reaches the history as it was shown, and
// the row that comes in at the bottom is blank.
TEST(TermHistory, RowsEnterTheHistoryAsShown) {
    const char* writers[] = {
        "abc",
        "abc\x1b[1G\x1b[3@",             // ICH pushes text right
        "abcdefghij\x1b[1G\x1b[4P",      // DCH
        "\x1b[41m\x1b[1G\x1b[3X",        // ECH in colour
        "ab\x1b[44m\x1b[K",              // EL in colour reaches the last column
        "abcdefghi\xe4\xb8\xad",         // wide char padding at the margin
        "\x1b[4hxyz\x1b[1Gq",            // insert mode
        "\x1b#8",                        // DECALN
        "\x1b[?69h\x1b[3;6s\x1b[1;3Habcdefgh\x1b[S\x1b[?69l",  // scroll inside margins
        "abcdefghijklmn",                // wrapped
        "e\xcc\x81",                     // combining
        "\x1b[46m\x1b[2J",               // coloured clear
    };
    for (const char* w : writers) {
        Screen s(10, 3, with_scrollback(50));
        s.feed(w);
        // Writers may leave a background colour set. The reset makes the line feeds below run with
        // default attributes.
        s.feed("\x1b[m");
        std::vector<term::Cell> shown(10);
        s.term->copy_visible_row(0, shown.data());
        const std::string text = s.row(0);
        s.feed("\x1b[3;1H\n\n\n");
        ASSERT_GE(s.term->history_size(), 1u) << w;
        // Scrolling by the whole history size brings its oldest row to the top, which is the
        // former row 0.
        s.term->scroll_display(static_cast<std::int64_t>(s.term->history_size()));
        EXPECT_EQ(s.row(0), text) << w;
        std::vector<term::Cell> stored(10);
        s.term->copy_visible_row(0, stored.data());
        // Text alone can't show a coloured blank, since trailing blanks are trimmed, so
        // backgrounds are compared cell by cell.
        for (int x = 0; x < 10; ++x) EXPECT_EQ(stored[x].bg, shown[x].bg) << w << " col " << x;
        s.term->scroll_to_bottom();
        EXPECT_EQ(s.row(2), "") << w;
    }
}

// A line of wide characters that wraps exactly at the margin: the spacer at
// the end of each row is not the padding of a wrapped wide character, and
// every further row costs the same however long the line already is.
TEST(TermHistory, EndlessWideLine) {
    Screen s(80, 24, with_scrollback(5000));
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk += "\xe4\xb8\xad";
    // 300 chunks of 1000 characters, two columns each, fill 7500 rows of 80 columns, which is more
    // than the limit of 5000.
    for (int i = 0; i < 300; ++i) s.feed(chunk);  // 600,000 cells in one line
    EXPECT_EQ(s.term->history_size(), 5000u);
    std::string full_row;
    for (int i = 0; i < 40; ++i) full_row += "\xe4\xb8\xad";
    s.term->scroll_display(2500);
    for (int y = 0; y < 24; ++y) EXPECT_EQ(s.row(y), full_row) << y;
    // At 81 columns, 40 wide characters leave one column of padding in each row. Going back to 80
    // must remove it, or the rows would no longer be full.
    s.term->resize(81, 24);
    s.term->resize(80, 24);
    s.term->scroll_display(100);
    EXPECT_EQ(s.row(0), full_row);
}

// Double-clicking a word that runs over thousands of history rows (a long
// base64 blob) takes one pass over it.
TEST(TermSelection, LongWordInTheHistory) {
    Screen s(80, 5, with_scrollback(10000));
    // The word fills exactly 3000 rows. The five line ends leave five blank rows that fill the
    // screen, so the whole word lies in the history.
    s.feed(std::string(80 * 3000, 'x') + "\r\n\r\n\r\n\r\n\r\n");
    ASSERT_GE(s.term->history_size(), 3000u);
    // The point is in the middle of the word, so the selection has to grow in both directions. No
    // selection_update() is needed, because a semantic start already covers the word.
    s.term->selection_start(SelectionKind::Semantic, at(-1500, 10), Side::Left);
    auto range = s.term->selection_range();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, at(-static_cast<int>(s.term->history_size()), 0));
    // The rows are joined without line breaks, because they are wrapped parts of one line.
    EXPECT_EQ(s.term->selection_text()->size(), 80u * 3000u);
}

// Text selected on the screen reads the same once its rows are in the
// history: wide characters once, combining marks after their base, a
// wrapped line joined without a newline (also where it starts in the
// history and goes on on the screen), and after the history was re-wrapped
// to another width and back. While it is at the other width, its lines
// read the same.
TEST(TermSelection, SameOverHistoryRows) {
    term::Config config = with_scrollback(100);
    config.semantic_separators = U" ";
    // At 12 columns: row 0 "ab 中文 de", row 1 "café été" with decomposed
    // accents, rows 2-4 one line, whose 中 did not fit at the end of row 2.
    const std::string wrapped = "0123456789A\xe4\xb8\xad" "BC DEFGHIJKLMNOP xyz";
    const std::string everything = "ab \xe4\xb8\xad\xe6\x96\x87 de\ncafe\xcc\x81 e\xcc\x81te\xcc\x81\n" + wrapped;
    const std::string input = "ab \xe4\xb8\xad\xe6\x96\x87 de\r\ncafe\xcc\x81 e\xcc\x81te\xcc\x81\r\n" + wrapped;
    const SelectionCase cases[] = {
        {"wide characters", SelectionKind::Simple, at(0, 3), Side::Left, at(0, 6), Side::Right,
         "\xe4\xb8\xad\xe6\x96\x87"},
        {"from the second half of one", SelectionKind::Simple, at(0, 4), Side::Left, at(0, 8), Side::Right,
         "\xe6\x96\x87 d"},
        {"word of wide characters", SelectionKind::Semantic, at(0, 4), Side::Left, at(0, 4), Side::Left,
         "\xe4\xb8\xad\xe6\x96\x87"},
        {"combining marks", SelectionKind::Simple, at(1, 0), Side::Left, at(1, 3), Side::Right, "cafe\xcc\x81"},
        {"word with marks", SelectionKind::Semantic, at(1, 6), Side::Left, at(1, 6), Side::Left,
         "e\xcc\x81te\xcc\x81"},
        {"block", SelectionKind::Block, at(0, 3), Side::Left, at(1, 6), Side::Right,
         "\xe4\xb8\xad\xe6\x96\x87\ne\xcc\x81 e\xcc\x81t"},
        {"across the wrap before a wide character", SelectionKind::Simple, at(2, 9), Side::Left, at(3, 3),
         Side::Right, "9A\xe4\xb8\xad" "BC"},
        {"word across a wrap", SelectionKind::Semantic, at(4, 1), Side::Left, at(4, 1), Side::Left,
         "DEFGHIJKLMNOP"},
        {"the wrapped line", SelectionKind::Lines, at(3, 2), Side::Left, at(3, 2), Side::Left, wrapped},
        {"everything", SelectionKind::Lines, at(0, 0), Side::Left, at(4, 0), Side::Left, everything},
    };
    struct Phase {
        const char* name;
        int feeds;  // line feeds after the text: rows that go into the history
        int width;  // re-wrapped to this width and back; 0 for none
    } phases[] = {
        {"on the screen", 0, 0},
        {"in the history", 5, 0},
        {"across the history and the screen", 3, 0},
        {"in the history, re-wrapped at 5", 5, 5},
        {"across, re-wrapped at 1", 3, 1},
        {"across, re-wrapped at 40", 3, 40},
    };
    for (const Phase& p : phases) {
        Screen s(12, 5, config);
        s.feed(input);
        for (int i = 0; i < p.feeds; ++i) s.feed("\r\n");
        ASSERT_EQ(s.term->history_size(), static_cast<std::size_t>(p.feeds)) << p.name;
        if (p.width) {
            s.term->resize(p.width, 5);
            const int oldest = -static_cast<int>(s.term->history_size());
            s.term->selection_start(SelectionKind::Lines, at(oldest, 0), Side::Left);
            s.term->selection_update(at(s.term->cursor().line.value, 0), Side::Left);
            EXPECT_EQ(s.term->selection_text(), everything + std::string(static_cast<std::size_t>(p.feeds), '\n'))
                << p.name;
            s.term->resize(12, 5);
        }
        auto shifted = [&](Point q) { return at(q.line.value - p.feeds, q.column.value); };
        for (const SelectionCase& c : cases) {
            s.term->selection_start(c.kind, shifted(c.from), c.from_side);
            s.term->selection_update(shifted(c.to), c.to_side);
            EXPECT_EQ(s.term->selection_text(), c.text) << p.name << ": " << c.name;
        }
    }
}
