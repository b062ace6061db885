// The frame sequence and the frame graph, run headless on a task manager of
// the test's own (the test thread attached as the main thread, two worker
// threads), with recording stand-ins for the managers the phases drive.
#include "engine/appli/PSampleApplication.h"

#include "common/utilitythreading/uthAsyncOperation.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/FWWinDX11Window.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/physic/phLevel.h"
#include "engine/physic/phPhysicsManager.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldeditor/wedStatsManager.h"
#include "engine/world/worldgame/wgaDetection.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "game/gamecore/gcoGameInterface.h"
#include "platform/win32/plWindow.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGOS.h"
#include "tests/engine/world/wgaLevelTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Tarvel;

namespace
{
// What ran, in order, and on which thread.
class CallLog
{
public:
    void add(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_entries.emplace_back(name, PSSG::PSSGOS::getCurrentThreadID());
    }
    // Position of the n-th entry of that name, -1 when missing.
    int32_t indexOf(const std::string& name, int32_t occurrence = 0) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (size_t i = 0; i < m_entries.size(); ++i)
        {
            if (m_entries[i].first == name && occurrence-- == 0)
                return int32_t(i);
        }
        return -1;
    }
    int32_t count(const std::string& name) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return int32_t(
            std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& entry) { return entry.first == name; }));
    }
    uint32_t threadOf(const std::string& name) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& entry : m_entries)
        {
            if (entry.first == name)
                return entry.second;
        }
        return 0;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, uint32_t>> m_entries;
};

// The gameplay library's phases by the forwarder they arrive through.
class PhaseGame final : public gcoGameInterface
{
public:
    explicit PhaseGame(CallLog* log) : m_log(log)
    {
        m_manager = wgaGameManagerPC::s_create();
        m_manager->setGameInterface(this);
    }
    ~PhaseGame()
    {
        m_manager->setGameInterface(nullptr);
        wgaGameManagerPC::s_destroy();
    }
    PhaseGame(const PhaseGame&) = delete;
    PhaseGame& operator=(const PhaseGame&) = delete;

    void frameOperation0(const wcoClockState&) override { m_log->add("game frameBegin"); }
    void frameOperation1(const wcoClockState&) override { m_log->add("game lateGameplay"); }
    void frameOperation2(const wcoClockState&) override { m_log->add("game gui"); }
    void frameOperation3(wgaLevel* level, const wcoClockState&) override
    {
        m_log->add("game gameplay");
        if (m_onGameplay)
            m_onGameplay(level);
    }
    void frameOperation4(wgaLevel*, const wcoClockState&) override { m_log->add("game camera"); }
    bool isGuiBeforeDeletions(wgaLevel*) override { return m_guiBeforeDeletions; }
    void setLevelGiven(bool) override {}
    void loadLevelState(const char*, const char*) override {}
    void frameOperation8(uint32_t, const wcoClockState&, uint32_t) override {}
    void frameOperation9(wgaLevel*, const wcoClockState&) override { m_log->add("game controllers"); }
    void frameOperation10(const wcoClockState&) override { m_log->add("game preRender"); }
    void startWithLevelState(const char*, const char*) override {}
    void exitScene() override {}
    void teleport(wgaLevel*, const float*, const float*) override {}
    void setUpConfiguration() override {}
    void setDirectLoad(bool) override {}
    void addGlobalResources(urmResourceContext*) override {}
    void beforeLanguageChange() override {}
    void afterLanguageChange() override {}
    void onEngineEvent(int32_t, const tviEvent&) override {}
    bool hasAnnouncedGameSession() override { return true; }
    void startGameSession() override {}

    bool m_guiBeforeDeletions = false;
    std::function<void(wgaLevel*)> m_onGameplay;

private:
    CallLog* m_log;
    wgaGameManagerPC* m_manager;
};

class RecordingPhysics : public phLevel
{
public:
    explicit RecordingPhysics(CallLog* log) : m_log(log) {}
    void step(float) override { m_log->add("physics step"); }
    void spawnPending() override { m_log->add("physics spawn"); }
    void spawnCloth() override { m_log->add("cloth"); }

private:
    CallLog* m_log;
};

