// Render-target views, sampler states and device textures as the command
// lists prepare them on the graphics stand-in, and the binding of
// textures, unordered-access views and samplers through the state cache.
#include "scenegraph/dx11/PSSGDX11ViewPreparation.h"

#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGSampler.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/render/PSSGTextureStreamingManager.h"

#include "tests/scenegraph/dx11/PSSGDX11PreparationTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace PSSG;
using namespace PSSGDX11Test;
using namespace Platform;

namespace
{
using Bound = PRenderDeviceBound;

// Fixture for the tests below. A step is measured by calling sent() to drop the device calls
// logged so far, running the step, then calling sent() again and counting entries in what it
// returns. Preparation goes through m_list->getPlatformData(), whose result is cast to the type
// under test.
class PDX11ViewPreparationTest : public PreparingFixture<TextureTest::TextureFixture>
{
protected:
    static size_t count(const Log& log, const std::string& entry) { return PreparingDevice::count(log, entry); }

    // A null view gives a zeroed description instead of a crash. The tests assert that the view is
    // not null first, so the zeroes are not mistaken for a real view.
    static D3D11_DEPTH_STENCIL_VIEW_DESC describe(ID3D11DepthStencilView* view)
    {
        D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
        if (view != nullptr)
            view->GetDesc(&desc);
        return desc;
    }

    // A 2D texture of R8G8B8A8 texels whose bytes count up from seed.
    PTexture* makeTexture(const char* name, uint32_t size, uint32_t mips, uint8_t seed = 1)
    {
        PTexture* texture = make<PTexture>(name);
        // The format has to be set before the fill, because fill() walks the image block by the
        // size it has at that moment. The one size argument serves as both width and height.
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  texture->setSizeAndFormat(size, size, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, mips, false));
        fill(texture->getImageBlock(), seed);
        return texture;
    }
    // The sum is cut to a byte, so the pattern wraps: with seed 80, byte 0 is 80, byte 175 is 255
    // and byte 176 is 0. Different seeds make the first rows of two textures differ, which lets a
    // comparison tell them apart.
    static void fill(PTextureImageBlock& block, uint8_t seed)
    {
        for (uint32_t i = 0; i < block.getSize(); ++i)
            block.getData()[i] = uint8_t(seed + i);
    }
    // The first row (16 bytes) of sub-resource index of a 2D texture.
    std::vector<uint8_t> firstRow(ID3D11Resource* resource, uint32_t index)
    {
        D3D11_TEXTURE2D_DESC desc{};
        static_cast<ID3D11Texture2D*>(resource)->GetDesc(&desc);
        // The CPU cannot map a default-usage texture for reading, so the contents go through a
        // staging twin. Size, format, mip count and array size stay as in the source, since
        // CopyResource needs matching resources. Bind flags must be zero for staging usage, and
        // the misc flags are dropped along with them.
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        PlatformTest::pdxOwned<ID3D11Texture2D> staging;
        EXPECT_EQ(S_OK, m_device->getDevice()->CreateTexture2D(&desc, nullptr, staging.put()));
        // Sixteen bytes are four texels of four bytes, which is the whole top row of a 4 x 4
        // level. The vector starts zeroed, so if the staging texture or the map fails, the
        // caller's comparison with a non-zero pattern fails too.
        std::vector<uint8_t> row(16);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        context()->CopyResource(staging.get(), resource);
        // Direct3D numbers sub-resources as level + slice * levels, so for a texture of one level
        // the index is simply the slice. Map on a staging resource waits for the copy to finish,
        // so no separate wait is needed.
        if (staging && SUCCEEDED(context()->Map(staging.get(), index, D3D11_MAP_READ, 0, &mapped)))
        {
            std::memcpy(row.data(), mapped.pData, row.size());
            context()->Unmap(staging.get(), index);
        }
        // Drops the calls made by this read-back, so that they do not turn up in the caller's next
        // log. Anything logged before the read-back is lost as well, so a log that matters must be
        // taken before calling firstRow().
        sent();
        return row;
    }
    static PDX11TextureData* dataOf(PTexture* texture)
    {
        // Gives null both for a texture with no platform data and for data of another type.
        // Callers that dereference the result at once rely on an earlier assertion that the
        // preparation succeeded.
        return dynamic_cast<PDX11TextureData*>(texture->getPlatformData());
    }
};

