// What each cell shows, on a real painter: decorations and dimming on
// every character, box drawing joined across cells, and text from the cell
// images looking exactly as the font draws it.

#include <gtest/gtest.h>

#include <set>

#include "view/box_drawing.h"
#include "view/paint.h"
#include "view_fixture.h"

namespace brisko {
namespace {

using test::kMetrics;
using test::make_term;
using test::qcolor;

const ColorScheme& scheme() { return dark_default_scheme; }

// Rows of `cell` (columns [first, first + count)) holding the colour.
std::set<int> rows_with(const QImage& image, QColor color, int first, int count, int cw) {
    std::set<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = first * cw; x < (first + count) * cw; ++x)
            if (image.pixelColor(x, y) == color) rows.insert(y);
    return rows;
}

// Every kind of underline, and strikeout, lies at the same height and in
// the same colour under an ASCII letter, accented and arrow characters and
// both halves of a wide one.
TEST(CellDecorations, SameUnderEveryCharacter) {
    const char* kinds[] = {"4", "4:2", "4:3", "4:4", "4:5", "9", "4;9"};
    const QColor green(0, 255, 0);
    for (const char* sgr : kinds) {
        SCOPED_TRACE(sgr);
        auto term = make_term(8, 2);
        // a, e acute, rightwards arrow, a CJK ideograph (two cells), A ring.
        test::feed(*term, std::string("\x1b[") + sgr + ";38;2;255;255;255;58;2;0;255;0m" +
                              "a\xc3\xa9\xe2\x86\x92\xe4\xb8\xad\xc3\x85\x1b[0m");
        test::Painter painter;
        const QImage image = painter.paint(*term, true, term::CursorShape::Hidden);
        const std::set<int> under_a = rows_with(image, green, 0, 1, kMetrics.cell_width);
        ASSERT_FALSE(under_a.empty());
        for (int column = 1; column < 6; ++column)
            EXPECT_EQ(rows_with(image, green, column, 1, kMetrics.cell_width), under_a) << "column " << column;
        EXPECT_TRUE(rows_with(image, green, 6, 2, kMetrics.cell_width).empty()) << "past the text";
    }
}

// Dim text keeps two thirds of its colour, whatever the character.
TEST(CellDecorations, DimBeyondAscii) {
    const char* texts[] = {"\xc3\xa9", "\xe2\x86\x92", "\xe2\x94\x80", "\xe4\xb8\xad", "\xc3\x85\xcc\x81"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto brightest = [&](bool dim) {
            auto term = make_term(4, 1);
            test::feed(*term, std::string(dim ? "\x1b[2m" : "") + "\x1b[38;2;255;255;255m" + text);
            test::Painter painter;
            const QImage image = painter.paint(*term, true, term::CursorShape::Hidden);
            int most = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) most = std::max(most, image.pixelColor(x, y).red());
            return most;
        };
        const int bright = brightest(false);
        const int dim = brightest(true);
        EXPECT_GT(bright, 0xaa);
        EXPECT_LE(dim, 0xaa);
        EXPECT_GE(dim, 2 * bright / 3 - 8);
    }
}

const vexabind::FontMetrics kCellSizes[] = {{7, 14, 11}, {8, 16, 12}, {9, 17, 13}, {10, 19, 15}, {11, 22, 17},
                                            {16, 31, 25}};

// A row of ten ─ or ═: every pixel column the same, the cell edges included.
TEST(CellBoxDrawing, LinesWithoutSeams) {
    for (const vexabind::FontMetrics& m : kCellSizes) {
        for (const char* line : {"\xe2\x94\x80", "\xe2\x95\x90", "\xe2\x94\x81"}) {
            SCOPED_TRACE(std::to_string(m.cell_width) + "x" + std::to_string(m.line_height) + " " + line);
            auto term = make_term(12, 2);
            std::string row;
            for (int i = 0; i < 10; ++i) row += line;
            test::feed(*term, row);
            test::Painter painter(m);
            const QImage image = painter.paint(*term, true, term::CursorShape::Hidden);
            auto column = [&](int x) {
                std::vector<QRgb> out;
                for (int y = 0; y < m.line_height; ++y) out.push_back(image.pixel(x, y));
                return out;
            };
            const auto first = column(0);
            EXPECT_NE(std::count(first.begin(), first.end(), qcolor(scheme().foreground).rgb()), 0);
            for (int x = 1; x < 10 * m.cell_width; ++x) ASSERT_EQ(column(x), first) << "x " << x;
        }
    }
}

