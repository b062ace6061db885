// pdxDXGI.cpp
// The DXGI side of the graphics stand-in: a factory over the configured
// fake adapters, their outputs and display modes, the swap chain, and
// device creation.
#include "platform/d3d11/pdxInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Platform
{
namespace
{
// Wraps one configured output. It holds its own copy of the configuration, so it stays usable
// after the adapter or swap chain that made it is gone.
class pdxOutput final : public pdxUnknown<IDXGIOutput, IDXGIObject>
{
public:
    explicit pdxOutput(const pdxOutputConfig& config) : pdxUnknown(pdxKind::Output), m_config(config) {}

    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override
    {
        if (desc == nullptr)
            return E_INVALIDARG;
        *desc = DXGI_OUTPUT_DESC{};
        // At most 31 characters are copied, and the description was zeroed just before, so the
        // last element stays zero and a long name is cut but still terminated.
        m_config.m_deviceName.copy(desc->DeviceName, 31);
        desc->DesktopCoordinates = m_config.m_desktop;
        desc->AttachedToDesktop = 1;
        return S_OK;
    }

    // Works in two steps like the real call: with a null desc it only reports how many modes have
    // the format, otherwise count is the room in the caller's array on entry and the number
    // written on return. With five matching modes and a count of 3, three are copied and
    // DXGI_ERROR_MORE_DATA is returned. A format without modes gives a count of 0 and S_OK.
    HRESULT GetDisplayModeList(DXGI_FORMAT format, UINT, UINT* count, DXGI_MODE_DESC* desc) override
    {
        if (count == nullptr)
            return DXGI_ERROR_INVALID_CALL;
        std::vector<DXGI_MODE_DESC> modes;
        for (const DXGI_MODE_DESC& mode : m_config.m_modes)
            if (mode.Format == format)
                modes.push_back(mode);
        if (desc == nullptr)
        {
            *count = static_cast<UINT>(modes.size());
            return S_OK;
        }
        const UINT copied = std::min<UINT>(*count, static_cast<UINT>(modes.size()));
        std::copy(modes.begin(), modes.begin() + copied, desc);
        *count = copied;
        return copied < modes.size() ? DXGI_ERROR_MORE_DATA : S_OK;
    }

    // Scans the modes of exactly the wanted format and keeps the one with the lowest score. On a
    // tie the earlier mode in the configuration wins, because only a strictly lower score replaces
    // the best. The device argument is ignored.
    HRESULT FindClosestMatchingMode(const DXGI_MODE_DESC* wanted, DXGI_MODE_DESC* closest, IUnknown*) override
    {
        if (wanted == nullptr || closest == nullptr)
            return E_INVALIDARG;
        const DXGI_MODE_DESC* best = nullptr;
        uint64_t bestScore = UINT64_MAX;
        for (const DXGI_MODE_DESC& mode : m_config.m_modes)
        {
            if (mode.Format != wanted->Format)
                continue;
            // Size first, refresh rate (in mHz) only between equal sizes.
            const uint64_t size = uint64_t(std::abs(int64_t(mode.Width) - int64_t(wanted->Width))) +
                                  uint64_t(std::abs(int64_t(mode.Height) - int64_t(wanted->Height)));
            // Compares rates as integers in thousandths of a hertz: 60000/1001 becomes 59940. A
            // zero denominator counts as rate 0 instead of dividing by it.
            const auto milliHertz = [](const DXGI_RATIONAL& rate)
            { return rate.Denominator == 0 ? 0 : int64_t(rate.Numerator) * 1000 / rate.Denominator; };
            const int64_t wantedRate = milliHertz(wanted->RefreshRate);
            // A wanted rate of 0 means no preference, so all modes of one size then score the same
            // and the first listed is taken.
            const uint64_t rate = wantedRate == 0 ? 0 : uint64_t(std::abs(milliHertz(mode.RefreshRate) - wantedRate));
            // The size difference sits above bit 24 and the rate difference is capped to the 24
            // bits below, so no rate can outweigh a single pixel of size. For 1920x1080 at 60 Hz,
            // the same size at 59940 mHz scores 60, while 1280x720 at 60 Hz differs by 640 + 360 =
            // 1000 and scores 1000 << 24.
            const uint64_t score = (size << 24) + std::min<uint64_t>(rate, (1u << 24) - 1);
            if (score < bestScore)
            {
                bestScore = score;
                best = &mode;
            }
        }
        if (best == nullptr)
            return DXGI_ERROR_NOT_FOUND;
        *closest = *best;
        return S_OK;
    }

private:
    pdxOutputConfig m_config;
};

class pdxAdapter final : public pdxUnknown<IDXGIAdapter, IDXGIObject>
{
public:
    explicit pdxAdapter(const pdxAdapterConfig& config) : pdxUnknown(pdxKind::Adapter), m_config(config) {}

    // Makes a new object on each call, so two calls with the same index give different pointers.
    // The caller owns the returned reference, and a loop over the indices ends at
    // DXGI_ERROR_NOT_FOUND.
    HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override
    {
        if (output == nullptr)
            return E_INVALIDARG;
        *output = nullptr;
        if (index >= m_config.m_outputs.size())
            return DXGI_ERROR_NOT_FOUND;
        *output = new pdxOutput(m_config.m_outputs[index]);
        return S_OK;
    }

    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override
    {
        if (desc == nullptr)
            return E_INVALIDARG;
        *desc = DXGI_ADAPTER_DESC{};
        // Leaves the last of the 128 elements at the zero set above, which terminates a
        // description that had to be cut.
        m_config.m_description.copy(desc->Description, 127);
        desc->VendorId = m_config.m_vendorId;
        desc->DeviceId = m_config.m_deviceId;
        desc->DedicatedVideoMemory = m_config.m_dedicatedVideoMemory;
        return S_OK;
    }

    // Public because pdxAdapterConfigOf hands out a pointer to it.
    pdxAdapterConfig m_config;
};

class pdxFactory final : public pdxUnknown<IDXGIFactory, IDXGIObject>
{
public:
    // Takes the adapter list once, so the indices of EnumAdapters stay stable for the life of this
    // factory even if the configuration changes later.
    pdxFactory() : pdxUnknown(pdxKind::Factory), m_adapters(pdxCurrentAdapters()) {}

    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override
    {
        if (adapter == nullptr)
            return E_INVALIDARG;
        *adapter = nullptr;
        if (index >= m_adapters.size())
            return DXGI_ERROR_NOT_FOUND;
        *adapter = new pdxAdapter(m_adapters[index]);
        return S_OK;
    }

    HRESULT MakeWindowAssociation(HWND, UINT) override { return S_OK; }

private:
    std::vector<pdxAdapterConfig> m_adapters;
};

// The formats accepted for a back buffer, both when a chain is created and when ResizeBuffers
// changes the format.
bool isSwapChainFormat(DXGI_FORMAT format)
{
    switch (format)
    {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        return true;
    default:
        return false;
    }
}

// Keeps a single back buffer texture whatever BufferCount says; the count is only stored and
// reported. createBuffer must have succeeded before the chain is handed out, since the constructor
// makes no buffer.
class pdxSwapChain final : public pdxUnknown<IDXGISwapChain, IDXGIObject>
{
public:
    pdxSwapChain(ID3D11Device* device, const pdxDeviceCorePtr& core, const DXGI_SWAP_CHAIN_DESC& desc)
        : pdxUnknown(pdxKind::SwapChain), m_device(device), m_core(core), m_desc(desc)
    {
        m_fullscreen = desc.Windowed ? 0 : 1;
    }
    ~pdxSwapChain() override
    {
        if (m_buffer)
            m_buffer->Release();
    }

    // Makes the back buffer for the current description.
    HRESULT createBuffer()
    {
        // One zero dimension is enough for both to be taken from the window. The result is written
        // into m_desc, so GetDesc and stats report the real size and not the zero.
        if (m_desc.BufferDesc.Width == 0 || m_desc.BufferDesc.Height == 0)
            pdxWindowSize(m_desc.BufferDesc.Width, m_desc.BufferDesc.Height);
        UINT bind = D3D11_BIND_RENDER_TARGET;
        if ((m_desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) != 0)
            bind |= D3D11_BIND_SHADER_RESOURCE;
        const D3D11_TEXTURE2D_DESC texture{m_desc.BufferDesc.Width,
                                           m_desc.BufferDesc.Height,
                                           1,
                                           1,
                                           m_desc.BufferDesc.Format,
                                           {1, 0},
                                           D3D11_USAGE_DEFAULT,
                                           bind,
                                           0,
                                           0};
        ID3D11Texture2D* made = nullptr;
        // The new texture is made before the old one is released, so a failure leaves the existing
        // buffer in place and lets ResizeBuffers go back to its former description.
        const HRESULT hr = pdxCreateTexture2D(m_core, texture, nullptr, &made, false);
        if (FAILED(hr))
            return hr;
        static const char kName[] = "BackBuffer";
        // The size passed leaves out the terminator: 10 bytes for this name, not 11.
        made->SetPrivateData(WKPDID_D3DDebugObjectName, sizeof(kName) - 1, kName);
        if (m_buffer)
            m_buffer->Release();
        m_buffer = made;
        return S_OK;
    }

    // Bad arguments are reported first, then a removed device, then an injected fault. A present
    // that fails in one of these ways is neither counted nor logged.
    HRESULT Present(UINT syncInterval, UINT) override
    {
        if (syncInterval > 4)
            return DXGI_ERROR_INVALID_CALL;
        if (m_core->removed())
            return DXGI_ERROR_DEVICE_REMOVED;
        const HRESULT hr = pdxTakeFault(PDX_FAULT_PRESENT);
        if (FAILED(hr))
            return hr;
        // Counted before logFrame runs, which compares this number with the requested frame, so
        // the first present is number 1.
        ++m_stats.m_presents;
        m_stats.m_lastSyncInterval = syncInterval;
        logFrame();
        return S_OK;
    }

    HRESULT GetBuffer(UINT index, REFIID iid, void** surface) override
    {
        if (surface == nullptr)
            return E_INVALIDARG;
        *surface = nullptr;
        // With the discard effect only the first buffer can be reached.
        if (index != 0 || m_buffer == nullptr)
            return DXGI_ERROR_INVALID_CALL;
        // The caller gets a reference of its own and has to release it before ResizeBuffers, which
        // refuses while the buffer has more than the chain's one reference.
        return m_buffer->QueryInterface(iid, surface);
    }

    // Going full screen without a target picks the containing output; going windowed drops the
    // target, whatever was passed. The state changes only after all steps that can fail.
    HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override
    {
        HRESULT hr = pdxTakeFault(PDX_FAULT_FULLSCREEN);
        if (FAILED(hr))
            return hr;
        IDXGIOutput* output = target;
        // True when the output comes from GetContainingOutput, whose reference then belongs to
        // this call. A target passed by the caller is not ours to release.
        const bool found = fullscreen && target == nullptr;
        if (found && FAILED(hr = GetContainingOutput(&output)))
            return hr;
        m_target.reset(fullscreen ? output : nullptr);
        // m_target holds its own reference by now, so the one from the lookup is given back;
        // without this the output would leak.
        if (found)
            output->Release();
        m_fullscreen = fullscreen ? 1 : 0;
        return S_OK;
    }

    HRESULT GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) override
    {
        if (fullscreen)
            *fullscreen = m_fullscreen;
        if (target)
        {
            *target = m_target.get();
            // The caller receives a counted reference, or null when no target is set.
            if (*target)
                (*target)->AddRef();
        }
        return S_OK;
    }

    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override
    {
        if (desc == nullptr)
            return E_INVALIDARG;
        *desc = m_desc;
        return S_OK;
    }

    // A count of 0 and DXGI_FORMAT_UNKNOWN keep the current values, while width, height and flags
    // are always replaced. A call with all zeros and the unknown format thus keeps count and
    // format, takes the window's size and clears the flags.
    HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override
    {
        if (count > 16 || (format != DXGI_FORMAT_UNKNOWN && !isSwapChainFormat(format)))
            return DXGI_ERROR_INVALID_CALL;
        // The buffers can only be replaced once nobody else holds them.
        if (m_buffer && dynamic_cast<pdxTracked*>(m_buffer)->trackedRefs() > 1)
            return DXGI_ERROR_INVALID_CALL;
        if (m_core->removed())
            return DXGI_ERROR_DEVICE_REMOVED;
        HRESULT hr = pdxTakeFault(PDX_FAULT_RESIZE_BUFFERS);
        if (FAILED(hr))
            return hr;
        // Saved because createBuffer reads the new values from m_desc and may fill in its size; on
        // failure the whole description is restored to match the buffer still held.
        const DXGI_SWAP_CHAIN_DESC previous = m_desc;
        if (count != 0)
            m_desc.BufferCount = count;
        if (format != DXGI_FORMAT_UNKNOWN)
            m_desc.BufferDesc.Format = format;
        m_desc.BufferDesc.Width = width;
        m_desc.BufferDesc.Height = height;
        m_desc.Flags = flags;
        if (FAILED(hr = createBuffer()))
        {
            m_desc = previous;
            return hr;
        }
        ++m_stats.m_resizes;
        return S_OK;
    }

    // Changes the window size only. The back buffer keeps its size until ResizeBuffers is called.
    HRESULT ResizeTarget(const DXGI_MODE_DESC* mode) override
    {
        if (mode == nullptr)
            return DXGI_ERROR_INVALID_CALL;
        const HRESULT hr = pdxTakeFault(PDX_FAULT_RESIZE_TARGET);
        if (FAILED(hr))
            return hr;
        pdxSetWindowSize(mode->Width, mode->Height);
        return S_OK;
    }

    // Always answers with the adapter's first output, wherever the window is, as a new object that
    // the caller must release.
    HRESULT GetContainingOutput(IDXGIOutput** output) override
    {
        if (output == nullptr)
            return E_INVALIDARG;
        *output = nullptr;
        if (m_core->m_adapter.m_outputs.empty())
            return DXGI_ERROR_NOT_FOUND;
        *output = new pdxOutput(m_core->m_adapter.m_outputs[0]);
        return S_OK;
    }

    // The size is read from the description at the time of the call; the counters come from
    // m_stats.
    pdxSwapChainStats stats() const
    {
        pdxSwapChainStats out = m_stats;
        out.m_width = m_desc.BufferDesc.Width;
        out.m_height = m_desc.BufferDesc.Height;
        return out;
    }

private:
    // "OMBRAL_D3D_FRAME_LOG" names a file that receives the immediate
    // context's calls of one frame, executed command lists traced, then
    // "Present": of the present "OMBRAL_D3D_FRAME_LOG_AT" counts (from 1),
    // or, unset, of the last one so far. Every present then starts the log
    // afresh. A run checks its frames with it.
    void logFrame()
    {
        const char* path = std::getenv("OMBRAL_D3D_FRAME_LOG");
        if (path == nullptr || *path == '\0' || m_device.get() == nullptr)
            return;
        pdxSetReplayTrace(true);
        const char* at = std::getenv("OMBRAL_D3D_FRAME_LOG_AT");
        // Without a requested number the frame is the current present, so the comparison below
        // holds every time and each present writes the file. A value of "3" makes only the third
        // present write it.
        const long frame = at != nullptr ? std::strtol(at, nullptr, 10) : long(m_stats.m_presents);
        ID3D11DeviceContext* immediate = nullptr;
        m_device.get()->GetImmediateContext(&immediate);
        if (immediate == nullptr)
            return;
        if (long(m_stats.m_presents) == frame && !pdxWriteCallLog(immediate, path, "Present"))
            std::fprintf(stderr, "the frame log %s could not be written\n", path);
        // Done even when nothing was written, so that the log holds the calls since the last
        // present only and does not grow over a run.
        pdxClearCallLog(immediate);
        immediate->Release();
    }

    // Keeps the device alive as long as the chain, even when the creating caller did not ask for
    // the device.
    pdxRef<ID3D11Device> m_device;
    pdxDeviceCorePtr m_core;
    DXGI_SWAP_CHAIN_DESC m_desc;
    // A plain pointer that owns one reference, released in the destructor and when createBuffer
    // replaces the buffer.
    ID3D11Texture2D* m_buffer = nullptr;
    BOOL m_fullscreen = 0;
    pdxRef<IDXGIOutput> m_target;
    pdxSwapChainStats m_stats;
};

// Accepts 1 to 16 buffers, no multisampling and a render target usage. The size is not checked,
// because createBuffer replaces a zero size with that of the window.
HRESULT checkSwapChainDesc(const DXGI_SWAP_CHAIN_DESC& desc)
{
    if (desc.OutputWindow == nullptr || desc.BufferCount == 0 || desc.BufferCount > 16 || desc.SampleDesc.Count != 1 ||
        desc.SampleDesc.Quality != 0 || !isSwapChainFormat(desc.BufferDesc.Format) ||
        (desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) == 0 || desc.SwapEffect > DXGI_SWAP_EFFECT_SEQUENTIAL)
        return E_INVALIDARG;
    return S_OK;
}

} // namespace

