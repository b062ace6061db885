// Mask textures: the colour threshold, the inversion, the corner fill on
// small rings (a texel already marked counts as reached), the breadth-first
// fill itself, and the distance field against a brute-force search. Every
// operation refuses other formats and textures whose data was released,
// leaving them as they were.
#include "scenegraph/extra/PSSGExtraTextureMask.h"

#include "tests/scenegraph/PSSGTextureTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace TextureTest;

class PSSGExtraTextureMaskTest : public TextureFixture
{
protected:
    // A one-level texture of that shape holding bytes.
    PTexture* texture(const char* name, uint32_t width, uint32_t height, PTexture::PTexelFormatType format,
                      const std::vector<uint8_t>& bytes = {})
    {
        PTexture* made = make<PTexture>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, made->setSizeAndFormat(width, height, format, 1, false));
        if (!bytes.empty())
        {
            EXPECT_EQ(made->getLevelSize(0), bytes.size());
            std::memcpy(made->getLevelData(0), bytes.data(), bytes.size());
        }
        return made;
    }
    PTexture* mask(const char* name, uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes)
    {
        return texture(name, width, height, PTexture::PE_TEXEL_FORMAT_R8_UNORM, bytes);
    }
    static std::vector<uint8_t> level0(PTexture* source)
    {
        const uint8_t* data = source->getLevelData(0);
        return data != nullptr ? std::vector<uint8_t>(data, data + source->getLevelSize(0)) : std::vector<uint8_t>();
    }
};

constexpr uint8_t X = 255;

TEST_F(PSSGExtraTextureMaskTest, ThresholdTakesTheIntegerMeanOfTheColour)
{
    // Means 128, 127, 255 and 0; alpha never counts.
    PTexture* colours = texture("colours", 2, 2, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM,
                                {127, 128, 129, 0, 127, 127, 128, 255, 255, 255, 255, 0, 0, 0, 0, 255});
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::convertTextureToMask(colours));
    EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_R8_UNORM, colours->getTexelFormat());
    EXPECT_EQ(2u, colours->getWidth());
    EXPECT_EQ(2u, colours->getHeight());
    EXPECT_EQ(1u, colours->getMipCount());
    EXPECT_EQ((std::vector<uint8_t>{X, 0, X, 0}), level0(colours));

    // Only RGBA is thresholded; a mask is refused as it stands.
    PTexture* already = mask("already", 2, 1, {1, 2});
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::convertTextureToMask(already));
    EXPECT_EQ((std::vector<uint8_t>{1, 2}), level0(already));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, Extra::convertTextureToMask(nullptr));
}

TEST_F(PSSGExtraTextureMaskTest, InversionComplementsMasksOnly)
{
    PTexture* unorm = mask("unorm", 3, 1, {0, 1, X});
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::invertMaskTexture(unorm));
    EXPECT_EQ((std::vector<uint8_t>{X, 254, 0}), level0(unorm));
    PTexture* uint = texture("uint", 2, 1, PTexture::PE_TEXEL_FORMAT_R8_UINT, {7, 200});
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::invertMaskTexture(uint));
    EXPECT_EQ((std::vector<uint8_t>{248, 55}), level0(uint));

    PTexture* wide = texture("wide", 1, 1, PTexture::PE_TEXEL_FORMAT_R16_UINT, {1, 2});
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::invertMaskTexture(wide));
    EXPECT_EQ((std::vector<uint8_t>{1, 2}), level0(wide));
}

