// pdxStandIn.h
// What tests see and steer of the graphics stand-in: the fake adapters and
// outputs, injected faults, the live-object registry (a leak is any object
// still alive when a test ends), each context's pipeline state, call log,
// draw statistics and rejected calls, and the bytecode container that the
// stand-in's shaders are made from.
//
// Configuration and faults are process-wide: tests that use them reset
// them (pdxResetStandIn) before and after.
#pragma once

#include "platform/d3d11/pdxD3D11.h"

#include <string>
#include <vector>

namespace Platform
{
// --- Bytecode ------------------------------------------------------------
// Our shader container: "PDXB", version, stage, input count and total size
// (little-endian 32-bit each), then one 44-byte record per input (semantic
// name in 32 zero-padded bytes, semantic index, component type, component
// count), then an opaque payload up to the total size.
enum pdxShaderStage : uint32_t
{
    PDX_STAGE_VERTEX = 0,
    PDX_STAGE_PIXEL = 1,
    PDX_STAGE_HULL = 2,
    PDX_STAGE_DOMAIN = 3,
    PDX_STAGE_GEOMETRY = 4,
    PDX_STAGE_COMPUTE = 5,
    PDX_STAGE_COUNT = 6,
};

enum pdxComponentType : uint32_t
{
    PDX_COMPONENT_FLOAT = 0,
    PDX_COMPONENT_UINT = 1,
    PDX_COMPONENT_SINT = 2,
};

struct pdxSignatureEntry
{
    std::string m_semantic;
    uint32_t m_index = 0;
    pdxComponentType m_type = PDX_COMPONENT_FLOAT;
    uint32_t m_components = 4;
};

struct pdxBytecodeInfo
{
    pdxShaderStage m_stage = PDX_STAGE_VERTEX;
    std::vector<pdxSignatureEntry> m_inputs;
    std::vector<uint8_t> m_payload;
};

// Builds a container; the payload tells shaders apart in tests.
std::vector<uint8_t> pdxBuildBytecode(pdxShaderStage stage, const std::vector<pdxSignatureEntry>& inputs,
                                      const std::string& payload = std::string());
// False (with *error set when given) for anything but a whole, consistent
// container; never reads past length.
bool pdxParseBytecode(const void* bytecode, size_t length, pdxBytecodeInfo& info, std::string* error = nullptr);

// --- Adapters and outputs ------------------------------------------------
struct pdxOutputConfig
{
    std::u16string m_deviceName = u"\\\\.\\DISPLAY1";
    std::vector<DXGI_MODE_DESC> m_modes;
    // Where the output's monitor sits on the desktop.
    RECT m_desktop = {0, 0, 1920, 1080};
};

struct pdxAdapterConfig
{
    std::u16string m_description = u"Stand-in adapter";
    uint32_t m_vendorId = 0x10DE;
    uint32_t m_deviceId = 0x1000;
    uint64_t m_dedicatedVideoMemory = 2ull << 30;
    D3D_FEATURE_LEVEL m_maxFeatureLevel = D3D_FEATURE_LEVEL_11_1;
    bool m_driverCommandLists = true;
    bool m_driverConcurrentCreates = true;
    bool m_options3Supported = true;
    bool m_rtArrayIndexFromAnyShader = true;
    std::vector<pdxOutputConfig> m_outputs;
};

// One adapter with one output and three R8G8B8A8_UNORM modes.
pdxAdapterConfig pdxDefaultAdapter();
// Replaces the adapters that factories enumerate and device creation uses.
void pdxSetAdapters(const std::vector<pdxAdapterConfig>& adapters);
// The size a swap chain gets when its description asks for 0 x 0.
void pdxSetWindowSize(uint32_t width, uint32_t height);

// --- Faults --------------------------------------------------------------
enum pdxFaultKind : uint32_t
{
    PDX_FAULT_DEVICE, // D3D11CreateDeviceAndSwapChain
    PDX_FAULT_BUFFER,
    PDX_FAULT_TEXTURE2D,
    PDX_FAULT_TEXTURE3D,
    PDX_FAULT_SHADER_RESOURCE_VIEW,
    PDX_FAULT_UNORDERED_ACCESS_VIEW,
    PDX_FAULT_RENDER_TARGET_VIEW,
    PDX_FAULT_DEPTH_STENCIL_VIEW,
    PDX_FAULT_INPUT_LAYOUT,
    PDX_FAULT_SHADER, // any of the six shader kinds: the bytecode is refused
    PDX_FAULT_STATE,  // blend, depth-stencil, rasterizer and sampler states
    PDX_FAULT_DEFERRED_CONTEXT,
    PDX_FAULT_COMMAND_LIST, // FinishCommandList
    PDX_FAULT_MAP,
    PDX_FAULT_PRESENT,
    PDX_FAULT_RESIZE_BUFFERS,
    PDX_FAULT_RESIZE_TARGET,
    PDX_FAULT_FULLSCREEN,
    PDX_FAULT_COUNT,
};

// The next `count` calls of that kind, after `skip` successful ones, fail
// with `result`.
void pdxInjectFault(pdxFaultKind kind, HRESULT result, uint32_t count = 1, uint32_t skip = 0);
// From now on the device answers `reason` to GetDeviceRemovedReason and
// DXGI_ERROR_DEVICE_REMOVED to creations, maps and presents; its draws do
// nothing. Nothing brings it back.
void pdxRemoveDevice(ID3D11Device* device, HRESULT reason = DXGI_ERROR_DEVICE_REMOVED);
// Adapters back to the default, faults cleared, window size 1280 x 720.
void pdxResetStandIn();

// --- Live objects --------------------------------------------------------
// Every stand-in object alive in the process (devices, contexts, resources,
// views, states, shaders, layouts, command lists, DXGI objects).
size_t pdxLiveObjectCount();
// One line per live object: kind, reference count and debug name.
std::string pdxLiveObjectReport();

// --- Contexts ------------------------------------------------------------
struct pdxVertexBufferSlot
{
    ID3D11Buffer* m_buffer = nullptr;
    UINT m_stride = 0;
    UINT m_offset = 0;
};

struct pdxStageState
{
    ID3D11DeviceChild* m_shader = nullptr;
    ID3D11Buffer* m_constantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    ID3D11ShaderResourceView* m_shaderResources[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    ID3D11SamplerState* m_samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
    ID3D11UnorderedAccessView* m_unorderedAccess[D3D11_PS_CS_UAV_REGISTER_COUNT] = {};
};

// The state a context holds; it keeps a reference to everything bound.
// Stages are in the order vertex, pixel, hull, domain, geometry, compute.
struct pdxPipelineState
{
    pdxStageState m_stages[PDX_STAGE_COUNT];
    D3D11_PRIMITIVE_TOPOLOGY m_topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ID3D11InputLayout* m_inputLayout = nullptr;
    ID3D11Buffer* m_indexBuffer = nullptr;
    DXGI_FORMAT m_indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT m_indexOffset = 0;
    pdxVertexBufferSlot m_vertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
    UINT m_viewportCount = 0;
    D3D11_VIEWPORT m_viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    ID3D11RasterizerState* m_rasterizerState = nullptr;
    UINT m_renderTargetCount = 0;
    ID3D11RenderTargetView* m_renderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    ID3D11DepthStencilView* m_depthStencil = nullptr;
    ID3D11BlendState* m_blendState = nullptr;
    FLOAT m_blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    UINT m_sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
    ID3D11DepthStencilState* m_depthStencilState = nullptr;
    UINT m_stencilRef = 0;
};

struct pdxContextStats
{
    uint32_t m_draws = 0;      // draws that passed validation
    uint32_t m_dispatches = 0; // dispatches that passed validation
    uint32_t m_executed = 0;   // command lists executed
    uint64_t m_verticesDrawn = 0;
    uint64_t m_instancesDrawn = 0;
};

const pdxPipelineState& pdxGetPipelineState(ID3D11DeviceContext* context);
// Every call made on the context, in order, as "Name(arg,arg,...)" with the
// integer arguments that tell calls apart (slots, counts, codes). Replayed
// command lists appear only as their "ExecuteCommandList" entry.
const std::vector<std::string>& pdxGetCallLog(ID3D11DeviceContext* context);
void pdxClearCallLog(ID3D11DeviceContext* context);
// While on, an executed command list's own log entries follow its
// "ExecuteCommandList" entry in the immediate context's log, each indented
// by two spaces; a list with a debug name has it after the entry's
// arguments ("ExecuteCommandList(0) LightsCmdList").
void pdxSetReplayTrace(bool on);
// Writes the context's call log, one entry a line, then last (when not
// null), to path; false when the file cannot be written in full.
bool pdxWriteCallLog(ID3D11DeviceContext* context, const char* path, const char* last);
// The calls a deferred context recorded into list (its log entries from the
// previous FinishCommandList on); empty for anything else.
const std::vector<std::string>& pdxGetCommandListLog(ID3D11CommandList* list);
// The calls that broke a rule and did nothing, one message each.
const std::vector<std::string>& pdxGetErrors(ID3D11DeviceContext* context);
void pdxClearErrors(ID3D11DeviceContext* context);
pdxContextStats pdxGetStats(ID3D11DeviceContext* context);

// --- Objects -------------------------------------------------------------
// The bytecode a shader was made from; empty for anything else.
std::vector<uint8_t> pdxGetShaderBytecode(ID3D11DeviceChild* shader);
// The debug name given with SetPrivateData, or empty.
std::string pdxGetDebugName(ID3D11DeviceChild* object);
// The number of presents and the size of the back buffers.
struct pdxSwapChainStats
{
    uint32_t m_presents = 0;
    uint32_t m_lastSyncInterval = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_resizes = 0;
};
pdxSwapChainStats pdxGetSwapChainStats(IDXGISwapChain* swapChain);

} // namespace Platform
