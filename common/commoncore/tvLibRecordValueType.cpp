// tvLibRecordValueType.cpp
#include "common/commoncore/tvLibRecordValueType.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvLibImageCheck.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/commoncore/tvTypeRegistration.h"

#include <cstring>

namespace CommonCore
{
namespace
{
// The element class of the field; null for a field registered without one,
// which then reads, writes and holds nothing.
const tvTypeRegistration* elementClass(const tvLibFieldDefault& field)
{
    // The downcast is unchecked: it relies on the field passed to these value types having been
    // registered as a tvFieldRegistration.
    return static_cast<const tvFieldRegistration&>(field).getElementClass();
}

// The load context records polymorphic instances when it can.
tvTypeInstanceRecorder* recorderOf(tvLibPointerSlots& slots) { return dynamic_cast<tvTypeInstanceRecorder*>(&slots); }

unsigned char* recordAt(void* block, const tvTypeRegistration& type, uint32_t index)
{
    // The index is widened before the multiplication so that the offset is formed in 64 bits:
    // record 100000 of a 50000-byte class lies 5000000000 bytes into the block, which a 32-bit
    // product would wrap.
    return static_cast<unsigned char*>(block) + static_cast<uint64_t>(index) * type.getSize();
}

void* allocateRecords(const tvTypeRegistration& type, uint32_t count)
{
    // Null therefore does not always mean that memory ran out: a request for zero records also
    // returns it, and s_resize and s_eraseAt rely on that when a vector becomes empty.
    if (count == 0 || type.getSize() == 0)
        return nullptr;
    return libraryMemoryAlloc(static_cast<uint64_t>(count) * type.getSize(), __FILE__, __LINE__, "tvLibArray");
}

// Constructs and reads a record from the current element.
bool readRecord(const tvTypeRegistration& type, void* record, tvLibValueReader& reader, tvLibTextPool& pool,
                tvLibPointerSlots& slots, uint32_t options)
{
    // The record's old bytes are overwritten, not destroyed, so it must own nothing at this point.
    // Construction comes first because it clears the whole record, including anything already read
    // into it.
    tvLibConstructRecord(type, record);
    return type.readInstance(record, reader, pool, slots, options, recorderOf(slots));
}

// Writes a record as an element of its own.
bool writeRecord(const tvTypeRegistration& type, const void* record, const char* elementName, tvLibValueWriter& writer)
{
    if (!writer.openElement(elementName))
        return false;
    // The result is kept rather than returned at once, so that the element is closed even when the
    // record fails to write.
    const bool written = type.writeInstance(record, writer);
    return writer.closeElement() && written;
}
} // namespace

void tvLibConstructRecord(const tvTypeRegistration& type, void* record)
{
    // The identity is restored after the clearing, which would otherwise wipe it out again.
    std::memset(record, 0, type.getSize());
    if (type.isPolymorphic())
        type.restoreIdentity(record);
}

void tvLibDestroyRecordFields(const tvTypeRegistration& type, void* record)
{
    // The class found in the record is used only when it is the expected class or derived from it.
    // A record without a usable identity is treated as exactly the given class, so its fields are
    // still destroyed.
    const tvTypeRegistration* current = type.dynamicType(record);
    if (current == nullptr || !current->isKindOf(&type))
        current = &type;
    // Walks from the most-derived class towards the root. Each registration lists only the fields
    // its own class adds, so stopping early would leave the inherited fields undestroyed.
    for (; current != nullptr; current = current->getBase())
    {
        for (const tvFieldRegistration* field = current->getFirstField(); field != nullptr; field = field->getNext())
            field->destroy(static_cast<unsigned char*>(record) + field->getOffset());
    }
}

// ---------------------------------------------------------------------------
// Embedded records

bool tvLibRecordType::read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
                           tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const
{
    const tvTypeRegistration* type = elementClass(field);
    // An embedded record has no way to be absent, so a missing child element fails the read
    // whether or not the field is marked as required.
    if (type == nullptr || !reader.enterChild(fieldName))
        return false;
    if (!readRecord(*type, value, reader, pool, slots, options))
        return false;
    // The reader returns to the parent element only after a successful read. After a failure its
    // position is left where it was, so the caller cannot go on to read sibling fields.
    return reader.leave();
}

bool tvLibRecordType::write(const void* value, const char* fieldName, tvLibValueWriter& writer,
                            const tvLibFieldDefault& field) const
{
    const tvTypeRegistration* type = elementClass(field);
    return type != nullptr && writeRecord(*type, value, fieldName, writer);
}

void tvLibRecordType::setDefault(void* value, const tvLibFieldDefault& field) const
{
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return;
    // Defaults go in last because constructing the record zeroes it. The old content is not
    // released, so destroy() has to run first on a value that owns something.
    tvLibConstructRecord(*type, value);
    type->initInstance(value);
}

void tvLibRecordType::destroy(void* value, const tvLibFieldDefault& field) const
{
    if (const tvTypeRegistration* type = elementClass(field))
        tvLibDestroyRecordFields(*type, value);
}

void tvLibRecordType::copy(const void* source, void* target, const tvLibFieldDefault& field) const
{
    if (const tvTypeRegistration* type = elementClass(field))
        type->copyInstance(source, target, false);
}

bool tvLibRecordType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const
{
    // Without a class the field holds nothing.
    const tvTypeRegistration* type = elementClass(field);
    return type == nullptr || check.checkRecordInPlace(*type, value);
}

// ---------------------------------------------------------------------------
// Record pointers

bool tvLibRecordPtrType::read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
                              tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const
{
    void*& pointer = *static_cast<void**>(value);
    // The slot is recorded before any exit, so the context knows about this pointer even when it
    // ends up null or the read fails.
    slots.addPointerSlot(value);
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return false;
    if (!reader.enterChild(fieldName))
    {
        if (field.m_required)
            return false;
        pointer = nullptr;
        return true;
    }
    void* record = pool.allocate(type->getSize());
    if (record == nullptr)
        return false;
    // Stored before the fields are read, so that a record whose read fails halfway can still be
    // reached through its owner.
    pointer = record;
    if (!readRecord(*type, record, reader, pool, slots, options))
        return false;
    return reader.leave();
}

bool tvLibRecordPtrType::write(const void* value, const char* fieldName, tvLibValueWriter& writer,
                               const tvLibFieldDefault& field) const
{
    const void* record = *static_cast<void* const*>(value);
    // Null is expressed by leaving the element out, which read() turns back into null for a field
    // that is not required.
    if (record == nullptr)
        return true;
    const tvTypeRegistration* type = elementClass(field);
    return type != nullptr && writeRecord(*type, record, fieldName, writer);
}

void tvLibRecordPtrType::setDefault(void* value, const tvLibFieldDefault& /*field*/) const
{
    *static_cast<void**>(value) = nullptr;
}

void tvLibRecordPtrType::destroy(void* value, const tvLibFieldDefault& field) const
{
    // The pointer is cleared whatever happened before, so destroying the same value a second time
    // does nothing.
    void*& pointer = *static_cast<void**>(value);
    const tvTypeRegistration* type = elementClass(field);
    if (pointer != nullptr && type != nullptr)
        type->destroyInstance(pointer, __FILE__, __LINE__);
    pointer = nullptr;
}

void tvLibRecordPtrType::copy(const void* source, void* target, const tvLibFieldDefault& field) const
{
    const void* record = *static_cast<void* const*>(source);
    const tvTypeRegistration* type = elementClass(field);
    void* copy = nullptr;
    if (record != nullptr && type != nullptr)
    {
        // When no instance can be created, copy stays null: the target still loses its old record
        // and ends up null instead of sharing the source's record.
        copy = type->createInstance(__FILE__, __LINE__);
        if (copy != nullptr)
            type->copyInstance(record, copy, false);
    }
    // Released after the copy is made, so that copying a value onto itself
    // still reads a live record.
    destroy(target, field);
    *static_cast<void**>(target) = copy;
}

bool tvLibRecordPtrType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const
{
    const void* record = *static_cast<void* const*>(value);
    const tvTypeRegistration* type = elementClass(field);
    // Without an element class there is no size or layout to check a record against, so only a
    // null pointer is accepted.
    return type != nullptr ? check.checkOwnedRecord(*type, record) : record == nullptr;
}

// ---------------------------------------------------------------------------
// Vectors of records

bool tvLibArrayType::read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
                          tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const
{
    tvLibArrayValue& array = *static_cast<tvLibArrayValue*>(value);
    // The slot is recorded and the value emptied before the first exit, so every early return
    // leaves a well-formed empty vector instead of stale bytes.
    slots.addPointerSlot(&array.m_data);
    array.m_count = 0;
    array.m_data = nullptr;
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return false;
    // A missing element means an empty vector, also for a required field. This matches write(),
    // which emits no element at all when there are no records.
    if (!reader.enterChild(fieldName))
        return true;
    // The count fixes the block size before any record is read, so every child element has to be a
    // record. One with another name fails the whole read below instead of being skipped.
    const uint32_t count = reader.countChildElements();
    if (count == 0)
        return reader.leave();
    void* block = pool.allocate(static_cast<uint64_t>(count) * type->getSize());
    if (block == nullptr)
        return false;
    // Records a failed read never reaches must still be destroyable: a pool
    // block holds whatever was there before.
    std::memset(block, 0, static_cast<size_t>(count) * type->getSize());
    // The full count is published before the records are read. If reading stops at record 2 of 5,
    // the later ones are zeroed bytes that destroy() can walk over.
    array.m_data = block;
    array.m_count = count;
    if (!reader.enterFirstChild())
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The first record was entered by enterFirstChild above, so three records take one step
        // down and two steps sideways. The reader stays one level below the field's element
        // throughout.
        if (i != 0 && !reader.enterNextSibling())
            return false;
        if (!tvStringUtil::isEqualI(reader.getName(), type->getElementName()))
            return false;
        if (!readRecord(*type, recordAt(block, *type, i), reader, pool, slots, options))
            return false;
    }
    // The last record's element, then the field's.
    return reader.leave() && reader.leave();
}

