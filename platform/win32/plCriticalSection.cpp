#include "platform/win32/plCriticalSection.h"

#include "platform/win32/plSystem.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform
{
namespace
{

// Sleeps while *word holds expected (or until timeout, when given). Returns
// the errno of the wait: 0 after a wake, ETIMEDOUT, EAGAIN or EINTR.
int futexWait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* timeout)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    const long result =
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
    return result == 0 ? 0 : errno;
}

void futexWake(std::atomic<uint32_t>& word, int count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}
} // namespace

void plCriticalSection::initialize()
{
    m_state.store(0, std::memory_order_relaxed);
    m_owner.store(0, std::memory_order_relaxed);
    m_recursion = 0;
}

void plCriticalSection::destroy() {}

void plCriticalSection::acquireContended()
{
    uint32_t expected = 0;
    // Spin on plain reads with a growing pause, so that the waiting cores
    // share the line instead of taking it from the owner on every poll. Once
    // a thread sleeps on the lock, the lock is contended enough that
    // spinning only steals cycles from the owner: go to sleep too.
    uint32_t pause = 1;
    for (uint32_t spent = 0; spent < c_spinCount; spent += pause, pause = pause < 16 ? pause * 2 : pause)
    {
        for (uint32_t i = 0; i < pause; ++i)
            plYieldProcessor();
        const uint32_t state = m_state.load(std::memory_order_relaxed);
        if (state == 2)
            break;
        if (state == 0)
        {
            expected = 0;
            if (m_state.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
    }
    // Marked 2 while anyone may be asleep: the leave that sees it wakes one.
    while (m_state.exchange(2, std::memory_order_acquire) != 0)
        futexWait(m_state, 2, nullptr);
}

bool plCriticalSection::tryEnter()
{
    const uintptr_t self = currentThread();
    if (m_owner.load(std::memory_order_relaxed) == self)
    {
        ++m_recursion;
        return true;
    }
    uint32_t expected = 0;
    if (!m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    m_owner.store(self, std::memory_order_relaxed);
    m_recursion = 1;
    return true;
}

void plCriticalSection::wakeOne() { futexWake(m_state, 1); }

bool plCriticalSection::isOwnedByCaller() const { return m_owner.load(std::memory_order_relaxed) == currentThread(); }

void plConditionVariable::initialize() { m_sequence.store(0, std::memory_order_relaxed); }

void plConditionVariable::destroy() {}

bool plConditionVariable::sleep(plCriticalSection& section, uint32_t timeoutMs)
{
    // Read before the section is released: a wake given after that changes
    // the sequence, and the wait below then returns at once.
    const uint32_t sequence = m_sequence.load(std::memory_order_acquire);
    section.leave();
    int error = 0;
    if (timeoutMs == 0xFFFFFFFFu)
    {
        futexWait(m_sequence, sequence, nullptr);
    }
    else
    {
        // A relative time-out, measured by the kernel on the monotonic clock,
        // so that a change of the wall clock neither shortens nor stretches
        // a sleep.
        const timespec timeout{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000000L};
        error = futexWait(m_sequence, sequence, &timeout);
    }
    section.enter();
    return error != ETIMEDOUT;
}

void plConditionVariable::wake()
{
    m_sequence.fetch_add(1, std::memory_order_release);
    futexWake(m_sequence, 1);
}

void plConditionVariable::wakeAll()
{
    m_sequence.fetch_add(1, std::memory_order_release);
    futexWake(m_sequence, INT_MAX);
}

} // namespace Platform
