/*
 * Exercises run-time class registration: a registration enters its registry on construction and
 * can then be found by name, by hash or from an object's identity. Through it the tests create,
 * copy, read, write and destroy instances, walking the registered fields from the base class down.
 * Most tests build their own registry or a ShapeRegistry, so classes of one test do not meet those
 * of another. The shared s_log shows which field operations ran and in what order, and is cleared
 * where a test wants to see just the next step.
 */
#include "common/commoncore/tvTypeRegistration.h"

#include "common/commoncore/tvHashedName.h"
#include "platform/win32/plDebug.h"
#include "tests/common/commoncore/tvRegistrationTestTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace CommonCore;
using namespace tvRegistrationTest;

namespace
{
// Captures the debug output for the duration of a test.
struct DebugCapture
{
    // The sink is handed the address of this object's string, so a capture must stay where it was
    // built while it is active.
    DebugCapture()
    {
        // A lambda without captures converts to a plain function pointer; the string therefore has
        // to travel through the user argument.
        Platform::plSetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                                       &text);
    }
    // Without this the sink would go on appending to a destroyed string. It sets null, not an
    // earlier sink, so two captures must not overlap in time.
    ~DebugCapture() { Platform::plSetDebugOutputSink(nullptr, nullptr); }
    std::string text;
};

// The virtual destructor makes this class polymorphic, and the tag constructor assigns no field.
class LevelBudget
{
public:
    LevelBudget() = default;
    explicit LevelBudget(tvKeepFieldsTag) {}
    virtual ~LevelBudget() = default;
    int32_t m_budget;
};
} // namespace

TEST(tvTypeRegistration, LookupByHashAndByNameIgnoresCase)
{
    tvTypeRegistry registry;
    // The registry is declared before the registration that is given its address, so it is
    // destroyed after it. Other tests here keep the same order.
    tvTypeRegistrationOf<LevelBudget> budget("amaLevelBudget", "budget", nullptr, false, nullptr, nullptr, nullptr,
                                             &registry);
    EXPECT_EQ(budget.getRegisterResult(), tvTypeRegisterResult::Registered);
    EXPECT_EQ(budget.getHash(), tvNameHash("amaLevelBudget"));
    EXPECT_EQ(budget.getSize(), sizeof(LevelBudget));

    EXPECT_EQ(registry.findByName("amaLevelBudget"), &budget);
    EXPECT_EQ(registry.findByName("AMALEVELBUDGET"), &budget);
    EXPECT_EQ(registry.findByHash(tvNameHash("AmaLevelBudget")), &budget);
    // One letter short: a name has to match in full, and a prefix finds nothing.
    EXPECT_EQ(registry.findByName("amaLevelBudge"), nullptr);
    EXPECT_EQ(registry.findByName(nullptr), nullptr);
    EXPECT_EQ(registry.findByHash(0), nullptr);

    // The global registry is another set of classes.
    EXPECT_EQ(tvTypeRegistry::global().findByName("amaLevelBudget"), nullptr);
}

TEST(tvTypeRegistration, DuplicatesAreDroppedAndCollisionsReported)
{
    DebugCapture capture;
    tvTypeRegistry registry;
    // The untemplated form is tied to no C++ class, so this test is about names and hashes alone.
    tvTypeRegistration first("tstClassA", "a", 16, 4, nullptr, nullptr, nullptr, false, nullptr, nullptr, nullptr,
                             &registry);
    // The same class name in other letters: a silent duplicate.
    tvTypeRegistration again("TSTCLASSA", "a2", 16, 4, nullptr, nullptr, nullptr, false, nullptr, nullptr, nullptr,
                             &registry);
    // A duplicate is told by its result and not by debug output, so a caller who cares has to look
    // at getRegisterResult.
    EXPECT_EQ(again.getRegisterResult(), tvTypeRegisterResult::Duplicate);
    EXPECT_TRUE(capture.text.empty());

    // '!' and 'A' have the same low five bits: another name, the same hash.
    tvTypeRegistration other("tstClass!", "b", 16, 4, nullptr, nullptr, nullptr, false, nullptr, nullptr, nullptr,
                             &registry);
    // '!' is 0x21 and 'A' is 0x41, and both leave 1 in the low five bits. The checks below mean
    // nothing unless the hashes are equal, hence the assertion that stops the test.
    ASSERT_EQ(other.getHash(), first.getHash());
    EXPECT_EQ(other.getRegisterResult(), tvTypeRegisterResult::HashCollision);
    EXPECT_NE(capture.text.find("tstClass!"), std::string::npos);
    EXPECT_NE(capture.text.find("tstClassA"), std::string::npos);

    // The first registration keeps the hash; the shadowed name finds nothing.
    EXPECT_EQ(registry.findByHash(first.getHash()), &first);
    EXPECT_EQ(registry.findByName("tstclassa"), &first);
    // The lookup must compare the name as well as the hash; by hash alone this would wrongly
    // answer with the first registration.
    EXPECT_EQ(registry.findByName("tstClass!"), nullptr);

    // Registering twice answers the first result.
    EXPECT_EQ(registry.add(other), tvTypeRegisterResult::HashCollision);
}

