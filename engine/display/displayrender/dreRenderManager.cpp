// dreRenderManager.cpp
// Without a 3-D pipeline a render graph is a single held end task that
// presents the frame the device began; it still starts the frame's 3-D work
// so that what waits for it goes on.
#include "engine/display/displayrender/dreRenderManager.h"

#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/model/dnoGraphicModelLibraries.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displaynodes/terrain/dnoTerrainDefaultMaterialLibrary.h"
#include "engine/display/displayrender/dreRenderFrameData.h"
#include "engine/display/displayrender/dreRenderLibraries.h"
#include "engine/display/displayrender/dreRenderTargetManager.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "engine/world/worldgame/wgaSettingsLibraries.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"

#include <algorithm>
#include <cstring>

namespace Tarvel
{
namespace
{
// Runs visit on the current level's database under the level lock (nothing
// without a current level).
void withCurrentLevelDatabase(void (*visit)(PSSG::PDatabase*))
{
    const uint32_t id = wgaLevelManager::s_getCurrentLevelId();
    if (id == 0)
        return;
    wgaLevelLock lock(id);
    // The id was read before the lock was taken, so the lock may hold no level by now; visit is
    // then skipped. visit must accept a null database.
    if (wgaLevel* level = lock.getLevel())
        visit(level->getDatabase());
}

} // namespace

// The box and world belong together: a caller places the box with the matrix it gets back. Lights
// and ordinary nodes give a local box with their global matrix, while particle systems give an
// already placed box with the identity, so that it is not moved twice.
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
        // The centre is taken before minimum and maximum are overwritten. A box from (0, 0, 0) to
        // (4, 2, 2) has half = 3 and centre (2, 1, 1), which gives (-1, -2, -2) to (5, 4, 4).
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
        // Both ends start at a real corner, not at the origin, which would otherwise be drawn into
        // the box; the loop therefore begins at corner 1.
        PSSG::PVector4 high = low;
        for (uint32_t k = 1; k < 8; ++k)
            PSSG::growBounds(low, high, world.transformPoint(PSSG::boxCorner(minimum, maximum, k)));
        // Written only after the loop, because every boxCorner call still reads the local minimum
        // and maximum.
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

// Stores the frame's time and step for buildLevelRenderTaskGraph, which hands the time to the
// terrains and the step to the particle systems. It has to run first in the frame, or they work
// with the previous frame's values.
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
        // Channels beyond c_nightDayChannelCount are dropped. Without a channel array the count
        // and values keep their defaults.
        frame.m_nightDayCount = std::min(m_particleChannelCount, dreFrameData::c_nightDayChannelCount);
        for (uint32_t i = 0; i < frame.m_nightDayCount; ++i)
            frame.m_nightDayValues[i] = m_particleChannels[i];
    }
    return frame;
}

// Brings the level's nodes up to date for this camera and then starts the render graph. A null
// camera or level skips or empties the updates, but the graph is still started and its end task
// returned, so whoever waits for the frame is not left hanging.
uthTask* dreRenderManager::buildLevelRenderTaskGraph(PSSG::PCameraNode* camera, wgaLevel* level, bool)
{
    // Once a frame, before anything draws from their lists.
    if (camera != nullptr && level != nullptr)
    {
        // The fourth row of the global matrix holds the translation, which is the camera's world
        // position.
        const PSSG::PVector4& position = camera->getGlobalMatrix().m_rows[3];
        dreDeferredRenderer::s_selectHierarchicalLODs(level->getDatabase(),
                                                      PSSG::PVector4{position.x, position.y, position.z, 0.0f});
    }
    PSSG::PDatabase* database = level != nullptr ? level->getDatabase() : nullptr;
    // Taken once, so decals, weathers, particle systems and terrains all see the same camera. A
    // null camera gives the defaults, which is why the terrain update below is skipped then: the
    // rings would move to a place no camera is at.
    const dreCameraData data = dreDeferredRenderer::s_cameraDataOf(camera);
    dreDeferredRenderer::s_updateDecals(database, data);
    dreDeferredRenderer::s_updateWeathers(database, data);
    dreDeferredRenderer::s_updateParticleSystems(database, data, getFrameData());
    // The node update of the frame: the terrains' rings follow the camera.
    if (camera != nullptr && level != nullptr)
        s_updateTerrainsForCamera(level->getDatabase(), data, m_frameTime);
    dreDeferredRenderer::s_updateLightnings(database);
    // Comes last because it releases the 3-D start barrier: the updates above must be done before
    // the work behind it goes on.
    return dreDeferredRenderer::s_startRenderGraph();
}

