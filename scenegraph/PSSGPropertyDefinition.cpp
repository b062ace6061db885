// PSSGPropertyDefinition.cpp
#include "scenegraph/PSSGPropertyDefinition.h"

#include "scenegraph/PSSGElement.h"

namespace PSSG
{
// Constant-initialised, so it is null before any load-time link runs.
PPropertyDefinition* PPropertyDefinition::s_definitions = nullptr;

void PPropertyDefinition::s_link(PPropertyDefinition* definition)
{
    if (definition == nullptr)
        return;
    // Linking a record twice would close the list into a loop.
    for (const PPropertyDefinition* linked = s_definitions; linked != nullptr; linked = linked->m_next)
    {
        if (linked == definition)
            return;
    }
    definition->m_next = s_definitions;
    s_definitions = definition;
}

const PAttributeDefinition* PPropertyDefinition::getByIndex(int32_t index)
{
    return PElement::getAttributeByIndex(index);
}

void PPropertyDefinitionEnum::setEnumTable(const CommonCore::tvEnumDesc<uint32_t>* table)
{
    m_enumTable = table;
    CommonCore::getMinMax(table, m_minimum, m_maximum);
}

} // namespace PSSG
