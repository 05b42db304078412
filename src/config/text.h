#pragma once
// Small text and file helpers shared by the config, state and theme readers.

#include <optional>
#include <string>
#include <string_view>

namespace brisko {

bool is_valid_utf8(std::string_view bytes);

// Each broken sequence becomes one U+FFFD, for showing raw paths as text.
std::string utf8_lossy(std::string_view bytes);

// Control characters (C0, DEL, C1) as \u{..}, so that text from a file or
// the environment cannot send escape sequences to the terminal that shows a
// message. The quoted form adds the quotes and escapes '"', '\' and the
// common \n, \t, \r.
std::string escape_control_chars(std::string_view text, bool quoted = false);

// The whole content of a regular file, when it can be read and is valid
// UTF-8. Anything that is not a regular file (a directory, a FIFO that would
// block, a device) counts as unreadable.
std::optional<std::string> read_text_file(const std::string& path);

}  // namespace brisko
