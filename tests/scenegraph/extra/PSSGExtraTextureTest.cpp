// Texture levels turned into BGRA: every accepted texel format, the block
// decoders' palettes (5-6-5 without bit replication, three-colour BC1,
// always four-colour BC3, both alpha modes), levels smaller than a block,
// refused formats and levels; the bilinear resize and the red/blue swap.
#include "scenegraph/extra/PSSGExtraTexture.h"

#include "tests/scenegraph/PSSGTextureTestSupport.h"

#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace TextureTest;

// Filler for every output buffer. A byte the converter leaves alone still reads 0xEE, so writes
// past a row's width or after a refusal show up.
constexpr uint8_t c_canary = 0xEE;
// The same byte four times, which is how an untouched texel looks once the buffer is read back as
// 32-bit values.
constexpr uint32_t c_canaryTexel = 0xEEEEEEEEu;

// Reference for the red/blue exchange, one texel at a time. The first mask keeps bytes 1 and 3
// (green and alpha) in place, the two shifts exchange bytes 0 and 2: 0x44332211 gives 0x44002200 |
// 0x33 | 0x110000 = 0x44112233.
uint32_t swapped(uint32_t texel) { return (texel & 0xFF00FF00u) | ((texel >> 16) & 0xFF) | ((texel & 0xFF) << 16); }

class PSSGExtraTextureTest : public TextureFixture
{
protected:
    // Textures are named t0, t1 and so on from m_count, so several can be made within one test.
    // With an empty level0 nothing is copied, and a test fills the levels it needs itself. The
    // checks are EXPECT and not ASSERT because gtest's ASSERT macros only work in functions
    // returning void.
    PTexture* texture(PTexture::PTexelFormatType format, uint32_t width, uint32_t height, uint32_t mips,
                      const std::vector<uint8_t>& level0 = {})
    {
        PTexture* made = make<PTexture>(("t" + std::to_string(m_count++)).c_str());
        EXPECT_EQ(PE_RESULT_NO_ERROR, made->setSizeAndFormat(width, height, format, mips, false));
        if (!level0.empty())
        {
            // Confirms that the hand-written bytes fill exactly one level of this format, such as
            // 8 bytes for a 4 x 4 BC1 level or 16 for BC3.
            EXPECT_EQ(made->getLevelSize(0), level0.size());
            std::memcpy(made->getLevelData(0), level0.data(), level0.size());
        }
        return made;
    }

    // The level converted into a buffer of pitch 4 x width + 8, pre-filled
    // with the canary; the texels read back as 32-bit values, row by row
    // with the two padding texels of each row.
    std::vector<uint32_t> convert(PTexture* source, uint32_t level, bool* ok = nullptr)
    {
        // Each level halves the size, but not below one texel: level 3 of an 8 x 8 texture is 1 x
        // 1.
        const uint32_t width = std::max(1u, source->getWidth() >> level);
        const uint32_t height = std::max(1u, source->getHeight() >> level);
        // The 8 extra bytes are two padding texels per row. They catch a converter that writes
        // past the width, and one that ignores the pitch and packs its rows. A 2 x 2 level gets a
        // pitch of 16 and a buffer of 32 bytes.
        const uint32_t pitch = 4 * width + 8;
        std::vector<uint8_t> buffer(size_t(pitch) * height, c_canary);
        // The outcome goes out through ok and is not asserted here, so that tests of refused input
        // can still look at the buffer.
        const bool converted = Extra::convertTextureToBGRABuffer(source, level, buffer.data(), pitch);
        if (ok != nullptr)
            *ok = converted;
        // Copying avoids reading a byte buffer through a uint32_t pointer. On a little-endian
        // machine the bytes B, G, R, A become 0xAARRGGBB, the form in which the expected values
        // are written.
        std::vector<uint32_t> texels(buffer.size() / 4);
        std::memcpy(texels.data(), buffer.data(), buffer.size());
        return texels;
    }

    // Number of textures made so far in this test, used for their names.
    uint32_t m_count = 0;
};

