// dreTerrainBlendTask.cpp
#include "engine/display/displayrender/terrain/dreTerrainBlendTask.h"

#include "common/commoncore/tvTag.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <atomic>

namespace Tarvel
{
namespace
{
constexpr uint32_t c_allViews = 0xFFFF;
constexpr uint32_t c_blendJitterCount = 8;
constexpr uint32_t c_mainView = 0;
constexpr uint32_t c_previousView = 10;
constexpr uint32_t c_currentView = 9;
constexpr uint32_t c_cullingView = 11;

// The one view set of a blend draw: the request's camera as the only view.
dreViewSet blendViews(const PSSG::PCamera& camera)
{
    dreViewSet views;
    views.m_jitterScale = 1.0f;
    views.m_jitterSampleCount = c_blendJitterCount;
    views.m_cameras[c_previousView] = views.m_cameras[c_currentView];
    views.m_cameras[c_currentView] = camera;
    views.m_cameras[c_mainView] = camera;
    views.m_cameras[c_cullingView] = camera;
    views.m_cameraCount = 1;
    return views;
}

// The blend node at the terrain's position without rotation or scale.
void placeBlendNode(PSSG::PRenderNode& node, const PSSG::PVector4& terrainPosition)
{
    const PSSG::PMatrix4 global = PSSG::PMatrix4::translation(terrainPosition.x, terrainPosition.y, terrainPosition.z);
    if (PSSG::PNode* parent = node.getParent())
        node.setLocalMatrix(PSSG::PMatrix4::compose(PSSG::PMatrix4::affineInverse(parent->getGlobalMatrix()), global));
    else
        node.setLocalMatrix(global);
    node.updateGlobalMatrix();
}

// The one entry per cached group; blend tasks run on the screen's thread
// only, one after another. A shader reload (on another thread) only raises
// the generation: a new group may take the address of a freed one, so the
// entry must not survive the reload even when the pointer matches.
struct dreRingPosCache
{
    const PSSG::PShaderGroup* m_group = nullptr;
    int32_t m_index = -1;
    uint32_t m_generation = 0;
};
dreRingPosCache s_ringPosCache;
std::atomic<uint32_t> s_ringPosGeneration{0};
} // namespace

void dreRenderTerrainBlendTask::s_resetRingPosCache() { s_ringPosGeneration.fetch_add(1, std::memory_order_release); }

dreRenderTerrainBlendTask::dreRenderTerrainBlendTask(const dreDeferredRenderer::TTerrainBlendParam& request)
    : dreRenderTask("dreRenderTerrainBlendTask", 0xFF0000, "Render Terrain Blend Task"), m_request(request)
{
}

int32_t dreRenderTerrainBlendTask::s_ringPosIndex(const PSSG::PShaderInstance* shader)
{
    const PSSG::PShaderGroup* group = shader != nullptr ? shader->getShaderGroup() : nullptr;
    if (group == nullptr)
        return -1;
    const uint32_t generation = s_ringPosGeneration.load(std::memory_order_acquire);
    if (s_ringPosCache.m_group != group || s_ringPosCache.m_generation != generation)
    {
        s_ringPosCache.m_group = group;
        s_ringPosCache.m_generation = generation;
        s_ringPosCache.m_index = group->getParameterIndex(CommonCore::tvTag("RingPos"));
    }
    return s_ringPosCache.m_index;
}

void dreRenderTerrainBlendTask::doWork(uthTaskWorker* worker)
{
    m_rendered = false;
    dreRenderTask::doWork(worker);
    if (!m_rendered)
        PSSG::PReadBackRequest::answerFailed(m_request.m_result);
}

void dreRenderTerrainBlendTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    m_rendered = true;
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    PSSG::PRenderTarget* target = m_request.m_targetIndex < targets->m_terrainBlend.size()
                                      ? targets->m_terrainBlend[m_request.m_targetIndex]
                                      : nullptr;
    if (target == nullptr)
    {
        // The targets shrank since the request (or never came): nothing is
        // drawn, and the requester learns that no copy comes.
        PSSG::PReadBackRequest::answerFailed(m_request.m_result);
        return;
    }
    auto* screen = dynamic_cast<PSSG::PDX11CommandList*>(context);
    if (screen != nullptr)
    {
        PSSG::PRenderTarget* colours[PSSG::PRenderTargets::c_colourCount] = {target};
        screen->setRenderTargets(nullptr, colours, PSSG::PDepthSelection{});
        screen->setScaledViewport(target, 1.0f);
    }
    const dreViewSet views = blendViews(m_request.m_camera);

    dnoTerrain* terrain = m_request.m_terrain;
    PSSG::PRenderNode* node = terrain != nullptr ? terrain->m_blendRenderNode : nullptr;
    PSSG::PShaderInstance* shader = terrain != nullptr ? terrain->m_blendShaderInstance : nullptr;
    if (node != nullptr)
    {
        const PSSG::PVector4& terrainPosition = terrain->getGlobalMatrix().m_rows[3];
        const PSSG::PVector4& viewPosition = m_request.m_camera.getWorldMatrix().m_rows[3];
        const int32_t ringPos = s_ringPosIndex(shader);
        if (ringPos >= 0)
        {
            const float value[4] = {viewPosition.x - terrainPosition.x, viewPosition.y - terrainPosition.y, 0.0f, 0.0f};
            (void)shader->setVector4(ringPos, value, PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4);
        }
        placeBlendNode(*node, terrainPosition);
        PSSG::PRenderInstance* instance = node->getFirstRenderInstance();
        if (instance != nullptr)
        {
            PBTreeNodeForRenderList entry{};
            entry.m_renderInstance = instance;
            entry.m_shaderInstance = shader != nullptr ? shader : instance->getShader();
            entry.m_viewBits = 1;
            drawRenderList(context, views, &entry, c_blendPassMask, c_allViews);
        }
    }

    // The render-context lock is held by the task base.
    if (m_request.m_result == nullptr)
        return;
    PSSG::PRenderInterface* renderInterface = PSSG::PRenderInterface::s_renderInterface;
    PSSG::PReadBackRequest* copy =
        renderInterface != nullptr ? renderInterface->createReadBackRequest(target, m_request.m_texture) : nullptr;
    // A copy that cannot be made (texture of another size or format) is
    // answered as failed, else the requester would wait for it for good.
    delete *m_request.m_result;
    *m_request.m_result = copy;
    if (copy == nullptr)
        PSSG::PReadBackRequest::answerFailed(m_request.m_result);
}

} // namespace Tarvel