class RecordingLevel : public wgaLevel
{
public:
    explicit RecordingLevel(CallLog* log) : wgaLevel("framelevel.kle", 0, 63), m_log(log) {}
    bool updateStreaming() override { return m_zoneMissing; }
    bool hasTriggers() const override { return true; }
    void spawnTriggerTasks(uthTask* waitTask, PSSG::PDatabase*) override
    {
        m_log->add(std::string("triggers ") + waitTask->getName());
    }
    void updateProperties(const wcoClock&) override { m_log->add("properties"); }
    void processDeleteObjectRequests() override { m_log->add("deletions"); }

    bool m_zoneMissing = false;

private:
    CallLog* m_log;
};

class RecordingParticles : public dpaParticleManager
{
public:
    explicit RecordingParticles(CallLog* log) : m_log(log) {}
    void update(const wcoClock&) override { m_log->add("particles"); }

private:
    CallLog* m_log;
};

class RecordingSound : public smaSoundManager
{
public:
    explicit RecordingSound(CallLog* log) : m_log(log) {}
    void update(const wcoClock&) override { m_log->add("sounds"); }

private:
    CallLog* m_log;
};

// The render manager's update reaches its post-process manager, which
// records it, and the GUI's post-process step.
class RecordingRenderManager : public dreRenderManager
{
public:
    class PostProc : public drePostProcManager
    {
    public:
        CallLog* m_log = nullptr;
        void update(const wcoClock&) override { m_log->add("render manager"); }
        void updateGUI(const wcoClock&) override { m_log->add("postproc gui"); }
    };

    explicit RecordingRenderManager(CallLog* log) : m_postProc(new PostProc())
    {
        m_postProc->m_log = log;
        setPostProcManager(m_postProc);
    }

    PostProc* m_postProc; // owned by the manager
};

class RecordingStats : public wedStatsManager
{
public:
    explicit RecordingStats(CallLog* log) : m_log(log) {}
    void updateLevelStats(wgaLevel*) override { m_log->add("animate end"); }

private:
    CallLog* m_log;
};

class EventRecorder : public wgaEngineEventListener
{
public:
    void onEngineEvent(const tviEvent& event) override
    {
        m_events.emplace_back(event.category, event.id);
        if (event.category == WGA_EVENT_CATEGORY_APPLICATION && event.id == WGA_EVENT_WINDOW_SIZE_CHANGED)
            m_size = *static_cast<const amaDisplaySize*>(event.subject);
    }
    std::vector<std::pair<int32_t, int32_t>> m_events;
    amaDisplaySize m_size;
};

// A headless window: initialised and running, it records what the frame
// asks of it.
class TestWindow : public FWWindow
{
public:
    TestWindow() : FWWindow(0, nullptr, nullptr)
    {
        m_initialised = true;
        m_running = true;
    }
    void* getWindowHandle() const override { return m_handle; }
    const FWDisplaySettings& getDisplaySettings() const override { return m_settings; }
    void close() override
    {
        ++m_closes;
        m_running = false;
    }
    void associateWithDXGI() override { ++m_associations; }
    void dissociateFromDXGI() override {}

    FWDisplaySettings m_settings;
    void* m_handle = nullptr;
    int32_t m_closes = 0;
    int32_t m_associations = 0;
};

// A device without Direct3D: every frame can begin; presentations and mode
// changes are counted.
class HeadlessDevice : public PSSG::PDX11RenderDevice
{
public:
    bool endFrame() override
    {
        ++m_begun;
        return true;
    }
    void finishFrame() override { ++m_presented; }
    bool setMode(uint32_t width, uint32_t height, bool fullScreen) override
    {
        m_modes.push_back({width, height});
        return PSSG::PRenderInterface::setMode(width, height, fullScreen);
    }

    int32_t m_begun = 0;
    int32_t m_presented = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_modes;
};

// Reaches the state and the device the start-up would set.
class FrameApplication : public PSampleApplication
{
public:
    void setState(int32_t state) { m_applicationState = state; }
    void setDevice(PSSG::PDX11RenderDevice* device) { m_renderDevice = device; }
    void setAsyncInitResult(uthAsyncResult* result) { m_asyncInitResult = result; }
};

