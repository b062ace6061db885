// wgaGridTest.cpp
// Point and box cells: blocks, constant-time point removal, the pair-group
// plane layout, inclusive tests and masks, on the SIMD and the scalar path
// (which must answer alike).
#include "engine/world/worldgame/wgaGrid.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Tarvel;

namespace
{
// Fills point and box cells with handles and checks what removals and queries answer. The
// parameterised fixture runs its tests once per grid path: SetUp sets a shared switch and TearDown
// puts the former value back, so that later tests find it unchanged. A further test puts the same
// random cells to both paths and compares the answers. Handles that enter a cell are declared
// before it, because a cell that goes writes to the handles still in it.
PSSG::PVector4 v(float x, float y, float z) { return PSSG::PVector4{x, y, z, 0.0f}; }

// The box of half edges (hx, hy, hz) around (x, y, z).
PSSG::PMatrix4 boxMatrix(float x, float y, float z, float hx, float hy, float hz)
{
    // The first three rows are the axes scaled by the half edges, the fourth is the centre. With x
    // = 10 and hx = 1 the box covers x from 9 to 11.
    return PSSG::PMatrix4{{{hx, 0, 0, 0}, {0, hy, 0, 0}, {0, 0, hz, 0}, {x, y, z, 1}}};
}

class wgaGridTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        m_wasSimd = wgaIsGridSimd();
        wgaSetGridSimd(GetParam());
    }
    void TearDown() override { wgaSetGridSimd(m_wasSimd); }

    bool m_wasSimd = true;
};

TEST_P(wgaGridTest, PointBlocksFillUpAndARemovalMovesTheLastPointIntoTheHole)
{
    // Handles outlive their cells (a cell that goes empties them).
    std::vector<wgaPointGridObjectHandle> handles(257);
    wgaPointGridCell cell;
    for (uint32_t i = 0; i < handles.size(); ++i)
        cell.add(v(float(i), 0, 0), 1, &handles[i]);
    // 256 points fill the first block, so the 257th opens block 1 as its only point.
    ASSERT_EQ(2u, cell.getBlockCount());
    EXPECT_EQ(1u, cell.getBlock(1).m_index);
    EXPECT_EQ(1u, handles[256].m_blockIndex);

    // The last point, handle 256, takes the place of handle 10 in block 0. That leaves block 1
    // empty.
    cell.remove(&handles[10]);
    EXPECT_EQ(nullptr, handles[10].m_cell);
    ASSERT_EQ(1u, cell.getBlockCount()) << "the emptied last block goes";
    EXPECT_EQ(0u, handles[256].m_blockIndex);
    EXPECT_FLOAT_EQ(256.0f, handles[256].m_point[0]);
    // The moved handle designates its new place.
    cell.remove(&handles[256]);
    // 257 points less two leaves 255. The box has no thickness in y and z, yet finds the points
    // because its bounds count as inside.
    wgaPointGridCell::Results found;
    cell.queryBox(found, 1, v(0, 0, 0), v(1000, 0, 0));
    EXPECT_EQ(255u, found.size());
    // The count alone would not show that the right two points are gone.
    for (wgaPointGridObjectHandle* handle : found)
        EXPECT_TRUE(handle != &handles[10] && handle != &handles[256]);

    // Here the removed point is itself the last one, so there is nothing to move into its place
    // and the block simply goes.
    wgaPointGridObjectHandle only;
    wgaPointGridCell single;
    single.add(v(1, 2, 3), 1, &only);
    single.remove(&only);
    EXPECT_EQ(0u, single.getBlockCount());
}

