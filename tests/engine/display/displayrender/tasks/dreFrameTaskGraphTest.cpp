// dreFrameTaskGraphTest.cpp
// The frame graph's shape as the builder makes it (names, priorities,
// affinities, held flags and edges), its closing order, the shapes without
// the 3-D part, without the post-process and 2-D part and without particle
// updates, and the update part built by the application or by the 3-D part.
#include "engine/display/displayrender/tasks/dreFrameTaskGraph.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreParticleStatistics.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/draw/dreRenderedMeshList.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "tests/engine/world/wgaLevelTestSupport.h"
#include "tests/engine/world/worldcore/wcoReportTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Runs the real frame builder against an empty level and checks what it did through a graph record
// rather than through rendered output. SetUp hands m_record to the renderer, frame() builds and
// works one frame, and a test then asks the record by name for nodes, edges, counts and closing
// steps. The frame manager's public slots are the second channel: a test may fill them before a
// frame and looks afterwards at which were emptied. Request flags and slots must be set before
// frame() is called, and a test that builds twice clears the record in between, so that its counts
// concern the second build alone.
class dreFrameTaskGraphTest : public wgaTest::LevelFixture
{
protected:
    // The order matters: the frame manager and the level exist before the renderer that works with
    // them. If the level assertion fails, googletest skips the test body but still calls TearDown,
    // which therefore has to cope with members that are still null.
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_frames = wgaFrameManager::s_create();
        m_levelId = wgaTest::buildEmptyLevel("graph.kle");
        // The lock is kept for the whole test because m_level comes from it and is used without
        // further checks until TearDown.
        m_lock = new wgaLevelLock(m_levelId);
        m_level = m_lock->getLevel();
        ASSERT_NE(nullptr, m_level);
        m_renderer = new dreDeferredRenderer();
        // Attached before anything is built, so the record sees the first node onwards. The
        // renderer keeps using this member, which outlives it because TearDown deletes the
        // renderer.
        m_renderer->setGraphRecord(&m_record);
        // Only the level is filled in here. The other request fields keep their defaults, which
        // ask for the full graph; single tests switch one part off before calling frame().
        m_request.m_level = m_level;
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the renderer goes before the level lock, and both go before the
        // frame manager. Deleting a null pointer does nothing, so a SetUp that stopped early needs
        // no extra test for these two.
        delete m_renderer;
        delete m_lock;
        // The anchors are released while the manager still exists, since the next call destroys
        // it.
        if (m_frames != nullptr)
            m_frames->releaseRenderAnchors();
        wgaFrameManager::s_destroy();
        LevelFixture::TearDown();
    }

    // Builds and runs the frame; the end task is released and worked so
    // that nothing of the frame is left behind.
    uthTask* frame()
    {
        // The 3-D part has already been worked when this returns, as the closing steps show; what
        // comes back is the held end task of the post-process and 2-D part, or null when that part
        // was not requested.
        uthTask* end = m_renderer->buildRenderTasks(nullptr, m_lists, m_camera, 12.0f, m_request, m_clock);
        if (end != nullptr)
        {
            // Held flag and name are read before the release, because the task may run as soon as
            // it is released.
            EXPECT_TRUE(end->isHeld());
            EXPECT_STREQ("taskPPAnd2DFinished", end->getName());
            EXPECT_TRUE(uthTaskManager::s_get()->releaseAndWork(end));
        }
        // Callers compare this with null or discard it. The task has already been worked, so the
        // pointer is not meant to be followed.
        return end;
    }

    // Looks up a recorded node and reports a missing name as a failure. It returns a reference, so
    // a miss needs an object to refer to: the default-made static node lets the remaining
    // comparisons run instead of following a null pointer.
    const dreFrameGraphRecord::Node& node(const char* name)
    {
        const dreFrameGraphRecord::Node* found = m_record.find(name);
        EXPECT_NE(nullptr, found) << name;
        static const dreFrameGraphRecord::Node s_none;
        return found != nullptr ? *found : s_none;
    }
    // Compares positions in the record, that is the order in which tasks were made, not the order
    // in which they run. A name that was not recorded has a negative index and makes the answer
    // false.
    bool before(const char* first, const char* second) const
    {
        const int32_t a = m_record.indexOf(first);
        const int32_t b = m_record.indexOf(second);
        return a >= 0 && b >= 0 && a < b;
    }

    wgaFrameManager* m_frames = nullptr;
    uint32_t m_levelId = 0;
    wgaLevelLock* m_lock = nullptr;
    wgaLevel* m_level = nullptr;
    dreDeferredRenderer* m_renderer = nullptr;
    // Filled by the renderer while it builds. It is not emptied between frames by this fixture, so
    // a test with two builds calls clear() itself.
    dreFrameGraphRecord m_record;
    dreRenderList m_lists;
    PSSG::PCamera m_camera;
    dreFrameRenderRequest m_request;
    wcoClock m_clock;
};

