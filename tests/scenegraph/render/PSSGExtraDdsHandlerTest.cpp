// The "dds" texture handler: textures, cube maps and the extended header
// read level by level, 24-bit files widened, volume files as 3D textures,
// the pixel-format mapping, loading by file name through the registry, the
// malformed or unsupported files it refuses, and the writer's headers and
// level order. The files come from the small writer of PSSGDdsTestFile.h.
#include "scenegraph/render/PSSGExtraDdsHandler.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/render/PSSGTextureHandler.h"
#include "tests/scenegraph/PSSGDdsTestFile.h"
#include "tests/scenegraph/PSSGSceneTestSupport.h"
#include "tests/scenegraph/render/PSSGMemoryFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace SceneTest;

// Gives the tests a database through m_database, inherited from SceneFixture, and two helpers
// around the loader. A texture returned by load is also an object of that database, so a test can
// find it again by linking its name.
class PSSGExtraDdsHandlerTest : public SceneFixture
{
protected:
    // Loads bytes as a file named name; the texture or null.
    PTexture* load(const std::string& bytes, const char* name = "image.dds")
    {
        // The stream reads straight from the string's own buffer, so bytes must outlive it. The
        // cast is needed because the constructor takes a mutable pointer, and the false goes with
        // a buffer the string keeps, where openMemoryFile passes true with a fresh PMalloc copy.
        PMemoryStream stream(name, "", const_cast<char*>(bytes.data()), bytes.size(), false, PSTREAM_INPUT);
        return static_cast<PTexture*>(Extra::loadDdsTexture(&stream, m_database.get()));
    }

    // The texels of every face and level in file order.
    static std::string texels(PTexture& texture)
    {
        // Faces form the outer loop because a DDS file stores the whole mip chain of one face
        // before the next face begins. With the loops swapped, the cube map comparisons would
        // fail.
        std::string out;
        for (uint32_t face = 0; face < texture.getFaceCount(); ++face)
        {
            for (uint32_t level = 0; level < texture.getMipCount(); ++level)
                out.append(reinterpret_cast<const char*>(texture.getFaceLevelData(face, level)),
                           texture.getLevelSize(level));
        }
        return out;
    }
};

