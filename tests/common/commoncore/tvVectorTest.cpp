/*
 * Pins the contents, capacity and element lifetimes of tvVector. The int tests check values and
 * array sizes, with tables that run one operation on a fresh vector per row. The Tracked tests use
 * static counters of live objects and copies, which the tvVectorLifetime fixture resets before
 * each test, to show that elements are neither leaked, destroyed twice nor copied by growth. Two
 * growth rules run through the expectations: appending to a full array doubles it, starting at 8,
 * while reserve and the resizes that need a new array allocate exactly what was asked.
 */
#include "common/commoncore/tvVector.h"
#include "tests/common/commoncore/tvTrackedElement.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using CommonCore::tvVector;
using tvTest::Tracked;
using tvTest::valuesOf;

namespace
{

// Appends one by one instead of using the initializer-list constructor, so a short list gets
// capacity 8 and not its own length. The capacities expected in ResizeFamily depend on this.
tvVector<int> make(std::initializer_list<int> values)
{
    tvVector<int> vector;
    for (int value : values)
        vector.push_back(value);
    return vector;
}

class tvVectorLifetime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Tracked::s_live = 0;
        Tracked::s_copies = 0;
    }
    // Runs after the test body has returned, so its local vectors are already gone and no element
    // may be left.
    void TearDown() override { EXPECT_EQ(Tracked::s_live, 0) << "leaked or doubly destroyed elements"; }

    static void expectIntact(const tvVector<Tracked>& vector)
    {
        for (const Tracked& element : vector)
            EXPECT_TRUE(element.intact());
    }
};
} // namespace

// Holds where pointers have 8 bytes: 8 + 4 + 4 = 16.
static_assert(sizeof(tvVector<int>) == 16, "element pointer, 32-bit capacity, 32-bit size");

TEST(tvVector, StartsEmptyWithNoArray)
{
    // The text argument is no element, and no array is allocated for it.
    tvVector<int> vector("named");
    EXPECT_EQ(vector.data(), nullptr);
    EXPECT_EQ(vector.capacity(), 0u);
    EXPECT_TRUE(vector.empty());
}

TEST(tvVector, GrowthIsEightThenDoubling)
{
    tvVector<int> vector;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 17; ++i)
    {
        vector.push_back(i);
        capacities.push_back(vector.capacity());
    }
    // Entry i is the capacity after i + 1 appends: the ninth finds 8 slots full and doubles them
    // to 16, and the seventeenth doubles again to 32.
    EXPECT_EQ(capacities[0], 8u);
    EXPECT_EQ(capacities[7], 8u);
    EXPECT_EQ(capacities[8], 16u);
    EXPECT_EQ(capacities[16], 32u);
    EXPECT_EQ(vector.size(), 17u);
    EXPECT_EQ(vector.back(), 16);
    EXPECT_EQ(vector.front(), 0);
}

