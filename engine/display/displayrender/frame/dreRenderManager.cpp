// dreRenderManager.cpp
#include "engine/display/displayrender/frame/dreRenderManager.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/frame/cdCommonDisplay.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreScreenshotHelper.h"
#include "engine/display/displayrender/frame/dreShaderDebugPass.h"
#include "engine/display/displayrender/frame/dreSwitchTable.h"
#include "engine/display/displayrender/lighting/dreCubemapRenderer.h"
#include "engine/display/displayrender/lighting/dreLightHelper.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/display/displayrender/visibility/dreGlobalTransformTraversal.h"
#include "engine/display/displaytool/dtoRenderDocManager.h"
#include "platform/win32/plFile.h"
#include "platform/win32/plHandle.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/modifiers/PSSGStreamCompression.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/render/PSSGTextureStreamingManager.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/model/dnoGraphicModelLibraries.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displaynodes/terrain/dnoTerrainDefaultMaterialLibrary.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreRenderLibraries.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/terrain/dreTerrainInstances.h"
#include "engine/display/displayrender/terrain/dreTerrainMaterial.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "engine/world/worldgame/wgaSettingsLibraries.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace Tarvel
{
namespace
{
// The level phase is in turns; the shaders take it in radians.
constexpr float c_twoPi = 6.28318531f;
// Runs visit on the current level's database under the level lock (nothing
// without a current level).
// Engine-event categories the manager reacts to besides the level,
// library and graphic-option ones.
constexpr int32_t c_objectEventCategory = 6;
// With this id the object that changed comes in event.data, which onEngineEvent reads as a
// PSSG::PObject. The library category uses event.subject instead.
constexpr int32_t c_objectChanged = 2;
// The graphic options' event ids it reacts to.
constexpr int32_t c_optionTextureQuality = 0;
// The option events are used as signals: the handler reads the new value from dreGraphicOptions
// and not from the event.
constexpr int32_t c_optionTAA = 6;
constexpr int32_t c_optionAnisotropy = 7;
// "ReduceRenderRatio" renders at this ratio.
constexpr float c_reducedRenderRatio = 0.3f;
// The event could not be made.
constexpr int32_t c_noEvent = 13;

// Several steps depend on this test: the forced light helpers, the cubemap capture work, the fresh
// transforms before culling, and the binding of shaders after a technique change.
bool isEditor() { return CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor; }

// Returns null when the memory cannot be had, instead of throwing. That is why the manager's
// members are tested before use almost everywhere below. The empty parentheses value-initialise
// the object, and the caller owns it.
template <typename T>
T* makeOwned()
{
    return new (std::nothrow) T();
}

// The visitor is a plain function pointer, so a lambda passed here cannot capture. It may receive
// a null database; the visitors used in this file test for that themselves.
void withCurrentLevelDatabase(void (*visit)(PSSG::PDatabase*))
{
    // An id of 0 means there is no current level, so no lock is attempted.
    const uint32_t id = wgaLevelManager::s_getCurrentLevelId();
    if (id == 0)
        return;
    // The lock is a local and is held until visit returns. A visitor must therefore not keep the
    // database pointer for later use.
    wgaLevelLock lock(id);
    if (wgaLevel* level = lock.getLevel())
        visit(level->getDatabase());
}

} // namespace

// Builds a fresh value from what update and setParticleChannels last stored. The night-and-day
// values are copied into the frame, so the result does not depend on the level's array staying
// alive afterwards.
dreFrameData dreRenderManager::getFrameData() const
{
    dreFrameData frame;
    frame.m_timeStep = m_frameTimeStep;
    // The fourth component is 0, which makes the wind a direction: a translation in a 4x4 matrix
    // has no effect on it.
    frame.m_wind = PSSG::PVector4{m_wind[0], m_wind[1], m_wind[2], 0.0f};
    if (m_levelParticleParams != nullptr)
    {
        // The count is cut to the room in the frame's array, so a level with more parameters than
        // channels loses the surplus and the loop stays inside m_nightDayValues. Without level
        // parameters the count stays as dreFrameData set it.
        frame.m_nightDayCount = std::min(m_levelParticleParamCount, dreFrameData::c_nightDayChannelCount);
        for (uint32_t i = 0; i < frame.m_nightDayCount; ++i)
            frame.m_nightDayValues[i] = m_levelParticleParams[i];
    }
    return frame;
}

// Copies the distances out of the global settings. It runs at start-up and again when
// globalsettings.kli is reloaded; without the library the former values stay.
void dreRenderManager::applyShaderLODSettings()
{
    const wgaGlobalSettingsLibrary* settings = wgaGlobalSettingsLibrary::s_get();
    if (settings == nullptr)
        return;
    const wgaShaderLODDistanceSettings& lod = settings->m_shaderLODDistance;
    // The index is the meaning here: 0 cornea, 1 eyelash, 2 skin, 3 hair. A reader of
    // m_shaderLODDistances relies on this order.
    m_shaderLODDistances[0] = lod.m_cornea;
    m_shaderLODDistances[1] = lod.m_eyelash;
    m_shaderLODDistances[2] = lod.m_skin;
    m_shaderLODDistances[3] = lod.m_hair;
    // The skin distance is stored three times: in the table, in this member and in the shader
    // constants. Here it is the plain distance, not its square. The copies have to change
    // together.
    m_skinDistance2 = lod.m_skin;
    m_renderConstants.globalSettingsValue = lod.m_skin;
}

// The order matters for the first entry: s_loadLibraries sets the texture streaming level right
// after index 0. A file placed in front of the light behaviours would move that step.
const char* const dreRenderManager::c_libraryFiles[6] = {
    dreLightBehaviorLibrary::c_fileName, dnoTerrainDefaultMaterialLibrary::c_fileName,
    c_dnoModelLibraryFiles[0],           c_dnoModelLibraryFiles[1],
    c_dnoModelLibraryFiles[2],           dreNightDayCloudTexturesLibrary::c_fileName};

// Returns 0 when the six files loaded, or c_libraryLoadError when one or more failed or when there
// is no library manager.
int32_t dreRenderManager::s_loadLibraries()
{
    wgaLibraryManager* manager = wgaLibraryManager::s_instance;
    if (manager == nullptr)
        return c_libraryLoadError;
    // A library that fails keeps its readers on their own rules; the others
    // still load, so one bad file does not take the rest with it.
    bool loaded = true;
    for (uint32_t i = 0; i < std::size(c_libraryFiles); ++i)
    {
        bool binaryWritten = false;
        // The call stands on the left of && on purpose. With the operands swapped, the first
        // failure would make loaded false and the short circuit would skip the files that follow.
        loaded = manager->loadLibrary(c_libraryFiles[i], binaryWritten, 0) && loaded;
        // The streaming level follows the light behaviours: the libraries
        // after them size their textures with it.
        if (i == 0)
            if (const dreGraphicOptions* options = dreGraphicOptions::s_instance)
                PSSG::PTextureStreamingManager::s_get().setQualityLevel(
                    s_textureStreamingLevel(options->getTextureQuality()));
    }
    return loaded ? 0 : c_libraryLoadError;
}

// Lets the models of one database take their values from the libraries again. The caller provides
// the locking; onLibraryReloaded calls it under the level lock.
void dreRenderManager::s_refreshModelsFromLibraries(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return;
    PSSG::forEachListed<dnoGraphicModel>(database, &dnoGraphicModel::s_element,
                                         [](dnoGraphicModel* model) { model->refreshFromLibraries(); });
}

// Binds each render instance's shader to its group again. The editor needs this after the vertex
// render-target index switch has changed, because the techniques chosen before then no longer
// match the setting.
void dreRenderManager::s_relinkShaderInstances(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return;
    // The terrains' render instances are objects of their database too.
    PSSG::forEachListed<PSSG::PRenderInstance>(database, &PSSG::PRenderInstance::s_element,
                                               [](PSSG::PRenderInstance* instance)
                                               {
                                                   PSSG::PShaderInstance* shader = instance->getShader();
                                                   // An instance may have no shader, or a shader
                                                   // without a group. Both are skipped, since there is
                                                   // nothing to bind.
                                                   if (shader != nullptr && shader->getShaderGroup() != nullptr)
                                                       (void)shader->bindGroup();
                                               });
}

// The width is twice the split's distance: a split at 30 gives 60. A split index past the last
// one, or a call before the manager exists, gives 0.
float dreRenderManager::s_getShadowSplitWidth(uint32_t split)
{
    // tan(45 degrees) = 1: the half width of a 90-degree view is the distance.
    dreRenderManager* manager = s_instance;
    return manager != nullptr && split < c_shadowSplitCount
               ? 2.0f * manager->getRenderer()->getShadowSplitDistances()[split]
               : 0.0f;
}

bool dreRenderManager::s_areTerrainsReady(PSSG::PDatabase* database)
{
    // Starts as true, so a null database or one without terrains counts as ready. After the first
    // terrain that is not ready, the && keeps the rest from being asked, though the walk over them
    // goes on.
    bool ready = true;
    if (database != nullptr)
        PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                        [&](dnoTerrain* terrain) { ready = ready && terrain->isReady(); });
    return ready;
}

// Used for the model libraries as well as the terrain material library, because terrains draw on
// both. The caller holds the level lock.
void dreRenderManager::s_reloadTerrainLibraries(PSSG::PDatabase* database)
{
    if (database != nullptr)
        PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                        [](dnoTerrain* terrain) { terrain->onLibrariesReloaded(); });
}

// Gives the terrains the frame's camera and time. The lambda captures by reference, which is fine
// because the walk ends before this function returns.
void dreRenderManager::s_updateTerrainsForCamera(PSSG::PDatabase* database, const dreCameraData& view, float time)
{
    if (database != nullptr)
        PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                        [&](dnoTerrain* terrain) { terrain->updateForCamera(view, time); });
}

// ---- The render ratio --------------------------------------------------------------

bool dreRenderRatio::set(float x, float y)
{
    // An exact comparison is enough, because the aim is to notice that the same setting was given
    // again. In that case the previous pair is kept, so restore still leads back to the ratio
    // before the current one.
    if (x == m_x && y == m_y)
        return false;
    // One step of history is kept. From 1.0, a set to 2.0 makes 1.0 the previous ratio; a further
    // set to 0.5 makes it 2.0, and 1.0 is forgotten.
    m_previousX = m_x;
    m_previousY = m_y;
    m_x = x;
    m_y = y;
    // Marks the targets for a rebuild and does not resize them here. Without a target manager the
    // new ratio is just stored.
    if (dreRenderTargetManager* targets = dreRenderTargetManager::s_instance)
        targets->setDirty(true);
    return true;
}

bool dreRenderRatio::restore()
{
    // After a restore the current and previous pairs are equal, so a second restore in a row
    // returns false and leaves the targets alone.
    if (m_previousX == m_x && m_previousY == m_y)
        return false;
    m_x = m_previousX;
    m_y = m_previousY;
    if (dreRenderTargetManager* targets = dreRenderTargetManager::s_instance)
        targets->setDirty(true);
    return true;
}

