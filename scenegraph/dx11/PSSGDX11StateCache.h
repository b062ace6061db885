// PSSGDX11StateCache.h
// The pipeline state a Direct3D 11 command list wants for its next draw,
// beside the state it last sent to its device context. Setters only write
// the wanted record; every draw and dispatch first flushes, sending only
// what differs, in a fixed order, so that the frame carries no redundant
// context calls. One cache per command list, used by the thread recording
// that list; it has no lock.
#pragma once

#include "platform/d3d11/pdxD3D11.h"

#include <cstdint>
#include <vector>

namespace PSSG
{
// Shader stages in the order used throughout the back end.
enum PDX11ShaderStage : uint32_t
{
    PDX11_STAGE_VERTEX = 0,
    PDX11_STAGE_PIXEL = 1,
    PDX11_STAGE_HULL = 2,
    PDX11_STAGE_DOMAIN = 3,
    PDX11_STAGE_GEOMETRY = 4,
    PDX11_STAGE_COMPUTE = 5,
    PDX11_STAGE_COUNT = 6,
};

struct PDX11Viewport
{
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_minDepth = 0.0f;
    float m_maxDepth = 0.0f;
};

class PDX11StateCache
{
public:
    // Slot limits of the cache; setters ignore slots at or above them.
    static constexpr uint32_t s_renderTargetSlots = 4;
    static constexpr uint32_t s_vertexBufferSlots = 16;
    static constexpr uint32_t s_shaderResourceSlots = 128;
    static constexpr uint32_t s_constantBufferSlots = 14;
    static constexpr uint32_t s_unorderedAccessSlots = 8;
    static constexpr uint32_t s_samplerSlots = 16;

    // Dirty bits: viewport and targets, shaders, everything.
    static constexpr uint32_t s_dirtyTargets = 1;
    static constexpr uint32_t s_dirtyShaders = 2;
    static constexpr uint32_t s_dirtyAll = 4;

    // The context is not owned. The list's index and kind and the two
    // flags are kept for the command list; the cache does not use them.
    PDX11StateCache(ID3D11DeviceContext* context, int32_t listIndex, int32_t listKind, uint8_t deferred, uint8_t flag);
    // Lets go of the pinned objects.
    ~PDX11StateCache();
    PDX11StateCache(const PDX11StateCache&) = delete;
    PDX11StateCache& operator=(const PDX11StateCache&) = delete;

    ID3D11DeviceContext* getContext() const { return m_context; }
    int32_t getListIndex() const { return m_listIndex; }
    int32_t getListKind() const { return m_listKind; }
    bool isDeferred() const { return m_deferred != 0; }
    uint8_t getFlag() const { return m_flag; }
    uint32_t getDirtyBits() const { return m_dirty; }

    void setViewport(const PDX11Viewport& viewport);
    // Slots 0 to 3; a slot beyond them is reported and ignored.
    void setRenderTarget(uint32_t slot, ID3D11RenderTargetView* view);
    void setDepthStencilView(ID3D11DepthStencilView* view);
    void setVertexShader(ID3D11VertexShader* shader) { setShader(PDX11_STAGE_VERTEX, shader); }
    void setPixelShader(ID3D11PixelShader* shader) { setShader(PDX11_STAGE_PIXEL, shader); }
    void setHullShader(ID3D11HullShader* shader) { setShader(PDX11_STAGE_HULL, shader); }
    void setDomainShader(ID3D11DomainShader* shader) { setShader(PDX11_STAGE_DOMAIN, shader); }
    void setGeometryShader(ID3D11GeometryShader* shader) { setShader(PDX11_STAGE_GEOMETRY, shader); }
    void setComputeShader(ID3D11ComputeShader* shader) { setShader(PDX11_STAGE_COMPUTE, shader); }
    // A D3D11_PRIMITIVE_TOPOLOGY code.
    void setPrimitiveTopology(uint32_t topology);
    void setInputLayout(ID3D11InputLayout* layout);
    // With force the next flush sends the index buffer even when unchanged.
    void setIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, uint32_t offset, bool force);
    void setVertexBuffer(ID3D11Buffer* buffer, bool force, uint32_t stride, uint32_t offset, uint32_t slot);
    // Slots 0 to count - 1 (at most 16) in one call.
    void setVertexBuffers(uint32_t count, ID3D11Buffer* const* buffers, const uint32_t* strides,
                          const uint32_t* offsets);
    void setShaderResource(PDX11ShaderStage stage, uint32_t slot, ID3D11ShaderResourceView* view, bool force);
    // Sent at a flush only while the stage has a wanted shader; set while it
    // has none, it is compared again only when set again.
    void setConstantBuffer(PDX11ShaderStage stage, ID3D11Buffer* buffer, uint32_t slot);
    // Only the compute stage's views reach the device.
    void setUnorderedAccessView(PDX11ShaderStage stage, ID3D11UnorderedAccessView* view, uint32_t slot);
    // Sent for the five drawing stages while they have a wanted shader.
    void setSampler(PDX11ShaderStage stage, ID3D11SamplerState* sampler, uint32_t slot);
    void setRasterizerState(ID3D11RasterizerState* state);
    void setBlendState(ID3D11BlendState* state, const float factor[4], uint32_t sampleMask);
    void setDepthStencilState(ID3D11DepthStencilState* state, uint32_t stencilRef);

