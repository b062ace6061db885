// dreVisibleObjectCollectionTest.cpp
// The visible-object collection: jobs and batches cut at the batch size,
// the node test (skip mask, stamp, LOD last-level rule), the limits of a
// fresh culling object, the collection on tasks giving the same lists on
// one and on several workers, a render-list pool that runs dry, and the
// fixed collections of a frame without zone culling.
#include "engine/display/displayrender/visibility/dreVisibleObjectCollection.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/draw/dreRenderListView.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "platform/win32/plDebug.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// The shift is done on a 64-bit value because the tests ask for pass bits as high as 33, which an
// int could not hold.
constexpr uint64_t bit(int n) { return uint64_t(1) << n; }

// A camera at the origin looking along +x (or -x).
PSSG::PCamera lookingAlongX(float direction = 1.0f)
{
    PSSG::PCamera camera;
    // Rows are the camera's axes in world space. The camera looks along its own negative z, so a
    // third row of (-direction, 0, 0) makes it look along +direction on x. The first row changes
    // sign along with it, which keeps the basis right-handed for both directions.
    camera.setWorldMatrix(PSSG::PMatrix4{{{0, 0, direction, 0}, {0, 1, 0, 0}, {-direction, 0, 0, 0}, {0, 0, 0, 1}}});
    camera.updateMatrices();
    return camera;
}

// The lists' nodes as (list, instance) in drawing order, chunk by chunk.
std::vector<std::pair<int32_t, const void*>> contents(const dreRenderList& lists)
{
    // The order is part of the result: lists by index, then chunks through m_nextChunk, then nodes
    // through m_right. Two results are therefore equal only if the drawing order matches too, not
    // just the set of instances.
    std::vector<std::pair<int32_t, const void*>> found;
    for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
        for (const PBTreeNodeForRenderList* chunk = lists.getList(l).getRoot(); chunk != nullptr;
             chunk = chunk->m_nextChunk)
            for (const PBTreeNodeForRenderList* node = chunk; node != nullptr; node = node->m_right)
                found.emplace_back(l, node->m_renderInstance);
    return found;
}

// The render-list pool is shared static state, so the fixture creates one only if none exists and
// remembers in m_ownPool whether it has to destroy it. Tests build their scene with makeNode and
// pass it straight to the static culling steps, without a frame around them.
class dreVisibleObjectCollectionTest : public MaterialTest::MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        m_ownPool = dreRenderList::s_getPool() == nullptr;
        if (m_ownPool)
        {
            ASSERT_EQ(0, dreRenderList::s_createPool());
        }
    }
    void TearDown() override
    {
        if (m_ownPool)
            dreRenderList::s_destroyPool();
        MaterialFixture::TearDown();
    }

    // A render node (or a LOD node) with a box of half size 1 at (x, 0, 0)
    // and one instance of shader.
    template <typename Node = PSSG::PRenderNode>
    Node* makeNode(const char* name, float x, PSSG::PShaderInstance* shader, float y = 0.0f)
    {
        // No scene traversal runs here, so the global matrix is set by hand to the same value as
        // the local one. The inverse is updated last because it depends on that global matrix.
        Node* node = make<Node>(name);
        const PSSG::PMatrix4 matrix = PSSG::PMatrix4::translation(x, y, 0);
        node->setLocalMatrix(matrix);
        node->setGlobalMatrix(matrix);
        node->setBounds({-1.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f});
        node->updateInverseGlobalMatrix();
        // A null shader leaves the node without an instance. The LOD test uses this so that
        // anything listed must come from one of the levels and not from the LOD node itself.
        if (shader != nullptr)
        {
            auto* instance = make<PSSG::PRenderStreamInstance>((std::string(name) + "Instance").c_str());
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, instance->setShaderInstance(shader, nullptr));
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addRenderInstance(instance));
        }
        return node;
    }

    // True only if SetUp created the pool; a pool that was already there is left alone by
    // TearDown.
    bool m_ownPool = false;
};

