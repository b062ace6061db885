// wgaStreaming.cpp
#include "engine/world/worldgame/wgaStreaming.h"

#include "common/commoncore/tvCRC32.h"
#include "common/commoncore/tvError.h"
#include "common/utility/urm/urmLoadingPipeline.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utility/urm/urmStreamingContext.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaStreamableObject.h"
#include "engine/world/worldgame/wgaStreamingMenu.h"
#include "engine/world/worldgame/wgaStreamingScheduler.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"

#include <cstring>
#include <thread>

namespace Tarvel
{
namespace
{
urmResourceManager& resources() { return urmResourceManager::s_utilityResourceManager; }

// Names compare by checksum, then length with the terminator, then text; a
// null text matches only a null name.
bool sameName(const urmStreamingContext& context, const char* name, uint32_t hash)
{
    const char* text = context.getName();
    // The checksum settles most mismatches cheaply; equal checksums still need the text compared,
    // since two names can share one.
    if (context.getNameHash() != hash)
        return false;
    if (text == nullptr || name == nullptr)
        return text == name;
    return std::strcmp(text, name) == 0;
}

bool contains(const CommonCore::tvVector<urmStreamingContext*>& list, const urmStreamingContext* context)
{
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i] == context)
            return true;
    return false;
}

bool isManualObjectOfAnyZone(PSSG::PDatabase* database, const PSSG::PObject* object)
{
    bool found = false;
    PSSG::forEachListed<wgaStreamingZone>(database, &wgaStreamingZone::s_element,
                                          [&](wgaStreamingZone* zone)
                                          {
                                              // The test of found stops the search once there is a
                                              // match. It also keeps a later zone from overwriting
                                              // the result, as the walk itself goes on to the last
                                              // zone.
                                              for (uint32_t i = 0; i < zone->getManualObjectCount() && !found; ++i)
                                                  found = zone->getManualObject(i) == object;
                                          });
    return found;
}

// Binds what the first loads of the used zones and the global context
// brought, on a worker: the task locks the level by its id.
class wgaNotifyStreamingResourcesTask final : public uthTask
{
public:
    wgaNotifyStreamingResourcesTask(wgaStreamingManager& manager, uint32_t levelId)
        : uthTask("wgaNotifyStreamingResourcesTask", 0xFFFFFFFFu, nullptr), m_manager(manager), m_levelId(levelId)
    {
        setAffinity(UTH_AFFINITY_WORKER);
    }
    void doWork(uthTaskWorker*) override
    {
        // The level is looked up by id on the worker, so one that has gone in the meantime gives
        // null and nothing is bound. The lock is held for the whole pass over the used zones and
        // the global context.
        wgaLevelLock lock(m_levelId);
        if (lock.getLevel() == nullptr)
            return;
        const wgaStreamingZoneSet& used = m_manager.getUsedSet();
        for (uint32_t i = 0; i < used.size(); ++i)
            finish(used[i].m_zone->getStreamingContext());
        finish(m_manager.getGlobalContext());
    }

private:
    // A null context is accepted, because a zone may have none.
    static void finish(urmStreamingContext* context)
    {
        if (context == nullptr)
            return;
        context->finishPreload(true);
        // A context with nothing to load has no first load to finish: it
        // becomes wanted all the same and loads at the next update, or a
        // blocking zone without items would keep the level busy for ever.
        context->setActive(true);
    }

    // A plain reference is enough: notifyStreamingResources waits for the task to finish before it
    // goes on.
    wgaStreamingManager& m_manager;
    uint32_t m_levelId;
};
} // namespace

// ---- Context list ----------------------------------------------------------------------------

wgaStreamingContextList* wgaStreamingContextList::s_getFromObject(const PSSG::PObject* object)
{
    return wgaStreamingManager::s_getFromObject(object);
}

wgaStreamingManager::wgaStreamingManager(wgaLevel* level)
    : wgaEngineEventListener(REGISTER_LATER), m_level(level),
      m_globalContext(resources().createStreamingContext(c_globalContextName))
{
    // Registration is the last step of construction, so an engine event cannot reach a manager
    // whose members are not set up yet.
    s_register(this);
}

wgaStreamingManager::~wgaStreamingManager()
{
    // Events are cut off before the contexts go. The manager destroys the global context and the
    // custom ones it created; the contexts of the zones are not touched here.
    s_unregister(this);
    resources().destroyStreamingContext(m_globalContext);
    for (uint32_t i = 0; i < m_customContexts.size(); ++i)
        resources().destroyStreamingContext(m_customContexts[i]);
}

