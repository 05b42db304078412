// The pointer road of a pane: selection by press, drag and counted clicks
// and its text on the clipboard, Ctrl+click on an address, the context menu,
// divider drags, the hovered address underlined, Control changing the
// pointer shape, wheel scrolling, and a program's mouse mode taking every
// press as report bytes.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <array>

#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>
#include <unistd.h>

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
    // A move with Ctrl held shows the hand too, and only over the address.
    pane.send(mouse(Kind::Move, 0, 12, 1, kCtrl));
    EXPECT_EQ(pane.entry.paint_widget->cursor().shape(), Qt::PointingHandCursor);
    pane.send(mouse(Kind::Move, 0, 1, 1, kCtrl));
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
    // A touchpad's small pieces add up across events: four of 30 are a notch.
    for (int i = 0; i < 4; ++i) pane.send(vexabind::WheelEvent{30, 10, 10, 0});
    EXPECT_EQ(pane.entry.session->terminal.lock()->display_offset(), 3u);
    pane.send(vexabind::WheelEvent{0, 10, 10, 0});
    EXPECT_EQ(pane.entry.session->terminal.lock()->display_offset(), 3u);
    pane.send(vexabind::WheelEvent{-120, 10, 10, 0});
    // An absurd delta scrolls to the end of the history and no further.
    pane.send(vexabind::WheelEvent{std::numeric_limits<std::int32_t>::max(), 10, 10, 0});
    {
        auto term = pane.entry.session->terminal.lock();
        EXPECT_EQ(term->display_offset(), term->history_size());
        EXPECT_GT(term->display_offset(), 3u);
    }
    pane.send(vexabind::WheelEvent{std::numeric_limits<std::int32_t>::min(), 10, 10, 0});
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

// Each kind of selection made by the pointer, and what copy_selection then
// puts on the clipboard; the default Ctrl+Shift+C runs the same copy.
TEST(PaneMouse, CountedClicksSelectCharactersWordsAndLinesForTheClipboard) {
    struct Step {
        Kind kind;
        int column, row;
        bool drag = false;  // a move with the left button held, to the right half
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<std::string> copied;  // none: no selection, clipboard untouched
    };
    using K = Kind;
    const Case cases[] = {
        {"characters by a drag", {{K::Press, 6, 0}, {K::Move, 8, 0, true}, {K::Release, 8, 0}}, "bra"},
        {"characters across lines",
         {{K::Press, 12, 0}, {K::Move, 2, 1, true}, {K::Release, 2, 1}},
         "world\nsee"},
        {"a drag back to the left", {{K::Press, 11, 0}, {K::Move, 6, 0}, {K::Release, 6, 0}}, "brave"},
        {"a word by a double click",
         {{K::Press, 8, 0}, {K::Release, 8, 0}, {K::DoubleClick, 8, 0}, {K::Release, 8, 0}},
         "brave"},
        {"a word extended by a drag",
         {{K::Press, 1, 0}, {K::Release, 1, 0}, {K::DoubleClick, 1, 0}, {K::Move, 8, 0, true},
          {K::Release, 8, 0}},
         "hello brave"},
        {"the line by a triple click",
         {{K::Press, 8, 0}, {K::Release, 8, 0}, {K::DoubleClick, 8, 0}, {K::Release, 8, 0},
          {K::Press, 8, 0}, {K::Release, 8, 0}},
         "hello brave world"},
        {"the third click on another cell is one character",
         {{K::Press, 8, 0}, {K::Release, 8, 0}, {K::DoubleClick, 8, 0}, {K::Release, 8, 0},
          {K::Press, 9, 0}, {K::Move, 9, 0, true}, {K::Release, 9, 0}},
         "v"},
        {"a fourth click starts over and leaves nothing",
         {{K::Press, 8, 0}, {K::Release, 8, 0}, {K::DoubleClick, 8, 0}, {K::Release, 8, 0},
          {K::Press, 8, 0}, {K::Release, 8, 0}, {K::Press, 8, 0}, {K::Release, 8, 0}},
         std::nullopt},
        {"a click leaves nothing", {{K::Press, 3, 1}, {K::Release, 3, 1}}, std::nullopt},
        {"a middle click neither selects nor pastes",
         {{K::Press, 3, 1}, {K::Release, 3, 1}}, std::nullopt},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const Case& c : cases) {
        MousePane pane;
        const bool middle = std::string_view(c.name).find("middle") != std::string_view::npos;
        for (const Step& step : c.steps) {
            if (step.drag) {
                pane.send(drag_to(step.column, step.row));
            } else {
                const int button = step.kind == K::Move ? 1 : middle ? 4 : 1;
                pane.send(mouse(step.kind, button, step.column, step.row));
            }
        }
        clipboard->setText("before");
        copy_selection(*pane.entry.session);
        EXPECT_EQ(clipboard->text().toStdString(), c.copied.value_or("before")) << c.name;
        EXPECT_EQ(pane.entry.session->terminal.lock()->selection_exists(), c.copied.has_value()) << c.name;
        if (c.copied) {
            clipboard->setText("before");
            pane.send(vexabind::KeyEvent{"\x03", Qt::Key_C, kCtrl | Qt::ShiftModifier, true, false});
            EXPECT_EQ(clipboard->text().toStdString(), *c.copied) << c.name << " (key)";
        }
    }
}

