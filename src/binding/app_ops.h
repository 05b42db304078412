#pragma once
// The application object: creation with the process arguments, name,
// translations, event loop, modal and popup queries, palette colours.

#include "binding/rgb.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vexa::Widget {
class VApplication;
}

namespace vexabind {

using Vexa::Widget::VApplication;

// The arguments Qt receives. Qt keeps argc by reference and argv by pointer
// for the life of the application, so the store lives until the process
// exits. pointers holds one pointer per part, then a null pointer.
struct StaticArgv {
    std::vector<std::string> parts;
    std::vector<char*> pointers;
    int argc = 0;
};

// Fills store from the process arguments exactly as they came: no argument
// is split, merged, dropped or re-encoded (a directory name with odd bytes
// stays one argument and never turns into Qt options). With no arguments at
// all, name stands in for the program.
void build_static_argv(StaticArgv& store, const std::vector<std::string>& arguments,
                       std::string_view name);

// /proc/self/cmdline's contents as arguments: NUL-terminated strings, empty
// ones included.
std::vector<std::string> split_cmdline(std::string_view contents);
std::vector<std::string> process_arguments();

// Creates the one application object, then names it. A second call reuses
// the first argument store.
VApplication* app_new(std::string_view name);
void app_set_display_name(std::string_view name);
bool app_load_translator(VApplication* app);
std::int32_t app_exec(VApplication* app);
void app_quit();
bool app_has_modal_or_popup();
Rgb app_window_color();
Rgb app_highlight_color();

}  // namespace vexabind