PSSG::PDatabase* wgaStreamingManager::getDatabase() const
{
    return m_level != nullptr ? m_level->getDatabase() : nullptr;
}

void wgaStreamingManager::collectContexts(CommonCore::tvVector<urmStreamingContext*>& list) const
{
    // The order is global, custom, then zones, the same as the indices of getContext. An entry can
    // be null, for a zone without a context, so callers test each one.
    list.push_back(m_globalContext);
    for (uint32_t i = 0; i < m_customContexts.size(); ++i)
        list.push_back(m_customContexts[i]);
    PSSG::forEachListed<wgaStreamingZone>(getDatabase(), &wgaStreamingZone::s_element,
                                          [&list](wgaStreamingZone* zone)
                                          { list.push_back(zone->getStreamingContext()); });
}

uint32_t wgaStreamingManager::count() const
{
    PSSG::PDatabase* database = getDatabase();
    const uint32_t zones = database != nullptr ? database->getObjectCount(&wgaStreamingZone::s_element) : 0;
    // The 1 stands for the global context. With 2 custom contexts and 3 zones the count is 6 and
    // the valid indices are 0 to 5.
    return 1 + m_customContexts.size() + zones;
}

urmStreamingContext* wgaStreamingManager::getContext(uint32_t index) const
{
    if (index == 0)
        return m_globalContext;
    if (index <= m_customContexts.size())
        return m_customContexts[index - 1];
    // With 2 custom contexts, index 4 gives 4 - 1 - 2 = 1, the second zone in database order.
    uint32_t zoneIndex = index - 1 - m_customContexts.size();
    urmStreamingContext* found = nullptr;
    PSSG::forEachListed<wgaStreamingZone>(getDatabase(), &wgaStreamingZone::s_element,
                                          [&](wgaStreamingZone* zone)
                                          {
                                              // The counter matches when it reaches 0 and then
                                              // wraps to 4294967295, so the zones visited
                                              // afterwards do not match again. An index past the
                                              // last zone leaves found null.
                                              if (zoneIndex-- == 0)
                                                  found = zone->getStreamingContext();
                                          });
    return found;
}

// ---- Initialisation ------------------------------------------------------------------------------

void wgaStreamingManager::initialize(const CommonCore::tvInitialStreamingZones& zones)
{
    // The steps below depend on their order: the contexts need their items before a load can be
    // prepared, and forInitialContexts walks the used set, which setInitialZones has to fill
    // first.
    m_enabled = 1;
    PSSG::forEachListed<wgaStreamingZone>(getDatabase(), &wgaStreamingZone::s_element,
                                          [](wgaStreamingZone* zone)
                                          {
                                              if (urmStreamingContext* context = zone->getStreamingContext())
                                                  context->setName(zone->getName());
                                          });
    // Without force, objects that skip the automatic assignment stay out. addEntityItems can bring
    // in such an entity later.
    collectItems(false);
    setInitialZones(zones);
    forInitialContexts(
        [](urmStreamingContext& context)
        {
            context.preparePreload();
            context.startPreload();
        });
}

void wgaStreamingManager::setInitialZones(const CommonCore::tvInitialStreamingZones& zones)
{
    PSSG::PDatabase* database = getDatabase();
    // Zone tags take precedence: when there are some, the name and the game's start zones are not
    // looked at, even if no zone carries the tags.
    if (zones.m_zoneTags.size() != 0)
    {
        m_usedSet.addTags(zones.m_zoneTags, database);
        return;
    }
    PSSG::PObject* component = nullptr;
    if (!zones.m_name.empty() && database != nullptr)
    {
        PSSG::PObject* named = database->link(zones.m_name.c_str());
        // An entity without a zone list component gives null here, which falls through to the
        // game's start zones just as an unknown name does.
        if (named != nullptr && named->isTypeOf(&wacEntity::s_element))
            component = static_cast<wacEntity*>(named)->getComponent(&wgaStreamingZoneListComponent::s_element);
    }
    // The last source is the zone list that the game names for the start player. When that is
    // missing as well, no zone is added and the initial load consists of the global context.
    if (component == nullptr)
    {
        wgaGameManagerPC* games = wgaGameManagerPC::s_getInstance();
        gcoGameInterface* game = games != nullptr ? games->getGameInterface() : nullptr;
        component = game != nullptr ? game->getStartPlayerZoneList(m_level) : nullptr;
    }
    if (component != nullptr && component->isTypeOf(&wgaStreamingZoneListComponent::s_element))
        m_usedSet.addList(static_cast<wgaStreamingZoneListComponent*>(component)->getZones(), true);
}

