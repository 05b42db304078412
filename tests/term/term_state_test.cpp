// Attributes, modes, titles and replies: what a sequence leaves in the pen,
// the mode set, and the events it raises.

#include <gtest/gtest.h>

#include <optional>

#include "term_fixture.h"

using term::Cell;
using term::Color;
using term::EventKind;
using term::Modes;
using term::NamedColor;
using term_test::Screen;

// Feeds escape sequences to small in-memory screens and checks what they leave behind: flags and
// colours of a printed cell, mode bits, cursor shape, replies and events. Most tests are tables
// whose rows run on a new Screen, so pen, modes and titles cannot leak from one row into the next.
// Input enters through feed(); state is then read from s.term, answers from s.replies() and
// notifications from s.events in the order raised. Events pile up until a test clears them, so
// counts and indices depend on what was fed before.
TEST(TermSgr, AttributesOfPrintedCell) {
    // The default colours are named colours in their own right, so a row that leaves a colour
    // alone compares equal to these two.
    const Color kFg = Color::named(NamedColor::Foreground);
    const Color kBg = Color::named(NamedColor::Background);
    // A semicolon colour consumes the parameters that belong to it: in 38;2;1;2;3;1 the first five
    // make the colour and the last 1 is bold. The truncated 38;2;1 changes nothing, and its
    // leftovers are not taken for dim or bold. The colon form works with or without the empty
    // field before the components.
    struct Case {
        const char* name;
        const char* sgr;
        std::uint16_t flags;
        Color fg;
        Color bg;
    } cases[] = {
        {"reset", "\x1b[1;3m\x1b[m", 0, kFg, kBg},
        {"bold dim italic", "\x1b[1;2;3m", Cell::BOLD | Cell::DIM | Cell::ITALIC, kFg, kBg},
        {"22 clears bold and dim", "\x1b[1;2;22m", 0, kFg, kBg},
        {"inverse hidden strike", "\x1b[7;8;9m", Cell::INVERSE | Cell::HIDDEN | Cell::STRIKEOUT, kFg, kBg},
        {"27 28 29", "\x1b[7;8;9;27;28;29m", 0, kFg, kBg},
        {"underline", "\x1b[4m", Cell::UNDERLINE, kFg, kBg},
        {"4:0 none", "\x1b[4m\x1b[4:0m", 0, kFg, kBg},
        {"4:2 double", "\x1b[4:2m", Cell::DOUBLE_UNDERLINE, kFg, kBg},
        {"4:3 curly", "\x1b[4:3m", Cell::UNDERCURL, kFg, kBg},
        {"4:4 dotted", "\x1b[4:4m", Cell::DOTTED_UNDERLINE, kFg, kBg},
        {"4:5 dashed", "\x1b[4:5m", Cell::DASHED_UNDERLINE, kFg, kBg},
        {"21 double", "\x1b[21m", Cell::DOUBLE_UNDERLINE, kFg, kBg},
        {"24 clears underline styles", "\x1b[4:3m\x1b[24m", 0, kFg, kBg},
        {"named colours", "\x1b[31;42m", 0, Color::named(NamedColor::Red), Color::named(NamedColor::Green)},
        {"bright colours", "\x1b[97;100m", 0, Color::named(NamedColor::BrightWhite),
         Color::named(NamedColor::BrightBlack)},
        {"39 49 defaults", "\x1b[31;42;39;49m", 0, kFg, kBg},
        {"256 colours", "\x1b[38;5;196;48;5;21m", 0, Color::indexed(196), Color::indexed(21)},
        {"truecolour", "\x1b[38;2;1;2;3m", 0, Color::rgb(1, 2, 3), kBg},
        {"colon truecolour with space", "\x1b[38:2::10:20:30m", 0, Color::rgb(10, 20, 30), kBg},
        {"colon truecolour without space", "\x1b[48:2:10:20:30m", 0, kFg, Color::rgb(10, 20, 30)},
        {"colon indexed", "\x1b[38:5:99m", 0, Color::indexed(99), kBg},
        {"after truecolour the rest applies", "\x1b[38;2;1;2;3;1m", Cell::BOLD, Color::rgb(1, 2, 3), kBg},
        {"out of range index ignored", "\x1b[38;5;300m", 0, kFg, kBg},
        {"truncated truecolour ignored", "\x1b[38;2;1m", 0, kFg, kBg},
        {"unknown values ignored", "\x1b[1;66;3m", Cell::BOLD | Cell::ITALIC, kFg, kBg},
        {"values past the last code ignored", "\x1b[107;108;200;1m", Cell::BOLD, kFg,
         Color::named(NamedColor::BrightWhite)},
        {"sub-parameters of a plain code ignored", "\x1b[1:5;31:2m", Cell::BOLD, Color::named(NamedColor::Red), kBg},
        {"plain 4 after a style", "\x1b[4:3;4m", Cell::UNDERLINE, kFg, kBg},
        {"0 among others", "\x1b[1;31;44;0;3m", Cell::ITALIC, kFg, kBg},
    };
    for (const auto& c : cases) {
        Screen s(10, 2);
        s.feed(c.sgr);
        // SGR changes the pen, not the screen, so a character has to be printed to carry the
        // result into a cell. No input here moves the cursor, hence the x is at column 0 of row 0.
        // For 1;31;44;0;3 the 0 undoes bold and both colours, and the 3 leaves italic alone.
        s.feed("x");
        Cell cell = s.cell(0, 0);
        // Compared whole, not by mask, so a leftover bit fails too: 4:3;4 must end with UNDERLINE
        // and no UNDERCURL, as one underline style replaces another.
        EXPECT_EQ(cell.flags, c.flags) << c.name;
        EXPECT_EQ(cell.fg, c.fg) << c.name;
        EXPECT_EQ(cell.bg, c.bg) << c.name;
    }
}

