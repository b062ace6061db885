// Adapters, outputs, the swap chain, feature checks, injected faults and
// the live-object registry of the graphics stand-in.
#include "pdxTestSupport.h"

using namespace Platform;
using namespace PlatformTest;

namespace
{
// Fixture for tests that need a swap chain beside the device. createWithSwapChain fills the
// holders of the base fixture together with its own, so the tests calling it release the device
// and context they were given first.
class pdxDXGITest : public pdxStandInTest
{
protected:
    static DXGI_SWAP_CHAIN_DESC swapDesc(UINT width, UINT height)
    {
        // Nothing reads or writes this variable; its address merely serves as a window handle that
        // is not null and stays the same from call to call.
        static int s_window;
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc = {width,
                           height,
                           {0, 1},
                           DXGI_FORMAT_R8G8B8A8_UNORM,
                           DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                           DXGI_MODE_SCALING_UNSPECIFIED};
        desc.SampleDesc = {1, 0};
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 2;
        desc.OutputWindow = &s_window;
        desc.Windowed = TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        return desc;
    }

    // Creates device, context and swap chain in one call and returns the result unchecked, since
    // some tests expect it to fail.
    HRESULT createWithSwapChain(const DXGI_SWAP_CHAIN_DESC& desc, IDXGIAdapter* adapter = nullptr)
    {
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        // Direct3D ties the two arguments together: an explicit adapter goes with the UNKNOWN
        // driver type, and a null one needs a real type.
        return D3D11CreateDeviceAndSwapChain(adapter, adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE,
                                             nullptr, 0, &level, 1, D3D11_SDK_VERSION, &desc, m_swapChain.put(),
                                             m_device.put(), nullptr, m_context.put());
    }

    void TearDown() override
    {
        // The swap chain is let go before the base class takes down the device side.
        m_swapChain.reset();
        pdxStandInTest::TearDown();
    }

public:
    // The fault table's calls reach the device through the fixture.
    using pdxStandInTest::m_context;
    using pdxStandInTest::m_device;
    pdxOwned<IDXGISwapChain> m_swapChain;
};

// Sets up three adapters and walks from the factory through adapter and output to display modes,
// then builds a device on the adapter without outputs.
TEST_F(pdxDXGITest, FactoryEnumeratesConfiguredAdaptersOutputsAndModes)
{
    pdxAdapterConfig second = pdxDefaultAdapter();
    second.m_description = u"Second";
    second.m_vendorId = 0x1002;
    // This extra mode is in another format, so a query for R8G8B8A8 must not count it; the three
    // modes found below are without it.
    second.m_outputs[0].m_modes.push_back(
        {800, 600, {60, 1}, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE, {}});
    pdxAdapterConfig headless = pdxDefaultAdapter();
    headless.m_outputs.clear();
    pdxSetAdapters({pdxDefaultAdapter(), second, headless});

    pdxOwned<IDXGIFactory> factory;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(factory.put())), S_OK);
    pdxOwned<IDXGIAdapter> adapter;
    ASSERT_EQ(factory->EnumAdapters(1, adapter.put()), S_OK);
    DXGI_ADAPTER_DESC adapterDesc;
    ASSERT_EQ(adapter->GetDesc(&adapterDesc), S_OK);
    EXPECT_EQ(std::u16string(adapterDesc.Description), u"Second");
    EXPECT_EQ(adapterDesc.VendorId, 0x1002u);
    pdxOwned<IDXGIAdapter> past;
    // Indices 0 to 2 exist, so 3 is the first past the end. It fails without handing out an
    // object, and callers can loop until NOT_FOUND.
    EXPECT_EQ(factory->EnumAdapters(3, past.put()), DXGI_ERROR_NOT_FOUND);
    EXPECT_FALSE(past);

    pdxOwned<IDXGIOutput> output;
    ASSERT_EQ(adapter->EnumOutputs(0, output.put()), S_OK);
    pdxOwned<IDXGIOutput> noOutput;
    EXPECT_EQ(adapter->EnumOutputs(1, noOutput.put()), DXGI_ERROR_NOT_FOUND);

    // The count first, then the entries; a short array gets what fits.
    UINT count = 0;
    // With a null array the call just reports how many modes there are.
    ASSERT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, nullptr), S_OK);
    EXPECT_EQ(count, 3u);
    DXGI_MODE_DESC modes[3] = {};
    UINT room = 2;
    // The count goes in as the array's capacity and comes back as the number written. With room
    // for two of three modes, modes[2] keeps the zeros it was initialised with.
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &room, modes), DXGI_ERROR_MORE_DATA);
    EXPECT_EQ(room, 2u);
    EXPECT_EQ(modes[1].Width, 1920u);
    EXPECT_EQ(modes[2].Width, 0u);
    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, nullptr, nullptr), DXGI_ERROR_INVALID_CALL);

    // A device on the headless adapter has a swap chain but no output.
    pdxOwned<IDXGIAdapter> third;
    ASSERT_EQ(factory->EnumAdapters(2, third.put()), S_OK);
    // Lets go of the fixture's own device, because the next call puts a new one into the same
    // holders.
    m_context.reset();
    m_device.reset();
    ASSERT_EQ(createWithSwapChain(swapDesc(64, 64), third.get()), S_OK);
    pdxOwned<IDXGIOutput> containing;
    EXPECT_EQ(m_swapChain->GetContainingOutput(containing.put()), DXGI_ERROR_NOT_FOUND);
}

