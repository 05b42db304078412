#include "config/toml_depth.h"

namespace brisko {
namespace {

// A lenient reading of TOML's layout: strings, comments, keys, headers and
// values, enough to count levels. Where the text stops reading like TOML the
// scan stops too: the reader refuses the text there and builds nothing
// deeper. The recursion into values is bounded by the limit itself.
class DepthScanner {
public:
    DepthScanner(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

    std::optional<std::size_t> run() {
        std::size_t table = 0;  // depth of the table the last header opened
        if (starts("\xEF\xBB\xBF")) pos_ = 3;  // the reader passes over a byte-order mark
        for (;;) {
            skip_blank_lines();
            if (at_end()) return past_;
            if (peek() == '[') {
                const std::size_t header = pos_;
                const bool array_of_tables = peek(1) == '[';
                pos_ += array_of_tables ? 2 : 1;
                std::size_t depth = 0;
                if (!key(0, depth)) return past_;
                // [[a.b]]: the array a.b, then the table that is its element.
                if (array_of_tables && !deeper(++depth, header)) return past_;
                table = depth;
                skip_blanks();
                if (!take(']') || (array_of_tables && !take(']'))) return past_;
            } else {
                std::size_t depth = 0;
                if (!key(table, depth)) return past_;
                skip_blanks();
                if (!take('=') || !value(depth)) return past_;
            }
            skip_blanks();
            skip_comment();
            if (!at_end() && peek() != '\n') return past_;
        }
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    int peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : -1;
    }
    bool take(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++pos_;
        return true;
    }
    bool starts(std::string_view s) const { return pos_ < text_.size() && text_.substr(pos_).starts_with(s); }

    // Spaces and tabs; a '\r' too (before its '\n', or an error of the reader's).
    void skip_blanks() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\r') ++pos_;
    }
    void skip_comment() {
        if (peek() != '#') return;
        while (!at_end() && peek() != '\n') ++pos_;
    }
    // Blanks, comments and line ends, as between array elements.
    void skip_blank_lines() {
        for (;;) {
            skip_blanks();
            skip_comment();
            if (!take('\n')) return;
        }
    }

    // False, with the place noted, when something at `at` lies too deep.
    bool deeper(std::size_t depth, std::size_t at) {
        if (depth <= limit_) return true;
        past_ = at;
        return false;
    }

    // Any of the four string forms, from its opening quote. A quoted key is
    // one segment whatever it holds, dots included.
    bool skip_string() {
        const char quote = text_[pos_];
        const bool escapes = quote == '"';
        const std::string_view triple = escapes ? std::string_view("\"\"\"") : std::string_view("'''");
        if (starts(triple)) {
            pos_ += 3;
            while (!at_end()) {
                if (escapes && peek() == '\\') {
                    pos_ += 2;
                } else if (starts(triple)) {
                    pos_ += 3;
                    // Up to two quotes right before the closing three belong
                    // to the text: """a""""" ends after all five.
                    for (int extra = 0; extra < 2 && peek() == static_cast<unsigned char>(quote); ++extra) ++pos_;
                    return true;
                } else {
                    ++pos_;
                }
            }
            return false;
        }
        ++pos_;
        while (!at_end() && peek() != '\n') {
            if (escapes && peek() == '\\') {
                pos_ += 2;
                continue;
            }
            if (take(quote)) return true;
            ++pos_;
        }
        return false;
    }

    static bool is_key_delimiter(int c) {
        switch (c) {
            case -1: case ' ': case '\t': case '\r': case '\n': case '.': case '=': case '[': case ']':
            case '{': case '}': case ',': case '#': case '"': case '\'':
                return true;
            default:
                return false;
        }
    }

    // A dotted key below a table at `base`: depth becomes that of its value.
    bool key(std::size_t base, std::size_t& depth) {
        depth = base;
        for (;;) {
            skip_blanks();
            const std::size_t start = pos_;
            if (peek() == '"' || peek() == '\'') {
                if (!skip_string()) return false;
            } else {
                while (!is_key_delimiter(peek())) ++pos_;
                if (pos_ == start) return false;
            }
            if (!deeper(++depth, start)) return false;
            skip_blanks();
            if (!take('.')) return true;
        }
    }

    // A value at `depth`; an array's elements and an inline table's keys lie
    // one level below it.
    bool value(std::size_t depth) {
        skip_blanks();
        const int c = peek();
        if (c == '"' || c == '\'') return skip_string();
        if (c == '[') {
            ++pos_;
            for (;;) {
                skip_blank_lines();
                if (take(']')) return true;
                if (!deeper(depth + 1, pos_) || !value(depth + 1)) return false;
                skip_blank_lines();
                if (take(']')) return true;
                if (!take(',')) return false;
            }
        }
        if (c == '{') {
            ++pos_;
            for (;;) {
                skip_blank_lines();
                if (take('}')) return true;
                std::size_t inner = 0;
                if (!key(depth, inner)) return false;
                skip_blanks();
                if (!take('=') || !value(inner)) return false;
                skip_blank_lines();
                if (take('}')) return true;
                if (!take(',')) return false;
            }
        }
        // A number, boolean or date-time (which may hold a space).
        const std::size_t start = pos_;
        while (!at_end()) {
            const int d = peek();
            if (d == ',' || d == ']' || d == '}' || d == '\n' || d == '#') break;
            ++pos_;
        }
        return pos_ != start;
    }

    std::string_view text_;
    std::size_t limit_;
    std::size_t pos_ = 0;
    std::optional<std::size_t> past_;
};

}  // namespace

std::optional<std::size_t> find_toml_nesting_past(std::string_view text, std::size_t limit) {
    return DepthScanner(text, limit).run();
}

}  // namespace brisko
