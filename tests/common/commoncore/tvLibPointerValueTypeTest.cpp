// Pointer and link value types (polymorphic pointer, link, polymorphic link,
// vectors of pointers and of links) over a small polymorphic hierarchy, read
// from a fake element tree and written to a trace. Records read from the pool
// and run-time records share one object memory (library memory, which
// ignores the pool's block), so ASan shows leaks, double frees and frees of
// link targets.
#include "common/commoncore/tvLibPointerValueType.h"
#include "tests/common/commoncore/tvLibTestSupport.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "engine/world/worldgame/wgaLibraryMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

using namespace CommonCore;
using namespace tvLibTest;

namespace
{
// The base of the hierarchy. kind() lets the tests check the dynamic class of a record after a
// read or a copy, through its virtual table.
class Shape
{
public:
    Shape() = default;
    explicit Shape(tvKeepFieldsTag) {}
    virtual ~Shape() = default;
    virtual const char* kind() const { return "shape"; }

    int32_t m_width;
    tvLibString m_name;
};

class Circle : public Shape
{
public:
    Circle() = default;
    // The tag is passed on so that the base part keeps its fields too; without it the base's
    // default constructor would run instead.
    explicit Circle(tvKeepFieldsTag tag) : Shape(tag) {}
    const char* kind() const override { return "circle"; }

    int32_t m_radius;
};

class Square : public Shape
{
public:
    Square() = default;
    explicit Square(tvKeepFieldsTag tag) : Shape(tag) {}
    const char* kind() const override { return "square"; }

    int32_t m_side;
};

// Registered as abstract: never constructed from data.
class Blob : public Shape
{
public:
    Blob() = default;
    explicit Blob(tvKeepFieldsTag tag) : Shape(tag) {}
};

// Not polymorphic.
struct Plain
{
    int32_t m_value;
};

// The default is a static literal, recognisable in the traces below wherever a record was given no
// name.
void nameDefault(void* value) { *static_cast<const char**>(value) = "unnamed"; }

using Records = std::map<std::string, void*>;
// The lookup callback for link resolution. The context must be a Records map and the name must not
// be null, since it is turned into a std::string. A miss returns null, which the resolver reports
// as dangling.
void* findRecord(const char* name, void* context)
{
    Records& records = *static_cast<Records*>(context);
    auto found = records.find(name);
    return found != records.end() ? found->second : nullptr;
}

// Member order matters: the registry comes first because the registrations take its address, and a
// base class precedes the classes that name it as parent. Destruction then runs in the reverse
// order.
struct tvLibPointerValueTypeTest : ::testing::Test
{
    tvTypeRegistry registry;
    tvTypeRegistrationOf<Shape> shape{"tstPtrShape", "shape", nullptr, false, nullptr, nullptr, nullptr, &registry};
    tvTypeRegistrationOf<Circle> circle{"tstPtrCircle", "circle", &shape, false, nullptr, nullptr, nullptr, &registry};
    tvTypeRegistrationOf<Square> square{"tstPtrSquare", "square", &shape, false, nullptr, nullptr, nullptr, &registry};
    // The true marks the class as abstract. Its name is known to the registry, yet reads and
    // insertions that ask for a blob must fail.
    tvTypeRegistrationOf<Blob> blob{"tstPtrBlob", "blob", &shape, true, nullptr, nullptr, nullptr, &registry};
    // Has neither a parent nor registered fields, so it serves as the class that is known but
    // unrelated to Shape.
    tvTypeRegistrationOf<Plain> plain{"tstPtrPlain", "plain", nullptr, false, nullptr, nullptr, nullptr, &registry};
    // Required, while the name below is optional with a default. Fields of the base are written
    // before those of the derived class.
    tvFieldRegistration width{"width", &shape,  &tvLibInt32Type::s_instance,
                              nullptr, nullptr, offsetOf(&Shape::m_width),
                              true,    nullptr, nullptr,
                              nullptr, nullptr, 0};
    tvFieldRegistration name{"name",  &shape,       &tvLibStringType::s_instance,
                             nullptr, nullptr,      offsetOf(&Shape::m_name),
                             false,   &nameDefault, nullptr,
                             nullptr, nullptr,      0};
    tvFieldRegistration radius{"radius", &circle, &tvLibInt32Type::s_instance,
                               nullptr,  nullptr, offsetOf(&Circle::m_radius),
                               true,     nullptr, nullptr,
                               nullptr,  nullptr, 0};
    tvFieldRegistration side{"side",  &square, &tvLibInt32Type::s_instance,
                             nullptr, nullptr, offsetOf(&Square::m_side),
                             true,    nullptr, nullptr,
                             nullptr, nullptr, 0};

