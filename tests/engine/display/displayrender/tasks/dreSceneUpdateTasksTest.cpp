// dreSceneUpdateTasksTest.cpp
// The frame's update tasks over a test level: compile batches by cost,
// particle batches, the reassignment of moved objects to their zones, the
// transform-update and saving walks, and the renderer's placing of the
// level's walks between two tasks. The tasks run on the task manager's
// workers (ThreadSanitizer watches them).
#include "engine/display/displayrender/tasks/dreSceneUpdateTasks.h"

#include "common/utilitythreading/uthTask.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayinterface/dinTextManager.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/shading/PSSGCompileNode.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"

#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Tarvel;

namespace
{
// Exact comparison of all sixteen elements, with no tolerance. That suits matrices expected to be
// copies of each other, as after the saving walk; a NaN in either one makes the result false.
bool sameMatrix(const PSSG::PMatrix4& a, const PSSG::PMatrix4& b)
{
    for (uint32_t r = 0; r < 4; ++r)
        if (a.m_rows[r].x != b.m_rows[r].x || a.m_rows[r].y != b.m_rows[r].y || a.m_rows[r].z != b.m_rows[r].z ||
            a.m_rows[r].w != b.m_rows[r].w)
            return false;
    return true;
}

// Runs task's work on the test thread, releases what waits for it and
// disposes of it, as a worker would.
void runHere(uthTask* task)
{
    task->runAndReleaseSuccessors(nullptr);
    // The pointer is dead once this helper returns. A test that wants a result from the task
    // afterwards has to run and delete it by hand, as the zone test does to read its reassigned
    // count.
    delete task;
}

// Records each batch it is given (range, label, whether it is before the
// spawner's barrier) and submits it as the spawner does.
class RecordingParticleSpawner final : public dreUpdateParticlesTaskSpawner
{
public:
    // Plain copies of what a batch task reported when it was submitted, so they can be checked
    // after the task itself is gone. The range is half open: m_end is one past the last system,
    // and neighbouring batches share that number.
    struct Batch
    {
        uint32_t m_first;
        uint32_t m_end;
        std::string m_label;
        // True only if the barrier was the batch's single successor at the moment of submission.
        bool m_beforeFinished;
    };
    // The same barrier goes to the base class and into m_finished, so the recorder can recognise
    // it by address. The batches vector is held by reference and must outlive the spawner.
    RecordingParticleSpawner(CommonCore::tvVector<dnoParticleSystem*>* systems, uthTask* finished,
                             PSSG::PDatabase* database, const wcoClock& clock, std::vector<Batch>& batches)
        : dreUpdateParticlesTaskSpawner(systems, finished, database, PSSG::PCamera(), c_wind, clock, nullptr, 0),
          m_finished(finished), m_batches(batches)
    {
    }

protected:
    // The record is taken before the batch is passed on. Once submitted, a batch may run on a
    // worker and be disposed of, so reading its range or successors afterwards would race with
    // that.
    void submitBatch(dreUpdateParticlesBatchTask* batch) override
    {
        m_batches.push_back(Batch{batch->getFirst(), batch->getEnd(), batch->getProfileLabel(),
                                  batch->getSuccessorCount() == 1 && batch->getSuccessor(0) == m_finished});
        dreUpdateParticlesTaskSpawner::submitBatch(batch);
    }

private:
    static constexpr float c_wind[4] = {1, 0, 0, 0};
    uthTask* m_finished;
    std::vector<Batch>& m_batches;
};

class dreSceneUpdateTasksTest : public dnoTest::ModelFixture
{
protected:
    void TearDown() override
    {
        // The application type is static state, and the particle test switches it to Editor.
        // Setting it back here rather than in that test restores it even when an ASSERT leaves the
        // test early.
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        dnoTest::ModelFixture::TearDown();
    }

