#pragma once
// Pointer side of a pane, without a widget: which cell a pixel lies on,
// the report bytes a program asking for the mouse receives, wheel steps and
// the counting of repeated clicks. The event road feeds these from the
// paint widget's events and the terminal's modes.

#include "binding/callbacks.h"
#include "term/point.h"
#include "term/term.h"

#include <QtCore/qnamespace.h>

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace brisko {

// Mouse modes of the terminal (DEC private modes 1000, 1002, 1003, 1006).
struct MouseModes {
    bool click = false;   // 1000: presses and releases
    bool drag = false;    // 1002: also moves with a button held
    bool motion = false;  // 1003: also every move
    bool sgr = false;     // 1006: "\e[<b;x;yM" encoding

    bool reporting() const { return click || drag || motion; }
};

MouseModes mouse_modes_of(term::Modes modes);

// Pixel size of one cell and the screen size in cells.
struct CellGeometry {
    int cell_width = 1;
    int line_height = 1;
    int columns = 1;
    int screen_lines = 1;
};

// A cell of the visible screen: row 0 is the top row whatever the display
// offset.
struct ScreenCell {
    int row = 0;
    int column = 0;
    auto operator<=>(const ScreenCell&) const = default;
};

// A cell of the terminal's grid (line 0 is the top line of the screen,
// negative lines lie in the scrollback). Unlike a ScreenCell it keeps naming
// the same text when the display scrolls.
using GridPoint = term::Point;

struct GridPosition {
    GridPoint point;
    term::Side side = term::Side::Left;
    bool operator==(const GridPosition&) const = default;
};

// Qt mouse buttons as the paint widget reports them.
inline constexpr int kLeftButton = Qt::LeftButton;
inline constexpr int kRightButton = Qt::RightButton;
inline constexpr int kMiddleButton = Qt::MiddleButton;

// Cell under a pixel of the pane, clamped to the screen.
ScreenCell pointer_cell(int x, int y, const CellGeometry& geometry);

// Grid point and half of the cell under a pixel; display_offset is how many
// lines the view is scrolled back into the scrollback.
GridPosition pixel_to_grid_point(int x, int y, const CellGeometry& geometry,
                                 std::uint64_t display_offset);

// Report button code of a Qt button (0 left, 1 middle, 2 right, 3 other or
// none) with 4 for Shift, 8 for Alt and 16 for Ctrl added.
int mouse_button_code(int qt_button, std::uint32_t modifiers);

// One report: the button code (motion 32 already added) and whether it is a
// press or a release.
struct MouseReport {
    int code = 0;
    bool pressed = true;
    bool operator==(const MouseReport&) const = default;
};

// What a mouse event reports to the program, or none when the modes do not
// ask for it (reporting off, or a move that no mode tracks).
std::optional<MouseReport> mouse_report_for(const MouseModes& modes, vexabind::MouseEventKind kind,
                                            int qt_button, std::uint32_t modifiers);

// Bytes of one report at a 0-based cell, in the SGR or the normal encoding.
// The normal encoding carries each value in one byte: coordinates past 222
// are capped at 255 and a release always reads as button 3.
std::string encode_mouse_report(bool sgr, int code, int column, int row, bool pressed);

// Everything from a mouse event to the bytes for the shell; none when the
// event is not reported and so is the pane's own to handle.
std::optional<std::string> mouse_report_bytes(const MouseModes& modes, vexabind::MouseEventKind kind,
                                              int qt_button, std::uint32_t modifiers, int x, int y,
                                              const CellGeometry& geometry);

// Wheel deltas come in eighths of a degree, 120 for one notch; touchpads
// send smaller pieces. The rest of a delta that made no whole step is kept
// here until later deltas in the same direction complete it.
struct WheelAccumulator {
    std::int64_t rest = 0;
};

inline constexpr int kWheelNotch = 120;
inline constexpr int kWheelLinesPerNotch = 3;
// A device may report an absurd delta (2^31 would be 17 million notches and
// hundreds of megabytes of reports). One event sends at most this many
// reports, a handful of screens at the few lines a report scrolls a program;
// the steps past it are dropped. Scrolling the display needs no bound: the
// terminal keeps its offset inside the scrollback.
inline constexpr std::int64_t kMaxWheelReports = 100;

// Adds delta and takes out the whole steps of step_size it now holds, signed
// like the delta. Turning the other way drops the rest first.
std::int64_t take_wheel_steps(WheelAccumulator& accumulator, std::int32_t delta,
                              std::int32_t step_size);

// What one wheel event does: report bytes when the program asks for the
// mouse (at most kMaxWheelReports), otherwise lines to scroll the display
// (positive: back into the scrollback). A delta of 0 (a sideways turn) does
// nothing.
struct WheelOutcome {
    std::string report;
    std::int64_t scroll_lines = 0;
    bool operator==(const WheelOutcome&) const = default;
};

WheelOutcome wheel_outcome(WheelAccumulator& accumulator, std::int32_t delta,
                           std::uint32_t modifiers, const MouseModes& modes, ScreenCell cell);

// The last counted left click of a pane.
struct ClickRecord {
    std::optional<std::chrono::steady_clock::time_point> time;
    std::uint32_t column = 0;
    std::int32_t line = 0;
    std::uint8_t count = 0;  // wraps from 255 to 0
};

inline constexpr std::chrono::milliseconds kMultiClickInterval{500};

// Counts a left press at point: a press on the cell of a double click soon
// after it selects lines; any other press starts over with characters.
term::SelectionKind count_press(ClickRecord& record, std::chrono::steady_clock::time_point now,
                          GridPoint point);

// Counts a left double click at point; it always selects words.
term::SelectionKind count_double_click(ClickRecord& record, std::chrono::steady_clock::time_point now,
                                 GridPoint point);

}  // namespace brisko