// Gives null for a null adapter or one of another class. The pointer leads into the adapter object
// and is valid only while that lives, so a caller that needs the values longer has to copy them.
const pdxAdapterConfig* pdxAdapterConfigOf(IDXGIAdapter* adapter)
{
    pdxAdapter* ours = dynamic_cast<pdxAdapter*>(adapter);
    return ours ? &ours->m_config : nullptr;
}

// For a null pointer or a chain of another class the result is a default set of statistics, not an
// error.
pdxSwapChainStats pdxGetSwapChainStats(IDXGISwapChain* swapChain)
{
    pdxSwapChain* ours = dynamic_cast<pdxSwapChain*>(swapChain);
    return ours ? ours->stats() : pdxSwapChainStats();
}

} // namespace Platform

using namespace Platform;

HRESULT CreateDXGIFactory(REFIID iid, void** factory)
{
    if (factory == nullptr)
        return E_INVALIDARG;
    *factory = nullptr;
    pdxFactory* made = new pdxFactory();
    const HRESULT hr = made->QueryInterface(iid, factory);
    // QueryInterface added the caller's reference, so the one from construction is dropped. If the
    // interface was not supported, this destroys the factory.
    made->Release();
    return hr;
}

HRESULT D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE, UINT,
                                      const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                                      const DXGI_SWAP_CHAIN_DESC* swapChainDesc, IDXGISwapChain** swapChain,
                                      ID3D11Device** device, D3D_FEATURE_LEVEL* obtainedLevel,
                                      ID3D11DeviceContext** immediateContext)
{
    // The interface outputs are cleared before any check, so a failed call leaves null in them and
    // not an old pointer.
    if (swapChain)
        *swapChain = nullptr;
    if (device)
        *device = nullptr;
    if (immediateContext)
        *immediateContext = nullptr;
    if (sdkVersion != D3D11_SDK_VERSION || (featureLevels == nullptr && featureLevelCount != 0))
        return E_INVALIDARG;
    // An explicit adapter goes with the unknown driver type, the default one
    // with the hardware type.
    pdxAdapterConfig config;
    if (adapter)
    {
        const pdxAdapterConfig* given = pdxAdapterConfigOf(adapter);
        if (given == nullptr || driverType != D3D_DRIVER_TYPE_UNKNOWN)
            return E_INVALIDARG;
        config = *given;
    }
    else
    {
        const std::vector<pdxAdapterConfig> adapters = pdxCurrentAdapters();
        if (driverType != D3D_DRIVER_TYPE_HARDWARE)
            return E_INVALIDARG;
        if (adapters.empty())
            return DXGI_ERROR_UNSUPPORTED;
        config = adapters[0];
    }
    // The order matters, because the search below takes the first level that fits.
    static const D3D_FEATURE_LEVEL kDefaults[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                  D3D_FEATURE_LEVEL_10_0};
    if (featureLevels == nullptr)
    {
        featureLevels = kDefaults;
        featureLevelCount = 3;
    }
    // Picks the first level in the caller's order that the adapter supports, not the highest one.
    // With a maximum of 10_1, the defaults skip 11_0 and give 10_1. An empty list that is not null
    // finds nothing and ends as unsupported.
    const D3D_FEATURE_LEVEL* chosen = std::find_if(featureLevels, featureLevels + featureLevelCount,
                                                   [&](D3D_FEATURE_LEVEL l) { return l <= config.m_maxFeatureLevel; });
    if (chosen == featureLevels + featureLevelCount)
        return DXGI_ERROR_UNSUPPORTED;
    // A description needs somewhere to put the chain. This and the fault check come before
    // anything is created, so these returns have nothing to release.
    if (swapChainDesc && (swapChain == nullptr || FAILED(checkSwapChainDesc(*swapChainDesc))))
        return E_INVALIDARG;
    HRESULT hr = pdxTakeFault(PDX_FAULT_DEVICE);
    if (FAILED(hr))
        return hr;

    // The core is shared by the device and the swap chain, which lets the chain see a removed
    // device and the adapter's outputs.
    auto core = std::make_shared<pdxDeviceCore>();
    core->m_adapter = config;
    core->m_featureLevel = *chosen;
    ID3D11Device* made = pdxCreateDevice(core);
    if (swapChainDesc)
    {
        pdxSwapChain* chain = new pdxSwapChain(made, core, *swapChainDesc);
        if (FAILED(hr = chain->createBuffer()))
        {
            // Both objects are released here, since no output has been set yet and the caller has
            // nothing to clean up.
            chain->Release();
            made->Release();
            return hr;
        }
        *swapChain = chain;
    }
    if (obtainedLevel)
        *obtainedLevel = *chosen;
    if (immediateContext)
        made->GetImmediateContext(immediateContext);
    // Hands the creation reference to the caller, or drops it if the device was not asked for. A
    // swap chain made above still holds its own.
    if (device)
        *device = made;
    else
        made->Release();
    return S_OK;
}
