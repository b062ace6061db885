// dnoShapeTest.cpp
// Shapes: containment with the bounds included, the overlap of a box and
// of a cylinder with an oriented box, border vectors and their tie rules,
// footprints, the box a shape is set from, the entity's root shape, and
// the texture cross-fade.
#include "engine/display/displaynodes/dnoShape.h"

#include "common/commoncore/tvReflectedType.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displaynodes/dnoPolygonShape.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacEntityManager.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/render/PSSGTexture.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Tarvel;

namespace
{
// The fourth component is 0 for positions as well as directions. The shapes below still have to
// honour the translation of their matrix for such a point, so nothing here may depend on a w of 1.
PSSG::PVector4 v(float x, float y, float z) { return PSSG::PVector4{x, y, z, 0}; }

// The corners go in symmetric about the origin and the matrix only translates, so the oriented box
// stays aligned to the axes and reaches halfEdge either side of (x, y, z).
PSSG::Extra::POrientedBox cube(float x, float y, float z, float halfEdge)
{
    PSSG::Extra::POrientedBox box;
    PSSG::Extra::transformBoundingBox(&box, v(-halfEdge, -halfEdge, -halfEdge), v(halfEdge, halfEdge, halfEdge),
                                      PSSG::PMatrix4::translation(x, y, z));
    return box;
}

// Compares x, y and z to within a thousandth and ignores w. The label is printed on failure, which
// is what tells the cases of a table apart.
void expectNear(const PSSG::PVector4& expected, const PSSG::PVector4& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-3f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-3f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-3f) << what;
}

// One row of a border table. The expected vector leads from the point to the border, so point plus
// expected lies on the surface: (90, 0, 0) plus (10, 0, 0) is on the face at x = 100.
struct BorderCase
{
    PSSG::PVector4 point;
    bool horizontalOnly;
    PSSG::PVector4 expected;
    const char* what;
};

// N is deduced from the array, so rows can be added to a table without keeping a count. The result
// vector is made anew for each row, so a value left by one case cannot pass for the next.
template <size_t N>
void expectBorderVectors(const dnoShape& shape, const BorderCase (&cases)[N])
{
    for (const BorderCase& c : cases)
    {
        PSSG::PVector4 out{};
        shape.getVectorToBorder(c.point, out, c.horizontalOnly);
        expectNear(c.expected, out, c.what);
    }
}

TEST(dnoShape, ABoxContainsItsFacesAndMeetsWhatReachesThem)
{
    dnoBoxShape box(nullptr, "box");
    // A new shape reaches 100 units from its centre. Later tests that never call setBounds rely on
    // this, and their expected numbers change if the default does.
    EXPECT_FLOAT_EQ(100.0f, box.getBoundsMax().y) << "a new box";
    box.setBounds(v(-1, -1, -1), v(1, 1, 1));
    // The world box now spans 9 to 11 in x and -1 to 1 in y and z. The first point below is one of
    // its corners, which shows that the bounds count as inside.
    box.setGlobalMatrix(PSSG::PMatrix4::translation(10, 0, 0));
    EXPECT_TRUE(box.containsPoint(v(11, 1, -1)));
    EXPECT_FALSE(box.containsPoint(v(11.01f, 0, 0)));
    // This cube starts at x = 10.9 and overlaps the face at 11 by 0.1; the next one starts at 11.1
    // and misses it by the same amount.
    EXPECT_TRUE(box.intersectsVolume(cube(11.9f, 0, 0, 1)));
    EXPECT_FALSE(box.intersectsVolume(cube(12.1f, 0, 0, 1)));
}

