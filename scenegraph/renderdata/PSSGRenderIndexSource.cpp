// PSSGRenderIndexSource.cpp
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"

#include "common/commoncore/tvEnumDesc.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include <cstring>

namespace PSSG
{
// Manages an index list that either lives in a buffer owned by the object or is only pointed at,
// and moves it between memory, files and clones. Sizing goes through allocate and outside data
// through setExternalData; both mark the object dirty for the render back end. Loading reads the
// attributes first, checks the count against the bytes left in the file, then fills the buffer
// from the child data element and computes the range if it is empty. The localData bind flag and
// keepsOwnData together decide whether allocate takes a buffer, and m_ownsData records whether
// there is one to free.
int32_t PRenderIndexSource::s_primitiveIndex = 0;
int32_t PRenderIndexSource::s_minimumIndexIndex = 0;
int32_t PRenderIndexSource::s_maximumIndexIndex = 0;
int32_t PRenderIndexSource::s_primitiveRestartIndex = 0;
int32_t PRenderIndexSource::s_formatIndex = 0;
int32_t PRenderIndexSource::s_countIndex = 0;

namespace
{
// In code order; the end entry gives "none" for a name that matches nothing.
const CommonCore::tvEnumDesc<int32_t> c_primitiveNames[] = {
    {"points", PE_PRIMITIVE_POINTS},
    {"lines", PE_PRIMITIVE_LINES},
    {"lineloop", PE_PRIMITIVE_LINELOOP},
    {"linestrip", PE_PRIMITIVE_LINESTRIP},
    {"triangles", PE_PRIMITIVE_TRIANGLES},
    {"trianglestrip", PE_PRIMITIVE_TRIANGLESTRIP},
    {"trianglefan", PE_PRIMITIVE_TRIANGLEFAN},
    {"quads", PE_PRIMITIVE_QUADS},
    {"quadstrip", PE_PRIMITIVE_QUADSTRIP},
    {"pointsprite", PE_PRIMITIVE_POINTSPRITE},
    {"patch1ctrlpoint", PE_PRIMITIVE_PATCH1CTRLPOINT},
    {"patch2ctrlpoint", PE_PRIMITIVE_PATCH2CTRLPOINT},
    {"patch3ctrlpoint", PE_PRIMITIVE_PATCH3CTRLPOINT},
    {"patch4ctrlpoint", PE_PRIMITIVE_PATCH4CTRLPOINT},
    {"patch5ctrlpoint", PE_PRIMITIVE_PATCH5CTRLPOINT},
    {nullptr, PE_PRIMITIVE_NONE},
};

// Ties each attribute name in the file to the static index that load and save pass to the parser.
// Primitive and format are stored as text, so files do not depend on the numeric codes.
PAttributeDefinition s_attributes[] = {
    {"primitive", &PRenderIndexSource::s_primitiveIndex, PE_ATTRIBUTE_KIND_STRING},
    {"minimumIndex", &PRenderIndexSource::s_minimumIndexIndex, PE_ATTRIBUTE_KIND_INT},
    {"maximumIndex", &PRenderIndexSource::s_maximumIndexIndex, PE_ATTRIBUTE_KIND_INT},
    {"primitiveRestart", &PRenderIndexSource::s_primitiveRestartIndex, PE_ATTRIBUTE_KIND_INT},
    {"format", &PRenderIndexSource::s_formatIndex, PE_ATTRIBUTE_KIND_STRING},
    {"count", &PRenderIndexSource::s_countIndex, PE_ATTRIBUTE_KIND_INT},
};

// The cast holds because registerSerialization hands this function only to the two index source
// elements. The dynamic kind derives from PRenderIndexSource, and load adapts to it through the
// virtual keepsOwnData.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PRenderIndexSource&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PRenderIndexSource&>(object).save(parser); }

// Gives the error messages a string to print for an unnamed object, since a null pointer must not
// reach "%s".
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

// Maps a null format to PDATATYPE_NONE, so the format tests below need no null check of their own.
uint32_t codeOf(const PDataTypeInfo* format)
{
    return format != nullptr ? uint32_t(format->m_code) : uint32_t(PDATATYPE_NONE);
}

// Smallest and largest of count indices of type T, restart values left out
// when restart is set. False when every index was left out.
template <typename T>
bool findRange(const void* data, uint32_t count, bool restart, uint32_t restartIndex, uint32_t& low, uint32_t& high)
{
    const T* indices = static_cast<const T*>(data);
    // The restart index is compared at the width of the format.
    const T skipped = T(restartIndex);
    // While found is false, low and high hold nothing usable: the first index kept overwrites
    // both. With restart on, the 16-bit indices 5, 0xFFFF, 2 and restart index 0xFFFFFFFF narrow
    // the marker to 0xFFFF, skip the second entry and end with low 2 and high 5.
    bool found = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (restart && indices[i] == skipped)
            continue;
        const uint32_t value = indices[i];
        low = found && low < value ? low : value;
        high = found && high > value ? high : value;
        found = true;
    }
    return found;
}

// Picks the element width to read the raw data with. Everything that is not "uint" or "ushort" is
// read as bytes, so callers must first have checked the format with isIndexFormat.
bool findRangeOf(const PDataTypeInfo* format, const void* data, uint32_t count, bool restart, uint32_t restartIndex,
                 uint32_t& low, uint32_t& high)
{
    switch (codeOf(format))
    {
    case PDATATYPE_UINT:
        return findRange<uint32_t>(data, count, restart, restartIndex, low, high);
    case PDATATYPE_USHORT:
        return findRange<uint16_t>(data, count, restart, restartIndex, low, high);
    default:
        return findRange<uint8_t>(data, count, restart, restartIndex, low, high);
    }
}
} // namespace

