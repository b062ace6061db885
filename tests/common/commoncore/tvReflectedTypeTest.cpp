/*
 * Describes a handful of C++ types to a registry at run time and checks that lookups, field ids
 * and walks over live objects match the real classes. registerTestTypes feeds a builder with
 * fundamentals, containers and classes, which refer to one another by name hash; container
 * descriptions also carry an accessor that reaches into the actual object. The accessors,
 * factories and type infos are file-level statics, so they outlive the registries that point at
 * them. Walks start from an object and its class type, and TraceVisitor turns the callbacks into
 * one string, so a single comparison covers both content and order.
 */
#include "common/commoncore/tvReflectedType.h"

#include "common/commoncore/tvReflectionTemplates.h"
#include "common/commoncore/tvUniquePtr.h"
#include "tests/common/commoncore/tvLibTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

using namespace CommonCore;

namespace
{
// The builder only checks that a fundamental type has a codec; these tests
// never encode a value, so any non-null codec address serves.
const int s_codecStandIn = 0;
// The pointee is really an int, so a test that encoded or decoded a value through this pointer
// would have undefined behaviour.
const ValueCodec* const c_codec = reinterpret_cast<const ValueCodec*>(&s_codecStandIn);

// Types are found by these values, so they must differ from one another. They must also not be 0,
// which means "no base class" in beginClass and is refused as a type's own hash.
constexpr uint32_t c_intHash = 0x1b5dca17;
constexpr uint32_t c_floatHash = 0x0000f10a;
constexpr uint32_t c_vectorHash = 0x076c059d;
constexpr uint32_t c_pairHash = 0x00000a17;
constexpr uint32_t c_arrayHash = 0x00000a55;
constexpr uint32_t c_baseHash = 0x00001001;
constexpr uint32_t c_derivedHash = 0x00001002;
constexpr uint32_t c_holderHash = 0x00001003;

constexpr tvReflectedTypeDescription c_int{c_intHash, "int"};
constexpr tvReflectedTypeDescription c_float{c_floatHash, "float"};

// An accessor is given the descriptions of its arguments, and a walk learns the element types from
// them. The pair takes two because its halves differ in type.
const tvReflectedVectorAccessor<int32_t> s_intVector(c_int);
const tvReflectedPairAccessor<int32_t, float> s_intFloatPair(c_int, c_float);
const tvReflectedStaticArrayAccessor<int32_t, 3> s_intArray(c_int);

// The virtual reflectedTypeInfo is what lets a Base pointer reveal the object's dynamic class. The
// initial values 1 to 4 across Base and Derived are all different, so a trace shows which field
// was read.
struct Base
{
    virtual ~Base() = default;
    virtual const tvReflectedTypeInfo* reflectedTypeInfo() const;
    int32_t a0 = 1;
    int32_t a1 = 2;
};
struct Derived : Base
{
    const tvReflectedTypeInfo* reflectedTypeInfo() const override;
    int32_t b0 = 3;
    int32_t b1 = 4;
};
// A class the registry does not know: walking it through a pointer fails.
struct Stranger : Base
{
    const tvReflectedTypeInfo* reflectedTypeInfo() const override;
};

// All three are instantiated for Base, although two stand for derived classes: the hash says which
// class is meant. The third hash is not registered by any test, so looking up a Stranger's dynamic
// type fails.
const tvReflectedTypeInfoOf<Base> s_baseInfo(c_baseHash);
const tvReflectedTypeInfoOf<Base> s_derivedInfo(c_derivedHash);
const tvReflectedTypeInfoOf<Base> s_strangerInfo(0x0badcafe);
const tvReflectedTypeInfo* Base::reflectedTypeInfo() const { return &s_baseInfo; }
const tvReflectedTypeInfo* Derived::reflectedTypeInfo() const { return &s_derivedInfo; }
const tvReflectedTypeInfo* Stranger::reflectedTypeInfo() const { return &s_strangerInfo; }

const tvReflectedFactoryOf<Derived> s_derivedFactory;
const tvReflectedAbstractFactory s_abstractFactory;

// Has one member for each route a walk can take: a pointer, a growing container, a fixed container
// and a plain value.
struct Holder
{
    Base* object = nullptr;
    tvVector<int32_t> numbers;
    std::pair<int32_t, float> pair{7, 0.5f};
    int32_t scratch = 0; // not persistent
};

// Registers int, float, the three containers, Base, Derived (b0 not
// persistent) and Holder.
void registerTestTypes(tvReflectedTypeRegistry& registry)
{
    // The order matters: a field whose type hash is not yet known to the registry is dropped, and
    // a derived class names its base by hash. Fundamentals and containers therefore come first,
    // then Base, and only then the classes that use it.
    tvReflectedTypeBuilder builder(registry);
    builder.beginFundamental(c_intHash, "int").setCodec(c_codec);
    builder.beginFundamental(c_floatHash, "float").setCodec(c_codec);
    builder.beginContainer(c_vectorHash, "tvVector");
    builder.beginContainer(c_pairHash, "std::pair");
    builder.beginContainer(c_arrayHash, "tvStaticArray");
    builder.beginClass(c_baseHash, "Base", 0, &s_abstractFactory, &s_baseInfo)
        .addField("a0", tvLibTest::offsetOf(&Base::a0), c_int)
        .addField("a1", tvLibTest::offsetOf(&Base::a1), c_int);
    // setPersistent acts on the current field, the one added last, so it has to run before b1 is
    // added. A field that is not persistent gets no id, which is why b1 takes id 2 directly after
    // a0 and a1.
    tvReflectedClassStep& derived =
        builder.beginClass(c_derivedHash, "Derived", c_baseHash, &s_derivedFactory, &s_derivedInfo);
    derived.addField("b0", tvLibTest::offsetOf(&Derived::b0), c_int);
    derived.getCurrentField()->setPersistent(false);
    derived.addField("b1", tvLibTest::offsetOf(&Derived::b1), c_int);

    // A pointer field carries the hash of its pointee and sets m_pointer. A container field needs
    // m_accessor instead; without it the field would be dropped.
    tvReflectedTypeDescription objectPointer{c_baseHash, "Base"};
    objectPointer.m_pointer = true;
    tvReflectedTypeDescription numbers{c_vectorHash, "tvVector"};
    numbers.m_accessor = &s_intVector;
    tvReflectedTypeDescription pair{c_pairHash, "std::pair"};
    pair.m_accessor = &s_intFloatPair;
    // Holder has no virtual functions and so no type info. The tests pass its class type to the
    // walk directly.
    tvReflectedClassStep& holder = builder.beginClass(c_holderHash, "Holder", 0, nullptr, nullptr);
    holder.addField("object", tvLibTest::offsetOf(&Holder::object), objectPointer)
        .addField("numbers", tvLibTest::offsetOf(&Holder::numbers), numbers)
        .addField("pair", tvLibTest::offsetOf(&Holder::pair), pair)
        .addField("scratch", tvLibTest::offsetOf(&Holder::scratch), c_int);
    // Affects scratch alone, the last field of the chain above.
    holder.getCurrentField()->setPersistent(false);
    builder.finish();
}

// Gives each test a registry of its own, so types added by one test cannot be seen by another.
// Teardown destroys what the registry holds by then, including such late additions.
class tvReflectedTypes : public ::testing::Test
{
protected:
    void SetUp() override { registerTestTypes(m_registry); }
    void TearDown() override { tvDestroyReflectedTypes(m_registry); }