TEST(dnoShape, ACylinderIsRoundBetweenTheHeightsOfItsBox)
{
    dnoCylinderShape cylinder(nullptr, "cylinder");
    // The x and y bounds give a radius of 100, the z bounds the two ends at -5 and 5.
    cylinder.setBounds(v(-100, -100, -5), v(100, 100, 5));
    cylinder.setGlobalMatrix(PSSG::PMatrix4::identity());
    EXPECT_TRUE(cylinder.containsPoint(v(100, 0, 5))) << "the mantle and the top";
    EXPECT_FALSE(cylinder.containsPoint(v(0, 0, 5.1f)));
    // The distance from the axis is the root of 71² + 71² = 10082, about 100.4, so the point is
    // just outside the radius although both coordinates are below 100.
    EXPECT_FALSE(cylinder.containsPoint(v(71, 71, 0))) << "inside the box, outside the circle";
    // Beyond the inscribed box but with a corner inside the cylinder.
    EXPECT_TRUE(cylinder.intersectsVolume(cube(99.5f, 0, 0, 0.5f)));
    // The corner nearest the axis is (99, 99), about 140 away, so the cube lies in the corner of
    // the bounding box that the circle leaves empty.
    EXPECT_FALSE(cylinder.intersectsVolume(cube(99.5f, 99.5f, 0, 0.5f)));
}

TEST(dnoShape, BoxBorderVectorsFollowTheNearestFaceAndTheTieRules)
{
    dnoBoxShape box(nullptr, "box");
    box.setGlobalMatrix(PSSG::PMatrix4::identity());
    // The box has its default bounds of 100 each way. Inside, a single axis is corrected, the one
    // with the smallest gap; outside, each axis that is exceeded contributes its own part. At (50,
    // 50, 0) the gaps are 50, 50 and 100, and the tie between x and y goes to y.
    const BorderCase cases[] = {
        {v(90, 0, 0), false, v(10, 0, 0), "inside: the nearest face"},
        {v(50, 50, 0), false, v(0, 50, 0), "x and y tie: y, the later axis"},
        {v(50, 50, 50), false, v(0, 0, 50), "all three tie: z"},
        {v(0, 0, 0), false, v(0, 0, 100), "the centre: z wins every tie"},
        {v(0, 0, 0), true, v(0, 100, 0), "horizontal only: y"},
        {v(150, 0, 0), false, v(-50, 0, 0), "outside on one axis"},
        {v(150, 120, 0), false, v(-50, -20, 0), "beyond an edge: the sum"},
        {v(150, 120, 130), false, v(-50, -20, -30), "beyond a corner: the sum"},
        {v(90, 0, 500), true, v(10, 0, 0), "above the box counts as inside when horizontal only"},
        {v(100, 0, 0), false, v(0, 0, 0), "on a face"},
    };
    expectBorderVectors(box, cases);
    // Turned into world orientation by the matrix (scaled by 2 in x).
    PSSG::PMatrix4 scaled = PSSG::PMatrix4::translation(5, 0, 0);
    // Only the x scale changes and the translation of 5 stays, so the faces across x are at -195
    // and 205 in world space.
    scaled.m_rows[0].x = 2.0f;
    box.setGlobalMatrix(scaled);
    PSSG::PVector4 out{};
    // World x = 185 is 90 in the box's own space, 10 short of the face there. Scaled by 2 that is
    // 20 world units, so a result of 10 would mean the vector was never turned back to world
    // space.
    box.getVectorToBorder(v(5 + 180, 0, 0), out, false);
    expectNear(v(20, 0, 0), out, "world orientation");
    EXPECT_NEAR(20.0f, dnoShape::s_getDistanceToBorder(&box, v(185, 0, 0), false), 1e-3f);
    EXPECT_EQ(0.0f, dnoShape::s_getDistanceToBorder(&box, v(205, 0, 0), false)) << "on the face";
}

