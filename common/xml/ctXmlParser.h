// ctXmlParser.h
// Reads an XML file into a tvXmlDocument with expat, resolving the engine's
// own conventions on the way: the "Xml_Valid_Root" wrapper, "include",
// "includeNode", "includeChildNodes", "inheritFrom"/"mergeFrom" (attributes
// and files), "XmlVariables" and %variable% substitution. A read either gives
// a complete, resolved document or null; a failed read is reported once
// through the error interface (a warning) with the file at fault and, where
// the text is at fault, its line, column and the reason (expat's message for
// malformed XML). A main file that cannot be opened is not reported: the
// caller knows whether it is optional. Every file a read touches is opened
// through the opener it was given, so reads with their own openers may run
// on several threads at once.
#pragma once

#include "common/commoncore/tvFileName.h"

#include <cstdint>

namespace CommonCore
{
class ctXmlFileOpener;
class tvXmlDocument;

class ctXmlParser
{
public:
    // Deepest element nesting accepted: the tree is freed and copied
    // recursively, so hostile nesting must not reach the stack's limit.
    static constexpr int32_t c_maxElementDepth = 4096;
    // Most files open at once in one read (each include, inherited file or
    // external entity nests a parse on the stack).
    static constexpr uint32_t c_maxOpenFiles = 64;
    // Largest file a read takes by default (64 MiB), main file and every file
    // it names alike; larger ones are refused before they are read. Data
    // libraries and settings are at most a few MiB, and the tree built from
    // an XML text takes several times its size.
    static constexpr uint64_t c_defaultMaxFileBytes = uint64_t(64) << 20;

    ctXmlParser() = delete;

    // Reads fileName and everything it includes or inherits through opener.
    // The new document belongs to the caller (deleting it deletes the
    // documents it inherited from); null when anything failed: a file that
    // does not open, malformed XML, an unknown element or variable, a
    // duplicate attribute, an include or inheritance cycle.
    // maxFileBytes: the largest file taken (see c_defaultMaxFileBytes).
    static tvXmlDocument* readDocument(ctXmlFileOpener* opener, const tvFileName& fileName,
                                       uint64_t maxFileBytes = c_defaultMaxFileBytes);

    // As readDocument, with the main file's text given in memory (size bytes,
    // no terminator needed) and recorded under fileName; the files it names
    // still come through opener (which may then be null when it names none).
    static tvXmlDocument* readDocumentFromMemory(ctXmlFileOpener* opener, const tvFileName& fileName, const void* data,
                                                 uint32_t size, uint64_t maxFileBytes = c_defaultMaxFileBytes);
};

} // namespace CommonCore