// A selection started while the view is scrolled back names the text under
// the pointer, and keeps naming it as the view moves.
TEST(PaneMouse, SelectionInTheScrollbackFollowsTheText) {
    MousePane pane;
    std::string lines;
    for (int i = 0; i < 12; ++i) lines += "\r\nrow" + std::to_string(i);
    test::feed(*pane.entry.session, lines);
    pane.entry.session->terminal.lock()->scroll_display(4);
    const std::string top = test::screen_text(*pane.entry.session).substr(0, 4);
    ASSERT_EQ(top, "row3");
    pane.send(mouse(Kind::Press, 1, 0, 0));
    pane.send(drag_to(3, 0));
    pane.send(mouse(Kind::Release, 1, 3, 0));
    EXPECT_EQ(selection(pane), top);
    pane.entry.session->terminal.lock()->scroll_to_bottom();
    EXPECT_EQ(selection(pane), top);
}

// Reports the pane's host a divider under every press at x < 4 (container
// coordinates) and records the drag, which a move without the left button
// ends.
struct DividerHost : test::RecordingHost {
    std::optional<std::uint64_t> divider_press(std::uint64_t, QPointer<vexabind::VexaPaintWidget>, int x,
                                               int) override {
        ++presses;
        return x < 4 ? std::optional<std::uint64_t>(77) : std::nullopt;
    }
    bool divider_drag(std::uint64_t, std::uint64_t split, int button, int x, int y) override {
        drags.push_back({static_cast<int>(split), x, y});
        return button == 1;
    }
    std::optional<int> divider_shape_at(std::uint64_t, int x, int) override {
        return x < 4 ? std::optional<int>(6) : std::nullopt;
    }
    int presses = 0;
    std::vector<std::array<int, 3>> drags;
};

