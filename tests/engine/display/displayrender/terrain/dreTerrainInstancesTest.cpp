// dreTerrainInstancesTest.cpp
// The zone grid over a terrain and its zones: grid sizes and look-ups,
// names, flags and rebuilds; instances added and removed with their boxes,
// level-of-detail classification and the root's registration in the level.
#include "engine/display/displayrender/terrain/dreTerrainInstances.h"

#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "engine/physic/phTerrainCollisionTrees.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/extra/PSSGExtraNodeQueries.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace Tarvel;
using Masks = dreTerrainInstanceMasks;

namespace
{
// A container with just enough behaviour to build real zones: the base class lays out the grid,
// createZone picks the zone type, and the two hooks count how often zones were built and cleared.
class TestInstances final : public dreTerrainInstances
{
public:
    // The flag picks both the name prefix and, through m_trees, the zone type; 16 is the wanted
    // zone edge. Zones can't be made from the base constructor, since m_trees isn't set yet and
    // virtual calls don't reach this class there, so buildZones() is a separate step.
    TestInstances(dnoTerrain* terrain, dreTerrainInstancesNodeFactory* factory, bool trees)
        : dreTerrainInstances(terrain, factory, trees ? "trees" : "UndergrowthRN", 16.0f), m_trees(trees)
    {
    }
    // The zones were handed m_factory when they were made, so they have to go before the factory
    // is deleted. Clearing here rather than in the base destructor also means onZonesCleared()
    // still reaches this class.
    ~TestInstances() override
    {
        clearZones(2);
        delete m_factory;
    }
    dreTerrainInstancesZone* createZone(PSSG::PNode* root, uint32_t index, const PSSG::PVector4& centre,
                                        const PSSG::PVector4& size) override
    {
        // A tree zone names itself; a plain zone needs the kind passed as its last argument, which
        // ends up in the root's name, as in "UndergrowthRN-terrain_undergrowth_0".
        if (m_trees)
            return new dreTerrainTreesZone(m_terrain, root, m_factory, centre, size, index, true);
        return new dreTerrainInstancesZone(m_terrain, root, m_factory, centre, size, index, false, "undergrowth");
    }
    void onZonesBuilt() override { ++m_built; }
    void onZonesCleared() override { ++m_cleared; }
    bool m_trees;
    // Counted so a test can tell a first build (one built, none cleared) from a rebuild (two
    // built, one cleared).
    int m_built = 0;
    int m_cleared = 0;
};

// A placement with uniform scale and no rotation: the scale sits on the diagonal and leaves the
// translation alone. With scale 2 at x = 50, the test box's right edge lands at 50 + 2 * 1 = 52.
PSSG::PMatrix4 at(float x, float y, float z, float scale = 1.0f)
{
    PSSG::PMatrix4 matrix = PSSG::PMatrix4::translation(x, y, z);
    matrix.m_rows[0].x = matrix.m_rows[1].y = matrix.m_rows[2].z = scale;
    return matrix;
}

class dreTerrainInstancesTest : public wgaTest::StreamingFixture
{
protected:
    void TearDown() override
    {
        // The container goes before the base fixture is torn down, because its zones hang below a
        // terrain that belongs to that fixture. Deleting null is harmless, so a test that built no
        // container passes through here too.
        delete m_instances;
        m_instances = nullptr;
        wgaTest::StreamingFixture::TearDown();
    }
    // The sample count sets the grid's extent as (samples - 1) / 2: 65 samples give 32, and 9 give
    // 4.
    dnoTerrain* terrain(uint32_t samples)
    {
        auto* made = add<dnoTerrain>(&dnoTerrain::s_element, "terrain", sceneRoot());
        made->textureSizeX = made->textureSizeY = samples;
        return made;
    }
    // Call this once in a test: TearDown deletes only the container m_instances points to. The
    // container takes over the factory made here and deletes it in its destructor.
    TestInstances* instances(uint32_t samples, bool trees)
    {
        m_terrain = terrain(samples);
        m_instances =
            new TestInstances(m_terrain, new dreTerrainInstancesNodeFactory(m_terrain, m_database->getID()), trees);
        m_instances->buildZones();
        return m_instances;
    }
    // A model root with render nodes of the given names, each with the box
    // (-1, -1, 0) .. (1, 1, 10).
    PSSG::PNode* model(const char* name, std::initializer_list<const char*> meshes)
    {
        auto* root = add<PSSG::PNode>(&PSSG::PNode::s_element, name);
        for (const char* mesh : meshes)
        {
            auto* node = add<PSSG::PRenderNode>(&PSSG::PRenderNode::s_element, mesh, root);
            node->setBounds(PSSG::PVector4{-1, -1, 0, 0}, PSSG::PVector4{1, 1, 10, 0});
        }
        return root;
    }
    // Runs body with the factory's database lent to the factory.
    template <typename Body>
    void locked(Body body)
    {
        // The lock lives until body returns, so all the zone work in body runs under it. A failed
        // ASSERT here or in body leaves only that function; the calling test carries on after
        // locked().
        const dreTerrainInstancesDatabaseLock lock(*m_instances->getFactory());
        ASSERT_NE(nullptr, lock.getDatabase());
        body();
    }

