/*
 * Tests prototypes, which describe an object's persistent fields as a tree of value, class and
 * container nodes. The tests build trees from objects or by hand, then edit, compact, clone,
 * compare and patch them, and mostly check the outcome by instantiating an object and reading its
 * fields. The fixture registers the Car types afresh for each test and destroys them after the
 * test body, when the test's own prototypes are gone; the pools live for the whole suite. The last
 * test uses its own registry with a factory that can refuse.
 */
#include "engine/world/worldcore/wcoPrototype.h"

#include "engine/world/worldcore/wcoSerialization.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/engine/world/worldcore/wcoReflectionTestTypes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace wcoReflectionTest;
using PSSG::PMemoryStream;

namespace
{
class wcoPrototypeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(createPrototypePools(), PSSG::PE_RESULT_NO_ERROR); }
    static void TearDownTestSuite() { destroyPrototypePools(); }

    void SetUp() override { registerCar(m_registry); }
    void TearDown() override { tvDestroyReflectedTypes(m_registry); }

    const tvReflectedClassType& type(uint32_t hash) const { return *findType(m_registry, hash)->asClass(); }
    const tvReflectedClassType& car() const { return type(c_carHash); }

    // Only for prototypes whose root is a Car, as the result is cast unchecked. A failure is
    // recorded but does not stop the test, so callers may get a null pointer back.
    tvUniquePtr<Car> instantiate(const Prototype& prototype)
    {
        void* result = nullptr;
        EXPECT_TRUE(prototype.instantiate(nullptr, &result));
        return tvUniquePtr<Car>(static_cast<Car*>(result));
    }

    // Sets an int value node's bytes.
    static void setInt(PrototypeValueNode& node, int32_t value)
    {
        PMemoryStream in(&value, sizeof(value), false, PSSG::PSTREAM_INPUT);
        ASSERT_TRUE(node.readFrom(in));
    }

    tvReflectedTypeRegistry m_registry;
};
} // namespace

TEST_F(wcoPrototypeTest, ObjectsRoundTripThroughPrototypes)
{
    Car source = makeCar();
    auto prototype = Prototype::fromObject(&source, car());
    ASSERT_NE(prototype.get(), nullptr);
    ClassPrototype* root = prototype->getRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getDynamicType(), &car());
    EXPECT_EQ(root->getChild("scratch"), nullptr); // not persistent
    ASSERT_NE(root->getClass("part"), nullptr);
    EXPECT_EQ(root->getClass("part")->getDynamicType(), &type(c_wheelHash));

    auto copy = instantiate(*prototype);
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(copy->id, 42);
    EXPECT_STREQ(copy->name.c_str(), "roadster");
    ASSERT_EQ(copy->list.size(), 3u);
    EXPECT_EQ(copy->list[1], 1);
    EXPECT_EQ(copy->pair.second, 0.25f);
    EXPECT_EQ(copy->slots[2], 8);
    EXPECT_EQ(copy->colour, 3);
    ASSERT_NE(copy->part, nullptr);
    EXPECT_EQ(static_cast<Wheel*>(copy->part)->radius, 0.33f);
    EXPECT_STREQ(copy->reference.getName().c_str(), "Garage");

    // Compacting after an edit keeps every value.
    setInt(*root->getValue("id"), 7);
    // The size is taken after the edit and before compacting, so the strict drop is compact's own
    // work, and the 7 read back shows that it kept the new value.
    const uint64_t before = prototype->getStorage().getSize();
    ASSERT_TRUE(prototype->compact());
    EXPECT_LT(prototype->getStorage().getSize(), before);
    EXPECT_EQ(instantiate(*prototype)->id, 7);

    // A clone is independent of its source.
    auto clone = prototype->clone();
    ASSERT_NE(clone.get(), nullptr);
    // The source goes first, so a clone that still leaned on its storage would fail here.
    prototype.reset();
    EXPECT_STREQ(instantiate(*clone)->name.c_str(), "roadster");
}

