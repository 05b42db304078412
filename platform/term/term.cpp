// Text, cursor motion, scrolling and editing of the screen.

#include "term/term.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "term/charset.h"
#include "term/simd.h"
#include "term/utf8.h"

namespace term {

namespace {

// Sizes beyond any real window; they bound what a resize may allocate.
constexpr int kMaxColumns = 4096;
constexpr int kMaxLines = 2048;
// Combining characters kept per cell; more are dropped.
constexpr std::size_t kMaxZerowidth = 8;

// The lower bound of 1 keeps cols_ - 1 and lines_ - 1 valid indexes throughout the class.
int clamp_size(int v, int max) { return std::clamp(v, 1, max); }

// Column widths (0, 1 or 2) of the first two planes, where nearly all text
// and emoji live, from utf8proc, which is slow enough per call to show in
// CJK output. Two bits a character, so that a lookup is one load: 32 KiB
// in all, of which a script's text touches a few lines.
struct WidthTable {
    static constexpr std::uint32_t kLimit = 0x20000;
    std::vector<std::uint8_t> packed = std::vector<std::uint8_t>(kLimit / 4);

    WidthTable() {
        for (std::uint32_t cp = 0; cp < kLimit; ++cp) {
            const int w = std::clamp(utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)), 0, 2);
            packed[cp / 4] |= static_cast<std::uint8_t>(w << (cp % 4 * 2));
        }
    }

    static int beyond(char32_t cp) {
        return std::clamp(utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)), 0, 2);
    }
    static int in(const std::uint8_t* packed, char32_t cp) { return packed[cp / 4] >> (cp % 4 * 2) & 3; }
    int operator()(char32_t cp) const {
        if (cp >= kLimit) return beyond(cp);
        return in(packed.data(), cp);
    }
};

const WidthTable& width_table() {
    static const WidthTable table;
    return table;
}

int char_width(char32_t cp) { return width_table()(cp); }

}  // namespace

Term::Term(const Config& config, int columns, int screen_lines, std::unique_ptr<Listener> listener)
    : config_(config), listener_(std::move(listener)) {
    cols_ = clamp_size(columns, kMaxColumns);
    lines_ = clamp_size(screen_lines, kMaxLines);
    grid_init(primary_, cols_, lines_);
    grid_init(alt_, cols_, lines_);
    history_.width = cols_;
    blink_default_ = config_.cursor_blinking;
    full_reset();
}

Term::~Term() = default;

void Term::raise_event(EventKind kind, std::string text, int index) {
    if (listener_) listener_->send_event(Event{kind, std::move(text), index});
}

// Erased cells take the pen's background but none of its other attributes. Callers compare the
// result with Cell{} to see whether the blank carries a colour that has to be kept.
Cell Term::blank() const {
    Cell c;
    c.bg = cur_.pen.bg;
    return c;
}

// Both margins depend on where the cursor is: with margins 10 to 20 on 80 columns, a cursor at 5
// gets 0 and 20, and one at 30 gets 10 and 79. Values read before the cursor moves may therefore
// be stale.
int Term::left_margin() const {
    return (modes_ & Modes::LEFT_RIGHT_MARGIN) && cur_.x >= left_ ? left_ : 0;
}

int Term::right_margin() const {
    return (modes_ & Modes::LEFT_RIGHT_MARGIN) && cur_.x <= right_ ? right_ : cols_ - 1;
}

// A write at x splits any wide character it lands on; the other half of it
// becomes a blank so no half character is left behind.
void Term::clear_wide_at(Cell* row, int x) {
    // The cell at x loses its flag but not its character, because callers go on to overwrite or
    // move over it.
    if (row[x].flags & Cell::WIDE_CHAR_SPACER) {
        if (x > 0) {
            row[x - 1].ch = 0;
            row[x - 1].flags &= ~Cell::WIDE_CHAR;
        }
        row[x].flags &= ~Cell::WIDE_CHAR_SPACER;
    } else if (row[x].flags & Cell::WIDE_CHAR) {
        if (x + 1 < cols_) {
            row[x + 1].ch = 0;
            row[x + 1].flags &= ~Cell::WIDE_CHAR_SPACER;
        }
        row[x].flags &= ~Cell::WIDE_CHAR;
    }
}

// After part of a row moved between margins, a wide character may have
// lost its spacer or a spacer its character at the edges: such halves
// become blanks.
void Term::repair_wide(int y) {
    // The entire row is scanned, since a broken pair can straddle either margin. A spacer loses
    // just its flag, as put_char already stored it with no character.
    Cell* row = grid().row(y);
    for (int x = 0; x < cols_; ++x) {
        Cell& c = row[x];
        if ((c.flags & Cell::WIDE_CHAR) && (x + 1 >= cols_ || !(row[x + 1].flags & Cell::WIDE_CHAR_SPACER))) {
            c.ch = 0;
            c.flags &= ~Cell::WIDE_CHAR;
        } else if ((c.flags & Cell::WIDE_CHAR_SPACER) && (x == 0 || !(row[x - 1].flags & Cell::WIDE_CHAR))) {
            c.flags &= ~Cell::WIDE_CHAR_SPACER;
        }
    }
}

// Text that moves sideways keeps whole wide characters; only one cut in
// its middle at x loses it.
void Term::split_wide_at(Cell* row, int x) {
    // When x holds the first half, both halves lie on the moving side and stay together, so
    // nothing is done.
    if ((row[x].flags & Cell::WIDE_CHAR_SPACER) && x > 0) clear_wide_at(row, x);
}