// ---- Render targets ------------------------------------------------------------------------

TEST_F(PDX11ViewPreparationTest, DepthTargetsGetTheirReadOnlyAndPerSliceViews)
{
    const UINT depth = D3D11_DSV_READ_ONLY_DEPTH;
    const UINT stencil = D3D11_DSV_READ_ONLY_STENCIL;
    // The expected flags depend on the format. A 16-bit depth format has no stencil part, so
    // asking for read-only stencil adds nothing: its full read-only view carries the depth flag
    // alone and its stencil read-only view carries 0. The 24-bit format has stencil, so it gets
    // both flags and the stencil flag. The slice counts also choose the view kind: 4 gives an
    // array, 0 a plain 2D texture.
    const struct
    {
        const char* name;
        PTexture::PTexelFormatType format;
        uint32_t slices;
        UINT fullReadOnly;
        UINT stencilReadOnly;
    } cases[] = {
        {"depth16", PTexture::PE_TEXEL_FORMAT_DEPTH16, 4, depth, 0},
        {"depth24", PTexture::PE_TEXEL_FORMAT_DEPTH24, 0, depth | stencil, stencil},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PRenderTarget* target = make<PRenderTarget>(c.name);
        ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSizeAndFormat(c.slices, 16, 16, c.format, 0));
        // One call both makes the device objects and returns them. The dirty flags read just below
        // must be 0 afterwards, otherwise the target would be prepared again.
        auto* data = dynamic_cast<PDX11RenderTargetData*>(m_list->getPlatformData(target, c_prepareEverything));
        ASSERT_NE(nullptr, data) << PError::getLastError();
        ASSERT_TRUE(data->isDepth());
        EXPECT_EQ(0, target->getDirtyFlags());

        // The writable view and the three read-only ones cover the same slices and differ in their
        // flags and debug names, so a single loop can check them all.
        const struct
        {
            ID3D11DepthStencilView* view;
            const char* name;
            UINT flags;
        } views[] = {
            {data->getDepthStencilView(), "DepthStencilView", 0},
            {data->getReadOnlyView(PDX11RenderTargetData::PREADONLY_DEPTH_STENCIL), "DepthStencilViewFullReadOnly",
             c.fullReadOnly},
            {data->getReadOnlyView(PDX11RenderTargetData::PREADONLY_DEPTH), "DepthStencilViewDepthReadOnly", depth},
            {data->getReadOnlyView(PDX11RenderTargetData::PREADONLY_STENCIL), "DepthStencilViewStencilReadOnly",
             c.stencilReadOnly},
        };
        for (const auto& v : views)
        {
            ASSERT_NE(nullptr, v.view) << v.name;
            EXPECT_EQ(v.name, pdxGetDebugName(v.view));
            const D3D11_DEPTH_STENCIL_VIEW_DESC desc = describe(v.view);
            EXPECT_EQ(v.flags, desc.Flags) << v.name;
            if (c.slices == 0)
                EXPECT_EQ(D3D11_DSV_DIMENSION_TEXTURE2D, desc.ViewDimension);
            else
            {
                EXPECT_EQ(D3D11_DSV_DIMENSION_TEXTURE2DARRAY, desc.ViewDimension);
                EXPECT_EQ(0u, desc.Texture2DArray.FirstArraySlice);
                EXPECT_EQ(c.slices, desc.Texture2DArray.ArraySize);
            }
        }

        // One stencil view per slice, found by its mask.
        ASSERT_EQ(c.slices > 1 ? c.slices : 0u, data->getSliceCount());
        // Masks are single bits and the name prints the mask in hexadecimal, not the slice number:
        // slice 3 is found by mask 8 and named DepthStencilViewStencilSlice_8. The plain 2D case
        // has a slice count of 0 and skips this loop.
        for (uint32_t k = 0; k < data->getSliceCount(); ++k)
        {
            char name[64];
            std::snprintf(name, sizeof(name), "DepthStencilViewStencilSlice_%x", 1u << k);
            ID3D11DepthStencilView* view = data->findSlice(1u << k);
            ASSERT_NE(nullptr, view) << k;
            EXPECT_EQ(name, pdxGetDebugName(view));
            const D3D11_DEPTH_STENCIL_VIEW_DESC desc = describe(view);
            // Slice views carry the same flags as the stencil read-only view of the whole target:
            // 0 for the 16-bit format.
            EXPECT_EQ(c.stencilReadOnly, desc.Flags);
            EXPECT_EQ(k, desc.Texture2DArray.FirstArraySlice);
            EXPECT_EQ(1u, desc.Texture2DArray.ArraySize);
        }
    }
}

