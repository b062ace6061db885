/*
 * Keeps a raw block of bytes as a scene-graph object and moves it between memory, files and
 * clones. Loading and cloning get their buffer from setData, which first drops the old block
 * through releaseData. load and save mirror each other: the size is an attribute, the object
 * base's part follows, and the bytes come last in a BINARYDATA child that an empty block leaves
 * out. The database reader and writer reach both through two adapters that registerSerialization
 * hands over.
 */
#include "scenegraph/io/PSSGBinaryObject.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace PSSG
{
int32_t PBinaryObject::s_binaryDataSizeIndex = 0;

namespace
{
PAttributeDefinition s_binaryObjectAttributes[] = {
    {"binaryDataSize", &PBinaryObject::s_binaryDataSizeIndex, PE_ATTRIBUTE_KIND_INT},
};

const char c_defaultTypeText[] = "PBinaryObject";

const PDataTypeInfo* ucharType() { return &PDataTypeInfo::s_builtIn[PDATATYPE_UCHAR]; }

// The downcast is unchecked: registerSerialization ties these adapters to BINARYOBJECT, so they
// expect an object of that type or one derived from it.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PBinaryObject&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PBinaryObject&>(object).save(parser); }
} // namespace

PElement PBinaryObject::s_element("BINARYOBJECT", &PObject::s_create<PBinaryObject>, &PObject::s_element,
                                  s_binaryObjectAttributes, 1, 0);

PBinaryObject::PBinaryObject(PDatabase* database, const char* name)
    : PObject(database, name), m_typeText(c_defaultTypeText)
{
}

PBinaryObject::~PBinaryObject() { releaseData(); }

const PElement* PBinaryObject::getElement() const { return &s_element; }

bool PBinaryObject::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

const PElement* PBinaryObject::getDataElement() { return PElement::tokeniseElement("BINARYDATA"); }

// setData(16, p, false) borrows p, setData(16, nullptr, true) allocates 16 bytes, and setData(0,
// nullptr, true) just empties the object. Without bytes takeOwnership is ignored, since a block
// allocated here is owned.
PResult PBinaryObject::setData(uint32_t size, void* bytes, bool takeOwnership)
{
    releaseData();
    m_size = size;
    if (bytes != nullptr)
    {
        m_data = bytes;
        m_ownsData = takeOwnership;
        return PE_RESULT_NO_ERROR;
    }
    if (size == 0)
        return PE_RESULT_NO_ERROR;
    m_data = PMalloc(size);
    m_ownsData = m_data != nullptr;
    if (m_data == nullptr)
    {
        // Keeps the rule that a non-zero size means there is a buffer; save and cloneData test the
        // size alone.
        m_size = 0;
        return PE_RESULT_OUT_OF_MEMORY;
    }
    return PE_RESULT_NO_ERROR;
}

void PBinaryObject::releaseData()
{
    // Borrowed bytes are just forgotten. Clearing the flag together with the pointer makes a
    // second call harmless.
    if (m_ownsData)
        PFree(m_data);
    m_data = nullptr;
    m_size = 0;
    m_ownsData = false;
}

PResult PBinaryObject::load(PParser& parser)
{
    // The size is fetched before loadBase, because afterwards the parser no longer stands on
    // BINARYOBJECT but on the first child the base did not take.
    int32_t size = 0;
    if (parser.getAttributeKind(s_binaryDataSizeIndex) != PE_ATTRIBUTE_KIND_INT ||
        !parser.getAttribute(s_binaryDataSizeIndex, &size) || size < 0)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // The bytes must be inside the element: a size beyond it is corrupt, and
    // allocating it first would let any file claim a gigabyte.
    if (uint32_t(size) > c_maxLoadSize || uint64_t(size) > parser.getRemainingContentBytes())
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    PResult result = setData(static_cast<uint32_t>(size), nullptr, true);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    result = PObjectSerialization::loadBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // save writes no BINARYDATA for an empty block, so there is none to look for.
    if (size == 0)
        return PE_RESULT_NO_ERROR;
    const PElement* dataElement = getDataElement();
    if (dataElement == nullptr || parser.getCurrentElement() != dataElement)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    result = parser.readData(ucharType(), m_data, m_size);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Past the end of BINARYDATA, then past the end of BINARYOBJECT.
    parser.nextElement(true);
    parser.nextElement(true);
    return PE_RESULT_NO_ERROR;
}

PResult PBinaryObject::save(PParser& parser)
{
    const int32_t size = static_cast<int32_t>(m_size);
    PResult result = parser.writeAttribute(s_binaryDataSizeIndex, PE_ATTRIBUTE_KIND_INT, &size);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    if (result != PE_RESULT_NO_ERROR || m_size == 0)
        return result;
    const PElement* dataElement = getDataElement();
    if (dataElement == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    result = parser.beginElement(dataElement);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeData(ucharType(), m_data, m_size);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(dataElement);
    return result;
}

PResult PBinaryObject::cloneData(PBinaryObject& target) const
{
    // Without this test setData would drop the very bytes that are to be copied.
    if (&target == this)
        return PE_RESULT_NO_ERROR;
    // The target gets a block of its own even when this object merely borrows its bytes, so the
    // clone does not depend on their lifetime.
    const PResult result = target.setData(m_size, nullptr, true);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (m_size != 0)
        std::memcpy(target.m_data, m_data, m_size);
    target.setIsTransient(isTransient());
    return PE_RESULT_NO_ERROR;
}

PResult PBinaryObject::cloneData(PObject* clone, PLinkHandler* handler)
{
    // The static_cast below holds only for a binary object or a derived type, hence the check
    // before anything is copied.
    if (clone == nullptr || !clone->isTypeOf(&s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    const PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return cloneData(*static_cast<PBinaryObject*>(clone));
}

void PBinaryObject::addSchemaElements(PParser& parser)
{
    parser.addSchemaElement(&PObject::s_element);
    parser.addSchemaElement(PElement::tokeniseElement("USERDATA"));
    parser.addSchemaElement(&s_element);
    parser.addSchemaElement(getDataElement());
}

bool PBinaryObject::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

} // namespace PSSG
