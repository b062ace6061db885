// The Direct3D 11 platform data of each kind on the graphics stand-in: what
// a texture's data is shaped as, the memory each kind accounts for, and
// that every device object held is released exactly once.
#include "scenegraph/dx11/PSSGDX11PlatformData.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/render/PSSGConstantBuffer.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

using namespace PSSG;
using namespace Platform;
using namespace PlatformTest;

namespace
{
// Helpers that make raw device objects for the platform data under test. Each returns an object
// with one reference, which the caller must hand to a data object or to an owning pointer; one
// that is dropped stays alive and shows up in the live-object count.
class PDX11PlatformDataTest : public PSSGDX11Test::DeviceFixture
{
protected:
    ID3D11Buffer* buffer(UINT bytes)
    {
        // The usage and bind flags are fixed, as the tests look at the byte width and the identity
        // of the buffer.
        const D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        ID3D11Buffer* result = nullptr;
        EXPECT_EQ(S_OK, m_device->CreateBuffer(&desc, nullptr, &result));
        return result;
    }
    ID3D11Texture2D* texture2D(UINT width, UINT height, UINT mips, UINT slices, DXGI_FORMAT format, UINT bind)
    {
        // One sample per texel, so the accounted bytes depend on size, levels, slices and format
        // alone.
        const D3D11_TEXTURE2D_DESC desc{width, height, mips, slices, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        ID3D11Texture2D* result = nullptr;
        EXPECT_EQ(S_OK, m_device->CreateTexture2D(&desc, nullptr, &result));
        return result;
    }
    ID3D11DepthStencilView* depthView(ID3D11Texture2D* depth)
    {
        // A null description gives a view with the texture's own format. Repeated calls on one
        // texture give separate view objects, so their releases can be counted one by one.
        ID3D11DepthStencilView* view = nullptr;
        EXPECT_EQ(S_OK, m_device->CreateDepthStencilView(depth, nullptr, &view));
        return view;
    }
};

TEST_F(PDX11PlatformDataTest, TextureDataTakesItsDimensionAndUsageFromTheTexture)
{
    using Data = PDX11TextureData;
    PTexture* plain = make<PTexture>("plain");
    ASSERT_EQ(PE_RESULT_NO_ERROR, plain->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, true));
    PTexture* colourTarget = make<PTexture>("colour");
    // The target flag is enough here; the texture gets no size, since dimension and usage are
    // taken from its kind and flags.
    colourTarget->setRenderTargetTexture(true);
    PTexture* depthTarget = make<PTexture>("depth");
    // The depth format is what sets this target apart from the colour one, in usage 5 against 3.
    ASSERT_EQ(PE_RESULT_NO_ERROR, depthTarget->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_DEPTH32, 1, true));
    depthTarget->setRenderTargetTexture(true);
    PTexture* computed = make<PTexture>("computed");
    // The flags are added to those the texture already has, so the usage keeps its base bit of 1.
    computed->setBindFlags(uint8_t(computed->getBindFlags() | PRenderDeviceBound::c_bindUnorderedAccess |
                                   PRenderDeviceBound::c_bindDynamic));
    struct Case
    {
        PTexture* m_texture;
        Data::PDimension m_dimension;
        uint8_t m_usage;
    };
    // Usage is a set of bits. A plain texture has 1, a colour target adds 2 and gives 3, a depth
    // target adds 4 and gives 5. The computed texture adds 8 and 16 for its two extra flags, 25 in
    // all.
    const Case cases[] = {
        {plain, Data::PDIMENSION_2D, 1},
        {make<PCubeMapTexture>("cube"), Data::PDIMENSION_CUBE, 1},
        {make<PArrayTexture>("array"), Data::PDIMENSION_2D_ARRAY, 1},
        {make<PTexture3D>("volume"), Data::PDIMENSION_VOLUME, 1},
        {colourTarget, Data::PDIMENSION_2D, 3},
        {depthTarget, Data::PDIMENSION_2D, 5},
        {computed, Data::PDIMENSION_2D, 1 | 8 | 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_texture->getName());
        Data data(nullptr, c.m_texture);
        EXPECT_EQ(c.m_dimension, data.getDimension());
        EXPECT_EQ(c.m_usage, data.getUsage());
    }

