// wcoSpreadsheetWriter.h
// A streaming writer of XML Spreadsheet 2003 documents (the statistics
// reports that open directly in a spreadsheet program): it puts the document
// out element by element and keeps only the stack of open elements. The
// caller writes the elements in the order the format requires; the writer
// does not check the structure, but it escapes every text, formats numbers in
// the C locale whatever the process locale, and never opens, flushes or
// closes the stream. wcoSpreadsheetWriter writes 8-bit (UTF-8) text,
// wcoSpreadsheetWriterW UTF-16 in memory order without a byte-order mark.
#pragma once

#include "common/commoncore/tvVector.h"
#include "engine/world/worldcore/wcoSpreadsheetElement.h"

#include <cstdint>

namespace PSSG
{
class PStream;
}

namespace Tarvel
{
template <typename TChar>
class wcoSpreadsheetWriterT
{
public:
    // The stream is borrowed; it must outlive the writer.
    explicit wcoSpreadsheetWriterT(PSSG::PStream& stream);
    wcoSpreadsheetWriterT(const wcoSpreadsheetWriterT&) = delete;
    wcoSpreadsheetWriterT& operator=(const wcoSpreadsheetWriterT&) = delete;

    // The XML declaration, the mso-application instruction and the Workbook
    // start tag; the root then counts as the first open element. Ignored
    // (false) when a document was already begun.
    bool beginDocument();
    // The start tag with the element's set attributes, on a new line indented
    // by one tab per open element; the element becomes the innermost.
    void startElement(const wcoSsElementT<TChar>& element);
    // The element as an empty element; the open elements are unchanged.
    void writeElement(const wcoSsElementT<TChar>& element);
    // Closes the innermost element: its end tag follows a value on the same
    // line, else stands on a new line at its start tag's indentation. False
    // (nothing written) when no element but the root is open: the root is
    // closed by endDocument only. Elements may also be written without a
    // document around them (fragments).
    bool endElement();

    // A value right after the innermost start tag.
    void writeInt(int32_t value);
    void writeUnsigned(uint32_t value);
    // Six decimals ("%f"): 1.5 gives 1.500000.
    void writeFloat(float value);
    // Escaped: & < > " ' become entities, tab and line breaks character
    // references, other control characters (which XML cannot carry) '?'. A
    // null text writes nothing but still counts as a value.
    void writeText(const TChar* text);

    // One complete Cell holding one Data of type Number (String for text),
    // with ss:StyleID when styleId is neither null nor empty.
    void writeIntCell(int32_t value, const TChar* styleId);
    void writeUnsignedCell(uint32_t value, const TChar* styleId);
    void writeFloatCell(float value, const TChar* styleId);
    void writeTextCell(const TChar* text, const TChar* styleId);

    // Closes any element still open (so the document stays well-formed),
    // then writes a line break, "</Workbook>" and one zero character. False
    // (nothing written) when beginDocument was not called.
    bool endDocument();

    // Open elements, the root included.
    uint32_t getDepth() const { return m_openElements.size(); }
    // False once a write to the stream failed; later output is still
    // attempted, so one check at the end suffices.
    bool isGood() const { return m_good; }

private:
    void appendAscii(const char* text);
    void appendEscaped(const TChar* text);
    void appendLineBreak(uint32_t tabs);
    void appendTag(const wcoSsElementT<TChar>& element);
    void appendNumber(const char* text);
    void closeInnermost();
    // True while the Workbook root is the outermost open element.
    bool hasRoot() const;
    void flush();

    PSSG::PStream& m_stream;
    // The open elements from the outermost; the root's entry is its start tag.
    CommonCore::tvVector<const char*> m_openElements;
    // True right after a value was written inside the innermost element.
    bool m_valueWritten = false;
    bool m_good = true;
    // The output of the current operation, written to the stream in one go.
    CommonCore::tvVector<TChar> m_pending;
};

using wcoSpreadsheetWriter = wcoSpreadsheetWriterT<char>;
using wcoSpreadsheetWriterW = wcoSpreadsheetWriterT<char16_t>;

extern template class wcoSpreadsheetWriterT<char>;
extern template class wcoSpreadsheetWriterT<char16_t>;

} // namespace Tarvel
