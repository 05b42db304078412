// Real programs' output (bash, vim, less, man, htop, top, mc, dialog, ls,
// git) replayed into an 80x24 terminal and compared with the screen tmux
// drew from the same bytes. The recordings and how they were made:
// tests/term/recordings/ and tools/record-session/record.sh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "term/parser.h"
#include "term/term.h"
#include "term/utf8.h"

#ifndef BRISKO_RECORDINGS_DIR
#error "BRISKO_RECORDINGS_DIR must name the folder of recordings"
#endif

namespace {

namespace fs = std::filesystem;
using term::Cell;
using term::append_utf8;
using term::Modes;

// Every recording starts at this size; some resize the pane later.
constexpr int kCols = 80;
constexpr int kRows = 24;

// Recordings the engine does not draw like tmux yet, with the check that
// fails. They still run; a mismatch is reported as a skip with its diff.
struct Pending {
    const char* recording;
    const char* check;  // "screen", "history", "wraps", "attributes" or "split"
    const char* why;
};
const std::vector<Pending> kPending = {};

const Pending* pending_for(const std::string& recording, std::string_view check) {
    for (const Pending& p : kPending)
        if (recording == p.recording && check == p.check) return &p;
    return nullptr;
}

struct NullListener : term::Listener {
    void send_event(term::Event) override {}
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// key=value lines as tmux's display -p wrote them.
using State = std::map<std::string, std::string>;

State read_state(const fs::path& path) {
    State state;
    for (const std::string& line : split_lines(read_file(path))) {
        std::size_t eq = line.find('=');
        if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return state;
}

int number(const State& s, const std::string& key) {
    auto it = s.find(key);
    return it == s.end() ? -1 : std::atoi(it->second.c_str());
}

std::vector<std::string> recording_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(BRISKO_RECORDINGS_DIR, ec))
        if (entry.path().extension() == ".bytes") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::path file_of(const std::string& name, const char* ext) {
    return fs::path(BRISKO_RECORDINGS_DIR) / (name + ext);
}

// A pane resize during the recording: after offset bytes of output the
// pane became cols x rows.
struct Resize {
    std::size_t offset = 0;
    int cols = kCols;
    int rows = kRows;
};

std::vector<Resize> read_resizes(const fs::path& path) {
    std::vector<Resize> resizes;
    std::istringstream in(read_file(path));
    Resize r;
    while (in >> r.offset >> r.cols >> r.rows) resizes.push_back(r);
    return resizes;
}

struct Take {
    std::string bytes;
    std::vector<Resize> resizes;
    int cols() const { return resizes.empty() ? kCols : resizes.back().cols; }
    int rows() const { return resizes.empty() ? kRows : resizes.back().rows; }
};

Take load(const std::string& name) {
    return Take{read_file(file_of(name, ".bytes")), read_resizes(file_of(name, ".resizes"))};
}

std::unique_ptr<term::Term> make_term(int cols, int rows) {
    term::Config config;
    config.scrollback = 10000;  // what tmux kept while recording
    return std::make_unique<term::Term>(config, cols, rows, std::make_unique<NullListener>());
}

// Feeds bytes in pieces of chunk bytes (0: all at once), as reads would,
// resizing where the pane was resized.
std::unique_ptr<term::Term> replay(std::string_view bytes, const std::vector<Resize>& resizes = {},
                                   std::size_t chunk = 0) {
    auto t = make_term(kCols, kRows);
    term::Parser parser;
    auto feed = [&](std::size_t from, std::size_t to) {
        std::size_t step = chunk == 0 ? to - from : chunk;
        for (std::size_t at = from; at < to; at += step)
            parser.advance(*t, bytes.substr(at, std::min(step, to - at)));
    };
    std::size_t done = 0;
    for (const Resize& r : resizes) {
        std::size_t offset = std::min(r.offset, bytes.size());
        if (offset > done) feed(done, offset);
        done = std::max(done, offset);
        t->resize(r.cols, r.rows);
    }
    feed(done, bytes.size());
    return t;
}

std::unique_ptr<term::Term> replay(const Take& take, std::size_t chunk = 0) {
    return replay(take.bytes, take.resizes, chunk);
}

std::vector<Cell> cells_of(const term::Term& t) {
    std::vector<Cell> cells;
    t.copy_visible(cells);
    return cells;
}

// One row as text: never-written cells as blanks, the second half of a wide
// character left out, combining characters after their base. A row that
// wraps keeps the blanks written at its end, which join the next row, and
// drops cells never written (left free by a wide character that did not fit).
struct Row {
    std::string text;
    bool wrapped = false;
};

std::vector<Row> visible_rows(const term::Term& t) {
    const int cols = t.columns();
    std::vector<Cell> cells(static_cast<std::size_t>(cols));
    std::vector<Row> rows;
    for (int y = 0; y < t.screen_lines(); ++y) {
        const Cell* row = cells.data();
        Row out;
        out.wrapped = t.copy_visible_row(y, cells.data());
        int end = cols;
        if (out.wrapped)
            while (end > 0 && row[end - 1].ch == 0) --end;
        for (int x = 0; x < end; ++x) t.append_cell_text(out.text, row[x]);
        if (!out.wrapped) out.text = trim_right(std::move(out.text));
        rows.push_back(std::move(out));
    }
    return rows;
}

std::vector<std::string> texts_of(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(trim_right(r.text));
    return out;
}

// The screen as tmux's capture-pane prints it, trailing blanks trimmed.
std::vector<std::string> screen_text(const term::Term& t) { return texts_of(visible_rows(t)); }

// The rows above the screen, oldest first, read through the viewport.
std::vector<Row> history_rows(term::Term& t) {
    std::vector<Row> lines;
    const auto total = static_cast<std::int64_t>(t.history_size());
    const int rows = t.screen_lines();
    for (std::int64_t offset = total; offset > 0; offset -= rows) {
        t.scroll_to_bottom();
        t.scroll_display(offset);
        if (static_cast<std::int64_t>(t.display_offset()) != offset) break;
        std::vector<Row> shown = visible_rows(t);
        // Viewport row r shows the line r - offset; history lines are negative.
        for (int r = 0; r < rows && r < offset; ++r) lines.push_back(shown[static_cast<std::size_t>(r)]);
    }
    t.scroll_to_bottom();
    return lines;
}

std::vector<std::string> history_text(term::Term& t) { return texts_of(history_rows(t)); }

// History and screen with wrapped rows joined into the lines the program
// wrote, as tmux's capture-pane -J gives them.
std::vector<std::string> joined_text(term::Term& t) {
    std::vector<Row> rows = history_rows(t);
    for (Row& r : visible_rows(t)) rows.push_back(std::move(r));
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (const Row& r : rows) {
        line += r.text;
        open = r.wrapped;
        if (!open) {
            lines.push_back(trim_right(std::move(line)));
            line.clear();
        }
    }
    if (open) lines.push_back(trim_right(std::move(line)));
    return lines;
}

// Differing rows only, expected above actual, so a misdrawn line stands out.
std::string row_diff(const std::vector<std::string>& want, const std::vector<std::string>& got,
                     const char* what = "row") {
    std::ostringstream out;
    int differing = 0;
    for (std::size_t y = 0; y < std::max(want.size(), got.size()); ++y) {
        std::string w = y < want.size() ? want[y] : "";
        std::string g = y < got.size() ? got[y] : "";
        if (w == g) continue;
        ++differing;
        out << what << " " << y << "\n  tmux: |" << w << "|\n  term: |" << g << "|\n";
    }
    return differing == 0 ? "" : std::to_string(differing) + " " + what + "s differ (0 is the top)\n" + out.str();
}

std::string describe_color(term::Color c) {
    switch (c.kind) {
    case term::Color::Kind::Named: return "named " + std::to_string(c.r);
    case term::Color::Kind::Indexed: return "index " + std::to_string(c.r);
    case term::Color::Kind::Rgb:
        return "rgb " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    }
    return "?";
}

std::string describe_flags(std::uint16_t flags) {
    static constexpr std::pair<std::uint16_t, const char*> kNames[] = {
        {Cell::INVERSE, "inverse"}, {Cell::BOLD, "bold"}, {Cell::ITALIC, "italic"},
        {Cell::DIM, "dim"}, {Cell::HIDDEN, "hidden"}, {Cell::STRIKEOUT, "strikeout"},
        {Cell::UNDERLINE, "underline"}, {Cell::DOUBLE_UNDERLINE, "double-underline"},
        {Cell::UNDERCURL, "undercurl"}, {Cell::DOTTED_UNDERLINE, "dotted-underline"},
        {Cell::DASHED_UNDERLINE, "dashed-underline"},
    };
    std::string out;
    for (auto [bit, name] : kNames)
        if (flags & bit) out += (out.empty() ? "" : "+") + std::string(name);
    return out.empty() ? "plain" : out;
}

// What of a cell shows on screen. A blank shows its background, and its
// foreground only through inverse; an erased cell carries nothing else.
constexpr std::uint16_t kStyleFlags = Cell::INVERSE | Cell::BOLD | Cell::ITALIC | Cell::DIM |
                                      Cell::HIDDEN | Cell::STRIKEOUT | Cell::ANY_UNDERLINE;
constexpr std::uint16_t kBlankFlags = Cell::INVERSE | Cell::STRIKEOUT | Cell::ANY_UNDERLINE;

struct Look {
    term::Color fg;
    term::Color bg;
    std::uint16_t flags;
    std::optional<term::Color> underline;  // only while underlined
    bool operator==(const Look&) const = default;
};

Look look_of(const term::Term& t, const Cell& c) {
    bool blank = c.ch == 0 || c.ch == U' ';
    std::uint16_t flags = c.flags & (blank ? kBlankFlags : kStyleFlags);
    bool fg_shows = !blank || (flags & (Cell::INVERSE | Cell::STRIKEOUT | Cell::ANY_UNDERLINE));
    std::optional<term::Color> underline;
    if (flags & Cell::ANY_UNDERLINE)
        if (auto extra = t.extra(c)) underline = extra->underline_color;
    return Look{fg_shows ? c.fg : term::Color::named(term::NamedColor::Foreground), c.bg, flags,
                underline};
}

std::string describe_look(const Look& l) {
    return "fg " + describe_color(l.fg) + ", bg " + describe_color(l.bg) + ", " +
           describe_flags(l.flags) +
           (l.underline ? ", underline " + describe_color(*l.underline) : std::string());
}

// tmux's capture with attributes, drawn again: its rows are separate lines,
// so each newline becomes a return and a line feed; it marks line-drawing
// cells with SO and SI, so G1 holds the line-drawing set.
std::string ansi_as_bytes(std::string_view ansi, int screen_rows) {
    std::string bytes = "\x1b)0";
    std::vector<std::string> rows = split_lines(ansi);
    for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(screen_rows); ++i) {
        if (i > 0) bytes += "\r\n";
        bytes += rows[i];
    }
    return bytes;
}

// Cells where tmux and xterm disagree and the engine follows xterm; their
// looks are left out of the comparison.
struct ReferenceDiffers {
    const char* recording;
    int row;
    int column;
    const char* why;
};
constexpr ReferenceDiffers kReferenceDiffers[] = {
    // top writes its reversed header to the last column, then erases to the
    // end of the line with the wrap pending: xterm erases that last cell,
    // tmux keeps it.
    {"top-frame", 6, 79, "erase to end of line while a wrap is pending"},
};

bool reference_differs(const std::string& name, int row, int column) {
    for (const ReferenceDiffers& d : kReferenceDiffers)
        if (name == d.recording && row == d.row && column == d.column) return true;
    return false;
}

// Returns the first few cells whose look differs, one per line. tmux's
// capture holds a row only up to its last written cell (a row erased to its
// end in a colour ends early), so only those cells are compared; the text of
// the rest is checked with the screen.
std::string look_diff(const std::string& name, const term::Term& want, const term::Term& got) {
    std::vector<Cell> w = cells_of(want);
    std::vector<Cell> g = cells_of(got);
    std::ostringstream out;
    int differing = 0;
    const int cols = want.columns();
    if (got.columns() != cols || got.screen_lines() != want.screen_lines()) return "sizes differ\n";
    for (int y = 0; y < want.screen_lines(); ++y) {
        const Cell* wrow = &w[static_cast<std::size_t>(y * cols)];
        const Cell* grow = &g[static_cast<std::size_t>(y * cols)];
        int covered = cols;
        while (covered > 0 && wrow[covered - 1].ch == 0) --covered;
        for (int x = 0; x < covered; ++x) {
            Look wl = look_of(want, wrow[x]);
            Look gl = look_of(got, grow[x]);
            if (wl == gl || reference_differs(name, y, x)) continue;
            if (++differing > 12) continue;
            std::string ch;
            append_utf8(ch, grow[x].ch == 0 ? U' ' : grow[x].ch);
            out << "row " << y << " col " << x << " '" << ch << "'\n  tmux: "
                << describe_look(wl) << "\n  term: " << describe_look(gl)
                << "\n";
        }
    }
    return differing == 0 ? "" : std::to_string(differing) + " cells differ\n" + out.str();
}

// The mouse tracking in force: 0 none, 1 clicks, 2 drags, 3 all motion.
// Both xterm and tmux keep one of them; the highest bit is the one that acts.
int mouse_level(Modes m) {
    if (m.has(Modes::MOUSE_MOTION)) return 3;
    if (m.has(Modes::MOUSE_DRAG)) return 2;
    if (m.has(Modes::MOUSE_REPORT_CLICK)) return 1;
    return 0;
}

int tmux_mouse_level(const State& s) {
    if (number(s, "mouse_button_flag") == 1) return 2;
    if (number(s, "mouse_standard_flag") == 1) return 1;
    return number(s, "mouse_any_flag") == 1 ? 3 : 0;
}

// Cursor, screen and modes against tmux's report; empty when all agree.
std::string state_diff(const term::Term& t, const State& s) {
    std::ostringstream out;
    // tmux puts the cursor one past the last column while a wrap is pending.
    int want_x = std::min(number(s, "cursor_x"), t.columns() - 1);
    int want_y = number(s, "cursor_y");
    int got_x = static_cast<int>(t.cursor().column.value);
    int got_y = t.cursor().line.value;
    if (want_x != got_x || want_y != got_y)
        out << "cursor: tmux " << want_x << "," << want_y << ", term " << got_x << "," << got_y << "\n";
    static constexpr std::pair<const char*, std::uint32_t> kFlags[] = {
        {"alternate_on", Modes::ALT_SCREEN}, {"cursor_flag", Modes::SHOW_CURSOR},
        {"keypad_cursor_flag", Modes::APP_CURSOR}, {"insert_flag", Modes::INSERT},
        {"wrap_flag", Modes::LINE_WRAP}, {"origin_flag", Modes::ORIGIN},
        {"mouse_sgr_flag", Modes::SGR_MOUSE},
    };
    for (auto [key, flag] : kFlags) {
        bool want = number(s, key) == 1;
        if (want != t.modes().has(flag))
            out << key << ": tmux " << want << ", term " << t.modes().has(flag) << "\n";
    }
    if (tmux_mouse_level(s) != mouse_level(t.modes()))
        out << "mouse tracking: tmux " << tmux_mouse_level(s) << ", term " << mouse_level(t.modes())
            << "\n";
    // tmux names a pane after its host until the program sets a title.
    std::string want_title = s.count("pane_title") ? s.at("pane_title") : "";
    if (s.count("host") && want_title == s.at("host")) want_title.clear();
    if (want_title != t.title())
        out << "title: tmux |" << want_title << "|, term |" << t.title() << "|\n";
    return out.str();
}

// Fails, or skips when the recording is known to be pending for this check.
void report(const std::string& name, std::string_view check, const std::string& diff) {
    const Pending* p = pending_for(name, check);
    if (diff.empty()) {
        if (p) std::cout << name << " now matches tmux (" << check << "): drop it from kPending\n";
        return;
    }
    if (p) GTEST_SKIP() << name << " (" << check << ", pending: " << p->why << ")\n" << diff;
    ADD_FAILURE() << name << " (" << check << ") differs from tmux\n" << diff;
}

class Recording : public testing::TestWithParam<std::string> {};

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
}

