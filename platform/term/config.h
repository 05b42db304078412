#pragma once
// How a terminal is set up when it is created. Plain values; the caller keeps
// nothing alive for the terminal.

#include <cstdint>
#include <string>

namespace term {

enum class CursorShape { Block, Underline, Beam, HollowBlock, Hidden };

struct Config {
    // Lines of history kept for the primary screen. Storage grows with use,
    // never with this number, so any value up to 2^64-1 is fine.
    std::uint64_t scrollback = 10000;
    CursorShape cursor_shape = CursorShape::Block;
    bool cursor_blinking = false;
    // Characters that end a word for semantic (double-click) selection.
    std::u32string semantic_separators;
    bool osc52_copy = true;   // the shell may store into the clipboard
    bool osc52_read = false;  // the shell may ask for the clipboard's content
    bool keyboard_enhancement = false;
};

}  // namespace term
