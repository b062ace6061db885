// PSSGUserAttribute.cpp
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/io/PSSGUserAttribute.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// The files' names of the types, indexed by type.
const char* const c_typeNames[PUserAttribute::c_typeCount] = {"unknown", "bool",    "int",    "float",
                                                              "static",  "dynamic", "vector", "matrix"};

// The smallest a USERATTRIBUTE element can be in either file form: a start
// tag with its type and an end tag.
constexpr uint64_t c_minAttributeBytes = 8;

// ---- Dynamic semantics ----------------------------------------------------------
// Loading threads make semantics while they read: the list and the pool are
// changed under this lock only.
PCriticalSectionSemaphore s_semanticLock;
// Made by the first findOrCreate that misses and deleted by destroyDynamic; a later miss makes a
// new one.
PFreeList* s_dynamicPool = nullptr;
// Live semantics from the pool; those registered by the public constructor are not counted.
int32_t s_dynamicCount = 0;
// Grows by a handful: files name few semantics.
constexpr int32_t c_dynamicPoolGrowth = 10;
const char* const c_dynamicPoolName = "DyanmicallyCreateTextureImageBlockTypes";

// Ties each attribute name to the index through which load and save address it. The kind here must
// agree with the one they pass, as readAttribute refuses a value of another kind.
PAttributeDefinition s_attributeDefinitions[] = {
    {"type", &PUserAttribute::s_typeIndex, PE_ATTRIBUTE_KIND_STRING},
    {"semantic", &PUserAttribute::s_semanticIndex, PE_ATTRIBUTE_KIND_STRING},
    {"ivalue", &PUserAttribute::s_ivalueIndex, PE_ATTRIBUTE_KIND_INT},
    {"fvalue", &PUserAttribute::s_fvalueIndex, PE_ATTRIBUTE_KIND_FLOAT},
    {"svalue", &PUserAttribute::s_svalueIndex, PE_ATTRIBUTE_KIND_STRING},
    {"row0", &PUserAttribute::s_rowIndices[0], PE_ATTRIBUTE_KIND_FLOAT4},
    {"row1", &PUserAttribute::s_rowIndices[1], PE_ATTRIBUTE_KIND_FLOAT4},
    {"row2", &PUserAttribute::s_rowIndices[2], PE_ATTRIBUTE_KIND_FLOAT4},
    {"row3", &PUserAttribute::s_rowIndices[3], PE_ATTRIBUTE_KIND_FLOAT4},
};
// s_element is built with a literal count of 1, which has to change along with this table.
PAttributeDefinition s_listAttributeDefinitions[] = {
    {"count", &PUserAttributeList::s_countIndex, PE_ATTRIBUTE_KIND_INT},
};

// A value of the expected kind that the current element carries.
bool readAttribute(PParser& parser, int32_t index, int32_t kind, void* value)
{
    // The kind is compared first because the value goes out through an untyped pointer: value must
    // have room for that kind, for example four floats for FLOAT4.
    return parser.getAttributeKind(index) == kind && parser.getAttribute(index, value);
}

// The unchecked downcasts here and below hold because registerSerialization ties both functions to
// the list's own element.
PResult loadFunction(PObject& object, PParser& parser) { return static_cast<PUserAttributeList&>(object).load(parser); }
PResult saveFunction(PObject& object, PParser& parser) { return static_cast<PUserAttributeList&>(object).save(parser); }
} // namespace

// ---- Semantics ------------------------------------------------------------------

PUserAttributeSemantic::PUserAttributeSemantic(const char* name) : PNamedSemantic<PUserAttributeSemantic>(name)
{
    registerObject();
}

// Does not register the object: findOrCreate does that once construction is complete, still under
// the lock.
PUserAttributeSemantic::PUserAttributeSemantic(const char* name, PDynamicTag)
    : PNamedSemantic<PUserAttributeSemantic>(name), m_dynamic(true)
{
}

PUserAttributeSemantic::~PUserAttributeSemantic() { unregisterObject(this); }

