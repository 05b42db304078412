/*
 * Ties a pane's widget, scroll bar and wake-up notifier to its session. create_pane_view builds
 * the state they share through pointers and registers the callbacks; widget events then pass
 * through pane_event_dispatch to their handlers, while shell output arrives in
 * on_notifier_activated. Painting and repaint requests work on one ShownFrame: update_shown_frame
 * moves its copy forward and reports each difference once, so its caller has to paint or request
 * those rows. The terminal lock is held briefly, not during painting or host calls. Destroying the
 * widget unregisters the callbacks, which releases what they hold.
 */
#include "view/pane_view.h"

#include <QBackingStore>
#include <QObject>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>

#include "binding/notifier_ops.h"
#include "binding/relay.h"
#include "binding/scroll_bar_ops.h"
#include "binding/widget_ops.h"
#include "session/title_slot.h"
#include "session/wakeup.h"

namespace brisko {

// Also used by pane_input.cpp.
void request_repaint(const PaintWidgetSlot& slot) {
    if (slot && *slot) vexabind::widget_update(slot->data());
}

namespace {

// Clamps where a plain cast would wrap: 70000 becomes 65535 and not 4464, and -5 becomes 0.
std::uint16_t saturate_u16(int value) {
    return static_cast<std::uint16_t>(std::clamp(value, 0, 0xFFFF));
}

std::optional<HoveredCell> hovered_of(const PaneFrame& frame) {
    return frame.hovered ? *frame.hovered : std::nullopt;
}

// Asks for the areas of `rows` that lie outside `painted`.
void request_rows(QWidget* widget, const std::vector<RowSpan>& rows, const ShownFrame& shown,
                  const vexabind::FontMetrics& metrics, const QRegion& painted) {
    for (const PixelRect& r : repaint_areas(rows, shown.snapshot.columns, shown.look, metrics)) {
        const QRect rect(r.x, r.y, r.width, r.height);
        if (!(QRegion(rect) - painted).isEmpty()) vexabind::widget_update_rect(widget, r.x, r.y, r.width, r.height);
    }
}

void handle_paint(PaneView& view, const vexabind::PaintEvent& paint) {
    PaneFrame& frame = *view.frame;
    const bool focused = view.host && view.host->pane_is_focused(view.pane_id);
    std::vector<RowSpan> changed;
    {
        auto term = view.session->terminal.lock();
        // The copy and the widget's look are brought up to date in one hold of the lock, and
        // painting below reads just the copy. What `changed` lists will not be reported again by
        // the next update, so both branches below have to account for it.
        changed = update_shown_frame(*term, frame.shown,
                                     WidgetState{paint.width, paint.height, focused, hovered_of(frame)});
    }
    const vexabind::FontMetrics& metrics = *view.metrics;
    const ScreenSnapshot& snapshot = frame.shown.snapshot;
    const FrameLook& look = frame.shown.look;
    // Only what goes to the window's backing store is what the widget
    // shows; a render into an image of its own (a grab) changes nothing.
    QWidget* widget = *view.paint_widget ? view.paint_widget->data() : nullptr;
    QBackingStore* store = widget ? widget->backingStore() : nullptr;
    QPaintEngine* engine = paint.painter ? paint.painter->paintEngine() : nullptr;
    // The painter's device is compared with the backing store's, which tells a screen paint from a
    // grab. Without a widget, store or engine the paint counts as off screen, and the frame is not
    // marked valid.
    const bool on_screen = store && engine && engine->paintDevice() == store->paintDevice();
    const PaneStyle style{metrics, view.fonts, view.colors, *view.glyphs};
    if (on_screen) {
        std::vector<PixelRect> areas;
        QRegion asked;
        for (const vexabind::PaintArea& a : paint.areas) {
            areas.push_back(PixelRect{a.x, a.y, a.width, a.height});
            asked += QRect(a.x, a.y, a.width, a.height);
        }
        paint_pane(snapshot, look, paint.painter, style, areas);
        // Rows that changed since the last copy outside what was asked for
        // now are asked for next.
        if (!areas.empty()) request_rows(widget, changed, frame.shown, metrics, asked);
        frame.shown.valid = true;
    } else {
        paint_pane(snapshot, look, paint.painter, style);
        // The widget does not show what this copy brought.
        if (frame.shown.valid && widget) request_rows(widget, changed, frame.shown, metrics, QRegion());
    }

    if (QScrollBar* bar = *view.scroll_bar) {
        ScrollBarFigures figures;
        {
            // The offset of this moment, not the snapshot's.
            auto term = view.session->terminal.lock();
            figures = scroll_bar_figures(term->total_lines(), static_cast<std::size_t>(term->screen_lines()),
                                         term->display_offset());
        }
        // The bar's valueChanged comes back synchronously; the guard sends
        // it away before it could scroll the display again.
        *view.scrollbar_guard = true;
        vexabind::scroll_bar_set_range(bar, 0, figures.maximum);
        vexabind::scroll_bar_set_page_step(bar, figures.page_step);
        vexabind::scroll_bar_set_value(bar, figures.value);
        *view.scrollbar_guard = false;
    }

    const long long row = static_cast<long long>(snapshot.cursor.line.value) +
                          static_cast<long long>(std::min<std::size_t>(snapshot.display_offset, INT_MAX));
    if (row >= 0 && row < snapshot.screen_lines && *view.paint_widget) {
        vexabind::paint_widget_set_ime_rect(
            view.paint_widget->data(), static_cast<int>(snapshot.cursor.column.value) * metrics.cell_width,
            static_cast<int>(row) * metrics.line_height, metrics.cell_width, metrics.line_height);
    }
}

// The terminal takes its new size before the pseudo-terminal does, so a program that redraws on
// hearing of the change finds a grid that already fits. The two locks are held one after the
// other, not nested.
void handle_resize(PaneView& view, const vexabind::ResizeEvent& resize) {
    const int w = resize.width;
    const int h = resize.height;
    if (QScrollBar* bar = *view.scroll_bar) {
        vexabind::widget_move(bar, w - kScrollBarWidth, 0);
        vexabind::widget_resize(bar, kScrollBarWidth, h);
    }
    const PaneTerminalSize size = pane_terminal_size(w, h, *view.metrics);
    {
        auto term = view.session->terminal.lock();
        term->resize(size.cells.columns, size.cells.rows);
    }
    std::lock_guard<std::mutex> lock(view.session->master.mutex);
    // The master may be gone already; the terminal is then resized alone. The pty size takes rows
    // before columns, the reverse of term->resize above.
    if (view.session->master.value) {
        try {
            view.session->master.value->resize(pty::Size{saturate_u16(size.cells.rows),
                                                         saturate_u16(size.cells.columns), size.pixels.width,
                                                         size.pixels.height});
        } catch (const std::system_error&) {
            // A failed resize leaves the shell at its old size; the terminal keeps the new one.
        }
    }
}

void handle_focus(PaneView& view, const vexabind::FocusEvent& focus) {
    if (!view.host) return;
    if (focus.focused) view.host->pane_focus_in(view.pane_id, view.session);
    else view.host->pane_focus_out(view.pane_id, *view.paint_widget);
}

}  // namespace

// Defined in pane_input.cpp.
void handle_key(PaneView& view, const vexabind::KeyEvent& key);
void handle_ime(PaneView& view, const vexabind::ImeEvent& ime);
void handle_mouse(PaneView& view, const vexabind::MouseEvent& mouse);
void handle_wheel(PaneView& view, const vexabind::WheelEvent& wheel);

void request_changed_rows(PaneFrame& frame, SessionShared& session) {
    QWidget* widget = frame.paint_widget && *frame.paint_widget ? frame.paint_widget->data() : nullptr;
    if (!widget) return;
    // Until the widget has painted the frame there is nothing to compare with, so all of it is
    // requested and the copy is left untouched for the first paint.
    if (!frame.shown.valid || !frame.metrics) {
        vexabind::widget_update(widget);
        return;
    }
    // A focus change repaints the workspace's panes whole.
    const WidgetState state{vexabind::widget_width(widget), vexabind::widget_height(widget), frame.shown.look.focused,
                            hovered_of(frame)};
    std::vector<RowSpan> changed;
    {
        auto term = session.terminal.lock();
        // This advances the same copy handle_paint uses, so the rows must be requested below: the
        // coming paint will no longer find them changed. The lock is taken here, so callers let go
        // of theirs first.
        changed = update_shown_frame(*term, frame.shown, state);
    }
    if (std::all_of(changed.begin(), changed.end(), [](const RowSpan& r) { return r.empty(); })) return;
    request_rows(widget, changed, frame.shown, *frame.metrics, QRegion());
}

CellSize pane_cell_size(int width, int height, const vexabind::FontMetrics& metrics) {
    const int cw = std::max(metrics.cell_width, 1);
    const int lh = std::max(metrics.line_height, 1);
    // The last column must not lie under the scroll bar. The pseudo-terminal
    // counts in 16 bits; the terminal never gets more than it can be told.
    auto cells = [](int pixels, int per_cell) { return std::clamp(pixels / per_cell, 1, 0xFFFF); };
    // The division rounds down and the rest becomes a margin: 610 pixels at a line height of 20
    // give 30 rows and 10 spare pixels. A widget narrower than the scroll bar makes the width
    // negative, and the clamp still yields one column.
    return CellSize{cells(width - kScrollBarWidth, cw), cells(height, lh)};
}

PaneTerminalSize pane_terminal_size(int width, int height, const vexabind::FontMetrics& metrics) {
    // The cells leave out the scroll bar's width, while the pixel size is that of the full widget.
    return PaneTerminalSize{pane_cell_size(width, height, metrics), PixelSize{saturate_u16(width), saturate_u16(height)}};
}

Session spawn_pane_session(const Config& config, int width, int height, const vexabind::FontMetrics& metrics,
                           std::optional<std::string> cwd) {
    // Uses the same calculation as handle_resize, so a shell started for a given widget size gets
    // the grid that a resize to that size would give it.
    const PaneTerminalSize size = pane_terminal_size(width, height, metrics);
    return spawn_session(config, static_cast<std::size_t>(size.cells.columns), static_cast<std::size_t>(size.cells.rows),
                         std::move(cwd), size.pixels);
}

vexabind::FontHandle build_font(const Config& config) {
    vexabind::FontHandle font = vexabind::font_new();
    if (config.font_family) vexabind::font_set_family(font, *config.font_family);
    else vexabind::font_set_monospace(font);
    vexabind::font_set_point_size(font, config.font_size);
    vexabind::font_set_full_hinting(font);
    return font;
}

void on_pane_widget_event(PaneView& view, vexabind::PaintWidgetEvent event) {
    pane_event_dispatch(view, std::move(event));
}

void pane_event_dispatch(PaneView& view, vexabind::PaintWidgetEvent event) {
    // The event type is picked at compile time for each alternative of the variant. A type without
    // a branch here is ignored silently, so a new kind of event needs its own line.
    std::visit(
        [&view](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, vexabind::PaintEvent>) handle_paint(view, e);
            else if constexpr (std::is_same_v<E, vexabind::KeyEvent>) handle_key(view, e);
            else if constexpr (std::is_same_v<E, vexabind::MouseEvent>) handle_mouse(view, e);
            else if constexpr (std::is_same_v<E, vexabind::WheelEvent>) handle_wheel(view, e);
            else if constexpr (std::is_same_v<E, vexabind::ImeEvent>) handle_ime(view, e);
            else if constexpr (std::is_same_v<E, vexabind::ResizeEvent>) handle_resize(view, e);
            else if constexpr (std::is_same_v<E, vexabind::FocusEvent>) handle_focus(view, e);
        },
        event);
}