TEST_P(wgaGridTest, PointQueriesIncludeTheirBoundsAndMatchMasks)
{
    wgaPointGridObjectHandle corner, rim, high, other;
    wgaPointGridCell cell;
    // Squared distances from the origin are 3 for corner and 4 for rim. The point high lies on the
    // z axis, so only height can shut it out of a cylinder around that axis.
    cell.add(v(1, 1, 1), 0x1, &corner);
    cell.add(v(2, 0, 0), 0x1, &rim);
    cell.add(v(0, 0, 50), 0x1, &high);
    cell.add(v(0, 0, 0), 0x2, &other);
    struct Case
    {
        const char* m_what;
        // A sphere takes its centre from m_min and leaves m_max unread. A cylinder takes its
        // height bounds from both and has its axis through the origin.
        int m_kind; // 0 box, 1 sphere, 2 cylinder
        uint32_t m_mask;
        PSSG::PVector4 m_min, m_max;
        float m_radiusSquared;
        std::vector<wgaPointGridObjectHandle*> m_expected;
    };
    // A squared radius of 4.0 just reaches rim and 3.99 misses it. The two cylinders differ only
    // in their upper z of 60 or 10, which decides about high at z = 50. The last case has a huge
    // radius, so only the empty mask can reject the points.
    const Case cases[] = {
        {"box corner", 0, 0x1, v(-1, -1, -1), v(1, 1, 1), 0, {&corner}},
        {"sphere radius", 1, 0x1, v(0, 0, 0), v(0, 0, 0), 4.0f, {&corner, &rim}},
        {"sphere inside", 1, 0x1, v(0, 0, 0), v(0, 0, 0), 3.99f, {&corner}},
        {"cylinder height", 2, 0x1, v(-3, -3, -1), v(3, 3, 60), 4.0f, {&corner, &rim, &high}},
        {"cylinder low", 2, 0x1, v(-3, -3, -1), v(3, 3, 10), 4.0f, {&corner, &rim}},
        {"other mask", 0, 0x2, v(-10, -10, -10), v(10, 10, 100), 0, {&other}},
        {"no mask", 1, 0x0, v(0, 0, 0), v(0, 0, 0), 1e9f, {}},
    };
    for (const Case& test : cases)
    {
        wgaPointGridCell::Results found;
        if (test.m_kind == 0)
            cell.queryBox(found, test.m_mask, test.m_min, test.m_max);
        else if (test.m_kind == 1)
            cell.querySphere(found, test.m_mask, test.m_min, test.m_radiusSquared);
        else
            cell.queryCylinder(found, test.m_mask, test.m_min, test.m_max, v(0, 0, 0), test.m_radiusSquared);
        // The vectors are compared in order, so results must come in the order in which the points
        // were added.
        EXPECT_EQ(test.m_expected, std::vector<wgaPointGridObjectHandle*>(found.begin(), found.end())) << test.m_what;
    }
}

TEST_P(wgaGridTest, BoxesAreStoredAsInwardPlanesInPairGroups)
{
    wgaBoxGridObjectHandle unit, moved;
    std::vector<wgaBoxGridObjectHandle> many(65);
    wgaBoxGridCell cell;
    cell.add(boxMatrix(0, 0, 0, 1, 1, 1), 0x1, &unit);
    cell.add(boxMatrix(10, 0, 0, 1, 2, 3), 0x1, &moved);
    // -z, +z, -y, +y, -x, +x faces of the unit cube: normals point in.
    const float expected[6][4] = {{0, 0, 1, 1},  {0, 0, -1, 1}, {0, 1, 0, 1},
                                  {0, -1, 0, 1}, {1, 0, 0, 1},  {-1, 0, 0, 1}};
    // A point p is inside when n · p + w is at least 0 for all six planes. For the +x face, (-1,
    // 0, 0, 1) gives 1 - x >= 0, which is x <= 1.
    for (uint32_t plane = 0; plane < 6; ++plane)
    {
        const PSSG::PVector4 stored = cell.getPlane(0, 0, plane);
        // Adding 0.0f turns a negative zero into a plain zero, as the sign of a zero normal
        // component means nothing here.
        EXPECT_FLOAT_EQ(expected[plane][0], stored.x + 0.0f) << plane;
        EXPECT_FLOAT_EQ(expected[plane][1], stored.y + 0.0f) << plane;
        EXPECT_FLOAT_EQ(expected[plane][2], stored.z + 0.0f) << plane;
        EXPECT_FLOAT_EQ(expected[plane][3], stored.w) << plane;
    }
    // The second box starts at x = 10 - 1 = 9, so its -x plane is x - 9 >= 0 and w is -9.
    EXPECT_FLOAT_EQ(-9.0f, cell.getPlane(0, 1, 4).w) << "x >= 9 for the odd box";

    wgaBoxGridCell::Results found;
    // The point is 10 + 1, 0 + 2 and 0 - 3, so it gives exactly 0 on three planes.
    cell.queryPoint(found, 0x1, v(11, 2, -3));
    EXPECT_EQ(1u, found.size()) << "a corner is inside";
    found.clear();
    cell.queryPoint(found, 0x2, v(0, 0, 0));
    EXPECT_EQ(0u, found.size());

    // Removing a handle that was never added must leave the cell as it is.
    wgaBoxGridObjectHandle stranger;
    cell.remove(&stranger);
    EXPECT_EQ(2u, cell.getEntryCount());
    cell.remove(&unit);
    EXPECT_EQ(nullptr, unit.m_cell);
    EXPECT_EQ(&cell, moved.m_cell);
    found.clear();
    cell.queryPoint(found, 0x1, v(10, 0, 0));
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(&moved, found[0]) << "the last box moved into the first place";

    // With the box that is still there this makes 66 entries, too many for one block.
    for (wgaBoxGridObjectHandle& handle : many)
        cell.add(boxMatrix(0, 0, 0, 1, 1, 1), 0x4, &handle);
    EXPECT_EQ(2u, cell.getBlockCount());
    // Going front to back, later boxes are moved into earlier places before their own turn comes.
    // This works only if each move also updates the moved box's handle.
    for (wgaBoxGridObjectHandle& handle : many)
        cell.remove(&handle);
    EXPECT_EQ(1u, cell.getBlockCount());
    EXPECT_EQ(1u, cell.getEntryCount());
}

