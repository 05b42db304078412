#pragma once
// Small text and file helpers shared by the config, state and theme readers.

#include <optional>
#include <string>
#include <string_view>

namespace brisko {

bool is_valid_utf8(std::string_view bytes);

// Each broken sequence becomes one U+FFFD, for showing raw paths as text.
std::string utf8_lossy(std::string_view bytes);

// The whole content of a regular file, when it can be read and is valid
// UTF-8. Anything that is not a regular file (a directory, a FIFO that would
// block, a device) counts as unreadable.
std::optional<std::string> read_text_file(const std::string& path);

}  // namespace brisko
