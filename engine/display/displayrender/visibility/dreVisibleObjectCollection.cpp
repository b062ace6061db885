// dreVisibleObjectCollection.cpp
// The frame's visibility tasks of the occlusion-culling object.
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"

namespace Tarvel
{
namespace
{
uthTask* makeCollectTask(const char* name, uthTask* start, uthTask* finish)
{
    uthTask* task = new dreEmptyTask(name, c_dreRenderPriority);
    if (start != nullptr)
        start->addSuccessor(task);
    if (finish != nullptr)
        task->addSuccessor(finish);
    return task;
}
} // namespace

uthTask* dreOcclusionCulling::addZoneAndOcclusionTasks(uthTask*, uthTask* hlodBarrier, uthTask* zonesFinished,
                                                       dreDeferredRenderer*, PSSG::PRenderContext*,
                                                       CommonCore::tvVector<dreRenderObjectCollection*>&,
                                                       CommonCore::tvVector<dreDebugVisibilityPath>*, PSSG::PDatabase*,
                                                       wgaOcclusionManager*, const PSSG::PCamera&, bool, bool, bool,
                                                       bool)
{
    if (hlodBarrier != nullptr && zonesFinished != nullptr)
        hlodBarrier->addSuccessor(zonesFinished);
    return hlodBarrier;
}

void dreOcclusionCulling::addCollectVisibleObjectsTasks(uthTask* startAfter, uthTask* finishBefore, dreRenderList&,
                                                        CommonCore::tvVector<dreRenderObjectCollection*>&,
                                                        const dreRenderNodeCollection*, uint32_t, const PSSG::PCamera&,
                                                        uint64_t)
{
    (void)makeCollectTask("dreCollectVisibleObjectsTaskSpawner", startAfter, finishBefore);
}

uthTask* dreOcclusionCulling::addCollectVisibleLightsTask(uthTask* start, uthTask* finish,
                                                          CommonCore::tvVector<PSSG::PLightNode*>&,
                                                          const CommonCore::tvVector<PSSG::PLightNode*>&,
                                                          const CommonCore::tvVector<dreRenderObjectCollection*>&,
                                                          const PSSG::PCamera&, uint64_t, bool, bool, const float*,
                                                          uint32_t, float, float)
{
    uthTask* task = makeCollectTask("dreCollectVisibleLightsTask", start, finish);
    task->setPriority(c_dreSpawnerPriority);
    return task;
}

uthTask* dreOcclusionCulling::addCollectVisibleCubemapsTask(uthTask* start, CommonCore::tvVector<PSSG::PNode*>&,
                                                            const CommonCore::tvVector<dreRenderObjectCollection*>&,
                                                            const PSSG::PCamera&)
{
    return makeCollectTask("dreCollectVisibleCubemapsTask", start, nullptr);
}

uthTask*
dreOcclusionCulling::addCollectVisibleLightProbeVolumesTask(uthTask* start, CommonCore::tvVector<PSSG::PNode*>&,
                                                            const CommonCore::tvVector<dreRenderObjectCollection*>&,
                                                            const PSSG::PCamera&)
{
    return makeCollectTask("dreCollectVisibleLightProbeVolumesTask", start, nullptr);
}

} // namespace Tarvel
