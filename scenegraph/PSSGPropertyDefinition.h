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
class PPropertyDefinition
{
public:
    // Head of every linked definition, null in a freshly loaded library. The
    // definition linked last is found first.
    TV_EXPORT static PPropertyDefinition* s_definitions;

    // Pushes definition at the front of s_definitions; null and a record
    // already in the list are ignored. Meant for load time only.
    TV_EXPORT static void s_link(PPropertyDefinition* definition);

    // The next definition in s_definitions, null at the end.
    PPropertyDefinition* m_next = nullptr;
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
