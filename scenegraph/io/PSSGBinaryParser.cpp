/*
 * Reads and writes scene-graph databases in a big-endian binary format: magic, file length, a
 * schema that numbers element types and attributes, then nested records that carry their sizes.
 * Reading starts with readHeader; nextElement, readData and skipElement then walk the records.
 * Writing runs from writeHeader through beginElement, attributes, data and endElement to
 * writeFooter, either twice (measuring, then real) or once into a memory stream whose size fields
 * are patched. Both directions share m_remaining and m_stack: bytes left in the open element when
 * reading, bytes counted in the innermost open size when writing.
 */
#include "scenegraph/io/PSSGBinaryParser.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace PSSG
{
PElement PBinaryParser::s_element(&PParser::s_element);

namespace
{
// Bytes of the fixed part of an element record: index, size, attribute
// block size.
constexpr uint32_t c_recordHeaderSize = 12;
// Bytes of an attribute entry in front of its value: index, value size.
constexpr uint32_t c_attributeHeaderSize = 8;
// Bytes of a schema element entry without its name and attributes: index,
// name length, attribute count.
constexpr uint32_t c_schemaElementSize = 12;
// Bytes of a schema attribute entry without its name: index, name length.
constexpr uint32_t c_schemaAttributeSize = 8;
// Data blocks are converted through a buffer of this size.
constexpr uint32_t c_conversionBufferSize = 4096;

// Builds the value by shifts, so the result does not depend on the machine's byte order; the bytes
// 0 0 1 2 give 258.
uint32_t loadBE32(const unsigned char* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

void storeBE32(unsigned char* bytes, uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

void storeBE64(unsigned char* bytes, uint64_t value)
{
    storeBE32(bytes, static_cast<uint32_t>(value >> 32));
    storeBE32(bytes + 4, static_cast<uint32_t>(value));
}

// Reverses the byte order of every unit of width bytes (2, 4 or 8) in place.
void swapUnits(unsigned char* bytes, uint64_t count, uint32_t width)
{
    // Units are reversed one by one and keep their order: with width 4, the bytes 1 2 3 4 5 6 7 8
    // become 4 3 2 1 8 7 6 5. Reversing twice restores the input, so reading and writing use the
    // same call.
    for (uint64_t unit = 0; unit < count; ++unit, bytes += width)
        std::reverse(bytes, bytes + width);
}

const PElementRegistry& registryOf(const PElementRegistry* registry)
{
    return registry != nullptr ? *registry : PElementRegistry::s_get();
}

// Makes room for at least needed entries by doubling from 64; needed 300 on an empty array gives
// 512. New entries are not initialised, so callers fill or clear them before use.
template <typename T>
bool growArray(T*& array, uint32_t& capacity, uint32_t needed)
{
    if (needed <= capacity)
        return true;
    uint32_t newCapacity = capacity == 0 ? 64 : capacity;
    while (newCapacity < needed)
        newCapacity *= 2;
    // A parser's arrays go with the parser (a thread's parser lives as long
    // as the thread).
    PKeptMemoryScope kept("a parser's arrays live as long as the parser");
    T* grown = static_cast<T*>(PRealloc(array, sizeof(T) * newCapacity));
    if (grown == nullptr)
        return false;
    array = grown;
    capacity = newCapacity;
    return true;
}
} // namespace

PBinaryParser::PBinaryParser(const PElementRegistry* registry) : PParser(registry), m_registry(registry)
{
    // Which type declares each property: the schema lists a property under
    // that type, so a used property brings its type into the schema.
    m_propertyCount = getAttributeCount();
    if (m_propertyCount <= 0)
        return;
    // Global property indices start at 1, so the three tables have one entry more than there are
    // properties and entry 0 stays unused.
    const size_t entries = static_cast<size_t>(m_propertyCount) + 1;
    m_propertyUsed = static_cast<uint8_t*>(PMalloc(entries));
    m_propertyToAttribute = static_cast<int32_t*>(PMalloc(entries * sizeof(int32_t)));
    m_propertyOwner = static_cast<const PElement**>(PMalloc(entries * sizeof(const PElement*)));
    if (m_propertyUsed == nullptr || m_propertyToAttribute == nullptr || m_propertyOwner == nullptr)
    {
        // With a count of 0 the index checks of the writing methods reject every property, and
        // writeHeader reports the lack of memory. Reading does not use these tables and still
        // works.
        m_propertyCount = 0;
        return;
    }
    std::memset(m_propertyUsed, 0, entries);
    std::memset(m_propertyToAttribute, 0, entries * sizeof(int32_t));
    std::memset(static_cast<void*>(m_propertyOwner), 0, entries * sizeof(const PElement*));
    for (const PElement* type = registryOf(m_registry).getFirstType(); type != nullptr; type = type->m_next)
    {
        for (int32_t i = 0; i < type->m_attributeCount; ++i)
        {
            const PAttributeDefinition& definition = type->m_attributes[i];
            // A definition whose index is null, unset or past the table is passed over. An entry
            // left with a null owner finds no type in completeSchema and so gets no number in the
            // schema.
            if (definition.m_index != nullptr && *definition.m_index > 0 && *definition.m_index <= m_propertyCount)
                m_propertyOwner[*definition.m_index] = type;
        }
    }
}

PBinaryParser::~PBinaryParser()
{
    dropTables();
    PFree(m_stack);
    PFree(m_serialStack);
    PFree(m_sizes);
    PFree(static_cast<void*>(m_schemaTypes));
    PFree(m_elementUsed);
    PFree(m_propertyUsed);
    PFree(m_propertyToAttribute);
    PFree(static_cast<void*>(m_propertyOwner));
}

const PElement* PBinaryParser::getElement() const { return &s_element; }

bool PBinaryParser::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

// Frees the arrays that translate a file's numbers into registered types and properties. The
// counts go to 0 with them, so nextElement rejects any element number until a new schema is read.
void PBinaryParser::dropTables()
{
    PFree(static_cast<void*>(m_attributeTable));
    PFree(static_cast<void*>(m_elementTable));
    m_attributeTable = nullptr;
    m_elementTable = nullptr;
    m_attributeCount = 0;
    m_elementCount = 0;
}

PResult PBinaryParser::open(PStream* stream, PDatabase* database, PLinkResolver* linkResolver)
{
    // Closing first clears what an earlier file left, including the single-pass choice and a
    // declared schema; both must therefore be set after open, not before.
    close();
    return PParser::open(stream, database, linkResolver);
}

PResult PBinaryParser::close()
{
    dropTables();
    m_depth = 0;
    m_remaining = 0;
    m_readError = PE_RESULT_NO_ERROR;
    m_attributeBlockOpen = false;
    m_singlePass = false;
    m_declaredSchema = false;
    // The counts are reset but the arrays keep their memory, so a parser that is opened again need
    // not grow them anew.
    m_schemaTypeCount = 0;
    m_sizeCount = 0;
    m_nextSerial = 0;
    m_measuring = false;
    return PParser::close();
}

// writeHeader takes the pass numbers downwards: 1 measures, 0 writes.
int32_t PBinaryParser::getPassCount() { return m_singlePass ? 1 : 2; }

bool PBinaryParser::canSkipElements() { return true; }

// After nextElement this is the size of the element's content without its attributes. A loader can
// test an announced size against it before allocating, as PBinaryObject::load does.
uint64_t PBinaryParser::getRemainingContentBytes() const { return m_remaining; }

// ============================================================================
// Reading
// ============================================================================

bool PBinaryParser::readBytes(void* buffer, uint32_t count)
{
    // A count of 0 succeeds even without a stream, as for an empty name or text. Anything short of
    // count is a failure.
    if (count == 0)
        return true;
    return m_stream != nullptr && m_stream->read(buffer, count) == count;
}

bool PBinaryParser::readU32(uint32_t& value)
{
    unsigned char bytes[4];
    if (!readBytes(bytes, 4))
        return false;
    value = loadBE32(bytes);
    return true;
}

bool PBinaryParser::readU64(uint64_t& value)
{
    unsigned char bytes[8];
    if (!readBytes(bytes, 8))
        return false;
    value = (uint64_t(loadBE32(bytes)) << 32) | loadBE32(bytes + 4);
    return true;
}

bool PBinaryParser::skipBytes(uint64_t count)
{
    // In pieces the stream accepts; an early end is a truncated file.
    while (count > 0)
    {
        const uint64_t piece = std::min<uint64_t>(count, PStream::c_maxSkip);
        if (m_stream == nullptr || !m_stream->skip(piece))
            return false;
        count -= piece;
    }
    return true;
}

// Books bytes against the file length while the header is read. It does not move the stream; the
// caller reads the same bytes itself. A refusal means the entry would reach past the announced
// length.
bool PBinaryParser::consume(uint64_t count)
{
    if (count > m_remaining)
        return false;
    m_remaining -= count;
    return true;
}

PResult PBinaryParser::readHeader()
{
    if (m_stream == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    dropTables();
    m_depth = 0;
    m_remaining = 0;
    m_readError = PE_RESULT_NO_ERROR;
    setCurrentElement(nullptr);
    // A reused parser must not number this file's texts after the last one's.
    m_strings.clear();

    PResult result = PE_RESULT_NO_ERROR;
    unsigned char header[8];
    if (!readBytes(header, sizeof(header)))
        result = PE_RESULT_INSUFFICIENT_DATA;
    else if (std::memcmp(header, c_magic, sizeof(c_magic)) != 0)
        result = PE_RESULT_CORRUPT_DATA_SOURCE;
    else
    {
        // From here m_remaining counts the bytes the file length still covers. What readSchema and
        // readStringTable leave of it belongs to the top-level records.
        m_remaining = loadBE32(header + 4);
        result = readSchema();
        if (result == PE_RESULT_NO_ERROR && m_stringTableMode)
            result = readStringTable();
    }
    if (result != PE_RESULT_NO_ERROR)
    {
        dropTables();
        m_remaining = 0;
        // Remembered so that a later nextElement stops at once and readData returns the same code.
        m_readError = result;
    }
    return result;
}

// Fills two tables indexed by the file's own numbers, which need not match the indices of the
// running program. Where an entry stays null, nextElement passes over the elements or values that
// refer to it.
PResult PBinaryParser::readSchema()
{
    uint32_t attributeCount = 0;
    uint32_t elementCount = 0;
    if (!readU32(attributeCount) || !readU32(elementCount))
        return PE_RESULT_INSUFFICIENT_DATA;
    // The file length counts from the attribute count on, so these two fields are the first bytes
    // it has to cover.
    if (!consume(8))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Every entry takes bytes of the file, so the counts cannot exceed what
    // the file length leaves for them; the tables are sized only after that.
    if (attributeCount > c_maxSchemaCount || elementCount > c_maxSchemaCount ||
        attributeCount > m_remaining / c_schemaAttributeSize || elementCount > m_remaining / c_schemaElementSize)
        return PE_RESULT_CORRUPT_DATA_SOURCE;

    // Numbers in the file start at 1, so the entry at count itself must exist; 0 is refused as an
    // index.
    const size_t attributeBytes = (size_t(attributeCount) + 1) * sizeof(const PAttributeDefinition*);
    const size_t elementBytes = (size_t(elementCount) + 1) * sizeof(const PElement*);
    m_attributeTable = static_cast<const PAttributeDefinition**>(PMalloc(attributeBytes));
    m_elementTable = static_cast<const PElement**>(PMalloc(elementBytes));
    if (m_attributeTable == nullptr || m_elementTable == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    std::memset(static_cast<void*>(m_attributeTable), 0, attributeBytes);
    std::memset(static_cast<void*>(m_elementTable), 0, elementBytes);
    m_attributeCount = attributeCount;
    m_elementCount = elementCount;

    const PElementRegistry& registry = registryOf(m_registry);
    char name[c_maxNameLength + 1];
    for (uint32_t entry = 0; entry < elementCount; ++entry)
    {
        uint32_t index = 0;
        uint32_t nameLength = 0;
        if (!readU32(index) || !readU32(nameLength))
            return PE_RESULT_INSUFFICIENT_DATA;
        // The 12 bytes include the attribute count, which follows the name and is read further
        // down, so that read books nothing of its own. An entry with a name of 4 characters takes
        // 16 bytes here.
        if (index == 0 || index > elementCount || nameLength > c_maxNameLength ||
            !consume(uint64_t(c_schemaElementSize) + nameLength))
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        if (!readBytes(name, nameLength))
            return PE_RESULT_INSUFFICIENT_DATA;
        name[nameLength] = '\0';
        // A "/" name would make records look like end tags to the loaders.
        const PElement* type = name[0] != '/' ? registry.tokeniseElement(name) : nullptr;
        m_elementTable[index] = type;

        uint32_t storedCount = 0;
        if (!readU32(storedCount))
            return PE_RESULT_INSUFFICIENT_DATA;
        const int32_t count = static_cast<int32_t>(storedCount);
        // Bounds the loop by what the file length can still hold at 8 bytes an entry: with 100
        // bytes left, 12 attributes pass and 13 are refused.
        if (count > 0 && uint32_t(count) > m_remaining / c_schemaAttributeSize)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        for (int32_t attribute = 0; attribute < count; ++attribute)
        {
            uint32_t attributeIndex = 0;
            if (!readU32(attributeIndex) || !readU32(nameLength))
                return PE_RESULT_INSUFFICIENT_DATA;
            if (attributeIndex == 0 || attributeIndex > attributeCount || nameLength > c_maxNameLength ||
                !consume(uint64_t(c_schemaAttributeSize) + nameLength))
                return PE_RESULT_CORRUPT_DATA_SOURCE;
            if (!readBytes(name, nameLength))
                return PE_RESULT_INSUFFICIENT_DATA;
            name[nameLength] = '\0';
            // Attribute numbers run through the whole file, not per type, so one table serves all
            // the entries. If a number is listed twice, the later entry wins.
            m_attributeTable[attributeIndex] = PElement::findProperty(type, name);
        }
    }
    return PE_RESULT_NO_ERROR;
}

// The offset and length fields sit between the schema and the first record, but the texts lie
// elsewhere in the stream, so the method jumps there and comes back. Attributes then name a text
// by its position in this table.
PResult PBinaryParser::readStringTable()
{
    uint64_t offset = 0;
    if (!readU64(offset))
        return PE_RESULT_INSUFFICIENT_DATA;
    const uint64_t back = m_stream->tell();
    if (offset > uint64_t(INT64_MAX) || !m_stream->seek(static_cast<int64_t>(offset), nullptr, PSTREAM_SEEK_SET))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    uint32_t count = 0;
    if (!readU32(count))
        return PE_RESULT_INSUFFICIENT_DATA;
    // Each text takes at least its 4-byte length in the file.
    const uint64_t size = m_stream->getSize();
    // The size test applies when the stream reaches past the count field: size 1000 and offset 900
    // leave 96 bytes, so at most 24 texts. With a smaller reported size just the fixed maximum
    // holds.
    if (count > c_maxStringTableCount || (size >= offset + 4 && count > (size - offset - 4) / 4))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    for (uint32_t entry = 0; entry < count; ++entry)
    {
        uint32_t length = 0;
        if (!readU32(length))
            return PE_RESULT_INSUFFICIENT_DATA;
        if (length > c_parserMaxTextLength)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        // Read first, then keep the text up to its first zero: the pool frees
        // a text by its length, so the block must be sized by that length,
        // never by what the file announced.
        char read[c_parserMaxTextLength + 1];
        if (!readBytes(read, length))
            return PE_RESULT_INSUFFICIENT_DATA;
        read[length] = '\0';
        // For example, the five bytes a, b, zero, c, d keep two characters in a block of three.
        const uint32_t kept = static_cast<uint32_t>(std::strlen(read));
        char* text = m_strings.allocateText(kept + 1);
        if (text == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        std::memcpy(text, read, kept + 1);
        // One entry per position, even for a text seen before, so that pool
        // indices stay table positions.
        if (m_strings.insertEntry(text) == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    if (!m_stream->seek(static_cast<int64_t>(back), nullptr, PSTREAM_SEEK_SET))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // The table's length is not needed here; reading it moves the stream on to the first element
    // record.
    uint64_t length = 0;
    if (!readU64(length))
        return PE_RESULT_INSUFFICIENT_DATA;
    // Offset and length, 8 bytes each, are covered by the file length. The texts are not, as
    // writeStringTable appends them after that length was closed.
    if (!consume(16))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    return PE_RESULT_NO_ERROR;
}

// Used while reading, to remember the parent's unread bytes. The depth limit keeps deeply nested
// records in a file from growing the stack without bound; the writing side uses beginSize instead.
bool PBinaryParser::pushRemaining()
{
    if (m_depth >= uint32_t(PDatabaseReadWrite::c_maxElementDepth) || !growStack(m_depth + 1))
        return false;
    m_stack[m_depth++] = m_remaining;
    return true;
}

// Stores one attribute value in its slot. When it returns true it has used up exactly size bytes
// of the stream, which nextElement counts on, as it has already deducted them from the attribute
// block.
bool PBinaryParser::readValue(const PAttributeDefinition* definition, uint32_t size)
{
    const int32_t index = definition->m_index != nullptr ? *definition->m_index : 0;
    void* slot = getSlot(index);
    if (slot == nullptr || getAttributeKind(index) != definition->m_kind)
    {
        // Links (read back as texts by their own kind-2 properties) and
        // properties the slots do not cover are passed over.
        return skipBytes(size);
    }
    unsigned char bytes[16];
    switch (definition->m_kind)
    {
    case PE_ATTRIBUTE_KIND_INT:
    case PE_ATTRIBUTE_KIND_FLOAT:
    case PE_ATTRIBUTE_KIND_FLOAT2:
    case PE_ATTRIBUTE_KIND_FLOAT3:
    case PE_ATTRIBUTE_KIND_FLOAT4:
    {
        // The value size must be the kind's: a reader that trusted either
        // one alone would leave the record out of step.
        const uint32_t words = getValueKindLayout(definition->m_kind).m_valueSize / 4;
        if (size != words * 4 || !readBytes(bytes, size))
            return false;
        // Word by word, not over the whole value: the components of a FLOAT3 keep their order and
        // each of the three words is reversed on its own.
        swapUnits(bytes, words, 4);
        std::memcpy(slot, bytes, size);
        break;
    }
    case PE_ATTRIBUTE_KIND_INT64:
        if (size != 8 || !readBytes(bytes, 8))
            return false;
        swapUnits(bytes, 1, 8);
        std::memcpy(slot, bytes, 8);
        break;
    case PE_ATTRIBUTE_KIND_STRING:
    {
        char* text = static_cast<char*>(slot);
        uint32_t value = 0;
        // The first word depends on the mode. It is either a position in the string table, with
        // size exactly 4, or the length of the characters that follow, so a size of 9 must
        // announce 5.
        if (size < 4 || !readU32(value))
            return false;
        if (m_stringTableMode)
        {
            const char* pooled = size == 4 ? m_strings.getString(value) : nullptr;
            if (pooled == nullptr)
                return false;
            const size_t length = std::min<size_t>(std::strlen(pooled), c_parserMaxTextLength);
            std::memcpy(text, pooled, length);
            text[length] = '\0';
        }
        else
        {
            if (value != size - 4 || value > c_parserMaxTextLength || !readBytes(text, value))
                return false;
            text[value] = '\0';
        }
        break;
    }
    default:
        return false;
    }
    // Set last, so a value that could not be read does not count as present.
    setPresent(index, true);
    return true;
}

// Moves to the next record in file order: into the current element's first child while content is
// left, else back to the parent through m_stack. An element that holds plain data has to be read
// with readData or skipped before this call, or its bytes would be taken for a record.
bool PBinaryParser::nextElement(bool returnEndTags)
{
    if (m_readError != PE_RESULT_NO_ERROR || m_stream == nullptr)
        return false;
    for (;;)
    {
        // With returnEndTags a call closes one level and reports it; without it the loop climbs
        // through as many finished parents as needed. Running out at depth 0 is the normal end of
        // the file and leaves no error set.
        while (m_remaining == 0)
        {
            if (m_depth == 0)
            {
                setCurrentElement(nullptr);
                return false;
            }
            m_remaining = m_stack[--m_depth];
            if (returnEndTags)
            {
                setCurrentElement(&PElement::s_endOfElement);
                return true;
            }
        }

        // From here on any failure is corrupt or truncated data: remember it
        // so the loader reports it instead of taking the file as complete.
        m_readError = PE_RESULT_CORRUPT_DATA_SOURCE;
        setCurrentElement(nullptr);
        uint32_t index = 0, elementSize = 0, attributeSize = 0;
        if (m_remaining < c_recordHeaderSize)
            return false;
        if (!readU32(index) || !readU32(elementSize) || !readU32(attributeSize))
        {
            m_readError = PE_RESULT_INSUFFICIENT_DATA;
            return false;
        }
        // elementSize counts from the attribute size field on, so it is at least 4 and the record
        // takes 8 bytes more than it says. The attribute block must fit into what the element has
        // left after that field.
        if (elementSize < 4 || uint64_t(elementSize) + 8 > m_remaining || attributeSize > elementSize - 4 ||
            index == 0 || index > m_elementCount)
            return false;
        // The parent pays for the whole record at once, before its count is pushed. When the child
        // is finished, the popped count is already right for the next sibling.
        m_remaining -= uint64_t(elementSize) + 8;

        const PElement* type = m_elementTable[index];
        if (type == nullptr)
        {
            // Unknown elements are passed over with all their children.
            if (!skipBytes(uint64_t(elementSize) - 4))
            {
                m_readError = PE_RESULT_INSUFFICIENT_DATA;
                return false;
            }
            m_readError = PE_RESULT_NO_ERROR;
            continue;
        }
        if (!pushRemaining())
            return false;
        // The content is what follows the attributes: an element size of 20 with 12 attribute
        // bytes leaves 20 - 4 - 12 = 4.
        m_remaining = uint64_t(elementSize) - 4 - attributeSize;
        // Without this, values of the previous element would still count as present in the new
        // one.
        clearPresence();

        // A separate budget for the attribute block; an entry with one int uses 8 + 4 = 12 of it.
        // An entry that would overrun the block is refused before its value is read.
        uint32_t attributeBytes = attributeSize;
        while (attributeBytes > 0)
        {
            uint32_t attributeIndex = 0, valueSize = 0;
            if (attributeBytes < c_attributeHeaderSize)
                return false;
            if (!readU32(attributeIndex) || !readU32(valueSize))
            {
                m_readError = PE_RESULT_INSUFFICIENT_DATA;
                return false;
            }
            attributeBytes -= c_attributeHeaderSize;
            if (valueSize > attributeBytes || attributeIndex == 0 || attributeIndex > m_attributeCount)
                return false;
            attributeBytes -= valueSize;
            const PAttributeDefinition* definition = m_attributeTable[attributeIndex];
            if (definition != nullptr)
            {
                if (!readValue(definition, valueSize))
                    return false;
            }
            else if (!skipBytes(valueSize))
            {
                m_readError = PE_RESULT_INSUFFICIENT_DATA;
                return false;
            }
        }
        m_readError = PE_RESULT_NO_ERROR;
        setCurrentElement(type);
        return true;
    }
}

// Passes over the rest of the current element, children included, and moves to what follows it:
// the next sibling or the parent's end tag. It needs a current element, so it is refused after
// readData and on an end tag.
bool PBinaryParser::skipElement()
{
    if (m_readError != PE_RESULT_NO_ERROR || m_stream == nullptr || getCurrentElement() == nullptr ||
        getCurrentElement() == &PElement::s_endOfElement)
        return false;
    const uint64_t rest = m_remaining;
    // With nothing left in the element, the first nextElement below returns its end tag and the
    // second goes past it.
    m_remaining = 0;
    if (!skipBytes(rest))
    {
        m_readError = PE_RESULT_INSUFFICIENT_DATA;
        return false;
    }
    if (!nextElement(true))
        return false;
    return nextElement(true);
}

PResult PBinaryParser::readData(const PDataTypeInfo* type, void* buffer, uint32_t count)
{
    if (type == nullptr || buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (m_readError != PE_RESULT_NO_ERROR)
        return m_readError;
    const uint32_t componentSize = type->m_componentSize;
    // Multiplied in 64 bits, so a large count cannot wrap round to a small size that would pass
    // the test below.
    const uint64_t bytes = uint64_t(count) * componentSize * type->m_componentCount;
    // Asking for more than the element holds moves nothing and leaves no lasting error; a stream
    // that ends early does leave one.
    if (bytes > m_remaining || bytes > UINT32_MAX)
        return PE_RESULT_INSUFFICIENT_DATA;
    if (!readBytes(buffer, static_cast<uint32_t>(bytes)))
    {
        m_readError = PE_RESULT_INSUFFICIENT_DATA;
        return PE_RESULT_INSUFFICIENT_DATA;
    }
    m_remaining -= bytes;
    setCurrentElement(nullptr);
    if (componentSize == 2 || componentSize == 4 || componentSize == 8)
        swapUnits(static_cast<unsigned char*>(buffer), bytes / componentSize, componentSize);
    return PE_RESULT_NO_ERROR;
}

// ============================================================================
// Writing
// ============================================================================

bool PBinaryParser::growStack(uint32_t depth)
{
    // Two arrays go in step: m_stack holds byte counts, m_serialStack what endSize needs to find
    // its size field. They have separate capacities, so if just the first could grow, the next
    // call still grows the second.
    uint32_t serialCapacity = m_serialCapacity;
    return growArray(m_stack, m_stackCapacity, depth) && growArray(m_serialStack, serialCapacity, depth) &&
           ((m_serialCapacity = serialCapacity), true);
}

// Inner sizes end before outer ones, so serials arrive out of order: ending serial 2 first makes
// the count 3, while entries 0 and 1 are filled in later.
bool PBinaryParser::recordSize(uint32_t serial, uint32_t size)
{
    if (!growArray(m_sizes, m_sizeCapacity, serial + 1))
        return false;
    m_sizes[serial] = size;
    if (serial + 1 > m_sizeCount)
        m_sizeCount = serial + 1;
    return true;
}

// Adds what it writes to the innermost open size. While measuring, nothing reaches the stream and
// the count alone tells what the real pass will write.
PResult PBinaryParser::put(const void* data, uint32_t count)
{
    if (!m_measuring && count > 0 && (m_stream == nullptr || !m_stream->write(data, count)))
        return PE_RESULT_UNKNOWN_ERROR;
    m_remaining += count;
    return PE_RESULT_NO_ERROR;
}

PResult PBinaryParser::putU32(uint32_t value)
{
    unsigned char bytes[4];
    storeBE32(bytes, value);
    return put(bytes, 4);
}

PResult PBinaryParser::putU64(uint64_t value)
{
    unsigned char bytes[8];
    storeBE64(bytes, value);
    return put(bytes, 8);
}

// Opens a size field whose value is known only once its contents are written. A single pass leaves
// zeros and notes their position; measuring notes a serial number; the real pass writes the size
// measured under the same serial.
PResult PBinaryParser::beginSize()
{
    if (!growStack(m_depth + 1))
        return PE_RESULT_OUT_OF_MEMORY;
    const uint32_t serial = m_nextSerial++;
    if (m_singlePass)
    {
        m_serialStack[m_depth] = m_stream->tell();
        static const unsigned char zeros[4] = {0, 0, 0, 0};
        if (!m_stream->write(zeros, 4))
            return PE_RESULT_UNKNOWN_ERROR;
    }
    else
    {
        m_serialStack[m_depth] = serial;
        if (!m_measuring)
        {
            // The writing pass must begin exactly the size fields the
            // measuring pass did.
            if (serial >= m_sizeCount)
                return PE_RESULT_UNKNOWN_ERROR;
            unsigned char bytes[4];
            storeBE32(bytes, m_sizes[serial]);
            if (!m_stream->write(bytes, 4))
                return PE_RESULT_UNKNOWN_ERROR;
        }
    }
    // The 4 bytes of the field itself belong to the outer count. They are added here because the
    // field does not go through put.
    m_stack[m_depth++] = m_remaining + 4;
    m_remaining = 0;
    return PE_RESULT_NO_ERROR;
}

// Closes the innermost size field and adds its size to the outer count. For an element with one
// int attribute, the value gives 4, the attribute block 4 + 4 + 4 = 12, the element 4 + 12 = 16,
// and the parent grows by 4 + 4 + 16 = 24.
PResult PBinaryParser::endSize()
{
    if (m_depth == 0)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    --m_depth;
    const uint64_t size = m_remaining;
    if (size > UINT32_MAX)
        return PE_RESULT_UNKNOWN_ERROR;
    if (m_singlePass)
    {
        unsigned char bytes[4];
        storeBE32(bytes, static_cast<uint32_t>(size));
        // writeAt goes back to the zeros that beginSize left, which is why a single pass needs a
        // memory stream.
        PMemoryStream* memory = dynamic_cast<PMemoryStream*>(m_stream);
        if (memory == nullptr || !memory->writeAt(m_serialStack[m_depth], bytes, 4))
            return PE_RESULT_UNKNOWN_ERROR;
    }
    else if (m_measuring)
    {
        if (!recordSize(static_cast<uint32_t>(m_serialStack[m_depth]), static_cast<uint32_t>(size)))
            return PE_RESULT_OUT_OF_MEMORY;
    }
    else if (m_sizes[m_serialStack[m_depth]] != size)
    {
        // What was written differs from what was measured: the size field in
        // front of it is already wrong.
        return PE_RESULT_UNKNOWN_ERROR;
    }
    m_remaining = m_stack[m_depth] + size;
    return PE_RESULT_NO_ERROR;
}

// The block stays open after beginElement until a first child, data or the end of the element
// closes it. From then on the element takes no more attributes, as their size is fixed.
PResult PBinaryParser::closeAttributeBlock()
{
    if (!m_attributeBlockOpen)
        return PE_RESULT_NO_ERROR;
    m_attributeBlockOpen = false;
    return endSize();
}

// Binary search by address, so m_schemaTypes must be sorted; finishSchema and buildCandidateSchema
// sort it and completeSchema keeps the order. The position plus 1 is the type's number in the
// file. std::less gives unrelated pointers a total order, which a plain < does not promise.
int32_t PBinaryParser::findSchemaElement(const PElement* type) const
{
    const PElement* const* begin = m_schemaTypes;
    const PElement* const* end = m_schemaTypes + m_schemaTypeCount;
    const PElement* const* found = std::lower_bound(begin, end, type, std::less<const PElement*>());
    return found != end && *found == type ? static_cast<int32_t>(found - begin) : -1;
}

// Begins a declared schema for single-pass writing, where the types must be known before the first
// record. The order is resetSchema, addSchemaElement for the types, finishSchema, then
// writeHeader.
void PBinaryParser::resetSchema()
{
    m_schemaTypeCount = 0;
    m_declaredSchema = true;
    if (m_propertyUsed != nullptr)
        std::memset(m_propertyUsed, 0, size_t(m_propertyCount) + 1);
}

void PBinaryParser::addSchemaElement(const PElement* type)
{
    if (type == nullptr || type->getName() == nullptr)
        return;
    // A linear search, because the list is not sorted until finishSchema.
    for (uint32_t i = 0; i < m_schemaTypeCount; ++i)
    {
        if (m_schemaTypes[i] == type)
            return;
    }
    // m_elementUsed is grown by the capacity of the type list: the value from before the growth is
    // passed for it, so both go from 64 to 128 together, for example.
    uint32_t usedCapacity = m_schemaTypeCapacity;
    // Without memory the type is left out and nothing is reported here; beginElement refuses it
    // later.
    if (!growArray(m_schemaTypes, m_schemaTypeCapacity, m_schemaTypeCount + 1) ||
        !growArray(m_elementUsed, usedCapacity, m_schemaTypeCapacity))
        return;
    m_elementUsed[m_schemaTypeCount] = 1;
    m_schemaTypes[m_schemaTypeCount++] = type;
    // A declared type brings in its own properties, whether or not they will be written. Inherited
    // ones come in when the ancestor that declares them is added.
    for (int32_t i = 0; i < type->m_attributeCount; ++i)
    {
        const int32_t* index = type->m_attributes[i].m_index;
        if (index != nullptr && *index > 0 && *index <= m_propertyCount)
            m_propertyUsed[*index] = 1;
    }
}

void PBinaryParser::finishSchema()
{
    std::sort(m_schemaTypes, m_schemaTypes + m_schemaTypeCount, std::less<const PElement*>());
    int32_t next = 0;
    // Used properties get dense numbers from 1: if 2, 5 and 7 are in use, they become 1, 2 and 3.
    // A 0 marks a property outside the schema, which the attribute writers refuse.
    for (int32_t index = 1; index <= m_propertyCount; ++index)
        m_propertyToAttribute[index] = m_propertyUsed[index] != 0 ? ++next : 0;
    std::memset(m_propertyUsed, 0, size_t(m_propertyCount) + 1);
    m_attributeCount = static_cast<uint32_t>(next);
    m_elementCount = m_schemaTypeCount;
    m_declaredSchema = true;
}

// Prepares the measuring pass, which cannot know yet what will be written: it admits the
// registered types that have a name, except the end tag, and beginElement flags those that occur.
// completeSchema cuts the list down before the real pass.
PResult PBinaryParser::buildCandidateSchema()
{
    m_schemaTypeCount = 0;
    for (const PElement* type = registryOf(m_registry).getFirstType(); type != nullptr; type = type->m_next)
    {
        if (type->getName() == nullptr || type == &PElement::s_endOfElement)
            continue;
        uint32_t usedCapacity = m_schemaTypeCapacity;
        if (!growArray(m_schemaTypes, m_schemaTypeCapacity, m_schemaTypeCount + 1) ||
            !growArray(m_elementUsed, usedCapacity, m_schemaTypeCapacity))
            return PE_RESULT_OUT_OF_MEMORY;
        m_schemaTypes[m_schemaTypeCount++] = type;
    }
    // The order is keyed by record addresses: fixed for the run, so two saves
    // in one run agree byte for byte; readers never depend on it.
    std::sort(m_schemaTypes, m_schemaTypes + m_schemaTypeCount, std::less<const PElement*>());
    if (m_elementUsed != nullptr)
        std::memset(m_elementUsed, 0, m_schemaTypeCount);
    if (m_propertyUsed != nullptr)
        std::memset(m_propertyUsed, 0, size_t(m_propertyCount) + 1);
    // Every property may be written while measuring; the real numbers come
    // once the used ones are known.
    for (int32_t index = 1; index <= m_propertyCount; ++index)
        m_propertyToAttribute[index] = index;
    return PE_RESULT_NO_ERROR;
}

PResult PBinaryParser::completeSchema()
{
    // A type whose own property was written is listed, so the property has
    // an entry to sit under (inherited properties sit under the ancestor).
    for (int32_t index = 1; index <= m_propertyCount; ++index)
    {
        if (m_propertyUsed[index] == 0)
            continue;
        // The flags go by position in the full list, so this must run before the list is compacted
        // below. A property can bring in a type of which no element was written, such as a base
        // type.
        const int32_t position = findSchemaElement(m_propertyOwner[index]);
        if (position >= 0)
            m_elementUsed[position] = 1;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_schemaTypeCount; ++i)
    {
        // Moving entries forward keeps their order, so the list is still sorted for
        // findSchemaElement in the next loop.
        if (m_elementUsed[i] != 0)
            m_schemaTypes[kept++] = m_schemaTypes[i];
    }
    m_schemaTypeCount = kept;
    // Numbers now differ from those used while measuring. The measured sizes still hold, since a
    // number takes 4 bytes whatever its value.
    int32_t next = 0;
    for (int32_t index = 1; index <= m_propertyCount; ++index)
    {
        const bool listed = m_propertyUsed[index] != 0 && findSchemaElement(m_propertyOwner[index]) >= 0;
        m_propertyToAttribute[index] = listed ? ++next : 0;
    }
    m_attributeCount = static_cast<uint32_t>(next);
    m_elementCount = m_schemaTypeCount;
    return PE_RESULT_NO_ERROR;
}

// Must count exactly what writeSchema writes, under the same conditions, or endSize finds a wrong
// file length in the real pass. A type named NODE with one listed attribute named id takes 12 + 4
// + 8 + 2 = 26 bytes.
uint64_t PBinaryParser::schemaSize() const
{
    uint64_t size = 0;
    for (uint32_t i = 0; i < m_schemaTypeCount; ++i)
    {
        const PElement* type = m_schemaTypes[i];
        size += c_schemaElementSize + std::strlen(type->getName());
        for (int32_t a = 0; a < type->m_attributeCount; ++a)
        {
            const PAttributeDefinition& definition = type->m_attributes[a];
            if (definition.m_index != nullptr && *definition.m_index > 0 && *definition.m_index <= m_propertyCount &&
                m_propertyToAttribute[*definition.m_index] != 0)
                size += c_schemaAttributeSize + std::strlen(definition.m_name);
        }
    }
    return size;
}

PResult PBinaryParser::writeSchema()
{
    PResult result = PE_RESULT_NO_ERROR;
    for (uint32_t i = 0; i < m_schemaTypeCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        const PElement* type = m_schemaTypes[i];
        const uint32_t nameLength = static_cast<uint32_t>(std::strlen(type->getName()));
        uint32_t listed = 0;
        for (int32_t a = 0; a < type->m_attributeCount; ++a)
        {
            const int32_t* index = type->m_attributes[a].m_index;
            if (index != nullptr && *index > 0 && *index <= m_propertyCount && m_propertyToAttribute[*index] != 0)
                ++listed;
        }
        // beginElement derives the same number i + 1 from the type's position, so the list must
        // not change once the schema is written.
        if ((result = putU32(i + 1)) != PE_RESULT_NO_ERROR || (result = putU32(nameLength)) != PE_RESULT_NO_ERROR ||
            (result = put(type->getName(), nameLength)) != PE_RESULT_NO_ERROR ||
            (result = putU32(listed)) != PE_RESULT_NO_ERROR)
            break;
        for (int32_t a = 0; a < type->m_attributeCount && result == PE_RESULT_NO_ERROR; ++a)
        {
            const PAttributeDefinition& definition = type->m_attributes[a];
            if (definition.m_index == nullptr || *definition.m_index <= 0 || *definition.m_index > m_propertyCount ||
                m_propertyToAttribute[*definition.m_index] == 0)
                continue;
            const uint32_t length = static_cast<uint32_t>(std::strlen(definition.m_name));
            if ((result = putU32(static_cast<uint32_t>(m_propertyToAttribute[*definition.m_index]))) ==
                    PE_RESULT_NO_ERROR &&
                (result = putU32(length)) == PE_RESULT_NO_ERROR)
                result = put(definition.m_name, length);
        }
    }
    return result;
}

// Starts a pass and picks its schema: the declared one for a single pass, all candidates for pass
// 1 or higher, or what the measuring pass flagged for pass 0. The measuring pass must come first,
// because the real one takes its sizes from it.
PResult PBinaryParser::writeHeader(int32_t pass)
{
    if (m_stream == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The constructor ended without its property tables although there are properties, so no
    // attribute could be written.
    if (m_propertyCount <= 0 && getAttributeCount() > 0)
        return PE_RESULT_OUT_OF_MEMORY;
    m_depth = 0;
    m_remaining = 0;
    m_nextSerial = 0;
    m_attributeBlockOpen = false;
    setCurrentElement(nullptr);
    // The table numbers this pass's texts from 0, whatever was written before.
    m_strings.clear();

    if (m_singlePass)
    {
        m_measuring = false;
        // In a single pass the numbers must be fixed before the first record, and the size fields
        // are filled in afterwards, which needs a stream that can be written at an earlier
        // position.
        if (!m_declaredSchema || dynamic_cast<PMemoryStream*>(m_stream) == nullptr)
            return PE_RESULT_UNKNOWN_ERROR;
    }
    else if (pass >= 1)
    {
        m_measuring = true;
        m_sizeCount = 0;
        const PResult result = buildCandidateSchema();
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    else
    {
        m_measuring = false;
        if (m_sizeCount == 0)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        completeSchema();
        // The measuring pass left the schema out of the file length.
        const uint64_t length = uint64_t(m_sizes[0]) + schemaSize();
        if (length > UINT32_MAX)
            return PE_RESULT_UNKNOWN_ERROR;
        // Entry 0 is the file length, because its beginSize below is the first of the pass. It has
        // to be corrected before that call writes it.
        m_sizes[0] = static_cast<uint32_t>(length);
    }

    PResult result = PE_RESULT_NO_ERROR;
    if (!m_measuring)
        result = put(c_magic, sizeof(c_magic));
    if (result == PE_RESULT_NO_ERROR)
        result = beginSize();
    // While measuring, zeros stand for the two counts that are not known yet; they take the same 8
    // bytes.
    if (result == PE_RESULT_NO_ERROR)
        result = putU32(m_measuring ? 0 : m_attributeCount);
    if (result == PE_RESULT_NO_ERROR)
        result = putU32(m_measuring ? 0 : m_elementCount);
    if (result == PE_RESULT_NO_ERROR && !m_measuring)
        result = writeSchema();
    if (result == PE_RESULT_NO_ERROR && m_stringTableMode)
    {
        // Sixteen zero bytes keep the place of the table's offset and length; writeStringTable
        // fills them in once both are known.
        m_stringTableFieldPosition = m_stream->tell();
        if ((result = putU64(0)) == PE_RESULT_NO_ERROR)
            result = putU64(0);
    }
    return result;
}

// Appends the collected texts and then patches their place into the header. String-table mode
// therefore needs a memory stream even when writing in two passes.
PResult PBinaryParser::writeStringTable()
{
    PMemoryStream* memory = dynamic_cast<PMemoryStream*>(m_stream);
    if (memory == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    const uint64_t tablePosition = m_stream->tell();
    // put goes on counting after the file length was closed, so the difference gives the table's
    // length: a single text of 3 characters makes 4 + 4 + 3 = 11.
    const uint64_t before = m_remaining;
    const uint32_t count = m_strings.getCount();
    PResult result = putU32(count);
    for (uint32_t index = 0; index < count && result == PE_RESULT_NO_ERROR; ++index)
    {
        const char* text = m_strings.getString(index);
        const uint32_t length = static_cast<uint32_t>(std::strlen(text));
        if ((result = putU32(length)) == PE_RESULT_NO_ERROR)
            result = put(text, length);
    }
    if (result != PE_RESULT_NO_ERROR)
        return result;
    unsigned char fields[16];
    storeBE64(fields, tablePosition);
    storeBE64(fields + 8, m_remaining - before);
    if (!memory->writeAt(m_stringTableFieldPosition, fields, sizeof(fields)))
        return PE_RESULT_UNKNOWN_ERROR;
    return PE_RESULT_NO_ERROR;
}

PResult PBinaryParser::writeFooter()
{
    if (m_stream == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Only the file length may still be open.
    if (m_attributeBlockOpen || m_depth != 1)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Closing the file length compares it with the measured one in the real pass and patches it in
    // a single pass. The string table is written after this and so stays outside that length.
    PResult result = endSize();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Fewer size fields than measured: the passes wrote different things.
    if (!m_measuring && !m_singlePass && m_nextSerial != m_sizeCount)
        return PE_RESULT_UNKNOWN_ERROR;
    if (m_stringTableMode && !m_measuring)
        result = writeStringTable();
    setCurrentElement(nullptr);
    return result;
}

// Writes the type's number and opens two nested sizes, the element's and that of its attribute
// block, which is the layout nextElement reads. A matching endElement or endEmptyElement has to
// follow.
PResult PBinaryParser::beginElement(const PElement* type)
{
    if (m_stream == nullptr || m_depth == 0)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    if (type == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = closeAttributeBlock();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    const int32_t position = findSchemaElement(type);
    // A type outside this pass's schema has no number to write, for example one that was not
    // declared for a single pass.
    if (position < 0)
        return PE_RESULT_UNKNOWN_ERROR;
    if (m_measuring)
        m_elementUsed[position] = 1;
    if ((result = putU32(static_cast<uint32_t>(position) + 1)) != PE_RESULT_NO_ERROR ||
        (result = beginSize()) != PE_RESULT_NO_ERROR || (result = beginSize()) != PE_RESULT_NO_ERROR)
        return result;
    m_attributeBlockOpen = true;
    setCurrentElement(type);
    return PE_RESULT_NO_ERROR;
}

// The length comes separately because the text for an unsaved link target is one zero byte, which
// strlen would count as 0. The value is the length and the characters, or just a table position in
// string-table mode, so abc makes a value of 7 or 4 bytes.
PResult PBinaryParser::writeTextAttribute(int32_t index, const char* text, uint32_t length)
{
    if (getCurrentElement() == nullptr || !m_attributeBlockOpen)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    if (text == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (index <= 0 || index > m_propertyCount)
        return PE_RESULT_UNKNOWN_ERROR;
    // Readers refuse longer texts; writing one would make an unreadable file.
    if (length > c_parserMaxTextLength)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (m_measuring)
        m_propertyUsed[index] = 1;
    const int32_t attribute = m_propertyToAttribute[index];
    if (attribute == 0)
        return PE_RESULT_UNKNOWN_ERROR;
    PResult result = putU32(static_cast<uint32_t>(attribute));
    if (result == PE_RESULT_NO_ERROR)
        result = beginSize();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (m_stringTableMode)
    {
        int32_t stringIndex = -1;
        if (m_strings.addString(text, &stringIndex) == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        result = putU32(static_cast<uint32_t>(stringIndex));
    }
    else if ((result = putU32(length)) == PE_RESULT_NO_ERROR)
        result = put(text, length);
    return result != PE_RESULT_NO_ERROR ? result : endSize();
}

PResult PBinaryParser::writeAttribute(int32_t index, int32_t kind, const void* value)
{
    if (getCurrentElement() == nullptr || !m_attributeBlockOpen)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    if (value == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (kind == PE_ATTRIBUTE_KIND_STRING)
    {
        const char* text = static_cast<const char*>(value);
        const size_t length = std::strlen(text);
        // Capped before the cast, so a huge length cannot wrap to a small one and slip under the
        // limit in writeTextAttribute.
        return writeTextAttribute(index, text, length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length));
    }
    uint32_t words = 0;
    uint32_t width = 4;
    switch (kind)
    {
    case PE_ATTRIBUTE_KIND_INT:
    case PE_ATTRIBUTE_KIND_FLOAT:
    case PE_ATTRIBUTE_KIND_FLOAT2:
    case PE_ATTRIBUTE_KIND_FLOAT3:
    case PE_ATTRIBUTE_KIND_FLOAT4:
        words = getValueKindLayout(kind).m_valueSize / 4;
        break;
    case PE_ATTRIBUTE_KIND_INT64:
        words = 1;
        width = 8;
        break;
    default:
        // Links go through writeLinkAttribute; anything else is no kind.
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    }
    if (index <= 0 || index > m_propertyCount)
        return PE_RESULT_UNKNOWN_ERROR;
    if (m_measuring)
        m_propertyUsed[index] = 1;
    const int32_t attribute = m_propertyToAttribute[index];
    if (attribute == 0)
        return PE_RESULT_UNKNOWN_ERROR;
    // The bytes are swapped in a copy, as the caller's value must stay unchanged. 16 bytes hold
    // the largest kind, four floats.
    unsigned char bytes[16];
    std::memcpy(bytes, value, words * width);
    swapUnits(bytes, words, width);
    PResult result = putU32(static_cast<uint32_t>(attribute));
    if (result == PE_RESULT_NO_ERROR)
        result = beginSize();
    if (result == PE_RESULT_NO_ERROR)
        result = put(bytes, words * width);
    return result != PE_RESULT_NO_ERROR ? result : endSize();
}

// Links are stored as texts. There are three cases: a link still pending, a target that is not
// saved, and an ordinary target, whose text formatLinkText makes.
PResult PBinaryParser::writeLinkAttribute(int32_t index, int32_t kind, const PLinkProxyBase* link)
{
    if (kind != PE_ATTRIBUTE_KIND_LINK)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    if (link == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const PObject* target = link->getTarget();
    char text[c_parserMaxTextLength + 1];
    if (target == nullptr)
    {
        // Not resolved yet: the text of its pending request keeps the link.
        const PResult result = getUnresolvedLinkText(*link, text, sizeof(text));
        if (result != PE_RESULT_NO_ERROR)
            return result;
        return writeTextAttribute(index, text, static_cast<uint32_t>(std::strlen(text)));
    }
    // A PFakeLinkProxy is exempt even when transient, so its link text is still written.
    if (target->isTransient() && target->getElement() != &PFakeLinkProxy::s_element)
    {
        // A target that is not saved: a text of one zero byte.
        static const char c_unsavedTarget[1] = {'\0'};
        return writeTextAttribute(index, c_unsavedTarget, 1);
    }
    const PResult result = formatLinkText(target, m_database, text, sizeof(text));
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return writeTextAttribute(index, text, static_cast<uint32_t>(std::strlen(text)));
}

PResult PBinaryParser::endEmptyElement()
{
    // Depth 1 is the file length, so an open element needs at least 2. The attribute block is
    // closed before the element, since the inner size is part of the outer one.
    if (m_depth < 2)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    PResult result = closeAttributeBlock();
    if (result == PE_RESULT_NO_ERROR)
        result = endSize();
    setCurrentElement(nullptr);
    return result;
}

// The type is not compared with the open element; whichever was begun last is closed.
PResult PBinaryParser::endElement(const PElement*) { return endEmptyElement(); }

PResult PBinaryParser::writeData(const PDataTypeInfo* type, const void* buffer, uint32_t count)
{
    if (type == nullptr || (buffer == nullptr && count > 0))
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (m_depth < 2)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Data is content, so the attribute block must be closed before the bytes are counted, or they
    // would be added to its size.
    PResult result = closeAttributeBlock();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    setCurrentElement(nullptr);
    const uint32_t componentSize = type->m_componentSize;
    const uint64_t total = uint64_t(count) * componentSize * type->m_componentCount;
    if (total > UINT32_MAX)
        return PE_RESULT_UNKNOWN_ERROR;
    if (m_measuring)
    {
        m_remaining += total;
        return PE_RESULT_NO_ERROR;
    }
    const bool swap = componentSize == 2 || componentSize == 4 || componentSize == 8;
    // Single bytes and units of other widths go out unchanged, straight from the caller's buffer.
    if (!swap)
        return put(buffer, static_cast<uint32_t>(total));
    unsigned char converted[c_conversionBufferSize];
    const unsigned char* source = static_cast<const unsigned char*>(buffer);
    for (uint64_t done = 0; done < total && result == PE_RESULT_NO_ERROR;)
    {
        // The buffer's 4096 bytes are a multiple of 2, 4 and 8, so no unit is split between two
        // pieces; 10000 bytes go out as 4096, 4096 and 1808.
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(total - done, sizeof(converted)));
        std::memcpy(converted, source + done, piece);
        swapUnits(converted, piece / componentSize, componentSize);
        result = put(converted, piece);
        done += piece;
    }
    return result;
}

} // namespace PSSG