    // Fields without owner: the value is the whole object under test.
    const tvFieldRegistration pointer{
        "pointer", nullptr, &tvLibPolymorphicPtrType::s_instance, &shape, nullptr, 0, false, nullptr, nullptr, nullptr,
        nullptr,   0};
    const tvFieldRegistration link{
        "link", nullptr, &tvLibLinkType::s_instance, &shape, nullptr, 0, false, nullptr, nullptr, nullptr, nullptr, 0};
    // Has the same element name as the plain link, but uses the value type that takes the record's
    // class from a child element.
    const tvFieldRegistration polyLink{
        "link",  nullptr, &tvLibLinkType::s_polymorphic, &shape, nullptr, 0, false, nullptr, nullptr, nullptr,
        nullptr, 0};
    const tvFieldRegistration shapes{
        "shapes", nullptr, &tvLibPtrArrayType::s_instance, &shape, nullptr, 0, false, nullptr, nullptr, nullptr,
        nullptr,  0};
    const tvFieldRegistration links{
        "links", nullptr, &tvLibLinkArrayType::s_instance, &shape, nullptr, 0, false, nullptr, nullptr, nullptr,
        nullptr, 0};

    // The memory functions must be set before the first instance is created, so that a record is
    // released by the counterpart of what allocated it.
    tvLibPointerValueTypeTest()
    {
        // Records read from the pool are destroyed like run-time ones;
        // library memory leaves the pool's block alone.
        registry.setObjectMemory(&libraryMemoryAlloc, &libraryMemoryFree);
    }

    // Values are passed as text, so a test can also supply one that does not parse as a number.
    static Element circleElement(const char* w, const char* r, const char* n = "c")
    {
        return Element{"circle", {{"width", w}, {"radius", r}, {"name", n}}, {}};
    }
    // Leaves out the name on purpose, so squares read from the tree show the default name.
    static Element squareElement(const char* w, const char* s)
    {
        return Element{"square", {{"width", w}, {"side", s}}, {}};
    }

    // Reads one field from the tree into value. A successful read must leave the reader at depth
    // 1, inside the root, with the field's own element closed again. After a failure the position
    // is not checked, since the read may have stopped anywhere.
    bool read(const tvFieldRegistration& f, void* value, Element root, ArenaPool& pool, Slots& slots)
    {
        TreeReader reader(root);
        const bool ok = f.read(value, reader, pool, slots, 0);
        EXPECT_TRUE(!ok || reader.depth() == 1) << "the read left the reader inside an element";
        return ok;
    }
    // Makes a run-time circle with only the radius set. The other fields keep what createInstance
    // gives them, which the traces below show as width 0 and name "unnamed". The caller owns the
    // result.
    Circle* newCircle(int32_t r)
    {
        Circle* c = static_cast<Circle*>(circle.createInstance(__FILE__, __LINE__));
        if (c != nullptr)
            c->m_radius = r;
        return c;
    }
};
} // namespace