TEST_F(dreVisibleObjectCollectionTest, JobsFillBatchesUpToTheBatchSizeAndNeverSpanThem)
{
    // The node pointers stay null and the views are all zero, since only counts, costs and the
    // address of the second array are checked.
    std::vector<PSSG::PRenderNode*> first(600), second(10);
    const PSSG::PMatrix4 views[13] = {};
    // With one view, 600 nodes of cost 1 split into 256, 256 and 88; the 10 nodes of the second
    // call still fit the open batch, giving 88 + 10 = 98. With thirteen views a node costs 2, so
    // 128 nodes fill a batch: 600 is four times 128 plus 88, and the last batch costs 176 + 20 =
    // 196.
    struct Case
    {
        uint32_t viewCount;
        std::vector<uint32_t> costs;
        std::vector<uint32_t> jobNodes;
    };
    // One view costs a unit per node; thirteen views two.
    const Case cases[] = {
        {1, {256, 256, 98}, {256, 256, 88, 10}},
        {13, {256, 256, 256, 256, 196}, {128, 128, 128, 128, 88, 10}},
    };
    for (const Case& c : cases)
    {
        CommonCore::tvVector<dreCullingBatch> batches;
        CommonCore::tvVector<dreCullingJob> jobs;
        // Both calls append to the same vectors. The second one has to continue the batch the
        // first left partly filled, but with a job of its own, because a job points into a single
        // node array.
        dreOcclusionCulling::s_addJobs(batches, jobs, first.data(), 600, views, c.viewCount, 256);
        dreOcclusionCulling::s_addJobs(batches, jobs, second.data(), 10, views, c.viewCount, 256);
        std::vector<uint32_t> costs, jobNodes;
        for (const dreCullingBatch& batch : batches)
        {
            costs.push_back(batch.m_cost);
            EXPECT_NE(nullptr, batch.m_renderList);
        }
        for (const dreCullingJob& job : jobs)
            jobNodes.push_back(job.m_nodeCount);
        EXPECT_EQ(c.costs, costs) << c.viewCount;
        EXPECT_EQ(c.jobNodes, jobNodes) << c.viewCount;
        // The second collection's job starts the last batch's second job.
        const dreCullingBatch& last = batches[batches.size() - 1];
        EXPECT_EQ(2u, last.m_jobCount);
        EXPECT_EQ(second.data(), jobs[last.m_firstJob + 1].m_nodes);
        // Each batch holds a render list, so the batches are released before the next case builds
        // new ones.
        dreOcclusionCulling::s_releaseBatches(batches, jobs);
        EXPECT_EQ(0u, batches.size());
    }
}

TEST_F(dreVisibleObjectCollectionTest, AFreshObjectLimitsAsAFreshClassificationView)
{
    // The LOD thresholds start at the classification view's own limits, so
    // that an object of pass bit 3 (kind 7, limited by the second
    // threshold) 30 units away is collected before the LOD library sets
    // them.
    const dreOcclusionCulling culling;
    const dreCullingLimits limits = culling.computeLimits();
    // The reference view is built without a camera or any limits applied, so its fields show the
    // defaults that the fresh culling object has to reproduce.
    dreRenderList fresh;
    const dreRenderListView reference(&fresh, false);
    EXPECT_EQ(reference.m_kind8Limit, limits.m_lodThresholdsSquared[0]);
    EXPECT_EQ(reference.m_kind7Limit, limits.m_lodThresholdsSquared[1]);
    EXPECT_EQ(reference.m_bit17FarLimit, limits.m_lodThresholdsSquared[2]);
    EXPECT_EQ(reference.m_bit19FarLimit, limits.m_lodThresholdsSquared[3]);
    EXPECT_EQ(4000.0f * 4000.0f, limits.m_farLimitSquared) << "undergrowth quality other than 1";
    EXPECT_TRUE(limits.m_lodLimits);

    dreRenderList lists;
    const PSSG::PCamera camera = lookingAlongX();
    dreRenderListView view(&lists, camera, false);
    // The limits have to be copied into the view before the node test, which classifies against
    // the view. The node below is 30 units from the origin, a squared distance of 900, and the
    // thresholds are squared as well.
    dreCollectVisibleObjectsTask::s_setUpView(view, 0, limits);
    PSSG::PRenderNode* node = makeNode("near", 30.0f, makePassShader("kind7", bit(3)));
    const dreCullingJob job{nullptr, 0, &camera.getViewProjectionMatrix(), 1};
    EXPECT_TRUE(dreCollectVisibleObjectsTask::s_testNode(view, node, job, dreOcclusionCulling::c_objectSkipMask, 7,
                                                         {0, 0, 0, 1}, 0.0, 1.0f));
    EXPECT_EQ(1u, lists.getList(dreRenderList::listIndex(7, 0)).getNodeCount());
}