TEST_F(PDX11ViewPreparationTest, ColourTargetsGetOneViewAndEmptyOnesNone)
{
    // No size is ever set on this target. Preparation still succeeds and clears the dirty flags,
    // but the data holds a null view, so callers have to check the view as well as the data.
    PRenderTarget* empty = make<PRenderTarget>("empty");
    auto* data = dynamic_cast<PDX11RenderTargetData*>(m_list->getPlatformData(empty, c_prepareEverything));
    ASSERT_NE(nullptr, data) << "a target of no pixels is prepared, with nothing to show";
    EXPECT_EQ(nullptr, data->getView());
    EXPECT_EQ(0, empty->getDirtyFlags());

    PRenderTarget* layered = make<PRenderTarget>("layered");
    ASSERT_EQ(PE_RESULT_NO_ERROR, layered->setSizeAndFormat(3, 8, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0));
    data = dynamic_cast<PDX11RenderTargetData*>(m_list->getPlatformData(layered, c_prepareEverything));
    ASSERT_NE(nullptr, data) << PError::getLastError();
    ID3D11RenderTargetView* view = data->getRenderTargetView();
    ASSERT_NE(nullptr, view);
    EXPECT_EQ("RenderTargetView", pdxGetDebugName(view));
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    view->GetDesc(&desc);
    // A colour target has no view per slice: one array view starts at slice 0 and spans all 3.
    EXPECT_EQ(D3D11_RTV_DIMENSION_TEXTURE2DARRAY, desc.ViewDimension);
    EXPECT_EQ(0u, desc.Texture2DArray.FirstArraySlice);
    EXPECT_EQ(3u, desc.Texture2DArray.ArraySize);
    // Its texture was made on the device first, as a render target.
    ASSERT_NE(nullptr, dataOf(layered->getTexture()));
    EXPECT_EQ(0, layered->getTexture()->getDirtyFlags());

    // A refused view leaves the target to be made again.
    PRenderTarget* refused = make<PRenderTarget>("refused");
    ASSERT_EQ(PE_RESULT_NO_ERROR, refused->setSize(8, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0));
    // The fault is set right before the preparation, so the view creation inside it is what fails.
    // The outcome differs from the empty target above: there data came back with a null view, here
    // no data comes back at all and the create flag stays set.
    pdxInjectFault(PDX_FAULT_RENDER_TARGET_VIEW, E_OUTOFMEMORY);
    EXPECT_EQ(nullptr, m_list->getPlatformData(refused, c_prepareEverything));
    EXPECT_NE(0, refused->getDirtyFlags() & Bound::c_dirtyCreate);
}

// ---- Samplers ------------------------------------------------------------------------------

