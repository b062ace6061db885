// tvLibPointerValueType.cpp
#include "common/commoncore/tvLibPointerValueType.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvLibImageCheck.h"
#include "common/commoncore/tvTypeRegistration.h"

#include <cstring>
#include <type_traits>

namespace CommonCore
{
namespace
{
// Moves fields that refer to records between XML, pool memory and library memory, for single
// pointers, links and vectors of either. Reading turns an element name into a class, takes the
// record from the pool and registers the address of every pointer it fills with the slot list.
// Writing, copying and destroying go through the record's class registration, and writers name an
// element by the most-derived class where the field is polymorphic. Both vector kinds share the
// resize, compact and remove templates. A link read from XML holds a name, so tvLibResolveLink has
// to run before its target is used as a record.
constexpr const char* kLinkAttribute = "libraryLink";

// The downcast is unchecked: field has to be the base part of a tvFieldRegistration. Callers test
// the result for null, since a field may have no element class.
const tvTypeRegistration* elementClass(const tvLibFieldDefault& field)
{
    return static_cast<const tvFieldRegistration&>(field).getElementClass();
}

// Null when slots is some other kind of slot list; the result goes to readInstance as it is.
tvTypeInstanceRecorder* recorderOf(tvLibPointerSlots& slots) { return dynamic_cast<tvTypeInstanceRecorder*>(&slots); }

// The class that an element name stands for: T or a class derived from it,
// never an abstract one; null when there is none.
const tvTypeRegistration* classOfElement(const tvTypeRegistration& type, const char* elementName)
{
    // The search starts at the field's own class, so an element naming a class outside that family
    // is rejected, and the read fails instead of storing a record of a foreign type.
    const tvTypeRegistration* found = const_cast<tvTypeRegistration&>(type).findByElementName(elementName);
    if (found == nullptr || found->isAbstract())
        return nullptr;
    return found;
}

// Takes storage of cls's size from the pool, constructs and reads the record
// from the current element; null on failure.
void* readPooledRecord(const tvTypeRegistration& cls, tvLibValueReader& reader, tvLibTextPool& pool,
                       tvLibPointerSlots& slots, uint32_t options)
{
    // The size is that of the class named in the XML, which may be larger than the field's element
    // class. A failed read only drops the pointer: the storage came from the pool and is not given
    // back here.
    void* record = pool.allocate(cls.getSize());
    if (record == nullptr)
        return nullptr;
    tvLibConstructRecord(cls, record);
    if (!cls.readInstance(record, reader, pool, slots, options, recorderOf(slots)))
        return nullptr;
    return record;
}

// The current element must hold exactly one child element, named by a class
// of type; the record is read from it and the child left again.
void* readOnlyChild(const tvTypeRegistration& type, tvLibValueReader& reader, tvLibTextPool& pool,
                    tvLibPointerSlots& slots, uint32_t options)
{
    // The count is tested before the reader moves, so with zero or two children it still stands on
    // the outer element. Later failures leave it inside the child; callers give up on the whole
    // read then and do not try to reposition it.
    if (reader.countChildElements() != 1 || !reader.enterFirstChild())
        return nullptr;
    const tvTypeRegistration* cls = classOfElement(type, reader.getName());
    if (cls == nullptr)
        return nullptr;
    void* record = readPooledRecord(*cls, reader, pool, slots, options);
    if (record == nullptr || !reader.leave())
        return nullptr;
    return record;
}

// The record's most-derived class, or type when the record is not recognised.
const tvTypeRegistration& classOf(const tvTypeRegistration& type, const void* record)
{
    // The isKindOf test guards against a recognised class that is not derived from type. Falling
    // back to type means such a record is written and copied with the fields of the element class
    // only.
    const tvTypeRegistration* cls = type.dynamicType(record);
    return cls != nullptr && cls->isKindOf(&type) ? *cls : type;
}

// Writes a record as an element named by its most-derived class.
bool writeOwnElement(const tvTypeRegistration& type, const void* record, tvLibValueWriter& writer)
{
    return classOf(type, record).writeInstance(record, writer, true);
}

// A run-time copy of record in a new record of its most-derived class; null
// without memory.
void* copyRecord(const tvTypeRegistration& type, const void* record)
{
    const tvTypeRegistration& cls = classOf(type, record);
    void* copy = cls.createInstance(__FILE__, __LINE__);
    if (copy != nullptr)
        cls.copyInstance(record, copy, false);
    return copy;
}

// Ownership decides the depth of the copy. A link {r, 1} yields the same {r, 1}, so both values
// point at one record that neither frees; an inline {r, 0} yields {new copy, 0}, which the new
// value must free. If the copy cannot be allocated the result has no target.
tvLibLinkValue copyLink(const tvTypeRegistration& type, const tvLibLinkValue& link)
{
    if (link.m_target == nullptr)
        return {};
    if (link.m_isLink != 0)
        return link;
    return {copyRecord(type, link.m_target), 0};
}

// Without an element class only an empty link passes, as there is nothing to check a record
// against.
bool checkLoadedLink(const tvTypeRegistration* type, const tvLibLinkValue& link, tvLibImageCheck& check)
{
    if (link.m_target == nullptr)
        return true;
    if (type == nullptr)
        return false;
    return link.m_isLink == 0 ? check.checkOwnedRecord(*type, link.m_target) : check.checkTarget(link.m_target, 1, 1);
}

// Resetting the link afterwards makes a second call harmless, because the target is then null. A
// target with m_isLink set is left alone: another owner holds it.
void destroyLink(const tvTypeRegistration* type, tvLibLinkValue& link)
{
    if (link.m_isLink == 0 && link.m_target != nullptr && type != nullptr)
        type->destroyInstance(link.m_target, __FILE__, __LINE__);
    link = {};
}

// Element operations of the two pointer vectors: an element is empty without
// a record, and dropping one frees what it owns.
bool isEmpty(void* element) { return element == nullptr; }
// Only the target counts; m_isLink is not looked at.
bool isEmpty(const tvLibLinkValue& element) { return element.m_target == nullptr; }
void release(const tvTypeRegistration& type, void*& element)
{
    type.destroyInstance(element, __FILE__, __LINE__);
    element = nullptr;
}
void release(const tvTypeRegistration& type, tvLibLinkValue& element) { destroyLink(&type, element); }

// False, with nothing changed, when there is no library memory for the block.
template <typename Array>
bool resizeArray(Array& array, const tvTypeRegistration& type, uint32_t count)
{
    using Element = std::remove_pointer_t<decltype(array.m_data)>;
    // The new block is obtained before anything in the array is touched, which is what lets a
    // failure leave it unchanged. A count of 0 needs no block and so cannot fail.
    Element* block = nullptr;
    // The product is formed in 64 bits, since a large 32-bit count times the element size would
    // wrap and give a block that is too small.
    if (count != 0)
        block = static_cast<Element*>(
            libraryMemoryAlloc(static_cast<uint64_t>(count) * sizeof(Element), __FILE__, __LINE__, "tvLibPtrArray"));
    if (count != 0 && block == nullptr)
        return false;
    const uint32_t newCount = count;
    // The smaller of the two counts survives. Going from 5 to 3 keeps slots 0 to 2 and releases 3
    // and 4; going from 2 to 4 keeps both and empties slots 2 and 3 of the new block.
    const uint32_t kept = newCount < array.m_count ? newCount : array.m_count;
    // Elements are moved by plain assignment, so ownership passes to the new block, and the kept
    // slots of the old one must not be released.
    for (uint32_t i = 0; i < kept; ++i)
        block[i] = array.m_data[i];
    // Reads the old block, so it has to run before that block is freed below.
    for (uint32_t i = kept; i < array.m_count; ++i)
        release(type, array.m_data[i]);
    for (uint32_t i = kept; i < newCount; ++i)
        block[i] = Element{};
    libraryMemoryFree(array.m_data, __FILE__, __LINE__);
    array.m_data = block;
    array.m_count = newCount;
    return true;
}

// Slides the occupied elements down in order, then shrinks the block to fit. If the shrink gets no
// memory, the array keeps its old count with the empty slots gathered at the end, which is still a
// valid state.
template <typename Array>
void compactArray(Array& array, const tvTypeRegistration& type)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < array.m_count; ++i)
    {
        if (!isEmpty(array.m_data[i]))
            array.m_data[kept++] = array.m_data[i];
    }
    // Nothing was empty, so no element has moved and the reallocation is saved.
    if (kept == array.m_count)
        return;
    // The tail still holds stale copies of moved elements, and resizeArray releases each slot it
    // drops. With [a, null, b] the loop above gives [a, b, b] and kept 2; without clearing slot 2
    // the resize would destroy b while slot 1 still points at it.
    for (uint32_t i = kept; i < array.m_count; ++i)
        array.m_data[i] = {};
    resizeArray(array, type, kept);
}

