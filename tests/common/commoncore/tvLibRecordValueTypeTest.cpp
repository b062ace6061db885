// Record-holding value types (embedded record, record pointer, vector of
// records) over a small registered class, read from a fake element tree and
// written to a trace. Run-time copies own library memory: ASan shows leaks and
// double frees.
#include "common/commoncore/tvLibRecordValueType.h"
#include "tests/common/commoncore/tvLibTestSupport.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "engine/world/worldgame/wgaLibraryMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

using namespace CommonCore;
using namespace tvLibTest;

namespace
{
// The count and the text check different things: the count shows which record sits where, the text
// shows whether memory was shared, copied or freed.
struct Item
{
    int32_t m_count;
    tvLibString m_name;
};

// One member for each way to hold an Item: in place, behind an owned pointer, and in a counted
// block.
struct Holder
{
    Item m_item;
    Item* m_pointer;
    tvLibArrayValue m_items;
};

// 5 differs from zero, so a defaulted record can be told from a merely cleared one.
void countDefault(void* value) { *static_cast<int32_t*>(value) = 5; }
void nameDefault(void* value) { *static_cast<const char**>(value) = "unnamed"; }


// Item and Holder registered in a registry of their own.
struct tvLibRecordValueTypeTest : ::testing::Test
{
    // Members are built in this order and destroyed in reverse. The registry must therefore stay
    // ahead of the types that take its address, and the types ahead of their fields.
    tvTypeRegistry registry;
    tvTypeRegistrationOf<Item> item{"tstLibItem", "item", nullptr, false, nullptr, nullptr, nullptr, &registry};
    tvTypeRegistrationOf<Holder> holder{"tstLibHolder", "holder", nullptr, false, nullptr, nullptr, nullptr, &registry};
    // The false before the default function marks the field as not required, so a missing count
    // attribute becomes 5 instead of failing the read.
    tvFieldRegistration count{"count", &item,         &tvLibInt32Type::s_instance,
                              nullptr, nullptr,       offsetof(Item, m_count),
                              false,   &countDefault, nullptr,
                              nullptr, nullptr,       0};
    tvFieldRegistration name{"name",  &item,        &tvLibStringType::s_instance,
                             nullptr, nullptr,      offsetof(Item, m_name),
                             false,   &nameDefault, nullptr,
                             nullptr, nullptr,      0};
    // The fourth argument names the record type held by the field; the scalar and text fields
    // above pass null there.
    tvFieldRegistration embedded{"embedded", &holder, &tvLibRecordType::s_instance,
                                 &item,      nullptr, offsetof(Holder, m_item),
                                 false,      nullptr, nullptr,
                                 nullptr,    nullptr, 0};
    tvFieldRegistration pointer{"pointer", &holder, &tvLibRecordPtrType::s_instance,
                                &item,     nullptr, offsetof(Holder, m_pointer),
                                false,     nullptr, nullptr,
                                nullptr,   nullptr, 0};
    tvFieldRegistration items{"items", &holder, &tvLibArrayType::s_instance,
                              &item,   nullptr, offsetof(Holder, m_items),
                              false,   nullptr, nullptr,
                              nullptr, nullptr, 0};

    static Element itemElement(const char* elementName, const char* count, const char* text)
    {
        return Element{elementName, {{"count", count}, {"name", text}}, {}};
    }

    // Expects value to be the address of the field itself; the registered offset is not added.
    // Each call starts a new reader at root, whose own frame makes the depth 1. Only a successful
    // read must leave every element it entered, as a refused one may stop anywhere.
    bool read(const tvFieldRegistration& field, void* value, Element& root, ArenaPool& pool, Slots& slots)
    {
        TreeReader reader(root);
        const bool ok = field.read(value, reader, pool, slots, 0);
        EXPECT_TRUE(!ok || reader.depth() == 1) << "the read left the reader inside an element";
        return ok;
    }
    // m_data is untyped, so the cast supplies the stride. The index is not checked against
    // m_count.
    Item* at(tvLibArrayValue& array, uint32_t index) { return static_cast<Item*>(array.m_data) + index; }
};
} // namespace

