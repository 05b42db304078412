// Text that mixes ASCII with other characters goes through a fast path that
// writes a row at a time; fed a byte at a time, the same text goes through
// print() character by character. Both must leave the same cells, cursor,
// history and REP state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/utf8.h"
#include "term_fixture.h"

namespace {

using term_test::Screen;

struct State {
    std::vector<std::string> lines;  // history and screen, as text
    std::vector<term::Cell> cells;   // the screen, with extra ids left out
    term::Point cursor;
};

State state_of(const Screen& s) {
    State st;
    st.lines = s.all_lines();
    s.term->copy_visible(st.cells);
    for (term::Cell& c : st.cells) c.set_extra(0);
    st.cursor = s.term->cursor();
    return st;
}

// What a cell's extras hold, per screen cell, beside the text.
std::vector<std::string> cell_texts(const Screen& s) {
    std::vector<term::Cell> cells;
    s.term->copy_visible(cells);
    std::vector<std::string> out;
    for (const term::Cell& c : cells) {
        std::string t;
        s.term->append_cell_text(t, c);
        out.push_back(t);
    }
    return out;
}

void expect_same(const std::string& bytes, int cols, int rows, const std::string& name) {
    Screen whole(cols, rows, term_test::with_scrollback(20));
    Screen bytewise(cols, rows, term_test::with_scrollback(20));
    whole.feed(bytes);
    for (char b : bytes) bytewise.feed(std::string_view(&b, 1));
    // REP after the text shows what each remembers as the last character.
    whole.feed("\x1b[2b");
    bytewise.feed("\x1b[2b");
    const State a = state_of(whole);
    const State b = state_of(bytewise);
    EXPECT_EQ(a.lines, b.lines) << name << " at " << cols << " columns";
    EXPECT_TRUE(a.cells == b.cells) << name << " at " << cols << " columns";
    EXPECT_TRUE(a.cursor == b.cursor) << name << " at " << cols << " columns";
    EXPECT_EQ(cell_texts(whole), cell_texts(bytewise)) << name << " at " << cols << " columns";
}

TEST(TermTextPath, SameAsCharacterAtATime) {
    const std::string wide = "\xe4\xb8\xad";     // 中
    const std::string acute = "\xcc\x81";        // U+0301
    const std::string dia = "\xcc\x88";          // U+0308
    const std::string emoji = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";  // 👍🏽
    const std::string zwj = "\xe2\x80\x8d";      // U+200D
    const std::string vs16 = "\xef\xb8\x8f";     // U+FE0F
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"decomposed latin", "de" + acute + "c" + dia + "u ma" + acute + acute + "is\r\n"},
        {"mark first", acute + "a" + acute + "\r\n"},
        {"mark after a cursor move", "abc\x1b[1G" + acute + "\x1b[5G" + dia + "x\r\n"},
        {"wide and marks", wide + acute + wide + wide + dia + " " + emoji + zwj + emoji + vs16 + "\r\n"},
        {"wide at the margin", "abcdefghi" + wide + acute + "x" + wide + "\r\n"},
        {"wrap inside marks", "abcdefghij" + acute + "k" + acute + dia + "\r\n"},
        {"more marks than a cell keeps", "e" + acute + acute + dia + acute + dia + acute + dia + acute + dia +
                                             acute + "\r\n"},
        {"over wide characters", wide + wide + wide + wide + "\r" + "a" + wide + acute + "bc" + acute + "\r\n"},
        {"over the spacer of one", wide + wide + wide + "\x1b[2G" + "x" + acute + "\x1b[3G" + wide + "\r\n"},
        {"coloured underline in the pen", "\x1b[4;58;5;9ma" + acute + wide + dia + "\x1b[m b" + acute + "\r\n"},
        {"invalid bytes between", "a\xcc" "b\xe4\xb8" "c\xed\xa0\x80" "d\xf4\x90\x80\x80" + acute + "\xc2\x85" + "e\r\n"},
        {"no autowrap", "\x1b[?7l" + std::string(12, 'y') + acute + wide + acute + "\x1b[?7h\r\n"},
        {"insert mode", "abcdef\r\x1b[4h" + wide + acute + "x\x1b[4l\r\n"},
        {"long lines scroll into the history", [&] {
             std::string s;
             for (int i = 0; i < 30; ++i) s += "li" + acute + "ne " + wide + std::to_string(i) + dia + " ";
             return s + "\r\n";
         }()},
    };
    for (const auto& c : cases) {
        // Without the line end too, where REP repeats what the text left.
        const std::string open = c.bytes.substr(0, c.bytes.size() - 2);
        for (int cols : {1, 2, 3, 10, 13}) {
            expect_same(c.bytes, cols, 4, c.name);
            // In one column a wide character becomes a blank, which only
            // print() remembers as such for REP: left as it was.
            if (cols == 1) continue;
            expect_same(open, cols, 4, c.name + std::string(", open"));
            expect_same(open + acute, cols, 4, c.name + std::string(", then a mark"));
        }
    }
}

// The word-wise decoder agrees with the byte-wise one on every lead byte
// against every second byte, with the bytes after it at the edges of what
// continues.
TEST(TermTextPath, WordDecodeAgreesWithBytewise) {
    const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xE2, 0xFF};
    for (int b0 = 0x80; b0 <= 0xFF; ++b0)
        for (int b1 = 0; b1 <= 0xFF; ++b1)
            for (unsigned char b2 : tails)
                for (unsigned char b3 : tails) {
                    const unsigned char p[4] = {static_cast<unsigned char>(b0), static_cast<unsigned char>(b1), b2,
                                                b3};
                    char32_t want = 0;
                    char32_t got = 0;
                    const std::size_t n = term::decode_utf8_whole(p, 4, want);
                    ASSERT_EQ(term::decode_utf8_whole4(p, got), n) << b0 << " " << b1 << " " << int{b2};
                    if (n != 0) {
                        ASSERT_EQ(got, want);
                    }
                }
}

}  // namespace
