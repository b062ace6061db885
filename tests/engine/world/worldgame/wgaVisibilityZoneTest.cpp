// wgaVisibilityZoneTest.cpp
// Visibility zones and the occlusion manager over a test level: nested and
// overlapping zones, manual and excluded objects, visible sets, a portal,
// terrains, hierarchical-LOD groups and culling switches; the zone file
// form with its faults; the assignment inline and in parallel.
#include "engine/world/worldgame/wgaVisibilityZone.h"

#include "common/utilitythreading/uthTask.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displaynodes/dnoPolygonShape.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"
#include "tests/engine/world/wgaVisibilityLevelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// What an assignment produced: each zone's captured names, and the lists.
using Snapshot = std::map<std::string, std::vector<std::string>>;

template <typename List>
std::vector<std::string> sortedNames(const List& list)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < list.size(); ++i)
        names.push_back(list.get(i)->getName());
    std::sort(names.begin(), names.end());
    return names;
}

// The objects of every set the outputs hold.
std::vector<std::string> sortedNames(const std::vector<dnoOctreeVisibleSets>& outputs)
{
    std::vector<std::string> names;
    for (const dnoOctreeVisibleSets& sets : outputs)
        for (uint32_t i = 0; i < sets.size(); ++i)
            for (const std::string& name : sortedNames(sets[i]->getObjects()))
                names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t octreeCellCount(const wgaVisibilityZone& zone)
{
    uint32_t count = 0;
    zone.getOctreeRoot().forEachCell([&](const dnoPartitioningZoneOctreeCell*) { ++count; });
    return count;
}

uint32_t octreeObjectCount(const wgaVisibilityZone& zone)
{
    uint32_t count = 0;
    zone.getOctreeRoot().forEachCell([&](const dnoPartitioningZoneOctreeCell* cell)
                                     { count += cell->getObjectCollection().getObjects().size(); });
    return count;
}

class wgaVisibilityZoneTest : public wgaTest::StreamingFixture
{
protected:
    void TearDown() override
    {
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        StreamingFixture::TearDown();
    }

    wgaOcclusionManager& occlusion() { return *m_level->getOcclusionManager(); }

    // A zone whose box shape of half edge halfEdge sits at (x, y, z).
    wgaVisibilityZone* addVisibilityZone(const char* name, float x, float y, float z, float halfEdge,
                                         int32_t priority = 100)
    {
        auto* zone = add<wgaVisibilityZone>(&wgaVisibilityZone::s_element, name);
        const std::string shapeName = std::string(name) + "Shape";
        auto* shape = add<dnoBoxShape>(&dnoBoxShape::s_element, shapeName.c_str(), sceneRoot());
        shape->setLocalMatrix(PSSG::PMatrix4::translation(x, y, z));
        shape->setBounds(PSSG::PVector4{-halfEdge, -halfEdge, -halfEdge, 0},
                         PSSG::PVector4{halfEdge, halfEdge, halfEdge, 0});
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, zone->setShape(shape));
        zone->setObjectPriority(priority);
        return zone;
    }
    template <typename T>
    T* addNode(const PSSG::PElement* type, const char* name, float x, float y, float z, float halfEdge = 1.0f,
               PSSG::PNode* parent = nullptr)
    {
        T* node = add<T>(type, name, parent != nullptr ? parent : sceneRoot());
        node->setLocalMatrix(PSSG::PMatrix4::translation(x, y, z));
        node->setBounds(PSSG::PVector4{-halfEdge, -halfEdge, -halfEdge, 0},
                        PSSG::PVector4{halfEdge, halfEdge, halfEdge, 0});
        node->updateGlobalMatrix();
        return node;
    }
    dnoGraphicModel* model(const char* name, float x, float y, float z, float halfEdge = 1.0f)
    {
        return addNode<dnoGraphicModel>(&dnoGraphicModel::s_element, name, x, y, z, halfEdge);
    }

    // The test level: "outer" holds "inner" whole; "east" overlaps "outer";
    // "west" excludes the one object it touches; "inner" names a manual
    // object far away and excludes one it holds; a portal joins "inner" and
    // "outer"; a terrain and an object under a hierarchical-LOD group.
    void buildTestLevel()
    {
        m_outer = addVisibilityZone("outer", 0, 0, 0, 500);
        m_inner = addVisibilityZone("inner", 0, 0, 0, 100);
        m_east = addVisibilityZone("east", 500, 0, 0, 200);
        m_west = addVisibilityZone("west", -1000, 0, 0, 100);
        model("centre", 0, 0, 0);
        model("overlap", 300, 0, 0);
        model("eastOnly", 600, 0, 0);
        model("nowhere", 5000, 0, 0);
        dnoGraphicModel* hidden = model("hidden", 50, 0, 0);
        dnoGraphicModel* far = model("farManual", 5000, 5000, 0);
        dnoGraphicModel* excluded = model("westExcluded", -1000, 0, 0);
        m_inner->addExcludedObject(hidden);
        m_inner->addManualObject(far);
        m_west->addExcludedObject(excluded);
        m_inner->addVisibleSetZone(m_outer);
        m_outer->addVisibleSetZone(m_east);
        auto* ground = addNode<dnoTerrain>(&dnoTerrain::s_element, "ground", 0, 0, 0, 50);
        addNode<dreTerrainInstancesZoneRoot>(&dreTerrainInstancesZoneRoot::s_element, "trees", 0, 0, 0, 5, ground);
        auto* group = addNode<dnoHierarchicalLOD>(&dnoHierarchicalLOD::s_element, "group", 10, 0, 0);
        auto* near = add<dnoHierarchicalLODEntry>(&dnoHierarchicalLODEntry::s_element, "HLODEntryNear", group);
        group->findEntries();
        addNode<PSSG::PLightNode>(&PSSG::PLightNode::s_element, "groupLight", 0, 0, 0, 1, near);
        m_portal = add<dnoPortal>(&dnoPortal::s_element, "door", sceneRoot());
        m_portal->setZoneName(0, "inner");
        m_portal->setZoneName(1, "outer");
    }

    Snapshot snapshot()
    {
        Snapshot result;
        PSSG::forEachListed<wgaVisibilityZone>(m_database, &wgaVisibilityZone::s_element,
                                               [&](wgaVisibilityZone* zone)
                                               {
                                                   std::vector<std::string>& names = result[zone->getName()];
                                                   for (uint32_t i = 0; i < zone->getCapturedCount(); ++i)
                                                       names.push_back(zone->getCapturedNode(i)->getName());
                                                   std::sort(names.begin(), names.end());
                                                   EXPECT_EQ(zone->getCapturedCount(), octreeObjectCount(*zone))
                                                       << zone->getName();
                                               });
        result["#outside"] = sortedNames(occlusion().getOutsidePartitioningZones());
        result["#noOcclusion"] = sortedNames(occlusion().getNoOcclusion());
        result["#global"] = sortedNames(occlusion().getGlobal());
        result["#transients"] = sortedNames(occlusion().getTransients());
        return result;
    }

    wgaVisibilityZone* m_outer = nullptr;
    wgaVisibilityZone* m_inner = nullptr;
    wgaVisibilityZone* m_east = nullptr;
    wgaVisibilityZone* m_west = nullptr;
    dnoPortal* m_portal = nullptr;
};