template <typename Step>
void wgaStreamingManager::forInitialContexts(Step step)
{
    // The used zones come before the global context. Custom contexts have no part in the initial
    // load; update makes them wanted later.
    for (uint32_t i = 0; i < m_usedSet.size(); ++i)
        if (urmStreamingContext* context = m_usedSet[i].m_zone->getStreamingContext())
            step(*context);
    if (m_globalContext != nullptr)
        step(*m_globalContext);
}

void wgaStreamingManager::continueInitialLoad()
{
    // The contexts bind everything in one pass once their loads are done;
    // here the prepared loads are only made sure to run.
    forInitialContexts([](urmStreamingContext& context) { context.startPreload(); });
}

void wgaStreamingManager::waitInitialLoad()
{
    forInitialContexts([](urmStreamingContext& context) { context.waitPreload(); });
}

void wgaStreamingManager::notifyStreamingResources()
{
    // The caller must hold the level lock. It is released for the duration of the task and taken
    // again before returning, since the task locks the same level on its worker and would
    // otherwise wait for this thread, which waits for it. Other threads may change the level in
    // between.
    const uint32_t levelId = m_level != nullptr ? m_level->getID() : 0;
    // The task takes the level lock on its worker.
    m_level->unlock();
    (void)(new wgaNotifyStreamingResourcesTask(*this, levelId))->runAndWait();
    m_level->lock();
}

// ---- Items -----------------------------------------------------------------------------------------

void wgaStreamingManager::collectItems(bool force)
{
    PSSG::PDatabase* database = getDatabase();
    if (database == nullptr)
        return;
    // Every zone is made ready before the first object is looked at, because addStreamableItems
    // tests each object against all zones and needs their shapes in the right place.
    PSSG::forEachListed<wgaStreamingZone>(database, &wgaStreamingZone::s_element,
                                          [](wgaStreamingZone* zone)
                                          {
                                              zone->registerStreamingItems();
                                              if (dnoShape* shape = zone->getShape())
                                                  shape->updateGlobalMatrix();
                                          });
    // The iterator has already updated the world matrix of the object it stands on, so the bounds
    // read for it are current.
    for (wgaStreamableIterator walk(database); walk.isValid(); ++walk)
    {
        wgaStreamableObject* streamable = walk.getStreamableObject();
        if (force || !streamable->skipsAutomaticAssignment())
            addStreamableItems(walk.getObject(), streamable);
    }
}

void wgaStreamingManager::addStreamableItems(PSSG::PObject* object, wgaStreamableObject* streamable)
{
    if (object == nullptr || streamable == nullptr || m_globalContext == nullptr)
        return;
    CommonCore::tvStreamingItemList global, zone;
    streamable->collectStreamingItems(global, zone);
    // The global items go in first and without conditions. The returns below only decide where the
    // zone items go.
    m_globalContext->addMembers(global.m_items);
    PSSG::PDatabase* database = getDatabase();
    // An object that some zone lists by hand is not placed by its bounds, so it does not also land
    // in zones it merely touches.
    if (isManualObjectOfAnyZone(database, object))
        return;
    PSSG::PVector4 minimum{}, maximum{};
    PSSG::PMatrix4 world = PSSG::PMatrix4::identity();
    streamable->getStreamingBounds(minimum, maximum, world);
    PSSG::Extra::POrientedBox volume;
    // The local box and the world matrix become one oriented box, so a turned object is tested by
    // its real outline and not by a larger box along the axes.
    PSSG::Extra::transformBoundingBox(&volume, minimum, maximum, world);
    // The call stands before the || so that it runs for every zone. The other way round, the first
    // hit would skip the rest, and an object lying across two zones would be missing from the
    // second.
    bool taken = false;
    PSSG::forEachListed<wgaStreamingZone>(database, &wgaStreamingZone::s_element,
                                          [&](wgaStreamingZone* holder)
                                          { taken = holder->addItemsIfIntersecting(volume, zone) || taken; });
    if (taken)
        return;
    // Items that lie in no zone and have no context of their own join the global context, and are
    // then loaded for as long as the level is.
    if (!streamable->hasCustomContexts())
    {
        m_globalContext->addMembers(zone.m_items);
        return;
    }
    CommonCore::tvVector<CommonCore::tvStreamingItemList> lists;
    streamable->collectCustomContexts(lists);
    // One object may name several contexts. Those not known yet are created here, and objects that
    // give the same name share one context.
    for (uint32_t i = 0; i < lists.size(); ++i)
        if (urmStreamingContext* context = getOrCreateCustomContext(lists[i].m_name.c_str()))
            context->addMembers(lists[i].m_items);
}

