// PSSGBlockableLock.h
// The reader-writer lock behind the database locks: a writer holds it
// exclusively and may re-enter; readers do not hold it but block it, each
// setting bits of its own in a 32-bit mask, and no writer gets in while any
// bit is set. A thread that owns the lock must not call block (it would wait
// for itself); the lock does not detect this.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGOS.h"

#include <cstdint>

namespace PSSG
{
class TV_EXPORT PBlockableLock
{
public:
    PBlockableLock();
    ~PBlockableLock();
    PBlockableLock(const PBlockableLock&) = delete;
    PBlockableLock& operator=(const PBlockableLock&) = delete;

    // Enters, or re-enters for the owner; waits while another writer holds
    // it or any block bit is set. Always true.
    bool lock();
    // As lock, but false instead of waiting.
    bool tryLock();
    // Leaves one level; the last level frees the lock and wakes every
    // waiting thread. False (and no change) for a thread that is not the
    // owner.
    bool unlock();
    // Waits while a writer holds the lock, then sets bits. Always true.
    bool block(uint32_t bits);
    // Sets bits when no writer holds the lock; false at once otherwise.
    bool tryBlock(uint32_t bits);
    // Clears bits; when the mask becomes 0 one waiting thread is woken.
    // Always true.
    bool unblock(uint32_t bits);
    // For an owner that entered exactly once while the mask is 0: gives the
    // lock up and sets bits in one step, so that no other writer gets in
    // between. False, and nothing changes, in every other case.
    bool unlockAndBlock(uint32_t bits);
    // Releases the condition variable (nothing to do on this platform).
    void terminateCondition();

    // Snapshots for diagnostics and tests, taken under the lock.
    uint32_t getOwner();
    uint32_t getCount();
    uint32_t getBlockMask();

private:
    PCriticalSection m_section;
    PConditionVariable m_condition;
    uint32_t m_owner = 0; // thread id of the writer, 0 for none
    uint32_t m_count = 0; // levels entered by the owner
    uint32_t m_blockMask = 0;
};

} // namespace PSSG
