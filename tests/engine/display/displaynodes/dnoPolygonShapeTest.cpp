// dnoPolygonShapeTest.cpp
// Polygon shapes: the validity rules, orientation and convex decomposition
// (the L-shaped hexagon among them), the half-plane quads and containment,
// border vectors, the stored form (validity kept as stored, counts checked
// against the data) and setFromBox.
#include "engine/display/displaynodes/dnoPolygonShape.h"

#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGBinaryParser.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace Tarvel;

namespace
{
// w is left at 0. The default z of 0 lies between the default heights of shape(), -10 and 10, so a
// containsPoint call that gives only x and y tests the outline alone.
PSSG::PVector4 v(float x, float y, float z = 0) { return PSSG::PVector4{x, y, z, 0}; }

class dnoPolygonShapeTest : public wgaTest::StreamingFixture
{
protected:
    // Makes a polygon under the scene root with an identity global matrix, so the points a test
    // gives are also the polygon's own coordinates. It does not call rebuildConvexParts: a test
    // that needs parts, quads or containment has to do that itself. Names matter too, since the
    // stored-form test finds its shapes by them.
    dnoPolygonShape* shape(const char* name, std::initializer_list<std::pair<float, float>> points, float zMin = -10,
                           float zMax = 10)
    {
        auto* made = add<dnoPolygonShape>(&dnoPolygonShape::s_element, name, sceneRoot());
        made->setGlobalMatrix(PSSG::PMatrix4::identity());
        std::vector<PSSG::PVector4> world;
        for (const auto& p : points)
            world.push_back(v(p.first, p.second));
        made->setZMin(zMin);
        made->setZMax(zMax);
        // An empty list arrives here as a count of 0, which is how the "empty" and "none" shapes
        // come to have no points.
        made->setControlPoints(world.data(), uint32_t(world.size()));
        return made;
    }
    // Each edge gives only its start. In a closed loop the end of one edge is the start of the
    // next, so this lists every corner once, in edge order.
    static std::vector<std::pair<float, float>> startPoints(const CommonCore::tvVector<dnoSegment>& part)
    {
        std::vector<std::pair<float, float>> points;
        for (uint32_t i = 0; i < part.size(); ++i)
            points.emplace_back(part[i].start.x, part[i].start.y);
        return points;
    }
};

using Points = std::vector<std::pair<float, float>>;

TEST_F(dnoPolygonShapeTest, ValidityNeedsThreePointsAHeightShortEdgesNoneAndNoCrossing)
{
    // The triangle itself is sound. Only the heights 5 and 5 make the shape invalid, and raising
    // zMax to 6 is enough to turn the answer without giving the points again.
    dnoPolygonShape* flat = shape("flat", {{0, 0}, {10, 0}, {0, 10}}, 5, 5);
    EXPECT_FALSE(flat->isWellFormed()) << "zMax equal to zMin";
    flat->setZMax(6);
    EXPECT_TRUE(flat->isWellFormed());
    EXPECT_FALSE(shape("two", {{0, 0}, {10, 0}})->isWellFormed());
    // The second edge runs from (10, 0) to (10, 0.005), a length of 0.005 against the minimum of
    // 0.01.
    EXPECT_FALSE(shape("repeated", {{0, 0}, {10, 0}, {10, 0.005f}, {0, 10}})->isWellFormed()) << "an edge under 0.01";
    // The edges (0, 0)-(10, 10) and (10, 0)-(0, 10) cross at (5, 5).
    EXPECT_FALSE(shape("bowtie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}})->isWellFormed());
    // A vertex touching a non-neighbour edge counts as a crossing (ends
    // included).
    EXPECT_FALSE(shape("touching", {{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}})->isWellFormed());
    EXPECT_TRUE(shape("square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}})->isWellFormed());
    EXPECT_FALSE(shape("empty", {})->isWellFormed());
    EXPECT_EQ(0.0f, shape("none", {})->getBoundsMax().x) << "no points: a zero box";
    // Each side of the box comes from a different source: x -5 from the first point, y 0 from the
    // second, y 8 from the third, and z from zMin and zMax, because the points carry no height of
    // their own.
    dnoPolygonShape* boxed = shape("boxed", {{-5, 2}, {10, 0}, {3, 8}}, -1, 4);
    EXPECT_EQ(-5.0f, boxed->getBoundsMin().x);
    EXPECT_EQ(0.0f, boxed->getBoundsMin().y);
    EXPECT_EQ(-1.0f, boxed->getBoundsMin().z);
    EXPECT_EQ(8.0f, boxed->getBoundsMax().y);
    EXPECT_EQ(4.0f, boxed->getBoundsMax().z);
}

TEST_F(dnoPolygonShapeTest, AClockwiseSquareIsReversedIntoOnePartOfOneQuad)
{
    // Clockwise, since the signed area is -100. Reversed, the list starts with the old last point
    // (10, 0), so the x of point 0 changes from 0 to 10.
    dnoPolygonShape* square = shape("square", {{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    square->rebuildConvexParts();
    ASSERT_EQ(1u, square->getConvexPartCount());
    // A quad tests four half-planes at once, so the four edges of the square fill exactly one.
    EXPECT_EQ(1u, square->getConvexPartQuadCounts()[0]);
    ASSERT_EQ(1u, square->getConvexParts().size());
    EXPECT_EQ(4u, square->getConvexParts()[0].size());
    EXPECT_EQ(10.0f, square->getControlPoints()[0].x) << "the order was reversed";
    EXPECT_TRUE(square->containsPoint(v(5, 5)));
    EXPECT_TRUE(square->containsPoint(v(10, 5, 10))) << "on an edge and on the top";
    // Only 0.01 past the edge: any tolerance that lets border points count as inside must stay
    // smaller than that.
    EXPECT_FALSE(square->containsPoint(v(10.01f, 5)));
    EXPECT_FALSE(square->containsPoint(v(5, 5, 10.01f)));
}

TEST_F(dnoPolygonShapeTest, AConvexPentagonTakesTwoQuadsWithThreeNeutralLanes)
{
    // Five edges need two quads: four edges in the first, and the fifth in lane 0 of the second.
    dnoPolygonShape* pentagon = shape("pentagon", {{0, 0}, {10, 0}, {12, 6}, {5, 10}, {-2, 6}});
    pentagon->rebuildConvexParts();
    ASSERT_EQ(1u, pentagon->getConvexPartCount());
    ASSERT_EQ(2u, pentagon->getSegmentQuadCount());
    const dnoSegmentQuad& second = pentagon->getSegmentQuads()[1];
    // An unused lane must never exclude a point. With a, b and c all 0 its half-plane value is 0
    // for every x and y, the same as for a point on an edge, and that counts as inside. Other
    // leftovers here would cut away parts of the polygon.
    for (uint32_t lane = 1; lane < 4; ++lane)
    {
        EXPECT_EQ(0.0f, second.a[lane]);
        EXPECT_EQ(0.0f, second.b[lane]);
        EXPECT_EQ(0.0f, second.c[lane]);
    }
    EXPECT_TRUE(pentagon->containsPoint(v(5, 5)));
    EXPECT_FALSE(pentagon->containsPoint(v(5, 10.5f)));
}

TEST_F(dnoPolygonShapeTest, TheLShapedHexagonSplitsAlongItsDiagonal)
{
    // Counter-clockwise already, with a single reflex corner at (1, 1). The cut from there to (0,
    // 0) leaves two convex parts of area 1.5 each.
    dnoPolygonShape* hexagon = shape("hexagon", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    ASSERT_TRUE(hexagon->isWellFormed());
    hexagon->rebuildConvexParts();
    const auto& parts = hexagon->getConvexParts();
    ASSERT_EQ(2u, parts.size());
    EXPECT_EQ((Points{{0, 0}, {2, 0}, {2, 1}, {1, 1}}), startPoints(parts[0]));
    EXPECT_EQ((Points{{0, 0}, {1, 1}, {1, 2}, {0, 2}}), startPoints(parts[1]));
    // The diagonal is the first part's last edge and the second's first.
    EXPECT_EQ(1.0f, parts[0][3].start.x);
    EXPECT_EQ(0.0f, parts[0][3].end.x);
    // The two parts run along the diagonal in opposite directions, (1, 1) to (0, 0) and (0, 0) to
    // (1, 1). That keeps both loops counter-clockwise, with the inside on the same side of every
    // edge.
    EXPECT_EQ(0.0f, parts[1][0].start.x);
    EXPECT_EQ(1.0f, parts[1][0].end.y);
    // next is the address of an element in the part's own array, so an edge list cannot be moved
    // or copied element by element without setting these pointers again.
    EXPECT_EQ(&parts[1][1], parts[1][0].next);
    EXPECT_EQ(2u, hexagon->getConvexPartCount());
    EXPECT_EQ(2u, hexagon->getSegmentQuadCount());
    // This point is only in the first part and the next one only in the second, so being inside
    // one part has to be enough.
    EXPECT_TRUE(hexagon->containsPoint(v(1.5f, 0.5f)));
    EXPECT_TRUE(hexagon->containsPoint(v(0.5f, 1.5f)));
    EXPECT_TRUE(hexagon->containsPoint(v(1, 1))) << "the reflex corner";
    // Inside the bounding box but in neither part: it is above y = 1, the top of the first part,
    // and to the right of x = 1, the side of the second.
    EXPECT_FALSE(hexagon->containsPoint(v(1.5f, 1.5f))) << "the notch";
    dnoFootprint footprint;
    float lo = 0, hi = 0;
    // The footprint gets one polygon per convex part, not the concave outline, and the lower
    // height comes back through lo.
    hexagon->appendFootprint(footprint, lo, hi);
    ASSERT_EQ(2u, footprint.size());
    EXPECT_EQ(4u, footprint[1].size());
    EXPECT_EQ(-10.0f, lo);
}

TEST_F(dnoPolygonShapeTest, AShapeThatIsNotValidHasNoPartsAndNoFootprint)
{
    dnoPolygonShape* bowtie = shape("bowtie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    bowtie->rebuildConvexParts();
    EXPECT_EQ(0u, bowtie->getConvexPartCount());
    // (2, 5) lies in the left lobe of the bowtie and between the heights. It is refused because
    // containment is answered from the parts, and this shape has none.
    EXPECT_FALSE(bowtie->containsPoint(v(2, 5)));
    dnoFootprint footprint;
    // A stale entry put in beforehand. Without it an empty list at the end would not show that the
    // call clears what it was given.
    footprint.resize(1);
    float lo = 0, hi = 0;
    bowtie->appendFootprint(footprint, lo, hi);
    EXPECT_TRUE(footprint.empty()) << "the list is replaced";
}

TEST_F(dnoPolygonShapeTest, BorderVectorsComeFromTheNearestEdgeOrHeight)
{
    dnoPolygonShape* square = shape("square", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0, 100);
    PSSG::PVector4 out{};
    // The vector leads from the point to the border. The left edge is 10 away, the right 90, the
    // other two edges and both heights 50, so the result is -10 in x.
    square->getVectorToBorder(v(10, 50, 50), out, false);
    EXPECT_NEAR(-10.0f, out.x, 1e-4f) << "inside: the nearer edge";
    square->getVectorToBorder(v(50, 50, 95), out, false);
    EXPECT_NEAR(5.0f, out.z, 1e-4f) << "inside: the nearer height";
    // The top is still the nearest border, but heights are left out. out.z held 5 from the call
    // before, so the 0 also shows that z is written.
    square->getVectorToBorder(v(50, 50, 95), out, true);
    EXPECT_EQ(0.0f, out.z) << "horizontal only";
    // 20 beyond the edge x = 100 and 30 above the top, and both corrections are given together.
    square->getVectorToBorder(v(120, 50, 130), out, false);
    EXPECT_NEAR(-20.0f, out.x, 1e-4f) << "outside both: the sum";
    EXPECT_NEAR(-30.0f, out.z, 1e-4f);
    // Horizontally the point is inside, 50 from each edge. That distance must not be added: only
    // the axis that is outside counts.
    square->getVectorToBorder(v(50, 50, 130), out, false);
    EXPECT_NEAR(0.0f, out.x, 1e-4f) << "above only: the height";
    EXPECT_NEAR(-30.0f, out.z, 1e-4f);
}

TEST_F(dnoPolygonShapeTest, TheStoredFormKeepsTheDecompositionAndTheStoredFlag)
{
    dnoPolygonShape* hexagon = shape("hexagon", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    // Has to come before the save, because the quads and part counts are stored as they are at
    // that moment and the loaded copy is never rebuilt below.
    hexagon->rebuildConvexParts();
    // A valid polygon marked invalid in its file keeps the mark.
    dnoPolygonShape* marked = shape("marked", {{0, 0}, {10, 0}, {0, 10}});
    ASSERT_TRUE(marked->isWellFormed());
    for (bool binary : {true, false})
    {
        const std::string bytes = saveDatabase(binary);
        PSSG::PDatabase copy("copy", nullptr);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadDatabase(copy, bytes)) << binary;
        auto* loaded = static_cast<dnoPolygonShape*>(copy.link("hexagon"));
        ASSERT_NE(nullptr, loaded);
        EXPECT_EQ(6u, loaded->getControlPointCount());
        EXPECT_EQ(2u, loaded->getConvexPartCount());
        // The loaded shape has its quads but no edge lists, and the containment checks below still
        // work, so they rest on the quads alone. Code that reads getConvexParts cannot count on it
        // after a load.
        EXPECT_TRUE(loaded->getConvexParts().empty()) << "the edge lists are not stored";
        loaded->setGlobalMatrix(PSSG::PMatrix4::identity());
        EXPECT_TRUE(loaded->containsPoint(v(0.5f, 1.5f)));
        EXPECT_FALSE(loaded->containsPoint(v(1.5f, 1.5f)));
        auto* clone = static_cast<dnoPolygonShape*>(loaded->clone(&copy));
        ASSERT_NE(nullptr, clone);
        EXPECT_EQ(2u, clone->getSegmentQuadCount());
        EXPECT_EQ(loaded->getSegmentQuads()[1].c[2], clone->getSegmentQuads()[1].c[2]);
    }
    // The flag is the file's, not recomputed.
    std::string text = saveDatabase(false);
    // Searches backwards from the id, so it finds the nearest flag before it. This relies on
    // wellformed being written ahead of id within the element; otherwise the flag of another shape
    // would be changed.
    const std::string::size_type at = text.rfind("wellformed=\"1\"", text.find("id=\"marked\""));
    ASSERT_NE(std::string::npos, at);
    // 14 is the length of wellformed="1": ten letters, the equals sign and three characters for
    // the quoted digit.
    text.replace(at, 14, "wellformed=\"0\"");
    PSSG::PDatabase copy("copy", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadDatabase(copy, text));
    // The points are still those of a valid triangle, so a false answer can only come from the
    // file. Recomputing validity during a load would break this.
    EXPECT_FALSE(static_cast<dnoPolygonShape*>(copy.link("marked"))->isWellFormed());
}

// Writes as its form does, but one count attribute of polygon shapes with
// another value, or the part quad counts as {1, 5}.
template <class Form>
class MiscountingWriter final : public Form
{
public:
    // A null attribute selects the other mode, marked by index -2, in which the part quad counts
    // are changed instead. Any other name must be an attribute of dnoPolygonShape, because its
    // index is read here at once.
    MiscountingWriter(const char* attribute, int32_t value)
        : m_index(attribute != nullptr ? *dnoPolygonShape::s_element.findAttribute(attribute)->m_index : -2),
          m_value(value)
    {
    }
    // Only the pointer to the value is exchanged while kind stays the same, so this suits
    // attributes written as 32-bit integers.
    PSSG::PResult writeAttribute(int32_t index, int32_t kind, const void* value) override
    {
        return Form::writeAttribute(index, kind, index == m_index ? &m_value : value);
    }
    // In the -2 mode every block of integers is exchanged, recognised by the address of the
    // built-in type. count is passed on unchanged, so no such block in the saved level may hold
    // more than the two values of c_pastTheQuads.
    PSSG::PResult writeData(const PSSG::PDataTypeInfo* type, const void* buffer, uint32_t count) override
    {
        // As many entries as the hexagon has parts, but 1 + 5 = 6 quads where only 2 are stored.
        static const int32_t c_pastTheQuads[2] = {1, 5};
        const bool partCounts = m_index == -2 && type == &PSSG::PDataTypeInfo::s_builtIn[PSSG::PDATATYPE_INT];
        return Form::writeData(type, partCounts ? c_pastTheQuads : buffer, count);
    }

private:
    int32_t m_index;
    int32_t m_value;
};

TEST_F(dnoPolygonShapeTest, CountsThatDisagreeWithTheDataAreRefused)
{
    dnoPolygonShape* hexagon = shape("hexagon", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    hexagon->rebuildConvexParts();
    // The true counts of the hexagon are 6 points, 2 quads and 2 parts, so most values here are
    // just one too low or too high.
    const struct
    {
        const char* attribute;
        int32_t value;
        const char* what;
    } cases[] = {
        {"controlPointCount", 5, "more points than counted"},
        {"controlPointCount", 7, "fewer points than counted"},
        {"segmentQuadCount", 1, "more quads than counted"},
        {"segmentQuadCount", 3, "fewer quads than counted"},
        {"convexPartCount", 3, "fewer part counts than counted"},
        {"convexPartCount", 0, "part counts present but not counted"},
        {"controlPointCount", -1, "beyond the ceiling"},
        {nullptr, 0, "part quad counts that sum past the quads"},
    };
    for (bool binary : {true, false})
    {
        for (const auto& c : cases)
        {
            // The two writers are unrelated types, so one branch is cast to PParser to give the
            // conditional expression a common type.
            PSSG::PParser* writer =
                binary ? static_cast<PSSG::PParser*>(new MiscountingWriter<PSSG::PBinaryParser>(c.attribute, c.value))
                       : new MiscountingWriter<PSSG::PXMLParser>(c.attribute, c.value);
            PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
            // Saving must succeed: the writer lies without complaint, so that the refusal can only
            // come from the load.
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                      PSSG::PDatabaseReadWrite::save(m_database, &out, binary, nullptr, writer, -1));
            // Built with an explicit length because the binary form can contain zero bytes.
            const std::string bytes(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
            PSSG::PDatabase copy("copy", nullptr);
            EXPECT_EQ(PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, loadDatabase(copy, bytes)) << c.what << " " << binary;
        }
    }
}

TEST_F(dnoPolygonShapeTest, SetFromBoxMakesTheCanonicalSquare)
{
    dnoPolygonShape* hexagon = shape("hexagon", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    // Starting from the hexagon shows that the six points, the heights and the two parts are all
    // replaced, not added to.
    hexagon->setFromBox(PSSG::PMatrix4::identity(), v(-100, -100, -100), v(100, 100, 100));
    EXPECT_TRUE(hexagon->isWellFormed());
    EXPECT_EQ(-100.0f, hexagon->getZMin());
    EXPECT_EQ(100.0f, hexagon->getZMax());
    ASSERT_EQ(4u, hexagon->getControlPointCount());
    EXPECT_NEAR(-100.0f, hexagon->getControlPoints()[0].x, 1e-4f);
    EXPECT_NEAR(100.0f, hexagon->getControlPoints()[2].y, 1e-4f);
    // The part is there without a call to rebuildConvexParts, unlike after setControlPoints in the
    // tests above.
    EXPECT_EQ(1u, hexagon->getConvexPartCount());
    EXPECT_TRUE(hexagon->containsPoint(v(99, -99, 99)));
    EXPECT_FALSE(hexagon->containsPoint(v(101, 0, 0)));
}
TEST_F(dnoPolygonShapeTest, WallsOfAShapeThatIsNotValidBlinkAndValidOnesShowTheirParts)
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    ASSERT_NE(nullptr, draw);
    const float colour[4] = {10, 20, 30, 40};
    dnoPolygonShape* bowtie = shape("bowtie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    // One counter for all shapes: half of every 60 draws are inverted, in
    // one run.
    uint32_t inverted = 0, runs = 0;
    bool previous = false;
    // Sixty draws are one full cycle, so exactly 30 are inverted wherever the shared counter
    // happens to stand at the start.
    for (uint32_t i = 0; i < 60; ++i)
    {
        draw->clearFrame();
        bowtie->debugDraw(colour, 0);
        ASSERT_EQ(4u, draw->getPrimitiveCount()) << "one wall per edge";
        const dtoDebugDrawPrimitive* wall = draw->getPrimitive(0);
        EXPECT_EQ(dtoDebugDrawPrimitive::KIND_QUAD, wall->m_kind);
        // Inverted means 255 minus the channel: 10 becomes 245 and 20 becomes 235. Whole numbers
        // of this size are exact in a float, so comparing for equality works.
        const bool flipped = wall->m_colour[0] == 245.0f;
        EXPECT_TRUE(flipped || wall->m_colour[0] == 10.0f);
        if (flipped)
        {
            EXPECT_EQ(235.0f, wall->m_colour[1]);
            EXPECT_EQ(255.0f, wall->m_colour[3]) << "outlines are drawn opaque";
        }
        inverted += flipped ? 1 : 0;
        // Counts the changes from plain to inverted. previous starts as false, so a first draw
        // that is already inverted opens a run.
        runs += flipped && !previous ? 1 : 0;
        previous = flipped;
    }
    EXPECT_EQ(30u, inverted);
    // Two runs occur when the loop starts inside the inverted half. Starting 10 draws into it
    // gives 20 inverted, 30 plain and 10 inverted.
    EXPECT_LE(runs, 2u);
    draw->clearFrame();
    bowtie->debugDrawSecondary(colour, dnoPolygonShape::c_drawConvexParts);
    bowtie->debugDrawBorder(1.0f, false, colour);
    EXPECT_EQ(0u, draw->getPrimitiveCount()) << "nothing else for a shape that is not valid";

    dnoPolygonShape* hexagon = shape("hexagon", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    // The part drawing below needs the convex parts, in which the diagonal counts twice: 6 outline
    // edges + 2 = 8.
    hexagon->rebuildConvexParts();
    draw->clearFrame();
    hexagon->debugDraw(colour, 0);
    EXPECT_EQ(10.0f, draw->getPrimitive(0)->m_colour[0]) << "a valid shape does not blink";
    draw->clearFrame();
    hexagon->debugDrawSecondary(colour, dnoPolygonShape::c_drawConvexParts);
    // Six filled walls, two lines per part edge (8 edges), two triangles per
    // part.
    EXPECT_EQ(6u + 16u + 4u, draw->getPrimitiveCount());
    draw->clearFrame();
    hexagon->debugDrawBorder(0.1f, true, colour);
    ASSERT_EQ(6u, draw->getPrimitiveCount());
    // The band along the first edge lies 0.1 inside it, at the full height.
    const dtoDebugDrawPrimitive* band = draw->getPrimitive(0);
    // The first edge lies on y = 0 and the last on x = 0. Both are moved inwards by 0.1, so the
    // band starts where the moved lines meet, at (0.1, 0.1), and not at x = 0.
    EXPECT_NEAR(0.1f, band->m_points[0].y, 1e-4f);
    EXPECT_NEAR(0.1f, band->m_points[0].x, 1e-4f);
    EXPECT_NEAR(-10.0f, band->m_points[0].z, 1e-4f);
}
} // namespace