    // A shown model whose animation runs (node-mask bit 0x40), carrying a
    // compile node of the given cost (its table's node count) with one
    // child below it, offset by (0, 1, 0).
    PSSG::PCompileNode* compiledModel(const char* name, uint32_t cost, uint32_t mask = 0x40)
    {
        auto* model = add<dnoGraphicModel>(&dnoGraphicModel::s_element, name, sceneRoot());
        // Replaces the whole mask, so passing 0 clears bit 0x40 and gives a shown model whose
        // animation is off.
        model->setNodeMask(mask);
        const std::string root = std::string(name) + "Root";
        auto* compile = add<PSSG::PCompileNode>(&PSSG::PCompileNode::s_element, root.c_str(), model);
        // Starts at 1 because the compile node counts as one unit itself: a cost of 30 takes 29
        // children. They are all direct children of the compile node, not a chain, and each has
        // the same offset.
        for (uint32_t i = 1; i < cost; ++i)
        {
            const std::string child = root + std::to_string(i);
            auto* node = add<PSSG::PNode>(&PSSG::PNode::s_element, child.c_str(), compile);
            node->setLocalMatrix(PSSG::PMatrix4::translation(0, 1, 0));
        }
        // The children must be in place before this call, since the cost checked below is the
        // number of nodes in the table it builds.
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, compile->compile());
        EXPECT_EQ(cost, compile->getCompileCost());
        return compile;
    }

    // A zone whose box shape of half edge 50 sits at (x, 0, 0).
    wgaVisibilityZone* zone(const char* name, float x)
    {
        auto* zone = add<wgaVisibilityZone>(&wgaVisibilityZone::s_element, name);
        const std::string shapeName = std::string(name) + "Shape";
        auto* shape = add<dnoBoxShape>(&dnoBoxShape::s_element, shapeName.c_str(), sceneRoot());
        shape->setLocalMatrix(PSSG::PMatrix4::translation(x, 0, 0));
        // The box covers x - 50 to x + 50. Zones at 0 and 200 therefore span -50 to 50 and 150 to
        // 250, with a gap between them, so a model of half edge 1 at either centre lies in exactly
        // one zone.
        shape->setBounds(PSSG::PVector4{-50, -50, -50, 0}, PSSG::PVector4{50, 50, 50, 0});
        shape->updateGlobalMatrix();
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, zone->setShape(shape));
        return zone;
    }
    // A model of half edge 1 at (x, 0, 0) under parent (the scene root when
    // null).
    dnoGraphicModel* placed(const char* name, float x, PSSG::PNode* parent = nullptr)
    {
        auto* model = add<dnoGraphicModel>(&dnoGraphicModel::s_element, name, parent ? parent : sceneRoot());
        // Cleared for every model made here, including the one placed under the transient root.
        // What sets that one apart in the zone test is therefore its layer root, not this flag.
        model->setIsTransient(false);
        model->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
        moveTo(model, x);
        return model;
    }
    // Sets an absolute position, not a step, and replaces the whole local matrix. The global
    // matrix is current before the node joins the level's dirty list; a test that needs a stale
    // global matrix has to set the local one and list the node itself.
    void moveTo(PSSG::PNode* node, float x)
    {
        node->setLocalMatrix(PSSG::PMatrix4::translation(x, 0, 0));
        node->updateGlobalMatrix();
        m_level->addDirtyGlobalTransform(node);
    }

    // One frame's compile step over the level database, between the
    // transforms' barrier (held while the batches are looked at) and
    // "CompileNodeTaskFinished": the batches' node counts and costs, and
    // what "CompileNodeTaskFinished" waited for then.
    struct CompileFrame
    {
        std::vector<uint32_t> m_counts;
        std::vector<uint32_t> m_costs;
        // Read while everything is still held, so it is the full count: the barrier's own hold,
        // the transforms' barrier and one for each batch.
        int32_t m_finishedWaits = 0;
    };
    // Runs the spawner on the test thread, reads the batches it hung on the held barrier, then
    // opens that barrier and waits for the workers. When it returns the batches have finished, so
    // callers may read the compiled matrices without further waiting.
    CompileFrame compileFrame()
    {
        CompileFrame frame;
        auto* transforms = new dreEmptyTask("updateGlobalTransformFinished");
        auto* compiled = new uthBarrierTask("CompileNodeTaskFinished");
        // Keeps the barrier shut after the spawner, its other predecessor, has run. Without this
        // hold the batches could start and be disposed of on the workers while the loop below
        // still reads them.
        transforms->hold();
        transforms->addSuccessor(compiled);
        auto* spawner = new dreCompileNodeTaskSpawner(m_database, transforms, compiled);
        EXPECT_EQ(4, spawner->getPriority());
        spawner->addSuccessor(transforms);
        runHere(spawner);
        for (uint32_t i = 0; i < transforms->getSuccessorCount(); ++i)
        {
            uthTask* successor = transforms->getSuccessor(i);
            // The final barrier was linked to the transforms' barrier before the spawner ran, so
            // it is in this list too. It must be skipped because the cast below is only valid for
            // the batch tasks.
            if (successor == compiled)
                continue;
            auto* batch = static_cast<dreCompileNodeTask*>(successor);
            EXPECT_STREQ("dreCompileNodeTask", batch->getName());
            EXPECT_EQ(4, batch->getPriority());
            EXPECT_EQ(UTH_AFFINITY_ANY, batch->getAffinity());
            EXPECT_FALSE(batch->isQueued()) << "it starts with the transforms' barrier";
            EXPECT_TRUE(batch->getSuccessorCount() == 1 && batch->getSuccessor(0) == compiled);
            frame.m_counts.push_back(batch->getNodeCount());
            frame.m_costs.push_back(batch->getCost());
        }
        // Taken before the release below, since the count falls as the batches finish. With three
        // batches it is 2 + 3 = 5.
        frame.m_finishedWaits = compiled->getWaitCount();
        transforms->release();
        // Gives up the barrier's own hold and blocks until the transforms' barrier and all batches
        // have let it go.
        EXPECT_TRUE(compiled->releaseAndWait());
        return frame;
    }

    // Lives in the fixture and so outlasts the spawners and batches of a test that are given it.
    wcoClock m_clock;
};

