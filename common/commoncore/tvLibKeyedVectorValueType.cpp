// tvLibKeyedVectorValueType.cpp
#include "common/commoncore/tvLibKeyedVectorValueType.h"

#include "common/commoncore/tvLibImageCheck.h"
#include "common/commoncore/tvTypeRegistration.h"

#include <cstring>
#include <memory>

namespace CommonCore
{
namespace
{
// Unchecked downcast: each field handed to the value types here must really be a
// tvFieldRegistration, since the element class and the key-node functions are read through it.
const tvFieldRegistration& registrationOf(const tvLibFieldDefault& field)
{
    return static_cast<const tvFieldRegistration&>(field);
}

const tvTypeRegistration* elementClass(const tvLibFieldDefault& field)
{
    return registrationOf(field).getElementClass();
}

// Yields null when the slots object is not an instance recorder, as with DiscardedSlots. The
// result is passed on to readInstance as an optional argument, so null is a normal outcome.
tvTypeInstanceRecorder* recorderOf(tvLibPointerSlots& slots) { return dynamic_cast<tvTypeInstanceRecorder*>(&slots); }

// Pointer slots of a scratch record that does not outlive the read.
class DiscardedSlots final : public tvLibPointerSlots
{
public:
    void addPointerSlot(void* /*slot*/) override {}
};

// Null and empty names are refused in the same way. The editing operations test this before they
// allocate or change anything.
bool isValidName(const char* name) { return name != nullptr && name[0] != 0; }

// Only meaningful for pointer vectors, where m_data is a block of record pointers. On a vector of
// inline records it would reinterpret record bytes as pointers.
void** pointersOf(const tvLibKeyedArrayValue& array) { return static_cast<void**>(array.m_data); }

// Describes the vector part so that one element loop serves both layouts. Inline vectors pass the
// record size as the stride; pointer vectors pass 0, and element(i) then has to yield the record
// itself, because callers hand its result straight to the key-node function.
tvKeyedIndexElements elementsOf(const tvLibKeyedArrayValue& array, const tvTypeRegistration& type, bool pointers)
{
    return tvKeyedIndexElements{array.m_data, array.m_count, pointers ? 0u : type.getSize()};
}

// Registers the addresses of the node's three link fields rather than what they hold, so it can
// run before the links have been set.
void recordLinks(tvIntrusiveRBNode* node, tvLibPointerSlots& slots)
{
    slots.addPointerSlot(&node->m_first);
    slots.addPointerSlot(&node->m_second);
    slots.addPointerSlot(&node->m_parentAndColour);
}

// As tvKeyedIndex::buildInteger, for the field's untyped key-node function.
bool buildIntegerIndex(tvIntrusiveRBTree& index, const tvKeyedIndexElements& elements, tvFieldIntegerKeyFunction keyOf,
                       tvLibPointerSlots* slots)
{
    if (slots != nullptr)
    {
        // The tree's sentinel and root holder are nodes inside the stored value itself, so their
        // links are registered along with those of the elements.
        recordLinks(index.getSentinel(), *slots);
        recordLinks(index.getRootHolder(), *slots);
    }
    index.init();
    // Without a key-node function nothing can be indexed. An empty vector is still a valid result;
    // a vector with elements fails.
    if (keyOf == nullptr)
        return elements.m_count == 0;
    for (uint32_t i = 0; i < elements.m_count; ++i)
    {
        void* element = elements.element(i);
        auto* key = element != nullptr ? static_cast<tvLibIntegerKey*>(keyOf(element)) : nullptr;
        if (key == nullptr)
            return false;
        // The node may still carry links from an index that was built before its record moved or
        // was copied, so they are dropped before the insert.
        key->unlink();
        // Insertion fails on a key that is already present. With keys 5, 9, 5 the third element
        // ends the build with false, and the first two stay linked, so a caller must not use the
        // index after a failure.
        if (!tvKeyedIndex::insertInteger(index, key))
            return false;
    }
    // Element links are registered in a second pass, once every insert has succeeded. The first
    // pass has already shown that each element yields a key node, so the results need no null test
    // here.
    for (uint32_t i = 0; i < elements.m_count && slots != nullptr; ++i)
        recordLinks(static_cast<tvLibIntegerKey*>(keyOf(elements.element(i))), *slots);
    return true;
}

// Empties the index and inserts every element's key node in vector order.
bool rebuildIndex(tvLibKeyedArrayValue& array, const tvTypeRegistration& type, bool pointers, bool integerKeys,
                  const tvFieldRegistration& field, tvLibPointerSlots* slots)
{
    // The description takes m_data and m_count as they are now, so the vector part must be final
    // before the rebuild. Both build paths write into array.m_index.
    const tvKeyedIndexElements elements = elementsOf(array, type, pointers);
    if (integerKeys)
        return buildIntegerIndex(array.m_index, elements, field.getIntegerKeyFunction(), slots);
    return tvKeyedIndex::buildText(array.m_index, elements, field.getTextKeyFunction(), slots);
}

// Used by the editing operations, which work on live records and therefore pass null for the
// pointer slots.
bool rebuildTextIndex(tvLibKeyedArrayValue& array, const tvTypeRegistration& type, bool pointers,
                      tvFieldTextKeyFunction keyOf)
{
    return tvKeyedIndex::buildText(array.m_index, elementsOf(array, type, pointers), keyOf, nullptr);
}

// The position of the element whose key node is key; count when none.
// keyOf(element) yields an element's key node.
template <typename KeyOf>
uint32_t indexOfKey(const tvLibKeyedArrayValue& array, const tvTypeRegistration& type, bool pointers, const void* key,
                    KeyOf keyOf)
{
    // A failed index lookup arrives here as a null key and leaves as the count, so callers need
    // only the one test, index below count, to cover both a missing name and an unknown node.
    if (key == nullptr || keyOf == nullptr || array.m_count == 0)
        return array.m_count;
    if (!pointers)
    {
        // Every record holds its key node at the same offset.
        auto* data = static_cast<unsigned char*>(array.m_data);
        // Measured on the first record, which exists because an empty vector has already returned.
        const auto offset = reinterpret_cast<unsigned char*>(keyOf(data)) - data;
        // Steps back from the key node to the start of its record. With data at 1000, records of
        // 48 bytes and the node at offset 16, a key at 1112 gives record 1096, and 96 / 48 is
        // index 2.
        const auto* record = static_cast<const unsigned char*>(key) - offset;
        // An address before the block would turn into a huge unsigned distance, and a record size
        // of 0 would divide by zero.
        if (record < data || type.getSize() == 0)
            return array.m_count;
        const uint64_t index = static_cast<uint64_t>(record - data) / type.getSize();
        // The division rounds down, so an address that is not exactly a record's key node could
        // still give a plausible index. Asking that record for its own node and comparing settles
        // it.
        if (index < array.m_count && keyOf(data + index * type.getSize()) == key)
            return static_cast<uint32_t>(index);
        return array.m_count;
    }
    // Pointer records lie at unrelated addresses, so no arithmetic leads from a node to its
    // position and the vector is searched in order. Null entries are passed over.
    for (uint32_t i = 0; i < array.m_count; ++i)
    {
        void* record = pointersOf(array)[i];
        if (record != nullptr && keyOf(record) == key)
            return i;
    }
    return array.m_count;
}

uint32_t indexOfTextKey(const tvLibKeyedArrayValue& array, const tvTypeRegistration& type, bool pointers,
                        tvFieldTextKeyFunction keyOf, const void* key)
{
    return indexOfKey(array, type, pointers, key, keyOf);
}

// The index must be below the count; callers test that first. For pointer vectors the result is
// the record, not the address of its slot in the block.
void* elementAt(const tvLibKeyedArrayValue& array, const tvTypeRegistration& type, bool pointers, uint32_t index)
{
    return elementsOf(array, type, pointers).element(index);
}

// Gives the record's key node a new text and puts it back into the index.
// On failure the node keeps (and is indexed under) its old text.
bool renameRecord(tvIntrusiveRBTree& index, tvFieldTextKeyFunction keyOf, void* record, const char* newName)
{
    // The new name must not be in the index, and that includes the record's own present name:
    // renaming "a" to "a" returns false and changes nothing.
    if (record == nullptr || keyOf == nullptr || !isValidName(newName) ||
        tvKeyedIndex::findText(index, newName) != nullptr)
        return false;
    tvLibTextKey* key = keyOf(record);
    if (key == nullptr)
        return false;
    // The old text is kept until the new one is stored, so that a failure
    // (no library memory) leaves the node as it was.
    char* oldText = key->m_text;
    // The hash belongs to the old text and is saved with it, because both must be put back
    // together if the rename fails.
    const uint32_t oldHash = key->m_hash;
    // The node leaves the tree before its key changes. Changing the text or hash of a linked node
    // would leave it at a position that no longer matches its key, and lookups could miss it.
    index.erase(key);
    // Detaches the old text so that setText works on an empty node, and so that a null m_text
    // afterwards shows that the new text could not be stored.
    key->m_text = nullptr;
    key->setText(newName);
    if (key->m_text != nullptr && tvKeyedIndex::insertText(index, key))
    {
        // The old text is released only here, after the new one is both stored and indexed.
        libraryMemoryFree(oldText, __FILE__, __LINE__);
        return true;
    }
    libraryMemoryFree(key->m_text, __FILE__, __LINE__);
    key->m_text = oldText;
    key->m_hash = oldHash;
    // The old key was in this index a moment ago and nothing was inserted since, so putting it
    // back meets no duplicate.
    tvKeyedIndex::insertText(index, key);
    return false;
}

// The vector part of the pointer vectors.
bool readPointers(tvLibKeyedArrayValue& array, const char* fieldName, tvTypeRegistration& type,
                  tvLibValueReader& reader, tvLibTextPool& pool, tvLibPointerSlots& slots, uint32_t options)
{
    // An absent element is not an error: the caller has already set the count to 0 and the data to
    // null, so the vector simply stays empty.
    if (!reader.enterChild(fieldName))
        return true;
    const uint32_t count = reader.countChildElements();
    if (count == 0)
        return reader.leave();
    // The count is widened to 64 bits before the multiplication, so the byte size cannot wrap in
    // 32 bits.
    void* block = pool.allocate(static_cast<uint64_t>(count) * sizeof(void*));
    if (block == nullptr)
        return false;
    // Null until read: a failed read leaves a vector that destroy can walk.
    std::memset(block, 0, static_cast<size_t>(count) * sizeof(void*));
    // The block and the full count are published before any record is read, so after a failure the
    // vector describes the records made so far followed by null entries.
    array.m_data = block;
    array.m_count = count;
    if (!reader.enterFirstChild())
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i != 0 && !reader.enterNextSibling())
            return false;
        // The element's name selects the class, which is how a vector of a base class receives
        // derived records. An unknown name or an abstract class fails the whole read.
        const tvTypeRegistration* recordClass = type.findByElementName(reader.getName());
        if (recordClass == nullptr || recordClass->isAbstract())
            return false;
        // The slot is the pointer's place in the new block. It is registered before the record's
        // own slots, which readInstance adds below.
        void** slot = pointersOf(array) + i;
        slots.addPointerSlot(slot);
        void* record = pool.allocate(recordClass->getSize());
        if (record == nullptr)
            return false;
        *slot = record;
        // The record gets its constructed state before the fields are read, so fields that the
        // input does not mention still have defined values.
        tvLibConstructRecord(*recordClass, record);
        if (!recordClass->readInstance(record, reader, pool, slots, options, recorderOf(slots)))
            return false;
    }
    // Two levels are open at this point. With three records, the reader entered the first child
    // and moved on twice, so the first leave closes the third record and the second closes the
    // field's own element.
    return reader.leave() && reader.leave();
}

