// wgaLevelResources.cpp
// A level's resources: registering the files its objects need in its five
// resource contexts, loading them and letting every object initialise
// itself from them. Both steps run on the level manager's operation thread
// (registration on a worker task while the thread waits), under the level
// lock; the database write access is given back around every wait for a
// context load, the whole lock around each initialisation task (the task
// takes the lock on its worker).
#include "engine/world/worldgame/wgaLevel.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvResourceHandler.h"
#include "common/utility/uio/uioTrace.h"
#include "common/utility/urm/urmLoadingPipeline.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthAsyncOperation.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/display/displaynodes/dnoLight.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayparticle/dpaEmitterForeignUserData.h"
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"
#include "engine/physic/phLevel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldgame/wgaAnimationLoader.h"
#include "engine/world/worldgame/wgaEditableObject.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "engine/world/worldgame/wgaTrigger.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/particles/PSSGParticleNetworkInstance.h"

#include <mutex>

namespace Tarvel
{
namespace
{
// I/O trace kind of the streaming initialisation.
constexpr int32_t c_traceKindStreaming = 10;
// The context names are formatted into buffers of these sizes (the terrain
// one is smaller); a name that does not fit leaves the context unnamed.
constexpr size_t c_terrainNameSize = 129;
constexpr size_t c_contextNameSize = 257;
// The level's contexts load at this priority.
constexpr uioEPriority c_contextPriority = UIO_PRIORITY_HIGH;
// The folder of the user's files that receives the I/O trace.
constexpr const char* c_logFolder = "ombral_logs";

bool isEditor() { return CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor; }

// "<format>" with the level's file name, or "" when it does not fit size.
CommonCore::tvString contextName(const char* format, const char* fileName, size_t size)
{
    CommonCore::tvString name;
    name.format(format, fileName);
    if (size != 0 && name.len() >= size)
        name.clear();
    return name;
}

// Registers every named file in a resource context (locked by the caller).
class ContextResourceHandler final : public CommonCore::tvResourceHandler
{
public:
    explicit ContextResourceHandler(urmResourceContext* context) : m_context(context) {}
    void registerResource(CommonCore::tvFileNameRef name) override
    {
        if (m_context != nullptr)
            (void)m_context->addResource(name);
    }

private:
    urmResourceContext* m_context;
};

// The loading-task limit of the resource manager is lowered by one while a
// level initialises: each level gives back exactly what it took, so levels
// initialising at once leave the limit as they found it.
std::mutex s_loaderLimitLock;

bool lowerLoaderTaskLimit()
{
    std::lock_guard<std::mutex> guard(s_loaderLimitLock);
    const uint32_t limit = urmLinkResolver::getLoaderTaskLimit();
    if (limit <= 1)
        return false;
    urmLinkResolver::setLoaderTaskLimit(limit - 1);
    return true;
}

void restoreLoaderTaskLimit(bool& taken)
{
    if (!taken)
        return;
    taken = false;
    std::lock_guard<std::mutex> guard(s_loaderLimitLock);
    urmLinkResolver::setLoaderTaskLimit(urmLinkResolver::getLoaderTaskLimit() + 1);
}

// Lets the animation loader associate the streamed animations with their
// databases while the level initialises.
class ConnectAnimationsOperation final : public uthAsyncOperation
{
public:
    ConnectAnimationsOperation() : uthAsyncOperation("ConnectAnimationsOperation") {}
    int32_t run() override
    {
        if (wgaAnimationLoader* loader = wgaAnimationLoader::s_instance)
            loader->updateStreamAssociations();
        return 1;
    }
};

void finishOperation(uthAsyncResult*& operation)
{
    if (operation == nullptr)
        return;
    operation->wait();
    operation->release();
    operation = nullptr;
}

// Runs work on a worker under the level's lock; the caller waits for it.
class wgaLevelTask final : public uthTask
{
public:
    using Work = bool (*)(wgaLevel& level, void* argument);

