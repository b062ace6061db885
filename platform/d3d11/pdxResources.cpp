// pdxResources.cpp
// Device objects of the graphics stand-in: buffers and textures with their
// bytes, views over sub-resource ranges, shaders, input layouts and state
// objects, with the creation rules a real device enforces.
#include "platform/d3d11/pdxInternal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace Platform
{
namespace
{
// The stand-in refuses resources above this size as out of memory rather
// than trying to allocate them.
constexpr uint64_t kMaxResourceBytes = 1ull << 30;

// Integer division drops the remainder, so adding alignment - 1 first rounds up: 100 at an
// alignment of 64 gives 163 / 64 = 2, then 128. The alignment need not be a power of two, but it
// must not be zero. The sum is 32-bit, so a value close to the top of the range would wrap.
uint32_t alignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Counts the levels of a full mip chain down to 1x1x1. The largest side decides, because the
// smaller ones stop at 1 and wait for it. For 256x64x1 the side goes 256, 128 and so on to 1,
// giving 9 levels, and an odd side rounds down, so 5 gives 5, 2, 1 and a count of 3.
uint32_t fullMipCount(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t largest = std::max({width, height, depth});
    uint32_t count = 1;
    while (largest > 1)
    {
        largest >>= 1;
        ++count;
    }
    return count;
}

// Tells whether a resource of this format may carry the depth-stencil bind flag. This is wider
// than asking whether the format itself is a depth format, since a typeless resource can be given
// a depth meaning later by its view.
bool isDepthCapable(DXGI_FORMAT format)
{
    const pdxFormatInfo& info = pdxGetFormatInfo(format);
    if (info.m_kind == pdxChannelKind::Depth)
        return true;
    // These typeless formats have no depth channel kind of their own, so they are listed by hand.
    // A new typeless family that should back a depth view has to be added here, or creating a
    // depth texture in it fails with E_INVALIDARG.
    switch (format)
    {
    case DXGI_FORMAT_R32G8X24_TYPELESS:
    case DXGI_FORMAT_R32_TYPELESS:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_R16_TYPELESS:
        return true;
    default:
        return false;
    }
}

// A format counts as typeless when it has no channel kind and is the head of its own family. The
// kind test alone is not enough, because the second test ties the answer to the format that names
// the family.
bool isTypeless(DXGI_FORMAT format)
{
    const pdxFormatInfo& info = pdxGetFormatInfo(format);
    return info.m_kind == pdxChannelKind::None && info.m_family == format;
}

// The usage rules shared by buffers and textures.
HRESULT checkUsage(D3D11_USAGE usage, UINT cpuAccess, UINT bindFlags, bool hasInitialData)
{
    const UINT cpuKnown = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    // Bind flags through which the GPU writes. Immutable and dynamic resources may not have them:
    // the first never changes after creation, and the second is written by the CPU.
    const UINT gpuWritten =
        D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_STREAM_OUTPUT;
    if ((cpuAccess & ~cpuKnown) != 0)
        return E_INVALIDARG;
    // Each usage accepts one pattern. Default takes no CPU access; immutable also needs initial
    // data, since nothing can fill it later; dynamic takes exactly the write flag, so read and
    // write together are refused; staging takes no bind flags and needs at least one CPU flag. For
    // example, a dynamic vertex buffer with write access passes, and the same buffer with stream
    // output added does not.
    switch (usage)
    {
    case D3D11_USAGE_DEFAULT:
        return cpuAccess == 0 ? S_OK : E_INVALIDARG;
    case D3D11_USAGE_IMMUTABLE:
        return cpuAccess == 0 && hasInitialData && (bindFlags & gpuWritten) == 0 ? S_OK : E_INVALIDARG;
    case D3D11_USAGE_DYNAMIC:
        return cpuAccess == D3D11_CPU_ACCESS_WRITE && (bindFlags & gpuWritten) == 0 ? S_OK : E_INVALIDARG;
    case D3D11_USAGE_STAGING:
        return bindFlags == 0 && cpuAccess != 0 ? S_OK : E_INVALIDARG;
    default:
        return E_INVALIDARG;
    }
}

// The last step before an object is built. Callers run it after their argument checks and after
// the test for a null output pointer, so a bad or validation-only call returns before a fault is
// taken. Removal is tested first, so on a removed device pdxTakeFault is not called and the caller
// sees the removal code.
HRESULT creationGate(const pdxDeviceCorePtr& core, pdxFaultKind kind)
{
    if (core->removed())
        return DXGI_ERROR_DEVICE_REMOVED;
    return pdxTakeFault(kind);
}

// Copies caller rows into a laid-out sub-resource.
void copyIn(pdxSubresource& sub, const void* source, UINT rowPitch, UINT slicePitch)
{
    // The source and the stored copy have separate pitches, so rows are copied one at a time and
    // only m_rowBytes of each is taken. Padding at the end of a caller's row is never copied, and
    // padding in the stored row keeps its zeros. With a depth of 1 the slice pitch is multiplied
    // by zero and has no effect.
    const uint8_t* from = static_cast<const uint8_t*>(source);
    for (uint32_t z = 0; z < sub.m_depth; ++z)
        for (uint32_t row = 0; row < sub.m_rows; ++row)
            std::memcpy(sub.m_bytes.data() + z * sub.m_depthPitch + row * sub.m_rowPitch,
                        from + static_cast<size_t>(z) * slicePitch + static_cast<size_t>(row) * rowPitch,
                        sub.m_rowBytes);
}

// Expects allocate to have run, because it walks the sub-resources that allocate laid out. The
// caller's array must hold one entry for each of them in the same order, so a texture with 2
// slices and 3 mips needs 6 entries. A null array is valid and leaves the bytes zeroed. On failure
// earlier sub-resources may already be filled, so callers drop the whole object.
HRESULT fillInitial(pdxResourceData& data, const D3D11_SUBRESOURCE_DATA* initial)
{
    if (initial == nullptr)
        return S_OK;
    for (size_t i = 0; i < data.m_subresources.size(); ++i)
    {
        pdxSubresource& sub = data.m_subresources[i];
        const D3D11_SUBRESOURCE_DATA& given = initial[i];
        // A null pointer in any one entry fails the whole creation, as partly supplied initial
        // data is not accepted.
        if (given.pSysMem == nullptr)
            return E_INVALIDARG;
        const bool buffer = data.m_dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
        // A pitch smaller than the row would make successive rows overlap in the source. For
        // block-compressed formats a row is a row of blocks, so the pitch is compared with the
        // bytes of a block row. Buffers have a single row and their pitch is ignored, which is why
        // the copy below uses m_rowBytes for them.
        if (!buffer && given.SysMemPitch < sub.m_rowBytes)
            return E_INVALIDARG;
        // Only volumes step by the slice pitch. The product is widened to 64 bits before the
        // comparison so that a large pitch times many rows cannot wrap and pass.
        if (data.m_dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D &&
            given.SysMemSlicePitch < static_cast<uint64_t>(given.SysMemPitch) * sub.m_rows)
            return E_INVALIDARG;
        copyIn(sub, given.pSysMem, buffer ? sub.m_rowBytes : given.SysMemPitch, given.SysMemSlicePitch);
    }
    return S_OK;
}

// A buffer or texture: the interface, its description and its bytes.
template <class I, class Desc, D3D11_RESOURCE_DIMENSION Dimension, pdxKind Kind>
class pdxResourceObject final : public pdxChild<I, ID3D11Resource>, public pdxResourceHolder
{
public:
    // Stores only the description. The creating function then fills m_data, calls allocate and
    // copies the initial bytes, so the object is not usable as a resource until those steps have
    // succeeded.
    pdxResourceObject(const pdxDeviceCorePtr& core, const Desc& desc)
        : pdxChild<I, ID3D11Resource>(Kind, core), m_desc(desc)
    {
    }
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = Dimension; }
    void GetDesc(Desc* desc) override { *desc = m_desc; }

private:
    // What GetDesc returns. Textures are built with the mip count already resolved, so a caller
    // that asked for 0 levels reads back the real number.
    Desc m_desc;
};

using pdxBuffer = pdxResourceObject<ID3D11Buffer, D3D11_BUFFER_DESC, D3D11_RESOURCE_DIMENSION_BUFFER, pdxKind::Buffer>;
using pdxTexture2D =
    pdxResourceObject<ID3D11Texture2D, D3D11_TEXTURE2D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE2D, pdxKind::Texture2D>;
using pdxTexture3D =
    pdxResourceObject<ID3D11Texture3D, D3D11_TEXTURE3D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE3D, pdxKind::Texture3D>;

// A view of any of the four kinds: the COM interface with its description, joined with the
// resolved range that pdxViewOf gives other code access to. The range is expected to have come
// through resolveView, as nothing is checked again here.
template <class I, class Desc>
class pdxView final : public pdxChild<I, ID3D11View>, public pdxViewHolder
{
public:
    pdxView(pdxKind kind, const pdxDeviceCorePtr& core, const Desc& desc, const pdxViewRange& range)
        : pdxChild<I, ID3D11View>(kind, core), m_desc(desc)
    {
        // m_range belongs to the holder base class, so it cannot be set in the initializer list
        // and is assigned in the body.
        m_range = range;
    }
    // Adds a reference for the caller, who must release the returned resource.
    void GetResource(ID3D11Resource** resource) override
    {
        *resource = m_range.m_resource.get();
        (*resource)->AddRef();
    }
    void GetDesc(Desc* desc) override { *desc = m_desc; }

private:
    Desc m_desc;
};

// One template serves all six shader stages; the stage itself is kept only in the parsed m_info,
// since every instance has the same pdxKind::Shader.
template <class I>
class pdxShader final : public pdxChild<I>, public pdxShaderHolder
{
public:
    pdxShader(const pdxDeviceCorePtr& core, const void* bytecode, size_t length, const pdxBytecodeInfo& info)
        : pdxChild<I>(pdxKind::Shader, core)
    {
        // The bytes are copied, so the caller may free its bytecode as soon as the create call
        // returns. pdxGetShaderBytecode reads this copy back.
        m_bytecode.assign(static_cast<const uint8_t*>(bytecode), static_cast<const uint8_t*>(bytecode) + length);
        m_info = info;
    }
};

// Built empty; CreateInputLayout moves the checked elements in afterwards.
class pdxInputLayout final : public pdxChild<ID3D11InputLayout>, public pdxLayoutHolder
{
public:
    explicit pdxInputLayout(const pdxDeviceCorePtr& core) : pdxChild(pdxKind::InputLayout, core) {}
};

// Blend, depth-stencil, rasterizer and sampler states are nothing more than a stored description.
// The description was validated before construction, so readers of GetDesc can rely on the ranges
// that the create methods check.
template <class I, class Desc>
class pdxState final : public pdxChild<I>
{
public:
    pdxState(pdxKind kind, const pdxDeviceCorePtr& core, const Desc& desc) : pdxChild<I>(kind, core), m_desc(desc) {}
    void GetDesc(Desc* desc) override { *desc = m_desc; }

private:
    Desc m_desc;
};

// What a view description asks for, before it is checked against the resource.
struct pdxViewRequest
{
    enum Shape
    {
        // The shape for a view created without a description. resolveView replaces it with a
        // concrete shape once the resource is known, so no later step sees it.
        Whole,
        Tex2D,
        Tex2DArray,
        Tex3D,
        Cube,
    } m_shape = Whole;
    UINT m_firstMip = 0;
    UINT m_mipCount = 1; // UINT(-1): to the last level
    UINT m_firstSlice = 0;
    UINT m_sliceCount = 1; // UINT(-1): to the last slice
};

// The order of these values is the index into the bind flag table in resolveView, so the two must
// change together.
enum class pdxViewKind
{
    ShaderResource,
    RenderTarget,
    DepthStencil,
    UnorderedAccess,
};

// Turns a request into a concrete range, or fails with E_INVALIDARG. The order of work is the
// resource, its bind flag, the format, the shape, then mips and slices. The request is taken by
// value because defaults are filled into it on the way, and the output range is written only after
// every check has passed.
HRESULT resolveView(ID3D11Resource* resource, DXGI_FORMAT format, pdxViewKind kind, pdxViewRequest request,
                    pdxViewRange& range)
{
    // A null resource, or one that was not made by these classes, gives no holder and is refused
    // here.
    pdxResourceHolder* holder = pdxHolderOf(resource);
    if (holder == nullptr)
        return E_INVALIDARG;
    const pdxResourceData& data = holder->m_data;
    if (data.m_dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
        return E_INVALIDARG; // buffer views are not offered by the stand-in
    static const UINT kBind[] = {D3D11_BIND_SHADER_RESOURCE, D3D11_BIND_RENDER_TARGET, D3D11_BIND_DEPTH_STENCIL,
                                 D3D11_BIND_UNORDERED_ACCESS};
    if ((data.m_bindFlags & kBind[static_cast<int>(kind)]) == 0)
        return E_INVALIDARG;
    // An unknown format means the resource's own. If that one is typeless the check below still
    // refuses it, so a view of a typeless resource must name its format.
    if (format == DXGI_FORMAT_UNKNOWN)
        format = data.m_format;
    const pdxFormatInfo& info = pdxGetFormatInfo(format);
    if (!pdxFormatsCompatible(data.m_format, format) || isTypeless(format) || info.m_bits == 0)
        return E_INVALIDARG;
    const bool depth = info.m_kind == pdxChannelKind::Depth;
    // Works in both directions: a depth-stencil view needs a depth format, and every other view
    // must not have one. Sampling a depth texture therefore takes a typeless resource with a depth
    // format in one view and a colour format in the other.
    if ((kind == pdxViewKind::DepthStencil) != depth)
        return E_INVALIDARG;
    if ((kind == pdxViewKind::RenderTarget || kind == pdxViewKind::UnorderedAccess) && info.m_blockCompressed)
        return E_INVALIDARG;

    const bool volume = data.m_dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    // Without a description, a shader resource view covers every mip, while the other kinds cover
    // mip 0 only. All slices are included in either case. A 2D texture with 6 slices becomes a
    // Tex2DArray over slices 0 to 5.
    if (request.m_shape == pdxViewRequest::Whole)
    {
        request.m_shape = volume ? pdxViewRequest::Tex3D
                                 : (data.m_arraySize > 1 ? pdxViewRequest::Tex2DArray : pdxViewRequest::Tex2D);
        request.m_mipCount = kind == pdxViewKind::ShaderResource ? UINT(-1) : 1;
        request.m_sliceCount = UINT(-1);
    }
    // A volume accepts only the 3D shape, and a 2D texture never does.
    if ((request.m_shape == pdxViewRequest::Tex3D) != volume)
        return E_INVALIDARG;
    // A cube view is the first six slices, one for each face. The cube flag is accepted at texture
    // creation only when the array size is a non-zero multiple of 6, so the six slices exist.
    if (request.m_shape == pdxViewRequest::Cube)
    {
        if ((data.m_miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) == 0)
            return E_INVALIDARG;
        request.m_firstSlice = 0;
        request.m_sliceCount = 6;
    }
    // A plain 2D view of an array texture sees slice 0 and nothing else; another slice needs the
    // array shape.
    if (request.m_shape == pdxViewRequest::Tex2D)
    {
        request.m_firstSlice = 0;
        request.m_sliceCount = 1;
    }
    const UINT sliceTotal = volume ? std::max(1u, data.m_depth >> request.m_firstMip) : data.m_arraySize;
    if (request.m_firstMip >= data.m_mipLevels)
        return E_INVALIDARG;
    // UINT(-1) stands for the rest of the chain. With 10 levels and a first mip of 3 it becomes 7,
    // and an explicit count of 8 is refused just below.
    if (request.m_mipCount == UINT(-1))
        request.m_mipCount = data.m_mipLevels - request.m_firstMip;
    if (request.m_mipCount == 0 || request.m_mipCount > data.m_mipLevels - request.m_firstMip)
        return E_INVALIDARG;
    // Shader resource views have no way to name single depth slices, so whatever the request
    // carries is replaced by the full depth. Render-target and unordered-access views keep their
    // slice range.
    if (volume && kind == pdxViewKind::ShaderResource)
    {
        request.m_firstSlice = 0;
        request.m_sliceCount = UINT(-1);
    }
    if (request.m_firstSlice >= sliceTotal)
        return E_INVALIDARG;
    if (request.m_sliceCount == UINT(-1))
        request.m_sliceCount = sliceTotal - request.m_firstSlice;
    // The count is compared with what is left rather than added to the first slice, so a huge
    // count cannot wrap around and pass. With 6 slices and a first slice of 4, a count of 2 fits
    // and 3 does not. A count of zero is refused too.
    if (request.m_sliceCount == 0 || request.m_sliceCount > sliceTotal - request.m_firstSlice)
        return E_INVALIDARG;

    range.m_resource.reset(resource);
    range.m_holder = holder;
    range.m_format = format;
    range.m_firstMip = request.m_firstMip;
    range.m_mipCount = request.m_mipCount;
    range.m_firstSlice = request.m_firstSlice;
    range.m_sliceCount = request.m_sliceCount;
    return S_OK;
}

// Passes the creator's own reference to the caller, so no AddRef is needed. Call sites name the
// interface type explicitly, which converts the concrete object pointer to that interface.
template <class T>
HRESULT hand(T* object, T** out)
{
    *out = object;
    return S_OK;
}

// The enumeration has a gap between the saturated alpha factor and the two blend factor values, so
// those two are tested separately. The dual-source factors that follow them are refused.
bool validBlend(D3D11_BLEND blend)
{
    return (blend >= D3D11_BLEND_ZERO && blend <= D3D11_BLEND_SRC_ALPHA_SAT) || blend == D3D11_BLEND_BLEND_FACTOR ||
           blend == D3D11_BLEND_INV_BLEND_FACTOR;
}
bool validBlendOp(D3D11_BLEND_OP op) { return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX; }
bool validComparison(D3D11_COMPARISON_FUNC f) { return f >= D3D11_COMPARISON_NEVER && f <= D3D11_COMPARISON_ALWAYS; }
// Checks all three operations and the comparison of one face. DECR is the last operation in the
// enumeration, so the range test covers the whole set.
bool validStencilFace(const D3D11_DEPTH_STENCILOP_DESC& face)
{
    auto op = [](D3D11_STENCIL_OP o) { return o >= D3D11_STENCIL_OP_KEEP && o <= D3D11_STENCIL_OP_DECR; };
    return op(face.StencilFailOp) && op(face.StencilDepthFailOp) && op(face.StencilPassOp) &&
           validComparison(face.StencilFunc);
}
bool validAddress(D3D11_TEXTURE_ADDRESS_MODE mode)
{
    return mode >= D3D11_TEXTURE_ADDRESS_WRAP && mode <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
}
bool validFilter(D3D11_FILTER filter)
{
    // The filter values are bit patterns and not a dense range, so the accepted ones are listed.
    // Comparison filters are not among them and end in the default branch.
    switch (filter)
    {
    case D3D11_FILTER_MIN_MAG_MIP_POINT:
    case D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR:
    case D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT:
    case D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR:
    case D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT:
    case D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR:
    case D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT:
    case D3D11_FILTER_MIN_MAG_MIP_LINEAR:
    case D3D11_FILTER_ANISOTROPIC:
        return true;
    default:
        return false;
    }
}

// Groups a vertex format by the register type a shader would read it as. Normalized and
// floating-point formats both arrive as float, so everything that is not an integer kind falls
// into the default. CreateInputLayout compares the result with the shader's declared input type.
pdxComponentType componentTypeOf(DXGI_FORMAT format)
{
    switch (pdxGetFormatInfo(format).m_kind)
    {
    case pdxChannelKind::Uint:
        return PDX_COMPONENT_UINT;
    case pdxChannelKind::Sint:
        return PDX_COMPONENT_SINT;
    default:
        return PDX_COMPONENT_FLOAT;
    }
}

// Vertex elements must have a known size and be readable one by one, which rules out unknown,
// block-compressed, typeless and depth formats.
bool isVertexFormat(DXGI_FORMAT format)
{
    const pdxFormatInfo& info = pdxGetFormatInfo(format);
    return info.m_bits != 0 && !info.m_blockCompressed && info.m_kind != pdxChannelKind::None &&
           info.m_kind != pdxChannelKind::Depth;
}

// The factory for everything in this namespace. Most create methods follow one order: clear the
// output, validate, return S_FALSE if there is no output pointer, pass creationGate, then build
// and hand over. Keeping that order matters, because it decides which error a caller sees when
// several apply.
class pdxDevice final : public pdxUnknown<ID3D11Device>
{
public:
    explicit pdxDevice(const pdxDeviceCorePtr& core) : pdxUnknown(pdxKind::Device), m_core(core)
    {
        // A plain pointer without a reference; the destructor takes it back.
        m_core->m_device = this;
        m_immediate = pdxCreateContext(core, false);
    }
    ~pdxDevice() override
    {
        // Cleared before the context is released, so code reached through the shared core during
        // that release finds no device instead of one that is being destroyed. The core itself can
        // outlive the device, since each child object is built with it.
        m_core->m_device = nullptr;
        m_immediate->Release();
    }

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                         ID3D11Buffer** buffer) override
    {
        if (buffer)
            *buffer = nullptr;
        if (desc == nullptr || desc->ByteWidth == 0 || desc->ByteWidth > kMaxResourceBytes)
            return E_INVALIDARG;
        HRESULT hr = checkUsage(desc->Usage, desc->CPUAccessFlags, desc->BindFlags, initial != nullptr);
        if (FAILED(hr))
            return hr;
        // These flags describe textures only. The other bind flags are left to the usage and
        // constant buffer checks.
        const UINT textureOnly = D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL;
        if ((desc->BindFlags & textureOnly) != 0)
            return E_INVALIDARG;
        // A constant buffer can have no second bind flag, and its size must be whole 16-byte
        // constants up to 4096 of them, or 65536 bytes. A width of 100 is refused and 112 is
        // accepted.
        if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 &&
            (desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER || desc->ByteWidth % 16 != 0 ||
             desc->ByteWidth > D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16))
            return E_INVALIDARG;
        // With no output pointer the call only validates. S_FALSE tells the caller that the
        // arguments were good but nothing was created.
        if (buffer == nullptr)
            return S_FALSE;
        if (FAILED(hr = creationGate(m_core, PDX_FAULT_BUFFER)))
            return hr;
        pdxBuffer* object = new pdxBuffer(m_core, *desc);
        pdxResourceData& data = object->m_data;
        data.m_dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
        data.m_usage = desc->Usage;
        data.m_bindFlags = desc->BindFlags;
        data.m_cpuAccess = desc->CPUAccessFlags;
        data.m_miscFlags = desc->MiscFlags;
        data.m_width = desc->ByteWidth;
        if (!data.allocate())
            hr = E_OUTOFMEMORY;
        else
            hr = fillInitial(data, initial);
        // The new object holds one reference at this point, so releasing it destroys it together
        // with any bytes allocated so far. The caller's pointer is still null.
        if (FAILED(hr))
        {
            object->Release();
            return hr;
        }
        return hand<ID3D11Buffer>(object, buffer);
    }

    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                            ID3D11Texture2D** texture) override
    {
        if (texture)
            *texture = nullptr;
        if (desc == nullptr)
            return E_INVALIDARG;
        // The description is passed on by reference, so the null check has to come first. The last
        // argument switches the creation gate on.
        return pdxCreateTexture2D(m_core, *desc, initial, texture, true);
    }

    HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                            ID3D11Texture3D** texture) override
    {
        if (texture)
            *texture = nullptr;
        if (desc == nullptr)
            return E_INVALIDARG;
        const pdxFormatInfo& info = pdxGetFormatInfo(desc->Format);
        const UINT limit = D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION;
        if (info.m_bits == 0 || desc->Width == 0 || desc->Height == 0 || desc->Depth == 0 || desc->Width > limit ||
            desc->Height > limit || desc->Depth > limit)
            return E_INVALIDARG;
        const UINT chain = fullMipCount(desc->Width, desc->Height, desc->Depth);
        // Asking for 0 levels passes here and later becomes the full chain. Volumes can be neither
        // depth-stencil targets nor cubes, whatever their format.
        if (desc->MipLevels > chain || (desc->BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0 ||
            (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0)
            return E_INVALIDARG;
        if (info.m_blockCompressed && (desc->Width % 4 != 0 || desc->Height % 4 != 0))
            return E_INVALIDARG;
        HRESULT hr = checkTextureBinding(desc->Format, desc->BindFlags);
        if (FAILED(hr) ||
            FAILED(hr = checkUsage(desc->Usage, desc->CPUAccessFlags, desc->BindFlags, initial != nullptr)))
            return hr;
        if (texture == nullptr)
            return S_FALSE;
        if (FAILED(hr = creationGate(m_core, PDX_FAULT_TEXTURE3D)))
            return hr;
        D3D11_TEXTURE3D_DESC stored = *desc;
        // Resolved in the stored description, so that GetDesc and the layout made by allocate
        // agree. A 32x32x32 volume created with 0 levels is stored with 6.
        stored.MipLevels = desc->MipLevels == 0 ? chain : desc->MipLevels;
        pdxTexture3D* object = new pdxTexture3D(m_core, stored);
        pdxResourceData& data = object->m_data;
        data.m_dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
        data.m_format = desc->Format;
        data.m_usage = desc->Usage;
        data.m_bindFlags = desc->BindFlags;
        data.m_cpuAccess = desc->CPUAccessFlags;
        data.m_miscFlags = desc->MiscFlags;
        data.m_width = desc->Width;
        data.m_height = desc->Height;
        data.m_depth = desc->Depth;
        data.m_mipLevels = stored.MipLevels;
        // If allocate refuses the layout, fillInitial is not run, as there would be no complete
        // set of sub-resources to copy into.
        hr = data.allocate() ? fillInitial(data, initial) : E_OUTOFMEMORY;
        if (FAILED(hr))
        {
            object->Release();
            return hr;
        }
        return hand<ID3D11Texture3D>(object, texture);
    }

    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view) override
    {
        pdxViewRequest request;
        if (desc)
        {
            // Maps each description layout to the common request. The shapes without slice fields
            // leave those at their defaults, and resolveView sets them. A mip count of UINT(-1) is
            // passed through and resolved there as well.
            switch (desc->ViewDimension)
            {
            case D3D11_SRV_DIMENSION_TEXTURE2D:
                request = {pdxViewRequest::Tex2D, desc->Texture2D.MostDetailedMip, desc->Texture2D.MipLevels};
                break;
            case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
                request = {pdxViewRequest::Tex2DArray, desc->Texture2DArray.MostDetailedMip,
                           desc->Texture2DArray.MipLevels, desc->Texture2DArray.FirstArraySlice,
                           desc->Texture2DArray.ArraySize};
                break;
            case D3D11_SRV_DIMENSION_TEXTURE3D:
                request = {pdxViewRequest::Tex3D, desc->Texture3D.MostDetailedMip, desc->Texture3D.MipLevels};
                break;
            case D3D11_SRV_DIMENSION_TEXTURECUBE:
                request = {pdxViewRequest::Cube, desc->TextureCube.MostDetailedMip, desc->TextureCube.MipLevels};
                break;
            default:
                return E_INVALIDARG;
            }
        }
        D3D11_SHADER_RESOURCE_VIEW_DESC stored{};
        if (desc)
            stored = *desc;
        return makeView<ID3D11ShaderResourceView>(pdxKind::ShaderResourceView, PDX_FAULT_SHADER_RESOURCE_VIEW, resource,
                                                  desc ? desc->Format : DXGI_FORMAT_UNKNOWN,
                                                  pdxViewKind::ShaderResource, request, stored, view);
    }

    HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                      ID3D11UnorderedAccessView** view) override
    {
        return makeTargetView<ID3D11UnorderedAccessView>(pdxKind::UnorderedAccessView, PDX_FAULT_UNORDERED_ACCESS_VIEW,
                                                         resource, pdxViewKind::UnorderedAccess, desc, view);
    }

    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** view) override
    {
        return makeTargetView<ID3D11RenderTargetView>(pdxKind::RenderTargetView, PDX_FAULT_RENDER_TARGET_VIEW, resource,
                                                      pdxViewKind::RenderTarget, desc, view);
    }

    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** view) override
    {
        pdxViewRequest request;
        UINT flags = 0;
        if (desc)
        {
            switch (desc->ViewDimension)
            {
            case D3D11_DSV_DIMENSION_TEXTURE2D:
                // Only the mip is named; the count defaults to 1, since a depth view covers a
                // single level.
                request = {pdxViewRequest::Tex2D, desc->Texture2D.MipSlice};
                break;
            case D3D11_DSV_DIMENSION_TEXTURE2DARRAY:
                request = {pdxViewRequest::Tex2DArray, desc->Texture2DArray.MipSlice, 1,
                           desc->Texture2DArray.FirstArraySlice, desc->Texture2DArray.ArraySize};
                break;
            default:
                return E_INVALIDARG;
            }
            flags = desc->Flags;
            const bool hasStencil =
                desc->Format == DXGI_FORMAT_D24_UNORM_S8_UINT || desc->Format == DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
            // Three separate refusals: an unknown flag, read-only stencil on a format without
            // stencil, and any read-only flag below feature level 11_0.
            if ((flags & ~(D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL)) != 0 ||
                ((flags & D3D11_DSV_READ_ONLY_STENCIL) != 0 && !hasStencil) ||
                (flags != 0 && m_core->m_featureLevel < D3D_FEATURE_LEVEL_11_0))
                return E_INVALIDARG;
        }
        D3D11_DEPTH_STENCIL_VIEW_DESC stored{};
        if (desc)
            stored = *desc;
        // The view goes into a local first because its flags still have to be set. When the caller
        // passed no output, null is passed on too, so makeView takes its validate-only path and
        // made stays null.
        ID3D11DepthStencilView* made = nullptr;
        const HRESULT hr =
            makeView<ID3D11DepthStencilView>(pdxKind::DepthStencilView, PDX_FAULT_DEPTH_STENCIL_VIEW, resource,
                                             desc ? desc->Format : DXGI_FORMAT_UNKNOWN, pdxViewKind::DepthStencil,
                                             request, stored, view ? &made : nullptr);
        // makeView knows nothing of depth flags, so they are written into the finished view's
        // range. Without this step a read-only view would carry no flags in its range.
        if (made)
            pdxViewOf(made)->m_range.m_flags = flags;
        if (view)
            *view = made;
        return hr;
    }

    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode, SIZE_T length,
                              ID3D11InputLayout** layout) override
    {
        if (layout)
            *layout = nullptr;
        // An empty layout may come with a null array, but a count above zero may not.
        if ((count > 0 && elements == nullptr) || count > D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT)
            return E_INVALIDARG;
        // The layout is checked against the input signature of a vertex shader, so bytecode of
        // another stage is refused even if it parses.
        pdxBytecodeInfo info;
        if (!pdxParseBytecode(bytecode, length, info) || info.m_stage != PDX_STAGE_VERTEX)
            return E_INVALIDARG;
        std::vector<pdxLayoutElement> stored;
        // One running end position for each input slot, all starting at 0. Elements in different
        // slots do not affect each other's offsets.
        UINT nextOffset[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
        for (UINT i = 0; i < count; ++i)
        {
            const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
            // A step rate only has meaning for per-instance data, so a per-vertex element must
            // leave it at zero. The slot is checked here before it is used as an index into
            // nextOffset.
            if (e.SemanticName == nullptr || e.SemanticName[0] == '\0' || !isVertexFormat(e.Format) ||
                e.InputSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT || e.InputSlotClass > 1 ||
                (e.InputSlotClass == D3D11_INPUT_PER_VERTEX_DATA && e.InstanceDataStepRate != 0))
                return E_INVALIDARG;
            // Semantics are compared without regard to case, together with their index: TEXCOORD 0
            // and texcoord 0 clash, while TEXCOORD 0 and TEXCOORD 1 do not.
            for (const pdxLayoutElement& earlier : stored)
                if (strcasecmp(earlier.m_semantic.c_str(), e.SemanticName) == 0 && earlier.m_index == e.SemanticIndex)
                    return E_INVALIDARG;
            pdxLayoutElement element{e.SemanticName,        e.SemanticIndex,     e.Format,
                                     e.InputSlot,           e.AlignedByteOffset, e.InputSlotClass,
                                     e.InstanceDataStepRate};
            // An appended element starts where the previous one in its slot ended. A 12-byte
            // position followed by an appended 8-byte coordinate puts the coordinate at 12 and the
            // next append at 20. An explicit offset also moves the running position, so later
            // appends continue from it.
            if (element.m_offset == D3D11_APPEND_ALIGNED_ELEMENT)
                element.m_offset = nextOffset[e.InputSlot];
            nextOffset[e.InputSlot] = element.m_offset + pdxElementBytes(e.Format);
            stored.push_back(element);
        }
        // Every shader input needs an element, but extra elements that the shader does not read
        // are allowed. The two system values skipped here are generated by the pipeline and so
        // come from no vertex buffer.
        for (const pdxSignatureEntry& input : info.m_inputs)
        {
            if (strcasecmp(input.m_semantic.c_str(), "SV_VertexID") == 0 ||
                strcasecmp(input.m_semantic.c_str(), "SV_InstanceID") == 0)
                continue;
            auto match = std::find_if(stored.begin(), stored.end(),
                                      [&](const pdxLayoutElement& e) {
                                          return strcasecmp(e.m_semantic.c_str(), input.m_semantic.c_str()) == 0 &&
                                                 e.m_index == input.m_index;
                                      });
            // Only the component type has to agree, not the number of components. An integer
            // format feeding a float input is refused.
            if (match == stored.end() || componentTypeOf(match->m_format) != input.m_type)
                return E_INVALIDARG;
        }
        if (layout == nullptr)
            return S_FALSE;
        const HRESULT hr = creationGate(m_core, PDX_FAULT_INPUT_LAYOUT);
        if (FAILED(hr))
            return hr;
        pdxInputLayout* object = new pdxInputLayout(m_core);
        object->m_elements = std::move(stored);
        return hand<ID3D11InputLayout>(object, layout);
    }

    HRESULT CreateVertexShader(const void* code, SIZE_T length, ID3D11ClassLinkage*,
                               ID3D11VertexShader** shader) override
    {
        return makeShader(PDX_STAGE_VERTEX, code, length, shader);
    }
    HRESULT CreateGeometryShader(const void* code, SIZE_T length, ID3D11ClassLinkage*,
                                 ID3D11GeometryShader** shader) override
    {
        return makeShader(PDX_STAGE_GEOMETRY, code, length, shader);
    }
    HRESULT CreatePixelShader(const void* code, SIZE_T length, ID3D11ClassLinkage*, ID3D11PixelShader** shader) override
    {
        return makeShader(PDX_STAGE_PIXEL, code, length, shader);
    }
    HRESULT CreateHullShader(const void* code, SIZE_T length, ID3D11ClassLinkage*, ID3D11HullShader** shader) override
    {
        return makeShader(PDX_STAGE_HULL, code, length, shader);
    }
    HRESULT CreateDomainShader(const void* code, SIZE_T length, ID3D11ClassLinkage*,
                               ID3D11DomainShader** shader) override
    {
        return makeShader(PDX_STAGE_DOMAIN, code, length, shader);
    }
    HRESULT CreateComputeShader(const void* code, SIZE_T length, ID3D11ClassLinkage*,
                                ID3D11ComputeShader** shader) override
    {
        return makeShader(PDX_STAGE_COMPUTE, code, length, shader);
    }

    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override
    {
        bool valid = desc != nullptr;
        // Without independent blending only target 0 is checked, as the other seven are not used.
        // The test of valid comes first and keeps a null description from being read; it also
        // stops the loop at the first bad target.
        for (int i = 0; valid && i < (desc->IndependentBlendEnable ? 8 : 1); ++i)
        {
            const D3D11_RENDER_TARGET_BLEND_DESC& t = desc->RenderTarget[i];
            // Factors and operations are checked only where blending is enabled, so a disabled
            // target may leave them zeroed. The write mask is checked either way.
            valid = t.RenderTargetWriteMask <= D3D11_COLOR_WRITE_ENABLE_ALL &&
                    (!t.BlendEnable ||
                     (validBlend(t.SrcBlend) && validBlend(t.DestBlend) && validBlend(t.SrcBlendAlpha) &&
                      validBlend(t.DestBlendAlpha) && validBlendOp(t.BlendOp) && validBlendOp(t.BlendOpAlpha)));
        }
        return makeState<ID3D11BlendState>(pdxKind::BlendState, valid, desc, state);
    }

    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override
    {
        // The comparison and stencil faces count only while their part is enabled, so a zeroed
        // description with both parts off is valid.
        const bool valid =
            desc != nullptr && desc->DepthWriteMask <= D3D11_DEPTH_WRITE_MASK_ALL &&
            (!desc->DepthEnable || validComparison(desc->DepthFunc)) &&
            (!desc->StencilEnable || (validStencilFace(desc->FrontFace) && validStencilFace(desc->BackFace)));
        return makeState<ID3D11DepthStencilState>(pdxKind::DepthStencilState, valid, desc, state);
    }

    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override
    {
        const bool valid = desc != nullptr &&
                           (desc->FillMode == D3D11_FILL_WIREFRAME || desc->FillMode == D3D11_FILL_SOLID) &&
                           desc->CullMode >= D3D11_CULL_NONE && desc->CullMode <= D3D11_CULL_BACK;
        return makeState<ID3D11RasterizerState>(pdxKind::RasterizerState, valid, desc, state);
    }

    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override
    {
        // The comparison function is checked for every sampler, even though the accepted filters
        // do no comparison. The LOD test is written as a negation, so equal limits pass and only a
        // minimum above the maximum fails.
        const bool valid = desc != nullptr && validFilter(desc->Filter) && validAddress(desc->AddressU) &&
                           validAddress(desc->AddressV) && validAddress(desc->AddressW) && desc->MaxAnisotropy <= 16 &&
                           validComparison(desc->ComparisonFunc) && desc->MipLODBias >= -16.0f &&
                           desc->MipLODBias <= 15.99f && !(desc->MinLOD > desc->MaxLOD);
        return makeState<ID3D11SamplerState>(pdxKind::SamplerState, valid, desc, state);
    }

    HRESULT CreateDeferredContext(UINT flags, ID3D11DeviceContext** context) override
    {
        if (context)
            *context = nullptr;
        // Unlike the other create methods, a missing output pointer is an error here and not a
        // validation-only call.
        if (flags != 0 || context == nullptr)
            return E_INVALIDARG;
        const HRESULT hr = creationGate(m_core, PDX_FAULT_DEFERRED_CONTEXT);
        if (FAILED(hr))
            return hr;
        *context = pdxCreateContext(m_core, true);
        return S_OK;
    }

    HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size) override
    {
        if (data == nullptr)
            return E_INVALIDARG;
        const pdxAdapterConfig& adapter = m_core->m_adapter;
        // The size must match the structure exactly before anything is written to the caller's
        // memory. A known feature with the wrong size ends in the same E_INVALIDARG as an unknown
        // one.
        if (feature == D3D11_FEATURE_THREADING && size == sizeof(D3D11_FEATURE_DATA_THREADING))
        {
            auto* out = static_cast<D3D11_FEATURE_DATA_THREADING*>(data);
            out->DriverConcurrentCreates = adapter.m_driverConcurrentCreates;
            out->DriverCommandLists = adapter.m_driverCommandLists;
            return S_OK;
        }
        // An adapter configured without this option answers as if the feature were unknown, so
        // callers have to read a failure as not supported.
        if (feature == D3D11_FEATURE_D3D11_OPTIONS3 && size == sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS3) &&
            adapter.m_options3Supported)
        {
            static_cast<D3D11_FEATURE_DATA_D3D11_OPTIONS3*>(data)->VPAndRTArrayIndexFromAnyShaderFeedingRasterizer =
                adapter.m_rtArrayIndexFromAnyShader;
            return S_OK;
        }
        return E_INVALIDARG;
    }

    HRESULT GetDeviceRemovedReason() override { return m_core->m_removedReason.load(); }
    void GetImmediateContext(ID3D11DeviceContext** context) override
    {
        // The device keeps its own reference, so the caller receives an extra one and must release
        // it.
        m_immediate->AddRef();
        *context = m_immediate;
    }
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return m_core->m_featureLevel; }
    const pdxDeviceCorePtr& core() const { return m_core; }

