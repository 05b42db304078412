// Selection: two anchors and a kind, turned into a range or text on demand.

#include <algorithm>
#include <string>

#include "term/term.h"

namespace term {

namespace {

// Tracks a selection by its two raw ends and derives the covered cells afresh at each query.
// selection_start sets both ends, selection_update moves the head, and selection_range orders
// them, applies their sides and widens them to words or lines; selection_text and the emptiness
// test build on that range. Scrolls and cell writes are reported through selection_on_scroll,
// selection_touch and selection_touch_rows, which shift the ends or drop the selection. Ends are
// buffer lines, so a stored one can fall out of the history and is checked against the oldest line
// when read.
struct Anchor {
    Point point;
    Side side;
};

// Within one cell Left sorts before Right, so a drag inside a single cell covers it whichever way
// it went.
bool before(const Anchor& a, const Anchor& b) {
    if (a.point != b.point) return a.point < b.point;
    return a.side == Side::Left && b.side == Side::Right;
}

}  // namespace

void Term::selection_start(SelectionKind kind, Point point, Side side) {
    // With 100 history lines and 24 rows the line is held to -100 through 23. The column limit
    // matters as well, since rows are later indexed by it unchecked.
    point.line.value = std::clamp<std::int32_t>(point.line.value, -static_cast<std::int32_t>(history_size()), lines_ - 1);
    point.column.value = std::min<std::uint32_t>(point.column.value, static_cast<std::uint32_t>(cols_ - 1));
    // Both ends start equal, so a fresh Simple or Block selection covers nothing: at column 5,
    // side Left, the start stays at 5 and the end steps back to 4.
    selection_ = Selection{kind, point, side, point, side};
}

void Term::selection_update(Point point, Side side) {
    if (!selection_) return;
    point.line.value = std::clamp<std::int32_t>(point.line.value, -static_cast<std::int32_t>(history_size()), lines_ - 1);
    point.column.value = std::min<std::uint32_t>(point.column.value, static_cast<std::uint32_t>(cols_ - 1));
    // The head may lie before the anchor; selection_range sorts copies, so the stored anchor stays
    // where the selection began.
    selection_->head = point;
    selection_->head_side = side;
}

bool Term::selection_is_empty() const {
    if (!selection_) return true;
    // These kinds widen even a single cell to a word or a line, so equal ends do not make them
    // empty.
    if (selection_->kind == SelectionKind::Semantic || selection_->kind == SelectionKind::Lines) return false;
    return !selection_range().has_value();
}

// Lines below the screen read as blank. A history line is assembled in full to get one cell, which
// is why selection_range keeps its own row cache for walks.
void Term::cell_at(Line line, int column, Cell& out) const {
    if (line.value >= 0) {
        out = line.value < lines_ ? grid().row(line.value)[column] : Cell{};
        return;
    }
    std::vector<Cell> row(cols_);
    read_row(line, row.data());
    out = row[column];
}

std::optional<SelectionRange> Term::selection_range() const {
    if (!selection_) return std::nullopt;
    const std::int32_t oldest = -static_cast<std::int32_t>(history_size());
    Anchor a{selection_->anchor, selection_->anchor_side};
    Anchor b{selection_->head, selection_->head_side};
    // Lines that left the history take the selection's ends with them.
    if (a.point.line.value < oldest && b.point.line.value < oldest) return std::nullopt;
    auto clamp_line = [&](Anchor& x) {
        // An end that left the history moves to the first cell of the oldest line, side Left, so
        // that line is covered from its start.
        if (x.point.line.value < oldest) x = Anchor{Point{Line{oldest}, Column{0}}, Side::Left};
    };
    clamp_line(a);
    clamp_line(b);
    const std::uint32_t last_col = static_cast<std::uint32_t>(cols_ - 1);

    if (selection_->kind == SelectionKind::Block) {
        std::uint32_t c0 = std::min(a.point.column.value, b.point.column.value);
        std::uint32_t c1 = std::max(a.point.column.value, b.point.column.value);
        // Sides follow their columns, not the drag order. Anchor 7 Left with head 3 Right gives c0
        // = 3 Right and c1 = 7 Left, hence columns 4 to 6.
        Side s0 = a.point.column.value <= b.point.column.value ? a.side : b.side;
        Side s1 = a.point.column.value <= b.point.column.value ? b.side : a.side;
        if (a.point.column.value == b.point.column.value) {
            s0 = std::min(a.side, b.side) == Side::Left ? Side::Left : Side::Right;
            s1 = (a.side == Side::Right || b.side == Side::Right) ? Side::Right : Side::Left;
        }
        if (s0 == Side::Right) ++c0;
        if (s1 == Side::Left) {
            // Nothing lies left of column 0, and the unsigned decrement would wrap around.
            if (c1 == 0) return std::nullopt;
            --c1;
        }
        // Happens when no whole cell lies between the ends, as with 3 Right and 4 Left, which
        // become 4 and 3.
        if (c0 > c1) return std::nullopt;
        Line l0 = std::min(a.point.line, b.point.line);
        Line l1 = std::max(a.point.line, b.point.line);
        return SelectionRange{Point{l0, Column{c0}}, Point{l1, Column{c1}}, true};
    }

    if (before(b, a)) std::swap(a, b);
    Point start = a.point;
    Point end = b.point;

    // Word and line expansion walk cell by cell; a history row is put
    // together once, not once per cell.
    std::int32_t cached_line = 0;
    bool cached = false;
    bool cached_wraps = false;
    std::vector<Cell> cached_row(cols_);
    // Fills the one-row cache that cell_of and wraps share for history lines; screen rows are read
    // directly from the grid.
    auto fetch = [&](Line line) {
        if (!cached || cached_line != line.value) {
            cached_wraps = read_row(line, cached_row.data());
            cached_line = line.value;
            cached = true;
        }
    };
    auto cell_of = [&](Line line, int column) {
        if (line.value >= 0) {
            Cell c;
            cell_at(line, column, c);
            return c;
        }
        fetch(line);
        return cached_row[column];
    };
    auto wraps = [&](Line line) {
        if (line.value >= 0) return line.value < lines_ && grid_wraps(grid(), line.value);
        fetch(line);
        return cached_wraps;
    };

    switch (selection_->kind) {
    case SelectionKind::Simple: {
        // A start on the right side excludes its cell. In the last column it passes to the next
        // row, possibly one below the screen, but then the end is smaller and the range is empty.
        if (a.side == Side::Right) {
            if (start.column.value < last_col) {
                ++start.column.value;
            } else {
                ++start.line.value;
                start.column.value = 0;
            }
        }
        if (b.side == Side::Left) {
            if (end.column.value > 0) {
                --end.column.value;
            } else {
                --end.line.value;
                end.column.value = last_col;
            }
        }
        if (end < start) return std::nullopt;
        break;
    }
    case SelectionKind::Semantic: {
        const std::u32string& seps = config_.semantic_separators;
        auto is_sep = [&](const Cell& c) {
            // A cell without a character counts as a space.
            char32_t ch = c.ch == 0 ? U' ' : c.ch;
            if (seps.empty()) return ch == U' ' || ch == U'\t';
            return seps.find(ch) != std::u32string::npos;
        };
        auto at = [&](Point p) {
            Cell c = cell_of(p.line, static_cast<int>(p.column.value));
            // A spacer stands for the wide character before it, so a walk does not stop between
            // the two halves.
            if ((c.flags & Cell::WIDE_CHAR_SPACER) && p.column.value > 0)
                c = cell_of(p.line, static_cast<int>(p.column.value) - 1);
            return c;
        };
        // A separator under the pointer selects itself alone.
        if (!is_sep(at(start))) {
            for (;;) {
                Point prev = start;
                if (prev.column.value > 0) {
                    --prev.column.value;
                } else if (prev.line.value > oldest && wraps(Line{prev.line.value - 1})) {
                    --prev.line.value;
                    prev.column.value = last_col;
                } else {
                    break;
                }
                if (is_sep(at(prev))) break;
                start = prev;
            }
        }
        if (!is_sep(at(end))) {
            for (;;) {
                Point next = end;
                if (next.column.value < last_col) {
                    ++next.column.value;
                } else if (next.line.value < lines_ - 1 && wraps(next.line)) {
                    ++next.line.value;
                    next.column.value = 0;
                } else {
                    break;
                }
                if (is_sep(at(next))) break;
                end = next;
            }
        }
        // Include the spacer of a wide character at the end.
        Cell e = cell_of(end.line, static_cast<int>(end.column.value));
        // A walked word already ends on the spacer; this covers a wide separator, which is not
        // walked.
        if ((e.flags & Cell::WIDE_CHAR) && end.column.value < last_col) ++end.column.value;
        break;
    }
    case SelectionKind::Lines: {
        while (start.line.value > oldest && wraps(Line{start.line.value - 1})) --start.line.value;
        while (end.line.value < lines_ - 1 && wraps(end.line)) ++end.line.value;
        start.column.value = 0;
        end.column.value = last_col;
        break;
    }
    case SelectionKind::Block:
        break;
    }
    return SelectionRange{start, end, false};
}

std::optional<std::string> Term::selection_text() const {
    if (!selection_) return std::nullopt;
    auto range = selection_range();
    // An empty string means a selection that covers nothing, unlike nullopt for no selection.
    if (!range) return std::string{};
    std::string out;
    std::vector<Cell> row(cols_);
    std::vector<Cell> next(cols_);
    const auto last_column = static_cast<std::uint32_t>(cols_ - 1);
    for (std::int32_t l = range->start.line.value; l <= range->end.line.value; ++l) {
        const bool row_wraps = read_row(Line{l}, row.data());
        std::uint32_t c0 = (range->block || l == range->start.line.value) ? range->start.column.value : 0;
        std::uint32_t c1 = (range->block || l == range->end.line.value) ? range->end.column.value : last_column;
        // Wrapped rows are joined without a newline and keep their trailing spaces: at 3 columns,
        // "ab " and "cd" give "ab cd". Block rows stay separate lines.
        bool wrapped = !range->block && row_wraps && l < range->end.line.value;
        // The blank a wide character left at the end of a row it did not
        // fit in is not part of the text.
        std::uint32_t end = std::min(c1, last_column) + 1;
        if (wrapped && c1 >= last_column && c0 <= last_column && is_wrap_padding(row[last_column])) {
            // Row l + 1 is inside the range, because wrapped requires l to be before its last
            // line.
            read_row(Line{l + 1}, next.data());
            if (next[0].flags & Cell::WIDE_CHAR) --end;
        }
        std::string piece;
        for (std::uint32_t c = c0; c < end; ++c) append_cell_text(piece, row[c]);
        if (!wrapped) {
            while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        }
        out += piece;
        if (l < range->end.line.value && !wrapped) out.push_back('\n');
    }
    return out;
}

// Full-screen scrolls carry the selection with its text into the history;
// other scrolls through it clear it.
void Term::selection_on_scroll(int top, int bottom, int n) {
    if (!selection_) return;
    std::int32_t lo = std::min(selection_->anchor.line.value, selection_->head.line.value);
    std::int32_t hi = std::max(selection_->anchor.line.value, selection_->head.line.value);
    bool feeds = !alt_active_ && top == 0 && config_.scrollback > 0;
    if (feeds && hi <= bottom) {
        selection_->anchor.line.value -= n;
        selection_->head.line.value -= n;
        return;
    }
    if (hi >= top && lo <= bottom) selection_.reset();
}

void Term::selection_touch(int y, int x0, int x1) {
    if (!selection_) return;
    Point a = selection_->anchor;
    Point b = selection_->head;
    if (b < a) std::swap(a, b);
    if (y < a.line.value || y > b.line.value) return;
    // Semantic and Lines cover more columns than their raw ends show, so a write anywhere in the
    // rows between those ends clears them.
    if (selection_->kind == SelectionKind::Simple || selection_->kind == SelectionKind::Block) {
        if (a.line.value == b.line.value || selection_->kind == SelectionKind::Block) {
            std::uint32_t lo = std::min(a.column.value, b.column.value);
            std::uint32_t hi = std::max(a.column.value, b.column.value);
            // x1 is exclusive: for columns 3 to 7, a write to 0 up to 3 leaves the selection and 0
            // up to 4 clears it. Sides are ignored.
            if (static_cast<std::uint32_t>(x1) <= lo || static_cast<std::uint32_t>(x0) > hi) return;
        } else if (y == a.line.value && static_cast<std::uint32_t>(x1) <= a.column.value) {
            return;
        } else if (y == b.line.value && static_cast<std::uint32_t>(x0) > b.column.value) {
            return;
        }
    }
    selection_.reset();
}

void Term::selection_touch_rows(int y0, int y1) {
    if (!selection_) return;
    std::int32_t lo = std::min(selection_->anchor.line.value, selection_->head.line.value);
    std::int32_t hi = std::max(selection_->anchor.line.value, selection_->head.line.value);
    // Here both y0 and y1 are inclusive, and columns play no part.
    if (hi >= y0 && lo <= y1) selection_.reset();
}

}  // namespace term
