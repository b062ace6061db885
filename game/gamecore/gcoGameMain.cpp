// gcoGameMain.cpp
// The gameplay library's entries: ginInit starts the game and gives the
// engine its game interface, ginDestroy ends the game, ginClose ends the
// library's use (and the game, when ginDestroy was not called). The game
// here is the frame of one: it keeps the engine service interface and
// answers every operation without gameplay of its own; a level it is asked
// to start with loads as it stands and becomes current.
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvInitialStreamingZones.h"
#include "common/commoncore/tvMemory.h"
#include "engine/appli/appTarvelInterface.h"
#include "game/gamecore/gcoGameInterface.h"

#include <new>

namespace Tarvel
{
namespace
{
class gcoGame final : public gcoGameInterface
{
public:
    explicit gcoGame(appTarvelInterface* engine) : m_engine(engine) {}
    ~gcoGame() = default;

    void frameOperation0(const wcoClockState&) override {}
    void frameOperation1(const wcoClockState&) override {}
    void frameOperation2(const wcoClockState&) override {}
    void frameOperation3(wgaLevel*, const wcoClockState&) override {}
    void frameOperation4(wgaLevel*, const wcoClockState&) override {}
    // The engine's time service keeps the day: this game has no cycle of
    // its own, so no key times either.
    float getCurrentTimeOfDay() override { return m_engine != nullptr ? m_engine->getTimeOfDay() : 12.0f; }
    // Without gameplay nothing needs the GUI before the deletions.
    bool isGuiBeforeDeletions(wgaLevel*) override { return false; }
    void setLevelGiven(bool given) override { m_levelGiven = given; }
    void loadLevelState(const char*, const char*) override {}
    void frameOperation8(uint32_t, const wcoClockState&, uint32_t) override {}
    void frameOperation9(wgaLevel*, const wcoClockState&) override {}
    void frameOperation10(const wcoClockState&) override {}
    void startWithLevelState(const char* name, const char* extension) override;
    void exitScene() override { m_sessionStarted = false; }
    void teleport(wgaLevel*, const float*, const float*) override {}
    void setUpConfiguration() override {}
    void setDirectLoad(bool directLoad) override { m_directLoad = directLoad; }
    void addGlobalResources(urmResourceContext*) override {}
    void beforeLanguageChange() override {}
    void afterLanguageChange() override {}
    void onEngineEvent(int32_t, const tviEvent&) override {}
    // An animation event goes to its game object's handler (an action
    // controller's first). This game makes no game objects of its own, so no
    // object it is handed has a handler, and without an object there is
    // nothing to do either.
    void onAnimationEvent(void*, const gcoAnimationEvent&) override {}
    // The engine announces the session for a game that does not.
    bool hasAnnouncedGameSession() override { return false; }
    void startGameSession() override { m_sessionStarted = true; }

private:
    // Every service a started level gets.
    static constexpr uint32_t c_levelFlags = 63;

    // The engine the gameplay calls back.
    appTarvelInterface* m_engine;
    bool m_levelGiven = false;
    bool m_directLoad = false;
    bool m_sessionStarted = false;
};

// Without sessions or level states of its own, the game starts on the
// named level file: it loads through the engine (waited for: this runs once,
// at the end of the start-up) and becomes the current level. A level that
// does not load leaves the game without one, as the engine reports. The
// level made current is also the one the player views.
void gcoGame::startWithLevelState(const char* name, const char*)
{
    appLevelInterface* levels = m_engine != nullptr ? m_engine->getLevelInterface() : nullptr;
    appAsyncInterface* async = m_engine != nullptr ? m_engine->getAsyncInterface() : nullptr;
    if (levels == nullptr || async == nullptr || name == nullptr || name[0] == '\0')
        return;
    uthAsyncResult* load = levels->loadAndInitializeLevel(name, CommonCore::tvInitialStreamingZones(), c_levelFlags);
    const int32_t id = async->getResult(load);
    async->release(&load);
    if (id <= 0)
        return;
    // The level the player sees: its camera and its zone culling.
    if (levels->setCurrentLevel(uint32_t(id)))
        m_engine->setViewedLevel(uint32_t(id));
}

gcoGame* s_game = nullptr;

void destroyGame()
{
    gcoGame* game = s_game;
    s_game = nullptr;
    if (game == nullptr)
        return;
    game->~gcoGame();
    TV_FREE(game);
}
} // namespace
} // namespace Tarvel

// The engine's start of the game: the game interface, or null when no
// memory. A second call gives the same game. gameData is the engine's slot
// for data the game shares with it; this game shares none.
extern "C" TV_EXPORT Tarvel::gcoGameInterface* ginInit(Tarvel::appTarvelInterface* engine, void** gameData)
{
    (void)gameData;
    if (Tarvel::s_game == nullptr)
    {
        void* memory = TV_ALLOC(sizeof(Tarvel::gcoGame), "Game");
        if (memory == nullptr)
            return nullptr;
        Tarvel::s_game = new (memory) Tarvel::gcoGame(engine);
    }
    return Tarvel::s_game;
}

// Ends the game; the engine forgets its game interface.
extern "C" TV_EXPORT void ginDestroy() { Tarvel::destroyGame(); }

// The engine stops using the library.
extern "C" TV_EXPORT void ginClose() { Tarvel::destroyGame(); }
