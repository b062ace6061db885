// The DXGI tables of the back end, and sub-resource writes read back from the
// graphics stand-in.
#include "scenegraph/dx11/PSSGDX11Formats.h"

#include "platform/d3d11/pdxTestSupport.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/render/PSSGTexture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace PSSG;
using namespace Platform;
using namespace PlatformTest;

namespace
{
// One expected line of the texel format table. The three codes differ where a depth format needs a
// typeless resource that is viewed in two ways: texel format 28 has resource 53, shader view 56
// and target view 55. A zero target view means the table offers no format to render into, as for
// the block-compressed rows with resources 71 to 98.
struct TexelRow
{
    int32_t m_texelFormat;
    uint32_t m_resource;
    uint32_t m_shaderView;
    uint32_t m_targetView;
};

// Every texel format with its resource, shader-view and target-view codes.
const TexelRow c_texelRows[] = {
    {0, 61, 61, 61},  {1, 62, 62, 62},  {2, 49, 49, 0},   {3, 57, 57, 0},   {4, 56, 56, 0},   {5, 42, 42, 0},
    {6, 35, 35, 0},   {7, 28, 28, 28},  {8, 88, 88, 0},   {9, 87, 87, 0},   {10, 11, 11, 0},  {11, 23, 24, 24},
    {12, 71, 71, 0},  {13, 74, 74, 0},  {14, 77, 77, 0},  {15, 80, 80, 0},  {16, 83, 83, 0},  {17, 96, 96, 0},
    {18, 95, 95, 0},  {19, 98, 98, 0},  {20, 10, 10, 10}, {21, 2, 2, 2},    {22, 54, 54, 0},  {23, 41, 41, 41},
    {24, 34, 34, 34}, {25, 16, 16, 16}, {26, 6, 6, 0},    {27, 26, 26, 26}, {28, 53, 56, 55}, {29, 44, 46, 45},
    {30, 39, 41, 40}, {31, 19, 21, 20}, {32, 61, 61, 61}, {33, 49, 49, 49}, {34, 28, 28, 28}, {35, 41, 41, 41},
    {36, 0, 0, 0},
};

TEST(PDX11FormatsTest, EveryTexelFormatHasItsDeviceFormats)
{
    // The rows run from 0 to 36, the unknown code, which makes 37. A texel format added before the
    // unknown one changes that sum and stops the test here until a row is written for it.
    ASSERT_EQ(std::size(c_texelRows), size_t(PTexture::PE_TEXEL_FORMAT_UNKNOWN) + 1);
    for (const TexelRow& row : c_texelRows)
    {
        const PDX11TexelFormats& formats = getDXGITexelFormats(row.m_texelFormat);
        EXPECT_EQ(formats.m_resource, row.m_resource) << "texel format " << row.m_texelFormat;
        EXPECT_EQ(formats.m_shaderView, row.m_shaderView) << "texel format " << row.m_texelFormat;
        EXPECT_EQ(formats.m_targetView, row.m_targetView) << "texel format " << row.m_texelFormat;
        // Whatever the back end creates must have a size for its uploads.
        if (row.m_resource != 0)
        {
            EXPECT_NE(getDXGIBitsPerPixel(formats.m_resource), 0u) << "texel format " << row.m_texelFormat;
            EXPECT_NE(getDXGIBitsPerPixel(formats.m_shaderView), 0u) << "texel format " << row.m_texelFormat;
        }
    }
    // 37 is the first code past the table, and -1 is possible because the parameter is signed. The
    // lookup has to answer both with an all-zero entry instead of indexing outside the table.
    for (const int32_t outside : {-1, 37, 1000})
    {
        const PDX11TexelFormats& formats = getDXGITexelFormats(outside);
        // The codes are unsigned, so an entry of three zeros adds up to 0 and one comparison
        // covers it.
        EXPECT_EQ(formats.m_resource + formats.m_shaderView + formats.m_targetView, 0u) << outside;
    }
}

// The first seven groups of four codes stand for one to four components of one number type, for
// example 41, 16, 6, 2. DXGI has no three-component format of 16-bit or 8-bit integers, or of
// 16-bit floats, so the third place of those groups is 0, as in 58, 37, 0, 13.
TEST(PDX11FormatsTest, EveryDataTypeHasItsVertexFormat)
{
    // Indexed by data-type code; 0 where the input assembler has no format.
    const uint32_t expected[] = {41, 16, 6, 2, 42, 17, 7, 3,  58, 37, 0, 13, 57, 36, 0, 12, 62, 50, 0,  30,
                                 43, 18, 8, 4, 54, 34, 0, 10, 0,  0,  0, 26, 56, 35, 0, 11, 30, 28, 24, 0};
    ASSERT_EQ(std::size(expected), size_t(PDATATYPE_NULL) + 1);
    for (uint32_t code = 0; code < std::size(expected); ++code)
    {
        EXPECT_EQ(getDXGIVertexFormat(code), expected[code]) << "data type " << code;
        // A code without a vertex format has no size to ask for; the others need one.
        if (expected[code] != 0)
        {
            EXPECT_NE(getDXGIBitsPerPixel(expected[code]), 0u) << "data type " << code;
        }
    }
    EXPECT_EQ(getDXGIVertexFormat(PDATATYPE_NONE), 0u);
    // 255 lies far past the last entry, 39, and has to come back as 0 like a type without a
    // format.
    EXPECT_EQ(getDXGIVertexFormat(255), 0u);
}

// The three queries must agree with one another. An element is one texel, or one 4x4 block when
// the format is compressed, so its bytes are bits / 8 or bits * 16 / 8: format 28 gives 32 / 8 =
// 4, format 71 gives 4 * 16 / 8 = 8, and format 74 gives 8 * 16 / 8 = 16.
TEST(PDX11FormatsTest, SizesOfFormats)
{
    struct Row
    {
        uint32_t m_format;
        // Bits of one texel; for a compressed format this is the block's size spread over its 16
        // texels.
        uint32_t m_bits;
        bool m_blockCompressed;
        uint32_t m_elementBytes;
    };
    const Row rows[] = {
        {2, 128, false, 16},
        {6, 96, false, 12},
        {10, 64, false, 8},
        {19, 64, false, 8},
        {28, 32, false, 4},
        {44, 32, false, 4},
        {87, 32, false, 4},
        {49, 16, false, 2},
        {61, 8, false, 1},
        // Formats the tables use whose sizes were once missing.
        {74, 8, true, 16},
        {62, 8, false, 1},
        {54, 16, false, 2},
        {55, 16, false, 2},
        {45, 32, false, 4},
        {46, 32, false, 4},
        {40, 32, false, 4},
        {20, 64, false, 8},
        {21, 64, false, 8},
        {8, 96, false, 12},
        // Block-compressed families: bytes of one 4x4 block.
        {71, 4, true, 8},
        {80, 4, true, 8},
        {77, 8, true, 16},
        {83, 8, true, 16},
        {95, 8, true, 16},
        {96, 8, true, 16},
        {98, 8, true, 16},
        {70, 4, true, 8},
        {99, 8, true, 16},
        // Unknown and not byte-addressable.
        {0, 0, false, 0},
        {66, 0, false, 0},
        {100, 0, false, 0},
        {5000, 0, false, 0},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(getDXGIBitsPerPixel(row.m_format), row.m_bits) << "format " << row.m_format;
        EXPECT_EQ(isDXGIBlockCompressed(row.m_format), row.m_blockCompressed) << "format " << row.m_format;
        EXPECT_EQ(getDXGIElementBytes(row.m_format), row.m_elementBytes) << "format " << row.m_format;
    }
}

// The offset is the distance from the start of a full source image to the first element of the
// box: front * depth pitch + row * row pitch + column * element bytes. For compressed formats the
// row and column are divided by 4 first.
TEST(PDX11FormatsTest, BoxOffsetsCountTexelsOrBlocks)
{
    struct Row
    {
        uint32_t m_format;
        // The braces list left, top, front, right, bottom, back. Just the first three move the
        // offset; the far edges are exclusive.
        D3D11_BOX m_box;
        uint32_t m_rowPitch;
        uint32_t m_depthPitch;
        uint64_t m_offset;
    };
    // In the row for format 98, left 4 is block 1, top 8 is block row 2 and front 1 is the second
    // slice, so the offset is 1024 + 2 * 64 + 1 * 16 = 1168. Format 0 has elements of 0 bytes, so
    // its left edge adds nothing and the rows alone count: 4 * 1024.
    const Row rows[] = {
        {28, {8, 4, 0, 16, 8, 1}, 1024, 0, 4 * 1024 + 8 * 4},
        {28, {0, 0, 2, 4, 4, 3}, 64, 4096, 2 * 4096},
        {54, {3, 1, 0, 4, 2, 1}, 32, 0, 32 + 3 * 2}, // R16_FLOAT
        {62, {5, 2, 0, 6, 3, 1}, 16, 0, 2 * 16 + 5}, // R8_UINT
        // Block rows of 16 texels: BC1 32 bytes (4 blocks of 8), BC2 64.
        {71, {8, 4, 0, 16, 8, 1}, 32, 0, 32 + 2 * 8},
        {74, {8, 4, 0, 16, 8, 1}, 64, 0, 64 + 2 * 16},
        {98, {4, 8, 1, 8, 12, 2}, 64, 1024, 1024 + 2 * 64 + 16},
        {0, {8, 4, 0, 16, 8, 1}, 1024, 0, 4 * 1024},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(PDX11SubresourceWriter::getBoxOffset(row.m_format, row.m_box, row.m_rowPitch, row.m_depthPitch),
                  row.m_offset)
            << "format " << row.m_format;
    }
}

class PDX11SubresourceWriterTest : public pdxStandInTest
{
protected:
    // Since 7 is odd, the values repeat only after 256 bytes, so within the images used here (64
    // or 128 bytes) no two bytes are equal and a shifted copy shows up. Two images with different
    // seeds differ at every index: seeds 1 and 101 stay 100 apart modulo 256.
    static std::vector<uint8_t> pattern(size_t bytes, uint8_t seed)
    {
        std::vector<uint8_t> image(bytes);
        for (size_t i = 0; i < bytes; ++i)
            image[i] = uint8_t(seed + i * 7);
        return image;
    }
};

TEST_F(PDX11SubresourceWriterTest, WritesTheLevelAndSliceAndOnlyTheBox)
{
    // Two slices of three levels: level 1 of slice 1 is sub-resource 4.
    D3D11_TEXTURE2D_DESC desc = textureDesc(8, 8, 3, DXGI_FORMAT_R8G8B8A8_UNORM);
    desc.ArraySize = 2;
    pdxOwned<ID3D11Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, texture.put()), S_OK);
    // The last argument says whether the runtime moves the source to the box itself. On the
    // immediate context it does not, so the writer has to add the offset.
    const PDX11SubresourceWriter writer(m_context.get(), texture.get(), DXGI_FORMAT_R8G8B8A8_UNORM, false);
    EXPECT_EQ(writer.getBitsPerPixel(), 32u);

    constexpr uint32_t rowPitch = 4 * 4; // level 1 is 4x4
    const std::vector<uint8_t> whole = pattern(rowPitch * 4, 1);
    const std::vector<uint8_t> boxed = pattern(rowPitch * 4, 101);
    // The 3 is the number of levels per slice, needed to find the sub-resource: level 1 + slice 1
    // * 3 = 4. The null box replaces the whole level and gives the boxed write below a known
    // background.
    ASSERT_EQ(writer.writeSubresource(1, 1, 3, whole.data(), rowPitch, 0, nullptr), PE_RESULT_NO_ERROR);
    // Columns 1 and 2 of rows 2 and 3. The caller passes the start of the full image, and the
    // writer reads from byte 2 * 16 + 1 * 4 = 36.
    const D3D11_BOX box{1, 2, 0, 3, 4, 1};
    ASSERT_EQ(writer.writeSubresource(1, 1, 3, boxed.data(), rowPitch, 0, &box), PE_RESULT_NO_ERROR);
    EXPECT_TRUE(errors().empty()) << errors().front();

    // Bytes 4 to 11 of rows 2 and 3 come from the second image; the rest must still hold the
    // first.
    std::vector<uint8_t> expected = whole;
    for (uint32_t row = 2; row < 4; ++row)
        for (uint32_t byte = 1 * 4; byte < 3 * 4; ++byte)
            expected[row * rowPitch + byte] = boxed[row * rowPitch + byte];
    EXPECT_EQ(readBack(texture.get(), 4, rowPitch, 4), expected);
    // The other slice's level stayed as it was.
    EXPECT_EQ(readBack(texture.get(), 1, rowPitch, 4), std::vector<uint8_t>(rowPitch * 4, 0));
}