TEST_F(PSSGExtraDdsHandlerTest, ReadsEveryLevelAndFace)
{
    // The two byte counts differ when the file holds levels the texture drops. The first is the
    // distance from one face to the next in the file, the second how much of each face is
    // compared.
    struct Case
    {
        const char* m_name;
        DdsFile m_file;
        uint64_t m_faceBytes; // all levels of one face in the file
        uint64_t m_keptBytes; // the levels the texture keeps
        uint32_t m_mipCount;
        PTexture::PTexelFormatType m_format;
        uint32_t m_faces;
    };
    DdsFile rgba;
    rgba.m_mipCount = 4; // 8x8 down to 1x1
    DdsFile bgrx;
    // Flag 0x40 marks plain RGB without the alpha bit 0x1. Red and blue trade masks while green
    // keeps its place, which gives BGR order with an unused fourth byte.
    bgrx.m_formatFlags = 0x40;
    bgrx.m_masks[0] = 0xFF0000;
    bgrx.m_masks[2] = 0xFF;
    bgrx.m_masks[3] = 0;
    DdsFile bc1;
    // BC1 takes 8 bytes per 4x4 block, so the levels are 64, 16, 8, 8 and 8 bytes. The 4x2 level
    // is kept because only its height is below 4; 2x1 and 1x1 are small both ways and are dropped,
    // leaving three levels.
    bc1.m_width = 16;
    bc1.m_height = 8;
    bc1.m_mipCount = 5; // 16x8 to 1x1: blocks 8, 2, 1, 1, 1
    bc1.m_fourCC = "DXT1";
    DdsFile cube;
    // BC3 takes 16 bytes per block: 8x8 is four blocks or 64 bytes, and 4x4, 2x2 and 1x1 are one
    // block each. That makes 112 bytes per face in the file, of which 80 are kept.
    cube.m_width = cube.m_height = 8;
    cube.m_mipCount = 4;
    cube.m_fourCC = "DXT5";
    // The cube map bit 0x200 together with the six face bits 0x400 to 0x8000.
    cube.m_caps2 = 0xFE00;
    DdsFile extended;
    // At 16 bytes a texel, 2x2 is 64 bytes and 1x1 is 16. The cube is declared by the 0x4 in the
    // extended header's misc word, not by caps2, yet six faces must still come out.
    extended.m_width = extended.m_height = 2;
    extended.m_extended = true;
    extended.m_extendedWords[0] = 2; // R32G32B32A32_FLOAT
    extended.m_extendedWords[2] = 0x4;
    const Case cases[] = {
        {"rgba with mips", rgba, 256 + 64 + 16 + 4, 256 + 64 + 16 + 4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1},
        // 32 bits with any masks but RGBA's read as BGRA.
        {"32-bit bgrx masks", bgrx, 256, 256, 1, PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM, 1},
        // Compressed levels below 4x4 in both directions are passed over.
        {"bc1 to 1x1", bc1, 64 + 16 + 8 + 8 + 8, 64 + 16 + 8, 3, PTexture::PE_TEXEL_FORMAT_BC1, 1},
        {"bc3 cube map", cube, 64 + 16 + 16 + 16, 64 + 16, 2, PTexture::PE_TEXEL_FORMAT_BC3, 6},
        {"extended float cube", extended, 64 + 16, 64 + 16, 2, PTexture::PE_TEXEL_FORMAT_R32G32B32A32_FLOAT, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        DdsFile file = c.m_file;
        // The extended file was left without a level count above, so it takes the expected one, 2.
        // The work is done on a copy because the table is const.
        if (file.m_extended)
            file.m_mipCount = c.m_mipCount;
        const std::string bytes = file.bytes(c.m_faceBytes * c.m_faces);
        PTexture* texture = load(bytes);
        ASSERT_NE(nullptr, texture) << PError::getLastError();
        EXPECT_EQ(texture, m_database->link(texture->getName()));
        EXPECT_EQ(c.m_faces == 6, texture->isTypeOf(&PCubeMapTexture::s_element));
        EXPECT_EQ(file.m_width, texture->getWidth());
        EXPECT_EQ(file.m_height, texture->getHeight());
        EXPECT_EQ(c.m_mipCount, texture->getMipCount());
        EXPECT_EQ(c.m_format, texture->getTexelFormat());
        std::string expected;
        // Counting back from the end finds the first texel whether or not the extended header lies
        // in front of the data.
        const size_t data = bytes.size() - c.m_faceBytes * c.m_faces;
        // Each face is cut at the full stride but only to the kept length. For the BC3 cube, face
        // 1 starts at 112 and 80 bytes are compared, so a loader that forgot to skip the dropped
        // levels would read face 1 from offset 80 and fail here.
        for (uint32_t face = 0; face < c.m_faces; ++face)
            expected += bytes.substr(data + face * c.m_faceBytes, c.m_keptBytes);
        EXPECT_EQ(expected, texels(*texture));
        delete texture;
    }
}

// Every refusal must show in three ways: a null result, an error text that names the file, and no
// texture left in the database.
TEST_F(PSSGExtraDdsHandlerTest, RefusesMalformedAndUnsupportedFiles)
{
    struct Case
    {
        const char* m_name;
        DdsFile m_file;
        // Chosen to suit the header where possible, so that the named fault is what gets the file
        // refused: the 24-bit case brings its full 8 x 8 x 3 = 192 bytes, the partial cube all six
        // faces.
        uint64_t m_bytes;
    };
    DdsFile magic;
    magic.m_magic = "DDS_";
    DdsFile headerSize;
    // The DDS header is 124 bytes; 128 is what it measures together with the signature.
    headerSize.m_headerSize = 128;
    DdsFile unknownFormat;
    unknownFormat.m_fourCC = "ABCD";
    DdsFile rgb24WithAlpha; // 24 bits with the alpha flag: flags 0x41
    rgb24WithAlpha.m_bitCount = 24;
    DdsFile noWidth;
    noWidth.m_width = 0;
    DdsFile huge;
    // 65536 x 65536 x 4 bytes is 2^34, which wraps to 0 in 32-bit arithmetic. A size worked out
    // that way would seem to fit the 16 bytes supplied, so the side limit has to catch it.
    huge.m_width = huge.m_height = 0x10000;
    DdsFile tooManyLevels;
    tooManyLevels.m_mipCount = 5; // 8x8 has four
    DdsFile shortData;
    // The 8x8 level needs 8 x 8 x 4 = 256 bytes, so 255 is the smallest possible shortfall.
    shortData.m_dataSize = 255;
    DdsFile partialCube;
    // The cube map bit with a single face bit. The data for six faces is present, so only the
    // missing bits can be the reason for refusal.
    partialCube.m_caps2 = 0x200 | 0x400;
    DdsFile array;
    array.m_extended = true;
    // This word of the extended header is the array size. Two elements of 256 bytes make up the
    // 512 bytes supplied.
    array.m_extendedWords[3] = 2;
    DdsFile oddBlocks;
    // 6x6 rounds up to 2x2 blocks, which is 32 bytes of BC1, and that much is supplied. The
    // refusal therefore rests on 6 not being a multiple of 4.
    oddBlocks.m_width = oddBlocks.m_height = 6;
    oddBlocks.m_fourCC = "DXT1";
    const Case cases[] = {
        {"signature", magic, 256},
        {"header size", headerSize, 256},
        {"unknown four-character code", unknownFormat, 256},
        {"24 bits with alpha", rgb24WithAlpha, 192},
        {"zero width", noWidth, 0},
        {"beyond the largest side", huge, 16},
        {"more levels than the size has", tooManyLevels, 256 + 64 + 16 + 4 + 1},
        {"data one byte short", shortData, 0},
        {"cube map missing faces", partialCube, 6 * 256},
        {"array", array, 512},
        {"compressed size not whole blocks", oddBlocks, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // Cleared for each case, since a message left by the previous one would also contain the
        // text searched for below.
        PError::setLastError("");
        EXPECT_EQ(nullptr, load(c.m_file.bytes(c.m_bytes)));
        EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "image.dds refused")) << PError::getLastError();
        // "texture" is the name a stream load gives its first texture, so finding it here would
        // mean a refused file had left an object behind.
        EXPECT_EQ(nullptr, m_database->link("texture"));
    }
    // Cut anywhere inside the headers.
    const std::string whole = DdsFile{}.bytes(256);
    // The lengths stand for an empty file, a cut signature, a cut header, and one byte less than
    // the 128 bytes of signature and header.
    for (size_t length : {size_t(0), size_t(3), size_t(64), size_t(127)})
        EXPECT_EQ(nullptr, load(whole.substr(0, length))) << length;
}

