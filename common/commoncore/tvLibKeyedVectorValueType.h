// tvLibKeyedVectorValueType.h
// Value types of keyed vectors: vectors of records (or of owned record
// pointers) with a search tree over a text or integer key node inside each
// element, plus the value type of the integer key node itself. The key node
// of an element comes from the field's key-node function; the tree's links
// point into the elements, so every operation that moves elements rebuilds
// the index, and a keyed vector never holds two elements under one key.
#pragma once

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "common/commoncore/tvKeyedIndex.h"
#include "common/commoncore/tvLibRecordValueType.h"

#include <cstdint>

namespace CommonCore
{
// The stored value of every keyed vector: the vector part (records one after
// the other, or record pointers) followed by the index over the elements' key
// nodes. Not copyable (the tree header is linked to by the nodes).
struct tvLibKeyedArrayValue : tvLibArrayValue
{
    tvIntrusiveRBTree m_index;
};

// tvLibIntKey: an integer key node (tvLibIntegerKey). read reads a record of
// the field's element class from the current element into scratch storage and
// takes its first 32-bit integer field as the key (the node is unlinked);
// write writes nothing (the key is a field of the record that holds it).
// setDefault gives an unlinked node keyed 0; copy copies the key and leaves
// the target unlinked, as a text key does; destroy does nothing.
class tvLibIntKeyType final : public tvLibValueType
{
public:
    constexpr tvLibIntKeyType() : tvLibValueType(TV_LIB_CATEGORY_INTEGER) {}

    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const override;
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault& field) const override;
    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    void destroy(void* value, const tvLibFieldDefault& field) const override;
    void copy(const void* source, void* target, const tvLibFieldDefault& field) const override;
    // The node's links are checked with the tree that holds it.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

    static const tvLibIntKeyType s_instance;
};

// Shared behaviour of the four keyed vectors. read reads the vector part and
// builds the index: an element with no key, an empty text key or a key that
// is already present fails the read. copy rebuilds the target's index from its
// own elements (for the integer keys too: the target's old index would point
// into its destroyed elements). The fields must be registered with an element
// class and the key-node function of their kind.
class tvLibKeyedVectorType : public tvLibRecordKindType
{
public:
    constexpr tvLibKeyedVectorType(bool pointers, bool integerKeys) : m_pointers(pointers), m_integerKeys(integerKeys)
    {
    }

    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const override;
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault& field) const override;
    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    void destroy(void* value, const tvLibFieldDefault& field) const override;
    void copy(const void* source, void* target, const tvLibFieldDefault& field) const override;
    bool isArray() const override { return true; }
    uint32_t getCount(const void* value) const override
    {
        return static_cast<const tvLibKeyedArrayValue*>(value)->m_count;
    }
    // The vector part as the unkeyed vectors check it (no null element), each
    // element's key node inside its element, and the index over those nodes.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

    // True for the vectors of record pointers.
    bool holdsPointers() const { return m_pointers; }
    bool hasIntegerKeys() const { return m_integerKeys; }

    // The element (record address) of a key found through the index, or
    // null. type is the element class (ignored for pointer vectors).
    static void* s_findText(const tvLibKeyedArrayValue& array, const tvTypeRegistration& type, bool pointers,
                            tvFieldTextKeyFunction keyOf, const char* name);
    static void* s_findInteger(const tvLibKeyedArrayValue& array, const tvTypeRegistration& type, bool pointers,
                               tvFieldIntegerKeyFunction keyOf, int32_t key);

protected:
    ~tvLibKeyedVectorType() = default;

private:
    bool m_pointers;
    bool m_integerKeys;
};

// tvLibKeyedArray<T>: records of T with text keys. The editor operations take
// the element class and the field's key-node function; their blocks come from
// library memory.
class tvLibKeyedArrayType final : public tvLibKeyedVectorType
{
public:
    constexpr tvLibKeyedArrayType() : tvLibKeyedVectorType(false, false) {}

