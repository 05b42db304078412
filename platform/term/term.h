#pragma once
// The terminal state machine: screen, alternate screen, history, modes,
// selection and viewport. It implements the parser's Handler and reports
// outward through one Listener. Not thread-safe: callers hold the lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/cell.h"
#include "term/config.h"
#include "term/event.h"
#include "term/extras.h"
#include "term/grid.h"
#include "term/handler.h"
#include "term/history.h"
#include "term/point.h"

namespace term {

// Terminal modes as one bit set.
struct Modes {
    enum Flag : std::uint32_t {
        APP_CURSOR = 1u << 0,         // ?1 DECCKM
        BRACKETED_PASTE = 1u << 1,    // ?2004
        MOUSE_REPORT_CLICK = 1u << 2, // ?1000
        MOUSE_DRAG = 1u << 3,         // ?1002
        MOUSE_MOTION = 1u << 4,       // ?1003
        SGR_MOUSE = 1u << 5,          // ?1006
        SHOW_CURSOR = 1u << 6,        // ?25 DECTCEM
        ALT_SCREEN = 1u << 7,         // the alternate screen is shown
        FOCUS_IN_OUT = 1u << 8,       // ?1004
        LINE_WRAP = 1u << 9,          // ?7 DECAWM
        ORIGIN = 1u << 10,            // ?6 DECOM
        INSERT = 1u << 11,            // 4 IRM
        LINE_FEED_NEW_LINE = 1u << 12,// 20 LNM
        APP_KEYPAD = 1u << 13,        // ESC = / ESC >
        REVERSE_VIDEO = 1u << 14,     // ?5 DECSCNM
        CURSOR_BLINK = 1u << 15,      // ?12
        LEFT_RIGHT_MARGIN = 1u << 16, // ?69 DECLRMM
        UTF8_MOUSE = 1u << 17,        // ?1005
        URXVT_MOUSE = 1u << 18,       // ?1015
        META_8BIT = 1u << 19,         // ?1034
        SYNC_UPDATE = 1u << 20,       // ?2026, held by the parser; recorded for DECRQM
        COLUMN_132 = 1u << 21,        // ?3, recorded only: the shell never resizes us
    };
    static constexpr std::uint32_t ANY_MOUSE = MOUSE_REPORT_CLICK | MOUSE_DRAG | MOUSE_MOTION;

    std::uint32_t bits = 0;
    bool has(std::uint32_t flag) const { return (bits & flag) != 0; }
};

enum class SelectionKind { Simple, Semantic, Lines, Block };
enum class Side { Left, Right };

// A selection as the view paints it: inclusive, normalised, expanded to
// words or lines; for a block every row spans start..end columns.
struct SelectionRange {
    Point start;
    Point end;
    bool block = false;
};

class Term : public Handler {
public:
    Term(const Config& config, int columns, int screen_lines, std::unique_ptr<Listener> listener);
    ~Term() override;
    Term(const Term&) = delete;
    Term& operator=(const Term&) = delete;

    int columns() const { return cols_; }
    int screen_lines() const { return lines_; }
    // Line 0 is the top row of the screen. While a wrap is pending the column
    // stays on the last column.
    Point cursor() const { return Point{Line{cur_.y}, Column{static_cast<std::uint32_t>(cur_.x)}}; }
    CursorShape cursor_shape() const;
    bool cursor_blinking() const;
    Modes modes() const { return Modes{modes_}; }
    const std::string& title() const { return title_; }

    // Changes the size in cells, re-wrapping the primary screen and its
    // history; the alternate screen is cut or padded. Sizes below 1 count as 1.
    void resize(int columns, int screen_lines);