TEST_F(PSSGExtraDdsHandlerTest, LoadsByFileNameThroughTheRegistry)
{
    // The opener and the file map are shared by the whole process, so the opener is unregistered
    // again at the end of the test.
    MemoryFileTest::s_opener.registerType();
    MemoryFileTest::s_files = {{"stone.dds", DdsFile{}.bytes(256)}};
    // Start-up may have listed it already; it is left as found.
    const bool listed = Extra::getDdsTextureHandler().findElementInList(PTextureHandler::getFirst());
    Extra::registerDdsTextureHandler();
    // Asked in upper case although the file below ends in .dds, so the extension has to match
    // regardless of case.
    EXPECT_TRUE(PTextureHandler::isHandledExtension("DDS"));
    EXPECT_EQ(Extra::c_ddsHandlerPriority, Extra::getDdsTextureHandler().getPriority());

    // Starts as an error, so the check for no error proves that loadTexture wrote the result.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PObject* texture =
        PTextureHandler::loadTexture(MemoryFileTest::pathOf("stone.dds").c_str(), m_database.get(), &result);
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, texture);
    // Through the registry the texture is named after its file, while the direct stream loads in
    // the other tests produce "texture".
    EXPECT_STREQ("stone.dds", texture->getName());
    EXPECT_TRUE(texture->isTypeOf(&PTexture::s_element));

    Extra::unregisterDdsTextureHandler();
    EXPECT_FALSE(Extra::getDdsTextureHandler().findElementInList(PTextureHandler::getFirst()));
    // Puts the handler back if it was listed before, so that tests running later in the process
    // find the list as this one did.
    if (listed)
        Extra::registerDdsTextureHandler();
    MemoryFileTest::s_opener.unregisterType();
}