// One expected node. The rows are written as plain initialiser lists, so changing the order of
// these fields changes the meaning of every row.
struct RowCase
{
    const char* m_name;
    int32_t m_priority;
    int32_t m_affinity; // 0: not checked
    bool m_held;
};

// Checks nodes by name in the full graph, with 3-D, post-process and particle updates left on.
TEST_F(dreFrameTaskGraphTest, TheTablesNamesPrioritiesAffinitiesAndHeldFlags)
{
    (void)frame();
    // The row {"dreDebugNextFrameTask", 3, 3, false} demands priority 3, affinity 3 and a task
    // that is not held, while {"barrierStartAllTask3D", 5, 0, true} demands priority 5 and a held
    // task and leaves its affinity open.
    const RowCase rows[] = {
        {"barrierStartAllTask3D", 5, 0, true},
        {"task3DFinished", 5, 0, true},
        {"occlusionCullingAndCompileNodeDone", 5, 0, false},
        {"dreDebugNextFrameTask", 3, 3, false},
        {"dreTextureStreamingNextFrameTask", 3, 3, false},
        {"WaitUpdateMatricesTasks", 5, 0, true},
        {"updateGlobalTransformFinished", 5, 0, false},
        {"barrierHLODTask", 5, 0, true},
        {"dreComputeHierarchicalLODTask", 5, 0, false},
        {"CompileNodeTaskFinished", 5, 0, true},
        {"dreCompileNodeTaskSpawner", 4, 0, false},
        {"dreProcessEmitterTask", 3, 2, false},
        {"barrierUpdateParticlesFinished", 5, 0, true},
        {"dreUpdateParticlesTaskSpawner", 4, 2, false},
        {"saveLastFrameTransformStarted", 5, 0, false},
        {"visibleZonesCollectFinished", 5, 0, false},
        {"lightCollectStarted", 5, 0, false},
        {"shadowLightSelectionFinished", 5, 0, false},
        {"visibleObjectsCollectStarted", 5, 0, false},
        {"dreGBufferCommandListTaskSpawner", 4, 0, false},
        {"dreSetupUberPostProcess", 3, 3, false},
        {"dreRenderGBufferTask", 3, 1, false},
        {"dreRenderDeferredSSAOTask", 3, 1, false},
        {"dreRenderDeferredLightsTask", 3, 1, false},
        {"dreRenderForwardOpaqueTask", 3, 1, false},
        {"dreRenderRefractiveTask", 3, 1, false},
        {"dreRenderForwardAlphaTask", 3, 1, false},
        {"dreObjectAlphaLDRCommandListTaskSpawner", 4, 0, false},
        {"taskPPAnd2DFinished", 5, 0, true},
        {"dreRenderGuiTask", 3, 2, false},
        {"dreRenderTonemapHDRTask", 3, 2, false},
        {"dreRenderAlphaLDRTask", 3, 2, false},
        {"drePostProcessTask", 3, 2, false},
        {"dreRenderDebugDraw2DTask", 3, 2, false},
        {"drePresentTask", 3, 2, false},
    };
    // Non-fatal expectations with the row's name attached, so one run reports each row that
    // differs instead of stopping at the first.
    for (const RowCase& row : rows)
    {
        const dreFrameGraphRecord::Node& found = node(row.m_name);
        EXPECT_EQ(row.m_priority, found.m_priority) << row.m_name;
        if (row.m_affinity != 0)
        {
            EXPECT_EQ(row.m_affinity, found.m_affinity) << row.m_name;
        }
        EXPECT_EQ(row.m_held, found.m_held) << row.m_name;
    }
    // The update part is built by the 3-D part when the application did
    // not: its rows come after the first five.
    EXPECT_TRUE(before("dreTextureStreamingNextFrameTask", "WaitUpdateMatricesTasks"));
    EXPECT_TRUE(before("WaitUpdateMatricesTasks", "saveLastFrameTransformStarted"));
    // The particle pass has no row in the table; only its place is pinned down, after the forward
    // alpha pass and before the end task of the 2-D part.
    EXPECT_TRUE(before("dreRenderForwardAlphaTask", "dreRenderParticlesTask"));
    EXPECT_TRUE(before("dreRenderParticlesTask", "taskPPAnd2DFinished"));
}

