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
    // On the worker's render context: nothing without the level's
    // properties; else the frame's post-process sources, then the fog
    // record into the constants' uber post-process vectors.
    void doWork(uthTaskWorker* worker) override;

    // The constants' vectors take the fog record's vectors in this order.
    static constexpr uint32_t c_fogVectorOrder[5] = {2, 3, 0, 1, 4};

private:
    drePostProcManager* m_postProcess;
    wgaLevel* m_level;
    float m_cameraPosition[4];
    dreRenderConstants* m_constants;
};

class TV_EXPORT dreRenderGuiTask : public uthTask
{
public:
    dreRenderGuiTask(dreRenderManager* manager, dreRenderTargetManager* targets, gumGuiManager* gui, float renderScale,
                     bool sceneNotDrawn);
    // Under the render-context lock: without a 3-D scene this frame the
    // previous LDR scene target is cleared first (the manager's clear
    // colour, alpha 0), then the GUI draws.
    void doWork(uthTaskWorker* worker) override;

private:
    dreRenderManager* m_manager;
    dreRenderTargetManager* m_targets;
    gumGuiManager* m_gui;
    float m_renderScale;
    bool m_sceneNotDrawn;
};

class TV_EXPORT dreRenderTonemapHDRTask : public uthTask
{
public:
    dreRenderTonemapHDRTask(drePostProcManager* postProcess, dreRenderTargetManager* targets, const dreViewSet& views,
                            float renderScale);
    // Under the render-context lock.
    void doWork(uthTaskWorker* worker) override;

private:
    drePostProcManager* m_postProcess;
    dreRenderTargetManager* m_targets;
    // Copied when the task is made: the next frame's building changes the
    // renderer's.
    dreViewSet m_views;
    float m_renderScale;
};

class TV_EXPORT dreRenderAlphaLDRTask : public uthTask
{
public:
    dreRenderAlphaLDRTask(dreCommandListSet* set, dreFrameRenderStatistics* statistics, dreRenderTargetManager* targets,
                          float renderScale);
    // Under the render-context lock: binds "lighted_scene_depth" with the
    // current LDR scene target at the scaled viewport, executes the set and
    // adds its draws to the alpha LDR pass of the statistics (when given).
    void doWork(uthTaskWorker* worker) override;

private:
    dreCommandListSet* m_set;
    dreFrameRenderStatistics* m_statistics;
    dreRenderTargetManager* m_targets;
    float m_renderScale;
};

class TV_EXPORT drePostProcessTask : public uthTask
{
public:
    drePostProcessTask(drePostProcManager* postProcess, dreRenderManager* manager, dreRenderTargetManager* targets,
                       gumGuiManager* gui, const dreViewSet* views, float renderScale, bool draw3D);
    // Under the render-context lock: a capture in progress takes its step
    // from the current LDR scene target first (the capture event is
    // signalled once the helper is idle again), then the post-process
    // chain runs.
    void doWork(uthTaskWorker* worker) override;

private:
    drePostProcManager* m_postProcess;
    dreRenderManager* m_manager;
    dreRenderTargetManager* m_targets;
    gumGuiManager* m_gui;
    // The renderer's; stable while the frame's post-process part runs.
    const dreViewSet* m_views;
    float m_renderScale;
    bool m_draw3D;
    double m_frameTime; // the post-process manager's update time of the frame
};

class TV_EXPORT dreRenderDebugDraw2DTask : public uthTask
{
public:
    dreRenderDebugDraw2DTask();
    // Takes the render-context lock and gives it back: the point between
    // post-processing and text, drawing nothing.
    void doWork(uthTaskWorker* worker) override;
};

// Affinity 1 (the main thread) while the device is in full-screen mode,
// read under the render-context lock when the task is made; 2 in a window.
class TV_EXPORT drePresentTask : public uthTask
{
public:
    drePresentTask();
    // Under the render-context lock: the render interface finishes the
    // frame and presents the swap chain.
    void doWork(uthTaskWorker* worker) override;
};

} // namespace Tarvel
