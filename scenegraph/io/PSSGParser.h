// PSSGParser.h
// The abstract reader and writer of scene-graph databases: element types
// load and save themselves through it attribute by attribute, by global
// attribute index (1 .. PElement::getAttributeCount(), 0 meaning none) and
// value kind, never touching bytes. A text read from an attribute lives in
// the parser's own slot and is overwritten by the next element: copy it.
// A parser serves one thread.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PDatabase;
class PDataTypeInfo;
class PElement;
class PElementRegistry;
class PLinkProxyBase;
class PLinkResolver;
class PNamedLinkHandler;
class PStream;

// Sizes of a value kind: its value as getAttribute copies it, and the read
// slot a parser reserves for it. Kinds without a slot (link and unknown
// kinds) have all three 0 and cannot be read.
struct PValueKindLayout
{
    uint32_t m_valueSize; // bytes copied by getAttribute (kind 2: a text pointer)
    uint32_t m_slotSize;
    uint32_t m_slotAlignment;
};

// The layout of a PAttributeKind; all zeros for any other value.
TV_EXPORT PValueKindLayout getValueKindLayout(int32_t kind);

// Longest text an attribute slot holds, without its terminating zero.
constexpr uint32_t c_parserMaxTextLength = 4095;

class TV_EXPORT PParser : public PBase
{
public:
    // The slots are laid out for the attributes of registry (the process-wide
    // registry for null) as they are at construction; build the parser after
    // the attribute index table. Without memory the parser has no slots and
    // reads no attribute.
    explicit PParser(const PElementRegistry* registry = nullptr);
    ~PParser() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // ---- The parser interface, in slot order after the type queries ------
    // False when the current element did not carry the attribute, for an
    // index outside 1..getAttributeCount() or a kind without a slot. Else
    // copies the value (4 bytes for kinds 1 and 3, 8 for 4 and 8, 12 for 5,
    // 16 for 6) to value, or for kind 2 stores a pointer to the slot's text
    // (valid until the next element) through value (a const char**).
    virtual bool getAttribute(int32_t index, void* value);
    // Binds the three and clears the current element. Always 0.
    virtual PResult open(PStream* stream, PDatabase* database, PLinkResolver* linkResolver);
    // Writes a link attribute; kind must be PE_ATTRIBUTE_KIND_LINK.
    virtual PResult writeLinkAttribute(int32_t index, int32_t kind, const PLinkProxyBase* link) = 0;
    // Writes one attribute of the open element.
    virtual PResult writeAttribute(int32_t index, int32_t kind, const void* value) = 0;
    // Unbinds stream, database, current element and link resolver. Always 0.
    virtual PResult close();
    // How many times the caller writes the whole database (1 here).
    virtual int32_t getPassCount();
    // Reads count elements of a data type from the current element's data
    // block into buffer.
    virtual PResult readData(const PDataTypeInfo* type, void* buffer, uint32_t count) = 0;
    // Checks and consumes the file header.
    virtual PResult readHeader() = 0;
    // Makes the next element current, filling the slots and presence flags;
    // with returnEndTags an exhausted element reports the end-of-element
    // marker. False when there is nothing more.
    virtual bool nextElement(bool returnEndTags) = 0;
    // Skips the current element and its children (false here: not supported).
    virtual bool skipElement();
    virtual bool canSkipElements();
    // Starts writing pass number pass (passes count down to 0).
    virtual PResult writeHeader(int32_t pass) = 0;
    virtual PResult writeFooter() = 0;
    virtual PResult beginElement(const PElement* type) = 0;
    // Ends the open element when nothing follows its attributes.
    virtual PResult endEmptyElement() = 0;
    virtual PResult endElement(const PElement* type) = 0;
    virtual PResult writeData(const PDataTypeInfo* type, const void* buffer, uint32_t count) = 0;
    // Bytes left in the current element's content (or, between top-level
    // elements, in the file) as far as the form knows; UINT64_MAX when it
    // cannot tell. Loaders bound allocations sized by file values with it.
    virtual uint64_t getRemainingContentBytes() const;
    // Announces an element type (and its declared properties) to the schema
    // of a writer that needs one ahead (the binary form in single-pass mode);
    // nothing for the other forms.
    virtual void addSchemaElement(const PElement* type);
    // Why the last read stopped early: 0 when nothing went wrong (nextElement
    // answering false then means the end), else the result code of the
    // corrupt or truncated data. Cleared by readHeader.
    virtual PResult getReadError() const;

    // ---- Exchange helpers: read when loading, write when saving ----------
    // Loading answers 0 and leaves the variable unchanged when the attribute
    // is absent or its property is of another kind; saving answers
    // writeAttribute's result.

    // True while the bound stream is an input stream.
    bool isLoading() const;
    // Kind 1; loads true only for the value 1, saves 1 or 0.
    PResult exchangeBool(int32_t index, bool& value);
    PResult exchangeInt(int32_t index, int32_t& value);
    PResult exchangeFloat(int32_t index, float& value);
    // Kind 5 over four floats: the first three are exchanged, the fourth is
    // neither written nor changed.
    PResult exchangeFloat3(int32_t index, float* value);
    // Kind 6 over four floats.
    PResult exchangeFloat4(int32_t index, float* value);
    // Loading (properties of kind 2 or 7 only) points value at the slot's
    // text; saving writes kind 2, an empty text for null.
    PResult exchangeString(int32_t index, const char*& value);

