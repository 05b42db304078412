// Control sequences: CSI and ESC dispatch, modes, SGR, replies.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "term/charset.h"
#include "term/term.h"

namespace term {

namespace {

// Title stack depth, as xterm keeps; the oldest entry drops.
constexpr std::size_t kTitleStackMax = 10;

std::string decimal(long v) { return std::to_string(v); }

}  // namespace

// Sorts a sequence by its intermediates first, then its prefix, then its final byte. Sequences
// with an intermediate or a prefix return before the last switch, so an unrecognised one is
// dropped rather than taken for the plain sequence with the same final byte.
void Term::csi_dispatch(const Params& params, char prefix, std::string_view intermediates, char final) {
    const int n1 = params.get(0, 1);  // count with default 1
    // Read before end_text(), because REP below needs the character that was printed just before
    // this sequence.
    const char32_t repeat = last_printed_;
    end_text();
    if (!intermediates.empty()) {
        const bool plain = prefix == 0;
        if (intermediates == " " && final == 'q' && plain) {
            set_cursor_style(params.get(0, 0));  // DECSCUSR
        } else if (intermediates == " " && final == '@' && plain) {
            shift_columns(left_margin(), n1, true);  // SL: scroll left
        } else if (intermediates == " " && final == 'A' && plain) {
            shift_columns(left_margin(), n1, false);  // SR: scroll right
        } else if (intermediates == "'" && final == '}' && plain) {
            shift_columns(cur_.x, n1, false);  // DECIC: insert columns
        } else if (intermediates == "'" && final == '~' && plain) {
            shift_columns(cur_.x, n1, true);  // DECDC: delete columns
        } else if (intermediates == "!" && final == 'p') {
            soft_reset();  // DECSTR
        } else if (intermediates == "$" && final == 'p') {
            report_mode(params.get(0, 0), prefix == '?');  // DECRQM
        }
        // Leaves even when nothing matched: with a space before the A, a sequence must not go on
        // to move the cursor up as CUU.
        return;
    }
    if (prefix == '?') {
        switch (final) {
        case 'h': set_mode(params, true, true); break;
        case 'l': set_mode(params, true, false); break;
        case 'J': erase_in_display(params.get(0, 0)); break;  // DECSED
        case 'K': erase_in_line(params.get(0, 0)); break;     // DECSEL
        case 'n': device_status(params, prefix); break;
        default: break;
        }
        return;
    }
    if (prefix == '>') {
        if (final == 'c' && params.get(0, 0) == 0) reply("\x1b[>1;100;0c");  // DA2: VT220-class
        return;
    }
    if (prefix != 0) return;

    switch (final) {
    case '@': insert_chars(n1); break;  // ICH
    case 'A': {                         // CUU
        // The top margin stops the cursor only when it starts on or below it. With top_ at 5,
        // going up 10 from row 7 ends on row 5, but from row 3 it ends on row 0.
        int stop = cur_.y >= top_ ? top_ : 0;
        move_to(cur_.x, std::max(cur_.y - n1, stop));
        break;
    }
    case 'B': {  // CUD
        // The mirror of CUU: with 24 lines and bottom_ at 19, going down 20 from row 10 ends on
        // row 19, while from row 21, already below the region, it ends on row 23.
        int stop = cur_.y <= bottom_ ? bottom_ : lines_ - 1;
        move_to(cur_.x, std::min(cur_.y + n1, stop));
        break;
    }
    case 'C': {  // CUF
        int stop = right_margin();
        move_to(std::min(cur_.x + n1, stop), cur_.y);
        break;
    }
    // HPR and VPR move relative to the cursor but clamp as CUP does, not at
    // the margins the way CUF and CUD stop (xterm).
    case 'a':    // HPR
    case 'e': {  // VPR
        // move_to_origin() takes a position relative to the origin, so under ORIGIN the offsets
        // come off first. With top_ at 4, VPR by 3 from row 6 passes 2 + 3 = 5.
        int x = cur_.x;
        int y = cur_.y;
        if (modes_ & Modes::ORIGIN) {
            y -= top_;
            if (modes_ & Modes::LEFT_RIGHT_MARGIN) x -= left_;
        }
        if (final == 'a') x += n1;
        else y += n1;
        move_to_origin(x, y);
        break;
    }
    case 'D': {  // CUB
        int stop = left_margin();
        move_to(std::max(cur_.x - n1, stop), cur_.y);
        break;
    }
    case 'E': {  // CNL
        int stop = cur_.y <= bottom_ ? bottom_ : lines_ - 1;
        move_to(cur_.x, std::min(cur_.y + n1, stop));
        carriage_return();
        break;
    }
    case 'F': {  // CPL
        int stop = cur_.y >= top_ ? top_ : 0;
        move_to(cur_.x, std::max(cur_.y - n1, stop));
        carriage_return();
        break;
    }
    case 'G':  // CHA
    case '`':  // HPA
        // Under ORIGIN column 1 is the left margin and the result stays between the margins: with
        // left_ 10 and right_ 39, a parameter of 5 gives column 14. The margins count here only
        // while LEFT_RIGHT_MARGIN is set as well.
        if (modes_ & Modes::ORIGIN) {
            int l = (modes_ & Modes::LEFT_RIGHT_MARGIN) ? left_ : 0;
            int r = (modes_ & Modes::LEFT_RIGHT_MARGIN) ? right_ : cols_ - 1;
            move_to(std::clamp(l + n1 - 1, l, r), cur_.y);
        } else {
            move_to(n1 - 1, cur_.y);
        }
        break;
    case 'H':  // CUP
    case 'f':  // HVP
        // The sequence gives row then column, counted from 1, while the call takes x then y,
        // counted from 0: 3;5 becomes x 4, y 2.
        move_to_origin(params.get(1, 1) - 1, n1 - 1);
        break;
    // A row has no more than cols_ tab stops, so a larger count could not move the cursor further
    // and is cut down first.
    case 'I': tab_forward(std::min(n1, cols_)); break;   // CHT
    case 'Z': tab_backward(std::min(n1, cols_)); break;  // CBT
    case 'J': erase_in_display(params.get(0, 0)); break;  // ED
    case 'K': erase_in_line(params.get(0, 0)); break;     // EL
    case 'L': insert_lines(n1); break;                    // IL
    case 'M': delete_lines(n1); break;                    // DL
    case 'P': delete_chars(n1); break;                    // DCH
    case 'X': erase_chars(n1); break;                     // ECH
    case 'S': scroll_up(top_, bottom_, n1); break;        // SU
    case 'T':                                             // SD; with more parameters it is mouse tracking
        if (params.size() <= 1) scroll_down(top_, bottom_, n1);
        break;
    case 'b': {  // REP: only straight after the character (xterm)
        if (repeat == 0) break;
        // Enough to fill the screen from any position, whatever the count.
        const int count = std::min(n1, cols_ * (lines_ + 1));
        // On an 80 by 24 screen the limit is 80 * 25 = 2000 characters. The width kept from the
        // last print goes along, so a two-column character repeats as one.
        for (int i = 0; i < count; ++i) put_char(repeat, last_width_);
        end_text();  // REP is no text: a second one repeats nothing
        break;
    }
    case 'c':  // DA1
        if (params.get(0, 0) == 0) reply("\x1b[?62;22c");
        break;
    case 'd':  // VPA
        // Under ORIGIN the row counts from the top margin and stays in the region: with top_ 4 and
        // bottom_ 14, a parameter of 3 gives row 6 and 50 gives row 14.
        if (modes_ & Modes::ORIGIN) move_to(cur_.x, std::clamp(top_ + n1 - 1, top_, bottom_));
        else move_to(cur_.x, n1 - 1);
        break;
    case 'g':  // TBC
        // 0 removes the stop in the cursor's column and 3 removes them all; other values change
        // nothing.
        if (params.get(0, 0) == 0) tabs_[cur_.x] = false;
        else if (params.get(0, 0) == 3) std::fill(tabs_.begin(), tabs_.end(), false);
        break;
    case 'h': set_mode(params, false, true); break;
    case 'l': set_mode(params, false, false); break;
    case 'm': select_graphic_rendition(params); break;
    case 'n': device_status(params, prefix); break;
    case 'r':  // DECSTBM
        // The bottom defaults to the last line, so the sequence without parameters restores the
        // full-height region.
        set_scroll_region(params.get(0, 1), params.get(1, static_cast<std::uint16_t>(lines_)));
        break;
    case 's':  // DECSLRM while ?69 is set, else SCOSC
        // One final byte serves two sequences, so the mode has to decide: without left and right
        // margins enabled, the parameters are ignored and the cursor is saved.
        if (modes_ & Modes::LEFT_RIGHT_MARGIN)
            set_margins(params.get(0, 1), params.get(1, static_cast<std::uint16_t>(cols_)));
        else
            save_cursor();
        break;
    case 'u': restore_cursor(); break;  // SCORC
    case 't': window_op(params); break;
    default: break;
    }
}

void Term::esc_dispatch(std::string_view intermediates, char final) {
    end_text();
    if (intermediates.empty()) {
        switch (final) {
        case '7': save_cursor(); break;     // DECSC
        case '8': restore_cursor(); break;  // DECRC
        case 'D': linefeed(); break;        // IND
        case 'E':                           // NEL
            linefeed();
            carriage_return();
            break;
        case 'H': tabs_[cur_.x] = true; break;  // HTS
        case 'M': reverse_index(); break;       // RI
        case 'c':  // RIS; the window title goes back to its default too
            full_reset();
            // full_reset() leaves title_ alone, so the title is cleared here, before the event
            // that announces it.
            title_.clear();
            raise_event(EventKind::ResetTitle);
            break;
        case '=': modes_ |= Modes::APP_KEYPAD; break;   // DECKPAM
        case '>': modes_ &= ~Modes::APP_KEYPAD; break;  // DECKPNM
        // gl is an index into cur_.charsets, so LS2 and LS3 pick the sets that ESC * and ESC + put
        // in slots 2 and 3.
        case 'n': cur_.gl = 2; break;  // LS2
        case 'o': cur_.gl = 3; break;  // LS3
        default: break;
        }
        return;
    }
    if (intermediates.size() != 1) return;
    switch (intermediates[0]) {
    case '#':
        if (final == '8') screen_alignment_test();  // DECALN
        break;
    // A final byte that charset_from_final() does not know selects ASCII, so an unsupported set
    // replaces the slot's earlier one instead of leaving it in force.
    case '(': cur_.charsets[0] = charset_from_final(final); break;
    case ')': cur_.charsets[1] = charset_from_final(final); break;
    case '*': cur_.charsets[2] = charset_from_final(final); break;
    case '+': cur_.charsets[3] = charset_from_final(final); break;
    default: break;
    }
}

// ---- modes --------------------------------------------------------------

void Term::set_mode(const Params& params, bool private_mode, bool on) {
    // One sequence may carry several modes. They apply from left to right, which matters when one
    // of them moves the cursor or switches the screen.
    for (int i = 0; i < params.size(); ++i) {
        int m = params.raw(i);
        if (private_mode) {
            set_private_mode(m, on);
        } else if (m == 4) {
            modes_ = on ? (modes_ | Modes::INSERT) : (modes_ & ~Modes::INSERT);
        } else if (m == 20) {
            modes_ = on ? (modes_ | Modes::LINE_FEED_NEW_LINE) : (modes_ & ~Modes::LINE_FEED_NEW_LINE);
        }
    }
}

// Most modes are a bit in modes_ and nothing more; the others also keep related state in step.
// Unknown numbers are ignored. A mode added here needs its case in report_mode() too, or DECRQM
// answers that it is not recognised.
void Term::set_private_mode(int mode, bool on) {
    auto flag = [&](std::uint32_t bit) { modes_ = on ? (modes_ | bit) : (modes_ & ~bit); };
    // Mouse tracking modes and mouse encodings are each one choice: setting
    // one clears the others, as in xterm.
    auto exclusive = [&](std::uint32_t bit, std::uint32_t group) {
        // Setting replaces the whole group, but resetting clears just the one bit: turning off
        // 1000 while 1003 is active leaves 1003 on. The event is raised only if the bits really
        // changed.
        std::uint32_t before = modes_;
        modes_ = on ? ((modes_ & ~group) | bit) : (modes_ & ~bit);
        if (before != modes_) raise_event(EventKind::MouseCursorDirty);
    };
    constexpr std::uint32_t kEncodings = Modes::SGR_MOUSE | Modes::UTF8_MOUSE | Modes::URXVT_MOUSE;
    switch (mode) {
    case 1: flag(Modes::APP_CURSOR); break;
    case 3: flag(Modes::COLUMN_132); break;  // recorded; the window keeps its size
    case 5: flag(Modes::REVERSE_VIDEO); break;
    case 6:
        // The flag changes first, so that the move to the home position goes by the new origin.
        flag(Modes::ORIGIN);
        move_to_origin(0, 0);
        break;
    case 7:
        flag(Modes::LINE_WRAP);
        // A wrap left pending from before must not outlive the mode; restore_cursor() keeps the
        // same rule for a saved cursor.
        if (!on) cur_.pending_wrap = false;
        break;
    case 12: {
        // A cursor style from 1 to 6 overrides this default, so the effective blinking is compared
        // before and after, and the event is raised only if it differs.
        bool before = cursor_blinking();
        flag(Modes::CURSOR_BLINK);
        blink_default_ = on;
        if (before != cursor_blinking()) raise_event(EventKind::CursorBlinkingChange);
        break;
    }
    case 25: flag(Modes::SHOW_CURSOR); break;
    // 47, 1047 and 1049 share swap_screen() and differ in its flags: 47 just switches, 1047 clears
    // on leaving, and 1049 saves the cursor and clears on entering, then restores the cursor on
    // leaving.
    case 47: swap_screen(on, false, false); break;
    case 1047: swap_screen(on, !on, false); break;  // leaving clears the alternate screen
    case 1048:
        if (on) save_cursor();
        else restore_cursor();
        break;
    case 1049: swap_screen(on, on, true); break;
    case 69:
        // Turning the mode off widens the margins to the full row, so no old margins come back
        // when it is turned on again; DECSLRM has to set them anew.
        flag(Modes::LEFT_RIGHT_MARGIN);
        if (!on) {
            left_ = 0;
            right_ = cols_ - 1;
        }
        break;
    case 1000: exclusive(Modes::MOUSE_REPORT_CLICK, Modes::ANY_MOUSE); break;
    case 1002: exclusive(Modes::MOUSE_DRAG, Modes::ANY_MOUSE); break;
    case 1003: exclusive(Modes::MOUSE_MOTION, Modes::ANY_MOUSE); break;
    case 1004: flag(Modes::FOCUS_IN_OUT); break;
    case 1005: exclusive(Modes::UTF8_MOUSE, kEncodings); break;
    case 1006: exclusive(Modes::SGR_MOUSE, kEncodings); break;
    case 1015: exclusive(Modes::URXVT_MOUSE, kEncodings); break;
    case 1034: flag(Modes::META_8BIT); break;
    case 2004: flag(Modes::BRACKETED_PASTE); break;
    case 2026: flag(Modes::SYNC_UPDATE); break;
    default: break;
    }
}

// DECRQM reply: 1 set, 2 reset, 0 not recognised.
void Term::report_mode(int mode, bool private_mode) {
    // Stays 0 for a mode that no case below names. The reply is sent in that case too, so the
    // program asking is not left waiting.
    int value = 0;
    auto state = [&](std::uint32_t bit) { value = (modes_ & bit) ? 1 : 2; };
    if (private_mode) {
        switch (mode) {
        case 1: state(Modes::APP_CURSOR); break;
        case 3: state(Modes::COLUMN_132); break;
        case 5: state(Modes::REVERSE_VIDEO); break;
        case 6: state(Modes::ORIGIN); break;
        case 7: state(Modes::LINE_WRAP); break;
        case 12: state(Modes::CURSOR_BLINK); break;
        case 25: state(Modes::SHOW_CURSOR); break;
        case 47:
        case 1047:
        // The three ways to reach the alternate screen share one bit, so they report the same
        // state whichever of them was used.
        case 1049: state(Modes::ALT_SCREEN); break;
        // 1048 is an action, a save or a restore, with no bit behind it, so it reports as reset.
        case 1048: value = 2; break;
        case 69: state(Modes::LEFT_RIGHT_MARGIN); break;
        case 1000: state(Modes::MOUSE_REPORT_CLICK); break;
        case 1002: state(Modes::MOUSE_DRAG); break;
        case 1003: state(Modes::MOUSE_MOTION); break;
        case 1004: state(Modes::FOCUS_IN_OUT); break;
        case 1005: state(Modes::UTF8_MOUSE); break;
        case 1006: state(Modes::SGR_MOUSE); break;
        case 1015: state(Modes::URXVT_MOUSE); break;
        case 1034: state(Modes::META_8BIT); break;
        case 2004: state(Modes::BRACKETED_PASTE); break;
        case 2026: state(Modes::SYNC_UPDATE); break;
        default: break;
        }
        // The reply repeats the number asked for: for mode 25 with the cursor shown, the part
        // after the question mark is 25;1$y.
        reply("\x1b[?" + decimal(mode) + ";" + decimal(value) + "$y");
    } else {
        if (mode == 4) state(Modes::INSERT);
        else if (mode == 20) state(Modes::LINE_FEED_NEW_LINE);
        reply("\x1b[" + decimal(mode) + ";" + decimal(value) + "$y");
    }
}

// Switches between the primary and alternate screens. Asking for the screen that is already active
// skips the switch itself, with its reset of selection and scroll position, but a requested save
// or restore of the cursor still happens.
void Term::swap_screen(bool to_alt, bool clear_alt, bool save_restore) {
    if (to_alt) {
        // Must come before alt_active_ changes, since save_cursor() picks its slot by it: entering
        // from the primary screen has to fill saved_primary_.
        if (save_restore) save_cursor();
        if (!alt_active_) {
            alt_active_ = true;
            modes_ |= Modes::ALT_SCREEN;
            selection_.reset();
            display_offset_ = 0;
        }
        if (clear_alt) {
            // Clearing as part of the switch cancels a pending wrap, as ED does.
            Cell fill = blank();
            for (int y = 0; y < lines_; ++y) grid_blank_row(alt_, y, fill);
            cur_.pending_wrap = false;
        }
    } else {
        if (alt_active_) {
            // Clearing on the way out happens only if the alternate screen was active, so a stray
            // 1047 reset on the primary screen erases nothing.
            if (clear_alt) {
                Cell fill = blank();
                for (int y = 0; y < lines_; ++y) grid_blank_row(alt_, y, fill);
                cur_.pending_wrap = false;
            }
            alt_active_ = false;
            modes_ &= ~Modes::ALT_SCREEN;
            selection_.reset();
            display_offset_ = 0;
        }
        // Runs after alt_active_ is cleared, so it reads saved_primary_, the slot that the
        // matching entry filled.
        if (save_restore) restore_cursor();
    }
}

// Each screen has its own saved cursor. Origin mode lives in modes_ and not in the running cursor,
// so it is copied into the saved one for restore_cursor() to put back.
void Term::save_cursor() {
    Cursor saved = cur_;
    saved.origin = (modes_ & Modes::ORIGIN) != 0;
    (alt_active_ ? saved_alt_ : saved_primary_) = saved;
}

void Term::restore_cursor() {
    cur_ = alt_active_ ? saved_alt_ : saved_primary_;
    // The position may have been saved when the screen was larger, so it is brought back inside
    // the present grid before anything uses it as an index.
    cur_.x = std::clamp(cur_.x, 0, cols_ - 1);
    cur_.y = std::clamp(cur_.y, 0, lines_ - 1);
    if (cur_.pending_wrap && !(modes_ & Modes::LINE_WRAP)) cur_.pending_wrap = false;
    if (cur_.origin) modes_ |= Modes::ORIGIN;
    else modes_ &= ~Modes::ORIGIN;
}

// DECSTR: modes and attributes to their defaults, the screen untouched.
void Term::soft_reset() {
    // The cursor's fields are reset one by one, not by assigning a new Cursor, because the
    // position has to stay where it is.
    modes_ |= Modes::SHOW_CURSOR | Modes::LINE_WRAP;
    modes_ &= ~(Modes::ORIGIN | Modes::INSERT | Modes::APP_CURSOR | Modes::APP_KEYPAD |
                Modes::LEFT_RIGHT_MARGIN);
    top_ = 0;
    bottom_ = lines_ - 1;
    left_ = 0;
    right_ = cols_ - 1;
    cur_.pen = Cell{};
    for (auto& c : cur_.charsets) c = Charset::Ascii;
    cur_.gl = 0;
    cur_.origin = false;
    cur_.pending_wrap = false;
    // Both slots are reset, so a restore after this does not bring back a position or pen saved
    // before it.
    saved_primary_ = Cursor{};
    saved_alt_ = Cursor{};
}

// RIS: everything but the history back to its start state.
void Term::full_reset() {
    // Taken first, because the mode bits, the style and the blink default all change below; the
    // event at the end depends on the difference.
    bool blink_before = cursor_blinking();
    // Goes through swap_screen() so that the screen state changes together, with no clear and no
    // restore: both grids and all cursors are reset below.
    if (alt_active_) swap_screen(false, false, false);
    modes_ = Modes::SHOW_CURSOR | Modes::LINE_WRAP;
    cur_ = Cursor{};
    saved_primary_ = Cursor{};
    saved_alt_ = Cursor{};
    top_ = 0;
    bottom_ = lines_ - 1;
    left_ = 0;
    right_ = cols_ - 1;
    tabs_.assign(cols_, false);
    // Stops fall on columns 8, 16, 24 and so on; column 0 has none.
    for (int x = 8; x < cols_; x += 8) tabs_[x] = true;
    for (int y = 0; y < lines_; ++y) grid_blank_row(primary_, y, Cell{});
    for (int y = 0; y < lines_; ++y) grid_blank_row(alt_, y, Cell{});
    history_close_open(history_);  // nothing on the screen continues it now
    // Any value outside 1 to 6 means no style was chosen, so shape and blinking come from the
    // configuration again.
    cursor_style_ = -1;
    blink_default_ = config_.cursor_blinking;
    title_stack_.clear();
    last_printed_ = 0;
    selection_.reset();
    display_offset_ = 0;
    all_changed_ = true;
    if (blink_before != cursor_blinking()) raise_event(EventKind::CursorBlinkingChange);
}

// Takes inclusive rows counted from 1 and stores them from 0: 5 and 20 become 4 and 19, and on 24
// lines a bottom of 99 becomes 23. A region of less than two rows is refused and leaves both the
// old region and the cursor as they were.
void Term::set_scroll_region(int top, int bottom) {
    top = std::clamp(top, 1, lines_) - 1;
    bottom = std::clamp(bottom, 1, lines_) - 1;
    if (top >= bottom) return;
    top_ = top;
    bottom_ = bottom;
    move_to_origin(0, 0);
}

// The column counterpart of set_scroll_region(), with the same clamping and a minimum of two
// columns. Its caller checks LEFT_RIGHT_MARGIN first, so margins narrower than the row are not
// stored while the mode is off.
void Term::set_margins(int left, int right) {
    left = std::clamp(left, 1, cols_) - 1;
    right = std::clamp(right, 1, cols_) - 1;
    if (left >= right) return;
    left_ = left;
    right_ = right;
    move_to_origin(0, 0);
}

CursorShape Term::cursor_shape() const {
    if (!(modes_ & Modes::SHOW_CURSOR)) return CursorShape::Hidden;
    // 0 is the reset: the configured shape, like no DECSCUSR at all (xterm
    // gives its own default there too).
    switch (cursor_style_) {
    case 1:
    case 2: return CursorShape::Block;
    case 3:
    case 4: return CursorShape::Underline;
    case 5:
    case 6: return CursorShape::Beam;
    default: return config_.cursor_shape;
    }
}

bool Term::cursor_blinking() const {
    // In each pair of styles the odd one blinks and the even one is steady: 3 is a blinking
    // underline, 4 a steady one.
    if (cursor_style_ >= 1 && cursor_style_ <= 6) return (cursor_style_ % 2) == 1;
    return blink_default_;
}

void Term::set_cursor_style(int style) {
    bool before = cursor_blinking();
    // Stored without a range check: cursor_shape() and cursor_blinking() treat a value outside 1
    // to 6 as the configured default.
    cursor_style_ = style;
    if (before != cursor_blinking()) raise_event(EventKind::CursorBlinkingChange);
}

// ---- replies ------------------------------------------------------------

void Term::device_status(const Params& params, char prefix) {
    int what = params.get(0, 0);
    if (what == 5 && prefix == 0) {
        reply("\x1b[0n");
    } else if (what == 6) {
        int row = cur_.y + 1;
        int col = cur_.x + 1;
        // Reports the position in the coordinates CUP takes, so a program can send it back
        // unchanged: with top_ at 4, grid row 6 is reported as 7 - 4 = 3.
        if (modes_ & Modes::ORIGIN) {
            row -= top_;
            if (modes_ & Modes::LEFT_RIGHT_MARGIN) col -= left_;
        }
        reply(std::string(prefix == '?' ? "\x1b[?" : "\x1b[") + decimal(row) + ";" + decimal(col) + "R");
    }
}

// Window operations: only the title stack and size reports. The shell never
// moves, resizes or iconifies the window, and never reads the title back.
void Term::window_op(const Params& params) {
    switch (params.get(0, 0)) {
    case 14:
        raise_event(EventKind::TextAreaSizeRequest);
        break;
    case 18:
        reply("\x1b[8;" + decimal(lines_) + ";" + decimal(cols_) + "t");
        break;
    case 22:  // push title
        // 0 means icon name and window title, 2 the title alone. 1, the icon name alone, is
        // ignored here and in the pop, so pushes and pops stay paired.
        if (params.raw(1) == 0 || params.raw(1) == 2) {
            if (title_stack_.size() >= kTitleStackMax) title_stack_.erase(title_stack_.begin());
            title_stack_.push_back(title_);
        }
        break;
    case 23:  // pop title
        if ((params.raw(1) == 0 || params.raw(1) == 2) && !title_stack_.empty()) {
            title_ = std::move(title_stack_.back());
            title_stack_.pop_back();
            raise_event(EventKind::Title, title_);
        }
        break;
    default:
        break;
    }
}

// ---- SGR ----------------------------------------------------------------

namespace {

// An extended colour (38, 48, 58) from sub-parameters (38:2::r:g:b, 38:5:n)
// or from the parameters that follow (38;2;r;g;b, 38;5;n). i is advanced
// past what was consumed.
std::optional<Color> extended_color(const Params& p, int& i) {
    // With sub-parameters everything belongs to parameter i, so i stays put and a malformed colour
    // costs nothing but itself; the codes after it still apply.
    if (p.sub_count(i) > 0) {
        int subs = p.sub_count(i);
        int kind = p.sub(i, 0);
        if (kind == 5 && subs >= 2) {
            if (p.sub(i, 1) > 255) return std::nullopt;
            return Color::indexed(static_cast<std::uint8_t>(p.sub(i, 1)));
        }
        if (kind == 2 && subs >= 4) {
            // 38:2::255:128:0 has five sub-parameters, the second being the empty colour space, so
            // red is at 2. The short form 38:2:255:128:0 has four, with red at 1.
            int first = subs >= 5 ? 2 : 1;  // 38:2:<colour space>:r:g:b
            int r = p.sub(i, first), g = p.sub(i, first + 1), b = p.sub(i, first + 2);
            if (r > 255 || g > 255 || b > 255) return std::nullopt;
            return Color::rgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                              static_cast<std::uint8_t>(b));
        }
        return std::nullopt;
    }
    int kind = p.raw(i + 1);
    if (kind == 5 && i + 2 < p.size()) {
        int v = p.raw(i + 2);
        // Advanced before the range check, so a bad value is still consumed: in 38;5;300;1 the
        // colour is dropped and the 1 then sets bold, while 300 is not read as a code.
        i += 2;
        if (v > 255) return std::nullopt;
        return Color::indexed(static_cast<std::uint8_t>(v));
    }
    if (kind == 2 && i + 4 < p.size()) {
        int r = p.raw(i + 2), g = p.raw(i + 3), b = p.raw(i + 4);
        i += 4;
        if (r > 255 || g > 255 || b > 255) return std::nullopt;
        return Color::rgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                          static_cast<std::uint8_t>(b));
    }
    // Being at the end also stops the loop in select_graphic_rendition(), so leftover numbers are
    // not applied as codes of their own.
    i = p.size();  // malformed: the rest cannot be read safely
    return std::nullopt;
}

