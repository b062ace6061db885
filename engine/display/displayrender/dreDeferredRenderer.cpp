// dreDeferredRenderer.cpp
#include "engine/display/displayrender/dreDeferredRenderer.h"

#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/effects/dnoDecal.h"
#include "engine/display/displaynodes/effects/dnoDynamicWeather.h"
#include "engine/display/displaynodes/effects/dnoFxLightning.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displayrender/dreRenderFrameData.h"
#include "engine/display/displayrender/dreRenderManager.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/render/PSSGRenderInterface.h"

#include <algorithm>
#include <cstring>

namespace Tarvel
{
namespace
{
// Presents on the main thread, which owns the immediate context.
class dreRenderEndTask : public wgaFrameWaitTask
{
public:
    dreRenderEndTask() : wgaFrameWaitTask("renderTaskGraphEnd", UTH_AFFINITY_ATTACHED) {}
    void doWork(uthTaskWorker*) override
    {
        if (PSSG::PRenderInterface::s_renderInterface != nullptr)
            PSSG::PRenderInterface::s_renderInterface->finishFrame();
    }
};
} // namespace

// Follows the active level to find the rain to animate. m_level is kept only to compare later
// events with; the level is not used through it.
void dreRainRenderer::onEngineEvent(const tviEvent& event)
{
    if (event.category != WGA_EVENT_CATEGORY_LEVEL || event.subject == nullptr)
        return;
    if (event.id == wgaLevel::EVENT_ACTIVATED)
    {
        const wgaLevelProperties* properties = static_cast<wgaLevel*>(event.subject)->getLevelProperties();
        m_rain = properties != nullptr ? properties->getRain() : nullptr;
        m_level = event.subject;
    }
    else if ((event.id == wgaLevel::EVENT_DEACTIVATED || event.id == wgaLevel::EVENT_PRE_UNLOAD) &&
             event.subject == m_level)
    {
        // Only the level activated last may clear the rain. If level B is activated before A is
        // deactivated, A's late event no longer matches m_level and B's rain stays. When both
        // closing events come for one level, the second finds m_level null and changes nothing.
        m_rain = nullptr;
        m_level = nullptr;
    }
}

void dreRainRenderer::advance(const wcoClock& clock)
{
    // Null while no level is active, and also when the active level has no properties or no rain.
    if (m_rain != nullptr)
        (void)m_rain->advanceDropAnimation(clock);
}

void dreDeferredRenderer::build3DFrameGraph(uthTask*, bool, const wcoClock& clock) { m_rain.advance(clock); }

// A frame without a scene still needs the barrier released and the frame presented, so it starts
// the same way as one with a scene.
uthTask* dreDeferredRenderer::buildRenderTaskGraphWithoutScene() { return s_startRenderGraph(); }

// Has a side effect besides making the task: it releases the frame manager's hold on the 3-D
// barrier, so call it once for a frame. The new task goes to the caller, and nothing here keeps a
// pointer to it. Without a frame manager only the release is skipped.
uthTask* dreDeferredRenderer::s_startRenderGraph()
{
    if (wgaFrameManager* frames = wgaFrameManager::s_getInstance())
        wgaFrameManager::s_releaseSlot(frames->m_startAll3DBarrier);
    return new dreRenderEndTask();
}

void dreDeferredRenderer::s_selectHierarchicalLODs(PSSG::PDatabase* database, const PSSG::PVector4& cameraPosition)
{
    if (database == nullptr)
        return;
    PSSG::forEachListed<dnoHierarchicalLOD>(database, &dnoHierarchicalLOD::s_element,
                                            [&cameraPosition](dnoHierarchicalLOD* node)
                                            { node->selectActiveList(cameraPosition); });
}

// Flattens a camera node into the plain values that the node updates read. A null camera gives a
// default-constructed dreCameraData, so callers need no test of their own.
dreCameraData dreDeferredRenderer::s_cameraDataOf(const PSSG::PCameraNode* camera)
{
    dreCameraData data;
    if (camera == nullptr)
        return data;
    data.m_viewProjection = camera->getViewProjectionMatrix();
    const PSSG::PCameraProjection& projection = camera->getProjection();
    // Only two terms of the projection are copied, and they change rows: [0].x lands in row 2 and
    // [1].y in row 3. m_cameraMatrix is therefore not a projection matrix to multiply with.
    data.m_cameraMatrix.m_rows[2].x = projection.m_projection.m_rows[0].x;
    data.m_cameraMatrix.m_rows[3].y = projection.m_projection.m_rows[1].y;
    data.m_perspective = projection.m_isPerspective;
    // The field of view and the extents are both filled whatever the camera's kind; m_perspective
    // tells a reader which kind it is.
    data.m_fieldOfViewY = projection.m_parameters[PSSG::PCameraProjection::c_fov];
    data.m_orthographicExtents[0] = projection.m_top;
    data.m_orthographicExtents[1] = projection.m_parameters[PSSG::PCameraProjection::c_bottom];
    // A camera looks down its own -z axis.
    const PSSG::PMatrix4& world = camera->getGlobalMatrix();
    // Row 2 of the world matrix is the camera's +z axis, hence the minus signs: an unrotated
    // camera has (0, 0, 1) there and gets the forward vector (0, 0, -1). The w of 0 marks a
    // direction, while the position below takes w 1.
    data.m_forward = PSSG::PVector4{-world.m_rows[2].x, -world.m_rows[2].y, -world.m_rows[2].z, 0.0f};
    data.m_position = PSSG::PVector4{world.m_rows[3].x, world.m_rows[3].y, world.m_rows[3].z, 1.0f};
    return data;
}

void dreDeferredRenderer::s_updateDecals(PSSG::PDatabase* database, const dreCameraData& camera)
{
    if (database != nullptr)
        PSSG::forEachListed<dnoDecal>(database, &dnoDecal::s_element,
                                      [&camera](dnoDecal* decal) { decal->updateDecalTransform(camera); });
}

void dreDeferredRenderer::s_updateWeathers(PSSG::PDatabase* database, const dreCameraData& camera)
{
    if (database != nullptr)
        PSSG::forEachListed<dnoDynamicWeather>(database, &dnoDynamicWeather::s_element,
                                               [&camera](dnoDynamicWeather* weather)
                                               { weather->updateWeather(camera); });
}

void dreDeferredRenderer::s_updateParticleSystems(PSSG::PDatabase* database, const dreCameraData& camera,
                                                  const dreFrameData& frame)
{
    if (database == nullptr)
        return;
    // One step is shared by all the particle systems of the database, so they advance by the same
    // time in a frame.
    dnoParticleSystem::FrameData step;
    step.m_timeStep = frame.m_timeStep;
    PSSG::forEachListed<dnoParticleSystem>(database, &dnoParticleSystem::s_element,
                                           [&](dnoParticleSystem* system) {
                                               system->updateForRendering(camera.m_position, frame.m_wind, step,
                                                                          frame.m_nightDayValues,
                                                                          frame.m_nightDayCount);
                                           });
}

void dreDeferredRenderer::s_updateLightnings(PSSG::PDatabase* database)
{
    if (database != nullptr)
        PSSG::forEachListed<dnoFxLightning>(database, &dnoFxLightning::s_element,
                                            [](dnoFxLightning* bolt) { bolt->updateLightning(); });
}

void dreDeferredRenderer::addResources(urmResourceContext*) {}

void dreDeferredRenderer::onResourcesLoaded() {}

void dreDeferredRenderer::initOnMainThread(PSSG::PRenderContext*, const wcoClock&) {}

void dreDeferredRenderer::releaseRenderTargetBindings() {}

void dreDeferredRenderer::onTargetsResized() {}

void dreDeferredRenderer::bindRenderTargets() {}

void dreDeferredRenderer::update(const wcoClock&) {}

void dreDeferredRenderer::onEngineEvent(const tviEvent&) {}

// Updates the level's nodes right here, on the calling thread, before it returns. The returned
// task only ends the frame; it does not carry these updates.
uthTask* dreDeferredRenderer::buildRenderTasks(PSSG::PDX11RenderDevice*, dreRenderList&, const PSSG::PCamera&, float,
                                               dreFrameRenderRequest& request, const wcoClock& clock)
{
    // The level's nodes get ready for drawing once a frame, before anything
    // draws from their lists.
    if (wgaLevel* level = request.m_level)
    {
        PSSG::PDatabase* database = level->getDatabase();
        // Without a camera node this is the default data. Decals, weathers and particle systems
        // are still updated with it, whereas the level-of-detail choice and the terrains are
        // skipped, since they would otherwise be picked for a position no camera has.
        const dreCameraData view = s_cameraDataOf(request.m_cameraNode);
        // The position is passed with w 0 in place of the w 1 that s_cameraDataOf sets.
        if (request.m_cameraNode != nullptr)
            s_selectHierarchicalLODs(database,
                                     PSSG::PVector4{view.m_position.x, view.m_position.y, view.m_position.z, 0.0f});
        s_updateDecals(database, view);
        s_updateWeathers(database, view);
        const dreRenderManager* manager = dreRenderManager::s_instance;
        // Without a render manager the particle systems get a default dreFrameData, and the
        // terrains below a frame time of 0.
        s_updateParticleSystems(database, view, manager != nullptr ? manager->getFrameData() : dreFrameData{});
        // The terrains' rings follow the camera.
        if (request.m_cameraNode != nullptr)
            dreRenderManager::s_updateTerrainsForCamera(database, view,
                                                        manager != nullptr ? manager->getFrameTime() : 0.0f);
        s_updateLightnings(database);
    }
    // The rain advances with the frame graph's 3-D part (build3DFrameGraph).
    (void)clock;
    // The choice also decides about the barrier: when m_postProcessAnd2D is false,
    // s_startRenderGraph does not run, so the barrier is not released here and the caller gets
    // null instead of an end task. The level's nodes have been updated in both cases.
    return request.m_postProcessAnd2D ? s_startRenderGraph() : nullptr;
}

} // namespace Tarvel
