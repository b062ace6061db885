// dreSceneCommandListSpawners.h
// The spawners that record the frame's mesh passes: each describes the
// render pass of every group of its lists and spawns one chunk task per
// chunk of the selected render lists into the group's command-list set of
// the deferred renderer. The frame graph creates them and sets up their
// completion tasks; the render tasks later execute the sets in a fixed
// order. Any worker.
#pragma once

#include "engine/display/displayrender/draw/dreCommandListTask.h"

namespace Tarvel
{
class dreDeferredRenderer;

// The G-buffer with its depth pre-passes (colour 0xB91415, statistics pass 0).
class TV_EXPORT dreGBufferCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreGBufferCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views, float renderScale,
                                     dreDeferredRenderer& renderer);
    void doWork(uthTaskWorker* worker) override;
};

// The depth and normal pre-pass of forward opaque objects.
class TV_EXPORT dreForwardOpaqueZPassCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreForwardOpaqueZPassCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views,
                                                float renderScale, dreDeferredRenderer& renderer);
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreForwardLitOpaqueCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreForwardLitOpaqueCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views,
                                              float renderScale, dreDeferredRenderer& renderer, float timeOfDay);
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreForwardUnlitOpaqueCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreForwardUnlitOpaqueCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views,
                                                float renderScale, dreDeferredRenderer& renderer);
    void doWork(uthTaskWorker* worker) override;
};

// Refractive objects with the water occluders.
class TV_EXPORT dreRefractiveCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreRefractiveCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views, float renderScale,
                                        dreDeferredRenderer& renderer, float timeOfDay);
    void doWork(uthTaskWorker* worker) override;
};

// Forward lit alpha objects.
class TV_EXPORT dreForwardLitCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreForwardLitCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views, float renderScale,
                                        dreDeferredRenderer& renderer, float timeOfDay);
    void doWork(uthTaskWorker* worker) override;
};

// Forward unlit alpha objects.
class TV_EXPORT dreForwardUnlitCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreForwardUnlitCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views, float renderScale,
                                          dreDeferredRenderer& renderer);
    void doWork(uthTaskWorker* worker) override;
};

// Alpha objects drawn after tone mapping, with an unjittered view set of
// its own made from view 9 of views.
class TV_EXPORT dreObjectAlphaLDRCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreObjectAlphaLDRCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views,
                                            float renderScale, dreDeferredRenderer& renderer);
    void doWork(uthTaskWorker* worker) override;
};

} // namespace Tarvel