// Needs no fixture: the mapping works on the header bytes alone, without a database or texels.
TEST(PSSGExtraDdsFormatTest, PixelFormatsMapAsTheFileNamesThem)
{
    struct Case
    {
        const char* m_name;
        DdsFile m_file;
        // A plain integer, so that one column can hold both texel formats and the not-supported
        // answer.
        int32_t m_format;
    };
    auto fourCC = [](const char* code)
    {
        DdsFile file;
        file.m_fourCC = code;
        return file;
    };
    // Numeric codes are stored as a binary word, so 111 becomes the bytes 6F 00 00 00. Those zeros
    // cannot travel in a C string, hence the "xxxx" marker and the borrowed mask, which the loop
    // swaps in.
    auto numeric = [](uint32_t code)
    {
        DdsFile file;
        file.m_fourCC = "xxxx";
        file.m_masks[0] = code; // placed below into the FourCC word
        return file;
    };
    // Only the alpha mask is replaced; red, green and blue keep the RGBA layout of a default
    // DdsFile, which is why the "32 rgba" case maps to R8G8B8A8.
    auto bits = [](uint32_t count, uint32_t flags, uint32_t alpha)
    {
        DdsFile file;
        file.m_bitCount = count;
        file.m_formatFlags = flags;
        file.m_masks[3] = alpha;
        return file;
    };
    DdsFile bgra = bits(32, 0x41, 0xFF000000);
    bgra.m_masks[0] = 0xFF0000;
    bgra.m_masks[2] = 0xFF;
    // Two negative answers are kept apart. Not supported means the header matches no rule, while
    // PE_TEXEL_FORMAT_UNKNOWN is a recognised layout without a usable texel format, such as 16
    // bits without alpha.
    const int32_t none = Extra::c_ddsFormatNotSupported;
    const Case cases[] = {
        {"DXT1", fourCC("DXT1"), PTexture::PE_TEXEL_FORMAT_BC1},
        {"DXT3", fourCC("DXT3"), PTexture::PE_TEXEL_FORMAT_BC2},
        {"DXT5", fourCC("DXT5"), PTexture::PE_TEXEL_FORMAT_BC3},
        {"ATI1", fourCC("ATI1"), PTexture::PE_TEXEL_FORMAT_BC4},
        {"ATI2", fourCC("ATI2"), PTexture::PE_TEXEL_FORMAT_BC5},
        {"DXT2", fourCC("DXT2"), none},
        {"111", numeric(111), PTexture::PE_TEXEL_FORMAT_R16_FLOAT},
        {"116", numeric(116), PTexture::PE_TEXEL_FORMAT_R32G32B32A32_FLOAT},
        {"63", numeric(63), PTexture::PE_TEXEL_FORMAT_UNKNOWN},
        {"36", numeric(36), none},
        {"32 rgba", bits(32, 0x41, 0xFF000000), PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM},
        {"32 bgra", bgra, PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM},
        {"32 no alpha", bits(32, 0x40, 0), PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM},
        {"24 rgb", bits(24, 0x40, 0), PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM},
        {"24 rgb with alpha flag", bits(24, 0x41, 0), none},
        {"8", bits(8, 0x20000, 0), PTexture::PE_TEXEL_FORMAT_R8_UNORM},
        {"16 no alpha", bits(16, 0x40, 0), PTexture::PE_TEXEL_FORMAT_UNKNOWN},
        {"16 alpha 0xF000", bits(16, 0x41, 0xF000), PTexture::PE_TEXEL_FORMAT_UNKNOWN},
        {"16 alpha 1", bits(16, 0x41, 1), PTexture::PE_TEXEL_FORMAT_UNKNOWN},
        {"16 alpha 0xFF", bits(16, 0x41, 0xFF), none},
        {"12", bits(12, 0x40, 0), none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        std::string bytes = c.m_file.bytes(0);
        // Skips the four signature bytes, because the mapping function counts its offsets from the
        // header itself.
        uint8_t* header = reinterpret_cast<uint8_t*>(bytes.data()) + 4;
        // The null test comes first because bit-count files have no code and strcmp must not be
        // given null. For marked files the number goes to header offset 80, which is file offset
        // 84, where the FourCC lies.
        if (std::strcmp(c.m_file.m_fourCC != nullptr ? c.m_file.m_fourCC : "", "xxxx") == 0)
            std::memcpy(header + 80, &c.m_file.m_masks[0], 4);
        EXPECT_EQ(c.m_format, Extra::s_getDDSTexelFormat(header));
    }
}

TEST_F(PSSGExtraDdsHandlerTest, PackedTexelsWidenVolumesComeWithoutTexelsAndUnknownFormatsGo)
{
    // A 4x2 24-bit file: each texel widened with a fourth byte of 0xFF.
    DdsFile rgb;
    rgb.m_width = 4;
    rgb.m_height = 2;
    rgb.m_bitCount = 24;
    rgb.m_formatFlags = 0x40;
    // 4 x 2 texels of 3 bytes each.
    const std::string bytes = rgb.bytes(24);
    PTexture* texture = load(bytes);
    ASSERT_NE(nullptr, texture) << PError::getLastError();
    EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM, texture->getTexelFormat());
    EXPECT_STREQ("texture", texture->getName());
    const uint8_t* texels = texture->getLevelData(0);
    // The file advances by 3 bytes and the texture by 4: texel 2 comes from file bytes 6 to 8 and
    // lands in bytes 8 to 11, with 0xFF in byte 11. The order within a texel stays the same.
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(uint8_t(bytes[bytes.size() - 24 + 3 * i]), texels[4 * i]) << i;
        EXPECT_EQ(uint8_t(bytes[bytes.size() - 24 + 3 * i + 2]), texels[4 * i + 2]) << i;
        EXPECT_EQ(0xFF, texels[4 * i + 3]) << i;
    }

    DdsFile volume;
    volume.m_width = 8;
    volume.m_height = 4;
    volume.m_depth = 4;
    volume.m_mipCount = 3;
    // The volume bit of caps2. The file is then built with no data at all and must still load,
    // because for a volume the size, depth and level count come from the header alone.
    volume.m_caps2 = 0x200000;
    PTexture* texture3D = load(volume.bytes(0));
    ASSERT_NE(nullptr, texture3D) << PError::getLastError();
    // An assertion rather than an expectation, because the cast on the next line is only valid for
    // a PTexture3D.
    ASSERT_TRUE(texture3D->isTypeOf(&PTexture3D::s_element));
    EXPECT_EQ(4u, static_cast<PTexture3D*>(texture3D)->getVolumeDepth());
    EXPECT_EQ(3u, texture3D->getMipCount());
    EXPECT_EQ(8u, texture3D->getWidth());
    EXPECT_EQ(0, std::strncmp("texture", texture3D->getName(), 7)) << "unique names from \"texture\"";
    // The first texture is still alive and holds "texture", so the second must receive a different
    // name with the same beginning.
    EXPECT_STRNE(texture->getName(), texture3D->getName());

    DdsFile sixteen;
    sixteen.m_bitCount = 16;
    sixteen.m_formatFlags = 0x40;
    // 16 bits map to the unknown format, which the texture element refuses
    // to size: the texture made for it goes again.
    const uint32_t objects = m_database->getObjectCount(&PTexture::s_element);
    EXPECT_EQ(nullptr, load(sixteen.bytes(0)));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "refuses")) << PError::getLastError();
    EXPECT_EQ(objects, m_database->getObjectCount(&PTexture::s_element));
    delete texture3D;
    delete texture;
}