    // The hash must be registered and belong to a class: both lookups are used without a check,
    // and findType answers null for an unknown hash.
    tvReflectedClassType& classOf(uint32_t hash) { return *findType(m_registry, hash)->asClass(); }

    tvReflectedTypeRegistry m_registry;
};

// Records what a walk sees as one line of text.
class TraceVisitor : public tvReflectionVisitor
{
public:
    using tvReflectionVisitor::tvReflectionVisitor;
    // The hash is tested before the cast, because the value is an int32_t only for that type.
    // Other fundamentals show their type name, so the pair's 0.5f appears as "float" and no trace
    // depends on how floats are printed.
    bool visitFundamental(void* value, const tvQualifiedReflectedType& type) override
    {
        if (type.m_type->getNameHash() == c_intHash)
            m_trace += std::to_string(*static_cast<int32_t*>(value)) + " ";
        else
            m_trace += std::string(type.m_type->getName()) + " ";
        return true;
    }
    bool beginField(void*, const tvReflectedField& field, void*, const tvReflectedClassType&) override
    {
        m_trace += std::string(field.getName()) + "=";
        return true;
    }
    // The elements arrive between beginContainer and endContainer as visits of their own, so the
    // pair {7, 0.5f} gives "[ 7 float ] ".
    bool beginContainer(void*, const tvQualifiedReflectedType&) override
    {
        m_trace += "[ ";
        return true;
    }
    bool endContainer(void*, const tvQualifiedReflectedType&) override
    {
        m_trace += "] ";
        return true;
    }
    // The null test comes first so that type is read only for a real pointee. The fields of the
    // pointee follow this text, because the walk enters the object after this call.
    bool visitPointer(void* pointee, const tvQualifiedReflectedType&, const tvReflectedClassType* type) override
    {
        m_trace += pointee == nullptr ? "null " : std::string("->") + type->getName() + " ";
        return true;
    }
    std::string m_trace;
};
} // namespace