TEST(TermSgr, UnderlineColourIsOutOfLine) {
    Screen s(10, 2);
    // Five cells from one line: a and b with the red underline, c after 59 removed the colour, d
    // with palette colour 4, e after a full reset.
    s.feed("\x1b[4:3;58:2::255:0:0mab\x1b[59mc\x1b[58;5;4md\x1b[0me");
    auto a = s.term->extra(s.cell(0, 0));
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->underline_color, Color::rgb(255, 0, 0));
    EXPECT_EQ(s.cell(0, 0).extra(), s.cell(1, 0).extra());  // interned, shared
    // The pen still has its curly underline here; without an underline colour the cell has no
    // extra at all.
    EXPECT_FALSE(s.term->extra(s.cell(2, 0)));
    ASSERT_TRUE(s.term->extra(s.cell(3, 0)));
    EXPECT_EQ(s.term->extra(s.cell(3, 0))->underline_color, Color::indexed(4));
    EXPECT_FALSE(s.term->extra(s.cell(4, 0)));
}

TEST(TermModes, SetAndReset) {
    struct Case {
        const char* name;
        const char* on;
        const char* off;
        std::uint32_t flag;
    } cases[] = {
        {"DECCKM", "\x1b[?1h", "\x1b[?1l", Modes::APP_CURSOR},
        {"bracketed paste", "\x1b[?2004h", "\x1b[?2004l", Modes::BRACKETED_PASTE},
        {"mouse click", "\x1b[?1000h", "\x1b[?1000l", Modes::MOUSE_REPORT_CLICK},
        {"mouse drag", "\x1b[?1002h", "\x1b[?1002l", Modes::MOUSE_DRAG},
        {"mouse motion", "\x1b[?1003h", "\x1b[?1003l", Modes::MOUSE_MOTION},
        {"SGR mouse", "\x1b[?1006h", "\x1b[?1006l", Modes::SGR_MOUSE},
        {"focus", "\x1b[?1004h", "\x1b[?1004l", Modes::FOCUS_IN_OUT},
        {"origin", "\x1b[?6h", "\x1b[?6l", Modes::ORIGIN},
        {"insert", "\x1b[4h", "\x1b[4l", Modes::INSERT},
        {"LNM", "\x1b[20h", "\x1b[20l", Modes::LINE_FEED_NEW_LINE},
        {"keypad", "\x1b=", "\x1b>", Modes::APP_KEYPAD},
        {"several in one", "\x1b[?1;2004h", "\x1b[?1;2004l", Modes::APP_CURSOR | Modes::BRACKETED_PASTE},
        {"alt screen", "\x1b[?1049h", "\x1b[?1049l", Modes::ALT_SCREEN},
        {"sync update recorded", "\x1b[?2026h", "\x1b[?2026l", Modes::SYNC_UPDATE},
    };
    for (const auto& c : cases) {
        Screen s(10, 2);
        s.feed(c.on);
        // Masked and compared with the flag itself, since a row may name two modes: ?1;2004 must
        // set both bits, and a test for non-zero would pass with one.
        EXPECT_EQ(s.term->modes().bits & c.flag, c.flag) << c.name;
        s.feed(c.off);
        EXPECT_EQ(s.term->modes().bits & c.flag, 0u) << c.name;
    }
    // These two modes start out set, so they are checked from a new screen and then switched off,
    // the reverse of the table's order.
    Screen s(10, 2);
    EXPECT_TRUE(s.term->modes().has(Modes::SHOW_CURSOR));
    EXPECT_TRUE(s.term->modes().has(Modes::LINE_WRAP));
    s.feed("\x1b[?25l\x1b[?7l");
    EXPECT_FALSE(s.term->modes().has(Modes::SHOW_CURSOR));
    EXPECT_FALSE(s.term->modes().has(Modes::LINE_WRAP));
}

