#include "platform/win32/plCriticalSection.h"

#include <cerrno>
#include <ctime>

namespace Platform
{
void plCriticalSection::initialize()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void plCriticalSection::destroy() { pthread_mutex_destroy(&m_mutex); }

void plCriticalSection::enter() { pthread_mutex_lock(&m_mutex); }

bool plCriticalSection::tryEnter() { return pthread_mutex_trylock(&m_mutex) == 0; }

void plCriticalSection::leave() { pthread_mutex_unlock(&m_mutex); }

void plConditionVariable::initialize()
{
    // Time-outs are measured on the monotonic clock so that a change of the
    // wall clock neither shortens nor stretches a sleep.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attributes);
    pthread_condattr_destroy(&attributes);
}

void plConditionVariable::destroy() { pthread_cond_destroy(&m_cond); }

bool plConditionVariable::sleep(plCriticalSection& section, uint32_t timeoutMs)
{
    if (timeoutMs == 0xFFFFFFFFu)
    {
        return pthread_cond_wait(&m_cond, &section.m_mutex) == 0;
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return pthread_cond_timedwait(&m_cond, &section.m_mutex, &deadline) != ETIMEDOUT;
}

void plConditionVariable::wake() { pthread_cond_signal(&m_cond); }

void plConditionVariable::wakeAll() { pthread_cond_broadcast(&m_cond); }

} // namespace Platform
