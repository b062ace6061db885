// wcoSpreadsheetWriter.cpp
#include "engine/world/worldcore/wcoSpreadsheetWriter.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/os/PSSGStream.h"

namespace Tarvel
{
namespace
{
// The namespaces that XML Spreadsheet 2003 defines: the default and ss both
// name the spreadsheet namespace.
constexpr const char c_workbookStartTag[] = "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
                                            " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
                                            " xmlns:x=\"urn:schemas-microsoft-com:office:excel\""
                                            " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\""
                                            " xmlns:html=\"http://www.w3.org/TR/REC-html40\">";
// A processing instruction that lets Windows and Office hand the .xml file to Excel. It has to
// stand between the XML declaration and the root element.
constexpr const char c_applicationInstruction[] = "<?mso-application progid=\"Excel.Sheet\"?>";
constexpr const char c_lineBreak[] = "\r\n";

// The general form has no definition, so a character type needs its own specialisation below
// before the writer can be used with it.
template <typename TChar>
const char* declaration();
template <>
const char* declaration<char>()
{
    // No encoding is named because UTF-8 is the default, and the 8-bit escapeInto puts out nothing
    // else.
    return "<?xml version=\"1.0\"?>";
}
// UTF-16 has to be named: without a declared encoding a reader assumes UTF-8.
template <>
const char* declaration<char16_t>()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
}

// The entity or character reference of an ASCII character that cannot stand
// as itself in element content or a double-quoted attribute; null for one
// that can.
const char* asciiEscape(uint32_t c)
{
    // Both escapeInto functions call this for characters below 0x80 only; a null answer tells them
    // to copy the character unchanged.
    switch (c)
    {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&apos;";
    // Written as references so that readers keep them: a literal tab or line
    // break in an attribute value is normalised to a blank.
    case '\t':
        return "&#9;";
    case '\n':
        return "&#10;";
    case '\r':
        return "&#13;";
    default:
        // XML 1.0 has no way at all to carry the other C0 controls.
        return c < 0x20 ? "?" : nullptr;
    }
}

// The length of the valid UTF-8 sequence at text (2 to 4), or 0 when the
// bytes there are not one: overlong forms, surrogates, code points past
// U+10FFFF and the non-characters U+FFFE and U+FFFF are refused, since an XML
// reader refuses them too.
uint32_t validSequenceLength(const unsigned char* text)
{
    const unsigned char lead = text[0];
    uint32_t length;
    uint32_t code;
    // Bytes 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms,
    // and 0xF5 upwards would pass U+10FFFF. None of them is accepted as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        code = lead & 0x1Fu;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        code = lead & 0x0Fu;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        code = lead & 0x07u;
    }
    else
        return 0;
    // A terminator is not a continuation byte, so the loop never reads past it.
    for (uint32_t i = 1; i < length; ++i)
    {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82 and ends as
        // 0x20AC.
        code = (code << 6) | (text[i] & 0x3Fu);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. E0 80 80
    // decodes to 0, below 0x800, and is refused as overlong; F4 90 80 80 has an acceptable lead
    // byte but decodes to 0x110000 and fails the upper limit.
    static const uint32_t c_smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < c_smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
        code == 0xFFFF)
        return 0;
    return length;
}

// Appends without escaping and without a terminator, one output unit per byte. Suitable only for
// ASCII text that is markup or already escaped, since a UTF-8 sequence would be split into
// separate UTF-16 units.
template <typename TChar>
void pushAscii(CommonCore::tvVector<TChar>& out, const char* text)
{
    for (; *text != 0; ++text)
        out.push_back(static_cast<TChar>(static_cast<unsigned char>(*text)));
}

