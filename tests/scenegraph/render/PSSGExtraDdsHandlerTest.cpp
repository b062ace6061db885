// The "dds" texture handler: textures, cube maps and the extended header
// read level by level, loading by file name through the registry, and the
// malformed or unsupported files it refuses. The files come from the small
// writer of PSSGDdsTestFile.h.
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

class PSSGExtraDdsHandlerTest : public SceneFixture
{
protected:
    // Loads bytes as a file named name; the texture or null.
    PTexture* load(const std::string& bytes, const char* name = "image.dds")
    {
        PMemoryStream stream(name, "", const_cast<char*>(bytes.data()), bytes.size(), false, PSTREAM_INPUT);
        return static_cast<PTexture*>(Extra::loadDdsTexture(&stream, m_database.get()));
    }

    // The texels of every face and level in file order.
    static std::string texels(PTexture& texture)
    {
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
    bgrx.m_formatFlags = 0x40;
    bgrx.m_masks[0] = 0xFF0000;
    bgrx.m_masks[2] = 0xFF;
    bgrx.m_masks[3] = 0;
    DdsFile bc1;
    bc1.m_width = 16;
    bc1.m_height = 8;
    bc1.m_mipCount = 5; // 16x8 to 1x1: blocks 8, 2, 1, 1, 1
    bc1.m_fourCC = "DXT1";
    DdsFile cube;
    cube.m_width = cube.m_height = 8;
    cube.m_mipCount = 4;
    cube.m_fourCC = "DXT5";
    cube.m_caps2 = 0xFE00;
    DdsFile extended;
    extended.m_width = extended.m_height = 2;
    extended.m_extended = true;
    extended.m_extendedWords[0] = 2; // R32G32B32A32_FLOAT
    extended.m_extendedWords[2] = 0x4;
    const Case cases[] = {
        {"rgba with mips", rgba, 256 + 64 + 16 + 4, 256 + 64 + 16 + 4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1},
        {"bgrx", bgrx, 256, 256, 1, PTexture::PE_TEXEL_FORMAT_B8G8R8X8_UNORM, 1},
        // Compressed levels below 4x4 in both directions are passed over.
        {"bc1 to 1x1", bc1, 64 + 16 + 8 + 8 + 8, 64 + 16 + 8, 3, PTexture::PE_TEXEL_FORMAT_BC1, 1},
        {"bc3 cube map", cube, 64 + 16 + 16 + 16, 64 + 16, 2, PTexture::PE_TEXEL_FORMAT_BC3, 6},
        {"extended float cube", extended, 64 + 16, 64 + 16, 2, PTexture::PE_TEXEL_FORMAT_R32G32B32A32_FLOAT, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        DdsFile file = c.m_file;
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
        const size_t data = bytes.size() - c.m_faceBytes * c.m_faces;
        for (uint32_t face = 0; face < c.m_faces; ++face)
            expected += bytes.substr(data + face * c.m_faceBytes, c.m_keptBytes);
        EXPECT_EQ(expected, texels(*texture));
        delete texture;
    }
}

TEST_F(PSSGExtraDdsHandlerTest, RefusesMalformedAndUnsupportedFiles)
{
    struct Case
    {
        const char* m_name;
        DdsFile m_file;
        uint64_t m_bytes;
    };
    DdsFile magic;
    magic.m_magic = "DDS_";
    DdsFile headerSize;
    headerSize.m_headerSize = 128;
    DdsFile unknownFormat;
    unknownFormat.m_fourCC = "ABCD";
    DdsFile unknownMasks;
    unknownMasks.m_bitCount = 24;
    DdsFile noWidth;
    noWidth.m_width = 0;
    DdsFile huge;
    huge.m_width = huge.m_height = 0x10000;
    DdsFile tooManyLevels;
    tooManyLevels.m_mipCount = 5; // 8x8 has four
    DdsFile shortData;
    shortData.m_dataSize = 255;
    DdsFile volume;
    volume.m_caps2 = 0x200000;
    DdsFile partialCube;
    partialCube.m_caps2 = 0x200 | 0x400;
    DdsFile array;
    array.m_extended = true;
    array.m_extendedWords[3] = 2;
    DdsFile oddBlocks;
    oddBlocks.m_width = oddBlocks.m_height = 6;
    oddBlocks.m_fourCC = "DXT1";
    const Case cases[] = {
        {"signature", magic, 256},
        {"header size", headerSize, 256},
        {"unknown four-character code", unknownFormat, 256},
        {"unknown masks", unknownMasks, 256},
        {"zero width", noWidth, 0},
        {"beyond the largest side", huge, 16},
        {"more levels than the size has", tooManyLevels, 256 + 64 + 16 + 4 + 1},
        {"data one byte short", shortData, 0},
        {"volume", volume, 256},
        {"cube map missing faces", partialCube, 6 * 256},
        {"array", array, 512},
        {"compressed size not whole blocks", oddBlocks, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PError::setLastError("");
        EXPECT_EQ(nullptr, load(c.m_file.bytes(c.m_bytes)));
        EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "image.dds refused")) << PError::getLastError();
        EXPECT_EQ(nullptr, m_database->link("ddsTexture"));
    }
    // Cut anywhere inside the headers.
    const std::string whole = DdsFile{}.bytes(256);
    for (size_t length : {size_t(0), size_t(3), size_t(64), size_t(127)})
        EXPECT_EQ(nullptr, load(whole.substr(0, length))) << length;
}

TEST_F(PSSGExtraDdsHandlerTest, LoadsByFileNameThroughTheRegistry)
{
    MemoryFileTest::s_opener.registerType();
    MemoryFileTest::s_files = {{"stone.dds", DdsFile{}.bytes(256)}};
    // Start-up may have listed it already; it is left as found.
    const bool listed = Extra::getDdsTextureHandler().findElementInList(PTextureHandler::getFirst());
    Extra::registerDdsTextureHandler();
    EXPECT_TRUE(PTextureHandler::isHandledExtension("DDS"));
    EXPECT_EQ(Extra::c_ddsHandlerPriority, Extra::getDdsTextureHandler().getPriority());

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PObject* texture =
        PTextureHandler::loadTexture(MemoryFileTest::pathOf("stone.dds").c_str(), m_database.get(), &result);
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, texture);
    EXPECT_STREQ("stone.dds", texture->getName());
    EXPECT_TRUE(texture->isTypeOf(&PTexture::s_element));

    Extra::unregisterDdsTextureHandler();
    EXPECT_FALSE(Extra::getDdsTextureHandler().findElementInList(PTextureHandler::getFirst()));
    if (listed)
        Extra::registerDdsTextureHandler();
    MemoryFileTest::s_opener.unregisterType();
}

} // namespace