TEST_F(dreSceneUpdateTasksTest, CompileNodesGoInBatchesOfAtMost1024CostUnitsOnceTheTransformsAreDone)
{
    // A level without compile nodes: no batch, "CompileNodeTaskFinished"
    // waits for the transforms' barrier only.
    const CompileFrame empty = compileFrame();
    EXPECT_TRUE(empty.m_counts.empty());
    EXPECT_EQ(2, empty.m_finishedWaits) << "its hold and the transforms' barrier";

    // Database order: a first batch takes any cost, a node that would carry
    // a batch past 1024 starts the next; hidden objects and those whose
    // animation is off are left out.
    // (The database lists the newest object first.)
    compiledModel("c", 30);
    compiledModel("b", 424);
    compiledModel("still", 10, 0);
    PSSG::PCompileNode* hidden = compiledModel("hidden", 10);
    // Hides the model, not the compile node below it, so the spawner has to look at the owner to
    // leave this one out.
    static_cast<dnoSceneObject*>(hidden->getParent())->setVisible(false);
    compiledModel("a", 600);
    PSSG::PCompileNode* heavy = compiledModel("heavy", 2000);
    std::vector<std::string> order;
    PSSG::forEachListed<PSSG::PCompileNode>(m_database, &PSSG::PCompileNode::s_element,
                                            [&](PSSG::PCompileNode* node) { order.push_back(node->getName()); });
    // The batch split depends on the order of the nodes, so it is pinned down first. A change in
    // listing order then fails here rather than as a puzzling cost mismatch below.
    ASSERT_EQ((std::vector<std::string>{"heavyRoot", "aRoot", "hiddenRoot", "stillRoot", "bRoot", "cRoot"}), order);
    heavy->getParent()->setLocalMatrix(PSSG::PMatrix4::translation(5, 0, 0));
    heavy->getParent()->updateGlobalMatrix();
    // The model and then the compile node get their global matrices, parent first. The children
    // are deliberately not updated: their matrices must come from the compile batch.
    heavy->updateGlobalMatrix();

    const CompileFrame frame = compileFrame();
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 1}), frame.m_counts);
    // Heavy's 2000 is taken as a first batch whatever its size. Adding a's 600 would pass 1024, so
    // it opens the second; b brings that to 600 + 424 = 1024, which still fits; c's 30 would make
    // 1054 and opens the third. The hidden and still models add nothing.
    EXPECT_EQ((std::vector<uint32_t>{2000, 1024, 30}), frame.m_costs);
    EXPECT_EQ(2 + 3, frame.m_finishedWaits) << "and each batch";
    const PSSG::PNode* child = heavy->getCompiledNode(1);
    ASSERT_NE(nullptr, child);
    EXPECT_FLOAT_EQ(5.0f, child->getGlobalMatrix().m_rows[3].x) << "compiled from the model root's matrix";
    EXPECT_FLOAT_EQ(1.0f, child->getGlobalMatrix().m_rows[3].y);
}