private:
    // Bind rules for volume textures. pdxCreateTexture2D has the same rules written out in its own
    // checks, so a change to one must be made in the other.
    HRESULT checkTextureBinding(DXGI_FORMAT format, UINT bindFlags)
    {
        const UINT bufferOnly =
            D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_STREAM_OUTPUT;
        const pdxFormatInfo& info = pdxGetFormatInfo(format);
        if ((bindFlags & bufferOnly) != 0)
            return E_INVALIDARG;
        if ((bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0 &&
            (!isDepthCapable(format) || (bindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS)) != 0))
            return E_INVALIDARG;
        if ((bindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS)) != 0 && info.m_blockCompressed)
            return E_INVALIDARG;
        return S_OK;
    }

    // The shared tail of all view creation. The stored description is taken by value because its
    // format is replaced before it is kept.
    template <class I, class Desc>
    HRESULT makeView(pdxKind kind, pdxFaultKind fault, ID3D11Resource* resource, DXGI_FORMAT format,
                     pdxViewKind viewKind, const pdxViewRequest& request, Desc stored, I** view)
    {
        if (view)
            *view = nullptr;
        pdxViewRange range;
        HRESULT hr = resolveView(resource, format, viewKind, request, range);
        if (FAILED(hr))
            return hr;
        if (view == nullptr)
            return S_FALSE;
        if (FAILED(hr = creationGate(m_core, fault)))
            return hr;
        // A view created with an unknown format reports the resolved one from GetDesc.
        stored.Format = range.m_format;
        return hand<I>(new pdxView<I, Desc>(kind, m_core, stored, range), view);
    }

    // Render-target and unordered-access views describe the same ranges
    // with the same dimension codes: one mip of 2D, 2D-array or 3D slices.
    template <class I, class Desc>
    HRESULT makeTargetView(pdxKind kind, pdxFaultKind fault, ID3D11Resource* resource, pdxViewKind viewKind,
                           const Desc* desc, I** view)
    {
        // The switch below uses the render-target names for both description types, which works
        // only while these codes are equal. The assertion stops the build if they ever differ.
        static_assert(uint32_t{D3D11_RTV_DIMENSION_TEXTURE2D} == uint32_t{D3D11_UAV_DIMENSION_TEXTURE2D} &&
                      uint32_t{D3D11_RTV_DIMENSION_TEXTURE2DARRAY} == uint32_t{D3D11_UAV_DIMENSION_TEXTURE2DARRAY} &&
                      uint32_t{D3D11_RTV_DIMENSION_TEXTURE3D} == uint32_t{D3D11_UAV_DIMENSION_TEXTURE3D});
        pdxViewRequest request;
        Desc stored{};
        if (desc)
        {
            stored = *desc;
            switch (static_cast<uint32_t>(desc->ViewDimension))
            {
            case D3D11_RTV_DIMENSION_TEXTURE2D:
                request = {pdxViewRequest::Tex2D, desc->Texture2D.MipSlice};
                break;
            case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
                request = {pdxViewRequest::Tex2DArray, desc->Texture2DArray.MipSlice, 1,
                           desc->Texture2DArray.FirstArraySlice, desc->Texture2DArray.ArraySize};
                break;
            case D3D11_RTV_DIMENSION_TEXTURE3D:
                // For volumes the slice range counts depth slices of the chosen mip. A depth of 16
                // at mip 2 leaves 4 slices, so a first slice of 1 with a size of UINT(-1) covers
                // slices 1 to 3.
                request = {pdxViewRequest::Tex3D, desc->Texture3D.MipSlice, 1, desc->Texture3D.FirstWSlice,
                           desc->Texture3D.WSize};
                break;
            default:
                return E_INVALIDARG;
            }
        }
        return makeView<I>(kind, fault, resource, desc ? desc->Format : DXGI_FORMAT_UNKNOWN, viewKind, request, stored,
                           view);
    }

    template <class I>
    HRESULT makeShader(pdxShaderStage stage, const void* code, SIZE_T length, I** shader)
    {
        if (shader)
            *shader = nullptr;
        pdxBytecodeInfo info;
        // The stage in the bytecode must match the create method called, so pixel shader code
        // passed to CreateVertexShader is refused.
        if (!pdxParseBytecode(code, length, info) || info.m_stage != stage)
            return E_INVALIDARG;
        if (shader == nullptr)
            return S_FALSE;
        const HRESULT hr = creationGate(m_core, PDX_FAULT_SHADER);
        if (FAILED(hr))
            return hr;
        return hand<I>(new pdxShader<I>(m_core, code, length, info), shader);
    }

    // The caller does the validation and passes only the result. A null description must arrive
    // with valid set to false, because desc is dereferenced at the end without another check.
    template <class I, class Desc>
    HRESULT makeState(pdxKind kind, bool valid, const Desc* desc, I** state)
    {
        if (state)
            *state = nullptr;
        if (!valid)
            return E_INVALIDARG;
        if (state == nullptr)
            return S_FALSE;
        const HRESULT hr = creationGate(m_core, PDX_FAULT_STATE);
        if (FAILED(hr))
            return hr;
        return hand<I>(new pdxState<I, Desc>(kind, m_core, *desc), state);
    }

    // Shared with every object the device creates; it carries the removal reason, adapter settings
    // and feature level.
    pdxDeviceCorePtr m_core;
    // Owned through one reference, which the destructor releases.
    ID3D11DeviceContext* m_immediate = nullptr;
};

} // namespace

