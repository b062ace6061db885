// dreShadowCasterCollectorTest.cpp
// The shadow-caster collection: caster volumes of a directional light above
// a horizontal camera and of a point light inside the frustum, the far
// plane cut, the caster test's flag word, size classes and skipped views,
// a LOD level's shadow children, and the collection on tasks giving one
// entry with a bit per view whatever the worker count.
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/draw/dreRenderListView.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// A camera at the origin looking along +x, Z up, near 1, far given.
PSSG::PCamera horizontalCamera(float far = 100.0f)
{
    PSSG::PCamera camera;
    camera.getProjection().m_nearPlane = 1.0f;
    camera.getProjection().m_farPlane = far;
    // The planes are read when the projection is updated, so they are set first. The matrices
    // follow last, once projection and world matrix are both in place.
    camera.updateProjection();
    // The rows are the camera's right, up and backward axes and its position: right is -y, up is
    // +z, and backward is -x, so it looks along +x.
    camera.setWorldMatrix(PSSG::PMatrix4{{{0, -1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}});
    camera.updateMatrices();
    return camera;
}

// A directional light's view straight above, looking down (its backward
// axis points up, toward the light).
PSSG::PCamera sunAbove()
{
    PSSG::PCamera camera;
    PSSG::PCameraProjection& projection = camera.getProjection();
    projection.m_isPerspective = false;
    // The box is 1000 wide and 1000 high around the view axis, so x and y from -500 to 500 are
    // covered.
    projection.m_top = 500.0f;
    projection.m_parameters[PSSG::PCameraProjection::c_bottom] = -500.0f;
    projection.m_parameters[PSSG::PCameraProjection::c_left] = -500.0f;
    projection.m_parameters[PSSG::PCameraProjection::c_right] = 500.0f;
    projection.m_nearPlane = 1.0f;
    projection.m_farPlane = 5000.0f;
    camera.updateProjection();
    // Unrotated axes leave backward at +z. From height 2000, with planes at 1 and 5000, the view
    // reaches from z = 1999 down to z = -3000.
    camera.setWorldMatrix(PSSG::PMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 2000, 1}}});
    camera.updateMatrices();
    return camera;
}

// A perspective light's view at position, looking along +x.
PSSG::PCamera pointLightAt(float x, float y, float z)
{
    PSSG::PCamera camera = horizontalCamera(1000.0f);
    PSSG::PMatrix4 world = camera.getWorldMatrix();
    // Only the position row changes; the axes and the projection, with its far plane at 1000, come
    // from the horizontal camera.
    world.m_rows[3] = PSSG::PVector4{x, y, z, 1};
    camera.setWorldMatrix(world);
    camera.updateMatrices();
    return camera;
}

// Asks about a point by placing a box of half size 0.01 there, because excludes() takes a box and
// a matrix.
bool excludesPoint(const dreShadowCasterVolumes& volumes, uint32_t view, float x, float y, float z)
{
    const PSSG::PVector4 small{-0.01f, -0.01f, -0.01f, 0};
    const PSSG::PVector4 big{0.01f, 0.01f, 0.01f, 0};
    return volumes.excludes(view, small, big, PSSG::PMatrix4::translation(x, y, z));
}