// Search and insertion happen under one hold of the lock, so two threads asking for the same new
// name get the same semantic. Null means a null name or a failed allocation.
PUserAttributeSemantic* PUserAttributeSemantic::findOrCreate(const char* name)
{
    if (name == nullptr)
        return nullptr;
    PCriticalSectionSemaphoreLock lock(&s_semanticLock);
    if (PUserAttributeSemantic* found = find(name))
        return found;
    if (s_dynamicPool == nullptr)
    {
        s_dynamicPool =
            new PFreeList(int32_t(sizeof(PUserAttributeSemantic)), c_dynamicPoolGrowth, c_dynamicPoolName, 0);
        if (s_dynamicPool == nullptr)
            return nullptr;
    }
    // The semantic keeps the pointer it is given, and the caller's text may not last, so it gets a
    // copy of its own. destroyDynamic frees that copy through getName.
    char* copy = copyText(name);
    if (copy == nullptr)
        return nullptr;
    void* block = s_dynamicPool->allocate();
    if (block == nullptr)
    {
        // No semantic owns the copy yet, so it has to be freed here.
        freeText(copy);
        return nullptr;
    }
    PUserAttributeSemantic* semantic = ::new (block) PUserAttributeSemantic(copy, PDynamicTag{});
    semantic->registerObject();
    ++s_dynamicCount;
    return semantic;
}

// Removes only the semantics findOrCreate made; the others stay on the list. Attributes hold plain
// pointers to their semantics, so none that refers to a dynamic one may be used for its semantic
// afterwards.
void PUserAttributeSemantic::destroyDynamic()
{
    PCriticalSectionSemaphoreLock lock(&s_semanticLock);
    PUserAttributeSemantic* semantic = s_list;
    while (semantic != nullptr)
    {
        // Read before the block goes back to the pool, as the link lies inside it.
        PUserAttributeSemantic* next = semantic->getNext();
        if (semantic->m_dynamic)
        {
            unregisterObject(semantic);
            // Fetched while the object is alive, but freed only after the destructor has run, so
            // that nothing called from there meets a freed name.
            const char* name = semantic->getName();
            semantic->~PUserAttributeSemantic();
            freeText(name);
            s_dynamicPool->free(semantic);
            --s_dynamicCount;
        }
        semantic = next;
    }
    delete s_dynamicPool;
    s_dynamicPool = nullptr;
}

int32_t PUserAttributeSemantic::getDynamicCount()
{
    PCriticalSectionSemaphoreLock lock(&s_semanticLock);
    return s_dynamicCount;
}

// ---- One attribute --------------------------------------------------------------

int32_t PUserAttribute::s_typeIndex = 0;
int32_t PUserAttribute::s_semanticIndex = 0;
int32_t PUserAttribute::s_ivalueIndex = 0;
int32_t PUserAttribute::s_fvalueIndex = 0;
int32_t PUserAttribute::s_svalueIndex = 0;
// One index for each matrix row; a vector uses the first alone.
int32_t PUserAttribute::s_rowIndices[4] = {0, 0, 0, 0};
// A child record: no parent, no create function.
PElement PUserAttribute::s_element("USERATTRIBUTE", nullptr, nullptr, s_attributeDefinitions,
                                   int32_t(sizeof(s_attributeDefinitions) / sizeof(s_attributeDefinitions[0])), 0);

PUserAttribute::~PUserAttribute() { clear(); }

// Leaves the attribute without a value but keeps its semantic. The heap pointer shares its storage
// with the other values, so m_type alone tells whether there is a text to free; type and value
// must change together.
void PUserAttribute::clear()
{
    if (m_type == PTYPE_DYNAMIC_STRING)
        PFree(m_value.m_heapText);
    m_value = PValue{};
    m_type = PTYPE_UNKNOWN;
}