    // ---- Links ---------------------------------------------------------
    // The handler that receives link texts read from the file (not owned;
    // null: links are resolved by name inside the database being read).
    void setNamedLinkHandler(PNamedLinkHandler* handler) { m_namedLinkHandler = handler; }
    PNamedLinkHandler* getNamedLinkHandler() const { return m_namedLinkHandler; }
    // Hands the link text of a link property of object (proxy over the
    // member) to the named link handler, which links now or records a
    // request. Without a handler the text is resolved inside the database
    // being read ("#name", or that database's own name before '#'); a text
    // naming another database or a missing object leaves the member as it
    // is. 0 for a null or empty text; else the handler's result (20 for a
    // target of the wrong type).
    PResult requestLink(PObject* object, const char* linkText, PLinkProxyBase& proxy);
    // The object of database that linkText names, or null (another
    // database, an unknown name).
    static PObject* findLinkTarget(PDatabase* database, const char* linkText);
    // The text that stores a link to target from a file of database saving:
    // "#name" inside that database, "database#name" across databases; a
    // PFakeLinkProxy gives its two names. 0; 1
    // for a null target or buffer; 19 when the target or its database has no
    // name, or a PFakeLinkProxy lacks either name; 3 when the text does not
    // fit size bytes.
    static PResult formatLinkText(const PObject* target, const PDatabase* saving, char* buffer, size_t size);
    // The text that stores a link without a target: the text of its request
    // still queued in the link resolver, so that a save before the link is
    // resolved keeps it; empty when no request holds the link. 0; 9 when
    // the request has no text or the text does not fit size bytes (the link
    // would be lost). Both database forms write this same text.
    static PResult getUnresolvedLinkText(const PLinkProxyBase& link, char* buffer, size_t size);

    // ---- Bound state ---------------------------------------------------
    PStream* getStream() const { return m_stream; }
    PDatabase* getDatabase() const { return m_database; }
    PLinkResolver* getLinkResolver() const { return m_linkResolver; }
    const PElement* getCurrentElement() const { return m_currentElement; }
    // The number of attribute indices the slots cover (indices 1..count).
    int32_t getAttributeCount() const { return m_attributeCount; }
    // The kind recorded for index; 0 for 0 and indices outside the range.
    int32_t getAttributeKind(int32_t index) const;

    // The abstract element type of parsers (parent: PBase's).
    static PElement s_element;

protected:
    // For the parser forms: the read slot of index (null for indices outside
    // the range and kinds without a slot), and its presence flag.
    void* getSlot(int32_t index) const;
    bool isPresent(int32_t index) const;
    void setPresent(int32_t index, bool present);
    // Clears every presence flag (a new element is being read).
    void clearPresence();
    void setCurrentElement(const PElement* element) { m_currentElement = element; }

    PStream* m_stream = nullptr;
    PDatabase* m_database = nullptr;
    PLinkResolver* m_linkResolver = nullptr;
    PNamedLinkHandler* m_namedLinkHandler = nullptr;
    const PElement* m_currentElement = nullptr;

private:
    // Looks the property's kind up and copies only when it is expected.
    bool loadAttribute(int32_t index, int32_t expectedKind, void* value);

    void** m_valueSlots = nullptr; // one per index, index 0 null
    uint8_t* m_presence = nullptr; // one flag per index
    uint8_t* m_kinds = nullptr;    // the kind of each index, 0 for none
    void* m_slotStorage = nullptr; // the one block holding all of the above
    int32_t m_attributeCount = 0;
};

// ---- Enumerations stored as texts -----------------------------------------
// A table is an array of {text, value} ended by an entry whose text is null
// and whose value is the default.

// The text of the first entry with value; "UNKNOWN" when none (or no table).
TV_EXPORT const char* getEnumName(const CommonCore::tvEnumDesc<int32_t>* table, int32_t value);
// The value of the first entry whose text equals text exactly (case
// included); the end entry's default otherwise; 0 without a table.
TV_EXPORT int32_t getEnumValue(const CommonCore::tvEnumDesc<int32_t>* table, const char* text);

// ---- Helpers of element loaders --------------------------------------------

// The parser's read error, or 6 (corrupt data source) when it reports none:
// what a loader answers when the file ends or breaks under it.
TV_EXPORT PResult readFailure(const PParser& parser);
// Bytes the file can still hold for the current element: what the form knows
// of the element, bounded by what is left of the stream (a text form only
// knows the stream). Counts read from a file are checked against it before
// they size anything.
TV_EXPORT uint64_t remainingBytes(const PParser& parser);
// Moves the parser from the start tag it is on to that element's end-tag
// marker, passing over children and data blocks. False when the file ends
// first.
TV_EXPORT bool skipElement(PParser& parser);
// Moves the parser from inside the element being loaded (on a child's start
// tag, a data block or the end-tag marker) to the element's end-tag marker,
// where the reader expects it. 0, or readFailure when the file ends first.
TV_EXPORT PResult skipRestOfElement(PParser& parser);
// The text of a text or link attribute of the current element; null when it
// is missing or index is of another kind.
TV_EXPORT const char* getTextAttribute(PParser& parser, int32_t index);
// From the start tag of a child whose content has been read: past its end
// tag onto what follows. readFailure when the end tag is not next.
TV_EXPORT PResult leaveElement(PParser& parser);
// From inside the element being loaded: skips what is left of it
// (skipRestOfElement) and moves past its end tag onto what follows.
TV_EXPORT PResult leaveRestOfElement(PParser& parser);

} // namespace PSSG
