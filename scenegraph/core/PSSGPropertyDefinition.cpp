// PSSGPropertyDefinition.cpp
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstring>

namespace PSSG
{
// Constant-initialised, so it is null before any load-time link runs.
PPropertyDefinition* PPropertyDefinition::s_definitions = nullptr;

// Only the address is compared with the list, so two different definitions of the same type can
// both be linked; the later one then hides the earlier one from s_findDefinition.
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
    // The old head must be saved here before s_definitions changes: with A linked and B arriving,
    // B points at A and then becomes the head. In the reverse order B would point at itself and A
    // would be lost.
    definition->m_next = s_definitions;
    s_definitions = definition;
}

// Matches the exact type by address and does not climb to parents; s_findProperty does the
// climbing.
const PPropertyDefinition* PPropertyDefinition::s_findDefinition(const PElement* type)
{
    for (const PPropertyDefinition* definition = s_definitions; definition != nullptr; definition = definition->m_next)
    {
        if (definition->m_element == type)
            return definition;
    }
    return nullptr;
}

// The array is searched before the added list, so an added record with the same name as an array
// record is not found by name.
const PPropertyRecord* PPropertyDefinition::findOwnProperty(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // A null array counts as empty whatever m_propertyCount says, and null slots or records
    // without a name are skipped.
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

// Walks from type towards the root, so a record on a derived type hides one of the same name on
// its ancestors.
const PPropertyRecord* PPropertyDefinition::s_findProperty(const PElement* type, const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (; type != nullptr; type = type->getParent())
    {
        const PPropertyDefinition* definition = s_findDefinition(type);
        // A type without a definition does not end the search: continue still runs the loop's step
        // to the parent.
        if (definition == nullptr)
            continue;
        if (const PPropertyRecord* record = definition->findOwnProperty(name))
            return record;
    }
    return nullptr;
}

// Compares addresses, not names, and looks at this definition alone, so a record inherited from a
// parent type's definition gives false.
bool PPropertyDefinition::containsProperty(const PPropertyRecord* record) const
{
    if (record == nullptr)
        return false;
    for (uint32_t i = 0; i < m_propertyCount && m_properties != nullptr; ++i)
    {
        if (m_properties[i] == record)
            return true;
    }
    for (const PPropertyRecord* added = m_addedProperties; added != nullptr; added = added->m_nextAdded)
    {
        if (added == record)
            return true;
    }
    return false;
}

const PAttributeDefinition* PPropertyDefinition::getByIndex(int32_t index)
{
    return PElement::getAttributeByIndex(index);
}

// The bounds are a snapshot taken here: a table with the named values 3, 7 and 5 gives 3 to 7.
void PPropertyDefinitionEnum::setEnumTable(const CommonCore::tvEnumDesc<uint32_t>* table)
{
    m_enumTable = table;
    CommonCore::getMinMax(table, m_minimum, m_maximum);
}

// ---- Accessors ---------------------------------------------------------------

int32_t PPropertyAccessor::check(int32_t kind, const PBase* object) const
{
    // The functions work through untyped pointers, so the kind is what ties the caller's buffer to
    // the size they read or write; a float3 getter run on a single float would write past it.
    if (m_kind != kind)
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    // A static property belongs to the type: its functions take no object.
    if (m_static == 0 && m_ownerType != nullptr && (object == nullptr || !object->isTypeOf(m_ownerType)))
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    return PE_RESULT_NO_ERROR;
}

int32_t PPropertyAccessor::getUnsigned(uint32_t* value, const PBase* object, uint32_t index) const
{
    if (const int32_t result = check(PE_PROPERTY_UNSIGNED, object); result != PE_RESULT_NO_ERROR)
        return result;
    return hasGetter() ? callGetter(value, object, index) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

// Bounds of -5 and 5 accept 0xFFFFFFFE, which reads as -2, and refuse 0xFFFFFFF0, which reads as
// -16.
int32_t PPropertyAccessor::setUnsigned(PBase* object, uint32_t value, uint32_t index) const
{
    if (const int32_t result = check(PE_PROPERTY_UNSIGNED, object); result != PE_RESULT_NO_ERROR)
        return result;
    // The range is compared as signed 32-bit numbers, as the records store it.
    if (m_minimum != m_maximum && (int32_t(value) < m_minimum || int32_t(value) > m_maximum))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // The setter gets the address of this call's own parameter, so it must copy the value before
    // it returns.
    return hasSetter() ? callSetter(object, &value, index) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

// Hands out a pointer, not a copy: with the tvString getters it points into the object's own
// member, so the caller must not free it or keep it past a change of that text.
int32_t PPropertyAccessor::getText(const char** value, const PBase* object, uint32_t index) const
{
    if (const int32_t result = check(PE_PROPERTY_TEXT, object); result != PE_RESULT_NO_ERROR)
        return result;
    return hasGetter() ? callGetter(value, object, index) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

int32_t PPropertyAccessor::setText(PBase* object, const char* value, uint32_t index) const
{
    if (const int32_t result = check(PE_PROPERTY_TEXT, object); result != PE_RESULT_NO_ERROR)
        return result;
    // The text pointer itself is passed, without taking its address as the scalar setters do; a
    // null text reaches the setter unchanged.
    return hasSetter() ? callSetter(object, value, index) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

// Skips check(), which would refuse a null object for a record not marked static. The getter
// receives a null object, so it must be one that does not read it.
int32_t PPropertyAccessor::getStaticFloat3(float* value) const
{
    if (m_kind != PE_PROPERTY_FLOAT3)
        return PE_RESULT_OBJECT_OF_WRONG_TYPE;
    return hasGetter() ? callGetter(value, nullptr, 0) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

int32_t PPropertyAccessor::getFloat3(float* value, const PBase* object, uint32_t index) const
{
    if (const int32_t result = check(PE_PROPERTY_FLOAT3, object); result != PE_RESULT_NO_ERROR)
        return result;
    return hasGetter() ? callGetter(value, object, index) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

int32_t PPropertyAccessor::setFloat3(PBase* object, const float* value, uint32_t index) const
{
    if (const int32_t result = check(PE_PROPERTY_FLOAT3, object); result != PE_RESULT_NO_ERROR)
        return result;
    return hasSetter() ? callSetter(object, value, index) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

int32_t PPropertyAccessor::getFloat(float* value, const PBase* object, uint32_t index) const
{
    if (const int32_t result = check(PE_PROPERTY_FLOAT, object); result != PE_RESULT_NO_ERROR)
        return result;
    return hasGetter() ? callGetter(value, object, index) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

// With bounds 0 and 1, a value of 1.5 is refused; with equal bounds the test is skipped and even
// NaN reaches the setter.
int32_t PPropertyAccessor::setFloat(PBase* object, float value, uint32_t index) const
{
    if (const int32_t result = check(PE_PROPERTY_FLOAT, object); result != PE_RESULT_NO_ERROR)
        return result;
    // NaN is inside no range.
    if (m_floatMinimum != m_floatMaximum && !(value >= m_floatMinimum && value <= m_floatMaximum))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return hasSetter() ? callSetter(object, &value, index) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

// Storing m_enumTable alone, as makeEnumProperty does, leaves the bounds at 0 to 0, and setEnum
// then limits nothing until this has run.
void PPropertyAccessor::setEnumTable(const CommonCore::tvEnumDesc<uint32_t>* table)
{
    m_enumTable = table;
    CommonCore::getMinMax(table, m_enumMinimum, m_enumMaximum);
}

// The range applies to writes only, so a stored value outside it is still returned.
int32_t PPropertyAccessor::getEnum(uint32_t* value, const PBase* object, uint32_t index) const
{
    if (const int32_t result = check(PE_PROPERTY_ENUM, object); result != PE_RESULT_NO_ERROR)
        return result;
    return hasGetter() ? callGetter(value, object, index) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

int32_t PPropertyAccessor::setEnum(PBase* object, uint32_t value, uint32_t index) const
{
    if (const int32_t result = check(PE_PROPERTY_ENUM, object); result != PE_RESULT_NO_ERROR)
        return result;
    // Only the bounds are tested, as unsigned numbers: with table values 1, 2 and 4, a write of 3
    // passes and 5 is refused.
    if (m_enumMinimum != m_enumMaximum && (value < m_enumMinimum || value > m_enumMaximum))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return hasSetter() ? callSetter(object, &value, index) : PE_RESULT_INSUFFICIENT_INFORMATION;
}

// Does not go through check(), so for an indexed property the caller must pass an object of the
// type its counter expects.
int32_t PPropertyAccessor::getElementCount(uint32_t* count, const PBase* object) const
{
    if (count == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (!isIndexed())
    {
        *count = 1;
        return PE_RESULT_NO_ERROR;
    }
    return callCounter(count, object);
}

// The base getter and setter stay null because the database functions have another signature; the
// has and call overrides lead the typed operations to them instead. The owner type given here
// makes check() demand a PDatabase.
PPropertyAccessorDatabase::PPropertyAccessorDatabase(const char* name, int32_t kind, DatabaseGetter getter,
                                                     DatabaseSetter setter)
    : PPropertyAccessor(name, kind, &PDatabase::s_element, nullptr, nullptr), m_databaseGetter(getter),
      m_databaseSetter(setter)
{
    m_readable = 0;
}

// The cast verifies nothing at run time and relies on check() having matched the object's type
// first.
int32_t PPropertyAccessorDatabase::callGetter(void* value, const PBase* object, uint32_t index) const
{
    return m_databaseGetter(value, static_cast<const PDatabase*>(object), index);
}

int32_t PPropertyAccessorDatabase::callSetter(PBase* object, const void* value, uint32_t index) const
{
    return m_databaseSetter(static_cast<PDatabase*>(object), value, index);
}

// Reached from getElementCount only when the overridden isIndexed() has found m_databaseCounter
// set; the base m_counter plays no part.
int32_t PPropertyAccessorDatabase::callCounter(uint32_t* count, const PBase* object) const
{
    return m_databaseCounter(count, static_cast<const PDatabase*>(object));
}

} // namespace PSSG