// ---- Creation and destruction ------------------------------------------------------

dreRenderManager* dreRenderManager::s_create()
{
    // A second call returns the existing manager. s_instance is assigned after the constructor has
    // finished, so code run by the constructor still sees null through s_get. The result is null
    // when memory runs out.
    if (s_instance == nullptr)
        s_instance = new (std::nothrow) dreRenderManager();
    return s_instance;
}

// Deleting null does nothing, so this may be called without a manager. The destructor clears
// s_instance too, which covers a manager that is deleted directly.
void dreRenderManager::s_destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

dreRenderManager::dreRenderManager()
{
    // The base has linked the listener; the constants are designated next.
    dreRenderConstants::s_current = &m_renderConstants;

    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    // Both the id and the result are tested, as either can report the failure. On failure the id
    // is set to 0, and the destructor then has no database to unload.
    m_postProcDatabaseId = PSSG::PLinkResolver::createDatabase(dreFullscreenPass::c_internalDatabaseName, "", &result);
    if (m_postProcDatabaseId != 0 && result == PSSG::PE_RESULT_NO_ERROR)
    {
        // The lock covers the marking only and ends with this block.
        PSSG::PDatabaseWriteLock lock(m_postProcDatabaseId, false);
        if (PSSG::PDatabase* database = lock.getDatabase())
            database->markLoaded();
    }
    else
        m_postProcDatabaseId = 0;

    // Creation only allocates; the objects receive their device later, in initOnMainThread. A
    // failed allocation leaves null, and the manager then runs without that part.
    m_deferredRenderer = makeOwned<dreDeferredRenderer>();
    m_postProcManager = makeOwned<drePostProcManager>();
    m_cubemapRenderer = makeOwned<dreCubemapRenderer>();
    m_screenshotRequest = makeOwned<dreScreenshotRequest>();
    m_screenshotHelper = makeOwned<dreScreenshotHelper>();
    m_waterSimulation = makeOwned<dreWaterSimulation>();
    // A cubemap renderer that is already published keeps its place. The destructor makes the
    // matching test and withdraws the pointer only when it is this manager's own.
    if (m_cubemapRenderer != nullptr && dreCubemapRenderer::s_instance == nullptr)
        dreCubemapRenderer::s_instance = m_cubemapRenderer;

    // The night-and-day object lives in the engine's internal database.
    const uint32_t internalId = PSSG::PDatabase::getInternalDatabaseID();
    if (internalId != 0)
    {
        PSSG::PDatabaseWriteLock lock(internalId, false);
        if (PSSG::PDatabase* database = lock.getDatabase())
        {
            PSSG::PResult created = PSSG::PE_RESULT_NO_ERROR;
            PSSG::PObject* object =
                database->createObject(&dreNightDayManager::s_element, dreNightDayManager::c_objectName, &created);
            // The object belongs to the database once addObject succeeds, and the manager then
            // keeps a plain pointer and the database id. If one of the steps fails the object is
            // deleted here, and m_nightDayManager stays null.
            if (object != nullptr && created == PSSG::PE_RESULT_NO_ERROR &&
                database->addObject(object) == PSSG::PE_RESULT_NO_ERROR)
            {
                m_nightDayManager = static_cast<dreNightDayManager*>(object);
                m_nightDayDatabaseId = internalId;
            }
            else
                delete object;
        }
    }
}

dreRenderManager::~dreRenderManager()
{
    // Nothing reaches the members once the listener is gone.
    s_unregister(this);
    // The event is created on the first capture request, so it is often still null here. The
    // handle given to callers of requestAsyncCapture is this one, and it becomes invalid now.
    if (m_captureEvent != nullptr)
        Platform::plCloseHandle(m_captureEvent);
    m_captureEvent = nullptr;
    if (m_nightDayManager != nullptr)
    {
        // The internal database may have gone first (a scene graph ended
        // before the manager): then it took the object with it.
        PSSG::PDatabaseWriteLock lock(m_nightDayDatabaseId, false);
        PSSG::PDatabase* database = lock.getDatabase();
        // The name lookup and the pointer comparison together show that the database still holds
        // this very object. Without the test, an object already destroyed with its database would
        // be deleted a second time. The delete happens under the write lock.
        if (database != nullptr && database->link(dreNightDayManager::c_objectName) == m_nightDayManager)
            delete m_nightDayManager;
        m_nightDayManager = nullptr;
    }
    delete m_waterSimulation;
    delete m_screenshotRequest;
    delete m_screenshotHelper;
    // The static pointer is withdrawn before the object goes. The cubemap renderer was given the
    // post-process manager and the deferred renderer at start-up, so it is deleted before those
    // two.
    if (dreCubemapRenderer::s_instance == m_cubemapRenderer)
        dreCubemapRenderer::s_instance = nullptr;
    delete m_cubemapRenderer;
    delete m_postProcManager;
    delete m_deferredRenderer;
    if (m_postProcDatabaseId != 0)
        (void)PSSG::PLinkResolver::unload(m_postProcDatabaseId);
    // The current constants lead into this object. The pointer is cleared unless another set of
    // constants has been designated since.
    if (dreRenderConstants::s_current == &m_renderConstants)
        dreRenderConstants::s_current = nullptr;
    if (s_instance == this)
        s_instance = nullptr;
}

// Takes ownership of the new manager, which may be null.
void dreRenderManager::setPostProcManager(drePostProcManager* manager)
{
    // Giving the current manager again must do nothing: the delete below would otherwise destroy
    // it and the member would keep a dead pointer.
    if (manager == m_postProcManager)
        return;
    delete m_postProcManager;
    m_postProcManager = manager;
}

// ---- Start-up ----------------------------------------------------------------------

int32_t dreRenderManager::loadLibraries()
{
    // The post-process manager comes first, and its failure ends the start-up step before a
    // library is touched. A library failure is softer: the sky resource is still built and the
    // error is returned at the end.
    if (m_postProcManager != nullptr)
        if (const int32_t error = m_postProcManager->init(); error != 0)
            return error;
    const int32_t loaded = s_loadLibraries();
    // The levels list the cloud files of what loaded.
    if (m_nightDayManager != nullptr)
        m_nightDayManager->buildSkyResource();
    return loaded;
}

// Hands one resource context to the parts that want something loaded. initResources is the second
// half and follows when the context's resources are there.
void dreRenderManager::bindResources(urmResourceContext* context)
{
    if (cdCommonDisplay* common = cdCommonDisplay::s_instance)
        common->bindResources(context);
    if (m_deferredRenderer != nullptr)
        m_deferredRenderer->addResources(context);
    if (m_nightDayManager != nullptr)
        m_nightDayManager->addResources(context);
    if (m_postProcManager != nullptr)
        m_postProcManager->bindResources(context);
    if (m_waterSimulation != nullptr)
        m_waterSimulation->bindResources(context);
    if (m_screenshotHelper != nullptr)
        m_screenshotHelper->bindResources(context);
}

int32_t dreRenderManager::initResources()
{
    // The common display comes first and is the one part here whose error is reported. When it
    // fails, the renderer, the post-process and the night-and-day manager are not told that their
    // resources are loaded.
    if (cdCommonDisplay* common = cdCommonDisplay::s_instance)
        if (const int32_t error = common->initResources(); error != 0)
            return error;
    if (m_deferredRenderer != nullptr)
        m_deferredRenderer->onResourcesLoaded();
    if (m_postProcManager != nullptr)
        m_postProcManager->onResourcesLoaded();
    if (m_nightDayManager != nullptr)
        m_nightDayManager->onResourcesLoaded();
    return 0;
}

// Gives the device to the parts, then applies the settings that need it. A null device is passed
// on as a null device or a null context.
void dreRenderManager::initOnMainThread(PSSG::PDX11RenderDevice* device, const wcoClock& frameInfo)
{
    if (m_deferredRenderer != nullptr)
        m_deferredRenderer->initOnMainThread(device != nullptr ? device->getThreadContext() : nullptr, frameInfo);
    if (m_postProcManager != nullptr)
        m_postProcManager->initOnMainThread(device);
    if (m_nightDayManager != nullptr)
        m_nightDayManager->initOnMainThread(device);
    // Comes after the deferred renderer, the post-process and the night-and-day manager, because
    // it receives pointers to them and they should be initialised by then.
    if (m_cubemapRenderer != nullptr)
        m_cubemapRenderer->init(device != nullptr ? device->getThreadContext() : nullptr, m_deferredRenderer,
                                m_postProcManager, m_nightDayManager);
    // A failure here is a warning and does not stop the start-up, since the scene can be drawn
    // without ripples.
    if (m_waterSimulation != nullptr)
        if (const int32_t error = m_waterSimulation->init(device); error != 0)
            TV_WARNING_MSG("The water simulation did not start (%d): its ripples are dropped every frame", error);
    if (m_screenshotHelper != nullptr)
        (void)m_screenshotHelper->init(device);
    // Kept for later calls that arrive without a device: the anisotropy event, the mip bias and
    // the picker.
    m_device = device;
    if (dreShaderDebugPass* debugPass = dreShaderDebugPass::s_instance)
        debugPass->init(device);
    // Both settings are otherwise applied on a change or a reload event, so their first values
    // have to be put in place here.
    s_applyAnisotropy(device);
    applyShaderLODSettings();
}

// Works out what the device allows and stores it. The property switches call it again with one
// value changed and the others as they stand, so a wish the device cannot meet ends as off and not
// as an error.
void dreRenderManager::setDeviceCapabilities(PSSG::PRenderInterface* device, bool useCommandLists,
                                             bool useVertexRtIndex)
{
    m_useCommandLists = useCommandLists;
    const bool rtIndex = device != nullptr && device->hasRtArrayIndexFromAnyShader();
    const bool vertexRtIndex = useVertexRtIndex && rtIndex;
    // The techniques are switched only on a real change, so repeated calls with the same values do
    // not touch the shared setting.
    if (vertexRtIndex != m_useVertexForRenderTargetIndex)
    {
        m_useVertexForRenderTargetIndex = vertexRtIndex;
        // The techniques with the vertex shader's render-target index are
        // chosen from now on.
        cdCommonDisplay::s_setVertexShaderRenderTargetIndex(vertexRtIndex);
    }
    const dtoRenderDocManager* capture = dtoRenderDocManager::s_getInstance();
    // Binding from several threads needs driver command lists and is turned off while a capture
    // tool is connected. The state is sampled at this moment; a tool that connects later counts
    // from the next call.
    const bool captureAttached = capture != nullptr && capture->isConnected();
    m_allowBindingMultithread = device != nullptr && device->hasDriverCommandLists() && !captureAttached;
}

// ---- Per frame -----------------------------------------------------------------------

