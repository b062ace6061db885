// dreTerrainTreesTest.cpp
// The tree container over a 65 x 65 terrain (2 x 2 zones): zones filled
// from the tree data at every build, edits with their boxes and the level
// registration, the snap rectangle, model removal down to the last stream
// and collision shape, and the database lock every zone change holds.
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"

#include "engine/display/displayrender/terrain/dreTerrainInstancesZoneRoot.h"
#include "engine/physic/phTerrainCollisionTrees.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "tests/engine/display/displaynodes/terrain/dnoTerrainTestSupport.h"

#include <vector>

using namespace Tarvel;
using Matrices = CommonCore::tvVector<PSSG::PMatrix4>;

namespace
{
// Notes, for every object the database loses, whether the container's
// factory held the database's write lock then.
class RemovalWatch final : public PSSG::PDatabaseListener
{
public:
    explicit RemovalWatch(const dreTerrainInstancesNodeFactory& factory) : m_factory(factory) {}
    void objectAdded(PSSG::PObject*) override {}
    void objectRemoved(PSSG::PObject*) override
    {
        ++m_removed;
        if (m_factory.getDatabase() == nullptr)
            ++m_unlocked;
    }
    uint32_t m_removed = 0;
    uint32_t m_unlocked = 0;

private:
    const dreTerrainInstancesNodeFactory& m_factory;
};

class dreTerrainTreesTest : public dnoTest::TerrainFixture
{
protected:
    void SetUp() override
    {
        dnoTest::TerrainFixture::SetUp();
        ASSERT_NE(nullptr, terrain(65)); // extent 32: 2 x 2 zones of 16
        m_mesh = treeMesh("oak.pgz", {{"oak_lod0", 2, 1.0f},
                                      {"oak_lod1", 2, 1.0f},
                                      {"oak_lod2", 2, 1.0f},
                                      {"oak_lod3", 2, 1.0f},
                                      {"oak_shd", 2, 1.0f}});
        m_data = create<dreTerrainTreesData>(m_database, &dreTerrainTreesData::s_element, "trees");
        m_data->setIsTransient(true);
        ASSERT_EQ(0, m_data->addTreeModel("oak.pgz", m_mesh));
        dreTerrainModelDesc settings;
        settings.isLODSystem = true;
        m_data->setTreeModelSettings(0, settings);
    }
    void TearDown() override
    {
        delete m_trees;
        m_trees = nullptr;
        dnoTest::TerrainFixture::TearDown();
    }
    dreTerrainTrees* build()
    {
        m_trees = new dreTerrainTrees(m_terrain, m_database->getID(), m_data, 16.0f);
        m_trees->buildZones();
        return m_trees;
    }
    static PSSG::PMatrix4 at(float x, float y, float z = 0.0f) { return PSSG::PMatrix4::translation(x, y, z); }
    const dreTerrainModelDesc* oak() const { return m_data->getDesc(0); }
    // The oak's instances in zone (column, row).
    uint32_t oaks(uint32_t column, uint32_t row) const
    {
        const dreTerrainInstancesZone::dreModelInfos* entry = m_trees->getZone(column, row)->findModel(oak(), m_mesh);
        return entry != nullptr ? entry->m_matrices.m_matrices.size() : 0;
    }

    PSSG::PNode* m_mesh = nullptr;
    dreTerrainTreesData* m_data = nullptr;
    dreTerrainTrees* m_trees = nullptr;
};

TEST_F(dreTerrainTreesTest, BuildsAndRebuildsFillTheZonesFromTheData)
{
    m_data->addTreeInstances(0, {at(-500, -500), at(-100, -900), at(700, 700)});
    // A model without instances, and one whose mesh was never found.
    ASSERT_EQ(1, m_data->addTreeModel("pine.pgz", m_mesh));
    ASSERT_EQ(2, m_data->addTreeModel("lost.pgz", nullptr));
    m_data->addTreeInstance(2, at(0, 0));

    build();
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_EQ(4u, m_trees->getZoneCount()) << pass;
        EXPECT_EQ(2u, oaks(0, 0));
        EXPECT_EQ(1u, oaks(1, 1));
        for (uint32_t index = 0; index < 4; ++index)
        {
            const dreTerrainInstancesZone* zone = m_trees->getZoneByIndex(index);
            // Only the oak has entries; filled roots are in the level.
            EXPECT_EQ(index == 0 || index == 3 ? 1u : 0u, zone->getModelCount()) << index;
            EXPECT_EQ(nullptr, zone->findModel(m_data->getDesc(1), m_mesh));
            EXPECT_EQ(zone->getModelCount() != 0, zone->isRootRegistered()) << index;
            EXPECT_EQ(0u, zone->getRoot()->getNodeMask() & dreTerrainInstanceMasks::c_hidden);
        }
        const dreTerrainInstancesZone::dreModelInfos* entry = m_trees->getZone(0, 0)->findModel(oak(), m_mesh);
        ASSERT_NE(nullptr, entry);
        // Four levels and the shadow mesh, one stream each.
        EXPECT_EQ(5u, entry->m_nodes.size());
        EXPECT_EQ(5u, entry->m_streams.size());
        EXPECT_STREQ("trees-terrain_tree_3", m_trees->getZone(1, 1)->getRoot()->getName());
        ASSERT_NE(nullptr, m_trees->getZone(0, 0)->getCollisionTrees()->findModel(oak(), m_mesh));
        m_trees->rebuildZones();
    }
    CommonCore::tvVector<phTerrainCollisionTrees*> collision;
    m_trees->collectCollisionTrees(collision);
    EXPECT_EQ(4u, collision.size());
}