TEST(PaneMouse, APressOnADividerDragsItAndLeavesTheSelection) {
    PaneFixture pane;
    auto host = std::make_shared<DividerHost>();
    pane.host = host;
    pane.open_detached(40, 5);
    test::feed(*pane.entry.session, "hello brave world");
    pane.send(mouse(Kind::Press, 1, 6, 0));
    pane.send(drag_to(10, 0));
    pane.send(mouse(Kind::Release, 1, 10, 0));
    ASSERT_EQ(selection(pane), "brave");

    // The pane lies at x = 0 of its container: a press at pixel 1 is on the divider.
    pane.send(vexabind::MouseEvent{Kind::Press, 1, 1, 8, 0});
    pane.send(vexabind::MouseEvent{Kind::Move, 1, 30, 9, 0});
    pane.send(vexabind::MouseEvent{Kind::Release, 1, 30, 9, 0});
    EXPECT_EQ(host->drags, (std::vector<std::array<int, 3>>{{77, 30, 9}}));
    EXPECT_EQ(selection(pane), "brave");

    // After the release, moves select or hover again; over the divider the
    // pointer takes the resize shape, away from it the I-beam.
    pane.send(vexabind::MouseEvent{Kind::Move, 0, 2, 8, 0});
    EXPECT_EQ(pane.entry.paint_widget->cursor().shape(), Qt::SizeHorCursor);
    pane.send(vexabind::MouseEvent{Kind::Move, 0, 40, 8, 0});
    EXPECT_EQ(pane.entry.paint_widget->cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(host->drags.size(), 1u);

    // The release went to a popup: the host ends the drag on the bare move,
    // and later moves select again instead of dragging.
    host->drags.clear();
    pane.send(vexabind::MouseEvent{Kind::Press, 1, 1, 8, 0});
    pane.send(vexabind::MouseEvent{Kind::Move, 0, 30, 9, 0});
    pane.send(vexabind::MouseEvent{Kind::Move, 0, 34, 9, 0});
    EXPECT_EQ(host->drags, (std::vector<std::array<int, 3>>{{77, 30, 9}}));
    pane.send(mouse(Kind::Press, 1, 1, 0));
    pane.send(drag_to(4, 0));
    pane.send(mouse(Kind::Release, 1, 4, 0));
    EXPECT_EQ(selection(pane), "ello");
    EXPECT_EQ(host->drags.size(), 1u);
}

// A pane whose shell has become `cat > file` in raw mode: every byte the
// pane sends lands in the file as it was sent.
struct ReportSink : PaneFixture {
    std::string path;
    std::size_t taken = 0;
    ReportSink() {
        path = (std::filesystem::temp_directory_path() / ("brisko-reports-" + std::to_string(::getpid())))
                   .string();
        open_shell(40, 10);
        send(vexabind::KeyEvent{"stty raw -echo; echo re''ady; exec cat > " + path + "\r", 0, 0, true, false});
        if (!test::wait_until([&] { return test::screen_text(*entry.session).find("ready") != std::string::npos; }))
            ADD_FAILURE() << test::screen_text(*entry.session);
        test::wait_until([&] { return std::filesystem::exists(path); });
        // Clean screen with an address on row 2 for the Ctrl+click.
        test::feed(*entry.session, "\x1b[2J\x1b[Hone two\r\n\r\nat http://ex.am/x now");
    }
    ~ReportSink() { std::filesystem::remove(path); }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // What arrived since the last call, up to an end marker typed after it
    // ("~" is in no report these tests make).
    std::string take() {
        send(vexabind::KeyEvent{"~", 0, 0, true, false});
        test::wait_until([&] {
            const std::string all = read(path);
            return all.size() > taken && all.back() == '~';
        });
        std::string all = read(path);
        if (all.size() <= taken || all.back() != '~') return "(incomplete) " + all.substr(std::min(taken, all.size()));
        std::string got = all.substr(taken, all.size() - taken - 1);
        taken = all.size();
        return got;
    }
};

std::string readable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) out += "\\e";
        else if (c < 0x20 || c >= 0x7f) out += "<" + std::to_string(c) + ">";
        else out += static_cast<char>(c);
    }
    return out;
}

