// tvCircuitColor.h
// Colours of circuit documents: stored as four floats on a 0 to 255 scale,
// handed to the external editor as four int32. Two conversions exist and are
// not interchangeable: overrides round every channel half away from zero,
// palette, cell and component colours truncate and force alpha to 255.
#pragma once

#include <cstdint>

namespace CommonCore
{
namespace Interop
{
// The colour form the external editor reads.
struct Color
{
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
    int32_t alpha = 0;

    bool operator==(const Color& other) const = default;
};
} // namespace Interop

struct tvCircuitColor
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;

    tvCircuitColor() = default;
    tvCircuitColor(float r, float g, float b, float a) : red(r), green(g), blue(b), alpha(a) {}

    bool operator==(const tvCircuitColor& other) const = default;

    // Every channel, alpha included, rounded half away from zero.
    Interop::Color toRounded() const;
    // Red, green and blue truncated towards zero; alpha always 255.
    Interop::Color toOpaque() const;
};

} // namespace CommonCore
