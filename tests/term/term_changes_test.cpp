// The rows the terminal reports changed to the view: exactly the visible
// rows that writes touched, at the display offset they are seen at, and
// everything after changes that move or replace the whole view.

#include <gtest/gtest.h>

#include <functional>

#include "term_fixture.h"

using term_test::Screen;

namespace {

// What take_changed_rows gives: the rows, or everything.
struct Taken {
    bool all = false;
    std::vector<int> rows;
    bool operator==(const Taken&) const = default;
};

Taken take(term::Term& t) {
    Taken out;
    out.all = t.take_changed_rows(out.rows);
    return out;
}

const Taken kAll{true, {}};
Taken rows(std::vector<int> r) { return Taken{false, std::move(r)}; }

std::string describe(const Taken& t) {
    if (t.all) return "all";
    std::string s = "rows {";
    for (int r : t.rows) s += " " + std::to_string(r);
    return s + " }";
}

struct ChangeCase {
    const char* name;
    const char* setup;     // fed before the first take
    int scrolled_back;     // display offset before the first take
    std::function<void(Screen&)> change;
    Taken expected;
};

std::function<void(Screen&)> feed(const char* bytes) {
    return [bytes](Screen& s) { s.feed(bytes); };
}

// 10 x 5, 50 lines of history, 20 of them filled.
void run_cases(const std::vector<ChangeCase>& cases) {
    for (const ChangeCase& c : cases) {
        Screen s(10, 5, term_test::with_scrollback(50));
        for (int i = 0; i < 24; ++i) s.feed("line " + std::to_string(i) + "\r\n");
        s.feed(c.setup);
        s.term->scroll_display(c.scrolled_back);
        take(*s.term);
        EXPECT_EQ(take(*s.term), rows({})) << c.name << ": a second take";
        c.change(s);
        const Taken got = take(*s.term);
        EXPECT_EQ(got, c.expected) << c.name << ": got " << describe(got) << ", want " << describe(c.expected);
    }
}

}  // namespace

TEST(TermChanges, WritesMarkTheRowsTheyTouch) {
    // The cursor starts on row 4, the last; "\x1b[2;1H" puts it on row 1.
    run_cases({
        {"nothing", "", 0, [](Screen&) {}, rows({})},
        {"cursor motion alone", "", 0, feed("\x1b[2;3H\x1b[5B\r\b"), rows({})},
        {"typing", "", 0, feed("ls -l"), rows({4})},
        {"text that wraps", "\x1b[2;8H", 0, feed("abcdef"), rows({1, 2})},
        {"a wide character split by a write", "\x1b[2;1H\xe4\xb8\xad\r", 0, feed("\x1b[Cx"), rows({1})},
        {"a combining mark after a pending wrap", "\x1b[1;1Habcdefghij", 0, feed("\xcc\x81"), rows({0})},
        {"REP", "\x1b[3;1Hx", 0, feed("\x1b[12b"), rows({2, 3})},
        {"erase in line in the default colour", "\x1b[2;4H", 0, feed("\x1b[K"), rows({1})},
        {"erase characters", "\x1b[3;2H", 0, feed("\x1b[3X"), rows({2})},
        {"erase below", "\x1b[3;2H", 0, feed("\x1b[J"), rows({2, 3, 4})},
        {"erase above", "\x1b[2;2H", 0, feed("\x1b[1J"), rows({0, 1})},
        {"insert and delete characters", "\x1b[2;2H", 0, feed("\x1b[2@\x1b[3P"), rows({1})},
        {"insert mode", "\x1b[4h\x1b[1;1H", 0, feed("ab"), rows({0})},
        {"a line feed at the bottom scrolls all", "", 0, feed("\n"), rows({0, 1, 2, 3, 4})},
        {"a region scrolls alone", "\x1b[2;3r\x1b[3;1H", 0, feed("\n"), rows({1, 2})},
        {"reverse index at the top of a region", "\x1b[2;4r\x1b[2;1H", 0, feed("\x1bM"), rows({1, 2, 3})},
        {"insert lines", "\x1b[3;1H", 0, feed("\x1b[L"), rows({2, 3, 4})},
        {"delete lines", "\x1b[4;1H", 0, feed("\x1b[2M"), rows({3, 4})},
        {"scroll between side margins", "\x1b[?69h\x1b[2;5s\x1b[2;3r\x1b[2;2H", 0, feed("\x1b[S"), rows({1, 2})},
        {"scroll left", "\x1b[2;3r\x1b[2;1H", 0, feed("\x1b[ @"), rows({1, 2})},
        {"alignment test", "", 0, feed("\x1b#8"), rows({0, 1, 2, 3, 4})},
        {"the selection is the view's", "", 0,
         [](Screen& s) {
             s.term->selection_start(term::SelectionKind::Simple, term::Point{term::Line{1}, term::Column{2}},
                                     term::Side::Left);
             s.term->selection_update(term::Point{term::Line{3}, term::Column{2}}, term::Side::Right);
         },
         rows({})},
        {"several writes before one take", "\x1b[1;1H", 0, feed("a\x1b[3;1Hb\x1b[1;5Hc"), rows({0, 2})},
    });
}