TEST_F(PSSGExtraTextureMaskTest, CornerFillSeparatesTheOutside)
{
    // clang-format off
    const std::vector<uint8_t> closedBorder = {X, X, X,
                                               X, 0, X,
                                               X, X, X};
    const std::vector<uint8_t> ring = {0, 0, 0, 0, 0,
                                       0, X, X, X, 0,
                                       0, X, 0, X, 0,
                                       0, X, X, X, 0,
                                       0, 0, 0, 0, 0};
    const std::vector<uint8_t> ringFilled = {0, 0, 0, 0, 0,
                                             0, X, X, X, 0,
                                             0, X, X, X, 0,
                                             0, X, X, X, 0,
                                             0, 0, 0, 0, 0};
    std::vector<uint8_t> outside = ringFilled;
    for (uint8_t& value : outside)
        value = uint8_t(~value);
    // A centre already marked 1 counts as reached although the fill never
    // gets there.
    std::vector<uint8_t> markedCentre = ring;
    markedCentre[12] = 1;
    std::vector<uint8_t> markedFilled = ringFilled;
    markedFilled[12] = 0;
    // An open ring lets the fill in.
    std::vector<uint8_t> openRing = ring;
    openRing[7] = 0;
    const std::vector<uint8_t> openFilled = {0, 0, 0, 0, 0,
                                             0, X, 0, X, 0,
                                             0, X, 0, X, 0,
                                             0, X, X, X, 0,
                                             0, 0, 0, 0, 0};
    // clang-format on
    struct Case
    {
        const char* m_name;
        uint32_t m_side;
        std::vector<uint8_t> m_bytes;
        bool m_reachedValueSet;
        std::vector<uint8_t> m_expected;
    } cases[] = {
        {"closed border: the corner is a wall, nothing is reached", 3, closedBorder, false, std::vector<uint8_t>(9, X)},
        {"ring, holes filled", 5, ring, false, ringFilled},
        {"ring, outside region", 5, ring, true, outside},
        {"ring with a marked centre", 5, markedCentre, false, markedFilled},
        {"open ring", 5, openRing, false, openFilled},
    };
    for (const Case& c : cases)
    {
        PTexture* target = mask(c.m_name, c.m_side, c.m_side, c.m_bytes);
        ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::fillMaskFromCorner(target, c.m_reachedValueSet)) << c.m_name;
        EXPECT_EQ(c.m_expected, level0(target)) << c.m_name;
    }

    PTexture* colour = texture("colour", 1, 1, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, {0, 0, 0, 0});
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::fillMaskFromCorner(colour, false));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), level0(colour));
}

TEST_F(PSSGExtraTextureMaskTest, FloodFillMarksTheConnectedZeroRegion)
{
    // A 12 x 9 image split by a wall with a one-texel gap on its bottom row,
    // plus a pocket closed on four sides (diagonals do not connect): the
    // queue grows well past its first 8 entries.
    const uint32_t width = 12;
    const uint32_t height = 9;
    std::vector<uint8_t> bytes(width * height, 0);
    for (uint32_t y = 0; y + 1 < height; ++y)
        bytes[y * width + 6] = X;
    const uint32_t pocket = 2 * width + 9;
    for (uint32_t wall : {pocket - 1, pocket + 1, pocket - width, pocket + width})
        bytes[wall] = 7;
    std::vector<uint8_t> expected = bytes;
    for (uint8_t& value : expected)
        value = value == 0 ? 1 : value;
    expected[pocket] = 0;

    std::vector<uint8_t> filled = bytes;
    Extra::floodFill(filled.data(), width * height - 1, width, height);
    EXPECT_EQ(expected, filled);

    // A start on a wall, outside the image or in an empty image: nothing.
    std::vector<uint8_t> untouched = bytes;
    Extra::floodFill(untouched.data(), 6, width, height);
    Extra::floodFill(untouched.data(), width * height, width, height);
    Extra::floodFill(untouched.data(), 0, 0, height);
    EXPECT_EQ(bytes, untouched);
}