TEST_F(tvLibPointerValueTypeTest, PolymorphicPointerReadsTheClassNamedByItsElement)
{
    ArenaPool pool;
    Slots slots;
    Shape* record = nullptr;
    // The field's element has no data of its own; its single child both names the class and
    // carries the attributes.
    ASSERT_TRUE(
        read(pointer, &record, Element{"root", {}, {Element{"pointer", {}, {circleElement("3", "7")}}}}, pool, slots));
    ASSERT_NE(nullptr, record);
    EXPECT_STREQ("circle", record->kind());
    EXPECT_EQ(7, static_cast<Circle*>(record)->m_radius);
    // The read must note the address of the pointer variable itself as a slot, not the address of
    // the record.
    EXPECT_TRUE(slots.has(&record));

    // Written under the record's own class.
    TraceWriter writer;
    ASSERT_TRUE(pointer.write(&record, writer));
    // The order follows the registered fields, base class first, so the name comes before the
    // radius although the input listed it last.
    EXPECT_EQ("<pointer<circle width=\"3\" name=\"c\" radius=\"7\"/circle>/pointer>", writer.m_trace);

    // Starts as null because copy releases whatever the destination already holds.
    Shape* copy = nullptr;
    pointer.copy(&record, &copy);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(record, copy);
    EXPECT_STREQ("circle", copy->kind());
    EXPECT_EQ(7, static_cast<Circle*>(copy)->m_radius);
    // Comparing the text pointers shows that the copy is deep: each record has its own name text
    // and can be destroyed independently.
    EXPECT_NE(record->m_name.m_text, copy->m_name.m_text);
    // The new record has to be made before the old one is released, or the source would be gone in
    // the middle of the copy. The text is read afterwards to catch that.
    pointer.copy(&copy, &copy); // onto itself: a fresh copy, the old one released
    EXPECT_STREQ("c", copy->m_name.m_text);
    pointer.destroy(&copy);
    EXPECT_EQ(nullptr, copy);
    pointer.destroy(&record); // a pool record: its memory stays with the pool
    EXPECT_EQ(nullptr, record);

    // A null pointer is a valid value: the write succeeds and emits nothing, not even an empty
    // field element.
    Shape* none = nullptr;
    TraceWriter nothing;
    EXPECT_TRUE(pointer.write(&none, nothing));
    EXPECT_TRUE(nothing.m_trace.empty());
}

TEST_F(tvLibPointerValueTypeTest, PolymorphicPointerAbsentAndBadElements)
{
    ArenaPool pool;
    Slots slots;
    // A non-null junk address that is never dereferenced. Finding null afterwards proves that the
    // read stored it, rather than leaving the variable untouched.
    Shape* record = reinterpret_cast<Shape*>(&pool);
    EXPECT_TRUE(read(pointer, &record, Element{"root", {}, {}}, pool, slots));
    EXPECT_EQ(nullptr, record);
    // Junk again, because the previous read has already set the pointer to null.
    record = reinterpret_cast<Shape*>(&pool);
    EXPECT_TRUE(read(pointer, &record, Element{"root", {}, {Element{"pointer", {}, {}}}}, pool, slots));
    EXPECT_EQ(nullptr, record) << "an empty field element counts as absent";

    // The same field with the required flag set, which turns an absent element from a null result
    // into a failure.
    const tvFieldRegistration required{
        "pointer", nullptr, &tvLibPolymorphicPtrType::s_instance, &shape, nullptr, 0, true, nullptr, nullptr, nullptr,
        nullptr,   0};
    EXPECT_FALSE(read(required, &record, Element{"root", {}, {}}, pool, slots));

    const std::vector<Element> bad{
        Element{"triangle", {{"width", "1"}}, {}}, // no such class
        Element{"blob", {{"width", "1"}}, {}},     // abstract
        Element{"plain", {}, {}},                  // not derived from the element class
        circleElement("x", "1"),                   // the record itself fails
    };
    // Each failure must also leave the pointer null. The last case is the hardest: the circle
    // class is valid, but its width "x" is not a number, so the failure comes while the record is
    // being read.
    for (const Element& child : bad)
    {
        Shape* kept = nullptr;
        EXPECT_FALSE(read(pointer, &kept, Element{"root", {}, {Element{"pointer", {}, {child}}}}, pool, slots))
            << child.m_name;
        EXPECT_EQ(nullptr, kept) << child.m_name;
    }
    // Both children are valid on their own, so the failure can only come from there being two of
    // them.
    Shape* kept = nullptr;
    EXPECT_FALSE(read(pointer, &kept,
                      Element{"root", {}, {Element{"pointer", {}, {circleElement("1", "1"), squareElement("1", "1")}}}},
                      pool, slots))
        << "two records in one pointer";
}