// Derives from the loader's fixture so that a written file can be passed to load and compared with
// the texture it came from.
class PSSGExtraDdsWriterTest : public PSSGExtraDdsHandlerTest
{
protected:
    PTexture* make(const PElement& type, const char* name, uint32_t width, uint32_t height,
                   PTexture::PTexelFormatType format, uint32_t levels)
    {
        PResult result = PE_RESULT_NO_ERROR;
        auto* texture = static_cast<PTexture*>(m_database->createObject(&type, name, &result));
        EXPECT_NE(nullptr, texture);
        EXPECT_EQ(PE_RESULT_NO_ERROR, texture->setSizeAndFormat(width, height, format, levels, true));
        for (uint32_t face = 0; face < texture->getFaceCount(); ++face)
        {
            for (uint32_t level = 0; level < levels; ++level)
            {
                uint8_t* data = texture->getFaceLevelData(face, level);
                // The pattern starts at a different value for each face and level and wraps at
                // 256: face 1 starts at 50, its level 1 at 63, and level 1 of face 5 at 263 - 256
                // = 7. Data written in the wrong order therefore shows up in a comparison.
                for (uint32_t i = 0; i < texture->getLevelSize(level); ++i)
                    data[i] = uint8_t(face * 50 + level * 13 + i);
            }
        }
        EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->addObject(texture));
        return texture;
    }

    static std::string write(PTexture* texture, PResult* result)
    {
        PMemoryStream stream(64, PSTREAM_OUTPUT);
        *result = Extra::s_writeDDS(texture, &stream);
        // Built with an explicit length because the header contains zero bytes, and copied out
        // before the stream and its buffer go.
        return std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    }

    static uint32_t word(const std::string& bytes, size_t offset)
    {
        // Copied rather than read through a cast pointer, so alignment does not matter. DDS words
        // are little-endian, as is the machine this expects.
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
};