TEST_F(dreSceneUpdateTasksTest, ParticleSystemsAreUpdatedInBatchesOf128BeforeTheBarrier)
{
    std::vector<dnoParticleSystem*> placedSystems;
    for (uint32_t i = 0; i < 300; ++i)
        placedSystems.push_back(
            add<dnoParticleSystem>(&dnoParticleSystem::s_element, ("fx" + std::to_string(i)).c_str(), sceneRoot()));
    CommonCore::tvVector<dnoParticleSystem*> systems;
    // If the spawner appended instead of starting over, the list would hold 301 entries and this
    // null would be the first one handed to a batch.
    systems.push_back(nullptr); // last frame's list is emptied first

    using Batch = RecordingParticleSpawner::Batch;
    std::vector<Batch> batches;
    auto* finished = new uthBarrierTask("barrierUpdateParticlesFinished");
    auto* spawner = new RecordingParticleSpawner(&systems, finished, m_database, m_clock, batches);
    EXPECT_EQ(UTH_AFFINITY_WORKER, spawner->getAffinity());
    runHere(spawner);
    // Running the spawner only submits the batches. The systems' state may be read from this
    // thread only after this wait, when every batch has released the barrier.
    EXPECT_TRUE(finished->releaseAndWait());

    // Collected by a separate walk of the database, because its order is not the order of creation
    // and placedSystems could not serve as the expected list.
    std::vector<dnoParticleSystem*> listed;
    PSSG::forEachListed<dnoParticleSystem>(m_database, &dnoParticleSystem::s_element,
                                           [&](dnoParticleSystem* system) { listed.push_back(system); });
    ASSERT_EQ(300u, systems.size());
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(listed[i], systems[i]) << "database order";
    ASSERT_EQ(3u, batches.size());
    // 300 systems give two full batches of 128 and a rest of 300 - 256 = 44.
    const std::pair<uint32_t, uint32_t> ranges[] = {{0, 128}, {128, 256}, {256, 300}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ranges[i], std::make_pair(batches[i].m_first, batches[i].m_end));
        EXPECT_EQ(dreUpdateParticlesBatchTask::c_label, batches[i].m_label);
        EXPECT_TRUE(batches[i].m_beforeFinished);
    }
    // Every system had its update: one without settings hides itself.
    for (dnoParticleSystem* system : placedSystems)
        ASSERT_FALSE(system->isVisible());

    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    // The recorder appends, so the first run's three entries have to go before the second run is
    // counted.
    batches.clear();
    finished = new uthBarrierTask("barrierUpdateParticlesFinished");
    runHere(new RecordingParticleSpawner(&systems, finished, m_database, m_clock, batches));
    EXPECT_TRUE(finished->releaseAndWait());
    ASSERT_EQ(3u, batches.size());
    EXPECT_EQ("Update Particles Batch Task (no fast reject in Editor)", batches[0].m_label);
}

