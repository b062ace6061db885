// PSSGNamingConflict.cpp
#include "scenegraph/io/PSSGNamingConflict.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <cstring>

namespace PSSG
{
// Both indices start at 0, the value the parser takes as no attribute, and s_attributes below
// hands their addresses to the element type.
int32_t PNamingConflict::s_currentNameIndex = 0;
int32_t PNamingConflict::s_originalNameIndex = 0;

namespace
{
const char c_elementName[] = "NAMINGCONFLICT";
const char c_currentName[] = "currentName";
const char c_originalName[] = "originalName";
// The base of the names conflict records take.
const char c_recordBaseName[] = "NamingConflict";

// Each row ties the text used in files to the variable holding its index and to the string kind.
// registeredIndex reads the number back through the m_index pointer of whichever definition the
// registry returns.
PAttributeDefinition s_attributes[] = {
    {c_currentName, &PNamingConflict::s_currentNameIndex, PE_ATTRIBUTE_KIND_STRING},
    {c_originalName, &PNamingConflict::s_originalNameIndex, PE_ATTRIBUTE_KIND_STRING},
};

// The index of an attribute as the registered NAMINGCONFLICT type holds it:
// the files' names decide, whichever record the registry carries.
int32_t registeredIndex(const char* attribute)
{
    // An unknown type or attribute gives 0. For index 0 getTextAttribute returns null, so load
    // ends with 9 instead of reading the slot of some other attribute.
    const PElement* type = PElement::tokeniseElement(c_elementName);
    const PAttributeDefinition* definition = type != nullptr ? type->findAttribute(attribute) : nullptr;
    return definition != nullptr && definition->m_index != nullptr ? *definition->m_index : 0;
}

// The downcast is unchecked. It holds because registerSerialization pairs these two functions with
// s_element, whose create function makes PNamingConflict objects.
PResult loadConflict(PObject& object, PParser& parser) { return static_cast<PNamingConflict&>(object).load(parser); }
PResult saveConflict(PObject& object, PParser& parser) { return static_cast<PNamingConflict&>(object).save(parser); }
} // namespace

// The attribute count is computed from the array, so a row added to s_attributes is counted
// without a change here.
PElement PNamingConflict::s_element(c_elementName, &PObject::s_create<PNamingConflict>, &PObject::s_element,
                                    s_attributes, int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);

PNamingConflict::PNamingConflict(PDatabase* database, const char* name) : PObject(database, name) {}

PNamingConflict::~PNamingConflict()
{
    freeText(m_currentName);
    freeText(m_originalName);
}

const PElement* PNamingConflict::getElement() const { return &s_element; }

bool PNamingConflict::isTypeOf(const PElement* type) const { return s_element.isTypeOf(type); }

PResult PNamingConflict::setCurrentName(const char* name) { return replaceText(m_currentName, name); }

PResult PNamingConflict::setOriginalName(const char* name) { return replaceText(m_originalName, name); }

PObject* PNamingConflict::getCurrentObject() const
{
    // The name is looked up on every call and no pointer is kept, so the answer follows renames
    // and deletions. The second loop of resolveNamingConflicts depends on this to find records
    // whose object is gone.
    return m_currentName != nullptr && getDatabase() != nullptr ? getDatabase()->link(m_currentName) : nullptr;
}

PObject* PNamingConflict::getOriginalObject() const
{
    return m_originalName != nullptr && getDatabase() != nullptr ? getDatabase()->link(m_originalName) : nullptr;
}

PResult PNamingConflict::load(PParser& parser)
{
    // The two texts sit in separate parser slots, so fetching the second leaves the first intact.
    // Both must be copied before the parser moves to another element.
    const char* current = getTextAttribute(parser, registeredIndex(c_currentName));
    const char* original = getTextAttribute(parser, registeredIndex(c_originalName));
    // Both are checked before either is stored, so a record lacking one name in the file keeps its
    // members as they were.
    if (current == nullptr || original == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    PResult result = setCurrentName(current);
    if (result == PE_RESULT_NO_ERROR)
        result = setOriginalName(original);
    if (result != PE_RESULT_NO_ERROR)
        return result;

    // The record's name in the file may be taken by now; records are found
    // by type, never by name.
    PDatabaseUniqueNameHelper name(getDatabase(), c_recordBaseName);
    if (name.getText() == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    return setName(name.getText());
}

PResult PNamingConflict::save(PParser& parser)
{
    // exchangeString takes its pointer by reference and redirects it to slot text when loading.
    // Passing locals keeps the members pointing at the heap copies that the destructor frees. An
    // unset name is written as an empty text.
    const char* current = m_currentName;
    const char* original = m_originalName;
    PResult result = parser.exchangeString(registeredIndex(c_currentName), current);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.exchangeString(registeredIndex(c_originalName), original);
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(*this, parser);
    return result;
}

PResult PNamingConflict::cloneData(PObject*, PLinkHandler*)
{
    // A copy would point at objects of another database or repeat a rename
    // that has already been undone.
    return PE_RESULT_UNKNOWN_ERROR;
}

bool PNamingConflict::registerSerialization()
{
    return PObjectSerialization::registerType(&s_element, &loadConflict, &saveConflict);
}

PResult recordNamingConflict(PDatabase* database, const char* originalName, const char* currentName,
                             PNamingConflict** conflict)
{
    // Cleared before the argument checks, so every failing return leaves the caller with null and
    // not a stale pointer.
    if (conflict != nullptr)
        *conflict = nullptr;
    if (database == nullptr || originalName == nullptr || currentName == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PDatabaseUniqueNameHelper name(database, c_recordBaseName);
    if (name.getText() == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    PResult result = PE_RESULT_NO_ERROR;
    PObject* object = PNamingConflict::s_element.createObject(database, name.getText(), &result);
    // A null object without an error code in result is reported as out of memory, so a failed
    // creation can't return 0.
    if (object == nullptr)
        return result != PE_RESULT_NO_ERROR ? result : PE_RESULT_OUT_OF_MEMORY;
    PNamingConflict* record = static_cast<PNamingConflict*>(object);
    // Both names are stored before the record is added, so it is complete by the time it enters
    // the database.
    result = record->setOriginalName(originalName);
    if (result == PE_RESULT_NO_ERROR)
        result = record->setCurrentName(currentName);
    if (result == PE_RESULT_NO_ERROR)
        result = database->addObject(record);
    if (result != PE_RESULT_NO_ERROR)
    {
        // One exit serves a failure of either setter or of addObject: the record is deleted and
        // the first failing result returned.
        delete record;
        return result;
    }
    if (conflict != nullptr)
        *conflict = record;
    return PE_RESULT_NO_ERROR;
}

namespace
{
// The conflict records of a database, gathered first: renaming moves objects
// in the lists a visitor would be walking.
class ConflictCollector : public PDatabaseObjectVisitor
{
public:
    // Only the pointer array belongs to the collector; the records themselves are left alone.
    ~ConflictCollector() { PFree(m_records); }
    bool visit(PObject* object) override
    {
        if (!object->isTypeOf(&PNamingConflict::s_element))
            return true;
        if (m_count == m_capacity)
        {
            // Capacity runs 16, 32, 64 and so on. The 17th record finds count and capacity both 16
            // and grows the array to 32 pointers.
            const uint32_t capacity = m_capacity == 0 ? 16 : m_capacity * 2;
            // The result goes into a local first: on null, m_records still holds the old array for
            // the destructor to free.
            void* grown = PRealloc(m_records, sizeof(PNamingConflict*) * capacity);
            if (grown == nullptr)
            {
                // The flag lets the caller tell a list cut short from a complete one.
                m_failed = true;
                return false;
            }
            m_records = static_cast<PNamingConflict**>(grown);
            m_capacity = capacity;
        }
        m_records[m_count++] = static_cast<PNamingConflict*>(object);
        return true;
    }

    PNamingConflict** m_records = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    bool m_failed = false;
};
} // namespace

PResult resolveNamingConflicts(PDatabase* database)
{
    if (database == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    ConflictCollector collector;
    database->forEachObject(collector);
    // Tested before the first rename, so running out of memory while gathering changes no object
    // and deletes no record.
    if (collector.m_failed)
        return PE_RESULT_OUT_OF_MEMORY;

    PResult firstFailure = PE_RESULT_NO_ERROR;
    for (uint32_t i = 0; i < collector.m_count; ++i)
    {
        PNamingConflict* record = collector.m_records[i];
        PObject* object = record->getCurrentObject();
        // A record without an object is left for the second loop. One that has an object but no
        // original name survives both loops unchanged.
        if (object == nullptr || record->getOriginalName() == nullptr)
            continue;
        // The original name itself when it is free again.
        PDatabaseUniqueNameHelper name(database, record->getOriginalName());
        // For a record with original "box" and current "box1", the helper is asked for a free name
        // based on "box". If "box" is free the object takes it, otherwise it takes another name
        // the helper makes.
        PResult result = name.getText() != nullptr ? object->setName(name.getText()) : PE_RESULT_OUT_OF_MEMORY;
        // The record must follow the rename. With the old name left in it, the lookup in the
        // second loop would miss the object and the record would be deleted.
        if (result == PE_RESULT_NO_ERROR)
            result = record->setCurrentName(object->getName());
        if (result != PE_RESULT_NO_ERROR && firstFailure == PE_RESULT_NO_ERROR)
            firstFailure = result;
    }

    // Records whose object is gone have nothing left to do.
    for (uint32_t i = 0; i < collector.m_count; ++i)
    {
        // Deletion waits for its own loop, so the gathered pointers stay valid during the renames
        // and each lookup sees the final names. If two records held the same current name, the
        // second no longer finds the object once the first has moved it to another name.
        PNamingConflict* record = collector.m_records[i];
        if (record->getCurrentObject() == nullptr)
            delete record;
    }
    return firstFailure;
}

} // namespace PSSG
