// appObjectInterface.cpp
// The engine service interface's streaming and trigger services: the root
// operations on a level's streaming and the object and resources
// sub-interfaces (whose object part also makes and finds cutscene
// databases).
#include "engine/appli/appTarvelInterface.h"

#include "engine/display/displaynodes/dnoPolygonShape.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacCutscene.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacEntityManager.h"
#include "engine/world/worldgame/wgaDetection.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "engine/world/worldgame/wgaStreamingScheduler.h"
#include "engine/world/worldgame/wgaStreamingTrigger.h"
#include "engine/world/worldgame/wgaTrigger.h"
#include "scenegraph/core/PSSGDatabase.h"

namespace Tarvel
{
namespace
{
// The streaming manager of the level that owns database, with the level
// locked for the call.
template <typename Call>
void withStreaming(PSSG::PDatabase* database, Call call)
{
    // The owner found here is only used to take the lock. A database that belongs to no level ends
    // the call without running anything.
    const wgaLevel* owner = wgaLevel::s_getLevelFromDatabase(database);
    if (owner == nullptr)
        return;
    // The lock object lives until the function returns, so the call runs entirely under it. The
    // level is then taken from the lock and not from owner, because the lock may yield null.
    wgaLevelLock lock(*owner);
    // A level without a streaming manager is skipped silently. The call therefore runs once or not
    // at all, and a caller that needs to know must record it inside the call, as
    // requestStreamingRefresh does.
    if (lock.getLevel() != nullptr && lock.getLevel()->getStreamingManager() != nullptr)
        call(*lock.getLevel()->getStreamingManager(), *lock.getLevel());
}

// A new component of type in database under a name made unique from base,
// added to the database; null when it cannot be made.
template <typename T>
T* createComponent(PSSG::PDatabase* database, const PSSG::PElement* type, const char* base)
{
    if (database == nullptr)
        return nullptr;
    // The helper owns the text of the name, so it has to stay alive until the object has been
    // created. When it gives no text, nothing is created.
    PSSG::PDatabaseUniqueNameHelper name(database, base);
    PSSG::PObject* object = name.getText() != nullptr ? database->createAndAddObject(type, name.getText()) : nullptr;
    // The type test comes before the static_cast, which checks nothing itself. T and type must
    // therefore describe the same class, as they do in the calls in this file.
    return object != nullptr && object->isTypeOf(type) ? static_cast<T*>(object) : nullptr;
}

// Checked downcast by the scene graph's own type elements: null for a null object or one of
// another type. The getters below rely on it to turn a wrong object into null.
template <typename T>
T* as(PSSG::PObject* object)
{
    return object != nullptr && object->isTypeOf(&T::s_element) ? static_cast<T*>(object) : nullptr;
}

// Makes the component and hands it out twice, as the object returned and through out as its
// interface. When creation fails, both are null, so out never keeps an old pointer. Passing a null
// out is allowed.
template <typename T, typename Interface>
PSSG::PObject* createTrigger(PSSG::PDatabase* database, const char* base, Interface** out)
{
    T* made = createComponent<T>(database, &T::s_element, base);
    if (out != nullptr)
        *out = made;
    return made;
}
} // namespace

// ---- Root operations ---------------------------------------------------------------------------------

void appTarvelInterface::activateCustomStreamingContext(PSSG::PDatabase* database, const char* name, bool forceLoad,
                                                        uint8_t value)
{
    // The lambda captures by reference, which is fine because withStreaming runs it before
    // returning and does not store it.
    withStreaming(database, [&](wgaStreamingManager& streaming, wgaLevel&)
                  { streaming.activateCustomContext(name, forceLoad, value); });
}

void appTarvelInterface::deactivateCustomStreamingContext(PSSG::PDatabase* database, const char* name, bool unloadNow)
{
    withStreaming(database, [&](wgaStreamingManager& streaming, wgaLevel&)
                  { streaming.deactivateCustomContext(name, unloadNow); });
}

void appTarvelInterface::removeCustomStreamingContextItem(PSSG::PDatabase* database, const char* name,
                                                          CommonCore::tvStreamingItem* item)
{
    withStreaming(database,
                  [&](wgaStreamingManager& streaming, wgaLevel&) { streaming.removeCustomContextItem(name, item); });
}

// Returns the level whose refresh was requested, or null when the database has no level, the lock
// yields none or the level has no streaming manager. Null thus means that no request was made.
wgaLevel* appTarvelInterface::requestStreamingRefresh(PSSG::PDatabase* database)
{
    wgaLevel* refreshed = nullptr;
    withStreaming(database,
                  [&](wgaStreamingManager& streaming, wgaLevel& level)
                  {
                      // The level is recorded only inside the call, next to the request, so the
                      // result cannot be non-null without a refresh having been asked for.
                      streaming.requestRefresh();
                      refreshed = &level;
                  });
    return refreshed;
}

// ---- Objects ---------------------------------------------------------------------------------------------

PSSG::PObject* appObjectInterface::createStreamingTriggerTarget(PSSG::PDatabase* database, const char* name,
                                                                tviStreamingTriggerTarget** target)
{
    // A null name falls back to the class name as the base. In both cases createComponent derives
    // a unique name from the base, so the final name may differ from the one passed in.
    wgaStreamingTriggerTarget* made = createComponent<wgaStreamingTriggerTarget>(
        database, &wgaStreamingTriggerTarget::s_element, name != nullptr ? name : "wgaStreamingTriggerTarget");
    // The target is enabled here, before the caller sees it. The dynamic and static triggers and
    // their targets go through createTrigger, which does not call setEnabled.
    if (made != nullptr)
        made->setEnabled(true);
    if (target != nullptr)
        *target = made;
    return made;
}

// Null when the object is null or of another type, so this also serves as a type test. The other
// getters of this kind behave the same way.
tviStreamingTriggerTarget* appObjectInterface::getStreamingTriggerTarget(PSSG::PObject* object)
{
    return as<wgaStreamingTriggerTarget>(object);
}

tviTwoWayStreamingZoneList* appObjectInterface::getTwoWayStreamingZoneList(PSSG::PObject* object)
{
    return as<wgaTwoWayStreamingZoneList>(object);
}

PSSG::PObject* appObjectInterface::createDynamicTrigger(PSSG::PDatabase* database, tviDynamicTrigger** trigger)
{
    return createTrigger<wgaDynamicTrigger>(database, "wgaDynamicTrigger", trigger);
}

PSSG::PObject* appObjectInterface::createDynamicTriggerTarget(PSSG::PDatabase* database,
                                                              tviDynamicTriggerTarget** target)
{
    return createTrigger<wgaDynamicTriggerTarget>(database, "wgaDynamicTriggerTarget", target);
}

PSSG::PObject* appObjectInterface::createStaticTrigger(PSSG::PDatabase* database, tviStaticTrigger** trigger)
{
    return createTrigger<wgaStaticTrigger>(database, "wgaStaticTrigger", trigger);
}

PSSG::PObject* appObjectInterface::createStaticTriggerTarget(PSSG::PDatabase* database, tviStaticTriggerTarget** target)
{
    return createTrigger<wgaStaticTriggerTarget>(database, "wgaStaticTriggerTarget", target);
}

tviDynamicTrigger* appObjectInterface::getDynamicTrigger(PSSG::PObject* object)
{
    return as<wgaDynamicTrigger>(object);
}

tviDynamicTriggerTarget* appObjectInterface::getDynamicTriggerTarget(PSSG::PObject* object)
{
    return as<wgaDynamicTriggerTarget>(object);
}

tviStaticTrigger* appObjectInterface::getStaticTrigger(PSSG::PObject* object) { return as<wgaStaticTrigger>(object); }

tviStaticTriggerTarget* appObjectInterface::getStaticTriggerTarget(PSSG::PObject* object)
{
    return as<wgaStaticTriggerTarget>(object);
}

// ---- Detection ---------------------------------------------------------------------------------------------

namespace
{
// The detection of the level that owns database, with the level locked for
// the call.
template <typename Call>
void withDetection(PSSG::PDatabase* database, Call call)
{
    // Works like withStreaming, for the detection of the level: no owner, no locked level or no
    // detection means that the call does not run and nothing is reported.
    const wgaLevel* owner = wgaLevel::s_getLevelFromDatabase(database);
    if (owner == nullptr)
        return;
    // Held until the function returns, so the detection work below is done with the level locked.
    // Whatever runs inside the call should be kept short for that reason.
    wgaLevelLock lock(*owner);
    if (lock.getLevel() != nullptr && lock.getLevel()->getDetection() != nullptr)
        call(*lock.getLevel()->getDetection(), *lock.getLevel());
}
} // namespace

PSSG::PObject* appObjectInterface::createDetectionAgent(PSSG::PDatabase* database, tviDetectionAgent** agent)
{
    // Like the streaming trigger target, the agent is enabled as soon as it is made, and agent is
    // set to null when creation fails.
    wgaDetectionAgent* made =
        createComponent<wgaDetectionAgent>(database, &wgaDetectionAgent::s_element, "detectionAgent");
    if (made != nullptr)
        made->setEnabled(true);
    if (agent != nullptr)
        *agent = made;
    return made;
}

void appObjectInterface::processCompletedDetectionRequests(PSSG::PDatabase* database)
{
    withDetection(database, [](wgaDetectionLevel& detection, wgaLevel&) { detection.processCompletedRequests(); });
}

void appObjectInterface::refreshDetectionAgents(PSSG::PDatabase* database)
{
    withDetection(database, [](wgaDetectionLevel& detection, wgaLevel&) { detection.refreshAgents(); });
}

// The tasks are given the locked level itself, which is why withDetection passes the level along
// with the detection. The result of launchTasks is dropped on purpose, so a caller learns nothing
// about whether tasks were started.
void appObjectInterface::launchDetectionTasks(PSSG::PDatabase* database)
{
    withDetection(database, [](wgaDetectionLevel& detection, wgaLevel& level) { (void)detection.launchTasks(&level); });
}

tviEntity* appObjectInterface::createEntity(PSSG::PDatabase* database, const char* name)
{
    return wacEntityManager::s_createEntity(database, name);
}

// Walks the entity's components in list order and returns the first game component that matches
// gameClass. With several matches the later ones are not reached, and null means no match or a
// null entity.
tviComponent* appObjectInterface::getGameComponentOfClass(tviEntity* entity, const char* gameClass)
{
    if (entity == nullptr)
        return nullptr;
    for (PSSG::PObject* component = entity->getFirstComponentObject(); component != nullptr;
         component = entity->getNextComponentObject(component))
    {
        // The type test has to come first: isOfGameClass exists on wacGameComponent, and the cast
        // is valid only once the component is known to be one.
        if (component->isTypeOf(&wacGameComponent::s_element) &&
            static_cast<wacGameComponent*>(component)->isOfGameClass(gameClass))
            return static_cast<wacGameComponent*>(component);
    }
    return nullptr;
}

uint32_t appObjectInterface::createCutscene(const char* name) { return wacCutscene::s_createNewCutscene(name); }

// A null or empty file name leaves databaseId as the caller set it, and the search's own result is
// dropped. The caller should therefore give databaseId a known value first and compare it
// afterwards.
void appObjectInterface::getCutsceneDatabaseId(uint32_t* databaseId, const char* fileName)
{
    if (fileName != nullptr && fileName[0] != 0)
        (void)wacCutscene::s_findDatabase(fileName, databaseId);
}

// The dynamic_cast gives null for a null entity or one that is not a wacEntity, and then nothing
// happens. Otherwise the entity's root shape is replaced, so pointers to the former shape should
// not be kept.
void appObjectInterface::setShapeToBox(tviEntity* entity)
{
    if (auto* owner = dynamic_cast<wacEntity*>(entity))
        (void)dnoShape::s_replaceEntityRootShape(owner, &dnoBoxShape::s_element, "BoxShape", false);
}

void appObjectInterface::setShapeToPolygon(tviEntity* entity)
{
    if (auto* owner = dynamic_cast<wacEntity*>(entity))
        (void)dnoShape::s_replaceEntityRootShape(owner, &dnoPolygonShape::s_element, "PolygonShape", false);
}

// Both objects must be shapes; a null or an object of another type gives false, the same answer as
// two shapes that do not meet.
bool appObjectInterface::shapesIntersect(PSSG::PObject* shape, PSSG::PObject* other)
{
    const dnoShape* first = as<dnoShape>(shape);
    const dnoShape* second = as<dnoShape>(other);
    return first != nullptr && second != nullptr && dnoShape::s_intersectsBoxShape(first, second);
}

// ---- Resources ---------------------------------------------------------------------------------------------

PSSG::PObject* appResourcesInterface::launchScheduler(PSSG::PDatabase* database, const char* name)
{
    // The scheduler found is also the return value, so the caller can poll it with
    // isSchedulerDone. Null means that none was found under that name and nothing was launched.
    wgaStreamingScheduler* scheduler = wgaStreamingScheduler::s_find(database, name);
    if (scheduler != nullptr)
        scheduler->launch();
    return scheduler;
}

// Finds the scheduler by name and leaves the rest to the overload below. A failed search passes
// null, which that overload ignores.
void appResourcesInterface::launchSchedulerWithLimit(PSSG::PDatabase* database, const char* name)
{
    launchSchedulerWithLimit(wgaStreamingScheduler::s_find(database, name));
}

// Accepts a plain object, such as the one launchScheduler returns, and ignores it unless it is a
// scheduler.
void appResourcesInterface::launchSchedulerWithLimit(PSSG::PObject* scheduler)
{
    if (wgaStreamingScheduler* launched = as<wgaStreamingScheduler>(scheduler))
        launched->launchWithLimit();
}

bool appResourcesInterface::isSchedulerDone(PSSG::PObject* scheduler)
{
    return wgaStreamingScheduler::s_isDone(scheduler);
}

// The streaming manager is found from the entity itself, without a database. When none is found,
// the items are not added.
void appResourcesInterface::addEntityItems(wacEntity* entity)
{
    if (wgaStreamingManager* streaming = wgaStreamingManager::s_getFromObject(entity))
        streaming->addEntityItems(entity);
}

// False can mean two things: no streaming manager was found for the object, or the manager's own
// wait returned false.
bool appResourcesInterface::waitPendingOperations(PSSG::PObject* object)
{
    wgaStreamingManager* streaming = wgaStreamingManager::s_getFromObject(object);
    return streaming != nullptr && streaming->waitPendingOperations();
}

void appResourcesInterface::editorAddToGlobalContext(PSSG::PObject* owner, CommonCore::tvStreamingItem* item)
{
    // Items whose object belongs to no level are not added.
    if (wgaStreamingManager* streaming = wgaStreamingManager::s_getFromObject(owner))
        streaming->editorAddToGlobalContext(item);
}

} // namespace Tarvel
