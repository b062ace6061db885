// PSSGSpinLock.h
// The scene graph's spin locks: a 32-bit word, 0 free and 1 held, taken by
// a compare-exchange from 0 to 1 (yielding between tries) and released by
// storing 0. Only for short sections that make no call that could block;
// not recursive.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace PSSG
{
inline void spinLock(std::atomic<int32_t>& word)
{
    for (int32_t expected = 0; !word.compare_exchange_weak(expected, 1, std::memory_order_acquire); expected = 0)
        std::this_thread::yield();
}

inline void spinUnlock(std::atomic<int32_t>& word) { word.store(0, std::memory_order_release); }

} // namespace PSSG