TEST_F(tvLibPointerValueTypeTest, LinkReadsANameOrAnInlineRecord)
{
    ArenaPool pool;
    Slots slots;
    // One value takes several reads in turn with no destroy in between; each read sets both the
    // target and the link flag anew.
    tvLibLinkValue value;
    ASSERT_TRUE(
        read(link, &value, Element{"root", {}, {Element{"link", {{"libraryLink", "target"}}, {}}}}, pool, slots));
    // Until it is resolved, a link's target holds the text of the name, not a record. m_isLink
    // says how the pointer must be interpreted.
    EXPECT_EQ(1u, value.m_isLink);
    EXPECT_STREQ("target", static_cast<const char*>(value.m_target));
    EXPECT_TRUE(slots.has(&value.m_target));
    EXPECT_TRUE(Tarvel::wgaLibraryMemory::s_isInLoadedBlock(value.m_target)) << "the name is pooled";

    // A plain link reads its inline record from the field's element itself.
    ASSERT_TRUE(read(link, &value, Element{"root", {}, {Element{"link", {{"width", "4"}}, {}}}}, pool, slots));
    // An inline record clears the flag left by the previous read, and the target now points to a
    // Shape, the field's element class.
    EXPECT_EQ(0u, value.m_isLink);
    ASSERT_NE(nullptr, value.m_target);
    EXPECT_EQ(4, static_cast<Shape*>(value.m_target)->m_width);

    // A polymorphic link reads it from the one child, named by its class.
    ASSERT_TRUE(
        read(polyLink, &value, Element{"root", {}, {Element{"link", {}, {squareElement("2", "6")}}}}, pool, slots));
    EXPECT_EQ(0u, value.m_isLink);
    ASSERT_NE(nullptr, value.m_target);
    EXPECT_STREQ("square", static_cast<Shape*>(value.m_target)->kind());
    EXPECT_EQ(6, static_cast<Square*>(value.m_target)->m_side);
    // The square came without a name, so the trace shows the default between the base's width and
    // the derived side.
    TraceWriter writer;
    ASSERT_TRUE(polyLink.write(&value, writer));
    EXPECT_EQ("<link<square width=\"2\" name=\"unnamed\" side=\"6\"/square>/link>", writer.m_trace);

    // An empty element gives a null target for a polymorphic link, as an absent element does for
    // the plain one below.
    ASSERT_TRUE(read(polyLink, &value, Element{"root", {}, {Element{"link", {}, {}}}}, pool, slots));
    EXPECT_EQ(nullptr, value.m_target);
    ASSERT_TRUE(read(link, &value, Element{"root", {}, {}}, pool, slots));
    EXPECT_EQ(nullptr, value.m_target);
    EXPECT_EQ(0u, value.m_isLink);

    const tvFieldRegistration required{
        "link", nullptr, &tvLibLinkType::s_instance, &shape, nullptr, 0, true, nullptr, nullptr, nullptr, nullptr, 0};
    EXPECT_FALSE(read(required, &value, Element{"root", {}, {}}, pool, slots));
    // Three ways for the child to be unacceptable: an abstract class, an unknown class, and two
    // records where one is allowed.
    EXPECT_FALSE(
        read(polyLink, &value, Element{"root", {}, {Element{"link", {}, {Element{"blob", {}, {}}}}}}, pool, slots));
    EXPECT_FALSE(
        read(polyLink, &value, Element{"root", {}, {Element{"link", {}, {Element{"nothing", {}, {}}}}}}, pool, slots));
    EXPECT_FALSE(read(polyLink, &value,
                      Element{"root", {}, {Element{"link", {}, {squareElement("1", "1"), squareElement("1", "1")}}}},
                      pool, slots));
}