// The gameplay library shows a level that is not current: the level manager
// keeps it as its viewed level and its culling goes on, except in the
// editor, where the level keeps its own setting.
TEST_F(wgaVisibilityZoneTest, AViewedLevelHasItsCullingSwitchedOnOutsideTheEditor)
{
    appTarvelInterface* engine = appTarvelInterface::s_getInstance();
    ASSERT_NE(nullptr, engine);
    occlusion().enableCulling(false);
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    engine->setViewedLevel(m_levelId);
    EXPECT_EQ(m_levelId, wgaLevelManager::s_instance->getViewLevelId());
    EXPECT_FALSE(occlusion().isCullingEnabled());
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    engine->setViewedLevel(m_levelId);
    EXPECT_TRUE(occlusion().isCullingEnabled());
    engine->setViewedLevel(0);
    EXPECT_EQ(0u, wgaLevelManager::s_instance->getViewLevelId());
}

TEST_F(wgaVisibilityZoneTest, TheTestLevelIsAssignedByPriorityAndContainmentInlineAndInParallelAlike)
{
    buildTestLevel();
    occlusion().assignObjectsToZones(false);
    const Snapshot inlined = snapshot();

    using Names = std::vector<std::string>;
    // The inner zone is shorter: it captures "centre" first and holds it
    // whole, so "outer" never sees it; "overlap" sticks out of "east".
    // The group stands at the top of the level, in no other group's entry:
    // it is placed as any other object.
    EXPECT_EQ((Names{"centre", "farManual", "group", "trees"}), inlined.at("inner"));
    EXPECT_EQ((Names{"hidden", "overlap"}), inlined.at("outer"));
    EXPECT_EQ((Names{"eastOnly", "overlap"}), inlined.at("east"));
    EXPECT_EQ(Names{}, inlined.at("west"));
    // The manual object far away touches no zone; the object that only an
    // excluding zone touches is in no list in the game.
    EXPECT_EQ((Names{"farManual", "nowhere"}), inlined.at("#outside"));
    EXPECT_EQ(Names{"ground"}, inlined.at("#noOcclusion"));
    EXPECT_EQ(Names{}, inlined.at("#global")) << "the game keeps no global list";
    EXPECT_EQ(0u, m_inner->getManualObjectCount()) << "the game drops the manual names";
    EXPECT_TRUE(m_inner->isExcludedObject(m_database->link("hidden")));

    // The light in the group's near entry goes to the group's near list,
    // not to a zone.
    auto* group = static_cast<dnoHierarchicalLOD*>(m_database->link("group"));
    EXPECT_TRUE(group->getNearList().contains(static_cast<PSSG::PNode*>(m_database->link("groupLight"))));
    EXPECT_FALSE(group->getFarList().contains(static_cast<PSSG::PNode*>(m_database->link("groupLight"))));

    // The game let the manual names go; the next pass needs them again.
    m_inner->addManualObject(static_cast<PSSG::PNode*>(m_database->link("farManual")));
    occlusion().assignObjectsToZones(true);
    EXPECT_EQ(inlined, snapshot()) << "the parallel pass captures and lists the same";
    EXPECT_EQ(1u, occlusion().getLastTaskCount());

    // The visible sets resolved, the portal sits in both zones' lists.
    ASSERT_EQ(1u, m_inner->getVisibleSetCount());
    EXPECT_EQ(m_outer, m_inner->getVisibleSetItem(0).m_zone);
    EXPECT_EQ(m_inner, m_portal->getZone(0));
    EXPECT_EQ(m_outer, m_portal->getZone(1));
    ASSERT_EQ(1u, m_outer->getPortalCount());
    EXPECT_EQ(m_portal, m_inner->getPortal(0));
}

