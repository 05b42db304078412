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
