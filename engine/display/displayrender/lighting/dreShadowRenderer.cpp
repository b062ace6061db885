// dreShadowRenderer.cpp
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"

#include "common/commoncore/tvCrt.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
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
// The shadow pipeline behind these tasks comes with the shadow renderer's
// own passes; until then the selection and the shadow maps stand at their
// places in the graph and keep its order.

void dreShadowRenderer::resetFrameLights()
{
    for (SShadowLightSlot& slot : m_lightSlots)
        slot = SShadowLightSlot{};
}

uthTask* dreShadowRenderer::createShadowLightSelectionTask(uthTask* start, uthTask* finish,
                                                           const CommonCore::tvVector<PSSG::PLightNode*>&,
                                                           const float[4], uint64_t, bool, bool)
{
    uthTask* task = new dreEmptyTask("dreShadowLightSelectionTask", c_dreSpawnerPriority);
    if (start != nullptr)
        start->addSuccessor(task);
    if (finish != nullptr)
        task->addSuccessor(finish);
    return task;
}

} // namespace Tarvel