TEST_F(wgaVisibilityZoneTest, TheEditorKeepsEveryAssignedObjectGloballyAndItsManualNames)
{
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    buildTestLevel();
    occlusion().assignObjectsToZones(false);
    const Snapshot inlined = snapshot();
    EXPECT_EQ((std::vector<std::string>{"centre", "eastOnly", "farManual", "group", "hidden", "nowhere", "overlap",
                                        "trees", "westExcluded"}),
              inlined.at("#global"));
    EXPECT_EQ(1u, m_inner->getManualObjectCount());
    occlusion().assignObjectsToZones(true);
    EXPECT_EQ(inlined, snapshot());
}

TEST_F(wgaVisibilityZoneTest, ManyObjectsGoInBatchesOfTwoHundredWithTheSameCaptures)
{
    addVisibilityZone("big", 0, 0, 0, 1000);
    addVisibilityZone("small", 100, 100, 0, 150, 200);
    for (int i = 0; i < 401; ++i)
    {
        const std::string name = "m" + std::to_string(i);
        model(name.c_str(), float((i * 37) % 1800) - 900.0f, float((i * 53) % 1800) - 900.0f, 0);
    }
    occlusion().assignObjectsToZones(false);
    const Snapshot inlined = snapshot();
    occlusion().assignObjectsToZones(true);
    EXPECT_EQ(3u, occlusion().getLastTaskCount()) << "200, 200 and 1";
    EXPECT_EQ(inlined, snapshot());
    EXPECT_GT(inlined.at("small").size(), 0u);
}

TEST_F(wgaVisibilityZoneTest, HigherPriorityCapturesFirstAndAStrictlyContainingZoneEndsTheWalk)
{
    // Equal priority: the smaller zone first; it holds the object whole.
    wgaVisibilityZone* big = addVisibilityZone("big", 0, 0, 0, 400);
    wgaVisibilityZone* small = addVisibilityZone("small", 0, 0, 0, 50);
    dnoGraphicModel* object = model("object", 0, 0, 0);
    occlusion().assignObjectToZones(object);
    EXPECT_TRUE(small->isCaptured(object));
    EXPECT_FALSE(big->isCaptured(object));

    // A higher priority wins over size.
    big->setObjectPriority(300);
    small->releaseNode(object);
    occlusion().assignObjectToZones(object);
    EXPECT_TRUE(big->isCaptured(object));
    EXPECT_FALSE(small->isCaptured(object));

    // Touching a face is not strict containment: the walk goes on.
    big->setObjectPriority(100);
    big->releaseNode(object);
    dnoGraphicModel* edge = model("edge", 49, 0, 0);
    occlusion().assignObjectToZones(edge);
    EXPECT_TRUE(small->isCaptured(edge));
    EXPECT_TRUE(big->isCaptured(edge));

    // Zones that exclude all capture nothing: the object is outside.
    big->setExcludeAll(true);
    small->setExcludeAll(true);
    dnoGraphicModel* lonely = model("lonely", 0, 0, 0);
    occlusion().assignObjectToZones(lonely);
    EXPECT_TRUE(occlusion().getOutsidePartitioningZones().contains(lonely));
}