TEST_F(pdxDXGITest, DeviceCreationChecksAdapterDriverTypeAndLevel)
{
    pdxOwned<IDXGIFactory> factory;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(factory.put())), S_OK);
    pdxOwned<IDXGIAdapter> adapter;
    ASSERT_EQ(factory->EnumAdapters(0, adapter.put()), S_OK);
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    pdxOwned<ID3D11Device> device;
    // Each of these two calls breaks the pairing of adapter and driver type in one direction: a
    // given adapter with HARDWARE, then no adapter with UNKNOWN.
    EXPECT_EQ(D3D11CreateDeviceAndSwapChain(adapter.get(), D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                            D3D11_SDK_VERSION, nullptr, nullptr, device.put(), nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                            nullptr, nullptr, device.put(), nullptr, nullptr),
              E_INVALIDARG);

    // An adapter that stops at level 10.1 and lacks two optional features. It replaces the default
    // one for the devices created below.
    pdxAdapterConfig old = pdxDefaultAdapter();
    old.m_maxFeatureLevel = D3D_FEATURE_LEVEL_10_1;
    old.m_driverCommandLists = false;
    old.m_options3Supported = false;
    pdxSetAdapters({old});
    // The one level on offer, 11.0, lies above the adapter's limit, so there is nothing to fall
    // back to.
    EXPECT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                            nullptr, nullptr, device.put(), nullptr, nullptr),
              DXGI_ERROR_UNSUPPORTED);
    // The list is in order of preference: 11.0 is too high, so 10.0 is taken. The adapter could do
    // 10.1, but a level that was not asked for is not given.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL obtained{};
    ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION,
                                            nullptr, nullptr, device.put(), &obtained, nullptr),
              S_OK);
    EXPECT_EQ(obtained, D3D_FEATURE_LEVEL_10_0);
    // Starts at 1 so that the 0 read back must have been written by the call.
    D3D11_FEATURE_DATA_THREADING threading{1, 1};
    ASSERT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &threading, sizeof(threading)), S_OK);
    EXPECT_EQ(threading.DriverCommandLists, 0);
    D3D11_FEATURE_DATA_D3D11_OPTIONS3 options{};
    // A runtime that does not know this feature structure rejects the query itself, which differs
    // from answering that the feature is off.
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS3, &options, sizeof(options)), E_INVALIDARG);
}

