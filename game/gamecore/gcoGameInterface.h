// gcoGameInterface.h
// The game interface: the table of operations through which the engine
// drives the gameplay library. The library's ginInit returns one object;
// the engine reaches it only through these virtual operations, so this one
// header, compiled on both sides of the library boundary, fixes their order
// (an operation is identified by its position). Add operations at the end
// only, and rebuild both libraries together.
// Also the signatures of the library's exports that the engine looks up by
// name. The per-frame operations receive the frame clock's state record,
// filled on the caller's stack for each call.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvStreamingItem.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PObject;
struct PMatrix4;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class appTarvelInterface;
class tviDetectionAgent;
class tviGameParser;
class wacEntity;
class wgaPooledAnimTreesCountersMap;
class wgaLevel;
class urmResourceContext;

// The gameplay library's cinematics, as far as the engine calls them.
class pciCinematicInterface
{
public:
    // A cutscene file name of one of level's night-and-day sets changed.
    virtual void onNightDayCutsceneChanged(wgaLevel* level) = 0;

protected:
    ~pciCinematicInterface() = default;
};

class gcoGameInterface
{
public:
    // The per-frame phases, named after the game manager's forwarders
    // (gameFrameOperationN reaches frameOperationN). The level, where given,
    // is also the current game context of the call.
    virtual void frameOperation0(const wcoClockState& frame) = 0;
    virtual void frameOperation1(const wcoClockState& frame) = 0;
    virtual void frameOperation2(const wcoClockState& frame) = 0;
    virtual void frameOperation3(wgaLevel* level, const wcoClockState& frame) = 0;
    virtual void frameOperation4(wgaLevel* level, const wcoClockState& frame) = 0;
    // Whether the GUI runs before the frame's object deletions end.
    virtual bool isGuiBeforeDeletions(wgaLevel* level) = 0;
    // Whether the command line named a level to start with.
    virtual void setLevelGiven(bool given) = 0;
    // Loads a level-state file (file name alone, and its extension).
    virtual void loadLevelState(const char* name, const char* extension) = 0;
    // Called by the animation system with its two values around the record.
    virtual void frameOperation8(uint32_t first, const wcoClockState& frame, uint32_t third) = 0;
    virtual void frameOperation9(wgaLevel* level, const wcoClockState& frame) = 0;
    virtual void frameOperation10(const wcoClockState& frame) = 0;
    // Starts the game from a level-state file (file name alone, extension).
    virtual void startWithLevelState(const char* name, const char* extension) = 0;
    virtual void exitScene() = 0;
    // Moves the player in level to target, facing direction (x, y, z).
    virtual void teleport(wgaLevel* level, const float* target, const float* direction) = 0;
    // The configuration-dependent set-up, run at start-up when asked for.
    virtual void setUpConfiguration() = 0;
    // The application configuration's direct-load switch.
    virtual void setDirectLoad(bool directLoad) = 0;
    // Adds the game's global resources to context (locked by the caller).
    virtual void addGlobalResources(urmResourceContext* context) = 0;
    virtual void beforeLanguageChange() = 0;
    virtual void afterLanguageChange() = 0;
    // An engine event; first is always 0.
    virtual void onEngineEvent(int32_t first, const tviEvent& event) = 0;
    // Whether the game session has already announced its start itself.
    virtual bool hasAnnouncedGameSession() = 0;
    virtual void startGameSession() = 0;
    // A new per-level table of the game's objects (a level asks for two
    // when it is made, the engine only keeps them) and its release.
    virtual void* createGameObjectTable() { return nullptr; }
    virtual void destroyGameObjectTable(void*) {}
    // Counts the animation trees the characters of the level database need,
    // per tree description.
    virtual void fillPooledAnimTreesCounters(PSSG::PDatabase*, wgaPooledAnimTreesCountersMap&) {}
    // An entity with a game object was added to a level in the editor.
    virtual void onEditorEntityAdded(wacEntity*) {}
    // The streaming of an entity's game object (the entity's streamable
    // part forwards here). By default a game object names no items, keeps
    // the bounds of its entity's root node and has no custom contexts.
    virtual void collectEntityStreamingItems(void* gameObject, CommonCore::tvStreamingItemList& global,
                                             CommonCore::tvStreamingItemList& zone)
    {
        (void)gameObject;
        (void)global;
        (void)zone;
    }
    virtual void getEntityStreamingBounds(void* gameObject, PSSG::PVector4& minimum, PSSG::PVector4& maximum,
                                          PSSG::PMatrix4& world)
    {
        (void)gameObject;
        (void)minimum;
        (void)maximum;
        (void)world;
    }
    virtual bool hasEntityCustomStreamingContexts(void*) { return false; }
    virtual void collectEntityCustomStreamingContexts(void*, CommonCore::tvVector<CommonCore::tvStreamingItemList>&) {}
    virtual bool entitySkipsAutomaticStreaming(void*) { return false; }
    // The zone-list component of the level's start player (the actor named
    // "StartPlayer" among the start-player actors, else the first), or null.
    virtual PSSG::PObject* getStartPlayerZoneList(wgaLevel*) { return nullptr; }
    // The game's achievements: the names under which the store knows them,
    // each with its identifier, ended by a null name; null when the game has
    // none.
    virtual const CommonCore::tvEnumDesc<int32_t>* getAchievementTable() { return nullptr; }
    // The gameplay library's cinematic interface, or null.
    virtual pciCinematicInterface* getCinematicInterface() { return nullptr; }
    // Main thread, from the level's detection refresh: fills the relation
    // table (32 words; bit j of word i, i > j, relates indices i and j) and
    // sets the description, detectability and perception of every agent
    // whose game object it knows. agents is null when count is 0.
    virtual void updateDetectionAgents(uint32_t* relations, tviDetectionAgent** agents, uint32_t count)
    {
        (void)relations;
        (void)agents;
        (void)count;
    }
    // The level state of a save (context: the gameplay library's request,
    // passed back unchanged; phase 0 before the level's resources): the
    // library writes or reads its data through parser. True on success.
    virtual bool exchangeLevelState(tviGameParser& parser, void* context, int32_t phase)
    {
        (void)parser;
        (void)context;
        (void)phase;
        return false;
    }

protected:
    // The library deletes its own object (ginDestroy); never the engine.
    ~gcoGameInterface() = default;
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
