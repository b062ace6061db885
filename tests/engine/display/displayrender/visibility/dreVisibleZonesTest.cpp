// dreVisibleZonesTest.cpp
// The zone part of the frame's visibility: the camera zones by priority
// (ties, the 32-zone cap, priority 0), the zones seen through portals with
// the views they are seen through, the debug paths, and the zones' culling
// joined by the merge into the visible-collection list.
#include "engine/display/displayrender/visibility/dreVisibleZones.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/os/PSSGOS.h"

#include "tests/engine/world/wgaPortalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// A camera at (x, y, z) looking along +x.
PSSG::PCamera cameraAt(float x, float y, float z)
{
    PSSG::PCamera camera;
    camera.setWorldMatrix(PSSG::PMatrix4{{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {x, y, z, 1}}});
    camera.updateMatrices();
    return camera;
}

class dreVisibleZonesTest : public wgaTest::PortalFixture
{
protected:
    wgaVisibilityZone* zoneWith(const char* name, float x, int32_t cameraPriority)
    {
        wgaVisibilityZone* made = zone(name, x);
        made->setCameraPriority(cameraPriority);
        return made;
    }
    std::vector<std::string> cameraZones(const PSSG::PCamera& camera)
    {
        CommonCore::tvVector<wgaVisibilityZone*> zones;
        dreCollectVisibleZonesTask::s_findCameraZones(m_database, camera, zones);
        std::vector<std::string> names;
        for (wgaVisibilityZone* zone : zones)
            names.push_back(zone->getName());
        return names;
    }
    const dreVisibleZone* entryOf(const CommonCore::tvVector<dreVisibleZone>& zones, const wgaVisibilityZone* zone)
    {
        for (const dreVisibleZone& entry : zones)
            if (entry.m_zone == zone)
                return &entry;
        return nullptr;
    }
};

using Names = std::vector<std::string>;

TEST_F(dreVisibleZonesTest, CameraZonesAreThoseOfTheHighestPriority)
{
    // The camera's zone point lies on its near plane ahead of it.
    const PSSG::PCamera camera = cameraAt(-100.05f, 0, 0);
    const PSSG::PVector4 point = cameraZonePoint(camera);
    EXPECT_NEAR(-99.95f, point.x, 1e-3f);

    zoneWith("low", 0, 3);
    zoneWith("tieA", 0, 7);
    zoneWith("elsewhere", 5000, 9); // does not hold the point
    zoneWith("tieB", 0, 7);
    Names ties = cameraZones(camera);
    std::sort(ties.begin(), ties.end());
    EXPECT_EQ((Names{"tieA", "tieB"}), ties);
    zoneWith("higher", 0, 8);
    EXPECT_EQ((Names{"higher"}), cameraZones(camera));

    // The debug display lists every zone that holds the point, in order.
    CommonCore::tvVector<wgaVisibilityZone*> all;
    collectZonesContainingCamera(m_database, camera, all);
    EXPECT_EQ(4u, all.size());
}

TEST_F(dreVisibleZonesTest, TheWalkStopsAtThirtyTwoZonesAndPriorityZeroIsNone)
{
    const PSSG::PCamera camera = cameraAt(0, 0, 0);
    zoneWith("zero", 0, 0);
    EXPECT_EQ(Names{}, cameraZones(camera)) << "priority 0 is never a camera zone";
    zoneWith("minus", 0, -4);
    EXPECT_EQ(Names{}, cameraZones(camera)) << "the best priority is still 0";

    // The database lists the newest first: "late" comes after the 32nd
    // zone of priority 1 and is never examined.
    zoneWith("late", 0, 50);
    for (int i = 0; i < 33; ++i)
        zoneWith(("z" + std::to_string(i)).c_str(), 0, 1);
    const Names found = cameraZones(camera);
    ASSERT_EQ(32u, found.size());
    EXPECT_EQ("z32", found.front());
    EXPECT_EQ("z1", found.back());
}

