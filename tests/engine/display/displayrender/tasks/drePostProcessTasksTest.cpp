// The post-process and 2-D tasks on the graphics stand-in, run by workers of
// a task manager as the frame graph runs them: a frame without a 3-D scene
// clears the previous LDR scene target (the render manager's clear colour,
// alpha 0) before the GUI draws and composes with the draw-3D flag off; the
// alpha objects after tone mapping draw into the current LDR target at the
// scaled viewport; a capture blits the current LDR target into its own
// target and copies that before the post-process chain, and signals its
// event only once the helper is idle;
// the present task's affinity follows the full-screen state; and the uber
// post-process set-up copies the fog record in its own order.
#include "engine/display/displayrender/tasks/drePostProcessTasks.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayinterface/dinTextManager.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/frame/dreFrameRenderStatistics.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/drePostProcManager.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/frame/dreScreenshotHelper.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "platform/win32/plHandle.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/engine/world/wgaLevelTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Tarvel;
using Log = std::vector<std::string>;

ID3D11DeviceContext* screenContext()
{
    return PSSG::PDX11RenderDevice::s_device->getImmediateCommandList()->getContext();
}
size_t logSize() { return Platform::pdxGetCallLog(screenContext()).size(); }

// Where in the screen's call log the manager's passes ran, and with what.
class RecordingPostProcess : public drePostProcManager
{
public:
    void tonemap(PSSG::PRenderContext*, const dreViewSet&, float, dreRenderTargetManager*) override { ++m_tonemaps; }
    void renderPostProcessChain(PSSG::PRenderContext* context, dreRenderTargetManager*, const dreViewSet&, float scale,
                                bool draw3D, float brightness, bool hdrDisplay, bool gui) override
    {
        m_chainAt = logSize();
        m_chainContext = context;
        m_chainScale = scale;
        m_draw3D = draw3D;
        m_brightness = brightness;
        m_hdrDisplay = hdrDisplay;
        m_gui = gui;
        ++m_chains;
    }
    void gatherFrameSources(const wgaLevelProperties* properties, const PSSG::PVector4& position,
                            PSSG::PDatabase* database, PSSG::PRenderContext*) override
    {
        m_sourcesProperties = properties;
        m_sourcesDatabase = database;
        m_sourcesPosition = position;
        ++m_sources;
    }
    // Vector v, component i holds 10 v + i.
    void computeFogVectors(const PSSG::PVector4&, bool fog, float vectors[5][4]) const override
    {
        m_fog = fog;
        for (uint32_t v = 0; v < 5; ++v)
            for (uint32_t i = 0; i < 4; ++i)
                vectors[v][i] = float(10 * v + i);
    }

    int m_tonemaps = 0;
    int m_chains = 0;
    size_t m_chainAt = 0;
    PSSG::PRenderContext* m_chainContext = nullptr;
    float m_chainScale = 0.0f;
    bool m_draw3D = true;
    float m_brightness = 0.0f;
    bool m_hdrDisplay = true;
    bool m_gui = false;
    int m_sources = 0;
    const wgaLevelProperties* m_sourcesProperties = nullptr;
    PSSG::PDatabase* m_sourcesDatabase = nullptr;
    PSSG::PVector4 m_sourcesPosition{};
    mutable bool m_fog = false;
};

class RecordingGui : public gumGuiManager
{
public:
    void draw(PSSG::PRenderContext* context, dreRenderTargetManager* targets, float renderScale) override
    {
        m_drawAt = logSize();
        m_context = context;
        m_bound = context->getTargets();
        m_targets = targets;
        m_scale = renderScale;
        m_thread = PSSG::PSSGOS::getCurrentThreadID();
        ++m_draws;
    }
    size_t m_drawAt = 0;
    PSSG::PRenderContext* m_context = nullptr;
    PSSG::PRenderTargets m_bound;
    dreRenderTargetManager* m_targets = nullptr;
    float m_scale = 0.0f;
    uint32_t m_thread = 0;
    int m_draws = 0;
};

