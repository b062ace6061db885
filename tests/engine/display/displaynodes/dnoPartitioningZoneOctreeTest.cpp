// dnoPartitioningZoneOctreeTest.cpp
// The zone octree: cells made and given back along the octants with their
// boxes and work counts, the camera test's answers, the shadow test's
// masks, the debug colours, and the culling passes giving the same sets
// and masks on tasks as on one thread.
#include "engine/display/displaynodes/dnoPartitioningZoneOctree.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace Tarvel;

namespace
{
using Cell = dnoPartitioningZoneOctreeCell;

PSSG::PVector4 v(float x, float y, float z) { return PSSG::PVector4{x, y, z, 0.0f}; }

// A zone whose root cell spans -100..100 on each axis, in its own space
// (the identity places it).
class dnoPartitioningZoneOctree : public ::testing::Test
{
protected:
    dnoPartitioningZoneOctree() : m_pool(int32_t(sizeof(Cell)), 512, "dnoPartitioningZoneOctreeCell", 0) {}
    ~dnoPartitioningZoneOctree() override { m_root.clearSubtree(m_pool); }

    // A node whose box is centre +- half: a plain node, or a render node
    // (which collections register with their main render nodes).
    PSSG::PNode* node(const PSSG::PVector4& centre, float half, bool render = false)
    {
        const std::string name = "n" + std::to_string(m_nodes.size());
        if (render)
            m_nodes.push_back(std::make_unique<PSSG::PRenderNode>(nullptr, name.c_str()));
        else
            m_nodes.push_back(std::make_unique<PSSG::PNode>(nullptr, name.c_str()));
        PSSG::PNode* made = m_nodes.back().get();
        made->setBounds(v(-half, -half, -half), v(half, half, half));
        made->setGlobalMatrix(PSSG::PMatrix4::translation(centre.x, centre.y, centre.z));
        return made;
    }
    Cell* insert(PSSG::PNode* object, uint32_t depth)
    {
        PSSG::PVector4 centre{}, size{};
        Cell::s_computeObjectBounds(m_zone, object, centre, size);
        return m_root.insert(object, centre, size, depth, m_pool, m_zoneMin, m_zoneMax);
    }
    void remove(Cell* cell, PSSG::PNode* object) { cell->remove(m_zone, object, m_pool, m_zoneMin, m_zoneMax); }

