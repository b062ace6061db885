// PSSGExtraBoundingVolumesTest.cpp
// Oriented boxes from placed local boxes and their overlap test.
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PSSG;
using namespace PSSG::Extra;

namespace
{
POrientedBox unitCube(float x, float y, float z)
{
    POrientedBox box;
    transformBoundingBox(&box, PVector4{-0.5f, -0.5f, -0.5f, 0}, PVector4{0.5f, 0.5f, 0.5f, 0},
                         PMatrix4::translation(x, y, z));
    return box;
}

TEST(PSSGExtraBoundingVolumes, APlacedBoxKeepsItsScaleAndOrientation)
{
    PMatrix4 matrix = PMatrix4::translation(5, 0, 0);
    for (int i = 0; i < 3; ++i)
        (&matrix.m_rows[i].x)[i] = 2.0f;
    POrientedBox box;
    transformBoundingBox(&box, PVector4{-1, -1, -1, 0}, PVector4{1, 1, 1, 0}, matrix);
    EXPECT_FLOAT_EQ(5.0f, box.m_centre.x);
    EXPECT_FLOAT_EQ(0.0f, box.m_centre.y);
    EXPECT_FLOAT_EQ(2.0f, box.m_halfExtents.x);
    EXPECT_FLOAT_EQ(2.0f, box.m_halfExtents.z);
    EXPECT_FLOAT_EQ(1.0f, box.m_rotation.w);

    // A quarter turn about z: the box's x axis is the world's y axis.
    const PMatrix4 turned{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    transformBoundingBox(&box, PVector4{0, -1, -1, 0}, PVector4{4, 1, 1, 0}, turned);
    EXPECT_NEAR(0.0f, box.m_centre.x, 1e-6f);
    EXPECT_NEAR(2.0f, box.m_centre.y, 1e-6f);
    EXPECT_NEAR(std::sqrt(0.5f), box.m_rotation.z, 1e-6f);
    EXPECT_NEAR(std::sqrt(0.5f), box.m_rotation.w, 1e-6f);
}

TEST(PSSGExtraBoundingVolumes, BoxesOverlapUnlessAnAxisSeparatesThem)
{
    EXPECT_TRUE(orientedBoxesOverlap(unitCube(0, 0, 0), unitCube(0, 0, 0)));
    EXPECT_FALSE(orientedBoxesOverlap(unitCube(0, 0, 0), unitCube(2, 0, 0)));
    EXPECT_TRUE(orientedBoxesOverlap(unitCube(0, 0, 0), unitCube(1.0001f, 0, 0))) << "the parallel epsilon";
    EXPECT_TRUE(orientedBoxesOverlap(unitCube(0, 0, 0), unitCube(1, 0, 0))) << "touching";

    // A long thin box turned by 45 degrees reaches a cube its unturned
    // bounds would miss only along the diagonal.
    const float c = std::sqrt(0.5f);
    const PMatrix4 diagonal{{{c, c, 0, 0}, {-c, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    POrientedBox stick;
    transformBoundingBox(&stick, PVector4{-10, -0.1f, -0.1f, 0}, PVector4{10, 0.1f, 0.1f, 0}, diagonal);
    EXPECT_TRUE(orientedBoxesOverlap(stick, unitCube(5, 5, 0)));
    EXPECT_FALSE(orientedBoxesOverlap(stick, unitCube(5, -5, 0)));
}
} // namespace