    wgaLevelTask(const char* name, uint32_t levelId, Work work, void* argument, bool* result)
        : uthTask(name), m_levelId(levelId), m_work(work), m_argument(argument), m_result(result)
    {
        setAffinity(UTH_AFFINITY_WORKER);
    }
    void doWork(uthTaskWorker*) override
    {
        wgaLevelLock lock(m_levelId);
        *m_result = lock.getLevel() != nullptr && m_work(*lock.getLevel(), m_argument);
    }

private:
    uint32_t m_levelId;
    Work m_work;
    void* m_argument;
    bool* m_result;
};

bool runLevelTask(const char* name, uint32_t levelId, wgaLevelTask::Work work, void* argument)
{
    bool result = false;
    if (!(new wgaLevelTask(name, levelId, work, argument, &result))->runAndWait())
        return false;
    return result;
}

} // namespace

// ---- Contexts --------------------------------------------------------------------------

bool wgaLevel::loadContextAndWait(eContext context, int32_t priority, bool acquire)
{
    const uint32_t id = m_contextIds[context];
    if (id == 0)
        return true;
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    // Other threads may read the level database while its resources load.
    releaseWriteAccess();
    uthAsyncResult* loading = acquire ? resources.loadContext(id, uioEPriority(priority), true, false)
                                      : resources.loadPreservedContext(id, uioEPriority(priority));
    bool loaded = loading != nullptr;
    if (loading != nullptr)
    {
        loading->wait();
        loaded = loading->getResult() == 0;
        loading->release();
    }
    acquireWriteAccess();
    return loaded;
}

// ---- Registration -------------------------------------------------------------------------

namespace
{
bool registerWork(wgaLevel& level, void* zones)
{
    return level.doRegisterResources(*static_cast<const CommonCore::tvInitialStreamingZones*>(zones));
}
} // namespace

bool wgaLevel::registerResources(const CommonCore::tvInitialStreamingZones& zones)
{
    return runLevelTask("RegisterLevelResourcesTask", m_id, &registerWork,
                        const_cast<CommonCore::tvInitialStreamingZones*>(&zones));
}

bool wgaLevel::doRegisterResources(const CommonCore::tvInitialStreamingZones& zones)
{
    lock();
    // Registered once: a second pass would make new contexts and lose the
    // first ones, which nothing would unload any more.
    if (getDatabaseId() == 0 || m_initialised != 0 || m_database == nullptr || m_contextIds[CONTEXT_LEVEL_OBJECTS] != 0)
    {
        unlock();
        return false;
    }
    uioTraceScope trace("level_registerResources", c_traceKindSteps);
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    PSSG::PDatabase* database = m_database;

    // Prefabs, then terrain materials: both load before the level's own
    // objects name their files; the instances make their objects from the
    // loaded prefabs (whether they could does not stop the level).
    m_contextIds[CONTEXT_PREFABS] = resources.createContext(contextName("%s - prefabs", getFileName(), 0).c_str());
    {
        urmResourceManager::ContextLock prefabs(resources, m_contextIds[CONTEXT_PREFABS]);
        ContextResourceHandler handler(prefabs.get());
        PSSG::forEachListed<wacPrefabLevelInstance>(database, &wacPrefabLevelInstance::s_element,
                                                    [&](wacPrefabLevelInstance* instance)
                                                    { instance->reportDependencies(handler); });
    }
    (void)loadContextAndWait(CONTEXT_PREFABS, c_contextPriority, true);
    PSSG::forEachListed<wacPrefabLevelInstance>(database, &wacPrefabLevelInstance::s_element,
                                                [](wacPrefabLevelInstance* instance)
                                                { (void)instance->relinkAndInstantiate(); });
    m_contextIds[CONTEXT_TERRAIN] =
        resources.createContext(contextName("%s - terrain", getFileName(), c_terrainNameSize).c_str());
    {
        urmResourceManager::ContextLock terrain(resources, m_contextIds[CONTEXT_TERRAIN]);
        ContextResourceHandler handler(terrain.get());
        PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                        [&](dnoTerrain* node) { node->listMaterialFiles(handler); });
    }
    (void)loadContextAndWait(CONTEXT_TERRAIN, c_contextPriority, true);

