/*
 * Takes the program from start to exit: it creates the application object, builds and sizes the
 * main window, opens the first workspace, runs the event loop and then lets the state go. The
 * window's parts are gathered in one AppState, which is filled step by step and copied into signal
 * handlers and panes. The order of the steps therefore matters, because a copy does not see a
 * field that is set later. Errors thrown while building or running end up in program_entry, which
 * turns them into a message and an exit code.
 */
#include "app/application.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "app/app_host.h"
#include "app/startup.h"
#include "app/translation.h"
#include "app/workspaces.h"
#include "binding/vexabind.h"
#include "config/state.h"
#include "config/text.h"
#include "config/theme.h"
#include "view/pane_view.h"

namespace brisko {

using vexabind::VexaPaintWidget;

namespace {

void set_up_tab_bar(Vexa::Widget::VTabBar* bar) {
    vexabind::tab_bar_set_tabs_closable(bar, true);
    vexabind::tab_bar_set_visible_add_button(bar, true);
    // Tabs that do not stretch leave room at the bar's end for the add button, which could
    // otherwise lie over the last tab.
    vexabind::tab_bar_set_expanding(bar, false);
    vexabind::tab_bar_set_document_mode(bar, true);
    // Tabs can be reordered within the bar, which is why tabMoved is handled below; the dragable
    // flag is only stored by the bar.
    vexabind::tab_bar_set_movable(bar, true);
    vexabind::tab_bar_set_dragable(bar, false);
    vexabind::tab_bar_install_label_style(bar);
}

// A signal whose connection fails leaves no handler behind; the relay has
// already warned.
void connect_tab_bar_signals(const AppState& app) {
    // The handlers below get copies of these pointers, so app.central_widget must already be the
    // real central widget. The QPointer yields null once that widget is gone.
    Vexa::Widget::VTabBar* bar = app.tab_bar.data();
    const std::shared_ptr<WorkspaceList> list = app.workspaces;
    const std::shared_ptr<CurrentTab> current = app.current_tab;
    const QPointer<VexaPaintWidget> central = app.central_widget;

    // Each signal gets an id of its own, and its handler is registered before the connection is
    // made, so that the first signal already finds it.
    vexabind::CallbackId id = vexabind::next_callback_id();
    vexabind::register_callback_i32(id, [list, current, central](std::int32_t row) {
        on_current_changed(*list, *current, central.data(), row);
    });
    // The signal is named by text, so a wrong name or argument list shows up only at run time, as
    // a failed connection.
    if (!vexabind::relay_connect_i32(bar, "currentChanged(int)", id))
        vexabind::unregister_callback(id);

    id = vexabind::next_callback_id();
    vexabind::register_callback_i32(
        id, [list](std::int32_t index) { on_tab_close_requested(*list, index); });
    if (!vexabind::relay_connect_i32(bar, "tabCloseRequested(int)", id))
        vexabind::unregister_callback(id);

    id = vexabind::next_callback_id();
    vexabind::register_callback_i32_i32(id,
                                        [list, current, central](std::int32_t from, std::int32_t to) {
                                            on_tab_moved(*list, *current, central.data(), from, to);
                                        });
    if (!vexabind::relay_connect_i32_i32(bar, "tabMoved(int,int)", id))
        vexabind::unregister_callback(id);

    id = vexabind::next_callback_id();
    // Captures the whole record as it is now, where the other handlers take only the parts they
    // use.
    vexabind::register_callback0(id, [app] { on_new_tab_requested(app); });
    if (!vexabind::relay_connect0(bar, "tabAddRequested()", id))
        vexabind::unregister_callback(id);
}

// All screens together: a window may span several, never more.
WindowSize screen_limit() {
    // Stands in when there is no primary screen or its geometry is empty, so that the limit is
    // never zero or negative.
    constexpr WindowSize fallback{16384, 16384};
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return fallback;
    // The virtual geometry spans the screens of one desktop: two of 1920 x 1080 side by side give
    // a limit of about 3840 x 1080, less the space taken by panels.
    const QSize size = screen->availableVirtualGeometry().size();
    if (size.width() <= 0 || size.height() <= 0)
        return fallback;
    return {size.width(), size.height()};
}

// The saved size, else room for an 80 x 24 terminal: the central widget's
// cells plus the scroll bar beside them, and the window around the central
// widget (the title bar with the tabs), measured with the title bar laid out.
void size_main_window(const AppState& app) {
    QWidget* window = app.main_window.data();
    QWidget* central = app.central_widget.data();
    const State state = load_state();
    const WindowSize limit = screen_limit();
    // A first size without the surroundings, needed only to have a window that can be laid out and
    // measured.
    const WindowSize first = clamp_window_size(initial_window_size(state, *app.metrics), limit);
    vexabind::widget_resize(window, first.width, first.height);
    if (app.tab_bar)
        vexabind::widget_relayout(app.tab_bar.data());
    // What the window needs beyond the terminal's cells. If the window measures 800 x 600 and the
    // central widget 800 x 550, this is the scroll bar's width by 50.
    const WindowSize around{
        vexabind::widget_width(window) - vexabind::widget_width(central) + kScrollBarWidth,
        vexabind::widget_height(window) - vexabind::widget_height(central)};
    // The size is worked out again from the same state, now with the measured surroundings, and
    // clamped again because they may push it past the limit.
    const WindowSize size =
        clamp_window_size(initial_window_size(state, *app.metrics, around), limit);
    vexabind::widget_resize(window, size.width, size.height);
}

}  // namespace

AppState build_window(Config config, const std::vector<std::string>& args) {
    Vexa::Widget::VMainWindow* window = vexabind::main_window_new();
    vexabind::check_non_null(window);
    vexabind::widget_set_window_title(window, "brisko");

    std::shared_ptr<const vexabind::FontMetrics> metrics;
    {
        // The font is needed only for measuring and ends with this block; the metrics live on,
        // shared and read-only.
        const vexabind::FontHandle font = build_font(config);
        metrics = std::make_shared<const vexabind::FontMetrics>(vexabind::font_metrics(font));
    }

    auto workspaces = std::make_shared<WorkspaceList>();
    auto current_tab = std::make_shared<CurrentTab>();

    Vexa::Widget::VTabBar* bar = vexabind::tab_bar_new();
    vexabind::check_non_null(bar);

    std::optional<Theme> theme;
    if (config.theme) {
        theme = load_theme(*config.theme);
        if (!theme) {
            // The name as written, but never a control sequence for the
            // terminal we were started from.
            const std::string message =
                "brisko: theme '" + escape_control_chars(*config.theme) + "' not found, using default\n";
            std::fwrite(message.data(), 1, message.size(), stderr);
        }
    }
    // A null theme stands for both cases, none configured and one that could not be loaded.
    const ColorScheme colors =
        build_color_scheme(theme ? &*theme : nullptr, vexabind::app_window_color());

    AppState app;
    app.config = clone_config(config);
    app.workspaces = workspaces;
    app.current_tab = current_tab;
    app.metrics = metrics;
    app.tab_bar = bar;
    app.main_window = window;
    app.colors = colors;
    // Holds the field until the central widget exists; never shown.
    VexaPaintWidget* placeholder =
        vexabind::paint_widget_new(vexabind::register_noop_paint_widget_callback(), nullptr);
    vexabind::expect_non_null(placeholder);
    app.central_widget = placeholder;

    {
        const vexabind::CallbackId id = vexabind::next_callback_id();
        const QPointer<Vexa::Widget::VMainWindow> main_window = window;
        // Registered before the widget exists, because the widget is created with the id. The
        // handler holds the window weakly and passes on null once it has been deleted.
        vexabind::register_paint_widget_callback(
            id, [workspaces, main_window](vexabind::PaintWidgetEvent event) {
                on_central_widget_event(*workspaces, main_window.data(), event);
            });
        VexaPaintWidget* central = vexabind::paint_widget_new(id, nullptr);
        vexabind::expect_non_null(central);
        app.central_widget = central;
    }
    // The field already points to the real central widget, so nothing in app refers to the
    // placeholder when it is deleted.
    vexabind::widget_delete_later(placeholder);

    set_up_tab_bar(bar);
    // Has to come after the central widget is set: connected earlier, the handlers would keep a
    // pointer to the placeholder, which becomes null when that is deleted.
    connect_tab_bar_signals(app);

    vexabind::main_window_set_central_widget(window, app.central_widget.data());

    {
        const vexabind::IconHandle icon = vexabind::icon_from_theme("mirelt-terminal");
        vexabind::widget_set_window_icon(window, icon);
        vexabind::main_window_set_titlebar_icon(window, icon);
    }
    // The bar goes into the title bar before the window is sized, because its height is part of
    // what size_main_window measures around the central widget.
    vexabind::main_window_set_titlebar_widget(window, bar);
    size_main_window(app);
    vexabind::widget_show(window);
    // The window's layout is done before the first shell takes the central
    // widget's size, whenever the platform would get round to it.
    vexabind::widget_relayout(bar);

    // A directory found in the arguments comes first; without one the shell starts in the
    // program's own current directory.
    std::optional<std::string> start = scan_start_directory(args, names_directory);
    if (!start)
        start = current_directory();
    new_workspace(app, std::move(start));
    return app;
}

Application build_application(Config config) {
    // The locale is settled before the application object is made, while the translator is loaded
    // into that object and so has to wait for it.
    set_ui_locale(choose_ui_locale(lookup_process_env));
    vexabind::VApplication* application = vexabind::app_new("brisko");
    vexabind::check_non_null(application);
    vexabind::app_set_display_name("brisko");
    vexabind::app_load_translator(application);

    std::vector<std::string> args = vexabind::process_arguments();
    // Drops the program's own name: "brisko /tmp" leaves just "/tmp". The check matters because
    // erasing from an empty vector is undefined.
    if (!args.empty())
        args.erase(args.begin());
    // Qt allows widgets only once the application object exists, so the window is built after it.
    AppState state = build_window(std::move(config), args);
    return Application{application, std::move(state)};
}

std::int32_t run() {
    Application application = build_application(load_config());
    const std::int32_t result = vexabind::app_exec(application.app);
    // The state is let go explicitly once the event loop has ended; application.state is moved
    // from here and must not be used afterwards.
    drop_app_state(std::move(application.state));
    return result;
}

// Does not return: each path ends in std::exit, which does not destroy the locals of functions
// still running. The work is done in run(), so its locals are already gone by then, whether it
// returned or threw.
void program_entry() {
    prepare_process();
    std::int32_t result = 0;
    try {
        result = run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "brisko: %s\n", error.what());
        std::fflush(stderr);
        std::exit(101);
    } catch (...) {
        std::fprintf(stderr, "brisko: fatal error at start-up\n");
        std::fflush(stderr);
        std::exit(101);
    }
    std::exit(result);
}

}  // namespace brisko
