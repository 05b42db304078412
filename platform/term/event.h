#pragma once
// The terminal's one way out to its owner. Events are raised synchronously
// while the caller holds the terminal's lock, so a listener must never call
// back into the Term.

#include <string>

namespace term {

enum class EventKind {
    Title,                // text: the new title (may be empty)
    ResetTitle,           // the shell asked for the default title
    PtyWrite,             // text: reply bytes for the shell
    ClipboardStore,       // text: decoded data; index: selector byte ('c', 'p', ...)
    ClipboardLoad,        // index: selector byte; the owner may answer with PtyWrite
    ColorRequest,         // index: 0-255 palette, 256 foreground, 257 background,
                          // 258 cursor; text: the reply's prefix ("4;1", "10", ...)
    TextAreaSizeRequest,  // the shell asked for the text area in pixels
    Bell,
    MouseCursorDirty,     // a mouse mode changed; the pointer shape may need updating
    CursorBlinkingChange,
};

struct Event {
    EventKind kind;
    std::string text;  // title, reply bytes, clipboard data
    int index = 0;     // colour index, clipboard selector
};

class Listener {
public:
    virtual ~Listener() = default;
    virtual void send_event(Event event) = 0;
};

}  // namespace term
