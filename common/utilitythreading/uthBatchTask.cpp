// uthBatchTask.cpp
#include "common/utilitythreading/uthBatchTask.h"

#include "common/commoncore/tvBufferedVector.h"
#include "common/commoncore/tvMemory.h"
#include "common/utilitythreading/uthTaskManager.h"

namespace Tarvel
{
// Recycles equal-sized blocks for tasks and launches groups that each process a run of linked
// items. Free blocks form a last-in, first-out list threaded through their own memory, so a block
// is never smaller than that link. A pooled group is built in a block from allocateBlock, queued
// through launchBatchGroups, run by doWork and returned through disposeTask.
uthTaskPool::uthTaskPool(size_t blockSize)
    : m_blockSize(blockSize < sizeof(uthFreeBlock) ? sizeof(uthFreeBlock) : blockSize)
{
}

uthTaskPool::~uthTaskPool()
{
    while (m_free != nullptr)
    {
        uthFreeBlock* block = m_free;
        m_free = block->m_next;
        CommonCore::memoryFree(block, __FILE__, __LINE__);
    }
}

void uthTaskPool::lock()
{
    int32_t expected = 0;
    while (!m_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire))
        expected = 0;
}

void* uthTaskPool::allocateBlock(size_t size)
{
    if (size > m_blockSize)
        return nullptr;
    lock();
    uthFreeBlock* block = m_free;
    if (block != nullptr)
        m_free = block->m_next;
    unlock();
    m_inUse.fetch_add(1, std::memory_order_acq_rel);
    if (block != nullptr)
        return block;
    return CommonCore::memoryAlloc(m_blockSize, __FILE__, __LINE__, "uthTaskPool");
}

void uthTaskPool::disposeTask(uthTask* task)
{
    if (task == nullptr)
        return;
    // The destructor must run before the link is written, since both use the same bytes.
    task->~uthTask();
    uthFreeBlock* block = reinterpret_cast<uthFreeBlock*>(task);
    lock();
    block->m_next = m_free;
    m_free = block;
    unlock();
    m_inUse.fetch_sub(1, std::memory_order_acq_rel);
}

uthBatchGroupTask::uthBatchGroupTask(const char* name) : uthTask(name) { setWaitCount(1); }

bool uthBatchGroupTask::add(void*) { return true; }

void uthBatchGroupTask::prepare(uthTaskWorker*) {}

void uthBatchGroupTask::doWork(uthTaskWorker* worker)
{
    prepare(worker);
    // The link is read after process returns, so process must leave the item alive and linked.
    for (void* item = m_firstItem; item != nullptr && item != m_endItem; item = s_nextItem(item))
        process(worker, item);
}

void launchBatchGroups(uthBatchGroupList& groups)
{
    CommonCore::tvBufferedVector<uthTask*, 32> ready;
    for (uint32_t i = 0; i < groups.size(); ++i)
    {
        // A group with one more dependency goes from 2 to 1 here and is queued later, when that
        // prerequisite finishes.
        if (groups[i]->removeWaitCount() == 0)
            ready.push_back(groups[i]);
    }
    uint32_t first = 0;
    while (first < ready.size())
    {
        uthTaskManager* manager = ready[first]->getManager();
        uint32_t end = first + 1;
        // Managers A, A, B give the runs [0, 2) and [2, 3). Each run is measured before it is
        // queued, because a queued task may already be gone.
        while (end < ready.size() && ready[end]->getManager() == manager)
            ++end;
        if (manager != nullptr)
            manager->enqueueMany(&ready[first], end - first);
        first = end;
    }
    groups.clear();
}

} // namespace Tarvel
