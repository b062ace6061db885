// PSSGPropertyDefinition.h
// The static records that describe the properties of scene-graph element
// types, found at run time through one process-wide list that load-time
// initialisation builds. The head is read only after static initialisation
// is over: nothing locks the list, and records are never copied or freed.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
// Value kinds of attributes, as the database readers and writers exchange
// them. Stored in the attribute definitions; code that reads an attribute as
// text accepts PE_ATTRIBUTE_KIND_STRING and PE_ATTRIBUTE_KIND_LINK.
enum PAttributeKind : int32_t
{
    PE_ATTRIBUTE_KIND_INT = 1,    // signed 32-bit integer (also flags and booleans)
    PE_ATTRIBUTE_KIND_STRING = 2, // text
    PE_ATTRIBUTE_KIND_FLOAT = 3,  // 32-bit float
    PE_ATTRIBUTE_KIND_FLOAT2 = 4, // two floats
    PE_ATTRIBUTE_KIND_FLOAT3 = 5, // three floats
    PE_ATTRIBUTE_KIND_FLOAT4 = 6, // four floats
    PE_ATTRIBUTE_KIND_LINK = 7,   // link to another object, written as the target's name
    PE_ATTRIBUTE_KIND_INT64 = 8,  // 64-bit integer
};

// One attribute of an element type, in the class's static array that the
// type's PElement points at. When the type is registered, m_index receives
// the attribute's global index (1, 2, ... in registration order; 0 means "no
// attribute"), which the class's load and save code passes to the parser.
struct PAttributeDefinition
{
    const char* m_name; // as written in files ("id", "nearPlane" ...)
    int32_t* m_index;   // receives the global index; may be null
    int32_t m_kind;     // a PAttributeKind
    int32_t m_flags = 0;

    // True for the kinds that a text read accepts (text and link).
    bool isTextKind() const { return m_kind == PE_ATTRIBUTE_KIND_STRING || m_kind == PE_ATTRIBUTE_KIND_LINK; }
};

class PBase;
class PDatabase;
class PElement;

// The head of one property record: every record of a definition begins with
// the property's name. Records that only label a property stop here; the
// accessors below add the kind and the functions that read and write it.
struct PPropertyRecord
{
    const char* m_name;
    // Link in the definition's list of records added at run time (searched
    // after the array).
    PPropertyRecord* m_nextAdded = nullptr;
};

// The value kind of a described property.
enum PPropertyKind : int32_t
{
    PE_PROPERTY_TEXT = 0,             // const char*: owned by the object, or static
    PE_PROPERTY_LINK = 1,             // PObject*: another scene-graph object
    PE_PROPERTY_UNSIGNED = 2,         // uint32_t
    PE_PROPERTY_FLOAT = 3,            // float
    PE_PROPERTY_FLOAT3 = 4,           // three floats
    PE_PROPERTY_FLOAT4 = 5,           // four floats
    PE_PROPERTY_COLOUR = 6,           // four floats
    PE_PROPERTY_SHADER_PARAMETER = 7, // a shader parameter entry
    PE_PROPERTY_MATRIX = 8,           // four rows of four floats
    PE_PROPERTY_BOOL = 9,             // one byte
    PE_PROPERTY_ENUM = 10,            // uint32_t: an index into the names, or a table value
    PE_PROPERTY_FILE_NAME = 11,       // const char*: a file name chosen in a file dialog
};

// The functions behind a property. A getter writes the value to value; the
// object is null for a static property; index selects an element of an
// indexed property (0 otherwise). Both answer PResult codes. A setter
// receives the text itself for a text and a pointer to the value otherwise
// (a PObject* for a link); an indexed one answers 3 past its count.
using PPropertyGetter = int32_t (*)(void* value, const PBase* object, uint32_t index);
using PPropertySetter = int32_t (*)(PBase* object, const void* value, uint32_t index);
// The element count of an indexed property.
using PPropertyCounter = int32_t (*)(uint32_t* count, const PBase* object);
// A text to show for a value or an index (cut to size).
using PPropertyDisplayText = int32_t (*)(char* text, uint32_t size, const void* value, uint32_t index);
// The operations of an editable list of links: add an entry, remove the
// entry at index, exchange the entry at index with the one offset further.
using PPropertyListAdd = int32_t (*)(PBase* object);
using PPropertyListRemove = int32_t (*)(PBase* object, uint32_t index);
using PPropertyListExchange = int32_t (*)(PBase* object, uint32_t index, int32_t offset);

