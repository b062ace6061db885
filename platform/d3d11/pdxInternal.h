// pdxInternal.h
// The stand-in's own machinery behind the Direct3D 11 and DXGI interfaces:
// the live-object registry, the reference-counting templates, the device
// core shared by every child of a device, resource storage with its pitch
// and block rules, and the format facts the checks need. Not for callers.
#pragma once

#include "platform/d3d11/pdxStandIn.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform
{
enum class pdxKind : uint32_t
{
    Device,
    Context,
    CommandList,
    Buffer,
    Texture2D,
    Texture3D,
    RenderTargetView,
    DepthStencilView,
    ShaderResourceView,
    UnorderedAccessView,
    Shader,
    InputLayout,
    BlendState,
    DepthStencilState,
    RasterizerState,
    SamplerState,
    Factory,
    Adapter,
    Output,
    SwapChain,
};

// --- Formats -------------------------------------------------------------
enum class pdxChannelKind : uint8_t
{
    None, // typeless or not addressable texel by texel
    Unorm,
    Snorm,
    Uint,
    Sint,
    Float,
    Depth, // a depth-stencil format; see pdxEncodeDepthStencil
};

struct pdxFormatInfo
{
    uint32_t m_bits = 0; // bits per texel; per texel of a block for BC formats
    bool m_blockCompressed = false;
    DXGI_FORMAT m_family = DXGI_FORMAT_UNKNOWN; // the typeless format of its group
    pdxChannelKind m_kind = pdxChannelKind::None;
    uint8_t m_channelBits[4] = {};
    bool m_swapRedBlue = false;
};

// The facts for a code; an all-zero record for codes the stand-in lacks.
const pdxFormatInfo& pdxGetFormatInfo(DXGI_FORMAT format);
bool pdxFormatsCompatible(DXGI_FORMAT resource, DXGI_FORMAT view);
// Bytes of one texel, or of one 4x4 block for block-compressed formats.
uint32_t pdxElementBytes(DXGI_FORMAT format);
// Writes one texel of `format` from four floats; false when the format
// cannot be written that way.
bool pdxEncodeColour(DXGI_FORMAT format, const float values[4], uint8_t* texel);
// The same from four raw integers (unordered-access clears).
bool pdxEncodeRaw(DXGI_FORMAT format, const uint32_t values[4], uint8_t* texel);
// Writes depth and/or stencil into a texel of a depth-stencil view format.
bool pdxEncodeDepthStencil(DXGI_FORMAT format, UINT flags, float depth, uint8_t stencil, uint8_t* texel);

// --- Live objects --------------------------------------------------------
class pdxTracked
{
public:
    explicit pdxTracked(pdxKind kind);
    virtual ~pdxTracked();
    pdxTracked(const pdxTracked&) = delete;
    pdxTracked& operator=(const pdxTracked&) = delete;

    pdxKind trackedKind() const { return m_kind; }
    virtual ULONG trackedRefs() const = 0;
    virtual std::string trackedName() const { return std::string(); }

private:
    pdxKind m_kind;
};

// --- Faults --------------------------------------------------------------
// S_OK, or the injected result when a fault of that kind is due.
HRESULT pdxTakeFault(pdxFaultKind kind);

// --- Reference counting --------------------------------------------------
template <class T>
struct pdxIIDOf;
#define PDX_IID(T)                                                                                                     \
    template <>                                                                                                        \
    struct pdxIIDOf<T>                                                                                                 \
    {                                                                                                                  \
        static constexpr IID value = IID_##T;                                                                          \
    };
PDX_IID(IUnknown)
PDX_IID(ID3D11DeviceChild)
PDX_IID(ID3D11Resource)
PDX_IID(ID3D11Buffer)
PDX_IID(ID3D11Texture2D)
PDX_IID(ID3D11Texture3D)
PDX_IID(ID3D11View)
PDX_IID(ID3D11RenderTargetView)
PDX_IID(ID3D11DepthStencilView)
PDX_IID(ID3D11ShaderResourceView)
PDX_IID(ID3D11UnorderedAccessView)
PDX_IID(ID3D11VertexShader)
PDX_IID(ID3D11PixelShader)
PDX_IID(ID3D11HullShader)
PDX_IID(ID3D11DomainShader)
PDX_IID(ID3D11GeometryShader)
PDX_IID(ID3D11ComputeShader)
PDX_IID(ID3D11InputLayout)
PDX_IID(ID3D11BlendState)
PDX_IID(ID3D11DepthStencilState)
PDX_IID(ID3D11RasterizerState)
PDX_IID(ID3D11SamplerState)
PDX_IID(ID3D11CommandList)
PDX_IID(ID3D11DeviceContext)
PDX_IID(ID3D11Device)
PDX_IID(IDXGIObject)
PDX_IID(IDXGIFactory)
PDX_IID(IDXGIAdapter)
PDX_IID(IDXGIOutput)
PDX_IID(IDXGISwapChain)
#undef PDX_IID

// Implements IUnknown for interface I; Bases are the interfaces between I
// and IUnknown that QueryInterface also answers.
template <class I, class... Bases>
class pdxUnknown : public I, public pdxTracked
{
public:
    explicit pdxUnknown(pdxKind kind) : pdxTracked(kind) {}

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (!matches<I, Bases..., IUnknown>(iid, out))
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    ULONG trackedRefs() const override { return m_refs.load(); }

private:
    template <class First, class... Rest>
    bool matches(REFIID iid, void** out)
    {
        if (iid == pdxIIDOf<First>::value)
        {
            *out = static_cast<First*>(static_cast<I*>(this));
            return true;
        }
        if constexpr (sizeof...(Rest) > 0)
            return matches<Rest...>(iid, out);
        else
            return false;
    }

    std::atomic<ULONG> m_refs{1};
};

// Holds one reference; copies add one.
template <class T>
class pdxRef
{
public:
    pdxRef() = default;
    explicit pdxRef(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    pdxRef(const pdxRef& other) : pdxRef(other.m_object) {}
    pdxRef& operator=(const pdxRef& other)
    {
        reset(other.m_object);
        return *this;
    }
    ~pdxRef() { reset(nullptr); }
    void reset(T* object)
    {
        if (object)
            object->AddRef();
        if (m_object)
            m_object->Release();
        m_object = object;
    }
    T* get() const { return m_object; }

private:
    T* m_object = nullptr;
};

// Replaces a raw bound pointer, keeping one reference to the new object.
template <class T>
void pdxRebind(T*& slot, T* object)
{
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

// What every child of one device shares, alive as long as any child is.
struct pdxDeviceCore
{
    ID3D11Device* m_device = nullptr; // null once the device is destroyed
    std::atomic<HRESULT> m_removedReason{S_OK};
    pdxAdapterConfig m_adapter;
    D3D_FEATURE_LEVEL m_featureLevel = D3D_FEATURE_LEVEL_11_0;

    bool removed() const { return m_removedReason.load() != S_OK; }
};
using pdxDeviceCorePtr = std::shared_ptr<pdxDeviceCore>;

template <class I, class... Bases>
class pdxChild : public pdxUnknown<I, Bases..., ID3D11DeviceChild>
{
public:
    pdxChild(pdxKind kind, pdxDeviceCorePtr core) : pdxUnknown<I, Bases..., ID3D11DeviceChild>(kind), m_core(core) {}

    void GetDevice(ID3D11Device** device) override
    {
        *device = m_core->m_device;
        if (*device)
            (*device)->AddRef();
    }
    HRESULT SetPrivateData(REFGUID guid, UINT size, const void* data) override
    {
        if (!(guid == WKPDID_D3DDebugObjectName))
            return E_INVALIDARG;
        m_name.assign(static_cast<const char*>(data), data ? size : 0);
        return S_OK;
    }
    HRESULT GetPrivateData(REFGUID guid, UINT* size, void* data) override
    {
        if (!(guid == WKPDID_D3DDebugObjectName) || size == nullptr)
            return E_INVALIDARG;
        if (data == nullptr)
        {
            *size = static_cast<UINT>(m_name.size());
            return S_OK;
        }
        if (*size < m_name.size())
            return DXGI_ERROR_MORE_DATA;
        m_name.copy(static_cast<char*>(data), m_name.size());
        *size = static_cast<UINT>(m_name.size());
        return S_OK;
    }
    std::string trackedName() const override { return m_name; }
    const pdxDeviceCorePtr& core() const { return m_core; }

protected:
    pdxDeviceCorePtr m_core;
    std::string m_name;
};

// --- Resources -----------------------------------------------------------
// One mip level of one array slice. Rows are padded to kRowAlignment so that
// code that ignores the pitch it is given reads the wrong bytes.
struct pdxSubresource
{
    uint32_t m_width = 0, m_height = 0, m_depth = 0; // in texels at this level
    uint32_t m_rowBytes = 0;                         // bytes of one row of texels or blocks
    uint32_t m_rows = 0;                             // rows of texels, or of blocks
    uint32_t m_rowPitch = 0;
    uint32_t m_depthPitch = 0;
    std::vector<uint8_t> m_bytes;
    bool m_mapped = false;
};

inline constexpr uint32_t kRowAlignment = 64;

struct pdxResourceData
{
    D3D11_RESOURCE_DIMENSION m_dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    DXGI_FORMAT m_format = DXGI_FORMAT_UNKNOWN;
    D3D11_USAGE m_usage = D3D11_USAGE_DEFAULT;
    UINT m_bindFlags = 0;
    UINT m_cpuAccess = 0;
    UINT m_miscFlags = 0;
    UINT m_width = 0, m_height = 1, m_depth = 1;
    UINT m_mipLevels = 1;
    UINT m_arraySize = 1;
    std::vector<pdxSubresource> m_subresources;

    // Lays out every sub-resource (filled with zeros); false when the sizes
    // do not fit in memory the stand-in is willing to give.
    bool allocate();
    // True when any sub-resource is mapped.
    bool anyMapped() const;
};

// Mixed into every resource object; found again by cross-casting.
struct pdxResourceHolder
{
    pdxResourceData m_data;
};

// The storage behind a resource interface, or null for a foreign object.
pdxResourceHolder* pdxHolderOf(ID3D11Resource* resource);

// The part of a view the context needs: which sub-resources it covers.
struct pdxViewRange
{
    pdxRef<ID3D11Resource> m_resource;
    pdxResourceHolder* m_holder = nullptr;
    DXGI_FORMAT m_format = DXGI_FORMAT_UNKNOWN;
    UINT m_firstMip = 0, m_mipCount = 1;
    UINT m_firstSlice = 0, m_sliceCount = 1; // array slices, or depth slices of a 3D level
    UINT m_flags = 0;                        // read-only flags of depth-stencil views
};

struct pdxViewHolder
{
    pdxViewRange m_range;
};

pdxViewHolder* pdxViewOf(ID3D11View* view);

// Shaders keep their container and its parsed signature.
struct pdxShaderHolder
{
    std::vector<uint8_t> m_bytecode;
    pdxBytecodeInfo m_info;
};

pdxShaderHolder* pdxShaderOf(ID3D11DeviceChild* shader);

// Input layouts keep their elements with the names copied.
struct pdxLayoutElement
{
    std::string m_semantic;
    UINT m_index = 0;
    DXGI_FORMAT m_format = DXGI_FORMAT_UNKNOWN;
    UINT m_slot = 0;
    UINT m_offset = 0;
    D3D11_INPUT_CLASSIFICATION m_class = D3D11_INPUT_PER_VERTEX_DATA;
    UINT m_stepRate = 0;
};

struct pdxLayoutHolder
{
    std::vector<pdxLayoutElement> m_elements;
};

pdxLayoutHolder* pdxLayoutOf(ID3D11InputLayout* layout);

// Creates the immediate or a deferred context of a device.
ID3D11DeviceContext* pdxCreateContext(const pdxDeviceCorePtr& core, bool deferred);
// Creates a 2D texture with the device's rules; swap chains make their
// buffers with `faultable` false so that injected faults skip them.
HRESULT pdxCreateTexture2D(const pdxDeviceCorePtr& core, const D3D11_TEXTURE2D_DESC& desc,
                           const D3D11_SUBRESOURCE_DATA* initial, ID3D11Texture2D** texture, bool faultable);
// The device object over a core; the core records it.
ID3D11Device* pdxCreateDevice(const pdxDeviceCorePtr& core);
// The core of a stand-in device, or null for anything else.
pdxDeviceCorePtr pdxCoreOf(ID3D11Device* device);
// A copy of the configured adapters.
std::vector<pdxAdapterConfig> pdxCurrentAdapters();
void pdxWindowSize(uint32_t& width, uint32_t& height);
// The adapter configuration behind an adapter object, or null.
const pdxAdapterConfig* pdxAdapterConfigOf(IDXGIAdapter* adapter);

} // namespace Platform