// A start-up thread that holds on until the test lets it end.
class GatedStartUp : public uthAsyncOperation
{
public:
    GatedStartUp() : uthAsyncOperation("gated start-up") {}
    int32_t run() override
    {
        while (!m_go.load())
            std::this_thread::yield();
        return 1;
    }
    std::atomic<bool> m_go{false};
};

class PSampleApplicationFrameTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        // Levels are scene-graph databases.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        wgaLevelManager::s_create();
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        amaApplicationConfig::s_get().reset();
        m_application = new FrameApplication();
        m_application->setState(AMA_STATE_RUNNING);
        m_device = new HeadlessDevice();
        m_application->setDevice(m_device);

        m_previousManager = uthTaskManager::s_get();
        m_manager = new uthTaskManager();
        uthTaskManager::s_set(m_manager);
        m_main.threadId = g_mainThreadID;
        m_main.label = "main thread";
        uthTaskManagerDesc desc{2, nullptr, 1, &m_main, 100};
        m_manager->initialize(desc);

        appTarvelInterface::s_create(m_application);
        m_game = new PhaseGame(&m_log);
        m_physicsManager.setSpawningEnabled(true);
        phPhysicsManager::s_instance = &m_physicsManager;
        dpaParticleManager::s_instance = &m_particles;
        smaSoundManager::s_instance = &m_sound;
        dreRenderManager::s_instance = &m_renderManager;
        m_renderManager.m_postProc->m_log = &m_log;
        wedStatsManager::s_instance = &m_stats;
    }

    void TearDown() override
    {
        // A frame a test did not render: the renderer would have opened the
        // 3-D start that the GUI waits for.
        if (wgaFrameManager* frames = wgaFrameManager::s_getInstance())
            wgaFrameManager::s_releaseSlot(frames->m_startAll3DBarrier);
        m_application->WaitFrameCompletion();
        wgaFrameManager::s_destroy();
        wgaLevelManager::s_instance->unloadAndDeleteAllLevels();
        wgaLevelManager::s_destroy();
        phPhysicsManager::s_instance = nullptr;
        dpaParticleManager::s_instance = nullptr;
        smaSoundManager::s_instance = nullptr;
        dreRenderManager::s_instance = nullptr;
        dreRenderTargetManager::s_instance = nullptr;
        dreGraphicOptions::s_instance = nullptr;
        wedStatsManager::s_instance = nullptr;
        delete m_game;
        appTarvelInterface::s_destroy();
        delete m_manager;
        uthTaskManager::s_set(m_previousManager);
        m_application->setDevice(nullptr);
        delete m_device;
        delete m_application;
        KitFixture::TearDown();
    }

    // A current level with physics and triggers.
    RecordingLevel* makeCurrentLevel()
    {
        RecordingLevel* level = new RecordingLevel(&m_log);
        const uint32_t id = wgaLevelManager::s_instance->addLevel(level);
        {
            wgaLevelLock lock(id);
            EXPECT_TRUE(level->buildNew());
        }
        level->setPhysics(&m_physics);
        EXPECT_TRUE(wgaLevelManager::s_instance->setCurrentLevel(id));
        return level;
    }

    // One frame as the message loop runs it, at the fixed frame step.
    void runFrame()
    {
        m_application->requestFixedFrameStep();
        m_application->updateFrameTime();
        m_application->HandleInputs();
        m_application->Animate();
        m_application->Render();
    }
    // Every anchor of a completed frame is gone but those their owners
    // release: the cloth barrier, the safeguard and the fog-of-war wait.
    static void expectFrameAnchorsEmpty(const wgaFrameManager& frames)
    {
        for (uthTask* slot : {frames.m_oggCloseBarrier, frames.m_waitAfterTriggers, frames.m_waitCamera,
                              frames.m_waitAfterAnimate, frames.m_startAll3DBarrier, frames.m_hlodBarrier,
                              frames.m_updateParticlesBarrier, frames.m_compileNodeBarrier, frames.m_waitUpdateMatrices,
                              frames.m_blockingPhysicBarrier, frames.m_waitRenderTaskGraph})
            EXPECT_EQ(nullptr, slot);
    }

    CallLog m_log;
    FrameApplication* m_application = nullptr;
    HeadlessDevice* m_device = nullptr;
    uthTaskManager* m_manager = nullptr;
    uthTaskManager* m_previousManager = nullptr;
    uthAttachedThreadDesc m_main{};
    PhaseGame* m_game = nullptr;
    phPhysicsManager m_physicsManager;
    RecordingPhysics m_physics{&m_log};
    RecordingParticles m_particles{&m_log};
    RecordingSound m_sound{&m_log};
    RecordingRenderManager m_renderManager{&m_log};
    RecordingStats m_stats{&m_log};
};