    // A plain texture whose file gives it a depth is a volume; depth 0 is not.
    for (const auto& [depth, dimension] : {std::pair{4, Data::PDIMENSION_VOLUME}, std::pair{0, Data::PDIMENSION_2D}})
    {
        SCOPED_TRACE(depth);
        // The texture is loaded from a file because the depth is an attribute there. The element
        // is a plain TEXTURE, so its type alone would give a 2D dimension.
        const std::string element = "<TEXTURE id=\"t\" width=\"1\" height=\"1\" texelFormat=\"u8\" streamed=\"1\" "
                                    "depth=\"" +
                                    std::to_string(depth) +
                                    "\" >\n<TEXTUREIMAGEBLOCK size=\"1\" >\n<TEXTUREIMAGEBLOCKDATA >\n01\n"
                                    "</TEXTUREIMAGEBLOCKDATA>\n</TEXTUREIMAGEBLOCK>\n</TEXTURE>\n";
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        std::unique_ptr<PDatabase> loaded = load(xmlFile(element), &result);
        ASSERT_EQ(PE_RESULT_NO_ERROR, result) << PError::getLastError();
        // The texture belongs to the loaded database, which stays alive to the end of this pass
        // through the loop.
        auto* texture = static_cast<PTexture*>(loaded->link("t"));
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(dimension, Data(nullptr, texture).getDimension());
    }
}

