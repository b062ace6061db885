// The Direct3D 11 render device on the graphics stand-in: creation on the
// default or a chosen adapter, mode changes and suspension, frame end and
// present with their failures, the creation wrappers and the input-layout
// cache, and a teardown that leaves no device object alive.
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"

#include "engine/appli/FWPlatform.h"
#include "platform/d3d11/pdxStandIn.h"
#include "platform/win32/plDebug.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11DynamicGeometryBuffer.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGSampler.h"

#include "tests/platform/d3d11/pdxTestSupport.h"
#include "tests/scenegraph/PSSGTextureTestSupport.h"
#include "tests/scenegraph/dx11/PSSGDX11TestSupport.h"

#include "common/commoncore/tvCRC32.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace PSSG;
using PlatformTest::pdxOwned;

namespace
{
// Counts calls instead of keeping a flag, so a repeated suspend can be told from a single one.
class CountingObserver : public PRenderDeviceSuspendResumeObserver
{
public:
    void onSuspend() override { ++m_suspends; }
    void onResume() override { ++m_resumes; }
    int m_suspends = 0;
    int m_resumes = 0;
};

// Adapter 0 asks for the default adapter; other values count the detected adapters from 1.
PRenderDisplaySettings settings(uint32_t width = 640, uint32_t height = 480, int32_t adapter = 0, int32_t sync = 1)
{
    PRenderDisplaySettings result;
    result.m_width = width;
    result.m_height = height;
    result.m_syncInterval = sync;
    // The device reports this in bytes: 256 << 20 = 268435456.
    result.m_videoMemoryMiB = 256;
    result.m_adapterIndex = adapter;
    return result;
}

class PDX11RenderDeviceTest : public PSSGDX11Test::LiveDeviceFixture
{
protected:
    // A window over the configured adapters, then a device created on it.
    PDX11RenderDevice* create(const PRenderDisplaySettings& display = settings(), bool expected = true)
    {
        // The context parameter 7 is only a marker that the creation test reads back.
        PRenderCreationOptions options;
        options.m_contextParameter = 7;
        // With expected false the fixture takes a failed creation as the right outcome, and
        // m_device still holds the uninitialised device for the test to examine.
        return createDevice(display, options, expected);
    }