// The phase tasks run in graph order on the main thread; Animate returns at
// the camera wait, before the GUI, which waits for the 3-D start; the
// spawning tasks run on the workers once the animation part has ended.
TEST_F(PSampleApplicationFrameTest, GraphRunsPhasesInOrderOnTheMainThreadAndSpawnsOnWorkers)
{
    makeCurrentLevel();
    m_application->Animate();

    EXPECT_GE(m_log.indexOf("deletions"), 0) << "the camera wait follows the first deletion";
    EXPECT_EQ(-1, m_log.indexOf("game gui")) << "the GUI waits for the 3-D start";
    EXPECT_NE(nullptr, wgaFrameManager::s_getInstance()->m_startAll3DBarrier);

    // The renderer opens the 3-D start; the frame then completes.
    wgaFrameManager::s_releaseSlot(wgaFrameManager::s_getInstance()->m_startAll3DBarrier);
    m_application->WaitFrameCompletion();

    // Every anchor is gone but those their owners release: the cloth
    // barrier (the next frame), the safeguard (the next input handling).
    wgaFrameManager* frames = wgaFrameManager::s_getInstance();
    expectFrameAnchorsEmpty(*frames);
    EXPECT_NE(nullptr, frames->m_clothTasksBarrier);
    EXPECT_NE(nullptr, frames->m_safeGuardFrameCompletion);
    // The frame's completion does not wait for the cloth work: the renderer's
    // last task does. The test waits for it in its place.
    wgaFrameManager::s_releaseAndWorkSlot(frames->m_clothTasksBarrier);
    // The physics spawning and the trigger spawner are only waited for by
    // the safeguard, which the next input handling works off: the test does
    // it before it reads what they logged.
    wgaFrameManager::s_releaseAndWorkSlot(frames->m_safeGuardFrameCompletion);

    const char* const order[][2] = {
        {"properties", "game frameBegin"},
        {"game frameBegin", "game gameplay"},
        {"game gameplay", "game lateGameplay"},
        {"game lateGameplay", "particles"},
        {"particles", "physics step"},
        {"physics step", "game controllers"},
        {"game controllers", "sounds"},
        {"sounds", "render manager"},
        {"render manager", "game camera"},
        {"game camera", "deletions"},
        {"deletions", "game gui"},
        {"game gui", "postproc gui"},
        {"postproc gui", "cloth"},
        {"animate end", "physics spawn"},
        {"animate end", "triggers waitTaskAfterTriggers"},
    };
    for (const auto& pair : order)
    {
        ASSERT_GE(m_log.indexOf(pair[0]), 0) << pair[0];
        EXPECT_LT(m_log.indexOf(pair[0]), m_log.indexOf(pair[1])) << pair[0] << " before " << pair[1];
    }
    // The second deletion runs after the GUI and before the animation ends.
    EXPECT_LT(m_log.indexOf("postproc gui"), m_log.indexOf("deletions", 1));
    EXPECT_LT(m_log.indexOf("deletions", 1), m_log.indexOf("animate end"));

    for (const char* phase : {"game gameplay", "game lateGameplay", "game controllers", "sounds", "render manager",
                              "game camera", "deletions", "game gui", "animate end"})
        EXPECT_EQ(g_mainThreadID, m_log.threadOf(phase)) << phase;
    for (const char* work : {"physics spawn", "cloth", "triggers waitTaskAfterTriggers"})
    {
        EXPECT_NE(0u, m_log.threadOf(work)) << work;
        EXPECT_NE(g_mainThreadID, m_log.threadOf(work)) << work;
    }
}

