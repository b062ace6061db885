// PSSGDataBlock.h
// PDataBlock holds the per-element data of a mesh (positions, normals,
// texture coordinates, skinning weights ...) as one buffer and describes
// each stream inside it by render type, data type, stride and offset. Render
// streams name one stream of a block; the render back end builds a vertex
// buffer from the buffer and input-layout entries from the definitions.
// In memory the data is in the machine's byte order; in both file forms
// every 2- and 4-byte component is stored big-endian.
#pragma once

#include "common/commoncore/tvBufferedVector.h"
#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
// One stream of a block: element i starts at data + m_offset + i * m_stride
// and takes the element size of m_dataType.
struct PDataBlockStreamDefinition
{
    // Never null: the render type "NULL" until set.
    PRenderDataType* m_renderType = &PRenderDataType::s_null;
    // Never null: the "NULL" row (element size 0) until set.
    const PDataTypeInfo* m_dataType = &PDataTypeInfo::s_builtIn[PDATATYPE_NULL];
    uint32_t m_stride = 0;
    uint32_t m_offset = 0;
};

// One stream of initStreams: its meaning and its storage format.
struct PDataBlockStreamType
{
    PRenderDataType* m_renderType;
    const PDataTypeInfo* m_dataType;
};

// One stream of initStreamsByCode: a data-type code and a render type.
struct PDataBlockStreamCode
{
    uint32_t m_dataTypeCode;
    PRenderDataType* m_renderType;
};

class TV_EXPORT PDataBlock : public PRenderDeviceBound
{
public:
    // The buffer is aligned for the vector units and the device upload, and
    // holds this many bytes beyond its size so that a 16-byte read of the
    // last element never leaves the allocation.
    static constexpr size_t c_dataAlignment = 128;
    static constexpr size_t c_dataPadding = 16;

    PDataBlock(PDatabase* database, const char* name);
    // Releases the platform data, then frees an owned buffer.
    ~PDataBlock() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // ---- Layout -----------------------------------------------------------
    // Takes a new buffer of size bytes (contents undefined) when localData is
    // set, freeing an owned old one; without localData no buffer is touched.
    // Marks the block dirty with 2, plus 1 when the size changes, and stores
    // the size. 13 when no buffer can be had (nothing changes), else 0.
    PResult setSize(uint32_t size);
    // Resizes the definitions to count; new ones take the defaults, existing
    // ones are kept. Always 0.
    PResult setStreamCount(uint32_t count);
    // Lays count streams out interleaved for elementCount elements: offsets
    // are the running sum of the element sizes, every stride their total,
    // and the size elementCount times the stride. 1 for a null list with a
    // count; 5 for an entry with a null render or data type; 3 when the
    // stride or the size does not fit 32 bits (all refused before anything
    // changes); else the result of setSize. Both element counts are set on
    // success.
    PResult initStreams(uint32_t elementCount, uint32_t count, const PDataBlockStreamType* list);
    // As initStreams, with each data type given by code: 5 for a code that
    // names no data type or a null render type, before anything changes.
    PResult initStreamsByCode(uint32_t elementCount, uint32_t count, const PDataBlockStreamCode* list);
    // initStreams with one stream.
    PResult initSingleStream(uint32_t elementCount, const PDataTypeInfo* dataType, PRenderDataType* renderType);
    // Replaces the definition of stream index (types, stride and offset as
    // given; the layout is checked where it is used). 3 for an index out of
    // range, 1 for a null render or data type.
    PResult setStream(uint32_t index, const PDataBlockStreamDefinition& definition);
    // Sets both element counts.
    void setElementCount(uint32_t count) { m_elementCount = m_layoutElementCount = count; }

    // 0 when every stream's elements lie inside the size (computed in 64
    // bits); 5 for the first stream that reaches past it.
    PResult checkLayout() const;

    // Reverses the bytes of every 2- and 4-byte component of every stream in
    // buffer (size bytes laid out as this block), converting between file
    // and memory order; streams of 1-byte components are left alone. Each
    // byte is swapped at most once, so streams that share bytes (two views
    // of the same data) come out right, and applying it twice restores the
    // buffer. 1 for a null buffer; 5 when a stream reaches past the size
    // (nothing touched).
    PResult swapByteOrder(void* buffer) const;

