// PSSGDX11BufferPreparation.cpp
#include "scenegraph/dx11/PSSGDX11BufferPreparation.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11Formats.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/modifiers/PSSGStreamCompression.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderPass.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include <cstdio>
#include <cstring>

namespace PSSG
{
namespace
{
// An expanded 11/11/10 element: three floats.
constexpr uint32_t c_expandedElementBytes = 12;
// Debug names are for tools; a longer name is cut.
constexpr size_t c_debugNameBytes = 256;

using Bound = PRenderDeviceBound;

// Size, offset and fill of the vertex buffer all ask this one test, so they agree on which streams
// take extra room behind the block's bytes. A stream needs its data type set before it comes here.
bool isExpanded(const PDataBlockStreamDefinition& stream) { return stream.m_dataType->m_code == PDATATYPE_11_11_10; }

// Answers an empty string for a missing object or name, because the result goes straight into %s,
// where a null pointer is undefined.
const char* nameOf(const PObject* object)
{
    return object != nullptr && object->getName() != nullptr ? object->getName() : "";
}

// A scratch buffer from the engine heap for one upload.
class PScratch
{
public:
    // Zero bytes allocate nothing, so get() answers null for a buffer that needs no conversion;
    // bytesForDevice tests for null before it fills.
    explicit PScratch(size_t bytes) : m_data(bytes != 0 ? PMalloc(bytes) : nullptr) {}
    ~PScratch() { PFree(m_data); }
    // The destructor frees m_data, so a copy would free the same memory a second time.
    PScratch(const PScratch&) = delete;
    PScratch& operator=(const PScratch&) = delete;
    void* get() const { return m_data; }

private:
    void* m_data;
};

using PFill = PResult (*)(const Bound& object, void* out, size_t bytes);

// The cast is unchecked. It holds because prepareDataBlock is what puts this function into a
// PBufferKind, next to the block that prepareBuffer later hands back to it.
PResult fillVertices(const Bound& block, void* out, size_t bytes)
{
    return fillDX11VertexBuffer(static_cast<const PDataBlock&>(block), out, bytes);
}

// Counterpart of fillVertices for index sources, paired with its object by prepareIndexSource in
// the same way.
PResult fillIndices(const Bound& source, void* out, size_t bytes)
{
    return fillDX11IndexBuffer(static_cast<const PRenderIndexSource&>(source), out, bytes);
}

// Width of a device buffer, 0 for none.
uint32_t widthOf(ID3D11Buffer* buffer)
{
    if (buffer == nullptr)
        return 0;
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    return desc.ByteWidth;
}

// What the two buffer kinds share in the preparation below.
struct PBufferKind
{
    const char* m_kind;               // for messages
    UINT m_bind;                      // D3D11_BIND_VERTEX_BUFFER or D3D11_BIND_INDEX_BUFFER
    bool m_rebindWhenCreatedDeferred; // index sources mark dirty 4 on creation in a deferred list
    uint32_t m_bytes;                 // the device buffer's width; 0 without data
    const void* m_data;               // the object's own bytes
    bool m_converted;                 // the device bytes differ from m_data ...
    PFill m_fill;                     // ... and are written by this
};
} // namespace

// The dirty flags are read anew on each call, so a step can switch on a later one: creation marks
// the upload flag, and the upload test that follows then passes if the request asks for it too.
// Pass a single flag, since one shared bit is enough to answer true.
bool isDX11Requested(const PPlatformDataRequest& request, const PRenderDeviceBound& object, uint32_t flag)
{
    return (uint32_t(request.m_dirtyMask) & flag) != 0 && (object.getDirtyFlags() & flag) != 0;
}

void setDX11DebugName(ID3D11DeviceChild* object, const char* name)
{
    // The length leaves out the terminator, as the device stores the name with an explicit byte
    // count.
    if (object != nullptr && name != nullptr)
        object->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(std::strlen(name)), name);
}

// ---- Layout of a block's vertex buffer --------------------------------------------

uint32_t getDX11InputFormat(uint32_t dataTypeCode)
{
    // This test must come before the table lookup: the buffer holds the three floats written by
    // fillDX11VertexBuffer, not the packed word the type code describes.
    if (dataTypeCode == PDATATYPE_11_11_10)
        return DXGI_FORMAT_R32G32B32_FLOAT;
    return getDXGIVertexFormat(dataTypeCode);
}

