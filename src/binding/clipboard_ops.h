#pragma once
// The clipboard. Mode 1 is the primary selection, anything else the
// clipboard proper; the program only ever uses the default 0.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexabind {

// Empty when the clipboard holds no text.
std::string clipboard_text(std::int32_t mode = 0);
void clipboard_set_text(std::string_view text, std::int32_t mode = 0);

}  // namespace vexabind
