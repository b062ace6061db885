// dreSceneRenderTasks.cpp
#include "engine/display/displayrender/tasks/dreSceneRenderTasks.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/drePostProcManager.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11RenderListDraw.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderTarget.h"

#include <initializer_list>

namespace Tarvel
{
namespace
{
using R = dreDeferredRenderer;

// Statistics passes the render tasks add to.
constexpr int32_t c_statsGBuffer = 0;
// Lit and unlit draws are counted apart, so the forward tasks clear the context's counters before
// one group and add them under that group's index after it.
constexpr int32_t c_statsForwardOpaqueLit = 2;
constexpr int32_t c_statsForwardOpaqueUnlit = 3;
constexpr int32_t c_statsForwardAlphaLit = 4;
constexpr int32_t c_statsForwardAlphaUnlit = 5;

// Clear flags of the screen's context.
constexpr uint32_t c_clearColour = 1;
// Shares no bit with c_clearColour, so neither clear asks for the other kind.
constexpr uint32_t c_clearDepthStencil = 6;

// The lit image is drawn over the scene's depth without writing it: the
// binding descriptor (-1, 0x1FFFF) marks the depth read-only.
constexpr PSSG::PDepthSelection c_readOnlyDepth{0xFFFFFFFFu, 0xFFFF, 1, 0};

// The list kind drawn directly by the forward opaque task, with its pass.
constexpr int32_t c_directKind = 17;
// Bit 13 alone, 0x2000. The cast comes before the shift so that the mask is built in 64 bits.
constexpr uint64_t c_directPassMask = uint64_t(1) << 13;
constexpr uint32_t c_allViews = 0xFFFF;

// The shadow slot a forced light takes: a cascaded light draws every split.
constexpr uint32_t c_cascadedSplitCount = 5;

// Gives null when the context is null or not the immediate one. dreRenderTask::doWork makes that
// test once, which is why the render methods dereference the result unchecked.
PSSG::PDX11ImmediateCommandList* screenOf(PSSG::PRenderContext* context)
{
    return dynamic_cast<PSSG::PDX11ImmediateCommandList*>(context);
}

// Binds depth (may be null) with the colour targets given, in slot order.
void bind(PSSG::PDX11CommandList& screen, PSSG::PRenderTarget* depth,
          std::initializer_list<PSSG::PRenderTarget*> colours, const PSSG::PDepthSelection& selection = {})
{
    // Starts with null in all slots, so a target left out of the list is passed as null rather
    // than carried over from an earlier bind.
    PSSG::PRenderTarget* slots[PSSG::PRenderTargets::c_colourCount] = {};
    uint32_t slot = 0;
    // Position in the list decides the slot: normal is slot 2 in {diffuse, material, normal} but
    // slot 0 in {normal}. A null entry still uses up its slot, and entries past the last slot are
    // dropped.
    for (PSSG::PRenderTarget* colour : colours)
        if (slot < PSSG::PRenderTargets::c_colourCount)
            slots[slot++] = colour;
    screen.setRenderTargets(depth, slots, selection);
}

void viewport(PSSG::PDX11CommandList& screen, const PSSG::PRenderTarget* target, float scale)
{
    // With a null target the viewport set before stays in force.
    if (target != nullptr)
        screen.setScaledViewport(target, scale);
}

void clearColour(PSSG::PDX11ImmediateCommandList& screen, float r, float g, float b, float a)
{
    // Takes no target of its own: the caller binds the one to be cleared first.
    screen.setClearColor(r, g, b, a);
    screen.clear(c_clearColour);
}

// Holds the render-context lock for the constructing thread until the end of the scope. Code that
// gives the lock up inside that scope has to take it back before the scope ends, as
// renderForcedShadowLight does.
class dreScreenLock
{
public:
    dreScreenLock() : m_lock(PSSG::PRenderInterface::s_renderInterface, PSSG::PSSGOS::getCurrentThreadID()) {}

private:
    PSSG::PRenderContextLock m_lock;
};

// Only plays back what was recorded. The spawner that fills the set, and its chunk tasks, must be
// done before the render task gets here.
void execute(dreDeferredRenderer& renderer, uint32_t set, PSSG::PRenderContext* context)
{
    renderer.getCommandListSet(set).execute(context);
}

// The spawner waits for start and hands its end to next; a command-list
// spawner's completion task becomes next when completion is set.
void placeBetween(uthTask* start, uthTask* spawner, uthTask* next, bool completion)
{
    // A missing spawner adds no links. The caller joins start to next by itself, so the graph
    // still runs through.
    if (spawner == nullptr)
        return;
    start->addSuccessor(spawner);
    // Must be set while start is still held, because the spawner may run as soon as start lets go.
    // A spawner of another type fails the cast and gets only the successor link below.
    if (completion)
        if (auto* commandLists = dynamic_cast<dreCommandListTaskSpawner*>(spawner))
            commandLists->m_completionTask = next;
    spawner->addSuccessor(next);
}
} // namespace

// ---- dreRenderTask ------------------------------------------------------------------------

dreRenderTask::dreRenderTask(const char* name, uint32_t colour, const char* label) : uthTask(name, colour, label)
{
    // Shared by all tasks derived from this class. The affinity alone is not relied on: doWork
    // checks the worker again.
    setPriority(c_dreRenderPriority);
    setAffinity(UTH_AFFINITY_ATTACHED);
}

// Does the checks and the locking once for the derived tasks, then calls their render. If a check
// fails it returns without drawing, and the task still counts as run, so its successors are not
// held up.
void dreRenderTask::doWork(uthTaskWorker* worker)
{
    // Only worker 0 owns the screen's context: anywhere else drawing would
    // race with it.
    if (worker == nullptr || worker->m_index != 0)
        return;
    PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device;
    // These tests are the precondition of render: the derived classes use the screen and the
    // target manager's instance without looking for null.
    if (device == nullptr || screenOf(device->getImmediateCommandList()) == nullptr ||
        dreRenderTargetManager::s_instance == nullptr)
        return;
    // Taken after the early returns and held until render comes back.
    dreScreenLock lock;
    render(worker, device->getImmediateCommandList());
}

// ---- dreRenderGBufferTask -------------------------------------------------------------------

dreRenderGBufferTask::dreRenderGBufferTask(const dreViewSet& views, const dreRenderList* renderLists, float renderScale,
                                           drePostProcManager* postProcess, dreDeferredRenderer& renderer)
    : dreRenderTask("dreRenderGBufferTask", 0xFF0000, "Render GBuffer Task"), m_views(views),
      m_renderLists(renderLists), m_renderScale(renderScale), m_postProcess(postProcess), m_renderer(renderer)
{
}

// Works in two halves. The first sets fill depth and G-buffer without the motion target; camera
// motion and the downscaled depth are then made from that state. The dynamic sets follow and write
// their own motion over the camera's. Moving a set across the middle changes what the occlusion
// copy contains.
void dreRenderGBufferTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    PSSG::PDX11ImmediateCommandList* screen = screenOf(context);
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    PSSG::PRenderTarget* depth = targets->m_depth;
    PSSG::PRenderTarget* diffuse = targets->m_gBuffer[0];
    PSSG::PRenderTarget* material = targets->m_gBuffer[1];
    PSSG::PRenderTarget* normal = targets->m_gBuffer[2];
    PSSG::PRenderTarget* motion = targets->m_gBuffer[3];
    const float scale = m_renderScale;