// Writes the words low byte first whatever the machine's byte order: 0x44332211 becomes 11 22 33
// 44.
std::vector<uint8_t> bytesOf(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(word >> shift));
    return bytes;
}

// A colour block: c0, c1 and the sixteen 2-bit indices.
std::vector<uint8_t> colourBlock(uint16_t c0, uint16_t c1, uint32_t indices)
{
    // c0 sits in the low half of the first word and so comes first in memory. The block for
    // (0xF800, 0x001F, 0xE4) is 00 F8 1F 00 E4 00 00 00.
    return bytesOf({uint32_t(c0) | uint32_t(c1) << 16, indices});
}

// An alpha block: a0, a1 and the sixteen 3-bit indices (texel j at bits 3j).
std::vector<uint8_t> alphaBlock(uint8_t a0, uint8_t a1, uint64_t indices)
{
    // Sixteen 3-bit indices take 48 bits, hence six bytes after the two end values. The parameter
    // has to be 64 bits wide because the last byte is taken from bit 40 upwards.
    std::vector<uint8_t> bytes{a0, a1};
    for (int i = 0; i < 6; ++i)
        bytes.push_back(uint8_t(indices >> (8 * i)));
    return bytes;
}

// Puts two 8-byte blocks into one 16-byte block: alpha before colour for BC3, red before green for
// BC5. The first vector is taken by value, so the caller's own stays as it is.
std::vector<uint8_t> join(std::vector<uint8_t> first, const std::vector<uint8_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One expected output texel, found by column and row.
struct Texel
{
    uint32_t m_x;
    uint32_t m_y;
    uint32_t m_value;
};

// One row of the format table. m_level holds all the bytes of level 0, while m_expected names only
// the texels that tell something about the decoding.
struct FormatCase
{
    const char* m_name;
    PTexture::PTexelFormatType m_format;
    uint32_t m_width;
    uint32_t m_height;
    std::vector<uint8_t> m_level;
    std::vector<Texel> m_expected;
};

// Index byte 0xE4 is 11 10 01 00 in binary, so texels 0 to 3 of the first row take palette entries
// 0 to 3. With c0 = 0xF800 above c1 = 0x001F the entries in between are thirds, rounded down: 2 x
// 248 / 3 = 165 (0xA5) and 248 / 3 = 82 (0x52). With c0 not above c1, BC1 gives the half, 248 / 2
// = 124 (0x7C), and index 3 is transparent black. BC3 ignores that order, so equal colours with
// index 3 still give the colour.
TEST_F(PSSGExtraTextureTest, EveryAcceptedFormatConvertsToBgra)
{
    using T = PTexture;
    // Texels of the 5-6-5 colour 0x1234: red 2 << 3, green 17 << 2, blue 20 << 3.
    constexpr uint32_t colour1234 = 0x001044A0u;
    // Alpha blocks with a0 > a1 blend in sevenths: for 200 and 100, index 2 is (6 x 200 + 100) / 7
    // = 185 (0xB9) and index 7 is (200 + 6 x 100) / 7 = 114 (0x72). Otherwise they blend in
    // fifths, with 6 as 0 and 7 as 255: for 0 and 255, index 2 is 255 / 5 = 51 (0x33). Bit 45 in
    // the BC5 case is 3 x 15, which sets index 1 for the last texel. In the last 10-10-10-2 texel
    // 0x3FC, 0x004 and 0x200 lose two bits and become FF, 01 and 80.
    const FormatCase cases[] = {
        {"R8 grey, alpha 255",
         T::PE_TEXEL_FORMAT_R8_UNORM,
         2,
         2,
         {0x40, 0x00, 0xFF, 0x7F},
         {{0, 0, 0xFF404040u}, {1, 0, 0xFF000000u}, {0, 1, 0xFFFFFFFFu}, {1, 1, 0xFF7F7F7Fu}}},
        {"RGBA: red and blue exchanged",
         T::PE_TEXEL_FORMAT_R8G8B8A8_UNORM,
         2,
         1,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
         {{0, 0, 0x44112233u}, {1, 0, 0x88556677u}}},
        {"BGRA copied",
         T::PE_TEXEL_FORMAT_B8G8R8A8_UNORM,
         2,
         1,
         bytesOf({0x44332211u, 0x88776655u}),
         {{0, 0, 0x44332211u}, {1, 0, 0x88776655u}}},
        {"10-10-10-2: top 8 bits, alpha x 85",
         T::PE_TEXEL_FORMAT_R10G10B10A2_UNORM,
         5,
         1,
         bytesOf({0xFFFFFFFFu, 0x00000000u, 0x40000000u, 0x80000000u, 0x3FCu | 0x004u << 10 | 0x200u << 20}),
         {{0, 0, 0xFFFFFFFFu}, {1, 0, 0x00000000u}, {2, 0, 0x55000000u}, {3, 0, 0xAA000000u}, {4, 0, 0x00FF0180u}}},
        {"BC1 white expands to F8 FC F8",
         T::PE_TEXEL_FORMAT_BC1,
         4,
         4,
         colourBlock(0xFFFF, 0x0000, 0),
         {{0, 0, 0xFFF8FCF8u}, {3, 3, 0xFFF8FCF8u}}},
        {"BC1 four colours",
         T::PE_TEXEL_FORMAT_BC1,
         4,
         4,
         colourBlock(0xF800, 0x001F, 0xE4),
         {{0, 0, 0xFFF80000u}, {1, 0, 0xFF0000F8u}, {2, 0, 0xFFA50052u}, {3, 0, 0xFF5200A5u}}},
        {"BC1 three colours and transparent black",
         T::PE_TEXEL_FORMAT_BC1,
         4,
         4,
         colourBlock(0x001F, 0xF800, 0xE4),
         {{2, 0, 0xFF7C007Cu}, {3, 0, 0x00000000u}}},
        {"BC1 equal colours, index 3",
         T::PE_TEXEL_FORMAT_BC1,
         4,
         4,
         colourBlock(0x1234, 0x1234, 0xFFFFFFFFu),
         {{0, 0, 0u}, {3, 3, 0u}}},
        {"BC3: the same colour block has four colours",
         T::PE_TEXEL_FORMAT_BC3,
         4,
         4,
         join(alphaBlock(0, 255, 7 | 6 << 3), colourBlock(0x1234, 0x1234, 0xFFFFFFFFu)),
         {{0, 0, 0xFF000000u | colour1234}, {1, 0, colour1234}, {2, 0, colour1234}}},
        {"BC4: eight-value alpha as grey",
         T::PE_TEXEL_FORMAT_BC4,
         4,
         4,
         alphaBlock(200, 100, 2 | 7 << 3 | 1 << 6),
         {{0, 0, 0xFFB9B9B9u}, {1, 0, 0xFF727272u}, {2, 0, 0xFF646464u}, {3, 0, 0xFFC8C8C8u}}},
        {"BC4: six-value alpha",
         T::PE_TEXEL_FORMAT_BC4,
         4,
         4,
         alphaBlock(0, 255, 7 | 6 << 3 | 2 << 6),
         {{0, 0, 0xFFFFFFFFu}, {1, 0, 0xFF000000u}, {2, 0, 0xFF333333u}}},
        {"BC5: red and green",
         T::PE_TEXEL_FORMAT_BC5,
         4,
         4,
         join(alphaBlock(0x80, 0x80, 0), alphaBlock(0x40, 0x10, uint64_t(1) << 45)),
         {{0, 0, 0xFF804000u}, {3, 3, 0xFF801000u}}},
    };
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        bool ok = false;
        const std::vector<uint32_t> texels = convert(texture(c.m_format, c.m_width, c.m_height, 1, c.m_level), 0, &ok);
        // A refused format ends the whole test here, since comparing an unwritten buffer would
        // only add noise.
        ASSERT_TRUE(ok);
        // Rows in the returned vector are width + 2 texels apart because of the padding that
        // convert adds.
        const uint32_t rowTexels = c.m_width + 2;
        for (const Texel& t : c.m_expected)
            EXPECT_EQ(t.m_value, texels[t.m_y * rowTexels + t.m_x]) << "texel " << t.m_x << ", " << t.m_y;
        // The first padding texel of a row must still be the canary and its first real texel must
        // not be. The second check works because no case produces 0xEEEEEEEE in column 0.
        for (uint32_t y = 0; y < c.m_height; ++y)
        {
            EXPECT_EQ(c_canaryTexel, texels[y * rowTexels + c.m_width]) << "row " << y << " ends at its width";
            EXPECT_NE(c_canaryTexel, texels[y * rowTexels]) << "row " << y << " written";
        }
    }
}