// The record's own class when it is known and derives from type.
const tvTypeRegistration& recordClassOf(const tvTypeRegistration& type, const void* record)
{
    // Falls back to the element class when the record's class is unknown or is not derived from
    // it, so callers always get a class they can write or copy with.
    const tvTypeRegistration* recordClass = type.dynamicType(record);
    return recordClass != nullptr && recordClass->isKindOf(&type) ? *recordClass : type;
}
} // namespace

// ---------------------------------------------------------------------------
// Integer key nodes

bool tvLibIntKeyType::read(void* value, const char* /*fieldName*/, tvLibValueReader& reader, tvLibTextPool& pool,
                           tvLibPointerSlots& /*slots*/, uint32_t options, const tvLibFieldDefault& field) const
{
    // The element class of this field is the class of the record the key is taken from, which may
    // differ from the class that holds the node.
    const tvTypeRegistration* type = elementClass(field);
    // The key class may be the class that holds this node (the key is read
    // from the holder's own element): inside the scratch read, the scratch
    // record's node is left alone instead of reading without end.
    thread_local bool s_reading = false;
    // Reached when the scratch record itself contains an integer key node. Returning true lets the
    // outer read finish. The flag is per thread, so reads on other threads are not affected.
    if (s_reading)
        return true;
    if (type == nullptr || type->getSize() == 0)
        return false;
    // The key is the record's first 32-bit integer field (lowest offset).
    const tvFieldRegistration* keyField = nullptr;
    // Walks the class and then its bases, because each class lists only its own fields. The lowest
    // offset wins whatever the order of registration: candidates at 24 and 8 give the one at 8.
    for (const tvTypeRegistration* current = type; current != nullptr; current = current->getBase())
        for (const tvFieldRegistration* f = current->getFirstField(); f != nullptr; f = f->getNext())
        {
            const tvLibValueType* kind = f->getValueType();
            if ((kind == &tvLibInt32Type::s_instance || kind == &tvLibUInt32Type::s_instance) &&
                (keyField == nullptr || f->getOffset() < keyField->getOffset()))
                keyField = f;
        }
    // The four key bytes must lie inside the record: in a 16-byte class offset 12 is the last that
    // passes, as 12 + 4 = 16. Widening first keeps the sum from wrapping.
    if (keyField == nullptr || static_cast<uint64_t>(keyField->getOffset()) + 4 > type->getSize())
        return false;

    alignas(16) unsigned char local[256];
    std::unique_ptr<unsigned char[]> large;
    unsigned char* scratch = local;
    // Records of up to 256 bytes use the stack buffer; one of 257 bytes or more gets a heap block,
    // which unique_ptr frees on every return.
    if (type->getSize() > sizeof(local))
    {
        large.reset(new unsigned char[type->getSize()]);
        scratch = large.get();
    }
    tvLibConstructRecord(*type, scratch);
    // What the scratch record points at lives in the pool; its slots would
    // name scratch storage, so none are recorded.
    DiscardedSlots discarded;
    s_reading = true;
    // Reads the whole record from the reader's current element, not from a child named after the
    // field, which is why the field name is unused.
    const bool read = type->readInstance(scratch, reader, pool, discarded, options, nullptr);
    s_reading = false;
    if (!read)
        return false;
    auto* node = static_cast<tvLibIntegerKey*>(value);
    // Copies the four bytes as they are, for signed and unsigned key fields alike. The scratch
    // storage is not needed after this.
    std::memcpy(&node->m_key, scratch + keyField->getOffset(), sizeof(int32_t));
    node->unlink();
    return true;
}

