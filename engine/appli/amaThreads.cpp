// amaThreads.cpp
#include "engine/appli/amaThreads.h"

#include "common/commoncore/tvBufferedVector.h"
#include "common/utilitythreading/uthUtilityThreading.h"
#include "scenegraph/os/PSSGOS.h"

// 0 until amaRecordMainThread() has run.
std::atomic<uint32_t> g_mainThreadID{0};
uint32_t g_renderThreadID = 0;
uint32_t g_audioThreadID = 0;

namespace Tarvel
{
namespace
{
uint32_t clampTo(uint32_t value, uint32_t lowest, uint32_t highest)
{
    return value < lowest ? lowest : value > highest ? highest : value;
}
} // namespace

void amaRecordMainThread()
{
    const uint32_t current = PSSG::PSSGOS::getCurrentThreadID();
    // These two ids are plain integers, so they are written before the release store: a thread
    // that reads the new main id with acquire also sees them.
    g_renderThreadID = current;
    g_audioThreadID = current;
    g_mainThreadID.store(current, std::memory_order_release);
}

void amaMakeCurrentThreadMain() { g_mainThreadID.store(PSSG::PSSGOS::getCurrentThreadID(), std::memory_order_release); }

bool amaIsMainThread() { return PSSG::PSSGOS::getCurrentThreadID() == g_mainThreadID.load(std::memory_order_acquire); }

amaTaskManagerConfig amaComputeTaskManagerConfig(uint32_t logicalProcessors)
{
    amaTaskManagerConfig config;
    // Without the check 0 - 1 would wrap to the largest uint32_t and be clamped to 16 workers
    // instead of 2.
    const uint32_t others = logicalProcessors > 0 ? logicalProcessors - 1 : 0;
    // 8 logical processors give 7 workers, 8 active and 7 parallel jobs; 2 give 2, 3 and 2; 32
    // give 16, 16 and 15.
    config.workerCount = clampTo(others, AMA_MIN_WORKER_THREADS, AMA_MAX_WORKER_THREADS);
    config.activeCount = clampTo(logicalProcessors, AMA_MIN_ACTIVE_WORKERS, AMA_MAX_ACTIVE_WORKERS);
    config.parallelJobCount = config.activeCount > 1 ? config.activeCount - 1 : 1;
    return config;
}

amaTaskManagerConfig amaInitializeTaskManager(uthTaskManager* manager, uint32_t logicalProcessors,
                                              uthThreadContext* mainContext, uthThreadContext* secondContext,
                                              void* userData, uthThreadContext* const* workerContexts)
{
    if (logicalProcessors == 0)
    {
        uint32_t cores = 0;
        PSSG::PSSGOS::getProcessorCount(&cores, &logicalProcessors);
    }
    const amaTaskManagerConfig config = amaComputeTaskManagerConfig(logicalProcessors);
    // Without a manager the configuration is still computed and returned, but no thread is
    // started.
    if (manager == nullptr)
        return config;

    uthAttachedThreadDesc mainThread;
    // amaRecordMainThread() must have run before, or the attached thread would carry the id 0.
    mainThread.threadId = g_mainThreadID.load(std::memory_order_acquire);
    mainThread.label = "main thread";
    mainThread.threadContext = mainContext;
    mainThread.secondContext = secondContext;
    mainThread.userData = userData;

    // Sized for the largest worker count the clamp allows.
    CommonCore::tvBufferedVector<uthTaskWorkerDesc, AMA_MAX_WORKER_THREADS> workers;
    for (uint32_t i = 0; i < config.workerCount; ++i)
        workers.push_back(uthTaskWorkerDesc{workerContexts != nullptr ? workerContexts[i] : nullptr, false});

    uthTaskManagerDesc desc;
    desc.workerCount = config.workerCount;
    // The list is never empty, since the worker count is at least 2.
    desc.workers = &workers[0];
    desc.attachedCount = 1;
    desc.attachedThreads = &mainThread;
    desc.activeCount = config.activeCount;
    // desc points to mainThread and workers, which live only until this function returns.
    manager->initialize(desc);
    return config;
}

// The count is passed on as given; the range of 3 to 16 is applied only by
// amaComputeTaskManagerConfig().
bool amaSetActiveWorkerCount(uint32_t count)
{
    uthTaskManager* manager = uthTaskManager::s_get();
    if (manager == nullptr)
        return false;
    manager->setActiveWorkerCount(count);
    return true;
}

} // namespace Tarvel