const char* getPrimitiveName(uint32_t primitive)
{
    // Code 15 and above never reach the table, so the "none" of its end entry is answered as
    // "UNKNOWN" here.
    return primitive < PE_PRIMITIVE_NONE ? getEnumName(c_primitiveNames, int32_t(primitive)) : "UNKNOWN";
}

// A name without a match gets the value of the end entry, 15, which loadAttributes treats as
// corrupt data.
uint8_t getPrimitiveCode(const char* name) { return uint8_t(getEnumValue(c_primitiveNames, name)); }

PElement PRenderIndexSource::s_element("RENDERINDEXSOURCE", &PObject::s_create<PRenderIndexSource>,
                                       &PRenderDeviceBound::s_element, s_attributes,
                                       int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);
PElement PRenderIndexSource::s_dataElement("INDEXSOURCEDATA", nullptr, nullptr, nullptr, 0, 0);

// The format starts at the "NULL" row, which isIndexFormat refuses, so allocateData fails with 5
// until a real format is set. The restart index has all bits set and therefore still means the
// largest index after narrowing to 16 or 8 bits.
PRenderIndexSource::PRenderIndexSource(PDatabase* database, const char* name)
    : PRenderDeviceBound(database, name), m_format(&PDataTypeInfo::s_builtIn[PDATATYPE_NULL]), m_data(nullptr),
      m_externalHandle(nullptr), m_externalValue(0), m_count(0), m_allocatedCount(0), m_ownsData(false),
      m_minimumIndex(0), m_maximumIndex(0), m_primitive(PE_PRIMITIVE_NONE), m_restartIndex(UINT32_MAX),
      m_primitiveRestart(false)
{
}

PRenderIndexSource::~PRenderIndexSource()
{
    // The render data source that owns it must not keep a dangling pointer.
    PRenderDataSource::releaseFromOwner(this);
    releaseOwnedData();
}

const PElement* PRenderIndexSource::getElement() const { return &s_element; }

bool PRenderIndexSource::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

bool PRenderIndexSource::isIndexFormat(const PDataTypeInfo* format)
{
    const uint32_t code = codeOf(format);
    return code == PDATATYPE_UINT || code == PDATATYPE_USHORT || code == PDATATYPE_UCHAR;
}

