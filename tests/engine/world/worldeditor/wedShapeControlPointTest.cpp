// wedShapeControlPointTest.cpp
// The shape control point node: its element type and box, where its memory
// comes from and goes back to, and its markers drawn through the editor's
// main-object table on the main thread only.
#include "engine/world/worldeditor/wedShapeControlPoint.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/os/PSSGFreeList.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tarvel;

namespace
{
class wedShapeControlPointTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::registerBuiltInElementTypes());
        wacDummy::s_registerElementType();
        wedShapeControlPoint::s_registerElementType();
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PElement::initialisePrimes());
    }
    static void TearDownTestSuite()
    {
        PSSG::PElementRegistry::s_get().unregisterElement(wedShapeControlPoint::s_element);
        PSSG::PElementRegistry::s_get().unregisterElement(wacDummy::s_element);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PElement::initialisePrimes());
    }

    static wedShapeControlPoint* create(PSSG::PFreeList* pool, const char* name)
    {
        PSSG::PObjectCreateFunction function = wedShapeControlPoint::s_element.getCreateFunction();
        return static_cast<wedShapeControlPoint*>(function(pool, &wedShapeControlPoint::s_element, nullptr, name));
    }
};
} // namespace

TEST_F(wedShapeControlPointTest, IsALargerDummyNode)
{
    wedShapeControlPoint* point = create(nullptr, "point0");
    ASSERT_NE(nullptr, point);
    EXPECT_STREQ("SHAPECONTROLPOINT", point->getElement()->getName());
    EXPECT_EQ(&wedShapeControlPoint::s_element, PSSG::PElement::tokeniseElement("SHAPECONTROLPOINT"));
    EXPECT_TRUE(point->isTypeOf(&wacDummy::s_element));
    EXPECT_TRUE(point->isTypeOf(&PSSG::PNode::s_element));
    EXPECT_FALSE(point->isTypeOf(nullptr));
    // The node keeps only x, y and z of its box corners.
    const PSSG::PVector4& minimum = point->getBoundsMin();
    const PSSG::PVector4& maximum = point->getBoundsMax();
    EXPECT_EQ(-30.0f, minimum.x);
    EXPECT_EQ(-30.0f, minimum.z);
    EXPECT_EQ(30.0f, maximum.y);

    // A plain dummy keeps its own, smaller box.
    wacDummy dummy(nullptr, "dummy");
    EXPECT_EQ(5.0f, dummy.getBoundsMax().x);
    EXPECT_FALSE(dummy.isTypeOf(&wedShapeControlPoint::s_element));

    EXPECT_EQ(nullptr, PSSG::PObject::getBlockPool(point));
    delete point;
}

TEST_F(wedShapeControlPointTest, PooledPointGoesBackToItsPool)
{
    PSSG::PFreeList pool(int32_t(sizeof(wedShapeControlPoint) + PSSG::PObject::c_blockHeaderSize), 4,
                         "SHAPECONTROLPOINT", 0);
    wedShapeControlPoint* point = create(&pool, "pooled");
    ASSERT_NE(nullptr, point);
    EXPECT_EQ(&pool, PSSG::PObject::getBlockPool(point));
    EXPECT_EQ(1, pool.getInUseCount());
    delete point;
    EXPECT_EQ(0, pool.getInUseCount());
}

TEST_F(wedShapeControlPointTest, MarkersAreDrawnOnTheMainThread)
{
    amaRecordMainThread();
    dtoDebugDrawManager* manager = dtoDebugDrawManager::s_create();
    ASSERT_NE(nullptr, manager);
    manager->clearFrame();
    wedShapeControlPoint point(nullptr, "point");
    PSSG::PMatrix4 matrix = PSSG::PMatrix4::identity();
    matrix.m_rows[3] = PSSG::PVector4{1, 2, 3, 1};
    point.setGlobalMatrix(matrix);

    // The ordinary pass: the marker, and the first callback draws nothing
    // (its answer is the pass's answer).
    EXPECT_FALSE(amaMainObjects::s_drawVisual(&point, nullptr));
    // The selected drawing.
    EXPECT_TRUE(amaMainObjects::s_drawVisualSelected(&point, nullptr));
    ASSERT_EQ(2u, manager->getPrimitiveCount());
    const struct
    {
        float size;
        float colour[4];
    } expected[] = {{30.0f, {250, 250, 80, 255}}, {32.0f, {255, 144, 0, 255}}};
    for (uint32_t i = 0; i < 2; ++i)
    {
        const dtoDebugDrawPrimitive* primitive = manager->getPrimitive(i);
        EXPECT_EQ(expected[i].size, primitive->m_size);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(expected[i].colour[c], primitive->m_colour[c]);
        EXPECT_EQ(0, primitive->m_flag);
        EXPECT_EQ(3.0f, primitive->m_transform.m_rows[3].z);
    }

    // Off the main thread the manager is out of reach: nothing is queued.
    bool drawn = true;
    std::thread other([&] { drawn = drawShapeControlPoint(&point, nullptr); });
    other.join();
    EXPECT_FALSE(drawn);
    // Objects of other types draw no marker.
    wacDummy dummy(nullptr, "dummy");
    EXPECT_FALSE(drawShapeControlPoint(&dummy, nullptr));
    EXPECT_FALSE(amaMainObjects::s_drawVisualSelected(&dummy, nullptr));
    EXPECT_EQ(2u, manager->getPrimitiveCount());
    dtoDebugDrawManager::s_destroy();
}