// ---- printing ---------------------------------------------------------

void Term::print(char32_t cp) {
    if (cp < 0x80) {
        Charset set = cur_.charsets[cur_.gl];
        if (set != Charset::Ascii) cp = map_charset(set, cp);
    }
    if (cp >= 0x80 && cp < 0xA0) return;  // C1 controls never reach a cell
    if (cp > 0x10FFFF) cp = 0xFFFD;       // a cell holds 21 bits
    int width = cp < 0x80 ? 1 : char_width(cp);
    if (width <= 0) {
        attach_zerowidth(cp);
        return;
    }
    put_char(cp, width > 2 ? 2 : width);
}

// Writes cp (one or two columns) at x with the attributes of pen, which has
// no wide flags; a wide character it lands on loses its other half.
inline void Term::store_char(Cell* row, int x, char32_t cp, int width, Cell pen) {
    constexpr std::uint16_t kWide = Cell::WIDE_CHAR | Cell::WIDE_CHAR_SPACER;
    if (row[x].flags & kWide) clear_wide_at(row, x);
    if (width == 2 && (row[x + 1].flags & kWide)) clear_wide_at(row, x + 1);
    pen.ch = cp;
    if (width == 2) {
        pen.flags |= Cell::WIDE_CHAR;
        row[x] = pen;
        pen.ch = 0;
        pen.flags = (pen.flags & ~Cell::WIDE_CHAR) | Cell::WIDE_CHAR_SPACER;
        row[x + 1] = pen;
    } else {
        row[x] = pen;
    }
}

void Term::put_char(char32_t cp, int width) {
    Grid& g = grid();
    if (cur_.pending_wrap) {
        wrap_line();
    }
    int rm = right_margin();
    int lm = left_margin();
    if (width == 2 && cur_.x >= rm && !(modes_ & Modes::LINE_WRAP)) {
        // xterm drops a wide character that does not fit before the margin;
        // the last column keeps what it had.
        last_printed_ = cp;
        last_width_ = width;
        last_col_ = kDroppedColumn;
        return;
    }
    if (width == 2 && rm - lm < 1) {
        cp = U' ';  // a wide character cannot fit at all
        width = 1;
    }
    if (width == 2 && cur_.x >= rm) {
        // Does not fit: pad the last column and continue on the next row.
        Cell* row = g.row(cur_.y);
        clear_wide_at(row, rm);
        row[rm] = blank();
        grid_mark(g, cur_.y, rm + 1);
        cur_.pending_wrap = true;
        wrap_line();
        rm = right_margin();
    }
    Cell* row = g.row(cur_.y);
    int x = cur_.x;
    // Outside the side margins insert mode overwrites, as ICH does nothing there.
    if ((modes_ & Modes::INSERT) && !outside_side_margins()) {
        int keep = rm + 1 - x - width;
        split_wide_at(row, x);
        if (keep > 0) std::memmove(static_cast<void*>(row + x + width), row + x, keep * sizeof(Cell));
        if (row[rm].flags & Cell::WIDE_CHAR) row[rm] = blank();
        fill_cells(row + x, std::min(width, rm + 1 - x), blank());  // the stale copies left behind
        grid_mark(g, cur_.y, rm + 1);
        if (rm < cols_ - 1) repair_wide(cur_.y);
    }
    Cell pen = cur_.pen;
    pen.flags &= ~(Cell::WIDE_CHAR | Cell::WIDE_CHAR_SPACER);
    store_char(row, x, cp, width, pen);
    grid_mark(g, cur_.y, x + width);
    if (selection_) selection_touch(cur_.y, x, x + width);
    last_printed_ = cp;
    last_width_ = width;
    last_col_ = x;
    if (x + width > rm) {
        cur_.x = rm;
        cur_.pending_wrap = (modes_ & Modes::LINE_WRAP) != 0;
    } else {
        cur_.x = x + width;
    }
}

void Term::print_ascii(const char* text, std::size_t len) {
    if (cur_.charsets[cur_.gl] != Charset::Ascii || (modes_ & Modes::INSERT)) {
        for (std::size_t i = 0; i < len; ++i) print(static_cast<unsigned char>(text[i]));
        return;
    }
    Grid& g = grid();
    const bool autowrap = (modes_ & Modes::LINE_WRAP) != 0;
    Cell tmpl = cur_.pen;
    tmpl.flags &= ~(Cell::WIDE_CHAR | Cell::WIDE_CHAR_SPACER);
    while (len > 0) {
        if (cur_.pending_wrap) wrap_line();
        int rm = right_margin();
        int x = cur_.x;
        std::size_t room = static_cast<std::size_t>(rm - x + 1);
        std::size_t n = std::min(len, room);
        if (!autowrap && len > room) {
            // Without autowrap everything past the margin lands on its last cell.
            n = room;
        }
        Cell* row = g.row(cur_.y);
        constexpr std::uint16_t kWide = Cell::WIDE_CHAR | Cell::WIDE_CHAR_SPACER;
        if (row[x].flags & kWide) clear_wide_at(row, x);
        if (row[x + n - 1].flags & kWide) clear_wide_at(row, x + static_cast<int>(n) - 1);
        Cell* out = row + x;
        // The cell as two words held in registers; only the character changes.
        std::uint64_t words[2];
        std::memcpy(words, &tmpl, sizeof words);
        const std::uint64_t low = words[0] & ~std::uint64_t{(1u << Cell::kCharBits) - 1};
        auto* bytes = reinterpret_cast<unsigned char*>(out);
        std::size_t i = 0;
#if defined(TERM_HAVE_AVX2)
        if (n >= 8 && cpu_has_avx2()) i = cells_from_bytes8(bytes, text, n, low, words[1]);
#endif
        for (; i < n; ++i) {
            const std::uint64_t first = low | static_cast<unsigned char>(text[i]);
            std::memcpy(bytes + 16 * i, &first, 8);
            std::memcpy(bytes + 16 * i + 8, &words[1], 8);
        }
        grid_mark(g, cur_.y, x + static_cast<int>(n));
        if (selection_) selection_touch(cur_.y, x, x + static_cast<int>(n));
        std::size_t used = n;
        if (!autowrap && len > room) {
            out[n - 1].ch = static_cast<unsigned char>(text[len - 1]);
            used = len;
        }
        last_printed_ = static_cast<unsigned char>(text[used - 1]);
        last_width_ = 1;
        last_col_ = x + static_cast<int>(n) - 1;
        text += used;
        len -= used;
        if (x + static_cast<int>(n) > rm) {
            cur_.x = rm;
            cur_.pending_wrap = autowrap;
        } else {
            cur_.x = x + static_cast<int>(n);
        }
    }
}