TEST_F(wgaVisibilityZoneTest, CullingSwitchedOffKeepsAnObjectInTheTransientsOnly)
{
    wgaVisibilityZone* zone = addVisibilityZone("zone", 0, 0, 0, 100);
    dnoGraphicModel* object = model("object", 0, 0, 0);
    occlusion().assignObjectToZones(object);
    ASSERT_TRUE(zone->isCaptured(object));

    wgaOcclusionManager::s_enableOcclusionCulling(object, false);
    EXPECT_FALSE(zone->isCaptured(object));
    EXPECT_TRUE(occlusion().getTransients().contains(object));
    occlusion().assignObjectToZones(object);
    EXPECT_FALSE(zone->isCaptured(object)) << "the assignment leaves it alone";

    wgaOcclusionManager::s_enableOcclusionCulling(object, true);
    EXPECT_TRUE(zone->isCaptured(object));
    EXPECT_FALSE(occlusion().getTransients().contains(object));
}

TEST_F(wgaVisibilityZoneTest, RemovingATerrainTakesItsInstanceRootsAndRemovingANodeForgetsItsNames)
{
    wgaVisibilityZone* zone = addVisibilityZone("zone", 0, 0, 0, 100);
    auto* ground = addNode<dnoTerrain>(&dnoTerrain::s_element, "ground", 0, 0, 0, 50);
    auto* trees =
        addNode<dreTerrainInstancesZoneRoot>(&dreTerrainInstancesZoneRoot::s_element, "trees", 0, 0, 0, 5, ground);
    occlusion().assignObjectToZones(ground);
    occlusion().assignObjectToZones(trees);
    EXPECT_TRUE(occlusion().getNoOcclusion().contains(ground));
    EXPECT_FALSE(zone->isCaptured(ground)) << "a terrain is never captured";
    EXPECT_TRUE(zone->isCaptured(trees));
    occlusion().removeNode(ground, true, true);
    EXPECT_FALSE(occlusion().getNoOcclusion().contains(ground));
    EXPECT_FALSE(zone->isCaptured(trees));

    // A manual name under a terrain is dropped when references resolve.
    zone->addManualObject(trees);
    EXPECT_EQ(1u, zone->getManualObjectCount());
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    zone->resolveReferences();
    EXPECT_EQ(0u, zone->getManualObjectCount());

    dnoGraphicModel* object = model("object", 0, 0, 0);
    zone->addManualObject(object);
    zone->addExcludedObject(object);
    EXPECT_TRUE(zone->isCaptured(object)) << "a manual object stays captured when excluded later";
    occlusion().removeNode(object, true, true);
    EXPECT_FALSE(zone->isCaptured(object));
    EXPECT_EQ(0u, zone->getManualObjectCount());
    EXPECT_EQ(0u, zone->getExcludedObjectCount());
}

TEST_F(wgaVisibilityZoneTest, AnExcludedNameIsNeverCapturedEvenAsAManualObject)
{
    wgaVisibilityZone* zone = addVisibilityZone("zone", 0, 0, 0, 100);
    dnoGraphicModel* object = model("object", 0, 0, 0);
    zone->addExcludedObject(object);
    zone->addManualObject(object);
    EXPECT_FALSE(zone->isCaptured(object));
    zone->captureNode(object);
    EXPECT_FALSE(zone->isCaptured(object));

    // The visible set refuses the zone itself and doubles.
    zone->addVisibleSetZone(zone);
    wgaVisibilityZone* other = addVisibilityZone("other", 0, 0, 0, 10);
    zone->addVisibleSetZone(other);
    zone->addVisibleSetZone(other);
    EXPECT_EQ(1u, zone->getVisibleSetCount());
}