void dreRenderManager::update(const wcoClock& clock, wgaLevel* level, bool forceLightHelpers)
{
    // The clock is copied because render passes it to the frame graph later and receives none of
    // its own.
    m_clock = clock;
    // The former times are saved before they are overwritten below. With the two steps exchanged,
    // previousTime would equal time and shaders would see no motion between frames.
    for (uint32_t i = 0; i < 4; ++i)
        m_renderConstants.previousTime[i] = m_renderConstants.time[i];
    m_renderConstants.time[0] = float(clock.getRealTime());
    m_renderConstants.time[1] = float(clock.getGameTime());
    m_renderConstants.time[2] = float(clock.getRealDelta());
    m_renderConstants.time[3] = float(clock.getGameDelta());
    m_frameTime = float(clock.getGameTime());
    m_frameTimeStep = clock.getGameDelta();
    // The night-and-day manager is updated after the other two. render later feeds its result to
    // the post-process, so that part does not depend on the order here.
    if (m_postProcManager != nullptr)
        m_postProcManager->update(clock);
    if (m_deferredRenderer != nullptr)
        m_deferredRenderer->update(clock);
    if (m_nightDayManager != nullptr)
        m_nightDayManager->update(clock);

    // The level's light helpers follow their channels' values.
    const wgaLevelProperties* properties = level != nullptr ? level->getLevelProperties() : nullptr;
    // A chain of null tests: no level, no properties or no channels each end in null. Channels
    // that are not null also prove that level is not null, which the next condition relies on.
    const wgaNightDayChannels* channels = properties != nullptr ? properties->getNightDayChannels() : nullptr;
    if (channels != nullptr && level->getDatabase() != nullptr)
    {
        // The caller's wish to force the helpers counts in the editor; in the game it is ignored.
        const bool force = isEditor() && forceLightHelpers;
        PSSG::forEachListed<dreLightHelper>(
            level->getDatabase(), &dreLightHelper::s_element,
            [&](dreLightHelper* helper)
            {
                // A channel past the table drives nothing.
                if (helper->m_lightHelperChannel < uint32_t(wgaNightDayChannels::c_channelCount))
                    (void)helper->apply(channels->m_lightHelperChannels[helper->m_lightHelperChannel], force);
            });
    }
}

int32_t dreRenderManager::resize(PSSG::PDX11RenderDevice* device, uint32_t width, uint32_t height, float ratioX,
                                 float ratioY)
{
    dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    // The comparison has to be made before the targets are resized, while the table still holds
    // the former size and ratio. Without a target manager the size counts as changed.
    const bool changed = targets == nullptr || targets->m_backBufferWidth != width ||
                         targets->m_backBufferHeight != height || targets->m_ratioX != ratioX ||
                         targets->m_ratioY != ratioY;
    // Bindings and resources that refer to the old targets are let go first, so that the targets
    // are not replaced while they are still in use.
    if (m_deferredRenderer != nullptr)
        m_deferredRenderer->releaseRenderTargetBindings();
    if (m_postProcManager != nullptr)
        m_postProcManager->releaseResources();
    int32_t result = 0;
    if (targets != nullptr)
    {
        // The table's shapes follow the options of the moment.
        if (dreGraphicOptions* options = dreGraphicOptions::s_instance)
        {
            // The qualities are given before the resize because the shapes of shadow, occlusion,
            // particle and refraction targets depend on them. Given afterwards, they would first
            // count at the next resize.
            dreRenderTargetQualities qualities;
            qualities.m_shadowQuality = options->getShadowQuality();
            qualities.m_ssaoQuality = options->getSSAOQuality();
            qualities.m_particleQuality = options->getParticleQuality();
            qualities.m_refractionQuality = options->getRefractionQuality();
            qualities.m_undergrowthDistanceQuality = options->getUndergrowthDistanceQuality();
            qualities.m_guiSupersampling = options->getGUISSAA();
            qualities.m_editor = isEditor();
            targets->setQualities(qualities);
        }
        result = targets->resize(device, width, height, ratioX, ratioY);
        // The scale goes the other way: it is known once the targets have been made, and the
        // options are told of it.
        if (dreGraphicOptions* options = dreGraphicOptions::s_instance)
            options->setShadowMapScale(targets->getShadowMapScale());
    }
    if (m_deferredRenderer != nullptr)
    {
        // The renderer first takes note of the new targets and then binds them, reversing the
        // release at the top. This also runs when the resize reported an error, which is returned
        // at the end.
        m_deferredRenderer->onTargetsResized();
        m_deferredRenderer->bindRenderTargets();
    }
    if (m_postProcManager != nullptr)
    {
        m_postProcManager->createResources(device);
        if (changed)
            m_postProcManager->invalidateHistory();
    }
    // Images of former frames have the old size and must not be blended with the new ones, so the
    // temporal history starts again after a resize.
    resetHistory();
    return result;
}

uthTask* dreRenderManager::render(PSSG::PDX11RenderDevice* device, dreFrameRenderRequest& request, void*)
{
    // The gameplay library's cinematic interface has no time of day to
    // give yet: the frame renders at 0.
    const float timeOfDay = 0.0f;

    // The camera view and the device's frame.
    const PSSG::PCamera camera =
        request.m_cameraNode != nullptr ? PSSG::PCamera(*request.m_cameraNode) : PSSG::PCamera();
    // The view data is taken from the node once and shared by the steps below, so the sun, the
    // decals and the weather see the same camera. A missing node leaves camera at its default.
    const dreCameraData view = dreDeferredRenderer::s_cameraDataOf(request.m_cameraNode);
    const uint64_t frameCounter = device != nullptr ? device->getFrameCounter() : 0;
    // The counter is cut to 32 bits for the shaders. Without a device it is 0.
    m_renderConstants.frameNumber = int32_t(frameCounter);
    // The previous frame's tasks have ended: its image is complete.
    serveScreenshotRequest(device);

    // Night and day from the view, the post-process from night and day.
    if (m_nightDayManager != nullptr)
        m_nightDayManager->computeSunScreenPosition(view.m_viewProjection);
    if (m_postProcManager != nullptr)
    {
        m_postProcManager->updateFromNightDay(m_nightDayManager);
        // The former frame's tone mapping may still draw with the rays'
        // passes on a worker.
        PSSG::PRenderContextLock lock(device, PSSG::PSSGOS::getCurrentThreadID());
        m_postProcManager->getGodRays().setSunScreenPos(m_nightDayManager);
    }

    // The undergrowth distance and the per-frame constants. Without level
    // properties the distance counts as 1 and the level's values stay as
    // they were.
    const dreGraphicOptions* options = dreGraphicOptions::s_instance;
    // Missing options count as a factor of 1, like missing level properties, so either can be
    // absent without making the distance 0.
    const float undergrowthScale = options != nullptr ? options->getUndergrowthDistanceFactor() : 1.0f;
    const wgaLevelProperties* properties = request.m_level != nullptr ? request.m_level->getLevelProperties() : nullptr;
    const float levelUndergrowthDistance = properties != nullptr ? properties->m_undergrowthDistance : 1.0f;
    const float undergrowth = undergrowthScale * levelUndergrowthDistance;
    // A linear map from distance to shader value: a product of 1 gives 100 - 800 = -700, 8 gives 0
    // and 10 gives 200. Distances below 8 therefore give a negative value.
    m_renderConstants.undergrowthValue = undergrowth * 100.0f - 800.0f;
    if (m_deferredRenderer != nullptr)
        m_deferredRenderer->setUndergrowthDistance(undergrowth);
    if (properties != nullptr)
    {
        // The two level vectors are treated alike, so they are reached through small pointer
        // tables. Three components come from the level, and the fourth lane carries the phase.
        float* vectors[2] = {m_renderConstants.levelVector0, m_renderConstants.levelVector1};
        const float* levelVectors[2] = {properties->m_levelVector0, properties->m_levelVector1};
        for (uint32_t v = 0; v < 2; ++v)
        {
            for (uint32_t i = 0; i < 3; ++i)
                vectors[v][i] = levelVectors[v][i];
            // The same angle is put into both vectors. A phase of 0.25 turns becomes about 1.571
            // radians.
            vectors[v][3] = c_twoPi * properties->m_levelPhase;
        }
        m_renderConstants.levelValue = properties->m_levelValue;
    }
    m_renderConstants.renderScale = request.m_renderScale;
    // The weight is 4 with temporal anti-aliasing and 1 without, and also 1 when there are no
    // options.
    m_renderConstants.taaSampleWeight = options != nullptr && options->getTAA() ? 4.0f : 1.0f;

    // The editor's capture work and, with culling, fresh shape matrices.
    bool captureWork = false;
    if (isEditor())
    {
        // In the editor the cubemap renderer is updated here; its answer says whether capture work
        // is waiting, and the decision about the 3-D scene below uses it.
        captureWork = m_cubemapRenderer != nullptr && m_cubemapRenderer->update(request.m_cameraNode, request.m_level);
        if (request.m_culling && request.m_level != nullptr && request.m_level->getRootNode() != nullptr)
        {
            // Brings the world matrices up to date before culling tests them. Editing can move
            // nodes between frames, and stale matrices would cull shapes at their old places.
            dreGlobalTransformTraversal traversal;
            traversal.traverse(static_cast<PSSG::PNode*>(request.m_level->getRootNode()));
        }
    }

    // The G-buffer debug views (visualize-debug 3 to 9), the light-culling
    // limits, the camera kind and the shadow splits in use; the list starts
    // empty.
    const dreShadowRenderer* shadows = nullptr;
    if (m_deferredRenderer != nullptr)
    {
        // Without a post-process manager the mode is 0, which lies outside 3 to 9, so the debug
        // view is switched off. The call is made each frame, so leaving a debug mode takes effect
        // at once.
        const int32_t mode = m_postProcManager != nullptr ? m_postProcManager->getVisualizeDebug() : 0;
        m_deferredRenderer->setDebugView(mode >= 3 && mode <= 9);
        m_deferredRenderer->setLightCulling(request.m_lightCullingScreenArea, request.m_lightCullingMinDistance);
        shadows = m_deferredRenderer->getShadowRenderer();
    }
    // The shader constants are floats, so the camera kind goes in as 1 for perspective and 0 for
    // the other.
    m_renderConstants.perspectiveCamera = camera.getProjection().m_isPerspective ? 1.0f : 0.0f;
    // True when the shadow renderer is not using the game's splits. Without a shadow renderer it
    // is false.
    m_renderConstants.cutsceneShadows = shadows != nullptr && !shadows->m_useGameSplits;
    // The list is a member and keeps the former frame's entries until this call. It must be
    // emptied before the frame graph fills it.
    m_renderList.reset();

    // The 3-D scene is left out while capture work waits or the
    // post-process hides it, unless a capture runs or a level animates.
    const bool sceneHidden = m_postProcManager != nullptr && m_postProcManager->isSceneHidden();
    const bool captureRunning = m_screenshotHelper != nullptr && m_screenshotHelper->isBusy();
    const uint32_t animatedLevelId = 0;
    // A hidden scene with no capture running gives false; the same hidden scene while the
    // screenshot helper is busy gives true, because the capture needs something to record. With
    // neither capture work nor hiding the result is true.
    request.m_draw3D = !((captureWork || sceneHidden) && !captureRunning && animatedLevelId == 0);
    // The request is the caller's object and is completed here. These flags have to be set before
    // buildRenderTasks, which reads the request to build the graph.
    request.m_updateParticles = m_updateParticles;
    request.m_renderTransientLayer = !m_disableRenderTransient;

    // The level's decals and weather follow the frame's camera before
    // anything draws them.
    if (request.m_level != nullptr)
    {
        // The database pointer may be null and is passed on as it is. Both calls use the view
        // computed at the top, not the former frame's.
        PSSG::PDatabase* database = request.m_level->getDatabase();
        dreDeferredRenderer::s_updateDecals(database, view);
        dreDeferredRenderer::s_updateWeathers(database, view);
    }

    // The water step draws the frame's ripples before the scene that reads
    // the water heights, and empties their queue; without a level it does
    // not run, and the queue is emptied all the same so that ripples never
    // pile up.
    if (m_waterSimulation != nullptr)
    {
        // The simulation needs the render context and takes the lock for this step alone, so it is
        // free again before the frame graph is built.
        if (request.m_level != nullptr && device != nullptr)
        {
            PSSG::PRenderContextLock context(device, PSSG::PSSGOS::getCurrentThreadID());
            m_waterSimulation->simulate(device, nullptr);
        }
        else
            m_waterSimulation->clearRipples();
    }

    // The frame graph.
    uthTask* root = nullptr;
    // The caller receives the root task of the frame, or null when there is no deferred renderer.
    if (m_deferredRenderer != nullptr)
        root = m_deferredRenderer->buildRenderTasks(device, m_renderList, camera, timeOfDay, request, m_clock);
    // Cleared after the graph was built, so a reset asked for since the last frame is still
    // visible while this one is built and does not reach the next.
    s_historyReset = false;
    return root;
}