TEST(tvTypeRegistration, IdentityFindsTheMostDerivedClass)
{
    ShapeRegistry shapes;
    EXPECT_NE(shapes.shape.getIdentity(), 0u);
    // Identities have to differ between classes, or an object could not be traced back to its own
    // registration.
    EXPECT_NE(shapes.circle.getIdentity(), shapes.shape.getIdentity());
    EXPECT_TRUE(shapes.circle.isPolymorphic());

    Circle circle;
    Square square;
    EXPECT_EQ(shapes.registry.findByObject(&circle), &shapes.circle);
    // The static type of the pointer plays no part: the answer comes from the object itself, so a
    // Square seen as a Shape is still found as a square.
    EXPECT_EQ(shapes.registry.findByObject(static_cast<Shape*>(&square)), &shapes.square);
    // Asking the base registration gives the derived one.
    EXPECT_EQ(shapes.shape.dynamicType(&circle), &shapes.circle);
    EXPECT_EQ(shapes.registry.findByObject(nullptr), nullptr);

    EXPECT_TRUE(shapes.circle.isKindOf(&shapes.shape));
    EXPECT_TRUE(shapes.circle.isKindOf(&shapes.circle));
    // The relation runs upwards only: a class is a kind of itself and of its bases, not of a class
    // derived from it.
    EXPECT_FALSE(shapes.shape.isKindOf(&shapes.circle));
    EXPECT_FALSE(shapes.circle.isKindOf(&shapes.square));
}

TEST(tvTypeRegistration, CreateInstanceConstructsAndWritesBaseDefaultsFirst)
{
    ShapeRegistry shapes;
    void* instance = shapes.circle.createInstance(__FILE__, __LINE__);
    ASSERT_NE(instance, nullptr);
    Circle* circle = static_cast<Circle*>(instance);
    // A real object of the class: virtual calls dispatch to the derived one.
    EXPECT_STREQ(static_cast<Shape*>(circle)->kind(), "circle");
    EXPECT_EQ(shapes.registry.findByObject(instance), &shapes.circle);
    // The 10, 3 and 7 are field defaults written by createInstance; a plain allocation would not
    // give them.
    EXPECT_EQ(circle->m_width, 10);
    EXPECT_EQ(circle->m_height, 0); // required: zero
    EXPECT_EQ(circle->m_radius, 3);
    EXPECT_EQ(circle->m_colour, 7);
    // Base fields first, each class's fields in offset order.
    std::vector<std::string> expected = {"default", "default", "default", "default"};
    EXPECT_EQ(s_log, expected);

    // Destroying through the base registration destroys the derived fields
    // too, and gives the memory back.
    s_log.clear();
    // The base registration has to find the object's real class first; going by its own field
    // list, it would leave the derived fields undestroyed.
    shapes.shape.destroyInstance(instance, __FILE__, __LINE__);
    EXPECT_EQ(s_log.size(), 4u);
    // One allocation and one release: the memory goes back exactly once even though the instance
    // was created through another registration.
    EXPECT_EQ(MemoryCounter::s_allocs, 1);
    EXPECT_EQ(MemoryCounter::s_releases, 1);
    // Null is accepted and releases nothing, so the count stays at 1.
    shapes.shape.destroyInstance(nullptr, __FILE__, __LINE__);
    EXPECT_EQ(MemoryCounter::s_releases, 1);
}

TEST(tvTypeRegistration, CreateInstanceFailures)
{
    ShapeRegistry shapes;
    Square square;
    // Square is a concrete C++ class, as the local object shows; it is the abstract flag passed
    // here that makes createInstance refuse.
    tvTypeRegistrationOf<Square> abstractSquare("tstAbstractSquare", "x", &shapes.shape, true, nullptr, nullptr,
                                                nullptr, &shapes.registry);
    EXPECT_EQ(abstractSquare.createInstance(__FILE__, __LINE__), nullptr);
    // Another registration of one C++ class shares its identity: reported.
    EXPECT_EQ(abstractSquare.getRegisterResult(), tvTypeRegisterResult::IdentityCollision);
    // The earlier registration keeps the identity, so objects of the class are still reported as
    // square and not as the later entry.
    EXPECT_EQ(shapes.registry.findByObject(&square), &shapes.square);

    MemoryCounter::s_fail = true;
    EXPECT_EQ(shapes.circle.createInstance(__FILE__, __LINE__), nullptr);
    // The failed allocation is noticed before a field default is written, so the log stays empty.
    EXPECT_TRUE(s_log.empty());
}

