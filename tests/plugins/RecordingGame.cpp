// RecordingGame.cpp
// A stand-in gameplay library that records every call of the engine. Built
// twice: as a library with the three entries, and (RECORDING_GAME_WITHOUT_INIT)
// as a library that exports no ginInit. It links nothing of the engine: it
// only sees the engine through the tables it is handed.
#include "plugins/RecordingGame.h"
#include "common/utility/uan/tviComponent.h"
#include "common/utility/uan/tviEntity.h"
#include "engine/world/worldgame/wgaGameParser.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdio>
#include <cstring>

// C linkage keeps the entry names unmangled, so they can be looked up by plain name, and default
// visibility exports them even when the library is built with hidden symbols.
#define RECORDING_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// The one record of this library, shared by the game object below and the exported entries. Tests
// read the counts from it and also set the answers in it, such as m_resourcesReady or m_box.
RecordingGameLog s_log;

// Holds no state of its own: each recorded call goes to s_log, and the answers that tests can
// choose come from there too. Frame operations go through record(), object and component
// operations through recordObjectCall() with their slot number.
class RecordingGame final : public Tarvel::gcoGameInterface
{
public:
    // An operation without a level passes null, and this overwrites the level kept from an earlier
    // call.
    void frameOperation0(const Tarvel::wcoClockState& frame) override { record(0, nullptr, frame); }
    void frameOperation1(const Tarvel::wcoClockState& frame) override { record(1, nullptr, frame); }
    void frameOperation2(const Tarvel::wcoClockState& frame) override { record(2, nullptr, frame); }
    void frameOperation3(Tarvel::wgaLevel* level, const Tarvel::wcoClockState& frame) override
    {
        record(3, level, frame);
    }
    void frameOperation4(Tarvel::wgaLevel* level, const Tarvel::wcoClockState& frame) override
    {
        record(4, level, frame);
    }
    bool isGuiBeforeDeletions(Tarvel::wgaLevel*) override { return false; }
    void setLevelGiven(bool) override {}
    void loadLevelState(const char*, const char*) override {}
    void frameOperation8(uint32_t, const Tarvel::wcoClockState& frame, uint32_t) override { record(8, nullptr, frame); }
    void frameOperation9(Tarvel::wgaLevel* level, const Tarvel::wcoClockState& frame) override
    {
        record(9, level, frame);
    }
    void frameOperation10(const Tarvel::wcoClockState& frame) override { record(10, nullptr, frame); }
    void startWithLevelState(const char*, const char*) override {}
    void exitScene() override {}
    void teleport(Tarvel::wgaLevel*, const float*, const float*) override {}
    void setUpConfiguration() override {}
    void setDirectLoad(bool) override {}
    void addGlobalResources(Tarvel::urmResourceContext*) override {}
    void beforeLanguageChange() override {}
    void afterLanguageChange() override {}
    void onEngineEvent(int32_t first, const Tarvel::tviEvent& event) override
    {
        ++s_log.m_events;
        s_log.m_lastEventFirst = first;
        s_log.m_lastEventCategory = event.category;
        s_log.m_lastEventId = event.id;
    }
    void onAnimationEvent(void* gameObject, const Tarvel::gcoAnimationEvent& event) override
    {
        ++s_log.m_animationEvents;
        // The initialiser is positional, so its order must match the fields of
        // RecordingGameLog::AnimationEvent. The data and text are kept as pointers only, so they
        // are readable just as long as the sender keeps them alive.
        s_log.m_lastAnimationEvent = {gameObject,   event.m_type, event.m_kind, event.m_reserved, event.m_dataNumber,
                                      event.m_data, event.m_time, event.m_from, event.m_to,       event.m_text};
    }
    bool hasAnnouncedGameSession() override { return s_log.m_announcesSession; }
    void startGameSession() override { ++s_log.m_sessionStarts; }
    void* createGameObjectTable() override
    {
        ++s_log.m_tablesCreated;
        // The table is only a handle that is not null. Nothing is allocated for it, so
        // destroyGameObjectTable has nothing to free and just counts.
        return &s_log;
    }
    void destroyGameObjectTable(void*) override { ++s_log.m_tablesDestroyed; }
    void fillPooledAnimTreesCounters(PSSG::PDatabase*, Tarvel::wgaPooledAnimTreesCountersMap&) override
    {
        ++s_log.m_counterFills;
    }

