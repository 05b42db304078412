// Repainting only the rows that changed: a sequence of partial frames must
// leave exactly the image one full frame gives, and ask for little.

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>

#include "view/paint.h"
#include "view_fixture.h"

namespace brisko {

void PrintTo(const RowSpan& span, std::ostream* out) { *out << "[" << span.first << ", " << span.last << ")"; }

namespace {

using test::kMetrics;
using test::make_term;

// The first pixel where two images differ, for the failure message.
std::string first_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return std::to_string(x) + "," + std::to_string(y);
    return "none";
}

int rows_in(const std::vector<PixelRect>& areas) {
    int rows = 0;
    for (const PixelRect& a : areas) rows += (a.height + kMetrics.line_height - 1) / kMetrics.line_height;
    return rows;
}

TEST(PartialRepaint, PartialFramesAddUpToTheFullFrame) {
    auto term = make_term(24, 8, 50);
    test::Painter painter;
    ShownFrame shown;
    QImage screen;
    std::optional<HoveredCell> hovered;
    const FrameLook size = painter.look(*term, true, term::CursorShape::Block);
    // What wake-ups asked for and no paint has painted yet.
    std::vector<RowSpan> asked;
    auto wake = [&] {
        const std::vector<RowSpan> rows =
            update_shown_frame(*term, shown, WidgetState{size.width, size.height, true, hovered});
        asked.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].empty()) continue;
            asked[i] = asked[i].empty() ? rows[i]
                                        : RowSpan{std::min(asked[i].first, rows[i].first),
                                                  std::max(asked[i].last, rows[i].last)};
        }
    };
    // A wake-up, then a paint of what it and those before it asked for onto
    // `screen`, compared with a full frame of the terminal as it is now;
    // returns how many rows were painted.
    auto frame = [&]() {
        wake();
        const std::vector<PixelRect> areas = repaint_areas(asked, shown.snapshot.columns, shown.look, kMetrics);
        if (screen.isNull()) {
            screen = QImage(size.width, size.height, QImage::Format_RGB32);
            screen.fill(Qt::magenta);
        }
        {
            QPainter p(&screen);
            paint_pane(shown.snapshot, shown.look, &p, painter.style(), areas);
        }
        shown.valid = true;
        asked.clear();
        FrameLook look = size;
        look.link = link_under(snapshot_visible_cells(*term), hovered);
        const QImage full = painter.paint(snapshot_visible_cells(*term), look, QImage::Format_RGB32);
        EXPECT_EQ(screen, full) << "first difference at " << first_difference(screen, full);
        return rows_in(areas);
    };
    auto select = [&](int line0, int col0, int line1, int col1) {
        term->selection_start(term::SelectionKind::Simple,
                              term::Point{term::Line{line0}, term::Column{std::uint32_t(col0)}}, term::Side::Left);
        term->selection_update(term::Point{term::Line{line1}, term::Column{std::uint32_t(col1)}}, term::Side::Right);
    };

    EXPECT_EQ(frame(), 8);  // the first frame is all of it
    struct Step {
        const char* what;
        std::function<void()> change;
        int rows;  // rows the step may repaint at most
    } steps[] = {
        {"nothing", [] {}, 0},
        {"typing", [&] { test::feed(*term, "$ ls"); }, 1},
        {"output and a new prompt", [&] { test::feed(*term, "\r\n\x1b[1;31mred\x1b[0m \x1b[4:3mcurl\x1b[0m\r\n$ "); }, 3},
        {"wide, combining and box characters",
         [&] { test::feed(*term, "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"); }, 1},
        {"cursor up", [&] { test::feed(*term, "\x1b[2;5H"); }, 2},
        {"erase a line", [&] { test::feed(*term, "\x1b[2K"); }, 1},
        {"a selection over two rows", [&] { select(1, 2, 2, 3); }, 2},
        {"the selection extended", [&] { select(1, 2, 3, 0); }, 2},
        {"the selection gone", [&] { term->selection_clear(); }, 3},
        {"an address to hover", [&] { test::feed(*term, "\x1b[6;1Hsee http://ex.org/x"); }, 2},
        {"hovering it", [&] { hovered = HoveredCell{5, 9}; }, 1},
        {"leaving it", [&] { hovered = HoveredCell{6, 9}; }, 1},
        {"scrolling output", [&] { test::feed(*term, "\x1b[8;1H\r\n\r\n\r\none\r\ntwo"); }, 8},
        {"the display scrolled back", [&] { term->scroll_display(3); }, 8},
        {"output while scrolled back", [&] { test::feed(*term, "more"); }, 8},
        {"a selection while scrolled back", [&] { select(-2, 0, -1, 4); }, 8},
        {"back at the bottom", [&] { term->scroll_to_bottom(); }, 8},
        {"reverse video cells", [&] { test::feed(*term, "\x1b[7m  \x1b[27m"); }, 1},
        {"several wake-ups before a paint",
         [&] {
             test::feed(*term, "\x1b[2;1Hfirst");
             wake();
             test::feed(*term, "\x1b[4;1Hsecond");
             wake();
             test::feed(*term, "\x1b[2;1HFIRST");
         },
         3},
        {"the same text written again", [&] { test::feed(*term, "\x1b[2;1HFIRST"); }, 0},
        {"a line that wraps", [&] { test::feed(*term, "\x1b[5;20Hwrapping text"); }, 3},
        {"the alternate screen", [&] { test::feed(*term, "\x1b[?1049h\x1b[3;3Hfull screen"); }, 8},
        {"a region scrolled in it", [&] { test::feed(*term, "\x1b[2;4r\x1b[4;1H\nnew\x1b[r"); }, 4},
        {"back from it", [&] { test::feed(*term, "\x1b[?1049l"); }, 8},
        {"a dotted underline", [&] { test::feed(*term, "\x1b[3;1H\x1b[4:4mdotted and \x1b[4:5mdashed\x1b[0m"); }, 2},
        {"its run broken in the middle", [&] { test::feed(*term, "\x1b[3;4H\x1b[4:3mt\x1b[0m"); }, 2},
        {"and joined again", [&] { test::feed(*term, "\x1b[3;4H\x1b[4:4mt\x1b[0m"); }, 2},
        {"italic and bold letters", [&] { test::feed(*term, "\x1b[6;1H\x1b[1;3mWMWMfjfj\x1b[0m"); }, 2},
        {"one of them changed", [&] { test::feed(*term, "\x1b[6;4Hi"); }, 1},
        {"a wide character over narrow ones", [&] { test::feed(*term, "\x1b[6;2H\xe4\xb8\xad"); }, 1},
        {"the cursor on its second half", [&] { test::feed(*term, "\x1b[6;3H"); }, 1},
        {"and off it", [&] { test::feed(*term, "\x1b[6;9H"); }, 1},
        {"narrow ones over it", [&] { test::feed(*term, "\x1b[6;3Hxy"); }, 1},
        {"a resize", [&] { term->resize(20, 8); }, 8},
        {"a reset", [&] { test::feed(*term, "\x1b" "c"); }, 8},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_LE(frame(), step.rows);
    }
}