TEST(tvTypeRegistration, AbstractBaseFindsTheDerivedClass)
{
    ShapeRegistry shapes;
    tvTypeRegistrationOf<Figure> figure("tstFigure", "figure", nullptr, true, nullptr, nullptr, nullptr,
                                        &shapes.registry);
    tvTypeRegistrationOf<Triangle> triangle("tstTriangle", "triangle", &figure, false, nullptr, nullptr, nullptr,
                                            &shapes.registry);
    // The template arguments are spelled out because a pointer to a member inherited from Figure
    // has type pointer to member of Figure, and deduction would then give Figure instead of
    // Triangle.
    tvFieldRegistration corners("corners", &figure, &s_int32Type, nullptr, nullptr,
                                offsetOf<Triangle, int32_t>(&Triangle::m_corners), false, nullptr, nullptr, nullptr,
                                nullptr, 0);
    tvFieldRegistration angle("angle", &triangle, &s_int32Type, nullptr, nullptr, offsetOf(&Triangle::m_angle), false,
                              nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(figure.isPolymorphic());
    // An abstract class has no objects of its own to take an identity from, yet it still counts as
    // polymorphic, so the two queries must not be mixed up.
    EXPECT_FALSE(figure.hasIdentity());
    EXPECT_EQ(figure.createInstance(__FILE__, __LINE__), nullptr);

    void* instance = triangle.createInstance(__FILE__, __LINE__);
    ASSERT_NE(instance, nullptr);
    // figure has no identity to compare with, so the object's own identity has to lead to the
    // triangle.
    EXPECT_EQ(figure.dynamicType(instance), &triangle);
    s_log.clear();
    figure.destroyInstance(instance, __FILE__, __LINE__);
    // Two entries: corners, registered on the base, and angle, registered on the triangle.
    EXPECT_EQ(s_log.size(), 2u); // the triangle's field too
}

TEST(tvTypeRegistration, NonPolymorphicClassHasNoIdentity)
{
    tvTypeRegistry registry;
    tvTypeRegistrationOf<PlainRecord> plain("tstPlain", "plain", nullptr, false, nullptr, nullptr, nullptr, &registry);
    EXPECT_FALSE(plain.isPolymorphic());
    EXPECT_EQ(plain.getIdentity(), 0u);
    // With no identity to read, the registration answers with itself and does not look at the
    // object, so even null is fine.
    EXPECT_EQ(plain.dynamicType(nullptr), &plain);
    void* instance = plain.createInstance(__FILE__, __LINE__);
    ASSERT_NE(instance, nullptr);
    // No field is registered for this class here, so the zero does not come from a field default.
    EXPECT_EQ(static_cast<PlainRecord*>(instance)->m_c, 0);
    // False means there is no identity to put back, which differs from the success asserted for
    // Circle in the next test.
    EXPECT_FALSE(plain.restoreIdentity(instance));
    plain.destroyInstance(instance, __FILE__, __LINE__);
}

TEST(tvTypeRegistration, RestoreIdentityKeepsLoadedFieldBytes)
{
    ShapeRegistry shapes;
    // An object as a library image holds it: field bytes, and a class hash
    // where the identity belongs.
    alignas(16) unsigned char block[sizeof(Circle)];
    // The fill makes a stray write visible: a field that was zeroed or set to its default would no
    // longer hold 0x5A bytes.
    std::memset(block, 0x5A, sizeof(block));
    const uint64_t hash = shapes.circle.getHash();
    // The hash goes to the very start of the block, where a live object has its identity word.
    std::memcpy(block, &hash, sizeof(hash));
    const int32_t radius = 42;
    std::memcpy(block + offsetOf(&Circle::m_radius), &radius, sizeof(radius));
    unsigned char before[sizeof(Circle)];
    // The snapshot is taken before the restore, so the final comparison can show what the call
    // changed.
    std::memcpy(before, block, sizeof(block));

    // The test must stop here on failure: calling a virtual method with a hash in place of the
    // identity would be undefined.
    ASSERT_TRUE(shapes.circle.restoreIdentity(block));
    EXPECT_EQ(shapes.registry.findByObject(block), &shapes.circle);
    Circle* circle = reinterpret_cast<Circle*>(block);
    EXPECT_STREQ(circle->kind(), "circle");
    EXPECT_EQ(circle->m_radius, 42);
    // Every byte after the identity word is as loaded.
    EXPECT_EQ(std::memcmp(block + sizeof(void*), before + sizeof(void*), sizeof(block) - sizeof(void*)), 0);
}

TEST(tvTypeRegistration, LargeClassesGetTheirIdentityFromAHeapProbe)
{
    {
        ShapeRegistry shapes;
        tvTypeRegistrationOf<BigShape> big("tstBigShape", "big", &shapes.shape, false, nullptr, nullptr, nullptr,
                                           &shapes.registry);
        // Guards the premise: if BigShape ever fitted the probe size, the test would pass without
        // reaching the heap path.
        ASSERT_GT(big.getSize(), TV_TYPE_IDENTITY_PROBE_SIZE);
        EXPECT_EQ(big.getRegisterResult(), tvTypeRegisterResult::Registered);
        void* instance = big.createInstance(__FILE__, __LINE__);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(shapes.registry.findByObject(instance), &big);
        EXPECT_STREQ(static_cast<Shape*>(instance)->kind(), "big");
        big.destroyInstance(instance, __FILE__, __LINE__);
    }
    {
        // A class that cannot be probed is registered without an identity,
        // says so, and creates no objects.
        DebugCapture capture;
        // Declared after the capture, so that messages raised while the classes register are
        // caught too.
        ShapeRegistry shapes;
        tvTypeRegistrationOf<AlignedShape> aligned("tstAlignedShape", "aligned", &shapes.shape, false, nullptr, nullptr,
                                                   nullptr, &shapes.registry);
        EXPECT_EQ(aligned.getRegisterResult(), tvTypeRegisterResult::NoIdentity);
        EXPECT_FALSE(aligned.hasIdentity());
        EXPECT_NE(capture.text.find("tstAlignedShape"), std::string::npos);
        // Missing an identity does not keep a class out of the registry: lookup by name works,
        // while creating objects is refused.
        EXPECT_EQ(shapes.registry.findByName("tstAlignedShape"), &aligned);
        EXPECT_EQ(aligned.createInstance(__FILE__, __LINE__), nullptr);
    }
}

TEST(tvTypeRegistration, HierarchyAndElementNames)
{
    ShapeRegistry shapes;
    // The search covers the class itself and those below it and ignores case. circle does not find
    // square below, because that is a sibling, not a descendant.
    EXPECT_EQ(shapes.shape.findByElementName("CIRCLE"), &shapes.circle);
    EXPECT_EQ(shapes.shape.findByElementName("shape"), &shapes.shape);
    EXPECT_EQ(shapes.circle.findByElementName("square"), nullptr);
    EXPECT_EQ(shapes.shape.findByElementName("triangle"), nullptr);

    // Children end in descending hash order.
    const tvTypeRegistration* first = shapes.shape.getFirstChild();
    // Lookups link newly registered classes under their base, so the ones above come before this
    // walk over the children.
    ASSERT_NE(first, nullptr);
    const tvTypeRegistration* second = first->getNextSibling();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getNextSibling(), nullptr);
    EXPECT_GT(first->getHash(), second->getHash());

    // A class registered later is linked at the next lookup.
    tvTypeRegistrationOf<BigShape> box("tstBox", "box", &shapes.shape, false, nullptr, nullptr, nullptr,
                                       &shapes.registry);
    // Finding box proves that the links made by the earlier lookups are not final: a later
    // registration under the same base is still picked up.
    EXPECT_EQ(shapes.shape.findByElementName("BOX"), &box);
}