bool tvLibArrayType::write(const void* value, const char* fieldName, tvLibValueWriter& writer,
                           const tvLibFieldDefault& field) const
{
    const tvLibArrayValue& array = *static_cast<const tvLibArrayValue*>(value);
    if (array.m_count == 0)
        return true;
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr || !writer.openElement(fieldName))
        return false;
    bool written = true;
    // Stops at the first record that fails, but the field's element is still closed afterwards.
    for (uint32_t i = 0; i < array.m_count && written; ++i)
        written = writeRecord(*type, recordAt(array.m_data, *type, i), type->getElementName(), writer);
    return writer.closeElement() && written;
}

void tvLibArrayType::setDefault(void* value, const tvLibFieldDefault& /*field*/) const
{
    tvLibArrayValue& array = *static_cast<tvLibArrayValue*>(value);
    array.m_count = 0;
    array.m_data = nullptr;
}

void tvLibArrayType::destroy(void* value, const tvLibFieldDefault& field) const
{
    tvLibArrayValue& array = *static_cast<tvLibArrayValue*>(value);
    // Without an element class there is no record size to step by, so only the block itself is
    // released.
    if (const tvTypeRegistration* type = elementClass(field))
    {
        for (uint32_t i = 0; i < array.m_count; ++i)
            tvLibDestroyRecordFields(*type, recordAt(array.m_data, *type, i));
    }
    libraryMemoryFree(array.m_data, __FILE__, __LINE__);
    array.m_count = 0;
    array.m_data = nullptr;
}