// What a code that takes no further values does to the pen, as its two
// words: kept bits, then bits set. Codes this leaves out (extended colours,
// the underline colour, styled underlines) take the switch.
struct SgrWords {
    // The front word holds the character and high extra bits in its low half and the foreground in
    // its high half. The back word holds the background in bits 0-31, flags in 32-47 and the low
    // extra bits in 48-63. The defaults change nothing, so a code without an entry has no effect.
    std::uint64_t keep_front = ~std::uint64_t{0};
    std::uint64_t set_front = 0;
    std::uint64_t keep_back = ~std::uint64_t{0};
    std::uint64_t set_back = 0;
    // An all-zero front marks the codes for the switch. No plain code looks like that: black
    // foreground sets 0 but keeps the low half, and reset keeps nothing but sets the default
    // foreground, whose word is 0x1000.
    bool special() const { return (keep_front | set_front) == 0; }
};

// One more than the highest code with an entry, 107, the bright white background.
constexpr int kSgrTableSize = 108;

constexpr std::array<SgrWords, kSgrTableSize> kSgrTable = [] {
    std::array<SgrWords, kSgrTableSize> t{};
    constexpr std::uint64_t kFg = 0xFFFFFFFFull << 32;
    constexpr std::uint64_t kBg = 0xFFFFFFFFull;
    auto flags = [&](int v, std::uint16_t clear, std::uint16_t set) {
        // Clears before it sets, and touches nothing but the flag bits. Code 22 clears BOLD and
        // DIM, 2 | 8 = 10, and so keeps everything except bits 33 and 35 of the back word.
        t[v].keep_back = ~(std::uint64_t{clear} << 32);
        t[v].set_back = std::uint64_t{set} << 32;
    };
    auto fg = [&](int v, NamedColor c) {
        t[v].keep_front = ~kFg;
        t[v].set_front = std::uint64_t{color_word(Color::named(c))} << 32;
    };
    auto bg = [&](int v, NamedColor c) {
        t[v].keep_back = ~kBg;
        t[v].set_back = color_word(Color::named(c));
    };
    const Cell fresh{};
    // Keeps nothing and writes the words of a fresh cell, so a reset also drops the extra id and
    // with it the underline colour.
    t[0] = {0, std::uint64_t{color_word(fresh.fg)} << 32, 0, cell_back_word(fresh.bg, fresh.flags, fresh.extra_lo)};
    flags(1, 0, Cell::BOLD);
    flags(2, 0, Cell::DIM);
    flags(3, 0, Cell::ITALIC);
    // The underline styles exclude one another, so the old one is cleared first; 21 does the same.
    flags(4, Cell::ANY_UNDERLINE, Cell::UNDERLINE);  // without a style
    flags(7, 0, Cell::INVERSE);
    flags(8, 0, Cell::HIDDEN);
    flags(9, 0, Cell::STRIKEOUT);
    flags(21, Cell::ANY_UNDERLINE, Cell::DOUBLE_UNDERLINE);
    flags(22, Cell::BOLD | Cell::DIM, 0);
    flags(23, Cell::ITALIC, 0);
    flags(24, Cell::ANY_UNDERLINE, 0);
    flags(27, Cell::INVERSE, 0);
    flags(28, Cell::HIDDEN, 0);
    flags(29, Cell::STRIKEOUT, 0);
    for (int k = 0; k < 8; ++k) {
        fg(30 + k, static_cast<NamedColor>(k));
        bg(40 + k, static_cast<NamedColor>(k));
        fg(90 + k, static_cast<NamedColor>(k + 8));
        bg(100 + k, static_cast<NamedColor>(k + 8));
    }
    fg(39, NamedColor::Foreground);
    bg(49, NamedColor::Background);
    // These need later parameters or the table of extras, which a mask cannot express. Zeroing
    // them makes special() true.
    for (int v : {38, 48, 58, 59}) t[v] = {0, 0, 0, 0};
    return t;
}();

}  // namespace