TEST_F(PDX11SubresourceWriterTest, BlockCompressedBoxesAreCountedInBlocks)
{
    // 16x16 BC1: four rows of four 8-byte blocks.
    const D3D11_TEXTURE2D_DESC desc = textureDesc(16, 16, 1, DXGI_FORMAT_BC1_UNORM);
    pdxOwned<ID3D11Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, texture.put()), S_OK);
    const PDX11SubresourceWriter writer(m_context.get(), texture.get(), DXGI_FORMAT_BC1_UNORM, false);

    // For compressed data the pitch is the length of a row of blocks, not of texels.
    constexpr uint32_t rowPitch = 4 * 8;
    const std::vector<uint8_t> whole = pattern(rowPitch * 4, 3);
    const std::vector<uint8_t> boxed = pattern(rowPitch * 4, 77);
    ASSERT_EQ(writer.writeSubresource(0, 0, 1, whole.data(), rowPitch, 0, nullptr), PE_RESULT_NO_ERROR);
    const D3D11_BOX box{8, 4, 0, 16, 12, 1}; // blocks 2..3 of block rows 1..2
    // The source starts at 1 * 32 + 2 * 8 = 48, block 2 of block row 1. Counting texels here would
    // land at 4 * 32 + 8 * 8 = 192, past the 128-byte image.
    ASSERT_EQ(writer.writeSubresource(0, 0, 1, boxed.data(), rowPitch, 0, &box), PE_RESULT_NO_ERROR);
    EXPECT_TRUE(errors().empty()) << errors().front();

    std::vector<uint8_t> expected = whole;
    for (uint32_t blockRow = 1; blockRow < 3; ++blockRow)
        for (uint32_t byte = 2 * 8; byte < 4 * 8; ++byte)
            expected[blockRow * rowPitch + byte] = boxed[blockRow * rowPitch + byte];
    EXPECT_EQ(readBack(texture.get(), 0, rowPitch, 4), expected);
}