// Releasing the element empties its slot and compaction then closes it. Compaction drops all other
// empty slots as well: removing index 0 from [a, null, b] leaves [b], so indices held by a caller
// may shift by more than one.
template <typename Array>
void removeFromArray(Array& array, const tvTypeRegistration& type, uint32_t index)
{
    if (index >= array.m_count)
        return;
    release(type, array.m_data[index]);
    compactArray(array, type);
}

// Starts a vector read: the field's element is entered and the block of
// count elements taken from the pool (zeroed, so that a vector whose read
// fails half-way holds only empty slots). 0 with ok true: nothing to read.
template <typename Element>
uint32_t beginArrayRead(Element*& data, uint32_t& count, const char* fieldName, tvLibValueReader& reader,
                        tvLibTextPool& pool, tvLibPointerSlots& slots, bool& ok)
{
    // The address of the vector's data member is registered, and data and count are reset, before
    // the first exit, so each early return leaves an empty vector.
    slots.addPointerSlot(&data);
    data = nullptr;
    count = 0;
    ok = true;
    if (!reader.enterChild(fieldName))
        return 0;
    // Counts the direct children, one per element of the vector. An empty field element has to be
    // left again here, because callers skip their own leave calls when 0 is returned.
    const uint32_t n = reader.countChildElements();
    if (n == 0)
    {
        ok = reader.leave();
        return 0;
    }
    void* block = pool.allocate(static_cast<uint64_t>(n) * sizeof(Element));
    // On success the reader stands two levels deeper than before, in the field's element and in
    // its first child. That is why the callers finish with two leave calls.
    if (block == nullptr || !reader.enterFirstChild())
    {
        ok = false;
        return 0;
    }
    // Must come before count is set: from then on anything that walks the vector sees n slots, and
    // those not yet read have to be null.
    std::memset(block, 0, static_cast<size_t>(n) * sizeof(Element));
    data = static_cast<Element*>(block);
    count = n;
    return n;
}
} // namespace

