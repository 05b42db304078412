// term-replay: feeds a file of terminal output through a Parser into a Term
// and prints the final state as JSON.
//
//   term-replay [--cols C] [--rows R] [--scrollback N] [--chunk N]
//               [--resize CxR]... [--time] [--no-json] FILE
//
// Resizes are applied in order after the input. With --chunk the input is
// fed in pieces of N bytes, as a reader thread would see it. --time prints
// "parse_seconds=S bytes=N" to standard error, S being the time spent
// feeding the parser alone; --no-json leaves the JSON out.

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "term/parser.h"
#include "term/term.h"

namespace {

struct Options {
    int cols = 80;
    int rows = 24;
    std::uint64_t scrollback = 10000;
    std::size_t chunk = 0;  // 0: the whole file at once
    std::vector<std::pair<int, int>> resizes;
    bool time = false;
    bool json = true;
    std::string path;
};

// Keeps the last non-empty title, as the session's listener does.
struct TitleListener : term::Listener {
    // Not owned: it points into main, where the optional is declared before the Term that holds
    // this listener and so outlives it.
    std::optional<std::string>* title;
    explicit TitleListener(std::optional<std::string>* t) : title(t) {}
    void send_event(term::Event event) override {
        if (event.kind == term::EventKind::Title && !event.text.empty()) *title = std::move(event.text);
    }
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "term-replay: %s\n", why);
    std::fprintf(stderr,
                 "usage: term-replay [--cols C] [--rows R] [--scrollback N] [--chunk N]"
                 " [--resize CxR]... [--time] [--no-json] FILE\n");
    std::exit(2);
}

// A whole positive number no larger than max.
std::uint64_t parse_count(const char* text, std::uint64_t max, const char* what) {
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so a stale value would reject a good
    // number.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // An empty text leaves end at text, and "80x" leaves it at the 'x'. The minus sign needs its
    // own check because strtoull accepts it and wraps the value around. Zero passes.
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > max) usage(what);
    return v;
}

// Small enough that the casts from the parsed 64-bit count to int lose nothing.
constexpr int kMaxSide = 10000;

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage(("missing value for " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--cols") {
            o.cols = static_cast<int>(parse_count(value(), kMaxSide, "bad --cols"));
        } else if (arg == "--rows") {
            o.rows = static_cast<int>(parse_count(value(), kMaxSide, "bad --rows"));
        } else if (arg == "--scrollback") {
            o.scrollback = parse_count(value(), UINT64_MAX, "bad --scrollback");
        } else if (arg == "--chunk") {
            o.chunk = parse_count(value(), SIZE_MAX, "bad --chunk");
        } else if (arg == "--resize") {
            const std::string v = value();
            const auto x = v.find('x');
            if (x == std::string::npos) usage("bad --resize, expected CxR");
            const int c = static_cast<int>(parse_count(v.substr(0, x).c_str(), kMaxSide, "bad --resize"));
            const int r = static_cast<int>(parse_count(v.substr(x + 1).c_str(), kMaxSide, "bad --resize"));
            o.resizes.emplace_back(c, r);
        } else if (arg == "--time") {
            o.time = true;
        } else if (arg == "--no-json") {
            o.json = false;
        } else if (arg == "--help" || arg == "-h") {
            usage("replays terminal output");
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            usage(("unknown option " + arg).c_str());
        } else if (o.path.empty()) {
            o.path = arg;
        } else {
            usage("more than one input file");
        }
    }
    if (o.path.empty()) usage("no input file");
    if (o.cols < 1 || o.rows < 1) usage("sizes start at 1");
    return o;
}

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    // Unsigned, or bytes from 0x80 up could turn negative and be escaped as control characters. As
    // it is they pass through unchanged, which keeps UTF-8 sequences whole.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// The text of one row: spacers skipped, never-written cells as blanks,
