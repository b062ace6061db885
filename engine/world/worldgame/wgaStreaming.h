// wgaStreaming.h
// A level's streaming manager. It groups the streaming items of the level's
// objects into streaming contexts that load and unload as a whole: the
// global context ("globalContext", loaded as long as the level), one
// context per streaming zone (owned by the zone) and custom contexts that
// objects outside every zone name and the gameplay library switches on by
// name. The level makes it with its other per-level managers, lets it
// collect the items and load the initial zones while the level loads,
// updates it once a frame while the level is current (the scheduler:
// trigger targets and launched schedulers decide which zones are wanted)
// and unloads everything when the level goes. Nothing measures distances:
// zones are requested by tag. Streaming reports no errors: a name or tag
// that finds nothing does nothing.
// The per-frame update, the custom contexts, the refresh and the editor
// entry points run on the main thread with the level locked; the initial
// steps on the level's loading thread while it holds the level.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvInitialStreamingZones.h"
#include "common/commoncore/tvStreamingItem.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaStreamingZoneList.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PObject;
} // namespace PSSG

namespace Tarvel
{
class urmStreamingContext;
class wacEntity;
class wgaLevel;
class wgaStreamableObject;
class wgaStreamingZone;
class wgaTwoWayStreamingTrigger;

// The streaming contexts of a level in a fixed order: the global context,
// the custom contexts in creation order, then the contexts of the level's
// zones in database order.
class TV_EXPORT wgaStreamingContextList
{
public:
    virtual ~wgaStreamingContextList() = default;
    virtual uint32_t count() const = 0;
    // index below count().
    virtual urmStreamingContext* getContext(uint32_t index) const = 0;

    // The list of the level that owns object's database, or null.
    static wgaStreamingContextList* s_getFromObject(const PSSG::PObject* object);
};

class TV_EXPORT wgaStreamingManager : public wgaEngineEventListener, public wgaStreamingContextList
{
public:
    // The seconds all contexts of one update share for binding.
    static constexpr double c_updateBudget = 0.001;
    // How long an editor entry point lets a worker run tasks between two
    // updates.
    static constexpr uint32_t c_editorWaitMs = 10;
    static constexpr const char* c_globalContextName = "globalContext";

    // Creates the global context.
    explicit wgaStreamingManager(wgaLevel* level);
    // Destroys the global and the custom contexts.
    ~wgaStreamingManager() override;
    wgaStreamingManager(const wgaStreamingManager&) = delete;
    wgaStreamingManager& operator=(const wgaStreamingManager&) = delete;

    // Level event 6 of its own level enables the streaming triggers.
    void onEngineEvent(const tviEvent& event) override;

    // ---- Context list ---------------------------------------------------------------
    // 1 + the custom contexts + the zones (those only with a database).
    uint32_t count() const override;
    urmStreamingContext* getContext(uint32_t index) const override;
    urmStreamingContext* getGlobalContext() const { return m_globalContext; }

    // ---- Initialisation and the initial loading (in this order) ---------------------
    // Enables streaming, names every zone's context after its zone, collects
    // the items, fills the used set from zones and starts the first load of
    // its zones and of the global context.
    void initialize(const CommonCore::tvInitialStreamingZones& zones);
    // The tags when there are any (blocking), else the zones of the named
    // entity's zone-list component, else those of the start player's.
    void setInitialZones(const CommonCore::tvInitialStreamingZones& zones);
    void continueInitialLoad();
    void waitInitialLoad();
    // Binds what the first loads brought, on a worker task that locks the
    // level itself: the caller's level lock is given back meanwhile.
    void notifyStreamingResources();

    // ---- Items ------------------------------------------------------------------------
    // Every zone registers its manual objects' items, then every streamable
    // object of the level goes to addStreamableItems (those that skip the
    // automatic assignment only when force is set).
    void collectItems(bool force);
    // The object's global items to the global context; its zone items, unless
    // a zone lists it as manual object, to every zone whose shape meets its
    // bounds, else to its custom contexts, else to the global context.
    void addStreamableItems(PSSG::PObject* object, wgaStreamableObject* streamable);
    // The same for an entity made while the level runs.
    void addEntityItems(wacEntity* entity);

    // ---- Custom contexts (by name; an unknown name does nothing) -------------------------
    // Wanted from the next update on; value is kept for the context's next
    // first load (a high-priority load when not 0); forceLoad loads it now.
    void activateCustomContext(const char* name, bool forceLoad, uint8_t value);
    void deactivateCustomContext(const char* name, bool unloadNow);
    void removeCustomContextItem(const char* name, CommonCore::tvStreamingItem* item);
    urmStreamingContext* findCustomContext(const char* name) const;
    uint32_t getActiveCustomContextCount() const { return m_activeCustomContexts.size(); }