void escapeInto(CommonCore::tvVector<char>& out, const char* text)
{
    // Plain char may be signed; bytes from 0x80 up would then be negative and pass the ASCII test
    // below.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    for (uint32_t i = 0; bytes[i] != 0;)
    {
        const unsigned char c = bytes[i];
        if (c < 0x80)
        {
            const char* escape = asciiEscape(c);
            if (escape != nullptr)
                pushAscii(out, escape);
            else
                out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const uint32_t length = validSequenceLength(bytes + i);
        if (length != 0)
        {
            // Copied without escaping: all bytes of a multi-byte sequence are 0x80 or above, so
            // none can be mistaken for markup.
            for (uint32_t k = 0; k < length; ++k)
                out.push_back(static_cast<char>(bytes[i + k]));
            i += length;
            continue;
        }
        // A byte that starts no valid UTF-8 sequence is taken as Latin-1, the
        // engine's older 8-bit text, and written as the UTF-8 of that
        // character: nothing is lost and the output stays valid UTF-8.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        // A lone E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        // Only the one byte is consumed, so the bytes after it are examined afresh. In E9 followed
        // by '<', the '<' is still escaped.
        ++i;
    }
}

void escapeInto(CommonCore::tvVector<char16_t>& out, const char16_t* text)
{
    for (uint32_t i = 0; text[i] != 0;)
    {
        const char16_t c = text[i];
        if (c < 0x80)
        {
            const char* escape = asciiEscape(c);
            if (escape != nullptr)
                pushAscii(out, escape);
            else
                out.push_back(c);
            ++i;
            continue;
        }
        // Reading text[i + 1] stays inside the string: c is not zero, so the next unit is at worst
        // the terminator, which fails the range test.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            out.push_back(c);
            out.push_back(text[i + 1]);
            i += 2;
            continue;
        }
        // Unpaired surrogates and the non-characters U+FFFE and U+FFFF would
        // make the document unreadable.
        const bool invalid = (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF;
        // Only the faulty unit is replaced; an ordinary character after an unpaired high surrogate
        // is handled in the next round.
        out.push_back(invalid ? char16_t('?') : c);
        ++i;
    }
}

} // namespace

template <typename TChar>
wcoSpreadsheetWriterT<TChar>::wcoSpreadsheetWriterT(PSSG::PStream& stream) : m_stream(stream)
{
}

