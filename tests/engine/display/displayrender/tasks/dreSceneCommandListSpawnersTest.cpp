// dreSceneCommandListSpawnersTest.cpp
// The eight pass spawners on a render list with one node in every list:
// the chunk tasks each creates, set by set (names, colours, statistics
// passes, priorities, lists, pass masks, variants); the render-pass
// descriptions of the command lists prepared for them; the forward-light
// uploads of the lit spawners; the debug-view flag that silences the lit
// and refractive ones; no forward opaque objects, no Z-pass tasks; and the
// alpha LDR spawner's own unjittered view set.
#include "engine/display/displayrender/tasks/dreSceneCommandListSpawners.h"

#include "engine/display/displayrender/lighting/dreLightRenderer.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/render/PSSGRenderTarget.h"

#include "tests/engine/display/displayrender/tasks/dreSceneTaskTestSupport.h"

#include <sstream>

using namespace SceneTaskTest;

namespace
{
using R = dreDeferredRenderer;

constexpr uint64_t bit(uint32_t n) { return uint64_t(1) << n; }

// One row of a spawner's table as the test expects it.
struct ExpectedRow
{
    uint32_t m_set;
    const char* m_name;
    uint32_t m_colour;
    int32_t m_statisticsPass;
    int32_t m_priority;
    std::vector<std::pair<int32_t, uint64_t>> m_entries; // kind, pass mask
    int32_t m_variants;
};

// The chunk tasks a row creates on lists with one node each: entry order,
// variant 0 before 1 (kind 17 has only variant 0).
std::vector<std::string> tasksOf(const ExpectedRow& row)
{
    std::vector<std::string> tasks;
    for (const auto& entry : row.m_entries)
        for (int32_t variant = row.m_variants == 1 ? 1 : 0; variant <= (row.m_variants == 0 ? 0 : 1); ++variant)
        {
            if (entry.first == dreRenderList::kSingleVariantKind && variant != 0)
                continue;
            std::ostringstream text;
            text << row.m_name << " colour " << std::hex << row.m_colour << std::dec << " pass " << row.m_statisticsPass
                 << " priority " << row.m_priority << " list " << entry.first << "." << variant << " mask "
                 << entry.second;
            tasks.push_back(text.str());
        }
    return tasks;
}

const std::vector<ExpectedRow>& expectedRows()
{
    static const std::vector<ExpectedRow> s_rows = {
        // G-buffer spawner.
        {R::CLS_LEAVES_AND_GRASS, "Leaves Grass List Task", 0xB91415, 0, 5, {{27, bit(7)}, {22, bit(10)}}, 2},
        {R::CLS_GBUFFER_DYNAMIC,
         "GBuffer Dynamic Command List Task",
         0xB91415,
         0,
         5,
         {{0, bit(43)}, {19, bit(44)}, {18, bit(45)}, {20, bit(46)}, {21, bit(47)}},
         1},
        {R::CLS_GBUFFER,
         "GBuffer Command List Task",
         0xB91415,
         0,
         5,
         {{0, 129}, {19, bit(9)}, {18, bit(8)}, {20, bit(10)}, {21, bit(11)}},
         0},
        {R::CLS_TERRAIN, "Terrain Command List Task", 0xB91415, 0, 5, {{1, bit(7)}}, 2},
        {R::CLS_DECAL, "Decal List Task", 0xB91415, 0, 5, {{25, bit(37)}}, 2},
        {R::CLS_TERRAIN_ZPASS, "Terrain ZPass List Task", 0xB91415, 0, 5, {{1, bit(39)}}, 2},
        {R::CLS_ZPASS, "ZPass List Task", 0xB91415, 0, 5, {{0, bit(39)}, {18, bit(39)}, {27, bit(39)}}, 0},
        {R::CLS_ZPASS_DYNAMIC,
         "ZPass dynamic List Task",
         0xB91415,
         0,
         5,
         {{0, bit(39)}, {18, bit(39)}, {27, bit(39)}},
         1},
        // Forward opaque Z-pass.
        {R::CLS_FORWARD_ZPASS,
         "Fwd Opaque Z Pass Cmd List Task",
         0x901415,
         7,
         3,
         {{3, bit(21)}, {4, bit(21)}, {3, bit(32)}, {4, bit(32)}},
         0},
        {R::CLS_FORWARD_ZPASS_DYNAMIC,
         "Fwd Opaque Z Pass dynamic Cmd List Task",
         0x901415,
         7,
         3,
         {{3, bit(48)}, {4, bit(48)}, {3, bit(49)}, {4, bit(49)}},
         1},
        // Forward opaque lit and unlit.
        {R::CLS_FORWARD_LIT_OPAQUE, "Fwd Opaque Lit Cmd List Task", 0x8A5B3A, 2, 3, {{3, bit(17)}, {3, bit(10)}}, 2},
        {R::CLS_FORWARD_UNLIT_OPAQUE, "Fwd Opaque Unlit Cmd List Task", 0xD8C9BE, 3, 3, {{4, bit(18)}}, 2},
        // Refractive.
        {R::CLS_WATER_OCCLUDERS, "Water Occluder Cmd List Task", 0x549BFF, 7, 3, {{26, bit(38)}}, 2},
        {R::CLS_REFRACTION_LIT, "Refraction Lit Cmd List Task", 0x549BFF, 7, 3, {{24, bit(36)}}, 2},
        {R::CLS_REFRACTION, "Refraction Cmd List Task", 0x549BFF, 7, 3, {{16, bit(16)}}, 2},
        // Forward lit alpha.
        {R::CLS_CORNEA, "Fwd Alpha Lit Cornea Cmd List Task", 0xDB905E, 4, 3, {{8, bit(2)}}, 2},
        {R::CLS_EYELASH, "Fwd Alpha Lit Eyelash Cmd List Task", 0xDB905E, 4, 3, {{7, bit(3)}}, 2},
        {R::CLS_ALPHA_LIT, "Fwd Alpha Lit Cmd List Task", 0xDB905E, 4, 3, {{5, bit(19)}, {5, bit(10)}}, 2},
        {R::CLS_ALPHA_LIT_DEPTH0,
         "Fwd Alpha Lit Depth Cmd List Task",
         0x7A939E,
         7,
         3,
         {{8, bit(21)}, {7, bit(21)}, {5, bit(21)}, {8, bit(32)}, {7, bit(32)}, {5, bit(32)}},
         0},
        {R::CLS_ALPHA_LIT_DEPTH1,
         "Fwd Alpha Lit Depth Cmd List Task",
         0x7A939E,
         7,
         3,
         {{8, bit(48)}, {7, bit(48)}, {5, bit(48)}, {8, bit(49)}, {7, bit(49)}, {5, bit(49)}},
         1},
        // Forward unlit alpha.
        {R::CLS_ALPHA_UNLIT, "Fwd Alpha Unlit Cmd List Task", 0x7CBABA, 5, 3, {{6, bit(20)}}, 2},
        {R::CLS_ALPHA_UNLIT_DEPTH, "Fwd Alpha Unlit Depth Cmd List Task", 0x7A93D9, 7, 3, {{6, bit(21)}}, 2},
        // Alpha after tone mapping.
        {R::CLS_ALPHA_LDR, "Object Alpha LDR Cmd List Task", 0x901415, 6, 3, {{2, bit(12)}}, 2},
    };
    return s_rows;
}

// The sets the lit and refractive spawners fill.
bool isLitOrRefractive(uint32_t set)
{
    return set == R::CLS_FORWARD_LIT_OPAQUE || (set >= R::CLS_ALPHA_LIT && set <= R::CLS_ALPHA_LIT_DEPTH1) ||
           (set >= R::CLS_WATER_OCCLUDERS && set <= R::CLS_REFRACTION);
}

class dreSceneCommandListSpawnersTest : public SceneTaskFixture
{
protected:
    // Every spawner, in the frame graph's order, run on worker 0.
    void runSpawners(float renderScale = 1.0f)
    {
        const dreViewSet* views = &m_renderer->getViewSet();
        const dreRenderList* lists = m_lists.get();
        dreDeferredRenderer& r = *m_renderer;
        std::vector<dreCommandListTaskSpawner*> spawners;
        spawners.emplace_back(new dreGBufferCommandListTaskSpawner(lists, views, renderScale, r));
        spawners.emplace_back(new dreForwardOpaqueZPassCommandListTaskSpawner(lists, views, renderScale, r));
        spawners.emplace_back(new dreForwardLitOpaqueCommandListTaskSpawner(lists, views, renderScale, r, 12.0f));
        spawners.emplace_back(new dreForwardUnlitOpaqueCommandListTaskSpawner(lists, views, renderScale, r));
        spawners.emplace_back(new dreRefractiveCommandListTaskSpawner(lists, views, renderScale, r, 12.0f));
        spawners.emplace_back(new dreForwardLitCommandListTaskSpawner(lists, views, renderScale, r, 12.0f));
        spawners.emplace_back(new dreForwardUnlitCommandListTaskSpawner(lists, views, renderScale, r));
        spawners.emplace_back(new dreObjectAlphaLDRCommandListTaskSpawner(lists, views, renderScale, r));
        for (dreCommandListTaskSpawner* spawner : spawners)
        {
            EXPECT_EQ(c_dreSpawnerPriority, spawner->getPriority()) << spawner->getName();
            spawner->doWork(mainWorker());
            uthTaskManager::destroyTask(spawner);
        }
    }

