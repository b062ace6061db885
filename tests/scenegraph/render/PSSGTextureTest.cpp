/*
 * Exercises textures of the plain, cube, volume and array kinds from shape and size arithmetic
 * through loading, saving, cloning, dirty tracking and device data to the shared default textures.
 * Most tests build a texture in the fixture's database with make and setSizeAndFormat, then
 * compare sizes, levels and flags with numbers worked out by hand. The loading tests compose a
 * small XML element from string helpers, load it through loadXml and look at the result code or at
 * the texture named "t". That texture lives in the database the fixture holds, so the next loadXml
 * call ends its life.
 */
#include "scenegraph/render/PSSGTexture.h"

#include "tests/scenegraph/PSSGTextureTestSupport.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGTextureStreamingManager.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"

#include <cstring>
#include <string>

namespace
{
using namespace TextureTest;

using Format = PTexture::PTexelFormatType;

// Adds loading from XML text to the shared texture fixture. Objects made with make live in the
// fixture's own database, while those that loadXml returns live in m_loaded, so the two sets never
// mix within a test.
class PSSGTextureTest : public TextureFixture
{
protected:
    // Loads the XML elements; the object named "t" (null when absent) and
    // the load's answer in *result.
    template <typename T = PTexture>
    T* loadXml(const std::string& elements, PResult* result)
    {
        // Replacing m_loaded destroys the database of the previous call, and with it the texture
        // that call returned. The pointer is used unchecked on the next line, so load has to hand
        // back a database even when it refuses the file, as the malformed cases rely on. T is not
        // checked against the element's kind either; the caller must name the right one.
        m_loaded = load(xmlFile(elements), result);
        return static_cast<T*>(m_loaded->link("t"));
    }

    // Owns the database of the latest loadXml call. Tests also pass it to save to see how a loaded
    // texture is written out again.
    std::unique_ptr<PDatabase> m_loaded;
};

// One image-block child in the XML form.
std::string block(uint32_t size, const std::string& data, const std::string& extra = "")
{
    // The size attribute and the data are given separately on purpose, so a test can make them
    // disagree, as in block(6, bytes(5)). The extra text goes into the opening tag and carries
    // attributes such as typename.
    return "<TEXTUREIMAGEBLOCK size=\"" + std::to_string(size) + "\" " + extra + " >\n<TEXTUREIMAGEBLOCKDATA >\n" +
           data + "\n</TEXTUREIMAGEBLOCKDATA>\n</TEXTUREIMAGEBLOCK>\n";
}

// A texture element of a kind with attributes and children.
std::string element(const char* kind, const std::string& attributes, const std::string& children)
{
    // The id is fixed to "t" because that is the name loadXml looks up. A file built here should
    // therefore hold one such element.
    return std::string("<") + kind + " id=\"t\" " + attributes + " >\n" + children + "</" + kind + ">\n";
}

std::string texture(const std::string& attributes, const std::string& children)
{
    return element("TEXTURE", attributes, children);
}

// Hex bytes 1, 2, 3 ... count in the XML data form.
std::string bytes(uint32_t count, uint32_t first = 1)
{
    // Each byte takes two hex digits and a space, which with the terminator just fills the four
    // chars of the buffer. The mask keeps the value at two digits once it passes 255, so the
    // pattern starts over at 00. For example, bytes(3, 7) gives "07 08 09 ".
    std::string text;
    char buffer[4];
    for (uint32_t i = 0; i < count; ++i)
    {
        std::snprintf(buffer, sizeof(buffer), "%02x ", (first + i) & 0xFF);
        text += buffer;
    }
    return text;
}

// Checks each format row twice: once through the static functions that take a format number, and
// once through a texture given that shape, so the two paths cannot drift apart.
TEST_F(PSSGTextureTest, FormatTableGivesNamesBitsAndLevelSizes)
{
    // The full chain of an 8x8 texture: 64 + 16 + 4 + 1 texels; of an 8x8
    // block-compressed one 64 + 16 (two levels: it stops at 4x4).
    struct Case
    {
        int32_t m_format;
        const char* m_name;
        uint32_t m_bits;
        uint32_t m_mips;
        uint32_t m_bytes;
    };
    // The byte column is the texel sum times the bits, divided by 8. R16G16_UNORM has 85 texels of
    // 32 bits, so 340 bytes; BC1 has 80 texels of 4 bits, so 40 bytes. The rows stand in the order
    // of the enum values, which the files' tokens and the linear mapping below also refer to by
    // number.
    const Case cases[] = {
        {0, "R8_UNORM", 8, 4, 85},
        {1, "R8_UINT", 8, 4, 85},
        {2, "R8G8_UNORM", 16, 4, 170},
        {3, "R16_UINT", 16, 4, 170},
        {4, "R16_UNORM", 16, 4, 170},
        {5, "R32_UINT", 32, 4, 340},
        {6, "R16G16_UNORM", 32, 4, 340},
        {7, "R8G8B8A8_UNORM", 32, 4, 340},
        {8, "B8G8R8X8_UNORM", 32, 4, 340},
        {9, "B8G8R8A8_UNORM", 32, 4, 340},
        {10, "R16G16B16A16_UNORM", 64, 4, 680},
        {11, "R10G10B10A2_UNORM", 32, 4, 340},
        {12, "BC1", 4, 2, 40},
        {13, "BC2", 8, 2, 80},
        {14, "BC3", 8, 2, 80},
        {15, "BC4", 4, 2, 40},
        {16, "BC5", 8, 2, 80},
        {17, "BC6_SF16", 8, 2, 80},
        {18, "BC6_UF16", 8, 2, 80},
        {19, "BC7", 8, 2, 80},
        {20, "R16G16B16A16_FLOAT", 64, 4, 680},
        {21, "R32G32B32A32_FLOAT", 128, 4, 1360},
        {22, "R16_FLOAT", 16, 4, 170},
        {23, "R32_FLOAT", 32, 4, 340},
        {24, "R16G16_FLOAT", 32, 4, 340},
        {25, "R32G32_FLOAT", 64, 4, 680},
        {26, "FORMAT_R32G32B32_FLOAT", 96, 4, 1020},
        {27, "R11G11B10_FLOAT", 32, 4, 340},
        {28, "DEPTH16", 16, 4, 170},
        {29, "DEPTH24", 32, 4, 340},
        {30, "DEPTH32", 32, 4, 340},
        {31, "DEPTH32_STENCIL8", 64, 4, 680},
        {32, "LIN_R8_UNORM", 8, 4, 85},
        {33, "LIN_R8G8_UNORM", 16, 4, 170},
        {34, "LIN_R8G8B8A8_UNORM", 32, 4, 340},
        {35, "LIN_R32_FLOAT", 32, 4, 340},
    };
    // A format added to the enum without a row here stops the build, so no format can miss the
    // size checks.
    static_assert(std::size(cases) == PTexture::PE_TEXEL_FORMAT_UNKNOWN);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        EXPECT_STREQ(c.m_name, PTexture::s_getTexelFormatName(c.m_format));
        EXPECT_EQ(c.m_bits, PTexture::getBitsPerTexel(c.m_format));
        EXPECT_EQ(c.m_mips, PTexture::getMaxMipCount(8, 8, c.m_format));
        PTexture* t = make<PTexture>(c.m_name);
        // A mip count of 0 asks for the full chain, which is why the count read back afterwards
        // must equal getMaxMipCount for the same shape.
        ASSERT_EQ(PE_RESULT_NO_ERROR, t->setSizeAndFormat(8, 8, Format(c.m_format), 0, false));
        EXPECT_EQ(c.m_mips, t->getMipCount());
        EXPECT_EQ(c.m_bits, t->getBitsPerTexel());
        EXPECT_EQ(c.m_bytes, t->getDataSize()) << "the levels lie back to back";
        // Every level is at least one texel (one 4x4 block compressed).
        EXPECT_EQ(PTexture::isBlockCompressed(c.m_format) ? c.m_bits * 2 : c.m_bits / 8, t->getLevelSize(c.m_mips - 1));
    }
    // 36 is PE_TEXEL_FORMAT_UNKNOWN itself and 99 lies beyond the enum. Both have to give 0 bits
    // instead of reading past the table.
    EXPECT_STREQ("UNKNOWN", PTexture::s_getTexelFormatName(36));
    EXPECT_EQ(0u, PTexture::getBitsPerTexel(36));
    EXPECT_EQ(0u, PTexture::getBitsPerTexel(99));

