// wgaLevelObjectsTest.cpp
// A level's delete requests (queue order, requests made while deleting,
// every service's references dropped, requests from other threads) and its
// dirty global transforms (the list, the three phases, the frame's tasks).
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displayrender/visibility/dreGlobalTransformTraversal.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Tarvel;

namespace
{
// The names of the objects whose removal is broadcast; queues a follower
// when it sees its trigger.
class RemovalLog final : public wgaEngineEventListener
{
public:
    // Leaves the listener list while the members are still alive, since a destructor's body runs
    // before the members go; an event arriving later would write into destroyed strings.
    ~RemovalLog() override { s_unregister(this); }
    void onEngineEvent(const tviEvent& event) override
    {
        if (event.category != WGA_EVENT_CATEGORY_APPLICATION || event.id != WGA_EVENT_OBJECT_REMOVED)
            return;
        // The subject of a removal event is read as the object's name, not as the object. The log
        // keeps its own copy, so the names can be compared once the objects are gone.
        const std::string name = static_cast<const char*>(event.subject);
        m_names.push_back(name);
        // Runs inside the deletion that broadcast the event, so the follower is requested while
        // the queue is being worked through. With m_level left null the log only records.
        if (name == m_trigger && m_level != nullptr)
            m_level->requestDeleteObject(m_follower);
    }
    std::vector<std::string> m_names;
    std::string m_trigger;
    wgaLevel* m_level = nullptr;
    PSSG::PObject* m_follower = nullptr;
};

// Records each node a traversal visits with the phase it was in.
class PhaseLog final : public dreGlobalTransformTraversal
{
public:
    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext* context) override
    {
        // Logged before the base class decides how the traversal goes on, so a node is recorded
        // even when its children are then skipped. The phase is read at the visit because one log
        // can pass through several phases.
        m_visits.emplace_back(node->getName(), getPhase());
        return dreGlobalTransformTraversal::preTraversalCallback(node, context);
    }
    std::vector<std::pair<std::string, int32_t>> m_visits;
};

// What the gameplay library hears of the entities and game components that
// a deletion releases.
class ReleaseLog final : public AppTest::RecordingGame
{
public:
    // The tests attach C strings as game objects, so the opaque pointer can be read back as a
    // name. The suffix records whether the entity hands over its scene node too.
    void releaseGameObject(void* gameObject, bool deleteNode) override
    {
        m_released.push_back(std::string(static_cast<const char*>(gameObject)) + (deleteNode ? " with node" : ""));
    }
    // Here the suffix stands for the flag that comes with a component's release, set when the
    // whole entity is going.
    void releaseGameComponent(void* gameComponent, bool flag) override
    {
        m_released.push_back(std::string(static_cast<const char*>(gameComponent)) + (flag ? " entity goes" : ""));
    }
    std::vector<std::string> m_released;
};

// The helpers create named objects in the level's database, and the tests look them up by name
// after a deletion. Names must therefore be unique within a test.
class wgaLevelObjectsTest : public wgaTest::StreamingFixture
{
protected:
    wacEntity* entity(const char* name) { return add<wacEntity>(&wacEntity::s_element, name); }
    // A null parent places the node directly under the scene root, so every node made here belongs
    // to the scene.
    PSSG::PNode* node(const char* name, PSSG::PNode* parent)
    {
        return add<PSSG::PNode>(&PSSG::PNode::s_element, name, parent != nullptr ? parent : sceneRoot());
    }
    // Asks the database instead of touching a pointer, which would dangle once the object is
    // deleted.
    bool exists(const char* name) { return m_database->link(name) != nullptr; }
};