// The render singletons on a stand-in device of 64 x 36, and a task manager
// of two worker threads with the test thread attached as worker 0.
class drePostProcessTasksTest : public PSSGDX11Test::LiveDeviceFixture
{
protected:
    void SetUp() override
    {
        LiveDeviceFixture::SetUp();
        m_device = createDevice(c_width, c_height);
        ASSERT_NE(nullptr, m_device);
        dreGraphicOptions::s_instance = &m_options;
        m_targets = std::make_unique<dreRenderTargetManager>();
        dreRenderTargetManager::s_instance = m_targets.get();
        m_manager = std::make_unique<dreRenderManager>();
        ASSERT_EQ(0, m_manager->resize(m_device, c_width, c_height, 1.0f, 1.0f));
        ASSERT_NE(nullptr, m_targets->getCurrentSceneLDR());
        ASSERT_NE(nullptr, m_targets->getPreviousSceneLDR());
        ASSERT_NE(m_targets->getCurrentSceneLDR(), m_targets->getPreviousSceneLDR());

        m_previousTasks = uthTaskManager::s_get();
        m_tasks = new uthTaskManager();
        uthTaskManager::s_set(m_tasks);
        m_main.threadId = PSSG::PSSGOS::getCurrentThreadID();
        m_main.label = "main thread";
        m_main.threadContext = &m_mainContext;
        m_tasks->initialize(uthTaskManagerDesc{2, nullptr, 1, &m_main, 100});
        m_views.m_cameraCount = 1;
        Platform::pdxClearCallLog(screenContext());
    }
    void TearDown() override
    {
        delete m_tasks;
        uthTaskManager::s_set(m_previousTasks);
        m_manager.reset();
        m_targets.reset();
        dreRenderTargetManager::s_instance = nullptr;
        dreGraphicOptions::s_instance = nullptr;
        m_device = nullptr;
        LiveDeviceFixture::TearDown();
    }

    // Runs tasks one after the other, each waiting for the one before, the
    // test thread working with the workers until the last has run.
    void runChain(const std::vector<uthTask*>& chain)
    {
        auto* start = new uthBarrierTask("start");
        auto* end = new uthWaitableTask("end");
        uthTask* previous = start;
        for (uthTask* task : chain)
        {
            uthTask::addDependency(task, previous);
            previous = task;
        }
        uthTask::addDependency(end, previous);
        start->release();
        ASSERT_TRUE(m_tasks->releaseAndWork(end));
    }

    // Fills target with white on the screen's context.
    void fillWhite(PSSG::PRenderTarget* target)
    {
        auto* immediate = static_cast<PSSG::PDX11ImmediateCommandList*>(m_device->getImmediateCommandList());
        PSSG::PRenderTarget* colour[PSSG::PRenderTargets::c_colourCount] = {target};
        immediate->setTargets(nullptr, colour, PSSG::PDepthSelection{});
        immediate->setClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        immediate->clear(1);
        Platform::pdxClearCallLog(screenContext());
    }
    // A texture of the window's size that read-backs of the LDR targets
    // fill (8 bits a channel).
    PSSG::PTexture* makeReadBackTexture()
    {
        const std::string name = "readBack" + std::to_string(m_textures++);
        auto* texture = make<PSSG::PTexture>(name.c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, texture->setLocalData(false));
        EXPECT_EQ(
            PSSG::PE_RESULT_NO_ERROR,
            texture->setSizeAndFormat(c_width, c_height, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, true));
        texture->setDirtyFlags(0);
        return texture;
    }
    static std::vector<uint8_t> firstTexels(PSSG::PTexture* texture)
    {
        const auto* bytes = static_cast<const uint8_t*>(texture->getLevelData(0));
        return bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + 16) : std::vector<uint8_t>();
    }
    // The first four texels of target, read back now.
    std::vector<uint8_t> texelsOf(PSSG::PRenderTarget* target)
    {
        PSSG::PTexture* texture = makeReadBackTexture();
        EXPECT_TRUE(m_device->readBack(target, texture)) << PSSG::PError::getLastError();
        return firstTexels(texture);
    }

    static constexpr uint32_t c_width = 64;
    static constexpr uint32_t c_height = 36;
    PSSG::PDX11RenderDevice* m_device = nullptr;
    dreGraphicOptions m_options;
    std::unique_ptr<dreRenderTargetManager> m_targets;
    std::unique_ptr<dreRenderManager> m_manager;
    uthTaskManager* m_tasks = nullptr;
    uthTaskManager* m_previousTasks = nullptr;
    uthAttachedThreadDesc m_main{};
    uthThreadContext m_mainContext{0};
    dreViewSet m_views;
    uint32_t m_textures = 0;
    RecordingPostProcess m_postProcess;
    RecordingGui m_gui;
};