    // Formats 7 and 23 have a linear twin, 34 and 35. Format 9 has none and comes back unchanged,
    // so callers need not test for a missing twin. A DXGI number without a counterpart gives 36,
    // the unknown format.
    EXPECT_EQ(Format(34), PTexture::getLinearFormat(Format(7)));
    EXPECT_EQ(Format(35), PTexture::getLinearFormat(Format(23)));
    EXPECT_EQ(Format(9), PTexture::getLinearFormat(Format(9)));
    EXPECT_EQ(Format(27), PTexture::getTexelFormatFromDXGI(26));
    EXPECT_EQ(Format(7), PTexture::getTexelFormatFromDXGI(28));
    EXPECT_EQ(Format(36), PTexture::getTexelFormatFromDXGI(29));
}

TEST_F(PSSGTextureTest, ShapesAndTheirLimits)
{
    // The longer side decides the count: 64x32 goes 64, 32, 16, 8, 4, 2, 1, which is seven levels.
    // A block-compressed chain ends at 4x4, so 256 goes down to 4 in seven levels where an
    // uncompressed one takes nine. An empty shape has no levels.
    EXPECT_EQ(1u, PTexture::getMaxMipCount(1, 1, 7));
    EXPECT_EQ(9u, PTexture::getMaxMipCount(256, 256, 7));
    EXPECT_EQ(7u, PTexture::getMaxMipCount(256, 256, 12));
    EXPECT_EQ(7u, PTexture::getMaxMipCount(64, 32, 7));
    EXPECT_EQ(0u, PTexture::getMaxMipCount(0, 0, 7));

    PTexture* t = make<PTexture>("t");
    ASSERT_EQ(PE_RESULT_NO_ERROR, t->setSizeAndFormat(1, 1, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0, false));
    EXPECT_EQ(1u, t->getMipCount());
    EXPECT_EQ(4u, t->getDataSize());

    ASSERT_EQ(PE_RESULT_NO_ERROR, t->setSizeAndFormat(256, 256, PTexture::PE_TEXEL_FORMAT_BC1, 0, false));
    EXPECT_EQ(7u, t->getMipCount());
    EXPECT_EQ(8u, t->getLevelSize(6));
    // The seven levels of 256x256 at 4 bits a texel are 32768 + 8192 + 2048 + 512 + 128 + 32 + 8
    // bytes. The last of them is the single 4x4 block of 8 bytes checked above.
    EXPECT_EQ(43688u, t->getDataSize());

    // Taken before the calls that must leave the texture alone. Refused shapes and a repeated one
    // have to keep this value, since a step of the counter would tell users of the texture that it
    // changed.
    const uint8_t counter = t->getChangeCounter();
    // Block-compressed formats need sides that are multiples of 4, so a width of 6 is refused.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, t->setSizeAndFormat(6, 8, PTexture::PE_TEXEL_FORMAT_BC3, 0, false));
    // 7 is the count the earlier 0 was resolved to, so this asks for the shape the texture already
    // has and takes the path that changes nothing.
    EXPECT_EQ(PE_RESULT_NO_ERROR, t->setSizeAndFormat(256, 256, PTexture::PE_TEXEL_FORMAT_BC1, 7, false));
    EXPECT_EQ(counter, t->getChangeCounter()) << "an unchanged shape is not marked dirty";
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, t->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_UNKNOWN, 1, false));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT,
              t->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8_UNORM, PTexture::c_maxMipCount + 1, false));
    // 64 GiB of float texels would wrap 32-bit sizes: refused, not wrapped.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT,
              t->setSizeAndFormat(65536, 65536, PTexture::PE_TEXEL_FORMAT_R32G32B32A32_FLOAT, 1, false));
    EXPECT_EQ(256u, t->getWidth());
    EXPECT_EQ(43688u, t->getDataSize()) << "a refused shape changes nothing";
    EXPECT_EQ(counter, t->getChangeCounter());
    EXPECT_EQ(PE_RESULT_NO_ERROR, t->setSizeAndFormat(256, 256, PTexture::PE_TEXEL_FORMAT_BC1, 7, true));
    EXPECT_NE(counter, t->getChangeCounter()) << "force marks dirty";
    EXPECT_EQ(3u, t->getDirtyFlags() & 3u);

    // 8192 x 8192 x 128 bits wraps 32 bits before the division by 8; the
    // level itself (1 GiB) fits. No data: only the sizes are asked for.
    PTexture* large = make<PTexture>("large");
    // Has to come before the shape is set: with local data on, setSizeAndFormat would allocate the
    // whole 1 GiB level.
    ASSERT_EQ(PE_RESULT_NO_ERROR, large->setLocalData(false));
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              large->setSizeAndFormat(8192, 8192, PTexture::PE_TEXEL_FORMAT_R32G32B32A32_FLOAT, 1, false));
    // 8192 x 8192 is 2^26 texels, and times 128 bits that is 2^33, which is 0 in 32 bits. Worked
    // out in 64 bits and divided by 8 it gives 2^30.
    EXPECT_EQ(1u << 30, large->getLevelSize(0));

    // Sizes of huge shapes are computed without wrapping, stopping at the
    // largest value rather than coming round to a small one.
    EXPECT_EQ(uint64_t(65536) * 65536 * 16, PTexture::computeLevelSize(65536, 65536, 21, 0));
    // The product is held at UINT64_MAX while it still counts bits, and the division by 8 comes
    // afterwards. That is why the largest possible answer is UINT64_MAX / 8 and not UINT64_MAX.
    EXPECT_EQ(UINT64_MAX / 8, PTexture::computeLevelSize(UINT32_MAX, UINT32_MAX, 21, 0));
    // Adding further levels to a level already at the limit must not wrap either, so the sum of
    // three levels can't be smaller than the first one alone.
    EXPECT_GE(PTexture::computeImageSize(UINT32_MAX, UINT32_MAX, 21, 3),
              PTexture::computeLevelSize(UINT32_MAX, UINT32_MAX, 21, 0));
}

