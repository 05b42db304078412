#include "view/box_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace brisko {

namespace {

enum Weight : std::uint8_t { None = 0, Light = 1, Heavy = 2, Double = 3 };

// The four arms of U+2500-U+257F as left, right, up, down weights, one
// digit each; "d" marks the dashed lines and "-" the arcs, diagonals and
// dashes drawn by their own code.
constexpr std::string_view kArms[128] = {
    "1100", "2200", "0011", "0022", "d", "d", "d", "d",          // 2500
    "d", "d", "d", "d", "0101", "0201", "0102", "0202",          // 2508
    "1001", "2001", "1002", "2002", "0110", "0210", "0120", "0220",  // 2510
    "1010", "2010", "1020", "2020", "0111", "0211", "0121", "0112",  // 2518
    "0122", "0221", "0212", "0222", "1011", "2011", "1021", "1012",  // 2520
    "1022", "2021", "2012", "2022", "1101", "2101", "1201", "2201",  // 2528
    "1102", "2102", "1202", "2202", "1110", "2110", "1210", "2210",  // 2530
    "1120", "2120", "1220", "2220", "1111", "2111", "1211", "2211",  // 2538
    "1121", "1112", "1122", "2121", "1221", "2112", "1212", "2221",  // 2540
    "2212", "2122", "1222", "2222", "d", "d", "d", "d",          // 2548
    "3300", "0033", "0301", "0103", "0303", "3001", "1003", "3003",  // 2550
    "0310", "0130", "0330", "3010", "1030", "3030", "0311", "0133",  // 2558
    "0333", "3011", "1033", "3033", "3301", "1103", "3303", "3310",  // 2560
    "1130", "3330", "3311", "1133", "3333", "-", "-", "-",       // 2568
    "-", "-", "-", "-", "1000", "0010", "0100", "0001",          // 2570
    "2000", "0020", "0200", "0002", "1200", "0012", "2100", "0021",  // 2578
};

struct Span {
    int a = 0;  // first pixel
    int b = 0;  // one past the last
};

// Where the lines of one direction lie across it, for a cell `size` pixels
// that way: a light line, a heavy one and the two rails of a double line,
// all centred.
struct Bands {
    Span light, heavy, first_rail, second_rail;

    Span of(int weight) const { return weight == Heavy ? heavy : light; }
};

Bands bands_across(int size, BoxLineWidths widths) {
    const int l = widths.light;
    const int h = widths.heavy;
    const int gap = l;
    const int rails = (size - (2 * l + gap)) / 2;
    return Bands{{(size - l) / 2, (size - l) / 2 + l},
                 {(size - h) / 2, (size - h) / 2 + h},
                 {rails, rails + l},
                 {rails + l + gap, rails + 2 * l + gap}};
}

class Canvas {
public:
    Canvas(int width, int height, std::span<std::uint8_t> pixels) : w_(width), h_(height), px_(pixels) {}

    int width() const { return w_; }
    int height() const { return h_; }

    void fill(int x0, int y0, int x1, int y1, std::uint8_t value = 255) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, w_);
        y1 = std::min(y1, h_);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) px_[static_cast<std::size_t>(y) * w_ + x] = value;
    }

    // Antialiased shapes: coverage from 4 x 4 samples per pixel.
    template <typename Inside>
    void sample(Inside inside) {
        constexpr int n = 4;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                int hits = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                        if (inside(x + (i + 0.5) / n, y + (j + 0.5) / n)) ++hits;
                if (hits == 0) continue;
                auto& p = px_[static_cast<std::size_t>(y) * w_ + x];
                p = std::max<std::uint8_t>(p, static_cast<std::uint8_t>((hits * 255 + n * n / 2) / (n * n)));
            }
    }

private:
    int w_;
    int h_;
    std::span<std::uint8_t> px_;
};

// The arms along one direction (before = left or up, after = right or
// down) of a character, with the arms across it.
struct Arms {
    int before, after, cross_before, cross_after;
};