// A game that runs its GUI before the deletions end moves the camera wait
// behind the second deletion: Animate then returns after the GUI.
TEST_F(PSampleApplicationFrameTest, GuiBeforeDeletionsMovesTheCameraWaitBehindTheSecondDeletion)
{
    makeCurrentLevel();
    m_game->m_guiBeforeDeletions = true;
    m_application->Animate();
    EXPECT_GE(m_log.indexOf("game gui"), 0);
    EXPECT_GE(m_log.indexOf("deletions", 1), 0);
}

// Without rendering there is no 3-D start and Animate waits for the whole
// animation part.
TEST_F(PSampleApplicationFrameTest, RenderDisabledWaitsForTheWholeAnimation)
{
    makeCurrentLevel();
    m_application->setRenderEnabled(false);
    m_application->Animate();
    EXPECT_GE(m_log.indexOf("animate end"), 0);
    EXPECT_EQ(nullptr, wgaFrameManager::s_getInstance()->m_startAll3DBarrier);
    EXPECT_EQ(nullptr, wgaFrameManager::s_getInstance()->m_waitAfterAnimate);
}

// Rendering switched off between Animate and Render leaves the 3-D start
// and the after-animation wait to the next frame, which must not stall on
// its safeguard.
TEST_F(PSampleApplicationFrameTest, RenderingSwitchedOffMidFrameDoesNotStallTheNextFrame)
{
    makeCurrentLevel();
    m_application->Animate();
    m_application->setRenderEnabled(false);
    m_application->Render();
    m_application->HandleInputs();
    EXPECT_EQ(1, m_log.count("physics spawn")) << "the previous frame ran to its safeguard";
    EXPECT_EQ(nullptr, wgaFrameManager::s_getInstance()->m_safeGuardFrameCompletion);
}

// Nothing launches detection tasks in these frames: the start task the
// frame holds for them is released after the gameplay, so the detection's
// end, the deletions that wait for it and the frame's end all run.
TEST_F(PSampleApplicationFrameTest, DetectionStartTaskNeverLaunchedDoesNotHoldTheFrame)
{
    RecordingLevel* level = makeCurrentLevel();
    wgaDetectionLevel* detection = level->getDetection();
    ASSERT_NE(nullptr, detection);
    for (int32_t frame = 0; frame < 2; ++frame)
    {
        m_application->Animate();
        wgaFrameManager::s_releaseSlot(wgaFrameManager::s_getInstance()->m_startAll3DBarrier);
        m_application->WaitFrameCompletion();
        EXPECT_EQ(nullptr, detection->getStartTask());
        EXPECT_EQ(nullptr, detection->getEndTask());
        EXPECT_EQ(2 * (frame + 1), m_log.count("deletions"));
    }
}

// The gameplay library's detection step inside the frame: it refreshes the
// agents, posts a request and launches the tasks during its gameplay phase;
// the next frame's start hands the result back with its agent.
TEST_F(PSampleApplicationFrameTest, DetectionLaunchedInTheGameplayPhaseIsReadInTheNextFrame)
{
    RecordingLevel* level = makeCurrentLevel();
    appObjectInterface* objects = appTarvelInterface::s_getInstance()->getObjectInterface();
    tviDetectionAgent* looker = nullptr;
    tviDetectionAgent* other = nullptr;
    {
        wgaLevelLock lock(*level);
        ASSERT_NE(nullptr, objects->createDetectionAgent(level->getDatabase(), &looker));
        ASSERT_NE(nullptr, objects->createDetectionAgent(level->getDatabase(), &other));
    }
    tviSDetectionParameters parameters{};
    parameters.forceDetection = true;
    tviDetectionRequest* request = nullptr;
    std::vector<int32_t> seen;
    m_game->m_onGameplay = [&](wgaLevel* current)
    {
        if (request != nullptr)
        {
            for (const tviSDetectionResult& result : request->getResults())
                seen.push_back(result.agent == other ? result.detectionType : -1);
            looker->releaseRequest(request);
        }
        objects->processCompletedDetectionRequests(current->getDatabase());
        objects->refreshDetectionAgents(current->getDatabase());
        request = looker->createRequest(current, parameters);
        objects->launchDetectionTasks(current->getDatabase());
    };
    for (int32_t frame = 0; frame < 2; ++frame)
    {
        m_application->Animate();
        wgaFrameManager::s_releaseSlot(wgaFrameManager::s_getInstance()->m_startAll3DBarrier);
        m_application->WaitFrameCompletion();
    }
    EXPECT_EQ(std::vector<int32_t>{tviDetectionType::TOUCH}, seen);
    m_game->m_onGameplay = nullptr;
}