    // Looks a target up by name in the internal database and answers null if either the database
    // or the name is missing. The cast relies on the name belonging to a render target. The lock
    // ends on return, so the pointer is good only while the device keeps the target.
    static PRenderTarget* internalTarget(const char* name)
    {
        PDatabaseWriteLock lock(PDatabase::getInternalDatabaseID());
        return lock.getDatabase() != nullptr ? static_cast<PRenderTarget*>(lock.getDatabase()->link(name)) : nullptr;
    }
};

TEST_F(PDX11RenderDeviceTest, CreatesDeviceSwapChainAndBackBufferOnTheDefaultAdapter)
{
    PDX11RenderDevice* device = create(settings(640, 480, 0, 1));
    ASSERT_NE(nullptr, device->getDevice());
    // Creation publishes the device through two statics, its own and that of the render interface;
    // both must name the same object.
    EXPECT_EQ(device, PDX11RenderDevice::s_device);
    EXPECT_EQ(device, PRenderInterface::s_renderInterface);
    EXPECT_EQ(D3D_FEATURE_LEVEL_11_0, device->getFeatureLevel());
    EXPECT_EQ(7, device->getContextParameter());
    EXPECT_EQ(640u, device->getWidth());
    EXPECT_EQ(480u, device->getHeight());
    EXPECT_FALSE(device->isFullScreen());
    EXPECT_EQ(1u, device->getSyncInterval());
    EXPECT_EQ(256ull << 20, device->getMemoryBudget());
    EXPECT_TRUE(device->hasDriverCommandLists());
    ASSERT_NE(nullptr, device->getImmediateCommandList());
    // Deferred lists belong to the device, which deletes them with itself.
    PDX11CommandList* deferred = device->createDeferredCommandList();
    ASSERT_NE(nullptr, deferred);
    // The first deferred list has index 1, not 0.
    EXPECT_EQ(deferred, device->getDeferredCommandList(1));
    // Unlike the deferred list above, a command binding belongs to the caller, hence the
    // unique_ptr.
    std::unique_ptr<PDX11CommandBinding> binding(device->createCommandBinding());
    EXPECT_STREQ("cmdBinding", binding->getName());
    EXPECT_EQ(PCommandBinding::PKIND_FREE, binding->getKind());
    EXPECT_NE(nullptr, std::strstr(device->getCreationReport(), "Feature level: D3D_FEATURE_LEVEL_11_0\n"));

    // Only the plain back buffer exists, with texel format 7, and its
    // device side is the swap chain's buffer.
    PRenderTarget* backBuffer = internalTarget("rt_backBuffer");
    // Comparing pointers shows that the named target in the database is the very object the device
    // hands out, not a second one.
    ASSERT_EQ(device->getBackBuffer(), backBuffer);
    EXPECT_EQ(nullptr, internalTarget("rt_sdrBackBuffer"));
    EXPECT_EQ(PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, backBuffer->getTexelFormat());
    EXPECT_EQ(640u, backBuffer->getWidth());
    auto* targetData = static_cast<PDX11RenderTargetData*>(backBuffer->getPlatformData());
    ASSERT_NE(nullptr, targetData);
    // The target data wraps the view the device made on the swap chain's buffer, so drawing to the
    // target reaches what is presented.
    EXPECT_EQ(device->getBackBufferView(), targetData->getView());
    // Nothing is left to prepare, since the device side was put in place at creation.
    EXPECT_EQ(0, backBuffer->getDirtyFlags());
    ASSERT_NE(nullptr, backBuffer->getTexture());
    auto* textureData = static_cast<PDX11TextureData*>(backBuffer->getTexture()->getPlatformData());
    ASSERT_NE(nullptr, textureData);
    EXPECT_NE(nullptr, textureData->getResource());

    // The window's output lists three modes; past the count nothing is read.
    EXPECT_EQ(3u, device->getDisplayModeCount());
    // refresh starts at 9 so that the 0 expected below proves it was written.
    uint32_t width = 0, height = 0, refresh = 9;
    // Mode indices start at 0, so this is the second of the three.
    EXPECT_TRUE(device->getDisplayMode(1, &width, &height, &refresh));
    EXPECT_EQ(1920u, width);
    EXPECT_EQ(1080u, height);
    EXPECT_EQ(0u, refresh);
    // Index 3 is the first one past the count of 3; the 5 must survive, as a refused query leaves
    // its outputs alone.
    width = 5;
    EXPECT_FALSE(device->getDisplayMode(3, &width, &height, &refresh));
    EXPECT_EQ(5u, width);
}

// The setting counts adapters from 1 because 0 means the default. An index of 3 therefore reaches
// adapters[2], the only one set up differently, and the missing driver command lists show that it
// was picked.
TEST_F(PDX11RenderDeviceTest, ChosenAdapterIsTheOneBasedDetectedAdapterAndABadIndexIsRefused)
{
    // The third adapter alone has no driver command lists and no outputs.
    std::vector<Platform::pdxAdapterConfig> adapters(3, Platform::pdxDefaultAdapter());
    adapters[2].m_driverCommandLists = false;
    adapters[2].m_outputs.clear();
    Platform::pdxSetAdapters(adapters);

    PDX11RenderDevice* device = create(settings(640, 480, 3));
    EXPECT_FALSE(device->hasDriverCommandLists());
    // The device is dropped before the next creation, since s_device can name only one at a time.
    m_device.reset();

    struct Case
    {
        // With three adapters configured, 4 is the first index out of range.
        int32_t index;
        const char* what;
    } cases[] = {{4, "past the detected adapters"}, {-1, "negative"}};
    for (const Case& c : cases)
    {
        // The last error is reset for each case, so the text found below belongs to this creation.
        PError::setLastError("");
        create(settings(640, 480, c.index), false);
        // A refused index leaves the device object without a Direct3D device, and the fixture
        // still holds that object until the reset below.
        EXPECT_EQ(nullptr, m_device->getDevice()) << c.what;
        EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "Adapter")) << c.what;
        m_device.reset();
        // Destroying a device whose creation failed must clear the static too, or the next case
        // would start with a stale one.
        EXPECT_EQ(nullptr, PDX11RenderDevice::s_device) << c.what;
    }
}