size_t indexOf(const Log& log, const std::string& entry, size_t from = 0)
{
    const auto found = std::find(log.begin() + long(from), log.end(), entry);
    return found != log.end() ? size_t(found - log.begin()) : log.size();
}

// A menu frame: the GUI task binds the previous LDR target alone, at its
// full size, clears it to black with alpha 0 and only then lets the GUI
// draw, on a worker; post-processing runs with the draw-3D flag off; text
// and present follow. With a 3-D scene drawn nothing is cleared.
TEST_F(drePostProcessTasksTest, AFrameWithoutTheSceneClearsThePreviousLDRTargetBeforeTheGui)
{
    for (const bool sceneDrawn : {false, true})
    {
        SCOPED_TRACE(sceneDrawn ? "3-D frame" : "menu frame");
        PSSG::PRenderTarget* previous = m_targets->getPreviousSceneLDR();
        fillWhite(previous);
        m_gui = RecordingGui();
        m_postProcess.m_chains = 0;
        const uint32_t presents = Platform::pdxGetSwapChainStats(m_device->getSwapChain()).m_presents;

        // The frame graph's order: GUI tasks, GUI render task, post-process,
        // debug 2-D, text, present.
        auto* start = new uthBarrierTask("start");
        auto* end = new uthWaitableTask("end");
        uthTask* guiSpawner = m_gui.buildRenderTasks(start, nullptr);
        auto* render = new dreRenderGuiTask(m_manager.get(), m_targets.get(), &m_gui, 0.5f, !sceneDrawn);
        auto* post = new drePostProcessTask(&m_postProcess, m_manager.get(), m_targets.get(), &m_gui, &m_views, 0.5f,
                                            sceneDrawn);
        auto* debug2D = new dreRenderDebugDraw2DTask();
        uthTask::addDependency(render, guiSpawner);
        uthTask::addDependency(post, render);
        uthTask::addDependency(debug2D, post);
        uthTask* text = dinTextManager::s_createTextTasks(debug2D);
        auto* present = new drePresentTask();
        uthTask::addDependency(present, text);
        uthTask::addDependency(end, present);
        start->release();
        ASSERT_TRUE(m_tasks->releaseAndWork(end));

        const Log log = Platform::pdxGetCallLog(screenContext());
        EXPECT_EQ(1, m_gui.m_draws);
        EXPECT_EQ(m_device->getImmediateCommandList(), m_gui.m_context);
        EXPECT_EQ(m_targets.get(), m_gui.m_targets);
        EXPECT_EQ(0.5f, m_gui.m_scale);
        EXPECT_NE(PSSG::PSSGOS::getCurrentThreadID(), m_gui.m_thread) << "the GUI draws on a worker";
        const size_t clear = indexOf(log, "ClearRenderTargetView()");
        if (sceneDrawn)
        {
            EXPECT_EQ(log.size(), clear);
            EXPECT_EQ(std::vector<uint8_t>(16, 0xFF), texelsOf(previous)) << "left as it was";
        }
        else
        {
            ASSERT_LT(clear, m_gui.m_drawAt) << "cleared before the GUI draws";
            EXPECT_EQ(previous, m_gui.m_bound.m_colour[0]) << "the target alone, no depth";
            EXPECT_EQ(nullptr, m_gui.m_bound.m_colour[1]);
            EXPECT_EQ(nullptr, m_gui.m_bound.m_depth);
            EXPECT_EQ(int32_t(c_width), m_gui.m_bound.m_viewport.m_width) << "its full size, not the render scale";
            EXPECT_EQ(int32_t(c_height), m_gui.m_bound.m_viewport.m_height);
            EXPECT_EQ(std::vector<uint8_t>(16, 0x00), texelsOf(previous)) << "black, alpha 0";
        }
        EXPECT_EQ(1, m_postProcess.m_chains);
        EXPECT_LE(m_gui.m_drawAt, m_postProcess.m_chainAt);
        EXPECT_EQ(sceneDrawn, m_postProcess.m_draw3D);
        EXPECT_TRUE(m_postProcess.m_gui) << "the GUI renders by default";
        EXPECT_FALSE(m_postProcess.m_hdrDisplay);
        EXPECT_EQ(m_manager->getBrightness(), m_postProcess.m_brightness);
        EXPECT_EQ(0, m_postProcess.m_tonemaps);
        EXPECT_EQ(presents + 1, Platform::pdxGetSwapChainStats(m_device->getSwapChain()).m_presents);
    }
}

