// danAnimTaskPool.h
// The pools of the animation frame graph's group tasks: one pool per group
// class, each a thread-safe free list of task-sized blocks. Groups are taken
// on the spawning thread and given back by whichever thread finishes them,
// which is why the free list locks. A block is handed out zero-filled.
#pragma once

#include "common/utilitythreading/uthTask.h"
#include "scenegraph/os/PSSGFreeList.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace Tarvel
{
class danAnimTaskPool : public uthTaskDisposer
{
public:
    // A pool grows by this many tasks when it runs dry.
    static constexpr int32_t c_growth = 20;
    // Tasks made at once: enough for the groups of an ordinary frame.
    static constexpr int32_t c_initialCount = 50;

    // taskSize: the size of the pool's task class; className names the free
    // list (static text).
    danAnimTaskPool(size_t taskSize, const char* className);
    virtual ~danAnimTaskPool() = default;
    danAnimTaskPool(const danAnimTaskPool&) = delete;
    danAnimTaskPool& operator=(const danAnimTaskPool&) = delete;

    // Zero-filled memory for one task, or null when no memory can be had.
    void* allocateTask();
    // Destroys a finished task of the pool and keeps its block.
    void disposeTask(uthTask* task) override;

    // A task of class T made in the pool's memory and given back to it when
    // it finishes; without memory (or for a larger class) a plain heap task.
    template <class T, class... Args>
    T* make(Args&&... args)
    {
        void* block = sizeof(T) <= m_taskSize ? allocateTask() : nullptr;
        if (block == nullptr)
            return new T(static_cast<Args&&>(args)...);
        T* task = new (block) T(static_cast<Args&&>(args)...);
        task->setDisposer(this);
        return task;
    }

    const PSSG::PFreeListThreadSafe& getFreeList() const { return m_freeList; }

private:
    size_t m_taskSize;
    PSSG::PFreeListThreadSafe m_freeList;
};

// The nine pools that the animation manager owns, one per group class, in
// the order of the frame's phases.
struct danAnimTaskPools
{
    danAnimTaskPools();

    danAnimTaskPool m_nodeUpdate;
    danAnimTaskPool m_nodeNetwork;
    danAnimTaskPool m_nodePostControllers;
    danAnimTaskPool m_bodyUpdate;
    danAnimTaskPool m_bodyMoveTrack;
    danAnimTaskPool m_bodyNetwork;
    danAnimTaskPool m_bodyMorpher;
    danAnimTaskPool m_bodyPostControllers;
    danAnimTaskPool m_bodyPostCamera;
};

} // namespace Tarvel