// ---- History and parameters ------------------------------------------------------

void dreRenderManager::resetHistory()
{
    // A cut in the picture, such as a new level or a new size, makes former frames useless. The
    // post-process, the shadows and the cloud transition are each told, and the flag tells the
    // next render.
    if (m_postProcManager != nullptr)
        m_postProcManager->invalidateHistory();
    // The shadow renderer gets a request and no immediate reset; it acts on the flag itself.
    if (m_deferredRenderer != nullptr && m_deferredRenderer->getShadowRenderer() != nullptr)
        m_deferredRenderer->getShadowRenderer()->m_resetRequested = true;
    s_historyReset = true;
    // A cloud cross-fade in progress ends instead of replaying.
    if (m_nightDayManager != nullptr)
        m_nightDayManager->resetCloudTransition();
}

// Invalidates the parameters and leaves the temporal history alone, unlike resetHistory.
void dreRenderManager::markPostProcessDirty()
{
    if (m_postProcManager != nullptr)
        m_postProcManager->invalidateParameters();
}

int32_t dreRenderManager::requestAsyncCapture(PSSG::PTexture* texture, Platform::plHandle& eventOut)
{
    // A busy helper would ignore the texture: the caller would wait for
    // someone else's capture and keep an unfilled texture. It is told so,
    // and the event of the capture that runs is left alone.
    if (m_screenshotHelper == nullptr || m_screenshotHelper->isBusy())
    {
        // A null event tells the caller that there is nothing to wait for. The return value then
        // separates a missing helper from a busy one, and the latter can be tried again.
        eventOut = nullptr;
        return m_screenshotHelper == nullptr ? c_noEvent : c_screenshotBusy;
    }
    // One event is made on first use and kept for later captures. The manager owns it and closes
    // it in its destructor, so a caller waits on it but must not close it.
    if (m_captureEvent == nullptr)
    {
        m_captureEvent = Platform::plCreateEvent(true, false);
        if (m_captureEvent == nullptr)
            return c_noEvent;
    }
    // The reset comes before the helper is armed. The other way round, a capture that finished
    // quickly could have its signal wiped, and the caller would wait for nothing.
    Platform::plResetEvent(m_captureEvent);
    eventOut = m_captureEvent;
    m_screenshotHelper->arm(texture);
    return 0;
}

// ---- Screenshot requests ---------------------------------------------------------------

namespace
{
// A name part that would leave its folder, or none at all.
bool isUnsafeNamePart(const char* name)
{
    // Both kinds of slash are refused, since the file layer accepts both. The test for two dots
    // looks anywhere in the name, so a harmless "shots..old" is refused as well. The null test has
    // to stay first, because the others read the text.
    return name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr ||
           std::strchr(name, '\\') != nullptr || std::strstr(name, "..") != nullptr;
}

// Without a device the counter is 0, for the recording of a request and for its pending test
// alike, so the two remain comparable.
uint64_t frameCounterOf(const PSSG::PRenderInterface* device)
{
    return device != nullptr ? device->getFrameCounter() : 0;
}
} // namespace

dreRenderManager* dreRenderManager::s_get() { return s_instance; }

// The pointer leads into the member string, so it is good until the next successful screenshot
// replaces the path. A caller that keeps it longer has to copy it. Before the first success the
// text is empty, not null.
const char* dreRenderManager::getLastScreenshotPath() const
{
    return m_lastScreenshotPath.c_str() != nullptr ? m_lastScreenshotPath.c_str() : "";
}

// Builds base name, optional date, optional time and extension. With the time alone, "shot" at 9
// hours, 5 minutes and 7 seconds gives "shot_09-05-07.png". The padding with zeros lets the names
// sort by time.
void dreRenderManager::s_formatScreenshotFileName(char* out, uint32_t size, const char* baseName, bool withDate,
                                                  bool withTime, const char* extension,
                                                  const Platform::plSystemTime& time)
{
    // Both suffixes start empty, so a part that is not wanted prints as nothing in the last call
    // and needs no case of its own.
    char date[c_screenshotSuffixSize] = {};
    char clock[c_screenshotSuffixSize] = {};
    if (withDate)
        (void)CommonCore::tvSnprintf(date, sizeof(date), "_%04d-%02d-%02d", int(time.year), int(time.month),
                                     int(time.day));
    if (withTime)
        (void)CommonCore::tvSnprintf(clock, sizeof(clock), "_%02d-%02d-%02d", int(time.hour), int(time.minute),
                                     int(time.second));
    (void)CommonCore::tvSnprintf(out, size, "%s%s%s.%s", baseName != nullptr ? baseName : "", date, clock,
                                 extension != nullptr ? extension : "");
}

// Puts the folder together as text; it does not create it. The name is not checked here, which
// recordScreenshotRequest does before calling.
CommonCore::tvString dreRenderManager::s_getScreenshotFolder(const char* folderName)
{
    // The game folder, or the working folder without a PC environment (as
    // without a documents folder).
    CommonCore::tvString folder(".");
    const amaEnvironment* environment = amaEnvironment::s_instance;
    if (const auto* pc = dynamic_cast<const amaEnvironmentPC*>(environment))
    {
        // One UTF-16 unit takes at most three bytes in UTF-8, so four bytes per unit leave room
        // for a full path and its end.
        char game[amaEnvironmentPC::c_maxPath * 4] = {};
        // A conversion that returns 0 or gives an empty text leaves the "." from above in place,
        // so the screenshot goes under the working folder.
        if (Platform::plUtf16ToUtf8(pc->getGameFolder(), game, sizeof(game)) != 0 && game[0] != '\0')
        {
            // One separator throughout, so that the logged path is the
            // one a person types (the file layer takes either).
            for (char* c = game; *c != '\0'; ++c)
                if (*c == '\\')
                    *c = '/';
            folder = CommonCore::tvString(game);
        }
    }
    // With a game folder of "D:/Docs/Game" and the name "shots" the result is
    // "D:/Docs/Game/shots"; there is no slash at its end, so the file name is added with one
    // later.
    folder += "/";
    folder += folderName != nullptr ? folderName : "";
    return folder;
}

// The single entry for the PNG and EXR requests. The checks come first and the stored request is
// written at the very end, so a refusal leaves a waiting request as it was. It returns 0 or one of
// the error codes.
int32_t dreRenderManager::recordScreenshotRequest(const char* folderName, const char* baseName, bool withDate,
                                                  bool withTime, uint32_t frameDelay, int32_t kind)
{
    if (m_screenshotRequest == nullptr)
        return c_noEvent;
    // The names come from callers and become a path: neither may leave the
    // game folder.
    if (isUnsafeNamePart(folderName) || isUnsafeNamePart(baseName))
    {
        TV_ERROR_MSG("Screenshot request refused: the folder \"%s\" or the name \"%s\" is empty or leaves its "
                     "folder",
                     folderName != nullptr ? folderName : "(null)", baseName != nullptr ? baseName : "(null)");
        return c_screenshotBadName;
    }
    // There is one request slot. A second request while the first still waits is refused, as it
    // would otherwise replace the file name and the target frame of the first.
    if (isSavingScreenshot())
        return c_screenshotBusy;

    Platform::plSystemTime now{};
    Platform::plGetLocalTime(&now);
    char fileName[c_screenshotFileNameSize] = {};
    // The buffer-3D kind also writes a PNG, so EXR is the one kind with another extension.
    const char* extension = kind == dreScreenshotRequest::KIND_EXR ? "exr" : "png";
    s_formatScreenshotFileName(fileName, sizeof(fileName), baseName, withDate, withTime, extension, now);
    // A name cut at the limit would lose its extension: refused instead.
    const size_t extensionLength = std::strlen(extension) + 1;
    // For "shot.png" the length is 8 and extensionLength is 4, the dot included. The text from
    // position 8 - 4 + 1 = 5 must be "png" and position 4 must be the dot. The length test comes
    // first so that these positions cannot fall before the start of the name.
    const size_t length = std::strlen(fileName);
    if (length < extensionLength || std::strcmp(fileName + length - extensionLength + 1, extension) != 0 ||
        fileName[length - extensionLength] != '.')
    {
        // The name in the message is cut to 64 characters, since an overlong name is what led
        // here.
        TV_ERROR_MSG("Screenshot request refused: the file name for \"%.64s...\" is longer than %u characters",
                     baseName, unsigned(c_screenshotFileNameSize - 1));
        return c_screenshotBadName;
    }

    dreScreenshotRequest& request = *m_screenshotRequest;
    request.m_fileName = CommonCore::tvString(fileName);
    request.m_folder = s_getScreenshotFolder(folderName);
    request.m_targetTexture = nullptr;
    // The request is tied to a frame number and not to a time. At counter 100 with a delay of 1
    // the target is frame 101; render serves the request when it is no longer pending.
    request.m_targetFrame = frameCounterOf(PSSG::PRenderInterface::s_renderInterface) + frameDelay;
    request.m_kind = kind;
    // A plain request does not touch the render ratio. The buffer-3D request sets this flag
    // afterwards if it changed the ratio.
    request.m_restoresRenderRatio = false;
    return 0;
}

