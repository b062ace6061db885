// wgaGameTask.cpp
#include "engine/world/worldgame/wgaGameTask.h"

#include "common/commoncore/tvMemory.h"

#include <new>

namespace Tarvel
{
wgaGameTask::wgaGameTask(const char* name, tviGameTaskCallback* callback, const tviGameTaskSettings& settings)
    : uthTask(name, uint32_t(settings.m_displayValue), settings.m_description), m_callback(callback)
{
    if (settings.m_held)
        uthTask::hold();
    setAffinity(settings.m_affinity);
    setPriority(settings.m_priority);
}

wgaGameTask::~wgaGameTask()
{
    if (m_callback != nullptr)
        m_callback->release();
}

wgaGameTask* wgaGameTask::s_create(const char* name, tviGameTaskCallback* callback, const tviGameTaskSettings& settings)
{
    if (callback == nullptr)
        return nullptr;
    // The task allocator may fail: ask it directly rather than through a
    // new-expression that cannot answer null. The task's delete frees it.
    void* block = CommonCore::memoryAlloc(sizeof(wgaGameTask), __FILE__, __LINE__, "wgaGameTask");
    if (block == nullptr)
        return nullptr;
    return ::new (block) wgaGameTask(name, callback, settings);
}

void wgaGameTask::doWork(uthTaskWorker*) { m_callback->work(); }

void wgaGameTask::setAffinity(int32_t affinity)
{
    // The queue is chosen by priority x 4 + affinity: a value outside 0 to 3
    // would reach another priority's queue.
    uthTask::setAffinity(
        affinity < 0 ? 0 : (affinity > TVI_GAME_TASK_AFFINITY_MAX ? TVI_GAME_TASK_AFFINITY_MAX : affinity));
}

void wgaGameTask::setPriority(int32_t priority)
{
    if (priority == TVI_GAME_TASK_PRIORITY_AUTO)
        priority = uthTask::isHeld() ? 4 : 3;
    m_gamePriority = priority < 0 ? 0 : (priority > TVI_GAME_TASK_PRIORITY_MAX ? TVI_GAME_TASK_PRIORITY_MAX : priority);
    uthTask::setPriority(m_gamePriority);
}

void wgaGameTask::addSuccessor(tviGameTask* other)
{
    if (other != nullptr)
        uthTask::addSuccessor(s_fromInterface(other));
}

void wgaGameTask::addDependency(tviGameTask* other)
{
    if (other != nullptr)
        uthTask::addDependency(this, s_fromInterface(other));
}

void wgaGameTask::submit()
{
    // The task manager queues whatever it is given, while a hold or a
    // predecessor that has not run keeps the wait count above 0: the release
    // or the last predecessor queues the task then.
    if (getWaitCount() == 0)
        uthTask::submit();
}

} // namespace Tarvel