// The distance of every texel to its nearest 255 byte by trying them all;
// width + height (the field's "none") is never beaten without features.
std::vector<float> bruteForce(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height)
{
    std::vector<float> result(bytes.size(), std::numeric_limits<float>::infinity());
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t v = 0; v < height; ++v)
                for (uint32_t u = 0; u < width; ++u)
                    if (bytes[v * width + u] == X)
                    {
                        const float dx = float(int32_t(x) - int32_t(u));
                        const float dy = float(int32_t(y) - int32_t(v));
                        result[y * width + x] = std::fmin(result[y * width + x], std::sqrt(dx * dx + dy * dy));
                    }
    return result;
}

TEST_F(PSSGExtraTextureMaskTest, DistanceFieldIsExact)
{
    std::vector<float> line(4, -1.0f);
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::computeDistanceField(mask("line", 4, 1, {X, 0, 0, 0}), line.data()));
    EXPECT_EQ((std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}), line);

    // Scattered features (any byte but 255 is empty space) on odd sides.
    const uint32_t width = 11;
    const uint32_t height = 7;
    std::vector<uint8_t> bytes(width * height, 0);
    for (uint32_t i : {3u, 20u, 21u, 40u, 58u, 76u})
        bytes[i] = X;
    bytes[5] = 254;
    bytes[30] = 1;
    std::vector<float> field(width * height, -1.0f);
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::computeDistanceField(mask("scattered", width, height, bytes), field.data()));
    const std::vector<float> expected = bruteForce(bytes, width, height);
    for (size_t i = 0; i < field.size(); ++i)
        EXPECT_FLOAT_EQ(expected[i], field[i]) << "texel " << i;

    // No feature at all: nothing is nearer than width + height.
    std::vector<float> empty(6, -1.0f);
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              Extra::computeDistanceField(mask("empty", 3, 2, std::vector<uint8_t>(6, 0)), empty.data()));
    for (float distance : empty)
        EXPECT_GE(distance, 5.0f);

    // Rows of a 32-bit format are read at its pitch (first bytes of the
    // first texels).
    std::vector<float> wide(2, -1.0f);
    ASSERT_EQ(
        PE_RESULT_NO_ERROR,
        Extra::computeDistanceField(
            texture("wide", 2, 1, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, {0, X, 0, 0, 0, 0, 0, 0}), wide.data()));
    EXPECT_EQ((std::vector<float>{1.0f, 0.0f}), wide);

    // Formats of fewer than 8 bits per texel have rows shorter than the
    // width: refused rather than read past the level.
    std::vector<float> untouched(16, -1.0f);
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT,
              Extra::computeDistanceField(texture("bc1", 4, 4, PTexture::PE_TEXEL_FORMAT_BC1), untouched.data()));
    EXPECT_EQ(std::vector<float>(16, -1.0f), untouched);
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, Extra::computeDistanceField(mask("m", 1, 1, {0}), nullptr));
}

TEST_F(PSSGExtraTextureMaskTest, ReleasedDataIsRefusedAndLeftAlone)
{
    // The device took the texel data and the local copy went: nothing is
    // read or reshaped.
    struct Case
    {
        const char* m_name;
        PTexture::PTexelFormatType m_format;
    } cases[] = {{"rgba", PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM}, {"mask", PTexture::PE_TEXEL_FORMAT_R8_UNORM}};
    for (const Case& c : cases)
    {
        PTexture* released = texture(c.m_name, 4, 4, c.m_format);
        ASSERT_EQ(PE_RESULT_NO_ERROR, released->setLocalData(false));
        ASSERT_EQ(nullptr, released->getLevelData(0));
        std::vector<float> field(16, -1.0f);
        EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::convertTextureToMask(released)) << c.m_name;
        EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::invertMaskTexture(released)) << c.m_name;
        EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::fillMaskFromCorner(released, true)) << c.m_name;
        EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::computeDistanceField(released, field.data())) << c.m_name;
        EXPECT_EQ(c.m_format, released->getTexelFormat());
        EXPECT_EQ(4u, released->getWidth());
        EXPECT_FALSE(released->hasLocalData());
        EXPECT_EQ(std::vector<float>(16, -1.0f), field);
    }
}
} // namespace
