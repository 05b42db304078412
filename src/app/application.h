#pragma once
// The program's start: the toolkit application, the main window with the
// tab bar in its title bar, and the first workspace.

#include <optional>
#include <string>
#include <vector>

#include "app/workspace.h"
#include "binding/app_ops.h"
#include "config/config.h"

namespace brisko {

struct Application {
    vexabind::VApplication* app = nullptr;
    AppState state;
};

// Everything, in order: UI locale, toolkit application, then build_window
// with the process's own arguments.
Application build_application(Config config);

// The steps after the toolkit application exists: main window, font
// metrics, workspace list, tab bar with its signals, colours, central
// widget, window size, icon, and the first workspace in the start directory
// that args (the arguments after the program name) name, else the current
// directory.
AppState build_window(Config config, const std::vector<std::string>& args);

// Loads the configuration, builds the application, runs the event loop and
// returns its result.
std::int32_t run();

// The process: prepares the standard descriptors and signals, runs, and
// exits with run's result, or with 101 after the message of a fatal error
// at start-up.
[[noreturn]] void program_entry();

}  // namespace brisko