// One dependency, read as "m_waiter runs after m_prerequisite". Swapping the two names asks for
// the opposite edge.
struct EdgeCase
{
    const char* m_waiter;
    const char* m_prerequisite;
};

TEST_F(dreFrameTaskGraphTest, TheTablesEdges)
{
    (void)frame();
    // Rows can be followed as chains. dreRenderDeferredSSAOTask waits for
    // dreRenderParticlesOpaqueTask, which waits for dreRenderGBufferTask, which waits for the
    // G-buffer spawner; saveLastFrameTransformStarted waits for that same spawner, and
    // task3DFinished in turn waits for it, so the 3-D part cannot end before the saving has
    // started.
    const EdgeCase edges[] = {
        {"task3DFinished", "barrierStartAllTask3D"},
        {"occlusionCullingAndCompileNodeDone", "barrierStartAllTask3D"},
        {"dreDebugNextFrameTask", "occlusionCullingAndCompileNodeDone"},
        {"task3DFinished", "dreDebugNextFrameTask"},
        {"occlusionCullingAndCompileNodeDone", "dreTextureStreamingNextFrameTask"},
        {"updateGlobalTransformFinished", "barrierStartAllTask3D"},
        {"updateGlobalTransformFinished", "dreCompileNodeTaskSpawner"},
        {"dreComputeHierarchicalLODTask", "updateGlobalTransformFinished"},
        {"barrierHLODTask", "dreComputeHierarchicalLODTask"},
        {"CompileNodeTaskFinished", "updateGlobalTransformFinished"},
        {"barrierUpdateParticlesFinished", "dreUpdateParticlesTaskSpawner"},
        {"dreUpdateParticlesTaskSpawner", "dreProcessEmitterTask"},
        {"WaitUpdateMatricesTasks", "CompileNodeTaskFinished"},
        {"WaitUpdateMatricesTasks", "barrierHLODTask"},
        {"WaitUpdateMatricesTasks", "barrierUpdateParticlesFinished"},
        {"task3DFinished", "saveLastFrameTransformStarted"},
        {"dreDebugNextFrameTask", "saveLastFrameTransformStarted"},
        {"occlusionCullingAndCompileNodeDone", "visibleZonesCollectFinished"},
        {"occlusionCullingAndCompileNodeDone", "WaitUpdateMatricesTasks"},
        {"lightCollectStarted", "CompileNodeTaskFinished"},
        {"shadowLightSelectionStarted", "lightCollectFinished"},
        {"shadowLightSelectionFinished", "lightCollectFinished"},
        {"visibleObjectsCollectStarted", "barrierUpdateParticlesFinished"},
        {"dreGBufferCommandListTaskSpawner", "objectCollectFinished"},
        {"dreGBufferCommandListTaskSpawner", "dreTextureStreamingNextFrameTask"},
        {"dreGBufferCommandListTaskSpawner", "dreSetupUberPostProcess"},
        {"dreForwardOpaqueZPassCommandListTaskSpawner", "dreGBufferCommandListTaskSpawner"},
        {"dreRenderGBufferTask", "dreGBufferCommandListTaskSpawner"},
        {"dreRenderGBufferTask", "dreForwardOpaqueZPassCommandListTaskSpawner"},
        {"saveLastFrameTransformStarted", "dreGBufferCommandListTaskSpawner"},
        {"dreRenderParticlesOpaqueTask", "dreRenderGBufferTask"},
        {"shadowRenderingStarted", "shadowLightSelectionFinished"},
        {"dreRenderDeferredSSAOTask", "dreRenderParticlesOpaqueTask"},
        {"dreRenderDeferredLightsTask", "shadowRenderingFinished"},
        {"dreRenderDeferredLightsTask", "dreRenderGBufferTask"},
        {"startForwardLightSelection", "shadowLightSelectionFinished"},
        {"fwdOpaqueLightSelectionFinished", "startForwardLightSelection"},
        {"dreForwardLitOpaqueCommandListTaskSpawner", "fwdAlphaLightSelectionFinished"},
        // The lit passes upload shadow splits only once they are made.
        {"dreForwardLitOpaqueCommandListTaskSpawner", "dreDeferredLightsCommandListTaskSpawner"},
        {"dreRefractiveCommandListTaskSpawner", "dreDeferredLightsCommandListTaskSpawner"},
        {"dreForwardLitCommandListTaskSpawner", "dreDeferredLightsCommandListTaskSpawner"},
        {"dreRenderForwardOpaqueTask", "dreRenderDeferredLightsTask"},
        {"dreRenderForwardOpaqueTask", "dreForwardUnlitOpaqueCommandListTaskSpawner"},
        {"dreRenderRefractiveTask", "dreRenderForwardOpaqueTask"},
        {"dreRenderForwardAlphaTask", "dreRenderRefractiveTask"},
        {"dreRenderRefractiveTask", "dreParticlesCommandListTaskSpawner"},
        {"dreRefractiveCommandListTaskSpawner", "dreParticlesCommandListTaskSpawner"},
        {"dreRenderParticlesTask", "dreRenderForwardAlphaTask"},
        {"task3DFinished", "dreRenderParticlesTask"},
        {"saveLastFrameTransformStarted", "dreObjectAlphaLDRCommandListTaskSpawner"},
        {"taskPPAnd2DFinished", "barrierStartAllTask3D"},
        {"dreRenderGuiTask", "task3DFinished"},
        {"dreRenderTonemapHDRTask", "dreRenderParticlesTask"},
        {"dreRenderAlphaLDRTask", "dreRenderTonemapHDRTask"},
        {"dreRenderAlphaLDRTask", "dreObjectAlphaLDRCommandListTaskSpawner"},
        {"drePostProcessTask", "dreRenderAlphaLDRTask"},
        {"drePostProcessTask", "dreRenderGuiTask"},
        {"dreRenderDebugDraw2DTask", "drePostProcessTask"},
        {"taskPPAnd2DFinished", "drePresentTask"},
    };
    // The failure text reads "waiter after prerequisite", the same way round as the row.
    for (const EdgeCase& edge : edges)
        EXPECT_TRUE(m_record.waitsFor(edge.m_waiter, edge.m_prerequisite))
            << edge.m_waiter << " after " << edge.m_prerequisite;
    // Every pass spawner whose draws read the previous frame's transforms
    // holds the transform saving back.
    for (const char* spawner :
         {"dreForwardOpaqueZPassCommandListTaskSpawner", "dreForwardLitOpaqueCommandListTaskSpawner",
          "dreForwardUnlitOpaqueCommandListTaskSpawner", "dreRefractiveCommandListTaskSpawner",
          "dreForwardLitCommandListTaskSpawner", "dreForwardUnlitCommandListTaskSpawner"})
        EXPECT_TRUE(m_record.waitsFor("saveLastFrameTransformStarted", spawner)) << spawner;
}