TEST_F(PDX11RenderDeviceTest, DisplayModeCountIsZeroWithoutAnOutput)
{
    Platform::pdxAdapterConfig adapter = Platform::pdxDefaultAdapter();
    adapter.m_outputs.clear();
    // The adapters are configured before create() so that the device is made on an adapter with no
    // output to list modes from.
    Platform::pdxSetAdapters({adapter});
    EXPECT_EQ(0u, create()->getDisplayModeCount());
}

TEST_F(PDX11RenderDeviceTest, AFailedDeviceCreationShowsTheFatalBoxAndEndsTheProcess)
{
    // The threadsafe style starts the test program afresh for the child process instead of
    // continuing from a fork, which suits a process that may already run other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, so the message box handler and the injected fault
    // set inside it do not reach the tests that follow. The exit code must be 1, and the pattern
    // is matched against what the child writes to stderr.
    EXPECT_EXIT(
        {
            Platform::plSetMessageBoxHandler(
                [](const char* text, const char*, uint32_t, void*)
                {
                    // Printing the box's text to stderr is what makes it available to the pattern;
                    // E_OUTOFMEMORY appears there as 0x8007000E.
                    std::fprintf(stderr, "%s", text);
                    // Answering at once keeps the run from waiting for somebody to press a button.
                    return Platform::plMbResult::Ok;
                },
                nullptr);
            Platform::pdxInjectFault(Platform::PDX_FAULT_DEVICE, E_OUTOFMEMORY);
            PDX11RenderDevice device;
            device.init(reinterpret_cast<void*>(0x1234), settings(), PRenderCreationOptions());
        },
        ::testing::ExitedWithCode(1), "Failed to create the DirectX11 rendering device\\.\n\nError code : 0x8007000E");
}

// setMode answers whether it acted on the request. Its path here runs from an unchanged mode
// through a resize and a suspension to a resume, and the observer and the swap chain's statistics
// show what each call really did.
TEST_F(PDX11RenderDeviceTest, SetModeReshapesOnlyOnChangeAndSuspendsOnceWhileMinimised)
{
    PDX11RenderDevice* device = create();
    CountingObserver observer;
    device->addObserver(&observer);
    // The mode equals the one used at creation, so the call answers false and the swap chain is
    // not touched.
    EXPECT_FALSE(device->setMode(640, 480, false)) << "same mode";
    EXPECT_EQ(0u, Platform::pdxGetSwapChainStats(device->getSwapChain()).m_resizes);

    EXPECT_TRUE(device->setMode(800, 600, false));
    EXPECT_EQ(800u, Platform::pdxGetSwapChainStats(device->getSwapChain()).m_width);
    EXPECT_EQ(800u, device->getBackBuffer()->getWidth());

    // One side of zero is enough to suspend; the height of 600 does not matter.
    EXPECT_TRUE(device->setMode(0, 600, false));
    EXPECT_TRUE(device->setMode(0, 0, false));
    EXPECT_EQ(1, observer.m_suspends) << "a second zero size does not suspend again";
    EXPECT_TRUE(device->isSuspended());
    // A refused frame end never reaches the frame counter.
    uint64_t frames = device->getFrameCounter();
    EXPECT_FALSE(device->endFrame());
    EXPECT_EQ(frames, device->getFrameCounter());

    // The first size without a zero resumes the device, and the same call also carries out the
    // switch to full screen.
    EXPECT_TRUE(device->setMode(1024, 768, true));
    EXPECT_EQ(1, observer.m_resumes);
    EXPECT_TRUE(device->isReady());
    EXPECT_TRUE(device->isFullScreen());
    EXPECT_TRUE(device->endFrame());
    // The refused frame end added nothing, so the counter is exactly one higher.
    EXPECT_EQ(frames + 1, device->getFrameCounter());
    BOOL fullScreen = FALSE;
    // The swap chain itself is asked, since the device's own flag could be set without the switch
    // having happened.
    device->getSwapChain()->GetFullscreenState(&fullScreen, nullptr);
    EXPECT_TRUE(fullScreen);
}