TEST(PaneMouse, WhileTheProgramAsksForTheMouseEveryPressIsReportedAndNothingElseHappens) {
    ReportSink sink;
    std::vector<vexabind::PaintWidgetEvent> all_kinds = {
        mouse(Kind::Press, 1, 0, 0),                 // would select
        drag_to(3, 0),
        mouse(Kind::Release, 1, 3, 0),
        mouse(Kind::Press, 1, 5, 2, kCtrl),          // Ctrl on the address: would open it
        mouse(Kind::Release, 1, 5, 2, kCtrl),
        mouse(Kind::Press, 2, 1, 1),                 // would open the menu
        mouse(Kind::Release, 2, 1, 1),
        mouse(Kind::DoubleClick, 1, 1, 0),           // would select a word
        mouse(Kind::Press, 4, 2, 0, Qt::ShiftModifier),  // Shift does not bypass reporting
        mouse(Kind::Move, 0, 6, 1),                  // a move with no button
        vexabind::WheelEvent{-120, 2 * 8, 16 + 8, 0},
        vexabind::WheelEvent{0, 0, 0, 0},            // sideways: nothing at all
    };
    struct Case {
        const char* name;
        const char* modes;
        std::string expected;
    };
    auto n = [](int b, int x, int y) {
        return std::string("\x1b[M") + char(b) + char(x) + char(y);
    };
    const Case cases[] = {
        {"click, SGR", "\x1b[?1000h\x1b[?1006h",
         "\x1b[<0;1;1M\x1b[<0;4;1m\x1b[<16;6;3M\x1b[<16;6;3m\x1b[<2;2;2M\x1b[<2;2;2m\x1b[<0;2;1M"
         "\x1b[<5;3;1M\x1b[<65;3;2M"},
        {"drag, normal", "\x1b[?1006l\x1b[?1000l\x1b[?1002h",
         n(32, 33, 33) + n(64, 36, 33) + n(35, 36, 33) + n(48, 38, 35) + n(35, 38, 35) + n(34, 34, 34) +
             n(35, 34, 34) + n(32, 34, 33) + n(37, 35, 33) + n(97, 35, 34)},
        {"motion, SGR", "\x1b[?1002l\x1b[?1003h\x1b[?1006h",
         "\x1b[<0;1;1M\x1b[<32;4;1M\x1b[<0;4;1m\x1b[<16;6;3M\x1b[<16;6;3m\x1b[<2;2;2M\x1b[<2;2;2m"
         "\x1b[<0;2;1M\x1b[<5;3;1M\x1b[<35;7;2M\x1b[<65;3;2M"},
    };
    for (const Case& c : cases) {
        test::feed(*sink.entry.session, c.modes);
        for (const auto& event : all_kinds) sink.send(event);
        // Before take(): its typed marker would clear a selection.
        EXPECT_FALSE(sink.entry.session->terminal.lock()->selection_exists()) << c.name;
        EXPECT_EQ(sink.host->context_menus, 0) << c.name;
        EXPECT_TRUE(sink.host->urls.empty()) << c.name;
        EXPECT_EQ(readable(sink.take()), readable(c.expected)) << c.name;
    }

    // Reporting off again: the same right press opens the menu, and the
    // pane's own handling is back.
    test::feed(*sink.entry.session, "\x1b[?1003l\x1b[?1006l");
    sink.send(mouse(Kind::Press, 2, 1, 1));
    sink.send(mouse(Kind::Press, 1, 5, 2, kCtrl));
    EXPECT_EQ(sink.host->context_menus, 1);
    EXPECT_EQ(sink.host->urls, std::vector<std::string>{"http://ex.am/x"});
    EXPECT_EQ(readable(sink.take()), "");
}

// A device reporting a delta of 2^31 would build hundreds of megabytes of
// reports; the program gets a bounded number, and the pane goes on.
TEST(PaneMouse, AnAbsurdWheelDeltaSendsABoundedNumberOfReports) {
    ReportSink sink;
    test::feed(*sink.entry.session, "\x1b[?1000h\x1b[?1006h");
    sink.send(vexabind::WheelEvent{std::numeric_limits<std::int32_t>::max(), 0, 0, 0});
    sink.send(vexabind::WheelEvent{std::numeric_limits<std::int32_t>::min(), 0, 0, 0});
    std::string expected;
    for (std::int64_t i = 0; i < kMaxWheelReports; ++i) expected += "\x1b[<64;1;1M";
    for (std::int64_t i = 0; i < kMaxWheelReports; ++i) expected += "\x1b[<65;1;1M";
    EXPECT_EQ(readable(sink.take()), readable(expected));
    sink.send(vexabind::WheelEvent{120, 0, 0, 0});
    EXPECT_EQ(readable(sink.take()), readable("\x1b[<64;1;1M"));
}

}  // namespace
}  // namespace brisko
