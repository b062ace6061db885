// PSSGSpinLock.h
// The scene graph's spin locks: a 32-bit word, 0 free and 1 held, taken by
// a compare-exchange from 0 to 1 and released by storing 0. Only for short
// sections that make no call that could block; not recursive. A waiter
// reads the word for a few microseconds first (a section lasts less than a
// system call costs), then yields its processor between reads: a holder
// that the system descheduled must get to run.
#pragma once

#include "platform/win32/plSystem.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace PSSG
{
// Reads of a held word, one pause each (about 6 microseconds in all),
// before a waiter yields between reads.
constexpr uint32_t c_spinsBeforeYield = 256;

// Returns once word reads 0; for the spin locks built on such a word.
template <typename Word>
inline void spinWhileHeld(const std::atomic<Word>& word)
{
    for (uint32_t spins = 0; word.load(std::memory_order_relaxed) != 0; ++spins)
    {
        if (spins < c_spinsBeforeYield)
            Platform::plYieldProcessor();
        else
            std::this_thread::yield();
    }
}

inline void spinLock(std::atomic<int32_t>& word)
{
    for (int32_t expected = 0; !word.compare_exchange_weak(expected, 1, std::memory_order_acquire); expected = 0)
        spinWhileHeld(word);
}

inline void spinUnlock(std::atomic<int32_t>& word) { word.store(0, std::memory_order_release); }

} // namespace PSSG
