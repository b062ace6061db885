// wgaLevel.cpp
// The level: its lock and database access, building, loading, layers,
// activation and unloading; the level lock and the game context; and the
// level manager's table of levels. The level's resources are in
// wgaLevelResources.cpp.
#include "engine/world/worldgame/wgaLevel.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tviProfileAPI.h"
#include "common/utility/uio/uioTrace.h"
#include "common/utility/urm/urmLoadingPipeline.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/physic/phLevel.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaDetection.h"
#include "engine/world/worldgame/wgaEditableObject.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaPooledAnimTreesCountersMap.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "engine/world/worldgame/wgaTrigger.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGNamingConflict.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// Most databases the level database may depend on that are waited for.
constexpr uint32_t c_maxDependencies = 1024;
// The priority of the level database's load.
constexpr int32_t c_databaseLoadPriority = 2;
// The generated-name prefix holds at most this many characters.
constexpr size_t c_uniqueNameCodeLength = 7;
// The layer classes a level makes.
enum eLayerKind : int32_t
{
    // The values index the types array in createLayerOfType, so the order here and the order there
    // must stay the same.
    LAYER_ORDINARY = 0,
    LAYER_MASTER,
    LAYER_TRANSIENT,
};

// Null while there is no game manager or it has no game interface. Callers test for it and do
// without the gameplay library, so a level can be made, filled and destroyed with no game behind
// it.
gcoGameInterface* gameInterface()
{
    wgaGameManagerPC* manager = wgaGameManagerPC::s_getInstance();
    return manager != nullptr ? manager->getGameInterface() : nullptr;
}

// Sends the level itself as the event's object. A listener that keeps the pointer has to drop it
// at EVENT_DESTROYED, which the destructor sends before it takes anything apart.
void broadcastLevelEvent(wgaLevel* level, int32_t id, void* data = nullptr)
{
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, id, level, 0, data);
}

// Crash information 10 of the environment's profile object: what the game
// was loading or unloading when it stopped.
void setLoadingCrashInformation(const char* text)
{
    // Does nothing without an environment or a profile object, so the activation code can call it
    // unconditionally.
    amaEnvironment* environment = amaEnvironment::s_instance;
    tviProfileAPI* profile = environment != nullptr ? environment->getProfile() : nullptr;
    if (profile != nullptr)
        profile->setCrashDumpComment(tviProfileAPI::CRASH_DUMP_START_LOADING, text);
}

// The cast is unchecked: type must be the element of T or of a class derived from T, as when
// createLayerOfType makes a wgaMasterLayer through T = wgaLayer. A null from the database is
// passed on, so callers test the result.
template <typename T>
T* createObject(PSSG::PDatabase* database, const PSSG::PElement* type, const char* name)
{
    return static_cast<T*>(database->createAndAddObject(type, name));
}
} // namespace

// Tells the engine of the objects that leave an active level's database or
// get a new name.
class wgaLevelDatabaseListener final : public PSSG::PDatabaseListener
{
public:
    // Keeps a plain pointer to the level, which owns the listener and deletes it in unloadSteps or
    // in its destructor.
    explicit wgaLevelDatabaseListener(wgaLevel* level) : m_level(level) {}
    void objectAdded(PSSG::PObject*) override {}
    void objectRemoved(PSSG::PObject* object) override
    {
        // An inactive level stays silent, so the objects that come and go while it loads or
        // unloads do not reach the engine's listeners.
        if (m_level->isActive())
            wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_APPLICATION, WGA_EVENT_OBJECT_REMOVED,
                                                const_cast<char*>(object->getName()), 0, object);
    }
    void objectRenamed(PSSG::PObject* object, const char*) override
    {
        // The name sent is the new one, read from the object after the change; the old name that
        // comes in as the second argument is not passed on.
        if (m_level->isActive())
            wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_APPLICATION, WGA_EVENT_OBJECT_RENAMED,
                                                const_cast<char*>(object->getName()), 0, object);
    }

private:
    wgaLevel* m_level;
};

// ---- Life -------------------------------------------------------------------------------

wgaLevel::wgaLevel(const char* fileName, uint32_t id, uint32_t flags) : m_fileName(fileName), m_id(id), m_flags(flags)
{
    // Creation can fail and leave null here. createLevel tests for that and deletes the level
    // before it gets into the table, and the destructor copes with a null lock.
    m_lock = PSSG::PCriticalSectionSemaphore::create();
    if (gcoGameInterface* game = gameInterface())
    {
        // Both tables come from the game interface and go back to it in the destructor. Without a
        // game they are never filled, which is why the destructor tests each one.
        m_gameObjectTables[0] = game->createGameObjectTable();
        m_gameObjectTables[1] = game->createGameObjectTable();
    }
    m_precachedResources.setFileNames(this, getFileName());
}

// The event goes out first, while the managers and the animation data still exist for the
// listeners. The managers go next, then the animation data, and the lock goes only after the
// database has lost its pointer to this level.
wgaLevel::~wgaLevel()
{
    broadcastLevelEvent(this, EVENT_DESTROYED);
    delete m_databaseListener;
    m_databaseListener = nullptr;
    deletePerLevelManagers();
    if (m_animationData != nullptr)
    {
        // The trees are objects of the level database and go with it.
        m_animationData->getTreesPool().clear(false);
        delete m_animationData;
        m_animationData = nullptr;
    }
    // A database that could not be unloaded must not lead to a level that
    // is gone.
    if (PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(getDatabaseId()))
        if (database->getOwnerLevel() == this)
            database->setOwnerLevel(nullptr);
    if (m_lock != nullptr)
        m_lock->destroy();
    if (gcoGameInterface* game = gameInterface())
    {
        for (void*& table : m_gameObjectTables)
            if (table != nullptr)
                game->destroyGameObjectTable(table);
    }
}

// Creates just what is missing, so it may be called again. buildNew, startLoadDatabase and
// loadDatabaseFromStream call it before they use the managers. unloadSteps deletes the streaming
// manager, so a level that is loaded again gets a new one here while it keeps the others.
void wgaLevel::createPerLevelManagers()
{
    if (m_occlusionManager == nullptr)
        m_occlusionManager = new wgaOcclusionManager(this);
    if (m_streamingManager == nullptr)
        m_streamingManager = new wgaStreamingManager(this);
    if (m_triggerManager == nullptr)
        m_triggerManager = new wgaTriggerManager(this);
    if (m_emitterDatabase == nullptr)
    {
        // Room for the six kinds of emitters a level holds.
        m_emitterDatabase = new dpaEmitterDatabase(this, 6);
        // Marks the emitter database as the level's own to delete. setEmitterDatabase clears the
        // mark, because a database handed in from outside belongs to its giver.
        m_ownsEmitterDatabase = true;
    }
    if (m_detection == nullptr)
        m_detection = new wgaDetectionLevel(this);
}

// Each pointer is set to null after the delete, so a second call finds nothing to delete and
// createPerLevelManagers can start afresh.
void wgaLevel::deletePerLevelManagers()
{
    // A database that came through setEmitterDatabase is only forgotten here, not deleted.
    if (m_ownsEmitterDatabase)
        delete m_emitterDatabase;
    m_emitterDatabase = nullptr;
    m_ownsEmitterDatabase = false;
    delete m_occlusionManager;
    m_occlusionManager = nullptr;
    delete m_streamingManager;
    m_streamingManager = nullptr;
    delete m_triggerManager;
    m_triggerManager = nullptr;
    delete m_detection;
    m_detection = nullptr;
}

