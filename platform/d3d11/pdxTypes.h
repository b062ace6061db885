// pdxTypes.h
// The scalar types, result codes and reference-counting base shared by the
// Direct3D 11 and DXGI stand-in. Every width is fixed as the engine's
// original 64-bit Windows target had it (UINT and BOOL 32-bit, wide text
// 16-bit), so structures laid out for the device keep their sizes.
#pragma once

#include <cstddef>
#include <cstdint>

using UINT = uint32_t;
using INT = int32_t;
using BOOL = int32_t;
using UINT8 = uint8_t;
using UINT64 = uint64_t;
using SIZE_T = size_t;
using ULONG = uint32_t;
using LONG = int32_t;
using FLOAT = float;
using HRESULT = int32_t;
using LPCSTR = const char*;
using WCHAR = char16_t;
using HWND = void*;
using HMODULE = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Result codes with the values callers compare against.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
inline constexpr HRESULT DXGI_ERROR_MORE_DATA = static_cast<HRESULT>(0x887A0003u);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = static_cast<HRESULT>(0x887A0006u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_RESET = static_cast<HRESULT>(0x887A0007u);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Interface identifiers. The stand-in only needs them to be distinct; the
// numbers carry no meaning beyond that.
struct IID
{
    uint32_t m_value;
    constexpr bool operator==(const IID&) const = default;
};
using REFIID = const IID&;
using GUID = IID;
using REFGUID = const IID&;

inline constexpr IID IID_IUnknown{1};
inline constexpr IID IID_ID3D11DeviceChild{2};
inline constexpr IID IID_ID3D11Resource{3};
inline constexpr IID IID_ID3D11Buffer{4};
inline constexpr IID IID_ID3D11Texture2D{5};
inline constexpr IID IID_ID3D11Texture3D{6};
inline constexpr IID IID_ID3D11View{7};
inline constexpr IID IID_ID3D11RenderTargetView{8};
inline constexpr IID IID_ID3D11DepthStencilView{9};
inline constexpr IID IID_ID3D11ShaderResourceView{10};
inline constexpr IID IID_ID3D11UnorderedAccessView{11};
inline constexpr IID IID_ID3D11VertexShader{12};
inline constexpr IID IID_ID3D11PixelShader{13};
inline constexpr IID IID_ID3D11HullShader{14};
inline constexpr IID IID_ID3D11DomainShader{15};
inline constexpr IID IID_ID3D11GeometryShader{16};
inline constexpr IID IID_ID3D11ComputeShader{17};
inline constexpr IID IID_ID3D11InputLayout{18};
inline constexpr IID IID_ID3D11BlendState{19};
inline constexpr IID IID_ID3D11DepthStencilState{20};
inline constexpr IID IID_ID3D11RasterizerState{21};
inline constexpr IID IID_ID3D11SamplerState{22};
inline constexpr IID IID_ID3D11CommandList{23};
inline constexpr IID IID_ID3D11DeviceContext{24};
inline constexpr IID IID_ID3D11Device{25};
inline constexpr IID IID_IDXGIObject{26};
inline constexpr IID IID_IDXGIFactory{27};
inline constexpr IID IID_IDXGIAdapter{28};
inline constexpr IID IID_IDXGIOutput{29};
inline constexpr IID IID_IDXGISwapChain{30};
// The key under which a device child keeps its debug name (SetPrivateData).
inline constexpr IID WKPDID_D3DDebugObjectName{100};

// The reference-counted base of every stand-in object. A new object starts
// with one reference held by its creator; the last Release destroys it.
struct IUnknown
{
    // S_OK with a new reference in *out, or E_NOINTERFACE with null.
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    // The remaining count; 0 means the object is gone.
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};