    // ---- The whole level ---------------------------------------------------------------------
    // Every context to a settled state, waiting.
    void flush();
    // Unloads every context at once; whether any reported itself unloaded.
    bool unloadAll();
    // Waits for the operation each context has in flight; false.
    bool waitPendingOperations();
    // The files of the used zones' contexts, then of the global context.
    void appendResourceFileNames(CommonCore::tvVector<CommonCore::tvFileName>& names) const;
    // The next update rebuilds every context (the gameplay library asks).
    void requestRefresh() { m_refreshRequested[1] = 1; }

    // ---- Forgetting objects the level removes ----------------------------------------------------
    void unregisterObject(PSSG::PObject* object);
    // The manager of the level that owns object's database, or null.
    static wgaStreamingManager* s_getFromObject(const PSSG::PObject* object);
    // An object that goes (its destructor calls this while it is whole):
    // its level's streaming forgets it.
    static void s_forgetObject(PSSG::PObject* object);
    // Out of the used set, every zone list and every trigger target; the next
    // update rebuilds every context.
    void unregisterZone(wgaStreamingZone* zone);
    void unregisterTwoWayTrigger(wgaTwoWayStreamingTrigger* trigger);

    // ---- Editor entry points (main thread) ---------------------------------------------------------
    void editorAddGlobalItemsToGlobalContext(wgaStreamableObject* streamable);
    void editorAddZoneItemsToGlobalContext(wgaStreamableObject* streamable, bool wait);
    void editorAddToGlobalContext(CommonCore::tvStreamingItem* item);
    // Builds and loads new contexts for everything, then unloads the old ones.
    void editorRefreshStreamingContexts();

    // ---- Scheduler (once a frame for the current level) ------------------------------------------------
    // Decides the wanted zones (unless busy), lets every context take one step
    // within the shared budget; true while a blocking zone or the global
    // context is not loaded yet (busy).
    bool update();
    // Fills an empty set with the zones the level wants now.
    void computeTarget(wgaStreamingZoneSet& target);
    bool isEnabled() const { return m_enabled != 0; }
    // Switching off sets every zone's manual-load flag.
    void setEnabled(bool enabled);
    bool isBusy() const { return m_busy != 0; }
    bool isAllCustomActive() const { return m_allCustomActive != 0; }
    // Every wanted context of the list is loaded.
    bool areAllZonesLoaded() const;
    const wgaStreamingZoneSet& getUsedSet() const { return m_usedSet; }
    wgaLevel* getLevel() const { return m_level; }

    // The debug text at (x, y): whether streaming is on, the used set, a
    // column per trigger target and the active custom contexts (main
    // thread; nothing elsewhere).
    void drawDebugText(int32_t x, int32_t y) const;

private:
    // The level's database, or null.
    PSSG::PDatabase* getDatabase() const;
    // The context list's contexts, in its order.
    void collectContexts(CommonCore::tvVector<urmStreamingContext*>& list) const;
    // The first loads' steps on the used zones' and the global context.
    template <typename Step>
    void forInitialContexts(Step step);
    // The custom context of that name, made and appended when missing.
    urmStreamingContext* getOrCreateCustomContext(const char* name);
    // update() until it is no longer busy; a worker runs tasks meanwhile.
    // False, reported, when a context that must load is not wanted: nothing
    // changes the wanted flags while busy, so it would never load.
    bool updateUntilSettled();
    // The name of the global context or of a blocking zone of the used set
    // that is not wanted, or null.
    const char* findStuckBlocker() const;
    // The global context and every blocking zone of the used set are loaded.
    bool isReady() const;

    wgaLevel* m_level;
    urmStreamingContext* m_globalContext;
    wgaStreamingZoneSet m_usedSet;
    CommonCore::tvVector<urmStreamingContext*> m_customContexts;
    CommonCore::tvVector<urmStreamingContext*> m_activeCustomContexts;
    uint8_t m_allCustomActive = 0;
    uint8_t m_enabled = 0;
    uint8_t m_busy = 0;
    // [0] a zone was unregistered, [1] the gameplay library asked.
    uint8_t m_refreshRequested[2] = {0, 0};
};

// Registers the element types of the streaming objects (zones, zone lists,
// triggers, schedulers) with their loading; part of the engine's
// element-type list. False when the serialization table is full.
TV_EXPORT bool wgaRegisterStreamingElementTypes();

} // namespace Tarvel