    // Whether the level's occlusion manager lists node anywhere.
    bool listed(const PSSG::PNode* node) const
    {
        // A level without an occlusion manager counts as not listing the node.
        const wgaOcclusionManager* manager = m_level->getOcclusionManager();
        return manager != nullptr &&
               (manager->getGlobal().contains(node) || manager->getNoOcclusion().contains(node) ||
                manager->getOutsidePartitioningZones().contains(node) || manager->getTransients().contains(node));
    }

    // How many times the level's lists hand node to the renderer.
    uint32_t drawnCount(const PSSG::PRenderNode* node) const
    {
        // The counts of the four lists are added up, so a result of 1 also shows that the node
        // isn't handed over twice by different lists.
        const wgaOcclusionManager* manager = m_level->getOcclusionManager();
        if (manager == nullptr)
            return 0;
        uint32_t count = 0;
        for (const dreRenderObjectCollection* list :
             {&manager->getGlobal(), &manager->getNoOcclusion(), &manager->getOutsidePartitioningZones(),
              &manager->getTransients()})
            count += list->getRenderNodes().countRenderNode(node);
        return count;
    }

    dnoTerrain* m_terrain = nullptr;
    // Owned by the fixture from instances() until TearDown; locked() dereferences it, so
    // instances() has to come first.
    TestInstances* m_instances = nullptr;
};

// The suffix counts only at the end of the name or before a '-', and a visible name without a
// usable one falls back to level 0, mask 0x1. "tree_lod3-node" gives 1 << 3 = 0x8, but
// "tree_lod2_bark" and "tree_lod4" give 0x1. Each digit after "_shd" adds a level: "tree_shd13"
// gives 0x2 | 0x8 = 0xA. Without digits, all four levels and the top bit are set.
TEST(dreTerrainInstancesClassify, NamesGiveLevelsAndShadowMasks)
{
    struct Case
    {
        const char* name;
        bool visible;
        uint32_t mask;
    } const cases[] = {
        {"tree_lod0", true, 0x1},       {"tree_lod3-node", true, 0x8},   {"tree_lod2_bark", true, 0x1},
        {"tree_lod4", true, 0x1},       {"tree_shd", false, 0x8000000F}, {"tree_shd13", false, 0xA},
        {"tree_shd0-node", false, 0x1}, {"tree_shd1x", true, 0x1},       {"trunk", true, 0x1},
        {"a_shd9_lod1", true, 0x2},
    };
    for (const Case& c : cases)
    {
        // No row expects 0, so a call that left the mask unwritten would fail the check.
        uint32_t mask = 0;
        EXPECT_EQ(c.visible, PSSG::Extra::classifyLodName(c.name, &mask)) << c.name;
        EXPECT_EQ(c.mask, mask) << c.name;
    }
}

TEST_F(dreTerrainInstancesTest, GridSizesNamesFlagsAndLookUps)
{
    TestInstances* grid = instances(65, true); // extent 32: 2 x 2 zones of 16
    ASSERT_NE(nullptr, grid->getRoot());
    EXPECT_STREQ("trees-terrain", grid->getRoot()->getName());
    EXPECT_EQ(m_terrain, grid->getRoot()->getParent());
    // 32 / 16 = 2 zones each way.
    EXPECT_EQ(2u, grid->getColumns());
    EXPECT_EQ(2u, grid->getRows());
    EXPECT_FLOAT_EQ(16.0f, grid->getZoneSize()[0]);
    EXPECT_FLOAT_EQ(600.0f, grid->getZoneSize()[2]);
    // The grid is centred on the terrain, so it starts at minus half its extent: -32 / 2 = -16.
    EXPECT_FLOAT_EQ(-16.0f, grid->getOrigin()[0]);
    EXPECT_EQ(1, grid->m_built);

    // Arguments are column, then row, and zones are numbered along the rows: row 0 * 2 columns +
    // column 1 = index 1.
    dreTerrainInstancesZone* zone = grid->getZone(1, 0);
    ASSERT_NE(nullptr, zone);
    EXPECT_EQ(1u, zone->getIndex());
    // The centre lies half a zone past the zone's corner: x = -16 + 1.5 * 16 = 8 and y = -16 + 0.5
    // * 16 = -8.
    EXPECT_FLOAT_EQ(8.0f, zone->getCentre().x);
    EXPECT_FLOAT_EQ(-8.0f, zone->getCentre().y);
    // Centres are in grid units while the matrix is in world units, 100 to one grid unit: 8
    // becomes 800. Mixing the two up puts instances in the wrong place.
    EXPECT_FLOAT_EQ(800.0f, zone->getMatrix().m_rows[3].x);
    ASSERT_NE(nullptr, zone->getRoot());
    // The name is built from the container root's name, the zone's kind and the zone's index.
    EXPECT_STREQ("trees-terrain_tree_1", zone->getRoot()->getName());
    EXPECT_TRUE(zone->getRoot()->isTransient());
    // A new root has an empty box, so the first instance alone decides its bounds.
    EXPECT_TRUE(
        dreTerrainInstancesZone::s_isBoxEmpty(zone->getRoot()->getBoundsMin(), zone->getRoot()->getBoundsMax()));
    // Tree roots lose the hidden bit.
    EXPECT_EQ(0u, zone->getRoot()->getNodeMask() & Masks::c_hidden);
    // Unlike the position look-ups below, a column past the grid is not clamped: it gives null,
    // which callers must expect.
    EXPECT_EQ(nullptr, grid->getZone(2, 0));

    // Look-ups take world units and clamp into the grid.
    uint32_t column = 9;
    uint32_t row = 9;
    // 100 world units are 1 grid unit, so the column is (1 + 16) / 16 = 1.06, cut to 1, and the
    // row is (-1 + 16) / 16 = 0.94, cut to 0. Both outputs start at 9 so that an unwritten one
    // shows.
    grid->getZoneIndices(PSSG::PVector4{100.0f, -100.0f, 0, 0}, column, row);
    EXPECT_EQ(1u, column);
    EXPECT_EQ(0u, row);
    // Positions far outside the terrain land in the nearest edge zone: column 0 and row 1, the
    // last row.
    grid->getZoneIndices(PSSG::PVector4{-1.0e6f, 1.0e6f, 0, 0}, column, row);
    EXPECT_EQ(0u, column);
    EXPECT_EQ(1u, row);
    EXPECT_EQ(grid->getZone(0, 1), grid->getZoneAt(PSSG::PVector4{-1.0e6f, 1.0e6f, 0, 0}));

    // A rebuild replaces every zone; the names come back.
    locked([&] { grid->rebuildZones(); });
    // The first build cleared nothing, so one rebuild gives two builds and one clearing. The zone
    // pointer taken earlier is dead by now, which is why the name check asks the grid again.
    EXPECT_EQ(2, grid->m_built);
    EXPECT_EQ(1, grid->m_cleared);
    EXPECT_EQ(4u, grid->getZoneCount());
    EXPECT_STREQ("trees-terrain_tree_1", grid->getZone(1, 0)->getRoot()->getName());
}

TEST_F(dreTerrainInstancesTest, SmallTerrainGetsOneUndergrowthZoneThatStartsHidden)
{
    TestInstances* grid = instances(9, false); // extent 4 < 16
    EXPECT_EQ(1u, grid->getColumns());
    EXPECT_EQ(1u, grid->getRows());
    // A terrain smaller than the wanted zone edge still gets one zone, shrunk to the terrain's
    // extent of 4 instead of reaching past it.
    EXPECT_FLOAT_EQ(4.0f, grid->getZoneSize()[0]);
    dreTerrainInstancesZone* zone = grid->getZone(0, 0);
    EXPECT_STREQ("UndergrowthRN-terrain_undergrowth_0", zone->getRoot()->getName());
    // The opposite of a tree zone's root, which has this bit taken off when it is made.
    EXPECT_NE(0u, zone->getRoot()->getNodeMask() & Masks::c_hidden);
    EXPECT_FALSE(zone->getRegisterInLevel());
}

TEST_F(dreTerrainInstancesTest, InstancesAreStoredRelativeToTheirZone)
{
    instances(65, true);
    PSSG::PNode* tree = model("pine", {"pine_lod0"});
    dreTerrainModelDesc desc;
    locked(
        [&]
        {
            // A zone outside the container's grid, whose indices run from 0 to 3, so index 7 can't
            // repeat one of their names.
            dreTerrainTreesZone zone(m_terrain, m_instances->getRoot(), m_instances->getFactory(),
                                     PSSG::PVector4{0.5f, 1.5f, 0, 0}, PSSG::PVector4{16, 16, 600, 0}, 7, true);
            // The zone's centre in world units is (50, 150), so the world position (100, 200) is
            // stored as (50, 50).
            EXPECT_TRUE(zone.addWorldInstance(&desc, tree, at(100.0f, 200.0f, 0.0f)));
            const dreTerrainInstancesZone::dreModelInfos* entry = zone.findModel(&desc, tree);
            ASSERT_NE(nullptr, entry);
            const PSSG::PVector4& t = entry->m_matrices.m_matrices[0].m_rows[3];
            EXPECT_FLOAT_EQ(50.0f, t.x);
            EXPECT_FLOAT_EQ(50.0f, t.y);
            // The collision set holds the world placement.
            const phTerrainCollisionTrees::Model* shapes = zone.getCollisionTrees()->findModel(&desc, tree);
            ASSERT_NE(nullptr, shapes);
            EXPECT_FLOAT_EQ(200.0f, shapes->m_worldMatrices[0].m_rows[3].y);
            // Clearing the zone has to empty the collision set as well, or collision shapes would
            // outlive the trees they stand for.
            zone.clear(true);
            EXPECT_EQ(0u, zone.getCollisionTrees()->getModelCount());
        });
}

TEST_F(dreTerrainInstancesTest, LevelsOfDetailAndShadowRolesFromMeshNames)
{
    instances(65, true);
    PSSG::PNode* tree = model("oak", {"oak_lod0", "oak_lod1", "oak_lod2", "oak_lod3", "oak_shd"});
    PSSG::PNode* far = model("far", {"far_lod1", "far_lod2"});
    dreTerrainModelDesc lodDesc;
    lodDesc.isLODSystem = true;
    // The description's distance of 10 comes back from the level-of-detail node as a threshold of
    // 100, so the two can't be compared directly.
    lodDesc.lod[0] = 10.0f;
    // Past the highest split on purpose: the node's mask must come out with 4, not 9.
    lodDesc.maxShadowSplit = 9;
    lodDesc.textureStreamingFactor = 2.5f;
    dreTerrainModelDesc plainDesc;
    locked(
        [&]
        {
            dreTerrainInstancesZone* zone = m_instances->getZone(0, 0);
            // Adding no instances must not leave an empty model entry behind, and the null matrix
            // pointer is fine with a count of 0.
            EXPECT_FALSE(zone->addInstances(&lodDesc, tree, nullptr, 0));
            EXPECT_EQ(0u, zone->getModelCount());

            EXPECT_TRUE(zone->addInstance(&lodDesc, tree, at(0, 0, 0)));
            const dreTerrainInstancesZone::dreModelInfos* entry = zone->findModel(&lodDesc, tree);
            ASSERT_NE(nullptr, entry);
            ASSERT_NE(nullptr, entry->m_lodNode);
            EXPECT_STREQ("LODNodeoak", entry->m_lodNode->getName());
            EXPECT_EQ(zone->getRoot(), entry->m_lodNode->getParent());
            // One node for each mesh: four visible levels and one shadow mesh.
            EXPECT_EQ(5u, entry->m_nodes.size());
            EXPECT_FLOAT_EQ(100.0f, entry->m_lodNode->getLevel(0).m_threshold);
            EXPECT_EQ(4u << Masks::c_splitShift, entry->m_lodNode->getNodeMask() & Masks::c_splitMask);
            // The look factor is the description's, apart from the size
            // factor (the instances' largest scale).
            EXPECT_FLOAT_EQ(2.5f, entry->m_lodNode->getTextureLookFactor());
            EXPECT_FLOAT_EQ(1.0f, entry->m_lodNode->getScaleFactor());
            // The shadow mesh without digits is in every level; the visible
            // meshes cast no shadow of their own there.
            EXPECT_EQ(4u, entry->m_lodNode->getUsedLevelCount());
            // Each level holds its own visible mesh and the shared shadow mesh, so 1 + 1 = 2.
            for (uint32_t level = 0; level < 4; ++level)
                EXPECT_EQ(2u, entry->m_lodNode->getLevel(level).m_renderNodes.size()) << level;
            // Each pair ties a mesh of the source model to the node made for it in this zone; the
            // new node's name is "ModelNode" and the source's name.
            for (const dreTerrainInstancesZone::dreModelNodeToNode& pair : entry->m_nodes)
            {
                const std::string source = pair.m_sourceNode->getName();
                EXPECT_EQ("ModelNode" + source, pair.m_node->getName());
                const uint32_t mask = pair.m_node->getNodeMask();
                EXPECT_EQ(source == "oak_shd", (mask & Masks::c_shadowOnly) != 0) << source;
                EXPECT_EQ(source != "oak_shd", (mask & Masks::c_noShadow) != 0) << source;
                EXPECT_FLOAT_EQ(2.5f, pair.m_node->getTextureLookFactor()) << source;
            }

            // Without a level-of-detail system only level 0 is drawn (the
            // root's box does not grow: the same place is taken).
            EXPECT_FALSE(zone->addInstance(&plainDesc, tree, at(0, 0, 0)));
            // Entries are found by description and model together, so the same tree under
            // plainDesc has an entry of its own. Its two nodes are oak_lod0 and oak_shd, whose
            // mask includes level 0.
            EXPECT_EQ(2u, zone->findModel(&plainDesc, tree)->m_nodes.size());
            EXPECT_EQ(nullptr, zone->findModel(&plainDesc, tree)->m_lodNode);
            (void)zone->addInstance(&plainDesc, far, at(0, 0, 0));
            ASSERT_NE(nullptr, zone->findModel(&plainDesc, far));
            // This model has meshes for levels 1 and 2 only, so nothing is left to draw at level
            // 0. The entry still exists, so code that reads m_nodes[0] must check the size first.
            EXPECT_EQ(0u, zone->findModel(&plainDesc, far)->m_nodes.size());
        });
}

TEST_F(dreTerrainInstancesTest, BoxesGrowOnAddAndAreRecomputedOnRemove)
{
    instances(65, true);
    PSSG::PNode* tree = model("birch", {"birch_mesh"});
    dreTerrainModelDesc desc;
    locked(
        [&]
        {
            dreTerrainInstancesZone* zone = m_instances->getZone(0, 0);
            PSSG::PNode* root = zone->getRoot();
            // addInstance takes matrices relative to the zone, while removeInstance takes world
            // matrices. The removals below therefore compose the zone's matrix with the local
            // placement.
            const PSSG::PMatrix4 world = zone->getMatrix();
            EXPECT_FALSE(zone->isRootRegistered());
            EXPECT_TRUE(zone->addInstance(&desc, tree, at(0, 0, 0)));
            EXPECT_TRUE(zone->isRootRegistered());
            EXPECT_FLOAT_EQ(-1.0f, root->getBoundsMin().x);
            EXPECT_FLOAT_EQ(10.0f, root->getBoundsMax().z);
            // A larger instance farther out grows the box; the same one again
            // does not.
            EXPECT_TRUE(zone->addInstance(&desc, tree, at(50, 0, 0, 2.0f)));
            // The instance at x = 50 with scale 2 reaches 50 + 2 * 1 = 52, and its top is at 2 *
            // 10 = 20.
            EXPECT_FLOAT_EQ(52.0f, root->getBoundsMax().x);
            EXPECT_FLOAT_EQ(20.0f, root->getBoundsMax().z);
            // False means that the root's box did not grow, not that the instance was refused: the
            // duplicate is stored, making three.
            EXPECT_FALSE(zone->addInstance(&desc, tree, at(50, 0, 0, 2.0f)));
            EXPECT_EQ(3u, zone->findModel(&desc, tree)->m_matrices.m_matrices.size());
            const PSSG::PRenderNode* node = zone->findModel(&desc, tree)->m_nodes[0].m_node;
            // One factor serves all instances of the model, so it follows the largest scale among
            // 1, 2 and 2.
            EXPECT_FLOAT_EQ(2.0f, node->getScaleFactor());

            // A matrix that is not there changes nothing.
            zone->removeInstance(tree, &desc, PSSG::PMatrix4::compose(world, at(7, 7, 7)));
            EXPECT_EQ(3u, zone->findModel(&desc, tree)->m_matrices.m_matrices.size());
            EXPECT_TRUE(zone->isRootRegistered());

            // The first equal instance goes, the last moving into its place.
            zone->removeInstance(tree, &desc, PSSG::PMatrix4::compose(world, at(0, 0, 0)));
            // The list was (0, 50, 50) by x; taking the first and moving the last into its slot
            // leaves (50, 50). Order isn't kept, so indices into the list don't survive a removal.
            // This reference is valid only while the model's entry exists, which ends with the
            // last removal below.
            const CommonCore::tvVector<PSSG::PMatrix4>& left = zone->findModel(&desc, tree)->m_matrices.m_matrices;
            ASSERT_EQ(2u, left.size());
            EXPECT_FLOAT_EQ(50.0f, left[0].m_rows[3].x);
            // With the instance at the origin gone, the box starts at 50 - 2 * 1 = 48.
            EXPECT_FLOAT_EQ(48.0f, root->getBoundsMin().x);
            // Each call removes a single match, so the two equal instances need two calls.
            zone->removeInstance(tree, &desc, PSSG::PMatrix4::compose(world, at(50, 0, 0, 2.0f)));
            zone->removeInstance(tree, &desc, PSSG::PMatrix4::compose(world, at(50, 0, 0, 2.0f)));
            // The last instance takes the model's nodes with it; an empty
            // root is not registered.
            EXPECT_EQ(0u, zone->getModelCount());
            EXPECT_EQ(nullptr, root->getFirstChild());
            EXPECT_TRUE(dreTerrainInstancesZone::s_isBoxEmpty(root->getBoundsMin(), root->getBoundsMax()));
            EXPECT_FALSE(zone->isRootRegistered());
            EXPECT_FALSE(listed(root));
        });
}

TEST_F(dreTerrainInstancesTest, ZoneDestructorWaitsForItsReferences)
{
    instances(65, false);
    std::atomic<bool> released{false};
    locked(
        [&]
        {
            // On the heap so that the test decides when the destructor runs, while the other
            // thread still holds a reference.
            auto* zone =
                new dreTerrainInstancesZone(m_terrain, m_instances->getRoot(), m_instances->getFactory(),
                                            PSSG::PVector4{}, PSSG::PVector4{16, 16, 600, 0}, 99, false, "undergrowth");
            zone->addRef();
            std::thread task(
                [&]
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    // Set before release(), so that once the destructor gets past its wait the
                    // flag is certain to be true. The thread must not touch the zone after
                    // release().
                    released.store(true);
                    zone->release();
                });
            // Has to block for about 20 ms until the thread lets go; a destructor that didn't wait
            // would most likely return with the flag still false.
            delete zone;
            // An EXPECT rather than an ASSERT, since leaving early would destroy a thread that
            // hasn't been joined, and that ends the program.
            EXPECT_TRUE(released.load());
            task.join();
        });
}