TEST_F(pdxDXGITest, SwapChainPresentsAndResizesOnlyWhenBuffersAreFree)
{
    m_context.reset();
    m_device.reset();
    // The size must be set before creation, as that is when a 0 x 0 description picks it up.
    pdxSetWindowSize(320, 200);
    ASSERT_EQ(createWithSwapChain(swapDesc(0, 0)), S_OK);
    EXPECT_EQ(pdxGetSwapChainStats(m_swapChain.get()).m_width, 320u) << "0 x 0 takes the window's size";

    pdxOwned<ID3D11Texture2D> buffer;
    ASSERT_EQ(m_swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(buffer.put())), S_OK);
    pdxOwned<ID3D11Texture2D> second;
    // The chain has two buffers, but with the DISCARD swap effect DXGI gives access to buffer 0
    // alone.
    EXPECT_EQ(m_swapChain->GetBuffer(1, IID_ID3D11Texture2D, reinterpret_cast<void**>(second.put())),
              DXGI_ERROR_INVALID_CALL);
    pdxOwned<ID3D11RenderTargetView> view;
    ASSERT_EQ(m_device->CreateRenderTargetView(buffer.get(), nullptr, view.put()), S_OK);
    const float red[4] = {1, 0, 0, 1};
    m_context->ClearRenderTargetView(view.get(), red);

    EXPECT_EQ(m_swapChain->Present(1, 0), S_OK);
    // DXGI accepts sync intervals from 0 to 4. The refused call must not count as a present, so
    // the total stays at 1.
    EXPECT_EQ(m_swapChain->Present(5, 0), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(pdxGetSwapChainStats(m_swapChain.get()).m_presents, 1u);

    // The texture and the view on it both hold the buffer.
    buffer.reset();
    EXPECT_EQ(m_swapChain->ResizeBuffers(2, 640, 480, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL);
    view.reset();
    // The view was cleared but never bound as a render target, so the context holds no reference
    // and the resize can go ahead.
    ASSERT_EQ(m_swapChain->ResizeBuffers(2, 640, 480, DXGI_FORMAT_R8G8B8A8_UNORM, 0), S_OK);
    DXGI_SWAP_CHAIN_DESC desc;
    ASSERT_EQ(m_swapChain->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.BufferDesc.Width, 640u);

    BOOL fullscreen = TRUE;
    pdxOwned<IDXGIOutput> target;
    ASSERT_EQ(m_swapChain->SetFullscreenState(TRUE, nullptr), S_OK);
    ASSERT_EQ(m_swapChain->GetFullscreenState(&fullscreen, target.put()), S_OK);
    EXPECT_EQ(fullscreen, TRUE);
    EXPECT_TRUE(target) << "full screen goes to the containing output";
    // DXGI requires a swap chain to be windowed before it is released, so the test switches back;
    // the target is then empty again.
    ASSERT_EQ(m_swapChain->SetFullscreenState(FALSE, nullptr), S_OK);
    ASSERT_EQ(m_swapChain->GetFullscreenState(&fullscreen, target.put()), S_OK);
    EXPECT_EQ(fullscreen, FALSE);
    EXPECT_FALSE(target);
}

// Shows that an injected fault hits its own kind of call and then wears off. Device creation is
// tried by hand first, since the calls in the table need a working device.
TEST_F(pdxDXGITest, InjectedFaultsFailTheirCallOnce)
{
    m_context.reset();
    m_device.reset();
    // Without further arguments the very next device creation fails, and the one after it
    // succeeds.
    pdxInjectFault(PDX_FAULT_DEVICE, E_OUTOFMEMORY);
    EXPECT_EQ(createWithSwapChain(swapDesc(64, 64)), E_OUTOFMEMORY);
    EXPECT_FALSE(m_device);
    ASSERT_EQ(createWithSwapChain(swapDesc(64, 64)), S_OK);

    const std::vector<uint8_t> ps = pdxBuildBytecode(PDX_STAGE_PIXEL, {});
    const D3D11_TEXTURE2D_DESC texture = textureDesc(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    const D3D11_BUFFER_DESC dynamic{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    // Captureless lambdas serve as the calls, so the fixture and one untyped argument are passed
    // in. Each row casts the pointer back to the type it stored; the objects pointed to live until
    // the end of the test.
    struct Case
    {
        pdxFaultKind m_kind;
        HRESULT (*m_call)(pdxDXGITest&, const void*);
        const void* m_argument;
    };
    const Case cases[] = {
        {PDX_FAULT_TEXTURE2D,
         [](pdxDXGITest& t, const void* d)
         {
             pdxOwned<ID3D11Texture2D> out;
             return t.m_device->CreateTexture2D(static_cast<const D3D11_TEXTURE2D_DESC*>(d), nullptr, out.put());
         },
         &texture},
        {PDX_FAULT_SHADER,
         [](pdxDXGITest& t, const void* d)
         {
             auto code = static_cast<const std::vector<uint8_t>*>(d);
             pdxOwned<ID3D11PixelShader> out;
             return t.m_device->CreatePixelShader(code->data(), code->size(), nullptr, out.put());
         },
         &ps},
        {PDX_FAULT_DEFERRED_CONTEXT,
         [](pdxDXGITest& t, const void*)
         {
             pdxOwned<ID3D11DeviceContext> out;
             return t.m_device->CreateDeferredContext(0, out.put());
         },
         nullptr},
        {PDX_FAULT_MAP,
         [](pdxDXGITest& t, const void* d)
         {
             // A fresh buffer for every call, so an earlier map cannot affect the result.
             pdxOwned<ID3D11Buffer> buffer;
             t.m_device->CreateBuffer(static_cast<const D3D11_BUFFER_DESC*>(d), nullptr, buffer.put());
             D3D11_MAPPED_SUBRESOURCE mapped{};
             const HRESULT hr = t.m_context->Map(buffer.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
             // A failed map leaves nothing open, so only a successful one is closed.
             if (SUCCEEDED(hr))
                 t.m_context->Unmap(buffer.get(), 0);
             return hr;
         },
         &dynamic},
        {PDX_FAULT_PRESENT, [](pdxDXGITest& t, const void*) { return t.m_swapChain->Present(0, 0); }, nullptr},
        {PDX_FAULT_RESIZE_BUFFERS,
         [](pdxDXGITest& t, const void*) { return t.m_swapChain->ResizeBuffers(0, 32, 32, DXGI_FORMAT_UNKNOWN, 0); },
         nullptr},
    };
    for (const Case& c : cases)
    {
        // One call passes, the next fails, and the third passes again. The error code is merely
        // returned: although it says the device hung, the device keeps working afterwards.
        pdxInjectFault(c.m_kind, DXGI_ERROR_DEVICE_HUNG, 1, 1);
        EXPECT_EQ(c.m_call(*this, c.m_argument), S_OK) << c.m_kind << " skips one call";
        EXPECT_EQ(c.m_call(*this, c.m_argument), DXGI_ERROR_DEVICE_HUNG) << c.m_kind;
        EXPECT_EQ(c.m_call(*this, c.m_argument), S_OK) << c.m_kind << " fails once";
    }
}

TEST_F(pdxDXGITest, RemovedDeviceStaysRemoved)
{
    m_context.reset();
    m_device.reset();
    ASSERT_EQ(createWithSwapChain(swapDesc(64, 64)), S_OK);
    // Made while the device still works, because creation is refused after the removal and the map
    // check needs an existing buffer.
    pdxOwned<ID3D11Buffer> dynamic(
        makeBuffer(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE));
    EXPECT_EQ(m_device->GetDeviceRemovedReason(), S_OK);
    // The reason is kept apart from what calls return: later calls fail with DEVICE_REMOVED, while
    // DEVICE_RESET is reported by GetDeviceRemovedReason.
    pdxRemoveDevice(m_device.get(), DXGI_ERROR_DEVICE_RESET);
    EXPECT_EQ(m_device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_RESET);
    EXPECT_EQ(m_swapChain->Present(0, 0), DXGI_ERROR_DEVICE_REMOVED);
    const D3D11_TEXTURE2D_DESC texture = textureDesc(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    pdxOwned<ID3D11Texture2D> made;
    EXPECT_EQ(m_device->CreateTexture2D(&texture, nullptr, made.put()), DXGI_ERROR_DEVICE_REMOVED);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(m_context->Map(dynamic.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(m_swapChain->ResizeBuffers(0, 32, 32, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_DEVICE_REMOVED);
    // Asked again after several failed calls, the device still gives the first reason.
    EXPECT_EQ(m_device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_RESET);
}

TEST_F(pdxDXGITest, LiveObjectsAreCountedAndNamed)
{
    // The fixture's own objects are alive already, so the test compares with this starting count
    // and not with zero.
    const size_t before = pdxLiveObjectCount();
    ID3D11Buffer* leaked = makeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
    const char name[] = "VB_leak";
    // The length excludes the terminating zero, so the name reads back as exactly seven
    // characters.
    ASSERT_EQ(leaked->SetPrivateData(WKPDID_D3DDebugObjectName, sizeof(name) - 1, name), S_OK);
    EXPECT_EQ(pdxGetDebugName(leaked), "VB_leak");
    EXPECT_EQ(pdxLiveObjectCount(), before + 1);
    EXPECT_NE(pdxLiveObjectReport().find("buffer, 1 references, \"VB_leak\""), std::string::npos);

    // Objects keep what they need alive: a view holds its resource, the
    // device's children outlive the device itself.
    const D3D11_TEXTURE2D_DESC desc = textureDesc(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(m_device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    // Release returns the references left: the one that remains is the view's, and it keeps the
    // texture alive.
    EXPECT_EQ(texture->Release(), 1u);
    m_context.reset();
    m_device.reset();
    // GetResource adds a reference for the caller, which has to be released before the view is.
    ID3D11Resource* viewed = nullptr;
    view->GetResource(&viewed);
    EXPECT_EQ(viewed, static_cast<ID3D11Resource*>(texture));
    viewed->Release();
    // The last reference to the view, gone after the device itself; zero shows that nothing else
    // was still holding it.
    EXPECT_EQ(view->Release(), 0u);
    EXPECT_EQ(leaked->Release(), 0u);
}

} // namespace
