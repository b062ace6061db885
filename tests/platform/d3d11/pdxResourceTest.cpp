// Buffers and textures of the graphics stand-in: bytes uploaded come back
// exactly, usage rules refuse what a device refuses, clears fill texels.
#include "pdxTestSupport.h"

using namespace Platform;
using namespace PlatformTest;

namespace
{
// Makes buffers, textures and views on the fixture's device, drives them through the immediate
// context, and checks bytes, result codes and recorded errors. Creation and Map calls answer with
// an HRESULT, while updates, copies, clears and Unmap return nothing and can only report through
// errors(). No test empties that list, so an expected count is a running total for the test.
// Default-usage contents are read through a staging copy, by readBack for 2D textures and by hand
// for buffers and volumes. Objects that get created are held in pdxOwned, because the fixture's
// teardown fails on anything still alive.
class pdxResourceTest : public pdxStandInTest
{
};

// Byte i is seed + 7 * i modulo 256, so pattern(8, 2) is 2, 9, 16, 23, 30, 37, 44, 51. As 7 is
// odd, values repeat only after 256 bytes, and a shifted or swapped row does not compare equal by
// accident.
std::vector<uint8_t> pattern(size_t bytes, uint8_t seed)
{
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

TEST_F(pdxResourceTest, MipChainUploadedWithLooseRowsReadsBackExactly)
{
    // 5 x 3 has levels 5 x 3, 2 x 1 and 1 x 1; the caller's rows carry 12
    // bytes of padding that must not reach the texture.
    const UINT sizes[3][2] = {{5, 3}, {2, 1}, {1, 1}};
    std::vector<std::vector<uint8_t>> tight, loose;
    D3D11_SUBRESOURCE_DATA initial[3];
    for (int level = 0; level < 3; ++level)
    {
        // Four bytes a texel: level 0 has rows of 20 bytes at a pitch of 32, level 2 rows of 4 at
        // a pitch of 16.
        const UINT rowBytes = sizes[level][0] * 4, pitch = rowBytes + 12;
        // Seeds 0, 50 and 100 make the levels differ, so data landing in the wrong level is
        // noticed.
        tight.push_back(pattern(rowBytes * sizes[level][1], static_cast<uint8_t>(level * 50)));
        loose.emplace_back(pitch * sizes[level][1], 0xEE);
        for (UINT row = 0; row < sizes[level][1]; ++row)
            std::memcpy(loose.back().data() + row * pitch, tight.back().data() + row * rowBytes, rowBytes);
        // Adding the next level may reallocate the outer vector, but that moves the inner vectors
        // and leaves their heap blocks in place. The pointer therefore stays valid until
        // CreateTexture2D reads it.
        initial[level] = D3D11_SUBRESOURCE_DATA{loose.back().data(), pitch, 0};
    }
    // A level count of 0 asks for the whole chain, and GetDesc must then report the real count of
    // 3 rather than the 0 passed in.
    const D3D11_TEXTURE2D_DESC desc = textureDesc(5, 3, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    pdxOwned<ID3D11Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, initial, texture.put()), S_OK);
    D3D11_TEXTURE2D_DESC stored;
    texture->GetDesc(&stored);
    EXPECT_EQ(stored.MipLevels, 3u);
    // With a single array slice the sub-resource index equals the mip level.
    for (UINT level = 0; level < 3; ++level)
        EXPECT_EQ(readBack(texture.get(), level, sizes[level][0] * 4, sizes[level][1]), tight[level]) << level;
    EXPECT_TRUE(errors().empty());
}

TEST_F(pdxResourceTest, BlockCompressedLevelsAreWholeBlocks)
{
    // BC1: 8 bytes a 4x4 block. 8 x 8 has 2 x 2 blocks, and 4 x 4, 2 x 2 and
    // 1 x 1 levels each still take one whole block.
    std::vector<std::vector<uint8_t>> levels = {pattern(32, 1), pattern(8, 2), pattern(8, 3), pattern(8, 4)};
    // The pitch spans a row of blocks, not of texels: 8 texels are 2 blocks, so 16 bytes. The
    // smaller levels have one block and a pitch of 8.
    D3D11_SUBRESOURCE_DATA initial[4] = {
        {levels[0].data(), 16, 0}, {levels[1].data(), 8, 0}, {levels[2].data(), 8, 0}, {levels[3].data(), 8, 0}};
    const D3D11_TEXTURE2D_DESC desc = textureDesc(8, 8, 4, DXGI_FORMAT_BC1_UNORM);
    pdxOwned<ID3D11Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, initial, texture.put()), S_OK);
    // Rows are counted in blocks here too: two rows of 16 bytes give the 32 bytes of level 0.
    EXPECT_EQ(readBack(texture.get(), 0, 16, 2), levels[0]);
    EXPECT_EQ(readBack(texture.get(), 3, 8, 1), levels[3]);

    // A box on block edges replaces exactly the lower right block.
    const std::vector<uint8_t> block = pattern(8, 99);
    // Box edges are in texels and the far ones are exclusive: x and y run from 4 up to 8, and
    // depth from 0 to 1 for a 2D texture.
    const D3D11_BOX box{4, 4, 0, 8, 8, 1};
    m_context->UpdateSubresource(texture.get(), 0, &box, block.data(), 8, 0);
    std::vector<uint8_t> expected = levels[0];
    // The second block row starts at byte 16 and its second block 8 bytes further, so bytes 24 to
    // 31 change.
    std::copy(block.begin(), block.end(), expected.begin() + 16 + 8);
    EXPECT_EQ(readBack(texture.get(), 0, 16, 2), expected);

    // A box that splits blocks is refused and changes nothing.
    const D3D11_BOX split{2, 0, 0, 6, 4, 1};
    m_context->UpdateSubresource(texture.get(), 0, &split, block.data(), 8, 0);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(readBack(texture.get(), 0, 16, 2), expected);

    // A top level that is not whole blocks cannot be made at all.
    const D3D11_TEXTURE2D_DESC partial = textureDesc(6, 8, 1, DXGI_FORMAT_BC1_UNORM);
    EXPECT_EQ(m_device->CreateTexture2D(&partial, initial, nullptr), E_INVALIDARG);
}

