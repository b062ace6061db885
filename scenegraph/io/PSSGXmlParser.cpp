// PSSGXmlParser.cpp
#include "scenegraph/io/PSSGXmlParser.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace PSSG
{
// Reads and writes scene databases as XML text on a stream. Writing runs from writeHeader through
// beginElement, attributes, nested elements or writeData to endElement and writeFooter; a start
// tag stays open until the next tag or data, so attributes must come directly after beginElement.
// Reading is pulled by nextElement, which turns the tokens of readToken into a current element
// with attribute slots, or leaves the current element null and the text in m_token for readData.
// Corrupt structure is recorded in m_readError, because nextElement returns false for a clean end
// of the stream as well.
PElement PXMLParser::s_element(&PParser::s_element);

namespace
{
// The 61 characters of the declaration every file starts with.
const char c_header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n";
// What the version attribute holds when the version text has no blank.
const char c_noVersion[] = "0.0.0";
// Looked up in the registry by writer and reader alike: when the name is not registered there,
// writeHeader and readHeader both fail.
const char c_rootName[] = "PSSGFILE";
// The reader sees the declaration as an ordinary start tag, so the question mark is part of the
// element name. No end tag follows it, which is why nextElement leaves it out of m_openElements.
const char c_declarationName[] = "?xml";

// Room for one formatted number ("%.9e" of a float needs 16 characters;
// four of them with their blanks stay well below).
constexpr size_t c_numberRoom = 128;

// Values per line of a data block, by base type.
constexpr uint64_t c_floatsPerLine = 8;
// The reader takes a line break for any other blank, so these counts can change without affecting
// files already written.
constexpr uint64_t c_integersPerLine = 16;
constexpr uint64_t c_bytesPerLine = 32;

// Narrower than skipWhiteSpace below: vertical tab and form feed do not separate tokens but become
// part of one.
bool isWhiteSpace(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ---- Number texts by the C runtime's rules, in the C locale ----------------

const char* skipWhiteSpace(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    return text;
}

// atoi/_atoi64: leading white space, an optional sign, decimal digits up to
// the first other character; 0 when there are none. Saturates like strtol.
int64_t parseInteger(const char* text, int64_t minimum, int64_t maximum)
{
    text = skipWhiteSpace(text);
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint64_t magnitude = 0;
    // A negative number may reach one further than a positive one. The magnitude of minimum is
    // formed as -(minimum + 1) + 1 because negating INT64_MIN directly would overflow; for
    // INT32_MIN this gives 2147483647 + 1 = 2147483648.
    const uint64_t limit = negative ? uint64_t(-(minimum + 1)) + 1 : uint64_t(maximum);
    bool saturated = false;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        const uint64_t digit = uint64_t(*text - '0');
        // Tested before multiplying, so magnitude never passes limit. With limit 2147483647 and
        // magnitude 214748364, digit 7 is accepted since (limit - 7) / 10 is 214748364, while
        // digit 8 gives 214748363 and saturates.
        if (saturated || magnitude > (limit - digit) / 10)
        {
            saturated = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (saturated)
        return negative ? minimum : maximum;
    // Subtracting one before the conversion lets a magnitude of 2^63 fit into int64_t; the final -
    // 1 restores it. For "-0" the unsigned subtraction wraps around, converts to -1, and the
    // result is 0 again.
    return negative ? -int64_t(magnitude - 1) - 1 : int64_t(magnitude);
}

int32_t parseInt32(const char* text) { return int32_t(parseInteger(text, INT32_MIN, INT32_MAX)); }

// strtod in the C locale, whatever the process locale: *end (may be null)
// receives where the number stopped (text itself when there was none).
double parseDouble(const char* text, const char** end)
{
    // Made on the first call and kept for the life of the process. Under a process locale with a
    // decimal comma, strtod would stop at the point of "1.5" and give 1; plain strtod is the
    // fallback when this locale cannot be made.
    static const locale_t s_cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* stop = const_cast<char*>(text);
    const double value = s_cLocale != locale_t(0) ? strtod_l(text, &stop, s_cLocale) : std::strtod(text, &stop);
    if (end != nullptr)
        *end = stop;
    return value;
}

float parseFloat(const char* text) { return float(parseDouble(text, nullptr)); }

// Hexadecimal digits up to the first other character.
uint32_t parseHex(const char* text)
{
    uint32_t value = 0;
    for (;; ++text)
    {
        const char c = *text;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return value;
        // Each digit moves the earlier ones up by four bits: "ff" gives 15, then 15 * 16 + 15 =
        // 255.
        value = (value << 4) | digit;
    }
}

// sscanf "%e %e ...": up to count floats; the ones that do not parse leave
// out's entries as they were.
void parseFloats(const char* text, float* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const char* end = text;
        const double value = parseDouble(text, &end);
        // strtod leaves end at text when it converted nothing, which also covers a text that ran
        // out early: "1 2" with count 3 sets two entries and returns on the third.
        if (end == text)
            return;
        out[i] = float(value);
        text = end;
    }
}

// The current element after an end tag. Together with null for data and a real type for a start
// tag, it lets callers of nextElement tell the three cases apart.
const PElement* endOfElementMarker() { return &PElement::s_endOfElement; }
} // namespace

// ---- Half floats -------------------------------------------------------------

float PXMLParser::halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F)
    {
        // Infinity stays infinity; a NaN keeps only its lowest bit.
        bits = sign | 0x7F800000u | (mantissa != 0 ? 1u : 0u);
    }
    else if (exponent != 0)
    {
        // Changes the exponent bias from 15 to 127, hence 112, and widens the mantissa from 10 to
        // 23 bits. For 0x3C00 the exponent 15 becomes 127 with mantissa 0, which is 1.0.
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    }
    else if (mantissa == 0)
    {
        bits = sign;
    }
    else
    {
        // Subnormal half: normalise into a float.
        uint32_t shift = 0;
        // Shifts until the leading one reaches bit 10, the place of a normal number's implicit
        // bit; the loop ends because mantissa is not zero here. The smallest half, mantissa 1,
        // takes 10 shifts and gets exponent 113 - 10 = 103, that is 2^-24.
        while ((mantissa & 0x400u) == 0)
        {
            mantissa <<= 1;
            ++shift;
        }
        mantissa &= 0x3FFu;
        bits = sign | ((113u - shift) << 23) | (mantissa << 13);
    }
    float value;
    // Copies the bits, since reading them through a cast pointer would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Drops surplus mantissa bits instead of rounding, so 65519.0 becomes 65504. A finite value that
// came from halfToFloat has no surplus bits and returns to the same half.
uint16_t PXMLParser::floatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFF)
        return uint16_t(sign | (mantissa != 0 ? 0x7C01u : 0x7C00u));
    // Unbiased exponent; magnitudes of 2^16 and more saturate.
    const int32_t unbiased = int32_t(exponent) - 127;
    if (unbiased >= 16)
        return uint16_t(sign | 0x7C00u);
    // The normal range of a half. 1.0 has the unbiased exponent 0 and mantissa 0, which gives 15
    // << 10 = 0x3C00.
    if (unbiased >= -14)
        return uint16_t(sign | (uint32_t(unbiased + 15) << 10) | (mantissa >> 13));
    if (unbiased >= -24)
    {
        // Subnormal: the implicit bit joins the mantissa, truncated.
        const uint32_t full = mantissa | 0x800000u;
        // The smaller the value, the larger the shift: 2^-15 shifts by 14 and gives 0x200, 2^-24
        // shifts by 23 and gives 1. Magnitudes below that end as a zero with the sign kept.
        return uint16_t(sign | (full >> uint32_t(-unbiased - 1)));
    }
    return sign;
}