TEST_F(dreTerrainInstancesTest, HiddenModelLeavesTheZoneRegistered)
{
    instances(65, true);
    PSSG::PNode* tree = model("fir", {"fir_mesh"});
    PSSG::PNode* bush = model("bush", {"bush_mesh"});
    dreTerrainModelDesc shown;
    dreTerrainModelDesc hidden;
    // The flag belongs to the description, not to the model or the zone, so the same bush can be
    // added further down with the shown description.
    hidden.hidden = true;
    locked(
        [&]
        {
            dreTerrainInstancesZone* zone = m_instances->getZone(1, 1);
            EXPECT_TRUE(zone->addInstance(&shown, tree, at(0, 0, 0)));
            ASSERT_TRUE(zone->isRootRegistered());
            EXPECT_TRUE(listed(zone->getRoot()));
            // A hidden model gets no entry and no nodes, and the zone's other
            // models stay in the level.
            EXPECT_FALSE(zone->addInstance(&hidden, bush, at(5, 5, 0)));
            EXPECT_EQ(nullptr, zone->findModel(&hidden, bush));
            EXPECT_EQ(1u, zone->getModelCount());
            EXPECT_TRUE(zone->isRootRegistered());
            EXPECT_TRUE(listed(zone->getRoot()));

            // Removing a model recomputes the box from what is left.
            EXPECT_TRUE(zone->addInstance(&shown, bush, at(30, 0, 0)));
            // The bush at x = 30 reaches 30 + 1 = 31; without it the box ends at the fir's edge, 0
            // + 1 = 1.
            EXPECT_FLOAT_EQ(31.0f, zone->getRoot()->getBoundsMax().x);
            // Called on the container, not on one zone, and with the model before the description,
            // the reverse of addInstance.
            m_instances->removeModel(bush, &shown);
            EXPECT_FLOAT_EQ(1.0f, zone->getRoot()->getBoundsMax().x);
            EXPECT_TRUE(zone->isRootRegistered());
        });
}

