// PSSGInitialise.h
// The scene graph's one process-wide start and stop. initialize readies
// everything databases need before the first one is made (element types and
// their pools, the built-in named descriptors, the database and link
// machinery, the utility modules, the timer and the worker-pool settings);
// terminate takes it down again in a fixed order. Both run on the main
// thread while no database loads and no other scene-graph thread runs, and
// both may be repeated: a second initialize answers 0, a terminate while not
// initialised does nothing, and a terminate may be followed by a new start.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PPagedStackAllocator;

// What the operating system tells of the machine, queried once by
// initialize and kept for the whole process.
struct PSystemInfo
{
    uint32_t m_pageSize;
    uint32_t m_allocationGranularity;
    uint32_t m_processorCount; // logical processors, at least 1
};

// The start and stop of the modifier-network machinery. The networks'
// instances (work memory, pool jobs) and the built-in networks of the
// internal database hang off the scene graph's start and stop through these
// entries; an entry left null is skipped. Set before initialize.
struct PModifierNetworkLifecycle
{
    PResult (*m_initialiseWorkMemory)();
    void (*m_terminateWorkMemory)();
    // Destroys the job list of the pool runs and routes processing back to
    // inline runs; the striped worker pool itself is destroyed by terminate.
    void (*m_terminateJobs)();
    // Builds the built-in networks in the internal database: 0 or the
    // failure, which initialize reports and answers.
    PResult (*m_createBuiltInNetworks)();
    // Forgets the built-in networks (they are objects of the internal
    // database, which terminate unloads).
    void (*m_clearBuiltInNetworks)();
};
TV_EXPORT void setModifierNetworkLifecycle(const PModifierNetworkLifecycle& lifecycle);

// 0 on success or when already initialised; otherwise the code of the first
// failing step (13 out of memory, 9 or 14 for a lock, a module's own code),
// with the flag left clear and what was made kept for a later attempt. A
// failure is also described through PError.
TV_EXPORT PResult initialize();
// Takes the scene graph down when it is initialised; nothing otherwise.
TV_EXPORT void terminate();
TV_EXPORT bool isInitialized();

// Worker count of the scene graph's thread pools (0: no pools, the calling
// thread runs every job). Set by the application frame before the pools are
// first used.
TV_EXPORT void setThreadPoolWorkerCount(int32_t count);
// Set while the scene graph runs inside the editor.
TV_EXPORT void setEditorMode(bool editor);
TV_EXPORT bool getEditorMode();

// The record queried by the last initialize (zeros before the first).
TV_EXPORT const PSystemInfo& getSystemInfo();
// The per-frame scratch allocator, reset by the application every frame;
// null while the scene graph is not initialised.
TV_EXPORT PPagedStackAllocator* getFrameScratchAllocator();

// Block size of the per-frame scratch allocator.
constexpr size_t c_frameScratchBlockSize = 131072;
// Worker-pool settings in effect once initialised: queued-job capacity,
// scratch bytes per worker, worker stack bytes.
constexpr uint32_t c_threadPoolJobCapacity = 2048;
constexpr uint32_t c_threadPoolScratchSize = 262144;
constexpr uint32_t c_threadPoolStackSize = 102400;
} // namespace PSSG