// ---------------------------------------------------------------------------
// Polymorphic pointers

bool tvLibPolymorphicPtrType::read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
                                   tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const
{
    // A reference to the stored pointer itself, so the assignments below write into the record
    // that holds the field.
    void*& pointer = *static_cast<void**>(value);
    slots.addPointerSlot(value);
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return false;
    // Absent and empty elements are folded into one case. The empty one must be left first, so
    // that the reader is back on the parent when the field ends as null or the read fails as
    // required.
    bool present = reader.enterChild(fieldName);
    if (present && reader.countChildElements() == 0)
    {
        // An empty field element counts as absent.
        if (!reader.leave())
            return false;
        present = false;
    }
    if (!present)
    {
        if (field.m_required)
            return false;
        pointer = nullptr;
        return true;
    }
    void* record = readOnlyChild(*type, reader, pool, slots, options);
    if (record == nullptr)
        return false;
    // Stored only once the record is complete; a failure further up leaves the pointer as it was.
    pointer = record;
    return reader.leave();
}

bool tvLibPolymorphicPtrType::write(const void* value, const char* fieldName, tvLibValueWriter& writer,
                                    const tvLibFieldDefault& field) const
{
    const void* record = *static_cast<void* const*>(value);
    if (record == nullptr)
        return true;
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr || !writer.openElement(fieldName))
        return false;
    // The result is kept so that closeElement runs even after a failed record and the opened
    // element is balanced. Swapping the operands of the return would skip the close on failure.
    const bool written = writeOwnElement(*type, record, writer);
    return writer.closeElement() && written;
}