TEST(dnoShape, CylinderBorderVectorsCompareTheMantleWithTheEnds)
{
    dnoCylinderShape cylinder(nullptr, "cylinder");
    cylinder.setGlobalMatrix(PSSG::PMatrix4::identity());
    // Radius and half height are both 100. On the axis no radial direction is nearer than another,
    // so the first row pins the choice of +x. At (0, 0, 95) the end is 5 away and the mantle 100,
    // hence the end wins unless only horizontal vectors are allowed.
    const BorderCase cases[] = {
        {v(0, 0, 0), true, v(100, 0, 0), "on the axis: (100, 0, 0)"},
        {v(0, 0, 95), true, v(100, 0, 0), "horizontal only: the radial one"},
        {v(0, 0, 95), false, v(0, 0, 5), "near the top"},
        {v(60, 0, 0), false, v(40, 0, 0), "near the mantle"},
        {v(0, 150, 0), false, v(0, -50, 0), "outside radially"},
        {v(0, 0, -130), false, v(0, 0, 30), "outside axially"},
        {v(0, 150, 130), false, v(0, -50, -30), "outside both: the sum"},
    };
    expectBorderVectors(cylinder, cases);
}

TEST(dnoShape, FootprintsAreTheBottomRectangleAndATwentyPointCircle)
{
    dnoBoxShape box(nullptr, "box");
    dnoFootprint footprint;
    float lo = 0, hi = 0;
    // The outline is added as a new entry of the footprint, at the height of the shape's bottom,
    // while lo and hi receive the bottom and top heights. The corners run anticlockwise seen from
    // +z, starting at the minimum of x and y.
    box.appendFootprint(footprint, lo, hi);
    ASSERT_EQ(1u, footprint.size());
    ASSERT_EQ(4u, footprint[0].size());
    expectNear(v(-100, -100, -100), footprint[0][0], "corner 0");
    expectNear(v(100, -100, -100), footprint[0][1], "corner 1");
    expectNear(v(100, 100, -100), footprint[0][2], "corner 2");
    expectNear(v(-100, 100, -100), footprint[0][3], "corner 3");
    EXPECT_EQ(-100.0f, lo);
    EXPECT_EQ(100.0f, hi);

    dnoCylinderShape cylinder(nullptr, "cylinder");
    // The same footprint is passed again, so the rectangle stays at index 0 and the circle becomes
    // index 1.
    cylinder.appendFootprint(footprint, lo, hi);
    ASSERT_EQ(2u, footprint.size()) << "appended";
    ASSERT_EQ(20u, footprint[1].size());
    expectNear(v(100, 0, -100), footprint[1][0], "angle 0");
    // Twenty points make a step of 0.31415927 radians. Point 5 is a quarter turn, close to (0,
    // 100, -100), which fixes the direction of the winding as well as the spacing.
    expectNear(v(100 * std::cos(5 * 0.31415927f), 100 * std::sin(5 * 0.31415927f), -100), footprint[1][5], "angle 5");
}

TEST(dnoShape, SetFromBoxMakesTheCanonicalShapeCoverTheBox)
{
    dnoBoxShape box(nullptr, "box");
    // The bounds start away from the default so that the check after setFromBox proves they were
    // reset and not merely left alone.
    box.setBounds(v(-1, -1, -1), v(1, 1, 1));
    // The box given is relative to the matrix, so in world space it spans 10 to 210 in x, -50 to
    // 50 in y and 0 to 20 in z. With the bounds back at 100 each way, its size and centre have to
    // be carried by the shape's matrix.
    box.setFromBox(PSSG::PMatrix4::translation(10, 0, 0), v(0, -50, 0), v(200, 50, 20));
    EXPECT_EQ(100.0f, box.getBoundsMax().x) << "the bounds are back to +-100";
    // Containment is tested against the global matrix, so it has to be brought up to date before
    // the points are checked.
    box.updateGlobalMatrix();
    EXPECT_TRUE(box.containsPoint(v(10, -50, 0)));
    EXPECT_TRUE(box.containsPoint(v(210, 50, 20)));
    EXPECT_FALSE(box.containsPoint(v(211, 0, 10)));
    EXPECT_FALSE(box.containsPoint(v(100, 0, 21)));
}

class dnoShapeEntityTest : public wgaTest::StreamingFixture
{
protected:
    void TearDown() override
    {
        // The entities are created in the base fixture's database, so their manager is destroyed
        // before the base tears down. This also runs after tests of this fixture that do not
        // create the manager themselves.
        wacEntityManager::s_destroy();
        wgaTest::StreamingFixture::TearDown();
    }
};