// Without a level every task still runs; level work is skipped.
TEST_F(PSampleApplicationFrameTest, WithoutLevelEveryTaskRunsAndLevelWorkIsSkipped)
{
    m_application->Animate();
    m_application->WaitFrameCompletion();
    for (const char* phase : {"game gameplay", "particles", "sounds", "render manager", "game camera", "game gui",
                              "postproc gui", "animate end"})
        EXPECT_EQ(1, m_log.count(phase)) << phase;
    EXPECT_EQ(0, m_log.count("deletions"));
    EXPECT_EQ(0, m_log.count("physics step"));
    EXPECT_EQ(0, m_log.count("triggers waitTaskAfterTriggers"));
}

// The synchronous-trigger request is honoured on the main thread in exactly
// one frame, across the whole per-frame sequence.
TEST_F(PSampleApplicationFrameTest, SynchronousTriggerRequestIsHonouredOnce)
{
    makeCurrentLevel();
    m_application->setSynchronousTriggerRequest(true);
    for (int32_t frame = 0; frame < 3; ++frame)
        runFrame();
    m_application->WaitFrameCompletion();
    EXPECT_EQ(1, m_log.count("triggers syncTask"));
    EXPECT_EQ(g_mainThreadID, m_log.threadOf("triggers syncTask"));
    EXPECT_EQ(3, m_log.count("triggers waitTaskAfterTriggers"));
    EXPECT_EQ(3, m_log.count("game preRender")) << "every frame renders once";
    EXPECT_EQ(3, m_device->m_begun);
    EXPECT_EQ(3, m_device->m_presented) << "each frame's render task ran";
    EXPECT_NEAR(3.0 / 30.0, m_application->getDefaultParams().getGameTime(), 1e-9);
}

// While streaming misses a zone the game needs, game time stands still and
// real time goes on.
TEST_F(PSampleApplicationFrameTest, StreamingThatMissesAZonePausesGameTime)
{
    RecordingLevel* level = makeCurrentLevel();
    level->m_zoneMissing = true;
    m_application->requestFixedFrameStep();
    m_application->updateFrameTime();
    m_application->HandleInputs();
    EXPECT_TRUE(m_application->getDefaultParams().isPausedByApplication());
    EXPECT_EQ(0.0, m_application->getDefaultParams().getGameTime());
    EXPECT_NEAR(1.0 / 30.0, m_application->getDefaultParams().getRealTime(), 1e-9);

    level->m_zoneMissing = false;
    m_application->requestFixedFrameStep();
    m_application->updateFrameTime();
    m_application->HandleInputs();
    EXPECT_FALSE(m_application->getDefaultParams().isPausedByApplication());
    EXPECT_NEAR(1.0 / 30.0, m_application->getDefaultParams().getGameTime(), 1e-9);
}