// Text that mixes ASCII and other characters, decoded and written a row at
// a time with the cursor in registers: in accented or CJK text a call per
// character, and the bookkeeping around it, cost more than writing the
// cells. Anything unusual (insert mode, side margins, other character sets,
// no autowrap, a selection to watch) goes a character at a time instead.
std::size_t Term::print_utf8(const std::uint8_t* data, std::size_t len) {
    if (cur_.charsets[cur_.gl] != Charset::Ascii || selection_ || !(modes_ & Modes::LINE_WRAP) ||
        (modes_ & (Modes::INSERT | Modes::LEFT_RIGHT_MARGIN))) {
        return Handler::print_utf8(data, len);
    }
    Grid& g = grid();
    const int last = cols_ - 1;
    Cell pen = cur_.pen;
    pen.flags &= ~(Cell::WIDE_CHAR | Cell::WIDE_CHAR_SPACER);
    // The pen as two words; a character goes into the low bits of the first.
    std::uint64_t words[2];
    std::memcpy(words, &pen, sizeof words);
    const std::uint64_t front = words[0] & ~std::uint64_t{(1u << Cell::kCharBits) - 1};
    const std::uint64_t back = words[1];
    constexpr std::uint64_t kWideBit = std::uint64_t{Cell::WIDE_CHAR} << 32;
    constexpr std::uint64_t kSpacerBit = std::uint64_t{Cell::WIDE_CHAR_SPACER} << 32;
    constexpr std::uint16_t kWide = Cell::WIDE_CHAR | Cell::WIDE_CHAR_SPACER;
    static_assert(offsetof(Cell, flags) == 12);
    auto store = [](Cell* at, std::uint64_t first, std::uint64_t second) {
        auto* bytes = reinterpret_cast<unsigned char*>(at);
        std::memcpy(bytes, &first, 8);
        std::memcpy(bytes + 8, &second, 8);
    };
    // The table through locals: the stores below could otherwise be taken
    // to change it, and it would be read afresh each time.
    const std::uint8_t* const packed = width_table().packed.data();
    auto width_of = [packed](char32_t cp) -> int {
        if (cp < WidthTable::kLimit) return WidthTable::in(packed, cp);
        return WidthTable::beyond(cp);
    };
    const int cols = cols_;
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + len;
    // What REP repeats: the last character that took a cell, unless a
    // combining mark followed it.
    char32_t printed = 0;
    int printed_width = 1;
    const std::uint8_t* mark_end = nullptr;  // just past the last combining mark
    // Where a combining mark goes: on the last character this call printed,
    // else on the one before it, else before (or, with a wrap pending,
    // under) the cursor.
    int mark_col = last_col_ != kNoColumn ? last_col_ : cur_.pending_wrap ? cur_.x : cur_.x - 1;
    // The extras' index through locals too; only adding a mark changes it.
    const ExtraTable::Slot* slots = nullptr;
    std::size_t slot_mask = 0;
    auto index_changed = [&] {
        slots = extras_.index.empty() ? nullptr : extras_.index.data();
        slot_mask = extras_.index.size() - 1;
    };
    index_changed();
    auto find_mark = [&](std::uint32_t before, char32_t cp) -> std::uint32_t {
        if (!slots) return 0;
        const std::uint64_t key = detail::extras_key(before, static_cast<std::uint32_t>(cp));
        for (std::size_t i = detail::extras_slot(key, slot_mask);; i = (i + 1) & slot_mask) {
            if (slots[i].key == key) return slots[i].id;
            if (slots[i].key == 0) return 0;
        }
    };
    // A combining mark onto cell c, which holds a character.
    auto mark = [&](Cell& c, char32_t cp) {
        if (const std::uint32_t known = find_mark(c.extra(), cp)) {
            c.set_extra(known);
        } else {
            add_mark(c, cp);
            index_changed();
        }
    };
    for (;;) {
        const int y = cur_.y;
        Cell* const row = g.row(y);
        // The column the next character goes to; cols once the last one is
        // taken (a wrap pending), so that one compare tells what fits.
        const int start = cur_.pending_wrap ? cols : cur_.x;
        int x = start;
        // Cells from here on are blank, without halves of wide characters
        // to clear, and this stretch writes left to right: they stay so
        // until it reaches them.
        const int blank_from = grid_used(g, y);
        // The last character this stretch wrote; -1 before that. Only what
        // must be known for the next character is kept as it goes: the
        // rest is read back from its cell at the end.
        int wrote = -1;
        // Characters that fit on this row; a wrap, or a wide character that
        // needs one, ends the stretch, and so does the end of the text.
        char32_t cp = 0;
        std::size_t n = 0;
        int width = 0;
        bool general = false;
        while (p < end) {
            const std::uint8_t b = *p;
            if (b >= 0x20 && b <= 0x7E) {
                if (x >= blank_from && x < cols) {
                    // ASCII onto blank cells, as far as it goes on this row.
                    Cell* out = row + x;
                    const std::uint8_t* const stop = p + std::min<std::ptrdiff_t>(end - p, cols - x);
                    do {
                        store(out++, front | *p++, back);
                    } while (p < stop && *p >= 0x20 && *p <= 0x7E);
                    x = static_cast<int>(out - row);
                    wrote = x - 1;
                    continue;
                }
                cp = b;
                n = 1;
                width = 1;
            } else {
                n = b < 0x80      ? 0
                    : end - p >= 4 ? decode_utf8_whole4(p, cp)
                                   : decode_utf8_whole(p, static_cast<std::size_t>(end - p), cp);
                if (n == 0 || cp <= 0x9F) break;
                width = width_of(cp);
                if (width == 0) {
                    if (wrote >= 0) {
                        mark(row[wrote], cp);  // its first cell, and not blank
                    } else if (mark_col >= 0 && mark_col < cols) {
                        const int at = (row[mark_col].flags & Cell::WIDE_CHAR_SPACER) && mark_col > 0
                                           ? mark_col - 1
                                           : mark_col;
                        if (row[at].ch != 0) mark(row[at], cp);
                    }
                    p += n;
                    mark_end = p;
                    continue;
                }
            }
            // Past the last column: a wrap pending, or a wide character at it.
            if (x + width > cols) {
                general = true;
                break;
            }
            if (x < blank_from && ((row[x].flags | (width == 2 ? row[x + 1].flags : 0)) & kWide)) {
                store_char(row, x, cp, width, pen);  // the same words, and the halves cleared
            } else {
                store(row + x, front | cp, back | (width == 2 ? kWideBit : 0));
                if (width == 2) store(row + x + 1, front, back | kSpacerBit);
            }
            wrote = x;
            p += n;
            x += width;
        }
        grid_mark(g, y, x);
        if (wrote >= 0) {
            // A wide character at the end leaves the cursor on its spacer.
            cur_.pending_wrap = x == cols;
            cur_.x = x == cols ? last : x;
            printed = row[wrote].ch;
            printed_width = row[wrote].flags & Cell::WIDE_CHAR ? 2 : 1;
            mark_col = wrote;
        }
        if (!general) break;
        // A wrap, or a wide character at the last column: the general path.
        put_char(cp, width);
        printed = cp;
        printed_width = width;
        mark_col = last_col_;
        p += n;
        index_changed();  // a scroll may have swept the extras
    }
    if (printed != 0) {
        last_printed_ = printed;
        last_width_ = printed_width;
        last_col_ = mark_col;
    }
    // mark_end == p: nothing took a cell after the last mark.
    if (mark_end == p && p != data) last_printed_ = 0;
    return static_cast<std::size_t>(p - data);
}