bool tvLibIntKeyType::write(const void* /*value*/, const char* /*fieldName*/, tvLibValueWriter& /*writer*/,
                            const tvLibFieldDefault& /*field*/) const
{
    // Reports success, since returning false would make the writing of the holding record fail.
    return true;
}

void tvLibIntKeyType::setDefault(void* value, const tvLibFieldDefault& /*field*/) const
{
    auto* node = static_cast<tvLibIntegerKey*>(value);
    node->unlink();
    node->m_key = 0;
}

void tvLibIntKeyType::destroy(void* /*value*/, const tvLibFieldDefault& /*field*/) const {}

void tvLibIntKeyType::copy(const void* source, void* target, const tvLibFieldDefault& /*field*/) const
{
    // The key travels with the record (a copied keyed vector is indexed by
    // it); like a text key, the target starts unlinked.
    auto* node = static_cast<tvLibIntegerKey*>(target);
    node->m_key = static_cast<const tvLibIntegerKey*>(source)->m_key;
    node->unlink();
}

bool tvLibIntKeyType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& /*field*/) const
{
    // The node alone is handed over, tagged with its key kind. Its tree is reported separately by
    // the checkLoaded of the keyed vector.
    return check.checkKeyNode(static_cast<const tvLibIntegerKey*>(value), tvLibKeyKind::Integer);
}