TEST_F(dreVisibleObjectCollectionTest, TheNodeTestSkipsMaskedNodesAndStampsVisibleOnes)
{
    dreRenderList lists;
    const PSSG::PCamera camera = lookingAlongX();
    dreRenderListView view(&lists, camera, false);
    dreCollectVisibleObjectsTask::s_setUpView(view, 0, dreOcclusionCulling().computeLimits());
    PSSG::PShaderInstance* shader = makePassShader("state", bit(33));
    // A node passes if at least one of the job's views sees it. That is why x = -50 is collected
    // through views[0] although the classification view looks the other way, while y = 500 fails
    // both.
    const PSSG::PMatrix4 views[2] = {lookingAlongX(-1.0f).getViewProjectionMatrix(), camera.getViewProjectionMatrix()};
    // The first view looks away, the second sees what lies ahead.
    const dreCullingJob job{nullptr, 0, views, 2};
    struct Case
    {
        // The node test is given the skip mask 0x100001, which is bit 20 and bit 0; one shared bit
        // is enough to reject a node, even one in plain view.
        uint32_t mask;
        float x;
        float y;
        bool collected;
    };
    const Case cases[] = {
        {0, 50.0f, 0.0f, true},         {0, -50.0f, 0.0f, true}, // seen by the first view
        {1u << 20, 50.0f, 0.0f, false},                          // hidden by the game: never, visible or not
        {1u << 0, 50.0f, 0.0f, false},                           // shadow only
        {0, 0.0f, 500.0f, false},                                // beside both views
    };
    int i = 0;
    for (const Case& c : cases)
    {
        // The lists carry over between cases, so without the reset the expected count of 0 or 1
        // would include earlier nodes.
        lists.reset();
        PSSG::PRenderNode* node = makeNode(("n" + std::to_string(i++)).c_str(), c.x, shader, c.y);
        node->setNodeMask(c.mask);
        // The old stamp 3 differs from the frame's 9, so a rejected node can be told apart by the
        // stamp it keeps.
        node->setFrameStamp(3);
        EXPECT_EQ(c.collected,
                  dreCollectVisibleObjectsTask::s_testNode(view, node, job, 0x100001, 9, {0, 0, 0, 1}, 0.0, 1.0f));
        EXPECT_EQ(c.collected ? 9u : 3u, node->getFrameStamp());
        EXPECT_EQ(c.collected ? 1u : 0u, lists.getList(dreRenderList::listIndex(1, 0)).getNodeCount());
    }
}

TEST_F(dreVisibleObjectCollectionTest, AHiddenLodNodeShowsItsLastLevelWhileItFades)
{
    PSSG::PShaderInstance* shader = makePassShader("state", bit(33));
    auto* lod = makeNode<PSSG::PLODRenderNode>("lod", 50.0f, nullptr);
    // Both levels sit at the same place with the same shader, so visibility cannot tell them
    // apart; only the level choice decides which instance is listed.
    PSSG::PRenderNode* near = makeNode("level0", 50.0f, shader);
    PSSG::PRenderNode* far = makeNode("level1", 50.0f, shader);
    lod->addRenderNode(0, near, false);
    lod->addRenderNode(1, far, false);
    lod->setThreshold(0, 100.0f);
    lod->setThreshold(1, 400.0f);
    // The value 1 lies below the first threshold of 100 and selects level 0; the 1e6 used later
    // lies above both 100 and 400.
    lod->selectLevel(1.0f, 0.0, 0.0f, 1.0f);
    lod->applyFade(1.0f);
    EXPECT_EQ(0, dreCollectVisibleObjectsTask::s_drawnLevel(*lod));

    // Beyond every threshold: the hidden state, index = level count.
    lod->selectLevel(1e6f, 10.0, 0.0f, 1.0f);
    // With two levels the hidden state has index 2, which is no valid level. s_drawnLevel has to
    // turn it into 1 while the fade runs and into -1 when the fade reaches 1, so callers must not
    // index with getCurrentLevel directly.
    ASSERT_EQ(2u, lod->getCurrentLevel());
    lod->applyFade(0.5f);
    EXPECT_EQ(1, dreCollectVisibleObjectsTask::s_drawnLevel(*lod)) << "the last level while fading";
    lod->applyFade(1.0f);
    EXPECT_EQ(-1, dreCollectVisibleObjectsTask::s_drawnLevel(*lod)) << "nothing once faded out";

    // The node test classifies the drawn level's visible nodes; the stamp of
    // this frame keeps the level it has.
    dreRenderList lists;
    const PSSG::PCamera camera = lookingAlongX();
    dreRenderListView view(&lists, camera, false);
    dreCollectVisibleObjectsTask::s_setUpView(view, 0, dreOcclusionCulling().computeLimits());
    const dreCullingJob job{nullptr, 0, &camera.getViewProjectionMatrix(), 1};
    // The fade was just completed, which would leave nothing to draw, so it is put back to the
    // middle before the node test runs.
    lod->applyFade(0.5f);
    lod->setFrameStamp(5);
    EXPECT_TRUE(dreCollectVisibleObjectsTask::s_testNode(view, lod, job, 0x100001, 5, {0, 0, 0, 1}, 10.0, 1.0f));
    const PBTreeNodeForRenderList* listed = lists.getList(dreRenderList::listIndex(1, 0)).getRoot();
    ASSERT_NE(nullptr, listed);
    // The instance must be that of the last level; finding the one of level0 would mean that the
    // hidden index was not mapped to the level before it.
    EXPECT_EQ(far->getFirstRenderInstance(), listed->m_renderInstance);
    EXPECT_EQ(1u, lists.getList(dreRenderList::listIndex(1, 0)).getNodeCount());
}