void tvLibPolymorphicPtrType::setDefault(void* value, const tvLibFieldDefault& /*field*/) const
{
    *static_cast<void**>(value) = nullptr;
}

// The null test and the reset allow repeated calls, which copy relies on when it clears its
// target.
void tvLibPolymorphicPtrType::destroy(void* value, const tvLibFieldDefault& field) const
{
    void*& pointer = *static_cast<void**>(value);
    const tvTypeRegistration* type = elementClass(field);
    if (pointer != nullptr && type != nullptr)
        type->destroyInstance(pointer, __FILE__, __LINE__);
    pointer = nullptr;
}

void tvLibPolymorphicPtrType::copy(const void* source, void* target, const tvLibFieldDefault& field) const
{
    const void* record = *static_cast<void* const*>(source);
    const tvTypeRegistration* type = elementClass(field);
    // With no record, no element class or no memory the target ends up null; copy has no way to
    // report which it was.
    void* copy = record != nullptr && type != nullptr ? copyRecord(*type, record) : nullptr;
    // Released after the copy is made: copying a value onto itself works.
    destroy(target, field);
    *static_cast<void**>(target) = copy;
}

bool tvLibPolymorphicPtrType::checkLoaded(const void* value, tvLibImageCheck& check,
                                          const tvLibFieldDefault& field) const
{
    const void* record = *static_cast<void* const*>(value);
    const tvTypeRegistration* type = elementClass(field);
    // With a class the null case is left to checkOwnedRecord; without one, null is the sole value
    // accepted.
    return type != nullptr ? check.checkOwnedRecord(*type, record) : record == nullptr;
}

// ---------------------------------------------------------------------------
// Links

bool tvLibLinkType::read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
                         tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const
{
    tvLibLinkValue& link = *static_cast<tvLibLinkValue*>(value);
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return false;
    if (!reader.enterChild(fieldName))
    {
        if (field.m_required)
            return false;
        link = {};
        return true;
    }
    // The attribute is looked for first, so an element carrying it is a link even if it also has
    // content. Just the name is stored, as the target record may not have been read yet.
    if (const char* name = reader.findAttribute(kLinkAttribute))
    {
        slots.addPointerSlot(&link.m_target);
        char* pooled = pool.addString(name, static_cast<uint32_t>(std::strlen(name)));
        if (pooled == nullptr)
            return false;
        // m_target now points at characters, not at a record. The 1 marks it as not owned, so
        // destroy will not hand the text to destroyInstance.
        link = {pooled, 1};
    }
    else if (!m_polymorphic)
    {
        // A plain link has its record's content directly in the field's element. No child is
        // entered and no name looked up: the class is always the element class, and the single
        // leave at the end is enough.
        slots.addPointerSlot(&link.m_target);
        void* record = readPooledRecord(*type, reader, pool, slots, options);
        if (record == nullptr)
            return false;
        link = {record, 0};
    }
    else if (reader.countChildElements() == 0)
    {
        // A polymorphic link with neither attribute nor child has no target. Handled apart because
        // readOnlyChild would treat a child count of 0 as a failure.
        link = {};
    }
    else
    {
        slots.addPointerSlot(&link.m_target);
        void* record = readOnlyChild(*type, reader, pool, slots, options);
        if (record == nullptr)
            return false;
        link = {record, 0};
    }
    return reader.leave();
}

