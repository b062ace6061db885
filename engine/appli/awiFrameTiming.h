// awiFrameTiming.h
// The small computations of the frame sequence that do not need the
// application: the frame-rate limit's sleep and the played-time text given
// to the crash reports.
#pragma once

#include <cstdint>

namespace Tarvel
{
// Milliseconds to sleep so that frames start at least 1 / framesPerSecond
// apart: (1 / rate - (now - previous)) x 1000 truncated, 0 when not
// positive, when there was no previous frame (previous 0) or when the rate
// is not above 1e-6 (no limit rather than a division by zero).
int32_t awiFrameLimitSleepMs(double framesPerSecond, double nowSeconds, double previousSeconds);

// Formats whole seconds as "%02dH%02dM%02dS" (hours, minutes within the hour,
// seconds within the minute) into buffer (at least 16 bytes; hours beyond 99
// print in full). Negative or non-finite times print as 00H00M00S.
void awiFormatPlayedTime(double seconds, char* buffer, uint32_t size);

} // namespace Tarvel