TEST_F(PSSGExtraTextureTest, BlockLevelsAreLaidOutBlockByBlock)
{
    // 8 x 4 BC4: two blocks side by side, each a constant grey.
    PTexture* source =
        texture(PTexture::PE_TEXEL_FORMAT_BC4, 8, 4, 1, join(alphaBlock(10, 10, 0), alphaBlock(20, 20, 0)));
    // Equal end values with index 0 make a block one constant grey: 10 is 0x0A and 20 is 0x14.
    const std::vector<uint32_t> texels = convert(source, 0);
    // The stride is 10, eight texels and two of padding. Texel (4, 1) is element 14 and has to
    // come from the second block; writing the blocks one after the other in memory would put it
    // elsewhere.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(x < 4 ? 0xFF0A0A0Au : 0xFF141414u, texels[y * 10 + x]) << x << ", " << y;
}

TEST_F(PSSGExtraTextureTest, LevelsSmallerThanABlockGiveTheirTexels)
{
    // 8 x 8 BC1 down to 1 x 1: level 2 (2 x 2) and level 3 (1 x 1) are each
    // one padded block.
    PTexture* source = texture(PTexture::PE_TEXEL_FORMAT_BC1, 8, 8, 4);
    // One index byte serves one row of four texels. Columns 2 and 3 select the two blended
    // colours, which would land in the padding if the decoder wrote whole block rows into a 2 x 2
    // level.
    const std::vector<uint8_t> block = colourBlock(0xF800, 0x001F, 0x0000E4E4u); // rows 0 and 1: 0 1 2 3
    // A 2 x 2 and a 1 x 1 level each still store a full 8-byte block, so the same block fits both.
    std::memcpy(source->getLevelData(2), block.data(), block.size());
    std::memcpy(source->getLevelData(3), block.data(), block.size());

    bool ok = false;
    std::vector<uint32_t> texels = convert(source, 2, &ok);
    ASSERT_TRUE(ok);
    // Two rows of four values: two texels of the level, then the two padding texels.
    const std::vector<uint32_t> expected2x2 = {0xFFF80000u, 0xFF0000F8u, c_canaryTexel, c_canaryTexel,
                                               0xFFF80000u, 0xFF0000F8u, c_canaryTexel, c_canaryTexel};
    EXPECT_EQ(expected2x2, texels) << "the four texels inside the level, nothing past it";

    texels = convert(source, 3, &ok);
    ASSERT_TRUE(ok);
    // The 1 x 1 level comes back as a single row of three values, only the first of them written.
    EXPECT_EQ((std::vector<uint32_t>{0xFFF80000u, c_canaryTexel, c_canaryTexel}), texels);

    // 12 x 12 BC1: level 1 is 6 x 6 and holds one whole block; the texels
    // past it have no data and come out 0 rather than as leftovers.
    PTexture* odd = texture(PTexture::PE_TEXEL_FORMAT_BC1, 12, 12, 2);
    // These 8 bytes are the one block of the 6 x 6 level, covering columns and rows 0 to 3.
    const std::vector<uint8_t> white = colourBlock(0xFFFF, 0, 0);
    std::memcpy(odd->getLevelData(1), white.data(), white.size());
    texels = convert(odd, 1, &ok);
    ASSERT_TRUE(ok);
    // The stride is 8, six texels and two of padding.
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            // Three outcomes: padding keeps the canary, the stored block is white, and the rest of
            // the level is 0. A zero there differs from the canary, so it proves that the
            // converter wrote those texels.
            const uint32_t expected = x >= 6 ? c_canaryTexel : (x < 4 && y < 4 ? 0xFFF8FCF8u : 0u);
            EXPECT_EQ(expected, texels[y * 8 + x]) << x << ", " << y;
        }
}