void dreRenderManager::adaptToSize(int32_t width, int32_t height)
{
    // The scene renders at the window's size unless a resolution was set.
    if (m_renderWidth <= 0 || m_renderHeight <= 0)
    {
        // One unset side replaces both, so a stored 1280 by 0 becomes the window's full size and
        // not a mix of the two.
        m_renderWidth = width;
        m_renderHeight = height;
    }
    // Without a target manager only the render resolution above is settled. The dirty mark is
    // cleared once both sizes have been handed over.
    if (dreRenderTargetManager* targets = dreRenderTargetManager::s_instance)
    {
        targets->setSize(width, height);
        targets->setRenderResolution(m_renderWidth, m_renderHeight);
        targets->setDirty(false);
    }
}

// Copies the distances out of the settings library, so a changed library takes effect only when
// this runs again. Without the library the present distances stay in force.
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
    // Despite its name this is the plain skin distance, not its square, and equals entry 2 above.
    m_skinDistance2 = lod.m_skin;
}

void dreGlobalSettingsListener::onEngineEvent(const tviEvent& event)
{
    const char* file = static_cast<const char*>(event.subject);
    // The subject is read as a file name only after the category and id have matched; the order of
    // these tests matters.
    if (event.category == WGA_EVENT_CATEGORY_LIBRARY && event.id == 1 && file != nullptr &&
        std::strcmp(file, "globalsettings.kli") == 0)
        m_manager->applyShaderLODSettings();
}

const char* const dreRenderManager::c_libraryFiles[6] = {
    dreLightBehaviorLibrary::c_fileName, dnoTerrainDefaultMaterialLibrary::c_fileName,
    c_dnoModelLibraryFiles[0],           c_dnoModelLibraryFiles[1],
    c_dnoModelLibraryFiles[2],           dreNightDayCloudTexturesLibrary::c_fileName};

// Answers 0 only when every library loaded. A missing library manager and a single failed file
// give the same error code, so the caller cannot tell them apart.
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
        // The call stands before "&& loaded" on purpose: the other way round, the first failure
        // would short-circuit the loading of all later files.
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
    // Matches only at the start of the name and with exact case: "plh_box" is masked, "box_plh_"
    // and "PLH_box" are not.
    for (const char* prefix : {"hpr_gp_", "hpr_light_", "hpr_shd_", "plh_"})
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

// Only hides. A model whose name is not masked keeps its visibility, and nothing here shows a
// hidden one again.
void dreRenderManager::s_applyNodeMasking(dnoSceneObject* model)
{
    if (model != nullptr && s_isMaskedModelName(model->getName()))
        model->setVisible(false);
}

// The width is twice the split distance, so a split at 25 gives 50. Without a manager, or for a
// split past the last one, the answer is 0.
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
    // The level lock and the walk over all models are spent only on a model library; other library
    // files end here.
    bool ours = false;
    for (const char* name : c_dnoModelLibraryFiles)
        ours = ours || std::strcmp(file, name) == 0;
    if (ours)
        withCurrentLevelDatabase(&dreRenderManager::s_refreshModelsFromLibraries);
}

// A null database or one without terrains counts as ready, so a level without terrain does not
// hold up its caller. After the first terrain that is not ready, isReady is no longer called on
// the rest, so it must not be relied on to advance them.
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

// time is passed on unchanged; the level graph gives the game time stored by update.
void dreRenderManager::s_updateTerrainsForCamera(PSSG::PDatabase* database, const dreCameraData& view, float time)
{
    if (database != nullptr)
        PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                        [&](dnoTerrain* terrain) { terrain->updateForCamera(view, time); });
}

void dreTerrainLibrariesListener::onEngineEvent(const tviEvent& event)
{
    // Unlike the model listener, this does not compare the file name: event 1 of the library
    // category makes the current level's terrains reload, whichever library it concerns.
    if (event.category == WGA_EVENT_CATEGORY_LIBRARY && event.id == 1)
        withCurrentLevelDatabase(&dreRenderManager::s_reloadTerrainLibraries);
}

} // namespace Tarvel
