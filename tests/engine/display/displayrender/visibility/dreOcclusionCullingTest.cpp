// dreOcclusionCullingTest.cpp
// The occlusion buffer and the box test on small synthetic depth arrays:
// a wall in front of or behind a box, holes in the reprojected depth, a box
// across the near plane, and the reprojection between cameras.
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "scenegraph/render/PSSGTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Tarvel;

namespace
{
constexpr uint32_t c_width = 16;
constexpr uint32_t c_height = 9;
constexpr float c_near = 1.0f;
constexpr float c_far = 1000.0f;

// Reversed depth of a view distance: 1 at the near plane, 0 at the far.
float reversedDepth(float distance) { return (c_far * c_near / distance - c_near) / (c_far - c_near); }

PSSG::PVector4 v(float x, float y, float z) { return PSSG::PVector4{x, y, z, 0.0f}; }

// Looking down -z from position.
PSSG::PCamera makeCamera(const PSSG::PVector4& position)
{
    PSSG::PCamera camera;
    camera.getProjection().m_nearPlane = c_near;
    camera.getProjection().m_farPlane = c_far;
    camera.getProjection().m_parameters[PSSG::PCameraProjection::c_fov] = 60.0f;
    camera.getProjection().m_parameters[PSSG::PCameraProjection::c_aspect] = 16.0f / 9.0f;
    camera.updateProjection();
    camera.setWorldMatrix(PSSG::PMatrix4::translation(position.x, position.y, position.z));
    camera.updateMatrices();
    return camera;
}

struct Buffer
{
    explicit Buffer(float value) : depths(c_width * c_height, value) {}
    float& at(uint32_t x, uint32_t y) { return depths[y * c_width + x]; }
    dreOcclusionBuffer view() const { return dreOcclusionBuffer{c_width, c_height, depths.data()}; }
    std::vector<float> depths;
};

TEST(dreOcclusionCulling, AWallHidesTheBoxBehindItUnlessOnePixelOfTheBoxIsUncovered)
{
    const PSSG::PCamera camera = makeCamera(v(0, 0, 0));
    const PSSG::PMatrix4& clip = camera.getViewProjectionMatrix();
    const PSSG::PVector4 lo = v(-2, -2, -60), hi = v(2, 2, -50);
    Buffer wall(reversedDepth(10.0f));
    const dreOcclusionBuffer buffer = wall.view();
    EXPECT_TRUE(dreOcclusionCulling::isBoxOccluded(clip, lo, hi, &buffer));
    EXPECT_FALSE(dreOcclusionCulling::isBoxOccluded(clip, lo, hi, nullptr)) << "no buffer: visible";

    // The pixel under the box's near top-left corner left empty.
    const PSSG::PMatrix4& device = camera.getDeviceViewProjectionMatrix();
    const PSSG::PVector4* r = device.m_rows;
    const float w = -2 * r[0].w + 2 * r[1].w - 50 * r[2].w + r[3].w;
    const float x = (-2 * r[0].x + 2 * r[1].x - 50 * r[2].x + r[3].x) / w;
    const float y = (-2 * r[0].y + 2 * r[1].y - 50 * r[2].y + r[3].y) / w;
    const uint32_t column = uint32_t((x + 1) * 0.5f * c_width);
    const uint32_t row = uint32_t((1 - y) * 0.5f * c_height);
    wall.at(column, row) = 0.0f;
    EXPECT_FALSE(dreOcclusionCulling::isBoxOccluded(clip, lo, hi, &buffer));
    wall.at(column, row) = reversedDepth(10.0f);

    // The same box in front of the wall, and the wall through its middle.
    EXPECT_FALSE(dreOcclusionCulling::isBoxOccluded(clip, v(-2, -2, -9), v(2, 2, -5), &buffer));
    Buffer atFront(reversedDepth(55.0f));
    const dreOcclusionBuffer front = atFront.view();
    EXPECT_FALSE(dreOcclusionCulling::isBoxOccluded(clip, lo, hi, &front));
}

TEST(dreOcclusionCulling, ABoxAcrossTheNearPlaneIsTestedByItsClippedPartsOnly)
{
    const PSSG::PCamera camera = makeCamera(v(0, 0, 0));
    const PSSG::PMatrix4& clip = camera.getViewProjectionMatrix();
    // A wall just beyond the near plane: the box's far face lies behind it,
    // its side faces start at the near plane, in front of it.
    Buffer wall(reversedDepth(1.05f));
    const dreOcclusionBuffer buffer = wall.view();
    EXPECT_TRUE(dreOcclusionCulling::isBoxOccluded(clip, v(-0.3f, -0.3f, -6), v(0.3f, 0.3f, -2), &buffer));
    EXPECT_FALSE(dreOcclusionCulling::isBoxOccluded(clip, v(0.2f, -0.3f, -6), v(0.8f, 0.3f, -0.5f), &buffer));
    // Only the face towards the camera counts, and its part before the near
    // plane lies off the screen: on the screen it starts about 1.46 away.
    // Unclipped, its corners behind the near plane would answer visible.
    const PSSG::PVector4 lo = v(1.5f, -0.3f, -6), hi = v(2, 0.3f, -0.5f);
    Buffer nearer(1.0f), further(reversedDepth(2.0f));
    const dreOcclusionBuffer nearerView = nearer.view(), furtherView = further.view();
    EXPECT_TRUE(dreOcclusionCulling::isBoxOccluded(clip, lo, hi, &nearerView));
    EXPECT_FALSE(dreOcclusionCulling::isBoxOccluded(clip, lo, hi, &furtherView));
    // Wholly between the camera and the near plane: never occluded, even
    // behind the nearest possible occluder.
    Buffer nearest(1.0f);
    const dreOcclusionBuffer full = nearest.view();
    EXPECT_FALSE(dreOcclusionCulling::isBoxOccluded(clip, v(-0.3f, -0.3f, -0.9f), v(0.3f, 0.3f, -0.1f), &full));
}

TEST(dreOcclusionCulling, HolesUpToTwoTexelsAcrossTakeTheFarthestValidNeighbour)
{
    struct Case
    {
        const char* name;
        uint32_t x, y, size;
        bool filled;
    };
    const Case cases[] = {
        {"one texel", 5, 4, 1, true},
        {"2 x 2", 5, 3, 2, true},
        {"2 x 2 on the top border (rows clamped)", 5, 0, 2, true},
        // The corner texel's clamped neighbourhood is the hole itself.
        {"2 x 2 in the corner", 0, 0, 2, false},
        {"3 x 3", 5, 3, 3, false},
    };
    const float threshold = 0.01f;
    for (const Case& c : cases)
    {
        // A nearer texel beside the hole: the fill takes the farthest.
        Buffer occlusion(0.6f);
        occlusion.at(c.x + c.size, c.y) = 0.9f;
        for (uint32_t y = c.y; y < c.y + c.size; ++y)
            for (uint32_t x = c.x; x < c.x + c.size; ++x)
                occlusion.at(x, y) = 0.0f;
        std::vector<float> work(c_width * c_height);
        dreOcclusionCulling::fillHoles(occlusion.depths.data(), work.data(), c_width, c_height, threshold);
        for (uint32_t y = c.y; y < c.y + c.size; ++y)
            for (uint32_t x = c.x; x < c.x + c.size; ++x)
                EXPECT_EQ(c.filled ? 0.6f : 0.0f, occlusion.at(x, y)) << c.name << " at " << x << ", " << y;
        EXPECT_EQ(0.9f, occlusion.at(c.x + c.size, c.y)) << c.name << ": a solid texel keeps its value";
    }

    // Texels at or below the threshold count as empty neighbours.
    Buffer faint(0.005f);
    faint.at(4, 4) = 0.0f;
    std::vector<float> work(c_width * c_height);
    dreOcclusionCulling::fillHoles(faint.depths.data(), work.data(), c_width, c_height, threshold);
    EXPECT_EQ(0.0f, faint.at(4, 4));
}

TEST(dreOcclusionCulling, EqualCamerasReproduceTheDepthBiasedTowardFar)
{
    const PSSG::PCamera camera = makeCamera(v(3, -1, 7));
    Buffer source(0.0f);
    for (uint32_t y = 0; y < c_height; ++y)
        for (uint32_t x = 0; x < c_width; ++x)
            source.at(x, y) = reversedDepth(5.0f + 7.0f * float(x) + 3.0f * float(y));
    const dreOcclusionBuffer view = source.view();
    std::vector<float> occlusion(c_width * c_height, 7.0f), work(c_width * c_height);
    dreOcclusionCulling::reproject(&view, camera, camera, occlusion.data(), work.data(), c_width, c_height);
    for (uint32_t i = 0; i < c_width * c_height; ++i)
    {
        EXPECT_NEAR(source.depths[i], occlusion[i], 1e-5f) << "texel " << i;
        EXPECT_LE(occlusion[i], source.depths[i] + 1e-6f) << "texel " << i;
    }

    // Without a read-back everything is cleared: nothing is occluded.
    dreOcclusionCulling::reproject(nullptr, camera, camera, occlusion.data(), work.data(), c_width, c_height);
    for (float value : occlusion)
        EXPECT_EQ(0.0f, value);
    const dreOcclusionBuffer empty{c_width, c_height, occlusion.data()};
    const dreOcclusionBuffer noTexture = dreOcclusionCulling::viewTexture(nullptr);
    EXPECT_EQ(nullptr, noTexture.m_depths);
    EXPECT_FALSE(
        dreOcclusionCulling::isBoxOccluded(camera.getViewProjectionMatrix(), v(2, -2, -60), v(4, 0, -50), &noTexture));
    EXPECT_FALSE(
        dreOcclusionCulling::isBoxOccluded(camera.getViewProjectionMatrix(), v(2, -2, -60), v(4, 0, -50), &empty));
}

TEST(dreOcclusionCulling, AWallSeenFromFurtherBackShrinksAndTakesTheNewDistance)
{
    const PSSG::PCamera previous = makeCamera(v(0, 0, 0));
    const PSSG::PCamera current = makeCamera(v(0, 0, 10));
    Buffer source(reversedDepth(10.0f)); // the plane z = -10
    const dreOcclusionBuffer view = source.view();
    std::vector<float> occlusion(c_width * c_height), work(c_width * c_height);
    dreOcclusionCulling::reproject(&view, previous, current, occlusion.data(), work.data(), c_width, c_height);
    EXPECT_NEAR(reversedDepth(20.0f), occlusion[4 * c_width + 8], 1e-5f);
    EXPECT_EQ(0.0f, occlusion[0]) << "the wall no longer reaches the screen's corner";
    EXPECT_EQ(0.0f, occlusion[4 * c_width + 0]);
}

TEST(dreOcclusionCulling, TheNearBoxMeetsBoxesAroundTheCameraOnly)
{
    const PSSG::PCamera camera = makeCamera(v(0, 0, 100));
    const dreCameraNearBox nearBox = dreOcclusionCulling::makeCameraNearBox(camera);
    const PSSG::PMatrix4 identity = PSSG::PMatrix4::identity();
    EXPECT_TRUE(dreOcclusionCulling::intersectsCameraNearBox(nearBox, v(-1, -1, 99.5f), v(1, 1, 102), identity));
    EXPECT_TRUE(dreOcclusionCulling::intersectsCameraNearBox(nearBox, v(-5, -5, 50), v(5, 5, 99.2f), identity))
        << "reaches into the slab from the front";
    EXPECT_FALSE(dreOcclusionCulling::intersectsCameraNearBox(nearBox, v(-5, -5, 50), v(5, 5, 98.9f), identity))
        << "beyond the near plane";
    EXPECT_FALSE(dreOcclusionCulling::intersectsCameraNearBox(nearBox, v(3, -1, 99), v(4, 1, 101), identity))
        << "beside the slab";
    // The same box moved into place by its matrix.
    EXPECT_TRUE(dreOcclusionCulling::intersectsCameraNearBox(nearBox, v(-1, -1, -0.5f), v(1, 1, 2),
                                                             PSSG::PMatrix4::translation(0, 0, 100)));
}

} // namespace

