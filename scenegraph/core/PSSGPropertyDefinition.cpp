// PSSGPropertyDefinition.cpp
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include "scenegraph/core/PSSGElement.h"

#include <cstring>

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

const PPropertyDefinition* PPropertyDefinition::s_findDefinition(const PElement* type)
{
    for (const PPropertyDefinition* definition = s_definitions; definition != nullptr; definition = definition->m_next)
    {
        if (definition->m_element == type)
            return definition;
    }
    return nullptr;
}

const PPropertyRecord* PPropertyDefinition::findOwnProperty(const char* name) const
{
    for (uint32_t i = 0; i < m_propertyCount && m_properties != nullptr; ++i)
    {
        const PPropertyRecord* record = m_properties[i];
        if (record != nullptr && record->m_name != nullptr && std::strcmp(record->m_name, name) == 0)
            return record;
    }
    for (const PPropertyRecord* record = m_addedProperties; record != nullptr; record = record->m_nextAdded)
    {
        if (record->m_name != nullptr && std::strcmp(record->m_name, name) == 0)
            return record;
    }
    return nullptr;
}

const PPropertyRecord* PPropertyDefinition::s_findProperty(const PElement* type, const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (; type != nullptr; type = type->getParent())
    {
        const PPropertyDefinition* definition = s_findDefinition(type);
        if (definition == nullptr)
            continue;
        if (const PPropertyRecord* record = definition->findOwnProperty(name))
            return record;
    }
    return nullptr;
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