TEST(tvTypeRegistration, CopyInstanceCopiesBaseFirstAndPartialKeepsFlaggedFields)
{
    ShapeRegistry shapes;
    Circle* source = static_cast<Circle*>(shapes.circle.createInstance(__FILE__, __LINE__));
    Circle* target = static_cast<Circle*>(shapes.circle.createInstance(__FILE__, __LINE__));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    source->m_width = 1;
    source->m_height = 2;
    source->m_radius = 3;
    // Both objects start with colour 7 by default, so 4 in the source shows whether the field was
    // copied.
    source->m_colour = 4;

    // The last argument asks for a partial copy, which skips fields flagged to be kept; the full
    // copy further down takes them as well.
    shapes.circle.copyInstance(source, target, true);
    EXPECT_EQ(target->m_width, 1);
    EXPECT_EQ(target->m_height, 2);
    EXPECT_EQ(target->m_radius, 3);
    EXPECT_EQ(target->m_colour, 7); // flagged: kept by a partial copy

    shapes.circle.copyInstance(source, target, false);
    EXPECT_EQ(target->m_colour, 4);
    shapes.circle.destroyInstance(source, __FILE__, __LINE__);
    shapes.circle.destroyInstance(target, __FILE__, __LINE__);
}

namespace
{
struct MapReader final : tvLibValueReader
{
    std::map<std::string, std::string> attributes;
    // Null stands for a missing attribute. The pointer belongs to the map's string, so it is good
    // only until the attributes are replaced.
    const char* findAttribute(const char* name) override
    {
        auto it = attributes.find(name);
        return it != attributes.end() ? it->second.c_str() : nullptr;
    }
};
// Turns the writer calls into a flat list, name=text for an attribute, <name for an opened element
// and > for a closed one, so order and nesting can be compared at once.
struct MapWriter final : tvLibValueWriter
{
    std::vector<std::string> written;
    bool writeAttribute(const char* name, const char* text) override
    {
        written.push_back(std::string(name) + "=" + text);
        return true;
    }
    bool openElement(const char* name) override
    {
        written.push_back(std::string("<") + name);
        return true;
    }
    bool closeElement() override
    {
        written.push_back(">");
        return true;
    }
};
// The attributes read in this test are numbers, so a pool that stores no text is enough.
struct NoPool final : tvLibTextPool
{
    char* addString(const char*, uint32_t) override { return nullptr; }
};
struct NoSlots final : tvLibPointerSlots
{
    void addPointerSlot(void*) override {}
};
// Keeps the instance and type pairs in call order, so the test can count how often a read reports
// its object.
struct Recorder final : tvTypeInstanceRecorder
{
    std::vector<std::pair<void*, const tvTypeRegistration*>> recorded;
    void recordInstance(void* instance, const tvTypeRegistration* type) override
    {
        recorded.emplace_back(instance, type);
    }
};
} // namespace