TEST_F(tvReflectedTypes, TypesAreIndexedDenselyAndRepeatedHashesRefused)
{
    // Two fundamentals, three containers and three classes make eight. A type's index equals its
    // position in the registry.
    ASSERT_EQ(m_registry.size(), 8u);
    for (uint32_t i = 0; i < m_registry.size(); ++i)
    {
        EXPECT_EQ(m_registry[i].second->getIndex(), i);
        EXPECT_EQ(m_registry[i].second->getRegistry(), &m_registry);
    }
    EXPECT_EQ(findType(m_registry, c_pairHash)->kind(), uint32_t(tvReflectedKindContainer));

    // A repeated hash, a hash of 0 and a fundamental without codec are all
    // deleted when their description ends (the sanitizer build shows leaks);
    // the first "int" stays.
    tvReflectedTypeBuilder builder(m_registry);
    builder.beginFundamental(c_intHash, "int again").setCodec(c_codec);
    builder.beginClass(0, "no hash", 0, nullptr, nullptr).addField("x", 0, c_int);
    builder.beginContainer(c_vectorHash, "tvVector again");
    // Asked before finish(), so the refusals made so far must already have been recorded.
    EXPECT_TRUE(builder.failed());
    builder.beginFundamental(0x5555, "no codec");
    // Ends the description without a codec, which is still open here; the size and the lookups are
    // meaningful only after that.
    builder.finish();
    EXPECT_EQ(m_registry.size(), 8u);
    EXPECT_STREQ(findType(m_registry, c_intHash)->getName(), "int");
    EXPECT_EQ(findType(m_registry, 0x5555), nullptr);
}

TEST_F(tvReflectedTypes, FieldIdsAreDenseOverTheHierarchy)
{
    // Ids run on from the base class into the derived one and pass over fields that are not
    // persistent: a0 is 0, a1 is 1, b0 has the invalid id and b1 is 2. The id end is one past the
    // largest id, so 2 for Base and 3 for Derived.
    tvReflectedClassType& base = classOf(c_baseHash);
    tvReflectedClassType& derived = classOf(c_derivedHash);
    EXPECT_EQ(base.findField("a0", false)->getId(), 0u);
    EXPECT_EQ(base.findField("a1", false)->getId(), 1u);
    EXPECT_EQ(derived.findField("b0", false)->getId(), c_reflectedInvalidId);
    EXPECT_EQ(derived.findField("b1", false)->getId(), 2u);
    EXPECT_EQ(base.getFieldIdEnd(), 2u);
    EXPECT_EQ(derived.getFieldIdEnd(), 3u);

    // Lookups by id and by offset also search the base class and return the base's own field
    // object. A lookup by name does so only when its second argument is true.
    EXPECT_EQ(derived.findFieldById(1), base.findField("a1", false));
    EXPECT_EQ(derived.findFieldById(2), derived.findField("b1", false));
    EXPECT_EQ(derived.findFieldById(3), nullptr);
    EXPECT_EQ(derived.findField("a0", false), nullptr);
    EXPECT_EQ(derived.findField("a0", true), base.findField("a0", false));
    EXPECT_EQ(derived.findFieldByOffset(tvLibTest::offsetOf(&Base::a1)), base.findField("a1", false));

    EXPECT_TRUE(derived.isKindOf(&base));
    EXPECT_FALSE(base.isKindOf(&derived));
    EXPECT_TRUE(derived.derivesFrom(c_baseHash));
    EXPECT_FALSE(base.derivesFrom(c_derivedHash));
}

