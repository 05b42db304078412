// The pointer road of a pane without a shell: selection by press, drag and
// double click, Ctrl+click on an address, the context menu, the hovered
// address underlined, Control changing the pointer shape, wheel scrolling,
// and a program's mouse mode taking the presses.

#include <gtest/gtest.h>

#include "view_fixture.h"

namespace brisko {
namespace {

using Kind = vexabind::MouseEventKind;
using test::PaneFixture;

constexpr std::uint32_t kCtrl = Qt::ControlModifier;

vexabind::MouseEvent mouse(Kind kind, int button, int column, int row, std::uint32_t mods = 0) {
    // The middle of the cell.
    return vexabind::MouseEvent{kind, button, column * 8 + 2, row * 16 + 8, mods};
}

// The right half of the cell, so that a drag there takes the cell in.
vexabind::MouseEvent drag_to(int column, int row) {
    return vexabind::MouseEvent{Kind::Move, 1, column * 8 + 6, row * 16 + 8, 0};
}

std::optional<std::string> selection(PaneFixture& pane) {
    return pane.entry.session->terminal.lock()->selection_text();
}

struct MousePane : PaneFixture {
    MousePane() {
        open_detached(40, 5);
        test::feed(*entry.session, "hello brave world\r\nsee http://ex.am/ple now");
    }
};

TEST(PaneMouse, PressDragReleaseSelects) {
    MousePane pane;
    pane.send(mouse(Kind::Press, 1, 6, 0));
    pane.send(drag_to(10, 0));
    pane.send(mouse(Kind::Release, 1, 10, 0));
    EXPECT_EQ(selection(pane), "brave");

    // A click without a drag leaves no selection behind.
    pane.send(mouse(Kind::Press, 1, 2, 0));
    pane.send(mouse(Kind::Release, 1, 2, 0));
    EXPECT_FALSE(pane.entry.session->terminal.lock()->selection_exists());

    // A double click selects the word.
    pane.send(mouse(Kind::Press, 1, 13, 0));
    pane.send(mouse(Kind::Release, 1, 13, 0));
    pane.send(mouse(Kind::DoubleClick, 1, 13, 0));
    pane.send(mouse(Kind::Release, 1, 13, 0));
    EXPECT_EQ(selection(pane), "world");
}

TEST(PaneMouse, CtrlClickOpensTheAddressAndKeepsTheSelection) {
    MousePane pane;
    pane.send(mouse(Kind::Press, 1, 0, 0));
    pane.send(drag_to(4, 0));
    pane.send(mouse(Kind::Release, 1, 4, 0));
    pane.send(mouse(Kind::Press, 1, 10, 1, kCtrl));
    EXPECT_EQ(pane.host->urls, std::vector<std::string>{"http://ex.am/ple"});
    EXPECT_EQ(selection(pane), "hello");
    pane.send(mouse(Kind::Press, 2, 0, 0));
    EXPECT_EQ(pane.host->context_menus, 1);
    EXPECT_EQ(selection(pane), "hello");
}

TEST(PaneMouse, HoverUnderlinesTheAddressAndControlShowsTheHand) {
    MousePane pane;
    const int y = 16 + test::kMetrics.ascent + 1;
    const QColor underline = test::qcolor(dark_default_scheme.foreground);
    EXPECT_NE(pane.render().pixelColor(4 * 8, y), underline);
    pane.send(mouse(Kind::Move, 0, 10, 1));
    QImage image = pane.render();
    EXPECT_EQ(image.pixelColor(4 * 8, y), underline);
    EXPECT_EQ(image.pixelColor(20 * 8 - 1, y), underline);
    EXPECT_NE(image.pixelColor(20 * 8 + 1, y), underline);
    EXPECT_EQ(pane.entry.paint_widget->cursor().shape(), Qt::IBeamCursor);

    pane.send(vexabind::KeyEvent{"", Qt::Key_Control, kCtrl, true, false});
    EXPECT_EQ(pane.entry.paint_widget->cursor().shape(), Qt::PointingHandCursor);
    pane.send(vexabind::KeyEvent{"", Qt::Key_Control, 0, false, false});
    EXPECT_EQ(pane.entry.paint_widget->cursor().shape(), Qt::IBeamCursor);
}

TEST(PaneMouse, WheelScrollsTheHistoryUnlessTheProgramTakesTheMouse) {
    MousePane pane;
    std::string lines;
    for (int i = 0; i < 20; ++i) lines += "\r\nline";
    test::feed(*pane.entry.session, lines);
    pane.send(vexabind::WheelEvent{120, 10, 10, 0});
    EXPECT_EQ(pane.entry.session->terminal.lock()->display_offset(), 3u);
    pane.send(vexabind::WheelEvent{-240, 10, 10, 0});
    EXPECT_EQ(pane.entry.session->terminal.lock()->display_offset(), 0u);

    test::feed(*pane.entry.session, "\x1b[?1000h");
    pane.send(vexabind::WheelEvent{120, 10, 10, 0});
    EXPECT_EQ(pane.entry.session->terminal.lock()->display_offset(), 0u);
    pane.send(mouse(Kind::Press, 1, 0, 0));
    pane.send(drag_to(4, 0));
    pane.send(mouse(Kind::Release, 1, 4, 0));
    pane.send(mouse(Kind::Press, 2, 0, 0));
    EXPECT_FALSE(pane.entry.session->terminal.lock()->selection_exists());
    EXPECT_EQ(pane.host->context_menus, 0);
}

}  // namespace
}  // namespace brisko
