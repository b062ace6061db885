// Textures on the graphics stand-in: the device descriptions, the data
// that reaches the device (at creation, through dirty ranges, by mapping a
// staging copy), copies between device textures and the delayed read-back
// of a render target. Device bytes are read back through a staging copy and
// compared with the texture's memory byte for byte.
#include "scenegraph/dx11/PSSGDX11Texture.h"

#include "scenegraph/dx11/PSSGDX11Formats.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGRenderTarget.h"

#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

using namespace PSSG;
using namespace Platform;
using namespace PlatformTest;

namespace
{
using Data = PDX11TextureData;
using Format = PTexture::PTexelFormatType;

// A render interface whose frame counter the test moves.
class FrameInterface : public PRenderInterface
{
public:
    // Writes the counter directly, so a test can step a read-back from frame to frame without
    // presenting anything.
    void setFrame(uint64_t frame) { m_frameCounter = frame; }
};

// The tests fill texture memory with a known pattern, let the functions under test move it to or
// between device textures, and read the device bytes back for comparison. prepareTextureData,
// reached directly or through resourceOf, is the step that creates or updates the device side.
class PDX11TextureTest : public PSSGDX11Test::DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // Filled after the base set-up, since the device and context pointers are null before it.
        m_access = {&m_interface, m_device.get(), m_context.get()};
    }
    void TearDown() override
    {
        // Checked while the context still exists. The message after the macro is evaluated only on
        // failure, so front() is not called on an empty list.
        EXPECT_TRUE(pdxGetErrors(m_context.get()).empty()) << pdxGetErrors(m_context.get()).front();
        DeviceFixture::TearDown();
    }

    // A texture whose every byte of data is distinct (seeded), so a
    // misplaced row or level shows.
    template <class T = PTexture>
    T* filled(const char* name, uint32_t width, uint32_t height, Format format, uint32_t mips, uint8_t seed = 1)
    {
        T* texture = make<T>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, texture->setSizeAndFormat(width, height, format, mips, true));
        // Only the texture's own image block is filled. For a cube map the other faces have blocks
        // of their own, which a test fills through getFace.
        fill(texture->getImageBlock(), seed);
        return texture;
    }
    static void fill(PTextureImageBlock& block, uint8_t seed)
    {
        // The step of 7 is odd, so the low byte runs through all 256 values before i * 7 repeats,
        // and i / 251 shifts later stretches. With seed 1, byte 0 is 1 and byte 256 is 2, so data
        // misplaced by 256 bytes still shows.
        for (uint32_t i = 0; i < block.getSize(); ++i)
            block.getData()[i] = uint8_t(seed + i * 7 + i / 251);
    }

    // The bytes of one sub-resource, rows packed tightly.
    std::vector<uint8_t> readDevice(ID3D11Resource* resource, uint32_t subresource)
    {
        D3D11_RESOURCE_DIMENSION type{};
        // The interface alone does not tell the dimension, and the casts below depend on it.
        // Whatever is not a 3D texture is taken as 2D, so buffers and 1D textures must not be
        // passed in.
        resource->GetType(&type);
        uint32_t width = 0, height = 0, depth = 1, mips = 0;
        DXGI_FORMAT format{};
        ID3D11Resource* staging = nullptr;
        if (type == D3D11_RESOURCE_DIMENSION_TEXTURE3D)
        {
            D3D11_TEXTURE3D_DESC desc{};
            static_cast<ID3D11Texture3D*>(resource)->GetDesc(&desc);
            width = desc.Width, height = desc.Height, depth = desc.Depth, mips = desc.MipLevels, format = desc.Format;
            desc.Usage = D3D11_USAGE_STAGING, desc.BindFlags = 0, desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            desc.MiscFlags = 0;
            ID3D11Texture3D* made = nullptr;
            EXPECT_EQ(S_OK, m_device->CreateTexture3D(&desc, nullptr, &made));
            staging = made;
        }
        else
        {
            D3D11_TEXTURE2D_DESC desc{};
            static_cast<ID3D11Texture2D*>(resource)->GetDesc(&desc);
            width = desc.Width, height = desc.Height, mips = desc.MipLevels, format = desc.Format;
            // A staging resource cannot have bind flags and needs CPU read access to be mapped.
            // Size, format, level count and array size stay as they were, as CopyResource
            // requires.
            desc.Usage = D3D11_USAGE_STAGING, desc.BindFlags = 0, desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            // Clearing the cube flag leaves a plain array of six slices, so the sub-resource
            // numbers are the same as in the source.
            desc.MiscFlags = 0;
            ID3D11Texture2D* made = nullptr;
            EXPECT_EQ(S_OK, m_device->CreateTexture2D(&desc, nullptr, &made));
            staging = made;
        }
        if (staging == nullptr)
            return {};
        m_context->CopyResource(staging, resource);
        // Sub-resources run level by level within each slice: with three levels, number 7 is slice
        // 2, level 1.
        const uint32_t level = subresource % mips;
        const uint32_t block = isDXGIBlockCompressed(format) ? 4 : 1;
        const uint32_t w = std::max(1u, width >> level), h = std::max(1u, height >> level);
        const uint32_t d = std::max(1u, depth >> level);
        // Sizes round up to whole blocks. A 16x8 BC1 texture is 4x2 at level 2, which gives one
        // block of 8 bytes and one row; a 5x3 RGBA8 level gives three rows of 20 bytes.
        const uint32_t rowBytes = (w + block - 1) / block * getDXGIElementBytes(format);
        const uint32_t rows = (h + block - 1) / block;
        D3D11_MAPPED_SUBRESOURCE mapped{};
        std::vector<uint8_t> bytes;
        if (m_context->Map(staging, subresource, D3D11_MAP_READ, 0, &mapped) == S_OK)
        {
            for (uint32_t z = 0; z < d; ++z)
                for (uint32_t row = 0; row < rows; ++row)
                {
                    // The device chooses the pitches and may pad rows and slices. Stepping by
                    // pitch but copying only rowBytes keeps the padding out of the comparison.
                    const auto* from =
                        static_cast<const uint8_t*>(mapped.pData) + z * mapped.DepthPitch + row * mapped.RowPitch;
                    bytes.insert(bytes.end(), from, from + rowBytes);
                }
            m_context->Unmap(staging, subresource);
        }
        // The copy is held by a raw pointer, so it must be released here or the live-object check
        // at teardown fails.
        staging->Release();
        return bytes;
    }
    static std::vector<uint8_t> levelBytes(PTexture& texture, uint32_t face, uint32_t level)
    {
        // The face matters for cube maps only; other textures ignore it. A level without memory
        // gives an empty vector.
        const uint8_t* data = texture.isTypeOf(&PCubeMapTexture::s_element) ? texture.getFaceLevelData(face, level)
                                                                            : texture.getLevelData(level);
        return data != nullptr ? std::vector<uint8_t>(data, data + texture.getLevelSize(level))
                               : std::vector<uint8_t>();
    }
    ID3D11Resource* resourceOf(PTexture& texture)
    {
        // More than a getter: a dirty texture is created or uploaded here and its dirty flags are
        // cleared. Tests that need a pending range intact must fetch the resource before marking
        // it. The returned pointer is borrowed from the texture's platform data.
        PDX11TextureData* data = prepareTextureData(m_access, texture);
        return data != nullptr ? data->getResource() : nullptr;
    }

    FrameInterface m_interface;
    PDX11DeviceAccess m_access;
};

