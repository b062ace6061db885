// PSSGRenderIndexSource.h
// PRenderIndexSource holds the index list of a mesh (or of one part of it)
// with its primitive type and index range; the render back end builds index
// buffers from it. The indices are either kept by the object (localData)
// or supplied from outside (setExternalData), in which case the object only
// points at them. PDynamicIndexSource never keeps indices of its own: the
// caller hands them in each time.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PDataTypeInfo;

// Primitive types; files store the names ("points", "triangles" ...).
enum PPrimitiveType : uint8_t
{
    PE_PRIMITIVE_POINTS = 0,
    PE_PRIMITIVE_LINES = 1,
    PE_PRIMITIVE_LINELOOP = 2,
    PE_PRIMITIVE_LINESTRIP = 3,
    PE_PRIMITIVE_TRIANGLES = 4,
    PE_PRIMITIVE_TRIANGLESTRIP = 5,
    PE_PRIMITIVE_TRIANGLEFAN = 6,
    PE_PRIMITIVE_QUADS = 7,
    PE_PRIMITIVE_QUADSTRIP = 8,
    PE_PRIMITIVE_POINTSPRITE = 9,
    PE_PRIMITIVE_PATCH1CTRLPOINT = 10,
    PE_PRIMITIVE_PATCH2CTRLPOINT = 11,
    PE_PRIMITIVE_PATCH3CTRLPOINT = 12,
    PE_PRIMITIVE_PATCH4CTRLPOINT = 13,
    PE_PRIMITIVE_PATCH5CTRLPOINT = 14,
    PE_PRIMITIVE_NONE = 15,
};

// The name of a primitive code; "UNKNOWN" for 15 and any code without one.
TV_EXPORT const char* getPrimitiveName(uint32_t primitive);
// The code of a name (exact comparison); PE_PRIMITIVE_NONE when none matches.
TV_EXPORT uint8_t getPrimitiveCode(const char* name);

class TV_EXPORT PRenderIndexSource : public PRenderDeviceBound
{
public:
    PRenderIndexSource(PDatabase* database, const char* name);
    // Frees an owned buffer, then the device-bound base releases the
    // platform data.
    ~PRenderIndexSource() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Bind flag of indices supplied together with an external handle.
    static constexpr uint8_t c_bindExternalHandle = 0x20;
    // The index buffer is aligned and padded like a data block's.
    static constexpr size_t c_dataAlignment = 128;
    static constexpr size_t c_dataPadding = 16;

    // ---- Virtual operations of the index sources ---------------------------
    // Sets format, count and primitive: with localData a buffer for count
    // indices is taken (allocate), else the data becomes external and null.
    // The range is reset to 0. 5 unless format is "uint", "ushort" or
    // "uchar"; the result of allocate otherwise.
    virtual PResult setFormat(const PDataTypeInfo* format, uint32_t count, uint8_t primitive);
    // Points the object at count indices of format at data (not owned; may
    // be null), freeing an owned buffer and clearing the external handle.
    // Answers the bind flags as they were before, shifted right by five
    // (1 when the old data came with an external handle).
    virtual uint32_t setExternalData(uint32_t count, const PDataTypeInfo* format, void* data);
    // The same, then stores handle and value for the back end and sets
    // c_bindExternalHandle.
    virtual uint32_t setExternalData(uint32_t count, const PDataTypeInfo* format, void* data, void* handle,
                                     uint32_t value);
    // Drops the data and the format: range, counts 0, format null.
    virtual void clear();

    // With localData, a buffer for count indices of format (count times the
    // element size, plus c_dataPadding, computed in 64 bits) replaces an
    // owned old one; in every case format and count are recorded and the
    // object marked dirty (2 when both are unchanged, else 1). 1 for a null
    // format; 3 when the indices would take 4 GiB or more; 13 without
    // memory (nothing changes on a failure).
    PResult allocate(const PDataTypeInfo* format, uint32_t count);

    // Sets the range to the smallest and largest index, leaving out restart
    // indices when primitive restart is on. 7 without data; 5 for a format
    // other than the three index formats or when every index is a restart
    // index (the range is then left as it was).
    PResult computeIndexRange();
    // True when every index (restart indices left out) lies in the range and
    // the range lies in [low, high]; false otherwise, without data, and for
    // other formats.
    bool checkIndexRange(uint32_t low, uint32_t high) const;

    // ---- State ------------------------------------------------------------
    // Null after clear; the "NULL" row until a format is set.
    const PDataTypeInfo* getFormat() const { return m_format; }
    void* getData() const { return m_data; }
    uint32_t getCount() const { return m_count; }
    uint32_t getAllocatedCount() const { return m_allocatedCount; }
    bool ownsData() const { return m_ownsData; }
    void* getExternalHandle() const { return m_externalHandle; }
    uint32_t getExternalValue() const { return m_externalValue; }
    uint32_t getMinimumIndex() const { return m_minimumIndex; }
    uint32_t getMaximumIndex() const { return m_maximumIndex; }
    void setIndexRange(uint32_t minimum, uint32_t maximum)
    {
        m_minimumIndex = minimum;
        m_maximumIndex = maximum;
    }
    uint8_t getPrimitive() const { return m_primitive; }
    void setPrimitive(uint8_t primitive) { m_primitive = primitive; }
    bool isPrimitiveRestart() const { return m_primitiveRestart; }
    uint32_t getRestartIndex() const { return m_restartIndex; }
    void setPrimitiveRestart(bool restart, uint32_t restartIndex)
    {
        m_primitiveRestart = restart;
        m_restartIndex = restartIndex;
    }