// Only an owned buffer is freed and its pointer cleared; a pointer to outside data stays as it is.
// A second call does nothing, because m_ownsData is false by then.
void PRenderIndexSource::releaseOwnedData()
{
    if (m_ownsData)
    {
        PFree(m_data);
        m_data = nullptr;
    }
    m_ownsData = false;
}

PResult PRenderIndexSource::setFormat(const PDataTypeInfo* format, uint32_t count, uint8_t primitive)
{
    // Refused before anything is written, so a wrong format leaves the object as it was.
    if (!isIndexFormat(format))
        return PE_RESULT_INVALID_ARGUMENT;
    m_primitive = primitive;
    m_minimumIndex = 0;
    m_maximumIndex = 0;
    if (hasLocalData())
        return allocate(format, count);
    // Without localData the old pointer is dropped as well: the source has a format and count but
    // null data until the caller supplies indices.
    setExternalData(count, format, nullptr);
    return PE_RESULT_NO_ERROR;
}

PResult PRenderIndexSource::allocate(const PDataTypeInfo* format, uint32_t count)
{
    if (format == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (hasLocalData() && keepsOwnData())
    {
        // In 64 bits: count times the element size can pass 4 GiB, and a
        // wrapped size would give a buffer the indices then overrun.
        const uint64_t bytes = uint64_t(count) * format->m_elementSize;
        // With 4-byte elements, 0x40000000 indices need 0x100000000 bytes, which would wrap to 0
        // in 32 bits; here it is refused.
        if (bytes > UINT32_MAX)
            return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
        // The new buffer is taken before the old one is released, so running out of memory leaves
        // the old indices usable. Because of the padding, even a count of 0 asks for 16 bytes.
        void* data = PMalloc(size_t(bytes) + c_dataPadding, c_dataAlignment);
        if (data == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // Only the padding is zeroed. The indices themselves are uninitialised until the caller,
        // loadIndices or copyIndicesTo fills them.
        std::memset(static_cast<unsigned char*>(data) + bytes, 0, c_dataPadding);
        releaseOwnedData();
        m_data = data;
        m_ownsData = true;
        m_allocatedCount = count;
    }
    // Must come before the two assignments below, since it compares with the old format and count.
    // Going from 6 to 6 indices of the same format asks only for an upload; going from 6 to 9 asks
    // for a new device object.
    markDirty(format == m_format && count == m_count ? c_dirtyUpload : c_dirtyCreate);
    m_format = format;
    m_count = count;
    return PE_RESULT_NO_ERROR;
}

uint32_t PRenderIndexSource::setExternalData(uint32_t count, const PDataTypeInfo* format, void* data)
{
    // Kept from before the external handle bit is cleared, because the answer describes the data
    // being replaced: flags 0x23 give 1, flags 0x03 give 0.
    const uint8_t before = getBindFlags();
    m_minimumIndex = 0;
    m_maximumIndex = 0;
    releaseOwnedData();
    // Compares with the count recorded by the last buffer or external data, so it has to run
    // before m_allocatedCount is overwritten. Replacing 300 indices with another 300 asks only for
    // an upload.
    markDirty(count != m_allocatedCount ? c_dirtyCreateAndUpload : c_dirtyUpload);
    m_data = data;
    m_count = count;
    m_allocatedCount = count;
    m_format = format;
    m_externalHandle = nullptr;
    m_externalValue = 0;
    setBindFlags(uint8_t(before & ~c_bindExternalHandle));
    return uint32_t(before) >> 5;
}

uint32_t PRenderIndexSource::setExternalData(uint32_t count, const PDataTypeInfo* format, void* data, void* handle,
                                             uint32_t value)
{
    // Has to come first: the shorter form clears the handle, the value and their bind flag, which
    // are then set again for the new data.
    const uint32_t before = setExternalData(count, format, data);
    m_externalHandle = handle;
    m_externalValue = value;
    setBindFlags(uint8_t(getBindFlags() | c_bindExternalHandle));
    return before;
}

void PRenderIndexSource::clear()
{
    m_minimumIndex = 0;
    m_maximumIndex = 0;
    // For the dynamic kind this does nothing, which is enough because it never owns a buffer; the
    // fields are reset below in either case.
    freeData();
    // External data is not freed, but the object no longer points at it.
    m_data = nullptr;
    m_format = nullptr;
    m_count = 0;
    m_allocatedCount = 0;
    m_ownsData = false;
}

PResult PRenderIndexSource::computeIndexRange()
{
    if (m_data == nullptr)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    if (!isIndexFormat(m_format))
        return PE_RESULT_INVALID_ARGUMENT;
    // Collected in locals, so the stored range stays untouched when there are no indices or all of
    // them are restart markers.
    uint32_t low = 0;
    uint32_t high = 0;
    if (!findRangeOf(m_format, m_data, m_count, m_primitiveRestart, m_restartIndex, low, high))
        return PE_RESULT_INVALID_ARGUMENT;
    m_minimumIndex = low;
    m_maximumIndex = high;
    return PE_RESULT_NO_ERROR;
}

bool PRenderIndexSource::checkIndexRange(uint32_t low, uint32_t high) const
{
    // First the stored range is tested against the limits, which is cheap; only then are the
    // indices scanned to see that they keep to the stored range. Both must hold: stored range 0 to
    // 9 with limits 0 to 20 still fails if an index is 12.
    if (m_data == nullptr || !isIndexFormat(m_format) || m_minimumIndex < low || m_maximumIndex > high)
        return false;
    uint32_t smallest = 0;
    uint32_t largest = 0;
    // No index at all lies trivially inside.
    if (!findRangeOf(m_format, m_data, m_count, m_primitiveRestart, m_restartIndex, smallest, largest))
        return true;
    return smallest >= m_minimumIndex && largest <= m_maximumIndex;
}

// Goes through setFormat, so it also resets the index range to 0; the range has to be computed or
// set again once the indices are filled in.
PResult PRenderIndexSource::allocateData() { return setFormat(m_format, m_count, m_primitive); }

// Format and count are kept, so allocateData can later take a buffer of the same shape.
void PRenderIndexSource::freeData() { releaseOwnedData(); }

uint32_t PRenderIndexSource::getDataSize() const
{
    if (m_data == nullptr || m_format == nullptr)
        return 0;
    // External data is not bounded by allocate: saturate rather than wrap.
    const uint64_t bytes = uint64_t(m_count) * m_format->m_elementSize;
    return bytes < UINT32_MAX ? uint32_t(bytes) : UINT32_MAX;
}

// ---- Files ------------------------------------------------------------------------

PResult PRenderIndexSource::loadAttributes(PParser& parser)
{
    const char* primitive = nullptr;
    parser.exchangeString(s_primitiveIndex, primitive);
    if (primitive != nullptr)
    {
        // A file without the attribute skips this block and leaves the primitive as it was; only a
        // name that is present but unknown is an error.
        m_primitive = getPrimitiveCode(primitive);
        if (m_primitive == PE_PRIMITIVE_NONE)
        {
            PError::setLastError("Index source %s: unknown primitive \"%s\"", nameOf(*this), primitive);
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
    }
    int32_t minimum = 0;
    int32_t maximum = 0;
    parser.getAttribute(s_minimumIndexIndex, &minimum);
    parser.getAttribute(s_maximumIndexIndex, &maximum);
    m_minimumIndex = uint32_t(minimum);
    m_maximumIndex = uint32_t(maximum);
    // An inverted range, such as 10 to 3, becomes 0 to 0. load takes equal ends as a sign that the
    // range must be computed from the indices.
    if (m_maximumIndex < m_minimumIndex)
        m_minimumIndex = m_maximumIndex = 0;
    int32_t restartIndex = 0;
    // The presence of the attribute switches restart on, and its value is the restart index. A
    // stored -1 comes back as 0xFFFFFFFF.
    if (parser.getAttribute(s_primitiveRestartIndex, &restartIndex))
        setPrimitiveRestart(true, uint32_t(restartIndex));
    int32_t count = 0;
    const char* format = nullptr;
    parser.exchangeString(s_formatIndex, format);
    const PDataTypeInfo* type =
        format != nullptr ? PDataTypeInfo::findByCode(PDataTypeInfo::findCodeByName(format)) : nullptr;
    // Count and format are both required: load multiplies the count by the element size and relies
    // on the format not being null after success.
    if (!parser.getAttribute(s_countIndex, &count) || type == nullptr)
    {
        PError::setLastError("Index source %s: count or a known format (\"%s\") is missing", nameOf(*this),
                             format != nullptr ? format : "");
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // A negative count turns into a very large one, -1 into 4294967295, which the size check in
    // load then measures against the rest of the file when a buffer is to be kept.
    m_count = uint32_t(count);
    m_format = type;
    return PE_RESULT_NO_ERROR;
}

PResult PRenderIndexSource::load(PParser& parser)
{
    PResult result = loadAttributes(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = loadDeviceBoundAttributes(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The indices are in the file: a count it cannot hold is corrupt and
    // must not size the buffer.
    const uint64_t bytes = uint64_t(m_count) * m_format->m_elementSize;
    // Applies only when a buffer will be taken; the dynamic kind and sources without localData do
    // not size memory from the count.
    if (hasLocalData() && keepsOwnData() && bytes > remainingBytes(parser))
    {
        PError::setLastError("Index source %s: %u indices do not fit the rest of the file", nameOf(*this), m_count);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    result = PObjectSerialization::loadBase(*this, parser);
    if (result == PE_RESULT_NO_ERROR && hasLocalData() && m_count != 0)
        result = loadIndices(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The result is ignored on purpose, since a source without data is still valid. A genuine
    // one-value range, such as 7 to 7, is simply computed again.
    if (m_minimumIndex == m_maximumIndex)
        computeIndexRange(); // a source without indices keeps its empty range
    return skipRestOfElement(parser);
}

PResult PRenderIndexSource::loadIndices(PParser& parser)
{
    const PElement* current = parser.getCurrentElement();
    if (current == nullptr || current->getName() == nullptr ||
        std::strcmp(current->getName(), s_dataElement.getName()) != 0)
    {
        PError::setLastError("Index source %s: its indices are missing", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    const uint32_t count = m_count;
    // Calls allocate rather than setFormat, because setFormat would reset the range just read from
    // the file.
    PResult result = allocate(m_format, count);
    // A kind without a buffer of its own leaves the indices in the file;
    // the element is passed over with the rest.
    if (result != PE_RESULT_NO_ERROR || !m_ownsData)
        return result;
    result = parser.readData(m_format, m_data, count);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // From the data onto the element's end tag, then past it.
    return skipElement(parser) && parser.nextElement(true) ? PE_RESULT_NO_ERROR : readFailure(parser);
}

PResult PRenderIndexSource::save(PParser& parser)
{
    // The format is stored by name, so one without a name could not be found again by load; this
    // is refused before anything is written.
    if (m_format != nullptr && m_format->m_name == nullptr)
        return PE_RESULT_UNINITIALIZED_DATA;
    // The parser takes signed integers. The casts keep the bits, so values above 0x7FFFFFFF are
    // written as negative numbers and regain their value when load casts them back.
    const int32_t minimum = int32_t(m_minimumIndex);
    const int32_t maximum = int32_t(m_maximumIndex);
    const int32_t restartIndex = int32_t(m_restartIndex);
    const int32_t count = int32_t(m_count);
    PResult result = PE_RESULT_NO_ERROR;
    // Values equal to what load assumes for a missing attribute are left out: no primitive, a
    // range end of 0 and restart off. Each step runs only if the previous ones succeeded, so the
    // first failure is the one answered.
    if (m_primitive != PE_PRIMITIVE_NONE)
        result = parser.writeAttribute(s_primitiveIndex, PE_ATTRIBUTE_KIND_STRING, getPrimitiveName(m_primitive));
    if (result == PE_RESULT_NO_ERROR && minimum != 0)
        result = parser.writeAttribute(s_minimumIndexIndex, PE_ATTRIBUTE_KIND_INT, &minimum);
    if (result == PE_RESULT_NO_ERROR && maximum != 0)
        result = parser.writeAttribute(s_maximumIndexIndex, PE_ATTRIBUTE_KIND_INT, &maximum);
    if (result == PE_RESULT_NO_ERROR && m_primitiveRestart)
        result = parser.writeAttribute(s_primitiveRestartIndex, PE_ATTRIBUTE_KIND_INT, &restartIndex);
    if (result == PE_RESULT_NO_ERROR && m_format != nullptr)
        result = parser.writeAttribute(s_formatIndex, PE_ATTRIBUTE_KIND_STRING, m_format->m_name);
    // Written even when it is 0, because load treats a missing count as corrupt.
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_countIndex, PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = saveDeviceBoundAttributes(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR || !hasLocalData() || m_format == nullptr || m_data == nullptr || m_count == 0)
        return result;
    // The indices follow the attributes and the base part as a child element, in the order in
    // which load expects them.
    result = parser.beginElement(&s_dataElement);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeData(m_format, m_data, m_count);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_dataElement);
    return result;
}

PResult PRenderIndexSource::cloneData(PObject* clone, PLinkHandler* handler)
{
    // The base copy runs first: it refuses a null clone before the cast below, and it copies the
    // bind flags, from which allocate decides whether the copy gets a buffer. The clone must
    // itself be an index source.
    const PResult result = PRenderDeviceBound::cloneData(clone, handler);
    return result == PE_RESULT_NO_ERROR ? copyIndicesTo(*static_cast<PRenderIndexSource*>(clone)) : result;
}

PResult PRenderIndexSource::copyIndicesTo(PRenderIndexSource& copy) const
{
    PResult result = PE_RESULT_NO_ERROR;
    copy.m_primitive = m_primitive;
    copy.setPrimitiveRestart(m_primitiveRestart, m_restartIndex);
    if (m_data != nullptr && m_format != nullptr)
    {
        result = copy.allocate(m_format, m_count);
        // Ownership is tested because allocate also succeeds without taking a buffer, for a
        // dynamic copy or one without localData; there is then nothing to copy into.
        if (result == PE_RESULT_NO_ERROR && copy.m_ownsData)
            std::memcpy(copy.m_data, m_data, size_t(m_count) * m_format->m_elementSize);
    }
    else
    {
        copy.setExternalData(m_count, m_format, nullptr);
    }
    // After the data: setting it resets the range.
    copy.setIndexRange(m_minimumIndex, m_maximumIndex);
    copy.markDirty(c_dirtyCreateAndUpload);
    return result;
}

bool PRenderIndexSource::registerSerialization()
{
    // The dynamic kind shares the same two functions but needs its own entry for its own element.
    // If the first registration fails, the second is not tried.
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction) &&
           PObjectSerialization::registerType(&PDynamicIndexSource::s_element, &loadFunction, &saveFunction);
}

// ---- PDynamicIndexSource ----------------------------------------------------------

PElement PDynamicIndexSource::s_element("DYNAMICINDEXSOURCE", &PObject::s_create<PDynamicIndexSource>,
                                        &PRenderIndexSource::s_element, nullptr, 0, 0);

PDynamicIndexSource::PDynamicIndexSource(PDatabase* database, const char* name) : PRenderIndexSource(database, name) {}

const PElement* PDynamicIndexSource::getElement() const { return &s_element; }

bool PDynamicIndexSource::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Unlike the base version, this keeps the data pointer and the range, and does not look at
// localData: allocate takes no buffer for this kind and only records format and count and marks
// the object dirty.
PResult PDynamicIndexSource::setFormat(const PDataTypeInfo* format, uint32_t count, uint8_t primitive)
{
    if (!isIndexFormat(format))
        return PE_RESULT_INVALID_ARGUMENT;
    m_primitive = primitive;
    return allocate(format, count);
}

} // namespace PSSG
