/*
 * Pins down the mouse logic with tables of rows: which events are reported, in which bytes, and
 * how pixels, wheel deltas and clicks turn into grid positions, scroll lines and selection kinds.
 * The early tests take the steps of a report one by one, from event to code to bytes, and
 * FromPixelsToBytes then checks the whole way through mouse_report_bytes. The wheel and click
 * tests carry state from call to call in a WheelAccumulator or a ClickRecord, so the order of the
 * steps within a row matters there, and a new row starts with a new object. Byte strings are
 * compared in the form show() gives them, and a failing check prints the name of its row.
 */
#include "view/mouse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brisko {
namespace {

using namespace std::chrono_literals;

// Report bytes made readable: ESC as \e, bytes outside printable ASCII as
// their decimal value in angle brackets.
std::string show(const std::optional<std::string>& bytes) {
    // No report prints without quotes and an empty report as a pair of quotes, so comparing shown
    // strings still tells nullopt from an empty string.
    if (!bytes) return "(none)";
    std::string out = "\"";
    // unsigned char keeps the bytes from 128 up positive. Read as a signed char, 255 would be -1,
    // pass the test for c < 0x20 and print as <-1>.
    for (unsigned char c : *bytes) {
        // ESC is itself below 0x20, so it has to be tested before the range below, or it would
        // print as <27>.
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c >= 0x7f) {
            // to_string gets the byte as an integer and writes its number, not the character.
            // normal_report(32, 255, 33) shows as \e[M, a space, <255> and an exclamation mark.
            out += "<" + std::to_string(c) + ">";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Takes the three bytes as they are sent, with all offsets already added, so that the tables spell
// out final values. Button code 0 in column 0, row 0 is 32, 33, 33: 0 + 32 for the button and 0 +
// 1 + 32 for each coordinate.
std::string normal_report(int b, int x, int y) {
    return std::string("\x1b[M") + static_cast<char>(b) + static_cast<char>(x) + static_cast<char>(y);
}

using Kind = vexabind::MouseEventKind;

// The modifier flags as plain integers, so that a combination such as C | S | A stays a
// std::uint32_t and fits the modifiers column of the tables.
constexpr std::uint32_t S = Qt::ShiftModifier;
constexpr std::uint32_t C = Qt::ControlModifier;
constexpr std::uint32_t A = Qt::AltModifier;

TEST(MouseReport, Encodings) {
    struct Row {
        const char* name;
        bool sgr;
        // column and row count from 0 while the reports count from 1, so column 299 and row 999
        // come out as 300;1000.
        int code, column, row;
        bool pressed;
        std::string bytes;
    };
    // The normal form has one byte for each value. A coordinate gets 33 added, so 222 gives 255
    // and larger ones stay at 255; the button code gets 32, and 240 + 32 = 272 is capped the same
    // way. SGR writes decimal text and keeps large coordinates whole. On release the normal form
    // sends 3 + 32 = 35 whatever the code was, losing button and modifiers, while SGR keeps code
    // 18 and ends in m instead of M.
    const Row rows[] = {
        {"SGR press at the origin", true, 0, 0, 0, true, "\x1b[<0;1;1M"},
        {"SGR release at the origin", true, 0, 0, 0, false, "\x1b[<0;1;1m"},
        {"SGR release keeps the button", true, 18, 4, 2, false, "\x1b[<18;5;3m"},
        {"SGR Ctrl press", true, 16, 0, 0, true, "\x1b[<16;1;1M"},
        {"SGR far coordinates", true, 0, 299, 999, true, "\x1b[<0;300;1000M"},
        {"SGR wheel down", true, 65, 9, 19, true, "\x1b[<65;10;20M"},
        {"normal press at the origin", false, 0, 0, 0, true, normal_report(32, 33, 33)},
        {"normal release is button 3", false, 0, 0, 0, false, normal_report(35, 33, 33)},
        {"normal release drops modifiers", false, 16 + 2, 5, 6, false, normal_report(35, 38, 39)},
        {"normal right press", false, 2, 1, 1, true, normal_report(34, 34, 34)},
        {"normal column 222 is the last exact one", false, 0, 222, 0, true, normal_report(32, 255, 33)},
        {"normal column 223 is capped", false, 0, 223, 0, true, normal_report(32, 255, 33)},
        {"normal column 300 is capped", false, 0, 300, 0, true, normal_report(32, 255, 33)},
        {"normal row 500 is capped", false, 0, 0, 500, true, normal_report(32, 33, 255)},
        {"normal motion code", false, 35, 2, 3, true, normal_report(67, 35, 36)},
        {"normal wheel up", false, 64, 0, 0, true, normal_report(96, 33, 33)},
        {"normal code past a byte is capped", false, 240, 0, 0, true, normal_report(255, 33, 33)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(show(encode_mouse_report(row.sgr, row.code, row.column, row.row, row.pressed)),
                  show(row.bytes))
            << row.name;
    }
}

TEST(MouseReport, ButtonCodesWithModifiers) {
    struct Row {
        const char* name;
        // The button value as the event carries it, which differs from the 0, 1 or 2 that goes
        // into the code.
        int button;
        std::uint32_t modifiers;
        int code;
    };
    // The low two bits of the code hold the button, with 3 for anything but left, middle or right;
    // Shift adds 4, Alt 8 and Ctrl 16. Ctrl+Shift+Alt+right is therefore 2 + 4 + 8 + 16 = 30. The
    // back button and the value 3 match none of the three buttons and give 3.
    const Row rows[] = {
        {"left", kLeftButton, 0, 0},
        {"middle", kMiddleButton, 0, 1},
        {"right", kRightButton, 0, 2},
        {"no button", 0, 0, 3},
        {"value 3", 3, 0, 3},
        {"back button", Qt::BackButton, 0, 3},
        {"Shift+left", kLeftButton, S, 4},
        {"Alt+left", kLeftButton, A, 8},
        {"Ctrl+left", kLeftButton, C, 16},
        {"Ctrl+Shift+middle", kMiddleButton, C | S, 21},
        {"Ctrl+Shift+Alt+right", kRightButton, C | S | A, 30},
        {"Meta changes nothing", kLeftButton, Qt::MetaModifier, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(mouse_button_code(row.button, row.modifiers), row.code) << row.name;
    }
}

TEST(MouseReport, WhichEventsAreReported) {
    const MouseModes off{};
    const MouseModes click{.click = true};
    const MouseModes drag{.drag = true};
    const MouseModes motion{.motion = true};
    struct Row {
        const char* name;
        MouseModes modes;
        // Qt sends a double click event in place of the second press of a pair, so DoubleClick has
        // to be reported as a press. Otherwise the application would get two releases for one
        // press.
        Kind kind;
        int button;
        std::uint32_t modifiers;
        // nullopt means that nothing is sent; otherwise the button code and whether it counts as
        // pressed.
        std::optional<MouseReport> report;
    };
    // Movement adds 32 to the button code: a Ctrl+right drag is 32 + 2 + 16 = 50, and a move
    // without a button 32 + 3 = 35. Click mode reports no movement, drag mode needs a button held,
    // and motion mode reports both kinds. A release still names its button at this stage, 1 + 8 =
    // 9 for Alt+middle, because SGR needs it; the change to button 3 belongs to the normal
    // encoding.
    const Row rows[] = {
        {"reporting off: press", off, Kind::Press, kLeftButton, 0, std::nullopt},
        {"reporting off: release", off, Kind::Release, kLeftButton, 0, std::nullopt},
        {"reporting off: move", off, Kind::Move, kLeftButton, 0, std::nullopt},
        {"click: press", click, Kind::Press, kLeftButton, 0, MouseReport{0, true}},
        {"click: Shift+press", click, Kind::Press, kLeftButton, S, MouseReport{4, true}},
        {"click: release", click, Kind::Release, kLeftButton, 0, MouseReport{0, false}},
        {"click: double click is a press", click, Kind::DoubleClick, kLeftButton, 0,
         MouseReport{0, true}},
        {"click: right press", click, Kind::Press, kRightButton, 0, MouseReport{2, true}},
        {"click: middle press", click, Kind::Press, kMiddleButton, 0, MouseReport{1, true}},
        {"click: drag not reported", click, Kind::Move, kLeftButton, 0, std::nullopt},
        {"click: move not reported", click, Kind::Move, 0, 0, std::nullopt},
        {"drag: press", drag, Kind::Press, kLeftButton, 0, MouseReport{0, true}},
        {"drag: left drag", drag, Kind::Move, kLeftButton, 0, MouseReport{32, true}},
        {"drag: Ctrl+right drag", drag, Kind::Move, kRightButton, C, MouseReport{50, true}},
        {"drag: move without button", drag, Kind::Move, 0, 0, std::nullopt},
        {"motion: move without button", motion, Kind::Move, 0, 0, MouseReport{35, true}},
        {"motion: left drag", motion, Kind::Move, kLeftButton, 0, MouseReport{32, true}},
        {"motion: release", motion, Kind::Release, kMiddleButton, A, MouseReport{9, false}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(mouse_report_for(row.modes, row.kind, row.button, row.modifiers), row.report)
            << row.name;
    }
}

TEST(MouseReport, FromPixelsToBytes) {
    // With 400 columns, column 300 lies well inside the pane, so the capped byte in its row comes
    // from the encoding and not from clamping to the pane.
    const CellGeometry wide{.cell_width = 8, .line_height = 16, .columns = 400, .screen_lines = 50};
    const MouseModes click_sgr{.click = true, .sgr = true};
    const MouseModes click_normal{.click = true};
    struct Row {
        const char* name;
        MouseModes modes;
        Kind kind;
        int button;
        std::uint32_t modifiers;
        int x, y;
        std::optional<std::string> bytes;
    };
    // Pixel (15, 31) is in column 15 / 8 = 1 and row 31 / 16 = 1, reported as 2;2. Pixel 99999 is
    // held to the last column, 399, and -40 to row 0, which gives 400;1. The last row sets sgr
    // alone, which picks an encoding without turning reporting on.
    const Row rows[] = {
        {"SGR press at (0, 0)", click_sgr, Kind::Press, kLeftButton, 0, 0, 0, "\x1b[<0;1;1M"},
        {"SGR release at (0, 0)", click_sgr, Kind::Release, kLeftButton, 0, 0, 0, "\x1b[<0;1;1m"},
        {"SGR Ctrl press", click_sgr, Kind::Press, kLeftButton, C, 0, 0, "\x1b[<16;1;1M"},
        {"SGR press in the last pixel of a cell", click_sgr, Kind::Press, kLeftButton, 0, 15, 31,
         "\x1b[<0;2;2M"},
        {"SGR press beyond the pane is clamped", click_sgr, Kind::Press, kLeftButton, 0, 99999,
         -40, "\x1b[<0;400;1M"},
        {"normal press at (0, 0)", click_normal, Kind::Press, kLeftButton, 0, 0, 0,
         normal_report(32, 33, 33)},
        {"normal release at (0, 0)", click_normal, Kind::Release, kLeftButton, 0, 0, 0,
         normal_report(35, 33, 33)},
        {"normal press in column 300", click_normal, Kind::Press, kLeftButton, 0, 300 * 8, 0,
         normal_report(32, 255, 33)},
        {"move with click reporting only", click_normal, Kind::Move, 0, 0, 10, 10, std::nullopt},
        {"reporting off", MouseModes{.sgr = true}, Kind::Press, kLeftButton, 0, 0, 0,
         std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(show(mouse_report_bytes(row.modes, row.kind, row.button, row.modifiers, row.x, row.y,
                                          wide)),
                  show(row.bytes))
            << row.name;
    }
}

TEST(MouseReport, ModesFromTheTerminal) {
    using M = term::Modes;
    struct Row {
        const char* name;
        std::uint32_t bits;
        MouseModes modes;
        bool reporting;
    };
    // The SGR bit is carried over but leaves reporting() false by itself; it takes click, drag or
    // motion to make it true. UTF8_MOUSE has no counterpart in MouseModes and leaves all four
    // fields off.
    const Row rows[] = {
        {"none", 0, {}, false},
        {"unrelated modes", M::APP_CURSOR | M::BRACKETED_PASTE | M::UTF8_MOUSE, {}, false},
        {"SGR alone reports nothing", M::SGR_MOUSE, {.sgr = true}, false},
        {"click", M::MOUSE_REPORT_CLICK, {.click = true}, true},
        {"drag", M::MOUSE_DRAG, {.drag = true}, true},
        {"motion with SGR", M::MOUSE_MOTION | M::SGR_MOUSE, {.motion = true, .sgr = true}, true},
    };
    for (const Row& row : rows) {
        const MouseModes got = mouse_modes_of(M{row.bits});
        // The modes are compared field by field, so a field added to MouseModes has to be added
        // here as well, or a wrong value in it goes unnoticed.
        EXPECT_TRUE(got.click == row.modes.click && got.drag == row.modes.drag &&
                    got.motion == row.modes.motion && got.sgr == row.modes.sgr)
            << row.name;
        EXPECT_EQ(got.reporting(), row.reporting) << row.name;
    }
}

TEST(PixelToGridPoint, SidesAndClamping) {
    const CellGeometry screen{.cell_width = 10, .line_height = 20, .columns = 80, .screen_lines = 24};
    // Width 7 splits at 7 / 2 = 3: pixels 0 to 2 are the left half and 3 to 6 the right. Pixel 9
    // is 2 pixels into the second cell, hence left.
    const CellGeometry odd{.cell_width = 7, .line_height = 15, .columns = 10, .screen_lines = 5};
    const CellGeometry degenerate{.cell_width = 0, .line_height = 0, .columns = 0, .screen_lines = 0};
    const auto L = term::Side::Left;
    const auto R = term::Side::Right;
    struct Row {
        const char* name;
        CellGeometry geometry;
        int x, y;
        // How many lines the view is scrolled back into the scrollback.
        std::uint64_t offset;
        // The point is written line first, then column, the reverse of the x, y order of the
        // pixels.
        GridPosition expected;
    };
    const Row rows[] = {
        {"origin", screen, 0, 0, 0, {{0, 0}, L}},
        {"last left pixel", screen, 4, 0, 0, {{0, 0}, L}},
        {"first right pixel", screen, 5, 0, 0, {{0, 0}, R}},
        {"last pixel of the cell", screen, 9, 19, 0, {{0, 0}, R}},
        {"next cell", screen, 10, 20, 0, {{1, 1}, L}},
        {"middle of the screen", screen, 415, 250, 0, {{12, 41}, R}},
        {"negative pixels clamp to the origin", screen, -5, -5, 0, {{0, 0}, L}},
        {"far left stays on the left half", screen, -15, 30, 0, {{1, 0}, L}},
        {"past the right and bottom edges", screen, 805, 5000, 0, {{23, 79}, R}},
        {"odd width: half is 3 pixels", odd, 3, 0, 0, {{0, 0}, R}},
        {"odd width: pixel 2 is left", odd, 2, 0, 0, {{0, 0}, L}},
        {"odd width: second cell", odd, 9, 14, 0, {{0, 1}, L}},
        {"scrolled back: top row is in the scrollback", screen, 0, 0, 5, {{-5, 0}, L}},
        {"scrolled back: lower row", screen, 0, 10 * 20, 3, {{7, 0}, L}},
        {"scrolled back past the screen", screen, 0, 2 * 20, 100, {{-98, 0}, L}},
        {"absurd offset does not wrap", screen, 0, 0, std::numeric_limits<std::uint64_t>::max(),
         {{-std::numeric_limits<std::int32_t>::max(), 0}, L}},
        {"degenerate geometry", degenerate, 50, 50, 0, {{0, 0}, R}},
    };
    for (const Row& row : rows) {
        const GridPosition got = pixel_to_grid_point(row.x, row.y, row.geometry, row.offset);
        EXPECT_EQ(got, row.expected) << row.name << ": got line " << got.point.line.value << " column "
                                     << got.point.column.value << (got.side == R ? " right" : " left");
    }
}

TEST(Wheel, SingleDeltasWithAndWithoutReporting) {
    const MouseModes off{};
    const MouseModes sgr{.click = true, .sgr = true};
    // No sgr, so reports use the normal encoding. Drag mode is enough to have the wheel reported,
    // although no button is held.
    const MouseModes normal{.drag = true};
    const ScreenCell cell{.row = 2, .column = 4};
    struct Row {
        const char* name;
        MouseModes modes;
        std::int32_t delta;
        std::uint32_t modifiers;
        WheelOutcome outcome;
    };
    // Wheel up is code 64 and wheel down 65. The cell in row 2, column 4 is reported as 5;3,
    // column first and counted from 1.
    const std::string up = "\x1b[<64;5;3M";
    const std::string down = "\x1b[<65;5;3M";
    // An event spanning several notches puts all its reports into one string, which this builds
    // for n of them.
    const auto times = [](const std::string& one, std::int64_t n) {
        std::string out;
        for (std::int64_t i = 0; i < n; ++i) out += one;
        return out;
    };
    constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
    // The negative of this value does not fit in 32 bits, so its rows catch code that flips the
    // sign of the delta before widening it.
    constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
    // Scrolling and reporting count in different units. With reporting off a line takes 40, so 120
    // gives three lines, negative for a negative delta; with it on a report takes a full 120, and
    // 80 sends nothing. An outcome holds reports or lines, not both. Modifiers add to the wheel
    // codes as they do for buttons, 64 + 16 + 4 = 84 and 65 + 8 = 73, but do not affect scrolling.
    const Row rows[] = {
        {"scroll: 0 does nothing", off, 0, 0, {"", 0}},
        {"scroll: 30 is not yet a line", off, 30, 0, {"", 0}},
        {"scroll: 40 is one line", off, 40, 0, {"", 1}},
        {"scroll: 80 is two lines", off, 80, 0, {"", 2}},
        {"scroll: one notch is three lines", off, 120, 0, {"", 3}},
        {"scroll: one notch down", off, -120, 0, {"", -3}},
        {"scroll: three notches", off, 360, 0, {"", 9}},
        {"scroll: modifiers change nothing", off, 120, C | S, {"", 3}},
        {"report: 0 does nothing", sgr, 0, 0, {"", 0}},
        {"report: 30 is not yet a step", sgr, 30, 0, {"", 0}},
        {"report: 40 is not yet a step", sgr, 40, 0, {"", 0}},
        {"report: 80 is not yet a step", sgr, 80, 0, {"", 0}},
        {"report: one notch up", sgr, 120, 0, {up, 0}},
        {"report: one notch down", sgr, -120, 0, {down, 0}},
        {"report: three notches in one buffer", sgr, 360, 0, {up + up + up, 0}},
        {"report: Ctrl+Shift", sgr, 120, C | S, {"\x1b[<84;5;3M", 0}},
        {"report: Alt down", sgr, -120, A, {"\x1b[<73;5;3M", 0}},
        {"report: normal encoding", normal, 120, 0, {normal_report(96, 37, 35), 0}},
        // Absurd deltas: reports are bounded per event, the scroll is left to
        // the terminal, which keeps the offset inside the scrollback.
        {"report: 100 notches in one event", sgr, 100 * 120, 0, {times(up, 100), 0}},
        {"report: 101 notches are bounded", sgr, 101 * 120, 0, {times(up, kMaxWheelReports), 0}},
        {"report: the largest delta", sgr, kMost, 0, {times(up, kMaxWheelReports), 0}},
        {"report: the smallest delta", sgr, kLeast, 0, {times(down, kMaxWheelReports), 0}},
        {"scroll: the largest delta", off, kMost, 0, {"", kMost / 40}},
        {"scroll: the smallest delta", off, kLeast, 0, {"", kLeast / 40}},
    };
    for (const Row& row : rows) {
        // A new accumulator for each row keeps remainders from leaking into the next. Shared, the
        // reporting rows with 30, 40 and 80 would add up to 150 and send a report where none is
        // expected.
        WheelAccumulator fresh;
        const WheelOutcome got = wheel_outcome(fresh, row.delta, row.modifiers, row.modes, cell);
        EXPECT_EQ(show(got.report), show(row.outcome.report)) << row.name;
        EXPECT_EQ(got.scroll_lines, row.outcome.scroll_lines) << row.name;
    }
}

TEST(Wheel, PartialDeltasAccumulate) {
    const MouseModes off{};
    const MouseModes sgr{.motion = true, .sgr = true};
    const ScreenCell origin{};
    const std::string up = "\x1b[<64;1;1M";
    const std::string down = "\x1b[<65;1;1M";
    // One wheel event and what it alone must yield, given the remainder that the steps before it
    // left behind.
    struct Step {
        std::int32_t delta;
        WheelOutcome outcome;
    };
    struct Row {
        const char* name;
        MouseModes modes;
        std::vector<Step> steps;
    };
    // Four deltas of 30 scroll as 30, 30 + 30 = 60, 20 + 30 = 50 and 10 + 30 = 40, that is 0, 1, 1
    // and 1 lines. A change of direction drops the remainder: after 30, the deltas -30 and -10
    // make -40 and one line down, where a plain sum would stand at -10 and yield nothing. A zero
    // delta is no change of direction, so 30, 0, 10 still completes a line.
    const Row rows[] = {
        {"scroll: four touchpad pieces make a notch", off,
         {{30, {"", 0}}, {30, {"", 1}}, {30, {"", 1}}, {30, {"", 1}}}},
        {"scroll: small pieces down", off, {{-15, {"", 0}}, {-15, {"", 0}}, {-15, {"", -1}}}},
        {"scroll: zero keeps the rest", off, {{30, {"", 0}}, {0, {"", 0}}, {10, {"", 1}}}},
        {"scroll: turning back drops the rest", off, {{30, {"", 0}}, {-30, {"", 0}}, {-10, {"", -1}}}},
        {"scroll: a notch and a half", off, {{180, {"", 4}}, {60, {"", 2}}}},
        {"report: four touchpad pieces make a notch", sgr,
         {{30, {"", 0}}, {30, {"", 0}}, {30, {"", 0}}, {30, {up, 0}}}},
        {"report: a notch and a half, then the rest", sgr, {{180, {up, 0}}, {60, {up, 0}}}},
        {"report: turning back drops the rest", sgr,
         {{100, {"", 0}}, {-30, {"", 0}}, {-90, {down, 0}}}},
        {"report: zero sends nothing", sgr, {{0, {"", 0}}, {0, {"", 0}}}},
    };
    for (const Row& row : rows) {
        // Shared by all steps of the row; creating it inside the loop would lose the remainders
        // under test.
        WheelAccumulator accumulator;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            const WheelOutcome got = wheel_outcome(accumulator, step.delta, 0, row.modes, origin);
            EXPECT_EQ(show(got.report), show(step.outcome.report)) << row.name << ", event " << i;
            EXPECT_EQ(got.scroll_lines, step.outcome.scroll_lines) << row.name << ", event " << i;
        }
    }
}

TEST(ClickCounting, Sequences) {
    enum class Event { Press, DoubleClick };
    struct Click {
        Event event;
        std::chrono::milliseconds after;  // since the previous click (may be negative)
        GridPoint point;
        term::SelectionKind kind;
        std::uint8_t count;
    };
    struct Row {
        const char* name;
        std::vector<Click> clicks;
    };
    const GridPoint p{3, 10};
    const GridPoint q{3, 11};
    // Differs from p in the line alone, as when the text under the pointer has moved. Clicks are
    // matched by grid point and not by screen cell.
    const GridPoint p_scrolled{2, 10};
    const auto P = Event::Press;
    const auto D = Event::DoubleClick;
    const auto simple = term::SelectionKind::Simple;
    const auto word = term::SelectionKind::Semantic;
    const auto lines = term::SelectionKind::Lines;
    // A press extends the count only after a double click, on the same point and less than 500 ms
    // later: 499 ms makes a triple, 500 ms starts over at 1. A double click event is taken as it
    // comes, without a check of time or place, so 600 ms or another cell still gives a word
    // selection and one more on the count. A negative interval counts as zero.
    const Row rows[] = {
        {"single", {{P, 0ms, p, simple, 1}}},
        {"double", {{P, 0ms, p, simple, 1}, {D, 120ms, p, word, 2}}},
        {"triple", {{P, 0ms, p, simple, 1}, {D, 120ms, p, word, 2}, {P, 120ms, p, lines, 3}}},
        {"fourth click starts over",
         {{P, 0ms, p, simple, 1}, {D, 120ms, p, word, 2}, {P, 120ms, p, lines, 3},
          {P, 120ms, p, simple, 1}, {D, 120ms, p, word, 2}}},
        {"third click just in time",
         {{P, 0ms, p, simple, 1}, {D, 100ms, p, word, 2}, {P, 499ms, p, lines, 3}}},
        {"third click too late",
         {{P, 0ms, p, simple, 1}, {D, 100ms, p, word, 2}, {P, 500ms, p, simple, 1}}},
        {"third click on another cell",
         {{P, 0ms, p, simple, 1}, {D, 100ms, p, word, 2}, {P, 100ms, q, simple, 1}}},
        {"same screen cell after a scroll is another cell",
         {{P, 0ms, p, simple, 1}, {D, 100ms, p, word, 2}, {P, 100ms, p_scrolled, simple, 1}}},
        {"double click on another cell", {{P, 0ms, p, simple, 1}, {D, 100ms, q, word, 2}}},
        {"double click too late", {{P, 0ms, p, simple, 1}, {D, 600ms, p, word, 2}}},
        {"two quick presses without a double click",
         {{P, 0ms, p, simple, 1}, {P, 50ms, p, simple, 1}}},
        {"clock reading earlier counts as no time",
         {{P, 0ms, p, simple, 1}, {D, -50ms, p, word, 2}, {P, -50ms, p, lines, 3}}},
        {"double click after a triple keeps counting",
         {{P, 0ms, p, simple, 1}, {D, 100ms, p, word, 2}, {P, 100ms, p, lines, 3},
          {D, 100ms, p, word, 4}, {P, 100ms, p, lines, 5}}},
    };
    for (const Row& row : rows) {
        // The memory from click to click: the next call decides from the count, time and point
        // that this one stores.
        ClickRecord record;
        // Starting an hour past the epoch keeps the rows with negative steps above zero and the
        // first click far from a zero time.
        auto now = std::chrono::steady_clock::time_point{} + 1h;
        for (std::size_t i = 0; i < row.clicks.size(); ++i) {
            const Click& click = row.clicks[i];
            now += click.after;
            const term::SelectionKind kind = click.event == Event::Press
                                           ? count_press(record, now, click.point)
                                           : count_double_click(record, now, click.point);
            EXPECT_EQ(kind, click.kind) << row.name << ", click " << i;
            EXPECT_EQ(record.count, click.count) << row.name << ", click " << i;
            // The time is stored on every click, so the limit runs from the latest one. In the row
            // for the third click just in time, 499 ms count from the double click, although 599
            // ms have passed since the first press.
            EXPECT_EQ(record.time, now) << row.name << ", click " << i;
            EXPECT_EQ(record.line, click.point.line.value) << row.name << ", click " << i;
            EXPECT_EQ(record.column, click.point.column.value) << row.name << ", click " << i;
        }
    }
}

}  // namespace
}  // namespace brisko
