// Resize: the primary screen and its history are re-wrapped along their wrap
// markers; the alternate screen is cut or padded.

#include <algorithm>
#include <cstring>
#include <vector>

#include "term/term.h"

namespace term {

namespace {

constexpr int kMaxColumns = 4096;
constexpr int kMaxLines = 2048;

// One screen row on its way through a reflow, with its continuation mark.
struct Row {
    std::vector<Cell> cells;
    bool wraps = false;
    explicit Row(int cols) : cells(static_cast<std::size_t>(cols)) {}
    Row(const Cell* first, int cols, bool w) : cells(first, first + cols), wraps(w) {}
};

bool row_is_empty(const Cell* row, int cols) {
    for (int x = 0; x < cols; ++x)
        if (!is_default_blank(row[x])) return false;
    return true;
}

// One logical line and, when the cursor is on it, the cursor's cell offset.
struct Logical {
    std::vector<Cell> cells;
    long cursor = -1;
};

// At width 1 a wide character and its spacer sit on two rows, and an edit
// of one of them, or a row between them going away, leaves the other half
// alone. Joined again, a lone spacer and a wide character followed by other
// text become blanks; a wide character that ends the line gets its spacer
// back.
void mend_wide_pairs(std::vector<Cell>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        Cell& c = cells[i];
        if (c.flags & Cell::WIDE_CHAR) {
            if (i + 1 == cells.size()) {
                cells.push_back(wide_spacer_for(c));
                break;
            }
            if (cells[i + 1].flags & Cell::WIDE_CHAR_SPACER) {
                ++i;
                continue;
            }
            c.ch = 0;
        }
        c.flags &= ~(Cell::WIDE_CHAR | Cell::WIDE_CHAR_SPACER);
    }
}

// Rows joined along their wrap markers. The padding blank that a wide
// character left at the end of a row it did not fit in is dropped.
std::vector<Logical> join_rows(const std::vector<Row>& rows, int cols, int cursor_row, int cursor_x) {
    std::vector<Logical> out;
    bool open = false;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const Row& row = rows[y];
        if (!open) out.emplace_back();
        Logical& line = out.back();
        if (!line.cells.empty() && (row.cells[0].flags & Cell::WIDE_CHAR) && is_wrap_padding(line.cells.back()) &&
            line.cursor < static_cast<long>(line.cells.size()))
            line.cells.pop_back();
        if (static_cast<int>(y) == cursor_row) line.cursor = static_cast<long>(line.cells.size()) + cursor_x;
        line.cells.insert(line.cells.end(), row.cells.begin(), row.cells.begin() + cols);
        open = row.wraps;
        if (!open) {
            std::size_t keep = line.cells.size();
            while (keep > 0 && is_default_blank(line.cells[keep - 1])) --keep;
            line.cells.resize(keep);
        }
    }
    for (Logical& line : out) mend_wide_pairs(line.cells);
    return out;
}

// Wraps logical lines at cols; returns the rows and where the cursor lands.
// A line ends at its last text (or the cursor): erased cells after it, in
// whatever colour, fill its last row at most.
std::vector<Row> wrap_lines(const std::vector<Logical>& lines, int cols, int& cursor_row, int& cursor_x) {
    std::vector<Row> rows;
    cursor_row = -1;
    for (const Logical& line : lines) {
        const std::uint32_t len = static_cast<std::uint32_t>(line.cells.size());
        std::uint32_t text = text_end(line.cells.data(), 0, len);
        if (line.cursor >= 0) text = std::max(text, std::min(len, static_cast<std::uint32_t>(line.cursor) + 1));
        std::size_t first = rows.size();
        std::uint32_t at = 0;
        std::vector<std::uint32_t> starts;
        for (;;) {
            std::uint32_t end = wrap_row_end(line.cells.data(), at, len, cols);
            Row row(cols);
            std::copy(line.cells.begin() + at, line.cells.begin() + end, row.cells.begin());
            starts.push_back(at);
            rows.push_back(std::move(row));
            at = end;
            if (at >= text) break;
            rows.back().wraps = true;
        }
        if (line.cursor >= 0) {
            std::uint32_t o = static_cast<std::uint32_t>(line.cursor);
            std::size_t k = starts.size() - 1;
            while (k > 0 && starts[k] > o) --k;
            std::uint32_t x = o - starts[k];
            std::size_t r = first + k;
            // Past the end of the text: continue on fresh rows, marked as
            // part of the line so the cursor keeps its offset next time.
            while (x >= static_cast<std::uint32_t>(cols)) {
                x -= cols;
                rows[r].wraps = true;
                ++r;
                if (r >= rows.size()) rows.emplace_back(cols);
            }
            cursor_row = static_cast<int>(r);
            cursor_x = static_cast<int>(x);
        }
    }
    return rows;
}

}  // namespace

void Term::resize(int columns, int screen_lines) {
    columns = std::clamp(columns, 1, kMaxColumns);
    screen_lines = std::clamp(screen_lines, 1, kMaxLines);
    if (columns == cols_ && screen_lines == lines_) return;
    selection_.reset();
    last_col_ = kNoColumn;  // the last character may have moved
    all_changed_ = true;

    reflow_primary(columns, screen_lines);
    resize_plain(alt_, columns, screen_lines);

    int old_cols = cols_;
    cols_ = columns;
    lines_ = screen_lines;
    std::vector<bool> tabs(cols_, false);
    for (int x = 0; x < cols_; ++x) tabs[x] = x < old_cols ? tabs_[x] : (x % 8 == 0 && x > 0);
    tabs_ = std::move(tabs);
    top_ = 0;
    bottom_ = lines_ - 1;
    left_ = 0;
    right_ = cols_ - 1;
    auto clamp_cursor = [&](Cursor& c) {
        c.x = std::clamp(c.x, 0, cols_ - 1);
        c.y = std::clamp(c.y, 0, lines_ - 1);
        if (c.x != cols_ - 1) c.pending_wrap = false;
    };
    clamp_cursor(cur_);
    clamp_cursor(saved_primary_);
    clamp_cursor(saved_alt_);
    display_offset_ = std::min(display_offset_, history_size());
}