void wgaLevel::setEmitterDatabase(dpaEmitterDatabase* database)
{
    // Drops the level's own database, if it made one, and from then on just borrows the new one.
    // Handing in the level's own database again would store a pointer to an object deleted on the
    // line below.
    if (m_ownsEmitterDatabase)
        delete m_emitterDatabase;
    m_emitterDatabase = database;
    m_ownsEmitterDatabase = false;
}

// Turns an unset name into an empty string, so callers can format or copy the result without a
// test. Code that must tell an unset name apart, such as startLoadDatabase, looks at m_fileName
// itself.
const char* wgaLevel::getFileName() const { return m_fileName.c_str() != nullptr ? m_fileName.c_str() : ""; }

PSSG::PNode* wgaLevel::getTransientLayerRoot() const
{
    // Searches the layers on each call. m_transientRoot is the cached counterpart and falls back
    // to the scene root, whereas this gives null when there is no transient layer.
    const wgaLayer* layer = getTransientLayer();
    return layer != nullptr ? layer->getRoot() : nullptr;
}

// ---- Lock and database access ------------------------------------------------------------

void wgaLevel::lock()
{
    // The level lock is taken before the database id is read, because a load stores the id under
    // this same lock. With no database yet, only the level lock is held.
    m_lock->lock();
    if (getDatabaseId() != 0)
        acquireWriteAccess();
}

void wgaLevel::unlock()
{
    // The reverse order of lock(): write access goes back first, so the next owner of the level
    // lock finds the count already settled. The id is read afresh and may have changed since
    // lock(): buildNew sets it and acquires write access itself, and unloadSteps clears it after
    // giving the access back.
    if (getDatabaseId() != 0)
        releaseWriteAccess();
    m_lock->unlock();
}

// True when any thread holds the lock, not just the calling one. The answer can be out of date as
// soon as it is returned.
bool wgaLevel::isLocked() const { return m_lock != nullptr && m_lock->owner() != 0; }

void wgaLevel::acquireWriteAccess()
{
    // Write access nests by count: only the first acquire takes the database lock and only the
    // matching last release drops it. Two acquires give a count of 2; one release leaves 1 and the
    // lock in place, the next deletes it. The count is a plain number guarded by the level lock,
    // so hold that lock here.
    if (m_writeAccessCount > 0)
    {
        ++m_writeAccessCount;
        return;
    }
    m_writeLock = new PSSG::PDatabaseWriteLock(getDatabaseId(), false);
    PSSG::PDatabase* database = m_writeLock->getDatabase();
    // The cached roots are valid only while write access is held. They are looked up anew at each
    // first acquire, since the scene may have changed in between.
    m_sceneRoot = nullptr;
    m_transientRoot = nullptr;
    if (database != nullptr)
    {
        // An object called "root" is taken only if it really is a root node; otherwise the
        // database's first root node serves as the scene root.
        PSSG::PObject* root = database->link("root");
        m_sceneRoot = root != nullptr && root->isTypeOf(&PSSG::PRootNode::s_element)
                          ? static_cast<PSSG::PRootNode*>(root)
                          : PSSG::PRootNode::getFirstRootNode(database);
        // The scene root stands in for the transient root unless the loop finds a transient layer.
        // The iterator's last argument lets transient layers through; with false they would be
        // left out.
        m_transientRoot = m_sceneRoot;
        for (wgaLayerIteratorBase layer(database, false, true); layer; ++layer)
        {
            if ((*layer)->isTransient())
            {
                m_transientRoot = (*layer)->getRoot();
                break;
            }
        }
    }
    // Counted even when the database could not be reached, so the release that follows still has
    // its partner. The roots are then null.
    m_writeAccessCount = 1;
}

void wgaLevel::releaseWriteAccess()
{
    // A lock taken while the database was there but released after it was
    // unloaded has nothing left to give back.
    if (m_writeAccessCount <= 0)
        return;
    if (--m_writeAccessCount > 0)
        return;
    // The roots are forgotten before the lock goes, as another thread may change the scene from
    // that moment on.
    m_sceneRoot = nullptr;
    m_transientRoot = nullptr;
    delete m_writeLock;
    m_writeLock = nullptr;
}

void wgaLevel::refreshDatabasePointer()
{
    // The read lock lasts only for this function, but m_database stays set afterwards. It is the
    // lock on the level and its database that protects later use of the pointer.
    PSSG::PDatabaseReadLock read(getDatabaseId(), false);
    m_database = read.getDatabase();
    // All 32 read-lock bits in use: the registry still knows the database.
    if (m_database == nullptr)
        m_database = PSSG::PLinkResolver::findDatabase(getDatabaseId());
}

void wgaLevel::setUniqueNameCode(int32_t value, int32_t number)
{
    if (m_database == nullptr)
        return;
    // The code is two base-36 digits and the number, cut to what the
    // database keeps: a cut decimal is the number with its last digits gone.
    char code[32];
    // Drops one decimal digit per turn until "XX" and the number fit in seven characters. 123456
    // gives eight characters, so it becomes 12345, which gives seven and stops the loop. Two
    // numbers with the same first five digits thus end up equal. The test for 0 makes sure that
    // the loop ends.
    for (;;)
    {
        const int32_t length = CommonCore::tvSnprintf(code, sizeof(code), "XX%i", number);
        if (length < 0 || size_t(length) <= c_uniqueNameCodeLength || number == 0)
            break;
        number /= 10;
    }
    (void)m_database->setUniqueNamePrefix(value, number);
}

bool wgaLevel::isDatabaseResolved() const
{
    // The order matters: the link test needs a database pointer, so the two cheaper tests guard
    // it.
    return isReady() && m_database != nullptr && PSSG::PLinkResolver::isFullyLinked(m_database);
}

void wgaLevel::s_makeUniqueDatabaseName(const char* fileName, CommonCore::tvString& out)
{
    // The number is always put after the original name, not after the last try: with "a.kle" and
    // "a.kle1" taken, the next tries are "a.kle1" and then "a.kle2", never "a.kle12". The name is
    // only looked up, not reserved, so it is free just until someone else creates a database with
    // it.
    out = fileName;
    for (int32_t copy = 1; PSSG::PLinkResolver::findDatabaseIdByName(out.c_str()) != 0; ++copy)
        out.format("%s%i", fileName, copy);
}

// ---- Building ---------------------------------------------------------------------------------

