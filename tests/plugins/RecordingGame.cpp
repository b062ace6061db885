// RecordingGame.cpp
// A stand-in gameplay library that records every call of the engine. Built
// twice: as a library with the three entries, and (RECORDING_GAME_WITHOUT_INIT)
// as a library that exports no ginInit. It links nothing of the engine: it
// only sees the engine through the tables it is handed.
#include "plugins/RecordingGame.h"
#include "game/gamecore/gcoGameInterface.h"

#include <cstring>

#define RECORDING_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
RecordingGameLog s_log;

class RecordingGame final : public Tarvel::gcoGameInterface
{
public:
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
    bool hasAnnouncedGameSession() override { return s_log.m_announcesSession; }
    void startGameSession() override { ++s_log.m_sessionStarts; }
    void* createGameObjectTable() override
    {
        ++s_log.m_tablesCreated;
        return &s_log;
    }
    void destroyGameObjectTable(void*) override { ++s_log.m_tablesDestroyed; }
    void fillPooledAnimTreesCounters(PSSG::PDatabase*, Tarvel::wgaPooledAnimTreesCountersMap&) override
    {
        ++s_log.m_counterFills;
    }

    // The game objects: one stand-in object (the log) for every entity.
    const char* getGameObjectTypeName(void* gameObject) override
    {
        recordObjectCall(29);
        return gameObject != nullptr ? s_log.m_className : nullptr;
    }
    void* createGameObject(const char* className, Tarvel::tviEntity*) override
    {
        recordObjectCall(50);
        std::strncpy(s_log.m_className, className != nullptr ? className : "", sizeof(s_log.m_className) - 1);
        return &s_log;
    }
    void* cloneGameObject(void* gameObject, Tarvel::tviEntity*) override
    {
        recordObjectCall(51);
        return gameObject;
    }
    bool serializeGameObject(void*, Tarvel::tviGameParser&) override
    {
        recordObjectCall(54);
        return true;
    }
    void destroyGameObject(void*) override { recordObjectCall(55); }
    void releaseGameObject(void*, bool) override { recordObjectCall(56); }
    void onGameObjectLoaded(void*) override { recordObjectCall(57); }
    void onGameObjectLinked(void*) override { recordObjectCall(58); }

private:
    static void recordObjectCall(int32_t slot)
    {
        constexpr int32_t kept = sizeof(s_log.m_objectCalls) / sizeof(s_log.m_objectCalls[0]);
        if (s_log.m_objectCallCount < kept)
            s_log.m_objectCalls[s_log.m_objectCallCount] = slot;
        ++s_log.m_objectCallCount;
    }
    static void record(int32_t operation, const void* level, const Tarvel::wcoClockState& frame)
    {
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
    s_log = RecordingGameLog();
    s_log.m_engine = engine;
    *gameData = &s_log;
    return &s_game;
}
#endif

RECORDING_EXPORT void ginDestroy() { ++s_log.m_destroys; }

RECORDING_EXPORT void ginClose() { ++s_log.m_closes; }