TEST_F(PSSGTextureTest, TokensAreReadWithAliasesAndWrittenInFirstForm)
{
    // Each format's written token has to lead back to the same format, or a saved file would load
    // as something else.
    for (int32_t format = 0; format < PTexture::PE_TEXEL_FORMAT_UNKNOWN; ++format)
        EXPECT_EQ(Format(format), PTexture::findTexelFormat(PTexture::getTexelFormatToken(format))) << format;
    EXPECT_EQ(nullptr, PTexture::getTexelFormatToken(36));

    struct Case
    {
        const char* m_token;
        int32_t m_format;
        const char* m_written;
    };
    // The first column is a token a file may use, the last the one that save writes for that
    // format. The two rows without a written form are lookups that must fail: matching is
    // case-sensitive, so "BC1" is unknown, and so is the empty token.
    const Case cases[] = {
        {"bc6", 17, "bc6s"},
        {"u8x4Lin", 34, "lr8g8b8a8un"},
        {"u8", 0, "r8un"},
        {"ui8x3", 8, "b8g8r8x8un"},
        {"u10x3u2", 11, "r10g10b10a2un"},
        {"u16x4", 10, "r16b16g16a16un"},
        {"r32g32b32_float", 26, "r32g32b32f"},
        {"depth32s8", 31, "d32s8"},
        {"BC1", 36, nullptr},
        {"", 36, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_token);
        EXPECT_EQ(Format(c.m_format), PTexture::findTexelFormat(c.m_token));
        if (c.m_written == nullptr)
            continue;
        // Through a file: read with the alias, written with the first token.
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        // The block has to hold exactly the bytes of one 4x4 level or the load is refused, so its
        // size is derived from the format: 16 bytes for "u8", 128 for "u16x4" and 192 for
        // "r32g32b32_float".
        const uint32_t size = uint32_t(PTexture::computeLevelSize(4, 4, c.m_format, 0));
        PTexture* t =
            loadXml(texture(std::string("width=\"4\" height=\"4\" mipmapCount=\"1\" texelFormat=\"") + c.m_token + "\"",
                            block(size, bytes(size))),
                    &result);
        ASSERT_EQ(PE_RESULT_NO_ERROR, result) << PError::getLastError();
        ASSERT_NE(nullptr, t);
        const std::vector<char> saved = save(m_loaded.get(), false);
        const std::string text(saved.begin(), saved.end());
        EXPECT_NE(std::string::npos, text.find(std::string("texelFormat=\"") + c.m_written + "\""));
    }
}

// A texture, a cube map and a volume texture with everything set that is
// stored, saved, read back and saved again: the same bytes in both forms.
TEST_F(PSSGTextureTest, KindsRoundTripByteIdenticallyInBothForms)
{
    PTexture* plain = make<PTexture>("plain");
    // Gives the levels 8x4, 4x2, 2x1 and 1x1, 43 texels of 4 bytes, so 172 bytes. The shorter side
    // stays at 1 once it gets there while the longer one goes on halving.
    ASSERT_EQ(PE_RESULT_NO_ERROR, plain->setSizeAndFormat(8, 4, PTexture::PE_TEXEL_FORMAT_R16G16_FLOAT, 0, false));
    for (uint32_t i = 0; i < plain->getDataSize(); ++i)
        plain->getImageBlock().getData()[i] = uint8_t(i * 7);
    plain->setMsaaType(2);
    plain->setNameHigh("plain_high");
    plain->setNameUltra("plain_ultra");
    plain->setVariantSizes(100, 200, 300);
    // Valid only because the chain above has four levels: lowRes is held below the mip count, so
    // the shape must be set first.
    plain->setLowRes(2);
    plain->setHasProxy(true);
    plain->setDiscardLocalAfterBind(true);
    ASSERT_EQ(PE_RESULT_NO_ERROR, plain->setStreaming(true));

    PCubeMapTexture* cube = make<PCubeMapTexture>("cube");
    ASSERT_EQ(PE_RESULT_NO_ERROR, cube->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_BC1, 0, false));
    // Each face gets its own fill byte, 0x10 to 0x15, so faces that are swapped or read twice show
    // up when the copy is compared.
    for (uint32_t face = 0; face < 6; ++face)
        std::memset(cube->getFace(face)->getData(), int(0x10 + face), cube->getFace(face)->getSize());

    PTexture3D* volume = make<PTexture3D>("volume");
    ASSERT_EQ(PE_RESULT_NO_ERROR, volume->setSizeAndFormat3D(4, 4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 3));
    // Only the plane shrinks from level to level: 4x4, 2x2 and 1x1 texels, each times the full
    // depth of 4 and 4 bytes a texel.
    EXPECT_EQ(256u + 64u + 16u, volume->getDataSize());
    for (uint32_t i = 0; i < volume->getDataSize(); ++i)
        volume->getImageBlock().getData()[i] = uint8_t(i);

    PTexture* dataless = make<PTexture>("dataless");
    ASSERT_EQ(PE_RESULT_NO_ERROR, dataless->setSizeAndFormat(16, 16, PTexture::PE_TEXEL_FORMAT_BC3, 0, false));
    // Turned off after the shape is set, so this also frees data that was already allocated. The
    // shape stays, and the loaded copy must still report three levels: 16, 8 and 4.
    ASSERT_EQ(PE_RESULT_NO_ERROR, dataless->setLocalData(false));
    EXPECT_EQ(0u, dataless->getDataSize());

    for (const Form& form : c_forms)
    {
        SCOPED_TRACE(form.m_name);
        const std::vector<char> first = save(m_database, form.m_binary);
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        std::unique_ptr<PDatabase> copy = load(first, &result);
        ASSERT_EQ(PE_RESULT_NO_ERROR, result) << PError::getLastError();
        // Comparing whole files catches an attribute that is dropped, added or reordered, even one
        // that the checks below don't ask for.
        EXPECT_EQ(first, save(copy.get(), form.m_binary));

        auto* readPlain = static_cast<PTexture*>(copy->link("plain"));
        ASSERT_NE(nullptr, readPlain);
        EXPECT_EQ(&PTexture::s_element, readPlain->getElement());
        EXPECT_EQ(8u, readPlain->getWidth());
        EXPECT_EQ(4u, readPlain->getMipCount());
        EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_R16G16_FLOAT, readPlain->getTexelFormat());
        ASSERT_EQ(plain->getDataSize(), readPlain->getDataSize());
        EXPECT_EQ(0, std::memcmp(plain->getImageBlock().getData(), readPlain->getImageBlock().getData(),
                                 plain->getDataSize()));
        EXPECT_EQ(2u, readPlain->getMsaaType());
        EXPECT_STREQ("plain_high", readPlain->getNameHigh());
        EXPECT_STREQ("plain_ultra", readPlain->getNameUltra());
        EXPECT_EQ(300u, readPlain->getSizeUltra());
        EXPECT_EQ(2u, readPlain->getLowRes());
        EXPECT_TRUE(readPlain->hasProxy());
        EXPECT_EQ(plain->getBindFlags(), readPlain->getBindFlags());
        ASSERT_NE(nullptr, readPlain->getStreamingItem());
        // The streaming item of the copy has to point back at the copy, not at the texture it was
        // saved from.
        EXPECT_EQ(readPlain, readPlain->getStreamingItem()->getTexture());

        auto* readCube = static_cast<PCubeMapTexture*>(copy->link("cube"));
        ASSERT_NE(nullptr, readCube);
        EXPECT_EQ(&PCubeMapTexture::s_element, readCube->getElement());
        for (uint32_t face = 0; face < 6; ++face)
        {
            // A 4x4 BC1 face is one block of 8 bytes, so index 7 below reads its last byte and
            // shows that the face arrived whole.
            ASSERT_EQ(8u, readCube->getFace(face)->getSize()) << face;
            EXPECT_EQ(0x10 + face, readCube->getFaceLevelData(face, 0)[7]) << face;
        }

        auto* readVolume = static_cast<PTexture3D*>(copy->link("volume"));
        ASSERT_NE(nullptr, readVolume);
        EXPECT_EQ(4u, readVolume->getVolumeDepth());
        EXPECT_EQ(3u, readVolume->getMipCount());
        ASSERT_EQ(336u, readVolume->getDataSize());
        EXPECT_EQ(0, std::memcmp(volume->getImageBlock().getData(), readVolume->getImageBlock().getData(), 336));

        auto* readDataless = static_cast<PTexture*>(copy->link("dataless"));
        ASSERT_NE(nullptr, readDataless);
        EXPECT_FALSE(readDataless->hasLocalData());
        EXPECT_EQ(0u, readDataless->getDataSize());
        EXPECT_EQ(3u, readDataless->getMipCount());
    }
}

