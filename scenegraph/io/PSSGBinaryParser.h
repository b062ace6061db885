// PSSGBinaryParser.h
// The binary "PSSG" form of scene-graph databases: a big-endian file of
// sized element records preceded by a schema naming every element type and
// attribute used, so records carry small indices and a reader skips what it
// does not know. The reader checks every index, length and count against the
// header and the bytes left and refuses a malformed file; the writer needs
// two passes (measure, then write), or one pass into a PMemoryStream.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvStringPool.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class TV_EXPORT PBinaryParser : public PParser
{
public:
    // The file's magic.
    static constexpr char c_magic[4] = {'P', 'S', 'S', 'G'};
    // Longest element or attribute name in a schema.
    static constexpr uint32_t c_maxNameLength = 1023;
    // Most schema entries a reader accepts: far above the registered types
    // and attributes, low enough that the tables stay small.
    static constexpr uint32_t c_maxSchemaCount = 1u << 20;
    // Most texts a string table may hold (each costs at least 4 bytes of
    // file as well).
    static constexpr uint32_t c_maxStringTableCount = 1u << 24;

    // Slots for the attributes of registry (null: the process-wide one), as
    // PParser; element names are looked up in the same registry.
    explicit PBinaryParser(const PElementRegistry* registry = nullptr);
    ~PBinaryParser() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // open and close also drop the schema and reset depth, counters and the
    // single-pass mode; the string-table mode stays.
    PResult open(PStream* stream, PDatabase* database, PLinkResolver* linkResolver) override;
    PResult close() override;
    // 7 for a kind other than 7; 19 when the target or its database has no
    // name; else as writeAttribute.
    PResult writeLinkAttribute(int32_t index, int32_t kind, const PLinkProxyBase* link) override;
    // 6 without an open element, 1 for a null value, 9 for a property outside
    // the schema or a failed write, 7 for kind 7 or an unknown kind, 3 for a
    // text longer than readers accept (c_parserMaxTextLength).
    PResult writeAttribute(int32_t index, int32_t kind, const void* value) override;
    // 2, or 1 in single-pass mode.
    int32_t getPassCount() override;
    // 1 for a null type or buffer; 17 when the element holds fewer bytes.
    PResult readData(const PDataTypeInfo* type, void* buffer, uint32_t count) override;
    // 17 for a short header, 6 for a wrong magic or a schema that does not
    // fit the header, 13 when the tables cannot be had.
    PResult readHeader() override;
    // False at the end, on a short read and on any corrupt record.
    bool nextElement(bool returnEndTags) override;
    // False when the rest of the element is not in the file.
    bool skipElement() override;
    bool canSkipElements() override;
    // Starts pass (measuring for 1 and up, writing for 0). 6 for a writing
    // pass without its measuring pass; in single-pass mode 9 without a
    // declared schema or when the stream is not a PMemoryStream.
    PResult writeHeader(int32_t pass) override;
    // 6 when elements are still open or no file length was recorded; 9 when
    // the writing pass did not write what the measuring pass measured.
    PResult writeFooter() override;
    // 9 for a type outside the schema.
    PResult beginElement(const PElement* type) override;
    PResult endEmptyElement() override;
    PResult endElement(const PElement* type) override;
    PResult writeData(const PDataTypeInfo* type, const void* buffer, uint32_t count) override;
    uint64_t getRemainingContentBytes() const override;
    PResult getReadError() const override { return m_readError; }
    void addSchemaElement(const PElement* type) override;

    // Writes a text value of kind 2 (or its string-table index) for the
    // attribute. Helper of writeAttribute and writeLinkAttribute.
    PResult writeTextAttribute(int32_t index, const char* text, uint32_t length);

    // ---- Modes ---------------------------------------------------------
    // Single-pass writing: sizes are written as placeholders and filled in at
    // the end, so the output stream must be a PMemoryStream; the schema is
    // the declared one (resetSchema, addSchemaElement, finishSchema).
    void setSinglePassMode(bool singlePass) { m_singlePass = singlePass; }
    bool isSinglePassMode() const { return m_singlePass; }
    // Texts as indices into a string table after the records (save games).
    void setStringTableMode(bool stringTable) { m_stringTableMode = stringTable; }
    bool isStringTableMode() const { return m_stringTableMode; }
    // Starts a declared schema: no element type, no property marked.
    void resetSchema();
    // Sorts the declared types and numbers the marked properties.
    void finishSchema();

    // ---- For tests and tools ------------------------------------------------
    // Schema counts of the file read or written last.
    uint32_t getSchemaAttributeCount() const { return m_attributeCount; }
    uint32_t getSchemaElementCount() const { return m_elementCount; }
    // Texts in the string pool.
    uint32_t getStringCount() const { return m_strings.getCount(); }

    // The element type of binary parsers (parent: PParser's).
    static PElement s_element;

private:
    // ---- Reading ---------------------------------------------------------
    bool readBytes(void* buffer, uint32_t count);
    bool readU32(uint32_t& value);
    bool readU64(uint64_t& value);
    // Skips count bytes of the stream; false when the stream ends first.
    bool skipBytes(uint64_t count);
    // Takes count from the remaining counter; false (counter unchanged)
    // when fewer bytes are left.
    bool consume(uint64_t count);
    PResult readSchema();
    PResult readStringTable();
    // Reads one attribute value of size bytes into its slot; false when the
    // record is corrupt or short.
    bool readValue(const PAttributeDefinition* definition, uint32_t size);
    bool pushRemaining();
    void dropTables();

    // ---- Writing ---------------------------------------------------------
    bool isMeasuring() const { return m_measuring; }
    PResult put(const void* data, uint32_t count);
    PResult putU32(uint32_t value);
    PResult putU64(uint64_t value);
    PResult beginSize();
    PResult endSize();
    PResult closeAttributeBlock();
    // Index of type in the sorted schema list, or -1.
    int32_t findSchemaElement(const PElement* type) const;
    PResult buildCandidateSchema();
    PResult completeSchema();
    // Bytes the schema of the listed types (with the numbered properties)
    // takes, and writing it.
    uint64_t schemaSize() const;
    PResult writeSchema();
    PResult writeStringTable();
    bool growStack(uint32_t depth);
    bool recordSize(uint32_t serial, uint32_t size);

    const PElementRegistry* m_registry;

    // Schema read from a file: index -> property definition / element type.
    const PAttributeDefinition** m_attributeTable = nullptr;
    const PElement** m_elementTable = nullptr;
    uint32_t m_attributeCount = 0;
    uint32_t m_elementCount = 0;

    // Set when a read met corrupt or missing data; every later read fails.
    PResult m_readError = PE_RESULT_NO_ERROR;
    // Remaining bytes while reading; accumulated size while writing.
    uint64_t m_remaining = 0;
    // Saved counters of the open elements (reading) or size fields (writing).
    uint64_t* m_stack = nullptr;
    uint32_t m_stackCapacity = 0;
    uint32_t m_depth = 0;

    // Writing state.
    bool m_measuring = false;
    bool m_singlePass = false;
    bool m_stringTableMode = false;
    bool m_attributeBlockOpen = false;
    uint32_t* m_sizes = nullptr; // recorded size per serial number
    uint32_t m_sizeCapacity = 0;
    uint32_t m_sizeCount = 0; // serial numbers recorded in the measuring pass
    uint32_t m_nextSerial = 0;
    uint64_t* m_serialStack = nullptr; // serial number (or position) per open size field
    uint32_t m_serialCapacity = 0;

    // The schema being written: element types sorted by address, their used
    // flags, and per property index its schema attribute index.
    const PElement** m_schemaTypes = nullptr;
    uint8_t* m_elementUsed = nullptr;
    uint32_t m_schemaTypeCount = 0;
    uint32_t m_schemaTypeCapacity = 0;
    uint8_t* m_propertyUsed = nullptr;
    int32_t* m_propertyToAttribute = nullptr;
    const PElement** m_propertyOwner = nullptr; // declaring type of each property index
    int32_t m_propertyCount = 0;
    bool m_declaredSchema = false;

    uint64_t m_stringTableFieldPosition = 0;
    CommonCore::tvStringPool m_strings;
};

} // namespace PSSG