TEST_F(tvReflectedTypes, FieldsThatCannotBeDescribedAreDropped)
{
    tvReflectedTypeDescription vectorWithoutAccessor{c_vectorHash, "tvVector"};
    tvReflectedTypeDescription pointerToInt{c_intHash, "int"};
    pointerToInt.m_pointer = true;
    tvReflectedTypeDescription unknown{0x7777, "unknown"};
    tvReflectedTypeDescription selfContainer{c_vectorHash, "tvVector"};
    // The element is itself described as a tvVector but has no accessor. The outer description
    // looks complete, yet its argument cannot be resolved, so the field is refused.
    static const tvReflectedVectorAccessor<int32_t> s_self({c_vectorHash, "tvVector", false, false, false, nullptr});
    selfContainer.m_accessor = &s_self;

    struct Case
    {
        const char* name;
        uint32_t offset;
        tvReflectedTypeDescription description;
        bool added;
    };
    // No object of the class is ever made, so these offsets are not read through. Those from 100
    // up lie past the fields of Base, which leaves "fresh" as the only case with a clashing
    // offset.
    const Case cases[] = {
        {"a0", 100, c_int, false},                               // name of a base field
        {"fresh", tvLibTest::offsetOf(&Base::a1), c_int, false}, // offset of a base field
        {"v", 104, vectorWithoutAccessor, false},
        {"p", 108, pointerToInt, false},
        {"u", 112, unknown, false},
        {"self", 116, selfContainer, false},
        {"ok", 120, c_int, true},
    };
    tvReflectedTypeBuilder builder(m_registry);
    tvReflectedClassStep& step = builder.beginClass(0x2000, "Late", c_baseHash, nullptr, nullptr);
    for (const Case& c : cases)
    {
        step.addField(c.name, c.offset, c.description);
        // The answer concerns the latest addField only, so it is read before the next case; "ok"
        // still succeeds after six refusals.
        EXPECT_EQ(step.currentFieldFailed(), !c.added) << c.name;
    }
    builder.finish();
    tvReflectedClassType& late = classOf(0x2000);
    ASSERT_EQ(late.getFieldCount(), 1u);
    EXPECT_STREQ(late.getField(0)->getName(), "ok");
    // Base uses ids 0 and 1, and refused fields use up none, so the one accepted field gets 2.
    EXPECT_EQ(late.getField(0)->getId(), 2u);
}

TEST_F(tvReflectedTypes, WalkVisitsPointersContainersAndPersistentFields)
{
    Holder holder;
    holder.numbers.push_back(10);
    holder.numbers.push_back(11);
    tvReflectedClassType& type = classOf(c_holderHash);

    // A null pointer is reported but not followed, and it does not make the walk fail. scratch is
    // left out because a visitor built without arguments sees persistent fields only.
    TraceVisitor nullPointer;
    EXPECT_TRUE(walkClass(nullPointer, &holder, type));
    EXPECT_EQ(nullPointer.m_trace, "object=null numbers=[ 10 11 ] pair=[ 7 float ] ");

    Derived derived;
    holder.object = &derived;
    // Passing false includes the fields that are not persistent, so b0 and scratch appear. The
    // member is declared as Base*, but the walk follows the dynamic type and lists the fields of
    // Base before those of Derived.
    TraceVisitor everything(false);
    EXPECT_TRUE(walkClass(everything, &holder, type));
    EXPECT_EQ(everything.m_trace, "object=->Derived a0=1 a1=2 b0=3 b1=4 numbers=[ 10 11 ] pair=[ 7 float ] scratch=0 ");

    // The root itself goes through visitPointer with its dynamic type.
    TraceVisitor root;
    EXPECT_TRUE(walkObject(root, &derived, classOf(c_baseHash)));
    EXPECT_EQ(root.m_trace, "->Derived a0=1 a1=2 b1=4 ");

    // With no registered type for the object, dynamicType answers null, and the walk fails instead
    // of falling back to the fields of Base.
    Stranger stranger;
    holder.object = &stranger;
    TraceVisitor unknown;
    EXPECT_FALSE(walkClass(unknown, &holder, type));
    EXPECT_EQ(classOf(c_baseHash).dynamicType(&stranger), nullptr);
}

TEST_F(tvReflectedTypes, AVisitorAnsweringFalseStopsTheWalk)
{
    // The value is recorded before the count is tested, so the int that stops the walk is still in
    // the trace: a0 brings m_seen to 1 and goes on, a1 brings it to 2 and answers false, and b1 is
    // not reached.
    struct StopAtSecondInt : TraceVisitor
    {
        bool visitFundamental(void* value, const tvQualifiedReflectedType& type) override
        {
            TraceVisitor::visitFundamental(value, type);
            return ++m_seen < 2;
        }
        int m_seen = 0;
    } visitor;
    Derived derived;
    EXPECT_FALSE(walkObject(visitor, &derived, classOf(c_derivedHash)));
    EXPECT_EQ(visitor.m_trace, "->Derived a0=1 a1=2 ");
}

