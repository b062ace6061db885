// tvCircuitColor.cpp
#include "common/commoncore/tvCircuitColor.h"

#include <cmath>

namespace CommonCore
{
namespace
{
// Float to int32 without the undefined behaviour of an out-of-range cast:
// stored colours come from editor data and may hold anything, so NaN reads as
// 0 and values past the int32 range stop at its ends.
int32_t clampToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t roundHalfAway(float value)
{
    const double v = value;
    return clampToInt32(v < 0.0 ? v - 0.5 : v + 0.5);
}

int32_t truncate(float value) { return clampToInt32(value); }
} // namespace

Interop::Color tvCircuitColor::toRounded() const
{
    return Interop::Color{roundHalfAway(red), roundHalfAway(green), roundHalfAway(blue), roundHalfAway(alpha)};
}

Interop::Color tvCircuitColor::toOpaque() const
{
    return Interop::Color{truncate(red), truncate(green), truncate(blue), 255};
}

} // namespace CommonCore
