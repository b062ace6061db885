// dreRenderManager.cpp
// Without a 3-D pipeline a render graph is a single held end task that
// presents the frame the device began; it still starts the frame's 3-D work
// so that what waits for it goes on.
#include "engine/display/displayrender/dreRenderManager.h"

#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/effects/dnoDecal.h"
#include "engine/display/displaynodes/effects/dnoDynamicWeather.h"
#include "engine/display/displaynodes/effects/dnoFxLightning.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/model/dnoGraphicModelLibraries.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displaynodes/terrain/dnoTerrainDefaultMaterialLibrary.h"
#include "engine/display/displayrender/dreRenderFrameData.h"
#include "engine/display/displayrender/dreRenderLibraries.h"
#include "engine/display/displayrender/dreRenderTargetManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "engine/world/worldgame/wgaSettingsLibraries.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGNode.h"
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

uthTask* startRenderGraph()
{
    if (wgaFrameManager* frames = wgaFrameManager::s_getInstance())
        wgaFrameManager::s_releaseSlot(frames->m_startAll3DBarrier);
    return new dreRenderEndTask();
}

// Runs visit on the current level's database under the level lock (nothing
// without a current level).
void withCurrentLevelDatabase(void (*visit)(PSSG::PDatabase*))
{
    const uint32_t id = wgaLevelManager::s_getCurrentLevelId();
    if (id == 0)
        return;
    wgaLevelLock lock(id);
    if (wgaLevel* level = lock.getLevel())
        visit(level->getDatabase());
}

} // namespace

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
        m_rain = nullptr;
        m_level = nullptr;
    }
}

void dreRainRenderer::advance(const wcoClock& clock)
{
    if (m_rain != nullptr)
        (void)m_rain->advanceDropAnimation(clock);
}

void dreDeferredRenderer::build3DFrameGraph(uthTask*, bool, const wcoClock& clock) { m_rain.advance(clock); }

uthTask* dreDeferredRenderer::buildRenderTaskGraphWithoutScene() { return startRenderGraph(); }

void dreDeferredRenderer::s_selectHierarchicalLODs(PSSG::PDatabase* database, const PSSG::PVector4& cameraPosition)
{
    if (database == nullptr)
        return;
    PSSG::forEachListed<dnoHierarchicalLOD>(database, &dnoHierarchicalLOD::s_element,
                                            [&cameraPosition](dnoHierarchicalLOD* node)
                                            { node->selectActiveList(cameraPosition); });
}