template <typename TChar>
bool wcoSpreadsheetWriterT<TChar>::beginDocument()
{
    // Checked before anything is appended, so a refused call leaves both the stream and the stack
    // alone.
    if (hasRoot())
        return false;
    appendAscii(declaration<TChar>());
    appendAscii(c_lineBreak);
    appendAscii(c_applicationInstruction);
    appendAscii(c_lineBreak);
    appendAscii(c_workbookStartTag);
    appendAscii(c_lineBreak);
    appendAscii(c_lineBreak);
    // The whole start tag is pushed, not a name, because hasRoot recognises the root by this
    // pointer. closeInnermost must therefore never be used on this entry.
    m_openElements.push_back(c_workbookStartTag);
    m_valueWritten = false;
    flush();
    return true;
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::startElement(const wcoSsElementT<TChar>& element)
{
    // The tag is appended before the push, so its indentation counts only the elements around it.
    appendTag(element);
    appendAscii(">");
    // Only the pointer is kept, until the element is closed. The name must therefore outlive the
    // element object, which in the cell methods is a temporary gone after the call.
    m_openElements.push_back(element.getName());
    m_valueWritten = false;
    flush();
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::writeElement(const wcoSsElementT<TChar>& element)
{
    appendTag(element);
    appendAscii("/>");
    // After a child element, the parent's end tag belongs on a line of its own, even if a value
    // was written before the child.
    m_valueWritten = false;
    flush();
}

template <typename TChar>
bool wcoSpreadsheetWriterT<TChar>::endElement()
{
    // With a root the stack must hold at least two entries, without one at least one. This keeps
    // the root for endDocument and protects closeInnermost from an empty stack.
    if (m_openElements.size() <= (hasRoot() ? 1u : 0u))
        return false;
    closeInnermost();
    flush();
    return true;
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::writeInt(int32_t value)
{
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char text[16];
    CommonCore::tvSnprintf(text, sizeof(text), "%i", value);
    appendNumber(text);
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::writeUnsigned(uint32_t value)
{
    char text[16];
    CommonCore::tvSnprintf(text, sizeof(text), "%u", value);
    appendNumber(text);
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::writeFloat(float value)
{
    char text[wcoSsValueText<TChar>::c_asciiSize];
    // Uses the same formatter as real attributes. Large values are written out in full, not with
    // an exponent: 1e10 gives 10000000000.000000.
    wcoSsFormatReal::s_formatAscii(value, text, sizeof(text));
    appendNumber(text);
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::writeText(const TChar* text)
{
    appendEscaped(text);
    m_valueWritten = true;
    flush();
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::writeIntCell(int32_t value, const TChar* styleId)
{
    wcoSsCellT<TChar> cell;
    // A style left unset is skipped by appendTag, so the cell then carries no style attribute at
    // all.
    if (styleId != nullptr && styleId[0] != 0)
        cell.m_styleId.set(styleId);
    // With only the root open, the cell starts after one tab and its Data after two. The value and
    // the Data end tag follow on that same line, and the cell's end tag goes on a new line after
    // one tab.
    startElement(cell);
    startElement(wcoSsDataT<TChar>(WCO_SS_NUMBER));
    writeInt(value);
    endElement();
    endElement();
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::writeUnsignedCell(uint32_t value, const TChar* styleId)
{
    wcoSsCellT<TChar> cell;
    if (styleId != nullptr && styleId[0] != 0)
        cell.m_styleId.set(styleId);
    startElement(cell);
    startElement(wcoSsDataT<TChar>(WCO_SS_NUMBER));
    writeUnsigned(value);
    endElement();
    endElement();
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::writeFloatCell(float value, const TChar* styleId)
{
    wcoSsCellT<TChar> cell;
    if (styleId != nullptr && styleId[0] != 0)
        cell.m_styleId.set(styleId);
    startElement(cell);
    startElement(wcoSsDataT<TChar>(WCO_SS_NUMBER));
    writeFloat(value);
    endElement();
    endElement();
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::writeTextCell(const TChar* text, const TChar* styleId)
{
    wcoSsCellT<TChar> cell;
    if (styleId != nullptr && styleId[0] != 0)
        cell.m_styleId.set(styleId);
    startElement(cell);
    startElement(wcoSsDataT<TChar>(WCO_SS_STRING));
    // A null or empty text still gives a complete cell, whose Data has nothing between its start
    // and end tags.
    writeText(text);
    endElement();
    endElement();
}

template <typename TChar>
bool wcoSpreadsheetWriterT<TChar>::endDocument()
{
    if (!hasRoot())
        return false;
    // These end tags collect in m_pending and reach the stream together with the closing Workbook
    // tag in a single write.
    while (m_openElements.size() > 1)
        closeInnermost();
    // Popped by hand because the entry is a start tag and not a name. The stack is then empty, so
    // a second endDocument returns false.
    m_openElements.pop_back();
    appendAscii(c_lineBreak);
    appendAscii("</Workbook>");
    // One TChar, so two bytes in the UTF-16 writer. It is written like any other character, since
    // flush goes by the size of m_pending and does not stop at a zero.
    m_pending.push_back(TChar(0));
    m_valueWritten = false;
    flush();
    return true;
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::appendAscii(const char* text)
{
    pushAscii(m_pending, text);
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::appendEscaped(const TChar* text)
{
    if (text != nullptr)
        escapeInto(m_pending, text);
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::appendLineBreak(uint32_t tabs)
{
    appendAscii(c_lineBreak);
    for (uint32_t i = 0; i < tabs; ++i)
        m_pending.push_back(TChar('\t'));
}

// Leaves the tag unfinished, so that startElement can end it with ">" and writeElement with "/>".
template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::appendTag(const wcoSsElementT<TChar>& element)
{
    appendLineBreak(m_openElements.size());
    appendAscii("<");
    appendAscii(element.getName());
    for (uint32_t i = 0; i < element.getAttributeCount(); ++i)
    {
        const wcoSsAttributeBase<TChar>* attribute = element.getAttribute(i);
        if (!attribute->isSet())
            continue;
        wcoSsValueText<TChar> value;
        attribute->toText(value);
        appendAscii(" ");
        appendAscii(attribute->getName());
        appendAscii("=\"");
        // A value given as text may hold any character and is escaped; otherwise the formatted
        // ASCII form is appended as it stands, so attribute formatters must not produce characters
        // that need escaping.
        if (value.m_text != nullptr)
            appendEscaped(value.m_text);
        else
            appendAscii(value.m_ascii);
        appendAscii("\"");
    }
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::appendNumber(const char* text)
{
    appendAscii(text);
    m_valueWritten = true;
    flush();
}

// Needs a non-empty stack whose top is not the root; both callers check this first. It does not
// flush, which is left to them.
template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::closeInnermost()
{
    const char* name = m_openElements.back();
    m_openElements.pop_back();
    // A line break before the end tag would become part of the element's content, so a value is
    // closed on its own line. The pop has already happened, so the size equals the tab count of
    // the start tag.
    if (!m_valueWritten)
        appendLineBreak(m_openElements.size());
    // The end tag just written is a child of the next element out, whose own end tag must go on a
    // new line.
    m_valueWritten = false;
    appendAscii("</");
    appendAscii(name);
    appendAscii(">");
}

template <typename TChar>
bool wcoSpreadsheetWriterT<TChar>::hasRoot() const
{
    // Compares addresses, not characters, so a fragment whose outermost element happens to be
    // named Workbook is not taken for a document.
    return !m_openElements.empty() && m_openElements[0] == c_workbookStartTag;
}

template <typename TChar>
void wcoSpreadsheetWriterT<TChar>::flush()
{
    if (m_pending.empty())
        return;
    // The stream counts bytes, not characters. Widening the size first keeps the product from
    // overflowing 32 bits.
    if (!m_stream.write(m_pending.data(), uint64_t(m_pending.size()) * sizeof(TChar)))
        m_good = false;
    // Cleared after a failed write too: the lost output is not retried, and m_good stays false for
    // the rest of the writer's life.
    m_pending.clear();
}

// ---- Attribute conversions and names ---------------------------------------

void wcoSsFormatUnsigned::s_formatAscii(uint32_t value, char* out, uint32_t size)
{
    CommonCore::tvSnprintf(out, size, "%u", value);
}

void wcoSsFormatReal::s_formatAscii(double value, char* out, uint32_t size)
{
    // tvSnprintf formats in the C locale: a decimal comma would corrupt the
    // numbers for every reader of the file.
    CommonCore::tvSnprintf(out, size, "%f", value);
}

void wcoSsFormatFlag::s_formatAscii(bool value, char* out, uint32_t size)
{
    CommonCore::tvSnprintf(out, size, "%c", value ? '1' : '0');
}

namespace
{
// The array length is deduced, so a table can grow without a separate count. A value outside it
// gives an empty string, never null; negatives are ruled out before the unsigned comparison.
template <uint32_t N>
const char* nameAt(const char* const (&names)[N], int32_t value)
{
    return value >= 0 && static_cast<uint32_t>(value) < N ? names[value] : "";
}
} // namespace

const char* wcoSsDataTypeName(wcoSsDataType value)
{
    // The enum value is the index, so the entries must stay in the order of the enumerators, here
    // and in the three tables below.
    static const char* const s_names[] = {"Number", "DateTime", "Boolean", "String", "Error"};
    return nameAt(s_names, value);
}

const char* wcoSsHorizontalName(wcoSsHorizontal value)
{
    static const char* const s_names[] = {
        "Automatic",         "Left", "Center", "Right", "Fill", "Justify", "CenterAcrossSelection", "Distributed",
        "JustifyDistributed"};
    return nameAt(s_names, value);
}

const char* wcoSsVerticalName(wcoSsVertical value)
{
    static const char* const s_names[] = {"Automatic",         "Top", "Bottom", "Center", "Justify", "Distributed",
                                          "JustifyDistributed"};
    return nameAt(s_names, value);
}

const char* wcoSsPatternName(wcoSsPattern value)
{
    static const char* const s_names[] = {"None", "Solid"};
    return nameAt(s_names, value);
}

// The member definitions are visible only here, so these two instantiations, announced as extern
// in the header, are what other sources link against.
template class wcoSpreadsheetWriterT<char>;
template class wcoSpreadsheetWriterT<char16_t>;

} // namespace Tarvel