// A row the terminal reports changed counts as changed when its cells or
// their out-of-line data look different; the data is compared by value, as
// an id may be given to other data once its cells are gone.
TEST(PartialRepaint, ExtraDataOfTheSameIdIsCompared) {
    auto term = make_term(10, 2);
    const char* kText = "\x1b[H\x1b[4;58;2;255;0;0mab\x1b[0m";
    test::feed(*term, kText);
    WidgetState widget{80, 32, true, std::nullopt};
    ShownFrame shown;
    update_shown_frame(*term, shown, widget);
    shown.valid = true;
    ASSERT_FALSE(shown.snapshot.extras[0].empty());
    const std::vector<RowSpan> none(2);
    EXPECT_EQ(update_shown_frame(*term, shown, widget), none);
    // The same cells written again, where the frame holds other data under
    // their id: the cell (one either side, and the underline's run after it).
    auto other = std::make_shared<term::CellExtra>(*shown.snapshot.extras[0][0].second);
    other->underline_color = term::Color::rgb(0, 0, 255);
    shown.snapshot.extras[0][0].second = other;
    test::feed(*term, kText);
    EXPECT_EQ(update_shown_frame(*term, shown, widget), (std::vector<RowSpan>{{0, 3}, {}}));
    EXPECT_EQ(shown.snapshot.extras[0][0].second->underline_color, term::Color::rgb(255, 0, 0));
    // A copy with the same content is no change.
    shown.snapshot.extras[0][0].second = std::make_shared<term::CellExtra>(*shown.snapshot.extras[0][0].second);
    test::feed(*term, kText);
    EXPECT_EQ(update_shown_frame(*term, shown, widget), none);
    // Size, offset and widget changes repaint everything.
    widget.width += 1;
    const std::vector<RowSpan> all(2, RowSpan{0, 10});
    EXPECT_EQ(update_shown_frame(*term, shown, widget), all);
    ShownFrame unpainted;
    EXPECT_EQ(update_shown_frame(*term, unpainted, widget), all);
}

