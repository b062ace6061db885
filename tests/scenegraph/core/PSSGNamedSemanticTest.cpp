/*
 * Exercises three kinds of intrusive list: one keyed by name on an element kind that exists for
 * these tests, a plain one whose head the caller holds, and the built-in animation key types. For
 * the key types it also checks ids, the search by flags, name aliases and the sort order of keys.
 * The two named lists are reached through static functions, so whatever one test registers would
 * still be listed in the next. The fixtures therefore unregister in TearDown, and the key type
 * fixture also rebuilds its list in SetUp.
 */
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/core/PSSGNamedSemantic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace PSSG;

namespace
{
// A descriptor kind of the tests' own, so that its list starts empty.
struct TestSemantic : public PNamedSemantic<TestSemantic>
{
    explicit TestSemantic(const char* name) : PNamedSemantic<TestSemantic>(name) {}
};

// The elements are members and the list links them in place, so each one still registered has to
// be unlinked before the fixture is destroyed.
class PNamedSemanticTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // All five can be passed whatever the test registered, because unregistering an element
        // that is not listed is answered with no error and changes nothing.
        for (TestSemantic* s : {&a, &b, &c, &sameNameAsA, &unnamed})
            TestSemantic::unregisterObject(s);
    }

    // Collects the names from the head onwards, which means newest registration first.
    static std::vector<const char*> names()
    {
        std::vector<const char*> result;
        for (TestSemantic* s = TestSemantic::getFirst(); s != nullptr; s = s->getNext())
            result.push_back(s->getName());
        return result;
    }

    TestSemantic a{"A"};
    TestSemantic b{"B"};
    TestSemantic c{"C"};
    // Shares its text with a but not its address, which separates checks by name from checks by
    // object.
    TestSemantic sameNameAsA{"A"};
    TestSemantic unnamed{nullptr};
};

// A plain list element for the list operations.
struct Item : public PSimpleListElement<Item>
{
    int m_value = 0;
};
} // namespace

TEST_F(PNamedSemanticTest, RegisterPutsNewestFirstAndRefusesDuplicates)
{
    EXPECT_EQ(a.registerObject(), PE_RESULT_NO_ERROR);
    EXPECT_EQ(b.registerObject(), PE_RESULT_NO_ERROR);
    EXPECT_EQ(TestSemantic::getFirst(), &b);
    EXPECT_EQ(b.getNext(), &a);

    // The name decides: another object called A is refused, and so is a itself on its second try.
    // A refusal links nothing, so the list below is still B, A.
    EXPECT_EQ(sameNameAsA.registerObject(), PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS);
    EXPECT_EQ(a.registerObject(), PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS);
    EXPECT_EQ(unnamed.registerObject(), PE_RESULT_INSUFFICIENT_DATA);
    EXPECT_EQ(names(), (std::vector<const char*>{"B", "A"}));
    EXPECT_EQ(TestSemantic::find("A"), &a);
    // The lookup is case-sensitive, and a null or empty name finds nothing.
    EXPECT_EQ(TestSemantic::find("a"), nullptr);
    EXPECT_EQ(TestSemantic::find(nullptr), nullptr);
    EXPECT_EQ(TestSemantic::find(""), nullptr);
}

TEST_F(PNamedSemanticTest, UnregisterUnlinksOnlyWhatIsListed)
{
    a.registerObject();
    b.registerObject();
    c.registerObject();

    // Removal goes by address. If it went by name, this call would take a out of the list, since
    // both are called A.
    EXPECT_EQ(TestSemantic::unregisterObject(&sameNameAsA), PE_RESULT_NO_ERROR);
    EXPECT_EQ(TestSemantic::unregisterObject(nullptr), PE_RESULT_NO_ERROR);
    EXPECT_EQ(names(), (std::vector<const char*>{"C", "B", "A"}));

    EXPECT_EQ(TestSemantic::unregisterObject(&b), PE_RESULT_NO_ERROR);
    // Taking B out of the middle of C, B, A joins C to A and also clears B's own link, so B no
    // longer points into the list.
    EXPECT_EQ(b.getNext(), nullptr);
    EXPECT_EQ(names(), (std::vector<const char*>{"C", "A"}));
    EXPECT_EQ(TestSemantic::find("B"), nullptr);

    // Once A is gone its name is free again.
    TestSemantic::unregisterObject(&a);
    EXPECT_EQ(sameNameAsA.registerObject(), PE_RESULT_NO_ERROR);
    EXPECT_EQ(TestSemantic::find("A"), &sameNameAsA);
}

