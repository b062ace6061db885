// PSSGDX11Formats.h
// The DXGI formats the Direct3D 11 back end gives its device objects: the
// three formats of each texel format (the resource, its shader views and its
// render-target or depth-stencil views), the vertex-element format of each
// built-in data type, the sizes of DXGI formats that uploads rely on, and the
// writer that puts one sub-resource of a device texture. Formats are the
// numeric DXGI codes; 0 (unknown) marks a use the back end does not offer.
#pragma once

#include "platform/d3d11/pdxD3D11.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
// The device formats of one texel format.
struct PDX11TexelFormats
{
    uint32_t m_resource;
    uint32_t m_shaderView;
    // The render-target view, or the depth-stencil view for depth formats;
    // 0 when the texture cannot be drawn into.
    uint32_t m_targetView;
};

// The formats of a texel format (PTexture::PTexelFormatType); the all-zero
// row of UNKNOWN for any value outside the texel formats.
const PDX11TexelFormats& getDXGITexelFormats(int32_t texelFormat);

// The vertex-element format of a data type code (PDataTypeCode); 0 for a
// type the input assembler cannot read (three 8- or 16-bit components,
// matrices, "char", "NULL") and for codes beyond the built-in ones.
uint32_t getDXGIVertexFormat(uint32_t dataTypeCode);

// Bits of one texel of a DXGI format (4 or 8 for the block-compressed ones,
// averaged over their 4x4 blocks); 0 for unknown codes.
uint32_t getDXGIBitsPerPixel(uint32_t format);
// True for the BC1 to BC7 families.
bool isDXGIBlockCompressed(uint32_t format);
// Bytes of one 4x4 block of a block-compressed format, else of one texel;
// 0 for unknown codes.
uint32_t getDXGIElementBytes(uint32_t format);

// Writes one sub-resource of a device texture from an image in memory.
// Used on the thread that owns the context.
class PDX11SubresourceWriter
{
public:
    // context and resource are not owned. runtimeAppliesBoxOffset is set for
    // a deferred context on a driver without command lists of its own: the
    // runtime then moves the source to the box origin itself, and moving it
    // here too would read the wrong texels (see runtimeAppliesBoxOffset).
    PDX11SubresourceWriter(ID3D11DeviceContext* context, ID3D11Resource* resource, uint32_t format,
                           bool runtimeAppliesBoxOffset);

    // Sends the sub-resource level + slice x levelCount. source holds the
    // whole level with the given pitches (for block-compressed formats the
    // row pitch is that of a row of blocks); with a box only the box is
    // written, read from the matching place in source. 1 for a null context,
    // resource or source (nothing sent), else 0.
    PResult writeSubresource(uint32_t level, uint32_t slice, uint32_t levelCount, const void* source, uint32_t rowPitch,
                             uint32_t depthPitch, const D3D11_BOX* box) const;

    // Bytes from the start of an image of the given pitches to the texel at
    // the box origin. Block-compressed boxes are block-aligned, so the origin
    // is counted in blocks.
    static uint64_t getBoxOffset(uint32_t format, const D3D11_BOX& box, uint32_t rowPitch, uint32_t depthPitch);
    // Whether writes through context need the source left at the image
    // start: a deferred context whose driver does not record command lists
    // (the render device's capability) has the runtime apply the box.
    static bool runtimeAppliesBoxOffset(ID3D11DeviceContext* context, bool driverCommandLists);

    uint32_t getBitsPerPixel() const { return m_bitsPerPixel; }

private:
    ID3D11DeviceContext* m_context;
    ID3D11Resource* m_resource;
    uint32_t m_format;
    uint32_t m_bitsPerPixel;
    bool m_runtimeAppliesBoxOffset;
};

} // namespace PSSG