bool wgaLevel::buildNew()
{
    // Makes an empty level in place of loading one. The caller holds the level lock; since there
    // was no database id when it was taken, no write access came with it, and this method acquires
    // it once an id exists. The caller's unlock then sees the id and gives that access back.
    if (getDatabaseId() != 0)
        return false;
    m_newLevel = 1;
    CommonCore::tvFileName levelFile(getFileName());
    // The extension is changed before the name is made unique, so the search for a free name runs
    // on the name that the database will carry.
    levelFile.changeExtension(".kle");
    CommonCore::tvString name;
    s_makeUniqueDatabaseName(levelFile.c_str(), name);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    const uint32_t databaseId = PSSG::PLinkResolver::createDatabase(name.c_str(), "", &result);
    if (databaseId == 0 || result != PSSG::PE_RESULT_NO_ERROR)
        return false;
    // The id is stored before refreshDatabasePointer and acquireWriteAccess, because both find the
    // database through it.
    m_databaseId.store(databaseId, std::memory_order_release);
    refreshDatabasePointer();
    // Released by the caller's unlock.
    acquireWriteAccess();
    PSSG::PDatabase* database = m_database;
    if (database == nullptr)
        return false;
    database->markLoaded();
    database->setOwnerLevel(this);
    // Makes the z axis the up direction of the new scene.
    database->setUp(0.0f, 0.0f, 1.0f);
    // The pipeline lets the database go when the level unloads.
    (void)urmLinkResolver::adoptDatabase(database);

    PSSG::PDatabaseUniqueNameHelper rootName(database, "root");
    // acquireWriteAccess looked for the roots before this node existed, so both root members are
    // set by hand here. Later acquires find the node by themselves.
    m_sceneRoot = rootName.getText() != nullptr
                      ? createObject<PSSG::PRootNode>(database, &PSSG::PRootNode::s_element, rootName.getText())
                      : nullptr;
    if (m_sceneRoot != nullptr)
        (void)PSSG::PRootNode::addRootNode(m_sceneRoot);
    m_transientRoot = m_sceneRoot;
    m_initialised = 1;

    // The master layer shares the scene root, so the root node has to exist by now; without one
    // createLayerOfType gives up and returns 0.
    createLayerOfType(LAYER_MASTER, "masterLayer", "Master Layer");
    if ((m_flags & FLAG_TRANSIENT_LAYER) != 0)
    {
        createLayerOfType(LAYER_TRANSIENT, "transientLayer", "Transient Layer");
        if (const wgaLayer* transient = getTransientLayer())
            m_transientRoot = transient->getRoot();
    }
    // Must come before the level properties, which are handed the emitter database made here.
    createPerLevelManagers();
    if ((m_flags & FLAG_LEVEL_PROPERTIES) != 0)
    {
        wgaLevelProperties* properties = createObject<wgaLevelProperties>(database, &wgaLevelProperties::s_element,
                                                                          wgaLevelProperties::c_objectName);
        attachLevelProperties(properties);
    }
    m_occlusionManager->buildPortalConnections();
    // There are no zones to load, yet the three steps of the initial load are still run in order,
    // so that the streaming manager ends in the same state as after a real load. The wait comes
    // before the resources are announced.
    m_streamingManager->initialize(CommonCore::tvInitialStreamingZones());
    m_streamingManager->continueInitialLoad();
    m_streamingManager->waitInitialLoad();
    m_streamingManager->notifyStreamingResources();
    if (m_animationData == nullptr)
        m_animationData = new danLevelAnimData(database);
    broadcastLevelEvent(this, EVENT_READY);
    // The listeners of EVENT_READY have run by now, so the id is read again and not taken from the
    // local copy.
    return getDatabaseId() != 0;
}

void wgaLevel::attachLevelProperties(wgaLevelProperties* properties)
{
    // Used for new, loaded and freshly created properties alike. A null, as from a failed
    // createObject, clears the pointer and stops there. The emitter database is passed on as it is
    // now; a later setEmitterDatabase does not update the properties.
    m_levelProperties = properties;
    if (properties == nullptr)
        return;
    properties->setEmitterDatabase(m_emitterDatabase);
    (void)properties->linkLevelObjects(properties->getDatabase());
    m_nightDayChannels = properties->getNightDayChannels();
}

// ---- Layers ------------------------------------------------------------------------------------

uint32_t wgaLevel::createLayerOfType(int32_t kind, const char* name, const char* displayName)
{
    // Makes the layer, numbers it, gives it a root and names it, in that order. A failure deletes
    // what was made so far and returns 0. The caller must hold write access, as m_sceneRoot is
    // null without it.
    PSSG::PDatabase* database = m_database;
    if (database == nullptr || m_sceneRoot == nullptr)
        return 0;
    // Indexed by eLayerKind: ordinary, master, transient. All three are handled as wgaLayer from
    // here on.
    const PSSG::PElement* types[] = {&wgaLayer::s_element, &wgaMasterLayer::s_element, &wgaTransientLayer::s_element};
    wgaLayer* layer = createObject<wgaLayer>(database, types[kind], name);
    if (layer == nullptr)
        return 0;
    int32_t id = 0;
    if (kind == LAYER_TRANSIENT)
    {
        // Transient layers draw from a counter of their own, so making one does not shift the
        // numbers of the other layers. If the ordinary counter stands at 3, the next ordinary
        // layer gets 3 and leaves 4 behind, however many transient layers were made before.
        id = database->getNextSecondaryLayerID();
        database->setNextSecondaryLayerID(id + 1);
    }
    else
    {
        id = database->getNextLayerID();
        database->setNextLayerID(id + 1);
    }
    layer->setID(id);

    PSSG::PNode* root = m_sceneRoot;
    wgaLayerRoot* ownRoot = nullptr;
    // A master layer uses the scene root itself. The other kinds get a node of their own below it,
    // so their objects can be told apart and the layer can be deleted without touching the rest of
    // the scene.
    if (!layer->isMaster())
    {
        PSSG::PDatabaseUniqueNameHelper rootName(database, "layer_root_node");
        ownRoot = rootName.getText() != nullptr
                      ? createObject<wgaLayerRoot>(database, &wgaLayerRoot::s_element, rootName.getText())
                      : nullptr;
        if (ownRoot == nullptr || m_sceneRoot->addChild(ownRoot) != PSSG::PE_RESULT_NO_ERROR)
        {
            // ownRoot may be null here, which delete accepts. If it is not, addChild failed and
            // the node has no parent that would own it.
            delete ownRoot;
            delete layer;
            return 0;
        }
        root = ownRoot;
    }
    if (layer->setRoot(root, &PSSG::PLinkHandlerLinkResolver::s_singleton) != PSSG::PE_RESULT_NO_ERROR)
    {
        // For a master layer ownRoot is null, so the scene root is not deleted by mistake;
        // deleting root instead would destroy the whole scene.
        delete ownRoot;
        delete layer;
        return 0;
    }
    // The mark goes on the root node; it is the layer's class that makes isTransient() true for
    // the layer.
    if (kind == LAYER_TRANSIENT)
        root->setIsTransient(true);
    layer->setDisplayName(displayName);
    return uint32_t(id);
}

uint32_t wgaLevel::createLayer(const char* displayName)
{
    // The name is built from the same counter that createLayerOfType reads a moment later. Hold
    // the level lock throughout, or another layer could take the number in between and name and id
    // would no longer agree.
    if (m_database == nullptr)
        return 0;
    char name[32];
    PSSG::PDatabaseLayer::formatLayerName(m_database->getNextLayerID(), name, sizeof(name));
    return createLayerOfType(LAYER_ORDINARY, name, displayName);
}

wgaLayer* wgaLevel::getLayer(uint32_t layerId) const
{
    // Returns the first layer with this id, transient ones included, or null.
    for (wgaLayerIteratorBase layer(m_database, false, true); layer; ++layer)
        if (uint32_t((*layer)->getID()) == layerId)
            return *layer;
    return nullptr;
}