bool tvLibLinkType::write(const void* value, const char* fieldName, tvLibValueWriter& writer,
                          const tvLibFieldDefault& field) const
{
    // Links are written as inline copies of their targets.
    const void* record = static_cast<const tvLibLinkValue*>(value)->m_target;
    if (record == nullptr)
        return true;
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr || !writer.openElement(fieldName))
        return false;
    // A plain link writes the content straight into the field's element, while a polymorphic one
    // adds an inner element named by class. This mirrors the two layouts that read expects for the
    // same m_polymorphic.
    const bool written = m_polymorphic ? writeOwnElement(*type, record, writer) : type->writeInstance(record, writer);
    return writer.closeElement() && written;
}

void tvLibLinkType::setDefault(void* value, const tvLibFieldDefault& /*field*/) const
{
    *static_cast<tvLibLinkValue*>(value) = {};
}

void tvLibLinkType::destroy(void* value, const tvLibFieldDefault& field) const
{
    destroyLink(elementClass(field), *static_cast<tvLibLinkValue*>(value));
}

void tvLibLinkType::copy(const void* source, void* target, const tvLibFieldDefault& field) const
{
    const tvTypeRegistration* type = elementClass(field);
    // Made before the target is destroyed, so source and target may be the same value: an inline
    // record is duplicated first and the old one freed afterwards.
    const tvLibLinkValue copy =
        type != nullptr ? copyLink(*type, *static_cast<const tvLibLinkValue*>(source)) : tvLibLinkValue{};
    destroy(target, field);
    *static_cast<tvLibLinkValue*>(target) = copy;
}

bool tvLibLinkType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const
{
    return checkLoadedLink(elementClass(field), *static_cast<const tvLibLinkValue*>(value), check);
}

// Turns the stored name into a record in place. m_isLink stays 1 after success, so the value still
// does not own its target; for the same reason a second call would pass the record to finder as if
// it were a name.
tvLibLinkResolveResult tvLibResolveLink(tvLibLinkValue& link, const tvTypeRegistration& elementClass,
                                        tvLibLinkFinder finder, void* context)
{
    if (link.m_isLink == 0 || link.m_target == nullptr)
        return tvLibLinkResolveResult::NotALink;
    void* target = finder != nullptr ? finder(static_cast<const char*>(link.m_target), context) : nullptr;
    if (target == nullptr)
    {
        // Clearing the link matters: leaving the name in place would let later code take the text
        // for a record.
        link = {};
        return tvLibLinkResolveResult::Dangling;
    }
    // The class is taken from the record found, not from the XML, so a name that belongs to a
    // record of an unrelated class is caught here.
    const tvTypeRegistration* cls = elementClass.dynamicType(target);
    if (cls == nullptr || !cls->isKindOf(&elementClass))
    {
        link = {};
        return tvLibLinkResolveResult::WrongClass;
    }
    link.m_target = target;
    return tvLibLinkResolveResult::Resolved;
}

// ---------------------------------------------------------------------------
// Vectors of record pointers