TEST_F(wgaVisibilityZoneTest, TheDepthRuleAndTheRootFollowTheZoneSize)
{
    struct Case
    {
        float zoneHalf;
        float objectHalf;
        float at; // x, y and z of the object, the centre of a cell of that depth
        uint32_t depth;
    };
    // R = 2 x zoneHalf. Depth = halvings while m < 1 and the cell is
    // larger than 20, less one.
    const Case cases[] = {
        {500.0f, 500.0f, 0.0f, 0},   // as large as the zone
        {10.0f, 0.5f, 2.5f, 0},      // R <= 20
        {500.0f, 1.0f, 15.625f, 5},  // 1000 -> 500 -> ... -> 31.25 -> 15.6: six halvings
        {500.0f, 130.0f, 250.0f, 1}, // m = 0.26: 0.52, 1.04
    };
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string name = "zone" + std::to_string(index);
        const std::string objectName = "object" + std::to_string(index++);
        wgaVisibilityZone* zone = addVisibilityZone(name.c_str(), 0, 0, 0, c.zoneHalf);
        EXPECT_FALSE(zone->isRootBuilt());
        dnoGraphicModel* object = model(objectName.c_str(), c.at, c.at, c.at, c.objectHalf);
        zone->captureNode(object);
        ASSERT_TRUE(zone->isCaptured(object)) << name;
        EXPECT_TRUE(zone->isRootBuilt());
        uint32_t depth = 99;
        zone->getOctreeRoot().forEachCell(
            [&](const dnoPartitioningZoneOctreeCell* cell)
            {
                if (cell->getObjectCollection().getObjects().contains(object))
                {
                    depth = 0;
                    for (const dnoPartitioningZoneOctreeCell* up = cell->getParent(); up != nullptr;
                         up = up->getParent())
                        ++depth;
                }
            });
        EXPECT_EQ(c.depth, depth) << name;
        const dnoPartitioningZoneOctreeCell& root = zone->getOctreeRoot();
        EXPECT_FLOAT_EQ(c.zoneHalf, (root.getCellMax().x - root.getCellMin().x) * 0.5f) << "a cube of the zone's size";
    }
}

TEST_F(wgaVisibilityZoneTest, ShapeChangesResetTheOctreeAndAZoneWithoutShapeIsTheLargest)
{
    wgaVisibilityZone* zone = addVisibilityZone("zone", 0, 0, 0, 100);
    EXPECT_NEAR(200.0f * std::sqrt(3.0f), zone->getLengthBBox(), 0.01f);
    dnoGraphicModel* flat = model("flat", 0, 0, 0, 0.0f);
    zone->captureNode(flat);
    EXPECT_TRUE(zone->isCaptured(flat)) << "a zero box is captured with the smallest extent";

    dnoShape* cylinder = zone->changeShapeType(&dnoCylinderShape::s_element);
    ASSERT_NE(nullptr, cylinder);
    EXPECT_EQ(cylinder, zone->getShape());
    EXPECT_EQ(0u, zone->getCapturedCount()) << "a new shape empties the octree";
    EXPECT_FALSE(zone->isRootBuilt());
    EXPECT_EQ(nullptr, zone->changeShapeType(&dnoCylinderShape::s_element)) << "same type: nothing";
    EXPECT_EQ(nullptr, zone->changeShapeType(&dnoPolygonShape::s_element)) << "polygons are refused";
    EXPECT_EQ(cylinder, zone->getShape());

    zone->removeShape();
    EXPECT_EQ(nullptr, zone->getShape());
    EXPECT_EQ(std::numeric_limits<float>::max(), zone->getLengthBBox());

    // The octree option draws every cell; the options are then cleared.
    dnoGraphicModel* small = model("small", 33, 33, 33, 0.5f);
    zone->changeShapeType(&dnoBoxShape::s_element);
    zone->getShape()->setBounds(PSSG::PVector4{-100, -100, -100, 0}, PSSG::PVector4{100, 100, 100, 0});
    zone->updateBounds();
    zone->captureNode(small);
    const uint32_t before = dtoDebugDrawManager::s_getInstance()->getPrimitiveCount();
    zone->setDebugDrawOptions(wgaVisibilityZone::DEBUG_OCTREE);
    zone->debugDraw(0);
    EXPECT_GE(dtoDebugDrawManager::s_getInstance()->getPrimitiveCount(), before + octreeCellCount(*zone));
    EXPECT_GT(octreeCellCount(*zone), 1u);
    EXPECT_EQ(0u, zone->getDebugDrawOptions());

    // The debug draw clears its options even without a shape.
    zone->removeShape();
    zone->setDebugDrawOptions(0x41);
    zone->debugDraw(0);
    EXPECT_EQ(0u, zone->getDebugDrawOptions());
}