TEST_F(PDX11TextureTest, DescriptionsFollowDimensionUsageAndAccess)
{
    // A 2x2 BC1 texture is one 4x4 block in every size and pitch.
    PTexture* bc = make<PTexture>("bc");
    ASSERT_EQ(PE_RESULT_NO_ERROR, bc->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_BC1, 3, true));
    // Skipping level 0 of the 4x4 texture leaves 2x2 as the top level and two of the three levels.
    bc->setFirstLevel(1);
    const D3D11_TEXTURE2D_DESC bcDesc = describeTexture2D(*bc, Data::PDIMENSION_2D, 1, PDX11ACCESS_DEFAULT);
    // The 2x2 top level is rounded up to a whole 4x4 block. One BC1 block is 8 bytes, which is why
    // the row of level 1 and the slice of the 1x1 level 2 are both 8.
    EXPECT_EQ(4u, bcDesc.Width);
    EXPECT_EQ(4u, bcDesc.Height);
    EXPECT_EQ(2u, bcDesc.MipLevels);
    EXPECT_EQ(UINT(D3D11_BIND_SHADER_RESOURCE), bcDesc.BindFlags);
    EXPECT_EQ(8u, getLevelRowBytes(*bc, 1));
    EXPECT_EQ(8u, getLevelSliceBytes(*bc, 2));

    auto* cube = make<PCubeMapTexture>("cube");
    ASSERT_EQ(PE_RESULT_NO_ERROR, cube->setSizeAndFormat(8, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 2, true));
    // Usage 3 gives the shader-resource and render-target bindings, where 1 above gave the first
    // alone. The six faces become array slices, and the cube flag lets a cube view be made over
    // them.
    const D3D11_TEXTURE2D_DESC cubeDesc = describeTexture2D(*cube, Data::PDIMENSION_CUBE, 3, PDX11ACCESS_DEFAULT);
    EXPECT_EQ(6u, cubeDesc.ArraySize);
    EXPECT_EQ(UINT(D3D11_RESOURCE_MISC_TEXTURECUBE), cubeDesc.MiscFlags);
    EXPECT_EQ(UINT(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET), cubeDesc.BindFlags);
    const D3D11_SHADER_RESOURCE_VIEW_DESC cubeView = describeShaderResourceView(*cube, Data::PDIMENSION_CUBE);
    EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURECUBE, cubeView.ViewDimension);
    EXPECT_EQ(2u, cubeView.TextureCube.MipLevels);
    // A cube's unordered-access view has only its format.
    const D3D11_UNORDERED_ACCESS_VIEW_DESC cubeAccess = describeUnorderedAccessView(*cube, Data::PDIMENSION_CUBE);
    EXPECT_EQ(D3D11_UAV_DIMENSION_UNKNOWN, cubeAccess.ViewDimension);
    EXPECT_EQ(getDXGITexelFormats(PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM).m_shaderView, UINT(cubeAccess.Format));

    // A volume never gets the unordered-access bind flag; depth halves from
    // the first level on.
    auto* volume = make<PTexture3D>("volume");
    ASSERT_EQ(PE_RESULT_NO_ERROR, volume->setSizeAndFormat3D(8, 8, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 3));
    volume->setFirstLevel(1);
    // Unordered access is asked for here, yet the bind flags below hold only the shader resource.
    // Starting at level 1 halves the depth of 8 to 4, and the view's WSize must agree with it.
    const D3D11_TEXTURE3D_DESC volumeDesc =
        describeTexture3D(*volume, Data::c_usageShaderResource | Data::c_usageUnorderedAccess, PDX11ACCESS_DEFAULT);
    EXPECT_EQ(UINT(D3D11_BIND_SHADER_RESOURCE), volumeDesc.BindFlags);
    EXPECT_EQ(4u, volumeDesc.Depth);
    EXPECT_EQ(4u, describeUnorderedAccessView(*volume, Data::PDIMENSION_VOLUME).Texture3D.WSize);

    // Staging copies bind nothing and are reached by the CPU.
    struct Case
    {
        uint8_t m_access;
        D3D11_USAGE m_usage;
        UINT m_cpu;
    };
    // The last row passes 9, which is none of the named access values, and expects it to fall back
    // to default usage with no CPU access.
    const Case cases[] = {
        {PDX11ACCESS_DEFAULT, D3D11_USAGE_DEFAULT, 0},
        {PDX11ACCESS_IMMUTABLE, D3D11_USAGE_IMMUTABLE, 0},
        {PDX11ACCESS_STAGING_READ, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ},
        {PDX11ACCESS_STAGING_WRITE, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE},
        {PDX11ACCESS_STAGING_READ_WRITE, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE},
        {9, D3D11_USAGE_DEFAULT, 0},
    };
    for (const Case& c : cases)
    {
        const D3D11_TEXTURE2D_DESC desc = describeTexture2D(*bc, Data::PDIMENSION_2D, 1, c.m_access);
        EXPECT_EQ(c.m_usage, desc.Usage) << int(c.m_access);
        EXPECT_EQ(c.m_cpu, desc.CPUAccessFlags) << int(c.m_access);
        EXPECT_EQ(c.m_usage == D3D11_USAGE_STAGING ? 0u : UINT(D3D11_BIND_SHADER_RESOURCE), desc.BindFlags);
    }
}