// Compares the whole step list, so an additional, missing or moved step fails as well as a wrong
// one.
TEST_F(dreFrameTaskGraphTest, TheClosingStepsRunInOrderAndClearTheSlots)
{
    (void)frame();
    // The wait edge from task3DFinished to WaitUpdateMatricesTasks is added while the latter is
    // still held and so cannot have finished yet. The start barrier is opened after the update
    // barriers, just before the 3-D part is worked. The end task is only returned, which leaves
    // its release to the caller.
    const std::vector<std::string> expected = {
        "release barrierHLODTask",
        "release CompileNodeTaskFinished",
        "release barrierUpdateParticlesFinished",
        "wait task3DFinished WaitUpdateMatricesTasks",
        "release WaitUpdateMatricesTasks",
        "release barrierStartAllTask3D",
        "work task3DFinished",
        "return taskPPAnd2DFinished",
    };
    std::vector<std::string> steps;
    // Copied into standard strings so that the two vectors compare directly and googletest can
    // print them.
    for (const CommonCore::tvString& step : m_record.m_steps)
        steps.emplace_back(step.c_str());
    EXPECT_EQ(expected, steps);
    // The slots hold tasks of one frame only. A pointer left behind would offer the next build a
    // task that has already been worked.
    EXPECT_EQ(nullptr, m_frames->m_startAll3DBarrier);
    EXPECT_EQ(nullptr, m_frames->m_hlodBarrier);
    EXPECT_EQ(nullptr, m_frames->m_compileNodeBarrier);
    EXPECT_EQ(nullptr, m_frames->m_updateParticlesBarrier);
    EXPECT_EQ(nullptr, m_frames->m_waitUpdateMatrices);
}

