#pragma once
// Handing a directory or a link to the desktop through "xdg-open".

#include <cstdint>
#include <string_view>

namespace brisko {

// Starts "xdg-open" (found on PATH) with path as its one argument, with no
// shell in between, stdin/stdout/stderr on /dev/null, none of our other
// descriptors, SIGPIPE back at its default and no signals blocked. Returns at
// once; a helper thread reaps that one child by its pid. A missing or
// unstartable "xdg-open" does nothing and reports nothing.
void open_with_xdg_open(std::string_view path);

// Opens the directory the process is in now (read from /proc) in the file
// manager; nothing when the process is gone or its directory is unreadable.
void on_menu_open_in_file_manager(std::int32_t pid);

}  // namespace brisko
