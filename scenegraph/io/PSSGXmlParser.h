// PSSGXmlParser.h
// The XML form of scene-graph databases (root element PSSGFILE): a PParser
// that writes every attribute and data block as text and reads it back with
// a small tokenizer of its own, byte for byte what the writer produces. It
// is not a general XML reader: no comments, entities or CDATA, and text
// values cannot hold a double quote. Numbers are always written and read in
// the C locale, whatever the process locale, so files are the same bytes on
// every machine.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/io/PSSGParser.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PElementRegistry;
struct PAttributeDefinition;

class TV_EXPORT PXMLParser : public PParser
{
public:
    // Starting size of the token buffer; it doubles when a token needs more.
    static constexpr int32_t c_initialTokenCapacity = 2048;
    // Largest token buffer: characters of a longer token are dropped, so a
    // file can never make the buffer grow without bound (text values are
    // cut to 4095 bytes anyway).
    static constexpr int32_t c_maxTokenCapacity = 1 << 20;

    // registry: the element types and attributes the parser reads and writes
    // (the process-wide registry for null); see PParser.
    explicit PXMLParser(const PElementRegistry* registry = nullptr);
    ~PXMLParser() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Binds the stream and resets the tokenizer (white-space flag, byte-order
    // mark test, pending end tag, open start tag): a parser can be reused
    // for any number of streams.
    PResult open(PStream* stream, PDatabase* database, PLinkResolver* linkResolver) override;
    PResult close() override;

    // ---- Writing ---------------------------------------------------------
    // 1 for null arguments, 6 without an open start tag or for an unknown
    // index, 9 for a nameless property or a failed write, 7 for a kind
    // without text form. A text holding a double quote cannot be read back:
    // 5, nothing written.
    PResult writeAttribute(int32_t index, int32_t kind, const void* value) override;
    // The link's text: the target's database name (when it is not the
    // database being written), '#' and the target's name; a placeholder's
    // stored names; the pending request's text for a link without target.
    // 7 for a kind other than 7 (after the name has been written), 19 for a
    // target that cannot be named.
    PResult writeLinkAttribute(int32_t index, int32_t kind, const PLinkProxyBase* link) override;
    // The header line, then PSSGFILE with its "version".
    PResult writeHeader(int32_t pass) override;
    // Ends PSSGFILE.
    PResult writeFooter() override;
    // 1 for null, 9 for a nameless type or a failed write.
    PResult beginElement(const PElement* type) override;
    // " />" and a line feed; 6 when no start tag is open.
    PResult endEmptyElement() override;
    PResult endElement(const PElement* type) override;
    // 1 for null arguments, 5 for a base type without text form.
    PResult writeData(const PDataTypeInfo* type, const void* buffer, uint32_t count) override;

    // ---- Reading ---------------------------------------------------------
    // "?xml" then PSSGFILE, else 6.
    PResult readHeader() override;
    // False at the end of the stream and for an attribute of the link or an
    // unknown kind (getReadError tells which). After a data token the current element is null and getToken() holds the
    // text.
    bool nextElement(bool returnEndTags) override;
    // Reads count elements of type from the data tokens that follow (char:
    // count raw bytes between double quotes). 1 for null arguments, 6 for a
    // tag where a value was expected or a short block.
    PResult readData(const PDataTypeInfo* type, void* buffer, uint32_t count) override;
    // 6 once the file has shown itself to be malformed: it ended inside a
    // tag, a quoted value or an open element, an end tag closed nothing, or
    // an attribute of a kind without text form came. 0 otherwise; cleared
    // by open and readHeader.
    PResult getReadError() const override { return m_readError; }
    bool skipElement() override { return false; }
    bool canSkipElements() override { return false; }

    // The last token read (valid until the next read).
    const char* getToken() const { return m_token; }

    // A new parser from the engine heap, for the database reader's factory;
    // null without memory.
    static PParser* s_create();

    // IEEE half <-> float as files store them: widening is exact; narrowing
    // truncates, flushes below 2^-24 to zero and saturates to infinity from
    // 2^16; a NaN becomes 0x7C01 with its sign.
    static float halfToFloat(uint16_t half);
    static uint16_t floatToHalf(float value);

    // The abstract type of the XML form (parent: PParser's).
    static PElement s_element;

private:
    enum class TokenEnd : uint8_t
    {
        c_endOfStream, // nothing more could be read
        c_blank,       // a blank ended it (not stored)
        c_delimiter,   // '=' or '>' ended it (stored)
        c_quote,       // a closing double quote ended it
    };

    bool write(const char* text, size_t length);
    bool write(const char* text);
    // Writes "<NAME " (leaving the start tag open) or "</NAME>" after closing
    // an open start tag.
    PResult writeTag(const PElement* type, bool end);
    PResult closeStartTag();
    PResult writeAttributeName(const char* name);
    PResult writeValue(int32_t kind, const void* value);
    PResult writeLinkText(const PLinkProxyBase* link);
    PResult writeDataValues(const PDataTypeInfo& type, const void* buffer, uint32_t count);

    // Reads one character (0..255); -1 at the end of the stream.
    int32_t readChar();
    TokenEnd readToken();
    // False only when the buffer cannot grow below c_maxTokenCapacity
    // because memory ran out.
    bool appendToToken(char c);
    void storeAttribute(const PAttributeDefinition& definition, const char* text);
    const PElement* findElement(const char* name) const;

    // Marks the read as malformed; nextElement then answers false.
    bool fail();

    const PElementRegistry* m_registry;
    PResult m_readError = PE_RESULT_NO_ERROR;
    int32_t m_openElements = 0; // reading: start tags reported and not yet closed
    char* m_token = nullptr;    // engine heap, terminated
    int32_t m_tokenCapacity = 0;
    int32_t m_tokenLength = 0;
    bool m_pendingEndTag = false;
    bool m_startTagOpen = false; // writing: a start tag waits for its ">"
    bool m_atStreamStart = true; // reading: the byte-order mark test is due
    int32_t m_pushedBack = -1;   // reading: a byte read ahead and given back, or -1
};

} // namespace PSSG