TEST_F(dnoShapeEntityTest, AnEntityWithoutRootGetsTheDefaultBoxAndAnOldRootIsReplacedInPlace)
{
    ASSERT_NE(nullptr, wacEntityManager::s_create());
    wacEntity* bare = wacEntityManager::s_createEntity(m_database, "bare");
    ASSERT_NE(nullptr, bare);
    appObjectInterface objects;
    objects.setShapeToBox(bare);
    ASSERT_NE(nullptr, bare->getRootNode());
    ASSERT_TRUE(bare->getRootNode()->isTypeOf(&dnoBoxShape::s_element));
    auto* shape = static_cast<dnoShape*>(bare->getRootNode());
    // Only the first eight characters are compared, so a suffix added to the name is accepted.
    EXPECT_EQ(0, std::strncmp("BoxShape", shape->getName(), 8));
    shape->updateGlobalMatrix();
    // The default box is not symmetric in height: it reaches 100 each way in x and y, but from -20
    // to 100 in z. The two points are opposite corners and the third lies one unit below the
    // bottom.
    EXPECT_TRUE(shape->containsPoint(v(-100, -100, -20)));
    EXPECT_TRUE(shape->containsPoint(v(100, 100, 100)));
    EXPECT_FALSE(shape->containsPoint(v(0, 0, -21)));

    // A root with a child under a parent: the polygon takes the place and
    // the box, the child stays with the old root, which is queued to go.
    wacEntity* placed = wacEntityManager::s_createEntity(m_database, "placed");
    auto* old = add<PSSG::PNode>(&PSSG::PNode::s_element, "oldRoot", sceneRoot());
    auto* child = add<PSSG::PNode>(&PSSG::PNode::s_element, "child", old);
    old->setBounds(v(0, 0, 0), v(20, 40, 60));
    // With the bounds set above, the old root covers 100 to 120 in x, 0 to 40 in y and 0 to 60 in
    // z. The containment checks on the polygon further down use these numbers.
    old->setLocalMatrix(PSSG::PMatrix4::translation(100, 0, 0));
    old->updateGlobalMatrix();
    ASSERT_TRUE(placed->setRootNode(old));
    objects.setShapeToPolygon(placed);
    PSSG::PNode* root = placed->getRootNode();
    ASSERT_NE(nullptr, root);
    ASSERT_TRUE(root->isTypeOf(&dnoPolygonShape::s_element));
    EXPECT_EQ(sceneRoot(), root->getParent());
    EXPECT_EQ(old, child->getParent()) << "children are not moved";
    auto* polygon = static_cast<dnoPolygonShape*>(root);
    EXPECT_TRUE(polygon->isWellFormed());
    // The outline taken from a box is a rectangle, which is already convex and needs no splitting.
    EXPECT_EQ(1u, polygon->getConvexPartCount());
    polygon->updateGlobalMatrix();
    EXPECT_TRUE(polygon->containsPoint(v(110, 20, 30)));
    EXPECT_TRUE(polygon->containsPoint(v(120, 40, 60)));
    EXPECT_FALSE(polygon->containsPoint(v(121, 20, 30)));

    // Only a box answers for the second shape.
    EXPECT_TRUE(objects.shapesIntersect(polygon, shape) == false);
    EXPECT_TRUE(objects.shapesIntersect(shape, shape));
    // The child is a plain node and not a shape, so the call has to answer false for it.
    EXPECT_FALSE(objects.shapesIntersect(shape, child));
}