TEST_F(PDX11RenderDeviceTest, FailedResizeAndPresentAreReported)
{
    PDX11RenderDevice* device = create();
    // An injected fault is used up by the call it hits, which is why the second setMode below
    // succeeds without any clearing.
    Platform::pdxInjectFault(Platform::PDX_FAULT_RESIZE_BUFFERS, DXGI_ERROR_INVALID_CALL);
    EXPECT_FALSE(device->setMode(800, 600, false));
    EXPECT_EQ(DXGI_ERROR_INVALID_CALL, device->getLastResizeResult());
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "ResizeBuffers"));
    // Were 800 x 600 stored despite the failure, the retry would count as the same mode and answer
    // false without resizing.
    EXPECT_EQ(640u, device->getWidth()) << "the stored mode is kept for a retry";
    // The back buffer must have its device data again after the failure, or there would be nothing
    // to draw to until a later resize worked.
    EXPECT_NE(nullptr, device->getBackBuffer()->getPlatformData()) << "the old buffer is bound again";
    EXPECT_TRUE(device->setMode(800, 600, false)) << "the retry works";

    Platform::pdxInjectFault(Platform::PDX_FAULT_PRESENT, E_FAIL);
    // The outcome of presenting is read from getLastPresentResult and the last error, not from
    // this call.
    device->finishFrame();
    EXPECT_EQ(E_FAIL, device->getLastPresentResult());
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "Present failed"));
    // A good present replaces the stored failure with S_OK: the result is that of the latest frame
    // and does not stick.
    device->finishFrame();
    EXPECT_EQ(S_OK, device->getLastPresentResult());
}

// One frame passes before the removal, so the test can tell a counter that stopped from one that
// never moved.
TEST_F(PDX11RenderDeviceTest, ARemovedDeviceEndsNoMoreFrames)
{
    PDX11RenderDevice* device = create();
    // A frame end that the device lets through raises the frame counter.
    const uint64_t frames = device->getFrameCounter();
    EXPECT_TRUE(device->endFrame());
    Platform::pdxRemoveDevice(device->getDevice());
    // Repeated to show that the refusal lasts and that none of the refused frame ends is counted.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(device->endFrame());
    EXPECT_EQ(frames + 1, device->getFrameCounter());
}