// ---- On tasks ------------------------------------------------------------------------

// The scene of the collection on tasks: 700 render nodes at distinct
// distances along the camera's axis, one in seven behind it, in two
// collections; each collection runs on a task manager of its own size.
class dreVisibleObjectCollectionTasks : public dreVisibleObjectCollectionTest
{
protected:
    void SetUp() override
    {
        dreVisibleObjectCollectionTest::SetUp();
        // The task manager is a global pointer. It is saved here because collect replaces it with
        // a local one, and TearDown puts it back even if a test ends early.
        m_previous = uthTaskManager::s_get();
        PSSG::PShaderInstance* shaders[3] = {makePassShader("opaque", bit(33)), makePassShader("alpha", bit(20)),
                                             makePassShader("kind0", bit(8))};
        for (uint32_t i = 0; i < 700; ++i)
        {
            // The multiples of 7 from 0 to 693 are 100 nodes and go behind the camera, which
            // leaves 600 ahead. Distances run from 5 to 5 + 699 * 1.5 = 1053.5, well inside the
            // default far limit of 4000, so only the view direction removes nodes.
            const float x = (i % 7 == 0 ? -1.0f : 1.0f) * (5.0f + float(i) * 1.5f);
            PSSG::PRenderNode* node = makeNode(("n" + std::to_string(i)).c_str(), x, shaders[i % 3]);
            (i < 500 ? m_first : m_second).getRenderNodes().registerRenderNode(node);
        }
        m_visible.push_back(&m_first);
        m_visible.push_back(&m_second);
    }
    void TearDown() override
    {
        uthTaskManager::s_set(m_previous);
        dreVisibleObjectCollectionTest::TearDown();
    }

    // One collection into lists on a manager of workers worker threads.
    void collect(uint32_t workers, dreOcclusionCulling& culling, dreRenderList& lists)
    {
        // The manager lives on the stack and is the global one just for this call. The workers are
        // stopped and the previous manager restored before it goes out of scope, otherwise the
        // global pointer would dangle.
        uthTaskManager manager;
        uthTaskManager::s_set(&manager);
        manager.initialize(uthTaskManagerDesc{workers, nullptr, 0, nullptr, workers});
        auto* start = new uthBarrierTask("visibleObjectsCollectStarted");
        auto* finish = new uthWaitableTask("objectCollectFinished");
        // The whole graph is built between start and finish while start is still held, so no
        // collection task can run before its links are complete. The 16 is the chunk size that the
        // lists report afterwards.
        culling.addCollectVisibleObjectsTasks(start, finish, lists, m_visible, nullptr, 16, lookingAlongX(), 0);
        start->release();
        EXPECT_TRUE(finish->releaseAndWait());
        manager.stopWorkers();
        uthTaskManager::s_set(m_previous);
    }

    uthTaskManager* m_previous = nullptr;
    dreRenderObjectCollection m_first{"first"};
    dreRenderObjectCollection m_second{"second"};
    // Points at the two member collections and does not own them; their order here is the order in
    // which their nodes are cut into jobs.
    CommonCore::tvVector<dreRenderObjectCollection*> m_visible;
};

