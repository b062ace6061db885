// Keyed vectors (records or owned record pointers indexed by a text or an
// integer key) read from a fake element tree, looked up through their index,
// edited, copied and destroyed. Run-time copies and edits own library memory:
// ASan shows leaks, double frees and index links into freed blocks.
#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "tests/common/commoncore/tvLibTestSupport.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "engine/world/worldgame/wgaLibraryMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

using namespace CommonCore;
using namespace tvLibTest;

namespace
{
// A record with a text key.
struct Entry
{
    // Holds the tree links along with the text and the hash, so moving a record in memory makes
    // the index stale until it is built again.
    tvLibTextKey m_key;
    int32_t m_value;
};

// A record with an integer key, and the class its key is read through.
struct IntEntry
{
    int32_t m_id;
    // Carries the links and its own copy of the key, which is taken from m_id when the record is
    // read.
    tvLibIntegerKey m_node;
};
// Describes just the start of an IntEntry: its only field is at offset 0, where m_id lies, so the
// key can be read through this class.
struct IdOnly
{
    int32_t m_id;
};

class Shape
{
public:
    Shape() = default;
    // Assigns no field, so building an object over existing bytes gives it its class without a new
    // value for m_size.
    explicit Shape(tvKeepFieldsTag) {}
    virtual ~Shape() = default;
    // Answers through the virtual table, so a test can tell a real derived object from one that
    // merely has the right fields.
    virtual const char* kind() const { return "shape"; }

    tvLibTextKey m_key;
    int32_t m_size;
};

class Circle : public Shape
{
public:
    Circle() = default;
    // Passes the tag on, or the base part would be built by its default constructor.
    explicit Circle(tvKeepFieldsTag tag) : Shape(tag) {}
    const char* kind() const override { return "circle"; }

    int32_t m_radius;
};

// Keyed by its own first integer: the key node reads its holder's class.
class IntShape
{
public:
    IntShape() = default;
    explicit IntShape(tvKeepFieldsTag) {}
    virtual ~IntShape() = default;

    // Follows the virtual table pointer and so is not at offset 0. The key must therefore be read
    // with this class's own field offset, not through IdOnly.
    int32_t m_id;
    tvLibIntegerKey m_node;
};

// offsetof is not meant for these classes.

void valueDefault(void* value) { *static_cast<int32_t*>(value) = 7; }
// The accessors lead from a record to its embedded key node. They get the record itself, also for
// vectors that store pointers.
tvLibTextKey* entryKey(void* element) { return &static_cast<Entry*>(element)->m_key; }
tvLibTextKey* shapeKey(void* element) { return &static_cast<Shape*>(element)->m_key; }
void* intEntryKey(void* element) { return &static_cast<IntEntry*>(element)->m_node; }
void* intShapeKey(void* element) { return &static_cast<IntShape*>(element)->m_node; }


struct tvLibKeyedVectorValueTypeTest : ::testing::Test
{
    // Declared first, so it exists before the registrations that take its address and outlives
    // them. The fields further down depend on the types in the same way.
    tvTypeRegistry registry;
    tvTypeRegistrationOf<Entry> entry{"tstKeyedEntry", "entry", nullptr, false, nullptr, nullptr, nullptr, &registry};
    tvTypeRegistrationOf<IntEntry> intEntry{"tstKeyedIntEntry", "intEntry", nullptr, false, nullptr, nullptr, nullptr,
                                            &registry};
    tvTypeRegistrationOf<IdOnly> idOnly{"tstKeyedIdOnly", "idOnly", nullptr, false,
                                        nullptr,          nullptr,  nullptr, &registry};
    tvTypeRegistrationOf<Shape> shape{"tstKeyedShape", "shape", nullptr, false, nullptr, nullptr, nullptr, &registry};
    // Naming shape as the base is what lets a circle element appear in a vector of shapes.
    tvTypeRegistrationOf<Circle> circle{"tstKeyedCircle", "circle", &shape,  false,
                                        nullptr,          nullptr,  nullptr, &registry};

    tvTypeRegistrationOf<IntShape> intShape{"tstKeyedIntShape", "intShape", nullptr, false, nullptr, nullptr, nullptr,
                                            &registry};

