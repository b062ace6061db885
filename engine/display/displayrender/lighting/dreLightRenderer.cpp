// dreLightRenderer.cpp
#include "engine/display/displayrender/lighting/dreLightRenderer.h"

#include "common/utility/urm/urmResourceContext.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/lighting/dreForwardLightParams.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <new>

namespace Tarvel
{
namespace
{
// The graphic option whose change rebuilds the shaders of the light passes.
constexpr int32_t c_shadowQualityEvent = 2;
} // namespace

dreLightRenderer::dreLightRenderer()
    : m_forwardLists(std::make_unique<dreForwardLightLists>()),
      m_blitStencilOutSky(new (std::nothrow) dreFullscreenPass(c_blitFile, "StencilOutSky")),
      m_blitClearAfterCubemap(new (std::nothrow) dreFullscreenPass(c_blitFile, "BlitClearAfterCubemap"))
{
}

dreLightRenderer::~dreLightRenderer()
{
    delete m_blitClearAfterCubemap;
    delete m_blitStencilOutSky;
    if (s_instance == this)
        s_instance = nullptr;
}

void dreLightRenderer::collectResources(urmResourceContext* context)
{
    if (context == nullptr)
        return;
    (void)context->addResource(CommonCore::tvFileNameRef(c_lightingFile));
    (void)context->addResource(CommonCore::tvFileNameRef(c_blackCubeFile));
    (void)context->addResource(CommonCore::tvFileNameRef(c_blackVolumeFile));
    for (const dreFullscreenPass* pass : {m_blitStencilOutSky, m_blitClearAfterCubemap})
    {
        if (pass != nullptr)
            (void)context->addResourceUnique(CommonCore::tvFileNameRef(pass->getFileName()));
    }
}

void dreLightRenderer::onResourcesLoaded()
{
    m_defaultBlackCube = PSSG::collectTextures(c_blackCubeFile);
    m_defaultBlackVolume = PSSG::collectTextures(c_blackVolumeFile);
}

void dreLightRenderer::initTechniques(PSSG::PDX11RenderDevice* device, urmResourceContext*)
{
    for (dreFullscreenPass* pass : {m_blitStencilOutSky, m_blitClearAfterCubemap})
    {
        if (pass != nullptr)
            (void)pass->init(device);
    }
}

void dreLightRenderer::releaseParameterData()
{
    s_releasePassTextures(m_blitStencilOutSky);
    s_releasePassTextures(m_blitClearAfterCubemap);
}

void dreLightRenderer::onEngineEvent(const tviEvent& event)
{
    if (event.category == WGA_EVENT_CATEGORY_LEVEL &&
        (event.id == wgaLevel::EVENT_DEACTIVATED || event.id == wgaLevel::EVENT_OVERRIDE_DEACTIVATED))
        releaseParameterData();
    else if (event.category == WGA_EVENT_CATEGORY_GRAPHIC_OPTIONS && event.id == c_shadowQualityEvent)
        refresh();
}

void dreLightRenderer::s_releasePassTextures(dreFullscreenPass* pass)
{
    PSSG::PShaderInstance* instance = pass != nullptr ? pass->getShaderInstance() : nullptr;
    if (instance == nullptr)
        return;
    for (uint32_t i = 0; i < instance->getCount(); ++i)
    {
        // Shared globals stay shared: only the instance's own bindings go.
        const PSSG::PShaderParameterValue* value = instance->getValue(int32_t(i));
        if (value != nullptr && value->m_pooled && value->m_kind <= PSSG::PSHADERPARAM_UAV)
            instance->releaseValue(int32_t(i));
    }
    instance->markChanged();
}

// ---- The frame's light tasks ---------------------------------------------------------
// The light pipeline behind these tasks comes with the light renderer's own
// passes; until then each task stands at its place in the graph with its
// name and priority, and the frame's ordering holds.

void dreLightRenderer::clearVisibleVectors()
{
    m_visibleLights.clear();
    m_visibleCubemaps.clear();
    m_visibleLightProbeVolumes.clear();
}

uthTask* dreLightRenderer::createSortAndCullCubemapsTask(const PSSG::PCamera&, uint64_t, float)
{
    return new dreEmptyTask("Sort and Cull Cubemaps", c_dreRenderPriority);
}

uthTask* dreLightRenderer::createSortAndCullLightProbeVolumesTask(const PSSG::PCamera&, uint64_t, float)
{
    return new dreEmptyTask("Sort and Cull Light Probe Volumes", c_dreRenderPriority);
}

void dreLightRenderer::resetSpawners() {}

uthTask* dreLightRenderer::createDeferredLightsSpawner(const dreRenderList*, const dreViewSet*, float, int32_t)
{
    return new dreEmptyTask("dreDeferredLightsCommandListTaskSpawner", c_dreSpawnerPriority);
}

uthTask* dreLightRenderer::createCubemapsSpawner(const dreRenderList*, const dreViewSet*, float, float, int32_t)
{
    return new dreEmptyTask("dreCubemapsCommandListTaskSpawner", c_dreSpawnerPriority);
}

uthTask* dreLightRenderer::createLightProbeVolumesSpawner(const dreRenderList*, const dreViewSet*, float, float,
                                                          int32_t)
{
    return new dreEmptyTask("dreLightProbeVolumesCommandListTaskSpawner", c_dreSpawnerPriority);
}

void dreLightRenderer::finishSpawners(PSSG::PRenderContext*, dreShadowRenderer*, bool) {}

uthTask* dreLightRenderer::createForwardLightSelectionSpawner(const dreRenderList* lists)
{
    // The workers' caches are sized here, on the thread that builds the
    // frame, before any worker uploads.
    if (const uthTaskManager* manager = uthTaskManager::s_get())
        m_forwardLists->setWorkerCount(manager->getWorkerCount());
    // The frame's light parameters and forced shadow light come with the
    // light renderer's frame parameters; until then no light is selected.
    return new dreForwardLightSelectionTaskSpawner(*m_forwardLists, lists, nullptr, 0, nullptr, false);
}

void dreLightRenderer::uploadForwardListParams(const dreRenderList* lists, int32_t listKind, dreShadowRenderer*, float,
                                               uint32_t workerIndex)
{
    m_forwardUploadCount.fetch_add(1, std::memory_order_relaxed);
    if (lists == nullptr || listKind < 0 || listKind >= dreRenderList::kKindCount)
        return;
    for (int32_t variant = 0; variant < 2; ++variant)
        m_forwardLists->uploadForwardListParams(lists->getList(dreRenderList::listIndex(listKind, variant)).getRoot(),
                                                m_lightingMask, workerIndex);
}

} // namespace Tarvel