    // Reversed depth: the far plane clears to 0.
    screen->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    screen->setClearDepth(0.0f);
    screen->setClearStencil(0);
    bind(*screen, depth, {});
    viewport(*screen, depth, scale);
    screen->clear(c_clearDepthStencil);
    // The counters run from here to the add after the leaves and grass, so one entry covers both
    // halves. Terrain and decals are executed after that add and are not part of it.
    context->clearStatistics();

    // No colour target is bound: the two pre-pass sets lay down depth only, ahead of the G-buffer
    // set that draws over it.
    bind(*screen, depth, {});
    execute(m_renderer, R::CLS_TERRAIN_ZPASS, context);
    execute(m_renderer, R::CLS_ZPASS, context);
    bind(*screen, depth, {diffuse, material, normal});
    execute(m_renderer, R::CLS_GBUFFER, context);
    // Forward objects are shaded later, so at this point they leave only depth and a normal, which
    // now goes to slot 0 instead of slot 2.
    bind(*screen, depth, {normal});
    execute(m_renderer, R::CLS_FORWARD_ZPASS, context);
    context->setSampledDepth(depth);

    if (m_postProcess != nullptr)
    {
        // Runs before the dynamic sets, so the motion written here comes from the camera alone and
        // stays valid for pixels that no dynamic object covers later.
        m_postProcess->renderCameraMotion(context, m_views, scale);
        // Has to come before startOcclusionCopy, which reads the last target of the downscaled
        // chain. Objects of the dynamic sets are not yet in this depth.
        m_postProcess->downscaleDepth(context, scale);
    }
    startOcclusionCopy(context);