TEST_F(PDX11ViewPreparationTest, SamplersGetTheirStateAndBindOnlyWhenClean)
{
    PSampler* sampler = make<PSampler>("border");
    sampler->setFilter(PSampler::PE_FILTER_ANISOTROPIC);
    // Three different modes, so that a mix-up between the U, V and W axes would show in the
    // description. The four border components differ for the same reason.
    sampler->setAddressModes(PSampler::PE_ADDRESS_BORDER, PSampler::PE_ADDRESS_CLAMP, PSampler::PE_ADDRESS_WRAP);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    sampler->setBorderColour(colour);
    auto* data = dynamic_cast<PDX11SamplerData*>(m_list->getPlatformData(sampler, c_prepareEverything));
    ASSERT_NE(nullptr, data) << PError::getLastError();
    EXPECT_EQ(0, sampler->getDirtyFlags());
    D3D11_SAMPLER_DESC desc{};
    data->getSamplerState()->GetDesc(&desc);
    EXPECT_EQ(D3D11_FILTER_ANISOTROPIC, desc.Filter);
    EXPECT_EQ(D3D11_TEXTURE_ADDRESS_BORDER, desc.AddressU);
    EXPECT_EQ(D3D11_TEXTURE_ADDRESS_CLAMP, desc.AddressV);
    EXPECT_EQ(D3D11_TEXTURE_ADDRESS_WRAP, desc.AddressW);
    EXPECT_EQ(0, std::memcmp(colour, desc.BorderColor, sizeof(colour)));
    EXPECT_EQ(D3D11_COMPARISON_NEVER, desc.ComparisonFunc);

    const std::vector<uint8_t> code = pdxBuildBytecode(PDX_STAGE_PIXEL, {}, "ps");
    ID3D11PixelShader* shader = m_device->createPixelShader(code.data(), code.size());
    ASSERT_NE(nullptr, shader);
    m_list->getStateCache().setPixelShader(shader);
    // A reference to the context's live state, not a copy, so the checks after each flush see what
    // that flush changed.
    const pdxStageState& pixel = pdxGetPipelineState(context()).m_stages[PDX_STAGE_PIXEL];
    m_list->bindSampler(PDX11_STAGE_PIXEL, 2, sampler);
    // Binding goes to the state cache first; the flush is what carries it to the context. A check
    // made before the flush would read the old state.
    m_list->flushState();
    EXPECT_EQ(data->getSamplerState(), pixel.m_samplers[2]);
    // Slot 2 still holds the sampler's state from the bind above. Finding null there afterwards
    // shows that binding a dirty sampler clears the slot and does not leave the earlier state in
    // place.
    sampler->markDirty(Bound::c_dirtyCreate);
    m_list->bindSampler(PDX11_STAGE_PIXEL, 2, sampler);
    m_list->flushState();
    EXPECT_EQ(nullptr, pixel.m_samplers[2]) << "a dirty sampler binds none";
    m_list->bindSampler(PDX11ShaderStage(6), 0, sampler); // no such stage: reported, nothing bound
    // The shader is taken out of the cache and the change is flushed before the test gives up its
    // own reference, so the pipeline no longer uses it when it is released.
    m_list->getStateCache().setPixelShader(nullptr);
    m_list->flushState();
    shader->Release();
}

// ---- Textures ------------------------------------------------------------------------------

