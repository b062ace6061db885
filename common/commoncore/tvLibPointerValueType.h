// tvLibPointerValueType.h
// Value types of fields that point at records of the field's element class or
// of classes derived from it: polymorphic pointers, library links and vectors
// of pointers or links. Like the other record-holding kinds they must only be
// used by fields registered with an element class. A link read from XML holds
// the pooled name of its target until tvLibResolveLink replaces it by the
// record; write and the vector writers expect resolved links.
#pragma once

#include "common/commoncore/tvLibRecordValueType.h"

#include <cstdint>

namespace CommonCore
{
class tvTypeRegistration;

// tvLibPolymorphicPtr<T>: a pointer to an owned record of T or of a class
// derived from T, or null. In XML the element named like the field holds one
// element named by the record's class.
class tvLibPolymorphicPtrType final : public tvLibRecordKindType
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
    // Null, or a record of the element class or a derived one (by its
    // identity) owned by this value alone.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

    static const tvLibPolymorphicPtrType s_instance;
};

// The stored value of a link: a record that the value owns (m_isLink 0), a
// record elsewhere in the library (m_isLink 1; before resolution the pooled
// name of that record), or no target (null).
struct tvLibLinkValue
{
    void* m_target = nullptr;
    uint32_t m_isLink = 0;
};

// tvLibLink<T> (element class T) and tvLibPolymorphicLink<T> (T or a derived
// class): the element named like the field either carries the attribute
// "libraryLink" naming the target, or holds the record inline (the element
// itself for a plain link, its one child element for a polymorphic one).
class tvLibLinkType final : public tvLibRecordKindType
{
public:
    explicit constexpr tvLibLinkType(bool polymorphic) : m_polymorphic(polymorphic) {}

    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const override;
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault& field) const override;
    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    // Frees an inline record, never a link target.
    void destroy(void* value, const tvLibFieldDefault& field) const override;
    void copy(const void* source, void* target, const tvLibFieldDefault& field) const override;
    // An inline record is checked as an owned record pointer; a link is not
    // followed (it may still hold its target's name): its target only needs
    // to lie inside the block.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

    static const tvLibLinkType s_instance;
    static const tvLibLinkType s_polymorphic;

private:
    bool m_polymorphic;
};

// What resolving a link did.
enum class tvLibLinkResolveResult : int32_t
{
    // Not a link (inline record or no target): nothing to do.
    NotALink = 0,
    Resolved,
    // No record has the link's name: the value is left without target.
    Dangling,
    // The named record is not of the field's element class (or derived from
    // it): the value is left without target.
    WrongClass,
};

// Finds a library record by the name a link gives; null when there is none.
using tvLibLinkFinder = void* (*)(const char* name, void* context);

// Replaces the name held by a link read from XML by the record finder names.
// Call once per loaded link: a resolved link holds a record, not a name.
tvLibLinkResolveResult tvLibResolveLink(tvLibLinkValue& link, const tvTypeRegistration& elementClass,
                                        tvLibLinkFinder finder, void* context);

// The stored value of a vector of record pointers: count pointers, each to an
// owned record or null.
struct tvLibPtrArrayValue
{
    uint32_t m_count = 0;
    void** m_data = nullptr;
};

// tvLibPtrArray<T>: owned records of T or of derived classes; each child of
// the element named like the field is named by its record's class. Editor
// operations take their blocks from library memory (none in the standalone
// game: a resize then fails and changes nothing).
class tvLibPtrArrayType final : public tvLibRecordKindType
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
    uint32_t getCount(const void* value) const override
    {
        return static_cast<const tvLibPtrArrayValue*>(value)->m_count;
    }
    // The pointer block, then every record as a polymorphic pointer's.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

    // New slots are null; records of dropped slots are destroyed and freed.
    // False, with nothing changed, without library memory.
    static bool s_resize(tvLibPtrArrayValue& array, const tvTypeRegistration& type, uint32_t count);
    // Appends record (owned from now on); false without library memory.
    static bool s_add(tvLibPtrArrayValue& array, const tvTypeRegistration& type, void* record);
    // Destroys the record at index and closes the gap (order kept).
    static void s_removeAt(tvLibPtrArrayValue& array, const tvTypeRegistration& type, uint32_t index);
    // Moves non-null pointers down over null ones and drops the nulls.
    static void s_compact(tvLibPtrArrayValue& array, const tvTypeRegistration& type);
    // Inserts a new default record of type at index (clamped to the count).
    static bool s_insertNew(tvLibPtrArrayValue& array, const tvTypeRegistration& type, uint32_t index);
    // Swaps the pointers at index and index + offset; false when either lies
    // outside the vector.
    static bool s_move(tvLibPtrArrayValue& array, uint32_t index, int32_t offset);

    static const tvLibPtrArrayType s_instance;
};

// The stored value of a vector of links.
struct tvLibLinkArrayValue
{
    uint32_t m_count = 0;
    tvLibLinkValue* m_data = nullptr;
};

// tvLibLinkArray<T>: links or inline records of a polymorphic T or derived
// classes; each child is named by its class and is a link when it carries
// "libraryLink". A slot without target counts as empty.
class tvLibLinkArrayType final : public tvLibRecordKindType
{
public:
    bool read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const override;
    bool write(const void* value, const char* fieldName, tvLibValueWriter& writer,
               const tvLibFieldDefault& field) const override;
    void setDefault(void* value, const tvLibFieldDefault& field) const override;
    // Frees inline records, never link targets, then the block.
    void destroy(void* value, const tvLibFieldDefault& field) const override;
    void copy(const void* source, void* target, const tvLibFieldDefault& field) const override;
    bool isArray() const override { return true; }
    uint32_t getCount(const void* value) const override
    {
        return static_cast<const tvLibLinkArrayValue*>(value)->m_count;
    }
    // The block of links, then every link as a link field's.
    bool checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const override;

    static bool s_resize(tvLibLinkArrayValue& array, const tvTypeRegistration& type, uint32_t count);
    // Appends record as an owned inline element; false without library memory.
    static bool s_add(tvLibLinkArrayValue& array, const tvTypeRegistration& type, void* record);
    static void s_removeAt(tvLibLinkArrayValue& array, const tvTypeRegistration& type, uint32_t index);
    static void s_compact(tvLibLinkArrayValue& array, const tvTypeRegistration& type);

    static const tvLibLinkArrayType s_instance;
};

} // namespace CommonCore