TEST_F(wgaLevelObjectsTest, RequestsGoOnceInQueueOrderWithThoseMadeWhileDeleting)
{
    RemovalLog log;
    wacEntity* a = entity("a");
    wacEntity* b = entity("b");
    wacEntity* c = entity("c");
    log.m_trigger = "a";
    log.m_level = m_level;
    log.m_follower = c;
    m_level->requestDeleteObject(b);
    m_level->requestDeleteObject(a);
    // The second request for b changes nothing: the queue stays b, a, with b in its first place.
    m_level->requestDeleteObject(b);
    EXPECT_EQ(2u, m_level->getDeleteRequestCount());

    // The pass handles b, then a, whose removal event makes the log request c; c joins the queue
    // behind them and goes in the same pass. That gives a count of 3 from 2 requests, and the
    // order b, a, c.
    EXPECT_EQ(3u, m_level->processDeleteObjectRequests(true));
    EXPECT_EQ((std::vector<std::string>{"b", "a", "c"}), log.m_names);
    EXPECT_FALSE(exists("a") || exists("b") || exists("c"));
    EXPECT_EQ(0u, m_level->getDeleteRequestCount());

    // One object on its own: only when queued; without notify, silently.
    wacEntity* d = entity("d");
    // Without a request the call answers false and leaves the object alone. After the request
    // below, the same call deletes it.
    EXPECT_FALSE(m_level->processDeleteObject(d, false));
    EXPECT_TRUE(exists("d"));
    m_level->requestDeleteObject(d);
    log.m_names.clear();
    EXPECT_TRUE(m_level->processDeleteObject(d, false));
    EXPECT_FALSE(exists("d"));
    EXPECT_TRUE(log.m_names.empty());
}

// An object deleted at once takes out of the queue what goes with it: its
// own request, its components' and those of the nodes below its root node;
// the rest stays queued.
TEST_F(wgaLevelObjectsTest, ADeletedObjectTakesItsRequestsAndThoseOfWhatGoesWithItOutOfTheQueue)
{
    wacEntity* barrel = entity("barrel");
    auto* part = add<wacComponent>(&wacComponent::s_element, "part");
    ASSERT_TRUE(barrel->addComponent(part));
    PSSG::PNode* root = node("barrelRoot", nullptr);
    PSSG::PNode* lid = node("lid", root);
    ASSERT_TRUE(barrel->setRootNode(root));
    PSSG::PNode* other = node("other", nullptr);
    // Queued in the order lid, other, part, barrel, so what goes with the barrel stands on both
    // sides of the unrelated node. barrelRoot is never queued, yet goes as the barrel's root node.
    for (PSSG::PObject* object : {static_cast<PSSG::PObject*>(lid), static_cast<PSSG::PObject*>(other),
                                  static_cast<PSSG::PObject*>(part), static_cast<PSSG::PObject*>(barrel)})
        m_level->requestDeleteObject(object);

    // Deletes directly, without working through the queue. Of the four requests, those of barrel,
    // its component part and lid below its root are withdrawn, leaving 4 - 3 = 1; a request left
    // behind would point to a deleted object.
    m_level->deleteObject(barrel, false);
    EXPECT_FALSE(exists("barrel") || exists("part") || exists("barrelRoot") || exists("lid"));
    ASSERT_EQ(1u, m_level->getDeleteRequestCount());
    EXPECT_TRUE(m_level->isDeleteRequested(other));
    EXPECT_EQ(1u, m_level->processDeleteObjectRequests(false));
    EXPECT_FALSE(exists("other"));
}

TEST_F(wgaLevelObjectsTest, TheDirtyListHoldsANodeOnceAndADeletedNodeLeavesIt)
{
    PSSG::PNode* first = node("first", nullptr);
    PSSG::PNode* second = node("second", nullptr);
    PSSG::PNode* third = node("third", nullptr);
    m_level->addDirtyGlobalTransform(first);
    m_level->addDirtyGlobalTransform(second);
    // Adding first again neither lengthens the list nor moves the node: it stays first, second,
    // third.
    m_level->addDirtyGlobalTransform(first);
    m_level->addDirtyGlobalTransform(third);
    ASSERT_EQ(3u, m_level->getDirtyGlobalTransformCount());

    m_level->requestDeleteObject(first);
    (void)m_level->processDeleteObjectRequests(false);
    // Removal fills the gap with the last entry instead of shifting the rest: first leaves slot 0,
    // third moves there from slot 2, and second stays in slot 1. Code that removes nodes must not
    // count on the list keeping its order.
    ASSERT_EQ(2u, m_level->getDirtyGlobalTransformCount());
    EXPECT_EQ(third, m_level->getDirtyGlobalTransform(0)) << "the last takes the place";
    EXPECT_EQ(second, m_level->getDirtyGlobalTransform(1));

    m_level->clearDirtyGlobalTransforms();
    EXPECT_EQ(0u, m_level->getDirtyGlobalTransformCount());
    // Clearing resets the mark on the node as well as emptying the list, and the next add lists
    // the node again.
    EXPECT_EQ(0, second->getDirtyTransformMark());
    m_level->addDirtyGlobalTransform(second);
    EXPECT_EQ(1u, m_level->getDirtyGlobalTransformCount()) << "listed again after the clear";
}

