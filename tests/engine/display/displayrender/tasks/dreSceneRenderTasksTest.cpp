// dreSceneRenderTasksTest.cpp
// The scene render tasks on the stand-in's immediate context: the clears,
// copies and set executions of each task in order (read from the call log,
// every list's node drawing a count of its own), the statistics passes they
// add to, nothing off worker 0, the debug materials, the occlusion
// read-back copy, the refractive task under the debug view, the forced
// shadows of the deferred-lights task, and the same draws with command
// lists on the workers as inline on the main thread.
#include "engine/display/displayrender/tasks/dreSceneRenderTasks.h"

#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/display/displayrender/tasks/dreSceneCommandListSpawners.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/render/PSSGRenderTarget.h"

#include "tests/engine/display/displayrender/tasks/dreSceneTaskTestSupport.h"

using namespace SceneTaskTest;

namespace
{
using R = dreDeferredRenderer;

Log concat(std::initializer_list<Log> parts)
{
    Log all;
    for (const Log& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The sets the render tasks execute, in their order.
const std::vector<uint32_t> c_executionOrder = {R::CLS_TERRAIN_ZPASS,
                                                R::CLS_ZPASS,
                                                R::CLS_GBUFFER,
                                                R::CLS_FORWARD_ZPASS,
                                                R::CLS_ZPASS_DYNAMIC,
                                                R::CLS_FORWARD_ZPASS_DYNAMIC,
                                                R::CLS_GBUFFER_DYNAMIC,
                                                R::CLS_LEAVES_AND_GRASS,
                                                R::CLS_TERRAIN,
                                                R::CLS_DECAL,
                                                R::CLS_FORWARD_LIT_OPAQUE,
                                                R::CLS_FORWARD_UNLIT_OPAQUE,
                                                R::CLS_WATER_OCCLUDERS,
                                                R::CLS_REFRACTION_LIT,
                                                R::CLS_REFRACTION,
                                                R::CLS_CORNEA,
                                                R::CLS_EYELASH,
                                                R::CLS_ALPHA_LIT,
                                                R::CLS_ALPHA_UNLIT,
                                                R::CLS_ALPHA_LIT_DEPTH0,
                                                R::CLS_ALPHA_LIT_DEPTH1,
                                                R::CLS_ALPHA_UNLIT_DEPTH};

// Reads what every recorded list of the sets holds, in execution order,
// before the render tasks play them.
class SnapshotTask : public uthTask
{
public:
    SnapshotTask(dreDeferredRenderer& renderer, std::vector<Log>& lists)
        : uthTask("SnapshotTask"), m_renderer(renderer), m_lists(lists)
    {
        setAffinity(UTH_AFFINITY_ATTACHED);
    }
    void doWork(uthTaskWorker*) override
    {
        for (uint32_t index : c_executionOrder)
        {
            dreCommandListSet& set = m_renderer.getCommandListSet(index);
            for (uint32_t i = 0; i < set.getCommandListCount(); ++i)
            {
                const PSSG::PDX11CommandBinding* binding =
                    PSSG::PDX11RenderDevice::getCommandBinding(set.getCommandListArray()[i]);
                m_lists.push_back(binding != nullptr
                                      ? effectsOf(Platform::pdxGetCommandListLog(binding->getCommandList()))
                                      : Log{"no binding"});
            }
        }
    }

private:
    dreDeferredRenderer& m_renderer;
    std::vector<Log>& m_lists;
};

class dreSceneRenderTasksTest : public SceneTaskFixture
{
protected:
    const dreViewSet& views() const { return m_renderer->getViewSet(); }

    // The seven scene spawners (not the alpha LDR one), made.
    std::vector<uthTask*> makeSpawners()
    {
        const dreViewSet* v = &m_renderer->getViewSet();
        const dreRenderList* l = m_lists.get();
        dreDeferredRenderer& r = *m_renderer;
        return {new dreGBufferCommandListTaskSpawner(l, v, 1.0f, r),
                new dreForwardOpaqueZPassCommandListTaskSpawner(l, v, 1.0f, r),
                new dreForwardLitOpaqueCommandListTaskSpawner(l, v, 1.0f, r, 12.0f),
                new dreForwardUnlitOpaqueCommandListTaskSpawner(l, v, 1.0f, r),
                new dreRefractiveCommandListTaskSpawner(l, v, 1.0f, r, 12.0f),
                new dreForwardLitCommandListTaskSpawner(l, v, 1.0f, r, 12.0f),
                new dreForwardUnlitCommandListTaskSpawner(l, v, 1.0f, r)};
    }
    // Runs the spawners at once on the test thread.
    void runSpawners()
    {
        for (uthTask* spawner : makeSpawners())
        {
            spawner->doWork(mainWorker());
            uthTaskManager::destroyTask(spawner);
        }
    }
    // The six render tasks, in the frame graph's order.
    std::vector<dreRenderTask*> makeRenderTasks()
    {
        dreDeferredRenderer& r = *m_renderer;
        return {new dreRenderGBufferTask(views(), m_lists.get(), 1.0f, nullptr, r),
                new dreRenderDeferredSSAOTask(views(), 1.0f, nullptr),
                new dreRenderDeferredLightsTask(views(), m_lists.get(), 1.0f, 12.0f, r.getForcedShadowLights(), nullptr,
                                                nullptr, true, true, nullptr, nullptr, r),
                new dreRenderForwardOpaqueTask(views(), m_lists.get(), 1.0f, false, nullptr, r),
                new dreRenderRefractiveTask(views(), 1.0f, r),
                new dreRenderForwardAlphaTask(1.0f, r)};
    }
    // Runs task on worker and disposes of it; what reached the screen.
    Log run(dreRenderTask* task, uthTaskWorker* worker = nullptr)
    {
        sent();
        task->doWork(worker != nullptr ? worker : mainWorker());
        uthTaskManager::destroyTask(task);
        return effects();
    }
    // The first texel of target, read back into texture (of its shape).
    std::vector<uint8_t> firstTexel(PSSG::PRenderTarget* target, PSSG::PTexture* texture)
    {
        EXPECT_TRUE(m_device->readBack(target, texture));
        const uint8_t* texels = texture->getLevelData(0);
        return texels != nullptr ? std::vector<uint8_t>(texels, texels + 4) : std::vector<uint8_t>{};
    }
    PSSG::PTexture* readBackTextureFor(PSSG::PRenderTarget* target)
    {
        PSSG::PTexture* texture = make<PSSG::PTexture>((std::string(target->getName()) + "ReadBack").c_str());
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, texture->setSizeAndFormat(target->getWidth(), target->getHeight(),
                                                                      target->getTexelFormat(), 1, false));
        return texture;
    }
};

// Every render task plays its sets, clears and copies in its order; the
// draws of each pass count in its statistics pass.
TEST_F(dreSceneRenderTasksTest, EachTaskPlaysItsSetsInItsOrder)
{
    startWorkers(0);
    fillAll();
    prepareSets(true);
    runSpawners();
    m_renderer->getFrameStatistics().reset();
    const std::vector<dreRenderTask*> tasks = makeRenderTasks();
    for (dreRenderTask* task : tasks)
    {
        EXPECT_EQ(UTH_AFFINITY_ATTACHED, task->getAffinity()) << task->getName();
        EXPECT_EQ(c_dreRenderPriority, task->getPriority()) << task->getName();
    }
    // The G-buffer's count is taken before terrain and decals.
    const Log counted = concat({drawsOf({{1, 39}}, 2),
                                drawsOf({{0, 39}, {18, 39}, {27, 39}}, 0),
                                drawsOf({{0, 0}, {19, 9}, {18, 8}, {20, 10}, {21, 11}}, 0),
                                drawsOf({{3, 21}, {4, 21}, {3, 32}, {4, 32}}, 0),
                                {"CopyResource()"}, // the occlusion read-back
                                drawsOf({{0, 39}, {18, 39}, {27, 39}}, 1),
                                drawsOf({{3, 48}, {4, 48}, {3, 49}, {4, 49}}, 1),
                                drawsOf({{0, 43}, {19, 44}, {18, 45}, {20, 46}, {21, 47}}, 1),
                                drawsOf({{27, 7}, {22, 10}}, 2)});
    EXPECT_EQ(concat({{"ClearDepthStencilView(3,0)"}, counted, drawsOf({{1, 7}}, 2), drawsOf({{25, 37}}, 2)}),
              run(tasks[0]));
    EXPECT_EQ(m_targets->m_depth, m_list->getSampledDepth()) << "handed over after the depth pre-passes";
    EXPECT_EQ(Log{}, run(tasks[1]));
    EXPECT_EQ(Log{"ClearRenderTargetView()"}, run(tasks[2])) << "the lit image";
    const Log opaqueLit = drawsOf({{3, 17}, {3, 10}}, 2);
    const Log opaqueUnlit = drawsOf({{4, 18}}, 2);
    EXPECT_EQ(concat({opaqueLit, opaqueUnlit, drawsOf({{17, 13}}, 0)}), run(tasks[3]));
    EXPECT_EQ(concat({{"CopyResource()"}, drawsOf({{26, 38}}, 2), drawsOf({{24, 36}}, 2), drawsOf({{16, 16}}, 2)}),
              run(tasks[4]));
    const Log alphaLit = concat({drawsOf({{8, 2}}, 2), drawsOf({{7, 3}}, 2), drawsOf({{5, 19}, {5, 10}}, 2)});
    const Log alphaUnlit = drawsOf({{6, 20}}, 2);
    EXPECT_EQ(concat({alphaLit, alphaUnlit, drawsOf({{8, 21}, {7, 21}, {5, 21}, {8, 32}, {7, 32}, {5, 32}}, 0),
                      drawsOf({{8, 48}, {7, 48}, {5, 48}, {8, 49}, {7, 49}, {5, 49}}, 1), drawsOf({{6, 21}}, 2)}),
              run(tasks[5]));

    // Each pass's draws in its statistics pass; the depth passes of the
    // alpha objects count nowhere.
    const size_t expected[8] = {
        counted.size() - 1, 0, opaqueLit.size(), opaqueUnlit.size(), alphaLit.size(), alphaUnlit.size(), 0, 0};
    for (uint32_t pass = 0; pass < 8; ++pass)
        EXPECT_EQ(expected[pass], m_renderer->getFrameStatistics().m_passes[pass].m_draws) << "pass " << pass;
    EXPECT_TRUE(Platform::pdxGetErrors(m_context).empty()) << Platform::pdxGetErrors(m_context)[0];
}

// Off worker 0 (the owner of the screen's context) a render task does
// nothing; the sets wait for the one that does.
TEST_F(dreSceneRenderTasksTest, OffWorkerZeroATaskDoesNothing)
{
    startWorkers(1);
    fillAll();
    prepareSets(true);
    runSpawners();
    for (dreRenderTask* task : makeRenderTasks())
    {
        const std::string name = task->getName();
        EXPECT_EQ(Log{}, run(task, m_manager->getWorker(1))) << name;
    }
    EXPECT_NE(nullptr, m_renderer->getCommandListSet(R::CLS_GBUFFER).getInlineBarrier()) << "not executed";
    prepareSets(true);
}

// The copy of the depth chain's smallest level lands where the occlusion
// read-back looks, with the culling camera (view 11): a frame reads the copy
// of two frames before (the second frame waits for the first copy).
TEST_F(dreSceneRenderTasksTest, TheReadBackCopyIsFoundByTheOcclusionReadBack)
{
    startWorkers(0);
    prepareSets(true);
    for (uint32_t frame = 0; frame < 4; ++frame)
    {
        SCOPED_TRACE("frame " + std::to_string(frame));
        PSSG::PCamera camera;
        // The occlusion task reads before the G-buffer task copies.
        PSSG::PTexture* read = m_renderer->getOcclusionReadback(true, camera);
        const uint32_t source = frame >= 2 ? frame - 2 : 0;
        if (frame == 0)
        {
            EXPECT_EQ(nullptr, read);
        }
        else
        {
            EXPECT_EQ(m_targets->m_depthWork[source & 1], read);
            EXPECT_FLOAT_EQ(10.0f + float(source), camera.getWorldMatrix().m_rows[3].x);
        }
        PSSG::PMatrix4 world = PSSG::PMatrix4::identity();
        world.m_rows[3].x = 10.0f + float(frame);
        m_renderer->getViewSet().m_cameras[11].setWorldMatrix(world);
        EXPECT_EQ(Log({"ClearDepthStencilView(3,0)", "CopyResource()"}),
                  run(new dreRenderGBufferTask(views(), m_lists.get(), 1.0f, nullptr, *m_renderer)));
        ASSERT_TRUE(m_device->endFrame());
    }
}

// "VIEWDEBUG\DebugMaterialsMode": whatever was drawn, Gray leaves the
// diffuse target (0.73, 0.73, 0.73, 1), White & Matt the diffuse white and
// the material (1, 0, 0, 0), Shiny the material 0.
TEST_F(dreSceneRenderTasksTest, TheDebugMaterialsOverwriteTheGBufferTargets)
{
    startWorkers(0);
    PSSG::PRenderTarget* diffuse = m_targets->m_gBuffer[0];
    PSSG::PRenderTarget* material = m_targets->m_gBuffer[1];
    PSSG::PTexture* diffuseTexels = readBackTextureFor(diffuse);
    PSSG::PTexture* materialTexels = readBackTextureFor(material);
    const std::vector<uint8_t> drawn = {51, 102, 153, 204};
    struct Case
    {
        int32_t m_mode;
        std::vector<uint8_t> m_diffuse;
        std::vector<uint8_t> m_material;
    };
    const Case cases[] = {
        {0, drawn, drawn},
        {1, {186, 186, 186, 255}, drawn},
        {2, {255, 255, 255, 255}, {255, 0, 0, 0}},
        {3, drawn, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.m_mode));
        auto* screen = dynamic_cast<PSSG::PDX11ImmediateCommandList*>(m_list);
        ASSERT_NE(nullptr, screen);
        PSSG::PRenderTarget* const both[4] = {diffuse, material, nullptr, nullptr};
        screen->setRenderTargets(nullptr, both, PSSG::PDepthSelection{});
        screen->setClearColor(0.2f, 0.4f, 0.6f, 0.8f);
        screen->clear(1);
        ASSERT_TRUE(m_renderer->setIntSwitch("VIEWDEBUG\\DebugMaterialsMode", c.m_mode));
        prepareSets(true);
        run(new dreRenderGBufferTask(views(), m_lists.get(), 1.0f, nullptr, *m_renderer));
        EXPECT_EQ(c.m_diffuse, firstTexel(diffuse, diffuseTexels));
        EXPECT_EQ(c.m_material, firstTexel(material, materialTexels));
    }
}

// Under the debug view the refractive task still makes the refraction
// source (the lit image's blit target, the depth copy) but plays no set.
TEST_F(dreSceneRenderTasksTest, UnderTheDebugViewTheRefractiveTaskOnlyFillsTheSource)
{
    startWorkers(0);
    fillAll();
    prepareSets(true);
    runSpawners();
    m_renderer->setDebugView(true);
    EXPECT_EQ(Log{"CopyResource()"}, run(new dreRenderRefractiveTask(views(), 0.5f, *m_renderer)));
    EXPECT_EQ(m_targets->m_refraction, m_list->getTargets().m_colour[0]);
    EXPECT_EQ(PSSG::scaledViewport(m_targets->m_refraction, 0.5f).m_width, m_list->getViewport().m_width);
    for (uint32_t set : {R::CLS_WATER_OCCLUDERS, R::CLS_REFRACTION_LIT, R::CLS_REFRACTION})
        EXPECT_NE(nullptr, m_renderer->getCommandListSet(set).getInlineBarrier()) << "set " << set << " not played";
    m_renderer->setDebugView(false);
    prepareSets(true);
}

// "SHADOW\ForceAllShadows": off, all lights are drawn in one go; on with an
// empty forced list the same; on with lights, each takes the first shadow
// slot and the visible-light vector alone and has its sub-graph worked off
// before the task goes on; the list is empty afterwards.
TEST_F(dreSceneRenderTasksTest, ForcedShadowsDrawEachForcedLightThroughItsOwnGraph)
{
    startWorkers(2);
    prepareSets(true);
    auto lightsTask = [this]
    {
        dreDeferredRenderer& r = *m_renderer;
        return new dreRenderDeferredLightsTask(views(), m_lists.get(), 1.0f, 12.0f, r.getForcedShadowLights(), nullptr,
                                               nullptr, true, true, nullptr, nullptr, r);
    };
    const Log off = run(lightsTask());
    ASSERT_TRUE(m_renderer->setBoolSwitch("SHADOW\\ForceAllShadows", true));
    EXPECT_EQ(off, run(lightsTask()));
    EXPECT_EQ(Log{"ClearRenderTargetView()"}, off);

    PSSG::PLightNode* cascaded = make<PSSG::PLightNode>("cascadedLight");
    cascaded->m_isCascaded = true;
    PSSG::PLightNode* spot = make<PSSG::PLightNode>("spotLight");
    spot->m_isCascaded = false;
    dreLightRenderer& lights = *m_renderer->getLightRenderer();
    dreShadowRenderer& shadows = *m_renderer->getShadowRenderer();
    for (PSSG::PLightNode* last : {spot, cascaded})
    {
        m_renderer->getForcedShadowLights().clear();
        m_renderer->getForcedShadowLights().push_back(last == spot ? cascaded : spot);
        m_renderer->getForcedShadowLights().push_back(last);
        lights.getVisibleCubemaps().push_back(nullptr);
        // Each forced light's graph records its one light batch into a
        // command list of its own (empty here: the lighting shaders are not
        // loaded), executed by its own finish.
        Log forced = off;
        forced.push_back("ExecuteCommandList(0)");
        forced.push_back("ExecuteCommandList(0)");
        EXPECT_EQ(forced, run(lightsTask()));
        const dreShadowRenderer::SShadowLightSlot& slot = shadows.getShadowLightSlot(0);
        EXPECT_EQ(last, slot.m_light);
        EXPECT_EQ(last->m_isCascaded ? 5u : 1u, slot.m_splitCount);
        EXPECT_EQ(0u, slot.m_firstSplit);
        EXPECT_FLOAT_EQ(1.0f, slot.m_fade);
        EXPECT_FALSE(slot.m_inactive);
        ASSERT_EQ(1u, lights.getVisibleLights().size());
        EXPECT_EQ(last, lights.getVisibleLights()[0]);
        EXPECT_EQ(0u, lights.getVisibleCubemaps().size());
        CommonCore::tvVector<uthTask*> queued;
        m_manager->collectQueuedTasks(queued);
        EXPECT_EQ(0u, queued.size()) << "the light's graph has run";
        // Drawn once: the next frame's selection lists them again.
        EXPECT_EQ(0u, m_renderer->getForcedShadowLights().size());
    }
}

// The same frame with "RENDERTASKS\UseCommandLists" on (chunk tasks record
// on the workers, the render tasks execute their lists) and off (the render
// tasks run the chunk tasks inline): the same draws reach the screen in the
// same order and count in the same statistics passes.
TEST_F(dreSceneRenderTasksTest, CommandListsOnAndOffDrawTheSame)
{
    startWorkers(3);
    fillAll();
    Log screens[2];
    std::vector<uint32_t> counted[2];
    std::vector<Log> recorded;
    for (bool inlineMode : {true, false})
    {
        SCOPED_TRACE(inlineMode ? "inline" : "command lists");
        prepareSets(inlineMode);
        auto* start = new uthBarrierTask();
        auto* snapshot = new SnapshotTask(*m_renderer, recorded);
        for (uthTask* spawner : makeSpawners())
        {
            start->addSuccessor(spawner);
            static_cast<dreCommandListTaskSpawner*>(spawner)->m_completionTask = snapshot;
            spawner->addSuccessor(snapshot);
        }
        uthTask* previous = snapshot;
        for (dreRenderTask* task : makeRenderTasks())
        {
            previous->addSuccessor(task);
            previous = task;
        }
        auto* end = new uthWaitableTask();
        previous->addSuccessor(end);
        sent();
        m_renderer->getFrameStatistics().reset();
        start->release();
        ASSERT_TRUE(m_manager->releaseAndWork(end));
        screens[inlineMode ? 0 : 1] = effects();
        for (const PSSG::PRenderStatistics& pass : m_renderer->getFrameStatistics().m_passes)
            counted[inlineMode ? 0 : 1].push_back(pass.m_draws);
    }
    // Each executed list stands for what it recorded.
    Log expanded;
    size_t next = 0;
    for (const std::string& entry : screens[1])
    {
        if (entry != "ExecuteCommandList(0)")
        {
            expanded.push_back(entry);
            continue;
        }
        ASSERT_LT(next, recorded.size());
        expanded.insert(expanded.end(), recorded[next].begin(), recorded[next].end());
        ++next;
    }
    EXPECT_EQ(recorded.size(), next) << "every recorded list is executed";
    EXPECT_LT(60u, recorded.size());
    EXPECT_EQ(screens[0], expanded);
    EXPECT_EQ(counted[0], counted[1]) << "the executed lists' draws count in their passes";
    EXPECT_NE(0u, counted[0][0]);
    EXPECT_TRUE(Platform::pdxGetErrors(m_context).empty()) << Platform::pdxGetErrors(m_context)[0];
}

} // namespace
