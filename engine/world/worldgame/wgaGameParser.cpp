// wgaGameParser.cpp
#include "engine/world/worldgame/wgaGameParser.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstdlib>
#include <cstring>

namespace Tarvel
{
using namespace PSSG;

namespace
{
// Longest texts read into the string classes.
constexpr uint32_t c_fileNameCapacity = 257;
// Counts the terminator: a text of 1024 characters fits, and readString cuts a longer one.
constexpr uint32_t c_stringCapacity = 1025;
// Files before this version wrote valueless strings without an end tag.
constexpr int32_t c_stringEndTagVersion = 18;
// Files before this version stored unsigned shorts as two-byte buffers.
constexpr int32_t c_unsignedShortVersion = 12;
// Written into the start, end and block markers; isMarker accepts exactly this number, so raising
// it makes streams with the old markers unreadable.
constexpr int32_t c_markerVersion = 1;

// Global indices of the attributes, one array per element type.
int32_t s_intIndex[1], s_unsignedIntIndex[1], s_unsignedShortIndex[1], s_floatIndex[1], s_vector3Index[1],
    s_vector4Index[1], s_matrix4Index[1], s_colorIndex[1];
// Slot 0 is the name and slot 1 the value, length or size, in the order of the attribute tables
// below; the read and write code uses these positions directly.
int32_t s_stringIndex[2], s_uniStringIndex[2], s_bufferIndex[2];
// Slot 0 is the version in each of these arrays. A block start adds its depth in slot 1 and its
// name in slot 2.
int32_t s_startIndex[1], s_endIndex[1], s_blockStartIndex[3], s_blockEndIndex[1];

// Builds the table of a value element whose only attribute is its name; the value itself is the
// element's data.
#define TV_NAME_ONLY(array)                                                                                            \
    {                                                                                                                  \
        {                                                                                                              \
            "Name", &array[0], PE_ATTRIBUTE_KIND_STRING                                                                \
        }                                                                                                              \
    }
PAttributeDefinition s_intAttributes[] = TV_NAME_ONLY(s_intIndex);
PAttributeDefinition s_unsignedIntAttributes[] = TV_NAME_ONLY(s_unsignedIntIndex);
PAttributeDefinition s_unsignedShortAttributes[] = TV_NAME_ONLY(s_unsignedShortIndex);
PAttributeDefinition s_floatAttributes[] = TV_NAME_ONLY(s_floatIndex);
PAttributeDefinition s_vector3Attributes[] = TV_NAME_ONLY(s_vector3Index);
PAttributeDefinition s_vector4Attributes[] = TV_NAME_ONLY(s_vector4Index);
PAttributeDefinition s_matrix4Attributes[] = TV_NAME_ONLY(s_matrix4Index);
PAttributeDefinition s_colorAttributes[] = TV_NAME_ONLY(s_colorIndex);
#undef TV_NAME_ONLY
// "Value" is optional: writeString leaves it out for an empty text, and readString takes a missing
// one as empty.
PAttributeDefinition s_stringAttributes[] = {{"Name", &s_stringIndex[0], PE_ATTRIBUTE_KIND_STRING},
                                             {"Value", &s_stringIndex[1], PE_ATTRIBUTE_KIND_STRING}};
// "Length" counts 16-bit characters, not bytes, and the characters follow as the element's data.
PAttributeDefinition s_uniStringAttributes[] = {{"Name", &s_uniStringIndex[0], PE_ATTRIBUTE_KIND_STRING},
                                                {"Length", &s_uniStringIndex[1], PE_ATTRIBUTE_KIND_INT}};
// "Size" counts bytes; readBuffer compares it with the caller's capacity before it copies
// anything.
PAttributeDefinition s_bufferAttributes[] = {{"Name", &s_bufferIndex[0], PE_ATTRIBUTE_KIND_STRING},
                                             {"Size", &s_bufferIndex[1], PE_ATTRIBUTE_KIND_INT}};
// "Version" has to stay the first attribute of the marker elements, because isMarker and
// writeMarker take it from m_attributes[0].
PAttributeDefinition s_startAttributes[] = {{"Version", &s_startIndex[0], PE_ATTRIBUTE_KIND_INT}};
PAttributeDefinition s_endAttributes[] = {{"Version", &s_endIndex[0], PE_ATTRIBUTE_KIND_INT}};
PAttributeDefinition s_blockStartAttributes[] = {{"Version", &s_blockStartIndex[0], PE_ATTRIBUTE_KIND_INT},
                                                 {"BlockDepthLevel", &s_blockStartIndex[1], PE_ATTRIBUTE_KIND_INT},
                                                 {"Name", &s_blockStartIndex[2], PE_ATTRIBUTE_KIND_STRING}};
PAttributeDefinition s_blockEndAttributes[] = {{"Version", &s_blockEndIndex[0], PE_ATTRIBUTE_KIND_INT}};

// There is no range check: type has to be one of the PDATATYPE constants.
const PDataTypeInfo* dataType(uint32_t type) { return &PDataTypeInfo::s_builtIn[type]; }

// The first attribute of every value element is its "Name".
int32_t nameIndexOf(const PElement& type)
{
    // The index is read through the pointer at each call, so it is the current one even if it was
    // assigned after the table was built.
    return type.m_attributes != nullptr && type.m_attributeCount > 0 && type.m_attributes[0].m_index != nullptr
               ? *type.m_attributes[0].m_index
               : 0;
}

int32_t buildNumberOf(const char* text)
{
    if (text == nullptr)
        return 0;
    // The number after the last point counts: "2.7.145" gives 145. A text without a point, or with
    // no digits after the last one, gives 0.
    const char* point = std::strrchr(text, '.');
    return point != nullptr ? std::atoi(point + 1) : 0;
}
} // namespace

// Defines one static element of the parser and takes the attribute count from the table itself, so
// adding an attribute to a table needs no change here.
#define TV_GAME_ELEMENT(member, name, attributes)                                                                      \
    PElement wgaGameParser::member(name, nullptr, nullptr, attributes,                                                 \
                                   static_cast<int32_t>(sizeof(attributes) / sizeof(attributes[0])), 0)
TV_GAME_ELEMENT(s_intElement, "Int", s_intAttributes);
TV_GAME_ELEMENT(s_unsignedIntElement, "UnsignedInt", s_unsignedIntAttributes);
TV_GAME_ELEMENT(s_unsignedShortElement, "UnsignedShort", s_unsignedShortAttributes);
TV_GAME_ELEMENT(s_floatElement, "Float", s_floatAttributes);
TV_GAME_ELEMENT(s_vector3Element, "Vector3", s_vector3Attributes);
TV_GAME_ELEMENT(s_vector4Element, "Vector4", s_vector4Attributes);
TV_GAME_ELEMENT(s_matrix4Element, "Matrix4", s_matrix4Attributes);
TV_GAME_ELEMENT(s_colorElement, "Color", s_colorAttributes);
TV_GAME_ELEMENT(s_stringElement, "String", s_stringAttributes);
TV_GAME_ELEMENT(s_uniStringElement, "UniString", s_uniStringAttributes);
TV_GAME_ELEMENT(s_bufferElement, "Buffer", s_bufferAttributes);
TV_GAME_ELEMENT(s_startElement, "GameParserStart", s_startAttributes);
TV_GAME_ELEMENT(s_endElement, "GameParserEnd", s_endAttributes);
TV_GAME_ELEMENT(s_blockStartElement, "GameParserBlockStart", s_blockStartAttributes);
TV_GAME_ELEMENT(s_blockEndElement, "GameParserBlockEnd", s_blockEndAttributes);
#undef TV_GAME_ELEMENT

namespace
{
// Both registration and the written schema walk this list, so a new element type has to be added
// here as well as defined above.
PElement* const s_elements[] = {
    &wgaGameParser::s_intElement,       &wgaGameParser::s_unsignedIntElement, &wgaGameParser::s_unsignedShortElement,
    &wgaGameParser::s_floatElement,     &wgaGameParser::s_vector3Element,     &wgaGameParser::s_vector4Element,
    &wgaGameParser::s_matrix4Element,   &wgaGameParser::s_colorElement,       &wgaGameParser::s_stringElement,
    &wgaGameParser::s_uniStringElement, &wgaGameParser::s_bufferElement,      &wgaGameParser::s_startElement,
    &wgaGameParser::s_endElement,       &wgaGameParser::s_blockStartElement,  &wgaGameParser::s_blockEndElement,
};
} // namespace

bool wgaGameParser::s_registerElementTypes()
{
    bool registered = true;
    for (PElement* element : s_elements)
    {
        PElement::s_register(*element);
        // The lookup by name has to lead back to this very object, since reading compares element
        // pointers. It stands before "&& registered" so that it still runs for the remaining
        // elements after one has failed.
        registered = PElement::tokeniseElement(element->getName()) == element && registered;
    }
    return registered;
}

void wgaGameParser::addGameParserSchema(PParser& writer)
{
    // The writer needs the same element types that the read side recognises, so the whole list
    // goes in, whether or not a stream uses each type.
    for (PElement* element : s_elements)
        writer.addSchemaElement(element);
}

int32_t wgaGameParser::s_getFileVersion(const PDatabase* database)
{
    // Only the leading digits count, as atoi reads them; no database, no version or a text without
    // a number gives 0, which compares as older than all the version limits above.
    return database != nullptr && database->getFileVersion() != nullptr ? std::atoi(database->getFileVersion()) : 0;
}

int32_t wgaGameParser::s_getBuildNumber(const char* buildVersion) { return buildNumberOf(buildVersion); }

wgaGameParser::wgaGameParser(PParser* parser, Mode mode, const char* buildVersion, int32_t minorVersion,
                             const char* fileVersion)
    : m_parser(parser), m_mode(mode), m_minorVersion(minorVersion)
{
    // The versions are copied into the parser's own arrays, so the caller's texts need not outlive
    // the constructor. Null becomes an empty text, which the getters take as "ask the database".
    CommonCore::tvSnprintf(m_buildVersion, sizeof(m_buildVersion), "%s", buildVersion != nullptr ? buildVersion : "");
    CommonCore::tvSnprintf(m_fileVersion, sizeof(m_fileVersion), "%s", fileVersion != nullptr ? fileVersion : "");
}

// ---- Versions -----------------------------------------------------------------

int32_t wgaGameParser::fileVersionOfData() const
{
    // A version given to the constructor wins over the one in the database. This is the version
    // that decides how old forms are read, whatever the mode.
    if (m_fileVersion[0] != 0)
        return std::atoi(m_fileVersion);
    return m_parser != nullptr ? s_getFileVersion(m_parser->getDatabase()) : 0;
}

int32_t wgaGameParser::getFileVersion() const { return isWriting() ? c_fileVersion : fileVersionOfData(); }

int32_t wgaGameParser::getBuildNumber() const
{
    // When writing, the build is that of the running library, not the one given to the
    // constructor, which describes data being read.
    if (isWriting())
        return buildNumberOf(PDatabase::getCurrentVersion());
    if (m_buildVersion[0] != 0)
        return buildNumberOf(m_buildVersion);
    const PDatabase* database = m_parser != nullptr ? m_parser->getDatabase() : nullptr;
    return database != nullptr ? buildNumberOf(database->getVersion()) : 0;
}

int32_t wgaGameParser::getMinorVersion() const
{
    if (isWriting())
        return c_minorVersion;
    // A negative number means that none was given; 0 is a real minor version and is returned as it
    // stands.
    if (m_minorVersion >= 0)
        return m_minorVersion;
    const PDatabase* database = m_parser != nullptr ? m_parser->getDatabase() : nullptr;
    return database != nullptr ? database->getMinorVersion() : 0;
}

// ---- Stepping -------------------------------------------------------------------

bool wgaGameParser::advance() { return m_parser->nextElement(true); }

// Leaves an element whose content has been read: one step reaches its end and the second the
// element that follows, where the next read expects to stand. Callers have checked m_parser.
void wgaGameParser::consume()
{
    // The second step may find the end of the stream: the element itself has
    // been read, and the next read fails on the missing element.
    if (advance())
        advance();
}

void wgaGameParser::advanceOnce()
{
    // Elements that older files left without an end tag are read with one
    // step; this engine's forms always report the end of an element, so
    // that end is passed too, or the next read would stand on it.
    if (advance() && m_parser->getCurrentElement() == &PElement::s_endOfElement)
        advance();
}

bool wgaGameParser::step()
{
    // Skipping takes the whole element in one go when the parser can do it. On an end of element
    // there is nothing to skip, so a plain step is taken.
    const PElement* current = m_parser->getCurrentElement();
    if (m_parser->canSkipElements() && current != nullptr && current != &PElement::s_endOfElement)
        return m_parser->skipElement();
    return advance();
}

void wgaGameParser::setFailed(bool failed)
{
    // Failure is kept in pairs of states so that the stream still knows whether it is inside a
    // block: started goes with failed outside, in block with failed inside. A stream that has not
    // started or has ended keeps its state.
    if (failed)
    {
        if (m_state == c_started)
            m_state = c_failedOutsideBlock;
        else if (m_state == c_inBlock)
            m_state = c_failedInBlock;
    }
    else if (m_state == c_failedOutsideBlock)
        m_state = c_started;
    else if (m_state == c_failedInBlock)
        m_state = c_inBlock;
}

bool wgaGameParser::failRead()
{
    // The failure sticks: findValue refuses later values until skipBlock, or a call of
    // setFailed(false), restores the state.
    setFailed(true);
    return false;
}

// Checks that the stream stands on a value of this type and name, without moving it. There is no
// search: values have to be read in the order they were written, and a mismatch marks the stream
// as failed.
bool wgaGameParser::findValue(const PElement& type, const char* key)
{
    if (m_parser == nullptr || key == nullptr)
        return failRead();
    // Values are also accepted before begin(), for data that is read without the stream markers.
    if (m_state != c_notStarted && m_state != c_inBlock)
        return failRead(); // outside any block, or already failed
    if (m_parser->getCurrentElement() != &type)
        return failRead();
    // The comparison runs over the key's length only: the key "Pos" matches a stored "Position",
    // but the key "Position" does not match a stored "Pos".
    const char* name = getTextAttribute(*m_parser, nameIndexOf(type));
    // A stored name that merely begins with the key matches: older data
    // relied on it.
    if (name == nullptr || std::strncmp(name, key, std::strlen(key)) != 0)
        return failRead();
    return true;
}

bool wgaGameParser::isMarker(const PElement& type) const
{
    if (m_parser == nullptr || m_parser->getCurrentElement() != &type)
        return false;
    // A marker without a version attribute is refused, and so is one with another version. The
    // stream does not move, so callers can test before they read.
    int32_t version = 0;
    return m_parser->getAttribute(*type.m_attributes[0].m_index, &version) && version == c_markerVersion;
}

bool wgaGameParser::readMarker(const PElement& type)
{
    // On a mismatch neither the stream nor the state changes, so the caller can still try
    // something else at this place.
    if (!isMarker(type))
        return false;
    consume();
    return true;
}

bool wgaGameParser::writeMarker(const PElement& type)
{
    if (m_parser == nullptr)
        return false;
    const int32_t version = c_markerVersion;
    // The && chain stops at the first writer error, so the element is not closed after a failed
    // attribute.
    return m_parser->beginElement(&type) == PE_RESULT_NO_ERROR &&
           m_parser->writeAttribute(*type.m_attributes[0].m_index, PE_ATTRIBUTE_KIND_INT, &version) ==
               PE_RESULT_NO_ERROR &&
           m_parser->endEmptyElement() == PE_RESULT_NO_ERROR;
}

// ---- Values --------------------------------------------------------------------

bool wgaGameParser::readValue(const PElement& type, const char* key, uint32_t dataTypeIndex, void* values,
                              uint32_t count)
{
    if (!findValue(type, key))
        return false;
    // The data must be read before consume(), which leaves the element.
    if (m_parser->readData(dataType(dataTypeIndex), values, count) != PE_RESULT_NO_ERROR)
        return false;
    consume();
    return true;
}

bool wgaGameParser::writeValue(const PElement& type, const char* key, uint32_t dataTypeIndex, const void* values,
                               uint32_t count)
{
    if (m_parser == nullptr || m_parser->beginElement(&type) != PE_RESULT_NO_ERROR)
        return false;
    // The name goes out before any data, since attributes belong to the element's head.
    if (m_parser->writeAttribute(nameIndexOf(type), PE_ATTRIBUTE_KIND_STRING, key != nullptr ? key : "") !=
        PE_RESULT_NO_ERROR)
        return false;
    // Without values the element is closed as an empty one, with no data part.
    if (count == 0)
        return m_parser->endEmptyElement() == PE_RESULT_NO_ERROR;
    return m_parser->writeData(dataType(dataTypeIndex), values, count) == PE_RESULT_NO_ERROR &&
           m_parser->endElement(&type) == PE_RESULT_NO_ERROR;
}

bool wgaGameParser::exchangeValue(const PElement& type, const char* key, uint32_t dataTypeIndex, void* values,
                                  uint32_t count)
{
    // A null target is refused before the stream is touched, so unlike a wrong name it does not
    // mark the stream as failed.
    if (values == nullptr)
        return false;
    return isReading() ? readValue(type, key, dataTypeIndex, values, count)
                       : writeValue(type, key, dataTypeIndex, values, count);
}

bool wgaGameParser::exchangeColor(const char* key, float* rgb)
{
    // Three floats, with no alpha; rgb needs room for that many when reading.
    return exchangeValue(s_colorElement, key, PDATATYPE_FLOAT, rgb, 3);
}

bool wgaGameParser::exchangeMatrix4(const char* key, float* matrix)
{
    // Sixteen floats go through in memory order, without transposing, so writer and reader have to
    // agree on the layout.
    return exchangeValue(s_matrix4Element, key, PDATATYPE_FLOAT, matrix, 16);
}

bool wgaGameParser::exchangeVector4(const char* key, float* vector)
{
    return exchangeValue(s_vector4Element, key, PDATATYPE_FLOAT, vector, 4);
}

bool wgaGameParser::exchangeVector3Aligned(const char* key, float* vector)
{
    // The same element and count as exchangeVector3, so a value written by either can be read by
    // the other.
    return exchangeValue(s_vector3Element, key, PDATATYPE_FLOAT, vector, 3);
}

bool wgaGameParser::exchangeVector3(const char* key, float* vector)
{
    return exchangeValue(s_vector3Element, key, PDATATYPE_FLOAT, vector, 3);
}

bool wgaGameParser::exchangeFloat(const char* key, float& value)
{
    return exchangeValue(s_floatElement, key, PDATATYPE_FLOAT, &value, 1);
}

bool wgaGameParser::exchangeUnsignedInt(const char* key, uint32_t& value)
{
    return exchangeValue(s_unsignedIntElement, key, PDATATYPE_UINT, &value, 1);
}

bool wgaGameParser::exchangeInt(const char* key, int32_t& value)
{
    return exchangeValue(s_intElement, key, PDATATYPE_INT, &value, 1);
}

bool wgaGameParser::exchangeUnsignedShort(const char* key, uint16_t& value)
{
    // A file of version 11 holds the value as a "Buffer" of raw bytes, one of version 12 as an
    // "UnsignedShort". Writing uses the newer form only.
    if (isReading() && fileVersionOfData() < c_unsignedShortVersion)
        return readBuffer(key, &value, sizeof(value));
    return exchangeValue(s_unsignedShortElement, key, PDATATYPE_USHORT, &value, 1);
}

bool wgaGameParser::exchangeBool(const char* key, bool& value)
{
    // Stored as an unsigned int, 0 or 1. Any other non-zero number reads as true, and value keeps
    // its content when the read fails.
    uint32_t stored = value ? 1u : 0u;
    if (!exchangeUnsignedInt(key, stored))
        return false;
    value = stored != 0;
    return true;
}

bool wgaGameParser::exchangeChar(const char* key, int8_t& value)
{
    int32_t stored = value;
    if (!exchangeInt(key, stored))
        return false;
    // Only the low byte is kept, then taken as signed: a stored 255 gives -1, and 300 (0x12C)
    // gives 0x2C, which is 44.
    value = static_cast<int8_t>(static_cast<uint8_t>(stored & 0xFF));
    return true;
}

// ---- Texts ---------------------------------------------------------------------

bool wgaGameParser::readString(const char* key, char* text, uint32_t capacity)
{
    // An unusable buffer is refused before findValue runs, so it does not mark the stream as
    // failed.
    if (text == nullptr || capacity == 0 || !findValue(s_stringElement, key))
        return false;
    const char* value = getTextAttribute(*m_parser, s_stringIndex[1]);
    // At most capacity - 1 characters: the terminator needs the last byte.
    CommonCore::tvSnprintf(text, capacity, "%s", value != nullptr ? value : "");
    // Only a valueless string from a file before version 18 lacks the end tag, and for it two
    // unconditional steps could pass over the next element.
    if (fileVersionOfData() >= c_stringEndTagVersion || value != nullptr)
        consume();
    else
        advanceOnce();
    return true;
}

bool wgaGameParser::writeString(const char* key, const char* text)
{
    if (m_parser == nullptr || m_parser->beginElement(&s_stringElement) != PE_RESULT_NO_ERROR ||
        m_parser->writeAttribute(s_stringIndex[0], PE_ATTRIBUTE_KIND_STRING, key != nullptr ? key : "") !=
            PE_RESULT_NO_ERROR)
        return false;
    // An empty or null text writes no "Value" at all; readString gives back an empty text for it,
    // so null and empty cannot be told apart after a round trip.
    if (text != nullptr && text[0] != 0 &&
        m_parser->writeAttribute(s_stringIndex[1], PE_ATTRIBUTE_KIND_STRING, text) != PE_RESULT_NO_ERROR)
        return false;
    return m_parser->endEmptyElement() == PE_RESULT_NO_ERROR;
}

// Serves the string classes that offer c_str, clear and assignment from a text. Reading goes
// through a local buffer, so text changes only once the read has succeeded.
template <typename T>
bool wgaGameParser::exchangeStringClass(const char* key, T& text)
{
    if (isWriting())
        return writeString(key, text.c_str());
    char buffer[c_stringCapacity];
    if (!readString(key, buffer, sizeof(buffer)))
        return false;
    if (buffer[0] == 0)
        text.clear();
    else
        text = buffer;
    return true;
}

bool wgaGameParser::exchangeFileName(const char* key, CommonCore::tvFileName& name)
{
    if (isWriting())
        return writeString(key, name.c_str());
    // One byte is for the terminator, so 256 characters of a file name are kept.
    char buffer[c_fileNameCapacity];
    if (!readString(key, buffer, sizeof(buffer)))
        return false;
    if (buffer[0] == 0)
        name = CommonCore::tvFileName();
    else
        name.set(buffer);
    return true;
}

// The text is constant and cannot receive anything, so in reading mode this returns false without
// touching the stream.
bool wgaGameParser::writeText(const char* key, const char* text) { return isWriting() && writeString(key, text); }

bool wgaGameParser::exchangeBufferedString64(const char* key, CommonCore::tvBufferedString<64>& text)
{
    return exchangeStringClass(key, text);
}

bool wgaGameParser::exchangeBufferedString32(const char* key, CommonCore::tvBufferedString<32>& text)
{
    return exchangeStringClass(key, text);
}

bool wgaGameParser::exchangeString(const char* key, CommonCore::tvString& text)
{
    return exchangeStringClass(key, text);
}

bool wgaGameParser::exchangeName65(const char* key, char (&name)[65])
{
    // The reference to an array keeps its size, so sizeof gives 65: 64 characters and the
    // terminator.
    return isWriting() ? writeString(key, name) : readString(key, name, sizeof(name));
}

bool wgaGameParser::exchangeText(const char* key, char* text, uint32_t capacity)
{
    if (text == nullptr)
        return false;
    return isWriting() ? writeString(key, text) : readString(key, text, capacity);
}

bool wgaGameParser::exchangeEnum(const char* key, uint32_t& value, const CommonCore::tvEnumDesc<uint32_t>* table)
{
    if (table == nullptr)
        return false;
    // The file holds the name and not the number, so the table may be renumbered without spoiling
    // old data, while renaming an entry makes the old name unknown.
    if (isWriting())
        return writeString(key, CommonCore::findName(table, value));
    char buffer[c_stringCapacity];
    if (!readString(key, buffer, sizeof(buffer)))
        return false;
    bool found = false;
    const uint32_t read = *CommonCore::findValue(table, buffer, &found);
    // An unknown name gives UINT32_MAX and false. The string has already been consumed by then, so
    // the stream is ready for the next value; if the string itself could not be read, value is
    // unchanged.
    value = found ? read : UINT32_MAX;
    return found;
}

bool wgaGameParser::exchangeFlags(const char* key, uint32_t& value, const CommonCore::tvEnumDesc<uint32_t>* table)
{
    if (table == nullptr)
        return false;
    if (isWriting())
    {
        CommonCore::tvString text;
        // The set flags are written as one text of names, which parseFlags turns back into bits
        // when reading.
        CommonCore::appendName(text, table, value, true);
        return writeString(key, text.c_str());
    }
    char buffer[c_stringCapacity];
    if (!readString(key, buffer, sizeof(buffer)))
        return false;
    bool success = false;
    const uint32_t read = CommonCore::parseFlags(table, buffer, &success);
    // As with exchangeEnum, a text that does not parse gives UINT32_MAX, with the stream already
    // past the element.
    value = success ? read : UINT32_MAX;
    return success;
}

bool wgaGameParser::exchangeUniString(const char* key, CommonCore::tvUniString& text)
{
    if (isWriting())
    {
        // The length is stored as an attribute, so the reader knows how much to allocate before it
        // reaches the characters.
        const uint32_t length = text.len();
        if (m_parser == nullptr || m_parser->beginElement(&s_uniStringElement) != PE_RESULT_NO_ERROR ||
            m_parser->writeAttribute(s_uniStringIndex[0], PE_ATTRIBUTE_KIND_STRING, key != nullptr ? key : "") !=
                PE_RESULT_NO_ERROR ||
            m_parser->writeAttribute(s_uniStringIndex[1], PE_ATTRIBUTE_KIND_INT, &length) != PE_RESULT_NO_ERROR)
            return false;
        if (length == 0)
            return m_parser->endEmptyElement() == PE_RESULT_NO_ERROR;
        return m_parser->writeData(dataType(PDATATYPE_USHORT), text.c_str(), length) == PE_RESULT_NO_ERROR &&
               m_parser->endElement(&s_uniStringElement) == PE_RESULT_NO_ERROR;
    }
    if (!findValue(s_uniStringElement, key))
        return false;
    uint32_t length = 0;
    if (!m_parser->getAttribute(s_uniStringIndex[1], &length))
    {
        // No length is taken as an empty text and counts as success, in contrast to readBuffer,
        // where a missing size is a failure.
        text.clear();
        advanceOnce();
        return true;
    }
    if (length > 0)
    {
        // The length comes from the file: the element must hold that many
        // characters before anything is sized by it.
        if (uint64_t(length) * sizeof(char16_t) > remainingBytes(*m_parser))
            return false;
        // Read into a separate string that is moved over at the end, so text keeps its old content
        // if the allocation or the read fails.
        CommonCore::tvUniString read;
        if (!read.resize(length))
            return false;
        if (m_parser->readData(dataType(PDATATYPE_USHORT), read.getBuffer(), length) != PE_RESULT_NO_ERROR)
            return false;
        // The characters were written straight into the buffer, so the string has to be told its
        // length afterwards.
        read.forceLen(length);
        text = static_cast<CommonCore::tvUniString&&>(read);
    }
    else
        text.clear();
    consume();
    return true;
}

bool wgaGameParser::readBuffer(const char* key, void* buffer, uint32_t capacity)
{
    if (!findValue(s_bufferElement, key))
        return false;
    uint32_t size = 0;
    if (!m_parser->getAttribute(s_bufferIndex[1], &size))
    {
        // The element is passed over although the call fails, so the next read starts on the
        // element after it.
        advanceOnce();
        return false;
    }
    // Too large for the caller: left in place (the caller may skip the block).
    if (size > capacity || (size > 0 && buffer == nullptr))
        return false;
    // Fewer bytes than capacity are accepted: with size 4 and capacity 16 the last 12 bytes of
    // buffer stay as they were. The actual size is not reported to the caller.
    if (size > 0 && m_parser->readData(dataType(PDATATYPE_UCHAR), buffer, size) != PE_RESULT_NO_ERROR)
        return false;
    consume();
    return true;
}

bool wgaGameParser::writeBuffer(const char* key, const void* buffer, uint32_t size)
{
    // The arguments are tested before beginElement, so a bad call leaves no half-written element.
    // A null buffer is allowed when size is 0.
    if (m_parser == nullptr || (size > 0 && buffer == nullptr) ||
        m_parser->beginElement(&s_bufferElement) != PE_RESULT_NO_ERROR ||
        m_parser->writeAttribute(s_bufferIndex[0], PE_ATTRIBUTE_KIND_STRING, key != nullptr ? key : "") !=
            PE_RESULT_NO_ERROR ||
        m_parser->writeAttribute(s_bufferIndex[1], PE_ATTRIBUTE_KIND_INT, &size) != PE_RESULT_NO_ERROR)
        return false;
    if (size == 0)
        return m_parser->endEmptyElement() == PE_RESULT_NO_ERROR;
    return m_parser->writeData(dataType(PDATATYPE_UCHAR), buffer, size) == PE_RESULT_NO_ERROR &&
           m_parser->endElement(&s_bufferElement) == PE_RESULT_NO_ERROR;
}

bool wgaGameParser::exchangeObject(const char* /*key*/, PBase* base)
{
    // The type test has to come before the cast below, which does not check anything itself.
    if (m_parser == nullptr || base == nullptr || !base->isTypeOf(&PObject::s_element))
        return false;
    PObject& object = *static_cast<PObject*>(base);
    if (isReading())
    {
        // The stored element must be exactly the object's own type; a parent or derived type is
        // refused, and the stream stays where it is.
        if (m_parser->getCurrentElement() != object.getElement())
            return false;
        const bool loaded = PObjectSerialization::load(object, *m_parser) == PE_RESULT_NO_ERROR;
        // The step stands first in the condition so that it is taken even when loading failed.
        return advance() && loaded;
    }
    // A transient object is written too: the gameplay library asked for it.
    const bool transient = object.isTransient();
    // The flag is cleared for the time of the save and put back before the result is looked at, so
    // the object comes out unchanged on failure too.
    object.setIsTransient(false);
    const PResult result = PObjectSerialization::saveElement(object, *m_parser);
    object.setIsTransient(transient);
    return result == PE_RESULT_NO_ERROR;
}

// ---- Stream control -------------------------------------------------------------

bool wgaGameParser::begin()
{
    if (m_state != c_notStarted)
        return false;
    // If the marker is missing the state stays c_notStarted, in which findValue still accepts
    // values.
    if (isReading() ? !readMarker(s_startElement) : !writeMarker(s_startElement))
        return false;
    m_state = c_started;
    return true;
}

bool wgaGameParser::isAtEnd() const
{
    // True both after end() has passed the marker and while the stream still stands in front of
    // it, so a loop over blocks can test this before it calls end().
    return m_state == c_ended || (m_parser != nullptr && m_parser->getCurrentElement() == &s_endElement);
}

bool wgaGameParser::end()
{
    // A failed stream cannot be ended directly; the failure has to be cleared first.
    if (m_state == c_notStarted || m_state == c_failedOutsideBlock || m_state == c_failedInBlock)
        return false;
    if (isReading() ? !readMarker(s_endElement) : !writeMarker(s_endElement))
        return false;
    m_state = c_ended;
    return true;
}

// Here name works both ways: reading stores a pointer in it, writing takes the text from it. It
// may be null in either mode.
bool wgaGameParser::beginBlock(const char** name)
{
    if (m_parser == nullptr || m_state == c_notStarted || m_state == c_failedOutsideBlock || m_state == c_failedInBlock)
        return false;
    // Kept in a local until the marker has gone through, so a failed call leaves the nesting count
    // as it was.
    const int32_t depth = m_blockDepth + 1;
    if (isReading())
    {
        if (!isMarker(s_blockStartElement))
            return false;
        int32_t storedDepth = 0;
        // A stored depth must fit the present nesting: inside a block of depth 0 only a start
        // marked 1 is accepted. A marker without a depth is accepted as it is.
        if (m_parser->getAttribute(s_blockStartIndex[1], &storedDepth) && storedDepth != depth)
            return false;
        if (name != nullptr)
            *name = getTextAttribute(*m_parser, s_blockStartIndex[2]);
        // The name lives in the parser's slot until the next element: the
        // caller copies it before its next read.
        consume();
    }
    else
    {
        const int32_t version = c_markerVersion;
        if (m_parser->beginElement(&s_blockStartElement) != PE_RESULT_NO_ERROR ||
            m_parser->writeAttribute(s_blockStartIndex[0], PE_ATTRIBUTE_KIND_INT, &version) != PE_RESULT_NO_ERROR ||
            m_parser->writeAttribute(s_blockStartIndex[1], PE_ATTRIBUTE_KIND_INT, &depth) != PE_RESULT_NO_ERROR)
            return false;
        // An unnamed block simply has no "Name" attribute.
        if (name != nullptr && *name != nullptr &&
            m_parser->writeAttribute(s_blockStartIndex[2], PE_ATTRIBUTE_KIND_STRING, *name) != PE_RESULT_NO_ERROR)
            return false;
        if (m_parser->endEmptyElement() != PE_RESULT_NO_ERROR)
            return false;
    }
    m_blockDepth = depth;
    m_state = c_inBlock;
    return true;
}

bool wgaGameParser::endBlock()
{
    // A failed block is refused here; skipBlock sets the state back to c_inBlock and puts the
    // stream on the end marker, after which this call succeeds.
    if (m_state != c_inBlock)
        return false;
    if (isReading() ? !readMarker(s_blockEndElement) : !writeMarker(s_blockEndElement))
        return false;
    --m_blockDepth;
    // The outermost block has depth 0: closing a block of depth 1 leaves 0 and the stream is still
    // in a block, closing that one leaves -1 and the stream is outside again.
    m_state = m_blockDepth < 0 ? c_started : c_inBlock;
    return true;
}

bool wgaGameParser::skipBlock()
{
    if (!isReading() || m_parser == nullptr || (m_state != c_inBlock && m_state != c_failedInBlock))
        return false;
    // Counts the inner blocks entered on the way. For the sequence start, end, end it goes to 1,
    // back to 0, and the second end, met at 0, is the one that closes the current block.
    int32_t nesting = 0;
    for (;;)
    {
        const PElement* current = m_parser->getCurrentElement();
        if (current == &s_blockEndElement)
        {
            // The loop stops on the end marker without consuming it, because endBlock has to read
            // it and lower m_blockDepth.
            if (nesting == 0)
                break;
            --nesting;
        }
        else if (current == &s_blockStartElement)
            ++nesting;
        else if (current == &s_endElement)
            return false; // a block without its end: never past the stream's end
        if (!step())
            return false;
    }
    // Clears a failure as well: whatever could not be read in the block now lies behind the
    // stream, so reading can go on after it.
    m_state = c_inBlock;
    return true;
}

bool wgaGameParser::nextBlock()
{
    if (!isReading() || m_parser == nullptr || m_state == c_notStarted)
        return false;
    // Inside a block this only closes it; the stream then stands on whatever follows, which need
    // not be the start of another block.
    if (m_state == c_inBlock || m_state == c_failedInBlock)
        return skipBlock() && endBlock();
    // Steps off a block start that the caller did not open, or the search below would stop at once
    // on the same one.
    if (m_parser->getCurrentElement() == &s_blockStartElement && !step())
        return false;
    // The search ends at the stream's own end: walking past it would leave
    // the element that holds the stream and lose what follows it.
    while (m_parser->getCurrentElement() != &s_blockStartElement)
    {
        if (m_parser->getCurrentElement() == &s_endElement || !step())
            return false;
    }
    // The stream is left standing on the start marker, which beginBlock then reads.
    return true;
}

} // namespace Tarvel