TEST_F(tvLibPointerValueTypeTest, LinksResolveByNameAndDanglingLinksAreReported)
{
    ArenaPool pool;
    Slots slots;
    // Both records are made at run time and stay owned by the test, which destroys them at the
    // end. The map only borrows them.
    Circle* target = newCircle(9);
    Square* wrong = static_cast<Square*>(square.createInstance(__FILE__, __LINE__));
    ASSERT_NE(nullptr, target);
    ASSERT_NE(nullptr, wrong);
    Records records{{"target", target}, {"wrong", wrong}};

    // Gives each case a fresh unresolved link. The name text lives in the pool, which outlasts the
    // returned value.
    const auto readLink = [&](const char* to)
    {
        tvLibLinkValue value;
        EXPECT_TRUE(read(link, &value, Element{"root", {}, {Element{"link", {{"libraryLink", to}}, {}}}}, pool, slots));
        return value;
    };
    tvLibLinkValue resolved = readLink("target");
    // Resolving replaces the name in m_target with the record's address. The flag stays 1, and
    // that is what later keeps destroy from freeing the target.
    EXPECT_EQ(tvLibLinkResolveResult::Resolved, tvLibResolveLink(resolved, shape, &findRecord, &records));
    EXPECT_EQ(target, resolved.m_target);
    EXPECT_EQ(1u, resolved.m_isLink);

    tvLibLinkValue dangling = readLink("missing");
    // A failed lookup clears the target, so the name text can no longer be mistaken for a record.
    // Such a link then writes nothing, but successfully.
    EXPECT_EQ(tvLibLinkResolveResult::Dangling, tvLibResolveLink(dangling, shape, &findRecord, &records));
    EXPECT_EQ(nullptr, dangling.m_target);
    TraceWriter nothing;
    EXPECT_TRUE(link.write(&dangling, nothing));
    EXPECT_TRUE(nothing.m_trace.empty());

    // A circle link that names a square.
    tvLibLinkValue mistyped = readLink("wrong");
    // The lookup succeeds, but a square is not a circle, so the target is cleared here too instead
    // of leaving a pointer of the wrong type.
    EXPECT_EQ(tvLibLinkResolveResult::WrongClass, tvLibResolveLink(mistyped, circle, &findRecord, &records));
    EXPECT_EQ(nullptr, mistyped.m_target);
    // Borrows the target while claiming to own it, as its flag is 0. It must therefore never be
    // destroyed itself, or the circle would be freed twice.
    tvLibLinkValue inlineValue{target, 0};
    EXPECT_EQ(tvLibLinkResolveResult::NotALink, tvLibResolveLink(inlineValue, shape, &findRecord, &records));

    // Written as an inline copy of the target; never the link attribute.
    TraceWriter writer;
    ASSERT_TRUE(link.write(&resolved, writer));
    // The plain link writes the fields of its element class, so the radius is missing although the
    // target is a circle. Width and name are what createInstance left.
    EXPECT_EQ("<link width=\"0\" name=\"unnamed\"/link>", writer.m_trace);

    // A link copies the pointer; destroying it never frees the target.
    tvLibLinkValue copy;
    // Puts the value in its empty state before anything is copied over it.
    link.setDefault(&copy);
    link.copy(&resolved, &copy);
    EXPECT_EQ(target, copy.m_target);
    EXPECT_EQ(1u, copy.m_isLink);
    link.destroy(&copy);
    link.destroy(&resolved);
    // Reading the circle after both links are destroyed would show a use after free under ASan if
    // either had released it.
    EXPECT_EQ(9, target->m_radius);

    // An inline record is copied into a new record of its own class and owned.
    link.copy(&inlineValue, &copy);
    ASSERT_NE(nullptr, copy.m_target);
    EXPECT_NE(static_cast<void*>(target), copy.m_target);
    // Copying goes by the record's dynamic class, unlike the plain link's write above, which goes
    // by the field's element class. Otherwise the radius would be lost.
    EXPECT_STREQ("circle", static_cast<Shape*>(copy.m_target)->kind());
    EXPECT_EQ(9, static_cast<Circle*>(copy.m_target)->m_radius);
    link.destroy(&copy);
    EXPECT_EQ(nullptr, copy.m_target);

    // Each record goes back through the registration that created it.
    circle.destroyInstance(target, __FILE__, __LINE__);
    square.destroyInstance(wrong, __FILE__, __LINE__);
}