TEST_F(PSSGExtraTextureTest, RefusedFormatsAndLevelsWriteNothing)
{
    // Several of these are close relatives of accepted formats, such as B8G8R8X8 beside B8G8R8A8,
    // BC2 beside BC1 and BC3, and the LIN variant of R8. A format test that is too loose would let
    // them through.
    const PTexture::PTexelFormatType refused[] = {
        PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM, PTexture::PE_TEXEL_FORMAT_BC2, PTexture::PE_TEXEL_FORMAT_R16_UINT,
        PTexture::PE_TEXEL_FORMAT_R32_FLOAT, PTexture::PE_TEXEL_FORMAT_LIN_R8_UNORM};
    for (PTexture::PTexelFormatType format : refused)
    {
        SCOPED_TRACE(PTexture::s_getTexelFormatName(format));
        // Starts as the opposite of the expected answer, so the check depends on the converter's
        // result.
        bool ok = true;
        const std::vector<uint32_t> texels = convert(texture(format, 4, 4, 1), 0, &ok);
        EXPECT_FALSE(ok);
        // Compares the whole buffer, padding included: a refusal has to come before the first
        // write.
        EXPECT_EQ(std::vector<uint32_t>(texels.size(), c_canaryTexel), texels);
    }

    // Three mips of a 4 x 4 texture are 4 x 4, 2 x 2 and 1 x 1, so level 2 is the last valid one.
    PTexture* rgba = texture(PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 4, 4, 3);
    uint8_t buffer[64];
    // A 1 x 1 level needs 4 bytes per row, so a pitch of 4 is enough. This shows that the refusals
    // below come from the level and not from the texture.
    EXPECT_TRUE(Extra::convertTextureToBGRABuffer(rgba, 2, buffer, 4));
    EXPECT_FALSE(Extra::convertTextureToBGRABuffer(rgba, 3, buffer, 16)) << "a level equal to the mip count";
    EXPECT_FALSE(Extra::convertTextureToBGRABuffer(nullptr, 0, buffer, 16));
    // Comes last because the texture has no level data from here on, which the successful
    // conversion above needs.
    ASSERT_EQ(PE_RESULT_NO_ERROR, rgba->setLocalData(false));
    EXPECT_FALSE(Extra::convertTextureToBGRABuffer(rgba, 0, buffer, 16)) << "a level without data";
}