void Term::attach_zerowidth(char32_t cp) {
    // Straight after its base the mark goes where that landed: without
    // autowrap a character printed at the margin leaves the cursor on it.
    // After anything else it goes on the character before the cursor, or
    // under it while a wrap is pending.
    if (last_col_ == kDroppedColumn) return;
    const int x = last_col_ != kNoColumn ? last_col_ : cur_.pending_wrap ? cur_.x : cur_.x - 1;
    last_printed_ = 0;  // REP does not repeat a combined character
    if (x < 0 || x >= cols_) return;
    if (attach_zerowidth_at(grid().row(cur_.y), x, cp)) grid_mark(grid(), cur_.y, x + 1);
}

// Adds a combining character to the character at or (for its spacer) just
// before column x of row; false when there is none.
inline bool Term::attach_zerowidth_at(Cell* row, int x, char32_t cp) {
    if ((row[x].flags & Cell::WIDE_CHAR_SPACER) && x > 0) --x;
    Cell& c = row[x];
    if (c.ch == 0) return false;
    if (std::uint32_t known = extras_find_mark(extras_, c.extra(), cp)) {
        c.set_extra(known);
        return true;
    }
    return add_mark(c, cp);
}

// The rest of attach_zerowidth_at: a value not made before.
bool Term::add_mark(Cell& c, char32_t cp) {
    const std::uint32_t before = c.extra();
    if (extras_marks(extras_, before) >= kMaxZerowidth) return false;
    if (extras_sweep_due(extras_)) sweep_extras();
    c.set_extra(extras_add_mark(extras_, before, cp));
    return true;
}