wgaLayer* wgaLevel::getMasterLayer() const
{
    for (wgaLayerIteratorBase layer(m_database, false, true); layer; ++layer)
        if ((*layer)->isMaster())
            return *layer;
    return nullptr;
}

wgaLayer* wgaLevel::getTransientLayer() const
{
    for (wgaLayerIteratorBase layer(m_database, false, true); layer; ++layer)
        if ((*layer)->isTransient())
            return *layer;
    return nullptr;
}

void wgaLevel::getLayerIDs(uint32_t* ids, uint32_t& count, bool withTransient) const
{
    // Works in two passes. With a null ids, count receives the number of layers. With an array,
    // count is its capacity: ids beyond it are dropped and count is left as it was. With five
    // layers and a count of 3, three ids are written and count stays 3. Use the same withTransient
    // in both passes.
    uint32_t found = 0;
    for (wgaLayerIteratorBase layer(m_database, false, withTransient); layer; ++layer)
    {
        if (ids != nullptr && found < count)
            ids[found] = uint32_t((*layer)->getID());
        ++found;
    }
    if (ids == nullptr)
        count = found;
}

void wgaLevel::getLockedLayerIDs(uint32_t* ids, uint32_t& count, bool withTransient) const
{
    // The same two passes as getLayerIDs, but the iterator is asked for locked layers only.
    uint32_t found = 0;
    for (wgaLayerIteratorBase layer(m_database, true, withTransient); layer; ++layer)
    {
        if (ids != nullptr && found < count)
            ids[found] = uint32_t((*layer)->getID());
        ++found;
    }
    if (ids == nullptr)
        count = found;
}

bool wgaLevel::deleteLayerTree(wgaLayer* layer)
{
    // Works from the leaves up: the first child is deleted until none is left, which relies on a
    // deleted layer leaving its parent's list. If a child refuses, the siblings deleted before it
    // stay deleted while this layer remains.
    while (PSSG::PDatabaseLayer* child = layer->getFirstChild())
    {
        // A sub-layer whose root still holds objects stays, and so does its
        // parent: the layer tree must not lose a branch in the middle.
        if (!child->isTypeOf(&wgaLayer::s_element) || !deleteLayerTree(static_cast<wgaLayer*>(child)))
        {
            TV_WARNING_MSG("Layer %s keeps its sub-layer %s, which still holds objects: it is not deleted",
                           layer->getName(), child->getName());
            return false;
        }
    }
    // A layer without a root node can go. One whose root still has children may not, since
    // deleting it would take those objects along.
    PSSG::PNode* root = layer->getRoot();
    if (root != nullptr && root->getFirstChild() != nullptr)
        return false;
    // The link to the root is cut before the node is deleted, so the layer never points at a node
    // that is gone.
    layer->setRoot(nullptr, &PSSG::PLinkHandlerLinkResolver::s_singleton);
    delete root;
    delete layer;
    return true;
}

bool wgaLevel::deleteLayer(uint32_t layerId)
{
    // The master layer is refused because its root is the scene root, shared with the whole level.
    wgaLayer* layer = getLayer(layerId);
    if (layer == nullptr || layer->isMaster())
        return false;
    return deleteLayerTree(layer);
}

// ---- Loading -----------------------------------------------------------------------------------

bool wgaLevel::waitForLoad(urmLoadRecord* record)
{
    // Steps of c_waitStepMs that end as soon as the load is done.
    while (!urmLinkResolver::waitDone(record, c_waitStepMs))
    {
    }
    // Result and id are copied out before removeRequester gives up this level's claim on the
    // record; the record is not touched after that.
    const bool failed = record->m_failed.load(std::memory_order_acquire);
    const uint32_t databaseId = record->m_databaseId;
    urmLinkResolver::removeRequester(record, this);
    if (failed || databaseId == 0)
        return false;
    // Takes the bare lock, not lock(): there is no database id yet, and postLoadDatabase acquires
    // and releases write access itself. The id is stored inside the lock, so whoever takes the
    // lock next sees either no database or one that has been through postLoadDatabase.
    m_lock->lock();
    m_databaseId.store(databaseId, std::memory_order_release);
    const bool processed = postLoadDatabase();
    m_lock->unlock();
    return processed;
}

bool wgaLevel::startLoadDatabase()
{
    // Refuses a level without a name, one that has a database and one whose load is still pending.
    // The second half of the load is waitAndFinishLoadDatabase; the caller can do other work
    // between the two.
    if (m_fileName.c_str() == nullptr || getDatabaseId() != 0 || m_pendingLoad != nullptr)
        return false;
    // The managers have to exist before the load ends, because postLoadDatabase hands the emitter
    // database to the level properties.
    createPerLevelManagers();
    CommonCore::tvString name;
    s_makeUniqueDatabaseName(getFileName(), name);
    urmLoadRecord* record = nullptr;
    uint32_t databaseId = 0;
    const int32_t priority = c_databaseLoadPriority;
    urmLoadRequest request;
    request.m_outRecord = &record;
    // This id is not used here. The one that counts is read from the record in waitForLoad, once
    // the load is done.
    request.m_outDatabaseId = &databaseId;
    request.m_priority = &priority;
    request.m_fileName = getFileName();
    request.m_databaseName = name.c_str();
    request.m_requester = this;
    if (urmLinkResolver::startLoad(request) != PSSG::PE_RESULT_NO_ERROR || record == nullptr)
        return false;
    // The pending record keeps a second load from starting and is what waitAndFinishLoadDatabase
    // picks up.
    m_pendingLoad = record;
    return true;
}

bool wgaLevel::waitAndFinishLoadDatabase()
{
    urmLoadRecord* record = m_pendingLoad;
    if (record == nullptr)
        return false;
    // Cleared before the wait, so a load is finished only once. A second call finds null and
    // returns false, and a failed load can be started again.
    m_pendingLoad = nullptr;
    return waitForLoad(record);
}

bool wgaLevel::loadDatabase()
{
    if (m_fileName.c_str() == nullptr || getDatabaseId() != 0)
        return false;
    uioTraceScope trace("level_load", c_traceKindSteps);
    // The wait runs only if the start succeeded. This blocks the calling thread until the database
    // is loaded and processed.
    return startLoadDatabase() && waitAndFinishLoadDatabase();
}

