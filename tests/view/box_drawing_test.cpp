// Box drawing and block elements as coverage maps: every line meets the
// cell edges where its neighbours' lines do, blocks fill exactly their
// share, at many cell sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "view/box_drawing.h"

namespace brisko {
namespace {

struct Cell {
    int w, h;
    std::vector<std::uint8_t> px;
    Cell(char32_t ch, int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width) * height, 7) {
        box_character_coverage(ch, w, h, px);
    }
    std::uint8_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
    std::vector<std::uint8_t> column(int x) const {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < h; ++y) out.push_back(at(x, y));
        return out;
    }
    std::vector<std::uint8_t> row(int y) const {
        std::vector<std::uint8_t> out;
        for (int x = 0; x < w; ++x) out.push_back(at(x, y));
        return out;
    }
};

std::string hex(char32_t ch) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(ch));
    return buffer;
}

const std::pair<int, int> kSizes[] = {{5, 9}, {7, 14}, {8, 16}, {9, 17}, {10, 19}, {11, 22}, {16, 31}, {24, 50}};

// What can cross a cell edge: nothing, a light, a heavy or a double line.
enum Edge { N, L, H, D };

// The lines that reach each edge (left, right, top, bottom) must be exactly
// the lines of ─ ━ ═ (at the left and right edges) and │ ┃ ║ (top and
// bottom), so that any two characters side by side or one above the other
// join without a step.
TEST(BoxDrawing, EveryEdgeMeetsItsNeighbourLines) {
    for (auto [w, h] : kSizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<std::uint8_t> none_v(static_cast<std::size_t>(h), 0), none_h(static_cast<std::size_t>(w), 0);
        const std::vector<std::uint8_t> across[] = {none_v, Cell(U'─', w, h).column(0), Cell(U'━', w, h).column(0),
                                                    Cell(U'═', w, h).column(0)};
        const std::vector<std::uint8_t> down[] = {none_h, Cell(U'│', w, h).row(0), Cell(U'┃', w, h).row(0),
                                                  Cell(U'║', w, h).row(0)};
        for (char32_t ch = 0x2500; ch <= 0x257F; ++ch) {
            const bool dashed = (ch >= 0x2504 && ch <= 0x250B) || (ch >= 0x254C && ch <= 0x254F);
            if (dashed || (ch >= 0x256D && ch <= 0x2573)) continue;
            const Cell c(ch, w, h);
            auto kind = [](const std::vector<std::uint8_t>& edge, const std::vector<std::uint8_t>(&kinds)[4]) {
                for (int k = 0; k < 4; ++k)
                    if (edge == kinds[k]) return k;
                return -1;
            };
            EXPECT_NE(kind(c.column(0), across), -1) << hex(ch) << " left";
            EXPECT_NE(kind(c.column(w - 1), across), -1) << hex(ch) << " right";
            EXPECT_NE(kind(c.row(0), down), -1) << hex(ch) << " top";
            EXPECT_NE(kind(c.row(h - 1), down), -1) << hex(ch) << " bottom";
        }
        // Which lines, for a few of every family.
        struct Case {
            char32_t ch;
            Edge left, right, top, bottom;
        } cases[] = {
            {U'┌', N, L, N, L}, {U'┍', N, H, N, L}, {U'┎', N, L, N, H}, {U'┼', L, L, L, L},
            {U'╋', H, H, H, H}, {U'┽', H, L, L, L}, {U'╔', N, D, N, D}, {U'╤', D, D, N, L},
            {U'╫', L, L, D, D}, {U'╬', D, D, D, D}, {U'╒', N, D, N, L}, {U'╼', L, H, N, N},
            {U'╿', N, N, H, L}, {U'╴', L, N, N, N}, {U'╻', N, N, N, H},
        };
        for (const Case& k : cases) {
            const Cell c(k.ch, w, h);
            EXPECT_EQ(c.column(0), across[k.left]) << hex(k.ch) << " left";
            EXPECT_EQ(c.column(w - 1), across[k.right]) << hex(k.ch) << " right";
            EXPECT_EQ(c.row(0), down[k.top]) << hex(k.ch) << " top";
            EXPECT_EQ(c.row(h - 1), down[k.bottom]) << hex(k.ch) << " bottom";
        }
    }
}