// Each wrapper is first run with good arguments and then with a fault injected for its kind of
// object. The first run proves the description valid, so the null of the second can only come from
// the fault.
TEST_F(PDX11RenderDeviceTest, CreationWrappersAnswerNullWhenDirect3DRefuses)
{
    PDX11RenderDevice* device = create();
    const std::vector<uint8_t> vs = Platform::pdxBuildBytecode(Platform::PDX_STAGE_VERTEX, {{"POSITION"}});
    const std::vector<uint8_t> ps = Platform::pdxBuildBytecode(Platform::PDX_STAGE_PIXEL, {});
    // This one texture serves the shader, render-target and unordered-access views below, and
    // Direct3D demands the matching bind flag for each kind of view.
    const D3D11_TEXTURE2D_DESC tex2d{4,
                                     4,
                                     1,
                                     1,
                                     DXGI_FORMAT_R8G8B8A8_UNORM,
                                     {1, 0},
                                     D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET |
                                         D3D11_BIND_UNORDERED_ACCESS,
                                     0,
                                     0};
    // The depth view needs a texture of its own, with a depth format and the depth-stencil bind
    // flag.
    const D3D11_TEXTURE2D_DESC depth{
        4, 4, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
    const D3D11_TEXTURE3D_DESC tex3d{
        4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    pdxOwned<ID3D11Texture2D> texture(device->createTexture2D(&tex2d, nullptr));
    pdxOwned<ID3D11Texture2D> depthTexture(device->createTexture2D(&depth, nullptr));
    // The views below are made from these two, so nothing after this would mean anything without
    // them.
    ASSERT_TRUE(texture && depthTexture);
    D3D11_BLEND_DESC blend{};
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler.MaxLOD = 1000.0f;
    D3D11_RASTERIZER_DESC rasterizer{};
    rasterizer.FillMode = D3D11_FILL_SOLID;
    rasterizer.CullMode = D3D11_CULL_BACK;
    D3D11_DEPTH_STENCIL_DESC depthState{};
    depthState.DepthFunc = D3D11_COMPARISON_LESS;

    struct Case
    {
        const char* what;
        Platform::pdxFaultKind fault;
        // All the created interfaces derive from ID3D11DeviceChild, so one function type fits
        // every wrapper, and each call returns a reference the caller must release.
        std::function<ID3D11DeviceChild*()> make;
    } cases[] = {
        {"vertex shader", Platform::PDX_FAULT_SHADER, [&] { return device->createVertexShader(vs.data(), vs.size()); }},
        {"pixel shader", Platform::PDX_FAULT_SHADER, [&] { return device->createPixelShader(ps.data(), ps.size()); }},
        {"dynamic vertex buffer", Platform::PDX_FAULT_BUFFER, [&] { return device->createDynamicVertexBuffer(64); }},
        {"dynamic index buffer", Platform::PDX_FAULT_BUFFER, [&] { return device->createDynamicIndexBuffer(64); }},
        {"constant buffer", Platform::PDX_FAULT_BUFFER, [&] { return device->createConstantBuffer(256, 2); }},
        {"texture 2D", Platform::PDX_FAULT_TEXTURE2D, [&] { return device->createTexture2D(&tex2d, nullptr); }},
        {"texture 3D", Platform::PDX_FAULT_TEXTURE3D, [&] { return device->createTexture3D(&tex3d, nullptr); }},
        {"shader view", Platform::PDX_FAULT_SHADER_RESOURCE_VIEW,
         [&] { return device->createShaderResourceView(texture.get(), nullptr); }},
        {"render-target view", Platform::PDX_FAULT_RENDER_TARGET_VIEW,
         [&] { return device->createRenderTargetView(texture.get(), nullptr, "rt"); }},
        {"unordered view", Platform::PDX_FAULT_UNORDERED_ACCESS_VIEW,
         [&] { return device->createUnorderedAccessView(texture.get(), nullptr); }},
        {"depth view", Platform::PDX_FAULT_DEPTH_STENCIL_VIEW,
         [&] { return device->createDepthStencilView(depthTexture.get(), nullptr, "ds"); }},
        {"blend state", Platform::PDX_FAULT_STATE, [&] { return device->createBlendState(&blend); }},
        {"depth state", Platform::PDX_FAULT_STATE, [&] { return device->createDepthStencilState(&depthState); }},
        {"rasterizer state", Platform::PDX_FAULT_STATE, [&] { return device->createRasterizerState(&rasterizer); }},
        {"sampler state", Platform::PDX_FAULT_STATE, [&] { return device->createSamplerState(&sampler); }},
    };
    for (const Case& c : cases)
    {
        // Held to the end of the iteration, so its release cannot change the object count between
        // the two readings below.
        pdxOwned<ID3D11DeviceChild> made(c.make());
        EXPECT_TRUE(made) << c.what << " is made without a fault";
        // Read after the successful creation, so the count includes that object and must stay the
        // same through the failed attempt.
        const size_t live = Platform::pdxLiveObjectCount();
        Platform::pdxInjectFault(c.fault, E_OUTOFMEMORY);
        EXPECT_EQ(nullptr, c.make()) << c.what;
        // An unchanged count means the failed call left no partly made object behind.
        EXPECT_EQ(live, Platform::pdxLiveObjectCount()) << c.what;
    }
    // A removed device refuses every creation.
    Platform::pdxRemoveDevice(device->getDevice());
    // No fault is pending here and the description worked above, so the removal alone causes the
    // refusal.
    EXPECT_EQ(nullptr, device->createTexture2D(&tex2d, nullptr));
}

TEST_F(PDX11RenderDeviceTest, InputLayoutCacheSharesIdenticalRequestsOnly)
{
    PDX11RenderDevice* device = create();
    // One pointer is used for every request because the address of the name, not its text, takes
    // part in the cache key.
    static const char* const c_position = "POSITION";
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {c_position, 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    // The two shaders have the same input signature and differ only in the last argument, which is
    // enough to give them different bytes and so different keys.
    const std::vector<uint8_t> first = Platform::pdxBuildBytecode(Platform::PDX_STAGE_VERTEX, {{"POSITION"}}, "a");
    const std::vector<uint8_t> second = Platform::pdxBuildBytecode(Platform::PDX_STAGE_VERTEX, {{"POSITION"}}, "b");

    pdxOwned<ID3D11InputLayout> a(device->createInputLayout(elements, 1, first.data(), first.size()));
    ASSERT_TRUE(a);
    // Taken before the hit, so the comparison below shows that no second layout was made.
    const size_t live = Platform::pdxLiveObjectCount();
    // A hit adds a reference and makes nothing, even while creation would fail.
    Platform::pdxInjectFault(Platform::PDX_FAULT_INPUT_LAYOUT, E_OUTOFMEMORY);
    // The cache returns the same object with one more reference, so both owners release it in
    // their turn.
    pdxOwned<ID3D11InputLayout> again(device->createInputLayout(elements, 1, first.data(), first.size()));
    EXPECT_EQ(a.get(), again.get());
    EXPECT_EQ(live, Platform::pdxLiveObjectCount());
    EXPECT_EQ(1u, device->getInputLayoutCacheSize());

    // The injected fault is still pending: a miss is refused and not cached.
    EXPECT_EQ(nullptr, device->createInputLayout(elements, 1, second.data(), second.size()));
    EXPECT_EQ(1u, device->getInputLayoutCacheSize());
    // The miss above used the fault up, so the same request now succeeds and is cached as the
    // second entry.
    pdxOwned<ID3D11InputLayout> b(device->createInputLayout(elements, 1, second.data(), second.size()));
    ASSERT_TRUE(b);
    EXPECT_NE(a.get(), b.get()) << "different bytecode, different layout";
    EXPECT_EQ(2u, device->getInputLayoutCacheSize());

    // Names enter the key as pointers: the same text elsewhere is another key.
    char copy[] = "POSITION";
    D3D11_INPUT_ELEMENT_DESC other = elements[0];
    other.SemanticName = copy;
    // Everything but the name's address is the same in the two requests, so the differing keys
    // come from the pointer alone.
    EXPECT_NE(PDX11RenderDevice::inputLayoutKey(elements, 1, first.data(), first.size()),
              PDX11RenderDevice::inputLayoutKey(&other, 1, first.data(), first.size()));
    // The key is the checksum of the descriptions chained over the bytecode.
    EXPECT_EQ(CommonCore::tvCRC32::update(CommonCore::tvCRC32::compute(elements, sizeof(elements)), first.data(),
                                          uint32_t(first.size())),
              PDX11RenderDevice::inputLayoutKey(elements, 1, first.data(), first.size()));
}

// Creation succeeds without the shader databases, so code that asks for an internal shader group
// has to be ready for null.
TEST_F(PDX11RenderDeviceTest, InternalShaderDatabasesThatAreAbsentLeaveTheGroupsNull)
{
    PDX11RenderDevice* device = create();
    const CommonCore::tvVector<uint32_t>& databases = device->getInternalDatabases();
    ASSERT_EQ(1u, databases.size()) << "only the optional last database is listed, as 0";
    EXPECT_EQ(0u, databases[0]);
    for (uint32_t group = 0; group < PE_SHADER_INTERNAL_COUNT; ++group)
        EXPECT_EQ(nullptr, device->getInternalShaderGroup(group)) << group;
}

TEST_F(PDX11RenderDeviceTest, PlatformDataFactoriesLinkIntoTheirListsAndReleaseAllDropsThem)
{
    PDX11RenderDevice* device = create();
    PTexture* texture = make<PTexture>("t");
    ASSERT_EQ(PE_RESULT_NO_ERROR, texture->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, true));
    // The factory links the new data into the device's list and the texture then holds it; both
    // sides have to let go of it later.
    texture->setPlatformData(device->createTextureData(texture));
    // The factory is called directly here, so the flags are cleared by hand. Only then does the
    // value after the release show that the release raised them.
    texture->setDirtyFlags(0);
    const uint32_t textures = device->getPlatformDataList(PPLATFORMDATA_LIST_TEXTURE).getCount();
    EXPECT_GE(textures, 2u) << "the back buffer's texture and ours";
    EXPECT_EQ(nullptr, device->createTextureData(nullptr));
    PSampler* sampler = make<PSampler>("s");
    // The default samplers are already in this list, so the test compares with the count before
    // its own instead of expecting a fixed number.
    const uint32_t samplers = device->getPlatformDataList(PPLATFORMDATA_LIST_SAMPLER).getCount();
    sampler->setPlatformData(device->createSamplerData(sampler));
    EXPECT_EQ(samplers + 1, device->getPlatformDataList(PPLATFORMDATA_LIST_SAMPLER).getCount())
        << "the default samplers' and ours";

    // Empties the lists and also clears the pointer in each object that held data, so no texture
    // or sampler is left pointing at something released. The raised dirty flags let the data be
    // made again.
    device->releaseAllPlatformData();
    for (uint32_t kind = 0; kind < PPLATFORMDATA_LIST_COUNT; ++kind)
        EXPECT_EQ(0u, device->getPlatformDataList(kind).getCount()) << kind;
    EXPECT_EQ(nullptr, texture->getPlatformData());
    EXPECT_EQ(3, texture->getDirtyFlags());
    EXPECT_EQ(nullptr, sampler->getPlatformData());
    // The back buffer is treated like any other target here: it was clean after creation and now
    // has to be prepared again.
    EXPECT_EQ(3, device->getBackBuffer()->getDirtyFlags());
}

TEST_F(PDX11RenderDeviceTest, CopiesAndTransientGeometryGoThroughTheDevice)
{
    PDX11RenderDevice* device = create();
    // The bundle that prepareTextureData takes: the render device, the Direct3D device and the
    // context to work with.
    const PDX11DeviceAccess access{device, device->getDevice(), device->getImmediateContext()};
    PTexture* source = make<PTexture>("source");
    PTexture* destination = make<PTexture>("destination");
    for (PTexture* texture : {source, destination})
        ASSERT_EQ(PE_RESULT_NO_ERROR,
                  texture->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, true));
    // The copy makes the device textures it needs; a missing side fails.
    std::memset(source->getLevelData(0), 0x5A, source->getLevelSize(0));
    // Neither texture has platform data yet, so the copy has to prepare both sides itself.
    EXPECT_TRUE(device->copyTexture(destination, source));
    EXPECT_NE(nullptr, prepareTextureData(access, *destination)) << "already prepared";
    EXPECT_FALSE(device->copyTexture(destination, nullptr));
    // A plain texture has slice 0 only, so slice 1 is already out of range.
    EXPECT_FALSE(device->copyTextureSlice(destination, 1, source, 0)) << "a plain texture has one slice";

    // The caller owns the geometry buffer and resets it below, while the device it came from still
    // exists.
    std::unique_ptr<PDX11DynamicGeometryBuffer> geometry(device->createDynamicGeometry(1024));
    ASSERT_NE(nullptr, geometry);
    ID3D11Buffer* buffer = nullptr;
    uint32_t offset = 0;
    // Returns the memory to write the vertices to, while the two outputs name the buffer and the
    // offset a draw would bind.
    EXPECT_NE(nullptr, geometry->allocateVertices(64, &buffer, &offset));
    EXPECT_NE(nullptr, buffer);
    EXPECT_TRUE(geometry->flush(device->getImmediateContext()));
    geometry.reset();
    // The textures belong to the database and outlive this scope, so their device data is dropped
    // here while the device is still there.
    for (PTexture* texture : {source, destination})
        texture->setPlatformData(nullptr);
}

} // namespace
