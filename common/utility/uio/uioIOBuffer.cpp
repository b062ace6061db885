// uioIOBuffer.cpp
#include "common/utility/uio/uioIOBuffer.h"

#include "platform/win32/plVirtualMemory.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <new>

namespace Tarvel
{
uioAllocator* uioAllocator::s_instance = nullptr;
PSSG::PCriticalSectionSemaphore* uioAllocator::s_requestListLock = nullptr;

uioAllocator::uioAllocator()
{
    m_lock.initialize();
    for (uint32_t i = 0; i < c_classCount; ++i)
        m_bytesInUse[i] = 0;
    m_budget[0] = c_wholeFileBudget;
    m_budget[1] = c_workBufferBudget;
}

uioAllocator::~uioAllocator()
{
    // forgetAll takes m_lock, so it has to run before the lock is terminated.
    forgetAll();
    m_lock.terminate();
}

void uioAllocator::startAllocator()
{
    if (s_instance != nullptr)
        return;
    // Tested apart from the instance: if PMalloc fails below, the lock is kept and the next call
    // reuses it.
    if (s_requestListLock == nullptr)
    {
        s_requestListLock = PSSG::PCriticalSectionSemaphore::create();
        if (s_requestListLock == nullptr)
            return;
    }
    void* memory = PSSG::PMalloc(sizeof(uioAllocator));
    if (memory == nullptr)
        return;
    s_instance = new (memory) uioAllocator();
}

void uioAllocator::stopAllocator()
{
    if (s_instance != nullptr)
    {
        // The instance was built by placement new in PMalloc memory, so the destructor is called
        // by hand and the memory goes back through PFree.
        s_instance->~uioAllocator();
        PSSG::PFree(s_instance);
        s_instance = nullptr;
    }
    if (s_requestListLock != nullptr)
    {
        s_requestListLock->destroy();
        s_requestListLock = nullptr;
    }
}

void* uioAllocator::allocate(uint64_t size, bool pageAllocated, uint32_t allocationClass)
{
    if (allocationClass >= c_classCount)
        return nullptr;

    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    const uint64_t budget = m_budget[allocationClass];
    // An oversized request can push this above the budget, hence the inUse <= budget test before
    // the subtraction. In class 1 with 30 MiB in use, 2 MiB fits and 3 MiB is refused; 40 MiB is
    // served, and after that 1 MiB is refused until enough is freed.
    const uint64_t inUse = m_bytesInUse[allocationClass];
    // A request larger than the whole budget could never fit, so it is served
    // at once rather than waiting forever.
    const bool fits = size > budget || (inUse <= budget && size <= budget - inUse);
    if (!fits)
        return nullptr;

    void* address = nullptr;
    if (pageAllocated)
    {
        const uint64_t pageSize = Platform::plGetPageSize();
        // Keeps the rounding below from wrapping. With 4096-byte pages, 5000 becomes 8192 and 4096
        // stays as it is.
        if (size > UINT64_MAX - pageSize)
            return nullptr;
        // Unbuffered reads need whole pages; an empty request still gets one.
        size = size == 0 ? pageSize : (size + pageSize - 1) / pageSize * pageSize;
        address = PSSG::PMemorySystem::systemAlloc(nullptr, size, 0, 0, 0, nullptr);
    }
    else
    {
        // Matters where size_t has 32 bits: the cast below would cut the size short.
        if (size > SIZE_MAX)
            return nullptr;
        address = PSSG::PMalloc(static_cast<size_t>(size));
    }
    if (address == nullptr)
        return nullptr;

    // size is the rounded one by now, so free takes off exactly what is added here; pageAllocated
    // tells it which allocator gets the block back.
    m_allocations.push_back(uioAllocation{address, size, allocationClass, pageAllocated});
    m_bytesInUse[allocationClass] += size;
    return address;
}

void uioAllocator::free(void* address)
{
    if (address == nullptr)
        return;
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    for (uint32_t i = 0; i < m_allocations.size(); ++i)
    {
        const uioAllocation allocation = m_allocations[i];
        if (allocation.address != address)
            continue;
        m_bytesInUse[allocation.allocationClass] -= allocation.size;
        if (allocation.pageAllocated)
            PSSG::PMemorySystem::systemFree(allocation.address, nullptr, 0, 0);
        else
            PSSG::PFree(allocation.address);
        // Lookup is by address, so the order of the records carries no meaning.
        m_allocations.removeDontPreserveOrder(i);
        return;
    }
}

void uioAllocator::forgetAll()
{
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    m_allocations.destroy();
    for (uint32_t i = 0; i < c_classCount; ++i)
        m_bytesInUse[i] = 0;
}

uint64_t uioAllocator::getBytesInUse(uint32_t allocationClass) const
{
    if (allocationClass >= c_classCount)
        return 0;
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    return m_bytesInUse[allocationClass];
}

uint64_t uioAllocator::getBudget(uint32_t allocationClass) const
{
    // No lock is needed: the budgets are written only in the constructor.
    return allocationClass < c_classCount ? m_budget[allocationClass] : 0;
}

} // namespace Tarvel