// Where a double line turns a corner or meets another, the rails close:
// no rail runs into the gap of the other line.
TEST(BoxDrawing, DoubleLinesJoinAtCornersAndCrossings) {
    const int w = 10, h = 19;
    const Cell corner(U'╔', w, h);
    const Cell cross(U'╬', w, h);
    const Cell across(U'═', w, h);
    const Cell down(U'║', w, h);
    std::vector<int> rails_y, rails_x;
    for (int y = 0; y < h; ++y)
        if (across.at(0, y)) rails_y.push_back(y);
    for (int x = 0; x < w; ++x)
        if (down.at(x, 0)) rails_x.push_back(x);
    ASSERT_EQ(rails_y.size(), 2u);
    ASSERT_EQ(rails_x.size(), 2u);
    const int top = rails_y[0], bottom = rails_y[1], left = rails_x[0], right = rails_x[1];
    // ╔: the outer rails meet at (left, top), the inner ones at (right, bottom).
    EXPECT_EQ(corner.at(left, top), 255);
    EXPECT_EQ(corner.at(right, bottom), 255);
    EXPECT_EQ(corner.at(left - 1, top), 0);
    EXPECT_EQ(corner.at(left, top - 1), 0);
    EXPECT_EQ(corner.at(right - 1, bottom), 0);  // inner rail stops at the inner corner
    EXPECT_EQ(corner.at(right, bottom - 1), 0);
    // ╬: the middle, between all four rails, stays empty.
    for (int y = top + 1; y < bottom; ++y)
        for (int x = left + 1; x < right; ++x) EXPECT_EQ(cross.at(x, y), 0) << x << "," << y;
    EXPECT_EQ(cross.at(left, top + 1), 0);  // the rails do not cross into the gap
}

TEST(BoxDrawing, BlocksFillTheirShareExactly) {
    for (auto [w, h] : kSizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Cell full(U'█', w, h);
        for (std::uint8_t v : full.px) ASSERT_EQ(v, 255);
        // Halves and quadrants that make a whole share their edges: each
        // pixel is covered by exactly one of them.
        const std::vector<std::vector<char32_t>> wholes = {
            {U'▀', U'▄'}, {U'▌', U'▐'}, {U'▘', U'▝', U'▖', U'▗'}, {U'▚', U'▞'}, {U'▙', U'▝'}, {U'▛', U'▗'},
            {U'▜', U'▖'}, {U'▟', U'▘'}, {U'▔', U'▇'}, {U'▉', U'▕'}};
        for (const auto& parts : wholes) {
            std::vector<int> sum(full.px.size(), 0);
            for (char32_t ch : parts) {
                const Cell c(ch, w, h);
                for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += c.px[i];
            }
            for (std::size_t i = 0; i < sum.size(); ++i)
                ASSERT_EQ(sum[i], 255) << hex(parts[0]) << " pixel " << i;
        }
        // Lower eighths grow by one eighth each, from the bottom.
        int previous = 0;
        for (char32_t ch = U'▁'; ch <= U'█'; ++ch) {
            const Cell c(ch, w, h);
            int rows = 0;
            for (int y = 0; y < h; ++y) rows += c.at(0, y) == 255;
            EXPECT_GE(rows, previous) << hex(ch);
            EXPECT_EQ(c.at(0, h - 1), 255) << hex(ch);
            previous = rows;
        }
        // Shades are even all over.
        for (auto [ch, level] : {std::pair{U'░', 64}, {U'▒', 128}, {U'▓', 191}}) {
            const Cell c(ch, w, h);
            for (std::uint8_t v : c.px) ASSERT_EQ(v, level) << hex(ch);
        }
    }
}

