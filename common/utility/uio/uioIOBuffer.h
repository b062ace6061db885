// uioIOBuffer.h
// The I/O allocator: budgeted buffers for file contents. Class 0 (256 MiB)
// holds whole-file loads, class 1 (32 MiB) the loading pipeline's work
// buffers. A request that does not fit its class's budget gets null at once
// and must be retried later; a single request larger than the whole budget is
// always served, so callers must bound sizes that come from file data.
#pragma once

#include "common/commoncore/tvVector.h"
#include "scenegraph/os/PSSGOS.h"

#include <cstdint>

namespace Tarvel
{
class uioAllocator
{
public:
    static constexpr uint32_t c_classCount = 2;
    static constexpr uint64_t c_wholeFileBudget = 268435456; // class 0: 256 MiB
    static constexpr uint64_t c_workBufferBudget = 33554432; // class 1: 32 MiB

    struct uioAllocation
    {
        void* address;
        uint64_t size; // bytes counted against the class (page-rounded when paged)
        uint32_t allocationClass;
        bool pageAllocated; // from PMemorySystem::systemAlloc, else PMalloc
    };

    // The one instance, between startAllocator and stopAllocator; null
    // otherwise.
    static uioAllocator* s_instance;

    // Module hooks of the file layer. startAllocator creates the lock of the
    // whole-file load requests (nothing more when that fails), then the
    // instance; stopAllocator frees the records, the instance and the
    // request lock, but not blocks still held (their owners may outlive the
    // module). Both are harmless when repeated.
    static void startAllocator();
    static void stopAllocator();

    // The lock that guards the list of whole-file loads in flight; null
    // outside startAllocator/stopAllocator.
    static PSSG::PCriticalSectionSemaphore* s_requestListLock;

    // A buffer of at least size bytes counted against allocationClass (0 or
    // 1), page-aligned whole pages when pageAllocated (unbuffered reads need
    // them). Null when the class's budget has no room (retry later), for a
    // class out of range, or when the system has no pages. Any thread.
    void* allocate(uint64_t size, bool pageAllocated, uint32_t allocationClass);
    // Returns a block of allocate; an address that was not handed out (or
    // null) is ignored. Any thread.
    void free(void* address);
    // allocate in class 1, not page-allocated.
    void* allocateWorkBuffer(uint64_t size) { return allocate(size, false, 1); }

    uint64_t getBytesInUse(uint32_t allocationClass) const;
    uint64_t getBudget(uint32_t allocationClass) const;
    uint32_t getAllocationCount() const { return m_allocations.size(); }

private:
    uioAllocator();
    ~uioAllocator();
    uioAllocator(const uioAllocator&) = delete;
    uioAllocator& operator=(const uioAllocator&) = delete;

    // Drops the records at stop. Blocks still held stay valid for their
    // owners (a buffer handed to a load callback may outlive the module).
    void forgetAll();

    mutable PSSG::PCriticalSectionSemaphore m_lock;
    uint64_t m_bytesInUse[c_classCount];
    uint64_t m_budget[c_classCount];
    CommonCore::tvVector<uioAllocation> m_allocations;
};

} // namespace Tarvel