    // The post-process passes may have left other targets and a smaller viewport, so both are set
    // again.
    bind(*screen, depth, {});
    viewport(*screen, depth, scale);
    execute(m_renderer, R::CLS_ZPASS_DYNAMIC, context);
    bind(*screen, depth, {normal, motion});
    execute(m_renderer, R::CLS_FORWARD_ZPASS_DYNAMIC, context);
    // Motion joins as slot 3, behind the three targets of the first G-buffer set, whose slots stay
    // the same.
    bind(*screen, depth, {diffuse, material, normal, motion});
    execute(m_renderer, R::CLS_GBUFFER_DYNAMIC, context);
    execute(m_renderer, R::CLS_LEAVES_AND_GRASS, context);
    m_renderer.getFrameStatistics().add(c_statsGBuffer, *context);

    if (m_postProcess != nullptr && m_postProcess->m_backgroundVelocity)
    {
        bind(*screen, depth, {normal, motion});
        if (dreFullscreenPass* pass = m_renderer.getPass(R::FP_FILL_BACKGROUND_VELOCITY))
        {
            const PSSG::PViewRecord record = PSSG::makeViewRecord(m_views);
            pass->draw(&record);
        }
    }

    // Motion is left out again: terrain keeps the camera motion written earlier, its depth having
    // been laid down by the first set of this method. Decals come last so that they land on
    // finished surfaces, terrain included.
    bind(*screen, depth, {diffuse, material, normal});
    execute(m_renderer, R::CLS_TERRAIN, context);
    execute(m_renderer, R::CLS_DECAL, context);

    // "VIEWDEBUG\DebugMaterialsMode": 1 "Gray", 2 "White & Matt", 3 "Shiny".
    switch (m_renderer.getDebugMaterialsMode())
    {
    // Replaces only the diffuse colour, so normals and material still shape the lighting. No depth
    // is bound, since only colour is cleared.
    case 1:
        bind(*screen, nullptr, {diffuse});
        viewport(*screen, diffuse, scale);
        clearColour(*screen, 0.73f, 0.73f, 0.73f, 1.0f);
        break;
    case 2:
        bind(*screen, nullptr, {diffuse});
        viewport(*screen, diffuse, scale);
        clearColour(*screen, 1.0f, 1.0f, 1.0f, 1.0f);
        // The second clear needs a bind of its own: a clear with both targets bound would give
        // them the same colour.
        bind(*screen, nullptr, {material});
        clearColour(*screen, 1.0f, 0.0f, 0.0f, 0.0f);
        break;
    case 3:
        bind(*screen, nullptr, {material});
        viewport(*screen, material, scale);
        clearColour(*screen, 0.0f, 0.0f, 0.0f, 0.0f);
        break;
    // Other values, 0 among them, leave the G-buffer as drawn.
    default:
        break;
    }
}