    // ---- Device-bound operations -------------------------------------------
    // setFormat again with the current format, count and primitive.
    PResult allocateData() override;
    // Frees an owned buffer.
    void freeData() override;
    // Bytes of the indices held; 0 without data.
    uint32_t getDataSize() const override;

    // ---- Files and copies --------------------------------------------------
    // Reads the element the parser stands on. 6 for an unknown primitive, a
    // missing count or format, a format that names no data type, a count the
    // rest of the file cannot hold, or missing index data; 3 or 13 from
    // allocate. When the file gives no range (or an empty one) it is
    // computed from the indices.
    PResult load(PParser& parser);
    // 21 for a format without a name; else the first failing write.
    PResult save(PParser& parser);
    // The device-bound copy, primitive, restart and range, and the indices
    // (into a buffer of the copy's own, or as null external data when this
    // one has none); the copy is then marked dirty with 3.
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // Hands load and save to the database reader and writer (for the
    // dynamic kind too). False when the table is full.
    static bool registerSerialization();

    // True for "uint", "ushort" and "uchar".
    static bool isIndexFormat(const PDataTypeInfo* format);

    // ---- Conversions (PSSGIndexConversion.cpp) -----------------------------
    // Rewrites the indices as primitive in targetFormat (null: the current
    // format). Strips, fans, quads and quad strips become triangle lists,
    // every line or surface kind a line list, quad strips quad lists; a
    // triangle list asked for as a strip becomes one stitched strip; "points"
    // in the current format only removes restart markers. 0 (also when
    // nothing changes, and for an empty source, which only takes the
    // primitive); 5 for a pair of kinds that does not convert, a target that
    // is not an index format, an index that does not fit it, or marker
    // removal on a format that is not an index format; 24 when a strip would
    // need indices above 0xFFFF; 9 when the stripifier answers nothing; 13
    // out of memory; the result of computeIndexRange or setFormat when they
    // fail. The source is unchanged on every failure before its data is
    // replaced.
    PResult convertPrimitive(uint8_t primitive, const PDataTypeInfo* targetFormat);
    // Reorders the primitives for a vertex cache of 32 entries (strips and
    // fans, line loops and strips, quad strips are made lists first). 0 for
    // an empty source; 24 for points and kinds above quad strips; 5 for a
    // format that is not an index format (nothing changes); a failing
    // conversion's or the optimiser's result.
    PResult optimiseVertexCache();
    // Copies the indices into destination (count entries): "uint" keeps the
    // low 16 bits, "ushort" is copied, "uchar" widened. 7 for any other
    // format or without data; 1 for a null destination.
    PResult copyIndicesTo16Bit(uint16_t* destination) const;
    // The same into 32-bit entries: every format keeps its full value (the
    // copy for meshes that may hold more than 65536 vertices).
    PResult copyIndicesTo32Bit(uint32_t* destination) const;
    // Index position of the data, of the current format; 0 for any other
    // format.
    uint32_t readIndex(uint32_t position) const;

    // Objects per growth of a database's pool: one per mesh part.
    static constexpr int32_t c_poolGrowth = 32;

    // "RENDERINDEXSOURCE": primitive, minimumIndex, maximumIndex,
    // primitiveRestart, format, count.
    static PElement s_element;
    // "INDEXSOURCEDATA" (no class): carries the indices.
    static PElement s_dataElement;
    static int32_t s_primitiveIndex;
    static int32_t s_minimumIndexIndex;
    static int32_t s_maximumIndexIndex;
    static int32_t s_primitiveRestartIndex;
    static int32_t s_formatIndex;
    static int32_t s_countIndex;

protected:
    // False for kinds that never keep indices of their own: allocate then
    // only records format and count.
    virtual bool keepsOwnData() const { return true; }

    // Frees an owned buffer; the pointer is cleared.
    void releaseOwnedData();

    const PDataTypeInfo* m_format;
    void* m_data;
    void* m_externalHandle;
    uint32_t m_externalValue;
    uint32_t m_count;
    uint32_t m_allocatedCount;
    bool m_ownsData;
    uint32_t m_minimumIndex;
    uint32_t m_maximumIndex;
    uint8_t m_primitive;
    uint32_t m_restartIndex;
    bool m_primitiveRestart;

private:
    PResult loadAttributes(PParser& parser);
    PResult loadIndices(PParser& parser);
    // The clone's part beyond the device-bound copy.
    PResult copyIndicesTo(PRenderIndexSource& copy) const;
};

// An index source whose indices come only through setExternalData: it holds
// no buffer, even with localData set.
class TV_EXPORT PDynamicIndexSource : public PRenderIndexSource
{
public:
    PDynamicIndexSource(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Records format, count and primitive and marks the object dirty as
    // allocate does; 5 for a format other than the three index formats.
    PResult setFormat(const PDataTypeInfo* format, uint32_t count, uint8_t primitive) override;
    // Nothing to make or free.
    PResult allocateData() override { return PE_RESULT_NO_ERROR; }
    void freeData() override {}

    // "DYNAMICINDEXSOURCE": no attributes of its own.
    static PElement s_element;

protected:
    bool keepsOwnData() const override { return false; }
};

} // namespace PSSG