void tvLibArrayType::copy(const void* source, void* target, const tvLibFieldDefault& field) const
{
    // The target is destroyed before the source is read, so copying a vector onto itself would
    // erase the records it is about to copy.
    if (source == target)
        return;
    const tvLibArrayValue& from = *static_cast<const tvLibArrayValue*>(source);
    tvLibArrayValue& to = *static_cast<tvLibArrayValue*>(target);
    destroy(target, field);
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return;
    // The target is empty here, so every record is freshly constructed with defaults before
    // copyInstance writes over it. The loop runs to the target's count, which is 0 when no block
    // could be had.
    s_resize(to, *type, from.m_count);
    for (uint32_t i = 0; i < to.m_count; ++i)
        type->copyInstance(recordAt(from.m_data, *type, i), recordAt(to.m_data, *type, i), false);
}

bool tvLibArrayType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const
{
    const tvLibArrayValue& array = *static_cast<const tvLibArrayValue*>(value);
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return array.m_count == 0 && array.m_data == nullptr;
    return check.checkOwnedRecords(*type, array.m_data, array.m_count);
}

void tvLibArrayType::s_resize(tvLibArrayValue& array, const tvTypeRegistration& type, uint32_t count)
{
    void* block = allocateRecords(type, count);
    // Without memory the vector cannot hold records: it ends empty.
    const uint32_t newCount = block != nullptr ? count : 0;
    // Going from 5 records to 3 keeps 3 and destroys records 3 and 4; going from 3 to 5 keeps 3
    // and constructs records 3 and 4. Without memory nothing is kept and every old record is
    // destroyed.
    const uint32_t kept = newCount < array.m_count ? newCount : array.m_count;
    // The bytes carry ownership with them: whatever the kept records own now belongs to the new
    // block, so their old copies must not be destroyed, only the old block freed.
    if (kept != 0)
        std::memcpy(block, array.m_data, static_cast<size_t>(kept) * type.getSize());
    for (uint32_t i = kept; i < array.m_count; ++i)
        tvLibDestroyRecordFields(type, recordAt(array.m_data, type, i));
    for (uint32_t i = kept; i < newCount; ++i)
    {
        tvLibConstructRecord(type, recordAt(block, type, i));
        type.initInstance(recordAt(block, type, i));
    }
    libraryMemoryFree(array.m_data, __FILE__, __LINE__);
    array.m_data = block;
    array.m_count = newCount;
}