TEST(BoxDrawing, ArcsDashesAndDiagonals) {
    const int w = 10, h = 19;
    const Cell light_across(U'─', w, h);
    const Cell light_down(U'│', w, h);
    // An arc meets its two edges on the light lines and leaves the others empty.
    struct Arc {
        char32_t ch;
        bool right, down;
    } arcs[] = {{U'╭', true, true}, {U'╮', false, true}, {U'╯', false, false}, {U'╰', true, false}};
    for (const Arc& a : arcs) {
        const Cell c(a.ch, w, h);
        const auto side = c.column(a.right ? w - 1 : 0);
        const auto other_side = c.column(a.right ? 0 : w - 1);
        const auto end = c.row(a.down ? h - 1 : 0);
        const auto other_end = c.row(a.down ? 0 : h - 1);
        EXPECT_EQ(end, light_down.row(0)) << hex(a.ch);
        for (int y = 0; y < h; ++y) {
            if (side[y]) {
                EXPECT_LE(std::abs(y - h / 2), 2) << hex(a.ch) << " y " << y;
            }
            EXPECT_EQ(other_side[y], 0) << hex(a.ch);
        }
        EXPECT_GT(*std::max_element(side.begin(), side.end()), 128) << hex(a.ch);
        for (std::uint8_t v : other_end) EXPECT_EQ(v, 0) << hex(a.ch);
    }
    // Dashes: as many runs as the name says, on the light or heavy line.
    struct Dashes {
        char32_t ch;
        int runs;
        bool vertical;
    } dashes[] = {{U'┄', 3, false}, {U'┅', 3, false}, {U'┆', 3, true}, {U'┈', 4, false},
                  {U'┋', 4, true},  {U'╌', 2, false}, {U'╏', 2, true}};
    for (const Dashes& d : dashes) {
        const Cell c(d.ch, w, h);
        // The first row (or column) with ink is the line.
        int at = 0;
        auto inked = [&](int i) {
            const auto line = d.vertical ? c.column(i) : c.row(i);
            return std::any_of(line.begin(), line.end(), [](std::uint8_t v) { return v != 0; });
        };
        while (at < (d.vertical ? w : h) - 1 && !inked(at)) ++at;
        const auto line = d.vertical ? c.column(at) : c.row(at);
        int runs = 0;
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] && (i == 0 || !line[i - 1])) ++runs;
        EXPECT_EQ(runs, d.runs) << hex(d.ch);
    }
    // Diagonals run corner to corner.
    const Cell rising(U'╱', w, h), falling(U'╲', w, h), cross(U'╳', w, h);
    EXPECT_GT(rising.at(0, h - 1), 0);
    EXPECT_GT(rising.at(w - 1, 0), 0);
    EXPECT_EQ(rising.at(0, 0), 0);
    EXPECT_GT(falling.at(0, 0), 0);
    EXPECT_GT(falling.at(w - 1, h - 1), 0);
    EXPECT_EQ(falling.at(w - 1, 0), 0);
    EXPECT_EQ(cross.at(0, 0), falling.at(0, 0));
    EXPECT_EQ(cross.at(0, h - 1), rising.at(0, h - 1));
}

TEST(BoxDrawing, LinesThickenWithTheCellAndOtherCharactersDrawNothing) {
    EXPECT_EQ(box_line_widths(16).light, 1);
    EXPECT_EQ(box_line_widths(19).light, 1);
    EXPECT_EQ(box_line_widths(40).light, 2);
    EXPECT_EQ(box_line_widths(60).light, 4);
    for (int h : {9, 19, 60}) EXPECT_EQ(box_line_widths(h).heavy, 2 * box_line_widths(h).light);
    EXPECT_TRUE(is_box_character(U'─'));
    EXPECT_TRUE(is_box_character(U'▟'));
    EXPECT_FALSE(is_box_character(U'■'));
    EXPECT_FALSE(is_box_character(U'A'));
    const Cell letter(U'A', 8, 16);
    for (std::uint8_t v : letter.px) EXPECT_EQ(v, 0);
    // No room at all, or too small a buffer: nothing is written.
    std::vector<std::uint8_t> small(4, 9);
    box_character_coverage(U'█', 8, 16, small);
    EXPECT_EQ(small, std::vector<std::uint8_t>(4, 9));
    box_character_coverage(U'█', 0, 16, small);
    box_character_coverage(U'─', 1, 1, small);
    EXPECT_EQ(small[0], 255);
}

}  // namespace
}  // namespace brisko