// The second child is spelled "ITEM" to show that record element names match ignoring case.
TEST_F(tvLibRecordValueTypeTest, VectorReadsEveryChildRecord)
{
    Element root{"holder", {}, {Element{"items", {}, {itemElement("item", "1", "a"), itemElement("ITEM", "2", "b")}}}};
    ArenaPool pool;
    Slots slots;
    tvLibArrayValue array;
    ASSERT_TRUE(read(items, &array, root, pool, slots));
    ASSERT_EQ(2u, array.m_count);
    EXPECT_EQ(2u, tvLibArrayType::s_instance.getCount(&array));
    EXPECT_TRUE(tvLibArrayType::s_instance.isArray());
    EXPECT_EQ(1, at(array, 0)->m_count);
    EXPECT_STREQ("b", at(array, 1)->m_name.m_text);
    // The slot is the address of the data pointer, not of the block it points to, and it is
    // recorded ahead of the slots inside the records.
    EXPECT_EQ(static_cast<void*>(&array.m_data), slots.m_slots[0]);

    TraceWriter writer;
    ASSERT_TRUE(items.write(&array, writer));
    // TraceWriter puts no bracket after the attributes, hence "<items<item". The second record is
    // written as "item": the spelling "ITEM" is not kept.
    EXPECT_EQ("<items<item count=\"1\" name=\"a\"/item><item count=\"2\" name=\"b\"/item>/items>", writer.m_trace);

    // Destroying a vector read from the library frees nothing of it.
    tvLibArrayType::s_instance.destroy(&array, items);
    EXPECT_EQ(0u, array.m_count);
}

TEST_F(tvLibRecordValueTypeTest, VectorReadEdgeCases)
{
    ArenaPool pool;
    Slots slots;
    tvLibArrayValue array;
    Element absent{"holder", {}, {}};
    // For a vector that is not required, a missing element means no records and is no error.
    EXPECT_TRUE(read(items, &array, absent, pool, slots));
    EXPECT_EQ(0u, array.m_count);
    Element empty{"holder", {}, {Element{"items", {}, {}}}};
    EXPECT_TRUE(read(items, &array, empty, pool, slots));
    EXPECT_EQ(0u, array.m_count);
    // An empty element gets no block at all, so the data pointer is null and not the address of a
    // zero-sized allocation.
    EXPECT_EQ(nullptr, array.m_data);
    Element wrongName{"holder", {}, {Element{"items", {}, {itemElement("thing", "1", "a")}}}};
    // One child with a foreign name refuses the whole read; it is not skipped.
    EXPECT_FALSE(read(items, &array, wrongName, pool, slots));
}

// No pool is involved, so all blocks and names here are run-time allocations, and both vectors
// must be emptied before the test ends.
TEST_F(tvLibRecordValueTypeTest, VectorCopyAndEditingOwnLibraryMemory)
{
    tvLibArrayValue array;
    tvLibArrayType::s_instance.setDefault(&array, items);
    // The editing functions take the record type (item), while setDefault, copy and destroy take
    // the field (items).
    tvLibArrayType::s_resize(array, item, 3);
    ASSERT_EQ(3u, array.m_count);
    EXPECT_EQ(5, at(array, 2)->m_count); // new records get their defaults
    EXPECT_STREQ("unnamed", at(array, 2)->m_name.m_text);
    // Give each record its own index as count, so the checks below can follow it: 0, 1, 2.
    for (uint32_t i = 0; i < 3; ++i)
        at(array, i)->m_count = static_cast<int32_t>(i);

    // A move that leaves the vector changes nothing.
    EXPECT_FALSE(tvLibArrayType::s_move(array, item, 2, 1));
    EXPECT_FALSE(tvLibArrayType::s_move(array, item, 0, -1));
    EXPECT_EQ(2, at(array, 2)->m_count);
    // The last argument is a distance, not a target index. Moving record 0 by 2 exchanges it with
    // record 2, so 0, 1, 2 becomes 2, 1, 0.
    EXPECT_TRUE(tvLibArrayType::s_move(array, item, 0, 2));
    EXPECT_EQ(2, at(array, 0)->m_count);
    EXPECT_EQ(0, at(array, 2)->m_count);

    // Insert clamps its index; erase keeps the order of the rest.
    EXPECT_TRUE(tvLibArrayType::s_insertAt(array, item, 99));
    ASSERT_EQ(4u, array.m_count);
    // Index 99 became 3, the end, and the new record has its defaults: 2, 1, 0, 5.
    EXPECT_EQ(5, at(array, 3)->m_count);
    // Removing index 1 turns 2, 1, 0, 5 into 2, 0, 5.
    tvLibArrayType::s_eraseAt(array, item, 1);
    ASSERT_EQ(3u, array.m_count);
    EXPECT_EQ(2, at(array, 0)->m_count);
    EXPECT_EQ(0, at(array, 1)->m_count);
    EXPECT_EQ(5, at(array, 2)->m_count);

    tvLibArrayValue copy;
    tvLibArrayType::s_instance.setDefault(&copy, items);
    tvLibArrayType::s_instance.copy(&array, &copy, items);
    ASSERT_EQ(3u, copy.m_count);
    // Both the block and the names inside it must differ, or destroying one vector would free
    // memory the other still uses.
    EXPECT_NE(array.m_data, copy.m_data);
    EXPECT_NE(at(array, 2)->m_name.m_text, at(copy, 2)->m_name.m_text);
    EXPECT_STREQ("unnamed", at(copy, 2)->m_name.m_text);

    tvLibArrayType::s_resize(copy, item, 1); // drops and destroys two records
    EXPECT_EQ(1u, copy.m_count);
    // Erasing the last record also releases the block, so copy needs no destroy of its own.
    tvLibArrayType::s_eraseAt(copy, item, 0);
    EXPECT_EQ(nullptr, copy.m_data);
    tvLibArrayType::s_instance.destroy(&array, items);
    EXPECT_EQ(nullptr, array.m_data);
}