TEST_F(PDX11PlatformDataTest, KindsAccountTheBytesOfTheirDeviceObjects)
{
    // Declared outside the block so that it outlives the data registered with it and can be read
    // after that data is deleted.
    PPlatformDataList list;
    {
        PDX11DataBlockData block(nullptr, nullptr);
        // The list is set before the first buffer, so each later change of size is passed on to
        // it.
        block.setList(&list);
        block.setBuffer(buffer(256));
        EXPECT_EQ(256u, list.getMemorySize());
        // The total must become 64 and not 320, which shows that the old size is taken off as the
        // new one is added.
        block.setBuffer(buffer(64)); // the first one is released
        EXPECT_EQ(64u, list.getMemorySize());
        block.setBuffer(nullptr);
        EXPECT_EQ(0u, block.getMemorySize());
        // Left in place on purpose: the destructor has to release this buffer and take its 32
        // bytes off the list.
        block.setBuffer(buffer(32));
    }
    EXPECT_EQ(0u, list.getMemorySize()) << "deletion frees the whole size once";

    struct Case
    {
        const char* m_name;
        UINT m_width, m_height, m_mips, m_slices;
        DXGI_FORMAT m_format;
        uint64_t m_bytes;
    };
    // RGBA8 has 4 bytes a texel: 4x4 is 64 and its 2x2 level 16. BC1 has 8 bytes per 4x4 block, so
    // 8x8 is four blocks, 32 bytes, and the next level is one block, 8 bytes. BC3 has 16 bytes per
    // block, and the 4x4, 2x2 and 1x1 levels each round up to a whole block, 48 bytes in total.
    const Case cases[] = {
        {"two levels", 4, 4, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 64 + 16},
        {"array of three", 2, 2, 1, 3, DXGI_FORMAT_R8G8B8A8_UNORM, 3 * 16},
        {"block compressed", 8, 8, 2, 1, DXGI_FORMAT_BC1_UNORM, 32 + 8},
        {"levels below one block", 4, 4, 3, 1, DXGI_FORMAT_BC3_UNORM, 3 * 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PDX11TextureData data(nullptr, nullptr);
        data.setList(&list);
        ID3D11Texture2D* texture =
            texture2D(c.m_width, c.m_height, c.m_mips, c.m_slices, c.m_format, D3D11_BIND_SHADER_RESOURCE);
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(S_OK, m_device->CreateShaderResourceView(texture, nullptr, &view));
        // The data takes over both references, so the test does not release them. The view adds
        // nothing to the size; only the texture's bytes are expected.
        data.setResource(texture);
        data.setShaderResourceView(view);
        EXPECT_EQ(c.m_bytes, data.getMemorySize());
        EXPECT_EQ(c.m_bytes, list.getMemorySize());
        // Releases early, before the destructor runs at the end of the loop body. The destructor
        // must then take nothing off a second time, or the next case would find the shared list
        // wrong.
        data.releaseResources();
        EXPECT_EQ(nullptr, data.getResource());
        EXPECT_EQ(0u, list.getMemorySize());
    }
    // Anything left behind fails the teardown's live-object check.
}

TEST_F(PDX11PlatformDataTest, RenderTargetDataFindsSliceViewsAndReleasesEveryView)
{
    PRenderTarget* target = make<PRenderTarget>("depthTarget");
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSize(8, 8, PTexture::PE_TEXEL_FORMAT_DEPTH24, 0));
    // Whether the target is depth comes from the format given in setSize, and it decides which
    // getter returns the main view.
    PDX11RenderTargetData data(nullptr, target);
    EXPECT_TRUE(data.isDepth());
    // Taken before the texture and its views exist, so the final comparison covers everything made
    // in between.
    const size_t alive = pdxLiveObjectCount();

    pdxOwned<ID3D11Texture2D> depth;
    *depth.put() = texture2D(8, 8, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
    ID3D11DepthStencilView* main = depthView(depth.get());
    data.setView(main);
    // The same stored view is offered through one typed getter, while the other gives null for
    // this kind of target.
    EXPECT_EQ(main, data.getDepthStencilView());
    EXPECT_EQ(nullptr, data.getRenderTargetView());
    data.setReadOnlyView(PDX11RenderTargetData::PREADONLY_DEPTH, depthView(depth.get()));
    // Ownership passes even when the index is refused, so a view that was not released would be
    // found by the count below.
    ID3D11DepthStencilView* stray = depthView(depth.get());
    data.setReadOnlyView(PDX11RenderTargetData::PReadOnlyView(7), stray); // refused, released
    for (uint32_t i = 0; i < 9; ++i)                                      // past the first growth
        data.addSlice(depthView(depth.get()), 1u << i);
    // The masks are 1, 2, 4 up to 256. Looking for 256 finds the last slice, stored after the
    // array grew. Looking for 3 finds none, although slices 1 and 2 exist, because the mask must
    // match exactly.
    EXPECT_EQ(9u, data.getSliceCount());
    EXPECT_NE(nullptr, data.findSlice(1u << 8));
    EXPECT_EQ(nullptr, data.findSlice(3u));

    data.releaseViews();
    EXPECT_EQ(0u, data.getSliceCount());
    EXPECT_EQ(nullptr, data.getView());
    // The test's own reference to the texture goes after the views; now the count must be back at
    // its starting value.
    depth.reset();
    EXPECT_EQ(alive, pdxLiveObjectCount()) << pdxLiveObjectReport();

    PRenderTarget* colour = make<PRenderTarget>("colourTarget");
    ASSERT_EQ(PE_RESULT_NO_ERROR, colour->setSize(8, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0));
    EXPECT_FALSE(PDX11RenderTargetData(nullptr, colour).isDepth());
}

TEST_F(PDX11PlatformDataTest, RenderInstanceDataComesFromThePoolAndTracksItsStreams)
{
    ASSERT_TRUE(PDX11RenderInstanceData::createPool());
    // The checks compare with this starting value, so they do not depend on the pool being empty
    // at first.
    const int32_t before = PDX11RenderInstanceData::getPool()->getInUseCount();
    auto* data = new PDX11RenderInstanceData(nullptr, nullptr);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(before + 1, PDX11RenderInstanceData::getPool()->getInUseCount());
    EXPECT_FALSE(PDX11RenderInstanceData::destroyPool()) << "items are out";

    // Input layouts: an index past the passes is refused and the layout
    // released (the teardown's live-object check would see it).
    const std::vector<uint8_t> code = pdxBuildBytecode(PDX_STAGE_VERTEX, {{"POSITION", 0, PDX_COMPONENT_FLOAT, 3}});
    const D3D11_INPUT_ELEMENT_DESC element{
        "POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    // Makes a new layout per call. setPassInputLayout takes the reference whether it accepts the
    // index or not, so the calls below keep no pointer.
    auto layout = [&]
    {
        ID3D11InputLayout* result = nullptr;
        EXPECT_EQ(S_OK, m_device->CreateInputLayout(&element, 1, code.data(), code.size(), &result));
        return result;
    };
    // Two entries make 0 and 1 valid, so index 2 is the first refused. A refused call must not
    // grow the array, hence the count of 2 afterwards.
    data->resizeInputLayouts(2);
    EXPECT_TRUE(data->setPassInputLayout(1, layout()));
    EXPECT_TRUE(data->setPassInputLayout(1, layout())); // replaces and releases
    EXPECT_FALSE(data->setPassInputLayout(2, layout()));
    EXPECT_EQ(2u, data->getInputLayoutCount());

    // Stream infos: one from a block's second stream, one set from outside.
    PDataBlock* block = make<PDataBlock>("block");
    const PDataBlockStreamCode streams[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_null},
                                            {PDATATYPE_FLOAT2, &PRenderDataType::s_null}};
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->initStreamsByCode(4, 2, streams));
    PRenderStream* stream = make<PRenderStream>("stream");
    ASSERT_EQ(PE_RESULT_NO_ERROR, stream->setDataBlock(block, 1, nullptr));
    // Setting index 3 first grows the array to four entries. Index 0 is then set without a stream,
    // which leaves it with no block.
    data->setStreamInfo(3, stream);
    data->setStreamInfo(0, nullptr);
    ASSERT_EQ(4u, data->getStreamInfoCount());
    EXPECT_EQ(block, data->getStreamInfo(3)->m_block);
    // The stride is copied from the block's second stream when the stream is set, before there is
    // a buffer.
    EXPECT_EQ(block->getStream(1)->m_stride, data->getStreamInfo(3)->m_stride);

    pdxOwned<ID3D11Buffer> vertices(buffer(64));
    block->markDirty(PRenderDeviceBound::c_dirtyUpload);
    // The update stores the buffer, the offset and the block's current change counter together. A
    // later compare of that counter tells whether the cached buffer is still current.
    data->updateStreamInfo(3, vertices.get(), 16);
    data->updateStreamInfo(0, vertices.get(), 16);
    data->updateStreamInfo(9, vertices.get(), 16); // beyond the entries: nothing
    EXPECT_EQ(vertices.get(), data->getStreamInfo(3)->m_buffer);
    EXPECT_EQ(16u, data->getStreamInfo(3)->m_offset);
    EXPECT_EQ(block->getChangeCounter(), data->getStreamInfo(3)->m_changeCount);
    EXPECT_EQ(nullptr, data->getStreamInfo(0)->m_buffer) << "entries without a block are set elsewhere";

    // Constant buffers are owned by the data.
    data->setConstantBuffer(2, new PConstantBuffer(PCONSTANTBUFFER_OBJECT, 20));
    // Index 2 makes three entries. The size of 20 bytes is rounded up to 32, the next multiple of
    // 16.
    EXPECT_EQ(3u, data->getConstantBufferCount());
    EXPECT_EQ(32u, data->getConstantBuffer(2)->getSize());

    // Deleting returns the item to the pool and lets go of the layouts and constant buffers it
    // owns. Now destroyPool succeeds where it was refused above.
    delete data;
    EXPECT_EQ(before, PDX11RenderInstanceData::getPool()->getInUseCount());
    EXPECT_TRUE(PDX11RenderInstanceData::destroyPool());
}

} // namespace
