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
#include <sys/single_threaded.h>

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
    // enter and leave are inline: the engine heap takes a class lock twice
    // per allocation pair, and an uncontended lock is a handful of
    // instructions next to the two calls it would otherwise cost.
    void enter();
    // True when the lock was taken without waiting.
    bool tryEnter();
    void leave();
    // True while the calling thread owns the lock (at any depth): a test
    // that tryEnter cannot make, since the owner always enters again.
    bool isOwnedByCaller() const;

private:
    friend class plConditionVariable;

    // The thread pointer: unique among live threads, non-zero, and one
    // register read (a thread-local variable in position-independent code
    // costs a call).
    static uintptr_t currentThread() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }
    // Takes the word for a thread that does not own the lock when the first
    // attempt found it taken: spins, then sleeps.
    void acquireContended();
    // Wakes one thread sleeping on the word.
    void wakeOne();

    // Identity of the owning thread (currentThread), 0 when free; only ever
    // compared with the caller's own identity.
    std::atomic<uintptr_t> m_owner;
    // 0 free, 1 taken, 2 taken and a thread may sleep on it.
    std::atomic<uint32_t> m_state;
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

inline void plCriticalSection::enter()
{
    const uintptr_t self = currentThread();
    if (m_owner.load(std::memory_order_relaxed) == self)
    {
        ++m_recursion;
        return;
    }
    // While the process has a single thread nobody can contend, and the C
    // runtime's own locks skip their atomic instructions then too; the flag
    // never comes back once a second thread has started.
    if (__libc_single_threaded && m_state.load(std::memory_order_relaxed) == 0)
        m_state.store(1, std::memory_order_relaxed);
    else
    {
        uint32_t expected = 0;
        if (!m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            acquireContended();
    }
    m_owner.store(self, std::memory_order_relaxed);
    m_recursion = 1;
}

inline void plCriticalSection::leave()
{
    if (--m_recursion > 0)
        return;
    m_owner.store(0, std::memory_order_relaxed);
    if (__libc_single_threaded)
        m_state.store(0, std::memory_order_relaxed);
    else if (m_state.exchange(0, std::memory_order_release) == 2)
        wakeOne();
}

} // namespace Platform