TEST_F(PDX11ViewPreparationTest, StaticTexturesStartWithTheirDataAndDynamicOnesAreWrittenAfter)
{
    PTexture* still = makeTexture("still", 4, 1, 3);
    sent();
    ASSERT_NE(nullptr, m_list->getPlatformData(still, c_prepareEverything)) << PError::getLastError();
    EXPECT_EQ(0u, count(sent(), "UpdateSubresource(0,0)")) << "created with its data";
    EXPECT_EQ(0, still->getDirtyFlags());
    ASSERT_NE(nullptr, dataOf(still)->getShaderResourceView());
    EXPECT_EQ("ShaderResourceView", pdxGetDebugName(dataOf(still)->getShaderResourceView()));

    PTexture* moving = makeTexture("moving", 4, 1, 9);
    // The dynamic flag is added to the flags already there, so the texture keeps its other uses.
    // The cast is needed because the OR of two small integers has type int.
    moving->setBindFlags(uint8_t(moving->getBindFlags() | Bound::c_bindDynamic));
    ASSERT_NE(nullptr, m_list->getPlatformData(moving, c_prepareEverything)) << PError::getLastError();
    EXPECT_EQ(1u, count(sent(), "UpdateSubresource(0,0)")) << "made empty, then written";
    EXPECT_EQ(0, moving->getDirtyFlags());
    EXPECT_NE(0, dataOf(moving)->getUsage() & PDX11TextureData::c_usageDynamic);
    // Reads the texels back from the device, since the log shows that a write was sent but not
    // that it carried the right bytes.
    EXPECT_EQ(0, std::memcmp(moving->getLevelData(0), firstRow(dataOf(moving)->getResource(), 0).data(), 16));

    // A texture that now asks for unordered access is made again with its
    // view at its next preparation.
    moving->setBindFlags(uint8_t(moving->getBindFlags() | Bound::c_bindUnorderedAccess));
    moving->markDirty(Bound::c_dirtyUpload);
    // The old resource is held so that the new one cannot take its address.
    ID3D11Resource* before = dataOf(moving)->getResource();
    before->AddRef();
    ASSERT_NE(nullptr, m_list->getPlatformData(moving, c_prepareEverything));
    EXPECT_NE(before, dataOf(moving)->getResource());
    // Released only after the comparison: holding the old resource is what makes the two addresses
    // comparable.
    before->Release();
    ASSERT_NE(nullptr, dataOf(moving)->getUnorderedAccessView());
    EXPECT_EQ("UnorderedAccessView", pdxGetDebugName(dataOf(moving)->getUnorderedAccessView()));
    EXPECT_EQ(0, moving->getDirtyFlags()) << "a texture for unordered access is written by the GPU";
}

TEST_F(PDX11ViewPreparationTest, UploadsStayWithinTheirSubresourceBudget)
{
    PCubeMapTexture* cube = make<PCubeMapTexture>("cube");
    ASSERT_EQ(PE_RESULT_NO_ERROR, cube->setSizeAndFormat(8, 8, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 4, false));
    // Faces start at 0, 16, 32, 48, 64 and 80, so no two of them hold the same bytes.
    for (uint32_t face = 0; face < 6; ++face)
        fill(*cube->getFace(face), uint8_t(face * 16));
    ASSERT_NE(nullptr, m_list->getPlatformData(cube, c_prepareEverything)) << PError::getLastError();
    ASSERT_EQ(0, cube->getDirtyFlags());

    cube->markDirty(Bound::c_dirtyUpload);
    // An 8 x 8 face has levels of 8, 4, 2 and 1 texels, and 6 faces of 4 levels make 24
    // sub-resources. They are counted face by face, so face f starts at 4 * f.
    ASSERT_EQ(24u, cube->getDirtySubResourceCount());
    // The range is half open. A budget of 3 starting at sub-resource 0 covers 0 to 2, which all
    // lie in face 0, so the range is 0 to 1.
    EXPECT_EQ(0u, getDX11UploadFaces(*cube, 3).m_first);
    EXPECT_EQ(1u, getDX11UploadFaces(*cube, 3).m_end);
    sent();
    // The request names the dirty work to do and how many sub-resources it may send. Running out
    // of budget is no failure: the data is still returned, and the upload flag stays set for the
    // rest.
    ASSERT_NE(nullptr, m_list->getPlatformData(cube, PPlatformDataRequest{Bound::c_dirtyUpload, 3}));
    const Log log = sent();
    EXPECT_EQ((Log{"UpdateSubresource(0,0)", "UpdateSubresource(1,0)", "UpdateSubresource(2,0)"}), log)
        << "face 0 only, three of its levels";
    EXPECT_EQ(21u, cube->getDirtySubResourceCount());
    EXPECT_EQ(3u, cube->getFirstDirtySubResource());
    EXPECT_EQ(Bound::c_dirtyUpload, cube->getDirtyFlags());
    // Now the first dirty sub-resource is 3, the last level of face 0. A budget of 5 covers 3 to
    // 7, which is that level and the four of face 1, so the range ends at 2.
    EXPECT_EQ(0u, getDX11UploadFaces(*cube, 5).m_first);
    EXPECT_EQ(2u, getDX11UploadFaces(*cube, 5).m_end);

    // The rest in one go.
    ASSERT_NE(nullptr, m_list->getPlatformData(cube, PPlatformDataRequest{Bound::c_dirtyUpload, -1}));
    // A budget of -1 sets no limit. The whole log is counted, not one kind of entry, so this also
    // shows that nothing but the 21 remaining uploads was sent.
    EXPECT_EQ(21u, sent().size());
    EXPECT_EQ(0, cube->getDirtyFlags());

    // A first level at or past the mip count still leaves one level per
    // face to count with.
    PTexture* single = makeTexture("single", 4, 1);
    // The texture has one level, so skipping 7 would leave none. The count is held at 1, which
    // keeps the face range valid: a budget of 1 ends at face 1.
    single->setFirstLevel(7);
    EXPECT_EQ(1u, getDeviceLevelCount(*single));
    single->markDirty(Bound::c_dirtyUpload);
    EXPECT_EQ(1u, getDX11UploadFaces(*single, 1).m_end);
}