void wgaStreamingManager::addEntityItems(wacEntity* entity)
{
    // This asks the entity directly, without the placement test of the iterator and without
    // skipsAutomaticAssignment: the caller has decided that the items are wanted. An entity
    // without an interface adds nothing.
    if (entity != nullptr)
        addStreamableItems(entity, entity->getStreamable());
}

// ---- Custom contexts ------------------------------------------------------------------------------------

urmStreamingContext* wgaStreamingManager::findCustomContext(const char* name) const
{
    // The checksum is computed once for the whole search, and each context brings its own.
    const uint32_t hash = CommonCore::tvCRC32::computeString(name);
    for (uint32_t i = 0; i < m_customContexts.size(); ++i)
        if (sameName(*m_customContexts[i], name, hash))
            return m_customContexts[i];
    return nullptr;
}

urmStreamingContext* wgaStreamingManager::getOrCreateCustomContext(const char* name)
{
    urmStreamingContext* context = findCustomContext(name);
    // A new context is not on the active list, so while streaming is enabled it is not wanted
    // until activateCustomContext names it. If creation fails, null is returned and nothing is
    // stored.
    if (context == nullptr && (context = resources().createStreamingContext(name)) != nullptr)
        m_customContexts.push_back(context);
    return context;
}

void wgaStreamingManager::activateCustomContext(const char* name, bool forceLoad, uint8_t value)
{
    urmStreamingContext* context = findCustomContext(name);
    // An unknown name is ignored, not created: a custom context comes into being only when an
    // object contributes items to it.
    if (context == nullptr)
        return;
    // The list holds each context at most once, so deactivateCustomContext can stop after removing
    // one entry. The context itself becomes wanted at the next update that is not busy, unless
    // forceLoad asks for it now.
    if (!contains(m_activeCustomContexts, context))
        m_activeCustomContexts.push_back(context);
    context->setHighPriorityPreload(value != 0);
    if (forceLoad)
        context->forceLoad();
}

void wgaStreamingManager::deactivateCustomContext(const char* name, bool unloadNow)
{
    urmStreamingContext* context = findCustomContext(name);
    if (context == nullptr)
        return;
    // Only the active list changes. The context keeps its items and stays among the custom
    // contexts, so it can be activated again by name.
    for (uint32_t i = 0; i < m_activeCustomContexts.size(); ++i)
    {
        if (m_activeCustomContexts[i] == context)
        {
            m_activeCustomContexts.remove(i);
            break;
        }
    }
    if (unloadNow)
        (void)context->unloadNow();
}

void wgaStreamingManager::removeCustomContextItem(const char* name, CommonCore::tvStreamingItem* item)
{
    if (urmStreamingContext* context = findCustomContext(name))
        context->removeMember(item);
}

// ---- The whole level ----------------------------------------------------------------------------------------

void wgaStreamingManager::flush()
{
    if (m_globalContext != nullptr)
        (void)m_globalContext->flush();
    CommonCore::tvVector<urmStreamingContext*> list;
    collectContexts(list);
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i] != nullptr)
            (void)list[i]->flush();
}

bool wgaStreamingManager::unloadAll()
{
    CommonCore::tvVector<urmStreamingContext*> list;
    collectContexts(list);
    bool unloaded = false;
    // unloadNow stands before the || so that every context is unloaded; with the operands swapped,
    // the loop would unload nothing more after the first success.
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i] != nullptr)
            unloaded = list[i]->unloadNow() || unloaded;
    return unloaded;
}

bool wgaStreamingManager::waitPendingOperations()
{
    CommonCore::tvVector<urmStreamingContext*> list;
    collectContexts(list);
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i] != nullptr)
            list[i]->waitOperation();
    return false;
}

void wgaStreamingManager::appendResourceFileNames(CommonCore::tvVector<CommonCore::tvFileName>& names) const
{
    // Only the used zones and the global context are listed; custom contexts and zones outside the
    // used set add no names.
    for (uint32_t i = 0; i < m_usedSet.size(); ++i)
        if (const urmStreamingContext* context = m_usedSet[i].m_zone->getStreamingContext())
            context->collectFileNames(names);
    if (m_globalContext != nullptr)
        m_globalContext->collectFileNames(names);
}

