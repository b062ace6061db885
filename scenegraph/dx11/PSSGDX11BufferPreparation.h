// PSSGDX11BufferPreparation.h
// How the vertex data of a data block and the indices of an index source
// become Direct3D 11 buffers, and how a render instance gets one input
// layout per pass of its shader group. The command list's preparations of
// data blocks, index sources, shader instances and render instances
// (PDX11CommandList::prepareDataBlock and the three after it) are built on
// what is declared here.
//
// A block's vertex buffer holds the block's bytes as they are, except for
// streams of packed signed 11/11/10 data: no vertex format reads that
// packing (R11G11B10_FLOAT is an unsigned float format), so each such
// stream is expanded into three floats per element on upload and placed
// after the block's bytes, tightly packed. Everything that binds a block's
// stream asks getDX11VertexStream where it lies and how it is read, so the
// stored data and the shaders stay as they are.
#pragma once

#include "common/commoncore/tvExport.h"
#include "platform/d3d11/pdxD3D11.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PDataBlock;
class PRenderIndexSource;
class PRenderInstance;
class PShaderGroupPass;
class PShaderPass;

// One stream of a block as the device buffer holds it.
struct PDX11VertexStream
{
    uint32_t m_offset = 0; // bytes from the buffer start to the first element
    uint32_t m_stride = 0; // bytes between elements
    uint32_t m_format = 0; // DXGI format the input assembler reads; 0 when none can
};

// The input-element format of a data type code: the vertex format table,
// except that packed 11/11/10 data is read as R32G32B32_FLOAT (it is
// expanded on upload). 0 for a type the input assembler cannot read.
TV_EXPORT uint32_t getDX11InputFormat(uint32_t dataTypeCode);

// True when the block's vertex buffer differs from its bytes (it has a
// stream of packed 11/11/10 data).
TV_EXPORT bool needsDX11VertexExpansion(const PDataBlock& block);

// Bytes of the block's vertex buffer: its size plus 12 bytes per element of
// every expanded stream. 0 when the layout does not fit the block (a
// stream reaching past its size) or the total does not fit 32 bits.
TV_EXPORT uint32_t getDX11VertexBufferSize(const PDataBlock& block);

// Where stream index of block lies in the block's vertex buffer. False for
// an index out of range or a layout that does not fit the block.
TV_EXPORT bool getDX11VertexStream(const PDataBlock& block, uint32_t index, PDX11VertexStream* out);

// Writes the vertex buffer of the block into out (bytes of room): the
// block's data, then the expanded streams. 1 without data or out; 5 when
// the layout does not fit the block; 3 when out is smaller than
// getDX11VertexBufferSize.
TV_EXPORT PResult fillDX11VertexBuffer(const PDataBlock& block, void* out, size_t bytes);

// Bytes of the source's index buffer: one-byte indices are widened to 16
// bits, so 2 per index for one- and two-byte indices and 4 for four-byte
// ones. 0 without a format, for a format that is not an index format, or
// when the total does not fit 32 bits.
TV_EXPORT uint32_t getDX11IndexBufferSize(const PRenderIndexSource& source);

// Copies count indices of the source's format into out (room for
// getDX11IndexBufferSize bytes), widening one-byte indices. 1 without data
// or out; 5 for a format that is not an index format.
TV_EXPORT PResult fillDX11IndexBuffer(const PRenderIndexSource& source, void* out, size_t bytes);

// The debug names of the buffers: "VB_<first stream's render type>_<block>"
// with "_Dynamic" for a dynamic block ("UV" for "ST", "UV2" for
// "LightMapST", "NULL" without a stream), and "IB_<source>". Cut to fit
// size (which counts the terminator); the full length is answered.
TV_EXPORT int32_t formatDX11VertexBufferName(const PDataBlock& block, char* out, size_t size);
TV_EXPORT int32_t formatDX11IndexBufferName(const PRenderIndexSource& source, char* out, size_t size);

// The input elements of one pass for a render instance: element j reads
// input definition j of the pass from vertex slot j at offset 0, per
// vertex; its format comes from the definition's data type, or, for a
// definition without a vertex data type of its own (NULL or beyond), from
// the data type of the instance's stream that tables (the pass's tables in
// the group's device data) map input j to. A pass that requires instancing
// gets one more element, "SV_InstanceID" on the slot after the inputs, per
// instance. Semantic names point into the pass's definitions. Answers 0
// with *count set; 3 when capacity (or the device's slots) cannot hold the
// elements; 7 when an input maps to no stream of the instance; 24 for an
// input whose format the input assembler cannot read. Reported.
TV_EXPORT PResult buildDX11InputElements(const PRenderInstance& instance, const PShaderGroupPass& pass,
                                         const PShaderPass* tables, D3D11_INPUT_ELEMENT_DESC* out, uint32_t capacity,
                                         uint32_t* count);

// ---- Shared by the preparations of every kind -----------------------------------
// The object's platform data when it is of kind T; null without object or
// data (every preparation then answers false).
template <class T>
T* getDX11PlatformData(PRenderDeviceBound* object)
{
    return object != nullptr ? dynamic_cast<T*>(object->getPlatformData()) : nullptr;
}
// True when the request asks for flag and the object's dirty flags hold it.
bool isDX11Requested(const PPlatformDataRequest& request, const PRenderDeviceBound& object, uint32_t flag);
// Gives a device object the name debugging tools show.
void setDX11DebugName(ID3D11DeviceChild* object, const char* name);

} // namespace PSSG