// A registered root hands its model nodes to the renderer only while the
// container's zones are enabled; nodes made while enabled follow at once.
TEST_F(dreTerrainInstancesTest, EnabledZonesHandTheirModelNodesToTheRenderer)
{
    instances(65, true);
    PSSG::PNode* tree = model("oak", {"oak_mesh"});
    PSSG::PNode* bush = model("holly", {"holly_mesh"});
    dreTerrainModelDesc desc;
    locked(
        [&]
        {
            dreTerrainInstancesZone* zone = m_instances->getZone(1, 1);
            EXPECT_TRUE(zone->addInstance(&desc, tree, at(0, 0, 0)));
            ASSERT_TRUE(listed(zone->getRoot()));
            const PSSG::PRenderNode* oak = zone->findModel(&desc, tree)->m_nodes[0].m_node;
            // Listing the root isn't enough to draw: zones start disabled, so the renderer has no
            // model node yet.
            EXPECT_EQ(0u, drawnCount(oak));

            m_instances->setZonesEnabled(true);
            EXPECT_EQ(1u, drawnCount(oak));
            EXPECT_TRUE(zone->addInstance(&desc, bush, at(5, 5, 0)));
            const PSSG::PRenderNode* holly = zone->findModel(&desc, bush)->m_nodes[0].m_node;
            // Adding a second model must not hand over the first one's nodes again; a count of 2
            // here would mean the oak is drawn twice.
            EXPECT_EQ(1u, drawnCount(oak));
            EXPECT_EQ(1u, drawnCount(holly));

            m_instances->setZonesEnabled(false);
            // Disabling takes back the nodes of both models, including the one added while
            // enabled, but the root keeps its place in the level, so enabling again needs no new
            // registration.
            EXPECT_EQ(0u, drawnCount(oak));
            EXPECT_EQ(0u, drawnCount(holly));
            EXPECT_TRUE(listed(zone->getRoot()));
        });
}

