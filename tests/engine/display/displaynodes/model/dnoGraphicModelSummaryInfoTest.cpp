// dnoGraphicModelSummaryInfoTest.cpp
// The summaries of mesh files (primitives per level of detail, counted once
// and kept in the mesh's database) and the post-load hook that gives editor
// databases and the GUI's 3-D map their triangle trees.
#include "engine/display/displaynodes/model/dnoGraphicModelSummaryInfo.h"

#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "scenegraph/geometry/PSSGABTriangleTree.h"
#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
// Checks how a model's render nodes are counted into a summary, how an index count becomes a
// primitive count, and which databases receive triangle trees. The fixture registers each mesh
// under its file name, which is how a placed model finds it when it binds. The first test binds
// its model before asking for the summary. The last one changes the global application type and
// the triangle tree node pool, so it has to undo both before it ends.
class dnoGraphicModelSummaryInfoTest : public dnoTest::ModelFixture
{
};

TEST_F(dnoGraphicModelSummaryInfoTest, EachDrawingLevelGetsASlotAndTheSummaryIsMadeOnce)
{
    // The 7 triangles of bench_shd-node appear in neither count: slot 0 gets 12 + 3 = 15 and slot
    // 1 gets 5. Levels are packed, so the absent lod1 leaves no gap.
    PSSG::PDatabase* mesh = staticMesh("bench.pgz", {{"bench_lod0-node", 12, 1.0f},
                                                     {"bench_lod2-node", 5, 1.0f},
                                                     {"bench_shd-node", 7, 1.0f},
                                                     {"bench_extra", 3, 1.0f}});
    dnoGraphicModel* model = placeModel("bench.pgz");
    ASSERT_TRUE(model->bindResources(false));
    dnoGraphicModelSummaryInfo* summary = dnoGraphicModel::s_generateSummaryInfo("bench.pgz", model);
    ASSERT_NE(nullptr, summary);
    EXPECT_EQ(mesh, summary->getDatabase());
    EXPECT_STREQ("summaryInfo", summary->getName());
    EXPECT_TRUE(summary->isTransient()) << "never saved";
    EXPECT_EQ(2u, summary->getLevelCount());
    EXPECT_EQ(15u, summary->getPrimitiveCount(0)) << "level 0 and the name without a level";
    EXPECT_EQ(5u, summary->getPrimitiveCount(1)) << "level 2 in the next slot";
    EXPECT_EQ(0u, summary->getPrimitiveCount(2));
    EXPECT_EQ(0u, summary->getPrimitiveCount(3));

    // A second call answers the same summary without counting again.
    dnoGraphicModel* other = placeModel("bench.pgz");
    // This model is not bound, yet it gets the same pointer, because the summary is found by the
    // file's database and not by the model.
    EXPECT_EQ(summary, dnoGraphicModel::s_generateSummaryInfo("bench.pgz", other));
    EXPECT_EQ(2u, summary->getLevelCount());
    EXPECT_EQ(nullptr, dnoGraphicModel::s_generateSummaryInfo("unknown.pgz", model));
    model->unbindResources(false, false);
}

TEST_F(dnoGraphicModelSummaryInfoTest, PrimitivesFollowTheirType)
{
    struct Case
    {
        uint32_t m_primitive;
        uint32_t m_indices;
        uint32_t m_expected;
    };
    // 12 indices give 12 / 3 = 4 triangles, 12 - 2 = 10 in a strip, 12 / 2 = 6 lines and 12 - 1 =
    // 11 in a line strip. 2 indices are too few for a fan and must give 0, not wrap around.
    const Case cases[] = {
        {PSSG::PE_PRIMITIVE_TRIANGLES, 12, 4},       {PSSG::PE_PRIMITIVE_TRIANGLESTRIP, 12, 10},
        {PSSG::PE_PRIMITIVE_TRIANGLEFAN, 2, 0},      {PSSG::PE_PRIMITIVE_LINES, 12, 6},
        {PSSG::PE_PRIMITIVE_LINESTRIP, 12, 11},      {PSSG::PE_PRIMITIVE_POINTS, 12, 12},
        {PSSG::PE_PRIMITIVE_PATCH3CTRLPOINT, 12, 4}, {PSSG::PE_PRIMITIVE_NONE, 12, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_expected, dnoGraphicModelSummaryInfo::s_primitiveCount(c.m_primitive, c.m_indices))
            << c.m_primitive;
}

TEST_F(dnoGraphicModelSummaryInfoTest, EditorDatabasesAndTheMapGetTriangleTrees)
{
    PSSG::PABTriangleTree::initialiseNodePool();
    struct Case
    {
        const char* m_file;
        CommonCore::tvEApplicationType m_type;
        bool m_tree;
    };
    const Case cases[] = {
        {"wall.pgz", CommonCore::tvApplicationType_Game, false},
        {"mapgui3d_world.pgz", CommonCore::tvApplicationType_Game, true},
        {"cliff.pgz", CommonCore::tvApplicationType_Editor, true},
    };
    for (const Case& c : cases)
    {
        PSSG::PDatabase* mesh = staticMesh(c.m_file, {{"part", 12, 200.0f}});
        // The type is global, so it is set again for each case before the hook runs.
        wcoPlatform::setApplicationType(c.m_type);
        dnoGraphicModel::s_buildEditorIntersectionTrees(mesh);
        const PSSG::PObject* part = mesh->link("part");
        EXPECT_EQ(c.m_tree, part->getUserData(&PSSG::PABTriangleTree::s_element) != nullptr) << c.m_file;
    }
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    PSSG::PABTriangleTree::terminateNodePool();
}
} // namespace