// One described property of an element type: its kind, whether it belongs
// to the type (static) or to each object, its functions and what its kind
// needs (a link's target type, an integer's range, an enumeration's names).
// The typed operations check, in this order, the kind (20), the object's
// type (20), an unsigned value's range (3, set only) and the function's
// presence (7); a refused operation calls nothing.
class TV_EXPORT PPropertyAccessor : public PPropertyRecord
{
public:
    PPropertyAccessor(const char* name, int32_t kind, const PElement* ownerType, PPropertyGetter getter,
                      PPropertySetter setter, bool isStatic = false)
        : PPropertyRecord{name}, m_kind(kind), m_static(isStatic ? 1 : 0), m_getter(getter), m_setter(setter),
          m_ownerType(ownerType)
    {
    }
    virtual ~PPropertyAccessor() = default;

    virtual bool isReadable() const { return true; }
    virtual int32_t getUnsigned(uint32_t* value, const PBase* object, uint32_t index) const;
    virtual int32_t setUnsigned(PBase* object, uint32_t value, uint32_t index) const;
    virtual int32_t getText(const char** value, const PBase* object, uint32_t index) const;
    virtual int32_t setText(PBase* object, const char* value, uint32_t index) const;
    // A static property's three floats (no object).
    virtual int32_t getStaticFloat3(float* value) const;
    virtual int32_t getFloat3(float* value, const PBase* object, uint32_t index) const;
    virtual int32_t setFloat3(PBase* object, const float* value, uint32_t index) const;
    virtual bool isIndexed() const { return m_counter != nullptr; }
    // 1 for a single value, else the count function's answer.
    virtual int32_t getElementCount(uint32_t* count, const PBase* object) const;

    // Text, link, float, colour ... are read and written by calling the
    // getter and setter directly.
    PPropertyCounter m_counter = nullptr;
    PPropertyDisplayText m_displayText = nullptr;
    int32_t m_kind;
    uint8_t m_static;
    uint8_t m_readable = 1;
    PPropertyGetter m_getter;
    PPropertySetter m_setter; // null for a read-only property
    // Kind-dependent data.
    const PElement* m_linkTarget = nullptr; // links: the target's type
    int32_t m_minimum = 0;                  // unsigned: an inclusive range;
    int32_t m_maximum = 0;                  // equal bounds mean no limit
    uint32_t m_enumCount = 0;               // enumerations: names by index,
    const char* const* m_enumNames = nullptr;
    const CommonCore::tvEnumDesc<uint32_t>* m_enumTable = nullptr; // or a table ended by a null name

    // Floats: an inclusive range, checked by setFloat; equal bounds mean no
    // limit.
    virtual int32_t getFloat(float* value, const PBase* object, uint32_t index) const;
    virtual int32_t setFloat(PBase* object, float value, uint32_t index) const;
    float m_floatMinimum = 0.0f;
    float m_floatMaximum = 0.0f;
    // Enumerations of a value table: the table and its range, smallest to
    // largest value compared as unsigned 32-bit numbers (an empty or null
    // table gives 0 to 0). Computed at start-up, not at load time.
    void setEnumTable(const CommonCore::tvEnumDesc<uint32_t>* table);
    // An enumeration's value; a write outside the range (bounds that differ)
    // is refused with 3.
    virtual int32_t getEnum(uint32_t* value, const PBase* object, uint32_t index) const;
    virtual int32_t setEnum(PBase* object, uint32_t value, uint32_t index) const;
    uint32_t m_enumMinimum = 0;
    uint32_t m_enumMaximum = 0;
    // File names: the dialog's filter and start folder, and whether it opens
    // (1) or saves (0).
    const char* m_fileFilter = nullptr;
    const char* m_startFolder = nullptr;
    uint8_t m_openFile = 0;
    // Lists of links: their operations (null when the list cannot be edited)
    // and the label of an entry.
    PPropertyListAdd m_listAdd = nullptr;
    PPropertyListRemove m_listRemove = nullptr;
    PPropertyListExchange m_listExchange = nullptr;
    const char* m_itemLabel = nullptr;

protected:
    // The kind and owner-type checks shared by the typed operations.
    int32_t check(int32_t kind, const PBase* object) const;
    // The functions as the typed operations call them (7 when missing).
    virtual bool hasGetter() const { return m_getter != nullptr; }
    virtual bool hasSetter() const { return m_setter != nullptr; }
    virtual int32_t callGetter(void* value, const PBase* object, uint32_t index) const
    {
        return m_getter(value, object, index);
    }
    virtual int32_t callSetter(PBase* object, const void* value, uint32_t index) const
    {
        return m_setter(object, value, index);
    }
    virtual int32_t callCounter(uint32_t* count, const PBase* object) const { return m_counter(count, object); }
    // The type an object must have; null accepts any scene-graph object.
    const PElement* m_ownerType;
};