    const PSSG::PMatrix4 m_zone = PSSG::PMatrix4::identity();
    const PSSG::PVector4 m_zoneMin = v(-100, -100, -100);
    const PSSG::PVector4 m_zoneMax = v(100, 100, 100);
    PSSG::PFreeList m_pool;
    Cell m_root{nullptr, 0, m_zoneMin, m_zoneMax};
    std::vector<std::unique_ptr<PSSG::PNode>> m_nodes;
};

TEST_F(dnoPartitioningZoneOctree, InsertionMakesCellsAlongTheOctantsAndGrowsTheBoxes)
{
    // An empty cell's boxes are empty: minimum at cellMax + h.
    EXPECT_FLOAT_EQ(200.0f, m_root.getSubtreeMin().x);
    EXPECT_FLOAT_EQ(-200.0f, m_root.getContentMax().z);

    // Depth 0: the root itself, no child.
    PSSG::PNode* big = node(v(10, 0, 0), 5);
    EXPECT_EQ(&m_root, insert(big, 0));
    EXPECT_EQ(0, m_root.getSubtreeCellCount());
    EXPECT_FLOAT_EQ(5.0f, m_root.getContentMin().x);
    EXPECT_FLOAT_EQ(15.0f, m_root.getSubtreeMax().x);

    // Two objects in octant 5 (x and z up) at depth 2: one cell per level,
    // made once; the root counts both.
    PSSG::PNode* a = node(v(60, -60, 60), 1);
    PSSG::PNode* b = node(v(70, -70, 80), 1);
    Cell* leaf = insert(a, 2);
    EXPECT_EQ(leaf, insert(b, 2));
    const Cell* child = m_root.getChild(5);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(leaf->getParent(), child);
    EXPECT_EQ(5, child->getIndexInParent());
    EXPECT_EQ(2, m_root.getSubtreeCellCount());
    EXPECT_EQ(1, child->getSubtreeCellCount());
    EXPECT_EQ(0u, m_root.getOctant(v(-1, -1, -1)));
    EXPECT_EQ(7u, m_root.getOctant(v(0, 0, 0))) << "the centre belongs to the upper octant";
    // Children are centred at +-0.25 of the parent's extent, half as large.
    EXPECT_FLOAT_EQ(0.0f, child->getCellMin().x);
    EXPECT_FLOAT_EQ(-100.0f, child->getCellMin().y);
    EXPECT_FLOAT_EQ(100.0f, child->getCellMax().z);
    EXPECT_FLOAT_EQ(50.0f, leaf->getCellMin().x);
    EXPECT_FLOAT_EQ(-50.0f, leaf->getCellMax().y);
    EXPECT_FLOAT_EQ(59.0f, leaf->getContentMin().x);
    EXPECT_FLOAT_EQ(81.0f, m_root.getSubtreeMax().z);
    EXPECT_TRUE(m_root.getChild(5)->isPassThrough());

    // Objects are clamped to the zone and keep a size on a flat axis.
    PSSG::PNode* flat = node(v(-95, 0, 0), 10);
    flat->setBounds(v(-10, -10, 0), v(10, 10, 0));
    PSSG::PVector4 centre{}, size{};
    Cell::s_computeObjectBounds(m_zone, flat, centre, size);
    EXPECT_FLOAT_EQ(Cell::c_minObjectSize, size.z);
    EXPECT_FLOAT_EQ(20.0f, size.x);
    (void)insert(flat, 0);
    EXPECT_FLOAT_EQ(-100.0f, m_root.getContentMin().x);

    // A point light goes in with the cube of its reach, not its node's box,
    // and is held in the light list.
    PSSG::PLightNode light(nullptr, "light");
    light.m_type = PSSG::PLightNode::c_point;
    light.m_attenuation = 7.0f;
    light.setGlobalMatrix(PSSG::PMatrix4::translation(-30, 20, 10));
    Cell::s_computeObjectBounds(m_zone, &light, centre, size);
    EXPECT_FLOAT_EQ(14.0f, size.x);
    EXPECT_FLOAT_EQ(20.0f, centre.y);
    Cell* lit = insert(&light, 1);
    EXPECT_TRUE(lit->getObjectCollection().getLights().contains(&light));
    remove(lit, &light);
}

TEST_F(dnoPartitioningZoneOctree, RemovalGivesBackEmptyCellsAndShrinksTheBoxes)
{
    // kept and near share their depth-3 cell; lone has a path of its own.
    PSSG::PNode* kept = node(v(-50, -50, -50), 2);
    PSSG::PNode* near = node(v(-45, -45, -45), 1);
    PSSG::PNode* lone = node(v(80, 80, 80), 2);
    Cell* shared = insert(kept, 3);
    EXPECT_EQ(shared, insert(near, 3));
    Cell* loneCell = insert(lone, 3);
    EXPECT_EQ(6, m_root.getSubtreeCellCount());
    EXPECT_EQ(6, m_pool.getInUseCount());
    EXPECT_FLOAT_EQ(82.0f, m_root.getSubtreeMax().x);

    // The lone leaf and its two empty ancestors go; the boxes shrink up to
    // the root; the root's count becomes its remaining children's sum.
    remove(loneCell, lone);
    EXPECT_EQ(3, m_pool.getInUseCount());
    EXPECT_EQ(nullptr, m_root.getChild(7));
    EXPECT_EQ(2, m_root.getSubtreeCellCount()) << "the sum of the remaining children's counts";
    EXPECT_FLOAT_EQ(-44.0f, m_root.getSubtreeMax().x);
    EXPECT_FLOAT_EQ(-52.0f, m_root.getSubtreeMin().x);

    remove(shared, near);
    EXPECT_EQ(3, m_pool.getInUseCount()) << "the cell still holds an object";
    EXPECT_FLOAT_EQ(-48.0f, m_root.getSubtreeMax().x);
    remove(shared, kept);
    EXPECT_EQ(0, m_pool.getInUseCount());
    EXPECT_TRUE(m_root.isEmpty());
    EXPECT_GT(m_root.getSubtreeMin().x, m_root.getSubtreeMax().x) << "an empty root has an empty box";

    // clearSubtree gives every cell back and empties the root's set.
    (void)insert(node(v(1, 1, 1), 1), 0);
    (void)insert(node(v(30, 30, 30), 1), 4);
    m_root.clearSubtree(m_pool);
    EXPECT_EQ(0, m_pool.getInUseCount());
    EXPECT_TRUE(m_root.isEmpty());
}

TEST_F(dnoPartitioningZoneOctree, TheSetSortsRenderNodesIntoTheMainList)
{
    PSSG::PRenderNode renderNode(nullptr, "render");
    renderNode.setBounds(v(-1, -1, -1), v(1, 1, 1));
    renderNode.setGlobalMatrix(PSSG::PMatrix4::identity());
    Cell* cell = insert(&renderNode, 1);
    EXPECT_EQ(1u, cell->getObjectCollection().getRenderNodes().getRenderNodeCount());
    EXPECT_STREQ("PartitioningZoneCell", cell->getObjectCollection().getName());
    EXPECT_STREQ("PartitioningZoneCell", cell->getObjectCollection().getObjects().getName());
    EXPECT_STREQ("PartitioningZoneCell_Shadow", cell->getObjectCollection().getShadowRenderNodes().getName());
    remove(cell, &renderNode);
    EXPECT_TRUE(m_root.isEmpty());
}

// A camera at position looking down -z with a 60-degree view.
struct TestCamera
{
    explicit TestCamera(const PSSG::PVector4& position)
    {
        camera.getProjection().m_nearPlane = 1.0f;
        camera.getProjection().m_farPlane = 1000.0f;
        camera.getProjection().m_parameters[PSSG::PCameraProjection::c_fov] = 60.0f;
        camera.getProjection().m_parameters[PSSG::PCameraProjection::c_aspect] = 1.5f;
        camera.updateProjection();
        camera.setWorldMatrix(PSSG::PMatrix4::translation(position.x, position.y, position.z));
        camera.updateMatrices();
    }
    PSSG::PCamera camera;
};

TEST_F(dnoPartitioningZoneOctree, TheCameraTestAnswersOutsideInsideOccludedOrVisibleWithASize)
{
    Cell* cell = insert(node(v(0, 0, -50), 5), 2);
    (void)insert(node(v(0, 0, 150), 5), 0); // behind the camera, clamped to the zone
    TestCamera far(v(0, 0, 300));
    dnoOctreeCameraPass pass;
    pass.m_clip = PSSG::PMatrix4::compose(far.camera.getViewProjectionMatrix(), m_zone);
    pass.m_zoneMatrix = m_zone;
    float size = -1.0f;
    EXPECT_EQ(Cell::c_visible, cell->testForCamera(pass, size));
    EXPECT_GT(size, 0.0f);
    EXPECT_LT(size, Cell::c_splitSize) << "a small box far away";
    EXPECT_EQ(Cell::c_visibleUnsized, m_root.getChild(3)->testForCamera(pass, size)) << "a pass-through cell";
    EXPECT_FLOAT_EQ(0.0f, size);

    TestCamera close(v(0, 0, -40));
    pass.m_clip = PSSG::PMatrix4::compose(close.camera.getViewProjectionMatrix(), m_zone);
    EXPECT_EQ(Cell::c_visible, cell->testForCamera(pass, size));
    EXPECT_GE(size, Cell::c_splitSize) << "the box fills the screen";
    TestCamera inside(v(0, 0, -50));
    const dreCameraNearBox nearBox = dreOcclusionCulling::makeCameraNearBox(inside.camera);
    pass.m_nearBox = &nearBox;
    EXPECT_EQ(Cell::c_visibleUnsized, cell->testForCamera(pass, size)) << "the camera is in the box";
    EXPECT_FLOAT_EQ(0.0f, size);
    const dreCameraNearBox farBox = dreOcclusionCulling::makeCameraNearBox(far.camera);
    pass.m_nearBox = &farBox;
    EXPECT_EQ(Cell::c_visible, cell->testForCamera(pass, size)) << "a near box far from the box";

    TestCamera away(v(500, 0, -50));
    pass.m_clip = PSSG::PMatrix4::compose(away.camera.getViewProjectionMatrix(), m_zone);
    pass.m_nearBox = nullptr;
    EXPECT_EQ(Cell::c_outside, cell->testForCamera(pass, size));

    // Occluders 10 away hide the box 350 away; 500 away they do not (the
    // buffer holds reversed depth: near 1, far 0).
    auto reversedDepth = [](float distance) { return (1000.0f / distance - 1.0f) / 999.0f; };
    pass.m_clip = PSSG::PMatrix4::compose(far.camera.getViewProjectionMatrix(), m_zone);
    std::vector<float> depths(16, reversedDepth(10.0f));
    const dreOcclusionBuffer occluders{4, 4, depths.data()};
    pass.m_occlusion = &occluders;
    EXPECT_EQ(Cell::c_occluded, cell->testForCamera(pass, size));
    std::fill(depths.begin(), depths.end(), reversedDepth(500.0f));
    EXPECT_EQ(Cell::c_visible, cell->testForCamera(pass, size));
}

// An orthographic view of the square +-half around (x, y), all heights of
// the zone inside.
PSSG::PMatrix4 orthographic(float x, float y, float half)
{
    return PSSG::PMatrix4{
        {{1 / half, 0, 0, 0}, {0, 1 / half, 0, 0}, {0, 0, 1 / 200.0f, 0}, {-x / half, -y / half, 0, 1}}};
}

TEST_F(dnoPartitioningZoneOctree, TheShadowTestSkipsViewsThatHoldAnAncestorWhollyInside)
{
    Cell* cell = insert(node(v(50, 50, 0), 5), 2);
    const PSSG::PMatrix4 views[3] = {orthographic(0, 0, 200), orthographic(50, 50, 10), orthographic(-50, -50, 10)};
    // View 1 also has a plane x < 40 that the box lies beyond.
    const PSSG::PVector4 beyond[1] = {PSSG::PVector4{1, 0, 0, 40}};
    const PSSG::PVector4* planes[3] = {nullptr, beyond, nullptr};
    const uint32_t planeCounts[3] = {0, 1, 0};
    dnoOctreeShadowPass pass;
    pass.m_views = views;
    pass.m_planes = planes;
    pass.m_planeCounts = planeCounts;
    pass.m_viewCount = 3;
    uint32_t visible = 0, inside = 0;
    cell->testForShadow(pass, 0x7, 0, visible, inside);
    EXPECT_EQ(0x1u, visible) << "view 1 fails its plane, view 2 its box";
    EXPECT_EQ(0x1u, inside);
    // A view already wholly inside is kept without a test, even one that
    // would fail.
    cell->testForShadow(pass, 0x7, 0x4, visible, inside);
    EXPECT_EQ(0x5u, visible);
    EXPECT_EQ(0x5u, inside);
    // An empty cell sees nothing.
    Cell empty(nullptr, 0, m_zoneMin, m_zoneMax);
    empty.testForShadow(pass, 0x7, 0x7, visible, inside);
    EXPECT_EQ(0u, visible | inside);
}

TEST_F(dnoPartitioningZoneOctree, TheDebugDrawingColoursCellsByTheirContent)
{
    // The fixture owns the nodes: the sets still hold them when it empties
    // the octree.
    (void)insert(node(v(50, 50, 50), 1, true), 2); // green leaf under a pass-through cell
    (void)insert(node(v(-50, -50, -50), 1), 2);    // a scene object without render nodes: orange
    dtoDebugDrawManager draw;
    EXPECT_TRUE(m_root.debugDraw(draw, m_zone));
    std::vector<std::tuple<float, float, int32_t>> boxes;
    for (uint32_t i = 0; i < draw.getPrimitiveCount(); ++i)
    {
        const dtoDebugDrawPrimitive* box = draw.getPrimitive(i);
        boxes.emplace_back(box->m_colour[0], box->m_points[0].x, box->m_flag);
    }
    std::sort(boxes.begin(), boxes.end());
    // Orange: the empty leaf, its parent; green: the content leaf. The root
    // and the cell above the content have nothing of their own: not drawn.
    const std::vector<std::tuple<float, float, int32_t>> expected = {
        {77.0f, 49.0f, 2}, {255.0f, -51.0f, 2}, {255.0f, -51.0f, 2}};
    EXPECT_EQ(expected, boxes);
}

// ---- Serial against tasks --------------------------------------------------------------------

// The scene graph's task manager replaced by one with four worker threads.
class dnoPartitioningZoneOctreeTasks : public dnoPartitioningZoneOctree
{
protected:
    void SetUp() override
    {
        m_previous = uthTaskManager::s_get();
        m_manager = new uthTaskManager();
        uthTaskManager::s_set(m_manager);
        m_manager->initialize(uthTaskManagerDesc{4, nullptr, 0, nullptr, 4});
        std::mt19937 random(7);
        std::uniform_real_distribution<float> coordinate(-99.0f, 99.0f);
        std::uniform_real_distribution<float> half(0.05f, 3.0f);
        std::uniform_int_distribution<uint32_t> depth(0, 5);
        for (uint32_t i = 0; i < 3000; ++i)
        {
            PSSG::PNode* object =
                node(v(coordinate(random), coordinate(random), coordinate(random)), half(random), true);
            Cell* cell = insert(object, depth(random));
            // As a shadow-casting scene object fills the shadow collection
            // while visible; the plain registration stands in for a caster.
            cell->getObjectCollection().getShadowRenderNodes().dreRenderNodeCollection::registerRenderNode(
                static_cast<PSSG::PRenderNode*>(object));
        }
    }
    void TearDown() override
    {
        delete m_manager;
        uthTaskManager::s_set(m_previous);
    }
    uint32_t workers() const { return m_manager->getWorkerCount(); }

