// dnoShaderClocks.cpp
#include "engine/display/displaynodes/dnoShaderClocks.h"

#include <cmath>

namespace Tarvel
{
namespace
{
float wrapClock(float time)
{
    // fmod rather than one subtraction: a huge step (a resumed debugger)
    // must still land inside the hour.
    return time >= dnoShaderClocks::c_wrap ? std::fmod(time, dnoShaderClocks::c_wrap) : time;
}
} // namespace

void advanceShaderClocks(float gameFrameTime)
{
    const float step = gameFrameTime > 0.0f ? gameFrameTime : 0.0f;
    dnoShaderClocks::s_time = wrapClock(dnoShaderClocks::s_time + step);
    (void)advanceWeatherClock(gameFrameTime);
}

float advanceWeatherClock(float gameFrameTime)
{
    const float step = gameFrameTime > 0.0f ? gameFrameTime : 0.0f;
    const float clampedStep = step < dnoShaderClocks::c_maxClampedStep ? step : dnoShaderClocks::c_maxClampedStep;
    dnoShaderClocks::s_weatherStep = clampedStep;
    dnoShaderClocks::s_clampedTime = wrapClock(dnoShaderClocks::s_clampedTime + clampedStep);
    return dnoShaderClocks::s_clampedTime;
}

} // namespace Tarvel