void Term::wrap_line() {
    cur_.pending_wrap = false;
    Grid& g = grid();
    const bool marks = right_margin() == cols_ - 1;
    const std::uint32_t id = g.map[cur_.y];
    // Marked first, so that a row the feed moves into the history goes
    // there as the start of an open line.
    if (marks) g.wraps[id] = 1;
    linefeed(false);  // from the column it wrapped at, which decides whether it scrolls
    cur_.x = left_margin();
    // The row continues only if the cursor went on to the row below it
    // (it may have scrolled up one, or stayed where it was).
    if (marks) g.wraps[id] = cur_.y > 0 && g.map[cur_.y - 1] == id;
}

// At the bottom margin the region scrolls only when the cursor is inside
// the side margins; outside them the cursor stays (xterm).
void Term::linefeed(bool ends_line) {
    // A feed from a row that continues into a row that holds nothing (a
    // shell that shortened its wrapped line, then Enter) ends the line
    // there; moving down over a line's own rows keeps it.
    if (ends_line && grid_wraps(grid(), cur_.y) &&
        (cur_.y == bottom_ || (cur_.y + 1 < lines_ && row_is_erased(cur_.y + 1))))
        grid_set_wraps(grid(), cur_.y, false);
    cur_.pending_wrap = false;
    if (cur_.y == bottom_) {
        if (!outside_side_margins()) scroll_up(top_, bottom_, 1);
    } else if (cur_.y < lines_ - 1) {
        ++cur_.y;
    }
}

void Term::reverse_index() {
    cur_.pending_wrap = false;
    if (cur_.y == top_) {
        if (!outside_side_margins()) scroll_down(top_, bottom_, 1);
    } else if (cur_.y > 0) {
        --cur_.y;
    }
}

void Term::carriage_return() {
    cur_.pending_wrap = false;
    cur_.x = left_margin();
}

void Term::move_to(int x, int y) {
    cur_.pending_wrap = false;
    cur_.x = std::clamp(x, 0, cols_ - 1);
    cur_.y = std::clamp(y, 0, lines_ - 1);
}

// In origin mode the coordinates count from the region's corner and cannot leave it: with top_ at
// 5, row 0 means screen row 5.
void Term::move_to_origin(int x, int y) {
    if (modes_ & Modes::ORIGIN) {
        bool lrm = (modes_ & Modes::LEFT_RIGHT_MARGIN) != 0;
        int l = lrm ? left_ : 0;
        int r = lrm ? right_ : cols_ - 1;
        cur_.pending_wrap = false;
        cur_.x = std::clamp(x + l, l, r);
        cur_.y = std::clamp(y + top_, top_, bottom_);
    } else {
        move_to(x, y);
    }
}

// Moves over n tab stops, or to the right margin when the stops run out. The margin acts as a stop
// even if none is set there.
void Term::tab_forward(int n) {
    int rm = right_margin();
    int x = cur_.x;
    while (n-- > 0 && x < rm) {
        ++x;
        while (x < rm && !tabs_[x]) ++x;
    }
    cur_.x = x;
}

void Term::tab_backward(int n) {
    cur_.pending_wrap = false;
    int lm = left_margin();
    int x = cur_.x;
    while (n-- > 0 && x > lm) {
        --x;
        while (x > lm && !tabs_[x]) --x;
    }
    cur_.x = x;
}

// ---- C0 ---------------------------------------------------------------

void Term::execute(std::uint8_t control) {
    if (control != 0x00) end_text();  // NUL is only fill, even between text and REP
    switch (control) {
    case 0x07:  // BEL
        raise_event(EventKind::Bell);
        break;
    case 0x08:  // BS
        cur_.pending_wrap = false;
        if (cur_.x > left_margin()) --cur_.x;
        break;
    case 0x09:  // HT
        tab_forward(1);
        break;
    case 0x0A:  // LF
    case 0x0B:  // VT
    case 0x0C:  // FF
        linefeed();
        if (modes_ & Modes::LINE_FEED_NEW_LINE) carriage_return();
        break;
    case 0x0D:  // CR
        carriage_return();
        break;
    case 0x0E:  // SO: G1 into GL
        cur_.gl = 1;
        break;
    case 0x0F:  // SI: G0 into GL
        cur_.gl = 0;
        break;
    default:
        break;
    }
}

// ---- scrolling and editing ---------------------------------------------

void Term::scroll_up(int top, int bottom, int n) {
    Grid& g = grid();
    // A line feed at the bottom of the whole screen, the commonest scroll:
    // the top row leaves for the history, blanked as it is read, and comes
    // back at the bottom.
    if (n == 1 && top == 0 && bottom == lines_ - 1 && bottom > 0 && !alt_active_ && config_.scrollback > 0 &&
        !(modes_ & Modes::LEFT_RIGHT_MARGIN) && cur_.pen.bg == Cell{}.bg) {
        const std::uint32_t first = g.map[0];
        Cell* row = g.cells.data() + static_cast<std::size_t>(first) * g.cols;
        const bool wraps = g.wraps[first] != 0;
        if (!history_move_plain_row(history_, row, g.used[first], wraps))
            history_move_row(history_, row, g.used[first], wraps);
        g.used[first] = 0;
        g.wraps[first] = 0;
        history_pushed(false);
        g.wraps[g.map[bottom]] = 0;  // it moves up away from the row below
        selection_on_scroll(0, bottom, 1);
        grid_rotate_up(g, 0, bottom, 1);
        return;
    }
    scroll_up_rows(top, bottom, n);
}