// What a change asks to paint: the cells that changed and as far as they
// can show, the cursor's cells, whole rows for the selection and the link.
TEST(PartialRepaint, ChangesAskForTheCellsTheyCanShowIn) {
    struct Case {
        const char* name;
        const char* setup;
        const char* change;
        std::vector<RowSpan> expected;
    } cases[] = {
        {"nothing", "", "", {{}, {}, {}}},
        {"a letter typed: it and the cursor", "\x1b[2;5H", "x", {{}, {2, 8}, {}}},
        {"the cursor moved", "\x1b[2;5H", "\x1b[3;10H", {{}, {2, 7}, {7, 12}}},
        {"a letter at the last column", "\x1b[1;20H", "x", {{18, 20}, {}, {}}},
        {"a wide character", "\x1b[2;5H", "\xe4\xb8\xad", {{}, {2, 9}, {}}},
        {"in an underlined run", "\x1b[1;1H\x1b[4mabcdefghij\x1b[0m\x1b[3;1H", "\x1b[1;3Hx\x1b[3;1H",
         {{1, 11}, {}, {}}},
        {"a mark on a letter", "\x1b[2;5Hx", "\xcc\x81", {{}, {3, 6}, {}}},
        {"a selection", "", "", {{0, 20}, {0, 20}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto term = make_term(20, 3);
        test::feed(*term, c.setup);
        const WidgetState widget{170, 48, true, std::nullopt};
        ShownFrame shown;
        update_shown_frame(*term, shown, widget);
        shown.valid = true;
        test::feed(*term, c.change);
        if (std::string_view(c.name) == "a selection") {
            term->selection_start(term::SelectionKind::Simple, term::Point{term::Line{0}, term::Column{4}},
                                  term::Side::Left);
            term->selection_update(term::Point{term::Line{1}, term::Column{2}}, term::Side::Right);
        }
        EXPECT_EQ(update_shown_frame(*term, shown, widget), c.expected);
    }
    const FrameLook look{170, 48, true, term::CursorShape::Block, std::nullopt};
    // A whole grid takes the margins; a part of a row only its cells, and
    // the right margin when it reaches the last column.
    EXPECT_EQ(repaint_areas(std::vector<RowSpan>(3, RowSpan{0, 20}), 20, look, kMetrics),
              (std::vector<PixelRect>{{0, 0, 170, 48}}));
    EXPECT_EQ(repaint_areas({{}, {0, 20}, {0, 20}}, 20, look, kMetrics), (std::vector<PixelRect>{{0, 16, 170, 32}}));
    EXPECT_EQ(repaint_areas({{2, 5}, {2, 5}, {18, 20}}, 20, look, kMetrics),
              (std::vector<PixelRect>{{16, 0, 24, 32}, {144, 32, 26, 16}}));
}

// Painting some areas touches nothing outside them.
TEST(PartialRepaint, AreasBoundWhatIsPainted) {
    auto term = make_term(10, 4);
    test::feed(*term, "\x1b[41mred row\r\n\x1b[4mline\x1b[0m \xe2\x94\x80\xe2\x94\x80 \xe4\xb8\xad");
    test::Painter painter;
    const FrameLook look{93, 70, true, term::CursorShape::Block, LinkSpan{1, 0, 3}};
    const ScreenSnapshot snapshot = snapshot_visible_cells(*term);
    const PixelRect areas[] = {{3, 5, 17, 20}, {41, 30, 30, 3}, {60, 60, 40, 40}};
    // Written in place, and drawn through a painter that clips on its own.
    for (bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "painter" : "in place");
        auto paint = [&](std::span<const PixelRect> only) {
            QImage image(look.width, look.height, QImage::Format_ARGB32);
            image.fill(Qt::magenta);
            QPainter p(&image);
            if (clipped) p.setClipRect(image.rect());
            paint_pane(snapshot, look, &p, painter.style(), only);
            return image;
        };
        const QImage image = paint(areas);
        const QImage full = paint({});
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const bool inside = std::any_of(std::begin(areas), std::end(areas), [&](const PixelRect& a) {
                    return x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
                });
                ASSERT_EQ(image.pixel(x, y), inside ? full.pixel(x, y) : QColor(Qt::magenta).rgba()) << x << "," << y;
            }
    }
}

