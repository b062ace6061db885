// The geometric kernels on the cases that can be worked out by hand; values
// compare within a few units in the last place.
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace PSSG;
using namespace PSSG::Extra;

// An absolute bound, not a relative one: near 5, the largest coordinate checked here, it allows
// about twenty float steps.
constexpr float c_tolerance = 1e-5f;

// Uses EXPECT rather than ASSERT, so one call reports every component that differs; passing withW
// as false leaves w out of the comparison.
void expectNear(const PVector4& expected, const PVector4& actual, bool withW = true)
{
    EXPECT_NEAR(expected.x, actual.x, c_tolerance);
    EXPECT_NEAR(expected.y, actual.y, c_tolerance);
    EXPECT_NEAR(expected.z, actual.z, c_tolerance);
    if (withW)
    {
        EXPECT_NEAR(expected.w, actual.w, c_tolerance);
    }
}

// half is half the edge length, so cube(2, 0.5f) spans x from 1.5 to 2.5. The last vector is the
// identity quaternion, with its real part in w.
POrientedBox cube(float x, float half) { return POrientedBox{{x, 0, 0, 1}, {half, half, half, 0}, {0, 0, 0, 1}}; }

TEST(PSSGExtraBoundingVolumesTest, OrientedBoxesFromTransformsOverlapAndContainment)
{
    POrientedBox box;
    // The first three groups are the images of the local axes and the fourth is the translation.
    // Each axis has length 2, so half extents of 1 become 2.
    PMatrix4 matrix{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {5, 0, 0, 1}}};
    transformBoundingBox(&box, PVector4{-1, -1, -1, 0}, PVector4{1, 1, 1, 0}, matrix);
    expectNear(PVector4{5, 0, 0, 1}, box.m_centre);
    expectNear(PVector4{2, 2, 2, 0}, box.m_halfExtents);
    expectNear(PVector4{0, 0, 0, 1}, box.m_rotation);

    // A quarter turn about z keeps the scale per local axis.
    PMatrix4 turned{{{0, 3, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // The local centre (1, 1, 1) goes to (-1, 3, 1): local x lands on world y scaled by 3, local y
    // on negative world x. The half extents stay in local order, hence (3, 1, 1) and not (1, 3,
    // 1).
    transformBoundingBox(&box, PVector4{0, 0, 0, 0}, PVector4{2, 2, 2, 0}, turned);
    expectNear(PVector4{-1, 3, 1, 1}, box.m_centre);
    expectNear(PVector4{3, 1, 1, 0}, box.m_halfExtents);
    const float s = std::sqrt(0.5f);
    expectNear(PVector4{0, 0, s, s}, box.m_rotation);

    EXPECT_TRUE(orientedBoxesOverlap(cube(0, 0.5f), cube(0, 0.5f)));
    EXPECT_FALSE(orientedBoxesOverlap(cube(0, 0.5f), cube(2, 0.5f)));
    // The faces are 0.0001 apart and still count as touching, while a gap of 0.001 does not, so
    // the overlap test's slack lies between the two.
    EXPECT_TRUE(orientedBoxesOverlap(cube(0, 0.5f), cube(1.0001f, 0.5f)));
    EXPECT_FALSE(orientedBoxesOverlap(cube(0, 0.5f), cube(1.001f, 0.5f)));
    POrientedBox diamond = cube(1.6f, 0.5f);
    // The quaternion holds the half angle, so pi/8 gives a 45 degree turn. The diamond then
    // reaches 0.7071 along x, and its left edge at 0.893 stays clear of the cube's face at 0.5.
    diamond.m_rotation = PVector4{0, 0, std::sin(0.3926991f), std::cos(0.3926991f)};
    EXPECT_FALSE(orientedBoxesOverlap(cube(0, 0.5f), diamond));

    // The first box is the one that has to fit: 0.2 + 0.25 = 0.45 stays within 0.5, whereas 0.3 +
    // 0.25 = 0.55 sticks out.
    EXPECT_TRUE(isBoxInsideBox(cube(0.2f, 0.25f), cube(0, 0.5f)));
    EXPECT_FALSE(isBoxInsideBox(cube(0.3f, 0.25f), cube(0, 0.5f)));
    EXPECT_FALSE(isBoxInsideBox(cube(0, 0.5f), cube(0.2f, 0.25f)));
}

TEST(PSSGExtraBoundingVolumesTest, RaysAgainstBoxesAndTriangles)
{
    const PVector4 min{-1, -1, -1, 0}, max{1, 1, 1, 0};
    float tNear = 0, tFar = 0;
    ASSERT_TRUE(intersectRayBox(PVector4{0, 0, -5, 1}, PVector4{0, 0, 1, 0}, min, max, &tNear, &tFar));
    EXPECT_FLOAT_EQ(4.0f, tNear);
    EXPECT_FLOAT_EQ(6.0f, tFar);
    // A box behind the origin is still a hit, with both parameters negative and tNear remaining
    // the smaller: -5 - t equals 1 at t = -6 and -1 at t = -4.
    ASSERT_TRUE(intersectRayBox(PVector4{0, 0, -5, 1}, PVector4{0, 0, -1, 0}, min, max, &tNear, &tFar));
    EXPECT_FLOAT_EQ(-6.0f, tNear);
    EXPECT_FLOAT_EQ(-4.0f, tFar);
    // The direction has no x component, so the ray stays at x = 3, outside the x slab, whatever
    // its parameter.
    EXPECT_FALSE(intersectRayBox(PVector4{3, 0, -5, 1}, PVector4{0, 0, 1, 0}, min, max, &tNear, &tFar));

    // The picker's test has no far limit but refuses boxes behind the origin.
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    // ahead is deliberately not unit length: the near face is reached only at parameter 40, which
    // must still count.
    const float origin[3] = {0, 0, -5}, ahead[3] = {0, 0, 0.1f}, back[3] = {0, 0, -1}, aside[3] = {3, 0, -5};
    EXPECT_TRUE(rayHitsBox(lo, hi, origin, ahead));
    EXPECT_FALSE(rayHitsBox(lo, hi, origin, back));
    EXPECT_FALSE(rayHitsBox(lo, hi, aside, ahead));

    const PVector4 q0{0, 0, 0, 1}, q1{1, 0, 0, 1}, q2{0, 1, 0, 1};
    float t = 0;
    ASSERT_TRUE(intersectRayTriangle(PVector4{0.25f, 0.25f, 2, 1}, PVector4{0, 0, -1, 0}, q0, q1, q2, &t));
    EXPECT_FLOAT_EQ(2.0f, t);
    // The triangle test also accepts hits behind the origin and reports a negative t, so callers
    // that want forward hits must check the sign.
    ASSERT_TRUE(intersectRayTriangle(PVector4{0.25f, 0.25f, 2, 1}, PVector4{0, 0, 1, 0}, q0, q1, q2, &t));
    EXPECT_FLOAT_EQ(-2.0f, t);
    // This ray runs within the triangle's own plane and crosses its area, yet a parallel ray
    // counts as a miss.
    EXPECT_FALSE(intersectRayTriangle(PVector4{-1, 0.25f, 0, 1}, PVector4{1, 0, 0, 0}, q0, q1, q2, &t));
    EXPECT_FALSE(intersectRayTriangle(PVector4{1, 1, 2, 1}, PVector4{0, 0, -1, 0}, q0, q1, q2, &t));

    // Touching counts: the nearest box point (1, 0, 0) is exactly one radius away. In the next
    // case the nearest point is (1, 1, 0) at distance 1.414, although the sphere's extent meets
    // the box on each axis taken alone.
    EXPECT_TRUE(sphereIntersectsBox(PVector4{2, 0, 0, 1}, 1.0f, min, max));
    EXPECT_FALSE(sphereIntersectsBox(PVector4{2, 2, 0, 1}, 1.0f, min, max));
}

TEST(PSSGExtraBoundingVolumesTest, ViewVolumeOfTheIdentity)
{
    const PMatrix4 identity = PMatrix4::identity();
    PVector4 corners[8];
    getFrustumCorners(corners, identity);
    // The three corners checked fit an index whose bits 0, 1 and 2 choose the high side of x, y
    // and z: corner 5 is binary 101, so x and z are high and y is low.
    expectNear(PVector4{-1, -1, -1, 1}, corners[0]);
    expectNear(PVector4{1, 1, 1, 1}, corners[7]);
    expectNear(PVector4{1, -1, 1, 1}, corners[5]);
    PVector4 planes[6];
    computeViewVolumePlanes(planes, identity);
    // The normals point inwards, and a point is inside where normal . p + w is not negative. For z
    // = 1.5 the first plane gives -1.5 + 1 = -0.5, so the point is out.
    const PVector4 expected[6] = {{0, 0, -1, 1}, {0, 0, 1, 1},  {0, -1, 0, 1},
                                  {0, 1, 0, 1},  {-1, 0, 0, 1}, {1, 0, 0, 1}};
    for (uint32_t k = 0; k < 6; ++k)
        expectNear(expected[k], planes[k]);

    EXPECT_TRUE(frustumTestPoint(planes, PVector4{0, 0, 0, 1}));
    EXPECT_FALSE(frustumTestPoint(planes, PVector4{0, 0, 1.5f, 1}));
    // A sphere is rejected once its centre lies more than a radius behind a plane: 1.9 gives -0.9
    // and passes, 2.1 gives -1.1 and fails.
    EXPECT_TRUE(frustumTestSphere(planes, PVector4{0, 0, 1.9f, 1}, 1.0f));
    EXPECT_FALSE(frustumTestSphere(planes, PVector4{0, 0, 2.1f, 1}, 1.0f));
    EXPECT_TRUE(frustumTestFrustum(planes, identity));
    // The shift of 5 is larger than the volume's width of 2, so the two volumes cannot meet.
    PMatrix4 moved = PMatrix4::translation(-5, 0, 0);
    EXPECT_FALSE(frustumTestFrustum(planes, moved));

    // Cones from outside: pointing in reaches the volume, pointing away not.
    EXPECT_TRUE(frustumTestCone(planes, PVector4{3, 0, 0, 1}, PVector4{-1, 0, 0, 0}, 5.0f, 0.9f));
    EXPECT_FALSE(frustumTestCone(planes, PVector4{3, 0, 0, 1}, PVector4{1, 0, 0, 0}, 5.0f, 0.9f));
    // The length limits the cone's reach: starting at x = 3, 1.5 units end at x = 1.5, short of
    // the face at x = 1.
    EXPECT_FALSE(frustumTestCone(planes, PVector4{3, 0, 0, 1}, PVector4{-1, 0, 0, 0}, 1.5f, 0.9f));
    EXPECT_TRUE(frustumTestCone(planes, PVector4{0, 0, 0, 1}, PVector4{0, 1, 0, 0}, 0.5f, 0.5f));

    PVector4 centre;
    float radius = 0;
    getFrustumBoundingCircle(&centre, &radius, identity);
    expectNear(PVector4{0, 0, 0, 1}, centre);
    EXPECT_NEAR(std::sqrt(2.0f), radius, c_tolerance);
    getFrustumSliceSphere(&centre, &radius, PVector4{0, 0, -2, 1}, PVector4{0, 0, 2, 0}, identity);
    // The four corners at z = -1 each lie the square root of 2 from this centre, so the expected
    // sphere passes through them; the corners at z = 1 are well outside it.
    expectNear(PVector4{0, 0, -1, 1}, centre);
    EXPECT_NEAR(std::sqrt(2.0f), radius, c_tolerance);

    PVector4 plane;
    planeFromPoints(&plane, PVector4{0, 0, 2, 1}, PVector4{0, 1, 2, 1}, PVector4{1, 0, 2, 1});
    // Here w is normal . p, which is 2 for these points, so its sign is opposite to that of the
    // view volume planes. The points run clockwise seen from +z, and the normal faces that side.
    expectNear(PVector4{0, 0, 1, 2}, plane);
}
TEST(PSSGExtraBoundingVolumesTest, BoxesAgainstTheClipVolume)
{
    // Identity: clip x, y and z from -1 to 1.
    struct Case
    {
        PVector4 m_min;
        PVector4 m_max;
        bool m_seen;
        bool m_inside;
    };
    // No corner of the last box lies within the volume, so looking for a visible corner would
    // wrongly reject it.
    const Case cases[] = {
        {{-0.5f, -0.5f, 0.1f, 0}, {0.5f, 0.5f, 0.9f, 0}, true, true},
        {{0.5f, -0.5f, 0.1f, 0}, {1.5f, 0.5f, 0.9f, 0}, true, false},  // across x = 1
        {{1.1f, -0.5f, 0.1f, 0}, {1.5f, 0.5f, 0.9f, 0}, false, false}, // right of it
        {{-0.5f, -0.5f, -3, 0}, {0.5f, 0.5f, -1.5f, 0}, false, false}, // beyond the near plane
        {{-2, -2, -2, 0}, {2, 2, 2, 0}, true, false},                  // around the whole volume
    };
    for (const Case& c : cases)
    {
        // Starts as the opposite of the expected value, so a call that leaves the output unwritten
        // fails, even for boxes that are not seen.
        bool inside = !c.m_inside;
        EXPECT_EQ(c.m_seen, tvFrustum::testTransformedBox(c.m_min, c.m_max, PMatrix4::identity(), &inside));
        EXPECT_EQ(c.m_inside, inside);
    }
    // Placed by a matrix: the first box moved out of view.
    EXPECT_FALSE(tvFrustum::testTransformedBox(cases[0].m_min, cases[0].m_max, PMatrix4::translation(3, 0, 0)));
}

} // namespace
