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
    const char* input;
    const char* expected;
    int cx;
    int cy;
};

void run_cases(const std::vector<ScreenCase>& cases) {
    for (const ScreenCase& c : cases) {
        Screen s(c.cols, c.rows);
        s.feed(c.input);
        EXPECT_EQ(s.text(), c.expected) << c.name;
        EXPECT_EQ(static_cast<int>(s.term->cursor().column.value), c.cx) << c.name;
        EXPECT_EQ(s.term->cursor().line.value, c.cy) << c.name;
    }
}

}  // namespace

TEST(TermScreen, CursorMotionAndPendingWrap) {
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

TEST(TermScreen, Charsets) {
    run_cases({
        {"DEC graphics in G0", 10, 2, "\x1b(0lqk\x1b(Bq", "┌─┐q", 4, 0},
        {"SO SI with G1", 10, 2, "\x1b)0a\x0eq\x0fq", "a─q", 3, 0},
        {"UK set", 10, 2, "\x1b(A#\x1b(B#", "£#", 2, 0},
        {"charset saved with the cursor", 10, 2, "\x1b(0\x1b" "7\x1b(B\x1b" "8q", "─", 1, 0},
        {"RIS resets charsets", 10, 2, "\x1b(0\x1b" "cq", "q", 1, 0},
    });
}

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
    EXPECT_EQ(s.cell(3, 0).ch, 0u);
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
        bool red;
    } cases[] = {
        {"EL", "abc\x1b[41m\x1b[1G\x1b[K", 2, 0, true},
        {"ED", "\x1b[41m\x1b[2J", 5, 2, true},
        {"ECH", "\x1b[41m\x1b[2X", 1, 0, true},
        {"scrolled-in line", "\x1b[41m\n\n\n", 3, 2, true},
        {"IL", "\x1b[41m\x1b[L", 0, 0, true},
        {"ICH", "abc\x1b[41m\x1b[1G\x1b[@", 0, 0, true},
        {"DCH fills at the end", "abc\x1b[41m\x1b[1G\x1b[P", 5, 0, true},
        {"reset bg", "\x1b[41m\x1b[0m\x1b[2J", 0, 0, false},
        {"untouched cell", "\x1b[41m", 1, 1, false},
    };
    for (const Case& c : cases) {
        Screen s(6, 3);
        s.feed(c.input);
        term::Cell cell = s.cell(c.x, c.y);
        EXPECT_EQ(cell.bg == term::Color::named(term::NamedColor::Red), c.red) << c.name;
        EXPECT_EQ(cell.ch, 0u) << c.name;
    }
}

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
        EXPECT_EQ(s.term->modes().has(term::Modes::ALT_SCREEN), c.alt) << c.name;
    }
}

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
    const std::string texts[] = {
        "ab\xe4\xb8\xad" "cd\xe6\x96\x87" "e\xcc\x81\xcc\x82" "f \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" "g",
        "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xcc\x81\xe4\xb8\xad" "x\xe2\x80\x8d" "y",
        "\xcc\x81" "a\r\n\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80 ok",
    };
    const char* modes[] = {"", "\x1b[4h", "\x1b[?7l", "\x1b(0", "\x1b[?69h\x1b[2;4s", "\x1b[31;4:3;58;5;2m"};
    for (int cols : {1, 3, 4, 7}) {
        for (const char* mode : modes) {
            for (const std::string& text : texts) {
                // Each prefix of the text, then a backspace and a character,
                // which show where the cursor was left.
                for (std::size_t cut = 1; cut <= text.size(); ++cut) {
                    const std::string input = std::string(mode) + "12" + text + text.substr(0, cut);
                    Screen whole(cols, 4);
                    whole.feed(input);
                    Screen bytes(cols, 4);
                    for (char c : input) bytes.feed(std::string_view(&c, 1));
                    const std::string context =
                        std::to_string(cols) + " columns, mode " + mode + ", " + text + ", " + std::to_string(cut);
                    EXPECT_EQ(whole.term->cursor(), bytes.term->cursor()) << context;
                    whole.feed("\bZ");
                    bytes.feed("\bZ");
                    std::vector<term::Cell> a, b;
                    whole.term->copy_visible(a);
                    bytes.term->copy_visible(b);
                    EXPECT_EQ(whole.all_lines(), bytes.all_lines()) << context;
                    EXPECT_TRUE(a == b) << context;
                    for (int y = 0; y < 4; ++y) EXPECT_EQ(whole.wraps(y), bytes.wraps(y)) << context << " row " << y;
                }
            }
        }
    }
}
