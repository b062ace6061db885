// wgaSpinLock.h
// The world's busy-wait lock of short lists (a zone's captures, the
// occlusion lists, a level's dirty transforms and delete requests): a
// 32-bit word, 0 free and 1 held. Taking it spins while the word is
// non-zero, then swaps 0 for 1 (again when another thread was faster);
// releasing swaps 1 back to 0. Not recursive; nothing that can block may
// run while it is held. A waiter reads the word for a few microseconds,
// then gives its processor away between reads (the scene graph's spin
// wait): a holder that the system descheduled (more threads than cores, or
// an allocation inside the section that waits for the heap) must get to
// run, or every waiter burns its whole time slice spinning.
#pragma once

#include "scenegraph/os/PSSGSpinLock.h"

#include <atomic>
#include <cstdint>

namespace Tarvel
{
inline void wgaSpinLock(std::atomic<uint32_t>& word)
{
    for (;;)
    {
        PSSG::spinWhileHeld(word);
        uint32_t expected = 0;
        if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            return;
    }
}

inline void wgaSpinUnlock(std::atomic<uint32_t>& word)
{
    uint32_t expected = 1;
    (void)word.compare_exchange_strong(expected, 0, std::memory_order_release);
}

// Holds the lock for a scope.
class wgaSpinLockScope
{
public:
    explicit wgaSpinLockScope(std::atomic<uint32_t>& word) : m_word(word) { wgaSpinLock(m_word); }
    ~wgaSpinLockScope() { wgaSpinUnlock(m_word); }
    wgaSpinLockScope(const wgaSpinLockScope&) = delete;
    wgaSpinLockScope& operator=(const wgaSpinLockScope&) = delete;

private:
    std::atomic<uint32_t>& m_word;
};

} // namespace Tarvel
