#pragma once

#include <cstdint>

namespace yx::ui {

// Pixels in a window's client coordinates, laid out as RECT and POINT.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A COLORREF: 0x00BBGGRR.
using Colour = std::uint32_t;
constexpr Colour Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<Colour>(red) | (static_cast<Colour>(green) << 8) |
           (static_cast<Colour>(blue) << 16);
}

// GetSysColor indexes the core asks for.
namespace syscolour {
inline constexpr int kBtnFace = 15;       // COLOR_BTNFACE
inline constexpr int kBtnHighlight = 20;  // COLOR_BTNHIGHLIGHT
}  // namespace syscolour

}  // namespace yx::ui