TEST(tvTypeRegistration, ReadAndWriteInstance)
{
    ShapeRegistry shapes;
    Circle* circle = static_cast<Circle*>(shapes.circle.createInstance(__FILE__, __LINE__));
    ASSERT_NE(circle, nullptr);
    MapReader reader;
    NoPool pool;
    NoSlots slots;
    Recorder recorder;

    // width and colour are left out to show the fallback to defaults; height is required and has
    // to be there.
    reader.attributes = {{"height", "5"}, {"radius", "9"}};
    s_log.clear();
    ASSERT_TRUE(shapes.circle.readInstance(circle, reader, pool, slots, 0, &recorder));
    EXPECT_EQ(circle->m_width, 10); // missing, not required: default
    EXPECT_EQ(circle->m_height, 5);
    EXPECT_EQ(circle->m_radius, 9);
    ASSERT_EQ(recorder.recorded.size(), 1u); // once, as the derived class
    EXPECT_EQ(recorder.recorded[0].second, &shapes.circle);
    std::vector<std::string> reads;
    // The log can hold other field operations too, so just the entries that start with "read " are
    // kept; rfind with position 0 is a prefix test.
    for (const std::string& entry : s_log)
        if (entry.rfind("read ", 0) == 0)
            reads.push_back(entry);
    // width and colour appear although they have no attribute: the field type is asked first, and
    // the default comes in when it finds nothing.
    EXPECT_EQ(reads, (std::vector<std::string>{"read width", "read height", "read radius", "read colour"}));

    MapWriter writer;
    ASSERT_TRUE(shapes.circle.writeInstance(circle, writer));
    std::vector<std::string> expected = {"width=10", "height=5", "radius=9", "colour=7"};
    EXPECT_EQ(writer.written, expected);
    writer.written.clear();
    // The extra argument wraps the same attributes in an element named after the class; without it
    // the caller has to open and close one.
    ASSERT_TRUE(shapes.circle.writeInstance(circle, writer, true));
    expected = {"<Circle", "width=10", "height=5", "radius=9", "colour=7", ">"};
    EXPECT_EQ(writer.written, expected);

    // A required field missing fails the read at that field.
    reader.attributes = {{"radius", "1"}};
    s_log.clear();
    EXPECT_FALSE(shapes.circle.readInstance(circle, reader, pool, slots, 0, nullptr));
    // The fields go width, height, radius, colour; stopping at height means the radius given above
    // is not read.
    EXPECT_EQ(s_log.back(), "read height");
    // A failed read does not destroy the instance, so the caller still has to.
    shapes.circle.destroyInstance(circle, __FILE__, __LINE__);
}
