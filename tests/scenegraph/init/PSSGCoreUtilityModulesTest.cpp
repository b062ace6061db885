// The mesh modules of the core: the start pools meshes and triangle trees
// and makes the trees' shared node pool, and the catalogue lists their
// classes' own records; the stop destroys the node pool.
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/geometry/PSSGABTriangleTree.h"
#include "scenegraph/geometry/PSSGMesh.h"

#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

namespace
{
using namespace PSSG;

class PSSGCoreUtilityModulesTest : public InitialiseTest::KitFixture
{
};

TEST_F(PSSGCoreUtilityModulesTest, MeshModulesStartAndStopTheirPools)
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, PSSG::initialize());
    EXPECT_NE(nullptr, PABTriangleTree::getNodePool());
    EXPECT_EQ(PABTriangleTree::c_poolGrowth, PABTriangleTree::s_element.getPoolGrowth());
    EXPECT_EQ(int32_t(sizeof(PABTriangleTree)), PABTriangleTree::s_element.getObjectSize());
    EXPECT_EQ(PMesh::c_poolGrowth, PMesh::s_element.getPoolGrowth());
    EXPECT_EQ(int32_t(sizeof(PMesh)), PMesh::s_element.getObjectSize());
    EXPECT_EQ(&PMesh::s_element, PElementCatalogue::getElement("PSSGMESH"));
    EXPECT_EQ(&PABTriangleTree::s_element, PElementCatalogue::getElement("PSSGABTRIANGLETREE"));
    EXPECT_EQ(&PVertexAttributeTable::s_element, PElementCatalogue::getElement("PSSG::PVertexAttributeTable"));
    EXPECT_TRUE(PVertexAttributeTable::s_element.isTypeOf(&PBase::s_element));
    PSSG::terminate();
    EXPECT_EQ(nullptr, PABTriangleTree::getNodePool());
}
} // namespace
