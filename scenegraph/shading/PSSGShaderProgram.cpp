// PSSGShaderProgram.cpp
#include "scenegraph/shading/PSSGShaderProgram.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <cstring>

namespace PSSG
{
namespace
{
// Both casts rely on registerSerialization tying these functions to PShaderProgram's own element.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PShaderProgram&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PShaderProgram&>(object).save(parser); }

// Each row ties an attribute name in the file to the static index that load and save hand to the
// parser. The kinds must agree with the variables used there.
PAttributeDefinition s_attributes[] = {
    {"codeSize", &PShaderProgram::s_codeSizeIndex, PE_ATTRIBUTE_KIND_INT},
    {"type", &PShaderProgram::s_typeIndex, PE_ATTRIBUTE_KIND_INT},
    {"flags", &PShaderProgram::s_flagsIndex, PE_ATTRIBUTE_KIND_INT},
    {"codeEntry", &PShaderProgram::s_codeEntryIndex, PE_ATTRIBUTE_KIND_STRING},
    {"pdbPath", &PShaderProgram::s_pdbPathIndex, PE_ATTRIBUTE_KIND_STRING},
};

// Code is read and written as single bytes, so the element count given to the parser equals the
// code size.
const PDataTypeInfo* byteType() { return &PDataTypeInfo::s_builtIn[PDATATYPE_UCHAR]; }

// The name goes into %s in the error texts, where a null pointer is not allowed.
const char* nameOf(const PObject& object) { return object.getName() != nullptr ? object.getName() : ""; }

} // namespace

int32_t PShaderProgram::s_codeSizeIndex = 0;
int32_t PShaderProgram::s_typeIndex = 0;
int32_t PShaderProgram::s_flagsIndex = 0;
int32_t PShaderProgram::s_codeEntryIndex = 0;
int32_t PShaderProgram::s_pdbPathIndex = 0;
// The attribute count is taken from the table, so a new row needs no change here.
PElement PShaderProgram::s_element("SHADERPROGRAM", &PObject::s_create<PShaderProgram>, &PObject::s_element,
                                   s_attributes, int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);
// This element has no create function: it makes no object of its own, and loadCode reads its bytes
// straight into the program.
PElement PShaderProgram::s_codeElement("SHADERPROGRAMCODE", nullptr, nullptr, nullptr, 0, 0);

PShaderProgram::PShaderProgram(PDatabase* database, const char* name) : PObject(database, name) {}

PShaderProgram::~PShaderProgram()
{
    // The code and the entry text come from different heaps, so each has its own release call.
    PFree(m_code);
    m_code = nullptr;
    m_codeSize = 0;
    m_type = c_defaultType;
    m_flags = 0;
    freeText(m_codeEntry);
    m_codeEntry = nullptr;
}

const PElement* PShaderProgram::getElement() const { return &s_element; }

bool PShaderProgram::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// The new block is allocated and filled before the old one is freed. A failed allocation therefore
// leaves the program unchanged, and code may even point into the program's current block.
PResult PShaderProgram::setCode(const void* code, uint32_t size, uint32_t type, uint32_t flags)
{
    if (code == nullptr)
        size = 0;
    void* copy = nullptr;
    if (size != 0)
    {
        copy = PMalloc(size);
        if (copy == nullptr)
        {
            PError::setLastError("Application is out of memory");
            return PE_RESULT_OUT_OF_MEMORY;
        }
        std::memcpy(copy, code, size);
    }
    PFree(m_code);
    m_code = copy;
    m_codeSize = size;
    m_type = type;
    m_flags = flags;
    return PE_RESULT_NO_ERROR;
}

PResult PShaderProgram::setCodeEntry(const char* text)
{
    const PResult result = replaceText(m_codeEntry, text);
    if (result != PE_RESULT_NO_ERROR)
        PError::setLastError("Application is out of memory");
    return result;
}

void PShaderProgram::setPdbPath(const char* path)
{
    // Null and empty text both clear the path, and save leaves the attribute out when there is no
    // path.
    if (path == nullptr || path[0] == '\0')
        m_pdbPath.destroy();
    else
        m_pdbPath = path;
}

// Expects the parser just after the program's attributes and base data. On success code holds a
// new block, or stays null for size 0. When a read fails after the allocation, the block is still
// in code and the caller has to free it.
PResult PShaderProgram::loadCode(PParser& parser, uint32_t size, void*& code)
{
    const PElement* current = parser.getCurrentElement();
    // A missing child element is fine only for a program of size 0, which is how save writes a
    // program without code.
    if (current != &s_codeElement)
    {
        if (size == 0)
            return PE_RESULT_NO_ERROR;
        PError::setLastError("Shader program %s: its %u code bytes are missing", nameOf(*this), size);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    if (size != 0)
    {
        code = PMalloc(size);
        if (code == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        const PResult result = parser.readData(byteType(), code, size);
        if (result != PE_RESULT_NO_ERROR)
        {
            PError::setLastError("Shader program %s: its code is shorter than %u bytes", nameOf(*this), size);
            return result;
        }
    }
    // From the code element (or its data) past its end.
    if (!skipElement(parser) || !parser.nextElement(true))
        return readFailure(parser);
    return PE_RESULT_NO_ERROR;
}

// Reads into locals first and hands the code over at the end. A failure before that leaves the old
// code, size, type and flags in place, though the base data may already have been replaced.
PResult PShaderProgram::load(PParser& parser)
{
    int32_t codeSize = 0;
    int32_t type = 0;
    int32_t flags = 0;
    if (!parser.getAttribute(s_codeSizeIndex, &codeSize) || !parser.getAttribute(s_typeIndex, &type) ||
        !parser.getAttribute(s_flagsIndex, &flags))
    {
        PError::setLastError("Shader program %s: codeSize, type or flags is missing", nameOf(*this));
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // The code follows inside the element: a size beyond what is left of
    // the file is corrupt and must not size an allocation.
    const uint32_t size = uint32_t(codeSize);
    // A negative codeSize is caught here too: -1 becomes 4294967295, more than what is left of an
    // ordinary file. The comparison is made in 64 bits.
    if (uint64_t(size) > remainingBytes(parser))
    {
        PError::setLastError("Shader program %s: %u code bytes do not fit the rest of the file", nameOf(*this), size);
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    // The texts live in the parser until it moves on: keep copies.
    const char* text = nullptr;
    parser.exchangeString(s_codeEntryIndex, text);
    // Remembered separately because the string copy cannot tell a missing attribute from an empty
    // one. A missing one gives a null entry text, an empty one gives "".
    const bool hasEntry = text != nullptr;
    const CommonCore::tvString entry(text);
    text = nullptr;
    parser.exchangeString(s_pdbPathIndex, text);
    const CommonCore::tvString pdbPath(text);

    // This moves the parser on, so the attributes and texts have to be read before it. loadCode
    // then looks at the element the parser has reached.
    PResult result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    void* code = nullptr;
    result = loadCode(parser, size, code);
    if (result == PE_RESULT_NO_ERROR)
        result = skipRestOfElement(parser);
    // This is the last step that can fail. It comes before the members below are replaced, so the
    // error path only has to free the new block.
    if (result == PE_RESULT_NO_ERROR)
        result = setCodeEntry(hasEntry ? (entry.c_str() != nullptr ? entry.c_str() : "") : nullptr);
    if (result != PE_RESULT_NO_ERROR)
    {
        PFree(code);
        return result;
    }
    // The block read is the program's code now.
    PFree(m_code);
    m_code = code;
    // Keeps the rule that the size is 0 exactly when the code is null.
    m_codeSize = code != nullptr ? size : 0;
    m_type = uint32_t(type);
    m_flags = uint32_t(flags);
    setPdbPath(pdbPath.c_str());
    // A program without a database gets a null source name.
    m_sourceDatabaseName = getDatabase() != nullptr ? getDatabase()->getName() : nullptr;
    return PE_RESULT_NO_ERROR;
}

// Attributes come first, then the base data, then the code element, which is the order in which
// load reads them back. The first error stops all further writing.
PResult PShaderProgram::save(PParser& parser)
{
    const int32_t codeSize = int32_t(m_code != nullptr ? m_codeSize : 0);
    const int32_t type = int32_t(m_type);
    const int32_t flags = int32_t(m_flags);
    PResult result = parser.writeAttribute(s_codeSizeIndex, PE_ATTRIBUTE_KIND_INT, &codeSize);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_typeIndex, PE_ATTRIBUTE_KIND_INT, &type);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_flagsIndex, PE_ATTRIBUTE_KIND_INT, &flags);
    // An empty but non-null entry text is written too, so load can tell it from a missing one.
    if (result == PE_RESULT_NO_ERROR && m_codeEntry != nullptr)
        result = parser.writeAttribute(s_codeEntryIndex, PE_ATTRIBUTE_KIND_STRING, m_codeEntry);
    if (result == PE_RESULT_NO_ERROR && !m_pdbPath.empty())
        result = parser.writeAttribute(s_pdbPathIndex, PE_ATTRIBUTE_KIND_STRING, m_pdbPath.c_str());
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    // Without code no child element is written; loadCode accepts that because codeSize was stored
    // as 0.
    if (result != PE_RESULT_NO_ERROR || codeSize == 0)
        return result;
    result = parser.beginElement(&s_codeElement);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeData(byteType(), m_code, m_codeSize);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_codeElement);
    return result;
}

// Copies the bytes and texts instead of sharing them, since both programs free their own in the
// destructor. The clone must be a PShaderProgram. If a step fails, the clone stays partly filled
// and the error is returned.
PResult PShaderProgram::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PShaderProgram* copy = static_cast<PShaderProgram*>(clone);
    copy->m_pdbPath = m_pdbPath;
    copy->m_sourceDatabaseName = m_sourceDatabaseName;
    result = copy->setCode(m_code, m_codeSize, m_type, m_flags);
    if (result == PE_RESULT_NO_ERROR)
        result = copy->setCodeEntry(m_codeEntry);
    return result;
}

bool PShaderProgram::registerSerialization()
{
    // Until this has run, the reader and writer have no load or save function for this element
    // from here.
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