TEST_F(wcoPrototypeTest, NullPointersAndSparseContainers)
{
    Car source;
    source.colour = 1; // an enumeration stored as text needs a named value
    auto prototype = Prototype::fromObject(&source, car());
    ASSERT_NE(prototype.get(), nullptr);
    ClassPrototype* part = prototype->getRoot()->getClass("part");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getDynamicType(), nullptr);
    EXPECT_EQ(part->createChild("weight"), nullptr); // a null pointer has no children

    // Entries 0 and 3 only: four elements, 1 and 2 default.
    ContainerPrototype* list = prototype->getRoot()->getContainer("list");
    ASSERT_NE(list, nullptr);
    // The length comes from the highest index, 3 + 1 = 4. An index that already has an entry is
    // refused with null.
    setInt(*list->createValueEntry(0), 5);
    setInt(*list->createValueEntry(3), 6);
    EXPECT_EQ(list->createValueEntry(3), nullptr);
    // A fixed array of three takes elements 0 to 2 only.
    ContainerPrototype* slots = prototype->getRoot()->getContainer("slots");
    // Entries made from the source object are cleared first, because creating one at an index
    // already taken would return null.
    slots->clearEntries();
    setInt(*slots->createValueEntry(1), 11);
    // The node accepts index 4 although the array has three elements; instantiate skips it and
    // still succeeds.
    setInt(*slots->createValueEntry(4), 44);

    auto copy = instantiate(*prototype);
    EXPECT_EQ(copy->part, nullptr);
    ASSERT_EQ(copy->list.size(), 4u);
    EXPECT_EQ(copy->list[0], 5);
    EXPECT_EQ(copy->list[1], 0);
    EXPECT_EQ(copy->list[2], 0);
    EXPECT_EQ(copy->list[3], 6);
    EXPECT_EQ(copy->slots[0], 0);
    EXPECT_EQ(copy->slots[1], 11);
    EXPECT_EQ(copy->slots[2], 0);
}

TEST_F(wcoPrototypeTest, EditingRules)
{
    Prototype prototype(m_registry, car());
    EXPECT_EQ(prototype.createRoot(&type(c_partHash)), nullptr); // not a Car
    ClassPrototype* root = prototype.createRoot(&car());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(prototype.createRoot(&car()), nullptr);

    EXPECT_NE(root->createValue("id"), nullptr);
    EXPECT_EQ(root->createValue("id"), nullptr);      // once per field
    EXPECT_EQ(root->createValue("scratch"), nullptr); // not persistent
    EXPECT_EQ(root->createValue("list"), nullptr);    // a container, not a value
    EXPECT_EQ(root->createValue("missing"), nullptr);
    EXPECT_NE(root->getOrCreateContainer("pair"), nullptr);
    EXPECT_TRUE(root->removeChild("id"));
    EXPECT_FALSE(root->removeChild("id"));

    ClassPrototype* part = root->createClass("part");
    ASSERT_NE(part, nullptr);
    EXPECT_FALSE(part->setDynamicType(&car())); // does not derive from Part
    EXPECT_TRUE(part->setDynamicTypeByHash(c_wheelHash));
    EXPECT_NE(part->createValue("radius"), nullptr);
    EXPECT_NE(part->createValue("weight"), nullptr); // a base field
    // Changing from Wheel to Part drops both children, even weight, although Part has that field.
    // radius can no longer be created, since it belongs to Wheel.
    EXPECT_TRUE(part->setDynamicType(&type(c_partHash)));
    EXPECT_EQ(part->getChildCount(), 0u); // a new type clears the children
    EXPECT_EQ(part->createValue("radius"), nullptr);

    // removeGroup takes both halves of a pair group.
    ContainerPrototype* pair = root->getContainer("pair");
    // Entries 0 to 3 form two groups, 0 with 1 and 2 with 3. Removing by index 3 takes 2 and 3
    // together, so index 2 finds nothing afterwards.
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_NE(pair->createEntry(i), nullptr);
    EXPECT_TRUE(pair->removeGroup(3));
    ASSERT_EQ(pair->getEntries().size(), 2u);
    EXPECT_EQ(pair->getEntries()[1].m_index, 1u);
    EXPECT_FALSE(pair->removeGroup(2));

    // An empty value node cannot be cloned, and so neither can the prototype.
    EXPECT_NE(root->createValue("speed"), nullptr);
    EXPECT_EQ(prototype.clone().get(), nullptr);
    void* result = nullptr;
    EXPECT_FALSE(prototype.instantiate(nullptr, &result)); // empty value
    tvUniquePtr<Car> partial(static_cast<Car*>(result));
}