// An orthographic view of the square +-half around (x, y): clip x and y in
// -1..1, z in 0..1 for heights -1000..1000.
PSSG::PMatrix4 orthographic(float x, float y, float half)
{
    return PSSG::PMatrix4{
        {{1 / half, 0, 0, 0}, {0, 1 / half, 0, 0}, {0, 0, 1 / 2000.0f, 0}, {-x / half, -y / half, 0.5f, 1}}};
}

TEST_F(wgaVisibilityZoneTest, ViewAndShadowTraversalsCollectTheCellsTheirViewsReach)
{
    wgaVisibilityZone* zone = addVisibilityZone("zone", 0, 0, 0, 500);
    dnoGraphicModel* west = model("west", -400, -400, 123, 2);
    dnoGraphicModel* east = model("east", 400, 400, 123, 2);
    occlusion().assignObjectToZones(west);
    occlusion().assignObjectToZones(east);

    const uint32_t workers = std::max(1u, uthTaskManager::s_get()->getWorkerCount());
    std::vector<dnoOctreeVisibleSets> whole(workers), corner(workers), nothing(workers);
    std::vector<dreShadowCasterCollector> shadows(workers);
    auto* done = new uthWaitableTask();
    dnoOctreeCameraPass wholePass, cornerPass, nothingPass;
    wholePass.m_outputs = whole.data();
    cornerPass.m_outputs = corner.data();
    nothingPass.m_outputs = nothing.data();
    for (dnoOctreeCameraPass* pass : {&wholePass, &cornerPass, &nothingPass})
    {
        pass->m_outputCount = workers;
        pass->m_join = done;
    }
    EXPECT_TRUE(zone->spawnViewTraversal(wholePass, orthographic(0, 0, 1000)));
    EXPECT_TRUE(zone->spawnViewTraversal(cornerPass, orthographic(400, 400, 50)));
    EXPECT_FALSE(zone->spawnViewTraversal(nothingPass, orthographic(5000, 0, 100))) << "the zone is out of view";
    // Twelve shadow views, of which only the first nine are served: the
    // tenth alone would see the west object. The cells' shadow collections are
    // filled as a shadow-casting object's registration fills them.
    std::vector<PSSG::PMatrix4> views(12, orthographic(400, 400, 50));
    views[9] = orthographic(-400, -400, 50);
    // Each object's render node, named after it, stands in the shadow collection
    // of the object's cell.
    std::vector<std::unique_ptr<PSSG::PRenderNode>> casters;
    zone->getOctreeRoot().forEachCell(
        [&casters](const dnoPartitioningZoneOctreeCell* cell)
        {
            auto& set = const_cast<dnoPartitioningZoneOctreeCell*>(cell)->getObjectCollection();
            for (uint32_t i = 0; i < set.getObjects().size(); ++i)
            {
                casters.push_back(std::make_unique<PSSG::PRenderNode>(nullptr, set.getObjects().get(i)->getName()));
                // The plain registration: the node stands in for a caster.
                set.getShadowRenderNodes().dreRenderNodeCollection::registerRenderNode(casters.back().get());
            }
        });
    EXPECT_TRUE(zone->spawnShadowTraversal(shadows.data(), workers, views.data(), nullptr, nullptr, 12, done));
    EXPECT_EQ(0x1FFu, zone->getShadowViewMask());
    EXPECT_TRUE(done->releaseAndWait());
    EXPECT_EQ((std::vector<std::string>{"east", "west"}), sortedNames(whole));
    EXPECT_EQ(std::vector<std::string>{"east"}, sortedNames(corner));
    std::vector<std::string> cast;
    for (const dreShadowCasterCollector& collector : shadows)
        for (uint32_t i = 0; i < collector.getCount(); ++i)
        {
            cast.push_back(collector.getCaster(i).m_node->getName());
            EXPECT_EQ(0x1FFu, collector.getCaster(i).m_masks & 0xFFF) << "all nine served views see it";
        }
    EXPECT_EQ(std::vector<std::string>{"east"}, cast);
    EXPECT_EQ(std::vector<std::string>{}, sortedNames(nothing));
    EXPECT_EQ(3u, zone->prepareShadowViews(views.data(), nullptr, nullptr, 3));
    EXPECT_EQ(0x7u, zone->getShadowViewMask());
}

// ---- Files ---------------------------------------------------------------------------------------

