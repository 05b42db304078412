// Painting a pane into an image with a real painter: background, cursor,
// selection, text runs and their decorations, the link underline, the
// scroll bar and the input-method rectangle.

#include <gtest/gtest.h>

#include <QScrollBar>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <future>

#include "binding/font_ops.h"
#include "view/paint.h"
#include "view_fixture.h"

namespace brisko {
namespace {

using test::blend;
using test::kMetrics;
using test::near_color;
using test::qcolor;

using test::make_term;

const ColorScheme& scheme() { return dark_default_scheme; }

struct Painted {
    QImage image;
    QColor at(int x, int y) const { return image.pixelColor(x, y); }
    // Whether any pixel of the rectangle has exactly this colour.
    bool contains(QRect area, QColor color) const {
        // QRect's bottom() and right() are the last pixels inside the rectangle, hence <=. The
        // match is exact, so it finds the solid parts of a glyph and passes over its smoothed
        // edges.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y) == color) return true;
        return false;
    }
};

Painted paint(const term::Term& term, bool focused = true, term::CursorShape shape = term::CursorShape::Block,
              const vexabind::FontMetrics& metrics = kMetrics) {
    test::Painter painter(metrics);
    return Painted{painter.paint(term, focused, shape)};
}

QRect cell_rect(int column, int row, int width_cells = 1) {
    return QRect(column * kMetrics.cell_width, row * kMetrics.line_height, width_cells * kMetrics.cell_width,
                 kMetrics.line_height);
}

// The text is on row 1, from y = 16: two red cells at x 0 to 15 and the direct colour at x 16 to
// 23. The cursor ends in column 3, x 24 to 31, so the last probe at x = 40 is clear of it.
TEST(PaintPane, BackgroundAndCellBackgrounds) {
    auto term = make_term(10, 3);
    test::feed(*term, "\x1b[2;1H\x1b[41m  \x1b[48;2;1;2;3m \x1b[0m");
    Painted p = paint(*term);
    const QColor bg = qcolor(scheme().background);
    EXPECT_EQ(p.at(79, 47), bg);                                      // untouched cell
    EXPECT_EQ(p.at(0, 16), qcolor(scheme().palette[1]));             // SGR 41
    EXPECT_EQ(p.at(15, 31), qcolor(scheme().palette[1]));
    EXPECT_EQ(p.at(20, 20), QColor(1, 2, 3));                        // direct colour
    EXPECT_EQ(p.at(40, 20), bg);                                      // past the text and the cursor
}

// A focused pane draws the requested shape, and nothing for Hidden. An unfocused pane draws an
// outline whatever the shape, Hidden included: edges tinted, middle left in the background colour.
TEST(PaintPane, CursorShapesFocusedAndNot) {
    const QColor bg = qcolor(scheme().background);
    const QColor tint = blend(scheme().cursor, 110, scheme().background);
    // Probes inside the cursor cell at (0, 0): middle, bottom row, left column, top row.
    struct Case {
        term::CursorShape shape;
        bool focused;
        bool middle, bottom, left, top;
    } cases[] = {
        {term::CursorShape::Block, true, true, true, true, true},
        {term::CursorShape::Underline, true, false, true, false, false},
        {term::CursorShape::Beam, true, false, false, true, false},
        {term::CursorShape::HollowBlock, true, false, true, true, true},
        {term::CursorShape::Hidden, true, false, false, false, false},
        {term::CursorShape::Block, false, false, true, true, true},
        {term::CursorShape::Beam, false, false, true, true, true},
        {term::CursorShape::Hidden, false, false, true, true, true},
    };
    // Nothing is written to this terminal, so the cursor stays at (0, 0) over a blank cell and no
    // glyph or cell colour disturbs the probes.
    auto term = make_term(4, 2);
    for (const Case& c : cases) {
        Painted p = paint(*term, c.focused, c.shape);
        auto expect = [&](const char* where, int x, int y, bool tinted) {
            EXPECT_TRUE(near_color(p.at(x, y), tinted ? tint : bg))
                << where << " shape " << int(c.shape) << " focused " << c.focused << ": "
                << p.at(x, y).name().toStdString();
        };
        expect("middle", 4, 8, c.middle);
        expect("bottom", 4, 15, c.bottom);
        expect("left", 0, 8, c.left);
        expect("top", 4, 0, c.top);
        expect("next cell", 12, 8, false);
    }
}

// The sequence returns the cursor to the red cell. The expected blend contains no red, so the
// block cursor takes the place of the cell's background and isn't laid over it.
TEST(PaintPane, CursorOverRedCellBlendsOverPaneBackground) {
    auto term = make_term(4, 2);
    test::feed(*term, "\x1b[41m \x1b[0m\x1b[1;1H");
    Painted p = paint(*term);
    EXPECT_TRUE(near_color(p.at(4, 8), blend(scheme().cursor, 110, scheme().background)))
        << p.at(4, 8).name().toStdString();
}

// Four lines on two rows push a and b into the history, and scrolling back by one shows b and c.
// The cursor stands after d, in column 1 of a line now below the view. Column 1 is checked on both
// rows, so a cursor drawn at its unscrolled row would be found.
TEST(PaintPane, ScrolledBackShowsNoCursor) {
    auto term = make_term(4, 2);
    test::feed(*term, "a\r\nb\r\nc\r\nd");
    term->scroll_display(1);
    Painted p = paint(*term);
    for (int row = 0; row < 2; ++row)
        EXPECT_FALSE(p.contains(cell_rect(1, row), blend(scheme().cursor, 110, scheme().background))) << row;
}

// Starting left of column 2 and ending right of column 4 selects columns 2 to 4 in full. They show
// the tint over the pane background, without their red, while columns 1 and 5 on either side keep
// it.
TEST(PaintPane, SelectionTintHidesCellBackground) {
    auto term = make_term(10, 3);
    // Ten blanks fill the row; the line break then moves the cursor to row 1, away from the probed
    // cells.
    test::feed(*term, "\x1b[41m          \x1b[0m\r\n");
    term->selection_start(term::SelectionKind::Simple, term::Point{term::Line{0}, term::Column{2}},
                          term::Side::Left);
    term->selection_update(term::Point{term::Line{0}, term::Column{4}}, term::Side::Right);
    Painted p = paint(*term);
    const QColor tinted = blend(Rgb{255, 255, 255}, 60, scheme().background);
    EXPECT_TRUE(near_color(p.at(2 * 8 + 1, 3), tinted)) << p.at(17, 3).name().toStdString();
    EXPECT_TRUE(near_color(p.at(4 * 8 + 6, 3), tinted));
    EXPECT_EQ(p.at(1 * 8 + 4, 3), qcolor(scheme().palette[1]));  // outside: its own red
    EXPECT_EQ(p.at(5 * 8 + 4, 3), qcolor(scheme().palette[1]));
}

TEST(PaintPane, ColoursSplitWhereAttributesChange) {
    auto term = make_term(12, 2);
    // Red, then bold red (bright), then a dim direct white, then red again
    // after a wide character.
    test::feed(*term, "\x1b[31mMMM\x1b[1mMMM\x1b[0m\x1b[2;38;2;255;255;255mMM\x1b[0;31m\xe4\xb8\xadM");
    Painted p = paint(*term);
    const QColor red = qcolor(scheme().palette[1]);
    const QColor bright = qcolor(scheme().palette[9]);
    EXPECT_TRUE(p.contains(cell_rect(0, 0, 3), red));
    EXPECT_FALSE(p.contains(cell_rect(0, 0, 3), bright));
    EXPECT_TRUE(p.contains(cell_rect(3, 0, 3), bright));
    EXPECT_FALSE(p.contains(cell_rect(3, 0, 3), red));
    EXPECT_TRUE(p.contains(cell_rect(6, 0, 2), QColor(0xaa, 0xaa, 0xaa)));  // dim white
    EXPECT_FALSE(p.contains(cell_rect(6, 0, 2), QColor(255, 255, 255)));
    EXPECT_TRUE(p.contains(cell_rect(10, 0), red));
    EXPECT_TRUE(p.contains(cell_rect(8, 0, 2), red));  // the wide character
}

// Bold moves a normal colour to its bright partner, eight places up for an index: 3 becomes 11.
// Colours already bright, such as 8, the larger index 200, direct colours and the default
// foreground must come back unchanged.
TEST(BoldBrightening, OnlyNormalColoursBrighten) {
    using term::Color;
    using term::NamedColor;
    struct Case {
        Color in, out;
    } cases[] = {
        {Color::named(NamedColor::Red), Color::named(NamedColor::BrightRed)},
        {Color::named(NamedColor::White), Color::named(NamedColor::BrightWhite)},
        {Color::named(NamedColor::BrightRed), Color::named(NamedColor::BrightRed)},
        {Color::named(NamedColor::Foreground), Color::named(NamedColor::Foreground)},
        {Color::indexed(3), Color::indexed(11)},
        {Color::indexed(8), Color::indexed(8)},
        {Color::indexed(200), Color::indexed(200)},
        {Color::rgb(1, 2, 3), Color::rgb(1, 2, 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(brighten_for_bold(c.in), c.out) << int(c.in.r);
    EXPECT_EQ(dim_rgb(Rgb{255, 255, 255}), (Rgb{170, 170, 170}));
}

// Rows below the baseline that a decoration fills, over blanks so that no
// glyph gets in the way.
TEST(Decorations, RowsForTwoLineHeights) {
    struct Case {
        const char* sgr;
        int line_height;
        std::vector<int> rows;     // rows (relative to the baseline) with colour at x = 0
        std::vector<int> clear;    // rows without any
        std::vector<int> gaps_at;  // x positions on row +1 left clear
    } cases[] = {
        {"4", 18, {1}, {0, 2, 3}, {}},
        {"4", 30, {1, 2}, {0, 3}, {}},
        {"4:2", 18, {1, 3}, {0, 2, 4}, {}},
        {"21", 30, {1, 3}, {0, 2, 4}, {}},
        {"4:4", 18, {1}, {0, 2}, {1, 2}},
        {"4:4", 30, {1, 2}, {0, 3}, {2, 3, 4, 5}},
        {"4:5", 18, {1}, {0, 2}, {3, 4}},
        {"4:5", 30, {1, 2}, {0, 3}, {6, 7, 8, 9}},
    };
    const QColor blue(0, 0, 255);
    const QColor bg = qcolor(scheme().background);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sgr) + " / " + std::to_string(c.line_height));
        auto term = make_term(8, 2);
        test::feed(*term, std::string("\x1b[") + c.sgr + ";38;2;0;0;255m    \x1b[0m");
        const vexabind::FontMetrics metrics{8, c.line_height, c.line_height - 4};
        Painted p = paint(*term, true, term::CursorShape::Hidden, metrics);
        const int baseline = metrics.ascent;
        for (int r : c.rows) EXPECT_EQ(p.at(0, baseline + r), blue) << "row " << r;
        for (int r : c.clear) EXPECT_EQ(p.at(0, baseline + r), bg) << "row " << r;
        for (int x : c.gaps_at) EXPECT_EQ(p.at(x, baseline + 1), bg) << "x " << x;
        EXPECT_EQ(p.at(40, baseline + 1), bg) << "past the text";
    }
}

TEST(Decorations, StrikeoutInTheUnderlineColour) {
    auto term = make_term(8, 2);
    test::feed(*term, "\x1b[9;38;2;0;0;255;58;2;0;255;0m    \x1b[0m");
    Painted p = paint(*term, true, term::CursorShape::Hidden, vexabind::FontMetrics{8, 30, 24});
    // T = 2 rows at lh / 2.
    EXPECT_EQ(p.at(5, 15), QColor(0, 255, 0));
    EXPECT_EQ(p.at(5, 16), QColor(0, 255, 0));
    EXPECT_EQ(p.at(5, 17), qcolor(scheme().background));
}

// The wave goes at least 2 pixels either side of its middle, and never
// leaves the cell, at any line height.
TEST(Decorations, UndercurlAmplitudeInsideTheCell) {
    const QColor bg = qcolor(scheme().background);
    for (int lh : {6, 12, 14, 16, 19, 22, 30, 40}) {
        SCOPED_TRACE(lh);
        const vexabind::FontMetrics metrics{lh / 2 + 2, lh, lh - lh / 4};
        auto term = make_term(6, 3);
        test::feed(*term, "\r\n\x1b[4:3;38;2;0;0;255m    \x1b[0m");
        Painted p = paint(*term, true, term::CursorShape::Hidden, metrics);
        int top = INT_MAX, bottom = -1;
        for (int y = 0; y < p.image.height(); ++y)
            for (int x = 0; x < p.image.width(); ++x)
                if (p.at(x, y) != bg) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(bottom, 0);
        EXPECT_GE(top, lh);  // inside row 1
        EXPECT_LT(bottom, 2 * lh);
        const Undercurl curl = undercurl_geometry(metrics, lh);
        EXPECT_GE(curl.amplitude, 2);
        EXPECT_EQ(bottom - top, 2 * curl.amplitude);
    }
    EXPECT_EQ(undercurl_offset(2, 0, 8), 0);
    EXPECT_EQ(undercurl_offset(2, 2, 8), 2);
    EXPECT_EQ(undercurl_offset(2, 6, 8), -2);
    EXPECT_EQ(undercurl_offset(2, 2, 10), 2);  // 1.9: the crest is not cut to 1
    EXPECT_EQ(undercurl_offset(1, 2, 0), 0);   // no cell width: not a number, 0
}

// For a line one pixel high the stroke keeps a thickness of 1, so it can still be seen, and the
// side is 0 and not negative.
TEST(CursorMetrics, ThicknessAndSide) {
    EXPECT_EQ(cursor_metrics(18).thickness, 2);
    EXPECT_EQ(cursor_metrics(30).thickness, 3);
    EXPECT_EQ(cursor_metrics(30).side, 24);
    EXPECT_EQ(cursor_metrics(1).thickness, 1);
    EXPECT_EQ(cursor_metrics(1).side, 0);
}

TEST(LinkUnderline, UnderTheHoveredAddressOnly) {
    auto term = make_term(40, 2);
    test::feed(*term, "see http://ab.cd/e x\r\nhttp://x.y\x1b[8mzz\x1b[0m q");
    const ScreenSnapshot snapshot = snapshot_visible_cells(*term);
    struct Case {
        HoveredCell cell;
        std::optional<std::pair<std::size_t, std::size_t>> span;
    } cases[] = {
        {{0, 8}, std::pair<std::size_t, std::size_t>{4, 18}},
        {{0, 1}, std::nullopt},
        {{0, 18}, std::nullopt},
        {{1, 3}, std::pair<std::size_t, std::size_t>{0, 10}},  // hidden text does not extend it
        {{1, 11}, std::nullopt},
        {{5, 0}, std::nullopt},  // outside the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(hovered_link_span(snapshot, c.cell), c.span) << c.cell.row << "," << c.cell.column;

    test::Painter painter;
    FrameLook look = painter.look(*term, true, term::CursorShape::Hidden);
    look.link = link_under(snapshot, HoveredCell{0, 8});
    EXPECT_EQ(link_under(snapshot, HoveredCell{0, 1}), std::nullopt);
    ASSERT_EQ(look.link, (LinkSpan{0, 4, 18}));
    const QImage image = painter.paint(snapshot, look);
    const QColor bg = qcolor(scheme().background);
    const int y = kMetrics.ascent + 1;
    EXPECT_EQ(image.pixelColor(4 * 8, y), qcolor(scheme().foreground));
    EXPECT_EQ(image.pixelColor(18 * 8 - 1, y), qcolor(scheme().foreground));
    EXPECT_EQ(image.pixelColor(18 * 8, y), bg);
    EXPECT_EQ(image.pixelColor(4 * 8 - 1, y), bg);
    EXPECT_EQ(image.pixelColor(4 * 8, y + 1), bg);  // one row: 16 / 12 = 1
}

// The maximum is total minus screen, and the value counts from the top while the offset counts
// from the bottom: 124 lines on a screen of 24 at offset 30 give 124 - 24 = 100 and 100 - 30 = 70.
// Fewer lines than the screen give 0 and don't wrap below it, and 2^40 lines are held to INT_MAX.
TEST(ScrollBarFigures, RangePageValueAndClamp) {
    struct Case {
        std::size_t total, screen, offset;
        ScrollBarFigures figures;
    } cases[] = {
        {24, 24, 0, {0, 24, 0}},
        {124, 24, 0, {100, 24, 100}},
        {124, 24, 30, {100, 24, 70}},
        {124, 24, 100, {100, 24, 0}},
        {10, 24, 0, {0, 24, 0}},
        {std::size_t{1} << 40, 24, 0, {INT_MAX, 24, INT_MAX}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scroll_bar_figures(c.total, c.screen, c.offset), c.figures) << c.total << "/" << c.offset;
}

// The bar takes 14 pixels: 803 - 14 = 789, and 789 / 8 gives 98 full columns. Empty or negative
// sizes still yield one cell, and huge ones stop at 0xFFFF in both directions.
TEST(PaneCellSize, ColumnsLeftOfTheScrollBar) {
    struct Case {
        int w, h;
        CellSize size;
    } cases[] = {
        {803, 402, {98, 25}},  // 789 pixels left of the bar
        {814, 402, {100, 25}},
        {0, 0, {1, 1}},
        {-5, 3, {1, 1}},
        {INT_MAX, INT_MAX, {0xFFFF, 0xFFFF}},
    };
    for (const Case& c : cases) EXPECT_EQ(pane_cell_size(c.w, c.h, kMetrics), c.size) << c.w << "x" << c.h;
}

// A watchdog for the tests that would hang if the fair lock were taken twice.
struct Watchdog {
    std::promise<void> done;
    std::thread thread;
    explicit Watchdog(int seconds) {
        // The thread waits on the future for the whole time limit. A test thread stuck on a lock
        // can't report its own failure, so the only way out is to end the process.
        thread = std::thread([f = done.get_future(), seconds]() mutable {
            if (f.wait_for(std::chrono::seconds(seconds)) == std::future_status::timeout) {
                fprintf(stderr, "watchdog: the pane hung\n");
                std::abort();
            }
        });
    }
    ~Watchdog() {
        // The promise is set before the join: in the other order the join would wait for the time
        // limit and the process would abort. Without the join, destroying a running std::thread
        // would end the program.
        done.set_value();
        thread.join();
    }
};

TEST(PaneWidget, ScrollBarFollowsTheTerminalAndIgnoresItsOwnEcho) {
    // Declared before the pane and so destroyed after it, which keeps the pane's own teardown
    // under watch as well.
    Watchdog watchdog(20);
    test::PaneFixture pane;
    pane.open_detached(20, 5);
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
    test::feed(*pane.entry.session, lines);
    // The lock is a temporary that ends with this statement. Held in a variable, it would still be
    // taken when render() needs the terminal, and the test would hang.
    pane.entry.session->terminal.lock()->scroll_display(7);
    pane.render();
    QScrollBar* bar = pane.entry.scroll_bar;
    ASSERT_NE(bar, nullptr);
    const std::size_t history = pane.entry.session->terminal.lock()->history_size();
    EXPECT_EQ(bar->maximum(), static_cast<int>(history));
    EXPECT_EQ(bar->pageStep(), 5);
    EXPECT_EQ(bar->value(), static_cast<int>(history) - 7);
    // Rendering sets the bar's value, and that change signal comes back to the pane. Taken for a
    // user's move, it could scroll the terminal away from 7.
    EXPECT_EQ(pane.entry.session->terminal.lock()->display_offset(), 7u);  // the echo changed nothing

    // Moving the bar scrolls; to the top shows the oldest line, the bottom the live screen.
    bar->setValue(0);
    // Value 0 is the top of the bar and so the largest offset, the whole history; the bar's
    // maximum is offset 0.
    EXPECT_EQ(pane.entry.session->terminal.lock()->display_offset(), history);
    EXPECT_EQ(test::screen_text(*pane.entry.session).substr(0, 6), "line 0");
    bar->setValue(bar->maximum());
    EXPECT_EQ(pane.entry.session->terminal.lock()->display_offset(), 0u);
    // The bar sits over the right edge.
    EXPECT_EQ(bar->geometry(), QRect(20 * 8, 0, kScrollBarWidth, 5 * 16));
}

// The cursor stands after "cdef", in column 4 of row 1, so the rectangle starts at (32, 16) and is
// one cell large.
TEST(PaneWidget, InputMethodRectangleFollowsTheCursor) {
    test::PaneFixture pane;
    pane.open_detached(20, 5);
    test::feed(*pane.entry.session, "ab\r\ncdef");
    pane.render();
    EXPECT_EQ(pane.entry.paint_widget->inputMethodQuery(Qt::ImCursorRectangle).toRect(), QRect(4 * 8, 16, 8, 16));
}

TEST(PaneWidget, PaintsFocusedAndUnfocusedCursor) {
    test::PaneFixture pane;
    pane.open_detached(20, 5);
    const QColor tint = blend(scheme().cursor, 110, scheme().background);
    EXPECT_TRUE(near_color(pane.render().pixelColor(4, 8), tint));
    // The focus is read from the host at painting time, so changing it between two renders is
    // enough to turn the block into an outline.
    pane.host->focused = false;
    QImage unfocused = pane.render();
    EXPECT_TRUE(near_color(unfocused.pixelColor(4, 8), qcolor(scheme().background)));
    EXPECT_TRUE(near_color(unfocused.pixelColor(0, 8), tint));
}

}  // namespace
}  // namespace brisko

namespace brisko {
namespace {

// Without a family the name falls back to "monospace"; a given name is passed on. QFont::family()
// returns the requested name and not the font found for it, so the result doesn't depend on the
// installed fonts.
TEST(BuildFont, FamilyOrMonospaceSizeAndHinting) {
    struct Case {
        std::optional<std::string> family;
        QString expected;
    } cases[] = {{std::nullopt, "monospace"}, {"", ""}, {"DejaVu Sans Mono", "DejaVu Sans Mono"}};
    for (const Case& c : cases) {
        Config config = config_default();
        config.font_family = c.family;
        config.font_size = 15;
        vexabind::FontHandle font = build_font(config);
        EXPECT_EQ(font->family(), c.expected) << c.expected.toStdString();
        EXPECT_EQ(font->pointSize(), 15);
        EXPECT_EQ(font->hintingPreference(), QFont::PreferFullHinting);
    }
}

TEST(PaneWidget, FreshPaneStateAndSeparateHandlers) {
    test::PaneFixture a;
    a.open_detached();
    test::PaneFixture b;
    b.open_detached();
    EXPECT_EQ(*a.entry.rect, PaneBounds{});
    EXPECT_EQ(a.entry.paint_widget->cursor().shape(), Qt::IBeamCursor);
    // The bar is a child of the text widget and would inherit its I-beam if it had no cursor of
    // its own.
    EXPECT_EQ(a.entry.scroll_bar->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(a.entry.scroll_bar->parentWidget(), a.entry.paint_widget.data());
    EXPECT_NE(a.entry.paint_widget->callback_id(), b.entry.paint_widget->callback_id());
    // This compares the pointers, not the bounds, which are equal in two fresh panes: sharing one
    // object would let a pane move its neighbour.
    EXPECT_NE(a.entry.rect, b.entry.rect);
    // Deleting one pane's widget releases its handlers and leaves the other working.
    std::weak_ptr<SessionShared> session = a.entry.session;
    // The test gives up its own reference first. If the session still lives after the widget is
    // deleted, something such as a handler is holding on to it.
    a.entry.session.reset();
    delete a.entry.paint_widget.data();
    EXPECT_TRUE(session.expired());
    EXPECT_FALSE(b.render().isNull());
}

}  // namespace
}  // namespace brisko

namespace brisko {
namespace {

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false passes the event on to the widget; true would swallow the paint that is
    // being counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(PaneWidget, TypingRepaintsWhenItClearsTheSelectionOrScrollsDown) {
    test::PaneFixture pane;
    pane.open_detached(20, 5);
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line\r\n";
    test::feed(*pane.entry.session, lines);
    PaintCounter counter;
    pane.entry.paint_widget->installEventFilter(&counter);
    auto settle = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        test::wait_until([&] { return std::chrono::steady_clock::now() > until; });
    };
    auto paints_after = [&](vexabind::PaintWidgetEvent event) {
        settle();
        counter.paints = 0;
        pane.send(std::move(event));
        settle();
        return counter.paints;
    };
    // What the terminal is told behind the view's back shows once painted.
    auto shown = [&] {
        pane.entry.paint_widget->update();
        settle();
    };
    const vexabind::KeyEvent letter{"a", Qt::Key_A, 0, true, false};
    // Nothing to clear or scroll: the echo, when it comes, repaints.
    EXPECT_EQ(paints_after(letter), 0);
    pane.entry.session->terminal.lock()->scroll_display(4);
    shown();
    EXPECT_GT(paints_after(letter), 0);
    EXPECT_EQ(pane.entry.session->terminal.lock()->display_offset(), 0u);
    pane.entry.session->terminal.lock()->selection_start(
        term::SelectionKind::Simple, term::Point{term::Line{0}, term::Column{0}}, term::Side::Left);
    pane.entry.session->terminal.lock()->selection_update(term::Point{term::Line{0}, term::Column{3}},
                                                          term::Side::Right);
    shown();
    EXPECT_GT(paints_after(vexabind::KeyEvent{"\x1b", Qt::Key_Escape, 0, true, false}), 0);
    EXPECT_FALSE(pane.entry.session->terminal.lock()->selection_exists());
}

}  // namespace
}  // namespace brisko

namespace brisko {
namespace {

// The pane background is laid only where no cell paints its own: what lies
// around, between and under coloured cells (a wide character's second half
// included) and past the grid must come out as if the whole pane had been
// filled first.
TEST(PaintPane, PaneBackgroundAroundColouredCellsAndPastTheGrid) {
    auto term = make_term(6, 4);
    // Row 0 all red; row 1 red, gap, blue wide character, gap; row 2 plain;
    // cursor parked on row 3.
    test::feed(*term, "\x1b[41m      \x1b[0m\r\n\x1b[41m \x1b[0m \x1b[44m\xe4\xb8\xad\x1b[0m\r\n\r\n");
    test::Painter painter;
    FrameLook look = painter.look(*term, true, term::CursorShape::Hidden);
    look.width += 13;
    look.height += 7;
    const QImage image = painter.paint(snapshot_visible_cells(*term), look);
    const QColor bg = qcolor(scheme().background);
    const QColor red = qcolor(scheme().palette[1]);
    const QColor blue = qcolor(scheme().palette[4]);
    auto at = [&](int x, int y) { return image.pixelColor(x, y); };
    EXPECT_EQ(at(0, 0), red);
    EXPECT_EQ(at(47, 15), red);
    EXPECT_EQ(at(48, 0), bg);            // right of the grid on a full row
    EXPECT_EQ(at(image.width() - 1, 0), bg);
    EXPECT_EQ(at(4, 20), red);
    EXPECT_EQ(at(12, 20), bg);           // the gap between coloured cells
    EXPECT_EQ(at(17, 16), blue);         // first half of the wide character, above its glyph
    EXPECT_EQ(at(30, 16), blue);         // its second half
    EXPECT_EQ(at(36, 20), bg);           // after it
    EXPECT_EQ(at(20, 40), bg);           // plain row
    EXPECT_EQ(at(20, image.height() - 1), bg);  // below the grid
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_NE(at(x, y), QColor(Qt::magenta)) << x << "," << y;
}

// A character beyond ASCII is cut to its cell: nothing reaches the cells
// around it.
TEST(PaintPane, CharactersBeyondAsciiStayInTheirCells) {
    // Narrow and wide characters, some wider than the 8-pixel test cell, each
    // between blank cells from column 2 on.
    struct Case {
        const char* text;
        int cells;
    } cases[] = {
        {"\xc3\xa9", 1},        // e acute
        {"\xd0\xa8", 1},        // Cyrillic Sha, wider than the cell
        {"\xe2\x80\x94", 1},    // em dash
        {"\xe2\x96\x88", 1},    // full block
        {"\xe4\xb8\xad", 2},    // CJK, two cells
        {"\xef\xbc\xad\xc3\xa9", 3},  // fullwidth M, then e acute
    };
    const QColor bg = qcolor(scheme().background);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto term = make_term(8, 3);
        test::feed(*term, std::string("\x1b[2;3H") + c.text + "\x1b[3;1H");
        Painted p = paint(*term, true, term::CursorShape::Hidden);
        const QRect cells = cell_rect(2, 1, c.cells);
        bool inked = false;
        for (int y = 0; y < p.image.height(); ++y)
            for (int x = 0; x < p.image.width(); ++x) {
                if (!cells.contains(x, y)) ASSERT_EQ(p.at(x, y), bg) << x << "," << y;
                else if (p.at(x, y) != bg) inked = true;
            }
        EXPECT_TRUE(inked);
    }
}

TEST(PaintPane, CombiningMarksAreDrawnOnTheirBase) {
    const QColor bg = qcolor(scheme().background);
    auto ink_of = [&](const std::string& text) {
        SCOPED_TRACE(text);
        auto term = make_term(8, 3);
        test::feed(*term, "\x1b[2;3H" + text + "\x1b[3;1H");
        Painted p = paint(*term, true, term::CursorShape::Hidden);
        const QRect cells = cell_rect(2, 1, 1);
        int inked = 0;
        for (int y = cells.top(); y <= cells.bottom(); ++y)
            for (int x = cells.left(); x <= cells.right(); ++x)
                if (p.at(x, y) != bg) ++inked;
        return inked;
    };
    const int plain = ink_of("e");
    // e + COMBINING ACUTE ACCENT, and a breve on a Cyrillic base.
    EXPECT_GT(ink_of("e\xcc\x81"), plain);
    EXPECT_GT(ink_of("\xd0\xb8\xcc\x86"), ink_of("\xd0\xb8") + 4);
}

}  // namespace
}  // namespace brisko
