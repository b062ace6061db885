// ctXmlParser.cpp
#include "common/xml/ctXmlParser.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/commoncore/tvVector.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/xml/ctXmlFileOpener.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace CommonCore
{
namespace
{
const char* const c_allocationTag = "Common/Xml/ctXmlParser";

// Character data shorter than this is cleaned on the stack.
constexpr int32_t c_stackTextSize = 1024;

// What character data means at the moment.
enum ctXmlReadMode : int32_t
{
    CT_XML_MODE_TEXT = 0,                // text of the current element
    CT_XML_MODE_INCLUDE = 1,             // a file whose content is inserted here
    CT_XML_MODE_INCLUDE_NODE = 2,        // an element copied here
    CT_XML_MODE_INCLUDE_CHILD_NODES = 3, // an element whose children are copied here
    CT_XML_MODE_INHERIT_FILE = 4,        // a file read as an inherited document
    CT_XML_MODE_VARIABLES = 5,           // no text allowed
    CT_XML_MODE_VALID_ROOT = 6,          // ignored
};

// The element names that steer the reader instead of making a node.
enum ctXmlSpecialName : int32_t
{
    CT_XML_PLAIN,
    CT_XML_VALID_ROOT,
    CT_XML_INCLUDE,
    CT_XML_INCLUDE_NODE,
    CT_XML_INCLUDE_CHILD_NODES,
    CT_XML_INHERIT_FROM,
    CT_XML_VARIABLES,
    CT_XML_VARIABLE,
};

// State of one whole read, shared by the contexts of its inherited files.
struct ctXmlReadState
{
    ctXmlFileOpener* opener = nullptr;
    // Owns the documents read for inheritFrom elements (newest last).
    tvXmlDocument* mainDocument = nullptr;
    // The files being parsed right now, outermost first: a file that names
    // one of them again is a cycle.
    tvVector<tvFileName> openFiles;
    // Elements open at the moment, over every nested parse.
    int32_t elementDepth = 0;
    // Largest file the read takes.
    uint64_t maxFileBytes = ctXmlParser::c_defaultMaxFileBytes;
    // The first failure: where it happened (line 0 when no position applies)
    // and why. Later failures are its consequences and are not kept.
    bool hasError = false;
    tvFileName errorFile;
    uint64_t errorLine = 0;
    uint64_t errorColumn = 0;
    tvString errorMessage;
};

// Line numbers of the elements of one file's text, worked out in one pass
// over the text as the parse goes on instead of asking expat at each
// element (which recounts from its last position every time): elements are
// noted with their byte offset and numbered when something is about to read
// their lines (a copy, a nested file) or when the text has been parsed.
// Only for 8-bit texts, where a line break is a byte of its own.
struct ctXmlLineCounter
{
    const char* data = nullptr;
    uint32_t size = 0;
    uint32_t countedTo = 0; // lines before this offset are counted
    int32_t line = 1;       // the line at countedTo
    tvVector<tvXmlElement*> elements;
    tvVector<uint32_t> offsets;

    // Lines end at a line feed, a carriage return and line feed, or a lone
    // carriage return, as expat counts them.
    void advanceTo(uint32_t offset)
    {
        const char* cursor = data + countedTo;
        const char* end = data + offset;
        while (cursor < end)
        {
            const char* lineFeed = static_cast<const char*>(std::memchr(cursor, '\n', size_t(end - cursor)));
            const char* stop = lineFeed != nullptr ? lineFeed : end;
            for (const char* r = cursor;
                 (r = static_cast<const char*>(std::memchr(r, '\r', size_t(stop - r)))) != nullptr; ++r)
            {
                if (r + 1 >= data + size || r[1] != '\n')
                    ++line;
            }
            if (lineFeed == nullptr)
                break;
            ++line;
            cursor = lineFeed + 1;
        }
        countedTo = offset;
    }

    void flush()
    {
        for (uint32_t index = 0; index < elements.size(); ++index)
        {
            advanceTo(offsets[index]);
            elements[index]->setSourceLine(line);
        }
        elements.clear();
        offsets.clear();
    }
};

// Whether the text is read as 8-bit code units: not UTF-16 by its byte-order
// mark or by a zero byte in its first two.
bool isByteText(const char* data, uint32_t size)
{
    if (size < 2)
        return true;
    const uint8_t first = static_cast<uint8_t>(data[0]);
    const uint8_t second = static_cast<uint8_t>(data[1]);
    return first != 0 && second != 0 && !(first == 0xFE && second == 0xFF) && !(first == 0xFF && second == 0xFE);
}

// Keeps the read's first failure; the position is the parser's when one is
// given.
void recordError(ctXmlReadState& state, const tvFileName& fileName, XML_Parser parser, const char* message)
{
    if (state.hasError)
        return;
    state.hasError = true;
    state.errorFile = fileName;
    state.errorLine = parser != nullptr ? uint64_t(XML_GetCurrentLineNumber(parser)) : 0;
    state.errorColumn = parser != nullptr ? uint64_t(XML_GetCurrentColumnNumber(parser)) + 1 : 0;
    state.errorMessage = message != nullptr ? message : "";
}

// The expat user data: what one parser (and the nested parsers of its
// includes and external entities) is building.
struct ctXmlParseContext
{
    ctXmlParseContext(ctXmlReadState& readState, XML_Parser runningParser, tvXmlDocument* target)
        : state(readState), parser(runningParser), document(target)
    {
    }

    ctXmlReadState& state;
    XML_Parser parser;
    tvXmlDocument* document;
    tvXmlElement* current = nullptr;
    tvFileName fileName;
    // Sticky: once set, the handlers leave the tree alone and the read fails.
    bool failed = false;
    int32_t mode = CT_XML_MODE_TEXT;
    // Open "XmlVariables" blocks: the end of an "XmlVariable" returns to
    // their no-text mode only inside one.
    int32_t variablesDepth = 0;
    // The line counter of the text being parsed; null where expat is asked.
    ctXmlLineCounter* lines = nullptr;
};

// Numbers the elements noted so far: before anything copies an element or
// another file is parsed.
void flushLines(ctXmlParseContext& context)
{
    if (context.lines != nullptr)
        context.lines->flush();
}

// Fails the read at the parser's current place in the file being parsed.
void fail(ctXmlParseContext& context, const char* message)
{
    context.failed = true;
    recordError(context.state, context.fileName, context.parser, message);
}

void* XMLCALL xmlMalloc(size_t size) { return PSSG::PMalloc(size); }
void* XMLCALL xmlRealloc(void* block, size_t size) { return PSSG::PRealloc(block, size); }
void XMLCALL xmlFree(void* block) { PSSG::PFree(block); }

const XML_Memory_Handling_Suite s_memorySuite = {xmlMalloc, xmlRealloc, xmlFree};

ctXmlSpecialName classify(const char* name)
{
    // Every special name starts with an x or an i: one test keeps the
    // comparisons off the path of ordinary elements.
    const char first = static_cast<char>(name[0] | 0x20);
    if (first == 'x')
    {
        if (tvStringUtil::isEqualI(name, "Xml_Valid_Root"))
            return CT_XML_VALID_ROOT;
        if (tvStringUtil::isEqualI(name, "XmlVariables"))
            return CT_XML_VARIABLES;
        if (tvStringUtil::isEqualI(name, "XmlVariable"))
            return CT_XML_VARIABLE;
    }
    else if (first == 'i')
    {
        if (tvStringUtil::isEqualI(name, "include"))
            return CT_XML_INCLUDE;
        if (tvStringUtil::isEqualI(name, "includeNode"))
            return CT_XML_INCLUDE_NODE;
        if (tvStringUtil::isEqualI(name, "includeChildNodes"))
            return CT_XML_INCLUDE_CHILD_NODES;
        if (tvStringUtil::isEqualI(name, "inheritFrom"))
            return CT_XML_INHERIT_FROM;
    }
    return CT_XML_PLAIN;
}

// True when source is target or one of its ancestors: copying it into target
// would copy target into itself.
bool containsNode(const tvXmlNode* source, const tvXmlNode* target)
{
    for (const tvXmlNode* node = target; node != nullptr; node = node->getParent())
    {
        if (node == source)
            return true;
    }
    return false;
}

tvXmlElement* firstElementNamed(const tvXmlNode* place, const char* name)
{
    for (tvXmlNode* child = place->getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        if (child->isElement() && tvStringUtil::isEqualI(child->getNameText(), name))
            return child->asElement();
    }
    return nullptr;
}

// The element that includeNode, includeChildNodes, inheritFrom and mergeFrom
// name: among the top-level elements of the document being built, then among
// the children of siblingsOf, then among the top-level elements of the
// inherited documents, newest first. Null when none matches.
tvXmlElement* findElement(const ctXmlParseContext& context, const char* name, const tvXmlNode* siblingsOf)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    if (tvXmlElement* found = firstElementNamed(context.document, name))
        return found;
    if (siblingsOf != nullptr && siblingsOf != context.document)
    {
        if (tvXmlElement* found = firstElementNamed(siblingsOf, name))
            return found;
    }
    const tvVector<tvXmlDocument*>& inherited = context.state.mainDocument->getInheritedDocuments();
    for (uint32_t index = inherited.size(); index-- > 0;)
    {
        if (tvXmlElement* found = firstElementNamed(inherited[index], name))
            return found;
    }
    return nullptr;
}

bool isOpenFile(const ctXmlReadState& state, const tvFileName& fileName)
{
    for (uint32_t index = 0; index < state.openFiles.size(); ++index)
    {
        if (state.openFiles[index] == fileName)
            return true;
    }
    return false;
}

// Parses one file's whole text with parser as the final piece. False on an
// expat error, when the context failed, or when the file is already being
// parsed (a cycle) or too many files are open.
bool parseText(ctXmlParseContext& context, const tvFileName& fileName, XML_Parser parser, const void* data,
               uint32_t size)
{
    ctXmlReadState& state = context.state;
    if (size > state.maxFileBytes || size > static_cast<uint32_t>(INT_MAX))
    {
        recordError(
            state, fileName, nullptr,
            formatErrorMessage("is %u bytes, more than the %llu the reader accepts", size,
                               static_cast<unsigned long long>(std::min<uint64_t>(state.maxFileBytes, INT_MAX))));
        return false;
    }
    if (isOpenFile(state, fileName) || state.openFiles.size() >= ctXmlParser::c_maxOpenFiles)
    {
        recordError(state, fileName, nullptr, "read again while it is being read, or too many files nested");
        return false;
    }
    context.fileName = fileName;
    if (context.document != nullptr)
        context.document->addFile(fileName);
    state.openFiles.push_back(fileName);
    ctXmlLineCounter lines;
    lines.data = static_cast<const char*>(data);
    lines.size = size;
    ctXmlLineCounter* const outerLines = context.lines;
    context.lines = isByteText(lines.data, size) ? &lines : nullptr;
    const XML_Status status = XML_Parse(parser, static_cast<const char*>(data), static_cast<int>(size), XML_TRUE);
    flushLines(context);
    context.lines = outerLines;
    state.openFiles.pop_back();
    if (status != XML_STATUS_OK)
        recordError(state, fileName, parser, XML_ErrorString(XML_GetErrorCode(parser)));
    return status == XML_STATUS_OK && !context.failed;
}

// Opens fileName through the read's opener, reads it whole and parses it.
bool parseFile(ctXmlParseContext& context, const tvFileName& fileName, XML_Parser parser)
{
    ctXmlReadState& state = context.state;
    if (state.opener == nullptr || fileName.c_str() == nullptr)
        return false;
    // Refused before anything is opened: a cycle would otherwise open the
    // same file again and again.
    if (isOpenFile(state, fileName) || state.openFiles.size() >= ctXmlParser::c_maxOpenFiles)
    {
        recordError(state, fileName, nullptr, "read again while it is being read, or too many files nested");
        return false;
    }
    PSSG::PStream* stream = state.opener->open(fileName);
    // The main file's absence is the caller's to judge; a file that a
    // document names and that is not there is the document's fault.
    const bool nested = !state.openFiles.empty();
    if (stream == nullptr)
    {
        if (nested)
            recordError(state, fileName, nullptr, "cannot be opened");
        return false;
    }
    void* buffer = nullptr;
    uint32_t size = 0;
    // Refused before reading: a huge file would take minutes and its size in
    // memory.
    const uint64_t fileSize = stream->isOpen() ? stream->getSize() : 0;
    if (fileSize > state.maxFileBytes)
        recordError(state, fileName, nullptr,
                    formatErrorMessage("is %llu bytes, more than the %llu the reader accepts",
                                       static_cast<unsigned long long>(fileSize),
                                       static_cast<unsigned long long>(state.maxFileBytes)));
    else if (stream->isOpen())
    {
        buffer = stream->readAll(&size, false, false);
        if (buffer == nullptr)
            recordError(state, fileName, nullptr, "cannot be read");
    }
    else if (nested)
        recordError(state, fileName, nullptr, "cannot be opened");
    // The whole text is in memory: the file need not stay open while nested
    // files are parsed.
    stream->close();
    delete stream;
    if (buffer == nullptr)
        return false;
    const bool parsed = parseText(context, fileName, parser, buffer, size);
    PSSG::PFree(buffer);
    return parsed;
}

// Runs a nested parser over another file in the same context, as if its
// content stood where the parse is now; everything the context tracks is
// restored afterwards.
bool parseNested(ctXmlParseContext& context, XML_Parser nested, const tvFileName& fileName)
{
    XML_Parser outer = context.parser;
    tvXmlElement* const current = context.current;
    const tvFileName outerFile = context.fileName;
    const int32_t mode = context.mode;
    const int32_t variablesDepth = context.variablesDepth;

    context.parser = nested;
    context.mode = CT_XML_MODE_TEXT;
    context.variablesDepth = 0;
    const bool parsed = parseFile(context, fileName, nested);

    context.parser = outer;
    context.current = current;
    context.fileName = outerFile;
    context.mode = mode;
    context.variablesDepth = variablesDepth;
    return parsed;
}

void includeFile(ctXmlParseContext& context, const char* name)
{
    XML_Parser nested = XML_ExternalEntityParserCreate(context.parser, "include", nullptr);
    if (nested == nullptr)
    {
        fail(context, "no memory for a nested parser");
        return;
    }
    const bool parsed = parseNested(context, nested, tvFileName(name));
    XML_ParserFree(nested);
    if (!parsed)
        fail(context, formatErrorMessage("the included file %s did not read", name));
}

void inheritFile(ctXmlParseContext& context, const char* name)
{
    ctXmlReadState& state = context.state;
    const tvFileName fileName(name);
    const tvVector<tvXmlDocument*>& inherited = state.mainDocument->getInheritedDocuments();
    for (uint32_t index = 0; index < inherited.size(); ++index)
    {
        // Each inherited file is read once per main document.
        if (inherited[index]->getFileName() == fileName)
            return;
    }
    XML_Parser nested = XML_ExternalEntityParserCreate(context.parser, "inheritFrom", nullptr);
    if (nested == nullptr)
    {
        fail(context, "no memory for a nested parser");
        return;
    }
    tvXmlDocument* document = new tvXmlDocument(fileName);
    ctXmlParseContext inner(state, nested, document);
    XML_SetUserData(nested, &inner);
    const bool parsed = parseFile(inner, fileName, nested);
    XML_ParserFree(nested);
    // Kept even after a failure: the main document owns and frees it.
    state.mainDocument->addInheritedDocument(document);
    if (!parsed)
        fail(context, formatErrorMessage("the inherited file %s did not read", name));
}

void includeNode(ctXmlParseContext& context, const char* name, bool childrenOnly)
{
    tvXmlElement* target = context.current;
    tvXmlElement* source = findElement(context, name, target->getParent());
    if (source == nullptr || containsNode(source, target))
    {
        fail(context, formatErrorMessage("\"%s\" names no element that can be copied here", name));
        return;
    }
    if (!childrenOnly)
    {
        tvXmlNode* copy = source->clone();
        if (copy == nullptr || !target->appendChild(copy))
        {
            delete copy;
            fail(context, "an element could not be copied");
        }
        return;
    }
    for (tvXmlNode* child = source->getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        tvXmlNode* copy = child->clone();
        if (copy == nullptr || !target->appendChild(copy))
        {
            delete copy;
            fail(context, "an element could not be copied");
            return;
        }
    }
}

// At the end of element: what it lacks of its inheritSource comes after its
// own content (attributes it does not have, child elements without a
// counterpart; in merge mode the counterparts also get the source child's
// child elements).
void inheritContent(ctXmlParseContext& context, tvXmlElement* element)
{
    tvXmlNode* sourceNode = element->getInheritSource();
    if (sourceNode == nullptr || !sourceNode->isElement())
        return;
    flushLines(context); // the copies take the source's lines
    const tvXmlElement* source = sourceNode->asElement();

    for (const tvXmlAttribute* attribute = source->firstAttribute(); attribute != nullptr;
         attribute = attribute->getNextAttribute())
    {
        if (element->findAttribute(attribute->getNameText()) != nullptr)
            continue;
        const char* value = attribute->c_str();
        if (!element->addAttribute(attribute->getNameText(), value != nullptr ? value : ""))
        {
            fail(context, "an inherited attribute could not be added");
            return;
        }
    }

    const char* compared = element->getComparedAttribute().c_str();
    const bool byAttribute = compared != nullptr && compared[0] != '\0';
    const bool merge = element->getInheritMode() == TV_XML_MERGE;
    for (tvXmlNode* child = source->getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        if (!child->isElement())
            continue;
        const tvXmlElement* sourceChild = child->asElement();
        tvXmlElement* counterpart = byAttribute ? element->findChildByComparedAttribute(sourceChild, compared)
                                                : element->findChildElement(sourceChild->getNameText());
        if (counterpart == nullptr)
        {
            tvXmlNode* copy = sourceChild->clone();
            if (copy == nullptr || !element->appendChild(copy))
            {
                delete copy;
                fail(context, "an inherited element could not be copied");
                return;
            }
            continue;
        }
        if (!merge)
            continue;
        for (tvXmlNode* grandChild = sourceChild->getFirstChild(); grandChild != nullptr;
             grandChild = grandChild->getNextSibling())
        {
            if (!grandChild->isElement())
                continue;
            tvXmlNode* copy = grandChild->clone();
            if (copy == nullptr || !counterpart->appendChild(copy))
            {
                delete copy;
                fail(context, "an inherited element could not be copied");
                return;
            }
        }
    }
}

void readVariable(ctXmlParseContext& context, const XML_Char** attributes)
{
    const char* name = nullptr;
    const char* value = nullptr;
    const int32_t count = XML_GetSpecifiedAttributeCount(context.parser);
    for (int32_t index = 0; index + 1 < count; index += 2)
    {
        if (name == nullptr && std::strcmp(attributes[index], "name") == 0)
            name = attributes[index + 1];
        else if (value == nullptr && std::strcmp(attributes[index], "value") == 0)
            value = attributes[index + 1];
    }
    if (name == nullptr || value == nullptr)
        return;
    // Outside any element the variables belong to the document, where every
    // top-level element's lookup ends.
    tvXmlNode* owner = context.current != nullptr ? static_cast<tvXmlNode*>(context.current) : context.document;
    owner->addVariable(name, value);
}

void startPlainElement(ctXmlParseContext& context, const XML_Char* name, const XML_Char** attributes)
{
    ctXmlReadState& state = context.state;
    tvXmlNode* parent = context.current != nullptr ? static_cast<tvXmlNode*>(context.current) : context.document;
    if (parent == nullptr || state.elementDepth >= ctXmlParser::c_maxElementDepth)
    {
        fail(context,
             parent == nullptr ? "an element outside the document" : "elements nest deeper than the reader accepts");
        return;
    }
    tvXmlElement* element = new tvXmlElement(name);
    element->setSourceFile(context.fileName.c_str());
    if (context.lines == nullptr)
        element->setSourceLine(static_cast<int32_t>(XML_GetCurrentLineNumber(context.parser)));
    if (!parent->appendChild(element))
    {
        delete element;
        fail(context, "an element could not be added");
        return;
    }
    if (context.lines != nullptr)
    {
        context.lines->elements.push_back(element);
        context.lines->offsets.push_back(static_cast<uint32_t>(XML_GetCurrentByteIndex(context.parser)));
    }
    context.current = element;
    ++state.elementDepth;

    const int32_t count = XML_GetSpecifiedAttributeCount(context.parser);
    for (int32_t index = 0; index + 1 < count; index += 2)
    {
        const char* attributeName = attributes[index];
        const char* value = attributes[index + 1];
        // The steering attributes start with an i or an m.
        const char first = static_cast<char>(attributeName[0] | 0x20);
        if (first != 'i' && first != 'm')
        {
            if (!element->addAttribute(attributeName, value))
            {
                fail(context, formatErrorMessage("the attribute %s could not be added", attributeName));
                return;
            }
            continue;
        }
        const bool inherit = tvStringUtil::isEqualI(attributeName, "inheritFrom");
        if (inherit || tvStringUtil::isEqualI(attributeName, "mergeFrom"))
        {
            tvXmlElement* source = findElement(context, value, parent);
            // An element that names itself or one of its ancestors would
            // take copies of itself.
            if (source == nullptr || containsNode(source, element))
            {
                fail(context, formatErrorMessage("\"%s\" names no element to inherit from", value));
                return;
            }
            element->setInheritSource(source, inherit ? TV_XML_INHERIT : TV_XML_MERGE);
        }
        else if (tvStringUtil::isEqualI(attributeName, "inheritFromComparedAttribute"))
        {
            element->setComparedAttribute(value);
        }
        else if (!element->addAttribute(attributeName, value))
        {
            fail(context, formatErrorMessage("the attribute %s could not be added", attributeName));
            return;
        }
    }
}

void XMLCALL onStartElement(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    ctXmlParseContext& context = *static_cast<ctXmlParseContext*>(userData);
    if (context.failed)
        return;
    context.mode = CT_XML_MODE_TEXT;
    switch (classify(name))
    {
    case CT_XML_VALID_ROOT:
        context.mode = CT_XML_MODE_VALID_ROOT;
        return;
    case CT_XML_INCLUDE:
        context.mode = CT_XML_MODE_INCLUDE;
        return;
    case CT_XML_INHERIT_FROM:
        context.mode = CT_XML_MODE_INHERIT_FILE;
        return;
    case CT_XML_INCLUDE_NODE:
        context.mode = CT_XML_MODE_INCLUDE_NODE;
        return;
    case CT_XML_INCLUDE_CHILD_NODES:
        context.mode = CT_XML_MODE_INCLUDE_CHILD_NODES;
        return;
    case CT_XML_VARIABLES:
        context.mode = CT_XML_MODE_VARIABLES;
        ++context.variablesDepth;
        return;
    case CT_XML_VARIABLE:
        context.mode = CT_XML_MODE_VARIABLES;
        readVariable(context, attributes);
        return;
    case CT_XML_PLAIN:
        break;
    }
    startPlainElement(context, name, attributes);
}

void XMLCALL onEndElement(void* userData, const XML_Char* name)
{
    ctXmlParseContext& context = *static_cast<ctXmlParseContext*>(userData);
    if (context.failed)
        return;
    switch (classify(name))
    {
    case CT_XML_VALID_ROOT:
        return;
    case CT_XML_INCLUDE:
    case CT_XML_INHERIT_FROM:
    case CT_XML_INCLUDE_NODE:
    case CT_XML_INCLUDE_CHILD_NODES:
        context.mode = CT_XML_MODE_TEXT;
        return;
    case CT_XML_VARIABLES:
        context.mode = CT_XML_MODE_TEXT;
        if (context.variablesDepth > 0)
            --context.variablesDepth;
        return;
    case CT_XML_VARIABLE:
        // Recognised by name, not by mode: an "XmlVariable" outside a block
        // must not swallow the end of the element around it.
        context.mode = context.variablesDepth > 0 ? CT_XML_MODE_VARIABLES : CT_XML_MODE_TEXT;
        return;
    case CT_XML_PLAIN:
        break;
    }
    tvXmlElement* element = context.current;
    if (element == nullptr)
    {
        fail(context, "an end tag without its element");
        return;
    }
    inheritContent(context, element);
    tvXmlNode* parent = element->getParent();
    context.current = parent != nullptr ? parent->asElement() : nullptr;
    --context.state.elementDepth;
}

void handleText(ctXmlParseContext& context, const char* text)
{
    if (context.current == nullptr && context.mode != CT_XML_MODE_INHERIT_FILE)
    {
        fail(context, "text outside any element");
        return;
    }
    if (context.mode != CT_XML_MODE_TEXT)
        flushLines(context); // copies and nested files read the lines
    switch (context.mode)
    {
    case CT_XML_MODE_TEXT:
        if (!context.current->addText(text))
            fail(context, "a text could not be added");
        return;
    case CT_XML_MODE_INCLUDE:
        includeFile(context, text);
        return;
    case CT_XML_MODE_INCLUDE_NODE:
        includeNode(context, text, false);
        return;
    case CT_XML_MODE_INCLUDE_CHILD_NODES:
        includeNode(context, text, true);
        return;
    case CT_XML_MODE_INHERIT_FILE:
        inheritFile(context, text);
        return;
    case CT_XML_MODE_VARIABLES:
        fail(context, "text inside an XmlVariables block");
        return;
    default:
        return;
    }
}

void XMLCALL onCharacterData(void* userData, const XML_Char* text, int length)
{
    ctXmlParseContext& context = *static_cast<ctXmlParseContext*>(userData);
    if (context.failed || length <= 0)
        return;
    // Most pieces are the line feeds and indentation between elements:
    // decide that before copying anything.
    int32_t first = 0;
    while (first < length && (text[first] == ' ' || text[first] == '\t' || text[first] == '\n'))
        ++first;
    if (first == length)
        return;

    char stackText[c_stackTextSize];
    char* cleaned = stackText;
    if (length >= c_stackTextSize)
    {
        cleaned = static_cast<char*>(TV_ALLOC(static_cast<uint64_t>(length) + 1, c_allocationTag));
        if (cleaned == nullptr)
        {
            fail(context, "no memory for a text");
            return;
        }
    }
    int32_t count = 0;
    for (int32_t index = 0; index < length; ++index)
    {
        if (text[index] != '\t' && text[index] != '\n')
            cleaned[count++] = text[index];
    }
    cleaned[count] = '\0';
    handleText(context, cleaned);
    if (cleaned != stackText)
        TV_FREE(cleaned);
}

int XMLCALL onExternalEntity(XML_Parser parser, const XML_Char* entityContext, const XML_Char* /*base*/,
                             const XML_Char* systemId, const XML_Char* /*publicId*/)
{
    ctXmlParseContext& context = *static_cast<ctXmlParseContext*>(XML_GetUserData(parser));
    if (context.failed || systemId == nullptr)
        return XML_STATUS_ERROR;
    XML_Parser nested = XML_ExternalEntityParserCreate(parser, entityContext, nullptr);
    if (nested == nullptr)
        return XML_STATUS_ERROR;
    flushLines(context);
    // The system identifier is only ever a name for the opener: expat never
    // reaches a file by itself.
    const bool parsed = parseNested(context, nested, tvFileName(systemId));
    XML_ParserFree(nested);
    return parsed ? XML_STATUS_OK : XML_STATUS_ERROR;
}

// Resolves every node of the tree, children before their parent, the root
// last. Walks the parent links instead of recursing so that depth costs no
// stack.
bool resolveTree(tvXmlNode* root)
{
    bool resolved = true;
    tvXmlNode* node = root;
    while (node->getFirstChild() != nullptr)
        node = node->getFirstChild();
    for (;;)
    {
        if (!node->resolve())
            resolved = false;
        if (node == root)
            break;
        if (tvXmlNode* next = node->getNextSibling())
        {
            node = next;
            while (node->getFirstChild() != nullptr)
                node = node->getFirstChild();
        }
        else
        {
            node = node->getParent();
        }
    }
    return resolved;
}

// One warning for a read that failed: the file, the place and the reason.
void reportError(const ctXmlReadState& state)
{
    const char* file = state.errorFile.c_str() != nullptr ? state.errorFile.c_str() : "";
    const char* message = state.errorMessage.c_str() != nullptr ? state.errorMessage.c_str() : "";
    if (state.errorLine == 0)
        TV_WARNING_MSG("XML file %s is not read: %s", file, message);
    else
        TV_WARNING_MSG("XML file %s does not parse: line %llu, column %llu: %s", file,
                       static_cast<unsigned long long>(state.errorLine),
                       static_cast<unsigned long long>(state.errorColumn), message);
}

// The whole read; data null means the main file comes through the opener.
tvXmlDocument* read(ctXmlFileOpener* opener, const tvFileName& fileName, const void* data, uint32_t size,
                    uint64_t maxFileBytes)
{
    XML_Parser parser = XML_ParserCreate_MM(nullptr, &s_memorySuite, nullptr);
    if (parser == nullptr)
        return nullptr;
    XML_SetElementHandler(parser, onStartElement, onEndElement);
    XML_SetCharacterDataHandler(parser, onCharacterData);
    XML_SetExternalEntityRefHandler(parser, onExternalEntity);
    // Fails only in an expat built without DTD support, which reads no
    // external subset at all: nothing to do about it.
    (void)XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_ALWAYS);

    tvXmlDocument* document = new tvXmlDocument(fileName);
    ctXmlReadState state;
    state.opener = opener;
    state.mainDocument = document;
    state.maxFileBytes = maxFileBytes;
    ctXmlParseContext context(state, parser, document);
    XML_SetUserData(parser, &context);

    bool succeeded =
        data != nullptr ? parseText(context, fileName, parser, data, size) : parseFile(context, fileName, parser);
    // A failed read is thrown away whole: resolving it would change nothing.
    if (succeeded && !resolveTree(document))
    {
        succeeded = false;
        recordError(state, fileName, nullptr, "a variable or an inherited element does not resolve");
    }
    XML_ParserFree(parser);
    if (!succeeded)
    {
        // A main file that is not there is not reported: its caller decides
        // whether that matters.
        if (state.hasError)
            reportError(state);
        delete document;
        return nullptr;
    }
    return document;
}
} // namespace

tvXmlDocument* ctXmlParser::readDocument(ctXmlFileOpener* opener, const tvFileName& fileName, uint64_t maxFileBytes)
{
    if (opener == nullptr)
        return nullptr;
    return read(opener, fileName, nullptr, 0, maxFileBytes);
}

tvXmlDocument* ctXmlParser::readDocumentFromMemory(ctXmlFileOpener* opener, const tvFileName& fileName,
                                                   const void* data, uint32_t size, uint64_t maxFileBytes)
{
    if (data == nullptr)
        return nullptr;
    return read(opener, fileName, data, size, maxFileBytes);
}

} // namespace CommonCore
