// dreSceneCommandListSpawners.cpp
#include "engine/display/displayrender/tasks/dreSceneCommandListSpawners.h"

#include "engine/display/displayrender/frame/dreDeferredRenderer.h"

namespace Tarvel
{
dreGBufferCommandListTaskSpawner::dreGBufferCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                   const dreViewSet* views, float renderScale,
                                                                   dreDeferredRenderer&)
    : dreCommandListTaskSpawner("dreGBufferCommandListTaskSpawner", renderLists, views, renderScale)
{
}
void dreGBufferCommandListTaskSpawner::doWork(uthTaskWorker*) {}

dreForwardOpaqueZPassCommandListTaskSpawner::dreForwardOpaqueZPassCommandListTaskSpawner(
    const dreRenderList* renderLists, const dreViewSet* views, float renderScale, dreDeferredRenderer&)
    : dreCommandListTaskSpawner("dreForwardOpaqueZPassCommandListTaskSpawner", renderLists, views, renderScale)
{
}
void dreForwardOpaqueZPassCommandListTaskSpawner::doWork(uthTaskWorker*) {}

dreForwardLitOpaqueCommandListTaskSpawner::dreForwardLitOpaqueCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                                     const dreViewSet* views,
                                                                                     float renderScale,
                                                                                     dreDeferredRenderer&, float)
    : dreCommandListTaskSpawner("dreForwardLitOpaqueCommandListTaskSpawner", renderLists, views, renderScale)
{
}
void dreForwardLitOpaqueCommandListTaskSpawner::doWork(uthTaskWorker*) {}

dreForwardUnlitOpaqueCommandListTaskSpawner::dreForwardUnlitOpaqueCommandListTaskSpawner(
    const dreRenderList* renderLists, const dreViewSet* views, float renderScale, dreDeferredRenderer&)
    : dreCommandListTaskSpawner("dreForwardUnlitOpaqueCommandListTaskSpawner", renderLists, views, renderScale)
{
}
void dreForwardUnlitOpaqueCommandListTaskSpawner::doWork(uthTaskWorker*) {}

dreRefractiveCommandListTaskSpawner::dreRefractiveCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                         const dreViewSet* views, float renderScale,
                                                                         dreDeferredRenderer&, float)
    : dreCommandListTaskSpawner("dreRefractiveCommandListTaskSpawner", renderLists, views, renderScale)
{
}
void dreRefractiveCommandListTaskSpawner::doWork(uthTaskWorker*) {}

dreForwardLitCommandListTaskSpawner::dreForwardLitCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                         const dreViewSet* views, float renderScale,
                                                                         dreDeferredRenderer&, float)
    : dreCommandListTaskSpawner("dreForwardLitCommandListTaskSpawner", renderLists, views, renderScale)
{
}
void dreForwardLitCommandListTaskSpawner::doWork(uthTaskWorker*) {}

dreForwardUnlitCommandListTaskSpawner::dreForwardUnlitCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                             const dreViewSet* views, float renderScale,
                                                                             dreDeferredRenderer&)
    : dreCommandListTaskSpawner("dreForwardUnlitCommandListTaskSpawner", renderLists, views, renderScale)
{
}
void dreForwardUnlitCommandListTaskSpawner::doWork(uthTaskWorker*) {}

dreObjectAlphaLDRCommandListTaskSpawner::dreObjectAlphaLDRCommandListTaskSpawner(const dreRenderList* renderLists,
                                                                                 const dreViewSet* views,
                                                                                 float renderScale,
                                                                                 dreDeferredRenderer&)
    : dreCommandListTaskSpawner("dreObjectAlphaLDRCommandListTaskSpawner", renderLists, views, renderScale)
{
}
void dreObjectAlphaLDRCommandListTaskSpawner::doWork(uthTaskWorker*) {}

} // namespace Tarvel