TEST_F(dreSceneUpdateTasksTest, MovedObjectsTakeTheirNewZonesButTransientsAndCullingOffOnesStay)
{
    wgaVisibilityZone* west = zone("west", 0);
    wgaVisibilityZone* east = zone("east", 200);
    dnoGraphicModel* walker = placed("walker", 0);
    dnoGraphicModel* ghost = placed("ghost", 0, transientRoot());
    dnoGraphicModel* frozen = placed("frozen", 0);
    // Added to the existing mask so that this flag is the only difference between frozen and
    // walker.
    frozen->setNodeMask(frozen->getNodeMask() | dreReassignToZonesTask::c_skipFlag);
    ASSERT_NE(sceneRoot(), transientRoot());
    ASSERT_EQ(transientRoot(), wgaLayer::s_getLayerRoot(ghost));
    m_level->getOcclusionManager()->assignObjectToZones(walker);
    west->captureNode(ghost);
    west->captureNode(frozen);
    // All three must start in the west zone; otherwise a model that was never registered could not
    // be told from one that rightly stayed.
    ASSERT_TRUE(west->isCaptured(walker) && west->isCaptured(ghost) && west->isCaptured(frozen));
    // Creating the models already put them on the dirty list. Emptying it leaves the task only the
    // moves made below: three models and the marker.
    m_level->clearDirtyGlobalTransforms();

    // Everything goes east; a plain node moves with them.
    for (dnoGraphicModel* model : {walker, ghost, frozen})
        moveTo(model, 200);
    // Not a model, but on the dirty list like one. The task has to pass over it, and the check
    // below makes sure it was not registered as lying outside the zones either.
    PSSG::PNode* marker = add<PSSG::PNode>(&PSSG::PNode::s_element, "marker", sceneRoot());
    moveTo(marker, 200);
    const uint32_t reassignments = m_level->getZoneReassignmentCount();

    auto* task = new dreReassignToZonesTask(m_level, transientRoot());
    EXPECT_STREQ("Reassign to zones", task->getName());
    EXPECT_EQ(5, task->getPriority());
    // Run by hand rather than through runHere, because the count is read from the task before it
    // is deleted. Of the four dirty nodes only walker qualifies.
    task->runAndReleaseSuccessors(nullptr);
    EXPECT_EQ(1u, task->getReassignedCount());
    delete task;

    EXPECT_FALSE(west->isCaptured(walker));
    EXPECT_TRUE(east->isCaptured(walker));
    EXPECT_TRUE(west->isCaptured(ghost)) << "the transient root keeps its registration";
    EXPECT_FALSE(east->isCaptured(ghost));
    EXPECT_TRUE(west->isCaptured(frozen)) << "culling off (0x4000)";
    EXPECT_FALSE(m_level->getOcclusionManager()->getOutsidePartitioningZones().contains(marker));
    EXPECT_EQ(reassignments + 1, m_level->getZoneReassignmentCount()) << "the level heard of the end";
}

