// PSSGDataBlock.cpp
#include "scenegraph/renderdata/PSSGDataBlock.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <algorithm>
#include <cstring>

namespace PSSG
{
int32_t PDataBlock::s_streamCountIndex = 0;
int32_t PDataBlock::s_sizeIndex = 0;
int32_t PDataBlock::s_elementCountIndex = 0;
int32_t PDataBlock::s_dataTypeIndex = 0;
int32_t PDataBlock::s_renderTypeIndex = 0;
int32_t PDataBlock::s_strideIndex = 0;
int32_t PDataBlock::s_offsetIndex = 0;

namespace
{
// The smallest a stream's element can be in either file form: a start tag
// and an end tag.
constexpr uint64_t c_minStreamElementBytes = 8;

PAttributeDefinition s_blockAttributes[] = {
    {"streamCount", &PDataBlock::s_streamCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"size", &PDataBlock::s_sizeIndex, PE_ATTRIBUTE_KIND_INT},
    {"elementCount", &PDataBlock::s_elementCountIndex, PE_ATTRIBUTE_KIND_INT},
};
PAttributeDefinition s_streamAttributes[] = {
    {"dataType", &PDataBlock::s_dataTypeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"renderType", &PDataBlock::s_renderTypeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"stride", &PDataBlock::s_strideIndex, PE_ATTRIBUTE_KIND_INT},
    {"offset", &PDataBlock::s_offsetIndex, PE_ATTRIBUTE_KIND_INT},
};

const PDataTypeInfo* byteType() { return &PDataTypeInfo::s_builtIn[PDATATYPE_UCHAR]; }

PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PDataBlock&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PDataBlock&>(object).save(parser); }

const char* nameOf(const PDataBlock& block) { return block.getName() != nullptr ? block.getName() : ""; }

bool isOn(const PParser& parser, const PElement& type)
{
    const PElement* current = parser.getCurrentElement();
    return current != nullptr && current->getName() != nullptr && std::strcmp(current->getName(), type.getName()) == 0;
}

// From a child's start tag (or its data) onto its end tag, then past it.
bool passChild(PParser& parser) { return skipElement(parser) && parser.nextElement(true); }

// Bytes of one element that byte-order conversion reverses: component size
// times component count (never more than the element for the built-in
// types, but a registered type is taken as it describes itself).
uint64_t swappedBytesOf(const PDataTypeInfo& type) { return uint64_t(type.m_componentSize) * type.m_componentCount; }

bool isSwapped(const PDataTypeInfo& type) { return type.m_componentSize == 2 || type.m_componentSize == 4; }

// One past the last byte a stream's elements reach, in 64 bits so that no
// file value can wrap it back inside the buffer.
uint64_t streamEnd(const PDataBlockStreamDefinition& stream, uint32_t elementCount)
{
    if (elementCount == 0)
        return 0;
    const uint64_t extent = std::max<uint64_t>(stream.m_dataType->m_elementSize, swappedBytesOf(*stream.m_dataType));
    return uint64_t(stream.m_offset) + uint64_t(elementCount - 1) * stream.m_stride + extent;
}

// True when the swapped components of streams a and b, both of stride
// stride, can never share a byte: their byte ranges within a stride,
// taken around the circle of length stride, do not meet.
bool apartWithinStride(const PDataBlockStreamDefinition& a, const PDataBlockStreamDefinition& b, uint32_t stride)
{
    const uint64_t startA = a.m_offset % stride;
    const uint64_t startB = b.m_offset % stride;
    const uint64_t distance = (startB + stride - startA) % stride;
    return distance >= swappedBytesOf(*a.m_dataType) && stride - distance >= swappedBytesOf(*b.m_dataType);
}

// Reverses each component of one stream. With a map, a component any of
// whose bytes another component has already claimed is left alone, so
// that no byte is reversed twice.
void swapStream(unsigned char* bytes, const PDataBlockStreamDefinition& stream, uint32_t elementCount, uint8_t* claimed)
{
    const uint32_t componentSize = stream.m_dataType->m_componentSize;
    const uint32_t componentCount = stream.m_dataType->m_componentCount;
    // Elements of a stride-0 stream all lie on the first one: one pass is
    // enough, whatever count a file gives.
    const uint32_t elements = stream.m_stride != 0 ? elementCount : std::min<uint32_t>(elementCount, 1);
    for (uint32_t element = 0; element < elements; ++element)
    {
        size_t at = size_t(stream.m_offset) + size_t(element) * stream.m_stride;
        for (uint32_t component = 0; component < componentCount; ++component, at += componentSize)
        {
            if (claimed != nullptr)
            {
                bool taken = false;
                for (uint32_t i = 0; i < componentSize; ++i)
                    taken = taken || (claimed[(at + i) >> 3] & (1u << ((at + i) & 7))) != 0;
                if (taken)
                    continue;
                for (uint32_t i = 0; i < componentSize; ++i)
                    claimed[(at + i) >> 3] = uint8_t(claimed[(at + i) >> 3] | (1u << ((at + i) & 7)));
            }
            std::reverse(bytes + at, bytes + at + componentSize);
        }
    }
}
} // namespace

