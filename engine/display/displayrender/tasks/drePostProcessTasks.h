// drePostProcessTasks.h
// The tasks that turn the lit HDR image into the final picture: the
// uber post-process set-up early in the 3-D part, then the GUI, tone
// mapping, alpha objects after tone mapping, the post-process chain with
// the screenshot capture, a 2-D debug point and the present. They run on
// the workers that do not own the screen's context (present: see below)
// and take the render-context lock for their work.
#pragma once

#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"

namespace Tarvel
{
class dreCommandListSet;
struct dreRenderConstants;
struct dreFrameRenderStatistics;
class drePostProcManager;
class dreRenderManager;
class dreRenderTargetManager;
class gumGuiManager;
class wgaLevel;

class TV_EXPORT dreSetupUberPostProcess : public uthTask
{
public:
    dreSetupUberPostProcess(drePostProcManager* postProcess, wgaLevel* level, const float cameraPosition[4],
                            dreRenderConstants* constants);
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreRenderGuiTask : public uthTask
{
public:
    dreRenderGuiTask(dreRenderManager* manager, dreRenderTargetManager* targets, gumGuiManager* gui, float renderScale,
                     bool sceneNotDrawn);
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreRenderTonemapHDRTask : public uthTask
{
public:
    dreRenderTonemapHDRTask(drePostProcManager* postProcess, dreRenderTargetManager* targets, const dreViewSet& views,
                            float renderScale);
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreRenderAlphaLDRTask : public uthTask
{
public:
    dreRenderAlphaLDRTask(dreCommandListSet* set, dreFrameRenderStatistics* statistics, dreRenderTargetManager* targets,
                          float renderScale);
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT drePostProcessTask : public uthTask
{
public:
    drePostProcessTask(drePostProcManager* postProcess, dreRenderManager* manager, dreRenderTargetManager* targets,
                       gumGuiManager* gui, const dreViewSet* views, float renderScale, bool draw3D);
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreRenderDebugDraw2DTask : public uthTask
{
public:
    dreRenderDebugDraw2DTask();
    void doWork(uthTaskWorker* worker) override;
};

// Affinity 1 (the main thread) while the device is in full-screen mode,
// read when the task is made; 2 in a window.
class TV_EXPORT drePresentTask : public uthTask
{
public:
    drePresentTask();
    void doWork(uthTaskWorker* worker) override;
};

} // namespace Tarvel
