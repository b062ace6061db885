// danLibraryFieldHelpers.h
// Shorthands for the registrations of the animation library records, used
// only by the files of this folder. Types are built out of every registry
// (danRegisterLibraryTypes adds them in its order); fields link into their
// owner at construction, so a file declares each type before its fields and
// the fields in the record's declaration order.
#pragma once

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibPointerValueType.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvTypeRegistration.h"

#include <limits>

namespace Tarvel::danLibraryFields
{
using CommonCore::tvFieldRegistration;
using CommonCore::tvLibDefaultFunction;
using CommonCore::tvLibValueType;
using CommonCore::tvTypeRegistration;

// A record type, not yet in a registry.
template <typename T>
struct Type : CommonCore::tvTypeRegistrationOf<T>
{
    Type(const char* className, const char* elementName, tvTypeRegistration* base = nullptr)
        : CommonCore::tvTypeRegistrationOf<T>(className, elementName, base, false, nullptr, nullptr, nullptr, nullptr)
    {
    }
};

// A field the file must give.
struct Required : tvFieldRegistration
{
    template <typename T, typename M>
    Required(const char* name, tvTypeRegistration* owner, M T::*member, const tvLibValueType* type,
             tvTypeRegistration* element = nullptr, CommonCore::tvFieldTextKeyFunction key = nullptr)
        : tvFieldRegistration(name, owner, type, element, nullptr, CommonCore::tvFieldOffsetOf(member), true, nullptr,
                              key, nullptr, nullptr, 0)
    {
    }
};

// A field that takes defaultFunction's value when the file leaves it out.
struct Optional : tvFieldRegistration
{
    template <typename T, typename M>
    Optional(const char* name, tvTypeRegistration* owner, M T::*member, const tvLibValueType* type,
             tvLibDefaultFunction defaultFunction, tvTypeRegistration* element = nullptr)
        : tvFieldRegistration(name, owner, type, element, nullptr, CommonCore::tvFieldOffsetOf(member), false,
                              defaultFunction, nullptr, nullptr, nullptr, 0)
    {
    }
};

// The key of a keyed array's record: optional with the empty text, which
// the keyed array then refuses.
struct Id : tvFieldRegistration
{
    template <typename T>
    Id(const char* name, tvTypeRegistration* owner, CommonCore::tvLibTextKey T::*member)
        : tvFieldRegistration(name, owner, &CommonCore::tvLibTextKeyType::s_instance, nullptr, nullptr,
                              CommonCore::tvFieldOffsetOf(member), false, CommonCore::tvLibEmptyTextDefault, nullptr,
                              nullptr, nullptr, 0)
    {
    }
};

// The key node of a record whose key is the member m_id.
template <typename T>
CommonCore::tvLibTextKey* idOf(void* record)
{
    return &static_cast<T*>(record)->m_id;
}

// Defaults.
template <int Numerator, int Denominator = 1>
void floatDefault(void* value)
{
    *static_cast<float*>(value) = float(Numerator) / float(Denominator);
}
inline void largestFloat(void* value) { *static_cast<float*>(value) = std::numeric_limits<float>::max(); }
inline void trueDefault(void* value) { *static_cast<bool*>(value) = true; }
inline void falseDefault(void* value) { *static_cast<bool*>(value) = false; }
inline void zeroVector(void* value)
{
    float* lanes = static_cast<float*>(value);
    lanes[0] = lanes[1] = lanes[2] = lanes[3] = 0.0f;
}
inline void identityQuaternion(void* value)
{
    float* lanes = static_cast<float*>(value);
    lanes[0] = lanes[1] = lanes[2] = 0.0f;
    lanes[3] = 1.0f;
}
// A text field's default function writes the text that the value type copies.
inline void emptyText(void* value) { *static_cast<const char**>(value) = ""; }
template <uint32_t Value>
void enumDefault(void* value)
{
    *static_cast<uint32_t*>(value) = Value;
}
inline void intZero(void* value) { *static_cast<int32_t*>(value) = 0; }

inline const tvLibValueType* const c_int32 = &CommonCore::tvLibInt32Type::s_instance;
inline const tvLibValueType* const c_float = &CommonCore::tvLibFloatType::s_instance;
inline const tvLibValueType* const c_bool = &CommonCore::tvLibBoolType::s_instance;
inline const tvLibValueType* const c_string = &CommonCore::tvLibStringType::s_instance;
inline const tvLibValueType* const c_vector3 = &CommonCore::tvLibVector3Type::s_instance;
inline const tvLibValueType* const c_quaternion = &CommonCore::tvLibVector4Type::s_instance;
inline const tvLibValueType* const c_record = &CommonCore::tvLibRecordType::s_instance;
inline const tvLibValueType* const c_optionalRecord = &CommonCore::tvLibRecordPtrType::s_instance;
inline const tvLibValueType* const c_array = &CommonCore::tvLibArrayType::s_instance;
inline const tvLibValueType* const c_polymorphicArray = &CommonCore::tvLibPtrArrayType::s_instance;
inline const tvLibValueType* const c_keyedArray = &CommonCore::tvLibKeyedArrayType::s_instance;
inline const tvLibValueType* const c_polymorphicKeyedArray = &CommonCore::tvLibKeyedPtrArrayType::s_instance;

} // namespace Tarvel::danLibraryFields