TEST_F(tvLibPointerValueTypeTest, PointerVectorReadsMixedClassesAndCopiesDeeply)
{
    ArenaPool pool;
    Slots slots;
    tvLibPtrArrayValue array;
    // The children differ in class, so the vector holds pointers and each element's name selects
    // what is created.
    ASSERT_TRUE(read(shapes, &array,
                     Element{"root", {}, {Element{"shapes", {}, {circleElement("1", "2"), squareElement("3", "4")}}}},
                     pool, slots));
    ASSERT_EQ(2u, array.m_count);
    EXPECT_TRUE(tvLibPtrArrayType::s_instance.isArray());
    EXPECT_EQ(2u, tvLibPtrArrayType::s_instance.getCount(&array));
    EXPECT_STREQ("circle", static_cast<Shape*>(array.m_data[0])->kind());
    EXPECT_EQ(4, static_cast<Square*>(array.m_data[1])->m_side);
    // Two levels are noted as slots: the pointer to the array, and each element pointer inside it.
    EXPECT_TRUE(slots.has(&array.m_data));
    EXPECT_TRUE(slots.has(&array.m_data[1]));

    tvLibPtrArrayValue copy;
    shapes.copy(&array, &copy);
    ASSERT_EQ(2u, copy.m_count);
    // Different addresses with equal contents: the vector copy duplicates its records, not just
    // the array of pointers.
    EXPECT_NE(array.m_data[1], copy.m_data[1]);
    EXPECT_STREQ("square", static_cast<Shape*>(copy.m_data[1])->kind());
    EXPECT_EQ(4, static_cast<Square*>(copy.m_data[1])->m_side);

    // Null elements are skipped in the written form.
    tvLibPtrArrayType::s_resize(copy, shape, 3);
    // Growing the copy from two to three elements added a null slot, so the trace must still show
    // exactly two records.
    TraceWriter writer;
    ASSERT_TRUE(shapes.write(&copy, writer));
    EXPECT_EQ("<shapes<circle width=\"1\" name=\"c\" radius=\"2\"/circle><square width=\"3\" name=\"unnamed\" "
              "side=\"4\"/square>/shapes>",
              writer.m_trace);
    shapes.destroy(&copy);
    EXPECT_EQ(0u, copy.m_count);
    shapes.destroy(&array);

    ASSERT_TRUE(read(shapes, &array, Element{"root", {}, {Element{"shapes", {}, {}}}}, pool, slots));
    EXPECT_EQ(0u, array.m_count);
    // The circle is read before the plain element is rejected, so the failure happens with the
    // vector partly filled.
    EXPECT_FALSE(read(shapes, &array,
                      Element{"root", {}, {Element{"shapes", {}, {circleElement("1", "2"), Element{"plain", {}, {}}}}}},
                      pool, slots));
    // A half-read vector holds only complete records or nulls: safe to destroy.
    shapes.destroy(&array);
}

TEST_F(tvLibPointerValueTypeTest, PointerVectorEditing)
{
    tvLibPtrArrayValue array;
    shapes.setDefault(&array);
    // s_add hands the new circle over to the vector. The radii are 0, 1 and 2, so the order can be
    // followed through the edits.
    for (int32_t r = 0; r < 3; ++r)
        ASSERT_TRUE(tvLibPtrArrayType::s_add(array, shape, newCircle(r)));
    // Captures the vector by reference, so it sees the current data after a reallocation. It may
    // only be used on indexes that hold circles.
    const auto radiusAt = [&](uint32_t i) { return static_cast<Circle*>(array.m_data[i])->m_radius; };

    // Removing the middle element also frees it, and the last one moves down: radii 0, 1, 2 become
    // 0, 2.
    tvLibPtrArrayType::s_removeAt(array, shape, 1);
    ASSERT_EQ(2u, array.m_count);
    EXPECT_EQ(0, radiusAt(0));
    EXPECT_EQ(2, radiusAt(1));
    tvLibPtrArrayType::s_removeAt(array, shape, 7); // out of range: nothing

    // An index past the end appends: 99 with two elements puts the square at index 2.
    EXPECT_TRUE(tvLibPtrArrayType::s_insertNew(array, square, 99));
    ASSERT_EQ(3u, array.m_count);
    EXPECT_STREQ("square", static_cast<Shape*>(array.m_data[2])->kind());
    // The new circle at the front has radius 0, and the old first circle, also 0, shifts to index
    // 1. The vector is now 0, 0, 2, square.
    EXPECT_TRUE(tvLibPtrArrayType::s_insertNew(array, circle, 0));
    EXPECT_EQ(0, radiusAt(0));
    EXPECT_EQ(0, radiusAt(1));

    // The second number is an offset, not a target index. With four elements, 3 plus 1 and 0 minus
    // 1 both fall outside, and the move is refused.
    EXPECT_FALSE(tvLibPtrArrayType::s_move(array, 3, 1));
    EXPECT_FALSE(tvLibPtrArrayType::s_move(array, 0, -1));
    // Index 2 minus 2 is 0, so the circle of radius 2 comes to the front.
    EXPECT_TRUE(tvLibPtrArrayType::s_move(array, 2, -2));
    EXPECT_EQ(2, radiusAt(0));

    EXPECT_FALSE(tvLibPtrArrayType::s_insertNew(array, blob, 0)) << "abstract classes are not created";
    EXPECT_EQ(4u, array.m_count);

    tvLibPtrArrayType::s_resize(array, shape, 1); // drops and frees three records
    EXPECT_EQ(1u, array.m_count);
    // Calls the value type directly with the field passed in, where the other tests go through the
    // field.
    tvLibPtrArrayType::s_instance.destroy(&array, shapes);
    EXPECT_EQ(nullptr, array.m_data);
}