TEST(dreShadowCasterVolumes, ADirectionalLightAboveSweepsTheFrustumUpward)
{
    dreShadowCasterViews views;
    views.m_count = 1;
    views.m_cameras[0] = sunAbove();
    dreShadowCasterVolumes volumes;
    // The identity matrix stands for a zone without an offset, so the planes are in world space.
    volumes.compute(PSSG::PMatrix4::identity(), horizontalCamera(), views, 1);
    EXPECT_GE(volumes.m_counts[0], 5u);
    EXPECT_LE(volumes.m_counts[0], 18u);
    EXPECT_FALSE(excludesPoint(volumes, 0, 50, 0, 0)) << "inside the frustum";
    // Light travels downward, so a caster 900 above can still throw its shadow into the frustum
    // and must be kept.
    EXPECT_FALSE(excludesPoint(volumes, 0, 50, 0, 900)) << "above the frustum, within its footprint";
    EXPECT_TRUE(excludesPoint(volumes, 0, 50, 0, -900)) << "below: its shadow falls away from the view";
    EXPECT_TRUE(excludesPoint(volumes, 0, 50, 300, 900)) << "above, beside the footprint";
    EXPECT_TRUE(excludesPoint(volumes, 0, 200, 0, 900)) << "above, beyond the far plane";
    EXPECT_TRUE(excludesPoint(volumes, 0, -50, 0, 900)) << "above, behind the camera";
    // Every plane faces away from the light or is parallel to it.
    for (uint32_t p = 0; p < volumes.m_counts[0]; ++p)
        EXPECT_LE(volumes.m_pointers[0][p].z, 1e-4f) << p;
}

TEST(dreShadowCasterVolumes, APointLightInsideTheFrustumKeepsExactlyTheFrustum)
{
    dreShadowCasterViews views;
    views.m_count = 2;
    // Between the camera's near plane at 1 and its far plane at 100, on the view axis.
    views.m_cameras[0] = pointLightAt(50, 0, 0);
    views.m_cameras[1] = pointLightAt(50, 0, 500); // above: the frustum is swept toward it
    dreShadowCasterVolumes volumes;
    volumes.compute(PSSG::PMatrix4::identity(), horizontalCamera(), views, 2);
    // Just the six planes of the frustum: with the light inside it, a caster outside cannot shade
    // anything in view.
    EXPECT_EQ(6u, volumes.m_counts[0]);
    EXPECT_TRUE(excludesPoint(volumes, 0, 50, 0, 300));
    EXPECT_FALSE(excludesPoint(volumes, 0, 50, 0, 0));
    EXPECT_GT(volumes.m_counts[1], 0u);
    EXPECT_FALSE(excludesPoint(volumes, 1, 50, 0, 100)) << "between the light and the frustum";
    EXPECT_TRUE(excludesPoint(volumes, 1, 50, 0, -300)) << "below the frustum, away from the light";
    // The same volumes in a zone's space: the points placed by the zone.
    const PSSG::PMatrix4 zone = PSSG::PMatrix4::translation(1000, 0, 0);
    dreShadowCasterVolumes local;
    dreOcclusionCulling::computeShadowCasterVolumes(zone, horizontalCamera(), views, 2, local);
    EXPECT_FALSE(excludesPoint(local, 0, 50 - 1000, 0, 0));
    EXPECT_TRUE(excludesPoint(local, 0, 50 - 1000, 0, 300));
}

TEST(dreShadowCasterVolumes, AFarPlaneBeyond300000IsCutThere)
{
    dreShadowCasterViews views;
    views.m_count = 1;
    // A light inside the frustum adds no swept planes, so the cut of the far plane can be seen
    // directly.
    views.m_cameras[0] = pointLightAt(1000, 0, 0);
    dreShadowCasterVolumes volumes;
    volumes.compute(PSSG::PMatrix4::identity(), horizontalCamera(500000.0f), views, 1);
    EXPECT_EQ(6u, volumes.m_counts[0]);
    EXPECT_FALSE(excludesPoint(volumes, 0, 290000, 0, 0));
    // Within the camera's own far plane of 500000 but past the cut, so it is excluded.
    EXPECT_TRUE(excludesPoint(volumes, 0, 310000, 0, 0));
    // No views: no planes, nothing excluded.
    dreShadowCasterVolumes none;
    // With a plane count of 0 nothing can be excluded, not even a point far behind the camera.
    none.compute(PSSG::PMatrix4::identity(), horizontalCamera(), views, 0);
    EXPECT_EQ(0u, none.m_counts[0]);
    EXPECT_FALSE(excludesPoint(none, 0, -1e6f, 0, 0));
}