    // ---- State ------------------------------------------------------------
    uint32_t getStreamCount() const { return m_streams.size(); }
    // Null for an index out of range.
    const PDataBlockStreamDefinition* getStream(uint32_t index) const
    {
        return index < m_streams.size() ? &m_streams[index] : nullptr;
    }
    uint32_t getSize() const { return m_size; }
    // The buffer: null when there is no local data.
    void* getData() const { return m_data; }
    uint32_t getElementCount() const { return m_elementCount; }
    uint32_t getLayoutElementCount() const { return m_layoutElementCount; }
    bool ownsData() const { return m_ownsData; }
    const char* getTag() const { return m_tag; }

    // ---- Device-bound operations -------------------------------------------
    // A new buffer of the current size (setSize) when the size is not 0.
    PResult allocateData() override;
    // Frees an owned buffer and clears the data pointer.
    void freeData() override;
    // The size when a buffer is held, else 0.
    uint32_t getDataSize() const override;
    // The tag is a literal that outlives the block.
    void setDataTag(const char* tag) override { m_tag = tag != nullptr ? tag : "PDataBlock"; }

    // ---- Files and copies --------------------------------------------------
    // Reads the element the parser stands on: the counts and size, the bind
    // flags and the object base, each stream's definition, then the data
    // (big-endian in the file) when localData is set. 6 for a missing or
    // unknown attribute, a data type that names nothing, a stream count or
    // size the rest of the file cannot hold, a stream outside the size, or
    // missing data; 13 without memory. The block keeps what was set before a
    // failure.
    PResult load(PParser& parser);
    // Writes the counts, the bind flags and object base, one empty
    // "DATABLOCKSTREAM" per stream and the data big-endian. 21 for a stream
    // whose data type has no name; 5 when a stream reaches past the size;
    // else the first failing write.
    PResult save(PParser& parser);
    // The device-bound copy, the definitions, the element count and size,
    // and the data when both have a buffer.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Creates a "DATABLOCK" named name in database and adds it. Null with
    // *result (may be null) set on failure: the object is destroyed then.
    static PDataBlock* create(PDatabase* database, const char* name, PResult* result);

    // Hands load and save to the database reader and writer. False when the
    // table is full.
    static bool registerSerialization();

    // Most streams a loaded block may declare; real meshes have a handful,
    // and a corrupt count must not size the definitions.
    static constexpr uint32_t c_maxStreamCount = 1u << 16;

    // Objects per growth of a database's pool: a mesh database holds one
    // block per mesh part, so they come in dozens.
    static constexpr int32_t c_poolGrowth = 32;

    // "DATABLOCK": streamCount, size, elementCount.
    static PElement s_element;
    // "DATABLOCKSTREAM" (no class): dataType, renderType, stride, offset.
    static PElement s_streamElement;
    // "DATABLOCKDATA" (no class): carries the buffer.
    static PElement s_dataElement;
    static int32_t s_streamCountIndex;
    static int32_t s_sizeIndex;
    static int32_t s_elementCountIndex;
    static int32_t s_dataTypeIndex;
    static int32_t s_renderTypeIndex;
    static int32_t s_strideIndex;
    static int32_t s_offsetIndex;

private:
    // The stream count, size and element count of the element being read,
    // checked against what the file can hold.
    PResult loadCounts(PParser& parser, uint32_t& streamCount, uint32_t& size, uint32_t& elementCount);
    PResult loadStream(PParser& parser, PDataBlockStreamDefinition& definition);
    PResult loadData(PParser& parser);
    PResult saveData(PParser& parser);
    // The clone's part beyond the device-bound copy.
    PResult copyLayoutTo(PDataBlock& copy) const;
    // Lays count streams out interleaved, typeOf(i) giving stream i's
    // PDataBlockStreamType; see initStreams.
    template <typename TypeOf>
    PResult layOut(uint32_t elementCount, uint32_t count, TypeOf typeOf);

    CommonCore::tvBufferedVector<PDataBlockStreamDefinition, 1> m_streams;
    uint32_t m_size;
    void* m_data; // engine heap, c_dataAlignment, size + c_dataPadding bytes
    uint32_t m_elementCount;
    uint32_t m_layoutElementCount;
    bool m_ownsData;
    const char* m_tag;
};

} // namespace PSSG