// The flag selects the kind stored in the request; the folder, the name and the delay are treated
// alike for both kinds.
int32_t dreRenderManager::setRequestScreenshotAsPNG(const char* folderName, const char* baseName, bool withDate,
                                                    bool withTime, uint32_t frameDelay, bool buffer3D)
{
    return recordScreenshotRequest(folderName, baseName, withDate, withTime, frameDelay,
                                   buffer3D ? dreScreenshotRequest::KIND_PNG_BUFFER_3D
                                            : dreScreenshotRequest::KIND_PNG);
}

// The request is accepted and recorded like a PNG. Without a target texture,
// serveScreenshotRequest later drops it with c_screenshotUnsupported, so a 0 from here does not
// mean that a file will appear.
int32_t dreRenderManager::setRequestScreenshotAsEXR(const char* folderName, const char* baseName, bool withDate,
                                                    bool withTime, uint32_t frameDelay)
{
    return recordScreenshotRequest(folderName, baseName, withDate, withTime, frameDelay,
                                   dreScreenshotRequest::KIND_EXR);
}

// The short form uses the default folder and name, adds date and time, and waits one frame. Its
// argument has no name and is not read.
int32_t dreRenderManager::setRequestScreenshotAsPNG(bool)
{
    return setRequestScreenshotAsPNG(c_screenshotFolder, c_screenshotBaseName, true, true, 1, false);
}

int32_t dreRenderManager::setRequestScreenshotAsEXR(bool)
{
    return setRequestScreenshotAsEXR(c_screenshotFolder, c_screenshotBaseName, true, true, 1);
}

int32_t dreRenderManager::setRequestScreenshotToBuffer3D(uint32_t width, uint32_t height)
{
    // An empty size is answered with 0, the same value as success, and nothing is recorded.
    if (width == 0 || height == 0)
        return 0;
    const dreGraphicOptions* options = dreGraphicOptions::s_instance;
    // Temporal anti-aliasing builds its picture over several frames, so after a change of ratio
    // the capture waits for c_screenshotTAADelay frames in place of one.
    const uint32_t delay = options != nullptr && options->getTAA() ? c_screenshotTAADelay : 1;
    // Recorded first: a refused request leaves the ratio and the pending
    // request's callback as they were.
    const int32_t recorded =
        setRequestScreenshotAsPNG(c_screenshotFolder, c_screenshotBaseName, true, true, delay, true);
    if (recorded != 0)
        return recorded;
    m_screenshotRequest->m_onDone = nullptr;
    m_screenshotRequest->m_onDoneData = this;
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    const int32_t backWidth = targets != nullptr ? targets->getWidth() : 0;
    const int32_t backHeight = targets != nullptr ? targets->getHeight() : 0;
    // The ratio is the wanted size over the present one: 3840 x 2160 on a 1920 x 1080 target gives
    // 2.0 on both axes. set returns false when that ratio is already in use; the flag then stays
    // false, so that the later restore does not jump to some older ratio.
    if (backWidth > 0 && backHeight > 0 &&
        m_renderRatio.set(float(width) / float(backWidth), float(height) / float(backHeight)))
        m_screenshotRequest->m_restoresRenderRatio = true;
    return 0;
}

bool dreRenderManager::isSavingScreenshot() const
{
    // The question is about the frame counter of this moment: a request whose frame has come is no
    // longer pending, although render may not have served it yet.
    return m_screenshotRequest != nullptr &&
           m_screenshotRequest->isPending(frameCounterOf(PSSG::PRenderInterface::s_renderInterface));
}

// Called once per frame from render, before the new frame is built. It returns at once unless a
// request is recorded and its frame has come.
void dreRenderManager::serveScreenshotRequest(PSSG::PRenderInterface* device)
{
    dreScreenshotRequest* request = m_screenshotRequest;
    if (request == nullptr || !request->isSet() || request->isPending(frameCounterOf(device)))
        return;

    int32_t result = 0;
    CommonCore::tvString path = request->m_folder;
    path += "/";
    path += request->m_fileName.c_str() != nullptr ? request->m_fileName.c_str() : "";
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    // The image is the scene's low-dynamic-range target. Without a target manager it is null and
    // goes to the helper as null; the helper's result is what gets stored.
    PSSG::PRenderTarget* source = targets != nullptr ? targets->getCurrentSceneLDR() : nullptr;
    // The kind matters when a file is to be written. If a target texture was given, the image is
    // copied into it whatever the kind, so an EXR request with a texture takes the second branch.
    if (request->m_kind == dreScreenshotRequest::KIND_EXR && request->m_targetTexture == nullptr)
    {
        result = c_screenshotUnsupported;
        TV_ERROR_MSG("Screenshot %s dropped: no EXR encoder", path.c_str());
    }
    else if (request->m_targetTexture != nullptr)
        result = dreScreenshotHelper::s_copyRenderTarget(device, source, request->m_targetTexture);
    else
    {
        // The folder and the full path are given separately. The post-process database id goes
        // along for the helper's own use.
        result = dreScreenshotHelper::s_saveRenderTargetAsPNG(device, source, m_postProcDatabaseId,
                                                              request->m_folder.c_str(), path.c_str());
        if (result == 0)
        {
            TV_LOG_MSG("Screenshot saved to %s", path.c_str());
            // The path is remembered on success only, so getLastScreenshotPath goes on naming the
            // last file that was written after a later failure. The result below is stored in both
            // cases.
            m_lastScreenshotPath = path;
        }
    }
    m_lastScreenshotResult = result;

    // The three values are copied out because clear empties the request. They are needed for the
    // steps after it.
    const bool restoreRatio = request->m_restoresRenderRatio;
    const dreScreenshotRequest::DoneCallback callback = request->m_onDone;
    void* data = request->m_onDoneData;
    request->clear();
    // The ratio goes back whether the capture succeeded or failed, so a failed one does not leave
    // the game at the capture's size.
    if (restoreRatio)
        (void)m_renderRatio.restore();
    // The callback runs last, when the slot is free and the ratio is back. It can therefore record
    // the next request without having it wiped by the clear above.
    if (callback != nullptr)
        callback(data);
}

// ---- Levels --------------------------------------------------------------------------

void dreRenderManager::s_undergrowthLabel(char* out, uint32_t size, int32_t index)
{
    (void)CommonCore::tvSnprintf(out, size, "undergrowth param n\xB0 %d", int(index));
}

// The index is printed as it comes, and s_validateTerrainLOD counts from 0. The text is cut at
// size when the buffer is too small.
void dreRenderManager::s_treeModelLabel(char* out, uint32_t size, int32_t index)
{
    (void)CommonCore::tvSnprintf(out, size, "tree model n\xB0 %d", int(index));
}

// Checks one model's levels of detail, writes a warning for each problem and returns their number.
// The names only serve the messages, and a null name prints as empty.
uint32_t dreRenderManager::s_reportLODValidation(const dreLODClassification& levels, const char* levelName,
                                                 const char* meshName, const char* kind, const char* label,
                                                 bool isLODSystem, const float* distances)
{
    const char* level = levelName != nullptr ? levelName : "";
    const char* model = label != nullptr ? label : "";
    const char* what = kind != nullptr ? kind : "";
    const char* mesh = meshName != nullptr ? meshName : "";
    // The number of levels is used as the mark for "none yet", as it can never be a valid index.
    constexpr uint32_t c_none = dreLODClassification::c_levels;
    uint32_t problems = 0;
    uint32_t lastUsed = c_none;
    for (uint32_t lod = 0; lod < dreLODClassification::c_levels; ++lod)
    {
        const bool visible = levels.m_visible[lod] != 0;
        // A level with a shadow mesh and no visible one is counted, but it does not move lastUsed.
        // For the gap test below it is still an empty level.
        if (!visible && levels.m_shadow[lod] != 0)
        {
            TV_WARNING_MSG("%s: %s (%s %s): LOD %u has a shadow mesh but no visible mesh", level, model, what, mesh,
                           unsigned(lod));
            ++problems;
        }
        if (!visible)
            continue;
        // Reports the first level with a mesh when it is not LOD 0. Meshes starting at LOD 2 give
        // one problem here, not one for each missing level.
        if (lastUsed == c_none && lod != 0)
        {
            TV_WARNING_MSG("%s: %s (%s %s): LOD %u has meshes but LOD 0 has none", level, model, what, mesh,
                           unsigned(lod));
            ++problems;
        }
        else if (lastUsed != c_none && lod != lastUsed + 1)
        {
            TV_WARNING_MSG("%s: %s (%s %s): LOD %u has meshes but LOD %u has none", level, model, what, mesh,
                           unsigned(lod), unsigned(lastUsed + 1));
            ++problems;
        }
        // The distance is compared with the last level that has a mesh, not with the one just
        // before, so gaps do not disturb it. Equal distances count as a problem too: 20 after 20
        // would leave the earlier level no range of its own.
        if (lastUsed != c_none && isLODSystem && distances != nullptr && distances[lod] <= distances[lastUsed])
        {
            TV_WARNING_MSG("%s: %s (%s %s): LOD %u switches at %.2f, not beyond LOD %u at %.2f", level, model, what,
                           mesh, unsigned(lod), double(distances[lod]), unsigned(lastUsed),
                           double(distances[lastUsed]));
            ++problems;
        }
        // Moves on even after a problem, so a fault at one level is not reported again at the
        // next. With meshes at 0, 2 and 3 there is one gap warning, at LOD 2.
        lastUsed = lod;
    }
    return problems;
}

// Checks the undergrowth models of the terrain's materials and then its tree models, and adds up
// the problems. One label buffer is reused, so a label is valid just for the call that follows it.
uint32_t dreRenderManager::s_validateTerrainLOD(const dnoTerrain& terrain, const char* levelName)
{
    uint32_t problems = 0;
    char label[64];
    // Counts through the materials without starting again, so a number in a warning is the entry's
    // place in the whole terrain and not in its own material.
    int32_t index = 0;
    for (const dreTerrainMaterial* material : terrain.getMaterials())
    {
        if (material == nullptr)
            continue;
        for (const dreTerrainUndergrowthGeneratorParameter& parameter : material->getUndergrowthEntries())
        {
            s_undergrowthLabel(label, sizeof(label), index++);
            problems += dreTerrainInstancesZone::validateModelLod(parameter, levelName, parameter.meshNode, label);
        }
    }
    // A terrain without tree data gets a count of 0, and the loop below does not run.
    const dreTerrainTreesData* trees = terrain.getTreesData();
    const uint32_t treeCount = trees != nullptr ? trees->getTreeModelCount() : 0;
    for (uint32_t i = 0; i < treeCount; ++i)
    {
        const dreTerrainTreeModelAndItsInstancesParameters* model = trees->getTreeModel(i);
        s_treeModelLabel(label, sizeof(label), int32_t(i));
        problems += dreTerrainInstancesZone::validateModelLod(model->m_desc, levelName, model->m_meshNode, label);
    }
    return problems;
}