TEST_F(dnoShapeEntityTest, BoxesDrawWallsOrOneBoxAndBordersMoveInwardsInWorldUnits)
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    ASSERT_NE(nullptr, draw);
    const float colour[4] = {1, 2, 3, 4};
    dnoBoxShape box(nullptr, "box");
    PSSG::PMatrix4 scaled = PSSG::PMatrix4::identity();
    scaled.m_rows[0].x = 2.0f; // 400 world units wide
    box.setGlobalMatrix(scaled);
    // The frame is cleared before each draw, so that the count and primitive 0 belong to that one
    // call.
    draw->clearFrame();
    box.debugDraw(colour, 0);
    ASSERT_EQ(4u, draw->getPrimitiveCount());
    EXPECT_EQ(dtoDebugDrawPrimitive::KIND_QUAD, draw->getPrimitive(0)->m_kind);
    draw->clearFrame();
    box.debugDrawSecondary(colour, dnoShape::c_drawAsBox);
    ASSERT_EQ(1u, draw->getPrimitiveCount());
    EXPECT_EQ(dtoDebugDrawPrimitive::KIND_BOX, draw->getPrimitive(0)->m_kind);
    EXPECT_EQ(0, draw->getPrimitive(0)->m_flag) << "filled";
    draw->clearFrame();
    box.debugDrawBorder(10.0f, false, colour);
    ASSERT_EQ(4u, draw->getPrimitiveCount());
    // The first wall's lower corner: 10 in from both neighbours and from the
    // bottom, whatever the scale.
    expectNear(v(-190, -90, -90), draw->getPrimitive(0)->m_points[0], "inner corner");
    draw->clearFrame();
    box.debugDrawBorder(10.0f, true, colour);
    // Without the vertical part the lower corner stays on the bottom at -100, while x and y move
    // in as before.
    expectNear(v(-190, -90, -100), draw->getPrimitive(0)->m_points[0], "horizontal only");

    dnoCylinderShape cylinder(nullptr, "cylinder");
    cylinder.setGlobalMatrix(PSSG::PMatrix4::identity());
    draw->clearFrame();
    cylinder.debugDrawBorder(10.0f, false, colour);
    ASSERT_EQ(100u, draw->getPrimitiveCount());
    expectNear(v(90, 0, -90), draw->getPrimitive(0)->m_points[0], "the mantle 10 in");
    draw->clearFrame();
    cylinder.debugDraw(colour, 0);
    ASSERT_EQ(1u, draw->getPrimitiveCount());
    EXPECT_EQ(dtoDebugDrawPrimitive::KIND_CYLINDER, draw->getPrimitive(0)->m_kind);
    EXPECT_EQ(100.0f, draw->getPrimitive(0)->m_size);
}

TEST_F(dnoShapeEntityTest, TheReflectedTypesNameTheShapesUnderTheirIdentifiers)
{
    wcoReflectionManager* manager = wcoReflectionManager::s_create();
    ASSERT_NE(nullptr, manager);
    // The types are registered by initialise, so it has to run before any lookup in the registry.
    manager->initialise();
    const struct
    {
        uint32_t id;
        const char* name;
        const char* base;
    } types[] = {{0x1A78B9C2u, "dnoShape", "PNode"},
                 {0x38B6A9ADu, "dnoBoxShape", "dnoShape"},
                 {0x284BC1A3u, "dnoCylinderShape", "dnoShape"}};
    for (const auto& t : types)
    {
        CommonCore::tvReflectedType* type = CommonCore::findType(manager->getRegistry(), t.id);
        ASSERT_NE(nullptr, type) << t.name;
        const CommonCore::tvReflectedClassType* shapeType = type->asClass();
        ASSERT_NE(nullptr, shapeType);
        EXPECT_STREQ(t.name, shapeType->getName());
        ASSERT_NE(nullptr, shapeType->getBase());
        EXPECT_STREQ(t.base, shapeType->getBase()->getName());
    }
    const CommonCore::tvReflectedField* colour =
        CommonCore::findType(manager->getRegistry(), dnoShape::c_reflectedTypeId)
            ->asClass()
            ->findField("debugColor", false);
    ASSERT_NE(nullptr, colour);
    // The field can be found by name but is marked as not persistent.
    EXPECT_FALSE(colour->isPersistent());
    dnoCylinderShape cylinder(nullptr, "cylinder");
    // Reading through the reflected field on a real object checks that its recorded position
    // matches the class layout. The fourth component of a new shape's colour is 255.
    EXPECT_EQ(255.0f, static_cast<const float*>(colour->addressIn(&cylinder))[3]);
    // The polygon answers with the identifier of its base class, so a lookup by that identifier
    // yields dnoShape and cannot tell a polygon from other shapes.
    EXPECT_EQ(dnoShape::c_reflectedTypeId, dnoPolygonShape(nullptr, "polygon").getReflectedTypeId())
        << "the polygon has no reflected type of its own";
    manager->shutdown();
    wcoReflectionManager::s_destroy();
}