TEST_F(dreVisibleZonesTest, ZonesSeenThroughPortalsTakeTheirViews)
{
    wgaVisibilityZone* a = zoneWith("a", 0, 5);
    wgaVisibilityZone* c = zoneWith("c", 0, 5); // a second camera zone
    wgaVisibilityZone* b = zoneWith("b", 2000, 5);
    wgaVisibilityZone* d = zoneWith("d", 4000, 5);
    wgaVisibilityZone* side = zoneWith("side", 9000, 5);
    wgaVisibilityZone* off = zoneWith("off", 9500, 5);
    a->addVisibleSetZone(side);
    b->addVisibleSetZone(d);
    b->addVisibleSetZone(off);
    off->setDisabledForDebug(true);
    dnoPortal* p1 = portal("p1", "a", "b", 1000, 0, 30);
    dnoPortal* p2 = portal("p2", "a", "b", 1000, 0, -30);
    dnoPortal* back = portal("back", "b", "c", 3000, 0, 0);
    wgaOcclusionManager* manager = m_level->getOcclusionManager();
    ASSERT_NE(nullptr, manager);
    manager->buildPortalConnections();
    a->resolveReferences();
    b->resolveReferences();

    const PSSG::PCamera camera = cameraAt(0, 0, 0);
    CommonCore::tvVector<dreVisibleZone> zones;
    CommonCore::tvVector<dreDebugVisibilityPath> paths;
    dreCollectVisibleZonesTask::s_collect(m_database, zones, camera, &paths);

    // Camera zones (c is listed first, the newer) and their connected
    // zones: the camera's own view, closed.
    ASSERT_GE(zones.size(), 5u);
    EXPECT_EQ(c, zones[0].m_zone);
    EXPECT_EQ(a, zones[1].m_zone);
    EXPECT_EQ(side, zones[2].m_zone);
    for (const wgaVisibilityZone* own : {a, c, side})
    {
        const dreVisibleZone* entry = entryOf(zones, own);
        ASSERT_NE(nullptr, entry);
        ASSERT_EQ(1u, entry->m_viewProjections.size()) << own->getName();
        EXPECT_EQ(nullptr, entry->m_viewProjections[0].m_portal);
        EXPECT_TRUE(entry->m_closed);
    }
    // b is reached from c through "back", then from a through both portals
    // (c, a camera zone, is not entered again from b): one view each; so is
    // its enabled connected zone d; the disabled one gets nothing.
    const dreVisibleZone* seenB = entryOf(zones, b);
    ASSERT_NE(nullptr, seenB);
    ASSERT_EQ(3u, seenB->m_viewProjections.size());
    EXPECT_EQ(back, seenB->m_viewProjections[0].m_portal);
    EXPECT_EQ(p1, seenB->m_viewProjections[1].m_portal);
    EXPECT_EQ(p2, seenB->m_viewProjections[2].m_portal);
    EXPECT_FALSE(seenB->m_closed);
    const dreVisibleZone* seenD = entryOf(zones, d);
    ASSERT_NE(nullptr, seenD);
    EXPECT_EQ(3u, seenD->m_viewProjections.size());
    EXPECT_EQ(nullptr, entryOf(zones, off));

    // One debug record per camera zone (the zones of the first entries);
    // from a, two portal steps into b, each with b's enabled connected zone,
    // and from b on through "back" into c.
    ASSERT_EQ(2u, paths.size());
    const dreDebugVisibilityPath& fromA = paths[1];
    EXPECT_EQ(a, fromA.m_zone);
    ASSERT_EQ(1u, fromA.m_connected.size());
    EXPECT_EQ(side, fromA.m_connected[0].m_zone);
    ASSERT_EQ(2u, fromA.m_portals.size());
    EXPECT_EQ(p1, fromA.m_portals[0]);
    ASSERT_EQ(2u, fromA.m_throughPortals.size());
    const dreDebugVisibilityPath& intoB = fromA.m_throughPortals[1];
    EXPECT_EQ(b, intoB.m_zone);
    ASSERT_EQ(1u, intoB.m_connected.size());
    EXPECT_EQ(d, intoB.m_connected[0].m_zone);
    ASSERT_EQ(1u, intoB.m_portals.size());
    EXPECT_EQ(back, intoB.m_portals[0]);
    ASSERT_EQ(1u, intoB.m_throughPortals.size());
    EXPECT_EQ(c, intoB.m_throughPortals[0].m_zone);
    // A second walk starts from what the entries hold now.
    dreCollectVisibleZonesTask::s_collect(m_database, zones, camera, nullptr);
    EXPECT_EQ(1u, entryOf(zones, a)->m_viewProjections.size());
}