TEST_F(PDX11ViewPreparationTest, ArraysCopyTheirReadySlicesAndStagingUploadsGoThroughACopy)
{
    PTexture* ready = makeTexture("ready", 4, 1, 5);
    PTexture* pending = makeTexture("pending", 4, 1, 7);
    // Only this texture is prepared; the other stays off the device. The array therefore has one
    // slice it can copy on the GPU and one it must write from CPU data.
    ASSERT_NE(nullptr, m_list->getPlatformData(ready, c_prepareEverything));
    PArrayTexture* array = make<PArrayTexture>("array");
    ASSERT_EQ(PE_RESULT_NO_ERROR, array->setSizeAndFormatFrom(2, ready));
    ASSERT_EQ(PE_RESULT_NO_ERROR, array->setSlice(0, ready));
    ASSERT_EQ(PE_RESULT_NO_ERROR, array->setSlice(1, pending));
    // Dynamic: made empty, then every slice written.
    array->setBindFlags(uint8_t(array->getBindFlags() | Bound::c_bindDynamic));
    sent();
    ASSERT_NE(nullptr, m_list->getPlatformData(array, c_prepareEverything)) << PError::getLastError();
    const Log log = sent();
    EXPECT_EQ(1u, count(log, "CopySubresourceRegion(0,0,0,0,0,0)")) << "slice 0 is on the device already";
    EXPECT_EQ(1u, count(log, "UpdateSubresource(1,0)")) << "slice 1 from its own data: the array keeps none";
    EXPECT_EQ(0, array->getDirtyFlags());
    for (PTexture* slice : {ready, pending})
    {
        // The array has one level, so the slice number is also the sub-resource index to read
        // back.
        const uint32_t index = slice == ready ? 0 : 1;
        EXPECT_EQ(0, std::memcmp(slice->getLevelData(0), firstRow(dataOf(array)->getResource(), index).data(), 16))
            << slice->getName();
    }

    // Upload mode 2 writes a staging copy and copies it over.
    m_device->setTextureUploadMode(2);
    PTexture* staged = makeTexture("staged", 4, 1, 11);
    ASSERT_NE(nullptr, m_list->getPlatformData(staged, c_prepareEverything)) << PError::getLastError();
    // Taken before the read-back below, which makes copy and map calls of its own and then drops
    // the log.
    const Log staging = sent();
    EXPECT_EQ(1u, count(staging, "Map(0,2)"));
    EXPECT_EQ(1u, count(staging, "CopySubresourceRegion(0,0,0,0,0,0)"));
    EXPECT_EQ(0u, count(staging, "UpdateSubresource(0,0)"));
    EXPECT_EQ(0, std::memcmp(staged->getLevelData(0), firstRow(dataOf(staged)->getResource(), 0).data(), 16));
    m_device->setTextureUploadMode(0);
}

