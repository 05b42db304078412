/*
 * Builds the argument vector that Qt runs on and wraps the application-wide calls for names,
 * translation, the event loop, popup queries and palette colours. app_new reads the process
 * command line, splits it into strings, keeps them with a pointer array in a function-local
 * static, and constructs the application from that store before naming it. app_exec needs app_new
 * to have run, since Qt's loop belongs to the application object.
 */
#include "binding/app_ops.h"

#include "binding/text.h"
#include "vexa/vapplication.h"
#include "vexa/vguiapplicationhelper.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <fstream>
#include <iterator>
#include <mutex>

namespace vexabind {

void build_static_argv(StaticArgv& store, const std::vector<std::string>& arguments,
                       std::string_view name) {
    // A filled store is left alone, because Qt may already hold pointers into its strings.
    if (!store.parts.empty())
        return;
    store.parts = arguments;
    if (store.parts.empty())
        store.parts.emplace_back(name);
    // The parts are complete before any pointer is taken: no reallocation
    // can move them afterwards.
    store.pointers.clear();
    store.pointers.reserve(store.parts.size() + 1);
    for (std::string& part : store.parts)
        store.pointers.push_back(part.data());
    store.pointers.push_back(nullptr);
    // The closing null pointer is not counted: two parts give three pointers and an argc of 2.
    store.argc = static_cast<int>(store.parts.size());
}

std::vector<std::string> split_cmdline(std::string_view contents) {
    std::vector<std::string> args;
    while (!contents.empty()) {
        const std::size_t end = contents.find('\0');
        if (end == std::string_view::npos) {
            args.emplace_back(contents);  // last argument without its NUL
            break;
        }
        // An empty piece is kept as an argument, so "a\0\0b\0" gives "a", "" and "b".
        args.emplace_back(contents.substr(0, end));
        contents.remove_prefix(end + 1);
    }
    return args;
}

std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in)
        return {};
    // Reads to the end of the stream, since files under /proc report no usable size.
    const std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return split_cmdline(contents);
}

namespace {

StaticArgv& static_argv() {
    // Never destroyed before the application object, which is never deleted.
    static StaticArgv store;
    return store;
}

// QColor::rgb() is 0xAARRGGBB; the alpha byte is ignored.
Rgb packed_color(const QColor& color) { return rgb_from_packed(color.rgb()); }

}  // namespace

VApplication* app_new(std::string_view name) {
    static std::once_flag once;
    StaticArgv& store = static_argv();
    std::call_once(once, [&] { build_static_argv(store, process_arguments(), name); });
    auto* app = new VApplication(store.argc, store.pointers.data());
    QCoreApplication::setApplicationName(qstring_from_utf8(name));
    return app;
}

void app_set_display_name(std::string_view name) {
    QGuiApplication::setApplicationDisplayName(qstring_from_utf8(name));
}

bool app_load_translator(VApplication* app) {
    return app->loadTranslator({QLocale::system()});
}

std::int32_t app_exec(VApplication*) {
    return QApplication::exec();
}

void app_quit() {
    QCoreApplication::quit();
}

bool app_has_modal_or_popup() {
    // Menus and drop-down lists are popups rather than modal widgets, so both are asked for.
    return QApplication::activeModalWidget() != nullptr ||
           QApplication::activePopupWidget() != nullptr;
}

Rgb app_window_color() {
    return packed_color(QGuiApplication::palette().brush(QPalette::Current, QPalette::Window).color());
}

Rgb app_highlight_color() {
    // This palette comes from the helper, while app_window_color reads Qt's own application
    // palette.
    const Vexa::Gui::VPalette palette =
        Vexa::Gui::VGuiApplicationHelper::instance()->applicationPalette();
    return packed_color(palette.brush(QPalette::Current, QPalette::Highlight).color());
}

}  // namespace vexabind