bool wgaLevel::postLoadDatabase()
{
    // Runs with the level lock held and the database id stored. The order is fixed: pointer, write
    // access, initialisation, and then the steps that change objects.
    m_precachedResources.clearPreloadedLayerStreams();
    refreshDatabasePointer();
    if (m_database == nullptr)
        return false;
    // Has to precede initializeDatabase, which uses the scene root found here.
    acquireWriteAccess();
    PSSG::PDatabase* database = m_database;
    initializeDatabase();
    (void)PSSG::resolveNamingConflicts(database);

    // Entities of old editors that stand for nothing any more.
    const int32_t version = database->getLowestFileVersion();
    // A negative version skips this step. An entity is dropped only if it has no root node, no
    // components and no game object, and has not been requested already. It is only queued, so the
    // list being walked does not change under the loop.
    if (version >= 0 && version <= c_lastVersionWithOrphanEntities)
    {
        PSSG::forEachListed<wacEntity>(database, &wacEntity::s_element,
                                       [this](wacEntity* entity)
                                       {
                                           if (entity->getRootNode() == nullptr && entity->getComponentCount() == 0 &&
                                               !entity->hasGameObject() && !isDeleteRequested(entity))
                                               requestDeleteObject(entity);
                                       });
    }
    if ((m_flags & FLAG_LEVEL_PROPERTIES) != 0)
    {
        // An object of that name but of another type does not count, and new properties are
        // created. The type test also protects the cast.
        PSSG::PObject* linked = database->link(wgaLevelProperties::c_objectName);
        wgaLevelProperties* properties =
            linked != nullptr && linked->isTypeOf(&wgaLevelProperties::s_element)
                ? static_cast<wgaLevelProperties*>(linked)
                : createObject<wgaLevelProperties>(database, &wgaLevelProperties::s_element,
                                                   wgaLevelProperties::c_objectName);
        attachLevelProperties(properties);
    }
    // Sent with write access still held, so listeners can change the database. The light pass
    // comes after it and therefore covers what they did as well.
    broadcastLevelEvent(this, EVENT_DATABASE_LOADED);
    // A spot light with equal cones has no falloff band: the renderer
    // divides by its width.
    PSSG::forEachListed<PSSG::PLightNode>(database, &PSSG::PLightNode::s_element,
                                          [](PSSG::PLightNode* light)
                                          {
                                              // Only exactly equal angles are changed, and only
                                              // the outer one: 30 and 30 become 30 and 31, while
                                              // 30 and 30.5 stay as they are.
                                              if (light->m_type == PSSG::PLightNode::c_spot &&
                                                  light->m_innerConeAngle == light->m_outerConeAngle)
                                                  light->m_outerConeAngle += 1.0f;
                                          });
    releaseWriteAccess();
    return true;
}

void wgaLevel::initializeDatabase()
{
    // Needs m_database set and write access held; both callers see to that. The owner is set
    // first, so that s_getLevelFromObject works for the database's objects from here on.
    PSSG::PDatabase* database = m_database;
    database->setOwnerLevel(this);
    const uint32_t dependencyCount = database->getDependencyCount();
    if (dependencyCount > 0)
    {
        // The level links into other databases: wait until each is readable.
        uint32_t ids[c_maxDependencies];
        uint32_t count = 0;
        // The buffer is on the stack and of fixed size, so the request is cut to it: with 1500
        // dependencies at most 1024 ids are asked for and waited on.
        const uint32_t capacity = dependencyCount < c_maxDependencies ? dependencyCount : c_maxDependencies;
        if (database->getDependencies(ids, capacity, &count) == PSSG::PE_RESULT_NO_ERROR)
        {
            for (uint32_t i = 0; i < count; ++i)
                PSSG::PDatabaseReadLock passing(ids[i], true);
        }
        return;
    }
    // The listener is made and registered once; a listener that is already there is kept.
    if (m_databaseListener == nullptr)
    {
        m_databaseListener = new wgaLevelDatabaseListener(this);
        (void)database->addListener(m_databaseListener);
    }
    // Hangs the root of a layer below the scene root if it is not there yet. The scene root itself
    // is skipped, since it is the master layer's root and cannot be its own child.
    if (m_sceneRoot != nullptr)
    {
        for (wgaLayerIteratorBase layer(database, false, true); layer; ++layer)
        {
            PSSG::PNode* root = (*layer)->getRoot();
            if (root != nullptr && root != m_sceneRoot && root->getParent() != m_sceneRoot)
                (void)m_sceneRoot->addChild(root);
        }
    }
    m_transientRoot = m_sceneRoot;
    // A saved level may bring its transient layer along, so one is made only if the flag asks for
    // it and none exists. The transient root is looked up again afterwards, as the one cached by
    // acquireWriteAccess is older than the new layer.
    if ((m_flags & FLAG_TRANSIENT_LAYER) != 0 && getTransientLayer() == nullptr)
        createLayerOfType(LAYER_TRANSIENT, "transientLayer", "Transient Layer");
    if (const wgaLayer* transient = getTransientLayer())
        m_transientRoot = transient->getRoot();
    if (m_animationData == nullptr)
        m_animationData = new danLevelAnimData(database);
    broadcastLevelEvent(this, EVENT_DATABASE_INITIALISED);
}

bool wgaLevel::loadDatabaseFromStream(PSSG::PStream* stream, const char* fileName)
{
    m_fileName.set(fileName);
    if (m_fileName.c_str() == nullptr || getDatabaseId() != 0 || stream == nullptr)
        return false;
    // Unlike startLoadDatabase, this loads on the calling thread and without the pipeline, which
    // is told of the database only afterwards through adoptDatabase. It does not go through
    // postLoadDatabase, so no level properties are attached here.
    createPerLevelManagers();
    uint32_t databaseId = 0;
    const PSSG::PResult result = PSSG::PLinkResolver::createAndLoadDatabase(&databaseId, getFileName(), stream);
    if (result != PSSG::PE_RESULT_NO_ERROR || databaseId == 0)
        return false;
    m_databaseId.store(databaseId, std::memory_order_release);
    refreshDatabasePointer();
    // Released by the caller's unlock.
    acquireWriteAccess();
    if (m_database == nullptr)
        return false;
    (void)urmLinkResolver::adoptDatabase(m_database);
    initializeDatabase();
    m_initialised = 1;
    return true;
}

bool wgaLevel::saveDatabaseToStream(PSSG::PStream* stream, bool binary)
{
    // Refuses to write a level whose links are not all resolved yet.
    if (!isDatabaseResolved() || stream == nullptr)
        return false;
    return PSSG::PDatabaseReadWrite::save(m_database, stream, binary, nullptr, nullptr, -1) == PSSG::PE_RESULT_NO_ERROR;
}

// ---- Activation ------------------------------------------------------------------------------------

bool wgaLevel::setActive(bool active)
{
    // Asking for the state the level is already in succeeds without events, so listeners see one
    // event per change.
    if (active == isActive())
        return true;
    if (active)
    {
        // Only a ready level can be activated; the state is left as it was otherwise.
        if (!isReady())
            return false;
        // Set before the state changes, so that a crash in one of the activation listeners is
        // already reported with this level's name.
        setLoadingCrashInformation(getFileName());
        m_active.store(1, std::memory_order_release);
        broadcastLevelEvent(this, EVENT_ACTIVATED);
        return true;
    }
    // Rendering and emitters stop first, while the level still counts as active. The flag is
    // cleared before the event, so a listener that asks isActive() gets the new state, and
    // streaming is flushed last.
    stopRendering();
    setLoadingCrashInformation(CommonCore::formatErrorMessage("unloading %s", getFileName()));
    m_active.store(0, std::memory_order_release);
    broadcastLevelEvent(this, EVENT_DEACTIVATED);
    if (m_streamingManager != nullptr)
        m_streamingManager->flush();
    return true;
}

void wgaLevel::stopRendering()
{
    if (m_database != nullptr)
    {
        // The render tasks have finished (the level manager waited for the
        // render graph): their data of this level can go.
        PSSG::forEachListed<PSSG::PRenderInstance>(m_database, &PSSG::PRenderInstance::s_element,
                                                   [](PSSG::PRenderInstance* instance)
                                                   {
                                                       // The data is marked for creation and upload again,
                                                       // so a level that is activated later rebuilds it.
                                                       // Without the marks its instances would stay without
                                                       // platform data.
                                                       instance->releasePlatformData();
                                                       instance->markDirty(
                                                           PSSG::PRenderDeviceBound::c_dirtyCreateAndUpload);
                                                       instance->setChanged(true);
                                                   });
    }
    if (m_emitterDatabase != nullptr)
        m_emitterDatabase->stopEmitters();
}