bool tvLibArrayType::s_insertAt(tvLibArrayValue& array, const tvTypeRegistration& type, uint32_t index)
{
    // An index past the end appends: index 9 in a vector of 4 becomes 4.
    if (index > array.m_count)
        index = array.m_count;
    void* block = allocateRecords(type, array.m_count + 1);
    if (block == nullptr)
        return false;
    const size_t size = type.getSize();
    if (index != 0)
        std::memcpy(block, array.m_data, index * size);
    // Leaves a gap of one record. Inserting at 1 into 4 records copies record 0 to 0 and records 1
    // to 3 to places 2 to 4, so place 1 is free for the new record.
    if (index != array.m_count)
        std::memcpy(recordAt(block, type, index + 1), recordAt(array.m_data, type, index),
                    (array.m_count - index) * size);
    tvLibConstructRecord(type, recordAt(block, type, index));
    type.initInstance(recordAt(block, type, index));
    libraryMemoryFree(array.m_data, __FILE__, __LINE__);
    array.m_data = block;
    array.m_count += 1;
    return true;
}

void tvLibArrayType::s_eraseAt(tvLibArrayValue& array, const tvTypeRegistration& type, uint32_t index)
{
    if (index >= array.m_count)
        return;
    void* block = allocateRecords(type, array.m_count - 1);
    // Without memory for the smaller block the records close the gap in place.
    void* target = block != nullptr ? block : array.m_data;
    const size_t size = type.getSize();
    // Must precede the moves: when the gap is closed in place, the next record's bytes overwrite
    // this one and what it owned could no longer be released.
    tvLibDestroyRecordFields(type, recordAt(array.m_data, type, index));
    if (index != 0 && target != array.m_data)
        std::memcpy(target, array.m_data, index * size);
    // memmove is needed because the ranges overlap when working in place. Erasing record 1 of 4
    // moves records 2 and 3 to places 1 and 2.
    if (index + 1 != array.m_count)
        std::memmove(recordAt(target, type, index), recordAt(array.m_data, type, index + 1),
                     (array.m_count - index - 1) * size);
    if (target != array.m_data)
    {
        libraryMemoryFree(array.m_data, __FILE__, __LINE__);
        array.m_data = block;
    }
    array.m_count -= 1;
    // For the last record allocateRecords was asked for zero records and returned null, so the old
    // block is still in place. It is released here to keep the rule that an empty vector has a
    // null block.
    if (array.m_count == 0)
    {
        libraryMemoryFree(array.m_data, __FILE__, __LINE__);
        array.m_data = nullptr;
    }
}

bool tvLibArrayType::s_move(tvLibArrayValue& array, const tvTypeRegistration& type, uint32_t index, int32_t offset)
{
    // Computed in 64 bits so that index 0 with offset -1 gives -1 and is refused, instead of
    // wrapping round to a huge unsigned index.
    const int64_t target = static_cast<int64_t>(index) + offset;
    if (index >= array.m_count || target < 0 || target >= array.m_count)
        return false;
    const size_t size = type.getSize();
    // Without memory for one spare record the swap is refused with the vector unchanged, so false
    // does not always mean that an index was out of range.
    void* scratch = libraryMemoryAlloc(size, __FILE__, __LINE__, "tvLibArray");
    if (scratch == nullptr)
        return false;
    unsigned char* a = recordAt(array.m_data, type, index);
    unsigned char* b = recordAt(array.m_data, type, static_cast<uint32_t>(target));
    // Only these two records trade places: moving record 0 by 2 swaps it with record 2 and leaves
    // record 1 alone. Plain bytes are enough, since ownership travels with them and nothing is
    // created or destroyed.
    std::memcpy(scratch, a, size);
    std::memcpy(a, b, size);
    std::memcpy(b, scratch, size);
    libraryMemoryFree(scratch, __FILE__, __LINE__);
    return true;
}

const tvLibRecordType tvLibRecordType::s_instance{};
const tvLibRecordPtrType tvLibRecordPtrType::s_instance{};
const tvLibArrayType tvLibArrayType::s_instance{};

} // namespace CommonCore