// The level-of-detail check sorts the mesh names as adding instances does
// and counts the problems the render manager's report finds.
TEST_F(dreTerrainInstancesTest, ModelLevelsAreValidatedFromTheirMeshNames)
{
    struct Case
    {
        const char* name;
        std::initializer_list<const char*> meshes;
        bool isLODSystem;
        float lod[4];
        uint32_t problems;
    };
    // In "gap" the missing level's distance of 0 adds no second problem: the count stays at 1.
    // "near" and "plain" share the distances 20 and 10, which count as wrong only with a
    // level-of-detail system. In "shade" the shadow mesh stands in level 1, where no visible mesh
    // exists.
    const Case cases[] = {
        {"oak", {"oak_lod0", "oak_lod1", "oak_lod2", "oak_lod3", "oak_shd"}, true, {10, 20, 30, 40}, 0},
        {"gap", {"gap_lod0", "gap_lod2"}, true, {10, 0, 30, 0}, 1},        // LOD 1 is missing
        {"late", {"late_lod1"}, false, {}, 1},                             // LOD 0 is missing
        {"shade", {"shade_lod0", "shade_shd1"}, false, {}, 1},             // a shadow without a visible mesh
        {"near", {"near_lod0", "near_lod1"}, true, {20, 10, 0, 0}, 1},     // distances must grow
        {"plain", {"plain_lod0", "plain_lod1"}, false, {20, 10, 0, 0}, 0}, // no LOD system: no distances
    };
    for (const Case& c : cases)
    {
        dreTerrainModelDesc desc;
        desc.isLODSystem = c.isLODSystem;
        std::copy(std::begin(c.lod), std::end(c.lod), desc.lod);
        desc.meshName = (std::string(c.name) + ".pgz").c_str();
        EXPECT_EQ(c.problems, dreTerrainInstancesZone::validateModelLod(desc, "level.kle", model(c.name, c.meshes),
                                                                        "tree model n\xB0 4"))
            << c.name;
    }
    // A missing model has no meshes to check and counts as no problem, so 0 doesn't prove that the
    // model was found.
    EXPECT_EQ(0u, dreTerrainInstancesZone::validateModelLod(dreTerrainModelDesc(), "level.kle", nullptr, "none"));
}

} // namespace
