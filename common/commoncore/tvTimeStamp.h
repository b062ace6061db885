// tvTimeStamp.h
// A point in time as a tick count of the high-resolution performance counter,
// for measuring short intervals. Ticks mean nothing across processes or
// machines: only differences of stamps taken in one run are meaningful.
#pragma once

#include <cstdint>

namespace CommonCore
{
class tvTimeStamp
{
public:
    // The empty stamp (0 ticks).
    tvTimeStamp() = default;
    explicit tvTimeStamp(uint64_t ticks) : m_ticks(ticks) {}

    // The counter now.
    static tvTimeStamp now();
    // Ticks per second; read from the system once, on first use.
    static uint64_t s_getFrequency();
    // (to - from) in seconds and milliseconds. The tick difference is taken
    // as an unsigned 64-bit number, so from must not be later than to.
    static double secondsBetween(const tvTimeStamp& from, const tvTimeStamp& to);
    static double millisecondsBetween(const tvTimeStamp& from, const tvTimeStamp& to);

    bool isEmpty() const { return m_ticks == 0; }
    uint64_t getTicks() const { return m_ticks; }

    bool operator==(const tvTimeStamp& other) const { return m_ticks == other.m_ticks; }
    bool operator<(const tvTimeStamp& other) const { return m_ticks < other.m_ticks; }

private:
    uint64_t m_ticks = 0;
};

} // namespace CommonCore
