#pragma once
// Shared pieces of the view tests: a terminal fed through the real parser,
// a pane built over a session, a recording host, and waiting on the event
// loop with a deadline.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "session/session.h"
#include "term/parser.h"
#include "term/term.h"
#include "term/utf8.h"
#include "view/pane_host.h"
#include "view/pane_view.h"

namespace brisko::test {

// 8 x 16 cells with the baseline at 12, whatever font the machine has.
inline const vexabind::FontMetrics kMetrics{8, 16, 12};

inline QColor qcolor(Rgb c) { return QColor(c.r, c.g, c.b); }

// Colour of c at alpha a (0..255) over background bg, as the raster engine
// blends it (within rounding).
inline QColor blend(Rgb c, int a, Rgb bg) {
    auto mix = [a](int top, int under) { return (top * a + under * (255 - a) + 127) / 255; };
    return QColor(mix(c.r, bg.r), mix(c.g, bg.g), mix(c.b, bg.b));
}

inline bool near_color(QColor a, QColor b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Feeds bytes through a parser into a terminal, as the reader thread does.
inline void feed(term::Term& term, std::string_view bytes) {
    term::Parser parser;
    parser.advance(term, bytes);
}

inline void feed(SessionShared& session, std::string_view bytes) {
    auto term = session.terminal.lock();
    feed(*term, bytes);
}

class NullListener : public term::Listener {
public:
    void send_event(term::Event) override {}
};

inline std::unique_ptr<term::Term> make_term(int cols, int rows, std::uint64_t scrollback = 100) {
    term::Config config;
    config.scrollback = scrollback;
    return std::make_unique<term::Term>(config, cols, rows, std::make_unique<NullListener>());
}

// The four pane fonts of the default configuration.
inline const PaneFonts& pane_fonts() {
    static PaneFonts fonts = [] {
        PaneFonts out;
        const Config config = config_default();
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = build_font(config);
            if (i & 1) vexabind::font_set_bold(out[i], true);
            if (i & 2) vexabind::font_set_italic(out[i], true);
        }
        return out;
    }();
    return fonts;
}

// Paints a pane: a glyph cache for its metrics, and the parts of a frame.
struct Painter {
    vexabind::FontMetrics metrics = kMetrics;
    ColorScheme colors = dark_default_scheme;
    GlyphCache glyphs;

    explicit Painter(vexabind::FontMetrics m = kMetrics) : metrics(m) {
        prepare_glyph_cache(glyphs, pane_fonts(), metrics);
    }
    PaneStyle style() { return PaneStyle{metrics, pane_fonts(), colors, glyphs}; }
    FrameLook look(const term::Term& term, bool focused = true,
                   term::CursorShape shape = term::CursorShape::Block) const {
        return FrameLook{term.columns() * metrics.cell_width, term.screen_lines() * metrics.line_height, focused,
                         shape, std::nullopt};
    }
    // A whole frame onto a magenta image of the look's size.
    QImage paint(const ScreenSnapshot& snapshot, const FrameLook& look,
                 QImage::Format format = QImage::Format_ARGB32) {
        QImage image(look.width, look.height, format);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        paint_pane(snapshot, look, &painter, style());
        return image;
    }
    QImage paint(const term::Term& term, bool focused = true, term::CursorShape shape = term::CursorShape::Block) {
        return paint(snapshot_visible_cells(term), look(term, focused, shape));
    }
};

inline std::string screen_text(SessionShared& session) {
    std::vector<term::Cell> cells;
    int columns = 0;
    {
        auto term = session.terminal.lock();
        term->copy_visible(cells);
        columns = term->columns();
    }
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0 && i % static_cast<std::size_t>(columns) == 0) out += '\n';
        if (cells[i].flags & term::Cell::WIDE_CHAR_SPACER) continue;
        term::append_utf8(out, cells[i].ch ? cells[i].ch : U' ');
    }
    return out;
}