bool tvLibPtrArrayType::read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
                             tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const
{
    tvLibPtrArrayValue& array = *static_cast<tvLibPtrArrayValue*>(value);
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
    {
        // beginArrayRead is not reached on this path, so the vector is emptied by hand.
        array = {};
        return false;
    }
    bool ok = true;
    const uint32_t count = beginArrayRead(array.m_data, array.m_count, fieldName, reader, pool, slots, ok);
    for (uint32_t i = 0; i < count; ++i)
    {
        // beginArrayRead has already entered the first child, so three elements need two steps to
        // a sibling.
        if (i != 0 && !reader.enterNextSibling())
            return false;
        const tvTypeRegistration* cls = classOfElement(*type, reader.getName());
        if (cls == nullptr)
            return false;
        // Registered before the record is read, so a slot comes ahead of the slots inside its own
        // record.
        slots.addPointerSlot(&array.m_data[i]);
        array.m_data[i] = readPooledRecord(*cls, reader, pool, slots, options);
        if (array.m_data[i] == nullptr)
            return false;
    }
    // One leave for the last child and one for the field's element. With count 0 the reader is not
    // inside them, and ok already holds the outcome.
    if (count != 0)
        ok = reader.leave() && reader.leave();
    return ok;
}

bool tvLibPtrArrayType::write(const void* value, const char* fieldName, tvLibValueWriter& writer,
                              const tvLibFieldDefault& field) const
{
    const tvLibPtrArrayValue& array = *static_cast<const tvLibPtrArrayValue*>(value);
    if (array.m_count == 0)
        return true;
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr || !writer.openElement(fieldName))
        return false;
    bool written = true;
    for (uint32_t i = 0; i < array.m_count && written; ++i)
    {
        // Null slots write nothing, so the vector [a, null, b] comes back from XML with two
        // elements and b at index 1.
        if (array.m_data[i] != nullptr)
            written = writeOwnElement(*type, array.m_data[i], writer);
    }
    return writer.closeElement() && written;
}

void tvLibPtrArrayType::setDefault(void* value, const tvLibFieldDefault& /*field*/) const
{
    *static_cast<tvLibPtrArrayValue*>(value) = {};
}

// The records go first because their pointers live in the block freed after them.
void tvLibPtrArrayType::destroy(void* value, const tvLibFieldDefault& field) const
{
    tvLibPtrArrayValue& array = *static_cast<tvLibPtrArrayValue*>(value);
    if (const tvTypeRegistration* type = elementClass(field))
    {
        for (uint32_t i = 0; i < array.m_count; ++i)
            type->destroyInstance(array.m_data[i], __FILE__, __LINE__);
    }
    libraryMemoryFree(array.m_data, __FILE__, __LINE__);
    array = {};
}

void tvLibPtrArrayType::copy(const void* source, void* target, const tvLibFieldDefault& field) const
{
    // The target is destroyed before the source is read, so copying a vector onto itself would
    // lose its records without this test.
    if (source == target)
        return;
    const tvLibPtrArrayValue& from = *static_cast<const tvLibPtrArrayValue*>(source);
    tvLibPtrArrayValue& to = *static_cast<tvLibPtrArrayValue*>(target);
    destroy(target, field);
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return;
    s_resize(to, *type, from.m_count);
    // Bounded by the target's count: if the resize failed it is still 0 after destroy, and the
    // copy ends as an empty vector. A single record that cannot be copied leaves a null slot and
    // keeps the positions of the others.
    for (uint32_t i = 0; i < to.m_count; ++i)
        to.m_data[i] = from.m_data[i] != nullptr ? copyRecord(*type, from.m_data[i]) : nullptr;
}

bool tvLibPtrArrayType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const
{
    const tvLibPtrArrayValue& array = *static_cast<const tvLibPtrArrayValue*>(value);
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return array.m_count == 0 && array.m_data == nullptr;
    return check.checkOwnedPointers(*type, array.m_data, array.m_count);
}

bool tvLibPtrArrayType::s_resize(tvLibPtrArrayValue& array, const tvTypeRegistration& type, uint32_t count)
{
    return resizeArray(array, type, count);
}

// Grows by exactly one slot, so each call reallocates the block and pointers into the old one
// become stale. On failure the caller still owns record.
bool tvLibPtrArrayType::s_add(tvLibPtrArrayValue& array, const tvTypeRegistration& type, void* record)
{
    const uint32_t count = array.m_count;
    if (!s_resize(array, type, count + 1))
        return false;
    array.m_data[count] = record;
    return true;
}