    // The visible rows at the current display offset, top row first, every
    // row exactly columns() cells: out is resized to columns() * screen_lines().
    void copy_visible(std::vector<Cell>& out) const;
    // One visible row (0 = top of the pane) into columns() cells at out;
    // returns whether the row's line continues on the row below.
    bool copy_visible_row(int viewport_row, Cell* out) const;
    // The visible rows whose cells may have changed since the last call, as
    // viewport rows (0 = top of the pane) in ascending order, for the one
    // view that keeps a copy of them. Returns true, with rows empty, when
    // all of them may have: after a resize, a switch of screens, a reset,
    // a move of the display or a change of the history in view. The cursor
    // and the selection are not counted: the view compares those itself.
    bool take_changed_rows(std::vector<int>& rows);
    // Shared reference to a cell's out-of-line data (null when it has none);
    // it stays valid after the lock is released.
    std::shared_ptr<const CellExtra> extra(const Cell& cell) const;
    // Appends a cell as UTF-8: a blank for a never-written cell, combining
    // characters after their base, nothing for the second half of a wide one.
    void append_cell_text(std::string& out, const Cell& cell) const;

    // Viewport over the history. Offset 0 shows the live screen.
    std::size_t history_size() const;
    std::size_t total_lines() const { return history_size() + static_cast<std::size_t>(lines_); }
    std::size_t display_offset() const { return display_offset_; }
    void scroll_display(std::int64_t delta);  // positive: toward older lines
    void scroll_to_bottom() { display_offset_ = 0; }
    // Bytes the history holds (cells and per-line records).
    std::size_t history_memory() const { return history_bytes(history_); }
    // Bytes the table of out-of-line cell data holds.
    std::size_t extras_memory() const { return extras_bytes(extras_); }

    // Selection, in buffer lines (negative inside the history).
    void selection_start(SelectionKind kind, Point point, Side side);
    void selection_update(Point point, Side side);
    void selection_clear() { selection_.reset(); }
    bool selection_exists() const { return selection_.has_value(); }
    bool selection_is_empty() const;
    std::optional<SelectionRange> selection_range() const;
    std::optional<std::string> selection_text() const;

    // Handler
    void print(char32_t cp) override;
    void print_ascii(const char* text, std::size_t len) override;
    std::size_t print_utf8(const std::uint8_t* data, std::size_t len) override;
    void execute(std::uint8_t control) override;
    void csi_dispatch(const Params& params, char prefix, std::string_view intermediates,
                      char final) override;
    void sgr_dispatch(const Params& params) override {
        end_text();
        select_graphic_rendition(params);
    }
    void esc_dispatch(std::string_view intermediates, char final) override;
    void osc_dispatch(std::string_view payload, bool truncated) override;
    void ignored_sequence() override { end_text(); }

    // Charset slots; public for the charset helpers.
    enum class Charset : std::uint8_t { Ascii, DecGraphics, Uk };

private:
    struct Cursor {
        int x = 0;
        int y = 0;
        bool pending_wrap = false;
        Cell pen;  // attributes for new text; ch unused
        Charset charsets[4] = {Charset::Ascii, Charset::Ascii, Charset::Ascii, Charset::Ascii};
        int gl = 0;  // slot in use (SO/SI)
        bool origin = false;
    };
    struct Selection {
        SelectionKind kind;
        Point anchor;
        Side anchor_side;
        Point head;
        Side head_side;
    };

    Grid& grid() { return alt_active_ ? alt_ : primary_; }
    const Grid& grid() const { return alt_active_ ? alt_ : primary_; }
    Cell blank() const;  // an erased cell in the current background
    void raise_event(EventKind kind, std::string text = {}, int index = 0);
    void reply(std::string bytes) { raise_event(EventKind::PtyWrite, std::move(bytes)); }

    // cursor and text
    void end_text() {
        last_printed_ = 0;
        last_col_ = kNoColumn;
    }
    void put_char(char32_t cp, int width);
    void attach_zerowidth(char32_t cp);
    bool attach_zerowidth_at(Cell* row, int x, char32_t cp);
    bool add_mark(Cell& c, char32_t cp);
    void store_char(Cell* row, int x, char32_t cp, int width, Cell pen);
    void wrap_line();
    // `ends_line`: LF, IND, NEL rather than an automatic wrap.
    void linefeed(bool ends_line = true);
    void reverse_index();
    void carriage_return();
    void move_to(int x, int y);           // absolute screen position, clamped
    void move_to_origin(int x, int y);    // relative to origin mode
    void tab_forward(int n);
    void tab_backward(int n);
    void clear_wide_at(Cell* row, int x);
    void split_wide_at(Cell* row, int x);
    void repair_wide(int y);
    int left_margin() const;
    bool outside_side_margins() const;
    int right_margin() const;