PElement PDataBlock::s_element("DATABLOCK", &PObject::s_create<PDataBlock>, &PRenderDeviceBound::s_element,
                               s_blockAttributes, int32_t(sizeof(s_blockAttributes) / sizeof(s_blockAttributes[0])), 0);
PElement PDataBlock::s_streamElement("DATABLOCKSTREAM", nullptr, nullptr, s_streamAttributes,
                                     int32_t(sizeof(s_streamAttributes) / sizeof(s_streamAttributes[0])), 0);
PElement PDataBlock::s_dataElement("DATABLOCKDATA", nullptr, nullptr, nullptr, 0, 0);

PDataBlock::PDataBlock(PDatabase* database, const char* name)
    : PRenderDeviceBound(database, name), m_size(0), m_data(nullptr), m_elementCount(0), m_layoutElementCount(0),
      m_ownsData(false), m_tag("PDataBlock")
{
}

PDataBlock::~PDataBlock()
{
    // The device buffer goes first: the renderer may still hold it.
    releasePlatformData();
    freeData();
}

const PElement* PDataBlock::getElement() const { return &s_element; }

bool PDataBlock::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// ---- Layout -------------------------------------------------------------------

PResult PDataBlock::setSize(uint32_t size)
{
    if (hasLocalData())
    {
        void* data = PMalloc(size_t(size) + c_dataPadding, c_dataAlignment);
        if (data == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // The padding is read by wide loads of the last element: keep it
        // defined.
        std::memset(static_cast<unsigned char*>(data) + size, 0, c_dataPadding);
        if (m_ownsData)
            PFree(m_data);
        m_data = data;
        m_ownsData = true;
    }
    markDirty(size != m_size ? c_dirtyCreateAndUpload : c_dirtyUpload);
    m_size = size;
    return PE_RESULT_NO_ERROR;
}

PResult PDataBlock::setStreamCount(uint32_t count)
{
    m_streams.resize(count);
    return PE_RESULT_NO_ERROR;
}

template <typename TypeOf>
PResult PDataBlock::layOut(uint32_t elementCount, uint32_t count, TypeOf typeOf)
{
    uint64_t stride = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PDataBlockStreamType type = typeOf(i);
        if (type.m_renderType == nullptr || type.m_dataType == nullptr)
            return PE_RESULT_INVALID_ARGUMENT;
        stride += type.m_dataType->m_elementSize;
    }
    // Both below 2^32, so the product cannot wrap 64 bits.
    if (stride > UINT32_MAX || stride * elementCount > UINT32_MAX)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    setStreamCount(count);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PDataBlockStreamType type = typeOf(i);
        m_streams[i] = PDataBlockStreamDefinition{type.m_renderType, type.m_dataType, uint32_t(stride), offset};
        offset += type.m_dataType->m_elementSize;
    }
    const PResult result = setSize(uint32_t(stride * elementCount));
    if (result == PE_RESULT_NO_ERROR)
        setElementCount(elementCount);
    return result;
}

