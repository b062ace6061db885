/*
 * Holds the typed attribute values of the element being read in one memory block, and moves values
 * between that block, the callers and the output. The constructor lays the block out from the
 * registry; derived parsers then fill slots and presence flags as they advance, and getAttribute,
 * the exchange functions and getTextAttribute read them until the next element. Each exchange
 * function reads or writes according to the direction of the bound stream, so open has to come
 * first when loading. The link functions translate between objects and "database#name" texts. The
 * free functions at the end map enumeration texts, bound counts read from a file, and walk start
 * and end tags by depth.
 */
#include "scenegraph/io/PSSGParser.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"

#include <cstring>

namespace PSSG
{
PElement PParser::s_element(&PBase::s_element);

namespace
{
// Each part of the slot block starts on this boundary.
constexpr uint64_t c_partAlignment = 16;
// Text slots hold c_parserMaxTextLength characters and a terminator.
constexpr uint32_t c_textSlotSize = c_parserMaxTextLength + 1;

// Rounds up to a multiple of alignment, which must be a power of two for the mask to work: 13 with
// 16 gives 28 & ~15 = 16, and 16 stays 16.
uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// An empty text to write for a null string.
const char c_emptyText[] = "";
} // namespace

PValueKindLayout getValueKindLayout(int32_t kind)
{
    switch (kind)
    {
    case PE_ATTRIBUTE_KIND_INT:
        return {4, 4, 4};
    case PE_ATTRIBUTE_KIND_STRING:
        // The value and slot sizes differ here: the caller receives a pointer, while the slot
        // holds the 4096 bytes of text it points to.
        return {sizeof(const char*), c_textSlotSize, 1};
    case PE_ATTRIBUTE_KIND_FLOAT:
        return {4, 4, 4};
    case PE_ATTRIBUTE_KIND_FLOAT2:
        return {8, 8, 8};
    case PE_ATTRIBUTE_KIND_FLOAT3:
        // Only 12 bytes are copied out, but the slot takes 16.
        return {12, 16, 16};
    case PE_ATTRIBUTE_KIND_FLOAT4:
        return {16, 16, 16};
    case PE_ATTRIBUTE_KIND_INT64:
        return {8, 8, 8};
    default:
        // Links are written only (read back as kind 2 texts); anything else
        // is not a value kind.
        return {0, 0, 0};
    }
}

// Works in two passes over the attributes, one to size the block and one to hand out slots. Every
// early return leaves the tables null and the count 0, a state in which the accessors answer null,
// 0 or false.
PParser::PParser(const PElementRegistry* registry)
{
    const PElementRegistry& source = registry != nullptr ? *registry : PElementRegistry::s_get();
    const int32_t count = source.getAttributeCount();
    if (count <= 0)
        return;

    // One entry per index 0..count; index 0 stays empty.
    const uint64_t entries = static_cast<uint64_t>(count) + 1;
    // With 3 attributes and 8-byte pointers there are 4 entries, so the pointer table takes 32
    // bytes and the presence and kind tables 16 each.
    const uint64_t pointerBytes = alignUp(entries * sizeof(void*), c_partAlignment);
    const uint64_t presenceBytes = alignUp(entries, c_partAlignment);
    const uint64_t kindBytes = alignUp(entries, c_partAlignment);
    // An int, a string and a float4 in that order give 4, then 4 + 4096 = 4100, then 4112 + 16 =
    // 4128 bytes.
    uint64_t slotBytes = 0;
    for (int32_t index = 1; index <= count; ++index)
    {
        const PAttributeDefinition* definition = source.getAttributeByIndex(index);
        const PValueKindLayout layout = getValueKindLayout(definition != nullptr ? definition->m_kind : 0);
        if (layout.m_slotSize != 0)
            slotBytes = alignUp(slotBytes, layout.m_slotAlignment) + layout.m_slotSize;
    }
    const uint64_t total = pointerBytes + presenceBytes + kindBytes + slotBytes;
    // The sum is kept in 64 bits so that it can be compared before it is narrowed to size_t.
    if (total > SIZE_MAX)
        return;

    unsigned char* block = static_cast<unsigned char*>(PMalloc(static_cast<size_t>(total)));
    if (block == nullptr)
        return;
    // Only the three tables are cleared. The slots keep whatever the memory held, and the zero
    // presence flags stop getAttribute from handing that out.
    std::memset(block, 0, static_cast<size_t>(pointerBytes + presenceBytes + kindBytes));
    // This is the pointer the destructor frees; the other tables point into the same block and
    // must not be freed on their own.
    m_slotStorage = block;
    m_valueSlots = reinterpret_cast<void**>(block);
    m_presence = block + pointerBytes;
    m_kinds = m_presence + presenceBytes;
    unsigned char* slots = m_kinds + kindBytes;
    uint64_t offset = 0;
    for (int32_t index = 1; index <= count; ++index)
    {
        const PAttributeDefinition* definition = source.getAttributeByIndex(index);
        const int32_t kind = definition != nullptr ? definition->m_kind : 0;
        const PValueKindLayout layout = getValueKindLayout(kind);
        if (layout.m_slotSize == 0)
        {
            // Links keep their kind (writers check it) but have no slot.
            m_kinds[index] = kind == PE_ATTRIBUTE_KIND_LINK ? static_cast<uint8_t>(kind) : 0;
            continue;
        }
        // The rounding must match the sizing pass step for step, or the last slots would run past
        // the end of the block.
        offset = alignUp(offset, layout.m_slotAlignment);
        m_valueSlots[index] = slots + offset;
        m_kinds[index] = static_cast<uint8_t>(kind);
        offset += layout.m_slotSize;
    }
    // Set last: it is the upper bound that the index checks in the accessors use.
    m_attributeCount = count;
}

PParser::~PParser() { PFree(m_slotStorage); }

const PElement* PParser::getElement() const { return &s_element; }

bool PParser::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

bool PParser::getAttribute(int32_t index, void* value)
{
    // getSlot has to run first, because it rejects indices outside the range before m_presence is
    // indexed with them.
    void* slot = getSlot(index);
    if (slot == nullptr || value == nullptr || m_presence[index] == 0)
        return false;
    const int32_t kind = m_kinds[index];
    if (kind == PE_ATTRIBUTE_KIND_STRING)
    {
        *static_cast<const char**>(value) = static_cast<const char*>(slot);
        return true;
    }
    // The size comes from the recorded kind, so value must have room for that kind. loadAttribute
    // and getTextAttribute check the kind before they call.
    std::memcpy(value, slot, getValueKindLayout(kind).m_valueSize);
    return true;
}

PResult PParser::open(PStream* stream, PDatabase* database, PLinkResolver* linkResolver)
{
    // The three pointers are only stored. The named link handler and the presence flags are left
    // untouched here and in close, so a handler set before open stays in force.
    m_stream = stream;
    m_database = database;
    m_linkResolver = linkResolver;
    m_currentElement = nullptr;
    return PE_RESULT_NO_ERROR;
}

PResult PParser::close()
{
    m_stream = nullptr;
    m_database = nullptr;
    m_currentElement = nullptr;
    m_linkResolver = nullptr;
    return PE_RESULT_NO_ERROR;
}

int32_t PParser::getPassCount() { return 1; }

bool PParser::skipElement() { return false; }

bool PParser::canSkipElements() { return false; }

uint64_t PParser::getRemainingContentBytes() const { return UINT64_MAX; }

void PParser::addSchemaElement(const PElement*) {}

PResult PParser::getReadError() const { return PE_RESULT_NO_ERROR; }

PResult PParser::formatLinkText(const PObject* target, const PDatabase* saving, char* buffer, size_t size)
{
    if (target == nullptr || buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const char* databaseName = nullptr;
    const char* name = nullptr;
    // The comparison is for this exact element type; an object with any other element takes the
    // branch that uses its own name and database.
    if (target->getElement() == &PFakeLinkProxy::s_element)
    {
        // A stand-in for an object of a database that is not loaded keeps
        // the link as it was read.
        const PFakeLinkProxy* fake = static_cast<const PFakeLinkProxy*>(target);
        databaseName = fake->getDatabaseName();
        name = fake->getObjectName();
        // It stands for an object of another database: without both names
        // the link could not be found again.
        if (databaseName == nullptr || databaseName[0] == '\0' || name == nullptr || name[0] == '\0')
            return PE_RESULT_OBJECT_NOT_FOUND;
    }
    else
    {
        const PDatabase* database = target->getDatabase();
        name = target->getName();
        // Across databases an empty database name could not be found again.
        if (name == nullptr || name[0] == '\0' || database == nullptr || database->getName() == nullptr ||
            (database != saving && database->getName()[0] == '\0'))
            return PE_RESULT_OBJECT_NOT_FOUND;
        // The own database is implied by an empty database part.
        databaseName = database == saving ? "" : database->getName();
    }
    const size_t databaseLength = std::strlen(databaseName);
    const size_t nameLength = std::strlen(name);
    // The two added ones are the '#' and the terminator. Object "box" in the saving database needs
    // 0 + 1 + 3 + 1 = 5 bytes for "#box"; from database "lib" it needs 8. The test precedes the
    // first write, so a failing call leaves buffer unchanged.
    if (databaseLength + 1 + nameLength + 1 > size)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    std::memcpy(buffer, databaseName, databaseLength);
    buffer[databaseLength] = '#';
    // The extra byte copies the terminator along with the name.
    std::memcpy(buffer + databaseLength + 1, name, nameLength + 1);
    return PE_RESULT_NO_ERROR;
}

PResult PParser::getUnresolvedLinkText(const PLinkProxyBase& link, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Emptied up front so that the early return below already leaves a valid text.
    buffer[0] = '\0';
    // A proxy without a member cannot be told apart from other such proxies.
    if (link.getSlot() == nullptr)
        return PE_RESULT_NO_ERROR;
    switch (PLinkResolver::getLinkText(link, buffer, size))
    {
    case PE_RESULT_NO_ERROR:
        return PE_RESULT_NO_ERROR;
    case PE_RESULT_OBJECT_NOT_FOUND:
        // Never requested: an empty link.
        buffer[0] = '\0';
        return PE_RESULT_NO_ERROR;
    default:
        // Whatever getLinkText may have written is discarded, so a caller that ignores the result
        // sees an empty link and not a partial one.
        buffer[0] = '\0';
        return PE_RESULT_UNKNOWN_ERROR;
    }
}

PObject* PParser::findLinkTarget(PDatabase* database, const char* linkText)
{
    if (database == nullptr || linkText == nullptr)
        return nullptr;
    // The split is at the first '#', so a later one belongs to the object name. "#box" has a
    // database part of length 0 and skips the name check; "lib#box" has length 3 and must match
    // this database's name.
    const char* hash = std::strchr(linkText, '#');
    const size_t databaseLength = hash != nullptr ? static_cast<size_t>(hash - linkText) : std::strlen(linkText);
    if (databaseLength != 0)
    {
        const char* own = database->getName();
        // Lengths are compared first, since strncmp over 3 characters alone would accept "library"
        // for "lib".
        if (own == nullptr || std::strlen(own) != databaseLength || std::strncmp(own, linkText, databaseLength) != 0)
            return nullptr;
    }
    // A database name alone stands for its object named "object".
    return database->link(hash != nullptr ? hash + 1 : "object");
}

PResult PParser::requestLink(PObject* object, const char* linkText, PLinkProxyBase& proxy)
{
    if (object == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (linkText == nullptr || linkText[0] == '\0')
        return PE_RESULT_NO_ERROR;
    // A handler takes over completely: its result is returned and no lookup by name is tried here.
    if (m_namedLinkHandler != nullptr)
        return m_namedLinkHandler->makeLink(object, linkText, proxy);
    // A parser that is not bound to a database falls back to the one the object belongs to.
    PObject* target = findLinkTarget(m_database != nullptr ? m_database : object->getDatabase(), linkText);
    if (target == nullptr)
        return PE_RESULT_NO_ERROR;
    return PLinkHandlerDirect::s_singleton.link(object, target, proxy);
}

// A parser without a stream counts as saving, so an exchange call before open or after close goes
// to writeAttribute.
bool PParser::isLoading() const { return m_stream != nullptr && m_stream->getDirection() == PSTREAM_INPUT; }

bool PParser::loadAttribute(int32_t index, int32_t expectedKind, void* value)
{
    // A property of another kind would copy a value of another size.
    if (getAttributeKind(index) != expectedKind)
        return false;
    return getAttribute(index, value);
}

PResult PParser::exchangeBool(int32_t index, bool& value)
{
    if (isLoading())
    {
        // A separate integer receives the four bytes that an int property copies, which a bool
        // need not have room for.
        int32_t stored = 0;
        if (loadAttribute(index, PE_ATTRIBUTE_KIND_INT, &stored))
            value = stored == 1;
        return PE_RESULT_NO_ERROR;
    }
    const int32_t stored = value ? 1 : 0;
    return writeAttribute(index, PE_ATTRIBUTE_KIND_INT, &stored);
}

PResult PParser::exchangeInt(int32_t index, int32_t& value)
{
    if (isLoading())
    {
        // A missing attribute is not reported, so the caller has to put its default into value
        // beforehand.
        loadAttribute(index, PE_ATTRIBUTE_KIND_INT, &value);
        return PE_RESULT_NO_ERROR;
    }
    return writeAttribute(index, PE_ATTRIBUTE_KIND_INT, &value);
}

PResult PParser::exchangeFloat(int32_t index, float& value)
{
    if (isLoading())
    {
        loadAttribute(index, PE_ATTRIBUTE_KIND_FLOAT, &value);
        return PE_RESULT_NO_ERROR;
    }
    return writeAttribute(index, PE_ATTRIBUTE_KIND_FLOAT, &value);
}

PResult PParser::exchangeFloat3(int32_t index, float* value)
{
    if (value == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (isLoading())
    {
        loadAttribute(index, PE_ATTRIBUTE_KIND_FLOAT3, value);
        return PE_RESULT_NO_ERROR;
    }
    return writeAttribute(index, PE_ATTRIBUTE_KIND_FLOAT3, value);
}

PResult PParser::exchangeFloat4(int32_t index, float* value)
{
    if (value == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (isLoading())
    {
        loadAttribute(index, PE_ATTRIBUTE_KIND_FLOAT4, value);
        return PE_RESULT_NO_ERROR;
    }
    return writeAttribute(index, PE_ATTRIBUTE_KIND_FLOAT4, value);
}

PResult PParser::exchangeString(int32_t index, const char*& value)
{
    if (isLoading())
    {
        const int32_t kind = getAttributeKind(index);
        // Link properties pass this test, yet the constructor gives them no slot. getAttribute of
        // this class therefore answers false for them and value stays as it was; a derived
        // parser's override may answer otherwise.
        if (kind == PE_ATTRIBUTE_KIND_STRING || kind == PE_ATTRIBUTE_KIND_LINK)
        {
            const char* text = nullptr;
            if (getAttribute(index, &text))
                value = text;
        }
        return PE_RESULT_NO_ERROR;
    }
    // Strings are passed as the text pointer itself, unlike the other kinds, which pass the
    // address of the variable.
    return writeAttribute(index, PE_ATTRIBUTE_KIND_STRING, value != nullptr ? value : c_emptyText);
}

int32_t PParser::getAttributeKind(int32_t index) const
{
    if (m_kinds == nullptr || index <= 0 || index > m_attributeCount)
        return 0;
    return m_kinds[index];
}

void* PParser::getSlot(int32_t index) const
{
    if (m_valueSlots == nullptr || index <= 0 || index > m_attributeCount)
        return nullptr;
    return m_valueSlots[index];
}

bool PParser::isPresent(int32_t index) const
{
    if (m_presence == nullptr || index <= 0 || index > m_attributeCount)
        return false;
    return m_presence[index] != 0;
}

void PParser::setPresent(int32_t index, bool present)
{
    // Indices out of range are ignored without a report, so a derived parser may pass on an index
    // of 0.
    if (m_presence == nullptr || index <= 0 || index > m_attributeCount)
        return;
    m_presence[index] = present ? 1 : 0;
}

void PParser::clearPresence()
{
    // The table has one flag more than the count, for the unused index 0. Slot contents stay and
    // are merely hidden until their flag is set again.
    if (m_presence != nullptr)
        std::memset(m_presence, 0, static_cast<size_t>(m_attributeCount) + 1);
}

const char* getEnumName(const CommonCore::tvEnumDesc<int32_t>* table, int32_t value)
{
    if (table != nullptr)
    {
        for (const CommonCore::tvEnumDesc<int32_t>* entry = table; entry->m_name != nullptr; ++entry)
        {
            if (entry->m_value == value)
                return entry->m_name;
        }
    }
    return CommonCore::TV_ENUM_UNKNOWN_NAME;
}

int32_t getEnumValue(const CommonCore::tvEnumDesc<int32_t>* table, const char* text)
{
    if (table == nullptr)
        return 0;
    // Declared outside the loop because after a search without a match it rests on the end entry,
    // whose value is the default. A null text matches nothing and so also ends there.
    const CommonCore::tvEnumDesc<int32_t>* entry = table;
    for (; entry->m_name != nullptr; ++entry)
    {
        if (text != nullptr && std::strcmp(entry->m_name, text) == 0)
            return entry->m_value;
    }
    return entry->m_value;
}

PResult readFailure(const PParser& parser)
{
    // Never answers 0, so a loader can return it directly after a failed read, even when the file
    // simply ended.
    const PResult error = parser.getReadError();
    return error != PE_RESULT_NO_ERROR ? error : PE_RESULT_CORRUPT_DATA_SOURCE;
}

uint64_t remainingBytes(const PParser& parser)
{
    uint64_t bound = parser.getRemainingContentBytes();
    if (PStream* stream = parser.getStream())
    {
        const uint64_t size = stream->getSize();
        const uint64_t position = stream->tell();
        // The smaller bound wins: a stream of 1000 bytes at position 400 limits an unknown element
        // size to 600. A size of 0 is taken as unknown, and the comparison with position keeps the
        // unsigned subtraction from wrapping.
        if (size != 0 && size >= position && size - position < bound)
            bound = size - position;
    }
    return bound;
}

// End tags must be requested, as the depth count depends on them. With one child, its start raises
// depth to 1, its end lowers it to 0, and the next end tag finds 0 and is the element's own.
bool skipElement(PParser& parser)
{
    int32_t depth = 0;
    while (parser.nextElement(true))
    {
        const PElement* current = parser.getCurrentElement();
        if (current == nullptr)
            continue; // a data block: no element
        if (current != &PElement::s_endOfElement)
            ++depth;
        else if (depth-- == 0)
            return true;
    }
    return false;
}

// Looks at the current position before moving, unlike skipElement, so a parser already on the end
// tag stays there. It must not be called on the element's own start tag: that would count as a
// child, and the walk would run on to the parent's end tag.
PResult skipRestOfElement(PParser& parser)
{
    int32_t depth = 0;
    for (;;)
    {
        const PElement* current = parser.getCurrentElement();
        if (current == &PElement::s_endOfElement)
        {
            if (depth == 0)
                return PE_RESULT_NO_ERROR;
            --depth;
        }
        else if (current != nullptr)
            ++depth;
        if (!parser.nextElement(true))
            return readFailure(parser);
    }
}

const char* getTextAttribute(PParser& parser, int32_t index)
{
    // The kind is tested before the read because getAttribute copies by kind: a float4 property
    // would put 16 bytes into the pointer variable below.
    const int32_t kind = parser.getAttributeKind(index);
    if (kind != PE_ATTRIBUTE_KIND_STRING && kind != PE_ATTRIBUTE_KIND_LINK)
        return nullptr;
    const char* text = nullptr;
    return parser.getAttribute(index, &text) ? text : nullptr;
}

PResult leaveElement(PParser& parser)
{
    // The first step must land on the end tag and the second moves past it. A remaining child or
    // data block is a failure, and so is having nothing after the end tag; without a read error
    // both give 6.
    if (!parser.nextElement(true) || parser.getCurrentElement() != &PElement::s_endOfElement ||
        !parser.nextElement(true))
        return readFailure(parser);
    return PE_RESULT_NO_ERROR;
}

PResult leaveRestOfElement(PParser& parser)
{
    // On success the parser stands on the end tag, so a single step is enough to leave the
    // element. As in leaveElement, something has to follow it.
    const PResult result = skipRestOfElement(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return parser.nextElement(true) ? PE_RESULT_NO_ERROR : readFailure(parser);
}

} // namespace PSSG