TEST_F(dreFrameTaskGraphTest, GatesOfTheFrameManagerAreWaitedForAndReleased)
{
    // Gates are placed in the slots before the build, as another part of the program would do. The
    // test neither releases nor deletes them: the frame takes them over, which the emptied slots
    // below confirm.
    m_frames->m_shadowSelectionGate = new wgaFrameWaitTask("shadowGate", UTH_AFFINITY_ANY);
    m_frames->m_occlusionGateA = new wgaFrameWaitTask("gateA", UTH_AFFINITY_ANY);
    m_frames->m_occlusionGateB = new wgaFrameWaitTask("gateB", UTH_AFFINITY_ANY);
    m_frames->m_shadowRenderingFollower = new wgaFrameWaitTask("follower", UTH_AFFINITY_ANY);
    (void)frame();
    EXPECT_EQ(nullptr, m_frames->m_shadowSelectionGate);
    EXPECT_EQ(nullptr, m_frames->m_occlusionGateA);
    EXPECT_EQ(nullptr, m_frames->m_occlusionGateB);
    EXPECT_EQ(nullptr, m_frames->m_shadowRenderingFollower);
    // The G-buffer spawner takes the shadow-selection gate and releases it
    // in the graph; gates B and A open last, after the start barrier.
    std::vector<std::string> steps;
    for (const CommonCore::tvString& step : m_record.m_steps)
        steps.emplace_back(step.c_str());
    // Gives the index of a step, or the length of the list when it is absent. A missing left-hand
    // step therefore fails its comparison, since the length is not less than any index.
    const auto at = [&](const char* text)
    { return std::find(steps.begin(), steps.end(), std::string(text)) - steps.begin(); };
    EXPECT_LT(at("release shadowGate"), at("release barrierHLODTask"));
    EXPECT_LT(at("release barrierStartAllTask3D"), at("release gateB"));
    EXPECT_LT(at("release gateB"), at("release gateA"));
    // The follower is let go while the graph is still being built, before the closing releases
    // begin with barrierHLODTask.
    EXPECT_LT(at("release follower"), at("release barrierHLODTask"));
}

TEST_F(dreFrameTaskGraphTest, WithoutTheThreeDPartOnlyTheFirstRowsAndThePostProcessPartExist)
{
    // Drops the scene but keeps the post-process and 2-D part, so frame() still gets an end task
    // to release.
    m_request.m_draw3D = false;
    (void)frame();
    // A count of exactly one also catches a task built twice, which a mere lookup by name would
    // miss.
    for (const char* name : {"barrierStartAllTask3D", "task3DFinished", "occlusionCullingAndCompileNodeDone",
                             "dreDebugNextFrameTask", "dreTextureStreamingNextFrameTask", "dreRenderGuiTask",
                             "drePostProcessTask", "dreRenderDebugDraw2DTask", "drePresentTask"})
        EXPECT_EQ(1u, m_record.count(name)) << name;
    // Tone mapping and the alpha LDR pass go as well, although they precede post-processing in the
    // full graph: both work on the output of the 3-D passes.
    for (const char* name :
         {"WaitUpdateMatricesTasks", "saveLastFrameTransformStarted", "dreRenderGBufferTask", "dreRenderTonemapHDRTask",
          "dreRenderAlphaLDRTask", "dreObjectAlphaLDRCommandListTaskSpawner"})
        EXPECT_EQ(0u, m_record.count(name)) << name;
    // In the full graph post-processing also waits for dreRenderAlphaLDRTask. With that task gone,
    // the edge to the GUI is what keeps the two in order.
    EXPECT_TRUE(m_record.waitsFor("drePostProcessTask", "dreRenderGuiTask"));
}