class dreShadowCasterTest : public MaterialTest::MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        // Render lists draw on one shared pool. The fixture creates it only if there is none yet
        // and remembers that, so TearDown never destroys a pool that was there before.
        m_ownPool = dreRenderList::s_getPool() == nullptr;
        if (m_ownPool)
        {
            ASSERT_EQ(0, dreRenderList::s_createPool());
        }
        m_shader = makePassShader("shadow", uint64_t(1) << 5);
    }
    void TearDown() override
    {
        if (m_ownPool)
            dreRenderList::s_destroyPool();
        MaterialFixture::TearDown();
    }

    // A node with a box of half size 1 at (x, y, z), of size class 3 unless
    // given, with one instance of the shadow shader.
    template <typename Node = PSSG::PRenderNode>
    Node* makeNode(const std::string& name, float x, float y, float z, uint32_t sizeClass = 3, bool instance = true)
    {
        // A node without an instance is wanted for a level-of-detail node, whose children do the
        // drawing.
        Node* node = make<Node>(name.c_str());
        const PSSG::PMatrix4 matrix = PSSG::PMatrix4::translation(x, y, z);
        node->setLocalMatrix(matrix);
        // Both matrices are set directly, so no scene update is needed. The inverse is computed
        // afterwards from the global one.
        node->setGlobalMatrix(matrix);
        node->setBounds({-1.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f});
        node->updateInverseGlobalMatrix();
        // The size class starts at bit 7 of the node mask, so class 3 is stored as 3 << 7 = 0x180.
        // The call replaces the whole mask, so other bits have to be added to it afterwards.
        node->setNodeMask(sizeClass << 7);
        if (instance)
        {
            auto* made = make<PSSG::PRenderStreamInstance>((name + "Instance").c_str());
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, made->setShaderInstance(m_shader, nullptr));
            EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addRenderInstance(made));
        }
        return node;
    }

    // The listed instances' view bits, by instance name (lists flattened).
    static std::map<std::string, uint32_t> listed(const dreRenderList& lists)
    {
        // Keyed by name, so instance names must differ within a test. The bits of an instance met
        // more than once are merged.
        std::map<std::string, uint32_t> found;
        // Each list is a chain of chunks through m_nextChunk, and each chunk is a chain of entries
        // through m_right. This walk needs lists that were already flattened.
        for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
            for (const PBTreeNodeForRenderList* chunk = lists.getList(l).getRoot(); chunk != nullptr;
                 chunk = chunk->m_nextChunk)
                for (const PBTreeNodeForRenderList* node = chunk; node != nullptr; node = node->m_right)
                    found[node->m_renderInstance->getName()] |= node->m_viewBits;
        return found;
    }

    // True if SetUp created the render-list pool, which makes TearDown responsible for destroying
    // it.
    bool m_ownPool = false;
    PSSG::PShaderInstance* m_shader = nullptr;
};

