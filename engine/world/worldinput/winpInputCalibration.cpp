// winpInputCalibration.cpp
#include "engine/world/worldinput/winpInputCalibration.h"

#include <cmath>

namespace Tarvel
{
namespace
{
// Xbox pads rest within about a quarter of their travel (the 7849 / 32767
// that their maker recommends for the left stick); the PlayStation sticks
// rest tighter. Every type reaches full travel a little before the rim.
constexpr winpInputCalibration c_calibrations[WINP_CONTROLLER_TYPE_COUNT] = {
    {{{0.20f, 0.95f}, {0.20f, 0.95f}, {0.20f, 0.95f}, {0.20f, 0.95f}}, 1.0f, 1.0f}, // generic
    {{{0.24f, 0.95f}, {0.24f, 0.95f}, {0.27f, 0.95f}, {0.27f, 0.95f}}, 1.0f, 1.0f}, // Xbox 360
    {{{0.24f, 0.95f}, {0.24f, 0.95f}, {0.27f, 0.95f}, {0.27f, 0.95f}}, 1.0f, 1.0f}, // Xbox One
    {{{0.15f, 0.95f}, {0.15f, 0.95f}, {0.15f, 0.95f}, {0.15f, 0.95f}}, 1.0f, 1.0f}, // PlayStation 3
    {{{0.12f, 0.95f}, {0.12f, 0.95f}, {0.12f, 0.95f}, {0.12f, 0.95f}}, 1.0f, 1.0f}, // PlayStation 4
};
} // namespace

const winpInputCalibration& winpInputCalibration::s_forType(int32_t controllerType)
{
    if (controllerType < 0 || controllerType >= WINP_CONTROLLER_TYPE_COUNT)
        controllerType = WINP_CONTROLLER_GENERIC;
    return c_calibrations[controllerType];
}

float winpInputCalibration::s_shape(float value, float inner, float outer)
{
    const float magnitude = std::fabs(value);
    if (magnitude <= inner)
        return 0.0f;
    const float sign = value < 0.0f ? -1.0f : 1.0f;
    if (magnitude >= outer || outer <= inner)
        return sign;
    return sign * (magnitude - inner) / (outer - inner);
}

} // namespace Tarvel
