// danAnimTaskPool.cpp
#include "engine/display/displayanim/tasks/danAnimTaskPool.h"

#include "engine/display/displayanim/tasks/danAnimFrameTasks.h"

#include <cstring>

namespace Tarvel
{
// Keeps task-sized blocks for reuse: allocateTask hands out a cleared block, make builds a task in
// it, and disposeTask destroys the task and returns the block.
danAnimTaskPool::danAnimTaskPool(size_t taskSize, const char* className)
    : m_taskSize(taskSize), m_freeList(int32_t(taskSize), c_growth, className, c_initialCount)
{
    (void)m_freeList.allocateBlock(c_initialCount);
}

void* danAnimTaskPool::allocateTask()
{
    void* block = m_freeList.allocate();
    // Clearing the whole block removes what an earlier task left in it. A null result passes
    // through, and make() then uses the heap.
    if (block != nullptr)
        std::memset(block, 0, m_taskSize);
    return block;
}

void danAnimTaskPool::disposeTask(uthTask* task)
{
    if (task == nullptr)
        return;
    // The task was built by placement new, so its destructor is called by hand, and before the
    // block becomes available to another thread.
    task->~uthTask();
    m_freeList.free(task);
}

danAnimTaskPools::danAnimTaskPools()
    : m_nodeUpdate(sizeof(danNodeUpdateTask), "danNodeUpdateTask"),
      m_nodeNetwork(sizeof(danNodeNetworkTask), "danNodeNetworkTask"),
      m_nodePostControllers(sizeof(danNodePostControllersTask), "danNodePostControllersTask"),
      m_bodyUpdate(sizeof(danBodyUpdateTask), "danBodyUpdateTask"),
      m_bodyMoveTrack(sizeof(danBodyMoveTrackTask), "danBodyMoveTrackTask"),
      m_bodyNetwork(sizeof(danBodyNetworkTask), "danBodyNetworkTask"),
      m_bodyMorpher(sizeof(danBodyMorpherTask), "danBodyMorpherTask"),
      m_bodyPostControllers(sizeof(danBodyPostControllersTask), "danBodyPostControllersTask"),
      m_bodyPostCamera(sizeof(danBodyPostCameraTask), "danBodyPostCameraTask")
{
}

} // namespace Tarvel