TEST_F(dreFrameTaskGraphTest, WithoutThePostProcessPartNoEndTaskAndNoAlphaLDRSpawner)
{
    m_request.m_postProcessAnd2D = false;
    // With a null end task frame() has nothing to release, so the 3-D part must have been finished
    // inside the build.
    EXPECT_EQ(nullptr, frame());
    // The spawner prepares draws for dreRenderAlphaLDRTask, which belongs to the part left out, so
    // it must not be made although the 3-D part is.
    EXPECT_EQ(0u, m_record.count("dreObjectAlphaLDRCommandListTaskSpawner"));
    EXPECT_EQ(0u, m_record.count("taskPPAnd2DFinished"));
    EXPECT_EQ(1u, m_record.count("dreRenderParticlesTask"));
}

TEST_F(dreFrameTaskGraphTest, WithoutParticleUpdatesDummiesStandInTheirPlaces)
{
    m_request.m_updateParticles = false;
    (void)frame();
    // The emitter and update tasks, then the geometry, synchronisation and
    // command-list tasks of both particle passes.
    EXPECT_EQ(8u, m_record.count("dummy"));
    // Names from the update part and from both passes, to show that a dummy replaces the real task
    // rather than being added beside it.
    for (const char* name : {"dreProcessEmitterTask", "dreUpdateParticlesTaskSpawner",
                             "dreOpaqueParticlesGeometryTaskSpawner", "dreParticlesCommandListTaskSpawner"})
        EXPECT_EQ(0u, m_record.count(name)) << name;
    // The passes themselves stay, since other tasks are ordered around them.
    EXPECT_EQ(1u, m_record.count("dreRenderParticlesOpaqueTask"));
    EXPECT_EQ(1u, m_record.count("dreRenderParticlesTask"));
}

TEST_F(dreFrameTaskGraphTest, AnUpdatePartOfTheApplicationIsTakenNotBuiltAgain)
{
    // Takes the place that barrierStartAllTask3D has when the 3-D part builds the update:
    // updateGlobalTransformFinished must wait for this task instead.
    uthTask* start = new wgaFrameWaitTask("applicationStart", UTH_AFFINITY_ANY);
    m_renderer->buildUpdateTasks(m_level, start, true, m_clock);
    EXPECT_EQ(1u, m_record.count("WaitUpdateMatricesTasks"));
    EXPECT_TRUE(m_record.waitsFor("updateGlobalTransformFinished", "applicationStart"));
    // The slot is how the prepared update part reaches the frame. Without it the rest of the test
    // would check an ordinary build, so this assertion is fatal.
    ASSERT_NE(nullptr, m_frames->m_waitUpdateMatrices);
    // Forgets the nodes of the separate update build; otherwise the count of zero after the frame
    // could not hold.
    m_record.clear();
    // Must come before frame(). The 3-D part waits for WaitUpdateMatricesTasks, which depends on
    // this task through the update part, so working the frame could not finish while it is held.
    start->release();
    (void)frame();
    EXPECT_EQ(0u, m_record.count("WaitUpdateMatricesTasks"));
    EXPECT_EQ(nullptr, m_frames->m_waitUpdateMatrices);
}

TEST_F(dreFrameTaskGraphTest, EveryTerrainBlendRequestGetsOneTask)
{
    const PSSG::PCamera camera;
    // The result is ignored on purpose: the test does not rely on a request with null arguments
    // being accepted.
    for (int i = 0; i < 3; ++i)
        (void)m_renderer->addTerrainBlendRequest(nullptr, camera, nullptr, nullptr);
    // Read before the frame, which empties the queue. The checks below hold for whatever number
    // was accepted, from 0 to 3.
    const uint32_t queued = m_renderer->getTerrainBlendRequests().size();
    (void)frame();
    EXPECT_EQ(queued, m_record.count("dreRenderTerrainBlendTask"));
    EXPECT_EQ(0u, m_renderer->getTerrainBlendRequests().size());
    // Edges can only be asked for if at least one blend task was made.
    if (queued != 0)
    {
        EXPECT_TRUE(m_record.waitsFor("dreRenderTerrainBlendTask", "dreGBufferCommandListTaskSpawner"));
        EXPECT_TRUE(m_record.waitsFor("task3DFinished", "dreRenderTerrainBlendTask"));
    }
    // A second frame without new requests must make no blend task, which shows that a request
    // lasts for one frame.
    m_record.clear();
    (void)frame();
    EXPECT_EQ(0u, m_record.count("dreRenderTerrainBlendTask"));
}