    // The game objects and components: one record each.
    const char* getGameObjectTypeName(void* gameObject) override
    {
        recordObjectCall(29);
        // The name returned points into the object's record and stays there until ginInit clears
        // the log.
        return gameObject != nullptr ? static_cast<Object*>(gameObject)->m_className : nullptr;
    }
    void* createGameObject(const char* className, Tarvel::tviEntity* entity) override
    {
        recordObjectCall(50);
        // At most 63 characters are copied. The last byte is never written and is zero from the
        // reset, so a longer name is cut but still terminated, and a shorter one is padded with
        // zeros over the previous name.
        std::strncpy(s_log.m_className, className != nullptr ? className : "", sizeof(s_log.m_className) - 1);
        void* object = newObject(className, entity);
        // A game object binds itself to its entity (tviEntity 1), unbinding
        // the previous one first.
        if (entity != nullptr)
        {
            entity->setGameObject(nullptr);
            entity->setGameObject(&object);
        }
        return object;
    }
    void* cloneGameObject(void* gameObject, Tarvel::tviEntity* clone) override
    {
        recordObjectCall(51);
        // The clone takes over the class name only: its m_data starts at 0. Unlike
        // createGameObject, this does not touch the binding of the entity.
        return gameObject != nullptr ? newObject(static_cast<Object*>(gameObject)->m_className, clone) : nullptr;
    }
    bool serializeGameObject(void* gameObject, Tarvel::tviGameParser& parser) override
    {
        recordObjectCall(54);
        return exchange(gameObject, parser);
    }
    // Only marks the record. The memory stays in s_log, so a test can still look at the object
    // afterwards.
    void destroyGameObject(void* gameObject) override
    {
        recordObjectCall(55);
        if (gameObject != nullptr)
            static_cast<Object*>(gameObject)->m_destroyed = true;
    }
    void releaseGameObject(void*, bool) override { recordObjectCall(56); }
    void onGameObjectLoaded(void* gameObject) override
    {
        recordObjectCall(57);
        if (auto* object = static_cast<Object*>(gameObject))
        {
            // The cast holds because records from slots 50 and 51 store a tviEntity here.
            // Component records store a tviComponent, so they must not come through this slot.
            auto* entity = static_cast<Tarvel::tviEntity*>(object->m_engineObject);
            object->m_boundWhenLoaded = entity != nullptr && *entity->getGameObjectSlot() == object;
        }
    }
    void onGameObjectLinked(void*) override { recordObjectCall(58); }
    void onGameObjectRootNodeChanged(void*, PSSG::PNode*) override { recordObjectCall(59); }
    void onEntityDeleted(void*) override { recordObjectCall(60); }
    void registerGameObjectResources(void*, CommonCore::tvResourceHandler&) override { recordObjectCall(62); }
    bool initializeGameObjectResources(void*) override
    {
        recordObjectCall(63);
        // True unless a test clears the flag, which lets it play a game whose resources are not
        // ready yet. Slot 92 gives the same answer for components.
        return s_log.m_resourcesReady;
    }
    void initializeGameObjectStreamingItems(void*) override { recordObjectCall(64); }
    void drawGameObjectSelection(void*, const PSSG::PMatrix4&, void*) override { recordObjectCall(95); }
    void drawGameComponentSelection(void*, const PSSG::PMatrix4&, void*) override { recordObjectCall(96); }
    void onGameObjectGlobalMatrixChanged(void*, const PSSG::PMatrix4&) override { recordObjectCall(97); }
    void fillGameObjectBoundingBox(void*, PSSG::PVector4& minimum, PSSG::PVector4& maximum, int32_t, void*) override
    {
        recordObjectCall(105);
        // With m_box set to -1, -2, -3, 1, 2, 3 the minimum is (-1, -2, -3, 0) and the maximum (1,
        // 2, 3, 0).
        minimum = PSSG::PVector4{s_log.m_box[0], s_log.m_box[1], s_log.m_box[2], 0.0f};
        maximum = PSSG::PVector4{s_log.m_box[3], s_log.m_box[4], s_log.m_box[5], 0.0f};
    }
    bool askGameObject(void*) override
    {
        recordObjectCall(108);
        return true;
    }
    void* createGameComponent(const char* className, Tarvel::tviComponent* component) override
    {
        recordObjectCall(80);
        // Components draw on the same 16 records as game objects. The log's own m_className is
        // left alone, as it belongs to slot 50.
        return newObject(className, component);
    }
    void* cloneGameComponent(void* gameComponent, Tarvel::tviComponent* clone) override
    {
        recordObjectCall(81);
        return gameComponent != nullptr ? newObject(static_cast<Object*>(gameComponent)->m_className, clone) : nullptr;
    }
    const char* getGameComponentTypeName(void* gameComponent) override
    {
        recordObjectCall(82);
        return gameComponent != nullptr ? static_cast<Object*>(gameComponent)->m_className : nullptr;
    }
    bool isGameComponentOfClass(void* gameComponent, const char* gameClass) override
    {
        recordObjectCall(83);
        // Compares the exact, case-sensitive name. There is no class hierarchy here, so asking for
        // a base class answers false.
        return gameComponent != nullptr && gameClass != nullptr &&
               std::strcmp(static_cast<Object*>(gameComponent)->m_className, gameClass) == 0;
    }
    void onGameComponentEntityChanged(void*, Tarvel::tviEntity*, Tarvel::tviEntity*) override { recordObjectCall(86); }
    void onGameComponentRootNodeChanged(void*, PSSG::PNode*) override { recordObjectCall(87); }
    bool serializeGameComponent(void* gameComponent, Tarvel::tviGameParser& parser) override
    {
        recordObjectCall(88);
        return exchange(gameComponent, parser);
    }
    void releaseGameComponent(void*, bool) override { recordObjectCall(89); }
    void destroyGameComponent(void* gameComponent) override
    {
        recordObjectCall(90);
        if (gameComponent != nullptr)
            static_cast<Object*>(gameComponent)->m_destroyed = true;
    }
    void registerGameComponentResources(void*, CommonCore::tvResourceHandler&) override { recordObjectCall(91); }
    bool initializeGameComponentResources(void*) override
    {
        recordObjectCall(92);
        return s_log.m_resourcesReady;
    }

private:
    using Object = RecordingGameLog::Object;