TEST_F(pdxResourceTest, VolumeSlicesFollowTheirDepthPitch)
{
    // 4 x 2 x 3 in R8: level 0 has three slices of two 4-byte rows, given
    // with a row pitch of 5 and a slice pitch of 16; level 1 is 2 x 1 x 1.
    std::vector<uint8_t> level0(48, 0xEE), level1 = {7, 8};
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                level0[z * 16 + y * 5 + x] = static_cast<uint8_t>(z * 100 + y * 10 + x);
    const D3D11_SUBRESOURCE_DATA initial[2] = {{level0.data(), 5, 16}, {level1.data(), 2, 2}};
    const D3D11_TEXTURE3D_DESC desc{4, 2, 3, 2, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                                    0, 0};
    pdxOwned<ID3D11Texture3D> volume;
    ASSERT_EQ(m_device->CreateTexture3D(&desc, initial, volume.put()), S_OK);
    // CopyResource needs matching size, format and level count, so the staging volume starts from
    // the same description. Only usage, binding and CPU access change, since a staging resource
    // may not be bound.
    D3D11_TEXTURE3D_DESC stagingDesc = desc;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    pdxOwned<ID3D11Texture3D> staging;
    ASSERT_EQ(m_device->CreateTexture3D(&stagingDesc, nullptr, staging.put()), S_OK);
    m_context->CopyResource(staging.get(), volume.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(m_context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const uint8_t* bytes = static_cast<uint8_t*>(mapped.pData);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(bytes[z * mapped.DepthPitch + y * mapped.RowPitch + x], z * 100 + y * 10 + x);
    m_context->Unmap(staging.get(), 0);
    // Sub-resource 1 is the 2 x 1 x 1 level, whose second texel was given as 8.
    ASSERT_EQ(m_context->Map(staging.get(), 1, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[1], 8);
    m_context->Unmap(staging.get(), 1);

    // A slice pitch shorter than the rows of a slice is refused.
    const D3D11_SUBRESOURCE_DATA overlapping[2] = {{level0.data(), 5, 8}, {level1.data(), 2, 2}};
    pdxOwned<ID3D11Texture3D> refused;
    EXPECT_EQ(m_device->CreateTexture3D(&desc, overlapping, refused.put()), E_INVALIDARG);
}

TEST_F(pdxResourceTest, CreationRefusesWhatTheUsageForbids)
{
    uint8_t data[64] = {};
    struct BufferCase
    {
        const char* m_what;
        D3D11_BUFFER_DESC m_desc;
        bool m_withData;
    };
    // Constant buffers come in multiples of 16 bytes, so 40, which is 2 * 16 + 8, is refused. They
    // also may not share the buffer with another binding.
    const BufferCase buffers[] = {
        {"immutable without data", {64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, false},
        {"dynamic readable", {64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ, 0, 0}, false},
        {"default with CPU access",
         {64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
         false},
        {"staging bound", {64, D3D11_USAGE_STAGING, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ, 0, 0}, false},
        {"constant buffer of 40 bytes",
         {40, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
         false},
        {"constant buffer also for vertices",
         {64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_VERTEX_BUFFER, 0, 0, 0},
         false},
        {"empty", {0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, false},
    };
    const D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    for (const BufferCase& c : buffers)
    {
        // Starts as a non-null marker that is not dereferenced, so the null check below proves
        // that a refused creation writes the output pointer.
        ID3D11Buffer* buffer = reinterpret_cast<ID3D11Buffer*>(1);
        EXPECT_EQ(m_device->CreateBuffer(&c.m_desc, c.m_withData ? &initial : nullptr, &buffer), E_INVALIDARG)
            << c.m_what;
        EXPECT_EQ(buffer, nullptr) << c.m_what;
    }
    struct TextureCase
    {
        const char* m_what;
        D3D11_TEXTURE2D_DESC m_desc;
    };
    // A 4 x 4 texture has levels of 4, 2 and 1, so asking for 4 levels is one too many. The BC3
    // entry is exactly one block in size, which leaves the render target binding as the reason for
    // its refusal.
    const TextureCase textures[] = {
        {"depth binding on a colour format",
         textureDesc(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL)},
        {"render target in BC3",
         textureDesc(4, 4, 1, DXGI_FORMAT_BC3_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET)},
        {"dynamic render target", textureDesc(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DYNAMIC,
                                              D3D11_BIND_RENDER_TARGET, D3D11_CPU_ACCESS_WRITE)},
        {"more levels than the chain", textureDesc(4, 4, 4, DXGI_FORMAT_R8G8B8A8_UNORM)},
        {"unknown format", textureDesc(4, 4, 1, DXGI_FORMAT_UNKNOWN)},
        {"vertex binding on a texture",
         textureDesc(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER)},
    };
    for (const TextureCase& c : textures)
        EXPECT_EQ(m_device->CreateTexture2D(&c.m_desc, nullptr, nullptr), E_INVALIDARG) << c.m_what;
    // Cube faces come in sixes, so 4 slices fail and 6 pass. With no output pointer a valid
    // description gives S_FALSE instead of S_OK: it was checked, but no object was made.
    D3D11_TEXTURE2D_DESC cube = textureDesc(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    cube.ArraySize = 4;
    cube.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    EXPECT_EQ(m_device->CreateTexture2D(&cube, nullptr, nullptr), E_INVALIDARG);
    cube.ArraySize = 6;
    EXPECT_EQ(m_device->CreateTexture2D(&cube, nullptr, nullptr), S_FALSE);
}

TEST_F(pdxResourceTest, MapFollowsUsageAndCpuAccess)
{
    struct Case
    {
        D3D11_USAGE m_usage;
        UINT m_cpu;
        D3D11_MAP m_map;
        HRESULT m_expected;
    };
    // Dynamic buffers take only the discard and no-overwrite maps. Staging buffers take plain read
    // and write maps, and only where the CPU access flags cover the direction asked for.
    const Case cases[] = {
        {D3D11_USAGE_DEFAULT, 0, D3D11_MAP_WRITE_DISCARD, E_INVALIDARG},
        {D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_DISCARD, S_OK},
        {D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_NO_OVERWRITE, S_OK},
        {D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE, E_INVALIDARG},
        {D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_READ, E_INVALIDARG},
        {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, D3D11_MAP_READ, S_OK},
        {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, D3D11_MAP_WRITE, E_INVALIDARG},
        {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE, S_OK},
        {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_DISCARD, E_INVALIDARG},
        {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, D3D11_MAP_READ_WRITE, S_OK},
    };
    for (const Case& c : cases)
    {
        // Staging buffers must have no bind flags, or makeBuffer would already fail. The other
        // usages get a vertex binding.
        const UINT bind = c.m_usage == D3D11_USAGE_STAGING ? 0u : static_cast<UINT>(D3D11_BIND_VERTEX_BUFFER);
        pdxOwned<ID3D11Buffer> buffer(makeBuffer(64, c.m_usage, bind, c.m_cpu));
        // Cleared for each case, so a refused Map must leave pData null for the check below to
        // hold.
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(m_context->Map(buffer.get(), 0, c.m_map, 0, &mapped), c.m_expected)
            << c.m_usage << " " << c.m_cpu << " " << c.m_map;
        EXPECT_EQ(mapped.pData != nullptr, c.m_expected == S_OK);
        if (c.m_expected == S_OK)
        {
            // A second map of a mapped sub-resource is refused.
            D3D11_MAPPED_SUBRESOURCE again{};
            EXPECT_EQ(m_context->Map(buffer.get(), 0, c.m_map, 0, &again), E_INVALIDARG);
            m_context->Unmap(buffer.get(), 0);
        }
    }
}

TEST_F(pdxResourceTest, DiscardLosesOldBytesAndNoOverwriteKeepsThem)
{
    pdxOwned<ID3D11Buffer> buffer(
        makeBuffer(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE));
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(m_context->Map(buffer.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memset(mapped.pData, 0x11, 16);
    m_context->Unmap(buffer.get(), 0);
    ASSERT_EQ(m_context->Map(buffer.get(), 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped), S_OK);
    // Byte 15 is the last one, so the write has to have survived over the full length of the
    // buffer.
    EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[15], 0x11);
    m_context->Unmap(buffer.get(), 0);
    ASSERT_EQ(m_context->Map(buffer.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    EXPECT_NE(static_cast<uint8_t*>(mapped.pData)[15], 0x11);
    m_context->Unmap(buffer.get(), 0);
    // Deliberately one Unmap too many. It returns nothing, so the error list is the only place
    // where it shows.
    m_context->Unmap(buffer.get(), 0);
    EXPECT_EQ(errors().size(), 1u) << "a second unmap is reported";
}

TEST_F(pdxResourceTest, UpdatesAndCopiesRefusedByUsageChangeNothing)
{
    const std::vector<uint8_t> original = pattern(64, 5), other = pattern(64, 77);
    pdxOwned<ID3D11Buffer> dynamic(
        makeBuffer(64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE));
    pdxOwned<ID3D11Buffer> immutable(
        makeBuffer(64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, original.data()));
    pdxOwned<ID3D11Buffer> source(makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, other.data()));
    pdxOwned<ID3D11Buffer> constants(makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0));
    pdxOwned<ID3D11Buffer> small(makeBuffer(32, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0));

    // A dynamic buffer is filled through Map, so UpdateSubresource on it is refused.
    m_context->UpdateSubresource(dynamic.get(), 0, nullptr, other.data(), 0, 0);
    m_context->CopyResource(immutable.get(), source.get());
    // For buffers the box counts bytes from left to right, with the other two axes fixed at 0 to
    // 1. A constant buffer takes only whole updates, so these 16 bytes out of 64 are refused.
    const D3D11_BOX box{0, 0, 0, 16, 1, 1};
    m_context->UpdateSubresource(constants.get(), 0, &box, other.data(), 0, 0);
    // CopyResource does not clip: 64 bytes into a buffer of 32 is an error.
    m_context->CopyResource(small.get(), source.get());
    // Ends at byte 80 of a 64-byte buffer. The update is refused as a whole, not cut down to the
    // 16 bytes that would fit.
    const D3D11_BOX outside{48, 0, 0, 80, 1, 1};
    m_context->UpdateSubresource(source.get(), 0, &outside, original.data(), 0, 0);
    // One error for each of the five refused calls above.
    EXPECT_EQ(errors().size(), 5u);

    // The immutable buffer still holds its bytes: copy it out and look.
    pdxOwned<ID3D11Buffer> staging(makeBuffer(64, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ));
    m_context->CopyResource(staging.get(), immutable.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(m_context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(std::memcmp(mapped.pData, original.data(), 64), 0);
    // The buffer has to be unmapped before it can be the target of the next copy.
    m_context->Unmap(staging.get(), 0);

    // A region copy moves exactly the bytes of its box.
    const D3D11_BOX middle{8, 0, 0, 24, 1, 1};
    // Bytes 8 to 23 of the source land at 40 to 55. The 40 bytes before and the 8 after must still
    // be those of the earlier full copy.
    m_context->CopySubresourceRegion(staging.get(), 0, 40, 0, 0, source.get(), 0, &middle);
    ASSERT_EQ(m_context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const uint8_t* bytes = static_cast<uint8_t*>(mapped.pData);
    EXPECT_EQ(std::memcmp(bytes, original.data(), 40), 0);
    EXPECT_EQ(std::memcmp(bytes + 40, other.data() + 8, 16), 0);
    EXPECT_EQ(std::memcmp(bytes + 56, original.data() + 56, 8), 0);
    m_context->Unmap(staging.get(), 0);
    // Still five, so the two copies into the staging buffer raised no error.
    EXPECT_EQ(errors().size(), 5u);
}

TEST_F(pdxResourceTest, ClearsWriteTexelsInTheViewFormat)
{
    struct Case
    {
        DXGI_FORMAT m_format;
        float m_colour[4];
        // The expected bytes in memory order. Their number is also the texel size used to read the
        // texture back.
        std::vector<uint8_t> m_texel;
    };
    // In UNORM 0.5 becomes 127.5, rounded to 0x80, and B8G8R8A8 stores red third. The half floats
    // 1, -2 and 0.5 are 0x3C00, 0xC000 and 0x3800, low byte first. In R10G10B10A2 red fills bits 0
    // to 9, blue 20 to 29 and alpha 30 to 31, which gives 0xFFF003FF.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, {1.0f, 0.5f, 0.0f, 1.0f}, {0xFF, 0x80, 0x00, 0xFF}},
        {DXGI_FORMAT_B8G8R8A8_UNORM, {1.0f, 0.5f, 0.0f, 1.0f}, {0x00, 0x80, 0xFF, 0xFF}},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, {1.0f, -2.0f, 0.5f, 0.0f}, {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x38, 0x00, 0x00}},
        {DXGI_FORMAT_R10G10B10A2_UNORM, {1.0f, 0.0f, 1.0f, 1.0f}, {0xFF, 0x03, 0xF0, 0xFF}},
        {DXGI_FORMAT_R32_FLOAT, {0.25f, 0, 0, 0}, {0x00, 0x00, 0x80, 0x3E}},
    };
    for (const Case& c : cases)
    {
        const D3D11_TEXTURE2D_DESC desc = textureDesc(3, 2, 1, c.m_format, D3D11_USAGE_DEFAULT,
                                                      D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        pdxOwned<ID3D11Texture2D> texture;
        ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, texture.put()), S_OK);
        pdxOwned<ID3D11RenderTargetView> view;
        // Without a description the view takes the texture's own format, so the clear colour is
        // converted to m_format.
        ASSERT_EQ(m_device->CreateRenderTargetView(texture.get(), nullptr, view.put()), S_OK);
        m_context->ClearRenderTargetView(view.get(), c.m_colour);
        const size_t size = c.m_texel.size();
        const std::vector<uint8_t> bytes = readBack(texture.get(), 0, static_cast<UINT>(3 * size), 2);
        // All 3 x 2 texels are compared, so a clear that stops after the first row or texel fails.
        for (size_t texel = 0; texel < 6; ++texel)
            EXPECT_TRUE(std::equal(c.m_texel.begin(), c.m_texel.end(), bytes.begin() + texel * size))
                << c.m_format << " texel " << texel;
    }

    // Depth and stencil clear separately: the typeless resource reads back
    // 24 bits of depth and the stencil byte.
    const D3D11_TEXTURE2D_DESC depthDesc = textureDesc(2, 2, 1, DXGI_FORMAT_R24G8_TYPELESS, D3D11_USAGE_DEFAULT,
                                                       D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
    pdxOwned<ID3D11Texture2D> depth;
    ASSERT_EQ(m_device->CreateTexture2D(&depthDesc, nullptr, depth.put()), S_OK);
    D3D11_DEPTH_STENCIL_VIEW_DESC dsvDesc{};
    // The texture is typeless, so the view has to name the format that says which bits are depth
    // and which stencil.
    dsvDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    dsvDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    pdxOwned<ID3D11DepthStencilView> dsv;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth.get(), &dsvDesc, dsv.put()), S_OK);
    m_context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 7);
    // Only the depth flag is set, so the stencil argument 9 must be ignored and the 7 from the
    // clear before must stay.
    m_context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH, 0.0f, 9);
    // Depth takes the low three bytes of a texel and stencil the top one, so depth 0 with stencil
    // 7 reads 0, 0, 0, 7. Only the first of the two rows is read.
    EXPECT_EQ(readBack(depth.get(), 0, 8, 1), (std::vector<uint8_t>{0, 0, 0, 7, 0, 0, 0, 7}));

    // Unordered-access clears write raw values.
    const D3D11_TEXTURE2D_DESC uavDesc =
        textureDesc(2, 1, 1, DXGI_FORMAT_R32_UINT, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS);
    pdxOwned<ID3D11Texture2D> counters;
    ASSERT_EQ(m_device->CreateTexture2D(&uavDesc, nullptr, counters.put()), S_OK);
    pdxOwned<ID3D11UnorderedAccessView> uav;
    ASSERT_EQ(m_device->CreateUnorderedAccessView(counters.get(), nullptr, uav.put()), S_OK);
    // The format has one channel, so only the first value is used. It is stored low byte first and
    // reads back as 4, 3, 2, 1.
    const UINT values[4] = {0x01020304, 0, 0, 0};
    m_context->ClearUnorderedAccessViewUint(uav.get(), values);
    EXPECT_EQ(readBack(counters.get(), 0, 8, 1), (std::vector<uint8_t>{4, 3, 2, 1, 4, 3, 2, 1}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(pdxResourceTest, ViewsMustFitTheirResource)
{
    // A typeless format lets one texture be seen as D16_UNORM for depth and as R16_UNORM for
    // sampling, provided both bind flags are set.
    D3D11_TEXTURE2D_DESC typelessDesc = textureDesc(4, 4, 1, DXGI_FORMAT_R16_TYPELESS, D3D11_USAGE_DEFAULT,
                                                    D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
    pdxOwned<ID3D11Texture2D> typeless, colour;
    ASSERT_EQ(m_device->CreateTexture2D(&typelessDesc, nullptr, typeless.put()), S_OK);
    const D3D11_TEXTURE2D_DESC colourDesc = textureDesc(4, 4, 2, DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_EQ(m_device->CreateTexture2D(&colourDesc, nullptr, colour.put()), S_OK);

    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // The first number is the most detailed level, the second the count of levels.
    srv.Texture2D = {0, 1};
    srv.Format = DXGI_FORMAT_R16_UNORM;
    // With no output pointer S_FALSE means the view would be valid, so nothing needs releasing.
    EXPECT_EQ(m_device->CreateShaderResourceView(typeless.get(), &srv, nullptr), S_FALSE);
    srv.Format = DXGI_FORMAT_R8G8_UNORM; // same size, other group
    EXPECT_EQ(m_device->CreateShaderResourceView(typeless.get(), &srv, nullptr), E_INVALIDARG);
    srv.Format = DXGI_FORMAT_D16_UNORM; // depth formats are not sampled
    EXPECT_EQ(m_device->CreateShaderResourceView(typeless.get(), &srv, nullptr), E_INVALIDARG);
    // Without a description the view would inherit the typeless format, which cannot be sampled.
    EXPECT_EQ(m_device->CreateShaderResourceView(typeless.get(), nullptr, nullptr), E_INVALIDARG);

    srv.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    // Levels 1 and 2 are asked for, but the texture has only levels 0 and 1.
    srv.Texture2D = {1, 2}; // runs past the last level
    EXPECT_EQ(m_device->CreateShaderResourceView(colour.get(), &srv, nullptr), E_INVALIDARG);
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
    // Back to a level range that exists, so what remains wrong is the cube dimension: the texture
    // has one slice and no cube flag.
    srv.TextureCube = {0, 1};
    EXPECT_EQ(m_device->CreateShaderResourceView(colour.get(), &srv, nullptr), E_INVALIDARG);
    // textureDesc binds as a shader resource by default, so this texture lacks the render target
    // flag.
    EXPECT_EQ(m_device->CreateRenderTargetView(colour.get(), nullptr, nullptr), E_INVALIDARG);

    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
    dsv.Format = DXGI_FORMAT_D16_UNORM;
    dsv.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    // Read-only depth suits D16_UNORM, which has a depth part, so this view is accepted.
    dsv.Flags = D3D11_DSV_READ_ONLY_DEPTH;
    EXPECT_EQ(m_device->CreateDepthStencilView(typeless.get(), &dsv, nullptr), S_FALSE);
    dsv.Flags = D3D11_DSV_READ_ONLY_STENCIL; // a 16-bit depth format has no stencil
    EXPECT_EQ(m_device->CreateDepthStencilView(typeless.get(), &dsv, nullptr), E_INVALIDARG);
}

} // namespace
