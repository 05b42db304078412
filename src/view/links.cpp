/*
 * Finds the web address under a column of a screen row and returns it as UTF-8. link_row_text
 * first flattens the row to one character per column, blanking what must not be read, and
 * find_url_at then scans that text from the left. Because the text keeps one character for each
 * cell, string positions and screen columns are the same number throughout.
 */
#include "view/links.h"

#include "term/utf8.h"

namespace brisko {
namespace {

bool is_url_terminator(char32_t c) {
    switch (c) {
        case U'\t': case U' ': case U'"': case U'\'': case U'(': case U')': case U'<':
        case U'>': case U'[': case U']': case U'`': case U'{': case U'|': case U'}':
            return true;
        default:
            return false;
    }
}

bool starts_with_at(std::u32string_view text, std::size_t at, std::u32string_view prefix) {
    // The length test comes first, so a scheme cut off at the end of the row does not match.
    return at + prefix.size() <= text.size() && text.substr(at, prefix.size()) == prefix;
}

}  // namespace

std::optional<UrlSpan> find_url_at(std::u32string_view text, std::size_t column) {
    constexpr std::u32string_view kHttps = U"https://";
    constexpr std::u32string_view kHttp = U"http://";
    std::size_t i = 0;
    // The bound uses the shorter scheme; starts_with_at checks the longer one itself.
    while (i + kHttp.size() <= text.size()) {
        std::size_t body = 0;
        if (starts_with_at(text, i, kHttps)) {
            body = i + kHttps.size();
        } else if (starts_with_at(text, i, kHttp)) {
            body = i + kHttp.size();
        } else {
            ++i;
            continue;
        }
        std::size_t end = body;
        while (end < text.size() && !is_url_terminator(text[end])) ++end;
        if (i <= column && column < end) return UrlSpan{i, end};
        // Continuing at end always moves forward, and a second scheme inside an address does not
        // start one of its own.
        i = end;
    }
    return std::nullopt;
}

std::u32string link_row_text(std::u32string_view chars, const std::vector<bool>& hidden) {
    std::u32string out(chars);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Cells beyond the end of hidden count as visible.
        if (out[i] == 0 || (i < hidden.size() && hidden[i])) out[i] = U' ';
    }
    return out;
}

namespace {

std::optional<std::string> url_in_text(const std::u32string& text, std::size_t column) {
    const auto span = find_url_at(text, column);
    if (!span) return std::nullopt;
    std::string out;
    // Only a lower bound: characters outside ASCII take more than one byte each.
    out.reserve(span->end - span->start);
    for (std::size_t i = span->start; i < span->end; ++i) term::append_utf8(out, text[i]);
    return out;
}

}  // namespace

std::optional<std::string> url_at_cell(std::u32string_view chars, const std::vector<bool>& hidden,
                                       std::size_t column) {
    return url_in_text(link_row_text(chars, hidden), column);
}

std::u32string link_row_text(std::span<const term::Cell> row) {
    constexpr std::uint16_t kBlank = term::Cell::HIDDEN | term::Cell::WIDE_CHAR_SPACER;
    std::u32string out(row.size(), U' ');
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Skipped cells keep the space out was filled with, so later columns do not shift.
        if (row[i].ch != 0 && (row[i].flags & kBlank) == 0) out[i] = row[i].ch;
    }
    return out;
}

std::optional<std::string> url_at_cell(std::span<const term::Cell> row, std::size_t column) {
    return url_in_text(link_row_text(row), column);
}

}  // namespace brisko