TEST_F(wgaVisibilityZoneTest, AZoneRoundTripsThroughTheDatabaseFile)
{
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    buildTestLevel();
    m_inner->setCameraPriority(7);
    m_outer->setExcludeAll(true);
    const std::string text = saveText();
    EXPECT_NE(std::string::npos, text.find("ExcludeAllButManuallyIncluded=\"-1\""));
    EXPECT_NE(std::string::npos, text.find("ExcludeAllButManuallyIncluded=\"1\""));
    EXPECT_EQ(std::string::npos, text.find("capturedObjectCount"));

    PSSG::PDatabase copy("copy", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(copy, text));
    auto* inner = static_cast<wgaVisibilityZone*>(copy.link("inner"));
    auto* outer = static_cast<wgaVisibilityZone*>(copy.link("outer"));
    ASSERT_NE(nullptr, inner);
    ASSERT_NE(nullptr, outer);
    EXPECT_TRUE(outer->isExcludeAll());
    EXPECT_FALSE(inner->isExcludeAll());
    EXPECT_EQ(7, inner->getCameraPriority());
    ASSERT_EQ(1u, inner->getManualObjectCount());
    EXPECT_STREQ("farManual", inner->getManualObjectName(0));
    ASSERT_EQ(1u, inner->getExcludedObjectCount());
    EXPECT_STREQ("hidden", inner->getExcludedObjectName(0));
    ASSERT_EQ(1u, inner->getVisibleSetCount());
    EXPECT_EQ("outer", std::string(inner->getVisibleSetItem(0).m_name.c_str()));
    EXPECT_TRUE(inner->getVisibleSetItem(0).m_shadows);
    auto* portal = static_cast<dnoPortal*>(copy.link("door"));
    ASSERT_NE(nullptr, portal);
    EXPECT_STREQ("inner", portal->getZoneName(0));
    EXPECT_STREQ("outer", portal->getZoneName(1));
}

TEST_F(wgaVisibilityZoneTest, ZoneFilesAreReadAsWrittenAndCorruptOnesFail)
{
    wgaVisibilityZone* zone = addVisibilityZone("zone", 0, 0, 0, 100);
    dnoGraphicModel* object = model("object", 0, 0, 0);
    zone->addExcludedObject(object);
    zone->setObjectPriority(42);
    zone->setCameraPriority(42);
    const std::string text = saveText();

    auto replacedIn = [](const std::string& base, const std::string& from, const std::string& to)
    {
        std::string changed = base;
        const size_t at = changed.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        if (at != std::string::npos)
            changed.replace(at, from.size(), to);
        return changed;
    };
    auto replaced = [&](const std::string& from, const std::string& to) { return replacedIn(text, from, to); };
    const std::string excludedChild = "<VISIBILITYZONEEXCLUDEDOBJECTREF ref=\"object\"  />";
    ASSERT_NE(std::string::npos, text.find(excludedChild)) << text;
    struct Case
    {
        const char* what;
        std::string file;
        PSSG::PResult result;
        bool excludeAll;
        int32_t priority;
        int32_t cameraPriority;
    };
    const Case cases[] = {
        {"as written", text, PSSG::PE_RESULT_NO_ERROR, false, 42, 42},
        {"0 reads false", replaced("ExcludeAllButManuallyIncluded=\"-1\"", "ExcludeAllButManuallyIncluded=\"0\""),
         PSSG::PE_RESULT_NO_ERROR, false, 42, 42},
        {"2 reads true", replaced("ExcludeAllButManuallyIncluded=\"-1\"", "ExcludeAllButManuallyIncluded=\"2\""),
         PSSG::PE_RESULT_NO_ERROR, true, 42, 42},
        {"camera copies priority", replaced("cameraPriority=\"42\"", ""), PSSG::PE_RESULT_NO_ERROR, false, 42, 42},
        {"captured children dropped",
         replacedIn(replaced(excludedChild, excludedChild + "<VISIBILITYZONECAPTUREDOBJECTREF ref=\"object\"  />"),
                    "excludedObjectCount=\"1\"", "excludedObjectCount=\"1\" capturedObjectCount=\"1\""),
         PSSG::PE_RESULT_NO_ERROR, false, 42, 42},
        {"no shape", replaced("shape=\"#zoneShape\"", ""), PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, false, 0, 0},
        {"count beyond the children", replaced("excludedObjectCount=\"1\"", "excludedObjectCount=\"2\""),
         PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, false, 0, 0},
        {"huge count", replaced("excludedObjectCount=\"1\"", "excludedObjectCount=\"2000000000\""),
         PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, false, 0, 0},
        {"negative count", replaced("excludedObjectCount=\"1\"", "excludedObjectCount=\"-5\""),
         PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, false, 0, 0},
        {"wrong child", replaced("VISIBILITYZONEEXCLUDEDOBJECTREF ref", "VISIBILITYZONEMANUALOBJECTREF ref"),
         PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, false, 0, 0},
        {"missing ref", replaced("VISIBILITYZONEEXCLUDEDOBJECTREF ref=\"object\"", "VISIBILITYZONEEXCLUDEDOBJECTREF"),
         PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        PSSG::PDatabase copy("copy", nullptr);
        const PSSG::PResult result = loadText(copy, c.file);
        if (c.result == PSSG::PE_RESULT_NO_ERROR)
        {
            ASSERT_EQ(c.result, result) << c.what;
            auto* loaded = static_cast<wgaVisibilityZone*>(copy.link("zone"));
            ASSERT_NE(nullptr, loaded) << c.what;
            EXPECT_EQ(c.excludeAll, loaded->isExcludeAll()) << c.what;
            EXPECT_EQ(c.priority, loaded->getObjectPriority()) << c.what;
            EXPECT_EQ(c.cameraPriority, loaded->getCameraPriority()) << c.what;
            EXPECT_EQ(1u, loaded->getExcludedObjectCount()) << c.what;
        }
        else
            EXPECT_NE(PSSG::PE_RESULT_NO_ERROR, result) << c.what;
    }
}

} // namespace

