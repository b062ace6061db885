// dreShadowRenderer.cpp
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"

#include "common/commoncore/tvCrt.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreShadowLightSelection.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <new>

namespace Tarvel
{
namespace
{
uint32_t lookUp(const PSSG::PShaderInstance* instance, const char* name)
{
    if (instance == nullptr)
        return dreShadowRenderer::c_absent;
    return uint32_t(instance->getParameterIndex(CommonCore::tvTag(name)));
}

// Fills count indices from the format with 0, 1, ...
void lookUpIndexed(uint32_t* indices, uint32_t count, const PSSG::PShaderInstance* instance, const char* format)
{
    char name[64];
    for (uint32_t i = 0; i < count; ++i)
    {
        CommonCore::tvSnprintf(name, sizeof(name), format, int32_t(i));
        indices[i] = lookUp(instance, name);
    }
}
} // namespace

dreShadowRenderer::dreShadowRenderer()
    : m_blurH(new (std::nothrow) dreFullscreenPass(c_blurFile, "tBox_H")),
      m_blurV(new (std::nothrow) dreFullscreenPass(c_blurFile, "tBox_V"))
{
}

dreShadowRenderer::~dreShadowRenderer()
{
    delete m_blurV;
    delete m_blurH;
}

void dreShadowRenderer::collectResources(urmResourceContext* context)
{
    if (context == nullptr)
        return;
    // Both blur passes read the same file.
    (void)context->addResource(CommonCore::tvFileNameRef(c_blurFile));
    (void)context->addResource(CommonCore::tvFileNameRef(c_defaultWhiteFile));
}

void dreShadowRenderer::onResourcesLoaded() { m_defaultWhite = PSSG::collectTextures(c_defaultWhiteFile); }

void dreShadowRenderer::init(PSSG::PDX11RenderDevice* device, dreFrameRenderStatistics* statistics,
                             dreRenderedMeshListManager* meshStatistics)
{
    m_statistics = statistics;
    m_meshStatistics = meshStatistics;
    for (dreFullscreenPass* pass : {m_blurH, m_blurV})
    {
        // A pass that does not initialise draws nothing; no frame step
        // runs these two anyway.
        if (pass != nullptr)
            (void)pass->init(device);
    }
    const uthTaskManager* tasks = uthTaskManager::s_get();
    const uint32_t workers = tasks != nullptr && tasks->getWorkerCount() != 0 ? tasks->getWorkerCount() : 1;
    m_paramIdCaches.resize(workers);
}

void dreShadowRenderer::bindRenderTargets()
{
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    PSSG::PRenderTarget* shadowMaps = targets != nullptr ? targets->m_shadowMaps : nullptr;
    m_shadowTargets[0] = shadowMaps;
    m_shadowTargets[1] = shadowMaps;
    m_shadowMapTexture = shadowMaps != nullptr ? shadowMaps->getTexture() : nullptr;
}

void dreShadowRenderer::updateFadeSteps(float frameTime)
{
    m_fadeInStep = frameTime / m_fadeInTime;
    m_fadeOutStep = frameTime / m_fadeOutTime;
}

void dreShadowRenderer::fillShadowParamIds(SParamIdCache& record, const PSSG::PShaderInstance* instance)
{
    record.shader = instance != nullptr ? instance->getShaderGroup() : nullptr;
    lookUpIndexed(record.shadowMatrix, c_maxSplits, instance, "g_ShadowMatrix[%d]");
    lookUpIndexed(record.shadowParams, c_maxSplits, instance, "g_ShadowParams[%d]");
    lookUpIndexed(record.shadowParams2, c_maxSplits, instance, "g_ShadowParams2[%d]");
    lookUpIndexed(record.shadowParams3, c_maxSplits, instance, "g_ShadowParams3[%d]");
    record.shadowMap = lookUp(instance, "g_ShadowMap");
    lookUpIndexed(record.splitDistances, c_splitDistanceCount, instance, "g_ShadowSplitDistances[%d]");
}

// ---- The frame's shadow lights and tasks --------------------------------------------

void dreShadowRenderer::clearShadowSlots()
{
    for (SShadowLightSlot& slot : m_lightSlots)
        slot = SShadowLightSlot{};
}

uint32_t dreShadowRenderer::findShadowSlot(const PSSG::PLightNode* light, const SShadowLightSlot* slots,
                                           bool& hasShadow, bool& cascaded)
{
    for (uint32_t i = 0; light != nullptr && slots != nullptr && i < c_shadowLightSlots; ++i)
    {
        if (slots[i].m_light != light)
            continue;
        hasShadow = !slots[i].m_inactive;
        cascaded = slots[i].m_splitCount > 1;
        return slots[i].m_firstSplit;
    }
    hasShadow = false;
    cascaded = light != nullptr && light->m_isCascaded;
    return 0;
}

uthTask* dreShadowRenderer::createShadowLightSelectionTask(uthTask* start, uthTask* finish,
                                                           CommonCore::tvVector<PSSG::PLightNode*>& forced,
                                                           const float referencePosition[4], uint64_t frameCounter,
                                                           bool forceAll, bool disabled)
{
    updateMaxShadowLights();
    dreShadowLightSelectionTask::Input input;
    input.m_slots = m_lightSlots;
    const dreLightRenderer* lights = dreLightRenderer::s_instance;
    input.m_visibleLights = lights != nullptr ? &dreLightRenderer::s_instance->getVisibleLights() : nullptr;
    input.m_forcedShadowLights = &forced;
    for (int i = 0; i < 4 && referencePosition != nullptr; ++i)
        input.m_referencePosition[i] = referencePosition[i];
    input.m_forcedLight = m_forcedShadowLight;
    input.m_maxSlots =
        m_maxShadowLights < int32_t(c_shadowLightSlots) ? m_maxShadowLights : int32_t(c_shadowLightSlots);
    input.m_fadeInStep = m_fadeInStep;
    input.m_fadeOutStep = m_fadeOutStep;
    input.m_frameStamp = frameCounter;
    input.m_forceAllShadows = forceAll;
    input.m_shadowsDisabled = disabled;
    input.m_reset = m_resetRequested;
    input.m_multipleCascadedLights = &m_multipleCascadedLights;
    uthTask* task = new dreShadowLightSelectionTask(input);
    if (start != nullptr)
        start->addSuccessor(task);
    if (finish != nullptr)
        task->addSuccessor(finish);
    m_resetRequested = false;
    return task;
}

void dreShadowRenderer::createShadowRenderTasks(uthTask* start, uthTask* finish, uthTask* lightsSpawner, uthTask*,
                                                uthTask*, uthTask* renderPredecessor, const PSSG::PCamera&,
                                                wgaOcclusionManager*, dreOcclusionCulling*, int32_t, bool, bool, bool,
                                                const uint32_t*)
{
    if (start == nullptr || finish == nullptr)
        return;
    // With no shadow map to draw, the end still comes after the pass that
    // precedes the shadow maps on the screen's context.
    start->addSuccessor(finish);
    if (renderPredecessor != nullptr)
        renderPredecessor->addSuccessor(finish);
    if (lightsSpawner != nullptr)
        start->addSuccessor(lightsSpawner);
}

} // namespace Tarvel
