#pragma once
// UTF-8: encoding of code points, for the tools and tests that turn cells
// back into text, and decoding of the text in terminal output.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace term {

// Appends cp as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
inline void append_utf8(std::string& out, char32_t cp) {
    if (cp >= 0xD800 && (cp <= 0xDFFF || cp > 0x10FFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

inline bool utf8_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one well-formed multi-byte character at p; returns its length, or
// 0 when it is cut off or ill-formed (overlong, a surrogate, past U+10FFFF).
inline std::size_t decode_utf8_whole(const unsigned char* p, std::size_t n, char32_t& cp) {
    const unsigned char b0 = p[0];
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (n < 2 || !utf8_continuation(p[1])) return 0;
        cp = static_cast<char32_t>((b0 & 0x1F) << 6 | (p[1] & 0x3F));
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (n < 3 || !utf8_continuation(p[1]) || !utf8_continuation(p[2])) return 0;
        if (b0 == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (b0 == 0xED && p[1] > 0x9F) return 0;  // surrogate
        cp = static_cast<char32_t>((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (n < 4 || !utf8_continuation(p[1]) || !utf8_continuation(p[2]) || !utf8_continuation(p[3])) return 0;
        if (b0 == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (b0 == 0xF4 && p[1] > 0x8F) return 0;  // past U+10FFFF
        cp = static_cast<char32_t>((b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 |
                                   (p[3] & 0x3F));
        return 4;
    }
    return 0;
}

// decode_utf8_whole where four bytes can be read at p: the bytes are
// checked together in one word rather than one at a time.
inline std::size_t decode_utf8_whole4(const unsigned char* p, char32_t& cp) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if (std::endian::native != std::endian::little) w = __builtin_bswap32(w);
    const std::uint32_t b0 = w & 0xFF;
    if (b0 < 0xE0) {
        if (b0 < 0xC2 || (w & 0xC000) != 0x8000) return 0;
        cp = static_cast<char32_t>((b0 & 0x1F) << 6 | (w >> 8 & 0x3F));
        return 2;
    }
    if (b0 < 0xF0) {
        if ((w & 0xC0C000) != 0x808000) return 0;
        const std::uint32_t v = (b0 & 0x0F) << 12 | (w >> 8 & 0x3F) << 6 | (w >> 16 & 0x3F);
        if (v < 0x800 || (v & 0xF800) == 0xD800) return 0;  // overlong, or a surrogate
        cp = static_cast<char32_t>(v);
        return 3;
    }
    if (b0 > 0xF4 || (w & 0xC0C0C000) != 0x80808000) return 0;
    const std::uint32_t v = (b0 & 0x07) << 18 | (w >> 8 & 0x3F) << 12 | (w >> 16 & 0x3F) << 6 | (w >> 24 & 0x3F);
    if (v < 0x10000 || v > 0x10FFFF) return 0;  // overlong, or past U+10FFFF
    cp = static_cast<char32_t>(v);
    return 4;
}

// Length of the text character at p: printable ASCII, or a well-formed
// character that is not a C1 control (U+0080..U+009F). 0 for anything else.
inline std::size_t text_char(const unsigned char* p, std::size_t n, char32_t& cp) {
    const unsigned char b = p[0];
    if (b >= 0x20 && b <= 0x7E) {
        cp = b;
        return 1;
    }
    const std::size_t len = b >= 0x80 ? decode_utf8_whole(p, n, cp) : 0;
    return len != 0 && cp > 0x9F ? len : 0;
}

}  // namespace term