// Segments of the arms along one direction, as (along, across) spans.
// `along` is the cell's size in that direction, `across` the other.
template <typename Emit>
void arm_segments(Arms arms, int along, int across, BoxLineWidths widths, Emit emit) {
    const Bands own = bands_across(across, widths);   // where these lines lie across
    const Bands cross = bands_across(along, widths);  // where the crossing lines lie along
    const bool crossed = arms.cross_before || arms.cross_after;
    const bool cross_double = arms.cross_before == Double || arms.cross_after == Double;
    // The reach of single crossing lines: from the first to the last pixel of their bands.
    Span single_cross{along, 0};
    for (int w : {arms.cross_before, arms.cross_after}) {
        if (w != Light && w != Heavy) continue;
        single_cross.a = std::min(single_cross.a, cross.of(w).a);
        single_cross.b = std::max(single_cross.b, cross.of(w).b);
    }
    for (bool before : {true, false}) {
        const int weight = before ? arms.before : arms.after;
        const int opposite = before ? arms.after : arms.before;
        if (weight == None) continue;
        // One segment from the cell edge, ending (before) or starting
        // (after) at `meet`.
        auto segment = [&](Span band, int end_before, int start_after) {
            emit(before ? Span{0, end_before} : Span{start_after, along}, band);
        };
        if (weight != Double) {
            const Span band = own.of(weight);
            if (opposite == weight) segment(band, along, 0);
            else if (!crossed) segment(band, cross.of(weight).b, cross.of(weight).a);
            else if (cross_double) {
                // Between two double rails it touches the nearer; at a
                // double corner it reaches the far rail.
                const bool through = arms.cross_before == Double && arms.cross_after == Double;
                segment(band, through ? cross.first_rail.b : cross.second_rail.b,
                        through ? cross.second_rail.a : cross.first_rail.a);
            } else segment(band, single_cross.b, single_cross.a);
            continue;
        }
        // A double line: each rail stops at the crossing rail on its side,
        // or runs on to the far one where that side has no double arm.
        if (!crossed) {
            const int middle = along / 2;
            const int end = opposite == Double ? along : middle;
            const int start = opposite == Double ? 0 : middle;
            segment(own.first_rail, end, start);
            segment(own.second_rail, end, start);
        } else if (cross_double) {
            for (bool first : {true, false}) {
                const bool blocked = (first ? arms.cross_before : arms.cross_after) == Double;
                segment(first ? own.first_rail : own.second_rail,
                        blocked ? cross.first_rail.b : cross.second_rail.b,
                        blocked ? cross.second_rail.a : cross.first_rail.a);
            }
        } else {
            const int end = opposite == Double ? along : single_cross.b;
            const int start = opposite == Double ? 0 : single_cross.a;
            segment(own.first_rail, end, start);
            segment(own.second_rail, end, start);
        }
    }
}

void draw_arms(Canvas& canvas, std::string_view digits, BoxLineWidths widths) {
    const int left = digits[0] - '0', right = digits[1] - '0', up = digits[2] - '0', down = digits[3] - '0';
    const int w = canvas.width();
    const int h = canvas.height();
    arm_segments(Arms{left, right, up, down}, w, h, widths,
                 [&](Span x, Span y) { canvas.fill(x.a, y.a, x.b, y.b); });
    arm_segments(Arms{up, down, left, right}, h, w, widths,
                 [&](Span y, Span x) { canvas.fill(x.a, y.a, x.b, y.b); });
}

// Dashed lines: `count` dashes per cell, each centred in its share.
void draw_dashes(Canvas& canvas, char32_t ch, BoxLineWidths widths) {
    struct Dashes {
        char32_t first;
        int count;
    };
    // Horizontal light, horizontal heavy, vertical light, vertical heavy from `first`.
    constexpr Dashes kinds[] = {{0x2504, 3}, {0x2508, 4}, {0x254C, 2}};
    for (const Dashes& d : kinds) {
        if (ch < d.first || ch >= d.first + 4) continue;
        const int variant = static_cast<int>(ch - d.first);
        const bool vertical = variant >= 2;
        const int weight = (variant % 2) ? Heavy : Light;
        const int along = vertical ? canvas.height() : canvas.width();
        const Span band = bands_across(vertical ? canvas.width() : canvas.height(), widths).of(weight);
        for (int i = 0; i < d.count; ++i) {
            const int a = i * along / d.count;
            const int b = (i + 1) * along / d.count;
            const int length = b - a;
            if (length <= 0) continue;
            const int gap = length >= 2 ? std::clamp(length / 3, 1, length - 1) : 0;
            const int s = a + gap / 2;
            const int e = b - (gap - gap / 2);
            if (vertical) canvas.fill(band.a, s, band.b, e);
            else canvas.fill(s, band.a, e, band.b);
        }
        return;
    }
}