TEST_F(PSSGTextureTest, MalformedTexturesAreRefusedWithAnError)
{
    // 2x2 texels and then 1, at one byte each: the one fitting block holds 5 bytes. The cases
    // below stay close to that, for instance with 4 or 6 bytes, so that each is refused for the
    // single thing it gets wrong.
    const std::string ok = "width=\"2\" height=\"2\" texelFormat=\"u8\" mipmapCount=\"2\"";
    struct Case
    {
        const char* m_name;
        std::string m_element;
    };
    // In "negative size" the cast makes the attribute read 4294967295. In "overflowing volume" 4 x
    // 4 x 2^30 bytes is 2^34, which is 0 in 32 bits. "volume depth from depth" fails because a
    // volume takes its depth from depth_, and the attribute without the underscore does not stand
    // in for it.
    const Case cases[] = {
        {"no texelFormat", texture("width=\"2\" height=\"2\"", block(5, bytes(5)))},
        {"unknown texelFormat", texture("width=\"2\" height=\"2\" texelFormat=\"rgba\"", block(5, bytes(5)))},
        {"no width", texture("height=\"2\" texelFormat=\"u8\"", block(5, bytes(5)))},
        {"no height", texture("width=\"2\" texelFormat=\"u8\"", block(5, bytes(5)))},
        {"negative width", texture("width=\"-2\" height=\"2\" texelFormat=\"u8\"", block(5, bytes(5)))},
        {"no image block", texture(ok, "")},
        {"block without size", texture(ok, "<TEXTUREIMAGEBLOCK >\n</TEXTUREIMAGEBLOCK>\n")},
        {"block without data", texture(ok, "<TEXTUREIMAGEBLOCK size=\"5\" >\n</TEXTUREIMAGEBLOCK>\n")},
        {"negative size", texture(ok, block(uint32_t(-1), ""))},
        {"short block", texture(ok, block(4, bytes(4)))},
        {"long block", texture(ok, block(6, bytes(6)))},
        {"size beyond the file", texture(ok, block(100000000, bytes(5)))},
        {"huge imageBlockCount", texture(ok + " imageBlockCount=\"100000000\"", block(5, bytes(5)))},
        {"negative imageBlockCount", texture(ok + " imageBlockCount=\"-2\"", block(5, bytes(5)))},
        // 65536 x 65536 x 16 bytes does not fit 32-bit sizes: no block of
        // the file can match it.
        {"overflowing size", texture("width=\"65536\" height=\"65536\" texelFormat=\"f32x4\"", block(0, ""))},
        {"overflowing volume",
         element("TEXTURE3D", "depth_=\"1073741824\" width=\"4\" height=\"4\" texelFormat=\"u8\" mipmapCount=\"1\"",
                 block(16, bytes(16)))},
        {"volume depth from depth", element("TEXTURE3D", "depth=\"2\" " + ok, block(5, bytes(5)))},
        {"short cube face", element("CUBEMAPTEXTURE", ok,
                                    block(5, bytes(5)) + block(5, bytes(5)) + block(5, bytes(5)) + block(5, bytes(5)) +
                                        block(5, bytes(5)) + block(4, bytes(4)))},
        {"missing cube faces", element("CUBEMAPTEXTURE", ok, block(5, bytes(5)))},
        {"empty block with local data", texture(ok, block(0, ""))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PError::setLastError("");
        // Starts at the opposite of what is expected, so a load that forgets to set the result
        // fails the test. The tests for good files start at PE_RESULT_UNKNOWN_ERROR for the same
        // reason.
        PResult result = PE_RESULT_NO_ERROR;
        loadXml(c.m_element, &result);
        EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, result);
    }
    // The refusals that the texture itself decides say why.
    PResult result = PE_RESULT_NO_ERROR;
    loadXml(texture(ok, block(4, bytes(4))), &result);
    // The block index and both sizes belong in the message: 4 bytes were found where the two
    // levels need 4 + 1.
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "image block 0 holds 4 bytes, its levels 5"))
        << PError::getLastError();
}

TEST_F(PSSGTextureTest, TruncatedBinaryFilesAreRefused)
{
    PCubeMapTexture* cube = make<PCubeMapTexture>("cube");
    ASSERT_EQ(PE_RESULT_NO_ERROR, cube->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 0, false));
    const std::vector<char> file = save(m_database, true);
    // Cuts the file after each possible byte, from the empty file to the one that lacks only its
    // last byte. The cube is kept at 4x4 single-byte texels because the number of loads grows with
    // the file's length.
    for (size_t length = 0; length < file.size(); ++length)
    {
        PResult result = PE_RESULT_NO_ERROR;
        load(std::vector<char>(file.begin(), file.begin() + std::ptrdiff_t(length)), &result);
        EXPECT_NE(PE_RESULT_NO_ERROR, result) << length;
    }
}