// The present task reads the full-screen state when it is made: in a
// window any worker thread presents, in full screen only the main thread;
// either way it presents once.
TEST_F(drePostProcessTasksTest, PresentRunsOnTheMainThreadOnlyInFullScreen)
{
    for (const bool fullScreen : {false, true})
    {
        SCOPED_TRACE(fullScreen ? "full screen" : "window");
        m_device->setMode(c_width, c_height, fullScreen);
        ASSERT_EQ(fullScreen, m_device->isFullScreen());
        const uint32_t presents = Platform::pdxGetSwapChainStats(m_device->getSwapChain()).m_presents;
        auto* present = new drePresentTask();
        EXPECT_EQ(fullScreen ? UTH_AFFINITY_ATTACHED : UTH_AFFINITY_WORKER, present->getAffinity());
        EXPECT_EQ(c_dreRenderPriority, present->getPriority());
        runChain({present});
        EXPECT_EQ(presents + 1, Platform::pdxGetSwapChainStats(m_device->getSwapChain()).m_presents);
    }
    m_device->setMode(c_width, c_height, false);
}

// An armed capture steps once a frame in the post-process task: a frame of
// delay, then a render target of the texture's size is made beside the
// texture, the crop of the current LDR target is blitted into it and its
// copy into the texture starts, all before the chain composes the frame;
// the texture holds that render target's image (not the LDR target's) and
// the event is set only after the fourth frame, when the helper is idle
// again and the render target is gone. Later frames copy nothing more.
TEST_F(drePostProcessTasksTest, ACaptureBlitsIntoItsOwnTargetBeforeTheChainAndSignalsWhenDone)
{
    fillWhite(m_targets->getCurrentSceneLDR());
    auto* texture = make<PSSG::PTexture>("thumbnail");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              texture->setSizeAndFormat(32, 16, PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM, 1, true));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, texture->setLocalData(true));
    ASSERT_NE(nullptr, texture->getLevelData(0));
    std::memset(texture->getLevelData(0), 0xAB, texture->getLevelSize(0));
    PSSG::PDatabase* database = texture->getDatabase();
    ASSERT_NE(nullptr, database);
    Platform::plHandle event = nullptr;
    ASSERT_EQ(0, m_manager->requestAsyncCapture(texture, event));
    ASSERT_NE(nullptr, event);
    dreScreenshotHelper* helper = m_manager->getScreenshotHelper();
    ASSERT_NE(nullptr, helper);

    const int32_t states[] = {dreScreenshotHelper::STATE_CAPTURE, dreScreenshotHelper::STATE_WAITING,
                              dreScreenshotHelper::STATE_FINISHING, dreScreenshotHelper::STATE_IDLE,
                              dreScreenshotHelper::STATE_IDLE};
    for (uint32_t frame = 0; frame < 5; ++frame)
    {
        SCOPED_TRACE("frame " + std::to_string(frame + 1));
        Platform::pdxClearCallLog(screenContext());
        runChain(
            {new drePostProcessTask(&m_postProcess, m_manager.get(), m_targets.get(), &m_gui, &m_views, 1.0f, true)});
        EXPECT_EQ(states[frame], helper->getState());
        const Log log = Platform::pdxGetCallLog(screenContext());
        const size_t copy = indexOf(log, "CopyResource()");
        PSSG::PRenderTarget* own = helper->getRenderTarget();
        if (frame == 1 || frame == 2)
        {
            ASSERT_NE(nullptr, own);
            EXPECT_EQ(own, database->link(dreScreenshotHelper::c_renderTargetName));
            EXPECT_EQ(32u, own->getWidth());
            EXPECT_EQ(16u, own->getHeight());
            EXPECT_EQ(PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM, own->getTexelFormat());
            EXPECT_TRUE(own->getTexture()->isRenderTargetTexture());
        }
        else
        {
            EXPECT_EQ(nullptr, own);
            EXPECT_EQ(nullptr, database->link(dreScreenshotHelper::c_renderTargetName));
        }
        if (frame == 1)
        {
            EXPECT_LT(copy, m_postProcess.m_chainAt) << "copied before the chain";
        }
        else
        {
            EXPECT_EQ(log.size(), copy);
        }
        const bool done = frame >= 3;
        EXPECT_EQ(done ? Platform::plWaitResult::Signaled : Platform::plWaitResult::Timeout,
                  Platform::plWaitForObject(event, 0));
        if (frame == 3)
        {
            // Nothing is rasterised here: the target holds what it was made
            // with, and the LDR target's white never reached the texture.
            const std::vector<uint8_t> texels = firstTexels(texture);
            EXPECT_EQ(std::vector<uint8_t>(16, 0x00), texels);
        }
    }
    EXPECT_EQ(nullptr, helper->getTarget());
}