// Shared by the setters of fixed-size values. The bytes go to the start of a zeroed PValue, so
// size must not exceed that of PValue. A null value is refused before the old one is cleared.
PResult PUserAttribute::storeValue(uint32_t type, const void* value, size_t size)
{
    if (value == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Copied out first: value may lie in this attribute.
    PValue copy = {};
    std::memcpy(&copy, value, size);
    clear();
    m_value = copy;
    m_type = type;
    return PE_RESULT_NO_ERROR;
}

PResult PUserAttribute::setBool(bool value) { return storeValue(PTYPE_BOOL, &value, sizeof(value)); }

PResult PUserAttribute::setInt(int32_t value) { return storeValue(PTYPE_INT, &value, sizeof(value)); }

PResult PUserAttribute::setFloat(float value) { return storeValue(PTYPE_FLOAT, &value, sizeof(value)); }

// Reads four floats from value, and setMatrix sixteen; the caller must supply that many.
PResult PUserAttribute::setVector(const float* value) { return storeValue(PTYPE_VECTOR, value, 4 * sizeof(float)); }

PResult PUserAttribute::setMatrix(const float* value) { return storeValue(PTYPE_MATRIX, value, 16 * sizeof(float)); }

// Stores short texts inside the attribute and longer ones on the heap. The terminator needs room
// too: a text of c_valueSize - 1 characters still fits inside, while one of c_valueSize goes to
// the heap.
PResult PUserAttribute::setString(const char* value)
{
    if (value == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const size_t length = std::strlen(value);
    // The new text is in place before the old heap text goes: value may
    // point into it.
    if (length < c_valueSize)
    {
        // Goes through the stack because value may be this attribute's own inline text, which
        // clear() wipes.
        char copy[c_valueSize];
        std::memcpy(copy, value, length + 1);
        clear();
        std::memcpy(m_value.m_text, copy, length + 1);
        m_type = PTYPE_STATIC_STRING;
        return PE_RESULT_NO_ERROR;
    }
    char* text = static_cast<char*>(PMalloc(length + 1));
    // The old value is still untouched at this point, so a failed allocation loses nothing.
    if (text == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    std::memcpy(text, value, length + 1);
    clear();
    m_value.m_heapText = text;
    m_type = PTYPE_DYNAMIC_STRING;
    return PE_RESULT_NO_ERROR;
}

// Copies value and semantic. When the text cannot be allocated, this attribute keeps both its old
// value and its old semantic.
PResult PUserAttribute::copyFrom(const PUserAttribute& source)
{
    // Without this check, clear() below would wipe the value about to be copied.
    if (&source == this)
        return PE_RESULT_NO_ERROR;
    // A heap text is copied, never shared: each attribute frees its own.
    if (source.m_type == PTYPE_DYNAMIC_STRING)
    {
        const PResult result = setString(source.m_value.m_heapText);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    else
    {
        clear();
        m_value = source.m_value;
        m_type = source.m_type;
    }
    // Semantics are shared, not owned, so copying the pointer is enough.
    m_semantic = source.m_semantic;
    return PE_RESULT_NO_ERROR;
}

// Null for a type that is not text. The pointer leads into the attribute or to its heap text, so
// it lasts only until the value is changed or the attribute is moved or destroyed.
const char* PUserAttribute::getString() const
{
    if (m_type == PTYPE_STATIC_STRING)
        return m_value.m_text;
    if (m_type == PTYPE_DYNAMIC_STRING)
        return m_value.m_heapText;
    return nullptr;
}

// The fallback for a type out of range is in capitals, which findType does not match, whereas
// "unknown" is found as type 0.
const char* PUserAttribute::getTypeName(uint32_t type) { return type < c_typeCount ? c_typeNames[type] : "UNKNOWN"; }

// The comparison is case-sensitive. type may be null when only the answer matters, and is left
// alone when nothing matches.
bool PUserAttribute::findType(const char* name, uint32_t* type)
{
    if (name == nullptr)
        return false;
    for (uint32_t candidate = 0; candidate < c_typeCount; ++candidate)
    {
        if (std::strcmp(c_typeNames[candidate], name) == 0)
        {
            if (type != nullptr)
                *type = candidate;
            return true;
        }
    }
    return false;
}

// Expects the parser on a USERATTRIBUTE element and leaves it on whatever follows, which is how
// the list's load can call this in a row for its entries.
PResult PUserAttribute::load(PParser& parser)
{
    const PElement* current = parser.getCurrentElement();
    if (current == nullptr || current->getName() == nullptr || std::strcmp(current->getName(), "USERATTRIBUTE") != 0)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    uint32_t type = PTYPE_UNKNOWN;
    // A missing type ends here too, since findType refuses a null name.
    if (!findType(getTextAttribute(parser, s_typeIndex), &type))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // The semantic is optional. It is set before the value is read, so a failure further down can
    // leave the new semantic with the old value.
    if (const char* semanticName = getTextAttribute(parser, s_semanticIndex))
    {
        m_semantic = PUserAttributeSemantic::findOrCreate(semanticName);
        if (m_semantic == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }

    PResult result = PE_RESULT_NO_ERROR;
    int32_t integer = 0;
    float floats[16] = {};
    switch (type)
    {
    case PTYPE_BOOL:
    case PTYPE_INT:
        if (!readAttribute(parser, s_ivalueIndex, PE_ATTRIBUTE_KIND_INT, &integer))
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        // Any non-zero integer counts as true, and save writes 1 for it: a bool read from ivalue 5
        // is written back as 1.
        result = type == PTYPE_BOOL ? setBool(integer != 0) : setInt(integer);
        break;
    case PTYPE_FLOAT:
        if (!readAttribute(parser, s_fvalueIndex, PE_ATTRIBUTE_KIND_FLOAT, floats))
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        result = setFloat(floats[0]);
        break;
    case PTYPE_VECTOR:
    case PTYPE_MATRIX:
        // Rows are packed one after another, four floats each: row2 fills floats[8] to floats[11].
        // A vector stops after row0. The setter is called only once all the rows needed are there,
        // so a missing row leaves the old value in place.
        for (int32_t row = 0; row < (type == PTYPE_VECTOR ? 1 : 4); ++row)
        {
            if (!readAttribute(parser, s_rowIndices[row], PE_ATTRIBUTE_KIND_FLOAT4, floats + 4 * row))
                return PE_RESULT_CORRUPT_DATA_SOURCE;
        }
        result = type == PTYPE_VECTOR ? setVector(floats) : setMatrix(floats);
        break;
    case PTYPE_STATIC_STRING:
    case PTYPE_DYNAMIC_STRING:
    {
        // The length decides where the text goes, whichever the file named.
        const char* text = nullptr;
        if (!readAttribute(parser, s_svalueIndex, PE_ATTRIBUTE_KIND_STRING, &text) || text == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        result = setString(text);
        break;
    }
    // The type "unknown" is valid and carries no value, so only the old value is dropped.
    default:
        clear();
        break;
    }
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Past the end tag (and anything a newer writer put inside) onto what
    // follows.
    if (!skipElement(parser) || !parser.nextElement(true))
        return readFailure(parser);
    return PE_RESULT_NO_ERROR;
}

// Writes one complete element: its attributes have to come between beginElement and
// endEmptyElement. On an error it returns without ending the element.
PResult PUserAttribute::save(PParser& parser) const
{
    PResult result = parser.beginElement(&s_element);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_typeIndex, PE_ATTRIBUTE_KIND_STRING, getTypeName(m_type));
    if (result == PE_RESULT_NO_ERROR && m_semantic != nullptr && m_semantic->getName() != nullptr)
        result = parser.writeAttribute(s_semanticIndex, PE_ATTRIBUTE_KIND_STRING, m_semantic->getName());
    if (result != PE_RESULT_NO_ERROR)
        return result;
    switch (m_type)
    {
    case PTYPE_BOOL:
    {
        // Widened to an int32_t first, because the INT kind takes the address of a whole integer
        // and the bool is smaller.
        const int32_t flag = m_value.m_bool ? 1 : 0;
        result = parser.writeAttribute(s_ivalueIndex, PE_ATTRIBUTE_KIND_INT, &flag);
        break;
    }
    case PTYPE_INT:
        result = parser.writeAttribute(s_ivalueIndex, PE_ATTRIBUTE_KIND_INT, &m_value.m_int);
        break;
    case PTYPE_FLOAT:
        result = parser.writeAttribute(s_fvalueIndex, PE_ATTRIBUTE_KIND_FLOAT, &m_value.m_float);
        break;
    case PTYPE_STATIC_STRING:
    case PTYPE_DYNAMIC_STRING:
        // A string is passed as the text pointer itself, where numbers are passed by address. The
        // type name written says how the text was stored, but load decides that anew from the
        // length.
        result = parser.writeAttribute(s_svalueIndex, PE_ATTRIBUTE_KIND_STRING, getString());
        break;
    case PTYPE_VECTOR:
    case PTYPE_MATRIX:
        for (int32_t row = 0; row < (m_type == PTYPE_VECTOR ? 1 : 4) && result == PE_RESULT_NO_ERROR; ++row)
            result = parser.writeAttribute(s_rowIndices[row], PE_ATTRIBUTE_KIND_FLOAT4, m_value.m_floats + 4 * row);
        break;
    // A typeless attribute is written with its type and any semantic, which load accepts.
    default:
        break;
    }
    return result != PE_RESULT_NO_ERROR ? result : parser.endEmptyElement();
}

// ---- Lists ----------------------------------------------------------------------

int32_t PUserAttributeList::s_countIndex = 0;
// Unlike USERATTRIBUTE, this element has a parent and a create function: a list is an object of
// the database, while its entries are records that the list's own load reads.
PElement PUserAttributeList::s_element("USERATTRIBUTELIST", &PObject::s_create<PUserAttributeList>, &PObject::s_element,
                                       s_listAttributeDefinitions, 1, 0);

PUserAttributeList::PUserAttributeList(PDatabase* database, const char* name) : PObject(database, name) {}

// A count of 0 allocates nothing, so this cannot fail; it destroys the entries, which frees their
// heap texts.
PUserAttributeList::~PUserAttributeList() { setCount(0); }

const PElement* PUserAttributeList::getElement() const { return &s_element; }

bool PUserAttributeList::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Resizes by building a new array and moving the entries over. Going from 3 to 5 keeps three and
// adds two empty ones; from 5 to 3 destroys the last two with their texts. The new array is
// allocated before the old one is touched, so a failure leaves the list as it was. A success
// replaces the array even for an equal count, so pointers to entries become invalid.
PResult PUserAttributeList::setCount(uint32_t count)
{
    if (count > c_maxCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PUserAttribute* array = nullptr;
    if (count != 0)
    {
        array = static_cast<PUserAttribute*>(PMalloc(sizeof(PUserAttribute) * size_t(count)));
        if (array == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            ::new (&array[i]) PUserAttribute();
    }
    // Moved whole: a heap text changes owner, so the old entry is emptied
    // without freeing it.
    const uint32_t kept = count < m_count ? count : m_count;
    for (uint32_t i = 0; i < kept; ++i)
    {
        std::memcpy(static_cast<void*>(&array[i]), &m_attributes[i], sizeof(PUserAttribute));
        ::new (&m_attributes[i]) PUserAttribute();
    }
    // The moved entries are empty by now, so only those beyond kept can still free a text.
    for (uint32_t i = 0; i < m_count; ++i)
        m_attributes[i].~PUserAttribute();
    PFree(m_attributes);
    m_attributes = array;
    m_count = count;
    return PE_RESULT_NO_ERROR;
}

// Checks the count before anything in the list changes. With 100 bytes remaining, 12 attributes
// pass (96 bytes) and 13 are refused (104); the product is taken in 64 bits so that it cannot
// wrap.
PResult PUserAttributeList::load(PParser& parser)
{
    int32_t count = 0;
    if (!readAttribute(parser, s_countIndex, PE_ATTRIBUTE_KIND_INT, &count) || count < 0 ||
        uint32_t(count) > c_maxCount)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Each attribute is an element of its own further on: a count the rest
    // of the file cannot hold is corrupt and must not size the array.
    if (uint64_t(count) * c_minAttributeBytes > remainingBytes(parser))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    PResult result = PObjectSerialization::loadBase(*this, parser);
    if (result == PE_RESULT_NO_ERROR)
        result = setCount(uint32_t(count));
    // Each load leaves the parser on the next element, so the entries are read in file order.
    // After a failure the list keeps its full count, with the later entries not read.
    for (uint32_t i = 0; i < m_count && result == PE_RESULT_NO_ERROR; ++i)
        result = m_attributes[i].load(parser);
    return result != PE_RESULT_NO_ERROR ? result : skipRestOfElement(parser);
}

// Neither begins nor ends the element, unlike the save of a single attribute. The count goes first
// because it belongs to the list's own start tag, and the entries that follow are elements inside
// it.
PResult PUserAttributeList::save(PParser& parser)
{
    const int32_t count = int32_t(m_count);
    PResult result = parser.writeAttribute(s_countIndex, PE_ATTRIBUTE_KIND_INT, &count);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    for (uint32_t i = 0; i < m_count && result == PE_RESULT_NO_ERROR; ++i)
        result = m_attributes[i].save(parser);
    return result;
}

// The clone must be a PUserAttributeList, as the cast is unchecked. A failure part of the way
// leaves it with the entries copied so far.
PResult PUserAttributeList::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PObject::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PUserAttributeList* copy = static_cast<PUserAttributeList*>(clone);
    // Gives the clone as many entries as this list, so that the same index is valid in both.
    result = copy->setCount(m_count);
    for (uint32_t i = 0; i < m_count && result == PE_RESULT_NO_ERROR; ++i)
        result = copy->m_attributes[i].copyFrom(m_attributes[i]);
    return result;
}

bool PUserAttributeList::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadFunction, &saveFunction);
}

// Returns the first match, going through the object's user data in order and through each list
// from its start. Names are compared as text, so no semantic has to be looked up or made for the
// search. The result points into the list's array and is lost when setCount replaces it.
const PUserAttribute* PUserAttributeList::s_findAttribute(const PObject* object, const char* semantic)
{
    if (object == nullptr || semantic == nullptr)
        return nullptr;
    for (PObject* data = object->getFirstUserData(); data != nullptr; data = object->getNextUserData(data))
    {
        // User data may be objects of other types; this test is what makes the cast below valid.
        if (!data->isTypeOf(&s_element))
            continue;
        const auto* list = static_cast<const PUserAttributeList*>(data);
        for (uint32_t i = 0; i < list->getCount(); ++i)
        {
            const PUserAttribute* attribute = list->getAttribute(i);
            const PUserAttributeSemantic* named = attribute->getSemantic();
            if (named != nullptr && named->getName() != nullptr && std::strcmp(named->getName(), semantic) == 0)
                return attribute;
        }
    }
    return nullptr;
}

} // namespace PSSG