TEST(tvReflectionTemplates, ContainerAccessors)
{
    tvVector<int32_t> numbers;
    // append adds a zero element and returns its address for the caller to fill. The capacity
    // starts at 8 and the ninth element doubles it to 16; growth can move the elements, so each
    // address is used at once.
    int32_t* first = static_cast<int32_t*>(s_intVector.append(&numbers));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, 0);
    EXPECT_EQ(numbers.capacity(), 8u);
    for (int i = 1; i < 9; ++i)
        *static_cast<int32_t*>(s_intVector.append(&numbers)) = i;
    EXPECT_EQ(numbers.capacity(), 16u);
    EXPECT_EQ(s_intVector.count(&numbers), 9u);
    EXPECT_EQ(*static_cast<const int32_t*>(s_intVector.elementAtConst(&numbers, 8)), 8);
    s_intVector.reset(&numbers, 4);
    EXPECT_EQ(s_intVector.count(&numbers), 0u);
    EXPECT_FALSE(s_intVector.isFixedSize());

    // Fixed-size containers cannot grow: append answers null, and a reset to 10 leaves the array's
    // count at 3. An index past the last pair element gives null too.
    tvStaticArray<int32_t, 3> array{};
    std::pair<int32_t, float> pair{1, 2.0f};
    EXPECT_EQ(s_intArray.append(&array), nullptr);
    EXPECT_EQ(s_intFloatPair.append(&pair), nullptr);
    s_intArray.reset(&array, 10);
    EXPECT_EQ(s_intArray.count(&array), 3u);
    EXPECT_EQ(s_intFloatPair.elementAt(&pair, 1), &pair.second);
    EXPECT_EQ(s_intFloatPair.elementAt(&pair, 2), nullptr);
    EXPECT_EQ(s_intFloatPair.argument(1)->m_nameHash, c_floatHash);
    EXPECT_EQ(s_intFloatPair.argument(2), nullptr);
    EXPECT_TRUE(s_intArray.isFixedSize() && s_intFloatPair.isFixedSize());

    // forEach hands each pair element its own argument type.
    tvReflectedTypeRegistry registry;
    // This test has no fixture, so it fills and destroys its own registry. initFromDescription
    // resolves hashes through it, which requires the pair, int and float to be registered.
    registerTestTypes(registry);
    tvReflectedTypeDescription pairDescription{c_pairHash, "std::pair"};
    pairDescription.m_accessor = &s_intFloatPair;
    tvQualifiedReflectedType pairType;
    ASSERT_TRUE(initFromDescription(pairType, pairDescription, registry));
    std::string seen;
    // The lambda captures nothing; the string to append to comes in through user.
    auto record = [](void*, const tvQualifiedReflectedType& type, void* user)
    {
        *static_cast<std::string*>(user) += std::string(type.m_type->getName()) + " ";
        return true;
    };
    EXPECT_TRUE(s_intFloatPair.forEach(&pair, pairType, record, &seen));
    EXPECT_EQ(seen, "int float ");
    tvDestroyReflectedTypes(registry);
}

TEST(tvReflectionTemplates, FactoriesAndTypeInfoChain)
{
    tvReflectedClassType type(c_derivedHash, "Derived", nullptr, &s_derivedFactory, &s_derivedInfo);
    auto* created = static_cast<Derived*>(s_derivedFactory.create(type, nullptr));
    ASSERT_NE(created, nullptr);
    // The 4 comes from the member initialiser, so it shows that the factory ran the constructor.
    EXPECT_EQ(created->b1, 4);
    tvUniquePtr<Derived> owner(created);
    EXPECT_EQ(s_abstractFactory.create(type, nullptr), nullptr);

    // Resolvers name the instance's most-derived class.
    EXPECT_EQ(s_baseInfo.typeInfo(created), &s_derivedInfo);
    bool found = false;
    for (const tvReflectedTypeInfo* info = tvReflectedTypeInfo::s_typeInfoChain; info != nullptr;
         info = info->getNext())
        found = found || info == &s_strangerInfo;
    EXPECT_TRUE(found);
    // Linked last, found first.
    {
        // The constructor links the info in at the head of the chain. Its scope ends before the
        // last check, where the chain must still have a head because the file's static infos live
        // on.
        tvReflectedTypeInfoOf<Base> local(0x4242);
        EXPECT_EQ(tvReflectedTypeInfo::s_typeInfoChain, &local);
    }
    EXPECT_NE(tvReflectedTypeInfo::s_typeInfoChain, nullptr);
}

// Stored type tables may name a type or a field with an empty text: the
// name then reads as "", never as null (readers compare names directly).
TEST(tvReflectedNames, EmptyNamesReadAsEmptyTexts)
{
    const tvReflectedField field("", 0);
    ASSERT_NE(nullptr, field.getName());
    EXPECT_STREQ("", field.getName());
    const tvReflectedClassType type(0x1234u, "", nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, type.getName());
    EXPECT_STREQ("", type.getName());
}