// A property of a database: its functions are typed for PDatabase and the
// typed operations check that the object is a database.
class TV_EXPORT PPropertyAccessorDatabase : public PPropertyAccessor
{
public:
    using DatabaseGetter = int32_t (*)(void* value, const PDatabase* database, uint32_t index);
    using DatabaseSetter = int32_t (*)(PDatabase* database, const void* value, uint32_t index);
    using DatabaseCounter = int32_t (*)(uint32_t* count, const PDatabase* database);

    PPropertyAccessorDatabase(const char* name, int32_t kind, DatabaseGetter getter, DatabaseSetter setter);

    // Readable whatever the flag says: the records of databases are not
    // marked readable, yet every one of them can be read.
    bool isReadable() const override { return true; }
    bool isIndexed() const override { return m_databaseCounter != nullptr; }

    DatabaseCounter m_databaseCounter = nullptr;
    DatabaseGetter m_databaseGetter;
    DatabaseSetter m_databaseSetter;

protected:
    bool hasGetter() const override { return m_databaseGetter != nullptr; }
    bool hasSetter() const override { return m_databaseSetter != nullptr; }
    int32_t callGetter(void* value, const PBase* object, uint32_t index) const override;
    int32_t callSetter(PBase* object, const void* value, uint32_t index) const override;
    int32_t callCounter(uint32_t* count, const PBase* object) const override;
};

class PPropertyDefinition
{
public:
    PPropertyDefinition() = default;
    // A description of element's properties: count records in properties
    // (static data that outlives the definition). Not linked: s_link does.
    PPropertyDefinition(const PElement* element, const char* description, uint32_t count,
                        PPropertyRecord* const* properties)
        : m_element(element), m_description(description), m_propertyCount(count), m_properties(properties)
    {
    }

    // The property named name (exact comparison) of type or of its nearest
    // ancestor that has one. For each type only the definition found first in
    // s_definitions (the one linked last) is searched. Null for a null type or
    // name, or when nothing matches.
    static const PPropertyRecord* s_findProperty(const PElement* type, const char* name);
    // The first definition in s_definitions that describes exactly type; null
    // when there is none.
    static const PPropertyDefinition* s_findDefinition(const PElement* type);
    // The record named name in this definition's array, then in its added
    // list; null when none or for a null name.
    const PPropertyRecord* findOwnProperty(const char* name) const;
    // Whether record is one of this definition's, in its array or its added
    // list.
    bool containsProperty(const PPropertyRecord* record) const;

    // The attribute definition of a global index of the process-wide element
    // registry (PElement::getAttributeByIndex): null for 0, for an index no
    // attribute has, and before the index table is built.
    static const PAttributeDefinition* getByIndex(int32_t index);

    // Head of every linked definition, null in a freshly loaded library. The
    // definition linked last is found first.
    static PPropertyDefinition* s_definitions;

    // Pushes definition at the front of s_definitions; null and a record
    // already in the list are ignored. Meant for load time only.
    static void s_link(PPropertyDefinition* definition);

    const PElement* m_element = nullptr; // the element type described
    const char* m_description = nullptr; // display text ("Global Parameters")
    // The next definition in s_definitions, null at the end.
    PPropertyDefinition* m_next = nullptr;
    uint32_t m_propertyCount = 0;
    PPropertyRecord* const* m_properties = nullptr;
    PPropertyRecord* m_addedProperties = nullptr; // records added at run time
};

// A property definition of enumerated type: its values are those of an
// unsigned 32-bit name table, and writes are checked against the table's
// smallest and largest value, which are computed at load time.
class PPropertyDefinitionEnum : public PPropertyDefinition
{
public:
    // Stores the table (constant data that outlives the definition; may be
    // null) and its range by the unsigned getMinMax rule: the first entry's
    // value, widened by every named entry. A null table gives 0 to 0.
    TV_EXPORT void setEnumTable(const CommonCore::tvEnumDesc<uint32_t>* table);

    const CommonCore::tvEnumDesc<uint32_t>* m_enumTable = nullptr;
    uint32_t m_minimum = 0;
    uint32_t m_maximum = 0;
};

// The load-time step of an enumerated definition: a static object of this
// type beside the definition gives it its table and range before the program
// runs. The table must be constant-initialised data (a plain array of
// entries), so it is complete whichever source file initialises first; the
// range does not depend on the order in which definitions get theirs.
class PEnumRangeRegistration
{
public:
    PEnumRangeRegistration(PPropertyDefinitionEnum& definition, const CommonCore::tvEnumDesc<uint32_t>* table)
    {
        definition.setEnumTable(table);
    }
};

} // namespace PSSG