// ---------------------------------------------------------------------------
// Keyed vectors

bool tvLibKeyedVectorType::read(void* value, const char* fieldName, tvLibValueReader& reader, tvLibTextPool& pool,
                                tvLibPointerSlots& slots, uint32_t options, const tvLibFieldDefault& field) const
{
    auto& array = *static_cast<tvLibKeyedArrayValue*>(value);
    // The index starts empty so that each early failure below leaves a tree with no links to
    // records.
    array.m_index.init();
    tvTypeRegistration* type = registrationOf(field).getElementClass();
    if (type == nullptr)
        return false;
    if (m_pointers)
    {
        // Only the pointer layout registers the data slot here. For inline records the whole
        // vector part, slots included, is left to the plain array type.
        slots.addPointerSlot(&array.m_data);
        array.m_count = 0;
        array.m_data = nullptr;
        if (!readPointers(array, fieldName, *type, reader, pool, slots, options))
            return false;
    }
    else if (!tvLibArrayType::s_instance.read(value, fieldName, reader, pool, slots, options, field))
        return false;
    // The index is built after all records are in place, because its links point into them. Its
    // failure, such as a duplicate key, fails the whole read.
    return rebuildIndex(array, *type, m_pointers, m_integerKeys, registrationOf(field), &slots);
}