void Term::scroll_up_rows(int top, int bottom, int n) {
    Grid& g = grid();
    n = std::min(n, bottom - top + 1);
    if (n <= 0) return;
    bool lrm = (modes_ & Modes::LEFT_RIGHT_MARGIN) && (left_ > 0 || right_ < cols_ - 1);
    Cell fill = blank();
    if (lrm) {
        int w = right_ - left_ + 1;
        for (int y = top; y + n <= bottom; ++y)
            std::memmove(static_cast<void*>(g.row(y) + left_), g.row(y + n) + left_, w * sizeof(Cell));
        for (int y = bottom - n + 1; y <= bottom; ++y) fill_cells(g.row(y) + left_, w, fill);
        for (int y = top; y <= bottom; ++y) {
            grid_mark(g, y, right_ + 1);
            repair_wide(y);
        }
        selection_touch_rows(top, bottom);
        return;
    }
    if (!alt_active_ && top == 0 && config_.scrollback > 0) {
        // With a default fill, the rows are blanked as they are copied
        // instead of in a second pass below.
        const bool clean = fill == Cell{};
        for (int y = 0; y < n; ++y) {
            Cell* row = g.row(y);
            if (clean) {
                push_history_row(row, grid_used(g, y), grid_wraps(g, y), false, row);
                g.used[g.map[y]] = 0;
            } else {
                push_history_row(row, grid_used(g, y), grid_wraps(g, y), false);
            }
        }
    }
    // The row above the region loses the row it continued on; the region's
    // last row moves up away from the one below the region.
    if (top > 0) end_wrap(top - 1);
    if (n <= bottom - top) grid_set_wraps(g, bottom, false);
    selection_on_scroll(top, bottom, n);
    grid_rotate_up(g, top, bottom, n);
    for (int y = bottom - n + 1; y <= bottom; ++y) grid_blank_row(g, y, fill);
}

void Term::scroll_down(int top, int bottom, int n) {
    Grid& g = grid();
    n = std::min(n, bottom - top + 1);
    if (n <= 0) return;
    bool lrm = (modes_ & Modes::LEFT_RIGHT_MARGIN) && (left_ > 0 || right_ < cols_ - 1);
    Cell fill = blank();
    selection_touch_rows(top, bottom);
    if (lrm) {
        int w = right_ - left_ + 1;
        for (int y = bottom; y - n >= top; --y)
            std::memmove(static_cast<void*>(g.row(y) + left_), g.row(y - n) + left_, w * sizeof(Cell));
        for (int y = top; y < top + n; ++y) fill_cells(g.row(y) + left_, w, fill);
        for (int y = top; y <= bottom; ++y) {
            grid_mark(g, y, right_ + 1);
            repair_wide(y);
        }
        return;
    }
    // Blank rows come in below the row above the region; the row that ends
    // up last loses the rows that continued it.
    end_wrap(top - 1);
    if (n <= bottom - top) grid_set_wraps(g, bottom - n, false);
    grid_rotate_down(g, top, bottom, n);
    for (int y = top; y < top + n; ++y) grid_blank_row(g, y, fill);
}

void Term::end_wrap(int y) {
    if (y >= 0) {
        grid_set_wraps(grid(), y, false);
        return;
    }
    if (alt_active_ || history_.lines.empty() || !history_.lines.back().open) return;
    const std::uint64_t before = history_rows(history_);
    history_close_open(history_);
    // Its trailing blanks are no longer kept: the history in view changed.
    if (display_offset_ > 0) all_changed_ = true;
    if (history_rows(history_) != before) {
        // Trailing blank rows of the line went with it: history lines moved.
        display_offset_ = std::min(display_offset_, history_size());
        if (selection_ && std::min(selection_->anchor.line.value, selection_->head.line.value) < 0)
            selection_.reset();
    }
}

bool Term::row_is_erased(int y) const {
    const Cell* row = grid().row(y);
    for (int x = 0; x < grid_used(grid(), y); ++x)
        if (!is_erased(row[x])) return false;
    return true;
}

void Term::push_history_row(const Cell* row, int used, bool wraps, bool during_resize, Cell* leaving) {
    if (leaving) {
        if (!history_move_plain_row(history_, leaving, used, wraps)) history_move_row(history_, leaving, used, wraps);
    } else {
        history_push_row(history_, row, used, wraps);
    }
    history_pushed(during_resize);
}

void Term::history_pushed(bool during_resize) {
    if (display_offset_ > 0) all_changed_ = true;  // the history is in view
    if (!during_resize && history_rows(history_) > config_.scrollback) {
        // At most two old rows for each new one: after a resize left more
        // rows than the limit, new output does not wipe the history at once.
        history_drop_front_row(history_);
        if (history_rows(history_) > config_.scrollback) history_drop_front_row(history_);
        // A selection whose text has left the history goes with it.
        if (selection_) {
            const std::int64_t oldest = -static_cast<std::int64_t>(history_rows(history_));
            if (std::max(selection_->anchor.line.value, selection_->head.line.value) < oldest)
                selection_.reset();
        }
    }
    if (display_offset_ > 0 && !during_resize)
        display_offset_ = std::min<std::size_t>(display_offset_ + 1, history_size());
}

void Term::fill_blank(int y, int x0, int x1) {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, cols_);
    if (x0 >= x1) return;
    Cell* row = grid().row(y);
    clear_wide_at(row, x0);
    clear_wide_at(row, x1 - 1);
    const Cell fill = blank();
    fill_cells(row + x0, x1 - x0, fill);
    grid_touch(grid(), y);
    if (!(fill == Cell{})) {
        grid_mark(grid(), y, x1);
    } else if (x1 >= grid_used(grid(), y)) {
        std::uint16_t& u = grid().used[grid().map[y]];
        u = static_cast<std::uint16_t>(std::min<int>(u, x0));
    }
    if (selection_) selection_touch(y, x0, x1);
}