    // Both records cleared; the next flush sends every piece once.
    void reset();
    // The context's state was lost (a command list ran on it): the sent
    // record is cleared and everything wanted is sent again.
    void invalidate();
    // Holds a reference to every object of the wanted record until the next
    // flush (or reset) has sent it again. Called before a command list runs
    // on the context: the run drops the context's references, and a wanted
    // object whose owner let go meanwhile (a shader database unloaded while
    // its shaders were bound) would be gone when the resend reaches it.
    void pinWanted();
    // Sends what changed since the last flush.
    void flush();

    void dispatch(uint32_t x, uint32_t y, uint32_t z);
    // Unbinds the index buffer, then draws.
    void draw(uint32_t vertexCount, uint32_t startVertex);
    void drawMaybeIndexed(uint32_t vertexCount, uint32_t indexCount, uint32_t base);
    void drawMaybeIndexedInstanced(uint32_t vertexCount, uint32_t indexCount, uint32_t base, uint32_t instances);
    void drawInstanced(uint32_t count, uint32_t start, uint32_t instances);

private:
    struct PVertexBuffer
    {
        ID3D11Buffer* m_buffer = nullptr;
        uint32_t m_stride = 0;
        uint32_t m_offset = 0;
        bool operator==(const PVertexBuffer&) const = default;
    };

    struct PStage
    {
        ID3D11DeviceChild* m_shader = nullptr;
        ID3D11ShaderResourceView* m_shaderResources[s_shaderResourceSlots] = {};
        ID3D11Buffer* m_constantBuffers[s_constantBufferSlots] = {};
        ID3D11UnorderedAccessView* m_unorderedAccess[s_unorderedAccessSlots] = {};
        ID3D11SamplerState* m_samplers[s_samplerSlots] = {};
    };

    struct PState
    {
        PDX11Viewport m_viewport;
        ID3D11RenderTargetView* m_renderTargets[s_renderTargetSlots] = {};
        ID3D11DepthStencilView* m_depthStencil = nullptr;
        PStage m_stages[PDX11_STAGE_COUNT];
        uint32_t m_topology = 0;
        ID3D11InputLayout* m_inputLayout = nullptr;
        ID3D11Buffer* m_indexBuffer = nullptr;
        DXGI_FORMAT m_indexFormat = DXGI_FORMAT_UNKNOWN;
        uint32_t m_indexOffset = 0;
        PVertexBuffer m_vertexBuffers[s_vertexBufferSlots];
        ID3D11RasterizerState* m_rasterizerState = nullptr;
        ID3D11BlendState* m_blendState = nullptr;
        float m_blendFactor[4] = {};
        uint32_t m_sampleMask = 0;
        ID3D11DepthStencilState* m_depthStencilState = nullptr;
        uint32_t m_stencilRef = 0;
    };

    // Highest slot set since the last flush, plus one, per kind and stage.
    struct PCounts
    {
        bool m_viewportSet = false;
        uint32_t m_renderTargets = 0;
        uint32_t m_vertexBuffers = 0;
        uint32_t m_shaderResources[PDX11_STAGE_COUNT] = {};
        uint32_t m_constantBuffers[PDX11_STAGE_COUNT] = {};
        uint32_t m_unorderedAccess[PDX11_STAGE_COUNT] = {};
        uint32_t m_samplers[PDX11_STAGE_COUNT] = {};
    };

    void setShader(PDX11ShaderStage stage, ID3D11DeviceChild* shader);
    void releasePins();
    bool sendAll() const { return (m_dirty & s_dirtyAll) != 0; }
    void flushTargets();
    void flushShaders();
    void flushInputAssembler();
    void flushConstantBuffers();
    void flushUnorderedAccess();
    void flushShaderResources();
    void flushSamplers();
    void flushOutputState();

    ID3D11DeviceContext* m_context;
    int32_t m_listIndex;
    int32_t m_listKind;
    uint8_t m_deferred;
    uint8_t m_flag;
    PState m_wanted;
    PState m_sent;
    PCounts m_counts;
    uint32_t m_dirty = 0;
    // The references pinWanted took.
    std::vector<IUnknown*> m_pinned;
};

} // namespace PSSG