TEST_F(PSSGExtraDdsWriterTest, HeadersAndLevelSizes)
{
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    // 64x32 BC1 with two levels: linear size 1024, level 1 of 256 bytes.
    const std::string bc1 = write(make(PTexture::s_element, "bc1", 64, 32, PTexture::PE_TEXEL_FORMAT_BC1, 2), &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    EXPECT_EQ("DDS ", bc1.substr(0, 4));
    EXPECT_EQ(124u, word(bc1, 4));
    // 0x81007 joins the caps, height, width, pixel format and linear size flags; 0x20000 says the
    // mip count is valid.
    EXPECT_EQ(0x81007u | 0x20000u, word(bc1, 8));
    EXPECT_EQ(32u, word(bc1, 12));
    EXPECT_EQ(64u, word(bc1, 16));
    // 16 x 8 blocks of 8 bytes. Uncompressed files, as the next one shows, go out without the
    // linear size flag.
    EXPECT_EQ(1024u, word(bc1, 20));
    EXPECT_EQ(2u, word(bc1, 28));
    EXPECT_EQ(32u, word(bc1, 76));
    EXPECT_EQ(4u, word(bc1, 80));
    EXPECT_EQ("DXT1", bc1.substr(84, 4));
    // Texture 0x1000, complex 0x8 and mipmap 0x400000; the last two appear because there is more
    // than one level.
    EXPECT_EQ(0x401008u, word(bc1, 108));
    EXPECT_EQ(128u + 1024u + 256u, bc1.size());

    // One level: mip count 0, no mip flag, caps 0x1000; then read back.
    PTexture* rgba = make(PTexture::s_element, "rgba", 4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1);
    const std::string plain = write(rgba, &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    EXPECT_EQ(0x1007u, word(plain, 8));
    EXPECT_EQ(0u, word(plain, 28));
    EXPECT_EQ(0x41u, word(plain, 80));
    EXPECT_EQ(32u, word(plain, 88));
    EXPECT_EQ(0x1000u, word(plain, 108));
    PTexture* back = load(plain);
    ASSERT_NE(nullptr, back) << PError::getLastError();
    EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, back->getTexelFormat());
    EXPECT_EQ(0, std::memcmp(rgba->getLevelData(0), back->getLevelData(0), 64));

    // BGRX goes out as 24 bits and comes back widened.
    PTexture* bgrx = make(PTexture::s_element, "bgrx", 2, 2, PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM, 1);
    // The file has no room for the fourth byte and the loader fills it with 0xFF. Unless the
    // source holds 0xFF there too, the comparison of all 16 bytes below would fail.
    for (uint32_t i = 3; i < 16; i += 4)
        bgrx->getLevelData(0)[i] = 0xFF;
    const std::string packed = write(bgrx, &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    EXPECT_EQ(24u, word(packed, 88));
    EXPECT_EQ(128u + 12u, packed.size());
    PTexture* widened = load(packed);
    ASSERT_NE(nullptr, widened) << PError::getLastError();
    EXPECT_EQ(0, std::memcmp(bgrx->getLevelData(0), widened->getLevelData(0), 16));

    // A cube map: caps2 0xFE00, each face with its own levels.
    PTexture* cube = make(PCubeMapTexture::s_element, "cube", 4, 4, PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM, 2);
    const std::string faces = write(cube, &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    EXPECT_EQ(0xFE00u, word(faces, 112));
    // Asserted before the comparisons, which would otherwise read past the end of a short file. A
    // face is 64 + 16 = 80 bytes, so face 1 starts at 208 and its second level at 272.
    ASSERT_EQ(128u + 6u * (64u + 16u), faces.size());
    EXPECT_EQ(0, std::memcmp(faces.data() + 128 + 80, cube->getFaceLevelData(1, 0), 64));
    EXPECT_EQ(0, std::memcmp(faces.data() + 128 + 80 + 64, cube->getFaceLevelData(1, 1), 16));
}

TEST_F(PSSGExtraDdsWriterTest, RefusedFormatsStreamsAndFailedWrites)
{
    PResult result = PE_RESULT_NO_ERROR;
    // BC2 can be loaded, as DXT3, but the writer has no form for it. The answer differs from the
    // one for a bad stream below.
    write(make(PTexture::s_element, "bc2", 8, 8, PTexture::PE_TEXEL_FORMAT_BC2, 1), &result);
    EXPECT_EQ(PE_RESULT_FEATURE_NOT_AVAILABLE, result);
    write(make(PTexture::s_element, "float", 8, 8, PTexture::PE_TEXEL_FORMAT_R32_FLOAT, 1), &result);
    EXPECT_EQ(PE_RESULT_FEATURE_NOT_AVAILABLE, result);

    PTexture* texture = make(PTexture::s_element, "rgba", 8, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1);
    // An 8x8 RGBA level is 256 bytes. After the 128-byte header only 72 of these 200 are left, so
    // the write fails at the level; with 16 bytes it already fails at the header.
    char buffer[200];
    PMemoryStream input(buffer, sizeof(buffer), false, PSTREAM_INPUT);
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::s_writeDDS(texture, &input));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::s_writeDDS(texture, nullptr));
    // Room for the header only: the level's write fails.
    PMemoryStream small(buffer, sizeof(buffer), false, PSTREAM_OUTPUT);
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, Extra::s_writeDDS(texture, &small));
    PMemoryStream tiny(buffer, 16, false, PSTREAM_OUTPUT);
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, Extra::s_writeDDS(texture, &tiny));
}

} // namespace