// ---- Forgetting objects -----------------------------------------------------------------------------------

void wgaStreamingManager::unregisterObject(PSSG::PObject* object)
{
    if (object == nullptr)
        return;
    // A zone is referred to from many places and has a path of its own, which ends here.
    if (object->isTypeOf(&wgaStreamingZone::s_element))
    {
        unregisterZone(static_cast<wgaStreamingZone*>(object));
        return;
    }
    if (object->isTypeOf(&wacEntity::s_element))
    {
        const wacEntity* entity = static_cast<const wacEntity*>(object);
        // The two-way triggers of an entity go with it, so the targets must forget them. The walk
        // below then still runs for the entity itself, which a zone may list by hand.
        for (wacComponent* component = entity->getFirstComponent(); component != nullptr;
             component = entity->getNextComponent(component))
            if (component->isTypeOf(&wgaTwoWayStreamingTrigger::s_element))
                unregisterTwoWayTrigger(static_cast<wgaTwoWayStreamingTrigger*>(component));
    }
    PSSG::forEachListed<wgaStreamingZone>(getDatabase(), &wgaStreamingZone::s_element,
                                          [object](wgaStreamingZone* zone) { zone->forgetManualObject(object); });
}

wgaStreamingManager* wgaStreamingManager::s_getFromObject(const PSSG::PObject* object)
{
    // An object outside any level has no manager. s_forgetObject then does nothing, so it can be
    // called for any object that is about to go.
    const wgaLevel* level = wgaLevel::s_getLevelFromObject(object);
    return level != nullptr ? level->getStreamingManager() : nullptr;
}

void wgaStreamingManager::s_forgetObject(PSSG::PObject* object)
{
    if (wgaStreamingManager* manager = s_getFromObject(object))
        manager->unregisterObject(object);
}

void wgaStreamingManager::unregisterZone(wgaStreamingZone* zone)
{
    PSSG::PDatabase* database = getDatabase();
    // The used set goes first: update, isReady and findStuckBlocker follow its zone pointers
    // without a test, so a zone that is going must not stay in it. The walks below clear the zone
    // from every other kind of object that keeps a list of zones.
    m_usedSet.remove(zone);
    PSSG::forEachListed<wgaStreamingTrigger>(database, &wgaStreamingTrigger::s_element,
                                             [zone](wgaStreamingTrigger* trigger)
                                             { trigger->getZones().removeZone(zone); });
    PSSG::forEachListed<wgaTwoWayStreamingTrigger>(database, &wgaTwoWayStreamingTrigger::s_element,
                                                   [zone](wgaTwoWayStreamingTrigger* trigger)
                                                   { trigger->getBlocks().removeZone(zone); });
    PSSG::forEachListed<wgaStreamingScheduler>(database, &wgaStreamingScheduler::s_element,
                                               [zone](wgaStreamingScheduler* scheduler)
                                               { scheduler->removeZone(zone); });
    PSSG::forEachListed<wgaStreamingZoneListComponent>(database, &wgaStreamingZoneListComponent::s_element,
                                                       [zone](wgaStreamingZoneListComponent* component)
                                                       { component->getZones().removeZone(zone); });
    PSSG::forEachListed<wgaTwoWayStreamingZoneList>(database, &wgaTwoWayStreamingZoneList::s_element,
                                                    [zone](wgaTwoWayStreamingZoneList* list)
                                                    { list->getBlocks().removeZone(zone); });
    PSSG::forEachListed<wgaStreamingTriggerTarget>(database, &wgaStreamingTriggerTarget::s_element,
                                                   [zone](wgaStreamingTriggerTarget* target)
                                                   { target->getZoneSet().remove(zone); });
    // The next update rebuilds all contexts. That is how objects which had their items in this
    // zone are assigned afresh, to another zone or to the global context.
    m_refreshRequested[0] = 1;
}

void wgaStreamingManager::unregisterTwoWayTrigger(wgaTwoWayStreamingTrigger* trigger)
{
    // Only the trigger targets are told.
    PSSG::forEachListed<wgaStreamingTriggerTarget>(getDatabase(), &wgaStreamingTriggerTarget::s_element,
                                                   [trigger](wgaStreamingTriggerTarget* target)
                                                   { target->forgetTwoWayTrigger(trigger); });
}