void Term::select_graphic_rendition(const Params& p) {
    Cell& pen = cur_.pen;
    if (p.size() == 0) {
        pen = Cell{};
        return;
    }
    // The pen as two words in registers while the codes apply.
    std::uint64_t w[2];
    // Relies on the 16-byte layout asserted in cell.h: w[0] is the character and foreground, w[1]
    // the rest.
    std::memcpy(w, static_cast<const void*>(&pen), sizeof w);
    const int count = p.size();
    for (int i = 0; i < count; ++i) {
        const int v = p.values[p.starts[i]];
        if (v >= kSgrTableSize) continue;
        const SgrWords& a = kSgrTable[static_cast<std::size_t>(v)];
        // One test for both: a plain code, and not 4 with a style after it.
        const bool styled = (v == 4) & (p.starts[i + 1] - p.starts[i] > 1);
        // Plain 4 holds one value and takes the table, while 4:3 holds two and goes to sgr_code().
        // The length comes from the next start, so starts needs an entry past the last parameter.
        if (!(a.special() | styled)) {
            // Most codes are a mask and a value: no branch on which one.
            w[0] = (w[0] & a.keep_front) | a.set_front;
            w[1] = (w[1] & a.keep_back) | a.set_back;
            continue;
        }
        // sgr_code() works on the pen itself, so the words are stored before the call and loaded
        // again after it. In 1;38;5;9 the bold bit is still just in w when 38 is reached, and the
        // reload would lose it without this store.
        std::memcpy(static_cast<void*>(&pen), w, sizeof w);
        // The result is the last parameter read, and the loop's increment then moves to the next
        // code.
        i = sgr_code(p, i);
        std::memcpy(w, static_cast<const void*>(&pen), sizeof w);
    }
    std::memcpy(static_cast<void*>(&pen), w, sizeof w);
}