bool needsDX11VertexExpansion(const PDataBlock& block)
{
    // One packed stream is enough to make the whole buffer a converted copy. A block without
    // streams answers false and is uploaded from its own bytes.
    for (uint32_t i = 0; i < block.getStreamCount(); ++i)
        if (isExpanded(*block.getStream(i)))
            return true;
    return false;
}

uint32_t getDX11VertexBufferSize(const PDataBlock& block)
{
    // The layout is checked before any stream is measured. Callers rely on this: a size other than
    // 0 also tells them that the streams lie inside the block.
    if (block.checkLayout() != PE_RESULT_NO_ERROR)
        return 0;
    // Summed in 64 bits so that an overflow is seen rather than wrapped. A block of 1600 bytes
    // with 100 elements and one packed stream needs 1600 + 100 * 12 = 2800 bytes; 400 million
    // elements would add 4.8 billion, which does not fit and gives 0.
    uint64_t total = block.getSize();
    for (uint32_t i = 0; i < block.getStreamCount(); ++i)
        if (isExpanded(*block.getStream(i)))
            total += uint64_t(block.getElementCount()) * c_expandedElementBytes;
    return total <= UINT32_MAX ? uint32_t(total) : 0;
}

// Must place streams exactly as fillDX11VertexBuffer writes them; a change to the order or element
// size in one needs the same change in the other.
bool getDX11VertexStream(const PDataBlock& block, uint32_t index, PDX11VertexStream* out)
{
    const PDataBlockStreamDefinition* stream = block.getStream(index);
    // A buffer size of 0 stands for a layout that does not fit, and also for an empty block, so
    // both answer false. On failure out is left as it was.
    if (stream == nullptr || out == nullptr || getDX11VertexBufferSize(block) == 0)
        return false;
    out->m_format = getDX11InputFormat(stream->m_dataType->m_code);
    if (!isExpanded(*stream))
    {
        // The buffer starts with an unchanged copy of the block, so a plain stream keeps the
        // offset and stride it has there.
        out->m_offset = stream->m_offset;
        out->m_stride = stream->m_stride;
        return true;
    }
    // Expanded streams follow the block's bytes in stream order.
    uint64_t offset = block.getSize();
    // Adds up the packed streams in front of this one. With 1600 block bytes, 100 elements and
    // streams 0 and 2 packed, stream 0 starts at 1600 and stream 2 at 1600 + 1200 = 2800; the
    // plain stream 1 adds nothing.
    for (uint32_t i = 0; i < index; ++i)
        if (isExpanded(*block.getStream(i)))
            offset += uint64_t(block.getElementCount()) * c_expandedElementBytes;
    // The cast loses nothing: the offset lies within the total size, which was found above to fit
    // 32 bits.
    out->m_offset = uint32_t(offset);
    out->m_stride = c_expandedElementBytes;
    return true;
}

