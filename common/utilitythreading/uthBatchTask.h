// uthBatchTask.h
// Batch groups: a linked list of items split into tasks of at most groupSize
// items each, every task processing its items one after the other. Items are
// linked through their first pointer field (null ends the list), and the
// list must stay unchanged until the groups have run.
#pragma once

#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Tarvel
{
// A pool of equal-sized task blocks that is also the disposer of the tasks
// built in them: a finished task is destroyed and its block kept for the
// next one. Any thread may allocate and dispose. Every task must have been
// disposed of before the pool is destroyed.
class uthTaskPool : public uthTaskDisposer
{
public:
    // blockSize: the largest task the pool serves.
    explicit uthTaskPool(size_t blockSize);
    ~uthTaskPool();
    uthTaskPool(const uthTaskPool&) = delete;
    uthTaskPool& operator=(const uthTaskPool&) = delete;

    // A block for a task of size bytes, or null when size is above the
    // block size.
    void* allocateBlock(size_t size);
    void disposeTask(uthTask* task) override;

    size_t getBlockSize() const { return m_blockSize; }
    // Blocks handed out and not yet returned.
    uint32_t getBlocksInUse() const { return m_inUse.load(std::memory_order_acquire); }

private:
    struct uthFreeBlock
    {
        uthFreeBlock* m_next;
    };
    void lock();
    void unlock() { m_lock.store(0, std::memory_order_release); }

    size_t m_blockSize;
    uthFreeBlock* m_free = nullptr; // guarded by m_lock
    std::atomic<int32_t> m_lock{0};
    std::atomic<uint32_t> m_inUse{0};
};

// A task over a run of items [first, end). Created with a wait count of 1
// that launchBatchGroups removes. Subclasses provide process.
class uthBatchGroupTask : public uthTask
{
public:
    explicit uthBatchGroupTask(const char* name = "uthBatchGroupTask");

    // Stores the first item.
    virtual void begin(void* firstItem) { m_firstItem = firstItem; }
    // Stores the first item not taken (null at the end of the list).
    virtual void end(void* endItem) { m_endItem = endItem; }
    // Whether the group takes the item; the base takes every item.
    virtual bool add(void* item);
    virtual void process(uthTaskWorker* worker, void* item) = 0;
    // Once per run, before the first item.
    virtual void prepare(uthTaskWorker* worker);
    // A label for profiling the group's run, or null.
    virtual const char* getProfileName() const { return nullptr; }

    // prepare, then process for every item from the first up to the end item.
    void doWork(uthTaskWorker* worker) override;

    void* getFirstItem() const { return m_firstItem; }
    void* getEndItem() const { return m_endItem; }
    void* getContext() const { return m_context; }
    void setContext(void* context) { m_context = context; }

    // The item linked behind item.
    static void* s_nextItem(void* item) { return *static_cast<void**>(item); }

private:
    void* m_firstItem = nullptr;
    void* m_endItem = nullptr;
    void* m_context = nullptr;
};

using uthBatchGroupList = CommonCore::tvVector<uthBatchGroupTask*>;

// Splits the list from firstItem into TGroup tasks (constructed with args) of
// at most groupSize items (0 counts as 1) and appends them to groups. With a
// pool whose blocks are large enough the tasks come from it and return to it;
// otherwise from the engine heap. Returns the number of groups made.
template <class TGroup, class... Args>
uint32_t createBatchGroups(void* firstItem, uint32_t groupSize, uthTaskPool* pool, int32_t affinity, int32_t priority,
                           void* context, uthBatchGroupList& groups, Args&&... args)
{
    if (groupSize == 0)
        groupSize = 1;
    uint32_t made = 0;
    void* item = firstItem;
    while (item != nullptr)
    {
        void* block = pool != nullptr ? pool->allocateBlock(sizeof(TGroup)) : nullptr;
        TGroup* group = block != nullptr ? new (block) TGroup(args...) : new TGroup(args...);
        if (block != nullptr)
            group->setDisposer(pool);
        group->setAffinity(affinity);
        group->setPriority(priority);
        group->setContext(context);
        group->begin(item);
        uint32_t taken = 1;
        void* next = uthBatchGroupTask::s_nextItem(item);
        while (next != nullptr && taken < groupSize && group->add(next))
        {
            ++taken;
            next = uthBatchGroupTask::s_nextItem(next);
        }
        group->end(next);
        groups.push_back(group);
        ++made;
        item = next;
    }
    return made;
}

// Removes the creation count of every group and queues those that become
// ready with one enqueueMany. The groups belong to the manager afterwards,
// so the list is cleared.
void launchBatchGroups(uthBatchGroupList& groups);

} // namespace Tarvel