void on_scrollbar_changed(ScrollBarCaptures& captures, std::int32_t value) {
    if (*captures.guard) return;
    {
        auto term = captures.session->terminal.lock();
        const auto history = static_cast<std::int64_t>(
            std::min<std::size_t>(term->history_size(), static_cast<std::size_t>(INT_MAX)));
        const auto offset = static_cast<std::int64_t>(term->display_offset());
        // The bar counts from the oldest line and the display offset from the newest, so the
        // wanted offset is history - value and delta is the step to it. With history 100, offset
        // 10 and value 70, delta is 20 and the offset becomes 30. A bar already in step gives 0
        // and causes no repaint.
        const std::int64_t delta = history - (static_cast<std::int64_t>(value) + offset);
        if (delta == 0) return;
        term->scroll_display(delta);
    }
    request_repaint(captures.paint_widget);
}

// Empties the wake-up socket first, then writes pending replies, and only then tells the host
// about an end or new output, so replies go out before the pane can be removed.
void on_notifier_activated(NotifierCaptures& captures) {
    bool ended = false;
    if (captures.wakeup_fd && captures.wakeup_fd->valid()) {
        std::array<char, 4096> buffer{};
        for (;;) {
            // Reads without blocking until nothing is left, so many announcements lead to one
            // update. An interrupted call is repeated; any other error ends the loop without
            // counting as the shell's end.
            ssize_t n = ::recv(captures.wakeup_fd->get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (n == 0) {
                // The reader closed its end: nothing will ever come again.
                ended = true;
                break;
            }
            if (std::find(buffer.begin(), buffer.begin() + n, kWakeEnded) != buffer.begin() + n)
                ended = true;
        }
    }
    write_replies_to_pane(*captures.session);
    if (ended) {
        // Always first: at its end of stream the socket stays readable, and
        // an enabled notifier would fire without pause.
        if (captures.notifier) vexabind::socket_notifier_set_enabled(captures.notifier, false);
        // The host may destroy the widget in this call, and its destroyed hook unregisters the
        // handler that holds `captures`. Nothing may use `captures` afterwards, hence the return.
        if (captures.host) captures.host->pane_ended(captures.session);
        return;
    }
    // While the host answers false, no rows are requested and the frame's copy stays behind; a
    // later update picks up the accumulated changes.
    if (captures.host && captures.host->pane_output(captures.session) && captures.frame)
        request_changed_rows(*captures.frame, *captures.session);
}

PaneEntry create_pane_view(const ViewContext& context, QWidget* parent, std::uint64_t pane_id,
                           Session spawned) {
    std::shared_ptr<SessionShared> session = std::move(spawned.session);
    const std::uint32_t pid = spawned.pid;
    // The pane's handlers, filled in as they are registered.
    struct Handlers {
        vexabind::CallbackId view = 0, bar = 0, notifier = 0;
        QPointer<QSocketNotifier> socket_notifier;
    };
    auto handlers = std::make_shared<Handlers>();
    QPointer<vexabind::VexaPaintWidget> widget;
    try {
        // The checks stand inside the try so that a failure here still reaches the hang-up of the
        // shell that was already started.
        if (!session) throw std::invalid_argument("pane without a session");
        if (!context.metrics) throw std::invalid_argument("pane without font metrics");
        auto paint_slot = std::make_shared<QPointer<vexabind::VexaPaintWidget>>();
        auto bar_slot = std::make_shared<QPointer<QScrollBar>>();
        auto guard = std::make_shared<bool>(false);
        auto rect = std::make_shared<PaneBounds>();

        auto view = std::make_shared<PaneView>();
        view->config = clone_config(context.config);
        view->colors = context.colors;
        view->host = context.host;
        view->session = session;
        view->metrics = context.metrics;
        for (std::size_t i = 0; i < view->fonts.size(); ++i) {
            view->fonts[i] = build_font(view->config);
            // The two low bits of the index choose the style exactly as font_index does: 1 is
            // bold, 2 italic and 3 both. Changing one without the other would paint text in the
            // wrong face.
            if (i & 1) vexabind::font_set_bold(view->fonts[i], true);
            if (i & 2) vexabind::font_set_italic(view->fonts[i], true);
        }
        view->glyphs = std::make_shared<GlyphCache>();
        prepare_glyph_cache(*view->glyphs, view->fonts, *view->metrics);
        view->hovered = std::make_shared<std::optional<HoveredCell>>();
        view->frame = std::make_shared<PaneFrame>();
        view->frame->metrics = view->metrics;
        view->frame->paint_widget = paint_slot;
        view->frame->hovered = view->hovered;
        view->scroll_bar = bar_slot;
        view->scrollbar_guard = guard;
        view->paint_widget = paint_slot;
        view->last_pointer = std::make_shared<std::pair<int, int>>(0, 0);
        view->cursor_shape = std::make_shared<int>(kIBeamCursor);
        // The hover context, the frame and the view share these pointers. A cell that update_hover
        // stores is therefore the one hovered_of reads at the next paint.
        view->hover = HoverContext{session, view->metrics, view->cursor_shape, paint_slot, view->hovered, view->frame};
        view->rect = rect;
        view->divider_drag = std::make_shared<std::optional<std::uint64_t>>();
        view->selecting = std::make_shared<bool>(false);
        view->click = std::make_shared<ClickRecord>();
        view->pane_id = pane_id;
        view->shell_pid = pid;
        view->writes = make_shell_write_queue(session);

        // The callback is registered before the widget exists, so events sent during its
        // construction find a handler. The slots are still empty then, which is why handlers test
        // them before use.
        handlers->view = vexabind::next_callback_id();
        vexabind::register_paint_widget_callback(
            handlers->view,
            [view](vexabind::PaintWidgetEvent event) { on_pane_widget_event(*view, std::move(event)); });
        widget = vexabind::paint_widget_new(handlers->view, parent);
        if (!widget) throw std::runtime_error("assertion failed: !ptr.is_null()");
        // The pane is released with its widget: the handlers hold the
        // session, its scrollback and descriptors, and the wake-up socket.
        QObject::connect(widget, &QObject::destroyed, [handlers] {
            // The order matters because this can run from inside the notifier's own signal,
            // through pane_ended. The notifier is disabled before unregistering drops the captures
            // that own its descriptor, and it is deleted later, once the signal has returned.
            QPointer<QSocketNotifier> notifier = handlers->socket_notifier;
            if (notifier) vexabind::socket_notifier_set_enabled(notifier, false);
            if (handlers->notifier) vexabind::unregister_callback(handlers->notifier);
            if (handlers->bar) vexabind::unregister_callback(handlers->bar);
            vexabind::unregister_callback(handlers->view);
            if (notifier) notifier->deleteLater();
        });
        *paint_slot = widget;
        vexabind::widget_set_cursor(widget, kIBeamCursor);

        QScrollBar* bar = vexabind::scroll_bar_new(widget);
        // A child widget without a cursor of its own would inherit the pane's I-beam.
        vexabind::widget_set_cursor(bar, kArrowCursor);
        vexabind::widget_show(bar);
        *bar_slot = bar;

        const vexabind::CallbackId bar_id = vexabind::next_callback_id();
        handlers->bar = bar_id;
        vexabind::register_callback_i32(
            bar_id, [captures = std::make_shared<ScrollBarCaptures>(ScrollBarCaptures{guard, session, paint_slot})](
                        std::int32_t value) { on_scrollbar_changed(*captures, value); });
        // If the connection fails, the handler is removed at once and its id set back to 0, so the
        // destroyed hook does not unregister it again. The pane goes on with a bar that shows the
        // position but does not scroll.
        if (!vexabind::relay_connect_i32(bar, "valueChanged(int)", bar_id)) {
            vexabind::unregister_callback(bar_id);
            handlers->bar = 0;
        }

        if (spawned.wakeup_fd && spawned.wakeup_fd->valid()) {
            QSocketNotifier* notifier = vexabind::socket_notifier_new(spawned.wakeup_fd->get());
            handlers->socket_notifier = notifier;
            // The captures take over the wake-up descriptor and live as long as the registered
            // callback, which keeps it open while the notifier watches it.
            auto captures = std::make_shared<NotifierCaptures>(
                NotifierCaptures{context.host, std::move(spawned.wakeup_fd), session, notifier, view->frame});
            const vexabind::CallbackId notifier_id = vexabind::next_callback_id();
            handlers->notifier = notifier_id;
            vexabind::register_callback0(notifier_id, [captures] { on_notifier_activated(*captures); });
            if (!vexabind::relay_connect0(notifier, "activated(QSocketDescriptor)", notifier_id)) {
                vexabind::unregister_callback(notifier_id);
                handlers->notifier = 0;
            }
        }

        return PaneEntry{session, rect, pane_id, widget, bar, pid};
    } catch (...) {
        if (widget) {
            delete widget.data();  // its destroyed hook unregisters the handlers
        } else if (handlers->view) {
            vexabind::unregister_callback(handlers->view);
        }
        // The pointer is null if the notifier has already gone with its parent. If the hook has
        // merely scheduled its deletion, deleting it here is allowed, and Qt drops the pending
        // request.
        if (handlers->socket_notifier) delete handlers->socket_notifier.data();
        // The shell was running before this function was called, so a failed pane has to hang it
        // up. A pid of 0 must be skipped, since kill would then signal this program's own process
        // group.
        if (pid != 0) ::kill(static_cast<pid_t>(pid), SIGHUP);
        throw;
    }
}

}  // namespace brisko
