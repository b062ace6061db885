// ctXmlWriter.h
// Writes a tvXmlDocument as indented XML in ISO-8859-1: the counterpart of
// the XML reader for elements, attributes and element texts. A save goes
// through the atomic writer (CommonCore::tvAtomicFile): the target is
// replaced only once complete, so a failed save never damages the file that
// was there.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvXmlDocument.h"

#include <cstdint>

namespace PSSG
{
class PStream;
}

namespace Tarvel
{
class uioFileSystemInterface;
}

namespace CommonCore
{
class ctXmlWriter
{
public:
    // The wrapper element that carries several top-level elements in one
    // file; the reader gives its children back as top-level elements.
    static constexpr const char* c_validRoot = "Xml_Valid_Root";

    // Writes the declaration and every top-level element of document to
    // folder/fileName (folder may be null) in fileSystem's folder, through
    // the atomic writer.
    // Several top-level elements are wrapped in c_validRoot. False (the old
    // file untouched, the temporary file removed) when an argument is null,
    // the document has no element, a top-level node is not an element, or a
    // write, the flush, the close or the rename fails (reported by the
    // atomic writer).
    static bool writeDocument(const tvXmlDocument* document, const char* fileName, const char* folder,
                              Tarvel::uioFileSystemInterface* fileSystem);

    // Writes node and its child elements at depth tabs, one stream write per
    // line. False when node is not an element (nothing written), when a child
    // is not an element (the rest is still written) or a write fails.
    static bool writeElement(const tvXmlNode* node, PSSG::PStream& stream, int32_t depth);

    // The text conversions of the writer, usable on their own.
    // Each UTF-8 sequence of a code point below 256 becomes that byte; longer
    // code points keep their bytes (the reader's legacy form).
    static void s_utf8ToLatin1(tvString& text);
    // & < > " become &amp; &lt; &gt; &quot; (the apostrophe stays).
    static void s_escapeEntities(tvString& text);
    // The reverse of s_escapeEntities.
    static void s_unescapeEntities(tvString& text);
    // What the writer applies to attribute values and texts: the entities of
    // s_escapeEntities, then UTF-8 turned into Latin-1 with a character
    // reference (&#NNN;) for every code point above 255. Bytes that are not
    // valid UTF-8 are taken as Latin-1 already and kept. In an attribute
    // value tab, line feed and carriage return become &#9; &#10; &#13;:
    // every conforming reader turns them into blanks when written raw.
    static void s_encodeText(tvString& text, bool attributeValue);
};

} // namespace CommonCore
