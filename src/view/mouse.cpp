/*
 * Turns pointer input, given as pixels, button numbers and modifier masks, into report bytes for
 * the shell or into positions, scroll lines and selection kinds for the pane. A mouse event passes
 * the mode check, gets its button code, is clamped to a cell and then encoded; a wheel event joins
 * that road at the encoder. No state is kept here: the wheel's rest and the last click live in
 * records the caller passes in, and a press after a double click selects lines because both
 * counters write the same ClickRecord.
 */
#include "view/mouse.h"

#include "view/keys.h"

#include <algorithm>
#include <limits>

namespace brisko {
namespace {

// Integer division truncating toward zero, then clamped to [0, count - 1].
int clamped_cell_index(int pixel, int cell_size, int count) {
    // The max keeps a cell size of 0 from dividing by zero. With cells of 10 pixels and 8 columns,
    // pixel 95 gives 9 and is clamped to 7, and pixel -25 gives -2 and is clamped to 0.
    const int quotient = pixel / std::max(cell_size, 1);
    return std::clamp(quotient, 0, std::max(count, 1) - 1);
}

int modifier_bits(std::uint32_t modifiers) {
    return ((modifiers & kShiftMask) ? 4 : 0) + ((modifiers & kAltMask) ? 8 : 0) +
           ((modifiers & kCtrlMask) ? 16 : 0);
}

char clamp_to_byte(int value) { return static_cast<char>(std::clamp(value, 0, 255)); }

constexpr int kMotionBit = 32;
constexpr int kWheelUpCode = 64;
constexpr int kWheelDownCode = 65;
// A release in the normal encoding carries neither its button nor its modifiers, so it is a fixed
// byte.
constexpr int kNormalReleaseByte = 32 + 3;

}  // namespace

MouseModes mouse_modes_of(term::Modes modes) {
    return {modes.has(term::Modes::MOUSE_REPORT_CLICK), modes.has(term::Modes::MOUSE_DRAG),
            modes.has(term::Modes::MOUSE_MOTION), modes.has(term::Modes::SGR_MOUSE)};
}

ScreenCell pointer_cell(int x, int y, const CellGeometry& geometry) {
    return {clamped_cell_index(y, geometry.line_height, geometry.screen_lines),
            clamped_cell_index(x, geometry.cell_width, geometry.columns)};
}

GridPosition pixel_to_grid_point(int x, int y, const CellGeometry& geometry,
                                 std::uint64_t display_offset) {
    const ScreenCell cell = pointer_cell(x, y, geometry);
    const int cell_width = std::max(geometry.cell_width, 1);
    // Remainder truncates toward zero like the quotient, so a pixel left of
    // the pane lands on the left half of column 0.
    const term::Side side = (x % cell_width) >= cell_width / 2 ? term::Side::Right : term::Side::Left;
    constexpr auto kLowest = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min());
    // The offset is capped before it turns signed, so a huge value cannot become negative. Row 5
    // with the view 20 lines back gives line -15.
    const std::int64_t offset = static_cast<std::int64_t>(
        std::min<std::uint64_t>(display_offset, std::numeric_limits<std::int32_t>::max()));
    const auto line = static_cast<std::int32_t>(std::max(cell.row - offset, kLowest));
    return {{term::Line{line}, term::Column{static_cast<std::uint32_t>(cell.column)}}, side};
}

int mouse_button_code(int qt_button, std::uint32_t modifiers) {
    int code = 3;
    switch (qt_button) {
        case kLeftButton: code = 0; break;
        case kMiddleButton: code = 1; break;
        case kRightButton: code = 2; break;
        default: code = 3; break;
    }
    return code + modifier_bits(modifiers);
}

std::optional<MouseReport> mouse_report_for(const MouseModes& modes, vexabind::MouseEventKind kind,
                                            int qt_button, std::uint32_t modifiers) {
    if (!modes.reporting()) return std::nullopt;
    const int code = mouse_button_code(qt_button, modifiers);
    switch (kind) {
        case vexabind::MouseEventKind::Press:
        case vexabind::MouseEventKind::DoubleClick:
            return MouseReport{code, true};
        case vexabind::MouseEventKind::Release:
            return MouseReport{code, false};
        case vexabind::MouseEventKind::Move:
            // Click mode alone reports no moves. A drag with the left button gives 0 + 32 = 32, a
            // move with no button in motion mode 3 + 32 = 35.
            if (modes.motion || (modes.drag && qt_button != 0)) {
                return MouseReport{code + kMotionBit, true};
            }
            return std::nullopt;
    }
    return std::nullopt;
}