    uthTaskManager* m_previous = nullptr;
    uthTaskManager* m_manager = nullptr;
};

using Sets = std::vector<const dreRenderObjectCollection*>;

Sets sorted(const dnoOctreeVisibleSets* outputs, uint32_t count)
{
    Sets sets;
    for (uint32_t w = 0; w < count; ++w)
        for (uint32_t i = 0; i < outputs[w].size(); ++i)
            sets.push_back(outputs[w][i]);
    std::sort(sets.begin(), sets.end());
    return sets;
}

TEST_F(dnoPartitioningZoneOctreeTasks, TheCameraPassFindsTheSameSetsOnTasksAsOnOneThread)
{
    struct View
    {
        PSSG::PVector4 position;
        bool nearBox;
    };
    // Inside the zone (the walk splits at once), and far outside it.
    for (const View& view : {View{v(3, -2, 60), true}, View{v(0, 0, 400), false}})
    {
        TestCamera camera(view.position);
        const dreCameraNearBox nearBox = dreOcclusionCulling::makeCameraNearBox(camera.camera);
        std::vector<dnoOctreeVisibleSets> outputs(workers());
        dnoOctreeCameraPass pass;
        pass.m_clip = PSSG::PMatrix4::compose(camera.camera.getViewProjectionMatrix(), m_zone);
        pass.m_zoneMatrix = m_zone;
        pass.m_nearBox = view.nearBox ? &nearBox : nullptr;
        pass.m_outputs = outputs.data();
        pass.m_outputCount = workers();
        dnoOctreeVisibleSets serial;
        m_root.traverseSerial(serial, pass);
        EXPECT_GT(serial.size(), 20u);
        if (view.nearBox)
        {
            float size = 0.0f;
            EXPECT_EQ(Cell::c_visibleUnsized, m_root.testForCamera(pass, size)) << "the camera is in the root";
        }

        uthWaitableTask* join = new uthWaitableTask();
        pass.m_join = join;
        m_root.submitCameraTask(pass, true);
        ASSERT_TRUE(join->releaseAndWait());
        EXPECT_EQ(sorted(&serial, 1), sorted(outputs.data(), workers()));
    }
}

TEST_F(dnoPartitioningZoneOctreeTasks, TheShadowPassGivesTheSameMasksOnTasksAsOnOneThread)
{
    // Some subtree must be of the size that goes to a task.
    bool taskSized = false;
    m_root.forEachCell(
        [&](const Cell* cell)
        {
            const int32_t count = cell->getSubtreeCellCount();
            taskSized = taskSized || (count >= 50 && count <= 500);
        });
    ASSERT_TRUE(taskSized);

    const PSSG::PMatrix4 views[3] = {orthographic(0, 0, 150), orthographic(40, 40, 30), orthographic(-60, 10, 20)};
    // View 2 is cut by a plane through the zone as well.
    const PSSG::PVector4 cut[1] = {PSSG::PVector4{0, 1, 0, 15}};
    const PSSG::PVector4* planes[3] = {nullptr, nullptr, cut};
    const uint32_t planeCounts[3] = {0, 0, 1};
    // The test thread walks the top with a collector of its own.
    std::vector<dreShadowCasterCollector> collectors(workers() + 1);
    dnoOctreeShadowPass pass;
    pass.m_views = views;
    pass.m_planes = planes;
    pass.m_planeCounts = planeCounts;
    pass.m_viewCount = 3;
    pass.m_collectors = collectors.data();
    pass.m_collectorCount = workers();
    dreShadowCasterCollector serial;
    m_root.traverseShadowSerial(serial, pass, 0x7, 0);

    uthWaitableTask* join = new uthWaitableTask();
    pass.m_join = join;
    m_root.traverseShadow(collectors.back(), pass, 0x7, 0);
    ASSERT_TRUE(join->releaseAndWait());

    using Caster = std::pair<const PSSG::PNode*, uint32_t>;
    auto casters = [](const dreShadowCasterCollector* from, size_t count)
    {
        std::vector<Caster> all;
        for (size_t c = 0; c < count; ++c)
            for (uint32_t i = 0; i < from[c].getCount(); ++i)
                all.emplace_back(from[c].getCaster(i).m_node, from[c].getCaster(i).m_masks);
        std::sort(all.begin(), all.end());
        return all;
    };
    const std::vector<Caster> expected = casters(&serial, 1);
    EXPECT_EQ(3000u, expected.size()) << "the first view sees the whole zone";
    EXPECT_EQ(expected, casters(collectors.data(), collectors.size()));
    EXPECT_GT(collectors.back().getCount(), 0u);
    EXPECT_LT(collectors.back().getCount(), expected.size()) << "part of the walk ran on tasks";
}
} // namespace
