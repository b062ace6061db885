// The post-process and 2-D tasks on the graphics stand-in, run by workers of
// a task manager as the frame graph runs them: a frame without a 3-D scene
// clears the previous LDR scene target (the render manager's clear colour,
// alpha 0) before the GUI draws and composes with the draw-3D flag off; the
// alpha objects after tone mapping draw into the current LDR target at the
// scaled viewport; a capture copies the current LDR target before the
// post-process chain and signals its event only once the helper is idle;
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

} // namespace