// The zones' culling on four workers: each visible zone's octree goes to
// the worker lists, and the merge joins them into the frame's list.
TEST_F(dreVisibleZonesTest, TheSpawnerCullsEachVisibleZoneIntoTheMergedList)
{
    uthTaskManager* previous = uthTaskManager::s_get();
    auto* manager = new uthTaskManager();
    uthTaskManager::s_set(manager);
    manager->initialize(uthTaskManagerDesc{4, nullptr, 0, nullptr, 4});

    wgaVisibilityZone* a = zoneWith("a", 0, 5);
    wgaVisibilityZone* b = zoneWith("b", 2000, 5);
    wgaVisibilityZone* behind = zoneWith("behind", -2000, 5);
    portal("door", "a", "b", 1000, 0, 0);
    portal("rear", "a", "behind", -1000, 0, 0);
    m_level->getOcclusionManager()->buildPortalConnections();
    for (wgaVisibilityZone* zone : {a, b, behind})
    {
        zone->resetOctree();
        for (int i = 0; i < 3; ++i)
        {
            const float x = zone->getShape()->getGlobalMatrix().m_rows[3].x + float(i) * 40.0f + 10.0f;
            zone->captureNode(addModel((std::string(zone->getName()) + std::to_string(i)).c_str(), x, 0, 0, nullptr));
        }
    }

    const PSSG::PCamera camera = cameraAt(-50, 0, 0);
    CommonCore::tvVector<dreVisibleZone> zones;
    dreCollectVisibleZonesTask::s_collect(m_database, zones, camera, nullptr);
    EXPECT_EQ(nullptr, entryOf(zones, behind)) << "the rear portal is behind the camera";
    CommonCore::tvVector<dnoOctreeVisibleSets> lists;
    lists.resize(manager->getWorkerCount());
    CommonCore::tvVector<dreRenderObjectCollection*> visible;
    auto* merge = new dreMergeOcclusionResultsTask(lists, visible);
    auto* spawner = new dreOcclusionCullingTaskSpawner(zones, lists, camera, nullptr, merge);
    auto* done = new uthWaitableTask();
    spawner->addSuccessor(merge);
    merge->addSuccessor(done);
    spawner->submit();
    ASSERT_TRUE(done->releaseAndWait());

    // Every model ahead of the camera in a and b is listed once.
    std::vector<std::string> listed;
    for (dreRenderObjectCollection* collection : visible)
        for (uint32_t i = 0; i < collection->getObjects().size(); ++i)
            listed.push_back(collection->getObjects().get(i)->getName());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ((Names{"a0", "a1", "a2", "b0", "b1", "b2"}), listed);

    delete manager;
    uthTaskManager::s_set(previous);
}

// The whole zone part as the frame graph builds it, with the test thread
// attached as the main thread (the reprojection and upload tasks run
// there): the fixed collections first, then what the zones' culling found.
TEST_F(dreVisibleZonesTest, TheZonePartFillsTheVisibleCollectionsBeforeItsFinishTask)
{
    uthTaskManager* previous = uthTaskManager::s_get();
    auto* manager = new uthTaskManager();
    uthTaskManager::s_set(manager);
    const uthAttachedThreadDesc main{PSSG::PSSGOS::getCurrentThreadID(), "main thread", nullptr, nullptr, nullptr};
    manager->initialize(uthTaskManagerDesc{2, nullptr, 1, &main, 3});

    wgaVisibilityZone* a = zoneWith("a", 0, 5);
    wgaVisibilityZone* b = zoneWith("b", 2000, 5);
    portal("door", "a", "b", 1000, 0, 0);
    wgaOcclusionManager* occlusion = m_level->getOcclusionManager();
    occlusion->buildPortalConnections();
    a->resetOctree();
    b->resetOctree();
    a->captureNode(addModel("inA", 50, 0, 0, nullptr));
    b->captureNode(addModel("inB", 2050, 0, 0, nullptr));

    struct Case
    {
        bool upload;
        bool captured;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}})
    {
        dreOcclusionCulling culling;
        CommonCore::tvVector<dreRenderObjectCollection*> visible;
        CommonCore::tvVector<dreDebugVisibilityPath> paths;
        auto* start = new uthBarrierTask("barrierStartAllTask3D");
        auto* hlod = new uthBarrierTask("barrierHLODTask");
        auto* finished = new uthWaitableTask("visibleZonesCollectFinished");
        uthTask* first =
            culling.addZoneAndOcclusionTasks(start, hlod, finished, nullptr, nullptr, visible, &paths, m_database,
                                             occlusion, cameraAt(-50, 0, 0), true, true, c.upload, c.captured);
        ASSERT_NE(nullptr, first);
        EXPECT_STREQ("dreCollectVisibleZonesTask", first->getName());
        // A frozen camera keeps the last buffer: no reprojection task, and
        // the spawner waits for the LOD barrier instead.
        EXPECT_EQ(c.captured ? 0u : 1u, start->getSuccessorCount());
        EXPECT_EQ(c.captured ? 2u : 1u, hlod->getSuccessorCount());
        if (!c.captured)
        {
            EXPECT_STREQ("dreProcessDownscaledZbufferTask", start->getSuccessor(0)->getName());
            EXPECT_EQ(UTH_AFFINITY_ATTACHED, start->getSuccessor(0)->getAffinity());
        }
        ASSERT_EQ(3u, culling.getWorkerCollectionLists()[0].size());
        start->release();
        hlod->release();
        ASSERT_TRUE(manager->releaseAndWork(finished));

        std::vector<std::string> names, objects;
        for (dreRenderObjectCollection* collection : visible)
        {
            names.push_back(collection->getName());
            for (uint32_t i = 0; i < collection->getObjects().size(); ++i)
                objects.push_back(collection->getObjects().get(i)->getName());
        }
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ((Names{"Transients", "NoOcclusion", "OutsidePartitioningZones"}),
                  Names(names.begin(), names.begin() + 3));
        std::sort(objects.begin(), objects.end());
        EXPECT_EQ((Names{"inA", "inB"}), objects);
        EXPECT_EQ(2u, culling.getVisibleZones().size());
        EXPECT_EQ(1u, paths.size());
    }
    delete manager;
    uthTaskManager::s_set(previous);
}

} // namespace