    // The gameplay side adds its cutscene files to the context it is told of.
    m_contextIds[CONTEXT_CUTSCENES] =
        resources.createContext(contextName("%s - cutscenes", getFileName(), c_contextNameSize).c_str());
    {
        urmResourceManager::ContextLock cutscenes(resources, m_contextIds[CONTEXT_CUTSCENES]);
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, EVENT_CUTSCENES_CONTEXT, this, 0,
                                            cutscenes.get());
    }
    (void)loadContextAndWait(CONTEXT_CUTSCENES, c_contextPriority, true);

    if (m_physics != nullptr)
        m_usedPhysicalMaterials = m_physics->getUsedPhysicalMaterials();

    m_contextIds[CONTEXT_LEVEL_OBJECTS] =
        resources.createContext(contextName("%s - level resources", getFileName(), c_contextNameSize).c_str());
    if (isEditor())
        m_contextIds[CONTEXT_EDITABLES] =
            resources.createContext(contextName("%s - editables", getFileName(), c_contextNameSize).c_str());
    fillLevelObjectsContexts();

    PSSG::forEachListed<wacEntity>(database, &wacEntity::s_element,
                                   [](wacEntity* entity)
                                   {
                                       const wgaLayer* layer = wgaLayer::s_getLayerFromObject(entity);
                                       if (layer == nullptr || !layer->isTransient())
                                           entity->initializeLevelStreamingItems();
                                   });
    PSSG::forEachListed<dnoPatch>(database, &dnoPatch::s_element,
                                  [](dnoPatch* patch) { patch->registerStreamedFile(); });
    if (m_streamingManager != nullptr)
        m_streamingManager->initialize(zones);
    unlock();
    return true;
}

void wgaLevel::fillLevelObjectsContexts()
{
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    urmResourceManager::ContextLock objects(resources, m_contextIds[CONTEXT_LEVEL_OBJECTS]);
    urmResourceManager::ContextLock editables(resources, m_contextIds[CONTEXT_EDITABLES]);
    PSSG::PDatabaseWriteLock write(getDatabaseId(), false);
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, EVENT_LEVEL_OBJECTS_CONTEXT, this, 0, objects.get());
    // The editor rebakes the layers' resources: they load with the editables.
    urmResourceContext* layerContext = isEditor() ? editables.get() : objects.get();
    for (wgaLayerIteratorBase layer(m_database, false, true); layer; ++layer)
        for (const wgaLayerEditableResource* record = (*layer)->getFirstEditableResource(); record != nullptr;
             record = record->m_next)
            record->addToResourceContext(layerContext);

    ContextResourceHandler handler(objects.get());
    PSSG::forEachListed<dnoLight>(m_database, &dnoLight::s_element,
                                  [&](dnoLight* light) { light->registerCacheFile(handler); });
    PSSG::forEachListed<dnoCubemap>(m_database, &dnoCubemap::s_element,
                                    [&](dnoCubemap* cubemap) { cubemap->registerResources(handler); });
    PSSG::forEachListed<dnoLightProbeVolume>(m_database, &dnoLightProbeVolume::s_element,
                                             [&](dnoLightProbeVolume* probes) { probes->registerResources(handler); });
    PSSG::forEachListed<dnoTerrain>(m_database, &dnoTerrain::s_element,
                                    [&](dnoTerrain* terrain) { terrain->registerResources(handler); });
    PSSG::forEachListed<wgaRain>(m_database, &wgaRain::s_element,
                                 [&](wgaRain* rain) { rain->registerResources(handler); });
    PSSG::forEachListed<wacEntity>(m_database, &wacEntity::s_element,
                                   [&](wacEntity* entity) { entity->registerResources(handler); });
    if (m_levelProperties != nullptr)
        m_levelProperties->registerResources(handler);
}