bool tvLibKeyedVectorType::write(const void* value, const char* fieldName, tvLibValueWriter& writer,
                                 const tvLibFieldDefault& field) const
{
    if (!m_pointers)
        return tvLibArrayType::s_instance.write(value, fieldName, writer, field);
    const auto& array = *static_cast<const tvLibKeyedArrayValue*>(value);
    // An empty vector writes no element at all, which readPointers takes as an empty vector when
    // it reads the field again.
    if (array.m_count == 0)
        return true;
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr || !writer.openElement(fieldName))
        return false;
    bool written = true;
    for (uint32_t i = 0; i < array.m_count && written; ++i)
    {
        // Each record is written under its own class, so that its element name leads back to that
        // class on reading. Null entries are skipped and do not come back.
        const void* record = pointersOf(array)[i];
        if (record != nullptr)
            written = recordClassOf(*type, record).writeInstance(record, writer, true);
    }
    // The element is closed even after a record failed to write, which keeps the opened and closed
    // elements paired; the failure is still returned.
    return writer.closeElement() && written;
}

void tvLibKeyedVectorType::setDefault(void* value, const tvLibFieldDefault& /*field*/) const
{
    auto& array = *static_cast<tvLibKeyedArrayValue*>(value);
    array.m_count = 0;
    array.m_data = nullptr;
    array.m_index.init();
}

void tvLibKeyedVectorType::destroy(void* value, const tvLibFieldDefault& field) const
{
    auto& array = *static_cast<tvLibKeyedArrayValue*>(value);
    // The nodes die with their records: forget them first.
    array.m_index.init();
    if (!m_pointers)
    {
        tvLibArrayType::s_instance.destroy(value, field);
        return;
    }
    const tvTypeRegistration* type = elementClass(field);
    // The records are destroyed before the block that holds their pointers is freed. After a
    // failed read the walk also meets null entries.
    for (uint32_t i = 0; i < array.m_count && type != nullptr; ++i)
        type->destroyInstance(pointersOf(array)[i], __FILE__, __LINE__);
    libraryMemoryFree(array.m_data, __FILE__, __LINE__);
    // Count and data are reset, so the value is an empty vector again and copy can fill it
    // straight away.
    array.m_count = 0;
    array.m_data = nullptr;
}

void tvLibKeyedVectorType::copy(const void* source, void* target, const tvLibFieldDefault& field) const
{
    // Copying a vector onto itself must stop here, since destroying the target would destroy the
    // source too.
    if (source == target)
        return;
    const auto& from = *static_cast<const tvLibKeyedArrayValue*>(source);
    auto& to = *static_cast<tvLibKeyedArrayValue*>(target);
    // The target's old records go first. From here on a failure leaves the target empty, not with
    // its former content.
    destroy(target, field);
    const tvTypeRegistration* type = elementClass(field);
    if (type == nullptr)
        return;
    if (!m_pointers)
        tvLibArrayType::s_instance.copy(source, target, field);
    else if (from.m_count != 0)
    {
        // Sized for every source entry, though fewer may be used when some are left out.
        void* block = libraryMemoryAlloc(static_cast<uint64_t>(from.m_count) * sizeof(void*), __FILE__, __LINE__,
                                         "tvLibKeyedPtrArray");
        if (block == nullptr)
            return;
        to.m_data = block;
        // Records that cannot be copied are left out rather than kept null.
        for (uint32_t i = 0; i < from.m_count; ++i)
        {
            const void* record = pointersOf(from)[i];
            if (record == nullptr)
                continue;
            // Cloning under the record's own class keeps the fields of derived records, which a
            // copy under the element class would lose.
            const tvTypeRegistration& recordClass = recordClassOf(*type, record);
            void* copy = recordClass.createInstance(__FILE__, __LINE__);
            if (copy == nullptr)
                continue;
            recordClass.copyInstance(record, copy, false);
            // The count doubles as the write position, so the copies stay packed: a source of A,
            // null, B becomes two entries, the copies of A and B, in that order.
            pointersOf(to)[to.m_count++] = copy;
        }
        // If nothing was copied, the block is given back, so an empty vector never keeps one.
        if (to.m_count == 0)
        {
            libraryMemoryFree(block, __FILE__, __LINE__);
            to.m_data = nullptr;
        }
    }
    // The copied nodes are unlinked and belong to new records, so the target needs an index of its
    // own. No slots are passed, because this is not a read.
    rebuildIndex(to, *type, m_pointers, m_integerKeys, registrationOf(field), nullptr);
}