    // Appends a default record keyed name and rebuilds the index. Null, with
    // nothing changed, for a null or empty name, a name already present, or
    // when there is no library memory.
    static void* s_add(tvLibKeyedArrayValue& array, const tvTypeRegistration& type, tvFieldTextKeyFunction keyOf,
                       const char* name);
    // Destroys the record at index, closes the gap and rebuilds the index;
    // an index not below the count is ignored.
    static void s_eraseAt(tvLibKeyedArrayValue& array, const tvTypeRegistration& type, tvFieldTextKeyFunction keyOf,
                          uint32_t index);
    // eraseAt of the record keyed name; false when there is none.
    static bool s_erase(tvLibKeyedArrayValue& array, const tvTypeRegistration& type, tvFieldTextKeyFunction keyOf,
                        const char* name);
    // Re-keys the record at index. False, with nothing changed, for an index
    // out of range, a null or empty name, a name already present or when the
    // new text cannot be stored.
    static bool s_renameAt(tvLibKeyedArrayValue& array, const tvTypeRegistration& type, tvFieldTextKeyFunction keyOf,
                           uint32_t index, const char* newName);
    static bool s_rename(tvLibKeyedArrayValue& array, const tvTypeRegistration& type, tvFieldTextKeyFunction keyOf,
                         const char* oldName, const char* newName);
    // renameAt of the record that holds address; false for an address
    // outside the vector's records.
    static bool s_renameByAddress(tvLibKeyedArrayValue& array, const tvTypeRegistration& type,
                                  tvFieldTextKeyFunction keyOf, const void* record, const char* newName);

    static const tvLibKeyedArrayType s_instance;
};

// tvLibKeyedPtrArray<T>: owned records of T or of derived classes, text keys.
// Records are written under their own (most-derived) class.
class tvLibKeyedPtrArrayType final : public tvLibKeyedVectorType
{
public:
    constexpr tvLibKeyedPtrArrayType() : tvLibKeyedVectorType(true, false) {}

    // A new default record of type keyed name, owned by the vector; null for
    // an invalid or present name, an abstract class or without memory.
    static void* s_create(tvLibKeyedArrayValue& array, const tvTypeRegistration& type, tvFieldTextKeyFunction keyOf,
                          const char* name);
    // Appends record (which must be in no index) keyed name; the vector then
    // owns it. False, with the record still the caller's, for a null record,
    // an invalid or present name or without memory.
    static bool s_add(tvLibKeyedArrayValue& array, tvFieldTextKeyFunction keyOf, const char* name, void* record);
    // Removes the pointer at index and destroys its record (under the
    // record's own class; type is the element class).
    static void s_eraseAt(tvLibKeyedArrayValue& array, const tvTypeRegistration& type, tvFieldTextKeyFunction keyOf,
                          uint32_t index);
    static bool s_erase(tvLibKeyedArrayValue& array, const tvTypeRegistration& type, tvFieldTextKeyFunction keyOf,
                        const char* name);
    static bool s_renameAt(tvLibKeyedArrayValue& array, tvFieldTextKeyFunction keyOf, uint32_t index,
                           const char* newName);
    static bool s_rename(tvLibKeyedArrayValue& array, tvFieldTextKeyFunction keyOf, const char* oldName,
                         const char* newName);

    static const tvLibKeyedPtrArrayType s_instance;
};

// tvLibIntKeyedArray<T>: records of T with integer keys.
class tvLibIntKeyedArrayType final : public tvLibKeyedVectorType
{
public:
    constexpr tvLibIntKeyedArrayType() : tvLibKeyedVectorType(false, true) {}
    static const tvLibIntKeyedArrayType s_instance;
};

// tvLibIntKeyedPtrArray<T>: owned records of T or derived classes, integer
// keys.
class tvLibIntKeyedPtrArrayType final : public tvLibKeyedVectorType
{
public:
    constexpr tvLibIntKeyedPtrArrayType() : tvLibKeyedVectorType(true, true) {}
    static const tvLibIntKeyedPtrArrayType s_instance;
};

} // namespace CommonCore
