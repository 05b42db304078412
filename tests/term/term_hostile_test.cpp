// Hostile and awkward input: random bytes with resizes, huge parameters,
// sequences split across reads. Nothing may crash, hang or break the
// screen's shape.

#include <gtest/gtest.h>

#include <random>

#include "term/utf8.h"
#include "term_fixture.h"

using term_test::Screen;

namespace {

// The function returns void because the ASSERT macros need it. A failed one leaves only this
// function, so a caller that must stop has to ask HasFatalFailure() itself.
void expect_sane(const Screen& s, const std::string& context) {
    const term::Term& t = *s.term;
    ASSERT_GE(t.columns(), 1) << context;
    ASSERT_GE(t.screen_lines(), 1) << context;
    ASSERT_LT(static_cast<int>(t.cursor().column.value), t.columns()) << context;
    ASSERT_GE(t.cursor().line.value, 0) << context;
    ASSERT_LT(t.cursor().line.value, t.screen_lines()) << context;
    ASSERT_LE(t.display_offset(), t.history_size()) << context;
    std::vector<term::Cell> cells;
    t.copy_visible(cells);
    // copy_visible() sizes the vector itself. The length is checked before the cells are indexed
    // below.
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(t.columns()) * t.screen_lines()) << context;
    // A spacer always follows a wide character on the same row.
    for (int y = 0; y < t.screen_lines(); ++y) {
        const term::Cell* row = cells.data() + static_cast<std::size_t>(y) * t.columns();
        for (int x = 0; x < t.columns(); ++x) {
            if (row[x].flags & term::Cell::WIDE_CHAR_SPACER) {
                // This must come before the next check, which reads the cell to the left and would
                // leave the row at column 0.
                ASSERT_GT(x, 0) << context << " row " << y;
                ASSERT_TRUE(row[x - 1].flags & term::Cell::WIDE_CHAR) << context << " row " << y << " col " << x;
            }
        }
    }
}

// Random input that is mostly escape sequences, so that the state machine
// (not only the parser) is exercised.
std::string random_input(std::mt19937& rng, std::size_t size) {
    // Most pieces are fragments, so joining them yields complete sequences as well as broken ones.
    // Literals such as "\x1b" "7" are split because a hex escape takes in every hex digit that
    // follows it. "\x1bM" needs no split, as M is not one.
    static const char* pieces[] = {
        "\x1b[", "\x1b[?", "\x1b]", "\x1b(0", "\x1b)0", "\x0e", "\x0f", "\x1b" "7", "\x1b" "8", "\x1b" "c",
        "\x1b" "D", "\x1bM", "\x1b" "E", "\x1b#8", "\r", "\n", "\t", "\b", "\x07", ";", ":", "65535",
        "999999", "0", "1", "2", "3", "5", "6", "h", "l", "m", "r", "s", "u", "@", "A", "H", "J", "K",
        "L", "M", "P", "S", "T", "X", "b", "c", "d", "g", "n", "t", " q", "!p", "$p", "?1049h", "?1049l",
        "?69h", "?6h", "?7l", "4h", "\xe4\xb8\xad", "\xcc\x81", "\xf0\x9f\x98\x80", "\xff", "abc",
        "38;2;1;2;3", "58:2::1:2:3", "4:3", "\x1b\\", "\x07", "2;title", "52;c;aGk=",
    };
    std::string out;
    // Both bounds are inclusive, hence the - 1.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    while (out.size() < size) {
        // About one turn in eight adds a raw byte of any value, which also brings in invalid
        // UTF-8. The result can run slightly past size, as the last piece is not cut.
        if (rng() % 8 == 0) out.push_back(static_cast<char>(byte(rng)));
        else out += pieces[pick(rng)];
    }
    return out;
}

}  // namespace