TEST_F(PSSGExtraTextureTest, VectorSwapsMatchThePerTexelFormula)
{
    // Widths around the eight-texel step, with a remainder and without.
    std::mt19937 random(29);
    // 1 and 7 stay below one step of eight, 8 and 16 are whole steps, and 11 and 19 leave three
    // texels after one and two steps.
    for (uint32_t width : {1u, 7u, 8u, 11u, 16u, 19u})
    {
        SCOPED_TRACE(width);
        // Random bytes from a fixed seed: the four channels differ from texel to texel, and a
        // failure repeats on the next run.
        std::vector<uint8_t> level(size_t(width) * 4 * 3);
        for (uint8_t& byte : level)
            byte = uint8_t(random());
        const std::vector<uint32_t> texels =
            convert(texture(PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, width, 3, 1, level), 0);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                uint32_t source;
                std::memcpy(&source, &level[(y * width + x) * 4], 4);
                // The source rows are packed, width texels apart, while the converted rows are
                // width + 2 apart.
                ASSERT_EQ(swapped(source), texels[y * (width + 2) + x]) << x << ", " << y;
            }

        // In place, rows a pitch apart; the padding is left alone.
        std::vector<uint32_t> image(size_t(width + 1) * 2);
        // The padding texel of each row gets a random value too, so swapping it by mistake changes
        // it and is noticed.
        for (uint32_t& texel : image)
            texel = uint32_t(random());
        // Built from the untouched image before the call, since the swap overwrites its input.
        std::vector<uint32_t> expected = image;
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < width; ++x)
                expected[y * (width + 1) + x] = swapped(image[y * (width + 1) + x]);
        // The pitch is in bytes and the width in texels: for a width of 7 the rows are 32 bytes
        // apart.
        Extra::swapRedAndBlue(reinterpret_cast<uint8_t*>(image.data()), 4 * (width + 1), width, 2);
        EXPECT_EQ(expected, image);
    }
    // Four different bytes tell the channels apart. From the top byte down they are alpha, red,
    // green and blue.
    EXPECT_EQ(0x11u, Extra::getAlpha(0x11223344u));
    EXPECT_EQ(0x22u, Extra::getRed(0x11223344u));
    EXPECT_EQ(0x33u, Extra::getGreen(0x11223344u));
    EXPECT_EQ(0x44u, Extra::getBlue(0x11223344u));
}