// Asks for a copy of the smallest downscaled depth and hands it to the renderer with the camera it
// belongs to, so that whoever reads it later can match the two. With no downscaled target it
// returns early and the renderer keeps the copy it had.
void dreRenderGBufferTask::startOcclusionCopy(PSSG::PRenderContext*)
{
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    PSSG::PRenderInterface* renderInterface = PSSG::PRenderInterface::s_renderInterface;
    if (targets == nullptr || renderInterface == nullptr || targets->m_depthDownscale.size() == 0)
        return;
    // The slot this frame's read-back looked at first (see setOcclusionCopy);
    // its pending copy goes before a new one targets the same texture.
    const uint32_t slot = m_renderer.getReadbackIndex() ^ 1u;
    // The camera travels with the copy because the depth is meaningless under another view. The
    // same camera 11 is passed to the shadow tasks below.
    const PSSG::PCamera& cullingCamera = m_views.m_cameras[11];
    m_renderer.setOcclusionCopy(nullptr, cullingCamera);
    // The last element is the smallest. An empty chain was ruled out above; without that test,
    // size() - 1 would wrap around.
    PSSG::PRenderTarget* smallest = targets->m_depthDownscale[targets->m_depthDownscale.size() - 1];
    PSSG::PReadBackRequest* copy = renderInterface->createReadBackRequest(smallest, targets->m_depthWork[slot]);
    m_renderer.setOcclusionCopy(copy, cullingCamera);
}

// ---- dreRenderDeferredSSAOTask --------------------------------------------------------------

dreRenderDeferredSSAOTask::dreRenderDeferredSSAOTask(const dreViewSet& views, float renderScale,
                                                     drePostProcManager* postProcess)
    : dreRenderTask("dreRenderDeferredSSAOTask", 0xFFB977, "SSAO Task"), m_views(views), m_renderScale(renderScale),
      m_postProcess(postProcess)
{
}

void dreRenderDeferredSSAOTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    if (m_postProcess != nullptr)
        m_postProcess->renderSSAO(context, m_views, m_renderScale);
}

// ---- dreRenderDeferredLightsTask ------------------------------------------------------------

dreRenderDeferredLightsTask::dreRenderDeferredLightsTask(
    const dreViewSet& views, const dreRenderList* renderLists, float renderScale, float timeOfDay,
    const CommonCore::tvVector<PSSG::PLightNode*>& forcedShadowLights, wgaOcclusionManager* occlusion,
    dreOcclusionCulling* culling, bool renderTransient, bool cullingOn, const uint32_t* debugDisplayFlags,
    drePostProcManager* postProcess, dreDeferredRenderer& renderer)
    : dreRenderTask("dreRenderDeferredLightsTask", 0xFFFC19, "Render Deferred Lights Task"), m_views(views),
      m_renderLists(renderLists), m_renderScale(renderScale), m_timeOfDay(timeOfDay),
      m_forcedShadowLights(&forcedShadowLights), m_occlusion(occlusion), m_culling(culling),
      m_renderTransient(renderTransient), m_cullingOn(cullingOn), m_debugDisplayFlags(debugDisplayFlags),
      m_postProcess(postProcess), m_renderer(renderer)
{
}

// Lights add up in one image that is cleared once. The lights recorded by the frame's spawners are
// finished first; then, if all shadows are forced, the listed lights are drawn one after another
// on top.
void dreRenderDeferredLightsTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    PSSG::PDX11ImmediateCommandList* screen = screenOf(context);
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    // Comes before the bind, as its passes may change the targets.
    if (m_postProcess != nullptr)
        m_postProcess->prepareLighting(context, m_views, m_renderScale);
    bind(*screen, targets->m_lightedSceneDepth, {targets->m_lightedHdr}, c_readOnlyDepth);
    viewport(*screen, targets->m_lightedHdr, m_renderScale);
    // Done before the light renderer is looked at, so without one the image is black rather than
    // left from the last frame.
    clearColour(*screen, 0.0f, 0.0f, 0.0f, 0.0f);

    dreLightRenderer* lights = m_renderer.getLightRenderer();
    dreShadowRenderer* shadows = m_renderer.getShadowRenderer();
    if (lights == nullptr)
        return;
    // Must come before the forced lights, which empty the visible lists and reset the spawners
    // this call finishes.
    lights->finishSpawners(context, shadows, false);
    if (shadows == nullptr || !shadows->m_forceAllShadows)
        return;
    // Clears the frame's shadow slots, since the forced lights all take slot 0 in turn.
    shadows->resetFrameLights();
    for (uint32_t i = 0; i < m_forcedShadowLights->size(); ++i)
        renderForcedShadowLight(context, (*m_forcedShadowLights)[i]);
    // The next frame's selection lists its lights again: drawn once is enough.
    m_renderer.getForcedShadowLights().clear();
}