PResult PDataBlock::initStreams(uint32_t elementCount, uint32_t count, const PDataBlockStreamType* list)
{
    if (list == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    return layOut(elementCount, count, [list](uint32_t i) { return list[i]; });
}

PResult PDataBlock::initStreamsByCode(uint32_t elementCount, uint32_t count, const PDataBlockStreamCode* list)
{
    if (list == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // layOut refuses a null render or data type before changing anything,
    // which is what an unresolved code must give.
    return layOut(
        elementCount, count,
        [list](uint32_t i) {
            return PDataBlockStreamType{list[i].m_renderType, PDataTypeInfo::findByCode(list[i].m_dataTypeCode)};
        });
}

PResult PDataBlock::initSingleStream(uint32_t elementCount, const PDataTypeInfo* dataType, PRenderDataType* renderType)
{
    const PDataBlockStreamType stream{renderType, dataType};
    return initStreams(elementCount, 1, &stream);
}

PResult PDataBlock::setStream(uint32_t index, const PDataBlockStreamDefinition& definition)
{
    if (index >= m_streams.size())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (definition.m_renderType == nullptr || definition.m_dataType == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    m_streams[index] = definition;
    return PE_RESULT_NO_ERROR;
}

PResult PDataBlock::checkLayout() const
{
    for (uint32_t i = 0; i < m_streams.size(); ++i)
    {
        if (streamEnd(m_streams[i], m_elementCount) > m_size)
            return PE_RESULT_INVALID_ARGUMENT;
    }
    return PE_RESULT_NO_ERROR;
}

PResult PDataBlock::swapByteOrder(void* buffer) const
{
    if (buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (checkLayout() != PE_RESULT_NO_ERROR)
        return PE_RESULT_INVALID_ARGUMENT;
    // Interleaved streams of one stride whose components sit apart within
    // the stride cannot share a byte: they are swapped directly. Anything
    // else (aliased views, planar layouts, a stride shorter than its
    // element) goes through a map of claimed bytes.
    bool apart = m_elementCount >= 2;
    uint32_t stride = 0;
    for (uint32_t i = 0; i < m_streams.size() && apart; ++i)
    {
        const PDataBlockStreamDefinition& stream = m_streams[i];
        if (!isSwapped(*stream.m_dataType))
            continue;
        if (stride == 0)
            stride = stream.m_stride;
        apart = stream.m_stride == stride && stride != 0 && swappedBytesOf(*stream.m_dataType) <= stride;
        for (uint32_t j = 0; j < i && apart; ++j)
            apart = !isSwapped(*m_streams[j].m_dataType) || apartWithinStride(m_streams[j], stream, stride);
    }
    uint8_t* claimed = nullptr;
    if (!apart)
    {
        const size_t mapBytes = (size_t(m_size) + 7) / 8;
        claimed = static_cast<uint8_t*>(PMalloc(mapBytes != 0 ? mapBytes : 1));
        if (claimed == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        std::memset(claimed, 0, mapBytes);
    }
    for (uint32_t i = 0; i < m_streams.size(); ++i)
    {
        if (isSwapped(*m_streams[i].m_dataType))
            swapStream(static_cast<unsigned char*>(buffer), m_streams[i], m_elementCount, claimed);
    }
    PFree(claimed);
    return PE_RESULT_NO_ERROR;
}

// ---- Device-bound operations -----------------------------------------------------

PResult PDataBlock::allocateData() { return m_size != 0 ? setSize(m_size) : PE_RESULT_NO_ERROR; }

void PDataBlock::freeData()
{
    if (m_ownsData)
        PFree(m_data);
    m_data = nullptr;
    m_ownsData = false;
}

uint32_t PDataBlock::getDataSize() const { return m_data != nullptr ? m_size : 0; }

// ---- Files --------------------------------------------------------------------------

PResult PDataBlock::loadCounts(PParser& parser, uint32_t& streamCount, uint32_t& size, uint32_t& elementCount)
{
    // The three are unsigned 32-bit values carried in signed attributes.
    int32_t values[3] = {};
    if (!parser.getAttribute(s_streamCountIndex, &values[0]) || !parser.getAttribute(s_elementCountIndex, &values[1]) ||
        !parser.getAttribute(s_sizeIndex, &values[2]))
    {
        PError::setLastError("Data block %s: streamCount, elementCount or size is missing", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    streamCount = uint32_t(values[0]);
    elementCount = uint32_t(values[1]);
    size = uint32_t(values[2]);
    return PE_RESULT_NO_ERROR;
}

PResult PDataBlock::load(PParser& parser)
{
    uint32_t streamCount = 0;
    uint32_t size = 0;
    uint32_t elementCount = 0;
    PResult result = loadCounts(parser, streamCount, size, elementCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The bind flags first, so that the buffer is only taken when the block
    // keeps its data (a change of localData allocates or frees nothing yet:
    // the size is still 0).
    result = loadDeviceBoundAttributes(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Every stream is an element of its own, and local data is in the file:
    // a count or size the rest of the file cannot hold is corrupt and must
    // not size an allocation.
    const uint64_t left = remainingBytes(parser);
    if (streamCount > c_maxStreamCount || uint64_t(streamCount) * c_minStreamElementBytes > left ||
        (hasLocalData() && size > left))
    {
        PError::setLastError("Data block %s: %u streams of %u bytes do not fit the %llu bytes left in the file",
                             nameOf(*this), streamCount, size, static_cast<unsigned long long>(left));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    setElementCount(elementCount);
    result = setSize(size);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    setStreamCount(streamCount);
    result = PObjectSerialization::loadBase(*this, parser);
    for (uint32_t i = 0; i < streamCount && result == PE_RESULT_NO_ERROR; ++i)
        result = loadStream(parser, m_streams[i]);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (checkLayout() != PE_RESULT_NO_ERROR)
    {
        PError::setLastError("Data block %s: a stream reaches past the block's %u bytes", nameOf(*this), m_size);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    if (hasLocalData() && m_data != nullptr && m_size != 0)
    {
        result = loadData(parser);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return skipRestOfElement(parser);
}

PResult PDataBlock::loadStream(PParser& parser, PDataBlockStreamDefinition& definition)
{
    if (!isOn(parser, s_streamElement))
    {
        PError::setLastError("Data block %s: fewer streams than its streamCount", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // An unregistered render type keeps the default: the data stays usable.
    const char* renderType = nullptr;
    parser.exchangeString(s_renderTypeIndex, renderType);
    if (PRenderDataType* type = PRenderDataType::find(renderType))
        definition.m_renderType = type;
    int32_t stride = 0;
    int32_t offset = 0;
    const char* dataType = nullptr;
    parser.exchangeString(s_dataTypeIndex, dataType);
    const PDataTypeInfo* type = dataType != nullptr && dataType[0] != '\0'
                                    ? PDataTypeInfo::findByCode(PDataTypeInfo::findCodeByName(dataType))
                                    : nullptr;
    if (!parser.getAttribute(s_strideIndex, &stride) || !parser.getAttribute(s_offsetIndex, &offset) || type == nullptr)
    {
        PError::setLastError("Data block %s: a stream without stride, offset or a known dataType (\"%s\")",
                             nameOf(*this), dataType != nullptr ? dataType : "");
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    definition.m_stride = uint32_t(stride);
    definition.m_offset = uint32_t(offset);
    definition.m_dataType = type;
    return passChild(parser) ? PE_RESULT_NO_ERROR : readFailure(parser);
}

PResult PDataBlock::loadData(PParser& parser)
{
    if (!isOn(parser, s_dataElement))
    {
        PError::setLastError("Data block %s: its data is missing", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    PResult result = parser.readData(byteType(), m_data, m_size);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // File order (big-endian) to memory order; the layout was checked.
    result = swapByteOrder(m_data);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return passChild(parser) ? PE_RESULT_NO_ERROR : readFailure(parser);
}

PResult PDataBlock::save(PParser& parser)
{
    // Refused before anything is written: a file the reader would refuse is
    // worse than no file.
    for (uint32_t i = 0; i < m_streams.size(); ++i)
    {
        if (m_streams[i].m_dataType->m_name == nullptr)
            return PE_RESULT_UNINITIALIZED_DATA;
    }
    if (checkLayout() != PE_RESULT_NO_ERROR)
    {
        PError::setLastError("Data block %s not saved: a stream reaches past the block's %u bytes", nameOf(*this),
                             m_size);
        return PE_RESULT_INVALID_ARGUMENT;
    }
    const int32_t streamCount = int32_t(m_streams.size());
    const int32_t size = int32_t(m_size);
    const int32_t elementCount = int32_t(m_elementCount);
    PResult result = parser.writeAttribute(s_streamCountIndex, PE_ATTRIBUTE_KIND_INT, &streamCount);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_sizeIndex, PE_ATTRIBUTE_KIND_INT, &size);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_elementCountIndex, PE_ATTRIBUTE_KIND_INT, &elementCount);
    if (result == PE_RESULT_NO_ERROR)
        result = saveDeviceBoundAttributes(parser);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    for (uint32_t i = 0; i < m_streams.size() && result == PE_RESULT_NO_ERROR; ++i)
    {
        const PDataBlockStreamDefinition& stream = m_streams[i];
        const int32_t offset = int32_t(stream.m_offset);
        const int32_t stride = int32_t(stream.m_stride);
        result = parser.beginElement(&s_streamElement);
        if (result == PE_RESULT_NO_ERROR && stream.m_renderType->getName() != nullptr)
            result = parser.writeAttribute(s_renderTypeIndex, PE_ATTRIBUTE_KIND_STRING, stream.m_renderType->getName());
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_dataTypeIndex, PE_ATTRIBUTE_KIND_STRING, stream.m_dataType->m_name);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_offsetIndex, PE_ATTRIBUTE_KIND_INT, &offset);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeAttribute(s_strideIndex, PE_ATTRIBUTE_KIND_INT, &stride);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    if (result == PE_RESULT_NO_ERROR && hasLocalData() && m_data != nullptr && m_size != 0)
        result = saveData(parser);
    return result;
}

PResult PDataBlock::saveData(PParser& parser)
{
    PResult result = parser.beginElement(&s_dataElement);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The buffer stays in memory order: the file's big-endian form is made
    // in a copy.
    void* copy = PMalloc(m_size);
    if (copy == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    std::memcpy(copy, m_data, m_size);
    result = swapByteOrder(copy);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeData(byteType(), copy, m_size);
    PFree(copy);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_dataElement);
    return result;
}

PResult PDataBlock::cloneData(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PRenderDeviceBound::cloneData(clone, handler);
    return result == PE_RESULT_NO_ERROR ? copyLayoutTo(*static_cast<PDataBlock*>(clone)) : result;
}

PResult PDataBlock::copyLayoutTo(PDataBlock& copy) const
{
    copy.setStreamCount(m_streams.size());
    for (uint32_t i = 0; i < m_streams.size(); ++i)
        copy.m_streams[i] = m_streams[i];
    copy.setElementCount(m_layoutElementCount);
    const PResult result = copy.setSize(m_size);
    if (result == PE_RESULT_NO_ERROR && m_data != nullptr && copy.m_data != nullptr)
        std::memcpy(copy.m_data, m_data, m_size);
    return result;
}

PDataBlock* PDataBlock::create(PDatabase* database, const char* name, PResult* result)
{
    PResult outcome = PE_RESULT_NULL_POINTER_ARGUMENT;
    PObject* object = database != nullptr ? database->createObject(&s_element, name, &outcome) : nullptr;
    if (object != nullptr)
    {
        outcome = database->addObject(object);
        if (outcome != PE_RESULT_NO_ERROR)
        {
            delete object;
            object = nullptr;
        }
    }
    if (result != nullptr)
        *result = outcome;
    return static_cast<PDataBlock*>(object);
}

bool PDataBlock::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