namespace
{
// Each element of a keyed vector is indexed: it exists, and its key node lies
// inside it.
template <bool IntegerKeys>
bool checkElementKey(const void* element, tvLibImageCheck& check, const void* context)
{
    if (element == nullptr)
        return false;
    // The context is the field registration that checkLoaded passes along with this function;
    // another type here would be misread.
    const tvFieldRegistration& field = *static_cast<const tvFieldRegistration*>(context);
    void* record = const_cast<void*>(element);
    const tvIntrusiveRBNode* node = nullptr;
    if constexpr (IntegerKeys)
        node = static_cast<const tvLibIntegerKey*>(field.getIntegerKeyFunction()(record));
    else
        node = field.getTextKeyFunction()(record);
    // The two kinds of key node are different types, so the space needed inside the element
    // depends on the kind.
    const uint64_t keySize = IntegerKeys ? sizeof(tvLibIntegerKey) : sizeof(tvLibTextKey);
    const uintptr_t at = reinterpret_cast<uintptr_t>(node);
    const uintptr_t start = reinterpret_cast<uintptr_t>(element);
    // The range is tested before the node is examined, so a node outside its element is never
    // passed on. A null node has address 0 and fails the first test. For a 40-byte node in a
    // 64-byte class, offset 24 passes (64) and offset 32 fails (72). In pointer vectors the node
    // must fit the element class, even if the record is of a larger derived one.
    return at >= start && at - start + keySize <= field.getElementClass()->getSize() &&
           check.checkKeyNode(node, IntegerKeys ? tvLibKeyKind::Integer : tvLibKeyKind::Text);
}
} // namespace

bool tvLibKeyedVectorType::checkLoaded(const void* value, tvLibImageCheck& check, const tvLibFieldDefault& field) const
{
    const auto& array = *static_cast<const tvLibKeyedArrayValue*>(value);
    check.addTree(array.m_index, m_integerKeys ? tvLibKeyKind::Integer : tvLibKeyKind::Text);
    const tvFieldRegistration& registration = registrationOf(field);
    const tvTypeRegistration* type = registration.getElementClass();
    // Without an element class the elements cannot be checked, so only a completely empty vector
    // is accepted.
    if (type == nullptr)
        return array.m_count == 0 && array.m_data == nullptr;
    // checkElementKey calls the key-node function without testing it, so a missing one is refused
    // here as soon as there is an element.
    if (array.m_count != 0 && (m_integerKeys ? registration.getIntegerKeyFunction() == nullptr
                                             : registration.getTextKeyFunction() == nullptr))
        return false;
    const tvLibImageCheck::ElementCheck keyCheck = m_integerKeys ? &checkElementKey<true> : &checkElementKey<false>;
    return m_pointers ? check.checkOwnedPointers(*type, pointersOf(array), array.m_count, keyCheck, &registration)
                      : check.checkOwnedRecords(*type, array.m_data, array.m_count, keyCheck, &registration);
}

void* tvLibKeyedVectorType::s_findText(const tvLibKeyedArrayValue& array, const tvTypeRegistration& type, bool pointers,
                                       tvFieldTextKeyFunction keyOf, const char* name)
{
    // The tree yields a key node, not a record. The node is turned into a position and then into
    // the element, and a missing name passes through as a null node and gives null.
    const tvLibTextKey* key = tvKeyedIndex::findText(array.m_index, name);
    const uint32_t index = indexOfTextKey(array, type, pointers, keyOf, key);
    return index < array.m_count ? elementAt(array, type, pointers, index) : nullptr;
}

void* tvLibKeyedVectorType::s_findInteger(const tvLibKeyedArrayValue& array, const tvTypeRegistration& type,
                                          bool pointers, tvFieldIntegerKeyFunction keyOf, int32_t key)
{
    const tvLibIntegerKey* node = tvKeyedIndex::findInteger(array.m_index, key);
    // This test comes before the call because indexOfKey is given the integer key-node function
    // directly and would otherwise only report the count.
    if (keyOf == nullptr)
        return nullptr;
    const uint32_t index = indexOfKey(array, type, pointers, node, keyOf);
    return index < array.m_count ? elementAt(array, type, pointers, index) : nullptr;
}

// ---------------------------------------------------------------------------
// Editing records with text keys

void* tvLibKeyedArrayType::s_add(tvLibKeyedArrayValue& array, const tvTypeRegistration& type,
                                 tvFieldTextKeyFunction keyOf, const char* name)
{
    // All refusals that need no allocation come first, so the vector and its index are untouched
    // by them.
    if (keyOf == nullptr || !isValidName(name) || tvKeyedIndex::findText(array.m_index, name) != nullptr)
        return nullptr;
    const uint32_t last = array.m_count;
    // Insertion at the end keeps the positions of the existing records, but pointers to them taken
    // earlier may no longer be valid afterwards.
    if (!tvLibArrayType::s_insertAt(array, type, last))
        return nullptr;
    // Fetched only after the insertion, since the block may have been replaced.
    void* record = elementAt(array, type, false, last);
    tvLibTextKey* key = keyOf(record);
    if (key != nullptr)
        key->setText(name);
    // The records moved: their nodes are linked again from an empty index.
    if (key != nullptr && key->m_text != nullptr && rebuildTextIndex(array, type, false, keyOf))
        return record;
    // No text could be stored (no library memory): the new record goes again.
    tvLibArrayType::s_eraseAt(array, type, last);
    // Removing the record disturbs the index again, so it is rebuilt over the records that remain.
    rebuildTextIndex(array, type, false, keyOf);
    return nullptr;
}