// Lays out the sub-resources from the description fields and gives them zeroed bytes. The fields
// must be set first. It returns false when the total exceeds the size limit, and starting with a
// clear means a repeated call does not append to an old layout.
bool pdxResourceData::allocate()
{
    m_subresources.clear();
    uint64_t total = 0;
    // A buffer is one sub-resource with a single row and no row alignment. It has no format, so
    // this branch returns before the format is looked up.
    if (m_dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
    {
        pdxSubresource sub;
        sub.m_width = m_width;
        sub.m_height = sub.m_depth = sub.m_rows = 1;
        sub.m_rowBytes = sub.m_rowPitch = sub.m_depthPitch = m_width;
        sub.m_bytes.assign(m_width, 0);
        m_subresources.push_back(std::move(sub));
        return true;
    }
    const pdxFormatInfo& info = pdxGetFormatInfo(m_format);
    const uint32_t element = pdxElementBytes(m_format);
    // Mips run fastest, so sub-resource index is slice * m_mipLevels + mip, the usual Direct3D
    // numbering. With 3 mips, slice 1 mip 2 has index 5.
    for (UINT slice = 0; slice < m_arraySize; ++slice)
    {
        for (UINT mip = 0; mip < m_mipLevels; ++mip)
        {
            pdxSubresource sub;
            // Each side halves on its own and stops at 1, so an 8x2 texture has levels 8x2, 4x1,
            // 2x1 and 1x1.
            sub.m_width = std::max(1u, m_width >> mip);
            sub.m_height = std::max(1u, m_height >> mip);
            sub.m_depth = std::max(1u, m_depth >> mip);
            // Compressed formats are stored in 4x4 blocks, and a level smaller than a block still
            // takes a whole one. An 8x8 texture has sides 8, 4, 2, 1 and so 2, 1, 1, 1 block rows.
            const uint32_t columns = info.m_blockCompressed ? (sub.m_width + 3) / 4 : sub.m_width;
            sub.m_rows = info.m_blockCompressed ? (sub.m_height + 3) / 4 : sub.m_height;
            sub.m_rowBytes = columns * element;
            sub.m_rowPitch = alignUp(sub.m_rowBytes, kRowAlignment);
            sub.m_depthPitch = sub.m_rowPitch * sub.m_rows;
            total += static_cast<uint64_t>(sub.m_depthPitch) * sub.m_depth;
            if (total > kMaxResourceBytes)
                return false;
            m_subresources.push_back(std::move(sub));
        }
    }
    // Bytes are assigned only after the whole layout has been accepted, so a refused resource does
    // not allocate its pixel storage first.
    for (pdxSubresource& sub : m_subresources)
        sub.m_bytes.assign(static_cast<size_t>(sub.m_depthPitch) * sub.m_depth, 0);
    return true;
}

// True if even one sub-resource is mapped; a resource without sub-resources gives false.
bool pdxResourceData::anyMapped() const
{
    return std::any_of(m_subresources.begin(), m_subresources.end(),
                       [](const pdxSubresource& sub) { return sub.m_mapped; });
}

// These four cross from a COM interface to the holder class that the same object also derives
// from. No reference is added, so the result lives only as long as the object, and null or an
// object of another class gives null.
pdxResourceHolder* pdxHolderOf(ID3D11Resource* resource) { return dynamic_cast<pdxResourceHolder*>(resource); }
pdxViewHolder* pdxViewOf(ID3D11View* view) { return dynamic_cast<pdxViewHolder*>(view); }
pdxShaderHolder* pdxShaderOf(ID3D11DeviceChild* shader) { return dynamic_cast<pdxShaderHolder*>(shader); }
pdxLayoutHolder* pdxLayoutOf(ID3D11InputLayout* layout) { return dynamic_cast<pdxLayoutHolder*>(layout); }

// Shared by the device method and by callers that hold only a core. With faultable false the whole
// gate is skipped, the removal test included, so such a texture can still be made on a removed
// device.
HRESULT pdxCreateTexture2D(const pdxDeviceCorePtr& core, const D3D11_TEXTURE2D_DESC& desc,
                           const D3D11_SUBRESOURCE_DATA* initial, ID3D11Texture2D** texture, bool faultable)
{
    const pdxFormatInfo& info = pdxGetFormatInfo(desc.Format);
    const UINT limit = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    // Only single-sample textures are accepted, so a count of 4 is refused here whatever the
    // format.
    if (info.m_bits == 0 || desc.Width == 0 || desc.Height == 0 || desc.Width > limit || desc.Height > limit ||
        desc.ArraySize == 0 || desc.ArraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION ||
        desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0)
        return E_INVALIDARG;
    const UINT chain = fullMipCount(desc.Width, desc.Height, 1);
    if (desc.MipLevels > chain)
        return E_INVALIDARG;
    // Block-compressed textures are whole blocks at their top level.
    if (info.m_blockCompressed && (desc.Width % 4 != 0 || desc.Height % 4 != 0))
        return E_INVALIDARG;
    // Cube faces are square and come in groups of six; an array size of 12 holds two cubes and 8
    // is refused.
    if ((desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0 &&
        (desc.ArraySize % 6 != 0 || desc.Width != desc.Height))
        return E_INVALIDARG;
    const UINT bufferOnly =
        D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_STREAM_OUTPUT;
    if ((desc.BindFlags & bufferOnly) != 0 ||
        ((desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0 &&
         (!isDepthCapable(desc.Format) ||
          (desc.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS)) != 0)) ||
        ((desc.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS)) != 0 && info.m_blockCompressed))
        return E_INVALIDARG;
    HRESULT hr = checkUsage(desc.Usage, desc.CPUAccessFlags, desc.BindFlags, initial != nullptr);
    if (FAILED(hr))
        return hr;
    // The output pointer is only written at the end of this function, so a caller that wants null
    // on failure must clear it beforehand, as CreateTexture2D does.
    if (texture == nullptr)
        return S_FALSE;
    if (faultable && FAILED(hr = creationGate(core, PDX_FAULT_TEXTURE2D)))
        return hr;
    D3D11_TEXTURE2D_DESC stored = desc;
    stored.MipLevels = desc.MipLevels == 0 ? chain : desc.MipLevels;
    pdxTexture2D* object = new pdxTexture2D(core, stored);
    pdxResourceData& data = object->m_data;
    data.m_dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    data.m_format = desc.Format;
    data.m_usage = desc.Usage;
    data.m_bindFlags = desc.BindFlags;
    data.m_cpuAccess = desc.CPUAccessFlags;
    data.m_miscFlags = desc.MiscFlags;
    data.m_width = desc.Width;
    data.m_height = desc.Height;
    data.m_mipLevels = stored.MipLevels;
    data.m_arraySize = desc.ArraySize;
    hr = data.allocate() ? fillInitial(data, initial) : E_OUTOFMEMORY;
    if (FAILED(hr))
    {
        // Drops the only reference, which frees the half-built texture.
        object->Release();
        return hr;
    }
    *texture = object;
    return S_OK;
}

// The caller receives the first reference to the device, whose constructor also creates the
// immediate context.
ID3D11Device* pdxCreateDevice(const pdxDeviceCorePtr& core) { return new pdxDevice(core); }

// Gives an empty pointer for null or for a device of another class, so callers must test the
// result.
pdxDeviceCorePtr pdxCoreOf(ID3D11Device* device)
{
    pdxDevice* ours = dynamic_cast<pdxDevice*>(device);
    return ours ? ours->core() : pdxDeviceCorePtr();
}

void pdxRemoveDevice(ID3D11Device* device, HRESULT reason)
{
    pdxDeviceCorePtr core = pdxCoreOf(device);
    // A success code is ignored, since it could not mark the device as removed. Once a failure is
    // stored, GetDeviceRemovedReason returns it, and a later call with another failure replaces
    // it.
    if (core && FAILED(reason))
        core->m_removedReason.store(reason);
}

// Returns a copy that does not depend on the shader's lifetime. Null and objects that are not
// shaders of this namespace give an empty vector.
std::vector<uint8_t> pdxGetShaderBytecode(ID3D11DeviceChild* shader)
{
    pdxShaderHolder* holder = shader ? pdxShaderOf(shader) : nullptr;
    return holder ? holder->m_bytecode : std::vector<uint8_t>();
}

std::string pdxGetDebugName(ID3D11DeviceChild* object)
{
    if (object == nullptr)
        return std::string();
    UINT size = 0;
    // The first call passes no buffer and only asks for the size. It fails when no name was set,
    // which gives an empty string.
    if (FAILED(object->GetPrivateData(WKPDID_D3DDebugObjectName, &size, nullptr)))
        return std::string();
    // The string is sized from that answer, and the second call fills it in place.
    std::string name(size, '\0');
    object->GetPrivateData(WKPDID_D3DDebugObjectName, &size, name.data());
    return name;
}

} // namespace Platform