bool wgaLevel::setOverrideActive(bool active)
{
    // Activation still needs a ready level. In contrast to setActive, the event is sent on every
    // call that gets past this test, and streaming is not flushed here.
    if (active && !isReady())
        return false;
    // Every time, whatever the level's state: an override level that goes
    // leaves no render data and no running emitter behind.
    if (!active)
        stopRendering();
    m_active.store(active ? 1 : 0, std::memory_order_release);
    broadcastLevelEvent(this, active ? EVENT_OVERRIDE_ACTIVATED : EVENT_OVERRIDE_DEACTIVATED);
    return true;
}

void wgaLevel::flushStreamingIfInactive()
{
    // An active level keeps its streaming untouched, so this can be called without asking for the
    // state first.
    if (!isActive() && m_streamingManager != nullptr)
        m_streamingManager->flush();
}

// ---- Unloading ---------------------------------------------------------------------------------------

bool wgaLevel::unload(bool keepShared, wgaLevel* next, bool sameLevel)
{
    // No database means nothing to unload, which counts as success. An active level is refused
    // with false: deactivate it first. The state is tested under the lock, so it is judged after
    // any earlier owner of the lock has finished.
    if (getDatabaseId() == 0)
        return true;
    lock();
    const bool unloaded = !isActive() && unloadSteps(keepShared, next, sameLevel);
    unlock();
    return unloaded;
}

bool wgaLevel::unloadContext(eContext context, wgaLevel* keepFor)
{
    // Unloads one resource context and waits for it. With own id 12 and 15 for keepFor, the
    // resources of 12 are unloaded except what context 15 is to keep; without keepFor, or if its
    // id is 0, everything in 12 goes.
    const uint32_t id = m_contextIds[context];
    if (id == 0)
        return true;
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    const uint32_t keepId = keepFor != nullptr ? keepFor->m_contextIds[context] : 0;
    uthAsyncResult* unloading =
        keepId != 0 ? resources.unloadContextPreserving(id, keepId) : resources.unloadContext(id, false);
    bool unloaded = unloading != nullptr;
    if (unloading != nullptr)
    {
        // The result is valid only after the wait and must be read before release().
        unloading->wait();
        unloaded = unloading->getResult() == 0;
        unloading->release();
    }
    if (!unloaded)
        return false;
    (void)resources.destroyContext(id);
    // Forgotten only once it is really gone. After a failure the id stays, so the level still
    // knows its context.
    m_contextIds[context] = 0;
    return true;
}

bool wgaLevel::unloadSteps(bool keepShared, wgaLevel* next, bool sameLevel)
{
    // Filled while the layers can still be read. They go with the database, but the physics needs
    // these ids after that.
    CommonCore::tvVector<uint32_t> collisionDatabases;
    {
        uioTraceScope trace("pre-unload", c_traceKindSteps);
        delete m_databaseListener;
        m_databaseListener = nullptr;
        if (m_physics != nullptr)
        {
            m_physics->dropPendingObjects();
            for (wgaLayerIteratorBase layer(m_database, false, true); layer; ++layer)
            {
                const wgaLayerEditableResource* record =
                    (*layer)->getEditableResource(&LevelCollision_g_EditableResourceType);
                if (record != nullptr && record->m_databaseId != 0)
                    collisionDatabases.push_back(record->m_databaseId);
            }
        }
        broadcastLevelEvent(this, EVENT_PRE_UNLOAD);
    }
    {
        uioTraceScope trace("process delete requests 1/2", c_traceKindSteps);
        // Runs twice: here for the requests made so far, and again after streaming has gone, for
        // those that came up while its resources were unloaded.
        processDeleteObjectRequests(false);
    }
    {
        uioTraceScope trace("unload streaming resources", c_traceKindSteps);
        if (m_streamingManager != nullptr)
            m_streamingManager->unloadAll();
        delete m_streamingManager;
        m_streamingManager = nullptr;
    }
    {
        uioTraceScope trace("process delete requests 2/2", c_traceKindSteps);
        processDeleteObjectRequests(false);
        // The emitters and the pooled trees must have let go of the database before it is
        // unloaded. The pool is cleared with false, as in the destructor, because the trees go
        // with the database.
        if (m_emitterDatabase != nullptr)
            m_emitterDatabase->waitUnlocked();
        if (m_animationData != nullptr)
            m_animationData->getTreesPool().clear(false);
    }
    if (m_database != nullptr)
    {
        uioTraceScope trace("unload level database", c_traceKindSteps);
        // The only release of write access on the way through the steps.
        releaseWriteAccess();
        uint32_t dependents[c_maxDependencies];
        uint32_t count = 0;
        // Takes and drops a read lock on each database that links into this one, which waits until
        // it is readable.
        if (m_database->getDependents(dependents, c_maxDependencies, &count) == PSSG::PE_RESULT_NO_ERROR)
            for (uint32_t i = 0; i < count; ++i)
                PSSG::PDatabaseReadLock passing(dependents[i], true);
        // Cleared up front, so a lookup from one of the objects no longer leads to this level. If
        // the unload does not start, the owner is put back below and the level stays usable.
        m_database->setOwnerLevel(nullptr);
        urmUnloadRecord* unloading = nullptr;
        (void)urmLinkResolver::releaseDatabase(&unloading, getDatabaseId(), nullptr);
        if (unloading == nullptr)
        {
            m_database->setOwnerLevel(this);
            return false;
        }
        while (!urmLinkResolver::waitUnloadDone(unloading, c_waitStepMs))
        {
        }
        urmLinkResolver::releaseUnloadRecord(unloading);
        // Gone: nothing may reach it through the level any more.
        m_database = nullptr;
        // The animation data was built on the database and is the level's own, so it is deleted.
        // The properties and channels belonged to the database, so their pointers are only
        // cleared.
        delete m_animationData;
        m_animationData = nullptr;
        m_levelProperties = nullptr;
        m_nightDayChannels = nullptr;
    }
    {
        uioTraceScope trace("physics", c_traceKindSteps);
        for (uint32_t i = 0; i < collisionDatabases.size() && m_physics != nullptr; ++i)
            m_physics->removeCollisionMeshes(collisionDatabases[i], sameLevel);
    }
    {
        uioTraceScope trace("unload resources", c_traceKindSteps);
        // Only the level objects can be shared with the next level, and only when keepShared is
        // set. A failure stops the sequence before the database id is cleared.
        if (!unloadContext(CONTEXT_EDITABLES, nullptr) ||
            !unloadContext(CONTEXT_LEVEL_OBJECTS, keepShared ? next : nullptr))
            return false;
    }
    for (const eContext context : {CONTEXT_CUTSCENES, CONTEXT_TERRAIN, CONTEXT_PREFABS})
    {
        uioTraceScope trace("unload", c_traceKindSteps);
        if (!unloadContext(context, nullptr))
            return false;
    }
    {
        uioTraceScope trace("precached", c_traceKindSteps);
        m_precachedResources.unload();
    }
    {
        uioTraceScope trace("post-unload", c_traceKindSteps);
        broadcastLevelEvent(this, EVENT_POST_UNLOAD);
        // Cleared after the event, so listeners can still ask which database has gone. With the id
        // at 0 the unlock in unload() skips releaseWriteAccess, which has been done above.
        m_databaseId.store(0, std::memory_order_release);
        m_initialised = 0;
        m_active.store(0, std::memory_order_release);
    }
    return true;
}