void tvLibKeyedArrayType::s_eraseAt(tvLibKeyedArrayValue& array, const tvTypeRegistration& type,
                                    tvFieldTextKeyFunction keyOf, uint32_t index)
{
    if (index >= array.m_count)
        return;
    // The tree forgets all nodes before one record is destroyed and the later ones move, so it
    // holds no link into storage that is changing.
    array.m_index.init();
    tvLibArrayType::s_eraseAt(array, type, index);
    rebuildTextIndex(array, type, false, keyOf);
}

bool tvLibKeyedArrayType::s_erase(tvLibKeyedArrayValue& array, const tvTypeRegistration& type,
                                  tvFieldTextKeyFunction keyOf, const char* name)
{
    if (keyOf == nullptr)
        return false;
    // The position is worked out before anything is erased, while the node found by the index is
    // still valid.
    const uint32_t index = indexOfTextKey(array, type, false, keyOf, tvKeyedIndex::findText(array.m_index, name));
    if (index >= array.m_count)
        return false;
    s_eraseAt(array, type, keyOf, index);
    return true;
}

bool tvLibKeyedArrayType::s_renameAt(tvLibKeyedArrayValue& array, const tvTypeRegistration& type,
                                     tvFieldTextKeyFunction keyOf, uint32_t index, const char* newName)
{
    if (index >= array.m_count)
        return false;
    // A rename moves no record, so one node is taken out and put back and the rest of the index
    // stays as it is.
    return renameRecord(array.m_index, keyOf, elementAt(array, type, false, index), newName);
}

bool tvLibKeyedArrayType::s_rename(tvLibKeyedArrayValue& array, const tvTypeRegistration& type,
                                   tvFieldTextKeyFunction keyOf, const char* oldName, const char* newName)
{
    if (keyOf == nullptr)
        return false;
    const uint32_t index = indexOfTextKey(array, type, false, keyOf, tvKeyedIndex::findText(array.m_index, oldName));
    return index < array.m_count && s_renameAt(array, type, keyOf, index, newName);
}

bool tvLibKeyedArrayType::s_renameByAddress(tvLibKeyedArrayValue& array, const tvTypeRegistration& type,
                                            tvFieldTextKeyFunction keyOf, const void* record, const char* newName)
{
    const auto* data = static_cast<const unsigned char*>(array.m_data);
    const auto* address = static_cast<const unsigned char*>(record);
    if (data == nullptr || address < data || type.getSize() == 0)
        return false;
    // Any address inside a record will do, not just its start: with data at 1000 and 48-byte
    // records, 1100 gives 100 / 48 = 2. An address past the last record gives an index that is not
    // below the count.
    const uint64_t index = static_cast<uint64_t>(address - data) / type.getSize();
    return index < array.m_count && s_renameAt(array, type, keyOf, static_cast<uint32_t>(index), newName);
}

void* tvLibKeyedPtrArrayType::s_create(tvLibKeyedArrayValue& array, const tvTypeRegistration& type,
                                       tvFieldTextKeyFunction keyOf, const char* name)
{
    // Checked here as well as in s_add, so that no record is created only to be destroyed for a
    // bad name.
    if (!isValidName(name) || tvKeyedIndex::findText(array.m_index, name) != nullptr)
        return nullptr;
    void* record = type.createInstance(__FILE__, __LINE__);
    if (record == nullptr)
        return nullptr;
    if (s_add(array, keyOf, name, record))
        return record;
    // s_add takes ownership only on success, so after a failure the record still belongs to this
    // function and has to be destroyed here.
    type.destroyInstance(record, __FILE__, __LINE__);
    return nullptr;
}