TEST(Recordings, EveryRecordingIsComplete) {
    std::vector<std::string> names = recording_names();
    EXPECT_GE(names.size(), 10u) << "recordings missing from " << BRISKO_RECORDINGS_DIR;
    for (const std::string& name : names)
        for (const char* ext : {".screen", ".history", ".joined", ".ansi", ".state"})
            EXPECT_TRUE(fs::exists(file_of(name, ext))) << name << ext;
}

// Text of every row, cursor, alternate screen and modes as tmux had them.
TEST_P(Recording, DrawsTheScreenTmuxDrew) {
    const std::string& name = GetParam();
    Take take = load(name);
    auto t = replay(take);
    std::vector<std::string> want = split_lines(read_file(file_of(name, ".screen")));
    for (std::string& row : want) row = trim_right(std::move(row));
    want.resize(static_cast<std::size_t>(take.rows()));
    std::string diff = row_diff(want, screen_text(*t)) + state_diff(*t, read_state(file_of(name, ".state")));
    if (t->columns() != take.cols() || t->screen_lines() != take.rows())
        diff += "size: tmux " + std::to_string(take.cols()) + "x" + std::to_string(take.rows()) +
                ", term " + std::to_string(t->columns()) + "x" + std::to_string(t->screen_lines()) + "\n";
    report(name, "screen", diff);
}