// ---- Initialisation ---------------------------------------------------------------------------

namespace
{
bool initializeLayerEditablesWork(wgaLevel& level, void*)
{
    level.initializeLayerEditableResources();
    return true;
}

bool initializeLevelObjectsWork(wgaLevel& level, void*) { return level.initializeLevelObjectsResources(); }
} // namespace

bool wgaLevel::loadAndInitializeResources(bool acquire)
{
    lock();
    wgaLevelLoadingScope loading;
    if (getDatabaseId() == 0 || m_initialised != 0)
    {
        unlock();
        return false;
    }
    m_initialised = 1;
    bool limitTaken = false;
    bool succeeded = false;
    // Each step a trace record; the first failure ends the initialisation.
    [&]
    {
        if (isEditor())
        {
            uioTraceScope trace("load editable resources", c_traceKindSteps);
            (void)loadContextAndWait(CONTEXT_EDITABLES, c_contextPriority, true);
        }
        {
            uioTraceScope trace("load non-streaming resources", c_traceKindSteps);
            if (!loadContextAndWait(CONTEXT_LEVEL_OBJECTS, c_contextPriority, acquire))
            {
                if (isEditor())
                    CommonCore::TV_EDITOR_MESSAGE_BOX(
                        CommonCore::tvMessageBoxButtons_Ok, CommonCore::tvMessageBoxIcon_Warning,
                        "Level '%s' will not load because some files could not be loaded.\n\nPossible causes:\n- "
                        "Missing files that were not added to SVN. Look at the log file and correct all 'File not "
                        "found' errors.\n- Corrupt files errors.\n",
                        getFileName());
                return;
            }
        }
        if ((m_flags & FLAG_CONNECT_ANIMATIONS) != 0)
        {
            ConnectAnimationsOperation* operation = new ConnectAnimationsOperation();
            (void)uthAsyncOperation::startThread(operation, 0, 1);
            m_connectAnimations = operation;
        }
        if (m_streamingManager != nullptr)
            m_streamingManager->continueInitialLoad();
        limitTaken = lowerLoaderTaskLimit();
        {
            uioTraceScope trace("initialize layer editable resources", c_traceKindSteps);
            // The task takes the level lock on its worker.
            unlock();
            (void)runLevelTask("wgaInitializeLevelObjectsResourcesTask", m_id, &initializeLayerEditablesWork, nullptr);
            lock();
        }
        {
            uioTraceScope trace("initialize non-streaming resources", c_traceKindSteps);
            unlock();
            const bool initialised =
                runLevelTask("wgaInitializeLevelObjectsResourcesTask", m_id, &initializeLevelObjectsWork, nullptr);
            lock();
            if (!initialised)
                return;
        }
        {
            uioTraceScope trace("post-init", c_traceKindSteps);
            wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, EVENT_RESOURCES_INITIALISED, this);
            wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, EVENT_READY, this);
            if (m_triggerManager != nullptr)
                m_triggerManager->rebuild(m_database);
            if (m_occlusionManager != nullptr)
                m_occlusionManager->buildPortalConnections();
            // The game hides every helper but the light helpers the player
            // is meant to see.
            if (CommonCore::getApplicationType() == CommonCore::tvApplicationType_Game && m_sceneRoot != nullptr)
            {
                dreTraversalRefreshHelperVisibility refresh(0, false);
                (void)refresh.runDepthFirst(m_sceneRoot);
            }
        }
        {
            uioTraceScope trace("wait for streaming resources...", c_traceKindSteps);
            restoreLoaderTaskLimit(limitTaken);
            if (m_streamingManager != nullptr)
                m_streamingManager->waitInitialLoad();
            finishOperation(m_connectAnimations);
        }
        {
            uioTraceScope trace("streaming resource initialization", c_traceKindStreaming);
            if (m_streamingManager != nullptr)
                m_streamingManager->notifyStreamingResources();
        }
        if ((m_flags & FLAG_WRITE_IO_TRACE) != 0)
        {
            char stamp[64];
            wcoLogManager::s_formatDateTimeStamp(stamp, sizeof(stamp));
            amaEnvironment* environment = amaEnvironment::s_instance;
            (void)uioTrace::s_saveAndStop(environment != nullptr ? environment->getFileSystem(1) : nullptr, stamp,
                                          c_logFolder);
        }
        succeeded = true;
    }();
    // Settled on every path.
    restoreLoaderTaskLimit(limitTaken);
    finishOperation(m_connectAnimations);
    unlock();
    return succeeded;
}