    tvFieldRegistration entryName{"name",  &entry,  &tvLibTextKeyType::s_instance,
                                  nullptr, nullptr, offsetOf(&Entry::m_key),
                                  false,   nullptr, nullptr,
                                  nullptr, nullptr, 0};
    // Has a default function, so a newly added record starts with the value 7 instead of whatever
    // the memory holds.
    tvFieldRegistration entryValue{"value", &entry,        &tvLibInt32Type::s_instance,
                                   nullptr, nullptr,       offsetOf(&Entry::m_value),
                                   false,   &valueDefault, nullptr,
                                   nullptr, nullptr,       0};
    // The id is required: a record without it fails the read instead of getting some default key.
    tvFieldRegistration intEntryId{"id",    &intEntry, &tvLibInt32Type::s_instance,
                                   nullptr, nullptr,   offsetOf(&IntEntry::m_id),
                                   true,    nullptr,   nullptr,
                                   nullptr, nullptr,   0};
    // The key node names idOnly as the class through which it finds the integer in the record that
    // holds it.
    tvFieldRegistration intEntryNode{"node",  &intEntry, &tvLibIntKeyType::s_instance,
                                     &idOnly, nullptr,   offsetOf(&IntEntry::m_node),
                                     false,   nullptr,   nullptr,
                                     nullptr, nullptr,   0};
    tvFieldRegistration idOnlyId{
        "id", &idOnly, &tvLibInt32Type::s_instance, nullptr, nullptr, 0, true, nullptr, nullptr, nullptr, nullptr, 0};
    tvFieldRegistration shapeName{"name",  &shape,  &tvLibTextKeyType::s_instance,
                                  nullptr, nullptr, offsetOf(&Shape::m_key),
                                  false,   nullptr, nullptr,
                                  nullptr, nullptr, 0};
    tvFieldRegistration shapeSize{"size",  &shape,  &tvLibInt32Type::s_instance,
                                  nullptr, nullptr, offsetOf(&Shape::m_size),
                                  false,   nullptr, nullptr,
                                  nullptr, nullptr, 0};
    tvFieldRegistration circleRadius{"radius", &circle, &tvLibInt32Type::s_instance,
                                     nullptr,  nullptr, offsetOf(&Circle::m_radius),
                                     false,    nullptr, nullptr,
                                     nullptr,  nullptr, 0};

    tvFieldRegistration intShapeId{"id",    &intShape, &tvLibInt32Type::s_instance,
                                   nullptr, nullptr,   offsetOf(&IntShape::m_id),
                                   true,    nullptr,   nullptr,
                                   nullptr, nullptr,   0};
    // Here the key is read through the record's own class, whose id field knows the offset behind
    // the virtual table pointer.
    tvFieldRegistration intShapeNode{"node",    &intShape, &tvLibIntKeyType::s_instance,
                                     &intShape, nullptr,   offsetOf(&IntShape::m_node),
                                     false,     nullptr,   nullptr,
                                     nullptr,   nullptr,   0};

    // Fields without owner: the value is the whole object under test.
    const tvFieldRegistration entries{
        "entries", nullptr, &tvLibKeyedArrayType::s_instance, &entry, nullptr, 0, false, nullptr, &entryKey, nullptr,
        nullptr,   0};
    // The block holds pointers to shapes, so its elements may be of derived classes with different
    // sizes.
    const tvFieldRegistration shapes{
        "shapes", nullptr, &tvLibKeyedPtrArrayType::s_instance, &shape, nullptr, 0, false, nullptr, &shapeKey, nullptr,
        nullptr,  0};
    // An integer key uses the second accessor position, and the text accessor before it stays
    // null.
    const tvFieldRegistration ints{"ints",       nullptr, &tvLibIntKeyedArrayType::s_instance,
                                   &intEntry,    nullptr, 0,
                                   false,        nullptr, nullptr,
                                   &intEntryKey, nullptr, 0};
    const tvFieldRegistration intShapes{"intShapes",  nullptr, &tvLibIntKeyedPtrArrayType::s_instance,
                                        &intShape,    nullptr, 0,
                                        false,        nullptr, nullptr,
                                        &intShapeKey, nullptr, 0};

    // Runs after all members are constructed, so every type and field is registered before the
    // hierarchy is linked.
    tvLibKeyedVectorValueTypeTest() { registry.linkHierarchy(); }