TEST(PSimpleListElement, ListOperations)
{
    // The head is passed by address throughout, because an insert or a removal at the front has to
    // change it.
    Item items[4];
    Item* head = nullptr;
    Item outsider;

    // Two inserts at the front and one at the end give 0, 1, 3. The place of items[2] stays open
    // for insertBefore.
    items[1].addElementToList(&head);
    items[0].addElementToList(&head);
    items[3].addElementToListEnd(&head);
    EXPECT_EQ(Item::countElements(head), 3u);

    // Before an element that is not listed: nothing changes.
    EXPECT_EQ(items[2].insertBefore(&head, &outsider), nullptr);
    EXPECT_EQ(Item::countElements(head), 3u);
    EXPECT_EQ(items[2].insertBefore(&head, &items[3]), &items[2]);

    std::vector<Item*> order;
    for (Item* item = head; item != nullptr; item = item->getNext())
        order.push_back(item);
    EXPECT_EQ(order, (std::vector<Item*>{&items[0], &items[1], &items[2], &items[3]}));

    EXPECT_TRUE(items[2].findElementInList(head));
    EXPECT_FALSE(outsider.findElementInList(head));
    EXPECT_FALSE(items[0].findElementInList(nullptr));

    // The return value tells the cases apart: null when the element was not in the list, the
    // element itself when it was removed.
    EXPECT_EQ(outsider.removeElementFromList(&head), nullptr);
    EXPECT_EQ(items[0].removeElementFromList(&head), &items[0]);
    // Removing the front element moves the caller's head on to its successor.
    EXPECT_EQ(head, &items[1]);
    EXPECT_EQ(items[3].removeElementFromList(&head), &items[3]);
    // The list is now 1, 2, so items[2] has become the tail and must end the chain with null.
    EXPECT_EQ(items[2].getNext(), nullptr);

    // Before null is the end; on an empty list before the (null) head is the front.
    EXPECT_EQ(items[3].insertBefore(&head, nullptr), &items[3]);
    EXPECT_EQ(items[2].getNext(), &items[3]);
    Item* empty = nullptr;
    EXPECT_EQ(outsider.insertBefore(&empty, nullptr), &outsider);
    EXPECT_EQ(empty, &outsider);
    EXPECT_EQ(outsider.getNext(), nullptr);
}

namespace
{
// Starts every test from exactly the built-in types and leaves the process
// as it found it.
class PAnimationKeyDataTypeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be read before the list is emptied. Comparing with row 0 by address makes sure
        // that the entry found is the built-in one.
        m_wasRegistered = PAnimationKeyDataType::find("Time") == PAnimationKeyDataType::getBuiltIn(0);
        PAnimationKeyDataType::unregisterBuiltInTypes();
        // The tests count the whole list, so a type left over from elsewhere would spoil their
        // numbers; the set-up stops here in that case.
        ASSERT_EQ(PAnimationKeyDataType::getFirst(), nullptr);
        ASSERT_EQ(PAnimationKeyDataType::registerBuiltInTypes(), PE_RESULT_NO_ERROR);
    }
    void TearDown() override
    {
        // Emptying comes first, because registering while the types are still listed is refused as
        // a duplicate.
        PAnimationKeyDataType::unregisterBuiltInTypes();
        if (m_wasRegistered)
            PAnimationKeyDataType::registerBuiltInTypes();
    }

    // Gives a failed lookup a printable name, so that a null type shows up as a text mismatch. The
    // flag search cases use the same text for "no match".
    static const char* nameOf(const PAnimationKeyDataType* type)
    {
        return type != nullptr ? type->getName() : "(null)";
    }

    bool m_wasRegistered = false;
};
} // namespace

TEST_F(PAnimationKeyDataTypeTest, BuiltInTableAndIds)
{
    EXPECT_EQ(PAnimationKeyDataType::countElements(PAnimationKeyDataType::getFirst()),
              PAnimationKeyDataType::c_builtInCount);
    // Registration order puts the last row first.
    EXPECT_STREQ(nameOf(PAnimationKeyDataType::getFirst()), "RotationPiHalf");

    // A set drops repeats, so its size equals the number of rows only if no two types share an id.
    // The lowest id is 0 and the highest 27.
    std::set<int32_t> ids;
    for (uint32_t i = 0; i < PAnimationKeyDataType::c_builtInCount; ++i)
        ids.insert(PAnimationKeyDataType::getBuiltIn(i)->getIndex());
    EXPECT_EQ(ids.size(), PAnimationKeyDataType::c_builtInCount);
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 27);
    EXPECT_EQ(PAnimationKeyDataType::getBuiltIn(PAnimationKeyDataType::c_builtInCount), nullptr);

    const PAnimationKeyDataType* half = PAnimationKeyDataType::findByIndex(2);
    EXPECT_STREQ(nameOf(half), "RotationHalf");
    EXPECT_EQ(half->getSize(), 2);
    EXPECT_EQ(half->getFlags(), 0x9u);
    EXPECT_STREQ(nameOf(PAnimationKeyDataType::findByIndex(27)), "RotationPiHalf");
    EXPECT_EQ(PAnimationKeyDataType::findByIndex(28), nullptr);

    // A second registration is refused, and the unchanged count shows that it did not link a type
    // twice.
    EXPECT_EQ(PAnimationKeyDataType::registerBuiltInTypes(), PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS);
    EXPECT_EQ(PAnimationKeyDataType::countElements(PAnimationKeyDataType::getFirst()),
              PAnimationKeyDataType::c_builtInCount);
}