TEST_F(dreFrameTaskGraphTest, TheViewSetKeepsThePreviousFrameAndTheCullingCameraFollows)
{
    PSSG::PCamera first;
    // The two cameras differ in every coordinate, so a single component is enough to tell which
    // frame a stored camera comes from: x is 1 for the first and 4 for the second.
    first.setWorldMatrix(PSSG::PMatrix4::translation(1.0f, 2.0f, 3.0f));
    m_camera = first;
    (void)frame();
    PSSG::PCamera second;
    second.setWorldMatrix(PSSG::PMatrix4::translation(4.0f, 5.0f, 6.0f));
    m_camera = second;
    m_record.clear();
    (void)frame();
    const dreViewSet& views = m_renderer->getViewSet();
    // Entries 9 to 11 are filled although the count is 1, so the count does not cover them.
    EXPECT_EQ(1u, views.m_cameraCount);
    // Row 3 of the world matrix holds the translation. After two frames entry 10 still has x = 1
    // from the first, while entries 9 and 11 have x = 4 from the second.
    EXPECT_FLOAT_EQ(1.0f, views.m_cameras[10].getWorldMatrix().m_rows[3].x);
    EXPECT_FLOAT_EQ(4.0f, views.m_cameras[9].getWorldMatrix().m_rows[3].x);
    EXPECT_FLOAT_EQ(4.0f, views.m_cameras[11].getWorldMatrix().m_rows[3].x);
    EXPECT_FLOAT_EQ(4.0f, m_renderer->getCullingCamera().getWorldMatrix().m_rows[3].x);
    // Index 1 is y, which is 5 for the second camera and 2 for the first.
    EXPECT_FLOAT_EQ(5.0f, m_renderer->getShadowReferencePosition()[1]);
}

} // namespace

namespace
{
TEST_F(dreFrameTaskGraphTest, ARequestedMeshListCaptureSpansOneFrameAndIsWritten)
{
    // The debug switch makes the capture and the particle collector.
    ASSERT_TRUE(m_renderer->setBoolSwitch("RENDERTASKS\\StatisticsReports", true));
    // Owned by the renderer and present only while the switch is on, so it is fetched after
    // switching on and not used once the switch is off again.
    dreRenderedMeshListManager* capture = m_renderer->getMeshStatisticsManager();
    ASSERT_NE(nullptr, capture);
    EXPECT_EQ(capture, dreRenderedMeshListManager::s_singleton);
    EXPECT_NE(nullptr, dreParticleStatistics::s_instance);
    // Starts as the opposite of the expected value, so the check fails if the getter returns true
    // without writing the result.
    bool on = false;
    EXPECT_TRUE(m_renderer->getBoolSwitch("RENDERTASKS\\StatisticsReports", on));
    EXPECT_TRUE(on);

    // Keeps the report in a scratch folder, and the fixed time below makes its file name
    // predictable.
    wcoReportTest::ScratchFolder folder;
    const Platform::plSystemTime time = wcoReportTest::sampleTime();
    capture->setReportFileSystem(folder.fileSystem());
    // Passed by address, so the time has to stay alive while the frame writes the report; the
    // local does.
    capture->setReportTime(&time);

    // Only a request is made here. The frame starts the capture, ends it and writes the file, so
    // both flags must be down again afterwards.
    capture->requestCapture();
    (void)frame();
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_FALSE(capture->isCaptureRequested());
    EXPECT_TRUE(folder.exists("ombral_logs/RenderedMeshList_06-12-2026_09-05-01.xml"));

    // Switching off must clear both singletons as well as the renderer's own pointer, or later
    // code could reach a collector that is no longer in use.
    ASSERT_TRUE(m_renderer->setBoolSwitch("RENDERTASKS\\StatisticsReports", false));
    EXPECT_EQ(nullptr, m_renderer->getMeshStatisticsManager());
    EXPECT_EQ(nullptr, dreRenderedMeshListManager::s_singleton);
    EXPECT_EQ(nullptr, dreParticleStatistics::s_instance);
}
} // namespace