// Records the area of every paint a widget receives.
class PaintAreas : public QObject {
public:
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// The real widget, its shell and Qt's own repaint areas: what the window
// shows after a run of small repaints is the full frame.
TEST(PartialRepaint, WidgetShowsTheFullFrameAfterSmallRepaints) {
    test::PaneFixture pane;
    pane.open_shell(40, 10);
    QWidget* widget = pane.entry.paint_widget;
    auto screen_text = [&] { return test::screen_text(*pane.entry.session); };
    auto shows_twice = [&](const std::string& word) {
        const std::string text = screen_text();
        const auto first = text.find(word);
        return first != std::string::npos && text.find(word, first + 1) != std::string::npos;
    };
    ASSERT_TRUE(test::wait_until([&] { return screen_text().find('$') != std::string::npos ||
                                              screen_text().find('#') != std::string::npos; }));
    auto settle = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
        test::wait_until([&] { return std::chrono::steady_clock::now() > until; });
    };
    settle();
    PaintAreas areas;
    widget->installEventFilter(&areas);
    struct Uninstall {
        QWidget* widget;
        PaintAreas* filter;
        ~Uninstall() { widget->removeEventFilter(filter); }
    } uninstall{widget, &areas};
    auto type = [&](const std::string& text) {
        for (char c : text) {
            const int key = c == '\r' ? Qt::Key_Return : Qt::Key_A;
            pane.send(vexabind::KeyEvent{std::string(1, c), key, 0, true, false});
        }
    };
    // What the window holds over the widget, against a full frame of now,
    // once the paints that are due have run.
    auto shown_image = [&] {
        const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
        return widget->window()
            ->windowHandle()
            ->screen()
            ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    auto full_image = [&] { return pane.render().convertToFormat(QImage::Format_RGB32); };
    auto expect_full_frame = [&](const char* when) {
        settle();
        test::wait_until([&] { return shown_image() == full_image(); }, std::chrono::seconds(2));
        const QImage shown = shown_image();
        const QImage full = full_image();
        EXPECT_EQ(shown, full) << when << ": first difference at " << first_difference(shown, full);
    };

    type("echo hello\r");
    ASSERT_TRUE(test::wait_until([&] { return shows_twice("hello"); }));
    settle();
    // The echo and the output repainted their rows, never the whole widget.
    ASSERT_FALSE(areas.regions.empty());
    for (const QRegion& r : areas.regions) EXPECT_LE(r.boundingRect().height(), 3 * kMetrics.line_height);
    expect_full_frame("after typing");

    // A selection dragged with the mouse.
    using Kind = vexabind::MouseEventKind;
    pane.send(vexabind::MouseEvent{Kind::Press, 1, 4, 3, 0});
    pane.send(vexabind::MouseEvent{Kind::Move, 1, 60, 20, 0});
    expect_full_frame("selecting");
    pane.send(vexabind::MouseEvent{Kind::Release, 1, 60, 20, 0});

    // The display scrolled back and forth by the wheel, with output between.
    type("for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo line $i; done\r");
    ASSERT_TRUE(test::wait_until([&] { return screen_text().find("line 12") != std::string::npos; }));
    pane.send(vexabind::WheelEvent{120, 10, 10, 0});
    expect_full_frame("scrolled back");
    pane.send(vexabind::WheelEvent{-120, 10, 10, 0});
    type("echo done\r");
    ASSERT_TRUE(test::wait_until([&] { return shows_twice("done"); }));
    expect_full_frame("back at the bottom");
}

}  // namespace
}  // namespace brisko
