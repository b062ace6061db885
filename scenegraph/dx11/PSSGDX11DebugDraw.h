// PSSGDX11DebugDraw.h
// Immediate drawing for tools and debug views on a render device: coloured
// primitives, a grid of spheres showing spherical-harmonics probes, a sphere
// showing an environment map and a screen-space textured rectangle. Each
// draws on the device's immediate command list with one of the render
// interface's internal shader groups (the first pass of the group); the
// sphere mesh, input layouts and constant buffers are made on first use and
// kept until this object goes, which must be before its device.
//
// The internal groups come from the boot shader databases: when one did
// not load, the operations that need its group refuse (false, error set)
// and draw nothing. Call on the thread holding the render-context lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "platform/d3d11/pdxD3D11.h"
#include "scenegraph/dx11/PSSGDX11StateBlock.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/render/PSSGRenderInterface.h"

#include <cstdint>

namespace PSSG
{
class PDX11CommandList;
class PDX11ConstantBuffer;
class PDX11ConstantBufferPool;
class PDX11PassProgram;
class PDX11RenderDevice;
class PShaderGroupPass;
class PTexture;

class TV_EXPORT PDX11DebugDraw
{
public:
    // drawColouredPrimitives flags: bit 0 picks the second preset family,
    // bit 1 draws three passes (presets 0, 4 or 7, then 1) instead of one.
    static constexpr uint32_t c_flagAlternate = 1;
    static constexpr uint32_t c_flagThreePasses = 2;

    // The sphere both sphere operations draw.
    static constexpr float c_sphereRadius = 0.5f;
    static constexpr uint32_t c_sphereRings = 8;
    static constexpr uint32_t c_sphereSegments = 16;
    static constexpr uint32_t c_sphereVertexCount = (c_sphereRings + 1) * (c_sphereSegments + 1);
    static constexpr uint32_t c_sphereIndexCount = c_sphereSegments * (2 * c_sphereRings - 2) * 3;
    // Bytes of per-instance data one batch of probe spheres may take.
    static constexpr uint32_t c_instanceBytes = 65536;
    // The engine block of the debug views (view-projection at register 8).
    static constexpr uint32_t c_engineBytes = 1616;
    static constexpr uint32_t c_viewProjectionOffset = 128;

    explicit PDX11DebugDraw(PDX11RenderDevice& device);
    // Releases every device object it made.
    ~PDX11DebugDraw();
    PDX11DebugDraw(const PDX11DebugDraw&) = delete;
    PDX11DebugDraw& operator=(const PDX11DebugDraw&) = delete;

    // Draws count vertices (indices null) or count indices of primitive
    // (PPrimitive) from vertexCount float4 positions and float4 colours,
    // moved by transform (identity when null). False, with the error set,
    // without positions or colours, without the "simple_vertexcolor" group,
    // when an index or the count reaches past vertexCount, or when the
    // device refuses a buffer; true for count 0 (nothing drawn).
    bool drawColouredPrimitives(uint32_t primitive, const float* positions, const float* colours, uint32_t vertexCount,
                                const uint32_t* indices, uint32_t count, const PMatrix4* transform, uint32_t flags);
    // One probe sphere per cell of a grid {x, y, z} spanning the cube -1..1
    // moved by volume, in batches of c_instanceBytes of instance data;
    // textures[i] goes to pixel slot i. False without the
    // "displaysphericalharmonics" group, a per-instance size the batch
    // cannot hold, more textures than the stage has slots, or when the
    // engine block cannot be written.
    bool drawSphericalHarmonicsVolume(const PMatrix4& volume, const PMatrix4& viewProjection, PTexture* const* textures,
                                      uint32_t textureCount, const uint32_t grid[3]);
    // A sphere at world showing texture; value goes to the pixel stage.
    // False without the "displayEnvmap" group or when the engine block
    // cannot be written.
    bool drawEnvironmentMap(const PMatrix4& world, const PMatrix4& viewProjection, PTexture* texture, uint32_t value);
    // texture over the rectangle (x0, y0)-(x1, y1) of the target (0..1);
    // shadow, else a non-zero channel, else the plain group. False without
    // that group or when the device refuses the vertex buffer.
    bool drawTexturedQuad(PTexture* texture, float x0, float y0, float x1, float y1, uint32_t channel, bool shadow);

    // A UV sphere: (rings + 1) * (segments + 1) positions and normals (three
    // floats each) and segments * (2 * rings - 2) triangles of indices.
    // rings must be at least 2.
    static void buildSphere(float radius, uint32_t rings, uint32_t segments, float* positions, float* normals,
                            uint32_t* indices);
    // segments + 1 points (three floats each) round an ellipse at height z;
    // the last repeats the first.
    static void buildCircle(float* points, uint32_t segments, float radiusX, float radiusY, float z);

    // Whether the sphere and its buffers exist (made by the first sphere
    // operation).
    bool hasSphere() const { return m_sphereIndices != nullptr; }

private:
    // The first pass of an internal group and its program object.
    struct Pass
    {
        PShaderGroupPass* m_pass = nullptr;
        PDX11PassProgram* m_program = nullptr;
    };
    // The pass of which, or false (error set) when the group is missing, has
    // no pass or its program object cannot be made.
    bool findPass(uint32_t which, Pass& pass) const;
    // A layout of the given elements against pass's vertex program, kept in
    // layout (made once).
    bool ensureLayout(ID3D11InputLayout*& layout, const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count,
                      const Pass& pass);
    bool ensureSphere(PDX11CommandList& list, const Pass& pass);
    // Binds the sphere's streams, layout, shaders and the pass's own state.
    void bindSphere(PDX11CommandList& list, const Pass& pass);
    // Writes Z x viewProjection into the engine block under its lock; false
    // when the block cannot be mapped.
    bool writeViewProjection(PDX11CommandList& list, const PMatrix4& viewProjection);
    // A new single buffer of kind holding size bytes of data at its first
    // parameter's offset, bound to stage; null when the pass declares no
    // such parameter or the buffer cannot be had.
    PDX11ConstantBuffer* bindParameterBuffer(PDX11CommandList& list, const Pass& pass, int32_t kind, uint32_t stage,
                                             const void* data, uint32_t size);
    void applyPreset(PDX11CommandList& list, uint32_t index);
    // A dynamic buffer (vertex or index) holding bytes of data; null when
    // the device refuses or the map fails.
    ID3D11Buffer* makeFilledBuffer(PDX11CommandList& list, bool index, const void* data, uint32_t bytes);
    // Draws the probe instances written so far, then starts a new batch.
    void flushInstances(PDX11CommandList& list, uint32_t bytes, uint32_t instances);

    PDX11RenderDevice& m_device;
    ID3D11Buffer* m_spherePositions = nullptr;
    ID3D11Buffer* m_sphereNormals = nullptr;
    ID3D11Buffer* m_sphereIndices = nullptr;
    ID3D11InputLayout* m_sphereLayout = nullptr;
    ID3D11InputLayout* m_colourLayout = nullptr;
    ID3D11InputLayout* m_quadLayout = nullptr;
    PDX11ConstantBufferPool* m_instances = nullptr; // kind 4
    PDX11ConstantBuffer* m_engine = nullptr;        // kind 0
    PDX11StateBlock m_presets[PDX11StateBlock::c_presetCount];
    bool m_presetMade[PDX11StateBlock::c_presetCount] = {};
};

} // namespace PSSG