TEST_F(PDX11SubresourceWriterTest, DeferredWritesWithoutDriverListsLeaveTheOffsetToTheRuntime)
{
    // A device whose driver records no command lists: the runtime moves the
    // source of a deferred boxed write to the box origin itself.
    pdxAdapterConfig adapter = pdxDefaultAdapter();
    adapter.m_driverCommandLists = false;
    // This replaces the device, so it comes before anything is created on it. The macro is needed
    // because a failed ASSERT in a helper leaves the helper but not the test.
    ASSERT_NO_FATAL_FAILURE(recreateDevice(adapter));
    pdxOwned<ID3D11DeviceContext> deferred;
    ASSERT_EQ(m_device->CreateDeferredContext(0, deferred.put()), S_OK);
    const D3D11_TEXTURE2D_DESC desc = textureDesc(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    pdxOwned<ID3D11Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, texture.put()), S_OK);

    const bool runtimeOffset = PDX11SubresourceWriter::runtimeAppliesBoxOffset(deferred.get(), false);
    ASSERT_TRUE(runtimeOffset);
    // The flag makes the writer hand over the image start unmoved. With the offset of 1 * 16 + 2 *
    // 4 = 24 added twice, the box would be read from byte 48 and its second row from byte 64, the
    // end of the image.
    const PDX11SubresourceWriter writer(deferred.get(), texture.get(), DXGI_FORMAT_R8G8B8A8_UNORM, runtimeOffset);
    constexpr uint32_t rowPitch = 4 * 4;
    const std::vector<uint8_t> image = pattern(rowPitch * 4, 11);
    const D3D11_BOX box{2, 1, 0, 4, 3, 1};
    ASSERT_EQ(writer.writeSubresource(0, 0, 1, image.data(), rowPitch, 0, &box), PE_RESULT_NO_ERROR);
    pdxOwned<ID3D11CommandList> list;
    // The deferred context merely records the write; the texture changes when the immediate
    // context executes the list, so the read-back has to follow that.
    ASSERT_EQ(deferred->FinishCommandList(FALSE, list.put()), S_OK);
    m_context->ExecuteCommandList(list.get(), FALSE);

    std::vector<uint8_t> expected(rowPitch * 4, 0);
    for (uint32_t row = 1; row < 3; ++row)
        for (uint32_t byte = 2 * 4; byte < 4 * 4; ++byte)
            expected[row * rowPitch + byte] = image[row * rowPitch + byte];
    EXPECT_EQ(readBack(texture.get(), 0, rowPitch, 4), expected);
    // The errors are asked of the deferred context because the write was made there.
    EXPECT_TRUE(pdxGetErrors(deferred.get()).empty()) << pdxGetErrors(deferred.get()).front();
}