std::vector<uint32_t> resized(const std::vector<uint32_t>& source, uint32_t sourceWidth, uint32_t sourceHeight,
                              uint32_t width, uint32_t height)
{
    // Filled with the canary, so a texel that the resize leaves out shows up in the comparison.
    // Both images are packed, with a pitch of four times their width.
    std::vector<uint32_t> destination(size_t(width) * height, c_canaryTexel);
    Extra::resize32bitsBuffer(reinterpret_cast<const uint8_t*>(source.data()), 4 * sourceWidth, sourceWidth,
                              sourceHeight, reinterpret_cast<uint8_t*>(destination.data()), 4 * width, width, height);
    return destination;
}

// Destination texel i samples the source at i x source size / destination size. Going from 2 to 4
// the step is 0.5, and the half-way blend of 0 and 255 is 127.5, plus 0.5 for rounding, which
// gives 128 (0x80).
TEST_F(PSSGExtraTextureTest, ResizeSamplesWithoutHalfTexelOffset)
{
    // Source positions 0, 0.5, 1, 1.5: the next sample clamps to the last.
    EXPECT_EQ((std::vector<uint32_t>{0, 0x80808080u, 0xFFFFFFFFu, 0xFFFFFFFFu}), resized({0, 0xFFFFFFFFu}, 2, 1, 4, 1));
    // Each byte on its own: 0x10 and 0x20 blend to 0x18, 0 and 3 to 2 (1.5 + 0.5).
    EXPECT_EQ((std::vector<uint32_t>{0x00FF1000u, 0x02FF1800u, 0x03FF2000u, 0x03FF2000u}),
              resized({0x00FF1000u, 0x03FF2000u}, 2, 1, 4, 1));
    // Down: every other texel; up by rows: the vertical blend.
    EXPECT_EQ((std::vector<uint32_t>{1, 3}), resized({1, 2, 3, 4}, 4, 1, 2, 1));
    // Only the low byte is used. The rows sample at 0, 0.5, 1 and 1.5: 0x40 is half-way to 0x80,
    // and the last one blends 0x80 with itself.
    EXPECT_EQ((std::vector<uint32_t>{0x00, 0x40, 0x80, 0x80}), resized({0x00, 0x80}, 1, 2, 1, 4));

    // The same size copies exactly.
    std::mt19937 random(7);
    std::vector<uint32_t> image(5 * 3);
    for (uint32_t& texel : image)
        texel = uint32_t(random());
    // At equal sizes the step is 1 and no position has a fraction, so blending and rounding must
    // not change a single bit.
    EXPECT_EQ(image, resized(image, 5, 3, 5, 3));

    // A size of 0 does nothing.
    std::vector<uint32_t> untouched(4, c_canaryTexel);
    auto* bytes = reinterpret_cast<uint8_t*>(untouched.data());
    // First a source width of 0, then a destination height of 0. Either one has to stop the resize
    // before it writes.
    Extra::resize32bitsBuffer(reinterpret_cast<const uint8_t*>(image.data()), 20, 0, 3, bytes, 16, 4, 1);
    Extra::resize32bitsBuffer(reinterpret_cast<const uint8_t*>(image.data()), 20, 5, 3, bytes, 16, 4, 0);
    EXPECT_EQ(std::vector<uint32_t>(4, c_canaryTexel), untouched);
}
} // namespace
