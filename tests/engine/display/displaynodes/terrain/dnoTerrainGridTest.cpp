// dnoTerrainGridTest.cpp
// The arithmetic of terrain rings: ring counts, the patch grid and its
// five-point order, the border, the camera-follow steps and ring colours.
#include "engine/display/displaynodes/terrain/dnoTerrainRing.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
using namespace Tarvel::dnoTerrainGrid;

TEST(dnoTerrainGridTest, RingCountsFollowSizeTessellationAndRingSize)
{
    struct Case
    {
        uint32_t sizeX, sizeY, tessellation, ringX, ringY, expected;
    };
    const Case cases[] = {
        {2049, 2049, 16, 64, 64, 3}, // the defaults: (4096 / 1024) = 4
        {2049, 2049, 16, 32, 64, 4}, // the wider quotient decides
        {33, 33, 16, 64, 64, 1},     // quotient below 2
        {4097, 1025, 16, 64, 64, 4}, {32769, 32769, 16, 1, 1, 13},
        {2049, 2049, 0, 64, 64, 1}, // a zero divisor never divides
        {2049, 2049, 16, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, computeMaxRingCount(c.sizeX, c.sizeY, c.tessellation, c.ringX, c.ringY))
            << c.sizeX << " " << c.tessellation << " " << c.ringX;
    EXPECT_EQ(32u, lastRingPatchCount(2049, 16, 3));
    EXPECT_EQ(2u, lastRingPatchCount(33, 16, 1));
    EXPECT_EQ(3u, lastRingPatchCount(34, 16, 1)); // rounded up
    EXPECT_EQ(1u, lastRingPatchCount(17, 16, 1));
    EXPECT_EQ(0u, lastRingPatchCount(2049, 0, 3));
}

TEST(dnoTerrainGridTest, GridHasCentresAndBorderWithoutCornersAndFivePointPatches)
{
    const uint32_t nx = 3, ny = 2;
    ASSERT_EQ(16u, gridVertexCount(nx, ny));
    std::vector<float> positions(2 * gridVertexCount(nx, ny));
    fillGridVertices(nx, ny, positions.data());
    // First vertex: padded column 1, row 0; patch centres around the ring
    // centre in patch units.
    EXPECT_FLOAT_EQ(-1.0f, positions[0]);
    EXPECT_FLOAT_EQ(-1.5f, positions[1]);
    // Padded column 0, row 1: just after the first row's nx vertices.
    EXPECT_EQ(3u, gridVertexIndex(nx, ny, 0, 1));
    EXPECT_FLOAT_EQ(-2.0f, positions[2 * 3]);
    EXPECT_FLOAT_EQ(-0.5f, positions[2 * 3 + 1]);
    // Last vertex: padded column nx, row ny + 1.
    EXPECT_FLOAT_EQ(1.0f, positions[2 * 15]);
    EXPECT_FLOAT_EQ(1.5f, positions[2 * 15 + 1]);

    std::vector<uint32_t> indices(gridIndexCount(nx, ny));
    fillGridIndices(nx, ny, indices.data());
    // Patch (0, 0): left, previous row, itself, right, next row.
    const uint32_t first[5] = {gridVertexIndex(nx, ny, 0, 1), gridVertexIndex(nx, ny, 1, 0),
                               gridVertexIndex(nx, ny, 1, 1), gridVertexIndex(nx, ny, 2, 1),
                               gridVertexIndex(nx, ny, 1, 2)};
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(first[k], indices[k]);
    for (uint32_t p = 0; p < nx * ny; ++p)
    {
        const float* centre = &positions[2 * indices[5 * p + 2]];
        EXPECT_FLOAT_EQ(centre[0] - 1.0f, positions[2 * indices[5 * p + 0]]);
        EXPECT_FLOAT_EQ(centre[1] - 1.0f, positions[2 * indices[5 * p + 1] + 1]);
        EXPECT_FLOAT_EQ(centre[0] + 1.0f, positions[2 * indices[5 * p + 3]]);
        EXPECT_FLOAT_EQ(centre[1] + 1.0f, positions[2 * indices[5 * p + 4] + 1]);
    }
}

TEST(dnoTerrainGridTest, CacheOrderKeepsEveryPatch)
{
    const uint32_t n = 16;
    std::vector<uint32_t> indices(gridIndexCount(n, n));
    fillGridIndices(n, n, indices.data());
    std::vector<uint32_t> rowOrder = indices;
    ASSERT_TRUE(optimiseGridIndices(indices.data(), uint32_t(indices.size())));
    auto patches = [](const std::vector<uint32_t>& list)
    {
        std::multiset<std::vector<uint32_t>> set;
        for (size_t p = 0; p < list.size(); p += 5)
            set.insert(std::vector<uint32_t>(list.begin() + p, list.begin() + p + 5));
        return set;
    };
    EXPECT_EQ(patches(rowOrder), patches(indices));
    // An empty list makes the optimiser fail: the list stays as it is.
    uint32_t none = 7;
    EXPECT_FALSE(optimiseGridIndices(&none, 0));
    EXPECT_EQ(7u, none);
}

TEST(dnoTerrainGridTest, BorderRunsAroundTheOutline)
{
    const uint32_t n = 64;
    ASSERT_EQ(256u, borderVertexCount(n, n));
    std::vector<float> positions(2 * 256), directions(2 * 256);
    fillBorder(n, n, positions.data(), directions.data());
    // Left edge upwards, right edge downwards, bottom rightwards, top
    // leftwards, 64 each.
    EXPECT_FLOAT_EQ(-32.0f, positions[0]);
    EXPECT_FLOAT_EQ(-31.5f, positions[1]);
    EXPECT_FLOAT_EQ(-1.0f, directions[0]);
    EXPECT_FLOAT_EQ(31.5f, positions[2 * 63 + 1]);
    EXPECT_FLOAT_EQ(32.0f, positions[2 * 64]);
    EXPECT_FLOAT_EQ(31.5f, positions[2 * 64 + 1]);
    EXPECT_FLOAT_EQ(1.0f, directions[2 * 64]);
    EXPECT_FLOAT_EQ(-31.5f, positions[2 * 127 + 1]);
    EXPECT_FLOAT_EQ(-31.5f, positions[2 * 128]);
    EXPECT_FLOAT_EQ(-32.0f, positions[2 * 128 + 1]);
    EXPECT_FLOAT_EQ(1.0f, directions[2 * 128 + 1]);
    EXPECT_FLOAT_EQ(31.5f, positions[2 * 192]);
    EXPECT_FLOAT_EQ(32.0f, positions[2 * 192 + 1]);
    EXPECT_FLOAT_EQ(-1.0f, directions[2 * 192 + 1]);
    EXPECT_FLOAT_EQ(-31.5f, positions[2 * 255]);
}

TEST(dnoTerrainGridTest, RingsFollowTheCameraInStepsOfTwoPatchesTruncatedTowardZero)
{
    const float patch = 800.0f;
    struct Case
    {
        float camera, offset, translation, expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f},              // at the centre
        {1.9f * patch, 0.0f, 0.0f, 0.0f},      // not two patches away
        {2.1f * patch, 0.0f, 0.0f, 1600.0f},   // two patches
        {-2.1f * patch, 0.0f, 0.0f, -1600.0f}, // toward zero, not down
        {-1.9f * patch, 0.0f, 0.0f, 0.0f},
        {4.5f * patch, 0.0f, 0.0f, 3200.0f},
        {1000.0f + 2.1f * patch, 0.0f, 1000.0f, 1600.0f}, // the terrain's translation
        {3200.0f + 0.5f * patch, 3200.0f, 0.0f, 3200.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.expected, followCamera(c.offset, c.camera, c.translation, patch)) << c.camera;
    EXPECT_FLOAT_EQ(5.0f, followCamera(5.0f, 1e6f, 0.0f, 0.0f));
}

TEST(dnoTerrainGridTest, RingColoursRepeatEverySixLevels)
{
    const float expected[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    for (uint32_t level = 0; level < 12; ++level)
    {
        float color[4];
        ringColor(level, color);
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(expected[level % 6][k], color[k]);
        EXPECT_EQ(1.0f, color[3]);
    }
}

} // namespace
