// awiFrameTiming.cpp
#include "engine/appli/awiFrameTiming.h"

#include <cmath>
#include <cstdio>

namespace Tarvel
{
int32_t awiFrameLimitSleepMs(double framesPerSecond, double nowSeconds, double previousSeconds)
{
    if (previousSeconds == 0.0 || !(framesPerSecond > 0.000001))
        return 0;
    const double wait = (1.0 / framesPerSecond - (nowSeconds - previousSeconds)) * 1000.0;
    // A rate so low that the wait exceeds a day is a bad setting, not a
    // reason to hang the frame.
    if (!(wait > 0.0) || wait > 86400000.0)
        return 0;
    return int32_t(wait);
}

void awiFormatPlayedTime(double seconds, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    // Up to 2^31 seconds; beyond that the hours would not fit the counter.
    const int64_t whole = std::isfinite(seconds) && seconds > 0.0 && seconds < 2147483647.0 ? int64_t(seconds) : 0;
    std::snprintf(buffer, size, "%02dH%02dM%02dS", int32_t(whole / 3600), int32_t((whole / 60) % 60),
                  int32_t(whole % 60));
}

} // namespace Tarvel
