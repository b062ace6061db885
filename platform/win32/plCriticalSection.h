// plCriticalSection.h
// A recursive mutual-exclusion lock and a condition variable that sleeps on
// it, with Win32 critical-section semantics: the owner may enter again, and
// leaves as many times as it entered. Usable only between initialize and
// destroy; construction does nothing, so static instances are safe.
#pragma once

#include <cstdint>
#include <pthread.h>

namespace Platform
{
class plCriticalSection
{
public:
    void initialize();
    void destroy();
    void enter();
    // True when the lock was taken without waiting.
    bool tryEnter();
    void leave();

private:
    friend class plConditionVariable;
    pthread_mutex_t m_mutex;
};

class plConditionVariable
{
public:
    void initialize();
    void destroy();
    // The caller holds the critical section exactly once; it is released
    // while sleeping and taken again before returning. False on a time-out.
    bool sleep(plCriticalSection& section, uint32_t timeoutMs);
    void wake();
    void wakeAll();

private:
    pthread_cond_t m_cond;
};

} // namespace Platform