dreCameraData dreDeferredRenderer::s_cameraDataOf(const PSSG::PCameraNode* camera)
{
    dreCameraData data;
    if (camera == nullptr)
        return data;
    data.m_viewProjection = camera->getViewProjectionMatrix();
    const PSSG::PCameraProjection& projection = camera->getProjection();
    data.m_cameraMatrix.m_rows[2].x = projection.m_projection.m_rows[0].x;
    data.m_cameraMatrix.m_rows[3].y = projection.m_projection.m_rows[1].y;
    data.m_perspective = projection.m_isPerspective;
    data.m_fieldOfViewY = projection.m_parameters[PSSG::PCameraProjection::c_fov];
    data.m_orthographicExtents[0] = projection.m_top;
    data.m_orthographicExtents[1] = projection.m_parameters[PSSG::PCameraProjection::c_bottom];
    // A camera looks down its own -z axis.
    const PSSG::PMatrix4& world = camera->getGlobalMatrix();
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

void dreRenderManager::s_getNodeBounds(const PSSG::PNode* node, PSSG::PVector4& minimum, PSSG::PVector4& maximum,
                                       PSSG::PMatrix4& world)
{
    world = node->getGlobalMatrix();
    if (node->isTypeOf(&PSSG::PLightNode::s_element))
    {
        float low[3];
        float high[3];
        static_cast<const PSSG::PLightNode*>(node)->getLocalBounds(low, high);
        minimum = PSSG::PVector4{low[0], low[1], low[2], 0.0f};
        maximum = PSSG::PVector4{high[0], high[1], high[2], 0.0f};
        return;
    }
    minimum = node->getBoundsMin();
    maximum = node->getBoundsMax();
    if (node->isTypeOf(&dnoGraphicModel::s_element) && (node->getNodeMask() & dnoGraphicModel::c_flagLarge) != 0)
    {
        // A cube reaching 0.75 of the largest extent from the box centre on
        // every side: it holds the whole box, however the box is turned.
        const float half = 0.75f * std::max({maximum.x - minimum.x, maximum.y - minimum.y, maximum.z - minimum.z});
        const PSSG::PVector4 centre{(minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f,
                                    (minimum.z + maximum.z) * 0.5f, 0.0f};
        minimum = PSSG::PVector4{centre.x - half, centre.y - half, centre.z - half, minimum.w};
        maximum = PSSG::PVector4{centre.x + half, centre.y + half, centre.z + half, maximum.w};
        return;
    }
    if (node->isTypeOf(&dnoParticleSystem::s_element))
    {
        // With settings: the emitter shapes at every emission point.
        const auto* system = static_cast<const dnoParticleSystem*>(node);
        if (system->getSettings() != nullptr)
        {
            system->computeBounds(minimum, maximum);
            world = PSSG::PMatrix4::identity();
            return;
        }
        // Without: the box the eight placed corners span, in world space.
        PSSG::PVector4 low = world.transformPoint(PSSG::boxCorner(minimum, maximum, 0));
        PSSG::PVector4 high = low;
        for (uint32_t k = 1; k < 8; ++k)
            PSSG::growBounds(low, high, world.transformPoint(PSSG::boxCorner(minimum, maximum, k)));
        minimum = low;
        maximum = high;
        world = PSSG::PMatrix4::identity();
    }
}

void dreRenderManager::getRenderResolution(int32_t& width, int32_t& height) const
{
    width = m_renderWidth;
    height = m_renderHeight;
}

void dreRenderManager::update(const wcoClock& clock, wgaLevel*)
{
    m_frameTime = float(clock.getGameTime());
    m_frameTimeStep = clock.getGameDelta();
}

dreFrameData dreRenderManager::getFrameData() const
{
    dreFrameData frame;
    frame.m_timeStep = m_frameTimeStep;
    frame.m_wind = PSSG::PVector4{m_wind[0], m_wind[1], m_wind[2], 0.0f};
    if (m_particleChannels != nullptr)
    {
        frame.m_nightDayCount = std::min(m_particleChannelCount, dreFrameData::c_nightDayChannelCount);
        for (uint32_t i = 0; i < frame.m_nightDayCount; ++i)
            frame.m_nightDayValues[i] = m_particleChannels[i];
    }
    return frame;
}

uthTask* dreRenderManager::buildLevelRenderTaskGraph(PSSG::PCameraNode* camera, wgaLevel* level, bool)
{
    // Once a frame, before anything draws from their lists.
    if (camera != nullptr && level != nullptr)
    {
        const PSSG::PVector4& position = camera->getGlobalMatrix().m_rows[3];
        dreDeferredRenderer::s_selectHierarchicalLODs(level->getDatabase(),
                                                      PSSG::PVector4{position.x, position.y, position.z, 0.0f});
    }
    PSSG::PDatabase* database = level != nullptr ? level->getDatabase() : nullptr;
    const dreCameraData data = dreDeferredRenderer::s_cameraDataOf(camera);
    dreDeferredRenderer::s_updateDecals(database, data);
    dreDeferredRenderer::s_updateWeathers(database, data);
    dreDeferredRenderer::s_updateParticleSystems(database, data, getFrameData());
    // The node update of the frame: the terrains' rings follow the camera.
    if (camera != nullptr && level != nullptr)
        s_updateTerrainsForCamera(level->getDatabase(), data, m_frameTime);
    dreDeferredRenderer::s_updateLightnings(database);
    return startRenderGraph();
}

void dreRenderManager::adaptToSize(int32_t width, int32_t height)
{
    // The scene renders at the window's size unless a resolution was set.
    if (m_renderWidth <= 0 || m_renderHeight <= 0)
    {
        m_renderWidth = width;
        m_renderHeight = height;
    }
    if (dreRenderTargetManager* targets = dreRenderTargetManager::s_instance)
    {
        targets->setSize(width, height);
        targets->setRenderResolution(m_renderWidth, m_renderHeight);
        targets->setDirty(false);
    }
}

void drePostProcManager::updateGUI(const wcoClock&) {}

void drePostProcManager::s_collectZones(PSSG::PDatabase* database, const PSSG::PVector4& point,
                                        CommonCore::tvVector<wgaUberPostProcessZoneComponent*>& out)
{
    out.clear();
    if (database == nullptr)
        return;
    PSSG::forEachListed<wgaUberPostProcessZoneComponent>(
        database, &wgaUberPostProcessZoneComponent::s_element,
        [&](wgaUberPostProcessZoneComponent* zone)
        {
            const wacEntity* entity = zone->getEntity();
            const PSSG::PNode* root = entity != nullptr ? entity->getRootNode() : nullptr;
            if (zone->isDisabled() || root == nullptr || !root->isTypeOf(&dnoShape::s_element))
                return;
            if (static_cast<const dnoShape*>(root)->containsPoint(point))
                out.push_back(zone);
        });
    std::stable_sort(out.begin(), out.end(),
                     [](const wgaUberPostProcessZoneComponent* a, const wgaUberPostProcessZoneComponent* b)
                     { return a->getPriority() > b->getPriority(); });
}

void dreRenderManager::applyShaderLODSettings()
{
    const wgaGlobalSettingsLibrary* settings = wgaGlobalSettingsLibrary::s_get();
    if (settings == nullptr)
        return;
    const wgaShaderLODDistanceSettings& lod = settings->m_shaderLODDistance;
    m_shaderLODDistances[0] = lod.m_cornea;
    m_shaderLODDistances[1] = lod.m_eyelash;
    m_shaderLODDistances[2] = lod.m_skin;
    m_shaderLODDistances[3] = lod.m_hair;
    m_skinDistance2 = lod.m_skin;
}

void dreGlobalSettingsListener::onEngineEvent(const tviEvent& event)
{
    const char* file = static_cast<const char*>(event.subject);
    if (event.category == WGA_EVENT_CATEGORY_LIBRARY && event.id == 1 && file != nullptr &&
        std::strcmp(file, "globalsettings.kli") == 0)
        m_manager->applyShaderLODSettings();
}

const char* const dreRenderManager::c_libraryFiles[6] = {
    dreLightBehaviorLibrary::c_fileName, dnoTerrainDefaultMaterialLibrary::c_fileName,
    c_dnoModelLibraryFiles[0],           c_dnoModelLibraryFiles[1],
    c_dnoModelLibraryFiles[2],           dreNightDayCloudTexturesLibrary::c_fileName};

int32_t dreRenderManager::s_loadLibraries()
{
    wgaLibraryManager* manager = wgaLibraryManager::s_instance;
    if (manager == nullptr)
        return c_libraryLoadError;
    // A library that fails keeps its readers on their own rules; the others
    // still load, so one bad file does not take the rest with it.
    bool loaded = true;
    for (const char* name : c_libraryFiles)
    {
        bool binaryWritten = false;
        loaded = manager->loadLibrary(name, binaryWritten, 0) && loaded;
    }
    return loaded ? 0 : c_libraryLoadError;
}

void dreRenderManager::s_refreshModelsFromLibraries(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return;
    PSSG::forEachListed<dnoGraphicModel>(database, &dnoGraphicModel::s_element,
                                         [](dnoGraphicModel* model) { model->refreshFromLibraries(); });
}

bool dreRenderManager::s_isMaskedModelName(const char* name)
{
    if (name == nullptr)
        return false;
    for (const char* prefix : {"hpr_gp_", "hpr_light_", "hpr_shd_", "plh_"})
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

void dreRenderManager::s_applyNodeMasking(dnoSceneObject* model)
{
    if (model != nullptr && s_isMaskedModelName(model->getName()))
        model->setVisible(false);
}

float dreRenderManager::s_getShadowSplitWidth(uint32_t split)
{
    // tan(45 degrees) = 1: the half width of a 90-degree view is the distance.
    dreRenderManager* manager = s_instance;
    return manager != nullptr && split < c_shadowSplitCount
               ? 2.0f * manager->getRenderer()->getShadowSplitDistances()[split]
               : 0.0f;
}

void dreModelLibrariesListener::onEngineEvent(const tviEvent& event)
{
    const char* file = static_cast<const char*>(event.subject);
    if (event.category != WGA_EVENT_CATEGORY_LIBRARY || event.id != 1 || file == nullptr)
        return;
    bool ours = false;
    for (const char* name : c_dnoModelLibraryFiles)
        ours = ours || std::strcmp(file, name) == 0;
    if (ours)
        withCurrentLevelDatabase(&dreRenderManager::s_refreshModelsFromLibraries);
}

bool dreRenderManager::s_areTerrainsReady(PSSG::PDatabase* database)
{
    bool ready = true;
    if (database != nullptr)
        PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                        [&](dnoTerrain* terrain) { ready = ready && terrain->isReady(); });
    return ready;
}

void dreRenderManager::s_reloadTerrainLibraries(PSSG::PDatabase* database)
{
    if (database != nullptr)
        PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                        [](dnoTerrain* terrain) { terrain->onLibrariesReloaded(); });
}

void dreRenderManager::s_updateTerrainsForCamera(PSSG::PDatabase* database, const dreCameraData& view, float time)
{
    if (database != nullptr)
        PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                        [&](dnoTerrain* terrain) { terrain->updateForCamera(view, time); });
}

void dreTerrainLibrariesListener::onEngineEvent(const tviEvent& event)
{
    if (event.category == WGA_EVENT_CATEGORY_LIBRARY && event.id == 1)
        withCurrentLevelDatabase(&dreRenderManager::s_reloadTerrainLibraries);
}

} // namespace Tarvel