// ---- Cross-fade ------------------------------------------------------------------

PSSG::PTexture* texture(PSSG::PDatabase& database, const char* name, uint32_t width, uint32_t height,
                        PSSG::PTexture::PTexelFormatType format, const uint8_t* texels)
{
    auto* made = static_cast<PSSG::PTexture*>(database.createAndAddObject(&PSSG::PTexture::s_element, name));
    EXPECT_NE(nullptr, made);
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, made->setSizeAndFormat(width, height, format, 1, false));
    if (texels != nullptr && made->getLevelData(0) != nullptr)
        std::memcpy(made->getLevelData(0), texels, made->getLevelSize(0));
    return made;
}

TEST(dnoShapeCrossFade, BlendsPerChannelAndRefusesMismatchedInputs)
{
    PSSG::PDatabase database("fade", nullptr);
    const uint8_t a[8] = {0, 100, 200, 255, 10, 20, 30, 40};
    const uint8_t b[8] = {200, 100, 0, 55, 30, 40, 50, 60};
    PSSG::PTexture* first = texture(database, "a", 2, 1, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, a);
    PSSG::PTexture* second = texture(database, "b", 2, 1, PSSG::PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM, b);
    // The output starts at 1 by 1, so the width of 2 checked after the fade shows that the call
    // resized it.
    PSSG::PTexture* out = texture(database, "out", 1, 1, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, nullptr);

    // In the second texel, b is stored as 30, 40, 50, 60 and reads as 50, 40, 30, 60 once red and
    // blue are swapped. Halfway to a's 10, 20, 30, 40 that gives 30, 30, 30, 50. Alpha is blended
    // like the colours: 255 and 55 make 155.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, dnoCrossFadeTextures(out, first, second, 0.5f));
    EXPECT_EQ(2u, out->getWidth());
    EXPECT_EQ(PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, out->getTexelFormat());
    // The second input's red and blue are swapped back first.
    const uint8_t expected[8] = {0, 100, 200, 155, 30, 30, 30, 50};
    EXPECT_EQ(0, std::memcmp(expected, out->getLevelData(0), 8));

    // Kept to show that the refused calls below leave the texels alone as well as the size.
    const uint8_t before = out->getLevelData(0)[0];
    PSSG::PTexture* wide = texture(database, "wide", 4, 1, PSSG::PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, nullptr);
    EXPECT_EQ(PSSG::PE_RESULT_INVALID_ARGUMENT, dnoCrossFadeTextures(out, first, wide, 0.5f)) << "sizes differ";
    // Two bytes a texel would be read as four, past the end of the level.
    PSSG::PTexture* narrow = texture(database, "narrow", 2, 1, PSSG::PTexture::PE_TEXEL_FORMAT_R16G16_UNORM, nullptr);
    EXPECT_EQ(PSSG::PE_RESULT_INVALID_ARGUMENT, dnoCrossFadeTextures(out, first, narrow, 0.5f)) << "format";
    // The unsuitable format is tried in both input positions, since a check on one input alone
    // would pass the line above.
    EXPECT_EQ(PSSG::PE_RESULT_INVALID_ARGUMENT, dnoCrossFadeTextures(out, narrow, first, 0.5f)) << "format";
    EXPECT_EQ(2u, out->getWidth()) << "the output is untouched";
    EXPECT_EQ(before, out->getLevelData(0)[0]);
    EXPECT_EQ(PSSG::PE_RESULT_NULL_POINTER_ARGUMENT, dnoCrossFadeTextures(out, nullptr, first, 0.5f));
}
} // namespace
