#pragma once
// Plain colour record shared by the binding, the theme reader and the colour
// scheme. Header-only so that layers without Qt can use it.

#include <cstdint>

namespace vexabind {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// 0xRRGGBB -> Rgb; bits above 23 are ignored.
constexpr Rgb rgb_from_packed(std::uint32_t v) {
    return Rgb{static_cast<std::uint8_t>((v >> 16) & 0xff),
               static_cast<std::uint8_t>((v >> 8) & 0xff),
               static_cast<std::uint8_t>(v & 0xff)};
}

constexpr std::uint32_t rgb_packed(Rgb c) {
    return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | std::uint32_t{c.b};
}

}  // namespace vexabind
