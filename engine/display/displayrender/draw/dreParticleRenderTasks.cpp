// dreParticleRenderTasks.cpp
#include "engine/display/displayrender/draw/dreParticleRenderTasks.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderListDraw.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGRenderTarget.h"

#include <initializer_list>

namespace Tarvel
{
namespace
{
using S = dreParticlesCommandListTaskSpawner;

// Records and draws the particle passes of a frame. Geometry tasks collect the list heads of their
// particle kinds, the spawners start one recording task for each pass that has a command-list set,
// and the render tasks bind the real targets and execute those sets in a fixed order. Spawners and
// render tasks meet only in the sets and in the shared render-target manager, so recording has to
// be finished before a set is executed. In the main particle task the lit and HDR particles are
// composited into the scene before refraction is drawn, and the unlit targets are filled last.
constexpr uint64_t bit(uint32_t n) { return uint64_t(1) << n; }

// The statistics pass of every particle pass: drawn, never recorded.
constexpr int32_t c_statsParticles = 7;
// Only the colour bit is passed to clear, so the bound depth keeps the contents the particles test
// against.
constexpr uint32_t c_clearColour = 1;
// The particle list whose lit particles take forward lights.
constexpr int32_t c_litParticleKind = 13;

// 1 when no options exist: the smaller targets then.
int32_t particleQuality()
{
    return dreGraphicOptions::s_instance != nullptr ? dreGraphicOptions::s_instance->getParticleQuality() : 1;
}

// Binds depth (may be null) with the colour targets given, the viewport at
// the first colour target's size times scale, the depth's without one.
void bind(PSSG::PRenderContext* context, PSSG::PRenderTarget* depth,
          std::initializer_list<PSSG::PRenderTarget*> colours, float scale)
{
    // Any kind of DX11 command list is accepted here, whereas clearTo acts only on the immediate
    // one. With another context, or a null one, the call leaves the state as it was.
    auto* list = dynamic_cast<PSSG::PDX11CommandList*>(context);
    if (list == nullptr)
        return;
    PSSG::PRenderTarget* slots[PSSG::PRenderTargets::c_colourCount] = {};
    uint32_t slot = 0;
    // Targets keep their position in the list: a null entry still takes its slot, and entries
    // beyond the slot count are dropped.
    for (PSSG::PRenderTarget* colour : colours)
        if (slot < PSSG::PRenderTargets::c_colourCount)
            slots[slot++] = colour;
    list->setRenderTargets(depth, slots, PSSG::PDepthSelection{});
    // Only slot 0 is considered for the size. If it is null the depth target decides, and with
    // neither the viewport is left unchanged.
    if (PSSG::PRenderTarget* sized = slots[0] != nullptr ? slots[0] : depth)
        list->setScaledViewport(sized, scale);
}

void clearTo(PSSG::PRenderContext* context, float alpha)
{
    if (auto* list = dynamic_cast<PSSG::PDX11ImmediateCommandList*>(context))
    {
        list->setClearColor(0.0f, 0.0f, 0.0f, alpha);
        list->clear(c_clearColour);
    }
}

void copyTarget(PSSG::PRenderTarget* destination, PSSG::PRenderTarget* source)
{
    PSSG::PRenderInterface* renderInterface = PSSG::PRenderInterface::s_renderInterface;
    // The copy is skipped when either target or the render interface is missing, and the
    // destination then keeps its old contents. The copy's own result is ignored.
    if (renderInterface != nullptr && destination != nullptr && source != nullptr)
        (void)renderInterface->copyTexture(destination->getTexture(), source->getTexture());
}

void execute(dreCommandListSet* set, PSSG::PRenderContext* context)
{
    if (set != nullptr)
        set->execute(context);
}

void spawnPass(dreCommandListTaskSpawner& spawner, const char* name, uint32_t colour, int32_t kind, uint64_t passMask,
               PSSG::PRenderTarget* depth, std::initializer_list<PSSG::PRenderTarget*> colours, dreCommandListSet* set,
               uthTaskWorker* worker)
{
    // A null set switches its pass off: no task is spawned, and execute likewise skips a null set
    // when drawing.
    if (set == nullptr)
        return;
    PSSG::PRenderPassDescription pass;
    pass.m_depth = depth;
    uint32_t slot = 0;
    for (PSSG::PRenderTarget* target : colours)
        if (slot < PSSG::PRenderTargets::c_colourCount)
            pass.m_colour[slot++] = target;
    // The scale comes from the spawner, so every pass it spawns is described with the same one.
    pass.m_renderScale = spawner.m_renderScale;
    // The entry pairs one particle list with one pass bit. The opaque pass, for example, uses list
    // 9 with bit 15, a mask of 0x8000.
    const dreCommandListSpawnEntry entry{kind, passMask};
    spawner.spawn(name, colour, c_statsParticles, *set, pass, c_dreRenderPriority, worker, &entry, 1, DRE_VARIANT_BOTH);
}
} // namespace

// Each accepted kind adds two heads, one per variant, and the return value is the number written.
// Two ordinary kinds fill heads 0 and 1, then 2 and 3, and give 4. The caller's array cannot
// overflow, because at most c_dreMaxParticleKinds kinds are read.
uint32_t dreParticleListHeads(const dreRenderList* renderLists, const uint8_t* kinds, uint32_t kindCount,
                              const PBTreeNodeForRenderList* (&heads)[2 * c_dreMaxParticleKinds])
{
    if (renderLists == nullptr || kinds == nullptr)
        return 0;
    uint32_t count = 0;
    for (uint32_t k = 0; k < kindCount && k < c_dreMaxParticleKinds; ++k)
    {
        const int32_t kind = kinds[k];
        // A kind outside the render list's range is skipped without leaving a gap, so a head's
        // position cannot be turned back into an index into kinds once one has been skipped.
        if (kind >= dreRenderList::kKindCount)
            continue;
        // The single-variant kind has no second list. Its second slot is filled with null and not
        // passed to listIndex, which keeps the two-per-kind layout.
        for (int32_t variant = 0; variant < 2; ++variant)
            heads[count++] = kind == dreRenderList::kSingleVariantKind && variant != 0
                                 ? nullptr
                                 : renderLists->getChunkHead(dreRenderList::listIndex(kind, variant));
    }
    return count;
}

// ---- Geometry ------------------------------------------------------------------------------

dreParticlesGeometryTaskSpawner::dreParticlesGeometryTaskSpawner(const char* name, const dreRenderList* renderLists,
                                                                 PSSG::PDynamicGeometryBuffer* buffer,
                                                                 void* generationContext, const PSSG::PCamera& camera,
                                                                 const uint8_t* kinds, uint32_t kindCount)
    : dreDynamicGeometryTaskSpawner(name, buffer, generationContext, camera), m_renderLists(renderLists),
      m_kinds(kinds), m_kindCount(kindCount < c_dreMaxParticleKinds ? kindCount : c_dreMaxParticleKinds)
{
    // The kinds array is held by pointer and read when the task runs, so it must outlive the task.
    // The count was limited above to what m_headArray can hold.
    setPriority(c_dreSpawnerPriority);
}

void dreParticlesGeometryTaskSpawner::doWork(uthTaskWorker* worker)
{
    // The heads are read when the task runs, not when it is constructed, so chunks added to the
    // lists in between are seen. They must be set before startTask, and they sit in a member array
    // so that they remain after doWork returns.
    setLists(m_headArray, dreParticleListHeads(m_renderLists, m_kinds, m_kindCount, m_headArray));
    startTask(worker);
}

// The kind count is limited in the same way as in the geometry spawner. Given the same lists and
// kinds, both tasks therefore collect the same heads in the same order.
dreParticlesGeometrySynchroTask::dreParticlesGeometrySynchroTask(const dreRenderList* renderLists,
                                                                 PSSG::PDynamicGeometryBuffer* buffer,
                                                                 void* completionContext, const uint8_t* kinds,
                                                                 uint32_t kindCount)
    : dreDynamicGeometrySynchroTask(buffer, completionContext), m_renderLists(renderLists), m_kinds(kinds),
      m_kindCount(kindCount < c_dreMaxParticleKinds ? kindCount : c_dreMaxParticleKinds)
{
}

void dreParticlesGeometrySynchroTask::render(uthTaskWorker* worker, PSSG::PRenderContext* context)
{
    // The heads are gathered again before the base class renders, because that call works on the
    // lists set here.
    setLists(m_headArray, dreParticleListHeads(m_renderLists, m_kinds, m_kindCount, m_headArray));
    dreDynamicGeometrySynchroTask::render(worker, context);
}

// ---- Command lists -------------------------------------------------------------------------

dreParticlesOpaqueCommandListTaskSpawner::dreParticlesOpaqueCommandListTaskSpawner(dreCommandListSet* set,
                                                                                   const dreRenderList* renderLists,
                                                                                   const dreViewSet* views,
                                                                                   float renderScale)
    : dreCommandListTaskSpawner("dreParticlesOpaqueCommandListTaskSpawner", renderLists, views, renderScale), m_set(set)
{
}

void dreParticlesOpaqueCommandListTaskSpawner::doWork(uthTaskWorker* worker)
{
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    if (targets == nullptr)
        return;
    // List 9 is drawn into the first three G-buffer targets with the scene depth, the same targets
    // dreRenderParticlesOpaqueTask binds before it executes the set.
    spawnPass(*this, "Particle Opaque Cmd List Task", 0x901415, 9, bit(15), targets->m_depth,
              {targets->m_gBuffer[0], targets->m_gBuffer[1], targets->m_gBuffer[2]}, m_set, worker);
}

// The sets are stored in a different order from the parameters: alphaUnlit, the last set passed,
// goes second, and refraction goes last. The array is indexed by the SET_ constants, so this
// initializer must stay in step with them.
dreParticlesCommandListTaskSpawner::dreParticlesCommandListTaskSpawner(
    dreCommandListSet* alphaLit, dreCommandListSet* refraction, dreCommandListSet* addUnlit,
    dreCommandListSet* addNoAAUnlit, dreCommandListSet* addHdr, dreCommandListSet* addHdrNoAA,
    dreCommandListSet* alphaUnlit, const dreRenderList* renderLists, const dreViewSet* views, float lighting,
    float renderScale, dreDeferredRenderer* renderer)
    : dreCommandListTaskSpawner("dreParticlesCommandListTaskSpawner", renderLists, views, renderScale),
      m_sets{alphaLit, alphaUnlit, addUnlit, addNoAAUnlit, addHdr, addHdrNoAA, refraction}, m_lighting(lighting),
      m_renderer(renderer)
{
}

void dreParticlesCommandListTaskSpawner::doWork(uthTaskWorker* worker)
{
    // In a debug view none of the seven passes is recorded, the unlit ones included.
    if (m_renderer != nullptr && m_renderer->isDebugView())
        return;
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    if (targets == nullptr)
        return;
    // The forward-light parameters for list 13 are uploaded before any pass is spawned, so they
    // are in place when the lit pass is recorded. Without a worker, index 0 is used.
    if (m_renderer != nullptr)
        if (dreLightRenderer* lights = m_renderer->getLightRenderer())
            lights->uploadForwardListParams(m_renderLists, c_litParticleKind, m_renderer->getShadowRenderer(),
                                            m_lighting, worker != nullptr ? worker->m_index : 0);
    PSSG::PRenderTarget* depth = particleQuality() >= 2 ? targets->m_refractionDepth : targets->m_particleDepth;
    spawnPass(*this, "Particle Alpha Lit Cmd List Task", 0x901415, 13, bit(24), depth, {targets->m_particlesAlphaHDR},
              m_sets[SET_ALPHA_LIT], worker);
    // The two additive HDR passes share bit 41 and differ in their list, 28 or 29, and in their
    // target. The two additive unlit passes below are split the same way, with bit 22 and lists 10
    // and 11.
    spawnPass(*this, "Particle Add HDR Cmd List Task", 0x549BFF, 28, bit(41), depth, {targets->m_particlesAdditive[0]},
              m_sets[SET_ADD_HDR], worker);
    spawnPass(*this, "Particle Add HDR NoAA Cmd List Task", 0x549BFF, 29, bit(41), nullptr,
              {targets->m_particlesAdditive[1]}, m_sets[SET_ADD_HDR_NOAA], worker);
    spawnPass(*this, "Refraction Cmd List Task", 0x549BFF, 30, bit(50), targets->m_lightedSceneDepth,
              {targets->m_lightedHdr}, m_sets[SET_REFRACTION], worker);
    spawnPass(*this, "Particle Add Unlit Cmd List Task", 0x549BFF, 10, bit(22), depth,
              {targets->m_particlesAdditiveNoExpose[0]}, m_sets[SET_ADD_UNLIT], worker);
    spawnPass(*this, "Particle Add NoAA Unlit Cmd List Task", 0x549BFF, 11, bit(22), nullptr,
              {targets->m_particlesAdditiveNoExpose[1]}, m_sets[SET_ADD_NOAA_UNLIT], worker);
    spawnPass(*this, "Particle Alpha Unlit Cmd List Task", 0x549BFF, 12, bit(23), depth, {targets->m_particlesAlphaLDR},
              m_sets[SET_ALPHA_UNLIT], worker);
}

// ---- Render tasks --------------------------------------------------------------------------

dreRenderParticlesOpaqueTask::dreRenderParticlesOpaqueTask(const dreRenderList* renderLists,
                                                           const PSSG::PCamera& camera, float renderScale,
                                                           dreCommandListSet* set)
    : dreRenderTask("dreRenderParticlesOpaqueTask", 0xFFFFFFFFu, nullptr), m_renderLists(renderLists), m_camera(camera),
      m_renderScale(renderScale), m_set(set)
{
}

void dreRenderParticlesOpaqueTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    context->clearStatistics();
    bind(context, targets->m_depth, {targets->m_gBuffer[0], targets->m_gBuffer[1], targets->m_gBuffer[2]},
         m_renderScale);
    // The bind above sized the viewport from the first G-buffer target. When there is a depth
    // target, its size replaces that one.
    if (auto* list = dynamic_cast<PSSG::PDX11CommandList*>(context); list != nullptr && targets->m_depth != nullptr)
        list->setScaledViewport(targets->m_depth, m_renderScale);
    execute(m_set, context);
}