TEST_F(dreShadowCasterTest, TheCasterTestReadsTheFlagWordTheSizeClassAndTheMask)
{
    // Two views: a sun above the camera and a point light ahead.
    dreShadowCasterViews views;
    views.m_count = 2;
    views.m_cameras[0] = sunAbove();
    views.m_cameras[1] = pointLightAt(0, 0, 0);
    const PSSG::PCamera camera = horizontalCamera();
    dreShadowCasterVolumes volumes;
    volumes.compute(PSSG::PMatrix4::identity(), camera, views, 2);
    // Each entry pairs a view's matrix with its size threshold. The thresholds are filled in again
    // for every case below.
    dreCollectShadowCastersTask::SView tests[2] = {{views.m_cameras[0].getViewProjectionMatrix(), 0},
                                                   {views.m_cameras[1].getViewProjectionMatrix(), 0}};
    const auto flags = dreShadowCasterCollector::s_flags;
    // The low twelve bits hold the views to test, the next twelve the views already known: 0xFFFF
    // is cut to 0xFFF, and 0xA moves up to 0xA000.
    EXPECT_EQ(0x00AFFFu, flags(0xFFFF, 0xA)) << "the view and known masks cut to twelve bits each";

    struct Case
    {
        const char* what;
        float x, y, z;
        uint32_t sizeClass;
        uint32_t mask;
        dreCullingShadowFlags word;
        // A node casts in a view only if its size class is greater than that view's threshold:
        // class 3 passes 2 but not 3. The largest value therefore skips a view altogether, and
        // class 0 fails even against 0.
        uint32_t thresholds[2];
        // One bit per view: 1 for the sun, 2 for the point light, 3 for both.
        uint32_t expected;
    };
    // Known views skip the volume and view tests, so a node 9000 to the side still gets bit 2, yet
    // its size class and mask are checked all the same. The node at z = -900 lies within the sun's
    // own view, which reaches down to -3000, so it is the caster volume that turns it away.
    const Case cases[] = {
        {"in both", 50, 0, 0, 3, 0, flags(3, 0), {0, 0}, 3},
        {"only view 0 asked", 50, 0, 0, 3, 0, flags(1, 0), {0, 0}, 1},
        {"known in view 1, far away", 0, 9000, 0, 3, 0, flags(0, 2), {0, 0}, 2},
        {"known, but too small for view 1", 0, 9000, 0, 3, 0, flags(0, 2), {0, 3}, 0},
        {"size class above the threshold", 50, 0, 0, 3, 0, flags(3, 0), {2, 3}, 1},
        {"skipped view", 50, 0, 0, 3, 0, flags(3, 0), {0xFFFFFFFFu, 0}, 2},
        {"not a caster", 50, 0, 0, 3, 1u << 10, flags(3, 3), {0, 0}, 0},
        {"hidden by the game", 50, 0, 0, 3, 1u << 20, flags(3, 3), {0, 0}, 0},
        {"below the view: outside the sun's volume", 50, 0, -900, 3, 0, flags(1, 0), {0, 0}, 0},
        {"above the view: inside it", 50, 0, 900, 3, 0, flags(1, 0), {0, 0}, 1},
        {"size class 0 casts nowhere", 50, 0, 0, 0, 0, flags(3, 3), {0, 0}, 0},
    };
    int i = 0;
    for (const Case& c : cases)
    {
        PSSG::PRenderNode* node = makeNode("n" + std::to_string(i++), c.x, c.y, c.z, c.sizeClass);
        // Added to the mask with OR, because the size class is already stored there.
        node->setNodeMask(node->getNodeMask() | c.mask);
        tests[0].m_threshold = c.thresholds[0];
        tests[1].m_threshold = c.thresholds[1];
        EXPECT_EQ(c.expected, dreCollectShadowCastersTask::s_casterViews(*node, c.word, tests, 2, volumes)) << c.what;
    }
}