INSTANTIATE_TEST_SUITE_P(Paths, wgaGridTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Simd" : "Scalar"; });

// Both paths answer alike on random data, bounds and all.
TEST(wgaGridPaths, SimdAndScalarAnswerAlike)
{
    // The seed is fixed so that a failure can be repeated with the same build.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::vector<wgaPointGridObjectHandle> pointHandles(600);
    std::vector<wgaBoxGridObjectHandle> boxHandles(150);
    wgaPointGridCell points;
    wgaBoxGridCell boxes;
    // Whole x and y values let points fall exactly on the query bounds, where the two paths would
    // be most likely to differ.
    for (uint32_t i = 0; i < pointHandles.size(); ++i)
        points.add(v(std::round(coordinate(random)), std::round(coordinate(random)), coordinate(random)), 1u << (i % 3),
                   &pointHandles[i]);
    for (uint32_t i = 0; i < boxHandles.size(); ++i)
    {
        // 0.36 + 0.64 = 1, so the axes are a pure turn about z, with half edges 5, 3 and 4.
        const float c = 0.6f, s = 0.8f;
        const PSSG::PMatrix4 turned{{{c * 5, s * 5, 0, 0},
                                     {-s * 3, c * 3, 0, 0},
                                     {0, 0, 4, 0},
                                     {coordinate(random), coordinate(random), coordinate(random), 1}}};
        boxes.add(turned, 1u << (i % 3), &boxHandles[i]);
    }
    const bool wasSimd = wgaIsGridSimd();
    for (int query = 0; query < 200; ++query)
    {
        // The centre is whole in x and y like the points: an offset of (6, 8) lies exactly on the
        // cylinder's squared radius of 100.
        const PSSG::PVector4 centre = v(std::round(coordinate(random)), std::round(coordinate(random)), 0);
        const PSSG::PVector4 low = v(centre.x - 10, centre.y - 10, -20), high = v(centre.x + 10, centre.y + 10, 20);
        // The masks run from 1 to 7, which covers each non-empty mix of the three bits given out
        // above.
        const uint32_t mask = 1u + uint32_t(query % 7);
        std::vector<void*> answers[2];
        for (int path = 0; path < 2; ++path)
        {
            wgaSetGridSimd(path == 0);
            wgaPointGridCell::Results found;
            points.queryBox(found, mask, low, high);
            points.querySphere(found, mask, centre, 100.0f);
            points.queryCylinder(found, mask, low, high, centre, 100.0f);
            wgaBoxGridCell::Results inside;
            boxes.queryPoint(inside, mask, centre);
            answers[path].assign(found.begin(), found.end());
            answers[path].insert(answers[path].end(), inside.begin(), inside.end());
        }
        EXPECT_EQ(answers[0], answers[1]) << query;
    }
    wgaSetGridSimd(wasSimd);
}
} // namespace

namespace
{
TEST(wgaGridCells, ACellThatGoesEmptiesTheHandlesStillInIt)
{
    wgaPointGridObjectHandle point;
    wgaBoxGridObjectHandle box;
    {
        // The inner scope destroys both cells while the handles live on.
        wgaPointGridCell points;
        wgaBoxGridCell boxes;
        points.add(v(1, 2, 3), 1, &point);
        boxes.add(boxMatrix(0, 0, 0, 1, 1, 1), 1, &box);
    }
    EXPECT_EQ(nullptr, point.m_cell);
    EXPECT_EQ(nullptr, point.m_point);
    EXPECT_EQ(nullptr, box.m_cell);
}
} // namespace