// Runs the event loop until done() or the deadline.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records what the pane asks; removes the pane (deferred) when its shell ends.
class RecordingHost : public PaneHost {
public:
    bool pane_output(const std::shared_ptr<SessionShared>&) override {
        ++outputs;
        return true;
    }
    void pane_ended(const std::shared_ptr<SessionShared>& session) override {
        ++ended;
        ended_session = session.get();
        if (remove_on_end && widget) widget->deleteLater();
    }
    void run_action(Action action, std::uint64_t) override { actions.push_back(action); }
    void pane_focus_in(std::uint64_t, const std::shared_ptr<SessionShared>&) override { ++focus_ins; }
    void pane_focus_out(std::uint64_t, QPointer<vexabind::VexaPaintWidget>) override { ++focus_outs; }
    void show_context_menu(std::uint64_t, const std::shared_ptr<SessionShared>&,
                           QPointer<vexabind::VexaPaintWidget>, int, int) override {
        ++context_menus;
    }
    std::optional<std::uint64_t> divider_press(std::uint64_t, QPointer<vexabind::VexaPaintWidget>, int,
                                               int) override {
        return std::nullopt;
    }
    bool divider_drag(std::uint64_t, std::uint64_t, int, int, int) override { return false; }
    std::optional<int> divider_shape_at(std::uint64_t, int, int) override { return std::nullopt; }
    void open_url(const std::string& url) override { urls.push_back(url); }
    bool pane_is_focused(std::uint64_t) override { return focused; }

    int outputs = 0;
    int ended = 0;
    const SessionShared* ended_session = nullptr;
    int focus_ins = 0;
    int focus_outs = 0;
    int context_menus = 0;
    bool focused = true;
    bool remove_on_end = true;
    QPointer<QWidget> widget;
    std::vector<Action> actions;
    std::vector<std::string> urls;
};

inline ViewContext make_context(std::shared_ptr<PaneHost> host, Config config = config_default()) {
    return ViewContext{std::move(config), std::make_shared<vexabind::FontMetrics>(kMetrics),
                       dark_default_scheme, std::move(host)};
}

inline Config sh_config() {
    Config config = config_default();
    config.shell = "/bin/sh";
    return config;
}

// A pane in a shown container; the widget sized to cols x rows cells (plus
// the scroll bar) so that the terminal and its widget agree.
struct PaneFixture {
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::unique_ptr<QWidget> container = std::make_unique<QWidget>();
    PaneEntry entry;

    // Over a session without a shell.
    void open_detached(int cols = 20, int rows = 5, Config config = config_default()) {
        Session session{make_session_shared(config, static_cast<std::size_t>(cols), static_cast<std::size_t>(rows)),
                        0, nullptr};
        open(std::move(session), cols, rows, std::move(config));
    }
    // Over a real shell.
    void open_shell(int cols = 80, int rows = 24, Config config = sh_config()) {
        Session session = spawn_session(config, static_cast<std::size_t>(cols), static_cast<std::size_t>(rows),
                                        std::nullopt);
        open(std::move(session), cols, rows, std::move(config));
    }
    void open(Session session, int cols, int rows, Config config) {
        entry = create_pane_view(make_context(host, std::move(config)), container.get(), 1, std::move(session));
        host->widget = entry.paint_widget.data();
        container->resize(cols * kMetrics.cell_width + kScrollBarWidth + 40, rows * kMetrics.line_height + 40);
        container->show();
        entry.paint_widget->resize(cols * kMetrics.cell_width + kScrollBarWidth, rows * kMetrics.line_height);
        entry.paint_widget->show();
    }
    void send(vexabind::PaintWidgetEvent event) {
        vexabind::dispatch_paint_widget_event(entry.paint_widget->callback_id(), std::move(event));
    }
    QImage render() {
        QImage image(entry.paint_widget->size(), QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        entry.paint_widget->render(&image);
        return image;
    }
    ~PaneFixture() {
        delete entry.paint_widget.data();
        QApplication::processEvents();
        if (entry.shell_pid) ::kill(static_cast<pid_t>(entry.shell_pid), SIGKILL);
    }
};

}  // namespace brisko::test