TEST_F(wcoPrototypeTest, DifferencesAndPatches)
{
    Car first = makeCar();
    Car second = makeCar();
    auto a = Prototype::fromObject(&first, car());
    auto b = Prototype::fromObject(&second, car());

    // Equal objects: no difference, and patching with it changes nothing.
    auto none = PrototypeDiff(*a, *b).compute();
    ASSERT_NE(none.get(), nullptr);
    EXPECT_EQ(none->getRoot(), nullptr);
    EXPECT_TRUE(PrototypePatch(*b, *none).apply());

    // A differs in its speed, one list element and its wheel's radius.
    first.speed = 1.0f;
    first.list[1] = 100;
    static_cast<Wheel*>(first.part)->radius = 9.0f;
    a = Prototype::fromObject(&first, car());
    b = Prototype::fromObject(&second, car());
    auto difference = PrototypeDiff(*a, *b).compute();
    ASSERT_NE(difference.get(), nullptr);
    ClassPrototype* root = difference->getRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->getValue("speed"), nullptr);
    EXPECT_EQ(root->getValue("id"), nullptr);
    ASSERT_NE(root->getContainer("list"), nullptr);
    // Only element 1 differs, so the container holds one entry. The patch leaves elements it does
    // not mention alone, which is why list[0] is still 3 below.
    EXPECT_EQ(root->getContainer("list")->getEntries().size(), 1u);
    EXPECT_NE(root->getClass("part")->getValue("radius"), nullptr);
    EXPECT_EQ(root->getClass("part")->getValue("weight"), nullptr);

    ASSERT_TRUE(PrototypePatch(*b, *difference).apply());
    auto patched = instantiate(*b);
    EXPECT_EQ(patched->speed, 1.0f);
    EXPECT_EQ(patched->list[1], 100);
    EXPECT_EQ(patched->list[0], 3);
    EXPECT_EQ(static_cast<Wheel*>(patched->part)->radius, 9.0f);
    // The patched target now describes A completely.
    PMemoryStream patchedBytes(256, PSSG::PSTREAM_OUTPUT);
    PMemoryStream firstBytes(256, PSSG::PSTREAM_OUTPUT);
    ASSERT_TRUE(serializeObject(patched.get(), car(), patchedBytes));
    ASSERT_TRUE(serializeObject(&first, car(), firstBytes));
    ASSERT_EQ(patchedBytes.getSize(), firstBytes.getSize());
    EXPECT_EQ(std::memcmp(patchedBytes.getBuffer(), firstBytes.getBuffer(), firstBytes.getSize()), 0);
}

TEST_F(wcoPrototypeTest, RootTypeChangesAndApplyTo)
{
    // Car cannot derive, so exercise a changed root type on the Part class.
    Part plain;
    Wheel wheel;
    wheel.radius = 2.0f;
    // Declared as Part but given a Wheel: the prototype finds the object's actual class, so both
    // prototypes are of type Part while their roots differ.
    auto a = Prototype::fromObject(&wheel, type(c_partHash));
    auto b = Prototype::fromObject(&plain, type(c_partHash));
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(a->getRoot()->getDynamicType(), &type(c_wheelHash));

    auto difference = PrototypeDiff(*a, *b).compute();
    ASSERT_NE(difference.get(), nullptr);
    // A changed root class is carried as the class alone, with no field values: the radius of 2.0
    // is not in the difference, and the patched b is a Wheel without children.
    EXPECT_EQ(difference->getRoot()->getDynamicType(), &type(c_wheelHash));
    EXPECT_EQ(difference->getRoot()->getChildCount(), 0u);
    ASSERT_TRUE(PrototypePatch(*b, *difference).apply());
    EXPECT_EQ(b->getRoot()->getDynamicType(), &type(c_wheelHash));
    EXPECT_EQ(b->getRoot()->getChildCount(), 0u);

    // applyTo writes into an existing object of the root's type only.
    Wheel target;
    EXPECT_TRUE(a->applyTo(nullptr, &target, type(c_wheelHash)));
    EXPECT_EQ(target.radius, 2.0f);
    // Although a is declared for Part, Part is refused here: the type must be the root's own,
    // Wheel.
    EXPECT_FALSE(a->applyTo(nullptr, &plain, type(c_partHash)));

    void* result = nullptr;
    // For this check a base class of the root is enough: Wheel derives from Part but not from Car.
    EXPECT_FALSE(a->instantiateChecked(nullptr, &result, c_carHash));
    ASSERT_TRUE(a->instantiateChecked(nullptr, &result, c_partHash));
    tvUniquePtr<Part> made(static_cast<Part*>(result));
    EXPECT_EQ(static_cast<Wheel*>(made.get())->radius, 2.0f);
}