// Outside the left and right margins ICH, DCH, IL and DL do nothing, as in
// xterm.
bool Term::outside_side_margins() const {
    return (modes_ & Modes::LEFT_RIGHT_MARGIN) && (cur_.x < left_ || cur_.x > right_);
}

void Term::insert_chars(int n) {
    int rm = right_margin();
    int x = cur_.x;
    cur_.pending_wrap = false;
    if (x > rm || outside_side_margins()) return;
    // At column 70 with margin 79, a request for 20 becomes 10; nothing is left to shift and the
    // rest of the row is blanked.
    n = std::min(n, rm - x + 1);
    Cell* row = grid().row(cur_.y);
    split_wide_at(row, x);
    int keep = rm + 1 - x - n;
    if (keep > 0) std::memmove(static_cast<void*>(row + x + n), row + x, keep * sizeof(Cell));
    if (row[rm].flags & Cell::WIDE_CHAR) row[rm] = blank();
    fill_cells(row + x, n, blank());
    grid_mark(grid(), cur_.y, rm + 1);
    if (rm < cols_ - 1) repair_wide(cur_.y);  // a character across the margin
    if (selection_) selection_touch(cur_.y, x, rm + 1);
}

void Term::delete_chars(int n) {
    int rm = right_margin();
    int x = cur_.x;
    cur_.pending_wrap = false;
    if (x > rm || outside_side_margins()) return;
    n = std::min(n, rm - x + 1);
    Cell* row = grid().row(cur_.y);
    clear_wide_at(row, x);
    if (x + n <= rm) split_wide_at(row, x + n);
    int keep = rm + 1 - x - n;
    if (keep > 0) std::memmove(static_cast<void*>(row + x), row + x + n, keep * sizeof(Cell));
    fill_cells(row + rm + 1 - n, n, blank());
    grid_touch(grid(), cur_.y);
    if (!(blank() == Cell{})) grid_mark(grid(), cur_.y, rm + 1);
    if (rm < cols_ - 1) repair_wide(cur_.y);  // a character across the margin
    if (selection_) selection_touch(cur_.y, x, rm + 1);
}

void Term::erase_chars(int n) {
    cur_.pending_wrap = false;
    // Limiting n to the width keeps the addition from overflowing on a huge count.
    fill_blank(cur_.y, cur_.x, cur_.x + std::min(n, cols_));
}

// Scrolls the part of the region from the cursor's row down, so rows above the cursor stay put.
// Outside the region the command is ignored.
void Term::insert_lines(int n) {
    if (cur_.y < top_ || cur_.y > bottom_ || outside_side_margins()) return;
    scroll_down(cur_.y, bottom_, std::min(n, bottom_ - cur_.y + 1));
    cur_.x = left_margin();
    cur_.pending_wrap = false;
}

void Term::delete_lines(int n) {
    if (cur_.y < top_ || cur_.y > bottom_ || outside_side_margins()) return;
    // Deleted lines never enter the history: rotate without feeding it.
    Grid& g = grid();
    n = std::min(n, bottom_ - cur_.y + 1);
    bool lrm = (modes_ & Modes::LEFT_RIGHT_MARGIN) && (left_ > 0 || right_ < cols_ - 1);
    if (lrm) {
        scroll_up(cur_.y, bottom_, n);
    } else {
        selection_touch_rows(cur_.y, bottom_);
        // The row above loses the deleted rows that continued it; the last
        // row moves up away from the one below the region.
        end_wrap(cur_.y - 1);
        if (n <= bottom_ - cur_.y) grid_set_wraps(g, bottom_, false);
        grid_rotate_up(g, cur_.y, bottom_, n);
        Cell fill = blank();
        for (int y = bottom_ - n + 1; y <= bottom_; ++y) grid_blank_row(g, y, fill);
    }
    cur_.x = left_margin();
    cur_.pending_wrap = false;
}

void Term::erase_in_display(int mode) {
    cur_.pending_wrap = false;
    // Rows erased whole no longer continue a line, nor are they continued.
    switch (mode) {
    case 0:
        fill_blank(cur_.y, cur_.x, cols_);
        for (int y = cur_.y + 1; y < lines_; ++y) erase_row(y);
        break;
    case 1:
        for (int y = 0; y < cur_.y; ++y) erase_row(y);
        fill_blank(cur_.y, 0, cur_.x + 1);
        break;
    case 2:
        for (int y = 0; y < lines_; ++y) erase_row(y);
        break;
    case 3:  // xterm: erase the saved lines
        if (!alt_active_) {
            history_clear(history_);
            display_offset_ = 0;
            if (selection_ && selection_->anchor.line.value < 0) selection_.reset();
            if (selection_ && selection_->head.line.value < 0) selection_.reset();
        }
        break;
    default:
        break;
    }
}

void Term::erase_in_line(int mode) {
    cur_.pending_wrap = false;
    switch (mode) {
    case 0: fill_blank(cur_.y, cur_.x, cols_); break;
    case 1: fill_blank(cur_.y, 0, cur_.x + 1); break;
    case 2: erase_row(cur_.y); break;
    default: break;
    }
}

void Term::erase_row(int y) {
    fill_blank(y, 0, cols_);
    grid_set_wraps(grid(), y, false);
    end_wrap(y - 1);
}