TEST_F(dreSceneUpdateTasksTest, TheTransformWalkLeavesCompileNodesToTheirTasksAndBoxesLevelsFromTheirChildren)
{
    PSSG::PNode* base = add<PSSG::PNode>(&PSSG::PNode::s_element, "base", sceneRoot());
    base->setLocalMatrix(PSSG::PMatrix4::translation(10, 0, 0));
    auto* lod = add<PSSG::PLODRenderNode>(&PSSG::PLODRenderNode::s_element, "lod", base);
    auto* nearNode = add<PSSG::PRenderNode>(&PSSG::PRenderNode::s_element, "near", lod);
    nearNode->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
    auto* farNode = add<PSSG::PRenderNode>(&PSSG::PRenderNode::s_element, "far", lod);
    farNode->setLocalMatrix(PSSG::PMatrix4::translation(5, 0, 0));
    farNode->setBounds(PSSG::PVector4{-2, -2, -2, 0}, PSSG::PVector4{2, 2, 2, 0});
    // A stale box far larger than the children's: the union starts empty.
    lod->setBounds(PSSG::PVector4{-100, -100, -100, 0}, PSSG::PVector4{100, 100, 100, 0});
    auto* skeleton = add<PSSG::PCompileNode>(&PSSG::PCompileNode::s_element, "skeleton", base);
    PSSG::PNode* bone = add<PSSG::PNode>(&PSSG::PNode::s_element, "bone", skeleton);
    bone->setLocalMatrix(PSSG::PMatrix4::translation(0, 1, 0));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, skeleton->compile());

    dreGlobalTransformTraversal walk;
    // The default mode, relied on by the first walk below; the second walk changes it explicitly.
    EXPECT_EQ(dreGlobalTransformTraversal::c_modeRenderer, walk.getMode());
    walk.traverse(base);
    EXPECT_FLOAT_EQ(15.0f, farNode->getGlobalMatrix().m_rows[3].x);
    EXPECT_FLOAT_EQ(-15.0f, farNode->getInverseGlobalMatrix().m_rows[3].x) << "its placement for distance tests";
    const PSSG::PVector4& low = lod->getBoundsMin();
    const PSSG::PVector4& high = lod->getBoundsMax();
    // The box is in the level node's own space, so base's offset of 10 does not enter. Near spans
    // -1 to 1; far spans -2 to 2 moved by 5 along x, so 3 to 7. Their union is -1 to 7 in x and -2
    // to 2 in y and z.
    EXPECT_EQ((std::vector<float>{-1, -2, -2, 7, 2, 2}),
              (std::vector<float>{low.x, low.y, low.z, high.x, high.y, high.z}));
    EXPECT_FLOAT_EQ(10.0f, skeleton->getGlobalMatrix().m_rows[3].x);
    // The compile node itself is updated, but the walk stops there. Had it gone on, the bone would
    // stand at x = 10, as it does after the second walk.
    EXPECT_FLOAT_EQ(0.0f, bone->getGlobalMatrix().m_rows[3].x) << "mode 3 leaves the model to its compile task";
    EXPECT_EQ(5u, walk.getVisitCount()) << "base, lod, near, far and skeleton";

    walk.setMode(dreGlobalTransformTraversal::c_modeCompile);
    walk.traverse(base);
    EXPECT_FLOAT_EQ(10.0f, bone->getGlobalMatrix().m_rows[3].x);
    EXPECT_FLOAT_EQ(1.0f, bone->getGlobalMatrix().m_rows[3].y);
}

