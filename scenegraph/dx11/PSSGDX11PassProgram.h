// PSSGDX11PassProgram.h
// The device side of one shader-group pass: the six device shaders made from
// the stored bytecode of the pass's programs, the pass's state block, and
// one material and one object constant buffer per command list (deferred
// lists and the immediate one), so that lists recording at the same time
// never share a buffer. The pass owns its program object and deletes it
// with itself or when it gets a new one.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "platform/d3d11/pdxD3D11.h"
#include "scenegraph/dx11/PSSGDX11StateBlock.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"

#include <cstdint>

namespace PSSG
{
class PConstantBuffer;
class PDX11CommandList;
class PDX11RenderInstanceData;
class PDX11RenderDevice;
class PDX11StateCache;

// A render instance's vertex streams as one pass reads them.
struct PPassStreamBinding
{
    // The instance's platform data, and whether the instance is dirty (its
    // platform data then describes an older state).
    PDX11RenderInstanceData* m_instanceData = nullptr;
    bool m_instanceDirty = false;
    // The pass's position in its group: it picks the input layout.
    uint32_t m_passIndex = 0;
    // Per input of the shader instance's stream list: the instance's stream
    // that feeds it, or a negative value for none.
    const int32_t* m_streamMap = nullptr;
    uint32_t m_inputCount = 0;
    // The number of streams of the instance.
    uint32_t m_streamCount = 0;
};

class TV_EXPORT PDX11PassProgram : public PPassConstantBuffers
{
public:
    PDX11PassProgram() = default;
    // Releases the shaders, the state block's states and the constant
    // buffers of both sets.
    ~PDX11PassProgram() override;
    PDX11PassProgram(const PDX11PassProgram&) = delete;
    PDX11PassProgram& operator=(const PDX11PassProgram&) = delete;

    // Builds the program object of pass on device and hands it to the pass,
    // which destroys any previous one. Null (reported) when the device
    // refuses the bytecode of one of the programs or a buffer cannot be
    // had; the pass then keeps no program object, since one made from its
    // earlier programs would no longer match them.
    static PDX11PassProgram* createPassProgram(PDX11RenderDevice& device, PShaderGroupPass& pass);
    // The pass's program object (created when it has none) with its state
    // block rebuilt from the pass's current render states: what a shader
    // group's preparation does for each of its passes. Null as for
    // createPassProgram; the state block may be partial when the device
    // refused one of its states (reported by the block).
    static PDX11PassProgram* preparePass(PDX11RenderDevice& device, PShaderGroupPass& pass);
    // The program object the pass holds, or null.
    static PDX11PassProgram* fromPass(const PShaderGroupPass& pass);

    // The six shaders into the cache, one setter per stage (null unbinds).
    void bindShaders(PDX11StateCache& cache) const;
    // The state block into the list's state cache.
    void applyState(PDX11CommandList& list) const;
    // Sets the instance's input layout of this pass and one vertex buffer
    // per input (null for an input no stream feeds). A stream's buffer is
    // the one cached in the instance's data while its data block has not
    // changed since, else the block's own buffer, which is cached then.
    // False without instance data or input layout, while the instance is
    // dirty, for a stream index beyond the instance's streams, a missing
    // stream, data block or buffer, a block not yet uploaded, more inputs
    // than the device has slots, or when no input got a buffer.
    bool bindStreams(PDX11StateCache& cache, const PPassStreamBinding& binding) const;
    // Releases the states and builds new ones from pass.
    bool rebuildState(PDX11RenderDevice& device, const PShaderGroupPass& pass);

    ID3D11VertexShader* getVertexShader() const { return m_vertex; }
    ID3D11PixelShader* getPixelShader() const { return m_pixel; }
    ID3D11HullShader* getHullShader() const { return m_hull; }
    ID3D11DomainShader* getDomainShader() const { return m_domain; }
    ID3D11GeometryShader* getGeometryShader() const { return m_geometry; }
    ID3D11ComputeShader* getComputeShader() const { return m_compute; }
    // The shader of stage (vertex, pixel, hull, domain, geometry, compute).
    ID3D11DeviceChild* getShader(uint32_t stage) const;
    const PDX11StateBlock& getStateBlock() const { return m_stateBlock; }

    // The material (kind 1) and object (kind 2) buffers, indexed by command
    // list: 0 the immediate list, then the deferred lists by their index.
    uint32_t getMaterialBufferCount() const { return m_materialBuffers.size(); }
    uint32_t getObjectBufferCount() const { return m_objectBuffers.size(); }
    PConstantBuffer* getMaterialBuffer(uint32_t list) const;
    PConstantBuffer* getObjectBuffer(uint32_t list) const;

private:
    using BufferSet = CommonCore::tvVector<PConstantBuffer*>;
    static void clearBuffers(BufferSet& buffers);
    // One buffer of kind and size per command list; false when one could
    // not be had (the set is then empty).
    static bool fillBuffers(BufferSet& buffers, ID3D11Device* device, int32_t kind, uint32_t size, uint32_t listCount);
    bool layOutConstantBuffers(PDX11RenderDevice& device, const PShaderGroupPass& pass);
    // The shader of one stage when the pass has a program for it; false
    // (reported) when the device refuses its bytecode.
    template <typename T>
    static bool createShader(PDX11RenderDevice& device, const PShaderGroupPass& pass, uint32_t stage, T*& shader,
                             T* (PDX11RenderDevice::*create)(const void*, size_t));
    bool createShaders(PDX11RenderDevice& device, const PShaderGroupPass& pass);

    BufferSet m_materialBuffers;
    BufferSet m_objectBuffers;
    ID3D11VertexShader* m_vertex = nullptr;
    ID3D11PixelShader* m_pixel = nullptr;
    ID3D11HullShader* m_hull = nullptr;
    ID3D11DomainShader* m_domain = nullptr;
    ID3D11GeometryShader* m_geometry = nullptr;
    ID3D11ComputeShader* m_compute = nullptr;
    PDX11StateBlock m_stateBlock;
};

} // namespace PSSG
