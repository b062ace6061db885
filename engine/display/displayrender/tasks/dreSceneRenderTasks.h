// dreSceneRenderTasks.h
// The render tasks of the frame's 3-D part: on the screen's render context
// they bind the frame's targets, execute the command-list sets the
// spawners recorded, in a fixed order, and run the full-screen passes in
// between. Each copies what it draws with when it is made, so that the
// next frame's graph building cannot change it.
#pragma once

#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"

namespace PSSG
{
class PLightNode;
class PRenderContext;
} // namespace PSSG

namespace Tarvel
{
class dreDeferredRenderer;
class dreOcclusionCulling;
class drePostProcManager;
class dreRenderList;
class wgaOcclusionManager;

// The base: doWork calls render only on worker 0, the worker that owns the
// screen's render context (the device's immediate list), with that context
// under the render-context lock, and only while the render-target manager
// exists; elsewhere the task does nothing. Affinity 1, priority 3. The
// bodies read the frame's targets from the render-target manager.
class TV_EXPORT dreRenderTask : public uthTask
{
public:
    dreRenderTask(const char* name, uint32_t colour, const char* label);
    void doWork(uthTaskWorker* worker) override;
    // From doWork only: context is the device's immediate list.
    virtual void render(uthTaskWorker* worker, PSSG::PRenderContext* context) = 0;
};

// The depth pre-passes, the G-buffer, the camera motion and depth chain,
// the occlusion read-back copy, the dynamic and decal passes and the debug
// materials.
class TV_EXPORT dreRenderGBufferTask : public dreRenderTask
{
public:
    dreRenderGBufferTask(const dreViewSet& views, const dreRenderList* renderLists, float renderScale,
                         drePostProcManager* postProcess, dreDeferredRenderer& renderer);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

private:
    // Step 8: the copy of the depth chain's smallest level that the next
    // frames' occlusion culling reads, with the culling camera.
    void startOcclusionCopy(PSSG::PRenderContext* context);

    dreViewSet m_views;
    const dreRenderList* m_renderLists;
    float m_renderScale;
    drePostProcManager* m_postProcess;
    dreDeferredRenderer& m_renderer;
};

class TV_EXPORT dreRenderDeferredSSAOTask : public dreRenderTask
{
public:
    dreRenderDeferredSSAOTask(const dreViewSet& views, float renderScale, drePostProcManager* postProcess);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

private:
    dreViewSet m_views;
    float m_renderScale;
    drePostProcManager* m_postProcess;
};

// The lighting of the G-buffer into "lighted_hdr"; with
// "SHADOW\ForceAllShadows" on, each light of the forced-shadow list again
// with its own shadow maps.
class TV_EXPORT dreRenderDeferredLightsTask : public dreRenderTask
{
public:
    dreRenderDeferredLightsTask(const dreViewSet& views, const dreRenderList* renderLists, float renderScale,
                                float timeOfDay, const CommonCore::tvVector<PSSG::PLightNode*>& forcedShadowLights,
                                wgaOcclusionManager* occlusion, dreOcclusionCulling* culling, bool renderTransient,
                                bool cullingOn, const uint32_t* debugDisplayFlags, drePostProcManager* postProcess,
                                dreDeferredRenderer& renderer);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

private:
    // One light of the forced-shadow list: its shadow maps and its lighting
    // drawn through a task graph of its own, which this thread works on.
    void renderForcedShadowLight(PSSG::PRenderContext* context, PSSG::PLightNode* light);

    dreViewSet m_views;
    const dreRenderList* m_renderLists;
    float m_renderScale;
    float m_timeOfDay;
    // The renderer's list: the frame's shadow-light selection fills it
    // after this task is made.
    const CommonCore::tvVector<PSSG::PLightNode*>* m_forcedShadowLights;
    wgaOcclusionManager* m_occlusion;
    dreOcclusionCulling* m_culling;
    bool m_renderTransient;
    bool m_cullingOn;
    const uint32_t* m_debugDisplayFlags;
    drePostProcManager* m_postProcess;
    dreDeferredRenderer& m_renderer;
};

// Forward lit and unlit opaque objects, the sky, list kind 17 and the fog.
class TV_EXPORT dreRenderForwardOpaqueTask : public dreRenderTask
{
public:
    dreRenderForwardOpaqueTask(const dreViewSet& views, const dreRenderList* renderLists, float renderScale,
                               bool fogPass, drePostProcManager* postProcess, dreDeferredRenderer& renderer);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

private:
    dreViewSet m_views;
    const dreRenderList* m_renderLists;
    float m_renderScale;
    bool m_fogPass;
    drePostProcManager* m_postProcess;
    dreDeferredRenderer& m_renderer;
};

// The refraction source ("refraction", "refractionDepth") from the lit
// image, then the water occluders and refractive objects (not while the
// renderer's debug-view flag is set).
class TV_EXPORT dreRenderRefractiveTask : public dreRenderTask
{
public:
    dreRenderRefractiveTask(const dreViewSet& views, float renderScale, dreDeferredRenderer& renderer);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

private:
    dreViewSet m_views;
    float m_renderScale;
    dreDeferredRenderer& m_renderer;
};

// Forward lit and unlit alpha objects, then their depth and normals.
class TV_EXPORT dreRenderForwardAlphaTask : public dreRenderTask
{
public:
    dreRenderForwardAlphaTask(float renderScale, dreDeferredRenderer& renderer);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;

private:
    float m_renderScale;
    dreDeferredRenderer& m_renderer;
};

} // namespace Tarvel