TEST(TermHostile, RandomInputWithResizes) {
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(12345);
    for (int round = 0; round < 60; ++round) {
        term::Config config;
        // Every third round runs without scrollback, so rows that leave the screen take both
        // paths.
        config.scrollback = round % 3 == 0 ? 0 : 50;
        Screen s(1 + static_cast<int>(rng() % 30), 1 + static_cast<int>(rng() % 12), config);
        for (int step = 0; step < 20; ++step) {
            s.feed(random_input(rng, 300));
            std::string context = "round " + std::to_string(round) + " step " + std::to_string(step);
            expect_sane(s, context);
            switch (rng() % 6) {
            case 0: s.term->resize(1 + static_cast<int>(rng() % 40), 1 + static_cast<int>(rng() % 15)); break;
            // The cast comes before the subtraction to keep it signed. The amount ranges from -5
            // to 14, so the view moves both ways.
            case 1: s.term->scroll_display(static_cast<int>(rng() % 20) - 5); break;
            case 2: {
                // Lines run from -10 to 9 and columns from 0 to 39, so the point may lie outside
                // the screen or the history. The end chosen next may also come before it.
                term::Point p{term::Line{static_cast<int>(rng() % 20) - 10}, term::Column{static_cast<unsigned>(rng() % 40)}};
                s.term->selection_start(static_cast<term::SelectionKind>(rng() % 4), p, term::Side::Left);
                s.term->selection_update(term::Point{term::Line{static_cast<int>(rng() % 10)}, term::Column{3}},
                                         term::Side::Right);
                (void)s.term->selection_text();
                (void)s.term->selection_range();
                break;
            }
            default: break;
            }
            expect_sane(s, context + " after resize");
            // Stops at the first broken state, since later steps would only repeat the failure.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(TermHostile, HugeParametersStayBounded) {
    const char* inputs[] = {
        "\x1b[65535;65535H", "\x1b[65535@", "\x1b[65535P", "\x1b[65535X", "\x1b[65535L", "\x1b[65535M",
        "\x1b[65535S", "\x1b[65535T", "\x1b[65535A", "\x1b[65535B", "\x1b[65535C", "\x1b[65535D",
        "\x1b[65535E", "\x1b[65535I", "\x1b[65535Z", "x\x1b[65535b", "\x1b[65535;1r", "\x1b[99999999999d",
        "\x1b[65535 q", "\x1b[8;65535;65535t", "\x1b[3;65535;65535t",
    };
    for (const char* input : inputs) {
        Screen s(20, 5);
        s.feed("hello\r\nworld");
        s.feed(input);
        expect_sane(s, input);
        // The list includes a window operation asking for 65535 rows and columns. Output must not
        // change the size of the terminal, only resize() may.
        EXPECT_EQ(s.term->columns(), 20) << input;
        EXPECT_EQ(s.term->screen_lines(), 5) << input;
    }
    // Absurd sizes are clamped, never allocated as asked.
    Screen s(1, 1);
    // Taken literally this would be 2 to the power of 60 cells.
    s.term->resize(1 << 30, 1 << 30);
    EXPECT_LE(s.term->columns(), 4096);
    EXPECT_LE(s.term->screen_lines(), 2048);
    // Zero and negative sizes become 1, which keeps the minimum that expect_sane() relies on.
    s.term->resize(0, -5);
    EXPECT_EQ(s.term->columns(), 1);
    EXPECT_EQ(s.term->screen_lines(), 1);
}

// Margins that cut through wide characters: what moves between them takes
// half a character along, and that half must not stay a half.
TEST(TermHostile, MarginsThroughWideCharacters) {
    // Position "2;3" is row 1, column 2 counted from 0: the left margin, and in that row the right
    // half of a wide character.
    const char* edits[] = {"\x1b[S", "\x1b[T", "\x1b[2;3H\x1b[@", "\x1b[2;3H\x1b[P", "\x1b[2;3H\x1b[L",
                           "\x1b[2;3H\x1b[M", "\x1b[2;3H\x1b[4hx"};
    for (const char* edit : edits) {
        Screen s(10, 4);
        s.feed("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6\xe5\x8f\xb7\r\n");
        // The leading "a" shifts the wide characters to odd columns. They cover 1-2, 3-4, 5-6 and
        // 7-8, so both margins cut through one. In the rows above and below they start at even
        // columns and stay whole, so scrolling mixes the two layouts.
        s.feed("a\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6" "b\r\n");
        s.feed("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6\xe5\x8f\xb7");
        // Mode 69 has to be set first, because without it CSI s saves the cursor instead of
        // setting margins.
        s.feed("\x1b[?69h\x1b[3;6s");  // margins at columns 2..5 split the characters
        s.feed(edit);
        expect_sane(s, edit);
    }
}

TEST(TermHostile, ManyCombiningCharactersAndExtras) {
    term::Config no_history;
    no_history.scrollback = 0;
    Screen s(10, 2, no_history);
    std::string input = "e";
    for (int i = 0; i < 1000; ++i) input += "\xcc\x81";
    s.feed(input);
    auto extra = s.term->extra(s.cell(0, 0));
    ASSERT_TRUE(extra);
    // A thousand accents on one "e" are accepted, but the cell keeps at most 8, so its storage
    // can't grow with the input.
    EXPECT_LE(extra->zerowidth.size(), 8u);
    // Many distinct underline colours recycle the out-of-line table.
    for (int i = 0; i < 70000; ++i) {
        // The three parts are the base 256 digits of i, so no colour repeats. The last one, 69999,
        // gives 111;17;1.
        s.feed("\x1b[58;2;" + std::to_string(i % 256) + ";" + std::to_string((i / 256) % 256) + ";" +
               std::to_string(i / 65536) + "mx");
    }
    expect_sane(s, "extras");
    EXPECT_TRUE(s.term->extra(s.cell(0, 1)));  // the last x, after 7000 full rows
    // With the history holding every id, new extras are dropped, quickly.
    Screen h(10, 2);
    // Each x carries an underline colour as well as an accent. The default scrollback keeps the
    // rows that scroll out, and with them the extras they use.
    for (int i = 0; i < 140000; ++i) h.feed("\x1b[58;5;" + std::to_string(i % 256) + "m\x1b[58;2;1;2;" + std::to_string(i % 256) + "mx\xcc\x81");
    expect_sane(h, "full table");
}

// Accents reuse recent results; once the table recycles its ids, an accent
// must not come back with an id that now means something else.
TEST(TermHostile, CombiningCharacterAfterExtrasRecycle) {
    term::Config no_history;
    no_history.scrollback = 0;
    Screen s(10, 2, no_history);
    // Writes the accent once before the table fills up, so that a result exists which could be
    // reused wrongly later.
    s.feed("e\xcc\x81");
    for (int i = 0; i < 70000; ++i) {
        s.feed("\x1b[58;2;" + std::to_string(i % 256) + ";" + std::to_string((i / 256) % 256) + ";" +
               std::to_string(i / 65536) + "mx");
    }
    // CSI 59 m drops the underline colour, so the new "e" needs an extra with the accent alone.
    // CSI 2 J does not move the cursor, hence the separate jump home.
    s.feed("\x1b[59m\x1b[2J\x1b[He\xcc\x81");
    auto extra = s.term->extra(s.cell(0, 0));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->zerowidth, U"\u0301");
    // A stale id would most likely show up here, as the ids were handed out again for coloured
    // cells.
    EXPECT_FALSE(extra->underline_color.has_value());
    EXPECT_EQ(s.text(), "e\xcc\x81");
}

TEST(TermHostile, SequencesSplitAtEveryByte) {
    const std::string inputs[] = {
        "ab\x1b[1;31mcd\x1b[0m\x1b[2;3Hx",
        "\x1b]2;a title\x1b\\\x1b]0;second\x07",
        "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \xf0\x9f\x98\x80",
        "\x1b[38:2::1:2:3m\x1b[4:3mZ\x1b(0lqk\x1b(B",
        "\x1b[?1049h\x1b[5;5Hq\x1b[?1049l\x1b[6n",
        "\x1bP1$qm\x1b\\after\x1b_apc\x1b\\x",
    };
    for (const std::string& input : inputs) {
        Screen whole(12, 6);
        whole.feed(input);
        // The cut runs from 1 to size - 1, so both parts hold at least one byte. It also falls
        // inside UTF-8 characters and string terminators.
        for (std::size_t cut = 1; cut < input.size(); ++cut) {
            Screen split(12, 6);
            // Both parts go through the same parser, which must carry an unfinished sequence from
            // one call to the next. Each temporary string lives until its feed() returns.
            split.feed(input.substr(0, cut));
            split.feed(input.substr(cut));
            EXPECT_EQ(split.text(), whole.text()) << "cut at " << cut;
            EXPECT_EQ(split.term->cursor(), whole.term->cursor()) << "cut at " << cut;
            // Replies are compared because a query such as CSI 6 n leaves no trace on the screen,
            // so a lost or doubled answer would show up only here.
            EXPECT_EQ(split.replies(), whole.replies()) << "cut at " << cut;
            EXPECT_EQ(split.term->title(), whole.term->title()) << "cut at " << cut;
        }
    }
}

namespace {

// A different run of three combining marks for each i.
std::u32string marks_for(int i) {
    return {static_cast<char32_t>(0x300 + i % 112), static_cast<char32_t>(0x300 + i / 112 % 112),
            static_cast<char32_t>(0x300 + i / 12544 % 112)};
}

std::string line_with_marks(int i) {
    std::string s = "x";
    for (char32_t m : marks_for(i)) term::append_utf8(s, m);
    return s + "\r\n";
}

}  // namespace

// A long log whose lines each carry different marks, more of them than
// 16-bit ids could name: every line in the history still has its own.
TEST(TermHostile, CombiningCharactersKeptAtAnyScrollback) {
    term::Config config;
    config.scrollback = 100000;
    Screen s(10, 2, config);
    constexpr int kLines = 90000;
    std::string input;
    for (int i = 0; i < kLines; ++i) input += line_with_marks(i);
    s.feed(input);
    ASSERT_EQ(s.term->history_size(), static_cast<std::size_t>(kLines - 1));
    std::vector<term::Cell> row(10);
    for (int i = 0; i < kLines - 1; ++i) {
        s.term->scroll_to_bottom();
        s.term->scroll_display(kLines - 1 - i);
        s.term->copy_visible_row(0, row.data());
        auto extra = s.term->extra(row[0]);
        ASSERT_TRUE(extra) << "line " << i;
        ASSERT_EQ(extra->zerowidth, marks_for(i)) << "line " << i;
    }
}

// Marks that scroll out of a short history are given back: the table stays
// near the size of what the screen and history hold, and what they hold is
// intact after many sweeps.
TEST(TermHostile, ExtrasTableStaysBounded) {
    term::Config config;
    config.scrollback = 100;
    Screen s(10, 2, config);
    std::string input;
    for (int i = 0; i < 300000; ++i) input += line_with_marks(i);
    s.feed(input);
    EXPECT_LT(s.term->extras_memory(), 4u << 20);
    for (int back = 1; back <= 100; ++back) {
        s.term->scroll_to_bottom();
        s.term->scroll_display(back);
        auto extra = s.term->extra(s.cell(0, 0));
        ASSERT_TRUE(extra) << back;
        ASSERT_EQ(extra->zerowidth, marks_for(300000 - 1 - back)) << back;
    }
}

// A cell keeps its id while the shorter value it was built from is held by
// nothing else: a mark added after sweeps extends the cell's own value.
TEST(TermHostile, MarkAddedAfterSweepsExtendsTheCell) {
    term::Config no_history;
    no_history.scrollback = 0;
    Screen s(10, 3, no_history);
    s.feed("\x1b[4;58;5;1mx\xcc\x81\x1b[59;24m\x1b[2;3r\x1b[3H");
    std::string churn;
    for (int i = 0; i < 150000; ++i) churn += line_with_marks(i);
    s.feed(churn);
    s.feed("\x1b[r\x1b[1;2H\xcc\x82");
    auto extra = s.term->extra(s.cell(0, 0));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->zerowidth, U"\u0301\u0302");
    EXPECT_EQ(extra->underline_color, term::Color::indexed(1));
}