TEST_F(tvLibPointerValueTypeTest, LinkVectorHoldsLinksAndOwnedRecords)
{
    ArenaPool pool;
    Slots slots;
    tvLibLinkArrayValue array;
    // The element name gives the class in both cases; the libraryLink attribute decides whether
    // the element is a link or an inline record.
    ASSERT_TRUE(read(
        links, &array,
        Element{"root",
                {},
                {Element{"links", {}, {Element{"circle", {{"libraryLink", "target"}}, {}}, squareElement("5", "6")}}}},
        pool, slots));
    ASSERT_EQ(2u, array.m_count);
    EXPECT_EQ(1u, array.m_data[0].m_isLink);
    EXPECT_STREQ("target", static_cast<const char*>(array.m_data[0].m_target));
    EXPECT_EQ(0u, array.m_data[1].m_isLink);
    EXPECT_EQ(6, static_cast<Square*>(array.m_data[1].m_target)->m_side);
    EXPECT_TRUE(slots.has(&array.m_data[0].m_target));

    Circle* target = newCircle(9);
    Records records{{"target", target}};
    // Only the first element is a link; the second is already a record and needs no resolving.
    EXPECT_EQ(tvLibLinkResolveResult::Resolved, tvLibResolveLink(array.m_data[0], shape, &findRecord, &records));
    TraceWriter writer;
    ASSERT_TRUE(links.write(&array, writer));
    // The linked circle is written in full under its own class, including radius 9, unlike the
    // single plain link, which wrote only the Shape fields.
    EXPECT_EQ("<links<circle width=\"0\" name=\"unnamed\" radius=\"9\"/circle><square width=\"5\" name=\"unnamed\" "
              "side=\"6\"/square>/links>",
              writer.m_trace);

    tvLibLinkArrayValue copy;
    links.copy(&array, &copy);
    ASSERT_EQ(2u, copy.m_count);
    // The linked element shares its target with the source, while the inline square next to it is
    // duplicated.
    EXPECT_EQ(static_cast<void*>(target), copy.m_data[0].m_target);
    EXPECT_NE(array.m_data[1].m_target, copy.m_data[1].m_target);

    // Editing: dropped links leave their targets, dropped inline records go.
    ASSERT_TRUE(tvLibLinkArrayType::s_add(copy, shape, newCircle(1)));
    // Drops the link to the target. The square moves to index 0 and the circle just added, which
    // the vector owns, to index 1.
    tvLibLinkArrayType::s_removeAt(copy, shape, 0);
    ASSERT_EQ(2u, copy.m_count);
    EXPECT_STREQ("square", static_cast<Shape*>(copy.m_data[0].m_target)->kind());
    EXPECT_EQ(1, static_cast<Circle*>(copy.m_data[1].m_target)->m_radius);
    // Shrinking to zero frees both owned records and the array itself, leaving a null data
    // pointer.
    tvLibLinkArrayType::s_resize(copy, shape, 0);
    EXPECT_EQ(nullptr, copy.m_data);
    // Frees the inline square but not the linked circle, which is still read and then destroyed by
    // hand.
    links.destroy(&array);
    EXPECT_EQ(9, target->m_radius);
    circle.destroyInstance(target, __FILE__, __LINE__);

    // Elements are told apart by class, which a plain class cannot do.
    const tvFieldRegistration plainLinks{
        "links", nullptr, &tvLibLinkArrayType::s_instance, &plain, nullptr, 0, false, nullptr, nullptr, nullptr,
        nullptr, 0};
    EXPECT_FALSE(
        read(plainLinks, &array, Element{"root", {}, {Element{"links", {}, {Element{"plain", {}, {}}}}}}, pool, slots));
    // The abstract class is refused inside a link vector as well as in a single link.
    EXPECT_FALSE(
        read(links, &array, Element{"root", {}, {Element{"links", {}, {Element{"blob", {}, {}}}}}}, pool, slots));
    // Destroying must also work on what a failed read leaves behind.
    links.destroy(&array);
}