// The alternate screen keeps its top rows and its columns from the left.
void Term::resize_plain(Grid& g, int new_cols, int new_lines) {
    Grid fresh;
    grid_init(fresh, new_cols, new_lines);
    int rows = std::min(g.lines, new_lines);
    int cols = std::min(g.cols, new_cols);
    int shift = 0;
    if (&g == &alt_ && alt_active_ && cur_.y >= new_lines) shift = cur_.y - new_lines + 1;
    for (int y = 0; y < rows && y + shift < g.lines; ++y) {
        Cell* dst = fresh.row(y);
        std::memcpy(static_cast<void*>(dst), g.row(y + shift), cols * sizeof(Cell));
        grid_mark(fresh, y, cols);
        if (new_cols < g.cols && (dst[new_cols - 1].flags & Cell::WIDE_CHAR)) dst[new_cols - 1] = Cell{};
        // Rows cut or padded no longer run on into the next; nor does the
        // last row kept when the one after it is cut off.
        const bool next_kept = y + 1 < rows && y + shift + 1 < g.lines;
        grid_set_wraps(fresh, y, new_cols == g.cols && next_kept && grid_wraps(g, y + shift));
    }
    if (shift) cur_.y -= shift;
    g = std::move(fresh);
}

void Term::reflow_primary(int new_cols, int new_lines) {
    Cursor& cursor = alt_active_ ? saved_primary_ : cur_;
    const int cols = cols_;
    int cy = std::clamp(cursor.y, 0, lines_ - 1);
    int cx = std::clamp(cursor.x, 0, cols - 1);

    // Rows that hold something, and the cursor's row in any case.
    int last = cy;
    for (int y = lines_ - 1; y > cy; --y) {
        if (!row_is_empty(primary_.row(y), cols) || grid_wraps(primary_, y)) {
            last = y;
            break;
        }
    }
    std::vector<Row> rows;
    rows.reserve(last + 1);
    for (int y = 0; y <= last; ++y) rows.emplace_back(primary_.row(y), cols, grid_wraps(primary_, y));

    bool pending = cursor.pending_wrap;
    if (new_cols != cols) {
        // The history's last line may continue on the screen: take it back so
        // that it is re-wrapped as one line.
        std::vector<Row> back;
        while (!history_.lines.empty() && history_.lines.back().open) {
            Row row(cols);
            row.wraps = history_pop_row(history_, row.cells.data());
            back.push_back(std::move(row));
        }
        std::reverse(back.begin(), back.end());
        cy += static_cast<int>(back.size());
        rows.insert(rows.begin(), std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
        history_rewrap(history_, new_cols);

        int x = cx + (pending ? 1 : 0);
        std::vector<Logical> lines = join_rows(rows, cols, cy, x);
        rows = wrap_lines(lines, new_cols, cy, cx);
        if (cy < 0) cy = 0;
        // A cursor waiting to wrap sat just after a full row; if it lands at
        // the start of a row again, it waits at the end of the one before.
        if (pending && cx == 0 && cy > 0) {
            --cy;
            cx = new_cols - 1;
        } else {
            pending = false;
        }
    }

    // Fit the rows into the new height: rows below the cursor go first, then
    // rows at the top move into the history.
    bool cut = false;
    while (static_cast<int>(rows.size()) > new_lines && static_cast<int>(rows.size()) - 1 > cy) {
        rows.pop_back();
        cut = true;
    }
    if (cut) rows.back().wraps = false;
    int excess = static_cast<int>(rows.size()) - new_lines;
    if (excess > 0) {
        if (config_.scrollback > 0) {
            for (int i = 0; i < excess; ++i) push_history_row(rows[i].cells.data(), new_cols, rows[i].wraps, true);
        }
        rows.erase(rows.begin(), rows.begin() + excess);
        cy -= excess;
    }
    // Room left: rows come back from the history.
    std::vector<Row> pulled;
    while (static_cast<int>(rows.size() + pulled.size()) < new_lines && history_rows(history_) > 0) {
        Row row(new_cols);
        row.wraps = history_pop_row(history_, row.cells.data());
        pulled.push_back(std::move(row));
    }
    if (!pulled.empty()) {
        std::reverse(pulled.begin(), pulled.end());
        cy += static_cast<int>(pulled.size());
        rows.insert(rows.begin(), std::make_move_iterator(pulled.begin()), std::make_move_iterator(pulled.end()));
    }

    Grid fresh;
    grid_init(fresh, new_cols, new_lines);
    for (int y = 0; y < static_cast<int>(rows.size()) && y < new_lines; ++y) {
        const Row& row = rows[y];
        int n = std::min<int>(new_cols, static_cast<int>(row.cells.size()));
        std::memcpy(static_cast<void*>(fresh.row(y)), row.cells.data(), n * sizeof(Cell));
        grid_mark(fresh, y, n);
        grid_set_wraps(fresh, y, row.wraps && y + 1 < new_lines);
    }
    primary_ = std::move(fresh);
    history_.width = new_cols;
    cursor.y = std::clamp(cy, 0, new_lines - 1);
    cursor.x = std::clamp(cx, 0, new_cols - 1);
    cursor.pending_wrap = pending && cursor.x == new_cols - 1;
}

}  // namespace term