    // A null name leaves the attribute out, which is not the same as an empty one. The name is
    // added after the value, yet the written form puts it first, because writing follows the
    // registered fields.
    static Element entryElement(const char* name, const char* value)
    {
        Element element{"entry", {{"value", value}}, {}};
        if (name != nullptr)
            element.m_attributes.push_back({"name", name});
        return element;
    }

    // The field has offset 0 and no owner, so the value passed in is the vector itself. The depth
    // is checked only after success, since a failed read may stop inside an element.
    bool read(const tvFieldRegistration& field, void* value, Element& root, ArenaPool& pool, Slots& slots)
    {
        TreeReader reader(root);
        const bool ok = field.read(value, reader, pool, slots, 0);
        EXPECT_TRUE(!ok || reader.depth() == 1) << "the read left the reader inside an element";
        return ok;
    }
    // The false says that the block holds the records themselves. A missing key gives null.
    Entry* find(const tvLibKeyedArrayValue& array, const char* name)
    {
        return static_cast<Entry*>(tvLibKeyedVectorType::s_findText(array, entry, false, &entryKey, name));
    }
    // The true says that the block holds pointers, and the result is the record and not its slot.
    Shape* findShape(const tvLibKeyedArrayValue& array, const char* name)
    {
        return static_cast<Shape*>(tvLibKeyedVectorType::s_findText(array, shape, true, &shapeKey, name));
    }
    // Checks no bound: the editing test uses it to form the address just past the last record.
    static Entry* at(const tvLibKeyedArrayValue& array, uint32_t index)
    {
        return static_cast<Entry*>(array.m_data) + index;
    }
};
} // namespace

TEST_F(tvLibKeyedVectorValueTypeTest, TextKeyedRecordsReadIndexedWrittenAndCopied)
{
    // The keys come as b, a, so the order of the records differs from the order of the index.
    // Records keep the order in which they were read.
    Element root{"root", {}, {Element{"entries", {}, {entryElement("b", "2"), entryElement("a", "1")}}}};
    ArenaPool pool;
    Slots slots;
    tvLibKeyedArrayValue array;
    ASSERT_TRUE(read(entries, &array, root, pool, slots));
    ASSERT_EQ(2u, tvLibKeyedArrayType::s_instance.getCount(&array));
    EXPECT_TRUE(tvLibKeyedArrayType::s_instance.isArray());
    ASSERT_EQ(at(array, 1), find(array, "a"));
    EXPECT_EQ(1, find(array, "a")->m_value);
    EXPECT_EQ(at(array, 0), find(array, "b"));
    EXPECT_EQ(nullptr, find(array, "c"));
    EXPECT_EQ(nullptr, find(array, nullptr));
    // The block, the index header and every key node move with the image.
    EXPECT_TRUE(slots.has(&array.m_data));
    EXPECT_TRUE(slots.has(&array.m_index.getRootHolder()->m_first));
    EXPECT_TRUE(slots.has(&at(array, 1)->m_key.m_parentAndColour));

    TraceWriter writer;
    ASSERT_TRUE(entries.write(&array, writer));
    // The records are written in block order, not in key order.
    EXPECT_EQ("<entries<entry name=\"b\" value=\"2\"/entry><entry name=\"a\" value=\"1\"/entry>/entries>",
              writer.m_trace);

    // The copy is indexed over its own records.
    tvLibKeyedArrayValue copy;
    entries.setDefault(&copy);
    entries.copy(&array, &copy);
    ASSERT_EQ(2u, copy.m_count);
    ASSERT_EQ(at(copy, 1), find(copy, "a"));
    // Each vector has its own text, so destroying one can't take the names from the other.
    EXPECT_NE(at(array, 1)->m_key.m_text, at(copy, 1)->m_key.m_text);
    entries.copy(&copy, &copy); // onto itself: unchanged
    EXPECT_EQ(at(copy, 0), find(copy, "b"));
    entries.destroy(&copy);
    EXPECT_EQ(0u, copy.m_count);
    // A destroyed vector can still be searched and is simply empty.
    EXPECT_EQ(nullptr, find(copy, "a"));
    entries.destroy(&array); // read from the library: nothing of it is freed
}