// The alpha objects after tone mapping: "lighted_scene_depth" with the
// current LDR target at the viewport scaled by the render scale, then the
// set's recorded list runs on the screen's context; the draws count into
// the alpha LDR pass.
TEST_F(drePostProcessTasksTest, AlphaLDRExecutesItsSetIntoTheCurrentLDRTargetAtTheScaledViewport)
{
    PSSG::PRenderTarget* current = m_targets->getCurrentSceneLDR();
    dreCommandListSet set;
    set.prepare(false);
    PSSG::PRenderPassDescription pass;
    pass.m_depth = m_targets->m_lightedSceneDepth;
    pass.m_colour[0] = current;
    pass.m_renderScale = 0.5f;
    PSSG::PCommandList* list = nullptr;
    ASSERT_TRUE(m_device->prepareCommandLists(nullptr, &list, 1, "alphaLDR", pass));
    PSSG::PRenderContext* recording = m_device->getRecordingContext();
    ASSERT_NE(nullptr, recording);
    m_device->beginRecording(recording, list);
    m_device->endRecording(recording, list);
    set.getCommandListArray().push_back(list);

    // Something else bound before, as the tone mapping leaves it.
    fillWhite(m_targets->getPreviousSceneLDR());
    // Work counted on the screen's context before the task is not the
    // pass's.
    auto* immediate = static_cast<PSSG::PDX11ImmediateCommandList*>(m_device->getImmediateCommandList());
    for (int i = 0; i < 3; ++i)
        immediate->dispatchCompute(1, 1, 1);
    ASSERT_EQ(3u, immediate->getStatistics().m_dispatches);
    Platform::pdxClearCallLog(screenContext());
    Platform::pdxClearErrors(screenContext());
    dreFrameRenderStatistics statistics;
    statistics.m_passes[dreFrameRenderStatistics::PASS_ALPHA_LDR].m_draws = 5;
    auto* task = new dreRenderAlphaLDRTask(&set, &statistics, m_targets.get(), 0.5f);
    EXPECT_EQ(UTH_AFFINITY_WORKER, task->getAffinity());
    runChain({task});

    // The targets reach the device with the list's own recording; the
    // screen's context keeps them for what follows.
    EXPECT_EQ(Log{"ExecuteCommandList(0)"}, Platform::pdxGetCallLog(screenContext()));
    EXPECT_EQ(0u, set.getCommandListCount()) << "executed and freed";
    const PSSG::PRenderTargets& bound = m_device->getImmediateCommandList()->getTargets();
    EXPECT_EQ(current, bound.m_colour[0]);
    EXPECT_EQ(m_targets->m_lightedSceneDepth, bound.m_depth);
    EXPECT_EQ(int32_t(c_width / 2), bound.m_viewport.m_width);
    EXPECT_EQ(int32_t(c_height / 2), bound.m_viewport.m_height);
    const PSSG::PRenderStatistics& alpha = statistics.m_passes[dreFrameRenderStatistics::PASS_ALPHA_LDR];
    EXPECT_EQ(5u, alpha.m_draws) << "added to what the pass held";
    EXPECT_EQ(0u, alpha.m_dispatches) << "the context's count starts again for the pass";
}