// ┼ between ─ and │ neighbours: its lines continue theirs pixel for pixel.
TEST(CellBoxDrawing, CrossLinesUpWithItsNeighbours) {
    for (const vexabind::FontMetrics& m : kCellSizes) {
        SCOPED_TRACE(std::to_string(m.cell_width) + "x" + std::to_string(m.line_height));
        auto term = make_term(3, 4);
        test::feed(*term, " \xe2\x94\x82 \r\n\xe2\x94\x80\xe2\x94\xbc\xe2\x94\x80\r\n \xe2\x94\x82 ");
        test::Painter painter(m);
        const QImage image = painter.paint(*term, true, term::CursorShape::Hidden);
        const QRgb fg = qcolor(scheme().foreground).rgb();
        const int cw = m.cell_width, lh = m.line_height;
        // Across: the rows inked at the end of the left ─, through ┼ and the right ─.
        auto inked_rows = [&](int x) {
            std::set<int> rows;
            for (int y = lh; y < 2 * lh; ++y)
                if (image.pixel(x, y) == fg) rows.insert(y);
            return rows;
        };
        const std::set<int> across = inked_rows(cw - 1);
        ASSERT_FALSE(across.empty());
        EXPECT_EQ(inked_rows(cw), across);
        EXPECT_EQ(inked_rows(2 * cw - 1), across);
        EXPECT_EQ(inked_rows(2 * cw), across);
        // Down: the columns inked at the bottom of the upper │, through ┼ and the lower │.
        auto inked_columns = [&](int y) {
            std::set<int> columns;
            for (int x = cw; x < 2 * cw; ++x)
                if (image.pixel(x, y) == fg) columns.insert(x);
            return columns;
        };
        const std::set<int> down = inked_columns(lh - 1);
        ASSERT_FALSE(down.empty());
        EXPECT_EQ(inked_columns(lh), down);
        EXPECT_EQ(inked_columns(2 * lh - 1), down);
        EXPECT_EQ(inked_columns(2 * lh), down);
    }
}

TEST(CellBoxDrawing, FullBlockFillsItsCellExactly) {
    for (const vexabind::FontMetrics& m : kCellSizes) {
        SCOPED_TRACE(std::to_string(m.cell_width) + "x" + std::to_string(m.line_height));
        auto term = make_term(3, 3);
        test::feed(*term, "\r\n \x1b[31m\xe2\x96\x88");
        test::Painter painter(m);
        const QImage image = painter.paint(*term, true, term::CursorShape::Hidden);
        const QRect cell(m.cell_width, m.line_height, m.cell_width, m.line_height);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixelColor(x, y),
                          qcolor(cell.contains(x, y) ? scheme().palette[1] : scheme().background))
                    << x << "," << y;
    }
}

// The cell images draw text exactly as the font draws it straight onto the
// pane: the same glyphs, hinting and antialiasing, pixel for pixel.
TEST(CellText, LooksAsTheFontDrawsIt) {
    const PaneFonts& fonts = test::pane_fonts();
    const vexabind::FontMetrics m = vexabind::font_metrics(fonts[0]);
    struct Line {
        std::string sgr;
        std::string text;
        Rgb fg, bg;
        std::size_t font;
    };
    std::string ascii;
    for (char c = '!'; c <= '~'; ++c) ascii += c;
    // Bold, italic and beyond-ASCII characters stand apart, so that a glyph
    // reaching into its neighbour meets only background.
    const Line lines[] = {
        {"", ascii.substr(0, 47), scheme().foreground, scheme().background, 0},
        {"\x1b[38;2;255;80;0;48;2;0;0;140m", ascii.substr(47), Rgb{255, 80, 0}, Rgb{0, 0, 140}, 0},
        {"\x1b[1m", "B o l d W M g y", scheme().foreground, scheme().background, 1},
        {"\x1b[3m", "I t a l i c f j", scheme().foreground, scheme().background, 2},
        {"\x1b[38;2;200;200;255m", "\xc3\xa9 \xc3\xb1 \xd0\xb6 \xc3\x85 \xc3\x9f", Rgb{200, 200, 255},
         scheme().background, 0},
    };
    auto term = make_term(50, 6);
    for (const Line& l : lines) test::feed(*term, l.sgr + l.text + "\x1b[0m\r\n");

    test::Painter painter(m);
    const QImage cached = painter.paint(snapshot_visible_cells(*term),
                                        painter.look(*term, true, term::CursorShape::Hidden), QImage::Format_RGB32);

    QImage direct(cached.size(), QImage::Format_RGB32);
    direct.fill(qcolor(scheme().background));
    {
        QPainter p(&direct);
        for (std::size_t row = 0; row < std::size(lines); ++row) {
            const Line& l = lines[row];
            const QString text = QString::fromUtf8(l.text.data(), qsizetype(l.text.size()));
            p.fillRect(QRect(0, int(row) * m.line_height, int(text.toUcs4().size()) * m.cell_width, m.line_height),
                       qcolor(l.bg));
        }
        for (std::size_t row = 0; row < std::size(lines); ++row) {
            const Line& l = lines[row];
            p.setFont(*fonts[l.font]);
            p.setPen(qcolor(l.fg));
            const QList<uint> chars = QString::fromUtf8(l.text.data(), qsizetype(l.text.size())).toUcs4();
            for (qsizetype i = 0; i < chars.size(); ++i) {
                const QRect cell(int(i) * m.cell_width, int(row) * m.line_height, m.cell_width, m.line_height);
                p.save();
                if (chars[i] >= 128) p.setClipRect(cell);  // as such characters always were
                const char32_t ch = chars[i];
                p.drawText(QPointF(cell.x(), cell.y() + m.ascent), QString::fromUcs4(&ch, 1));
                p.restore();
            }
        }
    }
    int differ = 0;
    QPoint first;
    for (int y = 0; y < cached.height(); ++y)
        for (int x = 0; x < cached.width(); ++x)
            if (cached.pixel(x, y) != direct.pixel(x, y) && differ++ == 0) first = QPoint(x, y);
    EXPECT_EQ(differ, 0) << "first at " << first.x() << "," << first.y();
}