TEST(TermModes, MouseModesAreOneChoice) {
    Screen s(10, 2);
    s.feed("\x1b[?1000h\x1b[?1003h");
    // The mask covers the mouse tracking modes together, so equality shows that 1003 replaced the
    // click mode set just before it.
    EXPECT_EQ(s.term->modes().bits & Modes::ANY_MOUSE, Modes::MOUSE_MOTION);
    s.feed("\x1b[?1006h\x1b[?1015h");
    // Setting 1015 ends the SGR encoding that 1006 had turned on.
    EXPECT_FALSE(s.term->modes().has(Modes::SGR_MOUSE));
    int dirty = 0;
    for (auto& e : s.events) dirty += e.kind == EventKind::MouseCursorDirty;
    // A lower bound: the four mode changes must raise at least two of these events, without fixing
    // which of them do.
    EXPECT_GE(dirty, 2);
}

TEST(TermModes, ResetsRestoreDefaults) {
    Screen s(10, 3);
    // With origin mode on, setting the region 2 to 3 homes the cursor to the region's top, so "ab"
    // is printed on the second row, in bold red.
    s.feed("\x1b[?1h\x1b[4h\x1b[?6h\x1b[?25l\x1b[2;3r\x1b[1;31mab");
    s.feed("\x1b[!p");  // DECSTR keeps the screen
    EXPECT_EQ(s.text(), "\nab");
    EXPECT_FALSE(s.term->modes().has(Modes::APP_CURSOR));
    EXPECT_FALSE(s.term->modes().has(Modes::INSERT));
    EXPECT_FALSE(s.term->modes().has(Modes::ORIGIN));
    EXPECT_TRUE(s.term->modes().has(Modes::SHOW_CURSOR));
    // LF does not return to column 0 with LNM off, so d is printed in column 1, below and to the
    // right of c.
    s.feed("\x1b[3;1Hc\nd");  // region gone: LF at the bottom scrolls the whole screen
    EXPECT_EQ(s.text(), "ab\nc\n d");
    // After the scroll this cell is the c. It was printed after DECSTR without a new SGR, so zero
    // flags show that the pen's bold was reset as well.
    EXPECT_EQ(s.cell(0, 1).flags, 0);
    // The literal is split because a hex escape takes as many hex digits as follow, and c is one
    // of them.
    s.feed("\x1b[?1049h\x1b" "c");  // RIS clears and leaves the alternate screen
    EXPECT_EQ(s.text(), "");
    EXPECT_FALSE(s.term->modes().has(Modes::ALT_SCREEN));
    EXPECT_EQ(s.term->cursor(), term::Point{});
}

TEST(TermModes, CursorShape) {
    // No shape: the configured one. DECSCUSR 0 (or no parameter) is the
    // reset a program sends on exit, back to what the user configured.
    struct Case {
        const char* input;
        std::optional<term::CursorShape> shape;
        // Blinking has two sources. A 5 followed by 0 ends without blinking, but ?12h survives the
        // 0, so the reset drops what DECSCUSR asked for and leaves mode 12 as it was. Hiding the
        // cursor changes the shape and not the blinking.
        bool blinking;
    } cases[] = {
        {"", std::nullopt, false},
        {"\x1b[0 q", std::nullopt, false},
        {"\x1b[ q", std::nullopt, false},
        {"\x1b[5 q\x1b[0 q", std::nullopt, false},
        {"\x1b[2 q\x1b[ q", std::nullopt, false},
        {"\x1b[1 q", term::CursorShape::Block, true},
        {"\x1b[2 q", term::CursorShape::Block, false},
        {"\x1b[3 q", term::CursorShape::Underline, true},
        {"\x1b[4 q", term::CursorShape::Underline, false},
        {"\x1b[5 q", term::CursorShape::Beam, true},
        {"\x1b[6 q", term::CursorShape::Beam, false},
        {"\x1b[7 q", std::nullopt, false},
        {"\x1b[5 q\x1b[?25l", term::CursorShape::Hidden, true},
        {"\x1b[0 q\x1b[?25l", term::CursorShape::Hidden, false},
        {"\x1b[?12h", std::nullopt, true},
        {"\x1b[?12h\x1b[0 q", std::nullopt, true},
    };
    // Repeated for three configured shapes, so that a fixed default in place of the configured
    // shape would fail in two of them.
    for (const term::CursorShape configured :
         {term::CursorShape::Block, term::CursorShape::Beam, term::CursorShape::Underline}) {
        for (const auto& c : cases) {
            term::Config config;
            config.cursor_shape = configured;
            Screen s(10, 2, config);
            s.feed(c.input);
            const int shown = static_cast<int>(configured);
            EXPECT_EQ(s.term->cursor_shape(), c.shape.value_or(configured)) << c.input << ", configured " << shown;
            EXPECT_EQ(s.term->cursor_blinking(), c.blinking) << c.input << ", configured " << shown;
        }
    }
    Screen s(10, 2);
    s.feed("\x1b[1 q");
    // Guards back(), which is undefined on an empty container.
    ASSERT_FALSE(s.events.empty());
    EXPECT_EQ(s.events.back().kind, EventKind::CursorBlinkingChange);
}