    // scrolling and editing
    void scroll_up(int top, int bottom, int n);
    [[gnu::noinline]] void scroll_up_rows(int top, int bottom, int n);  // any scroll up
    void scroll_down(int top, int bottom, int n);
    void insert_chars(int n);
    void delete_chars(int n);
    void erase_chars(int n);
    void insert_lines(int n);
    void delete_lines(int n);
    void erase_in_display(int mode);
    void erase_in_line(int mode);
    void fill_blank(int y, int x0, int x1);  // [x0, x1)
    void erase_row(int y);                   // all of row y, by EL 2 or ED
    bool row_is_erased(int y) const;         // holds no text, in any colour
    void screen_alignment_test();
    void shift_columns(int x, int n, bool left);

    // modes and state
    void set_mode(const Params& params, bool private_mode, bool on);
    void set_private_mode(int mode, bool on);
    void report_mode(int mode, bool private_mode);
    void swap_screen(bool to_alt, bool clear_alt, bool save_restore);
    void save_cursor();
    void restore_cursor();
    void soft_reset();
    void full_reset();
    void set_scroll_region(int top, int bottom);
    void set_margins(int left, int right);
    void select_graphic_rendition(const Params& params);
    [[gnu::noinline]] int sgr_code(const Params& params, int i);
    void window_op(const Params& params);
    void device_status(const Params& params, char prefix);
    void set_cursor_style(int style);

    // OSC
    void set_title(std::string_view text);
    void osc_color(int number, std::string_view rest);
    void osc_clipboard(std::string_view rest, bool truncated);

    // history and extras
    void sweep_extras();
    // With `leaving` (the same row, writable) its cells [0, used) are left
    // default blanks as they are copied.
    void push_history_row(const Cell* row, int used, bool wraps, bool during_resize, Cell* leaving = nullptr);
    void history_pushed(bool during_resize);  // after a row went into the history
    // Row y (-1: the history's newest line) no longer continues on the row
    // below it: that row went away or another took its place.
    void end_wrap(int y);
    void trim_history(std::size_t max_rows_to_drop);
    void selection_on_scroll(int top, int bottom, int n);
    void selection_touch(int y, int x0, int x1);  // text under [x0, x1) of row y changes
    void selection_touch_rows(int y0, int y1);
    void reflow_primary(int new_cols, int new_lines);
    void resize_plain(Grid& g, int new_cols, int new_lines);
    void cell_at(Line line, int column, Cell& out) const;
    // columns() cells of any buffer line; returns whether it continues.
    bool read_row(Line line, Cell* out) const;

    Config config_;
    std::unique_ptr<Listener> listener_;
    int cols_ = 0;
    int lines_ = 0;
    Grid primary_;
    Grid alt_;
    bool alt_active_ = false;
    History history_;
    std::size_t display_offset_ = 0;
    Cursor cur_;
    Cursor saved_primary_;
    Cursor saved_alt_;
    int top_ = 0;     // scroll region, inclusive
    int bottom_ = 0;
    int left_ = 0;    // DECSLRM margins, inclusive; used while ?69 is set
    int right_ = 0;
    std::vector<bool> tabs_;
    std::uint32_t modes_ = 0;
    int cursor_style_ = -1;  // last DECSCUSR value; -1 for the configured default
    bool blink_default_ = false;
    std::string title_;
    std::vector<std::string> title_stack_;
    // The last graphic character and the column of its first cell, kept
    // while only text follows it: REP repeats it, a combining mark goes on
    // it. Every control function ends the text (end_text).
    static constexpr int kNoColumn = -1;
    static constexpr int kDroppedColumn = -2;  // it did not fit and was dropped
    char32_t last_printed_ = 0;
    int last_width_ = 1;
    int last_col_ = kNoColumn;
    std::optional<Selection> selection_;
    // What take_changed_rows reports beyond the marks the grids keep.
    bool all_changed_ = true;
    std::size_t taken_offset_ = 0;
    bool taken_alt_ = false;
    ExtraTable extras_;
    std::vector<std::uint8_t> extras_held_;  // reused by sweeps
};

}  // namespace term