dreRenderParticlesTask::dreRenderParticlesTask(const dreRenderList* renderLists, const dreViewSet& views,
                                               float renderScale, dreFullscreenPass* downscaleDepth,
                                               dreFullscreenPass* upscale, dreFullscreenPass* blit,
                                               dreFullscreenPass* background, dreCommandListSet* const (&sets)[7],
                                               dreDeferredRenderer* renderer)
    : dreRenderTask("dreRenderParticlesTask", 0xFFFFFFFFu, nullptr), m_renderLists(renderLists), m_views(views),
      m_renderScale(renderScale), m_downscaleDepth(downscaleDepth), m_upscale(upscale), m_blit(blit),
      m_background(background), m_renderer(renderer)
{
    // The seven pointers are copied, so the caller's array may go away, but the sets themselves
    // must live until render has run. Their order has to follow the SET_ constants used as indices
    // there.
    for (uint32_t i = 0; i < 7; ++i)
        m_sets[i] = sets[i];
}

void dreRenderParticlesTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    const float scale = m_renderScale;
    // One view record is built from the stored views and shared by all the full-screen passes
    // below.
    const PSSG::PViewRecord views = PSSG::makeViewRecord(m_views);
    // The counters start from zero here, so that what is added to the frame statistics at the end
    // covers this task alone.
    context->clearStatistics();
    // Both stay null in a debug view. The three unlit passes at the end then bind their colour
    // target without depth, and the viewport still comes from that colour target.
    PSSG::PRenderTarget* depth1 = nullptr;
    PSSG::PRenderTarget* depth2 = nullptr;
    if (m_renderer == nullptr || !m_renderer->isDebugView())
    {
        // The particles test against a depth of their own resolution.
        if (particleQuality() >= 2)
        {
            copyTarget(targets->m_particleDepth, targets->m_lightedSceneDepth);
            depth1 = depth2 = targets->m_particleDepth;
        }
        else
        {
            // No colour target is bound, so the viewport takes its size from the particle depth,
            // which is the only output of the downscale pass.
            bind(context, targets->m_particleDepth, {}, scale);
            if (m_downscaleDepth != nullptr)
                m_downscaleDepth->draw(&views);
            depth1 = targets->m_particleDepth;
            depth2 = targets->m_refractionDepth;
        }
        bind(context, depth1, {targets->m_particlesAlphaHDR}, scale);
        // The alpha-blended targets are cleared to alpha 1 and the additive ones to alpha 0. Each
        // clear follows its own bind, because clear acts on whatever is bound at that moment.
        clearTo(context, 1.0f);
        execute(m_sets[S::SET_ALPHA_LIT], context);
        bind(context, depth1, {targets->m_particlesAdditive[0]}, scale);
        clearTo(context, 0.0f);
        execute(m_sets[S::SET_ADD_HDR], context);
        bind(context, depth2, {targets->m_particlesAdditive[1]}, scale);
        clearTo(context, 0.0f);
        execute(m_sets[S::SET_ADD_HDR_NOAA], context);
        // The background is drawn into the lit scene before the particles are composited, so they
        // end up over it and not beneath it.
        if (m_background != nullptr)
        {
            bind(context, targets->m_lightedSceneDepth, {targets->m_lightedHdr}, scale);
            m_background->draw(&views);
        }
        // The particle targets composited into the lit scene.
        bind(context, nullptr, {targets->m_lightedHdr}, scale);
        if (m_upscale != nullptr)
            m_upscale->draw(&views);
        // The scene with its particles becomes the refraction source.
        bind(context, nullptr, {targets->m_refraction}, scale);
        if (m_blit != nullptr)
        {
            // The texture is set on every draw because the target manager's current target is read
            // each time. If it has no texture, the pass keeps the one set before.
            if (targets->m_lightedHdr != nullptr && targets->m_lightedHdr->getTexture() != nullptr)
                m_blit->setTexture("g_textureColor", targets->m_lightedHdr->getTexture());
            m_blit->draw(&views);
        }
        // Colour and depth are both copied before the refraction set runs. That set draws into the
        // lit scene itself, so what it reads has to be a separate copy taken beforehand.
        copyTarget(targets->m_refractionDepth, targets->m_depth);
        bind(context, targets->m_depth, {targets->m_lightedHdr, targets->m_gBuffer[3]}, scale);
        execute(m_sets[S::SET_REFRACTION], context);
    }
    // From here on the passes also run in a debug view. They write to targets of their own, which
    // are cleared even if their sets are null, so no particles of an earlier frame remain in them.
    bind(context, depth1, {targets->m_particlesAdditiveNoExpose[0]}, scale);
    clearTo(context, 0.0f);
    execute(m_sets[S::SET_ADD_UNLIT], context);
    bind(context, depth2, {targets->m_particlesAdditiveNoExpose[1]}, scale);
    clearTo(context, 0.0f);
    execute(m_sets[S::SET_ADD_NOAA_UNLIT], context);
    bind(context, depth1, {targets->m_particlesAlphaLDR}, scale);
    clearTo(context, 1.0f);
    execute(m_sets[S::SET_ALPHA_UNLIT], context);
    // The context's counters are added last, once every set has been executed, and only when there
    // is a renderer to hold them.
    if (m_renderer != nullptr)
        m_renderer->getFrameStatistics().add(c_statsParticles, *context);
}

} // namespace Tarvel