TEST_F(wcoPrototypeTest, TruncatedObjectDataIsRefused)
{
    Car source = makeCar();
    PMemoryStream data(256, PSSG::PSTREAM_OUTPUT);
    BinaryReflectionWriter writer(data);
    ASSERT_TRUE(walkObject(writer, &source, car()));
    const auto* bytes = static_cast<const uint8_t*>(data.getBuffer());
    for (uint64_t length = 0; length < data.getSize(); ++length)
    {
        // An exact copy of each prefix puts its end at the end of the buffer, and length 0 is
        // included. A new prototype each round keeps a failed read from affecting the next.
        std::vector<uint8_t> prefix(bytes, bytes + length);
        PMemoryStream in(prefix.data(), prefix.size(), false, PSSG::PSTREAM_INPUT);
        Prototype prototype(m_registry, car());
        EXPECT_FALSE(prototype.readObjectData(in)) << length;
    }
}

namespace
{
// Makes wagons until its budget runs out, then answers null.
class LimitedWagonFactory final : public tvReflectedFactory
{
public:
    void* create(const tvReflectedClassType& type, void* context) const override
    {
        if (m_budget == 0)
            return nullptr;
        --m_budget;
        return s_wagonFactory.create(type, context);
    }
    void destroy(void* instance) const override { s_wagonFactory.destroy(instance); }
    // Mutable because create is const. At 0 every request is refused until a test sets a budget.
    mutable int32_t m_budget = 0;
};
} // namespace

TEST_F(wcoPrototypeTest, AFailedInstantiationGivesBackEveryObjectItMade)
{
    // The train does not own its wagons: only the instantiation can give
    // back those it made before a factory refused.
    LimitedWagonFactory wagons;
    tvReflectedTypeRegistry types;
    registerTrainWith(types, wagons);
    const tvReflectedClassType& trainType = *findType(types, c_trainHash)->asClass();
    Train train;
    // The train gets five wagons: the front one, its trailer and three in the list.
    train.front = tvMakeUnique<Wagon>().release();
    train.front->trailer = tvMakeUnique<Wagon>().release();
    for (int32_t load = 1; load <= 3; ++load)
        train.wagons.push_back(tvMakeUnique<Wagon>().release());
    auto prototype = Prototype::fromObject(&train, trainType);
    ASSERT_NE(prototype.get(), nullptr);
    // Counted once the source is built, so its five wagons are part of the base number.
    const int32_t live = Wagon::s_live;

    for (int32_t budget = 0; budget < 5; ++budget)
    {
        // Budgets 0 to 4 all fall short of the five wagons, so the refusal comes at the first
        // wagon, then the second, up to the fifth, and everything made before it has to be given
        // back.
        wagons.m_budget = budget;
        // A non-null start value shows that the failed call itself clears result.
        void* result = reinterpret_cast<void*>(1);
        EXPECT_FALSE(prototype->instantiate(nullptr, &result)) << budget;
        EXPECT_EQ(result, nullptr) << budget;
        EXPECT_EQ(Wagon::s_live, live) << budget;
    }
    wagons.m_budget = 5;
    void* result = nullptr;
    ASSERT_TRUE(prototype->instantiate(nullptr, &result));
    tvUniquePtr<Train> copy(static_cast<Train*>(result));
    EXPECT_EQ(Wagon::s_live, live + 5);
    // Destroying a Train does not free its wagons, so the copy's five and the source's five are
    // both released by hand.
    freeWagons(*copy);
    freeWagons(train);
    tvDestroyReflectedTypes(types);
}
