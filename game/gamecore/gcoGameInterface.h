// gcoGameInterface.h
// The game interface: the table of operations through which the engine
// drives the gameplay library. The library's ginInit returns one object;
// the engine reaches it only through these virtual operations, so this one
// header, compiled on both sides of the library boundary, fixes their order:
// an operation is identified by its slot, its position among the virtual
// operations counted from 0, and every slot is taken. The slots nothing uses
// yet hold placeholders (reservedSlotN, doing nothing); an operation takes
// the place of its placeholder, never a new place. Rebuild both libraries
// together after any change.
// Also the signatures of the library's exports that the engine looks up by
// name. The per-frame operations receive the frame clock's state record,
// filled on the caller's stack for each call.
#pragma once

#include "common/commoncore/apiObjectHandle.h"
#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvStreamingItem.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"

#include <cstdint>

namespace CommonCore
{
class tvResourceHandler;
}

namespace PSSG
{
class PDatabase;
class PNode;
class PObject;
struct PMatrix4;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class appTarvelInterface;
class tviDetectionAgent;
class tviGameParser;
class tviComponent;
class tviCutscene;
class tviEntity;
class wacEntity;
class wgaPooledAnimTreesCountersMap;
class wgaLevel;
class urmResourceContext;

// An animation event as the game interface receives it: a mark of an
// animation tree that fired in the update interval (from, to). Built by the
// engine's network instances; the layout crosses the library boundary.
struct gcoAnimationEvent
{
    int32_t m_type = 1; // always 1: an animation mark
    int32_t m_kind = 0; // the mark's kind byte
    uint64_t m_reserved = 0;
    int32_t m_dataNumber = 0; // the low 32 bits of m_data
    void* m_data = nullptr;   // the mark's data (not owned)
    float m_time = 0.0f;
    float m_from = 0.0f;
    float m_to = 0.0f;
    const char* m_text = ""; // always empty
};

// The gameplay library's cinematics, as far as the engine calls them. As
// the game interface, an operation is its slot: the slots nothing uses yet
// hold placeholders.
class pciCinematicInterface
{
public:
    // slot 0: a cutscene file name of one of level's night-and-day sets
    // changed.
    virtual void onNightDayCutsceneChanged(wgaLevel* level) = 0;
    virtual void reservedSlot1() {}
    virtual void reservedSlot2() {}
    virtual void reservedSlot3() {}
    virtual void reservedSlot4() {}
    virtual void reservedSlot5() {}
    virtual void reservedSlot6() {}
    virtual void reservedSlot7() {}
    virtual void reservedSlot8() {}
    virtual void reservedSlot9() {}
    virtual void reservedSlot10() {}
    virtual void reservedSlot11() {}
    virtual void reservedSlot12() {}
    virtual void reservedSlot13() {}
    virtual void reservedSlot14() {}
    virtual void reservedSlot15() {}
    virtual void reservedSlot16() {}
    virtual void reservedSlot17() {}
    virtual void reservedSlot18() {}
    virtual void reservedSlot19() {}
    virtual void reservedSlot20() {}
    virtual void reservedSlot21() {}
    virtual void reservedSlot22() {}
    virtual void reservedSlot23() {}
    virtual void reservedSlot24() {}
    virtual void reservedSlot25() {}
    virtual void reservedSlot26() {}
    virtual void reservedSlot27() {}
    virtual void reservedSlot28() {}
    virtual void reservedSlot29() {}
    virtual void reservedSlot30() {}
    virtual void reservedSlot31() {}
    virtual void reservedSlot32() {}
    virtual void reservedSlot33() {}
    virtual void reservedSlot34() {}
    virtual void reservedSlot35() {}
    virtual void reservedSlot36() {}
    virtual void reservedSlot37() {}
    virtual void reservedSlot38() {}
    virtual void reservedSlot39() {}
    virtual void reservedSlot40() {}
    virtual void reservedSlot41() {}
    virtual void reservedSlot42() {}
    virtual void reservedSlot43() {}
    virtual void reservedSlot44() {}
    virtual void reservedSlot45() {}
    virtual void reservedSlot46() {}
    virtual void reservedSlot47() {}
    virtual void reservedSlot48() {}
    virtual void reservedSlot49() {}
    virtual void reservedSlot50() {}
    virtual void reservedSlot51() {}
    virtual void reservedSlot52() {}
    virtual void reservedSlot53() {}
    virtual void reservedSlot54() {}
    virtual void reservedSlot55() {}
    virtual void reservedSlot56() {}
    virtual void reservedSlot57() {}
    virtual void reservedSlot58() {}
    virtual void reservedSlot59() {}
    virtual void reservedSlot60() {}
    virtual void reservedSlot61() {}
    virtual void reservedSlot62() {}
    virtual void reservedSlot63() {}
    virtual void reservedSlot64() {}
    virtual void reservedSlot65() {}
    virtual void reservedSlot66() {}
    virtual void reservedSlot67() {}
    virtual void reservedSlot68() {}
    virtual void reservedSlot69() {}
    virtual void reservedSlot70() {}
    virtual void reservedSlot71() {}
    virtual void reservedSlot72() {}
    virtual void reservedSlot73() {}
    virtual void reservedSlot74() {}
    virtual void reservedSlot75() {}
    virtual void reservedSlot76() {}
    virtual void reservedSlot77() {}
    virtual void reservedSlot78() {}
    virtual void reservedSlot79() {}
    virtual void reservedSlot80() {}
    virtual void reservedSlot81() {}
    virtual void reservedSlot82() {}
    virtual void reservedSlot83() {}
    virtual void reservedSlot84() {}
    virtual void reservedSlot85() {}
    virtual void reservedSlot86() {}
    // slot 87: the database of engineCutscene was loaded; gameCutscene is
    // the game cutscene it carries.
    virtual void onCutsceneLoaded(void* gameCutscene, tviCutscene* engineCutscene)
    {
        (void)gameCutscene;
        (void)engineCutscene;
    }
    virtual void reservedSlot88() {}
    // slot 89: a new game cutscene for engineCutscene; null when none can be
    // made.
    virtual void* createCutscene(tviCutscene* engineCutscene)
    {
        (void)engineCutscene;
        return nullptr;
    }

protected:
    ~pciCinematicInterface() = default;
};

class gcoGameInterface
{
public:
    // slot 0: the gameplay phase. The per-frame phases are named after the
    // game manager's forwarders (gameFrameOperationN reaches
    // frameOperationN); the level, where given, is also the current game
    // context of the call.
    virtual void frameOperation0(const wcoClockState& frame) = 0;
    // slot 1: the late gameplay phase.
    virtual void frameOperation1(const wcoClockState& frame) = 0;
    // slot 2: the frame begin.
    virtual void frameOperation2(const wcoClockState& frame) = 0;
    // slot 3: the controllers phase.
    virtual void frameOperation3(wgaLevel* level, const wcoClockState& frame) = 0;
    // slot 4: the camera phase.
    virtual void frameOperation4(wgaLevel* level, const wcoClockState& frame) = 0;
    // slot 5: the gameplay's current time of day, in hours (0 to 24). A game
    // without a day-and-night cycle of its own answers noon.
    virtual float getCurrentTimeOfDay() { return 12.0f; }
    // slot 6: the times (hours) of the day-and-night cycle's keys: fills at
    // most maxCount of times and returns how many it filled (0 without a
    // cycle or without room).
    virtual uint32_t getTimeOfDayKeyTimes(float* times, uint32_t maxCount)
    {
        (void)times;
        (void)maxCount;
        return 0;
    }
    virtual void reservedSlot7() {}
    // slot 8: called by the animation system with its two values around
    // the record.
    virtual void frameOperation8(uint32_t first, const wcoClockState& frame, uint32_t third) = 0;
    // slot 9: the pre-render phase.
    virtual void frameOperation9(wgaLevel* level, const wcoClockState& frame) = 0;
    // slot 10: the per-object update phase.
    virtual void frameOperation10(const wcoClockState& frame) = 0;
    virtual void reservedSlot11() {}
    virtual void reservedSlot12() {}
    virtual void reservedSlot13() {}
    // slot 14: the gameplay library's cinematic interface, or null.
    virtual pciCinematicInterface* getCinematicInterface() { return nullptr; }
    virtual void reservedSlot15() {}
    // slot 16: whether the command line named a level to start with.
    virtual void setLevelGiven(bool given) = 0;
    virtual void reservedSlot17() {}
    virtual void reservedSlot18() {}
    virtual void reservedSlot19() {}
    // slot 20: adds the game's global resources to context (locked by the
    // caller).
    virtual void addGlobalResources(urmResourceContext* context) = 0;
    virtual void reservedSlot21() {}
    virtual void reservedSlot22() {}
    virtual void reservedSlot23() {}
    virtual void reservedSlot24() {}
    // slot 25: an animation event of gameObject's animation tree (from the
    // animation frame tasks, any thread). Nothing without a game object.
    virtual void onAnimationEvent(void* gameObject, const gcoAnimationEvent& event)
    {
        (void)gameObject;
        (void)event;
    }
    // slot 26: the level state of a save (context: the gameplay library's
    // request, passed back unchanged; phase 0 before the level's resources):
    // the library writes or reads its data through parser. True on success.
    virtual bool exchangeLevelState(tviGameParser& parser, void* context, int32_t phase)
    {
        (void)parser;
        (void)context;
        (void)phase;
        return false;
    }
    // slot 27: a new game cutscene of the named class; null when the class
    // is unknown.
    virtual void* createGameCutscene(const char* className)
    {
        (void)className;
        return nullptr;
    }
    // slot 28: a new game object made by a prefab is announced (its answer
    // is not used).
    virtual bool onGameObjectCreated(void* gameObject)
    {
        (void)gameObject;
        return false;
    }
    // slot 29: the class name of a game object (saved as its entity's
    // "GAMEACTOR" type); null for a null object.
    virtual const char* getGameObjectTypeName(void* gameObject)
    {
        (void)gameObject;
        return nullptr;
    }
    // slot 30: the reflected type id of a game object (0 when unknown).
    virtual uint32_t getGameObjectReflectedTypeId(void* gameObject)
    {
        (void)gameObject;
        return 0;
    }
    virtual void reservedSlot31() {}
    virtual void reservedSlot32() {}
    virtual void reservedSlot33() {}
    virtual void reservedSlot34() {}
    virtual void reservedSlot35() {}
    virtual void reservedSlot36() {}
    virtual void reservedSlot37() {}
    virtual void reservedSlot38() {}
    // slot 39: a new per-level table of the game's objects (a level asks
    // for two when it is made, the engine only keeps them).
    virtual void* createGameObjectTable() { return nullptr; }
    // slot 40: gives back a table of slot 39.
    virtual void destroyGameObjectTable(void*) {}
    virtual void reservedSlot41() {}
    // slot 42: activates (true) or deactivates a game actor or game
    // component; nothing for other objects.
    virtual void setGameObjectActive(void* gameObject, bool active)
    {
        (void)gameObject;
        (void)active;
    }
    // slot 43: whether the object is a game actor.
    virtual bool isGameActor(void* gameObject)
    {
        (void)gameObject;
        return false;
    }
    // slot 44: whether the object is a game component.
    virtual bool isGameComponent(void* gameObject)
    {
        (void)gameObject;
        return false;
    }
    virtual void reservedSlot45() {}
    virtual void reservedSlot46() {}
    virtual void reservedSlot47() {}
    virtual void reservedSlot48() {}
    virtual void reservedSlot49() {}
    // slot 50: a new game object of the named class for entity, which binds
    // itself to the entity; null when the class is unknown.
    virtual void* createGameObject(const char* className, tviEntity* entity)
    {
        (void)className;
        (void)entity;
        return nullptr;
    }
    // slot 51: a clone of gameObject for the cloned entity; null when it
    // cannot be made.
    virtual void* cloneGameObject(void* gameObject, tviEntity* clone)
    {
        (void)gameObject;
        (void)clone;
        return nullptr;
    }
    virtual void reservedSlot52() {}
    virtual void reservedSlot53() {}
    // slot 54: reads (parser in read mode) or writes the game object's data.
    // False when the data cannot be read or written.
    virtual bool serializeGameObject(void* gameObject, tviGameParser& parser)
    {
        (void)gameObject;
        (void)parser;
        return false;
    }
    // slot 55: destroys the game object (destructor, then free).
    virtual void destroyGameObject(void* gameObject) { (void)gameObject; }
    // slot 56: its entity releases it (deleteNode: the root node goes too).
    virtual void releaseGameObject(void* gameObject, bool deleteNode)
    {
        (void)gameObject;
        (void)deleteNode;
    }
    // slot 57: the game object was loaded or cloned with its entity.
    virtual void onGameObjectLoaded(void* gameObject) { (void)gameObject; }
    // slot 58: the game object's entity was linked.
    virtual void onGameObjectLinked(void* gameObject) { (void)gameObject; }
    // slot 59: the game object's entity changed its root node (previous may
    // be null).
    virtual void onGameObjectRootNodeChanged(void* gameObject, PSSG::PNode* previous)
    {
        (void)gameObject;
        (void)previous;
    }
    // slot 60: the game object's entity is about to be deleted.
    virtual void onEntityDeleted(void* gameObject) { (void)gameObject; }
    virtual void reservedSlot61() {}
    // slot 62: the game object names its resources to handler.
    virtual void registerGameObjectResources(void* gameObject, CommonCore::tvResourceHandler& handler)
    {
        (void)gameObject;
        (void)handler;
    }
    // slot 63: the game object binds its loaded resources; false when it
    // cannot.
    virtual bool initializeGameObjectResources(void* gameObject)
    {
        (void)gameObject;
        return true;
    }
    // slot 64: the game object prepares its level-streaming items.
    virtual void initializeGameObjectStreamingItems(void* gameObject) { (void)gameObject; }
    // slots 65 to 69: the streaming of an entity's game object (the
    // entity's streamable part forwards here). By default a game object
    // names no items, keeps the bounds of its entity's root node and has no
    // custom contexts.
    virtual void collectEntityStreamingItems(void* gameObject, CommonCore::tvStreamingItemList& global,
                                             CommonCore::tvStreamingItemList& zone)
    {
        (void)gameObject;
        (void)global;
        (void)zone;
    }
    // slot 66
    virtual void getEntityStreamingBounds(void* gameObject, PSSG::PVector4& minimum, PSSG::PVector4& maximum,
                                          PSSG::PMatrix4& world)
    {
        (void)gameObject;
        (void)minimum;
        (void)maximum;
        (void)world;
    }
    // slot 67
    virtual bool hasEntityCustomStreamingContexts(void*) { return false; }
    // slot 68
    virtual void collectEntityCustomStreamingContexts(void*, CommonCore::tvVector<CommonCore::tvStreamingItemList>&) {}
    // slot 69
    virtual bool entitySkipsAutomaticStreaming(void*) { return false; }
    // slot 70: the name of a game actor; null for other objects.
    virtual const char* getGameActorName(void* gameObject)
    {
        (void)gameObject;
        return nullptr;
    }
    // slot 71: the engine entity of a game actor into handle (its
    // tviEntity handle); null for other objects.
    virtual void getGameActorEngineObject(void*& handle, void* gameObject)
    {
        (void)gameObject;
        handle = nullptr;
    }
    virtual void reservedSlot72() {}
    virtual void reservedSlot73() {}
    virtual void reservedSlot74() {}
    virtual void reservedSlot75() {}
    virtual void reservedSlot76() {}
    virtual void reservedSlot77() {}
    virtual void reservedSlot78() {}
    virtual void reservedSlot79() {}
    // slot 80: a new game component of the named class carried by
    // component; null when the class is unknown.
    virtual void* createGameComponent(const char* className, tviComponent* component)
    {
        (void)className;
        (void)component;
        return nullptr;
    }
    // slot 81: a clone of gameComponent for the cloned engine component.
    virtual void* cloneGameComponent(void* gameComponent, tviComponent* clone)
    {
        (void)gameComponent;
        (void)clone;
        return nullptr;
    }
    // slot 82: the class name of a game component (saved as
    // "GAMECOMPONENTDLL" type); null for a null object.
    virtual const char* getGameComponentTypeName(void* gameComponent)
    {
        (void)gameComponent;
        return nullptr;
    }
    // slot 83: whether the game component is of gameClass.
    virtual bool isGameComponentOfClass(void* gameComponent, const char* gameClass)
    {
        (void)gameComponent;
        (void)gameClass;
        return false;
    }
    // slot 84: the name of a game component; null for other objects.
    virtual const char* getGameComponentName(void* gameObject)
    {
        (void)gameObject;
        return nullptr;
    }
    // slot 85: the engine component of a game component into handle; null
    // for other objects.
    virtual void getGameComponentEngineObject(void*& handle, void* gameObject)
    {
        (void)gameObject;
        handle = nullptr;
    }
    // slot 86: the game component's engine component joined entity
    // (previous: the one it left; either may be null).
    virtual void onGameComponentEntityChanged(void* gameComponent, tviEntity* entity, tviEntity* previous)
    {
        (void)gameComponent;
        (void)entity;
        (void)previous;
    }
    // slot 87: the entity of the game component changed its root node.
    virtual void onGameComponentRootNodeChanged(void* gameComponent, PSSG::PNode* previous)
    {
        (void)gameComponent;
        (void)previous;
    }
    // slot 88: reads or writes the game component's data. False when the
    // data cannot be read or written.
    virtual bool serializeGameComponent(void* gameComponent, tviGameParser& parser)
    {
        (void)gameComponent;
        (void)parser;
        return false;
    }
    // slot 89: its engine component releases it.
    virtual void releaseGameComponent(void* gameComponent, bool flag)
    {
        (void)gameComponent;
        (void)flag;
    }
    // slot 90: destroys the game component.
    virtual void destroyGameComponent(void* gameComponent) { (void)gameComponent; }
    // slot 91: the game component names its resources to handler.
    virtual void registerGameComponentResources(void* gameComponent, CommonCore::tvResourceHandler& handler)
    {
        (void)gameComponent;
        (void)handler;
    }
    // slot 92: the game component binds its loaded resources; false when
    // it cannot.
    virtual bool initializeGameComponentResources(void* gameComponent)
    {
        (void)gameComponent;
        return true;
    }
    virtual void reservedSlot93() {}
    // slot 94: an entity with a game object was added to a level in the
    // editor.
    virtual void onEditorEntityAdded(wacEntity*) {}
    // slot 95: draws the selection of the game object placed by matrix in
    // drawContext (null: no particular view).
    virtual void drawGameObjectSelection(void* gameObject, const PSSG::PMatrix4& matrix, void* drawContext)
    {
        (void)gameObject;
        (void)matrix;
        (void)drawContext;
    }
    // slot 96: draws the selection of a game component placed by matrix.
    virtual void drawGameComponentSelection(void* gameComponent, const PSSG::PMatrix4& matrix, void* drawContext)
    {
        (void)gameComponent;
        (void)matrix;
        (void)drawContext;
    }
    // slot 97: the global matrix of the game object's root node changed.
    virtual void onGameObjectGlobalMatrixChanged(void* gameObject, const PSSG::PMatrix4& matrix)
    {
        (void)gameObject;
        (void)matrix;
    }
    virtual void reservedSlot98() {}
    virtual void reservedSlot99() {}
    virtual void reservedSlot100() {}
    virtual void reservedSlot101() {}
    virtual void reservedSlot102() {}
    // slot 103: an engine event; first is always 0.
    virtual void onEngineEvent(int32_t first, const tviEvent& event) = 0;
    // slot 104: counts the animation trees the characters of the level
    // database need, per tree description.
    virtual void fillPooledAnimTreesCounters(PSSG::PDatabase*, wgaPooledAnimTreesCountersMap&) {}
    // slot 105: fills the game object's box (type 1: always; type 0: for
    // selection drawing in drawContext, which the object may decline by
    // leaving a zero box).
    virtual void fillGameObjectBoundingBox(void* gameObject, PSSG::PVector4& minimum, PSSG::PVector4& maximum,
                                           int32_t type, void* drawContext)
    {
        (void)gameObject;
        (void)minimum;
        (void)maximum;
        (void)type;
        (void)drawContext;
    }
    virtual void reservedSlot106() {}
    virtual void reservedSlot107() {}
    // slot 108: the yes/no question an entity puts to its game object.
    virtual bool askGameObject(void* gameObject)
    {
        (void)gameObject;
        return false;
    }
    virtual void reservedSlot109() {}
    virtual void reservedSlot110() {}
    virtual void reservedSlot111() {}
    virtual void reservedSlot112() {}
    virtual void reservedSlot113() {}
    // slot 114: the name of a value of an enumeration the gameplay library
    // defines, or null when it has none.
    virtual const char* getEnumerationValueName(int32_t value)
    {
        (void)value;
        return nullptr;
    }
    virtual void reservedSlot115() {}
    virtual void reservedSlot116() {}
    virtual void reservedSlot117() {}
    virtual void reservedSlot118() {}
    virtual void reservedSlot119() {}
    // slot 120: the configuration-dependent set-up, run at start-up when
    // asked for.
    virtual void setUpConfiguration() = 0;
    // slot 121: whether the game session has already announced its start
    // itself.
    virtual bool hasAnnouncedGameSession() = 0;
    // slot 122
    virtual void startGameSession() = 0;
    // slot 123
    virtual void exitScene() = 0;
    // slot 124: loads a level-state file (file name alone, and its
    // extension).
    virtual void loadLevelState(const char* name, const char* extension) = 0;
    // slot 125: starts the game from a level-state file (file name alone,
    // extension).
    virtual void startWithLevelState(const char* name, const char* extension) = 0;
    // slot 126: the application configuration's direct-load switch.
    virtual void setDirectLoad(bool directLoad) = 0;
    virtual void reservedSlot127() {}
    virtual void reservedSlot128() {}
    // slot 129: the zone-list component of the level's start player (the
    // actor named "StartPlayer" among the start-player actors, else the
    // first), or null.
    virtual PSSG::PObject* getStartPlayerZoneList(wgaLevel*) { return nullptr; }
    // slot 130: moves the player in level to target, facing direction
    // (x, y, z).
    virtual void teleport(wgaLevel* level, const float* target, const float* direction) = 0;
    virtual void reservedSlot131() {}
    virtual void reservedSlot132() {}
    // slot 133: whether the GUI runs before the frame's object deletions
    // end.
    virtual bool isGuiBeforeDeletions(wgaLevel* level) = 0;
    virtual void reservedSlot134() {}
    virtual void reservedSlot135() {}
    virtual void reservedSlot136() {}
    virtual void reservedSlot137() {}
    virtual void reservedSlot138() {}
    virtual void reservedSlot139() {}
    virtual void reservedSlot140() {}
    virtual void reservedSlot141() {}
    virtual void reservedSlot142() {}
    virtual void reservedSlot143() {}
    virtual void reservedSlot144() {}
    virtual void reservedSlot145() {}
    virtual void reservedSlot146() {}
    virtual void reservedSlot147() {}
    virtual void reservedSlot148() {}
    virtual void reservedSlot149() {}
    virtual void reservedSlot150() {}
    // The objects of level whose look-at runs this frame (appended to
    // objects). Called on the thread that builds the frame's animation.
    virtual void getLookAtObjects(wgaLevel* level, CommonCore::tvVector<apiObjectHandle>& objects)
    {
        (void)level, (void)objects;
    }
    // Computes the look-at of object; called from worker threads.
    virtual void computeLookAt(wgaLevel* level, const wcoClockState& frame, const apiObjectHandle& object)
    {
        (void)level, (void)frame, (void)object;
    }
    // Whether the GUI task of the frame waits for level's look-at tasks.
    virtual bool isGuiWaitingForLookAt(wgaLevel* level)
    {
        (void)level;
        return false;
    }
    virtual void reservedSlot154() {}
    virtual void reservedSlot155() {}
    virtual void reservedSlot156() {}
    virtual void reservedSlot157() {}
    virtual void reservedSlot158() {}
    virtual void reservedSlot159() {}
    virtual void reservedSlot160() {}
    virtual void reservedSlot161() {}
    virtual void reservedSlot162() {}
    // slot 163: main thread, from the level's detection refresh: fills the
    // relation table (32 words; bit j of word i, i > j, relates indices i
    // and j) and sets the description, detectability and perception of
    // every agent whose game object it knows. agents is null when count is
    // 0.
    virtual void updateDetectionAgents(uint32_t* relations, tviDetectionAgent** agents, uint32_t count)
    {
        (void)relations;
        (void)agents;
        (void)count;
    }
    // slot 164: the game's achievements: the names under which the store
    // knows them, each with its identifier, ended by a null name; null when
    // the game has none.
    virtual const CommonCore::tvEnumDesc<int32_t>* getAchievementTable() { return nullptr; }
    virtual void reservedSlot165() {}
    // slot 166
    virtual void beforeLanguageChange() = 0;
    // slot 167
    virtual void afterLanguageChange() = 0;

protected:
    // slot 168. The library deletes its own object (ginDestroy); never the
    // engine.
    virtual ~gcoGameInterface() = default;
};

// The gameplay library's exports, looked up by these names.
// ginInit(engine service interface, address of the game-data pointer) gives
// the game interface, or null when the game cannot start.
using gcoGinInitFunction = gcoGameInterface* (*)(appTarvelInterface* engine, void** gameData);
using gcoGinCloseFunction = void (*)();
using gcoGinDestroyFunction = void (*)();
constexpr const char* GCO_GIN_INIT = "ginInit";
constexpr const char* GCO_GIN_CLOSE = "ginClose";
constexpr const char* GCO_GIN_DESTROY = "ginDestroy";

} // namespace Tarvel