// ---- Editor entry points ---------------------------------------------------------------------------------

const char* wgaStreamingManager::findStuckBlocker() const
{
    // A refresh rebuilds the contexts and the used set at the next update.
    if (m_refreshRequested[0] != 0 || m_refreshRequested[1] != 0)
        return nullptr;
    // Takes up the conditions of isReady, but asks whether a context is wanted instead of whether
    // it is loaded. One that is wanted and still loading is not stuck, only slow.
    if (m_globalContext == nullptr || !m_globalContext->isActive())
        return c_globalContextName;
    for (uint32_t i = 0; i < m_usedSet.size(); ++i)
    {
        const wgaStreamingZone* zone = m_usedSet[i].m_zone;
        // A zone without a name answers with an empty string, because null means that nothing is
        // stuck. Zones that do not block are passed over, as isReady does not wait for them.
        if (m_usedSet[i].m_blocking != 0 && !zone->isActive())
            return zone->getName() != nullptr ? zone->getName() : "";
    }
    return nullptr;
}

bool wgaStreamingManager::updateUntilSettled()
{
    // update returns true while something that blocks is still loading. The loop ends with true
    // once it is ready, and with false when findStuckBlocker shows that waiting is hopeless.
    while (update())
    {
        // While busy the wanted flags are frozen: a blocking context that is
        // not wanted never loads, and waiting for it would never end.
        if (const char* stuck = findStuckBlocker())
        {
            TV_WARNING_MSG("Streaming of level %s cannot settle: %s must load first but is not wanted",
                           m_level != nullptr ? m_level->getFileName() : "", stuck);
            return false;
        }
        // Between two updates the thread goes through the link resolver's wait and then yields, so
        // it does not run update back to back while others do the loading.
        urmLinkResolver::workWhileWaiting(c_editorWaitMs);
        std::this_thread::yield();
    }
    return true;
}

void wgaStreamingManager::editorAddGlobalItemsToGlobalContext(wgaStreamableObject* streamable)
{
    if (streamable == nullptr || m_globalContext == nullptr)
        return;
    // collectStreamingItems fills both lists in one call; the zone list is dropped here.
    CommonCore::tvStreamingItemList global, zone;
    streamable->collectStreamingItems(global, zone);
    m_globalContext->addMembers(global.m_items);
    updateUntilSettled();
}

void wgaStreamingManager::editorAddZoneItemsToGlobalContext(wgaStreamableObject* streamable, bool wait)
{
    if (streamable == nullptr || m_globalContext == nullptr)
        return;
    // The counterpart of the function above: the items meant for zones go to the global context,
    // whatever the object's position, and the global list is dropped.
    CommonCore::tvStreamingItemList global, zone;
    streamable->collectStreamingItems(global, zone);
    m_globalContext->addMembers(zone.m_items);
    // Without wait, a caller can add several objects and settle once at the end.
    if (wait)
        updateUntilSettled();
}

void wgaStreamingManager::editorAddToGlobalContext(CommonCore::tvStreamingItem* item)
{
    if (item == nullptr || m_globalContext == nullptr)
        return;
    m_globalContext->addMember(item);
    // The global context and the blocking zones: what isReady tests.
    updateUntilSettled();
}