TEST_F(PDX11ViewPreparationTest, AnArrayReshapedPastItsSlicesIsNotWrittenFromThem)
{
    // The slice was set for a 4 x 4 array of one level; reshaping the array
    // with the same slice count keeps it. The array keeps no data of its
    // own, so only the slice could fill the face: with the array's pitches
    // and levels it would be read past its end.
    const struct
    {
        uint32_t size;
        uint32_t mips;
        const char* slice;
        const char* array;
    } shapes[] = {{16, 1, "larger", "largerArray"}, {4, 3, "deeper", "deeperArray"}};
    // Worked sizes, at 4 bytes a texel: the slice holds 4 * 4 * 4 = 64 bytes. The 16 x 16 array
    // needs 1024 bytes for a face, with rows of 64 bytes instead of 16. The 4 x 4 array of three
    // levels needs 64 + 16 + 4 = 84. The first case differs in pitch, the second only in level
    // count, so both have to be compared.
    for (const auto& shape : shapes)
    {
        PTexture* small = makeTexture(shape.slice, 4, 1, 3);
        PArrayTexture* array = make<PArrayTexture>(shape.array);
        ASSERT_EQ(PE_RESULT_NO_ERROR, array->setSizeAndFormatFrom(1, small));
        ASSERT_EQ(PE_RESULT_NO_ERROR, array->setSlice(0, small));
        ASSERT_EQ(PE_RESULT_NO_ERROR,
                  array->setSizeAndFormatArray(1, shape.size, shape.size, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM,
                                               shape.mips));
        // Guards the setup: if reshaping had dropped the slice, the preparation could fail for
        // another reason and the test would prove nothing about shapes.
        ASSERT_EQ(small, array->getSlice(0));
        array->setBindFlags(uint8_t(array->getBindFlags() | Bound::c_bindDynamic));
        sent();
        // Cleared so that the message searched for below can only come from this preparation, not
        // from the previous shape or the setup.
        PError::setLastError("");
        EXPECT_EQ(nullptr, m_list->getPlatformData(array, c_prepareEverything)) << shape.size;
        EXPECT_NE(std::string::npos, std::string(PError::getLastError()).find("another shape than the array"))
            << PError::getLastError();
        // The refusal must come before any write reaches the device. The upload flag stays set, so
        // the array is not taken for filled.
        EXPECT_EQ(0u, count(sent(), "UpdateSubresource(0,0)")) << shape.size;
        EXPECT_NE(0, array->getDirtyFlags() & Bound::c_dirtyUpload) << "still to be written";
    }
}