TEST(TermReplies, DeviceQueries) {
    struct Case {
        const char* name;
        const char* input;
        const char* reply;
    } cases[] = {
        {"DA1", "\x1b[c", "\x1b[?62;22c"},
        {"DA1 with 0", "\x1b[0c", "\x1b[?62;22c"},
        {"DA2", "\x1b[>c", "\x1b[>1;100;0c"},
        {"DSR status", "\x1b[5n", "\x1b[0n"},
        {"CPR", "\x1b[3;5H\x1b[6n", "\x1b[3;5R"},
        {"CPR in pending wrap", "0123456789\x1b[6n", "\x1b[1;10R"},
        {"CPR relative to origin", "\x1b[2;4r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        {"DECXCPR", "\x1b[2;2H\x1b[?6n", "\x1b[?2;2R"},
        {"DECRQM set", "\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
        {"DECRQM reset", "\x1b[?1$p", "\x1b[?1;2$y"},
        {"DECRQM sync", "\x1b[?2026$p", "\x1b[?2026;2$y"},
        {"DECRQM unknown", "\x1b[?9999$p", "\x1b[?9999;0$y"},
        {"DECRQM ANSI insert", "\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
        {"text area in cells", "\x1b[18t", "\x1b[8;5;10t"},
        {"no title report", "\x1b]2;secret\x07\x1b[21t\x1b[20t", ""},
        {"window changes ignored", "\x1b[8;50;200t\x1b[4;100;100t\x1b[3;1;1t\x1b[9;1t", ""},
    };
    for (const auto& c : cases) {
        // The size is part of the expected replies: 18t answers 8;5;10, rows before columns, and
        // ten digits fill a row exactly, which leaves the wrap pending with the cursor reported in
        // column 10.
        Screen s(10, 5);
        s.feed(c.input);
        // The reply is compared whole, so an empty expectation means the terminal must stay
        // silent, as for the title queries 21t and 20t.
        EXPECT_EQ(s.replies(), c.reply) << c.name;
        // Checked for the plain queries too, but it matters for the window row, where 8;50;200t
        // asks for another size and must leave 10 by 5.
        EXPECT_EQ(s.term->columns(), 10) << c.name;
        EXPECT_EQ(s.term->screen_lines(), 5) << c.name;
    }
}

TEST(TermOsc, TitlesAndStack) {
    struct Case {
        const char* name;
        const char* input;
        // The Title events in order. An empty list means none was raised, while a list with one
        // empty string means a title was set to nothing. A pop raises the restored title again,
        // hence a, b, a.
        std::vector<std::string> titles;
    } cases[] = {
        {"OSC 0 BEL", "\x1b]0;one\x07", {"one"}},
        {"OSC 2 ST", "\x1b]2;two\x1b\\", {"two"}},
        {"OSC 1 is the icon name", "\x1b]1;icon\x07", {}},
        {"empty title", "\x1b]2;\x07", {""}},
        {"controls removed", "\x1b]2;a\tb\x07", {"ab"}},
        {"push and pop", "\x1b]2;a\x07\x1b[22t\x1b]2;b\x07\x1b[23t", {"a", "b", "a"}},
        {"pop on empty stack", "\x1b[23t", {}},
        {"UTF-8 title", "\x1b]2;\xe4\xb8\xad\x07", {"\xe4\xb8\xad"}},
    };
    {
        Screen s(10, 2);
        s.feed("\x1b]2;a\x07\x1b" "c");
        // One event for the title and one for RIS; the size is asserted before the second is
        // indexed.
        ASSERT_EQ(s.events.size(), 2u);
        EXPECT_EQ(s.events[1].kind, EventKind::ResetTitle);
        EXPECT_EQ(s.term->title(), "");
    }
    for (const auto& c : cases) {
        Screen s(10, 2);
        s.feed(c.input);
        std::vector<std::string> titles;
        for (auto& e : s.events)
            if (e.kind == EventKind::Title) titles.push_back(e.text);
        EXPECT_EQ(titles, c.titles) << c.name;
    }
    // The stack is bounded: the oldest entries drop.
    Screen s(10, 2);
    // 22t pushes the current title, so t0 to t29 are pushed in turn and the last ten, t20 to t29,
    // remain.
    for (int i = 0; i < 30; ++i) s.feed("\x1b]2;t" + std::to_string(i) + "\x07\x1b[22t");
    // Drops the Title events raised by setting the titles, so that those counted below come from
    // the pops.
    s.events.clear();
    for (int i = 0; i < 30; ++i) s.feed("\x1b[23t");
    // Thirty pops give ten events: the first ten empty the stack from the newest entry down, and
    // the other twenty find nothing and raise nothing.
    ASSERT_EQ(s.events.size(), 10u);
    EXPECT_EQ(s.events.front().text, "t29");
    EXPECT_EQ(s.events.back().text, "t20");
}

TEST(TermOsc, ColoursClipboardAndOthers) {
    struct Case {
        const char* name;
        bool allow_read;
        const char* input;
        // The text of a colour request is the part of the sequence that names the colour. In
        // 4;1;?;2;? the indices are written out, while in 10;?;? the second query moves on to the
        // next number, 11.
        std::vector<std::pair<EventKind, std::string>> events;
    } cases[] = {
        {"palette query", false, "\x1b]4;1;?\x07", {{EventKind::ColorRequest, "4;1"}}},
        {"two palette queries", false, "\x1b]4;1;?;2;?\x07",
         {{EventKind::ColorRequest, "4;1"}, {EventKind::ColorRequest, "4;2"}}},
        {"palette set ignored", false, "\x1b]4;1;rgb:ff/00/00\x07", {}},
        {"foreground query", false, "\x1b]10;?\x07", {{EventKind::ColorRequest, "10"}}},
        {"fg and bg in one", false, "\x1b]10;?;?\x07",
         {{EventKind::ColorRequest, "10"}, {EventKind::ColorRequest, "11"}}},
        {"cursor colour query", false, "\x1b]12;?\x1b\\", {{EventKind::ColorRequest, "12"}}},
        {"resets ignored", false, "\x1b]104\x07\x1b]110\x07\x1b]111\x07\x1b]112\x07", {}},
        {"cwd and links ignored", false, "\x1b]7;file:///tmp\x07\x1b]8;;http://x\x07", {}},
        {"clipboard store", false, "\x1b]52;c;aGVsbG8=\x07", {{EventKind::ClipboardStore, "hello"}}},
        {"bad base64 dropped", false, "\x1b]52;c;a*b\x07", {}},
        {"clipboard read refused", false, "\x1b]52;c;?\x07", {}},
        {"clipboard read allowed", true, "\x1b]52;c;?\x07", {{EventKind::ClipboardLoad, ""}}},
        {"bell", false, "\x07", {{EventKind::Bell, ""}}},
    };
    for (const auto& c : cases) {
        term::Config config;
        config.osc52_read = c.allow_read;
        Screen s(10, 2, config);
        s.feed(c.input);
        std::vector<std::pair<EventKind, std::string>> got;
        // Kinds are not filtered here, unlike in the title test, so an unexpected event of another
        // kind fails the row.
        for (auto& e : s.events) got.emplace_back(e.kind, e.text);
        EXPECT_EQ(got, c.events) << c.name;
    }
    Screen s(10, 2);
    s.feed("\x1b]4;7;?\x07\x1b]11;?\x07\x1b]52;p;eA==\x07");
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events[0].index, 7);
    // The background's index lies above the palette's 0 to 255, so it cannot be confused with a
    // palette query such as the 7 before it.
    EXPECT_EQ(s.events[1].index, 257);
    // For the clipboard the same field carries the selection letter from the sequence.
    EXPECT_EQ(s.events[2].index, 'p');
    // Copying may be turned off.
    term::Config no_copy;
    // The same valid store raised an event in the table above; with copying off it must raise
    // none, not even one with empty text.
    no_copy.osc52_copy = false;
    Screen t(10, 2, no_copy);
    t.feed("\x1b]52;c;aGVsbG8=\x07");
    EXPECT_TRUE(t.events.empty());
}