TEST_F(dreSceneUpdateTasksTest, TheSavingWalkKeepsAnimatedModelsAndWhatTheyCarryAsThePreviousFrame)
{
    PSSG::PDatabase* hero = meshDatabase("hero.pgz");
    skeleton(hero, {"Bip01", "Spine", "Hand"});
    skinNode(hero, rootOf(hero), "body", {"Bip01", "Spine"});
    auto bound = [&](const char* name)
    {
        // All four models come from the same mesh database; the name passed in only labels a
        // failure and is not given to the model.
        dnoGraphicModel* model = placeModel("hero.pgz");
        EXPECT_TRUE(model != nullptr && model->bindResources(false)) << name;
        return model;
    };
    dnoGraphicModel* runner = bound("runner");
    dnoGraphicModel* sword = bound("sword");
    dnoGraphicModel* statue = bound("statue");
    dnoGraphicModel* rider = bound("rider");
    // Only runner and rider are animated. Sword is not, so it can be saved only through its
    // carrier, and statue is not, so nothing of it should be saved.
    runner->setAnimationActive(true);
    rider->setAnimationActive(true);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, runner->addAttachment(sword, "Hand"));
    // Rider is animated but is a plain child, not an attachment. The walk is expected not to look
    // for models below another model, so rider keeps its old previous matrices.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, statue->addChild(rider)) << "below a model, not carried";

    // Returns the first skin node in the model's render list, or null if it has none, which the
    // loop below asserts against.
    auto skinOf = [](const dnoGraphicModel* model) -> PSSG::PSkinNode*
    {
        for (uint32_t i = 0; i < model->getRenderListCount(); ++i)
            if (PSSG::PNode* node = model->getRenderListNode(i); node->isTypeOf(&PSSG::PSkinNode::s_element))
                return static_cast<PSSG::PSkinNode*>(node);
        return nullptr;
    };
    float x = 1.0f;
    for (dnoGraphicModel* model : {runner, sword, statue, rider})
    {
        PSSG::PSkinNode* skin = skinOf(model);
        ASSERT_NE(nullptr, skin);
        // Guards the write to joint 0 below, which would be out of bounds for a skin without
        // joints.
        ASSERT_GT(skin->getJointCount(), 0u);
        // Each model gets its own x from 1 to 4, so no matrix is the identity and none equals
        // another model's. The node moves along x and the joint along y, so swapping the two in
        // the save would show.
        skin->setGlobalMatrix(PSSG::PMatrix4::translation(x, 0, 0));
        skin->getCurrentMatrices()[0] = PSSG::PMatrix4::translation(0, x, 0);
        x += 1.0f;
    }

    dreSaveTransformTraversal walk;
    walk.traverse(sceneRoot());
    EXPECT_EQ(1u, walk.getSavedCount()) << "the runner; its sword through it";
    for (dnoGraphicModel* model : {runner, sword})
    {
        const PSSG::PSkinNode* skin = skinOf(model);
        EXPECT_TRUE(sameMatrix(skin->getGlobalMatrix(), skin->getPreviousGlobalMatrix())) << model->getName();
        EXPECT_TRUE(sameMatrix(skin->getCurrentMatrices()[0], skin->getPreviousMatrices()[0])) << model->getName();
    }
    for (dnoGraphicModel* model : {statue, rider})
    {
        const PSSG::PSkinNode* skin = skinOf(model);
        // The previous matrix must still be the identity. Had the walk saved statue it would hold
        // a translation of 3, and rider's one of 4.
        EXPECT_TRUE(sameMatrix(PSSG::PMatrix4::identity(), skin->getPreviousGlobalMatrix())) << model->getName();
    }
    runner->removeAttachment(sword);
    for (dnoGraphicModel* model : {runner, sword, statue, rider})
        model->unbindResources(false, false);
}