// Models made at run time (transient) are not the level's content.
uint32_t dreRenderManager::validateLOD(wgaLevel* level)
{
    // No level and a level without a database both return 0, the same as a level without problems.
    PSSG::PDatabase* database = level != nullptr ? level->getDatabase() : nullptr;
    if (database == nullptr)
        return 0;
    uint32_t problems = 0;
    // The file name stands in for the level's name in the messages.
    const char* fileName = level->getFileName();
    PSSG::forEachListed<dnoGraphicModel>(database, &dnoGraphicModel::s_element,
                                         [&](dnoGraphicModel* model)
                                         {
                                             if (!model->isTransient())
                                                 problems += model->validateLOD(fileName);
                                         });
    PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                    [&](dnoTerrain* terrain) { problems += s_validateTerrainLOD(*terrain, fileName); });
    return problems;
}

bool dreRenderManager::TerrainReadyWaiter::isReady() const
{
    // The list was filled with dnoTerrain objects by createTerrainReadyWaiter, which is what makes
    // the cast valid. The first terrain that is not ready ends the search.
    for (PSSG::PObject* terrain : m_terrains)
        if (!static_cast<dnoTerrain*>(terrain)->isReady())
            return false;
    // Terrains can be ready while their textures still stream in. The pending count belongs to the
    // shared streaming manager, so textures asked for by others hold the waiter back as well.
    return PSSG::PTextureStreamingManager::s_get().getPendingCount() == 0;
}

// The terrains load with their level's contexts: no load of theirs is held
// back for the waiter to release.
void dreRenderManager::TerrainReadyWaiter::release() {}

// Notes the terrains that the level has now; one added later is not waited for. The waiter is
// handed to the caller, and the level lock ends with this function. Null means there is no such
// level or no memory.
dreRenderManager::TerrainReadyWaiter* dreRenderManager::createTerrainReadyWaiter(uint32_t levelId)
{
    wgaLevelLock lock(levelId);
    wgaLevel* level = lock.getLevel();
    if (level == nullptr)
        return nullptr;
    TerrainReadyWaiter* waiter = new (std::nothrow) TerrainReadyWaiter();
    if (waiter == nullptr)
        return nullptr;
    waiter->m_levelId = levelId;
    // A level without a database gives a waiter with an empty list, which then waits for the
    // textures alone.
    if (PSSG::PDatabase* database = level->getDatabase())
        PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                        [&](dnoTerrain* terrain) { waiter->m_terrains.push_back(terrain); });
    return waiter;
}

// ---- Engine events -----------------------------------------------------------------

void dreRenderManager::onLibraryReloaded(const char* file, int32_t kind)
{
    // The event id arrives here as kind, and 1 is the value that is acted on. Other kinds of
    // library events are dropped, as is an event without a file name.
    if (file == nullptr || kind != 1)
        return;
    for (const char* name : c_dnoModelLibraryFiles)
        if (std::strcmp(file, name) == 0)
        {
            // Models first, then terrains, both under one level lock, so the level cannot change
            // between the two steps. The file needs no further comparison, hence the return after
            // it.
            withCurrentLevelDatabase(
                [](PSSG::PDatabase* database)
                {
                    s_refreshModelsFromLibraries(database);
                    s_reloadTerrainLibraries(database);
                });
            return;
        }
    // Global settings need no level: they are copied into the manager and its shader constants.
    if (std::strcmp(file, "globalsettings.kli") == 0)
        applyShaderLODSettings();
    else if (std::strcmp(file, dreNightDayCloudTexturesLibrary::c_fileName) == 0 && m_nightDayManager != nullptr)
        m_nightDayManager->rebuildCloudTextures(true);
    // The terrains' own libraries (materials, trees) regrow what depends
    // on them.
    else if (std::strcmp(file, dnoTerrainDefaultMaterialLibrary::c_fileName) == 0)
        withCurrentLevelDatabase(&dreRenderManager::s_reloadTerrainLibraries);
}

// The renderer, the post-process and the night-and-day manager see the event first, whatever its
// category. The manager's own reaction comes after theirs.
void dreRenderManager::onEngineEvent(const tviEvent& event)
{
    if (m_deferredRenderer != nullptr)
        m_deferredRenderer->onEngineEvent(event);
    if (m_postProcManager != nullptr)
        m_postProcManager->onEngineEvent(event);
    if (m_nightDayManager != nullptr)
        m_nightDayManager->onEngineEvent(event);

    switch (event.category)
    {
    case WGA_EVENT_CATEGORY_LEVEL:
        // A change of the active level breaks the link between successive images, and so does the
        // end of an override.
        if (event.id == wgaLevel::EVENT_ACTIVATED || event.id == wgaLevel::EVENT_OVERRIDE_DEACTIVATED)
            resetHistory();
        else if (event.id == wgaLevel::EVENT_DEACTIVATED)
            setParticleChannels(nullptr, 0);
        else if (event.id == wgaLevel::EVENT_OVERRIDE_ACTIVATED)
        {
            resetHistory();
            // An override that starts also gives up a changed render ratio. restore goes back one
            // step and does nothing when the ratio was not changed.
            m_renderRatio.restore();
        }
        return;
    case WGA_EVENT_CATEGORY_LIBRARY:
        // In this category the subject is the name of the library file and the id is the kind of
        // change.
        onLibraryReloaded(static_cast<const char*>(event.subject), event.id);
        return;
    case WGA_EVENT_CATEGORY_GRAPHIC_OPTIONS:
        if (event.id == c_optionTextureQuality)
        {
            // Repeats the step made while the libraries load, since the quality can be changed
            // while the game runs.
            if (const dreGraphicOptions* options = dreGraphicOptions::s_instance)
                PSSG::PTextureStreamingManager::s_get().setQualityLevel(
                    s_textureStreamingLevel(options->getTextureQuality()));
        }
        else if (event.id == c_optionTAA)
        {
            // The options hold the player's choice, and this keeps the manager's copy in
            // m_taaSettings equal to it. render reads the options directly for its sample weight.
            if (const dreGraphicOptions* options = dreGraphicOptions::s_instance)
                m_taaSettings.m_enabled = options->getTAA();
        }
        else if (event.id == c_optionAnisotropy)
            s_applyAnisotropy(m_device);
        return;
    case c_objectEventCategory:
        if (event.id == c_objectChanged && event.data != nullptr)
        {
            auto* object = static_cast<PSSG::PObject*>(event.data);
            // The type test must come first, as the cast after it is valid for a dnoCubemap alone.
            // Cubemaps that are not cylindric need no correction.
            if (object->isTypeOf(&dnoCubemap::s_element) && static_cast<dnoCubemap*>(object)->isCylindric())
                static_cast<dnoCubemap*>(object)->applyCylinderConstraint();
        }
        return;
    default:
        return;
    }
}

// ---- Options -------------------------------------------------------------------------

int32_t dreRenderManager::s_textureStreamingLevel(int32_t textureQuality)
{
    // A negative quality stands for no usable choice and gives level 2, the same as the default
    // branch.
    if (textureQuality < 0)
        return 2;
    // The levels are not the quality minus one throughout: 0 and 1 both give 0, 2 gives 1, 3 falls
    // to the default and gives 2, 4 gives 3, and 5 or more gives 2 again.
    switch (textureQuality)
    {
    case 0:
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 3;
    default:
        return 2;
    }
}

// Writes the option into the device's samplers. It may be called before the device or the options
// exist and then does nothing; initOnMainThread calls it once the device is there.
void dreRenderManager::s_applyAnisotropy(PSSG::PDX11RenderDevice* device)
{
    const dreGraphicOptions* options = dreGraphicOptions::s_instance;
    if (device == nullptr || options == nullptr)
        return;
    // Changing the samplers needs the render context, which a worker may hold at that moment, so
    // the lock comes first.
    PSSG::PRenderContextLock context(device, PSSG::PSSGOS::getCurrentThreadID());
    device->setSamplerAnisotropy(uint32_t(options->getAnisotropy()));
}

void dreRenderManager::applyPlayerGraphicSettings(float renderRatioSetting, float brightness, bool hdr)
{
    // The setting from 0 to 1 is mapped to a ratio from 0.7 to 1.0: 0 gives 0.7, 0.5 gives 0.85
    // and 1 gives 1.0. The value is not limited here, so one above 1 renders larger than the
    // window.
    m_renderRatio.set(0.7f + 0.3f * renderRatioSetting);
    m_brightness = brightness;
    // The stand-in's outputs never take HDR: the switch stays off.
    (void)hdr;
}

// A switch between the normal ratio and a very low one. m_keptRatio holds the normal one while the
// switch is on, and a negative value means that nothing is kept.
void dreRenderManager::setReduceRenderRatio(bool on)
{
    if (on)
    {
        // Switching on twice must not keep the reduced ratio as the normal one, so the value is
        // taken the first time only. From 1.0 the ratio goes to 0.3, stays there on a second call,
        // and returns to 1.0 when switched off.
        if (m_keptRatio < 0.0f)
            m_keptRatio = m_renderRatio.getX();
        m_renderRatio.set(c_reducedRenderRatio);
    }
    else if (m_keptRatio >= 0.0f)
    {
        m_renderRatio.set(m_keptRatio);
        // The mark goes back to negative, so switching off again has no effect on a ratio that was
        // chosen in the meantime.
        m_keptRatio = -1.0f;
    }
}

// ---- Property switches -------------------------------------------------------------

