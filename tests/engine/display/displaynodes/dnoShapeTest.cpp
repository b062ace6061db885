// dnoShapeTest.cpp
// Shapes: containment with the bounds included, and the overlap of a box
// and of a cylinder with an oriented box.
#include "engine/display/displaynodes/dnoShape.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
PSSG::Extra::POrientedBox cube(float x, float y, float z, float halfEdge)
{
    PSSG::Extra::POrientedBox box;
    PSSG::Extra::transformBoundingBox(&box, PSSG::PVector4{-halfEdge, -halfEdge, -halfEdge, 0},
                                      PSSG::PVector4{halfEdge, halfEdge, halfEdge, 0},
                                      PSSG::PMatrix4::translation(x, y, z));
    return box;
}

TEST(dnoShape, ABoxContainsItsFacesAndMeetsWhatReachesThem)
{
    dnoBoxShape box(nullptr, "box");
    EXPECT_FLOAT_EQ(100.0f, box.getBoundsMax().y) << "a new box";
    box.setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
    box.setGlobalMatrix(PSSG::PMatrix4::translation(10, 0, 0));
    EXPECT_TRUE(box.containsPoint(PSSG::PVector4{11, 1, -1, 0}));
    EXPECT_FALSE(box.containsPoint(PSSG::PVector4{11.01f, 0, 0, 0}));
    EXPECT_TRUE(box.intersectsVolume(cube(11.9f, 0, 0, 1)));
    EXPECT_FALSE(box.intersectsVolume(cube(12.1f, 0, 0, 1)));
}

TEST(dnoShape, ACylinderIsRoundBetweenTheHeightsOfItsBox)
{
    dnoCylinderShape cylinder(nullptr, "cylinder");
    cylinder.setBounds(PSSG::PVector4{-100, -100, -5, 0}, PSSG::PVector4{100, 100, 5, 0});
    cylinder.setGlobalMatrix(PSSG::PMatrix4::identity());
    EXPECT_TRUE(cylinder.containsPoint(PSSG::PVector4{100, 0, 5, 0})) << "the mantle and the top";
    EXPECT_FALSE(cylinder.containsPoint(PSSG::PVector4{0, 0, 5.1f, 0}));
    EXPECT_FALSE(cylinder.containsPoint(PSSG::PVector4{71, 71, 0, 0})) << "inside the box, outside the circle";
    // Beyond the inscribed box but with a corner inside the cylinder.
    EXPECT_TRUE(cylinder.intersectsVolume(cube(99.5f, 0, 0, 0.5f)));
    EXPECT_FALSE(cylinder.intersectsVolume(cube(99.5f, 99.5f, 0, 0.5f)));
}
} // namespace
