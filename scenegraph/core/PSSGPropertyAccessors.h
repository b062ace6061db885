// PSSGPropertyAccessors.h
// Getter and setter templates for property records whose values are plain
// members of the described class: a property table then names the member
// and nothing else. The object handed to a function has been checked
// against the record's owner type by PPropertyAccessor before the call.
// Values travel as the accessor kinds expect them: bool as one byte, floats
// as float, integers and enumerations as uint32_t, texts as const char*,
// links as a const PBase pointer.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstring>
#include <type_traits>

namespace PSSG
{
namespace PropertyAccess
{
template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*>
{
    using Class = C;
    using Type = T;
};
template <auto M>
using ClassOf = typename MemberOf<decltype(M)>::Class;
template <auto M>
using TypeOf = typename MemberOf<decltype(M)>::Type;

// How a scalar member travels: bool as one byte, floats as float, every
// integer or enumeration as uint32_t.
template <class T>
using ValueOf =
    std::conditional_t<std::is_same_v<T, bool>, bool, std::conditional_t<std::is_floating_point_v<T>, float, uint32_t>>;

// A scalar member (bool, float, integer, enumeration).
template <auto M>
int32_t getScalar(void* value, const PBase* object, uint32_t)
{
    using T = TypeOf<M>;
    *static_cast<ValueOf<T>*>(value) = ValueOf<T>(static_cast<const ClassOf<M>*>(object)->*M);
    return PE_RESULT_NO_ERROR;
}
template <auto M>
int32_t setScalar(PBase* object, const void* value, uint32_t)
{
    using T = TypeOf<M>;
    static_cast<ClassOf<M>*>(object)->*M = T(*static_cast<const ValueOf<T>*>(value));
    return PE_RESULT_NO_ERROR;
}

// The first N floats of a float array member (a vector, a quaternion, a
// matrix of 16).
template <auto M, int N>
int32_t getFloats(void* value, const PBase* object, uint32_t)
{
    static_assert(sizeof(TypeOf<M>) >= sizeof(float) * N, "the member holds fewer floats");
    std::memcpy(value, &(static_cast<const ClassOf<M>*>(object)->*M), sizeof(float) * N);
    return PE_RESULT_NO_ERROR;
}
template <auto M, int N>
int32_t setFloats(PBase* object, const void* value, uint32_t)
{
    static_assert(sizeof(TypeOf<M>) >= sizeof(float) * N, "the member holds fewer floats");
    std::memcpy(&(static_cast<ClassOf<M>*>(object)->*M), value, sizeof(float) * N);
    return PE_RESULT_NO_ERROR;
}

// A text member kept as a CommonCore::tvString (the object owns its copy; a
// null text is stored as empty).
template <auto M>
int32_t getText(void* value, const PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = (static_cast<const ClassOf<M>*>(object)->*M).c_str();
    return PE_RESULT_NO_ERROR;
}
template <auto M>
int32_t setText(PBase* object, const void* value, uint32_t)
{
    const char* text = static_cast<const char*>(value);
    static_cast<ClassOf<M>*>(object)->*M = text != nullptr ? text : "";
    return PE_RESULT_NO_ERROR;
}

// Element I of an array of tvString members.
template <auto M, int I>
int32_t getTextAt(void* value, const PBase* object, uint32_t)
{
    *static_cast<const char**>(value) = (static_cast<const ClassOf<M>*>(object)->*M)[I].c_str();
    return PE_RESULT_NO_ERROR;
}
template <auto M, int I>
int32_t setTextAt(PBase* object, const void* value, uint32_t)
{
    const char* text = static_cast<const char*>(value);
    (static_cast<ClassOf<M>*>(object)->*M)[I] = text != nullptr ? text : "";
    return PE_RESULT_NO_ERROR;
}

// A link member (a pointer to a scene-graph object or record), read only:
// writing a link needs the link resolver's bookkeeping, which its class
// does. The value is written as a const PBase*.
template <auto M>
int32_t getLink(void* value, const PBase* object, uint32_t)
{
    *static_cast<const PBase**>(value) = static_cast<const ClassOf<M>*>(object)->*M;
    return PE_RESULT_NO_ERROR;
}

// Record makers. A link's target type is any scene-graph object; an
// enumeration gets its value table now and its range when its registration
// list computes it (setEnumTable).
inline PPropertyAccessor makeProperty(const char* name, int32_t kind, const PElement& owner, PPropertyGetter getter,
                                      PPropertySetter setter = nullptr)
{
    PPropertyAccessor accessor(name, kind, &owner, getter, setter);
    if (kind == PE_PROPERTY_LINK)
        accessor.m_linkTarget = &PBase::s_element;
    return accessor;
}
inline PPropertyAccessor makeEnumProperty(const char* name, const PElement& owner, PPropertyGetter getter,
                                          PPropertySetter setter, const CommonCore::tvEnumDesc<uint32_t>* table)
{
    PPropertyAccessor accessor(name, PE_PROPERTY_ENUM, &owner, getter, setter);
    accessor.m_enumTable = table;
    return accessor;
}

// The records and the definition of one element type's table, as static
// data: the definition points at the records. Define the records before the
// table in the same file, so that both are built in that order.
class PropertyTable
{
public:
    template <size_t N>
    PropertyTable(const PElement& type, const char* displayName, PPropertyAccessor (&properties)[N],
                  PPropertyRecord* (&records)[N])
        : m_definition(&type, displayName, uint32_t(N), records), m_properties(properties), m_count(uint32_t(N))
    {
        for (size_t i = 0; i < N; ++i)
            records[i] = &properties[i];
    }
    PropertyTable(const PropertyTable&) = delete;
    PropertyTable& operator=(const PropertyTable&) = delete;

    // The ranges of the enumeration properties from their value tables;
    // records without a table keep 0 to 0 (no limit).
    void computeEnumRanges()
    {
        for (uint32_t i = 0; i < m_count; ++i)
        {
            PPropertyAccessor& property = m_properties[i];
            if (property.m_kind == PE_PROPERTY_ENUM && property.m_enumTable != nullptr)
                property.setEnumTable(property.m_enumTable);
        }
    }
    // Puts the table at the head of PPropertyDefinition::s_definitions
    // (nothing when it is linked already).
    void link() { PPropertyDefinition::s_link(&m_definition); }

    PPropertyDefinition m_definition;

private:
    PPropertyAccessor* m_properties;
    uint32_t m_count;
};

} // namespace PropertyAccess
} // namespace PSSG