// Draws one light with its shadow through a small task graph of its own: begin, then the spawners,
// then dummy, then end. The thread waits for end before returning, which is what lets the next
// light reuse slot 0 and the light renderer's lists.
void dreRenderDeferredLightsTask::renderForcedShadowLight(PSSG::PRenderContext* context, PSSG::PLightNode* light)
{
    PSSG::PDX11ImmediateCommandList* screen = screenOf(context);
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    dreLightRenderer& lights = *m_renderer.getLightRenderer();
    dreShadowRenderer& shadows = *m_renderer.getShadowRenderer();
    if (light == nullptr)
        return;

    // Slot 0 is overwritten for every forced light, so nothing of the previous one may still be in
    // use here.
    dreShadowRenderer::SShadowLightSlot& slot = shadows.getShadowLightSlot(0);
    slot.m_light = light;
    slot.m_firstSplit = 0;
    slot.m_fade = 1.0f;
    slot.m_inactive = false;
    // A cascaded light takes 5 splits starting at split 0; another kind takes a single one.
    slot.m_splitCount = light->m_isCascaded ? c_cascadedSplitCount : 1;

    // Holding begin keeps the graph from starting while links are still being added; holding end
    // keeps it from finishing before this thread waits on it.
    auto* begin = new uthBarrierTask(); // held, priority 5
    auto* end = new uthWaitableTask();  // held, priority 5
    // The join in front of end. Its direct link from begin keeps the chain whole even if all the
    // spawners come back null.
    auto* dummy = new dreEmptyTask("Dummy render task", c_dreBarrierPriority);
    begin->addSuccessor(dummy);
    dummy->addSuccessor(end);

    // The visible set is cut down to this one light. Cubemaps and probe volumes are emptied as
    // well, because the frame's own pass has dealt with them and they would otherwise be added
    // again for every forced light.
    lights.getVisibleLights().clear();
    lights.getVisibleLights().push_back(light);
    lights.getVisibleCubemaps().clear();
    lights.getVisibleLightProbeVolumes().clear();
    // Drops the spawners of the frame or of the previous light before new ones are created.
    lights.resetSpawners();
    const int32_t debugView = m_postProcess != nullptr ? m_postProcess->getVisualizeDebug() : 0;
    uthTask* deferred = lights.createDeferredLightsSpawner(m_renderLists, &m_views, m_renderScale, debugView);
    placeBetween(begin, deferred, dummy, true);
    const dreRenderManager* manager = dreRenderManager::s_instance;
    // Without a render manager, command lists are assumed to be in use.
    const bool useCommandLists = manager == nullptr || manager->isUsingCommandLists();
    // Takes the deferred spawner as an argument, so it has to follow its creation. Begin is still
    // held, so linking tasks to it is still possible.
    shadows.createShadowRenderTasks(begin, end, deferred, nullptr, nullptr, nullptr, m_views.m_cameras[11], m_occlusion,
                                    m_culling, -1, m_renderTransient, m_cullingOn, useCommandLists,
                                    m_debugDisplayFlags);
    // Completion is false here and for the probe volumes: m_completionTask is left untouched and
    // only the successor link holds dummy back.
    placeBetween(begin, lights.createCubemapsSpawner(m_renderLists, &m_views, m_renderScale, m_timeOfDay, debugView),
                 dummy, false);
    placeBetween(begin,
                 lights.createLightProbeVolumesSpawner(m_renderLists, &m_views, m_renderScale, m_timeOfDay, debugView),
                 dummy, false);

    // The light's shadow spawners and chunk tasks record on the workers,
    // which take the render-context lock for their contexts: it is given up
    // while this thread helps and waits.
    PSSG::PRenderInterface* renderInterface = PSSG::PRenderInterface::s_renderInterface;
    // The lock can be held several levels deep, so the count is kept and the same number is taken
    // back: 1 level released means 1 taken again. Otherwise the lock object in doWork would
    // release something this thread does not hold.
    const uint32_t levels = renderInterface != nullptr ? renderInterface->unlockAll() : 0;
    // From here the graph runs, so all links must be in place and the lock must already be given
    // up.
    begin->release();
    uthTaskManager* tasks = uthTaskManager::s_get();
    // This thread works on tasks until end is reached. If there is no manager, or it cannot do so,
    // it simply waits.
    if (tasks == nullptr || !tasks->releaseAndWork(end))
        (void)end->releaseAndWait();
    // Retaken before the context is touched again below.
    if (levels != 0)
        renderInterface->lockTimes(levels);

    // The shadow work may have changed targets and viewport. There is no clear this time, as it
    // would wipe out the lights drawn so far.
    bind(*screen, targets->m_lightedSceneDepth, {targets->m_lightedHdr}, c_readOnlyDepth);
    viewport(*screen, targets->m_lightedHdr, m_renderScale);
    lights.finishSpawners(context, &shadows, true);
}