void wgaLevel::initializeLayerEditableResources()
{
    for (wgaLayerIteratorBase layer(m_database, false, true); layer; ++layer)
        for (wgaLayerEditableResource* record = (*layer)->getFirstEditableResource(); record != nullptr;
             record = record->m_next)
            record->bindDatabase();
}

bool wgaLevel::initializeLevelObjectsResources()
{
    PSSG::PDatabase* database = m_database;
    if (m_physics != nullptr)
    {
        CommonCore::tvVector<uint32_t> collisions;
        for (wgaLayerIteratorBase layer(database, false, true); layer; ++layer)
        {
            const wgaLayerEditableResource* record =
                (*layer)->getEditableResource(&LevelCollision_g_EditableResourceType);
            if (record != nullptr && record->m_databaseId != 0)
                collisions.push_back(record->m_databaseId);
        }
        m_physics->takeCollisionMeshSets(collisions.data(), collisions.size());
    }
    // Every object initialises, whatever the others did.
    bool result = true;
    PSSG::forEachListed<dnoLight>(database, &dnoLight::s_element,
                                  [&](dnoLight* light) { result = light->loadCache() && result; });
    PSSG::forEachListed<dnoCubemap>(database, &dnoCubemap::s_element,
                                    [&](dnoCubemap* cubemap) { result = cubemap->initializeResources() && result; });
    PSSG::forEachListed<dnoLightProbeVolume>(database, &dnoLightProbeVolume::s_element,
                                             [&](dnoLightProbeVolume* probes)
                                             { result = probes->initializeResources() && result; });
    // A terrain without its maps is simply not drawn; the level goes on.
    PSSG::forEachListed<dnoTerrain>(database, &dnoTerrain::s_element,
                                    [](dnoTerrain* terrain) { (void)terrain->bindResources(); });
    PSSG::forEachListed<wgaRain>(database, &wgaRain::s_element,
                                 [&](wgaRain* rain) { result = rain->initializeResources() && result; });
    PSSG::forEachListed<wacEntity>(database, &wacEntity::s_element,
                                   [&](wacEntity* entity) { result = entity->initializeResources() && result; });
    if (isEditor())
    {
        // Emitter nodes that no emitter made (left behind by an older
        // editor) would never be updated or removed: they go now.
        CommonCore::tvVector<PSSG::PObject*> strays;
        PSSG::forEachListed<PSSG::PParticleEmitterNode>(database, &PSSG::PParticleEmitterNode::s_element,
                                                        [&](PSSG::PParticleEmitterNode* node)
                                                        {
                                                            if (!dpaEmitterForeignUserData::s_hasOwningEmitter(*node))
                                                                strays.push_back(node);
                                                        });
        for (uint32_t i = 0; i < strays.size(); ++i)
            deleteObject(strays[i], false);
    }
    if (m_levelProperties != nullptr)
    {
        m_levelProperties->initialiseResources();
        m_levelProperties->setEmitterDatabase(m_emitterDatabase);
    }
    return result;
}

bool wgaLevel::s_initializeEditorObject(PSSG::PObject* object)
{
    wgaLevel* level = s_getLevelFromObject(object);
    return level != nullptr && level->editorActivateObject(object);
}

} // namespace Tarvel