TEST_F(dreVisibleObjectCollectionTasks, TheListsDoNotDependOnTheWorkerCount)
{
    std::vector<std::pair<int32_t, const void*>> reference;
    // The single-worker run comes first and supplies the reference; the runs with 4 and 8 workers
    // must match it in order as well as in content.
    for (uint32_t workers : {1u, 4u, 8u})
    {
        dreOcclusionCulling culling;
        culling.setObjectCullingBatchSize(64);
        dreRenderList lists;
        collect(workers, culling, lists);
        // Batches are cut before any visibility test, so the 100 nodes behind the camera count
        // too. The first collection's 500 nodes fill seven batches and leave 52; 12 nodes of the
        // second complete the eighth, and the other 188 make two full batches and one of 60.
        EXPECT_EQ(11u, culling.getObjectBatches().size()) << "700 nodes in batches of 64";
        const auto found = contents(lists);
        EXPECT_EQ(600u, found.size()) << "every node ahead of the camera, once";
        EXPECT_EQ(16, lists.getChunkSize());
        EXPECT_NE(nullptr, lists.getChunkHead(dreRenderList::listIndex(1, 0)));
        if (reference.empty())
            reference = found;
        else
            EXPECT_EQ(reference, found) << workers << " workers";
    }
}

// Guards s_output, because the sink can be called from several worker threads at once.
std::mutex s_outputLock;
std::string s_output;
void captureOutput(const char* text, void*)
{
    std::lock_guard<std::mutex> guard(s_outputLock);
    s_output += text;
}
size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search resumes one character after each hit, so overlapping occurrences count
    // separately.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(dreVisibleObjectCollectionTasks, ADryRenderListPoolSkipsItsBatchesAndReportsOnce)
{
    // Only the lists of the batches come from the pool; the frame's own list can still be created
    // without it. The pool is created again further down, which TearDown relies on if the fixture
    // owns it.
    dreRenderList::s_destroyPool();
    s_output.clear();
    Platform::plSetDebugOutputSink(&captureOutput, nullptr);
    // One culling object serves both frames, since the single report is expected across frames and
    // not once per frame.
    dreOcclusionCulling culling;
    for (int frame = 0; frame < 2; ++frame)
    {
        dreRenderList lists;
        collect(4, culling, lists);
        EXPECT_EQ(0u, contents(lists).size()) << "no batch had a list to classify into";
    }
    // The sink is removed before s_output is read without the lock.
    Platform::plSetDebugOutputSink(nullptr, nullptr);
    EXPECT_EQ(1u, countOf(s_output, "render-list pool ran dry")) << s_output;

    // With the pool back the next frame collects again.
    ASSERT_EQ(0, dreRenderList::s_createPool());
    dreRenderList lists;
    // The same culling object is used again, which shows that a dry frame leaves no state behind
    // that blocks later ones.
    collect(2, culling, lists);
    EXPECT_EQ(600u, contents(lists).size());
}

TEST_F(dreVisibleObjectCollectionTest, WithoutZoneCullingTheFixedCollectionsAreListed)
{
    wgaOcclusionManager manager(nullptr);
    dreOcclusionCulling culling;
    for (bool transient : {true, false})
    {
        CommonCore::tvVector<dreRenderObjectCollection*> visible;
        // With no zone task to start from, the call returns this barrier itself as the first task
        // and links it directly to the finish task.
        auto* hlod = new uthBarrierTask("barrierHLODTask");
        auto* finished = new dreEmptyTask("visibleZonesCollectFinished");
        EXPECT_EQ(hlod,
                  culling.addZoneAndOcclusionTasks(nullptr, hlod, finished, nullptr, nullptr, visible, nullptr, nullptr,
                                                   &manager, lookingAlongX(), transient, false, true, false));
        std::vector<std::string> names;
        for (dreRenderObjectCollection* collection : visible)
            names.push_back(collection->getName());
        // The comparison is ordered: Transients belongs between the other two and is left out when
        // the transient flag is false.
        EXPECT_EQ(transient ? (std::vector<std::string>{"Global", "Transients", "NoOcclusion"})
                            : (std::vector<std::string>{"Global", "NoOcclusion"}),
                  names);
        ASSERT_EQ(1u, hlod->getSuccessorCount()) << "no zone task";
        EXPECT_EQ(finished, hlod->getSuccessor(0));
        // The tasks are never released or submitted, so the test has to destroy them itself.
        uthTaskManager::destroyTask(finished);
        uthTaskManager::destroyTask(hlod);
    }
}

} // namespace