TEST_F(wgaLevelObjectsTest, ADeletedObjectLeavesNoReferenceInZonesListsTheDirtyListOrStreaming)
{
    auto* zone = add<wgaVisibilityZone>(&wgaVisibilityZone::s_element, "zone");
    auto* shape = add<dnoBoxShape>(&dnoBoxShape::s_element, "zoneShape", sceneRoot());
    // The box reaches 100 units each way from the origin, so below and body at the origin fall
    // inside it, while far at x = 5000 lies outside.
    shape->setBounds(PSSG::PVector4{-100, -100, -100, 0}, PSSG::PVector4{100, 100, 100, 0});
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, zone->setShape(shape));
    wgaStreamingZone* streamingZone = addZone("streamingZone", "north", 0, 0, 0);
    wgaOcclusionManager& occlusion = *m_level->getOcclusionManager();

    // A plain node with a model below it, and an entity on a model.
    PSSG::PNode* holder = node("holder", nullptr);
    dnoGraphicModel* below = addModel("below", 0, 0, 0, nullptr);
    (void)holder->addChild(below);
    dnoGraphicModel* body = addModel("body", 0, 0, 0, nullptr);
    wacEntity* statue = entity("statue");
    statue->setRootNode(body);
    dnoGraphicModel* far = addModel("far", 5000, 0, 0, nullptr);
    for (PSSG::PNode* placed :
         {static_cast<PSSG::PNode*>(below), static_cast<PSSG::PNode*>(body), static_cast<PSSG::PNode*>(far)})
    {
        occlusion.assignObjectToZones(placed);
        m_level->addDirtyGlobalTransform(placed);
    }
    // Adds far by hand despite its position, which makes the captured count 3: below and body by
    // place, far by this call. It still stays in the list of objects outside the partitioning
    // zones, so its deletion has to clear both.
    zone->addManualObject(far);
    EXPECT_TRUE(streamingZone->addManualObject(*below));
    ASSERT_EQ(3u, zone->getCapturedCount());
    ASSERT_TRUE(occlusion.getOutsidePartitioningZones().contains(far));

    // Only three requests are made for five objects: holder takes its child below, and statue
    // takes its root node body. The checks after the step therefore also cover objects that were
    // never requested themselves.
    m_level->requestDeleteObject(holder);
    m_level->requestDeleteObject(statue);
    m_level->requestDeleteObject(far);
    // The frame's deletion step.
    m_level->processDeleteObjectRequests();
    EXPECT_FALSE(exists("holder") || exists("below") || exists("statue") || exists("body") || exists("far"));
    EXPECT_EQ(0u, zone->getCapturedCount());
    EXPECT_EQ(0u, zone->getOctreeRoot().getObjectCollection().getObjects().size());
    EXPECT_TRUE(zone->getOctreeRoot().isEmpty());
    EXPECT_EQ(0u, zone->getManualObjectCount());
    EXPECT_EQ(0u, occlusion.getOutsidePartitioningZones().size());
    EXPECT_EQ(0u, m_level->getDirtyGlobalTransformCount());
    EXPECT_EQ(0u, streamingZone->getManualObjectCount());

    // A zone goes with its shape; its portal lets it go.
    auto* door = add<dnoPortal>(&dnoPortal::s_element, "door", sceneRoot());
    // The portal is given a name and finds the zone through it; after the zone's deletion the same
    // side must answer null instead of a dangling pointer.
    door->setZoneName(0, "zone");
    ASSERT_EQ(zone, door->getZone(0));
    m_level->requestDeleteObject(zone);
    m_level->processDeleteObjectRequests();
    EXPECT_FALSE(exists("zone") || exists("zoneShape"));
    EXPECT_EQ(nullptr, door->getZone(0));
}