namespace
{
// A level file of our own writer, loaded by the level manager's operation
// (whose assignment runs in parallel).
class wgaVisibilityLevelTest : public wgaTest::LevelFixture
{
};

TEST_F(wgaVisibilityLevelTest, ALoadedLevelIsAssignedInParallelAsInlineAndKeepsItsZoneData)
{
    std::string bytes;
    ASSERT_TRUE(wgaTest::writeVisibilityLevel("visibility", true, bytes));
    writeFile("visibility.kle", bytes);
    const int32_t id =
        finish(levels().loadAndInitializeLevel("visibility.kle", CommonCore::tvInitialStreamingZones(), 63));
    ASSERT_GT(id, 0);
    wgaLevelLock lock{uint32_t(id)};
    wgaLevel* level = lock.getLevel();
    ASSERT_NE(nullptr, level);
    PSSG::PDatabase* database = level->getDatabase();
    auto zone = [database](const char* name) { return static_cast<wgaVisibilityZone*>(database->link(name)); };
    ASSERT_NE(nullptr, zone("inner"));
    ASSERT_NE(nullptr, zone("east"));
    EXPECT_EQ(90, zone("east")->getObjectPriority());
    EXPECT_EQ(120, zone("east")->getCameraPriority());
    ASSERT_NE(nullptr, zone("inner")->getShape());
    EXPECT_EQ(zone("outer"), zone("inner")->getVisibleSetItem(0).m_zone);
    auto* door = static_cast<dnoPortal*>(database->link("door"));
    ASSERT_NE(nullptr, door);
    EXPECT_EQ(zone("inner"), door->getZone(0));
    EXPECT_EQ(zone("outer"), door->getZone(1));

    auto captured = [&](const char* name)
    {
        std::vector<std::string> names;
        wgaVisibilityZone* holder = zone(name);
        for (uint32_t i = 0; i < holder->getCapturedCount(); ++i)
            names.push_back(holder->getCapturedNode(i)->getName());
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    const Names inner = captured("inner");
    const Names outer = captured("outer");
    const Names east = captured("east");
    EXPECT_EQ((Names{"centre", "farManual", "trees"}), inner);
    // "east" ranks below "outer" now, which holds "overlap" whole.
    EXPECT_EQ((Names{"hidden", "overlap"}), outer);
    EXPECT_EQ((Names{"eastOnly"}), east);
    wgaOcclusionManager* occlusion = level->getOcclusionManager();
    const Names outside = sortedNames(occlusion->getOutsidePartitioningZones());
    EXPECT_EQ((Names{"farManual", "nowhere"}), outside);
    EXPECT_EQ(Names{"ground"}, sortedNames(occlusion->getNoOcclusion()));
    EXPECT_TRUE(occlusion->isCullingEnabled()) << "the game's level is ready";

    // The same level assigned inline (the manual names are gone in the game,
    // so the far model is now only outside).
    occlusion->assignObjectsToZones(false);
    EXPECT_EQ((Names{"centre", "trees"}), captured("inner"));
    EXPECT_EQ(outer, captured("outer"));
    EXPECT_EQ(east, captured("east"));
    EXPECT_EQ(outside, sortedNames(occlusion->getOutsidePartitioningZones()));
}
} // namespace
