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
// screen's render context; elsewhere the task does nothing.
class TV_EXPORT dreRenderTask : public uthTask
{
public:
    dreRenderTask(const char* name, uint32_t colour, const char* label);
    void doWork(uthTaskWorker* worker) override;
    virtual void render(uthTaskWorker* worker, PSSG::PRenderContext* context) = 0;
};

class TV_EXPORT dreRenderGBufferTask : public dreRenderTask
{
public:
    dreRenderGBufferTask(const dreViewSet& views, const dreRenderList* renderLists, float renderScale,
                         drePostProcManager* postProcess, dreDeferredRenderer& renderer);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;
};

class TV_EXPORT dreRenderDeferredSSAOTask : public dreRenderTask
{
public:
    dreRenderDeferredSSAOTask(const dreViewSet& views, float renderScale, drePostProcManager* postProcess);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;
};

class TV_EXPORT dreRenderDeferredLightsTask : public dreRenderTask
{
public:
    dreRenderDeferredLightsTask(const dreViewSet& views, const dreRenderList* renderLists, float renderScale,
                                float timeOfDay, const CommonCore::tvVector<PSSG::PLightNode*>& forcedShadowLights,
                                wgaOcclusionManager* occlusion, dreOcclusionCulling* culling, bool renderTransient,
                                bool cullingOn, const uint32_t* debugDisplayFlags, drePostProcManager* postProcess,
                                dreDeferredRenderer& renderer);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;
};

class TV_EXPORT dreRenderForwardOpaqueTask : public dreRenderTask
{
public:
    dreRenderForwardOpaqueTask(const dreViewSet& views, const dreRenderList* renderLists, float renderScale,
                               bool fogPass, drePostProcManager* postProcess, dreDeferredRenderer& renderer);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;
};

class TV_EXPORT dreRenderRefractiveTask : public dreRenderTask
{
public:
    dreRenderRefractiveTask(const dreViewSet& views, float renderScale, dreDeferredRenderer& renderer);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;
};

class TV_EXPORT dreRenderForwardAlphaTask : public dreRenderTask
{
public:
    dreRenderForwardAlphaTask(float renderScale, dreDeferredRenderer& renderer);
    void render(uthTaskWorker* worker, PSSG::PRenderContext* context) override;
};

} // namespace Tarvel