// ---- dreRenderForwardOpaqueTask -------------------------------------------------------------

dreRenderForwardOpaqueTask::dreRenderForwardOpaqueTask(const dreViewSet& views, const dreRenderList* renderLists,
                                                       float renderScale, bool fogPass, drePostProcManager* postProcess,
                                                       dreDeferredRenderer& renderer)
    : dreRenderTask("dreRenderForwardOpaqueTask", 0xFFFFFFFFu, nullptr), m_views(views), m_renderLists(renderLists),
      m_renderScale(renderScale), m_fogPass(fogPass), m_postProcess(postProcess), m_renderer(renderer)
{
}

// Draws onto the lit image in a fixed order: lit and unlit opaque sets, sky, the directly drawn
// list, then fog. Fog comes last so that it covers all of them, while alpha objects are left to
// their own task.
void dreRenderForwardOpaqueTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    PSSG::PDX11ImmediateCommandList* screen = screenOf(context);
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    PSSG::PRenderTarget* depth = targets->m_lightedSceneDepth;
    PSSG::PRenderTarget* hdr = targets->m_lightedHdr;
    dreFrameRenderStatistics& statistics = m_renderer.getFrameStatistics();

    // Unlike the light pass, this leaves out the read-only depth selection, so opaque objects can
    // write depth.
    bind(*screen, depth, {hdr});
    viewport(*screen, hdr, m_renderScale);
    context->clearStatistics();
    execute(m_renderer, R::CLS_FORWARD_LIT_OPAQUE, context);
    statistics.add(c_statsForwardOpaqueLit, *context);
    // The counters keep adding up until cleared; without this the unlit entry would include the
    // lit draws.
    context->clearStatistics();
    execute(m_renderer, R::CLS_FORWARD_UNLIT_OPAQUE, context);
    statistics.add(c_statsForwardOpaqueUnlit, *context);

    bind(*screen, depth, {hdr});
    if (const dreRenderManager* manager = dreRenderManager::s_instance)
        if (dreNightDayManager* nightDay = manager->getNightDayManager())
            nightDay->renderSky(context, m_views, m_renderScale);
    // This list goes straight to the screen's context on this thread, with no command-list set in
    // between. It is drawn after the last statistics add, so it appears in neither entry.
    if (m_renderLists != nullptr)
        drawRenderList(context, m_views, m_renderLists->getChunkHead(dreRenderList::listIndex(c_directKind, 0)),
                       c_directPassMask, c_allViews);
    if (m_fogPass && m_postProcess != nullptr)
        m_postProcess->renderFog(context, m_views, m_renderScale);
    // Fog may leave other targets bound; the lit image and its depth are put back for what
    // follows.
    bind(*screen, depth, {hdr});
}

// ---- dreRenderRefractiveTask ----------------------------------------------------------------

dreRenderRefractiveTask::dreRenderRefractiveTask(const dreViewSet& views, float renderScale,
                                                 dreDeferredRenderer& renderer)
    : dreRenderTask("dreRenderRefractiveTask", 0xFFFFFFFFu, nullptr), m_views(views), m_renderScale(renderScale),
      m_renderer(renderer)
{
}