// Both conditions have to hold: the context is deferred and the driver has no command lists of its
// own. A null context answers false instead of being asked for its type.
TEST_F(PDX11SubresourceWriterTest, RuntimeBoxOffsetOnlyForDeferredContextsWithoutDriverLists)
{
    pdxOwned<ID3D11DeviceContext> deferred;
    ASSERT_EQ(m_device->CreateDeferredContext(0, deferred.put()), S_OK);
    EXPECT_TRUE(PDX11SubresourceWriter::runtimeAppliesBoxOffset(deferred.get(), false));
    EXPECT_FALSE(PDX11SubresourceWriter::runtimeAppliesBoxOffset(deferred.get(), true));
    EXPECT_FALSE(PDX11SubresourceWriter::runtimeAppliesBoxOffset(m_context.get(), false));
    EXPECT_FALSE(PDX11SubresourceWriter::runtimeAppliesBoxOffset(nullptr, false));
}

TEST_F(PDX11SubresourceWriterTest, MissingObjectsSendNothing)
{
    const D3D11_TEXTURE2D_DESC desc = textureDesc(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    pdxOwned<ID3D11Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, texture.put()), S_OK);
    const std::vector<uint8_t> image(64, 9);
    // Empties the log so that the final check sees just what the three refused writes might have
    // sent.
    pdxClearCallLog(m_context.get());
    // A writer may be built around a null context or texture; the refusal comes from the write.
    // The three cases leave out the context, the texture and the source data in turn.
    EXPECT_EQ(PDX11SubresourceWriter(nullptr, texture.get(), 28, false)
                  .writeSubresource(0, 0, 1, image.data(), 16, 0, nullptr),
              PE_RESULT_NULL_POINTER_ARGUMENT);
    EXPECT_EQ(PDX11SubresourceWriter(m_context.get(), nullptr, 28, false)
                  .writeSubresource(0, 0, 1, image.data(), 16, 0, nullptr),
              PE_RESULT_NULL_POINTER_ARGUMENT);
    EXPECT_EQ(PDX11SubresourceWriter(m_context.get(), texture.get(), 28, false)
                  .writeSubresource(0, 0, 1, nullptr, 16, 0, nullptr),
              PE_RESULT_NULL_POINTER_ARGUMENT);
    EXPECT_TRUE(pdxGetCallLog(m_context.get()).empty());
}

} // namespace
