// The input side of a pane: keys, input-method text, mouse and wheel, and
// the clipboard. Every byte for the shell goes through write_to_pane.

#include <QtCore/qnamespace.h>

#include <chrono>
#include <vector>

#include "binding/clipboard_ops.h"
#include "binding/widget_ops.h"
#include "view/keys.h"
#include "view/links.h"
#include "view/mouse.h"
#include "view/pane_view.h"

namespace brisko {

// Defined in pane_view.cpp.
void request_repaint(const PaintWidgetSlot& slot);

namespace {

// Both cell sizes are raised to at least 1, the same floor pane_cell_size applies when it divides
// a widget into cells, so pointer positions and the grid agree. Metrics of 0 by 0 count as cells
// of 1 by 1 pixel.
CellGeometry geometry_of(const term::Term& term, const vexabind::FontMetrics& metrics) {
    return CellGeometry{std::max(metrics.cell_width, 1), std::max(metrics.line_height, 1), term.columns(),
                        term.screen_lines()};
}

// Read under the same hold of the lock that uses it: output arriving while
// the view is scrolled back moves the display offset, and a stale offset
// would name another line.
GridPosition grid_position_at(const term::Term& term, const vexabind::FontMetrics& metrics, int x, int y) {
    return pixel_to_grid_point(x, y, geometry_of(term, metrics), term.display_offset());
}

// The link through a cell of the screen, read under the caller's lock.
std::optional<std::string> url_at_screen_cell(const term::Term& term, ScreenCell cell) {
    // The buffer must hold a full row, one cell per column, because copy_visible_row writes
    // through a bare pointer. The search sees this one row, so an address that wraps is read no
    // further than the right edge.
    std::vector<term::Cell> row(static_cast<std::size_t>(term.columns()));
    term.copy_visible_row(cell.row, row.data());
    return url_at_cell(row, static_cast<std::size_t>(cell.column));
}

// Copy and paste need nothing but the session; other actions go to the host under the pane's id,
// and without a host they do nothing. The key is used up in each case, since handle_key returns
// afterwards.
void run_binding(PaneView& view, Action action) {
    switch (action) {
        case Action::copy: copy_selection(*view.session); return;
        case Action::paste: paste_clipboard(*view.session); return;
        default:
            if (view.host) view.host->run_action(action, view.pane_id);
            return;
    }
}

}  // namespace

void handle_key(PaneView& view, const vexabind::KeyEvent& key) {
    if (key.key == Qt::Key_Control) {
        // Pressing or releasing Control changes the pointer shape over a link without any mouse
        // move, so the hover is worked out again at the position the last plain move stored. The
        // return keeps Control itself away from the bindings and the shell.
        update_hover(view.hover, view.last_pointer->first, view.last_pointer->second, key.pressed);
        return;
    }
    if (!key.pressed) return;
    if (auto action = find_key_binding(view.config.key_bindings, key.key, key.modifiers)) {
        run_binding(view, *action);
        return;
    }
    const bool ctrl = (key.modifiers & kCtrlMask) != 0;
    bool repaint = false;
    bool app_cursor = false;
    {
        auto term = view.session->terminal.lock();
        // Typing text drops the selection, and so does Escape, even with Control held. Other
        // Control combinations leave it alone, as do keys without text such as the arrows.
        if (key.key == Qt::Key_Escape || (!key.text.empty() && !ctrl)) {
            repaint = term->selection_exists();
            term->selection_clear();
        }
        app_cursor = term->modes().has(term::Modes::APP_CURSOR);
    }
    std::optional<std::string> bytes = key_to_bytes(KeyPress{key.text, key.key, key.modifiers}, app_cursor);
    if (bytes) {
        auto term = view.session->terminal.lock();
        // The offset has to be read before the scroll, which would hide that the view was scrolled
        // back. A key that yields no bytes skips this block and leaves the view where it is.
        if (term->display_offset() != 0) repaint = true;
        term->scroll_to_bottom();
    }
    // A prompt that echoes nothing (a password) must still show the bottom
    // and lose the selection at once.
    if (repaint) request_changed_rows(*view.frame, *view.session);
    if (bytes) queue_shell_write(*view.writes, *bytes);
}

void handle_ime(PaneView& view, const vexabind::ImeEvent& ime) {
    // An event without finished text, as during a composition, sends nothing.
    if (!ime.commit.empty()) queue_shell_write(*view.writes, ime.commit);
}

void handle_mouse(PaneView& view, const vexabind::MouseEvent& mouse) {
    using Kind = vexabind::MouseEventKind;
    MouseModes modes;
    CellGeometry geometry;
    {
        // Modes and geometry are copied in one hold and the rest works from the copies. Later
        // steps take the lock again for themselves, because the host must be called without it and
        // request_changed_rows locks the terminal on its own.
        auto term = view.session->terminal.lock();
        modes = mouse_modes_of(term->modes());
        geometry = geometry_of(*term, *view.metrics);
    }
    // While the program asks for the mouse, every press and release is its
    // own; only moves it does not track come on to the pane.
    if (modes.reporting()) {
        if (auto bytes = mouse_report_bytes(modes, mouse.kind, mouse.button, mouse.modifiers, mouse.x,
                                            mouse.y, geometry)) {
            queue_shell_write(*view.writes, *bytes);
            return;
        }
    }
    QWidget* widget = *view.paint_widget ? view.paint_widget->data() : nullptr;
    const int cx = mouse.x + view.rect->x;  // container coordinates, for dividers
    const int cy = mouse.y + view.rect->y;
    const bool ctrl = (mouse.modifiers & kCtrlMask) != 0;

    switch (mouse.kind) {
        case Kind::Press:
            if (mouse.button == kRightButton) {
                if (widget && view.host)
                    view.host->show_context_menu(view.pane_id, view.session, *view.paint_widget, mouse.x, mouse.y);
                return;
            }
            if (mouse.button != kLeftButton) return;
            if (widget && view.host) {
                // Dividers are asked before focus and selection, so a press that starts a drag
                // changes neither. The split id kept here is what later moves and the release test
                // first.
                if (auto split = view.host->divider_press(view.pane_id, *view.paint_widget, cx, cy)) {
                    *view.divider_drag = split;
                    return;
                }
            }
            if (widget) vexabind::widget_set_focus(widget);
            // Control without a link under the pointer falls through and starts an ordinary
            // selection.
            if (ctrl) {
                std::optional<std::string> url;
                {
                    auto term = view.session->terminal.lock();
                    url = url_at_screen_cell(*term, pointer_cell(mouse.x, mouse.y, geometry));
                }
                if (url) {
                    if (view.host) view.host->open_url(*url);
                    return;
                }
            }
            *view.selecting = true;
            {
                auto term = view.session->terminal.lock();
                const GridPosition at = grid_position_at(*term, *view.metrics, mouse.x, mouse.y);
                const term::SelectionKind kind = count_press(*view.click, std::chrono::steady_clock::now(), at.point);
                term->selection_start(kind, at.point, at.side);
            }
            request_changed_rows(*view.frame, *view.session);
            return;
        case Kind::DoubleClick:
            if (mouse.button != kLeftButton) return;
            *view.selecting = true;
            {
                auto term = view.session->terminal.lock();
                const GridPosition at = grid_position_at(*term, *view.metrics, mouse.x, mouse.y);
                // Qt delivers the second press of a double click as this event in place of a
                // press, so it is counted into the same click record by its own function. The
                // selection starts at the cell's left side whichever half was hit.
                const term::SelectionKind kind =
                    count_double_click(*view.click, std::chrono::steady_clock::now(), at.point);
                term->selection_start(kind, at.point, term::Side::Left);
            }
            request_changed_rows(*view.frame, *view.session);
            return;
        case Kind::Release: {
            if (mouse.button != kLeftButton) return;
            if (view.divider_drag->has_value()) {
                // The press that began this drag returned before it touched the selection, so its
                // release leaves the selection alone too.
                view.divider_drag->reset();
                return;
            }
            *view.selecting = false;
            bool cleared = false;
            {
                auto term = view.session->terminal.lock();
                // A click without a drag leaves a selection that exists but covers nothing. It is
                // removed so that selection_exists does not report it to the next key press.
                if (term->selection_exists() && term->selection_is_empty()) {
                    term->selection_clear();
                    cleared = true;
                }
            }
            if (cleared) request_changed_rows(*view.frame, *view.session);
            return;
        }
        case Kind::Move: {
            if (view.divider_drag->has_value()) {
                // A release lost to a popup must not leave the divider following the pointer.
                if (!view.host || !view.host->divider_drag(view.pane_id, **view.divider_drag, mouse.button, cx, cy))
                    view.divider_drag->reset();
                return;
            }
            if (*view.selecting) {
                {
                    auto term = view.session->terminal.lock();
                    const GridPosition at = grid_position_at(*term, *view.metrics, mouse.x, mouse.y);
                    // The selection can vanish while the button is held, for instance when Escape
                    // clears it in handle_key. Further moves then have nothing to extend and do
                    // not start a new one.
                    if (term->selection_exists()) term->selection_update(at.point, at.side);
                }
                request_changed_rows(*view.frame, *view.session);
                return;
            }
            *view.last_pointer = {mouse.x, mouse.y};
            if (auto shape = view.host ? view.host->divider_shape_at(view.pane_id, cx, cy) : std::nullopt) {
                // The shape is remembered in the same place update_hover uses. When the pointer
                // leaves the divider, update_hover finds a shape other than its own there and sets
                // the right one again.
                if (*view.cursor_shape != *shape) {
                    *view.cursor_shape = *shape;
                    if (widget) vexabind::widget_set_cursor(widget, *shape);
                }
                return;
            }
            update_hover(view.hover, mouse.x, mouse.y, ctrl);
            return;
        }
    }
}

void handle_wheel(PaneView& view, const vexabind::WheelEvent& wheel) {
    MouseModes modes;
    ScreenCell cell;
    {
        auto term = view.session->terminal.lock();
        modes = mouse_modes_of(term->modes());
        cell = pointer_cell(wheel.x, wheel.y, geometry_of(*term, *view.metrics));
    }
    WheelOutcome outcome = wheel_outcome(view.wheel, wheel.delta, wheel.modifiers, modes, cell);
    if (!outcome.report.empty()) queue_shell_write(*view.writes, outcome.report);
    if (outcome.scroll_lines != 0) {
        // The temporary lock ends with this statement, before the repaint is requested. Scrolling
        // moves every row, so the whole widget is asked for.
        view.session->terminal.lock()->scroll_display(outcome.scroll_lines);
        request_repaint(view.paint_widget);
    }
}

void update_hover(const HoverContext& hover, int x, int y, bool ctrl_held) {
    std::optional<std::string> url;
    ScreenCell cell;
    {
        auto term = hover.session->terminal.lock();
        cell = pointer_cell(x, y, geometry_of(*term, *hover.metrics));
        url = url_at_screen_cell(*term, cell);
    }
    QWidget* widget = hover.paint_widget && *hover.paint_widget ? hover.paint_widget->data() : nullptr;
    // The hand needs both Control and a link, while the hovered cell below is recorded with or
    // without Control.
    const int shape = ctrl_held && url ? kPointingHandCursor : kIBeamCursor;
    if (*hover.cursor_shape != shape) {
        *hover.cursor_shape = shape;
        if (widget) vexabind::widget_set_cursor(widget, shape);
    }
    const HoveredCell now{cell.row, static_cast<std::uint32_t>(cell.column)};
    // Moves inside one cell end here without a repaint: with cells 10 pixels wide, going from x 41
    // to x 49 stays in column 4.
    if (*hover.hovered != now) {
        *hover.hovered = now;
        if (hover.frame) request_changed_rows(*hover.frame, *hover.session);
        else if (widget) vexabind::widget_update(widget);
    }
}

void copy_selection(SessionShared& session) {
    // The lock is released at the end of this statement, so the clipboard is set without it.
    // Having no selection text leaves the clipboard as it was.
    std::optional<std::string> text = session.terminal.lock()->selection_text();
    if (text) vexabind::clipboard_set_text(*text);
}

void paste_clipboard(SessionShared& session) {
    std::string text = vexabind::clipboard_text();
    // Returning early means an empty clipboard sends nothing at all, whatever the paste mode.
    if (text.empty()) return;
    const bool bracketed = session.terminal.lock()->modes().has(term::Modes::BRACKETED_PASTE);
    write_to_pane(session, paste_bytes(text, bracketed));
}

}  // namespace brisko
