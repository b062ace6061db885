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

// Every spawner's render-pass descriptions are the frame's targets of the
// render-target manager with the spawner's render scale; the lit ones hand
// the forward lights of each lit list kind to the light renderer before
// they spawn its draws.

// The G-buffer with its depth pre-passes (colour 0xB91415, statistics pass 0).
class TV_EXPORT dreGBufferCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreGBufferCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views, float renderScale,
                                     dreDeferredRenderer& renderer);
    void doWork(uthTaskWorker* worker) override;

private:
    dreDeferredRenderer& m_renderer;
};

// The depth and normal pre-pass of forward opaque objects.
class TV_EXPORT dreForwardOpaqueZPassCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreForwardOpaqueZPassCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views,
                                                float renderScale, dreDeferredRenderer& renderer);
    void doWork(uthTaskWorker* worker) override;

private:
    dreDeferredRenderer& m_renderer;
};

// Forward lit opaque objects; nothing while the renderer's debug-view flag
// is set.
class TV_EXPORT dreForwardLitOpaqueCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreForwardLitOpaqueCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views,
                                              float renderScale, dreDeferredRenderer& renderer, float timeOfDay);
    void doWork(uthTaskWorker* worker) override;

private:
    dreDeferredRenderer& m_renderer;
    float m_timeOfDay; // hours
};

// Forward unlit opaque objects.
class TV_EXPORT dreForwardUnlitOpaqueCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreForwardUnlitOpaqueCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views,
                                                float renderScale, dreDeferredRenderer& renderer);
    void doWork(uthTaskWorker* worker) override;

private:
    dreDeferredRenderer& m_renderer;
};

// Refractive objects with the water occluders; nothing while the debug-view
// flag is set.
class TV_EXPORT dreRefractiveCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreRefractiveCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views, float renderScale,
                                        dreDeferredRenderer& renderer, float timeOfDay);
    void doWork(uthTaskWorker* worker) override;

private:
    dreDeferredRenderer& m_renderer;
    float m_timeOfDay;
};

// Forward lit alpha objects (cornea, eyelash, alpha, then their depth);
// nothing while the debug-view flag is set.
class TV_EXPORT dreForwardLitCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreForwardLitCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views, float renderScale,
                                        dreDeferredRenderer& renderer, float timeOfDay);
    void doWork(uthTaskWorker* worker) override;

private:
    dreDeferredRenderer& m_renderer;
    float m_timeOfDay;
};

// Forward unlit alpha objects.
class TV_EXPORT dreForwardUnlitCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreForwardUnlitCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views, float renderScale,
                                          dreDeferredRenderer& renderer);
    void doWork(uthTaskWorker* worker) override;

private:
    dreDeferredRenderer& m_renderer;
};

// Alpha objects drawn after tone mapping, with an unjittered view set of
// its own made from view 9 of views.
class TV_EXPORT dreObjectAlphaLDRCommandListTaskSpawner : public dreCommandListTaskSpawner
{
public:
    dreObjectAlphaLDRCommandListTaskSpawner(const dreRenderList* renderLists, const dreViewSet* views,
                                            float renderScale, dreDeferredRenderer& renderer);
    void doWork(uthTaskWorker* worker) override;

private:
    dreDeferredRenderer& m_renderer;
    // m_views points here.
    dreViewSet m_ownViews;
};

} // namespace Tarvel