// A code that takes values or a style, applied to the pen; returns the
// index of the last parameter it read.
int Term::sgr_code(const Params& p, int i) {
    Cell& pen = cur_.pen;
    auto set_underline_color = [&](std::optional<Color> c) {
        // A sweep that is due runs before the id is looked up, so the pen receives an id from the
        // table as the sweep left it. Removing the colour skips the sweep.
        if (c && extras_sweep_due(extras_)) sweep_extras();
        pen.set_extra(extras_underline(extras_, c));
    };
    switch (p.raw(i)) {
    case 4:  // with a style
        // Cleared first, so 4:0 turns underlining off, and so does a style number not listed here.
        pen.flags &= ~Cell::ANY_UNDERLINE;
        switch (p.sub(i, 0)) {
        case 1: pen.flags |= Cell::UNDERLINE; break;
        case 2: pen.flags |= Cell::DOUBLE_UNDERLINE; break;
        case 3: pen.flags |= Cell::UNDERCURL; break;
        case 4: pen.flags |= Cell::DOTTED_UNDERLINE; break;
        case 5: pen.flags |= Cell::DASHED_UNDERLINE; break;
        default: break;
        }
        break;
    case 38:
        // An invalid colour leaves the pen's present one in place, but i has still moved past the
        // parameters consumed.
        if (auto c = extended_color(p, i)) pen.fg = *c;
        break;
    case 48:
        if (auto c = extended_color(p, i)) pen.bg = *c;
        break;
    case 58:
        if (auto c = extended_color(p, i)) set_underline_color(c);
        break;
    case 59: set_underline_color(std::nullopt); break;
    default: break;
    }
    return i;
}

}  // namespace term