// A deleted entity's game components hear that it goes, then the entity
// releases its game object with its scene node, which is deleted.
TEST_F(wgaLevelObjectsTest, ADeletedEntityTellsTheGameplayLibraryAndTakesItsNode)
{
    ReleaseLog game;
    // Plain strings stand for the gameplay library's objects, so the log can tell from a bare
    // pointer what was released. The casts only satisfy the non-const parameters; nothing here
    // writes to them.
    static const char c_guard[] = "guard";
    static const char c_brain[] = "brain";
    wacEntity* guard = entity("guard");
    guard->setRootNode(node("guardRoot", nullptr));
    node("guardHand", guard->getRootNode());
    guard->attachGameObject(const_cast<char*>(c_guard));
    auto* brain = add<wacGameComponent>(&wacGameComponent::s_element, "brain");
    ASSERT_TRUE(guard->addComponent(brain));
    void* carried = const_cast<char*>(c_brain);
    // The setter takes the address of the pointer, not the pointer itself. What arrives at the
    // release is the string carried points to, as the logged name shows.
    brain->setGameComponent(&carried);

    m_level->requestDeleteObject(guard);
    EXPECT_EQ(1u, m_level->processDeleteObjectRequests(false));
    EXPECT_FALSE(exists("guard") || exists("guardRoot") || exists("guardHand") || exists("brain"));
    // Guards the range built from the first two entries. Releases after those two are allowed and
    // not compared.
    ASSERT_LE(2u, game.m_released.size());
    EXPECT_EQ((std::vector<std::string>{"brain entity goes", "guard with node"}),
              std::vector<std::string>(game.m_released.begin(), game.m_released.begin() + 2));
}

// One traversal object first runs all phases in a row: 0 for the dirty list, 1 for animated nodes,
// 2 for the transient root's subtree. The same work is then split over three tasks with a log
// each, and must give the same visits.
TEST_F(wgaLevelObjectsTest, GlobalTransformsAreUpdatedPhaseByPhaseOneSubtreeAtATime)
{
    PSSG::PNode* moved = node("moved", nullptr);
    PSSG::PNode* child = node("child", moved);
    node("sibling", nullptr);
    moved->setLocalMatrix(PSSG::PMatrix4::translation(10, 0, 0));
    child->setLocalMatrix(PSSG::PMatrix4::translation(0, 5, 0));
    PSSG::PNode* animated = node("animated", nullptr);
    wacEntity* actor = entity("actor");
    actor->setRootNode(animated);
    auto* tree = add<danSimpleAnimTree>(&danSimpleAnimTree::s_element, "tree");
    ASSERT_TRUE(actor->addComponent(tree));
    // Bound to the entity's root: the tree animates that node.
    tree->bind();
    PSSG::PNode* spawned = node("spawned", transientRoot());
    // Only moved is listed; child is reached as part of its subtree, and sibling must not show up
    // among the dirty visits.
    m_level->addDirtyGlobalTransform(moved);

    PhaseLog log;
    m_level->updateGlobalTransforms(log);
    using Visit = std::pair<std::string, int32_t>;
    std::vector<Visit> dirtyAndAnimated(log.m_visits.begin(), log.m_visits.begin() + 3);
    EXPECT_EQ((std::vector<Visit>{{"moved", 0}, {"child", 0}, {"animated", 1}}), dirtyAndAnimated);
    ASSERT_GT(log.m_visits.size(), 3u);
    EXPECT_EQ(2, log.m_visits[3].second);
    EXPECT_NE(log.m_visits.end(), std::find(log.m_visits.begin(), log.m_visits.end(), Visit{"spawned", 2}));
    EXPECT_EQ(dreGlobalTransformTraversal::PHASE_FINISHED, log.getPhase());
    // Row 3 of the matrix holds the translation. The child's own (0, 5, 0) under the parent's (10,
    // 0, 0) gives (10, 5, 0), which is right only if the parent is updated first.
    EXPECT_FLOAT_EQ(10.0f, child->getGlobalMatrix().m_rows[3].x);
    EXPECT_FLOAT_EQ(5.0f, child->getGlobalMatrix().m_rows[3].y);
    // The update leaves the list as it was, and the task run below relies on that: it visits moved
    // and child again without a new request.
    EXPECT_EQ(1u, m_level->getDirtyGlobalTransformCount()) << "the caller clears the list";
    (void)spawned;

    // The same as three tasks of a graph.
    PhaseLog dirty, animatedLog, transient;
    auto* start = new uthWaitableTask();
    auto* afterDirty = new uthWaitableTask();
    auto* afterAll = new uthWaitableTask();
    // Each task gets a log of its own, because the logs append to plain vectors without a lock and
    // the tasks may overlap.
    m_level->createGlobalTransformTasks(&dirty, &animatedLog, &transient, 4, start, afterDirty, afterAll);
    ASSERT_EQ(3u, start->getSuccessorCount());
    EXPECT_STREQ("Update dirty static objects", start->getSuccessor(0)->getName());
    EXPECT_STREQ("Update static animated objects", start->getSuccessor(1)->getName());
    EXPECT_STREQ("Update transients objects", start->getSuccessor(2)->getName());
    EXPECT_EQ(4, start->getSuccessor(0)->getPriority());
    // The first task is not among the three: its end is waited for through afterDirty, so work
    // that needs just the dirty nodes can start earlier.
    EXPECT_EQ(3, afterAll->getWaitCount()) << "its hold, the second and the third";
    // The graph is inspected before this point because the tasks are held back until start is
    // released.
    start->release();
    // Gives up the test's own hold, then blocks until the tasks before it are done. Both waits
    // must return before the logs are read, as the tasks write them.
    EXPECT_TRUE(afterDirty->releaseAndWait());
    EXPECT_TRUE(afterAll->releaseAndWait());
    EXPECT_EQ((std::vector<Visit>{{"moved", 0}, {"child", 0}}), dirty.m_visits);
    EXPECT_EQ((std::vector<Visit>{{"animated", 1}}), animatedLog.m_visits);
    EXPECT_NE(transient.m_visits.end(),
              std::find(transient.m_visits.begin(), transient.m_visits.end(), Visit{"spawned", 2}));
}