    // The next record, or null when all are handed out.
    static Object* newObject(const char* className, void* engineObject)
    {
        constexpr int32_t capacity = sizeof(s_log.m_objects) / sizeof(s_log.m_objects[0]);
        // The count is also the next free index. With 16 records the 17th request gets null, and
        // since nothing is handed back, destroying objects does not make room.
        if (s_log.m_objectCount >= capacity)
            return nullptr;
        Object* object = &s_log.m_objects[s_log.m_objectCount++];
        // Cuts the name to 63 characters and always terminates it, and a null class name becomes
        // an empty one.
        std::snprintf(object->m_className, sizeof(object->m_className), "%s", className != nullptr ? className : "");
        object->m_engineObject = engineObject;
        return object;
    }
    // The object's data: one value in a block named "Data".
    static bool exchange(void* data, Tarvel::tviGameParser& parser)
    {
        auto* object = static_cast<Object*>(data);
        if (object == nullptr)
            return false;
        // One routine serves both directions, which keeps the written and the read layout the
        // same. When writing, the value comes from m_dataToWrite first; when reading, exchangeInt
        // fills m_data.
        if (parser.isWriting())
            object->m_data = s_log.m_dataToWrite;
        const char* name = "Data";
        // The chain stops at the first step that fails, so the block is closed only after the
        // value went through.
        return parser.begin() && parser.beginBlock(&name) && parser.exchangeInt("value", object->m_data) &&
               parser.endBlock() && parser.end();
    }
    static void recordObjectCall(int32_t slot)
    {
        constexpr int32_t kept = sizeof(s_log.m_objectCalls) / sizeof(s_log.m_objectCalls[0]);
        if (s_log.m_objectCallCount < kept)
            s_log.m_objectCalls[s_log.m_objectCallCount] = slot;
        // Counts beyond the kept slots: after 70 calls the count is 70 but only 64 slots are
        // stored, so a reader has to stop at the array's size.
        ++s_log.m_objectCallCount;
    }
    static void record(int32_t operation, const void* level, const Tarvel::wcoClockState& frame)
    {
        // The operation is an index into the 11 counters and is not checked. The callers pass 0 to
        // 4 and 8 to 10, so counters 5 to 7 stay at 0.
        ++s_log.m_frameCalls[operation];
        s_log.m_lastLevel = level;
        s_log.m_lastGameTime = frame.gameTime;
    }
};

[[maybe_unused]] RecordingGame s_game; // unused in the variant without ginInit
} // namespace

#ifndef RECORDING_GAME_WITHOUT_INIT
RECORDING_EXPORT Tarvel::gcoGameInterface* ginInit(Tarvel::appTarvelInterface* engine, void** gameData)
{
    // The reset comes first, or it would wipe the engine pointer stored next. It empties the
    // record in place, so earlier pointers to s_log stay valid while the objects behind them are
    // cleared.
    s_log = RecordingGameLog();
    s_log.m_engine = engine;
    *gameData = &s_log;
    // A static object, so the receiver must not delete it.
    return &s_game;
}
#endif

// Counts without clearing the log, so a test can read the whole run after the shutdown, as long as
// the library stays loaded.
RECORDING_EXPORT void ginDestroy() { ++s_log.m_destroys; }

RECORDING_EXPORT void ginClose() { ++s_log.m_closes; }
