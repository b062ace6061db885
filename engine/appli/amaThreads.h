// amaThreads.h
// The application's thread identities and its configuration of the task
// manager. The main thread id is recorded once, by the application object's
// constructor, before any other thread exists; singletons compare the calling
// thread with it. The render and audio thread ids equal it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/utilitythreading/uthTaskManager.h"

#include <cstdint>

TV_EXPORT extern uint32_t g_mainThreadID;
TV_EXPORT extern uint32_t g_renderThreadID;
TV_EXPORT extern uint32_t g_audioThreadID;

namespace Tarvel
{
// Fewest and most worker threads, and the range of the active count.
constexpr uint32_t AMA_MIN_WORKER_THREADS = 2;
constexpr uint32_t AMA_MAX_WORKER_THREADS = 16;
constexpr uint32_t AMA_MIN_ACTIVE_WORKERS = 3;
constexpr uint32_t AMA_MAX_ACTIVE_WORKERS = 16;

struct amaTaskManagerConfig
{
    // Logical processors - 1, clamped to 2..16.
    uint32_t workerCount;
    // Logical processors clamped to 3..16 (the attached main thread counts).
    uint32_t activeCount;
    // The application's own count of parallel jobs: max(active - 1, 1).
    uint32_t parallelJobCount;
};

// Records the calling thread as the main, render and audio thread.
TV_EXPORT void amaRecordMainThread();

// The configuration for a machine with that many logical processors (0,
// when the system cannot tell, gives the smallest one).
TV_EXPORT amaTaskManagerConfig amaComputeTaskManagerConfig(uint32_t logicalProcessors);

// Gives manager the main thread (g_mainThreadID, "main thread") as its one
// attached thread and starts the worker threads for logicalProcessors (0:
// ask the system). The contexts are the renderer's per-thread records and may
// be null; workerContexts, when given, holds one per worker thread. Once per
// manager. Returns the configuration used.
TV_EXPORT amaTaskManagerConfig amaInitializeTaskManager(uthTaskManager* manager, uint32_t logicalProcessors,
                                                        uthThreadContext* mainContext, uthThreadContext* secondContext,
                                                        void* userData, uthThreadContext* const* workerContexts);

// The setting callbacks: passes a new active worker count to the global
// manager when it exists. False when there is none.
TV_EXPORT bool amaSetActiveWorkerCount(uint32_t count);

} // namespace Tarvel