TEST_F(PDX11TextureTest, TextureDataReachesTheDeviceByteExact)
{
    struct Case
    {
        const char* m_name;
        uint32_t m_width;
        uint32_t m_height;
        Format m_format;
        uint32_t m_mips;
        uint32_t m_firstLevel;
        bool m_cube;
    };
    // The sizes aim at the awkward spots: an odd width and height, a chain down to 1x1, the odd
    // 3x3 level of a 6x6 texture, a BC1 level lower than one block, and a texture whose device
    // copy starts at level 1.
    const Case cases[] = {
        {"plain", 5, 3, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, 0, false},
        {"chain", 16, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 5, 0, false},
        {"r16", 6, 6, PTexture::PE_TEXEL_FORMAT_R16_FLOAT, 3, 0, false},
        {"bc1", 16, 8, PTexture::PE_TEXEL_FORMAT_BC1, 3, 0, false},
        {"bc3FromLevel1", 32, 16, PTexture::PE_TEXEL_FORMAT_BC3, 4, 1, false},
        {"cube", 4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 3, 0, true},
    };
    uint8_t seed = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PTexture* texture = c.m_cube ? filled<PCubeMapTexture>(c.m_name, c.m_width, c.m_height, c.m_format, c.m_mips)
                                     : filled(c.m_name, c.m_width, c.m_height, c.m_format, c.m_mips);
        // Face 0 was filled with seed 1; faces 1 to 5 get 62, 93, 124, 155 and 186, so swapped
        // faces cannot compare equal.
        if (c.m_cube)
            for (uint32_t face = 1; face < 6; ++face)
                fill(*static_cast<PCubeMapTexture*>(texture)->getFace(face), uint8_t(++seed * 31));
        // Set before the device texture is made, because its size and level count are taken from
        // the first level on.
        texture->setFirstLevel(c.m_firstLevel);
        PDX11TextureData* data = prepareTextureData(m_access, *texture);
        ASSERT_NE(nullptr, data) << PError::getLastError();
        ASSERT_NE(nullptr, data->getShaderResourceView());
        EXPECT_EQ(0, texture->getDirtyFlags());
        EXPECT_EQ(data, prepareTextureData(m_access, *texture)) << "a clean texture is left as it is";
        const uint32_t levels = c.m_mips - c.m_firstLevel;
        const uint32_t faces = c.m_cube ? 6 : 1;
        uint64_t bytes = 0;
        for (uint32_t face = 0; face < faces; ++face)
            for (uint32_t j = 0; j < levels; ++j)
            {
                // The device numbers its levels from the first level kept, so device level 0 of
                // the bc3FromLevel1 case is level 1 in memory. The sub-resource index therefore
                // uses levels, not the texture's full mip count.
                const uint32_t level = j + c.m_firstLevel;
                EXPECT_EQ(levelBytes(*texture, face, level), readDevice(data->getResource(), face * levels + j))
                    << "face " << face << " level " << level;
                bytes += texture->getLevelSize(level);
            }
        // Only levels that went to the device are counted, so a skipped level 0 adds nothing.
        EXPECT_EQ(bytes, computeMemorySize(*data));
        EXPECT_EQ(bytes, m_interface.getPlatformDataList(PPLATFORMDATA_LIST_TEXTURE).getMemorySize());
        // Released in each round so that the list's memory total above is that of one texture;
        // otherwise the next case would also count this one.
        texture->releasePlatformData();
    }
}