void Term::screen_alignment_test() {
    // DECALN: fill with E, margins and origin mode reset, cursor home.
    Cell e;
    e.ch = U'E';
    Grid& g = grid();
    for (int y = 0; y < lines_; ++y) {
        fill_cells(g.row(y), cols_, e);
        grid_mark(g, y, cols_);
    }
    top_ = 0;
    bottom_ = lines_ - 1;
    left_ = 0;
    right_ = cols_ - 1;
    modes_ &= ~Modes::ORIGIN;
    selection_.reset();
    move_to(0, 0);
}

// SL, SR, DECIC, DECDC: DCH (left) or ICH of n at column x on every row of
// the scroll region, within the side margins; only while the cursor is
// inside both, and the cursor stays (xterm).
void Term::shift_columns(int x, int n, bool left) {
    if (cur_.y < top_ || cur_.y > bottom_ || outside_side_margins()) return;
    const int saved_x = cur_.x;
    const int saved_y = cur_.y;
    for (int y = top_; y <= bottom_; ++y) {
        cur_.x = x;
        cur_.y = y;
        if (left) delete_chars(n);
        else insert_chars(n);
    }
    cur_.x = saved_x;
    cur_.y = saved_y;
}

// ---- extras -------------------------------------------------------------

// Frees the extras no cell or pen refers to any more.
void Term::sweep_extras() {
    std::vector<std::uint8_t>& held = extras_held_;
    held.assign(extras_.nodes.size(), 0);
    std::size_t cells = 0;
    auto hold = [&](std::uint32_t id) {
        if (id < held.size()) held[id] = 1;
    };
    auto mark = [&](const Cell& c) {
        hold(c.extra());
        ++cells;
    };
    for (const Cell& c : primary_.cells) mark(c);
    for (const Cell& c : alt_.cells) mark(c);
    cells += history_for_each_extra(history_, hold);
    mark(cur_.pen);
    mark(saved_primary_.pen);
    mark(saved_alt_.pen);
    extras_sweep(extras_, held, cells);
}

std::shared_ptr<const CellExtra> Term::extra(const Cell& cell) const {
    const auto* value = extras_value(extras_, cell.extra());
    return value ? *value : nullptr;
}

void Term::append_cell_text(std::string& out, const Cell& cell) const {
    if (cell.flags & Cell::WIDE_CHAR_SPACER) return;
    append_utf8(out, cell.ch == 0 ? U' ' : cell.ch);
    if (const auto* value = extras_value(extras_, cell.extra()))
        for (char32_t z : (*value)->zerowidth) append_utf8(out, z);
}

// ---- changes for the view ----------------------------------------------

// Rows are marked in screen rows as they are written; the display offset
// they are shown at is the one of the last call, or everything changed.
bool Term::take_changed_rows(std::vector<int>& rows) {
    rows.clear();
    Grid& g = grid();
    const bool all = all_changed_ || display_offset_ != taken_offset_ || alt_active_ != taken_alt_;
    all_changed_ = false;
    taken_offset_ = display_offset_;
    taken_alt_ = alt_active_;
    if (!all) {
        const int shown = lines_ - static_cast<int>(std::min<std::size_t>(display_offset_, lines_));
        for (int y = 0; y < shown; ++y)
            if (g.changed[y]) rows.push_back(y + lines_ - shown);
    }
    std::fill(g.changed.begin(), g.changed.end(), 0);
    return all;
}

// ---- viewport -----------------------------------------------------------

std::size_t Term::history_size() const {
    // The alternate screen has no history, which also pins the display offset to 0 in
    // scroll_display.
    if (alt_active_) return 0;
    // The cap leaves room for the screen lines, so line numbers fit in 32 bits in both directions.
    return static_cast<std::size_t>(std::min<std::uint64_t>(history_rows(history_), 0x7FFFFFFF - kMaxLines));
}

void Term::scroll_display(std::int64_t delta) {
    // Computed in signed 64 bits so that a negative delta can go below zero before the clamp. A
    // positive delta moves back into the history.
    std::int64_t v = static_cast<std::int64_t>(display_offset_) + delta;
    v = std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(history_size()));
    display_offset_ = static_cast<std::size_t>(v);
}

bool Term::read_row(Line line, Cell* out) const {
    if (line.value >= 0) {
        if (line.value >= lines_) {
            std::fill(out, out + cols_, Cell{});
            return false;
        }
        std::memcpy(static_cast<void*>(out), grid().row(line.value), cols_ * sizeof(Cell));
        return grid_wraps(grid(), line.value);
    }
    std::int64_t r = static_cast<std::int64_t>(history_rows(history_)) + line.value;
    if (alt_active_ || r < 0) {
        std::fill(out, out + cols_, Cell{});
        return false;
    }
    return history_row(history_, static_cast<std::uint64_t>(r), out, cols_);
}

bool Term::copy_visible_row(int viewport_row, Cell* out) const {
    return read_row(viewport_to_line(viewport_row, display_offset_), out);
}

void Term::copy_visible(std::vector<Cell>& out) const {
    // Rows are stored one after another, top first, so the cell at row v and column x is at v *
    // cols_ + x.
    out.resize(static_cast<std::size_t>(cols_) * lines_);
    for (int v = 0; v < lines_; ++v) copy_visible_row(v, out.data() + static_cast<std::size_t>(v) * cols_);
}

}  // namespace term
