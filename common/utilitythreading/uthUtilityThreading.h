// uthUtilityThreading.h
// The utility registration "uthUtilityThreading": started with the scene-graph
// core, it creates the library's empty global task manager; stopped with it,
// it stops the workers and destroys the manager. Inline on purpose: only the
// library that defines a registration object (the engine) gets one, so the
// other libraries that compile the common core need no scene graph for it.
#pragma once

#include "common/utilitythreading/uthTaskManager.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGUtilityRegistration.h"

#include <new>

namespace Tarvel
{
class uthUtilityThreading : public PSSG::PUtilityRegistration
{
public:
    static constexpr uint32_t c_priority = 255;

    uthUtilityThreading() : PSSG::PUtilityRegistration("uthUtilityThreading", c_priority) {}

    // Creates the empty global manager (nothing when one exists). Always 0.
    PSSG::PResult start() override
    {
        if (uthTaskManager::s_get() != nullptr)
            return PSSG::PE_RESULT_NO_ERROR;
        // Its watched counters sit on cache lines of their own.
        void* memory = PSSG::PMalloc(sizeof(uthTaskManager), alignof(uthTaskManager));
        uthTaskManager::s_set(new (memory) uthTaskManager());
        return PSSG::PE_RESULT_NO_ERROR;
    }

    // On the main thread: the workers end, queued tasks are finished or
    // dropped unrun, and the global pointer is cleared. Always 0.
    PSSG::PResult stop() override
    {
        uthTaskManager* manager = uthTaskManager::s_get();
        if (manager == nullptr)
            return PSSG::PE_RESULT_NO_ERROR;
        // Destroyed while still global: tasks that the shut-down runs may
        // create tasks of their own.
        manager->~uthTaskManager();
        uthTaskManager::s_set(nullptr);
        PSSG::PFree(manager);
        return PSSG::PE_RESULT_NO_ERROR;
    }
};

} // namespace Tarvel