// ---- Construction ------------------------------------------------------------

PXMLParser::PXMLParser(const PElementRegistry* registry)
    : PParser(registry), m_registry(registry != nullptr ? registry : &PElementRegistry::s_get())
{
    // The constructor does not report a failed allocation. m_token is then null, and nextElement,
    // which tests for it, returns false at once.
    m_token = static_cast<char*>(PMalloc(c_initialTokenCapacity));
    if (m_token != nullptr)
    {
        m_tokenCapacity = c_initialTokenCapacity;
        m_token[0] = 0;
    }
}

// The token buffer outlives close and serves the next file opened with this parser; it is released
// here.
PXMLParser::~PXMLParser() { PFree(m_token); }

const PElement* PXMLParser::getElement() const { return &s_element; }

bool PXMLParser::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

PParser* PXMLParser::s_create() { return new PXMLParser(); }

PResult PXMLParser::open(PStream* stream, PDatabase* database, PLinkResolver* linkResolver)
{
    PParser::open(stream, database, linkResolver);
    // A parser can be opened again for another file. A pending end tag or a pushed-back character
    // left from the previous one would otherwise show up at the start of the new stream.
    m_pendingEndTag = false;
    m_startTagOpen = false;
    m_atStreamStart = true;
    m_pushedBack = -1;
    m_readError = PE_RESULT_NO_ERROR;
    m_openElements = 0;
    m_tokenLength = 0;
    if (m_token != nullptr)
        m_token[0] = 0;
    // readToken notes in this stream flag that the last character was a blank. A flag left set
    // would make it pass over the first blank of this file without ending a token there.
    if (stream != nullptr)
        stream->setWhiteSpaceFlag(false);
    return PE_RESULT_NO_ERROR;
}

PResult PXMLParser::close()
{
    PParser::close();
    m_pendingEndTag = false;
    m_startTagOpen = false;
    return PE_RESULT_NO_ERROR;
}

// A null result makes nextElement skip the element with all its content.
const PElement* PXMLParser::findElement(const char* name) const { return m_registry->tokeniseElement(name); }

// ---- Writing -----------------------------------------------------------------

bool PXMLParser::write(const char* text, size_t length)
{
    // Zero bytes count as written without touching the stream, so an empty string is no error.
    // Without a stream every write fails, even an empty one.
    return m_stream != nullptr && (length == 0 || m_stream->write(text, length));
}

