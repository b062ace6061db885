// plCriticalSection.h
// A recursive mutual-exclusion lock and a condition variable that sleeps on
// it, with Win32 critical-section semantics: the owner may enter again, and
// leaves as many times as it entered. Like the platform's critical sections,
// a contended enter spins briefly in user space before it sleeps (a futex
// wait): the engine's locks are held for a few hundred instructions, far less
// than a sleep and a wake cost. Usable only between initialize and destroy;
// construction does nothing, so static instances are safe.
#pragma once

#include <atomic>
#include <cstdint>

namespace Platform
{
class plCriticalSection
{
public:
    // Pause instructions spent polling a taken lock before the caller sleeps
    // on it: enough to outlast a short critical section on another core.
    // Longer spins measured worse: under heavy contention the spinners take
    // the line from the owner and its release gets slower.
    static constexpr uint32_t c_spinCount = 48;

    void initialize();
    void destroy();
    void enter();
    // True when the lock was taken without waiting.
    bool tryEnter();
    void leave();
    // True while the calling thread owns the lock (at any depth): a test
    // that tryEnter cannot make, since the owner always enters again.
    bool isOwnedByCaller() const;

private:
    friend class plConditionVariable;

    // Takes the word for a thread that does not own the lock.
    void acquire();

    // 0 free, 1 taken, 2 taken and a thread may sleep on it.
    std::atomic<uint32_t> m_state;
    // Identity of the owning thread (see plCriticalSection.cpp), 0 when free;
    // only ever compared with the caller's own identity.
    std::atomic<uintptr_t> m_owner;
    int32_t m_recursion;
};

class plConditionVariable
{
public:
    void initialize();
    void destroy();
    // The caller holds the critical section exactly once; it is released
    // while sleeping and taken again before returning. False on a time-out;
    // like the platform's, a sleep may also end without a wake.
    bool sleep(plCriticalSection& section, uint32_t timeoutMs);
    void wake();
    void wakeAll();

private:
    // Advanced by every wake: a sleeper that saw an older value does not
    // sleep through a wake given after it released the section.
    std::atomic<uint32_t> m_sequence;
};

} // namespace Platform