TEST_F(tvLibKeyedVectorValueTypeTest, MissingEmptyOrRepeatedKeysFailTheRead)
{
    struct Case
    {
        const char* m_first;
        const char* m_second;
        bool m_reads;
    };
    // The last two cases differ: one record has an empty name and the other has no name attribute
    // at all. Both count as a missing key.
    const Case cases[] = {{"a", "b", true}, {"a", "a", false}, {"a", "", false}, {nullptr, "b", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_first ? c.m_first : "(none)") + "," + c.m_second);
        Element root{
            "root", {}, {Element{"entries", {}, {entryElement(c.m_first, "1"), entryElement(c.m_second, "2")}}}};
        ArenaPool pool;
        Slots slots;
        tvLibKeyedArrayValue array;
        EXPECT_EQ(c.m_reads, read(entries, &array, root, pool, slots));
        if (c.m_reads)
        {
            EXPECT_NE(nullptr, find(array, "a"));
            EXPECT_NE(nullptr, find(array, "b"));
        }
        // Also runs after the failed reads, so a read that stops halfway has to leave a value that
        // can be destroyed.
        entries.destroy(&array);
    }

    // No element, or one without children: an empty vector.
    ArenaPool pool;
    Slots slots;
    tvLibKeyedArrayValue array;
    Element absent{"root", {}, {}};
    // The field is not required, so its absence is no error.
    EXPECT_TRUE(read(entries, &array, absent, pool, slots));
    Element empty{"root", {}, {Element{"entries", {}, {}}}};
    EXPECT_TRUE(read(entries, &array, empty, pool, slots));
    EXPECT_EQ(0u, array.m_count);
    EXPECT_EQ(nullptr, find(array, "a"));
}

