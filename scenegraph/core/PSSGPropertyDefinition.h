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

class PElement;

// The head of one property record: every record of a definition begins with
// the property's name. The kinds and accessors that follow it belong to the
// editor's property views and derive from this.
struct PPropertyRecord
{
    const char* m_name;
    // Link in the definition's list of records added at run time (searched
    // after the array).
    PPropertyRecord* m_nextAdded = nullptr;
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
    TV_EXPORT static const PPropertyRecord* s_findProperty(const PElement* type, const char* name);
    // The first definition in s_definitions that describes exactly type; null
    // when there is none.
    TV_EXPORT static const PPropertyDefinition* s_findDefinition(const PElement* type);
    // The record named name in this definition's array, then in its added
    // list; null when none.
    TV_EXPORT const PPropertyRecord* findOwnProperty(const char* name) const;

    // The attribute definition of a global index of the process-wide element
    // registry (PElement::getAttributeByIndex): null for 0, for an index no
    // attribute has, and before the index table is built.
    TV_EXPORT static const PAttributeDefinition* getByIndex(int32_t index);

    // Head of every linked definition, null in a freshly loaded library. The
    // definition linked last is found first.
    TV_EXPORT static PPropertyDefinition* s_definitions;

    // Pushes definition at the front of s_definitions; null and a record
    // already in the list are ignored. Meant for load time only.
    TV_EXPORT static void s_link(PPropertyDefinition* definition);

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