// Takes its copies first and draws second. Refractive objects read the scene behind them while
// drawing into the lit image, and a target cannot be read and written at once, so they need a
// separate source.
void dreRenderRefractiveTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    PSSG::PDX11ImmediateCommandList* screen = screenOf(context);
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    PSSG::PRenderTarget* hdr = targets->m_lightedHdr;
    PSSG::PRenderTarget* depth = targets->m_depth;

    // The lit image and the scene's depth become the refraction source.
    context->clearStatistics();
    bind(*screen, nullptr, {targets->m_refraction});
    viewport(*screen, targets->m_refraction, m_renderScale);
    if (dreFullscreenPass* blit = m_renderer.getPass(R::FP_BLIT_COLOR_RENDER_RATIO))
    {
        // A missing texture skips only the assignment; the blit is still drawn.
        if (hdr != nullptr && hdr->getTexture() != nullptr)
            blit->setTexture("g_textureColor", hdr->getTexture());
        blit->draw(nullptr);
    }
    PSSG::PRenderInterface* renderInterface = PSSG::PRenderInterface::s_renderInterface;
    if (renderInterface != nullptr && depth != nullptr && targets->m_refractionDepth != nullptr)
        (void)renderInterface->copyTexture(targets->m_refractionDepth->getTexture(), depth->getTexture());
    // The copies above are made in the debug view too; only the object sets are skipped, matching
    // their spawner, which records nothing then.
    if (m_renderer.isDebugView())
        return;

    bind(*screen, depth, {hdr});
    viewport(*screen, hdr, m_renderScale);
    // Occluders go into the lit image after the copy, so they are not in the refraction source.
    // They run with colour alone; motion is added as slot 1 for the two refraction sets.
    execute(m_renderer, R::CLS_WATER_OCCLUDERS, context);
    bind(*screen, depth, {hdr, targets->m_gBuffer[3]});
    execute(m_renderer, R::CLS_REFRACTION_LIT, context);
    execute(m_renderer, R::CLS_REFRACTION, context);
}

// ---- dreRenderForwardAlphaTask --------------------------------------------------------------

dreRenderForwardAlphaTask::dreRenderForwardAlphaTask(float renderScale, dreDeferredRenderer& renderer)
    : dreRenderTask("dreRenderForwardAlphaTask", 0x3EF2C2, "Render Forward Alpha Objects"), m_renderScale(renderScale),
      m_renderer(renderer)
{
}

// Colour comes first, in two counted groups, and the depth sets last. Depth written earlier could
// reject alpha surfaces lying behind others that are still to be blended.
void dreRenderForwardAlphaTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    PSSG::PDX11ImmediateCommandList* screen = screenOf(context);
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    PSSG::PRenderTarget* depth = targets->m_lightedSceneDepth;
    PSSG::PRenderTarget* hdr = targets->m_lightedHdr;
    dreFrameRenderStatistics& statistics = m_renderer.getFrameStatistics();

    context->clearStatistics();
    bind(*screen, depth, {hdr});
    viewport(*screen, hdr, m_renderScale);
    // Order matters for blended surfaces: cornea, then eyelash, then the general lit alpha set on
    // top.
    execute(m_renderer, R::CLS_CORNEA, context);
    execute(m_renderer, R::CLS_EYELASH, context);
    execute(m_renderer, R::CLS_ALPHA_LIT, context);
    statistics.add(c_statsForwardAlphaLit, *context);

    context->clearStatistics();
    bind(*screen, depth, {hdr});
    execute(m_renderer, R::CLS_ALPHA_UNLIT, context);
    statistics.add(c_statsForwardAlphaUnlit, *context);

    context->clearStatistics();
    // Normal and motion take slots 0 and 1, so passes that read them later see the alpha surfaces
    // as well. The lit image is not bound and stays as blended.
    bind(*screen, depth, {targets->m_gBuffer[2], targets->m_gBuffer[3]});
    viewport(*screen, depth, m_renderScale);
    execute(m_renderer, R::CLS_ALPHA_LIT_DEPTH0, context);
    execute(m_renderer, R::CLS_ALPHA_LIT_DEPTH1, context);
    execute(m_renderer, R::CLS_ALPHA_UNLIT_DEPTH, context);
}

} // namespace Tarvel