TEST_F(PSSGTextureTest, LoadClampsLevelsAndTakesItsDefaults)
{
    struct Case
    {
        const char* m_name;
        std::string m_attributes;
        uint32_t m_size;
        uint32_t m_mips;
        uint32_t m_lowRes;
    };
    // Without a usable mipmapCount one level is assumed, not the full chain, unlike the 0 passed
    // to setSizeAndFormat. Counts that are too high drop to what the shape allows: 20 becomes 3
    // for 4x4, which needs 16 + 4 + 1 bytes. lowRes is then held below that count, so 3 becomes 1
    // with two levels and 0 with one.
    const Case cases[] = {
        {"no mipmapCount gives one level", "width=\"4\" height=\"4\" texelFormat=\"u8\"", 16, 1, 0},
        {"mipmapCount 0 gives one level", "width=\"4\" height=\"4\" texelFormat=\"u8\" mipmapCount=\"0\"", 16, 1, 0},
        {"mipmapCount clamped to the shape", "width=\"4\" height=\"4\" texelFormat=\"u8\" mipmapCount=\"20\"", 21, 3,
         0},
        {"numberMipMapLevels clamped", "width=\"64\" height=\"32\" texelFormat=\"u8\" numberMipMapLevels=\"20\"",
         2048 + 512 + 128 + 32 + 8 + 2 + 1, 7, 0},
        {"lowRes below the levels", "width=\"4\" height=\"4\" texelFormat=\"u8\" mipmapCount=\"2\" lowRes=\"3\"", 20, 2,
         1},
        {"lowRes of one level", "width=\"4\" height=\"4\" texelFormat=\"u8\" lowRes=\"3\"", 16, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PTexture* t = loadXml(texture(c.m_attributes, block(c.m_size, bytes(c.m_size))), &result);
        ASSERT_EQ(PE_RESULT_NO_ERROR, result) << PError::getLastError();
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(c.m_mips, t->getMipCount());
        EXPECT_EQ(c.m_lowRes, t->getLowRes());
        // The first level indexes the chain, so it has to stay below the mip count after clamping
        // too.
        EXPECT_LT(t->getFirstLevel(), t->getMipCount());
        // -1 tells that the file had no depth attribute; the streamed texture below shows that a
        // given value is kept as it is.
        EXPECT_EQ(-1, t->getDepthAttribute());
    }

    // A streamed texture is never bound on its own; what the file said is kept.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PTexture* t = loadXml(texture("width=\"1\" height=\"1\" texelFormat=\"u8\" streamed=\"1\" depth=\"3\"",
                                  block(1, bytes(1)) + block(1, bytes(1))),
                          &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result) << PError::getLastError();
    EXPECT_TRUE(t->isStreamed());
    EXPECT_FALSE(t->isAutomaticBind());
    // The file leaves automaticBind out, so its default of true is what counts as loaded.
    // Streaming overrides it only for isAutomaticBind.
    EXPECT_TRUE(t->getLoadedAutomaticBind());
    EXPECT_EQ(3, t->getDepthAttribute());
    EXPECT_EQ(0u, t->getExtraImageBlockCount()) << "blocks beyond the count are passed over";

    // A plain texture keeps the further blocks a file counts.
    t = loadXml(texture("width=\"1\" height=\"1\" texelFormat=\"u8\" imageBlockCount=\"2\"",
                        block(1, bytes(1)) + block(3, bytes(3, 7))),
                &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result) << PError::getLastError();
    ASSERT_EQ(1u, t->getExtraImageBlockCount());
    // The further block holds 3 bytes although a 1x1 level needs 1, so blocks after the first are
    // not measured against the shape. Its bytes are 7, 8 and 9, which makes index 2 the last one.
    EXPECT_EQ(3u, t->getExtraImageBlock(0)->getSize());
    EXPECT_EQ(9u, t->getExtraImageBlock(0)->getData()[2]);
}

TEST_F(PSSGTextureTest, TypedBlocksAreReadAsValuesOnlyForFloatFormats)
{
    // 258 and 772 as 16-bit values in the machine's order.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    // The size attribute counts bytes, not values: two 16-bit values fill the 4 bytes of one
    // texel. They are copied out with memcpy and compared as numbers, so the test holds for either
    // byte order.
    PTexture* t = loadXml(
        texture("width=\"1\" height=\"1\" texelFormat=\"r11g11b10f\"", block(4, "258 772", "typename=\"ushort\"")),
        &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result) << PError::getLastError();
    uint16_t values[2] = {};
    std::memcpy(values, t->getLevelData(0), 4);
    EXPECT_EQ(258u, values[0]);
    EXPECT_EQ(772u, values[1]);

    // The same typename on a format that is not float has no effect: the text is read as hex
    // bytes, and four of them fill the texel.
    t = loadXml(
        texture("width=\"1\" height=\"1\" texelFormat=\"u8x4\"", block(4, "01 02 03 04", "typename=\"ushort\"")),
        &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result) << PError::getLastError();
    const uint8_t expected[] = {1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(expected, t->getLevelData(0), 4));
}

TEST_F(PSSGTextureTest, LargeBlocksComeFromPagesRoundedUp)
{
    // The limit is 51200 pages of 4096 bytes, and a block of exactly that size still counts as
    // small. One byte more needs a 51201st page, hence 209719296. That size is a whole number of
    // pages already and is not rounded up again.
    EXPECT_FALSE(PTexture::isLargeBlock(209715200));
    EXPECT_TRUE(PTexture::isLargeBlock(209715201));
    EXPECT_EQ(209715200u, PTextureImageBlock::getAllocationSize(209715200));
    EXPECT_EQ(209719296u, PTextureImageBlock::getAllocationSize(209715201));
    EXPECT_EQ(209719296u, PTextureImageBlock::getAllocationSize(209719296));

    // The page path itself: the pages are reserved, never touched here.
    PTextureImageBlock block;
    ASSERT_EQ(PE_RESULT_NO_ERROR, block.resize(209715201));
    EXPECT_EQ(209715201u, block.getSize()) << "the data keeps its own size";
    // For a block made of pages the handle is the number of pages, 51201 here. It is 0 for a small
    // block, as the shrink below shows.
    EXPECT_EQ(209719296u / 4096u, block.getLargeAllocationHandle());
    // Index 209715200 is the last byte of the data and the first of the extra page, so the write
    // shows that the rounded-up part is really there.
    block.getData()[209715200] = 1;
    // Going below the limit has to give the pages back and change to the small kind of storage,
    // which the cleared handle shows.
    ASSERT_EQ(PE_RESULT_NO_ERROR, block.resize(16));
    EXPECT_EQ(0u, block.getLargeAllocationHandle());
    EXPECT_EQ(16u, block.getSize());
    block.release();
    EXPECT_EQ(nullptr, block.getData());
}