// The GUI's and the text's tasks as the frame graph links them: the GUI
// process task on the main thread between the two tasks given, then the
// geometry and command-list spawners, the last returned; the three text
// tasks on workers at the default priority, "Render Text Task" returned.
TEST_F(drePostProcessTasksTest, TheGuiAndTextTasksFollowTheirGivenTasks)
{
    auto* after = new uthBarrierTask("after");
    auto* before = new uthWaitableTask("before");
    uthTask* guiSpawner = m_gui.buildRenderTasks(after, before);
    ASSERT_EQ(1u, after->getSuccessorCount());
    uthTask* process = after->getSuccessor(0);
    EXPECT_STREQ("gumProcessGuiTask", process->getName());
    EXPECT_EQ(UTH_AFFINITY_ATTACHED, process->getAffinity());
    ASSERT_EQ(2u, process->getSuccessorCount());
    EXPECT_EQ(before, process->getSuccessor(0));
    uthTask* geometry = process->getSuccessor(1);
    EXPECT_STREQ("gumGuiGeometryTaskSpawner", geometry->getName());
    ASSERT_EQ(1u, geometry->getSuccessorCount());
    EXPECT_EQ(guiSpawner, geometry->getSuccessor(0));
    EXPECT_STREQ("gumGuiCommandListTaskSpawner", guiSpawner->getName());
    EXPECT_EQ(0u, guiSpawner->getSuccessorCount());

    uthTask* render = dinTextManager::s_createTextTasks(guiSpawner);
    ASSERT_EQ(1u, guiSpawner->getSuccessorCount());
    uthTask* text = guiSpawner->getSuccessor(0);
    std::vector<uthTask*> texts;
    for (uthTask* task = text; task != nullptr; task = task->getSuccessorCount() != 0 ? task->getSuccessor(0) : nullptr)
        texts.push_back(task);
    ASSERT_EQ(3u, texts.size());
    EXPECT_STREQ("dinTextGeometryTaskSpawner", texts[0]->getName());
    EXPECT_STREQ("dreDynamicGeometrySynchroTask", texts[1]->getName());
    EXPECT_STREQ("Render Text Task", texts[2]->getName());
    EXPECT_EQ(render, texts[2]);
    for (uthTask* task : texts)
    {
        EXPECT_EQ(UTH_AFFINITY_WORKER, task->getAffinity()) << task->getName();
        EXPECT_EQ(UTH_PRIORITY_DEFAULT, task->getPriority()) << task->getName();
    }
    for (uthTask* task : {static_cast<uthTask*>(after), process, geometry, guiSpawner, texts[0], texts[1], texts[2],
                          static_cast<uthTask*>(before)})
        uthTaskManager::destroyTask(task);
}