TEST_F(dreShadowCasterTest, ALodLevelCastsThroughItsLastShadowChildren)
{
    dreShadowCasterViews views;
    views.m_count = 1;
    views.m_cameras[0] = sunAbove();
    const PSSG::PCamera camera = horizontalCamera();
    auto* lod = makeNode<PSSG::PLODRenderNode>("lod", 50, 0, 0, 3, false);
    // Three visible children that cast no shadow and two shadow-only ones.
    for (int c = 0; c < 5; ++c)
    {
        PSSG::PRenderNode* child = makeNode("child" + std::to_string(c), 50, 0, 0);
        child->setNodeMask(child->getNodeMask() |
                           (c >= 3 ? PSSG::PLODRenderNode::c_maskShadowOnly : PSSG::PLODRenderNode::c_maskNoShadow));
        // The shadow-only children go in last. The level counts them in m_shadowCount, and the
        // collection takes that many from the end, here children 3 and 4.
        lod->addRenderNode(0, child, false);
    }
    lod->setThreshold(0, 1e12f);
    const PSSG::PLODLevel& level = lod->getLevel(0);
    ASSERT_EQ(5u, level.m_renderNodes.size());
    ASSERT_EQ(2u, level.m_shadowCount);

    PSSG::PRenderNode* nodes[1] = {lod};
    const dreCullingShadowFlags words[1] = {dreShadowCasterCollector::s_flags(1, 0)};
    // The job only points at the two arrays, which run in parallel, one flag word per node. Both
    // must stay alive until the task has run.
    const dreShadowCullingJob job{nodes, words, 1};
    dreShadowCasterVolumes volumes;
    volumes.compute(PSSG::PMatrix4::identity(), camera, views, 1);
    dreRenderList lists;
    dreCollectShadowCastersTask task(&lists, &job, 1, camera, views, volumes, 4, 0x1FF);
    // Called directly on this thread, so no task manager is needed.
    task.doWork(nullptr);
    // The walk in listed() follows flattened chunks, so every list is flattened first.
    for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
        (void)lists.getList(l).flattenIntoChunks(0);
    // The level-of-detail node has no instance and the first three children cast no shadow, so two
    // entries remain, each with the bit of view 0.
    std::map<std::string, uint32_t> expected;
    for (uint32_t c = 3; c < 5; ++c)
        expected[level.m_renderNodes[c]->getName() + std::string("Instance")] = 1;
    EXPECT_EQ(expected, listed(lists));
    // The 4 handed to the task is the frame it stamps on the nodes it visits.
    EXPECT_EQ(4u, lod->getFrameStamp());
}

TEST_F(dreShadowCasterTest, JobsFillShadowBatchesUpToTheBatchSize)
{
    // The nodes are all null: the split works with counts and array addresses and never looks at a
    // node.
    std::vector<PSSG::PRenderNode*> first(600), second(10);
    std::vector<dreCullingShadowFlags> flags(600);
    CommonCore::tvVector<dreCullingBatch> batches;
    CommonCore::tvVector<dreShadowCullingJob> jobs;
    dreSplitRenderNodesIntoShadowBatches::s_addJobs(batches, jobs, first.data(), flags.data(), 600, 256);
    dreSplitRenderNodesIntoShadowBatches::s_addJobs(batches, jobs, second.data(), flags.data(), 10, 256);
    std::vector<uint32_t> costs, counts;
    for (const dreCullingBatch& batch : batches)
        costs.push_back(batch.m_cost);
    for (const dreShadowCullingJob& job : jobs)
        counts.push_back(job.m_count);
    // 600 nodes give two full batches and one of 88. The next 10 still fit into that one, so its
    // cost becomes 98 and no new batch is opened.
    EXPECT_EQ((std::vector<uint32_t>{256, 256, 98}), costs);
    // A job covers a stretch of a single array, so the second array gets a job of its own although
    // it shares a batch with the 88.
    EXPECT_EQ((std::vector<uint32_t>{256, 256, 88, 10}), counts);
    EXPECT_EQ(second.data(), jobs[3].m_nodes);
    // Every batch comes with a render list, and whoever asked for the split has to give it back.
    for (dreCullingBatch& batch : batches)
        dreRenderList::s_release(batch.m_renderList);
}