TEST_F(PDX11ViewPreparationTest, BoundTexturesUseAReadyReplacementAndResendWhatTheGpuWrites)
{
    const std::vector<uint8_t> code = pdxBuildBytecode(PDX_STAGE_PIXEL, {}, "ps");
    ID3D11PixelShader* shader = m_device->createPixelShader(code.data(), code.size());
    ASSERT_NE(nullptr, shader);
    m_list->getStateCache().setPixelShader(shader);
    const pdxStageState& pixel = pdxGetPipelineState(context()).m_stages[PDX_STAGE_PIXEL];

    PTexture* texture = makeTexture("texture", 4, 1);
    PTexture* replacement = makeTexture("replacement", 4, 1);
    texture->setStreamedReplacement(replacement);
    // Both textures are prepared and clean before any bind, so the later choice between them rests
    // on the flags the test sets by hand.
    ASSERT_NE(nullptr, m_list->getPlatformData(texture, c_prepareEverything));
    ASSERT_NE(nullptr, m_list->getPlatformData(replacement, c_prepareEverything));

    // A streamed texture reports each use with the list's frame.
    ASSERT_EQ(PE_RESULT_NO_ERROR, texture->setStreaming(true));
    const float camera[3] = {1.0f, 2.0f, 3.0f};
    m_list->setStreamingView(camera, 4.0f);
    // A last use of -1 means not used yet. Neither turning streaming on nor setting the view
    // counts as a use; the bind below does, and records the list's frame.
    ASSERT_EQ(-1, texture->getStreamingItem()->getLastUse());

    // A replacement still on its way leaves the texture's own view bound.
    replacement->markDirty(Bound::c_dirtyUpload);
    EXPECT_TRUE(m_list->bindTexture(PDX11_STAGE_PIXEL, 0, texture));
    m_list->flushState();
    EXPECT_EQ(dataOf(texture)->getShaderResourceView(), pixel.m_shaderResources[0]);
    EXPECT_EQ(int64_t(m_list->getFrame()), texture->getStreamingItem()->getLastUse());
    ASSERT_EQ(PE_RESULT_NO_ERROR, texture->setStreaming(false));
    // Clearing the flag by hand stands in for a finished upload, as the data is already on the
    // device. The same bind call then picks the replacement's view, with no change to the texture
    // itself.
    replacement->clearDirty(Bound::c_dirtyUpload);
    EXPECT_TRUE(m_list->bindTexture(PDX11_STAGE_PIXEL, 0, texture));
    m_list->flushState();
    EXPECT_EQ(dataOf(replacement)->getShaderResourceView(), pixel.m_shaderResources[0]);
    // Detached so that the next checks depend on the texture's own dirty flag and not on a
    // replacement that is ready.
    texture->setStreamedReplacement(nullptr);

    // A dirty texture binds nothing; null unbinds.
    texture->markDirty(Bound::c_dirtyUpload);
    // Slot 1 was empty before, and the refused bind must leave it so. The null bind on slot 0
    // counts as a success, unlike the refusal.
    EXPECT_FALSE(m_list->bindTexture(PDX11_STAGE_PIXEL, 1, texture));
    EXPECT_TRUE(m_list->bindTexture(PDX11_STAGE_PIXEL, 0, nullptr));
    m_list->flushState();
    EXPECT_EQ(nullptr, pixel.m_shaderResources[0]);
    EXPECT_EQ(nullptr, pixel.m_shaderResources[1]);

    // Binding the same view again is sent again only for textures the GPU
    // writes (render targets).
    PRenderTarget* target = make<PRenderTarget>("target");
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->setSize(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 0));
    ASSERT_NE(nullptr, m_list->getPlatformData(target, c_prepareEverything));
    const struct
    {
        PTexture* texture;
        size_t resends;
    } cases[] = {{replacement, 0}, {target->getTexture(), 1}};
    // The first bind and flush fill slot 3 and sent() drops their log, so only the repeated bind
    // is counted. The plain texture's repeat is filtered out as unchanged. The render target's is
    // sent once more, because its contents may have changed behind the same view.
    for (const auto& c : cases)
    {
        ASSERT_TRUE(m_list->bindTexture(PDX11_STAGE_PIXEL, 3, c.texture));
        m_list->flushState();
        sent();
        ASSERT_TRUE(m_list->bindTexture(PDX11_STAGE_PIXEL, 3, c.texture));
        m_list->flushState();
        EXPECT_EQ(c.resends, count(sent(), "PSSetShaderResources(3,1)")) << c.texture->getName();
    }

    // Unordered access: refused while dirty, else the texture's view.
    PTexture* written = makeTexture("written", 4, 1);
    // The flag is set before the first preparation, so the unordered-access view is made together
    // with the texture.
    written->setBindFlags(uint8_t(written->getBindFlags() | Bound::c_bindUnorderedAccess));
    EXPECT_FALSE(m_list->bindUnorderedAccess(PDX11_STAGE_COMPUTE, 0, written)) << "not on the device yet";
    ASSERT_NE(nullptr, m_list->getPlatformData(written, c_prepareEverything));
    EXPECT_TRUE(m_list->bindUnorderedAccess(PDX11_STAGE_COMPUTE, 0, written));
    m_list->flushState();
    EXPECT_EQ(dataOf(written)->getUnorderedAccessView(),
              pdxGetPipelineState(context()).m_stages[PDX_STAGE_COMPUTE].m_unorderedAccess[0]);
    // As with textures, null unbinds and reports success, whereas a stage out of range reports
    // failure. This unbind reaches the context with the flush at the end of the test.
    EXPECT_TRUE(m_list->bindUnorderedAccess(PDX11_STAGE_COMPUTE, 0, nullptr));
    EXPECT_FALSE(m_list->bindTexture(PDX11ShaderStage(9), 0, written));

    m_list->getStateCache().setPixelShader(nullptr);
    m_list->flushState();
    shader->Release();
}

} // namespace
