/*
 * Turns performance-counter ticks into stamps and intervals: a stamp holds the raw count, and the
 * interval functions divide an unsigned tick difference by the cached frequency.
 */
#include "common/commoncore/tvTimeStamp.h"

#include "platform/win32/plSystem.h"

namespace CommonCore
{
tvTimeStamp tvTimeStamp::now() { return tvTimeStamp(static_cast<uint64_t>(Platform::plQueryPerformanceCounter())); }

uint64_t tvTimeStamp::s_getFrequency()
{
    // The counter's frequency is fixed at boot: one read serves the run.
    static const uint64_t s_frequency = static_cast<uint64_t>(Platform::plQueryPerformanceFrequency());
    return s_frequency;
}

double tvTimeStamp::secondsBetween(const tvTimeStamp& from, const tvTimeStamp& to)
{
    const uint64_t ticks = to.m_ticks - from.m_ticks;
    return static_cast<double>(ticks) / static_cast<double>(s_getFrequency());
}

double tvTimeStamp::millisecondsBetween(const tvTimeStamp& from, const tvTimeStamp& to)
{
    const uint64_t ticks = to.m_ticks - from.m_ticks;
    // Scaled as a double before dividing, so fractions survive: 5,000 ticks at 10,000,000 per
    // second give 0.5.
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(s_getFrequency());
}

} // namespace CommonCore