TEST(TermChanges, ScrolledBackRowsAreSeenLower) {
    const std::string kFillHistory(40, '\n');
    const std::string kLongLine = "\r\n" + std::string(60, 'x');
    run_cases({
        {"a write shows two rows down", "\x1b[2;1H", 2, feed("x"), rows({3})},
        {"a write below the view shows nowhere", "\x1b[4;1H", 2, feed("x"), rows({})},
        {"a feed that moves the history in view", "", 2, feed("\n"), kAll},
        // The offset stays where it is, at the oldest line; the lines move.
        {"a feed at the top of a full history", kFillHistory.c_str(), 50, feed("\n"), kAll},
        {"moving the display", "", 0, [](Screen& s) { s.term->scroll_display(3); }, kAll},
        {"back to the bottom", "", 3, [](Screen& s) { s.term->scroll_to_bottom(); }, kAll},
        {"a move that ends where it began", "\x1b[1;1H", 0,
         [](Screen& s) {
             s.feed("x");
             s.term->scroll_display(3);
             s.term->scroll_display(-3);
         },
         rows({0})},
        {"erasing the saved lines while scrolled back", "", 3, feed("\x1b[3J"), kAll},
        // Its last row in view, a line that ran on onto the screen ends.
        {"the history's open line closed", kLongLine.c_str(), 1, feed("\x1b[H\x1bM"), kAll},
    });
}

TEST(TermChanges, WholeChanges) {
    run_cases({
        {"resize", "", 0, [](Screen& s) { s.term->resize(12, 5); }, kAll},
        {"a resize and back", "", 0,
         [](Screen& s) {
             s.term->resize(12, 5);
             s.term->resize(10, 5);
         },
         kAll},
        {"to the alternate screen", "", 0, feed("\x1b[?1049h"), kAll},
        {"back from it", "\x1b[?1049h", 0, feed("\x1b[?1049l"), kAll},
        {"the alternate screen while scrolled back", "", 3, feed("\x1b[?1049h"), kAll},
        {"reset", "", 0, feed("\x1b" "c"), kAll},
    });
}

TEST(TermChanges, AlternateScreenMarksItsOwnRows) {
    Screen s(10, 5, term_test::with_scrollback(50));
    s.feed("\x1b[?1049h");
    take(*s.term);
    s.feed("\x1b[3;1Hvim");
    EXPECT_EQ(take(*s.term), rows({2}));
    s.feed("\x1b[4;5r\x1b[5;1H\n");  // no history on this screen
    EXPECT_EQ(take(*s.term), rows({3, 4}));
}

// A synchronized update shows nothing until it ends: the parser holds its
// output, so no row changes before then.
TEST(TermChanges, HeldUpdateChangesRowsWhenItEnds) {
    Screen s(10, 5);
    take(*s.term);
    s.feed("\x1b[?2026h\x1b[2;1Hframe\x1b[4;1Hbar");
    EXPECT_EQ(take(*s.term), rows({}));
    s.feed("\x1b[?2026l");
    EXPECT_EQ(take(*s.term), rows({1, 3}));
}
