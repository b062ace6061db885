// gumGuiManager.cpp
#include "engine/gui/gumGuiManager.h"

#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreDynamicGeometryTasks.h"

#include <mutex>

namespace Tarvel
{
namespace
{
// A step of the GUI's frame tasks whose work is still to come: the order of
// the frame graph already holds.
class gumFrameStepTask : public uthTask
{
public:
    gumFrameStepTask(const char* name, uint32_t colour, const char* label, int32_t priority, int32_t affinity)
        : uthTask(name, colour, label)
    {
        setPriority(priority);
        setAffinity(affinity);
    }
    void doWork(uthTaskWorker*) override {}
};

// The GUI's geometry spawner: the dynamic-geometry tasks on the GUI's own
// lists, cut under the GUI's lock.
std::mutex s_guiGeometryLock;

class gumGuiGeometryTaskSpawner : public dreDynamicGeometryTaskSpawner
{
public:
    gumGuiGeometryTaskSpawner()
        : dreDynamicGeometryTaskSpawner("gumGuiGeometryTaskSpawner", nullptr, nullptr, PSSG::PCamera())
    {
        setPriority(c_dreSpawnerPriority);
    }
    // The GUI keeps no render list of its own yet: the barrier and the
    // ordering still hold.
    void doWork(uthTaskWorker* worker) override { startTaskLocked(worker, s_guiGeometryLock, nullptr, 0); }
};
} // namespace

uthTask* gumGuiManager::buildRenderTasks(uthTask* after, uthTask* before)
{
    // The GUI's update reaches main-thread singletons: the main thread only.
    uthTask* process = new gumFrameStepTask("gumProcessGuiTask", 0xC0C0C0C0u, "Process Gui Task", UTH_PRIORITY_DEFAULT,
                                            UTH_AFFINITY_ATTACHED);
    uthTask* geometry = new gumGuiGeometryTaskSpawner();
    uthTask* spawner = new gumFrameStepTask("gumGuiCommandListTaskSpawner", 0xFF1CF7u, "Spawn Gui Command List Tasks",
                                            c_dreSpawnerPriority, UTH_AFFINITY_ANY);
    if (after != nullptr)
        uthTask::addDependency(process, after);
    if (before != nullptr)
        uthTask::addDependency(before, process);
    uthTask::addDependency(geometry, process);
    uthTask::addDependency(spawner, geometry);
    return spawner;
}

} // namespace Tarvel