PResult fillDX11VertexBuffer(const PDataBlock& block, void* out, size_t bytes)
{
    if (block.getData() == nullptr || out == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const uint32_t size = getDX11VertexBufferSize(block);
    // Size 0 is an error just for a block that has bytes; an empty one passes on and writes
    // nothing from its data.
    if (size == 0 && block.getSize() != 0)
        return PE_RESULT_INVALID_ARGUMENT;
    if (bytes < size)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    auto* target = static_cast<uint8_t*>(out);
    const auto* source = static_cast<const uint8_t*>(block.getData());
    // The whole block is copied, packed streams included, so that the offsets of the plain streams
    // stay valid in the buffer.
    std::memcpy(target, source, block.getSize());
    // Runs on across all packed streams without a gap, which gives the offsets getDX11VertexStream
    // computes.
    uint64_t position = block.getSize();
    for (uint32_t i = 0; i < block.getStreamCount(); ++i)
    {
        const PDataBlockStreamDefinition& stream = *block.getStream(i);
        if (!isExpanded(stream))
            continue;
        // checkLayout kept every element inside the block.
        for (uint32_t e = 0; e < block.getElementCount(); ++e)
        {
            // Reads with the stream's own stride, as its elements may be interleaved with others,
            // and writes 12 bytes tightly. With offset 16 and stride 32, element 3 is read at 16 +
            // 3 * 32 = 112. The index is widened first so that the product cannot wrap at 32 bits.
            PStreamConversion::expand11_11_10(1, source + stream.m_offset + uint64_t(e) * stream.m_stride,
                                              target + position);
            position += c_expandedElementBytes;
        }
    }
    return PE_RESULT_NO_ERROR;
}

// ---- Index buffers ----------------------------------------------------------------

uint32_t getDX11IndexBufferSize(const PRenderIndexSource& source)
{
    const PDataTypeInfo* format = source.getFormat();
    // Has to come before the element size is read, since a source may have no format.
    if (!PRenderIndexSource::isIndexFormat(format))
        return 0;
    // 300 one-byte or two-byte indices take 600 bytes, 300 four-byte indices 1200. The product is
    // 64 bits wide, so too large a count gives 0 instead of a small wrapped size.
    const uint64_t bytes = uint64_t(source.getCount()) * (format->m_elementSize == 4 ? 4u : 2u);
    return bytes <= UINT32_MAX ? uint32_t(bytes) : 0;
}

PResult fillDX11IndexBuffer(const PRenderIndexSource& source, void* out, size_t bytes)
{
    if (source.getData() == nullptr || out == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PDataTypeInfo* format = source.getFormat();
    if (!PRenderIndexSource::isIndexFormat(format))
        return PE_RESULT_INVALID_ARGUMENT;
    // Once this holds, both copies below stay inside out: the plain one writes count times the
    // element size, the widening one two bytes per index.
    if (bytes < getDX11IndexBufferSize(source))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Two-byte and four-byte indices already have a form the device reads, so they are copied
    // unchanged.
    if (format->m_elementSize != 1)
    {
        std::memcpy(out, source.getData(), size_t(source.getCount()) * format->m_elementSize);
        return PE_RESULT_NO_ERROR;
    }
    // The device has no one-byte index format.
    const auto* narrow = static_cast<const uint8_t*>(source.getData());
    auto* wide = static_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < source.getCount(); ++i)
    {
        // Widening keeps the value: 200 becomes 0x00C8 and 255 becomes 0x00FF. The two bytes go
        // out through memcpy, so out needs no particular alignment.
        const uint16_t index = narrow[i];
        std::memcpy(wide + size_t(i) * 2, &index, 2);
    }
    return PE_RESULT_NO_ERROR;
}

// ---- Names ------------------------------------------------------------------------

int32_t formatDX11VertexBufferName(const PDataBlock& block, char* out, size_t size)
{
    // The first stream alone names the block, even when it holds several. A static block "Body"
    // whose first stream is of type "ST" becomes "VB_UV_Body", a dynamic one "VB_UV_Body_Dynamic".
    const PDataBlockStreamDefinition* first = block.getStream(0);
    const bool dynamic = (block.getBindFlags() & Bound::c_bindDynamic) != 0;
    return std::snprintf(out, size, "VB_%s_%s%s",
                         PRenderDataType::getDisplayName(first != nullptr ? first->m_renderType : nullptr),
                         nameOf(&block), dynamic ? "_Dynamic" : "");
}

int32_t formatDX11IndexBufferName(const PRenderIndexSource& source, char* out, size_t size)
{
    return std::snprintf(out, size, "IB_%s", nameOf(&source));
}

// ---- Input elements ---------------------------------------------------------------

PResult buildDX11InputElements(const PRenderInstance& instance, const PShaderGroupPass& pass, const PShaderPass* tables,
                               D3D11_INPUT_ELEMENT_DESC* out, uint32_t capacity, uint32_t* count)
{
    const uint32_t inputs = pass.m_streams.size();
    // Just the "require" value adds the instance element; a pass with another instancing
    // capability gets its plain inputs.
    const bool instancing = pass.m_instancingCapabilities == PSHADERPASS_REQUIRE_INSTANCING;
    const uint32_t total = inputs + (instancing ? 1u : 0u);
    // Tested before anything is written. The device has 32 slots, so 31 inputs plus the instance
    // element still fit, while 32 inputs plus that element make 33 and are refused. A null out is
    // accepted when there is nothing to write; a null count is not.
    if (total > capacity || total > D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT || (total != 0 && out == nullptr) ||
        count == nullptr)
    {
        PError::setLastError("Render instance \"%s\": pass \"%s\" reads %u vertex inputs, more than the %u slots",
                             nameOf(&instance), pass.m_name.c_str(), total, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT);
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    }
    for (uint32_t j = 0; j < inputs; ++j)
    {
        const PShaderStreamDefinition& definition = pass.m_streams[j];
        uint32_t dataType = definition.m_dataType;
        // Codes from PDATATYPE_NULL upward name no vertex type, so the type has to be looked up in
        // the instance.
        if (dataType >= PDATATYPE_NULL)
        {
            // The input reads whatever the instance's stream holds.
            const CommonCore::tvVector<int32_t>* table = tables != nullptr ? &tables->getStreamTable() : nullptr;
            // Without tables, or for an input past the end of the table, the index becomes -1 and
            // is handled like an unmapped input.
            const int32_t index = table != nullptr && j < table->size() ? (*table)[j] : -1;
            // The sign is tested before the cast, which would otherwise turn -1 into a huge stream
            // index.
            const PRenderStream* stream = index >= 0 ? instance.getStream(uint32_t(index)) : nullptr;
            if (stream == nullptr)
            {
                PError::setLastError(
                    "Render instance \"%s\": input %u (\"%s\") of pass \"%s\" has no stream (%d of %u)",
                    nameOf(&instance), j, definition.m_name.c_str(), pass.m_name.c_str(), index,
                    instance.getStreamCount());
                // The first failing input ends the build. Elements already written stay in out,
                // but *count is not set, so it must not be read after an error.
                return PE_RESULT_INSUFFICIENT_INFORMATION;
            }
            dataType = stream->getDataType()->m_code;
        }
        // Goes through the same function as getDX11VertexStream, so a packed stream is declared
        // here as the three floats its buffer holds.
        const uint32_t format = getDX11InputFormat(dataType);
        if (format == 0)
        {
            PError::setLastError("Render instance \"%s\": input %u (\"%s\") of pass \"%s\" has data type %u, which "
                                 "no vertex format reads",
                                 nameOf(&instance), j, definition.m_name.c_str(), pass.m_name.c_str(), dataType);
            return PE_RESULT_FEATURE_NOT_AVAILABLE;
        }
        // Every input reads its own slot from offset 0: streams are never
        // interleaved by the layout; the slot's offset places the stream.
        out[j] = D3D11_INPUT_ELEMENT_DESC{
            definition.m_name.c_str(), definition.m_index, DXGI_FORMAT(format), j, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    }
    // The instance element takes the first slot after the inputs: with 5 inputs, in slots 0 to 4,
    // it reads slot 5. The step rate of 1 moves it on once per instance.
    if (instancing)
        out[inputs] = D3D11_INPUT_ELEMENT_DESC{
            "SV_InstanceID", 0, DXGI_FORMAT_R32_UINT, inputs, 0, D3D11_INPUT_PER_INSTANCE_DATA, 1};
    *count = total;
    return PE_RESULT_NO_ERROR;
}

// ---- Command-list preparations ------------------------------------------------------

namespace
{
// The buffer protocol shared by data blocks and index sources: create on
// request 1 (with the data when static and asked for everything), write on
// request 2, clear the rebind flag on request 4.
bool prepareBuffer(PDX11CommandList& list, Bound& object, PDX11BufferData& data, const PPlatformDataRequest& request,
                   const PBufferKind& kind, const char* debugName)
{
    const uint32_t mask = uint32_t(request.m_dirtyMask);
    const bool dynamic = (object.getBindFlags() & Bound::c_bindDynamic) != 0;
    // An immutable buffer must get its contents when it is created, so this path needs a static
    // object and a request for both steps. Otherwise the buffer is created empty and written by
    // the upload step.
    const bool withInitial = !dynamic && (mask & Bound::c_dirtyCreateAndUpload) == Bound::c_dirtyCreateAndUpload;
    // The buffer in place may be immutable, and such a buffer cannot be updated. The test is for
    // the upload flag alone, because with the create flag set a new buffer is made anyway.
    if (withInitial && object.getDirtyFlags() == Bound::c_dirtyUpload)
        object.markDirty(Bound::c_dirtyCreate); // recreated with the new data rather than updated
    // A buffer of another size than the data would be written past its end
    // or read past the data: it is made again.
    if ((object.getDirtyFlags() & Bound::c_dirtyUpload) != 0 && kind.m_data != nullptr && kind.m_bytes != 0 &&
        data.getBuffer() != nullptr && widthOf(data.getBuffer()) != kind.m_bytes)
        object.markDirty(Bound::c_dirtyCreate);

    // The bytes the device gets: the object's own, or a converted copy.
    PScratch scratch(kind.m_converted ? kind.m_bytes : 0);
    // Called on demand, so nothing is converted when no step needs the bytes. It runs at most once
    // per preparation: creation with initial data clears the upload flag, which skips the other
    // call.
    auto bytesForDevice = [&]() -> const void*
    {
        if (!kind.m_converted)
            return kind.m_data;
        if (scratch.get() == nullptr || kind.m_fill(object, scratch.get(), kind.m_bytes) != PE_RESULT_NO_ERROR)
        {
            PError::setLastError("%s \"%s\": its device copy cannot be made", kind.m_kind, nameOf(&object));
            return nullptr;
        }
        return scratch.get();
    };

    if (isDX11Requested(request, object, Bound::c_dirtyCreate))
    {
        // A new buffer has no contents yet, so an upload becomes due even if the data itself has
        // not changed. It is taken back below when the initial data already filled the buffer.
        object.markDirty(Bound::c_dirtyUpload);
        data.setBuffer(nullptr);
        // An object without data gets no buffer and still has its create flag cleared: it counts
        // as prepared, with nothing to bind.
        if (kind.m_data != nullptr && kind.m_bytes != 0)
        {
            D3D11_SUBRESOURCE_DATA initial{nullptr, 0, 0};
            if (withInitial && (initial.pSysMem = bytesForDevice()) == nullptr)
                return false;
            // The usage decides how the upload step can write later: dynamic buffers are mapped
            // and need CPU write access, default ones go through UpdateSubresource, and immutable
            // ones are finished here.
            const D3D11_BUFFER_DESC desc{kind.m_bytes,
                                         withInitial ? D3D11_USAGE_IMMUTABLE
                                         : dynamic   ? D3D11_USAGE_DYNAMIC
                                                     : D3D11_USAGE_DEFAULT,
                                         kind.m_bind,
                                         dynamic ? UINT(D3D11_CPU_ACCESS_WRITE) : 0u,
                                         0,
                                         0};
            ID3D11Buffer* buffer = list.getDevice() != nullptr
                                       ? list.getDevice()->createBuffer(&desc, withInitial ? &initial : nullptr)
                                       : nullptr;
            // Leaves before the create flag is cleared, so a later request tries again.
            if (buffer == nullptr)
            {
                PError::setLastError("%s \"%s\": the device refused its buffer of %u bytes", kind.m_kind,
                                     nameOf(&object), kind.m_bytes);
                return false;
            }
            setDX11DebugName(buffer, debugName);
            data.setBuffer(buffer);
            // The flag outlives this call unless the request also asks for the rebind step, which
            // clears it at the end.
            if (kind.m_rebindWhenCreatedDeferred && list.isDeferred())
                object.markDirty(Bound::c_dirtyRebind);
        }
        object.clearDirty(withInitial ? Bound::c_dirtyCreateAndUpload : Bound::c_dirtyCreate);
    }

    if (isDX11Requested(request, object, Bound::c_dirtyUpload))
    {
        // Still set when the request asked for the write but not for creation. The object then has
        // no buffer yet, or one of the wrong size, so nothing is written and the upload stays due.
        if ((object.getDirtyFlags() & Bound::c_dirtyCreate) != 0)
            return false;
        if (kind.m_data != nullptr && kind.m_bytes != 0)
        {
            // While this flag stays set the object counts as not up to date, and the command
            // list's cleanData answers null for it.
            if (list.isDeferred())
                object.markDirty(Bound::c_dirtyRebind);
            ID3D11Buffer* buffer = data.getBuffer();
            if (buffer == nullptr)
                return false;
            if (!dynamic)
            {
                const void* bytes = bytesForDevice();
                if (bytes == nullptr)
                    return false;
                // The null box means the whole buffer is written, so the bytes must cover its full
                // width. The width comparison at the start keeps this true by asking for a new
                // buffer when the sizes differ.
                list.getContext()->UpdateSubresource(buffer, 0, nullptr, bytes, 0, 0);
            }
            else
            {
                D3D11_MAPPED_SUBRESOURCE mapped{};
                // Discarding gives fresh memory without the old contents, so the complete data has
                // to be written each time, not just the changed part.
                if (FAILED(list.getContext()->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) ||
                    mapped.pData == nullptr)
                {
                    PError::setLastError("%s \"%s\": its buffer cannot be mapped for writing", kind.m_kind,
                                         nameOf(&object));
                    return false;
                }
                // Converted while copying: no scratch copy for dynamic data.
                if (!kind.m_converted)
                    std::memcpy(mapped.pData, kind.m_data, kind.m_bytes);
                else
                    kind.m_fill(object, mapped.pData, kind.m_bytes);
                list.getContext()->Unmap(buffer, 0);
            }
        }
        object.clearDirty(Bound::c_dirtyUpload);
    }

    // There is no device work behind this flag here; the request merely confirms it.
    if (isDX11Requested(request, object, Bound::c_dirtyRebind))
        object.clearDirty(Bound::c_dirtyRebind);
    return true;
}
} // namespace

bool PDX11CommandList::prepareDataBlock(PDataBlock* block, const PPlatformDataRequest& request)
{
    auto* data = getDX11PlatformData<PDX11DataBlockData>(block);
    if (data == nullptr)
        return false;
    PBufferKind kind{"Data block", D3D11_BIND_VERTEX_BUFFER, false, 0, block->getData(), false, &fillVertices};
    if (block->getData() != nullptr && block->getSize() != 0)
    {
        // Sized only when there are bytes. For an empty block m_bytes stays 0, and prepareBuffer
        // then succeeds without making a buffer.
        kind.m_bytes = getDX11VertexBufferSize(*block);
        if (kind.m_bytes == 0)
        {
            PError::setLastError("Data block \"%s\": a stream reaches past its %u bytes; no vertex buffer made",
                                 nameOf(block), block->getSize());
            return false;
        }
        kind.m_converted = needsDX11VertexExpansion(*block);
    }
    char name[c_debugNameBytes];
    formatDX11VertexBufferName(*block, name, sizeof(name));
    return prepareBuffer(*this, *block, *data, request, kind, name);
}

bool PDX11CommandList::prepareIndexSource(PRenderIndexSource* source, const PPlatformDataRequest& request)
{
    auto* data = getDX11PlatformData<PDX11IndexSourceData>(source);
    if (data == nullptr)
        return false;
    PBufferKind kind{"Index source", D3D11_BIND_INDEX_BUFFER, true, 0, source->getData(), false, &fillIndices};
    if (source->getData() != nullptr && source->getCount() != 0)
    {
        kind.m_bytes = getDX11IndexBufferSize(*source);
        if (kind.m_bytes == 0)
        {
            PError::setLastError("Index source \"%s\": %u indices of format \"%s\" make no index buffer",
                                 nameOf(source), source->getCount(),
                                 source->getFormat() != nullptr ? source->getFormat()->m_name : "none");
            return false;
        }
        // Must match the widening in fillDX11IndexBuffer: with one-byte indices the device buffer
        // is twice as long as the source data, which therefore cannot be uploaded directly.
        kind.m_converted = source->getFormat()->m_elementSize == 1;
    }
    char name[c_debugNameBytes];
    formatDX11IndexBufferName(*source, name, sizeof(name));
    return prepareBuffer(*this, *source, *data, request, kind, name);
}

bool PDX11CommandList::prepareShaderInstance(PShaderInstance* instance, const PPlatformDataRequest&)
{
    if (instance == nullptr || instance->getPlatformData() == nullptr)
        return false;
    // A shader instance has no buffer of its own to make here, so its preparation comes down to
    // clearing the create, upload and rebind flags, whatever the request asked for. Other flags
    // are kept.
    instance->setDirtyFlags(
        uint8_t(instance->getDirtyFlags() & ~(Bound::c_dirtyCreateAndUpload | Bound::c_dirtyRebind)));
    instance->advanceChangeCounter();
    instance->advanceChangeCounter();
    return true;
}

bool PDX11CommandList::prepareRenderInstance(PRenderInstance* instance, const PPlatformDataRequest& request)
{
    auto* data = getDX11PlatformData<PDX11RenderInstanceData>(instance);
    if (data == nullptr)
        return false;
    // The passes to build layouts for come from the shader's group, so an instance without a
    // shader or group cannot be prepared.
    PShaderInstance* shader = instance->getShader();
    PShaderGroup* group = shader != nullptr ? shader->getShaderGroup() : nullptr;
    if (group == nullptr)
        return false;
    if (isDX11Requested(request, *instance, Bound::c_dirtyCreate))
    {
        // Creation also makes the recorded stream information due, so that it is taken again for
        // the new layouts.
        instance->markDirty(Bound::c_dirtyUpload);
        data->resizeInputLayouts(group->getPassCount());
        // The stream tables come from the group's device data: it must be
        // made and current first.
        const auto* groupData = dynamic_cast<const PShaderGroupData*>(group->getPlatformData());
        // The create flag stays set on this way out, so the instance can be prepared once its
        // group is.
        if (groupData == nullptr || group->getDirtyFlags() != 0)
            return false;
        if (m_device == nullptr)
            return false;
        for (uint32_t p = 0; p < group->getPassCount(); ++p)
        {
            const PShaderGroupPass* pass = group->getPass(p);
            if (pass == nullptr)
                continue;
            // The old layout is dropped before the vertex program is looked up, so a pass that has
            // lost its program does not keep a stale one.
            data->setPassInputLayout(p, nullptr);
            const PShaderProgram* vertex = pass->getProgram(PShaderGroupPass::c_vertex);
            if (vertex == nullptr)
                continue;
            D3D11_INPUT_ELEMENT_DESC elements[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
            uint32_t count = 0;
            if (buildDX11InputElements(*instance, *pass, groupData->getPass(p), elements,
                                       D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT, &count) != PE_RESULT_NO_ERROR)
                return false;
            // The device checks the elements against the input signature in the vertex program's
            // code, which is why the code is passed along and why each pass needs its own layout.
            ID3D11InputLayout* layout =
                m_device->createInputLayout(elements, count, vertex->getCode(), vertex->getCodeSize());
            if (layout == nullptr)
            {
                PError::setLastError("Render instance \"%s\": the device refused the input layout of pass %u (\"%s\")",
                                     nameOf(instance), p, pass->m_name.c_str());
                return false;
            }
            data->setPassInputLayout(p, layout);
        }
        // Reached once all passes have succeeded. After a failure halfway the flag remains, and
        // the next request builds the layouts again from pass 0.
        instance->clearDirty(Bound::c_dirtyCreate);
    }

    if (isDX11Requested(request, *instance, Bound::c_dirtyUpload))
    {
        // Entries past the instance's streams are left empty.
        const uint32_t streams = instance->getStreamCount();
        const uint32_t recorded = data->getStreamInfoCount();
        // Runs to the larger of the two counts. With 3 streams now and 5 recorded before, entries
        // 0 to 2 are set and entries 3 and 4 get null, so no stream the instance has given up
        // stays recorded.
        for (uint32_t j = 0; j < streams || j < recorded; ++j)
            data->setStreamInfo(j, j < streams ? instance->getStream(j) : nullptr);
        instance->clearDirty(Bound::c_dirtyUpload);
    }

    // Cleared without looking at the request, unlike in prepareBuffer.
    instance->setDirtyFlags(uint8_t(instance->getDirtyFlags() & ~Bound::c_dirtyRebind));
    instance->advanceChangeCounter();
    return true;
}

} // namespace PSSG