// A level loaded from its file (two layers, the second in "lvl-2.kla") on
// its operation thread becomes current on the main thread and runs: every
// frame completes with only the anchors their owners release still set.
// Made current no more (and shown once as the override level), it unloads
// and goes, its life told by level events 0 to 13 in order (the database initialises before the level says it is
// loaded).
TEST_F(PSampleApplicationFrameTest, ALoadedLevelRunsFramesThenUnloadsAndGoes)
{
    wgaTest::LevelDataFolder data;
    data.mount();
    data.writeLevel("lvl");
    wgaTest::LevelEventLog events;
    wgaLevelManager& levels = *wgaLevelManager::s_instance;
    const int32_t id =
        wgaTest::finishOperation(levels.loadAndInitializeLevel("lvl.kle", CommonCore::tvInitialStreamingZones(), 63));
    ASSERT_GT(id, 0);
    wgaLevel* level = levels.findLevel(uint32_t(id));
    ASSERT_TRUE(levels.setCurrentLevel(uint32_t(id)));

    wgaFrameManager* frames = nullptr;
    for (int32_t frame = 0; frame < 3; ++frame)
    {
        runFrame();
        m_application->WaitFrameCompletion();
        frames = wgaFrameManager::s_getInstance();
        ASSERT_NE(nullptr, frames);
        expectFrameAnchorsEmpty(*frames);
    }
    EXPECT_EQ(3, m_log.count("game frameBegin"));
    EXPECT_EQ(3, m_device->m_presented);

    ASSERT_TRUE(levels.setCurrentLevel(0));
    ASSERT_TRUE(levels.setOverrideLevel(uint32_t(id)));
    ASSERT_TRUE(levels.setOverrideLevel(0));
    // The next input handling works off the last frame's safeguard.
    wgaFrameManager::s_releaseAndWorkSlot(frames->m_safeGuardFrameCompletion);
    EXPECT_EQ(id, wgaTest::finishOperation(levels.unloadLevel(uint32_t(id), false, 0)));
    EXPECT_EQ(nullptr, levels.findLevel(uint32_t(id)));
    EXPECT_EQ((std::vector<int32_t>{0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), events.of(level));
}

// A whole frame through the per-frame operation on the headless window; once
// the application asks to exit, the next one closes the window and runs
// nothing.
TEST_F(PSampleApplicationFrameTest, PerFrameOperationRunsHeadlessAndStopsAfterExit)
{
    makeCurrentLevel();
    TestWindow window;
    m_application->updateFrame();
    EXPECT_EQ(1u, m_application->getFrameCounter());
    EXPECT_EQ(1, window.m_associations);
    EXPECT_EQ(1, m_log.count("game preRender"));

    m_application->requestExit();
    m_application->updateFrame();
    EXPECT_FALSE(window.isRunning());
    EXPECT_EQ(1, window.m_closes);
    EXPECT_EQ(1u, m_application->getFrameCounter());
    EXPECT_EQ(1, m_log.count("game frameBegin")) << "no operation ran";
}

// While the start-up thread runs it owns the managers: the splash frames on
// the main thread neither make the frame manager nor update the sound manager
// the thread may still be tearing down.
TEST_F(PSampleApplicationFrameTest, SplashFramesLeaveTheManagersToTheRunningStartUpThread)
{
    ASSERT_EQ(nullptr, wgaFrameManager::s_getInstance());
    m_application->setState(AMA_STATE_SPLASH);
    GatedStartUp* startUp = new GatedStartUp();
    ASSERT_EQ(0, uthAsyncOperation::startThread(startUp, 0, 1));
    m_application->setAsyncInitResult(startUp);

    m_application->HandleInputs();
    m_application->Animate();
    m_application->Render();
    EXPECT_EQ(nullptr, wgaFrameManager::s_getInstance());
    EXPECT_EQ(0, m_log.count("sounds"));
    EXPECT_EQ(1, m_device->m_presented) << "the splash frame is still presented";

    startUp->m_go = true;
    startUp->wait();
    startUp->release();
    m_application->setAsyncInitResult(nullptr);
    // Once the start-up is over the same state updates the sound again.
    m_application->Animate();
    EXPECT_EQ(1, m_log.count("sounds"));
}

// Input goes to the application only while its window (or the window's
// parent) has the focus and the application is in the foreground.
TEST_F(PSampleApplicationFrameTest, WindowInputNeedsFocusOnTheWindowOrItsParentAndTheForeground)
{
    using namespace Platform;
    const char16_t* className = u"FrameInputTest";
    ASSERT_TRUE(plRegisterClass(className, &plDefWindowProc, 0));
    plWindowHandle parent = plCreateWindow(className, u"parent", 0, 0, 0, 64, 64, nullptr);
    plWindowHandle child = plCreateWindow(className, u"child", 0, 0, 0, 32, 32, parent);
    TestWindow window;
    window.m_handle = child;

    m_application->setHasFocus(true);
    EXPECT_TRUE(m_application->isWindowInputActive()) << "the window itself is active";
    plWindowHandle other = plCreateWindow(className, u"other", 0, 0, 0, 32, 32, nullptr);
    EXPECT_FALSE(m_application->isWindowInputActive()) << "another window is active";
    plShowWindow(parent, 1);
    EXPECT_TRUE(m_application->isWindowInputActive()) << "the parent is active";
    m_application->setHasFocus(false);
    EXPECT_FALSE(m_application->isWindowInputActive()) << "not in the foreground";

    plDestroyWindow(other);
    plDestroyWindow(child);
    plDestroyWindow(parent);
    plUnregisterClass(className);
}

// Each frame gives the shadow cascades the level's split distances: the
// near three scaled by the cascade distance factor, the far two by at least
// 1 (a factor of 0.333 keeps them, 1.25 lengthens them too).
TEST_F(PSampleApplicationFrameTest, EachFrameSetsTheLevelsShadowSplitsScaledByTheCascadeFactor)
{
    dreGraphicOptions options;
    dreGraphicOptions::s_instance = &options;
    RecordingLevel* level = makeCurrentLevel();
    ASSERT_NE(nullptr, level->getLevelProperties());
    const float splits[5] = {100.0f, 200.0f, 300.0f, 400.0f, 500.0f};
    std::copy_n(splits, 5, level->getLevelProperties()->m_splitDistances);
    const dreShadowRenderer* shadows = m_renderManager.getRenderer()->getShadowRenderer();
    ASSERT_NE(nullptr, shadows);
    for (int32_t quality : {0, 4})
    {
        SCOPED_TRACE(quality);
        options.setShadowCascadeDistanceQuality(quality);
        const float f = options.getShadowCascadeDistanceFactor();
        runFrame();
        m_application->WaitFrameCompletion();
        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(splits[k] * (k < 3 ? f : std::max(1.0f, f)), shadows->m_gameSplits[k]) << k;
    }
}

// A visibility change goes out as 3/8; changed graphics options as 7/0
// (0x800) then 7/1..7/9 by bit; a new window size once as 3/7 with the size.
TEST_F(PSampleApplicationFrameTest, RenderAnnouncesOptionAndSizeChangesInOrder)
{
    dreGraphicOptions options;
    dreRenderTargetManager targets;
    dreGraphicOptions::s_instance = &options;
    dreRenderTargetManager::s_instance = &targets;
    PSSG::PRenderDisplaySettings settings;
    settings.m_width = 640;
    settings.m_height = 480;
    m_application->onDisplaySettingsChanged(settings);
    options.markChanged(0x200 | 0x1 | 0x800 | 0x8);
    m_application->onVisibilityChanged(true);

    EventRecorder events;
    m_application->Render();
    const std::vector<std::pair<int32_t, int32_t>> expected = {{3, 8}, {3, 7}, {7, 0}, {7, 1}, {7, 4}, {7, 9}};
    EXPECT_EQ(expected, events.m_events);
    EXPECT_EQ(640, events.m_size.m_width);
    EXPECT_EQ(480, events.m_size.m_height);
    EXPECT_EQ(0u, options.getChangedFlags());
    const std::vector<std::pair<uint32_t, uint32_t>> modes = {{640u, 480u}};
    EXPECT_EQ(modes, m_device->m_modes);

    events.m_events.clear();
    m_application->Render();
    EXPECT_TRUE(events.m_events.empty()) << "the render targets took the new size; each flag is consumed";
}

// A vsync change alone raises 7/9 and no resize event; the device takes the
// new interval and the options hash is recomputed (vsync is not hashed).
TEST_F(PSampleApplicationFrameTest, VsyncChangeAloneReachesTheDeviceWithoutResize)
{
    dreGraphicOptions options;
    dreRenderTargetManager targets;
    dreGraphicOptions::s_instance = &options;
    dreRenderTargetManager::s_instance = &targets;
    PSSG::PRenderDisplaySettings settings;
    settings.m_width = 640;
    settings.m_height = 480;
    m_application->onDisplaySettingsChanged(settings);
    m_application->onVisibilityChanged(true);
    m_application->Render();
    const uint64_t hash = options.getHash();

    options.setVsync(3);
    EventRecorder events;
    m_application->Render();
    const std::vector<std::pair<int32_t, int32_t>> expected = {{7, 9}};
    EXPECT_EQ(expected, events.m_events);
    EXPECT_EQ(3u, m_device->getSyncInterval());
    EXPECT_EQ(hash, options.getHash());
    EXPECT_EQ(0u, options.getChangedFlags());

    options.setTAA(false);
    m_application->Render();
    EXPECT_NE(hash, options.getHash()) << "the frame recomputes the hash when it applies the change";
}

} // namespace
