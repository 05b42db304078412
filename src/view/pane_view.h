#pragma once
// One live terminal pane on the GUI side: its view state, the paint widget
// that brings every event of the pane to pane_event_dispatch, its scroll bar
// and the socket notifier that wakes it when the shell has written.
//
//   reader thread --'x'/'q'--> notifier --> on_notifier_activated
//   paint widget --event--> on_pane_widget_event --> pane_event_dispatch
//   scroll bar --valueChanged--> on_scrollbar_changed
//
// The three handlers live in the callback registry. When the paint widget
// is destroyed (the pane was removed), all three are unregistered and the
// notifier goes, which frees the session and the wake-up socket.

#include <QPointer>
#include <QScrollBar>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "binding/callbacks.h"
#include "binding/font_ops.h"
#include "binding/handles.h"
#include "binding/paint_widget.h"
#include "config/config.h"
#include "pty/fd.h"
#include "session/session.h"
#include "view/color_scheme.h"
#include "view/mouse.h"
#include "view/paint.h"
#include "view/pane_host.h"
#include "view/shell_write.h"

class QSocketNotifier;
class QWidget;

namespace brisko {

// Scroll bar width in pixels, over the right edge of the pane.
inline constexpr int kScrollBarWidth = 14;
// Qt cursor shapes.
inline constexpr int kArrowCursor = 0;
inline constexpr int kIBeamCursor = 4;
inline constexpr int kPointingHandCursor = 13;

// The pane's rectangle inside its workspace container, in pixels; written by
// the layout.
struct PaneBounds {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PaneBounds&, const PaneBounds&) = default;
};

using PaintWidgetSlot = std::shared_ptr<QPointer<vexabind::VexaPaintWidget>>;
using ScrollBarSlot = std::shared_ptr<QPointer<QScrollBar>>;
using HoveredCellSlot = std::shared_ptr<std::optional<HoveredCell>>;

// What the pane's widget shows, kept by its paint so that the handlers
// that see the terminal change can ask for just the rows that now look
// different.
struct PaneFrame {
    ShownFrame shown;
    std::shared_ptr<const vexabind::FontMetrics> metrics;
    PaintWidgetSlot paint_widget;
    HoveredCellSlot hovered;
};

// Asks the widget to repaint the rows that differ from what it shows (all
// of it before its first paint). Takes the terminal lock.
void request_changed_rows(PaneFrame& frame, SessionShared& session);

// What a hover update needs; every field shares its value with the view.
struct HoverContext {
    std::shared_ptr<SessionShared> session;
    std::shared_ptr<const vexabind::FontMetrics> metrics;
    std::shared_ptr<int> cursor_shape;
    PaintWidgetSlot paint_widget;
    HoveredCellSlot hovered;
    std::shared_ptr<PaneFrame> frame;  // none: hover changes repaint everything
};

// The split whose divider a drag that started in this pane moves; empty
// when no drag is under way.
using DividerDrag = std::shared_ptr<std::optional<std::uint64_t>>;

// What every pane of the window shares.
struct ViewContext {
    Config config;
    std::shared_ptr<const vexabind::FontMetrics> metrics;
    ColorScheme colors;
    std::shared_ptr<PaneHost> host;
};

struct PaneView {
    Config config;
    ColorScheme colors;
    std::shared_ptr<PaneHost> host;
    std::shared_ptr<SessionShared> session;
    std::shared_ptr<const vexabind::FontMetrics> metrics;
    HoveredCellSlot hovered;
    ScrollBarSlot scroll_bar;
    std::shared_ptr<bool> scrollbar_guard;
    PaintWidgetSlot paint_widget;
    std::shared_ptr<std::pair<int, int>> last_pointer;
    HoverContext hover;
    std::shared_ptr<PaneBounds> rect;
    DividerDrag divider_drag;
    std::shared_ptr<bool> selecting;
    std::shared_ptr<ClickRecord> click;
    std::shared_ptr<int> cursor_shape;
    std::uint64_t pane_id = 0;
    PaneFonts fonts;
    std::shared_ptr<GlyphCache> glyphs;
    std::shared_ptr<PaneFrame> frame;
    std::uint32_t shell_pid = 0;
    std::shared_ptr<ShellWriteQueue> writes;
    WheelAccumulator wheel;
};

// One pane of a workspace. The widget pointers do not own; they read as
// empty once Qt has deleted the widget.
struct PaneEntry {
    std::shared_ptr<SessionShared> session;
    std::shared_ptr<PaneBounds> rect;
    std::uint64_t pane_id = 0;
    QPointer<vexabind::VexaPaintWidget> paint_widget;
    QPointer<QScrollBar> scroll_bar;
    std::uint32_t shell_pid = 0;
};

// The terminal font of the configuration: its family (even an empty one) or
// the system monospace font, its point size, full hinting.
vexabind::FontHandle build_font(const Config& config);

// Builds the pane's view, widgets and handlers over a spawned session. The
// paint widget is a child of parent and is not shown. When building fails,
// the shell is sent SIGHUP (so neither it nor its reader waits for ever) and
// the error goes on to the caller.
PaneEntry create_pane_view(const ViewContext& context, QWidget* parent, std::uint64_t pane_id,
                           Session session);

void on_pane_widget_event(PaneView& view, vexabind::PaintWidgetEvent event);
void pane_event_dispatch(PaneView& view, vexabind::PaintWidgetEvent event);

// What the scroll bar's handler holds.
struct ScrollBarCaptures {
    std::shared_ptr<bool> guard;
    std::shared_ptr<SessionShared> session;
    PaintWidgetSlot paint_widget;
};
void on_scrollbar_changed(ScrollBarCaptures& captures, std::int32_t value);

// What the wake-up handler holds.
struct NotifierCaptures {
    std::shared_ptr<PaneHost> host;
    std::unique_ptr<pty::Fd> wakeup_fd;
    std::shared_ptr<SessionShared> session;
    QPointer<QSocketNotifier> notifier;
    std::shared_ptr<PaneFrame> frame;  // none: the host's answer repaints nothing
};
void on_notifier_activated(NotifierCaptures& captures);

// Terminal size in cells for a pane of w x h pixels: the columns left of
// the scroll bar, at least 1 x 1.
struct CellSize {
    int columns = 1;
    int rows = 1;
    bool operator==(const CellSize&) const = default;
};
CellSize pane_cell_size(int width, int height, const vexabind::FontMetrics& metrics);

// What the pseudo-terminal of a pane whose widget is width x height pixels
// is told: those cells and pixels.
struct PaneTerminalSize {
    CellSize cells;
    PixelSize pixels;
    bool operator==(const PaneTerminalSize&) const = default;
};
PaneTerminalSize pane_terminal_size(int width, int height, const vexabind::FontMetrics& metrics);

// Starts a pane's shell at the size the pane's widget of width x height
// pixels gives, so the pane's first resize finds it there and the shell
// gets no SIGWINCH at its start.
Session spawn_pane_session(const Config& config, int width, int height,
                           const vexabind::FontMetrics& metrics, std::optional<std::string> cwd);

// The selection onto the clipboard; no selection leaves it alone.
void copy_selection(SessionShared& session);
// The clipboard to the shell, bracketed when the shell asked for it.
void paste_clipboard(SessionShared& session);

// Pointer shape and hovered cell for a pointer at (x, y) in the pane.
void update_hover(const HoverContext& hover, int x, int y, bool ctrl_held);

}  // namespace brisko