TEST(tvVector, ReserveAllocatesExactlyAndGrowthDoublesIt)
{
    tvVector<int> vector;
    vector.reserve(5);
    EXPECT_EQ(vector.capacity(), 5u);
    // The address is kept to show that a smaller reserve neither shrinks nor reallocates the
    // array.
    const int* array = vector.data();
    vector.reserve(3);
    EXPECT_EQ(vector.data(), array);
    for (int i = 0; i < 6; ++i)
        vector.push_back(i);
    // The sixth append doubles the reserved 5 to 10; the first step of 8 applies only when there
    // is no array yet.
    EXPECT_EQ(vector.capacity(), 10u);
    EXPECT_EQ(valuesOf(vector), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(tvVector, InitializerListReservesItsLength)
{
    tvVector<int> vector{4, 5, 6};
    EXPECT_EQ(vector.capacity(), 3u);
    EXPECT_EQ(valuesOf(vector), (std::vector<int>{4, 5, 6}));
}

TEST(tvVector, ResizeFamily)
{
    // Each operation starts from {1, 2, 3} in an array of 8, so an expected capacity of 8 means
    // the array was kept and 0 means it was freed.
    struct Case
    {
        const char* name;
        std::function<void(tvVector<int>&)> operation;
        std::vector<int> values;
        uint32_t capacity;
    };
    // resize(5) moves to an array of exactly 5 although 8 slots were there, while
    // resizeDontShrink(5) stays in the 8. Past the capacity, resizeDontShrink(10) gives exactly
    // 10, not a doubled 16. Asking for the current size also differs: resize(3) leaves the 8 slots
    // alone, but resizeFromEnd(3) cuts them to 3.
    const Case cases[] = {
        {"resize grows, zero-filled", [](auto& v) { v.resize(5); }, {1, 2, 3, 0, 0}, 5},
        {"resize shrinks into a new array", [](auto& v) { v.resize(2); }, {1, 2}, 2},
        {"resize to the size does nothing", [](auto& v) { v.resize(3); }, {1, 2, 3}, 8},
        {"resize(0) frees the array", [](auto& v) { v.resize(0); }, {}, 0},
        {"resizeDontShrink grows in place", [](auto& v) { v.resizeDontShrink(5); }, {1, 2, 3, 0, 0}, 8},
        {"resizeDontShrink shrinks in place", [](auto& v) { v.resizeDontShrink(1); }, {1}, 8},
        {"resizeDontShrink past the capacity",
         [](auto& v) { v.resizeDontShrink(10); },
         {1, 2, 3, 0, 0, 0, 0, 0, 0, 0},
         10},
        {"resizeFromEnd grows at the front", [](auto& v) { v.resizeFromEnd(5); }, {0, 0, 1, 2, 3}, 5},
        {"resizeFromEnd keeps the last", [](auto& v) { v.resizeFromEnd(2); }, {2, 3}, 2},
        {"resizeFromEnd to the size fits the array", [](auto& v) { v.resizeFromEnd(3); }, {1, 2, 3}, 3},
        {"resizeFromEnd(0) frees the array", [](auto& v) { v.resizeFromEnd(0); }, {}, 0},
        {"shrink_to_fit", [](auto& v) { v.shrink_to_fit(); }, {1, 2, 3}, 3},
        {"clear keeps the array", [](auto& v) { v.clear(); }, {}, 8},
        {"destroy releases the array", [](auto& v) { v.destroy(); }, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        tvVector<int> vector = make({1, 2, 3});
        c.operation(vector);
        EXPECT_EQ(valuesOf(vector), c.values);
        EXPECT_EQ(vector.capacity(), c.capacity);
        // With no capacity the pointer must be null as well, so that no address of a freed array
        // stays behind.
        if (c.capacity == 0)
        {
            EXPECT_EQ(vector.data(), nullptr);
        }
    }
}

TEST(tvVector, ShrinkToFitOfAnEmptyVectorReleasesItsArray)
{
    tvVector<int> vector = make({1});
    // The pop empties the vector but leaves its array, so shrink_to_fit has to free it and not
    // allocate one of length zero.
    vector.pop_back();
    vector.shrink_to_fit();
    EXPECT_EQ(vector.data(), nullptr);
    EXPECT_EQ(vector.capacity(), 0u);
}

TEST(tvVector, RemovalsAndInsertions)
{
    // Each operation starts from {0, 1, 2, 3}, where every value equals its index, so the result
    // shows which elements moved.
    struct Case
    {
        const char* name;
        std::function<void(tvVector<int>&)> operation;
        std::vector<int> values;
    };
    // The end of a range is exclusive: remove(1, 3) drops the values 1 and 2. A range end past the
    // size is cut, a single index past it is ignored, and an insert past it appends. Inserting
    // v[3] passes a reference into the array being shifted, so its value must be taken before the
    // shift overwrites that slot. assign overwrites the existing elements and keeps the size.
    const Case cases[] = {
        {"remove range", [](auto& v) { v.remove(1, 3); }, {0, 3}},
        {"remove range to the end", [](auto& v) { v.remove(2, 4); }, {0, 1}},
        {"remove range past the end is cut", [](auto& v) { v.remove(3, 99); }, {0, 1, 2}},
        {"remove empty range", [](auto& v) { v.remove(2, 2); }, {0, 1, 2, 3}},
        {"remove index", [](auto& v) { v.remove(1); }, {0, 2, 3}},
        {"remove index past the end is ignored", [](auto& v) { v.remove(4); }, {0, 1, 2, 3}},
        {"removeDontPreserveOrder first", [](auto& v) { v.removeDontPreserveOrder(0); }, {3, 1, 2}},
        {"removeDontPreserveOrder last", [](auto& v) { v.removeDontPreserveOrder(3); }, {0, 1, 2}},
        {"pop_front", [](auto& v) { v.pop_front(); }, {1, 2, 3}},
        {"pop_back", [](auto& v) { v.pop_back(); }, {0, 1, 2}},
        {"insert", [](auto& v) { v.insert(1, 9); }, {0, 9, 1, 2, 3}},
        {"insert at the end appends", [](auto& v) { v.insert(4, 9); }, {0, 1, 2, 3, 9}},
        {"insert past the end appends", [](auto& v) { v.insert(7, 9); }, {0, 1, 2, 3, 9}},
        {"push_front", [](auto& v) { v.push_front(9); }, {9, 0, 1, 2, 3}},
        {"insert list",
         [](auto& v) {
             v.insert(1, {7, 8});
         },
         {0, 7, 8, 1, 2, 3}},
        {"insert an own element", [](auto& v) { v.insert(0, v[3]); }, {3, 0, 1, 2, 3}},
        {"assign", [](auto& v) { v.assign(5); }, {5, 5, 5, 5}},
        {"swap", [](auto& v) { v.swap(0, 3); }, {3, 1, 2, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        tvVector<int> vector = make({0, 1, 2, 3});
        c.operation(vector);
        EXPECT_EQ(valuesOf(vector), c.values);
    }

    // The last element fills the hole, giving {2, 1}; a removal that keeps the order would give
    // {1, 2}.
    tvVector<int> three = make({0, 1, 2});
    three.removeDontPreserveOrder(0);
    EXPECT_EQ(valuesOf(three), (std::vector<int>{2, 1}));

    tvVector<int> empty;
    // Popping from an empty vector does nothing; the unsigned size must not wrap below 0.
    empty.pop_back();
    empty.pop_front();
    EXPECT_EQ(empty.size(), 0u);
}

TEST(tvVector, InsertIntoAFullVectorGrowsIt)
{
    tvVector<int> vector = make({0, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(vector.capacity(), 8u);
    // The argument refers into the full array that this insert replaces, so the 7 must be saved
    // before the old array goes.
    vector.insert(0, vector[7]);
    EXPECT_EQ(vector.capacity(), 16u);
    EXPECT_EQ(valuesOf(vector), (std::vector<int>{7, 0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(tvVector, CopyKeepsTheSourceCapacity)
{
    tvVector<int> source;
    source.reserve(16);
    source.push_back(1);
    source.push_back(2);
    source.push_back(3);

    tvVector<int> target = make({9, 9, 9, 9, 9});
    // The copy takes over the source's capacity of 16 together with its 3 values, not just the
    // room they need.
    target = source;
    EXPECT_EQ(target.capacity(), 16u);
    EXPECT_EQ(valuesOf(target), (std::vector<int>{1, 2, 3}));
    EXPECT_NE(target.data(), source.data());

    tvVector<int> constructed(source);
    EXPECT_EQ(constructed.capacity(), 16u);
    EXPECT_EQ(valuesOf(constructed), (std::vector<int>{1, 2, 3}));

    // The inner braces matter: with empty parentheses this line would declare a function instead
    // of a vector.
    tvVector<int> fromEmpty(tvVector<int>{});
    // A source without an array leaves the target without one too; its former array is not kept
    // for reuse.
    target = fromEmpty;
    EXPECT_EQ(target.data(), nullptr);

    auto& alias = constructed;
    // Assigning a vector to itself must not free the elements it is about to read.
    constructed = alias;
    EXPECT_EQ(valuesOf(constructed), (std::vector<int>{1, 2, 3}));
}

TEST(tvVector, MoveTakesTheArrayAndEmptiesTheSource)
{
    tvVector<int> source = make({1, 2, 3});
    // Comparing this address later shows that the array itself changed hands and no elements were
    // moved to a new one.
    const int* array = source.data();
    tvVector<int> moved(std::move(source));
    EXPECT_EQ(moved.data(), array);
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.capacity(), 0u);
    EXPECT_EQ(source.size(), 0u);

    tvVector<int> target = make({7});
    // The target lets go of its own array and takes the other, and the source ends with a null
    // pointer.
    target = std::move(moved);
    EXPECT_EQ(target.data(), array);
    EXPECT_EQ(valuesOf(target), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(moved.data(), nullptr);
}

TEST(tvVector, TypeNameIsBuiltOncePerElementType)
{
    const char* name = tvVector<int>::s_findTypeName();
    EXPECT_STREQ(name, "tvVector<int>");
    // The second call must return the same pointer, so the text is built once and stays valid for
    // later callers.
    EXPECT_EQ(tvVector<int>::s_findTypeName(), name);
    // Searching for the tail of the name accepts any namespace written before it.
    EXPECT_NE(std::string(tvVector<Tracked>::s_findTypeName()).find("Tracked>"), std::string::npos);
    // This stays null even after s_findTypeName has built the name for the same element type.
    EXPECT_EQ(tvVector<int>::getTypeName(), nullptr);
}

TEST_F(tvVectorLifetime, GrowthMovesElementsAndNeverCopiesThem)
{
    tvVector<Tracked> vector;
    // Twenty appends pass through arrays of 8, 16 and 32, and the reserve below moves everything
    // once more. With no copy counted, each of these steps moved its elements.
    for (int i = 0; i < 20; ++i)
        vector.push_back(Tracked(i));
    vector.reserve(100);
    EXPECT_EQ(Tracked::s_copies, 0);
    EXPECT_EQ(Tracked::s_live, 20);
    expectIntact(vector);
    EXPECT_EQ(vector[19].m_value, 19);
}

TEST_F(tvVectorLifetime, EveryOperationKeepsElementsWhole)
{
    // Four elements are appended first, which leaves room in an array of 8; a row that needs a
    // full vector calls shrink_to_fit itself.
    struct Case
    {
        const char* name;
        std::function<void(tvVector<Tracked>&)> operation;
        std::vector<int> values;
    };
    // A default-made Tracked shows the value 0 and a moved-from one shows -1, which explains the
    // zeros in the growing rows and the -1 in the row that moves an own element.
    const Case cases[] = {
        {"insert", [](auto& v) { v.insert(1, Tracked(9)); }, {0, 9, 1, 2, 3}},
        {"insert a copy",
         [](auto& v)
         {
             // A const object can only be copied in. It is gone when the lambda returns, so it
             // does not disturb the live count checked afterwards.
             const Tracked t(9);
             v.insert(0, t);
         },
         {9, 0, 1, 2, 3}},
        {"insert an own element", [](auto& v) { v.insert(1, v[3]); }, {0, 3, 1, 2, 3}},
        {"insert list",
         [](auto& v) {
             v.insert(4, {Tracked(7), Tracked(8)});
         },
         {0, 1, 2, 3, 7, 8}},
        {"push_back an own element when full",
         [](auto& v)
         {
             v.shrink_to_fit();
             // The vector is full, so this append replaces the array that v[0] lies in; the copy
             // must be made while the old element still exists.
             v.push_back(v[0]);
         },
         {0, 1, 2, 3, 0}},
        {"move an own element in when full",
         [](auto& v)
         {
             v.shrink_to_fit();
             // Growth and the move meet here: the new last element takes the 1, and index 1 keeps
             // the emptied object, giving {0, -1, 2, 3, 1}.
             v.push_back(std::move(v[1]));
         },
         {0, -1, 2, 3, 1}},
        {"pop_front", [](auto& v) { v.pop_front(); }, {1, 2, 3}},
        {"remove", [](auto& v) { v.remove(0); }, {1, 2, 3}},
        {"remove range", [](auto& v) { v.remove(0, 3); }, {3}},
        {"removeDontPreserveOrder", [](auto& v) { v.removeDontPreserveOrder(1); }, {0, 3, 2}},
        {"removeDontPreserveOrder last", [](auto& v) { v.removeDontPreserveOrder(3); }, {0, 1, 2}},
        {"resize up", [](auto& v) { v.resize(6); }, {0, 1, 2, 3, 0, 0}},
        {"resize down", [](auto& v) { v.resize(1); }, {0}},
        {"resizeDontShrink down", [](auto& v) { v.resizeDontShrink(2); }, {0, 1}},
        {"resizeDontShrink up", [](auto& v) { v.resizeDontShrink(9); }, {0, 1, 2, 3, 0, 0, 0, 0, 0}},
        {"resizeFromEnd up", [](auto& v) { v.resizeFromEnd(6); }, {0, 0, 0, 1, 2, 3}},
        {"resizeFromEnd down", [](auto& v) { v.resizeFromEnd(1); }, {3}},
        {"shrink_to_fit", [](auto& v) { v.shrink_to_fit(); }, {0, 1, 2, 3}},
        {"swap", [](auto& v) { v.swap(1, 2); }, {0, 2, 1, 3}},
        {"copy assign", [](auto& v) { v = tvVector<Tracked>(v); }, {0, 1, 2, 3}},
        {"move assign", [](auto& v) { v = tvVector<Tracked>{Tracked(5)}; }, {5}},
        {"clear", [](auto& v) { v.clear(); }, {}},
        {"destroy", [](auto& v) { v.destroy(); }, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            // The inner scope destroys the vector before the count is checked against zero.
            tvVector<Tracked> vector;
            for (int i = 0; i < 4; ++i)
                vector.push_back(Tracked(i));
            c.operation(vector);
            EXPECT_EQ(valuesOf(vector), c.values);
            expectIntact(vector);
            // Checked while the vector still lives, so elements left behind in unused slots show
            // up even if they would be destroyed later.
            EXPECT_EQ(Tracked::s_live, int(vector.size()));
        }
        EXPECT_EQ(Tracked::s_live, 0);
    }
}

namespace
{
// A tree node holds a vector of its own type, declared while incomplete.
struct Node
{
    Tracked m_payload;
    // Compiles only if tvVector does not need the size of its element type until its members are
    // used.
    tvVector<Node> m_children;
};
} // namespace

TEST_F(tvVectorLifetime, ElementsMayHoldVectorsOfTheirOwnType)
{
    {
        Node root;
        for (int i = 0; i < 9; ++i)
        {
            // The ninth append outgrows the array of 8, so nodes that already hold children are
            // moved. Their child vectors must survive that with their contents.
            root.m_children.push_back(Node{Tracked(i), {}});
            root.m_children.back().m_children.resize(2);
        }
        EXPECT_EQ(root.m_children[8].m_payload.m_value, 8);
        // The root's payload, 9 children and 2 grandchildren for each child: 28 objects.
        EXPECT_EQ(Tracked::s_live, 1 + 9 + 18);
    }
    EXPECT_EQ(Tracked::s_live, 0);
}

TEST_F(tvVectorLifetime, NestedVectorsSurviveGrowthOfTheOuter)
{
    tvVector<tvVector<Tracked>> outer;
    for (int i = 0; i < 10; ++i)
    {
        tvVector<Tracked> inner;
        inner.push_back(Tracked(i));
        outer.push_back(std::move(inner));
    }
    // Nine inner vectors holding 1 to 9 remain. Growing to 12 at the front puts three empty ones
    // at 0 to 2, so the vector with the 9 ends at index 11.
    outer.remove(0);
    outer.resizeFromEnd(12);
    EXPECT_EQ(outer.size(), 12u);
    EXPECT_TRUE(outer[0].empty());
    EXPECT_EQ(outer[11][0].m_value, 9);
    EXPECT_EQ(Tracked::s_live, 9);
    EXPECT_EQ(Tracked::s_copies, 0);
}