void tvLibPtrArrayType::s_removeAt(tvLibPtrArrayValue& array, const tvTypeRegistration& type, uint32_t index)
{
    removeFromArray(array, type, index);
}

void tvLibPtrArrayType::s_compact(tvLibPtrArrayValue& array, const tvTypeRegistration& type)
{
    compactArray(array, type);
}

bool tvLibPtrArrayType::s_insertNew(tvLibPtrArrayValue& array, const tvTypeRegistration& type, uint32_t index)
{
    if (index > array.m_count)
        index = array.m_count;
    void* record = type.createInstance(__FILE__, __LINE__);
    if (record == nullptr)
        return false;
    // Ownership has not passed to the vector when the append fails, so the new record is destroyed
    // here.
    if (!s_add(array, type, record))
    {
        type.destroyInstance(record, __FILE__, __LINE__);
        return false;
    }
    // The append guarantees the room, then the later pointers shift up by one from the end.
    // Inserting r at 1 in [a, b, c] goes from [a, b, c, r] to [a, b, b, c] and then [a, r, b, c].
    // Running upwards would overwrite c before it was moved.
    for (uint32_t i = array.m_count - 1; i > index; --i)
        array.m_data[i] = array.m_data[i - 1];
    array.m_data[index] = record;
    return true;
}

bool tvLibPtrArrayType::s_move(tvLibPtrArrayValue& array, uint32_t index, int32_t offset)
{
    // Computed in 64 bits with sign, so index 0 with offset -1 gives -1 and is refused instead of
    // wrapping to a large unsigned index.
    const int64_t target = static_cast<int64_t>(index) + offset;
    if (index >= array.m_count || target < 0 || target >= array.m_count)
        return false;
    void* swapped = array.m_data[index];
    array.m_data[index] = array.m_data[target];
    array.m_data[target] = swapped;
    return true;
}

// ---------------------------------------------------------------------------
// Vectors of links

bool tvLibLinkArrayType::read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
                              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const
{
    tvLibLinkArrayValue& array = *static_cast<tvLibLinkArrayValue*>(value);
    const tvTypeRegistration* type = elementClass(field);
    // The class of each element comes from its element name, which only a
    // polymorphic class can tell apart.
    if (type == nullptr || !type->isPolymorphic())
    {
        array = {};
        return false;
    }
    bool ok = true;
    const uint32_t count = beginArrayRead(array.m_data, array.m_count, fieldName, reader, pool, slots, ok);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i != 0 && !reader.enterNextSibling())
            return false;
        // The name must stand for a concrete class even when the element turns out to be a link,
        // although a link keeps nothing of that class.
        const tvTypeRegistration* cls = classOfElement(*type, reader.getName());
        if (cls == nullptr)
            return false;
        tvLibLinkValue& link = array.m_data[i];
        slots.addPointerSlot(&link.m_target);
        if (const char* name = reader.findAttribute(kLinkAttribute))
        {
            char* pooled = pool.addString(name, static_cast<uint32_t>(std::strlen(name)));
            if (pooled == nullptr)
                return false;
            // Vector links hold a name just as single ones do, so each element needs its own
            // tvLibResolveLink call.
            link = {pooled, 1};
        }
        else
        {
            void* record = readPooledRecord(*cls, reader, pool, slots, options);
            if (record == nullptr)
                return false;
            link = {record, 0};
        }
    }
    if (count != 0)
        ok = reader.leave() && reader.leave();
    return ok;
}