// ---- The uber post-process set-up --------------------------------------------------------

class dreSetupUberPostProcessTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_levelId = wgaTest::makeCurrentEmptyLevel("uber.kle");
        m_lock = std::make_unique<wgaLevelLock>(m_levelId);
        m_level = m_lock->getLevel();
        ASSERT_NE(nullptr, m_level);
        ASSERT_NE(nullptr, m_level->getLevelProperties());
    }
    void TearDown() override
    {
        m_lock.reset();
        LevelFixture::TearDown();
    }
    // The task as the frame graph makes it, run on this thread.
    void run(drePostProcManager* postProcess, dreRenderConstants* constants)
    {
        const float position[4] = {1.0f, 2.0f, 3.0f, 1.0f};
        auto* task = new dreSetupUberPostProcess(postProcess, m_level, position, constants);
        EXPECT_EQ(c_dreRenderPriority, task->getPriority());
        EXPECT_EQ(UTH_AFFINITY_ANY, task->getAffinity());
        task->doWork(nullptr);
        uthTaskManager::destroyTask(task);
    }

    uint32_t m_levelId = 0;
    std::unique_ptr<wgaLevelLock> m_lock;
    wgaLevel* m_level = nullptr;
};

// The sources come from the level's properties and database around the
// culling camera; the fog record lands in the constants as vectors 2, 3,
// 0, 1, 4, with fog only while the switch is on and the visualize-debug
// mode is not 1; a level without properties leaves everything as it was.
TEST_F(dreSetupUberPostProcessTest, TheFogRecordLandsInTheConstantsInItsOwnOrder)
{
    struct Case
    {
        const char* m_name;
        bool m_fogSwitch;
        int32_t m_visualizeDebug;
        bool m_fog;
    };
    const Case cases[] = {
        {"fog", true, 0, true},
        {"fog in another debug view", true, 2, true},
        {"the fog-free debug view", true, 1, false},
        {"fog switched off", false, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        RecordingPostProcess postProcess;
        postProcess.m_fogEnabled = c.m_fogSwitch;
        postProcess.setVisualizeDebug(c.m_visualizeDebug, 1);
        postProcess.m_fog = !c.m_fog;
        dreRenderConstants constants;
        run(&postProcess, &constants);
        EXPECT_EQ(1, postProcess.m_sources);
        EXPECT_EQ(m_level->getLevelProperties(), postProcess.m_sourcesProperties);
        EXPECT_EQ(m_level->getDatabase(), postProcess.m_sourcesDatabase);
        EXPECT_EQ(2.0f, postProcess.m_sourcesPosition.y);
        EXPECT_EQ(c.m_fog, postProcess.m_fog);
        const uint32_t order[5] = {2, 3, 0, 1, 4};
        for (uint32_t v = 0; v < 5; ++v)
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(float(10 * order[v] + i), constants.uberPostProcessVectors[v][i]) << v << "," << i;
    }

    m_lock.reset();
    m_levelId =
        wgaTest::makeCurrentEmptyLevel("bare.kle", wgaTest::c_allFlags & ~uint32_t(wgaLevel::FLAG_LEVEL_PROPERTIES));
    m_lock = std::make_unique<wgaLevelLock>(m_levelId);
    m_level = m_lock->getLevel();
    ASSERT_NE(nullptr, m_level);
    ASSERT_EQ(nullptr, m_level->getLevelProperties());
    RecordingPostProcess postProcess;
    dreRenderConstants constants;
    constants.uberPostProcessVectors[0][0] = -7.0f;
    run(&postProcess, &constants);
    EXPECT_EQ(0, postProcess.m_sources);
    EXPECT_EQ(-7.0f, constants.uberPostProcessVectors[0][0]);
}

} // namespace