TEST_F(PSSGTextureTest, LevelDataAndLevelsStayInsideTheData)
{
    PCubeMapTexture* cube = make<PCubeMapTexture>("cube");
    ASSERT_EQ(PE_RESULT_NO_ERROR, cube->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 0, false));
    // One face of 4x4 single-byte texels holds 16 + 4 + 1 = 21 bytes. Level 2 therefore starts 20
    // bytes into a face, and level 3 does not exist and gives null.
    EXPECT_EQ(6u * 21u, cube->getDataSize());
    EXPECT_EQ(cube->getImageBlock().getData(), cube->getLevelData(0));
    EXPECT_EQ(cube->getImageBlock().getData() + 16 + 4, cube->getLevelData(2));
    EXPECT_EQ(nullptr, cube->getLevelData(3));
    EXPECT_EQ(cube->getFace(5)->getData() + 16, cube->getFaceLevelData(5, 1));
    EXPECT_EQ(nullptr, cube->getFaceLevelData(6, 0));
    const uint8_t level[4] = {9, 8, 7, 6};
    // The level comes last and the face first: this writes level 1 of face 3, which is 2x2 and so
    // takes exactly the 4 bytes given.
    EXPECT_EQ(PE_RESULT_NO_ERROR, cube->setFaceLevelData(3, level, 1));
    EXPECT_EQ(0, std::memcmp(level, cube->getFaceLevelData(3, 1), 4));
    EXPECT_EQ(PE_RESULT_UNINITIALIZED_DATA, cube->setLevelData(3, level));
    // Frees the bytes but keeps the shape. The levels still count as three below, while writing
    // even a valid level now fails because there is nowhere to put it.
    cube->freeData();
    EXPECT_EQ(0u, cube->getDataSize());
    EXPECT_EQ(PE_RESULT_UNINITIALIZED_DATA, cube->setLevelData(0, level));

    // First level and lowRes never reach the mip count.
    cube->setFirstLevel(99);
    EXPECT_EQ(2u, cube->getFirstLevel());
    cube->setLowRes(7);
    EXPECT_EQ(2u, cube->getLowRes());
    // Only the levels from the first one on are counted: with the first level at 2 of 3, one level
    // is left for each of the six faces.
    EXPECT_EQ(6u, cube->getSubResourceCount());
    EXPECT_EQ(PE_RESULT_NO_ERROR, cube->setSizeAndFormat(2, 2, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 0, false));
    // A new shape sets the first level back to 0 instead of clamping it, whereas lowRes is only
    // pulled down from 2 to 1, the last of the two levels.
    EXPECT_EQ(0u, cube->getFirstLevel());
    EXPECT_EQ(1u, cube->getLowRes()) << "lowRes follows a smaller chain";
}

TEST_F(PSSGTextureTest, DirtyRangesFollowUploads)
{
    PCubeMapTexture* cube = make<PCubeMapTexture>("cube");
    ASSERT_EQ(PE_RESULT_NO_ERROR, cube->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 0, false));
    // A new shape leaves the texture dirty. The count is far above the 18 sub-resources, so the
    // flags are cleared completely and the counts below start from a known state.
    cube->clearDirty(7, 1000);
    EXPECT_EQ(0u, cube->getDirtyFlags());

    const PTextureRegion region = {1, 2, 0, 3, 4, 1};
    const uint8_t before = cube->getChangeCounter();
    cube->markDirty(PRenderDeviceBound::c_dirtyUpload, PTextureDirtyRange{2, PTextureDirtyRange::c_all, &region});
    // The cast is needed because the addition is done in int while the counter is 8 bits wide and
    // may wrap at this step.
    EXPECT_EQ(uint8_t(before + 1), cube->getChangeCounter());
    EXPECT_EQ(2u, cube->getFirstDirtySubResource());
    EXPECT_EQ(18u, cube->getDirtySubResourceCount()) << "six faces of three levels";
    ASSERT_NE(nullptr, cube->getDirtyRegion());
    EXPECT_NE(&region, cube->getDirtyRegion()) << "a copy is kept";
    EXPECT_EQ(0, std::memcmp(&region, cube->getDirtyRegion(), sizeof(region)));

    // Ten uploaded sub-resources move the start from 2 to 12 and leave 8 of 18. The flag stays set
    // and the counter stands still until the rest is done, so an upload can be spread over several
    // calls.
    cube->clearDirty(PRenderDeviceBound::c_dirtyUpload, 10);
    EXPECT_EQ(12u, cube->getFirstDirtySubResource());
    EXPECT_EQ(8u, cube->getDirtySubResourceCount());
    EXPECT_EQ(PRenderDeviceBound::c_dirtyUpload, cube->getDirtyFlags()) << "sub-resources are left";
    EXPECT_EQ(uint8_t(before + 1), cube->getChangeCounter());
    cube->clearDirty(PRenderDeviceBound::c_dirtyUpload, 100);
    EXPECT_EQ(0u, cube->getDirtyFlags());
    // Clearing the last sub-resources steps the counter a second time, so the end of an upload can
    // be noticed as well as its start.
    EXPECT_EQ(uint8_t(before + 2), cube->getChangeCounter());

    cube->markDirty(0, PTextureDirtyRange{0, 1, nullptr});
    EXPECT_EQ(uint8_t(before + 2), cube->getChangeCounter()) << "no flags, no change";
    cube->markDirty(PRenderDeviceBound::c_dirtyUpload);
    // Marking without a range covers everything again, so the region kept from the earlier call
    // must not survive.
    EXPECT_EQ(nullptr, cube->getDirtyRegion());
    EXPECT_EQ(18u, cube->getDirtySubResourceCount());
}

TEST_F(PSSGTextureTest, DescriptionsAndSizeSummaries)
{
    PTexture* bc = make<PTexture>("bc");
    ASSERT_EQ(PE_RESULT_NO_ERROR, bc->setSizeAndFormat(8, 8, PTexture::PE_TEXEL_FORMAT_BC1, 0, false));
    // The description starts from this level: what is left is a single 4x4 block of 8 bytes. The
    // mip count in it still covers the whole chain of two.
    bc->setFirstLevel(1);
    PTextureDescription description = {};
    bc->getDescription(description);
    EXPECT_EQ(8u, description.m_totalBytes);
    EXPECT_EQ(4u, description.m_width) << "never below a block";
    EXPECT_EQ(4u, description.m_height);
    EXPECT_EQ(1u, description.m_depth);
    EXPECT_EQ(2u, description.m_mipCount);
    EXPECT_EQ(1u, description.m_faces);

    PTexture3D* volume = make<PTexture3D>("volume");
    ASSERT_EQ(PE_RESULT_NO_ERROR, volume->setSizeAndFormat3D(8, 8, 4, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 0));
    EXPECT_EQ(4u, volume->getMipCount()) << "the plane's levels outnumber the depth's";
    volume->setFirstLevel(1);
    volume->getDescription(description);
    // The depth reported halves with the first level, from 4 to 2, though the byte count goes on
    // using the full 4 for each level: 4 x 21 = 84.
    EXPECT_EQ(2u, description.m_depth);
    EXPECT_EQ(4u * (16 + 4 + 1), description.m_totalBytes) << "every level keeps the whole depth";
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE,
              volume->setSizeAndFormat3D(8, 8, 4, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 4));
    EXPECT_EQ(4u, PTexture3D::getDepthLevels(8));
    EXPECT_EQ(0u, PTexture3D::getDepthLevels(0));

    PCubeMapTexture* cube = make<PCubeMapTexture>("cube");
    ASSERT_EQ(PE_RESULT_NO_ERROR, cube->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0, false));
    cube->setLowRes(1);
    PTextureSizeSummary summary = {};
    cube->getSizeSummary(summary);
    EXPECT_STREQ("cube", summary.m_name);
    // A face holds 21 texels of 4 bytes, so 84. From lowRes 1 on only the 2x2 and 1x1 levels
    // count, 5 texels or 20 bytes. Both sums cover all six faces.
    EXPECT_EQ(6u * 84u, summary.m_totalBytes);
    EXPECT_EQ(6u * 20u, summary.m_fromLowResOn);
}

