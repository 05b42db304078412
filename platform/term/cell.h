#pragma once
// One screen cell, kept at 16 bytes: scrolling, history and the paint copy
// all move cells in bulk. What is rarely needed (underline colour, combining
// characters) lives out of line in an interned table; a cell holds its id.
//
//   bytes 0-3   character (21 bits) | high 11 bits of the extra id
//   bytes 4-7   foreground          bytes 8-11  background
//   bytes 12-13 flags               bytes 14-15 low 16 bits of the extra id

#include <bit>
#include <cstddef>
#include <cstdint>

namespace term {

// Named colours; numbering of 0-15 follows the SGR palette.
enum class NamedColor : std::uint8_t {
    Black, Red, Green, Yellow, Blue, Magenta, Cyan, White,
    BrightBlack, BrightRed, BrightGreen, BrightYellow,
    BrightBlue, BrightMagenta, BrightCyan, BrightWhite,
    Foreground, Background, Cursor,
    DimBlack, DimRed, DimGreen, DimYellow, DimBlue, DimMagenta, DimCyan, DimWhite,
    BrightForeground, DimForeground,
};

// Named, 256-indexed or 24-bit colour in 4 bytes.
struct Color {
    enum class Kind : std::uint8_t { Named, Indexed, Rgb };
    Kind kind = Kind::Named;
    std::uint8_t r = static_cast<std::uint8_t>(NamedColor::Foreground);  // name or index when not Rgb
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    static constexpr Color named(NamedColor n) { return {Kind::Named, static_cast<std::uint8_t>(n), 0, 0}; }
    static constexpr Color indexed(std::uint8_t i) { return {Kind::Indexed, i, 0, 0}; }
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::Rgb, r, g, b}; }
    NamedColor name() const { return static_cast<NamedColor>(r); }
    std::uint8_t index() const { return r; }
    bool operator==(const Color&) const = default;
};

struct Cell {
    enum Flag : std::uint16_t {
        INVERSE = 1u << 0,
        BOLD = 1u << 1,
        ITALIC = 1u << 2,
        DIM = 1u << 3,
        HIDDEN = 1u << 4,
        STRIKEOUT = 1u << 5,
        WIDE_CHAR = 1u << 6,         // first cell of a two-column character
        WIDE_CHAR_SPACER = 1u << 7,  // second cell of it
        UNDERLINE = 1u << 8,
        DOUBLE_UNDERLINE = 1u << 9,
        UNDERCURL = 1u << 10,
        DOTTED_UNDERLINE = 1u << 11,
        DASHED_UNDERLINE = 1u << 12,
        // Bits 13-15 are free. Whether a row continues on the next is kept
        // with the row (Grid::wraps, the history's lines), not in a cell.
    };
    static constexpr std::uint16_t ANY_UNDERLINE =
        UNDERLINE | DOUBLE_UNDERLINE | UNDERCURL | DOTTED_UNDERLINE | DASHED_UNDERLINE;

    // An extra id has 27 bits: more than the cells of any screen and history
    // that fit in memory could keep alive at once.
    static constexpr std::uint32_t kMaxExtra = (1u << 27) - 1;
    static constexpr std::uint32_t kCharBits = 21;

    char32_t ch : kCharBits = 0;  // 0: never written or erased
    std::uint32_t extra_hi : 32 - kCharBits = 0;
    Color fg = Color::named(NamedColor::Foreground);
    Color bg = Color::named(NamedColor::Background);
    std::uint16_t flags = 0;
    std::uint16_t extra_lo = 0;

    // Id in the terminal's extra table; 0 for none.
    std::uint32_t extra() const { return extra_lo | static_cast<std::uint32_t>(extra_hi) << 16; }
    void set_extra(std::uint32_t id) {
        extra_lo = static_cast<std::uint16_t>(id);
        extra_hi = id >> 16;
    }

    bool operator==(const Cell&) const = default;
};

static_assert(sizeof(Color) == 4);
// The text fast path writes a cell as two words, the character in the low
// 21 bits of the first.
static_assert(sizeof(Cell) == 16 && offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 8 &&
              offsetof(Cell, flags) == 12 && std::endian::native == std::endian::little);
static_assert(Cell::kMaxExtra >> 16 < 1u << (32 - Cell::kCharBits));

// A cell's parts as the words they take in memory (the layout asserted
// above), for code that handles cells a word at a time.
constexpr std::uint32_t color_word(const Color& c) {
    return static_cast<std::uint32_t>(c.kind) | static_cast<std::uint32_t>(c.r) << 8 |
           static_cast<std::uint32_t>(c.g) << 16 | static_cast<std::uint32_t>(c.b) << 24;
}

// The back half of a cell (background, flags, low extra bits) as one word,
// built from the fields: a cell's bit-fields keep it from a constant bit_cast.
constexpr std::uint64_t cell_back_word(const Color& bg, std::uint16_t flags, std::uint16_t extra_lo) {
    return static_cast<std::uint64_t>(color_word(bg)) | static_cast<std::uint64_t>(flags) << 32 |
           static_cast<std::uint64_t>(extra_lo) << 48;
}

}  // namespace term
