#pragma once
// A terminal fed through the real parser, with its events recorded and its
// screen dumped as text (one line per row, trailing blanks trimmed).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/parser.h"
#include "term/term.h"

namespace term_test {

// A configuration that keeps n lines of history.
inline term::Config with_scrollback(std::uint64_t n) {
    term::Config c;
    c.scrollback = n;
    return c;
}

struct Recorder : term::Listener {
    std::vector<term::Event>* events;
    explicit Recorder(std::vector<term::Event>* e) : events(e) {}
    void send_event(term::Event event) override { events->push_back(std::move(event)); }
};

struct Screen {
    std::vector<term::Event> events;
    term::Parser parser;
    std::unique_ptr<term::Term> term;

    explicit Screen(int cols = 10, int rows = 4, term::Config config = {}) {
        term = std::make_unique<term::Term>(config, cols, rows, std::make_unique<Recorder>(&events));
    }

    void feed(std::string_view bytes) { parser.advance(*term, bytes); }

    // One row as text: a blank for an empty cell, spacers skipped,
    // combining characters kept.
    static std::string row_text(const term::Term& t, const term::Cell* cells) {
        std::string s;
        for (int x = 0; x < t.columns(); ++x) t.append_cell_text(s, cells[x]);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    std::string row(int y) const {
        std::vector<term::Cell> cells(term->columns());
        term->copy_visible_row(y, cells.data());
        return row_text(*term, cells.data());
    }

    // The visible rows up to the last one that holds text.
    std::string text() const {
        std::vector<std::string> rows;
        for (int y = 0; y < term->screen_lines(); ++y) rows.push_back(row(y));
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        std::string out;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i) out.push_back('\n');
            out += rows[i];
        }
        return out;
    }

    // History rows (oldest first) then the screen, each trimmed.
    std::vector<std::string> all_lines() const {
        std::vector<std::string> out;
        std::vector<term::Cell> cells(term->columns());
        const std::size_t saved = term->display_offset();
        const int hist = static_cast<int>(term->history_size());
        for (int l = -hist; l < term->screen_lines(); ++l) {
            term->scroll_to_bottom();
            if (l < 0) term->scroll_display(-l);
            term->copy_visible_row(term::line_to_viewport(term::Line{l}, term->display_offset()), cells.data());
            out.push_back(row_text(*term, cells.data()));
        }
        term->scroll_to_bottom();
        term->scroll_display(static_cast<std::int64_t>(saved));
        return out;
    }

    // Whether visible row y continues on the next.
    bool wraps(int y) const {
        std::vector<term::Cell> cells(term->columns());
        return term->copy_visible_row(y, cells.data());
    }

    term::Cell cell(int x, int y) const {
        std::vector<term::Cell> cells(term->columns());
        term->copy_visible_row(y, cells.data());
        return cells[x];
    }

    std::string replies() const {
        std::string out;
        for (const auto& e : events)
            if (e.kind == term::EventKind::PtyWrite) out += e.text;
        return out;
    }
};

}  // namespace term_test