// Rounded corners: the straight lines of the neighbours, joined by a
// quarter circle. `right` and `down` give the directions the arms go.
void draw_arc(Canvas& canvas, bool right, bool down, BoxLineWidths widths) {
    const int w = canvas.width();
    const int h = canvas.height();
    const Span vx = bands_across(w, widths).light;
    const Span hy = bands_across(h, widths).light;
    const double half = widths.light / 2.0;
    const double cx = vx.a + half;
    const double cy = hy.a + half;
    const double sx = right ? 1 : -1;
    const double sy = down ? 1 : -1;
    const double r = std::max(std::min(right ? w - cx : cx, down ? h - cy : cy), half);
    const double ox = cx + sx * r;
    const double oy = cy + sy * r;
    canvas.sample([&](double x, double y) {
        const double along_x = (x - cx) * sx;
        const double along_y = (y - cy) * sy;
        if (along_y >= r) return std::abs(x - cx) <= half;
        if (along_x >= r) return std::abs(y - cy) <= half;
        return std::abs(std::hypot(x - ox, y - oy) - r) <= half;
    });
}

void draw_diagonals(Canvas& canvas, bool rising, bool falling, BoxLineWidths widths) {
    const double w = canvas.width();
    const double h = canvas.height();
    const double length = std::hypot(w, h);
    const double half = widths.light / 2.0;
    canvas.sample([&](double x, double y) {
        // Distance to the line through two corners of the cell.
        if (rising && std::abs(h * x + w * y - w * h) / length <= half) return true;
        if (falling && std::abs(h * x - w * y) / length <= half) return true;
        return false;
    });
}

void draw_block(Canvas& canvas, char32_t ch) {
    const int w = canvas.width();
    const int h = canvas.height();
    // The k-th eighth line from the top or the left, rounded; every block
    // edge is one of them, so blocks that make a whole share their edges.
    auto down = [h](int k) { return (h * k + 4) / 8; };
    auto across = [w](int k) { return (w * k + 4) / 8; };
    if (ch == 0x2580) return canvas.fill(0, 0, w, down(4));
    if (ch >= 0x2581 && ch <= 0x2588) return canvas.fill(0, down(8 - static_cast<int>(ch - 0x2580)), w, h);
    if (ch >= 0x2589 && ch <= 0x258F) return canvas.fill(0, 0, across(static_cast<int>(0x2590 - ch)), h);
    if (ch == 0x2590) return canvas.fill(across(4), 0, w, h);
    if (ch >= 0x2591 && ch <= 0x2593) {
        constexpr std::uint8_t shades[] = {64, 128, 191};
        return canvas.fill(0, 0, w, h, shades[ch - 0x2591]);
    }
    if (ch == 0x2594) return canvas.fill(0, 0, w, down(1));
    if (ch == 0x2595) return canvas.fill(across(7), 0, w, h);
    // Quadrants 2596-259F: upper left, upper right, lower left, lower right.
    enum : int { UL = 1, UR = 2, LL = 4, LR = 8 };
    constexpr std::array<int, 10> quadrants = {LL, LR, UL, UL | LL | LR, UL | LR, UL | UR | LL,
                                               UL | UR | LR, UR, UR | LL, UR | LL | LR};
    const int q = quadrants[ch - 0x2596];
    const int mx = across(4);
    const int my = down(4);
    if (q & UL) canvas.fill(0, 0, mx, my);
    if (q & UR) canvas.fill(mx, 0, w, my);
    if (q & LL) canvas.fill(0, my, mx, h);
    if (q & LR) canvas.fill(mx, my, w, h);
}

}  // namespace

bool is_box_character(char32_t ch) { return ch >= 0x2500 && ch <= 0x259F; }

BoxLineWidths box_line_widths(int line_height) {
    const int light = std::max(1, (line_height + 8) / 17);
    return BoxLineWidths{light, 2 * light};
}

void box_character_coverage(char32_t ch, int width, int height, std::span<std::uint8_t> coverage) {
    if (width <= 0 || height <= 0) return;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (coverage.size() < size) return;
    std::fill_n(coverage.begin(), size, std::uint8_t{0});
    if (!is_box_character(ch)) return;
    Canvas canvas(width, height, coverage);
    if (ch >= 0x2580) return draw_block(canvas, ch);
    const BoxLineWidths widths = box_line_widths(height);
    const std::string_view arms = kArms[ch - 0x2500];
    if (arms.size() == 4) return draw_arms(canvas, arms, widths);
    if (arms == "d") return draw_dashes(canvas, ch, widths);
    switch (ch) {
        case 0x256D: return draw_arc(canvas, true, true, widths);
        case 0x256E: return draw_arc(canvas, false, true, widths);
        case 0x256F: return draw_arc(canvas, false, false, widths);
        case 0x2570: return draw_arc(canvas, true, false, widths);
        case 0x2571: return draw_diagonals(canvas, true, false, widths);
        case 0x2572: return draw_diagonals(canvas, false, true, widths);
        case 0x2573: return draw_diagonals(canvas, true, true, widths);
        default: return;
    }
}

}  // namespace brisko