namespace
{
using BoolSwitch = dreSwitch<dreRenderManager, bool>;
using FloatSwitch = dreSwitch<dreRenderManager, float>;
using IntSwitch = dreSwitch<dreRenderManager, int32_t>;
// The vector version of dreSwitch. An array cannot be returned by value, so the getter writes into
// the caller's memory, which must have room for four floats. Setters read three or four of them.
struct VectorSwitch
{
    const char* m_name;
    void (*m_get)(const dreRenderManager&, float*);
    void (*m_set)(dreRenderManager&, const float*);
};

// The const_cast is there to call getRenderConstants on a const manager. The result is const
// again, so the getters in the tables cannot change the constants through it.
const dreRenderConstants& constantsOf(const dreRenderManager& m)
{
    return const_cast<dreRenderManager&>(m).getRenderConstants();
}
// Read at the moment of the call, so the switches follow the device that exists then. It can be
// null.
PSSG::PDX11RenderDevice* device() { return PSSG::PDX11RenderDevice::s_device; }

// Each entry is a name, a getter and a setter. The names are the keys that callers pass as text,
// so a changed spelling makes a switch unreachable without a compile error. The lambdas capture
// nothing, which lets them sit in a constant table as plain functions.
const BoolSwitch c_boolSwitches[] = {
    {"OPTION\\SupportHdr", [](const dreRenderManager&) { return device() != nullptr && device()->isHdrOutput(); },
     [](dreRenderManager&, bool) {}},
    {"RENDERTASKS\\UseCommandLists", [](const dreRenderManager& m) { return m.isUsingCommandLists(); },
     [](dreRenderManager& m, bool v) { m.setDeviceCapabilities(device(), v, m.isUsingVertexForRenderTargetIndex()); }},
    {"RENDERTASKS\\ForceRunOnMainThread", [](const dreRenderManager& m) { return m.m_forceRunOnMainThread; },
     [](dreRenderManager& m, bool v) { m.m_forceRunOnMainThread = v; }},
    {"RENDER\\UseVertexForRenderRtIndex",
     [](const dreRenderManager& m) { return m.isUsingVertexForRenderTargetIndex(); },
     [](dreRenderManager& m, bool v)
     {
         // The state is read before and after because setDeviceCapabilities may turn the wish
         // down. Shaders are bound again only when the effective value has changed, and the walk
         // through the level's database is spared otherwise.
         const bool before = m.isUsingVertexForRenderTargetIndex();
         m.setDeviceCapabilities(device(), m.isUsingCommandLists(), v);
         // The editor's level binds its shaders again for the other
         // techniques.
         if (isEditor() && before != m.isUsingVertexForRenderTargetIndex())
             withCurrentLevelDatabase(&dreRenderManager::s_relinkShaderInstances);
     }},
    {"RENDER\\AllowBindingMultithread", [](const dreRenderManager& m) { return m.isBindingMultithreadAllowed(); },
     [](dreRenderManager& m, bool v)
     {
         // Only with the device's support.
         if (!v)
             m.setBindingMultithread(false);
         else
             m.setDeviceCapabilities(device(), m.isUsingCommandLists(), m.isUsingVertexForRenderTargetIndex());
     }},
    {"RENDER\\DisableUndergrowth", [](const dreRenderManager& m) { return m.m_disableUndergrowth; },
     [](dreRenderManager& m, bool v) { m.m_disableUndergrowth = v; }},
    {"RENDER\\DisableTrees", [](const dreRenderManager& m) { return m.m_disableTrees; },
     [](dreRenderManager& m, bool v) { m.m_disableTrees = v; }},
    {"RENDER\\DisableRenderTransient", [](const dreRenderManager& m) { return m.m_disableRenderTransient; },
     [](dreRenderManager& m, bool v) { m.m_disableRenderTransient = v; }},
    {"RENDER\\ForceAllObjectsInAllSplits", [](const dreRenderManager& m) { return m.m_forceAllObjectsInAllSplits; },
     [](dreRenderManager& m, bool v) { m.m_forceAllObjectsInAllSplits = v; }},
    {"RENDER\\ForceMapCBEveryTime", [](const dreRenderManager&) { return false; }, [](dreRenderManager&, bool) {}},
    {"RENDER\\LogESRAM", [](const dreRenderManager&) { return false; },
     [](dreRenderManager& m, bool)
     { m.setDeviceCapabilities(device(), false, m.isUsingVertexForRenderTargetIndex()); }},
    {"VIEWDEBUG\\ShowLoadingState", [](const dreRenderManager& m) { return m.m_showLoadingState; },
     [](dreRenderManager& m, bool v) { m.m_showLoadingState = v; }},
    {"VIEWDEBUG\\PickerInfosEnabledEveryFrame", [](const dreRenderManager& m) { return m.m_pickerEveryFrame; },
     [](dreRenderManager& m, bool v) { m.m_pickerEveryFrame = v; }},
    {"VIEWDEBUG\\PickerInfosUpdate", [](const dreRenderManager&) { return false; },
     [](dreRenderManager& m, bool) { m.readPicker(); }},
    // The editor's way out of a fade left running: a short fade out of
    // black on both channels.
    {"RENDER\\ResetFade", [](const dreRenderManager&) { return false; },
     [](dreRenderManager& m, bool v)
     {
         // The switch acts like a button: its getter always answers false, and the value is handed
         // on to the fade controller.
         if (drePostProcManager* post = m.getPostProcManager())
             post->getFadeController().reset(v);
     }},
    {"TAA\\TAAForceNoMipBias", [](const dreRenderManager& m) { return m.getTAASettings().m_forceNoMipBias; },
     [](dreRenderManager& m, bool v) { m.setTAAForceNoMipBias(v); }},
};

// The getters here answer 0 when the part that holds the value is absent, and the setters then do
// nothing. setFloatSwitch still reports such a switch as found.
const FloatSwitch c_floatSwitches[] = {
    {"OPTION\\RenderRatio",
     [](const dreRenderManager& m) { return const_cast<dreRenderManager&>(m).getRatio().getX(); },
     [](dreRenderManager& m, float v) { m.getRatio().set(v); }},
    // Degrees; nothing answers without a night-and-day manager.
    {"RENDER\\SunAndMoonMinimumElevation",
     [](const dreRenderManager& m)
     { return m.getNightDayManager() != nullptr ? m.getNightDayManager()->m_minLightElevation : 0.0f; },
     [](dreRenderManager& m, float v)
     {
         // The value is written straight into the night-and-day manager, with no limit applied
         // here.
         if (dreNightDayManager* nightDay = m.getNightDayManager())
             nightDay->m_minLightElevation = v;
     }},
    {"TAA\\TAAMipBias", [](const dreRenderManager& m) { return m.getTAASettings().m_mipBias; },
     [](dreRenderManager& m, float v) { m.setTAAMipBias(v); }},
    {"VIEWDEBUG\\PixelByMeter", [](const dreRenderManager& m) { return constantsOf(m).pixelByMeter; },
     [](dreRenderManager& m, float v) { m.getRenderConstants().pixelByMeter = v; }},
    {"VIEWDEBUG\\SelectionAlpha", [](const dreRenderManager& m) { return constantsOf(m).selectionColor[3]; },
     [](dreRenderManager& m, float v) { m.getRenderConstants().selectionColor[3] = v; }},
    {"VIEWDEBUG\\ShaderDebug", [](const dreRenderManager& m) { return constantsOf(m).shaderDebug; },
     [](dreRenderManager& m, float v) { m.getRenderConstants().shaderDebug = v; }},
    {"VIEWDEBUG\\TextureViewerMultiplier",
     [](const dreRenderManager& m)
     { return m.getPostProcManager() != nullptr ? m.getPostProcManager()->m_textureViewerMultiplier : 0.0f; },
     [](dreRenderManager& m, float v)
     {
         // The multiplier lives in the post-process manager, so it is lost when setPostProcManager
         // puts another one in its place.
         if (drePostProcManager* post = m.getPostProcManager())
             post->m_textureViewerMultiplier = v;
     }},
    {"VIEWDEBUG\\TextureViewerOffset",
     [](const dreRenderManager& m)
     { return m.getPostProcManager() != nullptr ? m.getPostProcManager()->m_textureViewerOffset : 0.0f; },
     [](dreRenderManager& m, float v)
     {
         if (drePostProcManager* post = m.getPostProcManager())
             post->m_textureViewerOffset = v;
     }},
};

// ForceUseLod0 is a static of the class and not a member of the object, so it outlives the
// manager. The two probe qualities belong to the cubemap renderer and read as 0 without one.
const IntSwitch c_intSwitches[] = {
    {"RENDER\\ForceUseLod0", [](const dreRenderManager&) { return dreRenderManager::s_forceUseLod0; },
     [](dreRenderManager&, int32_t v) { dreRenderManager::s_forceUseLod0 = v; }},
    {"RENDER\\EnabledESRAM", [](const dreRenderManager&) { return 0; }, [](dreRenderManager&, int32_t) {}},
    {"DEBUG\\WaitEveryFrame", [](const dreRenderManager& m) { return m.m_waitEveryFrame; },
     [](dreRenderManager& m, int32_t v) { m.m_waitEveryFrame = v; }},
    {"RENDER\\LightProbeVolumeDensityQuality",
     [](const dreRenderManager& m)
     { return m.getCubemapRenderer() != nullptr ? m.getCubemapRenderer()->m_probeVolumeDensityQuality : 0; },
     [](dreRenderManager& m, int32_t v)
     {
         if (dreCubemapRenderer* capture = m.getCubemapRenderer())
             capture->m_probeVolumeDensityQuality = v;
     }},
    {"RENDER\\LightProbeVolumeBounceQuality",
     [](const dreRenderManager& m)
     { return m.getCubemapRenderer() != nullptr ? m.getCubemapRenderer()->m_probeVolumeBounceQuality : 0; },
     [](dreRenderManager& m, int32_t v)
     {
         if (dreCubemapRenderer* capture = m.getCubemapRenderer())
             capture->m_probeVolumeBounceQuality = v;
     }},
};

// The getters write four values, but WireframeColor and SelectionColor take just three. The
// selection's alpha has its own float switch, VIEWDEBUG\SelectionAlpha, and a change of colour
// leaves it as it is.
const VectorSwitch c_vectorSwitches[] = {
    {"VIEWDEBUG\\WireframeColor",
     [](const dreRenderManager& m, float* v) { std::copy_n(constantsOf(m).wireframeColor, 4, v); },
     [](dreRenderManager& m, const float* v)
     {
         // The wireframe is always drawn opaque.
         float* colour = m.getRenderConstants().wireframeColor;
         // The fourth value of the caller is not read. The getter answers with 1 in its place, so
         // what is read back can differ from what was set.
         std::copy_n(v, 3, colour);
         colour[3] = 1.0f;
     }},
    {"VIEWDEBUG\\SelectionColor",
     [](const dreRenderManager& m, float* v) { std::copy_n(constantsOf(m).selectionColor, 4, v); },
     [](dreRenderManager& m, const float* v) { std::copy_n(v, 3, m.getRenderConstants().selectionColor); }},
    {"VIEWDEBUG\\ShaderDebugPC",
     [](const dreRenderManager& m, float* v) { std::copy_n(constantsOf(m).shaderDebugPC, 4, v); },
     [](dreRenderManager& m, const float* v) { std::copy_n(v, 4, m.getRenderConstants().shaderDebugPC); }},
    {"VIEWDEBUG\\PickerInfosPosition",
     [](const dreRenderManager& m, float* v) { std::copy_n(m.m_pickerPosition, 4, v); },
     [](dreRenderManager& m, const float* v) { std::copy_n(v, 4, m.m_pickerPosition); }},
};

} // namespace

// The manager's own table is asked first. The deferred renderer is asked when the name is not
// found there, so a name in both belongs to the manager. False means that neither knows it.
bool dreRenderManager::setBoolSwitch(const char* name, bool value)
{
    return dreSetSwitch(c_boolSwitches, *this, name, value) ||
           (m_deferredRenderer != nullptr && m_deferredRenderer->setBoolSwitch(name, value));
}

// When the name is unknown to both, the result is false and the caller should not rely on value.
bool dreRenderManager::getBoolSwitch(const char* name, bool& value) const
{
    return dreGetSwitch(c_boolSwitches, *this, name, value) ||
           (m_deferredRenderer != nullptr && m_deferredRenderer->getBoolSwitch(name, value));
}

// Same order as for the bool switches. A name has to be set through the function of its own type:
// a float switch is not found through setIntSwitch.
bool dreRenderManager::setFloatSwitch(const char* name, float value)
{
    return dreSetSwitch(c_floatSwitches, *this, name, value) ||
           (m_deferredRenderer != nullptr && m_deferredRenderer->setFloatSwitch(name, value));
}

