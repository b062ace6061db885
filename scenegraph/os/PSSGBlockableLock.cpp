/*
 * Lets one writer in at a time, or any number of blockers that each set mask bits, with all state
 * guarded by one critical section. The rule kept throughout is that m_count and m_blockMask are
 * never both nonzero: a writer enters only at mask 0, and bits are set only at count 0. Writers
 * and blockers that must wait sleep on the same condition variable and test the state again after
 * each wake-up.
 */
#include "scenegraph/os/PSSGBlockableLock.h"

namespace PSSG
{
namespace
{
// Holds the section for one operation.
class SectionGuard
{
public:
    explicit SectionGuard(PCriticalSection& section) : m_section(section) { m_section.lock(); }
    ~SectionGuard() { m_section.unlock(); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

private:
    PCriticalSection& m_section;
};
} // namespace

PBlockableLock::PBlockableLock()
{
    m_section.initialize();
    PSSGOS::initializeConditionVariable(&m_condition);
}

PBlockableLock::~PBlockableLock() { m_section.terminate(); }

bool PBlockableLock::lock()
{
    const uint32_t self = PSSGOS::getCurrentThreadID();
    SectionGuard guard(m_section);
    // Re-entry need not look at the mask, since no bit can be set while the owner is inside.
    if (m_owner == self)
    {
        ++m_count;
        return true;
    }
    // Waking gives no claim to the lock: another thread may have entered first, so both conditions
    // are tested again.
    while (m_count != 0 || m_blockMask != 0)
        PSSGOS::sleepConditionVariable(&m_condition, &m_section);
    m_owner = self;
    m_count = 1;
    return true;
}

bool PBlockableLock::tryLock()
{
    const uint32_t self = PSSGOS::getCurrentThreadID();
    SectionGuard guard(m_section);
    if (m_owner == self)
    {
        ++m_count;
        return true;
    }
    if (m_count != 0 || m_blockMask != 0)
        return false;
    m_owner = self;
    m_count = 1;
    return true;
}

bool PBlockableLock::unlock()
{
    const uint32_t self = PSSGOS::getCurrentThreadID();
    SectionGuard guard(m_section);
    // A thread that does not hold the lock would otherwise release another
    // writer's hold and let a second writer in.
    if (m_owner != self || m_count == 0)
        return false;
    if (--m_count == 0)
    {
        m_owner = 0;
        // Several blockers can go on together once the count is 0, so all sleepers are woken, not
        // just one.
        PSSGOS::wakeAllConditionVariables(&m_condition);
    }
    return true;
}

bool PBlockableLock::block(uint32_t bits)
{
    SectionGuard guard(m_section);
    while (m_count != 0)
        PSSGOS::sleepConditionVariable(&m_condition, &m_section);
    m_blockMask |= bits;
    return true;
}

bool PBlockableLock::tryBlock(uint32_t bits)
{
    SectionGuard guard(m_section);
    if (m_count != 0)
        return false;
    m_blockMask |= bits;
    return true;
}

// Bits are not counted: two block(1) calls are undone by one unblock(1). With mask 5, unblock(1)
// leaves 4 and wakes nobody.
bool PBlockableLock::unblock(uint32_t bits)
{
    SectionGuard guard(m_section);
    m_blockMask &= ~bits;
    // Only a writer can have been held up by the mask alone; a writer that
    // enters wakes everyone again when it leaves.
    if (m_blockMask == 0)
        PSSGOS::wakeConditionVariable(&m_condition);
    return true;
}

bool PBlockableLock::unlockAndBlock(uint32_t bits)
{
    const uint32_t self = PSSGOS::getCurrentThreadID();
    SectionGuard guard(m_section);
    if (m_owner != self || m_count != 1 || m_blockMask != 0)
        return false;
    m_owner = 0;
    m_count = 0;
    // Waking before the mask is set is harmless because the section is still held: a woken writer
    // finds the bits set and sleeps again, while a woken blocker gets in.
    PSSGOS::wakeAllConditionVariables(&m_condition);
    m_blockMask = bits;
    return true;
}

void PBlockableLock::terminateCondition() { PSSGOS::terminateConditionVariable(&m_condition); }

uint32_t PBlockableLock::getOwner()
{
    SectionGuard guard(m_section);
    return m_owner;
}

uint32_t PBlockableLock::getCount()
{
    SectionGuard guard(m_section);
    return m_count;
}

uint32_t PBlockableLock::getBlockMask()
{
    SectionGuard guard(m_section);
    return m_blockMask;
}

} // namespace PSSG