// ---- Animation trees ------------------------------------------------------------------------------------

namespace
{
class wgaPrecreateCharactersAnimTreesTask final : public uthTask
{
public:
    // Carries the level's id, not a pointer. The level may be deleted before the task runs; the
    // lock then finds nothing and the task ends.
    explicit wgaPrecreateCharactersAnimTreesTask(uint32_t levelId)
        : uthTask("wgaPrecreateCharactersAnimTreesTask"), m_levelId(levelId)
    {
        setAffinity(UTH_AFFINITY_WORKER);
    }
    void doWork(uthTaskWorker*) override
    {
        wgaLevelLock lock(m_levelId);
        wgaLevel* level = lock.getLevel();
        danLevelAnimData* animation = level != nullptr ? level->getAnimationData() : nullptr;
        if (animation == nullptr)
            return;
        // Keys the gameplay library does not count keep at most this many
        // given-back trees; counted keys get their count and this much room
        // for characters spawned later.
        constexpr uint32_t c_extraTrees = 5;
        danAnimTreesPool& pool = animation->getTreesPool();
        pool.setDefaultLimit(c_extraTrees);
        wgaPooledAnimTreesCountersMap counters;
        if (gcoGameInterface* game = gameInterface())
            game->fillPooledAnimTreesCounters(level->getDatabase(), counters);
        // Counts down with an unsigned index: the test comes before the decrement, so 3 keys are
        // visited as 2, 1, 0 and an empty map is not entered.
        for (uint32_t i = counters.size(); i-- > 0;)
        {
            const danPooledAnimTreeDesc* key = counters.getKey(i);
            const int32_t count = counters.getCount(i);
            if (key == nullptr || count <= 0)
                continue;
            // A count of 8 with 3 trees present sets the limit to 13 and makes 5 more. The limit
            // is raised first, so the new trees fall under it and not under the default of 5.
            pool.setLimit(*key, static_cast<uint32_t>(count) + c_extraTrees);
            const uint32_t existing = pool.getCount(*key);
            if (existing < static_cast<uint32_t>(count))
                (void)pool.precreate(*key, static_cast<uint32_t>(count) - existing);
        }
    }

private:
    uint32_t m_levelId;
};
} // namespace

// Waits for a task that takes the level lock on a worker thread. Call it without holding that
// lock, or the two wait for each other.
void wgaLevel::precreateCharactersAnimTrees() { (new wgaPrecreateCharactersAnimTreesTask(m_id))->runAndWait(); }

void wgaLevel::deleteAllPrecreatedAnimTrees()
{
    // Passes true, unlike the unload path: the database stays, so the pool has to delete the trees
    // itself.
    if (m_animationData != nullptr)
        m_animationData->getTreesPool().clear(true);
}

bool wgaLevel::precreateAnimTrees(const danPooledAnimTreeDesc& key, int32_t count)
{
    // A missing pool is a failure even for a count of 0, since it is tested first.
    if (m_animationData == nullptr)
        return false;
    // A negative count asks for nothing, as 0 does.
    if (count <= 0)
        return true;
    return m_animationData->getTreesPool().precreate(danPooledAnimTreeDesc(key), static_cast<uint32_t>(count));
}

// ---- Per-level services ---------------------------------------------------------------------------------------

bool wgaLevel::isOcclusionEnabled() const
{
    return m_occlusionManager != nullptr && m_occlusionManager->isCullingEnabled();
}

wpaNavMeshLevelContext* wgaLevel::getNavMeshContext() const
{
    return m_levelProperties != nullptr ? m_levelProperties->getNavMeshContext() : nullptr;
}

void wgaLevel::getStreamingResourceNames(CommonCore::tvVector<CommonCore::tvFileName>& names) const
{
    if (m_streamingManager != nullptr)
        m_streamingManager->appendResourceFileNames(names);
}

bool wgaLevel::updateStreaming() { return m_streamingManager != nullptr && m_streamingManager->update(); }

bool wgaLevel::areAllStreamingZonesLoaded() const
{
    // Without a streaming manager there is nothing left to load, so the answer is true, while
    // updateStreaming answers false in the same case.
    return m_streamingManager == nullptr || m_streamingManager->areAllZonesLoaded();
}

bool wgaLevel::hasTriggers() const { return m_triggerManager != nullptr; }

void wgaLevel::spawnTriggerTasks(uthTask* waitTask, PSSG::PDatabase* database)
{
    // A null database stands for the level's own one.
    if (m_triggerManager != nullptr)
        (void)m_triggerManager->spawnTriggerTasks(waitTask, database != nullptr ? database : m_database);
}

void wgaLevel::startDetectionTasks()
{
    if (m_detection != nullptr)
        m_detection->processCompletedRequests();
}

void wgaLevel::insertDetectionTasks(uthTask* before)
{
    if (m_detection != nullptr)
        m_detection->startTasks(nullptr, before);
}

wgaLevel* wgaLevel::s_getLevelFromDatabase(const PSSG::PDatabase* database)
{
    // The cast relies on setOwnerLevel being given only levels. The owner is null before a level
    // claims the database and again once it lets go, so callers must expect null.
    return database != nullptr ? static_cast<wgaLevel*>(database->getOwnerLevel()) : nullptr;
}

wgaLevel* wgaLevel::s_getLevelFromObject(const PSSG::PObject* object)
{
    return object != nullptr ? s_getLevelFromDatabase(object->getDatabase()) : nullptr;
}

// ---- wgaLevelLock ----------------------------------------------------------------------------------------------

wgaLevelLock::wgaLevelLock(uint32_t levelId)
    : m_level(wgaLevelManager::s_instance != nullptr ? wgaLevelManager::s_instance->lockLevel(levelId) : nullptr)
{
}

// Goes through the table by id and does not lock the given object directly, so a level that has
// already left the table gives an empty lock.
wgaLevelLock::wgaLevelLock(const wgaLevel& level) : wgaLevelLock(level.getID()) {}

wgaLevelLock::wgaLevelLock(ByDatabaseId database)
    : m_level(wgaLevelManager::s_instance != nullptr
                  ? wgaLevelManager::s_instance->lockLevelFromDatabaseId(database.m_databaseId)
                  : nullptr)
{
}

void wgaLevelLock::unlock()
{
    // The pointer is cleared after the unlock, so a second call does nothing and the level is not
    // unlocked twice. An empty lock, from an unknown id or a missing manager, is accepted too.
    if (m_level == nullptr)
        return;
    m_level->unlock();
    m_level = nullptr;
}

// ---- Game context -----------------------------------------------------------------------------------------------

wgaGameContextBase::wgaGameContextBase(uint32_t levelId, bool force) : m_force(force ? 1 : 0)
{
    enter(true, levelId, nullptr);
}

wgaGameContextBase::wgaGameContextBase(wgaLevel* level, bool force) : m_force(force ? 1 : 0) { enter(false, 0, level); }