namespace
{
TEST(dreOcclusionCulling, ATextureOfOneFloatPerTexelIsReadAsTheBuffer)
{
    PSSG::PTexture texture(nullptr, "reprojectedDownscaledZBuffer");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              texture.setSizeAndFormat(c_width, c_height, PSSG::PTexture::PE_TEXEL_FORMAT_R32_FLOAT, 1, false));
    float* texels = dreOcclusionCulling::writableTexels(&texture);
    ASSERT_NE(nullptr, texels);
    texels[2 * c_width + 3] = 0.25f;
    const dreOcclusionBuffer view = dreOcclusionCulling::viewTexture(&texture);
    EXPECT_EQ(c_width, view.m_width);
    EXPECT_EQ(c_height, view.m_height);
    EXPECT_EQ(0.25f, view.at(3, 2));

    PSSG::PTexture colour(nullptr, "colour");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              colour.setSizeAndFormat(c_width, c_height, PSSG::PTexture::PE_TEXEL_FORMAT_R16G16_UNORM, 1, false));
    EXPECT_EQ(nullptr, dreOcclusionCulling::viewTexture(&colour).m_depths) << "not a float texture";

    // The reprojection between textures: the copy's depth lands in the
    // occlusion buffer; without a copy the buffer is cleared.
    PSSG::PTexture copy(nullptr, "downscaledDepth0"), work(nullptr, "dilatedDownscaledDepth");
    for (PSSG::PTexture* t : {&copy, &work})
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  t->setSizeAndFormat(c_width, c_height, PSSG::PTexture::PE_TEXEL_FORMAT_LIN_R32_FLOAT, 1, false));
    float* depths = dreOcclusionCulling::writableTexels(&copy);
    std::fill(depths, depths + c_width * c_height, reversedDepth(10.0f));
    const PSSG::PCamera camera = makeCamera(v(0, 0, 0));
    EXPECT_TRUE(dreOcclusionCulling::reproject(&copy, camera, camera, &texture, &work));
    EXPECT_NEAR(reversedDepth(10.0f), view.at(3, 2), 1e-5f);
    EXPECT_TRUE(dreOcclusionCulling::reproject(nullptr, camera, camera, &texture, &work));
    EXPECT_EQ(0.0f, view.at(3, 2));
    EXPECT_FALSE(dreOcclusionCulling::reproject(&copy, camera, camera, &texture, &colour)) << "no float work texture";
}
} // namespace
