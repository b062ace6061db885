// amaThreads.h
// The application's thread identities and its configuration of the task
// manager. The main thread id is recorded by the application object's
// constructor, before any other thread exists; singletons compare the calling
// thread with it. The render and audio thread ids equal it.
// The asynchronous initialisation hands the main thread's role to its own
// thread and back while the main thread keeps asking whether it is the main
// thread: the id is therefore atomic, written with release and read with
// acquire, so that each side sees the hand-over whole.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/utilitythreading/uthTaskManager.h"

#include <atomic>
#include <cstdint>

// Same size and layout as the 32-bit id it stands for.
TV_EXPORT extern std::atomic<uint32_t> g_mainThreadID;
TV_EXPORT extern uint32_t g_renderThreadID;
TV_EXPORT extern uint32_t g_audioThreadID;
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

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
// Gives the calling thread the main thread's role alone (the start-up's
// hand-over); the render and audio ids stay.
TV_EXPORT void amaMakeCurrentThreadMain();
// Whether the calling thread holds the main thread's role now.
TV_EXPORT bool amaIsMainThread();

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