void wgaGameContextBase::enter(bool byId, uint32_t levelId, wgaLevel* level)
{
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    // A context inside another one shares the outer level, whatever level it was given, and leaves
    // m_entered as it was, so its destructor changes nothing. With force this test is skipped and
    // the context sets itself up in full.
    if (engine != nullptr && engine->getThreadContext() != nullptr && m_force == 0)
    {
        // Inside another context: take its level, leave its slot alone.
        m_level = *engine->getThreadContext();
        return;
    }
    m_entered = 1;
    if (byId)
    {
        // Only a context entered by id locks the level. One given a pointer leaves locking to its
        // caller.
        m_ownedLock = new wgaLevelLock(levelId);
        m_level = m_ownedLock->getLevel();
    }
    else
    {
        m_level = level;
    }
    if (engine != nullptr)
        engine->setThreadContext(&m_level);
}

wgaGameContextBase::~wgaGameContextBase()
{
    if (m_entered == 0)
        return;
    // The slot is emptied before the lock is released, so code on this thread cannot reach the
    // level through the context once others may change it.
    if (appTarvelInterface* engine = appTarvelInterface::s_getInstance())
        engine->setThreadContext(nullptr);
    delete m_ownedLock;
}

wgaLevel* wgaGameContextBase::s_getCurrentLevel()
{
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    return engine != nullptr ? engine->getContextLevel() : nullptr;
}

// ---- The level manager's table ---------------------------------------------------------------------------------

uint32_t wgaLevelManager::addLevel(wgaLevel* level)
{
    if (level == nullptr)
        return 0;
    // fetch_add returns the old value, hence the + 1: after 4 this level gets 5. The id is set
    // before the level enters the table, so no search meets it without one. The lock functions
    // treat 0 as no level.
    level->m_id = m_lastLevelId.fetch_add(1, std::memory_order_acq_rel) + 1;
    {
        // The write access ends with this block, because the wgaLevelLock below has to read the
        // same table. New levels go to the end, so the table stays in the order of creation.
        uthRwWriteAccess<wgaLevel> table(m_levels);
        if (table.get() == nullptr)
            table.set(level);
        else
        {
            wgaLevel* last = table.get();
            while (last->m_nextLevel != nullptr)
                last = last->m_nextLevel;
            last->m_nextLevel = level;
        }
    }
    wgaLevelLock lock(level->m_id);
    if (wgaLevel* locked = lock.getLevel())
        broadcastLevelEvent(locked, wgaLevel::EVENT_CREATED);
    return level->m_id;
}

uint32_t wgaLevelManager::createLevel(const char* fileName, uint32_t flags)
{
    // The id is 0 until addLevel gives the real one.
    wgaLevel* level = new wgaLevel(fileName, 0, flags);
    if (level->m_lock == nullptr)
    {
        delete level;
        return 0;
    }
    return addLevel(level);
}

bool wgaLevelManager::deleteLevel(uint32_t levelId)
{
    wgaLevel* level = nullptr;
    {
        // The level is taken out of the table under write access but destroyed outside it, so the
        // table is not blocked while the level is torn down.
        uthRwWriteAccess<wgaLevel> table(m_levels);
        wgaLevel* previous = nullptr;
        for (wgaLevel* walk = table.get(); walk != nullptr; previous = walk, walk = walk->m_nextLevel)
        {
            if (walk->getID() != levelId)
                continue;
            if (previous == nullptr)
                table.set(walk->m_nextLevel);
            else
                previous->m_nextLevel = walk->m_nextLevel;
            walk->m_nextLevel = nullptr;
            level = walk;
            break;
        }
    }
    if (level == nullptr)
        return false;
    // Waits for whoever still holds it; nobody can find it any more.
    level->lock();
    // lockFirst waits for a level with read access held, and the write access above had to wait
    // for such readers. So nobody is left waiting on the lock when the level is deleted.
    level->unlock();
    delete level;
    return true;
}

wgaLevel* wgaLevelManager::findLevel(uint32_t levelId)
{
    // The level comes back unlocked, and the read access ends on return. Use lockLevel when it has
    // to stay in place while it is used.
    uthRwReadAccess<wgaLevel> table(m_levels);
    for (wgaLevel* level = table.get(); level != nullptr; level = level->m_nextLevel)
        if (level->getID() == levelId)
            return level;
    return nullptr;
}

namespace
{
// The first level of the table that matches, locked before the read access
// goes, so that no one removes it between; null when none matches.
template <typename Match>
wgaLevel* lockFirst(uthRwLockedPointer<wgaLevel>& levels, wgaLevel* (*next)(const wgaLevel*), Match match)
{
    // Read access is kept while waiting for the level's lock. A thread that holds a level's lock
    // should therefore not ask for write access to the table, or the two can block each other.
    uthRwReadAccess<wgaLevel> table(levels);
    for (wgaLevel* level = table.get(); level != nullptr; level = next(level))
    {
        if (match(level))
        {
            level->lock();
            return level;
        }
    }
    return nullptr;
}
} // namespace

wgaLevel* wgaLevelManager::lockLevel(uint32_t levelId)
{
    // 0 is no level's id; it is turned away without touching the table.
    if (levelId == 0)
        return nullptr;
    return lockFirst(m_levels, &s_nextLevel, [levelId](const wgaLevel* level) { return level->getID() == levelId; });
}

void wgaLevelManager::unlockLevel(wgaLevel* level)
{
    if (level != nullptr)
        level->unlock();
}

wgaLevel* wgaLevelManager::lockLevelFromDatabaseId(uint32_t databaseId)
{
    // Levels without a database have the id 0, so a search for 0 would lock the first unloaded
    // level it met.
    if (databaseId == 0)
        return nullptr;
    return lockFirst(m_levels, &s_nextLevel,
                     [databaseId](const wgaLevel* level) { return level->getDatabaseId() == databaseId; });
}

// Gives lockFirst, a free function without access to private members, a way along the chain.
wgaLevel* wgaLevelManager::s_nextLevel(const wgaLevel* level) { return level->m_nextLevel; }

void wgaLevelManager::getLevelIDs(CommonCore::tvVector<uint32_t>& ids)
{
    uthRwReadAccess<wgaLevel> table(m_levels);
    // Appends in table order and keeps what the vector already holds. The ids are a snapshot: a
    // level may be gone by the time its id is used, so lock it by id and test the result.
    for (wgaLevel* level = table.get(); level != nullptr; level = level->m_nextLevel)
        ids.push_back(level->getID());
}

uint32_t wgaLevelManager::getLevelIDFromFileName(const char* fileName)
{
    // Built before the read access is taken, to keep the table held only for the search. If
    // several levels have the same file name, the one added first is returned; 0 means none.
    const CommonCore::tvFileName name(fileName);
    uthRwReadAccess<wgaLevel> table(m_levels);
    for (wgaLevel* level = table.get(); level != nullptr; level = level->m_nextLevel)
        if (level->m_fileName == name)
            return level->getID();
    return 0;
}

uint32_t wgaLevelManager::getLevelCount()
{
    // The chain is counted afresh each time, and the number holds only for that moment.
    uint32_t count = 0;
    uthRwReadAccess<wgaLevel> table(m_levels);
    for (wgaLevel* level = table.get(); level != nullptr; level = level->m_nextLevel)
        ++count;
    return count;
}

} // namespace Tarvel
