// drePostProcessTasks.cpp
#include "engine/display/displayrender/tasks/drePostProcessTasks.h"

#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/frame/dreFrameRenderStatistics.h"
#include "engine/display/displayrender/frame/drePostProcManager.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/frame/dreScreenshotHelper.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "platform/win32/plHandle.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGRenderTarget.h"

namespace Tarvel
{
namespace
{
// The device whose immediate context draws to the screen, or null.
PSSG::PDX11RenderDevice* screenDevice() { return PSSG::PDX11RenderDevice::s_device; }

} // namespace

// ---- dreSetupUberPostProcess -------------------------------------------------------------

dreSetupUberPostProcess::dreSetupUberPostProcess(drePostProcManager* postProcess, wgaLevel* level,
                                                 const float cameraPosition[4], dreRenderConstants* constants)
    : uthTask("dreSetupUberPostProcess", 0x68D4FF, "Setup UberPostProcess"), m_postProcess(postProcess),
      m_level(level), m_cameraPosition{cameraPosition[0], cameraPosition[1], cameraPosition[2], cameraPosition[3]},
      m_constants(constants)
{
    setPriority(c_dreRenderPriority);
    // Unlike the draw tasks below, this one works through the calling thread's own render context
    // and takes no context lock, so it is not tied to a class of thread.
    setAffinity(UTH_AFFINITY_ANY);
}

void dreSetupUberPostProcess::doWork(uthTaskWorker*)
{
    // Either pointer missing ends the task before anything is written, so the constants keep the
    // vectors they already held.
    if (m_postProcess == nullptr || m_level == nullptr)
        return;
    const wgaLevelProperties* properties = m_level->getLevelProperties();
    if (properties == nullptr)
        return;
    const PSSG::PVector4 position{m_cameraPosition[0], m_cameraPosition[1], m_cameraPosition[2], m_cameraPosition[3]};
    PSSG::PDX11RenderDevice* device = screenDevice();
    PSSG::PRenderContext* context = device != nullptr ? device->getThreadContext() : nullptr;
    // The gathering runs with or without a device; without one it is handed a null context.
    m_postProcess->gatherFrameSources(properties, position, m_level->getDatabase(), context);

    // Visualize-debug mode 1 shows the scene without fog.
    const bool fog = m_postProcess->m_fogEnabled && m_postProcess->getVisualizeDebug() != 1;
    // Zeroed first, so an element that computeFogVectors leaves alone reaches the constants as 0.
    float record[5][4] = {};
    m_postProcess->computeFogVectors(position, fog, record);
    // Tested only now because the sources gathered above belong to the manager, not to the
    // constants: with no constants just the copy is skipped.
    if (m_constants == nullptr)
        return;
    // c_fogVectorOrder is indexed by destination: vector 0 takes record 2, 1 takes 3, 2 takes 0, 3
    // takes 1, and 4 stays in place. This order is its own inverse, so reading it the wrong way
    // round would show no difference until the table changes. The four floats inside a vector keep
    // their order.
    for (uint32_t v = 0; v < 5; ++v)
        for (uint32_t i = 0; i < 4; ++i)
            m_constants->uberPostProcessVectors[v][i] = record[c_fogVectorOrder[v]][i];
}

// ---- dreRenderGuiTask ----------------------------------------------------------------------

dreRenderGuiTask::dreRenderGuiTask(dreRenderManager* manager, dreRenderTargetManager* targets, gumGuiManager* gui,
                                   float renderScale, bool sceneNotDrawn)
    : uthTask("dreRenderGuiTask", 0xFFFFFF, "Render Gui Task"), m_manager(manager), m_targets(targets), m_gui(gui),
      m_renderScale(renderScale), m_sceneNotDrawn(sceneNotDrawn)
{
    setPriority(c_dreRenderPriority);
    setAffinity(UTH_AFFINITY_WORKER);
}

void dreRenderGuiTask::doWork(uthTaskWorker*)
{
    PSSG::PDX11RenderDevice* device = screenDevice();
    if (device == nullptr)
        return;
    // A D3D11 immediate context must not be used by two threads at once. The lock lives to the end
    // of doWork, so the clear and the GUI draw happen as one unit and the early return below gives
    // it back too.
    PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
    PSSG::PDX11CommandList* context = device->getImmediateCommandList();
    if (context == nullptr)
        return;
    // Without a target manager this is null, which skips the clear but not the GUI draw.
    PSSG::PRenderTarget* previous = m_targets != nullptr ? m_targets->getPreviousSceneLDR() : nullptr;
    if (m_sceneNotDrawn && previous != nullptr)
    {
        // Without a 3-D image the post-process chain would compose whatever
        // a former frame left there.
        PSSG::PRenderTarget* colour[PSSG::PRenderTargets::c_colourCount] = {previous};
        // Only colour slot 0 is bound: the initialiser above leaves the other slots null, and the
        // depth target is null as well.
        context->setRenderTargets(nullptr, colour, PSSG::PDepthSelection());
        // Scale 1 covers the full target here; m_renderScale is only passed on to the GUI draw.
        context->setScaledViewport(previous, 1.0f);
        // The clear goes through the immediate list type. If the context is of another type the
        // cast gives null, the clear is left out and the GUI still draws.
        if (auto* immediate = dynamic_cast<PSSG::PDX11ImmediateCommandList*>(context))
        {
            static const float c_black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // Without a manager the colour falls back to black. Only the first three components
            // are read, since the alpha is set to 0 in either case.
            const float* clearColour = m_manager != nullptr ? m_manager->getClearColour() : c_black;
            immediate->setClearColor(clearColour[0], clearColour[1], clearColour[2], 0.0f);
            immediate->clear(3);
        }
    }
    if (m_gui != nullptr)
        m_gui->draw(context, m_targets, m_renderScale);
}

// ---- dreRenderTonemapHDRTask ---------------------------------------------------------------

dreRenderTonemapHDRTask::dreRenderTonemapHDRTask(drePostProcManager* postProcess, dreRenderTargetManager* targets,
                                                 const dreViewSet& views, float renderScale)
    : uthTask("dreRenderTonemapHDRTask"), m_postProcess(postProcess), m_targets(targets), m_views(views),
      m_renderScale(renderScale)
{
    setPriority(c_dreRenderPriority);
    setAffinity(UTH_AFFINITY_WORKER);
}

void dreRenderTonemapHDRTask::doWork(uthTaskWorker*)
{
    PSSG::PDX11RenderDevice* device = screenDevice();
    if (device == nullptr || m_postProcess == nullptr)
        return;
    PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
    m_postProcess->tonemap(device->getImmediateCommandList(), m_views, m_renderScale, m_targets);
}

// ---- dreRenderAlphaLDRTask -----------------------------------------------------------------

dreRenderAlphaLDRTask::dreRenderAlphaLDRTask(dreCommandListSet* set, dreFrameRenderStatistics* statistics,
                                             dreRenderTargetManager* targets, float renderScale)
    : uthTask("dreRenderAlphaLDRTask"), m_set(set), m_statistics(statistics), m_targets(targets),
      m_renderScale(renderScale)
{
    setPriority(c_dreRenderPriority);
    setAffinity(UTH_AFFINITY_WORKER);
}

void dreRenderAlphaLDRTask::doWork(uthTaskWorker*)
{
    PSSG::PDX11RenderDevice* device = screenDevice();
    if (device == nullptr)
        return;
    PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
    PSSG::PDX11CommandList* context = device->getImmediateCommandList();
    if (context == nullptr)
        return;
    // Without a target manager the bindings already on the context stay, and the set is executed
    // all the same.
    if (m_targets != nullptr)
    {
        PSSG::PRenderTarget* current = m_targets->getCurrentSceneLDR();
        PSSG::PRenderTarget* colour[PSSG::PRenderTargets::c_colourCount] = {current};
        context->setRenderTargets(m_targets->m_lightedSceneDepth, colour, PSSG::PDepthSelection());
        context->setScaledViewport(current, m_renderScale);
    }
    // The counters belong to the context, which other tasks share. Clearing them right before the
    // execution makes getStatistics below return this pass alone; without it, earlier draws on the
    // context would be added to the alpha LDR pass.
    context->clearStatistics();
    if (m_set != nullptr)
        m_set->execute(context);
    if (m_statistics != nullptr)
        m_statistics->add(dreFrameRenderStatistics::PASS_ALPHA_LDR, context->getStatistics());
}

// ---- drePostProcessTask --------------------------------------------------------------------

drePostProcessTask::drePostProcessTask(drePostProcManager* postProcess, dreRenderManager* manager,
                                       dreRenderTargetManager* targets, gumGuiManager* gui, const dreViewSet* views,
                                       float renderScale, bool draw3D)
    : uthTask("drePostProcessTask"), m_postProcess(postProcess), m_manager(manager), m_targets(targets), m_gui(gui),
      m_views(views), m_renderScale(renderScale), m_draw3D(draw3D),
      m_frameTime(postProcess != nullptr ? postProcess->getUpdateTime() : 0.0)
{
    setPriority(c_dreRenderPriority);
    setAffinity(UTH_AFFINITY_WORKER);
    // Built on the main thread with the frame, with or without a scene: the
    // fades this frame draws are the ones of now.
    if (postProcess != nullptr)
        postProcess->latchFrameFades();
}

void drePostProcessTask::doWork(uthTaskWorker*)
{
    PSSG::PDX11RenderDevice* device = screenDevice();
    if (device == nullptr)
        return;
    PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
    // Shared empty fallback, built once on first use, so the code below can hold a reference
    // without testing the pointer again.
    static const dreViewSet s_noViews;
    const dreViewSet& views = m_views != nullptr ? *m_views : s_noViews;

    // The capture reads the image before the chain composes it with the GUI.
    dreScreenshotHelper* helper = m_manager != nullptr ? m_manager->getScreenshotHelper() : nullptr;
    if (helper != nullptr && helper->isBusy())
    {
        PSSG::PRenderTarget* current = m_targets != nullptr ? m_targets->getCurrentSceneLDR() : nullptr;
        // Camera 9 is the frame's camera without the anti-aliasing jitter. The target may be null
        // here when there is no target manager.
        helper->step(device, current, views.m_cameras[9]);
        // m_manager needs no test: helper is non-null only if it came from the manager.
        const Platform::plHandle event = m_manager->getCaptureEvent();
        // This block is entered only while the helper is busy, so an idle helper here means that
        // this very step finished the capture. The event is therefore signalled once per capture,
        // not on each later frame.
        if (!helper->isBusy() && event != nullptr)
            Platform::plSetEvent(event);
    }

    // Tested after the capture, so a pending screenshot advances even when there is no
    // post-process manager.
    if (m_postProcess == nullptr)
        return;
    const bool gui = m_gui != nullptr && m_gui->isRenderingGui();
    const float brightness = m_manager != nullptr ? m_manager->getBrightness() : 1.0f;
    // Hands back the time read in the constructor. The manager may have been updated for a later
    // frame by the time this task runs, and the chain has to use the time of the frame it was
    // built for.
    m_postProcess->setFrameTime(m_frameTime);
    m_postProcess->renderPostProcessChain(device->getImmediateCommandList(), m_targets, views, m_renderScale, m_draw3D,
                                          brightness, device->isHdrOutput(), gui);
}

// ---- dreRenderDebugDraw2DTask ---------------------------------------------------------------

dreRenderDebugDraw2DTask::dreRenderDebugDraw2DTask() : uthTask("dreRenderDebugDraw2DTask")
{
    setPriority(c_dreRenderPriority);
    setAffinity(UTH_AFFINITY_WORKER);
}

void dreRenderDebugDraw2DTask::doWork(uthTaskWorker*)
{
    // The lock is the whole body of the if: its constructor waits until the current holder lets
    // go, and its destructor releases it at once. Without a device nothing is locked.
    if (PSSG::PDX11RenderDevice* device = screenDevice())
        PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
}

// ---- drePresentTask ------------------------------------------------------------------------

namespace
{
// In exclusive full screen only the thread that owns the swap chain's window
// may present; in a window any worker may.
int32_t presentAffinity()
{
    PSSG::PRenderInterface* device = PSSG::PRenderInterface::s_renderInterface;
    // With no interface there is nothing to present, and doWork returns early as well, so the
    // choice of thread does not matter.
    if (device == nullptr)
        return UTH_AFFINITY_WORKER;
    PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
    return device->isFullScreen() ? UTH_AFFINITY_ATTACHED : UTH_AFFINITY_WORKER;
}
} // namespace

drePresentTask::drePresentTask() : uthTask("drePresentTask")
{
    setPriority(c_dreRenderPriority);
    // Evaluated once, while the task is being built. A change between window and full screen after
    // that does not move this task; the next one built picks it up.
    setAffinity(presentAffinity());
}

void drePresentTask::doWork(uthTaskWorker*)
{
    PSSG::PRenderInterface* device = PSSG::PRenderInterface::s_renderInterface;
    if (device == nullptr)
        return;
    // Held across finishFrame, so a task that takes the same lock cannot draw in the middle of the
    // present.
    PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
    device->finishFrame();
}

} // namespace Tarvel