void wgaStreamingManager::editorRefreshStreamingContexts()
{
    PSSG::PDatabase* database = getDatabase();
    // The old contexts are collected here and destroyed at the very end, after the new ones have
    // been filled and updated. Until then the names in wasActive can still be read from them.
    CommonCore::tvVector<urmStreamingContext*> aside;
    PSSG::forEachListed<wgaStreamingZone>(database, &wgaStreamingZone::s_element,
                                          [&aside](wgaStreamingZone* zone)
                                          {
                                              if (urmStreamingContext* old = zone->renewStreamingContext())
                                                  aside.push_back(old);
                                              zone->storeManualObjectNames();
                                          });
    // Copied before the lists are cleared, since the active contexts must be found again by name
    // among the new ones.
    CommonCore::tvVector<urmStreamingContext*> wasActive = m_activeCustomContexts;
    for (uint32_t i = 0; i < m_customContexts.size(); ++i)
        aside.push_back(m_customContexts[i]);
    m_customContexts.clear();
    m_activeCustomContexts.clear();
    if (m_globalContext != nullptr)
        aside.push_back(m_globalContext);
    // The new global context must exist before collectItems runs, because addStreamableItems adds
    // nothing without one.
    m_globalContext = resources().createStreamingContext(c_globalContextName);

    // With force, objects that skip the automatic assignment are taken in as well.
    collectItems(true);
    // The contexts are new objects, so pointers cannot be compared and the names decide. If
    // "arena" was active and an object still names it, the new "arena" is put on the active list
    // and loaded. If no object names it any more, there is no such context and its activation is
    // lost.
    for (uint32_t i = 0; i < m_customContexts.size(); ++i)
    {
        urmStreamingContext* context = m_customContexts[i];
        for (uint32_t k = 0; k < wasActive.size(); ++k)
        {
            if (!sameName(*context, wasActive[k]->getName(), wasActive[k]->getNameHash()))
                continue;
            if (!contains(m_activeCustomContexts, context))
                m_activeCustomContexts.push_back(context);
            context->forceLoad();
            break;
        }
    }
    if (m_globalContext != nullptr)
        m_globalContext->forceLoad();
    // With an empty used set, every zone the next update wants counts as entering and gets
    // setActive(true). If the old set stayed, update would find those zones already in use and not
    // call setActive for them after their contexts were renewed.
    m_usedSet.clear();
    updateUntilSettled();

    for (uint32_t i = 0; i < aside.size(); ++i)
    {
        (void)aside[i]->unloadNow();
        // The context is unloaded first and then destroyed. No list of the manager refers to it
        // any more, as all of them were cleared above.
        resources().destroyStreamingContext(aside[i]);
    }
}

// ---- Scheduler ------------------------------------------------------------------------------------------------

void wgaStreamingManager::setEnabled(bool enabled)
{
    m_enabled = enabled ? 1 : 0;
    // Switching off marks every zone for manual loading, and computeTarget then takes all zones so
    // marked, so the whole level becomes wanted. Switching on again leaves the marks alone; they
    // are not read while streaming is enabled.
    if (!enabled)
        PSSG::forEachListed<wgaStreamingZone>(getDatabase(), &wgaStreamingZone::s_element,
                                              [](wgaStreamingZone* zone) { zone->setManualLoad(true); });
}

void wgaStreamingManager::computeTarget(wgaStreamingZoneSet& target)
{
    // target must come in empty, since everything below only adds to it. Schedulers go first, then
    // the trigger targets, whose zone sets are joined into one.
    PSSG::PDatabase* database = getDatabase();
    const bool enabled = m_enabled != 0;
    // Switched off: the zones that load manually; the targets still follow
    // their triggers, but their sets are not used.
    if (!enabled)
        PSSG::forEachListed<wgaStreamingZone>(database, &wgaStreamingZone::s_element,
                                              [&target](wgaStreamingZone* zone)
                                              {
                                                  if (zone->getManualLoad())
                                                      target.add(zone, true);
                                              });
    PSSG::forEachListed<wgaStreamingScheduler>(database, &wgaStreamingScheduler::s_element,
                                               [](wgaStreamingScheduler* scheduler) { scheduler->applyLaunch(); });
    PSSG::forEachListed<wgaStreamingTriggerTarget>(database, &wgaStreamingTriggerTarget::s_element,
                                                   [&](wgaStreamingTriggerTarget* streamingTarget)
                                                   {
                                                       // Triggers are processed before the zone set is
                                                       // read, so what they change counts in this same
                                                       // update. A disabled target still processes them and
                                                       // merely adds no zones.
                                                       streamingTarget->processTriggers();
                                                       if (enabled && streamingTarget->isDisabled() == 0)
                                                           target.merge(streamingTarget->getZoneSet());
                                                   });
}

bool wgaStreamingManager::isReady() const
{
    if (m_globalContext == nullptr || !m_globalContext->isLoadedActive())
        return false;
    // Zones that do not block may still be loading. With a loaded global context, a blocking zone
    // A that is loaded and a non-blocking zone B that is not, the answer is true.
    for (uint32_t i = 0; i < m_usedSet.size(); ++i)
        if (m_usedSet[i].m_blocking != 0 && !m_usedSet[i].m_zone->isLoaded())
            return false;
    return true;
}