bool tvLibKeyedPtrArrayType::s_add(tvLibKeyedArrayValue& array, tvFieldTextKeyFunction keyOf, const char* name,
                                   void* record)
{
    if (record == nullptr || keyOf == nullptr || !isValidName(name) ||
        tvKeyedIndex::findText(array.m_index, name) != nullptr)
        return false;
    tvLibTextKey* key = keyOf(record);
    // A linked node is already part of some index. Linking it a second time would overwrite the
    // links that the other tree relies on.
    if (key == nullptr || key->isLinked())
        return false;
    // The block is allocated before the key text is set, so running out of memory here leaves the
    // caller's record unchanged.
    void* block = libraryMemoryAlloc(static_cast<uint64_t>(array.m_count + 1) * sizeof(void*), __FILE__, __LINE__,
                                     "tvLibKeyedPtrArray");
    if (block == nullptr)
        return false;
    key->setText(name);
    if (key->m_text == nullptr)
    {
        libraryMemoryFree(block, __FILE__, __LINE__);
        return false;
    }
    if (array.m_count != 0)
        std::memcpy(block, array.m_data, static_cast<size_t>(array.m_count) * sizeof(void*));
    // The new block holds exactly one pointer more than the old: with three records, three
    // pointers are copied and the new one goes to position 3. The old block is released only after
    // that copy.
    static_cast<void**>(block)[array.m_count] = record;
    libraryMemoryFree(array.m_data, __FILE__, __LINE__);
    array.m_data = block;
    array.m_count += 1;
    // The records did not move: only the new node joins the index.
    tvKeyedIndex::insertText(array.m_index, key);
    return true;
}

void tvLibKeyedPtrArrayType::s_eraseAt(tvLibKeyedArrayValue& array, const tvTypeRegistration& type,
                                       tvFieldTextKeyFunction keyOf, uint32_t index)
{
    if (index >= array.m_count)
        return;
    void** pointers = pointersOf(array);
    // Saved before the gap is closed, because the move overwrites this entry.
    void* record = pointers[index];
    // The ranges overlap, hence memmove. Erasing index 1 of 5 moves 5 - 1 - 1 = 3 pointers down;
    // erasing the last moves none.
    std::memmove(pointers + index, pointers + index + 1,
                 static_cast<size_t>(array.m_count - index - 1) * sizeof(void*));
    array.m_count -= 1;
    // The block is not shrunk as records go; it is released only when the last pointer has been
    // removed.
    if (array.m_count == 0)
    {
        libraryMemoryFree(array.m_data, __FILE__, __LINE__);
        array.m_data = nullptr;
    }
    if (record == nullptr)
        return;
    // The key node lives inside the record, so it must leave the tree before the record is
    // destroyed. The other records have not moved and their nodes stay linked.
    if (keyOf != nullptr)
        array.m_index.erase(keyOf(record));
    type.destroyInstance(record, __FILE__, __LINE__);
}

bool tvLibKeyedPtrArrayType::s_erase(tvLibKeyedArrayValue& array, const tvTypeRegistration& type,
                                     tvFieldTextKeyFunction keyOf, const char* name)
{
    if (keyOf == nullptr)
        return false;
    const uint32_t index = indexOfTextKey(array, type, true, keyOf, tvKeyedIndex::findText(array.m_index, name));
    if (index >= array.m_count)
        return false;
    s_eraseAt(array, type, keyOf, index);
    return true;
}

bool tvLibKeyedPtrArrayType::s_renameAt(tvLibKeyedArrayValue& array, tvFieldTextKeyFunction keyOf, uint32_t index,
                                        const char* newName)
{
    // renameRecord also refuses a null entry, so only the range needs a test here.
    return index < array.m_count && renameRecord(array.m_index, keyOf, pointersOf(array)[index], newName);
}

bool tvLibKeyedPtrArrayType::s_rename(tvLibKeyedArrayValue& array, tvFieldTextKeyFunction keyOf, const char* oldName,
                                      const char* newName)
{
    if (keyOf == nullptr)
        return false;
    const tvLibTextKey* key = tvKeyedIndex::findText(array.m_index, oldName);
    // Searches the pointers itself, as indexOfTextKey would need an element class that this
    // function is not given. If the old name is not in the index, the loop does not run.
    for (uint32_t i = 0; key != nullptr && i < array.m_count; ++i)
    {
        void* record = pointersOf(array)[i];
        if (record != nullptr && keyOf(record) == key)
            return s_renameAt(array, keyOf, i, newName);
    }
    return false;
}

// The value types keep no state per field, so one constant object of each serves all fields; what
// differs between fields comes in through the field argument of each call.
const tvLibIntKeyType tvLibIntKeyType::s_instance{};
const tvLibKeyedArrayType tvLibKeyedArrayType::s_instance{};
const tvLibKeyedPtrArrayType tvLibKeyedPtrArrayType::s_instance{};
const tvLibIntKeyedArrayType tvLibIntKeyedArrayType::s_instance{};
const tvLibIntKeyedPtrArrayType tvLibIntKeyedPtrArrayType::s_instance{};

} // namespace CommonCore