TEST_F(dreSceneUpdateTasksTest, TheRendererPlacesTheLevelsWalksBetweenTwoTasks)
{
    dreDeferredRenderer renderer;
    wgaVisibilityZone* west = zone("west", 0);
    dnoGraphicModel* walker = placed("walker", 0);
    m_level->getOcclusionManager()->assignObjectToZones(walker);
    // Only the local matrix changes, so the -30 read back later proves that the dirty nodes' task
    // ran. The model then spans -31 to -29, still inside the west zone, and must stay captured
    // there.
    walker->setLocalMatrix(PSSG::PMatrix4::translation(-30, 0, 0)); // not yet in its global matrix
    m_level->addDirtyGlobalTransform(walker);

    // The transform update: "Reassign to zones" after the dirty nodes'
    // task, the three traversals with fresh ids, ids advancing by 3.
    auto* first = new uthWaitableTask("first");
    auto* last = new uthWaitableTask("last");
    // The id counter is shared by all traversals, so only its advance from this value can be
    // checked, not absolute ids.
    const uint32_t id = PSSG::PTraversal::s_nextTraversalID;
    renderer.addGlobalTransformTasks(m_level, first, last);
    EXPECT_EQ(id + 3, PSSG::PTraversal::s_nextTraversalID);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(id + i, renderer.getTransformTraversal(i).getTraversalID());
    ASSERT_EQ(4u, first->getSuccessorCount());
    uthTask* reassign = first->getSuccessor(0);
    EXPECT_STREQ("Reassign to zones", reassign->getName());
    EXPECT_EQ(5, reassign->getPriority());
    EXPECT_EQ(2, reassign->getWaitCount()) << "the first task and the dirty nodes' update";
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(dreDeferredRenderer::c_transformTaskPriority, first->getSuccessor(i)->getPriority());
    // The dirty nodes' update is not counted here because it reaches the last task through the
    // reassignment, which waits for it. That order matters: zones must be chosen from updated
    // matrices.
    EXPECT_EQ(4, last->getWaitCount()) << "its hold, the reassignment and the two other updates";
    const uint32_t reassignments = m_level->getZoneReassignmentCount();
    first->release();
    EXPECT_TRUE(last->releaseAndWait());
    EXPECT_FLOAT_EQ(-30.0f, walker->getGlobalMatrix().m_rows[3].x);
    EXPECT_EQ(reassignments + 1, m_level->getZoneReassignmentCount());
    EXPECT_TRUE(west->isCaptured(walker));

    // The saving: three walks, ids advancing by 3, then the dirty list
    // starts over.
    first = new uthWaitableTask("first");
    last = new uthWaitableTask("last");
    const uint32_t saveId = PSSG::PTraversal::s_nextTraversalID;
    renderer.addSaveTransformTasks(m_level, first, last);
    EXPECT_EQ(saveId + 3, PSSG::PTraversal::s_nextTraversalID);
    EXPECT_EQ(saveId + 2, renderer.getSaveTraversal(2).getTraversalID());
    ASSERT_EQ(3u, first->getSuccessorCount());
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(dreDeferredRenderer::c_saveTaskPriority, first->getSuccessor(i)->getPriority());
    // Walker was listed twice, by placed() and by hand above, yet counts once. The transform
    // update leaves the list alone; it is emptied only in the saving step.
    ASSERT_EQ(1u, m_level->getDirtyGlobalTransformCount());
    first->release();
    EXPECT_TRUE(last->releaseAndWait());
    EXPECT_EQ(0u, m_level->getDirtyGlobalTransformCount());

    // "RENDER\UpdateAllGlobalTransforms": the whole scene at once on this
    // thread, dirty or not, and no task.
    ASSERT_TRUE(renderer.setBoolSwitch("RENDER\\UpdateAllGlobalTransforms", true));
    // Written through the reference and not added to the dirty list, which is empty by now. Only
    // an update of the whole scene can carry -40 into the global matrix.
    walker->getLocalMatrix() = PSSG::PMatrix4::translation(-40, 0, 0);
    first = new uthWaitableTask("first");
    last = new uthWaitableTask("last");
    renderer.addGlobalTransformTasks(m_level, first, last);
    EXPECT_EQ(0u, first->getSuccessorCount());
    EXPECT_EQ(1, last->getWaitCount());
    // Checked before either task is released, which shows that the update was done inside the call
    // itself.
    EXPECT_FLOAT_EQ(-40.0f, walker->getGlobalMatrix().m_rows[3].x);
    first->release();
    EXPECT_TRUE(last->releaseAndWait());
}

TEST_F(dreSceneUpdateTasksTest, TheNextFrameTasksStepTheTextAndTheDebugObject)
{
    appDebugObject* debug = appTarvelInterface::s_getInstance()->getDebugObject();
    // Both counters may already have advanced before this test, so the checks below compare
    // against these starting values. A single task has to step both.
    const uint32_t debugFrames = debug->getFrameCount();
    const uint32_t textFrames = dinTextManager::s_getFrameCount();
    auto* next = new dreDebugNextFrameTask();
    EXPECT_EQ(3, next->getPriority());
    EXPECT_EQ(UTH_AFFINITY_ANY, next->getAffinity());
    EXPECT_TRUE(next->runAndWait());
    EXPECT_EQ(debugFrames + 1, debug->getFrameCount());
    EXPECT_EQ(textFrames + 1, dinTextManager::s_getFrameCount());

    const float camera[4] = {1, 2, 3, 1};
    auto* streaming = new dreTextureStreamingNextFrameTask(camera, 7);
    EXPECT_EQ(3, streaming->getPriority());
    EXPECT_TRUE(streaming->runAndWait());
}

} // namespace