    // The chunk tasks behind an inline set's barrier, described.
    std::vector<std::string> inlineTasksOf(uint32_t set)
    {
        std::vector<std::string> tasks;
        uthBarrierTask* barrier = m_renderer->getCommandListSet(set).getInlineBarrier();
        if (barrier == nullptr)
            return tasks;
        for (uint32_t i = 0; i < barrier->getSuccessorCount(); ++i)
        {
            auto* task = dynamic_cast<dreRenderListChunkTask*>(barrier->getSuccessor(i));
            if (task == nullptr)
            {
                tasks.push_back("not a chunk task");
                continue;
            }
            EXPECT_EQ(UTH_AFFINITY_ATTACHED, task->getAffinity());
            const dreListRef list = listOf(task->getChunk());
            std::ostringstream text;
            text << task->getName() << " colour " << std::hex << task->getProfileColor() << std::dec << " pass "
                 << task->getStatisticsPass() << " priority " << task->getPriority() << " list " << list.m_kind << "."
                 << list.m_variant << " mask " << task->getPassMask();
            tasks.push_back(text.str());
        }
        return tasks;
    }
};

TEST_F(dreSceneCommandListSpawnersTest, EachSpawnerCreatesTheChunkTasksOfItsTable)
{
    startWorkers(0);
    fillAll();
    for (bool debugView : {false, true})
    {
        SCOPED_TRACE(debugView ? "debug view" : "normal view");
        m_renderer->setDebugView(debugView);
        prepareSets(true);
        const uint32_t uploads = m_renderer->getLightRenderer()->getForwardUploadCount();
        runSpawners();
        // The forward lights of kinds 3, 24, 8, 7 and 5 before their draws;
        // none while the debug view shows no lit objects.
        EXPECT_EQ(debugView ? 0u : 5u, m_renderer->getLightRenderer()->getForwardUploadCount() - uploads);
        std::vector<bool> covered(R::CLS_COUNT, false);
        for (const ExpectedRow& row : expectedRows())
        {
            covered[row.m_set] = true;
            const bool silent = debugView && isLitOrRefractive(row.m_set);
            EXPECT_EQ(silent ? std::vector<std::string>{} : tasksOf(row), inlineTasksOf(row.m_set)) << row.m_name;
        }
        for (uint32_t set = 0; set < R::CLS_COUNT; ++set)
            if (!covered[set])
            {
                EXPECT_EQ(std::vector<std::string>{}, inlineTasksOf(set)) << "set " << set << " stays empty";
            }
        prepareSets(true); // the chunk tasks go unrun
    }
    m_renderer->setDebugView(false);
}

// In command-list mode each group's lists are prepared for its pass: the
// depth target and colour targets of the table, the viewport at the depth
// target's size times the render scale, halves away from zero.
TEST_F(dreSceneCommandListSpawnersTest, TheCommandListsStartWithTheirPassTargets)
{
    startWorkers(0);
    fillAll();
    prepareSets(false);
    runSpawners(0.5f);
    dreRenderTargetManager& t = *m_targets;
    PSSG::PRenderTarget* const none = nullptr;
    struct Case
    {
        uint32_t m_set;
        PSSG::PRenderTarget* m_depth;
        std::vector<PSSG::PRenderTarget*> m_colours;
    };
    const Case cases[] = {
        {R::CLS_LEAVES_AND_GRASS, t.m_depth, {t.m_gBuffer[0], t.m_gBuffer[1], t.m_gBuffer[2], t.m_gBuffer[3]}},
        {R::CLS_GBUFFER, t.m_depth, {t.m_gBuffer[0], t.m_gBuffer[1], t.m_gBuffer[2], none}},
        {R::CLS_ZPASS, t.m_depth, {none, none, none, none}},
        {R::CLS_FORWARD_ZPASS_DYNAMIC, t.m_depth, {t.m_gBuffer[2], t.m_gBuffer[3], none, none}},
        {R::CLS_REFRACTION_LIT, t.m_lightedSceneDepth, {t.m_lightedHdr, t.m_gBuffer[3], none, none}},
        {R::CLS_ALPHA_UNLIT_DEPTH, t.m_lightedSceneDepth, {t.m_gBuffer[1], none, none, none}},
        {R::CLS_ALPHA_LDR, t.m_lightedSceneDepth, {t.getCurrentSceneLDR(), none, none, none}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("set " + std::to_string(c.m_set));
        dreCommandListSet& set = m_renderer->getCommandListSet(c.m_set);
        ASSERT_NE(0u, set.getCommandListCount());
        for (uint32_t i = 0; i < set.getCommandListCount(); ++i)
        {
            const PSSG::PDX11CommandBinding* binding =
                PSSG::PDX11RenderDevice::getCommandBinding(set.getCommandListArray()[i]);
            ASSERT_NE(nullptr, binding);
            const PSSG::PRenderTargets& targets = binding->getTargets();
            EXPECT_EQ(c.m_depth, targets.m_depth);
            for (uint32_t slot = 0; slot < 4; ++slot)
                EXPECT_EQ(c.m_colours[slot], targets.m_colour[slot]) << "slot " << slot;
            EXPECT_EQ(33, targets.m_viewport.m_width) << "66 x 0.5";
            EXPECT_EQ(19, targets.m_viewport.m_height) << "18.5 rounds away from zero";
        }
    }
    // The queued chunk tasks record, then the lists go with the sets.
    m_manager->workFor(10000.0, false);
    prepareSets(false);
}

// Without forward opaque objects (kinds 3 and 4) the forward Z-pass spawner
// creates no task and prepares no list; its completion task is left alone.
TEST_F(dreSceneCommandListSpawnersTest, NoForwardOpaqueObjectsMeansNoForwardZPassTasks)
{
    startWorkers(0);
    fillAll({3, 4});
    prepareSets(false);
    auto* completion = new uthWaitableTask();
    dreForwardOpaqueZPassCommandListTaskSpawner spawner(m_lists.get(), &m_renderer->getViewSet(), 1.0f, *m_renderer);
    spawner.m_completionTask = completion;
    spawner.doWork(mainWorker());
    EXPECT_EQ(1, completion->getWaitCount()) << "only its hold";
    CommonCore::tvVector<uthTask*> queued;
    m_manager->collectQueuedTasks(queued);
    EXPECT_EQ(0u, queued.size());
    EXPECT_EQ(0u, m_renderer->getCommandListSet(R::CLS_FORWARD_ZPASS).getCommandListCount());
    EXPECT_EQ(0u, m_renderer->getCommandListSet(R::CLS_FORWARD_ZPASS_DYNAMIC).getCommandListCount());
    uthTaskManager::destroyTask(completion);
}

// The alpha LDR spawner draws after tone mapping with the frame's camera
// without jitter: a view set of its own made from view 9.
TEST_F(dreSceneCommandListSpawnersTest, TheAlphaLDRSpawnerDrawsWithItsOwnUnjitteredViews)
{
    dreViewSet& frame = m_renderer->getViewSet();
    auto at = [](float x)
    {
        PSSG::PCamera camera;
        PSSG::PMatrix4 world = PSSG::PMatrix4::identity();
        world.m_rows[3].x = x;
        camera.setWorldMatrix(world);
        return camera;
    };
    for (uint32_t view = 0; view < 12; ++view)
        frame.m_cameras[view] = at(100.0f + float(view));
    frame.m_cameras[9] = at(9.0f);
    frame.m_cameraCount = 3;
    frame.m_jitterScale = 2.5f;
    frame.m_jitterSampleCount = 4;
    dreObjectAlphaLDRCommandListTaskSpawner spawner(m_lists.get(), &frame, 1.0f, *m_renderer);
    ASSERT_NE(nullptr, spawner.m_views);
    EXPECT_NE(&frame, spawner.m_views);
    const dreViewSet& own = *spawner.m_views;
    for (uint32_t view = 0; view < 12; ++view)
    {
        const bool frameCamera = view == 0 || view == 9 || view == 10 || view == 11;
        EXPECT_FLOAT_EQ(frameCamera ? 9.0f : 0.0f, own.m_cameras[view].getWorldMatrix().m_rows[3].x) << view;
    }
    EXPECT_EQ(1u, own.m_cameraCount);
    EXPECT_FLOAT_EQ(1.0f, own.m_jitterScale);
    EXPECT_EQ(8u, own.m_jitterSampleCount);
}

} // namespace