TEST_F(PAnimationKeyDataTypeTest, FindByFlagsPrefersTheLargestFlags)
{
    // A type matches when it has the required bits and none of the forbidden ones; among several
    // matches the largest flags win.
    struct Case
    {
        uint32_t required;
        uint32_t forbidden;
        const char* expected;
    };
    // The first two rows differ only in also forbidding 0x100000, which rules out RotationPi and
    // lets another type win. In the fourth row RotationHalf would match too, with flags 0x9, but a
    // type with larger flags is preferred.
    const Case cases[] = {
        {0x1, 0x8, "RotationPi"},
        {0x1, 0x100008, "RotationBlendPiTargetPi"},
        {0x4, 0, "TranslationHalf"},
        {0x1 | 0x8, 0x100000, "RotationHalfBlendPiTargetPi"},
        {0x2, 0x8, "Scale"},
        {0x4000, 0, "MorphTargetWeight4"}, // four types share the flags: the first listed wins
        {0x1, 0x1, "(null)"},
        {0x200000, 0, "(null)"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(nameOf(PAnimationKeyDataType::findByFlags(c.required, c.forbidden)), c.expected)
            << c.required << " " << c.forbidden;
}

TEST_F(PAnimationKeyDataTypeTest, FindByNameResolvesAliases)
{
    // findByName first translates an alias, so RotationPi leads to RotationBlendPi. The plain find
    // further down skips that step and returns the type registered under exactly that name.
    EXPECT_STREQ(nameOf(PAnimationKeyDataType::findByName("RotationPi")), "RotationBlendPi");
    EXPECT_STREQ(nameOf(PAnimationKeyDataType::findByName("RotationPiHalf")), "RotationHalfBlendPi");
    EXPECT_STREQ(nameOf(PAnimationKeyDataType::findByName("Rotation")), "Rotation");
    EXPECT_STREQ(nameOf(PAnimationKeyDataType::find("RotationPi")), "RotationPi");
    EXPECT_EQ(PAnimationKeyDataType::findByName(nullptr), nullptr);
    EXPECT_EQ(PAnimationKeyDataType::findByName("rotation"), nullptr);

    // An alias whose target is gone resolves to nothing.
    PAnimationKeyDataType::unregisterObject(PAnimationKeyDataType::findByName("RotationPi"));
    // The call above removed RotationBlendPi. The type that is really named RotationPi is still
    // listed, yet findByName does not fall back to it.
    EXPECT_EQ(PAnimationKeyDataType::findByName("RotationPi"), nullptr);
}

TEST_F(PAnimationKeyDataTypeTest, CompareKeysSortsLargerKeysFirst)
{
    const PAnimationKeyDataType* time = PAnimationKeyDataType::findByIndex(0);
    const PAnimationKeyDataType* scale = PAnimationKeyDataType::findByIndex(9);
    const PAnimationKeyDataType* contact = PAnimationKeyDataType::findByIndex(25);
    // Keys are ordered by type id and then by number, both descending. With ids 25, 9 and 0 this
    // gives contact twice, scale with 0xFFFFFF, scale with 1, then the null type with 7 ahead of
    // time with 5, as those two both count as id 0.
    std::vector<PAnimationKeyDataTypeKey> keys = {
        {time, 5}, {contact, 0}, {scale, 0xFFFFFF}, {scale, 1}, {nullptr, 7}, {contact, 0},
    };
    // A negative result means that x goes first. Equal keys give 0 and so false, which std::sort
    // requires of its comparison.
    std::sort(keys.begin(), keys.end(),
              [](const PAnimationKeyDataTypeKey& x, const PAnimationKeyDataTypeKey& y)
              { return PAnimationKeyDataType::compareKeys(x, y) < 0; });
    EXPECT_EQ(keys[0].m_type, contact);
    EXPECT_EQ(keys[1].m_type, contact);
    EXPECT_EQ(keys[2].m_number, 0xFFFFFFu);
    EXPECT_EQ(keys[3].m_number, 1u);
    EXPECT_EQ(keys[4].m_number, 7u); // null type counts as id 0
    EXPECT_EQ(keys[5].m_number, 5u);
    EXPECT_EQ(PAnimationKeyDataType::compareKeys(keys[0], keys[1]), 0);
    EXPECT_EQ(PAnimationKeyDataType::compareKeys(keys[5], keys[0]), 1);
}