// One step of streaming: rebuild on request, work out which zones are wanted, pass the changes on
// to the contexts, then let the loads advance. The result is true while something that blocks is
// missing. During that time the wanted zones are not worked out again, so a trigger that fires
// meanwhile takes effect at the first update after the level is ready.
bool wgaStreamingManager::update()
{
    if (m_refreshRequested[0] != 0 || m_refreshRequested[1] != 0)
    {
        // The requests are cleared before the refresh, because the refresh itself calls update
        // through updateUntilSettled. With a flag still set, that inner update would start another
        // refresh, and so on without end.
        m_refreshRequested[0] = 0;
        m_refreshRequested[1] = 0;
        editorRefreshStreamingContexts();
    }
    if (m_busy == 0)
    {
        wgaStreamingZoneSet target;
        computeTarget(target);
        // One ordered walk over both sets: only zones that enter or leave
        // change their context; a changed blocking flag changes nothing here.
        uint32_t u = 0, t = 0;
        // Both sets must be sorted by zone address without duplicates. With used zones at 0x10 and
        // 0x30 and wanted ones at 0x20 and 0x30, 0x10 is the smaller and is switched off, then
        // 0x20 is switched on, and the equal 0x30 advances both sides untouched. Once one side has
        // run out, the rest of the other is handled alone.
        while (u < m_usedSet.size() || t < target.size())
        {
            wgaStreamingZone* used = u < m_usedSet.size() ? m_usedSet[u].m_zone : nullptr;
            wgaStreamingZone* wanted = t < target.size() ? target[t].m_zone : nullptr;
            if (used == wanted)
            {
                ++u;
                ++t;
            }
            else if (wanted == nullptr ||
                     (used != nullptr && reinterpret_cast<uintptr_t>(used) < reinterpret_cast<uintptr_t>(wanted)))
            {
                used->setActive(false);
                ++u;
            }
            else
            {
                wanted->setActive(true);
                ++t;
            }
        }
        // The copy also brings over the blocking flags of zones that stayed, and isReady below
        // already reads the new ones.
        m_usedSet = target;
        // With streaming switched off, all custom contexts are wanted, whether on the active list
        // or not. The list itself is kept for when streaming is on again.
        m_allCustomActive = m_enabled == 0 ? 1 : 0;
        for (uint32_t i = 0; i < m_customContexts.size(); ++i)
            m_customContexts[i]->setActive(m_allCustomActive != 0 ||
                                           contains(m_activeCustomContexts, m_customContexts[i]));
    }
    // The contexts of the list in order, sharing one budget.
    CommonCore::tvVector<urmStreamingContext*> list;
    // The list is built anew at each update, so zones and custom contexts that came or went since
    // the last one are accounted for.
    collectContexts(list);
    urmStreamingContext::updateAll(list.data(), list.size(), c_updateBudget);
    // Evaluated after the loads have advanced. If a blocking zone enters now and is not loaded
    // yet, this call returns true, the next ones only load, and the one that completes it returns
    // false.
    m_busy = isReady() ? 0 : 1;
    return m_busy != 0;
}

bool wgaStreamingManager::areAllZonesLoaded() const
{
    CommonCore::tvVector<urmStreamingContext*> list;
    collectContexts(list);
    // Asks more than isReady does: every context that is wanted must be loaded, custom ones and
    // zones that do not block included. Contexts that are not wanted do not count.
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i] != nullptr && list[i]->isActive() && !list[i]->isLoadedActive())
            return false;
    return true;
}

void wgaStreamingManager::onEngineEvent(const tviEvent& event)
{
    // Managers of other levels are registered for the same events, so the subject has to be
    // compared with this manager's own level.
    if (event.category != WGA_EVENT_CATEGORY_LEVEL || event.id != wgaLevel::EVENT_READY || event.subject != m_level)
        return;
    // The level is built or initialised: its streaming triggers take part.
    PSSG::PDatabase* database = getDatabase();
    PSSG::forEachListed<wgaStreamingTrigger>(database, &wgaStreamingTrigger::s_element,
                                             [](wgaStreamingTrigger* trigger) { trigger->setEnabled(true); });
    PSSG::forEachListed<wgaTwoWayStreamingTrigger>(database, &wgaTwoWayStreamingTrigger::s_element,
                                                   [](wgaTwoWayStreamingTrigger* trigger)
                                                   { trigger->setEnabled(true); });
}

bool wgaRegisterStreamingElementTypes()
{
    // The calls are chained with &&, so the first one that fails ends the registration and the
    // kinds after it stay unregistered.
    return wgaStreamingZone::s_registerElementTypes() && wgaRegisterStreamingZoneListElementTypes() &&
           wgaRegisterStreamingTriggerElementTypes() && wgaStreamingScheduler::s_registerElementType() &&
           wgaStreamingMenu::s_registerElementType();
}

} // namespace Tarvel
