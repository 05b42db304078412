#pragma once
// Web addresses in a row of the screen, found for Ctrl+click, the pointing
// hand and the underline under the pointer. Only "http://" and "https://"
// in lower case start an address, so ordinary text rarely turns into one.

#include "term/cell.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brisko {

// Character positions of one address, end excluded.
struct UrlSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const UrlSpan&) const = default;
};

// The address of text that covers column, if any. An address runs from its
// scheme to the first blank, quote, bracket or similar delimiter, or to the
// end of the text; other punctuation (a final "." or ",") belongs to it.
std::optional<UrlSpan> find_url_at(std::u32string_view text, std::size_t column);

// One character per column of a screen row, as the address search reads it:
// a never-written cell (character 0) and a cell whose text is hidden (SGR 8,
// or the spacer after a wide character) read as a space, so hidden text
// never becomes a link. hidden may be shorter than chars.
std::u32string link_row_text(std::u32string_view chars, const std::vector<bool>& hidden);

// The address (UTF-8) under column of a screen row, if any.
std::optional<std::string> url_at_cell(std::u32string_view chars, const std::vector<bool>& hidden,
                                       std::size_t column);

// The same over a row of the terminal's cells: SGR 8 text and the spacer
// after a wide character read as blanks, combining characters are left out.
std::u32string link_row_text(std::span<const term::Cell> row);
std::optional<std::string> url_at_cell(std::span<const term::Cell> row, std::size_t column);

}  // namespace brisko