bool PXMLParser::write(const char* text) { return write(text, std::strlen(text)); }

// A start tag is left unfinished after beginElement because only the next call shows whether
// attributes, content or an immediate end follow. Whatever writes content must call this first;
// with no open start tag it does nothing.
PResult PXMLParser::closeStartTag()
{
    if (!m_startTagOpen)
        return PE_RESULT_NO_ERROR;
    m_startTagOpen = false;
    return write(">\n", 2) ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
}

PResult PXMLParser::writeTag(const PElement* type, bool end)
{
    if (type == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (type->getName() == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    // Ends the parent's start tag before a child begins. An end tag directly after its own start
    // tag also passes here and yields a separate start and end tag; endEmptyElement yields the
    // short form.
    const PResult closed = closeStartTag();
    if (closed != PE_RESULT_NO_ERROR)
        return closed;
    // The blank after a start tag's name is needed: readToken ends a token at white space, so
    // without it the name and the first attribute would run together.
    const bool written = end ? write("</", 2) && write(type->getName()) && write(">\n", 2)
                             : write("<", 1) && write(type->getName()) && write(" ", 1);
    if (!written)
        return PE_RESULT_UNKNOWN_ERROR;
    // Set after a start tag and cleared after an end tag, so writeAttribute refuses a call that
    // comes after endElement.
    m_startTagOpen = !end;
    return PE_RESULT_NO_ERROR;
}

PResult PXMLParser::beginElement(const PElement* type) { return writeTag(type, false); }

// Valid only while the start tag is open. Once a child or data has been written, the element has
// to be finished by endElement.
PResult PXMLParser::endEmptyElement()
{
    if (!m_startTagOpen)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    m_startTagOpen = false;
    return write(" />\n", 4) ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
}

PResult PXMLParser::endElement(const PElement* type) { return writeTag(type, true); }

PResult PXMLParser::writeAttributeName(const char* name)
{
    if (!write(name) || !write("=\"", 2))
        return PE_RESULT_UNKNOWN_ERROR;
    return PE_RESULT_NO_ERROR;
}

// Expects value to point at what kind says: an int32_t, one to four consecutive floats, an int64_t
// or a terminated string. Numbers are formatted in a local buffer, while strings go straight to
// the stream and are not limited by c_numberRoom.
PResult PXMLParser::writeValue(int32_t kind, const void* value)
{
    char text[c_numberRoom];
    int32_t length = 0;
    switch (kind)
    {
    case PE_ATTRIBUTE_KIND_INT:
        length = CommonCore::tvSnprintf(text, sizeof(text), "%d", *static_cast<const int32_t*>(value));
        break;
    case PE_ATTRIBUTE_KIND_STRING:
        return write(static_cast<const char*>(value)) ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
    case PE_ATTRIBUTE_KIND_FLOAT:
        // This format writes ten significant digits; nine are enough to get the same float back.
        length = CommonCore::tvSnprintf(text, sizeof(text), "%.9e", double(*static_cast<const float*>(value)));
        break;
    case PE_ATTRIBUTE_KIND_FLOAT2:
    {
        const float* v = static_cast<const float*>(value);
        length = CommonCore::tvSnprintf(text, sizeof(text), "%.9e %.9e", double(v[0]), double(v[1]));
        break;
    }
    case PE_ATTRIBUTE_KIND_FLOAT3:
    {
        const float* v = static_cast<const float*>(value);
        length = CommonCore::tvSnprintf(text, sizeof(text), "%.9e %.9e %.9e", double(v[0]), double(v[1]), double(v[2]));
        break;
    }
    case PE_ATTRIBUTE_KIND_FLOAT4:
    {
        const float* v = static_cast<const float*>(value);
        length = CommonCore::tvSnprintf(text, sizeof(text), "%.9e %.9e %.9e %.9e", double(v[0]), double(v[1]),
                                        double(v[2]), double(v[3]));
        break;
    }
    case PE_ATTRIBUTE_KIND_INT64:
    {
        int64_t v;
        // Copied out so that value need not be aligned for an int64_t.
        std::memcpy(&v, value, sizeof(v));
        length = CommonCore::tvSnprintf(text, sizeof(text), "%I64d", v);
        break;
    }
    default:
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    }
    // A length that is negative or does not leave room for the terminator is refused, so a cut
    // number does not reach the file.
    if (length < 0 || size_t(length) >= sizeof(text))
        return PE_RESULT_UNKNOWN_ERROR;
    return write(text, size_t(length)) ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
}

PResult PXMLParser::writeAttribute(int32_t index, int32_t kind, const void* value)
{
    if (value == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (!m_startTagOpen)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // The index addresses the whole registry, not a position within the current element; it is the
    // number a definition's m_index points at.
    const PAttributeDefinition* definition = m_registry->getAttributeByIndex(index);
    if (definition == nullptr)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    if (definition->m_name == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    // The arguments are checked before the name is written, so an unsupported kind or an
    // unwritable string leaves the start tag as it was. Links land in the default case here, as
    // they need writeLinkAttribute.
    switch (kind)
    {
    case PE_ATTRIBUTE_KIND_INT:
    case PE_ATTRIBUTE_KIND_FLOAT:
    case PE_ATTRIBUTE_KIND_FLOAT2:
    case PE_ATTRIBUTE_KIND_FLOAT3:
    case PE_ATTRIBUTE_KIND_FLOAT4:
    case PE_ATTRIBUTE_KIND_INT64:
        break;
    case PE_ATTRIBUTE_KIND_STRING:
        // The reader ends a value at the first double quote: such a text
        // would come back cut and swallow the attributes after it.
        if (std::strchr(static_cast<const char*>(value), '"') != nullptr)
            return PE_RESULT_INVALID_ARGUMENT;
        break;
    default:
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    }
    PResult result = writeAttributeName(definition->m_name);
    if (result == PE_RESULT_NO_ERROR)
        result = writeValue(kind, value);
    if (result == PE_RESULT_NO_ERROR && !write("\" ", 2))
        result = PE_RESULT_UNKNOWN_ERROR;
    return result;
}

namespace
{
// Neither writer nor reader knows an escape for a double quote, so a text containing one cannot be
// stored. Null counts as unwritable too.
bool isWritableName(const char* text) { return text != nullptr && std::strchr(text, '"') == nullptr; }
} // namespace

// Writes what stands between the quotes of a link attribute: the pending request's text for an
// unresolved link, nothing for a transient target, which leaves an empty value, and otherwise the
// text from formatLinkText. link must not be null; writeLinkAttribute checks that.
PResult PXMLParser::writeLinkText(const PLinkProxyBase* link)
{
    PObject* target = link->getTarget();
    if (target == nullptr)
    {
        // Not resolved yet: the text of its pending request keeps the link.
        char pending[c_parserMaxTextLength + 1];
        const PResult result = getUnresolvedLinkText(*link, pending, sizeof(pending));
        if (result != PE_RESULT_NO_ERROR)
            return result;
        if (!isWritableName(pending))
            return PE_RESULT_UNKNOWN_ERROR;
        return write(pending) ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
    }

    // A placeholder keeps both names of the link it stands for; the text
    // below refuses one that lost a name.
    if (!target->isTypeOf(&PFakeLinkProxy::s_element))
    {
        // A target without a name is refused. The name of its database is demanded only when that
        // is another database than the one being written; a target inside m_database may belong to
        // an unnamed one.
        const PDatabase* targetDatabase = target->getDatabase();
        const char* databaseName = targetDatabase != nullptr ? targetDatabase->getName() : nullptr;
        if (target->getName() == nullptr ||
            (targetDatabase != m_database && (databaseName == nullptr || databaseName[0] == 0)))
            return PE_RESULT_OBJECT_NOT_FOUND;
        // What is not saved cannot be linked to from the file.
        if (target->isTransient())
            return PE_RESULT_NO_ERROR;
    }
    // Sized to the longest string storeAttribute keeps, plus the terminator.
    char text[c_parserMaxTextLength + 1];
    const PResult formatted = PParser::formatLinkText(target, m_database, text, sizeof(text));
    // A text the reader would cut, or end early at a double quote, would
    // come back as another link.
    if (formatted == PE_RESULT_ARGUMENT_OUT_OF_RANGE || (formatted == PE_RESULT_NO_ERROR && !isWritableName(text)))
        return PE_RESULT_INVALID_ARGUMENT;
    if (formatted != PE_RESULT_NO_ERROR)
        return formatted;
    return write(text) ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
}

PResult PXMLParser::writeLinkAttribute(int32_t index, int32_t kind, const PLinkProxyBase* link)
{
    if (link == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (!m_startTagOpen)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    const PAttributeDefinition* definition = m_registry->getAttributeByIndex(index);
    if (definition == nullptr)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    if (definition->m_name == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    PResult result = writeAttributeName(definition->m_name);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (kind != PE_ATTRIBUTE_KIND_LINK)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    result = writeLinkText(link);
    if (result == PE_RESULT_NO_ERROR && !write("\" ", 2))
        result = PE_RESULT_UNKNOWN_ERROR;
    return result;
}

PResult PXMLParser::writeHeader(int32_t)
{
    // Cleared first, so that beginElement below does not finish a start tag left over from earlier
    // output in the middle of the new header.
    m_startTagOpen = false;
    if (!write(c_header, sizeof(c_header) - 1))
        return PE_RESULT_UNKNOWN_ERROR;
    const PElement* root = findElement(c_rootName);
    if (root == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    // The root's start tag is still open when writeHeader returns. The next beginElement or
    // writeData finishes it, and writeFooter writes the matching end tag.
    PResult result = beginElement(root);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    const PAttributeDefinition* version = root->findAttribute("version");
    if (version == nullptr || version->m_index == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;

    // The version up to its first blank.
    char text[64];
    const char* full = getVersionString();
    // The text "1.2.3 beta" gives "1.2.3". A version string that is null or has no blank is
    // replaced by c_noVersion, even if it is a plain number.
    const char* blank = full != nullptr ? std::strchr(full, ' ') : nullptr;
    if (blank == nullptr)
        std::memcpy(text, c_noVersion, sizeof(c_noVersion));
    else
    {
        size_t length = size_t(blank - full);
        // Keeps at most 63 characters, so that the terminator fits.
        if (length >= sizeof(text))
            length = sizeof(text) - 1;
        std::memcpy(text, full, length);
        text[length] = 0;
    }
    return writeAttribute(*version->m_index, PE_ATTRIBUTE_KIND_STRING, text);
}

PResult PXMLParser::writeFooter()
{
    const PElement* root = findElement(c_rootName);
    if (root == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    return endElement(root);
}

PResult PXMLParser::writeDataValues(const PDataTypeInfo& type, const void* buffer, uint32_t count)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    // Computed in 64 bits because the product can pass 32: 2^31 elements of 4 components are 2^33
    // values.
    const uint64_t values = uint64_t(count) * type.m_componentCount;
    // The distance between values comes from the record, while the copies below use fixed sizes
    // per base type. The two agree only because writeData has compared them before calling.
    const uint32_t step = type.m_componentSize;
    char text[c_numberRoom];
    for (uint64_t i = 0; i < values; ++i)
    {
        const unsigned char* value = bytes + i * step;
        int32_t length = -1;
        uint64_t perLine = c_integersPerLine;
        switch (type.m_baseCode)
        {
        case PDATATYPE_FLOAT:
        {
            float v;
            std::memcpy(&v, value, sizeof(v));
            length = CommonCore::tvSnprintf(text, sizeof(text), "%.9e ", double(v));
            perLine = c_floatsPerLine;
            break;
        }
        case PDATATYPE_HALF:
        {
            uint16_t v;
            std::memcpy(&v, value, sizeof(v));
            length = CommonCore::tvSnprintf(text, sizeof(text), "%.9e ", double(halfToFloat(v)));
            perLine = c_floatsPerLine;
            break;
        }
        case PDATATYPE_UINT:
        case PDATATYPE_INT:
        {
            int32_t v;
            std::memcpy(&v, value, sizeof(v));
            // Unsigned values are printed as signed on purpose of the round trip: 0xFFFFFFFF is
            // written as -1, which parseInt32 turns back into the same bits, whereas the text
            // 4294967295 would saturate at 2147483647.
            length = CommonCore::tvSnprintf(text, sizeof(text), "%d ", v);
            break;
        }
        case PDATATYPE_SHORT:
        case PDATATYPE_SHORTUN:
        {
            int16_t v;
            std::memcpy(&v, value, sizeof(v));
            length = CommonCore::tvSnprintf(text, sizeof(text), "%d ", int32_t(v));
            break;
        }
        case PDATATYPE_USHORT:
        {
            uint16_t v;
            std::memcpy(&v, value, sizeof(v));
            // Widened from an unsigned type, so 0xFFFF is written as 65535 here but as -1 in the
            // signed case above.
            length = CommonCore::tvSnprintf(text, sizeof(text), "%d ", int32_t(v));
            break;
        }
        case PDATATYPE_UCHAR:
            length = CommonCore::tvSnprintf(text, sizeof(text), "%x ", uint32_t(*value));
            // Hexadecimal without a prefix, the form parseHex expects: 255 is written as ff.
            perLine = c_bytesPerLine;
            break;
        default:
            return PE_RESULT_INVALID_ARGUMENT;
        }
        // The break goes in front of a value, so a block neither starts nor ends with an empty
        // line. With 8 floats per line, value 8 is the first one on the second line.
        if (i > 0 && i % perLine == 0 && !write("\n", 1))
            return PE_RESULT_UNKNOWN_ERROR;
        if (length < 0 || size_t(length) >= sizeof(text) || !write(text, size_t(length)))
            return PE_RESULT_UNKNOWN_ERROR;
    }
    return PE_RESULT_NO_ERROR;
}

namespace
{
// The component size a base type's text form reads and writes; 0 for a base
// type without text form.
uint32_t textComponentSize(uint8_t baseCode)
{
    switch (baseCode)
    {
    case PDATATYPE_FLOAT:
    case PDATATYPE_UINT:
    case PDATATYPE_INT:
        return 4;
    case PDATATYPE_SHORT:
    case PDATATYPE_SHORTUN:
    case PDATATYPE_USHORT:
    case PDATATYPE_HALF:
        return 2;
    case PDATATYPE_UCHAR:
    case PDATATYPE_CHAR:
        return 1;
    default:
        return 0;
    }
}
} // namespace

PResult PXMLParser::writeData(const PDataTypeInfo* type, const void* buffer, uint32_t count)
{
    if (type == nullptr || buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // A record whose components are not what its base type stores would
    // make the writer read past the caller's elements.
    const uint32_t componentSize = textComponentSize(type->m_baseCode);
    if (componentSize == 0 || type->m_componentSize != componentSize)
        return PE_RESULT_INVALID_ARGUMENT;
    // Data is content of the element, so its start tag has to end first. This follows the argument
    // checks, so a refused call leaves the tag open for further attributes.
    const PResult closed = closeStartTag();
    if (closed != PE_RESULT_NO_ERROR)
        return closed;
    if (type->m_baseCode == PDATATYPE_CHAR)
    {
        // The text up to its terminator, never past the block.
        const uint64_t limit = uint64_t(count) * type->m_componentCount;
        const char* text = static_cast<const char*>(buffer);
        const size_t length = strnlen(text, size_t(limit));
        return write("\"", 1) && write(text, length) && write("\"", 1) ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
    }
    return writeDataValues(*type, buffer, count);
}

// ---- Reading -----------------------------------------------------------------

int32_t PXMLParser::readChar()
{
    if (m_stream == nullptr)
        return -1;
    // The character held back was taken from the stream earlier than anything still in it, so it
    // has to come out first. -1 stands for none and cannot collide with a byte, as those are
    // passed as 0 to 255.
    if (m_pushedBack >= 0)
    {
        const int32_t c = m_pushedBack;
        m_pushedBack = -1;
        return c;
    }
    if (m_atStreamStart)
    {
        // Done once per open, at the first character. The three bytes of a UTF-8 byte order mark
        // would otherwise begin the first token, and readHeader would find data instead of the
        // declaration. A stream shorter than three bytes is read as it is.
        m_atStreamStart = false;
        unsigned char mark[3];
        uint64_t copied = 0;
        m_stream->peek(mark, sizeof(mark), &copied);
        if (copied == sizeof(mark) && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
            m_stream->skip(sizeof(mark));
    }
    // Unsigned, so that a byte of 0xFF is returned as 255 and not taken for the end of the stream.
    unsigned char c;
    if (m_stream->read(&c, 1) < 1)
        return -1;
    return c;
}

bool PXMLParser::appendToToken(char c)
{
    // Keep room for the character and the terminator.
    if (m_tokenCapacity - m_tokenLength < 2)
    {
        if (m_tokenCapacity >= c_maxTokenCapacity)
            return true; // the rest of an overlong token is dropped
        const int32_t capacity = m_tokenCapacity * 2;
        char* grown = static_cast<char*>(PRealloc(m_token, size_t(capacity)));
        // m_token is overwritten only after this test, so a failed growth does not lose the buffer
        // already held.
        if (grown == nullptr)
            return false;
        m_token = grown;
        m_tokenCapacity = capacity;
    }
    m_token[m_tokenLength++] = c;
    m_token[m_tokenLength] = 0;
    return true;
}

// Collects characters up to a blank, an equals sign, a closing bracket, a quote or the end of the
// stream. Equals sign and bracket stay in the token while quotes and blanks do not, so nextElement
// can judge a token by its last character: size="12" gives size= and then 12. m_token must be
// allocated.
PXMLParser::TokenEnd PXMLParser::readToken()
{
    m_tokenLength = 0;
    m_token[0] = 0;
    bool insideQuotes = false;
    for (;;)
    {
        const int32_t c = readChar();
        if (c < 0)
            return TokenEnd::c_endOfStream;
        // Only the closing quote ends a quoted token; blanks, brackets and equals signs belong to
        // the value.
        if (insideQuotes)
        {
            if (c == '"')
                return TokenEnd::c_quote;
            appendToToken(char(c));
            continue;
        }
        // The flag lets just the first blank of a run end a token. That token is empty when
        // nothing was collected before it, as after a closing quote or bracket.
        if (isWhiteSpace(c))
        {
            // A run of white space is one blank.
            if (m_stream->getWhiteSpaceFlag())
                continue;
            m_stream->setWhiteSpaceFlag(true);
            return TokenEnd::c_blank;
        }
        m_stream->setWhiteSpaceFlag(false);
        if (c == '"')
        {
            insideQuotes = true;
            continue;
        }
        // A tag right after data ("1 2</X>") ends the data token: the '<'
        // starts the next token.
        if (c == '<' && m_tokenLength > 0 && m_token[0] != '<')
        {
            m_pushedBack = c;
            return TokenEnd::c_blank;
        }
        appendToToken(char(c));
        if (c == '=' || c == '>')
            return TokenEnd::c_delimiter;
    }
}

void PXMLParser::storeAttribute(const PAttributeDefinition& definition, const char* text)
{
    const int32_t index = definition.m_index != nullptr ? *definition.m_index : 0;
    void* slot = getSlot(index);
    // An attribute without a slot is ignored and not marked as present.
    if (slot == nullptr)
        return;
    switch (definition.m_kind)
    {
    case PE_ATTRIBUTE_KIND_INT:
    {
        const int32_t value = parseInt32(text);
        std::memcpy(slot, &value, sizeof(value));
        break;
    }
    case PE_ATTRIBUTE_KIND_STRING:
    {
        // A longer text is cut rather than refused, so that it fits the slot together with its
        // terminator.
        size_t length = std::strlen(text);
        if (length > c_parserMaxTextLength)
            length = c_parserMaxTextLength;
        std::memcpy(slot, text, length);
        static_cast<char*>(slot)[length] = 0;
        break;
    }
    case PE_ATTRIBUTE_KIND_FLOAT:
    {
        const float value = parseFloat(text);
        std::memcpy(slot, &value, sizeof(value));
        break;
    }
    case PE_ATTRIBUTE_KIND_FLOAT2:
        parseFloats(text, static_cast<float*>(slot), 2);
        break;
    case PE_ATTRIBUTE_KIND_FLOAT3:
        parseFloats(text, static_cast<float*>(slot), 3);
        break;
    case PE_ATTRIBUTE_KIND_FLOAT4:
        parseFloats(text, static_cast<float*>(slot), 4);
        break;
    case PE_ATTRIBUTE_KIND_INT64:
    {
        const int64_t value = parseInteger(text, INT64_MIN, INT64_MAX);
        std::memcpy(slot, &value, sizeof(value));
        break;
    }
    default:
        return;
    }
    // Reached only by the kinds handled above; the default case returns before the mark is set.
    setPresent(index, true);
}

// Advances to the next thing the caller has to handle. A start tag gives its type with the
// attributes in their slots, data gives a null element with the text in m_token, and an end tag
// gives the end marker if returnEndTags is set. False means the end of the stream or corrupt data,
// which m_readError tells apart. Unknown elements are passed over with everything inside them.
bool PXMLParser::nextElement(bool returnEndTags)
{
    // The previous call reported an empty element as a start tag; its end is delivered now without
    // reading. A caller that wants no end tags skips it. m_openElements stays as it is, since an
    // empty element is not counted there.
    if (m_pendingEndTag && returnEndTags)
    {
        m_pendingEndTag = false;
        setCurrentElement(endOfElementMarker());
        return true;
    }
    m_pendingEndTag = false;
    setCurrentElement(nullptr);
    if (m_stream == nullptr || m_token == nullptr)
        return false;

    enum class State
    {
        c_outside,
        c_inTag,
        c_attributeValue,
    };
    State state = State::c_outside;
    // Nesting level inside an unknown element that is being skipped; at 0, what is read gets
    // reported. Elements already reported are counted in m_openElements instead.
    int32_t depth = 0;
    bool tagIsEnd = false;
    const PAttributeDefinition* attribute = nullptr;

    // Applies a complete end tag; true when it is to be reported.
    auto endTag = [&]() -> bool
    {
        // Tags are matched by counting. Inside a skipped element an end tag only lowers depth, and
        // the one that brings it to 0 closes the unknown element itself.
        if (depth > 0)
        {
            --depth;
            return false;
        }
        // Since fail returns true, this records the error and returns false. The callers then look
        // at m_readError to tell it from an end tag that is merely not reported.
        if (m_openElements <= 0)
            return !fail(); // it closes nothing
        --m_openElements;
        return returnEndTags;
    };
    // A start tag reported at depth 0 stays open until its end tag (the
    // declaration has none).
    auto startTag = [&]() -> bool
    {
        if (getCurrentElement() == nullptr || getCurrentElement() != findElement(c_declarationName))
            ++m_openElements;
        return true;
    };

    for (;;)
    {
        const TokenEnd end = readToken();
        if (end == TokenEnd::c_endOfStream)
        {
            // The end is clean only between elements, with every one closed.
            if (state != State::c_outside || m_tokenLength != 0 || depth != 0 || m_openElements != 0)
                fail();
            return false;
        }
        // Fetched again after each readToken, because growing the buffer can move it.
        char* token = m_token;
        int32_t length = m_tokenLength;

        switch (state)
        {
        case State::c_outside:
        {
            if (length == 0)
                continue;
            if (token[0] != '<')
            {
                // A data token: reported with no current element.
                if (depth == 0)
                {
                    // The text stays in m_token until the next token is read; readData converts it
                    // from there.
                    setCurrentElement(nullptr);
                    return true;
                }
                continue;
            }
            // From here on the previous element's attributes no longer count as present, so a
            // caller must have taken them before asking for the next element.
            clearPresence();
            const bool complete = token[length - 1] == '>';
            // A tag without attributes can arrive in one token with its bracket, which is cut off
            // so that the name can be looked up.
            if (complete)
                token[--length] = 0;
            tagIsEnd = length >= 2 && token[1] == '/';
            if (tagIsEnd)
            {
                setCurrentElement(endOfElementMarker());
            }
            else
            {
                const PElement* type = findElement(token + 1);
                setCurrentElement(type);
                // Within a skipped element only the nesting matters, even for a known type. An
                // unknown element with one child takes depth through 1, 2, 1 and 0, and none of it
                // is reported.
                if (depth > 0)
                    ++depth;
                else if (type == nullptr)
                    depth = 1; // an unknown element is skipped whole
            }
            if (!complete)
            {
                state = State::c_inTag;
                continue;
            }
            if (tagIsEnd)
            {
                if (endTag())
                    return true;
                if (m_readError != PE_RESULT_NO_ERROR)
                    return false;
                continue;
            }
            if (depth == 0)
                return startTag();
            continue;
        }
        case State::c_inTag:
        {
            if (length == 0)
                continue;
            if (token[length - 1] == '>')
            {
                // A slash directly before the bracket marks an empty element. The blank that
                // endEmptyElement writes in front makes the two arrive as a token of their own.
                const bool empty = length >= 2 && token[length - 2] == '/';
                state = State::c_outside;
                if (tagIsEnd)
                {
                    if (endTag())
                        return true;
                    if (m_readError != PE_RESULT_NO_ERROR)
                        return false;
                    continue;
                }
                if (empty)
                {
                    if (depth == 0)
                    {
                        // The next call can then report the end tag, so callers handle empty and
                        // full elements alike.
                        m_pendingEndTag = true;
                        return true;
                    }
                    // Takes back the level this start tag added, as no end tag will follow.
                    --depth;
                    continue;
                }
                if (depth == 0)
                    return startTag();
                continue;
            }
            if (token[length - 1] == '=')
                token[--length] = 0;
            // Null when the element has no such attribute or is itself unknown. The value is still
            // read in the next state, to keep the tokens in step, and then dropped.
            attribute = getCurrentElement() != nullptr ? getCurrentElement()->findAttribute(token) : nullptr;
            state = State::c_attributeValue;
            continue;
        }
        case State::c_attributeValue:
        {
            if (attribute != nullptr)
            {
                const int32_t kind = attribute->m_kind;
                if (getValueKindLayout(kind).m_slotSize == 0)
                    return !fail(); // links and unknown kinds cannot be read
                storeAttribute(*attribute, token);
            }
            state = State::c_inTag;
            continue;
        }
        }
    }
}

bool PXMLParser::fail()
{
    m_readError = PE_RESULT_CORRUPT_DATA_SOURCE;
    return true;
}

PResult PXMLParser::readHeader()
{
    m_readError = PE_RESULT_NO_ERROR;
    m_openElements = 0;
    // The declaration and the root must be the first two things in the file; text before either of
    // them fails too. An ordinary root is now counted in m_openElements, and the stream ends
    // cleanly only after its end tag.
    if (!nextElement(false) || getCurrentElement() == nullptr || getCurrentElement() != findElement(c_declarationName))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    if (!nextElement(false) || getCurrentElement() == nullptr || getCurrentElement() != findElement(c_rootName))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    return PE_RESULT_NO_ERROR;
}

PResult PXMLParser::readData(const PDataTypeInfo* type, void* buffer, uint32_t count)
{
    if (type == nullptr || buffer == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (m_stream == nullptr)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    unsigned char* out = static_cast<unsigned char*>(buffer);

    if (type->m_baseCode == PDATATYPE_CHAR)
    {
        // Up to the opening quote, count raw bytes, then past the closing one.
        int32_t c;
        do
        {
            // Uses readChar so that a character held back by readToken is not lost. The raw read
            // below goes to the stream directly and may start only once the quote has been
            // consumed.
            c = readChar();
        } while (c >= 0 && c != '"');
        if (c < 0)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        const uint64_t size = uint64_t(count) * type->m_elementSize;
        const uint64_t read = m_stream->read(out, size);
        do
        {
            c = readChar();
        } while (c >= 0 && c != '"');
        return read == size && c >= 0 ? PE_RESULT_NO_ERROR : PE_RESULT_CORRUPT_DATA_SOURCE;
    }

    const uint32_t componentSize = textComponentSize(type->m_baseCode);
    // A record whose component size is not its base type's would write past
    // the caller's elements: its tokens are read and dropped.
    const bool store = componentSize != 0 && componentSize == type->m_componentSize;
    const uint64_t values = uint64_t(count) * type->m_componentCount;
    for (uint64_t i = 0; i < values; ++i)
    {
        // Values never come from past the element's end: a count larger than
        // the element holds stops at its end tag, which stays current.
        if (!nextElement(true) || getCurrentElement() != nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        if (!store)
            continue;
        const char* token = m_token;
        // Counts components, not elements, and may use componentSize because store has shown it
        // equal to the record's own size.
        unsigned char* value = out + i * componentSize;
        switch (type->m_baseCode)
        {
        case PDATATYPE_FLOAT:
        {
            const float v = parseFloat(token);
            std::memcpy(value, &v, sizeof(v));
            break;
        }
        case PDATATYPE_HALF:
        {
            const uint16_t v = floatToHalf(parseFloat(token));
            std::memcpy(value, &v, sizeof(v));
            break;
        }
        case PDATATYPE_UINT:
        case PDATATYPE_INT:
        {
            const int32_t v = parseInt32(token);
            std::memcpy(value, &v, sizeof(v));
            break;
        }
        case PDATATYPE_SHORT:
        case PDATATYPE_SHORTUN:
        case PDATATYPE_USHORT:
        {
            // Keeping the low 16 bits serves signed and unsigned types alike: the texts -1 and
            // 65535 both store 0xFFFF.
            const uint16_t v = uint16_t(uint32_t(parseInt32(token)) & 0xFFFFu);
            std::memcpy(value, &v, sizeof(v));
            break;
        }
        case PDATATYPE_UCHAR:
            *value = uint8_t(parseHex(token) & 0xFFu);
            break;
        default:
            break;
        }
    }
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