bool tvLibLinkArrayType::write(const void* value, const char* fieldName, tvLibValueWriter& writer,
                               const tvLibFieldDefault& field) const
{
    const tvLibLinkArrayValue& array = *static_cast<const tvLibLinkArrayValue*>(value);
    if (array.m_count == 0)
        return true;
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr || !writer.openElement(fieldName))
        return false;
    bool written = true;
    for (uint32_t i = 0; i < array.m_count && written; ++i)
    {
        // Linked and inline elements are both written out as full records, so reading the result
        // back gives inline elements that the vector owns.
        if (array.m_data[i].m_target != nullptr)
            written = writeOwnElement(*type, array.m_data[i].m_target, writer);
    }
    return writer.closeElement() && written;
}

void tvLibLinkArrayType::setDefault(void* value, const tvLibFieldDefault& /*field*/) const
{
    *static_cast<tvLibLinkArrayValue*>(value) = {};
}

// Elements are handled one by one because a vector may mix owned records and links; destroyLink
// tells them apart.
void tvLibLinkArrayType::destroy(void* value, const tvLibFieldDefault& field) const
{
    tvLibLinkArrayValue& array = *static_cast<tvLibLinkArrayValue*>(value);
    const tvTypeRegistration* type = elementClass(field);
    for (uint32_t i = 0; i < array.m_count; ++i)
        destroyLink(type, array.m_data[i]);
    libraryMemoryFree(array.m_data, __FILE__, __LINE__);
    array = {};
}

void tvLibLinkArrayType::copy(const void* source, void* target, const tvLibFieldDefault& field) const
{
    if (source == target)
        return;
    const tvLibLinkArrayValue& from = *static_cast<const tvLibLinkArrayValue*>(source);
    tvLibLinkArrayValue& to = *static_cast<tvLibLinkArrayValue*>(target);
    destroy(target, field);
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return;
    s_resize(to, *type, from.m_count);
    // Inline records are duplicated while links share their target, so the copy can be destroyed
    // without affecting the source.
    for (uint32_t i = 0; i < to.m_count; ++i)
        to.m_data[i] = copyLink(*type, from.m_data[i]);
}

bool tvLibLinkArrayType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const
{
    const tvLibLinkArrayValue& array = *static_cast<const tvLibLinkArrayValue*>(value);
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return array.m_count == 0 && array.m_data == nullptr;
    // The block has to pass before the loop, which reads its elements.
    if (!check.checkOwnedBlock(array.m_data, array.m_count, sizeof(tvLibLinkValue), alignof(tvLibLinkValue)))
        return false;
    for (uint32_t i = 0; i < array.m_count; ++i)
        if (!checkLoadedLink(type, array.m_data[i], check))
            return false;
    return true;
}

bool tvLibLinkArrayType::s_resize(tvLibLinkArrayValue& array, const tvTypeRegistration& type, uint32_t count)
{
    return resizeArray(array, type, count);
}

bool tvLibLinkArrayType::s_add(tvLibLinkArrayValue& array, const tvTypeRegistration& type, void* record)
{
    const uint32_t count = array.m_count;
    if (!s_resize(array, type, count + 1))
        return false;
    // The 0 makes the vector the owner: record will be destroyed with its slot, so a record owned
    // elsewhere must not be added this way.
    array.m_data[count] = {record, 0};
    return true;
}

void tvLibLinkArrayType::s_removeAt(tvLibLinkArrayValue& array, const tvTypeRegistration& type, uint32_t index)
{
    removeFromArray(array, type, index);
}

void tvLibLinkArrayType::s_compact(tvLibLinkArrayValue& array, const tvTypeRegistration& type)
{
    compactArray(array, type);
}

const tvLibPolymorphicPtrType tvLibPolymorphicPtrType::s_instance{};
// The two link instances differ only in the flag, which selects the XML layout in read and write;
// a field has to use the same one for both.
const tvLibLinkType tvLibLinkType::s_instance{false};
const tvLibLinkType tvLibLinkType::s_polymorphic{true};
const tvLibPtrArrayType tvLibPtrArrayType::s_instance{};
const tvLibLinkArrayType tvLibLinkArrayType::s_instance{};

} // namespace CommonCore