TEST_F(PSSGTextureTest, CubeFacesComeFromCountedBlocks)
{
    const std::string attributes = "width=\"1\" height=\"1\" texelFormat=\"u8\" mipmapCount=\"1\" ";
    // Eight blocks of one byte with the values 1 to 8, so the value in a face tells which block it
    // came from. Counting six leaves two blocks in the file uncounted, and counting eight reads
    // more than a cube has faces.
    std::string blocks;
    for (uint32_t i = 1; i <= 8; ++i)
        blocks += block(1, bytes(1, i));
    for (uint32_t count : {6u, 8u})
    {
        SCOPED_TRACE(count);
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        auto* cube = loadXml<PCubeMapTexture>(
            element("CUBEMAPTEXTURE", attributes + "imageBlockCount=\"" + std::to_string(count) + "\"", blocks),
            &result);
        ASSERT_EQ(PE_RESULT_NO_ERROR, result) << PError::getLastError();
        for (uint32_t face = 0; face < 6; ++face)
            EXPECT_EQ(face + 1, *cube->getFaceLevelData(face, 0)) << face;
        EXPECT_EQ(0u, cube->getExtraImageBlockCount()) << "taken over by the faces";
        const std::vector<char> saved = save(m_loaded.get(), false);
        const std::string text(saved.begin(), saved.end());
        EXPECT_EQ(std::string::npos, text.find("imageBlockCount"));
        // The data starts on a line of its own, so "\n07" would appear if the seventh block were
        // written back.
        EXPECT_EQ(std::string::npos, text.find("\n07")) << "the blocks beyond six are dropped";
    }
}

TEST_F(PSSGTextureTest, ArraysTakeSlicesOfTheirOwnShape)
{
    // The count is shared by the whole process, so the test compares with the value before and
    // does not assume that it starts at 0.
    const uint32_t registered = PArrayTexture::s_getRegisteredCount();
    PArrayTexture* array = make<PArrayTexture>("array");
    EXPECT_EQ(registered + 1, PArrayTexture::s_getRegisteredCount());
    EXPECT_FALSE(array->hasLocalData());

    PTexture* slice = make<PTexture>("slice");
    ASSERT_EQ(PE_RESULT_NO_ERROR, slice->setSizeAndFormat(8, 8, PTexture::PE_TEXEL_FORMAT_BC1, 0, false));
    slice->setVariantSizes(10, 20, 0);
    slice->setLowRes(1);
    PTexture* other = make<PTexture>("other");
    ASSERT_EQ(PE_RESULT_NO_ERROR, other->setSizeAndFormat(8, 4, PTexture::PE_TEXEL_FORMAT_BC1, 1, false));

    // Takes over the shape and lowRes of the given texture but does not put it into a slot; the
    // slots stay empty until setSlice.
    ASSERT_EQ(PE_RESULT_NO_ERROR, array->setSizeAndFormatFrom(3, slice));
    EXPECT_EQ(3u, array->getFaceCount());
    EXPECT_EQ(1u, array->getLowRes());
    EXPECT_EQ(0u, array->getDataSize()) << "the slices hold the data";
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, array->setSizeAndFormatFrom(3, nullptr));

    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, array->setSlice(3, slice));
    // A slice must match the array's shape. Being refused leaves the slot empty, so it adds
    // nothing to the sizes either.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, array->setSlice(0, other));
    EXPECT_EQ(nullptr, array->getSlice(0));
    EXPECT_EQ(0u, array->getSizeNormal());

    ASSERT_EQ(PE_RESULT_NO_ERROR, array->setSlice(0, slice));
    // The same texture may fill several slots and then counts once for each: 10 + 10 for the
    // normal size. Its ultra size is 0, so the high one stands in, giving 20 + 20.
    ASSERT_EQ(PE_RESULT_NO_ERROR, array->setSlice(2, slice));
    EXPECT_EQ(20u, array->getSizeNormal());
    EXPECT_EQ(40u, array->getSizeUltra()) << "a slice without an ultra size counts its high one";
    ASSERT_EQ(PE_RESULT_NO_ERROR, array->setSlice(2, nullptr));
    EXPECT_EQ(10u, array->getSizeNormal());

    // Cleared first, so the flags seen below can only come from s_markArraysUsing. That call
    // returns how many arrays it marked, which is none for a texture that no slot holds.
    array->clearDirty(7);
    EXPECT_EQ(1u, PArrayTexture::s_markArraysUsing(slice));
    EXPECT_EQ(3u, array->getDirtyFlags() & 3u);
    EXPECT_EQ(0u, PArrayTexture::s_markArraysUsing(other));
}