// Lines that scrolled off the top, re-wrapped where the pane was resized.
TEST_P(Recording, KeepsTheHistoryTmuxKept) {
    const std::string& name = GetParam();
    auto t = replay(load(name));
    std::vector<std::string> want = split_lines(read_file(file_of(name, ".history")));
    for (std::string& line : want) line = trim_right(std::move(line));
    std::vector<std::string> got = history_text(*t);
    std::string diff = row_diff(want, got, "history line");
    if (want.size() != got.size())
        diff += "history: tmux " + std::to_string(want.size()) + " lines, term " + std::to_string(got.size()) + "\n";
    report(name, "history", diff);
}

// Which rows continue on the next: the lines the program wrote, joined.
TEST_P(Recording, WrapsTheLinesTmuxWrapped) {
    const std::string& name = GetParam();
    auto t = replay(load(name));
    std::vector<std::string> want = split_lines(read_file(file_of(name, ".joined")));
    for (std::string& line : want) line = trim_right(std::move(line));
    std::vector<std::string> got = joined_text(*t);
    std::string diff = row_diff(want, got, "joined line");
    if (want.size() != got.size())
        diff += "joined: tmux " + std::to_string(want.size()) + " lines, term " + std::to_string(got.size()) + "\n";
    report(name, "wraps", diff);
}