std::string encode_mouse_report(bool sgr, int code, int column, int row, bool pressed) {
    if (sgr) {
        return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column + 1) + ";" +
               std::to_string(row + 1) + (pressed ? "M" : "m");
    }
    std::string out = "\x1b[M";
    out += pressed ? clamp_to_byte(code + 32) : static_cast<char>(kNormalReleaseByte);
    // 1 makes the column 1-based and 32 lifts it past the control characters: column 0 is sent as
    // 33, the character "!".
    out += clamp_to_byte(column + 33);
    out += clamp_to_byte(row + 33);
    return out;
}

std::optional<std::string> mouse_report_bytes(const MouseModes& modes, vexabind::MouseEventKind kind,
                                              int qt_button, std::uint32_t modifiers, int x, int y,
                                              const CellGeometry& geometry) {
    const auto report = mouse_report_for(modes, kind, qt_button, modifiers);
    if (!report) return std::nullopt;
    const ScreenCell cell = pointer_cell(x, y, geometry);
    return encode_mouse_report(modes.sgr, report->code, cell.column, cell.row, report->pressed);
}

std::int64_t take_wheel_steps(WheelAccumulator& accumulator, std::int32_t delta,
                              std::int32_t step_size) {
    if ((delta > 0 && accumulator.rest < 0) || (delta < 0 && accumulator.rest > 0)) {
        accumulator.rest = 0;
    }
    const std::int64_t size = std::max(step_size, 1);
    // The rest takes the sign of the total, so no part of a turn is lost: with a step of 120,
    // three deltas of 50 give 0, 0 and 1 step and leave 30. A following -30 first drops that 30,
    // then leaves -30.
    const std::int64_t total = accumulator.rest + delta;
    accumulator.rest = total % size;
    return total / size;
}

WheelOutcome wheel_outcome(WheelAccumulator& accumulator, std::int32_t delta,
                           std::uint32_t modifiers, const MouseModes& modes, ScreenCell cell) {
    WheelOutcome outcome;
    if (delta == 0) return outcome;
    if (modes.reporting()) {
        const std::int64_t steps = take_wheel_steps(accumulator, delta, kWheelNotch);
        const int code = (delta > 0 ? kWheelUpCode : kWheelDownCode) + modifier_bits(modifiers);
        const std::string one = encode_mouse_report(modes.sgr, code, cell.column, cell.row, true);
        // The cap comes after the steps were taken from the accumulator, so steps past it do not
        // come back with the next event.
        const std::int64_t count = std::min(steps < 0 ? -steps : steps, kMaxWheelReports);
        outcome.report.reserve(one.size() * static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) outcome.report += one;
        return outcome;
    }
    // A line is a third of a notch, 120 / 3 = 40, so small touchpad deltas can scroll by single
    // lines.
    outcome.scroll_lines = take_wheel_steps(accumulator, delta, kWheelNotch / kWheelLinesPerNotch);
    return outcome;
}

namespace {

bool repeats_last_click(const ClickRecord& record, std::chrono::steady_clock::time_point now,
                        GridPoint point) {
    if (!record.time) return false;
    // A clock reading earlier than the record counts as no time passed.
    const auto elapsed = now > *record.time ? now - *record.time : std::chrono::steady_clock::duration{};
    return elapsed < kMultiClickInterval && record.column == point.column.value && record.line == point.line.value;
}

void store_click(ClickRecord& record, std::chrono::steady_clock::time_point now, GridPoint point,
                 std::uint8_t count) {
    record.time = now;
    record.column = point.column.value;
    record.line = point.line.value;
    record.count = count;
}

}  // namespace

// The count runs 1 for a press, 2 for the double click and 3 for the press after it. Being odd, 3
// is not continued, so the next press gives 1 again.
term::SelectionKind count_press(ClickRecord& record, std::chrono::steady_clock::time_point now,
                          GridPoint point) {
    // Only an even count (after a double click) is continued: the third
    // click selects lines, a fourth starts over.
    if (repeats_last_click(record, now, point) && record.count % 2 == 0) {
        store_click(record, now, point, static_cast<std::uint8_t>(record.count + 1));
        return term::SelectionKind::Lines;
    }
    store_click(record, now, point, 1);
    return term::SelectionKind::Simple;
}

term::SelectionKind count_double_click(ClickRecord& record, std::chrono::steady_clock::time_point now,
                                 GridPoint point) {
    // A double click that does not repeat the last recorded click counts as 2 outright, so the
    // next press there can select lines.
    const std::uint8_t count =
        repeats_last_click(record, now, point) ? static_cast<std::uint8_t>(record.count + 1) : 2;
    store_click(record, now, point, count);
    return term::SelectionKind::Semantic;
}

}  // namespace brisko