TEST_F(tvLibKeyedVectorValueTypeTest, TextKeyedRecordsEditing)
{
    tvLibKeyedArrayValue array;
    entries.setDefault(&array);
    // The pointer is good only until the next add, which moves the records. The default value is
    // therefore checked before b is added.
    Entry* a = static_cast<Entry*>(tvLibKeyedArrayType::s_add(array, entry, &entryKey, "a"));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(7, a->m_value); // defaulted
    ASSERT_NE(nullptr, tvLibKeyedArrayType::s_add(array, entry, &entryKey, "b"));
    ASSERT_NE(nullptr, tvLibKeyedArrayType::s_add(array, entry, &entryKey, "c"));
    // A name already taken, an empty one and a null one are refused, and the count below must
    // still be 3.
    for (const char* refused : {"b", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(nullptr, tvLibKeyedArrayType::s_add(array, entry, &entryKey, refused));
    ASSERT_EQ(3u, array.m_count);
    // Every add moved the records: the index follows them.
    EXPECT_EQ(at(array, 0), find(array, "a"));
    EXPECT_EQ(at(array, 2), find(array, "c"));

    EXPECT_FALSE(tvLibKeyedArrayType::s_renameAt(array, entry, &entryKey, 0, "b"));
    // The index equals the count, so it is the first one out of range.
    EXPECT_FALSE(tvLibKeyedArrayType::s_renameAt(array, entry, &entryKey, 3, "z"));
    EXPECT_FALSE(tvLibKeyedArrayType::s_renameAt(array, entry, &entryKey, 0, ""));
    EXPECT_FALSE(tvLibKeyedArrayType::s_rename(array, entry, &entryKey, "missing", "z"));
    EXPECT_EQ(at(array, 0), find(array, "a")); // refusals change nothing
    // A rename changes the place in the index but not in the block, so the record is still at
    // position 0.
    EXPECT_TRUE(tvLibKeyedArrayType::s_rename(array, entry, &entryKey, "a", "z"));
    EXPECT_EQ(nullptr, find(array, "a"));
    EXPECT_EQ(at(array, 0), find(array, "z"));
    EXPECT_STREQ("z", at(array, 0)->m_key.c_str());

    // The address may lie anywhere inside a record. Here that of m_value selects the third one,
    // which holds it.
    EXPECT_TRUE(tvLibKeyedArrayType::s_renameByAddress(array, entry, &entryKey, &at(array, 2)->m_value, "y"));
    EXPECT_EQ(at(array, 2), find(array, "y"));
    // The address just past the last record belongs to no record, and neither does that of the
    // vector object below.
    EXPECT_FALSE(tvLibKeyedArrayType::s_renameByAddress(array, entry, &entryKey, at(array, 3), "x"));
    EXPECT_FALSE(tvLibKeyedArrayType::s_renameByAddress(array, entry, &entryKey, &array, "x"));

    // Removing the middle record moves the last one from position 2 to 1, and the index has to
    // follow, as the check of y shows.
    EXPECT_TRUE(tvLibKeyedArrayType::s_erase(array, entry, &entryKey, "b"));
    EXPECT_FALSE(tvLibKeyedArrayType::s_erase(array, entry, &entryKey, "b"));
    tvLibKeyedArrayType::s_eraseAt(array, entry, &entryKey, 9); // ignored
    ASSERT_EQ(2u, array.m_count);
    EXPECT_EQ(at(array, 0), find(array, "z"));
    EXPECT_EQ(at(array, 1), find(array, "y"));
    // After the first call the remaining record has moved to position 0, so the second call
    // removes that one and the block is released.
    tvLibKeyedArrayType::s_eraseAt(array, entry, &entryKey, 0);
    tvLibKeyedArrayType::s_eraseAt(array, entry, &entryKey, 0);
    EXPECT_EQ(nullptr, array.m_data);
    EXPECT_EQ(nullptr, find(array, "y"));
    entries.destroy(&array);
}

TEST_F(tvLibKeyedVectorValueTypeTest, TextKeyedPointersHoldDerivedRecords)
{
    // The child elements are named after their classes, and that name decides which class each
    // record is created as.
    Element root{"root",
                 {},
                 {Element{"shapes",
                          {},
                          {Element{"circle", {{"name", "c"}, {"size", "1"}, {"radius", "5"}}, {}},
                           Element{"shape", {{"name", "s"}, {"size", "2"}}, {}}}}}};
    ArenaPool pool;
    Slots slots;
    tvLibKeyedArrayValue array;
    ASSERT_TRUE(read(shapes, &array, root, pool, slots));
    ASSERT_EQ(2u, array.m_count);
    ASSERT_NE(nullptr, findShape(array, "c"));
    EXPECT_STREQ("circle", findShape(array, "c")->kind());
    // The cast relies on the line above having shown that the object really is a circle.
    EXPECT_EQ(5, static_cast<Circle*>(findShape(array, "c"))->m_radius);
    EXPECT_STREQ("shape", findShape(array, "s")->kind());
    // The second pointer in the block has to be reported too, or it would keep its old address
    // when the image moves.
    EXPECT_TRUE(slots.has(static_cast<void**>(array.m_data) + 1));

    // Each record is written under its own class.
    TraceWriter writer;
    ASSERT_TRUE(shapes.write(&array, writer));
    EXPECT_EQ("<shapes<circle name=\"c\" size=\"1\" radius=\"5\"/circle><shape name=\"s\" size=\"2\"/shape>/shapes>",
              writer.m_trace);

    tvLibKeyedArrayValue copy;
    shapes.setDefault(&copy);
    shapes.copy(&array, &copy);
    Shape* copied = findShape(copy, "c");
    ASSERT_NE(nullptr, copied);
    // The copy has objects of its own, so the later edits leave the vector that was read
    // untouched.
    EXPECT_NE(findShape(array, "c"), copied);
    // The copy follows the class of each object. Going by the element class of the field would
    // lose the radius.
    EXPECT_STREQ("circle", copied->kind());
    EXPECT_EQ(5, static_cast<Circle*>(copied)->m_radius);

    // Editing the copy.
    Shape* created = static_cast<Shape*>(tvLibKeyedPtrArrayType::s_create(copy, circle, &shapeKey, "n"));
    ASSERT_NE(nullptr, created);
    EXPECT_EQ(created, findShape(copy, "n"));
    // Names are unique over the whole vector, whatever class is asked for.
    EXPECT_EQ(nullptr, tvLibKeyedPtrArrayType::s_create(copy, shape, &shapeKey, "n"));
    // The instance belongs to the test until an add succeeds. A refused add does not take it, so
    // the same one can be tried several times.
    void* spare = shape.createInstance(__FILE__, __LINE__);
    EXPECT_FALSE(tvLibKeyedPtrArrayType::s_add(copy, &shapeKey, "s", spare)) << "the name is taken";
    EXPECT_FALSE(tvLibKeyedPtrArrayType::s_add(copy, &shapeKey, nullptr, spare));
    EXPECT_FALSE(tvLibKeyedPtrArrayType::s_add(copy, &shapeKey, "q", nullptr));
    ASSERT_TRUE(tvLibKeyedPtrArrayType::s_add(copy, &shapeKey, "t", spare)); // now owned by the vector
    // One set of links can be in only one place, and a second entry would also make the vector
    // destroy the object twice.
    EXPECT_FALSE(tvLibKeyedPtrArrayType::s_add(copy, &shapeKey, "u", spare)) << "already in an index";
    // The four are c, s, n and t: two copied, one created and one handed over.
    ASSERT_EQ(4u, copy.m_count);

    EXPECT_FALSE(tvLibKeyedPtrArrayType::s_rename(copy, &shapeKey, "c", "t"));
    EXPECT_TRUE(tvLibKeyedPtrArrayType::s_rename(copy, &shapeKey, "c", "d"));
    // Only the key changes, so the pointer obtained before the rename still leads to the record.
    EXPECT_EQ(copied, findShape(copy, "d"));
    EXPECT_TRUE(tvLibKeyedPtrArrayType::s_erase(copy, shape, &shapeKey, "s"));
    EXPECT_FALSE(tvLibKeyedPtrArrayType::s_erase(copy, shape, &shapeKey, "s"));
    // The record once named c is still first, now as d. Removing it after s leaves n and t.
    tvLibKeyedPtrArrayType::s_eraseAt(copy, shape, &shapeKey, 0);
    ASSERT_EQ(2u, copy.m_count);
    EXPECT_EQ(nullptr, findShape(copy, "d"));
    // Only the pointers in the block move on a removal, so the addresses of the remaining objects
    // stay valid.
    EXPECT_EQ(created, findShape(copy, "n"));
    EXPECT_EQ(spare, findShape(copy, "t"));
    shapes.destroy(&copy);
    EXPECT_EQ(0u, copy.m_count);

    // A child that names no class derived from the element class fails.
    Element unknown{"root", {}, {Element{"shapes", {}, {Element{"entry", {{"name", "e"}}, {}}}}}};
    tvLibKeyedArrayValue failed;
    // The class entry is registered, but it does not derive from shape, so it can't be an element
    // here.
    EXPECT_FALSE(read(shapes, &failed, unknown, pool, slots));
    shapes.destroy(&failed);
    Element repeated{
        "root",
        {},
        {Element{"shapes", {}, {Element{"shape", {{"name", "x"}}, {}}, Element{"circle", {{"name", "x"}}, {}}}}}};
    // A shape and a circle with the same name collide, since one index covers all the classes.
    EXPECT_FALSE(read(shapes, &failed, repeated, pool, slots));
}

TEST_F(tvLibKeyedVectorValueTypeTest, IntegerKeyedRecordsReadFoundAndCopied)
{
    // The lookup goes by the key copied into the node, and the type tells it that the records lie
    // directly in the block.
    auto findId = [this](const tvLibKeyedArrayValue& array, int32_t key)
    { return static_cast<IntEntry*>(tvLibKeyedVectorType::s_findInteger(array, intEntry, false, &intEntryKey, key)); };
    Element root{
        "root",
        {},
        {Element{"ints", {}, {Element{"intEntry", {{"id", "9"}}, {}}, Element{"intEntry", {{"id", "-3"}}, {}}}}}};
    ArenaPool pool;
    Slots slots;
    tvLibKeyedArrayValue array;
    ASSERT_TRUE(read(ints, &array, root, pool, slots));
    ASSERT_EQ(2u, array.m_count);
    // A negative key shows that keys are compared as signed numbers.
    ASSERT_NE(nullptr, findId(array, -3));
    EXPECT_EQ(-3, findId(array, -3)->m_id);
    // The record with key 9 stays first in the block although -3 sorts before it in the index.
    EXPECT_EQ(static_cast<IntEntry*>(array.m_data), findId(array, 9));
    EXPECT_EQ(nullptr, findId(array, 4));
    // The links of the later records must be reported as well, not just those of the first.
    EXPECT_TRUE(slots.has(&static_cast<IntEntry*>(array.m_data)[1].m_node.m_first));

    // The copy carries the keys and is indexed over its own records.
    tvLibKeyedArrayValue copy;
    ints.setDefault(&copy);
    ints.copy(&array, &copy);
    ASSERT_EQ(2u, copy.m_count);
    // Finding the second record of the copy's own block shows that the links were made anew and do
    // not lead into the source.
    EXPECT_EQ(static_cast<IntEntry*>(copy.m_data) + 1, findId(copy, -3));
    ints.destroy(&copy);

    Element repeated{
        "root",
        {},
        {Element{"ints", {}, {Element{"intEntry", {{"id", "9"}}, {}}, Element{"intEntry", {{"id", "9"}}, {}}}}}};
    tvLibKeyedArrayValue failed;
    EXPECT_FALSE(read(ints, &failed, repeated, pool, slots));
    Element noKey{"root", {}, {Element{"ints", {}, {Element{"intEntry", {}, {}}}}}};
    EXPECT_FALSE(read(ints, &failed, noKey, pool, slots)) << "the key is a required field";
}

// An edit that can't get memory has to fail as a whole, without a half-added record or a lost key.
TEST_F(tvLibKeyedVectorValueTypeTest, EditsWithoutLibraryMemoryChangeNothing)
{
    tvLibKeyedArrayValue array;
    entries.setDefault(&array);
    ASSERT_NE(nullptr, tvLibKeyedArrayType::s_add(array, entry, &entryKey, "a"));
    tvLibKeyedArrayValue pointers;
    shapes.setDefault(&pointers);
    ASSERT_NE(nullptr, tvLibKeyedPtrArrayType::s_create(pointers, shape, &shapeKey, "a"));

    // From here on library memory is not available. Only EXPECT checks stand before the switch
    // back, so a failed one can't return early and leave the setting on for later tests.
    Tarvel::wgaLibraryMemory::s_setStandalone(true);
    EXPECT_EQ(nullptr, tvLibKeyedArrayType::s_add(array, entry, &entryKey, "b"));
    // Renaming adds no record but still needs memory for the new text, so it is refused as well.
    EXPECT_FALSE(tvLibKeyedArrayType::s_rename(array, entry, &entryKey, "a", "b"));
    EXPECT_EQ(nullptr, tvLibKeyedPtrArrayType::s_create(pointers, shape, &shapeKey, "b"));
    EXPECT_FALSE(tvLibKeyedPtrArrayType::s_rename(pointers, &shapeKey, "a", "b"));
    Tarvel::wgaLibraryMemory::s_setStandalone(false);

    ASSERT_EQ(1u, array.m_count);
    // The old key must still be found, so the rename may not take it out of the index before the
    // new text is certain.
    EXPECT_EQ(at(array, 0), find(array, "a"));
    ASSERT_EQ(1u, pointers.m_count);
    EXPECT_NE(nullptr, findShape(pointers, "a"));
    entries.destroy(&array);
    shapes.destroy(&pointers);
}

TEST_F(tvLibKeyedVectorValueTypeTest, IntegerKeyedPointersKeyedThroughTheirOwnClass)
{
    auto findId = [this](const tvLibKeyedArrayValue& array, int32_t key)
    { return static_cast<IntShape*>(tvLibKeyedVectorType::s_findInteger(array, intShape, true, &intShapeKey, key)); };
    Element root{
        "root",
        {},
        {Element{"intShapes", {}, {Element{"intShape", {{"id", "4"}}, {}}, Element{"intShape", {{"id", "6"}}, {}}}}}};
    ArenaPool pool;
    Slots slots;
    tvLibKeyedArrayValue array;
    ASSERT_TRUE(read(intShapes, &array, root, pool, slots));
    ASSERT_EQ(2u, array.m_count);
    ASSERT_NE(nullptr, findId(array, 6));
    // The result is the pointer stored in the second slot, so the lookup gives the object and not
    // the address of the slot.
    EXPECT_EQ(static_cast<IntShape**>(array.m_data)[1], findId(array, 6));
    // The node has its own copy of the id, which shows that the key was read at the right offset
    // behind the virtual table pointer.
    EXPECT_EQ(4, findId(array, 4)->m_node.m_key);

    TraceWriter writer; // the key node writes nothing of its own
    ASSERT_TRUE(intShapes.write(&array, writer));
    EXPECT_EQ("<intShapes<intShape id=\"4\"/intShape><intShape id=\"6\"/intShape>/intShapes>", writer.m_trace);

    tvLibKeyedArrayValue copy;
    intShapes.setDefault(&copy);
    intShapes.copy(&array, &copy);
    ASSERT_NE(nullptr, findId(copy, 4));
    // Equal keys in the two vectors lead to different objects, so destroying the copy leaves the
    // source alone.
    EXPECT_NE(findId(array, 4), findId(copy, 4));
    intShapes.destroy(&copy);
    EXPECT_EQ(nullptr, findId(copy, 4));
}