TEST_F(PSSGTextureTest, ClonesCopyDataAndShapeOfEveryKind)
{
    PTexture* plain = make<PTexture>("plain");
    ASSERT_EQ(PE_RESULT_NO_ERROR, plain->setSizeAndFormat(2, 2, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 0, false));
    // Fills both levels, 2x2 and 1x1, so the comparison with the clone covers the whole chain and
    // not just the first level.
    std::memcpy(plain->getImageBlock().getData(), "\x01\x02\x03\x04\x05", 5);
    plain->setNameHigh("high");
    plain->setVariantSizes(1, 2, 3);
    plain->setLowRes(1);
    PCubeMapTexture* cube = make<PCubeMapTexture>("cube");
    ASSERT_EQ(PE_RESULT_NO_ERROR, cube->setSizeAndFormat(1, 1, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 0, false));
    *cube->getFaceLevelData(5, 0) = 0x55;
    PTexture3D* volume = make<PTexture3D>("volume");
    ASSERT_EQ(PE_RESULT_NO_ERROR, volume->setSizeAndFormat3D(1, 1, 2, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 1));

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* plainCopy = static_cast<PTexture*>(plain->clone(nullptr, &result));
    ASSERT_NE(nullptr, plainCopy) << result;
    EXPECT_EQ(0, std::memcmp(plain->getImageBlock().getData(), plainCopy->getImageBlock().getData(), 5));
    EXPECT_STREQ("high", plainCopy->getNameHigh());
    EXPECT_EQ(1u, plainCopy->getLowRes());
    EXPECT_EQ(0u, plainCopy->getSizeNormal()) << "variant sizes stay with the original";
    // The clone starts dirty because its bytes have never been uploaded.
    EXPECT_EQ(3u, plainCopy->getDirtyFlags() & 3u);

    auto* cubeCopy = static_cast<PCubeMapTexture*>(cube->clone(nullptr, &result));
    ASSERT_NE(nullptr, cubeCopy) << result;
    EXPECT_EQ(0x55, *cubeCopy->getFaceLevelData(5, 0));
    auto* volumeCopy = static_cast<PTexture3D*>(volume->clone(nullptr, &result));
    ASSERT_NE(nullptr, volumeCopy) << result;
    EXPECT_EQ(2u, volumeCopy->getVolumeDepth());
    EXPECT_EQ(2u, volumeCopy->getDataSize());

    // copyInto refreshes a texture of the same kind only.
    PTexture* target = make<PTexture>("target");
    // The target had no shape of its own before, so copyInto has to bring the shape and the
    // allocation along with the 5 bytes.
    EXPECT_TRUE(plain->copyInto(target));
    EXPECT_EQ(5u, target->getDataSize());
    // A cube map is a PTexture in C++, so this compiles; the kinds are compared at run time and
    // the copy is refused.
    EXPECT_FALSE(plain->copyInto(cube));
    EXPECT_FALSE(plain->copyInto(nullptr));
}

// Device data that counts its deletions.
class CountingPlatformData : public PPlatformData
{
public:
    explicit CountingPlatformData(int32_t* deletions) : m_deletions(deletions) {}
    ~CountingPlatformData() override { ++*m_deletions; }

private:
    // Borrowed from the test and written in the destructor, so the counter has to outlive this
    // object.
    int32_t* m_deletions;
};

TEST_F(PSSGTextureTest, DeviceBoundStateAndBindFlags)
{
    PTexture* t = make<PTexture>("t");
    ASSERT_EQ(PE_RESULT_NO_ERROR, t->setSizeAndFormat(2, 2, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 1, false));
    int32_t deletions = 0;
    t->setPlatformData(new CountingPlatformData(&deletions));
    t->clearDirty(7);
    const uint8_t counter = t->getChangeCounter();
    // Deletes the device data at once and marks the texture dirty, because it has to be uploaded
    // again before it can be used. The two flags were cleared above, so they come from this call.
    t->releasePlatformData();
    EXPECT_EQ(1, deletions);
    EXPECT_EQ(nullptr, t->getPlatformData());
    EXPECT_EQ(3u, t->getDirtyFlags());
    EXPECT_EQ(uint8_t(counter + 1), t->getChangeCounter());
    t->setPlatformData(new CountingPlatformData(&deletions));

    // The change counter wraps.
    for (int32_t i = 0; i < 256; ++i)
        t->advanceChangeCounter();
    // 256 steps bring an 8-bit counter back to where it was. The value is still one above the
    // start, which also shows that setPlatformData did not step it.
    EXPECT_EQ(uint8_t(counter + 1), t->getChangeCounter());

    // localData follows the data: clearing frees it, setting allocates it.
    EXPECT_EQ(PE_RESULT_NO_ERROR, t->setLocalData(false));
    EXPECT_EQ(0u, t->getDataSize());
    EXPECT_EQ(PE_RESULT_NO_ERROR, t->setLocalData(true));
    // The shape outlived the freed data, so the new allocation has the right size without
    // setSizeAndFormat: 2x2 single-byte texels in one level.
    EXPECT_EQ(4u, t->getDataSize());

    // Only the flags that differ from their defaults are written.
    t->setAutomaticBind(false);
    // Together with automaticBind these are the two flags that differ from their defaults. Local
    // data was turned back on above, so localData must be missing from the text.
    t->setKeepLocalAfterBindEditor(true);
    const std::vector<char> saved = save(m_database, false);
    const std::string text(saved.begin(), saved.end());
    EXPECT_NE(std::string::npos, text.find("automaticBind=\"0\""));
    EXPECT_NE(std::string::npos, text.find("keepLocalAfterBindEditor=\"1\""));
    EXPECT_EQ(std::string::npos, text.find("localData="));
    EXPECT_EQ(std::string::npos, text.find("discardLocalAfterBind="));

    // Taken out of the database before it is deleted, so the database isn't left with a pointer to
    // it. Deleting it here, and not when the fixture is torn down, also keeps the counter alive
    // while the device data writes to it.
    m_database->removeObject(t);
    delete t;
    EXPECT_EQ(2, deletions) << "the texture deletes its device data";
}

TEST_F(PSSGTextureTest, DefaultTexturesAreMadeOnceInTheInternalDatabase)
{
    // The default textures are kept for the whole process, so any made earlier are dropped first.
    // A kind outside 0 to 3 gives null.
    resetDefaultTextures();
    EXPECT_EQ(nullptr, getDefaultTexture(4));
    EXPECT_EQ(nullptr, getDefaultTexture(-1));
    const char* const names[] = {"defaultTexture_2D", "defaultTexture_3D", "defaultTexture_CUBE",
                                 "defaultTexture_ARRAY"};
    const PElement* const types[] = {&PTexture::s_element, &PTexture3D::s_element, &PCubeMapTexture::s_element,
                                     &PArrayTexture::s_element};
    // The number of the kind is the index into both lists above, so their order has to follow it:
    // 2D, 3D, cube, array.
    for (int32_t kind = 0; kind < 4; ++kind)
    {
        SCOPED_TRACE(names[kind]);
        PTexture* t = getDefaultTexture(kind);
        ASSERT_NE(nullptr, t);
        EXPECT_STREQ(names[kind], t->getName());
        EXPECT_EQ(types[kind], t->getElement());
        EXPECT_TRUE(t->getDatabase()->isInternalDatabase());
        EXPECT_EQ(1u, t->getWidth());
        EXPECT_EQ(1u, t->getMipCount());
        EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, t->getTexelFormat());
        ASSERT_NE(nullptr, t->getLevelData(0));
        // The OR is 0 only when both bytes are, which checks the first and the last byte of the
        // single 4-byte texel in one go.
        EXPECT_EQ(0u, t->getLevelData(0)[0] | t->getLevelData(0)[3]);
        // A second request must return the same object, not make another one under the same name.
        EXPECT_EQ(t, getDefaultTexture(kind));
    }
    EXPECT_EQ(1u, static_cast<PArrayTexture*>(getDefaultTexture(3))->getSliceCount());
    // The default textures belong to the internal database, so they are reset before it is
    // destroyed. In the other order the kept pointers would refer to textures that are gone, and a
    // later getDefaultTexture could return one.
    resetDefaultTextures();
    PDatabase::destroyInternalDatabase();
}

} // namespace