TEST_F(PDX11TextureTest, DirtyRangesSelectTheLevelsOfEachSlice)
{
    auto* cube = make<PCubeMapTexture>("cube");
    ASSERT_EQ(PE_RESULT_NO_ERROR, cube->setSizeAndFormat(8, 8, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 3, true));
    // Three levels a slice; sub-resources 2 to 5: slice 0 level 2, slice 1
    // all three levels.
    cube->markDirty(PRenderDeviceBound::c_dirtyUpload, {2, 4, nullptr});
    // The range covers sub-resources 2 to 5. With three levels a slice it starts in slice 2 / 3 =
    // 0 and its last one lies in slice 5 / 3 = 1; the end is exclusive, hence 2.
    const PDX11DirtySlices slices = getDirtySlices(*cube, 3, PTextureDirtyRange::c_all);
    EXPECT_EQ(0u, slices.m_first);
    EXPECT_EQ(2u, slices.m_end);
    struct Case
    {
        uint32_t m_slice;
        uint32_t m_maximum;
        uint32_t m_low;
        uint32_t m_high;
    };
    // Low is inclusive and high exclusive. The maximum cuts the range from its start: a limit of 2
    // leaves sub-resources 2 and 3, so slice 1 keeps level 0 alone, and a limit of 1 leaves it
    // nothing.
    const Case cases[] = {
        {0, PTextureDirtyRange::c_all, 2, 3},
        {1, PTextureDirtyRange::c_all, 0, 3},
        {2, PTextureDirtyRange::c_all, 0, 0},
        {1, 2, 0, 1}, // at most two at once: sub-resources 2 and 3
        {1, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        // 9 is no valid answer here, so an output left unwritten shows up, also where the range is
        // empty and 0, 0 is expected.
        uint32_t low = 9, high = 9;
        getDirtyLevels(*cube, c.m_slice, 3, c.m_maximum, low, high);
        EXPECT_EQ(c.m_low, low) << c.m_slice << "/" << c.m_maximum;
        EXPECT_EQ(c.m_high, high) << c.m_slice << "/" << c.m_maximum;
    }
}

TEST_F(PDX11TextureTest, DirtyRangeUploadWritesOnlyTheChangedLevels)
{
    PTexture* texture = filled("partial", 8, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 3);
    // This first call creates the device texture with the original bytes and leaves the texture
    // clean.
    ID3D11Resource* resource = resourceOf(*texture);
    ASSERT_NE(nullptr, resource);
    // Copied now because the refill below overwrites the memory of every level.
    const std::vector<uint8_t> oldLevel2 = levelBytes(*texture, 0, 2);

    fill(texture->getImageBlock(), 99);
    // All levels differ in memory, but only sub-resource 1 is marked. Level 2 must therefore keep
    // its old bytes on the device.
    texture->markDirty(PRenderDeviceBound::c_dirtyUpload, {1, 1, nullptr});
    // This call also carries out the upload. The unchanged pointer shows that an upload flag alone
    // does not recreate the texture.
    ASSERT_EQ(resource, resourceOf(*texture)) << "an upload keeps the device texture";
    EXPECT_EQ(levelBytes(*texture, 0, 1), readDevice(resource, 1));
    EXPECT_EQ(oldLevel2, readDevice(resource, 2)) << "level 2 was not dirty";
    EXPECT_EQ(0, texture->getDirtyFlags());
    EXPECT_EQ(0u, texture->getDirtySubResourceCount());

    // Through a staging copy: mapped rows have the device's own pitch.
    PTexture* volume = nullptr;
    {
        auto* v = make<PTexture3D>("volume");
        ASSERT_EQ(PE_RESULT_NO_ERROR, v->setSizeAndFormat3D(4, 4, 2, PTexture::PE_TEXEL_FORMAT_R8G8_UNORM, 2));
        fill(v->getImageBlock(), 5);
        volume = v;
    }
    for (PTexture* t : {texture, volume})
    {
        SCOPED_TRACE(t->getName());
        // A temporary that only describes the resource to make; the texture's own platform data is
        // not touched. Its usage is 0 because a staging resource binds nothing.
        Data shape(nullptr, t);
        shape.setUsage(0);
        // No initial data is passed, so the bytes compared below can have come only from the
        // mapped upload.
        ID3D11Resource* staging =
            createTextureResource(m_device.get(), *t, shape, nullptr, PDX11ACCESS_STAGING_READ_WRITE);
        ASSERT_NE(nullptr, staging);
        // Marked without a range, which makes every level dirty, so the loop below can compare
        // them all.
        t->markDirty(PRenderDeviceBound::c_dirtyUpload);
        const uint32_t levels = t->getMipCount();
        EXPECT_EQ(PE_RESULT_NO_ERROR, uploadByMapping(m_context.get(), staging, *t, 0, levels, 16));
        for (uint32_t level = 0; level < levels; ++level)
        {
            std::vector<uint8_t> expected = levelBytes(*t, 0, level);
            // For the 4x4x2 volume at two bytes a texel, level 0 is 32 bytes a slice times two
            // slices, and level 1 is 8 bytes times one. The comparison stops at those 64 and 8
            // bytes.
            if (t == volume) // the device halves the depth: level 1 holds one slice
                expected.resize(getLevelSliceBytes(*t, level) * std::max(1u, 2u >> level));
            EXPECT_EQ(expected, readDevice(staging, level)) << "level " << level;
        }
        staging->Release();
    }
}

TEST_F(PDX11TextureTest, CopiesMoveWholeTexturesSlicesAndDirtyLevels)
{
    PTexture* source = filled("source", 8, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 2, 3);
    PTexture* destination = filled("destination", 8, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 2, 77);
    // Neither texture has been prepared, so the copy has to create both device sides itself. The
    // comparison goes through resourceOf, which would upload pending memory, so it also shows that
    // the destination was left clean.
    ASSERT_TRUE(copyTexture(m_access, destination, source));
    for (uint32_t level = 0; level < 2; ++level)
        EXPECT_EQ(levelBytes(*source, 0, level), readDevice(resourceOf(*destination), level));

    auto* cubeA = filled<PCubeMapTexture>("cubeA", 4, 4, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 2, 1);
    auto* cubeB = filled<PCubeMapTexture>("cubeB", 4, 4, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 2, 1);
    // Both cubes start from the same seed, so face 4 gets another one to make the copied slice
    // recognisable.
    fill(*cubeA->getFace(4), 200);
    ASSERT_TRUE(copyTextureSlice(m_access, cubeB, 1, cubeA, 4));
    // With two levels a slice, slice 1 starts at sub-resource 2; its level 1 is number 3 and must
    // still hold cubeB's own bytes.
    EXPECT_EQ(levelBytes(*cubeA, 4, 0), readDevice(resourceOf(*cubeB), 1 * 2 + 0));
    EXPECT_EQ(levelBytes(*cubeB, 1, 1), readDevice(resourceOf(*cubeB), 1 * 2 + 1)) << "only level 0 of the slice";
    EXPECT_FALSE(copyTextureSlice(m_access, cubeB, 6, cubeA, 0)) << "a slice past the cube is refused";
    EXPECT_FALSE(copyTexture(m_access, destination, nullptr));

    // Dirty levels of face 2 from face 0 of another resource.
    ID3D11Resource* resourceA = resourceOf(*cubeA);
    ID3D11Resource* resourceB = resourceOf(*cubeB);
    // Sub-resource 2 * 2 + 1 = 5 is level 1 of slice 2. The dirty range is looked up for the
    // destination slice, while the bytes come from slice 0 of the other resource.
    cubeB->markDirty(PRenderDeviceBound::c_dirtyUpload, {2 * 2 + 1, 1, nullptr});
    copyLevels(m_context.get(), resourceA, 2, resourceB, 0, *cubeB, 2, PTextureDirtyRange::c_all);
    EXPECT_EQ(levelBytes(*cubeB, 0, 1), readDevice(resourceOf(*cubeA), 2 * 2 + 1));
    // Level 0 of the slice was not dirty, so cubeA keeps its own bytes there.
    EXPECT_EQ(levelBytes(*cubeA, 2, 0), readDevice(resourceOf(*cubeA), 2 * 2 + 0));
}

TEST_F(PDX11TextureTest, RefusedCreationIsReportedAndRetried)
{
    PTexture* texture = filled("refused", 4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1);
    struct Case
    {
        pdxFaultKind m_fault;
        const char* m_message;
    };
    const Case cases[] = {
        {PDX_FAULT_TEXTURE2D, "device texture cannot be made"},
        {PDX_FAULT_SHADER_RESOURCE_VIEW, "shader-resource view cannot be made"},
    };
    // Both rounds use the same texture, so the second is already a retry after a failure. In it
    // the device texture is made before the view is refused, and it must be let go again.
    for (const Case& c : cases)
    {
        pdxInjectFault(c.m_fault, E_OUTOFMEMORY);
        EXPECT_EQ(nullptr, prepareTextureData(m_access, *texture));
        const std::string error = PError::getLastError();
        EXPECT_NE(std::string::npos, error.find("\"refused\"")) << error;
        EXPECT_NE(std::string::npos, error.find(c.m_message)) << error;
        // The create flag stays set after a failure; it is what makes the next call try again.
        EXPECT_NE(0, texture->getDirtyFlags() & PRenderDeviceBound::c_dirtyCreate);
        // The platform data itself remains attached to the texture after a failure; only its
        // device objects are absent.
        auto* data = static_cast<Data*>(texture->getPlatformData());
        ASSERT_NE(nullptr, data);
        EXPECT_EQ(nullptr, data->getResource()) << "nothing half-made is kept";
    }
    // No fault is cleared before this call: each injected one was spent on the creation it
    // refused.
    ASSERT_NE(nullptr, prepareTextureData(m_access, *texture)) << "the next attempt succeeds";
    EXPECT_EQ(levelBytes(*texture, 0, 0), readDevice(resourceOf(*texture), 0));

    // With no device there is nothing to create on, and the result is null rather than a crash.
    PDX11DeviceAccess noDevice{};
    EXPECT_EQ(nullptr, prepareTextureData(noDevice, *filled("other", 4, 4, PTexture::PE_TEXEL_FORMAT_R8_UNORM, 1)));
}

TEST_F(PDX11TextureTest, ReadBackCompletesTwoFramesLater)
{
    struct Case
    {
        const char* m_name;
        Format m_target;
        Format m_texture;
        float m_colour;
        uint32_t m_expected;
    };
    // The cases cover equal formats, a format and its LIN counterpart, and ten-bit to eight-bit
    // conversion. The clear sets all four channels, alpha included, so the expected texel is all
    // ones or all zeros.
    const Case cases[] = {
        {"same", PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1.0f, 0xFFFFFFFFu},
        {"linear", PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, PTexture::PE_TEXEL_FORMAT_LIN_R8G8B8A8_UNORM, 0.0f, 0u},
        {"tenBit", PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1.0f,
         0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        auto* target = make<PRenderTarget>((std::string(c.m_name) + "Target").c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSizeAndFormat(0, 4, 2, c.m_target, 0));
        ID3D11Resource* targetResource = resourceOf(*target->getTexture());
        ASSERT_NE(nullptr, targetResource);
        ID3D11RenderTargetView* view = nullptr;
        D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
        viewDesc.Format = DXGI_FORMAT(getDXGITexelFormats(c.m_target).m_targetView);
        viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        ASSERT_EQ(S_OK, m_device->CreateRenderTargetView(targetResource, &viewDesc, &view));
        const FLOAT colour[4] = {c.m_colour, c.m_colour, c.m_colour, c.m_colour};
        // Clearing does not bind the view, so releasing it straight afterwards destroys it.
        m_context->ClearRenderTargetView(view, colour);
        view->Release();

        PTexture* texture = make<PTexture>(c.m_name);
        // Local data is turned off before the size is set, so the texture starts without memory
        // and the request has to provide it.
        ASSERT_EQ(PE_RESULT_NO_ERROR, texture->setLocalData(false));
        ASSERT_EQ(PE_RESULT_NO_ERROR, texture->setSizeAndFormat(4, 2, c.m_texture, 1, true));
        // Cleared so that the upload flag found at the end can only come from the read-back.
        texture->setDirtyFlags(0);
        // The request counts from the frame it is made in: made at 10, it is not ready at 11 and
        // completes at 12.
        m_interface.setFrame(10);
        PReadBackRequest* request = createReadBackRequest(m_access, target, texture);
        ASSERT_NE(nullptr, request) << PError::getLastError();
        ASSERT_TRUE(texture->hasLocalData()) << "the texture gets memory to read into";
        // 0x5A matches neither expected value, so texels that were never written fail. It has to
        // follow the request, which is what gives the texture its memory.
        std::memset(texture->getLevelData(0), 0x5A, texture->getLevelSize(0));
        m_interface.setFrame(11);
        EXPECT_FALSE(request->poll(false));
        m_interface.setFrame(12);
        EXPECT_TRUE(request->poll(false));
        EXPECT_FALSE(request->hasFailed());
        EXPECT_TRUE(request->poll(false)) << "done stays done";
        // The caller owns the request and deletes it; the bytes stay in the texture.
        delete request;
        const std::vector<uint8_t> bytes = levelBytes(*texture, 0, 0);
        ASSERT_EQ(32u, bytes.size());
        for (uint32_t i = 0; i < 8; ++i)
        {
            uint32_t texel = 0;
            std::memcpy(&texel, bytes.data() + i * 4, 4);
            EXPECT_EQ(c.m_expected, texel) << "texel " << i;
        }
        // The memory is now newer than the device texture, so the texture is marked for upload.
        EXPECT_NE(0, texture->getDirtyFlags() & PRenderDeviceBound::c_dirtyUpload);
        // This one waits for the result in the call itself, without the frame counter moving.
        EXPECT_TRUE(readBack(m_access, target, texture)) << "the immediate read-back";
    }

    // Refusals: another size, or the wrong direction between formats.
    auto* target = make<PRenderTarget>("rgbaTarget");
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSizeAndFormat(0, 4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0));
    PTexture* smaller = filled("smaller", 4, 2, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1);
    PTexture* tenBit = filled("tenBitTexture", 4, 4, PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM, 1);
    // A 4x2 texture cannot take a 4x4 target. Next, an eight-bit target is refused for a ten-bit
    // texture, since only the ten-bit to eight-bit direction is converted.
    EXPECT_EQ(nullptr, createReadBackRequest(m_access, target, smaller));
    EXPECT_EQ(nullptr, createReadBackRequest(m_access, target, tenBit));
    EXPECT_FALSE(readBack(m_access, target, tenBit));

    // A request dropped before it completed releases its staging copy (the
    // teardown counts live objects); a refused staging copy is reported.
    PTexture* same = filled("same4x4", 4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1);
    delete createReadBackRequest(m_access, target, same);
    // The next 2D texture to be made is the staging copy, so the fault lands on it.
    pdxInjectFault(PDX_FAULT_TEXTURE2D, E_OUTOFMEMORY);
    EXPECT_EQ(nullptr, createReadBackRequest(m_access, target, same));
    EXPECT_NE(std::string::npos, std::string(PError::getLastError()).find("staging copy cannot be made"));
}

TEST_F(PDX11TextureTest, RowConversionTable)
{
    struct Case
    {
        Format m_destination;
        Format m_source;
        uint32_t m_in;
        uint32_t m_out;
        uint32_t m_written;
    };
    constexpr Format rgba = PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM;
    constexpr Format tenBit = PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM;
    // Channels are scaled and truncated, not shifted: 512 * 255 / 1023 is 127.6 and gives 127,
    // where a shift by two would give 128. The two-bit alpha 1 becomes 255 / 3 = 85. Equal
    // formats, and the LIN and plain float pair, are copied bit for bit.
    const Case cases[] = {
        {rgba, tenBit, 0xFFFFFFFFu, 0xFFFFFFFFu, 8},
        {rgba, tenBit, 512u | 512u << 10 | 512u << 20 | 1u << 30, 127u | 127u << 8 | 127u << 16 | 85u << 24, 8},
        {rgba, tenBit, 0u, 0u, 8},
        {rgba, rgba, 0x12345678u, 0x12345678u, 8},
        {PTexture::PE_TEXEL_FORMAT_LIN_R32_FLOAT, PTexture::PE_TEXEL_FORMAT_R32_FLOAT, 0x3F800000u, 0x3F800000u, 8},
        {tenBit, rgba, 0xFFFFFFFFu, 0xABABABABu, 0}, // the other direction copies nothing
    };
    for (const Case& c : cases)
    {
        // Two equal texels, so the step from one texel to the next is tested as well as the
        // conversion.
        const uint32_t in[2] = {c.m_in, c.m_in};
        // The marker shows whether anything was written: the refused direction must return 0 and
        // leave it in both texels.
        uint32_t out[2] = {0xABABABABu, 0xABABABABu};
        EXPECT_EQ(c.m_written, convertRow(c.m_destination, c.m_source, out, in, 8));
        EXPECT_EQ(c.m_out, out[0]);
        EXPECT_EQ(c.m_out, out[1]);
    }
    // A partial texel is never read or written past the row.
    uint8_t out[6] = {};
    const uint8_t in[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Six bytes hold one whole texel and two bytes over. Only the whole one is converted, so 4 is
    // returned and bytes 4 and 5 of the output stay zero.
    EXPECT_EQ(4u, convertRow(rgba, tenBit, out, in, 6));
    EXPECT_EQ(0, out[4] | out[5]);
}

} // namespace