TEST_F(dreTerrainTreesTest, EditsKeepBoxesAndRegistration)
{
    build();
    dreTerrainInstancesZone* zone = m_trees->getZone(1, 0);
    EXPECT_FALSE(zone->isRootRegistered());
    m_trees->addTreeInstance(oak(), m_mesh, at(400, -400));
    EXPECT_EQ(1u, oaks(1, 0));
    EXPECT_TRUE(zone->isRootRegistered());
    // Zone (1, 0) is centred at (800, -800): the box holds the instance.
    EXPECT_FLOAT_EQ(-401.0f, zone->getRoot()->getBoundsMin().x);

    // A list spreads over the zones of its matrices; far outside goes to
    // the nearest zone.
    m_trees->addTreeInstances(oak(), m_mesh, {at(900, -900), at(-900, 900), at(1.0e6f, -1.0e6f)});
    EXPECT_EQ(3u, oaks(1, 0));
    EXPECT_EQ(1u, oaks(0, 1));

    // A matrix that no instance matches changes nothing; a removal
    // recomputes the box from what is left.
    m_trees->removeTreeInstance(m_mesh, oak(), at(401, -400));
    EXPECT_EQ(3u, oaks(1, 0));
    m_trees->removeTreeInstance(m_mesh, oak(), at(1.0e6f, -1.0e6f));
    EXPECT_FLOAT_EQ(101.0f, zone->getRoot()->getBoundsMax().x);
    m_trees->removeTreeInstance(m_mesh, oak(), at(900, -900));
    EXPECT_EQ(1u, oaks(1, 0));
    EXPECT_FLOAT_EQ(-399.0f, zone->getRoot()->getBoundsMax().x);
    m_trees->removeTreeInstance(m_mesh, oak(), at(400, -400));
    EXPECT_EQ(0u, zone->getModelCount());
    EXPECT_FALSE(zone->isRootRegistered());
    EXPECT_TRUE(
        dreTerrainInstancesZone::s_isBoxEmpty(zone->getRoot()->getBoundsMin(), zone->getRoot()->getBoundsMax()));
    EXPECT_TRUE(m_trees->getZone(0, 1)->isRootRegistered());
}

TEST_F(dreTerrainTreesTest, SnapVisitsTheZonesOfTheRectangleOnly)
{
    // One instance high above each zone's centre.
    m_data->addTreeInstances(0, {at(-800, -800, 9999), at(800, -800, 9999), at(-800, 800, 9999), at(800, 800, 9999)});
    struct Case
    {
        float x0, x1, y0, y1;
        std::vector<bool> snapped; // zones by index
    } const cases[] = {
        {-1.0e6f, 1.0e6f, -1.0e6f, 1.0e6f, {true, true, true, true}}, // corners clamped
        {-100, -50, 50, 100, {false, false, true, false}},
        {100, -100, -100, 100, {false, false, false, false}},            // first column after the second
        {-100, 100, 100, -100, {false, false, false, false}},            // first row after the second
        {1.0e6f, 2.0e6f, -1.0e6f, -2.0e6f, {false, true, false, false}}, // both corners clamped
    };
    build();
    for (const Case& c : cases)
    {
        // Filled again from the data, which keeps the instances up high.
        m_trees->rebuildZones();
        m_trees->snapTreesToTerrain(*m_terrain, c.x0, c.x1, c.y0, c.y1);
        for (uint32_t index = 0; index < 4; ++index)
        {
            const dreTerrainInstancesZone* zone = m_trees->getZoneByIndex(index);
            const float z = zone->findModel(oak(), m_mesh)->m_matrices.m_matrices[0].m_rows[3].z;
            EXPECT_EQ(c.snapped[index], z != 9999.0f) << c.x0 << " " << c.y0 << " zone " << index;
        }
    }
}

TEST_F(dreTerrainTreesTest, RemovingAModelLeavesNoNodesStreamsOrShapes)
{
    m_data->addTreeInstances(0, {at(-500, -500), at(700, 700)});
    build();
    ASSERT_GT(countOf(&PSSG::PRenderStreamMultiInstance::s_element), 0u);
    const uint32_t lodNodes = countOf(&PSSG::PLODRenderNode::s_element);
    EXPECT_EQ(2u, lodNodes);

    RemovalWatch watch(*m_trees->getFactory());
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addListener(&watch));
    m_trees->removeTreeInstance(m_mesh, oak(), at(700, 700));
    m_trees->removeTreeModel(m_mesh, oak());
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->removeListener(&watch));
    // Both changes released objects, and only under the database's lock.
    EXPECT_GT(watch.m_removed, 0u);
    EXPECT_EQ(0u, watch.m_unlocked);

    EXPECT_EQ(0u, countOf(&PSSG::PRenderStreamMultiInstance::s_element));
    EXPECT_EQ(0u, countOf(&PSSG::PLODRenderNode::s_element));
    for (uint32_t index = 0; index < 4; ++index)
    {
        const dreTerrainInstancesZone* zone = m_trees->getZoneByIndex(index);
        EXPECT_EQ(0u, zone->getModelCount());
        EXPECT_EQ(nullptr, zone->getRoot()->getFirstChild());
        EXPECT_EQ(nullptr, zone->getCollisionTrees()->findModel(oak(), m_mesh));
    }
}

} // namespace