// A painter that scales (a high-density screen) gets every cell drawn by
// the painter, at the device's resolution.
TEST(CellText, ScaledPainterDrawsAtDeviceResolution) {
    auto term = make_term(12, 3);
    test::feed(*term, "\x1b[41m \x1b[0m\xe2\x96\x88M\r\n\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80");
    test::Painter painter;
    const FrameLook look = painter.look(*term, true, term::CursorShape::Hidden);
    QImage image(2 * look.width, 2 * look.height, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::magenta);
    {
        QPainter p(&image);
        paint_pane(snapshot_visible_cells(*term), look, &p, painter.style());
    }
    const int cw = 2 * kMetrics.cell_width, lh = 2 * kMetrics.line_height;
    auto at = [&](int x, int y) { return image.pixelColor(x, y); };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_NE(at(x, y), QColor(Qt::magenta)) << x << "," << y;
    EXPECT_EQ(at(0, 0), qcolor(scheme().palette[1]));
    EXPECT_EQ(at(cw - 1, lh - 1), qcolor(scheme().palette[1]));
    for (int y = 0; y < lh; ++y)
        for (int x = cw; x < 2 * cw; ++x) ASSERT_EQ(at(x, y), qcolor(scheme().foreground)) << x << "," << y;
    int ink = 0;  // the glyph, in device pixels
    for (int y = 0; y < lh; ++y)
        for (int x = 2 * cw; x < 3 * cw; ++x) ink += at(x, y) != qcolor(scheme().background);
    EXPECT_GT(ink, 20);
    // The line: one device-pixel column like the next, across the cells.
    auto column = [&](int x) {
        std::vector<QRgb> out;
        for (int y = lh; y < 2 * lh; ++y) out.push_back(image.pixel(x, y));
        return out;
    };
    const std::vector<QRgb> first = column(0);
    for (int x = 1; x < 4 * cw; ++x) ASSERT_EQ(column(x), first) << x;
    EXPECT_NE(std::count(first.begin(), first.end(), qcolor(scheme().foreground).rgb()), 0);
}

// Cells of any size, down to one pixel, get every pixel painted and
// nothing outside the pane.
TEST(CellImages, AnyCellSizeIsPaintedWhole) {
    const vexabind::FontMetrics sizes[] = {{1, 1, 1}, {2, 3, 2}, {3, 5, 4}, {5, 4, 0}, {60, 120, 95}};
    for (const vexabind::FontMetrics& m : sizes) {
        SCOPED_TRACE(std::to_string(m.cell_width) + "x" + std::to_string(m.line_height));
        auto term = make_term(8, 3);
        test::feed(*term, "\x1b[4:3;9;41mab\xe4\xb8\xad\xe2\x95\xac\xe2\x96\x92" "e\xcc\x81\x1b[0m\r\n"
                          "\x1b[7;3m\xe2\x94\x80x\x1b[0m\x1b[3;2H");
        test::Painter painter(m);
        const QImage image = painter.paint(*term);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_NE(image.pixelColor(x, y), QColor(Qt::magenta)) << x << "," << y;
    }
}

// More looks than the cache keeps: it starts over between rows, and what
// is painted stays what a fresh cache paints.
TEST(CellImages, AFullCacheStartsOverUnseen) {
    // The font's own cells, so that every letter is a cell image.
    const vexabind::FontMetrics metrics = vexabind::font_metrics(test::pane_fonts()[0]);
    test::Painter painter(metrics);
    auto term = make_term(100, 100, 0);
    QImage last;
    bool dropped = false;
    for (int frame = 0; frame < 4; ++frame) {
        const std::size_t before = painter.glyphs.images;
        std::string screen = "\x1b[H";
        for (int i = 0; i < 100 * 100; ++i)
            screen += "\x1b[38;2;" + std::to_string(frame) + ";" + std::to_string(i % 256) + ";" +
                      std::to_string(i / 256) + "m" + static_cast<char>('a' + i % 26);
        test::feed(*term, screen);
        last = painter.paint(*term, true, term::CursorShape::Hidden);
        EXPECT_LE(painter.glyphs.images, kMaxCellImages);
        EXPECT_LE(painter.glyphs.bytes, kMaxCellImageBytes + (std::size_t{8} << 20));
        dropped = dropped || painter.glyphs.images < before;
    }
    EXPECT_TRUE(dropped);
    test::Painter fresh(metrics);
    EXPECT_EQ(last, fresh.paint(*term, true, term::CursorShape::Hidden));
}

}  // namespace
}  // namespace brisko
