// The engine's entry and the engine service interface: tviInitEngine makes
// the application and the interface once, tviTerminateEngine ends what it
// made, and the interface ends exactly once whichever shut-down path comes
// first.
#include "engine/appli/appTarvelInterface.h"

#include "engine/appli/FWPlatform.h"
#include "engine/appli/PSampleApplication.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"

#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGLightNode.h"

#include "tests/common/commoncore/tvVirtualSlotTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include "appScratchDocuments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
class appTarvelInterfaceTest : public InitialiseTest::KitFixture
{
protected:
    void TearDown() override
    {
        tviTerminateEngine();
        KitFixture::TearDown();
    }

    appScratchDocuments m_documents;
};
} // namespace

TEST_F(appTarvelInterfaceTest, InitMakesTheApplicationAndTheInterfaceOnce)
{
    Tarvel::appTarvelInterface* engine = tviInitEngine(nullptr, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(engine, tviGetTarvelInterface());
    ASSERT_NE(nullptr, engine->getApplication());
    EXPECT_EQ(static_cast<FWApplication*>(engine->getApplication()), FWApplication::getApplication());
    EXPECT_EQ(engine, tviInitEngine(nullptr, nullptr, 0, nullptr));

    // The application's shut-down ends the interface; the engine's
    // terminate then ends the application alone.
    Tarvel::appTarvelInterface::s_destroy();
    EXPECT_EQ(nullptr, tviGetTarvelInterface());
    tviTerminateEngine();
    EXPECT_EQ(nullptr, FWApplication::getApplication());
    tviTerminateEngine();
}

TEST_F(appTarvelInterfaceTest, TerminateEndsTheInterfaceButNotAGivenApplication)
{
    PSampleApplication application;
    Tarvel::appTarvelInterface* engine = tviInitEngine(&application, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(&application, engine->getApplication());
    tviTerminateEngine();
    EXPECT_EQ(nullptr, tviGetTarvelInterface());
    EXPECT_EQ(&application, FWApplication::getApplication()) << "the caller's application lives on";
}

TEST_F(appTarvelInterfaceTest, AHostWindowBecomesTheEnginesWindowUntilTerminate)
{
    void* host = reinterpret_cast<void*>(0x5678);
    ASSERT_NE(nullptr, tviInitEngine(nullptr, host, 0, nullptr));
    ASSERT_NE(nullptr, FWWinDX11Window::getWindow());
    EXPECT_EQ(host, FWWinDX11Window::getWindow()->getHandle());
    tviTerminateEngine();
    EXPECT_EQ(nullptr, FWWinDX11Window::getWindow());
}

TEST_F(appTarvelInterfaceTest, TheGameplayLibrarysServicesReachTheEngine)
{
    struct Listener : Tarvel::wgaEngineEventListener
    {
        void onEngineEvent(const Tarvel::tviEvent& event) override { m_last = event; }
        Tarvel::tviEvent m_last;
    } listener;
    Tarvel::appTarvelInterface engine(nullptr);
    Tarvel::tviEvent event;
    event.category = 6;
    event.id = 5;
    int32_t payload = 77;
    event.data = &payload;
    engine.broadcastEvent(event);
    EXPECT_EQ(6, listener.m_last.category);
    EXPECT_EQ(&payload, listener.m_last.data);
    // Without a game manager there is no game; without an application the
    // requests go nowhere.
    EXPECT_EQ(nullptr, engine.getGameInterface());
    engine.requestSynchronousTriggers();
    engine.setFrameRequest(true);
}

// Gameplay code on a worker asks for synchronous triggers while the frame on
// the main thread takes the previous request: every request arrives once.
TEST_F(appTarvelInterfaceTest, RequestsFromAnotherThreadReachTheFrameOnceEach)
{
    PSampleApplication application;
    Tarvel::appTarvelInterface engine(&application);
    constexpr int32_t c_requests = 200;
    std::atomic<int32_t> taken{0};
    std::thread gameplay(
        [&]
        {
            for (int32_t i = 0; i < c_requests; ++i)
            {
                engine.requestSynchronousTriggers();
                while (taken.load() == i)
                    std::this_thread::yield();
            }
        });
    while (taken.load() < c_requests)
    {
        if (application.takeSynchronousTriggerRequest())
            ++taken;
    }
    gameplay.join();
    EXPECT_EQ(c_requests, taken.load());
    EXPECT_FALSE(application.takeSynchronousTriggerRequest());
}

// The debug-draw interface: the manager, on the main thread only.
TEST_F(appTarvelInterfaceTest, TheDebugDrawInterfaceIsTheManagerOnTheMainThread)
{
    Tarvel::amaRecordMainThread();
    Tarvel::appTarvelInterface engine(nullptr);
    EXPECT_EQ(nullptr, engine.getDebugDrawInterface());
    Tarvel::dtoDebugDrawManager* manager = Tarvel::dtoDebugDrawManager::s_create();
    EXPECT_EQ(manager, engine.getDebugDrawInterface());
    Tarvel::dtoDebugDrawManager* onWorker = manager;
    std::thread([&] { onWorker = engine.getDebugDrawInterface(); }).join();
    EXPECT_EQ(nullptr, onWorker);
    Tarvel::dtoDebugDrawManager::s_destroy();
}

// The render sub-interface reaches the frame's shadow renderer: a light node
// becomes the forced shadow light and any other object clears it; cinematic
// mode switches to the cutscene split distances and back; a reset is
// requested. Off the main thread there is no render sub-interface.
TEST_F(appTarvelInterfaceTest, TheRenderInterfacesShadowServicesReachTheFramesShadowRenderer)
{
    Tarvel::amaRecordMainThread();
    Tarvel::appTarvelInterface engine(nullptr);
    Tarvel::appRenderInterface* render = engine.getRenderInterface();
    ASSERT_NE(nullptr, render);
    Tarvel::appRenderInterface* onWorker = render;
    std::thread([&] { onWorker = engine.getRenderInterface(); }).join();
    EXPECT_EQ(nullptr, onWorker);
    PSSG::PLightNode light(nullptr, "light");
    PSSG::PNode other(nullptr, "node");
    render->setForcedShadowLight(&light);
    EXPECT_FALSE(render->isForcedShadowLight(&light)) << "no render manager: nothing";

    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
    Tarvel::dreRenderManager manager;
    Tarvel::dreRenderManager::s_instance = &manager;
    Tarvel::dreShadowRenderer& shadows = *manager.getRenderer()->getShadowRenderer();
    render->setForcedShadowLight(&light);
    EXPECT_EQ(&light, shadows.getForcedShadowLight());
    EXPECT_TRUE(render->isForcedShadowLight(&light));
    EXPECT_FALSE(render->isForcedShadowLight(&other));
    render->setForcedShadowLight(&other);
    EXPECT_EQ(nullptr, shadows.getForcedShadowLight());
    render->setCinematicMode(true);
    EXPECT_FALSE(shadows.m_useGameSplits);
    render->setCinematicMode(false);
    EXPECT_TRUE(shadows.m_useGameSplits);
    shadows.m_resetRequested = false;
    render->resetShadows();
    EXPECT_TRUE(shadows.m_resetRequested);
    Tarvel::dreRenderManager::s_instance = nullptr;
}

// The gameplay library calls the root operations by slot.
TEST(appTarvelInterfaceSlotTest, RootOperationsSitAtTheirSlots)
{
    using Tarvel::appTarvelInterface;
    EXPECT_EQ(0, tvVirtualSlot(&appTarvelInterface::getObjectInterface));
    EXPECT_EQ(3, tvVirtualSlot(&appTarvelInterface::getAnimationInterface));
    EXPECT_EQ(9, tvVirtualSlot(&appTarvelInterface::reservedSlot9));
    EXPECT_EQ(10, tvVirtualSlot(&appTarvelInterface::getGameInterface));
    EXPECT_EQ(11, tvVirtualSlot(&appTarvelInterface::getDebugDrawInterface));
}