TEST_F(tvLibRecordValueTypeTest, RecordPointerIsOptionalOwnedAndCopiedDeeply)
{
    ArenaPool pool;
    Slots slots;
    Item* record = reinterpret_cast<Item*>(&pool); // any non-null value
    Element absent{"holder", {}, {}};
    // The old pointer value must be overwritten without being followed or freed, since a read
    // treats its target as stale bytes.
    ASSERT_TRUE(read(pointer, &record, absent, pool, slots));
    EXPECT_EQ(nullptr, record);
    // The slot is recorded even though the pointer came out null.
    EXPECT_EQ(static_cast<void*>(&record), slots.m_slots[0]);

    Element present{"holder", {}, {Element{"pointer", {{"count", "9"}, {"name", "p"}}, {}}}};
    // The record now lies in the pool, which is why the test never destroys it.
    ASSERT_TRUE(read(pointer, &record, present, pool, slots));
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(9, record->m_count);

    TraceWriter writer;
    ASSERT_TRUE(pointer.write(&record, writer));
    EXPECT_EQ("<pointer count=\"9\" name=\"p\"/pointer>", writer.m_trace);
    Item* none = nullptr;
    TraceWriter nothing;
    // A null pointer writes no element and succeeds, which matches the read, where a missing
    // element gives null.
    EXPECT_TRUE(pointer.write(&none, nothing));
    EXPECT_TRUE(nothing.m_trace.empty());

    Item* copy = nullptr;
    pointer.copy(&record, &copy);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(record, copy);
    EXPECT_EQ(9, copy->m_count);
    EXPECT_NE(record->m_name.m_text, copy->m_name.m_text);
    // The duplicate has to be made before the old record is released, otherwise "p" would be read
    // from freed memory.
    pointer.copy(&copy, &copy); // onto itself: a new record, the old one released
    EXPECT_STREQ("p", copy->m_name.m_text);
    pointer.copy(&none, &copy); // releases the copy
    EXPECT_EQ(nullptr, copy);

    // The same kind with the required flag set. A null owner and offset 0 will do, because read is
    // handed the value's address directly.
    const tvFieldRegistration requiredPointer{
        "pointer", nullptr, &tvLibRecordPtrType::s_instance, &item, nullptr, 0, true, nullptr, nullptr, nullptr,
        nullptr,   0};
    EXPECT_FALSE(read(requiredPointer, &record, absent, pool, slots));
}

TEST_F(tvLibRecordValueTypeTest, EmbeddedRecordReadsItsChildElement)
{
    ArenaPool pool;
    Slots slots;
    Item record{};
    Element absent{"holder", {}, {}};
    // An embedded record has no null or empty form, so a missing element fails here even though
    // the field is not marked as required.
    EXPECT_FALSE(read(embedded, &record, absent, pool, slots));
    Element present{"holder", {}, {Element{"embedded", {{"count", "4"}}, {}}}};
    ASSERT_TRUE(read(embedded, &record, present, pool, slots));
    EXPECT_EQ(4, record.m_count);
    EXPECT_STREQ("unnamed", record.m_name.m_text); // the missing name took its default

    Item defaulted{};
    // This gives defaulted an allocated name, which the copy below must release before it stores
    // its own.
    embedded.setDefault(&defaulted);
    EXPECT_EQ(5, defaulted.m_count);
    embedded.copy(&record, &defaulted);
    EXPECT_EQ(4, defaulted.m_count);
    embedded.destroy(&defaulted);
    EXPECT_EQ(nullptr, defaulted.m_name.m_text);

    // A whole holder: every field defaults and destroys through its kind.
    void* instance = holder.createInstance(__FILE__, __LINE__);
    ASSERT_NE(nullptr, instance);
    Holder* h = static_cast<Holder*>(instance);
    EXPECT_EQ(5, h->m_item.m_count);
    EXPECT_EQ(nullptr, h->m_pointer);
    tvLibArrayType::s_resize(h->m_items, item, 2);
    // The copy takes the address of a pointer, hence the local. The holder's pointer gets a record
    // of its own; an alias into m_items would be freed twice below.
    Item* source = at(h->m_items, 0);
    pointer.copy(&source, &h->m_pointer);
    ASSERT_NE(nullptr, h->m_pointer);
    // The only cleanup for the two vector records, the copied record and all their names.
    holder.destroyInstance(instance, __FILE__, __LINE__);
}
