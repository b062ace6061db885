// tvLibRecordValueType.h
// Value types of fields that hold records of the field's element class:
// embedded records, owned record pointers and vectors of records. One object
// of each kind serves every element class; the class comes from the field
// registration, so these value types must only be used by fields registered
// with an element class (the field passed to every operation is then a
// tvFieldRegistration). Records move by plain byte copies.
#pragma once

#include "common/commoncore/tvLibValueType.h"

#include <cstdint>

namespace CommonCore
{
class tvTypeRegistration;

// Constructs a record in place: zeroed bytes and, for a polymorphic class,
// its class identity. Fields still need their defaults (initInstance) or a
// read.
void tvLibConstructRecord(const tvTypeRegistration& type, void* record);
// Destroys the fields of a record in place (its most-derived class's and its
// bases'); the record's memory is not released.
void tvLibDestroyRecordFields(const tvTypeRegistration& type, void* record);

// tvLibRecord<T>: a record of T embedded in the value, read from and written
// to the child element named like the field.
class tvLibRecordType final : public tvLibRecordKindType
{
public:
    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const override;
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault& field) const override;
    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    void destroy(void* value, const tvLibFieldDefault& field) const override;
    void copy(const void* source, void* target, const tvLibFieldDefault& field) const override;
    // The record in place, of exactly the element class.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

    static const tvLibRecordType s_instance;
};

// tvLibRecordPtr<T>: a pointer to an owned record of T, or null. Read from
// the child element named like the field (absent: null, or a failure for a
// required field) into storage of the pool; run-time copies are made with
// createInstance and released with destroyInstance.
class tvLibRecordPtrType final : public tvLibRecordKindType
{
public:
    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const override;
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault& field) const override;
    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    void destroy(void* value, const tvLibFieldDefault& field) const override;
    // The target's old record is released.
    void copy(const void* source, void* target, const tvLibFieldDefault& field) const override;
    // Null, or a record of the element class (or a derived one) owned by this value alone.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

    static const tvLibRecordPtrType s_instance;
};

// The stored value of a vector of records: count records of the element
// class one after the other in one block (null when empty).
struct tvLibArrayValue
{
    uint32_t m_count = 0;
    void* m_data = nullptr;
};

// tvLibArray<T>: a vector of records of T. In XML, the child element named
// like the field holds one element per record, named by T's element name.
// The editor operations below take the element class as the caller's type
// registration; their blocks come from library memory (none in the
// standalone game: a resize then leaves the vector empty).
class tvLibArrayType final : public tvLibRecordKindType
{
public:
    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const override;
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault& field) const override;
    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    void destroy(void* value, const tvLibFieldDefault& field) const override;
    void copy(const void* source, void* target, const tvLibFieldDefault& field) const override;
    bool isArray() const override { return true; }
    uint32_t getCount(const void* value) const override { return static_cast<const tvLibArrayValue*>(value)->m_count; }
    // The count records fit in one block that this value alone owns.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

    // A new block of count records: the first min(old, new) are moved, those
    // beyond count destroyed, new ones constructed with their defaults.
    static void s_resize(tvLibArrayValue& array, const tvTypeRegistration& type, uint32_t count);
    // Inserts a default record at index (clamped to the count). False only
    // when there is no library memory.
    static bool s_insertAt(tvLibArrayValue& array, const tvTypeRegistration& type, uint32_t index);
    // Destroys the record at index and closes the gap; an index not below the
    // count is ignored.
    static void s_eraseAt(tvLibArrayValue& array, const tvTypeRegistration& type, uint32_t index);
    // Swaps the record at index with the one at index + offset; false, with
    // nothing changed, when either lies outside the vector.
    static bool s_move(tvLibArrayValue& array, const tvTypeRegistration& type, uint32_t index, int32_t offset);

    static const tvLibArrayType s_instance;
};

} // namespace CommonCore