// The lookup changes nothing, so it can be used to find out whether a float switch of that name
// exists.
bool dreRenderManager::getFloatSwitch(const char* name, float& value) const
{
    return dreGetSwitch(c_floatSwitches, *this, name, value) ||
           (m_deferredRenderer != nullptr && m_deferredRenderer->getFloatSwitch(name, value));
}

// Values are passed on without a range test; what a number means is up to the entry or the
// deferred renderer.
bool dreRenderManager::setIntSwitch(const char* name, int32_t value)
{
    return dreSetSwitch(c_intSwitches, *this, name, value) ||
           (m_deferredRenderer != nullptr && m_deferredRenderer->setIntSwitch(name, value));
}

// Reads the manager's table and then the deferred renderer's. A found switch may still answer 0
// because the part behind it is missing.
bool dreRenderManager::getIntSwitch(const char* name, int32_t& value) const
{
    return dreGetSwitch(c_intSwitches, *this, name, value) ||
           (m_deferredRenderer != nullptr && m_deferredRenderer->getIntSwitch(name, value));
}

// The vector switches exist in this file's table alone, and the deferred renderer is not asked. A
// null value gives false without a lookup.
bool dreRenderManager::setVectorSwitch(const char* name, const float value[4])
{
    const VectorSwitch* entry = value != nullptr ? dreFindSwitch(c_vectorSwitches, name) : nullptr;
    if (entry != nullptr)
        entry->m_set(*this, value);
    return entry != nullptr;
}

// Differs from the setter: with a null value a known name still returns true and nothing is
// written, so the call can test for the switch's existence.
bool dreRenderManager::getVectorSwitch(const char* name, float value[4]) const
{
    const VectorSwitch* entry = dreFindSwitch(c_vectorSwitches, name);
    if (entry != nullptr && value != nullptr)
        entry->m_get(*this, value);
    return entry != nullptr;
}

void dreRenderManager::setTAAMipBias(float bias)
{
    // The bias is stored first and stays stored when there is no device to apply it to.
    m_taaSettings.m_mipBias = bias;
    // The device given at start-up is preferred. The static one serves calls that come before
    // initOnMainThread.
    if (PSSG::PDX11RenderDevice* target = m_device != nullptr ? m_device : PSSG::PDX11RenderDevice::s_device)
    {
        PSSG::PRenderContextLock context(target, PSSG::PSSGOS::getCurrentThreadID());
        target->setSamplerVariantMipBias(bias);
    }
}

namespace
{
// A render target's pixels in a texture of its shape and format (null when
// the device cannot read it back). The caller holds the render-context lock.
std::unique_ptr<PSSG::PTexture> readTarget(PSSG::PDX11RenderDevice* device, PSSG::PRenderTarget* target)
{
    // A target may be missing from the table; null then means "no new values", like a failed read.
    if (target == nullptr)
        return nullptr;
    // The texture belongs to the unique_ptr from the start, so each early return below releases
    // it.
    auto texture = std::make_unique<PSSG::PTexture>(nullptr, "pickerReadBack");
    // The order of the three tests counts: the texture needs its size before the read-back can
    // fill it, and its data pointer is looked at after the copy. The caller can thus use level 0
    // of a returned texture without a test.
    if (texture->setSizeAndFormat(target->getWidth(), target->getHeight(), target->getTexelFormat(), 1, true) !=
            PSSG::PE_RESULT_NO_ERROR ||
        !device->readBack(target, texture.get()) || texture->getLevelData(0) == nullptr)
        return nullptr;
    return texture;
}

// The four values of the texel at (x, y), from the G-buffer formats: 8-bit
// and 10/2-bit unsigned normalised, 16-bit floats, and the depth's first
// 32-bit float.
void decodeTexel(PSSG::PTexture& texture, uint32_t x, uint32_t y, float out[4])
{
    // Precondition: x and y lie inside the texture. This function does not test it; readPicker
    // does so for the pixel and clamps the neighbours.
    const uint32_t bytes = texture.getBitsPerTexel() / 8;
    // Rows follow each other without padding in this calculation. In a texture 100 texels wide
    // with 4 bytes each, (3, 2) lies at (2 * 100 + 3) * 4 = 812. The 64-bit cast keeps the product
    // from wrapping in a large texture.
    const uint8_t* texel = texture.getLevelData(0) + (uint64_t(y) * texture.getWidth() + x) * bytes;
    // Channels that a format does not have remain 0, and so does the whole result for a format not
    // listed below.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    switch (texture.getTexelFormat())
    {
    case PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM:
    case PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM:
        // 255 becomes exactly 1.0 and 51 becomes 0.2. The LIN format is read in the same way, with
        // no curve applied.
        for (uint32_t i = 0; i < 4; ++i)
            out[i] = float(texel[i]) / 255.0f;
        break;
    case PSSG::PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM:
    {
        uint32_t packed = 0;
        // The bytes are copied because the texel pointer is a byte pointer; reading it as a 32-bit
        // integer directly would break the aliasing and alignment rules.
        std::memcpy(&packed, texel, 4);
        // The first channel is in the lowest ten bits, the next two follow at bits 10 and 20. 1023
        // is the largest ten-bit value and gives 1.0.
        for (uint32_t i = 0; i < 3; ++i)
            out[i] = float((packed >> (10 * i)) & 0x3FFu) / 1023.0f;
        // The two bits left at the top have four steps: 0, 1/3, 2/3 and 1. The shift alone
        // isolates them, as packed is unsigned.
        out[3] = float(packed >> 30) / 3.0f;
        break;
    }
    case PSSG::PTexture::PE_TEXEL_FORMAT_R16G16_FLOAT:
        for (uint32_t i = 0; i < 2; ++i)
        {
            uint16_t half = 0;
            std::memcpy(&half, texel + 2 * i, 2);
            // Two half floats fill the first two outputs, as for the motion target; the other two
            // stay 0.
            out[i] = PSSG::PStreamConversion::halfToFloat(half);
        }
        break;
    case PSSG::PTexture::PE_TEXEL_FORMAT_R32_FLOAT:
    case PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R32_FLOAT:
    case PSSG::PTexture::PE_TEXEL_FORMAT_DEPTH32:
    case PSSG::PTexture::PE_TEXEL_FORMAT_DEPTH32_STENCIL8:
        // The depth is the first four bytes of the texel in each of these formats. A stencil value
        // stored after it is skipped, and the step from texel to texel still counts it through
        // bytes.
        std::memcpy(&out[0], texel, 4);
        break;
    default:
        break;
    }
}
} // namespace

void dreRenderManager::readPicker()
{
    // The position is rounded half away from zero first.
    const float x = std::round(m_pickerPosition[0]);
    // The position comes from the PickerInfosPosition switch, in pixels of the render size.
    // PickerInfosUpdate then triggers this function.
    const float y = std::round(m_pickerPosition[1]);
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    // The sizes are divisors below, so a target table that is not yet sized ends the read here.
    if (targets == nullptr || targets->m_renderWidth == 0 || targets->m_renderHeight == 0)
        return;
    // The position is stored as a fraction of the render size: pixel 960 of 1920 gives 0.5. This
    // happens before the range test, so a pixel outside the image still reports its place while
    // the other values stay old.
    m_debugPicker.m_position[0] = x / float(targets->m_renderWidth);
    m_debugPicker.m_position[1] = y / float(targets->m_renderHeight);
    PSSG::PDX11RenderDevice* device = m_device != nullptr ? m_device : PSSG::PDX11RenderDevice::s_device;
    // The limits are tested on the floats, before the conversion: turning a negative float into an
    // unsigned integer is undefined. On a width of 1920 the last accepted x is 1919.
    if (device == nullptr || x < 0.0f || y < 0.0f || x >= float(targets->m_renderWidth) ||
        y >= float(targets->m_renderHeight))
        return;
    const uint32_t px = uint32_t(x);
    const uint32_t py = uint32_t(y);

    // Held to the end of the function, because readTarget expects its caller to hold it for each
    // of the read-backs.
    PSSG::PRenderContextLock context(device, PSSG::PSSGOS::getCurrentThreadID());
    // A target that cannot be read back keeps its last values.
    struct Read
    {
        PSSG::PRenderTarget* m_target;
        float* m_values;
    };
    // decodeTexel writes four floats, while the picker keeps one depth value. The spare array
    // takes all four, so the write does not run over the members after m_depth.
    float depth[4] = {m_debugPicker.m_depth};
    // Pairs each target with the place for its values. The G-buffer index does not follow the
    // order of the list: the normal is in buffer 2 and the material in buffer 1.
    const Read reads[] = {{targets->m_gBuffer[0], m_debugPicker.m_diffuse},
                          {targets->m_gBuffer[2], m_debugPicker.m_normal},
                          {targets->m_gBuffer[1], m_debugPicker.m_material},
                          {targets->m_gBuffer[3], m_debugPicker.m_motion},
                          {targets->m_depth, depth}};
    for (const Read& read : reads)
    {
        std::unique_ptr<PSSG::PTexture> texture = readTarget(device, read.m_target);
        // The pixel was tested against the render size, but a target may have a size of its own.
        // One that does not contain the pixel is skipped like one that could not be read.
        if (texture == nullptr || px >= texture->getWidth() || py >= texture->getHeight())
            continue;
        decodeTexel(*texture, px, py, read.m_values);
        // The pointer identifies the normal's entry. Its stored range of 0 to 1 is spread to -1 to
        // 1: 0.5 becomes 0 and 0.75 becomes 0.5. This is reached after a fresh decode, so old
        // values are not converted twice. The fourth value is left as it was stored.
        if (read.m_values == m_debugPicker.m_normal)
            for (uint32_t i = 0; i < 3; ++i)
                m_debugPicker.m_normal[i] = m_debugPicker.m_normal[i] * 2.0f - 1.0f;
        // What follows is for the depth alone, which reuses the texture that was just read instead
        // of fetching it again.
        if (read.m_values != depth)
            continue;
        m_debugPicker.m_depth = depth[0];
        // The depth around the pixel, 4 texels each way, clamped to the
        // target's edges.
        const int32_t width = int32_t(texture->getWidth());
        // The sizes are signed because the neighbours' coordinates can go below 0 before they are
        // clamped; with unsigned values they would wrap to huge numbers.
        const int32_t height = int32_t(texture->getHeight());
        for (int32_t row = 0; row < 9; ++row)
            for (int32_t column = 0; column < 9; ++column)
            {
                // At px = 2 the columns 0 to 4 ask for -2, -1, 0, 1 and 2, and the first three all
                // read texel 0. Near an edge the footprint therefore repeats the border values.
                // Its centre, row 4 and column 4, is the picked pixel.
                const int32_t tx = std::clamp(int32_t(px) + column - 4, 0, width - 1);
                const int32_t ty = std::clamp(int32_t(py) + row - 4, 0, height - 1);
                // A scratch array is needed here too, because decodeTexel fills four values and
                // the footprint keeps the first.
                float values[4];
                decodeTexel(*texture, uint32_t(tx), uint32_t(ty), values);
                m_debugPicker.m_footprint[row][column] = values[0];
            }
    }
}

} // namespace Tarvel