// The collection on tasks over the fixed collections of a level without
// zone culling: 300 casters along the view, at most one entry each, with
// the bits of the views that take them, the same on one and on four
// workers.
TEST_F(dreShadowCasterTest, OnTasksEachCasterIsOneEntryWithABitPerView)
{
    wgaOcclusionManager occlusion(nullptr);
    for (uint32_t i = 0; i < 300; ++i)
    {
        // x runs from 5 to 304 and y cycles through -30, 0 and 30, which puts 100 casters on each
        // of the three lines.
        PSSG::PRenderNode* node = makeNode("c" + std::to_string(i), 5.0f + float(i), float(i % 3) * 30.0f - 30.0f, 0);
        // The qualified call goes to the base class, so the shadow collection's own caster test is
        // not asked.
        occlusion.getGlobal().getShadowRenderNodes().dreRenderNodeCollection::registerRenderNode(node);
    }
    // View 0: the sun over everything; view 1: a light whose view sees
    // only y > 0; view 2 is skipped.
    dreShadowCasterViews views;
    views.m_count = 3;
    views.m_cameras[0] = sunAbove();
    PSSG::PCamera side = pointLightAt(0, 2000, 0);
    side.setWorldMatrix(PSSG::PMatrix4{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {150, 2000, 0, 1}}});
    // Looking toward -y from y = 2000, the view ends at 2000 - 1990 = 10. It therefore takes the
    // line at y = 30 and misses those at 0 and -30.
    side.getProjection().m_farPlane = 1990.0f;
    side.updateProjection();
    side.updateMatrices();
    views.m_cameras[1] = side;
    // The same view as view 0, so if the skip flag were ignored, bit 4 would turn up in the
    // results.
    views.m_cameras[2] = sunAbove();
    views.m_skip[2] = true;
    const PSSG::PCamera camera = horizontalCamera(1000.0f);

    // Runs the whole collection with the given number of workers and returns the bits by instance
    // name, so that two runs can be compared.
    auto collect = [&](uint32_t workers)
    {
        // The manager is global, so the previous one is kept and put back after the run.
        uthTaskManager* previous = uthTaskManager::s_get();
        uthTaskManager manager;
        uthTaskManager::s_set(&manager);
        manager.initialize(uthTaskManagerDesc{workers, nullptr, 0, nullptr, workers});
        CommonCore::tvVector<dreShadowCasterCollector> entries;
        // One collector per worker, so workers need not share one while they gather.
        entries.resize(workers);
        CommonCore::tvVector<dreCullingBatch> batches;
        CommonCore::tvVector<dreShadowCullingJob> jobs;
        dreRenderList casters;
        dreOcclusionCulling culling;
        auto* start = new uthBarrierTask("shadowStart");
        auto* collected = new dreEmptyTask("shadowCollectFinished");
        auto* finish = new uthWaitableTask("shadowSplitIntoBatchesTaskFinished");
        culling.addShadowZoneCullingTasks(start, collected, entries, &occlusion, camera, views, false, false);
        culling.addShadowBatchSplitTask(collected, finish, camera, views, entries,
                                        dreShadowCasterTargets{&batches, &jobs, &casters}, 64, 16, 0x1FF);
        // The tasks are all linked up before start is released, so nothing begins on a half-built
        // chain.
        start->release();
        // The batches and lists may be read only after this wait has returned.
        EXPECT_TRUE(finish->releaseAndWait());
        manager.stopWorkers();
        uthTaskManager::s_set(previous);
        // 300 nodes at up to 64 per batch: 300 / 64 is a little under 4.7, so five batches.
        EXPECT_EQ(5u, batches.size());
        std::map<std::string, uint32_t> found = listed(casters);
        for (dreCullingBatch& batch : batches)
            dreRenderList::s_release(batch.m_renderList);
        // The map holds names and bits rather than list entries, so it stays valid after the
        // batches' lists are released.
        return found;
    };
    const std::map<std::string, uint32_t> one = collect(1);
    // Near the camera the casters beside its narrow frustum are outside the
    // sun's volume; the side light still takes those with y > 0.
    EXPECT_GT(one.size(), 250u);
    uint32_t both = 0;
    for (const auto& entry : one)
    {
        // Views 0 and 1 own bits 1 and 2; anything else would come from view 2.
        EXPECT_EQ(0u, entry.second & ~3u) << entry.first << ": the skipped view takes nothing";
        both += entry.second == 3 ? 1 : 0;
    }
    // Only the 100 casters at y = 30 can carry both bits, and those close to the camera lose the
    // sun's.
    EXPECT_GT(both, 50u) << "one entry with two bits";
    // The maps are ordered by name, so the order in which four workers finish does not matter; the
    // entries and their bits do.
    EXPECT_EQ(one, collect(4));
}

} // namespace
