// tvFieldRegistration.h
// Registration of one stored field of a data-library class: its XML name, its
// offset in the owning class and the value type that defaults, reads, writes,
// copies and destroys it. A field links itself into its owner's field list in
// offset order; a second field at an offset already listed stays out, so the
// owner's type registration must be constructed before its fields.
#pragma once

#include "common/commoncore/tvLibValueType.h"

#include <cstdint>

namespace CommonCore
{
class tvTypeRegistration;

// The classes that a record-pointer field may hold, by class name.
struct tvFieldClassNameList
{
    const char* const* m_names = nullptr;
    uint32_t m_count = 0;
};

// Field flag: a partial copy leaves the field alone.
constexpr uint32_t TV_FIELD_FLAG_KEEP_ON_PARTIAL_COPY = 1u << 0;

// Key node of an element of a keyed vector: text keys, and integer keys.
using tvFieldTextKeyFunction = tvLibTextKey* (*)(void* element);
using tvFieldIntegerKeyFunction = void* (*)(void* element);

// The offset of member in its record, measured on a record: offsetof is not
// defined for records that hold keyed collections (their layout is not
// standard). T must be default-constructible.
template <typename T, typename M>
uint32_t tvFieldOffsetOf(M T::*member)
{
    static const T s_probe{};
    return static_cast<uint32_t>(reinterpret_cast<const char*>(&(s_probe.*member)) -
                                 reinterpret_cast<const char*>(&s_probe));
}

// The default of a text key: the empty text (which a keyed collection
// refuses, so a record without its key is not added).
inline void tvLibEmptyTextDefault(void* value) { *static_cast<const char**>(value) = ""; }

class tvFieldRegistration : public tvLibFieldDefault
{
public:
    // Stores the arguments and links the field into owner's list (see
    // isListed()). valueType may be null only for fields whose operations a
    // derived registration supplies. The name, value type, element class,
    // key field and class-name list are not owned and must outlive the field.
    tvFieldRegistration(const char* name, tvTypeRegistration* owner, const tvLibValueType* valueType,
                        tvTypeRegistration* elementClass, tvFieldRegistration* keyField, uint32_t offset, bool required,
                        tvLibDefaultFunction defaultFunction, tvFieldTextKeyFunction textKey,
                        tvFieldIntegerKeyFunction integerKey, const tvFieldClassNameList* classNames, uint32_t flags);
    // Leaves the owner's field list: the owner must still exist (declare
    // fields after their owner).
    virtual ~tvFieldRegistration();
    tvFieldRegistration(const tvFieldRegistration&) = delete;
    tvFieldRegistration& operator=(const tvFieldRegistration&) = delete;

    // The operations on the field's value (value = instance + offset), passed
    // on to the value type with the field's name and default. A field without
    // value type reads and writes nothing (false) and leaves values alone.
    virtual bool read(void* value, tvLibValueReader& reader, tvLibTextPool& pool, tvLibPointerSlots& slots,
                      uint32_t options) const;
    virtual bool write(const void* value, tvLibValueWriter& writer) const;
    virtual void setDefault(void* value) const;
    virtual void destroy(void* value) const;
    virtual void copy(const void* source, void* target) const;
    // The check of a value in a library block loaded from an image (see
    // tvLibValueType::checkLoaded); true without value type.
    virtual bool checkLoaded(const void* value, tvLibImageCheck& check) const;

    const char* getName() const { return m_name; }
    tvTypeRegistration* getOwner() const { return m_owner; }
    const tvLibValueType* getValueType() const { return m_valueType; }
    tvTypeRegistration* getElementClass() const { return m_elementClass; }
    tvFieldRegistration* getKeyField() const { return m_keyField; }
    tvFieldTextKeyFunction getTextKeyFunction() const { return m_textKey; }
    tvFieldIntegerKeyFunction getIntegerKeyFunction() const { return m_integerKey; }
    const tvFieldClassNameList* getClassNames() const { return m_classNames; }
    uint32_t getOffset() const { return m_offset; }
    uint32_t getFlags() const { return m_flags; }
    bool isRequired() const { return m_required; }
    // The next field of the owner's list, in ascending offset order.
    tvFieldRegistration* getNext() const { return m_next; }
    // False when another field of the owner had this offset first.
    bool isListed() const { return m_listed; }

    // For a field with a class-name list: true when every listed name is a
    // registered class (in the element class's registry) that is the element
    // class or derives from it. True for other fields.
    bool listedClassesValid() const;
    // False when the field holds records of its element class by value
    // (embedded record, array of records) and that class is abstract.
    bool isConstructible() const;

private:
    friend class tvTypeRegistration;

    tvFieldRegistration* m_next = nullptr;
    tvTypeRegistration* m_owner;
    tvTypeRegistration* m_elementClass;
    tvFieldRegistration* m_keyField;
    tvFieldTextKeyFunction m_textKey;
    tvFieldIntegerKeyFunction m_integerKey;
    const char* m_name;
    const tvLibValueType* m_valueType;
    uint32_t m_offset;
    const tvFieldClassNameList* m_classNames;
    uint32_t m_flags;
    bool m_listed = false;
};

// The usual field registrations of a record member: one that the file must
// give (a keyed array names its key-node function), and one that takes
// defaultFunction's value when the file leaves it out (none: 0, false or no
// text).
struct tvRequiredField : tvFieldRegistration
{
    template <typename T, typename M>
    tvRequiredField(const char* name, tvTypeRegistration* owner, M T::*member, const tvLibValueType* type,
                    tvTypeRegistration* element = nullptr, tvFieldTextKeyFunction key = nullptr)
        : tvFieldRegistration(name, owner, type, element, nullptr, tvFieldOffsetOf(member), true, nullptr, key, nullptr,
                              nullptr, 0)
    {
    }
};

struct tvOptionalField : tvFieldRegistration
{
    template <typename T, typename M>
    tvOptionalField(const char* name, tvTypeRegistration* owner, M T::*member, const tvLibValueType* type,
                    tvLibDefaultFunction defaultFunction = nullptr, tvTypeRegistration* element = nullptr)
        : tvFieldRegistration(name, owner, type, element, nullptr, tvFieldOffsetOf(member), false, defaultFunction,
                              nullptr, nullptr, nullptr, 0)
    {
    }
};

} // namespace CommonCore