// combining characters kept, trailing blanks trimmed.
std::string row_text(const term::Term& t, const std::vector<term::Cell>& row) {
    std::string text;
    for (const term::Cell& cell : row) t.append_cell_text(text, cell);
    const auto end = text.find_last_not_of(' ');
    // For "ab  " the last non-blank is at 1 and the text is cut from 2; a row of blanks becomes
    // empty.
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string state_json(term::Term& t, const std::optional<std::string>& title) {
    const term::Modes m = t.modes();
    auto flag = [&](std::uint32_t f) { return m.has(f) ? "true" : "false"; };
    std::string out = "{";
    out += "\"cols\": " + std::to_string(t.columns());
    out += ", \"rows\": " + std::to_string(t.screen_lines());
    const term::Point cur = t.cursor();
    out += ", \"cursor\": {\"x\": " + std::to_string(cur.column.value) +
           ", \"y\": " + std::to_string(cur.line.value) + "}";
    out += ", \"title\": ";
    if (title) append_json_string(out, *title);
    else out += "null";
    out += std::string(", \"altScreen\": ") + flag(term::Modes::ALT_SCREEN);
    out += ", \"modes\": {";
    out += std::string("\"appCursor\": ") + flag(term::Modes::APP_CURSOR);
    out += std::string(", \"bracketedPaste\": ") + flag(term::Modes::BRACKETED_PASTE);
    out += std::string(", \"mouseClick\": ") + flag(term::Modes::MOUSE_REPORT_CLICK);
    out += std::string(", \"mouseDrag\": ") + flag(term::Modes::MOUSE_DRAG);
    out += std::string(", \"mouseMotion\": ") + flag(term::Modes::MOUSE_MOTION);
    out += std::string(", \"sgrMouse\": ") + flag(term::Modes::SGR_MOUSE);
    out += std::string(", \"showCursor\": ") + flag(term::Modes::SHOW_CURSOR);
    out += std::string(", \"insert\": ") + flag(term::Modes::INSERT);
    out += std::string(", \"origin\": ") + flag(term::Modes::ORIGIN);
    out += std::string(", \"autowrap\": ") + flag(term::Modes::LINE_WRAP);
    out += "}";

    // History then screen, oldest first: scroll the viewport so that each
    // line is visible, then put the viewport back.
    const std::size_t saved_offset = t.display_offset();
    const std::size_t history = t.history_size();
    const int rows = t.screen_lines();
    std::vector<term::Cell> row(static_cast<std::size_t>(t.columns()));
    out += ", \"lines\": [";
    const std::size_t total = history + static_cast<std::size_t>(rows);
    for (std::size_t i = 0; i < total; ++i) {
        int viewport_row;
        t.scroll_to_bottom();
        if (i < history) {
            t.scroll_display(static_cast<std::int64_t>(history - i));
            viewport_row = 0;
        } else {
            viewport_row = static_cast<int>(i - history);
        }
        const bool wrapped = t.copy_visible_row(viewport_row, row.data());
        // One line of output per line of text, for readable diffs.
        out += i ? ",\n  " : "\n  ";
        out += "{\"text\": ";
        append_json_string(out, row_text(t, row));
        out += std::string(", \"wrapped\": ") + (wrapped ? "true" : "false") + "}";
    }
    out += total ? "\n]" : "]";
    t.scroll_to_bottom();
    t.scroll_display(static_cast<std::int64_t>(saved_offset));
    out += ", \"history\": " + std::to_string(history);
    out += "}\n";
    return out;
}

// The whole file in one read when its size is known; pipes in large reads.
std::optional<std::string> read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string bytes;
    struct stat st {};
    std::size_t want = 1 << 20;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        want = static_cast<std::size_t>(st.st_size) + 1;  // one more to see the end
    std::size_t have = 0;
    for (;;) {
        bytes.resize(have + want);
        const std::size_t got = std::fread(bytes.data() + have, 1, want, f);
        have += got;
        if (got < want) break;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    bytes.resize(have);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_options(argc, argv);
    const std::optional<std::string> input = read_file(o.path);
    if (!input) {
        std::fprintf(stderr, "term-replay: cannot read %s\n", o.path.c_str());
        return 1;
    }
    const std::string& bytes = *input;

    std::optional<std::string> title;
    term::Config config;
    config.scrollback = o.scrollback;
    term::Term t(config, o.cols, o.rows, std::make_unique<TitleListener>(&title));
    term::Parser parser;
    const std::size_t step = o.chunk == 0 ? bytes.size() : o.chunk;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        parser.advance(t, std::string_view(bytes).substr(at, step));
    }
    // A live pane shows a held update once it times out; so does the replay.
    parser.flush_sync(t);
    const std::chrono::duration<double> parse_time = std::chrono::steady_clock::now() - start;
    if (o.time) std::fprintf(stderr, "parse_seconds=%.6f bytes=%zu\n", parse_time.count(), bytes.size());
    for (const auto& [c, r] : o.resizes) t.resize(c, r);

    if (o.json) {
        const std::string json = state_json(t, title);
        std::fwrite(json.data(), 1, json.size(), stdout);
    }
    return 0;
}