// Gameplay tasks queue deletions and mark transforms while the frame's
// deletion step runs on another thread (ThreadSanitizer checks the locks).
TEST_F(wgaLevelObjectsTest, RequestsAndDirtyNodesFromOtherThreadsMeetTheDeletionStep)
{
    constexpr int c_threads = 4;
    constexpr int c_perThread = 50;
    std::vector<std::vector<PSSG::PObject*>> doomed(c_threads);
    std::vector<std::vector<PSSG::PNode*>> moved(c_threads);
    for (int t = 0; t < c_threads; ++t)
        for (int i = 0; i < c_perThread; ++i)
        {
            const std::string name = "e" + std::to_string(t) + "_" + std::to_string(i);
            // Everything is created before the threads start, so the workers touch the level only
            // through the two calls under test. The nodes are not tied to the entities, so
            // deleting an entity leaves its node listed.
            doomed[t].push_back(entity(name.c_str()));
            moved[t].push_back(node(("n" + name).c_str(), nullptr));
        }
    std::atomic<int> running{c_threads};
    std::vector<std::thread> threads;
    for (int t = 0; t < c_threads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < c_perThread; ++i)
                {
                    m_level->requestDeleteObject(doomed[t][i]);
                    m_level->addDirtyGlobalTransform(moved[t][i]);
                }
                // Counted down after the worker's last request, so a value of 0 means that the
                // queue can no longer grow.
                running.fetch_sub(1);
            });
    uint32_t deleted = 0;
    // The order of the two reads matters: once running is seen as 0, an empty queue is final. Read
    // the other way round, a request could slip in between the two and end the loop early.
    while (running.load() > 0 || m_level->getDeleteRequestCount() > 0)
        deleted += m_level->processDeleteObjectRequests(false);
    for (std::thread& thread : threads)
        thread.join();
    deleted += m_level->processDeleteObjectRequests(false);
    // 4 threads with 50 objects each make 200. A lost request would lower the sum, and one handled
    // twice would raise it.
    EXPECT_EQ(uint32_t(c_threads * c_perThread), deleted);
    // All 200 nodes must still be listed, since the deletion step ran beside the adds but deleted
    // none of them.
    EXPECT_EQ(uint32_t(c_threads * c_perThread), m_level->getDirtyGlobalTransformCount());
    m_level->clearDirtyGlobalTransforms();
}

} // namespace