// Colours and styles of every cell against tmux's capture with attributes.
TEST_P(Recording, DrawsTheAttributesTmuxDrew) {
    const std::string& name = GetParam();
    Take take = load(name);
    auto got = replay(take);
    auto want = make_term(take.cols(), take.rows());
    term::Parser parser;
    parser.advance(*want, ansi_as_bytes(read_file(file_of(name, ".ansi")), take.rows()));
    report(name, "attributes", look_diff(name, *want, *got));
}

// Reads end anywhere: inside a sequence, inside a UTF-8 character. Whatever
// the pieces, the screen is the one the whole stream gives.
TEST_P(Recording, SplitReadsDrawTheSameScreen) {
    const std::string& name = GetParam();
    Take take = load(name);
    auto whole = replay(take);
    std::vector<Cell> want = cells_of(*whole);
    std::string diff;
    for (std::size_t chunk : {1, 2, 3, 7, 61, 509}) {
        auto split = replay(take, chunk);
        std::vector<Cell> got = cells_of(*split);
        if (got != want) {
            diff += "pieces of " + std::to_string(chunk) + ": " +
                    row_diff(screen_text(*whole), screen_text(*split));
            if (row_diff(screen_text(*whole), screen_text(*split)).empty()) diff += "attributes differ\n";
        }
        if (split->cursor() != whole->cursor() || split->modes().bits != whole->modes().bits)
            diff += "pieces of " + std::to_string(chunk) + ": cursor or modes differ\n";
    }
    report(name, "split", diff);
}

INSTANTIATE_TEST_SUITE_P(Programs, Recording, testing::ValuesIn(recording_names()), test_name);

}  // namespace
